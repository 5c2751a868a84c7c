/*
 * Converts image samples to grey, RGB or CMYK through tables that the constructor fills. It first
 * builds lookup from the Decode ranges; for an Indexed or Separation space a build method then
 * fills lookup2 with colours of the base or alternate space. Per-pixel calls go through
 * pixelColor, which picks the set of tables and returns the colour space its result belongs to,
 * and that space does the final conversion. The byte-line methods repeat this along a row and
 * narrow the results to bytes. A map whose isOk() is 0 has no tables and must not be used to
 * convert.
 */
#include "graphics/GfxImageColorMap.h"

#include <cstring>

#include "base/gmem.h"
#include "graphics/Function.h"
#include "pdf/Array.h"
#include "pdf/Error.h"

// Sample tables never exceed 2^16 entries, whatever the caller allows.
static const int maxTableBits = 16;

// Each early return leaves ok at 0 and the table pointers null. colorSpaceA is owned even then and
// goes with the destructor.
GfxImageColorMap::GfxImageColorMap(int bitsA, Object *decode, GfxColorSpace *colorSpaceA,
                                   int maxAllowedBits)
    : colorSpace(colorSpaceA),
      bits(bitsA),
      nComps(0),
      colorSpace2(nullptr),
      nComps2(0),
      nEntries(0),
      ok(true) {
    for (int k = 0; k < gfxColorMaxComps; ++k) {
        lookup[k] = nullptr;
        lookup2[k] = nullptr;
        decodeLow[k] = 0;
        decodeRange[k] = 0;
    }
    // A 16-bit image with maxAllowedBits 8 gets tableBits 8, so 256 entries and maxPixel 255. The
    // check for at least one bit also keeps maxPixel above 0, which the divisions below rely on.
    int tableBits = bits < maxAllowedBits ? bits : maxAllowedBits;
    if (tableBits > maxTableBits) {
        tableBits = maxTableBits;
    }
    if (tableBits < 1 || !colorSpace) {
        ok = false;
        return;
    }
    int maxPixel = (1 << tableBits) - 1;
    nEntries = maxPixel + 1;

    double defaultLow[gfxColorMaxComps], defaultRange[gfxColorMaxComps];
    int spaceComps = colorSpace->getNComps();
    // Filled in first so that any component the colour space leaves alone has the range 0 to 1.
    for (int k = 0; k < gfxColorMaxComps; ++k) {
        defaultLow[k] = 0;
        defaultRange[k] = 1;
    }
    colorSpace->getDefaultRanges(defaultLow, defaultRange, maxPixel);

    if (decode->isNull()) {
        nComps = spaceComps;
        for (int k = 0; k < nComps; ++k) {
            decodeLow[k] = defaultLow[k];
            decodeRange[k] = defaultRange[k];
        }
    } else if (decode->isArray()) {
        Array *arr = decode->getArray();
        nComps = arr->getLength() / 2;
        // Too few pairs fail, too many are cut after a warning: with three components, 4 numbers
        // make 2 pairs and fail, while 8 make 4 pairs and the last is dropped.
        if (nComps < spaceComps) {
            ok = false;
            return;
        }
        if (nComps > spaceComps) {
            error(errSyntaxWarning, -1, "Too many elements in Decode array");
            nComps = spaceComps;
        }
        for (int k = 0; k < nComps; ++k) {
            Object obj1, obj2;
            arr->get(2 * k, &obj1, 0);
            arr->get(2 * k + 1, &obj2, 0);
            // The verdict is kept in a variable because both objects have to be freed before the
            // failure return as well.
            int numbers = obj1.isNumber() && obj2.isNumber();
            if (numbers) {
                decodeLow[k] = obj1.getNumber();
                decodeRange[k] = obj2.getNumber() - decodeLow[k];
            }
            obj1.free();
            obj2.free();
            if (!numbers) {
                ok = false;
                return;
            }
        }
    } else {
        ok = false;
        return;
    }

    for (int k = 0; k < nComps; ++k) {
        lookup[k] = (GfxColorComp *)gmallocn(nEntries, sizeof(GfxColorComp));
        // Decode may reach outside what the colour space accepts, so values are clipped to its
        // default range. With Decode [0 2], 8 bits and a default of 0 to 1, sample 127 gives
        // 254/255 and everything from 128 up gives 1.
        double lo = defaultLow[k], hi = defaultLow[k] + defaultRange[k];
        for (int i = 0; i <= maxPixel; ++i) {
            // A negative range inverts the image: Decode [1 0] at 1 bit has low 1 and range -1, so
            // sample 0 becomes 1 and sample 1 becomes 0.
            double t = decodeLow[k] + (i * decodeRange[k]) / maxPixel;
            if (t < lo) {
                t = lo;
            } else if (t > hi) {
                t = hi;
            }
            lookup[k][i] = dblToCol(t);
        }
    }

    // This has to come last, since the build methods read nEntries, decodeLow and decodeRange.
    if (colorSpace->getMode() == colorSpaceIndexed) {
        buildIndexedLookup((GfxIndexedColorSpace *)colorSpace);
    } else if (colorSpace->getMode() == colorSpaceSeparation) {
        buildSeparationLookup((GfxSeparationColorSpace *)colorSpace, defaultLow, defaultRange);
    }
}

void GfxImageColorMap::buildIndexedLookup(GfxIndexedColorSpace *indexedCS) {
    colorSpace2 = indexedCS->getBase();
    nComps2 = colorSpace2->getNComps();
    int indexHigh = indexedCS->getIndexHigh();
    unsigned char *palette = indexedCS->getLookup();
    double x[gfxColorMaxComps], y[gfxColorMaxComps];
    // x receives the low end and y the width of each base component's range, which the palette
    // bytes are stretched over below.
    colorSpace2->getDefaultRanges(x, y, indexHigh);
    int maxPixel = nEntries - 1;
    for (int k = 0; k < nComps2; ++k) {
        lookup2[k] = (GfxColorComp *)gmallocn(nEntries, sizeof(GfxColorComp));
        for (int i = 0; i <= maxPixel; ++i) {
            // The index is clamped so that the palette is read only from entry 0 to indexHigh.
            // With 4 bits, Decode [0 15] and indexHigh 9, sample 12 decodes to 12 and uses entry
            // 9.
            int j = dblToInt(decodeLow[0] + (i * decodeRange[0]) / maxPixel + 0.5);
            if (j < 0) {
                j = 0;
            } else if (j > indexHigh) {
                j = indexHigh;
            }
            // The palette stores nComps2 bytes per entry, one after the other; byte 0 maps to x[k]
            // and byte 255 to x[k] + y[k].
            lookup2[k][i] = dblToCol(palette[j * nComps2 + k] / 255.0 * y[k] + x[k]);
        }
    }
}

void GfxImageColorMap::buildSeparationLookup(GfxSeparationColorSpace *sepCS, double *defaultLow,
                                             double *defaultRange) {
    colorSpace2 = sepCS->getAlt();
    nComps2 = colorSpace2->getNComps();
    Function *func = sepCS->getFunc();
    int maxPixel = nEntries - 1;
    // All tables are allocated before the sample loop because one transform call yields every
    // component of an entry at once.
    for (int k = 0; k < nComps2; ++k) {
        lookup2[k] = (GfxColorComp *)gmallocn(nEntries, sizeof(GfxColorComp));
    }
    double lo = defaultLow[0], hi = defaultLow[0] + defaultRange[0];
    for (int i = 0; i <= maxPixel; ++i) {
        double t = decodeLow[0] + (i * decodeRange[0]) / maxPixel;
        if (t < lo) {
            t = lo;
        } else if (t > hi) {
            t = hi;
        }
        // Cleared for each sample, so that without a function the alternate components are all 0.
        double in[gfxColorMaxComps], out[gfxColorMaxComps];
        for (int k = 0; k < gfxColorMaxComps; ++k) {
            in[k] = 0;
            out[k] = 0;
        }
        in[0] = t;
        if (func) {
            func->transform(in, out);
        }
        for (int k = 0; k < nComps2; ++k) {
            lookup2[k][i] = dblToCol(out[k]);
        }
    }
}

GfxImageColorMap::GfxImageColorMap(GfxImageColorMap *colorMap)
    : colorSpace(colorMap->colorSpace->copy()),
      bits(colorMap->bits),
      nComps(colorMap->nComps),
      colorSpace2(nullptr),
      nComps2(colorMap->nComps2),
      nEntries(colorMap->nEntries),
      ok(true) {
    for (int k = 0; k < gfxColorMaxComps; ++k) {
        lookup[k] = nullptr;
        lookup2[k] = nullptr;
        decodeLow[k] = colorMap->decodeLow[k];
        decodeRange[k] = colorMap->decodeRange[k];
    }
    // Looked up again in the copied colour space; the source's colorSpace2 belongs to the source's
    // own space and would dangle once that map is deleted.
    if (colorSpace->getMode() == colorSpaceIndexed) {
        colorSpace2 = ((GfxIndexedColorSpace *)colorSpace)->getBase();
    } else if (colorSpace->getMode() == colorSpaceSeparation) {
        colorSpace2 = ((GfxSeparationColorSpace *)colorSpace)->getAlt();
    }
    for (int k = 0; k < gfxColorMaxComps; ++k) {
        if (colorMap->lookup[k]) {
            lookup[k] = (GfxColorComp *)gmallocn(nEntries, sizeof(GfxColorComp));
            memcpy(lookup[k], colorMap->lookup[k], nEntries * sizeof(GfxColorComp));
        }
        if (colorMap->lookup2[k]) {
            lookup2[k] = (GfxColorComp *)gmallocn(nEntries, sizeof(GfxColorComp));
            memcpy(lookup2[k], colorMap->lookup2[k], nEntries * sizeof(GfxColorComp));
        }
    }
}

GfxImageColorMap::~GfxImageColorMap() {
    // colorSpace2 is not deleted here, since it belongs to colorSpace.
    delete colorSpace;
    for (int k = 0; k < gfxColorMaxComps; ++k) {
        gfree(lookup[k]);
        gfree(lookup2[k]);
    }
}

// Sample values past the table (a caller's slip) read its last entry.
static inline int sampleIndex(unsigned char v, int nEntries) {
    return v < nEntries ? v : nEntries - 1;
}

GfxColorSpace *GfxImageColorMap::pixelColor(unsigned char *x, GfxColor *color) {
    // One sample selects a whole colour here, so only x[0] is read; otherwise x supplies nComps
    // samples.
    if (colorSpace2) {
        int i = sampleIndex(x[0], nEntries);
        for (int k = 0; k < nComps2; ++k) {
            color->comps[k] = lookup2[k][i];
        }
        return colorSpace2;
    }
    for (int k = 0; k < nComps; ++k) {
        color->comps[k] = lookup[k][sampleIndex(x[k], nEntries)];
    }
    return colorSpace;
}

void GfxImageColorMap::getGray(unsigned char *x, GfxGray *gray, GfxRenderingIntent ri) {
    GfxColor color;
    pixelColor(x, &color)->getGray(&color, gray, ri);
}

void GfxImageColorMap::getRGB(unsigned char *x, GfxRGB *rgb, GfxRenderingIntent ri) {
    GfxColor color;
    pixelColor(x, &color)->getRGB(&color, rgb, ri);
}

void GfxImageColorMap::getCMYK(unsigned char *x, GfxCMYK *cmyk, GfxRenderingIntent ri) {
    GfxColor color;
    pixelColor(x, &color)->getCMYK(&color, cmyk, ri);
}

// Reads only the first set of tables, so an Indexed image yields its decoded index and a
// Separation image its tint, not the base or alternate colour.
void GfxImageColorMap::getColor(unsigned char *x, GfxColor *color) {
    for (int k = 0; k < nComps; ++k) {
        color->comps[k] = lookup[k][sampleIndex(x[k], nEntries)];
    }
}

static inline unsigned char colToByte(GfxColorComp v) {
    // Component values are fixed point with 1.0 at 0x10000, and adding 0x8000 rounds to nearest:
    // 0x10000 gives 255 and 0x8000 gives 128.
    return (unsigned char)((clip01(v) * 255 + 0x8000) >> 16);
}

void GfxImageColorMap::getGrayByteLine(unsigned char *in, unsigned char *out, int n,
                                       GfxRenderingIntent ri) {
    // Indexed and Separation pixels take one input byte each, however many components the base or
    // alternate space has.
    int step = colorSpace2 ? 1 : nComps;
    for (int i = 0; i < n; ++i, in += step) {
        GfxGray gray;
        getGray(in, &gray, ri);
        *out++ = colToByte(gray);
    }
}

void GfxImageColorMap::getRGBByteLine(unsigned char *in, unsigned char *out, int n,
                                      GfxRenderingIntent ri) {
    int step = colorSpace2 ? 1 : nComps;
    for (int i = 0; i < n; ++i, in += step) {
        GfxRGB rgb;
        getRGB(in, &rgb, ri);
        *out++ = colToByte(rgb.r);
        *out++ = colToByte(rgb.g);
        *out++ = colToByte(rgb.b);
    }
}

void GfxImageColorMap::getCMYKByteLine(unsigned char *in, unsigned char *out, int n,
                                       GfxRenderingIntent ri) {
    int step = colorSpace2 ? 1 : nComps;
    for (int i = 0; i < n; ++i, in += step) {
        GfxCMYK cmyk;
        getCMYK(in, &cmyk, ri);
        *out++ = colToByte(cmyk.c);
        *out++ = colToByte(cmyk.m);
        *out++ = colToByte(cmyk.y);
        *out++ = colToByte(cmyk.k);
    }
}
