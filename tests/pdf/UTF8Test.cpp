/*
 * Checks the conversions between code points and UTF-8, UCS-2 and UTF-16 bytes. The encoding tests
 * look at the bytes written and at the returned count, which is 0 when a value has no form or the
 * buffer is too small. The decoding tests run a whole byte string through decodeAll, which notes
 * each code point with the bytes it took, so a wrong cursor step fails as surely as a wrong value.
 */
#include "pdf/UTF8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"

namespace {

// bufSize is only the limit told to mapUTF8; the real buffer has 8 bytes, so pass no more than
// that. A returned 0 becomes an empty string, while code point 0 gives a string of one NUL byte.
std::string utf8(unsigned int c, int bufSize = 8) {
    char buf[8] = {0};
    int n = mapUTF8(c, buf, bufSize);
    return std::string(buf, (size_t)n);
}

struct Decoded {
    unsigned int c;
    int consumed;
};

// The bytes consumed are the distance the cursor moved during a call. A decoder that returned true
// without moving it would loop here forever.
std::vector<Decoded> decodeAll(const std::string &bytes,
                               int (*fn)(GString *, int *, unsigned int *)) {
    GString s(bytes.data(), (int)bytes.size());
    std::vector<Decoded> out;
    int i = 0;
    unsigned int c;
    int before = i;
    while (fn(&s, &i, &c)) {
        out.push_back({c, i - before});
        before = i;
    }
    return out;
}

bool operator==(const Decoded &a, const Decoded &b) {
    return a.c == b.c && a.consumed == b.consumed;
}

// Lets a failed comparison print readable values, such as {0x20ac, 3}. std::hex stays in force on
// a stream, so std::dec is needed before the count.
std::ostream &operator<<(std::ostream &os, const Decoded &d) {
    return os << "{0x" << std::hex << d.c << ", " << std::dec << d.consumed << "}";
}

}  // namespace

TEST(UTF8, MapUTF8FormsAtTheirBoundaries) {
    struct Case {
        unsigned int c;
        std::string bytes;
    };
    // The rows sit on both sides of each change of length: 0x7f takes one byte and 0x80 two,
    // 0xffff three and 0x10000 four.
    const Case cases[] = {
        {0, std::string("\0", 1)},
        {0x7f, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xd800, "\xed\xa0\x80"},  // surrogates are encoded like any other value
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
        {0x110000, ""},
        {0xffffffff, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8(c.c), c.bytes) << std::hex << c.c;
    }
}

TEST(UTF8, MapUTF8NeedsRoomForTheWholeForm) {
    EXPECT_EQ(utf8(0x20ac, 2), "");
    EXPECT_EQ(utf8(0x20ac, 3), "\xe2\x82\xac");
    EXPECT_EQ(utf8(0x41, 0), "");
    EXPECT_EQ(utf8(0xe9, 1), "");
    EXPECT_EQ(utf8(0x1f600, 3), "");
    // Filled beforehand so that a partly written form would show: 0x20ac needs three bytes and is
    // offered two.
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(mapUTF8(0x20ac, buf, 2), 0);
    EXPECT_EQ(buf[0], 'x');
}

TEST(UTF8, MapUCS2) {
    char buf[2];
    EXPECT_EQ(mapUCS2(0x20ac, buf, 2), 2);
    EXPECT_EQ((unsigned char)buf[0], 0x20);
    EXPECT_EQ((unsigned char)buf[1], 0xac);
    EXPECT_EQ(mapUCS2(0xffff, buf, 2), 2);
    EXPECT_EQ(mapUCS2(0x10000, buf, 2), 0);
    EXPECT_EQ(mapUCS2(0x41, buf, 1), 0);
}

TEST(UTF8, GetUTF8) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<Decoded> out;
    };
    // A broken sequence yields its lead byte as the value and consumes one byte, so decoding
    // resumes at the next. The 0xfffd replacement depends on the value, not the length: f4 90 80
    // 80 is 0x110000 and is replaced, while the five-byte zero stays 0.
    const Case cases[] = {
        {"ascii", "Az", {{0x41, 1}, {0x7a, 1}}},
        {"two bytes", "\xc3\xa9", {{0xe9, 2}}},
        {"three bytes", "\xe2\x82\xac", {{0x20ac, 3}}},
        {"four bytes", "\xf0\x9f\x98\x80", {{0x1f600, 4}}},
        {"missing continuation", "\xc3\x41", {{0xc3, 1}, {0x41, 1}}},
        {"truncated at end", "\xe2\x82", {{0xe2, 1}, {0x82, 1}}},
        {"stray continuation as lead", "\x80\x80", {{0x0, 2}}},
        {"overlong accepted", "\xc0\xaf", {{0x2f, 2}}},
        {"surrogate accepted", "\xed\xa0\x80", {{0xd800, 3}}},
        {"fe and ff stand alone", "\xfe\xff", {{0xfe, 1}, {0xff, 1}}},
        {"above Unicode, four bytes", "\xf4\x90\x80\x80", {{0xfffd, 4}}},
        {"five bytes", "\xf8\x88\x80\x80\x80", {{0xfffd, 5}}},
        {"six bytes", "\xfd\xbf\xbf\xbf\xbf\xbf", {{0xfffd, 6}}},
        {"overlong five-byte zero", "\xf8\x80\x80\x80\x80", {{0, 5}}},
        {"NUL byte", std::string("\0a", 2), {{0, 1}, {0x61, 1}}},
        {"empty", "", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decodeAll(c.bytes, getUTF8), c.out) << c.what;
    }
}

TEST(UTF8, GetUTF8AtOrPastTheEndChangesNothing) {
    GString s("ab");
    unsigned int c = 123;
    // The length is 2, so these starts are exactly at the end, beyond it and before the beginning.
    for (int start : {2, 3, -1}) {
        int i = start;
        EXPECT_FALSE(getUTF8(&s, &i, &c));
        EXPECT_EQ(i, start);
        EXPECT_EQ(c, 123u);
    }
}

TEST(UTF8, GetUTF16) {
    struct Case {
        const char *what;
        std::string be;
        std::vector<Decoded> out;
    };
    // A pair combines as 0x10000 + (0x3d << 10) + 0x200 = 0x1f600 for d83d de00.
    const Case cases[] = {
        {"one unit", std::string("\x00\x41", 2), {{0x41, 2}}},
        {"pair", std::string("\xd8\x3d\xde\x00", 4), {{0x1f600, 4}}},
        {"highest pair", std::string("\xdb\xff\xdf\xff", 4), {{0x10ffff, 4}}},
        {"lone high keeps next", std::string("\xd8\x3d\x00\x41", 4), {{0xfffd, 2}, {0x41, 2}}},
        {"high then high", std::string("\xdb\xff\xdb\xff", 4), {{0xfffd, 2}, {0xfffd, 2}}},
        {"lone low", std::string("\xdc\x00", 2), {{0xfffd, 2}}},
        {"high at the end", std::string("\xd8\x00", 2), {{0xfffd, 2}}},
        {"odd byte never read", std::string("\x00\x41\x42", 3), {{0x41, 2}}},
        {"single byte", std::string("\x41", 1), {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decodeAll(c.be, getUTF16BE), c.out) << "BE " << c.what;
        std::string le = c.be;
        // Swapping the bytes of each unit turns the row into little-endian; an odd last byte stays
        // where it is.
        for (size_t i = 0; i + 1 < le.size(); i += 2) {
            std::swap(le[i], le[i + 1]);
        }
        EXPECT_EQ(decodeAll(le, getUTF16LE), c.out) << "LE " << c.what;
    }
}
