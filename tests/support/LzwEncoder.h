// A reference LZW encoder for decoder tests, with the options a PDF LZW
// stream varies: the early code change, a leading clear code, the end code.
//
//   std::string enc = varntest::lzwEncode(data);
#ifndef VARN_TESTS_LZWENCODER_H
#define VARN_TESTS_LZWENCODER_H

#include <string>

namespace varntest {

struct LZWOptions {
    int early = 1;
    bool leadingClear = true;
    bool endCode = true;
};

// The decoder adds a table entry for every code but the first after a clear
// and widens its codes once its next code plus the early change reaches 512,
// 1024 or 2048; the width here follows that count. A full table (4096 codes)
// is followed by a clear code.
std::string lzwEncode(const std::string &data, const LZWOptions &o = LZWOptions());

}  // namespace varntest

#endif
