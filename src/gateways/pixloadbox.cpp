/* pixloadbox(filename, first, last[, mode]): the box of the primary image
 * between two pixels. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    tembra_mode mode = tembra_get_mode("pixloadbox", &nrhs, prhs);
    if (nrhs != 3)
        tembra_refuse_args("Three inputs required.");
    if (nlhs > 1)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);

    const tembra_site *failed;
    mxArray *box;
    {
        tembra_failure failure = tembra_mex_failure();
        tembra_mex_storage storage;
        tembra_pixloadbox(filename, tembra_get_array(prhs[1]), tembra_get_array(prhs[2]), mode, storage, &failure);
        box = storage.result(failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
    plhs[0] = box;
}
