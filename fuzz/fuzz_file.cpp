// Feeds arbitrary bytes as a whole FITS file through the header reader and
// the image describer. The host's console is replaced by a formatter that
// checks every diagnostic line can be printed.
#include "tembra.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

extern "C" int mexPrintf(const char *format, ...)
{
    char line[512];
    va_list values;
    va_start(values, format);
    int length = vsnprintf(line, sizeof line, format, values);
    va_end(values);
    return length;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char path[64];
    snprintf(path, sizeof path, "/tmp/tembra-fuzz-%d.fits", (int)getpid());
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    const char *failure = NULL;
    tembra_free_header(tembra_read_header(path, &failure));
    failure = NULL;
    tembra_info *info = tembra_read_info(path, &failure);
    if ((info == NULL) != (failure != NULL))
        __builtin_trap();
    tembra_free_info(info);
    unlink(path);
    return 0;
}
