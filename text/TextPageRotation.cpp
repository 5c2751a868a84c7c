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

// The inverse of rotateBox for the same device page size: a half turn is
// its own inverse, and a quarter turn is undone by the opposite quarter turn
// of the page with its sides swapped.
static void unrotateBox(int k, double w, double h, double *xMin, double *yMin, double *xMax,
                        double *yMax) {
    if (k & 1) {
        rotateBox(4 - (k & 3), h, w, xMin, yMin, xMax, yMax);
    } else {
        rotateBox(k, w, h, xMin, yMin, xMax, yMax);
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

// Applies mapBox to the box of a column and of each paragraph, line and
// word in it, and mapText to each line's and word's rotation and edges;
// mapText returns the new rotation.
template <class BoxMap, class TextMap>
static void mapColumn(TextColumn *col, BoxMap mapBox, TextMap mapText) {
    mapBox(&col->xMin, &col->yMin, &col->xMax, &col->yMax);
    for (int p = 0; p < col->paragraphs->getLength(); ++p) {
        TextParagraph *par = (TextParagraph *)col->paragraphs->get(p);
        mapBox(&par->xMin, &par->yMin, &par->xMax, &par->yMax);
        for (int l = 0; l < par->lines->getLength(); ++l) {
            TextLine *line = (TextLine *)par->lines->get(l);
            mapBox(&line->xMin, &line->yMin, &line->xMax, &line->yMax);
            line->rot = mapText(line->rot, line->edge, line->len);
            for (int i = 0; i < line->words->getLength(); ++i) {
                TextWord *word = (TextWord *)line->words->get(i);
                mapBox(&word->xMin, &word->yMin, &word->xMax, &word->yMax);
                word->rot = (unsigned char)mapText(word->rot, word->edge, word->len);
            }
        }
    }
}

void TextPage::unrotateColumns(GList *columns, int k) {
    k &= 3;
    if (k == 0) {
        return;
    }
    double w = pageWidth, h = pageHeight;
    auto mapBox = [&](double *x0, double *y0, double *x1, double *y1) {
        unrotateBox(k, w, h, x0, y0, x1, y1);
    };
    auto mapText = [&](int rot, double *edge, int len) {
        unrotateEdges(k, rot, w, h, edge, len);
        return (rot + k) & 3;
    };
    for (int c = 0; c < columns->getLength(); ++c) {
        mapColumn((TextColumn *)columns->get(c), mapBox, mapText);
    }
}

void TextPage::unrotateWords(GList *words, int k) {
    k &= 3;
    if (k == 0) {
        return;
    }
    for (int i = 0; i < words->getLength(); ++i) {
        TextWord *word = (TextWord *)words->get(i);
        unrotateBox(k, pageWidth, pageHeight, &word->xMin, &word->yMin, &word->xMax, &word->yMax);
        unrotateEdges(k, word->rot, pageWidth, pageHeight, word->edge, word->len);
        word->rot = (unsigned char)((word->rot + k) & 3);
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
        auto mapBox = [&](double *x0, double *y0, double *x1, double *y1) {
            unrotateBox(r, w, h, x0, y0, x1, y1);
        };
        auto mapText = [&](int rot, double *edge, int len) {
            unrotateEdgesFromZero(r, w, h, edge, len);
            return rot;
        };
        mapColumn(col, mapBox, mapText);
    }
}
