/*
 * Turns CMap programs into a tree of 256-entry levels indexed by code bytes, then walks that tree
 * to cut strings into codes and find their CIDs. Reading a program creates a CMap, lets parse2
 * pass the character and range blocks through addCIDs to addRange, and ends with finishParse,
 * after which lookups only read. A used CMap has its entries copied in, so no link to it remains.
 * Ranges and copies draw on the same level and assignment budgets. The cache keeps the latest
 * named CMaps and is re-entered when a file it is loading uses another CMap.
 */
#include "fonts/CMap.h"

#include <cstdio>
#include <cstring>

#include "base/CharClasses.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Object.h"
#include "pdf/ObjectGuard.h"
#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"

//------------------------------------------------------------------------
// character sources and token helpers
//------------------------------------------------------------------------

static int getCharFromFile(void *data) {
    return fgetc((FILE *)data);
}

// An embedded stream, read up to cMapMaxStreamBytes.
struct CMapStreamSource {
    Stream *str;
    int64_t left;
};

static int getCharFromStream(void *data) {
    CMapStreamSource *src = (CMapStreamSource *)data;
    // At the limit one more byte is tried: a stream of exactly cMapMaxStreamBytes ends quietly, a
    // longer one is reported. Setting left to -1 then makes later calls return EOF without reading
    // or reporting again.
    if (src->left <= 0) {
        if (src->left == 0 && src->str->getChar() != EOF) {
            error(errSyntaxError, -1, "CMap stream too large; the rest is ignored");
        }
        src->left = -1;
        return EOF;
    }
    --src->left;
    return src->str->getChar();
}

// Leading sign and digits, like atoi, but saturating instead of overflowing.
long long CMap::parseDecimal(const char *s) {
    int neg = 0;
    if (*s == '-' || *s == '+') {
        neg = *s == '-';
        ++s;
    }
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Digits past the limit are skipped, not added. The last value let through is below 2^40,
        // so times ten plus nine it stays far inside a long long. "12ab" gives 12, and a string
        // without leading digits gives 0.
        if (v < ((long long)1 << 40)) {
            v = v * 10 + (*s - '0');
        }
    }
    return neg ? -v : v;
}

// n (at most 8) hexadecimal digits; 0 when one is not a hex digit.
static int parseHexCode(const char *s, int n, uint32_t *val) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d = hexDigitValue(s[i]);
        if (d < 0) {
            return 0;
        }
        v = (v << 4) | (uint32_t)d;
    }
    *val = v;
    return 1;
}

//------------------------------------------------------------------------
// usecmap nesting
//------------------------------------------------------------------------

// A used CMap is found through the cache or the configuration, whose calls
// carry no depth, so the nesting of one thread's CMap reading is counted
// here.  Once the limit is hit the rest of that outermost read skips its
// usecmaps too: a CMap that uses itself twice would otherwise branch.
static thread_local int useDepth = 0;
static thread_local int useChainCut = 0;

namespace {

// Counts one level of usecmap nesting for as long as it lives. A scope refused by the limit or by
// an earlier cut leaves the counter alone, so its destructor must not lower it either; entered
// records which case applies. The holder has to test ok() before loading anything.
class UseCMapScope {
  public:
    UseCMapScope() : entered(0) {
        if (useChainCut) {
            return;
        }
        if (useDepth >= cMapMaxUseDepth) {
            error(errSyntaxError, -1, "Too many nested usecmap references in CMap");
            useChainCut = 1;
            return;
        }
        ++useDepth;
        entered = 1;
    }
    ~UseCMapScope() {
        if (entered && --useDepth == 0) {
            useChainCut = 0;
        }
    }
    UseCMapScope(const UseCMapScope &) = delete;
    UseCMapScope &operator=(const UseCMapScope &) = delete;

    int ok() { return entered; }

  private:
    int entered;
};

}  // namespace

//------------------------------------------------------------------------
// CMap
//------------------------------------------------------------------------

CMap *CMap::parse(CMapCache *cache, GString *collectionA, GString *cMapNameA) {
    if (!GlobalParams::isSafeResourceName(cMapNameA)) {
        error(errSyntaxError, -1, "Bad CMap name '{0:t}' for '{1:t}' collection", cMapNameA,
              collectionA);
        return nullptr;
    }
    // A configured file is tried before the built-in names, so a file for Identity-H takes the
    // place of the built-in CMap.
    FILE *f = globalParams ? globalParams->findCMapFile(collectionA, cMapNameA) : nullptr;
    if (f) {
        CMap *cMap = nullptr;
        ReportLimiter reports;
        try {
            cMap = new CMap(new GString(collectionA), new GString(cMapNameA));
            cMap->reports = &reports;
            cMap->parse2(cache, &getCharFromFile, f);
        } catch (GMemException &) {
            fclose(f);
            if (cMap) {
                cMap->decRefCnt();
            }
            throw;
        }
        fclose(f);
        // Must run while reports still exists: it detaches the CMap from this local limiter.
        cMap->finishParse();
        return cMap;
    }
    if (!cMapNameA->cmp("Identity") || !cMapNameA->cmp("Identity-H")) {
        return new CMap(new GString(collectionA), new GString(cMapNameA), 0);
    }
    if (!cMapNameA->cmp("Identity-V")) {
        return new CMap(new GString(collectionA), new GString(cMapNameA), 1);
    }
    error(errSyntaxError, -1, "Couldn't find '{0:t}' CMap file for '{1:t}' collection", cMapNameA,
          collectionA);
    return nullptr;
}

CMap *CMap::parse(CMapCache *cache, GString *collectionA, Stream *str, int64_t maxBytes) {
    ReportLimiter reports;
    CMap *cMap = new CMap(new GString(collectionA), nullptr);
    try {
        cMap->reports = &reports;
        cMap->setMaxBytes(maxBytes);
        Dict *dict = str->getDict();
        if (dict) {
            Object obj;
            ObjectGuard objGuard(&obj);
            // The dictionary's UseCMap goes in before the stream's own program is read, so ranges
            // in the stream overwrite what was copied.
            if (!dict->lookup("UseCMap", &obj, 0)->isNull()) {
                cMap->useCMap(cache, &obj);
            }
            obj.free();
        }
        str->reset();
        CMapStreamSource src = {str, cMapMaxStreamBytes};
        cMap->parse2(cache, &getCharFromStream, &src);
        str->close();
    } catch (GMemException &) {
        cMap->reports = nullptr;
        cMap->decRefCnt();
        throw;
    }
    cMap->finishParse();
    return cMap;
}

CMap *CMap::parse(CMapCache *cache, GString *collectionA, Object *obj, int64_t maxBytes) {
    if (obj->isName()) {
        GString *name = new GString(obj->getName());
        CMap *cMap;
        if (cache) {
            // A caller with the cache already holds its lock.
            cMap = cache->getCMap(collectionA, name);
        } else if (globalParams) {
            cMap = globalParams->getCMap(collectionA, name);
        } else {
            cMap = parse(nullptr, collectionA, name);
        }
        if (!cMap) {
            error(errSyntaxError, -1, "Unknown CMap '{0:t}' for character collection '{1:t}'", name,
                  collectionA);
        }
        delete name;
        return cMap;
    }
    if (obj->isStream()) {
        return parse(nullptr, collectionA, obj->getStream(), maxBytes);
    }
    error(errSyntaxError, -1, "Invalid Encoding in Type 0 font");
    return nullptr;
}

CMap::CMap(GString *collectionA, GString *cMapNameA)
    : collection(collectionA),
      cMapName(cMapNameA),
      isIdent(0),
      wMode(0),
      vector(nullptr),
      refCnt(1),
      nVectors(0),
      maxVectors(cMapMaxVectors),
      nAssignments(0),
      budgetReported(0),
      reports(nullptr),
      maxCodeLen(1) {
    try {
        // Done in the body and not in the initializer list, since newVector reads nVectors and
        // maxVectors, which are initialized after vector. If it throws, the destructor does not
        // run, so the strings taken over are freed here.
        vector = newVector();
    } catch (GMemException &) {
        delete collection;
        delete cMapName;
        throw;
    }
}

// No table is built: getCID goes straight to its two-byte path, and maxCodeLen is set at once
// because finishParse is not called for these CMaps.
CMap::CMap(GString *collectionA, GString *cMapNameA, int wModeA)
    : collection(collectionA),
      cMapName(cMapNameA),
      isIdent(1),
      wMode(wModeA),
      vector(nullptr),
      refCnt(1),
      nVectors(0),
      maxVectors(cMapMaxVectors),
      nAssignments(0),
      budgetReported(0),
      reports(nullptr),
      maxCodeLen(2) {}

CMap::~CMap() {
    delete collection;
    delete cMapName;
    if (vector) {
        freeCMapVector(vector);
    }
}

void CMap::incRefCnt() {
    refCnt.fetch_add(1, std::memory_order_relaxed);
}

void CMap::decRefCnt() {
    if (refCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

int CMap::match(GString *collectionA, GString *cMapNameA) {
    return !collection->cmp(collectionA) && cMapName && !cMapName->cmp(cMapNameA);
}

CID CMap::getCID(const char *s, int len, CharCode *c, int *nUsed) {
    // Each byte picks an entry of the current level, and a vector entry leads to the next level.
    // With <000000> <1fffff> mapped from CID 0, the bytes 01 02 03 stop at entry 01, of kind 3 and
    // CID 0x10000: two more bytes give low = 0x0203, so the code is 0x010203 and the CID 0x10203.
    if (vector && len > 0) {
        CMapVectorEntry *vec = vector;
        CharCode code = 0;
        for (int n = 0; n < len; ++n) {
            CMapVectorEntry *entry = &vec[s[n] & 0xff];
            code = (code << 8) | (CharCode)(s[n] & 0xff);
            if (entry->kind == cMapEntryVector) {
                vec = entry->vector;
                continue;
            }
            // A leaf needs no further bytes, kinds 2 to 4 need 1 to 3. An unassigned leaf has CID
            // 0 and still ends the code, at the length where the walk stopped.
            int more = entry->kind == cMapEntryLeaf ? 0 : entry->kind - 1;
            if (len - (n + 1) < more) {
                break;
            }
            CharCode low = 0;
            for (int j = 1; j <= more; ++j) {
                low = (low << 8) | (CharCode)(s[n + j] & 0xff);
            }
            *c = (more ? code << (8 * more) : code) | low;
            *nUsed = n + 1 + more;
            return entry->cid + low;
        }
        // The string ends inside a multi-byte code.
    }
    // Reached without a table or when the string ends inside a code. An identity CMap turns 12 34
    // into code and CID 0x1234; otherwise one byte is used up and the CID is 0, so a caller
    // stepping by *nUsed moves on.
    if (isIdent && len >= 2) {
        *nUsed = 2;
        *c = ((s[0] & 0xff) << 8) + (s[1] & 0xff);
        return *c;
    }
    *nUsed = 1;
    *c = len > 0 ? (s[0] & 0xff) : 0;
    return 0;
}

int CMap::getMaxCodeBytes() {
    return maxCodeLen;
}

int CMap::maxCodeBytes(CMapVectorEntry *vec, int depth) {
    int best = 0;
    for (int i = 0; i < 256; ++i) {
        // The code length at a leaf is its depth plus one; a linear entry adds its remaining
        // bytes, so kind 3 in the first level counts 3. Unassigned leaves count too, since getCID
        // returns them as codes.
        int n = vec[i].kind == cMapEntryVector ? maxCodeBytes(vec[i].vector, depth + 1)
                                               : depth + 1 + (vec[i].kind ? vec[i].kind - 1 : 0);
        best = n > best ? n : best;
    }
    return best;
}

int64_t CMap::getMemoryUsage() {
    return (int64_t)sizeof(CMap) + (int64_t)nVectors * 256 * (int64_t)sizeof(CMapVectorEntry);
}

void CMap::setMaxBytes(int64_t maxBytes) {
    // A negative limit leaves cMapMaxVectors in force. Otherwise, with 4 KiB levels, 1 MiB allows
    // 256 of them.
    if (maxBytes < 0) {
        return;
    }
    int64_t n = maxBytes / (256 * (int64_t)sizeof(CMapVectorEntry));
    // The top level exists already and is always kept.
    maxVectors = n < 1 ? 1 : n < cMapMaxVectors ? (int)n : cMapMaxVectors;
}

// Called once the table is complete.
void CMap::finishParse() {
    int n = vector ? maxCodeBytes(vector, 0) : 0;
    maxCodeLen = isIdent && n < 2 ? 2 : n < 1 ? 1 : n;
    ReportLimiter *r = reports;
    reports = nullptr;
    if (r) {
        r->finish();
    }
}

//------------------------------------------------------------------------
// reading CMap programs
//------------------------------------------------------------------------

void CMap::parse2(CMapCache *cache, PSTokenizerCharFunc getCharFunc, void *data) {
    PSTokenizer tok(getCharFunc, data);
    char tok1[256], tok2[256], tok3[256];
    int n1, n2;
    tok.getToken(tok1, sizeof(tok1), &n1);
    // tok1 and tok2 are a sliding window of two tokens, since operands come before their operator
    // (/Name usecmap, 2 begincidrange) and a key before its value (/WMode 1). A branch that
    // consumes the pair reads a new tok1; the last branch shifts by one.
    while (tok.getToken(tok2, sizeof(tok2), &n2)) {
        if (!strcmp(tok2, "usecmap")) {
            if (tok1[0] == '/') {
                useCMap(cache, tok1 + 1);
            }
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else if (!strcmp(tok1, "/WMode")) {
            long long v = CMap::parseDecimal(tok2);
            wMode = (int)(v < -1000 ? -1000 : v > 1000 ? 1000 : v);
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else if (!strcmp(tok2, "begincidchar")) {
            parseCIDChars(&tok, tok1, tok2);
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else if (!strcmp(tok2, "begincidrange")) {
            parseCIDRanges(&tok, tok1, tok2, tok3);
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else {
            memcpy(tok1, tok2, n2 + 1);
            n1 = n2;
        }
    }
}

// The three token buffers are 256 bytes each.
void CMap::parseCIDChars(PSTokenizer *tok, char *tok1, char *tok2) {
    int n1, n2;
    while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "endcidchar")) {
        // A block that ends, or runs into its end keyword, between a code and its CID is given up;
        // complete entries before it are kept.
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endcidchar")) {
            reports->report(errSyntaxError, -1, "Illegal entry in cidchar block in CMap");
            break;
        }
        uint32_t code;
        int nBytes = (n1 - 2) / 2;
        // The token must be "<", an even number of hex digits for one to four bytes, and ">":
        // <8140> has n1 = 6 and so nBytes = 2. A bad entry is reported and costs only itself.
        if (n1 >= 4 && !(n1 & 1) && tok1[0] == '<' && tok1[n1 - 1] == '>' && nBytes <= 4 &&
            parseHexCode(tok1 + 1, n1 - 2, &code)) {
            addCIDs(code, code, nBytes, (CID)CMap::parseDecimal(tok2));
        } else {
            reports->report(errSyntaxError, -1, "Illegal entry in cidchar block in CMap");
        }
    }
}

void CMap::parseCIDRanges(PSTokenizer *tok, char *tok1, char *tok2, char *tok3) {
    int n1, n2, n3;
    while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "endcidrange")) {
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endcidrange") ||
            !tok->getToken(tok3, 256, &n3) || !strcmp(tok3, "endcidrange")) {
            reports->report(errSyntaxError, -1, "Illegal entry in cidrange block in CMap");
            break;
        }
        if (tok1[0] != '<' || tok2[0] != '<' || n1 != n2 || n1 < 4 || (n1 & 1)) {
            continue;
        }
        // The last byte of each token is taken to be the closing ">".
        uint32_t start, end;
        int nBytes = (n1 - 2) / 2;
        if (nBytes <= 4 && parseHexCode(tok1 + 1, n1 - 2, &start) &&
            parseHexCode(tok2 + 1, n2 - 2, &end)) {
            addCIDs(start, end, nBytes, (CID)CMap::parseDecimal(tok3));
        } else {
            reports->report(errSyntaxError, -1, "Illegal entry in cidrange block in CMap");
        }
    }
}

void CMap::useCMap(CMapCache *cache, const char *useName) {
    // Must live until the merge is done: loading the other CMap may run parse2 and so reach this
    // point again, one level deeper.
    UseCMapScope scope;
    if (!scope.ok()) {
        return;
    }
    GString *name = new GString(useName);
    CMap *subCMap;
    if (cache) {
        subCMap = cache->getCMap(collection, name);
    } else if (globalParams) {
        subCMap = globalParams->getCMap(collection, name);
    } else {
        subCMap = parse(nullptr, collection, name);
    }
    delete name;
    if (subCMap) {
        mergeUsedCMap(subCMap);
        subCMap->decRefCnt();
    }
}

void CMap::useCMap(CMapCache *cache, Object *obj) {
    UseCMapScope scope;
    if (!scope.ok()) {
        return;
    }
    CMap *subCMap = parse(cache, collection, obj);
    if (subCMap) {
        mergeUsedCMap(subCMap);
        subCMap->decRefCnt();
    }
}

// The writing mode stays this CMap's own.
void CMap::mergeUsedCMap(CMap *subCMap) {
    isIdent = subCMap->isIdent;
    if (!subCMap->vector || !vector || !spendAssignments(256)) {
        return;
    }
    // A source entry overwrites an equally long code even when it is unassigned (CID 0), so
    // usecmap has to come before the ranges meant to override it.
    for (int i = 0; i < 256; ++i) {
        if (!copyEntry(&vector[i], subCMap->vector[i], 1)) {
            return;
        }
    }
}

namespace {

// Entry i of the level that a linear entry stands for.
CMapVectorEntry linearChild(CMapVectorEntry linear, int i) {
    CMapVectorEntry child;
    int more = linear.kind - 1;
    // With one byte left the child must be a leaf: the plain kind - 1 would be 1, which means a
    // vector. An entry of kind 3 and CID 100 has, for i = 2, a child of kind 2 and CID 100 + 0x200
    // = 612.
    child.kind = more == 1 ? (int)cMapEntryLeaf : linear.kind - 1;
    child.cid = linear.cid + ((uint32_t)i << (8 * (more - 1)));
    return child;
}

}  // namespace

// Copies a used CMap's entry over this CMap's entry at the same place; 0
// once the table budget is spent.
int CMap::copyEntry(CMapVectorEntry *dest, CMapVectorEntry src, int depth) {
    if (src.kind == cMapEntryLeaf) {
        if (dest->kind != cMapEntryLeaf) {
            reports->report(errSyntaxError, -1, "Collision in usecmap");
        } else {
            dest->cid = src.cid;
        }
        return 1;
    }
    // Codes of the destination that are no longer than the source's are all
    // replaced by it.
    if (src.kind != cMapEntryVector && dest->kind != cMapEntryVector && dest->kind <= src.kind) {
        *dest = src;
        return 1;
    }
    // Tables are at most four levels deep (four-byte codes).
    if (depth >= 4 || !makeVector(dest) || !spendAssignments(256)) {
        return 0;
    }
    for (int i = 0; i < 256; ++i) {
        // makeVector has already spelled out the destination; a linear source is spelled out here
        // one child at a time, so both sides meet at the same byte.
        CMapVectorEntry child = src.kind == cMapEntryVector ? src.vector[i] : linearChild(src, i);
        if (!copyEntry(&dest->vector[i], child, depth + 1)) {
            return 0;
        }
    }
    return 1;
}

void CMap::addCIDs(uint32_t start, uint32_t end, int nBytes, CID firstCID) {
    // A range is dropped without a message when it is reversed, has bits beyond nBytes, or there
    // is no table. The length 4 is tested separately because a shift by 32 would be undefined for
    // a 32-bit value.
    if (nBytes < 1 || nBytes > 4 || (nBytes < 4 && (end >> (8 * nBytes)) != 0) || !vector ||
        start > end) {
        return;
    }
    addRange(vector, 0, 8 * (nBytes - 1), start, end, nBytes, firstCID);
}

// Assigns the codes start .. end (nBytes long) that lie below the level vec,
// which holds the codes base + (b << shift) for each byte b.  0 once the
// table budget is spent.
int CMap::addRange(CMapVectorEntry *vec, uint64_t base, int shift, uint32_t start, uint32_t end,
                   int nBytes, CID firstCID) {
    // Limits are 64 bits wide because the first level of four-byte codes spans 2^32. For <8140>
    // <817e> the first level has shift 8 and bLo = bHi = 0x81; the call below it has base 0x8100,
    // shift 0 and bytes 0x40 to 0x7e.
    uint64_t span = (uint64_t)1 << shift;
    uint64_t levelEnd = base + 256 * span - 1;
    int bLo = (int)(((start > base ? start : base) - base) >> shift);
    int bHi = (int)(((end < levelEnd ? end : levelEnd) - base) >> shift);
    if (!spendAssignments(bHi - bLo + 1)) {
        return 0;
    }
    for (int b = bLo; b <= bHi; ++b) {
        CMapVectorEntry *entry = &vec[b];
        uint64_t subLo = base + (uint64_t)b * span;
        uint64_t subHi = subLo + span - 1;
        // For an entry that begins before start this difference wraps, but such an entry is not
        // assigned here: it is split further, and only fully covered ones use cid.
        CID cid = firstCID + (uint32_t)(subLo - start);
        if (shift == 0) {
            if (entry->kind != cMapEntryLeaf) {
                reportInvalidCID((uint32_t)base, nBytes);
            } else {
                entry->cid = cid;
            }
            continue;
        }
        int linearKind = cMapEntryLinear + shift / 8 - 1;
        // Whole levels become one linear entry, unless longer codes live
        // there: each of those is a collision to report.
        if (start <= subLo && subHi <= end && entry->kind != cMapEntryVector &&
            entry->kind <= linearKind) {
            // <0000> <ffff> from CID 0 stops here 256 times: shift 8 gives kind 2, and entry 0x12
            // gets CID 0x1200.
            entry->kind = linearKind;
            entry->cid = cid;
            continue;
        }
        if (!makeVector(entry) ||
            !addRange(entry->vector, subLo, shift - 8, start, end, nBytes, firstCID)) {
            return 0;
        }
    }
    return 1;
}

void CMap::reportInvalidCID(uint32_t page, int nBytes) {
    if (reports) {
        reports->report(errSyntaxError, -1, "Invalid CID ({0:x} [{1:d} bytes]) in CMap", (int)page,
                        nBytes);
    } else {
        error(errSyntaxError, -1, "Invalid CID ({0:x} [{1:d} bytes]) in CMap", (int)page, nBytes);
    }
}

// Makes *entry a level of its own: a leaf's CID is dropped (longer codes
// replace it), a linear entry is spelled out.  0 once the budget is spent.
int CMap::makeVector(CMapVectorEntry *entry) {
    if (entry->kind == cMapEntryVector) {
        return 1;
    }
    CMapVectorEntry *vec = newVector();
    if (!vec) {
        return 0;
    }
    if (entry->kind != cMapEntryLeaf) {
        for (int i = 0; i < 256; ++i) {
            vec[i] = linearChild(*entry, i);
        }
    }
    // cid and vector share storage, so the pointer may be set only after linearChild has read the
    // CID for all 256 entries.
    entry->kind = cMapEntryVector;
    entry->vector = vec;
    return 1;
}

// A zeroed level, or null once the table has reached its size limit.
CMapVectorEntry *CMap::newVector() {
    if (nVectors >= maxVectors) {
        if (!budgetReported) {
            error(errSyntaxError, -1, "CMap table too large; further entries are ignored");
            budgetReported = 1;
        }
        return nullptr;
    }
    CMapVectorEntry *vec = (CMapVectorEntry *)gmallocn(256, sizeof(CMapVectorEntry));
    // Zero is cMapEntryLeaf with CID 0, so a new level reads as 256 unassigned codes.
    memset((void *)vec, 0, 256 * sizeof(CMapVectorEntry));
    ++nVectors;
    return vec;
}

int CMap::spendAssignments(int64_t n) {
    // A request is granted whole or not at all; a refused one spends nothing.
    if (nAssignments + n > cMapMaxAssignments) {
        if (!budgetReported) {
            error(errSyntaxError, -1, "CMap table too large; further entries are ignored");
            budgetReported = 1;
        }
        return 0;
    }
    nAssignments += n;
    return 1;
}

void CMap::freeCMapVector(CMapVectorEntry *vec) {
    for (int i = 0; i < 256; ++i) {
        if (vec[i].kind == cMapEntryVector) {
            freeCMapVector(vec[i].vector);
        }
    }
    gfree(vec);
}

//------------------------------------------------------------------------
// CMapCache
//------------------------------------------------------------------------

CMapCache::CMapCache() {
    // Used slots stay packed at the front, and lookups stop at the first null.
    for (int i = 0; i < cMapCacheSize; ++i) {
        cache[i] = nullptr;
    }
}

CMapCache::~CMapCache() {
    for (int i = 0; i < cMapCacheSize; ++i) {
        if (cache[i]) {
            cache[i]->decRefCnt();
        }
    }
}

CMap *CMapCache::getCMap(GString *collection, GString *cMapName) {
    for (int i = 0; i < cMapCacheSize && cache[i]; ++i) {
        if (cache[i]->match(collection, cMapName)) {
            CMap *cMap = cache[i];
            for (int j = i; j >= 1; --j) {
                cache[j] = cache[j - 1];
            }
            cache[0] = cMap;
            cMap->incRefCnt();
            return cMap;
        }
    }
    // Reading may re-enter this cache through usecmap and reorder its slots, so no slot found
    // earlier is relied on afterwards. The new CMap is entered only when complete: one that uses
    // itself misses again until the nesting limit cuts it.
    CMap *cMap = CMap::parse(this, collection, cMapName);
    if (!cMap) {
        return nullptr;
    }
    if (cache[cMapCacheSize - 1]) {
        cache[cMapCacheSize - 1]->decRefCnt();
    }
    for (int j = cMapCacheSize - 1; j >= 1; --j) {
        cache[j] = cache[j - 1];
    }
    cache[0] = cMap;
    // The reference from construction now belongs to the cache; this one is the caller's.
    cMap->incRefCnt();
    return cMap;
}
