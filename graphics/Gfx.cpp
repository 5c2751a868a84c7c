#include "graphics/Gfx.h"

#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"

//------------------------------------------------------------------------
// construction
//------------------------------------------------------------------------

Gfx::Gfx(PDFDoc *docA, OutputDev *outA, int pageNum, Dict * /*resDict*/, double hDPI, double vDPI,
         PDFRectangle *box, PDFRectangle *cropBox, int rotate, int (*abortCheckCbkA)(void *data),
         void *abortCheckCbkDataA) {
    initCommon(docA, outA, abortCheckCbkA, abortCheckCbkDataA);
    subPage = false;
    state = new GfxState(hDPI, vDPI, box, rotate, out->upsideDown());
    out->startPage(pageNum, state);
    out->setDefaultCTM(state->getCTM());
    out->updateAll(state);
    for (int i = 0; i < 6; ++i) {
        baseMatrix[i] = state->getCTM()[i];
    }
    if (cropBox) {
        clipToCropBox(cropBox);
    }
}

Gfx::Gfx(PDFDoc *docA, OutputDev *outA, Dict * /*resDict*/, PDFRectangle *box,
         PDFRectangle *cropBox, int (*abortCheckCbkA)(void *data), void *abortCheckCbkDataA) {
    initCommon(docA, outA, abortCheckCbkA, abortCheckCbkDataA);
    subPage = true;
    state = new GfxState(72, 72, box, 0, false);
    for (int i = 0; i < 6; ++i) {
        baseMatrix[i] = state->getCTM()[i];
    }
    if (cropBox) {
        clipToCropBox(cropBox);
    }
}

void Gfx::initCommon(PDFDoc *docA, OutputDev *outA, int (*abortCheckCbkA)(void *data),
                     void *abortCheckCbkDataA) {
    doc = docA;
    xref = doc->getXRef();
    out = outA;
    state = nullptr;
    abortCheckCbk = abortCheckCbkA;
    abortCheckCbkData = abortCheckCbkDataA;
}

void Gfx::clipToCropBox(PDFRectangle *cropBox) {
    state->moveTo(cropBox->x1, cropBox->y1);
    state->lineTo(cropBox->x2, cropBox->y1);
    state->lineTo(cropBox->x2, cropBox->y2);
    state->lineTo(cropBox->x1, cropBox->y2);
    state->closePath();
    state->clip();
    out->clip(state);
    state->clearPath();
}

Gfx::~Gfx() {
    if (!subPage) {
        out->endPage();
    }
    while (state->hasSaves()) {
        restoreState();
    }
    delete state;
}

//------------------------------------------------------------------------
// content
//------------------------------------------------------------------------

void Gfx::display(Object * /*contentObj*/, int /*topLevel*/) {
    // Content streams are not interpreted yet: the page is set up and ended
    // on the device, with nothing drawn in between.
}

void Gfx::drawAnnot(Object * /*strRef*/, AnnotBorderStyle * /*borderStyle*/, double /*xMin*/,
                    double /*yMin*/, double /*xMax*/, double /*yMax*/) {
    // Appearance streams are content streams too; they are drawn once the
    // interpreter runs content.
}

//------------------------------------------------------------------------
// state stack
//------------------------------------------------------------------------

void Gfx::saveState() {
    out->saveState(state);
    state = state->save();
}

void Gfx::restoreState() {
    state = state->restore();
    out->restoreState(state);
}

void Gfx::endOfPage() {
    while (state->hasSaves()) {
        restoreState();
    }
}
