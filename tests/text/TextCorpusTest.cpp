// The first page of every document of the shared corpus through the
// interpreter into the text device, then through the frame rotation and the
// duplicate and overlap steps: every char keeps a finite, ordered box, the
// counters add up, and the clean-up steps lose no char.  Totals are printed.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "base/GList.h"
#include "pdf/Catalog.h"
#include "pdf/PDFDoc.h"
#include "text/TextChar.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"

using varntest::CorpusEntry;

namespace {

class TextCorpus : public varntest::TempConfigTest {
  protected:
    TextCorpus() : TempConfigTest("varn-textcorpus") {}
};

// Rejects NaN, infinite and very large coordinates as well as boxes without width or height, since
// both comparisons are strict. The rotation must be a quarter-turn index from 0 to 3.
int wellFormed(TextChar *ch) {
    double v[4] = {ch->xMin, ch->yMin, ch->xMax, ch->yMax};
    for (double x : v) {
        if (!std::isfinite(x) || fabs(x) > 1e8 + 1) {
            return false;
        }
    }
    return ch->xMin < ch->xMax && ch->yMin < ch->yMax && ch->rot < 4;
}

struct Totals {
    long long pages = 0, chars = 0, invisible = 0, dups = 0, separated = 0;
};

// The order of the steps matters: boxes and counters are checked on the untouched list, the
// rotation is undone before duplicates are searched, and the overlap step comes last because it
// shortens chars.
void checkPage(TextPage *page, Totals *t) {
    GList *chars = page->chars;
    int n = chars->getLength();
    int bad = 0;
    for (int i = 0; i < n; ++i) {
        // Failures are summed so that a bad page reports one number instead of one message per
        // char.
        bad += !wellFormed((TextChar *)chars->get(i));
    }
    EXPECT_EQ(0, bad);
    EXPECT_EQ(n, page->getNumVisibleChars() + page->getNumInvisibleChars());

    std::vector<double> before;
    for (int i = 0; i < n; ++i) {
        before.push_back(((TextChar *)chars->get(i))->xMin);
    }
    // The returned value tells unrotateChars which rotation to undo.
    int k = page->rotateChars(chars);
    page->unrotateChars(chars, k);
    int moved = 0;
    for (int i = 0; i < n; ++i) {
        double x = ((TextChar *)chars->get(i))->xMin;
        // The tolerance grows with the coordinate: about 1e-6 near zero and about 5e-4 at 500,
        // which leaves room for rounding in the round trip.
        moved += fabs(x - before[i]) > 1e-6 * (1 + fabs(before[i]));
    }
    EXPECT_EQ(0, moved);

    for (int rot = 0; rot < 4; ++rot) {
        // Holds borrowed pointers; the chars still belong to the page's list.
        GList list;
        for (int i = 0; i < n; ++i) {
            if (((TextChar *)chars->get(i))->rot == rot) {
                list.append(chars->get(i));
            }
        }
        // Odd rotations run vertically, so their chars are ordered by y rather than x.
        list.sort((rot & 1) ? &TextChar::cmpY : &TextChar::cmpX);
        page->removeDuplicates(&list, rot);
    }
    // Overlapping chars move from chars into the returned list, so the two lengths must add up to
    // the original n.
    GList *sep = page->separateOverlappingText(chars);
    EXPECT_EQ(n, sep->getLength() + chars->getLength());
    t->separated += sep->getLength();
    for (int i = 0; i < sep->getLength(); ++i) {
        // These chars are no longer in the page's list, so they have to be deleted here along with
        // the list that holds them.
        delete (TextChar *)sep->get(i);
    }
    delete sep;
    t->chars += n;
    t->invisible += page->getNumInvisibleChars();
    t->dups += page->getNumRemovedDupChars();
    ++t->pages;
}

}  // namespace

TEST_F(TextCorpus, FirstPagesCollectSoundChars) {
    VARN_REQUIRE_CORPUS();
    varntest::ErrorCollector errors;  // keeps the run quiet
    Totals t;
    TextOutputControl control;
    for (const CorpusEntry &e : varntest::corpusManifest()) {
        std::unique_ptr<PDFDoc> doc(varntest::openCorpusDoc(e));
        // Documents that fail to open or have no pages are passed over; the check on t.pages below
        // keeps the test from succeeding when that happens to all of them.
        if (!doc->isOk() || doc->getNumPages() < 1) {
            continue;
        }
        SCOPED_TRACE(e.file);
        TextOutputDev dev(nullptr, &control, 0, 0);
        // At 72 dpi one device unit equals one point.
        doc->displayPage(&dev, 1, 72, 72, 0, false, true, false);
        // Declared after doc and dev, so the page is destroyed before either of them.
        std::unique_ptr<TextPage> page(dev.takeText());
        checkPage(page.get(), &t);
        doc->getCatalog()->doneWithPage(1);
    }
    EXPECT_GT(t.pages, 0);
    EXPECT_GT(t.chars, 0);
    std::cout << "[ corpus   ] " << t.pages << " pages, " << t.chars << " chars (" << t.invisible
              << " invisible), " << t.dups << " duplicates removed, " << t.separated
              << " chars of overlapping text" << std::endl;
}
