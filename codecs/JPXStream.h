// JPXDecode: JPEG 2000 data (a JP2 file or a bare codestream).
//
// Only the stream plumbing is in place so far: the filter chain can build the
// decoder, and reading it yields end of data.
#ifndef VARN_JPXSTREAM_H
#define VARN_JPXSTREAM_H

#include "pdf/Stream.h"

class JPXStream : public FilterStream {
  public:
    explicit JPXStream(Stream *strA);

    Stream *copy() override;
    StreamKind getKind() override { return streamJPX; }
    void reset() override;
    void close() override;
    int getChar() override { return EOF; }
    int lookChar() override { return EOF; }
    int getBlock(char * /*blk*/, int /*size*/) override { return 0; }
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    // Leaves both results unset while the image parameters are unknown.
    void getImageParams(int *bitsPerComponent, StreamColorSpaceMode *csMode) override;

    // The stream below the look-ahead window, which is an internal detail.
    Stream *getNextStream() override { return bufStr->getNextStream(); }

  private:
    // The source seen through a three-byte look-ahead window, which the box
    // and marker parsing needs; it is str itself.
    BufStream *bufStr;
};

#endif
