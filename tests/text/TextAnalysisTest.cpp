// The page analysis on hand-placed chars: the splitter's decisions and
// thresholds per layout mode, the tags, provisional lines merged, large
// chars, the other rotations merged into the main tree, clipped chars, the
// simple2 columns and the underline and link marking.
#include <gtest/gtest.h>

#include <ctype.h>

#include <algorithm>
#include <string>

#include "base/GList.h"
#include "base/GString.h"
#include "text/TextBlock.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "TextTestChars.h"

namespace {

using varntest::analyse;
using varntest::HandPage;

// Splits all of the page's chars of rotation 0.
TextBlock *splitAll(HandPage &p) {
    GList *list = p.page.chars->copy();
    TextBlock *tree = p.page.split(list, 0);
    delete list;
    return tree;
}

int countChars(TextBlock *blk) {
    if (blk->type == blockLeaf) {
        return blk->children->getLength();
    }
    int n = 0;
    for (int i = 0; i < blk->children->getLength(); ++i) {
        n += countChars((TextBlock *)blk->children->get(i));
    }
    return n;
}

int depthOf(TextBlock *blk) {
    int d = 0;
    if (blk->type != blockLeaf) {
        for (int i = 0; i < blk->children->getLength(); ++i) {
            int c = depthOf((TextBlock *)blk->children->get(i));
            d = c > d ? c : d;
        }
    }
    return d + 1;
}

// Three lines of text at x from y, 12 apart, each n chars.
void addLines(HandPage &p, double x, double y, int nLines, const char *text) {
    for (int i = 0; i < nLines; ++i) {
        p.addText(text, x, y + 12 * i);
    }
}

//------------------------------------------------------------------------
// the splitter
//------------------------------------------------------------------------

TEST(TextSplitTest, OneLineSplitsAtItsWidestGapsByMode) {
    // Font size 10, chars 5 wide: '_' is a 5-unit gap without a space.
    struct {
        TextLayoutMode mode;
        const char *text;
        TextBlockType type;
        TextBlockTag tag;
        int smallSplit, children;
    } cases[] = {
        // gap 20 < 2.5 x 10: small, a line of two pieces
        {layoutReadingOrder, "aaaa____bbbb", blockVertSplit, blockTagLine, 1, 2},
        // gap 30: not small, a container
        {layoutReadingOrder, "aaaa______bbbb", blockVertSplit, blockTagMulticolumn, 0, 2},
        // two gaps as wide as the widest: both cut
        {layoutReadingOrder, "aa______bb______cc", blockVertSplit, blockTagMulticolumn, 0, 3},
        // a gap 5 narrower than the widest is not large
        {layoutReadingOrder, "aa______bb_____cc", blockVertSplit, blockTagMulticolumn, 0, 2},
        // table layout: small below 1.1 x 10
        {layoutTable, "aaaa____bbbb", blockVertSplit, blockTagMulticolumn, 0, 2},
        {layoutTable, "aaaa__bbbb", blockVertSplit, blockTagLine, 1, 2},
        // simple layout: a super line unless small
        {layoutSimple, "aaaa______bbbb", blockVertSplit, blockTagSuperLine, 0, 2},
        {layoutSimple, "aaaa____bbbb", blockVertSplit, blockTagLine, 1, 2},
        // no gap: a leaf
        {layoutReadingOrder, "aaaabbbb", blockLeaf, blockTagLine, 0, 8},
    };
    for (auto &tc : cases) {
        HandPage p;
        p.page.control.mode = tc.mode;
        p.addText(tc.text, 10, 10);
        TextBlock *tree = splitAll(p);
        SCOPED_TRACE(std::string(tc.text) + " mode " + std::to_string(tc.mode));
        EXPECT_EQ(tc.type, tree->type);
        EXPECT_EQ(tc.tag, tree->tag);
        EXPECT_EQ(tc.smallSplit, tree->smallSplit);
        EXPECT_EQ(tc.children, tree->children->getLength());
        EXPECT_EQ(p.length(), countChars(tree));
        delete tree;
    }
}

TEST(TextSplitTest, ColumnsOrLinesByGapsAndPieces) {
    struct Case {
        const char *name;
        double rightX;  // x of the second block of lines
        const char *left, *right;
        TextBlockType type;
        TextBlockTag tag;
    } cases[] = {
        // a 50-unit gap between two 50-wide columns of three lines
        {"two columns", 110, "aaaaaaaaaa", "bbbbbbbbbb", blockVertSplit, blockTagMulticolumn},
        // pieces 10 wide are narrower than 2 x the font size: lines first,
        // each of them then cut at its gap
        {"narrow pieces", 80, "aa", "bb", blockHorizSplit, blockTagMulticolumn},
        // a column gap of 1 does not beat the line gaps of 2: lines
        {"tight gap", 61, "aaaaaaaaaa", "bbbbbbbbbb", blockHorizSplit, blockTagColumn},
    };
    for (auto &tc : cases) {
        HandPage p;
        addLines(p, 10, 10, 3, tc.left);
        addLines(p, tc.rightX, 10, 3, tc.right);
        TextBlock *tree = splitAll(p);
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(tc.type, tree->type);
        EXPECT_EQ(tc.tag, tree->tag);
        EXPECT_EQ(p.length(), countChars(tree));
        delete tree;
    }
}

TEST(TextSplitTest, ParagraphsSplitAtTheWidestLineGapOnly) {
    HandPage p;
    addLines(p, 10, 10, 2, "aaaa");   // y 10, 22
    addLines(p, 10, 50, 2, "bbbb");   // y 50, 62: a gap of 18
    addLines(p, 10, 90, 2, "cccc");   // a gap of 18 again
    addLines(p, 10, 121, 1, "dddd");  // a gap of 9
    TextBlock *tree = splitAll(p);
    EXPECT_EQ(blockHorizSplit, tree->type);
    ASSERT_EQ(3, tree->children->getLength());
    EXPECT_EQ(blockTagColumn, tree->tag);
    EXPECT_EQ(8, countChars((TextBlock *)tree->children->get(0)));
    EXPECT_EQ(8, countChars((TextBlock *)tree->children->get(1)));
    EXPECT_EQ(12, countChars((TextBlock *)tree->children->get(2)));
    delete tree;
}

TEST(TextSplitTest, EmptyListGivesAnEmptyLeaf) {
    HandPage p;
    GList empty;
    TextBlock *tree = p.page.split(&empty, 0);
    EXPECT_EQ(blockLeaf, tree->type);
    EXPECT_EQ(blockTagLine, tree->tag);
    EXPECT_EQ(0, tree->children->getLength());
    delete tree;
}

TEST(TextSplitTest, NestingIsBoundedOnEverNarrowerGaps) {
    // Each gap is 3 units narrower than the one before: only the widest is
    // large at every level, so each split takes one char off.
    HandPage p;
    const int n = 600;
    double x = 10;
    for (int i = 0; i < n; ++i) {
        p.add('a' + i % 26, x, 10, x + 5, 20);
        x += 5 + 3.0 * (n - i);
    }
    p.page.pageWidth = x + 10;
    TextBlock *tree = splitAll(p);
    EXPECT_EQ(n, countChars(tree));
    EXPECT_LE(depthOf(tree), 110);
    delete tree;
    std::string text = analyse(p);
    EXPECT_EQ(n, (int)std::count_if(text.begin(), text.end(), ::islower));
}

TEST(TextSplitTest, GetCharsUsesAPointAboveTheCentre) {
    HandPage p;
    p.add('a', 0, 0, 10, 10);  // reference point (5, 3.25)
    struct {
        double xMin, yMin, xMax, yMax;
        int found;
    } cases[] = {
        {0, 3.2, 10, 10, 1}, {0, 3.3, 10, 10, 0}, {0, 0, 10, 3.3, 1},
        {0, 0, 10, 3.2, 0},  {5, 0, 10, 10, 0},   {4.9, 0, 5.1, 10, 1},
    };
    for (auto &tc : cases) {
        GList *found = p.page.getChars(p.page.chars, tc.xMin, tc.yMin, tc.xMax, tc.yMax);
        EXPECT_EQ(tc.found, found->getLength()) << tc.xMin << " " << tc.yMin << " " << tc.yMax;
        delete found;
    }
}

//------------------------------------------------------------------------
// tags
//------------------------------------------------------------------------

TEST(TextTagTest, SplitsAreTaggedByModeAndChildren) {
    struct {
        TextLayoutMode mode;
        TextBlockType type;
        int smallSplit;
        TextBlockTag child1, child2;
        TextBlockTag tag;
    } cases[] = {
        {layoutReadingOrder, blockVertSplit, 1, blockTagLine, blockTagLine, blockTagLine},
        {layoutReadingOrder, blockVertSplit, 1, blockTagLine, blockTagColumn, blockTagMulticolumn},
        {layoutReadingOrder, blockVertSplit, 0, blockTagLine, blockTagLine, blockTagMulticolumn},
        {layoutReadingOrder, blockHorizSplit, 0, blockTagLine, blockTagColumn, blockTagColumn},
        {layoutReadingOrder, blockHorizSplit, 0, blockTagLine, blockTagMulticolumn,
         blockTagMulticolumn},
        {layoutTable, blockVertSplit, 1, blockTagLine, blockTagLine, blockTagLine},
        {layoutTable, blockHorizSplit, 0, blockTagLine, blockTagLine, blockTagMulticolumn},
        {layoutSimple, blockVertSplit, 1, blockTagColumn, blockTagColumn, blockTagLine},
        {layoutSimple, blockVertSplit, 0, blockTagLine, blockTagLine, blockTagSuperLine},
        {layoutSimple, blockHorizSplit, 0, blockTagMulticolumn, blockTagLine, blockTagColumn},
    };
    for (auto &tc : cases) {
        HandPage p;
        p.page.control.mode = tc.mode;
        TextBlock blk(tc.type, 0);
        blk.smallSplit = tc.smallSplit;
        TextBlock *a = new TextBlock(blockLeaf, 0), *b = new TextBlock(blockLeaf, 0);
        a->tag = tc.child1;
        b->tag = tc.child2;
        blk.addChild(a);
        blk.addChild(b);
        p.page.tagBlock(&blk);
        EXPECT_EQ(tc.tag, blk.tag) << "mode " << tc.mode << " type " << tc.type;
    }
    // For rotations 1 and 3 the side-by-side split is the horizontal one.
    HandPage p;
    TextBlock blk(blockHorizSplit, 1);
    blk.smallSplit = 1;
    p.page.tagBlock(&blk);
    EXPECT_EQ(blockTagLine, blk.tag);
}

//------------------------------------------------------------------------
// provisional lines
//------------------------------------------------------------------------

TEST(TextMergeLinesTest, ScriptsJoinTheirLineAndCollidingLinesStay) {
    struct {
        const char *name;
        double y2;     // top of the second run
        double size2;  // its font size
        double x2;     // its start
        const char *expected;
    } cases[] = {
        // a superscript after "Emc", raised by 3 and smaller
        {"superscript", 7, 6, 25, "Emc2\n--\n==\n"},
        // a subscript lowered into the line below's reach
        {"subscript", 15, 6, 25, "Emc2\n--\n==\n"},
        // a full line 9 below overlaps by one unit but collides in x
        {"tight leading", 19, 10, 10, "Emc\n2\n--\n==\n"},
    };
    for (auto &tc : cases) {
        HandPage p;
        p.addText("Emc", 10, 10);
        p.addText("2", tc.x2, tc.y2, tc.size2, 3);
        EXPECT_EQ(tc.expected, analyse(p)) << tc.name;
    }
}

TEST(TextMergeLinesTest, MergeMovesFittingCharsIntoTheLineAbove) {
    HandPage p;
    p.addText("abcd", 10, 10);  // y 10..20
    // Raised chars that fit between those of the line, overlapping it.
    p.add('x', 30, 8, 33, 14, 0, 6);
    GList *list = p.page.chars->copy();
    GList *lines = new GList();
    lines->append(new SplitLine(0, 3, 10, 20));
    lines->append(new SplitLine(4, 4, 8, 14));
    p.page.mergeSplitLines(list, 0, lines);
    ASSERT_EQ(1, lines->getLength());
    SplitLine *line = (SplitLine *)lines->get(0);
    EXPECT_EQ("abcdx", varntest::asciiOf(line->chars));
    EXPECT_DOUBLE_EQ(8, line->minCoord);
    EXPECT_DOUBLE_EQ(20, line->maxCoord);
    delete line;
    delete lines;
    delete list;
}

//------------------------------------------------------------------------
// large chars
//------------------------------------------------------------------------

TEST(TextLargeCharsTest, DropCapitalStartsTheFirstLine) {
    HandPage p;
    p.add('D', 10, 10, 25, 40, 0, 30);
    addLines(p, 30, 10, 3, "abcdefgh");
    std::string text = analyse(p);
    EXPECT_EQ("D abcdefgh\nabcdefgh\nabcdefgh\n--\n==\n", text);
    GList *columns = p.page.makeColumns();
    ASSERT_EQ(1, columns->getLength());
    TextParagraph *para = (TextParagraph *)((TextColumn *)columns->get(0))->paragraphs->get(0);
    EXPECT_EQ(1, para->dropCap);
    varntest::deleteColumns(columns);
}

TEST(TextLargeCharsTest, SeparatedLargeCharsGoToTheLineByPosition) {
    HandPage p;
    for (int i = 0; i < 8; ++i) {
        addLines(p, 40, 10 + 40 * i, 3, "abcdefghabcdefgh");
    }
    // Two capitals 25 high beside the first and the third paragraph.
    TextBlock *tree;
    p.add('X', 10, 12, 22, 37, 0, 25);
    p.add('Y', 12, 92, 24, 117, 0, 25);
    tree = splitAll(p);
    EXPECT_EQ(p.length(), countChars(tree));
    delete tree;
    std::string text = analyse(p);
    EXPECT_EQ(0u, text.find("X abcdefghabcdefgh\n"));
    EXPECT_NE(std::string::npos, text.find("--\nY abcdefghabcdefgh\n"));
}

TEST(TextLargeCharsTest, TinyAverageSizeMakesEveryCharLarge) {
    HandPage p;
    for (int i = 0; i < 4; ++i) {
        p.add('a' + i, 10 + 0.001 * i, 10, 10 + 0.001 * (i + 1), 10.001, 0, 0.001);
    }
    TextBlock *tree = splitAll(p);
    EXPECT_EQ(blockLeaf, tree->type);
    EXPECT_EQ(4, countChars(tree));
    delete tree;
}

//------------------------------------------------------------------------
// reading order of whole pages
//------------------------------------------------------------------------

TEST(TextPageAnalysisTest, RowByRowColumnsComeOutColumnByColumn) {
    HandPage p;
    for (int row = 0; row < 5; ++row) {
        double y = 10 + 12 * row;
        p.addText("left side", 10, y);
        p.addText("right side", 300, y);
    }
    std::string left = "left side\nleft side\nleft side\nleft side\nleft side\n--\n==\n";
    std::string right = "right side\nright side\nright side\nright side\nright side\n--\n==\n";
    EXPECT_EQ(left + right, analyse(p));
}

TEST(TextPageAnalysisTest, RotatedPagesFormLinesInReadingOrder) {
    // Two lines in each rotation: the second line lies 12 further across
    // the reading direction.
    struct {
        int rot;
        double x, y, dx, dy;
    } cases[] = {
        {1, 300, 10, -12, 0},   // top to bottom: lines go right to left
        {2, 500, 300, 0, -12},  // upside down: lines go bottom to top
        {3, 100, 500, 12, 0},   // bottom to top: lines go left to right
    };
    for (auto &tc : cases) {
        HandPage p;
        p.addText("first line", tc.x, tc.y, 10, 0, tc.rot);
        p.addText("second line", tc.x + tc.dx, tc.y + tc.dy, 10, 0, tc.rot);
        GList *columns = p.page.makeColumns();
        EXPECT_EQ("first line\nsecond line\n--\n==\n", varntest::columnsText(columns))
            << "rot " << tc.rot;
        ASSERT_EQ(1, columns->getLength());
        EXPECT_EQ(tc.rot, ((TextColumn *)columns->get(0))->getRotation());
        EXPECT_EQ(tc.rot, p.page.primaryRot);
        varntest::deleteColumns(columns);
        // The chars are back in device space.
        EXPECT_EQ(tc.rot, p.at(0)->rot);
    }
}

TEST(TextPageAnalysisTest, OtherRotationsArePlacedByPosition) {
    HandPage p;
    addLines(p, 10, 10, 3, "main text");
    addLines(p, 300, 10, 3, "more text");
    // An upward label between the two columns.
    p.addText("label", 200, 60, 10, 0, 3);
    std::string text = analyse(p);
    EXPECT_EQ(
        "main text\nmain text\nmain text\n--\n==\nlabel\n--\n==\n"
        "more text\nmore text\nmore text\n--\n==\n",
        text);
}

TEST(TextPageAnalysisTest, TextOfAnotherRotationSurvivesAMissingMainRotation) {
    HandPage p;
    p.page.control.discardInvisibleText = 1;
    for (int i = 0; i < 10; ++i) {
        p.add('h', 10 + 5 * i, 10, 15 + 5 * i, 20, 0, 10, {0, 0, 0}, 1);
    }
    p.addText("kept", 100, 100, 10, 0, 1);
    EXPECT_EQ("kept\n--\n==\n", analyse(p));
    EXPECT_EQ(0, p.page.primaryRot);
}

TEST(TextPageAnalysisTest, NoTextGivesNoColumns) {
    HandPage p;
    EXPECT_EQ("", analyse(p));
    p.page.control.discardInvisibleText = 1;
    p.add('a', 10, 10, 15, 20, 0, 10, {0, 0, 0}, 1);
    EXPECT_EQ("", analyse(p));
}

TEST(TextPageAnalysisTest, PrimaryDirectionCountsStrongLetters) {
    HandPage p;
    EXPECT_EQ(1, p.page.checkPrimaryLR(p.page.chars));
    p.add(0x05d0, 0, 0, 5, 10);
    EXPECT_EQ(0, p.page.checkPrimaryLR(p.page.chars));
    p.add('a', 5, 0, 10, 10);
    p.add('1', 10, 0, 15, 10);  // a digit is neutral here
    EXPECT_EQ(1, p.page.checkPrimaryLR(p.page.chars));
}

//------------------------------------------------------------------------
// merging trees
//------------------------------------------------------------------------

TextBlock *columnBlock(double xMin, double xMax, int rot = 0) {
    TextBlock *blk = new TextBlock(blockHorizSplit, rot);
    blk->tag = blockTagColumn;
    blk->xMin = xMin;
    blk->xMax = xMax;
    blk->yMin = 10;
    blk->yMax = 100;
    return blk;
}

TEST(TextInsertIntoTreeTest, ColumnsGoBetweenByPositionOrLastWhenSeparate) {
    for (int separate = 0; separate < 2; ++separate) {
        HandPage p;
        TextBlock root(blockVertSplit, 0);
        root.addChild(columnBlock(0, 100));
        root.addChild(columnBlock(200, 300));
        root.tag = blockTagMulticolumn;
        TextBlock *col = columnBlock(120, 180, 1);
        p.page.insertIntoTree(col, &root, separate);
        ASSERT_EQ(3, root.children->getLength());
        EXPECT_EQ(col, root.children->get(separate ? 2 : 1));
        // The root's box is left alone.
        EXPECT_EQ(300, root.xMax);
    }
}

TEST(TextInsertIntoTreeTest, ContainersAreTakenApartAndReordered) {
    HandPage p;
    TextBlock root(blockVertSplit, 0);
    root.addChild(columnBlock(0, 100));
    root.addChild(columnBlock(300, 400));
    root.tag = blockTagMulticolumn;
    TextBlock *container = new TextBlock(blockVertSplit, 2);
    TextBlock *a = columnBlock(150, 200, 2), *b = columnBlock(220, 280, 2);
    container->addChild(a);
    container->addChild(b);
    p.page.insertIntoTree(container, &root, 0);
    ASSERT_EQ(4, root.children->getLength());
    EXPECT_EQ(a, root.children->get(1));
    EXPECT_EQ(b, root.children->get(2));

    // Upside-down containers read their children backwards.
    TextBlock upside(blockVertSplit, 2);
    TextBlock *c = columnBlock(0, 50, 2), *d = columnBlock(60, 100, 2);
    upside.addChild(c);
    upside.addChild(d);
    p.page.reorderBlocks(&upside);
    EXPECT_EQ(d, upside.children->get(0));
}

//------------------------------------------------------------------------
// clipped chars
//------------------------------------------------------------------------

TEST(TextClippedCharsTest, ClippedCharsJoinTheLineTheyFollow) {
    HandPage p;
    p.page.control.clipText = 1;
    p.addText("abcd", 10, 10);
    p.addText("ef", 30, 10);
    p.addText("zz", 300, 300);
    for (int i = 4; i < 8; ++i) {
        p.at(i)->clipped = 1;
    }
    EXPECT_EQ("abcdef\n--\n==\n", analyse(p));
    // Without clipText the same chars are ordinary text.
    p.page.control.clipText = 0;
    EXPECT_NE(std::string::npos, analyse(p).find("zz"));
}

//------------------------------------------------------------------------
// simple2, underlines and links
//------------------------------------------------------------------------

TEST(TextSimple2Test, OneColumnPerRotationAndCharsJoinTheBandTheyOverlapMost) {
    HandPage p;
    p.page.control.mode = layoutSimple2;
    p.addText("top", 10, 10);
    p.addText("low", 10, 30);
    // Overlaps "top" by 3 of 10 and "low" by 7 of 10.
    p.add('x', 25, 23, 30, 33);
    p.addText("down", 300, 10, 10, 0, 1);
    std::string text = analyse(p);
    EXPECT_EQ("top\nlowx\n--\n==\ndown\n--\n==\n", text);
}

TEST(TextUnderlineTest, WordsOnAnUnderlineOrInALinkAreMarked) {
    HandPage p;
    p.page.control.underlinesAndLinks = 1;
    p.addText("plain marked", 10, 10);
    // Baseline at 20 - 0.25 x 10 = 17.5; "marked" runs from 40 to 70.
    p.page.addUnderline(39, 17.6, 71, 17.6);
    p.page.links->append(new TextLink(40, 5, 80, 25, new GString("https://example.org/")));
    GList *columns = p.page.makeColumns();
    ASSERT_EQ(1, columns->getLength());
    TextLine *line =
        (TextLine *)((TextParagraph *)((TextColumn *)columns->get(0))->paragraphs->get(0))
            ->lines->get(0);
    ASSERT_EQ(2, line->words->getLength());
    TextWord *plain = (TextWord *)line->words->get(0);
    TextWord *marked = (TextWord *)line->words->get(1);
    EXPECT_EQ(0, plain->underlined);
    EXPECT_EQ(nullptr, plain->link);
    EXPECT_EQ(1, marked->underlined);
    ASSERT_NE(nullptr, marked->getLinkURI());
    EXPECT_STREQ("https://example.org/", marked->getLinkURI()->getChars());
    varntest::deleteColumns(columns);
}

}  // namespace

namespace {

// Counts the chars of the columns' words.
int wordChars(GList *columns) {
    int n = 0;
    for (int c = 0; c < columns->getLength(); ++c) {
        GList *paragraphs = ((TextColumn *)columns->get(c))->paragraphs;
        for (int p = 0; p < paragraphs->getLength(); ++p) {
            GList *lines = ((TextParagraph *)paragraphs->get(p))->lines;
            for (int l = 0; l < lines->getLength(); ++l) {
                GList *words = ((TextLine *)lines->get(l))->words;
                for (int w = 0; w < words->getLength(); ++w) {
                    n += ((TextWord *)words->get(w))->len;
                }
            }
        }
    }
    return n;
}

TEST(TextPageAnalysisTest, EveryModeAndSwitchKeepsAMixedPageWhole) {
    for (int mode = layoutReadingOrder; mode <= layoutRaw; ++mode) {
        for (int switches = 0; switches < 16; ++switches) {
            HandPage p;
            TextOutputControl &c = p.page.control;
            c.mode = (TextLayoutMode)mode;
            c.clipText = switches & 1;
            c.splitOverlappingText = (switches >> 1) & 1;
            c.underlinesAndLinks = (switches >> 2) & 1;
            c.discardInvisibleText = (switches >> 3) & 1;
            c.splitNonUprightWords = (switches >> 3) & 1;
            addLines(p, 10, 10, 4, "two columns, row by row");
            addLines(p, 300, 10, 4, "the second column here");
            p.add('Q', 10, 100, 40, 140, 0, 40);  // a large capital
            addLines(p, 45, 100, 3, "beside the capital");
            p.addText("upward", 200, 300, 10, 0, 3);
            p.addText("downward", 250, 200, 10, 0, 1);
            p.addText("upside down", 500, 400, 10, 0, 2);
            TextChar *mark = p.add(0x0301, 15, 10, 15, 20);
            mark->charPos = 3;
            p.add(0x05d0, 10, 200, 15, 210);
            p.add(0x05d1, 15, 200, 20, 210, 0, 10, {0.5, 0.5, 0.5});
            p.add('x', 12, 11, 17, 21, 0, 10, {0.8, 0.8, 0.8});  // drawn over the text
            p.add('y', 100, 500, 105, 510, 0, 10, {0, 0, 0}, 1);
            p.at(5)->clipped = 1;
            p.at(6)->rotated = 1;
            p.page.addUnderline(10, 17.6, 100, 17.6);
            int n = p.length();
            GList *columns = p.page.makeColumns();
            SCOPED_TRACE("mode " + std::to_string(mode) + " switches " + std::to_string(switches));
            EXPECT_GT(columns->getLength(), 0);
            int inWords = wordChars(columns);
            EXPECT_GT(inWords, n / 2);
            EXPECT_LE(inWords, n);
            varntest::deleteColumns(columns);
            // Only the overlapping-text step takes chars off the page.
            if (!c.splitOverlappingText) {
                EXPECT_EQ(n, p.length());
            }
        }
    }
}

}  // namespace
