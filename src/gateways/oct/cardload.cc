/* [header, comments] = cardload(filename): the primary header of a FITS file
 * as a 1x1 struct, and the comments of its keywords. */
#include "tembra_oct.h"

#include "cardload_help.h"

DEFUN_DLD(cardload, args, nargout, TEMBRA_HELP)
{
    tembra_oct_check_counts("cardload", args.length() == 1, "One input required.", nargout, 2);
    std::string filename = tembra_oct_filename("cardload", args(0));

    const tembra_site *failed;
    tembra_header *header;
    {
        tembra_failure failure = tembra_oct_failure();
        header = tembra_cardload(filename.c_str(), &failure);
        failed = tembra_oct_report("cardload", failure);
    }
    tembra_oct_raise("cardload", failed);
    octave_value comments;
    octave_value result = tembra_oct_header_struct(header, nargout > 1 ? &comments : NULL);
    tembra_free_header(header);
    if (nargout > 1)
        return ovl(result, comments);
    return ovl(result);
}
