// Text objects, the text state and the text-showing operators: what each
// operator does to the state, the glyph positions and advances in both
// writing modes with character and word spacing, scaling and rise, the
// render modes, dropped fonts, the default font and Type 3 glyphs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/Gfx.h"
#include "graphics/GfxState.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;
using varntest::refTo;

namespace {

// Also logs the current point at the end of each string operator, and the
// fonts the device is told about.
class TextDev : public RecordingOutputDev {
  public:
    void endStringOp(GfxState *state) override {
        calls.push_back("endStringOp " + fmtNum(state->getCurX()) + " " + fmtNum(state->getCurY()));
    }
    void updateFont(GfxState *state) override {
        RecordingOutputDev::updateFont(state);
        fonts.insert(state->getFont());
    }
    std::set<GfxFont *> fonts;
};

struct Glyph {
    double x, y, dx, dy, ox, oy;
    unsigned int code;
    int nBytes;
    std::string unicode;
    int fill, stroke, makePath;
};

std::vector<Glyph> glyphs(const RecordingOutputDev &dev) {
    std::vector<Glyph> out;
    for (const std::string &line : dev.lines("drawChar")) {
        std::istringstream in(line.substr(strlen("drawChar ")));
        Glyph g;
        in >> g.x >> g.y >> g.dx >> g.dy >> g.ox >> g.oy >> g.code >> g.nBytes >> g.unicode >>
            g.fill >> g.stroke >> g.makePath;
        out.push_back(g);
    }
    return out;
}

// A page with four fonts:
//   /F  a simple font whose code 32 is 0.25 wide and code 65 0.5;
//   /H  a two-byte horizontal font (Identity-H), every glyph 1 wide;
//   /V  the same font in vertical writing (Identity-V);
//   /T3 a Type 3 font: 'a' draws a line, 'b' has no glyph procedure,
//       'c' declares d1 and then sets a colour, 'd' declares d0 and does.
class GfxText : public varntest::TempConfigTest {
  protected:
    GfxText() : TempConfigTest("varn-gfxtext") {}

    void run(const std::string &content) {
        ContentPage &p = *page;
        std::string widths = "250";
        for (int c = 33; c < 65; ++c) {
            widths += " 0";
        }
        widths += " 500";
        int f = p.w.addObject(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 32 /LastChar 65 /Widths [" +
            widths + "] >>");
        std::string cid =
            " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Bar"
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
            " /DW 1000 >>] >>";
        int h = p.w.addObject(
            "<< /Type /Font /Subtype /Type0 /BaseFont /Bar /Encoding /Identity-H" + cid);
        int v = p.w.addObject(
            "<< /Type /Font /Subtype /Type0 /BaseFont /Bar /Encoding /Identity-V" + cid);
        int procA = p.w.addStream("", "500 0 d0 0 0 m 10 0 l S");
        int procC = p.w.addStream("", "500 0 0 0 500 500 d1 " + uncolouredGlyphOps);
        int procD = p.w.addStream("", "500 0 d0 0 1 0 rg");
        int t3 = p.w.addObject(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
            " /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 100"
            " /Widths [500 500 500 500] /Encoding << /Differences [97 /a /b /c /d] >>"
            " /CharProcs << /a " +
            refTo(procA) + " /c " + refTo(procC) + " /d " + refTo(procD) + " >> >>");
        p.resources = "<< /Font << /F " + refTo(f) + " /H " + refTo(h) + " /V " + refTo(v) +
                      " /T3 " + refTo(t3) + " >> >>";
        p.build({content});
        errors.clear();
        p.display(&dev);
    }

    // A new page and an empty log, for the next case of a table.
    void fresh() {
        page.reset(new ContentPage());
        dev.clear();
        dev.fonts.clear();
    }

    // What glyph 'c' does after its d1.
    std::string uncolouredGlyphOps = "1 0 0 rg";
    std::unique_ptr<ContentPage> page{new ContentPage()};
    TextDev dev;
    ErrorCollector errors;
};

}  // namespace

//------------------------------------------------------------------------
// text objects and text state
//------------------------------------------------------------------------

TEST_F(GfxText, TextStateOperators) {
    struct Case {
        const char *content;
        const char *lastLine;  // the last line of its operation
    };
    const Case cases[] = {
        {"BT 10 20 Td ET", "updateTextPos 10 20 10 20"},
        {"BT 10 20 Td 5 0 Td ET", "updateTextPos 15 20 15 20"},
        {"BT 0 -14 TD T* ET", "updateTextPos 0 -28 0 -28"},
        // T* after Tm moves by the leading in text space: twice in user space.
        {"BT 14 TL 2 0 0 2 100 100 Tm T* ET", "updateTextPos 100 72 0 -14"},
        {"BT 2 0 0 2 100 100 Tm ET", "updateTextMat 2 0 0 2 100 100"},
        {"BT 2 0 0 2 100 100 Tm ET", "updateTextPos 100 100 0 0"},
        {"BT 2 0 0 2 100 100 Tm ET BT ET", "updateTextMat 1 0 0 1 0 0"},
        {"50 Tz", "updateHorizScaling 0.5"},
        {"3 Tc", "updateCharSpace 3"},
        {"4 Tw", "updateWordSpace 4"},
        {"5 Ts", "updateRise 5"},
        {"9 Tr", "updateRender 9"},
        {"-1 Tr", "updateRender -1"},
        {"1 0 d0", "type3D0 1 0"},
        {"1 0 2 3 4 5 d1", "type3D1 1 0 2 3 4 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        fresh();
        run(c.content);
        std::string line = c.lastLine;
        std::vector<std::string> lines = dev.lines(line.substr(0, line.find(' ')));
        ASSERT_FALSE(lines.empty()) << dev.dump();
        EXPECT_EQ(line, lines.back());
    }
}

TEST_F(GfxText, RenderModeOutsideItsRangeIsKeptAndReported) {
    run("9 Tr BT /F 10 Tf (A) Tj ET");
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "Text render mode 9 out of range, using 1"))
        << errors.dump();
    // Stored as 9, used as 1 (stroke).
    ASSERT_EQ(1u, glyphs(dev).size());
    EXPECT_EQ(0, glyphs(dev)[0].fill);
    EXPECT_EQ(1, glyphs(dev)[0].stroke);
}

TEST_F(GfxText, LeadingIsStoredWithoutADeviceCall) {
    run("BT 12 TL T* ET");
    EXPECT_EQ("updateTextPos 0 -12 0 -12", dev.lines("updateTextPos").back());
}

TEST_F(GfxText, EndTextWithoutClipOnlyEndsTheObject) {
    run("BT ET");
    EXPECT_EQ(1, dev.count("endTextObject"));
    EXPECT_EQ(0, dev.count("clipToSavedClipPath"));
}

// The device hears of the font at the next text-showing operator after a
// change of font, text matrix, scaling or CTM.
TEST_F(GfxText, FontUpdateFollowsTheChanges) {
    struct Case {
        const char *content;
        int updates;
    };
    const Case cases[] = {
        {"BT /F 10 Tf (A) Tj (A) Tj ET", 1},
        {"BT /F 10 Tf (A) Tj 1 0 0 1 5 5 Tm (A) Tj ET", 2},
        {"BT /F 10 Tf (A) Tj 80 Tz (A) Tj ET", 2},
        {"BT /F 10 Tf (A) Tj 1 0 0 1 0 0 cm (A) Tj ET", 2},
        {"BT /F 10 Tf (A) Tj ET BT (A) Tj ET", 2},
        {"BT /F 10 Tf (A) Tj 3 Tc 4 Tw 5 Ts (A) Tj ET", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        fresh();
        run(c.content);
        EXPECT_EQ(c.updates, dev.count("updateFont"));
    }
}

// A missing font is reported once per name and page, however many Tf name it,
// and a page naming many missing fonts does not flood the channel.
TEST_F(GfxText, UnknownFontTagsAreReportedOncePerNameAndPage) {
    std::string content;
    for (int i = 0; i < 5; ++i) {
        content += "/Nope 12 Tf BT (A) Tj ET ";
    }
    for (int i = 0; i < 30; ++i) {
        content += "/Missing" + std::to_string(i) + " 10 Tf ";
    }
    run(content);
    EXPECT_EQ(1, errors.countContaining("Unknown font tag 'Nope'")) << errors.dump();
    // Ten reports of distinct names, then the closing count of the rest.
    EXPECT_EQ(11, errors.count()) << errors.dump();
    EXPECT_EQ(1, errors.countContaining("21 more 'Unknown font tag '{0:s}'' reports suppressed"))
        << errors.dump();
    // The next page reports its own missing fonts again.
    fresh();
    errors.clear();
    run("/Nope 12 Tf");
    EXPECT_EQ(1, errors.countContaining("Unknown font tag 'Nope'")) << errors.dump();
}

// One default font per interpreter, however often an unknown name needs it.
TEST_F(GfxText, UnknownFontSelectsTheDefaultFont) {
    run("/Nope 12 Tf BT (A) Tj ET /Nada 9 Tf BT (A) Tj ET");
    EXPECT_EQ(1, errors.countContaining("Unknown font tag 'Nope'")) << errors.dump();
    EXPECT_EQ(1, errors.countContaining("Unknown font tag 'Nada'"));
    EXPECT_EQ((std::vector<std::string>{"updateFont font 12", "updateFont font 9"}),
              dev.lines("updateFont"));
    EXPECT_EQ(1u, dev.fonts.size());
    EXPECT_EQ(2u, glyphs(dev).size());
}

//------------------------------------------------------------------------
// text showing
//------------------------------------------------------------------------

TEST_F(GfxText, NoFontMessages) {
    struct Case {
        const char *content;
        const char *message;
    };
    const Case cases[] = {
        {"BT (A) Tj ET", "No font in show"},
        {"BT (A) ' ET", "No font in move/show"},
        {"BT 1 2 (A) \" ET", "No font in move/set/show"},
        {"BT [(A)] TJ ET", "No font in show/space"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        fresh();
        run(c.content);
        EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        EXPECT_EQ(0, dev.count("drawChar"));
        EXPECT_EQ(0, dev.count("beginStringOp"));
    }
}

// Glyph positions (x, y), advances (dx, dy) and origin offsets (ox, oy)
// passed to drawChar, in user space, and the current point after the last
// string.
TEST_F(GfxText, GlyphGeometry) {
    struct Pos {
        double x, y, dx, dy, ox, oy;
    };
    struct Case {
        const char *content;
        std::vector<Pos> glyphs;
        const char *end;  // the current point after the last string
    };
    const Case cases[] = {
        // Tc 1, Tw 5, fs 10: code 65 (0.5 wide) and code 32 (0.25) advance
        // by 6, 8.5, 6.
        {"/F 10 Tf 1 Tc 5 Tw 100 200 Td (A A) Tj",
         {{100, 200, 6, 0, 0, 0}, {106, 200, 8.5, 0, 0, 0}, {114.5, 200, 6, 0, 0, 0}},
         "120.5 200"},
        {"/F 10 Tf 1 Tc 5 Tw 50 Tz (A A) Tj",
         {{0, 0, 3, 0, 0, 0}, {3, 0, 4.25, 0, 0, 0}, {7.25, 0, 3, 0, 0, 0}},
         "10.25 0"},
        {"/F 10 Tf 0 2 -2 0 50 60 Tm (AA) Tj",
         {{50, 60, 0, 10, 0, 0}, {50, 70, 0, 10, 0, 0}},
         "50 80"},
        // Word spacing is for the one-byte code 32 only: in a two-byte font
        // the code 0x0020 gets none.
        {"/H 10 Tf 5 Tw 1 Tc <00200041> Tj", {{0, 0, 11, 0, 0, 0}, {11, 0, 11, 0, 0, 0}}, "22 0"},
        // Vertical writing: spacing goes to dy, horizontal scaling does not
        // apply, the origin offsets are the font's at the font size.
        {"/V 10 Tf 2 Tc 5 Tw 100 500 Td <00200041> Tj",
         {{100, 500, 0, -8, 5, 8.8}, {100, 492, 0, -8, 5, 8.8}},
         "100 484"},
        {"/V 10 Tf 2 Tc 5 Tw 50 Tz 100 500 Td <00200041> Tj",
         {{100, 500, 0, -8, 5, 8.8}, {100, 492, 0, -8, 5, 8.8}},
         "100 484"},
        // The rise moves every glyph but not the current point.
        {"/F 10 Tf 5 Ts 2 0 0 2 100 200 Tm (AA) Tj",
         {{100, 210, 10, 0, 0, 0}, {110, 210, 10, 0, 0, 0}},
         "120 200"},
        // TJ numbers shift by -n/1000 of the font size (scaled in
        // horizontal writing, downward in vertical writing).
        {"/F 10 Tf [(A) -500 (A)] TJ", {{0, 0, 5, 0, 0, 0}, {10, 0, 5, 0, 0, 0}}, "15 0"},
        {"/F 10 Tf 50 Tz [(A) -500 (A)] TJ", {{0, 0, 2.5, 0, 0, 0}, {5, 0, 2.5, 0, 0, 0}}, "7.5 0"},
        {"/V 10 Tf 50 Tz [<0041> 200 <0041>] TJ",
         {{0, 0, 0, -10, 5, 8.8}, {0, -12, 0, -10, 5, 8.8}},
         "0 -22"},
        // ' and " move to the next line first; " sets the spacing.
        {"/F 10 Tf 12 TL 100 100 Td (A) ' 3 1 (A) \"",
         {{100, 88, 5, 0, 0, 0}, {100, 76, 6, 0, 0, 0}},
         "106 76"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        fresh();
        run(std::string("BT ") + c.content + " ET");
        std::vector<Glyph> g = glyphs(dev);
        ASSERT_EQ(c.glyphs.size(), g.size()) << dev.dump();
        for (size_t i = 0; i < g.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(c.glyphs[i].x, g[i].x);
            EXPECT_DOUBLE_EQ(c.glyphs[i].y, g[i].y);
            EXPECT_DOUBLE_EQ(c.glyphs[i].dx, g[i].dx);
            EXPECT_DOUBLE_EQ(c.glyphs[i].dy, g[i].dy);
            EXPECT_DOUBLE_EQ(c.glyphs[i].ox, g[i].ox);
            EXPECT_DOUBLE_EQ(c.glyphs[i].oy, g[i].oy);
        }
        EXPECT_EQ(std::string("endStringOp ") + c.end, dev.lines("endStringOp").back());
        EXPECT_EQ(0, errors.count()) << errors.dump();
    }
}

TEST_F(GfxText, GlyphCodesAndCallOrder) {
    run("BT /F 10 Tf (A ) Tj /H 10 Tf <00200041> Tj ET");
    std::vector<Glyph> g = glyphs(dev);
    ASSERT_EQ(4u, g.size());
    EXPECT_EQ("U+0041", g[0].unicode);
    EXPECT_EQ(65u, g[0].code);
    EXPECT_EQ(1, g[0].nBytes);
    EXPECT_EQ("U+0020", g[1].unicode);
    EXPECT_EQ(32u, g[2].code);
    EXPECT_EQ(2, g[2].nBytes);
    EXPECT_TRUE(dev.inOrder({"beginStringOp", "beginString", "drawChar", "drawChar", "endString",
                             "endStringOp", "beginStringOp"}));
}

TEST_F(GfxText, ShowWithPositioningReportsOtherElements) {
    run("BT /F 10 Tf [(A) -500 (A) /Bad (A)] TJ ET");
    EXPECT_EQ(3u, glyphs(dev).size());
    EXPECT_EQ((std::vector<std::string>{"updateTextShift -500"}), dev.lines("updateTextShift"));
    EXPECT_EQ(1, errors.countContaining("Element of show/space array must be number or string"));
    EXPECT_EQ(1, dev.count("beginStringOp"));
    EXPECT_EQ(1, dev.count("endStringOp"));
}

TEST_F(GfxText, MoveSetShowUpdatesSpacingBeforeThePosition) {
    run("BT /F 10 Tf 3 1 (A) \" ET");
    EXPECT_TRUE(dev.inOrder({"updateWordSpace", "updateCharSpace", "updateTextPos", "drawChar"}));
    EXPECT_EQ("updateWordSpace 3", dev.lines("updateWordSpace").back());
    EXPECT_EQ("updateCharSpace 1", dev.lines("updateCharSpace").back());
}

// Without drawChar the string goes whole to drawString and the current
// point moves by the same total.
TEST_F(GfxText, StringPath) {
    dev.answers.useDrawChar = false;
    run("BT /F 10 Tf 1 Tc 5 Tw 100 200 Td (A A) Tj ET");
    EXPECT_EQ(0, dev.count("drawChar"));
    EXPECT_EQ(0, dev.count("beginString"));
    EXPECT_EQ("drawString <412041> 1 0 0", dev.first("drawString"));
    EXPECT_EQ("endStringOp 120.5 200", dev.first("endStringOp"));
}

TEST_F(GfxText, RenderModes) {
    struct Case {
        int mode;
        int fill, stroke, makePath;
        std::vector<std::string> pathOps;  // after the glyphs, in order
    };
    const Case cases[] = {
        {0, 1, 0, 0, {}},
        {1, 0, 1, 0, {}},
        {2, 1, 1, 0, {}},
        {3, 0, 0, 0, {}},
        {4, 0, 0, 1, {"fillTextPath", "addTextPathToSavedClipPath", "clipToSavedClipPath"}},
        {5, 0, 0, 1, {"strokeTextPath", "addTextPathToSavedClipPath", "clipToSavedClipPath"}},
        {6,
         0,
         0,
         1,
         {"fillTextPath", "strokeTextPath", "addTextPathToSavedClipPath", "clipToSavedClipPath"}},
        {7, 0, 0, 1, {"addTextPathToSavedClipPath", "clipToSavedClipPath"}},
    };
    static const char *const pathNames[] = {"fillTextPath",       "strokeTextPath",
                                            "clipToTextPath",     "clipToTextStrokePath",
                                            "clearTextPath",      "addTextPathToSavedClipPath",
                                            "clipToSavedClipPath"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fresh();
        run("BT /F 10 Tf " + std::to_string(c.mode) + " Tr (A) Tj ET");
        std::vector<Glyph> g = glyphs(dev);
        ASSERT_EQ(1u, g.size());
        EXPECT_EQ(c.fill, g[0].fill);
        EXPECT_EQ(c.stroke, g[0].stroke);
        EXPECT_EQ(c.makePath, g[0].makePath);
        std::vector<std::string> ops;
        for (const std::string &name : dev.names()) {
            for (const char *p : pathNames) {
                if (name == p) {
                    ops.push_back(name);
                }
            }
        }
        EXPECT_EQ(c.pathOps, ops);
    }
}

TEST_F(GfxText, DroppedFontIsOnlyCounted) {
    configure("dropFont Foo");
    dev.answers.needCharCount = true;
    run("BT /F 10 Tf (A A) Tj /H 10 Tf <0041> Tj ET");
    EXPECT_EQ((std::vector<std::string>{"incCharCount 3"}), dev.lines("incCharCount"));
    EXPECT_EQ(1, dev.count("beginString"));  // the second font's string only
    EXPECT_EQ(1u, glyphs(dev).size());
}

//------------------------------------------------------------------------
// Type 3 fonts
//------------------------------------------------------------------------

TEST_F(GfxText, Type3GlyphProceduresRunForDevicesThatAskForThem) {
    run("BT /T3 10 Tf 100 200 Td (ab) Tj ET");
    // The advance goes to the device through the glyph's own CTM: 5 text
    // units at 0.001 x 10 of glyph space each.
    EXPECT_EQ((std::vector<std::string>{"beginType3Char 100 200 0.05 0 97 U+0061",
                                        "beginType3Char 105 200 0.05 0 98 U+0062"}),
              dev.lines("beginType3Char"))
        << dev.dump();
    EXPECT_EQ(1, dev.count("type3D0"));
    EXPECT_EQ("stroke m 0 0 l 10 0", dev.first("stroke"));
    EXPECT_EQ(2, dev.count("endType3Char"));
    EXPECT_EQ(1, errors.countContaining("Missing or bad Type3 CharProc entry")) << errors.dump();
    EXPECT_EQ(0, dev.count("drawChar"));
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
    // Each glyph runs under a CTM of its own, announced as the identity.
    EXPECT_EQ(2, dev.count("updateCTM"));
    EXPECT_EQ("endStringOp 110 200", dev.first("endStringOp"));
}

TEST_F(GfxText, Type3GlyphsSkippedByTheDeviceAreNotRun) {
    dev.answers.beginType3Char = true;
    run("BT /T3 10 Tf (ab) Tj ET");
    EXPECT_EQ(2, dev.count("beginType3Char"));
    EXPECT_EQ(0, dev.count("type3D0"));
    EXPECT_EQ(0, dev.count("endType3Char"));
    EXPECT_FALSE(errors.contains("Missing or bad Type3 CharProc entry"));
}

// The text device does not run glyph procedures: it gets plain glyphs.
TEST_F(GfxText, Type3GlyphsAsGlyphsForTheTextDevice) {
    dev.answers.interpretType3Chars = false;
    run("BT /T3 10 Tf (ab) Tj ET");
    std::vector<Glyph> g = glyphs(dev);
    ASSERT_EQ(2u, g.size());
    EXPECT_DOUBLE_EQ(5, g[0].dx);
    EXPECT_DOUBLE_EQ(5, g[1].x);
    EXPECT_EQ(0, dev.count("beginType3Char"));
}

// After d1 the glyph is uncoloured: its colour operators only warn.
TEST_F(GfxText, UncolouredGlyphIgnoresColour) {
    run("BT /T3 10 Tf (cd) Tj ET");
    EXPECT_EQ(1, errors.countContaining(
                     "Ignoring color setting in uncolored Type 3 char or tiling pattern"))
        << errors.dump();
    EXPECT_EQ((std::vector<std::string>{"updateFillColor DeviceRGB 0 65536 0"}),
              dev.lines("updateFillColor"));
}

// Every colour operator, colour-space operator, ri and image only warns in
// an uncoloured glyph, on both sides; the image's data is still passed over.
TEST_F(GfxText, UncolouredGlyphGuardsEveryColourOperator) {
    uncolouredGlyphOps =
        "0.5 g 0.5 G 1 0 0 rg 1 0 0 RG 0 0 0 1 k 0 0 0 1 K 1 sc 1 SC 1 scn 1 SCN "
        "/DeviceRGB cs /DeviceRGB CS /Perceptual ri "
        "BI /W 2 /H 1 /BPC 8 /CS /G ID 0 0 m 9 9 l S EI 0 0 m 5 5 l S";
    run("BT /T3 10 Tf (c) Tj ET");
    EXPECT_EQ(10, errors.countContaining(
                      "Ignoring color setting in uncolored Type 3 char or tiling pattern"))
        << errors.dump();
    EXPECT_EQ(2, errors.countContaining(
                     "Ignoring color space setting in uncolored Type 3 char or tiling pattern"));
    EXPECT_EQ(1,
              errors.countContaining(
                  "Ignoring rendering intent setting in uncolored Type 3 char or tiling pattern"));
    EXPECT_EQ(1,
              errors.countContaining("Ignoring image in uncolored Type 3 char or tiling pattern"));
    EXPECT_EQ(errors.count(errSyntaxWarning), errors.count()) << errors.dump();
    EXPECT_TRUE(dev.lines("updateFillColor").empty());
    EXPECT_TRUE(dev.lines("updateStrokeColorSpace").empty());
    EXPECT_TRUE(dev.lines("updateRenderingIntent").empty());
    EXPECT_EQ(0, dev.count("drawImage"));
    EXPECT_EQ((std::vector<std::string>{"stroke m 0 0 l 5 5"}), dev.lines("stroke"));
}
