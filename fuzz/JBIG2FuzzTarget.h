// The body of the JBIG2 fuzz target, shared by the libFuzzer program and the
// regression test that replays saved inputs.
#ifndef VARN_FUZZ_JBIG2FUZZTARGET_H
#define VARN_FUZZ_JBIG2FUZZTARGET_H

#include <cstddef>
#include <cstdint>

#include "codecs/JBIG2Stream.h"
#include "fuzz/FuzzTargets.h"

namespace varnfuzz {

// A page is decoded whole at the first read; a few rows of it are enough to
// cover the delivery paths.
const size_t maxJBIG2DecodedBytes = 64 << 10;

// The first byte: bit 0 set means a globals stream follows as a two-byte
// big-endian length and its bytes; the other bits pick how the stream is
// read.  The rest is the page's segment data.
inline void runJBIG2(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    uint8_t p = data[0];
    size_t pos = 1;
    size_t globalsLen = 0;
    if (p & 1) {
        if (size < 3) {
            return;
        }
        globalsLen = ((size_t)data[1] << 8) | data[2];
        pos = 3;
        if (globalsLen > size - pos) {
            globalsLen = size - pos;
        }
    }
    InputCopy globalsIn(data + pos, globalsLen);
    InputCopy in(data + pos + globalsLen, size - pos - globalsLen);
    try {
        Object globals;
        if (p & 1) {
            globals.initStream(makeMemStream(globalsIn.chars(), 0, globalsIn.length()));
        } else {
            globals.initNull();
        }
        JBIG2Stream str(makeMemStream(in.chars(), 0, in.length()), &globals);
        globals.free();
        exerciseStream(&str, ((p >> 1) & 7) | (p & 0xc0), maxJBIG2DecodedBytes);
    } catch (GMemException &) {
    }
}

}  // namespace varnfuzz

#endif
