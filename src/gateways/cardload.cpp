/* [header, comments] = cardload(filename): the primary header of a FITS file
 * as a 1x1 struct, and the comments of its keywords. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs != 1)
        tembra_refuse_args("One input required.");
    if (nlhs > 2)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);

    const tembra_site *failed;
    tembra_header *header;
    {
        tembra_failure failure = tembra_mex_failure();
        header = tembra_cardload(filename, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
    plhs[0] = tembra_adapt_fheader(header, nlhs > 1 ? &plhs[1] : NULL);
    tembra_free_header(header);
}
