// The graphics state of the content-stream interpreter, the path under
// construction, colour values and the colour-space family.
//
// Colour components are ints in 16.16 fixed point (0x10000 is 1.0).  Every
// double that becomes an int here goes through dblToInt, so NaN, infinities
// and values outside the int range never reach an undefined conversion.
#ifndef VARN_GFXSTATE_H
#define VARN_GFXSTATE_H

#include <memory>

#include "graphics/StateShared.h"
#include <climits>
#include <cmath>

#include "base/GString.h"
#include "pdf/Object.h"

class Array;
class Dict;
class Function;
class GfxFont;
class GfxPattern;
class PDFRectangle;

//------------------------------------------------------------------------
// double to int conversions
//------------------------------------------------------------------------

// Truncates toward zero; NaN gives 0, values beyond the int range give the
// nearest int limit.
inline int dblToInt(double x) {
    if (x != x) {
        return 0;
    }
    if (x >= (double)INT_MAX) {
        return INT_MAX;
    }
    if (x <= (double)INT_MIN) {
        return INT_MIN;
    }
    return (int)x;
}

//------------------------------------------------------------------------
// colour values
//------------------------------------------------------------------------

#define gfxColorMaxComps 32

// One component in 16.16 fixed point.
typedef int GfxColorComp;

#define gfxColorComp1 0x10000

inline GfxColorComp dblToCol(double x) {
    return dblToInt(x * (double)gfxColorComp1);
}
inline double colToDbl(GfxColorComp x) {
    return (double)x / (double)gfxColorComp1;
}

// Clamps a component to [0, 1].
inline GfxColorComp clip01(GfxColorComp x) {
    return (x < 0) ? 0 : (x > gfxColorComp1) ? gfxColorComp1 : x;
}

struct GfxColor {
    GfxColorComp comps[gfxColorMaxComps];
};

typedef GfxColorComp GfxGray;

struct GfxRGB {
    GfxColorComp r, g, b;
};

struct GfxCMYK {
    GfxColorComp c, m, y, k;
};

//------------------------------------------------------------------------
// blend modes and rendering intents
//------------------------------------------------------------------------

enum GfxBlendMode {
    blendModeNormal,
    blendModeMultiply,
    blendModeScreen,
    blendModeOverlay,
    blendModeDarken,
    blendModeLighten,
    blendModeColorDodge,
    blendModeColorBurn,
    blendModeHardLight,
    blendModeSoftLight,
    blendModeDifference,
    blendModeExclusion,
    blendModeHue,
    blendModeSaturation,
    blendModeColor,
    blendModeLuminosity
};

struct GfxBlendModeInfo {
    const char *name;
    GfxBlendMode mode;
};

#define nGfxBlendModeNames 17

extern const GfxBlendModeInfo gfxBlendModeNames[nGfxBlendModeNames];

enum GfxRenderingIntent {
    intentAbsoluteColorimetric,
    intentRelativeColorimetric,
    intentSaturation,
    intentPerceptual
};

//------------------------------------------------------------------------
// GfxColorSpace
//------------------------------------------------------------------------

enum GfxColorSpaceMode {
    colorSpaceDeviceGray,
    colorSpaceCalGray,
    colorSpaceDeviceRGB,
    colorSpaceCalRGB,
    colorSpaceDeviceCMYK,
    colorSpaceLab,
    colorSpaceICCBased,
    colorSpaceIndexed,
    colorSpaceSeparation,
    colorSpaceDeviceN,
    colorSpacePattern
};

#define nGfxColorSpaceModes 11

extern const char *const gfxColorSpaceModeNames[nGfxColorSpaceModes];

// Nested colour spaces deeper than this are taken for a reference loop.
#define gfxColorSpaceMaxDepth 8

class GfxColorSpace : public StateShared {
  public:
    GfxColorSpace();
    virtual ~GfxColorSpace();

    GfxColorSpace(const GfxColorSpace &) = delete;
    GfxColorSpace &operator=(const GfxColorSpace &) = delete;

    virtual GfxColorSpace *copy() = 0;
    virtual GfxColorSpaceMode getMode() = 0;

    // A new space from a name or an array; null after reporting why not.
    static GfxColorSpace *parse(Object *csObj, int recursion);

    // A new DeviceGray, DeviceRGB or DeviceCMYK space; null for other modes.
    static GfxColorSpace *create(GfxColorSpaceMode mode);

    virtual void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) = 0;
    virtual void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) = 0;
    virtual void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) = 0;

    virtual int getNComps() = 0;

    // The colour the space starts with after cs or CS.
    virtual void getDefaultColor(GfxColor *color) = 0;

    // Per component: the decode low end and range of an image sample whose
    // highest value is maxImgPixel.
    virtual void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel);

    virtual int isNonMarking() { return false; }

    // Process colorants the space marks: 1 cyan, 2 magenta, 4 yellow, 8 black.
    int getOverprintMask() { return overprintMask; }

    static int getNumColorSpaceModes();
    // The caller keeps 0 <= idx < getNumColorSpaceModes().
    static const char *getColorSpaceModeName(int idx);

  protected:
    int overprintMask;
};

//------------------------------------------------------------------------
// GfxDeviceGrayColorSpace
//------------------------------------------------------------------------

class GfxDeviceGrayColorSpace : public GfxColorSpace {
  public:
    GfxDeviceGrayColorSpace();
    ~GfxDeviceGrayColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceDeviceGray; }

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return 1; }
    void getDefaultColor(GfxColor *color) override;
};

//------------------------------------------------------------------------
// GfxCalGrayColorSpace
//------------------------------------------------------------------------

// The calibration parameters are kept for their readers; no conversion uses
// them, so the conversions are DeviceGray's.
class GfxCalGrayColorSpace : public GfxDeviceGrayColorSpace {
  public:
    GfxCalGrayColorSpace();
    ~GfxCalGrayColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceCalGray; }

    // arr is the colour-space array.
    static GfxColorSpace *parse(Array *arr, int recursion);

    double getWhiteX() { return whiteX; }
    double getWhiteY() { return whiteY; }
    double getWhiteZ() { return whiteZ; }
    double getBlackX() { return blackX; }
    double getBlackY() { return blackY; }
    double getBlackZ() { return blackZ; }
    double getGamma() { return gamma; }

  private:
    double whiteX, whiteY, whiteZ;
    double blackX, blackY, blackZ;
    double gamma;
};

//------------------------------------------------------------------------
// GfxDeviceRGBColorSpace
//------------------------------------------------------------------------

class GfxDeviceRGBColorSpace : public GfxColorSpace {
  public:
    GfxDeviceRGBColorSpace();
    ~GfxDeviceRGBColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceDeviceRGB; }

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return 3; }
    void getDefaultColor(GfxColor *color) override;
};

//------------------------------------------------------------------------
// GfxCalRGBColorSpace
//------------------------------------------------------------------------

// Shares DeviceRGB's RGB, CMYK and default colour; its gray uses the
// 0.299/0.587/0.114 weights.
class GfxCalRGBColorSpace : public GfxDeviceRGBColorSpace {
  public:
    GfxCalRGBColorSpace();
    ~GfxCalRGBColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceCalRGB; }

    static GfxColorSpace *parse(Array *arr, int recursion);

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;

    double getWhiteX() { return whiteX; }
    double getWhiteY() { return whiteY; }
    double getWhiteZ() { return whiteZ; }
    double getBlackX() { return blackX; }
    double getBlackY() { return blackY; }
    double getBlackZ() { return blackZ; }
    double getGammaR() { return gammaR; }
    double getGammaG() { return gammaG; }
    double getGammaB() { return gammaB; }
    double *getMatrix() { return mat; }

  private:
    double whiteX, whiteY, whiteZ;
    double blackX, blackY, blackZ;
    double gammaR, gammaG, gammaB;
    double mat[9];
};

//------------------------------------------------------------------------
// GfxDeviceCMYKColorSpace
//------------------------------------------------------------------------

class GfxDeviceCMYKColorSpace : public GfxColorSpace {
  public:
    GfxDeviceCMYKColorSpace();
    ~GfxDeviceCMYKColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceDeviceCMYK; }

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return 4; }
    void getDefaultColor(GfxColor *color) override;
};

//------------------------------------------------------------------------
// GfxLabColorSpace
//------------------------------------------------------------------------

class GfxLabColorSpace : public GfxColorSpace {
  public:
    GfxLabColorSpace();
    ~GfxLabColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceLab; }

    static GfxColorSpace *parse(Array *arr, int recursion);

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return 3; }
    void getDefaultColor(GfxColor *color) override;
    void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) override;

    double getWhiteX() { return whiteX; }
    double getWhiteY() { return whiteY; }
    double getWhiteZ() { return whiteZ; }
    double getBlackX() { return blackX; }
    double getBlackY() { return blackY; }
    double getBlackZ() { return blackZ; }
    double getAMin() { return aMin; }
    double getAMax() { return aMax; }
    double getBMin() { return bMin; }
    double getBMax() { return bMax; }

  private:
    // The white-point factors of the RGB conversion.
    void computeFactors();

    double whiteX, whiteY, whiteZ;
    double blackX, blackY, blackZ;
    double aMin, aMax, bMin, bMax;
    double kr, kg, kb;
};

//------------------------------------------------------------------------
// GfxICCBasedColorSpace
//------------------------------------------------------------------------

class GfxICCBasedColorSpace : public GfxColorSpace {
  public:
    // Takes altA over.
    GfxICCBasedColorSpace(int nCompsA, GfxColorSpace *altA, Ref *iccProfileStreamA);
    ~GfxICCBasedColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceICCBased; }

    static GfxColorSpace *parse(Array *arr, int recursion);

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return nComps; }
    void getDefaultColor(GfxColor *color) override;
    void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) override;

    GfxColorSpace *getAlt() { return alt; }
    Ref getICCProfileStreamRef() { return iccProfileStream; }
    double getRangeMin(int i) { return rangeMin[i]; }
    double getRangeMax(int i) { return rangeMax[i]; }

  private:
    int nComps;
    GfxColorSpace *alt;
    // Sized for every component a space can have, whatever the alternate.
    double rangeMin[gfxColorMaxComps];
    double rangeMax[gfxColorMaxComps];
    Ref iccProfileStream;
};

//------------------------------------------------------------------------
// GfxIndexedColorSpace
//------------------------------------------------------------------------

class GfxIndexedColorSpace : public GfxColorSpace {
  public:
    // Takes baseA over; allocates a lookup table of (indexHighA + 1) rows.
    GfxIndexedColorSpace(GfxColorSpace *baseA, int indexHighA);
    ~GfxIndexedColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceIndexed; }

    static GfxColorSpace *parse(Array *arr, int recursion);

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return 1; }
    void getDefaultColor(GfxColor *color) override;
    void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) override;

    GfxColorSpace *getBase() { return base; }
    int getIndexHigh() { return indexHigh; }
    // (indexHigh + 1) rows of getBase()->getNComps() bytes.
    unsigned char *getLookup() { return lookup; }

    // The base-space colour of the palette entry that color selects.
    GfxColor *mapColorToBase(GfxColor *color, GfxColor *baseColor);

  private:
    GfxColorSpace *base;
    int indexHigh;
    unsigned char *lookup;
};

//------------------------------------------------------------------------
// GfxSeparationColorSpace
//------------------------------------------------------------------------

class GfxSeparationColorSpace : public GfxColorSpace {
  public:
    // Takes nameA, altA and funcA over; derives the non-marking flag and the
    // overprint mask from the name.
    GfxSeparationColorSpace(GString *nameA, GfxColorSpace *altA, Function *funcA);
    // Stores the flag and mask as given (copies).
    GfxSeparationColorSpace(GString *nameA, GfxColorSpace *altA, Function *funcA, int nonMarkingA,
                            int overprintMaskA);
    ~GfxSeparationColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceSeparation; }

    static GfxColorSpace *parse(Array *arr, int recursion);

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return 1; }
    void getDefaultColor(GfxColor *color) override;

    int isNonMarking() override { return nonMarking; }

    GString *getName() { return name; }
    GfxColorSpace *getAlt() { return alt; }
    Function *getFunc() { return func; }

  private:
    GString *name;
    GfxColorSpace *alt;
    Function *func;
    int nonMarking;
};

//------------------------------------------------------------------------
// GfxDeviceNColorSpace
//------------------------------------------------------------------------

class GfxDeviceNColorSpace : public GfxColorSpace {
  public:
    // Takes the first nCompsA strings of namesA, altA and funcA over and
    // copies attrsA; derives the non-marking flag and the overprint mask.
    GfxDeviceNColorSpace(int nCompsA, GString **namesA, GfxColorSpace *altA, Function *funcA,
                         Object *attrsA);
    // Copies every name string and attrsA; stores the flag and mask as given.
    GfxDeviceNColorSpace(int nCompsA, GString **namesA, GfxColorSpace *altA, Function *funcA,
                         Object *attrsA, int nonMarkingA, int overprintMaskA);
    ~GfxDeviceNColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpaceDeviceN; }

    static GfxColorSpace *parse(Array *arr, int recursion);

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return nComps; }
    void getDefaultColor(GfxColor *color) override;

    int isNonMarking() override { return nonMarking; }

    GString *getColorantName(int i) { return names[i]; }
    GfxColorSpace *getAlt() { return alt; }
    Function *getTintTransformFunc() { return func; }
    Object *getAttrs() { return &attrs; }

  private:
    int nComps;
    GString *names[gfxColorMaxComps];
    GfxColorSpace *alt;
    Function *func;
    Object attrs;
    int nonMarking;
};

//------------------------------------------------------------------------
// GfxPatternColorSpace
//------------------------------------------------------------------------

class GfxPatternColorSpace : public GfxColorSpace {
  public:
    // Takes underA (may be null) over.
    GfxPatternColorSpace(GfxColorSpace *underA);
    ~GfxPatternColorSpace() override;
    GfxColorSpace *copy() override;
    GfxColorSpaceMode getMode() override { return colorSpacePattern; }

    static GfxColorSpace *parse(Array *arr, int recursion);

    void getGray(GfxColor *color, GfxGray *gray, GfxRenderingIntent ri) override;
    void getRGB(GfxColor *color, GfxRGB *rgb, GfxRenderingIntent ri) override;
    void getCMYK(GfxColor *color, GfxCMYK *cmyk, GfxRenderingIntent ri) override;

    int getNComps() override { return 0; }
    void getDefaultColor(GfxColor *color) override;

    // The space of an uncoloured pattern's colour, or null.
    GfxColorSpace *getUnder() { return under; }

  private:
    GfxColorSpace *under;
};

//------------------------------------------------------------------------
// GfxSubpath
//------------------------------------------------------------------------

class GfxSubpath {
  public:
    // A subpath of the single point (x1, y1).
    GfxSubpath(double x1, double y1);
    // A deep copy.
    GfxSubpath(GfxSubpath *subpath);
    ~GfxSubpath();

    GfxSubpath(const GfxSubpath &) = delete;
    GfxSubpath &operator=(const GfxSubpath &) = delete;

    GfxSubpath *copy() { return new GfxSubpath(this); }

    int getNumPoints() { return numPoints; }
    // The caller keeps 0 <= i < getNumPoints().
    double getX(int i) { return pointX[i]; }
    double getY(int i) { return pointY[i]; }
    int getCurve(int i) { return curveFlags[i]; }

    double getLastX() { return pointX[numPoints - 1]; }
    double getLastY() { return pointY[numPoints - 1]; }

    void lineTo(double x1, double y1);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);

    // Appends the first point when the last one differs, and marks the
    // subpath closed.
    void close();
    int isClosed() { return closed; }

    void offset(double dx, double dy);

  private:
    // Room for n more points.
    void grow(int n);

    double *pointX;
    double *pointY;
    int *curveFlags;
    int numPoints;
    int capacity;
    int closed;
};

//------------------------------------------------------------------------
// GfxPath
//------------------------------------------------------------------------

class GfxPath {
  public:
    GfxPath();
    ~GfxPath();

    GfxPath(const GfxPath &) = delete;
    GfxPath &operator=(const GfxPath &) = delete;

    // A deep copy.
    GfxPath *copy() {
        return new GfxPath(justMoved, firstX, firstY, subpaths, numSubpaths, capacity);
    }

    // Something to paint: at least one subpath.
    int isPath() { return numSubpaths > 0; }
    // A current point: a pending moveto or at least one subpath.
    int isCurPt() { return numSubpaths > 0 || justMoved; }

    int isJustMoved() { return justMoved; }
    double getFirstX() { return firstX; }
    double getFirstY() { return firstY; }

    int getNumSubpaths() { return numSubpaths; }
    // The caller keeps 0 <= i < getNumSubpaths().
    GfxSubpath *getSubpath(int i) { return subpaths[i]; }

    // The last point of the last subpath; 0 without a subpath.
    double getLastX() { return numSubpaths > 0 ? subpaths[numSubpaths - 1]->getLastX() : 0; }
    double getLastY() { return numSubpaths > 0 ? subpaths[numSubpaths - 1]->getLastY() : 0; }

    // The pending moveto point, else the last point of the last subpath;
    // 0 for an empty path.
    double getCurX();
    double getCurY();

    void moveTo(double x, double y);
    // These need a current point (isCurPt()); the interpreter tests for one.
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void close();

    // Appends deep copies of path's subpaths.
    void append(GfxPath *path);

    void offset(double dx, double dy);

  private:
    GfxPath(int justMoved1, double firstX1, double firstY1, GfxSubpath **subpaths1,
            int numSubpaths1, int capacity1);

    // Starts a subpath at the pending point, or at the last point of the
    // last subpath.
    void startSubpath();

    int justMoved;
    double firstX, firstY;
    GfxSubpath **subpaths;
    int numSubpaths;
    int capacity;
};

//------------------------------------------------------------------------
// GfxState
//------------------------------------------------------------------------

// Fields are public: the interpreter and the devices read and write them
// directly.  The getters and setters are for code that prefers calls.
class GfxState {
  public:
    // The initial state of a page box shown at hDPI x vDPI, rotated by rotate
    // degrees, with y growing downward when upsideDown is set.
    GfxState(double hDPIA, double vDPIA, PDFRectangle *pageBox, int rotateA, int upsideDown);

    // A copy; the path is deep-copied when copyPath is set, otherwise the
    // copy starts with an empty path of its own.  The copy has no saved state.
    GfxState(GfxState *state, int copyPath);

    ~GfxState();

    GfxState(const GfxState &) = delete;
    GfxState &operator=(const GfxState &) = delete;

    GfxState *copy(int copyPath = 0) { return new GfxState(this, copyPath); }

    // Pushes a copy that becomes the top and takes the path along; this state
    // keeps an empty path of its own while it is saved.
    GfxState *save();
    // Pops: the state below gets the path, current point and line start and
    // is returned; this state is deleted.  Without a saved state, returns this.
    GfxState *restore();
    int hasSaves() { return savedState != nullptr; }
    int isParentState(GfxState *state);

    // Matrices.
    void setCTM(double a, double b, double c, double d, double e, double f);
    void concatCTM(double a, double b, double c, double d, double e, double f);
    void shiftCTM(double tx, double ty);

    void transform(double x1, double y1, double *x2, double *y2) {
        *x2 = ctm[0] * x1 + ctm[2] * y1 + ctm[4];
        *y2 = ctm[1] * x1 + ctm[3] * y1 + ctm[5];
    }
    void transformDelta(double x1, double y1, double *x2, double *y2) {
        *x2 = ctm[0] * x1 + ctm[2] * y1;
        *y2 = ctm[1] * x1 + ctm[3] * y1;
    }
    void textTransform(double x1, double y1, double *x2, double *y2) {
        *x2 = textMat[0] * x1 + textMat[2] * y1 + textMat[4];
        *y2 = textMat[1] * x1 + textMat[3] * y1 + textMat[5];
    }
    void textTransformDelta(double x1, double y1, double *x2, double *y2) {
        *x2 = textMat[0] * x1 + textMat[2] * y1;
        *y2 = textMat[1] * x1 + textMat[3] * y1;
    }
    double transformWidth(double w);
    double getTransformedLineWidth() { return transformWidth(lineWidth); }
    double getTransformedFontSize();
    void getFontTransMat(double *m11, double *m12, double *m21, double *m22);

    // Owned objects: each setter deletes the previous one.
    void setFillColorSpace(GfxColorSpace *colorSpace);
    void setStrokeColorSpace(GfxColorSpace *colorSpace);
    void setFillPattern(GfxPattern *pattern);
    void setStrokePattern(GfxPattern *pattern);
    // funcs holds four entries (null meaning identity).
    void setTransfer(Function **funcs);
    // Takes dash over; a dash of length 0 is passed as null.
    void setLineDash(double *dash, int length, double start);

    // Path construction.
    void setPath(GfxPath *pathA);
    void clearPath();
    void moveTo(double x, double y) { path->moveTo(currentX = x, currentY = y); }
    void lineTo(double x, double y) { path->lineTo(currentX = x, currentY = y); }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
        path->curveTo(x1, y1, x2, y2, currentX = x3, currentY = y3);
    }
    void closePath();
    int isCurPt() { return path->isCurPt(); }
    int isPath() { return path->isPath(); }

    // Clipping: the device-space clip box shrinks; the device is told apart.
    void clip();
    void clipToStrokePath();
    void clipToRect(double xMin, double yMin, double xMax, double yMax);
    void getClipBBox(double *xMin, double *yMin, double *xMax, double *yMax) {
        *xMin = clipXMin;
        *yMin = clipYMin;
        *xMax = clipXMax;
        *yMax = clipYMax;
    }
    void getUserClipBBox(double *xMin, double *yMin, double *xMax, double *yMax);

    // Text positioning.
    void textSetPos(double tx, double ty) {
        textLineX = tx;
        textLineY = ty;
    }
    void textMoveTo(double tx, double ty) {
        textLineX = tx;
        textLineY = ty;
        textTransform(tx, ty, &currentX, &currentY);
    }
    void textShift(double tx, double ty);
    void shift(double dx, double dy);

    // Name or array of names to blend mode; false when obj is not usable.
    static int parseBlendMode(Object *obj, GfxBlendMode *mode);

    // Getters.
    double getHDPI() { return horizDPI; }
    double getVDPI() { return vertDPI; }
    double *getCTM() { return ctm; }
    double getPageXMin() { return pageXMin; }
    double getPageYMin() { return pageYMin; }
    double getPageXMax() { return pageXMax; }
    double getPageYMax() { return pageYMax; }
    double getPageWidth() { return pageWidth; }
    double getPageHeight() { return pageHeight; }
    int getRotate() { return pageRotate; }
    GfxColor *getFillColor() { return &fillColor; }
    GfxColor *getStrokeColor() { return &strokeColor; }
    void getFillGray(GfxGray *gray) { fillColorSpace->getGray(&fillColor, gray, renderingIntent); }
    void getStrokeGray(GfxGray *gray) {
        strokeColorSpace->getGray(&strokeColor, gray, renderingIntent);
    }
    void getFillRGB(GfxRGB *rgb) { fillColorSpace->getRGB(&fillColor, rgb, renderingIntent); }
    void getStrokeRGB(GfxRGB *rgb) { strokeColorSpace->getRGB(&strokeColor, rgb, renderingIntent); }
    void getFillCMYK(GfxCMYK *cmyk) { fillColorSpace->getCMYK(&fillColor, cmyk, renderingIntent); }
    void getStrokeCMYK(GfxCMYK *cmyk) {
        strokeColorSpace->getCMYK(&strokeColor, cmyk, renderingIntent);
    }
    GfxColorSpace *getFillColorSpace() { return fillColorSpace; }
    GfxColorSpace *getStrokeColorSpace() { return strokeColorSpace; }
    GfxPattern *getFillPattern() { return fillPattern; }
    GfxPattern *getStrokePattern() { return strokePattern; }
    GfxBlendMode getBlendMode() { return blendMode; }
    double getFillOpacity() { return fillOpacity; }
    double getStrokeOpacity() { return strokeOpacity; }
    int getFillOverprint() { return fillOverprint; }
    int getStrokeOverprint() { return strokeOverprint; }
    int getOverprintMode() { return overprintMode; }
    GfxRenderingIntent getRenderingIntent() { return renderingIntent; }
    Function **getTransfer() { return transfer; }
    double getLineWidth() { return lineWidth; }
    void getLineDash(double **dash, int *length, double *start) {
        *dash = lineDash.get();
        *length = lineDashLength;
        *start = lineDashPhase;
    }
    double getFlatness() { return flatness; }
    int getLineJoin() { return lineJoin; }
    int getLineCap() { return lineCap; }
    double getMiterLimit() { return miterLimit; }
    int getStrokeAdjust() { return strokeAdjust; }
    GfxFont *getFont() { return font; }
    double getFontSize() { return fontSize; }
    double *getTextMat() { return textMat; }
    double getCharSpace() { return charSpace; }
    double getWordSpace() { return wordSpace; }
    double getHorizScaling() { return horizScaling; }
    double getLeading() { return textLeading; }
    double getRise() { return textRise; }
    int getRender() { return render; }
    GfxPath *getPath() { return path; }
    double getCurX() { return currentX; }
    double getCurY() { return currentY; }
    double getLineX() { return textLineX; }
    double getLineY() { return textLineY; }
    int getIgnoreColorOps() { return colorOpsIgnored; }
    GfxState *getSavedState() { return savedState; }

    // Setters of plain values.
    void setFillColor(GfxColor *color) { fillColor = *color; }
    void setStrokeColor(GfxColor *color) { strokeColor = *color; }
    void setBlendMode(GfxBlendMode mode) { blendMode = mode; }
    void setFillOpacity(double opac) { fillOpacity = opac; }
    void setStrokeOpacity(double opac) { strokeOpacity = opac; }
    void setFillOverprint(int op) { fillOverprint = op; }
    void setStrokeOverprint(int op) { strokeOverprint = op; }
    void setOverprintMode(int opm) { overprintMode = opm; }
    void setRenderingIntent(GfxRenderingIntent ri) { renderingIntent = ri; }
    void setLineWidth(double width) { lineWidth = width; }
    void setFlatness(double flatness1) { flatness = flatness1; }
    void setLineJoin(int lineJoin1) { lineJoin = lineJoin1; }
    void setLineCap(int lineCap1) { lineCap = lineCap1; }
    void setMiterLimit(double limit) { miterLimit = limit; }
    void setStrokeAdjust(int sa) { strokeAdjust = sa; }
    void setFont(GfxFont *fontA, double fontSizeA) {
        font = fontA;
        fontSize = fontSizeA;
    }
    void setTextMat(double a, double b, double c, double d, double e, double f) {
        textMat[0] = a;
        textMat[1] = b;
        textMat[2] = c;
        textMat[3] = d;
        textMat[4] = e;
        textMat[5] = f;
    }
    void setCharSpace(double space) { charSpace = space; }
    void setWordSpace(double space) { wordSpace = space; }
    void setHorizScaling(double scale) { horizScaling = scale; }
    void setLeading(double leading) { textLeading = leading; }
    void setRise(double rise) { textRise = rise; }
    void setRender(int renderA) { render = renderA; }
    void setIgnoreColorOps(int ignore) { colorOpsIgnored = ignore; }

    //---- fields, in order

    double horizDPI, vertDPI;
    double ctm[6];
    double pageXMin, pageYMin, pageXMax, pageYMax;
    double pageWidth, pageHeight;
    int pageRotate;

    GfxColorSpace *fillColorSpace;    // owned
    GfxColorSpace *strokeColorSpace;  // owned
    GfxColor fillColor;
    GfxColor strokeColor;
    GfxPattern *fillPattern;    // owned, may be null
    GfxPattern *strokePattern;  // owned, may be null
    GfxBlendMode blendMode;
    double fillOpacity;
    double strokeOpacity;
    int fillOverprint;
    int strokeOverprint;
    int overprintMode;
    GfxRenderingIntent renderingIntent;
    Function *transfer[4];  // owned, null meaning identity

    double lineWidth;
    std::shared_ptr<double> lineDash;  // shared by saved copies, may be null
    int lineDashLength;
    double lineDashPhase;
    double flatness;
    int lineJoin;
    int lineCap;
    double miterLimit;
    int strokeAdjust;

    GfxFont *font;  // borrowed from the resources' font dictionary
    double fontSize;
    double textMat[6];
    double charSpace;
    double wordSpace;
    double horizScaling;
    double textLeading;
    double textRise;
    int render;

    GfxPath *path;  // owned by this state; never shared with another state
    double currentX, currentY;
    double textLineX, textLineY;

    double clipXMin, clipYMin, clipXMax, clipYMax;

    int colorOpsIgnored;

    GfxState *savedState;  // not owned
};

#endif
