// The font resources of PDF content: what the interpreter and the text device
// need to split a shown string into characters, map each one to Unicode and
// advance by its width.
//
// GfxFont is the common model (type detection, font descriptor, ToUnicode
// stream, embedded program, program location); Gfx8BitFont is the simple
// font (one byte per character, a 256-entry encoding), GfxCIDFont the
// composite font (codes split by a CMap into CIDs).  GfxFontDict turns the
// Font entry of a resource dictionary into fonts, building each one lazily.
#ifndef VARN_GFXFONT_H
#define VARN_GFXFONT_H

#include <cstdint>

#include "fonts/CharCodeToUnicode.h"
#include "pdf/Object.h"

class Dict;
class GHash;
class GList;
class XRef;
class CMap;
class FontMapStore;
class FoFiTrueType;
class FoFiType1;
class FoFiType1C;
struct BuiltinFontEntry;

//------------------------------------------------------------------------
// GfxFontType
//------------------------------------------------------------------------

enum GfxFontType {
    //----- simple fonts
    gfxFontUnknownType,       // 0
    gfxFontType1,             // 1
    gfxFontType1C,            // 2
    gfxFontType1COpenType,    // 3
    gfxFontType3,             // 4
    gfxFontTrueType,          // 5
    gfxFontTrueTypeOpenType,  // 6
    //----- composite fonts
    gfxFontCIDFontType0,           // 7
    gfxFontCIDFontType0C,          // 8
    gfxFontCIDFontType0COpenType,  // 9
    gfxFontCIDFontType2,           // 10
    gfxFontCIDFontType2OpenType    // 11
};

//------------------------------------------------------------------------
// GfxFontLoc: where the program to draw a font with can be found
//------------------------------------------------------------------------

enum GfxFontLocType {
    gfxFontLocEmbedded,  // the font's own embedded stream
    gfxFontLocExternal,  // a font file on disk
    gfxFontLocResident   // a font resident in a PostScript printer
};

class GfxFontLoc {
  public:
    GfxFontLoc();
    ~GfxFontLoc();

    GfxFontLoc(const GfxFontLoc &) = delete;
    GfxFontLoc &operator=(const GfxFontLoc &) = delete;

    GfxFontLocType locType;
    GfxFontType fontType;
    Ref embFontID;      // gfxFontLocEmbedded only
    GString *path;      // file path or resident font name; owned, may be null
    int fontNum;        // face index inside a collection file
    double oblique;     // slant to apply to an upright face
    GString *encoding;  // PostScript CMap name of a resident CID font; owned, may be null
    int wMode;          // writing mode of a resident CID font
    int substIdx;       // index into the substitute list, or -1
};

//------------------------------------------------------------------------
// GfxFont
//------------------------------------------------------------------------

// Font descriptor flags.
#define fontFixedWidth (1 << 0)
#define fontSerif (1 << 1)
#define fontSymbolic (1 << 2)
#define fontItalic (1 << 6)
#define fontBold (1 << 18)

// Ids whose generation is at least this are made up by the font dictionary
// for fonts that are not indirect objects.
#define gfxFontSyntheticGen 100000

class GfxFont {
  public:
    // Builds the font of a font dictionary; never null (callers test isOk).
    static GfxFont *makeFont(XRef *xref, const char *tagA, Ref idA, Dict *fontDict);

    // The font shown when a text operator names no usable font: Helvetica
    // with its standard metrics.  The caller owns it.
    static GfxFont *makeDefaultFont(XRef *xref);

    virtual ~GfxFont();

    GfxFont(const GfxFont &) = delete;
    GfxFont &operator=(const GfxFont &) = delete;

    int isOk() { return ok; }

    GString *getTag() { return tag; }
    Ref *getID() { return &id; }
    int matches(const char *tagA) { return !tag->cmp(tagA); }
    // The BaseFont name, or null.
    GString *getBaseFontName() { return baseFontName; }
    GString *getName() { return baseFontName; }
    // Whether the configuration drops this font's text.  Asked once and kept
    // with the font: the lookup takes the global lock and text is shown
    // string by string.
    int isDropped();
    GfxFontType getType() { return type; }
    virtual int isCIDFont() { return false; }

    // The FontName of the descriptor or the name inside the embedded program;
    // may be null.
    GString *getEmbFontName() { return embFontName; }
    // False (and no id) when the font is not embedded.
    int getEmbFontID(Ref *embID) {
        *embID = embFontID;
        return embFontID.num >= 0;
    }
    Ref getEmbFontRef() { return embFontID; }

    int getFlags() { return flags; }
    int isFixedWidth() { return flags & fontFixedWidth; }
    int isSerif() { return flags & fontSerif; }
    int isSymbolic() { return flags & fontSymbolic; }
    int isItalic() { return flags & fontItalic; }
    int isBold() { return flags & fontBold; }

    double *getFontMatrix() { return fontMatrix; }
    double *getFontBBox() { return fontBBox; }
    double getMissingWidth() { return missingWidth; }
    double getAscent() { return ascent; }
    double getDescent() { return descent; }
    double getDescriptorAscent() { return descriptorAscent; }
    int getHasToUnicode() { return hasToUnicode; }

    // 0 horizontal, 1 vertical.
    virtual int getWMode() { return 0; }

    // Decodes the character at the start of s (len bytes) and returns the
    // number of bytes consumed (at least 1).  code gets the character code
    // (a CID for composite fonts), u up to uSize code points with their count
    // in uLen, (dx, dy) the advance and (ox, oy) the vertical origin offset,
    // in text space for a font size of 1.
    virtual int getNextChar(char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen,
                            double *dx, double *dy, double *ox, double *oy) = 0;

    // True when the codes-to-Unicode mapping of this font cannot be trusted.
    virtual int problematicForUnicode() = 0;

    // About the bytes the font takes beside its shared character maps.
    virtual int64_t getMemoryUsage() = 0;

    // Where the program to use for this font is, or null; ps asks for the
    // rules of PostScript output.  The caller owns the result.
    GfxFontLoc *locateFont(XRef *xref, int ps);

    // The configured file of a standard font as an external location, or null.
    static GfxFontLoc *locateBase14Font(GString *base14Name);
    static GfxFontLoc *locateBase14Font(const char *base14Name);

    // The whole embedded program in a new buffer (gfree'd by the caller), or
    // null; len gets its size.
    char *readEmbFontFile(XRef *xref, int *len);

  protected:
    // Copies tagA, takes nameA over.
    GfxFont(const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA);

    static GfxFontType getFontType(XRef *xref, Dict *fontDict, Ref *embID);
    void readFontDescriptor(XRef *xref, Dict *fontDict);
    // The ToUnicode stream of fontDict parsed into a new map, or merged into
    // ctu when one is given; null (nothing changed) without a ToUnicode
    // stream.
    // With xref, a new map is shared with the document's fonts that name the
    // same stream, and *shared is set; codes above maxStoredCode are not
    // stored.
    CharCodeToUnicode *readToUnicodeCMap(Dict *fontDict, int nBits, CharCodeToUnicode *ctu,
                                         XRef *xref = nullptr, CharCode maxStoredCode = ctuMaxCode,
                                         int *shared = nullptr);
    // The standard font whose metrics stand in for this one, or null.
    virtual const char *getStandardFontName() { return nullptr; }

    GString *tag;
    Ref id;
    GString *baseFontName;
    GfxFontType type;
    int flags;
    GString *embFontName;
    Ref embFontID;
    double fontMatrix[6];
    double fontBBox[4];
    double missingWidth;
    double ascent;
    double descent;
    double descriptorAscent;
    int hasToUnicode;
    int ok;
    int droppedState;  // -1 until isDropped has asked

  private:
    // Takes path over (freed on failure).
    static GfxFontLoc *getExternalFont(GString *path, int fontNum, double oblique, int cidFont);
    GfxFontLoc *locateEmbeddedFont(XRef *xref, int ps);
    GfxFontLoc *locateSystemFont(int cidFont);
    GfxFontLoc *locateSubstituteFont(int ps);
    GfxFontLoc *locateSubstituteCIDFont(int ps);
    void setStyleFlagsFromName();
};

//------------------------------------------------------------------------
// Gfx8BitFont
//------------------------------------------------------------------------

// One row of the standard-font alias table.
struct Base14FontMapEntry {
    const char *alias;
    const char *base14Name;
};

// Sorted by alias in byte order.
#define nBase14FontMapEntries 65
extern const Base14FontMapEntry base14FontMap[nBase14FontMapEntries];

class Gfx8BitFont : public GfxFont {
  public:
    Gfx8BitFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA,
                Ref embFontIDA, Dict *fontDict);
    ~Gfx8BitFont() override;

    int getNextChar(char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen, double *dx,
                    double *dy, double *ox, double *oy) override;
    int problematicForUnicode() override;
    int64_t getMemoryUsage() override;

    // 256 glyph names indexed by code; null for a code without one.
    const char **getEncoding() { return encoding; }
    // Advance widths in text space for a font size of 1.
    double *getWidths() { return widths; }
    double getWidth(unsigned char c) { return widths[c]; }

    int getExplicitEncoding() { return explicitEncoding; }
    int getMacRomanBase() { return macRomanBase; }
    int getEncodingFromFontFile() { return encodingFromFontFile; }
    int getNumericNamesMapped() { return numericNamesMapped; }
    // The matched alias row, or null.
    const Base14FontMapEntry *getStandardFontAlias() { return standardFontAlias; }

    // With one more reference for the caller.
    CharCodeToUnicode *getToUnicode();

    // A new array of 256 glyph indices (gfree'd by the caller).
    int *getCodeToGIDMap(FoFiTrueType *ff);
    int *getCodeToGIDMap(FoFiType1C *ff);

    // Type 3 fonts.
    Dict *getCharProcs() { return charProcs.isDict() ? charProcs.getDict() : nullptr; }
    Object *getCharProc(int code, Object *proc);
    Object *getCharProcNF(int code, Object *proc);
    Dict *getResources() { return resources.isDict() ? resources.getDict() : nullptr; }

  protected:
    const char *getStandardFontName() override {
        return standardFontAlias ? standardFontAlias->base14Name : nullptr;
    }

  private:
    void build(XRef *xref, Dict *fontDict);
    void readEncoding(XRef *xref, Dict *fontDict, const BuiltinFontEntry *builtinFont,
                      Object *encodingObj, char **bufOut, FoFiType1 **ffT1Out,
                      FoFiType1C **ffT1COut);
    void releaseParts();
    const BuiltinFontEntry *matchStandardFont();
    void readFontMatrix(Dict *fontDict);
    void readType3Entries(Dict *fontDict);
    const char *const *readBaseEncodingName(Object *encodingObj);
    void setBaseEncoding(const char *const *baseEnc, int fromFontFile);
    void readDifferences(Object *encodingObj);
    void buildToUnicode(Dict *fontDict);
    void mapNumericNames(Unicode *toUnicodeArr, int hexSeen);
    void applyUnicodeToUnicode();
    void readWidths(Dict *fontDict, const BuiltinFontEntry *builtinFont);
    void setBuiltinWidths(const BuiltinFontEntry *builtinFont);
    void setName(int code, const char *name, int owned);

    const Base14FontMapEntry *standardFontAlias;
    const char *encoding[256];
    char encodingOwned[256];
    CharCodeToUnicode *toUnicode;
    int explicitEncoding;
    int macRomanBase;
    int encodingFromFontFile;
    int numericNamesMapped;
    double widths[256];
    Object charProcs;
    Object resources;
};

//------------------------------------------------------------------------
// GfxCIDFont
//------------------------------------------------------------------------

// Widths of a run of CIDs (the W array).
struct GfxFontCIDWidthExcep {
    CID first;
    CID last;
    double width;
};

// Vertical metrics of a run of CIDs (the W2 array).
struct GfxFontCIDWidthExcepV {
    CID first;
    CID last;
    double height;
    double vx, vy;
};

// A sorted, non-overlapping view of a list of CID runs in which the first
// run (in list order) that holds a CID wins: one binary search per lookup.
class GfxCIDRangeIndex {
  public:
    GfxCIDRangeIndex();
    ~GfxCIDRangeIndex();

    GfxCIDRangeIndex(const GfxCIDRangeIndex &) = delete;
    GfxCIDRangeIndex &operator=(const GfxCIDRangeIndex &) = delete;

    // Rebuilds the index over n runs; run i covers firsts[i] .. lasts[i] (an
    // empty run when firsts[i] > lasts[i]).
    void build(const CID *firsts, const CID *lasts, int n);

    // The index of the winning run for cid, or -1.
    int find(CID cid);

    int64_t getMemoryUsage() { return (int64_t)nSpans * (int64_t)sizeof(Span); }

  private:
    struct Span {
        CID first;
        CID last;
        int run;
    };

    Span *spans;
    int nSpans;
};

class GfxCIDFont : public GfxFont {
  public:
    GfxCIDFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA,
               Ref embFontIDA, Dict *fontDict);
    ~GfxCIDFont() override;

    int isCIDFont() override { return true; }
    int getWMode() override;

    int getNextChar(char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen, double *dx,
                    double *dy, double *ox, double *oy) override;
    int problematicForUnicode() override;
    int64_t getMemoryUsage() override;

    // With one more reference for the caller; null when there is none.
    CharCodeToUnicode *getToUnicode();
    // The CMap's collection, or null without a CMap.
    GString *getCollection();
    // The Registry-Ordering of the descendant's CIDSystemInfo.
    GString *getCIDCollection() { return collection; }
    int getToUnicodeByCode() { return toUnicodeByCode; }
    int getCollectionMapUsed() { return collectionMapUsed; }

    // Horizontal advance of a CID.
    double getWidth(CID cid) { return getHorizontalMetrics(cid); }
    double getDefaultWidth() { return defaultWidth; }
    double getDefaultHeight() { return defaultHeight; }
    double getDefaultOriginY() { return defaultOriginY; }
    int getNumWidthRanges() { return nWidthRanges; }
    GfxFontCIDWidthExcep *getWidthRanges() { return widthRanges; }
    int getNumVerticalRanges() { return nVerticalRanges; }
    GfxFontCIDWidthExcepV *getVerticalRanges() { return verticalRanges; }

    // CID to glyph index; null unless CIDToGIDMap is a stream.
    int *getCIDToGID() { return cidToGID; }
    int getCIDToGIDLen() { return cidToGIDLen; }
    int getIdentityCIDToGID() { return identityCIDToGID; }
    int getIdentityEncoding() { return identityEncoding; }

  private:
    void build(XRef *xref, Dict *fontDict, Object *desFontDictObj);
    void releaseParts();
    int readDescendant(XRef *xref, Dict *fontDict, Object *desFontDictObj);
    int readCollection(Dict *desFontDict);
    int readEncoding(XRef *xref, Dict *fontDict);
    void readCIDToGIDMap(Dict *desFontDict);
    void readUnicodeMap(XRef *xref, Dict *fontDict);
    void applyUnicodeToUnicode();
    void remapThrough(CharCodeToUnicode *utu, CharCodeToUnicode *target, CharCode len);
    void readWidths(Dict *desFontDict);
    void readVerticalMetrics(Dict *desFontDict);
    void addWidthRange(CID first, CID last, double width);
    void addVerticalRange(CID first, CID last, double height, double vx, double vy);
    void readTrueTypeUnicodeMapping(XRef *xref);
    void mapTrueTypeUnicode(FoFiTrueType *ff, Unicode **gidToUnicodeOut, Unicode **cidToUnicodeOut);
    double getHorizontalMetrics(CID cid);
    void getVerticalMetrics(CID cid, double *height, double *vx, double *vy);

    GString *collection;
    CMap *cMap;
    CharCodeToUnicode *toUnicode;
    int toUnicodeShared;  // toUnicode is shared with other fonts of the document
    int toUnicodeByCode;
    double defaultWidth;
    double defaultHeight;
    double defaultOriginY;
    GfxFontCIDWidthExcep *widthRanges;
    int nWidthRanges;
    int widthRangesSize;
    GfxFontCIDWidthExcepV *verticalRanges;
    int nVerticalRanges;
    int verticalRangesSize;
    int *cidToGID;
    int cidToGIDLen;
    int collectionMapUsed;
    int identityCIDToGID;
    int identityEncoding;

    // Lookup structures over widthRanges and verticalRanges.
    GfxCIDRangeIndex widthIndex;
    GfxCIDRangeIndex verticalIndex;
    // The mapUnknownCharNames setting, read once: it is consulted per glyph.
    int mapUnknownCharNames;
};

//------------------------------------------------------------------------
// GfxFontDict
//------------------------------------------------------------------------

// 32-bit FNV-1a.
struct FNVHash {
    unsigned int h;

    FNVHash() : h(0x811c9dc5u) {}
    void hash(char c) {
        h ^= (unsigned char)c;
        h *= 0x01000193u;
    }
    void hash(const char *p, int n) {
        for (int i = 0; i < n; ++i) {
            hash(p[i]);
        }
    }
    // Folded to 31 bits.
    int get31() { return (int)((h ^ (h >> 31)) & 0x7fffffffu); }
};

class GfxFontDictEntry {
  public:
    // Copies obj.
    GfxFontDictEntry(Ref idA, Object *obj);
    ~GfxFontDictEntry();

    GfxFontDictEntry(const GfxFontDictEntry &) = delete;
    GfxFontDictEntry &operator=(const GfxFontDictEntry &) = delete;

    // Marks the entry loaded with fontA (may be null) and drops the object.
    void load(GfxFont *fontA);

    int loaded;
    Ref id;
    Object fontObj;
    GfxFont *font;  // owned by the dictionary's font list
};

class GfxFontDict {
  public:
    // One entry per key of fontDict; fontDictRef (may be null) is the
    // reference of the Font dictionary itself.  No font is built yet.
    GfxFontDict(XRef *xrefA, Ref *fontDictRef, Dict *fontDict);
    ~GfxFontDict();

    GfxFontDict(const GfxFontDict &) = delete;
    GfxFontDict &operator=(const GfxFontDict &) = delete;

    // The font of a resource name, built on first use; null for an unknown
    // name or a font that failed.
    GfxFont *lookup(const char *tag);
    // The font of the first entry whose id is ref.
    GfxFont *lookupByRef(Ref ref);

    // Builds every entry first.
    int getNumFonts();
    GfxFont *getFont(int i);

    // A 31-bit hash of an object's contents (references not resolved).
    static int hashFontObject(Object *obj);

  private:
    static void hashFontObject1(Object *obj, FNVHash *h);
    // Feeds obj, found depth levels below the hashed object, into h.
    static void hashNestedFontObject(Object *obj, FNVHash *h, int depth);
    void load(const char *tag, GfxFontDictEntry *entry);
    void loadAll();

    XRef *xref;
    FontMapStore *store;  // the document's, once a referenced font was loaded
    GHash *fonts;         // resource name -> GfxFontDictEntry
    GList *fontList;      // GfxFont, in load order
    GList *heldFonts;     // the fonts of fontList that the document's store owns
    GList *ownedFonts;    // the others, owned
};

#endif
