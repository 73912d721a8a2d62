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
        tembra_file_lock lock(filename, TEMBRA_SITE_INFO_OPEN, &failure);
        tembra_mex_storage storage;
        tembra_info *info = tembra_read_info(filename, &failure);
        tembra_check_coordinate(prhs[1], prhs[2], info, &failure);
        tembra_read_box(filename, info, prhs[1], prhs[2], mode, storage, &failure);
        tembra_free_info(info);
        box = storage.result(failure);
        tembra_add_hints(filename, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
    plhs[0] = box;
}
