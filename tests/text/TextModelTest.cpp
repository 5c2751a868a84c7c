// The text records: char boxes and baselines, words and their edge tables,
// lines with their spaces, the block tree boxes, the comparators and their
// tie-breaks, positions and the word list.
#include <gtest/gtest.h>

#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/GlobalParams.h"
#include "text/TextBlock.h"
#include "text/TextChar.h"
#include "text/TextOutputControl.h"
#include "text/TextWord.h"
#include "TextTestChars.h"

namespace {

using varntest::HandPage;

// Pins the values a freshly made control has. The enum and the flags are plain numbers, so a
// changed default or a reordered mode would alter results without failing to compile.
TEST(TextOutputControlTest, Defaults) {
    TextOutputControl c;
    EXPECT_EQ(layoutReadingOrder, c.mode);
    EXPECT_EQ(0, c.fixedPitch);
    EXPECT_EQ(0, c.fixedLineSpacing);
    // These nine switches all start off; splitLargeChars, checked after the loop, is the one flag
    // that starts on.
    int offs[] = {c.underlinesAndLinks,
                  c.clipText,
                  c.discardDiagonalText,
                  c.discardNonUprightText,
                  c.discardInvisibleText,
                  c.discardClippedText,
                  c.splitNonUprightWords,
                  c.splitOverlappingText,
                  c.writeBOM};
    for (int v : offs) {
        EXPECT_EQ(0, v);
    }
    EXPECT_EQ(1, c.splitLargeChars);
    EXPECT_EQ(0, c.pageMarginLeft + c.pageMarginRight + c.pageMarginTop + c.pageMarginBottom);
    // layoutRaw is pinned by number, so inserting a mode before it in the enum shows up here.
    EXPECT_EQ(6, layoutRaw);
}

TEST(TextCharTest, BoxIsOrderedClampedAndNeverEmpty) {
    TextFontInfo font;
    font.descent = -0.25;
    // The corners come in reversed, x as 20 then 10 and y as 30 then 5. The constructor swaps each
    // pair, so the minimum never exceeds the maximum.
    TextChar swapped('a', 0, 1, 20, 30, 10, 5, 0, 0, 0, 0, &font, 10, 0, 0, 0);
    EXPECT_EQ(10, swapped.xMin);
    EXPECT_EQ(20, swapped.xMax);
    EXPECT_EQ(5, swapped.yMin);
    EXPECT_EQ(30, swapped.yMax);

    // Both corners are (10, 5). The box is widened by 1e-6 at its far edges, so width and height
    // stay above zero.
    TextChar flat('a', 0, 1, 10, 5, 10, 5, 0, 0, 0, 0, &font, 10, 0, 0, 0);
    EXPECT_DOUBLE_EQ(10 + 1e-6, flat.xMax);
    EXPECT_DOUBLE_EQ(5 + 1e-6, flat.yMax);

    // The baseline comes from the box as passed, before clamping.
    TextChar huge('a', 0, 1, 0, 0, 10, 3e8, 0, 0, 0, 0, &font, 10, 0, 0, 0);
    EXPECT_EQ(1e8, huge.yMax);
    // For rotation 0 the baseline is yMax plus descent times font size: 3e8 + (-0.25 * 10).
    // Computed from the clamped box it would lie near 1e8 instead.
    EXPECT_DOUBLE_EQ(3e8 - 2.5, huge.base);
    EXPECT_EQ(0, huge.spaceAfter);
    EXPECT_EQ(0, huge.overlap);
}

TEST(TextCharTest, BaselinePerRotation) {
    TextFontInfo font;
    font.descent = -0.2;
    // Box 10..20 by 30..50, font size 10: d = -2.
    struct {
        int rot;
        double base;
    } cases[] = {{0, 48}, {1, 12}, {2, 32}, {3, 18}};
    // The baseline lies 2 units inside one edge, and the rotation picks the edge: rotation 0 gives
    // yMax + d = 50 - 2, 1 gives xMin - d = 10 + 2, 2 gives yMin - d = 30 + 2, and 3 gives xMax +
    // d = 20 - 2.
    for (auto &tc : cases) {
        TextChar ch('a', 0, 1, 10, 30, 20, 50, tc.rot, 0, 0, 0, &font, 10, 0, 0, 0);
        EXPECT_DOUBLE_EQ(tc.base, ch.base) << "rot " << tc.rot;
    }
}

// 'a' and 'b' share one box, so sorting by x, y or baseline ties on them and only the content
// position can put 'b' (3) ahead of 'a' (7).
TEST(TextCharTest, ComparatorsBreakTiesByContentPosition) {
    HandPage p;
    p.add('a', 10, 10, 20, 20);
    p.add('b', 10, 10, 20, 20);
    p.add('c', 5, 30, 8, 40);
    // The positions are set before the first sort, while index 0 is still 'a'. Later sorts reorder
    // the page's own list, and at() then follows the new order.
    p.at(0)->charPos = 7;
    p.at(1)->charPos = 3;
    p.at(2)->charPos = 9;
    GList *l = p.page.chars;
    l->sort(&TextChar::cmpX);
    EXPECT_EQ('c', p.at(0)->c);
    EXPECT_EQ('b', p.at(1)->c);
    l->sort(&TextChar::cmpY);
    EXPECT_EQ('b', p.at(0)->c);
    EXPECT_EQ('c', p.at(2)->c);
    l->sort(&TextChar::cmpCharPos);
    EXPECT_EQ('b', p.at(0)->c);
    EXPECT_EQ('c', p.at(2)->c);
    // 'a' and 'b' have equal baselines as well, so position decides again; 'c' sits lower on the
    // page and comes last.
    l->sort(&TextChar::cmpBase);
    EXPECT_EQ('b', p.at(0)->c);
    EXPECT_EQ('a', p.at(1)->c);
}

TEST(TextFontInfoTest, NoFont) {
    // The cast makes this a null GfxState pointer, which selects the constructor that takes a
    // state. It falls back to ascent 0.75 and descent -0.25, while the default constructor below
    // leaves the ascent at 0.
    TextFontInfo none((GfxState *)nullptr);
    EXPECT_EQ(-1, none.fontID.num);
    EXPECT_EQ(-1, none.fontID.gen);
    EXPECT_EQ(nullptr, none.fontName);
    EXPECT_EQ(0.75, none.ascent);
    EXPECT_EQ(-0.25, none.descent);
    // A record made without a state matches a null state, so repeated text without a font can
    // share one record.
    EXPECT_TRUE(none.matches(nullptr));
    TextFontInfo empty;
    EXPECT_EQ(0, empty.ascent);
    EXPECT_EQ(-1, empty.fontID.num);
}

// Chars of one rotation laid along the axis in increasing coordinate, each
// 10 units long and 10 wide, starting at 100.
void addRun(HandPage &p, const char *text, int rot) {
    for (int i = 0; text[i]; ++i) {
        // For "abc" the boxes run 100..110, 110..120 and 120..130 along the axis, touching without
        // gaps.
        double lo = 100 + 10 * i, hi = lo + 10;
        // Odd rotations run along y, so the fixed 50..60 extent goes to x; even rotations have it
        // the other way round.
        if (rot & 1) {
            p.add(text[i], 50, lo, 60, hi, rot);
        } else {
            p.add(text[i], lo, 50, hi, 60, rot);
        }
    }
}

// The source list is in increasing coordinate for every rotation. Rotations 2 and 3 read towards
// smaller coordinates, so the word must reverse both its text and its edges.
TEST(TextWordTest, TextAndEdgesInReadingOrder) {
    struct {
        int rot;
        const char *text;
        double edges[4];
    } cases[] = {
        {0, "abc", {100, 110, 120, 130}},
        {1, "abc", {100, 110, 120, 130}},
        {2, "cba", {130, 120, 110, 100}},
        {3, "cba", {130, 120, 110, 100}},
    };
    for (auto &tc : cases) {
        HandPage p;
        addRun(p, "abc", tc.rot);
        // The char at the far end gets a length of 4 so that the end position tells the two
        // directions apart. It counts when this char is read last (rotations 0 and 1); otherwise
        // 'a', with its own length, sets the end.
        p.at(2)->charLen = 4;
        // The arguments after the list are the first index, the count, the rotation, the rotated
        // flag, the direction and the space flag.
        TextWord w(p.page.chars, 0, 3, tc.rot, 0, 1, 0);
        ASSERT_EQ(3, w.len);
        std::string text(w.text, w.text + 3);
        EXPECT_EQ(tc.text, text) << "rot " << tc.rot;
        // A word of n chars has n + 1 edges, so the loop includes index 3. For rotations 2 and 3
        // the edges fall from 130 to 100.
        for (int i = 0; i <= 3; ++i) {
            EXPECT_EQ(tc.edges[i], w.edge[i]) << "rot " << tc.rot << " edge " << i;
        }
        // The end position follows the char read last.
        int lastRead = (tc.rot < 2) ? 2 : 0;
        EXPECT_EQ(p.at(lastRead)->charPos + p.at(lastRead)->charLen, w.charPos[3]);
        // The box keeps its minimum below its maximum for every rotation, even where the edge
        // table descends.
        if (tc.rot & 1) {
            EXPECT_EQ(50, w.xMin);
            EXPECT_EQ(60, w.xMax);
            EXPECT_EQ(100, w.yMin);
            EXPECT_EQ(130, w.yMax);
        } else {
            EXPECT_EQ(100, w.xMin);
            EXPECT_EQ(130, w.xMax);
            EXPECT_EQ(50, w.yMin);
            EXPECT_EQ(60, w.yMax);
        }
    }
}

// getCharBBox rebuilds a char's box from two neighbouring edges and the word's own extent across
// the text. For rotations 2 and 3 the pair must be swapped, or the minimum would exceed the
// maximum.
TEST(TextWordTest, CharBoxesForFourRotations) {
    for (int rot = 0; rot < 4; ++rot) {
        HandPage p;
        addRun(p, "abc", rot);
        TextWord w(p.page.chars, 0, 3, rot, 0, 1, 0);
        for (int i = 0; i < 3; ++i) {
            double x0, y0, x1, y1;
            w.getCharBBox(i, &x0, &y0, &x1, &y1);
            // The i-th char read is the one whose text it holds.
            TextChar *ch = nullptr;
            // The lookup goes by character code, which works because 'a', 'b' and 'c' differ. An
            // index would not do, as rotations 2 and 3 reverse the order.
            for (int k = 0; k < 3; ++k) {
                if (p.at(k)->c == w.text[i]) {
                    ch = p.at(k);
                }
            }
            ASSERT_NE(nullptr, ch);
            EXPECT_EQ(ch->xMin, x0) << "rot " << rot << " char " << i;
            EXPECT_EQ(ch->yMin, y0) << "rot " << rot << " char " << i;
            EXPECT_EQ(ch->xMax, x1) << "rot " << rot << " char " << i;
            EXPECT_EQ(ch->yMax, y1) << "rot " << rot << " char " << i;
        }
        // The value -7 marks untouched outputs. Index 3, one past the last char, and index -1 must
        // both leave all four as they were.
        double keep[4] = {-7, -7, -7, -7};
        w.getCharBBox(3, &keep[0], &keep[1], &keep[2], &keep[3]);
        w.getCharBBox(-1, &keep[0], &keep[1], &keep[2], &keep[3]);
        for (double v : keep) {
            EXPECT_EQ(-7, v);
        }
    }
}

TEST(TextWordTest, AttributesOfTheFirstCharAndCopies) {
    HandPage p;
    p.add('x', 0, 0, 5, 10, 0, 12, {0.5, 0.25, 1}, 1);
    // The second char differs in size, colour and visibility, so the checks below show that the
    // word takes these from its first char and does not mix them.
    p.add('y', 5, 0, 10, 10, 0, 9);
    TextWord w(p.page.chars, 0, 2, 0, 1, -1, 1);
    EXPECT_EQ(&p.font, w.font);
    EXPECT_EQ(12, w.fontSize);
    EXPECT_EQ(0.25, w.colorG);
    EXPECT_EQ(1, w.invisible);
    EXPECT_EQ(1, w.rotated);
    EXPECT_EQ(-1, w.dir);
    EXPECT_EQ(1, w.spaceAfter);
    EXPECT_EQ(nullptr, w.link);
    EXPECT_EQ(nullptr, w.getLinkURI());
    EXPECT_EQ(0, w.underlined);
    // d = -0.25 * 12 = -3
    EXPECT_DOUBLE_EQ(7, w.getBaseline());

    // The copy has its own text array, as changing w.text afterwards shows, but it shares the font
    // pointer. The font record must therefore outlive both words.
    TextWord copy(&w);
    w.text[0] = 'q';
    EXPECT_EQ('x', copy.text[0]);
    EXPECT_EQ(w.edge[2], copy.edge[2]);
    EXPECT_EQ(w.font, copy.font);
}

TEST(TextWordTest, TextWithoutEncodingIsEmpty) {
    HandPage p;
    addRun(p, "ab", 0);
    TextWord w(p.page.chars, 0, 2, 0, 0, 1, 0);
    // The global is put back right after the call and before the check, so other tests in the same
    // process never see the null.
    GlobalParams *saved = globalParams;
    globalParams = nullptr;
    // Without global parameters there is no encoding to look up. The result is then an empty
    // string rather than null, and the caller still has to delete it.
    GString *s = w.getText();
    globalParams = saved;
    EXPECT_EQ(0, s->getLength());
    delete s;
}

// A line of the words "ab" and "cd" with a gap between them.
struct TwoWordLine {
    // The two flags become the words' spaceAfter values. lastChar replaces 'd', which lets the
    // hyphenation test choose how the line ends.
    TwoWordLine(int firstSpace, int lastSpace, unsigned int lastChar = 'd') {
        p.add('a', 10, 0, 15, 10);
        p.add('b', 15, 0, 20, 10);
        p.add('c', 30, 0, 35, 10);
        p.add(lastChar, 35, 0, 40, 10);
        GList *words = new GList();
        // Both words are cut from the same page list: two chars from index 0, then two from index
        // 2. "ab" ends at x 20 and "cd" starts at 30.
        words->append(new TextWord(p.page.chars, 0, 2, 0, 0, 1, firstSpace));
        words->append(new TextWord(p.page.chars, 2, 2, 0, 0, 1, lastSpace));
        line = new TextLine(words, 10, 0, 40, 10, 10);
    }
    // The line goes first, while the page and its font still exist, because members are destroyed
    // after this body. A null line is fine here, which the paragraph test relies on once it has
    // given the line away.
    ~TwoWordLine() { delete line; }
    HandPage p;
    TextLine *line;
};

TEST(TextLineTest, SpaceSpansTheGapToTheNextWord) {
    TwoWordLine t(1, 0);
    TextLine *l = t.line;
    // Two chars, one space and two chars make 5.
    ASSERT_EQ(5, l->len);
    EXPECT_EQ(std::string("ab cd"), std::string(l->text, l->text + 5));
    // The space takes the whole gap, from 20 to 30, so the edges stay continuous and each char
    // ends where the next begins.
    double edges[] = {10, 15, 20, 30, 35, 40};
    for (int i = 0; i <= 5; ++i) {
        EXPECT_EQ(edges[i], l->edge[i]) << i;
    }
    EXPECT_EQ(0, l->hyphenated);
    EXPECT_EQ(0, l->rot);
    // Font size 10 and descent -0.25 put the baseline 2.5 above the bottom of the box at 10.
    EXPECT_DOUBLE_EQ(7.5, l->getBaseline());
}

TEST(TextLineTest, WordsWithoutSpaceAndATrailingSpace) {
    TwoWordLine joined(0, 0);
    ASSERT_EQ(4, joined.line->len);
    // The far edge of "ab" is replaced by the first edge of "cd".
    EXPECT_EQ(30, joined.line->edge[2]);
    EXPECT_EQ(40, joined.line->edge[4]);

    // A space after the last word has no next word to reach to. It is still added to the text, but
    // with zero width, so edges 5 and 6 are both 40.
    TwoWordLine trailing(1, 1);
    ASSERT_EQ(6, trailing.line->len);
    EXPECT_EQ(0x20u, trailing.line->text[5]);
    EXPECT_EQ(40, trailing.line->edge[5]);
    EXPECT_EQ(40, trailing.line->edge[6]);
}

TEST(TextLineTest, Hyphenation) {
    struct {
        unsigned int last;
        int lastSpace;
        int hyphenated;
    } cases[] = {{'-', 0, 1}, {0xad, 0, 1}, {'-', 1, 0}, {'d', 0, 0}};
    // Both a plain hyphen and the soft hyphen U+00AD count, but only as the very last char. With
    // lastSpace set, the text ends in a space and the line is not hyphenated.
    for (auto &tc : cases) {
        TwoWordLine t(1, tc.lastSpace, tc.last);
        EXPECT_EQ(tc.hyphenated, t.line->hyphenated) << std::hex << tc.last;
    }
}

TEST(TextParagraphTest, BoxesOfLinesColumnsAndSuperLines) {
    TwoWordLine a(0, 0);
    GList *lines = new GList();
    lines->append(a.line);
    // A line without words keeps the box it is given. The union of 10..40 by 0..10 and 5..30 by
    // 20..32 is 5..40 by 0..32, so each line supplies some of the edges.
    lines->append(new TextLine(new GList(), 5, 20, 30, 32, 14));
    // The list now holds the line. Clearing the pointer keeps the fixture's destructor from
    // deleting it a second time.
    a.line = nullptr;
    TextParagraph *par = new TextParagraph(lines, 1);
    EXPECT_EQ(5, par->xMin);
    EXPECT_EQ(0, par->yMin);
    EXPECT_EQ(40, par->xMax);
    EXPECT_EQ(32, par->yMax);
    EXPECT_EQ(1, par->dropCap);
    GList *pars = new GList();
    pars->append(par);
    TextColumn col(pars, 1, 2, 3, 4);
    EXPECT_EQ(0, col.getRotation());
    EXPECT_EQ(0, col.px + col.py + col.pw + col.ph);

    // With no lines there is nothing to take a union of, and the box stays at zero.
    TextParagraph empty(new GList(), 0);
    EXPECT_EQ(0, empty.xMin + empty.yMin + empty.xMax + empty.yMax);

    GList *superLines = new GList();
    superLines->append(new TextLine(new GList(), 0, 10, 5, 20, 9));
    superLines->append(new TextLine(new GList(), 0, 5, 5, 15, 12));
    // The vertical extent is the union of 10..20 and 5..15, that is 5..20. The font size is 9, not
    // the larger 12 of the second line.
    TextSuperLine super(superLines);
    EXPECT_EQ(5, super.yMin);
    EXPECT_EQ(20, super.yMax);
    EXPECT_EQ(9, super.fontSize);
}

TEST(TextWordListTest, GetOutsideTheListIsNull) {
    HandPage p;
    addRun(p, "ab", 0);
    GList *words = new GList();
    words->append(new TextWord(p.page.chars, 0, 2, 0, 0, 1, 0));
    TextWordList list(words, 1);
    EXPECT_EQ(1, list.getLength());
    EXPECT_NE(nullptr, list.get(0));
    // One word is in the list, so -1 and 1 are the nearest indexes outside it at either end.
    EXPECT_EQ(nullptr, list.get(-1));
    EXPECT_EQ(nullptr, list.get(1));
    EXPECT_EQ(1, list.primaryLR);
}

TEST(TextWordTest, Comparators) {
    HandPage p;
    p.add('a', 30, 10, 40, 20);
    p.add('b', 10, 10, 20, 20);
    p.add('c', 50, 5, 60, 20);
    // The vector keeps creation order and is used to free the words at the end, while the list is
    // reordered by each sort.
    std::vector<TextWord *> words;
    GList list;
    for (int i = 0; i < 3; ++i) {
        words.push_back(new TextWord(p.page.chars, i, 1, 0, 0, 1, 0));
        list.append(words.back());
    }
    // 'c' comes first with y 5. 'a' and 'b' tie at y 10, so x decides and 'b' (10) goes before 'a'
    // (30).
    list.sort(&TextWord::cmpYX);
    EXPECT_EQ('c', ((TextWord *)list.get(0))->text[0]);
    EXPECT_EQ('b', ((TextWord *)list.get(1))->text[0]);
    list.sort(&TextWord::cmpCharPos);
    EXPECT_EQ('a', ((TextWord *)list.get(0))->text[0]);
    TextWord *a = words[0], *b = words[1];
    // Comparators receive pointers to the list's elements, which are themselves pointers, hence
    // the address of a TextWord pointer.
    EXPECT_EQ(0, TextWord::cmpYX(&a, &a));
    EXPECT_GT(TextWord::cmpYX(&a, &b), 0);
    for (TextWord *w : words) {
        delete w;
    }
}

TEST(TextPositionTest, LexicographicOrder) {
    // Fields are compared from left to right and the first difference decides: b < c because 2 < 3
    // in the second field, though b's later fields are larger.
    TextPosition a(1, 2, 3, 4), b(1, 2, 3, 5), c(1, 3, 0, 0), d(1, 2, 3, 4);
    EXPECT_TRUE(a == d);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c > a);
    // a and d are equal, so neither may be less than the other; the order is strict.
    EXPECT_FALSE(a < d);
    EXPECT_FALSE(a > d);
}

TEST(TextBlockTest, TheFirstChildThatExtendsTheBoxReplacesIt) {
    HandPage p;
    TextChar *far = p.add('a', 100, 100, 110, 110);
    TextChar *near = p.add('b', 10, 20, 15, 30);
    TextBlock *leaf = new TextBlock(blockLeaf, 0);
    EXPECT_EQ(blockTagMulticolumn, leaf->tag);
    // With false the char is added but the box is left alone, so it is still zero here.
    leaf->addChild(far, false);
    EXPECT_EQ(0, leaf->xMax);
    // This is the first child to extend the box, so the box becomes that of near alone, 10..15. A
    // union with the initial zeros would have wrongly started at 0.
    leaf->addChild(near, true);
    EXPECT_EQ(10, leaf->xMin);
    EXPECT_EQ(15, leaf->xMax);
    // Takes in the child at index 0, far, which was skipped before. Now it is a true union: x
    // 10..110 and y from 20.
    leaf->updateBounds(0);
    EXPECT_EQ(110, leaf->xMax);
    EXPECT_EQ(20, leaf->yMin);

    TextBlock split(blockHorizSplit, 0);
    split.addChild(leaf);  // owned by split from here on
    EXPECT_EQ(10, split.xMin);
    EXPECT_EQ(110, split.yMax);
    EXPECT_EQ(0, split.smallSplit);

    TextBlock front(blockLeaf, 1);
    front.addChild(far, true);
    // Prepending also extends the box: xMin drops from 100 to 10, and near moves to index 0 ahead
    // of far.
    front.prependChild(near);
    EXPECT_EQ(near, front.children->get(0));
    EXPECT_EQ(10, front.xMin);
}

TEST(TextGapsTest, GrowsByDoubling) {
    TextGaps gaps;
    EXPECT_EQ(16, gaps.size);
    // Forty gaps force two growths, from 16 to 32 at the 17th gap and from 32 to 64 at the 33rd.
    for (int i = 0; i < 40; ++i) {
        gaps.addGap(i, 2 * i);
    }
    EXPECT_EQ(40, gaps.length);
    EXPECT_EQ(64, gaps.size);
    EXPECT_EQ(39, gaps.getX(39));
    EXPECT_EQ(78, gaps.getW(39));
    // The gaps kept before the first growth moved along.
    for (int i : {0, 15, 16, 31, 32}) {
        EXPECT_EQ(i, gaps.getX(i));
        EXPECT_EQ(2 * i, gaps.getW(i));
    }
}

TEST(TextCharLineTest, ExtentIsTheLastChar) {
    HandPage p;
    TextCharLine line(2);
    line.add(p.add('a', 0, 10, 5, 20));
    // The line's extent now equals that of 'b', 12..18. A union with 'a' would have given 10..20.
    line.add(p.add('b', 5, 12, 9, 18));
    EXPECT_EQ(2, line.chars->getLength());
    EXPECT_EQ(12, line.yMin);
    EXPECT_EQ(18, line.yMax);
    EXPECT_EQ(nullptr, line.next);
    SplitLine split(3, 5, 1, 2);
    EXPECT_EQ(nullptr, split.chars);
    split.chars = new GList();
}

}  // namespace
