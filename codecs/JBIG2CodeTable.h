// A Huffman table defined by a code-table segment, for later text and
// dictionary segments that select it.
#ifndef VARN_JBIG2CODETABLE_H
#define VARN_JBIG2CODETABLE_H

#include "codecs/JBIG2Segment.h"

struct JBIG2HuffmanTable;

class JBIG2CodeTable : public JBIG2Segment {
  public:
    // Takes over tableA (allocated with gmalloc), lines ending with an end
    // line.
    JBIG2CodeTable(unsigned int segNumA, JBIG2HuffmanTable *tableA);
    ~JBIG2CodeTable() override;

    JBIG2SegmentKind getType() override { return segmentCodeTable; }
    JBIG2HuffmanTable *getHuffTable() { return table; }

  private:
    JBIG2HuffmanTable *table;
};

#endif
