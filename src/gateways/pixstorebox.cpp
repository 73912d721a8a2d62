/* pixstorebox(filename, data, first[, header][, mode]): writes an array into
 * the primary image. */
#include "tembra_gateway.h"

/* pixstorebox(file, data, first, header, mode) and (file, data, first,
 * mode): a mode is the fifth argument, or a char fourth. */
static const tembra_mode_form pixstorebox_form = {5, 4, -1, 0};

template <typename Call>
static void pixstorebox(Call &call)
{
    const tembra_mode mode = call.mode(pixstorebox_form);
    call.check_counts(call.inputs() >= 3, "At least three inputs required.", 0);
    const char *filename = call.filename(0);
    /* Without a header, the placeholder header that writes no keyword. */
    const auto *header = call.inputs() == 4 ? call.header_arg(3) : nullptr;

    const tembra_site *failed;
    {
        const tembra_fields fields = call.fields(header);
        const tembra_array data = call.array(1);
        const tembra_array first = call.array(2);
        tembra_failure failure = call.failure();
        tembra_pixstorebox(filename, fields, data, first, mode, &failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(pixstorebox)
