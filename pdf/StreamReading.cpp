/*
 * Drains a stream into one growing heap block, stops at a byte cap and tells the caller whether
 * more data was left. The string form goes through the memory form, which clamps the cap, resets
 * the stream and closes it on both the normal and the out-of-memory path. Each level releases what
 * it holds before it rethrows an allocation failure.
 */
#include "pdf/StreamReading.h"

#include <cstdio>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Stream.h"

namespace {

// The block doubles as it fills, so that a large stream is copied only a few
// times; the last step is held to maxSize.
char *readUpTo(Stream *str, int maxSize, int *size, int *truncated) {
    int chunk = 1024;
    char *buf = nullptr;
    int total = 0;
    *truncated = 0;
    try {
        while (total < maxSize) {
            int want = chunk < maxSize - total ? chunk : maxSize - total;
            buf = (char *)grealloc(buf, total + want);
            int n = str->getBlock(buf + total, want);
            if (n < 0) {
                n = 0;
            }
            total += n;
            // A short count is taken as the end of the stream, so the truncation probe below is
            // skipped unless the cap was reached.
            if (n < want) {
                break;
            }
            // With full reads the requests run 1024, 1024, 2048, 4096, so the block doubles from
            // the second step on.
            chunk = total;
        }
        // Filling the cap exactly does not show whether the stream ended there, so one more byte
        // is tried.
        if (total >= maxSize) {
            *truncated = str->getChar() != EOF;
        }
        // An empty result is still a block.
        buf = buf ? buf : (char *)gmalloc(1);
    } catch (GMemException &) {
        gfree(buf);
        throw;
    }
    *size = total;
    return buf;
}

}  // namespace

char *readStreamToMemory(Stream *str, int maxSize, int *size, int *truncated) {
    if (maxSize > GString::maxLength) {
        maxSize = GString::maxLength;
    }
    if (maxSize < 0) {
        maxSize = 0;
    }
    str->reset();
    char *buf;
    try {
        buf = readUpTo(str, maxSize, size, truncated);
    } catch (GMemException &) {
        str->close();
        throw;
    }
    str->close();
    return buf;
}

GString *readStreamToString(Stream *str, int maxSize, int *truncated) {
    int size = 0;
    char *buf = readStreamToMemory(str, maxSize, &size, truncated);
    GString *s;
    try {
        s = new GString(buf, size);
    } catch (GMemException &) {
        gfree(buf);
        throw;
    }
    gfree(buf);
    return s;
}
