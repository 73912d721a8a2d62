/* pixstore(filename, data[, header][, mode]): writes an array as the whole
 * primary image. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)plhs;
    tembra_mode mode = tembra_get_mode("pixstore", &nrhs, prhs);
    if (nrhs < 2)
        tembra_refuse_args("At least two inputs required.");
    if (nlhs > 0)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);
    const mxArray *header = tembra_get_header_arg(nrhs, prhs, 2);

    const tembra_site *failed;
    {
        tembra_fields fields = tembra_get_fields(header);
        tembra_array data = tembra_get_array(prhs[1]);
        tembra_failure failure = tembra_mex_failure();
        tembra_pixstore(filename, fields, data, mode, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
}
