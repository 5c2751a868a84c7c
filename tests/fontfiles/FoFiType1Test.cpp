/*
 * Checks a Type 1 font reader and writer against fixture files and against small fonts written
 * inline as strings. Most inline cases sit in tables that run through one loop: the text goes into
 * a Font, a getter or writeEncoded is called, and the result is turned into a std::string or
 * std::vector so that a mismatch prints readably. The reader may point straight into the caller's
 * bytes, so those bytes have to stay alive while it is used. The later tests write a font with a
 * new encoding, read it back, and finally feed the reader repeatably damaged fonts whose main
 * purpose is to trip a sanitizer build.
 */
#include "fontfiles/FoFiType1.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/gmem.h"
#include "fontfiles/FoFiType1C.h"
#include "support/ErrorCollector.h"
#include "support/FontFixtures.h"
#include "support/FontOutput.h"
#include "support/TempFiles.h"

using varntest::fontFixturePath;

namespace {

// Keeps a font and the bytes it reads from together.
struct Font {
    // bytes is filled before make() is called because it is declared first, and the pointer handed
    // over is into this object's own copy. Empty text is passed as a null pointer with length 0. A
    // Font must not be copied, since both copies would delete the same reader.
    explicit Font(const std::string &text) : bytes(text) {
        font = FoFiType1::make(bytes.empty() ? nullptr : &bytes[0], (int)bytes.size());
    }
    // The reader goes first; bytes is destroyed after this body, so it is still valid during the
    // delete.
    ~Font() { delete font; }
    std::string bytes;
    FoFiType1 *font;
};

std::string str(const char *s) {
    return s ? std::string(s) : std::string("(null)");
}

// Comparisons on the result are exact, element by element, with no tolerance.
std::vector<double> matrixOf(FoFiType1 *font) {
    double m[6];
    font->getFontMatrix(m);
    return std::vector<double>(m, m + 6);
}

// The matrix expected when a font gives none that can be read: 1000 glyph units to one text unit.
const std::vector<double> defaultMatrix = {0.001, 0, 0, 0.001, 0, 0};

// The codes that have a glyph name, with the names.
std::vector<std::pair<int, std::string>> assigned(const char *const *enc) {
    std::vector<std::pair<int, std::string>> v;
    // A null table yields an empty list, just like a table with no names, so tests that care about
    // the difference check the pointer separately.
    for (int i = 0; enc && i < 256; ++i) {
        if (enc[i]) {
            v.push_back({i, enc[i]});
        }
    }
    return v;
}

typedef std::vector<std::pair<int, std::string>> Assigned;

// Builds a PFB segment: the marker 0x80, a type byte, a four-byte length with the low byte first,
// then the data. For type 1 and "AB" the bytes are 80 01 02 00 00 00 41 42.
std::string pfbSegment(int type, const std::string &data) {
    std::string s;
    s += (char)0x80;
    s += (char)type;
    unsigned int n = (unsigned int)data.size();
    for (int i = 0; i < 4; ++i) {
        // The cast keeps the low eight bits of the shifted length, so i = 0 writes the least
        // significant byte.
        s += (char)(n >> (8 * i));
    }
    return s + data;
}

// The end segment is a marker and a type with no length field, which is why pfbSegment() cannot
// build it.
std::string pfbEnd() {
    return std::string("\x80\x03", 2);
}

//------------------------------------------------------------------------
// Fixture fonts
//------------------------------------------------------------------------

TEST(FoFiType1Test, ReadsTheHeaderOfPFAAndPFBFiles) {
    varntest::ErrorCollector errors;
    for (const char *name : {"t1-basic.pfa", "t1-basic.pfb"}) {
        SCOPED_TRACE(name);
        FoFiType1 *font = FoFiType1::load(fontFixturePath(name).c_str());
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(str(font->getName()), "VarnTest-Regular");
        // Pairs come out in code order because assigned() walks the table upwards.
        EXPECT_EQ(assigned(font->getEncoding()),
                  (Assigned{{32, "space"}, {65, "A"}, {66, "B"}, {67, "C"}}));
        EXPECT_EQ(matrixOf(font), (std::vector<double>{0.001, 0, 0.0002, 0.001, 0, 0}));
        delete font;
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FoFiType1Test, PFBSegmentsAreJoinedAsTheyAre) {
    FoFiType1 *pfa = FoFiType1::load(fontFixturePath("t1-basic.pfa").c_str());
    FoFiType1 *pfb = FoFiType1::load(fontFixturePath("t1-basic.pfb").c_str());
    ASSERT_NE(pfa, nullptr);
    ASSERT_NE(pfb, nullptr);
    // The length is passed explicitly because the joined PFB holds binary data, which may contain
    // zero bytes.
    std::string pfaText((const char *)pfa->getFile(), pfa->getLength());
    std::string pfbText((const char *)pfb->getFile(), pfb->getLength());
    // Same clear text; the PFB keeps its encrypted portion binary, so it is
    // about half as long as the hexadecimal one.
    size_t eexec = pfaText.find("currentfile eexec\n");
    ASSERT_NE(eexec, std::string::npos);
    // 18 is the length of "currentfile eexec\n", so the comparison covers the clear text up to and
    // including that line.
    EXPECT_EQ(pfbText.substr(0, eexec + 18), pfaText.substr(0, eexec + 18));
    EXPECT_LT(pfbText.size(), pfaText.size());
    EXPECT_EQ(pfbText.substr(pfbText.size() - 12), "cleartomark\n");
    delete pfa;
    delete pfb;
}

TEST(FoFiType1Test, StandardEncodingWithCarriageReturns) {
    FoFiType1 *font = FoFiType1::load(fontFixturePath("t1-stdenc.pfa").c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(str(font->getName()), "VarnTest-Std");
    // This compares pointers, not names: the reader has to hand out the shared standard table
    // itself rather than a copy.
    EXPECT_EQ(font->getEncoding(), fofiType1StandardEncoding);
    EXPECT_EQ(matrixOf(font), (std::vector<double>{0.002, 0, 0, 0.002, 0, 0}));
    delete font;
}

TEST(FoFiType1Test, HostileEncodingNeverWritesOutsideTheTable) {
    varntest::ErrorCollector errors;
    FoFiType1 *font = FoFiType1::load(fontFixturePath("t1-hostile-encoding.pfa").c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(str(font->getName()), "VarnTest-Hostile");
    // Overflowing and out-of-range codes (256, 2^32 + 65, 2^64 + 65, 8#400,
    // 8#40000000101, -1, 8#9, 300) are dropped; 65 keeps "A".  "8#" alone
    // is code 0.  A name runs to the end of the 255-byte line copy, and a
    // name written last on its line keeps the line end.
    EXPECT_EQ(assigned(font->getEncoding()), (Assigned{{0, "emptyoctal"},
                                                       {65, "A"},
                                                       {66, "B"},
                                                       {67, "C"},
                                                       {68, std::string(255 - 8, 'L')},
                                                       {70, "F\n"},
                                                       {255, "ydieresis"}}));
    delete font;
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FoFiType1Test, BrokenSegmentChainKeepsWhatCameBefore) {
    FoFiType1 *font = FoFiType1::load(fontFixturePath("t1-broken-chain.pfb").c_str());
    ASSERT_NE(font, nullptr);
    std::string text((const char *)font->getFile(), font->getLength());
    // The joined data ends right after the clear text, so nothing of the broken remainder was
    // appended, and the header can still be parsed.
    EXPECT_EQ(text.substr(text.size() - 18), "currentfile eexec\n");
    EXPECT_EQ(str(font->getName()), "VarnTest-Broken");
    EXPECT_EQ(assigned(font->getEncoding()),
              (Assigned{{32, "space"}, {65, "A"}, {66, "B"}, {67, "C"}}));
    delete font;
}

TEST(FoFiType1Test, LoadOfAMissingFileIsNull) {
    // A file that cannot be read gives no object at all, unlike make() with no bytes, which gives
    // a usable empty font.
    EXPECT_EQ(FoFiType1::load("/nonexistent/font.pfa"), nullptr);
}

//------------------------------------------------------------------------
// PFB segments
//------------------------------------------------------------------------

TEST(FoFiType1Test, PFBWalkStopsAtTheFirstOtherSegment) {
    struct Case {
        const char *what;
        std::string data;
        std::string joined;
    };
    // The explicit length is needed because the first byte is zero; without it the string would be
    // empty.
    const std::string bin("\x00\x01\xff", 3);
    // A segment is taken whole or not at all. In "length past the end" the second segment is 6 + 3
    // = 9 bytes cut to 8, so its header promises three bytes and two are there; none of them is
    // kept. An empty segment, by contrast, does not stop the walk.
    const Case cases[] = {
        {"text, binary, end", pfbSegment(1, "AB") + pfbSegment(2, bin) + pfbEnd(), "AB" + bin},
        {"no end segment", pfbSegment(1, "AB") + pfbSegment(1, "CD"), "ABCD"},
        {"unknown type", pfbSegment(1, "AB") + pfbSegment(5, "XX") + pfbSegment(1, "CD"), "AB"},
        {"length past the end", pfbSegment(1, "AB") + pfbSegment(2, "XYZ").substr(0, 8), "AB"},
        {"cut in the header", pfbSegment(1, "AB") + std::string("\x80\x02\x01", 3), "AB"},
        {"trailing junk", pfbSegment(1, "AB") + "junk", "AB"},
        {"empty segment", pfbSegment(1, "") + pfbSegment(1, "AB"), "AB"},
        {"only a marker", std::string("\x80", 1), ""},
    };
    for (const Case &c : cases) {
        Font f(c.data);
        EXPECT_EQ(std::string((const char *)f.font->getFile(), f.font->getLength()), c.joined)
            << c.what;
    }
}

TEST(FoFiType1Test, PFAIsReadInPlace) {
    Font f("/FontName /InPlace def\n");
    // Equal addresses prove that plain text is not copied, which is why Font has to keep bytes
    // alive beside the reader.
    EXPECT_EQ((const char *)f.font->getFile(), f.bytes.data());
    EXPECT_EQ(str(f.font->getName()), "InPlace");
}

//------------------------------------------------------------------------
// Header scan
//------------------------------------------------------------------------

TEST(FoFiType1Test, FontNames) {
    struct Case {
        const char *text;
        const char *name;  // null: none
    };
    // The keyword has to start the line, so the indented one is missed, but it is matched as a
    // prefix, so "/FontNameX" counts. The name ends at a blank, tab, line end or the end of the
    // data, an empty name counts as none, and the first name found wins.
    const Case cases[] = {
        {"/FontName /Times-Roman def\n", "Times-Roman"},
        {"%!PS-AdobeFont-1.0\n/FontName /A-B def\n", "A-B"},
        {"/FontName/Tight def\n", "Tight"},
        {"/FontName /Tabbed\tdef\n", "Tabbed"},
        {"/FontName /AtTheEnd", "AtTheEnd"},
        {"/FontName /CR\rdef\r", "CR"},
        {"/FontName\n", nullptr},
        {"/FontName / def\n", nullptr},
        {"/FontName /First def\n/FontName /Second def\n", "First"},
        {"  /FontName /Indented def\n", nullptr},
        {"/FontNameX /Odd def\n", "Odd"},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        Font f(c.text);
        EXPECT_EQ(str(f.font->getName()), str(c.name)) << c.text;
    }
}

TEST(FoFiType1Test, NameBeyondOneHundredStepsIsNotFound) {
    std::string lines;
    for (int i = 0; i < 99; ++i) {
        lines += "% filler\n";
    }
    Font near(lines + "/FontName /Found def\n");
    EXPECT_EQ(str(near.font->getName()), "Found");
    Font far(lines + "% one more\n/FontName /Lost def\n");
    EXPECT_EQ(far.font->getName(), nullptr);
}

TEST(FoFiType1Test, FontMatrices) {
    struct Case {
        std::string text;
        std::vector<double> matrix;
    };
    // Numbers are taken by position: missing ones become 0, those after the sixth are ignored, and
    // a token that is no finite number, such as "x", "nan" or "1e999", gives 0 without shifting
    // the rest. If either bracket is missing the default stays. The case with 300 percent signs
    // puts the next bracket beyond the 255-byte window and shows that the second /FontMatrix is
    // not consulted either.
    const Case cases[] = {
        {"/FontMatrix [0.001 0 0.0002 0.001 0 0] readonly def\n", {0.001, 0, 0.0002, 0.001, 0, 0}},
        {"/FontMatrix [2 0 0 2]\n", {2, 0, 0, 2, 0, 0}},
        {"/FontMatrix [1e-3 0 0 1E-3 10 -20.5] def\n", {0.001, 0, 0, 0.001, 10, -20.5}},
        {"/FontMatrix [ .5\t+0.25 0 0.5 0 0 ]def\n", {0.5, 0.25, 0, 0.5, 0, 0}},
        {"/FontMatrix [1 2 3 4 5 6 7 8] def\n", {1, 2, 3, 4, 5, 6}},
        {"/FontMatrix [x 0 0 y 1 1] def\n", {0, 0, 0, 0, 1, 1}},
        {"/FontMatrix [1e999 0 0 nan inf 3] def\n", {0, 0, 0, 0, 0, 3}},
        {"/FontMatrix 0.5 def\n", defaultMatrix},
        {"/FontMatrix [0.5 0 0 0.5 0 0\n", defaultMatrix},
        // The brackets may be found past the line end, within 255 bytes.
        {"/FontMatrix\n[6 0 0 6 0 0] def\n", {6, 0, 0, 6, 0, 0}},
        // Without brackets the matrix still counts as read.
        {"/FontMatrix def\n" + std::string(300, '%') + "\n/FontMatrix [3 0 0 3 0 0] def\n",
         defaultMatrix},
        {"/FontMatrix [4 0 0 4 0 0] def\n/FontMatrix [3 0 0 3 0 0] def\n", {4, 0, 0, 4, 0, 0}},
        {"/FontMatrix[5 0 0 5 0 0]def", {5, 0, 0, 5, 0, 0}},
        {"no matrix here\n", defaultMatrix},
    };
    for (const Case &c : cases) {
        Font f(c.text);
        EXPECT_EQ(matrixOf(f.font), c.matrix) << c.text;
    }
}

// Switches LC_NUMERIC to a locale whose decimal separator is a comma,
// building one with localedef when the system has none.
class CommaLocale {
  public:
    CommaLocale() {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
            if (trySet(name)) {
                return;
            }
        }
        // Reached when no installed locale fits. An empty dir means that no directory could be
        // made, and active stays false.
        dir = varntest::makeTempDir("varnlocale");
        if (dir.empty()) {
            return;
        }
        // The slash in the output path makes localedef write a plain directory there instead of
        // adding to the system's locale archive.
        std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (system(cmd.c_str()) == 0) {
            // LOCPATH has to be set before the next setlocale() call, which then looks for the new
            // locale in dir.
            setenv("LOCPATH", dir.c_str(), 1);
            trySet("de_DE.UTF-8");
        }
    }
    ~CommaLocale() {
        // The locale belongs to the whole process, so later tests would parse and print numbers
        // with a comma if it were left in place. "C" is what a program starts with.
        setlocale(LC_NUMERIC, "C");
        if (!dir.empty()) {
            unsetenv("LOCPATH");
            std::error_code ec;
            // The error_code overload reports failure without throwing, which matters in a
            // destructor.
            std::filesystem::remove_all(dir, ec);
        }
    }
    // True once a comma locale is in force; a test has to check it before relying on the locale.
    bool active = false;

  private:
    bool trySet(const char *name) {
        // Success from setlocale() is not enough, since a locale of that name might still use a
        // point; the separator itself decides.
        if (setlocale(LC_NUMERIC, name) && !strcmp(localeconv()->decimal_point, ",")) {
            active = true;
        }
        return active;
    }
    std::string dir;
};

TEST(FoFiType1Test, NumbersIgnoreTheProcessLocale) {
    CommaLocale locale;
    if (!locale.active) {
        GTEST_SKIP() << "no locale with a decimal comma could be set";
    }
    // With a decimal comma strtod() stops at the point and returns the 0 before it.
    ASSERT_EQ(strtod("0.5", nullptr), 0.0);  // the locale is really in force
    Font f("/FontMatrix [0.5 0 0.25 0.5 0 0] def\n");
    EXPECT_EQ(matrixOf(f.font), (std::vector<double>{0.5, 0, 0.25, 0.5, 0, 0}));
}

TEST(FoFiType1Test, EncodingEntries) {
    struct Case {
        const char *what;
        std::string text;
        Assigned entries;
    };
    // The loop line after the header is part of the usual form and holds no entry of its own.
    const std::string head = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
    // An entry is stored once its code and name are read, so "dup 3 /c" counts although "put" is
    // missing, but the rest of that line is then given up and code 4 is lost. A malformed number
    // is rejected whole: 8#18 is not read as 8#1. The "x" line at the end of some cases keeps the
    // entry before it from being the last line, which would be ignored for that reason alone.
    const Case cases[] = {
        {"one per line", head + "dup 32 /space put\nreadonly def\n", {{32, "space"}}},
        {"octal and several per line",
         head + "dup 8#101 /A put dup 66 /B put\nreadonly def\n",
         {{65, "A"}, {66, "B"}}},
        {"dup ends the line before", head + "dup\n67 /C put\nreadonly def\n", {{67, "C"}}},
        {"dup and CR LF", head + "dup\r\n67 /C put\r\nreadonly def\r\n", {{67, "C"}}},
        {"dup and CR", head + "dup\r67 /C put\rreadonly def\r", {{67, "C"}}},
        {"leading blanks", head + " \t dup 9 /tab put\nreadonly def\n", {{9, "tab"}}},
        {"later entry replaces", head + "dup 1 /a put\ndup 1 /b put\nreadonly def\n", {{1, "b"}}},
        {"readonly def ends the entries", head + "readonly def\ndup 2 /late put\nx\n", {}},
        {"any second token def ends", head + "} def\ndup 2 /late put\nx\n", {}},
        {"def alone does not end", head + "def\ndup 2 /two put\nx\n", {{2, "two"}}},
        {"missing put ends the line", head + "dup 3 /c dup 4 /d put\nreadonly def\n", {{3, "c"}}},
        {"missing slash ends the line", head + "dup 5 e put\nreadonly def\n", {}},
        {"sign is no number", head + "dup +6 /f put\nreadonly def\n", {}},
        {"octal digit 8", head + "dup 8#18 /g put\nreadonly def\n", {}},
        {"255 is the last code",
         head + "dup 255 /last put dup 256 /no put\nreadonly def\n",
         {{255, "last"}}},
        {"only the first line after the header",
         "/Encoding 256 array\ndup 7 /seven put\nx\n",
         {{7, "seven"}}},
    };
    for (const Case &c : cases) {
        Font f(c.text);
        EXPECT_EQ(assigned(f.font->getEncoding()), c.entries) << c.what;
        // assigned() gives an empty list for null too, so this separately requires a table even
        // when no entry was accepted.
        EXPECT_NE(f.font->getEncoding(), nullptr) << c.what;
    }
}

TEST(FoFiType1Test, EncodingEntryReadingIsBounded) {
    std::string text = "/Encoding 256 array\n";
    // These 299 lines make "inside" the 300th line after the header and "outside" the 301st. The
    // closing "x" line ensures that the limit, not the end of the data, is what drops "outside".
    for (int i = 0; i < 299; ++i) {
        text += "% comment\n";
    }
    text += "dup 1 /inside put\n";
    text += "dup 2 /outside put\n";
    text += "x\n";
    Font f(text);
    EXPECT_EQ(assigned(f.font->getEncoding()), (Assigned{{1, "inside"}}));
}

TEST(FoFiType1Test, EncodingAtTheEndOfTheData) {
    // The last line is never read as an entry, and a header with no line
    // after it leaves an empty table.
    Font last("/Encoding 256 array\ndup 1 /a put");
    EXPECT_EQ(assigned(last.font->getEncoding()), Assigned{});
    Font alone("/Encoding 256 array");
    ASSERT_NE(alone.font->getEncoding(), nullptr);
    EXPECT_EQ(assigned(alone.font->getEncoding()), Assigned{});
}

TEST(FoFiType1Test, ScanOrderOfTheHeaderLines) {
    Font f(
        "%!PS-AdobeFont-1.0: Order\n"
        "/FontMatrix [0.002 0 0 0.002 0 0] readonly def\n"
        "/Encoding StandardEncoding def\n"
        "/Encoding 256 array\n"
        "dup 1 /ignored put\n"
        "readonly def\n"
        "/FontName /Order def\n");
    EXPECT_EQ(str(f.font->getName()), "Order");
    // The first /Encoding line decides, so the array after it is not read, yet the scan goes on
    // and still finds the name below.
    EXPECT_EQ(f.font->getEncoding(), fofiType1StandardEncoding);
    EXPECT_EQ(matrixOf(f.font), (std::vector<double>{0.002, 0, 0, 0.002, 0, 0}));
}

TEST(FoFiType1Test, NoEncodingGivesNull) {
    Font f("/FontName /Plain def\n/Encoding MyEncoding def\n");
    // An encoding that is neither the standard one nor an array gives no table, which differs from
    // the empty table of an array without entries.
    EXPECT_EQ(f.font->getEncoding(), nullptr);
    Font empty("");
    EXPECT_EQ(empty.font->getEncoding(), nullptr);
    EXPECT_EQ(empty.font->getName(), nullptr);
    EXPECT_EQ(matrixOf(empty.font), defaultMatrix);
}

TEST(FoFiType1Test, ResultsOutliveTheFontBytes) {
    // The loader asks for the name and encoding, then frees the program; the
    // sanitizer build catches any later read of the freed bytes.
    std::string text = "/FontName /Kept def\n/Encoding 256 array\ndup 65 /A put\nreadonly def\n";
    // The buffer is exactly as long as the text and has no terminating zero, so reading one byte
    // too far is an overrun that a sanitizer can see.
    char *buf = (char *)gmalloc((int)text.size());
    memcpy(buf, text.data(), text.size());
    FoFiType1 *font = FoFiType1::make(buf, (int)text.size());
    // Both results are fetched while buf is alive. The calls after gfree() have to be answered
    // from the reader's own storage.
    ASSERT_NE(font->getName(), nullptr);
    ASSERT_NE(font->getEncoding(), nullptr);
    // The test frees buf itself: make() does not take ownership, and deleting the font afterwards
    // must not touch it.
    gfree(buf);
    EXPECT_EQ(str(font->getName()), "Kept");
    EXPECT_EQ(str(font->getEncoding()[65]), "A");
    delete font;
}

//------------------------------------------------------------------------
// Lines
//------------------------------------------------------------------------

TEST(FoFiType1Test, NextLine) {
    struct Case {
        std::string text;
        int from;
        int next;  // -1: none
    };
    // CR LF counts as one line end, while CR CR or LF LF count as two with an empty line between,
    // so "ab\n\ncd" goes from 0 to 3 and from 3 to 4. A line end that closes the data starts no
    // further line. The start may lie in mid-line.
    const Case cases[] = {
        {"ab\ncd", 0, 3},   {"ab\rcd", 0, 3},   {"ab\r\ncd", 0, 4}, {"ab\n\ncd", 0, 3},
        {"ab\n\ncd", 3, 4}, {"ab\r\rcd", 0, 3}, {"ab\n", 0, -1},    {"ab\r\n", 0, -1},
        {"abcd", 0, -1},    {"ab\ncd", 4, -1},  {"ab\ncd", 1, 3},
    };
    for (const Case &c : cases) {
        Font f(c.text);
        const char *start = (const char *)f.font->getFile();
        const char *next = f.font->getNextLine(start + c.from);
        EXPECT_EQ(next ? (int)(next - start) : -1, c.next) << c.text << " from " << c.from;
    }
    Font f("ab\ncd");
    const char *start = (const char *)f.font->getFile();
    // Offset 5 is one past the last byte, which is a valid argument, and null gives null, so a
    // caller can feed each result into the next call.
    EXPECT_EQ(f.font->getNextLine(start + 5), nullptr);
    EXPECT_EQ(f.font->getNextLine(nullptr), nullptr);
}

//------------------------------------------------------------------------
// Writer
//------------------------------------------------------------------------

std::string writeWith(FoFiType1 *font, const char **enc) {
    std::string out;
    // The output arrives through a callback that gets &out back as its stream argument, so out has
    // to live until the call returns.
    font->writeEncoded(enc, &varntest::appendFontOutput, &out);
    return out;
}

// An encoding with two names and 254 null slots. newBlock is the exact text it has to produce, so
// a change to either needs the same change in the other.
struct NewEncoding {
    NewEncoding() {
        for (int i = 0; i < 256; ++i) {
            names[i] = nullptr;
        }
        names[65] = "Alpha";
        names[200] = "Beta";
    }
    const char *names[256];
};

// Codes without a name get no line of their own, because the loop line already sets them to
// .notdef.
const std::string newBlock =
    "/Encoding 256 array\n"
    "0 1 255 {1 index exch /.notdef put} for\n"
    "dup 65 /Alpha put\n"
    "dup 200 /Beta put\n"
    "readonly def\n";

TEST(FoFiType1Test, WriteEncodedReplacesTheEncoding) {
    NewEncoding enc;
    struct Case {
        const char *what;
        std::string font;
        std::string expected;
    };
    // A StandardEncoding line is replaced with its line end, so "rest" follows at once. Another
    // encoding is replaced through the word "def", so the old line end stays and leaves an empty
    // line. Without a "def" the replacement swallows everything to the end. A second encoding
    // nearby is dropped by the same rules, but with twenty lines in between it is left as it was.
    const Case cases[] = {
        {"no encoding", "/FontName /X def\nrest\n", "/FontName /X def\nrest\n"},
        {"standard", "/FontName /X def\n/Encoding StandardEncoding def\nrest\n",
         "/FontName /X def\n" + newBlock + "rest\n"},
        {"standard on the last line", "/FontName /X def\n/Encoding StandardEncoding def",
         "/FontName /X def\n" + newBlock},
        {"array",
         "a\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
         "dup 32 /space put\nreadonly def\nrest\n",
         "a\n" + newBlock + "\nrest\n"},
        {"other encoding", "/Encoding MyEncoding def\nrest", newBlock + "\nrest"},
        {"def after a tab", "/Encoding x\tdef rest", newBlock + " rest"},
        {"def inside a word is skipped", "/Encoding /undef def rest", newBlock + " rest"},
        {"no def", "a\n/Encoding 256 array\ndup 1 /x put\n", "a\n" + newBlock},
        {"twice",
         "/Encoding StandardEncoding def\nmid\n/Encoding 256 array\ndup 1 /x put\n"
         "readonly def\nrest\n",
         newBlock + "mid\n\nrest\n"},
        {"twice, standard second",
         "/Encoding 256 array\nreadonly def\n"
         "/Encoding StandardEncoding def\nrest\n",
         newBlock + "\nrest\n"},
        {"twice, second without def", "/Encoding StandardEncoding def\nmid\n/Encoding junk\n",
         newBlock + "mid\n"},
        {"second too far away",
         "/Encoding StandardEncoding def\n" + std::string("l\n") +
             "l\nl\nl\nl\nl\nl\nl\nl\nl\n"
             "l\nl\nl\nl\nl\nl\nl\nl\nl\nl\n/Encoding StandardEncoding def\n",
         newBlock + "l\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\nl\n"
                    "/Encoding StandardEncoding def\n"},
    };
    for (const Case &c : cases) {
        Font f(c.font);
        EXPECT_EQ(writeWith(f.font, enc.names), c.expected) << c.what;
    }
}

TEST(FoFiType1Test, WrittenFontReadsBackWithTheNewEncoding) {
    NewEncoding enc;
    for (const char *name : {"t1-basic.pfa", "t1-basic.pfb", "t1-stdenc.pfa"}) {
        SCOPED_TRACE(name);
        FoFiType1 *font = FoFiType1::load(fontFixturePath(name).c_str());
        ASSERT_NE(font, nullptr);
        std::string out = writeWith(font, enc.names);
        Font again(out);
        EXPECT_EQ(str(again.font->getName()), str(font->getName()));
        EXPECT_EQ(assigned(again.font->getEncoding()), (Assigned{{65, "Alpha"}, {200, "Beta"}}));
        EXPECT_EQ(matrixOf(again.font), matrixOf(font));
        // Everything after the header comes through unchanged.
        std::string orig((const char *)font->getFile(), font->getLength());
        // The new block differs in length from the old one, so the tail is looked up in both texts
        // instead of being compared at one offset.
        size_t tail = orig.find("/FontBBox");
        ASSERT_NE(tail, std::string::npos);
        EXPECT_EQ(out.substr(out.find("/FontBBox")), orig.substr(tail));
        delete font;
    }
}

TEST(FoFiType1Test, WriteEncodedOfNothingWritesNothing) {
    NewEncoding enc;
    // Even with no bytes make() returns an object, and its methods have to cope with the missing
    // data.
    FoFiType1 *font = FoFiType1::make(nullptr, 0);
    EXPECT_EQ(writeWith(font, enc.names), "");
    EXPECT_EQ(font->getName(), nullptr);
    delete font;
}

}  // namespace

namespace {

//------------------------------------------------------------------------
// Damaged fonts
//------------------------------------------------------------------------

// Deterministic damage: bytes overwritten, header tokens spliced in, the tail
// cut off.  The sanitizer build turns any stray access into a failure.
class Damager {
  public:
    explicit Damager(unsigned int seed) : state(seed) {}
    std::string damage(const std::string &in) {
        static const char *const tokens[] = {
            "dup ",
            "8#",
            "99999999999999999999",
            "/",
            " put",
            "\n",
            "\r",
            "/Encoding 256 array\n",
            "readonly def\n",
            "def",
            "/FontName /",
            "/FontMatrix [",
            "]",
            "\x80\x01",
        };
        std::string s = in;
        // Between one and eight edits. An erase can empty the string, hence the second loop
        // condition, which also keeps the modulus below from being zero.
        int edits = 1 + (int)(next() % 8);
        for (int i = 0; i < edits && !s.empty(); ++i) {
            size_t pos = next() % s.size();
            switch (next() % 3) {
                case 0:
                    s[pos] = (char)next();
                    break;
                case 1:
                    s.insert(pos, tokens[next() % (sizeof(tokens) / sizeof(tokens[0]))]);
                    break;
                default:
                    // Removes up to 15 bytes; erase() stops at the end of the string by itself.
                    s.erase(pos, next() % 16);
                    break;
            }
        }
        // About one font in four is also cut, to a length from 0 up to one less than it had.
        if (next() % 4 == 0 && !s.empty()) {
            s.resize(next() % s.size());
        }
        return s;
    }

  private:
    unsigned int next() {
        // A linear congruential step that relies on unsigned wrap-around. The lowest bits of such
        // a generator repeat after very few steps, so eight are shifted out before callers take
        // small remainders like % 3 or % 4.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    unsigned int state;
};

// stream points to a long that adds up the bytes written. ASSERT_NE returns from the function on
// failure, which is possible here because the function returns void.
void discardOutput(void *stream, const char *data, int len) {
    ASSERT_NE(data, nullptr);
    *(long *)stream += len;
}

TEST(FoFiType1Test, SurvivesDamagedFonts) {
    varntest::ErrorCollector errors;
    const char *newEnc[256] = {};
    newEnc[1] = "one";
    for (const char *name : {"t1-basic.pfa", "t1-basic.pfb", "t1-hostile-encoding.pfa"}) {
        int len = 0;
        char *buf = FoFiBase::readFile(fontFixturePath(name).c_str(), &len);
        ASSERT_NE(buf, nullptr);
        std::string orig(buf, len);
        gfree(buf);
        // A fresh Damager with a fixed seed for each fixture makes failures repeatable and keeps
        // one fixture's damage independent of the others.
        Damager damager(12345);
        for (int i = 0; i < 300; ++i) {
            Font f(damager.damage(orig));
            // The result is not checked; the call is there to run the scan over the damaged bytes.
            f.font->getName();
            const char *const *enc = f.font->getEncoding();
            for (int c = 0; enc && c < 256; ++c) {
                if (enc[c]) {
                    // Names come from a 255-byte line copy, which bounds them. strlen() also shows
                    // that the name is terminated.
                    EXPECT_LE(strlen(enc[c]), 255u);
                }
            }
            matrixOf(f.font);
            long written = 0;
            f.font->writeEncoded(newEnc, &discardOutput, &written);
            // The replacement block with its single name is 20 + 40 + 15 + 13 = 88 bytes, so 200
            // leaves room while still catching output that grows out of proportion.
            EXPECT_LE(written, (long)f.bytes.size() + 200);
        }
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

}  // namespace
