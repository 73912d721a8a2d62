/* pixload(filename): the whole primary image in the class that BITPIX selects. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs != 1)
        mexErrMsgTxt("One input required.");
    if (nlhs > 1)
        mexErrMsgTxt("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);

    const char *message;
    mxArray *image;
    {
        tembra_failure failure;
        tembra_mex_storage storage;
        tembra_read_image(filename, storage, &failure);
        image = storage.result(failure);
        message = tembra_report(failure);
    }
    tembra_raise(message);
    plhs[0] = image;
}
