// The block tree of the page analysis and the scratch records of its
// splitter and of the simple2 layout.
#ifndef VARN_TEXTBLOCK_H
#define VARN_TEXTBLOCK_H

#include "base/GList.h"

class TextChar;

// The union of the boxes of a non-empty list of records with xMin, yMin,
// xMax and yMax fields (chars, words, paragraphs).
template <class T>
void unionOfBoxes(GList *items, double *xMin, double *yMin, double *xMax, double *yMax) {
    T *first = (T *)items->get(0);
    *xMin = first->xMin;
    *yMin = first->yMin;
    *xMax = first->xMax;
    *yMax = first->yMax;
    for (int i = 1; i < items->getLength(); ++i) {
        T *item = (T *)items->get(i);
        *xMin = item->xMin < *xMin ? item->xMin : *xMin;
        *yMin = item->yMin < *yMin ? item->yMin : *yMin;
        *xMax = item->xMax > *xMax ? item->xMax : *xMax;
        *yMax = item->yMax > *yMax ? item->yMax : *yMax;
    }
}

enum TextBlockType {
    blockVertSplit,   // split at vertical gaps: children side by side, increasing x
    blockHorizSplit,  // split at horizontal gaps: children stacked, increasing y
    blockLeaf         // children are chars
};

enum TextBlockTag {
    blockTagMulticolumn,  // a container whose children are searched for columns
    blockTagColumn,       // a stack of lines
    blockTagSuperLine,    // simple layout: pieces written as one super line
    blockTagLine          // one line
};

//------------------------------------------------------------------------
// TextBlock
//------------------------------------------------------------------------

class TextBlock {
  public:
    TextBlock(TextBlockType typeA, int rotA);
    // A split block deletes its child blocks; a leaf leaves its chars alone.
    ~TextBlock();

    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;

    // Each extends the box by the child's box.
    void addChild(TextBlock *child);
    void prependChild(TextChar *ch);
    // Extends the box only when updateBox is set.
    void addChild(TextChar *ch, int updateBox);
    // Extends the box by child i's box.
    void updateBounds(int i);

    TextBlockType type;
    TextBlockTag tag;
    int rot;
    double xMin, yMin, xMax, yMax;
    int smallSplit;
    GList *children;  // TextBlock (owned) or TextChar (not owned)

  private:
    void extendBox(double x0, double y0, double x1, double y1);

    int boxSet;  // a child has extended the box
};

//------------------------------------------------------------------------
// TextCharLine
//------------------------------------------------------------------------

// A run of chars on one baseline (simple2 layout).
class TextCharLine {
  public:
    TextCharLine(int rotA);
    ~TextCharLine();

    TextCharLine(const TextCharLine &) = delete;
    TextCharLine &operator=(const TextCharLine &) = delete;

    // Appends; the extent becomes the char's.
    void add(TextChar *ch);

    GList *chars;  // TextChar, not owned
    double yMin, yMax;
    int rot;
    TextCharLine *next, *prev;
};

//------------------------------------------------------------------------
// TextGaps
//------------------------------------------------------------------------

struct TextGap {
    double x;  // centre
    double w;  // width
};

class TextGaps {
  public:
    TextGaps();
    ~TextGaps();

    TextGaps(const TextGaps &) = delete;
    TextGaps &operator=(const TextGaps &) = delete;

    void addGap(double x, double w);
    int getLength() { return length; }
    double getX(int i) { return gaps[i].x; }
    double getW(int i) { return gaps[i].w; }

    int length;
    int size;
    TextGap *gaps;  // owned unless it is firstGaps
    // Most blocks have few gaps: they take no allocation of their own.
    TextGap firstGaps[16];
};

//------------------------------------------------------------------------
// SplitLine
//------------------------------------------------------------------------

class SplitLine {
  public:
    SplitLine(int firstCharIdxA, int lastCharIdxA, double minCoordA, double maxCoordA);
    ~SplitLine();

    SplitLine(const SplitLine &) = delete;
    SplitLine &operator=(const SplitLine &) = delete;

    int firstCharIdx, lastCharIdx;  // inclusive
    double minCoord, maxCoord;
    GList *chars;  // TextChar, not owned; may be null; deleted with the record
};

#endif
