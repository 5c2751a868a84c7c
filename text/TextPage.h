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
class TextBlock;
class TextChar;
class TextColumn;
class TextFontInfo;
class TextGaps;
class TextLine;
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

    //----- page analysis

    // Runs the whole analysis on chars and returns the page's columns
    // (TextColumn, owned by the caller) in device space; chars end
    // unrotated, possibly reordered.
    GList *makeColumns();
    // 1 when the text reads left to right (also for no text or a tie).
    int checkPrimaryLR(GList *charsA);
    // The block tree of all rotations, owned by the caller, or null.
    TextBlock *splitChars(GList *charsA);
    // The block tree of chars of one rotation; reorders charsA.
    TextBlock *split(GList *charsA, int rot);
    // Box, font-size statistics, provisional lines (SplitLine, appended to
    // splitLines) and gaps of a non-empty list; reorders charsA.
    void findGaps(GList *charsA, int rot, double *xMinOut, double *yMinOut, double *xMaxOut,
                  double *yMaxOut, double *avgFontSizeOut, double *minFontSizeOut,
                  GList *splitLines, TextGaps *horizGaps, TextGaps *vertGaps);
    // The chars of charsA (borrowed, in their order) inside the rectangle.
    GList *getChars(GList *charsA, double xMin, double yMin, double xMax, double yMax);
    void mergeSplitLines(GList *charsA, int rot, GList *splitLines);
    void tagBlock(TextBlock *blk);
    void insertLargeChars(GList *largeChars, TextBlock *blk);
    void insertLargeCharInLeaf(TextChar *ch, TextBlock *blk);
    void insertLargeCharsInFirstLeaf(GList *largeChars, TextBlock *blk);
    // Takes blk over.
    void insertIntoTree(TextBlock *blk, TextBlock *primaryTree, int separate);
    void insertColumnIntoTree(TextBlock *column, TextBlock *tree);
    void reorderBlocks(TextBlock *blk);
    // Empties clippedChars; chars that fit no line are left out.
    void insertClippedChars(GList *clippedChars, TextBlock *tree);
    TextBlock *findClippedCharLeaf(TextChar *ch, TextBlock *tree);
    // Simple2 layout: one column per rotation of chars turned to rotation 0.
    GList *buildSimple2Columns(GList *charsA);
    GList *buildSimple2Lines(GList *charsA, int rot);
    // Marks the words of the columns with the page's underlines and links,
    // which must be in the columns' frame.
    void generateUnderlinesAndLinks(GList *columns);

    //----- lines, words, paragraphs and columns

    // TextColumn list (owned by the caller) of the tree, in tree order.
    GList *buildColumns(TextBlock *tree, int primaryLR);
    void buildColumns2(TextBlock *blk, GList *columns, int primaryLR);
    TextColumn *buildColumn(TextBlock *blk);
    // Appends the TextLines of blk; superLines splits super lines into
    // their pieces.
    void buildLines(TextBlock *blk, GList *lines, int superLines);
    TextLine *buildLine(TextBlock *blk);
    // charsA in line order; edits it and the boxes of combining marks.
    TextLine *buildLine(GList *charsA, int rot, double xMin, double yMin, double xMax, double yMax);
    void getLineChars(TextBlock *blk, GList *charsA);
    double computeWordSpacingThreshold(GList *charsA, int rot);
    void adjustCombiningChars(GList *charsA, int rot);
    // +1 left to right, -1 right to left, 0 neutral; prev and next may be
    // null.
    int getCharDirection(TextChar *ch);
    int getCharDirection(TextChar *ch, TextChar *prev, TextChar *next);
    double getLineIndent(TextLine *line, TextBlock *blk);
    double getLineSpacing(TextLine *line, TextLine *nextLine);
    double getAverageLineSpacing(GList *lines);
    // The chars set apart as overlapping text, in content-stream order.
    TextColumn *buildOverlappingTextColumn(GList *charsA);

  private:
    TextBlock *splitAtDepth(GList *charsA, int rot, int depth);
    TextBlock *splitOffLargeChars(GList *charsA, int rot, double largeCharSize, int depth);
    TextBlock *splitMergedLines(GList *charsA, int rot, GList *splitLines, int depth);
    TextBlock *splitAtGaps(GList *charsA, int rot, int alongX, TextGaps *gaps, double largeWidth,
                           double xMin, double yMin, double xMax, double yMax, int depth);

  public:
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
