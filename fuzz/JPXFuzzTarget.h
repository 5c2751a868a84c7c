// The body of the JPEG 2000 fuzz target, shared by the libFuzzer program and
// the test that replays hostile inputs through it.
#ifndef VARN_FUZZ_JPXFUZZTARGET_H
#define VARN_FUZZ_JPXFUZZTARGET_H

#include <cstddef>
#include <cstdint>

#include "codecs/JPXStream.h"
#include "fuzz/FuzzTargets.h"

namespace varnfuzz {

// The whole image is decoded at the first read; reading its first rows
// covers the output path, the rest only repeats it.
const size_t maxJPXDecodedBytes = 256 << 10;

// The first byte picks how the stream is read (and whether the image
// parameters are probed first); the rest is the JP2 file or codestream.
inline void runJPX(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    uint8_t p = data[0];
    InputCopy in(data + 1, size - 1);
    try {
        JPXStream str(makeMemStream(in.chars(), 0, in.length()));
        if (p & 0x20) {
            int bits = 0;
            StreamColorSpaceMode mode = streamColorSpaceNone;
            str.getImageParams(&bits, &mode);
        }
        exerciseStream(&str, p & 0xc7, maxJPXDecodedBytes);
    } catch (GMemException &) {
    }
}

}  // namespace varnfuzz

#endif
