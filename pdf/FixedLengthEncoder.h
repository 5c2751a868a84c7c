// Passes at most a fixed number of bytes of its source.
#ifndef VARN_FIXEDLENGTHENCODER_H
#define VARN_FIXEDLENGTHENCODER_H

#include "pdf/Stream.h"

// Like every encoder, owns its source only when that is an encoder too:
// the stream at the bottom of an encoder chain stays with its creator.
class FixedLengthEncoder : public FilterStream {
  public:
    // A negative length means no limit.
    FixedLengthEncoder(Stream *strA, int lengthA);

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    GString *getPSFilter(int /*psLevel*/, const char * /*indent*/,
                         int /*okToReadStream*/) override {
        return nullptr;
    }
    int isBinary(int last = true) override;
    int isEncoder() override { return true; }

  private:
    int length;
    int count;
};

#endif
