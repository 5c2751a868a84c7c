// Symbol dictionaries, text regions, pattern dictionaries and halftone
// regions built by hand: Huffman-coded dictionaries and MMR-coded patterns,
// whose every bit is known, for the limits and the refusals.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/JBIG2Bitmap.h"
#include "codecs/JBIG2HuffmanTables.h"
#include "codecs/JBIG2Stream.h"
#include "codecs/JBIG2SymbolDict.h"
#include "pdf/Object.h"
#include "support/BitString.h"
#include "support/ErrorCollector.h"
#include "support/JBIG2Files.h"
#include "support/TestDocs.h"

using varntest::BitString;
using varntest::ErrorCollector;

namespace {

using varntest::be16;
using varntest::be32;
using varntest::be8;
using varntest::jbig2Segment;

std::string pageSeg(unsigned int w, unsigned int h) {
    return jbig2Segment(0, 48, be32(w) + be32(h) + be32(0) + be32(0) + be8(0) + be16(0));
}

std::string regionInfo(unsigned int w, unsigned int h, unsigned int x, unsigned int y) {
    return be32(w) + be32(h) + be32(x) + be32(y) + be8(0);
}

// Writes value with a Huffman table whose prefixes are assigned; oob writes
// the out-of-band line.
void huff(BitString *b, const JBIG2HuffmanTable *t, int value, bool oob = false) {
    // Lines are tried in table order and the first one that covers value is written. For oob,
    // every line but the out-of-band one is passed over and value is not used. Reaching the end
    // mark means that nothing was written, which the failure after the loop reports.
    for (; t->rangeLen != jbig2HuffmanEOT; ++t) {
        if (oob || t->rangeLen == jbig2HuffmanOOB) {
            if (oob && t->rangeLen == jbig2HuffmanOOB) {
                b->put(t->prefix, (int)t->prefixLen);
                return;
            }
            continue;
        }
        if (t->rangeLen == jbig2HuffmanLOW) {
            if (value <= t->val) {
                b->put(t->prefix, (int)t->prefixLen);
                b->put((unsigned int)(t->val - value), 32);
                return;
            }
            continue;
        }
        // A line covers val up to val + 2^rangeLen - 1: with val 8 and rangeLen 3, the value 10
        // goes out as the prefix and the offset 2 in 3 bits. A line of 32 bits has no upper end
        // here, as 1 << 40 exceeds the distance between any two ints. The comparison subtracts in
        // long long because that distance can overflow an int.
        long long top = t->rangeLen >= 32 ? (1LL << 40) : (1LL << t->rangeLen);
        if (value >= t->val && value - (long long)t->val < top) {
            b->put(t->prefix, (int)t->prefixLen);
            b->put((unsigned int)(value - t->val), (int)(t->rangeLen >= 32 ? 32 : t->rangeLen));
            return;
        }
    }
    ADD_FAILURE() << "value " << value << " not in the table";
}

// A Huffman symbol dictionary without refinement: flags select the height
// and width tables (bits 2-3 and 4-5).
std::string huffDict(unsigned int num, unsigned int tableFlags, unsigned int numEx,
                     unsigned int numNew, const std::string &bits) {
    // Left at 0, the table fields stand for table D for heights and B for widths. The cases below
    // use 1 << 2 to switch to E and 1 << 4 to switch to C, while 3 in a field asks for a table
    // from another segment.
    return jbig2Segment(num, 0, be16(1 | tableFlags) + be32(numEx) + be32(numNew) + bits);
}

// One height class of height 2 with symbols of widths 3 and 5, their
// collective bitmap uncoded, both exported.
std::string twoSymbols() {
    BitString b;
    // Widths are coded as differences: 3, then 3 + 2 = 5, then the out-of-band value closes the
    // height class. The size 0 that follows says that the bitmap is stored raw from the next byte
    // boundary. It is 3 + 5 = 8 pixels wide, so each of its two rows is one byte.
    huff(&b, huffTableD, 2);
    huff(&b, huffTableB, 3);
    huff(&b, huffTableB, 2);
    huff(&b, huffTableB, 0, true);
    huff(&b, huffTableA, 0);
    b.align();
    std::string s = b.bytes() + "\xe5\xff";  // rows 111 00101 and 111 11111
    BitString ex;
    // The export list is made of run lengths that alternate between left out and exported,
    // starting with left out: 0 and 2 leave out none and export both symbols.
    huff(&ex, huffTableA, 0);
    huff(&ex, huffTableA, 2);
    ex.align();
    return huffDict(1, 0, 2, 2, s + ex.bytes());
}

struct Decoded {
    std::vector<std::string> errors;
    std::string page;
};

template <typename Check>
Decoded decodeAndCheck(const std::string &data, Check check) {
    ErrorCollector errors;
    Object g;
    g.initNull();
    JBIG2Stream str(varntest::memStream(data), &g);
    str.reset();
    Decoded r;
    // Reading to the end makes the stream take in its segments before check asks for them. c stays
    // an int until it is known not to be EOF, because as a char a white byte, 0xff, could compare
    // equal to EOF.
    for (int c; (c = str.getChar()) != EOF;) {
        r.page += (char)c;
    }
    check(&str);
    str.close();
    r.errors = errors.messages();
    return r;
}

bool has(const Decoded &r, const std::string &text) {
    for (const std::string &e : r.errors) {
        if (e.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(JBIG2SymbolDict, HuffmanDictionaryWithAnUncodedCollectiveBitmap) {
    Decoded r = decodeAndCheck(twoSymbols(), [](JBIG2Stream *str) {
        JBIG2Segment *seg = str->findSegment(1);
        ASSERT_NE(seg, nullptr);
        ASSERT_EQ(seg->getType(), segmentSymbolDict);
        JBIG2SymbolDict *dict = (JBIG2SymbolDict *)seg;
        ASSERT_EQ(dict->getSize(), 2u);
        JBIG2Bitmap *a = dict->getBitmap(0), *b = dict->getBitmap(1);
        EXPECT_EQ(a->getWidth(), 3);
        EXPECT_EQ(b->getWidth(), 5);
        EXPECT_EQ(a->getHeight(), 2);
        // Rows are padded on the right to whole bytes: 111 becomes 11100000 = 0xe0, 00101 becomes
        // 00101000 = 0x28 and 11111 becomes 0xf8. Each symbol takes one byte per row, so index 1
        // is the second row.
        EXPECT_EQ(a->getDataPtr()[0], 0xe0);
        EXPECT_EQ(b->getDataPtr()[0], 0x28);
        EXPECT_EQ(b->getDataPtr()[1], 0xf8);
    });
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
}

struct DictCase {
    const char *name;
    std::string data;
    const char *error;
};

std::vector<DictCase> dictCases() {
    auto dict = [](unsigned int tableFlags, unsigned int numEx, unsigned int numNew,
                   std::initializer_list<std::pair<const JBIG2HuffmanTable *, int>> values,
                   const std::string &tail = "") {
        BitString b;
        for (auto &v : values) {
            huff(&b, v.first, v.second, v.second == INT_MIN);
        }
        b.align();
        return huffDict(1, tableFlags, numEx, numNew, b.bytes() + tail);
    };
    const int oob = INT_MIN;
    BitString ex00, ex010, ex02;
    huff(&ex00, huffTableA, 0);
    huff(&ex00, huffTableA, 0);
    ex00.align();
    huff(&ex010, huffTableA, 0);
    huff(&ex010, huffTableA, 1);
    huff(&ex010, huffTableA, 0);
    ex010.align();
    huff(&ex02, huffTableA, 0);
    huff(&ex02, huffTableA, 2);
    ex02.align();
    BitString ex01;
    huff(&ex01, huffTableA, 0);
    huff(&ex01, huffTableA, 1);
    ex01.align();
    std::string tallColumn(100000, '\x80');
    // The height limit is met from both sides, 100000 accepted and 100001 refused. In
    // WidthDeltaToZero the widths are 2 and 2 - 2 = 0; in EmptyHeightClass the out-of-band value
    // comes before any width, so the class is 0 wide; in TooFewExported two exports are promised
    // and one is given. HugeSymbolCountFailsFast has no coded data, so its refusal has to come
    // from the count alone.
    return {
        {"FirstHeightDeltaZero", dict(1 << 2, 1, 1, {{huffTableE, 0}}),
         "Bad delta-height value in JBIG2 symbol dictionary"},
        {"Height100001", dict(0, 1, 1, {{huffTableD, 100001}}),
         "Bogus symbol height value in JBIG2 symbol dictionary"},
        {"Height100000Accepted",
         dict(0, 1, 1, {{huffTableD, 100000}, {huffTableB, 1}, {huffTableB, oob}, {huffTableA, 0}},
              tallColumn + ex01.bytes()),
         nullptr},
        {"Width100001", dict(0, 1, 1, {{huffTableD, 1}, {huffTableB, 100001}}),
         "Bogus symbol width value in JBIG2 symbol dictionary"},
        {"WidthDeltaToZero",
         dict(1 << 4, 2, 2, {{huffTableD, 1}, {huffTableC, 2}, {huffTableC, -2}}),
         "Bad delta-width value in JBIG2 symbol dictionary"},
        {"EmptyHeightClass", dict(0, 1, 1, {{huffTableD, 1}, {huffTableB, oob}, {huffTableA, 0}}),
         "Invalid height class width in JBIG2 symbol dictionary"},
        {"TooManyNewSymbols", dict(0, 1, 1, {{huffTableD, 1}, {huffTableB, 1}, {huffTableB, 1}}),
         "Too many symbols in JBIG2 symbol dictionary"},
        {"HugeSymbolCountFailsFast", dict(0, 1, 0x7fffffff, {}), "exceeds the memory limit"},
        {"ExportRunsZeroZero",
         dict(0, 1, 1, {{huffTableD, 1}, {huffTableB, 1}, {huffTableB, oob}, {huffTableA, 0}},
              std::string("\x80", 1) + ex00.bytes()),
         "Invalid exported symbol list in JBIG2 symbol dictionary"},
        {"TooFewExported",
         dict(0, 2, 1, {{huffTableD, 1}, {huffTableB, 1}, {huffTableB, oob}, {huffTableA, 0}},
              std::string("\x80", 1) + ex01.bytes()),
         "Too few symbols in JBIG2 symbol dictionary"},
        {"TooManyExported",
         dict(0, 1, 1, {{huffTableD, 1}, {huffTableB, 1}, {huffTableB, oob}, {huffTableA, 0}},
              std::string("\x80", 1) + ex02.bytes()),
         "Too many exported symbols in JBIG2 symbol dictionary"},
        {"MissingCodeTable", dict(3 << 2, 1, 1, {}),
         "Missing code table in JBIG2 symbol dictionary"},
        // Refinement/aggregation (template 1): instance counts 0 and 10001.
        {"AggregationCount0",
         dict(2 | 0x1000, 1, 1, {{huffTableD, 1}, {huffTableB, 1}, {huffTableA, 0}}),
         "Invalid refinement/aggregation instance count in JBIG2 symbol dictionary"},
        {"AggregationCount10001",
         dict(2 | 0x1000, 1, 1, {{huffTableD, 1}, {huffTableB, 1}, {huffTableA, 10001}}),
         "Invalid refinement/aggregation instance count in JBIG2 symbol dictionary"},
    };
}

class JBIG2SymbolDictCase : public testing::TestWithParam<DictCase> {};

// A failing dictionary stores nothing; an accepted one stores its exports.
TEST_P(JBIG2SymbolDictCase, RefusesOrStores) {
    const DictCase &c = GetParam();
    bool stored = false;
    Decoded r = decodeAndCheck(c.data, [&](JBIG2Stream *str) { stored = str->findSegment(1); });
    if (c.error) {
        EXPECT_TRUE(has(r, c.error)) << c.error;
        EXPECT_FALSE(stored);
    } else {
        EXPECT_TRUE(r.errors.empty()) << r.errors.front();
        EXPECT_TRUE(stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JBIG2SymbolDictCase, testing::ValuesIn(dictCases()),
                         [](const testing::TestParamInfo<DictCase> &info) {
                             return std::string(info.param.name);
                         });

// A Huffman text region with refinement over the two-symbol dictionary: one
// instance of symbol id at (s, t) (top-left corner), refined by rdw when
// refine is set.
std::string textRegion(unsigned int id, int firstS, bool refine, int rdw, int firstRunCode = 1) {
    // Flags: Huffman, refinement, top-left corner, refinement template 1.
    unsigned int flags = 1 | 2 | (1 << 4) | 0x8000;
    // RDW, RDH, RDX and RDY from table O.
    unsigned int huffFlags = (1 << 6) | (1 << 8) | (1 << 10) | (1 << 12);
    BitString b;
    // Symbol ID code table: run code firstRunCode has prefix length 1 (code
    // 0), so both symbols have code length 1 when it is run code 1.
    for (int i = 0; i < 35; ++i) {
        b.put(i == firstRunCode ? 1 : 0, 4);
    }
    // Run code 1 is given twice, once per symbol. Run code 32 repeats the previous length and
    // takes two extra bits for the repeat count, so as the very first code it has nothing to
    // repeat.
    b.put(firstRunCode == 32 ? "0 00" : "0 0");
    b.align();
    huff(&b, huffTableK, 1);  // STRIPT = -1
    huff(&b, huffTableK, 1);  // first strip: T = 0
    // The table fields left at 0 in huffFlags mean K for the strip steps, F for the first S, H for
    // the following ones and A for the refinement size. The tables written here have to change
    // along with those flags.
    huff(&b, huffTableF, firstS);
    // With code lengths of 1 the two symbols get the codes 0 and 1, so id can be written as its
    // own code. The bit after it says whether this instance is refined.
    b.put(id, 1);
    b.put(refine ? 1 : 0, 1);
    std::string tail;
    if (refine) {
        huff(&b, huffTableO, rdw);
        huff(&b, huffTableO, 0);
        huff(&b, huffTableO, 0);
        huff(&b, huffTableO, 0);
        huff(&b, huffTableA, 2);
        b.align();
        // The refinement's coded bytes (huffTableA gave 2): the arithmetic
        // decoder starts on them whatever happens next, and stops at the
        // marker.
        b.put(0xffac, 16);
    }
    huff(&b, huffTableH, 0, true);
    b.align();
    return jbig2Segment(
        2, 6, regionInfo(8, 2, 0, 0) + be16(flags) + be16(huffFlags) + be32(1) + b.bytes(), {1});
}

TEST(JBIG2TextRegion, PlacesAHuffmanCodedInstance) {
    // Symbol 1 moved right by 2 gives 00001010 = 0x0a and 00111110 = 0x3e; inverted for the
    // output, these are 0xf5 and 0xc1.
    Decoded r = decodeAndCheck(pageSeg(8, 2) + twoSymbols() + textRegion(1, 2, false, 0),
                               [](JBIG2Stream *) {});
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    // Symbol 1 (00101 / 11111) at x = 2.
    EXPECT_EQ(r.page, std::string("\xf5\xc1", 2));
}

TEST(JBIG2TextRegion, RefinementToANegativeSizeIsRefused) {
    // Symbol 0 is 3 pixels wide, so the refined width would be 3 - 5 = -2. After the refusal the
    // reader must still end up at the end of the segment, which the absence of a length report
    // shows, and the instance leaves no mark on the page.
    Decoded r = decodeAndCheck(pageSeg(8, 2) + twoSymbols() + textRegion(0, 0, true, -5),
                               [](JBIG2Stream *) {});
    EXPECT_TRUE(has(r, "Invalid refinement size in JBIG2 text region"));
    EXPECT_FALSE(has(r, "Invalid segment length"));
    EXPECT_EQ(r.page, std::string("\xff\xff", 2));
}

TEST(JBIG2TextRegion, RefinementSizeLimit) {
    // Symbol 0 is 3 pixels wide, so these ask for widths of 1003 and 1004, and the limit falls
    // between them. For 1000 only the reports are checked, not the pixels.
    for (int rdw : {1000, 1001}) {
        Decoded r = decodeAndCheck(pageSeg(8, 2) + twoSymbols() + textRegion(0, 0, true, rdw),
                                   [](JBIG2Stream *) {});
        EXPECT_EQ(has(r, "Invalid refinement size in JBIG2 text region"), rdw == 1001) << rdw;
        EXPECT_FALSE(has(r, "Invalid segment length")) << rdw;
    }
}

TEST(JBIG2TextRegion, SymbolCodeTableStartingWithARepeatIsInvalid) {
    Decoded r = decodeAndCheck(pageSeg(8, 2) + twoSymbols() + textRegion(0, 0, false, 0, 32),
                               [](JBIG2Stream *) {});
    EXPECT_TRUE(has(r, "Invalid code in JBIG2 text region"));
}

TEST(JBIG2TextRegion, MissingSegmentIsSkipped) {
    Decoded r = decodeAndCheck(
        pageSeg(8, 2) + jbig2Segment(2, 6, regionInfo(8, 2, 0, 0) + be16(0) + be32(0), {9}),
        [](JBIG2Stream *) {});
    EXPECT_TRUE(has(r, "Invalid segment reference in JBIG2 text region"));
}

// MMR rows of a 3-pixel-wide bitmap: "011" (horizontal mode) and white.
const char *const mmr011 = "001 000111 11";

// The patterns lie side by side in one bitmap, (grayMax + 1) * w pixels wide and 1 high. With w =
// 1 and grayMax = 2 that is 3 pixels, the width mmr011 is coded for; a different size needs
// different bits.
std::string patternDict(unsigned int num, unsigned int w, unsigned int grayMax,
                        const std::string &mmrBits) {
    BitString b;
    b.put(mmrBits.c_str());
    b.align();
    return jbig2Segment(num, 16, be8(1) + be8(w) + be8(1) + be32(grayMax) + b.bytes());
}

// A 1 x 1 halftone region on a 1 x 1 grid with MMR-coded gray planes.
std::string halftone(unsigned int num, std::vector<const char *> planes,
                     std::vector<unsigned int> refs) {
    BitString b;
    for (const char *p : planes) {
        b.put(p);
        b.put("000000000001 000000000001");  // EOFB
        b.align();
    }
    // The grid vector 256, 0 is in units of 1/256 pixel, so one step is 1 pixel. The planes come
    // most significant first, each starting on a byte boundary.
    return jbig2Segment(num, 22,
                        regionInfo(1, 1, 0, 0) + be8(1) + be32(1) + be32(1) + be32(0) + be32(0) +
                            be16(256) + be16(0) + b.bytes(),
                        refs);
}

TEST(JBIG2Halftone, GrayValuePastTheLastPatternIsClamped) {
    // Patterns 0, 1, 1 (white, black, black); planes 1 then 0 give gray 3.
    const char *one = "001 00110101 010", *zero = "1";
    // The planes are Gray coded: the low bit is 0 xor 1 = 1, so the value is binary 11 = 3. The
    // last pattern is number 2, which is drawn instead. Its black pixel comes out as 0 in front of
    // seven white padding bits, 0x7f.
    Decoded r =
        decodeAndCheck(pageSeg(1, 1) + patternDict(1, 1, 2, mmr011) + halftone(2, {one, zero}, {1}),
                       [](JBIG2Stream *) {});
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(r.page, std::string("\x7f", 1));
}

TEST(JBIG2Halftone, PlanesWithoutEndOfBlockAreReportedAndDrawn) {
    // The segment is put together here because halftone() appends the end-of-block code to each
    // plane. Two patterns need one plane, whose single set pixel picks pattern 1, the black one.
    BitString b;
    b.put("001 00110101 010");
    b.align();
    std::string seg = jbig2Segment(2, 22,
                                   regionInfo(1, 1, 0, 0) + be8(1) + be32(1) + be32(1) + be32(0) +
                                       be32(0) + be16(256) + be16(0) + b.bytes(),
                                   {1});
    Decoded r = decodeAndCheck(pageSeg(1, 1) + patternDict(1, 1, 1, "001 000111 010") + seg,
                               [](JBIG2Stream *) {});
    EXPECT_TRUE(has(r, "Missing EOFB in JBIG2 MMR bitmap data"));
    EXPECT_EQ(r.page, std::string("\x7f", 1));
}

TEST(JBIG2Halftone, SinglePatternIsDrawnWithoutPlanes) {
    // One black pattern; no gray planes are coded.
    Decoded r = decodeAndCheck(
        pageSeg(1, 1) + patternDict(1, 1, 0, "001 00110101 010") + halftone(2, {}, {1}),
        [](JBIG2Stream *) {});
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(r.page, std::string("\x7f", 1));
}

TEST(JBIG2Halftone, RefusalsOfSizesAndReferences) {
    struct Case {
        std::string data;
        const char *error;
    };
    // A halftone region takes exactly one pattern dictionary: no reference, a symbol dictionary
    // and two references are all refused. The 60000 x 60000 grid has 3.6 billion cells, more than
    // a signed 32-bit int can count.
    const Case cases[] = {
        {patternDict(1, 0, 2, mmr011), "Bad size in JBIG2 pattern dictionary segment"},
        // 255-pixel patterns, 16M of them: the collective bitmap is refused.
        {patternDict(1, 255, 0xffffff, mmr011), "exceeds the memory limit"},
        {patternDict(1, 1, 2, mmr011) + halftone(2, {}, {}),
         "Bad symbol dictionary reference in JBIG2 halftone segment"},
        {twoSymbols() + halftone(2, {}, {1}),
         "Bad symbol dictionary reference in JBIG2 halftone segment"},
        {patternDict(1, 1, 2, mmr011) + patternDict(3, 1, 2, mmr011) + halftone(2, {}, {1, 3}),
         "Bad symbol dictionary reference in JBIG2 halftone segment"},
        {patternDict(1, 1, 2, mmr011) +
             jbig2Segment(2, 22,
                          regionInfo(1, 1, 0, 0) + be8(1) + be32(60000) + be32(60000) + be32(0) +
                              be32(0) + be16(256) + be16(0),
                          {1}),
         "Bad grid size in JBIG2 halftone segment"},
    };
    for (const Case &c : cases) {
        // The page segment goes first because a region ahead of any page information is refused
        // for that reason, and the expected report would not appear.
        Decoded r = decodeAndCheck(pageSeg(1, 1) + c.data, [](JBIG2Stream *) {});
        EXPECT_TRUE(has(r, c.error)) << c.error;
    }
}

}  // namespace
