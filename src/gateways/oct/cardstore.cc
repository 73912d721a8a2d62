/* cardstore(filename, header): writes struct fields as primary header keywords. */
#include "tembra_oct.h"

#include "cardstore_help.h"

DEFUN_DLD(cardstore, args, nargout, TEMBRA_HELP)
{
    tembra_oct_check_counts("cardstore", args.length() == 2, "Exactly two inputs required.", nargout, 0);
    std::string filename = tembra_oct_filename("cardstore", args(0));
    tembra_oct_kept kept;
    const tembra_fields header = tembra_oct_header_arg("cardstore", args, 1, kept);

    const tembra_site *failed;
    {
        tembra_failure failure;
        tembra_write_header(filename.c_str(), header, &failure);
        tembra_add_hints(filename.c_str(), &failure);
        failed = tembra_oct_report("cardstore", failure);
    }
    tembra_oct_raise("cardstore", failed);
    return ovl();
}
