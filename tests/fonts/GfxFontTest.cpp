// The common font model and simple fonts: type detection, the font
// descriptor, style flags, embedded programs, encodings with Differences,
// glyph names to Unicode (numeric names included), widths, Type 3 fonts and
// the Unicode reliability verdict.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/GString.h"
#include "fontfiles/FoFiTrueType.h"
#include "fontfiles/FoFiType1C.h"
#include "fonts/BuiltinFontTables.h"
#include "fonts/FontEncodingTables.h"
#include "fonts/GfxFont.h"
#include "pdf/ReportLimiter.h"
#include "fonts/GlobalParams.h"
#include "pdf/Dict.h"
#include "pdf/Lexer.h"
#include "pdf/PDFDoc.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/PdfWriter.h"

namespace {

using varntest::ErrorCollector;
using varntest::PdfWriter;
using varntest::ref;

// Reads a whole file from the fonts directory of the test data. The binary mode keeps every byte
// as stored, since font programs hold arbitrary values. A file that cannot be opened gives an
// empty string instead of a failure here, so a wrong name shows up later, in the expectations of
// the test that asked for it.
std::string fixture(const char *name) {
    std::string data;
    std::ifstream in(std::string(VARN_TEST_DATA_DIR) + "/fonts/" + name, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return data;
}

// Sole owner of a font built by a test: the font is deleted when the pointer leaves scope, so
// fonts made inside a loop go with each round.
typedef std::unique_ptr<GfxFont> FontPtr;

// A configuration of its own per test, and a small PDF to put font objects in.
class GfxFontTest : public varntest::TempConfigTest {
  protected:
    GfxFontTest() : TempConfigTest("varn-font") {}
    // The document goes first, before the base class takes down the configuration that the
    // document was opened under.
    void TearDown() override {
        doc.reset();
        TempConfigTest::TearDown();
    }

    // Both helpers return the number of the new object. A test puts it into later dictionaries
    // with ref() and passes it to make().
    int add(const std::string &body) { return w.addObject(body); }
    // The first argument holds extra dictionary entries as plain text, such as "/Subtype /Type1C",
    // or is empty when there are none to add.
    int addStream(const std::string &dict, const std::string &data) {
        return w.addStream(dict, data);
    }

    // Writes out what has been added so far and opens it, replacing an earlier document. Objects
    // added after this call are not in the opened file, so a test adds everything first. The
    // returned table is reached through doc and is used only while doc stays open.
    XRef *open() {
        doc.reset(varntest::openWritten(w, &pdf));
        return doc->getXRef();
    }

    // Builds the font of object num; open() first.
    FontPtr make(int num, const char *tag = "F1") {
        return varntest::makeFontOf(doc->getXRef(), num, tag);
    }

    // Adds the dictionary, opens the file and builds the font.
    FontPtr makeFromText(const std::string &dict) {
        // The order matters: the dictionary needs its object number before the file is written,
        // and the font can be built only from an opened file. Streams that the dictionary refers
        // to have to be added before this call.
        int n = add(dict);
        open();
        return make(n);
    }

    PdfWriter w;
    // Declared before doc because members are destroyed in reverse order: the buffer handed to
    // openWritten() then outlives the document opened with it.
    std::string pdf;
    std::unique_ptr<PDFDoc> doc;
};

// A dictionary parsed from text with no document behind it.
class DirectDict {
  public:
    // The text is copied into bytes because the stream reads from that buffer directly and the
    // caller's string may be a temporary. Parser and lexer get no cross-reference table, so
    // entries have to be written inline; an indirect reference would have nothing to resolve it.
    explicit DirectDict(const std::string &text) : bytes(text) {
        Object nullObj;
        nullObj.initNull();
        Stream *str = new MemStream(&bytes[0], 0, (unsigned int)bytes.size(), &nullObj);
        Parser parser(nullptr, new Lexer(nullptr, str), false);
        parser.getObj(&obj);
    }
    ~DirectDict() { obj.free(); }
    // Gives null when the text did not parse to a dictionary, which makeDirect() reports as a
    // failure together with the text.
    Dict *dict() { return obj.isDict() ? obj.getDict() : nullptr; }

  private:
    // Must stand before obj, so that the text is still there when the parsed object is destroyed.
    std::string bytes;
    Object obj;
};

// Builds a font without any PDF file. The parsed dictionary is released when this function returns
// while the font lives on, so the font must hold what it needs through its own copies or
// references. The null check is an EXPECT because the ASSERT macros compile only in functions that
// return void. The tag "F" is checked by one of the tests below; the ID 7 0 is arbitrary.
FontPtr makeDirect(const std::string &text) {
    DirectDict d(text);
    EXPECT_NE(nullptr, d.dict()) << text;
    Ref r = {7, 0};
    return FontPtr(GfxFont::makeFont(nullptr, "F", r, d.dict()));
}

// The code points getNextChar gives for one byte.
std::u32string unicodeOf(GfxFont *font, int code) {
    // Codes from 128 up become negative where char is signed, so getNextChar() has to read the
    // byte as unsigned for 0xe9 to stay 0xe9. The result is empty when the font has no mapping for
    // the code, which is how the tests below express "no Unicode".
    char s[1] = {(char)code};
    CharCode c;
    Unicode u[8];
    int uLen;
    double dx, dy, ox, oy;
    font->getNextChar(s, 1, &c, u, 8, &uLen, &dx, &dy, &ox, &oy);
    std::u32string out;
    for (int i = 0; i < uLen; ++i) {
        out += (char32_t)u[i];
    }
    return out;
}

// The cast is not checked at run time: for a CID font the EXPECT records a failure but the cast is
// still made. The pointer is borrowed from f and ends with it.
Gfx8BitFont *simple(const FontPtr &f) {
    EXPECT_FALSE(f->isCIDFont());
    return (Gfx8BitFont *)f.get();
}

//------------------------------------------------------------------------
// type detection

TEST_F(GfxFontTest, SubtypeGivesTheType) {
    // A null message means that the case must stay silent. A subtype that is no name, such as the
    // number 7, is reported as three question marks; they are written with backslashes because two
    // question marks followed by an apostrophe form a trigraph.
    struct Case {
        const char *subtype;
        GfxFontType type;
        const char *message;
    };
    // clang-format off
    const Case cases[] = {
        {"/Type1",    gfxFontType1,       nullptr},
        {"/MMType1",  gfxFontType1,       nullptr},
        {"/Type1C",   gfxFontType1C,      nullptr},
        {"/Type3",    gfxFontType3,       nullptr},
        {"/TrueType", gfxFontTrueType,    nullptr},
        {"/Type42",   gfxFontUnknownType, "Unknown font type: 'Type42'"},
        {"7",         gfxFontUnknownType, "Unknown font type: '?\?\?'"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // One collector per case, created before the font, so that count() covers only the
        // messages of this subtype.
        ErrorCollector errors;
        // CharProcs is present in every case for the sake of Type3, which reports an error without
        // it and would break the expectation of no messages.
        FontPtr f = makeDirect(std::string("<< /Type /Font /Subtype ") + c.subtype +
                               " /BaseFont /Foo /CharProcs << >> >>");
        EXPECT_TRUE(f->isOk()) << c.subtype;
        EXPECT_EQ(c.type, f->getType()) << c.subtype;
        EXPECT_FALSE(f->isCIDFont());
        if (c.message) {
            EXPECT_TRUE(errors.contains(errSyntaxWarning, c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << c.subtype << errors.dump();
        }
    }
}

// The type of a composite font is taken from its descendant, and the embedded program has to agree
// with it: a TrueType program under FontFile2 suits CIDFontType2, so no mismatch may be reported.
// The embedded font ID must be the number of the stream object, not that of the font.
TEST_F(GfxFontTest, DescendantAndFontFile2GiveCIDFontType2) {
    int ff = addStream("", fixture("tt-cmaps.ttf"));
    int n =
        add("<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H"
            " /DescendantFonts [<< /Subtype /CIDFontType2 /CIDSystemInfo"
            " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
            " /FontDescriptor << /FontName /Foo /FontFile2 " +
            ref(ff) + " >> >>] >>");
    open();
    // Created after open(), so that only messages from building the font are collected.
    ErrorCollector errors;
    FontPtr f = make(n);
    ASSERT_TRUE(f->isOk()) << errors.dump();
    EXPECT_EQ(gfxFontCIDFontType2, f->getType());
    EXPECT_TRUE(f->isCIDFont());
    Ref emb;
    EXPECT_TRUE(f->getEmbFontID(&emb));
    EXPECT_EQ(ff, emb.num);
    EXPECT_FALSE(errors.contains("Mismatch")) << errors.dump();
}

// The declared subtype and the FontFile2 key both say TrueType, but the stream holds a CFF
// program. The type follows the bytes of the program, and the disagreement is reported exactly
// once.
TEST_F(GfxFontTest, IdentifiedProgramWinsOverTheDeclaredType) {
    int ff = addStream("", fixture("cff-std-isoadobe.cff"));
    int n =
        add("<< /Type /Font /Subtype /TrueType /BaseFont /Foo"
            " /FontDescriptor << /Flags 32 /FontFile2 " +
            ref(ff) + " >> >>");
    open();
    ErrorCollector errors;
    FontPtr f = make(n);
    EXPECT_EQ(gfxFontType1C, f->getType());
    EXPECT_EQ(1, errors.countContaining("Mismatch between font type and embedded font file"))
        << errors.dump();
}

// Type1 with a Type1C program is a regular pairing. The resulting type still changes to
// gfxFontType1C, but unlike the case above no mismatch may be reported.
TEST_F(GfxFontTest, FontFile3SubtypeAndProgramAgree) {
    int ff = addStream("/Subtype /Type1C", fixture("cff-enc0-cs0.cff"));
    int n =
        add("<< /Type /Font /Subtype /Type1 /BaseFont /Foo"
            " /FontDescriptor << /FontFile3 " +
            ref(ff) + " >> >>");
    open();
    ErrorCollector errors;
    FontPtr f = make(n);
    EXPECT_EQ(gfxFontType1C, f->getType());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// When the bytes match no known font format there is nothing to override the declaration with:
// Type1 stays, the font remains usable and the doubt is only reported.
TEST_F(GfxFontTest, UnrecognisedProgramKeepsTheType) {
    int ff = addStream("", "this is no font program at all");
    int n =
        add("<< /Type /Font /Subtype /Type1 /BaseFont /Foo"
            " /FontDescriptor << /FontFile " +
            ref(ff) + " >> >>");
    open();
    ErrorCollector errors;
    FontPtr f = make(n);
    EXPECT_TRUE(f->isOk());
    EXPECT_EQ(gfxFontType1, f->getType());
    EXPECT_TRUE(errors.contains(errSyntaxError, "Embedded font file may be invalid"))
        << errors.dump();
}

// FontFile refers to an integer object. The reference must not be kept as an embedded font ID,
// otherwise later steps would try to read a program that does not exist.
TEST_F(GfxFontTest, EmbeddedProgramThatIsNoStream) {
    int bogus = add("42");
    int n =
        add("<< /Type /Font /Subtype /Type1 /BaseFont /Foo"
            " /FontDescriptor << /FontFile " +
            ref(bogus) + " >> >>");
    open();
    ErrorCollector errors;
    FontPtr f = make(n);
    EXPECT_TRUE(f->isOk());
    Ref emb;
    EXPECT_FALSE(f->getEmbFontID(&emb));
    EXPECT_TRUE(errors.contains("Embedded font file is not a stream")) << errors.dump();
}

TEST_F(GfxFontTest, ReadEmbFontFileReturnsTheWholeProgram) {
    std::string data;
    // The running alphabet makes a lost, repeated or misplaced piece visible in the comparison,
    // and 5000 is no multiple of 26, so the text ends in the middle of a cycle.
    for (int i = 0; i < 5000; ++i) {
        data += (char)('a' + i % 26);
    }
    int ff = addStream("", data);
    int n =
        add("<< /Type /Font /Subtype /TrueType /BaseFont /Foo"
            " /FontDescriptor << /FontFile2 " +
            ref(ff) + " >> >>");
    XRef *xref = open();
    // The data is not a TrueType program, so building the font may well report something. The
    // collector takes such messages in, and the test does not look at them.
    ErrorCollector errors;
    FontPtr f = make(n);
    // Starts at -1 so that a call which leaves the length unset cannot pass by accident.
    int len = -1;
    char *buf = f->readEmbFontFile(xref, &len);
    ASSERT_NE(nullptr, buf);
    EXPECT_EQ(5000, len);
    EXPECT_EQ(data, std::string(buf, len));
    // The caller owns the returned buffer and releases it with gfree(), not delete.
    gfree(buf);
}

//------------------------------------------------------------------------
// font descriptor and style flags

TEST_F(GfxFontTest, DescriptorMetrics) {
    // Values are in thousandths: 718 becomes 0.718. CapHeight, when given, decides getAscent(),
    // while getDescriptorAscent() follows Ascent alone. Zero and implausibly large values, such as
    // 2500 or -2000, leave the defaults 0.75 and -0.25. A wrong sign is corrected: Ascent -800
    // gives 0.8 and Descent 200 gives -0.2.
    struct Case {
        const char *entries;
        double ascent, descriptorAscent, descent;
    };
    // clang-format off
    const Case cases[] = {
        {"/Ascent 718 /CapHeight 700", 0.700, 0.718, -0.25},
        {"/Ascent 0 /CapHeight 700",   0.700, 0.75,  -0.25},
        {"/CapHeight 650",             0.650, 0.75,  -0.25},
        {"/Ascent 2500",               0.75,  0.75,  -0.25},
        {"/Ascent -800",               0.8,   0.8,   -0.25},
        {"/Descent 200",               0.75,  0.75,  -0.2},
        {"/Descent -2000",             0.75,  0.75,  -0.25},
        {"/Descent 0",                 0.75,  0.75,  -0.25},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The name must not be that of a standard font, because those take their metrics from the
        // built-in tables and the descriptor would have no effect.
        FontPtr f = makeDirect(std::string("<< /Subtype /Type1 /BaseFont /NoSuchFont"
                                           " /FontDescriptor << ") +
                               c.entries + " >> >>");
        EXPECT_NEAR(c.ascent, f->getAscent(), 1e-9) << c.entries;
        EXPECT_NEAR(c.descriptorAscent, f->getDescriptorAscent(), 1e-9) << c.entries;
        EXPECT_NEAR(c.descent, f->getDescent(), 1e-9) << c.entries;
    }
}

TEST_F(GfxFontTest, DescriptorFlagsNameBoxAndMissingWidth) {
    FontPtr f = makeDirect(
        "<< /Subtype /Type1 /BaseFont /NoSuchFont /FontDescriptor"
        " << /Flags 4 /FontName /Embedded+Name /MissingWidth 250.5"
        " /FontBBox [-100 -200 (x) 900] >> >>");
    // Flags 4 comes back unchanged: the name NoSuchFont has no style ending that could add the
    // italic or bold bit.
    EXPECT_EQ(4, f->getFlags());
    ASSERT_NE(nullptr, f->getEmbFontName());
    EXPECT_STREQ("Embedded+Name", f->getEmbFontName()->getChars());
    // MissingWidth is kept in thousandths as written, unlike the box below, which is scaled: -100
    // becomes -0.1.
    EXPECT_DOUBLE_EQ(250.5, f->getMissingWidth());
    double *bbox = f->getFontBBox();
    EXPECT_NEAR(-0.1, bbox[0], 1e-12);
    EXPECT_NEAR(-0.2, bbox[1], 1e-12);
    // The string in the third place counts as 0 but still takes its place, so 900 ends up as the
    // fourth value and does not move forward.
    EXPECT_EQ(0, bbox[2]);
    EXPECT_NEAR(0.9, bbox[3], 1e-12);
    // Without a descriptor the serif flag is assumed.
    FontPtr g = makeDirect("<< /Subtype /Type1 /BaseFont /NoSuchFont >>");
    EXPECT_EQ(fontSerif, g->getFlags());
}

TEST_F(GfxFontTest, StyleFlagsFromTheName) {
    // Style words are looked for at the end of the name, after a closing "MT" or comma is passed
    // over: "TimesNewRomanPS-BoldMT" and "Foo,Bold," are both bold. Bold may also stand before the
    // italic word, as in BoldOblique. A style word that makes up the whole name, like "Bold", does
    // not count, and "MT" alone must not be cut to nothing and read further.
    struct Case {
        const char *name;
        int italic, bold;
    };
    // clang-format off
    const Case cases[] = {
        {"Helvetica-BoldOblique",        1, 1},
        {"TimesNewRomanPSMT,BoldItalic", 1, 1},
        {"TimesNewRomanPS-BoldMT",       0, 1},
        {"Foo,Bold,",                    0, 1},
        {"FooIt",                        1, 0},
        {"Foo-Oblique",                  1, 0},
        {"Bold",                         0, 0},
        {"Italic",                       0, 0},
        {"Plain",                        0, 0},
        {"MT",                           0, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Flags 32 has neither the italic nor the bold bit, so either of them can only have come
        // from the name.
        FontPtr f = makeDirect(std::string("<< /Subtype /Type1 /BaseFont /") + c.name +
                               " /FontDescriptor << /Flags 32 >> >>");
        // Reduced to 0 or 1 so that the comparison holds whatever nonzero value stands for true.
        EXPECT_EQ(c.italic, f->isItalic() ? 1 : 0) << c.name;
        EXPECT_EQ(c.bold, f->isBold() ? 1 : 0) << c.name;
        // The name may only add the two style bits; the remaining bits have to be those of the
        // descriptor.
        EXPECT_EQ(32, f->getFlags() & ~(fontItalic | fontBold)) << c.name;
    }
    // A name of length zero gives the search from the end nothing to look at. It must read nothing
    // before the string and leave the default flags.
    FontPtr empty = makeDirect("<< /Subtype /Type1 /BaseFont () >>");
    EXPECT_EQ(fontSerif, empty->getFlags());
}

// A standard font named without a descriptor has the flags of the font the
// name designates; a descriptor's flags still win.
TEST_F(GfxFontTest, StandardFontWithoutDescriptorTakesItsFlags) {
    // Bit 6 of the Flags entry in the PDF format, set for fonts with the standard Latin
    // characters. The two symbol fonts have fontSymbolic in its place, and a name that is not a
    // standard font falls back to fontSerif alone.
    const int nonsymbolic = 32;
    struct Case {
        const char *name;
        int flags;
    };
    // clang-format off
    const Case cases[] = {
        {"Helvetica",             nonsymbolic},
        {"Arial,Bold",            nonsymbolic | fontBold},
        {"Courier",               nonsymbolic | fontFixedWidth},
        {"Courier-BoldOblique",   nonsymbolic | fontFixedWidth | fontBold | fontItalic},
        {"CourierNew,Italic",     nonsymbolic | fontFixedWidth | fontItalic},
        {"Times-Roman",           nonsymbolic | fontSerif},
        {"TimesNewRomanPS-BoldMT", nonsymbolic | fontSerif | fontBold},
        {"Symbol",                fontSymbolic},
        {"ZapfDingbats",          fontSymbolic},
        {"NoSuchFont",            fontSerif},
    };
    // clang-format on
    for (const Case &c : cases) {
        FontPtr f = makeDirect(std::string("<< /Subtype /Type1 /BaseFont /") + c.name + " >>");
        EXPECT_EQ(c.flags, f->getFlags()) << c.name;
    }
    FontPtr described =
        makeDirect("<< /Subtype /Type1 /BaseFont /Courier /FontDescriptor << /Flags 34 >> >>");
    // 34 is 32 + 2, nonsymbolic and serif, whereas Courier by name would be nonsymbolic and fixed
    // width. The value can therefore only stem from the descriptor.
    EXPECT_EQ(34, described->getFlags());
}

// BaseFont should be a name, but a string is accepted and keeps its space. Without the entry the
// font name is null, so code using getBaseFontName() has to check for that even when isOk() holds.
TEST_F(GfxFontTest, BaseFontAsStringOrAbsent) {
    FontPtr s = makeDirect("<< /Subtype /Type1 /BaseFont (Str Name) >>");
    ASSERT_NE(nullptr, s->getBaseFontName());
    EXPECT_STREQ("Str Name", s->getBaseFontName()->getChars());
    FontPtr none = makeDirect("<< /Subtype /Type1 >>");
    EXPECT_EQ(nullptr, none->getBaseFontName());
    EXPECT_TRUE(none->isOk());
    EXPECT_STREQ("F", none->getTag()->getChars());
}

//------------------------------------------------------------------------
// encodings

TEST_F(GfxFontTest, WinAnsiWithDifferences) {
    ErrorCollector errors;
    FontPtr f = makeDirect(
        "<< /Subtype /Type1 /BaseFont /Foo /Encoding << /BaseEncoding"
        " /WinAnsiEncoding /Differences [128 /Euro /bullet] >> >>");
    Gfx8BitFont *f8 = simple(f);
    // A number in Differences sets the position, and each name after it takes that code and moves
    // on by one: /Euro goes to 128 and /bullet to 129. Codes not listed, such as 0xe9, keep the
    // name from WinAnsiEncoding.
    EXPECT_EQ(U"\u20ac", unicodeOf(f8, 128));
    EXPECT_EQ(U"\u2022", unicodeOf(f8, 129));
    EXPECT_EQ(U"A", unicodeOf(f8, 'A'));
    EXPECT_EQ(U"\u00e9", unicodeOf(f8, 0xe9));
    EXPECT_TRUE(f8->getExplicitEncoding());
    EXPECT_FALSE(f8->getMacRomanBase());
    EXPECT_FALSE(f8->problematicForUnicode());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// Names counted to a code outside 0..255 are dropped, yet the counting goes on through them. So /A
// and /B vanish at -5 and -4, and /E and /F at 300 and 301. Counting on from 2147483647 to /J must
// not overflow. The string is reported but takes no code, which leaves 65 for /L.
TEST_F(GfxFontTest, HostileDifferencesStayInsideTheEncoding) {
    ErrorCollector errors;
    FontPtr f = makeDirect(
        "<< /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences"
        " [-5 /A /B -1 /C /D 300 /E /F 255 /G /H 2147483647 /I /J"
        " -2147483647 /K 65 (junk) /L] >> >>");
    Gfx8BitFont *f8 = simple(f);
    const char **enc = f8->getEncoding();
    // -1 /C leaves /D at code 0; 255 /G, then /H would be 256.
    ASSERT_NE(nullptr, enc[0]);
    EXPECT_STREQ("D", enc[0]);
    EXPECT_STREQ("G", enc[255]);
    EXPECT_STREQ("L", enc[65]);
    EXPECT_EQ(U"G", unicodeOf(f8, 255));
    EXPECT_TRUE(errors.contains(errSyntaxError,
                                "Wrong type in font encoding resource differences (string)"))
        << errors.dump();
    // Exactly one message, the one for the string: codes out of range are dropped without a
    // report.
    EXPECT_EQ(1, errors.count()) << errors.dump();
}

// Each of the 50 strings is an error of the same kind. The first ReportLimiter::defaultMaxPerKind
// are reported one by one, and the rest are merged into a single closing message with their
// number.
TEST_F(GfxFontTest, DifferencesReportFloodsAreCapped) {
    std::string junk;
    for (int i = 0; i < 50; ++i) {
        junk += " (x)";
    }
    ErrorCollector errors;
    FontPtr f = makeDirect("<< /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [65" +
                           junk + " /B] >> >>");
    // None of the strings advances the code, so after all 50 of them /B still lands on 65.
    EXPECT_STREQ("B", simple(f)->getEncoding()[65]);
    EXPECT_EQ(ReportLimiter::defaultMaxPerKind,
              errors.countContaining("Wrong type in font encoding resource differences (string)"))
        << errors.dump();
    // The closing message quotes the template with its {0:s} placeholder, not a filled-in text,
    // and it has to be out by the time the constructor returns.
    EXPECT_EQ(std::to_string(50 - ReportLimiter::defaultMaxPerKind) +
                  " more 'Wrong type in font encoding resource differences ({0:s})' reports "
                  "suppressed",
              errors.last().message);
}

TEST_F(GfxFontTest, NamedBaseEncodings) {
    // Each code is one that tells the tables apart or has a characteristic name; 0xdb, for
    // instance, is currency in the PDF MacRomanEncoding, where newer Mac OS tables have the Euro
    // sign. The flag macRoman must be set whether the encoding is named directly or as a
    // BaseEncoding, and for no other table.
    struct Case {
        const char *encoding;
        int code;
        const char *name;
        int macRoman;
    };
    // clang-format off
    const Case cases[] = {
        {"/MacRomanEncoding",                      0xdb, "currency",   1},
        {"/MacExpertEncoding",                     0x21, "exclamsmall", 0},
        {"<< /BaseEncoding /MacRomanEncoding >>",  0xa5, "bullet",     1},
        {"/WinAnsiEncoding",                       0x80, "Euro",       0},
    };
    // clang-format on
    for (const Case &c : cases) {
        FontPtr f = makeDirect(std::string("<< /Subtype /Type1 /BaseFont /Foo /Encoding ") +
                               c.encoding + " >>");
        Gfx8BitFont *f8 = simple(f);
        ASSERT_NE(nullptr, f8->getEncoding()[c.code]) << c.encoding;
        EXPECT_STREQ(c.name, f8->getEncoding()[c.code]) << c.encoding;
        EXPECT_EQ(c.macRoman, f8->getMacRomanBase()) << c.encoding;
        EXPECT_TRUE(f8->getExplicitEncoding()) << c.encoding;
    }
}

// Without Widths, Encoding or descriptor, everything comes from the built-in data of the font that
// the alias leads to: "Arial,Bold" becomes Helvetica-Bold with its widths, ascent and descent.
TEST_F(GfxFontTest, StandardFontAliasWithoutWidths) {
    FontPtr f = makeDirect("<< /Subtype /Type1 /BaseFont /Arial,Bold >>");
    Gfx8BitFont *f8 = simple(f);
    ASSERT_NE(nullptr, f8->getStandardFontAlias());
    EXPECT_STREQ("Helvetica-Bold", f8->getStandardFontAlias()->base14Name);
    // Helvetica-Bold: A is 722, space 278; ascent 718, descent -207.
    EXPECT_NEAR(0.722, f8->getWidth('A'), 1e-9);
    EXPECT_NEAR(0.278, f8->getWidth(' '), 1e-9);
    EXPECT_NEAR(0.718, f8->getAscent(), 1e-9);
    EXPECT_NEAR(-0.207, f8->getDescent(), 1e-9);
    // Codes without a name have to match as well: a null in the standard table must be a null in
    // the font and not some filler name.
    for (int code = 0; code < 256; ++code) {
        const char *name = f8->getEncoding()[code];
        if (standardEncoding[code]) {
            ASSERT_NE(nullptr, name);
            EXPECT_STREQ(standardEncoding[code], name);
        } else {
            EXPECT_EQ(nullptr, name);
        }
    }
    // The dictionary has no Encoding, yet the encoding counts as explicit because that of a
    // standard font is known. Compare the unembedded Verdana below, where it does not.
    EXPECT_TRUE(f8->getExplicitEncoding());
    EXPECT_FALSE(f8->problematicForUnicode());
    EXPECT_TRUE(f8->isBold());

    // Spaces are dropped before the match; the descriptor cannot change the
    // standard metrics.
    FontPtr g = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Times#20New#20Roman"
        " /FontDescriptor << /Ascent 900 /Descent -100 /MissingWidth 333 >> >>");
    Gfx8BitFont *g8 = simple(g);
    ASSERT_NE(nullptr, g8->getStandardFontAlias());
    EXPECT_STREQ("Times-Roman", g8->getStandardFontAlias()->base14Name);
    // 0.683 is the ascent of Times-Roman, not the 0.9 of the descriptor. MissingWidth, by
    // contrast, is still taken over from the descriptor.
    EXPECT_NEAR(0.683, g8->getAscent(), 1e-9);
    EXPECT_DOUBLE_EQ(333, g8->getMissingWidth());
}

// WinAnsi is only an assumption for such a font. The names are used for Unicode, but
// getExplicitEncoding() stays false, and that is why the text counts as problematic even though
// 0x80 does map to the Euro sign.
TEST_F(GfxFontTest, UnembeddedTrueTypeWithoutAliasIsWinAnsi) {
    FontPtr f = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Verdana"
        " /FontDescriptor << /Flags 32 >> >>");
    Gfx8BitFont *f8 = simple(f);
    EXPECT_EQ(nullptr, f8->getStandardFontAlias());
    EXPECT_STREQ("Euro", f8->getEncoding()[0x80]);
    EXPECT_FALSE(f8->getExplicitEncoding());
    EXPECT_EQ(U"\u20ac", unicodeOf(f8, 0x80));
    EXPECT_TRUE(f8->problematicForUnicode());
}

// With no Encoding entry the program's built-in encoding is used. The name in the program,
// VarnTest-Regular, also replaces the FontName of the descriptor.
TEST_F(GfxFontTest, EmbeddedType1UsesItsOwnEncoding) {
    int ff = addStream("/Length1 10 /Length2 0 /Length3 0", fixture("t1-basic.pfa"));
    int n =
        add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Declared"
            " /FontDescriptor << /FontName /ABCDEF+Declared /Flags 4 /FontFile " +
            ref(ff) + " >> >>");
    open();
    ErrorCollector errors;
    FontPtr f = make(n);
    Gfx8BitFont *f8 = simple(f);
    EXPECT_EQ(gfxFontType1, f8->getType());
    EXPECT_TRUE(f8->getEncodingFromFontFile());
    EXPECT_FALSE(f8->getExplicitEncoding());
    ASSERT_NE(nullptr, f8->getEmbFontName());
    EXPECT_STREQ("VarnTest-Regular", f8->getEmbFontName()->getChars());
    EXPECT_STREQ("A", f8->getEncoding()[65]);
    EXPECT_STREQ("C", f8->getEncoding()[67]);
    // The standard encoding would put "a" at 97; this program has none there.
    EXPECT_EQ(U"", unicodeOf(f8, 97));
    EXPECT_EQ(U"B", unicodeOf(f8, 66));
    // The letters map properly, but an encoding that comes only from the font file is not regarded
    // as reliable for text.
    EXPECT_TRUE(f8->problematicForUnicode());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// Uses code 97 again because the two sources differ there: the program's own encoding has no
// entry, as the test above shows, while WinAnsiEncoding has "a".
TEST_F(GfxFontTest, NamedEncodingWinsOverTheProgramsOwn) {
    int ff = addStream("", fixture("t1-basic.pfa"));
    int n =
        add("<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding /WinAnsiEncoding"
            " /FontDescriptor << /FontFile " +
            ref(ff) + " >> >>");
    open();
    FontPtr f = make(n);
    Gfx8BitFont *f8 = simple(f);
    EXPECT_FALSE(f8->getEncodingFromFontFile());
    EXPECT_STREQ("a", f8->getEncoding()[97]);
}

TEST_F(GfxFontTest, EmbeddedCFFUsesItsOwnEncoding) {
    int ff = addStream("/Subtype /Type1C", fixture("cff-enc0-cs0.cff"));
    int n =
        add("<< /Type /Font /Subtype /Type1 /BaseFont /Foo"
            " /FontDescriptor << /FontFile3 " +
            ref(ff) + " >> >>");
    open();
    ErrorCollector errors;
    FontPtr f = make(n);
    Gfx8BitFont *f8 = simple(f);
    EXPECT_TRUE(f8->getEncodingFromFontFile());
    ASSERT_NE(nullptr, f8->getEmbFontName());
    EXPECT_STREQ("FixtureEnc0", f8->getEmbFontName()->getChars());
    EXPECT_STREQ("Eacute", f8->getEncoding()[0xc9]);
    EXPECT_EQ(U"\u00c9", unicodeOf(f8, 0xc9));
    // uni0416 is not in the glyph-name table: the numeric heuristic reads it.
    EXPECT_EQ(U"\u0416", unicodeOf(f8, 0xa0));
    EXPECT_TRUE(f8->getNumericNamesMapped());
    // Codes the program leaves open take the standard names.
    EXPECT_STREQ("space", f8->getEncoding()[0x20]);
    // The program's own name stays in force at 0x61 where the standard table has "a". The name
    // alpha.alt yields no code point, so the text is empty instead of a wrong letter.
    EXPECT_STREQ("alpha.alt", f8->getEncoding()[0x61]);
    EXPECT_EQ(U"", unicodeOf(f8, 0x61));
    EXPECT_EQ(0, errors.count()) << errors.dump();

    FoFiType1C *ffc = nullptr;
    std::string data = fixture("cff-enc0-cs0.cff");
    // The parser is given the bytes of data, which therefore has to stay alive and unchanged until
    // ffc is deleted.
    ffc = FoFiType1C::make(&data[0], (int)data.size());
    ASSERT_NE(nullptr, ffc);
    int *map = f8->getCodeToGIDMap(ffc);
    EXPECT_EQ(1, map[0x41]);
    EXPECT_EQ(5, map[0xc9]);
    // 0x20 has the name "space" only through the standard names filled in above; the map still
    // gives glyph 0, the missing glyph.
    EXPECT_EQ(0, map[0x20]);
    gfree(map);
    delete ffc;
}

//------------------------------------------------------------------------
// glyph names to Unicode

std::string differences(const std::string &names) {
    // Numbering starts at 1, so the nth name in the list is the one for code n. The tests below
    // rely on this when they look names up.
    return "<< /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [1 " + names + "] >> >>";
}

TEST_F(GfxFontTest, NumericGlyphNames) {
    // Decimal reading: g17 is 17, hence U+0011, "123" is 123, the brace, and ab1234 is 1234, hence
    // U+04D2. After "uni" the digits are hexadecimal and must stand for one code point.
    // uni100000041 is there for overflow: cut to 32 bits it would be 0x41 and pass for the letter
    // A. A single digit, as in g5, is not read as a number.
    struct Case {
        const char *name;
        std::u32string u;
    };
    // clang-format off
    const Case cases[] = {
        {"g17",          U"\u0011"},
        {"Cd12",         U"\u000c"},
        {"uni20AC",      U"\u20ac"},
        {"uni00410042",  U""},
        {"uni100000041", U""},
        {"uniFFFFFFFFFFFFFFFF0041", U""},
        {"g5",           U""},
        {"a12",          U"\u000c"},
        {"123",          U"{"},
        {"ab1234",       U"\u04d2"},
        {".notdef",      U""},
    };
    // clang-format on
    std::string names;
    // All names share one font, and a name that looks hexadecimal changes how the others are read,
    // as the next test shows. A name such as /Fe added to the table would therefore alter the
    // results of the other cases.
    for (const Case &c : cases) {
        names += std::string(" /") + c.name;
    }
    FontPtr f = makeDirect(differences(names));
    Gfx8BitFont *f8 = simple(f);
    // Matches the first code in differences(); the cases have to be visited in the order in which
    // their names were joined.
    int code = 1;
    for (const Case &c : cases) {
        EXPECT_EQ(c.u, unicodeOf(f8, code)) << c.name;
        ++code;
    }
    EXPECT_TRUE(f8->getNumericNamesMapped());
    EXPECT_FALSE(f8->problematicForUnicode());
}

TEST_F(GfxFontTest, HexadecimalGlyphNamesSwitchTheReading) {
    // Fe and b1c name hexadecimal codes, so A1 is read as 0xA1 too, and the
    // letter-and-two-digits form g17 is taken as hexadecimal before the
    // decimal forms are tried.
    FontPtr f = makeDirect(differences("/Fe /A1 /b1c /a5 /g17 /Cd12"));
    Gfx8BitFont *f8 = simple(f);
    // Fe is 0xfe, A1 is 0xa1 and b1c is 0x1c. The clearest case is g17: here it gives 0x17, while
    // in the test above, without hexadecimal names, the same name gives 17, that is 0x11.
    EXPECT_EQ(U"\u00fe", unicodeOf(f8, 1));
    EXPECT_EQ(U"\u00a1", unicodeOf(f8, 2));
    EXPECT_EQ(U"\u001c", unicodeOf(f8, 3));
    EXPECT_EQ(U"\u00a5", unicodeOf(f8, 4));
    EXPECT_EQ(U"\u0017", unicodeOf(f8, 5));
    // Forms that do not depend on the hexadecimal reading still apply.
    EXPECT_EQ(U"\u000c", unicodeOf(f8, 6));

    // Without such a name, two decimal digits read as a number.
    FontPtr g = makeDirect(differences("/12 /x99"));
    // 12 in decimal is U+000C, and 99 is the letter c.
    EXPECT_EQ(U"\u000c", unicodeOf(g.get(), 1));
    EXPECT_EQ(U"c", unicodeOf(g.get(), 2));
}

TEST_F(GfxFontTest, NumericAndUnknownNameSettings) {
    configure("mapNumericCharNames no");
    FontPtr f = makeDirect(differences("/g17 /A"));
    // With numeric names switched off, g17 is simply an unknown name and has no mapping; the
    // regular name A is not affected.
    EXPECT_EQ(U"", unicodeOf(f.get(), 1));
    EXPECT_EQ(U"A", unicodeOf(f.get(), 2));
    EXPECT_EQ(U"", unicodeOf(f.get(), 0x80));

    // This adds to the earlier setting and does not replace it, so g17 is still unknown. It now
    // maps to its own code, 1, instead of the 0x11 that the numeric reading would give.
    configure("mapUnknownCharNames yes");
    FontPtr g = makeDirect(differences("/g17 /A"));
    EXPECT_EQ(U"\u0001", unicodeOf(g.get(), 1));
    EXPECT_EQ(U"A", unicodeOf(g.get(), 2));
    // The setting also covers codes with no name at all: 0x80 gives U+0080. Code 0 is left without
    // a mapping.
    EXPECT_EQ(U"\u0080", unicodeOf(g.get(), 0x80));
    EXPECT_EQ(U"", unicodeOf(g.get(), 0));

    // Only a font with an unknown name is treated so.
    FontPtr h = makeDirect(differences("/A"));
    EXPECT_EQ(U"", unicodeOf(h.get(), 0x80));
}

// The ToUnicode map takes precedence where it has an entry: 0x41 is named A but gives B, and code
// 1 gives the two code points 0066 and 0069. For codes the map does not list, such as C, the glyph
// name still decides. An entry for a stream needs a real file, hence makeFromText().
TEST_F(GfxFontTest, ToUnicodeStreamIsMergedOverTheNames) {
    int tu = addStream("",
                       "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "1 begincodespacerange <00> <FF> endcodespacerange\n"
                       "2 beginbfchar <41> <0042> <01> <00660069> endbfchar\n"
                       "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    FontPtr f = makeFromText("<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /ToUnicode " +
                             ref(tu) + " >>");
    Gfx8BitFont *f8 = simple(f);
    EXPECT_TRUE(f8->getHasToUnicode());
    EXPECT_EQ(U"B", unicodeOf(f8, 'A'));
    EXPECT_EQ(U"fi", unicodeOf(f8, 1));
    EXPECT_EQ(U"C", unicodeOf(f8, 'C'));
    EXPECT_FALSE(f8->problematicForUnicode());
    CharCodeToUnicode *ctu = f8->getToUnicode();
    ASSERT_NE(nullptr, ctu);
    // getToUnicode() hands out a counted reference, which the caller has to give back; the font
    // keeps its own.
    ctu->decRefCnt();
}

TEST_F(GfxFontTest, UnicodeToUnicodeRemapping) {
    // Each line gives a code point and what replaces it, which may be several: 0042 becomes 0062
    // 0063, so B gives "bc".
    writeFile("remap", "0041 0061\n0042 0062 0063\n");
    // "Remapped" is matched against a part of the font name: it applies to RemappedFont and not to
    // OtherFont.
    configure("unicodeToUnicode Remapped " + path("remap"));
    FontPtr f = makeDirect("<< /Subtype /Type1 /BaseFont /RemappedFont >>");
    EXPECT_EQ(U"a", unicodeOf(f.get(), 'A'));
    EXPECT_EQ(U"bc", unicodeOf(f.get(), 'B'));
    // Code points the file does not cover are dropped.
    EXPECT_EQ(U"", unicodeOf(f.get(), 'C'));
    FontPtr other = makeDirect("<< /Subtype /Type1 /BaseFont /OtherFont >>");
    EXPECT_EQ(U"C", unicodeOf(other.get(), 'C'));
}

//------------------------------------------------------------------------
// widths

TEST_F(GfxFontTest, WidthsArray) {
    FontPtr f = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 40"
        " /Widths [500 500 500] /FontDescriptor << /MissingWidth 100 >> >>");
    Gfx8BitFont *f8 = simple(f);
    // The array has three widths for the nine codes 32 to 40. Codes 32 to 34 get 0.5, and the rest
    // of the range falls back to MissingWidth, 100 or 0.1, as do codes outside it.
    for (int code = 32; code <= 34; ++code) {
        EXPECT_NEAR(0.5, f8->getWidth(code), 1e-12) << code;
    }
    for (int code = 35; code <= 40; ++code) {
        EXPECT_NEAR(0.1, f8->getWidth(code), 1e-12) << code;
    }
    EXPECT_NEAR(0.1, f8->getWidth(0), 1e-12);
    // Only widths listed in the array are compared: all three are 500, and the differing
    // MissingWidth does not count against a fixed pitch.
    EXPECT_TRUE(f8->isFixedWidth());

    FontPtr g = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Foo /FirstChar 65"
        " /Widths [600 (x) 700] >>");
    Gfx8BitFont *g8 = simple(g);
    // The string in the array leaves B at 0, there being no MissingWidth, but still uses up a
    // position, so 700 belongs to C.
    EXPECT_NEAR(0.6, g8->getWidth('A'), 1e-12);
    EXPECT_EQ(0, g8->getWidth('B'));
    EXPECT_NEAR(0.7, g8->getWidth('C'), 1e-12);
    EXPECT_FALSE(g8->isFixedWidth());
}

TEST_F(GfxFontTest, OutOfRangeFirstAndLastChar) {
    FontPtr f = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Foo /FirstChar -3 /LastChar 900"
        " /Widths [250 260] >>");
    Gfx8BitFont *f8 = simple(f);
    // FirstChar -3 is taken as 0, and the array starts there: 250 goes to code 0 and 260 to code
    // 1. Had the count started at -3, both would have been lost. LastChar 900 must not lead to
    // writing past code 255.
    EXPECT_NEAR(0.25, f8->getWidth(0), 1e-12);
    EXPECT_NEAR(0.26, f8->getWidth(1), 1e-12);
    EXPECT_EQ(0, f8->getWidth(2));

    FontPtr g = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Foo /FirstChar 200 /LastChar 100"
        " /Widths [250] >>");
    // An empty range, with FirstChar after LastChar, stores no width at all.
    EXPECT_EQ(0, simple(g)->getWidth(200));
}

TEST_F(GfxFontTest, SubstituteWidthsFollowTheFlags) {
    // Serif and bold: Times-Bold, whose A is 722 wide.
    FontPtr f = makeDirect(
        "<< /Subtype /TrueType /BaseFont /SomeSerif-Bold"
        " /FontDescriptor << /Flags 34 >> >>");
    // Flags 34 is 32 + 2, nonsymbolic and serif; bold comes from the end of the name. With no
    // Widths array, the widths of the matching standard font are used.
    EXPECT_NEAR(0.722, simple(f)->getWidth('A'), 1e-9);
    EXPECT_NEAR(0.25, simple(f)->getWidth(' '), 1e-9);
    // Fixed pitch: Courier, 600 everywhere.
    FontPtr g = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Mono"
        " /FontDescriptor << /Flags 1 >> >>");
    // The letter i is narrow in a proportional face, so 0.6 shows that the Courier widths were
    // chosen.
    EXPECT_NEAR(0.6, simple(g)->getWidth('i'), 1e-9);
}

//------------------------------------------------------------------------
// Type 3

TEST_F(GfxFontTest, Type3MatrixWidthsAndCharProcs) {
    // In Type 3 the glyph space is set by FontMatrix, so widths are scaled by 0.01 and not by a
    // thousandth: 50 gives 0.5. The bounding box stays in glyph space as written, unlike that of
    // other font types.
    int proc = addStream("", "50 0 d0");
    int n =
        add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0]"
            " /FontBBox [0 -10 50 90] /FirstChar 65 /LastChar 65 /Widths [50]"
            " /Encoding << /Differences [65 /square] >>"
            " /CharProcs << /square " +
            ref(proc) + " >> /Resources << /ProcSet [/PDF] >> >>");
    open();
    ErrorCollector errors;
    FontPtr f = make(n);
    Gfx8BitFont *f8 = simple(f);
    EXPECT_EQ(gfxFontType3, f8->getType());
    EXPECT_NEAR(0.5, f8->getWidth('A'), 1e-12);
    EXPECT_DOUBLE_EQ(0.01, f8->getFontMatrix()[0]);
    EXPECT_DOUBLE_EQ(0.01, f8->getFontMatrix()[3]);
    EXPECT_DOUBLE_EQ(90, f8->getFontBBox()[3]);
    EXPECT_DOUBLE_EQ(-10, f8->getFontBBox()[1]);

    Object p;
    // The NF form returns the reference as it stands, while getCharProc() follows it to the
    // stream. Each call fills p anew, so p is freed in between.
    EXPECT_TRUE(f8->getCharProcNF('A', &p)->isRef());
    EXPECT_EQ(proc, p.getRefNum());
    p.free();
    EXPECT_TRUE(f8->getCharProc('A', &p)->isStream());
    p.free();
    EXPECT_TRUE(f8->getCharProcNF('B', &p)->isNull());
    p.free();
    // 1000 is beyond the 256 codes of a simple font and must give a null object, not a read
    // outside the encoding table.
    EXPECT_TRUE(f8->getCharProcNF(1000, &p)->isNull());
    p.free();
    ASSERT_NE(nullptr, f8->getResources());
    ASSERT_NE(nullptr, f8->getCharProcs());
    // A Type 3 font is drawn by its content streams, so there is no font program to locate,
    // neither embedded nor on disk.
    EXPECT_EQ(nullptr, f8->locateFont(doc->getXRef(), 0));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// CharProcs and Resources of the wrong type are treated as absent. The font remains valid, merely
// without glyphs, and callers have to expect null from both getters.
TEST_F(GfxFontTest, Type3WithoutCharProcs) {
    ErrorCollector errors;
    FontPtr f = makeDirect("<< /Subtype /Type3 /CharProcs 5 /Resources 3 >>");
    Gfx8BitFont *f8 = simple(f);
    EXPECT_TRUE(f8->isOk());
    EXPECT_EQ(nullptr, f8->getCharProcs());
    EXPECT_EQ(nullptr, f8->getResources());
    Object p;
    EXPECT_TRUE(f8->getCharProcNF('A', &p)->isNull());
    p.free();
    EXPECT_TRUE(
        errors.contains(errSyntaxError, "Missing or invalid CharProcs dictionary in Type 3 font"));
}

//------------------------------------------------------------------------
// next character and Unicode reliability

TEST_F(GfxFontTest, NextCharConsumesOneByte) {
    FontPtr f = makeDirect("<< /Subtype /Type1 /BaseFont /Helvetica >>");
    // The hexadecimal escape ends at the x, which is no hexadecimal digit. A letter from a to f in
    // its place would be taken into the escape.
    char s[] = "\xe9xyz";
    CharCode code;
    Unicode u[2];
    int uLen;
    double dx, dy, ox, oy;
    // Helvetica's built-in encoding is the standard one: 0xE9 is Oslash.
    EXPECT_EQ(1, f->getNextChar(s, 4, &code, u, 2, &uLen, &dx, &dy, &ox, &oy));
    EXPECT_EQ(0xe9u, code);
    ASSERT_EQ(1, uLen);
    EXPECT_EQ(0xd8u, u[0]);
    // The advance is the width of Oslash in Helvetica, 778 thousandths. A simple font written
    // horizontally has no vertical advance and no origin offset.
    EXPECT_NEAR(0.778, dx, 1e-9);
    EXPECT_EQ(0, dy);
    EXPECT_EQ(0, ox);
    EXPECT_EQ(0, oy);
    // Even with no bytes left the return value is 1 and only uLen tells that nothing was read. A
    // loop over a string has to stop at its remaining length and cannot wait for a return value of
    // 0.
    EXPECT_EQ(1, f->getNextChar(s, 0, &code, u, 2, &uLen, &dx, &dy, &ox, &oy));
    EXPECT_EQ(0, uLen);
}

TEST_F(GfxFontTest, ProblematicForUnicode) {
    int t1 = addStream("", fixture("t1-basic.pfa"));
    int tt = addStream("", fixture("tt-cmaps.ttf"));
    int tu = addStream("",
                       "1 begincodespacerange <00> <FF> endcodespacerange\n"
                       "1 beginbfchar <41> <0041> endbfchar\n");
    // An Encoding or ToUnicode entry makes the text reliable, as does a dingbats name, which is
    // also found inside a longer name. A program's own encoding or a merely assumed one does not.
    // Numeric names such as g17 count against an embedded font, although NumericGlyphNames above
    // finds them acceptable in one that is not embedded.
    struct Case {
        std::string dict;
        int problematic;
    };
    const Case cases[] = {
        {"/Subtype /TrueType /BaseFont /Verdana", 1},
        {"/Subtype /TrueType /BaseFont /Verdana /Encoding /WinAnsiEncoding", 0},
        {"/Subtype /TrueType /BaseFont /Verdana /ToUnicode " + ref(tu), 0},
        {"/Subtype /TrueType /BaseFont /Wingdings", 0},
        {"/Subtype /TrueType /BaseFont /Foo-ZapfDingbats-X", 0},
        {"/Subtype /Type1 /BaseFont /E /FontDescriptor << /FontFile " + ref(t1) + " >>", 1},
        {"/Subtype /Type1 /BaseFont /E /Encoding /WinAnsiEncoding"
         " /FontDescriptor << /FontFile " +
             ref(t1) + " >>",
         0},
        {"/Subtype /Type1 /BaseFont /E /Encoding << /Differences [1 /g17] >>"
         " /FontDescriptor << /FontFile " +
             ref(t1) + " >>",
         1},
        {"/Subtype /Type1 /BaseFont /E /ToUnicode " + ref(tu) + " /FontDescriptor << /FontFile " +
             ref(t1) + " >>",
         0},
        {"/Subtype /TrueType /BaseFont /E /FontDescriptor << /FontFile2 " + ref(tt) + " >>", 1},
        {"/Subtype /TrueType /BaseFont /E /Encoding /WinAnsiEncoding"
         " /FontDescriptor << /FontFile2 " +
             ref(tt) + " >>",
         0},
    };
    std::vector<int> nums;
    // All fonts are added before the single open(), because the file is written only once. Entry i
    // of nums belongs to case i.
    for (const Case &c : cases) {
        nums.push_back(add("<< /Type /Font " + c.dict + " >>"));
    }
    open();
    for (size_t i = 0; i < nums.size(); ++i) {
        FontPtr f = make(nums[i]);
        EXPECT_EQ(cases[i].problematic, f->problematicForUnicode() ? 1 : 0) << cases[i].dict;
    }
}

TEST_F(GfxFontTest, HostileEntriesNeverStopASimpleFont) {
    // Each dictionary has values of wrong type, count or range in entries that a simple font
    // reads. The last two have DescendantFonts under a simple subtype and still have to give a
    // simple font, as simple() checks.
    const char *const dicts[] = {
        "<< /Subtype /Type1 /BaseFont 12 /Encoding [/A /B] /FontMatrix (x) >>",
        "<< /Subtype /Type1 /Encoding << /Differences 5 /BaseEncoding 7 >> >>",
        "<< /Subtype /Type1 /Encoding << /Differences [[1 /a] << >> 3.5 /b] >> >>",
        "<< /Subtype /TrueType /FirstChar 2147483647 /LastChar -2147483647 /Widths [1 2] >>",
        "<< /Subtype /TrueType /FirstChar 0 /LastChar 255 /Widths [1e300 -1e300 (w) null] >>",
        "<< /Subtype /Type1 /FontDescriptor [/Flags 4] /ToUnicode 3 >>",
        "<< /Subtype /Type1 /FontDescriptor << /Flags 1.5 /FontName (str) /FontBBox [1] >> >>",
        "<< /Subtype /Type1 /FontDescriptor << /FontFile 5 /FontFile2 /x /FontFile3 [] >> >>",
        "<< /Subtype /Type3 /FontMatrix [0 0 0 0 0 0 0 0] /FontBBox 4 /Widths [10]"
        " /CharProcs << /a 5 /b (x) >> /Encoding << /Differences [0 /a /b] >> >>",
        "<< /Subtype /Type1 /BaseFont /Helvetica /DescendantFonts [<< >>] >>",
        "<< /Subtype /Type1 /BaseFont /Helvetica /DescendantFonts [] >>",
    };
    for (const char *d : dicts) {
        // Takes in whatever is reported. Which messages appear is left open here; what counts is
        // that the font is built and can be used.
        ErrorCollector errors;
        FontPtr f = makeDirect(d);
        ASSERT_TRUE(f->isOk()) << d;
        // Goes through all codes so that lookups based on the damaged entries really take place.
        // getCharProc() must return an object that can be freed for every code and also for fonts
        // that are not Type 3.
        for (int code = 0; code < 256; ++code) {
            unicodeOf(f.get(), code);
            Object p;
            simple(f)->getCharProc(code, &p)->free();
        }
        f->problematicForUnicode();
    }
}

//------------------------------------------------------------------------
// TrueType code-to-glyph map

TEST_F(GfxFontTest, TrueTypeCodeToGIDMap) {
    // The bytes must outlive ff, which works on this buffer; both maps below are made from the
    // same parsed program.
    std::string data = fixture("tt-cmaps.ttf");
    FoFiTrueType *ff = FoFiTrueType::make(&data[0], (int)data.size(), 0);
    ASSERT_NE(nullptr, ff);
    int *map;

    // Not embedded with a named encoding: the (3, 1) cmap through Unicode,
    // which maps U+0020..U+007E to glyphs 3..97.
    FontPtr mac = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Foo /Encoding << /BaseEncoding"
        " /MacRomanEncoding /Differences [16 /g7 /g8x] >>"
        " /FontDescriptor << /Flags 32 >> >>");
    map = simple(mac)->getCodeToGIDMap(ff);
    // Glyphs start at 3 for U+0020, so the glyph is the code point less 29: 0x41 gives 36 and 0x7e
    // gives 97. Code 0x80 is Adieresis in MacRoman, U+00C4, which lies outside that range and
    // gives 0, and code 1 has no name.
    EXPECT_EQ(0x41 - 29, map[0x41]);
    EXPECT_EQ(0x7e - 29, map[0x7e]);
    EXPECT_EQ(0, map[0x80]);
    EXPECT_EQ(0, map[0x01]);
    // Names without a code point: the font's own glyph names decide.
    EXPECT_EQ(7, map[0x10]);
    // g8x is neither a code point nor the name of a glyph in this font, so it ends at glyph 0.
    EXPECT_EQ(0, map[0x11]);
    gfree(map);

    // Symbolic without a symbol cmap: the same cmap by code.
    FontPtr sym = makeDirect(
        "<< /Subtype /TrueType /BaseFont /Foo"
        " /FontDescriptor << /Flags 4 >> >>");
    map = simple(sym)->getCodeToGIDMap(ff);
    EXPECT_EQ(0x30 - 29, map[0x30]);
    EXPECT_EQ(0x31 - 29, map[0x31]);
    EXPECT_EQ(0, map[0x10]);
    // The map has an entry for each of the 256 codes, and none may be negative, since the values
    // serve as glyph indices.
    for (int code = 0; code < 256; ++code) {
        EXPECT_GE(map[code], 0);
    }
    gfree(map);
    delete ff;
}

//------------------------------------------------------------------------
// tables, default font, location

TEST(GfxFontTables, StandardFontAliasesAreSortedAndNameStandardFonts) {
    // Comparing neighbours with a strict "less than" checks the byte order of strcmp and at the
    // same time rules out an alias listed twice. An alias added out of order fails here.
    for (int i = 0; i < nBase14FontMapEntries; ++i) {
        if (i > 0) {
            EXPECT_LT(strcmp(base14FontMap[i - 1].alias, base14FontMap[i].alias), 0)
                << base14FontMap[i].alias;
        }
        int found = 0;
        // The target of each alias has to be the exact name of a built-in font, because its widths
        // and metrics are taken from there.
        for (int j = 0; j < nBuiltinFonts; ++j) {
            found |= !strcmp(builtinFonts[j].name, base14FontMap[i].base14Name);
        }
        EXPECT_TRUE(found) << base14FontMap[i].base14Name;
    }
}

TEST_F(GfxFontTest, DefaultFontIsHelvetica) {
    FontPtr f(GfxFont::makeDefaultFont(nullptr));
    ASSERT_TRUE(f->isOk());
    EXPECT_STREQ("undef", f->getTag()->getChars());
    EXPECT_STREQ("Helvetica", f->getBaseFontName()->getChars());
    EXPECT_EQ(gfxFontType1, f->getType());
    // The font has no object in a file, so its ID carries a generation that marks it as made up.
    EXPECT_EQ(gfxFontSyntheticGen, f->getID()->gen);
    EXPECT_GE(f->getID()->num, 0);
    EXPECT_NEAR(0.278, simple(f)->getWidth(' '), 1e-9);
    FontPtr g(GfxFont::makeDefaultFont(nullptr));
    // Two default fonts built separately get the same number, so the ID depends on what the font
    // is and not on a running count.
    EXPECT_EQ(f->getID()->num, g->getID()->num);
}

TEST_F(GfxFontTest, LocateEmbeddedProgram) {
    int ff = addStream("", fixture("tt-cmaps.ttf"));
    int n =
        add("<< /Type /Font /Subtype /TrueType /BaseFont /Foo"
            " /FontDescriptor << /FontFile2 " +
            ref(ff) + " >> >>");
    XRef *xref = open();
    FontPtr f = make(n);
    // The second argument tells whether the location is for PostScript output. The caller owns the
    // result and deletes it.
    GfxFontLoc *loc = f->locateFont(xref, 0);
    ASSERT_NE(nullptr, loc);
    EXPECT_EQ(gfxFontLocEmbedded, loc->locType);
    EXPECT_EQ(gfxFontTrueType, loc->fontType);
    EXPECT_EQ(ff, loc->embFontID.num);
    delete loc;

    // PostScript output that may not embed TrueType looks elsewhere: here
    // the serif substitute, resident in the printer.
    globalParams->setPSEmbedTrueType(0);
    ErrorCollector errors;
    loc = f->locateFont(xref, 1);
    ASSERT_NE(nullptr, loc);
    EXPECT_EQ(gfxFontLocResident, loc->locType);
    EXPECT_STREQ("Times-Roman", loc->path->getChars());
    // Index into the substitute fonts: in these tests 0 is Courier, 6 is Helvetica-Bold and 8 is
    // Times-Roman. A value of -1 means that no substitution took place.
    EXPECT_EQ(8, loc->substIdx);
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "Substituting font 'Times-Roman' for 'Foo'"));
    delete loc;
}

TEST_F(GfxFontTest, LocateConfiguredAndStandardFontFiles) {
    std::string tt = std::string(VARN_TEST_DATA_DIR) + "/fonts/tt-cmaps.ttf";
    std::string t1 = std::string(VARN_TEST_DATA_DIR) + "/fonts/t1-basic.pfa";
    // The configure() calls add up, so all four files are known to the cases below. NotAFont
    // points to a file that is not recognised as a font, which makes the search pass over it and
    // go on to a substitute.
    configure("fontFile Configured " + tt);
    configure("fontFile NotAFont " + std::string(VARN_TEST_DATA_DIR) + "/fonts/ident-unknown.bin");
    configure("fontFile Helvetica-Bold " + t1);
    configure("fontFile Courier " + t1);

    // The flags choose the substitute: 262176 is 262144 + 32, force bold and nonsymbolic, hence
    // Helvetica-Bold; 33 has the fixed-pitch bit and 34 the serif bit. The field fontType is that
    // of the program found, which is why TrueType dictionaries can end up with gfxFontType1.
    struct Case {
        const char *dict;
        int ps;
        GfxFontLocType locType;
        GfxFontType fontType;
        const char *path;
        int substIdx;
    };
    // clang-format off
    const Case cases[] = {
        // A configured file of the font's own name.
        {"/Subtype /TrueType /BaseFont /Configured", 0, gfxFontLocExternal, gfxFontTrueType,
         "tt-cmaps.ttf", -1},
        // A standard font through its configured file.
        {"/Subtype /Type1 /BaseFont /Arial,Bold", 0, gfxFontLocExternal, gfxFontType1,
         "t1-basic.pfa", -1},
        // Sans-serif bold without a file of its own: the Helvetica-Bold substitute.
        {"/Subtype /TrueType /BaseFont /NotAFont /FontDescriptor << /Flags 262176 >>", 0,
         gfxFontLocExternal, gfxFontType1, "t1-basic.pfa", 6},
        // Fixed pitch: Courier.
        {"/Subtype /TrueType /BaseFont /Unknown /FontDescriptor << /Flags 33 >>", 0,
         gfxFontLocExternal, gfxFontType1, "t1-basic.pfa", 0},
        // PostScript output: resident fonts.
        {"/Subtype /Type1 /BaseFont /Arial,Bold", 1, gfxFontLocResident, gfxFontType1,
         "Helvetica-Bold", -1},
        {"/Subtype /TrueType /BaseFont /Unknown /FontDescriptor << /Flags 34 >>", 1,
         gfxFontLocResident, gfxFontType1, "Times-Roman", 8},
        {"/Subtype /TrueType /BaseFont /Resident /FontDescriptor << /Flags 32 >>", 1,
         gfxFontLocResident, gfxFontType1, "PSResident", -1},
    };
    // clang-format on
    configure("psResidentFont Resident PSResident");
    for (const Case &c : cases) {
        ErrorCollector errors;
        FontPtr f = makeDirect(std::string("<< ") + c.dict + " >>");
        GfxFontLoc *loc = f->locateFont(nullptr, c.ps);
        ASSERT_NE(nullptr, loc) << c.dict;
        EXPECT_EQ(c.locType, loc->locType) << c.dict;
        EXPECT_EQ(c.fontType, loc->fontType) << c.dict;
        ASSERT_NE(nullptr, loc->path) << c.dict;
        std::string p = loc->path->getChars();
        // Compares only the end of the path, as the directory depends on the machine. A path
        // shorter than the expected name is compared whole, because the unsigned subtraction would
        // otherwise wrap around.
        EXPECT_EQ(c.path, p.substr(p.size() >= strlen(c.path) ? p.size() - strlen(c.path) : 0))
            << c.dict;
        EXPECT_EQ(c.substIdx, loc->substIdx) << c.dict;
        if (c.substIdx >= 0) {
            EXPECT_TRUE(errors.contains(errSyntaxWarning, "Substituting font")) << errors.dump();
        }
        delete loc;
    }

    // Nothing configured for a serif substitute: no location, no message.
    ErrorCollector errors;
    FontPtr f =
        makeDirect("<< /Subtype /TrueType /BaseFont /Unknown /FontDescriptor << /Flags 34 >> >>");
    // Flags 34 asks for Times-Roman, and only Helvetica-Bold and Courier have files configured. A
    // warning about a substitute that was never found would be misleading.
    EXPECT_EQ(nullptr, f->locateFont(nullptr, 0));
    EXPECT_FALSE(errors.contains("Substituting font")) << errors.dump();

    GString helv("Helvetica-Bold");
    // The lookup needs no font object, only a standard name, and follows the same configured
    // files: Helvetica-Bold has one and Times-Roman has none.
    GfxFontLoc *loc = GfxFont::locateBase14Font(&helv);
    ASSERT_NE(nullptr, loc);
    EXPECT_EQ(gfxFontLocExternal, loc->locType);
    EXPECT_EQ(gfxFontType1, loc->fontType);
    delete loc;
    GString times("Times-Roman");
    EXPECT_EQ(nullptr, GfxFont::locateBase14Font(&times));
}

TEST_F(GfxFontTest, LocateInstalledSystemFont) {
    ErrorCollector quiet;  // standard fonts missing on this system are reported
    globalParams->setupBaseFonts(nullptr);
    // Whatever TrueType face the system has: ask for it by its own name.
    GString probe("DejaVu Sans");
    SysFontType sysType;
    int fontNum;
    GString *path = globalParams->findSystemFontFile(&probe, &sysType, &fontNum);
    // The result depends on the machine, so a missing face skips the test instead of failing it.
    // The path belongs to the test and is released on this way out too; deleting null does
    // nothing.
    if (!path || sysType != sysFontTTF) {
        delete path;
        GTEST_SKIP() << "no DejaVu Sans TrueType face installed";
    }
    // Asks for the name without the space, as PDF files usually write it; the search still has to
    // arrive at the same file as the probe "DejaVu Sans".
    FontPtr f = makeDirect("<< /Subtype /TrueType /BaseFont /DejaVuSans >>");
    GfxFontLoc *loc = f->locateFont(nullptr, 0);
    ASSERT_NE(nullptr, loc);
    EXPECT_EQ(gfxFontLocExternal, loc->locType);
    EXPECT_EQ(gfxFontTrueType, loc->fontType);
    EXPECT_STREQ(path->getChars(), loc->path->getChars());
    delete loc;
    delete path;
}

}  // namespace
