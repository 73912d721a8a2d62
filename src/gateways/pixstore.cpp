/* pixstore(filename, data[, header[, comments]][, mode]): writes an array as
 * the whole primary image, with the header's keywords and their comments. */
#include "tembra_gateway.h"

/* pixstore(file, data, header, mode) and (file, data, mode): a mode is the
 * fourth argument, or a char third; pixstore(file, data, header, comments,
 * mode) takes the comments as a struct fourth and the mode fifth. */
static const tembra_mode_form pixstore_form = {4, 3, 3, 5};


template <typename Call>
static void pixstore(Call &call)
{
    const tembra_mode mode = call.mode(pixstore_form);
    call.check_counts(call.inputs() >= 2, "At least two inputs required.", 0);
    const char *filename = call.filename(0);
    /* A struct after the header holds its comments. Without a header, the
     * placeholder header that writes no keyword. */
    const bool commented = call.inputs() == 4 && call.is_struct(3);
    const auto *header = call.inputs() == 3 || commented ? call.header_arg(2) : nullptr;
    const auto *comments = commented ? call.comments_arg(3) : nullptr;

    const tembra_site *failed = NULL;
    char refusal[256] = "";
    {
        const tembra_fields fields = call.fields(header);
        const tembra_fields comment_fields = call.fields(comments);
        const tembra_array data = call.array(1);
        tembra_failure failure = call.failure();
        if (!tembra_comments_refused(comment_fields, refusal, sizeof refusal)) {
            tembra_pixstore(filename, fields, comments ? &comment_fields : NULL, data, mode, &failure);
            failed = call.report(failure);
        }
    }
    if (refusal[0])
        call.refuse(refusal);
    call.raise(failed);
}

TEMBRA_GATEWAY(pixstore)
