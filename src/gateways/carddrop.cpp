/* carddrop(filename, keyword): deletes one keyword from the primary header. */
#include "tembra_gateway.h"

template <typename Call>
static void carddrop(Call &call)
{
    /* No result: one asked for is refused before the keyword goes. */
    call.check_counts(call.inputs() == 2, "Two inputs required.", 0);
    if (!call.is_text(0) || !call.is_text(1))
        call.refuse("Inputs must be strings (filename, keyword).");
    const char *filename = call.text_row(0);
    const char *keyword = call.text_row(1);
    if (!filename || !keyword)
        call.refuse("Inputs must be a row vector strings (filename, keyword).");

    const tembra_site *failed;
    {
        tembra_failure failure = call.failure();
        tembra_carddrop(filename, keyword, &failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(carddrop)
