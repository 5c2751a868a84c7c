// Path construction, painting and clipping, the line parameters, cm and the
// device colours, and the command trace.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// Each test hands run() a content stream and compares the device calls it returns, in order, with
// a literal list. Afterwards it asks errors about the messages of that same run, so run() has to
// come before the message checks.
class GfxPathOps : public varntest::TempConfigTest {
  protected:
    GfxPathOps() : TempConfigTest("varn-gfxpath") {}

    // The painting, clipping and update calls of one content stream, and
    // its messages.
    std::vector<std::string> run(const std::string &content,
                                 const std::string &moreResources = "") {
        ContentPage page;
        // Added before the font, so the first extra stream is object 1 and the font takes the next
        // number. The tests rely on this when they write references such as 1 0 R.
        for (const auto &o : extraObjects) {
            page.w.addStream(o.first, o.second);
        }
        // The extra streams serve one run. A test that loops has to fill the vector again before
        // each call.
        extraObjects.clear();
        int font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // moreResources is pasted inside this dictionary, so it must be bare key and value pairs
        // such as /ExtGState << ... >>, without outer brackets of its own.
        page.resources =
            "<< /Font << /F1 " + std::to_string(font) + " 0 R >> " + moreResources + " >>";
        page.build({content});
        RecordingOutputDev dev;
        // Cleared just before the page is displayed, so later counts don't include messages from
        // an earlier case.
        errors.clear();
        page.display(&dev);
        std::vector<std::string> out;
        for (const std::string &line : dev.calls) {
            // These are prefixes, not whole names: "update" covers the whole family of update
            // calls, and "fill" also matches fillStroke.
            static const char *const kept[] = {"stroke",     "fill",        "eoFill",
                                               "fillStroke", "clip",        "eoClip",
                                               "update",     "setSoftMask", "clearSoftMask"};
            for (const char *k : kept) {
                // rfind with position 0 can match only at the start of the line, so "fill" doesn't
                // pick up eoFill. The bare updateAll line shares the "update" prefix and is left
                // out by name.
                if (line.rfind(k, 0) == 0 && line != "updateAll") {
                    out.push_back(line);
                    // Without this a fillStroke line would be stored twice, once for "fill" and
                    // once for "fillStroke".
                    break;
                }
            }
        }
        return out;
    }

    // Streams (dictionary entries, data) added first, as objects 1, 2, ...
    std::vector<std::pair<std::string, std::string>> extraObjects;
    // Holds the messages of the latest run(), until the next call clears them.
    ErrorCollector errors;
};

}  // namespace

TEST_F(GfxPathOps, ConstructionPaintingAndClipping) {
    struct Case {
        const char *content;
        std::vector<std::string> calls;
        // An empty string means that no message at all may appear. Otherwise exactly one message
        // must contain this text.
        const char *message;
    };
    // Expected paths are in absolute coordinates. For 10 10 -5 5 re the negative width gives x =
    // 10 - 5 = 5, so the corners run 10 10, 5 10, 5 15, 10 15 and back. Closing adds a line to the
    // start point before the h. The v operator repeats the current point as first control point,
    // and y repeats the end point as the second. The number after fillStroke is 0 for B and 1 for
    // the even-odd b*.
    const Case cases[] = {
        {"1 1 l S", {}, "No current point in lineto"},
        {"1 1 2 2 3 3 c", {}, "No current point in curveto"},
        {"1 1 2 2 v", {}, "No current point in curveto1"},
        {"1 1 2 2 y", {}, "No current point in curveto2"},
        {"h", {}, "No current point in closepath"},
        {"0 0 m 1 2 3 4 5 6 c S", {"stroke m 0 0 c 1 2 3 4 5 6"}, ""},
        {"0 0 m 3 4 5 6 v S", {"stroke m 0 0 c 0 0 3 4 5 6"}, ""},
        {"0 0 m 1 2 5 6 y S", {"stroke m 0 0 c 1 2 5 6 5 6"}, ""},
        {"10 10 -5 5 re f", {"fill m 10 10 l 5 10 l 5 15 l 10 15 l 10 10 h"}, ""},
        {"0 0 m 5 0 l 5 5 l s", {"stroke m 0 0 l 5 0 l 5 5 l 0 0 h"}, ""},
        {"0 0 m 5 5 l f*", {"eoFill m 0 0 l 5 5"}, ""},
        {"0 0 m 5 5 l B", {"fillStroke 0 m 0 0 l 5 5"}, ""},
        {"0 0 m 5 5 l b*", {"fillStroke 1 m 0 0 l 5 5 l 0 0 h"}, ""},
        {"0 0 m 5 5 l F", {"fill m 0 0 l 5 5"}, ""},
        // A lone moveto ends the path without painting.
        {"3 3 m f 0 0 m 1 1 l S", {"stroke m 0 0 l 1 1"}, ""},
        // A clip applies at the end of the path, after the painting.
        {"0 0 m 5 5 l W n", {"clip m 0 0 l 5 5"}, ""},
        {"0 0 m 5 5 l W* S", {"stroke m 0 0 l 5 5", "eoClip m 0 0 l 5 5"}, ""},
        {"W n", {}, "Empty path in clip"},
        // Painting an empty path keeps the clip pending for the next path.
        {"W f 0 0 m 5 5 l S", {"stroke m 0 0 l 5 5", "clip m 0 0 l 5 5"}, ""},
        // A lone moveto is a current point: W n clips to the empty path.
        {"3 3 m W n", {"clip <empty>"}, ""},
        // A side painted in a Pattern space goes to the pattern fill, which
        // has nothing to paint with an unknown pattern; the other side
        // still reaches the device.
        {"/Pattern CS 0 0 m 5 5 l B",
         {"updateStrokeColorSpace Pattern", "updateStrokeColor Pattern", "fill m 0 0 l 5 5"},
         ""},
        {"/Pattern cs 0 0 m 5 5 l b* 0 0 m 1 1 l f",
         {"updateFillColorSpace Pattern", "updateFillColor Pattern", "stroke m 0 0 l 5 5 l 0 0 h"},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        std::vector<std::string> got = run(c.content);
        EXPECT_EQ(c.calls, got);
        // Tests the first character, so it is true for a non-empty message.
        if (*c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

TEST_F(GfxPathOps, LineParametersAndDeviceColours) {
    struct Case {
        const char *content;
        std::vector<std::string> calls;
    };
    // Colour components are fixed point with 65536 as 1.0: 0.5 becomes 32768, and 2 becomes 131072
    // because values above 1 aren't clamped here. -0.1 gives -6553.6, cut towards zero to -6553.
    // Caps and joins outside the accepted values become 0, and an unknown rendering intent becomes
    // 1. The largest flatness is 2147483647, shown with six significant digits.
    const Case cases[] = {
        {"2 J 3 J -1 j 1 j",
         {"updateLineCap 2", "updateLineCap 0", "updateLineJoin 0", "updateLineJoin 1"}},
        // Flatness is truncated to an integer, clamped to the int range.
        {"1.7 i -1.7 i 99999999999999.5 i",
         {"updateFlatness 1", "updateFlatness -1", "updateFlatness 2.14748e+09"}},
        {"[3 2] 1 d [] 0 d", {"updateLineDash 1 [3 2]", "updateLineDash 0 []"}},
        {"4 M 0.5 w", {"updateMiterLimit 4", "updateLineWidth 0.5"}},
        {"2 0 0 2 5 5 cm", {"updateCTM 2 0 0 2 5 5"}},
        {"0.5 g 2 G",
         {"updateFillColorSpace DeviceGray", "updateFillColor DeviceGray 32768",
          "updateStrokeColorSpace DeviceGray", "updateStrokeColor DeviceGray 131072"}},
        {"1 0 -0.1 rg 0 0 0 1 K",
         {"updateFillColorSpace DeviceRGB", "updateFillColor DeviceRGB 65536 0 -6553",
          "updateStrokeColorSpace DeviceCMYK", "updateStrokeColor DeviceCMYK 0 0 0 65536"}},
        {"/Perceptual ri /Bogus ri", {"updateRenderingIntent 3", "updateRenderingIntent 1"}},
        // Components far outside the int range stop at its limits.
        {"HUGE g -HUGE 0 HUGE RG",
         {"updateFillColorSpace DeviceGray", "updateFillColor DeviceGray 2147483647",
          "updateStrokeColorSpace DeviceRGB",
          "updateStrokeColor DeviceRGB -2147483648 0 2147483647"}},
    };
    // 1 followed by 300 zeros still fits in a double, even after scaling by 65536, so the case
    // tests the clamp to the int range and not infinity. The .0 makes it a real number in the
    // content stream.
    const std::string huge = "1" + std::string(300, '0') + ".0";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        std::string content = c.content;
        // Replaces every HUGE in turn, and ends because the digits put in never contain that word.
        // A minus sign in front stays, which gives the large negative value.
        for (size_t at; (at = content.find("HUGE")) != std::string::npos;) {
            content.replace(at, 4, huge);
        }
        EXPECT_EQ(c.calls, run(content));
        // Out of range values are corrected silently, so even the cases with 3 J or /Bogus ri must
        // leave no message.
        EXPECT_EQ(0, errors.count()) << errors.dump();
    }
}

TEST_F(GfxPathOps, ColourSpacesAndComponents) {
    struct Case {
        const char *content;
        std::vector<std::string> calls;
        const char *message;
    };
    // Selecting a space also sets its initial colour, which is why cs alone yields two updates;
    // for DeviceCMYK that is 0 0 0 65536, black. A wrong operand count leaves the colour as it
    // was, so no further update follows. PR is a Pattern space over DeviceRGB and needs three
    // numbers and then a name. With 1 0 0 /P1 the numbers are stored first, hence the second
    // updateFillColor, before the pattern lookup fails.
    const Case cases[] = {
        {"/DeviceRGB cs",
         {"updateFillColorSpace DeviceRGB", "updateFillColor DeviceRGB 0 0 0"},
         ""},
        {"/CS0 CS 1 0 0 1 SC",
         {"updateStrokeColorSpace DeviceCMYK", "updateStrokeColor DeviceCMYK 0 0 0 65536",
          "updateStrokeColor DeviceCMYK 65536 0 0 65536"},
         ""},
        {"/Nope cs", {}, "Bad color space (fill)"},
        {"/DeviceRGB cs 1 0 sc",
         {"updateFillColorSpace DeviceRGB", "updateFillColor DeviceRGB 0 0 0"},
         "Incorrect number of arguments in 'sc' command"},
        {"/DeviceRGB cs 1 0 0 0 sc",
         {"updateFillColorSpace DeviceRGB", "updateFillColor DeviceRGB 0 0 0"},
         "Incorrect number of arguments in 'sc' command"},
        {"0.5 scn 1 SCN",
         {"updateFillColor DeviceGray 32768", "updateStrokeColor DeviceGray 65536"},
         ""},
        {"1 2 SCN", {}, "Incorrect number of arguments in 'SCN' command"},
        {"/PR cs 1 0 0 /P1 scn",
         {"updateFillColorSpace Pattern", "updateFillColor Pattern", "updateFillColor Pattern"},
         "Unknown pattern 'P1'"},
        {"/PR cs 1 /P1 scn",
         {"updateFillColorSpace Pattern", "updateFillColor Pattern"},
         "Incorrect number of arguments in 'scn' command"},
        {"/PR cs 1 0 0 scn",
         {"updateFillColorSpace Pattern", "updateFillColor Pattern"},
         "Invalid arguments in 'scn' command"},
        {"/Pattern CS /P1 SCN",
         {"updateStrokeColorSpace Pattern", "updateStrokeColor Pattern"},
         "Unknown pattern 'P1'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        // All cases share these resources: CS0 is another name for DeviceCMYK, and PR pairs
        // Pattern with DeviceRGB for the numbers in front of a pattern name.
        EXPECT_EQ(c.calls,
                  run(c.content, "/ColorSpace << /CS0 /DeviceCMYK /PR [/Pattern /DeviceRGB] >>"));
        if (*c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
            // The expected message must be reported under a category other than a syntax warning.
            EXPECT_EQ(0, errors.count(errSyntaxWarning)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

TEST_F(GfxPathOps, ExtendedGraphicsState) {
    const std::string fn = " /Identity";
    // One input and one output: C0 and C1 are left out and default to 0 and 1, so the function
    // squares its input.
    const std::string exp = " << /FunctionType 2 /Domain [0 1] /N 2 >>";
    // two outputs: not a transfer function
    const std::string exp2 = " << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>";
    // Start of a transparency group form. Each form below adds its own /BBox, so that one of them
    // can have a malformed box.
    const std::string mask = "/Type /XObject /Subtype /Form /Group << /S /Transparency >> ";
    struct Case {
        // MASK, BADBOX, NOGROUP and FUNC in this text are placeholders, replaced by object
        // references before the run.
        std::string gstate;  // the ExtGState G0
        std::vector<std::string> calls;
        const char *message;
    };
    // Calls come in a fixed order, not that of the dictionary: BM is applied before SA although SA
    // is written first. OP alone also sets the fill overprint, unless op gives a value. TR2 wins
    // over TR unless it is null. The number after updateTransfer counts the functions, 0 for
    // Identity or Default. In setSoftMask the box is followed by 1 for Alpha or 0 for Luminosity,
    // then by "-" if no transfer function is used. A bad subtype or transfer function is reported
    // but the mask is still set; a bad box or a missing group drops it.
    const Case cases[] = {
        {"<< /LW 3 /LC 1 /LJ 2 /ML 5 /D [[2 1] 0] /FL 2.5 /RI /Saturation >>",
         {"updateLineWidth 3", "updateLineCap 1", "updateLineJoin 2", "updateMiterLimit 5",
          "updateLineDash 0 [2 1]", "updateFlatness 2", "updateRenderingIntent 2"},
         ""},
        {"<< /LW (x) /LC 1.5 /D [[2 1]] >>", {}, ""},
        {"<< /ca 1.5 /CA -0.2 >>", {"updateFillOpacity 1", "updateStrokeOpacity 0"}, ""},
        {"<< /OP true >>", {"updateStrokeOverprint 1", "updateFillOverprint 1"}, ""},
        {"<< /op false /OP true /OPM 7 >>",
         {"updateFillOverprint 0", "updateStrokeOverprint 1", "updateOverprintMode 7"},
         ""},
        {"<< /SA true /BM /Multiply >>", {"updateBlendMode 1", "updateStrokeAdjust 1"}, ""},
        {"<< /BM 5 >>", {}, "Invalid blend mode in ExtGState"},
        {"<< /TR /Identity >>", {"updateTransfer 0"}, ""},
        {"<< /TR [" + fn + fn + fn + fn + "] /TR2 null >>", {"updateTransfer 4"}, ""},
        {"<< /TR [" + fn + fn + fn + "] >>", {}, "Invalid transfer function in ExtGState"},
        {"<< /TR 5 >>", {}, "Invalid transfer function in ExtGState"},
        {"<< /TR2 /Default /TR 5 >>", {"updateTransfer 0"}, ""},
        {"<< /TR" + exp + " >>", {"updateTransfer 1"}, ""},
        {"<< /TR FUNC >>", {"updateTransfer 1"}, ""},
        {"<< /TR2 [" + exp + " FUNC" + fn + exp + "] >>", {"updateTransfer 4"}, ""},
        // all four or nothing; the function's own message only
        {"<< /TR [" + exp + exp + exp + exp2 + "] >>",
         {},
         "Incorrect number of function inputs or outputs"},
        {"<< /TR" + exp2 + " >>", {}, "Incorrect number of function inputs or outputs"},
        {"<< /Font [99 0 R 12] >>", {}, "Unknown font ref 99.0"},
        {"<< /Font [<< >> 12] >>", {}, ""},
        {"<< /SMask /None >>", {"clearSoftMask"}, ""},
        {"<< /SMask /Off >>", {}, "Invalid soft mask in ExtGState"},
        // The group shapes the mask; what it paints is not page content.
        {"<< /SMask << /S /Alpha /G MASK >> >>",
         {"updateCTM 1 0 0 1 0 0", "clip m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "clearSoftMask",
          "setSoftMask 0 0 10 10 1 -"},
         ""},
        {"<< /SMask << /S /Foo /G MASK /BC [0.5] >> >>",
         {"updateCTM 1 0 0 1 0 0", "clip m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "clearSoftMask",
          "setSoftMask 0 0 10 10 0 -"},
         "Missing S (subtype) entry in soft mask"},
        {"<< /SMask << /S /Luminosity /G MASK /TR FUNC >> >>",
         {"updateCTM 1 0 0 1 0 0", "clip m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "clearSoftMask",
          "setSoftMask 0 0 10 10 0 transfer"},
         ""},
        {"<< /SMask << /S /Luminosity /G MASK /TR /Identity >> >>",
         {"updateCTM 1 0 0 1 0 0", "clip m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "clearSoftMask",
          "setSoftMask 0 0 10 10 0 -"},
         ""},
        {"<< /SMask << /S /Luminosity /G MASK /TR" + exp2 + " >> >>",
         {"updateCTM 1 0 0 1 0 0", "clip m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "clearSoftMask",
          "setSoftMask 0 0 10 10 0 -"},
         "Invalid transfer function in soft mask in ExtGState"},
        {"<< /SMask << /S /Luminosity /G BADBOX >> >>", {}, "Bad form bounding box"},
        {"<< /SMask << /S /Luminosity /G NOGROUP >> >>",
         {},
         "Invalid soft mask in ExtGState - missing group"},
        {"<< /SMask << /S /Luminosity /TR 5 /G NOGROUP >> >>",
         {},
         "Invalid transfer function in soft mask in ExtGState"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gstate);
        // The mask forms go in as objects 1 to 3 of a fresh document.
        std::string gs = c.gstate;
        // Replaces the first occurrence and does nothing if the key is absent, so every key can be
        // tried on every case. The search is case-sensitive: MASK doesn't match the /SMask key,
        // nor FUNC the /FunctionType key.
        auto put = [&gs](const std::string &key, const std::string &value) {
            size_t at = gs.find(key);
            if (at != std::string::npos) {
                gs.replace(at, key.size(), value);
            }
        };
        put("NOGROUP", "3 0 R");
        put("BADBOX", "2 0 R");
        put("MASK", "1 0 R");
        // One call replaces one occurrence, so a case may use FUNC at most twice.
        for (int i = 0; i < 2; ++i) {
            put("FUNC", "4 0 R");
        }
        // The order fixes the object numbers used above: 1 is a good mask, 2 has a box of three
        // numbers, 3 has no /Group, and 4 is a function returning 1 - x, for example 0.75 for
        // 0.25. It is set inside the loop because run() empties it.
        extraObjects = {{mask + "/BBox [0 0 10 10]", "0 0 m 1 1 l f"},
                        {mask + "/BBox [0 0 10]", "0 0 m 1 1 l f"},
                        {"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 m 1 1 l f"},
                        {"/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 1 exch sub }"}};
        EXPECT_EQ(c.calls, run("/G0 gs", "/ExtGState << /G0 " + gs + " >>"));
        if (*c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

// Mask groups that each set the next one as their soft mask are drawn 21
// levels deep; deeper ones are dropped without a message.
TEST_F(GfxPathOps, SoftMaskNestingIsBounded) {
    // Five forms more than the limit, so that the limit ends the nesting and not the end of the
    // chain. With a limit of 20, 25 forms are built and 21 masks are expected.
    const int chain = gfxMaxSoftMaskDepth + 5;
    for (int i = 1; i <= chain; ++i) {
        // Form i is object i, so i + 1 names the next one. The last form names itself, but its
        // content has no gs operator, so that reference is never followed.
        std::string next = std::to_string(i < chain ? i + 1 : i);
        extraObjects.push_back(
            {"/Type /XObject /Subtype /Form /Group << /S /Transparency >> "
             "/BBox [0 0 10 10] /Resources << /ExtGState << /G0 << /SMask << "
             "/S /Alpha /G " +
                 next + " 0 R >> >> >> >>",
             i < chain ? "/G0 gs 0 0 m 1 1 l f" : "0 0 m 1 1 l f"});
    }
    std::vector<std::string> calls =
        run("/G0 gs", "/ExtGState << /G0 << /SMask << /S /Alpha /G 1 0 R >> >> >>");
    // The page itself sets form 1 as its mask, and each nested group sets one more, which gives
    // one call above the limit.
    EXPECT_EQ(gfxMaxSoftMaskDepth + 1,
              std::count(calls.begin(), calls.end(), "setSoftMask 0 0 10 10 1 -"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// In a Type 3 glyph declared with d1 the colour keys only warn; the others
// still apply.
TEST_F(GfxPathOps, ExtendedGraphicsStateInUncolouredGlyph) {
    // Object 1 is the glyph procedure and object 2 the form that shows it. The font sits in the
    // form's own resources because run() already writes the page's /Font dictionary. Code 97 is
    // the letter a, and the glyph finds G0 in the resources of the font.
    extraObjects = {
        {"", "500 0 0 0 500 500 d1 /G0 gs 0 0 m 1 1 l S"},
        {"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /T3 << "
         "/Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
         "0] /FirstChar 97 /LastChar 97 /Widths [500] /Encoding << /Differences [97 /a] >> "
         "/CharProcs << /a 1 0 R >> /Resources << /ExtGState << /G0 << /LW 7 /OP true "
         "/OPM 1 /TR /Identity /ca 0.5 >> >> >> >> >> >>",
         "BT /T3 10 Tf (a) Tj ET"}};
    std::vector<std::string> calls = run("/Fm0 Do", "/XObject << /Fm0 2 0 R >>");
    // Looks for a call by its prefix, so other updates made while the form and its text are drawn
    // don't affect the test.
    auto has = [&calls](const std::string &prefix) {
        for (const std::string &c : calls) {
            if (c.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("updateLineWidth 7"));
    EXPECT_TRUE(has("updateFillOpacity 0.5"));
    EXPECT_FALSE(has("updateStrokeOverprint"));
    EXPECT_FALSE(has("updateOverprintMode"));
    EXPECT_FALSE(has("updateTransfer"));
    // OP and OPM are both present, yet the two ignored keys share a single message.
    EXPECT_EQ(1, errors.countContaining(
                     "Ignoring overprint setting in uncolored Type 3 char or tiling pattern"))
        << errors.dump();
    EXPECT_EQ(1,
              errors.countContaining(
                  "Ignoring transfer function setting in uncolored Type 3 char or tiling pattern"));
}

TEST_F(GfxPathOps, ExtendedGraphicsStateLookup) {
    // Nope has no entry and G1 is a number instead of a dictionary. Both go in one stream, which
    // shows that the first failure doesn't stop the next operator.
    run("/Nope gs /G1 gs", "/ExtGState << /G1 5 >>");
    EXPECT_EQ(1, errors.countContaining("ExtGState 'Nope' is unknown")) << errors.dump();
    EXPECT_EQ(1, errors.countContaining("ExtGState 'G1' is wrong type"));
}

// Shading objects come with the shading work: sh only looks its name up.
TEST_F(GfxPathOps, ShadedFillLooksTheShadingUp) {
    EXPECT_TRUE(run("/Sh0 sh").empty());
    EXPECT_EQ(1, errors.countContaining("Unknown shading 'Sh0'")) << errors.dump();
}

TEST_F(GfxPathOps, CommandTrace) {
    // Has to come before run(), so that the setting is in force while the page is displayed.
    configure("printCommands yes");
    // Capturing covers just the run and ends with GetCapturedStdout, which also returns the text.
    testing::internal::CaptureStdout();
    run("BT /F1 12 Tf (A) Tj ET /P BMC EMC /M MP");
    std::string out = testing::internal::GetCapturedStdout();
    // The trace puts the operator before its operands, the reverse of the content stream. Tf then
    // gets a second, indented line with the resource tag, the font name and the size.
    EXPECT_NE(std::string::npos, out.find("Tf /F1 12\n")) << out;
    EXPECT_NE(std::string::npos, out.find("  font: tag=F1 name='Helvetica' 12\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Tj (A)\n")) << out;
    // BMC and MP take a tag but no property list, and the space before the newline is part of the
    // expected text.
    EXPECT_NE(std::string::npos, out.find("  marked content: P \n")) << out;
    EXPECT_NE(std::string::npos, out.find("  mark point: M \n")) << out;
}
