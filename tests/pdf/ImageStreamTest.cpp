/*
 * Reads small in-memory images through ImageStream and checks the samples, pixels and skipped byte
 * counts that come back. A test wraps its bytes in a Source, lends the raw stream pointer to an
 * ImageStream, calls reset() and then reads until getLine() gives null or getPixel() gives false.
 * Unusable dimensions must deliver nothing or throw from the constructor. The last test reads
 * through a FlateStream to show that a very compressible image arrives whole.
 */
#include "pdf/ImageStream.h"

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/gmem.h"
#include "pdf/FlateStream.h"
#include "pdf/Object.h"
#include "support/ErrorCollector.h"

namespace {

// Keeps the bytes together with the stream that reads them. MemStream gets a pointer into data, so
// the copy has to live as long as str; members are destroyed in reverse order, so the stream goes
// first.
struct Source {
    std::string data;
    std::unique_ptr<Stream> str;

    explicit Source(const std::string &d) : data(d) {
        Object none;
        none.initNull();
        str.reset(new MemStream(&data[0], 0, (unsigned int)data.size(), &none));
    }
};

std::vector<int> values(const unsigned char *line, int n) {
    return std::vector<int>(line, line + n);
}

TEST(ImageStream, UnpacksEachDepth) {
    struct Case {
        int width, comps, bits;
        std::string row;
        std::vector<int> expect;
    } cases[] = {
        {10, 1, 1, "\xa5\xc0", {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
        {3, 1, 2, "\x1b", {0, 1, 2}},
        {3, 1, 4, "\x12\x3f", {1, 2, 3}},
        {2, 2, 8, "abcd", {'a', 'b', 'c', 'd'}},
        {2, 1, 16, "\x12\x34\xab\xcd", {0x12, 0xab}},
        // 5-bit values: 10101 01010 11111, then fill bits.
        {3, 1, 5, "\xaa\xbf", {0x15, 0x0a, 0x1f}},
        // 3-bit values straddling bytes: 111 000 101 011 0.. (two bytes).
        {4, 1, 3, "\xe2\xb0", {7, 0, 5, 3}},
        // 12-bit values keep their high eight bits.
        {2, 1, 12, "\xab\xcd\xef", {0xab, 0xde}},
    };
    // The row is fed twice, so the second read shows that fill bits are dropped and a row starts
    // on a byte boundary. Ten 1-bit samples take all of 0xa5 and the top two bits of 0xc0; the
    // next row begins at the following byte.
    for (const Case &c : cases) {
        Source src(c.row + c.row);
        ImageStream img(src.str.get(), c.width, c.comps, c.bits);
        img.reset();
        int n = c.width * c.comps;
        unsigned char *line = img.getLine();
        ASSERT_NE(line, nullptr) << c.bits;
        EXPECT_EQ(values(line, n), c.expect) << "bits " << c.bits;
        line = img.getLine();
        ASSERT_NE(line, nullptr) << c.bits;
        EXPECT_EQ(values(line, n), c.expect) << "bits " << c.bits;
        EXPECT_EQ(img.getLine(), nullptr);
    }
}

TEST(ImageStream, Pixels) {
    // Two rows of two RGB pixels.
    Source src("abcdefABCDEF");
    ImageStream img(src.str.get(), 2, 3, 8);
    img.reset();
    unsigned char pix[3];
    std::string got;
    while (img.getPixel(pix)) {
        got.append((char *)pix, 3);
        got += '|';
    }
    EXPECT_EQ(got, "abc|def|ABC|DEF|");
    EXPECT_FALSE(img.getPixel(pix));
}

TEST(ImageStream, ShortRowEndsTheImage) {
    Source src("abcdefgh");
    ImageStream img(src.str.get(), 3, 1, 8);
    img.reset();
    // Eight bytes at three per row make two full rows; the two bytes left over count as the end,
    // not as a padded row.
    EXPECT_NE(img.getLine(), nullptr);
    EXPECT_NE(img.getLine(), nullptr);
    EXPECT_EQ(img.getLine(), nullptr);
    unsigned char pix[1];
    EXPECT_FALSE(img.getPixel(pix));
}

TEST(ImageStream, SkipLine) {
    Source src("abcdefgh");
    ImageStream img(src.str.get(), 3, 1, 8);
    img.reset();
    EXPECT_EQ(img.skipLine(), 3);
    unsigned char *line = img.getLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string((char *)line, 3), "def");
    // Six of the eight bytes are gone, so this skip finds just "gh" and reports 2; with nothing
    // left the next one reports 0.
    EXPECT_EQ(img.skipLine(), 2);
    EXPECT_EQ(img.skipLine(), 0);
}

TEST(ImageStream, BadParametersDeliverNothing) {
    Source src("abcdefgh");
    const int params[][3] = {{0, 1, 8}, {-3, 1, 8}, {4, 0, 8}, {4, -1, 8}, {4, 1, 0}, {4, 1, 17}};
    for (const auto &p : params) {
        ImageStream img(src.str.get(), p[0], p[1], p[2]);
        img.reset();
        unsigned char pix[4];
        EXPECT_EQ(img.getLine(), nullptr);
        EXPECT_FALSE(img.getPixel(pix));
        EXPECT_EQ(img.skipLine(), 0);
    }
}

TEST(ImageStream, UnrepresentableRowFailsAllocation) {
    Source src("");
    // The exception comes from the constructor, before any reset(). Here the sample count, twice
    // 0x7fffffff, does not fit a signed 32-bit integer; below, 0x10000000 samples of 16 bits make
    // a row of 2^32 bits.
    EXPECT_THROW(ImageStream(src.str.get(), 0x7fffffff, 2, 8), GMemException);
    EXPECT_THROW(ImageStream(src.str.get(), 0x10000000, 1, 16), GMemException);
}

TEST(ImageStream, ResetSwitchesTheBombCheckOff) {
    // 60 MB of zeros at about 1000:1: an image reader gets all of it.
    std::string zeros(60000000, '\0');
    uLongf size = compressBound((uLong)zeros.size());
    std::string z(size, '\0');
    ASSERT_EQ(compress2((Bytef *)&z[0], &size, (const Bytef *)zeros.data(), (uLong)zeros.size(), 9),
              Z_OK);
    // compressBound() gave an upper limit, and compress2() stored the real length in size.
    z.resize(size);
    Object none;
    none.initNull();
    std::unique_ptr<Stream> flate(
        new FlateStream(new MemStream(&z[0], 0, (unsigned int)z.size(), &none), 1, 1, 1, 8));
    varntest::ErrorCollector errors;
    ImageStream img(flate.get(), 1000000, 1, 8);
    img.reset();
    int rows = 0;
    while (img.getLine()) {
        ++rows;
    }
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    img.close();
}

}  // namespace
