/*
 * Packs four source bytes at a time into a small buffer that getChar() and lookChar() drain and
 * refill once empty; an empty source gives just "~>".
 */
#include "pdf/ASCII85Encoder.h"

#include "pdf/Error.h"

static const int ascii85LineLength = 65;

ASCII85Encoder::ASCII85Encoder(Stream *strA)
    : FilterStream(strA, strA->isEncoder()), bufPtr(buf), bufEnd(buf), lineLen(0), eof(false) {}

Stream *ASCII85Encoder::copy() {
    error(errInternalError, -1, "Called copy() on ASCII85Encoder");
    return nullptr;
}

void ASCII85Encoder::reset() {
    str->reset();
    bufPtr = bufEnd = buf;
    lineLen = 0;
    eof = false;
}

void ASCII85Encoder::putDigit(char c) {
    *bufEnd++ = c;
    // lineLen carries over between groups, so a line break can fall inside one.
    if (++lineLen == ascii85LineLength) {
        *bufEnd++ = '\n';
        lineLen = 0;
    }
}

bool ASCII85Encoder::fillBuf() {
    if (eof) {
        return false;
    }
    bufPtr = bufEnd = buf;
    unsigned int value = 0;
    int n = 0;
    for (; n < 4; ++n) {
        int c = str->getChar();
        if (c == EOF) {
            break;
        }
        value |= (unsigned int)c << (8 * (3 - n));
    }
    // Only a full group may shrink to 'z', which stands for four bytes; a lone zero byte gives
    // "!!".
    if (n == 4 && value == 0) {
        putDigit('z');
        return true;
    }
    if (n > 0) {
        char digits[5];
        // Remainders come lowest digit first, hence the backward fill: a lone 'A' (0x41000000)
        // ends up as "5l".
        for (int i = 4; i >= 0; --i) {
            digits[i] = (char)(value % 85 + 33);
            value /= 85;
        }
        // A short final group keeps one digit more than it has bytes.
        int nDigits = n == 4 ? 5 : n + 1;
        for (int i = 0; i < nDigits; ++i) {
            putDigit(digits[i]);
        }
    }
    if (n < 4) {
        *bufEnd++ = '~';
        *bufEnd++ = '>';
        eof = true;
    }
    return true;
}
