/*
 * Supplies the bytes of a document's streams: base streams read a file range, a memory range or
 * the middle of another stream, and filters wrap a source stream and decode while they are read.
 * addFilters() turns a stream dictionary's filter entries into a chain on top of the raw stream,
 * so a read on the outermost filter pulls bytes up through every layer below. Filters stacked
 * directly on one another share one decode budget, which the lowest of them creates and restarts
 * on reset. File streams made from one another share a counted, locked file handle and keep their
 * own position and buffer. Base streams take over the dictionary object they are given, which is
 * why each copy() duplicates it first.
 */
#include "pdf/Stream.h"

#include <climits>
#include <cstring>

#include "base/CharClasses.h"
#include "base/GMutex.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "pdf/ASCII85Stream.h"
#include "pdf/ASCIIHexStream.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/FlateStream.h"
#include "pdf/ImageFilters.h"
#include "pdf/LZWStream.h"
#include "pdf/RunLengthStream.h"

//------------------------------------------------------------------------
// Stream
//------------------------------------------------------------------------

int Stream::getRawChar() {
    error(errInternalError, -1, "Called getRawChar() on non-predictor stream");
    return EOF;
}

// Fallback built on getChar(), one byte at a time. The result is below size only when the data
// ended, and 0 also stands for a size below 1.
int Stream::getBlock(char *buf, int size) {
    if (size < 1) {
        return 0;
    }
    int n = 0;
    while (n < size) {
        int c = getChar();
        if (c == EOF) {
            break;
        }
        buf[n++] = (char)c;
    }
    return n;
}

// Accepts "\n", "\r" and "\r\n" as line ends and drops them. An empty line gives an empty string,
// while null means the end of the data or no room. A line that does not fit is continued by the
// next call: with size 4, "abc\n" fills the buffer before the newline is seen, so the following
// call returns an empty line.
char *Stream::getLine(char *buf, int size) {
    // A zero size leaves no room even for the terminator.
    if (size <= 0 || lookChar() == EOF) {
        return nullptr;
    }
    int i = 0;
    while (i < size - 1) {
        int c = lookChar();
        if (c == EOF || c == '\n') {
            if (c == '\n') {
                getChar();
            }
            break;
        }
        getChar();
        if (c == '\r') {
            // The "\r" is already consumed; a "\n" straight after it belongs to the same line end
            // and would otherwise show up as an extra empty line.
            if (lookChar() == '\n') {
                getChar();
            }
            break;
        }
        buf[i++] = (char)c;
    }
    buf[i] = '\0';
    return buf;
}

// Skips by reading into a scratch buffer, since a decoder can only move forward by decoding. For n
// = 10000 the requests are 4096, 4096 and 1808 bytes. The result is the number really skipped,
// which is less than n when a block comes back short.
unsigned int Stream::discardChars(unsigned int n) {
    char scratch[4096];
    unsigned int count = 0;
    while (count < n) {
        unsigned int want = n - count;
        int chunk = want > sizeof(scratch) ? (int)sizeof(scratch) : (int)want;
        int got = getBlock(scratch, chunk);
        if (got > 0) {
            count += (unsigned int)got;
        }
        if (got < chunk) {
            break;
        }
    }
    return count;
}

GString *Stream::getPSFilter(int /*psLevel*/, const char * /*indent*/, int /*okToReadStream*/) {
    return new GString();
}

//------------------------------------------------------------------------
// BaseStream
//------------------------------------------------------------------------

BaseStream::BaseStream(Object *dictA) {
    // The object is taken over, not duplicated: the destructor frees it, so the caller must not
    // free dictA afterwards.
    dict = *dictA;
}

BaseStream::~BaseStream() {
    dict.free();
}

//------------------------------------------------------------------------
// FilterStream
//------------------------------------------------------------------------

FilterStream::FilterStream(Stream *strA, bool ownsSourceA)
    : str(strA), budget(nullptr), ownsSource(ownsSourceA), lowest(true) {
    // A filter placed directly on another joins its budget, so output is accounted for over the
    // whole chain. With ASCII85 on a file and Flate on top, the ASCII85 filter creates the budget
    // and is the lowest, and the Flate filter adds a reference to it. A new budget already counts
    // its creator, hence no incRef() in that branch.
    FilterStream *below = dynamic_cast<FilterStream *>(strA);
    if (below) {
        budget = below->budget;
        budget->incRef();
        lowest = false;
    } else {
        budget = new DecodeBudget();
    }
}

FilterStream::~FilterStream() {
    if (ownsSource) {
        delete str;
    }
    budget->decRef();
}

// The call travels down to the base stream before anything restarts. Only the lowest filter starts
// the budget, so resetting a chain of several filters starts it once and not once per layer.
void FilterStream::resetSource() {
    str->reset();
    if (lowest) {
        budget->start();
    }
}

static const char *decoderName(StreamKind kind) {
    switch (kind) {
        case streamASCIIHex:
            return "ASCIIHex";
        case streamASCII85:
            return "ASCII85";
        case streamLZW:
            return "LZW";
        case streamRunLength:
            return "RunLength";
        case streamCCITTFax:
            return "CCITTFax";
        case streamDCT:
            return "DCT";
        case streamFlate:
            return "flate";
        case streamJBIG2:
            return "JBIG2";
        case streamJPX:
            return "JPX";
        default:
            return "filter";
    }
}

// The result is false in each case, so a decoder can return it directly as its own failure.
// takeReport() decides whether this refusal is also reported, because several filters on one
// budget may run into the same limit.
bool FilterStream::refuseOutput() {
    if (budget->takeReport()) {
        error(errSyntaxError, getPos(), "Decompression bomb in {0:s} stream",
              decoderName(getKind()));
    }
    return false;
}

// One uncheck() covers the filters that share this budget; the call still goes on to the source,
// which may have checks of its own.
void FilterStream::disableDecompressionBombChecking() {
    budget->uncheck();
    str->disableDecompressionBombChecking();
}

void FilterStream::close() {
    str->close();
}

FileOffset FilterStream::getPos() {
    return str->getPos();
}

void FilterStream::setPos(FileOffset /*pos*/, int /*dir*/) {
    error(errInternalError, -1, "Called setPos() on FilterStream");
}

BaseStream *FilterStream::getBaseStream() {
    return str->getBaseStream();
}

Stream *FilterStream::getUndecodedStream() {
    return str->getUndecodedStream();
}

Dict *FilterStream::getDict() {
    return str->getDict();
}

//------------------------------------------------------------------------
// SourceReadAhead
//------------------------------------------------------------------------

int SourceReadAhead::refill(Stream *str, uint64_t *nRead) {
    pos = 0;
    // Block mode reads ahead and so moves the source past what the decoder has used. Single-byte
    // mode takes only the byte needed now, which leaves the source exactly behind the last byte
    // consumed. In both modes nRead counts bytes taken from the source, not bytes handed out from
    // the buffer.
    if (inBlocks) {
        len = str->getBlock((char *)buf, (int)sizeof(buf));
        if (len < 0) {
            len = 0;
        }
    } else {
        int c = str->getChar();
        len = c == EOF ? 0 : 1;
        buf[0] = (unsigned char)c;
    }
    if (len == 0) {
        return EOF;
    }
    *nRead += (uint64_t)len;
    return buf[pos++];
}

//------------------------------------------------------------------------
// SharedFile
//------------------------------------------------------------------------

SharedFile::SharedFile(FILE *fA) : f(fA), refCnt(1) {
    // The object starts with one reference, held by its creator. The FILE itself is not closed
    // when the last reference goes, so closing it remains the job of whoever opened it.
    pthread_mutex_init(&mutex, nullptr);
}

SharedFile::~SharedFile() {
    pthread_mutex_destroy(&mutex);
}

// Returns the same object with one more reference; each copy() must be matched by one free().
SharedFile *SharedFile::copy() {
    GMutexLocker lock(&mutex);
    ++refCnt;
    return this;
}

void SharedFile::free() {
    GMutexLocker lock(&mutex);
    int last = (--refCnt == 0);
    // The mutex is a member, so it has to be unlocked before the object is deleted. The result of
    // the count is kept in last because refCnt must not be read once the lock is gone.
    lock.unlock();
    if (last) {
        delete this;
    }
}

int SharedFile::readBlock(char *buf, FileOffset offset, int size) {
    if (offset < 0 || size <= 0) {
        return 0;
    }
    // Seek and read form one step under the lock. The streams on this file share its single
    // position, so another thread seeking in between would make this read return bytes from the
    // wrong place.
    GMutexLocker lock(&mutex);
    size_t n = 0;
    if (gfseek(f, offset, SEEK_SET) == 0) {
        n = fread(buf, 1, (size_t)size, f);
    }
    return (int)n;
}

// Leaves the file position at the end, which does no harm because readBlock() seeks before each
// read. A failed seek or tell counts as size 0.
FileOffset SharedFile::getSize() {
    GMutexLocker lock(&mutex);
    FileOffset size = -1;
    if (gfseek(f, 0, SEEK_END) == 0) {
        size = gftell(f);
    }
    return size < 0 ? 0 : size;
}

//------------------------------------------------------------------------
// FileStream
//------------------------------------------------------------------------

FileStream::FileStream(FILE *fA, FileOffset startA, int limitedA, FileOffset lengthA, Object *dictA)
    : BaseStream(dictA),
      f(new SharedFile(fA)),
      start(startA),
      limited(limitedA),
      length(lengthA),
      bufPtr(buf),
      bufEnd(buf),
      bufPos(startA) {}

FileStream::FileStream(SharedFile *fA, FileOffset startA, int limitedA, FileOffset lengthA,
                       Object *dictA)
    : BaseStream(dictA),
      f(fA->copy()),
      start(startA),
      limited(limitedA),
      length(lengthA),
      bufPtr(buf),
      bufEnd(buf),
      bufPos(startA) {}

FileStream::~FileStream() {
    f->free();
}

// The copy shares the file but begins at start with an empty buffer, wherever this stream is
// currently reading.
Stream *FileStream::copy() {
    Object dictCopy;
    dict.copy(&dictCopy);
    return new FileStream(f, start, limited, length, &dictCopy);
}

void FileStream::reset() {
    bufPtr = bufEnd = buf;
    bufPos = start;
}

// The end of a limited window, saturated so that a huge length cannot
// overflow the offset arithmetic.
static FileOffset windowEnd(FileOffset start, FileOffset length) {
    // A zero or negative length makes an empty window instead of an end that lies before the
    // start.
    if (length <= 0) {
        return start;
    }
    if (start > 0 && length > INT64_MAX - start) {
        return INT64_MAX;
    }
    return start + length;
}

// Loads the next piece of the window and returns false at its end or when nothing could be read.
// bufPos is the file offset of buf[0], so adding the bytes held moves it past them. With start
// 100, length 300 and a 256-byte buffer, the reads are 256 bytes at 100 and 44 at 356; at 400 the
// window is over.
int FileStream::fillBuf() {
    bufPos += bufEnd - buf;
    // Emptying the buffer before the end check keeps repeated calls at the end harmless: the next
    // one adds 0 to bufPos.
    bufPtr = bufEnd = buf;
    int n = fileStreamBufSize;
    if (limited) {
        FileOffset end = windowEnd(start, length);
        if (bufPos >= end) {
            return false;
        }
        if (end - bufPos < n) {
            n = (int)(end - bufPos);
        }
    }
    int got = f->readBlock(buf, bufPos, n);
    bufEnd = buf + got;
    return got > 0;
}

// Reads up to size bytes at the current position straight into blk, within
// the window; the (empty) buffer then starts after them.
int FileStream::readDirect(char *blk, int size) {
    bufPos += bufEnd - buf;
    bufPtr = bufEnd = buf;
    if (limited) {
        FileOffset end = windowEnd(start, length);
        if (bufPos >= end) {
            return 0;
        }
        if (end - bufPos < size) {
            size = (int)(end - bufPos);
        }
    }
    int got = f->readBlock(blk, bufPos, size);
    if (got > 0) {
        // The buffer is empty here, so bufPos alone is the current position and has to move by
        // exactly what was read. The next fillBuf() or readDirect() then continues behind it.
        bufPos += got;
    }
    return got;
}

int FileStream::getBlock(char *blk, int size) {
    if (size <= 0) {
        return 0;
    }
    int n = 0;
    while (n < size) {
        if (bufPtr >= bufEnd) {
            // Tested only once the buffer is used up, so buffered bytes are delivered first and
            // the order of the data is kept.
            if (size - n >= fileStreamBufSize) {
                // Large requests bypass the buffer: one locked read instead of
                // one per 256 bytes.
                int got = readDirect(blk + n, size - n);
                if (got <= 0) {
                    break;
                }
                n += got;
                continue;
            }
            if (!fillBuf()) {
                break;
            }
        }
        int avail = (int)(bufEnd - bufPtr);
        int chunk = (size - n < avail) ? size - n : avail;
        memcpy(blk + n, bufPtr, (size_t)chunk);
        bufPtr += chunk;
        n += chunk;
    }
    return n;
}

// Positions are offsets in the file, not in the window. A negative dir counts back from the end of
// the file: pos 20 in a 1000-byte file gives 980, and a pos beyond the size gives 0.
void FileStream::setPos(FileOffset pos, int dir) {
    if (dir >= 0) {
        bufPos = pos;
    } else {
        FileOffset size = f->getSize();
        bufPos = (pos > size) ? 0 : size - pos;
    }
    bufPtr = bufEnd = buf;
}

// The length is left alone, so the end of a limited window moves along with its start.
void FileStream::moveStart(int delta) {
    start += delta;
    bufPtr = bufEnd = buf;
    bufPos = start;
}

Stream *FileStream::makeSubStream(FileOffset startA, int limitedA, FileOffset lengthA,
                                  Object *dictA) {
    return new FileStream(f, startA, limitedA, lengthA, dictA);
}

//------------------------------------------------------------------------
// MemStream
//------------------------------------------------------------------------

MemStream::MemStream(char *bufA, unsigned int startA, unsigned int lengthA, Object *dictA)
    : BaseStream(dictA), buf(bufA), start(startA), length(lengthA), needFree(false) {
    // Keeps start + length within an unsigned int, which moveStart() and makeSubStream() rely on
    // when they cast their results back.
    if (length > UINT_MAX - start) {
        length = UINT_MAX - start;
    }
    bufEnd = buf + start + length;
    bufPtr = buf + start;
}

MemStream::~MemStream() {
    if (needFree) {
        gfree(buf);
    }
}

Stream *MemStream::copy() {
    Object dictCopy;
    dict.copy(&dictCopy);
    // The copy points into the same buffer and does not own it, as the constructor clears
    // needFree. The buffer must therefore outlive the copy, even when this stream is the one that
    // frees it.
    return new MemStream(buf, start, length, &dictCopy);
}

int MemStream::getBlock(char *blk, int size) {
    if (size <= 0) {
        return 0;
    }
    size_t left = (size_t)(bufEnd - bufPtr);
    size_t n = (size_t)size < left ? (size_t)size : left;
    if (n == 0) {
        return 0;  // an empty stream may have no buffer at all
    }
    memcpy(blk, bufPtr, n);
    bufPtr += n;
    return (int)n;
}

// Offsets count from the start of the buffer, not of the window, and are clamped to the window.
// With start 10 and length 20, position 4 from the end gives 26, and position 3 from the front
// gives 10.
void MemStream::setPos(FileOffset pos, int dir) {
    FileOffset lo = start;
    FileOffset hi = (FileOffset)start + length;
    FileOffset target;
    if (dir >= 0) {
        target = pos;
    } else if (pos > hi) {
        target = lo;
    } else {
        target = hi - pos;
    }
    if (target < lo) {
        target = lo;
    } else if (target > hi) {
        target = hi;
    }
    bufPtr = buf + target;
}

// With start 10 and length 20, a delta of 5 gives start 15 and length 15.
void MemStream::moveStart(int delta) {
    // The end stays where it is; the new start is kept inside the buffer's
    // current window end and never below offset 0.
    FileOffset end = (FileOffset)start + length;
    FileOffset newStart = (FileOffset)start + delta;
    if (newStart < 0) {
        newStart = 0;
    } else if (newStart > end) {
        newStart = end;
    }
    start = (unsigned int)newStart;
    length = (unsigned int)(end - newStart);
    bufPtr = buf + start;
}

// startA is an offset in the buffer, as in setPos(), and the new window cannot reach outside this
// one. With start 10 and length 20, a request for 50 bytes at 25 gets the 5 bytes up to 30. An
// unlimited request or a negative length also runs to the end.
Stream *MemStream::makeSubStream(FileOffset startA, int limitedA, FileOffset lengthA,
                                 Object *dictA) {
    FileOffset end = (FileOffset)start + length;
    FileOffset newStart = startA;
    if (newStart < start) {
        newStart = start;
    } else if (newStart > end) {
        newStart = end;
    }
    FileOffset newLength;
    if (limitedA && lengthA >= 0 && lengthA <= end - newStart) {
        newLength = lengthA;
    } else {
        newLength = end - newStart;
    }
    return new MemStream(buf, (unsigned int)newStart, (unsigned int)newLength, dictA);
}

//------------------------------------------------------------------------
// EmbedStream
//------------------------------------------------------------------------

EmbedStream::EmbedStream(Stream *strA, Object *dictA, int limitedA, FileOffset lengthA)
    : BaseStream(dictA), str(strA), limited(limitedA), length(lengthA < 0 ? 0 : lengthA) {}

// The enclosing stream is not deleted; it belongs to someone else and must outlive this object.
EmbedStream::~EmbedStream() {}

Stream *EmbedStream::copy() {
    Object dictCopy;
    dict.copy(&dictCopy);
    // Both objects read from the same enclosing stream, so bytes taken through one are gone for
    // the other.
    return new EmbedStream(str, &dictCopy, limited, length);
}

int EmbedStream::getChar() {
    if (endMarkFound) {
        return EOF;
    }
    if (unreadPos < unreadLen) {
        return unreadBuf[unreadPos++];
    }
    if (limited) {
        if (length <= 0) {
            return EOF;
        }
        --length;
    }
    return takeChar();
}

int EmbedStream::lookChar() {
    if (endMarkFound) {
        return EOF;
    }
    if (unreadPos < unreadLen) {
        return unreadBuf[unreadPos];
    }
    if (limited && length <= 0) {
        return EOF;
    }
    return str->lookChar();
}

namespace {

// The range check comes before the table access because c may be EOF, which is negative and counts
// as neither class.
bool isWhiteSpace(int c) {
    return c >= 0 && c <= 0xff && specialChars[c] == 1;
}

bool isDelimiterByte(int c) {
    return c >= 0 && c <= 0xff && specialChars[c] == 2;
}

}  // namespace

// Single-byte reads from the source go through here so that watch() sees each byte once and in
// order. The byte that completes the end mark is still returned; the reads after it give EOF.
int EmbedStream::takeChar() {
    int c = str->getChar();
    if (isOperator) {
        watch(c);
    }
    return c;
}

// Arms the search for the end of inline data and clears an earlier match, which makes the stream
// readable again. The callback decides whether a word is an operator, so that a chance "EI" within
// binary data is not taken for the end.
void EmbedStream::watchEndMark(bool (*isOperatorA)(const char *word)) {
    isOperator = isOperatorA;
    markLen = 0;
    markSpaces = 0;
    endMarkFound = false;
}

// Follows "EI", white space, a word and the byte after it through mark.
void EmbedStream::watch(int c) {
    if (c == EOF) {
        // At the end of the source there is no byte left to confirm the word, so a bare "EI", with
        // or without white space after it, is accepted too.
        endMarkFound = markLen >= 2 && endsWord(c);
        return;
    }
    // A byte that breaks off after "E" may itself be the "E" of the real mark: in "EEI" the second
    // one starts the match again.
    if (markLen == 0 || (markLen == 1 && c != 'I')) {
        markLen = 0;
        if (c == 'E') {
            mark[markLen++] = 'E';
        }
        return;
    }
    if (markLen == 1) {
        mark[markLen++] = 'I';
        markSpaces = 0;
        return;
    }
    // mark holds "EI", then markSpaces white space bytes, then the word, so the word's length
    // follows from the other two. For "EI Q" that is 4 - 2 - 1 = 1.
    int wordLen = markLen - 2 - markSpaces;
    bool space = isWhiteSpace(c);
    if (space && wordLen == 0 && markSpaces < maxMarkSpaces) {
        mark[markLen++] = (char)c;
        ++markSpaces;
        return;
    }
    if (markSpaces > 0 && !space && wordLen < maxMarkWord && !isDelimiterByte(c)) {
        mark[markLen++] = (char)c;
        return;
    }
    // For "EI Q\n" the newline arrives with the word "Q" held. If the callback accepts it, all
    // five bytes stay in mark and the watching stops. A word that is too long fails here, because
    // the byte after it is neither white space nor a delimiter.
    if (markSpaces > 0 && endsWord(c)) {
        mark[markLen++] = (char)c;
        endMarkFound = true;
        isOperator = nullptr;
        return;
    }
    // Not the mark; the word read may start the next one ("EI EI ...").
    char word[maxMarkWord];
    // The word is copied out because feeding it back through watch() writes over mark. It holds no
    // white space, so the replay cannot complete a mark and the nested calls stay shallow. In "EI
    // EI Q ", if "EI" is no operator, its replay leaves a fresh "EI" held, which the space and "Q"
    // then extend.
    memcpy(word, mark + 2 + markSpaces, (size_t)wordLen);
    markLen = 0;
    for (int i = 0; i < wordLen; ++i) {
        watch((unsigned char)word[i]);
    }
    watch(c);
}

// Whether the word held in mark is an operator, c being the byte after it.
bool EmbedStream::endsWord(int c) {
    if (c != EOF && !isWhiteSpace(c) && !isDelimiterByte(c)) {
        return false;
    }
    int wordLen = markLen - 2 - markSpaces;
    if (wordLen == 0) {
        // "EI" at the very end of the content.
        return c == EOF;
    }
    char word[maxMarkWord + 1];
    memcpy(word, mark + 2 + markSpaces, (size_t)wordLen);
    word[wordLen] = '\0';
    return isOperator(word);
}

int EmbedStream::getBlock(char *blk, int size) {
    if (size <= 0 || endMarkFound) {
        return 0;
    }
    if (unreadPos < unreadLen) {
        int n = unreadLen - unreadPos < size ? unreadLen - unreadPos : size;
        memcpy(blk, unreadBuf + unreadPos, (size_t)n);
        unreadPos += n;
        return n;
    }
    // Cutting size to the remaining length first keeps the read from running into the data that
    // follows in the enclosing stream.
    if (limited && length < size) {
        size = (int)length;
    }
    if (size <= 0) {
        return 0;
    }
    int n;
    if (isOperator) {
        // Byte by byte, so that the data stops right at its end mark.
        for (n = 0; n < size && !endMarkFound; ++n) {
            int c = takeChar();
            if (c == EOF) {
                break;
            }
            blk[n] = (char)c;
        }
    } else {
        n = str->getBlock(blk, size);
    }
    if (limited && n > 0) {
        length -= n;
    }
    return n;
}

void EmbedStream::unread(const unsigned char *bytes, int n) {
    if (n <= 0) {
        return;
    }
    // Bytes still waiting are older than the ones handed back now.
    int waiting = unreadLen - unreadPos;
    if (n + waiting > maxUnread) {
        int kept = maxUnread - waiting;
        if (kept <= 0) {
            return;
        }
        // When room is short, the earliest bytes are dropped. With 5 handed back and room for 2,
        // the pointer moves on by 3, so the two kept still come directly before those already
        // waiting.
        bytes += n - kept;
        n = kept;
    }
    // The waiting bytes must move up before the new ones are written to the front, and memmove()
    // is needed because the two ranges may overlap.
    memmove(unreadBuf + n, unreadBuf + unreadPos, (size_t)waiting);
    memcpy(unreadBuf, bytes, (size_t)n);
    unreadPos = 0;
    unreadLen = n + waiting;
    // The bytes were counted when they were read.
    if (limited) {
        length += n;
    }
}

void EmbedStream::setPos(FileOffset /*pos*/, int /*dir*/) {
    error(errInternalError, -1, "Called setPos() on EmbedStream");
}

Stream *EmbedStream::makeSubStream(FileOffset /*start*/, int /*limitedA*/, FileOffset /*lengthA*/,
                                   Object * /*dictA*/) {
    error(errInternalError, -1, "Called makeSubStream() on EmbedStream");
    return nullptr;
}

FileOffset EmbedStream::getStart() {
    error(errInternalError, -1, "Called getStart() on EmbedStream");
    return 0;
}

void EmbedStream::moveStart(int /*delta*/) {
    error(errInternalError, -1, "Called moveStart() on EmbedStream");
}

//------------------------------------------------------------------------
// EOFStream
//------------------------------------------------------------------------

Stream *EOFStream::copy() {
    return new EOFStream(str->copy());
}

//------------------------------------------------------------------------
// BufStream
//------------------------------------------------------------------------

BufStream::BufStream(Stream *strA, int bufSizeA) : FilterStream(strA) {
    // A window of at least one slot keeps lookChar() in bounds.
    bufSize = bufSizeA < 1 ? 1 : bufSizeA;
    // The slots are ints rather than chars so that EOF can be stored beside all 256 byte values.
    buf = (int *)gmallocn(bufSize, sizeof(int));
    for (int i = 0; i < bufSize; ++i) {
        buf[i] = EOF;
    }
}

BufStream::~BufStream() {
    gfree(buf);
}

Stream *BufStream::copy() {
    return new BufStream(str->copy(), bufSize);
}

// Fills the whole window in advance, so the source is always read bufSize characters ahead of the
// caller. Slots past the end of the data hold EOF.
void BufStream::reset() {
    resetSource();
    for (int i = 0; i < bufSize; ++i) {
        buf[i] = nextSourceChar();
    }
}

// Shifts the window by one: with three slots holding A, B, C it returns A and leaves B, C and the
// next source character. The cost per character grows with bufSize, so the window should stay
// small.
int BufStream::getChar() {
    int c = buf[0];
    memmove(buf, buf + 1, (size_t)(bufSize - 1) * sizeof(int));
    buf[bufSize - 1] = nextSourceChar();
    return c;
}

int BufStream::nextSourceChar() {
    // Only real bytes are counted; at the end of the data the window keeps asking and would
    // otherwise add to the count with each EOF.
    int c = str->getChar();
    if (c != EOF) {
        countInput(1);
    }
    return c;
}

int BufStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}

//------------------------------------------------------------------------
// Filter chain
//------------------------------------------------------------------------

Stream *Stream::addFilters(Object *dict, int recursion) {
    if (!dict->isDict()) {
        return this;
    }
    Object filter, params, name, elemParams;
    // Until makeFilter has taken it, the chain built so far is ours: a
    // refused allocation deletes it, and makeFilter does the same.
    Stream *result = this;
    try {
        dict->getDict()->lookup("Filter", &filter, recursion);
        // The short keys "F" and "DP" are consulted only when the full key gives null.
        if (filter.isNull()) {
            filter.free();
            dict->getDict()->lookup("F", &filter, recursion);
        }
        dict->getDict()->lookup("DecodeParms", &params, recursion);
        if (params.isNull()) {
            params.free();
            dict->getDict()->lookup("DP", &params, recursion);
        }

        if (filter.isName()) {
            Stream *source = result;
            // Cleared before the call because makeFilter() deletes the source when it fails; the
            // handler below would otherwise delete it a second time.
            result = nullptr;
            result = makeFilter(filter.getName(), source, &params, recursion);
        } else if (filter.isArray()) {
            Array *filters = filter.getArray();
            int n = filters->getLength();
            for (int i = 0; i < n; ++i) {
                if (i == maxFilterChainLength) {
                    // Deeper chains are refused as a whole: a partial decode
                    // would hand out data that is still encoded.
                    error(errSyntaxError, getPos(), "Too many filters in stream");
                    result = new EOFStream(result);
                    break;
                }
                filters->get(i, &name, recursion);
                // Parameters are matched to filters by index. A filter beyond the end of the
                // array, or a parameter entry that is no array, gets null parameters and thus the
                // defaults.
                if (params.isArray() && i < params.getArray()->getLength()) {
                    params.getArray()->get(i, &elemParams, recursion);
                } else {
                    elemParams.initNull();
                }
                if (name.isName()) {
                    Stream *source = result;
                    result = nullptr;
                    result = makeFilter(name.getName(), source, &elemParams, recursion);
                } else {
                    error(errSyntaxError, getPos(), "Bad filter name");
                    // A bad entry does not end the loop: later filters are still stacked on the
                    // EOFStream.
                    result = new EOFStream(result);
                }
                name.free();
                elemParams.free();
            }
        } else if (!filter.isNull()) {
            // The stream is returned without any filter here, so the caller reads the raw bytes.
            error(errSyntaxError, getPos(), "Bad 'Filter' attribute in stream");
        }
    } catch (GMemException &) {
        delete result;
        name.free();
        elemParams.free();
        filter.free();
        params.free();
        throw;
    }
    filter.free();
    params.free();
    return result;
}

// A missing entry and one of another type both give the default, so a malformed parameter does not
// stop the filter from being built.
int Stream::lookupIntParam(Object *params, const char *key, int defaultValue, int recursion) {
    if (!params->isDict()) {
        return defaultValue;
    }
    Object obj;
    params->getDict()->lookup(key, &obj, recursion);
    int value = obj.isInteger() ? obj.getInteger() : defaultValue;
    obj.free();
    return value;
}

int Stream::lookupBoolParam(Object *params, const char *key, int defaultValue, int recursion) {
    if (!params->isDict()) {
        return defaultValue;
    }
    Object obj;
    params->getDict()->lookup(key, &obj, recursion);
    int value = obj.isBoolean() ? obj.getBoolean() : defaultValue;
    obj.free();
    return value;
}

static bool isFilterName(const char *name, const char *full, const char *abbrev) {
    return !strcmp(name, full) || (abbrev && !strcmp(name, abbrev));
}

Stream *Stream::makeFilter(const char *name, Stream *str, Object *params, int recursion) {
    // Reading the parameters and reporting may fail to allocate before a
    // filter has taken str; once a filter's constructor runs, str is its own,
    // also when that constructor fails.
    try {
        return buildFilter(name, str, params, recursion);
    } catch (GMemException &) {
        // buildFilter() clears str once a filter takes the stream, so this deletes only a source
        // that nobody owns yet, and otherwise does nothing.
        delete str;
        throw;
    }
}

// str is a reference so that the caller can see who owns the source. Each branch reads its
// parameters first, while str is still set, and clears it directly before the constructor call.
// Clearing it earlier would leak the source if a lookup threw.
Stream *Stream::buildFilter(const char *name, Stream *&str, Object *params, int recursion) {
    Stream *source = str;
    if (isFilterName(name, "ASCIIHexDecode", "AHx")) {
        str = nullptr;
        return new ASCIIHexStream(source);
    }
    if (isFilterName(name, "ASCII85Decode", "A85")) {
        str = nullptr;
        return new ASCII85Stream(source);
    }
    if (isFilterName(name, "LZWDecode", "LZW")) {
        int predictor = lookupIntParam(params, "Predictor", 1, recursion);
        int columns = lookupIntParam(params, "Columns", 1, recursion);
        int colors = lookupIntParam(params, "Colors", 1, recursion);
        int bits = lookupIntParam(params, "BitsPerComponent", 8, recursion);
        int early = lookupIntParam(params, "EarlyChange", 1, recursion);
        str = nullptr;
        return new LZWStream(source, predictor, columns, colors, bits, early);
    }
    if (isFilterName(name, "RunLengthDecode", "RL")) {
        str = nullptr;
        return new RunLengthStream(source);
    }
    if (isFilterName(name, "FlateDecode", "Fl")) {
        int predictor = lookupIntParam(params, "Predictor", 1, recursion);
        int columns = lookupIntParam(params, "Columns", 1, recursion);
        int colors = lookupIntParam(params, "Colors", 1, recursion);
        int bits = lookupIntParam(params, "BitsPerComponent", 8, recursion);
        str = nullptr;
        return new FlateStream(source, predictor, columns, colors, bits);
    }
    for (int i = 0; i < imageFilterTableLength; ++i) {
        const ImageFilterEntry &entry = imageFilterTable[i];
        if (isFilterName(name, entry.name, entry.abbrev)) {
            return entry.make(str, params, recursion);
        }
    }
    if (isFilterName(name, "Crypt", nullptr)) {
        // Decryption has already been applied below the chain.
        str = nullptr;
        return source;
    }
    error(errSyntaxError, getPos(), "Unknown filter '{0:s}'", name);
    // An unknown filter yields an EOFStream instead of null, so addFilters() can go on stacking
    // without a check.
    str = nullptr;
    return new EOFStream(source);
}
