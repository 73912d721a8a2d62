/* pixload(filename): the whole primary image in the class that BITPIX selects. */
#include "tembra_oct_values.h"

#include "pixload_help.h"

DEFUN_DLD(pixload, args, nargout, TEMBRA_HELP)
{
    tembra_oct_check_counts("pixload", args.length() == 1, "One input required.", nargout, 1);
    std::string filename = tembra_oct_filename("pixload", args(0));

    const tembra_site *failed;
    tembra_oct_storage storage;
    {
        tembra_failure failure;
        tembra_read_image(filename.c_str(), storage, &failure);
        failed = tembra_oct_report(failure);
    }
    if (failed)
        storage.discard();
    tembra_oct_raise("pixload", failed);
    return ovl(storage.result());
}
