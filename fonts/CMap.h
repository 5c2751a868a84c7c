// CMaps: how the bytes of a composite font's string split into codes of one
// to four bytes and which CID each code selects.  A CMap is either a table
// (read from a CMap file found through the configuration, or from a stream
// embedded in the PDF) or one of the built-in identity CMaps.  Once parse()
// returns, a CMap is read-only and shared through an atomic reference count.
#ifndef VARN_CMAP_H
#define VARN_CMAP_H

#include <atomic>
#include <cstdint>

#include "fonts/PSTokenizer.h"

class GString;
class Object;
class Stream;
class CMapCache;
class ReportLimiter;
struct CMapVectorEntry;

typedef unsigned int CharCode;
typedef unsigned int CID;

// How deep usecmap / UseCMap references may nest, between files and
// embedded streams alike, and in ToUnicode CMaps too.  Deeper chains (a CMap
// that uses itself, directly or through others) are cut with a message.
const int cMapMaxUseDepth = 16;

// A table CMap may hold at most this many 256-entry levels (4 KiB each)...
// and its ranges may assign at most this many codes in total, so a hostile
// range cannot cost unbounded time either.  Fuzz builds run the same checks
// with smaller numbers: an input that reaches a limit then costs milliseconds,
// not most of a second.
// An embedded CMap stream is read for at most this many decoded bytes (the
// largest published CMap files are about 330 KB): a chain of filters can
// expand a few hundred bytes into gigabytes.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
const int64_t cMapMaxStreamBytes = (int64_t)1 << 20;
#else
const int64_t cMapMaxStreamBytes = (int64_t)4 << 20;
#endif

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
const int cMapMaxVectors = 512;
const int64_t cMapMaxAssignments = (int64_t)1 << 18;
#else
const int cMapMaxVectors = 8192;
const int64_t cMapMaxAssignments = (int64_t)1 << 24;
#endif

class CMap {
  public:
    // The CMap of that name for the collection: from a CMap file when one
    // is configured, else a built-in identity CMap ("Identity", "Identity-H",
    // "Identity-V"); null (reported) when neither exists.
    static CMap *parse(CMapCache *cache, GString *collectionA, GString *cMapNameA);

    // Token helpers of the text map readers (CMaps, ToUnicode CMaps and
    // map files).  Leading sign and digits, like atoi, but saturating
    // instead of overflowing:
    static long long parseDecimal(const char *s);
    // A CMap read from an embedded stream; never null.  Its table takes at
    // most maxBytes (-1: the fixed limit alone); past that, what fits stays.
    static CMap *parse(CMapCache *cache, GString *collectionA, Stream *str, int64_t maxBytes = -1);
    // A Type 0 font's Encoding (or a UseCMap) entry: a name or a stream;
    // null (reported) for anything else.  maxBytes as above, for a stream.
    static CMap *parse(CMapCache *cache, GString *collectionA, Object *obj, int64_t maxBytes = -1);

    ~CMap();

    CMap(const CMap &) = delete;
    CMap &operator=(const CMap &) = delete;

    void incRefCnt();
    // References held right now; 1 means the caller's is the only one.
    int64_t getRefCnt() { return refCnt.load(std::memory_order_acquire); }
    // Deletes the CMap when the last reference goes.
    void decRefCnt();

    GString *getCollection() { return collection; }
    // Null for a CMap read from an embedded stream.
    GString *getCMapName() { return cMapName; }
    int getWMode() { return wMode; }
    int getIsIdent() { return isIdent; }

    // 1 when both names equal this CMap's.
    int match(GString *collectionA, GString *cMapNameA);

    // The CID of the code that starts s (len bytes); *c receives the code
    // and *nUsed its length in bytes (1 when len <= 0).
    CID getCID(const char *s, int len, CharCode *c, int *nUsed);

    // The length in bytes of the longest code getCID can return (2 for the
    // identity CMaps).
    int getMaxCodeBytes();

    // Bytes the CMap holds (its table and itself).
    int64_t getMemoryUsage();

  private:
    // A table CMap; takes both strings over.
    CMap(GString *collectionA, GString *cMapNameA);
    // An identity CMap; takes both strings over.
    CMap(GString *collectionA, GString *cMapNameA, int wModeA);

    void parse2(CMapCache *cache, PSTokenizerCharFunc getCharFunc, void *data);
    void parseCIDChars(PSTokenizer *tok, char *tok1, char *tok2);
    void parseCIDRanges(PSTokenizer *tok, char *tok1, char *tok2, char *tok3);
    void useCMap(CMapCache *cache, const char *useName);
    void useCMap(CMapCache *cache, Object *obj);
    void mergeUsedCMap(CMap *subCMap);
    void setMaxBytes(int64_t maxBytes);
    void finishParse();
    void reportInvalidCID(uint32_t page, int nBytes);
    int copyEntry(CMapVectorEntry *dest, CMapVectorEntry src, int depth);
    void addCIDs(uint32_t start, uint32_t end, int nBytes, CID firstCID);
    int addRange(CMapVectorEntry *vec, uint64_t base, int shift, uint32_t start, uint32_t end,
                 int nBytes, CID firstCID);
    int makeVector(CMapVectorEntry *entry);
    CMapVectorEntry *newVector();
    int spendAssignments(int64_t n);
    static void freeCMapVector(CMapVectorEntry *vec);
    static int maxCodeBytes(CMapVectorEntry *vec, int depth);

    GString *collection;
    GString *cMapName;
    int isIdent;
    int wMode;
    CMapVectorEntry *vector;  // 256 entries by first byte; null for identity CMaps
    std::atomic<int64_t> refCnt;

    // Table budget while the CMap is being read.
    int nVectors;
    int maxVectors;
    int64_t nAssignments;
    int budgetReported;
    ReportLimiter *reports;  // while the CMap is being read
    int maxCodeLen;          // set when the CMap is complete
};

// An entry of a table level.  A range that fills whole levels is kept as one
// linear entry instead of a tree of levels: the code's remaining bytes, read
// as a number, are added to its CID.  So <000000> <1fffff> takes 32 entries
// of the first level, not 8,000 levels.
enum CMapEntryKind {
    cMapEntryLeaf = 0,    // cid is the code's CID
    cMapEntryVector = 1,  // vector holds the 256 entries of the next byte
    cMapEntryLinear = 2   // kinds 2 to 4: 1 to 3 more bytes; cid is the CID of the first code
};

struct CMapVectorEntry {
    int kind;
    union {
        CMapVectorEntry *vector;  // owned: the 256 entries of the next byte
        CID cid;
    };
};

//------------------------------------------------------------------------

// The four CMaps used last, most recent first.  No lock of its own: the
// configuration object holds its CMap-cache mutex around every call.
class CMapCache {
  public:
    CMapCache();
    ~CMapCache();

    CMapCache(const CMapCache &) = delete;
    CMapCache &operator=(const CMapCache &) = delete;

    // The named CMap with one reference for the caller, parsed (with this
    // cache) on a miss; null when it cannot be had.
    CMap *getCMap(GString *collection, GString *cMapName);

  private:
    static const int cMapCacheSize = 4;

    CMap *cache[cMapCacheSize];
};

#endif
