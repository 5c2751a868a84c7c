/*
 * Reads JBIG2 bit fields and Huffman integers through a buffer that holds no more than the unread
 * bits of one byte. buildTable turns lines that have only prefix lengths into a sorted canonical
 * code, and decodeInt relies on that order to grow a single prefix while it walks the lines. reset
 * must come before data that starts on a byte boundary.
 */
#include "codecs/JBIG2HuffmanDecoder.h"

#include "pdf/Stream.h"

JBIG2HuffmanDecoder::JBIG2HuffmanDecoder() : str(nullptr), buf(0), bufLen(0), byteCounter(0) {}

void JBIG2HuffmanDecoder::reset() {
    buf = 0;
    bufLen = 0;
}

// EOF (-1) is kept as read, so that past the end every bit is 1.
inline int JBIG2HuffmanDecoder::nextByte() {
    ++byteCounter;
    return str->getChar();
}

unsigned int JBIG2HuffmanDecoder::readBits(unsigned int n) {
    if (n == 0) {
        return 0;
    }
    if (n > 32) {
        n = 32;
    }
    unsigned int mask = (n == 32) ? 0xffffffffu : (1u << n) - 1;
    if (bufLen >= n) {
        unsigned int x = (buf >> (bufLen - n)) & mask;
        bufLen -= n;
        return x;
    }
    // The rest of the old byte comes first, then whole bytes, then the top bits of one more. With
    // 3 bits held and n = 13, x takes 3 + 8 bits and the last 2 come from a new byte, which leaves
    // 6.
    unsigned int x = buf & ((1u << bufLen) - 1);
    unsigned int left = n - bufLen;
    bufLen = 0;
    while (left >= 8) {
        x = (x << 8) | ((unsigned int)nextByte() & 0xff);
        left -= 8;
    }
    if (left > 0) {
        buf = (unsigned int)nextByte();
        bufLen = 8 - left;
        x = (x << left) | ((buf >> bufLen) & ((1u << left) - 1));
    }
    return x;
}

unsigned int JBIG2HuffmanDecoder::readBit() {
    if (bufLen == 0) {
        buf = (unsigned int)nextByte();
        bufLen = 7;
    } else {
        --bufLen;
    }
    return (buf >> bufLen) & 1;
}

int JBIG2HuffmanDecoder::decodeInt(int *x, const JBIG2HuffmanTable *table) {
    unsigned int prefix = 0;
    unsigned int len = 0;
    for (int i = 0; table[i].rangeLen != jbig2HuffmanEOT; ++i) {
        const JBIG2HuffmanTable &line = table[i];
        if (line.prefixLen >= 32) {
            return 0;
        }
        // Bits read for one line stay in prefix for the next, so the lines must be in order of
        // rising prefix length; a shorter line after a longer one could not match.
        while (len < line.prefixLen) {
            prefix = (prefix << 1) | readBit();
            ++len;
        }
        if (len != line.prefixLen || prefix != line.prefix) {
            continue;
        }
        if (line.rangeLen == jbig2HuffmanOOB) {
            return 0;
        }
        // Offsets wrap in 32 bits instead of overflowing.
        if (line.rangeLen == jbig2HuffmanLOW) {
            *x = (int)((unsigned int)line.val - readBits(32));
        } else if (line.rangeLen > 0) {
            *x = (int)((unsigned int)line.val + readBits(line.rangeLen));
        } else {
            *x = line.val;
        }
        return 1;
    }
    return 0;
}

bool JBIG2HuffmanDecoder::buildTable(JBIG2HuffmanTable *table, unsigned int len) {
    for (unsigned int j = 0; j < len; ++j) {
        bool special = table[j].rangeLen == jbig2HuffmanLOW || table[j].rangeLen == jbig2HuffmanOOB;
        if (table[j].prefixLen >= 32 || (!special && table[j].rangeLen > 32)) {
            // Leaves an empty table, so that a lookup in it ends at once with 0.
            table[0] = table[len];
            table[0].prefixLen = 0;
            table[0].rangeLen = jbig2HuffmanEOT;
            return false;
        }
    }
    // Selection by prefix length: a stable order, lines of length 0 left out.
    unsigned int i = 0;
    for (; i < len; ++i) {
        unsigned int best = len;
        for (unsigned int j = i; j < len; ++j) {
            if (table[j].prefixLen > 0 &&
                (best == len || table[j].prefixLen < table[best].prefixLen)) {
                best = j;
            }
        }
        if (best == len) {
            break;
        }
        JBIG2HuffmanTable line = table[best];
        // Shifting the lines between up by one, rather than swapping, keeps equal lengths in their
        // order, which decides their codes.
        for (unsigned int j = best; j > i; --j) {
            table[j] = table[j - 1];
        }
        table[i] = line;
    }
    table[i] = table[len];
    if (i == 0) {
        return true;
    }
    table[0].prefix = 0;
    for (unsigned int j = 1; j < i; ++j) {
        // Lengths 1, 2, 3, 3 get 0, 10, 110 and 111: add one, then append zeros up to the new
        // length.
        table[j].prefix = (table[j - 1].prefix + 1)
                          << (table[j].prefixLen - table[j - 1].prefixLen);
    }
    return true;
}
