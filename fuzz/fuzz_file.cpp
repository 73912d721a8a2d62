// Feeds arbitrary bytes as a whole FITS file through the header reader and
// the image describer.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char path[64];
    if (!tembra_fuzz_write(data, size, path, sizeof path))
        return 0;
    tembra_fuzz_describe(path);
    unlink(path);
    return 0;
}
