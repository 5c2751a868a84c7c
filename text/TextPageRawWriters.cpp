// The two writers that skip the block analysis (raw drawing order and the
// line-printer grid) and the encoding of text runs into the output
// encoding, with right-to-left runs reordered for Unicode output.
#include <math.h>

#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/UnicodeMap.h"
#include "fonts/UnicodeTypeTable.h"
#include "text/TextChar.h"
#include "text/TextPage.h"

// The raw writer hands its text over in pieces of about this size.
static const int rawChunkSize = 1000;
// The line-printer grid never has more rows or columns than these, however
// small the pitch or line spacing.
static const int maxGridRows = 5000;
static const int maxGridCols = 2000;
// The pitch is measured against at most this many chars after each one, so
// that a page of one enormous line is not compared pair by pair.
static const int maxPitchNeighbours = 256;

// The returned byte count matters to the line-printer writer, which moves on by that many cells
// when the output is not Unicode; the other callers ignore it.
static int appendEncoded(UnicodeMap *uMap, unsigned int u, GString *out) {
    char buf[8];
    int n = uMap->mapUnicode(u, buf, sizeof(buf));
    out->append(buf, n);
    return n;
}

//------------------------------------------------------------------------
// raw
//------------------------------------------------------------------------

// The distance across the line and the gap along it from ch to nx.
static void rawOffsets(TextChar *ch, TextChar *nx, double *d, double *g) {
    // Both values are turned into the reading frame of ch, so that writeRaw can use one set of
    // thresholds for all rotations. At rotation 2 text runs towards smaller x: a char at x 90..100
    // followed by one at 80..89 gives a gap of 90 - 89 = 1.
    switch (ch->rot) {
        case 0:
        default:
            *d = nx->yMin - ch->yMin;
            *g = nx->xMin - ch->xMax;
            break;
        case 1:
            *d = ch->xMax - nx->xMax;
            *g = nx->yMin - ch->yMax;
            break;
        case 2:
            *d = ch->yMax - nx->yMax;
            *g = ch->xMin - nx->xMax;
            break;
        case 3:
            *d = nx->xMin - ch->xMin;
            *g = ch->yMin - nx->yMax;
            break;
    }
}

// Chars are taken in list order with no sorting. Each one looks just at its successor to choose
// what follows it: a line end, one space or nothing. The last char and a change of rotation end
// the line without measuring.
void TextPage::writeRaw(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                        const char *space, int spaceLen, const char *eol, int eolLen) {
    GString *s = new GString();
    int n = chars->getLength();
    for (int i = 0; i < n; ++i) {
        TextChar *ch = (TextChar *)chars->get(i);
        appendEncoded(uMap, ch->c, s);
        TextChar *nx = i + 1 < n ? (TextChar *)chars->get(i + 1) : nullptr;
        if (!nx || nx->rot != ch->rot) {
            s->append(eol, eolLen);
        } else {
            double fs = ch->fontSize, d, g;
            rawOffsets(ch, nx, &d, &g);
            // At font size 10, a shift of more than 5 across the line, up or down, or a step back
            // of more than 2 starts a new line. Smaller overlaps, as from kerning, stay on the
            // line, and a gap above 1.5 gives a space. The break is tested first, so a space
            // flagged before it is not written.
            if (fabs(d) > 0.5 * fs || g < -0.2 * fs) {
                s->append(eol, eolLen);
            } else if (ch->spaceAfter || g > 0.15 * fs) {
                s->append(space, spaceLen);
            }
        }
        // The test comes after a whole char and its separator, so a piece may run slightly over
        // the limit but never splits an encoded char.
        if (s->getLength() > rawChunkSize) {
            outputFunc(outputStream, s->getChars(), s->getLength());
            s->clear();
        }
    }
    // Writes what is left under the chunk size; a page without chars makes no call at all.
    if (s->getLength() > 0) {
        outputFunc(outputStream, s->getChars(), s->getLength());
    }
    delete s;
}

//------------------------------------------------------------------------
// line printer
//------------------------------------------------------------------------

static int onOneLine(TextChar *a, TextChar *b) {
    // The lowest 35% of each box is ignored, which keeps tightly set lines apart. For a at y
    // 100..110 the limit is 106.5: a char of the same height starting at 106 shares the line, one
    // starting at 107 does not.
    return b->yMin < a->yMax - 0.35 * (a->yMax - a->yMin) &&
           b->yMax - 0.35 * (b->yMax - b->yMin) > a->yMin;
}

// The smallest horizontal step between chars of one line; the chars are
// sorted by cmpY, so the scan of each char stops at the first one below it.
static double measurePitch(GList *sorted, double pitch) {
    int n = sorted->getLength();
    for (int i = 0; i < n; ++i) {
        TextChar *a = (TextChar *)sorted->get(i);
        // The window ends after 256 neighbours: with n = 1000 and i = 0, stop is 257 and j runs
        // from 1 to 256.
        int stop = n - i > maxPitchNeighbours ? i + 1 + maxPitchNeighbours : n;
        for (int j = i + 1; j < stop; ++j) {
            TextChar *b = (TextChar *)sorted->get(j);
            if (b->yMin >= a->yMax) {
                break;
            }
            // This skips instead of stopping, because a short char set high can fail on its own
            // bottom edge while a taller one later in the list still passes.
            if (!onOneLine(a, b)) {
                continue;
            }
            double dx = fabs(b->xMin - a->xMin);
            // Steps of 0.01 or less come from chars drawn on the same spot and would shrink the
            // pitch to almost nothing. The result never exceeds the pitch passed in, which is also
            // what a page without neighbours gets.
            if (dx > 0.01 && dx < pitch) {
                pitch = dx;
            }
        }
    }
    return pitch;
}

// Takes the smallest distance from the top of a char to the first later one that starts below its
// upper 65%. With a at 100..110 and the next such top at 112, the candidate is 12. The value
// passed in stands if nothing smaller is found.
static double measureLineSpacing(GList *sorted, double spacing) {
    int n = sorted->getLength();
    int i = 0;
    while (i < n) {
        TextChar *a = (TextChar *)sorted->get(i);
        double limit = a->yMax - 0.35 * (a->yMax - a->yMin);
        int j = i + 1;
        // The negated comparison also steps over a top that is not a number.
        while (j < n && !(((TextChar *)sorted->get(j))->yMin > limit)) {
            ++j;
        }
        if (j >= n) {
            break;
        }
        double dy = ((TextChar *)sorted->get(j))->yMin - a->yMin;
        if (dy > 0 && dy < spacing) {
            spacing = dy;
        }
        i = j + 1;
    }
    return spacing;
}

// A grid origin: start minus the multiples of step it holds, less half a
// step.
static double gridOrigin(double start, double step) {
    // This puts start in the middle of a cell, so small deviations to either side stay in that
    // cell. Start 23 with step 10 gives 23 - 20 - 5 = -2, with cells from -2, 8 and 18, and 23
    // lies halfway through 18..28.
    return start - (double)(long long)(start / step + 0.5) * step - 0.5 * step;
}

// Raises step so that extent spans at most maxSteps of it; a step that is
// not positive becomes 1.
static double boundStep(double step, double extent, int maxSteps) {
    // The negated test also catches a step that is not a number, which would otherwise pass into
    // the divisions below.
    if (!(step > 0) || !std::isfinite(step)) {
        step = 1;
    }
    if (extent / step > maxSteps) {
        // An extent of 600 with a step of 0.1 would need 6000 columns; with a limit of 2000 the
        // step becomes 0.3.
        step = extent / maxSteps;
    }
    return step;
}

void TextPage::writeLinePrinter(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                                const char *space, int spaceLen, const char *eol, int eolLen) {
    GList *work = chars->copy();
    // The list is a copy but its chars are the page's own, so this turn must be undone before
    // returning. It may also swap pageWidth and pageHeight, which is why both are read only after
    // it.
    int rot = rotateChars(work);
    work->sort(&TextChar::cmpY);
    int n = work->getLength();

    double pitch = control.fixedPitch > 0 ? control.fixedPitch : measurePitch(work, pageWidth);
    double spacing = control.fixedLineSpacing > 0 ? control.fixedLineSpacing
                                                  : measureLineSpacing(work, pageHeight);
    // Chars may lie outside the page or left of 0, so the extent covers them too; otherwise the
    // column limit would not hold for their rows.
    double xExtent = pageWidth > 0 ? pageWidth : 0;
    for (int i = 0; i < n; ++i) {
        TextChar *ch = (TextChar *)work->get(i);
        xExtent = fmax(xExtent, fmax(fabs(ch->xMin), fabs(ch->xMax)));
    }
    pitch = boundStep(pitch, xExtent, maxGridCols);
    spacing = boundStep(spacing, fabs(pageHeight), maxGridRows);
    // In Unicode output a piece fills one cell whatever its byte length. In other encodings it
    // fills one cell per byte, so a two-byte char moves x by two pitches.
    int unicodeOut = uMap->outputIsUnicode();

    double y = n > 0 ? gridOrigin(((TextChar *)work->get(0))->yMin, spacing) : 0;
    GString *s = new GString();
    int next = 0;
    // The origin can lie up to one step above 0, so a page at the row limit needs one row more
    // than maxGridRows. Empty rows are written as bare line ends, which keeps the vertical gaps.
    for (int nRows = 0; y < pageHeight && nRows <= maxGridRows + 1; ++nRows) {
        GList *row = new GList();
        // The index next only moves forward, so a char goes into one row at most.
        while (next < n && ((TextChar *)work->get(next))->yMin < y + spacing) {
            row->append(work->get(next++));
        }
        row->sort(&TextChar::cmpX);
        s->clear();
        int m = row->getLength();
        double x = m > 0 ? gridOrigin(((TextChar *)row->get(0))->xMin, pitch) : 0;
        for (int k = 0; k < m;) {
            int nBytes;
            TextChar *ch = (TextChar *)row->get(k);
            // A char is due once its left edge lies before the end of the current cell; until then
            // spaces fill the cells. Crowded chars push x ahead, and those after them follow
            // without a space until x is caught up.
            if (ch->xMin < x + pitch) {
                nBytes = appendEncoded(uMap, ch->c, s);
                ++k;
            } else {
                s->append(space, spaceLen);
                nBytes = spaceLen;
            }
            // A piece that encodes to nothing still takes its cell, so the
            // walk always moves on.
            x += unicodeOut ? pitch : pitch * (nBytes > 0 ? nBytes : 1);
        }
        delete row;
        s->append(eol, eolLen);
        outputFunc(outputStream, s->getChars(), s->getLength());
        y += spacing;
    }
    delete s;
    // Restores the chars and the page size, and needs the list for it, so it comes before the
    // delete.
    unrotateChars(work, rot);
    delete work;
}

//------------------------------------------------------------------------
// bidirectional output
//------------------------------------------------------------------------

int TextPage::unicodeEffectiveTypeLOrNum(unsigned int c, unsigned int prev, unsigned int next) {
    int isOpen;
    unsigned int partner;
    // A bracket takes the type of the char it encloses: the next one for an opening bracket, the
    // previous one for a closing bracket.
    if (unicodeBracketInfo(c, &isOpen, &partner)) {
        unsigned int ref = isOpen ? next : prev;
        return unicodeTypeL(ref) || unicodeTypeNum(ref);
    }
    // A separator between digits, as in 1,5, has to stay with its number; one digit on either side
    // is enough.
    if (unicodeTypeNumSep(c)) {
        return unicodeTypeDigit(prev) || unicodeTypeDigit(next);
    }
    return unicodeTypeL(c) || unicodeTypeDigit(c);
}

int TextPage::unicodeEffectiveTypeR(unsigned int c, unsigned int prev, unsigned int next) {
    int isOpen;
    unsigned int partner;
    if (unicodeBracketInfo(c, &isOpen, &partner)) {
        return unicodeTypeR(isOpen ? next : prev);
    }
    return unicodeTypeR(c);
}

// Neutrals have no direction of their own: the scans in encodeFragment stop at the opposite class
// only, so a neutral stays with the run being scanned.
enum FragmentClass { fragNeutral, fragL, fragR };

// Emits text[first .. last] from last to first, brackets mirrored.
static void appendReversed(const unsigned int *text, int first, int last, UnicodeMap *uMap,
                           GString *out) {
    for (int i = last; i >= first; --i) {
        int isOpen;
        unsigned int partner;
        unsigned int c = text[i];
        // Reversal alone would turn (x) into )x( and mirroring makes it (x) again.
        if (unicodeBracketInfo(c, &isOpen, &partner)) {
            c = partner;
        }
        appendEncoded(uMap, c, out);
    }
}

static void appendInOrder(const unsigned int *text, int first, int last, UnicodeMap *uMap,
                          GString *out) {
    for (int i = first; i <= last; ++i) {
        appendEncoded(uMap, text[i], out);
    }
}

void TextPage::encodeFragment(const unsigned int *text, int len, UnicodeMap *uMap, int primaryLR,
                              GString *out) {
    if (len <= 0) {
        return;
    }
    // Without Unicode output there is no reordering and no embedding mark, so the chars go out as
    // they stand.
    if (!uMap->outputIsUnicode()) {
        appendInOrder(text, 0, len - 1, uMap, out);
        return;
    }
    std::vector<FragmentClass> cls((size_t)len);
    for (int i = 0; i < len; ++i) {
        unsigned int prev = i > 0 ? text[i - 1] : 0;
        unsigned int next = i + 1 < len ? text[i + 1] : 0;
        // The right-to-left test comes first and wins if both would hold. A missing neighbour at
        // either end is passed as 0.
        if (unicodeEffectiveTypeR(text[i], prev, next)) {
            cls[i] = fragR;
        } else if (unicodeEffectiveTypeLOrNum(text[i], prev, next)) {
            cls[i] = fragL;
        } else {
            cls[i] = fragNeutral;
        }
    }
    char lre[8], rle[8], pdf[8];
    // These are the Unicode marks for left-to-right embedding, right-to-left embedding and the end
    // of an embedding.
    int lreLen = uMap->mapUnicode(0x202a, lre, sizeof(lre));
    int rleLen = uMap->mapUnicode(0x202b, rle, sizeof(rle));
    int pdfLen = uMap->mapUnicode(0x202c, pdf, sizeof(pdf));

    if (primaryLR) {
        int i = 0;
        while (i < len) {
            int j = i;
            // For classes L, neutral, R, neutral, L, the first run is 0..1 in order, the second is
            // 2..3 reversed inside an embedding, and the third is 4.
            while (j < len && cls[j] != fragR) {
                ++j;
            }
            appendInOrder(text, i, j - 1, uMap, out);
            if (j >= len) {
                break;
            }
            int k = j;
            while (k < len && cls[k] != fragL) {
                ++k;
            }
            out->append(rle, rleLen);
            appendReversed(text, j, k - 1, uMap, out);
            out->append(pdf, pdfLen);
            i = k;
        }
        return;
    }

    // The whole fragment is one right-to-left embedding, worked through from its end. For classes
    // L, neutral, R, chars 2 and 1 go out reversed, then char 0 goes out in order inside a nested
    // left-to-right embedding.
    out->append(rle, rleLen);
    int e = len - 1;
    for (;;) {
        int k = e;
        while (k >= 0 && cls[k] != fragL) {
            --k;
        }
        appendReversed(text, k + 1, e, uMap, out);
        if (k < 0) {
            break;
        }
        int m = k;
        while (m >= 0 && cls[m] != fragR) {
            --m;
        }
        out->append(lre, lreLen);
        appendInOrder(text, m + 1, k, uMap, out);
        out->append(pdf, pdfLen);
        if (m < 0) {
            break;
        }
        // Char m is right-to-left, so the next pass consumes at least that one and the loop ends.
        e = m;
    }
    out->append(pdf, pdfLen);
}
