/* pixstore(filename, data[, header][, mode]): writes an array as the whole
 * primary image. */
#include "tembra_oct.h"

#include "pixstore_help.h"

// Separates the mode from the other inputs, converts filename, header and data, and has the core
// write the image before any failure is raised.
DEFUN_DLD(pixstore, args, nargout, TEMBRA_HELP)
{
    tembra_mode mode;
    const octave_value_list inputs = tembra_oct_mode_args("pixstore", args, &mode);
    tembra_oct_check_counts("pixstore", inputs.length() >= 2, "At least two inputs required.", nargout, 0);
    std::string filename = tembra_oct_filename("pixstore", inputs(0));
    tembra_oct_kept kept;
    // The header is optional: with two inputs left after the mode, position 2 lies past the end of
    // the list.
    const tembra_fields header = tembra_oct_header_arg("pixstore", inputs, 2, kept);
    const tembra_array data = tembra_oct_array(inputs(1), kept);

    const tembra_site *failed;
    {
        tembra_failure failure = tembra_oct_failure();
        tembra_pixstore(filename.c_str(), header, data, mode, &failure);
        failed = tembra_oct_report("pixstore", failure);
    }
    tembra_oct_raise("pixstore", failed);
    return ovl();
}
