// Appearances of form widgets: the content generated for each kind of field
// (backgrounds, borders, buttons, text, choices, signatures), which widgets
// are drawn (flags, pages, optional content) and when a widget's own
// appearance gives way to a generated one.
#include <VarnText.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/GString.h"
#include "interactive/AcroForm.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;
using varntest::refTo;

namespace {

const char *helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Builds a small PDF for each case and reads its form back. Objects are added first, then one of
// the build functions writes the form and the page; a test that needs another document calls
// newPage before adding its objects. After that, generated returns the content made for one field,
// and glyphsDrawn shows the whole page.
class FieldAppearance : public ::testing::Test {
  protected:
    // The library is set up once for the suite. Each test's fixture, and the document in it, is
    // gone before the teardown closes the library.
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    static void TearDownTestSuite() { pdfCloseLibrary(); }

    // A new empty page for the next build.
    void newPage() { page.reset(new ContentPage()); }
    int add(const std::string &obj) { return page->w.addObject(obj); }

    // The page lists annots; the form lists fields and has the Helvetica of
    // the DR as /Helv.
    void build(const std::string &fields, const std::string &annots,
               const std::string &formExtra = "") {
        // Appending keeps what a test put into catalogExtra before, such as OCProperties. The
        // page's own content is empty, so whatever is drawn comes from the widgets.
        page->catalogExtra += " /AcroForm << /Fields [" + fields + "] /DR << /Font << /Helv " +
                              helvetica + " >> >> " + formExtra + " >>";
        page->pageExtra = "/Annots [" + annots + "]";
        page->build({""});
    }

    // The text field form1[0].f[0] (V "999") whose XFA record is the
    // template field of fieldContent.
    void buildXFAField(const std::string &fieldContent) {
        // The template names form1 and f correspond to the partial names form1[0] and f[0] below;
        // that ties the record to the field.
        int xfa = page->w.addStream("",
                                    "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template>"
                                    "<subform name='form1'><field name='f'>" +
                                        fieldContent + "</field></subform></template></xdp:xdp>");
        // Parent and kid refer to each other, so the parent's number is reserved first and its
        // object is written once the kid's number is known.
        int parent = page->w.reserve();
        int field = add("<< /Parent " + refTo(parent) +
                        " /FT /Tx /T (f[0]) /Rect [0 0 100 20] /V (999) /DA (/F 10 Tf) >>");
        page->w.addObject(parent, 0, "<< /T (form1[0]) /Kids [" + refTo(field) + "] >>");
        build(refTo(parent), refTo(field), "/XFA " + refTo(xfa));
    }

    // One field as its own widget on the page.
    void buildField(const std::string &field, const std::string &formExtra = "") {
        // Field and widget are one object here, so the same reference stands in Fields and in
        // Annots.
        int n = add(field);
        build(refTo(n), refTo(n), formExtra);
    }

    AcroForm *form() { return page->doc()->getCatalog()->getForm(); }

    // The content generated for field i's widget; resources gets the
    // resource dictionary's keys.
    std::string generated(int i, std::string *resources = nullptr) {
        if (!form() || i >= form()->getNumFields()) {
            return "<no field>";
        }
        AcroFormField *field = form()->getField(i);
        Object annot, res;
        field->getAnnotObj(&annot);
        double x0, y0, x1, y1;
        field->getBBox(&x0, &y0, &x1, &y1);
        GString buf;
        // The content is written for a box with its origin at 0 0 and the width and height of the
        // Rect: [10 10 110 30] becomes 100 by 20.
        field->writeNewAppearance(annot.getDict(), x1 - x0, y1 - y0, &buf, &res);
        if (resources) {
            resources->clear();
            for (int k = 0; k < res.getDict()->getLength(); ++k) {
                *resources += std::string(k ? " " : "") + res.getDict()->getKey(k);
            }
        }
        res.free();
        annot.free();
        return std::string(buf.getChars(), buf.getLength());
    }

    // The glyphs drawn when the page is shown.
    int glyphsDrawn(int printing) {
        // printing selects which of the widget's flags apply, so the same page can give different
        // counts for screen and paper.
        RecordingOutputDev dev;
        page->doc()->displayPage(&dev, 1, 72, 72, 0, false, true, printing);
        return dev.count("drawChar");
    }

    std::unique_ptr<ContentPage> page{new ContentPage()};
};

// Helvetica's ascent and descent at size 10.
const double ascent10 = 7.18, descent10 = -2.07;

std::string number(double x) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%.4f", x);
    return buf;
}

}  // namespace

TEST_F(FieldAppearance, TextFieldWithBackgroundAndBorder) {
    // Size 0 in DA asks for an automatic size, here 10. The border of width 1 is stroked along its
    // middle, hence the inset of 0.5 and 99 by 19, and the clip lies inside it at 98 by 18. The
    // text starts 2 units further in, at 3, and is centred using ascent and descent: 0.5 * (20 -
    // 7.18 + 2.07) = 7.445.
    buildField(
        "<< /FT /Tx /T (name) /Rect [10 10 110 30] /V (Hello) /DA (/Helv 0 Tf 0 g) "
        "/MK << /BG [1] /BC [0 0 0] >> >>");
    std::string resources;
    EXPECT_EQ(
        "1.00 g\n0 0 100.0000 20.0000 re f\n"
        "1.0000 w\n0.00 0.00 0.00 RG\n0.5000 0.5000 99.0000 19.0000 re s\n"
        "1.0000 1.0000 98.0000 18.0000 re W n\n"
        "/Tx BMC\nq\nBT\n/Helv 10.0000 Tf 0 g 1 0 0 1 3.0000 " +
            number(0.5 * (20 - ascent10 - descent10)) + " Tm\n(Hello) Tj\nET\nQ\nEMC\n",
        generated(0, &resources));
    EXPECT_EQ("Font", resources);
}

TEST_F(FieldAppearance, ValuesStayText) {
    // The value is x) Tj (y. Its parentheses have to be escaped again in the content; otherwise
    // the first would end the string and the rest would be read as operators.
    buildField("<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (x\\) Tj \\(y) /DA (/Helv 10 Tf) >>");
    std::string content = generated(0);
    EXPECT_NE(std::string::npos, content.find("(x\\) Tj \\(y) Tj\n")) << content;
}

TEST_F(FieldAppearance, PunctuationBeyondLatin1IsKept) {
    // An en dash, a euro sign and a smiley: WinAnsi has the first two.
    buildField(
        "<< /FT /Tx /T (t) /Rect [0 0 100 20] /V <FEFF0041201320AC263A00E9> /DA (/Helv 10 Tf) >>");
    // The codes are octal: 226 is the en dash, 200 the euro and 351 the e with acute. The smiley
    // has no code and is dropped.
    std::string content = generated(0);
    EXPECT_NE(std::string::npos, content.find("(A\\226\\200\\351) Tj\n")) << content;
}

TEST_F(FieldAppearance, XFARecordFormatsAndAligns) {
    // The text comes from the template's value and not from V, and the picture turns 123456789
    // into 123-45-6789. The DR has no /F, so the default font is written; 55 is the width of 11
    // characters at 5 units each.
    buildXFAField(
        "<ui><textEdit/></ui><format><picture>text{999-99-9999}</picture></format>"
        "<para hAlign='right' vAlign='bottom'/><value><text>123456789</text></value>");
    // Right-aligned (100 - 1 - 2 - 55) on the descent (2.5).
    EXPECT_EQ(
        "/Tx BMC\nq\nBT\n/varn_default_font 10 Tf 1 0 0 1 42.0000 2.5000 Tm\n"
        "(123-45-6789) Tj\nET\nQ\nEMC\n",
        generated(0));
}

TEST_F(FieldAppearance, XFABarcodeTakesThePlaceOfTheText) {
    buildXFAField(
        "<ui><barcode type='code3Of9' dataLength='3' textLocation='none'/></ui>"
        "<value><text>ABC</text></value>");
    std::string content = generated(0);
    EXPECT_EQ(0u, content.find("q\n")) << content;
    EXPECT_NE(std::string::npos, content.find(" re f\n")) << content;
    EXPECT_EQ(std::string::npos, content.find("Tj")) << content;
}

TEST_F(FieldAppearance, BordersFollowBSAndBorder) {
    // A bevel is two L-shaped polygons, here 2 units wide, that meet at two corners: this one runs
    // along the left and top edges, bevelDark along the bottom and right.
    const std::string bevelLight =
        "0 0 m\n0 20.0000 l\n100.0000 20.0000 l\n98.0000 18.0000 l\n"
        "2.0000 18.0000 l\n2.0000 2.0000 l\nf\n";
    const std::string bevelDark =
        "0 0 m\n100.0000 0 l\n100.0000 20.0000 l\n98.0000 18.0000 l\n"
        "98.0000 2.0000 l\n2.0000 2.0000 l\nf\n";
    const std::string clip2 = "2.0000 2.0000 96.0000 16.0000 re W n\n";
    struct Case {
        std::string entries;
        std::string border;  // what is written before the text
    };
    // BC [0] makes the border black. A solid line of width 2 is inset by 1 and the clip after it
    // by the full 2, which leaves 96 by 16. Underline strokes just the bottom edge but still clips
    // on all sides. Inset swaps the two fill colours of beveled. Width 0 writes neither border nor
    // clip.
    const Case cases[] = {
        // A fourth element that is no dash array means no border.
        {"/Border [0 0 1 3]", ""},
        {"/Border [0 0 2]", "2.0000 w\n0.00 G\n1.0000 1.0000 98.0000 18.0000 re s\n" + clip2},
        {"/Border [0 0 1 [2 1]]",
         "[ 2.0000 1.0000] 0 d\n1.0000 w\n0.00 G\n0.5000 0.5000 99.0000 19.0000 re s\n"
         "1.0000 1.0000 98.0000 18.0000 re W n\n"},
        {"/BS << /S /U /W 1 >>",
         "1.0000 w\n0.00 G\n0 0 m 100.0000 0 l s\n1.0000 1.0000 98.0000 18.0000 re W n\n"},
        {"/BS << /S /B /W 2 >>", "0.50 g\n" + bevelLight + "0.00 g\n" + bevelDark + clip2},
        {"/BS << /S /I /W 2 >>", "0.00 g\n" + bevelLight + "0.50 g\n" + bevelDark + clip2},
        {"/BS << /W 0 >>", ""},
        // BS wins over Border.
        {"/BS << /W 0 >> /Border [0 0 2]", ""},
    };
    for (const Case &c : cases) {
        newPage();
        buildField(
            "<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (v) /DA (/Helv 10 Tf) "
            "/MK << /BC [0] >> " +
            c.entries + " >>");
        std::string content = generated(0);
        // The 8 extra characters are /Tx BMC and its newline. Including them shows that nothing
        // else stands between the border and the text.
        EXPECT_EQ(c.border + "/Tx BMC\n", content.substr(0, c.border.size() + 8)) << c.entries;
    }
    // Without MK there is no background and no border whatever BS says.
    newPage();
    buildField(
        "<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (v) /DA (/Helv 10 Tf) "
        "/BS << /S /B /W 3 >> >>");
    EXPECT_EQ(0u, generated(0).find("/Tx BMC\nq\nBT\n"));
    // The border colour falls back to the background's.
    newPage();
    // Four components mean CMYK, so the fill uses k and the border K; the border width defaults to
    // 1.
    buildField(
        "<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (v) /DA (/Helv 10 Tf) "
        "/MK << /BG [0 0 1 0] >> >>");
    EXPECT_EQ(0u, generated(0).find("0.00 0.00 1.00 0.00 k\n0 0 100.0000 20.0000 re f\n"
                                    "1.0000 w\n0.00 0.00 1.00 0.00 K\n"));
}

TEST_F(FieldAppearance, CheckboxGlyph) {
    struct Case {
        const char *value;
        bool checked;
    };
    // Off, No and 0 and their prefixes are not checked.
    const Case cases[] = {{"/Yes", true}, {"/On", true},  {"/Off", false}, {"/O", false},
                          {"()", false},  {"/No", false}, {"/0", false},   {"/1", true}};
    for (const Case &c : cases) {
        newPage();
        buildField(std::string("<< /FT /Btn /T (c) /Rect [0 0 20 20] /DA (/ZaDb 0 Tf 0 g) /V ") +
                   c.value + " >>");
        std::string content = generated(0);
        // In ZapfDingbats the character 3 is the check mark. Both sides are booleans, so one
        // comparison covers a drawn and a missing mark.
        EXPECT_EQ(c.checked, content.find("(3) Tj\n") != std::string::npos) << c.value << "\n"
                                                                            << content;
    }
    // The caption replaces the check mark.
    newPage();
    buildField(
        "<< /FT /Btn /T (c) /Rect [0 0 20 20] /DA (/ZaDb 0 Tf 0 g) /V /Yes /MK << /CA (4) >> >>");
    EXPECT_NE(std::string::npos, generated(0).find("(4) Tj\n"));
}

TEST_F(FieldAppearance, RadioButtonIsOnOnlyForItsExactState) {
    struct Case {
        const char *value;
        const char *on;  // the states drawn on
    };
    // 1 is a prefix of 10, so comparing states by prefix would turn on the wrong button as well.
    const Case cases[] = {{"/Off", ""}, {"/1", "1"}, {"/10", "10"}, {"/2", "2"}, {"()", ""}};
    for (const Case &c : cases) {
        newPage();
        int group = page->w.reserve();
        std::string kids, annots;
        for (const char *state : {"1", "10", "2", "Off"}) {
            int kid = add("<< /Parent " + refTo(group) +
                          " /Rect [0 0 20 20] /MK << /BC [0 0 1] >> /AS /" + state + " >>");
            kids += refTo(kid) + " ";
        }
        // Ff 49152 is 32768 for radio buttons plus 16384, which forbids switching the chosen one
        // off. The kids have no FT, DA or V of their own and inherit them from this group.
        page->w.addObject(group, 0,
                          std::string("<< /FT /Btn /Ff 49152 /T (r) /DA (/ZaDb 0 Tf) /V ") +
                              c.value + " /Kids [" + kids + "] >>");
        build(refTo(group), kids);
        // Each kid counts as a field of its own, in the order of Kids, and the group itself is not
        // counted. The loop relies on that order to turn i back into a state name.
        ASSERT_EQ(4, form()->getNumFields());
        std::string on;
        for (int i = 0; i < 4; ++i) {
            std::string content = generated(i);
            // Round border, then the dot of radius 4 at the centre.
            EXPECT_EQ(0u, content.find("1.0000 w\n0.00 0.00 1.00 RG\n19.5000 10.0000 m\n"));
            // A circle starts at its rightmost point: the border of radius 9.5 around 10 10 starts
            // at 19.5, the dot of radius 4 at 14. A dot on the Off button would add a surplus 2 to
            // the list and fail the comparison.
            if (content.find("0.00 0.00 1.00 rg\n14.0000 10.0000 m\n") != std::string::npos) {
                on += std::string(on.empty() ? "" : " ") + (i == 0 ? "1" : i == 1 ? "10" : "2");
            }
        }
        EXPECT_EQ(c.on, on) << c.value;
    }
}

TEST_F(FieldAppearance, PushButtonCaption) {
    // Ff 65536 makes the button a push button. It has no state to show; the caption comes from CA
    // and is written without the /Tx marking of text fields.
    buildField(
        "<< /FT /Btn /Ff 65536 /T (p) /Rect [0 0 60 20] /DA (/Helv 10 Tf) /MK << /CA (Go) >> >>");
    std::string content = generated(0);
    EXPECT_NE(std::string::npos, content.find("(Go) Tj\n")) << content;
    EXPECT_EQ(std::string::npos, content.find("/Tx BMC")) << content;
}

TEST_F(FieldAppearance, CombCentring) {
    // MaxLen 5 in 100 units: cells of 20; abc centred starts at cell 1.
    buildField(
        "<< /FT /Tx /Ff 16777216 /MaxLen 5 /Q 1 /T (c) /Rect [0 0 100 20] /V (abc) "
        "/DA (/F 10 Tf) >>");
    // Three characters in five cells leave (5 - 3) / 2 = 1 free cell in front, so the text starts
    // at x 20. Each glyph is 5 wide and centred in its cell, (20 - 5) / 2 = 7.5, and the next one
    // follows a full cell later.
    std::string content = generated(0);
    EXPECT_NE(std::string::npos,
              content.find("1 0 0 1 20.0000 7.5000 Tm\n7.5000 0 Td\n(a) Tj\n20.0000 0 Td\n"))
        << content;
}

TEST_F(FieldAppearance, ChoiceFields) {
    // A combo box shows the display text of its value.
    buildField(
        "<< /FT /Ch /Ff 131072 /T (c) /Rect [0 0 100 20] /V (x) /DA (/F 10 Tf) "
        "/Opt [(a) [(x) (Shown)]] >>");
    EXPECT_NE(std::string::npos, generated(0).find("(Shown) Tj\n"));
    // A list box from its top index, the selected row white on black.
    newPage();
    // TI 1 skips (a). Rows are 11 apart, so the baselines are 29, 18 and 7, and the selected row
    // gets a black bar from 27 to 38. The option 7 is neither a string nor a pair and still takes
    // a row, with empty text.
    buildField(
        "<< /FT /Ch /T (l) /Rect [0 0 100 40] /V (b) /TI 1 /DA (/F 10 Tf) "
        "/Opt [(a) (b) [(x) (c)] 7] >>");
    EXPECT_EQ(
        "q\n0 g\n1.0000 27.0000 98.0000 11.0000 re f\nBT\n/varn_default_font 10 Tf "
        "1 0 0 1 3.0000 29.0000 Tm\n1 g\n(b) Tj\nET\nQ\n"
        "q\nBT\n/varn_default_font 10 Tf 1 0 0 1 3.0000 18.0000 Tm\n(c) Tj\nET\nQ\n"
        "q\nBT\n/varn_default_font 10 Tf 1 0 0 1 3.0000 7.0000 Tm\n() Tj\nET\nQ\n",
        generated(0));
    // No Opt, no rows; an empty Opt, none either.
    newPage();
    buildField("<< /FT /Ch /T (l) /Rect [0 0 100 40] /V (b) /DA (/F 10 Tf) >>");
    EXPECT_EQ("", generated(0));
    newPage();
    buildField("<< /FT /Ch /T (l) /Rect [0 0 100 40] /V (b) /DA (/F 10 Tf) /Opt [] >>");
    EXPECT_EQ("", generated(0));
}

TEST_F(FieldAppearance, ListBoxAutomaticSizeWithoutTf) {
    ErrorCollector errors;
    // The 94 is the width of 100 less 3 on each side, the 1 is the width of ab at size 1, and 38
    // is the height inside a border of 1.
    buildField("<< /FT /Ch /T (l) /Rect [0 0 100 40] /DA (0 g) /Opt [(ab)] >>");
    // The size is min(floor(94 / 1), 38) capped at 10, and written nowhere.
    EXPECT_EQ("q\nBT\n0 g 1 0 0 1 3.0000 29.0000 Tm\n(ab) Tj\nET\nQ\n", generated(0));
    EXPECT_EQ(1, errors.countContaining("Missing 'Tf' operator in field's DA string"));
}

TEST_F(FieldAppearance, SignaturePlaceholder) {
    // V holds a Contents of a single zero byte, and the placeholder is still drawn. Its background
    // uses the graphics state /GS1, hence the ExtGState resource beside Font.
    buildField("<< /FT /Sig /T (s) /Rect [0 0 100 20] /V << /Contents <00> >> >>");
    std::string resources;
    std::string content = generated(0, &resources);
    EXPECT_EQ(0u, content.find("/GS1 gs\n0.7 0.7 1 rg 0 0 100.00 20.00 re f\nq\nBT\n"
                               "/Helv 10 Tf 1 0 0 rg 1 0 0 1 3.0000 "))
        << content;
    EXPECT_NE(std::string::npos, content.find("(SIGN HERE) Tj\n"));
    EXPECT_EQ("Font ExtGState", resources);
}

TEST_F(FieldAppearance, FlagMatrix) {
    struct Case {
        const char *flags;
        bool viewing, printing;
    };
    // In F, 2 means hidden, 4 print and 32 no view. 6 is hidden plus print, and hidden wins; 36
    // shows on paper but not on screen. Without the print flag a widget stays off paper, and an F
    // that is no number acts like 0.
    const Case cases[] = {{"", true, false},         {"/F 4", true, true},   {"/F 6", false, false},
                          {"/F 32", false, false},   {"/F 36", false, true}, {"/F 0", true, false},
                          {"/F /Print", true, false}};
    for (const Case &c : cases) {
        newPage();
        buildField(std::string("<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (abc) /DA (/Helv 10 Tf) ") +
                       c.flags + " >>",
                   "/NeedAppearances true");
        EXPECT_EQ(c.viewing ? 3 : 0, glyphsDrawn(false)) << c.flags;
        EXPECT_EQ(c.printing ? 3 : 0, glyphsDrawn(true)) << c.flags;
    }
}

TEST_F(FieldAppearance, OnlyWidgetsOfThePageAreDrawn) {
    // A widget that no page lists is never drawn.
    int field = add("<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (abc) /DA (/Helv 10 Tf) >>");
    build(refTo(field), "");
    EXPECT_EQ(0, glyphsDrawn(false));
    // Hidden by optional content.
    newPage();
    int ocg = add("<< /Type /OCG /Name (Layer) >>");
    field = add("<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (abc) /DA (/Helv 10 Tf) /OC " +
                refTo(ocg) + " >>");
    // This has to be set before build, which appends the AcroForm to it. Listing the group under
    // OFF in the default configuration hides it.
    page->catalogExtra =
        "/OCProperties << /OCGs [" + refTo(ocg) + "] /D << /OFF [" + refTo(ocg) + "] >> >>";
    build(refTo(field), refTo(field));
    EXPECT_EQ(0, glyphsDrawn(false));
    // A Rect of three numbers is refused with a message.
    newPage();
    ErrorCollector errors;
    buildField("<< /FT /Tx /T (t) /Rect [0 0 100] /V (abc) /DA (/Helv 10 Tf) >>");
    EXPECT_EQ(0, glyphsDrawn(false));
    EXPECT_EQ(1, errors.countContaining("Bad bounding box for annotation"));
}

TEST_F(FieldAppearance, OwnAppearanceUnlessTheFormNeedsAppearances) {
    // The widget's appearance shows "Old", its value is "New!".
    auto buildWith = [&](const std::string &formExtra) {
        newPage();
        int font = add(helvetica);
        int ap = page->w.addStream(
            "/Subtype /Form /BBox [0 0 100 20] /Resources << /Font << "
            "/F " +
                refTo(font) + " >> >>",
            "BT /F 10 Tf 2 5 Td (Old) Tj ET");
        buildField(
            "<< /FT /Tx /T (t) /Rect [0 0 100 20] /V (New!) /DA (/Helv 10 Tf) "
            "/AP << /N " +
                refTo(ap) + " >> >>",
            formExtra);
    };
    // The glyph count tells the two appearances apart: 3 for the widget's own Old, 4 for the
    // generated New!. A missing NeedAppearances acts like false.
    buildWith("");
    EXPECT_EQ(3, glyphsDrawn(false));
    buildWith("/NeedAppearances true");
    EXPECT_EQ(4, glyphsDrawn(false));
    buildWith("/NeedAppearances false");
    EXPECT_EQ(3, glyphsDrawn(false));
}
