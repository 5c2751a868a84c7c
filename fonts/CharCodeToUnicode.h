// Maps from a font's character codes (or a composite font's CIDs) to Unicode.
// A map is built from a ToUnicode CMap, from a 256- or 65,536-entry table,
// from a character collection's cidToUnicode file, from a unicodeToUnicode
// file, or is the identity.  Maps read from files are shared through an
// atomic reference count and are read-only once shared; a font that changes
// a map works on its own.
#ifndef VARN_CHARCODETOUNICODE_H
#define VARN_CHARCODETOUNICODE_H

#include <atomic>
#include <cstdint>

#include "fonts/CMap.h"
#include "fonts/PSTokenizer.h"

class GString;

typedef unsigned int Unicode;

#define maxUnicodeString 8

// A code that maps to two or more code points.
struct CharCodeToUnicodeString {
    CharCode c;
    Unicode u[maxUnicodeString];
    int len;
};

// Codes above this are never stored.
const CharCode ctuMaxCode = 0xffffff;
// At most this many codes map to several code points...
const int ctuMaxSMapLen = 1 << 18;
// ... and one ToUnicode CMap assigns at most this many codes in total (fewer
// in fuzz builds, as for table CMaps).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
const int64_t ctuMaxAssignments = (int64_t)1 << 18;
#else
const int64_t ctuMaxAssignments = (int64_t)1 << 22;
#endif

// Codes below this are held in one flat table; larger ones in 256-code
// pages made only where codes are stored.
const CharCode ctuFlatCodes = 0x10000;

struct ToUnicodeReadState;
class ReportLimiter;

class CharCodeToUnicode {
  public:
    // Maps every code to itself.
    static CharCodeToUnicode *makeIdentityMapping();
    // A copy of 256, resp. 65,536 code points (0: unmapped).
    static CharCodeToUnicode *make8BitToUnicode(Unicode *toUnicode);
    static CharCodeToUnicode *make16BitToUnicode(Unicode *toUnicode);
    // The map that a ToUnicode CMap defines; null when it yields no entry.
    // nBits is 8 for simple fonts, 16 for composite fonts.  Codes above
    // maxStoredCode (and above 0xff for nBits 8) are never looked up by the
    // font and are not stored; the map takes at most about maxBytes (-1: no
    // limit but the fixed ones), and past that keeps what fits.
    static CharCodeToUnicode *parseCMap(GString *buf, int nBits,
                                        CharCode maxStoredCode = ctuMaxCode, int64_t maxBytes = -1);
    // A collection's cidToUnicode file: one hexadecimal code point per line,
    // line i for CID i.  Null (reported) when the file does not open.
    static CharCodeToUnicode *parseCIDToUnicode(GString *fileName, GString *collection);
    // A unicodeToUnicode file: per line an input code point and up to eight
    // outputs, all hexadecimal.  Null (reported) when it does not open.
    static CharCodeToUnicode *parseUnicodeToUnicode(GString *fileName);

    ~CharCodeToUnicode();

    CharCodeToUnicode(const CharCodeToUnicode &) = delete;
    CharCodeToUnicode &operator=(const CharCodeToUnicode &) = delete;

    void incRefCnt();
    // References held right now; 1 means the caller's is the only one.
    int64_t getRefCnt() { return refCnt.load(std::memory_order_acquire); }
    // Deletes the map when the last reference goes.
    void decRefCnt();

    // 1 when the map's tag equals tagA.
    int match(GString *tagA);

    // Reads a ToUnicode CMap into this map; later entries overwrite earlier
    // ones.  Returns 1 when some entry was accepted.
    int mergeCMap(GString *buf, int nBits);

    // A new map with the same mappings and no tag, for a font that changes
    // a map it shares.
    CharCodeToUnicode *copy();

    // Replaces the mapping of code (below getLength()) by len code points.
    void setMapping(CharCode c, Unicode *u, int len);

    // Writes at most size code points of code c to u; returns their number,
    // 0 when c is unmapped.
    int mapToUnicode(CharCode c, Unicode *u, int size);

    // Number of codes the table covers: up to the end of the 256-code page
    // of the largest stored code (0 for the identity).
    CharCode getLength() { return highLen > mapLen ? highLen : mapLen; }
    int isIdentity() { return !map; }

    // The first code at or after c that may be mapped, skipping pages of
    // large codes that hold nothing; getLength() when there is none.  For
    // walking a sparse map:
    //   for (c = m->nextStoredCode(0); c < m->getLength(); c = m->nextStoredCode(c + 1))
    CharCode nextStoredCode(CharCode c);

    // Bytes the map holds (tables, multi-code-point entries and itself).
    int64_t getMemoryUsage();

  private:
    // A 256-entry map of zeros; takes the tag over (may be null).
    CharCodeToUnicode(GString *tagA);
    // Takes mapA over (or copies it when copyMap is set) and takes sMapA over.
    CharCodeToUnicode(GString *tagA, Unicode *mapA, CharCode mapLenA, int copyMap,
                      CharCodeToUnicodeString *sMapA, int sMapLenA, int sMapSizeA);

    int parseCMap1(PSTokenizerCharFunc getCharFunc, void *data, int nBits,
                   ToUnicodeReadState *state);
    void parseBFChars(PSTokenizer *tok, char *tok1, char *tok2, int n1, int n2, uint64_t maxCode,
                      ToUnicodeReadState *state, int *ok);
    void parseBFRanges(PSTokenizer *tok, char *tok1, char *tok2, char *tok3, int n1, int n2, int n3,
                       uint64_t maxCode, ToUnicodeReadState *state, int *ok);
    void parseCIDChars(PSTokenizer *tok, char *tok1, char *tok2, int n1, uint64_t maxCode,
                       ToUnicodeReadState *state, int *ok);
    void parseCIDRanges(PSTokenizer *tok, char *tok1, char *tok2, char *tok3, int n1, int n2,
                        uint64_t maxCode, ToUnicodeReadState *state, int *ok);
    void useToUnicodeCMap(const char *name, int nBits, ToUnicodeReadState *state, int *ok);
    void addMapping(CharCode code, char *uStr, int n, CharCode offset);
    void addMappingUnits(CharCode code, Unicode *u, int uLen, Unicode offset);
    void addMappingInt(CharCode code, Unicode u);
    void addRangeInt(CharCode lo, CharCode hi, Unicode first);
    int parseUTF16String(char *uStr, int n, Unicode *uOut);
    int growMap(CharCode code);
    Unicode *findEntry(CharCode code);
    Unicode *makeEntry(CharCode code);
    int allowBytes(int64_t n);
    void warn(const char *msg);
    void freeHigh();
    CharCodeToUnicodeString *findSMap(CharCode c);
    CharCodeToUnicodeString *appendSMap(CharCode c, int incr);
    void indexSMap(int i);
    void rebuildSMapIndex();

    GString *tag;
    Unicode *map;  // null: identity; codes below mapLen (at most ctuFlatCodes)
    CharCode mapLen;
    CharCodeToUnicodeString *sMap;
    int sMapLen;
    int sMapSize;
    // Codes from ctuFlatCodes on: high[code >> 16][(code >> 8) & 0xff] is
    // the page of the code, or null; highLen is the end of the last page.
    Unicode ***high;
    CharCode highLen;
    int64_t highBytes;
    int64_t maxBytes;        // -1: no limit of its own
    ReportLimiter *reports;  // while a CMap is being read
    // Open-addressing index of sMap by code: slot value i + 1 for sMap[i],
    // 0 for an empty slot; sMapIdxSize is 0 or a power of two.
    int *sMapIdx;
    int sMapIdxSize;
    int sMapFullReported;
    std::atomic<int64_t> refCnt;
};

//------------------------------------------------------------------------

// A fixed number of tagged maps, most recently used first.  No lock of its
// own: the configuration object calls it under its main mutex.
class CharCodeToUnicodeCache {
  public:
    CharCodeToUnicodeCache(int sizeA);
    ~CharCodeToUnicodeCache();

    CharCodeToUnicodeCache(const CharCodeToUnicodeCache &) = delete;
    CharCodeToUnicodeCache &operator=(const CharCodeToUnicodeCache &) = delete;

    // The map tagged tag with one reference for the caller, or null.
    CharCodeToUnicode *getCharCodeToUnicode(GString *tag);
    // Puts ctu in front; the cache takes its own reference.
    void add(CharCodeToUnicode *ctu);

  private:
    CharCodeToUnicode **cache;
    int size;
};

#endif
