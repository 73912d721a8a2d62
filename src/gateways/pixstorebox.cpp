/* pixstorebox(filename, data, first[, header]): writes an array into the primary image. */
#include "tembra.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)plhs;
    if (nrhs < 3)
        tembra_refuse_args("At least three inputs required.");
    if (nlhs > 0)
        tembra_refuse_args("Too many output arguments.");
    char *filename = tembra_get_filename(prhs[0]);
    const mxArray *header = tembra_get_header_arg(nrhs, prhs, 3);

    const tembra_site *failed;
    {
        tembra_failure failure;
        tembra_info *info = tembra_read_info(filename, &failure);
        if (info)
            info->skip_resize = 1;
        mxArray *last = tembra_get_lpixels(prhs[2], prhs[1], info, &failure);
        tembra_check_coordinate(prhs[2], last, info, &failure);
        tembra_write_subset(filename, header, prhs[1], prhs[2], last, info, &failure);
        tembra_free_info(info);
        mxDestroyArray(last);
        tembra_add_hints(filename, &failure);
        failed = tembra_report(failure);
    }
    tembra_raise(failed);
}
