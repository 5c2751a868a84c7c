// RecordingOutputDev: an output device for tests that logs every call it
// receives, one line per call, with its arguments in a fixed text form.
//
//   varntest::RecordingOutputDev dev;
//   dev.answers.useDrawChar = false;          // steer the interpreter
//   ... run content through the interpreter onto &dev ...
//   EXPECT_EQ(dev.count("stroke"), 1);
//   EXPECT_EQ(dev.first("stroke"), "stroke m 0 0 l 10 0");
//   EXPECT_TRUE(dev.inOrder({"beginStringOp", "drawChar", "endStringOp"}));
//
// Line format: the operation name, then its arguments separated by single
// spaces.  Doubles print with %g; a path prints as its subpaths ("m x y",
// "l x y", "c x1 y1 x2 y2 x3 y3", "h" when closed); a colour prints as the
// space's family name and its components as ints; strings print as hex in
// angle brackets.  What each operation writes is stated next to it in the
// .cpp file; the tests of the interpreter read these lines.
//
// Capability queries (upsideDown, useDrawChar, ...) answer from `answers`
// and are logged only when logCapabilities is set.  The image operations log
// and then still consume inline image data the way the base device does, so
// content after an inline image parses correctly (switch off with
// drainInlineImages = false).
#ifndef VARN_TESTS_RECORDINGOUTPUTDEV_H
#define VARN_TESTS_RECORDINGOUTPUTDEV_H

#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"

namespace varntest {

struct RecordingAnswers {
    int upsideDown = true;
    int useDrawChar = true;
    int useTilingPatternFill = false;
    int useDrawForm = false;
    int interpretType3Chars = true;
    int needNonText = true;
    int needCharCount = false;
    int checkPageSlice = true;
    int shadedFill = false;
    // Bit t set: shadedFill also answers true for ShadingType t.
    int shadedFillTypes = 0;
    int beginType3Char = false;
    int beginTransparencyGroup = true;
};

class RecordingOutputDev : public OutputDev {
  public:
    RecordingOutputDev() {}
    ~RecordingOutputDev() override {}

    RecordingAnswers answers;
    int logCapabilities = false;
    int drainInlineImages = true;

    // Every line logged so far, in call order.
    std::vector<std::string> calls;

    // Lines whose operation name is name.
    int count(const std::string &name) const;
    std::vector<std::string> lines(const std::string &name) const;
    // The first such line, or "" when there is none.
    std::string first(const std::string &name) const;
    // Index of the first line with that name at or after from, or -1.
    int indexOf(const std::string &name, int from = 0) const;
    // The operation names, in call order.
    std::vector<std::string> names() const;
    // Whether the names occur in this order (other calls may lie between);
    // an item with arguments ("shadedFill 2") matches only that whole line.
    bool inOrder(std::initializer_list<std::string> seq) const;
    // Whether some line is exactly line.
    bool has(const std::string &line) const;
    // All lines, newline-separated, for assertion messages.
    std::string dump() const;
    void clear() { calls.clear(); }

    // The text forms used in the lines.
    static std::string fmtNum(double x);
    static std::string fmtPath(GfxPath *path);
    static std::string fmtColor(GfxColorSpace *cs, GfxColor *color);
    static std::string fmtBytes(GString *s);
    static std::string fmtUnicode(unsigned int *u, int uLen);

    //----- OutputDev

    int upsideDown() override;
    int useDrawChar() override;
    int useTilingPatternFill() override;
    int useDrawForm() override;
    int interpretType3Chars() override;
    int needNonText() override;
    int needCharCount() override;

    void setDefaultCTM(double *ctm) override;
    int checkPageSlice(Page *page, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                       int sliceX, int sliceY, int sliceW, int sliceH, int printing,
                       int (*abortCheckCbk)(void *data), void *abortCheckCbkData) override;
    void startPage(int pageNum, GfxState *state) override;
    void endPage() override;
    void startStream(Ref streamRef, GfxState *state) override;
    void endStream(Ref streamRef) override;

    void saveState(GfxState *state) override;
    void restoreState(GfxState *state) override;

    void updateAll(GfxState *state) override;
    void updateCTM(GfxState *state, double m11, double m12, double m21, double m22, double m31,
                   double m32) override;
    void updateLineDash(GfxState *state) override;
    void updateFlatness(GfxState *state) override;
    void updateLineJoin(GfxState *state) override;
    void updateLineCap(GfxState *state) override;
    void updateMiterLimit(GfxState *state) override;
    void updateLineWidth(GfxState *state) override;
    void updateStrokeAdjust(GfxState *state) override;
    void updateFillColorSpace(GfxState *state) override;
    void updateStrokeColorSpace(GfxState *state) override;
    void updateFillColor(GfxState *state) override;
    void updateStrokeColor(GfxState *state) override;
    void updateBlendMode(GfxState *state) override;
    void updateFillOpacity(GfxState *state) override;
    void updateStrokeOpacity(GfxState *state) override;
    void updateFillOverprint(GfxState *state) override;
    void updateStrokeOverprint(GfxState *state) override;
    void updateOverprintMode(GfxState *state) override;
    void updateRenderingIntent(GfxState *state) override;
    void updateTransfer(GfxState *state) override;
    void updateFont(GfxState *state) override;
    void updateTextMat(GfxState *state) override;
    void updateCharSpace(GfxState *state) override;
    void updateRender(GfxState *state) override;
    void updateRise(GfxState *state) override;
    void updateWordSpace(GfxState *state) override;
    void updateHorizScaling(GfxState *state) override;
    void updateTextPos(GfxState *state) override;
    void updateTextShift(GfxState *state, double shift) override;

    void stroke(GfxState *state) override;
    void fill(GfxState *state) override;
    void eoFill(GfxState *state) override;
    void fillStroke(GfxState *state, int eo) override;
    void tilingPatternFill(GfxState *state, Gfx *gfx, Object *strRef, int paintType, int tilingType,
                           Dict *resDict, double *mat, double *bbox, int x0, int y0, int x1, int y1,
                           double xStep, double yStep) override;
    int shadedFill(GfxState *state, GfxShading *shading) override;
    void clip(GfxState *state) override;
    void eoClip(GfxState *state) override;
    void clipToStrokePath(GfxState *state) override;

    void beginStringOp(GfxState *state) override;
    void endStringOp(GfxState *state) override;
    void beginString(GfxState *state, GString *s) override;
    void endString(GfxState *state) override;
    void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX,
                  double originY, unsigned int code, int nBytes, unsigned int *u, int uLen,
                  int fill, int stroke, int makePath) override;
    void drawString(GfxState *state, GString *s, int fill, int stroke, int makePath) override;
    void fillTextPath(GfxState *state) override;
    void strokeTextPath(GfxState *state) override;
    void clipToTextPath(GfxState *state) override;
    void clipToTextStrokePath(GfxState *state) override;
    void clearTextPath(GfxState *state) override;
    void addTextPathToSavedClipPath(GfxState *state) override;
    void clipToSavedClipPath(GfxState *state) override;
    int beginType3Char(GfxState *state, double x, double y, double dx, double dy, unsigned int code,
                       unsigned int *u, int uLen) override;
    void endType3Char(GfxState *state) override;
    void endTextObject(GfxState *state) override;
    void incCharCount(int nChars) override;
    void beginActualText(GfxState *state, unsigned int *u, int uLen) override;
    void endActualText(GfxState *state) override;

    void drawImageMask(GfxState *state, Object *ref, Stream *str, int width, int height, int invert,
                       int inlineImg, int interpolate) override;
    void setSoftMaskFromImageMask(GfxState *state, Object *ref, Stream *str, int width, int height,
                                  int invert, int inlineImg, int interpolate) override;
    void drawImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                   GfxImageColorMap *colorMap, int *maskColors, int inlineImg,
                   int interpolate) override;
    void drawMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                         GfxImageColorMap *colorMap, Object *maskRef, Stream *maskStr,
                         int maskWidth, int maskHeight, int maskInvert, int interpolate) override;
    void drawSoftMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                             GfxImageColorMap *colorMap, Object *maskRef, Stream *maskStr,
                             int maskWidth, int maskHeight, GfxImageColorMap *maskColorMap,
                             double *matte, int interpolate) override;

    void opiBegin(GfxState *state, Dict *opiDict) override;
    void opiEnd(GfxState *state, Dict *opiDict) override;
    void type3D0(GfxState *state, double wx, double wy) override;
    void type3D1(GfxState *state, double wx, double wy, double llx, double lly, double urx,
                 double ury) override;
    void drawForm(Ref id) override;
    void psXObject(Stream *psStream, Stream *level1Stream) override;
    int beginTransparencyGroup(GfxState *state, double *bbox, GfxColorSpace *blendingColorSpace,
                               int isolated, int knockout, int forSoftMask) override;
    void endTransparencyGroup(GfxState *state) override;
    void paintTransparencyGroup(GfxState *state, double *bbox) override;
    void setSoftMask(GfxState *state, double *bbox, int alpha, Function *transferFunc,
                     GfxColor *backdropColor) override;
    void clearSoftMask(GfxState *state) override;
    void processLink(Link *link) override;
    void beginStructureItem(const char *tag, int mcid, Dict *properties) override;
    void endStructureItem() override;

  private:
    void log(const std::string &line) { calls.push_back(line); }
    int capability(const char *name, int answer);
};

}  // namespace varntest

#endif
