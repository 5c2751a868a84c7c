// The content-stream interpreter: one instance per page display, which
// starts the page on the output device, runs the page's content and its
// annotation appearances, and ends the page when it is deleted.
//
// So far only the page set-up and tear-down and the state stack are here;
// content streams and annotation appearances are not interpreted yet.
#ifndef VARN_GFX_H
#define VARN_GFX_H

#include "pdf/Object.h"

class PDFDoc;
class XRef;
class Dict;
class OutputDev;
class GfxState;
class PDFRectangle;
class AnnotBorderStyle;

class Gfx {
  public:
    // The interpreter of one page; starts the page on the device.
    Gfx(PDFDoc *docA, OutputDev *outA, int pageNum, Dict *resDict, double hDPI, double vDPI,
        PDFRectangle *box, PDFRectangle *cropBox, int rotate,
        int (*abortCheckCbkA)(void *data) = nullptr, void *abortCheckCbkDataA = nullptr);

    // An interpreter for a sub-page at 72 dpi; the device's page is neither
    // started nor ended.
    Gfx(PDFDoc *docA, OutputDev *outA, Dict *resDict, PDFRectangle *box, PDFRectangle *cropBox,
        int (*abortCheckCbkA)(void *data) = nullptr, void *abortCheckCbkDataA = nullptr);

    // Ends the page on the device (page interpreters only).
    ~Gfx();

    Gfx(const Gfx &) = delete;
    Gfx &operator=(const Gfx &) = delete;

    // Runs a content stream or an array of content streams.
    void display(Object *contentObj, int topLevel = true);

    // Draws an appearance stream fitted into a rectangle, and its border.
    void drawAnnot(Object *strRef, AnnotBorderStyle *borderStyle, double xMin, double yMin,
                   double xMax, double yMax);

    void saveState();
    void restoreState();
    // Pops every saved state.
    void endOfPage();

    GfxState *getState() { return state; }
    XRef *getXRef() { return xref; }
    PDFDoc *getDoc() { return doc; }

  private:
    void initCommon(PDFDoc *docA, OutputDev *outA, int (*abortCheckCbkA)(void *data),
                    void *abortCheckCbkDataA);
    void clipToCropBox(PDFRectangle *cropBox);

    PDFDoc *doc;
    XRef *xref;
    OutputDev *out;  // not owned
    int subPage;
    GfxState *state;  // top of the save stack, owned with the states below
    double baseMatrix[6];
    int (*abortCheckCbk)(void *data);
    void *abortCheckCbkData;
};

#endif
