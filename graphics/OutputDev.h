// The interface through which the content-stream interpreter reports what a
// page draws.  A device derives from it and overrides what it cares about;
// every other operation keeps the base behaviour, which does nothing for
// almost all of them.  The base also owns the page's default matrix and the
// conversions between default user space and device space.
#ifndef VARN_OUTPUTDEV_H
#define VARN_OUTPUTDEV_H

#include "pdf/Object.h"
#include "graphics/GfxState.h"

class Dict;
class Function;
class Gfx;
class GfxImageColorMap;
class GfxShading;
class GString;
class Link;
class Page;
class Stream;

class OutputDev {
  public:
    OutputDev() {}
    virtual ~OutputDev() {}

    OutputDev(const OutputDev &) = delete;
    OutputDev &operator=(const OutputDev &) = delete;

    //----- capabilities

    // Device y grows downward.
    virtual int upsideDown() = 0;
    // One drawChar per glyph (true) or one drawString per string (false).
    virtual int useDrawChar() = 0;
    // Hand whole tiling-pattern fills to tilingPatternFill.
    virtual int useTilingPatternFill() { return false; }
    // Call drawForm instead of interpreting referenced forms.
    virtual int useDrawForm() { return false; }
    // Run Type 3 glyph procedures.
    virtual int interpretType3Chars() = 0;
    // False lets the interpreter skip images, shadings and pattern fills.
    virtual int needNonText() { return true; }
    // Report text that is not drawn through incCharCount.
    virtual int needCharCount() { return false; }

    //----- default matrix

    // Stores the page's initial CTM and its inverse.
    virtual void setDefaultCTM(double *ctm);

    //----- page and stream boundaries

    // False skips the page.
    virtual int checkPageSlice(Page *page, double hDPI, double vDPI, int rotate, int useMediaBox,
                               int crop, int sliceX, int sliceY, int sliceW, int sliceH,
                               int printing, int (*abortCheckCbk)(void *data),
                               void *abortCheckCbkData);
    virtual void startPage(int pageNum, GfxState *state);
    virtual void endPage();
    virtual void startStream(Ref streamRef, GfxState *state);
    virtual void endStream(Ref streamRef);

    //----- coordinate conversion

    virtual void cvtDevToUser(double dx, double dy, double *ux, double *uy);
    virtual void cvtUserToDev(double ux, double uy, double *dx, double *dy);
    // Rounds half up; non-finite and huge values are clamped to the int range.
    virtual void cvtUserToDev(double ux, double uy, int *dx, int *dy);

    // The inverse of the matrix m; non-finite entries when m is singular.
    static void invertMatrix(const double *m, double *inv);

    double *getDefaultCTM() { return defaultCTM; }
    double *getDefaultInverseCTM() { return defaultInverseCTM; }

    //----- save and restore

    virtual void saveState(GfxState *state);
    virtual void restoreState(GfxState *state);

    //----- graphics-state updates

    // Calls the nineteen updates of the non-text state in a fixed order.
    virtual void updateAll(GfxState *state);
    virtual void updateCTM(GfxState *state, double m11, double m12, double m21, double m22,
                           double m31, double m32);
    virtual void updateLineDash(GfxState *state);
    virtual void updateFlatness(GfxState *state);
    virtual void updateLineJoin(GfxState *state);
    virtual void updateLineCap(GfxState *state);
    virtual void updateMiterLimit(GfxState *state);
    virtual void updateLineWidth(GfxState *state);
    virtual void updateStrokeAdjust(GfxState *state);
    virtual void updateFillColorSpace(GfxState *state);
    virtual void updateStrokeColorSpace(GfxState *state);
    virtual void updateFillColor(GfxState *state);
    virtual void updateStrokeColor(GfxState *state);
    virtual void updateBlendMode(GfxState *state);
    virtual void updateFillOpacity(GfxState *state);
    virtual void updateStrokeOpacity(GfxState *state);
    virtual void updateFillOverprint(GfxState *state);
    virtual void updateStrokeOverprint(GfxState *state);
    virtual void updateOverprintMode(GfxState *state);
    virtual void updateRenderingIntent(GfxState *state);
    virtual void updateTransfer(GfxState *state);

    //----- text-state updates

    virtual void updateFont(GfxState *state);
    virtual void updateTextMat(GfxState *state);
    virtual void updateCharSpace(GfxState *state);
    virtual void updateRender(GfxState *state);
    virtual void updateRise(GfxState *state);
    virtual void updateWordSpace(GfxState *state);
    virtual void updateHorizScaling(GfxState *state);
    virtual void updateTextPos(GfxState *state);
    virtual void updateTextShift(GfxState *state, double shift);

    //----- path painting

    virtual void stroke(GfxState *state);
    virtual void fill(GfxState *state);
    virtual void eoFill(GfxState *state);
    // eoFill or fill, then stroke.
    virtual void fillStroke(GfxState *state, int eo);
    virtual void tilingPatternFill(GfxState *state, Gfx *gfx, Object *strRef, int paintType,
                                   int tilingType, Dict *resDict, double *mat, double *bbox, int x0,
                                   int y0, int x1, int y1, double xStep, double yStep);
    // True when the device drew the shading itself.
    virtual int shadedFill(GfxState *state, GfxShading *shading);

    //----- path clipping

    virtual void clip(GfxState *state);
    virtual void eoClip(GfxState *state);
    virtual void clipToStrokePath(GfxState *state);

    //----- text drawing

    virtual void beginStringOp(GfxState *state);
    virtual void endStringOp(GfxState *state);
    virtual void beginString(GfxState *state, GString *s);
    virtual void endString(GfxState *state);
    virtual void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX,
                          double originY, unsigned int code, int nBytes, unsigned int *u, int uLen,
                          int fill, int stroke, int makePath);
    virtual void drawString(GfxState *state, GString *s, int fill, int stroke, int makePath);
    virtual void fillTextPath(GfxState *state);
    virtual void strokeTextPath(GfxState *state);
    virtual void clipToTextPath(GfxState *state);
    virtual void clipToTextStrokePath(GfxState *state);
    virtual void clearTextPath(GfxState *state);
    virtual void addTextPathToSavedClipPath(GfxState *state);
    virtual void clipToSavedClipPath(GfxState *state);
    // True when the device handled the glyph and its procedure is skipped.
    virtual int beginType3Char(GfxState *state, double x, double y, double dx, double dy,
                               unsigned int code, unsigned int *u, int uLen);
    virtual void endType3Char(GfxState *state);
    virtual void endTextObject(GfxState *state);
    virtual void incCharCount(int nChars);
    virtual void beginActualText(GfxState *state, unsigned int *u, int uLen);
    virtual void endActualText(GfxState *state);

    //----- image drawing

    // The base operations consume the data of inline images, which sits in
    // the content stream itself, and leave other image streams untouched.
    virtual void drawImageMask(GfxState *state, Object *ref, Stream *str, int width, int height,
                               int invert, int inlineImg, int interpolate);
    virtual void setSoftMaskFromImageMask(GfxState *state, Object *ref, Stream *str, int width,
                                          int height, int invert, int inlineImg, int interpolate);
    virtual void drawImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                           GfxImageColorMap *colorMap, int *maskColors, int inlineImg,
                           int interpolate);
    virtual void drawMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                                 GfxImageColorMap *colorMap, Object *maskRef, Stream *maskStr,
                                 int maskWidth, int maskHeight, int maskInvert, int interpolate);
    virtual void drawSoftMaskedImage(GfxState *state, Object *ref, Stream *str, int width,
                                     int height, GfxImageColorMap *colorMap, Object *maskRef,
                                     Stream *maskStr, int maskWidth, int maskHeight,
                                     GfxImageColorMap *maskColorMap, double *matte,
                                     int interpolate);

    //----- OPI

    virtual void opiBegin(GfxState *state, Dict *opiDict);
    virtual void opiEnd(GfxState *state, Dict *opiDict);

    //----- Type 3 glyph metrics

    virtual void type3D0(GfxState *state, double wx, double wy);
    virtual void type3D1(GfxState *state, double wx, double wy, double llx, double lly, double urx,
                         double ury);

    //----- form and PostScript XObjects

    virtual void drawForm(Ref id);
    virtual void psXObject(Stream *psStream, Stream *level1Stream);

    //----- transparency groups and soft masks

    // False asks for an ordinary group's content without group handling.
    virtual int beginTransparencyGroup(GfxState *state, double *bbox,
                                       GfxColorSpace *blendingColorSpace, int isolated,
                                       int knockout, int forSoftMask);
    virtual void endTransparencyGroup(GfxState *state);
    virtual void paintTransparencyGroup(GfxState *state, double *bbox);
    virtual void setSoftMask(GfxState *state, double *bbox, int alpha, Function *transferFunc,
                             GfxColor *backdropColor);
    virtual void clearSoftMask(GfxState *state);

    //----- links

    virtual void processLink(Link *link);

    //----- structure

    virtual void beginStructureItem(const char *tag, int mcid, Dict *properties);
    virtual void endStructureItem();

  protected:
    // Both set only by setDefaultCTM.
    double defaultCTM[6] = {1, 0, 0, 1, 0, 0};
    double defaultInverseCTM[6] = {1, 0, 0, 1, 0, 0};

  private:
    // Reads and discards n bytes of an inline image's data.
    static void drainInlineData(Stream *str, long long n);
};

#endif
