// Bit strings written most significant bit first, as the fax, MMR, Huffman
// and arithmetic-coded formats read them.
//
//   varntest::BitString b;
//   b.put("0000 0000 0001");   // spaces are ignored
//   b.put(0x1f, 5);
//   b.align();                 // zero bits up to a byte boundary
//   std::string data = b.bytes();
#ifndef VARN_TESTS_BITSTRING_H
#define VARN_TESTS_BITSTRING_H

#include <string>

namespace varntest {

class BitString {
  public:
    // The low len bits of value (len 0 to 32).
    void put(unsigned int value, int len) {
        for (int i = len - 1; i >= 0; --i) {
            putBit((value >> i) & 1);
        }
    }
    // A string of '0' and '1'; other characters are skipped.
    void put(const char *bits) {
        for (; *bits; ++bits) {
            if (*bits == '0' || *bits == '1') {
                putBit(*bits == '1');
            }
        }
    }
    void putBit(int bit) {
        if (nBits % 8 == 0) {
            data += '\0';
        }
        if (bit) {
            data[data.size() - 1] = (char)(data[data.size() - 1] | (0x80 >> (nBits % 8)));
        }
        ++nBits;
    }
    void align() { nBits = (long)data.size() * 8; }
    // Zero bits up to the position where len more bits end on a byte boundary.
    void alignEndOf(int len) {
        while ((nBits + len) % 8) {
            putBit(0);
        }
    }
    long bitCount() const { return nBits; }
    const std::string &bytes() const { return data; }

  private:
    std::string data;
    long nBits = 0;
};

}  // namespace varntest

#endif
