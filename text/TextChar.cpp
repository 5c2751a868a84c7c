/*
 * Builds the records a page keeps of its text: font metrics taken from the graphics state, and one
 * box per character with baseline, colour and flags. A page looks up its font record through
 * matches() before making a new one, so many characters share one record. Each character reads the
 * descent during construction and keeps the pointer, so the record must outlive it. The
 * comparators then order character pointers by a coordinate or by content position.
 */
#include "text/TextChar.h"

#include <string.h>

#include "base/GString.h"
#include "fonts/GfxFont.h"
#include "graphics/GfxState.h"

//------------------------------------------------------------------------
// TextFontInfo
//------------------------------------------------------------------------

TextFontInfo::TextFontInfo(GfxState *state) {
    GfxFont *gfxFont = state ? state->getFont() : nullptr;
    fontName = nullptr;
    flags = 0;
    mWidth = 0;
    ascent = 0.75;
    descent = -0.25;
    if (!gfxFont) {
        // A later state without a font matches this id, so the page reuses this record.
        fontID.num = fontID.gen = -1;
        return;
    }
    fontID = *gfxFont->getID();
    ascent = gfxFont->getAscent();
    // Metrics are fractions of the font size. Only large values are replaced: 0.9 stays, 1.2
    // becomes 0.75.
    if (ascent > 1) {
        ascent = 0.75;
    }
    descent = gfxFont->getDescent();
    if (descent < -0.5) {
        descent = -0.25;
    }
    if (gfxFont->getBaseFontName()) {
        // The record needs a string of its own, because the destructor deletes it.
        fontName = new GString(gfxFont->getBaseFontName());
    }
    flags = gfxFont->getFlags();
    // Only simple fonts have the 256-entry tables, so the cast depends on this test. Entries may
    // be null, and the first code named "m" wins.
    if (!gfxFont->isCIDFont()) {
        Gfx8BitFont *font8 = (Gfx8BitFont *)gfxFont;
        const char **encoding = font8->getEncoding();
        for (int code = 0; code < 256; ++code) {
            if (encoding[code] && !strcmp(encoding[code], "m")) {
                mWidth = font8->getWidths()[code];
                break;
            }
        }
    }
}

TextFontInfo::TextFontInfo() : fontName(nullptr), flags(0), mWidth(0), ascent(0), descent(0) {
    fontID.num = fontID.gen = -1;
}

TextFontInfo::~TextFontInfo() {
    delete fontName;
}

int TextFontInfo::matches(GfxState *state) {
    GfxFont *gfxFont = state ? state->getFont() : nullptr;
    Ref id;
    if (gfxFont) {
        id = *gfxFont->getID();
    } else {
        id.num = id.gen = -1;
    }
    return id.num == fontID.num && id.gen == fontID.gen;
}

//------------------------------------------------------------------------
// TextChar
//------------------------------------------------------------------------

static double clampCoord(double v) {
    // Infinities are clamped too, but NaN fails both tests and passes through, so TextPage checks
    // for finite boxes before constructing a character.
    if (v < -1e8) {
        return -1e8;
    }
    if (v > 1e8) {
        return 1e8;
    }
    return v;
}

TextChar::TextChar(unsigned int cA, int charPosA, int charLenA, double xMinA, double yMinA,
                   double xMaxA, double yMaxA, int rotA, int rotatedA, int clippedA, int invisibleA,
                   TextFontInfo *fontA, double fontSizeA, double colorRA, double colorGA,
                   double colorBA)
    : c(cA),
      charPos(charPosA),
      charLen(charLenA),
      scratch(0),
      font(fontA),
      fontSize(fontSizeA),
      colorR(colorRA),
      colorG(colorGA),
      colorB(colorBA),
      rot((unsigned char)(rotA & 3)),
      rotated((unsigned char)(rotatedA ? 1 : 0)),
      clipped((unsigned char)(clippedA ? 1 : 0)),
      invisible((unsigned char)(invisibleA ? 1 : 0)),
      spaceAfter(0),
      overlap(0) {
    // The descent is normally negative, so adding or subtracting d moves inward from the box's
    // descent side: bottom, left, top or right for rotations 0 to 3. At size 12 and descent -0.25,
    // d is -3, and a bottom edge of 100 gives a baseline of 97.
    double d = font ? font->descent * fontSize : 0;
    switch (rot) {
        case 0:
            base = yMaxA + d;
            break;
        case 1:
            base = xMinA - d;
            break;
        case 2:
            base = yMinA - d;
            break;
        default:
            base = xMaxA + d;
            break;
    }
    xMin = clampCoord(xMinA);
    xMax = clampCoord(xMaxA);
    yMin = clampCoord(yMinA);
    yMax = clampCoord(yMaxA);
    // Corners arrive reversed when, for example, a glyph of rotation 0 has a negative advance.
    if (xMax < xMin) {
        double t = xMin;
        xMin = xMax;
        xMax = t;
    }
    if (yMin > yMax) {
        double t = yMin;
        yMin = yMax;
        yMax = t;
    }
    // This must follow the clamping: near 1e8 doubles lie about 1.5e-8 apart, so adding 1e-6 still
    // changes the value, while at far larger coordinates it would be lost.
    if (xMax - xMin < 1e-6) {
        xMax = xMin + 1e-6;
    }
    if (yMax - yMin < 1e-6) {
        yMax = yMin + 1e-6;
    }
}

// Orders two doubles, falling back on the content positions.
static int cmpThenCharPos(double a, double b, int posA, int posB) {
    if (a < b) {
        return -1;
    }
    if (a > b) {
        return 1;
    }
    // Positions 3 and 7 give 0 - 1 = -1. Characters from one glyph share a position, so a tie of 0
    // remains possible.
    return (posA > posB) - (posA < posB);
}

// The arguments point to list slots holding TextChar pointers, hence the double indirection; the
// Less objects receive the item pointers themselves.
int TextChar::cmpX(const void *p1, const void *p2) {
    const TextChar *a = *(const TextChar *const *)p1;
    const TextChar *b = *(const TextChar *const *)p2;
    return cmpThenCharPos(a->xMin, b->xMin, a->charPos, b->charPos);
}

int TextChar::cmpY(const void *p1, const void *p2) {
    const TextChar *a = *(const TextChar *const *)p1;
    const TextChar *b = *(const TextChar *const *)p2;
    return cmpThenCharPos(a->yMin, b->yMin, a->charPos, b->charPos);
}

// The baseline is a y or an x depending on rotation, so this order is meaningful only among
// characters whose baselines run along the same axis.
int TextChar::cmpBase(const void *p1, const void *p2) {
    const TextChar *a = *(const TextChar *const *)p1;
    const TextChar *b = *(const TextChar *const *)p2;
    return cmpThenCharPos(a->base, b->base, a->charPos, b->charPos);
}

int TextChar::cmpCharPos(const void *p1, const void *p2) {
    const TextChar *a = *(const TextChar *const *)p1;
    const TextChar *b = *(const TextChar *const *)p2;
    return (a->charPos > b->charPos) - (a->charPos < b->charPos);
}

//------------------------------------------------------------------------
// TextLink
//------------------------------------------------------------------------

TextLink::~TextLink() {
    delete uri;
}
