/*
 * Passes the pieces of a font program to an output callback and reads integers of several widths
 * out of a font's bytes. The text-writing calls of FoFiOutput all end in its write with a length,
 * and those that alter text first build a temporary string and delete it afterwards. The integer
 * readers of FoFiBase go through checkRegion before touching the buffer. Pointer, length and
 * ownership of that buffer belong together, so replaceData swaps them in one go.
 */
#include "fontfiles/FoFiBase.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"

//------------------------------------------------------------------------
// FoFiOutput
//------------------------------------------------------------------------

void FoFiOutput::write(const char *text) {
    write(text, (int)strlen(text));
}

void FoFiOutput::write(GString *s) {
    write(s->getChars(), s->getLength());
}

void FoFiOutput::writef(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    GString *s = GString::formatv(fmt, args);
    va_end(args);
    write(s);
    // The bytes live only up to here, so the callback must have used or copied them by the time it
    // returns.
    delete s;
}

namespace {

int isPSNameChar(unsigned char c) {
    // The range test must come first, because strchr also finds the terminating NUL and would
    // report a zero byte as a delimiter.
    return c > 0x20 && c < 0x7f && !strchr("()<>[]{}/%", c);
}

}  // namespace

GString *FoFiOutput::psName(const char *name) {
    static const char hex[] = "0123456789abcdef";
    GString *s = new GString();
    // Walks unsigned bytes, so that values from 0x80 up give a table index of 0 to 15 and not a
    // negative one. "A B" comes out as "A#20B".
    for (const unsigned char *p = (const unsigned char *)name; *p; ++p) {
        if (isPSNameChar(*p)) {
            s->append((char)*p);
        } else {
            s->append('#');
            s->append(hex[*p >> 4]);
            s->append(hex[*p & 0x0f]);
        }
    }
    return s;
}

void FoFiOutput::writeName(const char *name) {
    // A null name is treated as empty, and then nothing reaches the callback.
    GString *s = psName(name ? name : "");
    write(s);
    delete s;
}

void FoFiOutput::writeComment(const char *text) {
    GString *s = new GString(text);
    for (int i = 0; i < s->getLength(); ++i) {
        unsigned char c = (unsigned char)s->getChar(i);
        // Tabs are replaced as well; bytes from 0x80 up pass unchanged. The work is done on a
        // string of its own, so the caller's text stays as it was.
        if (c < 0x20 || c == 0x7f) {
            s->setChar(i, '?');
        }
    }
    write(s);
    delete s;
}

//------------------------------------------------------------------------
// FoFiBase
//------------------------------------------------------------------------

FoFiBase::FoFiBase(char *fileA, int lenA, int ownsDataA) {
    fileData = fileA;
    file = (const unsigned char *)fileA;
    // A negative length counts as an empty buffer, on which any read of a byte or more fails.
    length = lenA < 0 ? 0 : lenA;
    ownsData = ownsDataA;
}

FoFiBase::~FoFiBase() {
    if (ownsData) {
        gfree(fileData);
    }
}

void FoFiBase::replaceData(char *fileA, int lenA, int ownsDataA) {
    // The same buffer may be handed in again with a new length or ownership, and must then
    // survive.
    if (ownsData && fileData != fileA) {
        gfree(fileData);
    }
    fileData = fileA;
    file = (const unsigned char *)fileA;
    length = lenA < 0 ? 0 : lenA;
    ownsData = ownsDataA;
}

char *FoFiBase::readFile(const char *fileName, int *fileLen) {
    return readWholeFile(fileName, fileLen);
}

int FoFiBase::checkRegion(int pos, int size) {
    // Room is tested by subtraction before pos + size is formed, since a signed overflow would be
    // undefined. An empty region right at the end of the buffer passes.
    return pos >= 0 && size >= 0 && pos <= INT_MAX - size && pos + size <= length;
}

int FoFiBase::getS8(int pos, int *ok) {
    if (!checkRegion(pos, 1)) {
        *ok = 0;
        return 0;
    }
    int x = file[pos];
    // Two's complement by hand: 0xFE is 254, and 254 - 256 gives -2.
    return (x & 0x80) ? x - 0x100 : x;
}

int FoFiBase::getU8(int pos, int *ok) {
    if (!checkRegion(pos, 1)) {
        *ok = 0;
        return 0;
    }
    return file[pos];
}

int FoFiBase::getS16BE(int pos, int *ok) {
    if (!checkRegion(pos, 2)) {
        *ok = 0;
        return 0;
    }
    int x = (file[pos] << 8) | file[pos + 1];
    return (x & 0x8000) ? x - 0x10000 : x;
}

int FoFiBase::getU16BE(int pos, int *ok) {
    if (!checkRegion(pos, 2)) {
        *ok = 0;
        return 0;
    }
    return (file[pos] << 8) | file[pos + 1];
}

int FoFiBase::getS32BE(int pos, int *ok) {
    if (!checkRegion(pos, 4)) {
        *ok = 0;
        return 0;
    }
    // Built unsigned and converted, so the sign bit never shifts into an int.
    unsigned int x = ((unsigned int)file[pos] << 24) | ((unsigned int)file[pos + 1] << 16) |
                     ((unsigned int)file[pos + 2] << 8) | (unsigned int)file[pos + 3];
    return (int)x;
}

unsigned int FoFiBase::getU32BE(int pos, int *ok) {
    if (!checkRegion(pos, 4)) {
        *ok = 0;
        return 0;
    }
    return ((unsigned int)file[pos] << 24) | ((unsigned int)file[pos + 1] << 16) |
           ((unsigned int)file[pos + 2] << 8) | (unsigned int)file[pos + 3];
}

unsigned int FoFiBase::getU32LE(int pos, int *ok) {
    if (!checkRegion(pos, 4)) {
        *ok = 0;
        return 0;
    }
    return ((unsigned int)file[pos + 3] << 24) | ((unsigned int)file[pos + 2] << 16) |
           ((unsigned int)file[pos + 1] << 8) | (unsigned int)file[pos];
}

unsigned int FoFiBase::getUVarBE(int pos, int size, int *ok) {
    // Returns before the region check, so ok stays untouched even if pos lies outside the buffer.
    if (size <= 0) {
        return 0;
    }
    if (!checkRegion(pos, size)) {
        *ok = 0;
        return 0;
    }
    // With more than four bytes the upper ones are shifted out: 01 02 03 04 05 gives 0x02030405.
    unsigned int x = 0;
    for (int i = 0; i < size; ++i) {
        x = (x << 8) + file[pos + i];
    }
    return x;
}

// Bits above the low 16 are dropped. The caller must provide two writable bytes at p, as nothing
// is checked here.
void FoFiBase::putU16BE(unsigned char *p, unsigned int v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

void FoFiBase::putU32BE(unsigned char *p, unsigned int v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}
