// Reader for TrueType and OpenType font programs held in memory: a plain
// sfnt file, one face of a TrueType collection, or the first sfnt resource of
// a Mac dfont.  Everything is read when the object is made; a font that does
// not parse is not created.  No messages are reported.
#ifndef VARN_FOFITRUETYPE_H
#define VARN_FOFITRUETYPE_H

#include "fontfiles/FoFiBase.h"

class GHash;
class GString;
class FoFiType1C;

// One table directory entry that lies inside the file.
struct TrueTypeTable {
    unsigned int tag;  // the four tag bytes, big-endian
    unsigned int checksum;
    int offset;      // absolute position in the buffer
    int origOffset;  // used by the writers
    int len;
};

// One usable cmap encoding record.
struct TrueTypeCmap {
    int platform;
    int encoding;
    int offset;  // absolute position of the subtable
    int len;     // the subtable's 16-bit length field
    int fmt;
};

// A writer's record per glyph (glyphs 0 .. nGlyphs, the last being the end
// sentinel of the loca table).
struct TrueTypeLoca {
    int idx;
    int origOffset;
    int newOffset;
    int len;
};

class FoFiTrueType : public FoFiBase {
  public:
    // Parses face fontNum of the caller's buffer (neither copied nor freed);
    // null when it does not parse.
    static FoFiTrueType *make(char *fileA, int lenA, int fontNum, int allowHeadlessCFF = 0);
    // Reads and owns the whole file; a name ending in ".dfont" is read as a
    // Mac resource file.
    static FoFiTrueType *load(const char *fileName, int fontNum, int allowHeadlessCFF = 0);

    ~FoFiTrueType() override;

    int getNumCmaps() { return nCmaps; }
    // i in 0 .. getNumCmaps() - 1, not tested.
    int getCmapPlatform(int i) { return cmaps[i].platform; }
    int getCmapEncoding(int i) { return cmaps[i].encoding; }
    int getCmapFormat(int i) { return cmaps[i].fmt; }
    // Index of the first record with this platform and encoding, or -1.
    int findCmap(int platform, int encoding);
    // The glyph of code c in cmap subtable i; 0 when there is none.
    int mapCodeToGID(int i, int c);
    // The glyph carrying a post-table name; 0 when there is none.
    int mapNameToGID(const char *name);

    // For OpenType CFF fonts: the "CFF " table inside the buffer.
    int getCFFBlock(char **start, int *length);
    // For OpenType CFF fonts: a new gmalloc'ed CID-to-glyph array (count 0
    // and null otherwise).
    int *getCIDToGIDMap(int *nCIDs);
    // For OpenType CFF fonts: the CFF font matrix; other fonts leave mat
    // untouched.
    void getFontMatrix(double *mat);

    // 4 no restriction known, 3 installable, 2 editable, 1 print and
    // preview, 0 restricted.
    int getEmbeddingRights();
    // True for the known CJK fonts whose glyphs are built by their hinting
    // instructions.
    int checkForTrickyCJK();

    int getNumGlyphs() { return nGlyphs; }
    int isOpenTypeCFF() { return openTypeCFF; }
    int isHeadlessCFF() { return headlessCFF; }
    void getBBox(int *xMin, int *yMin, int *xMax, int *yMax);

    // Writers of other font formats.  The first three only for OpenType CFF
    // fonts (the CFF data converted by FoFiType1C), the others only for
    // TrueType-flavoured fonts; a font of the other kind writes nothing.
    void convertToType1(const char *psName, const char **newEncoding, int ascii,
                        FoFiOutputFunc outputFunc, void *outputStream);
    void convertToCIDType0(const char *psName, int *codeMap, int nCodes, FoFiOutputFunc outputFunc,
                           void *outputStream);
    void convertToType0(const char *psName, int *codeMap, int nCodes, FoFiOutputFunc outputFunc,
                        void *outputStream);
    void convertToType42(const char *psName, const char **encoding, int *codeToGID,
                         FoFiOutputFunc outputFunc, void *outputStream);
    void convertToCIDType2(const char *psName, int *cidMap, int nCIDs, int needVerticalMetrics,
                           FoFiOutputFunc outputFunc, void *outputStream);
    void convertToType0(const char *psName, int *cidMap, int nCIDs, int needVerticalMetrics,
                        FoFiOutputFunc outputFunc, void *outputStream);
    // The font as a TrueType file, repaired and given the name, the
    // code-to-glyph cmap or the replacement cmap when asked: 1 when rebuilt,
    // 0 when written unchanged or not at all.
    int writeTTF(FoFiOutputFunc outputFunc, void *outputStream, const char *name, int *codeToGID,
                 unsigned char *replacementCmapTable, int replacementCmapTableLen);

    // The big-endian 32-bit word sum of data, a final partial word padded
    // with zero bytes.
    static unsigned int computeTableChecksum(const unsigned char *data, int length);

  protected:
    FoFiTrueType(char *fileA, int lenA, int freeFileDataA, int isDfontA);

    void parse(int fontNum, int allowHeadlessCFF);
    void parseTTC(int fontNum, int *pos);
    void parseDfont(int fontNum, int *offset, int *pos);
    // Index of the first table with this tag, or -1.
    int seekTable(const char *tag);
    void readPostTable();

    TrueTypeTable *tables;
    int nTables;
    TrueTypeCmap *cmaps;
    int nCmaps;
    int nGlyphs;
    int locaFmt;
    int bbox[4];
    GHash *nameToGID;
    int openTypeCFF;
    int headlessCFF;
    int isDfont;
    int isTTC;
    int parsedOk;

    void cvtEncoding(const char **encoding, FoFiOutput *out);
    void cvtCharStrings(const char **encoding, int *codeToGID, FoFiOutput *out);
    void cvtSfnts(FoFiOutput *out, GString *name, int needVerticalMetrics, int *maxUsedGlyph);
    void dumpString(const unsigned char *s, int len, FoFiOutput *out);

  private:
    static FoFiTrueType *finishMake(FoFiTrueType *ff, int fontNum, int allowHeadlessCFF);
    void readTableDirectory(int pos, int topOffset);
    int checkRequiredTables();
    void readCmaps();
    void readPostNamesV2(const TrueTypeTable *post);
    void readPostNamesV25(const TrueTypeTable *post);
    void addPostName(const char *name, int nameLen, int gid);
    int mapCodeToGIDFormat4(const TrueTypeCmap *cmap, int c);
    int mapCodeToGIDFormat12(const TrueTypeCmap *cmap, int c);

    // Writer steps.
    FoFiType1C *makeCFF();
    void writePSHeader(FoFiOutput *out);
    TrueTypeLoca *readLocaRecords(int *clamped);
    void sizeGlyphs(TrueTypeLoca *locaTable);
    unsigned char *copyFontBytes(long long pos, int len);
    unsigned int fontBytesChecksum(long long pos, int len);
    void writeFontBytes(FoFiOutput *out, long long pos, int len);
    void writeCIDMap(FoFiOutput *out, int *cidMap, int nCIDs);
    void writeIdentityCIDMap(FoFiOutput *out);
    void writeType42Descendant(FoFiOutput *out, GString *psName, int block, int *cidMap, int n);
};

#endif
