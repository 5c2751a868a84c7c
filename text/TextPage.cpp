#include "text/TextPage.h"

#include <math.h>
#include <string.h>

#include <climits>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "fonts/UnicodeRemapping.h"
#include "fonts/UnicodeTypeTable.h"
#include "graphics/GfxState.h"
#include "interactive/Link.h"
#include "text/TextChar.h"
#include "text/TextWord.h"

// Pages larger than this are treated as this large.
static const double maxPageSize = 1e8;
// With tiny chars not kept, at most this many survive on a page.
static const int maxTinyChars = 50000;
// The remapping buffer doubles while it holds at most this many entries.
static const int maxUBufGrowSize = 19999;

// Content positions saturate rather than wrap: a form drawn many times can
// report more bytes than an int holds.
static int addBytes(int pos, int nBytes) {
    if (nBytes <= 0) {
        return pos;
    }
    return pos > INT_MAX - nBytes ? INT_MAX : pos + nBytes;
}

template <class T>
static void deleteItems(GList *list) {
    for (int i = 0; i < list->getLength(); ++i) {
        delete (T *)list->get(i);
    }
}

TextPage::TextPage(TextOutputControl *controlA)
    : control(*controlA),
      remapping(globalParams ? globalParams->getUnicodeRemapping() : nullptr),
      uBufSize(16),
      pageWidth(0),
      pageHeight(0),
      charPos(0),
      curFont(nullptr),
      curFontSize(0),
      curRot(0),
      diagonal(0),
      rotated(0),
      curVertical(0),
      nTinyChars(0),
      keepTinyChars(-1),
      actualText(nullptr),
      actualTextLen(0),
      actualTextX0(0),
      actualTextY0(0),
      actualTextX1(0),
      actualTextY1(0),
      actualTextNBytes(0),
      chars(new GList()),
      fonts(new GList()),
      primaryRot(0),
      underlines(new GList()),
      links(new GList()),
      nVisibleChars(0),
      nInvisibleChars(0),
      nRemovedDupChars(0),
      dupCharsCounted(0),
      findCols(nullptr),
      lastFindXMin(0),
      lastFindYMin(0),
      haveLastFind(0),
      problematic(0),
      lastGlyph{0, 0, 0, 0, nullptr},
      diagonalRun{0, 0, 0, 0, 0} {
    uBuf = (unsigned int *)gmallocn(uBufSize, sizeof(unsigned int));
}

TextPage::~TextPage() {
    clear();
    delete chars;
    delete fonts;
    delete underlines;
    delete links;
    gfree(uBuf);
}

//------------------------------------------------------------------------
// page life
//------------------------------------------------------------------------

void TextPage::startPage(GfxState *state) {
    clear();
    if (state) {
        pageWidth = state->getPageWidth();
        pageHeight = state->getPageHeight();
        if (!(pageWidth <= maxPageSize)) {
            pageWidth = maxPageSize;
        }
        if (!(pageHeight <= maxPageSize)) {
            pageHeight = maxPageSize;
        }
    }
}

void TextPage::clear() {
    pageWidth = pageHeight = 0;
    charPos = 0;
    curFont = nullptr;
    curFontSize = 0;
    curRot = 0;
    diagonal = rotated = 0;
    curVertical = 0;
    lastGlyph.ch = nullptr;
    diagonalRun.open = 0;
    nTinyChars = 0;
    keepTinyChars = -1;
    gfree(actualText);
    actualText = nullptr;
    actualTextLen = 0;
    actualTextNBytes = 0;
    nVisibleChars = nInvisibleChars = nRemovedDupChars = 0;
    dupCharsCounted = 0;
    deleteItems<TextChar>(chars);
    deleteItems<TextFontInfo>(fonts);
    deleteItems<TextUnderline>(underlines);
    deleteItems<TextLink>(links);
    delete chars;
    delete fonts;
    delete underlines;
    delete links;
    chars = new GList();
    fonts = new GList();
    underlines = new GList();
    links = new GList();
    if (findCols) {
        deleteItems<TextColumn>(findCols);
        delete findCols;
        findCols = nullptr;
    }
    lastFindXMin = lastFindYMin = 0;
    haveLastFind = 0;
    problematic = 0;
}

//------------------------------------------------------------------------
// fonts
//------------------------------------------------------------------------

// Type 3 fonts declare sizes in arbitrary glyph units: scale the size by the
// width of a typical glyph so it compares with the page's other fonts.
static double type3SizeFactor(Gfx8BitFont *font) {
    const char **encoding = font->getEncoding();
    double *widths = font->getWidths();
    int m = -1, letter = -1, positive = -1;
    for (int code = 0; code < 256; ++code) {
        const char *name = encoding[code];
        if (!name) {
            continue;
        }
        if (!strcmp(name, "m")) {
            m = code;
        }
        if (letter < 0 && name[0] && !name[1] &&
            ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
            letter = code;
        }
        if (positive < 0 && widths[code] > 0) {
            positive = code;
        }
    }
    double factor = 1;
    if (m >= 0 && widths[m] > 0) {
        factor = widths[m] / 0.6;
    } else if (letter >= 0 && widths[letter] > 0) {
        factor = 2 * widths[letter];
    } else if (positive >= 0) {
        factor = 2 * widths[positive];
    }
    double *fm = font->getFontMatrix();
    if (fm[0] != 0) {
        factor *= fabs(fm[3] / fm[0]);
    }
    return factor;
}

void TextPage::updateFont(GfxState *state) {
    curFont = nullptr;
    for (int i = 0; i < fonts->getLength(); ++i) {
        TextFontInfo *fi = (TextFontInfo *)fonts->get(i);
        if (fi->matches(state)) {
            curFont = fi;
            break;
        }
    }
    GfxFont *gfxFont = state->getFont();
    if (!curFont) {
        curFont = new TextFontInfo(state);
        fonts->append(curFont);
        if (gfxFont && gfxFont->problematicForUnicode()) {
            problematic = 1;
        }
    }

    curFontSize = state->getTransformedFontSize();
    curVertical = gfxFont && gfxFont->getWMode() == 1;
    int type3 = gfxFont && gfxFont->getType() == gfxFontType3;
    if (type3) {
        curFontSize *= type3SizeFactor((Gfx8BitFont *)gfxFont);
    }

    double m11, m12, m21, m22;
    state->getFontTransMat(&m11, &m12, &m21, &m22);
    if (type3) {
        double *fm = gfxFont->getFontMatrix();
        double t11 = fm[0] * m11 + fm[1] * m21;
        double t12 = fm[0] * m12 + fm[1] * m22;
        double t21 = fm[2] * m11 + fm[3] * m21;
        double t22 = fm[2] * m12 + fm[3] * m22;
        m11 = t11;
        m12 = t12;
        m21 = t21;
        m22 = t22;
    }

    if (curFontSize == 0) {
        curRot = 0;
        diagonal = 0;
    } else if (fabs(m11) >= fabs(m12)) {
        curRot = m11 > 0 ? 0 : 2;
        diagonal = fabs(m12) > 0.1 * fabs(m11);
    } else {
        curRot = m12 > 0 ? 1 : 3;
        diagonal = fabs(m11) > 0.1 * fabs(m12);
    }
    rotated = !(m11 > 0 && fabs(m12) < 0.001 && fabs(m21) < 0.001 && m22 < 0);
}

//------------------------------------------------------------------------
// chars
//------------------------------------------------------------------------

static int isWhiteSpace(unsigned int u) {
    return u == 0x09 || u == 0x0a || u == 0x0d || u == 0x20 || u == 0xa0;
}

void TextPage::addChar(GfxState *state, double x, double y, double dx, double dy, unsigned int code,
                       int nBytes, unsigned int *u, int uLen) {
    if (actualText) {
        if (actualTextNBytes == 0) {
            actualTextX0 = x;
            actualTextY0 = y;
        }
        actualTextNBytes = addBytes(actualTextNBytes, nBytes);
        actualTextX1 = x + dx;
        actualTextY1 = y + dy;
        return;
    }
    if (!curFont) {
        updateFont(state);
    }

    if ((control.discardDiagonalText && diagonal) || (control.discardNonUprightText && rotated)) {
        charPos = addBytes(charPos, nBytes);
        return;
    }

    double s = state->getCharSpace() + (code == 0x20 ? state->getWordSpace() : 0);
    double *textMat = state->getTextMat();
    if (curVertical) {
        // Vertical writing spaces along the text space's y, unscaled.
        dx -= s * textMat[2];
        dy -= s * textMat[3];
    } else {
        s *= state->getHorizScaling();
        dx -= s * textMat[0];
        dy -= s * textMat[1];
    }
    double x1, y1, w1, h1;
    state->transform(x, y, &x1, &y1);
    state->transformDelta(dx, dy, &w1, &h1);

    // Written as positive tests so that NaN fails them.
    if (!(x1 + w1 >= control.pageMarginLeft && x1 <= pageWidth - control.pageMarginRight &&
          y1 + h1 >= control.pageMarginTop && y1 <= pageHeight - control.pageMarginBottom &&
          w1 <= pageWidth && h1 <= pageHeight)) {
        charPos = addBytes(charPos, nBytes);
        return;
    }

    if (keepTinyChars < 0) {
        // The getter takes the global lock: asked once per page, not per
        // char, so that threads on their own documents do not queue on it.
        keepTinyChars = !globalParams || globalParams->getTextKeepTinyChars();
    }
    if (!keepTinyChars && fabs(w1) < 3 && fabs(h1) < 3) {
        if (++nTinyChars > maxTinyChars) {
            nTinyChars = maxTinyChars + 1;
            charPos = addBytes(charPos, nBytes);
            return;
        }
    }

    if (uLen < 1 || !u) {
        charPos = addBytes(charPos, nBytes);
        return;
    }

    int allSpace = 1;
    for (int i = 0; i < uLen && allSpace; ++i) {
        allSpace = isWhiteSpace(u[i]);
    }
    if (allSpace) {
        if (chars->getLength() > 0) {
            ((TextChar *)chars->get(chars->getLength() - 1))->spaceAfter = 1;
        }
        charPos = addBytes(charPos, nBytes);
        return;
    }

    int n;
    remapUnicode(u, uLen, &n);
    if (n > 0) {
        GlyphPlacement place = placeGlyph(&x1, &y1, &w1, &h1, n);
        int before = chars->getLength();
        appendChars(state, x1, y1, w1, h1, n, nBytes, place);
        int single = n == 1 && chars->getLength() == before + 1 && !diagonal && !curVertical;
        lastGlyph = {x1, y1, w1, h1, single ? (TextChar *)chars->get(before) : nullptr};
    }
    charPos = addBytes(charPos, nBytes);
}

void TextPage::endTextObject() {
    diagonalRun.open = 0;
}

TextPage::GlyphPlacement TextPage::placeGlyph(double *x1, double *y1, double *w1, double *h1,
                                              int n) {
    if (diagonal) {
        return placeDiagonalGlyph(x1, y1, w1, h1);
    }
    diagonalRun.open = 0;
    if (curVertical) {
        // A vertical font's glyphs hang from their origin along the advance,
        // whatever the font matrix says: downwards on an upright page.
        int rot;
        if (fabs(*h1) >= fabs(*w1)) {
            rot = *h1 > 0 ? 1 : *h1 < 0 ? 3 : curRot;
        } else {
            rot = *w1 > 0 ? 0 : 2;
        }
        return {rot, rot, 1};
    }
    if (n == 1 && curRot == 0 && continuesVerticalRun(*x1, *y1, *w1, *h1)) {
        // The glyph above becomes part of the column too; its base moves
        // to its left side, as for any char of rotation 1.
        TextChar *above = lastGlyph.ch;
        if (above->rot == 0) {
            above->rot = 1;
            above->base = above->xMin - (above->font ? above->font->descent * above->fontSize : 0);
        }
        return {1, 0, 0};
    }
    return {curRot, curRot, 0};
}

// The scripts written in vertical lines, whose glyphs are a square em.
static int isVerticalScriptChar(unsigned int u) {
    // clang-format off
    static const unsigned int ranges[][2] = {
        {0x1100, 0x115f},    // Hangul initial jamo
        {0x2e80, 0x303f},    // CJK radicals, ideographic description, CJK punctuation
        {0x3040, 0x33ff},    // kana, bopomofo, Hangul compatibility jamo, CJK compatibility
        {0x3400, 0x4dbf},    // CJK extension A
        {0x4e00, 0x9fff},    // CJK unified ideographs
        {0xa000, 0xa4cf},    // Yi
        {0xac00, 0xd7a3},    // Hangul syllables
        {0xf900, 0xfaff},    // CJK compatibility ideographs
        {0xfe10, 0xfe1f},    // vertical forms
        {0xfe30, 0xfe4f},    // CJK compatibility forms
        {0xff00, 0xff60},    // fullwidth forms
        {0xffe0, 0xffe6},    // fullwidth signs
        {0x20000, 0x3fffd},  // CJK extensions B and later
    };
    // clang-format on
    for (const auto &r : ranges) {
        if (u >= r[0] && u <= r[1]) {
            return 1;
        }
    }
    return 0;
}

// Upright glyphs of a horizontal font may be set one under another, each
// placed a full advance below the last at the same x (vertical writing done
// by positioning): such a column reads downwards, as rotation 1.  Only
// glyphs of the scripts written vertically, a square em each, are taken
// for that, which keeps narrow Latin letters that happen to sit above one
// another (in tables, in columns of digits) on their lines.
int TextPage::continuesVerticalRun(double x1, double y1, double w1, double h1) {
    const LastGlyph &g = lastGlyph;
    if (!g.ch || !(g.w > 0) || !(w1 > 0) || fabs(g.h) > 0.05 * g.w || fabs(h1) > 0.05 * w1) {
        return 0;
    }
    if (!isVerticalScriptChar(g.ch->c) || !isVerticalScriptChar(uBuf[0])) {
        return 0;
    }
    if (g.ch->rot != 0 && g.ch->rot != 1) {
        return 0;
    }
    double slack = 0.25 * g.w;
    return fabs(x1 - g.x) <= slack && fabs(y1 - g.y - g.w) <= slack;
}

// Diagonal text is laid out in the frame of its own baseline, from where
// its run starts: the glyph moves to the point whose distance from the
// start along the baseline and across it is the same, on a horizontal
// baseline, so that the run becomes one upright line (or several, for
// lines the text object moves down to) in its own order.
TextPage::GlyphPlacement TextPage::placeDiagonalGlyph(double *x1, double *y1, double *w1,
                                                      double *h1) {
    double len = sqrt(*w1 * *w1 + *h1 * *h1);
    DiagonalRun &r = diagonalRun;
    if (len > 0) {
        double ux = *w1 / len, uy = *h1 / len;
        if (!r.open || ux * r.dirX + uy * r.dirY < 0.99) {
            r = {1, *x1, *y1, ux, uy};
        }
    } else if (!r.open) {
        return {curRot, curRot, 0};
    }
    double rx = *x1 - r.x0, ry = *y1 - r.y0;
    *x1 = r.x0 + rx * r.dirX + ry * r.dirY;
    *y1 = r.y0 - rx * r.dirY + ry * r.dirX;
    *w1 = *w1 * r.dirX + *h1 * r.dirY;
    *h1 = 0;
    return {0, 0, 0};
}

void TextPage::remapUnicode(unsigned int *u, int uLen, int *n) {
    *n = 0;
    for (int i = 0; i < uLen; ++i) {
        if (uBufSize - *n < 8 && uBufSize <= maxUBufGrowSize) {
            uBuf = (unsigned int *)greallocn(uBuf, 2 * uBufSize, sizeof(unsigned int));
            uBufSize *= 2;
        }
        int free = uBufSize - *n;
        if (free <= 0) {
            break;
        }
        if (remapping) {
            *n += remapping->map(u[i], uBuf + *n, free);
        } else {
            uBuf[(*n)++] = u[i];
        }
    }
}

static int isFiniteBox(double x0, double y0, double x1, double y1) {
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

void TextPage::appendChars(GfxState *state, double x1, double y1, double w1, double h1, int n,
                           int nBytes, GlyphPlacement place) {
    int rtl = n > 1;
    for (int i = 0; i < n && rtl; ++i) {
        rtl = unicodeTypeR(uBuf[i]);
    }

    GfxRGB rgb;
    double opacity;
    if ((state->getRender() & 3) == 1) {
        state->getStrokeRGB(&rgb);
        opacity = state->getStrokeOpacity();
    } else {
        state->getFillRGB(&rgb);
        opacity = state->getFillOpacity();
    }
    // Modes outside 0..7 are kept as given; like the interpreter, take their
    // low three bits.
    int invisible = (state->getRender() & 7) == 3 || opacity < 0.001;

    double w = w1 / n, h = h1 / n;
    double a = curFont->ascent * curFontSize;
    double d = curFont->descent * curFontSize;
    if (place.aroundOrigin) {
        // An em across the advance, centred on the origin.
        a = 0.5 * curFontSize;
        d = -a;
    }
    for (int i = 0; i < n; ++i) {
        double px = x1 + i * w, py = y1 + i * h;
        double bx0, by0, bx1, by1;
        switch (place.boxRot) {
            case 0:
                bx0 = px, bx1 = px + w, by0 = py - a, by1 = py - d;
                break;
            case 1:
                bx0 = px + d, bx1 = px + a, by0 = py, by1 = py + h;
                break;
            case 2:
                bx0 = px + w, bx1 = px, by0 = py + d, by1 = py + a;
                break;
            default:
                bx0 = px - a, bx1 = px - d, by0 = py + h, by1 = py;
                break;
        }
        // A NaN box would make the sort comparators inconsistent.
        if (!isFiniteBox(bx0, by0, bx1, by1)) {
            continue;
        }
        int clipped = 0;
        if (control.clipText || control.discardClippedText) {
            double cx = 0.5 * (bx0 + bx1), cy = 0.5 * (by0 + by1);
            double cxMin, cyMin, cxMax, cyMax;
            state->getClipBBox(&cxMin, &cyMin, &cxMax, &cyMax);
            clipped = cx < cxMin || cx > cxMax || cy < cyMin || cy > cyMax;
        }
        unsigned int value = rtl ? uBuf[n - 1 - i] : uBuf[i];
        chars->append(new TextChar(value, charPos, nBytes, bx0, by0, bx1, by1, place.rot, rotated,
                                   clipped, invisible, curFont, curFontSize, colToDbl(rgb.r),
                                   colToDbl(rgb.g), colToDbl(rgb.b)));
        if (invisible) {
            ++nInvisibleChars;
        } else {
            ++nVisibleChars;
        }
    }
}

void TextPage::addSpecialChar(double xMin, double yMin, double xMax, double yMax, int rot,
                              TextFontInfo *font, double fontSize, unsigned int c) {
    if (!isFiniteBox(xMin, yMin, xMax, yMax)) {
        return;
    }
    chars->append(
        new TextChar(c, 0, 0, xMin, yMin, xMax, yMax, rot, 0, 0, 0, font, fontSize, 0, 0, 0));
}

void TextPage::removeChars(double xMin, double yMin, double xMax, double yMax, double xOverlapFrac,
                           double yOverlapFrac) {
    GList *kept = new GList();
    for (int i = 0; i < chars->getLength(); ++i) {
        TextChar *ch = (TextChar *)chars->get(i);
        double ox = (ch->xMax < xMax ? ch->xMax : xMax) - (ch->xMin > xMin ? ch->xMin : xMin);
        double oy = (ch->yMax < yMax ? ch->yMax : yMax) - (ch->yMin > yMin ? ch->yMin : yMin);
        if (ox > (ch->xMax - ch->xMin) * xOverlapFrac &&
            oy > (ch->yMax - ch->yMin) * yOverlapFrac) {
            if (ch == lastGlyph.ch) {
                lastGlyph.ch = nullptr;
            }
            delete ch;
        } else {
            kept->append(ch);
        }
    }
    delete chars;
    chars = kept;
    dupCharsCounted = 0;
}

void TextPage::incCharCount(int nBytes) {
    charPos = addBytes(charPos, nBytes);
}

//------------------------------------------------------------------------
// ActualText
//------------------------------------------------------------------------

void TextPage::beginActualText(GfxState *state, unsigned int *u, int uLen) {
    // An inner span closes the outer one: its glyphs so far get the outer
    // replacement, and the positions after them stay right.
    if (actualText) {
        endActualText(state);
    }
    gfree(actualText);
    actualText = nullptr;
    actualTextLen = 0;
    actualTextNBytes = 0;
    if (uLen > 0 && u) {
        actualText = (unsigned int *)gmallocn(uLen, sizeof(unsigned int));
        memcpy(actualText, u, (size_t)uLen * sizeof(unsigned int));
        actualTextLen = uLen;
    }
}

void TextPage::endActualText(GfxState *state) {
    unsigned int *text = actualText;
    actualText = nullptr;
    if (text && actualTextNBytes > 0) {
        addChar(state, actualTextX0, actualTextY0, actualTextX1 - actualTextX0,
                actualTextY1 - actualTextY0, 0, actualTextNBytes, text, actualTextLen);
    }
    gfree(text);
    actualTextLen = 0;
    actualTextNBytes = 0;
}

//------------------------------------------------------------------------
// underlines and links
//------------------------------------------------------------------------

// The state's path when it is one subpath of nPoints points, else null.
static GfxSubpath *singleSubpath(GfxState *state, int nPoints) {
    GfxPath *path = state->getPath();
    if (!path || path->getNumSubpaths() != 1) {
        return nullptr;
    }
    GfxSubpath *sub = path->getSubpath(0);
    return sub->getNumPoints() == nPoints ? sub : nullptr;
}

void TextPage::strokeUnderline(GfxState *state) {
    GfxSubpath *sub = control.underlinesAndLinks ? singleSubpath(state, 2) : nullptr;
    if (!sub) {
        return;
    }
    double x0, y0, x1, y1;
    state->transform(sub->getX(0), sub->getY(0), &x0, &y0);
    state->transform(sub->getX(1), sub->getY(1), &x1, &y1);
    if (!isFiniteBox(x0, y0, x1, y1) || (y0 != y1 && x0 != x1)) {
        return;
    }
    addUnderline(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0);
}

void TextPage::fillUnderline(GfxState *state) {
    GfxSubpath *sub = control.underlinesAndLinks ? singleSubpath(state, 5) : nullptr;
    if (!sub) {
        return;
    }
    double x[5], y[5];
    for (int i = 0; i < 5; ++i) {
        if (sub->getCurve(i)) {
            return;
        }
        state->transform(sub->getX(i), sub->getY(i), &x[i], &y[i]);
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            return;
        }
    }
    int closed = x[4] == x[0] && y[4] == y[0];
    int vertFirst = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[4];
    int horizFirst = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[4];
    if (!closed || !(vertFirst || horizFirst)) {
        return;
    }
    double xa = x[0] < x[2] ? x[0] : x[2], xb = x[0] < x[2] ? x[2] : x[0];
    double ya = y[0] < y[2] ? y[0] : y[2], yb = y[0] < y[2] ? y[2] : y[0];
    if (xb - xa > yb - ya) {
        if (yb - ya < 3) {
            double yc = 0.5 * (ya + yb);
            addUnderline(xa, yc, xb, yc);
        }
    } else if (xb - xa < 3) {
        double xc = 0.5 * (xa + xb);
        addUnderline(xc, ya, xc, yb);
    }
}

void TextPage::addUnderline(double x0, double y0, double x1, double y1) {
    underlines->append(new TextUnderline(x0, y0, x1, y1));
}

void TextPage::addLink(double xMin, double yMin, double xMax, double yMax, Link *link) {
    LinkAction *action = link ? link->getAction() : nullptr;
    if (!action || action->getKind() != linkKindURI) {
        return;
    }
    GString *uri = ((LinkURI *)action)->getURI();
    links->append(new TextLink(xMin, yMin, xMax, yMax, uri ? new GString(uri) : new GString()));
}
