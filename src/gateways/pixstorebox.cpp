/* pixstorebox(filename, data, first[, header][, mode]): writes an array into
 * the primary image. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)plhs;
    tembra_mode mode = tembra_get_mode("pixstorebox", &nrhs, prhs);
    if (nrhs < 3)
        tembra_refuse_args("At least three inputs required.");
    if (nlhs > 0)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);
    const mxArray *header = tembra_get_header_arg(nrhs, prhs, 3);

    const tembra_site *failed;
    {
        tembra_fields fields = tembra_get_fields(header);
        tembra_array data = tembra_get_array(prhs[1]);
        tembra_array first = tembra_get_array(prhs[2]);
        tembra_failure failure = tembra_mex_failure();
        tembra_pixstorebox(filename, fields, data, first, mode, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
}
