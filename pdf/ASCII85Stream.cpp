#include "pdf/ASCII85Stream.h"

#include <cstdint>

#include "base/GString.h"

ASCII85Stream::ASCII85Stream(Stream *strA) : FilterStream(strA), index(0), n(0), eof(false) {
    for (int i = 0; i < 5; ++i) {
        c[i] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        b[i] = 0;
    }
}

Stream *ASCII85Stream::copy() {
    return new ASCII85Stream(str->copy());
}

void ASCII85Stream::reset() {
    resetSource();
    readAhead.reset(mayReadAhead());
    index = n = 0;
    eof = false;
}

int ASCII85Stream::getBlock(char *blk, int size) {
    if (size <= 0) {
        return 0;
    }
    int count = 0;
    while (count < size) {
        if (index >= n && !readGroup()) {
            break;
        }
        while (index < n && count < size) {
            blk[count++] = (char)b[index++];
        }
    }
    return count;
}

// The PDF white-space bytes: NUL, tab, LF, FF, CR and space.
static inline bool isPdfSpace(int ch) {
    return ch == 0 || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r' || ch == ' ';
}

int ASCII85Stream::nextNonSpace() {
    int ch;
    uint64_t nRead = 0;
    do {
        ch = readAhead.get(str, &nRead);
    } while (isPdfSpace(ch));
    countInput(nRead);
    return ch;
}

// Reads and decodes the next group; false when it yields no bytes.  Digits are
// not validated: an out-of-range character counts as its code minus 33.
int ASCII85Stream::readGroup() {
    index = n = 0;
    if (eof) {
        return false;
    }
    c[0] = nextNonSpace();
    if (c[0] == '~' || c[0] == EOF) {
        eof = true;
        return false;
    }
    if (c[0] == 'z') {
        b[0] = b[1] = b[2] = b[3] = 0;
        return deliverGroup(4);
    }
    int k;
    for (k = 1; k < 5; ++k) {
        c[k] = nextNonSpace();
        if (c[k] == '~' || c[k] == EOF) {
            break;
        }
    }
    int count = k - 1;
    if (k < 5) {
        // A short final group: the missing digits count as the highest digit.
        for (int i = k; i < 5; ++i) {
            c[i] = 'u';
        }
        eof = true;
    }
    uint32_t t = 0;
    for (int i = 0; i < 5; ++i) {
        t = t * 85u + (uint32_t)(c[i] - 33);
    }
    for (int i = 3; i >= 0; --i) {
        b[i] = (int)(t & 0xff);
        t >>= 8;
    }
    return count > 0 && deliverGroup(count);
}

// Makes count decoded bytes of b available, when the chain's budget allows.
int ASCII85Stream::deliverGroup(int count) {
    if (!chargeOutput(count)) {
        eof = true;
        return false;
    }
    n = count;
    return true;
}

GString *ASCII85Stream::getPSFilter(int psLevel, const char *indent, int okToReadStream) {
    if (psLevel < 2) {
        return nullptr;
    }
    GString *s = str->getPSFilter(psLevel, indent, okToReadStream);
    if (!s) {
        return nullptr;
    }
    s->append(indent)->append("/ASCII85Decode filter\n");
    return s;
}

int ASCII85Stream::isBinary(int /*last*/) {
    return str->isBinary(false);
}
