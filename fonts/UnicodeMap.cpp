/*
 * Turns code points into the bytes of an output encoding, and loads and caches such maps. parse
 * reads a file line by line; parseLine stores short codes through addRange and long ones through
 * addExt, and mapUnicode later searches the ranges first and the extended entries second.
 * getUnicodeMap answers from its cache or calls parse, and hands out a counted reference that the
 * caller gives back with decRefCnt. Ranges keep the order of the file or table, and the binary
 * search relies on that order being ascending by start.
 */
#include "fonts/UnicodeMap.h"

#include <cstring>

#include "base/CharClasses.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "fonts/CMap.h"
#include "pdf/Error.h"
#include "pdf/ReportLimiter.h"

namespace {

const int mapLineSize = 256;

// Map-file lines: a single code point or a range, then the output code.
const int maxMapTokens = 3;

// A range holds its output in 32 bits; longer codes (ten or more hex
// digits) need an extended entry, which only a single code point may have.
const int maxRangeCodeChars = 9;

int isMapSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits line in place at white space; stores up to maxTokens tokens and
// returns how many it stored.
int splitTokens(char *line, char **tokens, int maxTokens) {
    int n = 0;
    char *p = line;
    // Text after the last wanted token is left unread, so with three tokens allowed a fourth word
    // on a map line has no effect.
    while (n < maxTokens) {
        while (*p && isMapSpace(*p)) {
            ++p;
        }
        if (!*p) {
            break;
        }
        tokens[n++] = p;
        while (*p && !isMapSpace(*p)) {
            ++p;
        }
        if (*p) {
            *p++ = '\0';
        }
    }
    return n;
}

}  // namespace

//------------------------------------------------------------------------
// UnicodeMap
//------------------------------------------------------------------------

int UnicodeMap::readHex(const char *s, int maxDigits, unsigned int *val) {
    // The prefix is skipped only in unlimited reads and only when a hex digit follows it;
    // otherwise the leading "0" is read as the number.
    if (maxDigits < 0 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hexDigitValue(s[2]) >= 0) {
        s += 2;
    }
    unsigned int x = 0;
    int n = 0;
    for (; maxDigits < 0 || n < maxDigits; ++n) {
        int d = hexDigitValue(s[n]);
        if (d < 0) {
            break;
        }
        // High digits fall off the top: "123456789" gives 0x23456789. Reading stops at the first
        // character that is not a hex digit, and what follows is not an error.
        x = (x << 4) | (unsigned int)d;
    }
    if (!n) {
        return 0;
    }
    *val = x;
    return 1;
}

UnicodeMap *UnicodeMap::parse(GString *encodingName, FILE *f) {
    if (!f) {
        error(errSyntaxError, -1, "Couldn't find unicodeMap file for the '{0:t}' encoding",
              encodingName);
        return nullptr;
    }
    UnicodeMap *map = new UnicodeMap(new GString(encodingName));
    // The constructor takes its string over, so it gets a copy and the caller keeps encodingName.
    char buf[mapLineSize];
    int lineNum = 1;
    ReportLimiter reports;
    while (getLine(buf, sizeof(buf), f)) {
        // A bad line, which includes a blank one, is reported and skipped; the rest of the file
        // still loads.
        if (!map->parseLine(buf)) {
            reports.report(errSyntaxError, -1,
                           "Bad line ({0:d}) in unicodeMap file for the '{1:t}' encoding", lineNum,
                           encodingName);
        }
        ++lineNum;
    }
    fclose(f);
    return map;
}

// Adds the entry of one map-file line; 0 when the line is bad.
int UnicodeMap::parseLine(char *line) {
    char *tokens[maxMapTokens];
    int nTokens = splitTokens(line, tokens, maxMapTokens);
    if (nTokens < 2) {
        return 0;
    }
    // The output code is the last token in both line forms. Its length in characters, halved,
    // gives the byte count: "c3a9" is written as two bytes.
    const char *codeTok = tokens[nTokens - 1];
    int codeLen = (int)strlen(codeTok);
    unsigned int start, end, code;
    if (nTokens == 3) {
        // Nine characters halve to at most 4 bytes, which the 32-bit code can supply.
        if (codeLen > maxRangeCodeChars || !readHex(tokens[0], -1, &start) ||
            !readHex(tokens[1], -1, &end) || !readHex(codeTok, -1, &code)) {
            return 0;
        }
        addRange(start, end, code, codeLen / 2);
        return 1;
    }
    if (!readHex(tokens[0], -1, &start)) {
        return 0;
    }
    if (codeLen <= maxRangeCodeChars) {
        if (!readHex(codeTok, -1, &code)) {
            return 0;
        }
        addRange(start, start, code, codeLen / 2);
        return 1;
    }
    // A code longer than the entry's field would be written past it.
    int nBytes = codeLen / 2;
    if (nBytes > unicodeMapExtMaxBytes) {
        return 0;
    }
    // Bytes are collected here first, so a bad digit rejects the line before addExt has added an
    // entry.
    char bytes[unicodeMapExtMaxBytes];
    for (int i = 0; i < nBytes; ++i) {
        unsigned int b;
        if (!readHex(codeTok + 2 * i, 2, &b)) {
            return 0;
        }
        bytes[i] = (char)b;
    }
    UnicodeMapExt *ext = addExt();
    ext->u = start;
    memcpy(ext->code, bytes, nBytes);
    ext->nBytes = nBytes;
    return 1;
}

// Meant for maps made by the file-based constructor: the append goes to userRanges, which a
// resident map leaves null.
void UnicodeMap::addRange(unsigned int start, unsigned int end, unsigned int code, int nBytes) {
    if (len == rangesSize) {
        rangesSize = rangesSize ? 2 * rangesSize : 8;
        userRanges = (UnicodeMapRange *)greallocn(userRanges, rangesSize, sizeof(UnicodeMapRange));
        // Reallocation may move the array, and mapUnicode reads through ranges, so the two
        // pointers must be kept equal.
        ranges = userRanges;
    }
    UnicodeMapRange &r = userRanges[len++];
    r.start = start;
    r.end = end;
    r.code = code;
    r.nBytes = nBytes;
}

// Counts the new entry at once and returns it unfilled. The caller must set all its fields, and
// the pointer holds only until the next call, which may move the array.
UnicodeMapExt *UnicodeMap::addExt() {
    if (eMapsLen == eMapsSize) {
        eMapsSize += 16;
        eMaps = (UnicodeMapExt *)greallocn(eMaps, eMapsSize, sizeof(UnicodeMapExt));
    }
    return &eMaps[eMapsLen++];
}

UnicodeMap::UnicodeMap(GString *encodingNameA)
    : encodingName(encodingNameA),
      kind(unicodeMapUser),
      unicodeOutput(0),
      ranges(nullptr),
      userRanges(nullptr),
      rangesSize(0),
      func(nullptr),
      len(0),
      eMaps(nullptr),
      eMapsLen(0),
      eMapsSize(0),
      refCnt(1) {}

UnicodeMap::UnicodeMap(const char *encodingNameA, int outputIsUnicodeA,
                       const UnicodeMapRange *rangesA, int lenA)
    : encodingName(new GString(encodingNameA)),
      kind(unicodeMapResident),
      unicodeOutput(outputIsUnicodeA),
      ranges(rangesA),
      userRanges(nullptr),
      rangesSize(0),
      func(nullptr),
      len(rangesA && lenA > 0 ? lenA : 0),
      eMaps(nullptr),
      eMapsLen(0),
      eMapsSize(0),
      refCnt(1) {}

UnicodeMap::UnicodeMap(const char *encodingNameA, int outputIsUnicodeA, UnicodeMapFunc funcA)
    : encodingName(new GString(encodingNameA)),
      kind(unicodeMapFunc),
      unicodeOutput(outputIsUnicodeA),
      ranges(nullptr),
      userRanges(nullptr),
      rangesSize(0),
      func(funcA),
      len(0),
      eMaps(nullptr),
      eMapsLen(0),
      eMapsSize(0),
      refCnt(1) {}

UnicodeMap::~UnicodeMap() {
    delete encodingName;
    // Only userRanges is freed; a resident map's ranges points to a static table it does not own.
    gfree(userRanges);
    gfree(eMaps);
}

void UnicodeMap::incRefCnt() {
    // Relaxed order is enough, because the caller already holds or is protected by a reference and
    // no other data is published here.
    refCnt.fetch_add(1, std::memory_order_relaxed);
}

void UnicodeMap::decRefCnt() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Acquire-release order makes other threads' earlier use of the map finish before the delete.
    // The map must have been created with new.
    if (refCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

int UnicodeMap::match(GString *encodingNameA) {
    return encodingName->getLength() == encodingNameA->getLength() &&
           !memcmp(encodingName->getChars(), encodingNameA->getChars(), encodingName->getLength());
}

int UnicodeMap::mapUnicode(unsigned int u, char *buf, int bufSize) {
    if (kind == unicodeMapFunc) {
        return func ? func(u, buf, bufSize) : 0;
    }
    // This test makes index 0 a valid lower bound. The loop then keeps ranges[lo].start <= u, with
    // u below ranges[hi].start or hi equal to len, and ends on the last range starting at or
    // before u.
    if (len > 0 && u >= ranges[0].start) {
        int lo = 0, hi = len;
        while (hi - lo > 1) {
            int mid = lo + (hi - lo) / 2;
            if (ranges[mid].start <= u) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        if (u <= ranges[lo].end) {
            int n = ranges[lo].nBytes;
            if (bufSize < n) {
                return 0;
            }
            // With start 0x4e00, code 0x8140 and two bytes, u = 0x4e02 gives 0x8142. The loop
            // fills buf from its last byte back, giving 81 42.
            unsigned int code = ranges[lo].code + (u - ranges[lo].start);
            for (int i = n - 1; i >= 0; --i) {
                buf[i] = (char)(code & 0xff);
                code >>= 8;
            }
            return n;
        }
    }
    // Reached when no range covers u, so a range wins over an extended entry for the same code
    // point. The scan is linear, and the first entry for u counts.
    for (int i = 0; i < eMapsLen; ++i) {
        if (eMaps[i].u == u) {
            int n = eMaps[i].nBytes;
            if (bufSize < n) {
                return 0;
            }
            memcpy(buf, eMaps[i].code, n);
            return n;
        }
    }
    return 0;
}

//------------------------------------------------------------------------
// UnicodeMapCache
//------------------------------------------------------------------------

UnicodeMapCache::UnicodeMapCache(UnicodeMapFileOpener openerA, void *openerDataA)
    : opener(openerA), openerData(openerDataA) {
    for (int i = 0; i < cacheSize; ++i) {
        cache[i] = nullptr;
    }
}

UnicodeMapCache::~UnicodeMapCache() {
    for (int i = 0; i < cacheSize; ++i) {
        if (cache[i]) {
            cache[i]->decRefCnt();
        }
    }
}

UnicodeMap *UnicodeMapCache::getUnicodeMap(GString *encodingName) {
    for (int i = 0; i < cacheSize; ++i) {
        if (cache[i] && cache[i]->match(encodingName)) {
            UnicodeMap *map = cache[i];
            // Moves the hit to the front and shifts only the entries before it: A B C D becomes C
            // A B D when C is asked for.
            for (int j = i; j > 0; --j) {
                cache[j] = cache[j - 1];
            }
            cache[0] = map;
            map->incRefCnt();
            return map;
        }
    }
    FILE *f = opener ? opener(openerData, encodingName) : nullptr;
    UnicodeMap *map = UnicodeMap::parse(encodingName, f);
    // Checked before anything is evicted, so a failure leaves the cache intact. Failures are not
    // remembered; the next request tries the file again.
    if (!map) {
        return nullptr;
    }
    if (cache[cacheSize - 1]) {
        // Drops only the cache's own reference, so an evicted map lives on while a caller still
        // holds it.
        cache[cacheSize - 1]->decRefCnt();
    }
    for (int j = cacheSize - 1; j > 0; --j) {
        cache[j] = cache[j - 1];
    }
    cache[0] = map;
    // The reference from parse stays with the cache; this second one is the caller's.
    map->incRefCnt();
    return map;
}
