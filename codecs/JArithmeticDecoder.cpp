#include "codecs/JArithmeticDecoder.h"

#include <cstring>

#include "base/gmem.h"
#include "codecs/DecoderLimits.h"
#include "pdf/Stream.h"

//------------------------------------------------------------------------
// JArithmeticDecoderStats
//------------------------------------------------------------------------

JArithmeticDecoderStats::JArithmeticDecoderStats(int contextSizeA)
    : cxTab(nullptr), contextSize(contextSizeA > 0 ? contextSizeA : 0) {
    if (contextSize > 0) {
        cxTab = (unsigned char *)gmalloc(contextSize);
    }
    reset();
}

JArithmeticDecoderStats::~JArithmeticDecoderStats() {
    gfree(cxTab);
}

JArithmeticDecoderStats *JArithmeticDecoderStats::copy() {
    JArithmeticDecoderStats *stats = new JArithmeticDecoderStats(contextSize);
    stats->copyFrom(this);
    return stats;
}

void JArithmeticDecoderStats::reset() {
    if (cxTab) {
        memset(cxTab, 0, (size_t)contextSize);
    }
}

void JArithmeticDecoderStats::copyFrom(JArithmeticDecoderStats *stats) {
    int n = stats->contextSize < contextSize ? stats->contextSize : contextSize;
    if (n > 0) {
        memcpy(cxTab, stats->cxTab, (size_t)n);
    }
}

void JArithmeticDecoderStats::setEntry(unsigned int cx, int i, int mps) {
    if (cx < (unsigned int)contextSize) {
        cxTab[cx] = (unsigned char)((i << 1) + mps);
    }
}

//------------------------------------------------------------------------
// JArithmeticDecoder
//------------------------------------------------------------------------

// clang-format off
const unsigned int JArithmeticDecoder::qeTab[47] = {
    0x56010000, 0x34010000, 0x18010000, 0x0AC10000, 0x05210000, 0x02210000, 0x56010000,
    0x54010000, 0x48010000, 0x38010000, 0x30010000, 0x24010000, 0x1C010000, 0x16010000,
    0x56010000, 0x54010000, 0x51010000, 0x48010000, 0x38010000, 0x34010000, 0x30010000,
    0x28010000, 0x24010000, 0x22010000, 0x1C010000, 0x18010000, 0x16010000, 0x14010000,
    0x12010000, 0x11010000, 0x0AC10000, 0x09C10000, 0x08A10000, 0x05210000, 0x04410000,
    0x02A10000, 0x02210000, 0x01410000, 0x01110000, 0x00850000, 0x00490000, 0x00250000,
    0x00150000, 0x00090000, 0x00050000, 0x00010000, 0x56010000
};

const int JArithmeticDecoder::nmpsTab[47] = {
     1,  2,  3,  4,  5, 38,  7,  8,  9, 10, 11, 12, 13, 29, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46
};

const int JArithmeticDecoder::nlpsTab[47] = {
     1,  6,  9, 12, 29, 33,  6, 14, 14, 14, 17, 18, 20, 21, 14, 14,
    15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46
};

const int JArithmeticDecoder::switchTab[47] = {
    1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
};
// clang-format on

JArithmeticDecoder::JArithmeticDecoder()
    : buf0(0),
      buf1(0),
      c(0),
      a(0),
      ct(0),
      prev(0),
      str(nullptr),
      nBytesRead(0),
      dataLen(0),
      limitStream(false),
      carry(nullptr),
      carrySize(0),
      carryLen(0),
      carryPos(0) {}

JArithmeticDecoder::~JArithmeticDecoder() {
    cleanup();
    gfree(carry);
}

inline unsigned int JArithmeticDecoder::readByte() {
    if (limitStream) {
        if (carryPos < carryLen) {
            return carry[carryPos++];
        }
        --dataLen;
        if (dataLen < 0) {
            return 0xff;
        }
    }
    ++nBytesRead;
    return (unsigned int)str->getChar() & 0xff;
}

void JArithmeticDecoder::start() {
    carryLen = carryPos = 0;
    buf0 = readByte();
    buf1 = readByte();
    c = (buf0 ^ 0xff) << 16;
    byteIn();
    c <<= 7;
    ct -= 7;
    a = 0x80000000;
}

void JArithmeticDecoder::restart(int dataLenA) {
    if (dataLen >= 0) {
        dataLen = dataLenA;
        return;
    }
    if (dataLen == -1) {
        dataLen = dataLenA;
        buf1 = readByte();
        return;
    }
    // Filler bits that went into c, to be replaced by the real bytes; more
    // than a register's worth has already been shifted out and decoded.
    long long k = (-(long long)dataLen - 1) * 8 - ct;
    if (k > 32) {
        k = 32;
    }
    dataLen = dataLenA;
    unsigned int cAdd = 0;
    bool prevFF = false;
    while (k > 0) {
        buf0 = readByte();
        int nBits;
        if (prevFF) {
            cAdd += 0xfe00 - (buf0 << 9);
            nBits = 7;
        } else {
            cAdd += 0xff00 - (buf0 << 8);
            nBits = 8;
        }
        prevFF = buf0 == 0xff;
        if (k > nBits) {
            cAdd <<= nBits;
            k -= nBits;
        } else {
            cAdd <<= k;
            ct = nBits - (int)k;
            k = 0;
        }
    }
    c += cAdd;
    buf1 = readByte();
}

void JArithmeticDecoder::keepUnread(unsigned char b) {
    if (carryLen == carrySize) {
        if (carryPos > 0) {
            memmove(carry, carry + carryPos, (size_t)(carryLen - carryPos));
            carryLen -= carryPos;
            carryPos = 0;
        }
        if (carryLen == carrySize) {
            carrySize = carrySize ? carrySize * 2 : 64;
            carry = (unsigned char *)grealloc(carry, carrySize);
        }
    }
    carry[carryLen++] = b;
}

// The stretch's unread bytes may still belong to a codeword that continues in
// the next stretch, so every one of them is kept, not only the last.  The
// stream's end stops the loop however large the stretch claimed to be.
void JArithmeticDecoder::cleanup() {
    if (!limitStream || !str) {
        return;
    }
    while (dataLen > 0) {
        int b = str->getChar();
        if (b == EOF || !DecoderLimits::bytesFit((long long)carryLen + 1, 1)) {
            dataLen = 0;
            break;
        }
        --dataLen;
        ++nBytesRead;
        keepUnread((unsigned char)b);
    }
}

void JArithmeticDecoder::byteIn() {
    if (buf0 == 0xff) {
        if (buf1 > 0x8f) {
            if (limitStream) {
                buf0 = buf1;
                buf1 = readByte();
                c = c + 0xff00 - (buf0 << 8);
            }
            ct = 8;
        } else {
            buf0 = buf1;
            buf1 = readByte();
            c = c + 0xfe00 - (buf0 << 9);
            ct = 7;
        }
    } else {
        buf0 = buf1;
        buf1 = readByte();
        c = c + 0xff00 - (buf0 << 8);
        ct = 8;
    }
}

int JArithmeticDecoder::decodeByte(unsigned int context, JArithmeticDecoderStats *stats) {
    int byte = 0;
    for (int i = 0; i < 8; ++i) {
        byte = (byte << 1) | decodeBit(context, stats);
    }
    return byte;
}

int JArithmeticDecoder::decodeIntBit(JArithmeticDecoderStats *stats) {
    int bit = decodeBit(prev, stats);
    if (prev < 0x100) {
        prev = (prev << 1) | (unsigned int)bit;
    } else {
        prev = (((prev << 1) | (unsigned int)bit) & 0xff) | 0x100;
    }
    return bit;
}

int JArithmeticDecoder::decodeInt(int *x, JArithmeticDecoderStats *stats) {
    if (stats->contextSize < 512) {
        return 0;
    }
    prev = 1;
    int s = decodeIntBit(stats);
    int nBits;
    unsigned int offset;
    if (!decodeIntBit(stats)) {
        nBits = 2;
        offset = 0;
    } else if (!decodeIntBit(stats)) {
        nBits = 4;
        offset = 4;
    } else if (!decodeIntBit(stats)) {
        nBits = 6;
        offset = 20;
    } else if (!decodeIntBit(stats)) {
        nBits = 8;
        offset = 84;
    } else if (!decodeIntBit(stats)) {
        nBits = 12;
        offset = 340;
    } else {
        nBits = 32;
        offset = 4436;
    }
    unsigned int v = 0;
    for (int i = 0; i < nBits; ++i) {
        v = (v << 1) | (unsigned int)decodeIntBit(stats);
    }
    v += offset;
    if (s && v == 0) {
        return 0;
    }
    *x = s ? (int)(0u - v) : (int)v;
    return 1;
}

unsigned int JArithmeticDecoder::decodeIAID(unsigned int codeLen, JArithmeticDecoderStats *stats) {
    // The context grows by one bit per decoded bit; a table too small for the
    // code length (or a length beyond 31 bits) gives ID 0.
    if (codeLen > 31 || (long long)stats->contextSize < (2LL << codeLen)) {
        return 0;
    }
    prev = 1;
    for (unsigned int i = 0; i < codeLen; ++i) {
        prev = (prev << 1) | (unsigned int)decodeBit(prev, stats);
    }
    return prev - (1u << codeLen);
}
