// The cross-reference table of one document: where every indirect object
// lives (at a file offset, or inside an object stream), the trailer, the root
// reference and the encryption state.  The table is read from the file's
// cross-reference sections or, for a damaged file, rebuilt by scanning it;
// afterwards fetch() resolves references through two small caches that
// several threads may use at once.
#ifndef VARN_XREF_H
#define VARN_XREF_H

#include <pthread.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pdf/Decrypt.h"
#include "pdf/Object.h"

class BaseStream;
class Dict;
class ObjectStream;
class XRefPosSet;

//------------------------------------------------------------------------

// Data that another layer keeps for one document (the fonts' shared maps);
// the table owns it and deletes it with itself.
class XRefClientData {
  public:
    virtual ~XRefClientData() {}
};

// Why a document failed to open.
enum DocErrorCode {
    docErrNone = 0,
    docErrOpenFile = 1,    // the file did not open
    docErrBadCatalog = 2,  // the catalog was unreadable
    docErrDamaged = 3,     // the cross-reference information was unreadable
    docErrEncrypted = 4    // no usable security handler, or the passwords were refused
};

enum XRefEntryType {
    xrefEntryFree,          // also every unset entry
    xrefEntryUncompressed,  // at a file offset
    xrefEntryCompressed     // inside an object stream
};

struct XRefEntry {
    // Relative to the table's start; for a compressed entry the number of
    // its object stream; -1 while the entry is unset.
    FileOffset offset;
    // The generation; for a compressed entry the index inside the stream.
    int gen;
    XRefEntryType type;
};

struct XRefCacheEntry {
    int num;  // -1 when empty
    int gen;
    Object obj;
};

#define xrefCacheSize 16
#define objStrCacheSize 128
// An object stream not used for this many lookups may be dropped.
#define objStrCacheTimeout 1000

// Every object stream in the cache keeps its header and the decoded data
// its members needed; together they may keep at most this many bytes (the
// one used last always stays), so a file full of huge object streams cannot
// pin unbounded memory.
const long long objStrCacheBudget = 64LL * 1024 * 1024;

// Decoding object streams again and again (a cache too small for them)
// may produce this many bytes per document, plus
// objStrDecodePerFileByte for each byte of the file, plus
// objStrUsefulWorkFactor for each byte of the members that the decodes were
// made for; past that, decodes above objStrRedecodeMaxSize are refused.
const long long objStrDecodeAllowance = 512LL * 1024 * 1024;
const long long objStrDecodePerFileByte = 16;
const long long objStrUsefulWorkFactor = 64;
const long long objStrRedecodeMaxSize = 4LL * 1024 * 1024;

// Object numbers are absurd from this many above the file length on: no
// file of that size can hold so many objects, and the entry array is sized
// by the highest number.  The allowance keeps small files with sparse
// numbering working.
const int xrefObjNumAllowance = 65536;

//------------------------------------------------------------------------
// XRef
//------------------------------------------------------------------------

class XRef {
  public:
    // Reads the table of str (not owned), or rebuilds it by scanning the
    // file when repair is set.  A null str gives a table that is not ok.
    XRef(BaseStream *strA, int repair);
    ~XRef();

    XRef(const XRef &) = delete;
    XRef &operator=(const XRef &) = delete;

    int isOk() { return ok; }
    DocErrorCode getErrorCode() { return errCode; }
    // True when the table was built by the reconstruction the caller asked
    // for.
    int isRepaired() { return repaired; }

    // The newest trailer dictionary (objNone when none was read); its
    // references resolve through this table.
    Object *getTrailerDict() { return &trailerDict; }
    int getRootNum() { return rootNum; }
    int getRootGen() { return rootGen; }

    int getNumObjects() { return size; }
    // The largest object number that has an entry, or -1.
    int getMaxObjNum() { return maxObjNum; }
    // Entry num, or null outside 0 .. getNumObjects() - 1.
    XRefEntry *getEntry(int num) { return (num >= 0 && num < size) ? &entries[num] : nullptr; }

    FileOffset getLastXRefPos() { return lastXRefPos; }
    FileOffset getLastStartxrefPos() { return lastStartxrefPos; }

    // Resolves (num, gen) into obj, which the caller owns and frees, and
    // returns obj; a null object when the object cannot be had or recursion
    // has reached objectRecursionLimit.  recursion counts the fetches and
    // nesting levels already in progress.
    Object *fetch(int num, int gen, Object *obj, int recursion = 0);

    // The trailer's Info entry, resolved / as stored.
    Object *getDocInfo(Object *obj);
    Object *getDocInfoNF(Object *obj);

    // Filled in by the document once the security handler has authorised
    // the user; from then on strings and streams are decrypted.
    void setEncryption(int permFlagsA, int ownerPasswordOkA, unsigned char *fileKeyA,
                       int keyLengthA, int encVersionA, CryptAlgorithm encAlgorithmA);
    // False, leaving the outputs alone, when the document is not encrypted.
    int getEncryption(int *permFlagsA, int *ownerPasswordOkA, int *keyLengthA, int *encVersionA,
                      CryptAlgorithm *encAlgorithmA);

    // An owner-password authorisation grants everything unless ignoreOwnerPW
    // is set; otherwise the permission bit decides.
    int okToPrint(int ignoreOwnerPW = false) { return okTo(0x04, ignoreOwnerPW); }
    int okToChange(int ignoreOwnerPW = false) { return okTo(0x08, ignoreOwnerPW); }
    int okToCopy(int ignoreOwnerPW = false) { return okTo(0x10, ignoreOwnerPW); }
    int okToAddNotes(int ignoreOwnerPW = false) { return okTo(0x20, ignoreOwnerPW); }

    // The first "endstream" recorded by a reconstruction at or after
    // streamStart; false when none is known.
    int getStreamEnd(FileOffset streamStart, FileOffset *streamEnd);

    // The first "endstream" anywhere in the file at or after pos (a stream
    // position, as the parsers of this table see it); false when there is
    // none.  The file is scanned once, on first use, for every parser of the
    // document: streams without a usable /Length then cost a lookup each.
    int findEndstream(FileOffset pos, FileOffset *endstreamPos);

    // The bytes decoded so far for object streams (a stream dropped from the
    // cache and needed again counts again).
    long long getObjStrDecodedBytes() { return objStrDecodedBytes; }

    // For tests, which reach the limits with small files: tables built
    // afterwards use this object-stream cache budget, fixed part of the
    // decoding allowance (in place of objStrDecodeAllowance plus the
    // per-file-byte share) and objStrRedecodeMaxSize.  Zeros restore the
    // defaults.  Not for use while other threads build tables.
    static void setObjStrLimitsForNewTables(long long cacheBudget, long long decodeAllowance,
                                            long long redecodeMaxSize);

    // The decimal number at the start of s (0 unless s starts with a digit);
    // digits that would overflow are ignored.
    static FileOffset strToFileOffset(char *s);

  private:
    friend class ObjectStream;

    int okTo(int bit, int ignoreOwnerPW) {
        return (ownerPasswordOk && !ignoreOwnerPW) ? 1 : ((permFlags & bit) ? 1 : 0);
    }

    void readTable(int repair);
    void releaseAll();

    // Reading the cross-reference sections.
    FileOffset getStartXref();
    int readXRef(FileOffset *pos, XRefPosSet *posSet, int hybrid);
    int readXRefTable(FileOffset *pos, int offset, XRefPosSet *posSet);
    int readXRefStream(Stream *xrefStr, FileOffset *pos);
    int readXRefStreamSection(Stream *xrefStr, int *w, int first, int n);
    int readTableEntries(int first, int count);
    int readTableTrailer(FileOffset *pos, XRefPosSet *posSet);
    // Makes room for object numbers below needed, growing the array from 0
    // to 1024 entries and then by doubling; false for an absurd need.
    int growForSection(long long needed);
    void resizeEntries(int newSize);
    // Whether object number num can be given an entry; reports it when not.
    int objNumFits(long long num);
    void bindTrailerDict();

    // Reconstruction.
    int constructXRef();
    void scanFile(int **candidates, int *nCandidates);
    void readStreamCandidates(int *candidates, int nCandidates);
    void constructTrailerDict(FileOffset pos, FileOffset end);
    // Whether the object at entry e parses as a dictionary followed by
    // "stream" within the bytes up to the next object header.
    int candidateHasStream(XRefEntry *e);
    void scanEndstreams();
    void saveTrailerDict(Dict *dict, int isXRefStream);
    int rebuildTrailerDict();
    void setRebuiltTrailer(int num, int gen);
    int catalogGen(int num);
    int findLastCatalog(int withPages);
    std::vector<Ref> findPageObjects();
    int isTypedDict(int num, const char *type, const char *needed);
    int constructXRefEntry(int num, int gen, FileOffset pos, XRefEntryType type);
    char *constructObjectEntry(char *p, FileOffset pos, int *objNum);
    void constructObjectStreamEntries(Object *objStr, int objStrNum);
    void addStreamEnd(FileOffset pos);

    // Fetching.
    int lookupCache(int num, int gen, Object *obj);
    void addToCache(int num, int gen, Object *obj);
    void clearCache();
    Object *fetchUncompressed(int num, int gen, XRefEntry *e, Object *obj, int recursion);
    int readObjectAt(FileOffset offset, int num, int gen, Object *obj, int recursion);
    // Where the file holds "num gen obj" (relative to the table's start);
    // the file is scanned once, on the first entry found to be wrong.
    int findObjectHeader(int num, int gen, FileOffset *offset);
    void scanObjectHeaders();
    void reportMisplacedObject(int num, int gen, FileOffset found);
    int getObjectStreamObject(int objStrNum, int objIdx, int objNum, Object *obj, int recursion);
    int mayDecodeObjectStream(int objStrNum, ObjectStream *cached, int objIdx, int recursion);
    ObjectStream *getObjectStreamFromCache(int objStrNum);
    void takeObjectStreamFromCache(ObjectStream *objStr);
    void addObjectStreamToCache(ObjectStream *objStr);
    void cleanObjectStreamCache();
    ObjectStream *detachObjectStreamSlot(int i);

    BaseStream *str;  // not owned
    FileOffset start;
    XRefEntry *entries;
    int size;
    int maxObjNum;
    int rootNum, rootGen;
    int ok;
    DocErrorCode errCode;
    int repaired;
    Object trailerDict;
    FileOffset lastXRefPos;
    FileOffset lastStartxrefPos;
    FileOffset *streamEnds;  // absolute stream positions, ascending
    int streamEndsLen;
    int streamEndsSize;
    // Found by the reconstruction scan, ascending: where each trailer
    // dictionary starts, and where each object header starts.
    std::vector<FileOffset> trailerStarts;
    std::vector<FileOffset> objHeaderStarts;
    // Objects whose text names /Catalog or /Page, in file order.
    std::vector<int> catalogCandidates;
    std::vector<int> pageCandidates;
    // The page tree and catalog made for a file that lost them, as objects
    // rebuiltFirstNum, rebuiltFirstNum + 1 (-1 when there are none).
    std::vector<Object> rebuiltObjs;
    int rebuiltFirstNum;

    // Every "endstream" in the file, ascending, once endstreamsScanned.
    std::vector<FileOffset> endstreams;
    int endstreamsScanned;
    pthread_mutex_t endstreamsMutex;

    // Object headers found by scanning a file whose entries were wrong, by
    // (num << 32 | gen), once objHeadersScanned.
    std::unordered_map<long long, FileOffset> objHeaders;
    int objHeadersScanned;
    pthread_mutex_t objHeadersMutex;
    static constexpr int maxMisplacedReports = 10;
    std::atomic<int> misplacedReports;

    ObjectStream *objStrs[objStrCacheSize];
    int objStrCacheLength;
    // Lookup counts; unsigned so that a long-lived table wraps cleanly.
    unsigned int objStrLastUse[objStrCacheSize];
    unsigned int objStrTime;
    long long objStrCacheBytes;  // headers and data kept by the cached streams
    long long objStrCacheBudgetInUse;
    long long objStrDecodedBytes;
    long long objStrDecodeLimit;
    long long objStrUsefulBytes;  // member bytes delivered by the decodes
    long long objStrRedecodeMax;
    // Sizes of the object-stream decodes above objStrRedecodeMaxSize.
    std::unordered_map<int, long long> bigObjStrs;
    // Object streams that could not be read, with the least recursion depth
    // they failed at: a damaged stream is not decoded again for each of its
    // members, while one that failed only for being reached too deep (or
    // inside a cycle) is tried again from a shallower fetch.
    std::unordered_map<int, int> failedObjStrs;
    int objStrRefusalReported;
    pthread_mutex_t objStrsMutex;

    int encrypted;
    int permFlags;
    int ownerPasswordOk;
    unsigned char fileKey[32];
    int keyLength;
    int encVersion;
    CryptAlgorithm encAlgorithm;

    XRefCacheEntry cache[xrefCacheSize];
    pthread_mutex_t cacheMutex;

    // The length of the data from start to the end of str, and the object
    // numbers it can hold (see xrefObjNumAllowance).
    FileOffset fileLength;
    int objNumLimit;

  public:
    // The font layer's data for this document; made by the font layer.
    std::unique_ptr<XRefClientData> &getFontData() { return fontData; }

  private:
    std::unique_ptr<XRefClientData> fontData;
};

#endif
