/* pixload(filename[, mode]): the whole primary image in the class that BITPIX
 * selects, or in the class of the mode. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    tembra_mode mode = tembra_get_mode("pixload", &nrhs, prhs);
    if (nrhs != 1)
        tembra_refuse_args("One input required.");
    if (nlhs > 1)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);

    const tembra_site *failed;
    mxArray *image;
    {
        tembra_failure failure = tembra_mex_failure();
        tembra_mex_storage storage;
        tembra_pixload(filename, mode, storage, &failure);
        image = storage.result(failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
    plhs[0] = image;
}
