// LZWDecode: variable-width codes of 9 to 12 bits, most significant bit first,
// with the EarlyChange option and an optional PNG or TIFF predictor after it.
#ifndef VARN_LZWSTREAM_H
#define VARN_LZWSTREAM_H

#include <cstdint>

#include "pdf/Stream.h"

class StreamPredictor;

class LZWStream : public FilterStream {
  public:
    LZWStream(Stream *strA, int predictor, int columns, int colors, int bits, int earlyA);
    ~LZWStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamLZW; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    int getRawChar() override;
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

  private:
    // Codes 0..4096; 256 clears the table, 257 ends the data.
    static const int tableSize = 4097;

    struct LZWEntry {
        int length;  // bytes in the sequence
        int head;    // code of the sequence without its last byte
        unsigned char tail;
    };

    int getRawCharInternal();
    int processNextCode();
    void clearTable();
    int getCode();

    StreamPredictor *pred;
    int early;
    int eof;
    unsigned int inputBuf;  // bits enter at the low end
    int inputBits;
    LZWEntry table[tableSize];
    int nextCode;
    int nextBits;
    int prevCode;
    int newChar;  // first byte of the most recent sequence
    unsigned char seqBuf[tableSize];
    int seqLength;
    int seqIndex;
    int first;  // the next code adds no table entry
};

#endif
