/*
 * Checks the Huffman decoder from both ends: decoding bits with ready-made tables, and building
 * tables from lines that have only lengths. The decoding tests pack codes into a BitString, wrap
 * the bytes in a memory stream and hand that to a decoder, so each call has to leave the bit
 * position exactly where the next one starts. The table tests run buildTable in place on vectors
 * that end in a jbig2HuffmanEOT line, then compare the reordered lines and their prefixes. The
 * last test reads raw bit fields and fixes how partial bytes, the byte counter and the end of the
 * data behave.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/JBIG2HuffmanDecoder.h"
#include "codecs/JBIG2HuffmanTables.h"
#include "pdf/Stream.h"
#include "support/BitString.h"
#include "support/TestDocs.h"

using varntest::BitString;

namespace {

// A code to decode: its bits, an optional 32-bit offset after them, and the
// value (or the out-of-band result).
struct Code {
    // Implicit on purpose of use: the nested braces in standardTables build Code objects through
    // this constructor, and the default for oobA lets ordinary values leave the last argument out.
    Code(const char *bitsA, bool has32A, unsigned int offset32A, int valueA, bool oobA = false)
        : bits(bitsA), has32(has32A), offset32(offset32A), value(valueA), oob(oobA) {}
    // Prefix first, then the range bits, with a space between them for the reader. "10 11111111"
    // in B.1 is prefix 10 and range 255, which added to the line's first value 16 gives 271.
    const char *bits;
    // True for the open-ended lines, whose offset is a full 32-bit field; it is kept as a number
    // because 32 binary digits would be unreadable in the table.
    bool has32;
    // Added to the first value on an upper line and subtracted on a lower one. In B.3, offset 5
    // after 1111110 gives 75 + 5 = 80, while offset 3 after 11111111 gives -257 - 3 = -260.
    unsigned int offset32;
    // Not compared when oob is set, so the 0 given in those entries is only a filler.
    int value;
    bool oob;
};

// Lets the out-of-band entries below end in a word instead of a bare true, which would be easy to
// confuse with has32.
const bool oob = true;

// One standard table with the codes to try on it. The codes are decoded as a single run of bits in
// the order listed, so one wrong length also upsets the entries after it.
struct TableCase {
    // Printed with a failed check, since all the tables go through the same loop.
    const char *name;
    const JBIG2HuffmanTable *table;
    // Mostly the ends of a line's range, all 0s and all 1s, where a wrong range length or first
    // value shows up. B.2 has 1110 000 for 3 and 1110 111 for 10.
    std::vector<Code> codes;
};

// Values worked out by hand from the prefix, range length and first value of
// each line of the standard tables.
// clang-format off
const TableCase standardTables[] = {
    {"B.1", huffTableA, {{"0 0000", false, 0, 0}, {"0 1111", false, 0, 15},
        {"10 00000000", false, 0, 16}, {"10 11111111", false, 0, 271},
        {"110 0000000000000000", false, 0, 272}, {"110 1111111111111111", false, 0, 65807},
        {"111", true, 1, 65809}}},
    {"B.2", huffTableB, {{"0", false, 0, 0}, {"10", false, 0, 1}, {"110", false, 0, 2},
        {"1110 000", false, 0, 3}, {"1110 111", false, 0, 10}, {"11110 000000", false, 0, 11},
        {"11110 111111", false, 0, 74}, {"111110", true, 0, 75}, {"111110", true, 7, 82},
        {"111111", false, 0, 0, oob}}},
    {"B.3", huffTableC, {{"0", false, 0, 0}, {"10", false, 0, 1}, {"110", false, 0, 2},
        {"1110 101", false, 0, 8}, {"11110 000001", false, 0, 12},
        {"111110", false, 0, 0, oob}, {"1111110", true, 5, 80},
        {"11111110 00000000", false, 0, -256}, {"11111110 11111111", false, 0, -1},
        {"11111111", true, 0, -257}, {"11111111", true, 3, -260}}},
    {"B.4", huffTableD, {{"0", false, 0, 1}, {"10", false, 0, 2}, {"110", false, 0, 3},
        {"1110 000", false, 0, 4}, {"1110 111", false, 0, 11}, {"11110 000000", false, 0, 12},
        {"11110 111111", false, 0, 75}, {"11111", true, 0, 76}}},
    {"B.5", huffTableE, {{"0", false, 0, 1}, {"10", false, 0, 2}, {"110", false, 0, 3},
        {"1110 001", false, 0, 5}, {"11110 111111", false, 0, 75}, {"111110", true, 0, 76},
        {"1111110 00000000", false, 0, -255}, {"1111110 11111111", false, 0, 0},
        {"1111111", true, 1, -257}}},
    {"B.6", huffTableF, {{"00 0000000", false, 0, 0}, {"00 1111111", false, 0, 127},
        {"010 0000000", false, 0, 128}, {"011 00000000", false, 0, 256},
        {"1000 000000000", false, 0, -1024}, {"1001 00000000", false, 0, -512},
        {"1010 0000000", false, 0, -256}, {"1011 00000", false, 0, -32},
        {"1011 11111", false, 0, -1}, {"1100 000000000", false, 0, 512},
        {"1101 0000000000", false, 0, 1024}, {"11100 0000000000", false, 0, -2048},
        {"11101 000000", false, 0, -128}, {"11110 00000", false, 0, -64},
        {"111110", true, 1, -2050}, {"111111", true, 0, 2048}}},
    {"B.7", huffTableG, {{"000 00000000", false, 0, -512}, {"001 00000000", false, 0, 256},
        {"010 000000000", false, 0, 512}, {"011 0000000000", false, 0, 1024},
        {"1000 000000000", false, 0, -1024}, {"1001 0000000", false, 0, -256},
        {"1010 00000", false, 0, -32}, {"1011 00000", false, 0, 0},
        {"1011 11111", false, 0, 31}, {"1100 0000000", false, 0, 128},
        {"11010 000000", false, 0, -128}, {"11011 00000", false, 0, -64},
        {"11100 00000", false, 0, 32}, {"11101 000000", false, 0, 64},
        {"11110", true, 0, -1025}, {"11111", true, 0, 2048}}},
    {"B.8", huffTableH, {{"00 0", false, 0, 0}, {"00 1", false, 0, 1}, {"01", false, 0, 0, oob},
        {"100 0000", false, 0, 4}, {"1010", false, 0, -1}, {"1011 0000", false, 0, 22},
        {"1100 00000", false, 0, 38}, {"11010", false, 0, 2}, {"11011 000000", false, 0, 70},
        {"11100 0000000", false, 0, 134}, {"111010", false, 0, 3}, {"111011 1", false, 0, 21},
        {"111100 0000000", false, 0, 262}, {"111101 0000000000", false, 0, 646},
        {"1111100", false, 0, -2}, {"1111101 00000000", false, 0, 390},
        {"11111100 000", false, 0, -15}, {"11111101 0", false, 0, -5},
        {"111111100 0", false, 0, -7}, {"111111101", false, 0, -3},
        {"111111110", true, 0, -16}, {"111111111", true, 0, 1670}}},
    {"B.9", huffTableI, {{"00", false, 0, 0, oob}, {"010 0", false, 0, -1}, {"010 1", false, 0, 0},
        {"011 0", false, 0, 1}, {"100 00000", false, 0, 7}, {"1010 0", false, 0, -3},
        {"1011 00000", false, 0, 43}, {"1100 000000", false, 0, 75}, {"11010 0", false, 0, 3},
        {"11011 0000000", false, 0, 139}, {"11100 00000000", false, 0, 267},
        {"111010 0", false, 0, 5}, {"111011 00", false, 0, 39},
        {"111100 00000000", false, 0, 523}, {"111101 00000000000", false, 0, 1291},
        {"1111100 0", false, 0, -5}, {"1111101 000000000", false, 0, 779},
        {"11111100 0000", false, 0, -31}, {"11111101 00", false, 0, -11},
        {"111111100 00", false, 0, -15}, {"111111101 0", false, 0, -7},
        {"111111110", true, 0, -32}, {"111111111", true, 0, 3339}}},
    {"B.10", huffTableJ, {{"00 00", false, 0, -2}, {"00 11", false, 0, 1},
        {"01 000000", false, 0, 6}, {"10", false, 0, 0, oob}, {"11000", false, 0, -3},
        {"11001", false, 0, 2}, {"11010 00000", false, 0, 70}, {"110110", false, 0, 3},
        {"110111 00000", false, 0, 102}, {"111000 000000", false, 0, 134},
        {"111001 0000000", false, 0, 198}, {"111010 00000000", false, 0, 326},
        {"111011 000000000", false, 0, 582}, {"111100 0000000000", false, 0, 1094},
        {"1111010 0000", false, 0, -21}, {"1111011", false, 0, -4}, {"1111100", false, 0, 4},
        {"1111101 00000000000", false, 0, 2118}, {"11111100", false, 0, -5},
        {"11111101", false, 0, 5}, {"11111110", true, 0, -22}, {"11111111", true, 0, 4166}}},
    {"B.11", huffTableK, {{"0", false, 0, 1}, {"10 0", false, 0, 2}, {"10 1", false, 0, 3},
        {"1100", false, 0, 4}, {"1101 0", false, 0, 5}, {"11100 0", false, 0, 7},
        {"11101 00", false, 0, 9}, {"111100 00", false, 0, 13}, {"1111010 00", false, 0, 17},
        {"1111011 000", false, 0, 21}, {"1111100 0000", false, 0, 29},
        {"1111101 00000", false, 0, 45}, {"1111110 000000", false, 0, 77},
        {"1111111", true, 0, 141}}},
    {"B.12", huffTableL, {{"0", false, 0, 1}, {"10", false, 0, 2}, {"110 0", false, 0, 3},
        {"110 1", false, 0, 4}, {"11100", false, 0, 5}, {"11101 0", false, 0, 6},
        {"111100 0", false, 0, 8}, {"1111010", false, 0, 10}, {"1111011 0", false, 0, 11},
        {"1111100 00", false, 0, 13}, {"1111101 000", false, 0, 17},
        {"1111110 0000", false, 0, 25}, {"11111110 00000", false, 0, 41},
        {"11111111", true, 0, 73}}},
    {"B.13", huffTableM, {{"0", false, 0, 1}, {"100", false, 0, 2}, {"101 000", false, 0, 7},
        {"1100", false, 0, 3}, {"1101 0", false, 0, 5}, {"11100", false, 0, 4},
        {"111010 0", false, 0, 15}, {"111011 00", false, 0, 17}, {"111100 000", false, 0, 21},
        {"111101 0000", false, 0, 29}, {"111110 00000", false, 0, 45},
        {"1111110 000000", false, 0, 77}, {"1111111", true, 0, 141}}},
    {"B.14", huffTableN, {{"0", false, 0, 0}, {"100", false, 0, -2}, {"101", false, 0, -1},
        {"110", false, 0, 1}, {"111", false, 0, 2}}},
    {"B.15", huffTableO, {{"0", false, 0, 0}, {"100", false, 0, -1}, {"101", false, 0, 1},
        {"1100", false, 0, -2}, {"1101", false, 0, 2}, {"11100 0", false, 0, -4},
        {"11100 1", false, 0, -3}, {"11101 0", false, 0, 3}, {"111100 00", false, 0, -8},
        {"111101 00", false, 0, 5}, {"1111100 0000", false, 0, -24},
        {"1111101 0000", false, 0, 9}, {"1111110", true, 0, -25}, {"1111111", true, 0, 25}}},
};
// clang-format on

TEST(JBIG2HuffmanDecoder, StandardTablesDecodeHandWorkedCodes) {
    for (const TableCase &tc : standardTables) {
        // All codes of the table go into one bit string with no padding between them, so most
        // start in the middle of a byte.
        BitString b;
        for (const Code &c : tc.codes) {
            b.put(c.bits);
            if (c.has32) {
                // The offset follows the prefix directly, high bit first, without moving to a byte
                // boundary.
                b.put(c.offset32, 32);
            }
        }
        b.put("0");  // the next code starts right after the last one
        std::string data = b.bytes();
        // The test keeps ownership of the stream; the decoder is only given the bare pointer, so
        // str has to live as long as dec is used.
        std::unique_ptr<Stream> str(varntest::memStream(data));
        str->reset();
        JBIG2HuffmanDecoder dec;
        dec.setStream(str.get());
        for (const Code &c : tc.codes) {
            // A value that none of the codes produces, so an untouched x can be told from a
            // decoded one.
            int x = 12345;
            int ok = dec.decodeInt(&x, tc.table);
            // Out-of-band is signalled by the return value 0 alone, and x has to keep what it held
            // before the call. Callers therefore must look at the result before they use x.
            if (c.oob) {
                EXPECT_EQ(ok, 0) << tc.name << " " << c.bits;
                EXPECT_EQ(x, 12345);
            } else {
                EXPECT_EQ(ok, 1) << tc.name << " " << c.bits;
                EXPECT_EQ(x, c.value) << tc.name << " " << c.bits;
            }
        }
        // Reads the extra 0 put after the last code. A decoder that took one bit too many or too
        // few on the final entry would have passed the loop and is caught here.
        EXPECT_EQ(dec.readBit(), 0u) << tc.name;
    }
}

// Rebuilds three standard tables from their lengths and compares them with the stored ones, order
// included. Shorter prefixes come first and equal lengths keep their listed order: in B.3 the
// lines for -256 and -257 both have length 8, so they get 11111110 and 11111111 in that order.
TEST(JBIG2HuffmanDecoder, StoredPrefixesAreTheCanonicalAssignment) {
    // Lines of B.3, B.8 and B.15 in the standard's order, without prefixes.
    // clang-format off
    std::vector<JBIG2HuffmanTable> c = {
        {-256, 8, 8, 0}, {0, 1, 0, 0}, {1, 2, 0, 0}, {2, 3, 0, 0}, {3, 4, 3, 0}, {11, 5, 6, 0},
        {-257, 8, jbig2HuffmanLOW, 0}, {75, 7, 32, 0}, {0, 6, jbig2HuffmanOOB, 0},
        {0, 0, jbig2HuffmanEOT, 0}};
    // The out-of-band line is listed near the end but has length 2, so it moves up to second
    // place, after the line for 0. Those two get 00 and 01, and the length 3 line for 4 then
    // starts at 100.
    std::vector<JBIG2HuffmanTable> h = {
        {-15, 8, 3, 0}, {-7, 9, 1, 0}, {-5, 8, 1, 0}, {-3, 9, 0, 0}, {-2, 7, 0, 0},
        {-1, 4, 0, 0}, {0, 2, 1, 0}, {2, 5, 0, 0}, {3, 6, 0, 0}, {4, 3, 4, 0}, {20, 6, 1, 0},
        {22, 4, 4, 0}, {38, 4, 5, 0}, {70, 5, 6, 0}, {134, 5, 7, 0}, {262, 6, 7, 0},
        {390, 7, 8, 0}, {646, 6, 10, 0}, {-16, 9, jbig2HuffmanLOW, 0}, {1670, 9, 32, 0},
        {0, 2, jbig2HuffmanOOB, 0}, {0, 0, jbig2HuffmanEOT, 0}};
    // There is no out-of-band line here. The four lines of length 7 stay in the order -24, 9, -25,
    // 25 and take 1111100 to 1111111.
    std::vector<JBIG2HuffmanTable> o = {
        {-24, 7, 4, 0}, {-8, 6, 2, 0}, {-4, 5, 1, 0}, {-2, 4, 0, 0}, {-1, 3, 0, 0},
        {0, 1, 0, 0}, {1, 3, 0, 0}, {2, 4, 0, 0}, {3, 5, 1, 0}, {5, 6, 2, 0}, {9, 7, 4, 0},
        {-25, 7, jbig2HuffmanLOW, 0}, {25, 7, 32, 0}, {0, 0, jbig2HuffmanEOT, 0}};
    // clang-format on
    struct {
        // A pointer, so that buildTable sorts and fills the vectors above rather than copies of
        // them.
        std::vector<JBIG2HuffmanTable> *lines;
        const JBIG2HuffmanTable *stored;
    } cases[] = {{&c, huffTableC}, {&h, huffTableH}, {&o, huffTableO}};
    for (const auto &tc : cases) {
        std::vector<JBIG2HuffmanTable> &t = *tc.lines;
        // The count leaves out the closing jbig2HuffmanEOT line, which has to be present in the
        // array all the same.
        ASSERT_TRUE(JBIG2HuffmanDecoder::buildTable(t.data(), (unsigned int)t.size() - 1));
        // Runs over the closing line too, so the end mark must still be in its place after the
        // sort.
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].val, tc.stored[i].val) << i;
            EXPECT_EQ(t[i].prefixLen, tc.stored[i].prefixLen) << i;
            EXPECT_EQ(t[i].rangeLen, tc.stored[i].rangeLen) << i;
            EXPECT_EQ(t[i].prefix, tc.stored[i].prefix) << i;
        }
    }
}

// A line with prefix length 0 has no code and has to vanish from the built table, while the others
// are sorted by length. The result is then used for decoding, and a table with no codes at all is
// tried last.
TEST(JBIG2HuffmanDecoder, BuildTableDropsUnusedLinesAndKeepsEqualLengthsInOrder) {
    std::vector<JBIG2HuffmanTable> t = {{10, 2, 0, 0}, {20, 0, 0, 0}, {30, 1, 0, 0},
                                        {40, 3, 0, 0}, {50, 3, 2, 0}, {0, 0, jbig2HuffmanEOT, 0}};
    ASSERT_TRUE(JBIG2HuffmanDecoder::buildTable(t.data(), 5));
    // 20 is gone, 30 has the shortest code, and 40 stays ahead of 50 because both have length 3.
    const int vals[] = {30, 10, 40, 50};
    // Each prefix is the one before plus 1, shifted left when the length grows: 0, then (0 + 1) <<
    // 1 = 10, then (2 + 1) << 1 = 110, then 111 at the same length.
    const unsigned int prefixes[] = {0x0, 0x2, 0x6, 0x7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t[i].val, vals[i]);
        EXPECT_EQ(t[i].prefix, prefixes[i]);
    }
    // Five lines went in and four remain, so the end mark has moved up from index 5 to index 4,
    // right behind the last usable line.
    EXPECT_EQ(t[4].rangeLen, jbig2HuffmanEOT);
    BitString b;
    // 111 is the line for 50 with 2 range bits, so 111 10 gives 50 + 2 = 52. The other lines have
    // no range bits, and 0, 10 and 110 give 30, 10 and 40.
    b.put("111 10 0 10 110");
    std::string data = b.bytes();
    std::unique_ptr<Stream> str(varntest::memStream(data));
    str->reset();
    JBIG2HuffmanDecoder dec;
    dec.setStream(str.get());
    int x = 0;
    const int expected[] = {52, 30, 10, 40};
    for (int e : expected) {
        ASSERT_EQ(dec.decodeInt(&x, t.data()), 1);
        EXPECT_EQ(x, e);
    }

    // Only lines of length 0: an empty table, which decodes nothing.
    std::vector<JBIG2HuffmanTable> none = {{1, 0, 0, 0}, {0, 0, jbig2HuffmanEOT, 0}};
    // Having nothing to keep is not an error: buildTable still succeeds and puts the end mark
    // first.
    ASSERT_TRUE(JBIG2HuffmanDecoder::buildTable(none.data(), 1));
    EXPECT_EQ(none[0].rangeLen, jbig2HuffmanEOT);
    // Returns 0, the same result as for an out-of-band code, so a caller cannot tell the two apart
    // from the return value.
    EXPECT_EQ(dec.decodeInt(&x, none.data()), 0);
}

// Tries the limits on both lengths. A prefix may have up to 31 bits and a range up to 32, and the
// special range marks such as jbig2HuffmanLOW are accepted although they are not lengths.
TEST(JBIG2HuffmanDecoder, BuildTableRefusesCodesThatCannotBeRead) {
    struct {
        unsigned int prefixLen;
        unsigned int rangeLen;
        bool ok;
    } cases[] = {{31, 0, true},  {32, 0, false},      {200, 0, false},           {3, 32, true},
                 {3, 33, false}, {3, 0x10000, false}, {3, jbig2HuffmanLOW, true}};
    for (const auto &tc : cases) {
        // The first line is valid in each case, so a refusal can only come from the second one.
        std::vector<JBIG2HuffmanTable> t = {
            {0, 1, 0, 0}, {5, tc.prefixLen, tc.rangeLen, 0}, {0, 0, jbig2HuffmanEOT, 0}};
        EXPECT_EQ(JBIG2HuffmanDecoder::buildTable(t.data(), 2), tc.ok)
            << tc.prefixLen << " " << tc.rangeLen;
        if (!tc.ok) {
            // A refused table is left empty, even though its first line was good, so decoding with
            // it finds no codes.
            EXPECT_EQ(t[0].rangeLen, jbig2HuffmanEOT);
        }
    }
}

TEST(JBIG2HuffmanDecoder, ReadsBitFieldsAcrossBytes) {
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    std::string data("\xa5\x0f\xff\x00\x12\x34\x56\x78\x9a", 9);
    std::unique_ptr<Stream> str(varntest::memStream(data));
    str->reset();
    JBIG2HuffmanDecoder dec;
    dec.setStream(str.get());
    dec.resetByteCounter();
    EXPECT_EQ(dec.readBits(5), 0x14u);  // 10100
    // Made of the 3 bits left of 0xa5 (101), the whole bytes 0f ff 00, and the top 5 bits of 0x12
    // (00010). A 32-bit read can thus touch five bytes.
    EXPECT_EQ(dec.readBits(32), 0xa1ffe002u);
    // Counts bytes fetched from the stream, not bits used: 0x12 counts in full although 3 of its
    // bits are still waiting.
    EXPECT_EQ(dec.getByteCounter(), 5u);
    EXPECT_EQ(dec.readBits(3), 0x2u);  // the 3 bits left: 010
    // The top bit of 0x34, which brings that byte into the buffer for the reset below to discard.
    EXPECT_EQ(dec.readBit(), 0u);
    dec.reset();  // drops the rest of 0x34
    EXPECT_EQ(dec.readBits(8), 0x56u);
    EXPECT_EQ(dec.readBits(16), 0x789au);
    // Past the end every bit is 1.
    EXPECT_EQ(dec.readBits(12), 0xfffu);
    EXPECT_EQ(dec.readBit(), 1u);
    // The nine real bytes plus two fetched past the end for the last 13 bits, so the counter can
    // run beyond the length of the data.
    EXPECT_EQ(dec.getByteCounter(), 11u);
}

}  // namespace
