// The text of generated field appearances: DA fonts and sizes, the
// single-line, multiline and comb layouts, automatic sizes, rotation,
// escaping and line breaking.
#include <VarnText.h>
#include <gtest/gtest.h>

#include <string>

#include "base/GString.h"
#include "fonts/GfxFont.h"
#include "interactive/AcroForm.h"
#include "pdf/Dict.h"
#include "support/ErrorCollector.h"
#include "support/ObjectMaker.h"

using varntest::ErrorCollector;

namespace {

// What drawText is given besides the text and the DA string.
struct Layout {
    int multiline = 0;
    int comb = 0;
    int quadding = 0;
    int vAlign = 1;
    int txField = 0;
    int zapf = 0;
    int rot = 0;
    double w = 100, h = 20, border = 1;
    int white = 0;
};

class AcroFormText : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    static void TearDownTestSuite() { pdfCloseLibrary(); }

    void SetUp() override {
        // Helvetica by its standard metrics, ZapfDingbats, and a font whose
        // a, b and c have no width at all.
        maker.parse(
            "<< /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
            "/Encoding /WinAnsiEncoding >> "
            "/ZaDb << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> "
            "/Zero << /Type /Font /Subtype /Type1 /BaseFont /Zero /FirstChar 97 /LastChar 99 "
            "/Widths [0 0 0] >> >>",
            &fontsObj);
        fonts = new GfxFontDict(nullptr, nullptr, fontsObj.getDict());
    }
    void TearDown() override {
        delete fonts;
        fontsObj.free();
    }

    std::string draw(const std::string &text, const char *da, const Layout &l = Layout(),
                     bool withFonts = true) {
        GString t(text.data(), (int)text.size());
        GString *daStr = da ? new GString(da) : nullptr;
        GString buf;
        AcroFormField::drawText(&t, daStr, withFonts ? fonts : nullptr, l.multiline, l.comb,
                                l.quadding, l.vAlign, l.txField, l.zapf, l.rot, 0, 0, l.w, l.h,
                                l.border, l.white, &buf);
        delete daStr;
        return std::string(buf.getChars(), buf.getLength());
    }

    varntest::ObjectMaker maker;
    Object fontsObj;
    GfxFontDict *fonts = nullptr;
};

}  // namespace

TEST_F(AcroFormText, SingleLineInTheNamedFont) {
    ErrorCollector errors;
    // Without the font: half-em advances, ascent 0.75 and descent -0.25.
    // x = 1 + 2, y = (20 - 9 + 3) / 2.
    EXPECT_EQ("q\nBT\n/varn_default_font 12 Tf 0 g 1 0 0 1 3.0000 7.0000 Tm\n(abc) Tj\nET\nQ\n",
              draw("abc", "/Helv 12 Tf 0 g", Layout(), false));
    EXPECT_EQ(1, errors.countContaining("Unknown font in field's DA string"));
    Layout marked;
    marked.txField = 1;
    marked.quadding = 2;
    marked.vAlign = 3;
    // Right-aligned: 100 - 1 - 2 - 18; on the descent: y = 3.
    EXPECT_EQ(
        "/Tx BMC\nq\nBT\n/varn_default_font 12 Tf 0 g 1 0 0 1 79.0000 3.0000 Tm\n(abc) Tj\n"
        "ET\nQ\nEMC\n",
        draw("abc", "/Helv 12 Tf 0 g", marked, false));
}

TEST_F(AcroFormText, AutomaticSingleLineSize) {
    // min(floor(94 / 2.278), 18) is 18, capped at 10.
    std::string out = draw("Hello", "/Helv 0 Tf 0 g");
    EXPECT_NE(std::string::npos, out.find("BT\n/Helv 10.0000 Tf 0 g 1 0 0 1 3.0000 ")) << out;
    // A narrow box: floor(14 / 2.278).
    Layout narrow;
    narrow.w = 20;
    out = draw("Hello", "/Helv 0 Tf", narrow);
    EXPECT_NE(std::string::npos, out.find("/Helv 6.0000 Tf ")) << out;
    // Text without width is limited by the height alone, never 0/0.
    Layout tight;
    tight.w = 4;
    tight.border = 0;
    tight.h = 8.5;
    out = draw("abc", "/Zero 0 Tf", tight);
    EXPECT_NE(std::string::npos, out.find("/Zero 8.0000 Tf ")) << out;
    EXPECT_EQ(std::string::npos, out.find("nan")) << out;
    EXPECT_EQ(std::string::npos, out.find("inf")) << out;
}

TEST_F(AcroFormText, MissingOrBadFontOperator) {
    ErrorCollector errors;
    // The text still shows, in the default font at an automatic size.
    EXPECT_EQ("q\nBT\n0 g /varn_default_font 10.0000 Tf 1 0 0 1 3.0000 7.5000 Tm\n(x) Tj\nET\nQ\n",
              draw("x", "0 g"));
    EXPECT_EQ(1, errors.countContaining("Missing 'Tf' operator in field's DA string"));
    EXPECT_EQ(0u, draw("x", nullptr).find("q\nBT\n/varn_default_font 10.0000 Tf 1 0 0 1 "));
    errors.clear();
    std::string out = draw("x", "Helv 9 Tf");
    EXPECT_NE(std::string::npos, out.find("Helv 9 Tf 1 0 0 1")) << out;
    EXPECT_EQ(1, errors.countContaining("Invalid font name in 'Tf' operator in field's DA string"));
}

TEST_F(AcroFormText, ZapfDingbatsAndTheDAMatrix) {
    Layout check;
    check.zapf = 1;
    check.quadding = 1;
    check.vAlign = 2;
    std::string out = draw("3", "/Helv 0 Tf 0 g", check);
    EXPECT_NE(std::string::npos, out.find("/ZaDb 10.0000 Tf 0 g ")) << out;
    // The DA's own matrix takes the position.
    out = draw("a", "/Helv 10 Tf 1 0 0 1 50 50 Tm 0 0 1 rg", Layout(), false);
    EXPECT_EQ("q\nBT\n/varn_default_font 10 Tf 1 0 0 1 3.0000 7.5000 Tm 0 0 1 rg (a) Tj\nET\nQ\n",
              out);
}

TEST_F(AcroFormText, Rotation) {
    Layout turned;
    turned.rot = 90;
    std::string out = draw("a", "/F 10 Tf", turned, false);
    // The layout box is 20 wide and 100 high: y = (100 - 7.5 + 2.5) / 2.
    EXPECT_EQ(0u, out.find("q\n0 1 -1 0 100.0000 0 cm\nBT\n/varn_default_font 10 Tf "
                           "1 0 0 1 3.0000 47.5000 Tm\n"))
        << out;
    turned.rot = 180;
    EXPECT_EQ(0u, draw("a", "/F 10 Tf", turned, false).find("q\n-1 0 0 -1 100.0000 20.0000 cm\n"));
    turned.rot = 270;
    EXPECT_EQ(0u, draw("a", "/F 10 Tf", turned, false).find("q\n0 -1 1 0 0 20.0000 cm\n"));
    turned.rot = 45;
    EXPECT_EQ(0u, draw("a", "/F 10 Tf", turned, false).find("q\nBT\n"));
}

TEST_F(AcroFormText, ValuesStayText) {
    EXPECT_NE(std::string::npos, draw("x) Tj (y\\\xe9\x7f\n", "/F 10 Tf", Layout(), false)
                                     .find("(x\\) Tj \\(y\\\\\\351\\177\\012) Tj\n"));
    Layout comb;
    comb.comb = 4;
    std::string out = draw(")", "/F 10 Tf", comb, false);
    EXPECT_NE(std::string::npos, out.find("(\\)) Tj\n")) << out;
    // UTF-16 becomes Latin-1; a value that is only the byte-order mark draws
    // nothing at all.
    EXPECT_NE(std::string::npos,
              draw(std::string("\xfe\xff\x00\xe9\x26\x3a", 6), "/F 10 Tf", Layout(), false)
                  .find("(\\351?) Tj"));
    EXPECT_EQ("", draw("\xfe\xff", "/F 10 Tf"));
    EXPECT_EQ("", draw("", "/F 10 Tf"));
}

TEST_F(AcroFormText, CombCells) {
    Layout comb;
    comb.comb = 5;
    comb.quadding = 1;
    // Cells of 20: abc centred starts at cell 1, each glyph (5 wide) centred
    // in its cell.
    EXPECT_EQ(
        "q\nBT\n/varn_default_font 10 Tf 1 0 0 1 20.0000 7.5000 Tm\n"
        "7.5000 0 Td\n(a) Tj\n20.0000 0 Td\n(b) Tj\n20.0000 0 Td\n(c) Tj\nET\nQ\n",
        draw("abc", "/F 10 Tf", comb, false));
    EXPECT_NE(std::string::npos, draw("abcd", "/F 10 Tf", comb, false).find("1 0 0 1 0.0000 "));
    comb.quadding = 2;
    EXPECT_NE(std::string::npos, draw("abc", "/F 10 Tf", comb, false).find("1 0 0 1 40.0000 "));
    // A byte outside ASCII leaves its cell empty.
    comb.quadding = 0;
    EXPECT_NE(std::string::npos, draw("a\xe9"
                                      "b",
                                      "/F 10 Tf", comb, false)
                                     .find("7.5000 0 Td\n(a) Tj\n40.0000 0 Td\n(b) Tj\n"));
    // Automatic: the cell width or the height, at most 10.
    comb.comb = 25;
    EXPECT_NE(std::string::npos,
              draw("a", "/F 0 Tf", comb, false).find("/varn_default_font 4.0000 Tf"));
}

TEST_F(AcroFormText, MultilineLayout) {
    Layout ml;
    ml.multiline = 1;
    ml.vAlign = 0;
    ml.h = 16;
    // Top margin 5 above a height of 15: y0 = 16 - 7.5 - 5 + 10.
    EXPECT_EQ(
        "q\nBT\n/varn_default_font 10 Tf 1 0 0 1 0.0000 13.5000 Tm\n"
        "3.0000 -10.0000 Td\n(ab) Tj\n0.0000 -10.0000 Td\n(cd) Tj\nET\nQ\n",
        draw("ab\r\ncd", "/F 10 Tf", ml, false));
    ml.h = 15;
    EXPECT_NE(std::string::npos,
              draw("ab", "/F 10 Tf", ml, false).find("1 0 0 1 0.0000 15.5000 Tm\n"));
    // Centred lines move by the difference of their starts.
    ml.h = 40;
    ml.quadding = 1;
    std::string out = draw("abcd\nab", "/F 10 Tf", ml, false);
    EXPECT_NE(std::string::npos,
              out.find("40.0000 -10.0000 Td\n(abcd) Tj\n5.0000 -10.0000 Td\n(ab) Tj\n"))
        << out;
}

TEST_F(AcroFormText, MultilineAutomaticSize) {
    Layout ml;
    ml.multiline = 1;
    ml.w = 30;
    ml.h = 30;
    ml.border = 0;
    // Lines of at most 26 units: at size 10 (5 per byte) "aaaaa" is 25.
    std::string out = draw("aaaaa aaaaa", "/F 0 Tf", ml, false);
    EXPECT_NE(std::string::npos, out.find("/varn_default_font 10.00 Tf")) << out;
    // Far too much text for any size from 10 down to 2.
    out = draw(std::string(400, 'a'), "/F 0 Tf", ml, false);
    EXPECT_NE(std::string::npos, out.find("/varn_default_font 1.00 Tf")) << out;
}

TEST_F(AcroFormText, LineBreaking) {
    struct Case {
        const char *text;
        int start;
        double wMax;
        int end, next;
    };
    // Half-em advances at size 10: 5 per byte.
    const Case cases[] = {
        {"abcdefgh", 0, 22, 5, 5},     // no space: the overflowing byte stays on the line
        {"ab cd efgh", 0, 32, 5, 6},   // break before the last space run
        {"ab   cdefgh", 0, 32, 2, 5},  // the spaces end neither line
        {"   abcdef", 0, 12, 3, 3},    // only spaces back to the start: keep all
        {"ab\r\ncd", 0, 100, 2, 4},    // CR LF is one break
        {"ab\n\ncd", 0, 100, 2, 3},    // one break at a time
        {"\ncd", 0, 100, 0, 1},        // an empty line
        {"abc", 1, -1, 2, 2},          // no room: one byte
    };
    for (const Case &c : cases) {
        GString t(c.text);
        int end, next;
        double width;
        AcroFormField::getNextLine(&t, c.start, nullptr, 10, c.wMax, &end, &width, &next);
        EXPECT_EQ(c.end, end) << c.text;
        EXPECT_EQ(c.next, next) << c.text;
        EXPECT_EQ(5.0 * (end - c.start), width) << c.text;
    }
}

TEST_F(AcroFormText, WhiteBackground) {
    Layout white;
    white.white = 1;
    EXPECT_EQ(0u, draw("abc", "/F 12 Tf", white, false)
                      .find("q\nq 1 g 0.0000 2.8000 24.0000 14.4000 re f Q\nBT\n"));
}
