// The growing buffer behind string conversion: it doubles as text arrives,
// always keeps room for the final NUL, and stops cleanly (no wrap, no write)
// when a length would pass the int range.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "api/VarnCommon.h"
#include "base/gmem.h"

namespace {

TEST(StringStreamTest, GrowsByDoublingAndKeepsRoomForTheNul) {
    TextStringStream s = {(char *)gmalloc(1024), 0, 1024, 1};
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        std::string piece = "piece " + std::to_string(i) + " ";
        writeToStringStream(&s, piece.data(), (int)piece.size());
        expected += piece;
    }
    EXPECT_EQ(1, s.ok);
    ASSERT_EQ((int)expected.size(), s.len);
    EXPECT_EQ(expected, std::string(s.buf, s.len));
    EXPECT_EQ(4096, s.size);  // 1024 doubled twice holds about 3 KB
    EXPECT_GT(s.size, s.len);
    gfree(s.buf);
}

TEST(StringStreamTest, ALengthPastTheIntRangeStopsTheStream) {
    char buf[16] = "abc";
    // A stream that claims to be nearly full: the next write must be
    // refused before any size arithmetic wraps or memory is touched.
    TextStringStream s = {buf, INT_MAX - 5, INT_MAX - 4, 1};
    writeToStringStream(&s, "0123456789", 10);
    EXPECT_EQ(0, s.ok);
    EXPECT_EQ(INT_MAX - 5, s.len);
    EXPECT_EQ(buf, s.buf);
    // Once stopped, it stays stopped, and the final NUL is refused too.
    writeToStringStream(&s, "x", 1);
    EXPECT_EQ(INT_MAX - 5, s.len);
    EXPECT_EQ(0, growStringStream(&s, 0));
    EXPECT_EQ(0, growStringStream(&s, -1));
}

TEST(StringStreamTest, CopiesForTheCallerAreTerminated) {
    char *p = copyForCaller("a\0b", 3);
    EXPECT_EQ(0, memcmp(p, "a\0b\0", 4));
    pdfFreeMemory(p);
    p = copyForCaller(nullptr, 0);
    EXPECT_STREQ("", p);
    pdfFreeMemory(p);
    EXPECT_THROW(copyForCaller("x", INT_MAX), GMemException);
    EXPECT_THROW(copyForCaller("x", -1), GMemException);
}

}  // namespace
