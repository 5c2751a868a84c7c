/*
 * Caps how many bytes can be read from a source stream: getChar counts what it requests, lookChar
 * tests the same count without changing it, and reset restarts it.
 */
#include "pdf/FixedLengthEncoder.h"

#include "pdf/Error.h"

FixedLengthEncoder::FixedLengthEncoder(Stream *strA, int lengthA)
    : FilterStream(strA, strA->isEncoder()), length(lengthA), count(0) {}

Stream *FixedLengthEncoder::copy() {
    error(errInternalError, -1, "Called copy() on FixedLengthEncoder");
    return nullptr;
}

void FixedLengthEncoder::reset() {
    str->reset();
    count = 0;
}

int FixedLengthEncoder::getChar() {
    if (length >= 0) {
        // With length 3, the fourth call returns EOF without touching the source.
        if (count >= length) {
            return EOF;
        }
        // Counted only under a limit, so an unlimited stream cannot overflow it.
        ++count;
    }
    return str->getChar();
}

int FixedLengthEncoder::lookChar() {
    if (length >= 0 && count >= length) {
        return EOF;
    }
    return str->lookChar();
}

int FixedLengthEncoder::isBinary(int /*last*/) {
    return str->isBinary(true);
}
