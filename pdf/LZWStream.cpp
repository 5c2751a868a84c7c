/*
 * Decompresses LZW data one code at a time. processNextCode takes a code from getCode, expands it
 * into seqBuf and adds a table entry made of the previous sequence and the new one's first byte;
 * the readers drain seqBuf through seqIndex and decode again once it is used up. With a predictor,
 * getChar, lookChar and getBlock go through it, while getRawChar bypasses it. The eof flag latches
 * at the end code, the end of the source, a bad code or a refused output charge, and only reset
 * clears it.
 */
#include "pdf/LZWStream.h"

#include <cstring>

#include "base/GString.h"
#include "pdf/Error.h"
#include "pdf/PredictorParams.h"
#include "pdf/StreamPredictor.h"

LZWStream::LZWStream(Stream *strA, int predictor, int columns, int colors, int bits, int earlyA)
    : FilterStream(strA),
      pred(nullptr),
      early(earlyA),
      eof(false),
      inputBuf(0),
      inputBits(0),
      nextCode(258),
      nextBits(9),
      prevCode(0),
      newChar(0),
      seqLength(0),
      seqIndex(0),
      first(true) {
    pred = PredictorParams{predictor, columns, colors, bits}.make(this);
    memset(table, 0, sizeof(table));
    memset(seqBuf, 0, sizeof(seqBuf));
    clearTable();
}

LZWStream::~LZWStream() {
    delete pred;
}

Stream *LZWStream::copy() {
    PredictorParams p = PredictorParams::of(pred);
    return new LZWStream(str->copy(), p.predictor, p.columns, p.colors, p.bits, early);
}

void LZWStream::reset() {
    resetSource();
    if (pred) {
        pred->reset();
    }
    eof = false;
    inputBuf = 0;
    inputBits = 0;
    clearTable();
}

int LZWStream::getChar() {
    if (pred) {
        return pred->getChar();
    }
    return getRawCharInternal();
}

int LZWStream::lookChar() {
    if (pred) {
        return pred->lookChar();
    }
    if (eof) {
        return EOF;
    }
    if (seqIndex >= seqLength && !processNextCode()) {
        return EOF;
    }
    return seqBuf[seqIndex];
}

int LZWStream::getRawChar() {
    return getRawCharInternal();
}

int LZWStream::getRawCharInternal() {
    if (eof) {
        return EOF;
    }
    if (seqIndex >= seqLength && !processNextCode()) {
        return EOF;
    }
    return seqBuf[seqIndex++];
}

int LZWStream::getBlock(char *blk, int size) {
    if (pred) {
        return pred->getBlock(blk, size);
    }
    if (size <= 0) {
        return 0;
    }
    int n = 0;
    while (n < size && !eof) {
        if (seqIndex >= seqLength && !processNextCode()) {
            break;
        }
        int run = seqLength - seqIndex;
        if (run > size - n) {
            run = size - n;
        }
        memcpy(blk + n, seqBuf + seqIndex, run);
        seqIndex += run;
        n += run;
    }
    return n;
}

// Decodes the next code into seqBuf; false at the end of the data.
int LZWStream::processNextCode() {
    if (eof) {
        return false;
    }
    int code;
    for (;;) {
        code = getCode();
        if (code == EOF || code == 257) {
            eof = true;
            return false;
        }
        if (code != 256) {
            break;
        }
        clearTable();
    }
    if (nextCode > 4096) {
        error(errSyntaxError, getPos(), "Bad LZW stream - expected clear-table code");
        clearTable();
    }

    // Length of the table entry added below, the previous sequence plus one byte; it must be taken
    // before seqLength is overwritten.
    int newLength = seqLength + 1;
    if (code < 256) {
        seqBuf[0] = (unsigned char)code;
        seqLength = 1;
    } else if (code < nextCode && table[code].length <= tableSize) {
        int len = table[code].length;
        int j = code;
        // An entry stores just its last byte and a link to the rest, so the sequence is filled
        // from the back. If 258 has head 65 and tail 66, seqBuf[1] gets 66 and seqBuf[0] gets 65.
        for (int i = len - 1; i > 0; --i) {
            seqBuf[i] = table[j].tail;
            j = table[j].head;
        }
        seqBuf[0] = (unsigned char)j;
        seqLength = len;
    } else if (code == nextCode && newLength <= tableSize) {
        // The code names the entry that is only now being added: the previous sequence, still in
        // seqBuf, followed by its own first byte. Code 258 right after a first code 65 thus yields
        // 65 65.
        seqBuf[seqLength] = (unsigned char)newChar;
        seqLength = newLength;
    } else {
        error(errSyntaxError, getPos(), "Bad LZW stream - unexpected code");
        eof = true;
        return false;
    }
    newChar = seqBuf[0];

    if (first) {
        first = false;
    } else if (nextCode < tableSize) {
        table[nextCode].length = newLength;
        table[nextCode].head = prevCode;
        table[nextCode].tail = (unsigned char)newChar;
        ++nextCode;
        // With early set to 1 each width starts one entry sooner, 10 bits at nextCode 511 rather
        // than 512. Past 12 bits the width stays put until a clear.
        if (nextCode + early == 512) {
            nextBits = 10;
        } else if (nextCode + early == 1024) {
            nextBits = 11;
        } else if (nextCode + early == 2048) {
            nextBits = 12;
        }
    }
    prevCode = code;

    // A refused sequence is never handed out, because the readers stop on eof before they look at
    // seqBuf.
    if (!chargeOutput(seqLength)) {
        eof = true;
        return false;
    }
    seqIndex = 0;
    return true;
}

void LZWStream::clearTable() {
    nextCode = 258;
    nextBits = 9;
    // Drops the previous sequence, so the next code has nothing to extend and starts afresh.
    seqIndex = seqLength = 0;
    first = true;
}

// The next code of nextBits bits, most significant bit first; EOF when the
// source ends first.
int LZWStream::getCode() {
    while (inputBits < nextBits) {
        int c = str->getChar();
        if (c == EOF) {
            return EOF;
        }
        // At most 11 unread bits remain before a byte is added, so keeping 24 loses none.
        inputBuf = ((inputBuf << 8) | (unsigned int)c) & 0xffffff;
        inputBits += 8;
        countInput(1);
    }
    int code = (int)((inputBuf >> (inputBits - nextBits)) & ((1u << nextBits) - 1));
    inputBits -= nextBits;
    return code;
}

GString *LZWStream::getPSFilter(int psLevel, const char *indent, int okToReadStream) {
    if (psLevel < 2 || pred) {
        return nullptr;
    }
    GString *s = str->getPSFilter(psLevel, indent, okToReadStream);
    if (!s) {
        return nullptr;
    }
    s->append(indent)->append("<< ");
    if (!early) {
        s->append("/EarlyChange 0 ");
    }
    s->append(">> /LZWDecode filter\n");
    return s;
}

int LZWStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}
