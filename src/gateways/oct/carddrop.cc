/* carddrop(filename, keyword): deletes one keyword from the primary header. */
#include "tembra_oct.h"

#include "carddrop_help.h"

// Checks both texts here instead of through the filename helper, passes copies of them to the
// core, which deletes the keyword, and raises a reported failure last.
DEFUN_DLD(carddrop, args, nargout, TEMBRA_HELP)
{
    tembra_oct_check_counts("carddrop", args.length() == 2, "Two inputs required.", nargout, 0);
    if (!args(0).is_string() || !args(1).is_string())
        tembra_oct_refuse_args("carddrop", "Inputs must be strings (filename, keyword).");
    std::string filename, keyword;
    // The row tests run before either copy, so a 2x3 char matrix, with its two rows, is refused
    // without being converted.
    if (args(0).rows() != 1 || args(1).rows() != 1 || !tembra_oct_copy_string(args(0), &filename)
        || !tembra_oct_copy_string(args(1), &keyword))
        tembra_oct_refuse_args("carddrop", "Inputs must be a row vector strings (filename, keyword).");

    const tembra_site *failed;
    {
        tembra_failure failure = tembra_oct_failure();
        tembra_carddrop(filename.c_str(), keyword.c_str(), &failure);
        failed = tembra_oct_report("carddrop", failure);
    }
    tembra_oct_raise("carddrop", failed);
    return ovl();
}
