// The interpreter's core: the operator table and its operand checks, the
// content loop with its limits, content arrays and loops, the state stack,
// and the bounds on hostile content (nesting, work per page, save depth).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Gfx.h"
#include "graphics/GfxState.h"
#include "pdf/Page.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;

namespace {

// Runs content streams on a fresh page with Helvetica as /F1.
void runOn(ContentPage &page, RecordingOutputDev &dev, const std::vector<std::string> &contents) {
    int font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    page.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    page.build(contents);
    page.display(&dev);
}

class GfxCore : public varntest::TempConfigTest {
  protected:
    GfxCore() : TempConfigTest("varn-gfx") {}

    void run(const std::string &content) { runAll({content}); }
    void runAll(const std::vector<std::string> &contents) { runOn(page, dev, contents); }

    ContentPage page;
    RecordingOutputDev dev;
    ErrorCollector errors;
};

// A number list "0 1 2 ... n-1".
std::string numbers(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += std::to_string(i) + " ";
    }
    return s;
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

}  // namespace

//------------------------------------------------------------------------
// operator table and operand checks
//------------------------------------------------------------------------

// The lookup halves the table, so a row out of order would not be found.
TEST_F(GfxCore, EveryOperatorOfTheTableIsFound) {
    static const char *const ops[] = {
        "\"",  "'",   "B",  "B*",  "BDC", "BI", "BMC", "BT", "BX", "CS", "DP", "Do", "EI",
        "EMC", "ET",  "EX", "F",   "G",   "ID", "J",   "K",  "M",  "MP", "Q",  "RG", "S",
        "SC",  "SCN", "T*", "TD",  "TJ",  "TL", "Tc",  "Td", "Tf", "Tj", "Tm", "Tr", "Ts",
        "Tw",  "Tz",  "W",  "W*",  "b",   "b*", "c",   "cm", "cs", "d",  "d0", "d1", "f",
        "f*",  "g",   "gs", "h",   "i",   "j",  "k",   "l",  "m",  "n",  "q",  "re", "rg",
        "ri",  "s",   "sc", "scn", "sh",  "v",  "w",   "y"};
    ASSERT_EQ(73u, sizeof(ops) / sizeof(ops[0]));
    std::string content;
    for (const char *op : ops) {
        content += std::string(op) + "\n";
    }
    run(content);
    EXPECT_FALSE(errors.contains("Unknown operator")) << errors.dump();
    EXPECT_EQ(1, dev.count("endPage"));
}

TEST_F(GfxCore, NamesBesideTheTableAreUnknown) {
    // Prefixes, extensions and case variants of operators, and names longer
    // than any of them.
    static const char *const names[] = {"BD",   "BDCX", "Tjj",    "T",  "tj",
                                        "SCNX", "scn1", "EMCEMC", "qq", "d2"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        ContentPage p;
        RecordingOutputDev d;
        errors.clear();
        runOn(p, d, {name});
        EXPECT_TRUE(errors.contains(errSyntaxError, std::string("Unknown operator '") + name + "'"))
            << errors.dump();
        EXPECT_EQ(1, errors.count()) << errors.dump();
    }
}

TEST_F(GfxCore, OperandChecksReportExactly) {
    struct Case {
        const char *content;
        ErrorCategory category;
        const char *message;  // "" for none at all
    };
    const Case cases[] = {
        {"/F1 Tf", errSyntaxError, "Too few (1) args to 'Tf' operator"},
        {"12 /F1 Tf", errSyntaxError, "Arg #0 to 'Tf' operator is wrong type (integer)"},
        {"/F1 (x) Tf", errSyntaxError, "Arg #1 to 'Tf' operator is wrong type (string)"},
        {"1.5 J", errSyntaxError, "Arg #0 to 'J' operator is wrong type (real)"},
        {"1 2 3 4 5 sc", errSyntaxWarning, "Too many (5) args to 'sc' operator"},
        {"frob", errSyntaxError, "Unknown operator 'frob'"},
        {"BX frob EX", errSyntaxError, ""},
        {"BX BX EX frob EX", errSyntaxError, ""},
        {"EX EX frob", errSyntaxError, "Unknown operator 'frob'"},
        {"1 2 (left)", errSyntaxError, "Leftover args in content stream"},
        {"BT /F1 10 Tf 1 0 R Tj ET", errSyntaxError, "Indirect reference in content stream"},
        {"BT /F1 10 Tf 1 0 R Tj ET", errSyntaxError,
         "Arg #0 to 'Tj' operator is wrong type (error)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        ContentPage p;
        RecordingOutputDev d;
        errors.clear();
        runOn(p, d, {c.content});
        if (*c.message) {
            EXPECT_TRUE(errors.contains(c.category, c.message)) << errors.dump();
            EXPECT_EQ(1, errors.countContaining(c.message));
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
        EXPECT_EQ(1, d.count("endPage"));
    }
}

TEST_F(GfxCore, MessagesCarryTheStreamPosition) {
    const std::string content = "q Q\nfrob\n0 w\n2 w\n";
    run(content);
    ASSERT_TRUE(errors.contains("Unknown operator 'frob'")) << errors.dump();
    varntest::ErrorRecord rec = errors.last();
    // A file offset; the parser reads ahead, so it lies past the operator
    // and within the stream.
    const std::string pdf = page.w.build();
    const int start = (int)pdf.find(content);
    ASSERT_GT(start, 0);
    EXPECT_GE(rec.pos, start + (int)content.find("frob") + 4);
    EXPECT_LE(rec.pos, start + (int)content.size());
}

// Fixed-count operators take the last operands; earlier ones go silently.
TEST_F(GfxCore, ExtraOperandsInFrontAreDropped) {
    run("BT 1 2 3 4 5 Td ET");
    EXPECT_EQ("updateTextPos 4 5 4 5", dev.lines("updateTextPos").back());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// The buffer keeps the first 33 operands; re uses the last four of them.
TEST_F(GfxCore, FortyNumbersThenRectangle) {
    run(numbers(40) + "re f");
    EXPECT_EQ(7, errors.countContaining("Too many args in content stream")) << errors.dump();
    EXPECT_EQ("fill m 29 30 l 60 30 l 60 62 l 29 62 l 29 30 h", dev.first("fill"));
}

TEST_F(GfxCore, FiveHundredAndOneRejectedOperatorsEndTheStream) {
    struct Case {
        int rejected;
        bool stops;
    };
    for (Case c : {Case{500, false}, Case{501, true}}) {
        SCOPED_TRACE(c.rejected);
        ContentPage p;
        RecordingOutputDev d;
        errors.clear();
        runOn(p, d, {repeat("frob\n", c.rejected) + "BT 7 8 Td ET"});
        EXPECT_EQ(c.stops, errors.contains("Too many errors - giving up on this content stream"));
        EXPECT_EQ(c.stops ? 0 : 1, d.count("endTextObject"));
        EXPECT_EQ(1, d.count("endPage"));
    }
}

// Only rejected operators count: handlers' own messages do not.
TEST_F(GfxCore, HandlerMessagesDoNotCountTowardsTheLimit) {
    run(repeat("1 1 l\n", 600) + "BT ET");
    EXPECT_EQ(600, errors.countContaining("No current point in lineto"));
    EXPECT_EQ(1, dev.count("endTextObject"));
}

//------------------------------------------------------------------------
// the state stack
//------------------------------------------------------------------------

TEST_F(GfxCore, RestoreWithNothingSavedKeepsTheState) {
    // The page itself saves once around its content.
    run("Q Q 2 w");
    EXPECT_EQ(1, dev.count("saveState"));
    EXPECT_EQ(2, dev.count("restoreState"));
    EXPECT_EQ("updateLineWidth 2", dev.lines("updateLineWidth").back());
}

TEST_F(GfxCore, SavesAreBalancedAtTheEndOfThePage) {
    run("q q q 3 w");
    EXPECT_EQ(4, dev.count("saveState"));
    EXPECT_EQ(4, dev.count("restoreState"));
    EXPECT_TRUE(dev.inOrder({"updateLineWidth", "restoreState", "endPage"}));
}

// A million q without Q: copies of the state stop at the bound; the q past it
// are ignored with one message, and so are their Q.
TEST_F(GfxCore, SaveDepthIsBounded) {
    const int n = 1000000;
    run(repeat("q\n", n) + "BT /F1 10 Tf (A) Tj ET\n" + repeat("Q\n", n) + "5 w");
    EXPECT_EQ(1, errors.countContaining("Too many nested saves")) << errors.dump();
    // The page's own save plus those up to the bound.
    EXPECT_EQ(gfxMaxSaveDepth, dev.count("saveState"));
    EXPECT_EQ(gfxMaxSaveDepth, dev.count("restoreState"));
    EXPECT_EQ(1, dev.count("drawChar"));
    EXPECT_EQ(1, dev.count("endPage"));
}

// Past the bound, a q/Q pair inside keeps the outer q's matched.
TEST_F(GfxCore, IgnoredSavesPairWithTheirRestores) {
    const int n = gfxMaxSaveDepth;
    run(repeat("q\n", n) + "q 2 w Q\n" + repeat("Q\n", n));
    EXPECT_EQ(gfxMaxSaveDepth, dev.count("restoreState"));
    EXPECT_EQ(1, errors.countContaining("Too many nested saves"));
}

//------------------------------------------------------------------------
// content arrays
//------------------------------------------------------------------------

TEST_F(GfxCore, ContentArrayRunsAsOneStream) {
    // An operand in one stream and its operator in the next still meet.
    runAll({"BT 3", "4 Td ET"});
    EXPECT_EQ("updateTextPos 3 4 3 4", dev.lines("updateTextPos").back());
}

TEST_F(GfxCore, ContentArrayWithANonStreamRunsNothing) {
    int font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int num = page.w.addObject("42");
    int good = page.w.addStream("", "BT ET");
    page.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    page.contentsOverride = "[" + std::to_string(good) + " 0 R " + std::to_string(num) + " 0 R]";
    page.build({"BT ET"});
    page.display(&dev);
    EXPECT_TRUE(errors.contains("Invalid object type for content stream")) << errors.dump();
    EXPECT_EQ(0, dev.count("endTextObject"));
    EXPECT_EQ(1, dev.count("endPage"));
}

// The same stream twice in one array is not a loop: both copies run.
TEST_F(GfxCore, RepeatedStreamInAnArrayIsNotALoop) {
    int s = page.w.addStream("", "BT ET\n");
    page.contentsOverride = "[" + std::to_string(s) + " 0 R " + std::to_string(s) + " 0 R]";
    page.build({""});
    page.display(&dev);
    EXPECT_EQ(2, dev.count("endTextObject"));
    EXPECT_FALSE(errors.contains("Loop in content streams"));
}

//------------------------------------------------------------------------
// the abort callback
//------------------------------------------------------------------------

namespace {

struct AbortAfter {
    int calls = 0;
    int stopAt = 0;
    static int cbk(void *data) {
        AbortAfter *a = (AbortAfter *)data;
        return ++a->calls >= a->stopAt;
    }
};

}  // namespace

TEST_F(GfxCore, AbortCallbackIsAskedEveryHundredObjectsAndStopsTheStream) {
    int font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    page.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    // 1000 objects: "n" a thousand times.
    page.build({repeat("n\n", 1000) + "BT ET"});
    AbortAfter never;
    never.stopAt = 1 << 30;
    page.doc()->displayPage(&dev, 1, 72, 72, 0, false, true, false, &AbortAfter::cbk, &never);
    // Asked when the count passes 100: after objects 101, 202, ... 909.
    EXPECT_EQ(1001 / 101, never.calls);
    EXPECT_EQ(1, dev.count("endTextObject"));

    dev.clear();
    AbortAfter first;
    first.stopAt = 1;
    page.doc()->displayPage(&dev, 1, 72, 72, 0, false, true, false, &AbortAfter::cbk, &first);
    EXPECT_EQ(0, dev.count("endTextObject"));
    EXPECT_EQ(1, dev.count("endPage"));
}

// An image counts its area, up to 1000 objects' worth, towards the next
// abort check.
TEST_F(GfxCore, ImagesCountTowardsTheAbortCheck) {
    struct Case {
        int width;
        int calls;
    };
    const Case cases[] = {{1, 0}, {40, 1}, {100000, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        ContentPage p;
        int im = p.w.addStream("/Subtype /Image /Width " + std::to_string(c.width) +
                                   " /Height 40 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                               "abcd");
        p.resources = "<< /XObject << /Im0 " + std::to_string(im) + " 0 R >> >>";
        p.build({"/Im0 Do n n"});
        AbortAfter never;
        never.stopAt = 1 << 30;
        dev.clear();
        p.doc()->displayPage(&dev, 1, 72, 72, 0, false, true, false, &AbortAfter::cbk, &never);
        EXPECT_EQ(1, dev.count("drawImage"));
        EXPECT_EQ(c.calls, never.calls);
    }
}

//------------------------------------------------------------------------
// hostile nesting and fan-out, through Type 3 glyph procedures
//------------------------------------------------------------------------

namespace {

// A Type 3 font whose one glyph 'a' is the procedure proc, with the font
// resources fontRes.
std::string type3Font(int proc, const std::string &fontRes) {
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
           " /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 97"
           " /Widths [1000] /Encoding << /Differences [97 /a] >> /CharProcs << /a " +
           std::to_string(proc) + " 0 R >> /Resources << /Font " + fontRes + " >> >>";
}

// Adds n Type 3 fonts T0 .. Tn-1 to the page; glyph 'a' of font i shows
// `fanOut` glyphs 'a' of font i+1; the last font's glyph only draws a line.
// Every font's resources hold every font.
void addType3Chain(ContentPage &page, int n, int fanOut) {
    std::vector<int> fonts, procs;
    for (int i = 0; i < n; ++i) {
        fonts.push_back(page.w.reserve());
    }
    int fontRes = page.w.reserve();
    std::string fontDict = "<<";
    for (int i = 0; i < n; ++i) {
        fontDict += " /T" + std::to_string(i) + " " + std::to_string(fonts[i]) + " 0 R";
    }
    page.w.addObject(fontRes, 0, fontDict + " >>");
    for (int i = 0; i < n; ++i) {
        std::string body = "1000 0 d0 ";
        if (i + 1 < n) {
            body +=
                "BT /T" + std::to_string(i + 1) + " 1 Tf (" + std::string(fanOut, 'a') + ") Tj ET";
        } else {
            body += "0 0 m 1 1 l S";
        }
        int proc = page.w.addStream("", body);
        page.w.addObject(fonts[i], 0, type3Font(proc, std::to_string(fontRes) + " 0 R"));
    }
    page.resources = "<< /Font " + std::to_string(fontRes) + " 0 R >>";
}

}  // namespace

TEST_F(GfxCore, ChainOfGlyphProceduresEndsAtTheNestingLimit) {
    addType3Chain(page, gfxMaxContentNesting + 30, 1);
    page.build({"BT /T0 10 Tf (a) Tj ET"});
    page.display(&dev);
    EXPECT_EQ(1, errors.countContaining("Content streams nested too deeply")) << errors.dump();
    // The page and gfxMaxContentNesting - 1 glyph levels ran.
    EXPECT_EQ(gfxMaxContentNesting - 1, dev.count("type3D0"));
    EXPECT_EQ(0, dev.count("stroke"));
    EXPECT_EQ(1, dev.count("endPage"));
}

// Ten glyphs per level over ten levels would be 10^10 glyphs: the work
// budget stops the page; what was shown before stays shown.
TEST_F(GfxCore, FanOutIsStoppedByTheWorkBudget) {
    addType3Chain(page, 10, 10);
    page.build({"BT /T9 10 Tf (aaa) Tj ET BT /T0 10 Tf (a) Tj ET BT /T9 10 Tf (a) Tj ET"});
    page.display(&dev);
    EXPECT_EQ(1, errors.countContaining("Too much work in the content streams of this page"))
        << errors.dump();
    // The three glyphs before the fan-out drew their lines.
    EXPECT_GE(dev.count("stroke"), 3);
    EXPECT_EQ(1, dev.count("endPage"));
    // Bounded: no more glyph procedures ran than the floor allows.
    EXPECT_LT(dev.count("type3D0"), gfxWorkFloor / gfxWorkPerStream + 100);
}

// A large page run once is not stopped, however many objects it has: the
// budget grows with the content present.
TEST_F(GfxCore, LargePageIsNotStopped) {
    const int n = gfxWorkFloor / 3 + 1000;  // three objects each: past the floor
    run(repeat("0 0 m\n", n) + "BT ET");
    EXPECT_FALSE(errors.contains("Too much work")) << errors.dump();
    EXPECT_EQ(1, dev.count("endTextObject"));
}

// A glyph procedure that shows its own glyph is a loop and is not run again.
TEST_F(GfxCore, GlyphProcedureShowingItselfIsALoop) {
    int font = page.w.reserve();
    int proc = page.w.addStream("", "1000 0 d0 BT /T0 1 Tf (a) Tj ET");
    page.w.addObject(font, 0, type3Font(proc, "<< /T0 " + std::to_string(font) + " 0 R >>"));
    page.resources = "<< /Font << /T0 " + std::to_string(font) + " 0 R >> >>";
    page.build({"BT /T0 10 Tf (a) Tj ET"});
    page.display(&dev);
    EXPECT_EQ(1, errors.countContaining("Loop in content streams")) << errors.dump();
    EXPECT_EQ(1, dev.count("type3D0"));
    EXPECT_EQ(2, dev.count("beginType3Char"));
}

//------------------------------------------------------------------------
// the sub-page interpreter and the device's page
//------------------------------------------------------------------------

TEST_F(GfxCore, SubPageInterpreterNeitherStartsNorEndsThePage) {
    page.build({"BT 1 2 Td ET"});
    PDFRectangle box(0, 0, 100, 100);
    {
        Gfx gfx(page.doc(), &dev, page.page()->getResourceDict(), &box, nullptr);
        Object ref;
        ref.initRef(page.contentObjs[0], 0);
        gfx.display(&ref);
    }
    EXPECT_EQ(0, dev.count("startPage"));
    EXPECT_EQ(0, dev.count("endPage"));
    EXPECT_EQ("updateTextPos 1 2 1 2", dev.lines("updateTextPos").back());
}

TEST_F(GfxCore, PageStartsWithTheDeviceSetUp) {
    run("");
    EXPECT_TRUE(dev.inOrder(
        {"startPage", "setDefaultCTM", "updateAll", "saveState", "restoreState", "endPage"}))
        << dev.dump();
}

// A page content array whose second stream is also a form that the first
// stream draws: the form is running already as part of the array.
TEST_F(GfxCore, FormThatIsPartOfTheRunningContentArrayIsALoop) {
    int second = page.w.reserve();
    int first = page.w.addStream("", "/X0 Do");
    page.w.addStream(second, 0, "/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 m 1 1 l S");
    page.resources = "<< /XObject << /X0 " + varntest::refTo(second) + " >> >>";
    page.contentsOverride = "[" + varntest::refTo(first) + " " + varntest::refTo(second) + "]";
    page.build({""});
    page.display(&dev);
    EXPECT_EQ(1, errors.countContaining("Loop in content streams")) << errors.dump();
    EXPECT_EQ(1, dev.count("stroke"));  // the second stream as page content only
}

// A glyph procedure runs with its font's resources in front of the page's.
TEST_F(GfxCore, GlyphProcedureUsesItsFontsResources) {
    int helv = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int proc = page.w.addStream("", "1000 0 d0 BT /F9 10 Tf (A) Tj ET");
    int t3 = page.w.addObject(type3Font(proc, "<< /F9 " + varntest::refTo(helv) + " >>"));
    page.resources = "<< /Font << /T0 " + varntest::refTo(t3) + " >> >>";
    page.build({"BT /T0 10 Tf (a) Tj ET /F9 10 Tf"});
    page.display(&dev);
    EXPECT_EQ(1, dev.count("drawChar"));
    // Outside the glyph the name is unknown again.
    EXPECT_EQ(1, errors.countContaining("Unknown font tag 'F9'")) << errors.dump();
}
