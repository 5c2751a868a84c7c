/*
 * Allocates, copies, grows, slices and combines packed 1-bit bitmaps. Both constructors go through
 * allocate, which leaves data null when sizeFits refuses the size or memory runs out, so isOk has
 * to be tested after construction. Pixels travel from combine, which clips the source rectangle to
 * this bitmap, through combineRow, which derives one row's byte range, masks and shift, to
 * combineBytes, which merges the bytes. A slice is the same path with negative offsets into a
 * cleared bitmap.
 */
#include "codecs/JBIG2Bitmap.h"

#include <climits>
#include <cstring>

#include "base/gmem.h"
#include "codecs/DecoderLimits.h"

bool JBIG2Bitmap::sizeFits(long long wA, long long hA) {
    // The width limit keeps wA + 7 within an int, since 0x7ffffff8 + 7 is INT_MAX; allocate
    // repeats that sum in int.
    if (wA < 1 || wA > 0x7ffffff8 || hA < 1) {
        return false;
    }
    long long lineA = (wA + 7) >> 3;
    // Dividing first bounds hA * lineA + 1 below INT_MAX, so the int products used for sizes and
    // row offsets cannot overflow.
    return hA < (INT_MAX - 1) / lineA && DecoderLimits::pixelsFit(wA, hA) &&
           DecoderLimits::bytesFit(hA * lineA + 1, 1);
}

void JBIG2Bitmap::allocate(int wA, int hA) {
    // Zeroed first, so each early return leaves a consistent empty bitmap.
    w = 0;
    h = 0;
    line = 0;
    data = nullptr;
    if (!sizeFits(wA, hA)) {
        return;
    }
    int lineA = (wA + 7) >> 3;
    try {
        data = (unsigned char *)gmalloc(hA * lineA + 1);
    } catch (GMemException &) {
        return;
    }
    w = wA;
    h = hA;
    line = lineA;
    data[h * line] = 0;
}

JBIG2Bitmap::JBIG2Bitmap(unsigned int segNumA, int wA, int hA) : JBIG2Segment(segNumA) {
    allocate(wA, hA);
}

JBIG2Bitmap::JBIG2Bitmap(unsigned int segNumA, JBIG2Bitmap *bitmap) : JBIG2Segment(segNumA) {
    allocate(bitmap->w, bitmap->h);
    // An empty source has size 0 x 0, which allocate refuses, so the copy is empty too.
    if (data) {
        memcpy(data, bitmap->data, (size_t)h * line);
    }
}

JBIG2Bitmap::~JBIG2Bitmap() {
    gfree(data);
}

JBIG2Bitmap **JBIG2Bitmap::newArray(unsigned int *n) {
    JBIG2Bitmap **bitmaps = nullptr;
    if (*n > 0 && *n <= 0x7fffffff && DecoderLimits::bytesFit(*n, sizeof(JBIG2Bitmap *))) {
        try {
            bitmaps = (JBIG2Bitmap **)gmallocn((int)*n, sizeof(JBIG2Bitmap *));
        } catch (GMemException &) {
            bitmaps = nullptr;
        }
    }
    if (!bitmaps) {
        *n = 0;
        return nullptr;
    }
    // Null entries let deleteArray run on a partly filled array, as deleting null does nothing.
    for (unsigned int i = 0; i < *n; ++i) {
        bitmaps[i] = nullptr;
    }
    return bitmaps;
}

void JBIG2Bitmap::deleteArray(JBIG2Bitmap **bitmaps, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) {
        delete bitmaps[i];
    }
    gfree(bitmaps);
}

JBIG2Bitmap *JBIG2Bitmap::getSlice(unsigned int x, unsigned int y, unsigned int wA,
                                   unsigned int hA) {
    // A size above INT_MAX becomes 0, which sizeFits refuses, instead of turning negative in the
    // cast. The caller owns the slice, even an empty one.
    JBIG2Bitmap *slice = new JBIG2Bitmap(0, wA > INT_MAX ? 0 : (int)wA, hA > INT_MAX ? 0 : (int)hA);
    if (!slice->isOk()) {
        return slice;
    }
    slice->clearToZero();
    // This test also makes the casts and negations below fit an int. With x = 10, source pixel 10
    // lands in column 0.
    if (x < (unsigned int)w && y < (unsigned int)h) {
        slice->combine(this, -(int)x, -(int)y, jbig2CombOpOr);
    }
    return slice;
}

void JBIG2Bitmap::expand(int newH, unsigned int pixel) {
    if (!data || newH <= h || !sizeFits(w, newH)) {
        return;
    }
    unsigned char *newData;
    try {
        // Held in newData so that a throw leaves data and h unchanged; callers see the failure
        // only in the height.
        newData = (unsigned char *)grealloc(data, newH * line + 1);
    } catch (GMemException &) {
        return;
    }
    data = newData;
    // The fill starts on the old guard byte, which becomes the first new row's first byte.
    memset(data + h * line, pixel ? 0xff : 0x00, (size_t)(newH - h) * line);
    h = newH;
    data[h * line] = 0;
}

void JBIG2Bitmap::clearToZero() {
    if (data) {
        memset(data, 0, (size_t)h * line);
    }
}

void JBIG2Bitmap::clearToOne() {
    if (data) {
        memset(data, 0xff, (size_t)h * line);
    }
}

void JBIG2Bitmap::duplicateRow(int yDest, int ySrc) {
    // Equal rows are excluded because memcpy must not get overlapping areas.
    if (yDest < 0 || yDest >= h || ySrc < 0 || ySrc >= h || yDest == ySrc) {
        return;
    }
    memcpy(data + yDest * line, data + ySrc * line, (size_t)line);
}

namespace {

inline unsigned char combineByte(unsigned char d, unsigned char s, unsigned int combOp) {
    switch (combOp) {
        case jbig2CombOpOr:
            return (unsigned char)(d | s);
        case jbig2CombOpAnd:
            return (unsigned char)(d & s);
        case jbig2CombOpXor:
            return (unsigned char)(d ^ s);
        case jbig2CombOpXNor:
            return (unsigned char)~(d ^ s);
        default:
            return s;
    }
}

// Destination bytes firstByte .. lastByte combined with the source bytes
// from k on (k may be -1 for the first byte only) shifted left by shift; the
// masks keep the pixels outside the area in the first and last byte.  The
// operator is a template parameter so that the loop has no switch.
template <unsigned int OP>
void combineBytes(unsigned char *destRow, const unsigned char *srcRow, int firstByte, int lastByte,
                  long long k, int shift, unsigned char firstMask, unsigned char lastMask) {
    for (int db = firstByte; db <= lastByte; ++db, ++k) {
        unsigned int hi = k >= 0 ? srcRow[k] : 0;
        unsigned int lo = srcRow[k + 1];
        // With shift 3, the low 5 bits of hi are followed by the top 3 of lo; with shift 0, lo
        // drops out.
        unsigned char src = (unsigned char)(((hi << 8) | lo) >> (8 - shift));
        unsigned char mask = 0xff;
        // Both masks apply when the area lies in one byte: pixels 3 to 5 give 0x1f & 0xfc = 0x1c.
        if (db == firstByte) {
            mask &= firstMask;
        }
        if (db == lastByte) {
            mask &= lastMask;
        }
        unsigned char d = destRow[db];
        destRow[db] = (unsigned char)((d & ~mask) | (combineByte(d, src, OP) & mask));
    }
}

}  // namespace

// Destination pixels x0 .. x1 - 1 of one row take source pixel (d - x); each
// destination byte reads a 16-bit window of the source row with one shift.
void JBIG2Bitmap::combineRow(unsigned char *destRow, const unsigned char *srcRow, long long x,
                             int x0, int x1, unsigned int combOp) {
    int firstByte = x0 >> 3;
    int lastByte = (x1 - 1) >> 3;
    // Source pixel of the first destination byte's first bit, split into a
    // byte index and a bit shift (the same shift for every byte of the row).
    long long s = (long long)firstByte * 8 - x;
    // For x = 3 and firstByte 0, s is -3, shift 5 and k -1. Subtracting shift first makes the
    // division exact, so negative s is not rounded towards zero.
    int shift = (int)(s & 7);
    long long k = (s - shift) / 8;
    unsigned char firstMask = (unsigned char)(0xff >> (x0 & 7));
    unsigned char lastMask = (unsigned char)(0xff << (7 - ((x1 - 1) & 7)));
    typedef void (*CombineBytes)(unsigned char *, const unsigned char *, int, int, long long, int,
                                 unsigned char, unsigned char);
    // Indexed by operator, so the order must match the JBIG2CombOp values.
    static const CombineBytes byOp[5] = {
        combineBytes<jbig2CombOpOr>, combineBytes<jbig2CombOpAnd>, combineBytes<jbig2CombOpXor>,
        combineBytes<jbig2CombOpXNor>, combineBytes<jbig2CombOpReplace>};
    byOp[combOp < 5 ? combOp : (unsigned int)jbig2CombOpReplace](
        destRow, srcRow, firstByte, lastByte, k, shift, firstMask, lastMask);
}

void JBIG2Bitmap::combine(JBIG2Bitmap *bitmap, int x, int y, unsigned int combOp) {
    if (!data || !bitmap->data || combOp > jbig2CombOpReplace) {
        return;
    }
    if (y == INT_MIN || (y >= 0 && y > INT_MAX - bitmap->h)) {
        return;
    }
    long long y0 = y < 0 ? 0 : y;
    // The sums are made in long long. A source 20 wide at x = -5 on a bitmap 10 wide gives x0 = 0
    // and x1 = 10.
    long long y1 = (long long)y + bitmap->h < h ? (long long)y + bitmap->h : h;
    long long x0 = x < 0 ? 0 : x;
    long long x1 = (long long)x + bitmap->w < w ? (long long)x + bitmap->w : w;
    if (y0 >= y1 || x0 >= x1) {
        return;
    }
    for (long long dy = y0; dy < y1; ++dy) {
        const unsigned char *srcRow = bitmap->data + (dy - y) * bitmap->line;
        combineRow(data + dy * line, srcRow, x, (int)x0, (int)x1, combOp);
    }
}
