/*
 * Exercises the bounds-checked integer readers of FoFiBase, then its region check, buffer
 * ownership and file loading. SampleFont wraps a constant eight-byte array, so each expected value
 * can be worked out from those bytes. A reader reports failure through an int that the caller sets
 * to 1 beforehand: a bad read clears it and returns 0, while a good read leaves it as it was.
 */
#include "fontfiles/FoFiBase.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/gmem.h"

#include "support/TempFiles.h"

namespace {

using varntest::TempFile;

// Bytes with the top bit set make sign handling visible: the one at offset 1 reads as 0x80
// unsigned and as -128 signed.
const unsigned char sample[] = {0x01, 0x80, 0xff, 0x7f, 0x00, 0x10, 0xfe, 0xdc};

class SampleFont : public FoFiBase {
  public:
    // The last argument, 0, keeps the object from freeing the buffer, which here is a static array
    // and not heap memory.
    SampleFont() : FoFiBase((char *)sample, (int)sizeof(sample), 0) {}
};

TEST(FoFiBaseTest, ReadsValuesInsideTheBuffer) {
    SampleFont f;
    int ok = 1;
    EXPECT_EQ(f.getU8(1, &ok), 0x80);
    EXPECT_EQ(f.getS8(1, &ok), -128);
    EXPECT_EQ(f.getS8(3, &ok), 127);
    EXPECT_EQ(f.getU16BE(1, &ok), 0x80ff);
    EXPECT_EQ(f.getS16BE(1, &ok), 0x80ff - 0x10000);
    EXPECT_EQ(f.getS16BE(3, &ok), 0x7f00);
    EXPECT_EQ(f.getU32BE(0, &ok), 0x0180ff7fU);
    EXPECT_EQ(f.getS32BE(1, &ok), (int)0x80ff7f00U);
    EXPECT_EQ(f.getU32LE(0, &ok), 0x7fff8001U);
    EXPECT_EQ(f.getUVarBE(5, 3, &ok), 0x10fedcU);
    EXPECT_EQ(f.getUVarBE(4, 1, &ok), 0U);
    // One check covers all the reads above, since a failure would have cleared the flag and no
    // later read could restore it.
    EXPECT_TRUE(ok);
}

TEST(FoFiBaseTest, LastBytesAreReadableAndOneMoreIsNot) {
    SampleFont f;
    int len = f.getLength();
    int ok = 1;
    EXPECT_EQ(f.getU16BE(len - 2, &ok), 0xfedc);
    EXPECT_EQ(f.getU32BE(len - 4, &ok), 0x0010fedcU);
    EXPECT_TRUE(ok);
    // Offset 7 exists but offset 8 does not, and the half that is there is not returned.
    EXPECT_EQ(f.getU16BE(len - 1, &ok), 0);
    EXPECT_FALSE(ok);
}

// Every reader at a set of bad positions: result 0, ok cleared.
TEST(FoFiBaseTest, OutOfRangeReadsClearOkAndGiveZero) {
    SampleFont f;
    int len = f.getLength();
    // Positions near INT_MAX catch a bound computed as pos plus size: INT_MAX - 3 plus 4 overflows
    // an int.
    const int positions[] = {-1, INT_MIN, len, len + 1, INT_MAX, INT_MAX - 1, INT_MAX - 3};
    for (int pos : positions) {
        SCOPED_TRACE(pos);
        int ok;
        ok = 1;
        EXPECT_EQ(f.getS8(pos, &ok), 0);
        EXPECT_FALSE(ok);
        ok = 1;
        EXPECT_EQ(f.getU8(pos, &ok), 0);
        EXPECT_FALSE(ok);
        ok = 1;
        EXPECT_EQ(f.getS16BE(pos, &ok), 0);
        EXPECT_FALSE(ok);
        ok = 1;
        EXPECT_EQ(f.getU16BE(pos, &ok), 0);
        EXPECT_FALSE(ok);
        ok = 1;
        EXPECT_EQ(f.getS32BE(pos, &ok), 0);
        EXPECT_FALSE(ok);
        ok = 1;
        EXPECT_EQ(f.getU32BE(pos, &ok), 0U);
        EXPECT_FALSE(ok);
        ok = 1;
        EXPECT_EQ(f.getU32LE(pos, &ok), 0U);
        EXPECT_FALSE(ok);
        ok = 1;
        EXPECT_EQ(f.getUVarBE(pos, 2, &ok), 0U);
        EXPECT_FALSE(ok);
    }
    // A read that starts inside but runs off the end fails too.
    int ok = 1;
    EXPECT_EQ(f.getU32BE(len - 3, &ok), 0U);
    EXPECT_FALSE(ok);
    ok = 1;
    EXPECT_EQ(f.getUVarBE(len - 2, 3, &ok), 0U);
    EXPECT_FALSE(ok);
}

TEST(FoFiBaseTest, OkFlagIsNeverSetByAReader) {
    SampleFont f;
    int ok = 0;
    // The value still comes back although the flag was already 0 on entry, so a caller can chain
    // reads and test once.
    EXPECT_EQ(f.getU8(0, &ok), 1);
    EXPECT_EQ(f.getU32BE(0, &ok), 0x0180ff7fU);
    EXPECT_FALSE(ok);
}

TEST(FoFiBaseTest, VarReadOfNoBytesIsZero) {
    SampleFont f;
    int ok = 1;
    // A zero or negative byte count yields 0 without counting as a failure.
    EXPECT_EQ(f.getUVarBE(0, 0, &ok), 0U);
    EXPECT_EQ(f.getUVarBE(0, -5, &ok), 0U);
    EXPECT_TRUE(ok);
}

TEST(FoFiBaseTest, CheckRegion) {
    SampleFont f;
    int len = f.getLength();
    struct Case {
        int pos, size, expected;
    };
    // An empty region may start exactly at the end (len, 0) but not beyond it (len + 1, 0). Unlike
    // getUVarBE, a negative size is refused.
    const Case cases[] = {
        {0, 0, 1},       {0, len, 1},           {len, 0, 1},
        {len - 1, 1, 1}, {len - 1, 2, 0},       {-1, 1, 0},
        {0, -1, 0},      {0, len + 1, 0},       {1, INT_MAX, 0},
        {INT_MAX, 1, 0}, {INT_MAX, INT_MAX, 0}, {len + 1, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.checkRegion(c.pos, c.size), c.expected) << c.pos << " " << c.size;
    }
}

TEST(FoFiBaseTest, EmptyBufferHasNothingToRead) {
    FoFiBase f(nullptr, 0, 0);
    int ok = 1;
    EXPECT_EQ(f.getU8(0, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(f.checkRegion(0, 0));
}

TEST(FoFiBaseTest, OwnedBufferIsFreedWithTheObject) {
    // Under the sanitizer build a leak or a double free shows up here.
    char *buf = (char *)gmalloc(4);
    memcpy(buf, "abcd", 4);
    // The 1 hands the buffer to the object, so this test must not free it itself.
    FoFiBase *f = new FoFiBase(buf, 4, 1);
    int ok = 1;
    EXPECT_EQ(f->getU8(3, &ok), 'd');
    delete f;
}

TEST(FoFiBaseTest, ReadFileReadsTheWholeFile) {
    // The explicit length keeps the embedded zero byte: 4 + 1 + 4 = 9.
    std::string contents("font\0data", 9);
    TempFile tmp(contents);
    int len = -1;
    char *buf = FoFiBase::readFile(tmp.path.c_str(), &len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::string(buf, len), contents);
    gfree(buf);
}

TEST(FoFiBaseTest, ReadFileOfAnEmptyFileSucceeds) {
    TempFile tmp("");
    int len = -1;
    char *buf = FoFiBase::readFile(tmp.path.c_str(), &len);
    // An empty file still gives a buffer to free; null is kept for failure.
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 0);
    gfree(buf);
}

TEST(FoFiBaseTest, ReadFileOfAMissingFileFails) {
    int len = 7;
    EXPECT_EQ(FoFiBase::readFile("/nonexistent/dir/font.pfa", &len), nullptr);
    EXPECT_EQ(FoFiBase::readFile("", &len), nullptr);
}

}  // namespace
