/* carddrop(filename, keyword): deletes one keyword from the primary header. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)plhs;
    if (nrhs != 2)
        tembra_refuse_args("Two inputs required.");
    /* No result: one asked for is refused before the keyword goes. */
    if (nlhs > 0)
        tembra_refuse_args("Too many output arguments.");
    if (!mxIsChar(prhs[0]) || !mxIsChar(prhs[1]))
        tembra_refuse_args("Inputs must be strings (filename, keyword).");
    char *filename = mxGetM(prhs[0]) == 1 ? tembra_copy_string(prhs[0]) : NULL;
    char *keyword = mxGetM(prhs[1]) == 1 ? tembra_copy_string(prhs[1]) : NULL;
    if (!filename || !keyword)
        tembra_refuse_args("Inputs must be a row vector strings (filename, keyword).");

    const tembra_site *failed;
    {
        tembra_failure failure = tembra_mex_failure();
        tembra_carddrop(filename, keyword, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
}
