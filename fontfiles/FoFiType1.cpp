#include "fontfiles/FoFiType1.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "fontfiles/FoFiType1C.h"

namespace {

// Header lines are looked at through copies of this size (plus a NUL).
const int lineBufSize = 255;
const int maxHeaderSteps = 100;
const int maxEncodingLines = 300;

// Character tests written out rather than taken from <cctype>, whose answers
// depend on the process locale.
int isBlank(char c) {
    return c == ' ' || c == '\t';
}

int isSpaceOrEol(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int isDigit(char c) {
    return c >= '0' && c <= '9';
}

const char *skipBlanks(const char *p) {
    while (isBlank(*p)) {
        ++p;
    }
    return p;
}

char *copyChars(const char *p, int n) {
    char *s = (char *)gmalloc(n + 1);
    memcpy(s, p, n);
    s[n] = '\0';
    return s;
}

// One number of a font matrix, read the way strtod reads it in the C locale
// whatever the process locale is: the longest numeric prefix, 0 when there is
// none.  Values that are not finite also give 0.
double readMatrixNumber(const char *tok) {
    const char *p = tok;
    if (*p == '+') {
        ++p;
    }
    double x = 0;
    std::from_chars_result r = std::from_chars(p, p + strlen(p), x, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(x)) {
        return 0;
    }
    return x;
}

// Reads a code written in decimal or as 8#octal.  Returns false when there is
// no number or a digit does not fit the radix; *code is -1 when the value is
// above 255, however many digits it has.
int readEncodingCode(const char **pp, int *code) {
    const char *p = *pp;
    int radix = 10;
    if (p[0] == '8' && p[1] == '#') {
        radix = 8;
        p += 2;
    } else if (!isDigit(*p)) {
        return 0;
    }
    int x = 0;
    for (; isDigit(*p); ++p) {
        int d = *p - '0';
        if (d >= radix) {
            return 0;
        }
        if (x >= 0) {
            x = x * radix + d;
            if (x > 255) {
                x = -1;
            }
        }
    }
    *code = x;
    *pp = p;
    return 1;
}

// True when the second blank-separated token of p is exactly "def".
int secondTokenIsDef(const char *p) {
    p = skipBlanks(p);
    while (*p && !isBlank(*p)) {
        ++p;
    }
    p = skipBlanks(p);
    const char *tok = p;
    while (*p && !isSpaceOrEol(*p)) {
        ++p;
    }
    return p - tok == 3 && !strncmp(tok, "def", 3);
}

}  // namespace

FoFiType1 *FoFiType1::make(char *fileA, int lenA) {
    return new FoFiType1(fileA, lenA, 0);
}

FoFiType1 *FoFiType1::load(const char *fileName) {
    int lenA;
    char *fileA = readFile(fileName, &lenA);
    if (!fileA) {
        return nullptr;
    }
    return new FoFiType1(fileA, lenA, 1);
}

FoFiType1::FoFiType1(char *fileA, int lenA, int freeFileDataA)
    : FoFiBase(fileA, lenA, freeFileDataA) {
    name = nullptr;
    encoding = nullptr;
    ownEncoding = nullptr;
    fontMatrix[0] = 0.001;
    fontMatrix[1] = 0;
    fontMatrix[2] = 0;
    fontMatrix[3] = 0.001;
    fontMatrix[4] = 0;
    fontMatrix[5] = 0;
    parsed = 0;
    undoPFB();
}

FoFiType1::~FoFiType1() {
    gfree(name);
    if (ownEncoding) {
        for (int i = 0; i < 256; ++i) {
            gfree(ownEncoding[i]);
        }
        gfree(ownEncoding);
    }
}

char *FoFiType1::getName() {
    if (!parsed) {
        parse();
    }
    return name;
}

const char *const *FoFiType1::getEncoding() {
    if (!parsed) {
        parse();
    }
    return encoding;
}

void FoFiType1::getFontMatrix(double *mat) {
    if (!parsed) {
        parse();
    }
    for (int i = 0; i < 6; ++i) {
        mat[i] = fontMatrix[i];
    }
}

//------------------------------------------------------------------------
// PFB segments
//------------------------------------------------------------------------

// Joins the contents of the text and binary segments; the chain ends at the
// first segment that is not one of those or does not fit in the data.
void FoFiType1::undoPFB() {
    if (length < 1 || file[0] != 0x80) {
        return;
    }
    char *buf = (char *)gmalloc(length);
    int pos = 0;
    int n = 0;
    while (checkRegion(pos, 6) && file[pos] == 0x80 && (file[pos + 1] == 1 || file[pos + 1] == 2)) {
        int ok = 1;
        unsigned int segLen = getU32LE(pos + 2, &ok);
        if (segLen > (unsigned int)length || !checkRegion(pos + 6, (int)segLen)) {
            break;
        }
        memcpy(buf + n, file + pos + 6, segLen);
        n += (int)segLen;
        pos += 6 + (int)segLen;
    }
    replaceData(buf, n, 1);
}

//------------------------------------------------------------------------
// Lines
//------------------------------------------------------------------------

const char *FoFiType1::getNextLine(const char *line) {
    const char *end = dataEnd();
    if (!line || !file || line < dataStart() || line >= end) {
        return nullptr;
    }
    const char *p = line;
    while (p < end && *p != '\n' && *p != '\r') {
        ++p;
    }
    if (p < end) {
        if (*p == '\r' && p + 1 < end && p[1] == '\n') {
            p += 2;
        } else {
            ++p;
        }
    }
    return p < end ? p : nullptr;
}

int FoFiType1::startsWith(const char *p, const char *prefix) {
    size_t n = strlen(prefix);
    return p && p >= dataStart() && p <= dataEnd() && (size_t)(dataEnd() - p) >= n &&
           !memcmp(p, prefix, n);
}

int FoFiType1::copyBytes(const char *p, int n, char *buf) {
    ptrdiff_t avail = dataEnd() - p;
    if (avail < n) {
        n = avail < 0 ? 0 : (int)avail;
    }
    memcpy(buf, p, n);
    buf[n] = '\0';
    return n;
}

//------------------------------------------------------------------------
// Header scan
//------------------------------------------------------------------------

void FoFiType1::parse() {
    parsed = 1;
    int gotMatrix = 0;
    const char *line = length > 0 ? dataStart() : nullptr;
    for (int step = 1; line && step <= maxHeaderSteps; ++step) {
        if (!name && startsWith(line, "/FontName")) {
            char buf[lineBufSize + 1];
            copyBytes(line, lineBufSize, buf);
            // The copy may run past the line end, so a name missing here can
            // be taken from the start of the next line.
            const char *p = strchr(buf + 9, '/');
            if (p) {
                const char *q = ++p;
                while (*q && !isSpaceOrEol(*q)) {
                    ++q;
                }
                if (q > p) {
                    name = copyChars(p, (int)(q - p));
                }
            }
            line = getNextLine(line);
        } else if (name && encoding && gotMatrix) {
            break;
        } else if (!encoding && startsWith(line, "/Encoding StandardEncoding def")) {
            encoding = fofiType1StandardEncoding;
        } else if (!encoding && startsWith(line, "/Encoding 256 array")) {
            ownEncoding = (char **)gmallocn(256, sizeof(char *));
            for (int i = 0; i < 256; ++i) {
                ownEncoding[i] = nullptr;
            }
            encoding = ownEncoding;
            line = parseEncodingEntries(line);
        } else if (!gotMatrix && startsWith(line, "/FontMatrix")) {
            readFontMatrix(line);
            gotMatrix = 1;
        } else {
            line = getNextLine(line);
        }
    }
}

void FoFiType1::readFontMatrix(const char *line) {
    char buf[lineBufSize + 1];
    copyBytes(line + 11, lineBufSize, buf);
    char *open = strchr(buf, '[');
    char *close = open ? strchr(open + 1, ']') : nullptr;
    if (!close) {
        return;
    }
    *close = '\0';
    char *p = open + 1;
    for (int i = 0; i < 6; ++i) {
        while (isSpaceOrEol(*p)) {
            ++p;
        }
        if (!*p) {
            break;
        }
        char *tok = p;
        while (*p && !isSpaceOrEol(*p)) {
            ++p;
        }
        char saved = *p;
        *p = '\0';
        fontMatrix[i] = readMatrixNumber(tok);
        *p = saved;
    }
}

// Reads the entries that follow "/Encoding 256 array" and returns the line
// where reading stopped, or null when there is none.
const char *FoFiType1::parseEncodingEntries(const char *line) {
    const char *cur = getNextLine(line);
    for (int i = 0; cur && i < maxEncodingLines; ++i) {
        const char *next = getNextLine(cur);
        if (!next) {
            break;
        }
        char buf[lineBufSize + 1];
        ptrdiff_t lineLen = next - cur;
        copyBytes(cur, lineLen < lineBufSize ? (int)lineLen : lineBufSize, buf);
        const char *p = skipBlanks(buf);
        // A "dup" may also end the previous line, with its entry here.
        ptrdiff_t before = cur - dataStart();
        int afterDup =
            (before >= 4 && (!memcmp(cur - 4, "dup\n", 4) || !memcmp(cur - 4, "dup\r", 4))) ||
            (before >= 5 && !memcmp(cur - 5, "dup\r", 4));
        if (!strncmp(p, "dup", 3) || afterDup) {
            readEncodingLine(p);
        } else if (secondTokenIsDef(p)) {
            break;
        }
        cur = next;
    }
    return cur;
}

// Reads "dup <code> /<name> put" entries from one copied line.  Codes
// outside 0..255 are read and dropped.
void FoFiType1::readEncodingLine(const char *p) {
    if (!strncmp(p, "dup", 3)) {
        p += 3;
    }
    for (;;) {
        p = skipBlanks(p);
        int code;
        if (!readEncodingCode(&p, &code)) {
            return;
        }
        p = skipBlanks(p);
        if (*p != '/') {
            return;
        }
        const char *glyph = ++p;
        while (*p && !isBlank(*p)) {
            ++p;
        }
        if (code >= 0 && code <= 255) {
            gfree(ownEncoding[code]);
            ownEncoding[code] = copyChars(glyph, (int)(p - glyph));
        }
        p = skipBlanks(p);
        if (strncmp(p, "put", 3)) {
            return;
        }
        p = skipBlanks(p + 3);
        if (strncmp(p, "dup", 3)) {
            return;
        }
        p += 3;
    }
}

//------------------------------------------------------------------------
// Writer
//------------------------------------------------------------------------

void FoFiType1::writeBytes(const char *from, const char *to, FoFiOutputFunc outputFunc,
                           void *outputStream) {
    // Nothing is written for an empty range, so a null buffer never reaches
    // the callback.
    if (from && to > from) {
        (*outputFunc)(outputStream, from, (int)(to - from));
    }
}

// The first "def" from p on that is preceded by white space or NUL; returns
// the position after it, or null.
const char *FoFiType1::findDef(const char *p) {
    const char *end = dataEnd();
    for (; end - p >= 3; ++p) {
        if (p[0] == 'd' && p[1] == 'e' && p[2] == 'f' && p > dataStart()) {
            char c = p[-1];
            if (c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
                return p + 3;
            }
        }
    }
    return nullptr;
}

const char *FoFiType1::skipEncoding(const char *line) {
    if (startsWith(line, "/Encoding StandardEncoding def")) {
        return getNextLine(line);
    }
    return findDef(line + 9);
}

void FoFiType1::writeEncoded(const char **newEncoding, FoFiOutputFunc outputFunc,
                             void *outputStream) {
    const char *line = length > 0 ? dataStart() : nullptr;
    while (line && !startsWith(line, "/Encoding")) {
        line = getNextLine(line);
    }
    if (!line) {
        writeBytes(dataStart(), dataEnd(), outputFunc, outputStream);
        return;
    }

    writeBytes(dataStart(), line, outputFunc, outputStream);
    static const char header[] =
        "/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\n";
    (*outputFunc)(outputStream, header, (int)sizeof(header) - 1);
    for (int i = 0; i < 256; ++i) {
        if (newEncoding[i]) {
            char num[16];
            snprintf(num, sizeof(num), "%d", i);
            GString entry("dup ");
            entry.append(num)->append(" /")->append(newEncoding[i])->append(" put\n");
            (*outputFunc)(outputStream, entry.getChars(), entry.getLength());
        }
    }
    static const char trailer[] = "readonly def\n";
    (*outputFunc)(outputStream, trailer, (int)sizeof(trailer) - 1);

    const char *cont = skipEncoding(line);
    if (!cont) {
        return;
    }
    // Some fonts define the encoding twice; the second definition goes too.
    const char *place = cont;
    for (int i = 0; place && i < 20; ++i) {
        if (startsWith(place, "/Encoding")) {
            writeBytes(cont, place, outputFunc, outputStream);
            cont = skipEncoding(place);
            if (!cont) {
                return;
            }
            break;
        }
        place = getNextLine(place);
    }
    writeBytes(cont, dataEnd(), outputFunc, outputStream);
}
