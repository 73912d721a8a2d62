/* [header, comments] = cardload(filename): the primary header of a FITS file
 * as a 1x1 struct, and the comments of its keywords. */
#include "tembra_gateway.h"

template <typename Call>
static void cardload(Call &call)
{
    call.check_counts(call.inputs() == 1, "One input required.", 2);
    const char *filename = call.filename(0);

    const tembra_site *failed;
    tembra_header_ptr header;
    {
        tembra_failure failure = call.failure();
        header = tembra_cardload(filename, &failure);
        failed = call.report(failure);
    }
    /* Nothing is held when the host raises. */
    if (failed)
        header.reset();
    call.raise(failed);
    call.return_header(header.get());
}

TEMBRA_GATEWAY(cardload)
