// The page writers of the block-analysis modes (reading order, physical and
// table layout, simple, simple2), the dispatcher over all seven modes, and
// the analysis run they share with the queries.
#include <limits.h>
#include <math.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "pdf/Error.h"
#include "text/TextBlock.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"

// Cell counts computed from geometry are capped here: a tiny font size or
// pitch must not turn into billions of padding spaces.
static const int maxCells = 1000;
// Positions chained over columns or lines stop growing here.
static const int maxRowCells = 4 * maxCells;

// The negated test turns negative values and values that are not numbers into 0. The cap is
// applied before the cast, because converting a double too large for an int is undefined.
// Fractions are cut off: 3.9 gives 3.
static int cellCount(double v) {
    if (!(v > 0)) {
        return 0;
    }
    return v >= maxCells ? maxCells : (int)v;
}

static int maxInt(int a, int b) {
    return a > b ? a : b;
}

// Spaces a page's rows may be padded with, per char of the page.
static const int paddingPerChar = 64;

namespace {

// The padding of one page's rows, bounded by a multiple of its chars (and
// one full row), so that crafted positions cannot turn a small page into
// megabytes of blanks.  Past the bound, rows are written without padding.
class PaddingBudget {
  public:
    // A page of 10 chars may use 64 * 10 + 4000 = 4640 padding spaces. The count is a long long,
    // so the product is formed in that type.
    explicit PaddingBudget(long long nChars) : left(paddingPerChar * nChars + maxRowCells) {}
    // Whether n more spaces fit; the first refusal is reported.
    bool take(int n) {
        // Once a request has been refused, spent stays set and even a smaller one is turned down,
        // so the rest of the page is treated alike and the warning appears once.
        if (!spent && n <= left) {
            left -= n;
            return true;
        }
        if (!spent) {
            error(errSyntaxWarning, -1,
                  "Text layout padding exceeds {0:d} spaces per char: the rest of the page is "
                  "written without padding",
                  paddingPerChar);
            spent = true;
        }
        return false;
    }

  private:
    // Spaces still to be granted. A grant never exceeds it, so it does not fall below 0.
    long long left;
    bool spent = false;
};

// Counts chars by line length, the measure that PaddingBudget is scaled by.
long long charsOfLines(GList *lines) {
    long long n = 0;
    for (int i = 0; i < lines->getLength(); ++i) {
        n += ((TextLine *)lines->get(i))->len;
    }
    return n;
}

}  // namespace

// Accepts null, and frees the columns together with the list that holds them.
void TextPage::deleteColumns(GList *columns) {
    if (!columns) {
        return;
    }
    for (int i = 0; i < columns->getLength(); ++i) {
        delete (TextColumn *)columns->get(i);
    }
    delete columns;
}

// Flattens the columns in their present order. The result borrows the lines, which stay with their
// paragraphs: a caller deletes the list alone and must not use it once the columns are gone.
GList *TextPage::linesOf(GList *columns) {
    GList *lines = new GList();
    for (int c = 0; c < columns->getLength(); ++c) {
        GList *pars = ((TextColumn *)columns->get(c))->paragraphs;
        for (int p = 0; p < pars->getLength(); ++p) {
            lines->append(((TextParagraph *)pars->get(p))->lines);
        }
    }
    return lines;
}

//------------------------------------------------------------------------
// dispatcher
//------------------------------------------------------------------------

void TextPage::encodeSeparators(UnicodeMap *uMap, char *space, int *spaceLen, char *eol,
                                int *eolLen) {
    *spaceLen = uMap->mapUnicode(0x20, space, 8);
    *eolLen = 0;
    // The line end goes through the map as well, so it comes out in the output encoding. For the
    // two-part form the second char is written behind the first, into what remains of the 16
    // bytes. The caller's buffers must hold 8 bytes for space and 16 for eol.
    switch (globalParams->getTextEOL()) {
        case textEOLUnix:
            *eolLen = uMap->mapUnicode(0x0a, eol, 16);
            break;
        case textEOLDos:
            *eolLen = uMap->mapUnicode(0x0d, eol, 16);
            *eolLen += uMap->mapUnicode(0x0a, eol + *eolLen, 16 - *eolLen);
            break;
        case textEOLMac:
            *eolLen = uMap->mapUnicode(0x0d, eol, 16);
            break;
    }
}

// Returns 0, with nothing written, when there are no global parameters or no output encoding.
// Otherwise it returns 1, even if the page has no text.
int TextPage::write(void *outputStream, TextOutputFunc outputFunc) {
    UnicodeMap *uMap = globalParams ? globalParams->getTextEncoding() : nullptr;
    if (!uMap) {
        return 0;
    }
    char space[8], eol[16], eop[8];
    int spaceLen, eolLen;
    encodeSeparators(uMap, space, &spaceLen, eol, &eolLen);
    int eopLen = uMap->mapUnicode(0x0c, eop, sizeof(eop));
    int pageBreaks = globalParams->getTextPageBreaks();

    // Physical and table layout share one writer; the mode is looked at again in
    // assignColumnPhysPositions, which sets a slack for tables.
    switch (control.mode) {
        case layoutReadingOrder:
            writeReadingOrder(outputStream, outputFunc, uMap, space, spaceLen, eol, eolLen);
            break;
        case layoutPhysical:
        case layoutTable:
            writePhysLayout(outputStream, outputFunc, uMap, space, spaceLen, eol, eolLen);
            break;
        case layoutSimple:
            writeSimpleLayout(outputStream, outputFunc, uMap, space, spaceLen, eol, eolLen);
            break;
        case layoutSimple2:
            writeSimple2Layout(outputStream, outputFunc, uMap, space, spaceLen, eol, eolLen);
            break;
        case layoutLinePrinter:
            writeLinePrinter(outputStream, outputFunc, uMap, space, spaceLen, eol, eolLen);
            break;
        case layoutRaw:
            writeRaw(outputStream, outputFunc, uMap, space, spaceLen, eol, eolLen);
            break;
    }

    // This stands outside the writers, so a page on which they write nothing still gets its page
    // break.
    if (pageBreaks && eopLen > 0) {
        outputFunc(outputStream, eop, eopLen);
    }
    // Gives back the reference obtained from getTextEncoding; the early return above has no map to
    // release.
    uMap->decRefCnt();
    return 1;
}

//------------------------------------------------------------------------
// the shared analysis run
//------------------------------------------------------------------------

GList *TextPage::buildLayoutColumns(GList *charsA, int columnLR, int separate, int mark,
                                    int *rotOut, int *lrOut, TextColumn **overlapCol) {
    *overlapCol = nullptr;
    // The list is copied so that chars can be set aside and reordered without touching the page's
    // list, but the chars themselves are shared.
    GList *work = charsA->copy();
    // The set-aside chars stay owned by the page, so later runs see them
    // again; they turn with the rest, so that their column shares the frame
    // of the other columns.
    GList *overlapping = separate ? separateOverlappingText(work) : new GList();
    // The list all is made once and used for both the turn and its undoing. Both must cover the
    // same chars, or some would be left in the wrong frame.
    GList *all = work->copy();
    all->append(overlapping);
    int rot = rotateChars(all);
    // The direction is judged from the main text, without the chars set aside.
    int lr = checkPrimaryLR(work);
    TextBlock *tree = splitChars(work);
    GList *columns = nullptr;
    if (tree) {
        // A negative columnLR means that the detected direction also orders the columns; otherwise
        // the caller's value decides. The detected one is still handed back for encoding the
        // lines.
        columns = buildColumns(tree, columnLR < 0 ? lr : columnLR);
        delete tree;
        // Built while the chars are still turned. It is handed back apart from the columns, and
        // the caller must free both.
        if (overlapping->getLength() > 0) {
            *overlapCol = buildOverlappingTextColumn(overlapping);
        }
    }
    // This has to come before the marking: it restores the device page size, which
    // rotateUnderlinesAndLinks needs to turn its boxes. The columns themselves stay in the rotated
    // frame.
    unrotateChars(all, rot);
    if (columns && mark) {
        markUnderlinesAndLinks(columns, rot);
    }
    delete all;
    delete overlapping;
    delete work;
    *rotOut = rot;
    *lrOut = lr;
    // Null when the chars gave no block tree; overlapCol is then null too, so callers can return
    // without freeing anything.
    return columns;
}

// The columns are in the rotated frame but the page's underlines and links are not. The two
// members are therefore replaced by turned copies for the length of this call, and the page's own
// lists come back untouched at the end.
void TextPage::markUnderlinesAndLinks(GList *columns, int rot) {
    GList *pageUnderlines = underlines;
    GList *pageLinks = links;
    underlines = new GList();
    links = new GList();
    for (int i = 0; i < pageUnderlines->getLength(); ++i) {
        TextUnderline *u = (TextUnderline *)pageUnderlines->get(i);
        TextUnderline *copy = new TextUnderline(u->x0, u->y0, u->x1, u->y1);
        // The constructor is given coordinates only, so the orientation is carried over
        // separately. It must be set before the turn, which flips it for quarter turns.
        copy->horiz = u->horiz;
        underlines->append(copy);
    }
    // Words are marked with pointers to the copies, which are deleted below. This map leads from
    // each copy back to the page's link.
    std::unordered_map<TextLink *, TextLink *> original;
    for (int i = 0; i < pageLinks->getLength(); ++i) {
        TextLink *link = (TextLink *)pageLinks->get(i);
        TextLink *copy = new TextLink(link->xMin, link->yMin, link->xMax, link->yMax,
                                      link->uri ? new GString(link->uri) : new GString());
        links->append(copy);
        original[copy] = link;
    }

    // Turn first, then match: the boxes are comparable with those of the words only in the same
    // frame.
    rotateUnderlinesAndLinks(rot);
    generateUnderlinesAndLinks(columns);

    GList *lines = linesOf(columns);
    for (int l = 0; l < lines->getLength(); ++l) {
        GList *words = ((TextLine *)lines->get(l))->words;
        for (int w = 0; w < words->getLength(); ++w) {
            TextWord *word = (TextWord *)words->get(w);
            if (word->link) {
                // Must run before the copies are deleted. A link that is not among the copies is
                // cleared rather than left as it is.
                auto it = original.find(word->link);
                word->link = it != original.end() ? it->second : nullptr;
            }
        }
    }
    delete lines;
    for (int i = 0; i < underlines->getLength(); ++i) {
        delete (TextUnderline *)underlines->get(i);
    }
    delete underlines;
    for (int i = 0; i < links->getLength(); ++i) {
        delete (TextLink *)links->get(i);
    }
    delete links;
    underlines = pageUnderlines;
    links = pageLinks;
}

//------------------------------------------------------------------------
// reading order
//------------------------------------------------------------------------

void TextPage::writeReadingOrder(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                                 const char *space, int spaceLen, const char *eol, int eolLen) {
    int rot, lr;
    TextColumn *overlapCol;
    // The -1 lets the detected direction set the column order.
    GList *columns = buildLayoutColumns(chars, -1, control.splitOverlappingText,
                                        control.underlinesAndLinks, &rot, &lr, &overlapCol);
    if (!columns) {
        return;
    }
    // The set-aside text comes last. Once it is in the list, deleteColumns frees it with the
    // others.
    if (overlapCol) {
        columns->append(overlapCol);
    }
    GString *s = new GString();
    for (int c = 0; c < columns->getLength(); ++c) {
        GList *pars = ((TextColumn *)columns->get(c))->paragraphs;
        for (int p = 0; p < pars->getLength(); ++p) {
            GList *lines = ((TextParagraph *)pars->get(p))->lines;
            for (int l = 0; l < lines->getLength(); ++l) {
                TextLine *line = (TextLine *)lines->get(l);
                int last = l == lines->getLength() - 1;
                // A hyphen that breaks a word over two lines is dropped.
                int n = line->len;
                // The hyphen goes only if another line of the paragraph follows, so a paragraph
                // that ends in a hyphen keeps it.
                if (line->hyphenated && !last && n > 0) {
                    --n;
                }
                s->clear();
                encodeFragment(line->text, n, uMap, lr, s);
                // Lines of a paragraph are joined into one: "exam-" and "ple" become "example",
                // while other lines get a space between them.
                if (!last && !line->hyphenated) {
                    s->append(space, spaceLen);
                }
                outputFunc(outputStream, s->getChars(), s->getLength());
            }
            outputFunc(outputStream, eol, eolLen);
        }
        // Together with the line end after the last paragraph, this leaves a blank line after the
        // column.
        outputFunc(outputStream, eol, eolLen);
    }
    delete s;
    deleteColumns(columns);
}

//------------------------------------------------------------------------
// physical and table layout
//------------------------------------------------------------------------

void TextPage::computeLinePhysWidth(TextLine *line, UnicodeMap *uMap) {
    // The width must count cells as the row writers do, since they add pw to their cell position
    // after each line: one per char for Unicode, one per byte otherwise. Embedding marks added by
    // encodeFragment take no cell.
    if (uMap->outputIsUnicode()) {
        line->pw = line->len;
        return;
    }
    char buf[8];
    int w = 0;
    for (int i = 0; i < line->len; ++i) {
        w += uMap->mapUnicode(line->text[i], buf, sizeof(buf));
    }
    line->pw = w;
}

void TextPage::assignLinePhysPositions(GList *columns, UnicodeMap *uMap) {
    for (int c = 0; c < columns->getLength(); ++c) {
        TextColumn *col = (TextColumn *)columns->get(c);
        // Width and height are built up from the lines here, and placeColumns relies on both, so
        // this runs before the columns are placed.
        col->pw = 0;
        GList *pars = col->paragraphs;
        int nLines = 0;
        for (int p = 0; p < pars->getLength(); ++p) {
            GList *lines = ((TextParagraph *)pars->get(p))->lines;
            for (int l = 0; l < lines->getLength(); ++l) {
                TextLine *line = (TextLine *)lines->get(l);
                computeLinePhysWidth(line, uMap);
                double indent = line->xMin - col->xMin;
                // A fixed pitch turns the indent into cells directly. Otherwise a cell is taken as
                // a third of the font size: an indent of 20 at size 10 gives 20 / 3.3, cut to 6. A
                // size near zero would make the quotient meaningless, so the indent is then 0.
                if (control.fixedPitch > 0) {
                    line->px = cellCount(indent / control.fixedPitch);
                } else if (fabs(line->fontSize) < 0.001) {
                    line->px = 0;
                } else {
                    line->px = cellCount(indent / (0.33 * line->fontSize));
                }
                col->pw = maxInt(col->pw, line->px + line->pw);
                ++nLines;
            }
        }
        // One blank row separates paragraphs: 10 lines in 3 paragraphs take 12 rows. Without
        // paragraphs the sum is -1, hence the lower bound. layOutPhysRows steps over the same
        // blank rows.
        col->ph = maxInt(0, nLines + pars->getLength() - 1);
    }
}

namespace {

// One axis of the column placement: the columns' extent along it and across
// it, the cell field it sets and the size field it adds.
struct PlacementAxis {
    // Member pointers let placeColumns serve both axes; across is simply the other axis.
    double TextColumn::*lo, TextColumn::*hi, TextColumn::*crossLo, TextColumn::*crossHi;
    int TextColumn::*pos, TextColumn::*size;
    int gap;    // cells between a column and the one past it
    int limit;  // the largest position
};

}  // namespace

// Each column goes past every earlier one it starts beyond (within the
// slack), beside those it overlaps more across than along, and at least as
// far as all of them.  The columns come sorted by their start along the
// axis, so an earlier column that one starts beyond is behind every later
// one too: it leaves the pending ones for good, folded into one maximum, and
// only the pending ones, those still reaching the column, are compared with
// it one by one.
static void placeColumns(GList *columns, const PlacementAxis &a, double slack) {
    // Pending columns by where, less the slack, they end: the nearest first.
    struct Pending {
        // The point beyond which a later column counts as past this one.
        double end;
        TextColumn *col;
    };
    // The standard heap keeps its largest element in front; comparing by the later end puts the
    // nearest end there instead.
    auto endsLater = [](const Pending &p, const Pending &q) { return p.end > q.end; };
    std::vector<Pending> pending;
    // Taken from the heap because their end is about reached, but left
    // behind only on the exact test, which rounding may put a little later.
    std::vector<TextColumn *> reaching;
    // The gap is already included here, whereas earlierPos is a bare position.
    int behindPos = 0;   // the largest position past the columns left behind
    int earlierPos = 0;  // the largest position of any earlier column
    for (int i = 0; i < columns->getLength(); ++i) {
        TextColumn *c = (TextColumn *)columns->get(i);
        // The margin grows with the coordinate, as rounding errors do: at 1000 it is about 0.001.
        // It moves columns to the exact test slightly early, never past it.
        double margin = 1e-6 * (1 + fabs(c->*a.lo));
        while (!pending.empty() && pending.front().end <= c->*a.lo + margin) {
            std::pop_heap(pending.begin(), pending.end(), endsLater);
            reaching.push_back(pending.back().col);
            pending.pop_back();
        }
        for (size_t k = 0; k < reaching.size();) {
            TextColumn *d = reaching[k];
            // With slack 0.05 and d spanning 0..100, a column starting at 96 is past d, since 5 >
            // 4; one starting at 94 is not, since 5 < 6. With slack 0 it has to start after d
            // ends.
            if (slack * (d->*a.hi - d->*a.lo) > d->*a.hi - c->*a.lo) {
                behindPos = maxInt(behindPos, d->*a.pos + d->*a.size + a.gap);
                // The last entry fills the hole and k stays, so that the moved entry is tested
                // next. The order does not matter because only maxima are taken from the vector.
                reaching[k] = reaching.back();
                reaching.pop_back();
            } else {
                ++k;
            }
        }
        // Starting from earlierPos keeps positions from falling along the sorted list.
        int pos = maxInt(behindPos, earlierPos);
        auto besideIfOverlapping = [&](TextColumn *d) {
            double along = d->*a.hi - c->*a.lo;
            double across = fmin(c->*a.crossHi, d->*a.crossHi) - fmax(c->*a.crossLo, d->*a.crossLo);
            // Two columns that share 50 across but just 3 along are side by side with a small
            // overlap, so c starts where d ends, without the gap. If they overlap more along than
            // across, d adds no such demand.
            if (across > 0 && across > along) {
                pos = maxInt(pos, d->*a.pos + d->*a.size);
            }
        };
        for (TextColumn *d : reaching) {
            besideIfOverlapping(d);
        }
        for (const Pending &p : pending) {
            besideIfOverlapping(p.col);
        }
        c->*a.pos = pos < a.limit ? pos : a.limit;
        earlierPos = maxInt(earlierPos, c->*a.pos);
        // This is the exact test solved for the start of the later column, so the heap order
        // agrees with it up to rounding.
        pending.push_back({c->*a.hi - slack * (c->*a.hi - c->*a.lo), c});
        std::push_heap(pending.begin(), pending.end(), endsLater);
    }
}

void TextPage::assignColumnPhysPositions(GList *columns) {
    // Table cells may run into each other by up to 5% of the earlier column's extent and still
    // count as separate.
    double slack = control.mode == layoutTable ? 0.05 : 0;
    columns->sort(&TextColumn::cmpX);
    // As for the lines, a pitch that is not positive counts as unset.
    if (control.fixedPitch > 0) {
        for (int i = 0; i < columns->getLength(); ++i) {
            TextColumn *c = (TextColumn *)columns->get(i);
            // With a fixed pitch the position comes straight from the page coordinate, and the
            // columns are not compared with each other.
            c->px = cellCount(c->xMin / control.fixedPitch);
        }
    } else {
        // A column of width 30 at cell 0 sends the one past it to cell 32. Positions are capped
        // because each cell can become a padding space.
        const PlacementAxis x = {&TextColumn::xMin,
                                 &TextColumn::xMax,
                                 &TextColumn::yMin,
                                 &TextColumn::yMax,
                                 &TextColumn::px,
                                 &TextColumn::pw,
                                 2,
                                 maxRowCells};
        placeColumns(columns, x, slack);
    }
    // placeColumns needs its input sorted by the start along the axis it works on, so the list is
    // sorted again before the rows are set.
    columns->sort(&TextColumn::cmpY);
    // The gap of 1 leaves a blank row between stacked columns. Rows are in effect not capped.
    const PlacementAxis y = {&TextColumn::yMin,
                             &TextColumn::yMax,
                             &TextColumn::xMin,
                             &TextColumn::xMax,
                             &TextColumn::py,
                             &TextColumn::ph,
                             1,
                             INT_MAX};
    placeColumns(columns, y, slack);
}

int TextPage::assignPhysLayoutPositions(GList *columns, UnicodeMap *uMap) {
    // The order is fixed: the line pass sets pw and ph, and the column pass builds on them.
    assignLinePhysPositions(columns, uMap);
    assignColumnPhysPositions(columns);
    int rows = 0;
    for (int i = 0; i < columns->getLength(); ++i) {
        TextColumn *col = (TextColumn *)columns->get(i);
        // The result is one past the lowest row used, which sizes the array of row strings.
        rows = maxInt(rows, col->py + col->ph);
    }
    return rows;
}

void TextPage::layOutPhysRows(GList *columns, int rows, UnicodeMap *uMap, int primaryLR,
                              const char *space, int spaceLen, GString **rowStrs) {
    // Cells already filled in each row, kept apart from the string length because a char may take
    // several bytes.
    std::vector<int> cells((size_t)rows, 0);
    GList *allLines = linesOf(columns);
    PaddingBudget padding(charsOfLines(allLines));
    delete allLines;
    // Rows are only ever appended to, so the columns must come from left to right.
    columns->sort(&TextColumn::cmpPX);
    for (int c = 0; c < columns->getLength(); ++c) {
        TextColumn *col = (TextColumn *)columns->get(c);
        int row = col->py;
        GList *pars = col->paragraphs;
        for (int p = 0; p < pars->getLength() && row < rows; ++p) {
            GList *lines = ((TextParagraph *)pars->get(p))->lines;
            for (int l = 0; l < lines->getLength() && row < rows; ++l) {
                TextLine *line = (TextLine *)lines->get(l);
                // A row string is made when a line first needs it; rows that stay null are written
                // as blank lines.
                if (!rowStrs[row]) {
                    rowStrs[row] = new GString();
                }
                int target = col->px + line->px;
                // If the row already reaches the target, the text follows directly and the budget
                // is not asked. If the budget refuses, cells keeps the true position, so later
                // lines still measure from what was written.
                if (cells[row] < target && padding.take(target - cells[row])) {
                    for (; cells[row] < target; ++cells[row]) {
                        rowStrs[row]->append(space, spaceLen);
                    }
                }
                encodeFragment(line->text, line->len, uMap, primaryLR, rowStrs[row]);
                cells[row] += line->pw;
                ++row;
            }
            if (p < pars->getLength() - 1) {
                ++row;
            }
        }
    }
}

void TextPage::writePhysLayout(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                               const char *space, int spaceLen, const char *eol, int eolLen) {
    int rot, lr;
    TextColumn *overlapCol;
    // The 1 fixes the column order as left to right, since the placement follows the geometry; the
    // detected direction lr is used just for encoding the text.
    GList *columns = buildLayoutColumns(chars, 1, control.splitOverlappingText,
                                        control.underlinesAndLinks, &rot, &lr, &overlapCol);
    if (!columns) {
        return;
    }
    int rows = assignPhysLayoutPositions(columns, uMap);
    // At least one entry is requested, so that zero rows do not lead to an allocation of size
    // zero. The entries are then set to null because layOutPhysRows tests for it.
    GString **rowStrs = (GString **)gmallocn(maxInt(rows, 1), sizeof(GString *));
    for (int i = 0; i < rows; ++i) {
        rowStrs[i] = nullptr;
    }
    layOutPhysRows(columns, rows, uMap, lr, space, spaceLen, rowStrs);
    for (int i = 0; i < rows; ++i) {
        if (rowStrs[i]) {
            outputFunc(outputStream, rowStrs[i]->getChars(), rowStrs[i]->getLength());
            delete rowStrs[i];
        }
        outputFunc(outputStream, eol, eolLen);
    }
    gfree(rowStrs);
    deleteColumns(columns);

    // The set-aside text takes no part in the grid. It follows below after a blank line, unpadded,
    // and is freed here because it never joined columns.
    if (!overlapCol) {
        return;
    }
    outputFunc(outputStream, eol, eolLen);
    GString *s = new GString();
    GList *pars = overlapCol->paragraphs;
    for (int p = 0; p < pars->getLength(); ++p) {
        GList *lines = ((TextParagraph *)pars->get(p))->lines;
        for (int l = 0; l < lines->getLength(); ++l) {
            TextLine *line = (TextLine *)lines->get(l);
            s->clear();
            encodeFragment(line->text, line->len, uMap, lr, s);
            outputFunc(outputStream, s->getChars(), s->getLength());
            outputFunc(outputStream, eol, eolLen);
        }
        if (p < pars->getLength() - 1) {
            outputFunc(outputStream, eol, eolLen);
        }
    }
    delete s;
    delete overlapCol;
}

//------------------------------------------------------------------------
// simple layout
//------------------------------------------------------------------------

void TextPage::buildSuperLines(TextBlock *tree, GList *superLines) {
    // The descent stops at the first block that is a super line, a line or a leaf, and all lines
    // below it form one output row. The list is handed to the TextSuperLine and not freed here.
    if (tree->tag == blockTagSuperLine || tree->tag == blockTagLine || tree->type == blockLeaf) {
        GList *lines = new GList();
        buildLines(tree, lines, 1);
        superLines->append(new TextSuperLine(lines));
        return;
    }
    for (int i = 0; i < tree->children->getLength(); ++i) {
        buildSuperLines((TextBlock *)tree->children->get(i), superLines);
    }
}

void TextPage::assignSimpleLayoutPositions(GList *superLines, UnicodeMap *uMap) {
    // Lines of all rows are placed together, so that text at the same x lands in about the same
    // cell in different rows.
    GList *lines = new GList();
    for (int i = 0; i < superLines->getLength(); ++i) {
        lines->append(((TextSuperLine *)superLines->get(i))->lines);
    }
    lines->sort(&TextLine::cmpX);
    int n = lines->getLength();
    double x0 = n > 0 ? ((TextLine *)lines->get(0))->xMin : 0;
    // A line is placed after the earlier lines that end left of it.  The
    // lines come by their left ends, so one that ends left of a line does so
    // for every later line: the earlier lines wait in a heap by their right
    // ends and are folded into end and edge once they are passed.
    auto endsLater = [](TextLine *p, TextLine *q) { return p->xMax > q->xMax; };
    std::vector<TextLine *> waiting;
    int end = 0;
    double edge = x0;
    for (int i = 0; i < n; ++i) {
        TextLine *line = (TextLine *)lines->get(i);
        computeLinePhysWidth(line, uMap);
        // The heap has the smallest right end in front, so the loop can stop at the first line
        // that is not passed yet.
        while (!waiting.empty() && waiting.front()->xMax < line->xMin) {
            std::pop_heap(waiting.begin(), waiting.end(), endsLater);
            TextLine *left = waiting.back();
            waiting.pop_back();
            end = maxInt(end, left->px + left->pw);
            edge = fmax(edge, left->xMax);
        }
        // The distance is counted in half font sizes and rounded: 12 units at size 10 give 12 / 5
        // + 0.5 = 2.9, cut to 2.
        int e = cellCount((line->xMin - edge) / (0.5 * line->fontSize) + 0.5);
        // When some line has been passed, at least one cell is left after it, even if the distance
        // rounds to 0. At the left margin, edge equals x0 and no cell is added.
        int px = (e < 1 && edge > x0) ? end + 1 : end + e;
        line->px = px < maxRowCells ? px : maxRowCells;
        waiting.push_back(line);
        std::push_heap(waiting.begin(), waiting.end(), endsLater);
    }
    delete lines;
}

void TextPage::writeSimpleLayout(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                                 const char *space, int spaceLen, const char *eol, int eolLen) {
    GList *work = chars->copy();
    int rot = rotateChars(work);
    int lr = checkPrimaryLR(work);
    TextBlock *tree = splitChars(work);
    if (!tree) {
        // The chars are shared with the page and have been turned, so this exit has to turn them
        // back as well.
        unrotateChars(work, rot);
        delete work;
        return;
    }
    GList *superLines = new GList();
    buildSuperLines(tree, superLines);
    delete tree;
    // Only the chars and the page size are restored. The super lines keep their rotated
    // coordinates, which the placement and the row distances below use.
    unrotateChars(work, rot);
    delete work;
    assignSimpleLayoutPositions(superLines, uMap);

    long long nChars = 0;
    for (int i = 0; i < superLines->getLength(); ++i) {
        nChars += charsOfLines(((TextSuperLine *)superLines->get(i))->lines);
    }
    PaddingBudget padding(nChars);
    GString *s = new GString();
    for (int i = 0; i < superLines->getLength(); ++i) {
        TextSuperLine *sl = (TextSuperLine *)superLines->get(i);
        s->clear();
        int cells = 0;
        for (int l = 0; l < sl->lines->getLength(); ++l) {
            TextLine *line = (TextLine *)sl->lines->get(l);
            // As in layOutPhysRows, a refused request leaves cells at the true position and the
            // text is appended without padding.
            if (cells < line->px && padding.take(line->px - cells)) {
                for (; cells < line->px; ++cells) {
                    s->append(space, spaceLen);
                }
            }
            encodeFragment(line->text, line->len, uMap, lr, s);
            cells += line->pw;
        }
        s->append(eol, eolLen);
        if (i + 1 < superLines->getLength()) {
            TextSuperLine *next = (TextSuperLine *)superLines->get(i + 1);
            // One blank line marks a larger distance, however large it is. A row ending at y 110
            // with font size 12 and the next starting at 125 gives 15 > 12, so the line end is
            // doubled.
            if (next->yMin - sl->yMax > sl->fontSize) {
                s->append(eol, eolLen);
            }
        }
        outputFunc(outputStream, s->getChars(), s->getLength());
    }
    delete s;
    for (int i = 0; i < superLines->getLength(); ++i) {
        delete (TextSuperLine *)superLines->get(i);
    }
    delete superLines;
}

//------------------------------------------------------------------------
// simple2 layout
//------------------------------------------------------------------------

void TextPage::writeSimple2Layout(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                                  const char *, int, const char *eol, int eolLen) {
    GList *work = chars->copy();
    int lr = checkPrimaryLR(work);
    // Here each char is turned by its own rotation, not by the page's main one. The rot field is
    // left as it is, which tells unrotateCharsFromZero how to turn each char back.
    rotateCharsToZero(work);
    GList *columns = buildSimple2Columns(work);
    unrotateCharsFromZero(work);
    // The columns were built from turned chars, so they have to be mapped back separately, each by
    // its own rotation.
    unrotateColumnsFromZero(columns);
    delete work;

    GString *s = new GString();
    // Column and paragraph limits are dropped: each line is written on its own, with no padding
    // and no blank lines between groups.
    GList *lines = linesOf(columns);
    for (int l = 0; l < lines->getLength(); ++l) {
        TextLine *line = (TextLine *)lines->get(l);
        s->clear();
        encodeFragment(line->text, line->len, uMap, lr, s);
        s->append(eol, eolLen);
        outputFunc(outputStream, s->getChars(), s->getLength());
    }
    // Frees the list alone; the lines go with the columns below.
    delete lines;
    delete s;
    deleteColumns(columns);
}
