/*
 * Turns PDF text strings into an array of code points and writes them back out as UTF-8 or as a
 * PDF text string. Every way of adding text ends in the array form of insert, which checks the
 * index, makes room through expand and shifts the tail. Encoded input is first decoded into a
 * small stack buffer, by byte-order mark or by table lookup, and handed over in chunks. The object
 * owns its array, which stays null until the first code point arrives.
 */
#include "pdf/TextString.h"

#include <climits>
#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/UTF8.h"

// clang-format off
const unsigned int pdfDocEncoding[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,  // 00
    0x0008, 0x0009, 0x000a, 0x000b, 0x000c, 0x000d, 0x000e, 0x000f,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,  // 10
    0x02d8, 0x02c7, 0x02c6, 0x02d9, 0x02dd, 0x02db, 0x02da, 0x02dc,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002a, 0x002b, 0x002c, 0x002d, 0x002e, 0x002f,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003a, 0x003b, 0x003c, 0x003d, 0x003e, 0x003f,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004a, 0x004b, 0x004c, 0x004d, 0x004e, 0x004f,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005a, 0x005b, 0x005c, 0x005d, 0x005e, 0x005f,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006a, 0x006b, 0x006c, 0x006d, 0x006e, 0x006f,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007a, 0x007b, 0x007c, 0x007d, 0x007e, 0x0000,
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80
    0x2039, 0x203a, 0x2212, 0x2030, 0x201e, 0x201c, 0x201d, 0x2018,
    0x2019, 0x201a, 0x2122, 0xfb01, 0xfb02, 0x0141, 0x0152, 0x0160,  // 90
    0x0178, 0x017d, 0x0131, 0x0142, 0x0153, 0x0161, 0x017e, 0x0000,
    0x20ac, 0x00a1, 0x00a2, 0x00a3, 0x00a4, 0x00a5, 0x00a6, 0x00a7,  // a0
    0x00a8, 0x00a9, 0x00aa, 0x00ab, 0x00ac, 0x0000, 0x00ae, 0x00af,
    0x00b0, 0x00b1, 0x00b2, 0x00b3, 0x00b4, 0x00b5, 0x00b6, 0x00b7,  // b0
    0x00b8, 0x00b9, 0x00ba, 0x00bb, 0x00bc, 0x00bd, 0x00be, 0x00bf,
    0x00c0, 0x00c1, 0x00c2, 0x00c3, 0x00c4, 0x00c5, 0x00c6, 0x00c7,  // c0
    0x00c8, 0x00c9, 0x00ca, 0x00cb, 0x00cc, 0x00cd, 0x00ce, 0x00cf,
    0x00d0, 0x00d1, 0x00d2, 0x00d3, 0x00d4, 0x00d5, 0x00d6, 0x00d7,  // d0
    0x00d8, 0x00d9, 0x00da, 0x00db, 0x00dc, 0x00dd, 0x00de, 0x00df,
    0x00e0, 0x00e1, 0x00e2, 0x00e3, 0x00e4, 0x00e5, 0x00e6, 0x00e7,  // e0
    0x00e8, 0x00e9, 0x00ea, 0x00eb, 0x00ec, 0x00ed, 0x00ee, 0x00ef,
    0x00f0, 0x00f1, 0x00f2, 0x00f3, 0x00f4, 0x00f5, 0x00f6, 0x00f7,  // f0
    0x00f8, 0x00f9, 0x00fa, 0x00fb, 0x00fc, 0x00fd, 0x00fe, 0x00ff
};
// clang-format on

// Decoded code points are collected this many at a time before they go in.
static const int decodeChunkSize = 100;

TextString::TextString() : u(nullptr), len(0), size(0) {}

// The copy gets a capacity of exactly s->len, so the first insertion into it reallocates. An empty
// source allocates nothing and leaves u null.
TextString::TextString(TextString *s) : u(nullptr), len(0), size(0) {
    if (s->len > 0) {
        u = (unsigned int *)gmallocn(s->len, sizeof(unsigned int));
        memcpy(u, s->u, (size_t)s->len * sizeof(unsigned int));
        len = size = s->len;
    }
}

TextString::TextString(GString *s) : u(nullptr), len(0), size(0) {
    append(s);
}

TextString::~TextString() {
    gfree(u);
}

TextString *TextString::append(unsigned int c) {
    return insert(len, &c, 1);
}

TextString *TextString::append(GString *s) {
    return insert(len, s);
}

TextString *TextString::insert(int idx, unsigned int c) {
    return insert(idx, &c, 1);
}

// Returns this in every case, so calls can be chained; a bad index or a count of zero or less
// changes nothing.
TextString *TextString::insert(int idx, unsigned int *cs, int n) {
    if (idx < 0 || idx > len || n <= 0) {
        return this;
    }
    // cs may point into this string, which expand() can move.
    if (u && cs >= u && cs < u + size) {
        // The source is copied out first because both the reallocation and the shifting of the
        // tail could change it. The inner call sees a pointer outside u, so this recursion goes
        // one level deep.
        unsigned int *tmp = (unsigned int *)gmallocn(n, sizeof(unsigned int));
        memcpy(tmp, cs, (size_t)n * sizeof(unsigned int));
        insert(idx, tmp, n);
        gfree(tmp);
        return this;
    }
    expand(n);
    // The tail has to move before the new code points are written over its old place. With len 5,
    // idx 2 and n 3, elements 2 to 4 move to 5 to 7 and the gap at 2 to 4 is filled. The ranges
    // can overlap, hence memmove.
    memmove(u + idx + n, u + idx, (size_t)(len - idx) * sizeof(unsigned int));
    memcpy(u + idx, cs, (size_t)n * sizeof(unsigned int));
    len += n;
    return this;
}

// The index is checked before any decoding, and flush then moves idx forward itself, so each later
// chunk lands right behind the one before it.
TextString *TextString::insert(int idx, GString *s) {
    if (idx < 0 || idx > len) {
        return this;
    }
    const unsigned char *p = (const unsigned char *)s->getChars();
    int n = s->getLength();
    unsigned int buf[decodeChunkSize];
    int nBuf = 0;
    // Empties the buffer into the string. Without the step of idx, a second chunk would be
    // inserted in front of the first. For 250 single-byte characters at idx 0 the chunks go in at
    // 0, 100 and 200.
    auto flush = [&]() {
        insert(idx, buf, nBuf);
        idx += nBuf;
        nBuf = 0;
    };
    // Stays null when no byte-order mark is found, which selects the table lookup below. A mark is
    // skipped by starting i behind it, so it never becomes a code point.
    int (*decode)(GString *, int *, unsigned int *) = nullptr;
    int i = 0;
    if (n >= 2 && p[0] == 0xfe && p[1] == 0xff) {
        decode = getUTF16BE;
        i = 2;
    } else if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        decode = getUTF16LE;
        i = 2;
    } else if (n >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf) {
        decode = getUTF8;
        i = 3;
    }
    if (decode) {
        unsigned int c;
        // The decoder advances i and returns false once it can read no further; a single byte left
        // over at the end of UTF-16 data is dropped that way.
        while ((*decode)(s, &i, &c)) {
            buf[nBuf++] = c;
            if (nBuf == decodeChunkSize) {
                flush();
            }
        }
    } else {
        for (; i < n; ++i) {
            buf[nBuf++] = pdfDocEncoding[p[i]];
            if (nBuf == decodeChunkSize) {
                flush();
            }
        }
    }
    // Delivers the last, partly filled chunk. An empty buffer is harmless here, since insert
    // ignores a count of zero.
    flush();
    return this;
}

// The caller owns the returned string; an empty text gives an empty string, not null.
GString *TextString::toUTF8() {
    GString *s = new GString();
    char buf[8];
    for (int i = 0; i < len; ++i) {
        // Eight bytes are more than the longest form of four, so a result of 0 can only mean a
        // code point above U+10FFFF, and appending zero bytes drops it.
        int n = mapUTF8(u[i], buf, sizeof(buf));
        s->append(buf, n);
    }
    return s;
}

// A first pass looks for a code point above 0x7f, because the choice between single bytes and
// UTF-16BE holds for the whole string. An empty text counts as ASCII and gets no byte-order mark.
GString *TextString::toPDFTextString() {
    GString *s = new GString();
    int ascii = true;
    for (int i = 0; i < len; ++i) {
        if (u[i] > 0x7f) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (int i = 0; i < len; ++i) {
            s->append((char)u[i]);
        }
        return s;
    }
    s->append((char)0xfe);
    s->append((char)0xff);
    for (int i = 0; i < len; ++i) {
        unsigned int c = u[i];
        // Past U+10FFFF no surrogate pair exists; writing one would corrupt
        // the units that follow.
        if (c > 0x10ffff) {
            c = 0xfffd;
        }
        if (c <= 0xffff) {
            s->append((char)(c >> 8));
            s->append((char)(c & 0xff));
        } else {
            // The 20 bits left after subtracting 0x10000 are split into two halves of ten. U+1F600
            // leaves 0xf600, which gives hi 0xd83d and lo 0xde00, written as D8 3D DE 00.
            unsigned int hi = 0xd800 + ((c - 0x10000) >> 10);
            unsigned int lo = 0xdc00 + ((c - 0x10000) & 0x3ff);
            s->append((char)(hi >> 8));
            s->append((char)(hi & 0xff));
            s->append((char)(lo >> 8));
            s->append((char)(lo & 0xff));
        }
    }
    return s;
}

// Only the capacity changes here; len is left for the caller to raise once the new elements are in
// place. The overflow test comes first because len + n is computed right after it.
void TextString::expand(int n) {
    if (n > INT_MAX - len) {
        gMemError("Integer overflow in TextString::expand()");
    }
    int needed = len + n;
    if (needed <= size) {
        return;
    }
    int newSize;
    // From 2^30 on, doubling size would overflow an int, so growth falls back to the exact need. A
    // first allocation is exact too.
    if (size <= 0 || size > (1 << 30) - 1) {
        newSize = needed;
    } else {
        // Doubling keeps repeated single appends cheap: a full array of 100 grows to 200 for one
        // more element, while a request for 150 more gets exactly 250.
        newSize = 2 * size > needed ? 2 * size : needed;
    }
    u = (unsigned int *)greallocn(u, newSize, sizeof(unsigned int));
    size = newSize;
}
