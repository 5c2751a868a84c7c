// Queries on a kept page: the text of a rectangle, word lists, the box of a
// content range, and the search and point operations over the find columns.
#include <math.h>

#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "fonts/UnicodeTypeTable.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"

//------------------------------------------------------------------------
// rectangles and word lists
//------------------------------------------------------------------------

GList *TextPage::charsInRect(double xMin, double yMin, double xMax, double yMax) {
    // A char belongs to the rectangle by its centre, and a centre on the border is outside. A char
    // spanning x 10..20 has its centre at 15, so a rectangle starting at x 12 takes it and one
    // starting at x 15 does not. The caller deletes the returned list; the chars in it are still
    // the page's.
    GList *inside = new GList();
    for (int i = 0; i < chars->getLength(); ++i) {
        TextChar *ch = (TextChar *)chars->get(i);
        double x = 0.5 * (ch->xMin + ch->xMax);
        double y = 0.5 * (ch->yMin + ch->yMax);
        if (x > xMin && x < xMax && y > yMin && y < yMax) {
            inside->append(ch);
        }
    }
    return inside;
}

// Lays the chars of the rectangle out afresh as rows of text. Null means there is no text
// encoding; a rectangle without text gives a string, which the caller owns.
GString *TextPage::getText(double xMin, double yMin, double xMax, double yMax, int forceEOL) {
    UnicodeMap *uMap = globalParams ? globalParams->getTextEncoding() : nullptr;
    if (!uMap) {
        return nullptr;
    }
    char space[8], eol[16];
    int spaceLen, eolLen;
    encodeSeparators(uMap, space, &spaceLen, eol, &eolLen);

    GList *inside = charsInRect(xMin, yMin, xMax, yMax);
    int rot, lr;
    TextColumn *overlapCol;
    GList *columns = buildLayoutColumns(inside, -1, 0, 0, &rot, &lr, &overlapCol);
    delete inside;
    GString *result = new GString();
    if (columns) {
        int rows = assignPhysLayoutPositions(columns, uMap);
        GString **rowStrs = (GString **)gmallocn(rows > 0 ? rows : 1, sizeof(GString *));
        // Rows that receive no text stay null, and the loop below turns them into blank lines, so
        // the vertical spacing survives.
        for (int i = 0; i < rows; ++i) {
            rowStrs[i] = nullptr;
        }
        layOutPhysRows(columns, rows, uMap, lr, space, spaceLen, rowStrs);
        for (int i = 0; i < rows; ++i) {
            if (rowStrs[i]) {
                result->append(rowStrs[i]);
                delete rowStrs[i];
            }
            // A single row gets a line end only on forceEOL, while three rows get three, the last
            // one included.
            if (rows != 1 || forceEOL) {
                result->append(eol, eolLen);
            }
        }
        gfree(rowStrs);
        deleteColumns(columns);
    }
    // Gives back the reference taken with getTextEncoding, so no return may be added between there
    // and here without doing the same.
    uMap->decRefCnt();
    return result;
}

TextWordList *TextPage::makeWordList() {
    return makeWordListForChars(chars);
}

// Words are formed from the chosen chars alone, so a word cut by the rectangle's edge comes out as
// the part whose char centres lie inside.
TextWordList *TextPage::makeWordListForRect(double xMin, double yMin, double xMax, double yMax) {
    GList *inside = charsInRect(xMin, yMin, xMax, yMax);
    TextWordList *list = makeWordListForChars(inside);
    delete inside;
    return list;
}

// Builds columns from the chars, copies the words out of their lines, orders the copies by layout
// mode and turns them back to the page's rotation. The columns are temporary and are deleted
// before the return.
TextWordList *TextPage::makeWordListForChars(GList *charsA) {
    int rot = 0, lr;
    GList *columns;
    if (control.mode == layoutSimple2) {
        GList *work = charsA->copy();
        lr = checkPrimaryLR(work);
        // The rotation is applied to the chars themselves, so it has to be undone after the
        // columns are built. The columns are turned back here too, which is why rot stays 0 on
        // this path and unrotateWords gets nothing to turn.
        rotateCharsToZero(work);
        columns = buildSimple2Columns(work);
        unrotateCharsFromZero(work);
        unrotateColumnsFromZero(columns);
        delete work;
    } else {
        TextColumn *overlapCol;
        columns = buildLayoutColumns(charsA, -1, control.splitOverlappingText,
                                     control.underlinesAndLinks, &rot, &lr, &overlapCol);
        if (!columns) {
            // Callers get an empty list rather than null when there is nothing to lay out.
            return new TextWordList(new GList(), 1);
        }
        // Joining the overlap column to the others lets its words be collected with theirs and
        // lets deleteColumns free it as well.
        if (overlapCol) {
            columns->append(overlapCol);
        }
    }

    GList *words = new GList();
    GList *lines = linesOf(columns);
    for (int l = 0; l < lines->getLength(); ++l) {
        TextLine *line = (TextLine *)lines->get(l);
        int n = line->words->getLength();
        for (int w = 0; w < n; ++w) {
            // The words must be copies, since the originals go away with the columns below.
            TextWord *copy = new TextWord((TextWord *)line->words->get(w));
            // The end of a line separates words just as a space does, unless the line is
            // hyphenated and its last word continues on the next line.
            if (w == n - 1 && !line->hyphenated) {
                copy->spaceAfter = 1;
            }
            words->append(copy);
        }
    }
    delete lines;
    // Sorting comes before unrotateWords, so positions are compared in the frame the layout was
    // built in. Reading order and simple2 keep the order of the columns.
    switch (control.mode) {
        case layoutPhysical:
        case layoutSimple:
        case layoutTable:
        case layoutLinePrinter:
            words->sort(&TextWord::cmpYX);
            break;
        case layoutRaw:
            words->sort(&TextWord::cmpCharPos);
            break;
        case layoutReadingOrder:
        case layoutSimple2:
            break;
    }
    unrotateWords(words, rot);
    deleteColumns(columns);
    return new TextWordList(words, lr);
}

int TextPage::primaryDirectionIsLR() {
    return checkPrimaryLR(chars);
}

// Finds the box around the chars whose charPos is in pos..pos+length-1; pos 5 with length 3 takes
// 5, 6 and 7. The outputs are written only when a char was found.
int TextPage::findCharRange(int pos, int length, double *xMin, double *yMin, double *xMax,
                            double *yMax) {
    int found = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < chars->getLength(); ++i) {
        TextChar *ch = (TextChar *)chars->get(i);
        // The difference is taken in 64 bits because pos + length, or the difference itself, could
        // overflow an int. It is never negative here, so a length of zero or less matches nothing.
        if (ch->charPos < pos || (long long)ch->charPos - pos >= length) {
            continue;
        }
        // The first matching char sets all four sides, so the initial zeros never count as
        // coordinates.
        if (!found || ch->xMin < x0) {
            x0 = ch->xMin;
        }
        if (!found || ch->yMin < y0) {
            y0 = ch->yMin;
        }
        if (!found || ch->xMax > x1) {
            x1 = ch->xMax;
        }
        if (!found || ch->yMax > y1) {
            y1 = ch->yMax;
        }
        found = 1;
    }
    if (found) {
        *xMin = x0;
        *yMin = y0;
        *xMax = x1;
        *yMax = y1;
    }
    return found;
}

//------------------------------------------------------------------------
// search
//------------------------------------------------------------------------

void TextPage::buildFindCols() {
    // The columns are built on first use and then kept for later searches and point queries.
    if (findCols) {
        return;
    }
    int rot, lr;
    TextColumn *overlapCol;
    findCols = buildLayoutColumns(chars, 0, 0, 0, &rot, &lr, &overlapCol);
    // An empty list records that the build was done, and spares the callers a null test in their
    // loops.
    if (!findCols) {
        findCols = new GList();
    }
    // Searches and point queries work in page coordinates, so the layout's rotation is undone once
    // here.
    unrotateColumns(findCols, rot);
}

// (y, x) positions in the search's order: y first, then x.
static int before(double y0, double x0, double y1, double x1) {
    return y0 < y1 || (y0 == y1 && x0 < x1);
}

namespace {

// The limits of one search and the best match so far.
struct FindState {
    // A limit counts only when its have flag is set. In a backward search the start lies further
    // down the page than the end.
    int haveStart, haveEnd, backward;
    double startX, startY, endX, endY;
    int found;
    double xMin, yMin, xMax, yMax;

    // Whether a box spanning y0..y1 can hold a match within the limits.
    int mayHold(double y0, double y1) {
        // Tests y alone and keeps a box that touches a limit, since offer makes the exact
        // decision. Going forward from startY 100, a box at 40..90 is skipped and one at 90..120
        // is searched.
        if (!backward) {
            return !(haveStart && y1 < startY) && !(haveEnd && y0 > endY);
        }
        return !(haveStart && y0 > startY) && !(haveEnd && y1 < endY);
    }

    // Keeps the match nearest the start in the search direction, whatever order matches arrive in.
    // Both limits are exclusive. Going forward from (x 50, y 100), a match at that very point is
    // refused, which is what lets a repeated search move on; one at (80, 100) is taken, and (20,
    // 120) then loses to it.
    void offer(double x0, double y0, double x1, double y1) {
        if (!backward) {
            if ((haveStart && !before(startY, startX, y0, x0)) ||
                (haveEnd && !before(y0, x0, endY, endX)) ||
                (found && !before(y0, x0, yMin, xMin))) {
                return;
            }
        } else {
            if ((haveStart && !before(y0, x0, startY, startX)) ||
                (haveEnd && !before(endY, endX, y0, x0)) ||
                (found && !before(yMin, xMin, y0, x0))) {
                return;
            }
        }
        found = 1;
        xMin = x0;
        yMin = y0;
        xMax = x1;
        yMax = y1;
    }
};

}  // namespace

static void matchBox(TextLine *line, int i, int len, double *x0, double *y0, double *x1,
                     double *y1) {
    // Edges run along the reading direction, with one more entry than there are chars, so i + len
    // may equal the line's length. In rotations 2 and 3 they decrease along the page axis, so a
    // and b are swapped to keep the minimum first.
    double a = line->edge[i], b = line->edge[i + len];
    switch (line->rot) {
        case 0:
        default:
            *x0 = a, *x1 = b, *y0 = line->yMin, *y1 = line->yMax;
            break;
        case 1:
            *x0 = line->xMin, *x1 = line->xMax, *y0 = a, *y1 = b;
            break;
        case 2:
            *x0 = b, *x1 = a, *y0 = line->yMin, *y1 = line->yMax;
            break;
        case 3:
            *x0 = line->xMin, *x1 = line->xMax, *y0 = b, *y1 = a;
            break;
    }
}

static void findInLine(TextLine *line, const std::vector<unsigned int> &key, int caseSensitive,
                       int wholeWord, FindState *st) {
    int len = (int)key.size();
    // A match lies within one line. This test also keeps last from going negative.
    if (line->len < len) {
        return;
    }
    // Case is folded in a copy, leaving the line's own text as it was; the key arrives already
    // folded from findText.
    std::vector<unsigned int> text(line->text, line->text + line->len);
    if (!caseSensitive) {
        for (unsigned int &c : text) {
            c = unicodeToLower(c);
        }
    }
    int last = line->len - len;
    for (int k = 0; k <= last; ++k) {
        // A line of 10 chars and a key of 3 give last = 7, so a backward search tries starts 7
        // down to 0.
        int i = st->backward ? last - k : k;
        // Only the chars just outside the match are tested, and the ends of the line count as word
        // boundaries.
        if (wholeWord && ((i > 0 && unicodeTypeWord(line->text[i - 1])) ||
                          (i + len < line->len && unicodeTypeWord(line->text[i + len])))) {
            continue;
        }
        int j = 0;
        while (j < len && text[i + j] == key[j]) {
            ++j;
        }
        if (j == len) {
            double x0, y0, x1, y1;
            matchBox(line, i, len, &x0, &y0, &x1, &y1);
            st->offer(x0, y0, x1, y1);
        }
    }
}

// The box parameters go both ways: on entry they can supply the start and end limits, and on
// success they receive the match. When nothing is found they are left alone.
int TextPage::findText(const unsigned int *s, int len, int startAtTop, int stopAtBottom,
                       int startAtLast, int stopAtLast, int caseSensitive, int backward,
                       int wholeWord, double *xMin, double *yMin, double *xMax, double *yMax) {
    if (!s || len <= 0) {
        return 0;
    }
    buildFindCols();
    std::vector<unsigned int> key(s, s + len);
    if (!caseSensitive) {
        for (unsigned int &c : key) {
            c = unicodeToLower(c);
        }
    }

    FindState st = {};
    st.backward = backward;
    // Without an earlier match, startAtLast has no effect and the next choices apply; stopAtLast
    // falls back in the same way.
    if (startAtLast && haveLastFind) {
        st.haveStart = 1, st.startX = lastFindXMin, st.startY = lastFindYMin;
    } else if (startAtTop) {
        // From the top is from the page's end when searching backward.
        st.haveStart = !backward, st.startX = 0, st.startY = 0;
    } else {
        st.haveStart = 1, st.startX = *xMin, st.startY = *yMin;
    }
    if (stopAtLast && haveLastFind) {
        st.haveEnd = 1, st.endX = lastFindXMin, st.endY = lastFindYMin;
    } else if (!stopAtBottom) {
        // The end limit is compared with a match's upper left corner, so a match may extend beyond
        // it.
        st.haveEnd = 1, st.endX = *xMax, st.endY = *yMax;
    }

    int nCols = findCols->getLength();
    // The scan goes on after a match is found, because a column later in the list may stand beside
    // this one and hold a match nearer the start.
    for (int ci = 0; ci < nCols; ++ci) {
        TextColumn *col = (TextColumn *)findCols->get(backward ? nCols - 1 - ci : ci);
        if (!st.mayHold(col->yMin, col->yMax)) {
            continue;
        }
        int nPars = col->paragraphs->getLength();
        for (int pi = 0; pi < nPars; ++pi) {
            TextParagraph *par =
                (TextParagraph *)col->paragraphs->get(backward ? nPars - 1 - pi : pi);
            if (!st.mayHold(par->yMin, par->yMax)) {
                continue;
            }
            int nLines = par->lines->getLength();
            for (int li = 0; li < nLines; ++li) {
                TextLine *line = (TextLine *)par->lines->get(backward ? nLines - 1 - li : li);
                if (st.mayHold(line->yMin, line->yMax)) {
                    findInLine(line, key, caseSensitive, wholeWord, &st);
                }
            }
        }
    }
    if (!st.found) {
        return 0;
    }
    *xMin = st.xMin;
    *yMin = st.yMin;
    *xMax = st.xMax;
    *yMax = st.yMax;
    // Only a successful search moves the remembered position, so a failed one can be repeated from
    // the same place.
    lastFindXMin = st.xMin;
    lastFindYMin = st.yMin;
    haveLastFind = 1;
    return 1;
}

//------------------------------------------------------------------------
// points and positions
//------------------------------------------------------------------------

int TextPage::checkPointInside(double x, double y) {
    buildFindCols();
    for (int i = 0; i < findCols->getLength(); ++i) {
        TextColumn *col = (TextColumn *)findCols->get(i);
        // Only unrotated columns take part, and their borders count as inside.
        if (col->getRotation() == 0 && x >= col->xMin && x <= col->xMax && y >= col->yMin &&
            y <= col->yMax) {
            return 1;
        }
    }
    return 0;
}

// Where columns overlap, the first in the list wins. pos is written only on success.
int TextPage::findPointInside(double x, double y, TextPosition *pos) {
    buildFindCols();
    for (int i = 0; i < findCols->getLength(); ++i) {
        TextColumn *col = (TextColumn *)findCols->get(i);
        if (col->getRotation() == 0 && x >= col->xMin && x <= col->xMax && y >= col->yMin &&
            y <= col->yMax) {
            pos->colIdx = i;
            findPointInColumn(col, x, y, pos);
            return 1;
        }
    }
    return 0;
}

// For the range 10..20, 7 gives 3, 15 gives 0 and 24 gives 4.
static double distanceOutside(double v, double lo, double hi) {
    return v < lo ? lo - v : v > hi ? v - hi : 0;
}

// Distance is the horizontal plus the vertical gap, so a point inside a column has distance 0. The
// strict comparison keeps the earlier column on a tie, and the result is 0 only when no column is
// unrotated.
int TextPage::findPointNear(double x, double y, TextPosition *pos) {
    buildFindCols();
    int best = -1;
    double bestDist = 0;
    for (int i = 0; i < findCols->getLength(); ++i) {
        TextColumn *col = (TextColumn *)findCols->get(i);
        if (col->getRotation() != 0) {
            continue;
        }
        double d =
            distanceOutside(x, col->xMin, col->xMax) + distanceOutside(y, col->yMin, col->yMax);
        if (best < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    if (best < 0) {
        return 0;
    }
    pos->colIdx = best;
    findPointInColumn((TextColumn *)findCols->get(best), x, y, pos);
    return 1;
}

// The index of the first item of a non-empty list whose bottom reaches y,
// else the last.
template <class T>
static int firstReaching(GList *items, double y) {
    // With bottoms at 10, 20 and 30, y 15 gives index 1 and y 50 gives 2. A point in the gap
    // between two items thus goes to the lower one.
    int i = 0;
    while (i < items->getLength() - 1 && ((T *)items->get(i))->yMax < y) {
        ++i;
    }
    return i;
}

void TextPage::findPointInColumn(TextColumn *col, double x, double y, TextPosition *pos) {
    // Set first, so the early returns for an empty column or paragraph leave a defined position.
    pos->parIdx = pos->lineIdx = pos->charIdx = 0;
    if (col->paragraphs->getLength() == 0) {
        return;
    }
    pos->parIdx = firstReaching<TextParagraph>(col->paragraphs, y);
    GList *lines = ((TextParagraph *)col->paragraphs->get(pos->parIdx))->lines;
    if (lines->getLength() == 0) {
        return;
    }
    pos->lineIdx = firstReaching<TextLine>(lines, y);
    TextLine *line = (TextLine *)lines->get(pos->lineIdx);
    int i = 0;
    // charIdx names a gap between chars, from 0 to len, and each char is split at its middle. With
    // edges 0, 10, 20, x 4 gives 0, x 6 gives 1 and x 16 gives 2.
    while (i < line->len && x > 0.5 * (line->edge[i] + line->edge[i + 1])) {
        ++i;
    }
    pos->charIdx = i;
}

TextLine *TextPage::findLineAt(TextPosition *pos, TextColumn **col) {
    // Unlike the point lookups, this does not build the columns, so a position cannot be resolved
    // before one of them or a search has run.
    if (!findCols || pos->colIdx < 0 || pos->colIdx >= findCols->getLength()) {
        return nullptr;
    }
    *col = (TextColumn *)findCols->get(pos->colIdx);
    GList *pars = (*col)->paragraphs;
    if (pos->parIdx < 0 || pos->parIdx >= pars->getLength()) {
        return nullptr;
    }
    GList *lines = ((TextParagraph *)pars->get(pos->parIdx))->lines;
    if (pos->lineIdx < 0 || pos->lineIdx >= lines->getLength()) {
        return nullptr;
    }
    TextLine *line = (TextLine *)lines->get(pos->lineIdx);
    // charIdx may equal len, the place after the last char, which has an edge of its own.
    if (pos->charIdx < 0 || pos->charIdx > line->len) {
        return nullptr;
    }
    return line;
}

int TextPage::findWordPoints(double x, double y, TextPosition *startPos, TextPosition *endPos) {
    TextPosition pos;
    TextColumn *col;
    if (!findPointInside(x, y, &pos)) {
        return 0;
    }
    TextLine *line = findLineAt(&pos, &col);
    if (!line) {
        return 0;
    }
    // Grows both ways from the gap to a space or the line's end. In "ab cd", index 4 gives 3..5,
    // and index 2, just before the space, gives 0..2.
    int start = pos.charIdx, end = pos.charIdx;
    while (start > 0 && line->text[start - 1] != 0x20) {
        --start;
    }
    while (end < line->len && line->text[end] != 0x20) {
        ++end;
    }
    *startPos = TextPosition(pos.colIdx, pos.parIdx, pos.lineIdx, start);
    *endPos = TextPosition(pos.colIdx, pos.parIdx, pos.lineIdx, end);
    return 1;
}

// Takes the whole line under the point, from before its first char to after its last.
int TextPage::findLinePoints(double x, double y, TextPosition *startPos, TextPosition *endPos) {
    TextPosition pos;
    TextColumn *col;
    if (!findPointInside(x, y, &pos)) {
        return 0;
    }
    TextLine *line = findLineAt(&pos, &col);
    if (!line) {
        return 0;
    }
    *startPos = TextPosition(pos.colIdx, pos.parIdx, pos.lineIdx, 0);
    *endPos = TextPosition(pos.colIdx, pos.parIdx, pos.lineIdx, line->len);
    return 1;
}

// Shared by the conversions below. y grows downward: the top is 0.8 of the font size above the
// baseline, so baseline 100 and size 10 give 92, and the bottom is the line's yMax. An invalid
// position returns 0 with x and y unchanged.
int TextPage::positionToPoint(TextPosition *pos, PositionPointX xAt, int atTop, double *x,
                              double *y) {
    TextColumn *col;
    TextLine *line = findLineAt(pos, &col);
    if (!line) {
        return 0;
    }
    *x = xAt == pointAtColumnLeft    ? col->xMin
         : xAt == pointAtColumnRight ? col->xMax
                                     : line->edge[pos->charIdx];
    *y = atTop ? line->getBaseline() - 0.8 * line->fontSize : line->yMax;
    return 1;
}

int TextPage::convertPosToPointUpper(TextPosition *pos, double *x, double *y) {
    return positionToPoint(pos, pointAtCharEdge, 1, x, y);
}

int TextPage::convertPosToPointLower(TextPosition *pos, double *x, double *y) {
    return positionToPoint(pos, pointAtCharEdge, 0, x, y);
}

// Gives the top of the line at the column's left side; convertPosToPointRightEdge gives the bottom
// at the right side, so the two can span full-width lines.
int TextPage::convertPosToPointLeftEdge(TextPosition *pos, double *x, double *y) {
    return positionToPoint(pos, pointAtColumnLeft, 1, x, y);
}

int TextPage::convertPosToPointRightEdge(TextPosition *pos, double *x, double *y) {
    return positionToPoint(pos, pointAtColumnRight, 0, x, y);
}

// The height comes from the column's first line, not the column's box, so a column without lines
// fails.
int TextPage::getColumnUpperRight(int colIdx, double *x, double *y) {
    TextPosition pos(colIdx, 0, 0, 0);
    return positionToPoint(&pos, pointAtColumnRight, 1, x, y);
}

// Reads the column's box directly, so no line is needed, but the find columns must already exist.
int TextPage::getColumnLowerLeft(int colIdx, double *x, double *y) {
    if (!findCols || colIdx < 0 || colIdx >= findCols->getLength()) {
        return 0;
    }
    TextColumn *col = (TextColumn *)findCols->get(colIdx);
    *x = col->xMin;
    *y = col->yMax;
    return 1;
}
