// A 1-bit JBIG2 bitmap: rows of (w + 7) / 8 bytes, most significant bit the
// leftmost pixel, 1 = black, followed by one guard byte of 0 so that the
// byte-wise combination may read one byte past the last row.
//
// Every size goes through the decoders' budget: a bitmap that is impossible or
// too large is made empty (isOk false, no data) instead of failing the
// allocation, and every operation on an empty bitmap does nothing.  Callers
// check sizeFits first to report the refusal with their stream position.
#ifndef VARN_JBIG2BITMAP_H
#define VARN_JBIG2BITMAP_H

#include "codecs/JBIG2Segment.h"

// The combination operators of region segments.
enum JBIG2CombOp {
    jbig2CombOpOr = 0,
    jbig2CombOpAnd = 1,
    jbig2CombOpXor = 2,
    jbig2CombOpXNor = 3,
    jbig2CombOpReplace = 4
};

class JBIG2Bitmap : public JBIG2Segment {
  public:
    // The content is undefined until cleared or written.
    JBIG2Bitmap(unsigned int segNumA, int wA, int hA);
    // A copy of bitmap's size and pixels under another segment number.
    JBIG2Bitmap(unsigned int segNumA, JBIG2Bitmap *bitmap);
    ~JBIG2Bitmap() override;

    JBIG2SegmentKind getType() override { return segmentBitmap; }

    // Whether a w x h bitmap is possible and within the budget.
    static bool sizeFits(long long w, long long h);

    bool isOk() const { return data != nullptr; }

    // An array of *n null bitmap pointers for a dictionary; null, with *n set
    // to 0, when *n is 0 or beyond the budget.  deleteArray deletes the array
    // and every bitmap in it.
    static JBIG2Bitmap **newArray(unsigned int *n);
    static void deleteArray(JBIG2Bitmap **bitmaps, unsigned int n);

    JBIG2Bitmap *copy() { return new JBIG2Bitmap(0, this); }

    // A new w x h bitmap (segment number 0) with the pixels of this one from
    // (x, y) on; pixels outside this bitmap are 0.
    JBIG2Bitmap *getSlice(unsigned int x, unsigned int y, unsigned int wA, unsigned int hA);

    // Grows to newH rows, the new ones all 1 when pixel is non-zero, else 0.
    void expand(int newH, unsigned int pixel);

    void clearToZero();
    void clearToOne();

    int getWidth() const { return w; }
    int getHeight() const { return h; }
    int getLineSize() const { return line; }
    unsigned char *getDataPtr() { return data; }
    // Bytes of the rows, without the guard byte.
    int getDataSize() const { return h * line; }

    // 0 outside the bitmap.
    int getPixel(int x, int y) const {
        return (x < 0 || x >= w || y < 0 || y >= h)
                   ? 0
                   : (data[y * line + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void setPixel(int x, int y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            data[y * line + (x >> 3)] |= (unsigned char)(0x80 >> (x & 7));
        }
    }
    void clearPixel(int x, int y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            data[y * line + (x >> 3)] &= (unsigned char)(0x7f7f >> (x & 7));
        }
    }

    void duplicateRow(int yDest, int ySrc);

    // Combines bitmap into this one with its top left corner at (x, y);
    // operators 5 to 7 leave this bitmap unchanged.
    void combine(JBIG2Bitmap *bitmap, int x, int y, unsigned int combOp);

  private:
    void allocate(int wA, int hA);
    void combineRow(unsigned char *destRow, const unsigned char *srcRow, long long x, int x0,
                    int x1, unsigned int combOp);

    int w;
    int h;
    int line;
    unsigned char *data;
};

#endif
