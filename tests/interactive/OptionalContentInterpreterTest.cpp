// Optional content end to end: pages displayed through the document, with
// the document's own layer configuration deciding what the device receives
// from marked-content sections, form and image XObjects and membership
// dictionaries, and layer switches taking effect on the next display.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "interactive/OptionalContent.h"
#include "pdf/PDFDoc.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;
using varntest::refTo;

namespace {

// Keeps the first code point of every glyph drawn, as ASCII.
class TextDev : public RecordingOutputDev {
  public:
    std::string text;

    void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX,
                  double originY, unsigned int code, int nBytes, unsigned int *u, int uLen,
                  int fill, int stroke, int makePath) override {
        text += uLen > 0 ? (char)u[0] : '?';
        RecordingOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen,
                                     fill, stroke, makePath);
    }
};

// A page whose /Properties name the groups A and B (plain), V (ViewState ON)
// and W (ViewState OFF) after themselves, all four listed in OCProperties;
// by default the configuration turns A off.  U is a group dictionary that
// OCProperties does not list.  In configurations, properties and XObjects,
// "@A" ... "@W" and "@U" stand for the groups' references.
class OCDisplay : public varntest::TempConfigTest {
  protected:
    OCDisplay() : TempConfigTest("varn-ocdisplay") {}

    void SetUp() override {
        TempConfigTest::SetUp();
        addGroups();
    }

    // A new page, with the font and the groups added again.
    void reset() {
        page = ContentPage();
        addGroups();
    }

    void addGroups() {
        font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        a = page.w.addObject("<< /Type /OCG /Name (A) >>");
        b = page.w.addObject("<< /Type /OCG /Name (B) >>");
        v = page.w.addObject("<< /Type /OCG /Name (V) /Usage << /View << /ViewState /ON >> >> >>");
        wOff =
            page.w.addObject("<< /Type /OCG /Name (W) /Usage << /View << /ViewState /OFF >> >> >>");
        u = page.w.addObject("<< /Type /OCG /Name (U) >>");
    }

    // Replaces every "@X" by the reference of group X.
    std::string refs(std::string s) {
        const std::pair<const char *, int> groups[] = {
            {"@A", a}, {"@B", b}, {"@V", v}, {"@W", wOff}, {"@U", u}};
        for (const auto &g : groups) {
            for (size_t at = s.find(g.first); at != std::string::npos; at = s.find(g.first)) {
                s.replace(at, 2, refTo(g.second));
            }
        }
        return s;
    }

    // Adds an object to the document, with group references filled in.
    int add(const std::string &obj) { return page.w.addObject(refs(obj)); }
    int addStream(const std::string &dict, const std::string &data) {
        return page.w.addStream(refs(dict), data);
    }

    // Builds the page around the content (inside BT /F 10 Tf ... ET when
    // inText) and opens the document.
    void open(const std::string &content, bool inText = true) {
        if (!config.empty()) {
            page.catalogExtra = refs("/OCProperties << /OCGs [@A @B @V @W] /D " + config + " >>");
        }
        page.resources =
            refs("<< /Font << /F " + refTo(font) + " >> /XObject << " + xobjects +
                 " >> /Properties << /A @A /B @B /V @V /W @W /U @U " + properties + " >> >>");
        page.build({inText ? "BT /F 10 Tf " + content + " ET" : content});
        ASSERT_TRUE(page.doc()->isOk());
        oc = page.doc()->getOptionalContent();
        ASSERT_NE(nullptr, oc);
    }

    // Displays the page on a fresh device and returns the text drawn.
    std::string display() {
        dev.clear();
        dev.text.clear();
        page.display(&dev);
        return dev.text;
    }

    OptionalContentGroup *group(int num) {
        Ref r = {num, 0};
        return oc->findOCG(&r);
    }

    std::string config = "<< /OFF [@A] >>";  // "" for no OCProperties at all
    std::string properties;                  // more /Properties entries
    std::string xobjects;                    // the /XObject entries

    ContentPage page;
    TextDev dev;
    ErrorCollector errors;
    OptionalContent *oc = nullptr;
    int font = 0, a = 0, b = 0, v = 0, wOff = 0, u = 0;
};

const char *const eachGroup =
    "/OC /A BDC (a) Tj EMC /OC /B BDC (b) Tj EMC /OC /V BDC (v) Tj EMC /OC /W BDC (w) Tj EMC "
    "/OC /U BDC (u) Tj EMC";

}  // namespace

//------------------------------------------------------------------------
// the default configuration
//------------------------------------------------------------------------

TEST_F(OCDisplay, DefaultConfigurationDecidesWhatIsDrawn) {
    struct Case {
        const char *config;
        const char *drawn;
        const char *message;  // reported while opening, or null
    };
    const Case cases[] = {
        {"<< /OFF [@A] >>", "bvwu", nullptr},
        {"<< /OFF [@A @B @V @W @U] >>", "u",
         "Invalid OCG reference in OFF array in default viewing OCCD"},
        // The View usage overrides OFF both ways; the Print usage is not applied.
        {"<< /OFF [@A @V] /AS [<< /Event /View /OCGs [@V @W] >>] >>", "bvu", nullptr},
        {"<< /OFF [@V] /AS [<< /Event /Print /OCGs [@V @W] >>] >>", "abwu", nullptr},
        // Without a usable configuration every group stays on; without
        // OCProperties no group is known, so nothing is judged.
        {"5", "abvwu", "Missing or invalid default viewing OCCD"},
        {"", "abvwu", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        reset();
        config = c.config;
        errors.clear();
        open(eachGroup);
        EXPECT_EQ(c.drawn, display());
        if (c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

TEST_F(OCDisplay, NestedSections) {
    struct Case {
        const char *content;
        const char *drawn;
    };
    const Case cases[] = {
        {"/OC /B BDC (1) Tj /OC /A BDC (2) Tj EMC (3) Tj EMC (4) Tj", "134"},
        {"/OC /A BDC (1) Tj /OC /B BDC (2) Tj EMC (3) Tj EMC (4) Tj", "4"},
        // Other kinds of section inside a hidden one change nothing.
        {"/OC /A BDC /Span << /ActualText (x) >> BDC (1) Tj EMC (2) Tj EMC (3) Tj", "3"},
        {"/P BMC /OC /A BDC (1) Tj EMC (2) Tj EMC (3) Tj", "23"},
        // A section left open hides the rest of the page.
        {"(1) Tj /OC /A BDC (2) Tj", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        reset();
        open(c.content);
        EXPECT_EQ(c.drawn, display());
    }
}

// Painting and images inside a hidden section never reach the
// device; characters are still counted for a device that counts them, and
// content after a hidden inline image still parses.
TEST_F(OCDisplay, HiddenSectionDeliversNoPainting) {
    xobjects = "/Im " + refTo(addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                        "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                        "\x80"));
    const std::string painting =
        "0 0 m 9 9 l S 0 0 5 5 re f /Im Do "
        "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI ";
    dev.answers.needCharCount = true;
    open("/OC /A BDC " + painting + "BT /F 10 Tf (ab) Tj [(c) 5 (de)] TJ ET EMC " +
             "BT /F 10 Tf (f) Tj ET",
         false);
    EXPECT_EQ("f", display());
    EXPECT_EQ(0, dev.count("stroke"));
    EXPECT_EQ(0, dev.count("fill"));
    EXPECT_EQ(0, dev.count("drawImage"));
    EXPECT_EQ((std::vector<std::string>{"incCharCount 2", "incCharCount 1", "incCharCount 2"}),
              dev.lines("incCharCount"));

    // The same painting in a visible section is delivered.
    reset();
    xobjects.clear();
    open("/OC /B BDC 0 0 m 9 9 l S 0 0 5 5 re f BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI EMC", false);
    display();
    EXPECT_EQ(1, dev.count("stroke"));
    EXPECT_EQ(1, dev.count("fill"));
    EXPECT_EQ(1, dev.count("drawImage")) << dev.dump();
}

//------------------------------------------------------------------------
// XObjects with an OC entry
//------------------------------------------------------------------------

TEST_F(OCDisplay, FormsFollowTheirOCEntry) {
    struct Case {
        const char *oc;  // the form's OC value
        const char *drawn;
    };
    const Case cases[] = {
        {"@A", "12"},
        {"@B", "1F2"},
        {"@U", "1F2"},  // a group OCProperties does not list: drawn
        {"<< /Type /OCMD /OCGs [@A @B] /P /AllOn >>", "12"},
        {"<< /Type /OCMD /OCGs [@A @B] /P /AnyOn >>", "1F2"},
        {"<< /Type /OCMD /VE [/Not @A] >>", "1F2"},
        {"<< /Type /OCMD /VE [/And @B @A] >>", "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oc);
        reset();
        xobjects = "/Fm " + refTo(addStream(std::string("/Type /XObject /Subtype /Form "
                                                        "/BBox [0 0 500 500] /OC ") +
                                                c.oc,
                                            "BT /F 10 Tf (F) Tj ET"));
        open("BT /F 10 Tf (1) Tj ET /Fm Do BT /F 10 Tf (2) Tj ET", false);
        EXPECT_EQ(c.drawn, display());
    }
}

// A device that draws forms itself is handed only the visible ones; an
// image XObject in a hidden group is not drawn.
TEST_F(OCDisplay, DrawnFormsAndImagesFollowTheirOCEntry) {
    int hidden = addStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /OC @A", "");
    int shown = addStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /OC @B", "");
    int image = addStream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
        "/ColorSpace /DeviceGray /BitsPerComponent 8 /OC @A",
        "\x80");
    xobjects = "/H " + refTo(hidden) + " /S " + refTo(shown) + " /Im " + refTo(image);
    dev.answers.useDrawForm = true;
    open("/H Do /S Do /Im Do", false);
    display();
    EXPECT_EQ(std::vector<std::string>{"drawForm " + std::to_string(shown) + " 0"},
              dev.lines("drawForm"));
    EXPECT_EQ(0, dev.count("drawImage"));
}

//------------------------------------------------------------------------
// membership dictionaries and visibility expressions
//------------------------------------------------------------------------

TEST_F(OCDisplay, MembershipDictionaries) {
    // A is off, B, V and W on.
    struct Case {
        const char *ocmd;
        bool drawn;
        const char *message;  // reported while displaying, or null
    };
    const Case cases[] = {
        {"/OCGs [@A @B] /P /AnyOff", true, nullptr},
        {"/OCGs [@A @B] /P /AllOff", false, nullptr},
        {"/OCGs [@A @B] /P /AllOn", false, nullptr},
        {"/OCGs [@A @B]", true, nullptr},
        {"/OCGs @A", false, nullptr},
        {"/OCGs @A /P /AllOff", true, nullptr},
        {"/OCGs [@U 999 0 R]", true, nullptr},  // no listed group: drawn
        {"/VE [/And @B [/Not @A]]", true, nullptr},
        {"/VE [/Or @A [/And @B [/Not @V]]]", false, nullptr},
        {"/VE [/Or]", false, nullptr},
        {"/VE [/And]", true, nullptr},
        {"/VE [/Xor @B]", true, "Invalid optional content visibility expression"},
        // The expression wins over OCGs and P.
        {"/OCGs [@B] /P /AllOn /VE [/Not @B]", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ocmd);
        reset();
        // One membership dictionary by reference, the same one inline.
        std::string ocmd = std::string("<< /Type /OCMD ") + c.ocmd + " >>";
        properties = "/M " + refTo(add(ocmd)) + " /N " + ocmd;
        open("/OC /M BDC (m) Tj EMC /OC /N BDC (n) Tj EMC (z) Tj");
        errors.clear();
        EXPECT_EQ(std::string(c.drawn ? "mn" : "") + "z", display());
        if (c.message) {
            EXPECT_EQ(2, errors.countContaining(c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

// Hostile expressions end in bounded time and count as visible: 52 levels
// of nesting, and sub-expressions shared by reference that would expand to
// 2^50 evaluations.
TEST_F(OCDisplay, HostileVisibilityExpressions) {
    std::string deep = "@B";
    for (int i = 0; i < 52; ++i) {
        deep = "[/And " + deep + "]";
    }
    int shared = page.w.reserve();
    int prev = -1;
    for (int i = 0; i < 50; ++i) {
        std::string level =
            "[/Or " + (prev < 0 ? refs("@A @A") : refTo(prev) + " " + refTo(prev)) + "]";
        prev = add(level);
    }
    page.w.addObject(shared, 0, "<< /Type /OCMD /VE " + refTo(prev) + " >>");
    properties = "/Deep << /Type /OCMD /VE " + deep + " >> /Shared " + refTo(shared);
    open("/OC /Deep BDC (d) Tj EMC /OC /Shared BDC (s) Tj EMC");
    errors.clear();
    EXPECT_EQ("ds", display());
    EXPECT_TRUE(
        errors.contains(errSyntaxError, "Loop detected in optional content visibility expression"))
        << errors.dump();
    EXPECT_TRUE(errors.contains("too complex")) << errors.dump();
}

//------------------------------------------------------------------------
// switching groups
//------------------------------------------------------------------------

TEST_F(OCDisplay, SwitchingAGroupChangesTheNextDisplay) {
    xobjects = "/Fm " + refTo(addStream("/Type /XObject /Subtype /Form /BBox [0 0 500 500] "
                                        "/OC @B",
                                        "BT /F 10 Tf (f) Tj ET"));
    properties = "/M << /Type /OCMD /OCGs [@A @B] /P /AllOn >>";
    open("BT /F 10 Tf /OC /A BDC (a) Tj EMC /OC /M BDC (m) Tj EMC ET /Fm Do", false);
    EXPECT_EQ("f", display());

    Ref refA = {a, 0};
    EXPECT_TRUE(oc->setOCGState(&refA, 1));
    EXPECT_EQ("amf", display());

    group(b)->setState(0);
    EXPECT_EQ("a", display());

    oc->setOCGState(0, 0);  // A, first in OCGs
    group(b)->setState(1);
    EXPECT_EQ("f", display());
}

//------------------------------------------------------------------------
// annotations with an OC entry
//------------------------------------------------------------------------

TEST_F(OCDisplay, AnnotationsFollowTheirOCEntry) {
    std::string annots;
    const std::pair<const char *, const char *> entries[] = {
        {"/OC @A", "a"}, {"/OC @B", "b"}, {"", "c"}, {"/OC << /Type /OCMD /VE [/Not @A] >>", "d"}};
    for (const auto &e : entries) {
        int ap = addStream(
            "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font "
            "<< /F " +
                refTo(font) + " >> >>",
            std::string("BT /F 10 Tf (") + e.second + ") Tj ET");
        int annot = add("<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /AP << /N " +
                        refTo(ap) + " >> " + e.first + " >>");
        annots += " " + refTo(annot);
    }
    // The page content is written here so that the page can carry /Annots.
    int content = page.w.addStream("", "");
    page.contentsOverride = refTo(content) + " /Annots [" + annots + "]";
    open("");
    EXPECT_EQ("bcd", display());
    Ref refA = {a, 0};
    oc->setOCGState(&refA, 1);
    EXPECT_EQ("abc", display());
}
