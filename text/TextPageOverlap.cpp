// Text drawn more than once: duplicates of a char at nearly the same place,
// and differently coloured text drawn over other text.
#include <math.h>

#include <vector>

#include "base/GList.h"
#include "text/TextChar.h"
#include "text/TextPage.h"

// Chars within the tolerance of a char's leading edge that are looked at
// without being duplicates; bounds the scan on a stack of distinct glyphs.
static const int maxDupCandidates = 1000;
// The overlap grid is gridSize by gridSize cells over the page.
static const int gridSize = 20;
// Chars kept per grid cell: bounds the quadratic pair test of a cell (and
// the grid's memory) on pages of dust or of page-sized glyphs.
static const int maxCellChars = 256;

// A doubly linked list over the indexes 0..n-1 of an array, so removals in
// the middle of a long list cost O(1).  Index n is the end.
class IndexChain {
  public:
    explicit IndexChain(int n) : next(n + 1), prev(n + 1), end(n) {
        for (int i = 0; i < n; ++i) {
            next[i] = i + 1;
            prev[i] = i > 0 ? i - 1 : end;
        }
        next[end] = n > 0 ? 0 : end;
        prev[end] = n > 0 ? n - 1 : end;
    }
    int first() { return next[end]; }
    int after(int i) { return next[i]; }
    int before(int i) { return prev[i]; }
    void remove(int i) {
        next[prev[i]] = next[i];
        prev[next[i]] = prev[i];
    }

    std::vector<int> next, prev;
    int end;
};

// Replaces the items of list by those of items still in chain, in order.
static void refill(GList *list, std::vector<TextChar *> &items, IndexChain &chain) {
    while (list->getLength() > 0) {
        list->del(list->getLength() - 1);
    }
    for (int i = chain.first(); i != chain.end; i = chain.after(i)) {
        list->append(items[i]);
    }
}

//------------------------------------------------------------------------
// duplicates
//------------------------------------------------------------------------

// b repeats a; the tolerance tol applies along the sort axis.
static int isDuplicate(TextChar *a, TextChar *b, int vertical, double tol) {
    if (a->c != b->c) {
        return 0;
    }
    double limit = 0.2 * a->fontSize;
    if (vertical) {
        return fabs(b->yMax - a->yMax) < tol && fabs(b->xMin - a->xMin) < limit &&
               fabs(b->xMax - a->xMax) < limit;
    }
    return fabs(b->xMax - a->xMax) < tol && fabs(b->yMin - a->yMin) < limit &&
           fabs(b->yMax - a->yMax) < limit;
}

int TextPage::removeDuplicates(GList *charsA, int rot) {
    int n = charsA->getLength();
    if (n < 2) {
        return 0;
    }
    std::vector<TextChar *> items(n);
    for (int i = 0; i < n; ++i) {
        items[i] = (TextChar *)charsA->get(i);
    }
    int vertical = rot & 1;
    IndexChain chain(n);
    int removed = 0;
    for (int i = chain.first(); i != chain.end;) {
        TextChar *a = items[i];
        double extent = vertical ? a->yMax - a->yMin : a->xMax - a->xMin;
        double tol = fmin(0.5 * extent, 0.1 * a->fontSize);
        double key = vertical ? a->yMin : a->xMin;
        int aRemoved = 0;
        int candidates = 0;
        for (int j = chain.after(i); j != chain.end && candidates < maxDupCandidates;) {
            TextChar *b = items[j];
            if (!((vertical ? b->yMin : b->xMin) - key < tol)) {
                break;
            }
            int nextJ = chain.after(j);
            if (!isDuplicate(a, b, vertical, tol)) {
                ++candidates;
            } else if (a->invisible && !b->invisible) {
                aRemoved = 1;
                break;
            } else {
                if (b->spaceAfter) {
                    a->spaceAfter = 1;
                }
                chain.remove(j);
                ++removed;
            }
            j = nextJ;
        }
        int nextI = chain.after(i);
        if (aRemoved) {
            chain.remove(i);
            ++removed;
        }
        i = nextI;
    }
    if (removed > 0) {
        refill(charsA, items, chain);
    }
    return removed;
}

// Every analysis removes the duplicates from its own lists again, so the
// counter is found here, on the chars each analysis of the whole page starts
// from, rather than summed over the analyses.
int TextPage::getNumRemovedDupChars() {
    if (dupCharsCounted) {
        return nRemovedDupChars;
    }
    nRemovedDupChars = 0;
    GList *list = new GList();
    for (int rot = 0; rot < 4; ++rot) {
        for (int i = 0; i < chars->getLength(); ++i) {
            TextChar *ch = (TextChar *)chars->get(i);
            if (ch->rot == rot && !(control.discardInvisibleText && ch->invisible) &&
                !(control.discardClippedText && ch->clipped)) {
                list->append(ch);
            }
        }
        if (rot & 1) {
            list->stableSort(TextChar::LessY());
        } else {
            list->stableSort(TextChar::LessX());
        }
        nRemovedDupChars += removeDuplicates(list, rot);
        while (list->getLength() > 0) {
            list->del(list->getLength() - 1);
        }
    }
    delete list;
    dupCharsCounted = 1;
    return nRemovedDupChars;
}

//------------------------------------------------------------------------
// overlapping text
//------------------------------------------------------------------------

// The grid cells from lo to hi along an axis of the page; empty (first >
// last) when the range lies off the page.  A page without extent puts
// everything in the first cell rather than dividing by zero.
static void cellRange(double lo, double hi, double size, int *first, int *last) {
    if (!(size > 0)) {
        *first = *last = 0;
        return;
    }
    double a = floor(gridSize * lo / size), b = ceil(gridSize * hi / size);
    *first = a < 0 ? 0 : a > gridSize ? gridSize : (int)a;
    *last = b < -1 ? -1 : b > gridSize - 1 ? gridSize - 1 : (int)b;
}

static int sameColor(TextChar *a, TextChar *b) {
    return a->colorR == b->colorR && a->colorG == b->colorG && a->colorB == b->colorB;
}

static double overlapFraction(double aMin, double aMax, double bMin, double bMax) {
    double extent = fmin(aMax - aMin, bMax - bMin);
    return (fmin(aMax, bMax) - fmax(aMin, bMin)) / extent;
}

// Flags the lighter char of every overlapping pair of different colours that
// share a cell; true when there was one.
static int markOverlaps(std::vector<std::vector<TextChar *>> &grid) {
    int found = 0;
    for (std::vector<TextChar *> &cell : grid) {
        // Cells fill in drawing order; the newest char comes first.
        for (int i = (int)cell.size() - 1; i > 0; --i) {
            TextChar *a = cell[i];
            for (int j = i - 1; j >= 0; --j) {
                TextChar *b = cell[j];
                if (sameColor(a, b)) {
                    continue;
                }
                double ox = overlapFraction(a->xMin, a->xMax, b->xMin, b->xMax);
                double oy = overlapFraction(a->yMin, a->yMax, b->yMin, b->yMax);
                if (ox > 0.3 && oy > 0.3) {
                    if (b->colorR + b->colorG + b->colorB > a->colorR + a->colorG + a->colorB) {
                        b->overlap = 1;
                    } else {
                        a->overlap = 1;
                    }
                    found = 1;
                }
            }
        }
    }
    return found;
}

static int sameRun(TextChar *a, TextChar *b) {
    return sameColor(a, b) && a->rot == b->rot;
}

GList *TextPage::separateOverlappingText(GList *charsA) {
    GList *separated = new GList();
    std::vector<std::vector<TextChar *>> grid(gridSize * gridSize);
    for (int i = 0; i < charsA->getLength(); ++i) {
        TextChar *ch = (TextChar *)charsA->get(i);
        int row0, row1, col0, col1;
        cellRange(ch->yMin, ch->yMax, pageHeight, &row0, &row1);
        cellRange(ch->xMin, ch->xMax, pageWidth, &col0, &col1);
        for (int row = row0; row <= row1; ++row) {
            for (int col = col0; col <= col1; ++col) {
                std::vector<TextChar *> &cell = grid[row * gridSize + col];
                if ((int)cell.size() < maxCellChars) {
                    cell.push_back(ch);
                }
            }
        }
    }
    if (!markOverlaps(grid)) {
        return separated;
    }

    charsA->stableSort(TextChar::LessCharPos());
    int n = charsA->getLength();
    std::vector<TextChar *> items(n);
    for (int i = 0; i < n; ++i) {
        items[i] = (TextChar *)charsA->get(i);
    }
    IndexChain chain(n);
    for (int i = chain.first(); i != chain.end;) {
        TextChar *ch = items[i];
        if (!ch->overlap) {
            i = chain.after(i);
            continue;
        }
        int start = i, stop = i;
        while (chain.before(start) != chain.end && sameRun(items[chain.before(start)], ch)) {
            start = chain.before(start);
        }
        while (chain.after(stop) != chain.end && sameRun(items[chain.after(stop)], ch)) {
            stop = chain.after(stop);
        }
        int next = chain.after(stop);
        for (int k = start;; k = chain.after(k)) {
            separated->append(items[k]);
            chain.remove(k);
            if (k == stop) {
                break;
            }
        }
        i = next;
    }
    refill(charsA, items, chain);
    return separated;
}
