/*
 * Decodes the adaptive binary arithmetic (MQ) code shared by JBIG2 and JPEG 2000. A
 * JArithmeticDecoderStats holds one adaptive state byte per context, while the decoder holds the
 * code registers, so one set of states can be copied or reset apart from the other. start() loads
 * the registers through readByte() and byteIn(), and the integer and ID decoders then build their
 * values from single decodeBit() decisions, with prev as the context. In limited mode the data
 * comes in stretches: cleanup() saves what is unread of one, and restart() opens the next and
 * replaces any filler already consumed.
 */
#include "codecs/JArithmeticDecoder.h"

#include <climits>
#include <cstring>

#include "base/gmem.h"
#include "codecs/DecoderLimits.h"
#include "pdf/Stream.h"

//------------------------------------------------------------------------
// JArithmeticDecoderStats
//------------------------------------------------------------------------

JArithmeticDecoderStats::JArithmeticDecoderStats(int contextSizeA)
    : cxTab(nullptr), contextSize(contextSizeA > 0 ? contextSizeA : 0) {
    // A size of zero or less leaves cxTab null and contextSize 0, and reset(), copyFrom() and
    // setEntry() then do nothing.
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

// Tables of different sizes are allowed: only the common leading part is copied, and further
// entries here keep their state.
void JArithmeticDecoderStats::copyFrom(JArithmeticDecoderStats *stats) {
    int n = stats->contextSize < contextSize ? stats->contextSize : contextSize;
    if (n > 0) {
        memcpy(cxTab, stats->cxTab, (size_t)n);
    }
}

// An entry is the state number times two plus the more probable symbol, the index into stateTab:
// state 4 with mps 0 gives 8. A context outside the table is ignored.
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

// A less probable symbol in states 0, 6 and 14 also swaps which symbol counts as the more probable
// one.
const int JArithmeticDecoder::switchTab[47] = {
    1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
};

// Merges the four tables above, indexed by state times two plus mps, with successors in the same
// form. Entry 12 is state 6 with mps 0: the more probable symbol leads to state 7, so 14; the less
// probable one stays in state 6 but flips mps, so 13. A change to one of the separate tables must
// be repeated here.
const JArithmeticState JArithmeticDecoder::stateTab[94] = {
    {0x56010000,  2,  3}, {0x56010000,  3,  2}, {0x34010000,  4, 12}, {0x34010000,  5, 13},
    {0x18010000,  6, 18}, {0x18010000,  7, 19}, {0x0AC10000,  8, 24}, {0x0AC10000,  9, 25},
    {0x05210000, 10, 58}, {0x05210000, 11, 59}, {0x02210000, 76, 66}, {0x02210000, 77, 67},
    {0x56010000, 14, 13}, {0x56010000, 15, 12}, {0x54010000, 16, 28}, {0x54010000, 17, 29},
    {0x48010000, 18, 28}, {0x48010000, 19, 29}, {0x38010000, 20, 28}, {0x38010000, 21, 29},
    {0x30010000, 22, 34}, {0x30010000, 23, 35}, {0x24010000, 24, 36}, {0x24010000, 25, 37},
    {0x1C010000, 26, 40}, {0x1C010000, 27, 41}, {0x16010000, 58, 42}, {0x16010000, 59, 43},
    {0x56010000, 30, 29}, {0x56010000, 31, 28}, {0x54010000, 32, 28}, {0x54010000, 33, 29},
    {0x51010000, 34, 30}, {0x51010000, 35, 31}, {0x48010000, 36, 32}, {0x48010000, 37, 33},
    {0x38010000, 38, 34}, {0x38010000, 39, 35}, {0x34010000, 40, 36}, {0x34010000, 41, 37},
    {0x30010000, 42, 38}, {0x30010000, 43, 39}, {0x28010000, 44, 38}, {0x28010000, 45, 39},
    {0x24010000, 46, 40}, {0x24010000, 47, 41}, {0x22010000, 48, 42}, {0x22010000, 49, 43},
    {0x1C010000, 50, 44}, {0x1C010000, 51, 45}, {0x18010000, 52, 46}, {0x18010000, 53, 47},
    {0x16010000, 54, 48}, {0x16010000, 55, 49}, {0x14010000, 56, 50}, {0x14010000, 57, 51},
    {0x12010000, 58, 52}, {0x12010000, 59, 53}, {0x11010000, 60, 54}, {0x11010000, 61, 55},
    {0x0AC10000, 62, 56}, {0x0AC10000, 63, 57}, {0x09C10000, 64, 58}, {0x09C10000, 65, 59},
    {0x08A10000, 66, 60}, {0x08A10000, 67, 61}, {0x05210000, 68, 62}, {0x05210000, 69, 63},
    {0x04410000, 70, 64}, {0x04410000, 71, 65}, {0x02A10000, 72, 66}, {0x02A10000, 73, 67},
    {0x02210000, 74, 68}, {0x02210000, 75, 69}, {0x01410000, 76, 70}, {0x01410000, 77, 71},
    {0x01110000, 78, 72}, {0x01110000, 79, 73}, {0x00850000, 80, 74}, {0x00850000, 81, 75},
    {0x00490000, 82, 76}, {0x00490000, 83, 77}, {0x00250000, 84, 78}, {0x00250000, 85, 79},
    {0x00150000, 86, 80}, {0x00150000, 87, 81}, {0x00090000, 88, 82}, {0x00090000, 89, 83},
    {0x00050000, 90, 84}, {0x00050000, 91, 85}, {0x00010000, 90, 86}, {0x00010000, 91, 87},
    {0x56010000, 92, 92}, {0x56010000, 93, 93},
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
      carryPos(0),
      fillerAfterFF(false) {}

// cleanup() may still read from str in limited mode, so the source must outlive the decoder or be
// detached first.
JArithmeticDecoder::~JArithmeticDecoder() {
    cleanup();
    gfree(carry);
}

// Limited mode serves the carried bytes first, as they precede the stream's position, then the
// stretch, then 0xff filler. Below zero, dataLen counts the filler handed out: -3 means three
// bytes. restart() depends on that count.
inline unsigned int JArithmeticDecoder::readByte() {
    if (limitStream) {
        if (carryPos < carryLen) {
            return carry[carryPos++];
        }
        if (dataLen <= 0) {
            // buf0 is the byte before this one: restart() needs to know
            // whether the first filler byte stands where a stuffed byte
            // would follow 0xFF.
            if (dataLen == 0) {
                fillerAfterFF = buf0 == 0xff;
            }
            if (dataLen > INT_MIN) {
                --dataLen;
            }
            return 0xff;
        }
        --dataLen;
    }
    ++nBytesRead;
    return (unsigned int)str->getChar() & 0xff;
}

// c holds the code bits inverted, so a 0xff byte adds nothing to it. With first bytes 0x84 0x00, c
// starts as 0x7b0000, byteIn() makes it 0x7bff00 with ct 8, and the shift leaves 0x3dff8000 with
// ct 1.
void JArithmeticDecoder::start() {
    carryLen = carryPos = 0;
    buf0 = 0;  // no byte precedes the codeword's first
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
    // The single filler byte is still waiting in buf1 and has not reached c, so replacing it is
    // enough.
    if (dataLen == -1) {
        dataLen = dataLenA;
        buf1 = readByte();
        return;
    }
    // Every filler byte that went into c took 8 bits (0xFF 0xFF reads as a
    // marker, which limited mode takes as data) and added nothing to c.  The
    // real bytes are brought in the way byteIn() would have brought them at
    // the same shifts, and their sum added, so that c becomes what it would
    // be had they been there all along; bits shifted out of c are lost alike.
    // Each one is read, even those whose bits have left c entirely, so that
    // the stream stands where it would have stood.
    long long k = (-(long long)dataLen - 1) * 8 - ct;
    // k is the number of filler bits already shifted through c. With dataLen -3 and ct 5, two
    // filler bytes went in and k is 2 * 8 - 5 = 11: the first real byte takes 8, the second is
    // shifted by 3 and leaves ct at 5 again, or at 4 if it is a stuffed byte of 7 bits.
    dataLen = dataLenA;
    unsigned int cAdd = 0;
    // The loop only asks whether the preceding byte was 0xff, so 0 can stand for any other value.
    buf0 = fillerAfterFF ? 0xff : 0;
    while (k > 0) {
        unsigned int before = buf0;
        buf0 = readByte();
        int nBits;
        if (before == 0xff && buf0 <= 0x8f) {
            cAdd += 0xfe00 - (buf0 << 9);
            nBits = 7;
        } else {
            cAdd += 0xff00 - (buf0 << 8);
            nBits = 8;
        }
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
        // Space freed by bytes already consumed is reclaimed before the buffer grows, and carryPos
        // must go back to 0 with the move.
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
    // A negative dataLen skips the loop and survives, because restart() needs the filler count.
    while (dataLen > 0) {
        int b = str->getChar();
        if (b == EOF || !DecoderLimits::bytesFit((long long)carryLen + 1, 1)) {
            dataLen = 0;
            break;
        }
        --dataLen;
        // Carried bytes are counted here, which is why readByte() does not count them when it
        // hands them out.
        ++nBytesRead;
        keepUnread((unsigned char)b);
    }
}

// After 0xff, a byte up to 0x8f carries a stuffed bit and supplies only 7 bits, hence the shift by
// 9. A larger one is a marker: without a limit it stays in buf0 and buf1, nothing more is read,
// and c takes in 8 zero bits per call, the inverse of ones. In limited mode it is plain data.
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

// Most significant bit first, with all eight decisions sharing one context.
int JArithmeticDecoder::decodeByte(unsigned int context, JArithmeticDecoderStats *stats) {
    int byte = 0;
    for (int i = 0; i < 8; ++i) {
        byte = (byte << 1) | decodeBit(context, stats);
    }
    return byte;
}

int JArithmeticDecoder::decodeIntBit(JArithmeticDecoderStats *stats) {
    int bit = decodeBit(prev, stats);
    // prev is a leading 1 followed by the bits so far. Once it reaches 9 bits, the top bit is
    // pinned and only the latest 8 bits are kept: 0x1a5 followed by a 1 becomes 0x14b. It
    // therefore stays below 512, the table size decodeInt() demands.
    if (prev < 0x100) {
        prev = (prev << 1) | (unsigned int)bit;
    } else {
        prev = (((prev << 1) | (unsigned int)bit) & 0xff) | 0x100;
    }
    return bit;
}

// Reads a sign, a prefix of up to five bits that selects a range, then the value's bits. Sign 1,
// prefix 1 0 and bits 0101 give 5 + 4 = 9, so *x is -9. A return of 0 leaves *x untouched.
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
    // Negative zero is no number but the out-of-band signal.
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
    // Removes the leading 1 that prev started with. For codeLen 3 and bits 1, 0, 1, prev goes 1,
    // 3, 6, 13, and 13 - 8 gives ID 5; a codeLen of 0 gives 0.
    return prev - (1u << codeLen);
}
