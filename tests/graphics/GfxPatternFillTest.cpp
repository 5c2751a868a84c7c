// Pattern fills: tiling patterns drawn one form per tile or handed whole to
// the device, their colours and clips, shading patterns, patterns through
// text and image masks, and the bounds on hostile tilings.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/Gfx.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;
using varntest::refTo;

namespace {

class PatternFill : public varntest::TempConfigTest {
  protected:
    PatternFill() : TempConfigTest("varn-patfill") {
        // User space is device space: the base matrix is the identity.
        dev.answers.upsideDown = false;
    }

    // A tiling pattern with BBox [0 0 10 10] unless entries bring their
    // own keys; steps 10 by 10.
    int tiling(const std::string &content, const std::string &entries = "",
               const std::string &steps = "/XStep 10 /YStep 10") {
        std::string dict = "/PatternType 1 /TilingType 1 " + steps + " " + entries;
        if (entries.find("/PaintType") == std::string::npos) {
            dict += " /PaintType 1";
        }
        if (entries.find("/BBox") == std::string::npos) {
            dict += " /BBox [0 0 10 10]";
        }
        if (entries.find("/Resources") == std::string::npos) {
            dict += " /Resources << >>";
        }
        return page.w.addStream(dict, content);
    }

    // A gray axial shading along x from 0 to 100.
    int axialShading(const std::string &entries = "") {
        int f = page.w.addObject("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
        return page.w.addObject("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] " +
                                entries + " /Function " + refTo(f) + " >>");
    }

    // Runs content on a page whose patterns are /P0 .. the given objects,
    // with /Cs0 an uncoloured pattern space over DeviceRGB and /F Helvetica.
    void run(const std::string &content, const std::vector<int> &patterns) {
        int helv = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        std::string entries;
        for (size_t i = 0; i < patterns.size(); ++i) {
            entries += " /P" + std::to_string(i) + " " + refTo(patterns[i]);
        }
        page.resources = "<< /Pattern <<" + entries +
                         " >> /ColorSpace << /Cs0 [/Pattern /DeviceRGB] >> /Font << /F " +
                         refTo(helv) + " >> >>";
        page.build({content});
        errors.clear();
        page.display(&dev);
    }

    // The translations of the tile matrices, "e f" per tile in order.
    std::vector<std::string> tileOffsets() {
        std::vector<std::string> out;
        for (const std::string &line : dev.lines("updateCTM")) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            out.push_back(w[5] + " " + w[6]);
        }
        return out;
    }

    ContentPage page;
    RecordingOutputDev dev;
    ErrorCollector errors;
};

}  // namespace

//------------------------------------------------------------------------
// tiles
//------------------------------------------------------------------------

// BBox [0 0 10 10], steps 10, identity matrices, a device clip box from
// (0, 0) to (30, 20): x indices -1..3 and y indices -1..2, rows outermost.
TEST_F(PatternFill, TwentyTilesOneFormEach) {
    run("/Pattern cs /P0 scn 0 0 30 20 re f", {tiling("0 0 5 5 re f")});
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_EQ("clip m 0 0 l 30 0 l 30 20 l 0 20 l 0 0 h", dev.first("clip"));
    std::vector<std::string> expected;
    for (int y = -1; y <= 2; ++y) {
        for (int x = -1; x <= 3; ++x) {
            expected.push_back(std::to_string(10 * x) + " " + std::to_string(10 * y));
        }
    }
    EXPECT_EQ(expected, tileOffsets());
    EXPECT_EQ(20, dev.count("startStream"));
    EXPECT_EQ(20, dev.count("fill"));
    EXPECT_EQ("fill m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h", dev.first("fill"));
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
    // A fill clips and paints with no line width and no dash.
    EXPECT_TRUE(dev.inOrder({"updateLineWidth", "updateLineDash", "clip", "startStream"}));
    EXPECT_EQ("updateLineWidth 0", dev.first("updateLineWidth"));
}

TEST_F(PatternFill, NegativeStepVisitsTheSameTilesBackwards) {
    run("/Pattern cs /P0 scn 0 0 30 20 re f", {tiling("0 0 5 5 re f", "", "/XStep -10 /YStep 10")});
    std::vector<std::string> expected;
    for (int y = -1; y <= 2; ++y) {
        for (int x = 3; x >= -1; --x) {
            expected.push_back(std::to_string(10 * x) + " " + std::to_string(10 * y));
        }
    }
    EXPECT_EQ(expected, tileOffsets());
}

// A device that repeats tiles itself gets one call, unless the pattern's
// resources use a blend mode.
TEST_F(PatternFill, DeviceTilingFill) {
    dev.answers.useTilingPatternFill = true;
    run("/Pattern cs /P0 scn 0 0 30 20 re f", {tiling("0 0 5 5 re f")});
    EXPECT_EQ(1, dev.count("tilingPatternFill"));
    EXPECT_EQ("tilingPatternFill 1 1 -1 -1 4 3 10 10 mat 1 0 0 1 0 0 bbox 0 0 10 10",
              dev.first("tilingPatternFill"));
    EXPECT_EQ(0, dev.count("startStream"));

    page = ContentPage();
    dev.clear();
    run("/Pattern cs /P0 scn 0 0 30 20 re f",
        {tiling("0 0 5 5 re f", "/Resources << /ExtGState << /G0 << /BM /Multiply >> >> >>")});
    EXPECT_EQ(0, dev.count("tilingPatternFill"));
    EXPECT_EQ(20, dev.count("startStream"));
}

// The tile matrix takes the pattern matrix and the base matrix, less the
// CTM in force at the fill.
TEST_F(PatternFill, TileMatrixIsPatternSpaceRelativeToTheCTM) {
    dev.answers.useTilingPatternFill = true;
    run("2 0 0 2 0 0 cm /Pattern cs /P0 scn 0 0 15 10 re f", {tiling("", "/Matrix [1 0 0 1 5 0]")});
    // The clip box 0..30 is x -5..25 in pattern space: x -1..2; y -1..2.
    EXPECT_EQ("tilingPatternFill 1 1 -1 -1 3 3 10 10 mat 0.5 0 0 0.5 2.5 0 bbox 0 0 10 10",
              dev.first("tilingPatternFill"));
}

TEST_F(PatternFill, BadTilingsPaintNothing) {
    struct Case {
        const char *entries;
        const char *steps;
        const char *message;
    };
    const Case cases[] = {
        {"", "/XStep 0 /YStep 10", "Zero x or y step in tiling pattern fill"},
        {"/Matrix [1 2 2 4 0 0]", "/XStep 10 /YStep 10", "Singular matrix in tiling pattern fill"},
        // Some 10^14 tiles in x alone.
        {"", "/XStep 0.000001 /YStep 10", "Too many tiles in tiling pattern fill"},
        {"", "/XStep 0.01 /YStep 0.01", "Too many tiles in tiling pattern fill"},
        {"/Matrix [1 0 0 1 100000000000.0 0]", "/XStep 10 /YStep 10",
         "Tile positions out of range in tiling pattern fill"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        page = ContentPage();
        dev.clear();
        dev.answers.useTilingPatternFill = false;
        run("/Pattern cs /P0 scn 0 0 30 20 re f", {tiling("0 0 5 5 re f", c.entries, c.steps)});
        EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        EXPECT_EQ(0, dev.count("startStream"));
        EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
        // The device's own tiling fill is refused alike.
        page = ContentPage();
        dev.clear();
        dev.answers.useTilingPatternFill = true;
        run("/Pattern cs /P0 scn 0 0 30 20 re f", {tiling("0 0 5 5 re f", c.entries, c.steps)});
        EXPECT_EQ(0, dev.count("tilingPatternFill"));
    }
}

//------------------------------------------------------------------------
// colours and clips
//------------------------------------------------------------------------

// An uncoloured pattern paints in the colour it was selected with and
// ignores colour operators inside; the stroke side lends its colour to
// both.
TEST_F(PatternFill, UncolouredPatternTakesTheSelectedColour) {
    int p = tiling("0 1 0 rg 0 1 0 RG 0 0 5 5 re f", "/PaintType 2");
    run("/Cs0 cs 1 0 0 /P0 scn 0 0 10 10 re f", {p});
    EXPECT_EQ(9, dev.count("fill"));
    EXPECT_FALSE(dev.has("updateFillColor DeviceRGB 0 65536 0")) << dev.dump();
    EXPECT_TRUE(dev.inOrder({"updateFillColorSpace", "updateStrokeColorSpace", "updateFillColor",
                             "updateStrokeColor", "startStream"}));
    EXPECT_TRUE(dev.has("updateFillColor DeviceRGB 65536 0 0"));
    EXPECT_TRUE(dev.has("updateStrokeColor DeviceRGB 65536 0 0"));
    EXPECT_EQ(18, errors.countContaining("Ignoring color setting")) << errors.dump();

    page = ContentPage();
    dev.clear();
    run("/Cs0 CS 0 0 1 /P0 SCN 0 0 m 10 10 l S", {tiling("0 0 5 5 re f", "/PaintType 2")});
    EXPECT_TRUE(dev.has("updateFillColor DeviceRGB 0 0 65536")) << dev.dump();
    EXPECT_EQ(1, dev.count("clipToStrokePath"));
    EXPECT_LT(0, dev.count("startStream"));
}

TEST_F(PatternFill, ColouredPatternStartsFromGrayBlack) {
    run("0.5 g /Pattern cs /P0 scn 0 0 10 10 re f", {tiling("0 0 5 5 re f")});
    EXPECT_TRUE(dev.inOrder({"updateFillColorSpace DeviceGray", "updateStrokeColorSpace",
                             "updateFillColor", "startStream"}));
    int i = dev.indexOf("startStream");
    ASSERT_LT(0, i);
    // The last colour before the first tile.
    std::string last;
    for (int k = 0; k < i; ++k) {
        if (dev.calls[k].rfind("updateFillColor ", 0) == 0) {
            last = dev.calls[k];
        }
    }
    EXPECT_EQ("updateFillColor DeviceGray 0", last);
}

TEST_F(PatternFill, ClipsOfFillsStrokesAndText) {
    int p = tiling("0 0 5 5 re f");
    run("/Pattern cs /P0 scn 0 0 10 10 re f* /Pattern CS /P0 SCN 0 0 m 10 10 l S", {p});
    EXPECT_EQ(1, dev.count("eoClip"));
    EXPECT_EQ(1, dev.count("clipToStrokePath"));
    EXPECT_TRUE(dev.inOrder({"eoClip", "startStream", "clipToStrokePath", "startStream"}));

    // Text paints the pattern through the glyph clip, adding none of its own.
    page = ContentPage();
    dev.clear();
    run("/Pattern cs /P0 scn BT /F 10 Tf 0 0 Td (A) Tj ET", {tiling("0 0 5 5 re f")});
    int textClip = dev.indexOf("clipToTextPath");
    ASSERT_LE(0, textClip) << dev.dump();
    int firstTile = dev.indexOf("startStream", textClip);
    ASSERT_LT(textClip, firstTile);
    for (int k = textClip; k < firstTile; ++k) {
        EXPECT_NE(0u, dev.calls[k].rfind("clip ", 0)) << dev.calls[k];
    }
}

// The mask becomes the device's soft mask and the pattern fills the image's
// unit square under the even-odd rule.
TEST_F(PatternFill, ImageMaskFilledWithAPattern) {
    run("/Pattern cs /P0 scn q 10 0 0 10 0 0 cm BI /IM true /W 1 /H 1 ID \x80 EI Q",
        {tiling("0 0 5 5 re f")});
    EXPECT_EQ("setSoftMaskFromImageMask 1 1 0 1 0", dev.first("setSoftMaskFromImageMask"));
    EXPECT_EQ("eoClip m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h", dev.first("eoClip"));
    EXPECT_TRUE(dev.inOrder({"setSoftMaskFromImageMask", "eoClip", "startStream"}));
    EXPECT_EQ(9, dev.count("startStream"));
}

//------------------------------------------------------------------------
// shading patterns
//------------------------------------------------------------------------

TEST_F(PatternFill, ShadingPatternPaintsInPatternSpace) {
    int p = page.w.addObject("<< /PatternType 2 /Matrix [1 0 0 1 50 0] /Shading " +
                             refTo(axialShading("/BBox [0 0 10 10]")) + " >>");
    run("/Pattern cs /P0 scn 0 0 100 100 re f", {p});
    EXPECT_EQ(0, errors.count()) << errors.dump();
    std::vector<std::string> clips = dev.lines("clip");
    ASSERT_EQ(2u, clips.size()) << dev.dump();  // the path, then the BBox
    EXPECT_EQ("clip m 0 0 l 100 0 l 100 100 l 0 100 l 0 0 h", clips[0]);
    EXPECT_EQ("clip m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", clips[1]);
    EXPECT_TRUE(dev.inOrder({"clip", "updateCTM 1 0 0 1 50 0", "clip", "updateFillColorSpace",
                             "shadedFill 2", "fill", "restoreState"}));
    // The strips cover the BBox, in pattern space.
    std::vector<std::string> fills = dev.lines("fill");
    ASSERT_LT(1u, fills.size());
    EXPECT_EQ(0u, fills.front().find("fill m 0 0 l 0 10 l ")) << fills.front();
    EXPECT_NE(std::string::npos, fills.back().find(" l 10 10 l 10 0 l ")) << fills.back();
}

// A Background fills the clip box before the device is offered the
// shading, even when the device then paints it.
TEST_F(PatternFill, ShadingPatternBackgroundComesFirst) {
    dev.answers.shadedFill = true;
    int p = page.w.addObject("<< /PatternType 2 /Matrix [1 0 0 1 100 0] /Shading " +
                             refTo(axialShading("/Background [0.5]")) + " >>");
    run("/Pattern cs /P0 scn 0 0 100 100 re f", {p});
    EXPECT_EQ(1, dev.count("fill"));
    EXPECT_EQ("fill m -100 0 l 0 0 l 0 100 l -100 100 l -100 0 h", dev.first("fill"));
    EXPECT_TRUE(dev.inOrder({"updateFillColor DeviceGray 32768", "fill", "shadedFill 2"}));
}

TEST_F(PatternFill, ShadingPatternStrokeAndText) {
    int p = page.w.addObject("<< /PatternType 2 /Shading " + refTo(axialShading()) + " >>");
    run("/Pattern CS /P0 SCN 0 0 m 10 10 l S /Pattern cs /P0 scn BT /F 10 Tf (A) Tj ET", {p});
    EXPECT_TRUE(dev.inOrder({"clipToStrokePath", "shadedFill 2", "clipToTextPath", "shadedFill 2"}))
        << dev.dump();
}

//------------------------------------------------------------------------
// devices without non-text, and sh inside uncoloured content
//------------------------------------------------------------------------

TEST_F(PatternFill, TextDeviceSkipsPatternFills) {
    dev.answers.needNonText = false;
    int sp = page.w.addObject("<< /PatternType 2 /Shading " + refTo(axialShading()) + " >>");
    run("/Pattern cs /P0 scn 0 0 10 10 re f /P1 scn 0 0 10 10 re f "
        "BT /F 10 Tf (A) Tj ET",
        {tiling("0 0 5 5 re f"), sp});
    EXPECT_EQ(0, dev.count("startStream"));
    EXPECT_EQ(0, dev.count("shadedFill"));
    EXPECT_EQ(0, dev.count("fill"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(PatternFill, ShInsideAnUncolouredPatternIsIgnored) {
    int sh = axialShading();
    int p =
        tiling("/Sh0 sh", "/PaintType 2 /Resources << /Shading << /Sh0 " + refTo(sh) + " >> >>");
    run("/Cs0 cs 1 0 0 /P0 scn 0 0 10 10 re f", {p});
    EXPECT_EQ(9, errors.countContaining(
                     "Ignoring shaded fill in uncolored Type 3 char or tiling pattern"));
    EXPECT_EQ(0, dev.count("shadedFill"));
}

//------------------------------------------------------------------------
// hostile tilings
//------------------------------------------------------------------------

// A pattern painting with itself is stopped by the loop check; a chain of
// nested patterns, each cell repeating the next, by the nesting limit and
// the page's work budget.
TEST_F(PatternFill, NestedPatternsAreBounded) {
    int self = page.w.reserve();
    page.w.addStream(self, 0,
                     "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                     "/YStep 10 /Resources << /Pattern << /P0 " +
                         refTo(self) + " >> >>",
                     "/Pattern cs /P0 scn 0 0 10 10 re f");
    run("/Pattern cs /P0 scn 0 0 10 10 re f", {self});
    EXPECT_LT(0, errors.countContaining("Loop in content streams"));
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));

    // Levels of 9 tiles each: 9^levels form runs unless bounded.  130
    // levels also meet the nesting limit.
    for (int levels : {60, 130}) {
        SCOPED_TRACE(levels);
        page = ContentPage();
        dev.clear();
        int next = tiling("0 0 5 5 re f");
        for (int level = 0; level < levels; ++level) {
            next = tiling("/Pattern cs /P0 scn 0 0 10 10 re f",
                          "/Resources << /Pattern << /P0 " + refTo(next) + " >> >>");
        }
        run("/Pattern cs /P0 scn 0 0 10 10 re f", {next});
        EXPECT_TRUE(errors.contains("Too much work")) << errors.dump();
        EXPECT_EQ(levels > 100, errors.contains("nested too deeply"));
        EXPECT_LT(dev.count("startStream"), 30000);
        EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
    }
}

// Below the tile cap but far beyond the work budget: the tiles stop when
// the budget is spent.
TEST_F(PatternFill, ManyTilesStopAtTheWorkBudget) {
    run("/Pattern cs /P0 scn 0 0 30 20 re f",
        {tiling("0 0 0.01 0.01 re f", "/BBox [0 0 0.05 0.05]", "/XStep 0.05 /YStep 0.05")});
    EXPECT_TRUE(errors.contains("Too much work")) << errors.dump();
    EXPECT_LT(dev.count("startStream"), 20000);
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
}

// The tiles of one fill share their resources: a font of the pattern is
// built once for the fill, not once per tile (its report shows each build).
TEST_F(PatternFill, TilesShareTheFontsOfOneFill) {
    int t3 = page.w.addObject(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
        "/Encoding << /Differences [97 /a] >> >>");
    int inner = tiling("0 0 2 2 re f", "", "/XStep 5 /YStep 5");
    int pat = tiling("BT /T3 5 Tf (a) Tj ET /Pattern cs /P0 scn 0 0 10 10 re f",
                     "/Resources << /Font << /T3 " + refTo(t3) + " >> /Pattern << /P0 " +
                         refTo(inner) + " >> >>");
    run("/Pattern cs /P0 scn 0 0 30 20 re f BT /F 5 Tf (x) Tj ET", {pat});
    // One build for the document, shared by both fills, the area's 20 tiles
    // and the 9 behind the text (each tile once had its own build, then
    // each fill).
    EXPECT_EQ(1, errors.countContaining("Missing or invalid CharProcs")) << errors.dump();
    EXPECT_EQ(29, errors.countContaining("Missing or bad Type3 CharProc"));
    // The 20 tiles of the outer fill, each with its inner fill's tiles.
    EXPECT_LT(20 * 4, dev.count("startStream"));
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
    EXPECT_EQ(0, errors.countContaining("Unknown font tag")) << errors.dump();
}
