// Encodes its source in base 85 (lines of 65 characters, ended by "~>").
#ifndef VARN_ASCII85ENCODER_H
#define VARN_ASCII85ENCODER_H

#include "pdf/Stream.h"

// Deletes its source only when that is an encoder too.
class ASCII85Encoder : public FilterStream {
  public:
    explicit ASCII85Encoder(Stream *strA);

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
    void putDigit(char c);

    // One group: at most five digits, one line break and "~>".
    char buf[8];
    char *bufPtr;
    char *bufEnd;
    int lineLen;
    int eof;
};

#endif
