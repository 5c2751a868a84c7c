// The bodies of the image-decoder fuzz targets, shared by the libFuzzer
// programs and the regression test that replays saved inputs.
#ifndef VARN_FUZZ_CODECFUZZTARGETS_H
#define VARN_FUZZ_CODECFUZZTARGETS_H

#include <cstddef>
#include <cstdint>

#include "codecs/CCITTFaxStream.h"
#include "codecs/DCTStream.h"
#include "fuzz/FuzzTargets.h"

namespace varnfuzz {

// A few dozen rows of the widest column choice: fax data expands up to a
// thousandfold, and every byte past the rows the input codes only repeats
// the end-of-data path.
const size_t maxFaxDecodedBytes = 64 << 10;

// The first byte picks K, EndOfLine, EncodedByteAlign, EndOfBlock and
// BlackIs1, the second the columns, the rows and how the stream is read; the
// rest is the fax data.
inline void runCCITT(const uint8_t *data, size_t size) {
    if (size < 2) {
        return;
    }
    static const int ks[8] = {-1, 0, 0, 1, 2, 4, -1, 3};
    static const int columns[16] = {1,    7,  8,    31,  64, 200, 1728, 2560,
                                    5000, 17, 2048, 100, 3,  9,   1000, 40000};
    static const int rows[4] = {0, 1, 5, 50};
    uint8_t p = data[0], q = data[1];
    InputCopy in(data + 2, size - 2);
    try {
        CCITTFaxStream str(makeMemStream(in.chars(), 0, in.length()), ks[p & 7], (p >> 3) & 1,
                           (p >> 4) & 1, columns[q & 15], rows[(q >> 4) & 3], !((p >> 5) & 1),
                           (p >> 6) & 1);
        int flags = ((q >> 6) & 3) | (p & 0x80 ? 0xc0 : 0);
        exerciseStream(&str, flags, maxFaxDecodedBytes);
    } catch (GMemException &) {
    }
}

// A 12-megapixel picture is a few hundred kilobytes of JPEG; reading a few
// rows of blocks finds the decoder's faults, the rest repeats them.
const size_t maxDCTDecodedBytes = 256 << 10;

// The first byte picks the ColorTransform parameter (absent, 0 or 1) and how
// the stream is read (bits 2 to 6); the rest is the JPEG data.
inline void runDCT(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    static const int transforms[4] = {-1, 0, 1, -1};
    uint8_t p = data[0];
    InputCopy in(data + 1, size - 1);
    try {
        DCTStream str(makeMemStream(in.chars(), 0, in.length()), transforms[p & 3]);
        int flags = ((p >> 2) & 7) | ((p << 1) & 0xc0);
        exerciseStream(&str, flags, maxDCTDecodedBytes);
    } catch (GMemException &) {
    }
}

}  // namespace varnfuzz

#endif
