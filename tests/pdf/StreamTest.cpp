/*
 * Reads sources of known bytes through the stream classes and compares what comes out with slices
 * of those bytes. The sources are memory buffers and temporary files held by fixtures, which are
 * declared ahead of the streams so that they outlive them. Base streams are checked for windows,
 * positions, copies and sub-streams, and then the streams stacked on another stream are checked.
 * Those stacked streams differ in ownership: a filter deletes its source, so a fixture must
 * release it first, while an EmbedStream reads in place and leaves the source with its owner.
 * Refused calls are observed through an ErrorCollector created before the call.
 */
#include "pdf/Stream.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

namespace {

using varntest::readBlocks;
using varntest::readRest;

// Stands in for the dictionary argument of the stream constructors; a stream built with it answers
// getDict() with null.
Object nullObject() {
    Object obj;
    obj.initNull();
    return obj;
}

// Owns the bytes a MemStream reads.
struct MemFixture {
    // The stream points into this string, so the order of the members matters: they are destroyed
    // in reverse, the stream first and its bytes after it.
    std::string data;
    std::unique_ptr<MemStream> str;

    explicit MemFixture(const std::string &d, unsigned int start = 0, int length = -1) : data(d) {
        Object none = nullObject();
        // A negative length means everything from start to the end of the data: ten bytes with
        // start 2 give 8. An explicit length of 5 gives the window of bytes 2 to 6. start must not
        // exceed the size, because the subtraction is unsigned.
        unsigned int len = length < 0 ? (unsigned int)data.size() - start : (unsigned int)length;
        str.reset(new MemStream(&data[0], start, len, &none));
    }
};

// A temporary file of known contents, closed when the test ends.
struct TempFile {
    // Null when no temporary file could be created, so a test asserts it before building a stream
    // on it.
    FILE *f;
    std::string data;

    explicit TempFile(size_t size) {
        f = tmpfile();
        for (size_t i = 0; i < size; ++i) {
            // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but
            // byte 256 is 1. A read that is off by a whole 256-byte block therefore gives
            // different data.
            data += (char)((i * 31 + i / 251) & 0xff);
        }
        if (f) {
            fwrite(data.data(), 1, data.size(), f);
            // The same FILE is read next, and C requires a flush or a reposition between writing
            // and reading.
            fflush(f);
        }
    }
    ~TempFile() {
        // Closing also removes a file made by tmpfile.
        if (f) {
            fclose(f);
        }
    }
};

//------------------------------------------------------------------------
// Default operations of Stream
//------------------------------------------------------------------------

struct LineCase {
    // size is the buffer size handed to getLine, including the terminating NUL, so a size of 3
    // leaves room for two characters.
    const char *input;
    int size;
    std::vector<std::string> lines;  // what successive getLine calls return
    const char *rest;                // left in the stream afterwards
};

TEST(Stream, GetLineSplitsAtEveryLineEnding) {
    // A CR LF pair counts as one ending, so "\n\r\n\r" holds three empty lines: LF, CR LF, CR. A
    // line longer than the buffer is split without loss: with size 3, "abcdef\n" gives "ab" and
    // "cdef\n" stays in the stream. With size 1 only the NUL fits, so the result is an empty
    // string and nothing is consumed.
    const LineCase cases[] = {
        {"abc\r\ndef", 100, {"abc", "def"}, ""},
        {"abc\rdef", 100, {"abc", "def"}, ""},
        {"abc\ndef\n", 100, {"abc", "def"}, ""},
        {"\n\r\n\r", 100, {"", "", ""}, ""},
        {"abcdef\n", 3, {"ab"}, "cdef\n"},
        {"abc", 1, {""}, "abc"},
        {"", 100, {}, ""},
    };
    for (const LineCase &tc : cases) {
        SCOPED_TRACE(tc.input);
        MemFixture mem(tc.input);
        char buf[100];
        for (const std::string &line : tc.lines) {
            // Stops the test on a null return, since buf would then hold no new line to compare.
            ASSERT_EQ(mem.str->getLine(buf, tc.size), buf);
            EXPECT_EQ(std::string(buf), line);
        }
        // Only an exhausted stream answers null. Where a rest is expected, another getLine would
        // consume part of it before readRest could compare it.
        if (!*tc.rest) {
            EXPECT_EQ(mem.str->getLine(buf, tc.size), nullptr);
        }
        EXPECT_EQ(readRest(mem.str.get()), tc.rest);
    }
}

TEST(Stream, GetLineRefusesSizesWithoutRoom) {
    MemFixture mem("abc");
    char buf[4] = {'x', 'x', 'x', 'x'};
    // A size below 1 has no room even for the NUL, so the call must neither write to the buffer
    // nor consume input; the two checks after the calls cover both.
    EXPECT_EQ(mem.str->getLine(buf, -1), nullptr);
    EXPECT_EQ(mem.str->getLine(buf, 0), nullptr);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(readRest(mem.str.get()), "abc");
}

TEST(Stream, DiscardCharsStopsAtTheEnd) {
    MemFixture mem(std::string(5000, 'a'));
    // The result is the number of bytes really skipped, which falls short of the request only when
    // the data ends first.
    EXPECT_EQ(mem.str->discardChars(10000), 5000u);
    EXPECT_EQ(mem.str->getChar(), EOF);
    MemFixture mem2(std::string(10000, 'b') + "c");
    EXPECT_EQ(mem2.str->discardChars(10000), 10000u);
    EXPECT_EQ(mem2.str->getChar(), 'c');
    EXPECT_EQ(mem2.str->discardChars(0), 0u);
}

TEST(Stream, GetRawCharIsOnlyForPredictorStreams) {
    varntest::ErrorCollector errs;
    MemFixture mem("abc");
    // The refused call reports an error and returns EOF without consuming anything, so 'a' is
    // still the next byte.
    EXPECT_EQ(mem.str->getRawChar(), EOF);
    EXPECT_TRUE(errs.contains(errInternalError, "Called getRawChar() on non-predictor stream"));
    EXPECT_EQ(mem.str->getChar(), 'a');
}

TEST(Stream, BaseStreamsNeedNoPostScriptDecoding) {
    MemFixture mem("abc");
    // An empty string says that no decoding step is needed, unlike the null that EOFStream and
    // BufStream return further down. The caller deletes the string.
    GString *ps = mem.str->getPSFilter(3, "", true);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->getLength(), 0);
    delete ps;
    // A base stream hands back the argument it was given, which is why the two answers differ.
    EXPECT_TRUE(mem.str->isBinary(true));
    EXPECT_FALSE(mem.str->isBinary(false));
    EXPECT_EQ(mem.str->getBaseStream(), mem.str.get());
    EXPECT_EQ(mem.str->getUndecodedStream(), mem.str.get());
    EXPECT_EQ(mem.str->getNextStream(), nullptr);
    EXPECT_EQ(mem.str->getDict(), nullptr);
    EXPECT_FALSE(mem.str->isEmbedStream());
    EXPECT_FALSE(mem.str->hasStrongCompression());
    EXPECT_FALSE(mem.str->isEncoder());
}

//------------------------------------------------------------------------
// MemStream
//------------------------------------------------------------------------

TEST(MemStream, ReadsItsWindowAndReportsAbsolutePositions) {
    // The window covers bytes 2 to 6. Positions count from the start of the buffer and not of the
    // window, so they run from 2 to 7 once all five bytes are read.
    MemFixture mem("0123456789", 2, 5);
    EXPECT_EQ(mem.str->getPos(), 2);
    EXPECT_EQ(mem.str->getStart(), 2);
    EXPECT_EQ(mem.str->lookChar(), '2');
    EXPECT_EQ(readRest(mem.str.get()), "23456");
    EXPECT_EQ(mem.str->getPos(), 7);
    mem.str->reset();
    EXPECT_EQ(readBlocks(mem.str.get(), 3), "23456");
    mem.str->reset();
    char blk[16];
    // A count of zero or less reads nothing. A count beyond the window returns what is left, here
    // 5 of 16, and the next call returns 0.
    EXPECT_EQ(mem.str->getBlock(blk, 0), 0);
    EXPECT_EQ(mem.str->getBlock(blk, -4), 0);
    EXPECT_EQ(mem.str->getBlock(blk, 16), 5);
    EXPECT_EQ(mem.str->getBlock(blk, 16), 0);
}

TEST(MemStream, HighBytesAreNotSignExtended) {
    // As a signed char 0xff would become -1, the usual value of EOF, and a data byte would look
    // like the end of the stream.
    MemFixture mem(std::string("\xff\x80\x7f", 3));
    EXPECT_EQ(mem.str->lookChar(), 0xff);
    EXPECT_EQ(mem.str->getChar(), 0xff);
    EXPECT_EQ(mem.str->getChar(), 0x80);
    EXPECT_EQ(mem.str->getChar(), 0x7f);
}

TEST(MemStream, SetPosClampsIntoTheWindow) {
    // A dir of 0 counts from the start of the buffer and -1 back from the end of the window, which
    // is 7. So {1, -1} lands on 6, while {6, -1} would give 1 and is raised to the window start 2.
    // A negative distance from the end would pass it and is held at 7.
    struct {
        FileOffset pos;
        int dir;
        FileOffset expected;
    } cases[] = {
        {4, 0, 4},  {0, 0, 2},  {-5, 0, 2}, {100, 0, 7}, {7, 0, 7},
        {1, -1, 6}, {5, -1, 2}, {6, -1, 2}, {0, -1, 7},  {-3, -1, 7},
    };
    MemFixture mem("0123456789", 2, 5);
    for (const auto &tc : cases) {
        mem.str->setPos(tc.pos, tc.dir);
        EXPECT_EQ(mem.str->getPos(), tc.expected) << tc.pos << " " << tc.dir;
        // Position 7 is the end of the window although the buffer goes on with '7', so a read
        // there must give EOF.
        int expectedChar = tc.expected < 7 ? "0123456789"[tc.expected] : EOF;
        EXPECT_EQ(mem.str->getChar(), expectedChar);
    }
}

TEST(MemStream, SubStreamsStayInsideTheParentWindow) {
    // start is a buffer position and is clamped into the parent window, so 0 with length 2 gives
    // "23" and 20 gives nothing. Without limited the length is ignored, and a length past the end
    // is cut. A negative length with limited set reads to the parent's end, unlike in FileStream,
    // where it makes an empty window.
    struct {
        FileOffset start;
        int limited;
        FileOffset length;
        const char *expected;
    } cases[] = {
        {3, true, 2, "34"}, {3, false, 2, "3456"}, {3, true, 100, "3456"}, {0, true, 2, "23"},
        {20, true, 2, ""},  {7, true, 0, ""},      {4, true, -1, "456"},
    };
    MemFixture mem("0123456789", 2, 5);
    for (const auto &tc : cases) {
        Object none = nullObject();
        std::unique_ptr<Stream> sub(mem.str->makeSubStream(tc.start, tc.limited, tc.length, &none));
        sub->reset();
        EXPECT_EQ(readRest(sub.get()), tc.expected) << tc.start << " " << tc.length;
    }
}

TEST(MemStream, MoveStartKeepsTheEnd) {
    MemFixture mem("0123456789", 2, 5);
    // The window was 2 to 7, end excluded, and becomes 4 to 7. Reading continues at the new start
    // without a reset.
    mem.str->moveStart(2);
    EXPECT_EQ(mem.str->getStart(), 4);
    EXPECT_EQ(readRest(mem.str.get()), "456");
    mem.str->moveStart(10);  // past the end: an empty window, not a wrapped one
    EXPECT_EQ(readRest(mem.str.get()), "");
    mem.str->moveStart(-100);  // before the buffer: clamped to its first byte
    EXPECT_EQ(mem.str->getStart(), 0);
    EXPECT_EQ(readRest(mem.str.get()), "0123456");
}

TEST(MemStream, CopyIsIndependentAndSharesTheDictionary) {
    std::string data = "abcdef";
    Object dict;
    dict.initDict((XRef *)nullptr);
    Object val;
    val.initInteger(6);
    dict.getDict()->add(copyString("Length"), &val);
    // The window is "bcde", so a copy that ignored the start would deliver 'a' first.
    MemStream str(&data[0], 1, 4, &dict);
    EXPECT_EQ(str.getChar(), 'b');
    // The copy begins at its window start, not at the position the original has reached, and
    // reading one leaves the other where it was.
    std::unique_ptr<Stream> copy(str.copy());
    EXPECT_EQ(copy->getChar(), 'b');
    EXPECT_EQ(str.getChar(), 'c');
    // Both streams hold the same Dict object, so a change made through one is seen through the
    // other.
    EXPECT_EQ(copy->getDict(), str.getDict());
    ASSERT_NE(str.getDict(), nullptr);
    EXPECT_EQ(str.getDict()->getLength(), 1);
}

TEST(MemStream, ReleasesAnOwnedBuffer) {
    // The buffer comes from gmalloc because setNeedFree(true) makes the stream release it. Bytes
    // owned by a std::string, as in MemFixture, must not be handed over this way.
    char *buf = (char *)gmalloc(4);
    memcpy(buf, "wxyz", 4);
    Object none = nullObject();
    MemStream *str = new MemStream(buf, 0, 4, &none);
    str->setNeedFree(true);
    EXPECT_EQ(readRest(str), "wxyz");
    delete str;  // the sanitizer build catches a leak or a double free
}

//------------------------------------------------------------------------
// FileStream and SharedFile
//------------------------------------------------------------------------

TEST(FileStream, LimitedWindowEndsInsideTheFile) {
    TempFile tf(1000);
    ASSERT_NE(tf.f, nullptr);
    Object none = nullObject();
    // The window starts at 100 and holds 600 bytes, so the end position is 700 with 300 bytes of
    // file still behind it.
    FileStream str(tf.f, 100, true, 600, &none);
    str.reset();
    EXPECT_EQ(str.getPos(), 100);
    EXPECT_EQ(readRest(&str), tf.data.substr(100, 600));
    EXPECT_EQ(str.getChar(), EOF);
    EXPECT_EQ(str.getPos(), 700);
    // None of these sizes divides 600: 77 takes seven full blocks and a last one of 61, 256 leaves
    // a last one of 88, and 1000 exceeds the whole window. Each must stop at 700.
    for (int blockSize : {77, 256, 1000}) {
        str.reset();
        EXPECT_EQ(readBlocks(&str, blockSize), tf.data.substr(100, 600)) << blockSize;
        EXPECT_EQ(str.getPos(), 700);
    }
    // A byte read first leaves a partly used buffer before the block read.
    str.reset();
    str.getChar();
    // One byte is already gone, so 599 remain from offset 101. A block read that skipped the
    // buffered bytes or delivered them twice would not match.
    EXPECT_EQ(readBlocks(&str, 1000), tf.data.substr(101, 599));
}

TEST(FileStream, UnlimitedWindowReadsToTheEndOfTheFile) {
    TempFile tf(1000);
    ASSERT_NE(tf.f, nullptr);
    Object none = nullObject();
    // With limited false the length of 5 has no effect, and the 700 bytes from 300 to the end of
    // the file are read.
    FileStream str(tf.f, 300, false, 5, &none);
    str.reset();
    EXPECT_EQ(readBlocks(&str, 1000), tf.data.substr(300));
    str.reset();
    EXPECT_EQ(readRest(&str), tf.data.substr(300));
}

TEST(FileStream, BlockReadsMatchByteReadsAcrossRefills) {
    TempFile tf(3000);
    ASSERT_NE(tf.f, nullptr);
    Object none = nullObject();
    FileStream str(tf.f, 0, false, 0, &none);
    // Each round advances by blockSize + 1 bytes. With 255 that is 256, so blocks start at the
    // same place within every 256 bytes; with 256 or 257 the place shifts by one or two each
    // round. The size 5000 asks for more than the file holds.
    for (int blockSize : {1, 255, 256, 257, 1000, 5000}) {
        str.reset();
        std::string out;
        // Interleave a byte read with every block so block reads start at
        // every offset within the read buffer.
        std::vector<char> blk((size_t)blockSize);
        for (;;) {
            int c = str.getChar();
            if (c == EOF) {
                break;
            }
            out += (char)c;
            // The block may come back short or empty at the end of the file. Only the n bytes
            // delivered are appended, and the next getChar then ends the loop.
            int n = str.getBlock(blk.data(), blockSize);
            out.append(blk.data(), (size_t)n);
        }
        EXPECT_EQ(out, tf.data) << blockSize;
    }
}

TEST(FileStream, SetPosFromTheEnd) {
    TempFile small(100), large(5000);
    ASSERT_NE(small.f, nullptr);
    ASSERT_NE(large.f, nullptr);
    Object none = nullObject();
    FileStream s1(small.f, 0, false, 0, &none);
    // Going back 1024 from the end of a 100-byte file would land before it, so the position is
    // held at 0.
    s1.setPos(1024, -1);
    EXPECT_EQ(s1.getPos(), 0);
    // getChar returns 0 to 255, while a plain char may be negative, so the expected byte is cast
    // before comparing.
    EXPECT_EQ(s1.getChar(), (unsigned char)small.data[0]);
    Object none2 = nullObject();
    FileStream s2(large.f, 0, false, 0, &none2);
    s2.setPos(1024, -1);
    // In the larger file the same call stays inside: 5000 - 1024 is 3976.
    EXPECT_EQ(s2.getPos(), 5000 - 1024);
    EXPECT_EQ(readRest(&s2), large.data.substr(5000 - 1024));
    s2.setPos(10, 0);
    EXPECT_EQ(s2.getChar(), (unsigned char)large.data[10]);
    s2.setPos(-10, 0);  // before the file: nothing to read, no crash
    EXPECT_EQ(s2.getChar(), EOF);
}

TEST(FileStream, SubStreamsMoveStartAndCopies) {
    TempFile tf(2000);
    ASSERT_NE(tf.f, nullptr);
    Object none = nullObject();
    FileStream str(tf.f, 0, false, 0, &none);
    Object none2 = nullObject();
    std::unique_ptr<Stream> sub(str.makeSubStream(500, true, 20, &none2));
    sub->reset();
    EXPECT_EQ(readRest(sub.get()), tf.data.substr(500, 20));
    BaseStream *base = sub->getBaseStream();
    // Here the length of the window is kept and the end moves along: 500 to 520 becomes 505 to
    // 525. MemStream keeps its end and gets shorter instead.
    base->moveStart(5);
    EXPECT_EQ(base->getStart(), 505);
    EXPECT_EQ(readRest(sub.get()), tf.data.substr(505, 20));
    // sub has been read to its end, yet the copy starts over at 505 with the full 20 bytes.
    std::unique_ptr<Stream> copy(sub->copy());
    EXPECT_EQ(readRest(copy.get()), tf.data.substr(505, 20));
    EXPECT_EQ(copy->getKind(), streamFile);
    // A window of zero or negative length is empty.
    Object none3 = nullObject(), none4 = nullObject();
    std::unique_ptr<Stream> empty(str.makeSubStream(10, true, 0, &none3));
    std::unique_ptr<Stream> negative(str.makeSubStream(10, true, -50, &none4));
    EXPECT_EQ(empty->getChar(), EOF);
    EXPECT_EQ(negative->getChar(), EOF);
}

TEST(FileStream, ManyThreadsReadOneSharedFile) {
    // The windows are 8192 bytes long and start 4096 apart, so neighbouring threads share half
    // their bytes. The last one ends at 7 * 4096 + 8192 = 36864, well inside the 65536 bytes.
    TempFile tf(64 * 1024);
    ASSERT_NE(tf.f, nullptr);
    Object none = nullObject();
    FileStream *doc = new FileStream(tf.f, 0, false, 0, &none);
    const int nThreads = 8;
    std::vector<std::unique_ptr<Stream>> streams;
    for (int t = 0; t < nThreads; ++t) {
        Object none2 = nullObject();
        streams.emplace_back(doc->makeSubStream(t * 4096, true, 8192, &none2));
    }
    // The first owner may go first: the sub-streams keep the shared file alive.
    delete doc;
    // Each thread writes only its own element, so no lock is needed, and the counts are checked
    // after the join.
    std::vector<int> failures(nThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([&, t]() {
            Stream *str = streams[(size_t)t].get();
            std::string expected = tf.data.substr((size_t)t * 4096, 8192);
            // Even rounds read blocks whose size changes with round and thread, such as 100 + 2 *
            // 13 + 3 = 129 for round 2 in thread 3. Odd rounds use readRest. The threads thus keep
            // asking the file for different places.
            for (int round = 0; round < 50; ++round) {
                str->reset();
                std::string got =
                    (round % 2) ? readRest(str) : readBlocks(str, 100 + round * 13 + t);
                if (got != expected) {
                    ++failures[(size_t)t];
                }
                // Copying goes on while other threads read. The copy must start at the first byte
                // of the window although str has just been read to its end.
                std::unique_ptr<Stream> copy(str->copy());
                if (copy->getChar() != (unsigned char)expected[0]) {
                    ++failures[(size_t)t];
                }
            }
        });
    }
    // The threads use streams, failures and tf by reference, so all must finish before these are
    // read or destroyed.
    for (std::thread &th : threads) {
        th.join();
    }
    for (int t = 0; t < nThreads; ++t) {
        EXPECT_EQ(failures[(size_t)t], 0) << "thread " << t;
    }
}

//------------------------------------------------------------------------
// EmbedStream
//------------------------------------------------------------------------

TEST(EmbedStream, LimitedReadsStopAtTheLimit) {
    MemFixture mem("0123456789");
    Object none = nullObject();
    // With a limit of 0 even lookChar must not touch the source; the next embedded stream still
    // finds '0' there.
    EmbedStream zero(mem.str.get(), &none, true, 0);
    EXPECT_EQ(zero.lookChar(), EOF);
    EXPECT_EQ(zero.getChar(), EOF);
    char blk[8];
    EXPECT_EQ(zero.getBlock(blk, 8), 0);

    Object none2 = nullObject();
    EmbedStream four(mem.str.get(), &none2, true, 4);
    four.reset();  // reads in place: no rewind
    EXPECT_EQ(four.getChar(), '0');
    // Eight bytes are requested, but one of the four allowed has been read, so three are
    // delivered.
    EXPECT_EQ(four.getBlock(blk, 8), 3);
    EXPECT_EQ(std::string(blk, 3), "123");
    EXPECT_EQ(four.getChar(), EOF);
    EXPECT_EQ(four.getBlock(blk, 8), 0);
    // The source goes on after the embedded part.
    EXPECT_EQ(mem.str->getChar(), '4');
}

TEST(EmbedStream, UnlimitedReadsToTheSourceEnd) {
    MemFixture mem("0123456789");
    // The source is moved on first to show that embedding starts wherever it stands: the position
    // reported is the source's own, 1.
    mem.str->getChar();
    Object none = nullObject();
    EmbedStream str(mem.str.get(), &none, false, 0);
    EXPECT_EQ(str.getPos(), 1);
    EXPECT_EQ(readRest(&str), "123456789");
    EXPECT_EQ(str.getKind(), mem.str->getKind());
    EXPECT_TRUE(str.isEmbedStream());
}

TEST(EmbedStream, NegativeLimitReadsNothing) {
    MemFixture mem("0123456789");
    Object none = nullObject();
    // A negative limit acts as 0, and the source keeps its first byte.
    EmbedStream str(mem.str.get(), &none, true, -5);
    EXPECT_EQ(str.getChar(), EOF);
    EXPECT_EQ(mem.str->getChar(), '0');
}

TEST(EmbedStream, CopyKeepsTheRemainingLength) {
    MemFixture mem("0123456789");
    Object none = nullObject();
    EmbedStream str(mem.str.get(), &none, true, 5);
    str.getChar();
    // One of five bytes is read, so the copy gets a limit of 4. It does not get a position of its
    // own: after it reads "1234" the source stands at '5', and str, whose own limit is still 4,
    // goes on from there.
    std::unique_ptr<Stream> copy(str.copy());
    EXPECT_EQ(readRest(copy.get()), "1234");
    // Both read the one source in place, each within its own limit.
    EXPECT_EQ(readRest(&str), "5678");
}

TEST(EmbedStream, RepositioningIsRefused) {
    varntest::ErrorCollector errs;
    MemFixture mem("0123456789");
    mem.str->getChar();
    Object none = nullObject();
    EmbedStream str(mem.str.get(), &none, false, 0);
    // The refused call leaves the source where it was, so the next byte is '1' and not '5'.
    str.setPos(5, 0);
    EXPECT_EQ(str.getChar(), '1');
    Object none2 = nullObject();
    EXPECT_EQ(str.makeSubStream(0, false, 0, &none2), nullptr);
    // No stream was made from this object, so the test frees it itself.
    none2.free();
    EXPECT_EQ(str.getStart(), 0);
    str.moveStart(3);
    EXPECT_EQ(str.getChar(), '2');
    // One error for each of the four refused calls; the reads between them add none.
    EXPECT_EQ(errs.count(), 4);
    EXPECT_TRUE(errs.contains(errInternalError, "Called setPos() on EmbedStream"));
    EXPECT_TRUE(errs.contains(errInternalError, "Called makeSubStream() on EmbedStream"));
    EXPECT_TRUE(errs.contains(errInternalError, "Called getStart() on EmbedStream"));
    EXPECT_TRUE(errs.contains(errInternalError, "Called moveStart() on EmbedStream"));
}

//------------------------------------------------------------------------
// EOFStream, BufStream and FilterStream
//------------------------------------------------------------------------

TEST(EOFStream, DeliversNothing) {
    MemFixture mem("abc");
    // release() is required: the filter deletes its source, and the fixture would delete it a
    // second time. The bytes stay valid because mem still owns them.
    EOFStream str(mem.str.release());  // takes the source over
    str.reset();
    EXPECT_EQ(str.getChar(), EOF);
    EXPECT_EQ(str.lookChar(), EOF);
    char blk[4];
    EXPECT_EQ(str.getBlock(blk, 4), 0);
    EXPECT_EQ(str.getPSFilter(3, "", true), nullptr);
    EXPECT_FALSE(str.isBinary(true));
    EXPECT_EQ(str.getKind(), streamOther);
    std::unique_ptr<Stream> copy(str.copy());
    EXPECT_EQ(copy->getChar(), EOF);
}

TEST(BufStream, WindowOverAShortSource) {
    MemFixture mem("ab");
    // The window has three places but the source only two bytes, so the third holds EOF. Looking
    // ahead consumes nothing, and reading past the end keeps giving EOF.
    BufStream str(mem.str.release(), 3);
    str.reset();
    EXPECT_EQ(str.lookChar(0), 'a');
    EXPECT_EQ(str.lookChar(1), 'b');
    EXPECT_EQ(str.lookChar(2), EOF);
    EXPECT_EQ(str.lookChar(3), EOF);   // outside the window
    EXPECT_EQ(str.lookChar(-1), EOF);  // outside the window
    EXPECT_EQ(str.lookChar(), 'a');
    EXPECT_EQ(str.getChar(), 'a');
    EXPECT_EQ(str.getChar(), 'b');
    EXPECT_EQ(str.getChar(), EOF);
    EXPECT_EQ(str.getChar(), EOF);
    str.reset();
    EXPECT_EQ(str.getChar(), 'a');
    EXPECT_EQ(str.getPSFilter(3, "", true), nullptr);
    EXPECT_EQ(str.getKind(), streamOther);
}

TEST(BufStream, WindowSlidesOverALongSource) {
    MemFixture mem("0123456789");
    BufStream str(mem.str.release(), 4);
    str.reset();
    str.getChar();
    str.getChar();
    // After two reads the four places hold '2' to '5'.
    EXPECT_EQ(str.lookChar(0), '2');
    EXPECT_EQ(str.lookChar(3), '5');
    // The copy has a source of its own, so reading it to the end does not move str. The block read
    // then has to deliver the bytes waiting in str's window before it takes more from the source.
    std::unique_ptr<Stream> copy(str.copy());
    copy->reset();
    EXPECT_EQ(readRest(copy.get()), "0123456789");
    EXPECT_EQ(readBlocks(&str, 3), "23456789");
}

TEST(BufStream, EmptyWindowStaysInBounds) {
    MemFixture mem("xy");
    // A window size of 0 is accepted: both bytes still come in order, followed by EOF.
    BufStream str(mem.str.release(), 0);
    str.reset();
    EXPECT_EQ(str.getChar(), 'x');
    EXPECT_EQ(str.getChar(), 'y');
    EXPECT_EQ(str.getChar(), EOF);
}

TEST(FilterStream, ForwardsToItsSourceAndRefusesSetPos) {
    varntest::ErrorCollector errs;
    MemFixture mem("0123456789", 2, 5);
    // The raw pointer is kept for the identity checks only; str owns the stream from here on.
    MemStream *base = mem.str.release();
    BufStream str(base, 2);
    str.reset();
    str.getChar();
    // The value is only compared with itself after the refused call, because the filter reads
    // ahead of what it has delivered.
    FileOffset pos = str.getPos();
    str.setPos(0, 0);
    EXPECT_EQ(str.getPos(), pos);
    EXPECT_EQ(errs.count(), 1);
    EXPECT_TRUE(errs.contains(errInternalError, "Called setPos() on FilterStream"));
    // The error carries -1 as its position, not a place in the source.
    EXPECT_EQ(errs.last().pos, -1);
    EXPECT_EQ(str.getBaseStream(), base);
    EXPECT_EQ(str.getUndecodedStream(), base);
    EXPECT_EQ(str.getNextStream(), base);
    EXPECT_EQ(str.getDict(), nullptr);
    EXPECT_TRUE(str.isBinary(false));
    str.disableDecompressionBombChecking();
    str.close();
}

//------------------------------------------------------------------------
// Source ownership and the shared decoding budget
//------------------------------------------------------------------------

// A memory stream that counts its destructions.
class CountedStream : public MemStream {
  public:
    // The bytes are used in place, so the string passed in must outlive the stream. The counter
    // lives outside the object because it is read after the object is gone.
    CountedStream(const std::string &data, int *deletedA)
        : MemStream(const_cast<char *>(data.data()), 0, (unsigned int)data.size(), &noDict),
          deleted(deletedA) {}
    ~CountedStream() override { ++*deleted; }

  private:
    // Static because the base constructor needs its address before the members of this class are
    // constructed.
    static Object noDict;
    int *deleted;
};

Object CountedStream::noDict;

TEST(FilterStream, DeletesItsSourceOnce) {
    const std::string data = "abc";
    int deleted = 0;
    {
        // The inner block destroys the whole chain before the count is checked. 1 means each
        // filter deleted its source; 0 would be a leak.
        std::unique_ptr<Stream> chain(
            new BufStream(new EOFStream(new CountedStream(data, &deleted)), 2));
        chain->reset();
    }
    EXPECT_EQ(deleted, 1);
}

TEST(FilterStream, ConstructorFailureReleasesTheSource) {
    // The window of 2^31 - 1 ints cannot be allocated: the half-built filter
    // still deletes the source it took.
    const std::string data = "abc";
    int deleted = 0;
    // When a constructor throws, C++ does not run that class's own destructor, so releasing the
    // source cannot depend on ~BufStream.
    EXPECT_THROW(new BufStream(new CountedStream(data, &deleted), 0x7fffffff), GMemException);
    EXPECT_EQ(deleted, 1);
}

TEST(FilterStream, OneBudgetPerChain) {
    MemFixture mem("0123456789");
    Stream *base = mem.str.release();
    BufStream *inner = new BufStream(base, 2);
    EOFStream outer(inner);
    // A filter placed on another filter joins its budget, so the whole chain is counted together.
    EXPECT_EQ(outer.getDecodeBudget(), inner->getDecodeBudget());
    std::unique_ptr<Stream> copy(outer.copy());
    // A copied chain gets a separate budget, and reading it does not use up that of the original.
    EXPECT_NE(static_cast<FilterStream *>(copy.get())->getDecodeBudget(), outer.getDecodeBudget());

    // A filter over a stream read in place starts a chain of its own.
    Object none = nullObject();
    // inPlace deletes the EmbedStream but not outer, which is only borrowed. Being declared later,
    // inPlace is also destroyed before outer.
    BufStream inPlace(new EmbedStream(&outer, &none, false, 0), 1);
    EXPECT_NE(inPlace.getDecodeBudget(), outer.getDecodeBudget());

    // The lowest filter counts what it reads; a reset starts a new pass.
    inner->reset();
    // The reset fills the two places of the window, which takes 2 bytes from the source. One
    // getChar moves the window on and takes a third, and outer shows the same 3 because the budget
    // is shared. The next reset begins again at 2.
    EXPECT_EQ(inner->getDecodeBudget()->getInput(), 2u);
    inner->getChar();
    EXPECT_EQ(outer.getDecodeBudget()->getInput(), 3u);
    inner->reset();
    EXPECT_EQ(outer.getDecodeBudget()->getInput(), 2u);
}

}  // namespace
