/*
 * Holds the nodes of the block tree and the small records used while a page is split. Adding a
 * child to a block normally widens the block's box to cover it, so the child's own box should be
 * complete by then; growth that comes later has to be brought in with updateBounds. Deleting a
 * split block deletes the tree below it, while leaves, char lines and split lines free only their
 * lists and leave the chars to their owner. Gap records start in storage inside their object and
 * move to the heap when it is full.
 */
#include "text/TextBlock.h"

#include <climits>
#include <cstring>

#include "base/GList.h"
#include "base/gmem.h"
#include "text/TextChar.h"

//------------------------------------------------------------------------
// TextBlock
//------------------------------------------------------------------------

TextBlock::TextBlock(TextBlockType typeA, int rotA)
    : type(typeA),
      tag(blockTagMulticolumn),
      rot(rotA),
      xMin(0),
      yMin(0),
      xMax(0),
      yMax(0),
      smallSplit(0),
      children(new GList()),
      boxSet(0) {}

// The type decides what the list holds, so it must match the children: a list of chars under a
// split type would be deleted as blocks.
TextBlock::~TextBlock() {
    if (type != blockLeaf) {
        for (int i = 0; i < children->getLength(); ++i) {
            delete (TextBlock *)children->get(i);
        }
    }
    delete children;
}

// The first box is copied, not merged with the zeros from the constructor; otherwise a char at x
// 100 to 106 would give a box from 0 to 106.
void TextBlock::extendBox(double x0, double y0, double x1, double y1) {
    if (!boxSet) {
        xMin = x0;
        yMin = y0;
        xMax = x1;
        yMax = y1;
        boxSet = 1;
        return;
    }
    if (x0 < xMin) {
        xMin = x0;
    }
    if (y0 < yMin) {
        yMin = y0;
    }
    if (x1 > xMax) {
        xMax = x1;
    }
    if (y1 > yMax) {
        yMax = y1;
    }
}

void TextBlock::addChild(TextBlock *child) {
    extendBox(child->xMin, child->yMin, child->xMax, child->yMax);
    children->append(child);
}

void TextBlock::prependChild(TextChar *ch) {
    extendBox(ch->xMin, ch->yMin, ch->xMax, ch->yMax);
    children->insert(0, ch);
}

void TextBlock::addChild(TextChar *ch, int updateBox) {
    if (updateBox) {
        extendBox(ch->xMin, ch->yMin, ch->xMax, ch->yMax);
    }
    children->append(ch);
}

// Can only enlarge the box, never shrink it. An index out of range is ignored.
void TextBlock::updateBounds(int i) {
    if (i < 0 || i >= children->getLength()) {
        return;
    }
    if (type == blockLeaf) {
        TextChar *ch = (TextChar *)children->get(i);
        extendBox(ch->xMin, ch->yMin, ch->xMax, ch->yMax);
    } else {
        TextBlock *child = (TextBlock *)children->get(i);
        extendBox(child->xMin, child->yMin, child->xMax, child->yMax);
    }
}

//------------------------------------------------------------------------
// TextCharLine
//------------------------------------------------------------------------

TextCharLine::TextCharLine(int rotA)
    : chars(new GList()), yMin(0), yMax(0), rot(rotA), next(nullptr), prev(nullptr) {}

TextCharLine::~TextCharLine() {
    delete chars;
}

// The extent is replaced, not merged: after chars at 100 to 110 and 103 to 113 it is 103 to 113.
void TextCharLine::add(TextChar *ch) {
    chars->append(ch);
    yMin = ch->yMin;
    yMax = ch->yMax;
}

//------------------------------------------------------------------------
// TextGaps
//------------------------------------------------------------------------

TextGaps::TextGaps() : length(0), size(16), gaps(firstGaps) {}

TextGaps::~TextGaps() {
    if (gaps != firstGaps) {
        gfree(gaps);
    }
}

void TextGaps::addGap(double x, double w) {
    if (length == size) {
        // greallocn refuses a count that no longer fits an int.
        int newSize = size > INT_MAX / 2 ? -1 : size * 2;
        // The first 16 gaps lie inside the object and cannot be reallocated, so the first growth
        // allocates 32 and copies them; later ones reallocate.
        if (gaps == firstGaps) {
            gaps = (TextGap *)gmallocn(newSize, sizeof(TextGap));
            memcpy(gaps, firstGaps, sizeof(firstGaps));
        } else {
            gaps = (TextGap *)greallocn(gaps, newSize, sizeof(TextGap));
        }
        size *= 2;
    }
    gaps[length].x = x;
    gaps[length].w = w;
    ++length;
}

//------------------------------------------------------------------------
// SplitLine
//------------------------------------------------------------------------

SplitLine::SplitLine(int firstCharIdxA, int lastCharIdxA, double minCoordA, double maxCoordA)
    : firstCharIdx(firstCharIdxA),
      lastCharIdx(lastCharIdxA),
      minCoord(minCoordA),
      maxCoord(maxCoordA),
      chars(nullptr) {}

SplitLine::~SplitLine() {
    delete chars;
}
