// Lines, words, paragraphs and columns from hand-placed chars: the word
// spacing threshold, every word break, combining marks, char directions,
// the paragraph rules with their indents and spacings per rotation, and the
// column of overlapping text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GList.h"
#include "text/TextBlock.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "TextTestChars.h"

namespace {

using varntest::analyse;
using varntest::HandPage;
using varntest::lineText;

// One line of the page's chars (rotation rot) in the order they were added.
TextLine *lineOf(HandPage &p, int rot = 0) {
    // buildLine gets its own list, leaving the order of page.chars alone. The chars stay with the
    // page, while the line belongs to the caller.
    GList *list = p.page.chars->copy();
    TextLine *line = p.page.buildLine(list, rot, 0, 0, 100, 100);
    delete list;
    return line;
}

// Text of the single line built from the page, with a space between words wherever the line
// building put one.
std::string wordsOf(HandPage &p, int rot = 0) {
    TextLine *line = lineOf(p, rot);
    std::string s = lineText(line);
    delete line;
    return s;
}

//------------------------------------------------------------------------
// word spacing
//------------------------------------------------------------------------

TEST(TextWordSpacingTest, ThresholdFollowsTheGapsAndTheSpaces) {
    // Chars 5 wide, font size 10: the factors are 0.7 and 1 (1.4 and 2 in
    // the table layout).
    struct {
        const char *name;
        // gaps[i] lies between char i and char i + 1, so a case with n gaps has n + 1 chars. A
        // negative gap makes the boxes overlap.
        std::vector<double> gaps;
        std::vector<int> spaces;  // spaceAfter of the char before each gap
        TextLayoutMode mode;
        // While the gaps differ only moderately, the threshold is halfway between the narrow and
        // the wide ones: 0 and 0.9 give 0.45. With a gap of 3 it no longer follows the gaps and is
        // 1 at this font size, or 2 in the table layout. Equal gaps that all carry spaces give 0,
        // so each of them can break a word.
        double threshold;
    } cases[] = {
        {"one char", {}, {}, layoutReadingOrder, 1},
        {"equal gaps, no spaces", {0, 0, 0}, {0, 0, 0}, layoutReadingOrder, 1},
        {"equal gaps, all spaces", {1, 1, 1}, {1, 1, 1}, layoutReadingOrder, 0},
        {"spaces a little wider", {0, 0.5, 0}, {0, 1, 0}, layoutReadingOrder, 0.25},
        {"gaps vary a little", {0, 0.9, 0}, {0, 0, 0}, layoutReadingOrder, 0.45},
        {"spaces much wider", {0, 3, 0}, {0, 1, 0}, layoutReadingOrder, 1},
        {"spaces wide but close", {0, 1.2, 0}, {0, 1, 0}, layoutReadingOrder, 0.6},
        {"wide gaps, no spaces", {0, 3, 0}, {0, 0, 0}, layoutReadingOrder, 1},
        {"kerning back", {-0.5, 3, 0}, {0, 0, 0}, layoutReadingOrder, 1},
        {"table, varying", {0, 1.5, 0}, {0, 0, 0}, layoutTable, 0.75},
        {"table, wide", {0, 3, 0}, {0, 0, 0}, layoutTable, 2},
    };
    for (auto &tc : cases) {
        HandPage p;
        p.page.control.mode = tc.mode;
        double x = 10;
        TextChar *ch = p.add('a', x, 10, x + 5, 20);
        for (size_t i = 0; i < tc.gaps.size(); ++i) {
            // Has to be set before ch moves on, because the flag belongs to the char in front of
            // the gap.
            ch->spaceAfter = (unsigned char)tc.spaces[i];
            x += 5 + tc.gaps[i];
            ch = p.add('a', x, 10, x + 5, 20);
        }
        EXPECT_NEAR(tc.threshold, p.page.computeWordSpacingThreshold(p.page.chars, 0), 1e-9)
            << tc.name;
    }
}

//------------------------------------------------------------------------
// word breaks
//------------------------------------------------------------------------

TEST(TextWordBreakTest, SpacesComeFromGapsAndContentSpaces) {
    // An underscore in the text given to addText moves the position on by one char width without
    // placing a char, which imitates text separated by positioning alone.
    struct {
        const char *name;
        const char *text;
        const char *words;
    } cases[] = {
        {"space in the content", "one two", "one two"},
        // a TJ offset or a new text position without a space char
        {"positioning alone", "one_two", "one two"},
        {"wider positioning gives one space", "one___two", "one two"},
        {"no gap", "onetwo", "onetwo"},
    };
    for (auto &tc : cases) {
        HandPage p;
        p.addText(tc.text, 10, 10);
        EXPECT_EQ(tc.words, wordsOf(p)) << tc.name;
    }
}

TEST(TextWordBreakTest, KerningDoesNotSplitWords) {
    // The ten letters have nine gaps between them. The small steps in both directions must stay
    // inside a word, and only the 4 after the first 'd' may split it.
    HandPage p;
    // "kerned" with pair kerning of -0.4 and +0.3, then a 4-unit word gap.
    double gaps[] = {-0.4, 0.3, 0, -0.4, 0.3, 4, 0, 0.3, -0.4};
    const char *text = "kernedword";
    double x = 10;
    for (int i = 0; text[i]; ++i) {
        p.add((unsigned char)text[i], x, 10, x + 5, 20);
        // The last letter has no gap after it; without this test the loop would read past the end
        // of gaps.
        if (text[i + 1]) {
            x += 5 + gaps[i];
        }
    }
    EXPECT_EQ("kerned word", wordsOf(p));
}

TEST(TextWordBreakTest, FontSizeDirectionAndContentBreakWordsWithoutSpace) {
    // Declared outside the loop so that it outlives each page whose chars point to it.
    TextFontInfo other;
    other.descent = -0.25;
    struct {
        const char *name;
        TextLayoutMode mode;
        int splitNonUpright;
        // Selects the branch of the switch below: 0 font, 1 and 2 size, 3 rotated flag, 4 position
        // in the content.
        int change;  // what differs for the chars from index 3 on
        const char *words;
        int nWords;
    } cases[] = {
        {"font", layoutReadingOrder, 0, 0, "abcdef", 2},
        {"size", layoutReadingOrder, 0, 1, "abcdef", 2},
        {"size within 0.01", layoutReadingOrder, 0, 2, "abcdef", 1},
        {"non-upright, not split", layoutReadingOrder, 0, 3, "abcdef", 1},
        {"non-upright, split", layoutReadingOrder, 1, 3, "abcdef", 2},
        {"content gap, reading order", layoutReadingOrder, 0, 4, "abcdef", 1},
        {"content gap, raw", layoutRaw, 0, 4, "abcdef", 2},
    };
    for (auto &tc : cases) {
        HandPage p;
        p.page.control.mode = tc.mode;
        p.page.control.splitNonUprightWords = tc.splitNonUpright;
        p.addText("abcdef", 10, 10);
        for (int i = 3; i < 6; ++i) {
            TextChar *ch = p.at(i);
            switch (tc.change) {
                case 0:
                    ch->font = &other;
                    break;
                case 1:
                    ch->fontSize = 10.02;
                    break;
                case 2:
                    ch->fontSize = 10.005;
                    break;
                case 3:
                    ch->rotated = 1;
                    break;
                default:
                    // All three chars shift by the same amount, so the content gap opens only
                    // between 'c' and 'd' and the rest stay consecutive.
                    ch->charPos += 7;
                    break;
            }
        }
        TextLine *line = lineOf(p);
        EXPECT_EQ(tc.words, lineText(line)) << tc.name;
        // The text reads "abcdef" whether or not it was split, because these breaks add no space.
        // Only the number of words shows the difference.
        EXPECT_EQ(tc.nWords, line->words->getLength()) << tc.name;
        delete line;
    }
}

TEST(TextWordBreakTest, AStepBackOfMoreThanAFontSizeEndsAWordWithASpace) {
    HandPage p;
    p.addText("abc", 30, 10);
    p.addText("de", 14, 10);  // 16 back from c's right edge
    p.addText("fg", 20, 10);  // 4 back from e's right edge
    EXPECT_EQ("abc defg", wordsOf(p));
}

TEST(TextWordBreakTest, UpsideDownWordsKeepTheirSpaces) {
    HandPage p;
    // Chars in increasing x, as the tree's leaves hold them.
    p.addText("dc ba", 10, 10);
    // At rotation 2 the text runs from right to left on the page, so the chars have to be taken
    // from the largest x downwards: "dc ba" by position reads "ab cd".
    TextLine *line = lineOf(p, 2);
    ASSERT_EQ(2, line->words->getLength());
    EXPECT_EQ("ab cd", lineText(line));
    TextWord *first = (TextWord *)line->words->get(0);
    // The space belongs to the word before it in reading order, not to the one further left on the
    // page. The last word has nothing after it and carries none.
    EXPECT_EQ(1, first->spaceAfter);
    EXPECT_EQ(0, ((TextWord *)line->words->get(1))->spaceAfter);
    EXPECT_EQ(10, line->fontSize);
    delete line;
}

//------------------------------------------------------------------------
// directions
//------------------------------------------------------------------------

const unsigned int alef = 0x05d0, bet = 0x05d1;

// The result is 1 for left to right, -1 for right to left and 0 for neutral. An opening bracket
// follows the next char and a closing one the previous, so '(' between alef and 'a' gives 1 while
// ')' there gives -1. A comma needs a digit on at least one side, otherwise it is neutral.
TEST(TextDirectionTest, BracketsAndSeparatorsTakeTheirNeighboursDirection) {
    struct {
        unsigned int prev, c, next;  // 0: no neighbour
        int dir;
    } cases[] = {
        {0, 'a', 0, 1},       {0, alef, 0, -1},    {0, '5', 0, 1},      {0, ' ', 0, 0},
        {'a', '(', alef, -1}, {alef, '(', 'a', 1}, {'a', ')', alef, 1}, {alef, ')', 'a', -1},
        {0, '(', 0, 0},       {'1', ',', alef, 1}, {alef, ',', '2', 1}, {alef, ',', 'a', 0},
        {0, '-', 0, 0},
    };
    for (auto &tc : cases) {
        HandPage p;
        // A missing neighbour is passed as a null pointer, as at either end of a line.
        TextChar *prev = tc.prev ? p.add(tc.prev, 0, 0, 5, 10) : nullptr;
        TextChar *ch = p.add(tc.c, 5, 0, 10, 10);
        TextChar *next = tc.next ? p.add(tc.next, 10, 0, 15, 10) : nullptr;
        EXPECT_EQ(tc.dir, p.page.getCharDirection(ch, prev, next))
            << std::hex << tc.prev << " " << tc.c << " " << tc.next;
    }
    HandPage p;
    // The neighbours may be left out of the call; a full stop then still counts as left to right,
    // unlike the hyphen in the table.
    EXPECT_EQ(1, p.page.getCharDirection(p.add('.', 0, 0, 5, 10)));  // a number separator
    EXPECT_EQ(-1, p.page.getCharDirection(p.add(alef, 0, 0, 5, 10)));
}

// Words are split where the direction changes as well as at spaces. The first two breaks come with
// a space, while the last, between bet and "12", has neither a gap nor a flag and rests on
// direction alone.
TEST(TextDirectionTest, RightToLeftWordsAndTheirNumbers) {
    HandPage p;
    // alef bet, a space, "3.5", then bet directly followed by "12"
    double x = 10;
    for (unsigned int c : {alef, bet}) {
        p.add(c, x, 10, x + 5, 20);
        x += 5;
    }
    // Index 1 is the bet that ends the first word. The flag and the extra 5 units below together
    // make a space as both content and geometry would show it.
    p.at(1)->spaceAfter = 1;
    x += 5;
    for (unsigned int c : {0x33u, 0x2eu, 0x35u}) {
        p.add(c, x, 10, x + 5, 20);
        x += 5;
    }
    // Index 4 is the '5' that ends the number.
    p.at(4)->spaceAfter = 1;
    x += 5;
    for (unsigned int c : {bet, 0x31u, 0x32u}) {
        p.add(c, x, 10, x + 5, 20);
        x += 5;
    }
    TextLine *line = lineOf(p);
    ASSERT_EQ(4, line->words->getLength());
    int dirs[] = {-1, 1, -1, 1};
    // The full stop stays with its digits, which gives the second word three chars.
    int lens[] = {2, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        TextWord *w = (TextWord *)line->words->get(i);
        EXPECT_EQ(dirs[i], w->dir) << i;
        EXPECT_EQ(lens[i], w->len) << i;
    }
    delete line;
}

//------------------------------------------------------------------------
// combining marks
//------------------------------------------------------------------------

const unsigned int acute = 0x0301, dotBelow = 0x0323;

// Copies the line's code points, so the result stays valid after the line is deleted.
std::vector<unsigned int> codesOf(TextLine *line) {
    return std::vector<unsigned int>(line->text, line->text + line->len);
}

TEST(TextCombiningTest, MarksFollowTheirBase) {
    // A zero-width mark at its base's right edge stays after the base.
    HandPage p;
    p.add('e', 10, 10, 15, 20);
    TextChar *mark = p.add(acute, 15, 10, 15, 20);
    p.add('b', 15, 10, 20, 20);
    // Sorted by x the mark would come after 'b' (same xMin, later); hand
    // it in the order the tree gives.
    TextLine *line = lineOf(p);
    EXPECT_EQ((std::vector<unsigned int>{'e', acute, 'b'}), codesOf(line));
    EXPECT_EQ(15, mark->xMin);
    EXPECT_EQ(15, mark->xMax);
    // The mark has no width and must not open a new word between its base and the next letter.
    EXPECT_EQ(1, line->words->getLength());
    delete line;
}

TEST(TextCombiningTest, AMarkSortedBehindTheNextLetterMovesBeforeIt) {
    // As a Church Slavonic text draws it: the accent follows its letter in
    // the content but starts just inside the next letter, so the x order
    // puts it after that letter.
    HandPage p;
    p.add('e', 10, 10, 15, 20);
    TextChar *b = p.add('b', 15, 10, 20, 20);
    TextChar *mark = p.add(acute, 15.5, 10, 15.5, 20);
    // The content order becomes e, accent, b, while the x order is e, b, accent. That disagreement
    // is what reveals which letter the mark belongs to.
    mark->charPos = 1;
    b->charPos = 2;
    TextLine *line = lineOf(p);
    EXPECT_EQ((std::vector<unsigned int>{'e', acute, 'b'}), codesOf(line));
    // The mark is moved from 15.5 back to the right edge of its base at 15 and keeps its zero
    // width.
    EXPECT_EQ(15, mark->xMin);
    EXPECT_EQ(15, mark->xMax);
    delete line;
}

TEST(TextCombiningTest, RunsOfMarksAndRightToLeftBases) {
    {
        // Two marks at the same place are put in content order.
        HandPage p;
        p.add('a', 10, 10, 15, 20);
        TextChar *m1 = p.add(dotBelow, 15, 10, 15, 20);
        TextChar *m2 = p.add(acute, 15, 10, 15, 20);
        // The content positions are the reverse of the order in which the marks were added, so
        // acute at 4 has to come before dotBelow at 5.
        m1->charPos = 5;
        m2->charPos = 4;
        TextLine *line = lineOf(p);
        EXPECT_EQ((std::vector<unsigned int>{'a', acute, dotBelow}), codesOf(line));
        delete line;
    }
    {
        // After a right-to-left letter the mark is left alone.
        HandPage p;
        p.add('x', 5, 10, 10, 20);
        p.add(alef, 10, 10, 15, 20);
        TextChar *mark = p.add(0x05b8, 11, 10, 11, 20);
        // The line is built only for its effect on the chars. They belong to the page, so the mark
        // can still be read after the line is gone.
        delete lineOf(p);
        // Had the mark been treated like one on a left-to-right letter, it would have moved to the
        // right edge at 15.
        EXPECT_EQ(11, mark->xMin);
    }
}

//------------------------------------------------------------------------
// paragraphs
//------------------------------------------------------------------------

struct PlacedLine {
    // indent is measured from x 10, and y is the position handed to addText, growing down the
    // page.
    double indent, y, fontSize;
    const char *text;
};

// Places the lines, runs the full column analysis and returns its text: one row per line, "--"
// after each paragraph and "==" after each column.
std::string paragraphsOf(const std::vector<PlacedLine> &lines, int *dropCap = nullptr) {
    HandPage p;
    for (auto &l : lines) {
        p.addText(l.text, 10 + l.indent, l.y, l.fontSize);
    }
    GList *columns = p.page.makeColumns();
    std::string s = varntest::columnsText(columns);
    if (dropCap && columns->getLength() > 0) {
        *dropCap = ((TextParagraph *)((TextColumn *)columns->get(0))->paragraphs->get(0))->dropCap;
    }
    varntest::deleteColumns(columns);
    return s;
}

TEST(TextParagraphTest, IndentsSizesAndSpacingCutParagraphs) {
    struct {
        const char *name;
        // With indented first lines, a line starting 20 to the right opens a paragraph. With a
        // hanging indent it is the line back at the margin that does, while indents of 20 and 25
        // both continue it. In the spacing case the lines step by 12 until the move from 34 to 50,
        // and that step of 16 cuts.
        std::vector<PlacedLine> lines;
        const char *expected;
    } cases[] = {
        {"indented first lines",
         {{20, 10, 10, "aaaa aaaa"},
          {0, 22, 10, "bbbb bbbb bbbb"},
          {0, 34, 10, "cccc cccc cccc"},
          {20, 46, 10, "dddd dddd"},
          {0, 58, 10, "eeee eeee eeee"}},
         "aaaa aaaa\nbbbb bbbb bbbb\ncccc cccc cccc\n--\ndddd dddd\neeee eeee eeee\n--\n==\n"},
        {"hanging indent",
         {{0, 10, 10, "aaaa aaaa aaaa"},
          {20, 22, 10, "bbbb bbbb"},
          {25, 34, 10, "cccc cccc"},
          {0, 46, 10, "dddd dddd dddd"}},
         "aaaa aaaa aaaa\nbbbb bbbb\ncccc cccc\n--\ndddd dddd dddd\n--\n==\n"},
        {"font size change",
         {{0, 10, 10, "aaaa aaaa"}, {0, 22, 10, "bbbb bbbb"}, {0, 34, 12, "cccc cccc"}},
         "aaaa aaaa\nbbbb bbbb\n--\ncccc cccc\n--\n==\n"},
        {"wider spacing",
         {{0, 10, 10, "aaaa aaaa"},
          {0, 22, 10, "bbbb bbbb"},
          {0, 34, 10, "cccc cccc"},
          {0, 50, 10, "dddd dddd"},
          {0, 62, 10, "eeee eeee"}},
         "aaaa aaaa\nbbbb bbbb\ncccc cccc\n--\ndddd dddd\neeee eeee\n--\n==\n"},
    };
    for (auto &tc : cases) {
        EXPECT_EQ(tc.expected, paragraphsOf(tc.lines)) << tc.name;
    }
}

TEST(TextParagraphTest, DropCapitalParagraph) {
    // A capital of size 30 beside three lines, then two lines at the
    // capital's indentation and one of another size.
    HandPage p;
    // The capital covers y 10 to 40. The lines beside it start at 10, 22 and 34, all above its
    // lower edge, and those below start at 46 and 58 with the same left edge as the capital.
    p.add('W', 10, 10, 28, 40, 0, 30);
    for (int i = 0; i < 3; ++i) {
        p.addText("beside beside", 30, 10 + 12 * i);
    }
    p.addText("below below below", 10, 46);
    p.addText("below below below", 10, 58);
    // The change from size 10 to 8 is what ends the drop capital's paragraph.
    p.addText("small small", 10, 70, 8);
    GList *columns = p.page.makeColumns();
    EXPECT_EQ(
        "W beside beside\nbeside beside\nbeside beside\nbelow below below\nbelow below below\n"
        "--\nsmall small\n--\n==\n",
        varntest::columnsText(columns));
    ASSERT_EQ(1, columns->getLength());
    GList *paras = ((TextColumn *)columns->get(0))->paragraphs;
    EXPECT_EQ(1, ((TextParagraph *)paras->get(0))->dropCap);
    EXPECT_EQ(0, ((TextParagraph *)paras->get(1))->dropCap);
    varntest::deleteColumns(columns);
}

// An indent is measured from the side of the block where reading starts: the left for rotation 0,
// then the top, the right and the bottom. For the box used here that gives 5, 10, 10 and 180.
TEST(TextParagraphTest, IndentAndSpacingPerRotation) {
    TextBlock blk(blockLeaf, 0);
    blk.xMin = 10;
    blk.yMin = 20;
    blk.xMax = 110;
    blk.yMax = 220;
    struct {
        int rot;
        double indent, spacing;
    } cases[] = {
        // line box x 15..100, y 30..40; next line x 12..90, y 44..54
        {0, 15 - 10, 44 - 40},
        {1, 30 - 20, 15 - 90},
        {2, 110 - 100, 30 - 44},
        {3, 220 - 40, 12 - 100},
    };
    HandPage p;
    for (auto &tc : cases) {
        // The lines need no words, because the measurements come from the boxes and the rotation.
        TextLine line(new GList(), 15, 30, 100, 40, 10);
        TextLine next(new GList(), 12, 44, 90, 54, 10);
        line.rot = next.rot = tc.rot;
        EXPECT_EQ(tc.indent, p.page.getLineIndent(&line, &blk)) << tc.rot;
        EXPECT_EQ(tc.spacing, p.page.getLineSpacing(&line, &next)) << tc.rot;
    }
    GList lines;
    // Without at least two lines there is no spacing to average, and the result is 0 rather than a
    // division by zero.
    EXPECT_EQ(0, p.page.getAverageLineSpacing(&lines));
    TextLine a(new GList(), 0, 0, 10, 10, 10), b(new GList(), 0, 14, 10, 24, 10),
        c(new GList(), 0, 20, 10, 30, 10), d(new GList(), 0, 36, 10, 46, 10);
    lines.append(&a);
    EXPECT_EQ(0, p.page.getAverageLineSpacing(&lines));
    lines.append(&b);  // 4
    lines.append(&c);  // -4, not counted
    lines.append(&d);  // 6
    // The gaps are 14 - 10 = 4, 20 - 24 = -4 and 36 - 30 = 6. The overlapping pair is left out of
    // both the sum and the count, so the average is (4 + 6) / 2 = 5.
    EXPECT_EQ(5, p.page.getAverageLineSpacing(&lines));
}

// The positions join without holes: "2" is 3 units per char and ends at 18, the leading underscore
// steps on to 23, and 'y' ends at 53, where the subscript starts. The small chars therefore attach
// to their letters without a space, although their tops lie 3 above and 5 below that of the line.
TEST(TextColumnsTest, ScriptsStayOnTheirLine) {
    HandPage p;
    p.addText("x", 10, 10);
    p.addText("2", 15, 7, 6, 3);  // superscript
    p.addText("_plus_y", 18, 10);
    p.addText("i", 53, 15, 6, 3);  // subscript
    p.addText("next line", 10, 22);
    EXPECT_EQ("x2 plus yi\nnext line\n--\n==\n", analyse(p));
}

//------------------------------------------------------------------------
// overlapping text
//------------------------------------------------------------------------

TEST(TextOverlapColumnTest, WordsLinesAndParagraphsFollowTheContent) {
    // Overlapping text is not sorted by position. Its structure comes from the order of the chars
    // and the steps between them, so the pieces are added in the order in which they should be
    // read.
    HandPage p;
    p.addText("ab cd", 10, 10);  // a space in the content
    p.addText("ef", 43, 10);     // 8 past d: > 0.15 x 10, a space
    p.addText("gh", 10, 30);     // 20 down: a new line
    TextChar *far = p.add('z', 10, 50, 15, 60);
    far->charPos += 10;                   // far on in the content: a new paragraph
    p.addText("yx", 100, 100, 10, 0, 2);  // upside down, in reading order
    TextColumn *col = p.page.buildOverlappingTextColumn(p.page.chars);
    // The column is wrapped in a list so that the helpers for text and deletion can be used;
    // deleting the list's columns also frees col.
    GList *columns = new GList();
    columns->append(col);
    EXPECT_EQ("ab cd ef\ngh\n--\nz\n--\nyx\n--\n==\n", varntest::columnsText(columns));
    TextParagraph *last = (TextParagraph *)col->paragraphs->get(2);
    TextWord *w = (TextWord *)((TextLine *)last->lines->get(0))->words->get(0);
    // Upside-down text starts at its right edge, x 100, and runs left, so two chars of 5 units
    // reach 90.
    EXPECT_EQ(90, w->xMin);
    EXPECT_EQ(100, w->xMax);
    EXPECT_EQ(10, col->xMin);
    // The column's box encloses all its paragraphs: the left edge comes from the first line and
    // the bottom from the upside-down word placed at y 100.
    EXPECT_EQ(110, col->yMax);
    varntest::deleteColumns(columns);

    GList none;
    // An empty list still gives a column to the caller, without paragraphs and with a zero box,
    // and it has to be deleted like any other.
    TextColumn *empty = p.page.buildOverlappingTextColumn(&none);
    EXPECT_EQ(0, empty->paragraphs->getLength());
    EXPECT_EQ(0, empty->xMax);
    delete empty;
}

}  // namespace
