// The page writers: the block-analysis modes on small pages drawn in Courier
// (every glyph 0.6 em wide), the raw, simple2 and line-printer writers on
// hand-placed chars, the cell arithmetic of the physical layout on
// hand-built columns, and the dispatcher's encodings, end-of-line kinds and
// page breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "text/TextChar.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/TempFiles.h"
#include "TextTestChars.h"

namespace {

// Takes the length rather than relying on a terminator, so zero bytes survive: UCS-2 output has
// one in front of each ASCII char. The stream must point to a std::string.
void appendTo(void *stream, const char *text, int len) {
    ((std::string *)stream)->append(text, (size_t)len);
}

// Every piece the writer hands over, in order.
void collectPieces(void *stream, const char *text, int len) {
    ((std::vector<std::string> *)stream)->emplace_back(text, (size_t)len);
}

// Text drawn at a user-space position of a 612 x 792 page.
struct TextRun {
    double x, y, size;
    std::string text;
};

// Gives each run its own BT/ET pair. Td moves relative to the current line start, and BT resets
// that to the origin, so x and y act as absolute positions. The text goes between the parentheses
// unescaped: a test can pass PDF octal escapes, but a lone parenthesis or backslash would break
// the string.
std::string contentOf(const std::vector<TextRun> &runs) {
    std::ostringstream s;
    for (const TextRun &r : runs) {
        s << "BT /F1 " << r.size << " Tf " << r.x << " " << r.y << " Td (" << r.text << ") Tj ET\n";
    }
    return s.str();
}

// Offers two ways to a page. build() draws runs through a real content stream and font, and
// writeBuilt() displays that page as often as wanted; writeHand() skips the drawing and writes
// chars placed at exact boxes. The first uses this fixture's control, the second the control
// inside the hand page, so an option must be set on the matching one.
class TextWritersTest : public varntest::TempConfigTest {
  protected:
    TextWritersTest() : TempConfigTest("varn-writers") {}

    void SetUp() override {
        TempConfigTest::SetUp();
        // Page breaks are off by default here, so expected strings end without a form feed. A test
        // that wants one, or another encoding, sets it after this point.
        configure("textEncoding UTF-8");
        globalParams->setTextPageBreaks(0);
    }

    void build(const std::vector<TextRun> &runs) {
        // The font is added first because the resources refer to it by its object number. It has
        // no widths of its own: Courier's 0.6 em makes each char 6 pt wide at size 10, the basis
        // of the positions worked out in the tests.
        int f = p.w.addObject(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier "
            "/Encoding /WinAnsiEncoding >>");
        p.resources = "<< /Font << /F1 " + varntest::refTo(f) + " >> >>";
        p.build({contentOf(runs)});
    }

    // The page's text in the given mode, written through a callback.
    std::string write(const std::vector<TextRun> &runs, TextLayoutMode mode) {
        build(runs);
        return writeBuilt(mode);
    }
    // Writes the page last built without rebuilding it, so one page can be compared across modes
    // and settings. The check of isOk() comes after display, since a write can fail there even if
    // the device opened well.
    std::string writeBuilt(TextLayoutMode mode) {
        control.mode = mode;
        std::string out;
        TextOutputDev dev(&appendTo, &out, &control);
        p.display(&dev);
        EXPECT_TRUE(dev.isOk());
        return out;
    }

    // A page of hand-placed chars written through TextPage::write.
    std::string writeHand(varntest::HandPage &hp, TextLayoutMode mode) {
        // Only the mode is replaced; a pitch or line spacing the test put into the page's control
        // beforehand stays in force.
        hp.page.control.mode = mode;
        std::string out;
        EXPECT_TRUE(hp.page.write(&out, &appendTo));
        return out;
    }

    TextOutputControl control;
    varntest::ContentPage p;
};

// Chars of a string laid left to right from x, 6 wide, on a line whose top
// is y; the page owns them.
void addText(varntest::HandPage &hp, const std::string &s, double x, double y, double fontSize = 10,
             int rot = 0) {
    for (size_t i = 0; i < s.size(); ++i) {
        // The advance stays 6 whatever the font size, so chars touch each other and leave no gap
        // inside a word; fontSize sets only the height of the box and the size recorded for the
        // char.
        double x0 = x + 6 * (double)i;
        hp.add((unsigned char)s[i], x0, y, x0 + 6, y + fontSize, rot, fontSize);
    }
}

//------------------------------------------------------------------------
// reading order
//------------------------------------------------------------------------

TEST_F(TextWritersTest, ReadingOrderJoinsParagraphsAndSeparatesColumns) {
    std::vector<TextRun> runs = {
        {72, 700, 10, "alpha beta"}, {72, 688, 10, "gamma"},  {72, 676, 10, "inter-"},
        {72, 664, 10, "national"},   {350, 700, 10, "delta"}, {350, 688, 10, "epsilon"},
    };
    // One output line per paragraph, the hyphen dropped with no space, an
    // empty line after each column.
    EXPECT_EQ("alpha beta gamma international\n\ndelta epsilon\n\n",
              write(runs, layoutReadingOrder));
}

TEST_F(TextWritersTest, ReadingOrderKeepsADropCapitalWithItsParagraph) {
    // The T is 0.6 * 36 = 21.6 pt wide and ends at x = 93.6, leaving 6.4 pt before the lines at
    // 100. That gap comes out as the space in "T he". The last line returns to x = 72 below the T
    // and still belongs to the same paragraph.
    std::vector<TextRun> runs = {{72, 664, 36, "T"},
                                 {100, 688, 10, "he quick brown"},
                                 {100, 676, 10, "fox jumps over"},
                                 {72, 652, 10, "the lazy dog"}};
    EXPECT_EQ("T he quick brown fox jumps over the lazy dog\n\n", write(runs, layoutReadingOrder));
}

TEST_F(TextWritersTest, ReadingOrderSoftHyphenJoinsToo) {
    // The doubled backslash leaves \255 in the content stream, an octal escape for byte 0xAD. It
    // is dropped at the line end just as a plain hyphen is, and no space takes its place.
    std::vector<TextRun> runs = {{72, 700, 10, "co\\255"}, {72, 688, 10, "operate"}};
    EXPECT_EQ("cooperate\n\n", write(runs, layoutReadingOrder));
}

//------------------------------------------------------------------------
// physical, table, simple and simple2
//------------------------------------------------------------------------

TEST_F(TextWritersTest, PhysicalLayoutKeepsIndentsAndColumnGaps) {
    // Three font sizes of indent are 30 / (0.33 * 10) = 9 cells.
    EXPECT_EQ("first line\n         indented\n",
              write({{72, 700, 10, "first line"}, {102, 688, 10, "indented"}}, layoutPhysical));
}

TEST_F(TextWritersTest, PhysicalLayoutPutsSideBySideColumnsTwoCellsApart) {
    // The first column is 10 cells wide, so the second starts at cell 10 + 2 = 12 and "gamma" is
    // padded with 7 spaces to reach it. The 218 pt between the columns on the page play no part in
    // the width of the gap.
    std::vector<TextRun> runs = {{72, 700, 10, "alpha beta"},
                                 {72, 688, 10, "gamma"},
                                 {350, 700, 10, "delta"},
                                 {350, 688, 10, "epsilon"}};
    EXPECT_EQ("alpha beta  delta\ngamma       epsilon\n", write(runs, layoutPhysical));
}

TEST_F(TextWritersTest, SimpleLayoutWritesAnEmptyLineForALargeGap) {
    // The baselines step down by 12 and then by 28. At size 10 the first step is an ordinary line
    // change, while the second leaves exactly one empty line.
    std::vector<TextRun> runs = {
        {72, 700, 10, "one"}, {72, 688, 10, "two"}, {72, 660, 10, "three"}};
    EXPECT_EQ("one\ntwo\n\nthree\n", write(runs, layoutSimple));
}

TEST_F(TextWritersTest, SimpleLayoutPlacesPiecesOfALineByHalfFontSizes) {
    // 278 pt between the pieces' edges at 5 pt a cell gives 56 cells after
    // the first piece's 10.
    std::vector<TextRun> runs = {{72, 700, 10, "alpha beta"}, {410, 700, 10, "delta"}};
    EXPECT_EQ("alpha beta" + std::string(56, ' ') + "delta\n", write(runs, layoutSimple));
}

TEST_F(TextWritersTest, Simple2JoinsACharToTheBandItOverlapsMost) {
    struct Case {
        const char *name;
        double yMin, yMax;
        const char *expected;
    };
    const Case cases[] = {
        // 7 of 12 in the upper band, 3 in the lower: the upper one.
        {"mostly upper", 103, 115, "abx\ncd\n"},
        // 2 of 22 upper, 10 lower: the lower one.
        {"mostly lower", 108, 130, "ab\ncdx\n"},
        // Over 20% of nothing: a band of its own between the two.
        {"between", 110.5, 111.5, "ab\nx\ncd\n"},
    };
    // The bands are y 100 to 110 for "ab" and 112 to 122 for "cd". The extra char always sits at x
    // = 12, right after two chars of 6, so it would follow either word without a space and only
    // its vertical extent decides the line.
    for (const Case &c : cases) {
        varntest::HandPage hp;
        addText(hp, "ab", 0, 100);
        addText(hp, "cd", 0, 112);
        hp.add('x', 12, c.yMin, 18, c.yMax);
        EXPECT_EQ(c.expected, writeHand(hp, layoutSimple2)) << c.name;
    }
}

TEST_F(TextWritersTest, Simple2WritesEachRotationAsItsOwnColumn) {
    varntest::HandPage hp;
    // The rotated chars are added between the two upright words and lie beside them at y 100 to
    // 112. They must still come out after both upright lines, and as one line, since rotation 1
    // runs down the page from 'r' to 's'.
    addText(hp, "up", 0, 100);
    hp.add('r', 300, 100, 310, 106, 1);
    hp.add('s', 300, 106, 310, 112, 1);
    addText(hp, "on", 0, 112);
    EXPECT_EQ("up\non\nrs\n", writeHand(hp, layoutSimple2));
}

//------------------------------------------------------------------------
// cells of the physical layout on hand-built columns
//------------------------------------------------------------------------

class PhysCellsTest : public TextWritersTest {
  protected:
    // A column of one-word lines at x, from top y, 12 apart, one paragraph.
    TextColumn *column(const std::vector<std::string> &lines, double x, double y,
                       double fontSize = 10) {
        // Builds the nesting from the inside out: chars into a word, the word into a line, lines
        // into one paragraph, the paragraph into the column. The chars belong to hp, while the
        // column and what hangs below it are released by TextPage::deleteColumns, so each test
        // passes its columns there.
        GList *lineList = new GList();
        double x1 = x, y1 = y;
        for (size_t i = 0; i < lines.size(); ++i) {
            double top = y + 12 * (double)i;
            GList *chars = new GList();
            for (size_t k = 0; k < lines[i].size(); ++k) {
                double x0 = x + 6 * (double)k;
                chars->append(hp.add((unsigned char)lines[i][k], x0, top, x0 + 6, top + fontSize, 0,
                                     fontSize));
            }
            GList *words = new GList();
            words->append(new TextWord(chars, 0, chars->getLength(), 0, 0, 1, 0));
            // The list only carries the chars into the TextWord constructor. Deleting it leaves
            // the chars themselves alone, as hp owns them.
            delete chars;
            double right = x + 6 * (double)lines[i].size();
            lineList->append(new TextLine(words, x, top, right, top + fontSize, fontSize));
            // The column is as wide as its longest line: "first" and "second" at x = 72 end at 102
            // and 108, so xMax is 108. The bottom is simply that of the last line, because tops
            // only increase.
            x1 = std::max(x1, right);
            y1 = top + fontSize;
        }
        GList *pars = new GList();
        pars->append(new TextParagraph(lineList, 0));
        return new TextColumn(pars, x, y, x1, y1);
    }

    // Sets the mode before the call, as the placement depends on it, and returns the number of
    // rows used. The encoding comes with a reference that has to be given back, or the map would
    // leak on each call.
    int assign(GList *columns, TextLayoutMode mode) {
        hp.page.control.mode = mode;
        UnicodeMap *uMap = globalParams->getTextEncoding();
        int rows = hp.page.assignPhysLayoutPositions(columns, uMap);
        uMap->decRefCnt();
        return rows;
    }

    varntest::HandPage hp;
};

TEST_F(PhysCellsTest, TableSlackCountsANearlyTouchingColumnAsLyingRight) {
    // c starts 7 pt inside d, which is 200 pt wide: within 5% (10 pt).
    for (TextLayoutMode mode : {layoutPhysical, layoutTable}) {
        // Columns are built anew for each mode, because deleteColumns at the end of the round
        // frees them.
        GList *columns = new GList();
        TextColumn *d = column({std::string(33, 'd')}, 72, 100);
        TextColumn *c = column({"cc"}, 265, 200);
        // The 33 chars give a width of 198; moving the edge to 272 makes it exactly 200, so the 5%
        // slack is 10 pt and the overlap of 272 - 265 = 7 falls within it.
        d->xMax = 272;
        columns->append(d);
        columns->append(c);
        int rows = assign(columns, mode);
        if (mode == layoutTable) {
            EXPECT_EQ(33 + 2, c->px);
            EXPECT_EQ(2, c->py);  // below d with one empty row
            EXPECT_EQ(3, rows);
        } else {
            // Without the slack the two columns overlap in x, so c is not to the right of d and
            // starts at cell 0. The row is the same in both modes.
            EXPECT_EQ(0, c->px);
            EXPECT_EQ(2, c->py);
            EXPECT_EQ(3, rows);
        }
        TextPage::deleteColumns(columns);
    }
}

TEST_F(PhysCellsTest, ColumnsAndLinesGetCellsFromTheirPositions) {
    GList *columns = new GList();
    TextColumn *a = column({"first", "second"}, 72, 100);
    TextColumn *b = column({"right"}, 300, 100);
    TextColumn *below = column({"under"}, 72, 200);
    // The columns are listed in reverse of their order on the page, so the expected cells must
    // come from the positions and not from the order of the list.
    columns->append(below);
    columns->append(b);
    columns->append(a);
    int rows = assign(columns, layoutPhysical);
    EXPECT_EQ(0, a->px);
    EXPECT_EQ(6, a->pw);
    EXPECT_EQ(2, a->ph);
    // The widest line of a, "second", takes 6 cells, and two more separate the columns. The third
    // column starts at the left again because it shares a's x range, and it counts its rows from
    // the bottom of a.
    EXPECT_EQ(6 + 2, b->px);
    EXPECT_EQ(0, b->py);
    EXPECT_EQ(2 + 1, below->py);  // one empty row after a
    EXPECT_EQ(4, rows);
    TextPage::deleteColumns(columns);
}

TEST_F(PhysCellsTest, AFixedPitchPlacesColumnsByTheirLeftEdge) {
    // A pitch of 0 or below means none is set, and b falls back to two cells past its neighbour. A
    // pitch of 6 puts it at 300 / 6 = 50. At 0.001 the plain quotient would be 300000, and the
    // result is held at 1000.
    const struct {
        double pitch;
        int px;
    } cases[] = {{0, 6 + 2}, {6, 300 / 6}, {-6, 6 + 2}, {0.001, 1000}};
    for (const auto &c : cases) {
        hp.page.control.fixedPitch = c.pitch;
        GList *columns = new GList();
        columns->append(column({"first", "second"}, 72, 100));
        TextColumn *b = column({"right"}, 300, 100);
        columns->append(b);
        assign(columns, layoutPhysical);
        EXPECT_EQ(c.px, b->px) << c.pitch;
        TextPage::deleteColumns(columns);
    }
}

TEST_F(PhysCellsTest, AStaircaseOfColumnsGoesPastEachColumnItStartsBeyond) {
    // Columns 10 apart along x and 12 apart down the page, each 12 wide:
    // a column overlaps the one before it and starts beyond the one before
    // that, so it goes two cells past that one's end, until the row limit.
    const int n = 3000;
    GList *columns = new GList();
    std::vector<TextColumn *> stairs;
    // Built from the last step to the first: inserting at the front keeps stairs[i] equal to step
    // i, while the list given to the page runs the opposite way.
    for (int i = n - 1; i >= 0; --i) {
        stairs.insert(stairs.begin(), column({"ab"}, 72 + 10.0 * i, 100 + 12.0 * i));
        columns->append(stairs.front());
    }
    int rows = assign(columns, layoutPhysical);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // Each step of two adds the width 2 and the gap 2, so px runs 0, 0, 4, 4, 8, 8 and so on;
        // step 5 gives 4 * (5 / 2) = 8 with integer division. From step 2000 on the value stays at
        // 4000.
        EXPECT_EQ(std::min(4 * (i / 2), 4000), stairs[i]->px);
        // Every column takes one row and is followed by an empty one. The last starts at row 2 *
        // 2999 = 5998, which makes 5999 rows in all.
        EXPECT_EQ(2 * i, stairs[i]->py);
    }
    EXPECT_EQ(2 * n - 1, rows);
    TextPage::deleteColumns(columns);
}

TEST_F(PhysCellsTest, CellWidthsCountCodePointsInUnicodeAndBytesOtherwise) {
    GList *columns = new GList();
    TextColumn *col = column({"ab"}, 72, 100);
    TextLine *line = (TextLine *)((TextParagraph *)col->paragraphs->get(0))->lines->get(0);
    // The line is the char followed by 'b'.
    const struct {
        const char *encoding;
        unsigned int c;
        int pw;
    } cases[] = {
        {"UTF-8", 0x5d0, 2},                        // alef: two bytes, one code point
        {"UCS-2", 0x5d0, 2},                        // two bytes
        {"Latin1", 0x5d0, 1},                       // no code at all
        {"Latin1", 0xe9, 2},  {"ASCII7", 0xa9, 4},  // "(c)"
    };
    for (const auto &c : cases) {
        line->text[0] = c.c;
        // The encoding has to be selected before the map is fetched, because getTextEncoding()
        // returns the map for the current name.
        globalParams->setTextEncoding(c.encoding);
        UnicodeMap *uMap = globalParams->getTextEncoding();
        hp.page.computeLinePhysWidth(line, uMap);
        uMap->decRefCnt();
        EXPECT_EQ(c.pw, line->pw) << c.encoding;
    }
    // This column is never laid out; it goes into the list only so that deleteColumns can free it.
    columns->append(col);
    TextPage::deleteColumns(columns);
}

//------------------------------------------------------------------------
// raw
//------------------------------------------------------------------------

TEST_F(TextWritersTest, RawSpacingFollowsTheGeometry) {
    struct Case {
        const char *name;
        double dx, dy;  // the second char's offset from where it would touch
        int spaceAfter;
        const char *expected;
    };
    // At size 10 the cases stand on both sides of each limit: a space appears between gaps of 1
    // and 2 pt, a new line between drops of 4 and 6 pt or steps back of 1 and 3 pt. The space flag
    // gives a space even where the chars touch.
    const Case cases[] = {
        {"touching", 0, 0, 0, "ab\n"},          {"gap of 0.1 size", 1, 0, 0, "ab\n"},
        {"gap of 0.2 size", 2, 0, 0, "a b\n"},  {"space flag", 0, 0, 1, "a b\n"},
        {"down by 0.4 size", 0, 4, 0, "ab\n"},  {"down by 0.6 size", 0, 6, 0, "a\nb\n"},
        {"back by 0.1 size", -1, 0, 0, "ab\n"}, {"back by 0.3 size", -3, 0, 0, "a\nb\n"},
    };
    for (const Case &c : cases) {
        varntest::HandPage hp;
        hp.add('a', 100, 100, 106, 110)->spaceAfter = (unsigned char)c.spaceAfter;
        hp.add('b', 106 + c.dx, 100 + c.dy, 112 + c.dx, 110 + c.dy);
        EXPECT_EQ(c.expected, writeHand(hp, layoutRaw)) << c.name;
    }
}

TEST_F(TextWritersTest, RawEndsARunOfOneRotationWithAnEndOfLine) {
    varntest::HandPage hp;
    // The 'b' touches the 'a' and has the same top, so neither a gap nor a drop explains the line
    // end after 'a'; the change of rotation does. 'c' continues straight below 'b' and stays on
    // its line.
    hp.add('a', 100, 100, 106, 110);
    hp.add('b', 106, 100, 112, 106, 1);
    hp.add('c', 106, 106, 112, 112, 1);
    EXPECT_EQ("a\nbc\n", writeHand(hp, layoutRaw));
}

TEST_F(TextWritersTest, RawOutputComesInPiecesOfAboutAThousandBytes) {
    varntest::HandPage hp;
    // Fills rows of 80 touching chars, 12 pt apart. 1500 chars make 18 full rows and one of 60,
    // hence 19 line ends and 1519 bytes in total.
    for (int i = 0; i < 1500; ++i) {
        hp.add('a' + i % 26, 6 * (i % 80), 12 * (i / 80), 6 * (i % 80) + 6, 12 * (i / 80) + 10);
    }
    hp.page.control.mode = layoutRaw;
    std::vector<std::string> pieces;
    ASSERT_TRUE(hp.page.write(&pieces, &collectPieces));
    ASSERT_EQ(2u, pieces.size());
    // Cut after the char that took the buffer over 1000 bytes.
    EXPECT_EQ(1001u, pieces[0].size());
    std::string all = pieces[0] + pieces[1];
    EXPECT_EQ(1500u + 1500 / 80 + 1, all.size());
    EXPECT_EQ('\n', all.back());
}

//------------------------------------------------------------------------
// line printer
//------------------------------------------------------------------------

TEST_F(TextWritersTest, LinePrinterPadsToTheGrid) {
    varntest::HandPage hp;
    hp.page.control.fixedPitch = 6;
    hp.page.control.fixedLineSpacing = 100;
    hp.add('a', 50, 10, 56, 20);
    std::string out = writeHand(hp, layoutLinePrinter);
    // Eight spaces before x = 50 at a pitch of 6; rows of 100 pt from
    // y = -40 cover the page's 800.
    EXPECT_EQ(std::string(8, ' ') + "a\n" + std::string(8, '\n'), out);
}

TEST_F(TextWritersTest, LinePrinterMeasuresPitchAndSpacingFromThePage) {
    varntest::HandPage hp(60, 40);
    addText(hp, "ab", 12, 4);
    // The words start at cells 12 / 6 = 2 and 18 / 6 = 3. The height 40 / 12 goes up to 4 rows, so
    // two empty rows end the output.
    addText(hp, "c", 18, 16);
    // Pitch 6 and spacing 12 from the chars: a grid of 60 / 6 by 40 / 12.
    EXPECT_EQ("  ab\n   c\n\n\n", writeHand(hp, layoutLinePrinter));
}

TEST_F(TextWritersTest, LinePrinterWritesEmptyRowsForAnEmptyPage) {
    varntest::HandPage hp(600, 800);
    // With no chars on the page the rows come from the page alone: 800 / 100 = 8, each written as
    // a bare line end.
    hp.page.control.fixedLineSpacing = 100;
    EXPECT_EQ(std::string(8, '\n'), writeHand(hp, layoutLinePrinter));
}

//------------------------------------------------------------------------
// hostile sizes
//------------------------------------------------------------------------

TEST_F(TextWritersTest, HostileSizesFinishWithBoundedOutput) {
    struct Case {
        const char *name;
        double fontSize, pitch, spacing, pageWidth;
    };
    const Case cases[] = {
        {"font size 0.001", 0.001, 0, 0, 600},
        {"font size 0", 0, 0, 0, 600},
        {"pitch 0.01", 10, 0.01, 0, 600},
        {"spacing 1e-6", 10, 0, 1e-6, 600},
        {"page width 0", 10, 0, 0, 0},
        {"negative pitch", 10, -5, -1, 600},
        {"tiny font, tiny pitch", 0.001, 0.01, 1e-6, 600},
    };
    for (const Case &c : cases) {
        // Counts through the layout modes by value, which relies on the enum keeping reading order
        // first and raw last with no holes between them; the line printer is included.
        for (int m = layoutReadingOrder; m <= layoutRaw; ++m) {
            varntest::HandPage hp(c.pageWidth, 800);
            hp.page.control.fixedPitch = c.pitch;
            hp.page.control.fixedLineSpacing = c.spacing;
            for (int i = 0; i < 40; ++i) {
                double x = 1 + 14 * i, y = 20 + 17 * (i % 7);
                // The extra 1e-6 keeps each box from having zero width or height when the font
                // size is 0. The tops return to 20 after every seventh char, so the chars form
                // several slanting rows.
                hp.add('a' + i % 26, x, y, x + 0.6 * c.fontSize + 1e-6, y + c.fontSize + 1e-6, 0,
                       c.fontSize);
            }
            // One char near the lower right corner stretches the text over almost the whole page,
            // so tiny pitches and spacings meet a large extent and not just a small cluster.
            hp.add('z', 590, 780, 591, 781, 0, c.fontSize);
            std::string out = writeHand(hp, (TextLayoutMode)m);
            EXPECT_LT(out.size(), 20000000u) << c.name << " mode " << m;
            EXPECT_NE(std::string::npos, out.find('z')) << c.name << " mode " << m;
        }
    }
}

TEST_F(TextWritersTest, PaddingOfAPageIsBoundedByItsChars) {
    // A falling staircase of short words pushes each row further right; the
    // rows past the bound on the page's padding come without it, with one
    // report per page written.
    const int n = 2000;
    varntest::HandPage hp(1e6, 1e6);
    for (int i = 0; i < n; ++i) {
        addText(hp, "ab", 10 + 30.0 * i, 10 + 12.0 * i);
    }
    // For 4000 chars this is 256000 + 4000 = 260000 spaces. At about nine cells a step, full
    // padding of 2000 rows would come to some 18 million, so the bound must take effect. The LL
    // suffix makes the product a long long.
    const long long bound = 64LL * 2 * n + 4000;
    for (TextLayoutMode mode : {layoutPhysical, layoutTable, layoutSimple}) {
        SCOPED_TRACE(mode);
        // A new collector for each mode, so the single report expected below is counted per write
        // and not summed over the loop.
        varntest::ErrorCollector errors;
        std::string out = writeHand(hp, mode);
        long long spaces = std::count(out.begin(), out.end(), ' ');
        EXPECT_LE(spaces, bound);
        // The lower limit rules out a writer that meets the bound by dropping the padding
        // altogether. The count of 'a' then shows that rows without padding keep their text.
        EXPECT_GT(spaces, bound / 2);
        EXPECT_EQ(n, (int)(std::count(out.begin(), out.end(), 'a')));
        // The first rows keep their places.
        EXPECT_EQ(0u, out.find("ab\n"));
        EXPECT_EQ(1, errors.countContaining("Text layout padding exceeds 64 spaces per char"))
            << errors.dump();
    }
    varntest::ErrorCollector errors;
    // The rectangle covers the whole page, so getText meets the same staircase and has to respect
    // the same bound. The caller owns the returned string, which is copied and then deleted.
    GString *text = hp.page.getText(0, 0, 1e6, 1e6, 0);
    ASSERT_NE(nullptr, text);
    std::string rect(text->getChars(), (size_t)text->getLength());
    delete text;
    EXPECT_LE(std::count(rect.begin(), rect.end(), ' '), bound);
    EXPECT_EQ(n, (int)(std::count(rect.begin(), rect.end(), 'a')));
    EXPECT_EQ(1, errors.count()) << errors.dump();

    // A page well inside the bound is padded in full without a report.
    varntest::HandPage small;
    for (int i = 0; i < 4; ++i) {
        addText(small, "ab", 10 + 30.0 * i, 10 + 12.0 * i);
    }
    varntest::ErrorCollector none;
    std::string stairs;
    for (int i = 0; i < 4; ++i) {
        // Each step of 30 pt is 30 / 3.3, or 9 whole cells. The four rows need 0 + 9 + 18 + 27 =
        // 54 spaces, far below 64 * 8 = 512 for the eight chars.
        stairs += std::string(9 * i, ' ') + "ab\n";
    }
    EXPECT_EQ(stairs, writeHand(small, layoutPhysical));
    EXPECT_EQ(0, none.count()) << none.dump();
}

//------------------------------------------------------------------------
// the dispatcher
//------------------------------------------------------------------------

TEST_F(TextWritersTest, EveryModeEncodingEndOfLineAndPageBreakCombination) {
    // Each mode's output as a pattern: T the page's text, N an end of line.
    const struct {
        TextLayoutMode mode;
        const char *pattern;
    } modes[] = {
        {layoutReadingOrder, "TNN"}, {layoutPhysical, "TN"}, {layoutSimple, "TN"},
        {layoutSimple2, "TN"},       {layoutTable, "TN"},    {layoutRaw, "TN"},
    };
    // The UCS-2 entries give their length because each char starts with a zero byte, high byte
    // first; built from the bare literal, the strings would be empty. ASCII7 has no accented e and
    // writes a plain one.
    const struct {
        const char *name;
        std::string text, cr, lf, ff;
    } encodings[] = {
        {"UTF-8", "caf\xc3\xa9", "\r", "\n", "\f"},
        {"Latin1", "caf\xe9", "\r", "\n", "\f"},
        {"ASCII7", "cafe", "\r", "\n", "\f"},
        {"UCS-2", std::string("\0c\0a\0f\0\xe9", 8), std::string("\0\r", 2), std::string("\0\n", 2),
         std::string("\0\f", 2)},
    };
    const char *eols[] = {"unix", "dos", "mac"};
    // The page is built once and written again for every combination. The escape \351 is byte
    // 0xE9, the accented e of the font's encoding.
    build({{72, 700, 10, "caf\\351"}});
    for (const auto &enc : encodings) {
        for (const char *eolName : eols) {
            // Line ends are made of encoded chars, so "dos" in UCS-2 takes four bytes: 00 0D 00
            // 0A.
            std::string eol = !strcmp(eolName, "unix")  ? enc.lf
                              : !strcmp(eolName, "dos") ? enc.cr + enc.lf
                                                        : enc.cr;
            for (int breaks = 0; breaks < 2; ++breaks) {
                // The settings are global and must be in place before writeBuilt creates its
                // device and displays the page.
                globalParams->setTextEncoding(enc.name);
                globalParams->setTextEOL((char *)eolName);
                globalParams->setTextPageBreaks(breaks);
                for (const auto &m : modes) {
                    std::string expected;
                    for (const char *c = m.pattern; *c; ++c) {
                        expected += *c == 'T' ? enc.text : eol;
                    }
                    // One form feed comes after the whole page, behind the last line end, and it
                    // is encoded like the text: two bytes in UCS-2.
                    if (breaks) {
                        expected += enc.ff;
                    }
                    EXPECT_EQ(expected, writeBuilt(m.mode))
                        << enc.name << " " << eolName << " breaks " << breaks << " mode " << m.mode;
                }
            }
        }
    }
}

TEST_F(TextWritersTest, APageBreakFollowsEvenAnEmptyPage) {
    globalParams->setTextPageBreaks(1);
    for (int m = layoutReadingOrder; m <= layoutRaw; ++m) {
        if (m == layoutLinePrinter) {
            continue;  // writes the empty rows of its grid first
        }
        varntest::HandPage hp;
        // With no chars there is no text and no line end either, so the form feed is the entire
        // output.
        EXPECT_EQ("\f", writeHand(hp, (TextLayoutMode)m)) << m;
    }
}

TEST_F(TextWritersTest, StringAndFileOutputAreByteIdentical) {
    build({{72, 700, 10, "alpha beta"},
           {72, 688, 10, "gamma"},
           {350, 700, 10, "delta"},
           {300, 500, 8, "caf\\351 au lait"}});
    globalParams->setTextPageBreaks(1);
    for (int m = layoutReadingOrder; m <= layoutRaw; ++m) {
        control.mode = (TextLayoutMode)m;
        // The same control goes to the callback device and to the file device, so both outputs
        // start with the byte order mark; the last check requires it at offset 0.
        control.writeBOM = 1;
        std::string viaString = writeBuilt((TextLayoutMode)m);
        std::string path = varntest::makeTempFile("varn-writers", ".txt");
        {
            // The inner scope destroys the device before the file is opened for reading, so the
            // comparison sees the finished file.
            TextOutputDev dev(&path[0], &control, 0, 0);
            ASSERT_TRUE(dev.isOk());
            p.display(&dev);
        }
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function. Binary mode keeps line ends as written.
        std::string viaFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        EXPECT_EQ(viaString, viaFile) << m;
        EXPECT_EQ(0u, viaString.find("\xef\xbb\xbf")) << m;
    }
}

TEST_F(TextWritersTest, WithoutAnOutputEncodingTheWriteFails) {
    build({{72, 700, 10, "alpha"}});
    globalParams->setTextEncoding("NoSuchEncoding");
    globalParams->setTextPageBreaks(1);
    varntest::ErrorCollector errors;
    std::string out;
    TextOutputDev dev(&appendTo, &out, &control);
    // An unknown encoding does not stop the device from opening; the failure shows up when the
    // page is displayed. Page breaks are on, so the empty output also proves that no form feed is
    // written on its own.
    EXPECT_TRUE(dev.isOk());
    p.display(&dev);
    EXPECT_FALSE(dev.isOk());
    EXPECT_EQ("", out);
    EXPECT_TRUE(errors.contains("'NoSuchEncoding'")) << errors.dump();
}

}  // namespace
