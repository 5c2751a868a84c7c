// ASCIIHexDecode: pairs of hexadecimal digits, white space ignored, ended by '>'.
#ifndef VARN_ASCIIHEXSTREAM_H
#define VARN_ASCIIHEXSTREAM_H

#include "pdf/Stream.h"

// Illegal characters reported in one pass over the data.
const int maxIllegalReports = 100;

class ASCIIHexStream : public FilterStream {
  public:
    explicit ASCIIHexStream(Stream *strA);

    Stream *copy() override;
    StreamKind getKind() override { return streamASCIIHex; }
    void reset() override;
    int getChar() override {
        int c = lookChar();
        buf = EOF;
        return c;
    }
    int lookChar() override;
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;

  private:
    int decodeNext();
    void reportIllegal(int c);

    SourceReadAhead readAhead;
    int buf;  // byte already looked at, EOF when none
    int eof;
    int nIllegalReported;  // in this pass
};

#endif
