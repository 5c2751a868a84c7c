/*
 * Frees the symbol bitmaps and both context tables with the dictionary, which owns them once they
 * are set.
 */
#include "codecs/JBIG2SymbolDict.h"

#include "codecs/JArithmeticDecoder.h"
#include "codecs/JBIG2Bitmap.h"

// newArray can set size to zero, so okSize compares it with the requested sizeA.
JBIG2SymbolDict::JBIG2SymbolDict(unsigned int segNumA, unsigned int sizeA)
    : JBIG2Segment(segNumA),
      size(sizeA),
      bitmaps(JBIG2Bitmap::newArray(&size)),
      okSize(sizeA == 0 || size > 0),
      genericRegionStats(nullptr),
      refinementRegionStats(nullptr) {}

JBIG2SymbolDict::~JBIG2SymbolDict() {
    JBIG2Bitmap::deleteArray(bitmaps, size);
    delete genericRegionStats;
    delete refinementRegionStats;
}
