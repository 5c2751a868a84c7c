// The page analysis: the page's chars, turned into the frame of its main text
// direction, are split recursively at their widest white-space gaps into a
// tree of blocks whose leaves hold runs of chars; the tree's nodes are tagged
// as lines, columns, super lines or containers, and the trees of the other
// rotations are merged into the main one.  Also the simple2 layout's column
// builder and the marking of words with underlines and links, which run on
// the columns this produces.
#include <math.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "base/GList.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeTypeTable.h"
#include "text/TextBlock.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"

// Nesting of the splitter beyond which a block is cut into its provisional
// lines without looking further: each level costs a pass over its chars, and
// a crafted page of ever narrower gaps would otherwise nest once per char.
static const int maxSplitDepth = 100;
// A gap counts as large when it is within this many font sizes of the
// widest gap of its kind.
static const double largeGapSlack = 0.2;

//------------------------------------------------------------------------
// axes
//------------------------------------------------------------------------

// Rotations 0 and 2 run along x, 1 and 3 along y.
static int runsAlongX(int rot) {
    return !(rot & 1);
}

static double loOf(TextChar *ch, int alongX) {
    return alongX ? ch->xMin : ch->yMin;
}

static double hiOf(TextChar *ch, int alongX) {
    return alongX ? ch->xMax : ch->yMax;
}

static double hiOf(TextBlock *blk, int alongX) {
    return alongX ? blk->xMax : blk->yMax;
}

static void sortAlong(GList *charsA, int alongX) {
    if (alongX) {
        charsA->stableSort(TextChar::LessX());
    } else {
        charsA->stableSort(TextChar::LessY());
    }
}

// A split whose children lie side by side along the text direction.
static int isColumnSplit(TextBlock *blk) {
    return blk->type != blockLeaf && (int)blk->type == (blk->rot & 1);
}

static TextBlockType splitTypeAcross(int alongX) {
    return alongX ? blockVertSplit : blockHorizSplit;
}

static TextBlock *newLeaf(GList *charsA, int rot) {
    TextBlock *leaf = new TextBlock(blockLeaf, rot);
    leaf->children->reserve(charsA->getLength());
    for (int i = 0; i < charsA->getLength(); ++i) {
        leaf->addChild((TextChar *)charsA->get(i), 1);
    }
    return leaf;
}

static void deleteSplitLines(GList *splitLines) {
    for (int i = 0; i < splitLines->getLength(); ++i) {
        delete (SplitLine *)splitLines->get(i);
    }
    delete splitLines;
}

static double maxGapWidth(TextGaps *gaps) {
    double w = 0;
    for (int i = 0; i < gaps->getLength(); ++i) {
        if (gaps->getW(i) > w) {
            w = gaps->getW(i);
        }
    }
    return w;
}

static int countGapsOver(TextGaps *gaps, double limit) {
    int n = 0;
    for (int i = 0; i < gaps->getLength(); ++i) {
        if (gaps->getW(i) > limit) {
            ++n;
        }
    }
    return n;
}

//------------------------------------------------------------------------
// the analysis sequence
//------------------------------------------------------------------------

GList *TextPage::makeColumns() {
    if (control.mode == layoutSimple2) {
        primaryRot = 0;
        rotateCharsToZero(chars);
        GList *columns = buildSimple2Columns(chars);
        unrotateCharsFromZero(chars);
        unrotateColumnsFromZero(columns);
        return columns;
    }
    GList *overlapping = control.splitOverlappingText ? separateOverlappingText(chars) : nullptr;
    primaryRot = rotateChars(chars);
    int primaryLR = checkPrimaryLR(chars);
    TextBlock *tree = splitChars(chars);
    GList *columns;
    if (tree) {
        columns = buildColumns(tree, primaryLR);
        delete tree;
    } else {
        columns = new GList();
    }
    unrotateChars(chars, primaryRot);
    unrotateColumns(columns, primaryRot);
    if (control.underlinesAndLinks) {
        generateUnderlinesAndLinks(columns);
    }
    if (overlapping) {
        if (overlapping->getLength() > 0) {
            columns->append(buildOverlappingTextColumn(overlapping));
            for (int i = 0; i < overlapping->getLength(); ++i) {
                delete (TextChar *)overlapping->get(i);
            }
        }
        delete overlapping;
    }
    return columns;
}

int TextPage::checkPrimaryLR(GList *charsA) {
    int count = 0;
    for (int i = 0; i < charsA->getLength(); ++i) {
        unsigned int c = ((TextChar *)charsA->get(i))->c;
        if (unicodeTypeL(c)) {
            ++count;
        } else if (unicodeTypeR(c)) {
            --count;
        }
    }
    return count >= 0;
}

//------------------------------------------------------------------------
// per-rotation trees
//------------------------------------------------------------------------

// Moves the clipped chars of list to the end of clipped in one pass, both in
// their order: taking them out one by one would shift the rest each time.
static void moveClippedChars(GList *list, GList *clipped) {
    std::vector<TextChar *> kept;
    for (int i = 0; i < list->getLength(); ++i) {
        TextChar *ch = (TextChar *)list->get(i);
        if (ch->clipped) {
            clipped->append(ch);
        } else {
            kept.push_back(ch);
        }
    }
    if ((int)kept.size() == list->getLength()) {
        return;
    }
    while (list->getLength() > 0) {
        list->del(list->getLength() - 1);
    }
    for (TextChar *ch : kept) {
        list->append(ch);
    }
}

TextBlock *TextPage::splitChars(GList *charsA) {
    GList *clipped = new GList();
    TextBlock *trees[4];
    for (int rot = 0; rot < 4; ++rot) {
        trees[rot] = nullptr;
        GList *list = new GList();
        for (int i = 0; i < charsA->getLength(); ++i) {
            TextChar *ch = (TextChar *)charsA->get(i);
            if (ch->rot != rot || (control.discardInvisibleText && ch->invisible) ||
                (control.discardClippedText && ch->clipped)) {
                continue;
            }
            list->append(ch);
        }
        if (list->getLength() > 0) {
            sortAlong(list, runsAlongX(rot));
            removeDuplicates(list, rot);
            if (control.clipText) {
                moveClippedChars(list, clipped);
            }
            if (list->getLength() > 0) {
                trees[rot] = split(list, rot);
            }
        }
        delete list;
    }

    // Text of the main rotation may be missing, for instance when only a
    // hidden OCR layer was left unrotated: the first rotation that has text
    // becomes the root rather than losing the page.
    int rootRot = 0;
    while (rootRot < 4 && !trees[rootRot]) {
        ++rootRot;
    }
    if (rootRot == 4) {
        delete clipped;
        return nullptr;
    }
    TextBlock *root = trees[rootRot];
    if (root->tag != blockTagMulticolumn || root->type == blockLeaf) {
        TextBlock *wrapper = new TextBlock(blockHorizSplit, 0);
        wrapper->addChild(root);
        wrapper->tag = blockTagMulticolumn;
        root = wrapper;
    }
    int separate = control.mode == layoutReadingOrder && globalParams &&
                   globalParams->getSeparateRotatedText();
    for (int rot = rootRot + 1; rot < 4; ++rot) {
        if (trees[rot]) {
            insertIntoTree(trees[rot], root, separate);
        }
    }
    if (clipped->getLength() > 0) {
        insertClippedChars(clipped, root);
    }
    delete clipped;
    return root;
}

//------------------------------------------------------------------------
// the orders the splitter reads
//------------------------------------------------------------------------

// The chars of one rotation's tree in the orders the splitter reads: each
// piece's current order, and the orders by x, by y and by baseline, sorted
// once for the whole tree.  A piece is the same index range in all four;
// its parts get sub-ranges by stable partition, so a split costs time
// linear in its piece instead of new sorts.  Chars whose sort keys tie
// (equal key and content position) may stand in any order in the sorted
// arrays: before one is read, each run of ties is put into the order a
// stable sort of the piece's current order would give it.
struct TextCharOrders {
    std::vector<TextChar *> cur, byX, byY, byBase;
    std::vector<TextChar *> tmp;  // partition and bucket space
    std::vector<int> runOf;       // the run of each index of the across order
    std::vector<int> runStarts, next;
    // Whether any two chars tie in byY, byX (indexed by alongX) and byBase;
    // without ties the sorted orders need no fixing.
    int ties[2];
    int baseTies;

    explicit TextCharOrders(GList *charsA);

    std::vector<TextChar *> &along(int alongX) { return alongX ? byX : byY; }

    // Stable partition of [first, end) of every order by the part number in
    // each char's scratch field (0 .. nParts - 1, or nParts for chars left
    // out, which go last); starts gets nParts + 1 part starts.
    void partition(int first, int end, int nParts, std::vector<int> *starts);
    void partitionOne(std::vector<TextChar *> &v, int first, int end, std::vector<int> *next);
};

// A copy of in sorted by less; whether two of its chars tie.
template <class Less>
static int sortedCopy(std::vector<TextChar *> *out, const std::vector<TextChar *> &in, Less less) {
    *out = in;
    if (!std::is_sorted(out->begin(), out->end(), less)) {
        std::stable_sort(out->begin(), out->end(), less);
    }
    for (size_t i = 1; i < out->size(); ++i) {
        if (!less((*out)[i - 1], (*out)[i])) {
            return 1;
        }
    }
    return 0;
}

TextCharOrders::TextCharOrders(GList *charsA) {
    int n = charsA->getLength();
    cur.resize(n);
    for (int i = 0; i < n; ++i) {
        cur[i] = (TextChar *)charsA->get(i);
    }
    ties[1] = sortedCopy(&byX, cur, TextChar::LessX());
    ties[0] = sortedCopy(&byY, cur, TextChar::LessY());
    baseTies = sortedCopy(&byBase, cur, TextChar::LessBase());
    tmp.resize(n);
    runOf.resize(n);
}

void TextCharOrders::partitionOne(std::vector<TextChar *> &v, int first, int end,
                                  std::vector<int> *next) {
    for (int i = first; i < end; ++i) {
        tmp[(*next)[v[i]->scratch]++] = v[i];
    }
    std::copy(tmp.begin() + first, tmp.begin() + end, v.begin() + first);
}

void TextCharOrders::partition(int first, int end, int nParts, std::vector<int> *starts) {
    starts->assign(nParts + 2, 0);
    for (int i = first; i < end; ++i) {
        ++(*starts)[cur[i]->scratch + 1];
    }
    (*starts)[0] = first;
    for (int p = 1; p <= nParts + 1; ++p) {
        (*starts)[p] += (*starts)[p - 1];
    }
    starts->pop_back();
    for (std::vector<TextChar *> *v : {&cur, &byX, &byY, &byBase}) {
        next = *starts;
        partitionOne(*v, first, end, &next);
    }
}

// Numbers the chars of v[0 .. n - 1] in their order.
static void numberInOrder(TextChar **v, int n) {
    for (int i = 0; i < n; ++i) {
        v[i]->scratch = i;
    }
}

// v[0 .. n - 1] is sorted by less; puts each run of chars that tie under it
// in the order of their scratch numbers, which makes it the stable sort by
// less of the chars in scratch order.
template <class Less>
static void orderTiesByNumber(TextChar **v, int n, Less less) {
    for (int i = 0; i + 1 < n;) {
        int j = i + 1;
        while (j < n && !less(v[i], v[j])) {
            ++j;
        }
        if (j - i > 1) {
            std::sort(v + i, v + j,
                      [](TextChar *a, TextChar *b) { return a->scratch < b->scratch; });
        }
        i = j;
    }
}

static void orderTiesAlong(TextChar **v, int n, int alongX) {
    if (alongX) {
        orderTiesByNumber(v, n, TextChar::LessX());
    } else {
        orderTiesByNumber(v, n, TextChar::LessY());
    }
}

// The piece's chars in the order a stable sort of its current order along
// the axis gives, in place in that axis's order.
static TextChar **sortedAlong(TextCharOrders *o, int first, int end, int alongX) {
    TextChar **v = &o->along(alongX)[first];
    if (o->ties[alongX]) {
        numberInOrder(&o->cur[first], end - first);
        orderTiesAlong(v, end - first, alongX);
    }
    return v;
}

static TextBlock *newLeaf(TextChar **charsA, int n, int rot) {
    TextBlock *leaf = new TextBlock(blockLeaf, rot);
    leaf->children->reserve(n);
    for (int i = 0; i < n; ++i) {
        leaf->addChild(charsA[i], 1);
    }
    return leaf;
}

//------------------------------------------------------------------------
// the splitter
//------------------------------------------------------------------------

TextBlock *TextPage::split(GList *charsA, int rot) {
    TextCharOrders orders(charsA);
    return splitAtDepth(&orders, 0, charsA->getLength(), rot, 0);
}

namespace {

enum SplitOutcome {
    outcomeColumns,
    outcomeLines,
    outcomeLargeChars,
    outcomeMergeLines,
    outcomeLeaf
};

// What the splitter decides from, for a block of one rotation: column gaps
// lie between pieces of the same lines, line gaps between lines.
struct SplitFacts {
    double xMin, yMin, xMax, yMax;
    double avgFontSize, minFontSize;
    double maxLineGap, maxColGap;
    double largeLineGap, largeColGap;  // gaps wider than these are large
    int nLargeLineGaps, nLargeColGaps;
    double minColPiece;  // narrowest piece the large column gaps leave
    int nLines;          // provisional lines
    int oneLine;
    int nChars, nLargeChars;
    double largeCharSize;
    double crossExtent;  // the block's extent across the text direction
};

}  // namespace

// The narrowest piece along [lineMin, lineMax] that the large gaps cut.
static double smallestPiece(TextGaps *gaps, double largeWidth, double lineMin, double lineMax) {
    double minPiece = lineMax - lineMin;
    double edge = lineMin;
    for (int i = 0; i < gaps->getLength(); ++i) {
        if (gaps->getW(i) > largeWidth) {
            minPiece = fmin(minPiece, (gaps->getX(i) - 0.5 * gaps->getW(i)) - edge);
            edge = gaps->getX(i) + 0.5 * gaps->getW(i);
        }
    }
    return fmin(minPiece, lineMax - edge);
}

// The decision lists of the simple layout and of every other layout.
static SplitOutcome decideSplit(const SplitFacts &f, TextLayoutMode mode, int *smallSplit) {
    *smallSplit = 0;
    if (mode == layoutSimple) {
        if (f.nLargeLineGaps > 0) {
            return outcomeLines;
        }
        if (f.nLargeColGaps > 0 && f.maxColGap > 0.2 * f.minFontSize) {
            *smallSplit = 2.5 * f.avgFontSize > f.maxColGap;
            return outcomeColumns;
        }
        return f.nLines > 1 ? outcomeMergeLines : outcomeLeaf;
    }
    double crossExtent = f.crossExtent;
    double sizeSq = f.avgFontSize * f.avgFontSize;
    double minColGap, smallGapLimit, minPiece;
    if (mode == layoutTable) {
        minColGap = fmax(0.2 * f.avgFontSize, 1.5 * sizeSq / crossExtent);
        smallGapLimit = 1.1 * f.avgFontSize;
        minPiece = 0;
    } else {
        minColGap = fmax(fmax(0.2 * f.avgFontSize, f.maxLineGap), 3 * sizeSq / crossExtent);
        smallGapLimit = 2.5 * f.avgFontSize;
        minPiece = f.oneLine ? 0 : 2 * f.avgFontSize;
    }
    if (f.nLargeColGaps > 0 &&
        ((f.maxColGap > 0.2 * f.minFontSize && f.nLargeLineGaps == 0 && f.nLines <= 1) ||
         (f.maxColGap > minColGap && f.minColPiece > minPiece))) {
        *smallSplit = smallGapLimit > f.maxColGap;
        return outcomeColumns;
    }
    if (f.nLargeLineGaps > 0) {
        return outcomeLines;
    }
    if (f.nLargeChars > 0 && (f.nLargeChars < 0.2 * f.nChars || f.nLines <= 1)) {
        return outcomeLargeChars;
    }
    return f.nLines > 1 ? outcomeMergeLines : outcomeLeaf;
}

TextBlock *TextPage::splitAtDepth(TextCharOrders *o, int first, int end, int rot, int depth) {
    int alongX = runsAlongX(rot);
    if (end <= first) {
        TextBlock *leaf = new TextBlock(blockLeaf, rot);
        tagBlock(leaf);
        return leaf;
    }
    GList *splitLines = new GList();
    TextGaps horizGaps, vertGaps;
    SplitFacts f;
    findGaps(o, first, end, rot, &f.xMin, &f.yMin, &f.xMax, &f.yMax, &f.avgFontSize, &f.minFontSize,
             splitLines, &horizGaps, &vertGaps);
    TextGaps *lineGaps = alongX ? &horizGaps : &vertGaps;
    TextGaps *colGaps = alongX ? &vertGaps : &horizGaps;
    f.maxLineGap = maxGapWidth(lineGaps);
    f.maxColGap = maxGapWidth(colGaps);
    f.largeLineGap = f.maxLineGap - largeGapSlack * f.avgFontSize;
    f.largeColGap = f.maxColGap - largeGapSlack * f.avgFontSize;
    f.nLargeLineGaps = countGapsOver(lineGaps, f.largeLineGap);
    f.nLargeColGaps = countGapsOver(colGaps, f.largeColGap);
    f.minColPiece = alongX ? smallestPiece(colGaps, f.largeColGap, f.xMin, f.xMax)
                           : smallestPiece(colGaps, f.largeColGap, f.yMin, f.yMax);
    f.crossExtent = alongX ? f.yMax - f.yMin : f.xMax - f.xMin;
    f.nLines = splitLines->getLength();
    f.oneLine = 1.5 * f.avgFontSize > f.crossExtent && f.nLines == 1;
    f.nChars = end - first;
    f.nLargeChars = 0;
    f.largeCharSize = 0;
    if (control.splitLargeChars) {
        // Twice the mean size, cut down to a multiple of 1/256.
        f.largeCharSize = trunc(2 * f.avgFontSize * 256) / 256;
        for (int i = first; i < end; ++i) {
            if (o->cur[i]->fontSize > f.largeCharSize) {
                ++f.nLargeChars;
            }
        }
    }

    int smallSplit;
    SplitOutcome outcome = decideSplit(f, control.mode, &smallSplit);
    if (depth >= maxSplitDepth && outcome != outcomeLeaf) {
        outcome = f.nLines > 1 ? outcomeMergeLines : outcomeLeaf;
    }
    TextBlock *blk;
    switch (outcome) {
        case outcomeColumns:
            blk = splitAtGaps(o, first, end, rot, alongX, colGaps, f.largeColGap, f.xMin, f.yMin,
                              f.xMax, f.yMax, depth);
            blk->smallSplit = smallSplit;
            break;
        case outcomeLines:
            blk = splitAtGaps(o, first, end, rot, !alongX, lineGaps, f.largeLineGap, f.xMin, f.yMin,
                              f.xMax, f.yMax, depth);
            break;
        case outcomeLargeChars:
            blk = splitOffLargeChars(o, first, end, rot, f.largeCharSize, depth);
            break;
        case outcomeMergeLines:
            blk = splitMergedLines(o, first, end, rot, splitLines, depth);
            break;
        case outcomeLeaf:
        default:
            blk = newLeaf(sortedAlong(o, first, end, alongX), end - first, rot);
            break;
    }
    deleteSplitLines(splitLines);
    tagBlock(blk);
    return blk;
}

// Splits the chars up to largeCharSize and puts the larger ones into that
// tree.
TextBlock *TextPage::splitOffLargeChars(TextCharOrders *o, int first, int end, int rot,
                                        double largeCharSize, int depth) {
    for (int i = first; i < end; ++i) {
        o->cur[i]->scratch = o->cur[i]->fontSize > largeCharSize;
    }
    std::vector<int> starts;
    o->partition(first, end, 2, &starts);
    int largeFirst = starts[1];
    // The large chars along the axis, ties in their current order, before
    // the split of the others reuses the numbers.
    TextChar **large = sortedAlong(o, largeFirst, end, runsAlongX(rot));
    GList largeList(end - largeFirst);
    for (int i = 0; i < end - largeFirst; ++i) {
        largeList.append(large[i]);
    }
    TextBlock *blk = splitAtDepth(o, first, largeFirst, rot, depth + 1);
    insertLargeChars(&largeList, blk);
    return blk;
}

// The provisional lines, merged where they fit together, as one leaf or as
// a stack of their splits (of leaves once the nesting is at its bound).
TextBlock *TextPage::splitMergedLines(TextCharOrders *o, int first, int end, int rot,
                                      GList *splitLines, int depth) {
    int alongX = runsAlongX(rot);
    int n = end - first;
    int nLines = splitLines->getLength();
    // Each line's chars along the axis, ties in the piece's current order.
    numberInOrder(&o->cur[first], n);
    std::vector<int> lineOf(n, nLines);
    for (int l = 0; l < nLines; ++l) {
        SplitLine *line = (SplitLine *)splitLines->get(l);
        for (int k = line->firstCharIdx; k <= line->lastCharIdx && k < n; ++k) {
            lineOf[k] = l;
        }
    }
    std::vector<int> lineStart(nLines + 2, 0);
    TextChar **along = &o->along(alongX)[first];
    for (int i = 0; i < n; ++i) {
        ++lineStart[lineOf[along[i]->scratch] + 1];
    }
    for (int l = 1; l <= nLines + 1; ++l) {
        lineStart[l] += lineStart[l - 1];
    }
    std::vector<int> next(lineStart);
    TextChar **sorted = &o->tmp[first];
    for (int i = 0; i < n; ++i) {
        sorted[next[lineOf[along[i]->scratch]]++] = along[i];
    }
    for (int l = 0; l < nLines; ++l) {
        SplitLine *line = (SplitLine *)splitLines->get(l);
        int len = lineStart[l + 1] - lineStart[l];
        if (o->ties[alongX]) {
            orderTiesAlong(sorted + lineStart[l], len, alongX);
        }
        delete line->chars;
        line->chars = new GList(len + 1);
        for (int i = 0; i < len; ++i) {
            line->chars->append(sorted[lineStart[l] + i]);
        }
    }
    mergeFittingLines(rot, splitLines);

    nLines = splitLines->getLength();
    if (nLines == 1) {
        return newLeaf(((SplitLine *)splitLines->get(0))->chars, rot);
    }
    // The merged lines become the pieces, each in its line's order.
    for (int i = first; i < end; ++i) {
        o->cur[i]->scratch = nLines;
    }
    for (int l = 0; l < nLines; ++l) {
        GList *lineChars = ((SplitLine *)splitLines->get(l))->chars;
        for (int i = 0; i < lineChars->getLength(); ++i) {
            ((TextChar *)lineChars->get(i))->scratch = l;
        }
    }
    std::vector<int> starts;
    o->partition(first, end, nLines, &starts);
    for (int l = 0; l < nLines; ++l) {
        GList *lineChars = ((SplitLine *)splitLines->get(l))->chars;
        for (int i = 0; i < lineChars->getLength(); ++i) {
            o->cur[starts[l] + i] = (TextChar *)lineChars->get(i);
        }
    }
    TextBlock *blk = new TextBlock(splitTypeAcross(!alongX), rot);
    for (int l = 0; l < nLines; ++l) {
        TextBlock *child;
        if (depth >= maxSplitDepth) {
            child = newLeaf(&o->cur[starts[l]], starts[l + 1] - starts[l], rot);
            tagBlock(child);
        } else {
            child = splitAtDepth(o, starts[l], starts[l + 1], rot, depth + 1);
        }
        blk->addChild(child);
    }
    return blk;
}

// The point of a char that decides which rectangle it lies in: the centre
// across x, raised toward the x-height in y.
static double refX(TextChar *ch) {
    return 0.5 * (ch->xMin + ch->xMax);
}

static double refY(TextChar *ch) {
    return 0.5 * (ch->yMin + ch->yMax) - 0.175 * (ch->yMax - ch->yMin);
}

// Cuts the chars at the gaps wider than largeWidth that run across the axis
// (alongX: gaps in x) and splits each piece.  Each char is filed into its
// piece by bisection, as getChars would take it for the piece's rectangle.
TextBlock *TextPage::splitAtGaps(TextCharOrders *o, int first, int end, int rot, int alongX,
                                 TextGaps *gaps, double largeWidth, double xMin, double yMin,
                                 double xMax, double yMax, int depth) {
    std::vector<double> bounds;
    bounds.push_back((alongX ? xMin : yMin) - 1);
    for (int i = 0; i < gaps->getLength(); ++i) {
        if (gaps->getW(i) > largeWidth) {
            bounds.push_back(gaps->getX(i));
        }
    }
    bounds.push_back((alongX ? xMax : yMax) + 1);
    int nPieces = (int)bounds.size() - 1;
    for (int i = first; i < end; ++i) {
        TextChar *ch = o->cur[i];
        double r = alongX ? refX(ch) : refY(ch);
        int p = (int)(std::upper_bound(bounds.begin(), bounds.end(), r) - bounds.begin()) - 1;
        ch->scratch = p >= 0 && p < nPieces && bounds[p] < r && r < bounds[p + 1] ? p : nPieces;
    }
    std::vector<int> starts;
    o->partition(first, end, nPieces, &starts);
    TextBlock *blk = new TextBlock(splitTypeAcross(alongX), rot);
    for (int p = 0; p < nPieces; ++p) {
        // Every char lies in exactly one piece; an empty piece adds nothing.
        if (starts[p + 1] > starts[p]) {
            blk->addChild(splitAtDepth(o, starts[p], starts[p + 1], rot, depth + 1));
        }
    }
    return blk;
}

// The smaller and the larger of two coordinates, which are never NaN.
static inline double lower(double a, double b) {
    return b < a ? b : a;
}

static inline double upper(double a, double b) {
    return b > a ? b : a;
}

// Records the gaps between the extents of chars sorted along the axis.
static void collectGaps(TextChar **charsA, int n, int alongX, TextGaps *gaps) {
    double maxHi = hiOf(charsA[0], alongX);
    for (int i = 1; i < n; ++i) {
        TextChar *ch = charsA[i];
        double lo = loOf(ch, alongX);
        if (lo > maxHi) {
            gaps->addGap(0.5 * (lo + maxHi), lo - maxHi);
            maxHi = hiOf(ch, alongX);
        } else if (hiOf(ch, alongX) > maxHi) {
            maxHi = hiOf(ch, alongX);
        }
    }
}

void TextPage::findGaps(TextCharOrders *o, int first, int end, int rot, double *xMinOut,
                        double *yMinOut, double *xMaxOut, double *yMaxOut, double *avgFontSizeOut,
                        double *minFontSizeOut, GList *splitLines, TextGaps *horizGaps,
                        TextGaps *vertGaps) {
    int n = end - first;
    *xMinOut = *yMinOut = *xMaxOut = *yMaxOut = *avgFontSizeOut = *minFontSizeOut = 0;
    if (n <= 0) {
        return;
    }
    TextChar **cur = &o->cur[first];
    double xMin = cur[0]->xMin, yMin = cur[0]->yMin, xMax = cur[0]->xMax, yMax = cur[0]->yMax;
    // The sum runs in the current order, as rounding depends on it.
    double sumFontSize = 0, minFontSize = cur[0]->fontSize;
    for (int i = 0; i < n; ++i) {
        TextChar *ch = cur[i];
        xMin = ch->xMin < xMin ? ch->xMin : xMin;
        yMin = ch->yMin < yMin ? ch->yMin : yMin;
        xMax = ch->xMax > xMax ? ch->xMax : xMax;
        yMax = ch->yMax > yMax ? ch->yMax : yMax;
        sumFontSize += ch->fontSize;
        minFontSize = fmin(minFontSize, ch->fontSize);
    }
    *xMinOut = xMin;
    *yMinOut = yMin;
    *xMaxOut = xMax;
    *yMaxOut = yMax;
    double avgFontSize = sumFontSize / n;
    *avgFontSizeOut = avgFontSize;
    *minFontSizeOut = minFontSize;

    // The gaps along the lines come from the chars sorted along them, those
    // across from that order sorted across (stably, so ties keep the order
    // along), which is also the order the provisional lines are cut from.
    int alongX = runsAlongX(rot);
    int across = !alongX;
    TextChar **byAlong = sortedAlong(o, first, end, alongX);
    collectGaps(byAlong, n, alongX, alongX ? vertGaps : horizGaps);
    TextChar **byAcross = &o->along(across)[first];
    if (o->ties[across]) {
        numberInOrder(byAlong, n);
        orderTiesAlong(byAcross, n, across);
    }
    collectGaps(byAcross, n, across, alongX ? horizGaps : vertGaps);

    // Runs of chars overlapping across the lines, each in baseline order
    // (ties in the across order): the piece's new current order.
    numberInOrder(byAcross, n);
    int *runOf = &o->runOf[first];
    std::vector<int> &runStarts = o->runStarts;
    runStarts.clear();
    for (int runStart = 0; runStart < n;) {
        int runEnd = runStart + 1;
        double runHi = hiOf(byAcross[runStart], across);
        while (runEnd < n && loOf(byAcross[runEnd], across) <= runHi) {
            runHi = upper(runHi, hiOf(byAcross[runEnd], across));
            ++runEnd;
        }
        for (int i = runStart; i < runEnd; ++i) {
            runOf[i] = (int)runStarts.size();
        }
        runStarts.push_back(runStart);
        runStart = runEnd;
    }
    runStarts.push_back(n);
    std::vector<int> &next = o->next;
    next = runStarts;
    TextChar **byBase = &o->byBase[first];
    for (int i = 0; i < n; ++i) {
        cur[next[runOf[byBase[i]->scratch]]++] = byBase[i];
    }

    for (size_t r = 0; r + 1 < runStarts.size(); ++r) {
        int runStart = runStarts[r], runEnd = runStarts[r + 1];
        if (o->baseTies) {
            orderTiesByNumber(cur + runStart, runEnd - runStart, TextChar::LessBase());
        }
        int k = runStart;
        while (k < runEnd) {
            TextChar *ch = cur[k];
            int lineStart = k;
            double sumBase = ch->base;
            double lo = loOf(ch, across), hi = hiOf(ch, across);
            for (++k; k < runEnd; ++k) {
                ch = cur[k];
                if (ch->base > sumBase / (k - lineStart) + 0.5 * avgFontSize) {
                    break;
                }
                sumBase += ch->base;
                lo = lower(lo, loOf(ch, across));
                hi = upper(hi, hiOf(ch, across));
            }
            splitLines->append(new SplitLine(lineStart, k - 1, lo, hi));
        }
    }
}

//------------------------------------------------------------------------
// merging provisional lines
//------------------------------------------------------------------------

// The index of the first char of a list sorted along the axis whose low edge
// is not below x (the list's length when there is none).
static int firstNotBelow(GList *list, double x, int alongX) {
    int lo = 0, hi = list->getLength();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (loOf((TextChar *)list->get(mid), alongX) < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// d, of a line next to target, fits between target's chars: above target
// (before) or below it.  g is the slack along the line.
static int fitsInLine(TextChar *d, SplitLine *target, int before, int alongX) {
    int across = !alongX;
    double g = 0.05 * (hiOf(d, across) - loOf(d, across));
    if (before ? !(loOf(d, across) < target->maxCoord) : !(hiOf(d, across) > target->minCoord)) {
        return 0;
    }
    int idx = firstNotBelow(target->chars, loOf(d, alongX), alongX);
    if (idx > 0) {
        TextChar *l = (TextChar *)target->chars->get(idx - 1);
        int crossOverlap =
            before ? loOf(d, across) <= hiOf(l, across) : loOf(l, across) <= hiOf(d, across);
        if (loOf(d, alongX) <= hiOf(l, alongX) - g && crossOverlap) {
            return 0;
        }
    }
    if (idx < target->chars->getLength()) {
        TextChar *r = (TextChar *)target->chars->get(idx);
        int clear = before ? hiOf(r, across) < loOf(d, across) : hiOf(d, across) < loOf(r, across);
        if (!(hiOf(d, alongX) < loOf(r, alongX) + g || clear)) {
            return 0;
        }
    }
    return 1;
}

// Inserts d into target's chars, searching from *from, and widens target.
static void insertIntoLine(TextChar *d, SplitLine *target, int *from, int before, int alongX) {
    int across = !alongX;
    int n = target->chars->getLength();
    int i = *from;
    for (; i < n; ++i) {
        TextChar *c = (TextChar *)target->chars->get(i);
        int crossOverlap =
            loOf(c, across) < hiOf(d, across) &&
            (before ? loOf(d, across) < hiOf(c, across) : loOf(d, across) <= hiOf(c, across));
        if (loOf(d, alongX) < loOf(c, alongX) && crossOverlap) {
            break;
        }
    }
    target->chars->insert(i, d);
    *from = i + 1;
    target->minCoord = fmin(target->minCoord, loOf(d, across));
    target->maxCoord = fmax(target->maxCoord, hiOf(d, across));
}

void TextPage::mergeSplitLines(GList *charsA, int rot, GList *splitLines) {
    int alongX = runsAlongX(rot);
    for (int i = 0; i < splitLines->getLength(); ++i) {
        SplitLine *line = (SplitLine *)splitLines->get(i);
        delete line->chars;
        line->chars = new GList();
        for (int k = line->firstCharIdx; k <= line->lastCharIdx && k < charsA->getLength(); ++k) {
            line->chars->append(charsA->get(k));
        }
        sortAlong(line->chars, alongX);
    }
    mergeFittingLines(rot, splitLines);
}

void TextPage::mergeFittingLines(int rot, GList *splitLines) {
    int alongX = runsAlongX(rot);
    int across = !alongX;
    int j = 0;
    while (j < splitLines->getLength()) {
        SplitLine *r = (SplitLine *)splitLines->get(j);
        SplitLine *q = j > 0 ? (SplitLine *)splitLines->get(j - 1) : nullptr;
        SplitLine *s =
            j + 1 < splitLines->getLength() ? (SplitLine *)splitLines->get(j + 1) : nullptr;
        int overlapPrev = q && (q->maxCoord - r->minCoord) > 0.25 * (q->maxCoord - q->minCoord);
        int overlapNext = s && (r->maxCoord - s->minCoord) > 0.25 * (s->maxCoord - s->minCoord);
        if (!overlapPrev && !overlapNext) {
            ++j;
            continue;
        }
        int accepted = 1;
        for (int k = 0; k < r->chars->getLength() && accepted; ++k) {
            TextChar *d = (TextChar *)r->chars->get(k);
            accepted = (overlapPrev && fitsInLine(d, q, 1, alongX)) ||
                       (overlapNext && fitsInLine(d, s, 0, alongX));
        }
        if (!accepted) {
            ++j;
            continue;
        }
        int fromQ = 0, fromS = 0;
        for (int k = 0; k < r->chars->getLength(); ++k) {
            TextChar *d = (TextChar *)r->chars->get(k);
            if (overlapPrev && loOf(d, across) < q->maxCoord) {
                insertIntoLine(d, q, &fromQ, 1, alongX);
            } else {
                insertIntoLine(d, s, &fromS, 0, alongX);
            }
        }
        delete r;
        splitLines->del(j);
        // The line that followed r now stands at j; it is the previous line
        // of the next step, not a candidate itself.
        ++j;
    }
}

//------------------------------------------------------------------------
// tags
//------------------------------------------------------------------------

static int allChildrenTagged(TextBlock *blk, TextBlockTag tag1, TextBlockTag tag2) {
    for (int i = 0; i < blk->children->getLength(); ++i) {
        TextBlockTag tag = ((TextBlock *)blk->children->get(i))->tag;
        if (tag != tag1 && tag != tag2) {
            return 0;
        }
    }
    return 1;
}

void TextPage::tagBlock(TextBlock *blk) {
    TextLayoutMode mode = control.mode;
    if (blk->type == blockLeaf) {
        blk->tag = blockTagLine;
    } else if (isColumnSplit(blk)) {
        if (mode == layoutSimple) {
            blk->tag = blk->smallSplit ? blockTagLine : blockTagSuperLine;
        } else if (blk->smallSplit && allChildrenTagged(blk, blockTagLine, blockTagLine)) {
            blk->tag = blockTagLine;
        } else {
            blk->tag = blockTagMulticolumn;
        }
    } else if (mode == layoutTable) {
        blk->tag = blockTagMulticolumn;
    } else if (mode == layoutSimple || allChildrenTagged(blk, blockTagColumn, blockTagLine)) {
        blk->tag = blockTagColumn;
    } else {
        blk->tag = blockTagMulticolumn;
    }
}

//------------------------------------------------------------------------
// large chars
//------------------------------------------------------------------------

void TextPage::insertLargeChars(GList *largeChars, TextBlock *blk) {
    int n = largeChars->getLength();
    int across = !runsAlongX(blk->rot);
    for (int i = 1; i < n; ++i) {
        TextChar *a = (TextChar *)largeChars->get(i - 1);
        TextChar *b = (TextChar *)largeChars->get(i);
        double half = 0.5 * fmin(a->fontSize, b->fontSize);
        if (hiOf(a, across) - loOf(b, across) < half || hiOf(b, across) - loOf(a, across) < half) {
            for (int k = n - 1; k >= 0; --k) {
                insertLargeCharInLeaf((TextChar *)largeChars->get(k), blk);
            }
            return;
        }
    }
    if (n > 0) {
        insertLargeCharsInFirstLeaf(largeChars, blk);
    }
}

void TextPage::insertLargeCharInLeaf(TextChar *ch, TextBlock *blk) {
    if (blk->type == blockLeaf) {
        blk->prependChild(ch);
        return;
    }
    int n = blk->children->getLength();
    if (n == 0) {
        TextBlock *leaf = new TextBlock(blockLeaf, blk->rot);
        leaf->tag = blockTagLine;
        blk->addChild(leaf);
        n = 1;
    }
    int idx = 0;
    if (!isColumnSplit(blk)) {
        int across = !runsAlongX(blk->rot);
        double pos = loOf(ch, across) + 0.75 * (hiOf(ch, across) - loOf(ch, across));
        idx = n - 1;
        for (int i = 0; i < n; ++i) {
            if (hiOf((TextBlock *)blk->children->get(i), across) > pos) {
                idx = i;
                break;
            }
        }
    }
    insertLargeCharInLeaf(ch, (TextBlock *)blk->children->get(idx));
    blk->updateBounds(idx);
}

void TextPage::insertLargeCharsInFirstLeaf(GList *largeChars, TextBlock *blk) {
    if (blk->type == blockLeaf) {
        for (int i = largeChars->getLength() - 1; i >= 0; --i) {
            blk->prependChild((TextChar *)largeChars->get(i));
        }
        return;
    }
    if (blk->children->getLength() == 0) {
        TextBlock *leaf = new TextBlock(blockLeaf, blk->rot);
        leaf->tag = blockTagLine;
        blk->addChild(leaf);
    }
    insertLargeCharsInFirstLeaf(largeChars, (TextBlock *)blk->children->get(0));
    blk->updateBounds(0);
}

//------------------------------------------------------------------------
// merging the other rotations
//------------------------------------------------------------------------

static int contains(TextBlock *outer, TextBlock *inner) {
    return inner->xMin >= outer->xMin && inner->yMin >= outer->yMin && outer->xMax >= inner->xMax &&
           outer->yMax >= inner->yMax;
}

namespace {

// Inserts columns into a block tree: each goes into the first child of a
// tree that is a multi-column block containing it (recursively), or else
// among the tree's children before the first child whose middle lies past
// the column's near edge.  The children of every tree touched are held in
// runs that know the range of their middles, so finding that child skips
// whole runs instead of comparing with every child; the trees get their
// children back when the inserter goes.
class ColumnInserter {
  public:
    ColumnInserter() {}
    ~ColumnInserter() {
        for (auto &entry : trees) {
            entry.second->writeBack(entry.first);
        }
    }
    ColumnInserter(const ColumnInserter &) = delete;
    ColumnInserter &operator=(const ColumnInserter &) = delete;

    // A column goes in whole; the children of a multi-column block go in
    // one by one, in order, and the emptied block is deleted.
    void insertBlock(TextBlock *blk, TextBlock *tree) {
        if (blk->tag != blockTagMulticolumn || blk->type == blockLeaf) {
            insertColumn(blk, tree);
            return;
        }
        for (int i = 0; i < blk->children->getLength(); ++i) {
            insertBlock((TextBlock *)blk->children->get(i), tree);
        }
        while (blk->children->getLength() > 0) {
            blk->children->del(blk->children->getLength() - 1);
        }
        delete blk;
    }

    void insertColumn(TextBlock *column, TextBlock *tree) {
        Children &kids = childrenOf(tree);
        tree->tag = blockTagMulticolumn;
        // Columns put in are never multi-column blocks: the containers
        // found when the tree was first touched are all there is to try.
        for (TextBlock *child : kids.containers) {
            if (contains(child, column)) {
                insertColumn(column, child);
                return;
            }
        }
        kids.insert(column);
    }

  private:
    struct Run {
        std::vector<TextBlock *> blocks;
        std::vector<double> mids;
        double minMid, maxMid;  // of the mids that are numbers
    };

    class Children {
      public:
        explicit Children(TextBlock *tree)
            : alongX(tree->type == blockVertSplit),
              afterNearEdge(alongX ? (tree->rot == 0 || tree->rot == 3)
                                   : (tree->rot == 0 || tree->rot == 1)) {
            for (int i = 0; i < tree->children->getLength(); ++i) {
                TextBlock *child = (TextBlock *)tree->children->get(i);
                if (child->tag == blockTagMulticolumn && child->type != blockLeaf) {
                    containers.push_back(child);
                }
                insertInRun(runs.empty() ? newRun(0) : runs.size() - 1, child);
            }
        }

        void insert(TextBlock *column) {
            // The column goes before the first child whose middle is past
            // (afterNearEdge) or short of its near edge.
            double edge = alongX ? (afterNearEdge ? column->xMin : column->xMax)
                                 : (afterNearEdge ? column->yMin : column->yMax);
            for (size_t r = 0; r < runs.size(); ++r) {
                Run &run = runs[r];
                if (afterNearEdge ? !(run.maxMid > edge) : !(run.minMid < edge)) {
                    continue;
                }
                for (size_t k = 0; k < run.mids.size(); ++k) {
                    if (afterNearEdge ? run.mids[k] > edge : run.mids[k] < edge) {
                        insertInRun(r, column, k);
                        return;
                    }
                }
            }
            insertInRun(runs.empty() ? newRun(0) : runs.size() - 1, column);
        }

        void writeBack(TextBlock *tree) {
            GList *list = tree->children;
            while (list->getLength() > 0) {
                list->del(list->getLength() - 1);
            }
            for (Run &run : runs) {
                for (TextBlock *blk : run.blocks) {
                    list->append(blk);
                }
            }
        }

        std::vector<TextBlock *> containers;  // in order

      private:
        static const size_t maxRun = 256;

        double midOf(TextBlock *blk) {
            return alongX ? 0.5 * (blk->xMin + blk->xMax) : 0.5 * (blk->yMin + blk->yMax);
        }

        size_t newRun(size_t at) {
            Run run;
            run.minMid = INFINITY;
            run.maxMid = -INFINITY;
            runs.insert(runs.begin() + at, run);
            return at;
        }

        // Before position k of run r, or at its end.
        void insertInRun(size_t r, TextBlock *blk, size_t k = (size_t)-1) {
            Run &run = runs[r];
            if (k > run.blocks.size()) {
                k = run.blocks.size();
            }
            double mid = midOf(blk);
            run.blocks.insert(run.blocks.begin() + k, blk);
            run.mids.insert(run.mids.begin() + k, mid);
            run.minMid = fmin(run.minMid, mid);
            run.maxMid = fmax(run.maxMid, mid);
            if (run.blocks.size() > 2 * maxRun) {
                splitRun(r);
            }
        }

        void splitRun(size_t r) {
            newRun(r + 1);
            Run &first = runs[r], &second = runs[r + 1];
            size_t half = first.blocks.size() / 2;
            second.blocks.assign(first.blocks.begin() + half, first.blocks.end());
            second.mids.assign(first.mids.begin() + half, first.mids.end());
            first.blocks.resize(half);
            first.mids.resize(half);
            for (Run *run : {&first, &second}) {
                run->minMid = INFINITY;
                run->maxMid = -INFINITY;
                for (double mid : run->mids) {
                    run->minMid = fmin(run->minMid, mid);
                    run->maxMid = fmax(run->maxMid, mid);
                }
            }
        }

        int alongX, afterNearEdge;
        std::vector<Run> runs;
    };

    Children &childrenOf(TextBlock *tree) {
        std::unique_ptr<Children> &kids = trees[tree];
        if (!kids) {
            kids.reset(new Children(tree));
        }
        return *kids;
    }

    std::map<TextBlock *, std::unique_ptr<Children>> trees;
};

}  // namespace

void TextPage::insertIntoTree(TextBlock *blk, TextBlock *primaryTree, int separate) {
    if (separate) {
        reorderBlocks(blk);
        primaryTree->children->append(blk);
        return;
    }
    ColumnInserter inserter;
    inserter.insertBlock(blk, primaryTree);
}

void TextPage::insertColumnIntoTree(TextBlock *column, TextBlock *tree) {
    ColumnInserter inserter;
    inserter.insertColumn(column, tree);
}

void TextPage::reorderBlocks(TextBlock *blk) {
    if (blk->tag != blockTagMulticolumn || blk->type == blockLeaf) {
        return;
    }
    for (int i = 0; i < blk->children->getLength(); ++i) {
        reorderBlocks((TextBlock *)blk->children->get(i));
    }
    if ((blk->rot == 1 && blk->type == blockVertSplit) || blk->rot == 2 ||
        (blk->rot == 3 && blk->type == blockHorizSplit)) {
        blk->children->reverse();
    }
}

//------------------------------------------------------------------------
// clipped chars
//------------------------------------------------------------------------

static int centredInLeaf(TextChar *ch, TextBlock *leaf) {
    double mid = 0.5 * (ch->yMin + ch->yMax);
    return mid > leaf->yMin && mid < leaf->yMax;
}

// ch belongs at the end of the line of leaf.
static int clippedCharFits(TextChar *ch, TextBlock *leaf) {
    return leaf->rot == 0 && centredInLeaf(ch, leaf) && ch->xMin <= leaf->xMax + 0.5 * ch->fontSize;
}

namespace {

// The leaves of rotation 0 of a tree in depth-first order, filed by height
// in horizontal bands, so finding a clipped char's leaf looks only at the
// leaves of its band instead of walking the whole tree for every char.
class ClippedLeafIndex {
  public:
    explicit ClippedLeafIndex(TextBlock *tree) {
        collect(tree);
        file();
    }

    // The first leaf in tree order that ch fits, or null.
    TextBlock *find(TextChar *ch) {
        if (leaves.empty()) {
            return nullptr;
        }
        std::vector<int> &band = bands[bandOf(0.5 * (ch->yMin + ch->yMax))];
        size_t i = 0, j = 0;
        while (i < band.size() || j < tall.size()) {
            int next;
            if (j == tall.size() || (i < band.size() && band[i] < tall[j])) {
                next = band[i++];
            } else {
                next = tall[j++];
            }
            if (clippedCharFits(ch, leaves[next])) {
                return leaves[next];
            }
        }
        return nullptr;
    }

  private:
    // Leaves higher than this many bands are kept apart and always looked
    // at, which bounds the index at this many entries per leaf.
    static const int maxBandsPerLeaf = 64;
    static const int maxBands = 4096;

    void collect(TextBlock *blk) {
        if (blk->type != blockLeaf) {
            for (int i = 0; i < blk->children->getLength(); ++i) {
                collect((TextBlock *)blk->children->get(i));
            }
        } else if (blk->rot == 0 && blk->yMax > blk->yMin) {
            leaves.push_back(blk);
        }
    }

    int bandOf(double y) {
        double b = (y - y0) / bandHeight;
        if (!(b > 0)) {
            return 0;
        }
        return b >= nBands - 1 ? nBands - 1 : (int)b;
    }

    void file() {
        if (leaves.empty()) {
            return;
        }
        y0 = leaves[0]->yMin;
        double y1 = leaves[0]->yMax;
        for (TextBlock *leaf : leaves) {
            y0 = fmin(y0, leaf->yMin);
            y1 = fmax(y1, leaf->yMax);
        }
        nBands = leaves.size() < (size_t)maxBands ? (int)leaves.size() : maxBands;
        bandHeight = (y1 - y0) / nBands;
        if (!(bandHeight > 0)) {
            nBands = 1;
            bandHeight = 1;
        }
        bands.resize(nBands);
        for (size_t k = 0; k < leaves.size(); ++k) {
            int first = bandOf(leaves[k]->yMin), last = bandOf(leaves[k]->yMax);
            if (last - first >= maxBandsPerLeaf) {
                tall.push_back((int)k);
                continue;
            }
            for (int b = first; b <= last; ++b) {
                bands[b].push_back((int)k);
            }
        }
    }

    std::vector<TextBlock *> leaves;
    std::vector<std::vector<int>> bands;  // leaf indexes, increasing
    std::vector<int> tall;                // leaf indexes, increasing
    double y0 = 0, bandHeight = 1;
    int nBands = 1;
};

}  // namespace

namespace {

// The clipped chars not yet placed, by the height of their middles: finds
// the first of them in x order whose middle lies strictly between two
// heights in logarithmic time, so following a line of clipped chars never
// walks over the chars of other lines.
class ClippedCharsByHeight {
  public:
    explicit ClippedCharsByHeight(GList *chars) : n(chars->getLength()) {
        for (int i = 0; i < n; ++i) {
            TextChar *ch = (TextChar *)chars->get(i);
            byMid.push_back({0.5 * (ch->yMin + ch->yMax), i});
        }
        std::sort(byMid.begin(), byMid.end());
        slotOf.resize(n);
        for (int k = 0; k < n; ++k) {
            slotOf[byMid[k].second] = k;
        }
        size = 1;
        while (size < n) {
            size *= 2;
        }
        minIndex.assign(2 * size, n);
        for (int k = 0; k < n; ++k) {
            minIndex[size + k] = byMid[k].second;
        }
        for (int k = size - 1; k > 0; --k) {
            minIndex[k] = std::min(minIndex[2 * k], minIndex[2 * k + 1]);
        }
    }

    void remove(int i) {
        int k = size + slotOf[i];
        minIndex[k] = n;
        for (k /= 2; k > 0; k /= 2) {
            minIndex[k] = std::min(minIndex[2 * k], minIndex[2 * k + 1]);
        }
    }

    // The smallest index left whose middle is in (lo, hi), or -1.
    int firstBetween(double lo, double hi) {
        auto first = std::upper_bound(byMid.begin(), byMid.end(), std::make_pair(lo, n));
        auto last = std::lower_bound(byMid.begin(), byMid.end(), std::make_pair(hi, -1));
        if (!(lo < hi) || first >= last) {
            return -1;
        }
        int best = n;
        for (int a = size + (int)(first - byMid.begin()), b = size + (int)(last - byMid.begin());
             a < b; a /= 2, b /= 2) {
            if (a & 1) {
                best = std::min(best, minIndex[a++]);
            }
            if (b & 1) {
                best = std::min(best, minIndex[--b]);
            }
        }
        return best < n ? best : -1;
    }

  private:
    int n, size;
    std::vector<std::pair<double, int>> byMid;  // (middle, index), sorted
    std::vector<int> slotOf;                    // index -> position in byMid
    std::vector<int> minIndex;                  // segment tree over byMid; n: none
};

}  // namespace

void TextPage::insertClippedChars(GList *clippedChars, TextBlock *tree) {
    clippedChars->sort(&TextChar::cmpX);
    int n = clippedChars->getLength();
    // Chars are finite boxes sorted by xMin: the first char left that is
    // centred in the leaf is the first one the line could take, and when it
    // starts too far right so does every char before it.
    std::vector<char> placed(n, 0);
    ClippedCharsByHeight left(clippedChars);
    ClippedLeafIndex index(tree);
    for (int head = 0; head < n; ++head) {
        if (placed[head]) {
            continue;
        }
        placed[head] = 1;
        left.remove(head);
        TextChar *ch = (TextChar *)clippedChars->get(head);
        if (ch->rot != 0) {
            continue;
        }
        TextBlock *leaf = index.find(ch);
        if (!leaf) {
            continue;
        }
        leaf->addChild(ch, 0);
        for (int i; (i = left.firstBetween(leaf->yMin, leaf->yMax)) >= 0;) {
            TextChar *cand = (TextChar *)clippedChars->get(i);
            if (cand->xMin > ch->xMax + 0.5 * ch->fontSize) {
                break;
            }
            placed[i] = 1;
            left.remove(i);
            leaf->addChild(cand, 0);
            ch = cand;
        }
    }
    while (clippedChars->getLength() > 0) {
        clippedChars->del(clippedChars->getLength() - 1);
    }
}

TextBlock *TextPage::findClippedCharLeaf(TextChar *ch, TextBlock *tree) {
    if (tree->type == blockLeaf) {
        return clippedCharFits(ch, tree) ? tree : nullptr;
    }
    for (int i = 0; i < tree->children->getLength(); ++i) {
        TextBlock *leaf = findClippedCharLeaf(ch, (TextBlock *)tree->children->get(i));
        if (leaf) {
            return leaf;
        }
    }
    return nullptr;
}

//------------------------------------------------------------------------
// chars in a rectangle
//------------------------------------------------------------------------

GList *TextPage::getChars(GList *charsA, double xMin, double yMin, double xMax, double yMax) {
    GList *result = new GList();
    for (int i = 0; i < charsA->getLength(); ++i) {
        TextChar *ch = (TextChar *)charsA->get(i);
        double x = refX(ch), y = refY(ch);
        if (xMin < x && x < xMax && yMin < y && y < yMax) {
            result->append(ch);
        }
    }
    return result;
}

//------------------------------------------------------------------------
// simple2 layout
//------------------------------------------------------------------------

GList *TextPage::buildSimple2Columns(GList *charsA) {
    charsA->stableSort(TextChar::LessX());
    GList *columns = new GList();
    for (int rot = 0; rot < 4; ++rot) {
        GList *lines = buildSimple2Lines(charsA, rot);
        if (lines->getLength() == 0) {
            delete lines;
            continue;
        }
        TextParagraph *para = new TextParagraph(lines, 0);
        GList *paragraphs = new GList();
        paragraphs->append(para);
        columns->append(new TextColumn(paragraphs, para->xMin, para->yMin, para->xMax, para->yMax));
    }
    return columns;
}

// The index of the first band whose yMax exceeds y.
static int firstBandBelow(GList *bands, double y) {
    int lo = 0, hi = bands->getLength();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (((TextCharLine *)bands->get(mid))->yMax > y) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

static double bandOverlap(TextChar *ch, TextCharLine *band) {
    return (fmin(ch->yMax, band->yMax) - fmax(ch->yMin, band->yMin)) / (ch->yMax - ch->yMin);
}

// Trims the bands around the one at idx, which just received ch, so no band
// overlaps ch; bands left without extent leave the ordered list.
static void trimNeighbourBands(GList *bands, int idx, TextChar *ch) {
    for (int k = idx - 1; k >= 0; --k) {
        TextCharLine *band = (TextCharLine *)bands->get(k);
        if (!(band->yMax > ch->yMin)) {
            break;
        }
        if (band->yMin >= ch->yMin) {
            bands->del(k);
            --idx;
            continue;
        }
        band->yMax = ch->yMin;
        break;
    }
    while (idx + 1 < bands->getLength()) {
        TextCharLine *band = (TextCharLine *)bands->get(idx + 1);
        if (!(band->yMin < ch->yMax)) {
            break;
        }
        if (band->yMax <= ch->yMax) {
            bands->del(idx + 1);
            continue;
        }
        band->yMin = ch->yMax;
        break;
    }
}

GList *TextPage::buildSimple2Lines(GList *charsA, int rot) {
    GList *bands = new GList();  // TextCharLine, ordered top to bottom
    TextCharLine *chainFirst = nullptr, *chainLast = nullptr;
    for (int i = 0; i < charsA->getLength(); ++i) {
        TextChar *ch = (TextChar *)charsA->get(i);
        if (ch->rot != rot) {
            continue;
        }
        int j = firstBandBelow(bands, ch->yMin);
        int idx = j;
        TextCharLine *target = nullptr;
        if (j < bands->getLength() && ((TextCharLine *)bands->get(j))->yMin < ch->yMax) {
            int best = j;
            double bestOverlap = bandOverlap(ch, (TextCharLine *)bands->get(j));
            int k = j + 1;
            for (; k < bands->getLength(); ++k) {
                TextCharLine *band = (TextCharLine *)bands->get(k);
                if (!(band->yMin < ch->yMax)) {
                    break;
                }
                double overlap = bandOverlap(ch, band);
                if (overlap > bestOverlap) {
                    best = k;
                    bestOverlap = overlap;
                }
            }
            if (bestOverlap > 0.2) {
                target = (TextCharLine *)bands->get(best);
                idx = best;
            } else {
                idx = k;
            }
        }
        if (!target) {
            target = new TextCharLine(rot);
            bands->insert(idx, target);
            TextCharLine *after =
                idx + 1 < bands->getLength() ? (TextCharLine *)bands->get(idx + 1) : nullptr;
            if (after) {
                target->next = after;
                target->prev = after->prev;
                if (after->prev) {
                    after->prev->next = target;
                } else {
                    chainFirst = target;
                }
                after->prev = target;
            } else {
                target->prev = chainLast;
                if (chainLast) {
                    chainLast->next = target;
                } else {
                    chainFirst = target;
                }
                chainLast = target;
            }
        }
        target->add(ch);
        trimNeighbourBands(bands, idx, ch);
    }
    delete bands;

    GList *lines = new GList();
    for (TextCharLine *band = chainFirst; band;) {
        GList *bandChars = band->chars;
        double xMin, yMin, xMax, yMax;
        unionOfBoxes<TextChar>(bandChars, &xMin, &yMin, &xMax, &yMax);
        TextLine *line = buildLine(bandChars, 0, xMin, yMin, xMax, yMax);
        line->rot = rot;
        for (int k = 0; k < line->words->getLength(); ++k) {
            ((TextWord *)line->words->get(k))->rot = (unsigned char)rot;
        }
        lines->append(line);
        TextCharLine *next = band->next;
        delete band;
        band = next;
    }
    return lines;
}

//------------------------------------------------------------------------
// underlines and links
//------------------------------------------------------------------------

static void markWord(TextWord *word, GList *underlines, GList *links) {
    double base = word->getBaseline();
    double tol = 0.2 * word->fontSize;
    int horizWord = !(word->rot & 1);
    for (int i = 0; i < underlines->getLength() && !word->underlined; ++i) {
        TextUnderline *u = (TextUnderline *)underlines->get(i);
        if (horizWord && u->horiz) {
            word->underlined =
                fabs(u->y0 - base) < tol && u->x0 < word->xMin + tol && u->x1 > word->xMax - tol;
        } else if (!horizWord && !u->horiz) {
            word->underlined =
                fabs(u->x0 - base) < tol && u->y0 < word->yMin + tol && u->y1 > word->yMax - tol;
        }
    }
    for (int i = links->getLength() - 1; i >= 0; --i) {
        TextLink *link = (TextLink *)links->get(i);
        if (word->xMin + tol > link->xMin && word->xMax - tol < link->xMax &&
            word->yMin + tol > link->yMin && word->yMax - tol < link->yMax) {
            word->link = link;
            break;
        }
    }
}

void TextPage::generateUnderlinesAndLinks(GList *columns) {
    for (int c = 0; c < columns->getLength(); ++c) {
        GList *paragraphs = ((TextColumn *)columns->get(c))->paragraphs;
        for (int p = 0; p < paragraphs->getLength(); ++p) {
            GList *lines = ((TextParagraph *)paragraphs->get(p))->lines;
            for (int l = 0; l < lines->getLength(); ++l) {
                GList *words = ((TextLine *)lines->get(l))->words;
                for (int w = 0; w < words->getLength(); ++w) {
                    markWord((TextWord *)words->get(w), underlines, links);
                }
            }
        }
    }
}
