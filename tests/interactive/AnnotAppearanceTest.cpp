// The appearances that Line, PolyLine, Polygon and FreeText annotations get
// when they carry none: the exact content written, the form's dictionary,
// and the text of a FreeText reaching the page text.
#include <VarnText.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/GString.h"
#include "interactive/Annot.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "support/ApiDoc.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

using varntest::ApiDoc;
using varntest::ContentPage;
using varntest::ErrorCollector;

namespace {

// Fixture whose tests hand annotation dictionaries to generated() and compare the result with
// literal strings, so number formatting, operator order and line breaks are all part of what is
// checked.
class AnnotAppearance : public ::testing::Test {
  protected:
    // The widths of the standard fonts come with the configuration.
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    static void TearDownTestSuite() { pdfCloseLibrary(); }

    // The content generated for the one annotation annotDict of a page, or
    // "<none>"; dictOut gets the form dictionary's entries as text.  With
    // ownAppearance the annotation gets an appearance stream of its own
    // ("<own>" when it keeps it).
    std::string generated(const std::string &annotDict, std::string *dictOut = nullptr,
                          bool ownAppearance = false) {
        page.reset(new ContentPage());
        std::string dict = annotDict;
        if (ownAppearance) {
            int own = page->w.addStream("/Subtype /Form /BBox [0 0 10 10]", "");
            // rfind picks the last ">>", the one that closes the annotation itself, so /AP lands
            // at the top level even when the dictionary holds nested ones such as /BS.
            dict.insert(dict.rfind(">>"), "/AP << /N " + varntest::refTo(own) + " >> ");
        }
        int annot = page->w.addObject(dict);
        page->pageExtra = "/Annots [" + varntest::refTo(annot) + "]";
        page->build({""});
        Annots *annots = page->doc()->getAnnots();
        annots->generateAnnotAppearances(1);
        // Guards getAnnot(1, 0) below: when loading rejects the annotation the page has none, and
        // the marker makes the comparison fail with a readable text.
        if (annots->getNumAnnots(1) != 1) {
            return "<no annotation>";
        }
        Object *app = annots->getAnnot(1, 0)->getAppearance();
        // An appearance from the file is still the indirect reference written under /N, while a
        // generated one is held directly as a stream; that is how the two are told apart.
        if (app->isRef()) {
            return "<own>";
        }
        if (!app->isStream()) {
            return "<none>";
        }
        if (dictOut) {
            *dictOut = dictText(app->getStream()->getDict());
        }
        return varntest::readStream(app->getStream());
    }

    static std::string objText(Object *obj) {
        switch (obj->getType()) {
            case objInteger:
                return std::to_string(obj->getInteger());
            case objReal: {
                std::ostringstream os;
                // Default stream formatting drops trailing zeros, so 0.5 stays 0.5 where
                // std::to_string would give 0.500000.
                os << obj->getReal();
                return os.str();
            }
            case objName:
                return std::string("/") + obj->getName();
            case objArray: {
                std::string s = "[";
                for (int i = 0; i < obj->getArray()->getLength(); ++i) {
                    Object e;
                    s += (i ? " " : "") + objText(obj->getArray()->get(i, &e, 0));
                    e.free();
                }
                return s + "]";
            }
            case objDictionary:
                return dictText(obj->getDict());
            default:
                return obj->getTypeName();
        }
    }
    static std::string dictText(Dict *d) {
        std::string s = "<<";
        // Entries come out in the dictionary's own index order, so the expected strings pin that
        // order too.
        for (int i = 0; i < d->getLength(); ++i) {
            Object v;
            s += std::string(" /") + d->getKey(i) + " " + objText(d->getVal(i, &v));
            v.free();
        }
        return s + " >>";
    }

    std::unique_ptr<ContentPage> page;
};

// The opening lines for an annotation that sets no border style or colour: width 1, join and cap
// 0, blue stroke. Tests with /BS or /C spell out their own.
const char *lineStyle = "1.0000 w\n0 j\n0 J\n0.00 0.00 1.00 RG\n";

}  // namespace

TEST_F(AnnotAppearance, LineWithoutEndings) {
    std::string dict;
    // Coordinates are relative to the lower left corner of Rect: x is 10 - 5 = 5 and 110 - 5 =
    // 105, y is 10 - 5 = 5. The BBox below is likewise 115 - 5 = 110 by 20 - 5 = 15.
    std::string content = std::string(lineStyle) + "5.0000 5.0000 m 105.0000 5.0000 l\nS\n";
    EXPECT_EQ(content,
              generated("<< /Subtype /Line /Rect [5 5 115 20] /L [10 10 110 10] >>", &dict));
    EXPECT_EQ(
        "<< /Length " + std::to_string(content.size()) + " /Subtype /Form /BBox [0 0 110 15] >>",
        dict);
}

TEST_F(AnnotAppearance, LineEndingsPullBackAndCloseByFill) {
    // Arrow sides are 10 long at 30 degrees: 8.6603 along the line and 5 across. The line stops
    // short of the closed arrow's tip, at 105 - 8.6603 = 96.3397, but starts right at the open
    // arrow's tip. The last path has no painting operator; the checks append it.
    std::string ends =
        "5.0000 5.0000 m 96.3397 5.0000 l\nS\n"
        "13.6603 0.0000 m\n5.0000 5.0000 l\n13.6603 10.0000 l\nS\n"
        "96.3397 10.0000 m\n105.0000 5.0000 l\n96.3397 0.0000 l\n";
    std::string line =
        "<< /Subtype /Line /Rect [5 5 115 20] /L [10 10 110 10] "
        "/LE [/OpenArrow /ClosedArrow]";
    // Without an interior colour the closed arrow ends in s, close and stroke. With /IC, in the
    // next check, it ends in b, which also fills, and the fill colour is set before the first
    // path.
    EXPECT_EQ(lineStyle + ends + "s\n", generated(line + " >>"));
    EXPECT_EQ(lineStyle + std::string("1.00 0.00 0.00 rg\n") + ends + "b\n",
              generated(line + " /IC [1 0 0] >>"));
    // An unknown ending name is no ending.
    EXPECT_EQ(std::string(lineStyle) + "5.0000 5.0000 m 105.0000 5.0000 l\nS\n",
              generated("<< /Subtype /Line /Rect [5 5 115 20] /L [10 10 110 10] "
                        "/LE [/Arrow 7] >>"));
}

TEST_F(AnnotAppearance, LeaderLinesHangBelowALeftToRightLine) {
    // The leaders start at the given end points, y = 5, and run down by LL + LLE = 12 to -7. The
    // line itself moves down by LL = 10 to -5, so the leaders stick out 2 past it.
    EXPECT_EQ(std::string(lineStyle) +
                  "5.0000 5.0000 m 5.0000 -7.0000 l\n"
                  "105.0000 5.0000 m 105.0000 -7.0000 l\n"
                  "5.0000 -5.0000 m 105.0000 -5.0000 l\nS\n",
              generated("<< /Subtype /Line /Rect [5 5 115 20] /L [10 10 110 10] "
                        "/LL 10 /LLE 2 >>"));
}

TEST_F(AnnotAppearance, DegenerateLinesAndDashes) {
    // A zero-length line keeps no direction: the square collapses onto its
    // point, and nothing is NaN.
    std::string zero =
        generated("<< /Subtype /Line /Rect [0 0 20 20] /L [10 10 10 10] /LE [/Square /None] >>");
    EXPECT_EQ(std::string(lineStyle) +
                  "10.0000 10.0000 m 10.0000 10.0000 l\nS\n"
                  "10.0000 10.0000 m\n10.0000 10.0000 l\n10.0000 10.0000 l\n10.0000 10.0000 l\ns\n",
              zero);
    EXPECT_EQ(std::string::npos, zero.find("nan"));
    // A dashed border dashes the line, and the endings are drawn solid.
    std::string dashed = generated(
        "<< /Subtype /Line /Rect [0 0 100 20] /L [0 10 100 10] /BS << /S /D /D [3 2] >> "
        "/LE [/Butt /Butt] >>");
    // The empty dash array comes after the line's S and before the endings, because the pattern
    // would otherwise carry over into them. A /Butt is a bar across the line reaching 3 to either
    // side, here from y = 7 to 13.
    EXPECT_EQ(
        "1.0000 w\n[ 3.0000 2.0000] 0 d\n0 j\n0 J\n0.00 0.00 1.00 RG\n"
        "0.0000 10.0000 m 100.0000 10.0000 l\nS\n[] 0 d\n"
        "0.0000 7.0000 m\n0.0000 13.0000 l\nS\n100.0000 13.0000 m\n100.0000 7.0000 l\nS\n",
        dashed);
    // L must be four numbers.
    EXPECT_EQ("<none>", generated("<< /Subtype /Line /Rect [0 0 20 20] /L [1 2 3] >>"));
    EXPECT_EQ("<none>", generated("<< /Subtype /Line /Rect [0 0 20 20] /L [1 2 3 /x] >>"));
}

TEST_F(AnnotAppearance, PolyLinesAndPolygons) {
    // A trailing odd element is ignored; a negative border width is thin.
    EXPECT_EQ("0.1000 w\n0 j\n0 J\n0.00 0.00 1.00 RG\n5.0000 15.0000 m\n25.0000 35.0000 l\nS\n",
              generated("<< /Subtype /PolyLine /Rect [5 5 50 50] /BS << /W -3 >> "
                        "/Vertices [10 20 30 40 50] >>"));
    EXPECT_EQ("<none>", generated("<< /Subtype /PolyLine /Rect [5 5 50 50] "
                                  "/Vertices [10 20 /x 40] >>"));
    // Four components select CMYK, hence K for the stroke. An empty Vertices array is still
    // accepted: the style is written and S strokes an empty path.
    EXPECT_EQ("1.0000 w\n0 j\n0 J\n0.10 0.20 0.30 0.40 K\nS\n",
              generated("<< /Subtype /PolyLine /Rect [0 0 50 50] /C [0.1 0.2 0.3 0.4] "
                        "/Vertices [] >>"));
    // The polygons here get a fill and no outline, so without /IC nothing is generated; the
    // two-component /IC in the next check counts as no colour too.
    EXPECT_EQ("<none>", generated("<< /Subtype /Polygon /Rect [0 0 50 50] /Vertices [0 0 9 9] >>"));
    EXPECT_EQ("<none>", generated("<< /Subtype /Polygon /Rect [0 0 50 50] /IC [1 0] "
                                  "/Vertices [0 0 9 9] >>"));
    EXPECT_EQ("1.00 0.00 0.00 rg\n0.0000 0.0000 m\n9.0000 9.0000 l\nf\n",
              generated("<< /Subtype /Polygon /Rect [0 0 50 50] /IC [1 0 0] "
                        "/Vertices [0 0 9 9] >>"));
    EXPECT_EQ("0.10 0.20 0.30 0.400 k\nf\n",
              generated("<< /Subtype /Polygon /Rect [0 0 50 50] /IC [0.1 0.2 0.3 0.4] "
                        "/Vertices [] >>"));
}

TEST_F(AnnotAppearance, OpacityGoesIntoTheResources) {
    std::string dict;
    EXPECT_EQ(
        "/GS1 gs\n1.00 g\nf\n",
        generated("<< /Subtype /Polygon /Rect [0 0 50 50] /IC [1] /CA 0.5 /Vertices [] >>", &dict));
    // Length 17 is 8 bytes for the gs line, 7 for the colour and 2 for f, newlines included. The
    // annotation's CA arrives as the fill opacity ca of GS1.
    EXPECT_EQ(
        "<< /Length 17 /Subtype /Form /BBox [0 0 50 50] "
        "/Resources << /ExtGState << /GS1 << /ca 0.5 >> >> >> >>",
        dict);
}

TEST_F(AnnotAppearance, FreeTextAutomaticSize) {
    // Hello is 2.278 em wide in Helvetica: min(100 / 2.278, 20) gives 20.
    std::string dict;
    // A Tf size of 0 asks for automatic sizing. The baseline sits at half the height minus 0.4 of
    // the size: 10 - 8 = 2. The default border of width 1 follows the text, inset by half its
    // width, which leaves 99 by 19.
    std::string content =
        "q\nBT\n0 g /varn_default_font 20.0000 Tf 1 0 0 1 2.0000 2.0000 Tm\n(Hello) Tj\nET\nQ\n"
        "1.0000 w\n0 j\n0 J\n0.5000 0.5000 99.0000 19.0000 re s\n";
    EXPECT_EQ(content, generated("<< /Subtype /FreeText /Rect [0 0 100 20] /DA (0 g /Helv 0 Tf) "
                                 "/Contents (Hello) >>",
                                 &dict));
    EXPECT_EQ("<< /Length " + std::to_string(content.size()) +
                  " /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << "
                  "/varn_default_font << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  "/Encoding /WinAnsiEncoding >> >> >> >>",
              dict);
    // An empty text takes the height; a DA matrix gets the position.
    EXPECT_EQ("q\nBT\n/varn_default_font 20.0000 Tf 2 0 0 2 2.0000 2.2500 Tm () Tj\nET\nQ\n",
              generated("<< /Subtype /FreeText /Rect [0 0 100 20.5] /Border [0 0 0] "
                        "/DA (/F 0 Tf 2 0 0 2 7 7 Tm) /Contents <> >>"));
}

TEST_F(AnnotAppearance, FreeTextInABoxWithoutWidth) {
    // 0 / 0 for the width limit: the height decides, and no NaN is written.
    EXPECT_EQ("q\nBT\n/varn_default_font 20.0000 Tf 1 0 0 1 2.0000 2.0000 Tm\n() Tj\nET\nQ\n",
              generated("<< /Subtype /FreeText /Rect [5 5 5 25] /Border [0 0 0] /DA (/F 0 Tf) >>"));
}

TEST_F(AnnotAppearance, FreeTextWithoutFontIsPlacedForTheSizeItWrites) {
    ErrorCollector errors;
    // Without a Tf the size is 10. Hi is 0.944 em wide in Helvetica, so 9.44, and /Q 2 aligns it
    // right with a margin of 2: 100 - 2 - 9.44 = 88.56.
    EXPECT_EQ(
        "q\nBT\n1 0 0 rg /varn_default_font 10 Tf 1 0 0 1 88.5600 6.0000 Tm\n(Hi) Tj\nET\nQ\n",
        generated("<< /Subtype /FreeText /Rect [0 0 100 20] /Border [0 0 0] /DA (1 0 0 rg) "
                  "/Q 2 /Contents (Hi) >>"));
    EXPECT_EQ(1, errors.countContaining("Missing 'Tf' operator in annotation's DA string"))
        << errors.dump();
}

TEST_F(AnnotAppearance, FreeTextStringsStayText) {
    std::string content = generated(
        "<< /Subtype /FreeText /Rect [0 0 200 20] /Border [0 0 0] /DA (/F 9 Tf) "
        "/Contents (\\(a\\)\\n\\\\ \\177\\351 x\\) Tj \\(y) >>");
    // The text itself contains ") Tj (", which would end the string and act as an operator if its
    // parentheses were not escaped again. The newline and the bytes outside printable ASCII are
    // written in octal.
    EXPECT_NE(std::string::npos,
              content.find("(\\(a\\)\\012\\\\ \\177\\351 x\\) Tj \\(y) Tj\nET\n"))
        << content;
    // UTF-16 becomes one byte per unit.
    content = generated(
        "<< /Subtype /FreeText /Rect [0 0 200 20] /Border [0 0 0] /DA (/F 9 Tf) "
        "/Contents <FEFF00E9263A0041> >>");
    EXPECT_NE(std::string::npos, content.find("(\\351?A) Tj")) << content;
}

TEST_F(AnnotAppearance, FreeTextRotationAndOpacity) {
    std::string dict;
    std::string content = generated(
        "<< /Subtype /FreeText /Rect [0 0 100 20] /Border [0 0 0] /DA (/F 10 Tf) "
        "/Q 1 /Rotate 180 /CA 0.25 /Contents (Hello) >>",
        &dict);
    // Centred across the width: (100 - 22.78) / 2.
    EXPECT_EQ(
        "/GS1 gs\nq\n-1 0 0 -1 100.0000 20.0000 cm\nBT\n"
        "/varn_default_font 10 Tf 1 0 0 1 38.6100 6.0000 Tm\n(Hello) Tj\nET\nQ\n",
        content);
    EXPECT_NE(std::string::npos, dict.find(">> /ExtGState << /GS1 << /ca 0.25 >> >> >> >>"))
        << dict;
    // Width and height swap here: centring gives (20 - 22.78) / 2 = -1.39, negative because the
    // text is longer than that side, and the baseline is at 100 / 2 - 4 = 46.
    content = generated(
        "<< /Subtype /FreeText /Rect [0 0 100 20] /Border [0 0 0] /DA (/F 10 Tf) "
        "/Q 1 /Rotate 90 /Contents (Hello) >>");
    // Turned a quarter: the text runs along the 20-unit side.
    EXPECT_EQ(0u, content.find("q\n0 1 -1 0 100.0000 0 cm\nBT\n"
                               "/varn_default_font 10 Tf 1 0 0 1 -1.3900 46.0000 Tm\n"))
        << content;
}

TEST_F(AnnotAppearance, KeptAppearancesAndOtherSubtypes) {
    EXPECT_EQ("<own>",
              generated("<< /Subtype /FreeText /Rect [0 0 10 10] /Contents (x) >>", nullptr, true));
    EXPECT_EQ("<none>", generated("<< /Subtype /Square /Rect [0 0 10 10] >>"));
    EXPECT_EQ("<none>", generated("<< /Rect [0 0 10 10] /Contents (x) >>"));
}

TEST(AnnotAppearanceText, FreeTextWithoutAppearanceIsInThePageText) {
    // A plain TEST does not run the fixture's suite setup, so the library is opened and closed
    // here.
    pdfInitLibrary(nullptr);
    ContentPage p;
    int note = p.w.addObject(
        "<< /Subtype /FreeText /Rect [72 600 372 630] /DA (0 g /Helv 12 Tf) "
        "/Contents (A remark in the margin) >>");
    p.pageExtra = "/Annots [" + varntest::refTo(note) + "]";
    // The page's resources hold F1 only, not the Helv that DA names, so the remark cannot rely on
    // them for its font.
    int font = p.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    p.resources = "<< /Font << /F1 " + varntest::refTo(font) + " >> >>";
    p.build({"BT /F1 12 Tf 72 700 Td (Page body) Tj ET"});
    {
        // The inner scope destroys the document before pdfCloseLibrary() runs.
        ApiDoc doc(p.bytes());
        ASSERT_EQ(0, doc.code);
        std::string text = doc.text(1, 1);
        EXPECT_NE(std::string::npos, text.find("Page body")) << text;
        EXPECT_NE(std::string::npos, text.find("A remark in the margin")) << text;
    }
    pdfCloseLibrary();
}
