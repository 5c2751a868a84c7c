#include "fonts/CMap.h"

#include <cstdio>
#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Object.h"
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
        if (v < ((long long)1 << 40)) {
            v = v * 10 + (*s - '0');
        }
    }
    return neg ? -v : v;
}

int CMap::hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// n (at most 8) hexadecimal digits; 0 when one is not a hex digit.
static int parseHexCode(const char *s, int n, uint32_t *val) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d = CMap::hexDigitValue(s[i]);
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
    FILE *f = globalParams ? globalParams->findCMapFile(collectionA, cMapNameA) : nullptr;
    if (f) {
        CMap *cMap = new CMap(new GString(collectionA), new GString(cMapNameA));
        cMap->parse2(cache, &getCharFromFile, f);
        fclose(f);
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

CMap *CMap::parse(CMapCache *cache, GString *collectionA, Stream *str) {
    CMap *cMap = new CMap(new GString(collectionA), nullptr);
    Dict *dict = str->getDict();
    if (dict) {
        Object obj;
        if (!dict->lookup("UseCMap", &obj, 0)->isNull()) {
            cMap->useCMap(cache, &obj);
        }
        obj.free();
    }
    str->reset();
    CMapStreamSource src = {str, cMapMaxStreamBytes};
    cMap->parse2(cache, &getCharFromStream, &src);
    str->close();
    return cMap;
}

CMap *CMap::parse(CMapCache *cache, GString *collectionA, Object *obj) {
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
        return parse(nullptr, collectionA, obj->getStream());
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
      nAssignments(0),
      budgetReported(0) {
    vector = newVector();
}

CMap::CMap(GString *collectionA, GString *cMapNameA, int wModeA)
    : collection(collectionA),
      cMapName(cMapNameA),
      isIdent(1),
      wMode(wModeA),
      vector(nullptr),
      refCnt(1),
      nVectors(0),
      nAssignments(0),
      budgetReported(0) {}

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
    if (vector && len > 0) {
        CMapVectorEntry *vec = vector;
        CharCode code = 0;
        for (int n = 0; n < len; ++n) {
            int byte = s[n] & 0xff;
            code = (code << 8) | (CharCode)byte;
            if (!vec[byte].isVector) {
                *c = code;
                *nUsed = n + 1;
                return vec[byte].cid;
            }
            vec = vec[byte].vector;
        }
        // The string ends inside a multi-byte code.
    }
    if (isIdent && len >= 2) {
        *nUsed = 2;
        *c = ((s[0] & 0xff) << 8) + (s[1] & 0xff);
        return *c;
    }
    *nUsed = 1;
    *c = len > 0 ? (s[0] & 0xff) : 0;
    return 0;
}

//------------------------------------------------------------------------
// reading CMap programs
//------------------------------------------------------------------------

void CMap::parse2(CMapCache *cache, PSTokenizerCharFunc getCharFunc, void *data) {
    PSTokenizer tok(getCharFunc, data);
    char tok1[256], tok2[256], tok3[256];
    int n1, n2;
    tok.getToken(tok1, sizeof(tok1), &n1);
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
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endcidchar")) {
            error(errSyntaxError, -1, "Illegal entry in cidchar block in CMap");
            break;
        }
        uint32_t code;
        int nBytes = (n1 - 2) / 2;
        if (n1 >= 4 && !(n1 & 1) && tok1[0] == '<' && tok1[n1 - 1] == '>' && nBytes <= 4 &&
            parseHexCode(tok1 + 1, n1 - 2, &code)) {
            addCIDs(code, code, nBytes, (CID)CMap::parseDecimal(tok2));
        } else {
            error(errSyntaxError, -1, "Illegal entry in cidchar block in CMap");
        }
    }
}

void CMap::parseCIDRanges(PSTokenizer *tok, char *tok1, char *tok2, char *tok3) {
    int n1, n2, n3;
    while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "endcidrange")) {
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endcidrange") ||
            !tok->getToken(tok3, 256, &n3) || !strcmp(tok3, "endcidrange")) {
            error(errSyntaxError, -1, "Illegal entry in cidrange block in CMap");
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
            error(errSyntaxError, -1, "Illegal entry in cidrange block in CMap");
        }
    }
}

void CMap::useCMap(CMapCache *cache, const char *useName) {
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
    if (subCMap->vector && vector) {
        copyVector(vector, subCMap->vector, 0);
    }
}

void CMap::copyVector(CMapVectorEntry *dest, CMapVectorEntry *src, int depth) {
    // Tables are at most four levels deep (four-byte codes).
    if (depth >= 4 || !spendAssignments(256)) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        if (src[i].isVector) {
            if (!dest[i].isVector) {
                CMapVectorEntry *vec = newVector();
                if (!vec) {
                    return;
                }
                dest[i].isVector = 1;
                dest[i].vector = vec;
            }
            copyVector(dest[i].vector, src[i].vector, depth + 1);
        } else if (dest[i].isVector) {
            error(errSyntaxError, -1, "Collision in usecmap");
        } else {
            dest[i].cid = src[i].cid;
        }
    }
}

void CMap::addCIDs(uint32_t start, uint32_t end, int nBytes, CID firstCID) {
    if (nBytes < 1 || nBytes > 4 || (nBytes < 4 && (end >> (8 * nBytes)) != 0) || !vector) {
        return;
    }
    uint32_t startPage = start & ~(uint32_t)0xff;
    uint32_t endPage = end & ~(uint32_t)0xff;
    // A 64-bit counter, so that the last page of the code space ends the walk.
    for (uint64_t page = startPage; page <= endPage; page += 256) {
        CMapVectorEntry *vec = vector;
        for (int k = nBytes - 1; k >= 1; --k) {
            int byte = (int)((page >> (8 * k)) & 0xff);
            if (!vec[byte].isVector) {
                CMapVectorEntry *next = newVector();
                if (!next) {
                    return;
                }
                vec[byte].isVector = 1;
                vec[byte].vector = next;
            }
            vec = vec[byte].vector;
        }
        int lo = page == startPage ? (int)(start & 0xff) : 0;
        int hi = page == endPage ? (int)(end & 0xff) : 255;
        if (hi < lo) {
            continue;
        }
        if (!spendAssignments(hi - lo + 1)) {
            return;
        }
        for (int b = lo; b <= hi; ++b) {
            if (vec[b].isVector) {
                error(errSyntaxError, -1, "Invalid CID ({0:x} [{1:d} bytes]) in CMap", (int)page,
                      nBytes);
            } else {
                vec[b].cid = firstCID + ((uint32_t)(page + b) - start);
            }
        }
    }
}

// A zeroed level, or null once the table has reached its size limit.
CMapVectorEntry *CMap::newVector() {
    if (nVectors >= cMapMaxVectors) {
        if (!budgetReported) {
            error(errSyntaxError, -1, "CMap table too large; further entries are ignored");
            budgetReported = 1;
        }
        return nullptr;
    }
    CMapVectorEntry *vec = (CMapVectorEntry *)gmallocn(256, sizeof(CMapVectorEntry));
    memset((void *)vec, 0, 256 * sizeof(CMapVectorEntry));
    ++nVectors;
    return vec;
}

int CMap::spendAssignments(int64_t n) {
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
        if (vec[i].isVector) {
            freeCMapVector(vec[i].vector);
        }
    }
    gfree(vec);
}

//------------------------------------------------------------------------
// CMapCache
//------------------------------------------------------------------------

CMapCache::CMapCache() {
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
    cMap->incRefCnt();
    return cMap;
}
