// JBIG2Decode: JBIG2 embedded-stream data, with optional global segments.
//
// Only the stream plumbing is in place so far: the filter chain can build the
// decoder with its parameters, and reading it yields end of data.
#ifndef VARN_JBIG2STREAM_H
#define VARN_JBIG2STREAM_H

#include "pdf/Object.h"
#include "pdf/Stream.h"

class JBIG2Stream : public FilterStream {
  public:
    // Keeps its own copy of globalsA (a stream of global segments, or any other
    // object when there are none); the caller frees its object afterwards.
    JBIG2Stream(Stream *strA, Object *globalsA);
    ~JBIG2Stream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamJBIG2; }
    void reset() override;
    void close() override;
    int getChar() override { return EOF; }
    int lookChar() override { return EOF; }
    int getBlock(char * /*blk*/, int /*size*/) override { return 0; }
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    Object *getGlobalsStream() { return &globalsStream; }

  private:
    Object globalsStream;
};

#endif
