/*
 * Builds and queries maps from character codes to Unicode strings. Codes live in a flat array up
 * to a bound and in 256-entry pages made on demand above it; an entry of 0 means unmapped or, if
 * findSMap has a row for the code, a string of code points. Reading goes from parseCMap1 through
 * the block readers to the adding methods, under a code budget per read and a byte limit per
 * object, and used files write into the same object. An object without a flat array maps codes to
 * themselves. Objects are reference counted, and the cache holds one reference per filled slot.
 */
#include "fonts/CharCodeToUnicode.h"

#include <cstdio>
#include <cstring>

#include "base/CharClasses.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "pdf/Error.h"
#include "pdf/ReportLimiter.h"

// What one ToUnicode read (with the files it uses) may still spend.
struct ToUnicodeReadState {
    int depth;         // usecmap nesting
    int chainCut;      // set once the nesting limit was hit: later usecmaps are skipped
    int64_t assigned;  // codes mapped so far
    int budgetReported;
    CharCode maxStored;  // larger codes can never be looked up

    ToUnicodeReadState(int nBits, CharCode maxStoredCode)
        : depth(0), chainCut(0), assigned(0), budgetReported(0), maxStored(maxStoredCode) {
        // Codes that pass the readers' test against maxStored therefore also fit makeEntry's
        // range.
        if (maxStored > ctuMaxCode) {
            maxStored = ctuMaxCode;
        }
        // A simple font looks up one-byte codes only.
        if (nBits == 8 && maxStored > 0xff) {
            maxStored = 0xff;
        }
    }
};

//------------------------------------------------------------------------
// character sources and token helpers
//------------------------------------------------------------------------

namespace {

struct StringSource {
    GString *str;
    int pos;
};

int getCharFromString(void *data) {
    StringSource *src = (StringSource *)data;
    if (src->pos >= src->str->getLength()) {
        return -1;
    }
    // Masked so that byte 0xff comes out as 255 and not as the end mark -1.
    return src->str->getChar(src->pos++) & 0xff;
}

int getCharFromFile(void *data) {
    return fgetc((FILE *)data);
}

// Larger than every code a reader accepts; hex numbers saturate here.
const uint64_t hexSaturation = (uint64_t)1 << 36;

// n hexadecimal digits (0 digits read as 0); 0 when one is not a hex digit.
int parseHex(const char *s, int n, uint64_t *val) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d = hexDigitValue(s[i]);
        if (d < 0) {
            return 0;
        }
        // Once v has reached hexSaturation it stays there, so a long digit string cannot wrap
        // round to a small, valid-looking code: ten F digits give 2^40 - 1, an eleventh gives
        // 2^36. Later digits are still checked.
        v = v >= hexSaturation ? hexSaturation : (v << 4) | (uint64_t)d;
    }
    *val = v;
    return 1;
}

int isHexToken(const char *tok, int n) {
    // "<>" passes too, with no digits; callers may subtract 2 from n without going negative.
    return n >= 2 && tok[0] == '<' && tok[n - 1] == '>';
}

// One "%x" conversion: leading white space, an optional "0x", hex digits.
int scanHexLine(const char *s, Unicode *val) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') {
        ++s;
    }
    return UnicodeMap::readHex(s, -1, val);
}

int spendCodes(ToUnicodeReadState *state, int64_t n) {
    // The total covers a ToUnicode CMap together with the files it uses, since they share one
    // state. A refused request spends nothing.
    if (state->assigned + n > ctuMaxAssignments) {
        if (!state->budgetReported) {
            error(errSyntaxWarning, -1, "ToUnicode CMap too large; further entries are ignored");
            state->budgetReported = 1;
        }
        return 0;
    }
    state->assigned += n;
    return 1;
}

// How many codes of lo .. hi (lo <= hi) the budget still allows, spent at once.
uint64_t spendCodeRange(ToUnicodeReadState *state, uint64_t lo, uint64_t hi) {
    // Grants part of a range, unlike spendCodes: with 100 codes left, a range of 300 maps its
    // first 100.
    int64_t left = ctuMaxAssignments - state->assigned;
    int64_t n = (int64_t)(hi - lo) + 1;
    if (n > left) {
        spendCodes(state, n);  // reports the cut
        n = left > 0 ? left : 0;
    }
    state->assigned += n;
    return (uint64_t)n;
}

// Skips the rest of a bfrange destination array.
void skipArray(PSTokenizer *tok, char *buf) {
    int n;
    while (tok->getToken(buf, 256, &n) && strcmp(buf, "]")) {
    }
}

uint32_t hashCode(CharCode c) {
    // Callers keep only the low bits, and those of the product depend only on the low bits of c;
    // the xor brings higher bits of the code in.
    return (c * 0x9e3779b1u) ^ (c >> 15);
}

}  // namespace

//------------------------------------------------------------------------
// construction
//------------------------------------------------------------------------

CharCodeToUnicode *CharCodeToUnicode::makeIdentityMapping() {
    // The null table is what marks an identity map for mapToUnicode.
    return new CharCodeToUnicode(nullptr, nullptr, 0, 0, nullptr, 0, 0);
}

CharCodeToUnicode *CharCodeToUnicode::make8BitToUnicode(Unicode *toUnicode) {
    return new CharCodeToUnicode(nullptr, toUnicode, 256, 1, nullptr, 0, 0);
}

CharCodeToUnicode *CharCodeToUnicode::make16BitToUnicode(Unicode *toUnicode) {
    return new CharCodeToUnicode(nullptr, toUnicode, 65536, 1, nullptr, 0, 0);
}

CharCodeToUnicode *CharCodeToUnicode::parseCMap(GString *buf, int nBits, CharCode maxStoredCode,
                                                int64_t maxBytes) {
    CharCodeToUnicode *ctu = new CharCodeToUnicode(nullptr);
    // Set before reading, since growMap, makeEntry and appendSMap check it through allowBytes.
    ctu->maxBytes = maxBytes;
    StringSource src = {buf, 0};
    ToUnicodeReadState state(nBits, maxStoredCode);
    ReportLimiter reports;
    int ok;
    try {
        ctu->reports = &reports;
        ok = ctu->parseCMap1(&getCharFromString, &src, nBits, &state);
        // The limiter is local while the object lives on, so the pointer is cleared first.
        ctu->reports = nullptr;
        reports.finish();
    } catch (GMemException &) {
        delete ctu;
        throw;
    }
    // Nothing usable was read, or the code size was rejected: the caller gets null instead of an
    // empty map.
    if (!ok) {
        delete ctu;
        return nullptr;
    }
    return ctu;
}

CharCodeToUnicode *CharCodeToUnicode::parseCIDToUnicode(GString *fileName, GString *collection) {
    FILE *f = openFile(fileName->getChars(), "r");
    if (!f) {
        error(errSyntaxError, -1, "Couldn't open cidToUnicode file '{0:t}'", fileName);
        return nullptr;
    }
    CharCode size = 32768;
    Unicode *mapA = (Unicode *)gmallocn(size, sizeof(Unicode));
    CharCode mapLenA = 0;
    char buf[64];
    ReportLimiter reports;
    // The line number, counted from 0, is the CID and the line's hex value its code point. The
    // test on mapLenA bounds the table at ctuMaxCode + 1 entries however long the file is.
    while (mapLenA <= ctuMaxCode && getLine(buf, sizeof(buf), f)) {
        if (mapLenA == size) {
            size *= 2;
            mapA = (Unicode *)greallocn(mapA, size, sizeof(Unicode));
        }
        if (!scanHexLine(buf, &mapA[mapLenA])) {
            reports.report(errSyntaxWarning, -1, "Bad line ({0:d}) in cidToUnicode file '{1:t}'",
                           (int)(mapLenA + 1), fileName);
            // A bad line still takes its place, as unmapped; dropping it would shift all later
            // CIDs by one.
            mapA[mapLenA] = 0;
        }
        ++mapLenA;
    }
    fclose(f);
    return new CharCodeToUnicode(new GString(collection), mapA, mapLenA, 0, nullptr, 0, 0);
}

CharCodeToUnicode *CharCodeToUnicode::parseUnicodeToUnicode(GString *fileName) {
    FILE *f = openFile(fileName->getChars(), "r");
    if (!f) {
        error(errSyntaxError, -1, "Couldn't open unicodeToUnicode file '{0:t}'", fileName);
        return nullptr;
    }
    CharCode size = 4096;
    Unicode *mapA = (Unicode *)gmallocn(size, sizeof(Unicode));
    memset(mapA, 0, size * sizeof(Unicode));
    CharCode mapLenA = 0;
    CharCodeToUnicodeString *sMapA = nullptr;
    int sMapLenA = 0, sMapSizeA = 0;
    char buf[256];
    int line = 0;
    ReportLimiter reports;
    while (getLine(buf, sizeof(buf), f)) {
        ++line;
        char *save = nullptr;
        char *tok = strtok_r(buf, " \t\r\n", &save);
        uint64_t in;
        // The first token is the code. Bounding it by ctuMaxCode also bounds how far the table
        // below can grow.
        if (!tok || !parseHex(tok, (int)strlen(tok), &in) || in > ctuMaxCode) {
            reports.report(errSyntaxWarning, -1,
                           "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'", line, fileName);
            continue;
        }
        Unicode out[maxUnicodeString];
        int n = 0;
        // Takes at most maxUnicodeString values; further tokens are ignored. After a bad value the
        // ones already read are still used.
        while (n < maxUnicodeString && (tok = strtok_r(nullptr, " \t\r\n", &save))) {
            uint64_t v;
            if (!parseHex(tok, (int)strlen(tok), &v) || v > 0xffffffffu) {
                reports.report(errSyntaxWarning, -1,
                               "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'", line, fileName);
                break;
            }
            out[n++] = (Unicode)v;
        }
        if (n == 0) {
            reports.report(errSyntaxWarning, -1,
                           "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'", line, fileName);
            continue;
        }
        // Doubles until in fits: with size 4096, code 0x3000 leads to 16384. The added part is
        // zeroed because codes missing from the file must read as unmapped.
        if (in >= size) {
            CharCode oldSize = size;
            while (in >= size) {
                size *= 2;
            }
            mapA = (Unicode *)greallocn(mapA, size, sizeof(Unicode));
            memset(mapA + oldSize, 0, (size - oldSize) * sizeof(Unicode));
        }
        if (n == 1) {
            mapA[in] = out[0];
        } else {
            mapA[in] = 0;
            if (sMapLenA == sMapSizeA) {
                sMapSizeA += sMapSizeA < 16 ? 16 : sMapSizeA;
                sMapA = (CharCodeToUnicodeString *)greallocn(sMapA, sMapSizeA,
                                                             sizeof(CharCodeToUnicodeString));
            }
            CharCodeToUnicodeString *s = &sMapA[sMapLenA++];
            s->c = (CharCode)in;
            memcpy(s->u, out, n * sizeof(Unicode));
            s->len = n;
        }
        if (in >= mapLenA) {
            mapLenA = (CharCode)in + 1;
        }
    }
    fclose(f);
    return new CharCodeToUnicode(new GString(fileName), mapA, mapLenA, 0, sMapA, sMapLenA,
                                 sMapSizeA);
}

CharCodeToUnicode::CharCodeToUnicode(GString *tagA)
    : tag(tagA),
      map(nullptr),
      mapLen(256),
      sMap(nullptr),
      sMapLen(0),
      sMapSize(0),
      high(nullptr),
      highLen(0),
      highBytes(0),
      maxBytes(-1),
      reports(nullptr),
      sMapIdx(nullptr),
      sMapIdxSize(0),
      sMapFullReported(0),
      refCnt(1) {
    map = (Unicode *)gmallocn(256, sizeof(Unicode));
    memset(map, 0, 256 * sizeof(Unicode));
}

CharCodeToUnicode::CharCodeToUnicode(GString *tagA, Unicode *mapA, CharCode mapLenA, int copyMap,
                                     CharCodeToUnicodeString *sMapA, int sMapLenA, int sMapSizeA)
    : tag(tagA),
      map(nullptr),
      mapLen(mapA ? mapLenA : 0),
      sMap(sMapA),
      sMapLen(sMapLenA),
      sMapSize(sMapSizeA),
      high(nullptr),
      highLen(0),
      highBytes(0),
      maxBytes(-1),
      reports(nullptr),
      sMapIdx(nullptr),
      sMapIdxSize(0),
      sMapFullReported(0),
      refCnt(1) {
    // Without copyMap the object owns mapA from here on and frees it; sMapA is owned either way.
    if (mapA && copyMap) {
        // At least one element is allocated, keeping an empty map apart from a null one, which
        // means identity.
        map = (Unicode *)gmallocn(mapLen > 0 ? (int)mapLen : 1, sizeof(Unicode));
        memcpy(map, mapA, mapLen * sizeof(Unicode));
    } else {
        map = mapA;
    }
    if (sMapLen > 0) {
        rebuildSMapIndex();
    }
}

CharCodeToUnicode::~CharCodeToUnicode() {
    delete tag;
    freeHigh();
    gfree(map);
    gfree(sMap);
    gfree(sMapIdx);
}

void CharCodeToUnicode::incRefCnt() {
    refCnt.fetch_add(1, std::memory_order_relaxed);
}

void CharCodeToUnicode::decRefCnt() {
    if (refCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

int CharCodeToUnicode::match(GString *tagA) {
    return tag && !tag->cmp(tagA);
}

int CharCodeToUnicode::mergeCMap(GString *buf, int nBits) {
    StringSource src = {buf, 0};
    ToUnicodeReadState state(nBits, ctuMaxCode);
    ReportLimiter reports;
    // Saved and put back on both ways out, as the new limiter ends with this call. The merge
    // writes over existing mappings code by code and leaves others alone; maxBytes stays as set
    // for the object.
    ReportLimiter *outer = this->reports;
    this->reports = &reports;
    int ok;
    try {
        ok = parseCMap1(&getCharFromString, &src, nBits, &state);
    } catch (GMemException &) {
        this->reports = outer;
        throw;
    }
    this->reports = outer;
    reports.finish();
    return ok;
}

CharCodeToUnicode *CharCodeToUnicode::copy() {
    CharCodeToUnicodeString *sMapA = nullptr;
    // The full capacity is allocated, not just the rows in use, because sMapSize is passed on as
    // the copy's capacity.
    if (sMapSize > 0) {
        sMapA = (CharCodeToUnicodeString *)gmallocn(sMapSize, sizeof(CharCodeToUnicodeString));
        memcpy(sMapA, sMap, sMapLen * sizeof(CharCodeToUnicodeString));
    }
    CharCodeToUnicode *ctu;
    try {
        // The copy has no tag, so a cache cannot find it by name, and no byte limit, as the
        // constructor sets maxBytes to -1.
        ctu = new CharCodeToUnicode(nullptr, map, mapLen, 1, sMapA, sMapLen, sMapSize);
    } catch (GMemException &) {
        gfree(sMapA);
        throw;
    }
    try {
        // The flat part was copied by the constructor; nextStoredCode jumps over pages that do not
        // exist, so only real pages are made in the copy.
        for (CharCode c = nextStoredCode(mapLen); c < highLen; c = nextStoredCode(c)) {
            // c lies in a page of large codes; the whole page is copied.
            CharCode pageEnd = (c | 0xff) + 1;
            for (; c < pageEnd && c < highLen; ++c) {
                Unicode *dest = ctu->makeEntry(c);
                if (dest) {
                    *dest = *findEntry(c);
                }
            }
        }
    } catch (GMemException &) {
        delete ctu;
        throw;
    }
    return ctu;
}

//------------------------------------------------------------------------
// reading ToUnicode CMaps
//------------------------------------------------------------------------

int CharCodeToUnicode::parseCMap1(PSTokenizerCharFunc getCharFunc, void *data, int nBits,
                                  ToUnicodeReadState *state) {
    PSTokenizer tok(getCharFunc, data);
    char tok1[256], tok2[256], tok3[256];
    int n1, n2;
    // The largest code of nBits bits; other sizes than 8 and 16 are treated as 32.
    uint64_t maxCode = nBits == 8 ? 0xff : nBits == 16 ? 0xffff : 0xffffffffu;
    int ok = 0;
    tok.getToken(tok1, sizeof(tok1), &n1);
    // Works on a window of two tokens: most operators are recognized in tok2 with their operand in
    // tok1, while begincodespacerange is recognized in tok1 so that tok2 is the first token of the
    // block.
    while (tok.getToken(tok2, sizeof(tok2), &n2)) {
        if (!strcmp(tok1, "begincodespacerange")) {
            // n2 - 2 is the number of hex digits and nBits / 4 the number expected: for 16 bits
            // <0000> passes and <00> stops the read. This only applies when the configuration asks
            // for it.
            if (globalParams && globalParams->getIgnoreWrongSizeToUnicode() &&
                isHexToken(tok2, n2) && n2 - 2 != nBits / 4) {
                error(errSyntaxWarning, -1, "Incorrect character size in ToUnicode CMap");
                return 0;
            }
            if (!strcmp(tok2, "endcodespacerange")) {
                memcpy(tok1, tok2, n2 + 1);
                n1 = n2;
            } else {
                while (tok.getToken(tok1, sizeof(tok1), &n1) && strcmp(tok1, "endcodespacerange")) {
                }
            }
        } else if (!strcmp(tok2, "usecmap")) {
            if (tok1[0] == '/') {
                useToUnicodeCMap(tok1 + 1, nBits, state, &ok);
            }
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else if (!strcmp(tok2, "beginbfchar")) {
            // The zeros are only starting values of scratch variables. tok1 and tok2 are
            // overwritten, hence the new tok1 afterwards.
            parseBFChars(&tok, tok1, tok2, 0, 0, maxCode, state, &ok);
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else if (!strcmp(tok2, "beginbfrange")) {
            parseBFRanges(&tok, tok1, tok2, tok3, 0, 0, 0, maxCode, state, &ok);
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else if (!strcmp(tok2, "begincidchar")) {
            warn("Invalid 'begincidchar' operator in ToUnicode CMap");
            parseCIDChars(&tok, tok1, tok2, 0, maxCode, state, &ok);
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else if (!strcmp(tok2, "begincidrange")) {
            warn("Invalid 'begincidrange' operator in ToUnicode CMap");
            parseCIDRanges(&tok, tok1, tok2, tok3, 0, 0, maxCode, state, &ok);
            tok.getToken(tok1, sizeof(tok1), &n1);
        } else {
            memcpy(tok1, tok2, n2 + 1);
            n1 = n2;
        }
    }
    return ok;
}

// The token buffers are 256 bytes each; the length arguments are scratch.
void CharCodeToUnicode::parseBFChars(PSTokenizer *tok, char *tok1, char *tok2, int n1, int n2,
                                     uint64_t maxCode, ToUnicodeReadState *state, int *ok) {
    while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "endbfchar")) {
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endbfchar")) {
            warn("Illegal entry in bfchar block in ToUnicode CMap");
            break;
        }
        uint64_t code;
        if (!isHexToken(tok1, n1) || !isHexToken(tok2, n2) || !parseHex(tok1 + 1, n1 - 2, &code)) {
            warn("Illegal entry in bfchar block in ToUnicode CMap");
            continue;
        }
        // Only a warning. Whether the entry is stored depends on maxStored below.
        if (code > maxCode || code > ctuMaxCode) {
            warn("Invalid entry in bfchar block in ToUnicode CMap");
        }
        if (code <= state->maxStored) {
            // ok is set even when the budget is spent: the CMap did have a usable entry.
            if (spendCodes(state, 1)) {
                addMapping((CharCode)code, tok2 + 1, n2 - 2, 0);
            }
            *ok = 1;
        }
    }
}

void CharCodeToUnicode::parseBFRanges(PSTokenizer *tok, char *tok1, char *tok2, char *tok3, int n1,
                                      int n2, int n3, uint64_t maxCode, ToUnicodeReadState *state,
                                      int *ok) {
    while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "endbfrange")) {
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endbfrange") ||
            !tok->getToken(tok3, 256, &n3) || !strcmp(tok3, "endbfrange")) {
            warn("Illegal entry in bfrange block in ToUnicode CMap");
            break;
        }
        // Noted now because an illegal range must still skip its array, and tok1 is reused for
        // that.
        int isArray = !strcmp(tok3, "[");
        uint64_t lo, hi;
        if (!isHexToken(tok1, n1) || !isHexToken(tok2, n2) || !parseHex(tok1 + 1, n1 - 2, &lo) ||
            !parseHex(tok2 + 1, n2 - 2, &hi)) {
            warn("Illegal entry in bfrange block in ToUnicode CMap");
            if (isArray) {
                skipArray(tok, tok1);
            }
            continue;
        }
        if (lo > maxCode || hi > maxCode || hi > ctuMaxCode) {
            warn("Invalid entry in bfrange block in ToUnicode CMap");
            // The range is cut, not dropped. If lo lies above the lowered hi, nothing is mapped,
            // yet an array is still read to its end.
            hi = hi > maxCode ? maxCode : hi;
        }
        hi = hi > state->maxStored ? state->maxStored : hi;
        if (isArray) {
            uint64_t code = lo;
            // Element k belongs to code lo + k. code also advances past elements that are illegal
            // or beyond hi, so the others keep their places.
            while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "]")) {
                if (!isHexToken(tok1, n1)) {
                    warn("Illegal entry in bfrange block in ToUnicode CMap");
                } else if (code <= hi) {
                    if (spendCodes(state, 1)) {
                        addMapping((CharCode)code, tok1 + 1, n1 - 2, 0);
                    }
                    *ok = 1;
                }
                ++code;
            }
        } else if (isHexToken(tok3, n3)) {
            if (lo <= hi) {
                *ok = 1;
                // The destination is decoded once for the whole range.
                Unicode u[maxUnicodeString];
                // <0005> <0007> <00660069> maps 5 to "fi", 6 to "fj" and 7 to "fk": the offset
                // goes to the last code point.
                int uLen = parseUTF16String(tok3 + 1, n3 - 2, u);
                // An unreadable or empty destination costs no budget and maps nothing. n may be
                // less than the range; its first n codes are then mapped.
                uint64_t n = uLen > 0 ? spendCodeRange(state, lo, hi) : 0;
                if (uLen == 1 && n > 0) {
                    addRangeInt((CharCode)lo, (CharCode)(lo + n - 1), u[0]);
                }
                for (uint64_t i = 0; uLen > 1 && i < n; ++i) {
                    addMappingUnits((CharCode)(lo + i), u, uLen, (Unicode)i);
                }
            }
        } else {
            warn("Illegal entry in bfrange block in ToUnicode CMap");
        }
    }
}

void CharCodeToUnicode::parseCIDChars(PSTokenizer *tok, char *tok1, char *tok2, int n1,
                                      uint64_t maxCode, ToUnicodeReadState *state, int *ok) {
    int n2;
    while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "endcidchar")) {
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endcidchar")) {
            warn("Illegal entry in cidchar block in ToUnicode CMap");
            break;
        }
        uint64_t code;
        if (!isHexToken(tok1, n1) || !parseHex(tok1 + 1, n1 - 2, &code)) {
            warn("Illegal entry in cidchar block in ToUnicode CMap");
            continue;
        }
        if (code > maxCode || code > ctuMaxCode) {
            warn("Invalid entry in cidchar block in ToUnicode CMap");
        }
        if (code <= state->maxStored) {
            if (spendCodes(state, 1)) {
                // The destination is a decimal number here, not a UTF-16 string; addMappingInt
                // stores it as one code point.
                addMappingInt((CharCode)code, (Unicode)CMap::parseDecimal(tok2));
            }
            *ok = 1;
        }
    }
}

void CharCodeToUnicode::parseCIDRanges(PSTokenizer *tok, char *tok1, char *tok2, char *tok3, int n1,
                                       int n2, uint64_t maxCode, ToUnicodeReadState *state,
                                       int *ok) {
    int n3;
    while (tok->getToken(tok1, 256, &n1) && strcmp(tok1, "endcidrange")) {
        if (!tok->getToken(tok2, 256, &n2) || !strcmp(tok2, "endcidrange") ||
            !tok->getToken(tok3, 256, &n3) || !strcmp(tok3, "endcidrange")) {
            warn("Illegal entry in cidrange block in ToUnicode CMap");
            break;
        }
        uint64_t lo, hi;
        if (!isHexToken(tok1, n1) || !isHexToken(tok2, n2) || !parseHex(tok1 + 1, n1 - 2, &lo) ||
            !parseHex(tok2 + 1, n2 - 2, &hi)) {
            warn("Illegal entry in cidrange block in ToUnicode CMap");
            continue;
        }
        if (lo > maxCode || hi > maxCode || hi > ctuMaxCode) {
            warn("Invalid entry in cidrange block in ToUnicode CMap");
            hi = hi > maxCode ? maxCode : hi;
        }
        hi = hi > state->maxStored ? state->maxStored : hi;
        Unicode v = (Unicode)CMap::parseDecimal(tok3);
        if (lo <= hi) {
            *ok = 1;
        }
        // hi has been lowered above and may now be below lo; spendCodeRange requires lo <= hi, so
        // that is tested first.
        uint64_t n = lo <= hi ? spendCodeRange(state, lo, hi) : 0;
        if (n > 0) {
            addRangeInt((CharCode)lo, (CharCode)(lo + n - 1), v);
        }
    }
}

void CharCodeToUnicode::useToUnicodeCMap(const char *name, int nBits, ToUnicodeReadState *state,
                                         int *ok) {
    GString *nameA = new GString(name);
    if (!GlobalParams::isSafeResourceName(nameA)) {
        error(errSyntaxError, -1, "Bad ToUnicode CMap name '{0:t}'", nameA);
        delete nameA;
        return;
    }
    // chainCut holds for the rest of the whole read; otherwise a file that uses itself twice would
    // still branch at each level.
    if (state->chainCut) {
        delete nameA;
        return;
    }
    if (state->depth >= cMapMaxUseDepth) {
        error(errSyntaxError, -1, "Too many nested usecmap references in ToUnicode CMap");
        state->chainCut = 1;
        delete nameA;
        return;
    }
    FILE *f = globalParams ? globalParams->findToUnicodeFile(nameA) : nullptr;
    if (!f) {
        error(errSyntaxError, -1, "Couldn't find ToUnicode CMap file for '{0:t}'", nameA);
    } else {
        ++state->depth;
        // The file fills this same object and spends from the same state. ok is only raised here,
        // so a used file without mappings does not hide the ones found outside it.
        if (parseCMap1(&getCharFromFile, f, nBits, state)) {
            *ok = 1;
        }
        --state->depth;
        fclose(f);
    }
    delete nameA;
}

//------------------------------------------------------------------------
// adding mappings
//------------------------------------------------------------------------

int CharCodeToUnicode::parseUTF16String(char *uStr, int n, Unicode *uOut) {
    // All digits are checked first, so that a bad string yields nothing rather than a part.
    for (int i = 0; i < n; ++i) {
        if (hexDigitValue(uStr[i]) < 0) {
            warn("Illegal entry in ToUnicode CMap");
            return 0;
        }
    }
    int len = 0;
    for (int i = 0; i < n; i += 4) {
        // The last group may have fewer than four digits and is read as it stands: 41 gives
        // U+0041.
        int groupLen = n - i < 4 ? n - i : 4;
        Unicode unit = 0;
        for (int j = 0; j < groupLen; ++j) {
            unit = (unit << 4) | (Unicode)hexDigitValue(uStr[i + j]);
        }
        // A low surrogate joins the high one stored just before it: D83D DE00 gives 0x10000 +
        // (0x3d << 10) + 0x200 = 0x1F600. It takes no new place, so a pair can be completed even
        // when uOut is full.
        if (len > 0 && unit >= 0xdc00 && unit <= 0xdfff && uOut[len - 1] >= 0xd800 &&
            uOut[len - 1] <= 0xdbff) {
            uOut[len - 1] = 0x10000 + ((uOut[len - 1] - 0xd800) << 10) + (unit - 0xdc00);
        } else if (len < maxUnicodeString) {
            uOut[len++] = unit;
        }
    }
    return len;
}

void CharCodeToUnicode::addMapping(CharCode code, char *uStr, int n, CharCode offset) {
    if (code > ctuMaxCode) {
        return;
    }
    Unicode u[maxUnicodeString];
    int uLen = parseUTF16String(uStr, n, u);
    // An empty or illegal string leaves an earlier mapping of the code untouched.
    if (uLen > 0) {
        addMappingUnits(code, u, uLen, offset);
    }
}

// offset is added to the last code point only.
void CharCodeToUnicode::addMappingUnits(CharCode code, Unicode *u, int uLen, Unicode offset) {
    // The entry is made before any row is added; when it is refused, no row is changed.
    Unicode *entry = uLen > 0 ? makeEntry(code) : nullptr;
    if (!entry) {
        return;
    }
    if (uLen == 1) {
        *entry = u[0] + offset;
        if (!*entry) {
            // Nothing may fall through to an older multi-code-point mapping.
            CharCodeToUnicodeString *old = findSMap(code);
            if (old) {
                // The row stays in sMap with length 0, which mapToUnicode returns as no code
                // points. Taking it out would move rows and break the index.
                old->len = 0;
            }
        }
        return;
    }
    // A later mapping of the code replaces an earlier one.
    CharCodeToUnicodeString *s = findSMap(code);
    // If no row can be had, the entry keeps its former value, since it is cleared only afterwards.
    if (!s && !(s = appendSMap(code, 16))) {
        return;
    }
    *entry = 0;
    int len = uLen < maxUnicodeString ? uLen : maxUnicodeString;
    memcpy(s->u, u, len * sizeof(Unicode));
    s->u[len - 1] += offset;
    s->len = len;
}

void CharCodeToUnicode::addMappingInt(CharCode code, Unicode u) {
    Unicode *entry = makeEntry(code);
    if (!entry) {
        return;
    }
    *entry = u;
    // A 0 entry would otherwise make an older string of this code visible again.
    if (!u) {
        CharCodeToUnicodeString *old = findSMap(code);
        if (old) {
            old->len = 0;
        }
    }
}

// Maps lo .. hi (lo <= hi <= ctuMaxCode) to first, first + 1, ...: one pass
// over the flat table for the ranges that make up most ToUnicode CMaps.
void CharCodeToUnicode::addRangeInt(CharCode lo, CharCode hi, Unicode first) {
    if (hi > ctuMaxCode || lo > hi) {
        return;
    }
    // Growing to hi once avoids reallocations along the way; if the room is refused, none of the
    // range is mapped. Ranges that reach past the flat part let makeEntry grow the table as the
    // loop goes.
    if (hi < ctuFlatCodes && !growMap(hi)) {
        return;
    }
    Unicode u = first;
    for (CharCode code = lo;; ++code, ++u) {
        Unicode *entry = code < mapLen ? &map[code] : makeEntry(code);
        if (!entry) {
            return;
        }
        *entry = u;
        if (!u) {
            addMappingInt(code, 0);  // drops an older multi-code-point mapping
        }
        if (code == hi) {
            break;
        }
    }
}

// Makes room for code (below ctuFlatCodes) in the flat table; 0 when the
// map may not grow.
int CharCodeToUnicode::growMap(CharCode code) {
    if (map && code < mapLen) {
        return 1;
    }
    if (code >= ctuFlatCodes) {
        return 0;
    }
    uint64_t newLen = map && mapLen ? (uint64_t)mapLen * 2 : 256;
    // Doubling falls short for a far code: with mapLen 256, code 1000 is not below 512, so the
    // length is rounded up to 1024.
    if (newLen <= code) {
        newLen = ((uint64_t)code + 256) & ~(uint64_t)255;
    }
    if (newLen > ctuFlatCodes) {
        newLen = ctuFlatCodes;
    }
    CharCode oldLen = map ? mapLen : 0;
    if (!allowBytes((int64_t)(newLen - oldLen) * (int64_t)sizeof(Unicode))) {
        // Doubling does not fit: try the least that holds the code.
        newLen = ((uint64_t)code + 256) & ~(uint64_t)255;
        if (!allowBytes((int64_t)(newLen - oldLen) * (int64_t)sizeof(Unicode))) {
            return 0;
        }
    }
    // The array may move, so entry pointers from findEntry or makeEntry into the flat part are
    // invalid after any call that grows it.
    map = (Unicode *)greallocn(map, (int)newLen, sizeof(Unicode));
    memset(map + oldLen, 0, (size_t)(newLen - oldLen) * sizeof(Unicode));
    mapLen = (CharCode)newLen;
    return 1;
}

// The stored entry of code, or null when there is none.
Unicode *CharCodeToUnicode::findEntry(CharCode code) {
    if (code < mapLen) {
        return map ? &map[code] : nullptr;
    }
    // Codes between mapLen and ctuFlatCodes have no entry until growMap reaches them. The upper
    // bound keeps code >> 16 inside the 256 slots of high.
    if (code < ctuFlatCodes || code > ctuMaxCode || !high) {
        return nullptr;
    }
    // Three steps of one byte each: 0x012345 uses high[0x01], then slot 0x23, then entry 0x45 of
    // the page.
    Unicode **mid = high[code >> 16];
    Unicode *page = mid ? mid[(code >> 8) & 0xff] : nullptr;
    return page ? &page[code & 0xff] : nullptr;
}

// The entry of code, made (unmapped) when it does not exist; null for codes
// above ctuMaxCode or when the map may not grow.
Unicode *CharCodeToUnicode::makeEntry(CharCode code) {
    if (code > ctuMaxCode) {
        return nullptr;
    }
    if (code < mapLen || code < ctuFlatCodes) {
        return growMap(code) ? &map[code] : nullptr;
    }
    Unicode *entry = findEntry(code);
    if (entry) {
        return entry;
    }
    const int64_t ptrs = 256 * (int64_t)sizeof(Unicode *);
    const int64_t page = 256 * (int64_t)sizeof(Unicode);
    // Adds up all that is missing before anything is allocated, so a refusal does not leave empty
    // pointer levels behind.
    int64_t need = page + (high ? 0 : ptrs) + (high && high[code >> 16] ? 0 : ptrs);
    if (!allowBytes(need)) {
        return nullptr;
    }
    if (!high) {
        high = (Unicode ***)gmallocn(256, sizeof(Unicode **));
        // Each pointer level is zeroed and linked before the next is allocated; if that allocation
        // throws, freeHigh can still walk what exists.
        memset(high, 0, 256 * sizeof(Unicode **));
        highBytes += ptrs;
    }
    Unicode **&mid = high[code >> 16];
    if (!mid) {
        mid = (Unicode **)gmallocn(256, sizeof(Unicode *));
        memset(mid, 0, 256 * sizeof(Unicode *));
        highBytes += ptrs;
    }
    Unicode *&pageBuf = mid[(code >> 8) & 0xff];
    pageBuf = (Unicode *)gmallocn(256, sizeof(Unicode));
    memset(pageBuf, 0, 256 * sizeof(Unicode));
    highBytes += page;
    if (code >= highLen) {
        // Rounded up to the end of the page: code 0x12345 makes highLen 0x12400.
        highLen = (code | 0xff) + 1;
    }
    return &pageBuf[code & 0xff];
}

void CharCodeToUnicode::freeHigh() {
    if (!high) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        if (high[i]) {
            for (int j = 0; j < 256; ++j) {
                gfree(high[i][j]);
            }
            gfree(high[i]);
        }
    }
    gfree(high);
    high = nullptr;
}

int CharCodeToUnicode::allowBytes(int64_t n) {
    // n is what is about to be added to the current total; a negative maxBytes means no limit. The
    // message flag is shared with appendSMap, so the object reports only once.
    if (maxBytes < 0 || getMemoryUsage() + n <= maxBytes) {
        return 1;
    }
    if (!sMapFullReported) {
        error(errSyntaxWarning, -1, "ToUnicode CMap too large; further entries are ignored");
        sMapFullReported = 1;
    }
    return 0;
}

// msg is one of the reader's fixed messages, without placeholders.
void CharCodeToUnicode::warn(const char *msg) {
    if (reports) {
        reports->report(errSyntaxWarning, -1, msg);
    } else {
        error(errSyntaxWarning, -1, msg);
    }
}

int64_t CharCodeToUnicode::getMemoryUsage() {
    return (int64_t)sizeof(CharCodeToUnicode) + (map ? (int64_t)mapLen * 4 : 0) + highBytes +
           (int64_t)sMapSize * (int64_t)sizeof(CharCodeToUnicodeString) +
           (int64_t)sMapIdxSize * (int64_t)sizeof(int);
}

CharCode CharCodeToUnicode::nextStoredCode(CharCode c) {
    CharCode len = getLength();
    // Codes in the flat array are returned as they are, mapped or not; the result only skips
    // places without storage. The length is returned when nothing follows.
    if (c < mapLen || c >= len) {
        return c < len ? c : len;
    }
    if (c < ctuFlatCodes) {
        c = ctuFlatCodes;
    }
    // Skips 65536 codes for a missing middle level and 256 for a missing page: from 0x10000 with
    // high[1] null it goes on at 0x20000.
    while (c < highLen) {
        Unicode **mid = high ? high[c >> 16] : nullptr;
        if (!mid) {
            c = ((c >> 16) + 1) << 16;
        } else if (!mid[(c >> 8) & 0xff]) {
            c = ((c >> 8) + 1) << 8;
        } else {
            return c;
        }
    }
    return len;
}

//------------------------------------------------------------------------
// lookup and replacement
//------------------------------------------------------------------------

int CharCodeToUnicode::mapToUnicode(CharCode c, Unicode *u, int size) {
    if (size <= 0) {
        return 0;
    }
    if (!map) {
        u[0] = (Unicode)c;
        return 1;
    }
    Unicode v;
    if (c < mapLen) {
        v = map[c];
    } else {
        Unicode *entry = findEntry(c);
        if (!entry) {
            return 0;
        }
        v = *entry;
    }
    // A nonzero entry wins even if a string row for the code still exists; setMapping relies on
    // that when it leaves such a row alone.
    if (v) {
        u[0] = v;
        return 1;
    }
    CharCodeToUnicodeString *s = findSMap(c);
    if (!s) {
        return 0;
    }
    // Truncated to the caller's size; a row cleared to length 0 yields 0.
    int n = s->len < size ? s->len : size;
    memcpy(u, s->u, n * sizeof(Unicode));
    return n;
}

void CharCodeToUnicode::setMapping(CharCode c, Unicode *u, int len) {
    // Only replaces codes inside the current length: it does not extend the map, and an identity
    // map ignores it.
    Unicode *entry = map && c < getLength() ? makeEntry(c) : nullptr;
    if (!entry) {
        return;
    }
    CharCodeToUnicodeString *s = findSMap(c);
    if (len == 1 && u[0]) {
        *entry = u[0];
        return;
    }
    *entry = 0;
    if (len <= 1) {
        // No code point (or U+0000): the code becomes unmapped.
        if (s) {
            s->len = 0;
        }
        return;
    }
    // By now the entry is 0, so when no row can be had the code ends up unmapped.
    if (!s && !(s = appendSMap(c, 8))) {
        return;
    }
    s->len = len < maxUnicodeString ? len : maxUnicodeString;
    memcpy(s->u, u, s->len * sizeof(Unicode));
}

CharCodeToUnicodeString *CharCodeToUnicode::findSMap(CharCode c) {
    if (!sMapIdxSize) {
        return nullptr;
    }
    uint32_t mask = (uint32_t)sMapIdxSize - 1;
    // Linear probing; a slot holds the row number plus one, as 0 marks an empty slot. indexSMap
    // keeps at least half the slots empty, so the loop ends. The row pointer is good only until
    // appendSMap moves the array.
    for (uint32_t h = hashCode(c) & mask; sMapIdx[h]; h = (h + 1) & mask) {
        CharCodeToUnicodeString *s = &sMap[sMapIdx[h] - 1];
        if (s->c == c) {
            return s;
        }
    }
    return nullptr;
}

// A new, empty entry for c (which has none yet), or null when sMap is full.
CharCodeToUnicodeString *CharCodeToUnicode::appendSMap(CharCode c, int incr) {
    if (sMapLen >= ctuMaxSMapLen) {
        if (!sMapFullReported) {
            error(errSyntaxWarning, -1, "ToUnicode CMap too large; further entries are ignored");
            sMapFullReported = 1;
        }
        return nullptr;
    }
    if (sMapLen >= sMapSize) {
        // Geometric growth keeps large maps linear to build.
        int grow = sMapSize > incr ? sMapSize : incr;
        // The two ints per row stand for the index, which has at least twice as many slots as rows
        // and grows later without a check of its own.
        if (!allowBytes((int64_t)grow *
                        (int64_t)(sizeof(CharCodeToUnicodeString) + 2 * sizeof(int)))) {
            return nullptr;
        }
        sMap = (CharCodeToUnicodeString *)greallocn(sMap, sMapSize + grow,
                                                    sizeof(CharCodeToUnicodeString));
        sMapSize += grow;
    }
    CharCodeToUnicodeString *s = &sMap[sMapLen++];
    s->c = c;
    s->len = 0;
    indexSMap(sMapLen - 1);
    return s;
}

// Indexes sMap[i] unless its code is indexed already (the first entry wins).
void CharCodeToUnicode::indexSMap(int i) {
    if ((int64_t)sMapIdxSize < 2 * (int64_t)sMapLen) {
        rebuildSMapIndex();
        return;
    }
    uint32_t mask = (uint32_t)sMapIdxSize - 1;
    uint32_t h = hashCode(sMap[i].c) & mask;
    for (; sMapIdx[h]; h = (h + 1) & mask) {
        if (sMap[sMapIdx[h] - 1].c == sMap[i].c) {
            return;
        }
    }
    sMapIdx[h] = i + 1;
}

void CharCodeToUnicode::rebuildSMapIndex() {
    int newSize = 64;
    // 40 rows give 128 slots: the first power of two from 64 up that is at least twice the number
    // of rows.
    while (newSize < 2 * sMapLen) {
        newSize *= 2;
    }
    gfree(sMapIdx);
    sMapIdx = (int *)gmallocn(newSize, sizeof(int));
    memset(sMapIdx, 0, newSize * sizeof(int));
    sMapIdxSize = newSize;
    // Going up from row 0 makes the first of two rows with the same code win, as in indexSMap.
    for (int i = 0; i < sMapLen; ++i) {
        uint32_t mask = (uint32_t)sMapIdxSize - 1;
        uint32_t h = hashCode(sMap[i].c) & mask;
        int dup = 0;
        for (; sMapIdx[h]; h = (h + 1) & mask) {
            if (sMap[sMapIdx[h] - 1].c == sMap[i].c) {
                dup = 1;
                break;
            }
        }
        if (!dup) {
            sMapIdx[h] = i + 1;
        }
    }
}

//------------------------------------------------------------------------
// CharCodeToUnicodeCache
//------------------------------------------------------------------------

CharCodeToUnicodeCache::CharCodeToUnicodeCache(int sizeA) {
    // add writes to slot size - 1, so there has to be at least one.
    size = sizeA > 0 ? sizeA : 1;
    cache = (CharCodeToUnicode **)gmallocn(size, sizeof(CharCodeToUnicode *));
    for (int i = 0; i < size; ++i) {
        cache[i] = nullptr;
    }
}

CharCodeToUnicodeCache::~CharCodeToUnicodeCache() {
    for (int i = 0; i < size; ++i) {
        if (cache[i]) {
            cache[i]->decRefCnt();
        }
    }
    gfree(cache);
}

CharCodeToUnicode *CharCodeToUnicodeCache::getCharCodeToUnicode(GString *tag) {
    // Slots fill from the front, so the first null ends the search. A hit moves to the front and
    // gains a reference for the caller; a miss returns null without loading anything, and new maps
    // come in through add.
    for (int i = 0; i < size && cache[i]; ++i) {
        if (cache[i]->match(tag)) {
            CharCodeToUnicode *ctu = cache[i];
            for (int j = i; j >= 1; --j) {
                cache[j] = cache[j - 1];
            }
            cache[0] = ctu;
            ctu->incRefCnt();
            return ctu;
        }
    }
    return nullptr;
}

void CharCodeToUnicodeCache::add(CharCodeToUnicode *ctu) {
    // The map in the last slot falls out; holders elsewhere keep it alive through their own
    // references.
    if (cache[size - 1]) {
        cache[size - 1]->decRefCnt();
    }
    for (int j = size - 1; j >= 1; --j) {
        cache[j] = cache[j - 1];
    }
    cache[0] = ctu;
    // The cache's own reference; the caller keeps the one it has.
    ctu->incRefCnt();
}
