// Tests of the CFF reader: the fixture fonts written by
// tools/gen-sfnt-fixtures.py (checked there against fontTools), fonts laid out
// here byte by byte for the edge cases, and hostile or damaged data, which
// must be refused without reading outside the buffer.

#include "fontfiles/FoFiType1C.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "base/GHash.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/FontEncodingTables.h"
#include "support/CffWriter.h"
#include "support/ExactBuffer.h"
#include "support/FontFixtures.h"

using varntest::be;
using varntest::cffIndex;
using varntest::CffWriter;
using varntest::cidKeyed;
using varntest::dInt;
using varntest::dInt5;
using varntest::dOp;
using varntest::ExactBuffer;
using varntest::fontFixturePath;
using varntest::nameKeyed;
using varntest::num;
using varntest::op;
using varntest::Pieces;
using varntest::posOf;
using varntest::raw;
using varntest::readFontFixture;
using varntest::sizeOf;

namespace {

// Reaches the parser's state: constructed directly over the bytes, parsed
// on request.
class Type1CProbe : public FoFiType1C {
  public:
    // The element and INDEX tests build a probe and call getOp or getIndex at once, with no parse
    // first, so the bytes need not form a font.
    Type1CProbe(char *fileA, int lenA) : FoFiType1C(fileA, lenA, 0) {}
    // Hands back the result of parse() while the object stays in the caller's hands, so the parsed
    // state can be looked at directly.
    int runParse() { return parse(); }
    using FoFiType1C::charset;
    using FoFiType1C::fdSelect;
    using FoFiType1C::gsubrBias;
    using FoFiType1C::nFDs;
    using FoFiType1C::nOps;
    using FoFiType1C::ops;
    using FoFiType1C::privateDicts;
    using FoFiType1C::stringIdx;
    using FoFiType1C::topDict;
};

// A font parsed in place, for tests that need the parser's own fields rather than just the public
// queries. Check ok before reading any of them.
struct ParsedFont {
    explicit ParsedFont(const std::string &bytes) : buf(bytes), probe(buf.get(), buf.size()) {
        ok = probe.runParse();
    }
    // buf has to stay declared before probe: members are initialized in the order of their
    // declaration, and probe's initializer takes buf's pointer and size. It also makes probe go
    // away before the bytes it reads.
    ExactBuffer buf;
    Type1CProbe probe;
    int ok;
};

// getGlyphName hands over a new string, so the text is copied out before the delete. A glyph
// without a name gives "<null>", which lets the tests compare plain strings.
std::string glyphName(FoFiType1C *ff, int gid) {
    GString *s = ff->getGlyphName(gid);
    std::string r = s ? s->getChars() : "<null>";
    delete s;
    return r;
}

// Gives "<null>" both for a font without an encoding and for a code without a name. Tests that
// care which one it is compare getEncoding() itself.
std::string encodingAt(FoFiType1C *ff, int code) {
    const char *const *enc = ff->getEncoding();
    return enc && enc[code] ? enc[code] : "<null>";
}

// Turns a cleared ok flag into "<bad>", so a string id that does not resolve shows up in the
// comparison with the expected text.
std::string sidString(FoFiType1C *ff, int sid) {
    char buf[256];
    int ok = 1;
    ff->getString(sid, buf, &ok);
    return ok ? buf : "<bad>";
}

// The buffer remains the caller's and has to live as long as the font. The tests declare it before
// the unique_ptr, since locals are destroyed in reverse order. The non-const reference also keeps
// a temporary buffer from being passed.
FoFiType1C *makeFrom(ExactBuffer &buf) {
    return FoFiType1C::make(buf.get(), buf.size());
}

//------------------------------------------------------------------------
// Fixture fonts
//------------------------------------------------------------------------

TEST(FoFiType1CFixtures, EncodingFormat0AndCharsetFormat0) {
    ExactBuffer buf(readFontFixture("cff-enc0-cs0.cff"));
    std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
    ASSERT_TRUE(ff);
    EXPECT_STREQ(ff->getName(), "FixtureEnc0");
    EXPECT_FALSE(ff->isCIDFont());
    ASSERT_EQ(ff->getNumGlyphs(), 8);
    // Both sources of names are covered: A to D and Eacute are CFF standard strings, while uni0416
    // and alpha.alt are not and have to come from the font's String INDEX.
    const char *names[8] = {".notdef", "A", "B", "C", "D", "Eacute", "uni0416", "alpha.alt"};
    for (int gid = 0; gid < 8; ++gid) {
        EXPECT_EQ(glyphName(ff.get(), gid), names[gid]) << gid;
    }
    EXPECT_EQ(encodingAt(ff.get(), 0x41), "A");
    EXPECT_EQ(encodingAt(ff.get(), 0x44), "D");
    EXPECT_EQ(encodingAt(ff.get(), 0xC9), "Eacute");
    EXPECT_EQ(encodingAt(ff.get(), 0xA0), "uni0416");
    EXPECT_EQ(encodingAt(ff.get(), 0x61), "alpha.alt");
    // StandardEncoding has "space" at 0x20, so a null here shows that the font's own encoding
    // starts out empty and is not laid over the standard one.
    EXPECT_EQ(encodingAt(ff.get(), 0x20), "<null>");
    double mat[6];
    ff->getFontMatrix(mat);
    // Twice the default scale of 0.001, so the values must come from the file's FontMatrix.
    EXPECT_DOUBLE_EQ(mat[0], 0.002);
    EXPECT_DOUBLE_EQ(mat[3], 0.002);
    EXPECT_DOUBLE_EQ(mat[1], 0);
}

TEST(FoFiType1CFixtures, TopAndPrivateDictValues) {
    ParsedFont f(readFontFixture("cff-enc0-cs0.cff"));
    ASSERT_TRUE(f.ok);
    const Type1CTopDict &top = f.probe.topDict;
    EXPECT_EQ(sidString(&f.probe, top.versionSID), "001.002");
    EXPECT_EQ(sidString(&f.probe, top.noticeSID), "Fixture notice");
    EXPECT_DOUBLE_EQ(top.italicAngle, -12.5);
    EXPECT_DOUBLE_EQ(top.fontBBox[0], -50);
    EXPECT_DOUBLE_EQ(top.fontBBox[3], 900);
    EXPECT_DOUBLE_EQ(top.underlinePosition, -100);
    EXPECT_EQ(top.charstringType, 2);
    EXPECT_TRUE(top.hasFontMatrix);
    ASSERT_EQ(f.probe.nFDs, 1);
    const Type1CPrivateDict &p = f.probe.privateDicts[0];
    // The DICT stores differences and the parser keeps running sums: -20, 20, 430, 20, 220, 30
    // become -20, 0, 430, 450, 670, 700.
    const int blues[6] = {-20, 0, 430, 450, 670, 700};
    ASSERT_EQ(p.nBlueValues, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p.blueValues[i], blues[i]);
    }
    EXPECT_TRUE(p.hasStdHW);
    EXPECT_DOUBLE_EQ(p.stdHW, 90);
    EXPECT_DOUBLE_EQ(p.stdVW, 88);
    EXPECT_DOUBLE_EQ(p.blueScale, 0.0375);
    EXPECT_EQ(p.blueShift, 7);
    EXPECT_TRUE(p.hasForceBold);
    EXPECT_EQ(p.forceBold, 1);
    EXPECT_DOUBLE_EQ(p.defaultWidthX, 500);
    // The Int flags record how the width was written: 500 is an integer operand and sets the flag,
    // 2.5 is a real and leaves it 0.
    EXPECT_EQ(p.defaultWidthXInt, 1);
    EXPECT_DOUBLE_EQ(p.nominalWidthX, 2.5);
    EXPECT_EQ(p.nominalWidthXInt, 0);
    EXPECT_DOUBLE_EQ(p.expansionFactor, 0.06);
    // The local Subrs follow the Private DICT and hold three subroutines.
    ASSERT_GT(p.subrsOffset, 0);
    Type1CIndex subrs;
    int ok = 1;
    // subrsOffset is passed on as a position in the file. The operand in the DICT counts from the
    // start of the Private DICT, so the parser has already added that start.
    f.probe.getIndex(p.subrsOffset, &subrs, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(subrs.len, 3);
}

TEST(FoFiType1CFixtures, EncodingFormat1WithSupplementAndCharsetFormat1) {
    ExactBuffer buf(readFontFixture("cff-enc1sup-cs1.cff"));
    std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
    ASSERT_TRUE(ff);
    ASSERT_EQ(ff->getNumGlyphs(), 9);
    const char *names[9] = {".notdef", "a", "b", "c", "d", "e", "x", "y", "z"};
    for (int gid = 0; gid < 9; ++gid) {
        EXPECT_EQ(glyphName(ff.get(), gid), names[gid]);
    }
    // The ranges cover a to e from 0x61 and x to z from 0x78, with 0x66 as the first code in the
    // gap between them. Codes 0xE4 and 0x20 come from the supplement, which gives second codes to
    // glyphs the ranges have already encoded.
    const struct {
        int code;
        const char *name;
    } cases[] = {{0x61, "a"}, {0x65, "e"}, {0x66, "<null>"}, {0x78, "x"},
                 {0x7A, "z"}, {0xE4, "a"}, {0x20, "c"},      {0x41, "<null>"}};
    for (const auto &c : cases) {
        EXPECT_EQ(encodingAt(ff.get(), c.code), c.name) << c.code;
    }
    GHash *map = ff->getNameToGIDMap();
    EXPECT_EQ(map->lookupInt("a"), 1);
    EXPECT_EQ(map->lookupInt("z"), 8);
    // The nine names are all different, and .notdef is counted among them.
    EXPECT_EQ(map->getLength(), 9);
    delete map;
    // Starts at -1 so that the 0 below proves the call wrote the count, even though a name-keyed
    // font has no CID map to return.
    int n = -1;
    EXPECT_EQ(ff->getCIDToGIDMap(&n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(FoFiType1CFixtures, PredefinedEncodingsAndCharsets) {
    {
        ExactBuffer buf(readFontFixture("cff-expert-cs2.cff"));
        std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
        ASSERT_TRUE(ff);
        // This compares addresses: a predefined encoding is the shared table itself, not a copy of
        // it.
        EXPECT_EQ(ff->getEncoding(), fofiType1ExpertEncoding);
        ASSERT_EQ(ff->getNumGlyphs(), 12);
        // The Expert Subset charset is not simply the string ids in order, but its first entries
        // need care here: glyph 1 is expected at string 229 and glyph 10 at 238, and glyph 11
        // below is a custom name.
        for (int gid = 1; gid <= 10; ++gid) {
            EXPECT_EQ(glyphName(ff.get(), gid), fofiType1CStdStrings[228 + gid]);
        }
        EXPECT_EQ(glyphName(ff.get(), 11), "zzz.custom");
    }
    {
        ExactBuffer buf(readFontFixture("cff-std-isoadobe.cff"));
        std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
        ASSERT_TRUE(ff);
        EXPECT_EQ(ff->getEncoding(), fofiType1StandardEncoding);
        ASSERT_EQ(ff->getNumGlyphs(), 12);
        // In the ISOAdobe charset a glyph's index is its string id, so names can be looked up by
        // gid directly.
        for (int gid = 0; gid < 12; ++gid) {
            EXPECT_EQ(glyphName(ff.get(), gid), fofiType1CStdStrings[gid]);
        }
    }
    {
        ParsedFont f(readFontFixture("cff-expertsubset.cff"));
        ASSERT_TRUE(f.ok);
        // The parser points at the shared charset table, so the address is compared. The next
        // check then goes through it in two steps, from gid to string id and from string id to
        // name.
        EXPECT_EQ(f.probe.charset, fofiType1CExpertSubsetCharset);
        EXPECT_EQ(glyphName(&f.probe, 3), fofiType1CStdStrings[fofiType1CExpertSubsetCharset[3]]);
    }
}

TEST(FoFiType1CFixtures, CIDKeyedWithFDSelectFormat0) {
    ParsedFont f(readFontFixture("cff-cid-fds0.cff"));
    ASSERT_TRUE(f.ok);
    FoFiType1C *ff = &f.probe;
    EXPECT_TRUE(ff->isCIDFont());
    // A CID-keyed font selects glyphs by CID, so there is no table from codes to names.
    EXPECT_EQ(ff->getEncoding(), nullptr);
    ASSERT_EQ(ff->getNumGlyphs(), 6);
    ASSERT_EQ(f.probe.nFDs, 2);
    const int fds[6] = {0, 0, 1, 1, 0, 1};
    for (int gid = 0; gid < 6; ++gid) {
        EXPECT_EQ(f.probe.fdSelect[gid], fds[gid]) << gid;
    }
    EXPECT_EQ(sidString(ff, f.probe.topDict.registrySID), "Adobe");
    EXPECT_EQ(sidString(ff, f.probe.topDict.orderingSID), "Identity");
    const Type1CPrivateDict *p = f.probe.privateDicts;
    EXPECT_EQ(p[0].nBlueValues, 2);
    EXPECT_DOUBLE_EQ(p[0].defaultWidthX, 300);
    EXPECT_TRUE(p[1].hasStdHW);
    EXPECT_DOUBLE_EQ(p[1].stdHW, 77);
    // Each Font DICT keeps a matrix of its own next to its Private values. This one belongs to the
    // second dictionary and plays no part in getFontMatrix, checked below.
    EXPECT_TRUE(p[1].hasFontMatrix);
    EXPECT_DOUBLE_EQ(p[1].fontMatrix[0], 0.0005);

    int n = 0;
    int *map = ff->getCIDToGIDMap(&n);
    ASSERT_EQ(n, 12);
    // The map is as long as the highest CID plus one: the last two glyphs have CIDs 10 and 11, so
    // n is 12. CIDs 4 to 9 name no glyph and hold 0, the same value as CID 0, so a missing CID
    // reads as .notdef.
    const int expected[12] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 4, 5};
    for (int cid = 0; cid < 12; ++cid) {
        EXPECT_EQ(map[cid], expected[cid]) << cid;
    }
    // The map is allocated for the caller, who releases it with gfree and not with delete.
    gfree(map);

    // The Top DICT matrix 1 0 0 1 0 0 applied to the first Font DICT's.
    double mat[6];
    ff->getFontMatrix(mat);
    const double m[6] = {0.001, 0, 0, 0.001, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(mat[i], m[i]) << i;
    }
}

TEST(FoFiType1CFixtures, CIDKeyedWithFDSelectFormat3) {
    ParsedFont f(readFontFixture("cff-cid-fds3.cff"));
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.probe.nFDs, 3);
    ASSERT_EQ(f.probe.getNumGlyphs(), 4);
    const int fds[4] = {2, 2, 1, 1};
    for (int gid = 0; gid < 4; ++gid) {
        EXPECT_EQ(f.probe.fdSelect[gid], fds[gid]);
    }
    // The default is 7, so 5 shows that the third Font DICT's own Private DICT was read.
    EXPECT_EQ(f.probe.privateDicts[2].blueShift, 5);
    EXPECT_EQ(f.probe.topDict.supplement, 6);
    int n = 0;
    int *map = f.probe.getCIDToGIDMap(&n);
    ASSERT_EQ(n, 10);
    // CIDs need not rise with the glyph index: glyphs 1, 2 and 3 have CIDs 5, 3 and 9. The map is
    // the inverse of that list, which makes entry 3 hold 2 and entry 5 hold 1.
    const int expected[10] = {0, 0, 0, 2, 0, 1, 0, 0, 0, 3};
    for (int cid = 0; cid < 10; ++cid) {
        EXPECT_EQ(map[cid], expected[cid]);
    }
    gfree(map);
    // Only the first Font DICT's matrix counts, and it has none.
    double mat[6];
    f.probe.getFontMatrix(mat);
    EXPECT_DOUBLE_EQ(mat[0], 0.001);
}

TEST(FoFiType1CFixtures, LoadReadsAndOwnsTheFile) {
    // No buffer is kept on this side: load reads the file itself, and the font has to answer from
    // bytes that it holds.
    std::unique_ptr<FoFiType1C> ff(FoFiType1C::load(fontFixturePath("cff-enc0-cs0.cff").c_str()));
    ASSERT_TRUE(ff);
    EXPECT_STREQ(ff->getName(), "FixtureEnc0");
    EXPECT_EQ(FoFiType1C::load(fontFixturePath("no-such-font.cff").c_str()), nullptr);
}

TEST(FoFiType1CFixtures, NameAndEncodingOutliveTheBytes) {
    std::string bytes = readFontFixture("cff-enc0-cs0.cff");
    std::vector<char> copy(bytes.begin(), bytes.end());
    std::unique_ptr<FoFiType1C> ff(FoFiType1C::make(copy.data(), (int)copy.size()));
    ASSERT_TRUE(ff);
    // The bytes are overwritten and not freed, so reading them stays well defined and a name still
    // pointing into them would show up as a wrong string. Only the name and the encoding are asked
    // for after this point.
    std::fill(copy.begin(), copy.end(), '\xAA');
    EXPECT_STREQ(ff->getName(), "FixtureEnc0");
    EXPECT_EQ(encodingAt(ff.get(), 0xC9), "Eacute");
}

TEST(FoFiType1CFixtures, HostileFilesAreRefused) {
    const char *files[] = {
        "cff-hostile-charstrings.cff", "cff-hostile-charset.cff", "cff-hostile-private.cff",
        "cff-hostile-privsize.cff",    "cff-hostile-index.cff",   "cff-hostile-count.cff",
        "cff-hostile-fdselect.cff",    "cff-truncated.cff",
    };
    for (const char *name : files) {
        ExactBuffer buf(readFontFixture(name));
        // Refusal means that make returns null, so there is nothing to release when the check
        // holds. The file name in the message tells which entry of the list got through.
        EXPECT_EQ(makeFrom(buf), nullptr) << name;
    }
}

// Every prefix and every single-byte corruption of every fixture either parses
// or is refused; whatever parses answers every query inside its buffer.
void exerciseFont(FoFiType1C *ff) {
    // The answers are thrown away, because on damaged data nothing is known about their values;
    // what counts is that each query finishes. Results that the caller owns are released on the
    // way, so the many rounds do not pile up memory.
    ff->getName();
    ff->getEncoding();
    for (int gid = 0; gid < ff->getNumGlyphs(); ++gid) {
        // The name may be null when its string id does not resolve, and delete accepts that.
        delete ff->getGlyphName(gid);
    }
    delete ff->getNameToGIDMap();
    int n;
    // For a name-keyed font the map is null, so this relies on gfree taking a null pointer, as
    // free does.
    gfree(ff->getCIDToGIDMap(&n));
    double mat[6];
    ff->getFontMatrix(mat);
}

TEST(FoFiType1CRobustness, DamagedFixtures) {
    const char *files[] = {"cff-enc0-cs0.cff",     "cff-enc1sup-cs1.cff", "cff-expert-cs2.cff",
                           "cff-std-isoadobe.cff", "cff-cid-fds0.cff",    "cff-cid-fds3.cff"};
    for (const char *name : files) {
        std::string bytes = readFontFixture(name);
        // Starts at zero bytes and stops one short of the full file. Each prefix gets a buffer of
        // its own length, so the end of the data is the end of the buffer too.
        for (size_t len = 0; len < bytes.size(); ++len) {
            ExactBuffer buf(bytes.substr(0, len));
            std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
            if (ff) {
                exerciseFont(ff.get());
            }
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Three values per byte: the smallest, the largest, and the old one with its top bit
            // flipped, such as 0x12 to 0x92. When a byte already holds 0x00 or 0xFF, one round
            // runs on the intact font, which does no harm.
            for (int v : {0x00, 0xFF, bytes[i] ^ 0x80}) {
                std::string bad = bytes;
                bad[i] = (char)v;
                ExactBuffer buf(bad);
                std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
                if (ff) {
                    exerciseFont(ff.get());
                }
            }
        }
    }
}

//------------------------------------------------------------------------
// DICT and charstring elements
//------------------------------------------------------------------------

struct OpCase {
    // Elements with a zero byte inside are built with an explicit length, since a plain literal
    // would end at that zero.
    std::string bytes;
    // Nonzero reads the bytes by charstring rules. The two forms differ at 0x1d and 0x1e, which
    // begin a long integer and a real in a DICT but are operators in a charstring, and at 0xff,
    // which begins a 16.16 number only in a charstring.
    int charstring;
    Type1COpKind kind;
    double value;  // operator code for operators
    int length;    // bytes taken
};

// One byte from 0x20 to 0xf6 stands for itself less 139, so 0x20 is -107. Two-byte forms add 108:
// fa ff is (250-247)*256+255+108 = 1131, and fe ff is the same with the sign turned. Reals are
// packed as half-bytes, where a is the point, b is E, c is E-, e is minus and f ends the number:
// 2a 5f reads "2.5" and 1c 3f reads "1E-3".
TEST(FoFiType1COps, ElementDecoding) {
    // clang-format off
    const OpCase cases[] = {
        {"\x8b", 0, type1COpInteger, 0, 1},
        {"\x20", 0, type1COpInteger, -107, 1},
        {"\xf6", 0, type1COpInteger, 107, 1},
        {std::string("\xf7\x00", 2), 0, type1COpInteger, 108, 2},
        {"\xfa\xff", 0, type1COpInteger, 1131, 2},
        {std::string("\xfb\x00", 2), 0, type1COpInteger, -108, 2},
        {"\xfe\xff", 0, type1COpInteger, -1131, 2},
        {"\x1c\xff\xff", 0, type1COpInteger, -1, 3},
        {std::string("\x1c\x7f\x00", 3), 1, type1COpInteger, 32512, 3},
        {std::string("\x1d\x00\x01\x00\x00", 5), 0, type1COpInteger, 65536, 5},
        {"\x1d\xff\xff\xff\xfe", 0, type1COpInteger, -2, 5},
        {"\x1e\x2a\x5f", 0, type1COpFloat, 2.5, 3},
        {"\x1e\x1c\x3f", 0, type1COpFloat, 0.001, 3},
        {"\x1e\xe2\xa2\x5f", 0, type1COpFloat, -2.25, 4},
        {"\x1e\x1b\x2f", 0, type1COpFloat, 100, 3},
        {"\x1e\xa5\xff", 0, type1COpFloat, 0.5, 3},
        {"\x1e\x1d\x2f", 0, type1COpFloat, 1, 3},          // a blank ends the value
        {"\x1e\xf1", 0, type1COpFloat, 0, 2},              // no digits at all
        {std::string("\xff\x00\x01\x80\x00", 5), 1, type1COpFloat, 1.5, 5},
        {std::string("\xff\xff\xff\x80\x00", 5), 1, type1COpFloat, -0.5, 5},
        {"\x0c\x1e", 0, type1COpOperator, 3102, 2},
        {"\x0c\x14", 0, type1COpOperator, 3092, 2},
        {"\x11", 0, type1COpOperator, 17, 1},
        {"\x1d", 1, type1COpOperator, 29, 1},
        {"\x1e", 1, type1COpOperator, 30, 1},
        {"\xff", 0, type1COpOperator, 255, 1},
        {"\x16", 0, type1COpOperator, 22, 1},
    };
    // clang-format on
    for (const OpCase &c : cases) {
        std::string bytes = c.bytes + "\x8b";  // a trailing element that must not be taken
        ExactBuffer buf(bytes);
        // parse() is not called: getOp needs just the bytes and a start position, and the operand
        // stack of a new object is empty.
        Type1CProbe p(buf.get(), buf.size());
        int ok = 1;
        int next = p.getOp(0, c.charstring, &ok);
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_TRUE(ok);
        // The returned position is that of the next element. With a start of 0 it equals the
        // length, and a larger value would mean the trailing byte was taken as well.
        EXPECT_EQ(next, c.length);
        ASSERT_EQ(p.nOps, 1);
        EXPECT_EQ(p.ops[0].kind, c.kind);
        if (c.kind == type1COpOperator) {
            // A two-byte operator is the escape byte 12 shifted up by eight bits plus the second
            // byte: 0c 1e is 3072+30 = 3102.
            EXPECT_EQ(p.ops[0].op, (int)c.value);
        } else {
            // toFloat serves integers and reals alike. For the 16.16 form the value is the signed
            // 32-bit number over 65536: 00 01 80 00 is 98304/65536 = 1.5.
            EXPECT_DOUBLE_EQ(p.ops[0].toFloat(), c.value);
        }
    }
}

// Each element is cut off before it is complete: an integer without all its bytes, an escape
// without its second byte, or a real whose data end before the closing f half-byte.
TEST(FoFiType1COps, TruncatedElementsFail) {
    const char *cases[] = {"\x1c\x01", "\x1d\x00\x00", "\xf7", "\xfb", "\x0c", "\x1e\x12"};
    for (const char *c : cases) {
        std::string bytes(c);
        ExactBuffer buf(bytes);
        Type1CProbe p(buf.get(), buf.size());
        int ok = 1;
        p.getOp(0, 0, &ok);
        EXPECT_FALSE(ok) << testing::PrintToString(bytes);
        // An element that fails must not leave a half-read entry on the stack.
        EXPECT_EQ(p.nOps, 0);
    }
    // With no data at all even the first byte is out of reach, so the call has to fail before it
    // looks at any element type.
    ExactBuffer empty(std::string(""));
    Type1CProbe p(empty.get(), 0);
    int ok = 1;
    p.getOp(0, 1, &ok);
    EXPECT_FALSE(ok);
}

// A real without an end mark must not run on through the data. Here 80 digits are on offer, and
// reading stops after 64 without an error.
TEST(FoFiType1COps, EndlessRealStopsAfter64Characters) {
    std::string bytes = "\x1e" + std::string(40, '\x11');
    ExactBuffer buf(bytes);
    Type1CProbe p(buf.get(), buf.size());
    int ok = 1;
    int next = p.getOp(0, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(next, 33);  // 32 bytes of two digits each
    EXPECT_EQ(p.ops[0].kind, type1COpFloat);
    // Sixty-four ones are about 1.1e63, and one digit fewer would give about 1.1e62, so the bound
    // shows that the full 64 characters went into the value.
    EXPECT_GT(p.ops[0].flt, 1e63);
}

// C library number functions follow LC_NUMERIC, and under a decimal comma they would read "2.5" as
// 2. The test therefore parses a real while such a locale is active.
TEST(FoFiType1COps, RealsIgnoreTheProcessLocale) {
    const char *locales[] = {"de_DE.UTF-8", "de_DE.utf8",  "fr_FR.UTF-8",
                             "fr_FR.utf8",  "nl_NL.UTF-8", "ru_RU.UTF-8"};
    // Copied into a string because the pointer from setlocale may be overwritten by a later call.
    std::string old = setlocale(LC_NUMERIC, nullptr);
    const char *found = nullptr;
    for (const char *l : locales) {
        // A successful call also switches the locale, so the loop stops with the first installed
        // one in force. A failed call changes nothing, which is why the skip below has nothing to
        // restore.
        if (setlocale(LC_NUMERIC, l)) {
            found = l;
            break;
        }
    }
    if (!found) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    ExactBuffer buf(std::string("\x1e\x2a\x5f"));
    Type1CProbe p(buf.get(), buf.size());
    int ok = 1;
    p.getOp(0, 0, &ok);
    // The old locale comes back before the result is checked, so the check and the tests that
    // follow run under the usual settings.
    setlocale(LC_NUMERIC, old.c_str());
    EXPECT_DOUBLE_EQ(p.ops[0].flt, 2.5) << found;
}

// Sixty integers of value 1 and one operator make 61 elements for 49 places. The extra ones are
// still read, so the position moves on and ok stays set, but they are not stored.
TEST(FoFiType1COps, StackHoldsAtMost49Entries) {
    std::string bytes(60, '\x8c');
    bytes += '\x05';
    ExactBuffer buf(bytes);
    Type1CProbe p(buf.get(), buf.size());
    int ok = 1;
    int pos = 0;
    // Testing ok as well ends the loop after a failure, when the returned position may not have
    // moved forward.
    while (pos < buf.size() && ok) {
        pos = p.getOp(pos, 0, &ok);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(p.nOps, 49);
    EXPECT_EQ(p.ops[48].kind, type1COpInteger);  // the operator was dropped
}

TEST(FoFiType1COps, Conversions) {
    Type1COp i{};
    // kind decides which field the conversions read, so it has to be set together with the
    // matching field.
    i.kind = type1COpInteger;
    i.intgr = -7;
    EXPECT_EQ(i.toInt(), -7);
    EXPECT_TRUE(i.isNegative());
    EXPECT_FALSE(i.isZero());

    Type1COp f{};
    f.kind = type1COpFloat;
    f.flt = -2.9;
    // Conversion cuts toward zero, so -2.9 becomes -2 and not -3.
    EXPECT_EQ(f.toInt(), -2);
    f.flt = 3e9;
    // 3e9 is above INT_MAX (2147483647). Casting it to int would be undefined, and the defined
    // answer is 0.
    EXPECT_EQ(f.toInt(), 0);
    f.flt = 0;
    EXPECT_TRUE(f.isZero());

    Type1COp r{};
    r.kind = type1COpRational;
    r.rat.num = 7;
    r.rat.den = -2;
    // 7 / -2 is -3.5 and is cut toward zero to -3. The sign sits in the denominator alone, so
    // isNegative has to look at both parts.
    EXPECT_EQ(r.toInt(), -3);
    EXPECT_DOUBLE_EQ(r.toFloat(), -3.5);
    EXPECT_TRUE(r.isNegative());
    r.rat.den = 0;
    // A zero denominator gives 0 in both conversions, so no division takes place.
    EXPECT_EQ(r.toInt(), 0);
    EXPECT_DOUBLE_EQ(r.toFloat(), 0);
    r.rat.num = INT_MIN;
    r.rat.den = -1;
    // INT_MIN / -1 would be 2147483648, one more than int can hold, and the division itself can
    // trap. The result is held at INT_MAX, unlike the real above, which falls back to 0.
    EXPECT_EQ(r.toInt(), INT_MAX);

    Type1COp o{};
    o.kind = type1COpOperator;
    o.op = 5;
    // An operator has no number: it converts to 0, yet it does not count as zero, so isZero cannot
    // be replaced by a test of toInt.
    EXPECT_EQ(o.toInt(), 0);
    EXPECT_FALSE(o.isZero());
    EXPECT_FALSE(o.isNegative());
}

TEST(FoFiType1COps, DeltaArrays) {
    // The stack holds 10, 5, -3 and 2.5, and both readers return running sums: 10, 15, 12 and
    // 14.5.
    std::string bytes = dInt(10) + dInt(5) + dInt(-3) + "\x1e\x2a\x5f";
    ExactBuffer buf(bytes);
    Type1CProbe p(buf.get(), buf.size());
    int ok = 1;
    for (int pos = 0; pos < buf.size();) {
        pos = p.getOp(pos, 0, &ok);
    }
    int ia[4];
    // Four entries are on the stack, but the size given for the array limits the result to three.
    // Reading does not clear the stack, so the second reader below still finds all four.
    EXPECT_EQ(p.getDeltaIntArray(ia, 3), 3);
    EXPECT_EQ(ia[0], 10);
    EXPECT_EQ(ia[1], 15);
    EXPECT_EQ(ia[2], 12);
    double fa[4];
    EXPECT_EQ(p.getDeltaFPArray(fa, 4), 4);
    EXPECT_DOUBLE_EQ(fa[3], 14.5);
}

//------------------------------------------------------------------------
// INDEX structures
//------------------------------------------------------------------------

TEST(FoFiType1CIndex, Layout) {
    // An empty INDEX comes first and is just its two-byte count, with no offset size and no
    // offsets. The second INDEX therefore begins at 2, which also checks that its positions are
    // measured from the start of the file.
    std::string bytes = std::string("\x00\x00", 2) + cffIndex({"ab", "", "cde"});
    ExactBuffer buf(bytes);
    Type1CProbe p(buf.get(), buf.size());
    Type1CIndex empty;
    int ok = 1;
    p.getIndex(0, &empty, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(empty.len, 0);
    EXPECT_EQ(empty.offSize, 0);
    EXPECT_EQ(empty.startPos, 2);
    EXPECT_EQ(empty.endPos, 2);

    Type1CIndex idx;
    p.getIndex(empty.endPos, &idx, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(idx.len, 3);
    EXPECT_EQ(idx.offSize, 1);
    // Offsets in an INDEX count from 1, so startPos is one less than the first data byte: 2 bytes
    // before it, 3 of header and 4 offsets put the data at 9 and startPos at 8. The offsets are 1,
    // 3, 3, 6, so "cde" lies at 8+3 = 11 and the end is 8+6 = 14.
    EXPECT_EQ(idx.startPos, 2 + 3 + 4 - 1);
    EXPECT_EQ(idx.endPos, buf.size());
    Type1CIndexVal val;
    p.getIndexVal(&idx, 0, &val, &ok);
    EXPECT_EQ(std::string(buf.get() + val.pos, val.len), "ab");
    p.getIndexVal(&idx, 1, &val, &ok);
    EXPECT_EQ(val.len, 0);
    p.getIndexVal(&idx, 2, &val, &ok);
    EXPECT_EQ(std::string(buf.get() + val.pos, val.len), "cde");
    EXPECT_TRUE(ok);
    // Valid numbers run from 0 to len-1. A number outside clears ok and also zeroes the value, so
    // a caller that checks ok late sees an empty object.
    p.getIndexVal(&idx, 3, &val, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(val.pos, 0);
    EXPECT_EQ(val.len, 0);
    // ok is set back by hand so that the next check sees the outcome of that call alone.
    ok = 1;
    p.getIndexVal(&idx, -1, &val, &ok);
    EXPECT_FALSE(ok);
}

// Most cases break one rule of the header. In the last but one the end offset is 0xffffffff:
// startPos is 3+8-1 = 10, and 10+0xffffffff wraps to 9 in 32 bits, a position that lies inside the
// 11 bytes. The sum must not be trusted without a range check.
TEST(FoFiType1CIndex, MalformedHeadersFail) {
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"offset size 0", std::string("\x00\x01\x00\x01\x02x", 6)},
        {"offset size 5", std::string("\x00\x01\x05", 3) + std::string(12, '\x01')},
        {"data start past the end", std::string("\x00\x02\x01\x01\x02", 5)},
        {"end past the data", std::string("\x00\x01\x01\x01\x09xy", 7)},
        {"four-byte end near 2^32",
         std::string("\x00\x01\x04\x00\x00\x00\x01\xff\xff\xff\xff", 11)},
        {"count only", std::string("\x00", 1)},
    };
    for (const auto &c : cases) {
        ExactBuffer buf(c.bytes);
        Type1CProbe p(buf.get(), buf.size());
        Type1CIndex idx;
        int ok = 1;
        p.getIndex(0, &idx, &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

TEST(FoFiType1CIndex, ObjectOffsetsOutOfOrderFail) {
    // The offsets are 3, 1, 4. The last one fits the data, and getIndex accepts the header on that
    // basis. Object 0 would run from 3 back to 1 and fails when it is fetched, while object 1 runs
    // from 1 to 4 and is good.
    std::string bytes = std::string("\x00\x02\x01\x03\x01\x04", 6) + "abc";
    ExactBuffer buf(bytes);
    Type1CProbe p(buf.get(), buf.size());
    Type1CIndex idx;
    int ok = 1;
    p.getIndex(0, &idx, &ok);
    ASSERT_TRUE(ok);
    Type1CIndexVal val;
    p.getIndexVal(&idx, 0, &val, &ok);
    EXPECT_FALSE(ok);
    ok = 1;
    p.getIndexVal(&idx, 1, &val, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(val.len, 3);
}

// The bias depends on the number of subroutines: 107 below 1240, 1131 below 33900, and 32768 from
// there on. The counts stand on both sides of each limit, where a wrong comparison would show.
TEST(FoFiType1CIndex, GlobalSubrBias) {
    const struct {
        int count;
        int bias;
    } cases[] = {{0, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}};
    for (const auto &c : cases) {
        CffWriter w = nameKeyed(2);
        // Empty subroutines are enough, as the bias depends on their number and not on their
        // contents.
        w.gsubrs.assign(c.count, std::string());
        ParsedFont f(w.build());
        ASSERT_TRUE(f.ok) << c.count;
        EXPECT_EQ(f.probe.gsubrBias, c.bias) << c.count;
    }
}

//------------------------------------------------------------------------
// Parsing rules
//------------------------------------------------------------------------

TEST(FoFiType1CParse, LeadingStrayByteIsDropped) {
    CffWriter w = nameKeyed(3);
    std::string good = w.build();
    // A CFF file begins with major version 1, so each of these bytes is taken as one stray byte
    // and the real header is found behind it. Every later position has to shift by one too, or the
    // name and the glyph count would not come out right.
    for (char first : {'\0', '\x25', '\x02'}) {
        ExactBuffer buf(std::string(1, first) + good);
        std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
        ASSERT_TRUE(ff);
        EXPECT_STREQ(ff->getName(), "Test");
        EXPECT_EQ(ff->getNumGlyphs(), 3);
    }
    // Data that start with 1 are read as they are: a second 1 is then the
    // header's minor version, and the font still parses.
    ExactBuffer buf(good);
    std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
    EXPECT_TRUE(ff);
    ExactBuffer empty(std::string(""));
    EXPECT_EQ(makeFrom(empty), nullptr);
}

// A predefined charset names a fixed number of glyphs: 229, 166 and 87 for ids 0, 1 and 2. A font
// with more glyphs is cut to that number, since the table has no entry for the rest; a smaller
// font keeps its count.
TEST(FoFiType1CParse, PredefinedCharsetLowersTheGlyphCount) {
    const struct {
        int charsetId;
        int glyphs;
        int expected;
    } cases[] = {{0, 300, 229}, {0, 100, 100}, {1, 200, 166}, {2, 100, 87}, {2, 50, 50}};
    for (const auto &c : cases) {
        CffWriter w = nameKeyed(c.glyphs);
        w.top.push_back(num(c.charsetId));
        w.top.push_back(op(15));
        ExactBuffer buf(w.build());
        std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
        ASSERT_TRUE(ff);
        EXPECT_EQ(ff->getNumGlyphs(), c.expected);
    }
}

TEST(FoFiType1CParse, MissingCharStringsFails) {
    CffWriter w;
    // Only a version operator is present, so the Top DICT is valid but never gives operator 17,
    // the position of the CharStrings.
    w.top = {num(0), op(0)};
    ExactBuffer buf(w.build());
    EXPECT_EQ(makeFrom(buf), nullptr);
    CffWriter neg;
    neg.top = {num(-5), op(17)};
    ExactBuffer buf2(neg.build());
    EXPECT_EQ(makeFrom(buf2), nullptr);
}

TEST(FoFiType1CParse, MissingNameOrTopDictFails) {
    // A four-byte header followed by four empty INDEXes of two bytes each: the structure reads
    // without error, but there is no name and no Top DICT in it.
    std::string noName = std::string("\x01\x00\x04\x04", 4) + std::string(8, '\0');
    ExactBuffer buf(noName);
    EXPECT_EQ(makeFrom(buf), nullptr);
}

TEST(FoFiType1CParse, TopDictDefaults) {
    ParsedFont f(nameKeyed(2).build());
    ASSERT_TRUE(f.ok);
    const Type1CTopDict &t = f.probe.topDict;
    // The first operator tells the kinds of font apart, and 17 is what a plain name-keyed font
    // from the writer begins with.
    EXPECT_EQ(t.firstOp, 17);
    EXPECT_DOUBLE_EQ(t.underlinePosition, -100);
    EXPECT_DOUBLE_EQ(t.underlineThickness, 50);
    EXPECT_EQ(t.charstringType, 2);
    EXPECT_FALSE(t.hasFontMatrix);
    EXPECT_EQ(f.probe.getEncoding(), fofiType1StandardEncoding);
    const Type1CPrivateDict &p = f.probe.privateDicts[0];
    EXPECT_DOUBLE_EQ(p.blueScale, 0.039625);
    EXPECT_EQ(p.blueFuzz, 1);
    EXPECT_EQ(p.subrsOffset, 0);
    // The default width is the integer 0, so the flag starts at 1.
    EXPECT_EQ(p.nominalWidthXInt, 1);
    double mat[6];
    f.probe.getFontMatrix(mat);
    EXPECT_DOUBLE_EQ(mat[0], 0.001);
    EXPECT_DOUBLE_EQ(mat[3], 0.001);
}

TEST(FoFiType1CParse, SyntheticFontHasNoEncoding) {
    CffWriter w = nameKeyed(2);
    // The SyntheticBase operator (12 20, read as 3092) goes in front of the rest, so that it is
    // the first operator of the Top DICT.
    w.top.insert(w.top.begin(), {num(0), op(0x0C14)});
    ParsedFont f(w.build());
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(f.probe.isSynthetic());
    EXPECT_EQ(f.probe.getEncoding(), nullptr);
}

TEST(FoFiType1CParse, PrivateDictRanges) {
    // A Private DICT that runs past the file, or lies at a negative offset,
    // is a broken font; a missing one (size or offset 0) takes the defaults.
    const struct {
        // Size and then offset, in the order the Private operator takes them. In the last case
        // their sum does not fit an int and would wrap to -2, which looks like a position before
        // the end of the file, so the two must be checked without a plain addition.
        int size;
        int offset;
        bool parses;
    } cases[] = {{0, 0, true},
                 {0, 40, true},
                 {10, 0, true},
                 {1000, 40, false},
                 {4, -4, false},
                 {-1, 40, false},
                 {0x7fffffff, 0x7fffffff, false}};
    for (const auto &c : cases) {
        CffWriter w = nameKeyed(2);
        // The five-byte form is used for every number, so the Top DICT has the same length in each
        // case and the full int range can be written.
        w.top.push_back(raw(dInt5(c.size)));
        w.top.push_back(raw(dInt5(c.offset)));
        w.top.push_back(op(18));
        ExactBuffer buf(w.build());
        std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
        EXPECT_EQ(ff != nullptr, c.parses) << c.size << " " << c.offset;
    }
}

// The Subrs operand counts from the start of the Private DICT. For the value 2 that DICT is two
// bytes long (one for the number, one for the operator), so the offset lands on the empty INDEX
// added right behind it. The other two values point past the end and before the start of the file.
TEST(FoFiType1CParse, SubrsOffsetOutsideTheFileFails) {
    for (int subrs : {2, 100000, -100000}) {
        CffWriter w = nameKeyed(2);
        int priv = w.add({num(subrs), op(19)});
        w.add({raw(std::string("\x00\x00", 2))});
        w.top.push_back(sizeOf(priv));
        w.top.push_back(posOf(priv));
        w.top.push_back(op(18));
        ExactBuffer buf(w.build());
        std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
        EXPECT_EQ(ff != nullptr, subrs == 2) << subrs;
    }
}

TEST(FoFiType1CParse, StringIdsBeyondTheStringIndex) {
    // Glyph names by string id: 391 is the only custom string; 392 does not
    // resolve, so that glyph has no name.
    CffWriter w = nameKeyed(3);
    w.strings = {"custom"};
    // Format 0 charsets list one two-byte string id per glyph from glyph 1 on. Glyph 0 is .notdef
    // and is not in the data, so two ids serve three glyphs.
    int chs = w.addRaw(std::string("\x00", 1) + be(391, 2) + be(392, 2));
    w.top.push_back(posOf(chs));
    w.top.push_back(op(15));
    w.top.push_back(num(0));
    w.top.push_back(op(16));
    ParsedFont f(w.build());
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(glyphName(&f.probe, 1), "custom");
    EXPECT_EQ(glyphName(&f.probe, 2), "<null>");
    GHash *map = f.probe.getNameToGIDMap();
    // .notdef and "custom" are in the map; the glyph without a name is left out.
    EXPECT_EQ(map->getLength(), 2);
    delete map;
    char buf[256];
    int ok = 1;
    // Id -1 gives an empty string and is not an error: ok is checked after both calls. Id 390 is
    // the last standard string, just before the first custom one.
    EXPECT_STREQ(f.probe.getString(-1, buf, &ok), "");
    EXPECT_STREQ(f.probe.getString(390, buf, &ok), "Semibold");
    EXPECT_TRUE(ok);
}

// The encoding gives code 0x42 to glyph 2, whose string id 400 does not resolve. A glyph without a
// name is tolerated as long as no encoding has to be built from it; here one does, and the font is
// refused.
TEST(FoFiType1CParse, UnresolvableEncodingNameFails) {
    CffWriter w = nameKeyed(3);
    int chs = w.addRaw(std::string("\x00", 1) + be(5, 2) + be(400, 2));
    int enc = w.addRaw(std::string("\x00\x02\x41\x42", 4));
    w.top.push_back(posOf(chs));
    w.top.push_back(op(15));
    w.top.push_back(posOf(enc));
    w.top.push_back(op(16));
    ExactBuffer buf(w.build());
    EXPECT_EQ(makeFrom(buf), nullptr);
}

TEST(FoFiType1CParse, EncodingFormat0WithMoreCodesThanGlyphs) {
    CffWriter w = nameKeyed(3);
    int chs = w.addRaw(std::string("\x00", 1) + be(34, 2) + be(35, 2));  // A, B
    // Five codes for three glyphs: codes go to glyph 1, 2 and so on, so 0x41 and 0x42 use up the
    // two glyphs after .notdef. The loop has to stop there, or 0x43 would look up a charset entry
    // the font does not have.
    int enc = w.addRaw(std::string("\x00\x05\x41\x42\x43\x44\x45", 7));
    w.top.push_back(posOf(chs));
    w.top.push_back(op(15));
    w.top.push_back(posOf(enc));
    w.top.push_back(op(16));
    ExactBuffer buf(w.build());
    std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
    ASSERT_TRUE(ff);
    EXPECT_EQ(encodingAt(ff.get(), 0x41), "A");
    EXPECT_EQ(encodingAt(ff.get(), 0x42), "B");
    EXPECT_EQ(encodingAt(ff.get(), 0x43), "<null>");
}

TEST(FoFiType1CParse, EncodingFormat1CodesAbove255AreSkipped) {
    CffWriter w = nameKeyed(4);
    int chs = w.addRaw(std::string("\x00", 1) + be(34, 2) + be(35, 2) + be(36, 2));
    // One range from 0xFE for three glyphs: 0xFE, 0xFF, then 0x100 skipped;
    // the supplement gives code 0x20 the name of string id 34.
    int enc = w.addRaw(std::string("\x81\x01\xfe\x02\x01\x20\x00\x22", 8));
    w.top.push_back(posOf(chs));
    w.top.push_back(op(15));
    w.top.push_back(posOf(enc));
    w.top.push_back(op(16));
    ExactBuffer buf(w.build());
    std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
    ASSERT_TRUE(ff);
    EXPECT_EQ(encodingAt(ff.get(), 0xFE), "A");
    EXPECT_EQ(encodingAt(ff.get(), 0xFF), "B");
    EXPECT_EQ(encodingAt(ff.get(), 0x20), "A");
}

TEST(FoFiType1CParse, UnknownCharsetAndEncodingFormats) {
    CffWriter w = nameKeyed(3);
    // With an unknown format no id is read, and the glyphs stay at id 0, which is .notdef.
    int chs = w.addRaw("\x07");
    // The supplement is read from just after the format byte, since nothing is known about the
    // length of an unknown format's data: one entry, code 0x30 with id 34. The rest of the
    // encoding stays empty.
    int enc = w.addRaw(std::string("\x85\x01\x30\x00\x22", 5));  // format 5 + supplement
    w.top.push_back(posOf(chs));
    w.top.push_back(op(15));
    w.top.push_back(posOf(enc));
    w.top.push_back(op(16));
    ExactBuffer buf(w.build());
    std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
    ASSERT_TRUE(ff);
    EXPECT_EQ(glyphName(ff.get(), 2), ".notdef");
    EXPECT_EQ(encodingAt(ff.get(), 0x30), "A");
    EXPECT_EQ(encodingAt(ff.get(), 0x41), "<null>");
}

TEST(FoFiType1CParse, NameToGIDMapFindsTheHighestGlyph) {
    CffWriter w = nameKeyed(3);
    int chs = w.addRaw(std::string("\x00", 1) + be(66, 2) + be(66, 2));  // a, a
    w.top.push_back(posOf(chs));
    w.top.push_back(op(15));
    ExactBuffer buf(w.build());
    std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
    ASSERT_TRUE(ff);
    GHash *map = ff->getNameToGIDMap();
    // Both glyphs have the same name and the map keeps one entry per name, so the one with the
    // higher index wins.
    EXPECT_EQ(map->lookupInt("a"), 2);
    EXPECT_EQ(map->lookupInt(".notdef"), 0);
    delete map;
}

//------------------------------------------------------------------------
// CID-keyed fonts
//------------------------------------------------------------------------

TEST(FoFiType1CCID, WithoutFDArrayOneDefaultFontDict) {
    // The list gives the CID of each glyph in order, so glyph 1 has CID 5 and glyph 2 has CID 3.
    // With no FDArray the parser still supplies one Font DICT and an fdSelect full of zeros, so
    // later code can look up a glyph's dictionary without a special case.
    ParsedFont f(cidKeyed({0, 5, 3}).build());
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(f.probe.isCIDFont());
    ASSERT_EQ(f.probe.nFDs, 1);
    EXPECT_EQ(f.probe.privateDicts[0].blueShift, 7);
    EXPECT_FALSE(f.probe.privateDicts[0].hasFontMatrix);
    for (int gid = 0; gid < 3; ++gid) {
        EXPECT_EQ(f.probe.fdSelect[gid], 0);
    }
    int n = 0;
    int *map = f.probe.getCIDToGIDMap(&n);
    ASSERT_EQ(n, 6);
    const int expected[6] = {0, 0, 0, 2, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(map[i], expected[i]);
    }
    gfree(map);
}

TEST(FoFiType1CCID, CIDNamedTwiceMapsToTheHigherGlyph) {
    ParsedFont f(cidKeyed({0, 4, 4}).build());
    ASSERT_TRUE(f.ok);
    int n = 0;
    int *map = f.probe.getCIDToGIDMap(&n);
    // The highest CID is 4, so n is 5 even though the font has just three glyphs. A later glyph
    // overwrites an earlier one in the map.
    ASSERT_EQ(n, 5);
    EXPECT_EQ(map[4], 2);
    gfree(map);
}

// Builds a CID-keyed font in which glyph i has CID i, with one Font DICT for each entry of fds and
// the given bytes as its FDSelect. An empty fdSelect leaves the operator out altogether, which is
// a different case from a damaged table.
CffWriter cidWithFDs(const std::vector<Pieces> &fds, const std::string &fdSelect, int nGlyphs = 3) {
    std::vector<int> cids;
    for (int i = 0; i < nGlyphs; ++i) {
        cids.push_back(i);
    }
    CffWriter w = cidKeyed(cids);
    int fda = w.addIndex(fds);
    w.top.push_back(posOf(fda));
    // 0x0C24 is FDArray (12 36), and 0x0C25 below is FDSelect (12 37).
    w.top.push_back(op(0x0C24));
    if (!fdSelect.empty()) {
        int sel = w.addRaw(fdSelect);
        w.top.push_back(posOf(sel));
        w.top.push_back(op(0x0C25));
    }
    return w;
}

TEST(FoFiType1CCID, FontDictRules) {
    // A FontMatrix after Private is not read; one before it is kept; a Font
    // DICT without Private takes the defaults.
    CffWriter w = cidKeyed({0, 1, 2});
    // StdHW 42 takes one byte for the number and one for the operator, which is the size of 2
    // given with the Private operator in both Font DICTs below. They share this one Private DICT.
    int priv = w.add({num(42), op(10)});
    Pieces after = {raw(dInt5(2)),       posOf(priv), op(18), raw("\x1e\x2a\x5f"), num(0), num(0),
                    raw("\x1e\x2a\x5f"), num(0),      num(0), op(0x0C07)};
    Pieces before = {
        raw("\x1e\x2a\x5f"), num(0),      num(0), raw("\x1e\x2a\x5f"), num(0), num(0), op(0x0C07),
        raw(dInt5(2)),       posOf(priv), op(18)};
    // A valid operator other than Private, so the dictionary is not empty but still has no Private
    // DICT to read.
    Pieces noPrivate = {num(7), op(0x0C1F)};
    int fda = w.addIndex({after, before, noPrivate});
    // FDSelect format 0: a zero for the format, then one Font DICT index per glyph.
    int sel = w.addRaw(std::string("\x00\x00\x01\x02", 4));
    w.top.push_back(posOf(fda));
    w.top.push_back(op(0x0C24));
    w.top.push_back(posOf(sel));
    w.top.push_back(op(0x0C25));
    ParsedFont f(w.build());
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.probe.nFDs, 3);
    const Type1CPrivateDict *p = f.probe.privateDicts;
    EXPECT_FALSE(p[0].hasFontMatrix);
    EXPECT_DOUBLE_EQ(p[0].stdHW, 42);
    EXPECT_TRUE(p[1].hasFontMatrix);
    // The matrix before Private was read as 2.5. The first Font DICT carries the same numbers
    // behind Private and comes out without a matrix, while the Private values of both are read.
    EXPECT_DOUBLE_EQ(p[1].fontMatrix[0], 2.5);
    EXPECT_DOUBLE_EQ(p[1].stdHW, 42);
    EXPECT_FALSE(p[2].hasStdHW);
    EXPECT_EQ(f.probe.fdSelect[2], 2);
}

TEST(FoFiType1CCID, FontMatrixProduct) {
    // Top DICT 2 0 0 2 10 20 and first Font DICT 0.001 0 0.0005 0.001 3 4:
    // the product per row, without the Font DICT's translation.
    CffWriter w = cidKeyed({0, 1});
    int priv = w.add({});
    // The matrix has to come before Private here, because one that follows it is not read.
    Pieces fd = {raw("\x1e\x1c\x3f"),
                 num(0),
                 raw("\x1e\x5c\x4f"),
                 raw("\x1e\x1c\x3f"),
                 num(3),
                 num(4),
                 op(0x0C07),
                 raw(dInt5(0)),
                 posOf(priv),
                 op(18)};
    int fda = w.addIndex({fd});
    w.top.push_back(num(2));
    w.top.push_back(num(0));
    w.top.push_back(num(0));
    w.top.push_back(num(2));
    w.top.push_back(num(10));
    w.top.push_back(num(20));
    w.top.push_back(op(0x0C07));
    w.top.push_back(posOf(fda));
    w.top.push_back(op(0x0C24));
    ParsedFont f(w.build());
    ASSERT_TRUE(f.ok);
    double mat[6];
    f.probe.getFontMatrix(mat);
    // Each entry is a row of the Top DICT matrix times the Font DICT's: the third is
    // 0*0.001+2*0.0005 = 0.001, and the fifth is 10*0.001+20*0.0005 = 0.02. The Font DICT's 3 and
    // 4 would dominate the last two entries if they were added.
    const double expected[6] = {0.002, 0, 0.001, 0.002, 10 * 0.001 + 20 * 0.0005, 20 * 0.001};
    for (int i = 0; i < 6; ++i) {
        // A small tolerance, since the products and sums of decimal fractions may be rounded
        // differently from the literals.
        EXPECT_NEAR(mat[i], expected[i], 1e-12) << i;
    }
}

TEST(FoFiType1CCID, StructuralFaults) {
    struct Case {
        const char *what;
        std::vector<Pieces> fds;
        std::string fdSelect;
        bool parses;
    };
    // The fonts have three glyphs, so a format 0 table needs three indices. Format 3 gives a range
    // count, then first glyph and Font DICT index per range, then the end: 0 to dictionary 1, 1 to
    // dictionary 0, end 3. First glyphs must not go backwards, the end must not pass the glyph
    // count, and an index must be below the number of Font DICTs. No ranges and an unknown format
    // are both accepted.
    const std::vector<Case> cases = {
        {"empty FDArray", {}, "", false},
        {"private with one operand", {{num(5), op(18)}}, "", false},
        {"font dict without private", {{num(1), op(0x0C1F)}}, "", true},
        {"format 0", {{}, {}}, std::string("\x00\x01\x00\x01", 4), true},
        {"format 0 index too large", {{}, {}}, std::string("\x00\x01\x02\x01", 4), false},
        {"format 0 short", {{}, {}}, std::string("\x00\x01", 2), false},
        {"format 3",
         {{}, {}},
         std::string("\x03\x00\x02\x00\x00\x01\x00\x01\x00\x00\x03", 11),
         true},
        {"format 3 backwards",
         {{}, {}},
         std::string("\x03\x00\x02\x00\x02\x01\x00\x01\x00\x00\x03", 11),
         false},
        {"format 3 past the glyphs",
         {{}, {}},
         std::string("\x03\x00\x01\x00\x00\x01\x00\x04", 8),
         false},
        {"format 3 index too large",
         {{}, {}},
         std::string("\x03\x00\x01\x00\x00\x05\x00\x03", 8),
         false},
        {"format 3 no ranges", {{}, {}}, std::string("\x03\x00\x00\x00\x00", 5), true},
        {"format 3 truncated", {{}, {}}, std::string("\x03\x00\x05\x00\x00\x01", 6), false},
        {"unknown format", {{}, {}}, std::string("\x04\x01\x01\x01", 4), true},
    };
    for (const Case &c : cases) {
        CffWriter w = cidWithFDs(c.fds, c.fdSelect);
        std::string bytes = w.build();
        ExactBuffer buf(bytes);
        std::unique_ptr<FoFiType1C> ff(makeFrom(buf));
        EXPECT_EQ(ff != nullptr, c.parses) << c.what;
    }
}

TEST(FoFiType1CCID, FDSelectFormat3Ranges) {
    CffWriter w = cidWithFDs({{}, {}, {}},
                             std::string("\x03\x00\x02\x00\x00\x02\x00\x02\x01\x00\x05", 11), 5);
    ParsedFont f(w.build());
    ASSERT_TRUE(f.ok);
    // The first range covers glyphs 0 and 1, the second begins at 2 and runs to the closing value
    // 5, which is one past the last glyph.
    const int expected[5] = {2, 2, 1, 1, 1};
    for (int gid = 0; gid < 5; ++gid) {
        EXPECT_EQ(f.probe.fdSelect[gid], expected[gid]);
    }
}

//------------------------------------------------------------------------
// Shared tables
//------------------------------------------------------------------------

TEST(FoFiType1CTables, PublishedTables) {
    EXPECT_STREQ(fofiType1CStdStrings[0], ".notdef");
    EXPECT_STREQ(fofiType1CStdStrings[1], "space");
    // The last standard string; ids from 391 on belong to the font's own String INDEX.
    EXPECT_STREQ(fofiType1CStdStrings[390], "Semibold");
    for (int i = 0; i < 229; ++i) {
        EXPECT_EQ(fofiType1CISOAdobeCharset[i], i);
    }
    EXPECT_EQ(fofiType1CExpertCharset[0], 0);
    EXPECT_EQ(fofiType1CExpertSubsetCharset[0], 0);
    EXPECT_EQ(fofiType1CExpertCharset[1], 1);  // space
    for (int i = 1; i < 166; ++i) {
        // A predefined charset may only use standard ids, as an id of 391 or more would depend on
        // the strings of the font at hand.
        EXPECT_LT(fofiType1CExpertCharset[i], 391);
    }
    // The same names as the library's own built-in encodings.
    for (int code = 0; code < 256; ++code) {
        const char *a = fofiType1StandardEncoding[code];
        const char *b = standardEncoding[code];
        // Codes without a name have to be the same in both tables, so the nulls are compared
        // before the text.
        EXPECT_EQ(a == nullptr, b == nullptr) << code;
        if (a && b) {
            EXPECT_STREQ(a, b);
        }
        a = fofiType1ExpertEncoding[code];
        b = expertEncoding[code];
        EXPECT_EQ(a == nullptr, b == nullptr) << code;
        if (a && b) {
            EXPECT_STREQ(a, b);
        }
    }
}

}  // namespace
