/* cardstore(filename, header[, comments]): writes struct fields as primary
 * header keywords, with the comments of the same fields. */
#include "tembra_oct.h"

#include "cardstore_help.h"

// Turns the filename, the header struct and any comments into core values, has the core write
// them, then reports and, on failure, raises.
DEFUN_DLD(cardstore, args, nargout, TEMBRA_HELP)
{
    const int count = args.length();
    tembra_oct_check_counts("cardstore", count == 2 || count == 3, "Exactly two inputs required.", nargout, 0);
    std::string filename = tembra_oct_filename("cardstore", args(0));
    tembra_oct_kept kept;
    // The slice holds just the filename and the header, so a third input, the comments, is not in
    // the list the header is taken from.
    const tembra_fields header = tembra_oct_header_arg("cardstore", args.slice(0, 2), 1, kept);
    const tembra_fields comments = count == 3 ? tembra_oct_comments_arg("cardstore", args(2), kept) : tembra_fields();

    const tembra_site *failed;
    {
        tembra_failure failure = tembra_oct_failure();
        // Without a third input the core gets a null pointer, not the empty list.
        tembra_cardstore(filename.c_str(), header, count == 3 ? &comments : NULL, &failure);
        failed = tembra_oct_report("cardstore", failure);
    }
    tembra_oct_raise("cardstore", failed);
    return ovl();
}
