/* pixload(filename[, mode]): the whole primary image in the class that BITPIX
 * selects, or in the class of the mode. */
#include "tembra_oct.h"

#include "pixload_help.h"

DEFUN_DLD(pixload, args, nargout, TEMBRA_HELP)
{
    tembra_mode mode;
    const octave_value_list inputs = tembra_oct_mode_args("pixload", args, &mode);
    tembra_oct_check_counts("pixload", inputs.length() == 1, "One input required.", nargout, 1);
    std::string filename = tembra_oct_filename("pixload", inputs(0));

    const tembra_site *failed;
    octave_value image;
    {
        tembra_failure failure = tembra_oct_failure();
        tembra_oct_storage storage;
        tembra_pixload(filename.c_str(), mode, storage, &failure);
        image = storage.result(failure);
        failed = tembra_oct_report("pixload", failure);
    }
    tembra_oct_raise("pixload", failed);
    return ovl(image);
}
