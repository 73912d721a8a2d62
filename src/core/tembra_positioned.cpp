/*
 * Whole runs of bytes read and written at offsets of a descriptor: the
 * kernel may move fewer bytes than asked, or be interrupted by a signal.
 */
#include "tembra_core.h"

#include <errno.h>
#include <unistd.h>

int tembra_pread_all(int descriptor, void *bytes, size_t size, off_t offset)
{
    char *next = (char *)bytes;
    while (size > 0) {
        ssize_t got = pread(descriptor, next, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0;
        next += got;
        size -= (size_t)got;
        offset += got;
    }
    return 1;
}

int tembra_pwrite_all(int descriptor, const void *bytes, size_t size, off_t offset)
{
    const char *next = (const char *)bytes;
    while (size > 0) {
        ssize_t put = pwrite(descriptor, next, size, offset);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return 0;
        next += put;
        size -= (size_t)put;
        offset += put;
    }
    return 1;
}
