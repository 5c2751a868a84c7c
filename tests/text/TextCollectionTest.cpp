// Pages run through the interpreter into the text device: the chars it
// collects from real content streams, with their counters, spaces, spacing,
// ActualText spans (simple and nested), ligature glyphs, Type 3 sizes,
// invisible and clipped text, duplicates and underlines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/GList.h"
#include "fonts/GlobalParams.h"
#include "text/TextChar.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "support/ContentPage.h"
#include "support/FontTestEnv.h"
#include "TextTestChars.h"

namespace {

using varntest::ContentPage;
using varntest::refTo;

// Page height in points. PDF measures y upwards while the collected chars measure it downwards, so
// text drawn at y 700 has its base at 792 - 700 = 92.
const double pageH = 792;

// Each test draws content with collect and then inspects the chars of the resulting page. Options
// in control have to be set before collect, because the device reads them while the page is
// displayed.
class TextCollectionTest : public varntest::TempConfigTest {
  protected:
    TextCollectionTest() : TempConfigTest("varn-textcoll") {}

    // Runs the page through a device without output and takes its chars.
    void collect(const std::string &content) {
        ContentPage p;
        int f1 = p.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // This CMap maps the single code 41 to two Unicode values, 0066 and 0069, so one glyph of
        // font L stands for "fi".
        int toUni = p.w.addStream("",
                                  "/CIDInit /ProcSet findresource begin 12 dict begin "
                                  "begincmap 1 begincodespacerange <00> <FF> "
                                  "endcodespacerange 1 beginbfchar <41> <00660069> "
                                  "endbfchar endcmap end end");
        int lig = p.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                                refTo(toUni) + " >>");
        // The glyph procedure declares a width of 450 and draws nothing.
        int proc = p.w.addStream("", "450 0 d0");
        // The font matrix scales y twice as much as x, which lets the Type 3 test tell the two
        // factors apart.
        int t3 = p.w.addObject(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            "/FontMatrix [0.001 0 0 0.002 0 0] /Resources << >> /CharProcs << /m " +
            refTo(proc) +
            " >> /Encoding << /Type /Encoding /Differences [109 /m] >> /FirstChar 109 "
            "/LastChar 109 /Widths [450] >>");
        // GS0 makes fills almost fully transparent, a second way to get invisible text besides
        // render mode 3.
        p.resources = "<< /Font << /F1 " + refTo(f1) + " /L " + refTo(lig) + " /T3 " + refTo(t3) +
                      " >> /ExtGState << /GS0 << /ca 0.0005 >> >> >>";
        p.build({content});
        TextOutputDev dev(nullptr, &control, 0, 0);
        p.display(&dev);
        // The page now belongs to the fixture and outlives the device. A second collect frees the
        // previous page, so TextChar pointers obtained before it must not be used afterwards.
        page.reset(dev.takeText());
    }

    int count() { return page->chars->getLength(); }
    TextChar *ch(int i) { return (TextChar *)page->chars->get(i); }
    std::string text() { return varntest::asciiOf(page->chars); }

    // Declared before page so that it is destroyed after it.
    TextOutputControl control;
    std::unique_ptr<TextPage> page;
};

TEST_F(TextCollectionTest, WordsSpacesAndPositions) {
    collect("BT /F1 10 Tf 72 700 Td (Hello World) Tj ET");
    EXPECT_EQ("HelloWorld", text());
    // The space is not a char of its own: it is recorded as a flag on the 'o' before it.
    EXPECT_EQ(1, ch(4)->spaceAfter);
    EXPECT_EQ(0, ch(3)->spaceAfter);
    EXPECT_EQ(10, page->getNumVisibleChars());
    EXPECT_EQ(0, page->getNumInvisibleChars());
    // The space's byte still counts.
    EXPECT_EQ(4, ch(4)->charPos);
    // The 'o' is byte 4 and the space takes byte 5, so 'W' starts at 6.
    EXPECT_EQ(6, ch(5)->charPos);
    EXPECT_EQ(1, ch(5)->charLen);
    EXPECT_DOUBLE_EQ(72, ch(0)->xMin);
    EXPECT_DOUBLE_EQ(pageH - 700, ch(0)->base);
    EXPECT_DOUBLE_EQ(72 + 7.22, ch(0)->xMax);  // Helvetica H is 722 units wide
    EXPECT_EQ(612, page->pageWidth);
    EXPECT_EQ(pageH, page->pageHeight);
}

TEST_F(TextCollectionTest, SpacingIsNotPartOfTheGlyph) {
    collect("BT /F1 10 Tf 2 Tc 5 Tw 72 700 Td (a b) Tj ET");
    ASSERT_EQ("ab", text());
    EXPECT_NEAR(5.56, ch(0)->xMax - ch(0)->xMin, 1e-9);
    // a (5.56 + 2), space (2.78 + 2 + 5)
    EXPECT_NEAR(72 + 7.56 + 9.78, ch(1)->xMin, 1e-9);
}

TEST_F(TextCollectionTest, InvisibleTextIsCountedApart) {
    collect(
        "BT /F1 10 Tf 3 Tr 72 700 Td (abc) Tj 0 Tr (d) Tj ET "
        "/GS0 gs BT /F1 10 Tf 72 600 Td (e) Tj ET");
    EXPECT_EQ("abcde", text());
    EXPECT_EQ(1, ch(0)->invisible);
    EXPECT_EQ(0, ch(3)->invisible);
    EXPECT_EQ(1, ch(4)->invisible);
    // Three chars come from render mode 3 and one from the nearly transparent fill; 'd' is the
    // only visible one.
    EXPECT_EQ(4, page->getNumInvisibleChars());
    EXPECT_EQ(1, page->getNumVisibleChars());
}

TEST_F(TextCollectionTest, ActualTextReplacesItsGlyphs) {
    collect("BT /F1 10 Tf 72 700 Td /Span << /ActualText (fi) >> BDC (xy) Tj EMC (z) Tj ET");
    EXPECT_EQ("fiz", text());
    // x and y are 5 units wide each: the replacement spans both.
    EXPECT_NEAR(72, ch(0)->xMin, 1e-9);
    EXPECT_NEAR(77, ch(1)->xMin, 1e-9);
    EXPECT_NEAR(82, ch(1)->xMax, 1e-9);
    EXPECT_EQ(0, ch(0)->charPos);
    // The replacement char covers the bytes of both glyphs it stands for, so 'z' follows at
    // position 2.
    EXPECT_EQ(2, ch(0)->charLen);
    EXPECT_EQ(2, ch(2)->charPos);
}

TEST_F(TextCollectionTest, NestedActualText) {
    collect(
        "BT /F1 10 Tf 72 700 Td /Span << /ActualText (AB) >> BDC (x) Tj "
        "/Span << /ActualText (C) >> BDC (y) Tj EMC (v) Tj EMC (z) Tj ET");
    // The inner span replaces y alone. After it closes, v comes out as itself although the outer
    // span is still open, because AB has already been written for x.
    EXPECT_EQ("ABCvz", text());
    EXPECT_EQ(0, ch(0)->charPos);
    // Positions count the shown bytes, not the replacement chars: x is 0, y is 1, v is 2 and z is
    // 3, though five chars result.
    EXPECT_EQ(1, ch(2)->charPos);
    EXPECT_EQ(2, ch(3)->charPos);
    EXPECT_EQ(3, ch(4)->charPos);
    EXPECT_NEAR(77, ch(2)->xMin, 1e-9);
}

TEST_F(TextCollectionTest, LigatureGlyphsSplitIntoChars) {
    collect("BT /L 10 Tf 72 700 Td (A) Tj ET");
    ASSERT_EQ("fi", text());
    // The glyph is 667 units wide, 6.67 at size 10, and its box is divided equally between the two
    // chars.
    EXPECT_NEAR(72 + 3.335, ch(0)->xMax, 1e-9);
    EXPECT_NEAR(72 + 3.335, ch(1)->xMin, 1e-9);
    EXPECT_NEAR(72 + 6.67, ch(1)->xMax, 1e-9);
    EXPECT_EQ(ch(0)->charPos, ch(1)->charPos);
}

TEST_F(TextCollectionTest, Type3SizesFromTheGlyphWidths) {
    collect("BT /T3 12 Tf 72 700 Td (mm) Tj ET");
    ASSERT_EQ("mm", text());
    // m is 0.45 wide in text space: 12 * 0.45 / 0.6 * |0.002 / 0.001|.
    EXPECT_NEAR(18, ch(0)->fontSize, 1e-9);
    EXPECT_EQ(0, ch(0)->rot);
    EXPECT_NEAR(72 + 5.4, ch(1)->xMin, 1e-9);
}

TEST_F(TextCollectionTest, ClippedTextIsMarkedWhenAsked) {
    // The clip ends at x 200. The second Td is relative to the first, so 'b' lands at 372, outside
    // it.
    const char *content = "0 0 200 792 re W n BT /F1 10 Tf 72 700 Td (a) Tj 300 0 Td (b) Tj ET";
    collect(content);
    ASSERT_EQ("ab", text());
    EXPECT_EQ(0, ch(1)->clipped);
    // Clipped text is collected either way; the option only decides whether the flag is set.
    control.clipText = 1;
    collect(content);
    EXPECT_EQ(0, ch(0)->clipped);
    EXPECT_EQ(1, ch(1)->clipped);
}

TEST_F(TextCollectionTest, TextDrawnTwiceKeepsOneCopy) {
    collect("BT /F1 10 Tf 72 700 Td (abc) Tj ET BT /F1 10 Tf 72 700 Td (abc) Tj ET");
    ASSERT_EQ(6, count());
    // Duplicates are removed from a copied list, so page->chars still holds all six chars.
    GList *sorted = page->chars->copy();
    // Sorting brings the two copies of each letter next to each other before the duplicate search.
    sorted->sort(&TextChar::cmpX);
    page->removeDuplicates(sorted, 0);
    EXPECT_EQ(3, sorted->getLength());
    EXPECT_EQ(3, page->getNumRemovedDupChars());
    // The visible count reflects what was collected and is not reduced when duplicates are
    // dropped.
    EXPECT_EQ(6, page->getNumVisibleChars());
    delete sorted;
}

TEST_F(TextCollectionTest, UnderlinesFromTheContent) {
    control.underlinesAndLinks = 1;
    collect("BT /F1 10 Tf 72 700 Td (a) Tj ET 72 698 100 1 re f 72 690 m 172 690 l S");
    ASSERT_EQ(2, page->underlines->getLength());
    TextUnderline *u = (TextUnderline *)page->underlines->get(0);
    EXPECT_EQ(1, u->horiz);
    EXPECT_DOUBLE_EQ(72, u->x0);
    EXPECT_DOUBLE_EQ(172, u->x1);
    // A filled rectangle counts as an underline along its middle: 698 plus half its height of 1 is
    // 698.5, flipped to 93.5.
    EXPECT_DOUBLE_EQ(pageH - 698.5, u->y0);
}

}  // namespace
