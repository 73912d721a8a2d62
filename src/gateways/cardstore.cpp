/* cardstore(filename, header[, comments]): writes struct fields as primary
 * header keywords, with the comments of the same fields. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)plhs;
    if (nrhs != 2 && nrhs != 3)
        tembra_refuse_args("Exactly two inputs required.");
    if (nlhs > 0)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);
    const mxArray *header = tembra_get_header_arg(2, prhs, 1);
    const mxArray *comments = nrhs == 3 ? tembra_get_comments_arg(prhs[2]) : NULL;

    const tembra_site *failed;
    {
        const tembra_fields fields = tembra_get_fields(header);
        const tembra_fields comment_fields = tembra_get_fields(comments);
        tembra_failure failure = tembra_mex_failure();
        tembra_cardstore(filename, fields, comments ? &comment_fields : NULL, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
}
