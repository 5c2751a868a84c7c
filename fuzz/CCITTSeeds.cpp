// Writes seeds for the CCITT fuzz target: test pictures encoded by libtiff's
// tiffcp in every Group 3 and Group 4 variant it makes, each after the two
// parameter bytes that select the matching decoder settings (see runCCITT).
//
//   fuzz_ccitt_seeds OUTPUT_FOLDER
#include <cstdio>
#include <string>

#include "support/FaxTiff.h"

namespace {

struct SeedKind {
    const char *name;
    const char *how;
    unsigned char params;  // K, EndOfLine, EncodedByteAlign, EndOfBlock, BlackIs1
};

// clang-format off
const SeedKind kinds[] = {
    {"g4", "g4", 0x00},
    {"g4-rows", "g4", 0x20 | 0x40},
    {"g3-1d", "g3:1d", 0x01 | 0x08},
    {"g3-1d-fill", "g3:1d:fill", 0x01 | 0x08 | 0x10},
    {"g3-2d", "g3:2d", 0x05 | 0x08},
    {"g3-2d-fill", "g3:2d:fill", 0x04 | 0x08 | 0x10},
};
// Column choices of runCCITT: index 1 is 7, 5 is 200, 6 is 1728; rows index 3 is 50.
const struct { int width; unsigned char columnsIndex; } sizes[] = {{7, 1}, {200, 5}, {1728, 6}};
// clang-format on

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_ccitt_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    if (!varntest::tiffcpAvailable()) {
        fprintf(stderr, "fuzz_ccitt_seeds: tiffcp not found; no seeds written\n");
        return 0;
    }
    int written = 0;
    for (const SeedKind &k : kinds) {
        for (const auto &s : sizes) {
            varntest::BilevelImage img = varntest::BilevelImage::pattern(s.width, 50, 7);
            std::string data;
            if (!varntest::tiffcpEncode(img, k.how, &data)) {
                continue;
            }
            std::string seed;
            seed += (char)k.params;
            seed += (char)(s.columnsIndex | 0x30);  // 50 rows
            seed += data;
            std::string path = std::string(argv[1]) + "/" + k.name + "-" + std::to_string(s.width);
            FILE *f = fopen(path.c_str(), "wb");
            if (f) {
                fwrite(seed.data(), 1, seed.size(), f);
                fclose(f);
                ++written;
            }
        }
    }
    printf("fuzz_ccitt_seeds: %d seeds\n", written);
    return 0;
}
