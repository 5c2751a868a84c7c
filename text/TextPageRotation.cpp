// The frame changes of the page analysis: the whole page turned to its main
// text direction and back, and single chars turned to rotation 0 and back.
#include <math.h>

#include "base/GList.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"

// Box of the mapped corners of a box under the frame map of rotation k, from
// device space (page w by h) into the rotated frame.
static void rotateBox(int k, double w, double h, double *xMin, double *yMin, double *xMax,
                      double *yMax) {
    double x0 = *xMin, y0 = *yMin, x1 = *xMax, y1 = *yMax;
    switch (k & 3) {
        case 1:
            *xMin = y0, *xMax = y1, *yMin = w - x1, *yMax = w - x0;
            break;
        case 2:
            *xMin = w - x1, *xMax = w - x0, *yMin = h - y1, *yMax = h - y0;
            break;
        case 3:
            *xMin = h - y1, *xMax = h - y0, *yMin = x0, *yMax = x1;
            break;
        default:
            break;
    }
}

// The inverse of rotateBox for the same device page size.
static void unrotateBox(int k, double w, double h, double *xMin, double *yMin, double *xMax,
                        double *yMax) {
    double x0 = *xMin, y0 = *yMin, x1 = *xMax, y1 = *yMax;
    switch (k & 3) {
        case 1:
            *xMin = w - y1, *xMax = w - y0, *yMin = x0, *yMax = x1;
            break;
        case 2:
            *xMin = w - x1, *xMax = w - x0, *yMin = h - y1, *yMax = h - y0;
            break;
        case 3:
            *xMin = y0, *xMax = y1, *yMin = h - x1, *yMax = h - x0;
            break;
        default:
            break;
    }
}

// The baseline map is its own inverse.
static double mapBase(int k, double w, double h, double base) {
    switch (k & 3) {
        case 1:
            return w - base;
        case 2:
            return h - base;
        default:
            return base;
    }
}

// An edge runs along its item's direction in the rotated frame: an x' for
// even rotations, a y' for odd ones.
static double unrotateEdge(int k, int rotInFrame, double w, double h, double e) {
    int odd = rotInFrame & 1;
    switch (k & 3) {
        case 1:
            return odd ? w - e : e;
        case 2:
            return odd ? h - e : w - e;
        case 3:
            return odd ? e : h - e;
        default:
            return e;
    }
}

static void unrotateEdges(int k, int rotInFrame, double w, double h, double *edge, int len) {
    for (int i = 0; i <= len; ++i) {
        edge[i] = unrotateEdge(k, rotInFrame, w, h, edge[i]);
    }
}

static void rotateChar(TextChar *ch, int k, double w, double h) {
    rotateBox(k, w, h, &ch->xMin, &ch->yMin, &ch->xMax, &ch->yMax);
    ch->base = mapBase(k, w, h, ch->base);
}

static void unrotateChar(TextChar *ch, int k, double w, double h) {
    unrotateBox(k, w, h, &ch->xMin, &ch->yMin, &ch->xMax, &ch->yMax);
    ch->base = mapBase(k, w, h, ch->base);
}

int TextPage::rotateChars(GList *charsA) {
    int counts[4] = {0, 0, 0, 0};
    for (int i = 0; i < charsA->getLength(); ++i) {
        ++counts[((TextChar *)charsA->get(i))->rot & 3];
    }
    int k = 0;
    for (int r = 1; r < 4; ++r) {
        if (counts[r] > counts[k]) {
            k = r;
        }
    }
    if (k == 0) {
        return 0;
    }
    for (int i = 0; i < charsA->getLength(); ++i) {
        TextChar *ch = (TextChar *)charsA->get(i);
        rotateChar(ch, k, pageWidth, pageHeight);
        ch->rot = (unsigned char)((ch->rot + 4 - k) & 3);
    }
    if (k & 1) {
        double t = pageWidth;
        pageWidth = pageHeight;
        pageHeight = t;
    }
    return k;
}

void TextPage::unrotateChars(GList *charsA, int k) {
    k &= 3;
    if (k == 0) {
        return;
    }
    if (k & 1) {
        double t = pageWidth;
        pageWidth = pageHeight;
        pageHeight = t;
    }
    for (int i = 0; i < charsA->getLength(); ++i) {
        TextChar *ch = (TextChar *)charsA->get(i);
        unrotateChar(ch, k, pageWidth, pageHeight);
        ch->rot = (unsigned char)((ch->rot + k) & 3);
    }
}

void TextPage::rotateUnderlinesAndLinks(int k) {
    k &= 3;
    if (k == 0) {
        return;
    }
    for (int i = 0; i < underlines->getLength(); ++i) {
        TextUnderline *u = (TextUnderline *)underlines->get(i);
        rotateBox(k, pageWidth, pageHeight, &u->x0, &u->y0, &u->x1, &u->y1);
        if (k & 1) {
            u->horiz = !u->horiz;
        }
    }
    for (int i = 0; i < links->getLength(); ++i) {
        TextLink *link = (TextLink *)links->get(i);
        rotateBox(k, pageWidth, pageHeight, &link->xMin, &link->yMin, &link->xMax, &link->yMax);
    }
}

// Maps a word back from the frame of rotation k.
static void unrotateWord(TextWord *word, int k, double w, double h) {
    unrotateBox(k, w, h, &word->xMin, &word->yMin, &word->xMax, &word->yMax);
    unrotateEdges(k, word->rot, w, h, word->edge, word->len);
    word->rot = (unsigned char)((word->rot + k) & 3);
}

void TextPage::unrotateColumns(GList *columns, int k) {
    k &= 3;
    if (k == 0) {
        return;
    }
    double w = pageWidth, h = pageHeight;
    for (int c = 0; c < columns->getLength(); ++c) {
        TextColumn *col = (TextColumn *)columns->get(c);
        unrotateBox(k, w, h, &col->xMin, &col->yMin, &col->xMax, &col->yMax);
        for (int p = 0; p < col->paragraphs->getLength(); ++p) {
            TextParagraph *par = (TextParagraph *)col->paragraphs->get(p);
            unrotateBox(k, w, h, &par->xMin, &par->yMin, &par->xMax, &par->yMax);
            for (int l = 0; l < par->lines->getLength(); ++l) {
                TextLine *line = (TextLine *)par->lines->get(l);
                unrotateBox(k, w, h, &line->xMin, &line->yMin, &line->xMax, &line->yMax);
                unrotateEdges(k, line->rot, w, h, line->edge, line->len);
                line->rot = (line->rot + k) & 3;
                unrotateWords(line->words, k);
            }
        }
    }
}

void TextPage::unrotateWords(GList *words, int k) {
    k &= 3;
    if (k == 0) {
        return;
    }
    for (int i = 0; i < words->getLength(); ++i) {
        unrotateWord((TextWord *)words->get(i), k, pageWidth, pageHeight);
    }
}

void TextPage::rotateCharsToZero(GList *charsA) {
    for (int i = 0; i < charsA->getLength(); ++i) {
        TextChar *ch = (TextChar *)charsA->get(i);
        rotateChar(ch, ch->rot, pageWidth, pageHeight);
    }
}

void TextPage::unrotateCharsFromZero(GList *charsA) {
    for (int i = 0; i < charsA->getLength(); ++i) {
        TextChar *ch = (TextChar *)charsA->get(i);
        unrotateChar(ch, ch->rot, pageWidth, pageHeight);
    }
}

// Edges of an item turned to rotation 0 by its own rotation r, mapped back.
static void unrotateEdgesFromZero(int r, double w, double h, double *edge, int len) {
    if (r != 2 && r != 3) {
        return;
    }
    double size = r == 2 ? w : h;
    for (int i = 0; i <= len; ++i) {
        edge[i] = size - edge[i];
    }
}

void TextPage::unrotateColumnsFromZero(GList *columns) {
    double w = pageWidth, h = pageHeight;
    for (int c = 0; c < columns->getLength(); ++c) {
        TextColumn *col = (TextColumn *)columns->get(c);
        int r = col->getRotation();
        unrotateBox(r, w, h, &col->xMin, &col->yMin, &col->xMax, &col->yMax);
        for (int p = 0; p < col->paragraphs->getLength(); ++p) {
            TextParagraph *par = (TextParagraph *)col->paragraphs->get(p);
            unrotateBox(r, w, h, &par->xMin, &par->yMin, &par->xMax, &par->yMax);
            for (int l = 0; l < par->lines->getLength(); ++l) {
                TextLine *line = (TextLine *)par->lines->get(l);
                unrotateBox(r, w, h, &line->xMin, &line->yMin, &line->xMax, &line->yMax);
                unrotateEdgesFromZero(r, w, h, line->edge, line->len);
                for (int j = 0; j < line->words->getLength(); ++j) {
                    TextWord *word = (TextWord *)line->words->get(j);
                    unrotateBox(r, w, h, &word->xMin, &word->yMin, &word->xMax, &word->yMax);
                    unrotateEdgesFromZero(r, w, h, word->edge, word->len);
                }
            }
        }
    }
}
