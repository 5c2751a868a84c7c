// Bit fields and table-driven Huffman integers of JBIG2 segment data, read
// from the stream being decoded; the bytes taken are counted so the segment
// reader can check segment lengths.  Past the end of the data every bit is 1.
#ifndef VARN_JBIG2HUFFMANDECODER_H
#define VARN_JBIG2HUFFMANDECODER_H

#include "codecs/JBIG2HuffmanTables.h"

class Stream;

class JBIG2HuffmanDecoder {
  public:
    JBIG2HuffmanDecoder();

    void setStream(Stream *strA) { str = strA; }
    void resetByteCounter() { byteCounter = 0; }
    unsigned int getByteCounter() const { return byteCounter; }

    // Drops the bits left of the current byte: the next read starts on a
    // byte boundary.
    void reset();

    // The next n bits (1 to 32), most significant first.
    unsigned int readBits(unsigned int n);
    unsigned int readBit();

    // 1 with the decoded value, or 0 for the out-of-band value or when no
    // line matches.
    int decodeInt(int *x, const JBIG2HuffmanTable *table);

    // Sorts the first len lines by prefix length (equal lengths keep their
    // order), drops the lines of prefix length 0, moves the end line (at
    // index len) after the rest and assigns the canonical prefixes.  False,
    // with the table left unusable, when a line's prefix length is 32 or more
    // or an ordinary line's range length is above 32: such codes cannot be
    // read.
    static bool buildTable(JBIG2HuffmanTable *table, unsigned int len);

  private:
    int nextByte();

    Stream *str;
    unsigned int buf;
    unsigned int bufLen;
    unsigned int byteCounter;
};

#endif
