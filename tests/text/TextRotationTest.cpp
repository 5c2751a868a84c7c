// The frame changes of the page analysis: the primary rotation, round trips
// of chars, columns and words for every quarter turn on a non-square page,
// per-char turns to rotation 0, and underlines and links in the frame.
#include <gtest/gtest.h>

#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "TextTestChars.h"

namespace {

using varntest::HandPage;

// The sides differ so that a turn that measures from the wrong side of the page gives a wrong
// number: W - 10 is 590, H - 10 is 790.
const double W = 600, H = 800;

// A copy by value of a char's geometry. The turns rewrite the chars in place, so the state to
// compare with has to be taken before the first turn.
struct Snapshot {
    double xMin, yMin, xMax, yMax, base;
    int rot;
};

Snapshot snap(TextChar *ch) {
    return {ch->xMin, ch->yMin, ch->xMax, ch->yMax, ch->base, ch->rot};
}

// Coordinates get a tolerance because turning there and back subtracts from the page size twice,
// which may round. The rotation is an integer and must match exactly.
void expectSame(const Snapshot &s, TextChar *ch, const char *what) {
    EXPECT_NEAR(s.xMin, ch->xMin, 1e-9) << what;
    EXPECT_NEAR(s.yMin, ch->yMin, 1e-9) << what;
    EXPECT_NEAR(s.xMax, ch->xMax, 1e-9) << what;
    EXPECT_NEAR(s.yMax, ch->yMax, 1e-9) << what;
    EXPECT_NEAR(s.base, ch->base, 1e-9) << what;
    EXPECT_EQ(s.rot, ch->rot) << what;
}

// n chars of each listed rotation, at distinct places.
void addChars(HandPage &p, std::initializer_list<std::pair<int, int>> rotCounts) {
    // k runs on across the groups instead of starting again for each rotation, so the chars of a
    // later group do not land on those of an earlier one. Char 8, for example, has the box 66..72
    // by 44..55.
    int k = 0;
    for (auto &rc : rotCounts) {
        for (int i = 0; i < rc.second; ++i, ++k) {
            p.add('a' + k % 26, 10 + 7 * k, 20 + 3 * k, 16 + 7 * k, 31 + 3 * k, rc.first);
        }
    }
}

TEST(TextRotationTest, PrimaryRotationIsTheMostFrequentLowerOnTies) {
    struct {
        std::initializer_list<std::pair<int, int>> counts;
        int primary;
    } cases[] = {{{{0, 10}, {1, 10}}, 0}, {{{2, 3}, {3, 3}}, 2}, {{{3, 4}, {1, 2}}, 3}, {{}, 0}};
    // A tie goes to the lower number: ten chars each of rotations 0 and 1 give 0, three each of 2
    // and 3 give 2. Four chars of rotation 3 beat two of rotation 1, and a page without chars
    // gives 0.
    for (auto &tc : cases) {
        HandPage p(W, H);
        addChars(p, tc.counts);
        EXPECT_EQ(tc.primary, p.page.rotateChars(p.page.chars));
    }
}

TEST(TextRotationTest, CharsRoundTripForEveryQuarterTurn) {
    for (int k = 0; k < 4; ++k) {
        HandPage p(W, H);
        // Five of the nine chars have rotation k, so k is the primary one for every k. The other
        // four bring in the remaining rotations, so chars that are not upright in the frame make
        // the round trip too.
        addChars(p, {{k, 5}, {(k + 1) % 4, 2}, {(k + 2) % 4, 1}, {(k + 3) % 4, 1}});
        std::vector<Snapshot> before;
        for (int i = 0; i < p.length(); ++i) {
            before.push_back(snap(p.at(i)));
        }
        int r = p.page.rotateChars(p.page.chars);
        ASSERT_EQ(k, r);
        // The primary direction reads left to right in the frame.
        EXPECT_EQ(0, p.at(0)->rot);
        // An odd turn swaps the page's sides, so the frame is 800 by 600 for k 1 and 3 and stays
        // 600 by 800 for 0 and 2.
        EXPECT_EQ(k & 1 ? H : W, p.page.pageWidth);
        EXPECT_EQ(k & 1 ? W : H, p.page.pageHeight);
        // Frame boxes stay inside the frame's page.
        for (int i = 0; i < p.length(); ++i) {
            EXPECT_GE(p.at(i)->xMin, 0);
            EXPECT_LE(p.at(i)->xMax, p.page.pageWidth);
        }
        // The inverse needs the r that rotateChars returned. It puts back the page size as well as
        // the chars.
        p.page.unrotateChars(p.page.chars, r);
        EXPECT_EQ(W, p.page.pageWidth);
        EXPECT_EQ(H, p.page.pageHeight);
        for (int i = 0; i < p.length(); ++i) {
            expectSame(before[i], p.at(i), ("k " + std::to_string(k)).c_str());
        }
    }
}

TEST(TextRotationTest, FrameCoordinatesOfOneChar) {
    // Box 10..16 by 20..31 on a 600 by 800 page.
    struct {
        // With k 1, x' = y and y' = W - x, so x 10..16 becomes y' 584..590. With k 2, x' = W - x
        // and y' = H - y. With k 3, x' = H - y and y' = x, so y 20..31 becomes x' 769..780.
        // Wherever a coordinate is subtracted, the old maximum supplies the new minimum.
        int k;
        double xMin, yMin, xMax, yMax;
    } cases[] = {{1, 20, 584, 31, 590}, {2, 584, 769, 590, 780}, {3, 769, 10, 780, 16}};
    for (auto &tc : cases) {
        HandPage p(W, H);
        for (int i = 0; i < 3; ++i) {
            p.add('x', 10, 20, 16, 31, tc.k);
        }
        ASSERT_EQ(tc.k, p.page.rotateChars(p.page.chars));
        EXPECT_EQ(tc.xMin, p.at(0)->xMin) << tc.k;
        EXPECT_EQ(tc.yMin, p.at(0)->yMin) << tc.k;
        EXPECT_EQ(tc.xMax, p.at(0)->xMax) << tc.k;
        EXPECT_EQ(tc.yMax, p.at(0)->yMax) << tc.k;
    }
}

TEST(TextRotationTest, TurningToZeroAndBackRestoresEveryRotation) {
    HandPage p(W, H);
    addChars(p, {{0, 2}, {1, 2}, {2, 2}, {3, 2}});
    std::vector<Snapshot> before;
    for (int i = 0; i < p.length(); ++i) {
        before.push_back(snap(p.at(i)));
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Each char is turned by its own rotation, so there is no common frame and the page size
        // stays as it was. The chars keep their rot, which tells unrotateCharsFromZero which turn
        // to undo; char 4 is the first of rotation 2. The second pass shows that nothing is left
        // over from the first.
        p.page.rotateCharsToZero(p.page.chars);
        EXPECT_EQ(W, p.page.pageWidth);
        EXPECT_EQ(2, p.at(4)->rot);
        p.page.unrotateCharsFromZero(p.page.chars);
        for (int i = 0; i < p.length(); ++i) {
            expectSame(before[i], p.at(i), "to zero and back");
        }
    }
}

// A column holding one paragraph of one line of one word built from chars
// of rotation rot in the frame.
GList *oneWordColumn(HandPage &p, int rot) {
    // Built from the inside out, since each constructor takes the finished list of the level
    // below. Line and column reuse the word's box, so all three start with the same bounds. The
    // caller releases the result with deleteColumns.
    GList *words = new GList();
    words->append(new TextWord(p.page.chars, 0, p.length(), rot, 0, 1, 0));
    TextWord *w = (TextWord *)words->get(0);
    GList *lines = new GList();
    lines->append(new TextLine(words, w->xMin, w->yMin, w->xMax, w->yMax, 10));
    GList *pars = new GList();
    pars->append(new TextParagraph(lines, 0));
    GList *cols = new GList();
    cols->append(new TextColumn(pars, w->xMin, w->yMin, w->xMax, w->yMax));
    return cols;
}

void deleteColumns(GList *cols) {
    for (int i = 0; i < cols->getLength(); ++i) {
        delete (TextColumn *)cols->get(i);
    }
    delete cols;
}

// Valid only for columns with at least one paragraph and one line, as nothing is checked here. The
// pointer must not be used after deleteColumns.
TextLine *firstLine(GList *cols) {
    TextColumn *col = (TextColumn *)cols->get(0);
    return (TextLine *)((TextParagraph *)col->paragraphs->get(0))->lines->get(0);
}

TEST(TextRotationTest, ColumnsComeBackWithDeviceBoxesRotationsAndEdges) {
    // For each primary rotation k and frame rotation rot', the word built in
    // the frame must come back with the box and edges of the same chars
    // built directly in device space.
    for (int k = 0; k < 4; ++k) {
        // Frame rotations 0 and 1 are enough: combined with the four values of k they reach each
        // device rotation twice.
        for (int rotInFrame = 0; rotInFrame < 2; ++rotInFrame) {
            HandPage p(W, H);
            for (int i = 0; i < 3; ++i) {
                if (rotInFrame & 1) {
                    p.add('a' + i, 50, 100 + 10 * i, 60, 110 + 10 * i, rotInFrame);
                } else {
                    p.add('a' + i, 100 + 10 * i, 50, 110 + 10 * i, 60, rotInFrame);
                }
            }
            // The page is in the frame of k: swap its size for odd k.
            if (k & 1) {
                p.page.pageWidth = H;
                p.page.pageHeight = W;
            }
            // The word takes its box and edges from the chars as they stand, so it has to be built
            // while they are still in frame coordinates. unrotateChars then restores the 600 by
            // 800 page size, and unrotateColumns runs with that size.
            GList *cols = oneWordColumn(p, rotInFrame);
            p.page.unrotateChars(p.page.chars, k);
            p.page.unrotateColumns(cols, k);
            // The same chars, now in device space, in reading order.
            GList *sorted = p.page.chars->copy();
            // Rotations add up modulo 4: rot' 1 on a page of k 3 gives 0, so that run lies along x
            // in device space and is sorted by x.
            int devRot = (rotInFrame + k) & 3;
            sorted->sort((devRot & 1) ? &TextChar::cmpY : &TextChar::cmpX);
            TextWord expected(sorted, 0, 3, devRot, 0, 1, 0);
            // Only the copied list goes; the chars belong to the page.
            delete sorted;
            TextLine *line = firstLine(cols);
            TextWord *word = (TextWord *)line->words->get(0);
            std::string what = "k " + std::to_string(k) + " rot' " + std::to_string(rotInFrame);
            EXPECT_EQ(devRot, word->rot) << what;
            EXPECT_EQ(devRot, line->rot) << what;
            EXPECT_NEAR(expected.xMin, word->xMin, 1e-9) << what;
            EXPECT_NEAR(expected.yMin, word->yMin, 1e-9) << what;
            EXPECT_NEAR(expected.xMax, word->xMax, 1e-9) << what;
            EXPECT_NEAR(expected.yMax, word->yMax, 1e-9) << what;
            // Three chars have four edges, the last one being the end of the run.
            for (int i = 0; i <= 3; ++i) {
                EXPECT_NEAR(expected.edge[i], word->edge[i], 1e-9) << what << " edge " << i;
                EXPECT_NEAR(expected.edge[i], line->edge[i], 1e-9) << what << " edge " << i;
            }
            EXPECT_EQ(W, p.page.pageWidth);
            TextColumn *col = (TextColumn *)cols->get(0);
            EXPECT_NEAR(expected.xMin, col->xMin, 1e-9) << what;
            EXPECT_NEAR(expected.yMax, col->yMax, 1e-9) << what;
            deleteColumns(cols);
        }
    }
}

TEST(TextRotationTest, EdgesOfWordsOnAPageOfPrimaryRotationOne) {
    for (int rotInFrame = 0; rotInFrame < 2; ++rotInFrame) {
        HandPage p(W, H);
        p.add('a', 100, 100, 110, 110, rotInFrame);
        p.add('b', 110, 110, 120, 120, rotInFrame);
        GList *words = new GList();
        words->append(new TextWord(p.page.chars, 0, 2, rotInFrame, 0, 1, 0));
        TextWord *w = (TextWord *)words->get(0);
        // unrotateWords overwrites the edges in place, hence the copy. The page keeps its device
        // size here, because the turn back measures from W.
        std::vector<double> before(w->edge, w->edge + 3);
        p.page.unrotateWords(words, 1);
        EXPECT_EQ(rotInFrame + 1, w->rot);
        for (int i = 0; i < 3; ++i) {
            // For k 1, x' was y, so the edges of a rot' 0 word are already device y values and
            // stay 100, 110, 120. Those of a rot' 1 word lie along y' and become W - y': 500, 490,
            // 480.
            EXPECT_EQ(rotInFrame ? W - before[i] : before[i], w->edge[i]) << rotInFrame;
        }
        // Box: xMin = W - yMax', yMin = xMin'.
        EXPECT_EQ(rotInFrame ? W - 120 : W - 110, w->xMin);
        EXPECT_EQ(100, w->yMin);
        delete w;
        delete words;
    }
}

TEST(TextRotationTest, ColumnsTurnedBackFromZeroByTheirOwnRotation) {
    struct {
        // The first edge is x' = 100. It is y itself for r 1, W - x = 500 for r 2 and H - y = 700
        // for r 3.
        int r;
        double firstEdge;
    } cases[] = {{1, 100}, {2, W - 100}, {3, H - 100}};
    for (auto &tc : cases) {
        HandPage p(W, H);
        for (int i = 0; i < 3; ++i) {
            p.add('a' + i, 100 + 10 * i, 50, 110 + 10 * i, 60, tc.r);
        }
        // The word was built at rotation 0 but its chars carry rotation r.
        GList *cols = oneWordColumn(p, 0);
        TextLine *line = firstLine(cols);
        // oneWordColumn was asked for rotation 0, so the line is given r by hand before the
        // columns are turned back. The turn changes neither the line's rot nor the word's, which
        // stays 0.
        line->rot = tc.r;
        p.page.unrotateColumnsFromZero(cols);
        TextWord *word = (TextWord *)line->words->get(0);
        EXPECT_EQ(tc.firstEdge, word->edge[0]) << tc.r;
        EXPECT_EQ(tc.firstEdge, line->edge[0]) << tc.r;
        EXPECT_EQ(0, word->rot) << tc.r;
        EXPECT_EQ(tc.r, line->rot) << tc.r;
        // The box went back by the inverse of the char's frame map.
        TextChar *ch = p.at(0);
        p.page.rotateCharsToZero(p.page.chars);
        p.page.unrotateCharsFromZero(p.page.chars);
        if (tc.r == 1) {
            // The word's box was 100..130 by 50..60, so xMin = W - yMax' = 540 and yMin = xMin' =
            // 100.
            EXPECT_EQ(W - 60, word->xMin);
            EXPECT_EQ(100, word->yMin);
        }
        EXPECT_EQ(100, ch->xMin);
        deleteColumns(cols);
    }
}

TEST(TextRotationTest, UnderlinesAndLinksInTheFrame) {
    HandPage p(W, H);
    p.page.addUnderline(100, 700, 200, 700);
    p.page.links->append(new TextLink(10, 20, 30, 40, new GString("u")));
    // With turn 3, x' = H - y and y' = x: the underline at y 700 becomes vertical at x' 100, and
    // the link's y range 20..40 becomes x' 760..780 with its ends exchanged.
    p.page.rotateUnderlinesAndLinks(3);
    TextUnderline *u = (TextUnderline *)p.page.underlines->get(0);
    EXPECT_EQ(0, u->horiz);
    EXPECT_EQ(H - 700, u->x0);
    EXPECT_EQ(H - 700, u->x1);
    EXPECT_EQ(100, u->y0);
    EXPECT_EQ(200, u->y1);
    TextLink *l = (TextLink *)p.page.links->get(0);
    EXPECT_EQ(H - 40, l->xMin);
    EXPECT_EQ(H - 20, l->xMax);
    EXPECT_EQ(10, l->yMin);
    EXPECT_EQ(30, l->yMax);

    // Turns add to what is already there. The page size was not swapped by the first call, so x'
    // 100 now becomes W - 100 = 500. A half turn keeps the line vertical, and turn 0 changes
    // nothing.
    p.page.rotateUnderlinesAndLinks(2);
    EXPECT_EQ(0, u->horiz);
    EXPECT_EQ(W - (H - 700), u->x1);
    p.page.rotateUnderlinesAndLinks(0);
    EXPECT_EQ(W - (H - 700), u->x1);
}

}  // namespace
