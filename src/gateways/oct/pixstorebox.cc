/* pixstorebox(filename, data, first[, header][, mode]): writes an array into
 * the primary image. */
#include "tembra_oct.h"

#include "pixstorebox_help.h"

// Works in stages: the mode comes off the arguments, the rest become core values, the core writes
// the array starting from first, and a reported failure is raised last.
DEFUN_DLD(pixstorebox, args, nargout, TEMBRA_HELP)
{
    tembra_mode mode;
    const octave_value_list inputs = tembra_oct_mode_args("pixstorebox", args, &mode);
    tembra_oct_check_counts("pixstorebox", inputs.length() >= 3, "At least three inputs required.", nargout, 0);
    std::string filename = tembra_oct_filename("pixstorebox", inputs(0));
    // Declared before the values converted with it, so it is destroyed after them and lives
    // through the core's write.
    tembra_oct_kept kept;
    const tembra_fields header = tembra_oct_header_arg("pixstorebox", inputs, 3, kept);
    const tembra_array data = tembra_oct_array(inputs(1), kept);
    const tembra_array first = tembra_oct_array(inputs(2), kept);

    const tembra_site *failed;
    {
        tembra_failure failure = tembra_oct_failure();
        tembra_pixstorebox(filename.c_str(), header, data, first, mode, &failure);
        failed = tembra_oct_report("pixstorebox", failure);
    }
    tembra_oct_raise("pixstorebox", failed);
    return ovl();
}
