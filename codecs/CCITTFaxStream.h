// CCITTFaxDecode: Group 3 one- and two-dimensional and Group 4 fax data,
// decoded row by row on demand into packed 1-bit pixels (most significant bit
// first, each row padded to a whole byte, 1 = white unless BlackIs1).
//
// Only two rows of changing elements are kept (the reference row and the row
// being decoded) and the current row's output bytes; they are made at reset,
// so building the filter for an image nobody reads costs nothing.
#ifndef VARN_CCITTFAXSTREAM_H
#define VARN_CCITTFAXSTREAM_H

#include "codecs/CCITTCodeTables.h"
#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"

class CCITTFaxStream : public FilterStream {
  public:
    // The parameters come in the order the filter chain passes the DecodeParms
    // entries; columns is clamped to 1..0x7ffffffc.
    CCITTFaxStream(Stream *strA, int kA, int endOfLineA, int encodedByteAlignA, int columnsA,
                   int rowsA, int endOfBlockA, int blackIs1A);
    ~CCITTFaxStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamCCITTFax; }
    void reset() override;
    void close() override;
    int getChar() override;
    int lookChar() override;
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    int getEncoding() const { return k; }
    int getEndOfLine() const { return endOfLine; }
    int getEncodedByteAlign() const { return encodedByteAlign; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    int getEndOfBlock() const { return endOfBlock; }
    int getBlackIs1() const { return blackIs1; }

  private:
    // Errors after which the rest of the image is given up.
    static const int maxErrors = 1000;

    bool allocateRows();
    void freeRows();

    // Bit input: up to 24 bits without consuming them; EOF when no bit is
    // left, else the bits left padded with zeros.
    int lookBits(int n) {
        return inputBits >= n ? (int)((inputBuf >> (inputBits - n)) & ((1u << n) - 1))
                              : lookBitsRefill(n);
    }
    int lookBitsRefill(int n);
    void eatBits(int n) { inputBits = (n > inputBits) ? 0 : inputBits - n; }
    void dropToByteBoundary() { inputBits &= ~7; }
    bool fillInput();
    void returnUnusedInput();

    int getTwoDimCode();
    int getWhiteCode();
    int getBlackCode();
    long long readRun(bool black);
    void countError() { ++errorCount; }

    void addPixels(long long a1, int blackPixels);
    void addPixelsNeg(long long a1, int blackPixels);
    void clampRefIndex(int *b) const;

    bool readRow();
    void decodeTwoDimRow();
    void decodeOneDimRow();
    bool readEndOfRow();
    bool checkEndOfBlock(bool gotEOL);
    bool resynchronise();
    void renderRow();
    bool nextRowReady();

    int k;  // < 0 pure 2D, 0 pure 1D, > 0 mixed
    int endOfLine;
    int encodedByteAlign;
    int columns;
    int rows;
    int endOfBlock;
    int blackIs1;
    unsigned char outputXor;

    const CCITTCodeTables *tables;
    // A few reports of each kind per pass over the data; the rest counted.
    ReportLimiter reports;

    bool eof;
    bool nextRow2D;
    int row;
    unsigned int inputBuf;
    int inputBits;
    bool inputEnd;  // the source has delivered its last byte
    unsigned char inBlock[4096];
    int inBlockPos;
    int inBlockLen;
    // Inline image data is read in place from the content stream: a byte at
    // a time, no further ahead than the codes looked at, and the whole bytes
    // not used are handed back when the image is closed.
    bool inCarefully = false;

    int *codingLine;  // columns + 1 changing elements of the row being decoded
    int *refLine;     // the reference row, then copies of columns
    int refLen;       // elements of refLine before its terminators
    int codingIdx;
    bool rowError;
    int errorCount;

    unsigned char *rowBuf;  // the current row's output bytes
    int rowBytes;
    int outputPos;  // next byte of rowBuf to deliver; rowBytes when none left
    bool rowsOk;    // the row buffers are allocated
};

#endif
