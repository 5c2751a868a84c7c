// The symbols a symbol-dictionary segment decoded, with the coding contexts
// it may have retained for a later dictionary.
#ifndef VARN_JBIG2SYMBOLDICT_H
#define VARN_JBIG2SYMBOLDICT_H

#include "codecs/JBIG2Segment.h"

class JArithmeticDecoderStats;
class JBIG2Bitmap;

class JBIG2SymbolDict : public JBIG2Segment {
  public:
    // The symbol array starts all null; a size beyond the decoders' budget
    // gives an empty dictionary (isOk false).
    JBIG2SymbolDict(unsigned int segNumA, unsigned int sizeA);
    ~JBIG2SymbolDict() override;

    JBIG2SegmentKind getType() override { return segmentSymbolDict; }

    // False when the requested size was refused (the size is then 0).
    bool isOk() const { return okSize; }
    unsigned int getSize() const { return size; }
    // The caller keeps idx below the size.
    void setBitmap(unsigned int idx, JBIG2Bitmap *bitmap) { bitmaps[idx] = bitmap; }
    JBIG2Bitmap *getBitmap(unsigned int idx) { return bitmaps[idx]; }

    // The dictionary takes the tables over.
    void setGenericRegionStats(JArithmeticDecoderStats *stats) { genericRegionStats = stats; }
    void setRefinementRegionStats(JArithmeticDecoderStats *stats) { refinementRegionStats = stats; }
    JArithmeticDecoderStats *getGenericRegionStats() { return genericRegionStats; }
    JArithmeticDecoderStats *getRefinementRegionStats() { return refinementRegionStats; }

  private:
    unsigned int size;
    JBIG2Bitmap **bitmaps;
    bool okSize;
    JArithmeticDecoderStats *genericRegionStats;
    JArithmeticDecoderStats *refinementRegionStats;
};

#endif
