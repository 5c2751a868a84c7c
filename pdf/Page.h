// One page of a document: its attributes (inherited down the page tree), its
// unresolved Annots, Contents and Thumb entries, and the operations that run
// its content through the interpreter onto an output device.
#ifndef VARN_PAGE_H
#define VARN_PAGE_H

#include "pdf/Object.h"

class Dict;
class PDFDoc;
class XRef;
class OutputDev;
class Links;
class Gfx;

//------------------------------------------------------------------------
// PDFRectangle
//------------------------------------------------------------------------

class PDFRectangle {
  public:
    double x1, y1, x2, y2;

    PDFRectangle() { x1 = y1 = x2 = y2 = 0; }
    PDFRectangle(double x1A, double y1A, double x2A, double y2A) {
        x1 = x1A;
        y1 = y1A;
        x2 = x2A;
        y2 = y2A;
    }

    // Clamps every coordinate into r.
    void clipTo(PDFRectangle *r);
};

//------------------------------------------------------------------------
// PageAttrs
//------------------------------------------------------------------------

class PageAttrs {
  public:
    // The attributes of a page-tree node from its dictionary; attrs is the
    // parent's (null at the root).
    PageAttrs(PageAttrs *attrs, Dict *dict, XRef *xref);

    // Placeholder attributes of a blank page.
    PageAttrs();

    ~PageAttrs();

    PageAttrs(const PageAttrs &) = delete;
    PageAttrs &operator=(const PageAttrs &) = delete;

    PDFRectangle *getMediaBox() { return &mediaBox; }
    PDFRectangle *getCropBox() { return &cropBox; }
    int isCropped() { return haveCropBox; }
    PDFRectangle *getBleedBox() { return &bleedBox; }
    PDFRectangle *getTrimBox() { return &trimBox; }
    PDFRectangle *getArtBox() { return &artBox; }
    int getRotate() { return rotate; }
    double getUserUnit() { return userUnit; }
    Object *getLastModified() { return &lastModified; }
    Object *getBoxColorInfo() { return &boxColorInfo; }
    Object *getGroup() { return &group; }
    Object *getMetadata() { return &metadata; }
    Object *getPieceInfo() { return &pieceInfo; }
    Object *getSeparationInfo() { return &separationInfo; }
    Dict *getResourceDict() { return resources.isDict() ? resources.getDict() : nullptr; }

    // Clips the crop, bleed, trim and art boxes to the media box.
    void clipBoxes();

    // Reads the box entry key of dict into box; 1 when it was valid (box is
    // left alone otherwise).
    int readBox(Dict *dict, const char *key, PDFRectangle *box);

  private:
    void mergeResources(PageAttrs *attrs, Dict *dict, XRef *xref);

    PDFRectangle mediaBox;
    PDFRectangle cropBox;
    int haveCropBox;
    PDFRectangle bleedBox;
    PDFRectangle trimBox;
    PDFRectangle artBox;
    int rotate;
    Object lastModified;
    Object boxColorInfo;
    Object group;
    Object metadata;
    Object pieceInfo;
    Object separationInfo;
    double userUnit;
    Object resources;
};

// Brings any rotation in degrees into 0..359.
int normalizeRotation(int rotate);

//------------------------------------------------------------------------
// Page
//------------------------------------------------------------------------

class Page {
  public:
    // A page from its dictionary; takes attrsA over.
    Page(PDFDoc *docA, int numA, Dict *pageDict, PageAttrs *attrsA);

    // A blank placeholder page.
    Page(PDFDoc *docA, int numA);

    ~Page();

    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;

    int isOk() { return ok; }
    int getNum() { return num; }
    PageAttrs *getAttrs() { return attrs; }

    PDFRectangle *getMediaBox() { return attrs->getMediaBox(); }
    PDFRectangle *getCropBox() { return attrs->getCropBox(); }
    int isCropped() { return attrs->isCropped(); }
    double getMediaWidth() { return attrs->getMediaBox()->x2 - attrs->getMediaBox()->x1; }
    double getMediaHeight() { return attrs->getMediaBox()->y2 - attrs->getMediaBox()->y1; }
    double getCropWidth() { return attrs->getCropBox()->x2 - attrs->getCropBox()->x1; }
    double getCropHeight() { return attrs->getCropBox()->y2 - attrs->getCropBox()->y1; }
    PDFRectangle *getBleedBox() { return attrs->getBleedBox(); }
    PDFRectangle *getTrimBox() { return attrs->getTrimBox(); }
    PDFRectangle *getArtBox() { return attrs->getArtBox(); }
    int getRotate() { return attrs->getRotate(); }
    double getUserUnit() { return attrs->getUserUnit(); }
    Object *getLastModified() { return attrs->getLastModified(); }
    Object *getBoxColorInfo() { return attrs->getBoxColorInfo(); }
    Object *getGroup() { return attrs->getGroup(); }
    Object *getMetadata() { return attrs->getMetadata(); }
    Object *getPieceInfo() { return attrs->getPieceInfo(); }
    Object *getSeparationInfo() { return attrs->getSeparationInfo(); }
    Dict *getResourceDict() { return attrs->getResourceDict(); }

    // The entries resolved into obj, which the caller frees.
    Object *getAnnots(Object *obj);
    Object *getContents(Object *obj);
    Object *getThumb(Object *obj);

    // A new list of the page's links; the caller deletes it.
    Links *getLinks();

    void display(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                 int printing, int (*abortCheckCbk)(void *data) = nullptr,
                 void *abortCheckCbkData = nullptr);

    // Slice coordinates are device pixels; a negative width or height means
    // the whole page.
    void displaySlice(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox,
                      int crop, int sliceX, int sliceY, int sliceW, int sliceH, int printing,
                      int (*abortCheckCbk)(void *data) = nullptr,
                      void *abortCheckCbkData = nullptr);

    // The page-space rectangle a slice covers; clears *crop when no slice is
    // given.
    void makeBox(double hDPI, double vDPI, int rotate, int useMediaBox, int upsideDown,
                 double sliceX, double sliceY, double sliceW, double sliceH, PDFRectangle *box,
                 int *crop);

    void processLinks(OutputDev *out);

    void getDefaultCTM(double *ctm, double hDPI, double vDPI, int rotate, int useMediaBox,
                       int upsideDown);

  private:
    void drawAnnotations(Gfx *gfx, int printing, int (*abortCheckCbk)(void *data),
                         void *abortCheckCbkData);

    PDFDoc *doc;
    XRef *xref;
    int num;
    PageAttrs *attrs;
    Object annots;
    Object contents;
    Object thumb;
    int ok;
};

#endif
