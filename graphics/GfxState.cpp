/*
 * Turns PDF colour space objects into trees of colour space objects, converts colours through them
 * to gray, RGB or CMYK, and keeps the graphics state that page content changes. Parsing starts at
 * GfxColorSpace::parse, which goes back into itself for base, alternate and underlying spaces with
 * a growing depth; a failed parse returns null, and each finished space owns the spaces below it.
 * Indexed, Separation, DeviceN and ICCBased colours are converted by handing a colour on to the
 * space below. A GfxState holds the CTM, colours, line and text settings, a path it owns and a
 * device-space clip box. States form a stack through savedState: save and restore return the state
 * to use next, and the path travels with the top one.
 */
#include "graphics/GfxState.h"

#include <cmath>
#include <cstring>

#include "base/gmem.h"
#include "graphics/Function.h"
#include "graphics/GfxPattern.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Page.h"
#include "pdf/Stream.h"

//------------------------------------------------------------------------
// tables
//------------------------------------------------------------------------

// clang-format off
const GfxBlendModeInfo gfxBlendModeNames[nGfxBlendModeNames] = {
    {"Normal",     blendModeNormal},
    {"Compatible", blendModeNormal},
    {"Multiply",   blendModeMultiply},
    {"Screen",     blendModeScreen},
    {"Overlay",    blendModeOverlay},
    {"Darken",     blendModeDarken},
    {"Lighten",    blendModeLighten},
    {"ColorDodge", blendModeColorDodge},
    {"ColorBurn",  blendModeColorBurn},
    {"HardLight",  blendModeHardLight},
    {"SoftLight",  blendModeSoftLight},
    {"Difference", blendModeDifference},
    {"Exclusion",  blendModeExclusion},
    {"Hue",        blendModeHue},
    {"Saturation", blendModeSaturation},
    {"Color",      blendModeColor},
    {"Luminosity", blendModeLuminosity}
};

// getColorSpaceModeName indexes this table directly, so the order of the entries is their meaning:
// 0 gives DeviceGray, 6 ICCBased and 10 Pattern. Inserting a name in the middle shifts the ones
// after it.
const char *const gfxColorSpaceModeNames[nGfxColorSpaceModes] = {
    "DeviceGray",
    "CalGray",
    "DeviceRGB",
    "CalRGB",
    "DeviceCMYK",
    "Lab",
    "ICCBased",
    "Indexed",
    "Separation",
    "DeviceN",
    "Pattern"
};
// clang-format on

//------------------------------------------------------------------------
// helpers
//------------------------------------------------------------------------

static inline GfxColorComp clipDbl(double x) {
    // Clipping comes after the conversion to an integer, so sums that fall below 0 or above full
    // scale end exactly at the nearest end of the component range.
    return clip01(dblToInt(x));
}

// Gray of an RGB triple in component units with the given weights.
static inline GfxGray rgbToGray(GfxColorComp r, GfxColorComp g, GfxColorComp b, double wr,
                                double wg, double wb) {
    // The 0.5 makes the conversion to an integer round to the nearest unit. The weight sets passed
    // in add up to 1, so equal r, g and b give back that same value as gray, and white stays
    // white.
    return clipDbl(wr * r + wg * g + wb * b + 0.5);
}

// Takes the complements of r, g and b and moves the part they share into k. As fractions, r 0.8, g
// 0.6, b 0.2 give complements 0.2, 0.4, 0.8; k becomes 0.2 and c, m, y become 0, 0.2, 0.6. Input
// may be out of range, since each value is clipped first, and so the callers pass raw components.
static void rgbToCMYK(GfxRGB *rgb, GfxCMYK *cmyk) {
    // clip(1 - x) equals 1 - clip(x), and this form cannot overflow.
    GfxColorComp c = gfxColorComp1 - clip01(rgb->r);
    GfxColorComp m = gfxColorComp1 - clip01(rgb->g);
    GfxColorComp y = gfxColorComp1 - clip01(rgb->b);
    GfxColorComp k = c;
    if (m < k) {
        k = m;
    }
    if (y < k) {
        k = y;
    }
    // As k is the smallest of the three, none of these differences can go below 0, and at least
    // one of them is 0.
    cmyk->c = c - k;
    cmyk->m = m - k;
    cmyk->y = y - k;
    cmyk->k = k;
}

// Reads an array of exactly n numbers into out; out is left alone otherwise.
static void readNumbers(Dict *dict, const char *key, int n, double *out) {
    // n may be at most 9, the size of vals; the callers ask for 3, 4 or 9. A missing key, another
    // type, a wrong length or one element that is not a number leaves the caller's defaults in
    // place without a report.
    Object obj1, obj2;
    if (dict->lookup(key, &obj1, 0)->isArray() && obj1.getArray()->getLength() == n) {
        // The values are collected here first so that a bad element late in the array cannot leave
        // out half overwritten.
        double vals[9];
        int okay = true;
        for (int i = 0; i < n; ++i) {
            obj1.getArray()->get(i, &obj2, 0);
            if (obj2.isNumber()) {
                vals[i] = obj2.getNumber();
            } else {
                okay = false;
            }
            // Freed on each turn, whether or not the element was a number, because the same object
            // is filled again by the next get.
            obj2.free();
        }
        if (okay) {
            for (int i = 0; i < n; ++i) {
                out[i] = vals[i];
            }
        }
    }
    obj1.free();
}

//------------------------------------------------------------------------
// GfxColorSpace
//------------------------------------------------------------------------

GfxColorSpace::GfxColorSpace() : overprintMask(0x0f) {}

GfxColorSpace::~GfxColorSpace() {}

// The device family a name stands for, also in its inline-image
// abbreviation; null for other names.
static GfxColorSpace *deviceSpaceForName(Object *obj) {
    if (obj->isName("DeviceGray") || obj->isName("G")) {
        return new GfxDeviceGrayColorSpace();
    }
    if (obj->isName("DeviceRGB") || obj->isName("RGB")) {
        return new GfxDeviceRGBColorSpace();
    }
    if (obj->isName("DeviceCMYK") || obj->isName("CMYK")) {
        return new GfxDeviceCMYKColorSpace();
    }
    return nullptr;
}

// Chooses the class from the name in element 0 and leaves the other elements to that class. The
// array must not be empty, which the caller has checked. The depth is passed on unchanged; it
// grows where a class parses a space nested inside its own.
static GfxColorSpace *parseArrayFamily(Array *arr, int recursion) {
    Object obj1;
    arr->get(0, &obj1, 0);
    GfxColorSpace *cs = nullptr;
    if (!obj1.isName()) {
        error(errSyntaxError, -1, "Bad color space");
    } else if ((cs = deviceSpaceForName(&obj1))) {
        // a device family in array form
    } else if (obj1.isName("CalGray")) {
        cs = GfxCalGrayColorSpace::parse(arr, recursion);
    } else if (obj1.isName("CalRGB")) {
        cs = GfxCalRGBColorSpace::parse(arr, recursion);
    } else if (obj1.isName("Lab")) {
        cs = GfxLabColorSpace::parse(arr, recursion);
    } else if (obj1.isName("ICCBased")) {
        cs = GfxICCBasedColorSpace::parse(arr, recursion);
    } else if (obj1.isName("Indexed") || obj1.isName("I")) {
        cs = GfxIndexedColorSpace::parse(arr, recursion);
    } else if (obj1.isName("Separation")) {
        cs = GfxSeparationColorSpace::parse(arr, recursion);
    } else if (obj1.isName("DeviceN")) {
        cs = GfxDeviceNColorSpace::parse(arr, recursion);
    } else if (obj1.isName("Pattern")) {
        cs = GfxPatternColorSpace::parse(arr, recursion);
    } else {
        error(errSyntaxError, -1, "Bad color space");
    }
    obj1.free();
    return cs;
}

// Returns a new space that the caller owns, or null after reporting an error. The depth test is
// what ends a space that refers to itself, such as an Indexed space whose base is the same array:
// each nested parse adds 1 until gfxColorSpaceMaxDepth is passed.
GfxColorSpace *GfxColorSpace::parse(Object *csObj, int recursion) {
    if (recursion > gfxColorSpaceMaxDepth) {
        error(errSyntaxError, -1, "Loop detected in color space objects");
        return nullptr;
    }
    if (csObj->isName()) {
        GfxColorSpace *cs = deviceSpaceForName(csObj);
        if (cs) {
            return cs;
        }
        // Pattern as a bare name has no underlying space, hence the null. It is tested here and
        // not in deviceSpaceForName because that helper covers the device families alone.
        if (csObj->isName("Pattern")) {
            return new GfxPatternColorSpace(nullptr);
        }
        error(errSyntaxError, -1, "Bad color space '{0:s}'", csObj->getName());
        return nullptr;
    }
    if (csObj->isArray() && csObj->getArray()->getLength() > 0) {
        return parseArrayFamily(csObj->getArray(), recursion);
    }
    error(errSyntaxError, -1, "Bad color space - expected name or array");
    return nullptr;
}

// Builds a space from its mode alone, which works for the three device families. The other modes
// need data such as a white point, a table or a function, and give null, so callers must test the
// result.
GfxColorSpace *GfxColorSpace::create(GfxColorSpaceMode mode) {
    switch (mode) {
        case colorSpaceDeviceGray:
            return new GfxDeviceGrayColorSpace();
        case colorSpaceDeviceRGB:
            return new GfxDeviceRGBColorSpace();
        case colorSpaceDeviceCMYK:
            return new GfxDeviceCMYKColorSpace();
        default:
            return nullptr;
    }
}

// Gives each component the range 0 to 1 as a low end and a width, not as a low and a high end.
// Spaces with other ranges override this. The second limit in the loop keeps the writes inside
// arrays of gfxColorMaxComps entries.
void GfxColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange, int) {
    int n = getNComps();
    for (int i = 0; i < n && i < gfxColorMaxComps; ++i) {
        decodeLow[i] = 0;
        decodeRange[i] = 1;
    }
}

int GfxColorSpace::getNumColorSpaceModes() {
    return nGfxColorSpaceModes;
}

// idx is not checked and must be from 0 to getNumColorSpaceModes() - 1. The string belongs to the
// static table, so the caller must not free it.
const char *GfxColorSpace::getColorSpaceModeName(int idx) {
    return gfxColorSpaceModeNames[idx];
}

//------------------------------------------------------------------------
// GfxDeviceGrayColorSpace
//------------------------------------------------------------------------

GfxDeviceGrayColorSpace::GfxDeviceGrayColorSpace() {}

GfxDeviceGrayColorSpace::~GfxDeviceGrayColorSpace() {}

GfxColorSpace *GfxDeviceGrayColorSpace::copy() {
    return new GfxDeviceGrayColorSpace();
}

void GfxDeviceGrayColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent) {
    *gray = clip01(color->comps[0]);
}

void GfxDeviceGrayColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent) {
    rgb->r = rgb->g = rgb->b = clip01(color->comps[0]);
}

// Puts the whole colour into black and leaves the inks at 0: gray 0.25 becomes k 0.75.
void GfxDeviceGrayColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent) {
    cmyk->c = cmyk->m = cmyk->y = 0;
    cmyk->k = gfxColorComp1 - clip01(color->comps[0]);
}

void GfxDeviceGrayColorSpace::getDefaultColor(GfxColor *color) {
    color->comps[0] = 0;
}

//------------------------------------------------------------------------
// GfxCalGrayColorSpace
//------------------------------------------------------------------------

GfxCalGrayColorSpace::GfxCalGrayColorSpace()
    : whiteX(1), whiteY(1), whiteZ(1), blackX(0), blackY(0), blackZ(0), gamma(1) {}

GfxCalGrayColorSpace::~GfxCalGrayColorSpace() {}

// A new object starts with the constructor's defaults, so each parameter is carried over one by
// one. A field added to the class must be added here as well, or copies will silently fall back to
// its default.
GfxColorSpace *GfxCalGrayColorSpace::copy() {
    GfxCalGrayColorSpace *cs = new GfxCalGrayColorSpace();
    cs->whiteX = whiteX;
    cs->whiteY = whiteY;
    cs->whiteZ = whiteZ;
    cs->blackX = blackX;
    cs->blackY = blackY;
    cs->blackZ = blackZ;
    cs->gamma = gamma;
    cs->overprintMask = overprintMask;
    return cs;
}

// Only a missing dictionary makes this fail. Entries that are absent or malformed keep the
// constructor's values: white 1 1 1, black 0 0 0 and gamma 1.
GfxColorSpace *GfxCalGrayColorSpace::parse(Array *arr, int) {
    Object obj1, obj2;
    if (arr->getLength() < 2 || !arr->get(1, &obj1, 0)->isDict()) {
        error(errSyntaxError, -1, "Bad CalGray color space");
        // The object may already hold what element 1 turned out to be, so it is freed on the error
        // path too.
        obj1.free();
        return nullptr;
    }
    GfxCalGrayColorSpace *cs = new GfxCalGrayColorSpace();
    Dict *dict = obj1.getDict();
    // The coordinates are separate fields while readNumbers fills an array, so they go through
    // local arrays that start with the defaults and are copied back whether or not the read
    // succeeded.
    double white[3] = {cs->whiteX, cs->whiteY, cs->whiteZ};
    double black[3] = {cs->blackX, cs->blackY, cs->blackZ};
    readNumbers(dict, "WhitePoint", 3, white);
    readNumbers(dict, "BlackPoint", 3, black);
    cs->whiteX = white[0];
    cs->whiteY = white[1];
    cs->whiteZ = white[2];
    cs->blackX = black[0];
    cs->blackY = black[1];
    cs->blackZ = black[2];
    if (dict->lookup("Gamma", &obj2, 0)->isNumber()) {
        cs->gamma = obj2.getNumber();
    }
    obj2.free();
    obj1.free();
    return cs;
}

//------------------------------------------------------------------------
// GfxDeviceRGBColorSpace
//------------------------------------------------------------------------

GfxDeviceRGBColorSpace::GfxDeviceRGBColorSpace() {}

GfxDeviceRGBColorSpace::~GfxDeviceRGBColorSpace() {}

GfxColorSpace *GfxDeviceRGBColorSpace::copy() {
    return new GfxDeviceRGBColorSpace();
}

void GfxDeviceRGBColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent) {
    *gray = rgbToGray(color->comps[0], color->comps[1], color->comps[2], 0.3, 0.59, 0.11);
}

void GfxDeviceRGBColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent) {
    rgb->r = clip01(color->comps[0]);
    rgb->g = clip01(color->comps[1]);
    rgb->b = clip01(color->comps[2]);
}

// The components are passed on unclipped because rgbToCMYK clips them itself.
void GfxDeviceRGBColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent) {
    GfxRGB rgb;
    rgb.r = color->comps[0];
    rgb.g = color->comps[1];
    rgb.b = color->comps[2];
    rgbToCMYK(&rgb, cmyk);
}

void GfxDeviceRGBColorSpace::getDefaultColor(GfxColor *color) {
    color->comps[0] = color->comps[1] = color->comps[2] = 0;
}

//------------------------------------------------------------------------
// GfxCalRGBColorSpace
//------------------------------------------------------------------------

GfxCalRGBColorSpace::GfxCalRGBColorSpace()
    : whiteX(1),
      whiteY(1),
      whiteZ(1),
      blackX(0),
      blackY(0),
      blackZ(0),
      gammaR(1),
      gammaG(1),
      gammaB(1) {
    // Sets the identity matrix: indices 0, 4 and 8 are the diagonal of a 3 by 3 matrix stored in
    // nine consecutive entries.
    for (int i = 0; i < 9; ++i) {
        mat[i] = (i % 4 == 0) ? 1 : 0;
    }
}

GfxCalRGBColorSpace::~GfxCalRGBColorSpace() {}

GfxColorSpace *GfxCalRGBColorSpace::copy() {
    GfxCalRGBColorSpace *cs = new GfxCalRGBColorSpace();
    cs->whiteX = whiteX;
    cs->whiteY = whiteY;
    cs->whiteZ = whiteZ;
    cs->blackX = blackX;
    cs->blackY = blackY;
    cs->blackZ = blackZ;
    cs->gammaR = gammaR;
    cs->gammaG = gammaG;
    cs->gammaB = gammaB;
    memcpy(cs->mat, mat, sizeof(mat));
    cs->overprintMask = overprintMask;
    return cs;
}

// Works as for CalGray, with three gammas and a matrix: each entry is taken whole or not at all,
// and one bad entry does not affect the others.
GfxColorSpace *GfxCalRGBColorSpace::parse(Array *arr, int) {
    Object obj1;
    if (arr->getLength() < 2 || !arr->get(1, &obj1, 0)->isDict()) {
        error(errSyntaxError, -1, "Bad CalRGB color space");
        obj1.free();
        return nullptr;
    }
    GfxCalRGBColorSpace *cs = new GfxCalRGBColorSpace();
    Dict *dict = obj1.getDict();
    double white[3] = {cs->whiteX, cs->whiteY, cs->whiteZ};
    double black[3] = {cs->blackX, cs->blackY, cs->blackZ};
    double gamma[3] = {cs->gammaR, cs->gammaG, cs->gammaB};
    readNumbers(dict, "WhitePoint", 3, white);
    readNumbers(dict, "BlackPoint", 3, black);
    readNumbers(dict, "Gamma", 3, gamma);
    // The matrix needs no local copy, since it is already an array and readNumbers touches it only
    // when all nine numbers are good. Otherwise the identity set by the constructor stays.
    readNumbers(dict, "Matrix", 9, cs->mat);
    cs->whiteX = white[0];
    cs->whiteY = white[1];
    cs->whiteZ = white[2];
    cs->blackX = black[0];
    cs->blackY = black[1];
    cs->blackZ = black[2];
    cs->gammaR = gamma[0];
    cs->gammaG = gamma[1];
    cs->gammaB = gamma[2];
    obj1.free();
    return cs;
}

// Uses the weights 0.299, 0.587 and 0.114, as Lab does below, and not the 0.3, 0.59 and 0.11 of
// DeviceRGB, so the same triple can give a slightly different gray in the two spaces.
void GfxCalRGBColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent) {
    *gray = rgbToGray(color->comps[0], color->comps[1], color->comps[2], 0.299, 0.587, 0.114);
}

//------------------------------------------------------------------------
// GfxDeviceCMYKColorSpace
//------------------------------------------------------------------------

GfxDeviceCMYKColorSpace::GfxDeviceCMYKColorSpace() {}

GfxDeviceCMYKColorSpace::~GfxDeviceCMYKColorSpace() {}

GfxColorSpace *GfxDeviceCMYKColorSpace::copy() {
    return new GfxDeviceCMYKColorSpace();
}

// Takes black at full weight and the inks at the gray weights away from white. Cyan at 0.5 alone
// gives gray 0.85; full c, m and y together give 0, as full k does. Heavier mixes go negative and
// are clipped to 0. The cast makes the whole expression floating point, so no integer subtraction
// can overflow.
void GfxDeviceCMYKColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent) {
    *gray = clipDbl((double)gfxColorComp1 - color->comps[3] - 0.3 * color->comps[0] -
                    0.59 * color->comps[1] - 0.11 * color->comps[2] + 0.5);
}

// clang-format off
// RGB of each corner of the CMYK unit hypercube, indexed by the bits C M Y K.
static const double cmykCornerRGB[16][3] = {
    {1,      1,      1},       // 0 0 0 0
    {0.1373, 0.1216, 0.1255},  // 0 0 0 1
    {1,      0.949,  0},       // 0 0 1 0
    {0.1098, 0.102,  0},       // 0 0 1 1
    {0.9255, 0,      0.549},   // 0 1 0 0
    {0.1412, 0,      0},       // 0 1 0 1
    {0.9294, 0.1098, 0.1412},  // 0 1 1 0
    {0.1333, 0,      0},       // 0 1 1 1
    {0,      0.6784, 0.9373},  // 1 0 0 0
    {0,      0.0588, 0.1412},  // 1 0 0 1
    {0,      0.651,  0.3137},  // 1 0 1 0
    {0,      0.0745, 0},       // 1 0 1 1
    {0.1804, 0.1922, 0.5725},  // 1 1 0 0
    {0,      0,      0.0078},  // 1 1 0 1
    {0.2118, 0.2119, 0.2235},  // 1 1 1 0
    {0,      0,      0}        // 1 1 1 1
};
// clang-format on

void GfxDeviceCMYKColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent) {
    // Interpolates between the 16 corner colours, each weighted by how close the ink mix is to it.
    // With c at 0.5 and the rest at 0, only corners 0 and 8 have a weight, 0.5 each, which gives r
    // 0.5, g 0.8392 and b about 0.9687.
    double comp[4];
    for (int i = 0; i < 4; ++i) {
        comp[i] = colToDbl(color->comps[i]);
    }
    double r = 0, g = 0, b = 0;
    for (int corner = 0; corner < 16; ++corner) {
        // The weight is the product over the four inks of comp for a set bit and 1 - comp for a
        // clear one. The 16 weights add up to 1, so in-range input gives a true average of the
        // corner colours.
        double w = 1;
        for (int i = 0; i < 4; ++i) {
            // Cyan is the highest bit of the index and black the lowest, as in the table: corner 8
            // is cyan alone and corner 1 is black alone.
            int bit = (corner >> (3 - i)) & 1;
            w *= bit ? comp[i] : 1 - comp[i];
        }
        r += w * cmykCornerRGB[corner][0];
        g += w * cmykCornerRGB[corner][1];
        b += w * cmykCornerRGB[corner][2];
    }
    // The inks are not clipped on the way in, so a component outside 0 to 1 can push a sum out of
    // range; the result is clipped instead.
    rgb->r = clip01(dblToCol(r));
    rgb->g = clip01(dblToCol(g));
    rgb->b = clip01(dblToCol(b));
}

void GfxDeviceCMYKColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent) {
    cmyk->c = clip01(color->comps[0]);
    cmyk->m = clip01(color->comps[1]);
    cmyk->y = clip01(color->comps[2]);
    cmyk->k = clip01(color->comps[3]);
}

// The initial colour is black, which in this space means full k and no other ink, while gray and
// RGB get it with zeros.
void GfxDeviceCMYKColorSpace::getDefaultColor(GfxColor *color) {
    color->comps[0] = color->comps[1] = color->comps[2] = 0;
    color->comps[3] = gfxColorComp1;
}

//------------------------------------------------------------------------
// GfxLabColorSpace
//------------------------------------------------------------------------

GfxLabColorSpace::GfxLabColorSpace()
    : whiteX(1),
      whiteY(1),
      whiteZ(1),
      blackX(0),
      blackY(0),
      blackZ(0),
      aMin(-100),
      aMax(100),
      bMin(-100),
      bMax(100),
      kr(0),
      kg(0),
      kb(0) {}

GfxLabColorSpace::~GfxLabColorSpace() {}

GfxColorSpace *GfxLabColorSpace::copy() {
    GfxLabColorSpace *cs = new GfxLabColorSpace();
    cs->whiteX = whiteX;
    cs->whiteY = whiteY;
    cs->whiteZ = whiteZ;
    cs->blackX = blackX;
    cs->blackY = blackY;
    cs->blackZ = blackZ;
    cs->aMin = aMin;
    cs->aMax = aMax;
    cs->bMin = bMin;
    cs->bMax = bMax;
    cs->kr = kr;
    cs->kg = kg;
    cs->kb = kb;
    cs->overprintMask = overprintMask;
    return cs;
}

// Each factor is the reciprocal of what the white point gives for one RGB channel under the matrix
// that getRGB uses, so that white comes out as exactly 1 in each channel. For white 1 1 1 the red
// sum is 1.204782 and kr about 0.83. The coefficients here and in getRGB must stay the same.
void GfxLabColorSpace::computeFactors() {
    kr = 1 / (3.240449 * whiteX - 1.537136 * whiteY - 0.498531 * whiteZ);
    kg = 1 / (-0.969265 * whiteX + 1.876011 * whiteY + 0.041556 * whiteZ);
    kb = 1 / (0.055643 * whiteX - 0.204026 * whiteY + 1.057229 * whiteZ);
}

GfxColorSpace *GfxLabColorSpace::parse(Array *arr, int) {
    Object obj1;
    if (arr->getLength() < 2 || !arr->get(1, &obj1, 0)->isDict()) {
        error(errSyntaxError, -1, "Bad Lab color space");
        obj1.free();
        return nullptr;
    }
    GfxLabColorSpace *cs = new GfxLabColorSpace();
    Dict *dict = obj1.getDict();
    double white[3] = {cs->whiteX, cs->whiteY, cs->whiteZ};
    double black[3] = {cs->blackX, cs->blackY, cs->blackZ};
    double range[4] = {cs->aMin, cs->aMax, cs->bMin, cs->bMax};
    readNumbers(dict, "WhitePoint", 3, white);
    readNumbers(dict, "BlackPoint", 3, black);
    readNumbers(dict, "Range", 4, range);
    cs->whiteX = white[0];
    cs->whiteY = white[1];
    cs->whiteZ = white[2];
    cs->blackX = black[0];
    cs->blackY = black[1];
    cs->blackZ = black[2];
    cs->aMin = range[0];
    cs->aMax = range[1];
    cs->bMin = range[2];
    cs->bMax = range[3];
    // Must come after the white point is stored, as the factors are computed from it. Until this
    // call they are 0, and labChannel would turn each colour black.
    cs->computeFactors();
    obj1.free();
    return cs;
}

// Undoes the Lab companding: a cube above 6/29 and a straight line below. Both pieces give about
// 0.008856 at the threshold, so there is no jump. At 4/29, which is what L 0 gives, the result is
// 0.
static double labInverse(double t) {
    if (t >= 6.0 / 29.0) {
        return t * t * t;
    }
    return (t - 4.0 / 29.0) * (108.0 / 841.0);
}

// Scales a linear channel so that white is 1, limits it to 0 to 1 and applies a square root as the
// display gamma. A quarter of full light thus becomes 0.5. The limit has to come before the root,
// which has no real value for a negative input.
static GfxColorComp labChannel(double v, double k) {
    v *= k;
    // Written so that NaN ends at 0 as well.
    if (!(v > 0)) {
        v = 0;
    } else if (v > 1) {
        v = 1;
    }
    return dblToCol(sqrt(v));
}

// Goes from L, a, b to X, Y, Z relative to the white point, and from there to RGB. L 100 with a
// and b at 0 makes fx, fy and fz 1, so X, Y, Z are the white point and each channel becomes 1. L
// 50 gives fy 0.569, a cube of 0.184 and a channel value of about 0.43.
void GfxLabColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent) {
    double fy = (colToDbl(color->comps[0]) + 16) / 116;
    double fx = fy + colToDbl(color->comps[1]) / 500;
    double fz = fy - colToDbl(color->comps[2]) / 200;
    double X = labInverse(fx) * whiteX;
    double Y = labInverse(fy) * whiteY;
    double Z = labInverse(fz) * whiteZ;
    double r = 3.240449 * X - 1.537136 * Y - 0.498531 * Z;
    double g = -0.969265 * X + 1.876011 * Y + 0.041556 * Z;
    double b = 0.055643 * X - 0.204026 * Y + 1.057229 * Z;
    rgb->r = labChannel(r, kr);
    rgb->g = labChannel(g, kg);
    rgb->b = labChannel(b, kb);
}

// Gray and CMYK are both derived from the RGB result, so a change in getRGB changes them too.
void GfxLabColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) {
    GfxRGB rgb;
    getRGB(color, &rgb, ri);
    *gray = rgbToGray(rgb.r, rgb.g, rgb.b, 0.299, 0.587, 0.114);
}

void GfxLabColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) {
    GfxRGB rgb;
    getRGB(color, &rgb, ri);
    rgbToCMYK(&rgb, cmyk);
}

// 0 moved into [lo, hi].
static double zeroInRange(double lo, double hi) {
    // The result is the value closest to 0 that the range allows: -100 to 100 gives 0, 10 to 50
    // gives 10 and -50 to -10 gives -10.
    if (lo > 0) {
        return lo;
    }
    if (hi < 0) {
        return hi;
    }
    return 0;
}

// L starts at 0, which is black. The other two start at 0 unless their range excludes it, so that
// the initial colour is a legal one.
void GfxLabColorSpace::getDefaultColor(GfxColor *color) {
    color->comps[0] = 0;
    color->comps[1] = dblToCol(zeroInRange(aMin, aMax));
    color->comps[2] = dblToCol(zeroInRange(bMin, bMax));
}

// The second array holds widths: with the default limits, a starts at -100 and spans 200, so a
// sample at half scale decodes to 0.
void GfxLabColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange, int) {
    decodeLow[0] = 0;
    decodeRange[0] = 100;
    decodeLow[1] = aMin;
    decodeRange[1] = aMax - aMin;
    decodeLow[2] = bMin;
    decodeRange[2] = bMax - bMin;
}

//------------------------------------------------------------------------
// GfxICCBasedColorSpace
//------------------------------------------------------------------------

GfxICCBasedColorSpace::GfxICCBasedColorSpace(int nCompsA, GfxColorSpace *altA,
                                             Ref *iccProfileStreamA)
    : nComps(nCompsA), alt(altA), iccProfileStream(*iccProfileStreamA) {
    // The count is limited before use because it bounds the loops that write to colours and to the
    // range arrays, which have gfxColorMaxComps entries.
    if (nComps < 0) {
        nComps = 0;
    } else if (nComps > gfxColorMaxComps) {
        nComps = gfxColorMaxComps;
    }
    for (int i = 0; i < gfxColorMaxComps; ++i) {
        rangeMin[i] = 0;
        rangeMax[i] = 1;
    }
}

GfxICCBasedColorSpace::~GfxICCBasedColorSpace() {
    delete alt;
}

GfxColorSpace *GfxICCBasedColorSpace::copy() {
    // The alternate is copied in depth, since each space deletes its own, while the profile stream
    // is kept as a plain reference. The constructor resets the ranges to 0 and 1, so they must be
    // copied after it.
    GfxICCBasedColorSpace *cs = new GfxICCBasedColorSpace(nComps, alt->copy(), &iccProfileStream);
    memcpy(cs->rangeMin, rangeMin, sizeof(rangeMin));
    memcpy(cs->rangeMax, rangeMax, sizeof(rangeMax));
    cs->overprintMask = overprintMask;
    return cs;
}

// The alternate of an ICCBased space: its Alternate entry when that parses,
// else the device space for n; null (reported) when there is none for n.
static GfxColorSpace *parseICCAlternate(Dict *dict, int n, int recursion) {
    Object obj1;
    GfxColorSpace *alt = nullptr;
    // An absent entry and an explicit null both lead to the device space for n. So does an
    // Alternate that fails to parse, after that parse has reported its error.
    if (!dict->lookup("Alternate", &obj1, 0)->isNull() && !obj1.isNone()) {
        alt = GfxColorSpace::parse(&obj1, recursion + 1);
    }
    obj1.free();
    if (alt) {
        // A mismatch is reported but not fatal: the alternate is still returned, and the caller
        // then takes the component count from it in place of n.
        if (alt->getNComps() != n) {
            error(errSyntaxError, -1,
                  "Number of components in ICCBased color space doesn't match alternate color "
                  "space");
        }
        return alt;
    }
    switch (n) {
        case 1:
            return new GfxDeviceGrayColorSpace();
        case 3:
            return new GfxDeviceRGBColorSpace();
        case 4:
            return new GfxDeviceCMYKColorSpace();
        default:
            error(errSyntaxError, -1, "Bad ICCBased color space - invalid N");
            return nullptr;
    }
}

// Needs a stream with an integer N, and an alternate to convert through; failure in any of these
// gives null. A bad Range entry, by contrast, is ignored and leaves each component at 0 to 1.
GfxColorSpace *GfxICCBasedColorSpace::parse(Array *arr, int recursion) {
    Object obj1, obj2, obj3;
    if (arr->getLength() < 2) {
        error(errSyntaxError, -1, "Bad ICCBased color space");
        return nullptr;
    }
    // The reference has to be fetched with getNF before get, which follows it and yields the
    // stream. A stream that is not given by reference leaves 0 0 here.
    Ref iccProfileStreamA = {0, 0};
    if (arr->getNF(1, &obj1)->isRef()) {
        iccProfileStreamA = obj1.getRef();
    }
    obj1.free();
    if (!arr->get(1, &obj1, 0)->isStream() || !obj1.getStream()->getDict()) {
        error(errSyntaxError, -1, "Bad ICCBased color space (stream)");
        obj1.free();
        return nullptr;
    }
    Dict *dict = obj1.getStream()->getDict();
    if (!dict->lookup("N", &obj2, 0)->isInteger()) {
        error(errSyntaxError, -1, "Bad ICCBased color space (N)");
        obj2.free();
        obj1.free();
        return nullptr;
    }
    int nCompsA = obj2.getInteger();
    obj2.free();
    GfxColorSpace *altA = parseICCAlternate(dict, nCompsA, recursion);
    if (!altA) {
        obj1.free();
        return nullptr;
    }
    // The alternate decides the count: conversions go through it.
    nCompsA = altA->getNComps();
    GfxICCBasedColorSpace *cs = new GfxICCBasedColorSpace(nCompsA, altA, &iccProfileStreamA);
    if (dict->lookup("Range", &obj2, 0)->isArray() && nCompsA > 0 &&
        obj2.getArray()->getLength() == 2 * nCompsA) {
        // Collected before anything is stored, so one element that is not a number rejects the
        // whole Range. The entries are low and high pairs: component i takes elements 2i and 2i +
        // 1.
        double vals[2 * gfxColorMaxComps];
        int okay = true;
        for (int i = 0; i < 2 * nCompsA; ++i) {
            obj2.getArray()->get(i, &obj3, 0);
            if (obj3.isNumber()) {
                vals[i] = obj3.getNumber();
            } else {
                okay = false;
            }
            obj3.free();
        }
        if (okay) {
            for (int i = 0; i < nCompsA; ++i) {
                cs->rangeMin[i] = vals[2 * i];
                cs->rangeMax[i] = vals[2 * i + 1];
            }
        }
    }
    obj2.free();
    obj1.free();
    return cs;
}

// Conversions are done by the alternate with the components as they are; the colour needs no
// mapping because both spaces have the same number of components after parse.
void GfxICCBasedColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) {
    alt->getGray(color, gray, ri);
}

void GfxICCBasedColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) {
    alt->getRGB(color, rgb, ri);
}

void GfxICCBasedColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) {
    alt->getCMYK(color, cmyk, ri);
}

// Uses this space's own Range, so a component whose range starts above 0 begins at its lower limit
// and not at 0.
void GfxICCBasedColorSpace::getDefaultColor(GfxColor *color) {
    for (int i = 0; i < nComps; ++i) {
        color->comps[i] = dblToCol(zeroInRange(rangeMin[i], rangeMax[i]));
    }
}

// The ranges come from the alternate and not from rangeMin and rangeMax, which matches the
// conversions: decoded values are passed to the alternate unchanged.
void GfxICCBasedColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange,
                                             int maxImgPixel) {
    alt->getDefaultRanges(decodeLow, decodeRange, maxImgPixel);
}

//------------------------------------------------------------------------
// GfxIndexedColorSpace
//------------------------------------------------------------------------

GfxIndexedColorSpace::GfxIndexedColorSpace(GfxColorSpace *baseA, int indexHighA)
    : base(baseA), indexHigh(indexHighA) {
    // The table index must fit one byte, so the highest index is kept within 0 to 255 before it
    // sizes the table.
    if (indexHigh < 0) {
        indexHigh = 0;
    } else if (indexHigh > 255) {
        indexHigh = 255;
    }
    // One row per index, each with as many bytes as the base has components. The table is zeroed,
    // so no row holds undefined bytes before parse or copy fills it.
    lookup = (unsigned char *)gmallocn(indexHigh + 1, base->getNComps());
    if (lookup) {
        memset(lookup, 0, (size_t)(indexHigh + 1) * base->getNComps());
    }
    // Indexed colours stand for base colours, so they take over the base's mask in place of the
    // default 0x0f.
    overprintMask = base->getOverprintMask();
}

GfxIndexedColorSpace::~GfxIndexedColorSpace() {
    delete base;
    gfree(lookup);
}

// The new table has the same size, because the constructor gets the same indexHigh and a copy of
// the base. indexHigh may have been lowered by a short table, and then only the rows still in use
// are copied.
GfxColorSpace *GfxIndexedColorSpace::copy() {
    GfxIndexedColorSpace *cs = new GfxIndexedColorSpace(base->copy(), indexHigh);
    if (lookup) {
        memcpy(cs->lookup, lookup, (size_t)(indexHigh + 1) * base->getNComps());
    }
    cs->overprintMask = overprintMask;
    return cs;
}

// Fills the lookup table from a stream; false (reported) when not even the
// first entry is there.
static int readIndexedLookupStream(Stream *str, unsigned char *lookup, int n, int *indexHigh) {
    // Bytes come row by row, n for each index. If the data ends inside row i, that row and those
    // after it are dropped by lowering indexHigh to i - 1. With n 3 and 100 bytes, the end is met
    // at row 33, so indexes 0 to 32 remain.
    str->reset();
    int rows = *indexHigh + 1;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < n; ++j) {
            int c = str->getChar();
            if (c != EOF) {
                lookup[i * n + j] = (unsigned char)c;
                continue;
            }
            if (i == 0) {
                error(errSyntaxError, -1,
                      "Bad Indexed color space (lookup table stream too short)");
                str->close();
                return false;
            }
            *indexHigh = i - 1;
            // The rest of the broken row is set to 0xff, with one report for each missing byte. It
            // lies beyond the new indexHigh, so mapColorToBase does not reach it.
            for (; j < n; ++j) {
                error(errSyntaxError, -1,
                      "Bad Indexed color space (lookup table stream too short)");
                lookup[i * n + j] = 0xff;
            }
            str->close();
            return true;
        }
    }
    str->close();
    return true;
}

// Expects the family name, the base space, the highest index and the table, as a stream or a
// string. The table may be shorter than announced if it holds at least one full row.
GfxColorSpace *GfxIndexedColorSpace::parse(Array *arr, int recursion) {
    Object obj1;
    if (arr->getLength() != 4) {
        error(errSyntaxError, -1, "Bad Indexed color space");
        return nullptr;
    }
    arr->get(1, &obj1, 0);
    GfxColorSpace *baseA = GfxColorSpace::parse(&obj1, recursion + 1);
    obj1.free();
    if (!baseA) {
        error(errSyntaxError, -1, "Bad Indexed color space (base color space)");
        return nullptr;
    }
    if (!arr->get(2, &obj1, 0)->isInteger()) {
        error(errSyntaxError, -1, "Bad Indexed color space (hival)");
        obj1.free();
        delete baseA;
        return nullptr;
    }
    int indexHighA = obj1.getInteger();
    obj1.free();
    if (indexHighA < 0 || indexHighA > 255) {
        error(errSyntaxError, -1, "Bad Indexed color space (invalid indexHigh value)");
        delete baseA;
        return nullptr;
    }

    // From here the new space owns baseA, so the error paths below delete cs alone; those above
    // had to delete baseA. Deleting both would free the base twice.
    GfxIndexedColorSpace *cs = new GfxIndexedColorSpace(baseA, indexHighA);
    int n = baseA->getNComps();
    arr->get(3, &obj1, 0);
    if (obj1.isStream()) {
        if (!readIndexedLookupStream(obj1.getStream(), cs->lookup, n, &cs->indexHigh)) {
            obj1.free();
            delete cs;
            return nullptr;
        }
    } else if (obj1.isString()) {
        GString *s = obj1.getString();
        // Only full rows count. For an RGB base and highest index 255 the string should have 768
        // bytes; with 100, 100 / 3 - 1 gives 32, and 33 rows use 99 bytes. Fewer than 3 bytes give
        // -1, and the space is rejected. A string that is too long is cut off by the copy.
        if (n > 0 && s->getLength() < (indexHighA + 1) * n) {
            error(errSyntaxError, -1, "Bad Indexed color space (lookup table string too short)");
            cs->indexHigh = s->getLength() / n - 1;
            if (cs->indexHigh < 0) {
                obj1.free();
                delete cs;
                return nullptr;
            }
        }
        if (n > 0) {
            memcpy(cs->lookup, s->getChars(), (size_t)(cs->indexHigh + 1) * n);
        }
    } else {
        error(errSyntaxError, -1, "Bad Indexed color space (lookup table)");
        obj1.free();
        delete cs;
        return nullptr;
    }
    obj1.free();
    return cs;
}

// Looks up one row and spreads its bytes over the base's ranges, so that 0 is the low end of a
// component and 255 its high end. For a Lab base, byte 128 becomes L 50.2. The result is written
// to baseColor, which is also returned so that callers can nest the call.
GfxColor *GfxIndexedColorSpace::mapColorToBase(GfxColor *color, GfxColor *baseColor) {
    double low[gfxColorMaxComps], range[gfxColorMaxComps];
    int n = base->getNComps();
    base->getDefaultRanges(low, range, indexHigh);
    // The index is held in colour units like other components and is rounded to the nearest
    // integer: 2.6 picks row 3. Values outside the table are moved to its first or last row.
    int i = dblToInt(colToDbl(color->comps[0]) + 0.5);
    if (i < 0) {
        i = 0;
    } else if (i > indexHigh) {
        i = indexHigh;
    }
    for (int k = 0; k < n; ++k) {
        baseColor->comps[k] = dblToCol(lookup[i * n + k] / 255.0 * range[k] + low[k]);
    }
    return baseColor;
}

void GfxIndexedColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) {
    GfxColor color2;
    base->getGray(mapColorToBase(color, &color2), gray, ri);
}

void GfxIndexedColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) {
    GfxColor color2;
    base->getRGB(mapColorToBase(color, &color2), rgb, ri);
}

void GfxIndexedColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) {
    GfxColor color2;
    base->getCMYK(mapColorToBase(color, &color2), cmyk, ri);
}

void GfxIndexedColorSpace::getDefaultColor(GfxColor *color) {
    color->comps[0] = 0;
}

// The range is as wide as the largest sample value, so that samples are used as indexes without
// scaling: with 4-bit samples maxImgPixel is 15 and the range is 0 to 15.
void GfxIndexedColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange,
                                            int maxImgPixel) {
    decodeLow[0] = 0;
    decodeRange[0] = maxImgPixel;
}

//------------------------------------------------------------------------
// tint transforms
//------------------------------------------------------------------------

// The alternate of a Separation or DeviceN space: element 2, or the
// Alternate entry of a stream there.
static GfxColorSpace *parseTintAlternate(Array *arr, int recursion) {
    Object obj1, obj2;
    arr->get(2, &obj1, 0);
    GfxColorSpace *alt;
    // The order of these tests matters: the dictionary may only be asked for Alternate once the
    // object is known to be a stream that has one. Either parse counts as one level deeper, which
    // keeps the loop check working.
    if (obj1.isStream() && obj1.getStream()->getDict() &&
        !obj1.getStream()->getDict()->lookup("Alternate", &obj2, 0)->isNull() && !obj2.isNone()) {
        alt = GfxColorSpace::parse(&obj2, recursion + 1);
    } else {
        alt = GfxColorSpace::parse(&obj1, recursion + 1);
    }
    obj2.free();
    obj1.free();
    return alt;
}

// color's nIn components through func, as a colour of alt.
static void tintTransform(Function *func, GfxColorSpace *alt, GfxColor *color, int nIn,
                          GfxColor *altColor) {
    double in[gfxColorMaxComps];
    double out[gfxColorMaxComps];
    // Both arrays are cleared over their whole length, so inputs beyond nIn are 0 and outputs that
    // the function does not set are 0 and not garbage. Without a function, the colour in the
    // alternate space is therefore all zeros.
    for (int i = 0; i < gfxColorMaxComps; ++i) {
        in[i] = i < nIn ? colToDbl(color->comps[i]) : 0;
        out[i] = 0;
    }
    if (func) {
        func->transform(in, out);
    }
    int n = alt->getNComps();
    for (int i = 0; i < n && i < gfxColorMaxComps; ++i) {
        altColor->comps[i] = dblToCol(out[i]);
    }
}

// A Separation or DeviceN colour (nIn components) taken through the tint
// transform and then converted by the alternate space.
template <class Out>
static void convertThroughAlt(Function *func, GfxColorSpace *alt, int nIn, GfxColor *color,
                              Out *out, GfxRenderingIntent ri,
                              void (GfxColorSpace::*convert)(GfxColor *, Out *,
                                                             GfxRenderingIntent)) {
    // The member pointer selects the kind of output, and the call through it reaches the
    // conversion of alt's own class. This lets gray, RGB and CMYK share one routine for
    // Separation, with one input, and DeviceN, with nComps.
    GfxColor altColor;
    tintTransform(func, alt, color, nIn, &altColor);
    (alt->*convert)(&altColor, out, ri);
}

//------------------------------------------------------------------------
// GfxSeparationColorSpace
//------------------------------------------------------------------------

GfxSeparationColorSpace::GfxSeparationColorSpace(GString *nameA, GfxColorSpace *altA,
                                                 Function *funcA)
    : name(nameA), alt(altA), func(funcA) {
    // cmp gives 0 for equal strings, hence the negations. The process colour names map to one bit
    // each, from 0x01 for Cyan to 0x08 for Black; other names keep the 0x0f set by the base class.
    // The object takes over the name, the alternate and the function.
    nonMarking = !name->cmp("None");
    if (!name->cmp("Cyan")) {
        overprintMask = 0x01;
    } else if (!name->cmp("Magenta")) {
        overprintMask = 0x02;
    } else if (!name->cmp("Yellow")) {
        overprintMask = 0x04;
    } else if (!name->cmp("Black")) {
        overprintMask = 0x08;
    }
}

// Used by copy, which passes the two derived values on so that they need not be worked out from
// the name again. Ownership is as in the other constructor, so copy must hand in fresh objects.
GfxSeparationColorSpace::GfxSeparationColorSpace(GString *nameA, GfxColorSpace *altA,
                                                 Function *funcA, int nonMarkingA,
                                                 int overprintMaskA)
    : name(nameA), alt(altA), func(funcA), nonMarking(nonMarkingA) {
    overprintMask = overprintMaskA;
}

GfxSeparationColorSpace::~GfxSeparationColorSpace() {
    delete name;
    delete alt;
    delete func;
}

GfxColorSpace *GfxSeparationColorSpace::copy() {
    return new GfxSeparationColorSpace(new GString(name), alt->copy(),
                                       func ? func->copy() : nullptr, nonMarking, overprintMask);
}

// The parts are built one after another, and each failure frees the ones made before it. Once the
// constructor is called, they belong to the new space.
GfxColorSpace *GfxSeparationColorSpace::parse(Array *arr, int recursion) {
    Object obj1;
    if (arr->getLength() != 4) {
        error(errSyntaxError, -1, "Bad Separation color space");
        return nullptr;
    }
    if (!arr->get(1, &obj1, 0)->isName()) {
        error(errSyntaxError, -1, "Bad Separation color space (name)");
        obj1.free();
        return nullptr;
    }
    GString *nameA = new GString(obj1.getName());
    obj1.free();
    GfxColorSpace *altA = parseTintAlternate(arr, recursion);
    if (!altA) {
        error(errSyntaxError, -1, "Bad Separation color space (alternate color space)");
        delete nameA;
        return nullptr;
    }
    arr->get(3, &obj1, 0);
    // The tint transform takes one input and must yield as many outputs as the alternate has
    // components, so the alternate has to be parsed first.
    Function *funcA = Function::parse(&obj1, 1, altA->getNComps(), 0);
    obj1.free();
    if (!funcA) {
        delete altA;
        delete nameA;
        return nullptr;
    }
    return new GfxSeparationColorSpace(nameA, altA, funcA);
}

void GfxSeparationColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) {
    convertThroughAlt(func, alt, 1, color, gray, ri, &GfxColorSpace::getGray);
}

void GfxSeparationColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) {
    convertThroughAlt(func, alt, 1, color, rgb, ri, &GfxColorSpace::getRGB);
}

void GfxSeparationColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) {
    convertThroughAlt(func, alt, 1, color, cmyk, ri, &GfxColorSpace::getCMYK);
}

// The initial colour is full tint, which is the largest amount of the colorant and not the absence
// of it.
void GfxSeparationColorSpace::getDefaultColor(GfxColor *color) {
    color->comps[0] = gfxColorComp1;
}

//------------------------------------------------------------------------
// GfxDeviceNColorSpace
//------------------------------------------------------------------------

GfxDeviceNColorSpace::GfxDeviceNColorSpace(int nCompsA, GString **namesA, GfxColorSpace *altA,
                                           Function *funcA, Object *attrsA)
    : nComps(nCompsA), alt(altA), func(funcA) {
    if (nComps < 0) {
        nComps = 0;
    } else if (nComps > gfxColorMaxComps) {
        nComps = gfxColorMaxComps;
    }
    // Takes over the pointers in namesA without copying the strings, so the caller must not delete
    // them afterwards. Unused slots are null.
    for (int i = 0; i < gfxColorMaxComps; ++i) {
        names[i] = i < nComps ? namesA[i] : nullptr;
    }
    // The attributes are copied, unlike the names, so the caller still has to free its own object.
    attrsA->copy(&attrs);
    // Starts as true, and a single name other than None makes the space marking.
    nonMarking = true;
    overprintMask = 0;
    for (int i = 0; i < nComps; ++i) {
        if (names[i]->cmp("None")) {
            nonMarking = false;
        }
        // The process names add their bits, so Cyan and Black together give 0x09. Any other name,
        // None included, sets all four bits, and later names cannot clear them again.
        if (!names[i]->cmp("Cyan")) {
            overprintMask |= 0x01;
        } else if (!names[i]->cmp("Magenta")) {
            overprintMask |= 0x02;
        } else if (!names[i]->cmp("Yellow")) {
            overprintMask |= 0x04;
        } else if (!names[i]->cmp("Black")) {
            overprintMask |= 0x08;
        } else {
            overprintMask = 0x0f;
        }
    }
}

GfxDeviceNColorSpace::GfxDeviceNColorSpace(int nCompsA, GString **namesA, GfxColorSpace *altA,
                                           Function *funcA, Object *attrsA, int nonMarkingA,
                                           int overprintMaskA)
    : nComps(nCompsA), alt(altA), func(funcA), nonMarking(nonMarkingA) {
    if (nComps < 0) {
        nComps = 0;
    } else if (nComps > gfxColorMaxComps) {
        nComps = gfxColorMaxComps;
    }
    for (int i = 0; i < gfxColorMaxComps; ++i) {
        // This constructor makes its own copies of the strings, in contrast to the one above. That
        // is why copy can pass its names array as it is, while the alternate and the function are
        // copied by the caller.
        names[i] = i < nComps ? new GString(namesA[i]) : nullptr;
    }
    attrsA->copy(&attrs);
    overprintMask = overprintMaskA;
}

GfxDeviceNColorSpace::~GfxDeviceNColorSpace() {
    for (int i = 0; i < nComps; ++i) {
        delete names[i];
    }
    delete alt;
    delete func;
    attrs.free();
}

GfxColorSpace *GfxDeviceNColorSpace::copy() {
    return new GfxDeviceNColorSpace(nComps, names, alt->copy(), func ? func->copy() : nullptr,
                                    &attrs, nonMarking, overprintMask);
}

// The colorant names of element 1, at most gfxColorMaxComps of them; false
// (reported) when one is not a name.
static int readDeviceNNames(Array *namesArr, GString **names, int *nNames) {
    Object obj1;
    int n = namesArr->getLength();
    // Too many names are reported but do not end the parse; the list is cut, and the function is
    // then asked for with the reduced number of inputs.
    if (n > gfxColorMaxComps) {
        error(errSyntaxError, -1, "DeviceN color space with too many ({0:d} > {1:d}) components", n,
              gfxColorMaxComps);
        n = gfxColorMaxComps;
    }
    for (int i = 0; i < n; ++i) {
        if (!namesArr->get(i, &obj1, 0)->isName()) {
            error(errSyntaxError, -1, "Bad DeviceN color space (names)");
            obj1.free();
            // Deletes the names already made, so after a false return the caller has nothing to
            // free; nNames is left unset in that case.
            for (int j = 0; j < i; ++j) {
                delete names[j];
            }
            return false;
        }
        names[i] = new GString(obj1.getName());
        obj1.free();
    }
    *nNames = n;
    return true;
}

// Works like the Separation parse, with a list of names in place of one and an optional fifth
// element. The names are read before the alternate and the function, so each later failure has to
// delete nCompsA strings as well.
GfxColorSpace *GfxDeviceNColorSpace::parse(Array *arr, int recursion) {
    Object obj1;
    if (arr->getLength() != 4 && arr->getLength() != 5) {
        error(errSyntaxError, -1, "Bad DeviceN color space");
        return nullptr;
    }
    if (!arr->get(1, &obj1, 0)->isArray()) {
        error(errSyntaxError, -1, "Bad DeviceN color space (names)");
        obj1.free();
        return nullptr;
    }
    GString *namesA[gfxColorMaxComps];
    int nCompsA = 0;
    int okay = readDeviceNNames(obj1.getArray(), namesA, &nCompsA);
    obj1.free();
    if (!okay) {
        return nullptr;
    }
    GfxColorSpace *altA = parseTintAlternate(arr, recursion);
    if (!altA) {
        error(errSyntaxError, -1, "Bad DeviceN color space (alternate color space)");
        for (int i = 0; i < nCompsA; ++i) {
            delete namesA[i];
        }
        return nullptr;
    }
    arr->get(3, &obj1, 0);
    Function *funcA = Function::parse(&obj1, nCompsA, altA->getNComps(), 0);
    obj1.free();
    if (!funcA) {
        delete altA;
        for (int i = 0; i < nCompsA; ++i) {
            delete namesA[i];
        }
        return nullptr;
    }
    Object attrsA;
    // The fifth element holds the attributes. A null object stands in when it is absent, so that
    // the constructor has something to copy.
    if (arr->getLength() == 5) {
        arr->get(4, &attrsA, 0);
    } else {
        attrsA.initNull();
    }
    GfxColorSpace *cs = new GfxDeviceNColorSpace(nCompsA, namesA, altA, funcA, &attrsA);
    attrsA.free();
    return cs;
}

void GfxDeviceNColorSpace::getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) {
    convertThroughAlt(func, alt, nComps, color, gray, ri, &GfxColorSpace::getGray);
}

void GfxDeviceNColorSpace::getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) {
    convertThroughAlt(func, alt, nComps, color, rgb, ri, &GfxColorSpace::getRGB);
}

void GfxDeviceNColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) {
    convertThroughAlt(func, alt, nComps, color, cmyk, ri, &GfxColorSpace::getCMYK);
}

void GfxDeviceNColorSpace::getDefaultColor(GfxColor *color) {
    for (int i = 0; i < nComps; ++i) {
        color->comps[i] = gfxColorComp1;
    }
}

//------------------------------------------------------------------------
// GfxPatternColorSpace
//------------------------------------------------------------------------

GfxPatternColorSpace::GfxPatternColorSpace(GfxColorSpace *underA) : under(underA) {}

GfxPatternColorSpace::~GfxPatternColorSpace() {
    delete under;
}

GfxColorSpace *GfxPatternColorSpace::copy() {
    GfxPatternColorSpace *cs = new GfxPatternColorSpace(under ? under->copy() : nullptr);
    cs->overprintMask = overprintMask;
    return cs;
}

// An array of one element is the same as the bare name and gives no underlying space. With two,
// the second is parsed as the underlying space, and its failure fails the whole.
GfxColorSpace *GfxPatternColorSpace::parse(Array *arr, int recursion) {
    Object obj1;
    if (arr->getLength() == 1) {
        return new GfxPatternColorSpace(nullptr);
    }
    if (arr->getLength() != 2) {
        error(errSyntaxError, -1, "Bad Pattern color space");
        return nullptr;
    }
    arr->get(1, &obj1, 0);
    GfxColorSpace *underA = GfxColorSpace::parse(&obj1, recursion + 1);
    obj1.free();
    if (!underA) {
        error(errSyntaxError, -1, "Bad Pattern color space (underlying color space)");
        return nullptr;
    }
    return new GfxPatternColorSpace(underA);
}

// A pattern has no single colour, so these conversions ignore the colour they are given and return
// black. In CMYK that is k alone.
void GfxPatternColorSpace::getGray(GfxColor *, GfxGray *gray, GfxRenderingIntent) {
    *gray = 0;
}

void GfxPatternColorSpace::getRGB(GfxColor *, GfxRGB *rgb, GfxRenderingIntent) {
    rgb->r = rgb->g = rgb->b = 0;
}

void GfxPatternColorSpace::getCMYK(GfxColor *, GfxCMYK *cmyk, GfxRenderingIntent) {
    cmyk->c = cmyk->m = cmyk->y = 0;
    cmyk->k = gfxColorComp1;
}

void GfxPatternColorSpace::getDefaultColor(GfxColor *) {}

//------------------------------------------------------------------------
// GfxSubpath
//------------------------------------------------------------------------

GfxSubpath::GfxSubpath(double x1, double y1) : numPoints(1), capacity(16), closed(false) {
    pointX = (double *)gmallocn(capacity, sizeof(double));
    pointY = (double *)gmallocn(capacity, sizeof(double));
    curveFlags = (int *)gmallocn(capacity, sizeof(int));
    pointX[0] = x1;
    pointY[0] = y1;
    curveFlags[0] = 0;
}

// Makes a deep copy with the same capacity, but copies only the numPoints entries that are in use.
GfxSubpath::GfxSubpath(GfxSubpath *subpath)
    : numPoints(subpath->numPoints), capacity(subpath->capacity), closed(subpath->closed) {
    pointX = (double *)gmallocn(capacity, sizeof(double));
    pointY = (double *)gmallocn(capacity, sizeof(double));
    curveFlags = (int *)gmallocn(capacity, sizeof(int));
    memcpy(pointX, subpath->pointX, numPoints * sizeof(double));
    memcpy(pointY, subpath->pointY, numPoints * sizeof(double));
    memcpy(curveFlags, subpath->curveFlags, numPoints * sizeof(int));
}

GfxSubpath::~GfxSubpath() {
    gfree(pointX);
    gfree(pointY);
    gfree(curveFlags);
}

// Makes room for n more points. n is 1 or 3 here and the capacity starts at 16, so one doubling is
// enough: a curve added at 15 of 16 points gets 32.
void GfxSubpath::grow(int n) {
    if (capacity - numPoints >= n) {
        return;
    }
    // greallocn throws once the doubled count no longer fits an int.
    int newCapacity = capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
    // The doubled capacity is held at INT_MAX, so only close to that limit can the room still be
    // too small. The difference is used because numPoints + n could overflow.
    if (newCapacity - numPoints < n) {
        gMemError("path too long");
    }
    pointX = (double *)greallocn(pointX, newCapacity, sizeof(double));
    pointY = (double *)greallocn(pointY, newCapacity, sizeof(double));
    curveFlags = (int *)greallocn(curveFlags, newCapacity, sizeof(int));
    capacity = newCapacity;
}

void GfxSubpath::lineTo(double x1, double y1) {
    grow(1);
    pointX[numPoints] = x1;
    pointY[numPoints] = y1;
    curveFlags[numPoints] = 0;
    ++numPoints;
}

// Stores the two control points and the end point, flagged 1, 1 and 0; the start is the point
// already there. Readers can thus tell a curve by a flag of 1 after an end point.
void GfxSubpath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    grow(3);
    pointX[numPoints] = x1;
    pointY[numPoints] = y1;
    pointX[numPoints + 1] = x2;
    pointY[numPoints + 1] = y2;
    pointX[numPoints + 2] = x3;
    pointY[numPoints + 2] = y3;
    curveFlags[numPoints] = curveFlags[numPoints + 1] = 1;
    curveFlags[numPoints + 2] = 0;
    numPoints += 3;
}

void GfxSubpath::close() {
    // A closing line is added only if the path is not already back at its start, compared exactly.
    // Either way the last point of a closed subpath equals the first, and clipToStrokePath depends
    // on that. A single point is already closed and stays one point.
    if (pointX[numPoints - 1] != pointX[0] || pointY[numPoints - 1] != pointY[0]) {
        lineTo(pointX[0], pointY[0]);
    }
    closed = true;
}

void GfxSubpath::offset(double dx, double dy) {
    for (int i = 0; i < numPoints; ++i) {
        pointX[i] += dx;
        pointY[i] += dy;
    }
}

//------------------------------------------------------------------------
// GfxPath
//------------------------------------------------------------------------

GfxPath::GfxPath() : justMoved(false), firstX(0), firstY(0), numSubpaths(0), capacity(16) {
    subpaths = (GfxSubpath **)gmallocn(capacity, sizeof(GfxSubpath *));
}

// Copies the subpaths in depth, so the source keeps its own. capacity1 must be at least
// numSubpaths1, as the array is sized by it.
GfxPath::GfxPath(int justMoved1, double firstX1, double firstY1, GfxSubpath **subpaths1,
                 int numSubpaths1, int capacity1)
    : justMoved(justMoved1),
      firstX(firstX1),
      firstY(firstY1),
      numSubpaths(numSubpaths1),
      capacity(capacity1) {
    subpaths = (GfxSubpath **)gmallocn(capacity, sizeof(GfxSubpath *));
    for (int i = 0; i < numSubpaths; ++i) {
        subpaths[i] = subpaths1[i]->copy();
    }
}

GfxPath::~GfxPath() {
    for (int i = 0; i < numSubpaths; ++i) {
        delete subpaths[i];
    }
    gfree(subpaths);
}

// A pending move is newer than any subpath, so it is looked at first. Without a move or a subpath
// the current point is reported as 0.
double GfxPath::getCurX() {
    if (justMoved) {
        return firstX;
    }
    return numSubpaths > 0 ? getLastX() : 0;
}

double GfxPath::getCurY() {
    if (justMoved) {
        return firstY;
    }
    return numSubpaths > 0 ? getLastY() : 0;
}

// Only notes the position; the subpath is made when something is drawn. Several moves in a row
// therefore leave just the last one, and a move with nothing after it adds no subpath.
void GfxPath::moveTo(double x, double y) {
    justMoved = true;
    firstX = x;
    firstY = y;
}

// Begins at the pending move, or else at the end of the last subpath. Since a closed subpath ends
// where it began, drawing on after a close continues from its starting point.
void GfxPath::startSubpath() {
    double x, y;
    if (justMoved || numSubpaths == 0) {
        x = firstX;
        y = firstY;
    } else {
        x = getLastX();
        y = getLastY();
    }
    if (numSubpaths >= capacity) {
        int newCapacity = capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
        if (newCapacity <= numSubpaths) {
            gMemError("path too long");
        }
        subpaths = (GfxSubpath **)greallocn(subpaths, newCapacity, sizeof(GfxSubpath *));
        capacity = newCapacity;
    }
    subpaths[numSubpaths++] = new GfxSubpath(x, y);
    justMoved = false;
}

void GfxPath::lineTo(double x, double y) {
    // A closed subpath must not grow, as its last point has to stay equal to its first, so a new
    // one is started. The order of the tests keeps the index from going below 0.
    if (justMoved || numSubpaths == 0 || subpaths[numSubpaths - 1]->isClosed()) {
        startSubpath();
    }
    subpaths[numSubpaths - 1]->lineTo(x, y);
}

void GfxPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (justMoved || numSubpaths == 0 || subpaths[numSubpaths - 1]->isClosed()) {
        startSubpath();
    }
    subpaths[numSubpaths - 1]->curveTo(x1, y1, x2, y2, x3, y3);
}

void GfxPath::close() {
    // A move followed directly by a close still makes a subpath, with a single point. clip then
    // sees that point, where it would otherwise see an empty path.
    if (justMoved || numSubpaths == 0) {
        startSubpath();
    }
    subpaths[numSubpaths - 1]->close();
}

void GfxPath::append(GfxPath *path) {
    // Written as a subtraction so that the check itself cannot overflow.
    if (numSubpaths > INT_MAX - path->numSubpaths) {
        gMemError("path too long");
    }
    if (numSubpaths + path->numSubpaths > capacity) {
        capacity = numSubpaths + path->numSubpaths;
        subpaths = (GfxSubpath **)greallocn(subpaths, capacity, sizeof(GfxSubpath *));
    }
    // Counted first: appending a path to itself copies only what was there.
    int n = path->numSubpaths;
    for (int i = 0; i < n; ++i) {
        subpaths[numSubpaths++] = path->subpaths[i]->copy();
    }
    // A move that was pending here is dropped, and the current point becomes the end of the last
    // subpath.
    justMoved = false;
}

void GfxPath::offset(double dx, double dy) {
    for (int i = 0; i < numSubpaths; ++i) {
        subpaths[i]->offset(dx, dy);
    }
}

//------------------------------------------------------------------------
// GfxState
//------------------------------------------------------------------------

static void initialCTM(double kx, double ky, PDFRectangle *box, int rotate, int u, double *ctm,
                       double *width, double *height) {
    // Maps the page box to a device area that starts at 0 0. With upsideDown set, device y runs
    // downwards: at 144 DPI and a box of 612 by 792, kx and ky are 2, y 792 goes to 0 and y 0 to
    // 1584. Rotations of 90 and 270 swap the sides, giving a width of 1584 and a height of 1224. A
    // rotate value other than 90, 180 or 270 is treated as unrotated.
    double x1 = box->x1, y1 = box->y1, x2 = box->x2, y2 = box->y2;
    if (rotate == 90) {
        double m[6] = {0, u ? ky : -ky, kx, 0, -kx * y1, u ? -ky * x1 : ky * x2};
        memcpy(ctm, m, sizeof(m));
        *width = kx * (y2 - y1);
        *height = ky * (x2 - x1);
    } else if (rotate == 180) {
        double m[6] = {-kx, 0, 0, u ? ky : -ky, kx * x2, u ? -ky * y1 : ky * y2};
        memcpy(ctm, m, sizeof(m));
        *width = kx * (x2 - x1);
        *height = ky * (y2 - y1);
    } else if (rotate == 270) {
        double m[6] = {0, u ? -ky : ky, -kx, 0, kx * y2, u ? ky * x2 : -ky * x1};
        memcpy(ctm, m, sizeof(m));
        *width = kx * (y2 - y1);
        *height = ky * (x2 - x1);
    } else {
        double m[6] = {kx, 0, 0, u ? -ky : ky, -kx * x1, u ? ky * y2 : -ky * y1};
        memcpy(ctm, m, sizeof(m));
        *width = kx * (x2 - x1);
        *height = ky * (y2 - y1);
    }
}

GfxState::GfxState(double hDPIA, double vDPIA, PDFRectangle *pageBox, int rotateA, int upsideDown) {
    horizDPI = hDPIA;
    vertDPI = vDPIA;
    pageXMin = pageBox->x1;
    pageYMin = pageBox->y1;
    pageXMax = pageBox->x2;
    pageYMax = pageBox->y2;
    pageRotate = rotateA;
    // User space has 72 units to the inch, so DPI / 72 is the number of pixels per unit. This has
    // to run before the clip box is set below, as it also computes the page size used there.
    initialCTM(horizDPI / 72.0, vertDPI / 72.0, pageBox, pageRotate, upsideDown, ctm, &pageWidth,
               &pageHeight);

    fillColorSpace = new GfxDeviceGrayColorSpace();
    strokeColorSpace = new GfxDeviceGrayColorSpace();
    // Every component, not only the one DeviceGray uses: a later space
    // change must never read garbage.
    memset(&fillColor, 0, sizeof(fillColor));
    memset(&strokeColor, 0, sizeof(strokeColor));
    fillPattern = nullptr;
    strokePattern = nullptr;
    blendMode = blendModeNormal;
    fillOpacity = 1;
    strokeOpacity = 1;
    fillOverprint = false;
    strokeOverprint = false;
    overprintMode = 0;
    renderingIntent = intentRelativeColorimetric;
    for (int i = 0; i < 4; ++i) {
        transfer[i] = nullptr;
    }

    lineWidth = 1;
    lineDash = nullptr;
    lineDashLength = 0;
    lineDashPhase = 0;
    flatness = 1;
    lineJoin = 0;
    lineCap = 0;
    miterLimit = 10;
    strokeAdjust = false;

    font = nullptr;
    fontSize = 0;
    textMat[0] = 1;
    textMat[1] = 0;
    textMat[2] = 0;
    textMat[3] = 1;
    textMat[4] = 0;
    textMat[5] = 0;
    charSpace = 0;
    wordSpace = 0;
    horizScaling = 1;
    textLeading = 0;
    textRise = 0;
    render = 0;

    path = new GfxPath();
    currentX = 0;
    currentY = 0;
    textLineX = 0;
    textLineY = 0;

    // The clip box is in device space and starts as the whole page. The clip methods can only
    // shrink it; shiftCTM moves it.
    clipXMin = 0;
    clipYMin = 0;
    clipXMax = pageWidth;
    clipYMax = pageHeight;

    colorOpsIgnored = false;
    savedState = nullptr;
}

// Makes an independent state with the same settings. Colour spaces, patterns and transfer
// functions are shared and not copied, and the destructor gives up each share. A field added to
// the class must be added here too, or save would leave it undefined.
GfxState::GfxState(GfxState *state, int copyPath) {
    horizDPI = state->horizDPI;
    vertDPI = state->vertDPI;
    memcpy(ctm, state->ctm, sizeof(ctm));
    pageXMin = state->pageXMin;
    pageYMin = state->pageYMin;
    pageXMax = state->pageXMax;
    pageYMax = state->pageYMax;
    pageWidth = state->pageWidth;
    pageHeight = state->pageHeight;
    pageRotate = state->pageRotate;

    fillColorSpace = shareShared(state->fillColorSpace);
    strokeColorSpace = shareShared(state->strokeColorSpace);
    fillColor = state->fillColor;
    strokeColor = state->strokeColor;
    fillPattern = shareShared(state->fillPattern);
    strokePattern = shareShared(state->strokePattern);
    blendMode = state->blendMode;
    fillOpacity = state->fillOpacity;
    strokeOpacity = state->strokeOpacity;
    fillOverprint = state->fillOverprint;
    strokeOverprint = state->strokeOverprint;
    overprintMode = state->overprintMode;
    renderingIntent = state->renderingIntent;
    for (int i = 0; i < 4; ++i) {
        transfer[i] = shareShared(state->transfer[i]);
    }

    lineWidth = state->lineWidth;
    lineDashLength = state->lineDashLength;
    lineDashPhase = state->lineDashPhase;
    // The dash array is shared by both states through the smart pointer. That is harmless to the
    // other state, since setLineDash swaps in a new array and does not write to the old one.
    lineDash = state->lineDash;
    if (!lineDash) {
        lineDashLength = 0;
    }
    flatness = state->flatness;
    lineJoin = state->lineJoin;
    lineCap = state->lineCap;
    miterLimit = state->miterLimit;
    strokeAdjust = state->strokeAdjust;

    font = state->font;
    fontSize = state->fontSize;
    memcpy(textMat, state->textMat, sizeof(textMat));
    charSpace = state->charSpace;
    wordSpace = state->wordSpace;
    horizScaling = state->horizScaling;
    textLeading = state->textLeading;
    textRise = state->textRise;
    render = state->render;

    // Never share a path between two states: each deletes its own.
    path = copyPath ? state->path->copy() : new GfxPath();
    currentX = state->currentX;
    currentY = state->currentY;
    textLineX = state->textLineX;
    textLineY = state->textLineY;

    clipXMin = state->clipXMin;
    clipYMin = state->clipYMin;
    clipXMax = state->clipXMax;
    clipYMax = state->clipYMax;

    colorOpsIgnored = state->colorOpsIgnored;
    // The copy is not part of the stack; save links it in afterwards.
    savedState = nullptr;
}

GfxState::~GfxState() {
    releaseShared(fillColorSpace);
    releaseShared(strokeColorSpace);
    releaseShared(fillPattern);
    releaseShared(strokePattern);
    for (int i = 0; i < 4; ++i) {
        releaseShared(transfer[i]);
    }
    delete path;
}

// The new state becomes the top and this one waits below it. The caller must go on with the
// returned pointer, because later changes have to go to the copy for restore to undo them.
GfxState *GfxState::save() {
    GfxState *newState = new GfxState(this, false);
    // The path is not part of what q saves: the new top carries on with it
    // and this state holds the empty path the copy was given.
    GfxPath *p = newState->path;
    newState->path = path;
    path = p;
    // The saved state is owned through this link and lives until restore brings it back.
    newState->savedState = this;
    return newState;
}

// Deletes this object and returns the state below, so the caller must replace its pointer and not
// touch the old one. Without a saved state it returns itself, so one restore too many does no
// damage.
GfxState *GfxState::restore() {
    if (!savedState) {
        return this;
    }
    GfxState *oldState = savedState;
    // The saved state has only the empty path it got in save, which is replaced by the live one.
    // The path, the current point and the text line position survive a restore, and everything
    // else goes back.
    delete oldState->path;
    oldState->path = path;
    oldState->currentX = currentX;
    oldState->currentY = currentY;
    oldState->textLineX = textLineX;
    oldState->textLineY = textLineY;
    // Cleared before the delete because the destructor deletes path, which now belongs to the old
    // state.
    path = nullptr;
    savedState = nullptr;
    delete this;
    return oldState;
}

// Walks down the stack from the state below this one, so a state does not count as its own parent.
int GfxState::isParentState(GfxState *state) {
    for (GfxState *s = savedState; s; s = s->savedState) {
        if (s == state) {
            return true;
        }
    }
    return false;
}

// Keeps entries within plus or minus 1e10, so repeated scaling cannot drive the matrix to
// infinity. NaN fails both comparisons and is returned as it is.
static inline double clampCTMEntry(double x) {
    if (x > 1e10) {
        return 1e10;
    }
    if (x < -1e10) {
        return -1e10;
    }
    return x;
}

void GfxState::setCTM(double a, double b, double c, double d, double e, double f) {
    ctm[0] = a;
    ctm[1] = b;
    ctm[2] = c;
    ctm[3] = d;
    ctm[4] = e;
    ctm[5] = f;
    for (int i = 0; i < 6; ++i) {
        ctm[i] = clampCTMEntry(ctm[i]);
    }
}

void GfxState::concatCTM(double a, double b, double c, double d, double e, double f) {
    // The new matrix is applied before the current one. The first four entries are overwritten
    // while they are still needed, hence the copies. With a CTM that scales by 2, adding a
    // translation of 10 5 moves the origin by 20 10 in device space.
    double a1 = ctm[0], b1 = ctm[1], c1 = ctm[2], d1 = ctm[3];
    ctm[0] = a * a1 + b * c1;
    ctm[1] = a * b1 + b * d1;
    ctm[2] = c * a1 + d * c1;
    ctm[3] = c * b1 + d * d1;
    ctm[4] = e * a1 + f * c1 + ctm[4];
    ctm[5] = e * b1 + f * d1 + ctm[5];
    for (int i = 0; i < 6; ++i) {
        ctm[i] = clampCTMEntry(ctm[i]);
    }
}

// Moves the device origin. The clip box is stored in device coordinates and has to move by the
// same amount to keep covering the same content.
void GfxState::shiftCTM(double tx, double ty) {
    ctm[4] += tx;
    ctm[5] += ty;
    clipXMin += tx;
    clipYMin += ty;
    clipXMax += tx;
    clipYMax += ty;
}

// Takes over the caller's share of the new space. The old one is released first, so passing the
// space already in use needs an extra share. The colour itself is not changed, and its components
// are read under the new space until the caller sets them.
void GfxState::setFillColorSpace(GfxColorSpace *colorSpace) {
    releaseShared(fillColorSpace);
    fillColorSpace = colorSpace;
}

void GfxState::setStrokeColorSpace(GfxColorSpace *colorSpace) {
    releaseShared(strokeColorSpace);
    strokeColorSpace = colorSpace;
}

void GfxState::setFillPattern(GfxPattern *pattern) {
    releaseShared(fillPattern);
    fillPattern = pattern;
}

void GfxState::setStrokePattern(GfxPattern *pattern) {
    releaseShared(strokePattern);
    strokePattern = pattern;
}

// funcs must have four entries, and the state takes over the caller's share of each one.
void GfxState::setTransfer(Function **funcs) {
    for (int i = 0; i < 4; ++i) {
        releaseShared(transfer[i]);
        transfer[i] = funcs[i];
    }
}

void GfxState::setLineDash(double *dash, int length, double start) {
    // The array passes to the state and is freed with gfree once the last state that shares it
    // lets go, so it must come from the matching allocator.
    lineDash.reset(dash, gfree);
    lineDashLength = length;
    lineDashPhase = start;
}

void GfxState::setPath(GfxPath *pathA) {
    // Without this test, setting the current path again would delete it and then keep the dangling
    // pointer.
    if (pathA == path) {
        return;
    }
    delete path;
    path = pathA;
}

void GfxState::clearPath() {
    delete path;
    path = new GfxPath();
}

// The path is closed first, because that makes its last point equal to its start; the current
// point then returns to the start of the subpath.
void GfxState::closePath() {
    path->close();
    currentX = path->getLastX();
    currentY = path->getLastY();
}

// Intersects the clip box with a device-space box.
static void intersectClip(GfxState *s, double xMin, double yMin, double xMax, double yMax) {
    // Each side only ever moves inwards. If the boxes do not meet, the sides cross: a clip of 0 to
    // 100 and a box of 150 to 200 leave a minimum of 150 and a maximum of 100, which stands for an
    // empty clip.
    if (xMin > s->clipXMin) {
        s->clipXMin = xMin;
    }
    if (yMin > s->clipYMin) {
        s->clipYMin = yMin;
    }
    if (xMax < s->clipXMax) {
        s->clipXMax = xMax;
    }
    if (yMax < s->clipYMax) {
        s->clipYMax = yMax;
    }
}

// Bounding box, through the CTM, of a user-space rectangle's corners.
static void transformedBox(GfxState *s, double x0, double y0, double x1, double y1, double *xMin,
                           double *yMin, double *xMax, double *yMax) {
    // All four corners are needed because a rotation can make any of them the extreme one. Under
    // the matrix 0 1 -1 0 0 0, the box 0 0 10 20 becomes x -20 to 0 and y 0 to 10. For the same
    // reason the given corners may come in either order.
    double xs[4], ys[4];
    s->transform(x0, y0, &xs[0], &ys[0]);
    s->transform(x0, y1, &xs[1], &ys[1]);
    s->transform(x1, y0, &xs[2], &ys[2]);
    s->transform(x1, y1, &xs[3], &ys[3]);
    *xMin = *xMax = xs[0];
    *yMin = *yMax = ys[0];
    for (int i = 1; i < 4; ++i) {
        if (xs[i] < *xMin) {
            *xMin = xs[i];
        } else if (xs[i] > *xMax) {
            *xMax = xs[i];
        }
        if (ys[i] < *yMin) {
            *yMin = ys[i];
        } else if (ys[i] > *yMax) {
            *yMax = ys[i];
        }
    }
}

// Narrows the clip to the bounding box of the path in device space, so for other shapes than an
// upright rectangle the box is larger than the true clip. Curve control points are included; a
// curve stays within the hull of its points, so the box is never too small.
void GfxState::clip() {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int first = true;
    for (int i = 0; i < path->getNumSubpaths(); ++i) {
        GfxSubpath *sub = path->getSubpath(i);
        for (int j = 0; j < sub->getNumPoints(); ++j) {
            double x, y;
            transform(sub->getX(j), sub->getY(j), &x, &y);
            if (first) {
                xMin = xMax = x;
                yMin = yMax = y;
                first = false;
                continue;
            }
            if (x < xMin) {
                xMin = x;
            } else if (x > xMax) {
                xMax = x;
            }
            if (y < yMin) {
                yMin = y;
            } else if (y > yMax) {
                yMax = y;
            }
        }
    }
    // For a path without subpaths the box is still the single point 0 0, which shrinks a clip that
    // begins there to no area.
    intersectClip(this, xMin, yMin, xMax, yMax);
}

// The user-space box of the stroke of one point, folded into the box.
struct StrokeBox {
    double xMin, yMin, xMax, yMax;

    // The else is valid because the box is never inside out: it starts as one point and only
    // grows, so a value below the minimum cannot also be above the maximum.
    void add(double x, double y) {
        if (x < xMin) {
            xMin = x;
        } else if (x > xMax) {
            xMax = x;
        }
        if (y < yMin) {
            yMin = y;
        } else if (y > yMax) {
            yMax = y;
        }
    }
};

// The miter tip of the join at point j of sub; false when the join gives no
// tip (a degenerate segment, nearly straight, or past the miter limit).
static int miterTip(GfxSubpath *sub, int j, int nVisited, double h, double miterLimit, double *tx,
                    double *ty) {
    // Neighbours wrap around at nVisited, which leaves out the repeated closing point. A closed
    // triangle stores 4 points and visits 3, so point 0 has point 2 before it and point 1 after
    // it. The ends of an open subpath have no join and are rejected next.
    int prev = j > 0 ? j - 1 : nVisited - 1;
    int next = j + 1 < nVisited ? j + 1 : 0;
    if (!sub->isClosed() && (j == 0 || j == nVisited - 1)) {
        return false;
    }
    double x = sub->getX(j), y = sub->getY(j);
    double d1x = x - sub->getX(prev), d1y = y - sub->getY(prev);
    double d2x = sub->getX(next) - x, d2y = sub->getY(next) - y;
    // Segments shorter than this in both directions have no dependable direction, and the division
    // by their length below could be by zero.
    if ((fabs(d1x) <= 1e-4 && fabs(d1y) <= 1e-4) || (fabs(d2x) <= 1e-4 && fabs(d2y) <= 1e-4)) {
        return false;
    }
    double len1 = sqrt(d1x * d1x + d1y * d1y);
    double len2 = sqrt(d2x * d2x + d2y * d2y);
    d1x /= len1;
    d1y /= len1;
    d2x /= len2;
    d2y /= len2;
    // c is the cosine of the angle between the two segments at the point: -1 when the line goes
    // straight on, 0 at a right angle and near 1 when it doubles back. The ratio of miter length
    // to line width is sqrt(2 / (1 - c)), so a limit of 10 admits c up to 0.98. The first test is
    // written to reject NaN too.
    double c = -(d1x * d2x + d1y * d2y);
    if (!(c < 0.9999) || sqrt(2 / (1 - c)) > miterLimit) {
        return false;
    }
    // s is how far the tip lies beyond the point along the incoming direction, in half widths.
    // Going right and then up at a right angle, c is 0 and s is 1, so the tip is at x + h, y - h,
    // the outer corner.
    double s = sqrt(2 / (1 - c) - 1);
    double bx, by;
    // The sign of the cross product tells which way the path turns. The tip is on the outer side
    // of the turn, so the starting point is moved sideways by h in the opposite direction.
    if (d2y * d1x - d2x * d1y >= 0) {
        bx = x + h * d1y;
        by = y - h * d1x;
    } else {
        bx = x - h * d1y;
        by = y + h * d1x;
    }
    *tx = bx + s * h * d1x;
    *ty = by + s * h * d1y;
    return true;
}

void GfxState::clipToStrokePath() {
    // The stroke's extent is worked out in user space, where the line width is defined, and the
    // finished box is then transformed. A CTM that scales x and y differently thus stretches the
    // line width along with the path.
    double h = lineWidth / 2;
    // The box starts at the first point of the first subpath, or at the
    // origin when that subpath visits no point or there is none.
    StrokeBox box = {0, 0, 0, 0};
    for (int i = 0; i < path->getNumSubpaths(); ++i) {
        GfxSubpath *sub = path->getSubpath(i);
        int n = sub->getNumPoints();
        if (sub->isClosed()) {
            // The last point repeats the first.
            --n;
        }
        for (int j = 0; j < n; ++j) {
            double x = sub->getX(j), y = sub->getY(j);
            // Only the first point sets the box directly; the others are added to it. Without
            // this, the origin would be part of the box for each path.
            if (i == 0 && j == 0) {
                box.xMin = box.xMax = x;
                box.yMin = box.yMax = y;
            }
            double tx, ty;
            // Join 0 is the miter join, the one kind that can reach further than half the line
            // width. Other joins, and miters without a tip, add a square around the point: with
            // width 4, the point 10 10 covers 8 to 12 both ways.
            if (lineJoin == 0 && miterTip(sub, j, n, h, miterLimit, &tx, &ty)) {
                box.add(tx, ty);
            } else {
                box.add(x - h, y - h);
                box.add(x + h, y + h);
            }
        }
    }
    double xMin, yMin, xMax, yMax;
    transformedBox(this, box.xMin, box.yMin, box.xMax, box.yMax, &xMin, &yMin, &xMax, &yMax);
    intersectClip(this, xMin, yMin, xMax, yMax);
}

void GfxState::clipToRect(double xMin, double yMin, double xMax, double yMax) {
    double dxMin, dyMin, dxMax, dyMax;
    transformedBox(this, xMin, yMin, xMax, yMax, &dxMin, &dyMin, &dxMax, &dyMax);
    intersectClip(this, dxMin, dyMin, dxMax, dyMax);
}

// Takes the corners of the device clip box back through the inverse of the CTM and returns their
// bounding box. Under a rotation this is larger than the clip region itself.
void GfxState::getUserClipBBox(double *xMin, double *yMin, double *xMax, double *yMax) {
    double det = 1 / (ctm[0] * ctm[3] - ctm[1] * ctm[2]);
    double ictm[6] = {ctm[3] * det,
                      -ctm[1] * det,
                      -ctm[2] * det,
                      ctm[0] * det,
                      (ctm[2] * ctm[5] - ctm[3] * ctm[4]) * det,
                      (ctm[1] * ctm[4] - ctm[0] * ctm[5]) * det};
    double xs[4] = {clipXMin, clipXMin, clipXMax, clipXMax};
    double ys[4] = {clipYMin, clipYMax, clipYMin, clipYMax};
    for (int i = 0; i < 4; ++i) {
        double x = ictm[0] * xs[i] + ictm[2] * ys[i] + ictm[4];
        double y = ictm[1] * xs[i] + ictm[3] * ys[i] + ictm[5];
        if (i == 0) {
            *xMin = *xMax = x;
            *yMin = *yMax = y;
            continue;
        }
        if (x < *xMin) {
            *xMin = x;
        } else if (x > *xMax) {
            *xMax = x;
        }
        if (y < *yMin) {
            *yMin = y;
        } else if (y > *yMax) {
            *yMax = y;
        }
    }
}

// Estimates the device width of a line by the length of the transformed vector 1 1, scaled so that
// a uniform scale of 2 gives exactly 2 and a rotation gives 1. With 2 in x and 1 in y the factor
// is about 1.58, between the two.
double GfxState::transformWidth(double w) {
    double x = ctm[0] + ctm[2];
    double y = ctm[1] + ctm[3];
    return w * sqrt(0.5 * (x * x + y * y));
}

// Takes a vertical vector of the font size through the text matrix and the CTM and measures it.
// Offsets are left out, since only the length matters. Size 12 with an identity text matrix and a
// CTM of 2 0 0 -2 gives 24, as the flip does not affect the length.
double GfxState::getTransformedFontSize() {
    double x1 = textMat[2] * fontSize;
    double y1 = textMat[3] * fontSize;
    double x2 = ctm[0] * x1 + ctm[2] * y1;
    double y2 = ctm[1] * x1 + ctm[3] * y1;
    return sqrt(x2 * x2 + y2 * y2);
}

// The product of text matrix and CTM without the offsets, scaled by the font size. Horizontal
// scaling applies to the first row alone, because it stretches glyphs along the line of text and
// not in height.
void GfxState::getFontTransMat(double *m11, double *m12, double *m21, double *m22) {
    *m11 = (textMat[0] * ctm[0] + textMat[1] * ctm[2]) * fontSize * horizScaling;
    *m12 = (textMat[0] * ctm[1] + textMat[1] * ctm[3]) * fontSize * horizScaling;
    *m21 = (textMat[2] * ctm[0] + textMat[3] * ctm[2]) * fontSize;
    *m22 = (textMat[2] * ctm[1] + textMat[3] * ctm[3]) * fontSize;
}

// The shift is in text space and goes through the text matrix before it is added, while shift
// below takes a distance that is already in the units of the current point.
void GfxState::textShift(double tx, double ty) {
    double dx, dy;
    textTransformDelta(tx, ty, &dx, &dy);
    currentX += dx;
    currentY += dy;
}

void GfxState::shift(double dx, double dy) {
    currentX += dx;
    currentY += dy;
}

// The comparison is exact and case sensitive. mode is written only when the name is found, so a
// caller's default survives a failure.
static int lookupBlendModeName(const char *name, GfxBlendMode *mode) {
    for (int i = 0; i < nGfxBlendModeNames; ++i) {
        if (!strcmp(name, gfxBlendModeNames[i].name)) {
            *mode = gfxBlendModeNames[i].mode;
            return true;
        }
    }
    return false;
}

// Accepts a name or an array of names in order of preference, of which the first known one is
// used: an unknown name followed by Multiply gives Multiply. A single unknown name gives false,
// but an array with no known name, or an empty one, gives Normal and true. An element that is not
// a name ends the search with false.
int GfxState::parseBlendMode(Object *obj, GfxBlendMode *mode) {
    if (obj->isName()) {
        return lookupBlendModeName(obj->getName(), mode);
    }
    if (!obj->isArray()) {
        return false;
    }
    Array *arr = obj->getArray();
    for (int i = 0; i < arr->getLength(); ++i) {
        // Declared inside the loop and freed before each way out, so that no element is left held
        // when the search stops early.
        Object obj2;
        if (!arr->get(i, &obj2, 0)->isName()) {
            obj2.free();
            return false;
        }
        int found = lookupBlendModeName(obj2.getName(), mode);
        obj2.free();
        if (found) {
            return true;
        }
    }
    *mode = blendModeNormal;
    return true;
}
