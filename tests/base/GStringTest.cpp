/*
 * Pins down GString's construction, buffer sizing, editing, comparison and brace-based format
 * language. Contents are compared through str, which carries embedded NULs into a std::string,
 * while fmt turns a variadic call into GString::formatv and returns the text. Larger groups of
 * cases are tables run in one loop, with the row streamed into the failure message. Buffer sizing
 * is observed from outside, by whether getChars returns another pointer after an edit. Format
 * arguments are untyped varargs, so the C type passed must match the spec that first reads it.
 */
#include "base/GString.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/gmem.h"

namespace {

// The explicit length matters: built from the pointer alone, the result would stop at the first
// NUL and "a\0b" would compare as "a".
std::string str(GString *s) {
    return std::string(s->getChars(), (size_t)s->getLength());
}

// Formats through formatv and hands back the text, checking the terminator.
std::string fmt(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The unique_ptr owns the string formatv returns and frees it on return, after str has copied
    // the bytes out.
    std::unique_ptr<GString> s(GString::formatv(format, args));
    va_end(args);
    // This is EXPECT rather than ASSERT because the fatal macros need a function returning void.
    EXPECT_EQ(s->getChars()[s->getLength()], '\0');
    return str(s.get());
}

// Grows s from one byte short of len to len and reports whether the buffer moved.
bool bufferMovesAt(int len) {
    // The length must be at least 1, since 0 would wrap to the largest size_t. For 8 the string
    // starts with seven x, and the append makes it eight.
    GString s(std::string((size_t)len - 1, 'x').c_str());
    const char *before = s.getChars();
    s.append('y');
    // Only the addresses are compared; the old pointer is not read again, because the append may
    // have released that buffer.
    return s.getChars() != before;
}

}  // namespace

//------------------------------------------------------------------------
// Construction and buffer classes
//------------------------------------------------------------------------

TEST(GString, Constructors) {
    GString empty;
    EXPECT_EQ(empty.getLength(), 0);
    EXPECT_STREQ(empty.getChars(), "");

    GString c("hello");
    EXPECT_EQ(str(&c), "hello");

    // The length is counted, so the NULs inside the literal are content and the terminator belongs
    // at index 5.
    GString n("a\0b\0c", 5);
    EXPECT_EQ(n.getLength(), 5);
    EXPECT_EQ(str(&n), std::string("a\0b\0c", 5));
    EXPECT_EQ(n.getChars()[5], '\0');

    // Start 1 and length 3 select bytes 1 to 3 of "hello".
    GString part(&c, 1, 3);
    EXPECT_EQ(str(&part), "ell");

    GString copy(&n);
    EXPECT_EQ(str(&copy), str(&n));

    GString cat(&c, &n);
    EXPECT_EQ(str(&cat), std::string("helloa\0b\0c", 10));

    // INT_MIN has no positive counterpart in int, so a conversion that simply negated the value
    // would overflow here.
    std::unique_ptr<GString> i(GString::fromInt(INT_MIN));
    EXPECT_EQ(str(i.get()), "-2147483648");
}

TEST(GString, NegativeLengthsThrow) {
    EXPECT_THROW(GString("abc", -1), GMemException);
    GString s("abc");
    EXPECT_THROW(s.append("x", -1), GMemException);
    EXPECT_THROW(s.insert(1, "x", -1), GMemException);
    // A sum past INT_MAX is refused before any byte is read.
    EXPECT_THROW(s.append("x", INT_MAX), GMemException);
    EXPECT_THROW(s.insert(0, "x", INT_MAX), GMemException);
    // The refused calls must leave both the content and the length as they were.
    EXPECT_EQ(str(&s), "abc");
}

TEST(GString, BufferGrowsOnlyWhenCrossingASizeClass) {
    // Below 1 MiB the classes are powers of two (at least 8), from 1 MiB on
    // multiples of 1 MiB, always strictly greater than the length.
    struct Case {
        int len;
        bool moves;
    };
    // The rows sit on both sides of each boundary. Seven characters and the NUL fill 8 bytes, so
    // length 8 needs the 16-byte class. Likewise (1 << 20) - 1 still fits 1 MiB, 1 << 20 moves to
    // 2 MiB, and the next move comes only at 2 << 20.
    const Case cases[] = {
        {1, false},
        {7, false},
        {8, true},
        {9, false},
        {15, false},
        {16, true},
        {(1 << 20) - 1, false},
        {1 << 20, true},
        {(1 << 20) + 5, false},
        {(2 << 20) - 1, false},
        {2 << 20, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bufferMovesAt(c.len), c.moves) << "length " << c.len;
    }
}

TEST(GString, BufferShrinksWhenDeletionCrossesASizeClass) {
    // Twenty characters start in the 32-byte class, the smallest power of two above 20.
    GString s(std::string(20, 'x').c_str());
    const char *before = s.getChars();
    s.del(0, 4);  // 16: still the 32-byte class
    EXPECT_EQ(s.getChars(), before);
    s.del(0, 1);  // 15: 16-byte class
    EXPECT_NE(s.getChars(), before);
    EXPECT_EQ(str(&s), std::string(15, 'x'));
}

TEST(GString, LargeContentSurvivesGrowth) {
    GString s;
    std::string expected;
    // The loop appends 300000 single characters and 300 blocks of ten, 303000 bytes in all,
    // passing through many size classes on the way.
    for (int i = 0; i < 300000; ++i) {
        char c = (char)('a' + i % 26);
        s.append(c);
        expected += c;
        if (i % 1000 == 0) {
            s.append("0123456789");
            expected += "0123456789";
        }
    }
    EXPECT_EQ(str(&s), expected);
    // Doubling to 606000 bytes leaves the 512 KiB class for the 1 MiB one, so the source is the
    // very buffer being outgrown.
    s.append(&s);
    EXPECT_EQ(str(&s), expected + expected);
}

//------------------------------------------------------------------------
// Modification
//------------------------------------------------------------------------

TEST(GString, AppendForms) {
    // A null pointer is accepted as long as the length is zero, here and in the append and insert
    // below.
    GString s((const char *)nullptr, 0);
    s.append(nullptr, 0)->insert(0, nullptr, 0);
    EXPECT_EQ(s.getLength(), 0);
    // Each append returns the string itself, which is what makes the chain work.
    s.append('a')->append("bc")->append("d\0e", 3);
    GString tail("fg");
    s.append(&tail);
    EXPECT_EQ(str(&s), std::string("abcd\0efg", 8));
}

TEST(GString, AppendFromOwnBuffer) {
    GString s("abcdefg");  // one append away from a new size class
    // The result has 10 characters and no longer fits 8 bytes, so the buffer is replaced while the
    // source pointer still refers to it. The bytes must be taken from the old content.
    s.append(s.getChars() + 1, 3);
    EXPECT_EQ(str(&s), "abcdefgbcd");
    s.append(&s);
    EXPECT_EQ(str(&s), "abcdefgbcdabcdefgbcd");
    // Lengths 20 and 24 share the 32-byte class, so no new buffer is called for. The source "abcd"
    // straddles the insertion point 2, and opening the gap shifts its "cd"; the copy must still
    // deliver the original four bytes.
    s.insert(2, s.getChars(), 4);
    EXPECT_EQ(str(&s), "ababcdcdefgbcdabcdefgbcd");
}

TEST(GString, Insert) {
    GString s("ace");
    s.insert(1, 'b');
    s.insert(3, "d");
    // Position 5 equals the current length, so inserting at the very end is allowed and acts like
    // an append.
    s.insert(5, "f\0g", 3);
    GString head("<<");
    s.insert(0, &head);
    EXPECT_EQ(str(&s), std::string("<<abcdef\0g", 10));
    EXPECT_EQ(s.getChars()[10], '\0');
}

TEST(GString, Del) {
    struct Case {
        int i, n;
        const char *expected;
    };
    // A count past the end is cut to what is there, as {2, 100} shows. A negative start, a start
    // at the length and a count of zero or less delete nothing. {3, INT_MAX} also deletes nothing,
    // as 3 + INT_MAX does not fit an int, whereas {0, INT_MAX} still fits and empties the string.
    const Case cases[] = {
        {2, 100, "ab"},   {-1, 2, "abcdef"},      {1, 0, "abcdef"}, {1, -3, "abcdef"},
        {0, 1, "bcdef"},  {5, 1, "abcde"},        {2, 2, "abef"},   {0, 6, ""},
        {6, 1, "abcdef"}, {3, INT_MAX, "abcdef"}, {0, INT_MAX, ""},
    };
    for (const Case &c : cases) {
        GString s("abcdef");
        s.del(c.i, c.n);
        EXPECT_STREQ(s.getChars(), c.expected) << "del(" << c.i << ", " << c.n << ")";
        EXPECT_EQ(s.getLength(), (int)strlen(c.expected));
    }
}

TEST(GString, ClearKeepsAWorkingString) {
    GString s(std::string(100, 'x').c_str());
    s.clear();
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_STREQ(s.getChars(), "");
    // Growing to 200 characters after the clear shows that the length and the buffer size still
    // agree: the content must pass through every class up to 256 bytes.
    for (int i = 0; i < 200; ++i) {
        s.append('y');
    }
    EXPECT_EQ(str(&s), std::string(200, 'y'));
}

TEST(GString, CaseChangesOnlyAsciiLetters) {
    // In Latin-1 the last two bytes are the lower and upper case of one accented letter, so a
    // conversion that followed such a locale would change them.
    GString s("aZ09-\xe9\xc9");
    s.upperCase();
    EXPECT_EQ(str(&s), "AZ09-\xe9\xc9");
    s.lowerCase();
    EXPECT_EQ(str(&s), "az09-\xe9\xc9");
}

//------------------------------------------------------------------------
// Comparison
//------------------------------------------------------------------------

TEST(GString, Compare) {
    GString ab("ab"), abc("abc"), a("a"), b("b"), hi("\xff"), nul("a\0", 2);
    EXPECT_LT(ab.cmp(&abc), 0);
    EXPECT_LT(ab.cmp("abc"), 0);
    // 'b' - 'a' is 1, the byte difference. Where one string is a prefix of the other, as further
    // down, the longer one also yields 1.
    EXPECT_EQ(b.cmp(&a), 1);
    EXPECT_EQ(b.cmp("a"), 1);
    EXPECT_EQ(abc.cmp("ab"), 1);
    EXPECT_EQ(abc.cmp(&ab), 1);
    EXPECT_EQ(ab.cmp("ab"), 0);
    EXPECT_EQ(ab.cmp(&ab), 0);
    // Bytes compare unsigned, and the difference is the result.
    EXPECT_EQ(hi.cmp(&a), 0xff - 'a');
    // 255 - 97 gives 158. With signed chars it would be -1 - 97 = -98, and the order would be
    // reversed.
    EXPECT_EQ(hi.cmp("a"), 0xff - 'a');
    // The C-string form ends at its NUL, so "a\0" is longer than "a".
    EXPECT_EQ(nul.cmp("a"), 1);
    EXPECT_EQ(nul.cmp(&a), 1);
}

TEST(GString, CompareN) {
    GString x("abcx"), ab("ab");
    GString y("abcy"), abc("abc");
    EXPECT_EQ(x.cmpN(&y, 3), 0);
    EXPECT_LT(x.cmpN(&y, 4), 0);
    EXPECT_EQ(x.cmpN("abcy", 3), 0);
    EXPECT_LT(x.cmpN("abcy", 4), 0);
    EXPECT_EQ(ab.cmpN(&abc, 2), 0);
    // A count beyond the shorter string brings its end into play, so "ab" sorts before "abc" at 5
    // although the two are equal at 2.
    EXPECT_LT(ab.cmpN(&abc, 5), 0);
    EXPECT_EQ(ab.cmpN("abc", 2), 0);
    EXPECT_EQ(ab.cmpN("abc", 5), -1);
    EXPECT_EQ(abc.cmpN("ab", 5), 1);
    // Both strings end before the count is used up, which counts as equal.
    EXPECT_EQ(ab.cmpN("ab", 5), 0);
    EXPECT_EQ(ab.cmpN("zz", 0), 0);
}

//------------------------------------------------------------------------
// Format language
//------------------------------------------------------------------------

TEST(GStringFormat, Integers) {
    struct Case {
        const char *format;
        int value;
        const char *expected;
    };
    // For numbers a minus aligns left, but for c it aligns right. Zero fill takes up the width
    // first, so {0:-05d} leaves nothing to align. Without u, hex and binary print a sign and
    // magnitude, hence -ff for -255; with u the bits are read as unsigned. c keeps the low byte,
    // 0x141 becoming 0x41, and w prints as many spaces as its value, none if negative.
    const Case cases[] = {
        {"{0:d}", 42, "42"},
        {"{0:5d}", 42, "   42"},
        {"{0:-5d}", 42, "42   "},
        {"{0:05d}", -42, "-0042"},
        {"{0:-05d}", 42, "00042"},
        {"{0:x}", 255, "ff"},
        {"{0:x}", -255, "-ff"},
        {"{0:08b}", 5, "00000101"},
        {"{0:o}", 8, "10"},
        {"{0:03o}", 7, "007"},
        {"{0:d}", 0, "0"},
        {"{0:04d}", 0, "0000"},
        {"{0:1d}", 12345, "12345"},
        {"{0:d}", INT_MIN, "-2147483648"},
        {"{0:ud}", -1, "4294967295"},
        {"{0:ux}", -1, "ffffffff"},
        {"{0:02d}", 7, "07"},
        {"{0:c}", 0x141, "A"},
        {"{0:3c}", 'z', "z  "},
        {"{0:-3c}", 'z', "  z"},
        {"{0:w}", 3, "   "},
        {"{0:-w}", 2, "  "},
        {"[{0:w}]", -4, "[]"},
        {"{0:.3d}", 9, "9"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format << " of " << c.value;
    }
}

TEST(GStringFormat, WideIntegers) {
    // The expected text assumes a 64-bit long, as do the ulx and lx rows.
    EXPECT_EQ(fmt("{0:ld}", LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(fmt("{0:lld}", LLONG_MAX), "9223372036854775807");
    EXPECT_EQ(fmt("{0:lx}", -1L), "-1");
    EXPECT_EQ(fmt("{0:ulx}", ~0UL), "ffffffffffffffff");
    EXPECT_EQ(fmt("{0:ulld}", ~0ULL), "18446744073709551615");
    EXPECT_EQ(fmt("{0:ullb}", ~0ULL), std::string(64, '1'));
    // The magnitude is 2 to the 63rd, a one and 63 zeros. With the sign that makes 65 characters,
    // the longest an integer conversion needs.
    EXPECT_EQ(fmt("{0:llb}", LLONG_MIN), "-1" + std::string(63, '0'));
    EXPECT_EQ(fmt("{0:uo}", 8u), "10");
    EXPECT_EQ(fmt("{0:ub}", 6u), "110");
    EXPECT_EQ(fmt("{0:llo}", 64LL), "100");
    EXPECT_EQ(fmt("{0:ullo}", 9ULL), "11");
}

TEST(GStringFormat, ZeroFillStaysInsideTheScratchBuffer) {
    // At most 65 characters come from the conversion; the rest is spaces.
    EXPECT_EQ(fmt("{0:070d}", 5), std::string(5, ' ') + std::string(64, '0') + "5");
    EXPECT_EQ(fmt("{0:-070d}", 5), std::string(64, '0') + "5" + std::string(5, ' '));
    // The conversion supplies the minus, 63 zeros and the 5, which is 65 characters; the remaining
    // 200 - 65 = 135 are spaces.
    EXPECT_EQ(fmt("{0:0200d}", -5), std::string(135, ' ') + "-" + std::string(63, '0') + "5");
    // Sixty-four ones leave room for a single fill zero, and 99 - 65 = 34 spaces follow from that.
    // In the next row the sign takes that place.
    EXPECT_EQ(fmt("{0:099ullb}", ~0ULL), std::string(34, ' ') + "0" + std::string(64, '1'));
    EXPECT_EQ(fmt("{0:099llb}", LLONG_MIN), std::string(34, ' ') + "-1" + std::string(63, '0'));
}

TEST(GStringFormat, Doubles) {
    struct Case {
        const char *format;
        double value;
        const char *expected;
    };
    // Halves round away from zero, so 2.5 gives "3." and 0.125 gives 0.13. f keeps the point even
    // with no fraction digits, while g drops trailing zeros and then the point. A negative value
    // that rounds to zero keeps its sign, but -0.0 itself prints none. The zero flag does not
    // change the padding of doubles, as {0:06.1f} shows.
    const Case cases[] = {
        {"{0:.2f}", 3.14159, "3.14"},
        {"{0:.4g}", 2.5, "2.5"},
        {"{0:f}", 2.0, "2."},
        {"{0:f}", 3.0, "3."},
        {"{0:g}", 3.0, "3"},
        {"{0:.3g}", 2.0, "2"},
        {"{0:.1f}", 0.05, "0.1"},
        {"{0:.1f}", -0.04, "-0.0"},
        {"{0:.2f}", -0.001, "-0.00"},
        {"{0:g}", -0.001, "-0"},
        {"{0:.2f}", -0.0, "0.00"},
        {"{0:5.1f}", 2.5, "  2.5"},
        {"{0:06.1f}", 2.5, "   2.5"},
        {"{0:-6.1f}", 2.5, "2.5   "},
        {"{0:.4f}", 0.5, "0.5000"},
        {"{0:.4g}", 0.5, "0.5"},
        {"{0:.4g}", 100.0, "100"},
        {"{0:.2f}", 1234567.891, "1234567.89"},
        {"{0:.3f}", -12.3456, "-12.346"},
        {"{0:.0f}", 2.5, "3."},
        {"{0:.2g}", 0.999, "1"},
        {"{0:.1f}", 0.0, "0.0"},
        {"{0:.2f}", 0.125, "0.13"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format << " of " << c.value;
    }
}

TEST(GStringFormat, NonFiniteAndHugeDoublesStayInsideTheScratchBuffer) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(fmt("{0:.2f}", nan), "nan");
    EXPECT_EQ(fmt("{0:g}", inf), "inf");
    // Width and alignment apply to these words, but the precision does not.
    EXPECT_EQ(fmt("{0:6.2f}", -inf), "  -inf");
    EXPECT_EQ(fmt("{0:-6g}", inf), "inf   ");

    // Digits beyond the scratch buffer are dropped: at most 65 characters.
    const char *formats[] = {"{0:.2f}",          "{0:.70f}",          "{0:.70g}",
                             "{0:.2147483647f}", "{0:.99999999999f}", "{0:f}"};
    // Among the precisions above, 2147483647 is INT_MAX and 99999999999 is beyond int; both must
    // still yield a number of bounded length.
    const double values[] = {1e300, -1e300, 1.5, -1.5, 0.0, 1e-300, DBL_MAX, -DBL_MAX, 123.25};
    for (const char *f : formats) {
        for (double v : values) {
            std::string s = fmt(f, v);
            EXPECT_LE(s.size(), 65u) << f << " of " << v;
            EXPECT_FALSE(s.empty()) << f << " of " << v;
            // This rules out exponents, letters and stray NULs, so a huge value must be written as
            // plain digits.
            for (char c : s) {
                EXPECT_TRUE(isdigit((unsigned char)c) || c == '.' || c == '-')
                    << f << " of " << v << " gave " << s;
            }
        }
    }
    // The integer digits and the point come first: fraction digits give way.
    EXPECT_EQ(fmt("{0:.70f}", 0.0), "0." + std::string(62, '0'));
    // Without a sign the text ends at 64 characters, "0." and 62 zeros. The next row reaches 65
    // only through its minus.
    EXPECT_EQ(fmt("{0:.70f}", -0.0), "0." + std::string(62, '0'));
    EXPECT_EQ(fmt("{0:.70f}", -0.5), "-0.5" + std::string(61, '0'));
    // Large values keep their low digits.
    EXPECT_EQ(fmt("{0:.2f}", 1e20), "100000000000000000000.00");
    // 1e70 alone has 71 digits, so this result is cut to fill the limit exactly.
    EXPECT_EQ(fmt("{0:.2f}", -1e70).size(), 65u);
}

// A precision past what the scaled double holds exactly must still print the
// number: its integer digits, then the digits of its exact binary value.
TEST(GStringFormat, HighPrecisionPrintsTheDigitsOfTheNumber) {
    struct Case {
        const char *format;
        double value;
        std::string expected;
    };
    // The last literal is 1 - 1e-17, but doubles just below 1 lie about 1.1e-16 apart, so its
    // value is already 1.0. For 1e-70 the first nonzero digit lies past the 62 places that fit,
    // leaving only zeros, which g then trims to "0".
    const Case cases[] = {
        {"{0:.99f}", 1.5, "1.5" + std::string(61, '0')},
        {"{0:.99g}", 1.5, "1.5"},
        {"{0:.64f}", -2.25, "-2.25" + std::string(60, '0')},
        {"{0:.20f}", 0.25, "0.25" + std::string(18, '0')},
        {"{0:.30f}", 0.1, "0.100000000000000005551115123126"},
        {"{0:.30g}", 0.1, "0.100000000000000005551115123126"},
        {"{0:.17f}", 1e20, "100000000000000000000." + std::string(17, '0')},
        {"{0:.2f}", 123456789012345.67, "123456789012345.67"},
        {"{0:.60f}", 123456.5, "123456.5" + std::string(56, '0')},
        {"{0:.99f}", 1e-70, "0." + std::string(62, '0')},
        {"{0:.99g}", 1e-70, "0"},
        {"{0:.99f}", 9.9999999999999999e-1, "1." + std::string(62, '0')},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format << " of " << c.value;
    }
}

TEST(GStringFormat, HighPrecisionIgnoresTheProcessLocale) {
    // A null locale only queries. The name is copied because later setlocale calls may overwrite
    // the returned text.
    const char *old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    std::string high = fmt("{0:.30f}", 0.1);
    std::string low = fmt("{0:.2f}", 0.1);
    // The locale is put back before anything is checked, so neither a failure nor a later test
    // runs with a decimal comma.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(high, "0.100000000000000005551115123126");
    EXPECT_EQ(low, "0.10");
}

TEST(GStringFormat, Texts) {
    GString t("a\0b", 3);
    EXPECT_EQ(fmt("{0:s}", "ab"), "ab");
    // Text is padded on the right by default and on the left with a minus, the reverse of numbers.
    EXPECT_EQ(fmt("{0:10s}|", "ab"), "ab        |");
    EXPECT_EQ(fmt("{0:-4s}", "ab"), "  ab");
    EXPECT_EQ(fmt("{0:1s}", "abc"), "abc");
    EXPECT_EQ(fmt("{0:s}", (const char *)nullptr), "(null)");
    EXPECT_EQ(fmt("{0:t}", &t), std::string("a\0b", 3));
    // Width counts bytes, the NUL included: three bytes and two spaces.
    EXPECT_EQ(fmt("{0:5t}|", &t), std::string("a\0b  |", 6));
    EXPECT_EQ(fmt("{0:-5t}", &t), std::string("  a\0b", 5));
    EXPECT_EQ(fmt("{0:t}", (GString *)nullptr), "(null)");
}

TEST(GStringFormat, Braces) {
    EXPECT_EQ(fmt("a{{b}}c"), "a{b}c");
    EXPECT_EQ(fmt("a}b"), "a}b");
    // The first two braces form an escaped pair and the third stands for itself, giving two.
    EXPECT_EQ(fmt("}}}"), "}}");
    EXPECT_EQ(fmt("{{{0:d}}}", 1), "{1}");
    EXPECT_EQ(fmt("plain text"), "plain text");
    EXPECT_EQ(fmt(""), "");
}

TEST(GStringFormat, MalformedPlaceholdersEndTheText) {
    // clang-format off
    const char *cases[][2] = {
        {"a{0:d", "a"},
        {"a{0:q}b", "a"},
        {"a{x}b", "a"},
        {"a{", "a"},
        {"a{0d}b", "a"},
        {"a{0:dd}b", "a"},
        {"a{0}b", "a"},
        {"a{1:d}b", "a"},
        {"a{-1:d}b", "a"},
        {"a{0:.}b", "a"},
        {"a{0:5}b", "a"},
        {"a{99999999999:d}", "a"},
    };
    // clang-format on
    for (auto &c : cases) {
        // The text before the bad placeholder is kept and the "b" after it is not. The argument 7
        // is passed for every row, even where no placeholder reads it.
        EXPECT_EQ(fmt(c[0], 7), c[1]) << c[0];
    }
}

TEST(GStringFormat, ArgumentsAreFetchedInOrderOfFirstUse) {
    EXPECT_EQ(fmt("{0:d} and {0:d}", 7), "7 and 7");
    // Varargs can only be walked in order, and without a spec for argument 0 its type is unknown,
    // so index 1 cannot be reached and the text ends there.
    EXPECT_EQ(fmt("x{1:d}", 1, 2), "x");
    EXPECT_EQ(fmt("{1:d}{0:d}", 1, 2), "");
    EXPECT_EQ(fmt("{0:d} {1:s} {0:x}", 255, "mid"), "255 mid ff");
    // The char is promoted to int on the way through the varargs, which is what c reads. 1.25
    // rounds up to 1.3.
    EXPECT_EQ(fmt("{0:s}{1:.1f}{2:t}{3:c}", "s", 1.25, nullptr, 'c'), "s1.3(null)c");
    // A reused value is read as the new spec's type.
    EXPECT_EQ(fmt("{0:d} {0:ux}", -1), "-1 ffffffff");
    // More than eight arguments make the store grow.
    EXPECT_EQ(fmt("{0:d}{1:d}{2:d}{3:d}{4:d}{5:d}{6:d}{7:d}{8:d}{9:d}{10:d}{9:d}{0:d}", 0, 1, 2, 3,
                  4, 5, 6, 7, 8, 9, 10),
              "01234567891090");
    // Mixed types must survive the growth too, so the ninth argument is a double read after
    // integers, a string and another double.
    EXPECT_EQ(fmt("{0:d}{1:lld}{2:s}{3:f}{4:ulx}{5:d}{6:d}{7:d}{8:g}", 1, 2LL, "3", 4.0, 5UL, 6, 7,
                  8, 9.0),
              "1234.56789");
}

TEST(GStringFormat, AppendfAndFormat) {
    GString s("n=");
    EXPECT_EQ(s.appendf("{0:d}, {1:s}", 3, "x"), &s);
    EXPECT_EQ(str(&s), "n=3, x");
    // The string itself can be an argument; it is read as it stands then.
    s.appendf("|{0:t}", &s);
    // The literal "|" is already in the string when {0:t} is read, so the copied text is "n=3, x|"
    // with the bar at its end.
    EXPECT_EQ(str(&s), "n=3, x|n=3, x|");
    std::unique_ptr<GString> f(GString::format("[{0:-3d}]", 1));
    EXPECT_EQ(str(f.get()), "[1  ]");
}
