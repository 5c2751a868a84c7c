// Encodes its source in runs: a length byte 0..127 before 1..128 literal
// bytes, or 129..255 before one byte repeated 257 - length times.
#ifndef VARN_RUNLENGTHENCODER_H
#define VARN_RUNLENGTHENCODER_H

#include "pdf/Stream.h"

// Deletes its source only when that is an encoder too.
class RunLengthEncoder : public FilterStream {
  public:
    explicit RunLengthEncoder(Stream *strA);

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override;
    int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
    int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
    GString *getPSFilter(int /*psLevel*/, const char * /*indent*/,
                         int /*okToReadStream*/) override {
        return nullptr;
    }
    int isBinary(int /*last*/ = true) override { return true; }
    int isEncoder() override { return true; }

  private:
    bool fillBuf();
    void buildRepeatRun(int c);
    void buildLiteralRun();

    // One length byte and up to 129 data bytes: a literal run of 127 bytes
    // plus the two bytes of the following repeat run it stopped before.
    char buf[130];
    char *bufPtr;   // next byte to deliver
    char *bufEnd;   // end of the run being delivered
    char *nextEnd;  // end of the bytes taken from the source; the ones after
                    // bufEnd start the next run
    int eof;
};

#endif
