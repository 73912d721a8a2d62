/* pixload(filename[, mode]): the whole primary image in the class that BITPIX
 * selects, or in the class of the mode. */
#include "tembra_gateway.h"

/* pixload(file, mode): the mode is the second argument. */
static const tembra_mode_form pixload_form = {2, 0, -1, 0};

template <typename Call>
static void pixload(Call &call)
{
    const tembra_mode mode = call.mode(pixload_form);
    call.check_counts(call.inputs() == 1, "One input required.", 1);
    const char *filename = call.filename(0);

    const tembra_site *failed;
    {
        tembra_failure failure = call.failure();
        typename Call::storage image;
        tembra_pixload(filename, mode, image, &failure);
        call.return_read(image, failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(pixload)
