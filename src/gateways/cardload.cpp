/* [header, comments, cards] = cardload(filename): the primary header of a
 * FITS file as a 1x1 struct, the comments of its keywords, and its cards as
 * stored. */
#include "tembra_gateway.h"

template <typename Call>
static void cardload(Call &call)
{
    call.check_counts(call.inputs() == 1, "One input required.", 3);
    const char *filename = call.filename(0);

    const tembra_site *failed;
    tembra_header_ptr header;
    {
        tembra_failure failure = call.failure();
        header = tembra_cardload(filename, call.outputs() > 2, &failure);
        failed = call.report(failure);
    }
    /* Nothing is held when the host raises. */
    if (failed)
        header.reset();
    call.raise(failed);
    call.return_header(header.get());
}

TEMBRA_GATEWAY(cardload)
