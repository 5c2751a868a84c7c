// Encodes its source with LZW (9- to 12-bit codes, early change on), as the
// LZWDecode filter reads it with its default parameters.
#ifndef VARN_LZWENCODER_H
#define VARN_LZWENCODER_H

#include "pdf/Stream.h"

struct LZWEncoderNode {
    int byte;
    LZWEncoderNode *next;      // next sibling
    LZWEncoderNode *children;  // first child
};

// Deletes its source only when that is an encoder too.
class LZWEncoder : public FilterStream {
  public:
    explicit LZWEncoder(Stream *strA);

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    GString *getPSFilter(int /*psLevel*/, const char * /*indent*/,
                         int /*okToReadStream*/) override {
        return nullptr;
    }
    int isBinary(int /*last*/ = true) override { return true; }
    int isEncoder() override { return true; }

  private:
    // Whether another byte of output exists (after refilling the bit buffer).
    bool prepareOutput();
    void fillBuf();
    void putCode(int code, int width);
    void clearTable();

    LZWEncoderNode table[4096];
    int nextSeq;
    int codeLen;
    char inBuf[8192];
    int inBufStart;
    int inBufLen;
    // Output bits, most significant first; never more than 31 are waiting.
    unsigned int outBuf;
    int outBufLen;
    int needEOD;
};

#endif
