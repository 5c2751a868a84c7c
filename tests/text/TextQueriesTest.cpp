// Queries on a kept page: the text of a rectangle, word lists in each mode's
// order, content ranges, the search and the point operations, on small
// pages drawn in Courier (every glyph 0.6 em wide).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/GlobalParams.h"
#include "text/TextChar.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/TestDocs.h"

namespace {

// Draws short content streams through a TextOutputDev and then queries the page it keeps. The
// show() helper builds the document, runs the display and returns the page, which stays usable
// until the next show() replaces the device. Content is placed in user space but queries and
// results use device space with y downward, so a baseline at 700 is at 792 - 700 = 92. At size 10
// a Courier char is 6 units wide, and the expected x values follow from that: "alpha beta" from 72
// ends at 132. The search fixture adds three fixed lines and keeps the match box from one search
// to the next.
const double pageH = 792;

class TextQueriesTest : public varntest::TempConfigTest {
  protected:
    TextQueriesTest() : TempConfigTest("varn-queries") {}

    void SetUp() override {
        TempConfigTest::SetUp();
        // Extracting text needs an encoding that can be resolved; with an unknown one getText
        // returns null.
        configure("textEncoding UTF-8");
    }

    // Displays the content on a device without output, kept for queries.
    TextPage *show(const std::string &content, TextLayoutMode mode = layoutReadingOrder) {
        // The mode has to be in control before the device is made from it below.
        control.mode = mode;
        p.reset(new varntest::ContentPage());
        // The font object has to be added, and named F1 in the resources, before build() writes
        // the document, as the content strings refer to it by that name.
        int f = p->w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        p->resources = "<< /Font << /F1 " + varntest::refTo(f) + " >> >>";
        p->build({content});
        dev.reset(new TextOutputDev(nullptr, &control, 0, 0));
        p->display(dev.get());
        return dev->getTextPage();
    }

    // Coordinates are the baseline start in user space. The string goes into the content
    // unescaped, so it must not hold unbalanced parentheses or backslashes.
    static std::string text(const char *s, double x, double y, double size = 10) {
        std::ostringstream o;
        o << "BT /F1 " << size << " Tf " << x << " " << y << " Td (" << s << ") Tj ET\n";
        return o.str();
    }

    // Joins the words in list order, ending each with a space if it has one after it and with a
    // bar if not, so one comparison covers order, text and spacing.
    static std::string words(TextWordList *list) {
        std::string s;
        for (int i = 0; i < list->getLength(); ++i) {
            TextWord *w = list->get(i);
            s += varntest::take(w->getText());
            s += w->getSpaceAfter() ? " " : "|";
        }
        return s;
    }

    std::string rectText(TextPage *page, double x0, double y0, double x1, double y1,
                         int forceEOL = 0) {
        // A null result is reported as a failure and then replaced by an empty string, so that the
        // caller's comparison can still run.
        GString *s = page->getText(x0, y0, x1, y1, forceEOL);
        EXPECT_NE(nullptr, s);
        return s ? varntest::take(s) : "";
    }

    TextOutputControl control;
    std::unique_ptr<varntest::ContentPage> p;
    std::unique_ptr<TextOutputDev> dev;
};

// Two columns: "alpha beta" over "gamma" at x = 72, "delta" at x = 350.
const std::string twoColumns = std::string("BT /F1 10 Tf 72 700 Td (alpha beta) Tj ET\n") +
                               "BT /F1 10 Tf 72 688 Td (gamma) Tj ET\n" +
                               "BT /F1 10 Tf 350 700 Td (delta) Tj ET\n";

//------------------------------------------------------------------------
// rectangles
//------------------------------------------------------------------------

TEST_F(TextQueriesTest, RectangleTextIsLaidOutAsThePhysicalLayout) {
    // The baselines are at 92 and 104, so a rectangle from y 100 to 110 catches "gamma" alone.
    // Char centres lie at 75, 81, 87 and 93, so a right edge of 90 keeps three letters of each
    // word.
    TextPage *page = show(twoColumns);
    EXPECT_EQ("alpha beta  delta\ngamma\n", rectText(page, 0, 0, 612, pageH));
    // The single line of a rectangle gets no end of line unless forced.
    EXPECT_EQ("gamma", rectText(page, 0, 100, 300, 110));
    EXPECT_EQ("gamma\n", rectText(page, 0, 100, 300, 110, 1));
    // A char counts when its centre is inside: half of "alpha" and "gamma".
    EXPECT_EQ("alp\ngam\n", rectText(page, 0, 0, 90, 110));
    // "delta" ends at 380, so nothing lies beyond 500. No text is an empty string and not null.
    EXPECT_EQ("", rectText(page, 500, 0, 612, pageH));
}

TEST_F(TextQueriesTest, RectangleTextWithoutAnEncodingIsNull) {
    TextPage *page = show(twoColumns);
    // Changed after the page was displayed: the encoding is looked up when text is asked for, so a
    // page built under a good one fails too.
    globalParams->setTextEncoding("NoSuchEncoding");
    varntest::ErrorCollector errors;
    EXPECT_EQ(nullptr, page->getText(0, 0, 612, pageH, 0));
    EXPECT_EQ(nullptr, dev->getText(0, 0, 612, pageH));
}

//------------------------------------------------------------------------
// word lists
//------------------------------------------------------------------------

TEST_F(TextQueriesTest, WordListOrderFollowsTheMode) {
    // Drawn right column first, so content order differs from both others.
    std::string content =
        text("delta", 350, 700) + text("alpha beta", 72, 700) + text("gamma", 72, 688);
    // Reading order finishes the left column before the right one. The physical, table and simple
    // modes go across the page line by line, so "delta" comes between "beta" and "gamma". Raw
    // keeps the order of drawing.
    const struct {
        TextLayoutMode mode;
        const char *expected;
    } cases[] = {
        {layoutReadingOrder, "alpha beta gamma delta "},
        {layoutPhysical, "alpha beta delta gamma "},
        {layoutTable, "alpha beta delta gamma "},
        {layoutSimple, "alpha beta delta gamma "},
        {layoutRaw, "delta alpha beta gamma "},
    };
    for (const auto &c : cases) {
        TextPage *page = show(content, c.mode);
        // The list is freed at the end of the round, before the next show() replaces the page it
        // was made from.
        std::unique_ptr<TextWordList> list(page->makeWordList());
        EXPECT_EQ(c.expected, words(list.get())) << c.mode;
        EXPECT_EQ(1, list->primaryLR);
    }
}

TEST_F(TextQueriesTest, AHyphenatedLineEndHasNoSpaceAfter) {
    // The hyphen stays in the word, but the missing space lets a caller join "co-" to the word on
    // the next line. An ordinary line end does count as a space, as after "now".
    show(text("co-", 72, 700) + text("operate now", 72, 688));
    std::unique_ptr<TextWordList> list(dev->makeWordList());
    EXPECT_EQ("co-|operate now ", words(list.get()));
}

TEST_F(TextQueriesTest, RectangleWordListTakesTheCharsWhoseCentreIsInside) {
    TextPage *page = show(twoColumns);
    // The left column ends at 132 and "delta" starts at 350, so a left edge of 300 separates them
    // cleanly.
    std::unique_ptr<TextWordList> list(page->makeWordListForRect(300, 0, 612, pageH));
    EXPECT_EQ("delta ", words(list.get()));
    std::unique_ptr<TextWordList> none(dev->makeWordListForRect(0, 0, 10, 10));
    // A rectangle without text gives an empty list, not a null one, and its primary direction is
    // then left to right.
    EXPECT_EQ(0, none->getLength());
    EXPECT_EQ(1, none->primaryLR);
}

TEST_F(TextQueriesTest, RepeatedWordListsKeepOverlappingText) {
    // Set before show(), because the device is made from control there.
    control.splitOverlappingText = 1;
    // The same words twice in different colours, one over the other.
    std::string content = "0 0 0 rg " + text("shadow text", 72, 700) + "0.8 0.8 0.8 rg " +
                          text("shadow text", 72.5, 700.5) + "0 0 0 rg " + text("plain", 72, 600);
    TextPage *page = show(content);
    // Taken before any list is built. Building one sets overlapping chars aside for the layout,
    // and they must be back in the page afterwards.
    int nChars = page->chars->getLength();
    std::unique_ptr<TextWordList> first(page->makeWordList());
    std::unique_ptr<TextWordList> inRect(page->makeWordListForRect(0, 0, 612, pageH));
    std::unique_ptr<TextWordList> again(page->makeWordList());
    // If the chars set aside were lost, the count would drop here and the later lists would lack
    // the second "shadow text". The rectangle list is built in between to show that it puts them
    // back as well.
    EXPECT_EQ(nChars, page->chars->getLength());
    EXPECT_EQ(words(first.get()), words(again.get()));
    EXPECT_EQ(words(first.get()), words(inRect.get()));
    std::string all = words(first.get());
    EXPECT_NE(std::string::npos, all.find("plain")) << all;
    EXPECT_NE(std::string::npos, all.find("shadow")) << all;
}

TEST_F(TextQueriesTest, WordBoxesOnARotatedPageAreInPageSpace) {
    // Every run turned a quarter, top to bottom: the page's primary rotation
    // is 1.  The shadowed run is set aside as overlapping text when asked.
    std::string content =
        "BT /F1 10 Tf 0 -1 1 0 300 700 Tm (going down) Tj ET\n"
        "BT /F1 10 Tf 0 -1 1 0 288 700 Tm (and down) Tj ET\n"
        "BT /F1 10 Tf 0 -1 1 0 200 700 Tm (shadow) Tj ET\n"
        "0.8 g BT /F1 10 Tf 0 -1 1 0 200.5 699.5 Tm (shadow) Tj ET\n";
    for (int split = 0; split < 2; ++split) {
        control.splitOverlappingText = split;
        TextPage *page = show(content);
        std::unique_ptr<TextWordList> list(page->makeWordList());
        std::string all = words(list.get());
        // With splitting on, the shadowed run is laid out by itself and both copies appear; with
        // it off the near copy, half a unit away, is taken for a duplicate and one is left.
        EXPECT_EQ(split ? "going down and down shadow shadow " : "going down and down shadow ",
                  all);
        for (int i = 0; i < list->getLength(); ++i) {
            TextWord *w = list->get(i);
            double x0, y0, x1, y1, cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
            w->getBBox(&x0, &y0, &x1, &y1);
            // The layout turns the chars to work on them upright. Asking for the box of the same
            // content range gives a second value in page space, so a word box left in turned
            // coordinates would differ from it.
            ASSERT_TRUE(
                page->findCharRange(w->getCharPos(), w->getCharLen(), &cx0, &cy0, &cx1, &cy1));
            EXPECT_NEAR(cx0, x0, 1e-6) << split << " " << i;
            EXPECT_NEAR(cy0, y0, 1e-6) << split << " " << i;
            EXPECT_NEAR(cx1, x1, 1e-6) << split << " " << i;
            EXPECT_NEAR(cy1, y1, 1e-6) << split << " " << i;
            EXPECT_EQ(1, w->getRotation()) << split << " " << i;
        }
    }
}

TEST_F(TextQueriesTest, UnderlinesAreMarkedAliveOnEveryBuild) {
    // Underline capture is off unless asked for, and has to be on while the content is drawn.
    control.underlinesAndLinks = 1;
    // Rotated text with a thin filled rectangle under (beside) its first word.
    std::string content =
        "BT /F1 10 Tf 0 -1 1 0 300 700 Tm (marked plain) Tj ET\n"
        "299 664 1 36 re f\n"
        "BT /F1 10 Tf 0 -1 1 0 288 700 Tm (more words) Tj ET\n";
    TextPage *page = show(content);
    // The rectangle runs from y 700 down to 664, which is 36 units or the six letters of "marked",
    // and lies just left of the baseline at x 300, the side below the letters.
    ASSERT_EQ(1, page->underlines->getLength());
    TextUnderline *u = (TextUnderline *)page->underlines->get(0);
    double before[4] = {u->x0, u->y0, u->x1, u->y1};
    // Laying out rotated text has to turn the underlines along with it. If they were not turned
    // back after each build, the second round would look for them in the wrong place and the saved
    // coordinates would no longer match.
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<TextWordList> list(page->makeWordList());
        ASSERT_EQ(4, list->getLength());
        EXPECT_TRUE(list->get(0)->isUnderlined()) << round;
        EXPECT_FALSE(list->get(1)->isUnderlined()) << round;
    }
    EXPECT_EQ(before[0], u->x0);
    EXPECT_EQ(before[1], u->y0);
    EXPECT_EQ(before[2], u->x1);
    EXPECT_EQ(before[3], u->y1);
}

TEST_F(TextQueriesTest, CharRangeIsTheBoxOfTheCharsInIt) {
    TextPage *page = show(twoColumns);
    double x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    // "alpha beta" is content bytes 0..9 of the first string.
    ASSERT_TRUE(page->findCharRange(0, 5, &x0, &y0, &x1, &y1));
    EXPECT_NEAR(72, x0, 1e-6);
    // Five chars of 6 units, so the box ends at 102.
    EXPECT_NEAR(72 + 30, x1, 1e-6);
    EXPECT_LT(y0, y1);
    double keep = 123;
    // One variable serves for the four outputs, so a write to any of them on failure would show.
    // The ranges refused are one past the content, an empty one, and one whose start plus length
    // does not fit an int.
    EXPECT_FALSE(page->findCharRange(100000, 5, &keep, &keep, &keep, &keep));
    EXPECT_FALSE(page->findCharRange(0, 0, &keep, &keep, &keep, &keep));
    EXPECT_FALSE(page->findCharRange(2147483647, 2147483647, &keep, &keep, &keep, &keep));
    EXPECT_EQ(123, keep);
    EXPECT_EQ(1, dev->findCharRange(0, 5, &x0, &y0, &x1, &y1));
}

//------------------------------------------------------------------------
// search
//------------------------------------------------------------------------

class TextFindTest : public TextQueriesTest {
  protected:
    // "The" starts at 72, the "the" of the second line at 72 + 3 * 6 = 90, and in the third line
    // "then" at 72 and "the" at 72 + 5 * 6 = 102.
    void SetUp() override {
        TextQueriesTest::SetUp();
        page = show(text("The cat sat", 72, 700) + text("on the mat", 72, 688) +
                    text("then the end", 72, 676));
    }

    // Finds s and returns the match's xMin, yMin (rounded), or "-".
    std::string find(const char *s, int startAtTop, int stopAtBottom, int startAtLast,
                     int stopAtLast, int caseSensitive, int backward, int wholeWord) {
        // Each byte becomes one Unicode value, so s has to be plain ASCII.
        std::vector<unsigned int> u(s, s + strlen(s));
        // The four box members are input as well as output: with neither start flag set the search
        // begins at x0, y0, and with neither stop flag it ends at x1, y1. A match overwrites them.
        if (!dev->findText(u.data(), (int)u.size(), startAtTop, stopAtBottom, startAtLast,
                           stopAtLast, caseSensitive, backward, wholeWord, &x0, &y0, &x1, &y1)) {
            return "-";
        }
        return std::to_string((int)(x0 + 0.5)) + "," + std::to_string((int)(y0 + 0.5));
    }

    TextPage *page;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

TEST_F(TextFindTest, RepeatedSearchesFromTheLastMatchWalkThroughTheMatches) {
    // Lines' tops at 85.7, 97.7 and 109.7 in device space.
    const struct {
        const char *name;
        const char *s;
        int caseSensitive, backward, wholeWord;
        // Results of successive calls, with "-" once the matches run out. The second "-" in the
        // first row checks that searching again after a failure does not wrap round to the top.
        std::vector<std::string> matches;
    } cases[] = {
        {"forward", "the", 0, 0, 0, {"72,86", "90,98", "72,110", "102,110", "-", "-"}},
        {"backward from the bottom", "the", 0, 1, 0, {"102,110", "72,110", "90,98", "72,86", "-"}},
        {"whole words skip then", "the", 0, 0, 1, {"72,86", "90,98", "102,110", "-"}},
        {"case sensitive", "the", 1, 0, 0, {"90,98", "72,110", "102,110", "-"}},
        {"folded search text", "THE", 0, 0, 0, {"72,86", "90,98"}},
        {"case sensitive capitals", "THE", 1, 0, 0, {"-"}},
        {"inside words", "at", 0, 0, 0, {"102,86", "126,86", "120,98", "-"}},
        {"not inside words", "at", 0, 0, 1, {"-"}},
    };
    for (const auto &c : cases) {
        // The first call starts from the top, or from the bottom when searching backward; later
        // calls go on from the last match.
        for (size_t i = 0; i < c.matches.size(); ++i) {
            EXPECT_EQ(c.matches[i],
                      find(c.s, i == 0, 1, i > 0, 0, c.caseSensitive, c.backward, c.wholeWord))
                << c.name << " " << i;
        }
    }
    // A failed search leaves the outputs as they were.
    find("the", 1, 1, 0, 0, 0, 1, 0);
    EXPECT_EQ("-", find("nowhere", 1, 1, 0, 0, 0, 0, 0));
    // These values come from the backward search before the failed one, whose match was the last
    // "the" on the page.
    EXPECT_EQ(102, (int)(x0 + 0.5));
    EXPECT_NEAR(102 + 3 * 6, x1, 1e-9);
}

TEST_F(TextFindTest, SearchBetweenGivenPointsAndUpToTheLastMatch) {
    // From the caller's start point down to its end point.
    x0 = 0, y0 = 90, x1 = 612, y1 = 110;
    // The first line's top, 85.7, is above the start at y 90, so its "The" is passed over and the
    // match is on the second line.
    EXPECT_EQ("90,98", find("the", 0, 0, 0, 0, 0, 0, 0));
    // Set again because the match above overwrote them. The end at y 97 comes just before the
    // second line's top at 97.7, so nothing is found.
    x0 = 0, y0 = 90, x1 = 0, y1 = 97;
    EXPECT_EQ("-", find("the", 0, 0, 0, 0, 0, 0, 0));
    x0 = 0, y0 = 90, x1 = 0, y1 = 97;
    // The same points, but stopping at the bottom makes the search ignore the end point.
    EXPECT_EQ("90,98", find("the", 0, 1, 0, 0, 0, 0, 0));
    // From the top, stopping before the last match.
    EXPECT_EQ("102,110", find("the", 1, 1, 0, 0, 0, 1, 0));
    // The backward search has just made the last "the" on the page the last match, so the first
    // one is well before the stopping place.
    EXPECT_EQ("72,86", find("the", 1, 0, 0, 1, 0, 0, 0));
    // Empty search text matches nowhere, rather than everywhere.
    EXPECT_EQ("-", find("", 1, 1, 0, 0, 0, 0, 0));
}

//------------------------------------------------------------------------
// points and positions
//------------------------------------------------------------------------

TEST_F(TextQueriesTest, PointsMapToPositionsInTheFindColumns) {
    TextPage *page = show(twoColumns + "BT /F1 10 Tf 0 1 -1 0 500 300 Tm (rotated) Tj ET\n");
    // Between the columns, nearer the right one.
    TextPosition pos;
    // The columns span 72 to 132 and 350 to 380. From x 300 the right one is 50 away and the left
    // one 168.
    ASSERT_TRUE(page->findPointNear(300, 95, &pos));
    double x, y;
    ASSERT_TRUE(page->getColumnLowerLeft(pos.colIdx, &x, &y));
    EXPECT_NEAR(350, x, 1e-6);
    // From x 160 the left column is 28 away and the right one 190.
    ASSERT_TRUE(page->findPointNear(160, 95, &pos));
    ASSERT_TRUE(page->getColumnLowerLeft(pos.colIdx, &x, &y));
    EXPECT_NEAR(72, x, 1e-6);
    // Over rotated text, or over nothing: inside no column.
    EXPECT_FALSE(page->checkPointInside(495, 470));
    // The turned run rises from user y 300 to 342, which is device 492 to 450, so this point does
    // lie on its letters. Rotated text is in none of the columns used for finding.
    EXPECT_FALSE(page->findPointInside(495, 470, &pos));
    EXPECT_FALSE(page->checkPointInside(300, 95));
    EXPECT_TRUE(page->checkPointInside(80, 90));

    // "alpha beta": the point in "beta" selects the word and the line.
    ASSERT_TRUE(page->findPointInside(72 + 6 * 7.2, 90, &pos));
    // The x is 7.2 char widths into the line, so the position is at index 7, within the "b", "e",
    // "t", "a" that take up 6 to 9.
    EXPECT_EQ(0, pos.parIdx);
    EXPECT_EQ(0, pos.lineIdx);
    EXPECT_EQ(7, pos.charIdx);
    TextPosition start, end;
    ASSERT_TRUE(page->findWordPoints(72 + 6 * 7.2, 90, &start, &end));
    EXPECT_EQ(6, start.charIdx);
    // The end is the position after the last char, 6 + 4, and the line's end below is 10 for the
    // same reason.
    EXPECT_EQ(10, end.charIdx);
    ASSERT_TRUE(page->findLinePoints(72 + 6 * 7.2, 90, &start, &end));
    EXPECT_EQ(0, start.charIdx);
    EXPECT_EQ(10, end.charIdx);

    ASSERT_TRUE(page->convertPosToPointUpper(&end, &x, &y));
    EXPECT_NEAR(72 + 60, x, 1e-6);
    EXPECT_NEAR(92 - 8, y, 1e-6);  // baseline less 0.8 font sizes
    // The left edge is the column's and does not depend on the char index, though the position is
    // at the end of the line.
    ASSERT_TRUE(page->convertPosToPointLeftEdge(&end, &x, &y));
    EXPECT_NEAR(72, x, 1e-6);
    ASSERT_TRUE(page->getColumnUpperRight(start.colIdx, &x, &y));
    EXPECT_NEAR(92 - 8, y, 1e-6);
}

TEST_F(TextQueriesTest, PositionsOutsideTheFindColumnsAreRefused) {
    TextPage *page = show(twoColumns);
    double x = 7, y = 7;
    TextPosition pos;
    ASSERT_TRUE(page->findPointInside(80, 90, &pos));
    // Each entry spoils one index, in the order column, paragraph, line, char. The line has 10
    // chars, so positions 0 to 10 exist and 11 is the first one too many.
    TextPosition bad[] = {
        TextPosition(-1, 0, 0, 0),          TextPosition(99, 0, 0, 0),
        TextPosition(pos.colIdx, 5, 0, 0),  TextPosition(pos.colIdx, 0, 9, 0),
        TextPosition(pos.colIdx, 0, 0, -1), TextPosition(pos.colIdx, 0, 0, 11),
    };
    for (TextPosition &b : bad) {
        EXPECT_FALSE(page->convertPosToPointUpper(&b, &x, &y));
        EXPECT_FALSE(page->convertPosToPointLower(&b, &x, &y));
        EXPECT_FALSE(page->convertPosToPointLeftEdge(&b, &x, &y));
        EXPECT_FALSE(page->convertPosToPointRightEdge(&b, &x, &y));
    }
    EXPECT_FALSE(page->getColumnUpperRight(-1, &x, &y));
    EXPECT_FALSE(page->getColumnLowerLeft(99, &x, &y));
    // Both outputs still hold their starting values, so none of the refused calls wrote to them.
    EXPECT_EQ(7, x);
    EXPECT_EQ(7, y);
    // The position after the last char is a real one and is accepted, which fixes the upper limit
    // from the other side.
    TextPosition last(pos.colIdx, 0, 0, 10);
    EXPECT_TRUE(page->convertPosToPointLower(&last, &x, &y));
}

}  // namespace
