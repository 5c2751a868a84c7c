/*
 * Turns each source byte into two hex digits, buffered for getChar() and lookChar(); lineLen
 * persists between refills to place the line breaks.
 */
#include "pdf/ASCIIHexEncoder.h"

#include "pdf/Error.h"

static const int asciiHexLineLength = 64;

ASCIIHexEncoder::ASCIIHexEncoder(Stream *strA)
    : FilterStream(strA, strA->isEncoder()), bufPtr(buf), bufEnd(buf), lineLen(0), eof(false) {}

Stream *ASCIIHexEncoder::copy() {
    error(errInternalError, -1, "Called copy() on ASCIIHexEncoder");
    return nullptr;
}

void ASCIIHexEncoder::reset() {
    str->reset();
    bufPtr = bufEnd = buf;
    lineLen = 0;
    eof = false;
}

bool ASCIIHexEncoder::fillBuf() {
    static const char hexDigits[17] = "0123456789abcdef";
    if (eof) {
        return false;
    }
    bufPtr = bufEnd = buf;
    int c = str->getChar();
    // The '>' is itself output, so callers see EOF only at the next refill.
    if (c == EOF) {
        *bufEnd++ = '>';
        eof = true;
        return true;
    }
    // Breaking before the next byte, not after the 64th digit, keeps a line feed from preceding
    // '>'.
    if (lineLen >= asciiHexLineLength) {
        *bufEnd++ = '\n';
        lineLen = 0;
    }
    *bufEnd++ = hexDigits[(c >> 4) & 0x0f];
    *bufEnd++ = hexDigits[c & 0x0f];
    lineLen += 2;
    return true;
}
