// Form XObjects: Do and its checks, the form's own resources, matrix, clip
// and state stack, transparency groups, and the bounds on nested and
// fanned-out forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gmem.h"
#include "graphics/Gfx.h"
#include "interactive/Annot.h"
#include "pdf/Page.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;
using varntest::refTo;

namespace {

// Builds small PDF pages in memory, interprets them against a recording output device and compares
// the recorded calls, as text lines, with what form XObjects and annotation appearances should
// produce. In the fixture, form() writes a stream and returns its object number, and run() names
// those numbers in the page's resources, builds the document and displays it, so forms have to
// exist before run(). The page, the recorder and the error collector are shared state: a test that
// runs several cases replaces or clears them between cases. The annotation tests at the end skip
// page display and call drawAnnot on a Gfx they construct themselves.
class GfxForm : public varntest::TempConfigTest {
  protected:
    GfxForm() : TempConfigTest("varn-gfxform") {}

    // A form with the given extra dictionary entries (a BBox unless they
    // bring one) and content.
    int form(const std::string &content, const std::string &entries = "") {
        std::string dict = "/Type /XObject /Subtype /Form " + entries;
        // A plain text search, so a malformed /BBox from a test also suppresses the default and
        // reaches the interpreter as written.
        if (entries.find("/BBox") == std::string::npos) {
            dict += " /BBox [0 0 100 100]";
        }
        return page.w.addStream(dict, content);
    }

    // Runs content on a page whose XObjects are /X0.. the given forms and
    // whose fonts are /F (Helvetica).
    void run(const std::string &content, const std::vector<int> &forms) {
        // The font is added on first use and its number reused. The number belongs to the current
        // page's writer, so a test that assigns a new ContentPage must also set helv back to 0, or
        // /F would refer to an object the new document does not have.
        helv = helv ? helv
                    : page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        std::string xobjects;
        for (size_t i = 0; i < forms.size(); ++i) {
            xobjects += " /X" + std::to_string(i) + " " + refTo(forms[i]);
        }
        // This overwrites page.resources, so a test that needs other entries, such as an
        // ExtGState, has to build and display the page itself.
        page.resources = "<< /Font << /F " + refTo(helv) + " >> /XObject <<" + xobjects + " >> >>";
        page.build({content});
        // Cleared after the build, so that the counts cover only what displaying the page reports.
        errors.clear();
        page.display(&dev);
    }

    // Object number of the Helvetica font in page, or 0 while it has not been added.
    int helv = 0;
    ContentPage page;
    RecordingOutputDev dev;
    ErrorCollector errors;
};

}  // namespace

TEST_F(GfxForm, FormRunsInItsOwnSpace) {
    // The form has no resources of its own, so /F must come from the page.
    int x = form("BT /F 10 Tf (A) Tj ET 0 0 m 5 5 l S", "/Matrix [2 0 0 2 10 20]");
    run("/X0 Do", {x});
    EXPECT_EQ(1, dev.count("drawChar"));
    // The recorder logs path points in form space: the end stays 5 5 although the matrix scales by
    // 2. The matrix shows only in the updateCTM line.
    EXPECT_EQ("stroke m 0 0 l 5 5", dev.first("stroke"));
    EXPECT_TRUE(dev.inOrder(
        {"startStream", "saveState", "updateCTM", "clip", "drawChar", "restoreState", "endStream"}))
        << dev.dump();
    EXPECT_EQ("updateCTM 2 0 0 2 10 20", dev.first("updateCTM"));
    // The default BBox as a closed rectangle. It is in form space too, which is why the clip has
    // to come after the matrix in the order checked above.
    EXPECT_EQ("clip m 0 0 l 100 0 l 100 100 l 0 100 l 0 0 h", dev.first("clip"));
    EXPECT_EQ("startStream " + std::to_string(x) + " 0", dev.first("startStream"));
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// A form without fonts of its own finds the page's; its own shadow them.
TEST_F(GfxForm, FormResourcesShadowAndInherit) {
    int times = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    int inherits = form("BT /F 10 Tf (A) Tj ET");
    int shadows =
        form("BT /F 10 Tf (A) Tj ET", "/Resources << /Font << /F " + refTo(times) + " >> >>");
    // This form has resources but no Font entry, so the lookup must go on to the page. It also
    // runs right after the Times form, so it would show a font left behind by that one.
    int outerAgain = form("BT /F 10 Tf (A) Tj ET", "/Resources << /XObject << >> >>");
    run("/X0 Do /X1 Do /X2 Do BT /F 10 Tf (A) Tj ET", {inherits, shadows, outerAgain});
    // Helvetica's A is 0.667 wide, Times-Roman's 0.722.
    std::vector<std::string> glyphs = dev.lines("drawChar");
    ASSERT_EQ(4u, glyphs.size());
    // At size 10 the advance is ten times the glyph width: 0.667 gives 6.67 and 0.722 gives 7.22.
    // The widths therefore tell which font /F resolved to.
    EXPECT_NE(std::string::npos, glyphs[0].find(" 6.67 0 "));
    EXPECT_NE(std::string::npos, glyphs[1].find(" 7.22 0 "));
    EXPECT_NE(std::string::npos, glyphs[2].find(" 6.67 0 "));
    EXPECT_NE(std::string::npos, glyphs[3].find(" 6.67 0 "));
}

// An unknown form type is reported but still drawn, a box with a non-number or only three elements
// drops the form, and a five-element Matrix is ignored without a message.
TEST_F(GfxForm, FormDictionaryChecks) {
    struct Case {
        const char *entries;
        const char *message;  // "" for none
        // Number of strokes expected: 1 if the form's content ran, 0 if the form was rejected.
        int drawn;
    };
    const Case cases[] = {
        {"/FormType 2", "Unknown form type", 1},
        {"/FormType 1", "", 1},
        {"/BBox [0 0 (x) 100]", "Bad form bounding box", 0},
        {"/BBox [0 0 100]", "Bad form bounding box", 0},
        {"/Matrix [2 0 0 2 0]", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        page = ContentPage();
        dev.clear();
        // The number from the previous case refers to the page just discarded, so run() has to add
        // the font again.
        helv = 0;
        run("/X0 Do", {form("0 0 m 1 1 l S", c.entries)});
        EXPECT_EQ(c.drawn, dev.count("stroke"));
        if (*c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
        // A Matrix that is not six elements is the identity: no CTM update
        // other than the identity's.
        if (c.drawn) {
            EXPECT_EQ("updateCTM 1 0 0 1 0 0", dev.first("updateCTM"));
        }
    }
}

TEST_F(GfxForm, XObjectChecks) {
    // A dictionary without a stream. Its /Subtype says Form, but the object is rejected for its
    // type before that can matter.
    int notStream = page.w.addObject("<< /Subtype /Form >>");
    int unknown = page.w.addStream("/Subtype /Sound", "");
    int noSubtype = page.w.addStream("/Type /XObject", "");
    int image = page.w.addStream(
        "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "/DeviceGray",
        "x");
    // Only X0 to X3 are in the resources, so X9 tests a name that cannot be found. The image comes
    // after three failing calls, so drawing it shows that a bad Do does not stop the content.
    run("/X0 Do /X1 Do /X2 Do /X3 Do /X9 Do", {notStream, unknown, noSubtype, image});
    EXPECT_EQ(1, errors.countContaining("XObject 'X0' is wrong type")) << errors.dump();
    EXPECT_EQ(1, errors.countContaining("Unknown XObject subtype 'Sound'"));
    EXPECT_EQ(1, errors.countContaining("XObject subtype is missing or wrong type"));
    EXPECT_EQ(1, errors.countContaining("XObject 'X9' is unknown"));
    EXPECT_EQ(4, errors.count()) << errors.dump();
    EXPECT_EQ("drawImage 1 1 1 8 - 0 0", dev.first("drawImage"));
}

// Unbalanced q and Q inside a form cannot touch the page's stack.
TEST_F(GfxForm, UnbalancedSavesStayInsideTheForm) {
    // The first form ends with two saves still open, which must be undone when it returns; the
    // second restores three times without having saved.
    run("q 3 w /X0 Do /X1 Do Q 1 w", {form("q q 7 w"), form("Q Q Q 8 w")});
    // The second form's three Q find nothing saved on its own stack: they
    // keep its state (and still tell the device).
    EXPECT_EQ(dev.count("saveState") + 3, dev.count("restoreState"));
    // The page's own Q and the 1 w after it still take effect once both forms are done.
    EXPECT_EQ("updateLineWidth 1", dev.lines("updateLineWidth").back());
}

// 101 nested forms draw; the next level is skipped without a message.
TEST_F(GfxForm, NestedFormsStopAtTheFormLimit) {
    // Five forms more than the limit, so the chain is cut before its end: gfxMaxFormDepth + 1 of
    // them stroke and the last four are never reached.
    const int n = gfxMaxFormDepth + 5;
    std::vector<int> forms;
    for (int i = 0; i < n; ++i) {
        // All numbers are reserved before any stream is written, because each form's resources
        // refer to the whole set, including forms that come later.
        forms.push_back(page.w.reserve());
    }
    std::string all;
    for (int i = 0; i < n; ++i) {
        all += " /X" + std::to_string(i) + " " + refTo(forms[i]);
    }
    for (int i = 0; i < n; ++i) {
        // Each form strokes once and then calls its successor, so the number of strokes is the
        // depth reached. The last one calls nothing.
        std::string next = i + 1 < n ? " /X" + std::to_string(i + 1) + " Do" : "";
        page.w.addStream(forms[i], 0,
                         "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject <<" +
                             all + " >> >>",
                         "0 0 m 1 1 l S" + next);
    }
    run("/X0 Do", {forms[0]});
    EXPECT_EQ(gfxMaxFormDepth + 1, dev.count("stroke"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
}

TEST_F(GfxForm, FormShowingItselfIsALoop) {
    // Reserved first, since the form's own dictionary has to contain its number.
    int x = page.w.reserve();
    page.w.addStream(
        x, 0,
        "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /X0 " + refTo(x) +
            " >> >>",
        "0 0 m 1 1 l S /X0 Do");
    run("/X0 Do", {x});
    // The inner Do meets a stream that is still running and is refused at once, so there is one
    // stroke. The chain in the test above consists of different streams and therefore ends at the
    // depth limit, not here.
    EXPECT_EQ(1, errors.countContaining("Loop in content streams")) << errors.dump();
    EXPECT_EQ(1, dev.count("stroke"));
}

// Ten calls per level over eight levels: the budget stops the page, and
// the text drawn before stays.
TEST_F(GfxForm, FanOutOfFormsIsStoppedByTheWorkBudget) {
    // Without a budget the last form would run 10 to the power of 7 times: once for the first
    // form, then ten times more at each of the seven levels below it. The nesting is only eight
    // deep and no form calls itself, so neither the depth limit nor the loop check would stop it.
    const int levels = 8;
    std::vector<int> forms;
    for (int i = 0; i < levels; ++i) {
        forms.push_back(page.w.reserve());
    }
    for (int i = 0; i < levels; ++i) {
        // Only the last form draws. The others consist of nothing but ten calls to the next one.
        std::string content = i + 1 < levels ? "" : "0 0 m 1 1 l S";
        for (int k = 0; i + 1 < levels && k < 10; ++k) {
            content += "/N Do\n";
        }
        std::string res =
            i + 1 < levels ? "/Resources << /XObject << /N " + refTo(forms[i + 1]) + " >> >>" : "";
        page.w.addStream(forms[i], 0, "/Type /XObject /Subtype /Form /BBox [0 0 9 9] " + res,
                         content);
    }
    run("BT /F 10 Tf (Kept) Tj ET /X0 Do BT /F 10 Tf (Lost) Tj ET", {forms[0]});
    EXPECT_EQ(1, errors.countContaining("Too much work in the content streams of this page"))
        << errors.dump();
    // The four glyphs of "Kept". "Lost" comes after the call that uses up the budget, so none of
    // its glyphs may appear.
    EXPECT_EQ(4, dev.count("drawChar"));
    EXPECT_EQ(1, dev.count("endPage"));
    // Stopping in the middle of nested forms must still undo every state they saved.
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
    // Twice the number of streams that gfxWorkFloor pays for at gfxWorkPerStream each, which
    // leaves some room above the floor but stays a firm upper bound.
    EXPECT_LT(dev.count("startStream"), 2 * gfxWorkFloor / gfxWorkPerStream);
}

TEST_F(GfxForm, TransparencyGroups) {
    struct Case {
        // What the recorder answers to beginTransparencyGroup. If it declines, the form's content
        // is drawn straight onto the page, with no soft mask cleared and no end or paint call to
        // follow.
        int deviceOpensGroup;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true,
         {"beginTransparencyGroup 0 0 100 100 DeviceRGB 1 0 0", "clearSoftMask", "stroke",
          "endTransparencyGroup", "paintTransparencyGroup 0 0 100 100"}},
        {false, {"beginTransparencyGroup 0 0 100 100 DeviceRGB 1 0 0", "stroke"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceOpensGroup);
        page = ContentPage();
        dev.clear();
        helv = 0;
        dev.answers.beginTransparencyGroup = c.deviceOpensGroup;
        run("/X0 Do",
            {form("0 0 m 1 1 l S", "/Group << /S /Transparency /CS /DeviceRGB /I true >>")});
        std::vector<std::string> got;
        for (const std::string &line : dev.calls) {
            if (line.find("Transparency") != std::string::npos ||
                line.find("SoftMask") != std::string::npos || line.rfind("stroke", 0) == 0) {
                // Cuts the path off a stroke line, so "stroke m 0 0 l 1 1" becomes "stroke". A
                // line without " m " is kept whole, because find then returns npos.
                got.push_back(line.substr(0, line.find(" m ")));
            }
        }
        EXPECT_EQ(c.calls, got);
    }
}

// A soft mask's group only shapes the mask: its text is hidden content
// (counted for a device that counts), and it paints nothing on the page.
TEST_F(GfxForm, SoftMaskGroupIsNeverPageContent) {
    dev.answers.needCharCount = true;
    // Set here and not through run(), because the group's own resources name the font and the page
    // needs an ExtGState.
    helv = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // A form called from inside the mask's group, to check that hiding the content extends to
    // nested forms.
    int inner = form("BT /F 10 Tf (N) Tj ET 0 0 m 2 2 l S");
    int group = form("BT /F 10 Tf (MM) Tj ET 0 0 m 1 1 l f /X0 Do",
                     "/Group << /S /Transparency >> /Resources << /XObject << /X0 " + refTo(inner) +
                         " >> /Font << /F " + refTo(helv) + " >> >>");
    page.resources = "<< /Font << /F " + refTo(helv) + " >> /ExtGState << /G0 << /SMask << /S " +
                     "/Luminosity /G " + refTo(group) + " >> >> >> >>";
    page.build({"/G0 gs BT /F 10 Tf (A) Tj ET 0 0 m 3 3 l S"});
    errors.clear();
    page.display(&dev);
    EXPECT_EQ(1, dev.count("drawChar"));
    // Two for "MM" in the group, then one for "N" in the nested form. The page's own "A" is the
    // single drawChar.
    EXPECT_EQ((std::vector<std::string>{"incCharCount 2", "incCharCount 1"}),
              dev.lines("incCharCount"));
    EXPECT_EQ(0, dev.count("fill"));
    // Only the page's line to 3 3 is left; the nested form's line to 2 2 and the group's fill must
    // not reach the device.
    EXPECT_EQ((std::vector<std::string>{"stroke m 0 0 l 3 3"}), dev.lines("stroke"));
    EXPECT_EQ(1, dev.count("setSoftMask"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

//------------------------------------------------------------------------
// annotation appearances
//------------------------------------------------------------------------

namespace {

// Draws an appearance stream with the given dictionary entries (none: no
// appearance) and border into the rectangle, on page 1 of a document.
struct AnnotRun {
    AnnotRun(const std::string &entries, AnnotBorderStyle *border, double x0, double y0, double x1,
             double y1) {
        // 0 can stand for "no appearance" because object number 0 is never an ordinary object in a
        // PDF file.
        int ap = entries.empty() ? 0 : page.w.addStream(entries, "0 0 m 1 1 l S");
        page.build({""});
        PDFRectangle box(0, 0, 612, 792);
        // The Gfx lives only as long as this constructor; tests read dev and errors afterwards.
        Gfx gfx(page.doc(), &dev, 1, nullptr, 72, 72, &box, nullptr, 0);
        Object ref;
        if (ap) {
            ref.initRef(ap, 0);
        } else {
            ref.initNull();
        }
        // Drops what setting up the Gfx recorded, so that the first updateCTM found is the
        // appearance's own.
        dev.clear();
        gfx.drawAnnot(&ref, border, x0, y0, x1, y1);
    }
    ContentPage page;
    RecordingOutputDev dev;
    ErrorCollector errors;
};

}  // namespace

// The BBox is transformed by the Matrix, and the upright box around the result is scaled and moved
// onto the rectangle. Matrix and fit reach the device as one updateCTM.
TEST(GfxAnnot, AppearanceIsFittedIntoTheRectangle) {
    struct Case {
        const char *entries;
        double x0, y0, x1, y1;
        const char *ctm;  // "" when nothing is drawn
    };
    // With [50 20 150 70] into 0 0 50 100 the scales are 50/100 = 0.5 and 100/50 = 2, and the
    // offsets are -50 * 0.5 = -25 and -20 * 2 = -40. The rotated box spans -50..0 by 0..100, so
    // both scales are 2 and x moves by 100. A box of zero width keeps scale 1 in x, and a
    // rectangle without width or height draws nothing.
    const Case cases[] = {
        {"/BBox [0 0 100 50]", 10, 10, 210, 60, "updateCTM 2 0 0 1 10 10"},
        {"/BBox [0 0 0 50]", 10, 10, 210, 60, "updateCTM 1 0 0 1 10 10"},
        {"/BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", 0, 0, 100, 200, "updateCTM 0 2 -2 0 100 0"},
        {"/BBox [0 0 100 50] /Matrix [1 0 0 1]", 0, 0, 100, 100, "updateCTM 1 0 0 2 0 0"},
        {"/BBox [0 0 100 50]", 10, 10, 10, 60, ""},
        {"/BBox [0 0 100 50]", 10, 60, 210, 60, ""},
        {"/BBox [50 20 150 70]", 0, 0, 50, 100, "updateCTM 0.5 0 0 2 -25 -40"},
        {"/BBox [0 0 100]", 10, 10, 210, 60, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        AnnotRun r(c.entries, nullptr, c.x0, c.y0, c.x1, c.y1);
        if (*c.ctm) {
            EXPECT_EQ(c.ctm, r.dev.first("updateCTM"));
            EXPECT_EQ(1, r.dev.count("stroke"));
        } else {
            EXPECT_EQ(0, r.dev.count("stroke"));
        }
    }
    // Runs the bad box once more for its message, since the loop checks only what was drawn.
    AnnotRun bad("/BBox [0 0 100]", nullptr, 10, 10, 210, 60);
    EXPECT_EQ(1, bad.errors.countContaining("Bad form bounding box"));
}

TEST(GfxAnnot, Borders) {
    struct Case {
        AnnotBorderType type;
        // Selects the colour space: 1 is gray, 3 RGB and 4 CMYK. With 0 no border is drawn, and 2
        // is treated as gray using the first component.
        int nComps;
        // With 0 the style gets a null dash array, and even a dashed border is then stroked solid.
        int dashCount;
        const char *entries;
        std::vector<std::string> lines;  // the calls after the appearance
    };
    // Colours are in 16.16 fixed point, so 1 is 65536 and 0.5 is 32768. An underline strokes just
    // the bottom edge, from 10 20 to 30 20.
    const Case cases[] = {
        {borderTypeSolid,
         3,
         0,
         "",
         {"updateStrokeColorSpace DeviceRGB", "updateStrokeColor DeviceRGB 65536 32768 0",
          "updateLineWidth 2", "stroke m 10 20 l 30 20 l 30 40 l 10 40 l 10 20 h"}},
        {borderTypeUnderline,
         1,
         0,
         "",
         {"updateStrokeColor DeviceGray 65536", "updateLineWidth 2", "stroke m 10 20 l 30 20"}},
        {borderTypeDashed,
         4,
         2,
         "",
         {"updateStrokeColorSpace DeviceCMYK", "updateStrokeColor DeviceCMYK 65536 32768 0 0",
          "updateLineWidth 2", "updateLineDash 0 [3 1]",
          "stroke m 10 20 l 30 20 l 30 40 l 10 40 l 10 20 h"}},
        {borderTypeDashed,
         2,
         0,
         "",
         {"updateStrokeColor DeviceGray 65536", "updateLineWidth 2",
          "stroke m 10 20 l 30 20 l 30 40 l 10 40 l 10 20 h"}},
        {borderTypeSolid, 0, 0, "", {}},
        // A bad appearance box skips the border too.
        {borderTypeSolid, 3, 0, "/BBox [1 2 3]", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.nComps));
        double color[4] = {1, 0.5, 0, 0};
        double *dash = nullptr;
        if (c.dashCount) {
            // The array always has two elements, so a case's dashCount must not exceed 2. The test
            // does not free it but leaves it to the border style.
            dash = (double *)gmallocn(2, sizeof(double));
            dash[0] = 3;
            dash[1] = 1;
        }
        AnnotBorderStyle border(c.type, 2, dash, c.dashCount, color, c.nComps);
        AnnotRun r(c.entries, &border, 10, 20, 30, 40);
        std::vector<std::string> got;
        for (const std::string &line : r.dev.calls) {
            // An appearance that drew would add its own stroke line here, so the empty list of the
            // bad box case covers both the appearance and the border.
            if (line.rfind("updateStroke", 0) == 0 || line.rfind("updateLine", 0) == 0 ||
                line.rfind("stroke", 0) == 0) {
                got.push_back(line);
            }
        }
        EXPECT_EQ(c.lines, got);
    }
}

// The border's colour, width and dash hold only for the border: a dashed
// border leaves the next one solid, and the page's state is as before.
TEST(GfxAnnot, BorderStateDoesNotCarryOver) {
    ContentPage page;
    page.build({""});
    PDFRectangle box(0, 0, 612, 792);
    RecordingOutputDev dev;
    // Both borders are drawn on this one Gfx. AnnotRun makes a new one each time and could not
    // show state passing from one border to the next.
    Gfx gfx(page.doc(), &dev, 1, nullptr, 72, 72, &box, nullptr, 0);
    double color[4] = {1, 0, 0, 0};
    double *dash = (double *)gmallocn(2, sizeof(double));
    dash[0] = 3;
    dash[1] = 1;
    AnnotBorderStyle dashed(borderTypeDashed, 2, dash, 2, color, 3);
    AnnotBorderStyle solid(borderTypeSolid, 5, nullptr, 0, color, 1);
    Object none;
    none.initNull();
    dev.clear();
    gfx.drawAnnot(&none, &dashed, 10, 20, 30, 40);
    gfx.drawAnnot(&none, &solid, 10, 20, 30, 40);
    // The single dash call is the first border's. The second needs none, because the restore in
    // between has already made the line solid again.
    EXPECT_EQ((std::vector<std::string>{"updateLineDash 0 [3 1]"}), dev.lines("updateLineDash"));
    EXPECT_TRUE(dev.inOrder({"saveState", "updateLineDash", "stroke", "restoreState", "saveState",
                             "updateLineWidth", "stroke", "restoreState"}))
        << dev.dump();
    // These are the initial graphics state values: no dash, width 1, gray. No border path may be
    // left over either, or the next painting operator would pick it up.
    GfxState *state = gfx.getState();
    double *d, phase;
    int n;
    state->getLineDash(&d, &n, &phase);
    EXPECT_EQ(0, n);
    EXPECT_EQ(1, state->getLineWidth());
    EXPECT_EQ(colorSpaceDeviceGray, state->getStrokeColorSpace()->getMode());
    EXPECT_FALSE(state->isPath());
}
