// What the file fuzzers share: the host's console replaced by a formatter
// that checks every diagnostic line can be printed, the input written as a
// file of its own for CFITSIO to open, and the description of its image.
#ifndef TEMBRA_FUZZ_HOST_H
#define TEMBRA_FUZZ_HOST_H

#include "tembra.h"
#include "tembra_readers.h"
#include "tembra_writers.h"

#include <stdarg.h>
#include <stddef.h>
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

// Writes the input to a file named after the process into `path`; false
// when it cannot be written.
static bool tembra_fuzz_write(const uint8_t *data, size_t size, char *path, size_t path_size)
{
    snprintf(path, path_size, "/tmp/tembra-fuzz-%d.fits", (int)getpid());
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    bool written = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

// Reads the file's header and describes its image, as pixload does first;
// a description comes without a failure, or a failure without one.
static tembra_info_ptr tembra_fuzz_describe(const char *path)
{
    tembra_failure failure;
    tembra_cardload(path, true, &failure);
    failure = tembra_failure();
    const tembra_name name = tembra_parse_name(path);
    tembra_file_lock lock(name, TEMBRA_SITE_INFO_OPEN, &failure);
    tembra_info_ptr info = tembra_read_info(name, lock, nullptr, &failure);
    if ((info == NULL) != bool(failure))
        __builtin_trap();
    return info;
}

#endif
