/* pixstore(filename, data[, header][, mode]): writes an array as the whole
 * primary image. */
#include "tembra_gateway.h"

template <typename Call>
static void pixstore(Call &call)
{
    const tembra_mode mode = call.mode();
    call.check_counts(call.inputs() >= 2, "At least two inputs required.", 0);
    const char *filename = call.filename(0);
    /* Without a header, the placeholder header that writes no keyword. */
    const auto *header = call.inputs() == 3 ? call.header_arg(2) : nullptr;

    const tembra_site *failed;
    {
        const tembra_fields fields = call.fields(header);
        const tembra_array data = call.array(1);
        tembra_failure failure = call.failure();
        tembra_pixstore(filename, fields, data, mode, &failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(pixstore)
