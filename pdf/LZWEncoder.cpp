#include "pdf/LZWEncoder.h"

#include <cstring>

#include "pdf/Error.h"

static const int lzwClearCode = 256;
static const int lzwEndCode = 257;
static const int lzwFirstCode = 258;
static const int lzwMinCodeLen = 9;
static const int lzwMaxCodeLen = 12;
static const int lzwInBufSize = 8192;

LZWEncoder::LZWEncoder(Stream *strA) : FilterStream(strA, strA->isEncoder()) {
    clearTable();
    inBufStart = 0;
    inBufLen = 0;
    outBuf = 0;
    outBufLen = 0;
    needEOD = false;
}

Stream *LZWEncoder::copy() {
    error(errInternalError, -1, "Called copy() on LZWEncoder");
    return nullptr;
}

void LZWEncoder::clearTable() {
    for (int i = 0; i < 256; ++i) {
        table[i].byte = i;
        table[i].next = nullptr;
        table[i].children = nullptr;
    }
    nextSeq = lzwFirstCode;
    codeLen = lzwMinCodeLen;
}

void LZWEncoder::reset() {
    str->reset();
    clearTable();
    inBufStart = 0;
    inBufLen = str->getBlock(inBuf, lzwInBufSize);
    if (inBufLen < 0) {
        inBufLen = 0;
    }
    outBuf = 0;
    outBufLen = 0;
    putCode(lzwClearCode, lzwMinCodeLen);
    needEOD = false;
}

void LZWEncoder::putCode(int code, int width) {
    outBuf = (outBuf << width) | (unsigned int)code;
    outBufLen += width;
}

bool LZWEncoder::prepareOutput() {
    if (outBufLen < 8 && (inBufLen > 0 || needEOD)) {
        fillBuf();
    }
    return outBufLen > 0;
}

int LZWEncoder::getChar() {
    if (!prepareOutput()) {
        return EOF;
    }
    int c;
    if (outBufLen >= 8) {
        c = (int)((outBuf >> (outBufLen - 8)) & 0xff);
        outBufLen -= 8;
    } else {
        c = (int)((outBuf << (8 - outBufLen)) & 0xff);
        outBufLen = 0;
    }
    return c;
}

int LZWEncoder::lookChar() {
    if (!prepareOutput()) {
        return EOF;
    }
    if (outBufLen >= 8) {
        return (int)((outBuf >> (outBufLen - 8)) & 0xff);
    }
    return (int)((outBuf << (8 - outBufLen)) & 0xff);
}

// Appends one code (or the end code) to the output bits.
void LZWEncoder::fillBuf() {
    if (needEOD) {
        putCode(lzwEndCode, codeLen);
        needEOD = false;
        return;
    }

    // Longest sequence of the code tree that matches the unread input.
    const unsigned char *in = (const unsigned char *)inBuf + inBufStart;
    LZWEncoderNode *match = &table[in[0]];
    int seqLen = 1;
    while (seqLen < inBufLen) {
        int c = in[seqLen];
        LZWEncoderNode *child = match->children;
        while (child && child->byte != c) {
            child = child->next;
        }
        if (!child) {
            break;
        }
        match = child;
        ++seqLen;
    }
    putCode((int)(match - table), codeLen);

    // The decoder adds the same entry one code later, from the first byte of
    // the next code; at the very end no such byte exists and the entry is
    // never used.
    LZWEncoderNode *node = &table[nextSeq];
    node->byte = seqLen < inBufLen ? in[seqLen] : 0;
    node->children = nullptr;
    node->next = match->children;
    match->children = node;
    ++nextSeq;
    inBufStart += seqLen;
    inBufLen -= seqLen;

    // A match never spans 4096 bytes, so keeping at least that much buffered
    // lets the match above always see its whole length.
    if (inBufStart >= 4096 && inBufStart + inBufLen == lzwInBufSize) {
        memmove(inBuf, inBuf + inBufStart, inBufLen);
        inBufStart = 0;
        int n = str->getBlock(inBuf + inBufLen, lzwInBufSize - inBufLen);
        if (n > 0) {
            inBufLen += n;
        }
    }

    if (nextSeq == (1 << codeLen)) {
        ++codeLen;
        if (codeLen > lzwMaxCodeLen) {
            putCode(lzwClearCode, lzwMaxCodeLen);
            clearTable();
        }
    }

    if (inBufLen == 0) {
        needEOD = true;
    }
}
