/*
 * Owns a segment's Huffman table and frees it with gfree on destruction.
 */
#include "codecs/JBIG2CodeTable.h"

#include "base/gmem.h"
#include "codecs/JBIG2HuffmanTables.h"

JBIG2CodeTable::JBIG2CodeTable(unsigned int segNumA, JBIG2HuffmanTable *tableA)
    : JBIG2Segment(segNumA), table(tableA) {}

JBIG2CodeTable::~JBIG2CodeTable() {
    gfree(table);
}
