/*
 * Keeps up to 31 unread bits of the stream in buf and matches them against the fax code tables. A
 * code reader looks up the bits it holds, padded with zeros, and takes another byte only when no
 * entry fits in them. reset drops the held bits, so a bitmap coded from a byte boundary starts
 * with it.
 */
#include "codecs/JBIG2MMRDecoder.h"

#include "pdf/Error.h"
#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"

JBIG2MMRDecoder::JBIG2MMRDecoder()
    : str(nullptr),
      reports(nullptr),
      tables(&ccittCodeTables()),
      buf(0),
      bufLen(0),
      nBytesRead(0),
      byteCounter(0) {}

void JBIG2MMRDecoder::reset() {
    buf = 0;
    bufLen = 0;
    nBytesRead = 0;
}

inline void JBIG2MMRDecoder::readByte() {
    buf = (buf << 8) | ((unsigned int)str->getChar() & 0xff);
    bufLen += 8;
    ++nBytesRead;
    ++byteCounter;
}

void JBIG2MMRDecoder::reportBadCode(const char *msg) {
    if (reports) {
        reports->report(errSyntaxError, str->getPos(), msg);
    } else {
        error(errSyntaxError, str->getPos(), msg);
    }
}

inline unsigned int JBIG2MMRDecoder::window(unsigned int n) const {
    unsigned int bits = bufLen >= n ? buf >> (bufLen - n) : buf << (n - bufLen);
    return bits & ((1u << n) - 1);
}

int JBIG2MMRDecoder::get2DCode() {
    const CCITTCode *p;
    if (bufLen == 0) {
        readByte();
        p = &tables->twoDimTab1[window(7)];
    } else if (bufLen >= 7) {
        p = &tables->twoDimTab1[window(7)];
    } else {
        // A short code may already be complete in the bits held: with 1 bit left, a one-bit code
        // is taken without touching the stream.
        p = &tables->twoDimTab1[window(7)];
        if (p->bits < 0 || p->bits > (int)bufLen) {
            readByte();
            p = &tables->twoDimTab1[window(7)];
        }
    }
    if (p->bits < 0) {
        reportBadCode("Bad two dim code in JBIG2 MMR stream");
        return -1;
    }
    bufLen -= (unsigned int)p->bits;
    return p->n;
}

int JBIG2MMRDecoder::getWhiteCode() {
    if (bufLen == 0) {
        readByte();
    }
    while (true) {
        const CCITTCode *p;
        // Long codes start with seven zeros, and these count only once enough real bits are held,
        // because padding would imitate them.
        if (bufLen >= 11 && window(7) == 0) {
            p = &tables->whiteTab1[window(12) & 0x1f];
        } else {
            p = &tables->whiteTab2[window(9)];
        }
        if (p->bits > 0 && p->bits <= (int)bufLen) {
            bufLen -= (unsigned int)p->bits;
            return p->n;
        }
        if (bufLen >= 12) {
            break;
        }
        readByte();
    }
    reportBadCode("Bad white code in JBIG2 MMR stream");
    --bufLen;
    return 1;
}

int JBIG2MMRDecoder::getBlackCode() {
    if (bufLen == 0) {
        readByte();
    }
    while (true) {
        const CCITTCode *p;
        if (bufLen >= 10 && window(6) == 0) {
            p = &tables->blackTab1[window(13) & 0x7f];
        } else if (bufLen >= 7 && window(4) == 0 && (window(6) & 3) != 0) {
            // The first four bits are 0 and the next two are not both 0, so the 12-bit value lies
            // in 64 to 255 and the index in 0 to 191.
            p = &tables->blackTab2[window(12) - 64];
        } else {
            p = &tables->blackTab3[window(6)];
        }
        if (p->bits > 0 && p->bits <= (int)bufLen) {
            bufLen -= (unsigned int)p->bits;
            return p->n;
        }
        if (bufLen >= 13) {
            break;
        }
        readByte();
    }
    reportBadCode("Bad black code in JBIG2 MMR stream");
    --bufLen;
    return 1;
}

unsigned int JBIG2MMRDecoder::get24Bits() {
    while (bufLen < 24) {
        readByte();
    }
    return window(24);
}

void JBIG2MMRDecoder::skipTo(unsigned int length) {
    if (length <= nBytesRead) {
        return;
    }
    // Only bytes really discarded are counted, so a stream that ends early shows in the count.
    unsigned int n = str->discardChars(length - nBytesRead);
    nBytesRead += n;
    byteCounter += n;
}
