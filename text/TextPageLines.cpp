// From the block tree to the page's text structure: line blocks become
// TextLines of TextWords, column blocks TextColumns of TextParagraphs, and the
// chars set apart as overlapping text one column of their own.
#include <math.h>

#include <algorithm>
#include <vector>

#include "base/GList.h"
#include "fonts/UnicodeTypeTable.h"
#include "text/TextBlock.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "text/TextWord.h"

// Lines further apart than this multiple of the column's mean line spacing
// belong to different paragraphs.
static const double paragraphSpacingFactor = 1.25;

// Returns the edge with the smaller coordinate along the text's axis, x for even rotations and y
// for odd ones. For rotations 2 and 3 that is the edge where reading of the char ends, so callers
// walk chars in increasing coordinate, not in reading order.
static double leadOf(TextChar *ch, int rot) {
    return (rot & 1) ? ch->yMin : ch->xMin;
}

static double trailOf(TextChar *ch, int rot) {
    return (rot & 1) ? ch->yMax : ch->xMax;
}

//------------------------------------------------------------------------
// columns
//------------------------------------------------------------------------

GList *TextPage::buildColumns(TextBlock *tree, int primaryLR) {
    // The caller owns the returned list and the columns in it.
    GList *columns = new GList();
    buildColumns2(tree, columns, primaryLR);
    return columns;
}

void TextPage::buildColumns2(TextBlock *blk, GList *columns, int primaryLR) {
    if (blk->tag != blockTagMulticolumn || blk->type == blockLeaf) {
        // The descent stops at the first block that is not a multicolumn, so everything below it
        // ends up in this one column.
        TextColumn *column = buildColumn(blk);
        // A block left without chars (all of them large and moved, say)
        // makes no column.
        if (column->paragraphs->getLength() > 0) {
            columns->append(column);
        } else {
            delete column;
        }
        return;
    }
    for (int i = 0; i < blk->children->getLength(); ++i) {
        buildColumns2((TextBlock *)blk->children->get(i), columns, primaryLR);
    }
}

//------------------------------------------------------------------------
// paragraphs
//------------------------------------------------------------------------

namespace {

// The lines of a column with what the paragraph rules compare.
class ColumnLines {
  public:
    // Borrows its pointers and frees nothing; the list must outlive this object, as it does in
    // buildColumn.
    ColumnLines(TextPage *pageA, GList *linesA, TextBlock *blkA, double spacingLimitA)
        : page(pageA), lines(linesA), blk(blkA), spacingLimit(spacingLimitA) {}

    TextLine *line(int i) { return (TextLine *)lines->get(i); }
    double indent(int i) { return page->getLineIndent(line(i), blk); }
    double fontSize(int i) { return line(i)->fontSize; }
    // Line i follows line i - 1 closely enough to share its paragraph.
    int close(int i) { return page->getLineSpacing(line(i - 1), line(i)) <= spacingLimit; }
    // Sizes may differ by one unit and still count as equal, so 10 and 10.8 match while 10 and
    // 11.5 do not.
    int sameSize(int i, int k) { return fabs(fontSize(i) - fontSize(k)) <= 1; }

    TextPage *page;
    GList *lines;
    TextBlock *blk;
    double spacingLimit;
};

}  // namespace

// The index after the paragraph that starts at line i, and its drop-capital
// flag.
static int paragraphEnd(ColumnLines &cl, int i, int n, int *dropCap) {
    *dropCap = 0;
    // A last line stands alone. Returning here also keeps the reads of line i + 1 below within the
    // list.
    if (i + 1 >= n) {
        return n;
    }
    double ind0 = cl.indent(i), ind1 = cl.indent(i + 1);
    double fs0 = cl.fontSize(i), fs1 = cl.fontSize(i + 1);
    // Positive when the second line starts further in than the first, in reading direction.
    double d = ind1 - ind0;
    double s = cl.page->getLineSpacing(cl.line(i), cl.line(i + 1));
    // The first three cases take the first two lines as given and test from the third on; the last
    // case takes the second line back. The result is therefore at least i + 1, which keeps the
    // loop in buildColumn moving.
    int end = i + 2;
    if (d > 0.5 * fs0 && cl.sameSize(i, i + 1) && s <= cl.spacingLimit) {
        // hanging indent
        while (end < n && ind1 - cl.indent(end) <= 0.5 * fs0 && cl.sameSize(i, end) &&
               cl.close(end)) {
            // Measured against the second line, so only a line that falls back ends the paragraph.
            // With size 10 and indents 0 and 12, a line at 8 stays (12 - 8 = 4, at most 5), while
            // one at 0 starts the next paragraph.
            ++end;
        }
    } else if (fs0 > 2 * fs1 && d > 0.5 * fs1 && s < 0) {
        // drop capital: the lines beside it, then those below it
        while (end < n && cl.indent(end) - ind0 > 0.5 * fs1 && cl.close(end)) {
            ++end;
        }
        // Sizes are compared with line i + 1, as the capital's own size would match none of the
        // body lines.
        while (end < n && cl.indent(end) - ind0 <= 0.5 * fs1 && cl.sameSize(i + 1, end) &&
               cl.close(end)) {
            ++end;
        }
        *dropCap = 1;
    } else if (cl.sameSize(i, i + 1) && s <= cl.spacingLimit) {
        // block paragraph
        while (end < n && cl.indent(end) - ind1 <= 0.5 * fs0 && cl.sameSize(i, end) &&
               cl.close(end)) {
            // A line more than half the font size further in than the second line is taken as the
            // next paragraph's first. With size 10 and indents 15, 0, 0, 15, the fourth line
            // exceeds the second by 15, so the paragraph ends after three lines.
            ++end;
        }
    } else {
        // The second line differs in size or lies too far off, so line i is a paragraph by itself.
        end = i + 1;
    }
    return end;
}

TextColumn *TextPage::buildColumn(TextBlock *blk) {
    GList *lines = new GList();
    buildLines(blk, lines, 0);
    // With spacings 2, 2 and 8 the mean is 4 and the limit 5, so the line after the 8 starts a new
    // paragraph. If no spacing is positive the limit is 0, and only lines that touch or overlap
    // count as close.
    ColumnLines cl(this, lines, blk, paragraphSpacingFactor * getAverageLineSpacing(lines));
    GList *paragraphs = new GList();
    int n = lines->getLength();
    for (int i = 0; i < n;) {
        int dropCap;
        int end = paragraphEnd(cl, i, n, &dropCap);
        GList *paraLines = new GList();
        for (int k = i; k < end; ++k) {
            paraLines->append(lines->get(k));
        }
        paragraphs->append(new TextParagraph(paraLines, dropCap));
        i = end;
    }
    // The paragraphs' own lists hold the lines by now, so only the gathering list goes.
    delete lines;
    return new TextColumn(paragraphs, blk->xMin, blk->yMin, blk->xMax, blk->yMax);
}

double TextPage::getLineIndent(TextLine *line, TextBlock *blk) {
    // The indent is taken from the block edge where reading starts, which makes it grow inwards
    // for each rotation. For rotation 2, a block ending at x 500 and a line ending at 480 give 20.
    switch (line->rot) {
        case 0:
            return line->xMin - blk->xMin;
        case 1:
            return line->yMin - blk->yMin;
        case 2:
            return blk->xMax - line->xMax;
        default:
            return blk->yMax - line->yMax;
    }
}

double TextPage::getLineSpacing(TextLine *line, TextLine *nextLine) {
    switch (line->rot) {
        case 0:
            return nextLine->yMin - line->yMax;
        case 1:
            return line->xMin - nextLine->xMax;
        case 2:
            return line->yMin - nextLine->yMin;
        default:
            return nextLine->xMin - line->xMax;
    }
}

double TextPage::getAverageLineSpacing(GList *lines) {
    double sum = 0;
    int n = 0;
    for (int i = 1; i < lines->getLength(); ++i) {
        double s = getLineSpacing((TextLine *)lines->get(i - 1), (TextLine *)lines->get(i));
        // Overlapping or touching lines, such as those beside a drop capital, are left out; they
        // would pull the mean down and split paragraphs too eagerly.
        if (s > 0) {
            sum += s;
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

//------------------------------------------------------------------------
// lines
//------------------------------------------------------------------------

void TextPage::buildLines(TextBlock *blk, GList *lines, int superLines) {
    // A super line becomes a single TextLine unless superLines is set, in which case the recursion
    // goes on to the lines inside it.
    if (blk->tag == blockTagLine || (blk->tag == blockTagSuperLine && !superLines) ||
        blk->type == blockLeaf) {
        TextLine *line = buildLine(blk);
        if (!line) {
            return;
        }
        // Lines of rotations 1 and 2 are stacked against the reading order.
        if (blk->rot == 1 || blk->rot == 2) {
            // Prepending acts on the whole list gathered so far, so it also reverses the order of
            // lines that come from different child blocks.
            lines->insert(0, line);
        } else {
            lines->append(line);
        }
        return;
    }
    for (int i = 0; i < blk->children->getLength(); ++i) {
        buildLines((TextBlock *)blk->children->get(i), lines, superLines);
    }
}

TextLine *TextPage::buildLine(TextBlock *blk) {
    // A temporary list: it is deleted below once the words are built, so nothing may hold on to
    // it. The result is null for a block without chars, which buildLines skips.
    GList *lineChars = new GList();
    getLineChars(blk, lineChars);
    TextLine *line = nullptr;
    if (lineChars->getLength() > 0) {
        line = buildLine(lineChars, blk->rot, blk->xMin, blk->yMin, blk->xMax, blk->yMax);
    }
    delete lineChars;
    return line;
}

void TextPage::getLineChars(TextBlock *blk, GList *charsA) {
    if (blk->type == blockLeaf) {
        // The children of a leaf are the chars themselves, not blocks, so the cast used in the
        // loop below would be wrong for them.
        charsA->append(blk->children);
        return;
    }
    for (int i = 0; i < blk->children->getLength(); ++i) {
        getLineChars((TextBlock *)blk->children->get(i), charsA);
    }
}

// Where the word that starts at chars[start] ends: the index after its last
// char, with *space telling whether a space follows it.
static int wordEnd(TextPage *page, GList *charsA, int start, double threshold, int rot, int *dir,
                   int *space) {
    int n = charsA->getLength();
    TextChar *first = (TextChar *)charsA->get(start);
    *dir = page->getCharDirection(first, start > 0 ? (TextChar *)charsA->get(start - 1) : nullptr,
                                  start + 1 < n ? (TextChar *)charsA->get(start + 1) : nullptr);
    *space = 0;
    int j = start + 1;
    for (; j < n; ++j) {
        TextChar *prev = (TextChar *)charsA->get(j - 1);
        TextChar *cur = (TextChar *)charsA->get(j);
        // Positive for a gap and negative for an overlap. A step back by more than the font size
        // also ends the word and counts as a space.
        double gap = leadOf(cur, rot) - trailOf(prev, rot);
        if (gap > threshold || gap < -prev->fontSize) {
            *space = 1;
            break;
        }
        int dirCur =
            page->getCharDirection(cur, prev, j + 1 < n ? (TextChar *)charsA->get(j + 1) : nullptr);
        // These breaks leave the space flag at 0, so a change of font, size or direction splits a
        // word without putting a space between its parts. Neutral chars, with direction 0, never
        // cause a direction break.
        if (cur->font != prev->font || fabs(prev->fontSize - cur->fontSize) > 0.01 ||
            (page->control.splitNonUprightWords && cur->rotated != first->rotated) ||
            (*dir && dirCur && *dir != dirCur)) {
            break;
        }
        // In raw mode a word must cover an unbroken range of content positions: a char at position
        // 7 with length 1 can only be followed by one at 8.
        if (page->control.mode == layoutRaw && prev->charPos + prev->charLen != cur->charPos) {
            break;
        }
        // A word that opens with neutral chars takes the direction of the first char that has one.
        if (!*dir) {
            *dir = dirCur;
        }
    }
    return j;
}

TextLine *TextPage::buildLine(GList *charsA, int rot, double xMin, double yMin, double xMax,
                              double yMax) {
    // Measured before the marks are moved, so the threshold comes from the gaps as they were laid
    // out. The word split below then sees the adjusted edges.
    double threshold = computeWordSpacingThreshold(charsA, rot);
    adjustCombiningChars(charsA, rot);
    GList *words = new GList();
    double fontSize = 0;
    int spaceBefore = 0;
    int n = charsA->getLength();
    for (int i = 0; i < n;) {
        int dir, space;
        int end = wordEnd(this, charsA, i, threshold, rot, &dir, &space);
        TextChar *first = (TextChar *)charsA->get(i);
        // Rotations 2 and 3 read against the chars' order: the words are
        // prepended, and a word's space is the one found before it.
        TextWord *word = new TextWord(charsA, i, end - i, rot, first->rotated, dir,
                                      rot < 2 ? space : spaceBefore);
        if (rot < 2) {
            words->append(word);
        } else {
            words->insert(0, word);
        }
        // For rotation 2, the text "ab cd" arrives as d, c, b, a. The word holding d and c finds
        // the space after it, yet in reading order that space follows "ab", so it is handed on to
        // the next word built.
        spaceBefore = space;
        // The line's size is that of its largest word.
        fontSize = fmax(fontSize, word->fontSize);
        i = end;
    }
    return new TextLine(words, xMin, yMin, xMax, yMax, fontSize);
}

//------------------------------------------------------------------------
// word spacing
//------------------------------------------------------------------------

double TextPage::computeWordSpacingThreshold(GList *charsA, int rot) {
    int n = charsA->getLength();
    // A single char has no gap to measure, and wordEnd never compares the value in that case.
    if (n < 2) {
        return 1;
    }
    // Table mode asks for wider gaps before it splits a word. The factors are multiples of the
    // mean font size.
    int table = control.mode == layoutTable;
    double minFactor = table ? 0.14 : 0.07;
    double maxFactor = table ? 0.2 : 0.1;
    double avgFontSize = 0;
    for (int i = 0; i < n; ++i) {
        avgFontSize += ((TextChar *)charsA->get(i))->fontSize;
    }
    avgFontSize /= n;

    double minGap = 0, maxGap = 0;
    double minSpace = 0, maxSpace = 0, minNonSpace = 0, maxNonSpace = 0;
    int haveSpace = 0, haveNonSpace = 0;
    for (int i = 1; i < n; ++i) {
        TextChar *a = (TextChar *)charsA->get(i - 1);
        TextChar *b = (TextChar *)charsA->get(i);
        double gap = leadOf(b, rot) - trailOf(a, rot);
        minGap = i == 1 ? gap : fmin(minGap, gap);
        maxGap = fmax(maxGap, gap);
        // Gaps that follow a space in the content are tracked apart from the others, so the two
        // ranges can be compared below.
        if (a->spaceAfter) {
            minSpace = haveSpace ? fmin(minSpace, gap) : gap;
            maxSpace = haveSpace ? fmax(maxSpace, gap) : gap;
            haveSpace = 1;
        } else {
            minNonSpace = haveNonSpace ? fmin(minNonSpace, gap) : gap;
            maxNonSpace = haveNonSpace ? fmax(maxNonSpace, gap) : gap;
            haveNonSpace = 1;
        }
    }
    // Overlaps from tight kerning would otherwise widen the range and drag the threshold down.
    if (minGap < 0) {
        minGap = 0;
    }

    if (maxGap - minGap < minFactor * avgFontSize) {
        // The gaps hardly vary: only the spaces in the content can tell.
        if (!haveSpace) {
            // No gap can exceed this, so the line stays one word as far as gaps are concerned.
            return maxGap + 1;
        }
        // Even a slight difference will do when the content's spaces confirm it: the threshold
        // goes midway between the two ranges, which leaves each on its own side.
        if (haveNonSpace && minSpace - maxNonSpace > 0.01) {
            return 0.5 * (minSpace + maxNonSpace);
        }
        // A space follows every char but perhaps the last, and evenly so. A threshold below the
        // smallest gap makes each char a word.
        if (!haveNonSpace && maxSpace - minSpace < minFactor * avgFontSize) {
            return minSpace - 1;
        }
        return maxGap + 1;
    }
    // A small but visible variation is split in the middle. At size 10 outside table mode, gaps
    // from 0 to 0.8 fall here (at least 0.7, under 1) and give 0.4.
    if (maxGap - minGap < maxFactor * avgFontSize) {
        return 0.5 * (minGap + maxGap);
    }
    // Clearly wider spaces may lower the threshold but not raise it. At size 10 with a smallest
    // gap of 0, other gaps up to 0.5 and spaces from 1.5, the result is the smaller of 1 and 0.75,
    // so 0.75.
    if (haveSpace && haveNonSpace && minSpace - maxNonSpace > minFactor * avgFontSize) {
        return minGap + fmin(maxFactor * avgFontSize, 0.5 * (minSpace - minGap));
    }
    return minGap + maxFactor * avgFontSize;
}

//------------------------------------------------------------------------
// combining marks
//------------------------------------------------------------------------

static int isZeroWidthMark(TextChar *ch, int rot) {
    // Compares the extent along the text only; the mark's height across it does not matter.
    return unicodeTypeCombiningMark(ch->c) && fabs(trailOf(ch, rot) - leadOf(ch, rot)) < 0.01;
}

void TextPage::adjustCombiningChars(GList *charsA, int rot) {
    int n = charsA->getLength();
    // Worked on as an array: moving a base char behind its marks then costs
    // the length of the run, not of the line.
    std::vector<TextChar *> chars(n);
    for (int k = 0; k < n; ++k) {
        chars[k] = (TextChar *)charsA->get(k);
    }
    int reordered = 0;
    int i = 1;
    while (i < n) {
        TextChar *ch = chars[i];
        if (!isZeroWidthMark(ch, rot)) {
            ++i;
            continue;
        }
        // Collects the marks stacked at the same place. Only the first must have zero width; the
        // others need to start within a hundredth of the font size from its end.
        int end = i + 1;
        while (end < n && unicodeTypeCombiningMark(chars[end]->c) &&
               fabs(leadOf(chars[end], rot) - trailOf(ch, rot)) < 0.01 * ch->fontSize) {
            ++end;
        }
        TextChar *base = chars[i - 1];
        // Marks after a right-to-left char keep their place and order.
        if (unicodeTypeR(base->c)) {
            ++i;
            continue;
        }
        int start = i;
        TextChar *ref = base;
        // A mark that starts over the first three quarters of the char
        // before it was sorted behind that char; it belongs to the one
        // before.
        if (i >= 2 && 0.25 * leadOf(base, rot) + 0.75 * trailOf(base, rot) > leadOf(ch, rot)) {
            // Moves the char at i - 1 behind the run. If it spans 10 to 18, the limit is 2.5 +
            // 13.5 = 16: a mark at 11 goes to the char before, while one at 17 stays. The run then
            // starts and ends one index lower, and the moved char sits at the new end.
            std::rotate(chars.begin() + (i - 1), chars.begin() + i, chars.begin() + end);
            start = i - 1;
            --end;
            ref = chars[i - 2];
            reordered = 1;
        }
        if (end - start > 1) {
            // Marks at one place have no order by coordinate, so their order in the content
            // decides.
            std::stable_sort(chars.begin() + start, chars.begin() + end,
                             [](TextChar *a, TextChar *b) { return a->charPos < b->charPos; });
            reordered = 1;
        }
        // Collapsing the marks onto their base's trailing edge makes the gaps from base to mark
        // and between marks zero, and leaves the gap to the next char measured as if from the base
        // itself.
        double edge = trailOf(ref, rot);
        for (int k = start; k < end; ++k) {
            if (rot & 1) {
                chars[k]->yMin = chars[k]->yMax = edge;
            } else {
                chars[k]->xMin = chars[k]->xMax = edge;
            }
        }
        i = end;
    }
    // The edges were changed in the chars themselves, which the list shares, so it needs refilling
    // only when the order changed.
    if (reordered) {
        while (charsA->getLength() > 0) {
            charsA->del(charsA->getLength() - 1);
        }
        for (TextChar *ch : chars) {
            charsA->append(ch);
        }
    }
}

//------------------------------------------------------------------------
// direction
//------------------------------------------------------------------------

static int strongDirection(unsigned int c) {
    // Gives 1 for left-to-right, with numbers counted as such, -1 for right-to-left and 0 for
    // neutral.
    if (unicodeTypeL(c) || unicodeTypeNum(c)) {
        return 1;
    }
    return unicodeTypeR(c) ? -1 : 0;
}

int TextPage::getCharDirection(TextChar *ch) {
    return strongDirection(ch->c);
}

int TextPage::getCharDirection(TextChar *ch, TextChar *prev, TextChar *next) {
    int isOpen;
    unsigned int partner;
    if (unicodeBracketInfo(ch->c, &isOpen, &partner)) {
        // A bracket takes the direction of the text it encloses: an opening one looks at the char
        // after it, a closing one at the char before.
        TextChar *ref = isOpen ? next : prev;
        return strongDirection(ref ? ref->c : 0);
    }
    // A separator belongs to a number only beside a digit: the comma in "1,5" counts as
    // left-to-right, one between two letters is neutral.
    if (unicodeTypeNumSep(ch->c)) {
        if ((prev && unicodeTypeDigit(prev->c)) || (next && unicodeTypeDigit(next->c))) {
            return 1;
        }
        return 0;
    }
    if (unicodeTypeL(ch->c) || unicodeTypeDigit(ch->c)) {
        return 1;
    }
    return unicodeTypeR(ch->c) ? -1 : 0;
}

//------------------------------------------------------------------------
// overlapping text
//------------------------------------------------------------------------

// The advance from a to b along a's direction and b's offset across it.
static void stepBetween(TextChar *a, TextChar *b, double *advance, double *cross) {
    // A positive advance is a gap in reading direction, a negative one an overlap or step back.
    // Rotation 0 with a ending at 50 and b starting at 52 gives 2, as does rotation 2 with a's
    // xMin 50 and b's xMax 48.
    switch (a->rot) {
        case 0:
            *advance = b->xMin - a->xMax;
            *cross = b->yMin - a->yMin;
            break;
        case 1:
            *advance = b->yMin - a->yMax;
            *cross = b->xMax - a->xMax;
            break;
        case 2:
            *advance = a->xMin - b->xMax;
            *cross = a->yMax - b->yMax;
            break;
        default:
            *advance = a->yMin - b->yMax;
            *cross = a->xMin - b->xMin;
            break;
    }
}

// A word of chars[start .. start + len), which are in reading order: words
// want their chars in increasing coordinate, so those of rotations 2 and 3
// are handed over reversed.
static TextWord *readingOrderWord(GList *charsA, int start, int len, TextChar *last, int dir,
                                  int space) {
    GList *run = new GList();
    for (int k = 0; k < len; ++k) {
        // With start 4 and len 3, a reversed run takes the indices 6, 5, 4.
        run->append(charsA->get(last->rot >= 2 ? start + len - 1 - k : start + k));
    }
    TextWord *word = new TextWord(run, 0, len, last->rot, last->rotated, dir, space);
    delete run;
    return word;
}

static TextLine *lineOfWords(GList *words) {
    double xMin, yMin, xMax, yMax;
    // The words must not be empty, as the first one supplies the font size. The caller ensures
    // this by ending a word whenever it ends a line. The line takes over the list.
    unionOfBoxes<TextWord>(words, &xMin, &yMin, &xMax, &yMax);
    return new TextLine(words, xMin, yMin, xMax, yMax, ((TextWord *)words->get(0))->fontSize);
}

TextColumn *TextPage::buildOverlappingTextColumn(GList *charsA) {
    GList *paragraphs = new GList();
    GList *lines = new GList();
    GList *words = new GList();
    int n = charsA->getLength();
    int wordStart = 0;
    for (int i = 0; i < n; ++i) {
        TextChar *a = (TextChar *)charsA->get(i);
        TextChar *b = i + 1 < n ? (TextChar *)charsA->get(i + 1) : nullptr;
        int endWord = 0, endLine = 0, endPara = 0, space = 0;
        // A change of rotation or a jump in the content ends everything. After a char at position
        // 10 with length 1, one at 12 still continues and one at 13 starts a new paragraph.
        if (!b || b->rot != a->rot || b->charPos > a->charPos + a->charLen + 1) {
            endWord = endLine = endPara = 1;
        } else {
            double advance, cross;
            stepBetween(a, b, &advance, &cross);
            double fs = a->fontSize;
            // At size 10, stepping back by more than 2 or sideways by more than 5 starts a new
            // line, and the word before it gets no space flag. This test comes first, so a marked
            // space does not keep a displaced char on the line.
            if (advance < -0.2 * fs || fabs(cross) > 0.5 * fs) {
                endWord = endLine = 1;
            } else if (a->spaceAfter || advance > 0.15 * fs) {
                endWord = space = 1;
            }
        }
        if (endWord) {
            // The whole word gets the direction of its last char, judged without its neighbours.
            words->append(readingOrderWord(charsA, wordStart, i + 1 - wordStart, a,
                                           getCharDirection(a), space));
            wordStart = i + 1;
        }
        if (endLine) {
            lines->append(lineOfWords(words));
            // The finished line keeps the old list, so the next one needs a fresh list.
            words = new GList();
        }
        if (endPara) {
            paragraphs->append(new TextParagraph(lines, 0));
            lines = new GList();
        }
    }
    // The last char ends word, line and paragraph alike, so both lists are empty here and deleting
    // them loses nothing.
    delete words;
    delete lines;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // Without chars there are no boxes to unite, and the column keeps an empty box at the origin.
    if (paragraphs->getLength() > 0) {
        unionOfBoxes<TextParagraph>(paragraphs, &xMin, &yMin, &xMax, &yMax);
    }
    return new TextColumn(paragraphs, xMin, yMin, xMax, yMax);
}
