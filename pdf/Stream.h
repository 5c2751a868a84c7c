// The byte-stream interface through which every byte of a document is read,
// the base streams that sit on real data (a shared file, a memory buffer, a
// stream read in place), and the two small utility filters.
#ifndef VARN_STREAM_H
#define VARN_STREAM_H

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "pdf/DecodeBudget.h"
#include "pdf/Object.h"

class GString;
class BaseStream;
class Dict;

//------------------------------------------------------------------------

enum StreamKind {
    streamFile,       // 0
    streamASCIIHex,   // 1
    streamASCII85,    // 2
    streamLZW,        // 3
    streamRunLength,  // 4
    streamCCITTFax,   // 5
    streamDCT,        // 6
    streamFlate,      // 7
    streamJBIG2,      // 8
    streamJPX,        // 9
    streamOther       // 10
};

enum StreamColorSpaceMode {
    streamColorSpaceNone,
    streamColorSpaceGray,
    streamColorSpaceRGB,
    streamColorSpaceCMYK
};

// A /Filter array longer than this is not decoded: each filter adds one level
// of recursion to every read, so an unbounded chain is a stack hazard.
const int maxFilterChainLength = 32;

//------------------------------------------------------------------------
// Stream
//------------------------------------------------------------------------

class Stream {
  public:
    Stream() {}
    virtual ~Stream() {}

    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // A new, independent stream that reads the same data from the start.
    virtual Stream *copy() = 0;

    virtual StreamKind getKind() = 0;

    virtual int isEmbedStream() { return false; }

    // Lifts the ratio check of the chain's decoding budget (image data
    // legitimately expands beyond it); the budget's cap stays.
    virtual void disableDecompressionBombChecking() {}

    // Rewinds to the start of the data and restarts decoding.
    virtual void reset() = 0;

    // Ends reading and releases decoding buffers.
    virtual void close() {}

    // The next byte as 0..255, or EOF (-1).
    virtual int getChar() = 0;

    // The next byte without consuming it, or EOF.
    virtual int lookChar() = 0;

    // The byte before predictor processing; only the Flate and LZW decoders
    // answer it.
    virtual int getRawChar();

    // Up to size bytes; returns the count stored (fewer only at the end).
    virtual int getBlock(char *buf, int size);

    // One text line without its ending, NUL-terminated; null at EOF or when
    // size leaves no room for the terminator.
    virtual char *getLine(char *buf, int size);

    // Skips up to n bytes; returns the count skipped.
    virtual unsigned int discardChars(unsigned int n);

    virtual FileOffset getPos() = 0;

    // dir >= 0: pos counts from the start; dir < 0: pos counts back from the end.
    virtual void setPos(FileOffset pos, int dir = 0) = 0;

    // The PostScript filter expression that decodes this stream, or null.
    virtual GString *getPSFilter(int psLevel, const char *indent, int okToReadStream);

    // Whether the data at the bottom of the chain is binary.
    virtual int isBinary(int last = true) = 0;

    virtual int hasStrongCompression() { return false; }

    virtual BaseStream *getBaseStream() = 0;

    // The stream below all decoding filters.
    virtual Stream *getUndecodedStream() = 0;

    virtual Dict *getDict() = 0;

    virtual int isEncoder() { return false; }

    // Only the JPEG 2000 decoder fills these in.
    virtual void getImageParams(int * /*bitsPerComponent*/, StreamColorSpaceMode * /*csMode*/) {}

    // The stream a filter reads from; null for a base stream.
    virtual Stream *getNextStream() { return nullptr; }

    // Wraps this stream in the decoding filters its dictionary names and
    // returns the outermost stream of the chain, which owns this one.  Returns
    // this stream itself when no filter applies.  When an allocation fails
    // (GMemException), the chain built so far, this stream included, has been
    // deleted.
    Stream *addFilters(Object *dict, int recursion = 0);

    // One filter by name over str (which the new filter owns); str itself for
    // "Crypt"; an EOFStream over str for an unknown name.  str is deleted when
    // an allocation fails.
    Stream *makeFilter(const char *name, Stream *str, Object *params, int recursion = 0);

    // A DecodeParms entry, or defaultValue when params is no dictionary or the
    // entry is missing or of another type.
    static int lookupIntParam(Object *params, const char *key, int defaultValue, int recursion);
    static int lookupBoolParam(Object *params, const char *key, int defaultValue, int recursion);

  private:
    // makeFilter's work; str is cleared once a filter has taken it over.
    Stream *buildFilter(const char *name, Stream *&str, Object *params, int recursion);
};

//------------------------------------------------------------------------
// BaseStream
//------------------------------------------------------------------------

class BaseStream : public Stream {
  public:
    // Takes dictA over without copying it; the caller does not free it.
    explicit BaseStream(Object *dictA);
    ~BaseStream() override;

    // A new stream over a window of the same data.
    virtual Stream *makeSubStream(FileOffset start, int limited, FileOffset length,
                                  Object *dict) = 0;
    virtual GString *getFileName() { return nullptr; }
    virtual FileOffset getStart() = 0;
    virtual void moveStart(int delta) = 0;

    int isBinary(int last = true) override { return last; }
    BaseStream *getBaseStream() override { return this; }
    Stream *getUndecodedStream() override { return this; }
    Dict *getDict() override { return dict.isDict() ? dict.getDict() : nullptr; }

  protected:
    Object dict;
};

//------------------------------------------------------------------------
// FilterStream
//------------------------------------------------------------------------

// A filter owns the stream beneath it and deletes it with itself, also when
// its own constructor fails after taking it.  The filters of one chain share
// one DecodeBudget (see DecodeBudget.h); decoders report to it through
// countInput and chargeOutput.
class FilterStream : public Stream {
  public:
    explicit FilterStream(Stream *strA) : FilterStream(strA, true) {}
    ~FilterStream() override;

    // Lifts the ratio check of the chain's budget.
    void disableDecompressionBombChecking() override;
    void close() override;
    FileOffset getPos() override;
    void setPos(FileOffset pos, int dir = 0) override;
    BaseStream *getBaseStream() override;
    Stream *getUndecodedStream() override;
    Dict *getDict() override;
    Stream *getNextStream() override { return str; }

    DecodeBudget *getDecodeBudget() { return budget; }

  protected:
    // ownsSourceA false leaves the source with the caller (the encoders,
    // which write a stream their creator keeps).
    FilterStream(Stream *strA, bool ownsSourceA);

    // Resets the source; the lowest filter of a chain starts the budget's
    // new pass there, before any layer reads.
    void resetSource();

    // Whether this filter may read its source past the end of its data.
    bool mayReadAhead() const { return !lowest; }

    // Encoded bytes taken from the source: they count only when the source is
    // below the chain.
    void countInput(uint64_t n) {
        if (lowest) {
            budget->addInput(n);
        }
    }

    // Charges n bytes this decoder is about to deliver (or an image decoder
    // is about to allocate for).  False when the chain's budget is spent:
    // the bytes are dropped and the decoder ends its data.  The first refusal
    // of a pass is reported.
    bool chargeOutput(uint64_t n) { return budget->addOutput(n) || refuseOutput(); }

    Stream *str;
    DecodeBudget *budget;

  private:
    bool refuseOutput();

    bool ownsSource;
    bool lowest;  // the source is not a filter of this chain
};

//------------------------------------------------------------------------
// SourceReadAhead
//------------------------------------------------------------------------

// Takes a byte-wise decoder's source in blocks rather than one virtual call
// per byte, where that is allowed: a decoder over another filter of its chain
// may read past its end-of-data marker, since nothing else reads that filter.
// A decoder over a base stream stops at its marker (inline image data is
// followed by more content), so it reads one byte at a time.
class SourceReadAhead {
  public:
    SourceReadAhead() : pos(0), len(0), inBlocks(false) {}

    // Drops what was read ahead; call after the source was reset.
    void reset(bool inBlocksA) {
        pos = len = 0;
        inBlocks = inBlocksA;
    }

    // The next source byte, or EOF; *nRead counts the bytes taken from str.
    int get(Stream *str, uint64_t *nRead) { return pos < len ? buf[pos++] : refill(str, nRead); }

  private:
    int refill(Stream *str, uint64_t *nRead);

    unsigned char buf[256];
    int pos;
    int len;
    bool inBlocks;
};

//------------------------------------------------------------------------
// SharedFile
//------------------------------------------------------------------------

// One open FILE shared by every FileStream of a document.  Each seek-and-read,
// size query and reference-count change happens under the mutex, so streams
// over one file may be read from different threads.  The FILE is never closed
// here: its opener closes it.
class SharedFile {
  public:
    explicit SharedFile(FILE *fA);

    SharedFile(const SharedFile &) = delete;
    SharedFile &operator=(const SharedFile &) = delete;

    // Adds a reference; returns this object.
    SharedFile *copy();

    // Drops a reference; the last one deletes the object.
    void free();

    // Reads up to size bytes at absolute file offset offset; returns the count.
    int readBlock(char *buf, FileOffset offset, int size);

    // The file size.
    FileOffset getSize();

  private:
    ~SharedFile();

    FILE *f;
    int refCnt;
    pthread_mutex_t mutex;
};

//------------------------------------------------------------------------
// FileStream
//------------------------------------------------------------------------

#define fileStreamBufSize 256

class FileStream : public BaseStream {
  public:
    // Over a FILE the caller keeps open (and closes after this stream is gone).
    FileStream(FILE *fA, FileOffset startA, int limitedA, FileOffset lengthA, Object *dictA);
    // Over an existing shared file, adding a reference to it.
    FileStream(SharedFile *fA, FileOffset startA, int limitedA, FileOffset lengthA, Object *dictA);
    ~FileStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamFile; }
    void reset() override;
    int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
    int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
    int getBlock(char *blk, int size) override;
    FileOffset getPos() override { return bufPos + (bufPtr - buf); }
    void setPos(FileOffset pos, int dir = 0) override;

    Stream *makeSubStream(FileOffset startA, int limitedA, FileOffset lengthA,
                          Object *dictA) override;
    FileOffset getStart() override { return start; }
    void moveStart(int delta) override;

  private:
    int fillBuf();
    int readDirect(char *blk, int size);

    SharedFile *f;
    FileOffset start;
    int limited;
    FileOffset length;
    char buf[fileStreamBufSize];
    char *bufPtr;
    char *bufEnd;
    FileOffset bufPos;  // file offset of buf[0]
};

//------------------------------------------------------------------------
// MemStream
//------------------------------------------------------------------------

class MemStream : public BaseStream {
  public:
    // A stream over bufA[startA .. startA + lengthA); the bytes are neither
    // copied nor freed and must outlive the stream.  start and length are
    // unsigned: a caller that holds them as signed values must reject a
    // negative one instead of letting it wrap into a huge window.  A window
    // whose end would pass the 32-bit range is cut at that range.
    MemStream(char *bufA, unsigned int startA, unsigned int lengthA, Object *dictA);
    ~MemStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override { bufPtr = buf + start; }
    void close() override {}
    int getChar() override { return (bufPtr < bufEnd) ? (*bufPtr++ & 0xff) : EOF; }
    int lookChar() override { return (bufPtr < bufEnd) ? (*bufPtr & 0xff) : EOF; }
    int getBlock(char *blk, int size) override;
    FileOffset getPos() override { return (FileOffset)(bufPtr - buf); }
    void setPos(FileOffset pos, int dir = 0) override;

    Stream *makeSubStream(FileOffset startA, int limitedA, FileOffset lengthA,
                          Object *dictA) override;
    FileOffset getStart() override { return start; }
    void moveStart(int delta) override;

    // Makes the destructor release the buffer with gfree.
    void setNeedFree(int needFreeA) { needFree = needFreeA; }

  private:
    char *buf;
    unsigned int start;
    unsigned int length;
    char *bufEnd;
    char *bufPtr;
    int needFree;
};

//------------------------------------------------------------------------
// EmbedStream
//------------------------------------------------------------------------

// Reads another stream in place (inline image data, object-stream members).
// The source is not owned and is never rewound.
class EmbedStream : public BaseStream {
  public:
    EmbedStream(Stream *strA, Object *dictA, int limitedA, FileOffset lengthA);
    ~EmbedStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return str->getKind(); }
    int isEmbedStream() override { return true; }
    void reset() override {}
    int getChar() override;
    int lookChar() override;
    int getBlock(char *blk, int size) override;
    FileOffset getPos() override { return str->getPos(); }
    void setPos(FileOffset pos, int dir = 0) override;

    Stream *makeSubStream(FileOffset start, int limitedA, FileOffset lengthA,
                          Object *dictA) override;
    FileOffset getStart() override;
    void moveStart(int delta) override;

    // Hands back the last n bytes read (at most maxUnread), which the next
    // reads deliver again: a decoder that had to look a few bytes ahead
    // returns what it did not use, so the search for the end of the data
    // starts right after it.
    void unread(const unsigned char *bytes, int n);

    static constexpr int maxUnread = 8;

    // Inline image data that its decoder or length does not end in time
    // would take the operators after it as data.  While watching, the data
    // ends at the first "EI" followed by white space and a word isOperator
    // accepts (or by the end of the source); the bytes read after "EI" are
    // then in getEndMarkTail().
    void watchEndMark(bool (*isOperatorA)(const char *word));
    void stopWatching() { isOperator = nullptr; }
    bool foundEndMark() const { return endMarkFound; }
    const char *getEndMarkTail() const { return mark + 2; }
    int getEndMarkTailLength() const { return markLen - 2; }

  private:
    // The next byte of the source, seen by the end-mark watch.
    int takeChar();
    void watch(int c);
    bool endsWord(int c);

    Stream *str;
    int limited;
    FileOffset length;  // bytes still allowed when limited
    unsigned char unreadBuf[maxUnread];
    int unreadPos = 0, unreadLen = 0;

    bool (*isOperator)(const char *word) = nullptr;
    bool endMarkFound = false;
    // "EI", white space and the start of a word, as read so far.
    static constexpr int maxMarkSpaces = 16, maxMarkWord = 3;
    char mark[2 + maxMarkSpaces + maxMarkWord + 2];
    int markLen = 0;
    int markSpaces = 0;
};

//------------------------------------------------------------------------
// EOFStream
//------------------------------------------------------------------------

// Delivers nothing; stands in for a filter that cannot be built.
class EOFStream : public FilterStream {
  public:
    explicit EOFStream(Stream *strA) : FilterStream(strA) {}

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override {}
    int getChar() override { return EOF; }
    int lookChar() override { return EOF; }
    int getBlock(char * /*blk*/, int /*size*/) override { return 0; }
    GString *getPSFilter(int /*psLevel*/, const char * /*indent*/,
                         int /*okToReadStream*/) override {
        return nullptr;
    }
    int isBinary(int /*last*/ = true) override { return false; }
};

//------------------------------------------------------------------------
// BufStream
//------------------------------------------------------------------------

// Keeps the next bufSize bytes of its source (EOF past the end) in a window.
class BufStream : public FilterStream {
  public:
    BufStream(Stream *strA, int bufSizeA);
    ~BufStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override;
    int getChar() override;
    int lookChar() override { return buf[0]; }
    GString *getPSFilter(int /*psLevel*/, const char * /*indent*/,
                         int /*okToReadStream*/) override {
        return nullptr;
    }
    int isBinary(int /*last*/ = true) override;

    // The byte at window index idx (0 <= idx < bufSize); EOF outside the window.
    int lookChar(int idx) { return (idx >= 0 && idx < bufSize) ? buf[idx] : EOF; }

  private:
    int nextSourceChar();

    int *buf;
    int bufSize;
};

#endif
