// CCITTFaxDecode: CCITT Group 3 and 4 fax data, one bit per pixel.
//
// Only the stream plumbing is in place so far: the filter chain can build the
// decoder with its parameters, and reading it yields end of data.
#ifndef VARN_CCITTFAXSTREAM_H
#define VARN_CCITTFAXSTREAM_H

#include "pdf/Stream.h"

class CCITTFaxStream : public FilterStream {
  public:
    // The parameters come in the order the filter chain passes the DecodeParms
    // entries; columns is clamped to 1..0x7ffffffc.
    CCITTFaxStream(Stream *strA, int encodingA, int endOfLineA, int byteAlignA, int columnsA,
                   int rowsA, int endOfBlockA, int blackA);
    ~CCITTFaxStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamCCITTFax; }
    void reset() override;
    int getChar() override { return EOF; }
    int lookChar() override { return EOF; }
    int getBlock(char * /*blk*/, int /*size*/) override { return 0; }
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    int getEncoding() const { return encoding; }
    int getEndOfLine() const { return endOfLine; }
    int getEncodedByteAlign() const { return byteAlign; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    int getEndOfBlock() const { return endOfBlock; }
    int getBlackIs1() const { return black; }

  private:
    int encoding;  // K: < 0 pure 2D, 0 pure 1D, > 0 mixed
    int endOfLine;
    int byteAlign;
    int columns;
    int rows;
    int endOfBlock;
    int black;
};

#endif
