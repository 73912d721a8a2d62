/* colstore(filename, t[, header][, mode]): writes a struct of columns as a
 * binary table, with the header's keywords. */
#include "tembra_gateway.h"

/* colstore(file, t, header, mode) and (file, t, mode): a mode is the
 * fourth argument, or a char third. */
static const tembra_mode_form colstore_form = {4, 3, -1, 0};

template <typename Call>
static void colstore(Call &call)
{
    const tembra_mode mode = call.mode(colstore_form);
    call.check_counts(call.inputs() >= 2 && call.inputs() <= 3, "Two or three inputs required.", 0);
    const char *filename = call.filename(0);
    const auto *header = call.inputs() == 3 ? call.header_arg(2) : nullptr;

    const tembra_site *failed;
    {
        const tembra_table_values table = call.table(1);
        const tembra_fields fields = call.fields(header);
        tembra_failure failure = call.failure();
        tembra_colstore(filename, table, fields, mode, &failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(colstore)
