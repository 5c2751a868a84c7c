/*
 * Turns packed rows from a source stream into rows with one byte per component value. The
 * constructor sizes the row buffers once; getLine then reads a whole packed row and has unpackRow
 * spread it out, while getPixel hands that row out piecemeal through imgIdx and calls getLine when
 * it is used up. All reads, skipLine included, reuse the same buffers, so a row returned by
 * getLine holds its contents only until the next read.
 */
#include "pdf/ImageStream.h"

#include <climits>
#include <cstring>

#include "base/gmem.h"
#include "pdf/Stream.h"

ImageStream::ImageStream(Stream *strA, int widthA, int nCompsA, int nBitsA)
    : str(strA),
      width(widthA),
      nComps(nCompsA),
      nBits(nBitsA),
      nVals(0),
      inputLineSize(0),
      inputLine(nullptr),
      imgLine(nullptr),
      imgIdx(0) {
    if (width < 1 || nComps < 1 || nBits < 1 || nBits > 16) {
        // Nothing sensible can be unpacked; getLine reports the end at once.
        inputLineSize = -1;
        return;
    }
    if (width > INT_MAX / nComps) {
        inputLineSize = -1;
    } else {
        nVals = width * nComps;
        // Leaves room for the 7 added when rounding up to whole bytes: 10 values of 3 bits take
        // (30 + 7) >> 3 = 4 bytes.
        if (nVals > (INT_MAX - 7) / nBits) {
            inputLineSize = -1;
        } else {
            inputLineSize = (nVals * nBits + 7) >> 3;
        }
    }
    // An unrepresentable row is an allocation failure, as for any other
    // buffer that cannot be sized.
    inputLine = (unsigned char *)gmallocn(inputLineSize, 1);
    if (nBits == 8) {
        imgLine = inputLine;
    } else {
        int imgLineSize = nVals;
        if (nBits == 1) {
            // 8 values per input byte; nVals <= INT_MAX - 7 here.
            imgLineSize = (nVals + 7) & ~7;
        }
        // No destructor runs for a constructor that throws, so the first buffer has to be freed
        // here.
        try {
            imgLine = (unsigned char *)gmallocn(imgLineSize, 1);
        } catch (GMemException &) {
            gfree(inputLine);
            throw;
        }
    }
    // Marks the row as used up, so that the first getPixel fetches one.
    imgIdx = nVals;
}

ImageStream::~ImageStream() {
    // 8-bit data shares one buffer between both pointers, which must be freed once.
    if (imgLine != inputLine) {
        gfree(imgLine);
    }
    gfree(inputLine);
}

void ImageStream::reset() {
    str->disableDecompressionBombChecking();
    str->reset();
}

void ImageStream::close() {
    str->close();
}

int ImageStream::getPixel(unsigned char *pix) {
    if (imgIdx >= nVals) {
        if (!getLine()) {
            return false;
        }
        imgIdx = 0;
    }
    for (int i = 0; i < nComps; ++i) {
        pix[i] = imgLine[imgIdx++];
    }
    return true;
}

unsigned char *ImageStream::getLine() {
    if (inputLineSize <= 0) {
        return nullptr;
    }
    if (str->getBlock((char *)inputLine, inputLineSize) < inputLineSize) {
        return nullptr;
    }
    unpackRow();
    return imgLine;
}

void ImageStream::unpackRow() {
    if (nBits == 1) {
        unsigned char *p = inputLine;
        for (int i = 0; i < nVals; i += 8) {
            int c = *p++;
            for (int b = 0; b < 8; ++b) {
                imgLine[i + b] = (unsigned char)((c >> (7 - b)) & 1);
            }
        }
    } else if (nBits == 8) {
        // imgLine is inputLine.
    } else if (nBits == 16) {
        for (int i = 0; i < nVals; ++i) {
            imgLine[i] = inputLine[2 * i];
        }
    } else {
        // Values are read most significant bit first; values wider than a
        // byte are cut to their high eight bits, like 16-bit ones.
        unsigned int mask = (1u << nBits) - 1;
        // A 12-bit 0xABC is shifted by 4 to 0xAB; a 4-bit value stays 0 to 15, unscaled.
        int shift = nBits > 8 ? nBits - 8 : 0;
        unsigned int buf = 0;
        int bits = 0;
        int inIdx = 0;
        for (int i = 0; i < nVals; ++i) {
            while (bits < nBits) {
                // At most 14 unread bits are left at this point, so the 16 bits kept lose none of
                // them.
                buf = ((buf & 0xffff) << 8) | inputLine[inIdx++];
                bits += 8;
            }
            imgLine[i] = (unsigned char)(((buf >> (bits - nBits)) & mask) >> shift);
            bits -= nBits;
        }
    }
}

int ImageStream::skipLine() {
    if (inputLineSize <= 0) {
        return 0;
    }
    return str->getBlock((char *)inputLine, inputLineSize);
}
