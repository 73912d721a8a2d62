/* pixloadbox(filename, first, last[, mode]): the box of the primary image
 * between two pixels. */
#include "tembra_gateway.h"

/* pixloadbox(file, first, last, mode): the mode is the fourth argument. */
static const tembra_mode_form pixloadbox_form = {4, 0, -1, 0};

template <typename Call>
static void pixloadbox(Call &call)
{
    const tembra_mode mode = call.mode(pixloadbox_form);
    call.check_counts(call.inputs() == 3, "Three inputs required.", 1);
    const char *filename = call.filename(0);

    const tembra_site *failed;
    {
        const tembra_array first = call.array(1);
        const tembra_array last = call.array(2);
        tembra_failure failure = call.failure();
        typename Call::storage box;
        tembra_pixloadbox(filename, first, last, mode, box, &failure);
        call.return_read(box, failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(pixloadbox)
