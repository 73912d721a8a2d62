/* rowstore(filename, t, first[, mode]): writes the rows of a struct of
 * columns into a FITS binary table from row `first` on. */
#include "tembra_gateway.h"

/* rowstore(file, t, first, mode): a mode is the fourth argument. */
static const tembra_mode_form rowstore_form = {4, 0, -1, 0};

template <typename Call>
static void rowstore(Call &call)
{
    const tembra_mode mode = call.mode(rowstore_form);
    call.check_counts(call.inputs() == 3, "Three inputs required.", 0);
    const char *filename = call.filename(0);

    const tembra_site *failed;
    {
        const tembra_table_values table = call.table(1);
        const tembra_array first = call.array(2);
        tembra_failure failure = call.failure();
        tembra_rowstore(filename, table, first, mode, &failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(rowstore)
