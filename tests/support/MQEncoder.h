// A test-only MQ arithmetic encoder (the encoding procedures of the JBIG2 and
// JPEG 2000 arithmetic coder, with the two-byte 0xFF 0xAC termination), with
// the JBIG2 integer and symbol-ID procedures, for making coded test data
// whose decoded values are known.
//
//   varntest::MQEncoder enc(1 << 16);   // number of contexts
//   enc.encodeBit(1, cx);
//   std::string data = enc.flush();
#ifndef VARN_TESTS_MQENCODER_H
#define VARN_TESTS_MQENCODER_H

#include <string>
#include <vector>

#include "codecs/JArithmeticDecoder.h"

namespace varntest {

// Each context has its own adaptive state: an index into the decoder's probability tables and the
// bit value now held more probable. Bits must be encoded in the order and with the contexts the
// decoder will use, and flush() comes once, at the end.
class MQEncoder {
  public:
    explicit MQEncoder(int nContexts) : index(nContexts, 0), mps(nContexts, 0) {}

    void encodeBit(int d, unsigned int cx) {
        unsigned int qe = JArithmeticDecoder::qeTab[index[cx]] >> 16;
        a -= qe;
        if (d == mps[cx]) {
            // While the interval stays at 0x8000 or more, the probable bit needs no
            // renormalisation, and the context's state does not move either.
            if (a & 0x8000) {
                c += qe;
                return;
            }
            // When the remainder is smaller than qe the two parts swap roles, so that the more
            // probable bit still gets the larger one. The branch for the other bit mirrors this.
            if (a < qe) {
                a = qe;
            } else {
                c += qe;
            }
            index[cx] = JArithmeticDecoder::nmpsTab[index[cx]];
        } else {
            if (a < qe) {
                c += qe;
            } else {
                a = qe;
            }
            if (JArithmeticDecoder::switchTab[index[cx]]) {
                mps[cx] = 1 - mps[cx];
            }
            index[cx] = JArithmeticDecoder::nlpsTab[index[cx]];
        }
        do {
            a <<= 1;
            c <<= 1;
            if (--ct == 0) {
                byteOut();
            }
        } while (!(a & 0x8000));
    }

    // The integer and symbol-ID procedures, mirroring the decoder's contexts.
    void encodeInt(long long x, bool oob = false) {
        prev = 1;
        // Sign 1 with magnitude 0 would be minus zero, a pattern no number uses, so it stands for
        // out-of-band.
        if (oob) {
            intBit(1);
            intBit(0);
            intBit(0);
            intBit(0);
            return;
        }
        unsigned long long v = x < 0 ? (unsigned long long)-x : (unsigned long long)x;
        intBit(x < 0);
        // clang-format off
        static const struct { unsigned long long below; int prefix; int nBits; unsigned offset; }
        // Each row gives the prefix ones, the value bits and the offset to subtract. For 25 the
        // third row applies: sign 0, prefix 1 1 0, then 25 - 20 = 5 in six bits, 000101. The last
        // row has no closing 0, and v - 4436 must fit in 32 bits.
        ranges[] = {{4, 0, 2, 0}, {20, 1, 4, 4}, {84, 2, 6, 20}, {340, 3, 8, 84},
                    {4436, 4, 12, 340}, {~0ull, 5, 32, 4436}};
        // clang-format on
        for (const auto &r : ranges) {
            if (v < r.below) {
                for (int i = 0; i < r.prefix; ++i) {
                    intBit(1);
                }
                if (r.prefix < 5) {
                    intBit(0);
                }
                unsigned long long bits = v - r.offset;
                for (int i = r.nBits - 1; i >= 0; --i) {
                    intBit((int)((bits >> i) & 1));
                }
                return;
            }
        }
    }

    // The context is a leading 1 followed by the bits already sent: id 5 with codeLen 3 uses
    // contexts 1, 3 and 6. The encoder therefore needs at least 1 << codeLen contexts.
    void encodeIAID(unsigned int id, unsigned int codeLen) {
        prev = 1;
        for (int i = (int)codeLen - 1; i >= 0; --i) {
            int bit = (id >> i) & 1;
            encodeBit(bit, prev);
            prev = (prev << 1) | (unsigned int)bit;
        }
    }

    std::string flush() {
        unsigned int tempc = c + a;
        // Picks a value inside the final interval that ends in as many one bits as possible. With
        // c = 0 and a = 0x8000, 0xffff lies outside, so 0x7fff is taken.
        c |= 0xffff;
        if (c >= tempc) {
            c -= 0x8000;
        }
        c <<= ct;
        byteOut();
        c <<= ct;
        byteOut();
        out += (char)b;
        // A last byte of 0xff already serves as the first byte of the end marker.
        if (b != 0xff) {
            out += '\xff';
        }
        out += '\xac';
        return out;
    }

    // Bytes written so far (not counting the one still open).
    size_t emitted() const { return out.size(); }

  private:
    void emit() {
        if (haveB) {
            out += (char)b;
        }
        haveB = true;
    }

    void byteOut() {
        // After 0xff the next byte takes only seven new bits, which leaves its top bit as room for
        // a carry.
        if (b == 0xff) {
            emit();
            b = c >> 20;
            c &= 0xfffff;
            ct = 7;
        } else if (c < 0x8000000) {
            emit();
            b = c >> 19;
            c &= 0x7ffff;
            ct = 8;
        } else {
            ++b;
            if (b == 0xff) {
                c &= 0x7ffffff;
                emit();
                b = c >> 20;
                c &= 0xfffff;
                ct = 7;
            } else {
                emit();
                b = c >> 19;
                c &= 0x7ffff;
                ct = 8;
            }
        }
    }

    // prev starts at 1 and collects the bits sent; from 0x100 on it keeps the last eight below a
    // fixed top bit, so integer contexts stay under 512.
    void intBit(int bit) {
        encodeBit(bit, prev);
        if (prev < 0x100) {
            prev = (prev << 1) | (unsigned int)bit;
        } else {
            prev = (((prev << 1) | (unsigned int)bit) & 0xff) | 0x100;
        }
    }

    std::vector<int> index, mps;
    unsigned int a = 0x8000, c = 0, b = 0, prev = 1;
    int ct = 12;
    bool haveB = false;  // the byte before the first one is never written
    std::string out;
};

}  // namespace varntest

#endif
