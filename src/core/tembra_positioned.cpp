/*
 * Whole runs of bytes read and written at offsets of a descriptor: the
 * kernel may move fewer bytes than asked, or be interrupted by a signal.
 */
#include "tembra_files.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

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

int tembra_move_bytes(int descriptor, off_t from, off_t to, off_t at)
{
    const size_t chunk = (size_t)1 << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
    if (!buffer)
        return 0;
    /* Moved up, the bytes go from the end, so that none is overwritten
     * before it has been read; moved down, from the start. */
    const bool up = at > from;
    for (off_t done = 0; done < to - from;) {
        const size_t size = (size_t)std::min<off_t>((off_t)chunk, to - from - done);
        const off_t offset = up ? to - done - (off_t)size : from + done;
        if (!tembra_pread_all(descriptor, buffer.get(), size, offset) ||
            !tembra_pwrite_all(descriptor, buffer.get(), size, offset - from + at))
            return 0;
        done += (off_t)size;
    }
    return 1;
}
