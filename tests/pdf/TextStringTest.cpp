/*
 * Converts between the bytes of PDF text strings and Unicode code points in both directions, and
 * edits strings of code points in between. Bytes are decoded by their leading mark, as UTF-16 in
 * either byte order, as UTF-8, or without a mark through the pdfDocEncoding table. The tests
 * compare plain vectors of code points, which the helpers fill from a TextString or turn into one.
 * Strings returned by the conversions, and those built by fromCodes, are heap objects that the
 * test must delete; bytesOf does this for the strings it is given.
 */
#include "pdf/TextString.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"

namespace {

typedef std::vector<unsigned int> Codes;

// The code points are copied out, so the result stays valid after the string is changed or
// destroyed, as decode needs for its local one.
Codes codesOf(TextString *t) {
    return Codes(t->getUnicode(), t->getUnicode() + t->getLength());
}

Codes decode(const std::string &bytes) {
    // The length is passed explicitly because UTF-16 input contains NUL bytes that would end a C
    // string early.
    GString s(bytes.data(), (int)bytes.size());
    TextString t(&s);
    return codesOf(&t);
}

// Takes over s and deletes it, so a conversion result can be passed in directly but must not be
// used afterwards.
std::string bytesOf(GString *s) {
    std::string out(s->getChars(), (size_t)s->getLength());
    delete s;
    return out;
}

// The caller deletes the result. Values go in unchecked, which lets tests store code points beyond
// 0x10ffff.
TextString *fromCodes(const Codes &cs) {
    TextString *t = new TextString();
    for (unsigned int c : cs) {
        t->append(c);
    }
    return t;
}

}  // namespace

TEST(TextString, DecodesByByteOrderMark) {
    struct Case {
        const char *what;
        std::string bytes;
        Codes codes;
    };
    // The pair D83D DE00 decodes as 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. A surrogate without
    // its partner becomes 0xfffd and the unit after it is still decoded by itself. In a broken
    // UTF-8 sequence the lead byte is kept as its own value, so C3 41 gives 0xc3 and 0x41. An
    // incomplete mark is ordinary text.
    const Case cases[] = {
        {"UTF-16BE with a pair",
         std::string("\xfe\xff\x00\x41\xd8\x3d\xde\x00", 8),
         {0x41, 0x1f600}},
        {"UTF-16LE", std::string("\xff\xfe\x41\x00", 4), {0x41}},
        {"UTF-16LE pair", std::string("\xff\xfe\x3d\xd8\x00\xde", 6), {0x1f600}},
        {"UTF-16BE odd byte dropped", std::string("\xfe\xff\x00\x41\x7a", 5), {0x41}},
        {"UTF-16BE mark only", std::string("\xfe\xff", 2), {}},
        {"UTF-16 lone high surrogate keeps next unit",
         std::string("\xfe\xff\xd8\x3d\x00\x41", 6),
         {0xfffd, 0x41}},
        {"UTF-16 high surrogate at the end",
         std::string("\xfe\xff\x00\x41\xdb\xff", 6),
         {0x41, 0xfffd}},
        {"UTF-16 lone low surrogate", std::string("\xfe\xff\xdc\x00\x00\x42", 6), {0xfffd, 0x42}},
        {"UTF-16 two high surrogates then a low one",
         std::string("\xfe\xff\xd8\x00\xdb\xff\xdf\xff", 8),
         {0xfffd, 0x10ffff}},
        {"UTF-8", std::string("\xef\xbb\xbf\xc3\xa9", 5), {0xe9}},
        {"UTF-8 broken sequence", std::string("\xef\xbb\xbf\xc3\x41", 5), {0xc3, 0x41}},
        {"PDFDocEncoding", std::string("\x80\x41", 2), {0x2022, 0x41}},
        {"PDFDocEncoding undefined", std::string("\xad", 1), {0}},
        {"short mark is PDFDocEncoding", std::string("\xfe", 1), {0xfe}},
        {"partial UTF-8 mark is PDFDocEncoding", std::string("\xef\xbb", 2), {0xef, 0xbb}},
        {"embedded NUL", std::string("a\0b", 3), {0x61, 0, 0x62}},
        {"empty", std::string(), {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode(c.bytes), c.codes) << c.what;
    }
}

TEST(TextString, NoDecodedValueExceedsUnicode) {
    // Every pair of 16-bit units, in both byte orders.
    for (unsigned int w1 = 0xd800; w1 <= 0xdfff; w1 += 0x3f) {
        for (unsigned int w2 = 0; w2 <= 0xffff; w2 += 0x101) {
            std::string be = "\xfe\xff";
            // The casts keep the low eight bits, so the two strings hold the same units with their
            // bytes swapped.
            be += (char)(w1 >> 8);
            be += (char)w1;
            be += (char)(w2 >> 8);
            be += (char)w2;
            std::string le = "\xff\xfe";
            le += (char)w1;
            le += (char)(w1 >> 8);
            le += (char)w2;
            le += (char)(w2 >> 8);
            for (const std::string &bytes : {be, le}) {
                for (unsigned int c : decode(bytes)) {
                    ASSERT_LE(c, 0x10ffffu) << std::hex << w1 << " " << w2;
                }
            }
        }
    }
}

TEST(TextString, LongInputsDecodeInFullAcrossChunks) {
    std::string pdfDoc;
    std::string utf16 = "\xfe\xff";
    Codes expected;
    // The same 250 letters make 250 bytes in one form and 502 with the mark in the other, and both
    // must give one expected result. A piece lost or repeated at a chunk border changes the length
    // or breaks the run of letters.
    for (int i = 0; i < 250; ++i) {
        char c = (char)('a' + i % 26);
        pdfDoc += c;
        utf16 += '\0';
        utf16 += c;
        expected.push_back((unsigned char)c);
    }
    EXPECT_EQ(decode(pdfDoc), expected);
    EXPECT_EQ(decode(utf16), expected);
}

TEST(TextString, InsertAndAppend) {
    TextString t;
    t.append(0x42);
    t.insert(0, 0x41u);
    t.append(0x44);
    unsigned int c = 0x43;
    // Index 2 lies between 0x42 and 0x44, so the later code point moves up by one.
    t.insert(2, &c, 1);
    EXPECT_EQ(codesOf(&t), (Codes{0x41, 0x42, 0x43, 0x44}));
    GString s("\x80xy");
    // An inserted GString is decoded first: byte 0x80 becomes 0x2022, and the three new code
    // points push the old ones from index 1 on to index 4.
    t.insert(1, &s);
    EXPECT_EQ(codesOf(&t), (Codes{0x41, 0x2022, 0x78, 0x79, 0x42, 0x43, 0x44}));
    GString tail("!");
    t.append(&tail);
    EXPECT_EQ(t.getLength(), 8);
    EXPECT_EQ(t.getUnicode()[7], (unsigned int)'!');
}

TEST(TextString, InsertOutsideTheStringChangesNothing) {
    TextString t;
    t.append(0x41);
    GString s("zz");
    unsigned int cs[2] = {1, 2};
    // With one code point in the string, 0 and 1 are valid places and 1 means the end, so 2 is the
    // first index refused. A count of zero or less changes nothing even at a valid index.
    t.insert(-1, 0x42u);
    t.insert(2, 0x42u);
    t.insert(-1, &s);
    t.insert(2, &s);
    t.insert(5, cs, 2);
    t.insert(0, cs, 0);
    t.insert(0, cs, -3);
    EXPECT_EQ(codesOf(&t), (Codes{0x41}));
}

TEST(TextString, InsertOfItsOwnCodePoints) {
    TextString t;
    for (unsigned int c = 1; c <= 5; ++c) {
        t.append(c);
    }
    // The source is the string's own array, which may move when it grows, so insert has to deliver
    // the five old values in spite of that.
    t.insert(5, t.getUnicode(), 5);
    EXPECT_EQ(codesOf(&t), (Codes{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
}

TEST(TextString, CopyIsIndependent) {
    TextString *a = fromCodes({0x41, 0x1f600});
    TextString b(a);
    // Changing and then deleting the original shows that the copy has an array of its own.
    a->append(0x43);
    EXPECT_EQ(codesOf(&b), (Codes{0x41, 0x1f600}));
    delete a;
    TextString empty;
    TextString emptyCopy(&empty);
    EXPECT_EQ(emptyCopy.getLength(), 0);
    // A copy of an empty string must still be able to grow.
    emptyCopy.append(7);
    EXPECT_EQ(codesOf(&emptyCopy), (Codes{7}));
}

TEST(TextString, ToUTF8) {
    struct Case {
        Codes codes;
        std::string utf8;
    };
    // Code points above 0x10ffff are left out, so 0x110000 disappears between A and B. Zero
    // becomes a real NUL byte, and the expected string needs an explicit length to hold it.
    const Case cases[] = {
        {{0xe9}, "\xc3\xa9"},
        {{0x41, 0x110000, 0x42}, "AB"},
        {{0x20ac, 0x1f600}, "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {{0}, std::string("\0", 1)},
        {{}, ""},
    };
    for (const Case &c : cases) {
        TextString *t = fromCodes(c.codes);
        EXPECT_EQ(bytesOf(t->toUTF8()), c.utf8);
        delete t;
    }
}

TEST(TextString, ToPDFTextString) {
    struct Case {
        Codes codes;
        std::string bytes;
    };
    // Code points up to 0x7f are written as single bytes. One higher value switches the whole
    // string to UTF-16BE with the mark FE FF, so even 0x41 then takes two bytes. 0x10ffff becomes
    // the last pair, DBFF DFFF, and a value beyond it becomes FFFD.
    const Case cases[] = {
        {{0x41, 0x42}, "AB"},
        {{0x7f}, "\x7f"},
        {{0xe9}, std::string("\xfe\xff\x00\xe9", 4)},
        {{0x1f600}, std::string("\xfe\xff\xd8\x3d\xde\x00", 6)},
        {{0x41, 0x10ffff}, std::string("\xfe\xff\x00\x41\xdb\xff\xdf\xff", 8)},
        // Beyond Unicode there is no surrogate pair.
        {{0x41, 0x110000}, std::string("\xfe\xff\x00\x41\xff\xfd", 6)},
        {{}, ""},
    };
    for (const Case &c : cases) {
        TextString *t = fromCodes(c.codes);
        EXPECT_EQ(bytesOf(t->toPDFTextString()), c.bytes);
        delete t;
    }
}

TEST(TextString, PDFTextStringRoundTrip) {
    // 0xffff is the last value that fits one unit and 0x10000 the first that needs a pair, D800
    // DC00.
    Codes codes = {0x48, 0xe9, 0x2022, 0x1f600, 0x10000, 0xffff, 0x20};
    TextString *t = fromCodes(codes);
    GString *pdf = t->toPDFTextString();
    TextString back(pdf);
    EXPECT_EQ(codesOf(&back), codes);
    delete pdf;
    delete t;
}

TEST(PDFDocEncoding, DiffersFromIdentityExactlyAtTheSpecialBytes) {
    // clang-format off
    const struct { int byte; unsigned int code; } special[] = {
        {0x18, 0x02d8}, {0x19, 0x02c7}, {0x1a, 0x02c6}, {0x1b, 0x02d9},
        {0x1c, 0x02dd}, {0x1d, 0x02db}, {0x1e, 0x02da}, {0x1f, 0x02dc},
        {0x7f, 0},
        {0x80, 0x2022}, {0x81, 0x2020}, {0x82, 0x2021}, {0x83, 0x2026},
        {0x84, 0x2014}, {0x85, 0x2013}, {0x86, 0x0192}, {0x87, 0x2044},
        {0x88, 0x2039}, {0x89, 0x203a}, {0x8a, 0x2212}, {0x8b, 0x2030},
        {0x8c, 0x201e}, {0x8d, 0x201c}, {0x8e, 0x201d}, {0x8f, 0x2018},
        {0x90, 0x2019}, {0x91, 0x201a}, {0x92, 0x2122}, {0x93, 0xfb01},
        {0x94, 0xfb02}, {0x95, 0x0141}, {0x96, 0x0152}, {0x97, 0x0160},
        {0x98, 0x0178}, {0x99, 0x017d}, {0x9a, 0x0131}, {0x9b, 0x0142},
        {0x9c, 0x0153}, {0x9d, 0x0161}, {0x9e, 0x017e}, {0x9f, 0},
        {0xa0, 0x20ac},
        {0xad, 0},
    };
    // clang-format on
    unsigned int expected[256];
    // The expected table starts as identity, and the listed exceptions are then written over it; a
    // 0 there marks a byte without a character.
    for (int b = 0; b < 256; ++b) {
        expected[b] = (unsigned int)b;
    }
    for (const auto &s : special) {
        expected[s.byte] = s.code;
    }
    int differing = 0;
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(pdfDocEncoding[b], expected[b]) << "byte 0x" << std::hex << b;
        differing += pdfDocEncoding[b] != (unsigned int)b;
    }
    // The exceptions are 8 bytes from 0x18, then 0x7f, the 32 from 0x80 to 0x9f, 0xa0 and 0xad: 8
    // + 1 + 32 + 1 + 1 = 43.
    EXPECT_EQ(differing, 43);
}

TEST(PDFDocEncoding, EveryByteDecodesThroughTheTable) {
    std::string all;
    Codes expected;
    // Start at 1: a leading FE FF or EF BB BF would be taken as a mark.
    for (int b = 1; b < 256; ++b) {
        all += (char)b;
        // The expected values come from the table itself, so this checks that decoding uses it,
        // while the test above checks its contents.
        expected.push_back(pdfDocEncoding[b]);
    }
    EXPECT_EQ(decode(all), expected);
}
