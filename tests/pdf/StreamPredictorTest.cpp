/*
 * Checks that PNG and TIFF prediction is undone correctly when a Flate stream is read. The tests
 * make rows of sample data, filter them with encoders written here, compress the result and expect
 * the original rows back from Predicted's stream. Most data is read more than once, in different
 * ways, with a reset() before each reading. Other tests cover cut-off rows, refused parameters and
 * StreamPredictor used directly over a source stream.
 */
#include "pdf/StreamPredictor.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/FlateStream.h"
#include "pdf/Object.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

namespace {

using varntest::readBlocks;
using varntest::readLookingAhead;
using varntest::readRest;

// A Flate decoder with the given DecodeParms over zlib-compressed data.
struct Predicted {
    // The stream reads straight out of this string, so it is declared before str, outlives it and
    // must not be changed or moved while the stream is in use.
    std::string input;
    std::unique_ptr<Stream> str;

    Predicted(const std::string &encoded, int predictor, int columns, int colors, int bits)
        : input(varntest::PdfWriter::deflate(encoded)) {
        Object none;
        none.initNull();
        Stream *mem = new MemStream(&input[0], 0, (unsigned int)input.size(), &none);
        str.reset(new FlateStream(mem, predictor, columns, colors, bits));
        str->reset();
    }
};

struct Geometry {
    int colors, bits, columns;
    // Rows are rounded up to whole bytes: 17 one-bit samples take (17 + 7) / 8 = 3 bytes, the last
    // 7 bits being fill.
    int rowBytes() const { return (columns * colors * bits + 7) / 8; }
    // Distance in bytes to the pixel on the left, at least 1: three 2-bit colours make 6 bits and
    // count as one byte, three 16-bit colours as 6.
    int pixBytes() const { return (colors * bits + 7) / 8; }
};

std::vector<std::string> randomRows(const Geometry &g, int nRows, uint32_t seed) {
    std::vector<std::string> rows;
    uint32_t x = seed;
    for (int r = 0; r < nRows; ++r) {
        std::string row(g.rowBytes(), '\0');
        for (char &c : row) {
            // A linear congruential step on an unsigned number, which may wrap without harm. The
            // seeds are fixed, so a failure can be repeated.
            x = x * 1103515245u + 12345u;
            // Smooth-ish data, so that the predictors' sums wrap now and then.
            c = (char)((x >> 16) % 7 + r * 40 + (&c - &row[0]) * 3);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string join(const std::vector<std::string> &rows) {
    std::string s;
    for (const std::string &r : rows) {
        s += r;
    }
    return s;
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. The order matters, since
// the decoder has to make the same choice. For a = 10, b = 20, c = 15 the estimate is 15, the
// distances are 5, 5 and 0, and c is taken.
int paethRef(int a, int b, int c) {
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// PNG filtering of one row as an encoder does it, on whole bytes with bpp
// bytes per pixel; prev is the row above (zeros for the first).
std::string pngRow(const std::string &row, const std::string &prev, int tag, int bpp) {
    std::string out(1, (char)tag);
    for (size_t i = 0; i < row.size(); ++i) {
        int x = (unsigned char)row[i];
        int a = i >= (size_t)bpp ? (unsigned char)row[i - bpp] : 0;
        int b = (unsigned char)prev[i];
        int c = i >= (size_t)bpp ? (unsigned char)prev[i - bpp] : 0;
        // The sum for the average is formed in int, so 255 + 255 keeps its ninth bit before it is
        // halved.
        int pred = tag == 1   ? a
                   : tag == 2 ? b
                   : tag == 3 ? (a + b) / 2
                   : tag == 4 ? paethRef(a, b, c)
                              : 0;
        // Keeps the low 8 bits: for x = 5 and a prediction of 250 the difference -245 is stored as
        // 11, and 11 + 250 = 261 gives 5 again in a byte.
        out += (char)(x - pred);
    }
    return out;
}

std::string pngEncode(const std::vector<std::string> &rows, const std::vector<int> &tags, int bpp) {
    std::string out;
    std::string prev(rows.empty() ? 0 : rows[0].size(), '\0');
    for (size_t r = 0; r < rows.size(); ++r) {
        out += pngRow(rows[r], prev, tags[r % tags.size()], bpp);
        // The next row is predicted from the original row, not the filtered one, because that is
        // what the decoder has at that point.
        prev = rows[r];
    }
    return out;
}

// TIFF horizontal differencing on samples of any width; the fill bits after
// the last sample are kept as they are.
std::string tiffEncode(const std::vector<std::string> &rows, const Geometry &g) {
    std::string out;
    int nVals = g.columns * g.colors;
    unsigned mask = (1u << g.bits) - 1;
    for (const std::string &row : rows) {
        std::vector<unsigned> samples(nVals);
        for (int i = 0; i < nVals; ++i) {
            unsigned v = 0;
            for (int b = 0; b < g.bits; ++b) {
                int bit = i * g.bits + b;
                // Samples are packed from the highest bit of each byte down and may cross byte
                // borders, so they are collected bit by bit.
                v = (v << 1) | (((unsigned char)row[bit / 8] >> (7 - bit % 8)) & 1);
            }
            samples[i] = v;
        }
        std::string enc = row;
        for (int i = 0; i < nVals; ++i) {
            // The sample of the same colour one pixel to the left; the first pixel of a row has
            // none and is stored as it is.
            unsigned left = i >= g.colors ? samples[i - g.colors] : 0;
            // Differences wrap at the sample width: with 4 bits, 2 - 5 becomes 13, and 13 + 5 = 18
            // gives back 2.
            unsigned d = (samples[i] - left) & mask;
            for (int b = 0; b < g.bits; ++b) {
                int bit = i * g.bits + b;
                unsigned char &byte = (unsigned char &)enc[bit / 8];
                unsigned char m = (unsigned char)(0x80 >> (bit % 8));
                byte = (unsigned char)(((d >> (g.bits - 1 - b)) & 1) ? (byte | m) : (byte & ~m));
            }
        }
        out += enc;
    }
    return out;
}

const Geometry pngGeometries[] = {
    {1, 8, 5}, {3, 8, 4}, {4, 8, 3},  {1, 1, 17}, {1, 2, 9},  {3, 2, 5},
    {1, 4, 7}, {4, 4, 3}, {1, 16, 3}, {2, 16, 3}, {3, 16, 2}, {32, 8, 2},
};

TEST(StreamPredictor, PNGRowsEachByTheirOwnTag) {
    varntest::ErrorCollector errors;
    const std::vector<int> tags = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 2, 4};
    for (const Geometry &g : pngGeometries) {
        // The PNG values from 10 to 15 must all decode alike, because the tag byte of each row
        // names the filter in use.
        for (int predictor : {10, 11, 12, 13, 14, 15}) {
            std::vector<std::string> rows = randomRows(g, 12, g.columns * 31 + g.bits);
            std::string encoded = pngEncode(rows, tags, g.pixBytes());
            Predicted p(encoded, predictor, g.columns, g.colors, g.bits);
            std::string expect = join(rows);
            EXPECT_EQ(readRest(p.str.get()), expect)
                << "colors " << g.colors << " bits " << g.bits << " predictor " << predictor;
            p.str->reset();
            // None of the row lengths is a multiple of 7, so the blocks run across the ends of
            // rows.
            EXPECT_EQ(readBlocks(p.str.get(), 7), expect);
            p.str->reset();
            EXPECT_EQ(readLookingAhead(p.str.get()), expect);
        }
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(StreamPredictor, UnknownPNGTagsPassTheRowUnchanged) {
    Geometry g = {3, 8, 2};
    std::vector<std::string> rows = randomRows(g, 4, 5);
    const int tags[] = {5, 1, 200, 2};
    std::string encoded;
    std::string prev(6, '\0');
    for (int r = 0; r < 4; ++r) {
        // Rows with the unknown tags 5 and 200 are written unfiltered, and the tag is put in
        // afterwards. The last row has tag 2 and builds on the row tagged 200, so a row passed
        // unchanged must still be remembered as the row above.
        std::string one = pngRow(rows[r], prev, tags[r] < 5 ? tags[r] : 0, 3);
        one[0] = (char)tags[r];
        encoded += one;
        prev = rows[r];
    }
    Predicted p(encoded, 15, 2, 3, 8);
    EXPECT_EQ(readRest(p.str.get()), join(rows));
}

TEST(StreamPredictor, ShortLastPNGRow) {
    Geometry g = {1, 8, 6};
    std::vector<std::string> rows = randomRows(g, 3, 9);
    // Each encoded row is a tag and 6 data bytes, 7 in all. Tag 0 leaves the data as it is, so the
    // expected bytes can be taken directly from rows.
    std::string encoded = pngEncode(rows, {0}, 1);
    std::string head = join({rows[0], rows[1]});
    struct Case {
        size_t keep;         // encoded bytes kept
        std::string expect;  // delivered bytes
    } cases[] = {
        // Three bytes of the last row, the rest repeats the row above.
        {7 + 7 + 1 + 3, head + rows[2].substr(0, 3) + rows[1].substr(3)},
        {7 + 7 + 1 + 1, head + rows[2].substr(0, 1) + rows[1].substr(1)},
        // Only the tag byte: the row is not there.
        {7 + 7 + 1, head},
        {7 + 7, head},
    };
    for (const Case &c : cases) {
        Predicted p(encoded.substr(0, c.keep), 10, g.columns, g.colors, g.bits);
        EXPECT_EQ(readRest(p.str.get()), c.expect) << c.keep;
        p.str->reset();
        EXPECT_EQ(readBlocks(p.str.get(), 4), c.expect) << c.keep;
    }
}

TEST(StreamPredictor, TIFF) {
    // Widths of 3, 5, 7 and 12 bits put samples across byte borders. Two colours of 5 bits in 3
    // columns make 30 bits, so the 4-byte row ends in 2 fill bits that have to survive.
    const Geometry geometries[] = {
        {1, 8, 7},  {3, 8, 4},  {1, 1, 19}, {1, 2, 7}, {3, 4, 5},  {1, 4, 3},
        {1, 16, 4}, {3, 16, 3}, {2, 5, 3},  {3, 3, 7}, {1, 12, 5}, {2, 7, 3},
    };
    varntest::ErrorCollector errors;
    for (const Geometry &g : geometries) {
        std::vector<std::string> rows = randomRows(g, 5, g.colors * 7 + g.bits);
        std::string expect = join(rows);
        Predicted p(tiffEncode(rows, g), 2, g.columns, g.colors, g.bits);
        EXPECT_EQ(readRest(p.str.get()), expect) << "colors " << g.colors << " bits " << g.bits;
        p.str->reset();
        EXPECT_EQ(readBlocks(p.str.get(), 5), expect);
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(StreamPredictor, TIFFExamples) {
    // 8-bit RGB: each byte adds the byte three before it.
    Predicted rgb(std::string("\x01\x02\x03\x01\x01\x01\x10\x20\x30", 9), 2, 3, 3, 8);
    // The second pixel is 1+1, 1+2, 1+3 and the third adds 0x10, 0x20 and 0x30 to those sums.
    EXPECT_EQ(readRest(rgb.str.get()), std::string("\x01\x02\x03\x02\x03\x04\x12\x23\x34", 9));
    // 1-bit gray: each bit is the running exclusive or of the bits before it.
    Predicted gray(std::string("\x80\x40", 2), 2, 16, 1, 1);
    // The first bit turns the output to 1, and it stays so until the set bit at position 9,
    // counted from 0, turns it back: nine ones, then zeros.
    EXPECT_EQ(readRest(gray.str.get()), std::string("\xff\x80", 2));
}

TEST(StreamPredictor, RefusedParametersLeaveTheDataAlone) {
    struct Case {
        // Each set breaks one limit: more than 32 colours, no colours, 0 or 17 bits, columns of
        // zero or less, or a row whose size in bits does not fit an int.
        int predictor, columns, colors, bits;
    } cases[] = {
        {12, 4, 33, 8},         {12, 4, 1, 0},
        {12, 4, 1, 17},         {2, 4, 0, 8},
        {12, 0, 1, 8},          {12, -5, 1, 8},
        {2, 0x7fffffff, 1, 8},  {12, 0x7fffffff / 3, 3, 8},
        {2, 0x20000000, 2, 16}, {12, 0x10000000, 1, 8 * 2},
    };
    varntest::ErrorCollector errors;
    std::string data = std::string("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10);
    for (const Case &c : cases) {
        Predicted p(data, c.predictor, c.columns, c.colors, c.bits);
        // With the predictor refused, the decompressed bytes come through as they are, including
        // those that would have been row tags.
        EXPECT_EQ(readRest(p.str.get()), data)
            << c.predictor << " " << c.columns << " " << c.colors << " " << c.bits;
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(StreamPredictor, LimitsAtTheEdge) {
    Object none;
    none.initNull();
    // Exactly at the limits the predictor is usable.
    char byte = 0;
    std::unique_ptr<Stream> src(new MemStream(&byte, 0, 1, &none));
    StreamPredictor maxComps(src.get(), 12, 1, 32, 16);
    EXPECT_TRUE(maxComps.isOk());
    // The 2147483646 samples still fit an int, but their size in bits does not.
    StreamPredictor tooWide(src.get(), 12, 0x7fffffff / 2, 2, 8);
    EXPECT_FALSE(tooWide.isOk());
    // 2147483640 is the largest int less the 7 that rounding up to bytes adds. The quotient,
    // 134217727 samples, is itself already refused.
    StreamPredictor tooManyBits(src.get(), 12, 2147483640 / 16, 1, 16);
    EXPECT_FALSE(tooManyBits.isOk());
}

TEST(StreamPredictor, OtherPredictorValuesPassRowsThrough) {
    // Given to the predictor directly, 1 and other unknown values copy the
    // data row by row; a short last row is completed from the row above.
    std::string raw = varntest::PdfWriter::deflate(
        "abcdefgh"
        "ijk");
    Object none;
    none.initNull();
    for (int predictor : {1, 3, 9}) {
        // Predictor 1 makes the Flate stream deliver plain data, so the one under test works
        // alone. It is given a bare pointer, and flate stays the owner.
        std::unique_ptr<Stream> flate(new FlateStream(
            new MemStream(&raw[0], 0, (unsigned int)raw.size(), &none), 1, 1, 1, 8));
        flate->reset();
        StreamPredictor pred(flate.get(), predictor, 4, 1, 8);
        ASSERT_TRUE(pred.isOk());
        pred.reset();
        std::string out;
        for (int c; (c = pred.getChar()) != EOF;) {
            out += (char)c;
        }
        // Rows have 4 bytes and no tag: abcd, efgh, then ijk, whose missing fourth byte is the h
        // above it.
        EXPECT_EQ(out, "abcdefghijkh") << predictor;
    }
}

}  // namespace
