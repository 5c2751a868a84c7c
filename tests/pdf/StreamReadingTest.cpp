// The capped whole-stream read every reader of embedded files, metadata,
// ToUnicode CMaps and scripts goes through.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/StreamReading.h"
#include "support/TestDocs.h"

namespace {

// A row reads dataSize pattern bytes under the cap maxSize. keptSize is the smaller of the two,
// with a negative cap counting as 0, and truncated is 1 exactly when bytes were left behind: 5001
// bytes under 5000 keep 5000 and set it, while 5000 under 5000 leave it 0.
struct CapCase {
    const char *name;
    int dataSize;
    int maxSize;
    int keptSize;
    int truncated;
};

// clang-format off
const CapCase capCases[] = {
    {"Empty",            0,      10,     0,      0},
    {"EmptyUnderZeroCap", 0,     0,      0,      0},
    {"UnderTheCap",      100,    1000,   100,    0},
    {"ExactlyTheCap",    5000,   5000,   5000,   0},
    {"OneByteOver",      5001,   5000,   5000,   1},
    {"FarOverAcrossBlocks", 70000, 3000, 3000,   1},
    {"ZeroCapWithData",  1,      0,      0,      1},
    {"NegativeCap",      5,      -4,     0,      1},
};
// clang-format on

class StreamReadingCaps : public ::testing::TestWithParam<CapCase> {};

// The bytes run 3, 10, 17 and on, repeating only after 256, so a short shift or a dropped byte
// shows in the comparison.
std::string patternOf(int n) {
    std::string s((size_t)n, '\0');
    for (int i = 0; i < n; ++i) {
        s[(size_t)i] = (char)(i * 7 + 3);
    }
    return s;
}

TEST_P(StreamReadingCaps, KeepsTheFirstBytesAndFlagsTheRest) {
    const CapCase &c = GetParam();
    std::string data = patternOf(c.dataSize);
    std::unique_ptr<Stream> str(varntest::memStream(data));
    // Neither expected result is ever -1, so an output the call fails to set is noticed.
    int size = -1, truncated = -1;
    char *buf = readStreamToMemory(str.get(), c.maxSize, &size, &truncated);
    // Even a read that keeps nothing must return a buffer, which the caller releases with gfree.
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, c.keptSize);
    EXPECT_EQ(truncated, c.truncated);
    EXPECT_EQ(std::string(buf, (size_t)size), data.substr(0, (size_t)c.keptSize));
    gfree(buf);

    // The string form reads the same bytes, from the start again.
    truncated = -1;
    std::unique_ptr<GString> s(readStreamToString(str.get(), c.maxSize, &truncated));
    EXPECT_EQ(std::string(s->getChars(), (size_t)s->getLength()),
              data.substr(0, (size_t)c.keptSize));
    EXPECT_EQ(truncated, c.truncated);
}

INSTANTIATE_TEST_SUITE_P(Caps, StreamReadingCaps, ::testing::ValuesIn(capCases),
                         [](const ::testing::TestParamInfo<CapCase> &info) {
                             // The row name becomes part of the test name, so it must be unique
                             // and free of spaces.
                             return std::string(info.param.name);
                         });

}  // namespace
