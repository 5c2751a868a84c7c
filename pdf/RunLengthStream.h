// RunLengthDecode: a length byte followed by a literal run or one repeated byte;
// 128 ends the data.
#ifndef VARN_RUNLENGTHSTREAM_H
#define VARN_RUNLENGTHSTREAM_H

#include "pdf/Stream.h"

class RunLengthStream : public FilterStream {
  public:
    explicit RunLengthStream(Stream *strA);

    Stream *copy() override;
    StreamKind getKind() override { return streamRunLength; }
    void reset() override;
    int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
    int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;

  private:
    int fillBuf();

    char buf[128];
    char *bufPtr;
    char *bufEnd;
    int eof;
};

#endif
