// Tests of the TrueType writers: the Type 42, CIDFontType 2 and Type 0 fonts
// (their sfnts data read back here and, when installed, by python3-fonttools)
// and writeTTF's pass-through and rebuild paths, on the ttw- fixtures of
// tools/gen-sfnt-fixtures.py.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "fontfiles/FoFiTrueType.h"
#include "fontfiles/FoFiType1C.h"
#include "support/CffWriter.h"
#include "support/ExactBuffer.h"
#include "support/FontFixtures.h"
#include "support/FontOutput.h"

using varntest::appendFontOutput;
using varntest::be;
using varntest::ExactBuffer;
using varntest::readFontFixture;

namespace {

// Reaches the writers' building blocks.
class TrueTypeWriterProbe : public FoFiTrueType {
  public:
    // dumpString needs nothing from a font, so the probe has no file and does not parse.
    TrueTypeWriterProbe() : FoFiTrueType(nullptr, 0, 0, 0) {}
    std::string dump(const std::string &bytes) {
        std::string out;
        FoFiOutput o(&appendFontOutput, &out);
        dumpString((const unsigned char *)bytes.data(), (int)bytes.size(), &o);
        return out;
    }
};

// As in the reader's tests, buf must be declared before ff so that the bytes outlive the reader,
// and ff is empty when make refuses them.
struct Font {
    explicit Font(const std::string &bytes, int fontNum = 0) : buf(bytes) {
        ff.reset(FoFiTrueType::make(buf.get(), buf.size(), fontNum));
    }
    ExactBuffer buf;
    std::unique_ptr<FoFiTrueType> ff;
};

// Each byte goes through unsigned char first, because a plain char may be signed and 0xB1 would
// then spread ones over the higher bits. The caller must make sure that pos + 3 lies inside s.
unsigned int u32At(const std::string &s, size_t pos) {
    return ((unsigned int)(unsigned char)s[pos] << 24) |
           ((unsigned int)(unsigned char)s[pos + 1] << 16) |
           ((unsigned int)(unsigned char)s[pos + 2] << 8) | (unsigned char)s[pos + 3];
}

unsigned int u16At(const std::string &s, size_t pos) {
    return ((unsigned char)s[pos] << 8) | (unsigned char)s[pos + 1];
}

// Sums the bytes with the reader's own checksum routine, which expectConsistent then compares with
// the sums stored in the directory.
unsigned int wordSum(const std::string &s) {
    return FoFiTrueType::computeTableChecksum((const unsigned char *)s.data(), (int)s.size());
}

struct DirEntry {
    std::string tag;
    unsigned int checksum, offset, len;
};

// Reads the 16-byte records after the 12-byte header into tag, checksum, offset and length. The
// input must hold at least the header's first six bytes, since the count is read from offset 4.
std::vector<DirEntry> directory(const std::string &ttf) {
    std::vector<DirEntry> d;
    unsigned int n = u16At(ttf, 4);
    // 28 + 16 * i is the end of record i, so the loop stops before a record that the file cuts
    // off.
    for (unsigned int i = 0; i < n && 28 + 16 * i <= ttf.size(); ++i) {
        size_t rec = 12 + 16 * i;
        d.push_back(
            {ttf.substr(rec, 4), u32At(ttf, rec + 4), u32At(ttf, rec + 8), u32At(ttf, rec + 12)});
    }
    return d;
}

std::vector<std::string> tagsOf(const std::string &ttf) {
    std::vector<std::string> tags;
    for (const DirEntry &e : directory(ttf)) {
        tags.push_back(e.tag);
    }
    return tags;
}

// Gives "" for a missing table and for an empty one alike; a test that has to tell them apart
// checks tagsOf too, as Type42Font does for "cvt ".
std::string tableOf(const std::string &ttf, const std::string &tag) {
    for (const DirEntry &e : directory(ttf)) {
        if (e.tag == tag) {
            return ttf.substr(e.offset, e.len);
        }
    }
    return "";
}

// Every table's checksum (the head's with checkSumAdjustment 0) matches its
// bytes, the tables are 4-aligned and the file sums to the constant.
void expectConsistent(const std::string &ttf) {
    EXPECT_EQ(wordSum(ttf), 0xB1B0AFBAu);
    for (const DirEntry &e : directory(ttf)) {
        EXPECT_EQ(e.offset % 4, 0u) << e.tag;
        // Has to be an ASSERT that comes before substr, which throws when the offset lies beyond
        // the end of the string.
        ASSERT_LE((size_t)e.offset + e.len, ttf.size()) << e.tag;
        std::string data = ttf.substr(e.offset, e.len);
        unsigned int sum = wordSum(data);
        if (e.tag == "head" && e.len >= 12) {
            // The word at offset 8 is checkSumAdjustment. It sits on a 4-byte boundary, so
            // subtracting it from the sum has the same effect as setting it to zero first.
            sum -= u32At(data, 8);
        }
        EXPECT_EQ(e.checksum, sum) << e.tag;
    }
}

// The TrueType file inside the /sfnts array (or the named array) of a
// PostScript font: the hex strings joined, without their pad bytes.
std::string sfntsOf(const std::string &ps, const std::string &array = "sfnts") {
    std::string start = "/" + array + " [\n";
    size_t pos = ps.find(start);
    // EXPECT is used because ASSERT would not compile in a function that returns a value. The
    // explicit return below then stops the parse.
    EXPECT_NE(pos, std::string::npos) << array;
    if (pos == std::string::npos) {
        return "";
    }
    size_t end = ps.find("] def\n", pos);
    std::string bytes;
    std::string str;
    // Reads the hex digits in pairs and skips line feeds. A string of 65504 bytes has an even
    // length and is kept whole, while the last string has an odd length and loses its final byte.
    // Zeros that fill a table up to 4 bytes remain part of the result.
    for (size_t i = pos + start.size(); i < end; ++i) {
        char c = ps[i];
        if (c == '<') {
            str.clear();
        } else if (c == '>') {
            // A string of odd length ends in a pad byte.
            bytes += str.size() % 2 ? str.substr(0, str.size() - 1) : str;
        } else if (isxdigit((unsigned char)c)) {
            if (i + 1 < end && isxdigit((unsigned char)ps[i + 1])) {
                str += (char)std::stoi(ps.substr(i, 2), nullptr, 16);
                ++i;
            }
        }
    }
    return bytes;
}

//------------------------------------------------------------------------
// Hex strings
//------------------------------------------------------------------------

TEST(TrueTypeWriters, DumpStringPadsAndSplits) {
    TrueTypeWriterProbe probe;
    // Five bytes gain three zeros to reach a multiple of 4, and then the single pad byte that ends
    // the last string, nine in all.
    EXPECT_EQ(probe.dump("\x01\x02\x03\x04\x05"),
              "<0102030405000000"
              "00>\n");
    EXPECT_EQ(probe.dump(std::string(4, '\xab')), "<abababab00>\n");
    // 32 bytes per line.
    std::string out = probe.dump(std::string(33, '\x11'));
    // The first 32 bytes fill a line of 64 digits. The 33rd starts a new line and takes three
    // zeros and the pad byte with it.
    EXPECT_EQ(out, "<" + std::string(64, '1') + "\n11000000" + "00>\n");
    // A new string after 65504 bytes, even when the data end there.
    out = probe.dump(std::string(65504, '\0'));
    // The full string is closed without a pad byte, so the pad byte ends up alone in a string of
    // its own.
    EXPECT_EQ(out.substr(out.size() - 12), "00000>\n<00>\n");
    out = probe.dump(std::string(65505, '\0'));
    size_t split = out.find(">\n<");
    // The offset counts the opening "<", two digits for each of the 65504 bytes, and the line
    // feeds between lines. 65504 / 32 is 2047 lines, with no line feed after the last one.
    EXPECT_EQ(split, 1u + 2 * 65504 + 2046);  // 2047 lines, 2046 line feeds
    EXPECT_EQ(out.substr(split),
              ">\n<00000000"
              "00>\n");
}

//------------------------------------------------------------------------
// Type 42 and CIDFontType 2
//------------------------------------------------------------------------

int codeToGID[256];

// Refills one shared array on each call and returns a pointer to it. The caller does not own it,
// and a later call resets whatever was changed in it.
int *testCodeToGID() {
    for (int i = 0; i < 256; ++i) {
        codeToGID[i] = 0;
    }
    codeToGID[0x41] = 1;
    codeToGID[0x42] = 2;
    codeToGID[0x43] = 50;  // beyond the glyphs: left out
    return codeToGID;
}

TEST(TrueTypeWriters, Type42Font) {
    Font f(readFontFixture("ttw-intact.ttf"));
    ASSERT_TRUE(f.ff);
    std::string ps;
    // Without an encoding, the writer names the codes itself, from /c00 to /cff.
    f.ff->convertToType42("Intact", nullptr, testCodeToGID(), &appendFontOutput, &ps);
    int xMin, yMin, xMax, yMax;
    f.ff->getBBox(&xMin, &yMin, &xMax, &yMax);
    std::string head =
        "%!PS-TrueTypeFont- 1\n"
        "10 dict begin\n"
        "/FontName /Intact def\n"
        "/FontType 42 def\n"
        "/FontMatrix [1 0 0 1 0 0] def\n"
        "/FontBBox [" +
        std::to_string(xMin) + " " + std::to_string(yMin) + " " + std::to_string(xMax) + " " +
        std::to_string(yMax) +
        "] def\n"
        "/PaintType 0 def\n"
        "/Encoding 256 array\n"
        "dup 0 /c00 put\n";
    EXPECT_EQ(ps.substr(0, head.size()), head);
    // Code 0x43 maps to glyph 50 and has no entry, because the font has 10 glyphs. The entries run
    // from the higher code to the lower.
    EXPECT_NE(ps.find("dup 255 /cff put\nreadonly def\n"
                      "/CharStrings 256 dict dup begin\n"
                      "/.notdef 0 def\n"
                      "/c42 2 def\n"
                      "/c41 1 def\n"
                      "end readonly def\n"
                      "/sfnts [\n"),
              std::string::npos);
    const std::string tail = ">\n] def\nFontName currentdict end definefont pop\n";
    EXPECT_EQ(ps.substr(ps.size() - tail.size()), tail);

    std::string ttf = sfntsOf(ps);
    expectConsistent(ttf);
    // The nine Type 42 tables; those the font lacks are empty.
    EXPECT_EQ(tagsOf(ttf), (std::vector<std::string>{"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx",
                                                     "loca", "maxp", "prep"}));
    EXPECT_EQ(tableOf(ttf, "cvt ").size(), 0u);
    // The header's search fields for nine tables: the largest power of two that fits is 8, and 8 *
    // 16 = 128; the rest is 9 * 16 - 128 = 16.
    EXPECT_EQ(u16At(ttf, 6), 128u);
    EXPECT_EQ(u16At(ttf, 10), 16u);
    // Feeds the written font back to the reader, which shows that the output is complete enough to
    // be loaded.
    Font back(ttf);
    ASSERT_TRUE(back.ff);
    EXPECT_EQ(back.ff->getNumGlyphs(), 10);
}

TEST(TrueTypeWriters, Type42WithAnEncoding) {
    Font f(readFontFixture("ttw-intact.ttf"));
    ASSERT_TRUE(f.ff);
    // Entries left null are written as .notdef, as code 64 shows below.
    const char *enc[256] = {};
    enc[0x41] = "A";
    // Parentheses are delimiters in PostScript, so they have to be written as #28 and #29 inside a
    // name, as the space in "N m" becomes #20.
    enc[0x42] = "B(x)";
    enc[0x43] = ".notdef";
    std::string ps;
    f.ff->convertToType42("N m", enc, testCodeToGID(), &appendFontOutput, &ps);
    EXPECT_NE(ps.find("/FontName /N#20m def\n"), std::string::npos);
    EXPECT_NE(ps.find("dup 64 /.notdef put\ndup 65 /A put\ndup 66 /B#28x#29 put\n"),
              std::string::npos);
    // Code 0x43 is encoded as .notdef and adds no second /.notdef entry.
    EXPECT_NE(ps.find("/.notdef 0 def\n/B#28x#29 2 def\n/A 1 def\nend readonly def\n"),
              std::string::npos);
}

TEST(TrueTypeWriters, Type42DropsTinyGlyphs) {
    Font f(readFontFixture("ttw-tiny-glyph.ttf"));
    ASSERT_TRUE(f.ff);
    std::string ps;
    f.ff->convertToType42("T", nullptr, testCodeToGID(), &appendFontOutput, &ps);
    std::string ttf = sfntsOf(ps);
    expectConsistent(ttf);
    std::string loca = tableOf(ttf, "loca");
    // Ten glyphs need eleven offsets, and 44 bytes mean that they are 4 bytes wide. The offset of
    // glyph i is at byte 4 * i.
    ASSERT_EQ(loca.size(), 11u * 4);
    // Glyph 3 (10 bytes) is gone: its entry repeats the next offset.
    EXPECT_EQ(u32At(loca, 12), u32At(loca, 16));
    // Glyph 2 keeps its data, so the drop is confined to the tiny glyph and does not spread to the
    // one before it.
    EXPECT_LT(u32At(loca, 8), u32At(loca, 12));
    // The kept glyphs fill the glyf data exactly.
    EXPECT_EQ(u32At(loca, 40), tableOf(ttf, "glyf").size());
}

TEST(TrueTypeWriters, CIDType2WithGeneratedVerticalMetrics) {
    Font f(readFontFixture("ttw-intact.ttf"));
    ASSERT_TRUE(f.ff);
    for (int vertical : {0, 1}) {
        std::string ps;
        f.ff->convertToCIDType2("CID2", nullptr, 0, vertical, &appendFontOutput, &ps);
        // Comparing the position with 0 checks that the output starts with this text. The map
        // takes two bytes per CID, hence 20 bytes for the 10 glyphs and a loop that ends at 9.
        EXPECT_EQ(ps.find("%!PS-TrueTypeFont- 1\n20 dict begin\n/CIDFontName /CID2 def\n"
                          "/CIDFontType 2 def\n/FontType 42 def\n"
                          "/CIDSystemInfo 3 dict dup begin\n  /Registry (Adobe) def\n"
                          "  /Ordering (Identity) def\n  /Supplement 0 def\n  end def\n"
                          "/GDBytes 2 def\n/CIDCount 10 def\n/CIDMap 20 string\n"
                          "  0 1 9 {\n"),
                  0u);
        std::string ttf = sfntsOf(ps);
        expectConsistent(ttf);
        // The nine Type 42 tables, plus vhea and vmtx when vertical is set.
        EXPECT_EQ(directory(ttf).size(), vertical ? 11u : 9u);
        if (vertical) {
            std::string vhea = tableOf(ttf, "vhea");
            ASSERT_EQ(vhea.size(), 36u);
            EXPECT_EQ(u32At(vhea, 0), 0x00010000u);
            EXPECT_EQ(u16At(vhea, 10), 1000u);
            // One full metric is stored, and the glyphs after it share its advance height.
            EXPECT_EQ(u16At(vhea, 34), 1u);
            std::string vmtx = tableOf(ttf, "vmtx");
            // 03 E8 is an advance of 1000. Behind it come ten 2-byte bearings of zero, one for
            // each glyph, 22 bytes in all.
            EXPECT_EQ(vmtx, std::string("\x03\xe8", 2) + std::string(20, '\0'));
        }
        // 56 is the length of the expected last line, line feed included.
        EXPECT_EQ(ps.substr(ps.size() - 56),
                  "CIDFontName currentdict end /CIDFont defineresource pop\n");
    }
}

TEST(TrueTypeWriters, CIDType2CIDMaps) {
    Font f(readFontFixture("ttw-intact.ttf"));
    ASSERT_TRUE(f.ff);
    // Sixteen CIDs fill a line, so 18 of them test the break after a full line. The last value,
    // 0x1234, differs in its two bytes and would expose a wrong byte order.
    int small[18];
    for (int i = 0; i < 18; ++i) {
        small[i] = i < 17 ? i : 0x1234;
    }
    std::string ps;
    f.ff->convertToCIDType2("C", small, 18, 0, &appendFontOutput, &ps);
    EXPECT_NE(ps.find("/CIDCount 18 def\n/CIDMap <\n"
                      "  0000000100020003000400050006000700080009000a000b000c000d000e000f\n"
                      "  00101234\n"
                      "> def\n"),
              std::string::npos);

    // Two bytes for each of 40000 CIDs are 80000 bytes, more than a PostScript string can hold
    // (65535), so the map becomes an array of strings.
    std::vector<int> big(40000, 7);
    ps.clear();
    f.ff->convertToCIDType2("C", big.data(), 40000, 0, &appendFontOutput, &ps);
    size_t start = ps.find("/CIDMap [<\n");
    ASSERT_NE(start, std::string::npos);
    size_t second = ps.find("  ><\n", start);
    ASSERT_NE(second, std::string::npos);
    // 32752 CIDs in the first string: 2047 lines of 16.
    EXPECT_EQ(second - start - 11, 2047u * (2 + 64 + 1));
    EXPECT_NE(ps.find("  >\n] def\n/FontMatrix", second), std::string::npos);
}

TEST(TrueTypeWriters, CIDType2IdentityMapInChunks) {
    Font f(readFontFixture("ttw-40000.ttf"));
    ASSERT_TRUE(f.ff);
    ASSERT_EQ(f.ff->getNumGlyphs(), 40000);
    std::string ps;
    f.ff->convertToCIDType2("C", nullptr, 0, 0, &appendFontOutput, &ps);
    // The first string covers CIDs 0 to 32766 in 65534 bytes. The other 40000 - 32767 = 7233 need
    // 14466 bytes, and their loop adds 32767 to its counter to get the CID.
    EXPECT_NE(ps.find("/CIDCount 40000 def\n/CIDMap [\n"
                      "  65534 string 0 1 32766 {\n"
                      "    2 copy dup 2 mul exch 0 add -8 bitshift put\n"
                      "    1 index exch dup 2 mul 1 add exch 0 add 255 and put\n"
                      "  } for\n"
                      "  14466 string 0 1 7232 {\n"
                      "    2 copy dup 2 mul exch 32767 add -8 bitshift put\n"
                      "    1 index exch dup 2 mul 1 add exch 32767 add 255 and put\n"
                      "  } for\n"
                      "] def\n/FontMatrix"),
              std::string::npos);
    std::string ttf = sfntsOf(ps);
    expectConsistent(ttf);
    // 40001 entries of 2 bytes: the glyph data stay within reach of short offsets, so the loca
    // format is not widened.
    EXPECT_EQ(tableOf(ttf, "loca").size(), 40001u * 2);
}

TEST(TrueTypeWriters, CIDType2IdentityMap) {
    Font f(readFontFixture("ttw-many-300.ttf"));
    ASSERT_TRUE(f.ff);
    std::string ps;
    f.ff->convertToCIDType2("C", nullptr, 0, 0, &appendFontOutput, &ps);
    // 5000 CIDs need 10000 bytes and fit one string, so neither an array nor a chunk offset
    // appears in the loop.
    EXPECT_NE(ps.find("/CIDCount 5000 def\n/CIDMap 10000 string\n  0 1 4999 {\n"
                      "    2 copy dup 2 mul exch -8 bitshift put\n"
                      "    1 index exch dup 2 mul 1 add exch 255 and put\n"
                      "  } for\ndef\n"),
              std::string::npos);
}

TEST(TrueTypeWriters, Type0UsesOnlyTheGlyphsPresent) {
    // nCIDs is the number of CIDs the output should cover and nDescendants the number of 256-code
    // fonts that takes: 301 CIDs need two, while the second fixture is brought up to one full font
    // of 256.
    struct Case {
        const char *fixture;
        int nCIDs;
        int nDescendants;
    } cases[] = {{"ttw-many-300.ttf", 301, 2}, {"ttw-many-100.ttf", 256, 1}};
    for (const Case &c : cases) {
        Font f(readFontFixture(c.fixture));
        ASSERT_TRUE(f.ff);
        std::string ps;
        f.ff->convertToType0("T0", nullptr, 0, 1, &appendFontOutput, &ps);
        std::string ttf = sfntsOf(ps, "T0_sfnts");
        expectConsistent(ttf);
        EXPECT_EQ(directory(ttf).size(), 11u);
        // The code of the last CID within its descendant. For 301 CIDs that is 301 - 1 - 256 = 44,
        // giving "/c2c 300 def"; for 256 it is 255, giving "/cff 255 def".
        int last = c.nCIDs - 1 - 256 * (c.nDescendants - 1);
        char line[64];
        snprintf(line, sizeof(line), "/c%02x %d def\nend readonly def\n", last, c.nCIDs - 1);
        EXPECT_NE(ps.find(line), std::string::npos) << c.fixture;
        // The descendants refer to one shared array by name, so the font data need not be repeated
        // for each of them.
        EXPECT_NE(ps.find("/sfnts T0_sfnts def\n"), std::string::npos);
        // Encoding and FDepVector must have one entry per descendant, in the same order, because
        // Encoding holds indices into FDepVector.
        std::string fdep = "/FDepVector [\n/T0_00 findfont\n";
        std::string enc = "/Encoding [\n0\n";
        if (c.nDescendants == 2) {
            fdep += "/T0_01 findfont\n";
            enc += "1\n";
        }
        EXPECT_NE(ps.find("/FontType 0 def\n/FontMatrix [1 0 0 1 0 0] def\n/FMapType 2 def\n" +
                          enc + "] def\n" + fdep + "] def\n"),
                  std::string::npos)
            << c.fixture;
        // Looks for the descendant that would follow the last one, to show that no spare font is
        // written.
        EXPECT_EQ(ps.find("/T0_0" + std::to_string(c.nDescendants) + " def"), std::string::npos);
    }
}

TEST(TrueTypeWriters, Type0WithACIDMap) {
    Font f(readFontFixture("ttw-intact.ttf"));
    ASSERT_TRUE(f.ff);
    // Glyph numbers out of order, so the output shows that the map is used and not the identity.
    // Codes beyond the three CIDs get no entry.
    int cidMap[3] = {0, 5, 2};
    std::string ps;
    f.ff->convertToType0("M", cidMap, 3, 0, &appendFontOutput, &ps);
    EXPECT_NE(ps.find("/Encoding 256 array\ndup 0 /c00 put\ndup 1 /c01 put\ndup 2 /c02 put\n"
                      "readonly def\n/CharStrings 257 dict dup begin\n/.notdef 0 def\n"
                      "/c00 0 def\n/c01 5 def\n/c02 2 def\nend readonly def\n"),
              std::string::npos);
    ps.clear();
    // Zero CIDs with a map given still produce a Type 0 font, with empty vectors and no
    // descendants.
    f.ff->convertToType0("E", cidMap, 0, 0, &appendFontOutput, &ps);
    EXPECT_NE(ps.find("/FontName /E def\n/FontType 0 def\n/FontMatrix [1 0 0 1 0 0] def\n"
                      "/FMapType 2 def\n/Encoding [\n] def\n/FDepVector [\n] def\n"),
              std::string::npos);
}

TEST(TrueTypeWriters, FontToolsReadsTheType42Data) {
    if (!varntest::haveFontTools()) {
        GTEST_SKIP() << "python3-fonttools is not installed";
    }
    Font f(readFontFixture("ttw-tiny-glyph.ttf"));
    ASSERT_TRUE(f.ff);
    std::string ps;
    f.ff->convertToCIDType2("C", nullptr, 0, 1, &appendFontOutput, &ps);
    std::string report = varntest::runFontTools(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\n"
        "g = f['glyf']\n"
        "print([g[n].numberOfContours for n in f.getGlyphOrder()])\n"
        "print(f['vhea'].advanceHeightMax, f['vmtx'][f.getGlyphOrder()[1]])\n",
        sfntsOf(ps), ".ttf");
    // The fourth 0 contours entry of interest is glyph 3, whose tiny data were dropped. The second
    // line shows the generated metrics: an advance of 1000 and a top bearing of 0.
    EXPECT_EQ(report, "[0, 1, 1, 0, 1, 1, 0, 0, 0, 0]\n1000 (1000, 0)\n");
}

//------------------------------------------------------------------------
// writeTTF
//------------------------------------------------------------------------

struct TTFResult {
    // Stays -1 if the fixture could not be loaded, which neither answer of writeTTF, 0 or 1, can
    // be mistaken for.
    int rebuilt = -1;
    std::string out;
};

TTFResult writeTTFOf(const std::string &fixture, const char *name = nullptr, int *map = nullptr,
                     const std::string &cmap = "", int fontNum = 0) {
    TTFResult r;
    Font f(readFontFixture(fixture), fontNum);
    EXPECT_TRUE(f.ff) << fixture;
    if (f.ff) {
        // An empty cmap string is passed as null, which means that no replacement is given.
        r.rebuilt =
            f.ff->writeTTF(&appendFontOutput, &r.out, name, map,
                           cmap.empty() ? nullptr : (unsigned char *)cmap.data(), (int)cmap.size());
    }
    return r;
}

// The strict comparison rejects a repeated tag as well as a wrong order. Tags compare by byte
// value, which puts "OS/2" ahead of the lowercase ones.
void expectSorted(const std::string &ttf) {
    std::vector<std::string> tags = tagsOf(ttf);
    for (size_t i = 1; i < tags.size(); ++i) {
        EXPECT_LT(tags[i - 1], tags[i]);
    }
}

TEST(WriteTTF, IntactFontPassesThrough) {
    TTFResult r = writeTTFOf("ttw-intact.ttf");
    EXPECT_EQ(r.rebuilt, 0);
    EXPECT_EQ(r.out, readFontFixture("ttw-intact.ttf"));
}

TEST(WriteTTF, OpenTypeCFFWritesNothing) {
    // Gives a name, which makes writeTTF rebuild a TrueType font, and still expects no output from
    // a CFF font.
    TTFResult r = writeTTFOf("otf-cff.otf", "Name");
    EXPECT_EQ(r.rebuilt, 0);
    EXPECT_EQ(r.out, "");
}

TEST(WriteTTF, RepairsAndRebuilds) {
    struct Case {
        const char *fixture;
        const char *name;
        int fontNum;
        std::vector<std::string> tags;
    };
    // The tables each result must have, in order. They are the same for all the cases, so missing
    // ones have to be generated and unknown ones left out.
    const std::vector<std::string> full = {"OS/2", "cmap", "glyf", "head", "hhea",
                                           "hmtx", "loca", "maxp", "name", "post"};
    // Each row gives writeTTF one reason to rebuild. The first font is intact and is rebuilt for
    // the new name alone; the collection case has to come out as a file of its own.
    const Case cases[] = {
        {"ttw-intact.ttf", "Renamed", 0, full},   {"ttw-no-os2.ttf", nullptr, 0, full},
        {"ttw-tiny-glyph.ttf", nullptr, 0, full}, {"ttw-cmap-short.ttf", nullptr, 0, full},
        {"ttw-short-hmtx.ttf", nullptr, 0, full}, {"ttw-junk-tables.ttf", nullptr, 0, full},
        {"ttc-two.ttc", nullptr, 1, full},        {"tt-loca-long.ttf", nullptr, 0, full},
    };
    for (const Case &c : cases) {
        TTFResult r = writeTTFOf(c.fixture, c.name, nullptr, "", c.fontNum);
        EXPECT_EQ(r.rebuilt, 1) << c.fixture;
        expectConsistent(r.out);
        expectSorted(r.out);
        EXPECT_EQ(tagsOf(r.out), c.tags) << c.fixture;
        Font back(r.out);
        ASSERT_TRUE(back.ff) << c.fixture;
        // A second pass finds nothing to repair.
        std::string again;
        // The writer has to accept its own output unchanged. A repair that left something for the
        // next pass to mend would return 1 here.
        EXPECT_EQ(back.ff->writeTTF(&appendFontOutput, &again, nullptr, nullptr, nullptr, 0), 0)
            << c.fixture;
    }
}

TEST(WriteTTF, DfontResourceIsRebuilt) {
    std::unique_ptr<FoFiTrueType> ff(
        FoFiTrueType::load(varntest::fontFixturePath("tt-resource.dfont").c_str(), 0));
    ASSERT_TRUE(ff);
    std::string out;
    // The font data sit inside a resource file, so the bytes cannot be passed through as they are,
    // even with no changes asked for.
    EXPECT_EQ(ff->writeTTF(&appendFontOutput, &out, nullptr, nullptr, nullptr, 0), 1);
    expectConsistent(out);
    Font back(out);
    ASSERT_TRUE(back.ff);
    EXPECT_EQ(back.ff->getNumGlyphs(), ff->getNumGlyphs());
}

TEST(WriteTTF, GeneratedTables) {
    // A missing OS/2 gains the 86-byte default, sorted before "cmap".
    TTFResult r = writeTTFOf("ttw-no-os2.ttf");
    std::string os2 = tableOf(r.out, "OS/2");
    ASSERT_EQ(os2.size(), 86u);
    EXPECT_EQ(u16At(os2, 0), 1u);
    EXPECT_EQ(u16At(os2, 4), 400u);
    EXPECT_EQ(u16At(os2, 74), 0x2000u);
    EXPECT_EQ(u32At(os2, 78), 1u);
    EXPECT_EQ(tagsOf(r.out)[0], "OS/2");

    // A name gives a new name table.
    r = writeTTFOf("ttw-intact.ttf", "Ab");
    std::string name = tableOf(r.out, "name");
    ASSERT_EQ(name.size(), 80u);  // 6 * 2 + 68
    // Four records of 12 bytes follow the 6-byte header, so the strings start at 54, which is
    // 0x36. The length is passed explicitly because the literal contains NULs.
    EXPECT_EQ(name.substr(0, 6), std::string("\0\0\0\x04\0\x36", 6));
    // The strings use two bytes per character: the given name, "Regular", and the given name twice
    // more, 4 + 14 + 4 + 4 = 26 bytes.
    EXPECT_EQ(name.substr(54), std::string("\0A\0b\0R\0e\0g\0u\0l\0a\0r\0A\0b\0A\0b", 26));

    // A codeToGID gives a 556-byte cmap.
    r = writeTTFOf("ttw-intact.ttf", nullptr, testCodeToGID());
    std::string cmap = tableOf(r.out, "cmap");
    ASSERT_EQ(cmap.size(), 556u);
    EXPECT_EQ(u16At(cmap, 12), 4u);
    // The subtable starts after 12 bytes of header and record, and 12 + 544 gives the 556 bytes of
    // the table. Its glyph array takes 512 of them, two bytes for each of 256 codes.
    EXPECT_EQ(u16At(cmap, 14), 544u);
    // The glyph array begins 32 bytes into the subtable. Code 0x43 keeps its glyph 50 although the
    // font has 10 glyphs, unlike in the Type 42 output, where it is left out.
    EXPECT_EQ(u16At(cmap, 12 + 32 + 2 * 0x43), 50u);

    // A replacement cmap is used as it is.
    std::string replacement = readFontFixture("ttw-intact.ttf").substr(0, 20);
    // The replacement is not a valid cmap, so finding it unchanged shows that it is copied without
    // being parsed. It also takes precedence over the codeToGID given with it.
    r = writeTTFOf("ttw-intact.ttf", nullptr, testCodeToGID(), replacement);
    EXPECT_EQ(tableOf(r.out, "cmap"), replacement);

    // A short cmap entry is enlarged to its subtables.
    r = writeTTFOf("ttw-cmap-short.ttf");
    // The rebuilt table must equal the one in the intact fixture, so the enlarged length has to be
    // exact and not merely sufficient.
    EXPECT_EQ(tableOf(r.out, "cmap"), tableOf(readFontFixture("ttw-intact.ttf"), "cmap"));
}

TEST(WriteTTF, FontToolsReadsTheRepairs) {
    if (!varntest::haveFontTools()) {
        GTEST_SKIP() << "python3-fonttools is not installed";
    }
    const char *script =
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\n"
        "print(f['name'].getDebugName(1), f['name'].getDebugName(4))\n"
        "print(f['hhea'].numberOfHMetrics, f['maxp'].numGlyphs)\n"
        "print([f['glyf'][n].numberOfContours for n in f.getGlyphOrder()])\n"
        "print(sorted(f.getBestCmap().items()))\n";
    TTFResult r = writeTTFOf("ttw-tiny-glyph.ttf", "Fixed", testCodeToGID());
    // fontTools makes up the name glyph00050 because code 67 points past the font's ten glyphs.
    // Glyph 3 has no contours since its tiny data were dropped.
    EXPECT_EQ(varntest::runFontTools(script, r.out, ".ttf"),
              "Fixed Fixed\n10 10\n[0, 1, 1, 0, 1, 1, 0, 0, 0, 0]\n"
              "[(65, 'g1'), (66, 'g2'), (67, 'glyph00050')]\n");
    r = writeTTFOf("ttw-short-hmtx.ttf");
    EXPECT_EQ(varntest::runFontTools(script, r.out, ".ttf"),
              "Short None\n10 10\n[0, 1, 1, 1, 1, 1, 0, 0, 0, 0]\n[(65, 'g1')]\n");
}

//------------------------------------------------------------------------
// OpenType CFF fonts
//------------------------------------------------------------------------

TEST(TrueTypeWriters, OpenTypeCFFGoesThroughTheCFFConverters) {
    Font f(readFontFixture("otf-cff.otf"));
    ASSERT_TRUE(f.ff);
    char *start;
    int len;
    ASSERT_TRUE(f.ff->getCFFBlock(&start, &len));
    std::unique_ptr<FoFiType1C> cff(FoFiType1C::make(start, len));
    ASSERT_TRUE(cff);
    std::string viaTrueType, direct;
    // Both outputs must be the same byte for byte, so the TrueType reader may add nothing of its
    // own to what the CFF converter writes.
    f.ff->convertToType1("X", nullptr, 1, &appendFontOutput, &viaTrueType);
    cff->convertToType1("X", nullptr, 1, &appendFontOutput, &direct);
    EXPECT_FALSE(direct.empty());
    EXPECT_EQ(viaTrueType, direct);
    // Needed between rounds because appendFontOutput adds to the string; old text would stay in
    // front of the new.
    viaTrueType.clear();
    direct.clear();
    f.ff->convertToCIDType0("X", nullptr, 0, &appendFontOutput, &viaTrueType);
    cff->convertToCIDType0("X", nullptr, 0, &appendFontOutput, &direct);
    EXPECT_EQ(viaTrueType, direct);
    viaTrueType.clear();
    direct.clear();
    // convertToType0 has two forms. This one, without the vertical flag, writes the CFF data; the
    // one with the extra argument, used further down, writes TrueType data.
    f.ff->convertToType0("X", nullptr, 0, &appendFontOutput, &viaTrueType);
    cff->convertToType0("X", nullptr, 0, &appendFontOutput, &direct);
    EXPECT_EQ(viaTrueType, direct);
    // The Type 42 writers have nothing to write.
    std::string none;
    // The three calls share one string, so a single check at the end shows that none of them wrote
    // anything.
    f.ff->convertToType42("X", nullptr, testCodeToGID(), &appendFontOutput, &none);
    f.ff->convertToCIDType2("X", nullptr, 0, 1, &appendFontOutput, &none);
    f.ff->convertToType0("X", nullptr, 0, 1, &appendFontOutput, &none);
    EXPECT_EQ(none, "");
    // A TrueType font has no CFF data to convert.
    Font tt(readFontFixture("ttw-intact.ttf"));
    tt.ff->convertToType1("X", nullptr, 1, &appendFontOutput, &none);
    EXPECT_EQ(none, "");
}

}  // namespace

// The glyph data of each glyph through loca.
std::vector<std::string> glyphsOf(const std::string &ttf) {
    std::vector<std::string> glyphs;
    std::string head = tableOf(ttf, "head");
    std::string loca = tableOf(ttf, "loca");
    std::string glyf = tableOf(ttf, "glyf");
    // Offset 50 of head tells the width of the loca entries. Short entries hold half the offset,
    // so they are doubled below.
    int longLoca = head.size() >= 54 && u16At(head, 50) != 0;
    size_t n = loca.size() / (longLoca ? 4 : 2);
    // n entries describe n - 1 glyphs. Writing the bound as i + 1 < n also copes with an empty
    // loca, where n - 1 would wrap round.
    for (size_t i = 0; i + 1 < n; ++i) {
        size_t a = longLoca ? u32At(loca, 4 * i) : 2 * u16At(loca, 2 * i);
        size_t b = longLoca ? u32At(loca, 4 * i + 4) : 2 * u16At(loca, 2 * i + 2);
        // A glyph whose end is not past its start, or lies beyond glyf, is reported as empty
        // instead of being cut to fit.
        glyphs.push_back(b > a && b <= glyf.size() ? glyf.substr(a, b - a) : "");
    }
    return glyphs;
}

//------------------------------------------------------------------------
// Short loca offsets that padding pushes out of reach
//------------------------------------------------------------------------

// ttw-intact.ttf with its tables replaced or added.
std::string withTables(const std::vector<std::pair<std::string, std::string>> &changes) {
    std::string base = readFontFixture("ttw-intact.ttf");
    std::vector<std::pair<std::string, std::string>> tables;
    // Copies the base font's tables in directory order, so the rebuilt file keeps that order when
    // data are exchanged.
    for (const DirEntry &e : directory(base)) {
        tables.push_back({e.tag, base.substr(e.offset, e.len)});
    }
    for (const auto &c : changes) {
        for (auto &t : tables) {
            if (t.first == c.first) {
                t.second = c.second;
            }
        }
    }
    std::string dir = be(0x00010000, 4) + be((unsigned int)tables.size(), 2) + std::string(6, '\0');
    std::string body;
    unsigned int pos = 12 + 16 * (unsigned int)tables.size();
    for (const auto &t : tables) {
        // The directory gets the unpadded length, while pos moves on by the padded size, which
        // keeps the next table on a 4-byte boundary.
        dir +=
            t.first + be(wordSum(t.second), 4) + be(pos, 4) + be((unsigned int)t.second.size(), 4);
        std::string padded = t.second + std::string((4 - t.second.size() % 4) % 4, '\0');
        body += padded;
        pos += (unsigned int)padded.size();
    }
    return dir + body;
}

// 1001 glyphs in short loca format: a 6-byte glyph 0, then 1000 glyphs of
// 130 bytes, 130006 bytes in all; padded to 4 bytes each they need 132000.
std::string paddingOverflowFont() {
    // The last offset is 130006 / 2 = 65003, which fits a short entry. After padding it would be
    // 132000 / 2 = 66000, above the limit of 65535, so the writers have to change to long offsets.
    std::string glyf(6, '\0');
    std::string loca = be(0, 2);
    for (int i = 0; i < 1000; ++i) {
        // The offset is recorded before the glyph is appended, so it marks the start: 6 / 2 = 3
        // for the first. The loop is followed by one more entry for the end of the last glyph.
        loca += be((unsigned int)glyf.size() / 2, 2);
        // The fill byte depends on i, so a glyph that ends up in the wrong place can be
        // recognised.
        glyf += std::string(130, (char)(i & 0x7f));
    }
    loca += be((unsigned int)glyf.size() / 2, 2);
    std::string base = readFontFixture("ttw-intact.ttf");
    std::string head = tableOf(base, "head");
    head.replace(50, 2, be(0, 2));
    std::string maxp = tableOf(base, "maxp");
    maxp.replace(4, 2, be(1001, 2));
    return withTables({{"glyf", glyf}, {"loca", loca}, {"head", head}, {"maxp", maxp}});
}

TEST(TrueTypeWriters, PaddedGlyphsSwitchToLongLoca) {
    std::string bytes = paddingOverflowFont();
    Font f(bytes);
    ASSERT_TRUE(f.ff);
    ASSERT_EQ(f.ff->getNumGlyphs(), 1001);
    std::string ps;
    f.ff->convertToType42("P", nullptr, testCodeToGID(), &appendFontOutput, &ps);
    std::string ttf = sfntsOf(ps);
    expectConsistent(ttf);
    EXPECT_EQ(u16At(tableOf(ttf, "head"), 50), 1u);
    std::string loca = tableOf(ttf, "loca");
    ASSERT_EQ(loca.size(), 1002u * 4);
    // 1000 glyphs of 132 bytes. The 6-byte glyph 0 is dropped as too small and adds nothing.
    EXPECT_EQ(u32At(loca, 4 * 1001), 132000u);

    std::string out;
    EXPECT_EQ(f.ff->writeTTF(&appendFontOutput, &out, nullptr, nullptr, nullptr, 0), 1);
    expectConsistent(out);
    EXPECT_EQ(u16At(tableOf(out, "head"), 50), 1u);
    std::vector<std::string> glyphs = glyphsOf(out);
    ASSERT_EQ(glyphs.size(), 1001u);
    EXPECT_EQ(glyphs[0], "");
    // Glyph 1000 was made with i = 999, whose low seven bits are 103. The stored glyph has two pad
    // bytes, so just its first 130 bytes are compared.
    EXPECT_EQ(glyphs[1000].substr(0, 130), std::string(130, (char)(999 & 0x7f)));
}

//------------------------------------------------------------------------
// Damaged and real fonts
//------------------------------------------------------------------------

void countOutput(void *stream, const char *data, int len) {
    // Checks the contract of the output callback: a writer may not pass null data or an empty
    // piece. ASSERT returns before the length is added.
    ASSERT_NE(data, nullptr);
    ASSERT_GT(len, 0);
    *(long long *)stream += len;
}

// Every writer on a font, its output only counted.
long long writeEverything(FoFiTrueType *ff) {
    // Calls the CFF and the TrueType writers alike, whatever the font is. Those that do not apply
    // write nothing, so the total shows whether the others did.
    long long n = 0;
    const char *enc[256] = {};
    enc[65] = "A";
    int *map = testCodeToGID();
    // 70000 does not fit 16 bits and -5 is negative, so the map itself is hostile as well as the
    // font.
    int cidMap[4] = {0, 1, 70000, -5};
    ff->convertToType1("P", nullptr, 1, &countOutput, &n);
    ff->convertToType1("P", enc, 0, &countOutput, &n);
    ff->convertToCIDType0("P", nullptr, 0, &countOutput, &n);
    ff->convertToCIDType0("P", cidMap, 4, &countOutput, &n);
    ff->convertToType0("P", nullptr, 0, &countOutput, &n);
    ff->convertToType42("P", nullptr, map, &countOutput, &n);
    ff->convertToType42("P", enc, map, &countOutput, &n);
    ff->convertToCIDType2("P", nullptr, 0, 1, &countOutput, &n);
    ff->convertToCIDType2("P", cidMap, 4, 0, &countOutput, &n);
    ff->convertToType0("P", nullptr, 0, 1, &countOutput, &n);
    ff->convertToType0("P", cidMap, 4, 1, &countOutput, &n);
    ff->writeTTF(&countOutput, &n, nullptr, nullptr, nullptr, 0);
    ff->writeTTF(&countOutput, &n, "P", map, nullptr, 0);
    return n;
}

TEST(TrueTypeWriters, DamagedFontsAreWrittenSafely) {
    const char *fixtures[] = {"tt-cmaps.ttf",          "tt-post2-short.ttf",
                              "tt-loca-long.ttf",      "tt-loca-short-lowered.ttf",
                              "tt-loca-truncated.ttf", "tt-hostile-glyf.ttf",
                              "tt-hostile-tables.ttf", "tt-hostile-numtables.ttf",
                              "ttc-two.ttc",           "otf-cff.otf",
                              "otf-cid.otf",           "ttw-junk-tables.ttf",
                              "ttw-cmap-short.ttf",    "ttw-many-300.ttf"};
    for (const char *name : fixtures) {
        Font f(readFontFixture(name));
        // Some of these fixtures are refused by make and are passed over; BrokenFilesAreRefused
        // covers that answer.
        if (f.ff) {
            EXPECT_GT(writeEverything(f.ff.get()), 0) << name;
        }
    }
}

TEST(TrueTypeWriters, RealFontKeepsEveryOutline) {
    const char *path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string bytes;
    if (!varntest::readFile(path, &bytes)) {
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    Font f(bytes);
    ASSERT_TRUE(f.ff);
    std::string ps;
    f.ff->convertToType0("DejaVu", nullptr, 0, 1, &appendFontOutput, &ps);
    // The descendants share one array under this name, so a single look-up yields the whole font.
    std::string ttf = sfntsOf(ps, "DejaVu_sfnts");
    expectConsistent(ttf);
    std::vector<std::string> before = glyphsOf(bytes);
    std::vector<std::string> after = glyphsOf(ttf);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Glyphs are kept with their padding to 4 bytes, or dropped when tiny.
        if (before[i].size() > 12) {
            // Comes before substr so that a shortened glyph is reported by its size. The extra
            // bytes allowed here are the padding.
            ASSERT_GE(after[i].size(), before[i].size()) << i;
            EXPECT_EQ(after[i].substr(0, before[i].size()), before[i]) << i;
        } else {
            EXPECT_EQ(after[i], "") << i;
        }
    }
    std::string ttfOut;
    // Whether the installed font needs a repair is not known in advance, so both answers are
    // accepted: a rebuilt file must be consistent, and a passed-through one must equal the input.
    int rebuilt = f.ff->writeTTF(&appendFontOutput, &ttfOut, nullptr, nullptr, nullptr, 0);
    if (rebuilt) {
        expectConsistent(ttfOut);
    } else {
        EXPECT_EQ(ttfOut, bytes);
    }
}
