#include "pdf/ASCIIHexStream.h"

#include "base/CharClasses.h"
#include "base/GString.h"
#include "pdf/Error.h"

ASCIIHexStream::ASCIIHexStream(Stream *strA)
    : FilterStream(strA), buf(EOF), eof(false), nIllegalReported(0) {}

Stream *ASCIIHexStream::copy() {
    return new ASCIIHexStream(str->copy());
}

void ASCIIHexStream::reset() {
    resetSource();
    readAhead.reset(mayReadAhead());
    buf = EOF;
    eof = false;
    nIllegalReported = 0;
}

int ASCIIHexStream::lookChar() {
    if (buf == EOF && !eof) {
        buf = decodeNext();
    }
    return buf;
}

int ASCIIHexStream::getBlock(char *blk, int size) {
    if (size <= 0) {
        return 0;
    }
    int n = 0;
    if (buf != EOF) {
        blk[n++] = (char)buf;
        buf = EOF;
    }
    while (n < size && !eof) {
        int c = decodeNext();
        if (c == EOF) {
            break;
        }
        blk[n++] = (char)c;
    }
    return n;
}

// White space as the C locale defines it, whatever locale the process has set
// (and without a library call per byte).
static inline bool isHexSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Decodes one byte from the source; EOF once the data has ended.  A source that
// ends without '>' yields one final 0 byte, as readers of such data expect.
int ASCIIHexStream::decodeNext() {
    if (eof) {
        return EOF;
    }
    int c1, c2;
    uint64_t nRead = 0;
    do {
        c1 = readAhead.get(str, &nRead);
    } while (c1 != EOF && isHexSpace(c1));
    if (c1 == '>') {
        countInput(nRead);
        eof = true;
        return EOF;
    }
    do {
        c2 = readAhead.get(str, &nRead);
    } while (c2 != EOF && isHexSpace(c2));
    countInput(nRead);
    if (c2 == '>') {
        // An odd final digit is completed with 0.
        eof = true;
        c2 = '0';
    }
    int x = hexDigitValue(c1);
    if (x >= 0) {
        x <<= 4;
    } else {
        if (c1 == EOF) {
            eof = true;
        } else {
            reportIllegal(c1);
        }
        x = 0;
    }
    int lo = hexDigitValue(c2);
    if (lo >= 0) {
        x |= lo;
    } else if (c2 == EOF) {
        eof = true;
        x = 0;
    } else {
        reportIllegal(c2);
    }
    if (!chargeOutput(1)) {
        eof = true;
        return EOF;
    }
    return x;
}

// The first maxIllegalReports illegal characters of each pass are reported:
// data that a filter chain has expanded can hold millions of them.
void ASCIIHexStream::reportIllegal(int c) {
    if (nIllegalReported < maxIllegalReports) {
        error(errSyntaxError, getPos(), "Illegal character <{0:02x}> in ASCIIHex stream", c);
        ++nIllegalReported;
    }
}

GString *ASCIIHexStream::getPSFilter(int psLevel, const char *indent, int okToReadStream) {
    if (psLevel < 2) {
        return nullptr;
    }
    GString *s = str->getPSFilter(psLevel, indent, okToReadStream);
    if (!s) {
        return nullptr;
    }
    s->append(indent)->append("/ASCIIHexDecode filter\n");
    return s;
}

int ASCIIHexStream::isBinary(int /*last*/) {
    return str->isBinary(false);
}
