// Encodes its source as lines of 64 lower-case hexadecimal digits, ended by '>'.
#ifndef VARN_ASCIIHEXENCODER_H
#define VARN_ASCIIHEXENCODER_H

#include "pdf/Stream.h"

// Deletes its source only when that is an encoder too.
class ASCIIHexEncoder : public FilterStream {
  public:
    explicit ASCIIHexEncoder(Stream *strA);

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override;
    int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
    int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
    GString *getPSFilter(int /*psLevel*/, const char * /*indent*/,
                         int /*okToReadStream*/) override {
        return nullptr;
    }
    int isBinary(int /*last*/ = true) override { return false; }
    int isEncoder() override { return true; }

  private:
    bool fillBuf();

    char buf[8];
    char *bufPtr;
    char *bufEnd;
    int lineLen;
    int eof;
};

#endif
