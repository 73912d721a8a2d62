/* pixloadbox(filename, first, last[, mode]): the box of the primary image
 * between two pixels. */
#include "tembra_oct.h"

#include "pixloadbox_help.h"

// Splits the mode from the arguments, converts the two corner arrays, lets the core read the box
// into a storage object and returns what that object yields.
DEFUN_DLD(pixloadbox, args, nargout, TEMBRA_HELP)
{
    tembra_mode mode;
    const octave_value_list inputs = tembra_oct_mode_args("pixloadbox", args, &mode);
    tembra_oct_check_counts("pixloadbox", inputs.length() == 3, "Three inputs required.", nargout, 1);
    std::string filename = tembra_oct_filename("pixloadbox", inputs(0));
    tembra_oct_kept kept;
    const tembra_array first = tembra_oct_array(inputs(1), kept);
    const tembra_array last = tembra_oct_array(inputs(2), kept);

    const tembra_site *failed;
    octave_value box;
    {
        tembra_failure failure = tembra_oct_failure();
        tembra_oct_storage storage;
        tembra_pixloadbox(filename.c_str(), first, last, mode, storage, &failure);
        // The result is taken while storage still exists; box is declared outside the block so
        // that it lasts until the return.
        box = storage.result(failure);
        failed = tembra_oct_report("pixloadbox", failure);
    }
    tembra_oct_raise("pixloadbox", failed);
    return ovl(box);
}
