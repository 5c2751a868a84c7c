// The JBIG2 stream: segment headers and dispatch, the page, code tables,
// stored segments, the Annex H example and hostile sizes.  Regions are built
// MMR-coded (a row is a few mode codes) so that their pixels are known.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/JBIG2Bitmap.h"
#include "codecs/JBIG2CodeTable.h"
#include "codecs/JBIG2HuffmanTables.h"
#include "codecs/JBIG2Stream.h"
#include "codecs/JBIG2SymbolDict.h"
#include "pdf/Object.h"
#include "pdf/ReportLimiter.h"
#include "support/BitString.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/JBIG2Files.h"
#include "support/ObjectMaker.h"
#include "support/TestDocs.h"

using varntest::BitString;
using varntest::ErrorCollector;

namespace {

using varntest::be16;
using varntest::be32;
using varntest::be8;
using varntest::jbig2Segment;

// Builds the 19 data bytes of a page information segment: width, height, two resolutions left at
// 0, flags and striping. The cases use flag 4 for a page that starts black, height 0xffffffff for
// one not yet known, and striping 0x8000 plus the largest stripe height, so 0x8000 | 3 means
// stripes of up to 3 rows.
std::string pageInfo(unsigned int w, unsigned int h, unsigned int flags = 0,
                     unsigned int striping = 0) {
    return be32(w) + be32(h) + be32(0) + be32(0) + be8(flags) + be16(striping);
}

std::string regionInfo(unsigned int w, unsigned int h, unsigned int x, unsigned int y,
                       unsigned int combOp = 0) {
    return be32(w) + be32(h) + be32(x) + be32(y) + be8(combOp);
}

// MMR rows of an 8-pixel-wide region: white below a white row, black over
// [2, 5) below a white row (horizontal mode), the same as the row above, and
// white below such a run (pass mode).
const char *const mmrWhiteRow = "1";
// 001 opens horizontal mode, 0111 is a white run of 2, 10 a black run of 3, and the last 1 carries
// the white rest to the edge. The row is 00111000, or 0x38, the value many expectations below are
// built on.
const char *const mmrBlackRunRow = "001 0111 10 1";
const char *const mmrSameAsAbove = "111";
const char *const mmrWhiteBelowRun = "0001 1";

// An immediate MMR generic region of 8 x rows at (x, y).
std::string mmrRegion(unsigned int num, const std::vector<const char *> &rows, unsigned int x,
                      unsigned int y, unsigned int combOp = 0) {
    BitString b;
    for (const char *r : rows) {
        // The rows go in back to back with no alignment between them, as MMR data requires:
        // mmrBlackRunRow and mmrSameAsAbove take 10 and 3 bits and share two bytes. The height in
        // the region information is the number of rows, so the two cannot disagree.
        b.put(r);
    }
    return jbig2Segment(
        num, 38, regionInfo(8, (unsigned int)rows.size(), x, y, combOp) + be8(1) + b.bytes());
}

struct Decoded {
    std::string bytes;
    std::vector<std::string> errors;
};

// Reads a stream's page, then hands the stream to check while its segments
// are still held.
template <typename Check>
void withDecoded(const std::string &data, const std::string &globals, Check check) {
    varntest::ObjectMaker maker;
    Object g;
    if (globals.empty()) {
        g.initNull();
    } else {
        maker.stream("", globals, &g);
    }
    JBIG2Stream str(varntest::memStream(data), &g);
    g.free();
    str.reset();
    // This first look makes the stream read its segments, which findSegment cannot find earlier.
    // It leaves the first page byte unread, so check still gets the page from its start.
    str.lookChar();
    check(&str);
    str.close();
}

Decoded decode(const std::string &data, const std::string &globals = "") {
    // The collector outlives the stream, which is closed and destroyed inside withDecoded, and the
    // messages are copied only afterwards. A report made while closing is therefore part of
    // errors.
    ErrorCollector errors;
    Decoded d;
    withDecoded(data, globals, [&](JBIG2Stream *str) { d.bytes = varntest::readRest(str); });
    d.errors = errors.messages();
    return d;
}

// Rows of a page as JBIG2 output: 1 = white.
std::string rows(std::initializer_list<unsigned int> bytes) {
    std::string s;
    for (unsigned int b : bytes) {
        s += (char)(b ^ 0xff);
    }
    return s;
}

struct StreamCase {
    const char *name;
    std::string data;
    std::string expected;
    const char *error;  // a report that must be there; null: none at all
};

// Where the valid region stands behind a faulty or odd segment, the page tells how reading went
// on: drawn means that the segment was stepped over and the region decoded, two white rows mean
// that reading stopped before the region.
std::vector<StreamCase> streamCases() {
    const std::string page8x2 = jbig2Segment(0, 48, pageInfo(8, 2));
    const std::string region = mmrRegion(1, {mmrBlackRunRow, mmrSameAsAbove}, 0, 0);
    const std::string drawn = rows({0x38, 0x38});
    // The top three bits of 0xe0000007 announce the long form and the low 29 bits give the count
    // 7. After the flag byte come seven one-byte segment numbers, page 1, the length 10 and ten
    // bytes of a code table. A reader that sizes the flags wrongly loses its place, and the region
    // behind would not be drawn.
    std::string longForm = be32(2) + be8(53) + be32(0xe0000007) + be8(0) + std::string(7, '\0') +
                           be8(1) + be32(10) + be8(0) + be32(0) + be32(0) + be8(0);
    // Some sizes behind the expectations: 10 pixels take 2 bytes a row, so two rows give 4 bytes;
    // a region one row high at y = 4 lengthens a page of unknown height to 5 rows; with stripes of
    // one row, a page 100000 wide keeps a single row of 100000 / 8 = 12500 bytes when the region
    // is refused. Surplus data of 65536 bytes in a segment is skipped, while 70000 bytes end the
    // reading.
    return {
        {"NoSegments", "", "", nullptr},
        {"CutSegmentNumber", std::string("\0\0", 2), "", nullptr},
        {"RegionBeforePageInformation", region + page8x2, "",
         "First JBIG2 segment associated with a page must be a page information segment"},
        {"OneRegion", page8x2 + region, drawn, nullptr},
        {"UnknownTypeSkippedOnce", page8x2 + jbig2Segment(5, 33, std::string(10, 'x')) + region,
         drawn, "Unknown segment type in JBIG2 stream"},
        {"EndOfPageSkipped", page8x2 + jbig2Segment(5, 49, std::string(10, 'x')) + region, drawn,
         "Unknown segment type in JBIG2 stream"},
        {"ExcessOf65536Skipped",
         page8x2 + jbig2Segment(5, 53, std::string(10, '\0') + std::string(65536, '\0')) + region,
         drawn, nullptr},
        {"ExcessOf70000StopsReading",
         page8x2 + jbig2Segment(5, 53, std::string(10, '\0') + std::string(70000, '\0')) + region,
         rows({0, 0}), "Invalid segment length in JBIG2 stream"},
        {"PageWidth0", jbig2Segment(0, 48, pageInfo(0, 2)), "", "Bad page size in JBIG2 stream"},
        {"PageWidth0x80000000", jbig2Segment(0, 48, pageInfo(0x80000000, 2)), "",
         "Bad page size in JBIG2 stream"},
        {"PageHeight0", jbig2Segment(0, 48, pageInfo(8, 0)), "", "Bad page size in JBIG2 stream"},
        {"AllWhitePageWithPadding", jbig2Segment(0, 48, pageInfo(10, 2)), std::string(4, '\xff'),
         nullptr},
        {"DefaultPixelBlackPaddingToo", jbig2Segment(0, 48, pageInfo(4, 1, 4)),
         std::string(1, '\0'), nullptr},
        {"SecondPageInformationDiscardsTheFirst",
         page8x2 + region + jbig2Segment(2, 48, pageInfo(8, 1)), rows({0}), nullptr},
        {"UnknownHeightGrowsToTheRegions",
         jbig2Segment(0, 48, pageInfo(8, 0xffffffff, 0, 0x8000 | 3)) +
             mmrRegion(1, {mmrBlackRunRow}, 0, 4),
         rows({0, 0, 0, 0, 0x38}), nullptr},
        // A horizontal-mode white run of 10 in a row of 8.
        {"MMRRowTooLong", page8x2 + mmrRegion(1, {"001 00111 010", mmrWhiteRow}, 0, 0),
         rows({0, 0}), "JBIG2 MMR row is wrong length (10)"},
        {"RegionOfZeroWidthSkipped",
         page8x2 + jbig2Segment(1, 38, regionInfo(0, 2, 0, 0) + be8(1)) + region, drawn,
         "Bad bitmap size in JBIG2 generic region segment"},
        {"RegionFarRightStopsReading",
         page8x2 + jbig2Segment(1, 38, regionInfo(8, 1, 10 * 8 + 10, 0) + be8(1) + "\xff") + region,
         rows({0, 0}), "Bad size or position in JBIG2 generic region segment"},
        // The count 7 in the long form has one byte of retention flags.
        {"LongFormReferredToCount",
         page8x2 + jbig2Segment(1, 53, std::string(10, '\0')) + longForm + region, drawn, nullptr},
        {"HugeReferredToCountEndsAtTheData",
         page8x2 + be32(2) + be8(53) + be32(0xffffffff) + std::string(100, '\0'), rows({0, 0}),
         "Unexpected EOF in JBIG2 stream"},
        {"RegionBeyondTheBudget",
         jbig2Segment(0, 48, pageInfo(100000, 0xffffffff, 0, 0x8001)) +
             jbig2Segment(1, 38, regionInfo(100000, 100000, 0, 0) + be8(1)),
         std::string(12500, '\xff'), "Bad size or position in JBIG2 generic region segment"},
        {"UnknownHeightGrowsWithinTheBudget",
         jbig2Segment(0, 48, pageInfo(100000, 0xffffffff, 0, 0x8001)) +
             jbig2Segment(1, 38, regionInfo(8, 1, 0, 0x7ffff000) + be8(1) + "\xff"),
         std::string(12500, '\xff'), "exceeds the memory limit"},
        {"RefinementOfTwoSegments",
         page8x2 + jbig2Segment(1, 36, regionInfo(8, 1, 0, 0) + be8(1) + "\xff") +
             jbig2Segment(2, 36, regionInfo(8, 1, 0, 0) + be8(1) + "\xff") +
             jbig2Segment(3, 42, regionInfo(8, 1, 0, 0) + be8(3), {1, 2}) + region,
         drawn, "Bad reference in JBIG2 generic refinement segment"},
    };
}

class JBIG2StreamCase : public testing::TestWithParam<StreamCase> {};

TEST_P(JBIG2StreamCase, DeliversThePageAndReports) {
    const StreamCase &c = GetParam();
    Decoded d = decode(c.data);
    EXPECT_EQ(d.bytes, c.expected);
    // front() is evaluated only when the expectation fails, because googletest skips the streamed
    // message on success; on an empty list the call would be undefined. A null error admits no
    // report, while the other branch tolerates further reports beside the one it looks for.
    if (!c.error) {
        EXPECT_TRUE(d.errors.empty()) << d.errors.front();
    } else {
        bool found = false;
        for (const std::string &e : d.errors) {
            found = found || e.find(c.error) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JBIG2StreamCase, testing::ValuesIn(streamCases()),
                         [](const testing::TestParamInfo<StreamCase> &info) {
                             return std::string(info.param.name);
                         });

// An immediate generic region of unknown length ends with its marker and row
// count; the segment after it is read normally.
TEST(JBIG2Stream, UnknownLengthGenericRegionIsNotLengthChecked) {
    // The length field is 0xffffffff, so the end has to be found in the data: ff ac closes the
    // arithmetic-coded bytes and the row count 1 follows. The flags value 2 picks template 1,
    // whose one adaptive pixel is the pair 3, -1. The string needs its explicit length of 4
    // because it starts with zero bytes.
    std::string data = jbig2Segment(0, 48, pageInfo(8, 2)) +
                       jbig2Segment(1, 38,
                                    regionInfo(8, 1, 0, 0) + be8(2) + be8(3) + be8(0xff) +
                                        std::string("\x00\x00\xff\xac", 4) + be32(1),
                                    {}, 1, 0xffffffff) +
                       mmrRegion(2, {mmrWhiteRow}, 0, 1, 4);
    Decoded d = decode(data);
    EXPECT_TRUE(d.errors.empty()) << d.errors.front();
    EXPECT_EQ(d.bytes.size(), 2u);
}

// In flags, bit 0 announces an out-of-band line, bits 1 to 3 hold the size of the prefix field
// less 1, and bits 4 to 6 the size of the range field less 1. So 0x13 means an out-of-band line
// and fields of 2 bits, 0x12 the same without that line, and 0x7e fields of 8 bits.
std::string codeTable(unsigned int num, unsigned int flags, int low, int high,
                      const std::string &bits) {
    return jbig2Segment(num, 53,
                        be8(flags) + be32((unsigned int)low) + be32((unsigned int)high) + bits);
}

TEST(JBIG2Stream, CodeTableWithOneValueHasOnlyTheRangeLines) {
    // Prefix and range fields of 2 bits: lower-range 1, upper-range 2, OOB 3.
    BitString b;
    b.put("01 10 11");
    b.align();
    ErrorCollector errors;
    withDecoded(codeTable(3, 0x13, 7, 7, b.bytes()), "", [](JBIG2Stream *str) {
        JBIG2Segment *seg = str->findSegment(3);
        ASSERT_NE(seg, nullptr);
        ASSERT_EQ(seg->getType(), segmentCodeTable);
        const JBIG2HuffmanTable *t = ((JBIG2CodeTable *)seg)->getHuffTable();
        // low and high are both 7, so no ordinary line fits between them. The lower range counts
        // down from low - 1 = 6, the upper range counts up from 7 with 32 bits, and the end marker
        // follows the out-of-band line. LOW, OOB and EOT stand in rangeLen as marks, not as bit
        // counts.
        EXPECT_EQ(t[0].rangeLen, jbig2HuffmanLOW);
        EXPECT_EQ(t[0].val, 6);
        EXPECT_EQ(t[1].rangeLen, 32u);
        EXPECT_EQ(t[1].val, 7);
        EXPECT_EQ(t[2].rangeLen, jbig2HuffmanOOB);
        EXPECT_EQ(t[3].rangeLen, jbig2HuffmanEOT);
    });
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(JBIG2Stream, CodeTablesThatCannotBeReadAreRefused) {
    struct Case {
        int low, high;
        unsigned int flags;
        std::string bits;
        const char *error;
    };
    // Prefix- and range-length fields of 8 bits: a range of 32 or more is
    // refused, 65536 lines of range 0 pass the line cap, and a prefix of 40
    // bits cannot be read.
    std::string range32 = be8(1) + be8(32);
    std::string manyLines;
    // A range length of 0 covers a single value, so 0 to 65536 would take 65536 lines. The 9000
    // supplied have to outlast the cap; with too few, the data would run out first.
    for (int i = 0; i < 9000; ++i) {
        manyLines += be8(1) + be8(0);
    }
    const Case cases[] = {
        {0, 100, 0x7e, range32, "Bad range length in JBIG2 code table segment"},
        {0, 65536, 0x7e, manyLines, "Too many lines in JBIG2 code table segment"},
        {0, 1, 0x7e, be8(40) + be8(0) + be8(1) + be8(1), "Bad prefix length in JBIG2 code table"},
    };
    for (const Case &c : cases) {
        ErrorCollector errors;
        withDecoded(codeTable(3, c.flags, c.low, c.high, c.bits), "",
                    [](JBIG2Stream *str) { EXPECT_EQ(str->findSegment(3), nullptr); });
        EXPECT_TRUE(errors.contains(c.error)) << errors.dump();
    }
}

TEST(JBIG2Stream, FindSegmentSearchesTheGlobalsFirstAndResetFreesTheLists) {
    BitString b;
    b.put("01 10");
    b.align();
    std::string globals = codeTable(3, 0x12, 7, 7, b.bytes());
    std::string local = codeTable(3, 0x12, 20, 20, b.bytes());
    varntest::ObjectMaker maker;
    Object g;
    maker.stream("", globals, &g);
    JBIG2Stream str(varntest::memStream(local), &g);
    g.free();
    // The second pass starts with the segments of the first still held. The null result after
    // reset shows that they were dropped, and the 7 found after lookChar shows that the globals
    // were read again and searched before the local table with 20.
    for (int pass = 0; pass < 2; ++pass) {
        str.reset();
        EXPECT_EQ(str.findSegment(3), nullptr);
        EXPECT_EQ(str.lookChar(), EOF);  // no page
        JBIG2Segment *seg = str.findSegment(3);
        ASSERT_NE(seg, nullptr);
        EXPECT_EQ(((JBIG2CodeTable *)seg)->getHuffTable()[1].val, 7);
    }
    str.close();
    EXPECT_EQ(str.findSegment(3), nullptr);
}

TEST(JBIG2Stream, DeliversRowsThroughEveryReader) {
    std::string data = jbig2Segment(0, 48, pageInfo(8, 3)) +
                       mmrRegion(1, {mmrBlackRunRow, mmrSameAsAbove, mmrWhiteBelowRun}, 0, 0);
    varntest::ObjectMaker maker;
    Object g;
    g.initNull();
    JBIG2Stream str(varntest::memStream(data), &g);
    str.reset();
    EXPECT_EQ(str.lookChar(), 0xc7);
    EXPECT_EQ(str.getChar(), 0xc7);
    char blk[8];
    // A request for 0 bytes takes nothing, so the next one still finds both remaining rows and
    // returns 2 although 8 were asked for.
    EXPECT_EQ(str.getBlock(blk, 0), 0);
    EXPECT_EQ(str.getBlock(blk, 8), 2);
    EXPECT_EQ((unsigned char)blk[0], 0xc7);
    EXPECT_EQ((unsigned char)blk[1], 0xff);
    EXPECT_EQ(str.getChar(), EOF);
    EXPECT_EQ(str.getBlock(blk, 8), 0);
    std::unique_ptr<Stream> copy(str.copy());
    EXPECT_EQ(varntest::readStream(copy.get()), std::string("\xc7\xc7\xff", 3));
}

// The combination operators of immediate regions on a page.
TEST(JBIG2Stream, CombinesRegionsIntoThePage) {
    const unsigned int base = 0x38;  // a region's row: pixels 2 to 4
    // On a black page AND gives 0xff & 0x38 = 0x38, XOR gives 0xc7 and XNOR gives 0x38. On a white
    // page AND would leave nothing to see and XOR would look like OR. REPLACE runs on both, since
    // its result must not depend on the page.
    struct Case {
        unsigned int pageFlags, combOp, expected;
    };
    // A page cleared to black (default pixel 1) and to white.
    const Case cases[] = {
        {0, 0, base}, {4, 1, base}, {4, 2, 0xff ^ base}, {4, 3, base}, {4, 4, base}, {0, 4, base},
    };
    for (const Case &c : cases) {
        std::string data = jbig2Segment(0, 48, pageInfo(8, 1, c.pageFlags)) +
                           mmrRegion(1, {mmrBlackRunRow}, 0, 0, c.combOp);
        Decoded d = decode(data);
        EXPECT_EQ(d.bytes, rows({c.expected})) << "combination " << c.combOp;
    }
}

TEST(JBIG2Stream, AnnexH1ExampleDecodesItsThreePages) {
    std::string dir = varntest::corpusDir();
    std::string file;
    if (dir.empty() || !varntest::readFile(dir + "/../codecs/jbig2/annex-h.jbig2", &file)) {
        GTEST_SKIP() << "codecs/jbig2/annex-h.jbig2 not found beside the checkout";
    }
    const int widths[3] = {64, 64, 37}, heights[3] = {56, 56, 8};
    varntest::PackedBitmap pages[3];
    for (unsigned int page = 1; page <= 3; ++page) {
        for (bool split : {false, true}) {
            varntest::EmbeddedJBIG2 e;
            ASSERT_TRUE(varntest::embedJBIG2File(file, page, split, &e));
            Decoded d = decode(e.stream, e.globals);
            EXPECT_TRUE(d.errors.empty()) << "page " << page << ": " << d.errors.front();
            // Rows are padded to whole bytes: 64 x 56 gives 8 * 56 = 448 bytes, and 37 x 8 gives 5
            // * 8 = 40.
            ASSERT_EQ(d.bytes.size(), (size_t)((widths[page - 1] + 7) / 8 * heights[page - 1]));
            pages[page - 1] =
                varntest::fromJBIG2Output(d.bytes, widths[page - 1], heights[page - 1]);
        }
    }
    EXPECT_EQ(pages[0].rows, pages[1].rows);
    // The two pages would also be equal if both came out blank, so at least one set pixel is
    // required.
    int black = 0;
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 64; ++x) {
            black += (pages[1].rows[y * 8 + x / 8] >> (7 - x % 8)) & 1;
        }
    }
    EXPECT_GT(black, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 37; ++x) {
            // Page 3 has to match the part of page 2 that starts at (4, 1). Its pixel (0, 0) is
            // byte 0, shift 7; the partner is byte 1 * 8 + 4 / 8 = 8, shift 3. The largest column,
            // 36 + 4 = 40, stays inside the 64.
            int p3 = (pages[2].rows[y * 5 + x / 8] >> (7 - x % 8)) & 1;
            int p2 = (pages[1].rows[(y + 1) * 8 + (x + 4) / 8] >> (7 - (x + 4) % 8)) & 1;
            EXPECT_EQ(p3, p2) << "at " << x << "," << y;
        }
    }
}

TEST(JBIG2Stream, RepeatedFaultsGoOutAFewTimesThenAreCounted) {
    // 554 bytes whose text region places millions of symbols with an
    // invalid ID: one report each would flood the caller's callback.
    std::string dir = varntest::findingsDir();
    std::string data;
    if (dir.empty() || !varntest::readFile(dir + "/codecs/jbig2-report-flood.jb2", &data)) {
        GTEST_SKIP() << "shared findings not found beside the checkout";
    }
    const char *const fault = "Invalid symbol number in JBIG2 text region";
    Decoded d = decode(data);
    int shown = 0, closing = 0;
    for (const std::string &m : d.errors) {
        // The fault is compared as a whole message, which keeps the closing line, where the fault
        // is only quoted, out of this count.
        shown += m == fault;
        closing +=
            m.find(std::string("more '") + fault + "' reports suppressed") != std::string::npos;
    }
    EXPECT_EQ(shown, ReportLimiter::defaultMaxPerKind);
    EXPECT_EQ(closing, 1);
    EXPECT_LE(d.errors.size(), 4u * ReportLimiter::defaultMaxPerKind);
}

}  // namespace
