// The analysed text of a page: words, lines, paragraphs, columns and super
// lines, the word list handed to callers and a position between chars.
#ifndef VARN_TEXTWORD_H
#define VARN_TEXTWORD_H

class GList;
class GString;
class TextFontInfo;
class TextLink;

//------------------------------------------------------------------------
// TextWord
//------------------------------------------------------------------------

class TextWord {
  public:
    // A word of len consecutive chars of chars from start, which are in
    // increasing coordinate along the line's axis; text, positions and edges
    // are stored in reading order.
    TextWord(GList *chars, int start, int lenA, int rotA, int rotatedA, int dirA, int spaceAfterA);
    // A deep copy; font and link are shared.
    TextWord(TextWord *word);
    ~TextWord();

    TextWord(const TextWord &) = delete;
    TextWord &operator=(const TextWord &) = delete;

    // The text in the configured text encoding (empty without one), in
    // logical order.
    GString *getText();
    // Leaves the outputs alone when i is not a char index.
    void getCharBBox(int i, double *xMinA, double *yMinA, double *xMaxA, double *yMaxA);
    double getBaseline();
    GString *getLinkURI();

    int getLength() { return len; }
    unsigned int getChar(int i) { return text[i]; }
    TextFontInfo *getFontInfo() { return font; }
    double getFontSize() { return fontSize; }
    int getRotation() { return rot; }
    // A right-to-left word is stored left to right, against its logical
    // order: its position is that of its last stored char, its length the
    // bytes its chars span in the content, whichever way they were drawn.
    int getCharPos() { return dir < 0 && len > 0 ? charPos[len - 1] : charPos[0]; }
    int getCharLen() { return dir < 0 ? contentSpan : charPos[len] - charPos[0]; }
    int getSpaceAfter() { return spaceAfter; }
    int getDirection() { return dir; }
    int isUnderlined() { return underlined; }
    void getBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) {
        *xMinA = xMin;
        *yMinA = yMin;
        *xMaxA = xMax;
        *yMaxA = yMax;
    }
    void getColor(double *r, double *g, double *b) {
        *r = colorR;
        *g = colorG;
        *b = colorB;
    }

    static int cmpYX(const void *p1, const void *p2);
    static int cmpCharPos(const void *p1, const void *p2);

    double xMin, xMax, yMin, yMax;
    unsigned int *text;  // owned, len entries
    int *charPos;        // owned, len + 1 entries
    int contentSpan;     // from the lowest char start to the highest char end
    double *edge;        // owned, len + 1 entries
    int len;
    TextFontInfo *font;  // not owned
    double fontSize;
    TextLink *link;  // not owned, may be null
    double colorR, colorG, colorB;
    int invisible;
    unsigned char rot;
    unsigned char rotated;
    signed char dir;  // +1 left to right, -1 right to left, 0 neutral
    unsigned char spaceAfter;
    unsigned char underlined;
};

//------------------------------------------------------------------------
// TextLine
//------------------------------------------------------------------------

class TextLine {
  public:
    // Takes the words over; a word with spaceAfter is followed by a space
    // from its far edge to the next word's first edge.
    TextLine(GList *wordsA, double xMinA, double yMinA, double xMaxA, double yMaxA,
             double fontSizeA);
    ~TextLine();

    TextLine(const TextLine &) = delete;
    TextLine &operator=(const TextLine &) = delete;

    double getBaseline();
    GList *getWords() { return words; }

    static int cmpX(const void *p1, const void *p2);

    GList *words;  // TextWord, owned
    int rot;
    double xMin, xMax, yMin, yMax;
    double fontSize;
    unsigned int *text;  // owned, len entries
    double *edge;        // owned, len + 1 entries
    int len;
    int hyphenated;
    int px, pw;  // physical layout cells
};

//------------------------------------------------------------------------
// TextParagraph
//------------------------------------------------------------------------

class TextParagraph {
  public:
    // Takes the lines over.
    TextParagraph(GList *linesA, int dropCapA);
    ~TextParagraph();

    TextParagraph(const TextParagraph &) = delete;
    TextParagraph &operator=(const TextParagraph &) = delete;

    GList *getLines() { return lines; }

    GList *lines;  // TextLine, owned
    int dropCap;
    double xMin, xMax, yMin, yMax;
};

//------------------------------------------------------------------------
// TextColumn
//------------------------------------------------------------------------

class TextColumn {
  public:
    // Takes the paragraphs over.
    TextColumn(GList *paragraphsA, double xMinA, double yMinA, double xMaxA, double yMaxA);
    ~TextColumn();

    TextColumn(const TextColumn &) = delete;
    TextColumn &operator=(const TextColumn &) = delete;

    GList *getParagraphs() { return paragraphs; }
    // The rotation of the first line of the first paragraph (0 when empty).
    int getRotation();

    static int cmpX(const void *p1, const void *p2);
    static int cmpY(const void *p1, const void *p2);
    static int cmpPX(const void *p1, const void *p2);

    GList *paragraphs;  // TextParagraph, owned
    double xMin, xMax, yMin, yMax;
    int px, py, pw, ph;  // physical layout cells
};

//------------------------------------------------------------------------
// TextSuperLine
//------------------------------------------------------------------------

class TextSuperLine {
  public:
    // Takes the lines over.
    TextSuperLine(GList *linesA);
    ~TextSuperLine();

    TextSuperLine(const TextSuperLine &) = delete;
    TextSuperLine &operator=(const TextSuperLine &) = delete;

    GList *lines;  // TextLine, owned
    double yMin, yMax;
    double fontSize;
};

//------------------------------------------------------------------------
// TextWordList
//------------------------------------------------------------------------

class TextWordList {
  public:
    // Takes the words over.
    TextWordList(GList *wordsA, int primaryLRA);
    ~TextWordList();

    TextWordList(const TextWordList &) = delete;
    TextWordList &operator=(const TextWordList &) = delete;

    int getLength();
    // Null when i is not a word index.
    TextWord *get(int i);

    GList *words;  // TextWord, owned
    int primaryLR;
};

//------------------------------------------------------------------------
// TextPosition
//------------------------------------------------------------------------

// A char boundary in the page's find columns.
class TextPosition {
  public:
    TextPosition() : colIdx(0), parIdx(0), lineIdx(0), charIdx(0) {}
    TextPosition(int colIdxA, int parIdxA, int lineIdxA, int charIdxA)
        : colIdx(colIdxA), parIdx(parIdxA), lineIdx(lineIdxA), charIdx(charIdxA) {}

    int operator==(const TextPosition &pos) const;
    int operator!=(const TextPosition &pos) const;
    int operator<(const TextPosition &pos) const;
    int operator>(const TextPosition &pos) const;

    int colIdx, parIdx, lineIdx, charIdx;
};

#endif
