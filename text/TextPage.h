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
class GString;
class Link;
class TextBlock;
class TextChar;
struct TextCharOrders;
class TextColumn;
class TextFontInfo;
class TextGaps;
class TextLine;
class TextPosition;
class TextWordList;
class UnicodeMap;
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
    // Ends the run of diagonal text the text object drew.
    void endTextObject();
    void beginActualText(GfxState *state, unsigned int *u, int uLen);
    void endActualText(GfxState *state);
    // Underlines and links are captured only with underlinesAndLinks set.
    void strokeUnderline(GfxState *state);
    void fillUnderline(GfxState *state);
    void addUnderline(double x0, double y0, double x1, double y1);
    void addLink(double xMin, double yMin, double xMax, double yMax, Link *link);

    int getNumVisibleChars() { return nVisibleChars; }
    int getNumInvisibleChars() { return nInvisibleChars; }
    // Counted over the whole page once, whichever analyses ran on it.
    int getNumRemovedDupChars();

    //----- output

    // Writes the page's text through outputFunc in the control's layout mode,
    // then a form feed when page breaks are on.  0, with nothing written,
    // when there is no output encoding.
    int write(void *outputStream, TextOutputFunc outputFunc);

    // The writers of the seven modes; space and eol hold the encoded space
    // and end-of-line sequence.
    void writeReadingOrder(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                           const char *space, int spaceLen, const char *eol, int eolLen);
    void writePhysLayout(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                         const char *space, int spaceLen, const char *eol, int eolLen);
    void writeSimpleLayout(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                           const char *space, int spaceLen, const char *eol, int eolLen);
    void writeSimple2Layout(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                            const char *space, int spaceLen, const char *eol, int eolLen);
    void writeLinePrinter(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                          const char *space, int spaceLen, const char *eol, int eolLen);
    void writeRaw(void *outputStream, TextOutputFunc outputFunc, UnicodeMap *uMap,
                  const char *space, int spaceLen, const char *eol, int eolLen);

    // Sets the cells of the columns and their lines; returns the row count.
    int assignPhysLayoutPositions(GList *columns, UnicodeMap *uMap);
    void assignLinePhysPositions(GList *columns, UnicodeMap *uMap);
    void assignColumnPhysPositions(GList *columns);
    // Cells of the line's text: code points in a Unicode encoding, else bytes.
    void computeLinePhysWidth(TextLine *line, UnicodeMap *uMap);
    void buildSuperLines(TextBlock *tree, GList *superLines);
    void assignSimpleLayoutPositions(GList *superLines, UnicodeMap *uMap);
    // Deletes a list of TextColumns with its columns; null is allowed.
    static void deleteColumns(GList *columns);

    // Appends the encoding of len code points to out; a Unicode encoding
    // gets right-to-left runs reversed between directional marks.
    void encodeFragment(const unsigned int *text, int len, UnicodeMap *uMap, int primaryLR,
                        GString *out);
    // prev and next are the neighbouring code points, 0 at the run's ends.
    int unicodeEffectiveTypeLOrNum(unsigned int c, unsigned int prev, unsigned int next);
    int unicodeEffectiveTypeR(unsigned int c, unsigned int prev, unsigned int next);

    //----- queries

    // The text whose char centres lie strictly inside the rectangle, laid out
    // as the physical layout; null without an output encoding.  A single row
    // gets an end of line only with forceEOL.
    GString *getText(double xMin, double yMin, double xMax, double yMax, int forceEOL);
    // New word lists, owned by the caller; the page keeps all its chars.
    TextWordList *makeWordList();
    TextWordList *makeWordListForRect(double xMin, double yMin, double xMax, double yMax);
    TextWordList *makeWordListForChars(GList *charsA);
    int primaryDirectionIsLR();
    // The box of the chars at content positions pos .. pos + length - 1;
    // 0, outputs untouched, when there are none.
    int findCharRange(int pos, int length, double *xMin, double *yMin, double *xMax, double *yMax);
    // Searches the find columns; on a match stores its box and returns 1.
    int findText(const unsigned int *s, int len, int startAtTop, int stopAtBottom, int startAtLast,
                 int stopAtLast, int caseSensitive, int backward, int wholeWord, double *xMin,
                 double *yMin, double *xMax, double *yMax);

    // The point operations work on the find columns of rotation 0 and return
    // 1 when they found something; positions out of range give 0.
    void buildFindCols();
    int checkPointInside(double x, double y);
    int findPointInside(double x, double y, TextPosition *pos);
    int findPointNear(double x, double y, TextPosition *pos);
    int findWordPoints(double x, double y, TextPosition *startPos, TextPosition *endPos);
    int findLinePoints(double x, double y, TextPosition *startPos, TextPosition *endPos);
    void findPointInColumn(TextColumn *col, double x, double y, TextPosition *pos);
    int convertPosToPointUpper(TextPosition *pos, double *x, double *y);
    int convertPosToPointLower(TextPosition *pos, double *x, double *y);
    int convertPosToPointLeftEdge(TextPosition *pos, double *x, double *y);
    int convertPosToPointRightEdge(TextPosition *pos, double *x, double *y);
    int getColumnUpperRight(int colIdx, double *x, double *y);
    int getColumnLowerLeft(int colIdx, double *x, double *y);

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
    // Returns how many left.
    int removeDuplicates(GList *charsA, int rot);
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
    // The block tree of chars of one rotation; charsA keeps its order.
    TextBlock *split(GList *charsA, int rot);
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
    // The splitter works on the piece [first, end) of the orders.
    TextBlock *splitAtDepth(TextCharOrders *orders, int first, int end, int rot, int depth);
    TextBlock *splitOffLargeChars(TextCharOrders *orders, int first, int end, int rot,
                                  double largeCharSize, int depth);
    TextBlock *splitMergedLines(TextCharOrders *orders, int first, int end, int rot,
                                GList *splitLines, int depth);
    TextBlock *splitAtGaps(TextCharOrders *orders, int first, int end, int rot, int alongX,
                           TextGaps *gaps, double largeWidth, double xMin, double yMin, double xMax,
                           double yMax, int depth);
    // Box, font-size statistics, provisional lines (SplitLine, appended to
    // splitLines, indices into the piece) and gaps of a non-empty piece,
    // whose current order becomes the one the provisional lines index.
    void findGaps(TextCharOrders *orders, int first, int end, int rot, double *xMinOut,
                  double *yMinOut, double *xMaxOut, double *yMaxOut, double *avgFontSizeOut,
                  double *minFontSizeOut, GList *splitLines, TextGaps *horizGaps,
                  TextGaps *vertGaps);
    // The merge of mergeSplitLines on lines whose chars lists are set.
    void mergeFittingLines(int rot, GList *splitLines);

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
    int curVertical;  // the current font writes vertically
    int nTinyChars;
    int keepTinyChars;         // the global setting, read at the page's first char; -1 before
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
    int dupCharsCounted;  // nRemovedDupChars holds the page's count
    GList *findCols;      // TextColumn, owned, or null
    double lastFindXMin, lastFindYMin;
    int haveLastFind;
    int problematic;

    // The last glyph recorded, as device origin and advance, with its char
    // when it was a single upright one: glyphs of horizontal fonts set one
    // under another are vertical writing.
    struct LastGlyph {
        double x, y, w, h;
        TextChar *ch;  // null when the glyph cannot start a vertical run
    } lastGlyph;
    // The open run of diagonal text of the current text object: where it
    // starts and the unit direction of its baseline, in device space.
    struct DiagonalRun {
        int open;
        double x0, y0, dirX, dirY;
    } diagonalRun;

  private:
    // How a glyph's chars are recorded: their rotation, the rotation whose
    // box they get (the glyph's own shape), and whether that box lies
    // across the origin rather than above the baseline.
    struct GlyphPlacement {
        int rot, boxRot, aroundOrigin;
    };

    void remapUnicode(unsigned int *u, int uLen, int *n);
    // The placement of a glyph of n chars at device origin (x1, y1) with
    // advance (w1, h1), which may move it into the frame of its run.
    GlyphPlacement placeGlyph(double *x1, double *y1, double *w1, double *h1, int n);
    GlyphPlacement placeDiagonalGlyph(double *x1, double *y1, double *w1, double *h1);
    int continuesVerticalRun(double x1, double y1, double w1, double h1);
    void appendChars(GfxState *state, double x1, double y1, double w1, double h1, int n, int nBytes,
                     GlyphPlacement place);

    //----- output helpers

    // The block analysis that writers and queries share, run on a copy of
    // charsA's list so that the page keeps every char: the overlapping text
    // is set aside when separate is set, the rest is rotated to the primary
    // direction, split and built into columns (left in the rotated frame,
    // chars unrotated), words marked when mark is set.  columnLR < 0 builds
    // with the text's own direction.  Null without a tree; *overlapCol gets
    // the set-aside text's column, or null.
    GList *buildLayoutColumns(GList *charsA, int columnLR, int separate, int mark, int *rotOut,
                              int *lrOut, TextColumn **overlapCol);
    // Marks underlined and linked words on rotated copies of the page's
    // underlines and links; words link to the page's own records.
    void markUnderlinesAndLinks(GList *columns, int rot);
    // Lays the columns out on their physical rows.
    void layOutPhysRows(GList *columns, int rows, UnicodeMap *uMap, int primaryLR,
                        const char *space, int spaceLen, GString **rowStrs);
    // The find columns' line a position names (its char index checked), or
    // null; *col gets the line's column.
    TextLine *findLineAt(TextPosition *pos, TextColumn **col);
    // The line of the find columns under a point, its position in *pos.
    TextLine *findLineAtPoint(double x, double y, TextPosition *pos);
    enum PositionPointX { pointAtCharEdge, pointAtColumnLeft, pointAtColumnRight };
    // The point at a position: x at its char edge or its column's side, y at
    // the line's top (baseline less 0.8 font sizes) or bottom.
    int positionToPoint(TextPosition *pos, PositionPointX xAt, int atTop, double *x, double *y);
    // The lines of the columns (borrowed) in column, paragraph, line order.
    static GList *linesOf(GList *columns);
    // The encoded space and end-of-line sequence of the configured kind.
    void encodeSeparators(UnicodeMap *uMap, char *space, int *spaceLen, char *eol, int *eolLen);
    // A new list (chars borrowed) of the chars whose centre lies strictly
    // inside the rectangle, in the page's order.
    GList *charsInRect(double xMin, double yMin, double xMax, double yMax);
};

#endif
