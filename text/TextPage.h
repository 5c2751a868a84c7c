// The characters of one page as the text device collects them, and the
// transforms and clean-up steps that prepare them for the layout analysis.
//
// Fields are public, as in GfxState: the analysis steps and the writers read
// and update them directly.
#ifndef VARN_TEXTPAGE_H
#define VARN_TEXTPAGE_H

#include "text/TextOutputControl.h"

class GfxState;
class GList;
class Link;
class TextFontInfo;
class UnicodeRemapping;

// Receives runs of bytes already in the output encoding.
typedef void (*TextOutputFunc)(void *stream, const char *text, int len);

class TextPage {
  public:
    TextPage(TextOutputControl *controlA);
    ~TextPage();

    TextPage(const TextPage &) = delete;
    TextPage &operator=(const TextPage &) = delete;

    //----- collection

    // Clears the page and takes its size from the state.
    void startPage(GfxState *state);
    void clear();
    void updateFont(GfxState *state);
    // x, y, dx, dy in user space.
    void addChar(GfxState *state, double x, double y, double dx, double dy, unsigned int code,
                 int nBytes, unsigned int *u, int uLen);
    void addSpecialChar(double xMin, double yMin, double xMax, double yMax, int rot,
                        TextFontInfo *font, double fontSize, unsigned int c);
    // Deletes the chars that overlap the rectangle by more than the given
    // fractions of their width and height.
    void removeChars(double xMin, double yMin, double xMax, double yMax, double xOverlapFrac,
                     double yOverlapFrac);
    void incCharCount(int nBytes);
    void beginActualText(GfxState *state, unsigned int *u, int uLen);
    void endActualText(GfxState *state);
    // Underlines and links are captured only with underlinesAndLinks set.
    void strokeUnderline(GfxState *state);
    void fillUnderline(GfxState *state);
    void addUnderline(double x0, double y0, double x1, double y1);
    void addLink(double xMin, double yMin, double xMax, double yMax, Link *link);

    int getNumVisibleChars() { return nVisibleChars; }
    int getNumInvisibleChars() { return nInvisibleChars; }
    int getNumRemovedDupChars() { return nRemovedDupChars; }

    //----- output

    // Writes the page's text through outputFunc.
    void write(void *outputStream, TextOutputFunc outputFunc);

    //----- rotation

    // Turns the chars into the frame of the page's main text direction and
    // returns that direction; odd directions swap the page size.
    int rotateChars(GList *charsA);
    void rotateUnderlinesAndLinks(int rot);
    void unrotateChars(GList *charsA, int rot);
    void unrotateColumns(GList *columns, int rot);
    void unrotateWords(GList *words, int rot);
    // Per char, by its own rotation; the page size stays.
    void rotateCharsToZero(GList *charsA);
    void unrotateCharsFromZero(GList *charsA);
    void unrotateColumnsFromZero(GList *columns);

    //----- duplicate and overlapping text

    // charsA holds one rotation's chars sorted by TextChar::cmpX (rot 0, 2)
    // or cmpY (rot 1, 3); duplicates leave the list but stay in chars.
    void removeDuplicates(GList *charsA, int rot);
    // Takes the lighter of two overlapping differently coloured runs out of
    // charsA (the page's chars in drawing order); the caller owns the result.
    GList *separateOverlappingText(GList *charsA);

    //----- fields

    TextOutputControl control;
    UnicodeRemapping *remapping;  // not owned, may be null
    unsigned int *uBuf;
    int uBufSize;
    double pageWidth, pageHeight;
    int charPos;
    TextFontInfo *curFont;  // entry of fonts
    double curFontSize;
    int curRot;
    int diagonal;
    int rotated;
    int nTinyChars;
    unsigned int *actualText;  // null when no span is open
    int actualTextLen;
    double actualTextX0, actualTextY0;
    double actualTextX1, actualTextY1;
    int actualTextNBytes;
    GList *chars;  // TextChar, owned, in drawing order
    GList *fonts;  // TextFontInfo, owned
    int primaryRot;
    GList *underlines;  // TextUnderline, owned
    GList *links;       // TextLink, owned
    int nVisibleChars, nInvisibleChars, nRemovedDupChars;
    GList *findCols;  // TextColumn, owned, or null
    double lastFindXMin, lastFindYMin;
    int haveLastFind;
    int problematic;

  private:
    void remapUnicode(unsigned int *u, int uLen, int *n);
    void appendChars(GfxState *state, double x1, double y1, double w1, double h1, int n,
                     int nBytes);
};

#endif
