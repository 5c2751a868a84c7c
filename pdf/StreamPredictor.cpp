#include "pdf/StreamPredictor.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/gmem.h"
#include "pdf/Stream.h"

// The limits keep every size below computed in int without overflow.
StreamPredictor::StreamPredictor(Stream *strA, int predictorA, int widthA, int nCompsA, int nBitsA)
    : str(strA),
      predictor(predictorA),
      width(widthA),
      nComps(nCompsA),
      nBits(nBitsA),
      nVals(0),
      pixBytes(0),
      rowBytes(0),
      predLine(nullptr),
      predIdx(0),
      ok(false) {
    if (nBits < 1 || nBits > 16 || width < 1 || nComps < 1 || nComps > 32) {
        return;
    }
    if (width >= INT_MAX / nComps) {
        return;
    }
    nVals = width * nComps;
    if (nVals >= (INT_MAX - 7) / nBits) {
        return;
    }
    pixBytes = (nComps * nBits + 7) >> 3;
    int dataBytes = (int)(((long long)nVals * nBits + 7) >> 3);
    if (dataBytes > INT_MAX - pixBytes) {
        return;
    }
    rowBytes = pixBytes + dataBytes;
    predLine = (unsigned char *)gmalloc(rowBytes);
    ok = true;
    reset();
}

StreamPredictor::~StreamPredictor() {
    gfree(predLine);
}

void StreamPredictor::reset() {
    if (!ok) {
        return;
    }
    memset(predLine, 0, rowBytes);
    predIdx = rowBytes;
}

int StreamPredictor::lookChar() {
    if (predIdx >= rowBytes && !getNextLine()) {
        return EOF;
    }
    return predLine[predIdx];
}

int StreamPredictor::getChar() {
    if (predIdx >= rowBytes && !getNextLine()) {
        return EOF;
    }
    return predLine[predIdx++];
}

int StreamPredictor::getBlock(char *blk, int size) {
    if (size <= 0) {
        return 0;
    }
    int n = 0;
    while (n < size) {
        if (predIdx >= rowBytes && !getNextLine()) {
            break;
        }
        int run = rowBytes - predIdx;
        if (run > size - n) {
            run = size - n;
        }
        memcpy(blk + n, predLine + predIdx, run);
        predIdx += run;
        n += run;
    }
    return n;
}

static inline int paeth(int left, int up, int upLeft) {
    int p = left + up - upLeft;
    int pa = abs(p - left);
    int pb = abs(p - up);
    int pc = abs(p - upLeft);
    if (pa <= pb && pa <= pc) {
        return left;
    }
    if (pb <= pc) {
        return up;
    }
    return upLeft;
}

// Reads one row of raw bytes into predLine, undoing PNG prediction on the way.
// predLine still holds the previous row, which supplies the "up" values; the
// up-left values are kept in a small ring because the row is overwritten in
// place.  Returns false when no byte of a new row could be read.
int StreamPredictor::getNextLine() {
    int curPred;
    if (predictor >= 10) {
        int tag = str->getRawChar();
        if (tag == EOF) {
            return false;
        }
        curPred = tag + 10;
    } else {
        curPred = predictor;
    }

    // prevRing[k % ring] holds the previous row's byte k, so the byte
    // pixBytes before byte i sits in the slot after i's.  The zeros left of
    // the first pixel start out in the ring.  pixBytes <= 64.
    unsigned char prevRing[65];
    const int ring = pixBytes + 1;
    memset(prevRing, 0, sizeof(prevRing));
    int slot = pixBytes;
    for (int i = pixBytes; i < rowBytes; ++i) {
        int up = predLine[i];
        prevRing[slot] = (unsigned char)up;
        slot = slot + 1 == ring ? 0 : slot + 1;
        int c = str->getRawChar();
        if (c == EOF) {
            if (i == pixBytes) {
                return false;
            }
            // A short last row keeps the previous row's bytes where data is missing.
            break;
        }
        int upLeft = prevRing[slot];
        int left = predLine[i - pixBytes];
        switch (curPred) {
            case 11:  // PNG Sub
                c += left;
                break;
            case 12:  // PNG Up
                c += up;
                break;
            case 13:  // PNG Average
                c += (left + up) >> 1;
                break;
            case 14:  // PNG Paeth
                c += paeth(left, up, upLeft);
                break;
            default:  // PNG None, and unknown row tags
                break;
        }
        predLine[i] = (unsigned char)c;
    }

    if (predictor == 2) {
        undoTIFFRow();
    }
    predIdx = pixBytes;
    return true;
}

// Undoes TIFF horizontal differencing: every sample is the difference to the
// same component of the pixel on its left.
void StreamPredictor::undoTIFFRow() {
    if (nBits == 8) {
        for (int i = pixBytes; i < rowBytes; ++i) {
            predLine[i] = (unsigned char)(predLine[i] + predLine[i - nComps]);
        }
    } else if (nBits == 16) {
        for (int i = pixBytes; i + 1 < rowBytes; i += 2) {
            int j = i - 2 * nComps;
            int sum =
                ((predLine[j] << 8) | predLine[j + 1]) + ((predLine[i] << 8) | predLine[i + 1]);
            predLine[i] = (unsigned char)(sum >> 8);
            predLine[i + 1] = (unsigned char)sum;
        }
    } else {
        undoTIFFRowPacked();
    }
}

// Samples that are not whole bytes are read and written most significant bit
// first.  The bits after the row's last sample keep their input values.
void StreamPredictor::undoTIFFRowPacked() {
    unsigned int sampleMask = (1u << nBits) - 1;
    unsigned int running[32];
    memset(running, 0, sizeof(running));

    int inIdx = pixBytes;
    int outIdx = pixBytes;
    unsigned int inBuf = 0;
    int inBits = 0;
    unsigned int outBuf = 0;
    int outBits = 0;
    for (int i = 0; i < nVals; ++i) {
        while (inBits < nBits) {
            inBuf = ((inBuf & 0xffff) << 8) | predLine[inIdx++];
            inBits += 8;
        }
        unsigned int diff = (inBuf >> (inBits - nBits)) & sampleMask;
        inBits -= nBits;
        int comp = i % nComps;
        running[comp] = (running[comp] + diff) & sampleMask;
        outBuf = (outBuf << nBits) | running[comp];
        outBits += nBits;
        while (outBits >= 8) {
            outBits -= 8;
            predLine[outIdx++] = (unsigned char)(outBuf >> outBits);
        }
        outBuf &= (1u << outBits) - 1;
    }
    if (outBits > 0) {
        // The last byte is the only one still holding unread input bits, the
        // fill bits after the final sample.
        unsigned int fill = predLine[rowBytes - 1] & ((1u << (8 - outBits)) - 1);
        predLine[outIdx] = (unsigned char)((outBuf << (8 - outBits)) | fill);
    }
}
