/*
 * Builds the hierarchy that extracted page text is stored in: characters are packed into words,
 * words are joined into lines, and lines are grouped into paragraphs, columns or superlines. Words
 * and lines carry parallel arrays of code points and edge coordinates, with one more edge than
 * characters, so character i lies between edge[i] and edge[i + 1]. Each container takes over the
 * list it is given and deletes the list and its elements, so an object must sit in only one
 * container at a time. The static comparison functions order pointers to these objects, and
 * TextPosition orders places within the hierarchy.
 */
#include "text/TextWord.h"

#include <string.h>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "text/TextChar.h"

// Yields -1, 0 or 1 instead of a difference, because a difference cut down to int would lose
// fractions: 10.2 against 10.6 would become 0 and count as equal.
static int cmpDoubles(double a, double b) {
    return (a > b) - (a < b);
}

//------------------------------------------------------------------------
// TextWord
//------------------------------------------------------------------------

// The leading and trailing edge of a char along the direction rot.
static double leadingEdge(TextChar *ch, int rot) {
    // Text advances towards larger x at rotation 0, larger y at 1, smaller x at 2 and smaller y at
    // 3. The leading edge is therefore the minimum side for 0 and 1 and the maximum side for 2 and
    // 3.
    switch (rot) {
        case 0:
            return ch->xMin;
        case 1:
            return ch->yMin;
        case 2:
            return ch->xMax;
        default:
            return ch->yMax;
    }
}

static double trailingEdge(TextChar *ch, int rot) {
    switch (rot) {
        case 0:
            return ch->xMax;
        case 1:
            return ch->yMax;
        case 2:
            return ch->xMin;
        default:
            return ch->yMin;
    }
}

// Packs lenA entries of chars, beginning at start, into arrays owned by the word; the list itself
// is only read and must contain that whole range. Arguments are normalised first: a negative
// length becomes 0, the rotation is reduced to 0..3 (5 becomes 1), and dirA is reduced to its
// sign.
TextWord::TextWord(GList *chars, int start, int lenA, int rotA, int rotatedA, int dirA,
                   int spaceAfterA)
    : xMin(0),
      xMax(0),
      yMin(0),
      yMax(0),
      len(lenA > 0 ? lenA : 0),
      font(nullptr),
      fontSize(0),
      link(nullptr),
      colorR(0),
      colorG(0),
      colorB(0),
      invisible(0),
      rot((unsigned char)(rotA & 3)),
      rotated((unsigned char)(rotatedA ? 1 : 0)),
      dir((signed char)(dirA > 0   ? 1
                        : dirA < 0 ? -1
                                   : 0)),
      spaceAfter((unsigned char)(spaceAfterA ? 1 : 0)),
      underlined(0) {
    text = (unsigned int *)gmallocn(len > 0 ? len : 1, sizeof(unsigned int));
    charPos = (int *)gmallocn(len + 1, sizeof(int));
    edge = (double *)gmallocn(len + 1, sizeof(double));
    // These values are set before the early return so that an empty word still has a valid first
    // entry in both arrays, which the copy constructor and TextLine read even when len is 0.
    charPos[0] = 0;
    contentSpan = 0;
    edge[0] = 0;
    if (len == 0) {
        return;
    }
    TextChar *first = (TextChar *)chars->get(start);
    TextChar *last = (TextChar *)chars->get(start + len - 1);
    // The box takes its extent along the text axis from the two end characters and its extent
    // across it from the first one alone. This relies on the list being sorted by ascending x, or
    // ascending y for odd rotations, whichever way the text reads.
    if (rot & 1) {
        xMin = first->xMin;
        xMax = first->xMax;
        yMin = first->yMin;
        yMax = last->yMax;
    } else {
        xMin = first->xMin;
        xMax = last->xMax;
        yMin = first->yMin;
        yMax = first->yMax;
    }
    int lowest = 0, highest = 0;
    for (int i = 0; i < len; ++i) {
        // Rotations 2 and 3 read against the ascending list order, so the range is walked
        // backwards: with start 5 and len 3 the entries are taken as 7, 6, 5.
        int idx = (rot == 0 || rot == 1) ? start + i : start + len - 1 - i;
        TextChar *ch = (TextChar *)chars->get(idx);
        text[i] = ch->c;
        charPos[i] = ch->charPos;
        // Only leading edges are stored for the inner boundaries, so a gap between two characters
        // counts as part of the earlier one. The last character has no successor and supplies its
        // trailing edge instead.
        edge[i] = leadingEdge(ch, rot);
        if (i == len - 1) {
            charPos[len] = ch->charPos + ch->charLen;
            edge[len] = trailingEdge(ch, rot);
        }
        // The span is tracked by minimum and maximum because positions need not rise along the
        // word. Characters at 12, 11, 10 of length 1 give lowest 10 and highest 13, so a span of
        // 3, while charPos[len] - charPos[0] would be 11 - 12 = -1.
        lowest = i == 0 || ch->charPos < lowest ? ch->charPos : lowest;
        highest =
            i == 0 || ch->charPos + ch->charLen > highest ? ch->charPos + ch->charLen : highest;
    }
    contentSpan = highest - lowest;
    // The style of the whole word comes from the first character in list order, which for
    // rotations 2 and 3 is the last character of the text.
    font = first->font;
    fontSize = first->fontSize;
    colorR = first->colorR;
    colorG = first->colorG;
    colorB = first->colorB;
    invisible = first->invisible;
}

// Duplicates the three arrays, so the copy and the original can be deleted independently. The font
// and link pointers are shared, and the destructor leaves both alone.
TextWord::TextWord(TextWord *word)
    : xMin(word->xMin),
      xMax(word->xMax),
      yMin(word->yMin),
      yMax(word->yMax),
      contentSpan(word->contentSpan),
      len(word->len),
      font(word->font),
      fontSize(word->fontSize),
      link(word->link),
      colorR(word->colorR),
      colorG(word->colorG),
      colorB(word->colorB),
      invisible(word->invisible),
      rot(word->rot),
      rotated(word->rotated),
      dir(word->dir),
      spaceAfter(word->spaceAfter),
      underlined(word->underlined) {
    text = (unsigned int *)gmallocn(len > 0 ? len : 1, sizeof(unsigned int));
    charPos = (int *)gmallocn(len + 1, sizeof(int));
    edge = (double *)gmallocn(len + 1, sizeof(double));
    memcpy(text, word->text, (size_t)len * sizeof(unsigned int));
    memcpy(charPos, word->charPos, (size_t)(len + 1) * sizeof(int));
    memcpy(edge, word->edge, (size_t)(len + 1) * sizeof(double));
}

TextWord::~TextWord() {
    gfree(text);
    gfree(charPos);
    gfree(edge);
}

// Returns a new string that the caller must delete; it is empty when there are no global
// parameters or no text encoding.
GString *TextWord::getText() {
    GString *s = new GString();
    UnicodeMap *uMap = globalParams ? globalParams->getTextEncoding() : nullptr;
    if (!uMap) {
        return s;
    }
    char buf[8];
    for (int i = 0; i < len; ++i) {
        // A word with negative dir is emitted from its last stored character to its first, so
        // stored C, B, A comes out as A, B, C. One character may map to several bytes, and n says
        // how many of buf to append.
        int n = uMap->mapUnicode(text[dir < 0 ? len - 1 - i : i], buf, sizeof(buf));
        s->append(buf, n);
    }
    // The map is reference counted, so any new exit added after the null check must also release
    // it.
    uMap->decRefCnt();
    return s;
}

// An index outside 0..len-1 leaves the four outputs untouched, so callers need to check the range
// or preset them. For rotations 2 and 3 the edges descend, which is why edge[i + 1] supplies the
// minimum there.
void TextWord::getCharBBox(int i, double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) {
    if (i < 0 || i >= len) {
        return;
    }
    switch (rot) {
        case 0:
            *xMinA = edge[i];
            *xMaxA = edge[i + 1];
            *yMinA = yMin;
            *yMaxA = yMax;
            break;
        case 1:
            *xMinA = xMin;
            *xMaxA = xMax;
            *yMinA = edge[i];
            *yMaxA = edge[i + 1];
            break;
        case 2:
            *xMinA = edge[i + 1];
            *xMaxA = edge[i];
            *yMinA = yMin;
            *yMaxA = yMax;
            break;
        default:
            *xMinA = xMin;
            *xMaxA = xMax;
            *yMinA = edge[i + 1];
            *yMaxA = edge[i];
            break;
    }
}

// The baseline of a box of rotation rot with the descent d (negative for
// normal fonts).
static double baselineOf(int rot, double xMin, double yMin, double xMax, double yMax, double d) {
    // With descent -0.2 and font size 10, d is -2: a rotation 0 box with yMax 112 has its baseline
    // at 110, and a rotation 1 box with xMin 50 has it at 52. In each case the baseline moves
    // inside the box.
    switch (rot) {
        case 0:
            return yMax + d;
        case 1:
            return xMin - d;
        case 2:
            return yMin - d;
        default:
            return xMax + d;
    }
}

double TextWord::getBaseline() {
    // Without a font the descent counts as 0, which puts the baseline on the edge of the box.
    double d = font ? font->descent * fontSize : 0;
    return baselineOf(rot, xMin, yMin, xMax, yMax, d);
}

// Hands out the link's own string, not a new one as getText does, or null when the word has no
// link.
GString *TextWord::getLinkURI() {
    return link ? link->uri : nullptr;
}

// The arguments point to array elements that are themselves TextWord pointers, hence the double
// indirection; the other comparison functions here work the same way. Words with equal yMin are
// ordered by xMin.
int TextWord::cmpYX(const void *p1, const void *p2) {
    const TextWord *a = *(const TextWord *const *)p1;
    const TextWord *b = *(const TextWord *const *)p2;
    int c = cmpDoubles(a->yMin, b->yMin);
    return c ? c : cmpDoubles(a->xMin, b->xMin);
}

// Compares the position of the first stored character, which is not the lowest one in a word whose
// positions descend.
int TextWord::cmpCharPos(const void *p1, const void *p2) {
    const TextWord *a = *(const TextWord *const *)p1;
    const TextWord *b = *(const TextWord *const *)p2;
    return (a->charPos[0] > b->charPos[0]) - (a->charPos[0] < b->charPos[0]);
}

//------------------------------------------------------------------------
// TextLine
//------------------------------------------------------------------------

TextLine::TextLine(GList *wordsA, double xMinA, double yMinA, double xMaxA, double yMaxA,
                   double fontSizeA)
    : words(wordsA),
      rot(0),
      xMin(xMinA),
      xMax(xMaxA),
      yMin(yMinA),
      yMax(yMaxA),
      fontSize(fontSizeA),
      len(0),
      hyphenated(0),
      px(0),
      pw(0) {
    int nWords = words->getLength();
    for (int i = 0; i < nWords; ++i) {
        TextWord *word = (TextWord *)words->get(i);
        // Each spaceAfter flag adds one slot for a space character, so this count must match what
        // the copy loop below writes.
        len += word->len + (word->spaceAfter ? 1 : 0);
    }
    if (nWords > 0) {
        // The first word decides the rotation for the whole line; an empty line keeps 0.
        rot = ((TextWord *)words->get(0))->rot;
    }
    text = (unsigned int *)gmallocn(len > 0 ? len : 1, sizeof(unsigned int));
    edge = (double *)gmallocn(len + 1, sizeof(double));
    edge[0] = 0;
    int j = 0;
    for (int i = 0; i < nWords; ++i) {
        TextWord *word = (TextWord *)words->get(i);
        memcpy(text + j, word->text, (size_t)word->len * sizeof(unsigned int));
        memcpy(edge + j, word->edge, (size_t)word->len * sizeof(double));
        j += word->len;
        // Closes the word with its trailing edge. If no space follows, the next word's copy
        // overwrites this entry with its own first edge.
        edge[j] = word->edge[word->len];
        if (word->spaceAfter) {
            text[j] = 0x20;
            ++j;
            // The space stretches to the start of the next word. For "ab", a space and "c", len is
            // 4, edge[2] is the end of b and edge[3] the start of c. After the last word there is
            // nothing to reach, so the space has zero width.
            edge[j] =
                (i + 1 < nWords) ? ((TextWord *)words->get(i + 1))->edge[0] : word->edge[word->len];
        }
    }
    // Accepts a hyphen-minus or a soft hyphen as the final character. A space after the last word
    // would itself be final, so such a line is not marked as hyphenated.
    hyphenated = len > 0 && (text[len - 1] == 0x2d || text[len - 1] == 0xad);
}

TextLine::~TextLine() {
    for (int i = 0; i < words->getLength(); ++i) {
        delete (TextWord *)words->get(i);
    }
    delete words;
    gfree(text);
    gfree(edge);
}

double TextLine::getBaseline() {
    double d = 0;
    if (words->getLength() > 0) {
        TextWord *word = (TextWord *)words->get(0);
        if (word->font) {
            // Combines the first word's font with the line's own font size, which may differ from
            // that word's.
            d = word->font->descent * fontSize;
        }
    }
    return baselineOf(rot, xMin, yMin, xMax, yMax, d);
}

int TextLine::cmpX(const void *p1, const void *p2) {
    const TextLine *a = *(const TextLine *const *)p1;
    const TextLine *b = *(const TextLine *const *)p2;
    return cmpDoubles(a->xMin, b->xMin);
}

//------------------------------------------------------------------------
// TextParagraph
//------------------------------------------------------------------------

TextParagraph::TextParagraph(GList *linesA, int dropCapA)
    : lines(linesA), dropCap(dropCapA), xMin(0), xMax(0), yMin(0), yMax(0) {
    for (int i = 0; i < lines->getLength(); ++i) {
        TextLine *line = (TextLine *)lines->get(i);
        // The first line seeds all four bounds; otherwise the initial zeros would win and a
        // paragraph starting at x = 72 would report xMin 0. An empty list keeps a zero box.
        if (i == 0 || line->xMin < xMin) {
            xMin = line->xMin;
        }
        if (i == 0 || line->yMin < yMin) {
            yMin = line->yMin;
        }
        if (i == 0 || line->xMax > xMax) {
            xMax = line->xMax;
        }
        if (i == 0 || line->yMax > yMax) {
            yMax = line->yMax;
        }
    }
}

TextParagraph::~TextParagraph() {
    for (int i = 0; i < lines->getLength(); ++i) {
        delete (TextLine *)lines->get(i);
    }
    delete lines;
}

//------------------------------------------------------------------------
// TextColumn
//------------------------------------------------------------------------

TextColumn::TextColumn(GList *paragraphsA, double xMinA, double yMinA, double xMaxA, double yMaxA)
    : paragraphs(paragraphsA),
      xMin(xMinA),
      xMax(xMaxA),
      yMin(yMinA),
      yMax(yMaxA),
      px(0),
      py(0),
      pw(0),
      ph(0) {}

// Deletion cascades from here through paragraphs and lines down to the words, so pointers to any
// of them become invalid along with the column.
TextColumn::~TextColumn() {
    for (int i = 0; i < paragraphs->getLength(); ++i) {
        delete (TextParagraph *)paragraphs->get(i);
    }
    delete paragraphs;
}

// Takes the rotation of the first line of the first paragraph as that of the column, and falls
// back to 0 if either level is empty.
int TextColumn::getRotation() {
    if (paragraphs->getLength() == 0) {
        return 0;
    }
    TextParagraph *par = (TextParagraph *)paragraphs->get(0);
    if (par->lines->getLength() == 0) {
        return 0;
    }
    return ((TextLine *)par->lines->get(0))->rot;
}

int TextColumn::cmpX(const void *p1, const void *p2) {
    const TextColumn *a = *(const TextColumn *const *)p1;
    const TextColumn *b = *(const TextColumn *const *)p2;
    return cmpDoubles(a->xMin, b->xMin);
}

int TextColumn::cmpY(const void *p1, const void *p2) {
    const TextColumn *a = *(const TextColumn *const *)p1;
    const TextColumn *b = *(const TextColumn *const *)p2;
    return cmpDoubles(a->yMin, b->yMin);
}

// Sorts on px, which the constructor sets to 0, so columns compare as equal until px has been
// assigned.
int TextColumn::cmpPX(const void *p1, const void *p2) {
    const TextColumn *a = *(const TextColumn *const *)p1;
    const TextColumn *b = *(const TextColumn *const *)p2;
    return (a->px > b->px) - (a->px < b->px);
}

//------------------------------------------------------------------------
// TextSuperLine
//------------------------------------------------------------------------

TextSuperLine::TextSuperLine(GList *linesA) : lines(linesA), yMin(0), yMax(0), fontSize(0) {
    for (int i = 0; i < lines->getLength(); ++i) {
        TextLine *line = (TextLine *)lines->get(i);
        if (i == 0) {
            yMin = line->yMin;
            yMax = line->yMax;
            // Only the vertical range is merged over the lines; the font size stays that of the
            // first line.
            fontSize = line->fontSize;
        } else {
            if (line->yMin < yMin) {
                yMin = line->yMin;
            }
            if (line->yMax > yMax) {
                yMax = line->yMax;
            }
        }
    }
}

// Deletes its lines just as TextParagraph does, so a line must not be left in both.
TextSuperLine::~TextSuperLine() {
    for (int i = 0; i < lines->getLength(); ++i) {
        delete (TextLine *)lines->get(i);
    }
    delete lines;
}

//------------------------------------------------------------------------
// TextWordList
//------------------------------------------------------------------------

TextWordList::TextWordList(GList *wordsA, int primaryLRA) : words(wordsA), primaryLR(primaryLRA) {}

TextWordList::~TextWordList() {
    for (int i = 0; i < words->getLength(); ++i) {
        delete (TextWord *)words->get(i);
    }
    delete words;
}

int TextWordList::getLength() {
    return words->getLength();
}

// An index out of range gives null. The returned word still belongs to the list and must not be
// deleted by the caller.
TextWord *TextWordList::get(int i) {
    if (i < 0 || i >= words->getLength()) {
        return nullptr;
    }
    return (TextWord *)words->get(i);
}

//------------------------------------------------------------------------
// TextPosition
//------------------------------------------------------------------------

int TextPosition::operator==(const TextPosition &pos) const {
    return colIdx == pos.colIdx && parIdx == pos.parIdx && lineIdx == pos.lineIdx &&
           charIdx == pos.charIdx;
}

int TextPosition::operator!=(const TextPosition &pos) const {
    return !(*this == pos);
}

// Compares column, paragraph, line and character in that order, and the first difference decides:
// (0, 2, 5, 9) comes before (0, 3, 0, 0). Equal positions are neither less nor greater.
int TextPosition::operator<(const TextPosition &pos) const {
    if (colIdx != pos.colIdx) {
        return colIdx < pos.colIdx;
    }
    if (parIdx != pos.parIdx) {
        return parIdx < pos.parIdx;
    }
    if (lineIdx != pos.lineIdx) {
        return lineIdx < pos.lineIdx;
    }
    return charIdx < pos.charIdx;
}

int TextPosition::operator>(const TextPosition &pos) const {
    return pos < *this;
}
