/* pixload(filename): the whole primary image in the class that BITPIX selects. */
#include "tembra_oct.h"

#include "pixload_help.h"

DEFUN_DLD(pixload, args, nargout, TEMBRA_HELP)
{
    tembra_oct_check_counts("pixload", args.length() == 1, "One input required.", nargout, 1);
    std::string filename = tembra_oct_filename("pixload", args(0));

    const tembra_site *failed;
    octave_value image;
    {
        tembra_file_lock lock(filename.c_str());
        tembra_failure failure;
        tembra_oct_storage storage;
        tembra_read_image(filename.c_str(), storage, &failure);
        image = storage.result(failure);
        tembra_add_hints(filename.c_str(), &failure);
        failed = tembra_oct_report("pixload", failure);
    }
    tembra_oct_raise("pixload", failed);
    return ovl(image);
}
