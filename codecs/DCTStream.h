// DCTDecode: baseline and progressive JPEG data.
//
// Only the stream plumbing is in place so far: the filter chain can build the
// decoder with its parameters, and reading it yields end of data.
#ifndef VARN_DCTSTREAM_H
#define VARN_DCTSTREAM_H

#include "pdf/Stream.h"

class DCTStream : public FilterStream {
  public:
    // colorTransformA is the DecodeParms ColorTransform value, -1 when absent
    // (the image's own markers decide).
    DCTStream(Stream *strA, int colorTransformA);

    Stream *copy() override;
    StreamKind getKind() override { return streamDCT; }
    void reset() override;
    void close() override;
    int getChar() override { return EOF; }
    int lookChar() override { return EOF; }
    int getBlock(char * /*blk*/, int /*size*/) override { return 0; }
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    int getColorTransform() const { return colorTransform; }

  private:
    int colorTransform;
};

#endif
