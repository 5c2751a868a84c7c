/*
 * Converts single code points to and from their encoded bytes. The writers pick a length from the
 * value and check the buffer before storing anything, so a refused call leaves it untouched. The
 * readers take a byte index that they advance past what they consumed, so a caller loops until
 * they return false. Both UTF-16 readers share one routine that differs only in byte order.
 */
#include "pdf/UTF8.h"

#include "base/GString.h"

static const unsigned int maxUnicode = 0x10ffff;
static const unsigned int replacementChar = 0xfffd;

// No terminating NUL is written. The lead byte carries the length and the top bits, and each
// further byte carries six bits: U+20AC becomes E2 82 AC.
int mapUTF8(unsigned int c, char *buf, int bufSize) {
    if (c <= 0x7f) {
        if (bufSize < 1) {
            return 0;
        }
        buf[0] = (char)c;
        return 1;
    }
    if (c <= 0x7ff) {
        if (bufSize < 2) {
            return 0;
        }
        buf[0] = (char)(0xc0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3f));
        return 2;
    }
    if (c <= 0xffff) {
        if (bufSize < 3) {
            return 0;
        }
        buf[0] = (char)(0xe0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[2] = (char)(0x80 | (c & 0x3f));
        return 3;
    }
    if (c <= maxUnicode) {
        if (bufSize < 4) {
            return 0;
        }
        buf[0] = (char)(0xf0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3f));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[3] = (char)(0x80 | (c & 0x3f));
        return 4;
    }
    return 0;
}

int mapUCS2(unsigned int c, char *buf, int bufSize) {
    if (c > 0xffff || bufSize < 2) {
        return 0;
    }
    buf[0] = (char)(c >> 8);
    buf[1] = (char)(c & 0xff);
    return 2;
}

// Each successful call consumes at least one byte, so a loop over malformed data still comes to an
// end.
int getUTF8(GString *s, int *i, unsigned int *c) {
    int len = s->getLength();
    if (*i < 0 || *i >= len) {
        return false;
    }
    const unsigned char *p = (const unsigned char *)s->getChars();
    unsigned int b = p[*i];
    int nCont;
    unsigned int value;
    if (b < 0x80) {
        *c = b;
        ++*i;
        return true;
    } else if (b <= 0xdf) {
        nCont = 1;
        value = b & 0x1f;
    } else if (b <= 0xef) {
        nCont = 2;
        value = b & 0x0f;
    } else if (b <= 0xf7) {
        nCont = 3;
        value = b & 0x07;
    } else if (b <= 0xfb) {
        nCont = 4;
        value = b & 0x03;
    } else if (b <= 0xfd) {
        nCont = 5;
        value = b & 0x01;
    } else {
        *c = b;
        ++*i;
        return true;
    }
    // Checked before the loop so that p is not read past the end of the string. A lone E2 as the
    // last byte comes out as U+00E2.
    if (nCont > len - 1 - *i) {
        *c = b;
        ++*i;
        return true;
    }
    for (int k = 1; k <= nCont; ++k) {
        unsigned int cont = p[*i + k];
        // Only the lead byte is consumed on a mismatch, so the offending byte is decoded afresh by
        // the next call.
        if (cont < 0x80 || cont > 0xbf) {
            *c = b;
            ++*i;
            return true;
        }
        // For E2 82 AC, value starts at 2, becomes 0x82 and then 0x20ac. Even the six-byte form
        // yields just 31 bits, which fit an unsigned int.
        value = (value << 6) | (cont & 0x3f);
    }
    // The five- and six-byte forms (and high four-byte ones) reach past
    // Unicode; callers index tables by code point, so never hand them out.
    *c = value > maxUnicode ? replacementChar : value;
    *i += 1 + nCont;
    return true;
}

// Reads the two bytes one at a time, so neither the alignment of p nor the byte order of the
// machine matters.
static unsigned int readUnit(const unsigned char *p, int bigEndian) {
    return bigEndian ? ((unsigned int)p[0] << 8) | p[1] : ((unsigned int)p[1] << 8) | p[0];
}

static int getUTF16(GString *s, int *i, unsigned int *c, int bigEndian) {
    int len = s->getLength();
    // An odd byte at the end is never consumed: the call returns false and leaves *i on it.
    if (*i < 0 || *i >= len || len - *i < 2) {
        return false;
    }
    const unsigned char *p = (const unsigned char *)s->getChars() + *i;
    unsigned int w1 = readUnit(p, bigEndian);
    if (w1 < 0xd800 || w1 > 0xdfff) {
        *c = w1;
        *i += 2;
        return true;
    }
    // Only a high surrogate followed by a low one is a pair; anything else
    // is a lone surrogate, which stands for itself as U+FFFD and leaves the
    // next unit to be read on its own.
    if (w1 <= 0xdbff && len - *i >= 4) {
        // The second unit is read only when four bytes remain. D83D followed by DE00 gives 0x10000
        // + (0x3d << 10) + 0x200, which is U+1F600.
        unsigned int w2 = readUnit(p + 2, bigEndian);
        if (w2 >= 0xdc00 && w2 <= 0xdfff) {
            *c = 0x10000 + ((w1 - 0xd800) << 10) + (w2 - 0xdc00);
            *i += 4;
            return true;
        }
    }
    *c = replacementChar;
    *i += 2;
    return true;
}

int getUTF16BE(GString *s, int *i, unsigned int *c) {
    return getUTF16(s, i, c, true);
}

int getUTF16LE(GString *s, int *i, unsigned int *c) {
    return getUTF16(s, i, c, false);
}
