/* info = colinfo(filename): the columns of a FITS table as a 1xN struct
 * array; without a result, their listing printed. */
#include "tembra_gateway.h"

template <typename Call>
static void colinfo(Call &call)
{
    call.check_counts(call.inputs() == 1, "One input required.", 1);
    const char *filename = call.filename(0);

    const tembra_site *failed;
    {
        tembra_failure failure = call.failure();
        const std::vector<tembra_column_info> columns = tembra_colinfo(filename, &failure);
        failed = call.report(failure);
        if (!failed)
            call.return_columns(columns);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(colinfo)
