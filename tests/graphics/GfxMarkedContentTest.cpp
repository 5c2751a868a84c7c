// Marked content: optional-content sections (hidden, visible, nested),
// ActualText spans and structure items handed to the device, mark points,
// and the sections left open at the end of a page.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Gfx.h"
#include "graphics/GfxState.h"
#include "interactive/OptionalContent.h"
#include "pdf/Dict.h"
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

// Judges an optional-content group by its name: "Hidden..." is hidden,
// "Visible..." visible, anything else cannot be judged.
class NamedOCGfx : public Gfx {
  public:
    NamedOCGfx(PDFDoc *doc, OutputDev *out, Page *page, PDFRectangle *box)
        : Gfx(doc, out, 1, page->getResourceDict(), 72, 72, box, nullptr, 0, nullptr, nullptr) {}

    int judged = 0;

  protected:
    int evalOptionalContent(Object *ocObj, int *visible) override {
        Object group, name;
        ocObj->fetch(getXRef(), &group, 0);
        int known = false;
        if (group.isDict() && group.getDict()->lookup("Name", &name, 0)->isString()) {
            std::string s = name.getString()->getChars();
            if (s.rfind("Hidden", 0) == 0 || s.rfind("Visible", 0) == 0) {
                *visible = s[0] == 'V';
                known = true;
                ++judged;
            }
        }
        name.free();
        group.free();
        return known;
    }
};

class GfxMarked : public varntest::TempConfigTest {
  protected:
    GfxMarked() : TempConfigTest("varn-gfxmc") {}

    // Runs the content on a page whose /Properties hold the groups Hid,
    // Hid2 (hidden), Vis (visible) and Odd (not judged), a plain property
    // list Span0 with an ActualText, and Helvetica as /F.
    void run(const std::string &content) {
        int font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        int hid = page.w.addObject("<< /Type /OCG /Name (Hidden) >>");
        int hid2 = page.w.addObject("<< /Type /OCG /Name (Hidden too) >>");
        int vis = page.w.addObject("<< /Type /OCG /Name (Visible) >>");
        int odd = page.w.addObject("<< /Type /OCG /Name (Odd) >>");
        std::string xobjects = addXObjects ? addXObjects(hid, vis) : "";
        page.resources = "<< /Font << /F " + refTo(font) + " >> /XObject << " + xobjects +
                         " >> /Properties << /Hid " + refTo(hid) + " /Hid2 " + refTo(hid2) +
                         " /Vis " + refTo(vis) + " /Odd " + refTo(odd) +
                         " /Span0 << /ActualText (x) >> >> >>";
        page.build({"BT /F 10 Tf " + content + " ET"});
        errors.clear();
        Page *p = page.page();
        PDFRectangle box = *p->getMediaBox();
        NamedOCGfx gfx(page.doc(), &dev, p, &box);
        Object contents;
        contents.initRef(page.contentObjs[0], 0);
        gfx.saveState();
        gfx.display(&contents);
        gfx.endOfPage();
        EXPECT_EQ(0, gfx.getMarkedContentDepth());
        judged = gfx.judged;
    }

    // The Unicode of the glyphs drawn, in order, as one string of ASCII.
    std::string drawn() {
        std::string s;
        for (const std::string &line : dev.lines("drawChar")) {
            size_t u = line.find("U+");
            s += (char)std::stoi(line.substr(u + 2, 4), nullptr, 16);
        }
        return s;
    }

    // Adds XObjects to the page, given the numbers of the hidden and the
    // visible group, and returns their /XObject entries.
    std::function<std::string(int hid, int vis)> addXObjects;

    ContentPage page;
    RecordingOutputDev dev;
    ErrorCollector errors;
    int judged = 0;
};

}  // namespace

//------------------------------------------------------------------------
// optional content
//------------------------------------------------------------------------

TEST_F(GfxMarked, HiddenSectionIsOnlyCounted) {
    dev.answers.needCharCount = true;
    run("/OC /Hid BDC (AB) Tj [(C) 5 (DE)] TJ (F) ' 0 0 m 9 9 l S EMC (G) Tj");
    EXPECT_EQ("G", drawn());
    EXPECT_EQ((std::vector<std::string>{"incCharCount 2", "incCharCount 1", "incCharCount 2",
                                        "incCharCount 1"}),
              dev.lines("incCharCount"));
    EXPECT_EQ(0, dev.count("stroke"));
    EXPECT_EQ(1, dev.count("beginStringOp"));
    EXPECT_EQ(1, judged);
}

// Hidden paths are ended unpainted, their clip still applies; hidden inline
// images are passed over by their byte count (even one past the 64-bit
// range, cut short by its filter), never drawn.
TEST_F(GfxMarked, HiddenPathsAndInlineImages) {
    run("/OC /Hid BDC 0 0 m 9 9 l W S "
        "BI /W 4 /H 1 /BPC 8 /CS /G ID EI\n( EI "
        "BI /W 2000000000 /H 2000000000 /BPC 16 /CS /CMYK /F /AHx ID 0102> EI "
        "BI /W 9 /H 2 /IM true ID (X)T EI EMC (G) Tj");
    EXPECT_EQ("G", drawn());
    EXPECT_EQ(0, dev.count("stroke"));
    EXPECT_EQ((std::vector<std::string>{"clip m 0 0 l 9 9"}), dev.lines("clip"));
    EXPECT_EQ(0, dev.count("drawImage"));
    EXPECT_EQ(0, dev.count("drawImageMask"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(GfxMarked, NestedSections) {
    struct Case {
        const char *content;
        const char *drawn;
    };
    const Case cases[] = {
        // A visible section inside a hidden one stays hidden, and closing
        // it leaves the outer one hidden.
        {"/OC /Hid BDC (A) Tj /OC /Vis BDC (B) Tj EMC (C) Tj EMC (D) Tj", "D"},
        {"/OC /Vis BDC (A) Tj /OC /Hid BDC (B) Tj EMC (C) Tj EMC (D) Tj", "ACD"},
        {"/OC /Hid BDC /OC /Hid2 BDC (A) Tj EMC (B) Tj EMC (C) Tj", "C"},
        // Other sections inside a hidden one change nothing.
        {"/OC /Hid BDC /Span << /ActualText (x) >> BDC (A) Tj EMC (B) Tj EMC (C) Tj", "C"},
        {"/P BMC /OC /Hid BDC (A) Tj EMC (B) Tj EMC (C) Tj", "BC"},
        // Sections the evaluator cannot judge, unknown names and inline
        // dictionaries leave the visibility as it was.
        {"/OC /Odd BDC (A) Tj EMC (B) Tj", "AB"},
        {"/OC /Nope BDC (A) Tj EMC (B) Tj", "AB"},
        {"/OC << /Type /OCG /Name (Hidden) >> BDC (A) Tj EMC (B) Tj", "AB"},
        {"/OC /Hid BDC /OC /Odd BDC (A) Tj EMC (B) Tj EMC (C) Tj", "C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        page = ContentPage();
        dev.clear();
        run(c.content);
        EXPECT_EQ(c.drawn, drawn());
        EXPECT_FALSE(errors.contains("Mismatched EMC operator"));
    }
}

TEST_F(GfxMarked, UnknownPropertiesAreReported) {
    run("/OC /Nope BDC (A) Tj EMC");
    EXPECT_EQ(1, errors.countContaining("Properties 'Nope' is unknown")) << errors.dump();
    EXPECT_EQ("A", drawn());
}

// A hidden section left open hides the rest of the page, and the page's
// end closes it.
TEST_F(GfxMarked, OpenHiddenSectionHidesTheRest) {
    run("(A) Tj /OC /Hid BDC (B) Tj");
    EXPECT_EQ("A", drawn());
    EXPECT_FALSE(errors.contains("Mismatched EMC operator"));
}

// The document's own optional-content configuration: a group switched off in
// the default configuration hides its text.
TEST_F(GfxMarked, DocumentConfigurationHidesAGroup) {
    int off = page.w.reserve();
    int on = page.w.reserve();
    page.w.addObject(off, 0, "<< /Type /OCG /Name (Off) >>");
    page.w.addObject(on, 0, "<< /Type /OCG /Name (On) >>");
    page.catalogExtra = "/OCProperties << /OCGs [" + refTo(off) + " " + refTo(on) +
                        "] /D << /OFF [" + refTo(off) + "] >> >>";
    int font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    page.resources = "<< /Font << /F " + refTo(font) + " >> /Properties << /L0 " + refTo(off) +
                     " /L1 " + refTo(on) + " >> >>";
    page.build(
        {"BT /F 10 Tf /OC /L0 BDC (A) Tj EMC /OC /L1 BDC (B) Tj EMC /OC /L0 BDC (C) Tj EMC ET"});
    OptionalContent *oc = page.doc()->getOptionalContent();
    ASSERT_NE(nullptr, oc);
    Object group;
    group.initRef(off, 0);
    int visible = 1;
    ASSERT_TRUE(oc->evalOCObject(&group, &visible));
    EXPECT_FALSE(visible);
    page.display(&dev);
    EXPECT_EQ("B", drawn());
}

// Forms whose OC entry names a group: a hidden form is skipped, or only
// counted for a device that counts characters; an optional-content section
// inside a hidden form does not make the rest of the form visible.
TEST_F(GfxMarked, FormsUnderOptionalContent) {
    struct Case {
        const char *formContent;
        bool hidden;
        int needCharCount;
        const char *drawn;
        std::vector<std::string> counted;
    };
    const Case cases[] = {
        {"BT /F 10 Tf (H) Tj ET", true, false, "AB", {}},
        {"BT /F 10 Tf (H) Tj ET", true, true, "AB", {"incCharCount 1"}},
        {"BT /F 10 Tf (H) Tj ET", false, false, "AHB", {}},
        {"BT /F 10 Tf /OC /Vis BDC (C) Tj EMC (DD) Tj ET",
         true,
         true,
         "AB",
         {"incCharCount 1", "incCharCount 2"}},
        {"BT /F 10 Tf /P BMC /OC /Vis BDC (C) Tj EMC (DD) Tj EMC ET",
         true,
         true,
         "AB",
         {"incCharCount 1", "incCharCount 2"}},
        {"BT /F 10 Tf /OC /Hid BDC (C) Tj EMC (DD) Tj ET", false, true, "ADDB", {"incCharCount 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formContent);
        page = ContentPage();
        dev.clear();
        dev.answers.needCharCount = c.needCharCount;
        addXObjects = [&](int hid, int vis) {
            int form = page.w.addStream("/Type /XObject /Subtype /Form /BBox [0 0 500 500] /OC " +
                                            refTo(c.hidden ? hid : vis),
                                        c.formContent);
            return "/Fm " + refTo(form);
        };
        run("(A) Tj /Fm Do (B) Tj");
        EXPECT_EQ(c.drawn, drawn());
        EXPECT_EQ(c.counted, dev.lines("incCharCount"));
    }
}

//------------------------------------------------------------------------
// ActualText, structure items, mark points
//------------------------------------------------------------------------

TEST_F(GfxMarked, ActualTextSpan) {
    run("/Span << /ActualText <FEFF00480069> >> BDC (A) Tj EMC");
    EXPECT_EQ("beginActualText U+0048,U+0069", dev.first("beginActualText"));
    EXPECT_TRUE(dev.inOrder({"beginActualText", "drawChar", "endActualText"})) << dev.dump();
    EXPECT_EQ(1, dev.count("endActualText"));
}

TEST_F(GfxMarked, StructureItems) {
    struct Case {
        const char *content;
        std::vector<std::string> calls;  // the marked-content calls, in order
    };
    const Case cases[] = {
        {"/P << /MCID 3 >> BDC EMC", {"beginStructureItem P 3", "endStructureItem"}},
        {"/Span << /MCID 4 /ActualText (Hi) >> BDC EMC",
         {"beginActualText U+0048,U+0069", "beginStructureItem Span 4", "endStructureItem",
          "endActualText"}},
        // ActualText counts only on Span; named property lists are not read.
        {"/P << /ActualText (Hi) >> BDC EMC", {}},
        {"/Span /Span0 BDC EMC", {}},
        {"/Span << /ActualText 5 /MCID (x) >> BDC EMC", {}},
        // Sections left open are closed at the end of the page.
        {"/Span << /ActualText (x) >> BDC /P << /MCID 1 >> BDC",
         {"beginActualText U+0078", "beginStructureItem P 1", "endStructureItem", "endActualText"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        page = ContentPage();
        dev.clear();
        run(c.content);
        std::vector<std::string> got;
        for (const std::string &line : dev.calls) {
            if (line.find("ActualText") != std::string::npos ||
                line.find("StructureItem") != std::string::npos) {
                got.push_back(line);
            }
        }
        EXPECT_EQ(c.calls, got);
        EXPECT_EQ(0, errors.count()) << errors.dump();
    }
}

TEST_F(GfxMarked, MismatchedEndIsAWarning) {
    run("EMC (A) Tj");
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "Mismatched EMC operator")) << errors.dump();
    EXPECT_EQ("A", drawn());
}

TEST_F(GfxMarked, MarkPointsChangeNothing) {
    run("/Tag MP /Tag << /MCID 1 >> DP /Tag /Span0 DP (A) Tj");
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_EQ(0, dev.count("beginStructureItem"));
    EXPECT_EQ("A", drawn());
}

// A form pairs its marked content within itself: its EMC cannot close the
// page's section around it (the form's own hidden /OC stays in force), and
// a section it leaves open ends with it.
TEST_F(GfxMarked, SectionsPairWithinEachForm) {
    addXObjects = [&](int hid, int) {
        int fm0 =
            page.w.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /OC " + refTo(hid),
                             "BT /F 10 Tf EMC (S) Tj ET");
        int fm1 = page.w.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                                   "BT /F 10 Tf /OC /Hid BDC (T) Tj ET");
        return "/Fm0 " + refTo(fm0) + " /Fm1 " + refTo(fm1);
    };
    run("ET /OC /Vis BDC /Fm0 Do BT (A) Tj ET EMC /Fm1 Do BT /F 10 Tf (B) Tj");
    EXPECT_EQ("AB", drawn());
    EXPECT_EQ(0, errors.countContaining("Mismatched EMC operator")) << errors.dump();
}
