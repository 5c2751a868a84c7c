#include "fontfiles/FoFiBase.h"

#include <climits>
#include <cstdio>

#include "base/gfile.h"
#include "base/gmem.h"

FoFiBase::FoFiBase(char *fileA, int lenA, int ownsDataA) {
    fileData = fileA;
    file = (const unsigned char *)fileA;
    length = lenA < 0 ? 0 : lenA;
    ownsData = ownsDataA;
}

FoFiBase::~FoFiBase() {
    if (ownsData) {
        gfree(fileData);
    }
}

void FoFiBase::replaceData(char *fileA, int lenA, int ownsDataA) {
    if (ownsData && fileData != fileA) {
        gfree(fileData);
    }
    fileData = fileA;
    file = (const unsigned char *)fileA;
    length = lenA < 0 ? 0 : lenA;
    ownsData = ownsDataA;
}

char *FoFiBase::readFile(const char *fileName, int *fileLen) {
    FILE *f = openFile(fileName, "rb");
    if (!f) {
        return nullptr;
    }
    FileOffset size = -1;
    if (gfseek(f, 0, SEEK_END) == 0) {
        size = gftell(f);
    }
    if (size < 0 || size > INT_MAX || gfseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return nullptr;
    }
    int n = (int)size;
    // An empty file still yields a (one-byte) buffer, so that null always
    // means failure.
    char *buf = (char *)gmalloc(n > 0 ? n : 1);
    if ((int)fread(buf, 1, (size_t)n, f) != n) {
        gfree(buf);
        fclose(f);
        return nullptr;
    }
    fclose(f);
    *fileLen = n;
    return buf;
}

int FoFiBase::checkRegion(int pos, int size) {
    return pos >= 0 && size >= 0 && pos <= INT_MAX - size && pos + size <= length;
}

int FoFiBase::getS8(int pos, int *ok) {
    if (!checkRegion(pos, 1)) {
        *ok = 0;
        return 0;
    }
    int x = file[pos];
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
    if (size <= 0) {
        return 0;
    }
    if (!checkRegion(pos, size)) {
        *ok = 0;
        return 0;
    }
    unsigned int x = 0;
    for (int i = 0; i < size; ++i) {
        x = (x << 8) + file[pos + i];
    }
    return x;
}
