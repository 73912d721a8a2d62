/* info = hduinfo(filename): the HDUs of a FITS file as a 1xN struct array;
 * without a result, their listing printed. */
#include "tembra_gateway.h"

template <typename Call>
static void hduinfo(Call &call)
{
    call.check_counts(call.inputs() == 1, "One input required.", 1);
    const char *filename = call.filename(0);

    const tembra_site *failed;
    {
        tembra_failure failure = call.failure();
        const std::vector<tembra_hdu> hdus = tembra_hduinfo(filename, &failure);
        failed = call.report(failure);
        if (!failed)
            call.return_hdus(hdus);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(hduinfo)
