// Turns the sample values of an image into colours.  Every possible sample
// value is decoded once at construction, and for Indexed and Separation
// images the palette or tint transform is applied once per value as well,
// so converting a pixel is a table lookup per component and one conversion.
#ifndef VARN_GFXIMAGECOLORMAP_H
#define VARN_GFXIMAGECOLORMAP_H

#include "graphics/GfxState.h"

class GfxImageColorMap {
  public:
    // Takes colorSpaceA over.  Sample values are at most
    // 2^min(bitsA, maxAllowedBits) - 1; isOk() tells whether the Decode
    // entry could be used.
    GfxImageColorMap(int bitsA, Object *decode, GfxColorSpace *colorSpaceA, int maxAllowedBits);
    // A copy with its own colour space and tables.
    GfxImageColorMap(GfxImageColorMap *colorMap);
    ~GfxImageColorMap();

    GfxImageColorMap(const GfxImageColorMap &) = delete;
    GfxImageColorMap &operator=(const GfxImageColorMap &) = delete;

    GfxImageColorMap *copy() { return new GfxImageColorMap(this); }

    int isOk() { return ok; }

    GfxColorSpace *getColorSpace() { return colorSpace; }
    int getNumPixelComps() { return nComps; }
    int getBits() { return bits; }
    double getDecodeLow(int i) { return decodeLow[i]; }
    double getDecodeHigh(int i) { return decodeLow[i] + decodeRange[i]; }

    // x holds one sample byte per component of one pixel.
    void getGray(unsigned char *x, GfxGray *gray, GfxRenderingIntent ri);
    void getRGB(unsigned char *x, GfxRGB *rgb, GfxRenderingIntent ri);
    void getCMYK(unsigned char *x, GfxCMYK *cmyk, GfxRenderingIntent ri);
    // The decoded colour in the image's own space.
    void getColor(unsigned char *x, GfxColor *color);

    // A row of n pixels to 1, 3 or 4 bytes per pixel.
    void getGrayByteLine(unsigned char *in, unsigned char *out, int n, GfxRenderingIntent ri);
    void getRGBByteLine(unsigned char *in, unsigned char *out, int n, GfxRenderingIntent ri);
    void getCMYKByteLine(unsigned char *in, unsigned char *out, int n, GfxRenderingIntent ri);

  private:
    // The colour that x selects, in colorSpace2 when there is one.
    GfxColorSpace *pixelColor(unsigned char *x, GfxColor *color);
    void buildIndexedLookup(GfxIndexedColorSpace *indexedCS);
    void buildSeparationLookup(GfxSeparationColorSpace *sepCS, double *defaultLow,
                               double *defaultRange);

    GfxColorSpace *colorSpace;  // owned
    int bits;
    int nComps;
    GfxColorSpace *colorSpace2;  // borrowed from colorSpace, may be null
    int nComps2;
    GfxColorComp *lookup[gfxColorMaxComps];   // owned, nEntries each
    GfxColorComp *lookup2[gfxColorMaxComps];  // owned, nEntries each
    double decodeLow[gfxColorMaxComps];
    double decodeRange[gfxColorMaxComps];
    int nEntries;  // maxPixel + 1
    int ok;
};

#endif
