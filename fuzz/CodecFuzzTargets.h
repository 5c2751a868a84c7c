// The bodies of the image-decoder fuzz targets, shared by the libFuzzer
// programs and the regression test that replays saved inputs.
#ifndef VARN_FUZZ_CODECFUZZTARGETS_H
#define VARN_FUZZ_CODECFUZZTARGETS_H

#include <cstddef>
#include <cstdint>

#include "codecs/CCITTFaxStream.h"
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

}  // namespace varnfuzz

#endif
