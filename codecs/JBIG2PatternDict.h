// The patterns a pattern-dictionary segment decoded, for halftone regions.
#ifndef VARN_JBIG2PATTERNDICT_H
#define VARN_JBIG2PATTERNDICT_H

#include "codecs/JBIG2Segment.h"

class JBIG2Bitmap;

class JBIG2PatternDict : public JBIG2Segment {
  public:
    // The pattern array starts all null; a size beyond the decoders' budget
    // gives an empty dictionary (isOk false).
    JBIG2PatternDict(unsigned int segNumA, unsigned int sizeA);
    ~JBIG2PatternDict() override;

    JBIG2SegmentKind getType() override { return segmentPatternDict; }

    // False when the requested size was refused (the size is then 0).
    bool isOk() const { return okSize; }
    unsigned int getSize() const { return size; }
    // The caller keeps idx below the size.
    void setBitmap(unsigned int idx, JBIG2Bitmap *bitmap) { bitmaps[idx] = bitmap; }
    JBIG2Bitmap *getBitmap(unsigned int idx) { return bitmaps[idx]; }

  private:
    unsigned int size;
    JBIG2Bitmap **bitmaps;
    bool okSize;
};

#endif
