// What the character collector records of a page: its distinct fonts, its
// characters, and the underlines and URI links drawn on it.  Coordinates are
// device space of the unrotated page at 72 dpi, y growing downward; a
// rotation is a quarter-turn count of the text direction (0 left to right,
// 1 top to bottom, 2 right to left, 3 bottom to top).
#ifndef VARN_TEXTCHAR_H
#define VARN_TEXTCHAR_H

#include "pdf/Object.h"

class GfxState;
class GString;

//------------------------------------------------------------------------
// TextFontInfo
//------------------------------------------------------------------------

class TextFontInfo {
  public:
    // From the state's current font; ascent and descent fall back to 0.75
    // and -0.25 when missing or out of range.
    TextFontInfo(GfxState *state);
    // No font: every field 0 or null, fontID {-1, -1}.
    TextFontInfo();
    ~TextFontInfo();

    TextFontInfo(const TextFontInfo &) = delete;
    TextFontInfo &operator=(const TextFontInfo &) = delete;

    // The state's font (or no font) is this one.
    int matches(GfxState *state);

    GString *getFontName() { return fontName; }
    int getFlags() { return flags; }
    int isFixedWidth() { return flags & 0x1; }
    int isSerif() { return flags & 0x2; }
    int isSymbolic() { return flags & 0x4; }
    int isItalic() { return flags & 0x40; }
    int isBold() { return flags & 0x40000; }

    Ref fontID;
    GString *fontName;  // owned, may be null
    int flags;
    double mWidth;  // width of "m" in a simple font, else 0
    double ascent;
    double descent;
};

//------------------------------------------------------------------------
// TextChar
//------------------------------------------------------------------------

class TextChar {
  private:
    static bool lessThenCharPos(const void *p1, const void *p2, double TextChar::*key) {
        const TextChar *a = (const TextChar *)p1;
        const TextChar *b = (const TextChar *)p2;
        if (a->*key < b->*key) {
            return true;
        }
        if (a->*key > b->*key) {
            return false;
        }
        return a->charPos < b->charPos;
    }

  public:
    // The box is ordered and clamped to +-1e8, and gets a width and height
    // of at least 1e-6; the baseline comes from the box as passed.
    TextChar(unsigned int cA, int charPosA, int charLenA, double xMinA, double yMinA, double xMaxA,
             double yMaxA, int rotA, int rotatedA, int clippedA, int invisibleA,
             TextFontInfo *fontA, double fontSizeA, double colorRA, double colorGA, double colorBA);

    // Comparators for GList::sort; each ties on the content position.
    static int cmpX(const void *p1, const void *p2);
    static int cmpY(const void *p1, const void *p2);
    static int cmpBase(const void *p1, const void *p2);
    static int cmpCharPos(const void *p1, const void *p2);

    // The same orders as less-than tests on the item pointers, as function
    // objects so that GList::stableSort inlines them where the sort is hot.
    struct LessX {
        bool operator()(const void *p1, const void *p2) const {
            return lessThenCharPos(p1, p2, &TextChar::xMin);
        }
    };
    struct LessY {
        bool operator()(const void *p1, const void *p2) const {
            return lessThenCharPos(p1, p2, &TextChar::yMin);
        }
    };
    struct LessBase {
        bool operator()(const void *p1, const void *p2) const {
            return lessThenCharPos(p1, p2, &TextChar::base);
        }
    };
    struct LessCharPos {
        bool operator()(const void *p1, const void *p2) const {
            return ((const TextChar *)p1)->charPos < ((const TextChar *)p2)->charPos;
        }
    };

    unsigned int c;
    int charPos;
    int charLen;
    int scratch;  // working index of the page analysis, meaningless outside it
    double xMin, yMin, xMax, yMax;
    double base;         // a y for rotations 0 and 2, an x for 1 and 3
    TextFontInfo *font;  // not owned
    double fontSize;
    double colorR, colorG, colorB;
    unsigned char rot;
    unsigned char rotated;
    unsigned char clipped;
    unsigned char invisible;
    unsigned char spaceAfter;
    unsigned char overlap;
};

//------------------------------------------------------------------------
// TextUnderline
//------------------------------------------------------------------------

class TextUnderline {
  public:
    TextUnderline(double x0A, double y0A, double x1A, double y1A)
        : x0(x0A), y0(y0A), x1(x1A), y1(y1A), horiz(y0A == y1A) {}

    double x0, y0, x1, y1;
    int horiz;
};

//------------------------------------------------------------------------
// TextLink
//------------------------------------------------------------------------

class TextLink {
  public:
    // Takes uriA over.
    TextLink(double xMinA, double yMinA, double xMaxA, double yMaxA, GString *uriA)
        : xMin(xMinA), yMin(yMinA), xMax(xMaxA), yMax(yMaxA), uri(uriA) {}
    ~TextLink();

    TextLink(const TextLink &) = delete;
    TextLink &operator=(const TextLink &) = delete;

    double xMin, yMin, xMax, yMax;
    GString *uri;  // owned
};

#endif
