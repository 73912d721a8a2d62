/* pixload(filename): the whole primary image in the class that BITPIX selects. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs != 1)
        tembra_refuse_args("One input required.");
    if (nlhs > 1)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);

    /* The header is read only so that an unreadable one stops the call
     * before the image is looked at; it is released at once. */
    const tembra_site *failed;
    mxArray *image;
    {
        tembra_failure failure;
        tembra_free_header(tembra_read_header(filename, &failure));
        tembra_info *info = tembra_read_info(filename, &failure);
        image = tembra_read_image(filename, info, &failure);
        tembra_free_info(info);
        tembra_add_hints(filename, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
    plhs[0] = image;
}
