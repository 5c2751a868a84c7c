// Text drawn more than once: duplicate removal in either drawing order and
// for both axes, and the separation of lighter text drawn over other text.
#include <gtest/gtest.h>

#include <string>

#include "base/GList.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "TextTestChars.h"

namespace {

using varntest::CharColor;
using varntest::HandPage;

// Smaller values are darker, so grey counts as lighter text wherever it meets black below.
const CharColor black = {0, 0, 0}, grey = {0.5, 0.5, 0.5};

// Sorts the page's chars for one rotation and removes duplicates from a copy.
std::string removeDups(HandPage &p, int rot, GList **out = nullptr) {
    // Copies the list but not the chars, so removal leaves the page's own list whole.
    GList *list = p.page.chars->copy();
    // Sorting runs along the reading direction, x for even rotations and y for odd ones, which
    // brings possible duplicates close together.
    list->sort((rot & 1) ? &TextChar::cmpY : &TextChar::cmpX);
    p.page.removeDuplicates(list, rot);
    std::string s = varntest::asciiOf(list);
    // A caller that passes out takes over the list and has to delete it; otherwise it is freed
    // here.
    if (out) {
        *out = list;
    } else {
        delete list;
    }
    return s;
}

TEST(TextDuplicatesTest, CopiesAtTheSamePlaceAreRemovedOnceEach) {
    HandPage p;
    p.add('a', 10, 10, 16, 20);
    p.add('b', 16, 10, 22, 20);
    p.add('a', 10, 10, 16, 20);
    // Shifted by 0.2 along the text and 0.5 across it, this copy is near enough to go too, which
    // makes two removals.
    p.add('a', 10.2, 10.5, 16.1, 20.5);
    EXPECT_EQ("ab", removeDups(p, 0));
    EXPECT_EQ(2, p.page.getNumRemovedDupChars());
    // Removed chars stay with the page.
    EXPECT_EQ(4, p.length());
}

TEST(TextDuplicatesTest, ShiftedOrDifferentCopiesStay) {
    // Font size 10, width 6: the tolerance is min(3, 1) = 1.
    struct {
        unsigned int c;
        double dx, dy;
        int kept;
    } cases[] = {
        {'a', 0.99, 0, 1}, {'a', 1.0, 0, 2}, {'a', 0, 1.99, 1}, {'a', 0, 2.0, 2}, {'b', 0, 0, 2}};
    // Both limits are strict. Along the text 0.99 is a duplicate and 1.0 is not; across it 1.99 is
    // and 2.0 is not. A different character at the very same place always stays.
    for (auto &tc : cases) {
        HandPage p;
        p.add('a', 10, 10, 16, 20);
        p.add(tc.c, 10 + tc.dx, 10 + tc.dy, 16 + tc.dx, 20 + tc.dy);
        EXPECT_EQ(tc.kept, (int)removeDups(p, 0).size()) << tc.dx << " " << tc.dy;
    }
}

TEST(TextDuplicatesTest, VerticalTextComparesAlongY) {
    HandPage p;
    p.add('a', 10, 10, 20, 16, 1);
    // This one is 0.5 from the first and is removed. The third char lies only 0.5 from it, but
    // stays, because what matters is its distance of 1 from the first, which was kept.
    p.add('a', 10.5, 10.5, 20.5, 16.5, 1);
    p.add('a', 10, 11, 20, 17, 1);  // 1 along the axis: not a duplicate
    EXPECT_EQ("aa", removeDups(p, 1));
    EXPECT_EQ(1, p.page.getNumRemovedDupChars());
}

TEST(TextDuplicatesTest, TheVisibleCopyStaysInEitherOrder) {
    // Both drawing orders are tried, since keeping whichever copy came first would lose the
    // visible text when the invisible one was drawn before it.
    for (int invisibleFirst = 0; invisibleFirst < 2; ++invisibleFirst) {
        HandPage p;
        p.add('a', 10, 10, 16, 20, 0, 10, black, invisibleFirst);
        p.add('a', 10, 10, 16, 20, 0, 10, black, !invisibleFirst);
        GList *list;
        removeDups(p, 0, &list);
        ASSERT_EQ(1, list->getLength());
        EXPECT_EQ(0, ((TextChar *)list->get(0))->invisible) << invisibleFirst;
        EXPECT_EQ(1, p.page.getNumRemovedDupChars());
        delete list;
    }
}

TEST(TextDuplicatesTest, ARemovedCopyPassesItsSpaceOn) {
    HandPage p;
    TextChar *kept = p.add('a', 10, 10, 16, 20);
    // Only the second copy carries the space flag. Dropping it without passing the flag on would
    // join two words.
    p.add('a', 10, 10, 16, 20)->spaceAfter = 1;
    EXPECT_EQ("a", removeDups(p, 0));
    EXPECT_EQ(1, kept->spaceAfter);
}

TEST(TextDuplicatesTest, AStackOfDistinctGlyphsAtOnePlace) {
    HandPage p;
    for (int i = 0; i < 20000; ++i) {
        // All the glyphs share one box, so the sort ties on x and falls back on content position,
        // leaving them in the order added.
        p.add(0x4e00 + i, 10, 10, 16, 20);
    }
    // The scan past the first glyph is bounded, so a copy behind twenty
    // thousand distinct glyphs is not looked for.
    p.add(0x4e00, 10, 10, 16, 20);
    // This copy sits two places behind its original, within reach of the scan, and is removed. Of
    // 20002 chars 20001 remain.
    p.add(0x4e00 + 19999, 10, 10, 16, 20);
    EXPECT_EQ(20001u, removeDups(p, 0).size());
    EXPECT_EQ(1, p.page.getNumRemovedDupChars());
}

TEST(TextOverlapTest, LighterTextOverDarkerIsSeparatedWithItsRun) {
    // What is separated depends on the colour and not on the drawing order: the grey run leaves
    // the page's list whether it was drawn below or above the black one.
    for (int greyFirst = 0; greyFirst < 2; ++greyFirst) {
        HandPage p;
        CharColor first = greyFirst ? grey : black, second = greyFirst ? black : grey;
        p.add('A', 100, 100, 110, 110, 0, 10, first);
        p.add('B', 110, 100, 120, 110, 0, 10, first);
        p.add('x', 102, 102, 112, 112, 0, 10, second);
        p.add('y', 112, 102, 122, 112, 0, 10, second);
        p.add('z', 300, 300, 310, 310, 0, 10, second);  // same run, overlaps nothing
        // The lighter run is taken out of the page's list and returned in a new one. The page no
        // longer holds those chars, so the test deletes both them and the list.
        GList *sep = p.page.separateOverlappingText(p.page.chars);
        std::string expectSep = greyFirst ? "AB" : "xyz";
        std::string expectKept = greyFirst ? "xyz" : "AB";
        EXPECT_EQ(expectSep, varntest::asciiOf(sep)) << greyFirst;
        EXPECT_EQ(expectKept, varntest::asciiOf(p.page.chars)) << greyFirst;
        for (int i = 0; i < sep->getLength(); ++i) {
            delete (TextChar *)sep->get(i);
        }
        delete sep;
    }
}

TEST(TextOverlapTest, SameColourAndExactlyThirtyPercentAreNotSeparated) {
    struct {
        CharColor over;
        double shift;
        int separated;
    } cases[] = {{black, 2, 0}, {grey, 7, 0}, {grey, 6.9, 1}};
    for (auto &tc : cases) {
        HandPage p;
        p.add('A', 100, 100, 110, 110);
        // Shifted diagonally: the overlap is (10 - shift) / 10 in both axes.
        p.add('x', 100 + tc.shift, 100 + tc.shift, 110 + tc.shift, 110 + tc.shift, 0, 10, tc.over);
        GList *sep = p.page.separateOverlappingText(p.page.chars);
        EXPECT_EQ(tc.separated, sep->getLength()) << tc.shift;
        EXPECT_EQ(2 - tc.separated, p.length());
        for (int i = 0; i < sep->getLength(); ++i) {
            delete (TextChar *)sep->get(i);
        }
        delete sep;
    }
}

TEST(TextOverlapTest, CharsEndInContentOrderAndRunsJoinAcrossARemovedRun) {
    HandPage p;
    // Drawn out of content order; 'B' (grey) overlaps 'q' (black).
    TextChar *q = p.add('q', 100, 100, 110, 110);
    TextChar *b = p.add('B', 101, 101, 111, 111, 0, 10, grey);
    // 'A' follows 'B' in the same grey, so it belongs to the same run and leaves with it, though
    // it touches nothing.
    TextChar *a = p.add('A', 300, 100, 310, 110, 0, 10, grey);
    TextChar *r = p.add('r', 500, 500, 510, 510);
    TextChar *c = p.add('C', 400, 100, 410, 110, 0, 10, {0.2, 0.2, 0.2});
    // By position the order is A, B, q, C, r, unlike the drawing order q, B, A, r, C. Runs are
    // formed as drawn, and both resulting lists are then put in position order.
    q->charPos = 3;
    b->charPos = 2;
    a->charPos = 1;
    r->charPos = 5;
    c->charPos = 4;
    GList *sep = p.page.separateOverlappingText(p.page.chars);
    EXPECT_EQ("AB", varntest::asciiOf(sep));
    EXPECT_EQ("qCr", varntest::asciiOf(p.page.chars));
    for (int i = 0; i < sep->getLength(); ++i) {
        delete (TextChar *)sep->get(i);
    }
    delete sep;

    HandPage none;
    // With nothing to separate, the page's list is not sorted: 'b' stays first despite its higher
    // position.
    none.add('b', 10, 10, 20, 20)->charPos = 5;
    none.add('a', 30, 30, 40, 40)->charPos = 1;
    GList *nothing = none.page.separateOverlappingText(none.page.chars);
    EXPECT_EQ(0, nothing->getLength());
    EXPECT_EQ("ba", varntest::asciiOf(none.page.chars));
    delete nothing;
}

TEST(TextOverlapTest, PagesOfDustOrOfPageSizedGlyphsAndNoPageSize) {
    struct {
        double w, h, size;
    } cases[] = {{600, 800, 0.01}, {600, 800, 800}, {0, 0, 5}};
    // The extremes are glyphs of 0.01 units, glyphs taller than the page is wide, and a page of
    // zero size. None of them may lose a char or fail to find an overlap.
    for (auto &tc : cases) {
        HandPage p(tc.w, tc.h);
        for (int i = 0; i < 5000; ++i) {
            // The red value cycles through 0, 0.5 and 1, so neighbouring chars never share a
            // colour and each one is a run of its own.
            CharColor col = {(i % 3) / 2.0, 0, 0};
            // The last char is shifted by just under 0.005 in total, so even glyphs of 0.01 all
            // overlap one another by about half or more.
            p.add('a', 1 + i * 1e-6, 1, 1 + tc.size, 1 + tc.size, 0, 10, col);
        }
        GList *sep = p.page.separateOverlappingText(p.page.chars);
        EXPECT_GT(sep->getLength(), 0);
        // How many chars are separated is left open; the check is that each of the 5000 ends up in
        // one of the two lists.
        EXPECT_EQ(5000, sep->getLength() + p.length());
        for (int i = 0; i < sep->getLength(); ++i) {
            delete (TextChar *)sep->get(i);
        }
        delete sep;
    }
}

}  // namespace
