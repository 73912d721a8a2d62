/* cardstore(filename, header[, comments]): writes struct fields as primary
 * header keywords, with the comments of the same fields. */
#include "tembra_gateway.h"

template <typename Call>
static void cardstore(Call &call)
{
    const int inputs = call.inputs();
    call.check_counts(inputs == 2 || inputs == 3, "Exactly two inputs required.", 0);
    const char *filename = call.filename(0);
    const auto *header = call.header_arg(1);
    const auto *comments = inputs == 3 ? call.comments_arg(2) : nullptr;

    const tembra_site *failed;
    {
        const tembra_fields header_fields = call.fields(header);
        const tembra_fields comment_fields = call.fields(comments);
        tembra_failure failure = call.failure();
        tembra_cardstore(filename, header_fields, comments ? &comment_fields : NULL, &failure);
        failed = call.report(failure);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(cardstore)
