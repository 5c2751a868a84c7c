// Reader for Compact Font Format programs (embedded Type1C and CIDFontType0C
// fonts, and the CFF table of OpenType fonts).  The whole font structure is
// parsed when the object is made; a font with any structural fault is
// refused.  No messages are reported.
#ifndef VARN_FOFITYPE1C_H
#define VARN_FOFITYPE1C_H

#include "fontfiles/FoFiBase.h"
#include "fonts/FontEncodingTables.h"

class GString;
class GHash;

// Published read-only tables: the standard strings, the predefined charsets
// and the Standard and Expert encodings (256 glyph names, null where a code
// has no glyph).  The two encodings are the library's built-in tables of
// fonts/FontEncodingTables.h under the names the font-file readers use.
extern const char *const fofiType1CStdStrings[391];
extern const unsigned short fofiType1CISOAdobeCharset[229];
extern const unsigned short fofiType1CExpertCharset[166];
extern const unsigned short fofiType1CExpertSubsetCharset[87];
inline constexpr const char *const (&fofiType1StandardEncoding)[256] = standardEncoding;
inline constexpr const char *const (&fofiType1ExpertEncoding)[256] = expertEncoding;

enum Type1COpKind {
    type1COpOperator = 0,
    type1COpInteger = 1,
    type1COpFloat = 2,
    type1COpRational = 3
};

// Operator codes: a one-byte operator b has code b, the escaped form 12 x has
// code 0x0C00 + x.
#define type1COpEscape(x) (0x0C00 + (x))
#define type1COpROS type1COpEscape(30)
#define type1COpSyntheticBase type1COpEscape(20)

// One entry of the DICT or charstring operand stack.
struct Type1COp {
    Type1COpKind kind;
    union {
        int op;      // type1COpOperator
        int intgr;   // type1COpInteger
        double flt;  // type1COpFloat
        struct {
            int num;
            int den;
        } rat;  // type1COpRational
    };

    int toInt() const;
    double toFloat() const;
    int isZero() const;
    int isNegative() const;
};

// Where one INDEX lies; all values are byte offsets from the start of the
// CFF data.  Object i occupies startPos + offset[i] up to, not including,
// startPos + offset[i + 1].
struct Type1CIndex {
    int pos;       // offset of the 16-bit count
    int len;       // number of objects
    int offSize;   // 1 to 4, 0 for an empty INDEX
    int startPos;  // byte just before the object data
    int endPos;    // end of the INDEX
};

struct Type1CIndexVal {
    int pos;
    int len;
};

struct Type1CTopDict {
    int firstOp;
    int versionSID;
    int noticeSID;
    int rightsSID;
    int fullNameSID;
    int familyNameSID;
    int weightSID;
    int isFixedPitch;
    double italicAngle;
    double underlinePosition;
    double underlineThickness;
    int paintType;
    int charstringType;
    double fontMatrix[6];
    int hasFontMatrix;
    int uniqueID;
    double fontBBox[4];
    double strokeWidth;
    int charsetOffset;
    int encodingOffset;
    int charStringsOffset;
    int privateSize;
    int privateOffset;
    int registrySID;
    int orderingSID;
    int supplement;
    int fdArrayOffset;
    int fdSelectOffset;
};

#define type1CMaxBlueValues 14
#define type1CMaxOtherBlues 10
#define type1CMaxStemSnap 12

// One Private DICT, with the font matrix of its Font DICT in CID-keyed fonts.
struct Type1CPrivateDict {
    double fontMatrix[6];
    int hasFontMatrix;
    int blueValues[type1CMaxBlueValues];
    int nBlueValues;
    int otherBlues[type1CMaxOtherBlues];
    int nOtherBlues;
    int familyBlues[type1CMaxBlueValues];
    int nFamilyBlues;
    int familyOtherBlues[type1CMaxOtherBlues];
    int nFamilyOtherBlues;
    double blueScale;
    int blueShift;
    int blueFuzz;
    double stdHW;
    int hasStdHW;
    double stdVW;
    int hasStdVW;
    double stemSnapH[type1CMaxStemSnap];
    int nStemSnapH;
    double stemSnapV[type1CMaxStemSnap];
    int nStemSnapV;
    int forceBold;
    int hasForceBold;
    double forceBoldThreshold;
    int languageGroup;
    double expansionFactor;
    int initialRandomSeed;
    int subrsOffset;  // absolute offset of the local Subrs INDEX, 0 for none
    double defaultWidthX;
    int defaultWidthXInt;
    double nominalWidthX;
    int nominalWidthXInt;
};

// State of one eexec-encrypted output, used by the PostScript writers.
struct Type1CEexecBuf {
    FoFiOutputFunc outputFunc;
    void *outputStream;
    int ascii;
    unsigned short r1;
    int line;
};

#define type1COpStackSize 49

class FoFiType1C : public FoFiBase {
  public:
    // Parses over the caller's bytes (neither copied nor freed); null when the
    // font does not parse.
    static FoFiType1C *make(char *fileA, int lenA);
    // Reads and owns the whole file; null when it cannot be read or parsed.
    static FoFiType1C *load(const char *fileName);

    ~FoFiType1C() override;

    // The first entry of the Name INDEX, or null.
    char *getName();
    // 256 glyph names (entries may be null), or null for CID-keyed and
    // synthetic fonts.  Owned by the object.
    const char *const *getEncoding();
    // A new string with the name of glyph gid (0 <= gid < nGlyphs, not
    // tested), or null when its string id does not resolve.
    GString *getGlyphName(int gid);
    // A new hash (owning its keys) from glyph name to glyph index; a name used
    // by several glyphs is found with its highest index.
    GHash *getNameToGIDMap();
    // CID-keyed fonts only: a new gmalloc'ed CID-to-glyph array; null with a
    // count of 0 for name-keyed fonts.
    int *getCIDToGIDMap(int *nCIDs);
    void getFontMatrix(double *mat);

    int getNumGlyphs() { return nGlyphs; }
    int isCIDFont() { return topDict.firstOp == type1COpROS; }
    int isSynthetic() { return topDict.firstOp == type1COpSyntheticBase; }

    // Building blocks, shared with the converters.
    void getIndex(int pos, Type1CIndex *idx, int *ok);
    void getIndexVal(Type1CIndex *idx, int i, Type1CIndexVal *val, int *ok);
    // buf holds 256 bytes; returns buf.  Never sets ok.
    char *getString(int sid, char *buf, int *ok);
    // Reads one element, pushes it on the operand stack (when there is room)
    // and returns the position after it.
    int getOp(int pos, int charstring, int *ok);
    int getDeltaIntArray(int *arr, int maxLen);
    int getDeltaFPArray(double *arr, int maxLen);

    // Writers of other font formats.  psName null means the font's own name.
    // A Type 1 font; newEncoding (256 names, entries may be null) replaces
    // the built-in encoding, which must exist when it is null.  ascii writes
    // the encrypted part as hexadecimal, else as binary.
    void convertToType1(const char *psName, const char **newEncoding, int ascii,
                        FoFiOutputFunc outputFunc, void *outputStream);
    // A CIDFontType 0 font; codeMap, when given, maps CIDs 0 .. nCodes - 1
    // to glyph indices.
    void convertToCIDType0(const char *psName, int *codeMap, int nCodes, FoFiOutputFunc outputFunc,
                           void *outputStream);
    // A Type 0 font of Type 1 descendants of 256 glyphs each.
    void convertToType0(const char *psName, int *codeMap, int nCodes, FoFiOutputFunc outputFunc,
                        void *outputStream);
    // An OpenType file with this font as its CFF table; widths are the
    // advance widths per glyph, cmapTable a complete cmap table.
    void convertToOpenType(FoFiOutputFunc outputFunc, void *outputStream, int nWidths,
                           unsigned short *widths, unsigned char *cmapTable, int cmapTableLen);

    // Writes s as a PostScript string literal, escaping what needs it and
    // breaking long strings into continued lines.
    static void writePSString(const char *s, FoFiOutputFunc outputFunc, void *outputStream);
    // The big-endian 32-bit word sum of data, a final partial word padded
    // with zero bytes.
    static unsigned int computeOpenTypeTableChecksum(const unsigned char *data, int length);

  protected:
    FoFiType1C(char *fileA, int lenA, int freeFileDataA);

    int parse();
    void readTopDict();
    void readFD(int offset, int dictLength, Type1CPrivateDict *pDict);
    void readPrivateDict(int offset, int dictLength, Type1CPrivateDict *pDict);
    void readFDSelect();
    int readCharset();
    void buildEncoding();

    GString *name;
    const char *const *encoding;  // ownEncoding, a shared table, or null
    char **ownEncoding;           // the font's own 256 names, or null
    Type1CIndex nameIdx;
    Type1CIndex topDictIdx;
    Type1CIndex stringIdx;
    Type1CIndex gsubrIdx;
    Type1CIndex charStringsIdx;
    Type1CTopDict topDict;
    Type1CPrivateDict *privateDicts;
    int nGlyphs;
    int nFDs;
    unsigned char *fdSelect;
    const unsigned short *charset;  // ownCharset or a predefined table
    unsigned short *ownCharset;
    int gsubrBias;
    int parsedOk;

    Type1COp ops[type1COpStackSize];
    int nOps;
    int nHints;
    int firstOp;
    int openPath;

    // Translation of Type 2 charstrings into Type 1 charstrings.
    void cvtGlyph(int offset, int nBytes, GString *charBuf, Type1CIndex *subrIdx,
                  Type1CPrivateDict *pDict, int top, int recursion);
    void cvtGlyphWidth(int useOp, GString *charBuf, Type1CPrivateDict *pDict);
    void cvtNum(Type1COp op, GString *charBuf);
    void eexecCvtGlyph(Type1CEexecBuf *eb, const char *glyphName, int offset, int nBytes,
                       Type1CIndex *subrIdx, Type1CPrivateDict *pDict);
    void eexecWrite(Type1CEexecBuf *eb, const char *s);
    void eexecWriteCharstring(Type1CEexecBuf *eb, const unsigned char *s, int n);

    // What one glyph's translation may still read and write; a glyph that
    // runs out is cut off and reported.
    int cvtElementsLeft;
    int cvtGlyphStart;  // where the glyph being translated begins in its buffer
    int cvtLimitHit;

    // Charstring translation steps.
    void cvtOperator(int code, int *pos, GString *charBuf, Type1CIndex *subrIdx,
                     Type1CPrivateDict *pDict, int recursion);
    void cvtWidthCheck(int useOp, GString *charBuf, Type1CPrivateDict *pDict);
    void cvtClosePath(GString *charBuf);
    void cvtOps(GString *charBuf, const int *idx, int n, int opCode);
    void cvtStems(GString *charBuf, int opCode);
    void cvtCurveGroups(GString *charBuf, int startVertical);
    void cvtFlex(int code, GString *charBuf);
    void cvtCallSubr(Type1CIndex *idx, int bias, GString *charBuf, Type1CIndex *subrIdx,
                     Type1CPrivateDict *pDict, int recursion);
    void cvtAppendOp(GString *charBuf, int opCode);

    // Writer steps.
    void readSubrIndex(Type1CPrivateDict *pDict, Type1CIndex *subrIdx);
    Type1CIndex *readSubrIndexes();
    const char *psNameOrOwn(const char *psName);
    GString *privateDictText(Type1CPrivateDict *pDict, int evenBlues);
    int *buildCIDMap(int *codeMap, int nCodes, int *nCIDs);
    int glyphFD(int gid);
    void writeType1Descendant(FoFiOutput *out, const char *psName, int block, int *cidMap,
                              int nCIDs, Type1CIndex *subrIdxs);
    void writeEexecPreamble(Type1CEexecBuf *eb);
    void writeEexecTrailer(Type1CEexecBuf *eb);

  private:
    static FoFiType1C *finishMake(FoFiType1C *ff);
    void setTopDictDefaults();
    void applyTopDictOp(int code);
    int readPrivateDicts();
    void setPrivateDictDefaults(Type1CPrivateDict *pDict);
    void applyPrivateDictOp(int code, int offset, Type1CPrivateDict *pDict);
    void readFDSelectRanges(int pos);
    int readCharsetRanges(int nLeftSize);
    long long readEncodingFormat0(int pos);
    long long readEncodingFormat1(int pos);
    void readEncodingSupplement(long long pos);
    void setEncodingEntry(int code, int sid);
    int readReal(int pos, int *ok, double *value);
    int opInt(int i);
    double opFloat(int i);
    int popOperator();
};

#endif
