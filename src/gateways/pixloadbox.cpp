/* pixloadbox(filename, first, last[, mode]): the box of the primary image
 * between two pixels. */
#include "tembra_gateway.h"

// Reads the box through whichever bridge Call stands for, handing over the result and reporting
// before it raises.
template <typename Call>
static void pixloadbox(Call &call)
{
    // Must precede the count check: on the MEX bridge a recognised mode lowers the argument count,
    // from 4 to 3.
    const tembra_mode mode = call.mode();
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
    // On the MEX bridge a failure does not return from here, so the block above has already
    // destroyed its arrays and storage.
    call.raise(failed);
}

TEMBRA_GATEWAY(pixloadbox)
