/*
 * Allocates the patterns and frees them; size is declared first because newArray may set it to 0.
 */
#include "codecs/JBIG2PatternDict.h"

#include "codecs/JBIG2Bitmap.h"

JBIG2PatternDict::JBIG2PatternDict(unsigned int segNumA, unsigned int sizeA)
    : JBIG2Segment(segNumA),
      size(sizeA),
      bitmaps(JBIG2Bitmap::newArray(&size)),
      okSize(sizeA == 0 || size > 0) {}

JBIG2PatternDict::~JBIG2PatternDict() {
    JBIG2Bitmap::deleteArray(bitmaps, size);
}
