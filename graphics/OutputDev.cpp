#include "graphics/OutputDev.h"

#include <climits>

#include "graphics/GfxImageColorMap.h"
#include "pdf/Stream.h"

//------------------------------------------------------------------------
// default matrix
//------------------------------------------------------------------------

void OutputDev::setDefaultCTM(double *ctm) {
    for (int i = 0; i < 6; ++i) {
        defaultCTM[i] = ctm[i];
    }
    // A singular matrix gives non-finite entries here; every conversion to
    // int goes through dblToInt, so they stay harmless.
    invertMatrix(ctm, defaultInverseCTM);
}

void OutputDev::invertMatrix(const double *m, double *inv) {
    double det = 1 / (m[0] * m[3] - m[1] * m[2]);
    inv[0] = m[3] * det;
    inv[1] = -m[1] * det;
    inv[2] = -m[2] * det;
    inv[3] = m[0] * det;
    inv[4] = (m[2] * m[5] - m[3] * m[4]) * det;
    inv[5] = (m[1] * m[4] - m[0] * m[5]) * det;
}

int OutputDev::checkPageSlice(Page *, double, double, int, int, int, int, int, int, int, int,
                              int (*)(void *), void *) {
    return true;
}

void OutputDev::startPage(int, GfxState *) {}
void OutputDev::endPage() {}
void OutputDev::startStream(Ref, GfxState *) {}
void OutputDev::endStream(Ref) {}

//------------------------------------------------------------------------
// coordinate conversion
//------------------------------------------------------------------------

void OutputDev::cvtDevToUser(double dx, double dy, double *ux, double *uy) {
    const double *m = defaultInverseCTM;
    *ux = m[0] * dx + m[2] * dy + m[4];
    *uy = m[1] * dx + m[3] * dy + m[5];
}

void OutputDev::cvtUserToDev(double ux, double uy, double *dx, double *dy) {
    const double *m = defaultCTM;
    *dx = m[0] * ux + m[2] * uy + m[4];
    *dy = m[1] * ux + m[3] * uy + m[5];
}

void OutputDev::cvtUserToDev(double ux, double uy, int *dx, int *dy) {
    double x, y;
    cvtUserToDev(ux, uy, &x, &y);
    *dx = dblToInt(x + 0.5);
    *dy = dblToInt(y + 0.5);
}

//------------------------------------------------------------------------
// save, restore and updates
//------------------------------------------------------------------------

void OutputDev::saveState(GfxState *) {}
void OutputDev::restoreState(GfxState *) {}

void OutputDev::updateAll(GfxState *state) {
    updateLineDash(state);
    updateFlatness(state);
    updateLineJoin(state);
    updateLineCap(state);
    updateMiterLimit(state);
    updateLineWidth(state);
    updateStrokeAdjust(state);
    updateFillColorSpace(state);
    updateFillColor(state);
    updateStrokeColorSpace(state);
    updateStrokeColor(state);
    updateBlendMode(state);
    updateFillOpacity(state);
    updateStrokeOpacity(state);
    updateFillOverprint(state);
    updateStrokeOverprint(state);
    updateOverprintMode(state);
    updateTransfer(state);
    updateFont(state);
}

void OutputDev::updateCTM(GfxState *, double, double, double, double, double, double) {}
void OutputDev::updateLineDash(GfxState *) {}
void OutputDev::updateFlatness(GfxState *) {}
void OutputDev::updateLineJoin(GfxState *) {}
void OutputDev::updateLineCap(GfxState *) {}
void OutputDev::updateMiterLimit(GfxState *) {}
void OutputDev::updateLineWidth(GfxState *) {}
void OutputDev::updateStrokeAdjust(GfxState *) {}
void OutputDev::updateFillColorSpace(GfxState *) {}
void OutputDev::updateStrokeColorSpace(GfxState *) {}
void OutputDev::updateFillColor(GfxState *) {}
void OutputDev::updateStrokeColor(GfxState *) {}
void OutputDev::updateBlendMode(GfxState *) {}
void OutputDev::updateFillOpacity(GfxState *) {}
void OutputDev::updateStrokeOpacity(GfxState *) {}
void OutputDev::updateFillOverprint(GfxState *) {}
void OutputDev::updateStrokeOverprint(GfxState *) {}
void OutputDev::updateOverprintMode(GfxState *) {}
void OutputDev::updateRenderingIntent(GfxState *) {}
void OutputDev::updateTransfer(GfxState *) {}

void OutputDev::updateFont(GfxState *) {}
void OutputDev::updateTextMat(GfxState *) {}
void OutputDev::updateCharSpace(GfxState *) {}
void OutputDev::updateRender(GfxState *) {}
void OutputDev::updateRise(GfxState *) {}
void OutputDev::updateWordSpace(GfxState *) {}
void OutputDev::updateHorizScaling(GfxState *) {}
void OutputDev::updateTextPos(GfxState *) {}
void OutputDev::updateTextShift(GfxState *, double) {}

//------------------------------------------------------------------------
// paths
//------------------------------------------------------------------------

void OutputDev::stroke(GfxState *) {}
void OutputDev::fill(GfxState *) {}
void OutputDev::eoFill(GfxState *) {}

void OutputDev::fillStroke(GfxState *state, int eo) {
    if (eo) {
        eoFill(state);
    } else {
        fill(state);
    }
    stroke(state);
}

void OutputDev::tilingPatternFill(GfxState *, Gfx *, Object *, int, int, Dict *, double *, double *,
                                  int, int, int, int, double, double) {}

int OutputDev::shadedFill(GfxState *, GfxShading *) {
    return false;
}

void OutputDev::clip(GfxState *) {}
void OutputDev::eoClip(GfxState *) {}
void OutputDev::clipToStrokePath(GfxState *) {}

//------------------------------------------------------------------------
// text
//------------------------------------------------------------------------

void OutputDev::beginStringOp(GfxState *) {}
void OutputDev::endStringOp(GfxState *) {}
void OutputDev::beginString(GfxState *, GString *) {}
void OutputDev::endString(GfxState *) {}
void OutputDev::drawChar(GfxState *, double, double, double, double, double, double, unsigned int,
                         int, unsigned int *, int, int, int, int) {}
void OutputDev::drawString(GfxState *, GString *, int, int, int) {}
void OutputDev::fillTextPath(GfxState *) {}
void OutputDev::strokeTextPath(GfxState *) {}
void OutputDev::clipToTextPath(GfxState *) {}
void OutputDev::clipToTextStrokePath(GfxState *) {}
void OutputDev::clearTextPath(GfxState *) {}
void OutputDev::addTextPathToSavedClipPath(GfxState *) {}
void OutputDev::clipToSavedClipPath(GfxState *) {}

int OutputDev::beginType3Char(GfxState *, double, double, double, double, unsigned int,
                              unsigned int *, int) {
    return false;
}

void OutputDev::endType3Char(GfxState *) {}
void OutputDev::endTextObject(GfxState *) {}
void OutputDev::incCharCount(int) {}
void OutputDev::beginActualText(GfxState *, unsigned int *, int) {}
void OutputDev::endActualText(GfxState *) {}

//------------------------------------------------------------------------
// images
//------------------------------------------------------------------------

// rows x rowBytes, saturated: the product of file-given sizes can pass even
// the 64-bit range, and the drain stops at the end of the data anyway.
static long long imageBytes(long long rows, long long rowBytes) {
    if (rows <= 0 || rowBytes <= 0) {
        return 0;
    }
    if (rowBytes > LLONG_MAX / rows) {
        return LLONG_MAX;
    }
    return rows * rowBytes;
}

void OutputDev::drainInlineData(Stream *str, long long n) {
    str->reset();
    while (n > 0) {
        // discardChars counts in unsigned ints; large images go in pieces.
        unsigned int chunk = n > 0x40000000LL ? 0x40000000U : (unsigned int)n;
        unsigned int got = str->discardChars(chunk);
        if (got < chunk) {
            break;
        }
        n -= chunk;
    }
    str->close();
}

void OutputDev::drawImageMask(GfxState *, Object *, Stream *str, int width, int height, int,
                              int inlineImg, int) {
    if (!inlineImg || width <= 0 || height <= 0) {
        return;
    }
    long long rowBytes = ((long long)width + 7) / 8;
    drainInlineData(str, imageBytes(height, rowBytes));
}

void OutputDev::setSoftMaskFromImageMask(GfxState *state, Object *ref, Stream *str, int width,
                                         int height, int invert, int inlineImg, int interpolate) {
    drawImageMask(state, ref, str, width, height, invert, inlineImg, interpolate);
}

void OutputDev::drawImage(GfxState *, Object *, Stream *str, int width, int height,
                          GfxImageColorMap *colorMap, int *, int inlineImg, int) {
    if (!inlineImg || width <= 0 || height <= 0 || !colorMap) {
        return;
    }
    // 64-bit arithmetic: width x components x bits can pass the int range.
    long long bitsPerPixel = (long long)colorMap->getNumPixelComps() * colorMap->getBits();
    if (bitsPerPixel <= 0) {
        return;
    }
    long long rowBytes = ((long long)width * bitsPerPixel + 7) / 8;
    drainInlineData(str, imageBytes(height, rowBytes));
}

void OutputDev::drawMaskedImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                                GfxImageColorMap *colorMap, Object *, Stream *, int, int, int,
                                int interpolate) {
    drawImage(state, ref, str, width, height, colorMap, nullptr, false, interpolate);
}

void OutputDev::drawSoftMaskedImage(GfxState *state, Object *ref, Stream *str, int width,
                                    int height, GfxImageColorMap *colorMap, Object *, Stream *, int,
                                    int, GfxImageColorMap *, double *, int interpolate) {
    drawImage(state, ref, str, width, height, colorMap, nullptr, false, interpolate);
}

//------------------------------------------------------------------------
// the rest
//------------------------------------------------------------------------

void OutputDev::opiBegin(GfxState *, Dict *) {}
void OutputDev::opiEnd(GfxState *, Dict *) {}
void OutputDev::type3D0(GfxState *, double, double) {}
void OutputDev::type3D1(GfxState *, double, double, double, double, double, double) {}
void OutputDev::drawForm(Ref) {}
void OutputDev::psXObject(Stream *, Stream *) {}

int OutputDev::beginTransparencyGroup(GfxState *, double *, GfxColorSpace *, int, int, int) {
    return true;
}

void OutputDev::endTransparencyGroup(GfxState *) {}
void OutputDev::paintTransparencyGroup(GfxState *, double *) {}
void OutputDev::setSoftMask(GfxState *, double *, int, Function *, GfxColor *) {}
void OutputDev::clearSoftMask(GfxState *) {}
void OutputDev::processLink(Link *) {}
void OutputDev::beginStructureItem(const char *, int, Dict *) {}
void OutputDev::endStructureItem() {}
