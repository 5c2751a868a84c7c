/*
 * Replaces single code points by sequences of up to eight, using two stores. Inputs below 256 with
 * exactly one output are answered from a direct array; the rest sit in a list kept sorted by
 * input, which both insertion and lookup search by bisection. parseFile splits each line into
 * hexadecimal tokens and hands them to addRemapping, and map then reads the result. A code point
 * found in neither store maps to itself.
 */
#include "fonts/UnicodeRemapping.h"

#include <cstring>

#include "base/CharClasses.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "pdf/Error.h"

namespace {

const unsigned int sendToSMap = 0xffffffff;
const int remapLineSize = 256;

int isRemapSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next white-space separated token at or after *p, NUL-terminated in
// place; null at the end of the line.
char *nextToken(char **p) {
    char *s = *p;
    while (*s && isRemapSpace(*s)) {
        ++s;
    }
    if (!*s) {
        *p = s;
        return nullptr;
    }
    char *tok = s;
    while (*s && !isRemapSpace(*s)) {
        ++s;
    }
    // Stepping past the separator only when there is one keeps *p on the terminator at the end of
    // the line, so the next call returns null.
    if (*s) {
        *s++ = '\0';
    }
    *p = s;
    return tok;
}

// The whole token as a hexadecimal number, modulo 2^32; 0 when any
// character is not a hexadecimal digit.
int parseHexToken(const char *tok, unsigned int *val) {
    unsigned int x = 0;
    for (const char *p = tok; *p; ++p) {
        int d = hexDigitValue(*p);
        if (d < 0) {
            return 0;
        }
        // Each digit shifts in four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        x = (x << 4) | (unsigned int)d;
    }
    *val = x;
    return 1;
}

}  // namespace

UnicodeRemapping::UnicodeRemapping() : sMap(nullptr), sMapLen(0), sMapSize(0) {
    // Identity to begin with, so map needs no list search for an untouched code point below 256.
    for (unsigned int i = 0; i < 256; ++i) {
        page[i] = i;
    }
}

UnicodeRemapping::~UnicodeRemapping() {
    gfree(sMap);
}

void UnicodeRemapping::addRemapping(unsigned int in, unsigned int *out, int len) {
    if (in < 256) {
        if (len == 1) {
            // A list entry left by an earlier, longer mapping of the same input is no longer
            // reached, because map consults page first.
            page[in] = out[0];
            return;
        }
        page[in] = sendToSMap;
    }
    int pos = findSMap(in);
    // A later line for the same code point replaces the earlier one, as it
    // does for a single output below 256.
    if (pos == sMapLen || sMap[pos].in != in) {
        if (sMapLen == sMapSize) {
            sMapSize += 16;
            sMap =
                (UnicodeRemappingEntry *)greallocn(sMap, sMapSize, sizeof(UnicodeRemappingEntry));
        }
        // Opens a gap at pos to keep the list sorted; when appending, zero bytes move.
        memmove(&sMap[pos + 1], &sMap[pos],
                (size_t)(sMapLen - pos) * sizeof(UnicodeRemappingEntry));
        ++sMapLen;
    }
    UnicodeRemappingEntry &e = sMap[pos];
    e.in = in;
    e.len = len < 0 ? 0 : len > unicodeRemappingMaxOut ? unicodeRemappingMaxOut : len;
    for (int i = 0; i < e.len; ++i) {
        e.out[i] = out[i];
    }
}

void UnicodeRemapping::parseFile(GString *fileName) {
    FILE *f = openFile(fileName->getChars(), "r");
    if (!f) {
        error(errSyntaxError, -1, "Couldn't open unicodeRemapping file '{0:t}'", fileName);
        return;
    }
    char buf[remapLineSize];
    int lineNum = 1;
    while (getLine(buf, sizeof(buf), f)) {
        char *p = buf;
        char *tok = nextToken(&p);
        unsigned int in;
        if (!tok || !parseHexToken(tok, &in)) {
            error(errSyntaxWarning, -1, "Bad line ({0:d}) in unicodeRemapping file '{1:t}'",
                  lineNum, fileName);
        } else {
            unsigned int out[unicodeRemappingMaxOut];
            int n = 0;
            while (n < unicodeRemappingMaxOut && (tok = nextToken(&p))) {
                if (!parseHexToken(tok, &out[n])) {
                    error(errSyntaxWarning, -1, "Bad line ({0:d}) in unicodeRemapping file '{1:t}'",
                          lineNum, fileName);
                    break;
                }
                ++n;
            }
            // A line holding just the input code arrives here with n = 0, which removes that
            // character.
            addRemapping(in, out, n);
        }
        ++lineNum;
    }
    fclose(f);
}

int UnicodeRemapping::map(unsigned int in, unsigned int *out, int size) {
    if (size < 1) {
        return 0;
    }
    if (in < 256 && page[in] != sendToSMap) {
        out[0] = page[in];
        return 1;
    }
    int lo = -1, hi = sMapLen;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (sMap[mid].in < in) {
            lo = mid;
        } else if (sMap[mid].in == in) {
            // A removed character has len 0, so nothing is written and 0 is returned.
            int n = sMap[mid].len < size ? sMap[mid].len : size;
            for (int i = 0; i < n; ++i) {
                out[i] = sMap[mid].out[i];
            }
            return n;
        } else {
            hi = mid;
        }
    }
    out[0] = in;
    return 1;
}

int UnicodeRemapping::findSMap(unsigned int in) {
    int lo = -1, hi = sMapLen;
    // Entries up to lo are below in and those from hi on are not. With inputs 100, 200, 300 and in
    // = 180, hi drops to 1, lo rises to 0, and 1 is returned.
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (sMap[mid].in < in) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}
