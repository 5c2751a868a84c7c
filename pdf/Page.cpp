/*
 * Builds a page's attributes from its dictionary and its parent's, and runs the page's content
 * onto an output device. Each PageAttrs starts from its parent's inheritable values, overrides
 * them from its own dictionary and merges resources; a Page then takes one over and clips its
 * boxes. Annots, Contents and Thumb stay unresolved and are fetched when asked for. Drawing goes
 * through displaySlice, which combines rotations, turns the slice into page space with makeBox,
 * and uses one Gfx for the contents, then the annotations, then the form fields.
 */
#include "pdf/Page.h"

#include <cmath>
#include <cstdio>

#include "fonts/GlobalParams.h"
#include "graphics/Gfx.h"
#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"
#include "interactive/AcroForm.h"
#include "interactive/Annot.h"
#include "interactive/Link.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"

// The configuration's display switches, with their defaults when there is no
// configuration object.
static int pagePrintCommands() {
    return globalParams ? globalParams->getPrintCommands() : 0;
}
// Unlike the command trace, annotations and form fields default to on, so a program without a
// configuration still draws them.
static int pageDrawAnnotations() {
    return globalParams ? globalParams->getDrawAnnotations() : 1;
}
static int pageDrawFormFields() {
    return globalParams ? globalParams->getDrawFormFields() : 1;
}

//------------------------------------------------------------------------
// PDFRectangle
//------------------------------------------------------------------------

static double clampInto(double v, double lo, double hi) {
    if (v < lo) {
        return lo;
    }
    if (v > hi) {
        return hi;
    }
    return v;
}

// Expects r's corners in order, as readBox leaves them. A box wholly outside r collapses onto its
// edge: x from 700 to 800 against 0 to 612 becomes 612 to 612, a zero width rather than an
// inverted box.
void PDFRectangle::clipTo(PDFRectangle *r) {
    x1 = clampInto(x1, r->x1, r->x2);
    x2 = clampInto(x2, r->x1, r->x2);
    y1 = clampInto(y1, r->y1, r->y2);
    y2 = clampInto(y2, r->y1, r->y2);
}

//------------------------------------------------------------------------
// PageAttrs
//------------------------------------------------------------------------

int normalizeRotation(int rotate) {
    // The remainder takes the sign of rotate in C++, so -90 stays -90 here and needs the extra 360
    // to become 270; 450 gives 90. The result need not be a multiple of 90: 45 stays 45.
    int r = rotate % 360;
    return r < 0 ? r + 360 : r;
}

// Only the media box, crop box, rotation and resources come from the parent; everything else is
// read afresh from this node. Boxes are not clipped here, so a child inherits the crop box as
// written and the Page constructor clips it against the final media box.
PageAttrs::PageAttrs(PageAttrs *attrs, Dict *dict, XRef *xref) {
    if (attrs) {
        mediaBox = attrs->mediaBox;
        cropBox = attrs->cropBox;
        haveCropBox = attrs->haveCropBox;
        rotate = attrs->rotate;
    } else {
        // US Letter in points, for a root without a usable MediaBox.
        mediaBox = PDFRectangle(0, 0, 612, 792);
        haveCropBox = false;
        rotate = 0;
    }

    readBox(dict, "MediaBox", &mediaBox);
    // haveCropBox records whether this node or an ancestor gave a valid crop box. Without one, the
    // crop box must follow this node's own media box: a 300 by 400 child of a 612 by 792 parent
    // gets a 300 by 400 crop box, not the parent's.
    if (readBox(dict, "CropBox", &cropBox)) {
        haveCropBox = true;
    } else if (!haveCropBox) {
        cropBox = mediaBox;
    }

    // These three restart from the crop box at every node, so a parent's bleed, trim or art box is
    // not passed down. The crop box must be settled first.
    bleedBox = cropBox;
    readBox(dict, "BleedBox", &bleedBox);
    trimBox = cropBox;
    readBox(dict, "TrimBox", &trimBox);
    artBox = cropBox;
    readBox(dict, "ArtBox", &artBox);

    Object obj;
    // A Rotate that is missing or not an integer leaves the inherited value in place.
    if (dict->lookup("Rotate", &obj, 0)->isInteger()) {
        rotate = obj.getInteger();
    }
    obj.free();
    rotate = normalizeRotation(rotate);

    dict->lookup("LastModified", &lastModified, 0);
    dict->lookup("BoxColorInfo", &boxColorInfo, 0);
    dict->lookup("Group", &group, 0);
    dict->lookup("Metadata", &metadata, 0);
    dict->lookup("PieceInfo", &pieceInfo, 0);
    dict->lookup("SeparationInfo", &separationInfo, 0);

    userUnit = 1;
    if (dict->lookup("UserUnit", &obj, 0)->isNumber()) {
        userUnit = obj.getNumber();
        // NaN fails every comparison; "not at least 1" catches it too.
        if (!(userUnit >= 1)) {
            userUnit = 1;
        }
    }
    obj.free();

    mergeResources(attrs, dict, xref);
}

// Copies the categories (the dictionary-valued entries) of src into dst;
// an entry already in a category of dst is replaced.
static void addResourceCategories(Dict *dst, Dict *src, XRef *xref) {
    // Categories are resolved to see whether they are dictionaries, but their entries are copied
    // unresolved, so references stay references. Values that are not dictionaries are dropped from
    // the merge. The dictionary takes over each copied key and value, which is why neither is
    // freed here.
    for (int i = 0; i < src->getLength(); ++i) {
        Object category;
        if (!src->getVal(i, &category)->isDict()) {
            category.free();
            continue;
        }
        char *key = src->getKey(i);
        Object merged;
        dst->lookupNF(key, &merged);
        if (merged.isDict()) {
            Dict *catDict = category.getDict();
            for (int j = 0; j < catDict->getLength(); ++j) {
                Object val;
                catDict->getValNF(j, &val);
                merged.getDict()->add(copyString(catDict->getKey(j)), &val);
            }
            merged.free();
        } else {
            merged.free();
            // A fresh dictionary keeps the merge from writing into a
            // category that the file's own objects share.
            Object copy;
            copy.initDict(xref);
            Dict *catDict = category.getDict();
            for (int j = 0; j < catDict->getLength(); ++j) {
                Object val;
                catDict->getValNF(j, &val);
                copy.getDict()->add(copyString(catDict->getKey(j)), &val);
            }
            dst->add(copyString(key), &copy);
        }
        category.free();
    }
}

// A node's own entries win over inherited ones, category by category: a parent Font with F1 and F2
// and an own Font with F2 and F3 give F1, the node's F2, and F3.
void PageAttrs::mergeResources(PageAttrs *attrs, Dict *dict, XRef *xref) {
    Object own;
    dict->lookup("Resources", &own, 0);
    int parentHasDict = attrs && attrs->resources.isDict();
    if (parentHasDict && own.isDict()) {
        resources.initDict(xref);
        // The parent goes in first because later entries replace earlier ones. This first pass
        // also fills resources with fresh category dictionaries, so the second pass can add to
        // them without changing the parent's.
        addResourceCategories(resources.getDict(), attrs->resources.getDict(), xref);
        addResourceCategories(resources.getDict(), own.getDict(), xref);
        own.free();
    } else if (parentHasDict) {
        own.free();
        attrs->resources.copy(&resources);
    } else if (own.isDict()) {
        // Plain assignment hands the object over, so own must not be freed in this branch.
        resources = own;
    } else {
        own.free();
        resources.initNull();
    }
}

// Every object is set to null so that the destructor can free them all without a dictionary having
// been read.
PageAttrs::PageAttrs() {
    mediaBox = cropBox = bleedBox = trimBox = artBox = PDFRectangle(0, 0, 50, 50);
    haveCropBox = false;
    rotate = 0;
    lastModified.initNull();
    boxColorInfo.initNull();
    group.initNull();
    metadata.initNull();
    pieceInfo.initNull();
    separationInfo.initNull();
    userUnit = 1;
    resources.initNull();
}

PageAttrs::~PageAttrs() {
    lastModified.free();
    boxColorInfo.free();
    group.free();
    metadata.free();
    pieceInfo.free();
    separationInfo.free();
    resources.free();
}

void PageAttrs::clipBoxes() {
    cropBox.clipTo(&mediaBox);
    bleedBox.clipTo(&mediaBox);
    trimBox.clipTo(&mediaBox);
    artBox.clipTo(&mediaBox);
}

// All four numbers are checked before box is touched, so a bad entry leaves the inherited or
// default value whole. Opposite corners may come in either order: 612 792 0 0 is stored as 0 0 612
// 792.
int PageAttrs::readBox(Dict *dict, const char *key, PDFRectangle *box) {
    Object arr;
    if (!dict->lookup(key, &arr, 0)->isArray() || arr.getArray()->getLength() != 4) {
        arr.free();
        return false;
    }
    double v[4];
    int valid = true;
    for (int i = 0; i < 4 && valid; ++i) {
        Object num;
        if (arr.getArray()->get(i, &num, 0)->isNumber()) {
            v[i] = num.getNumber();
        } else {
            valid = false;
        }
        num.free();
    }
    arr.free();
    if (!valid) {
        return false;
    }
    box->x1 = v[0] < v[2] ? v[0] : v[2];
    box->x2 = v[0] < v[2] ? v[2] : v[0];
    box->y1 = v[1] < v[3] ? v[1] : v[3];
    box->y2 = v[1] < v[3] ? v[3] : v[1];
    return true;
}

//------------------------------------------------------------------------
// Page
//------------------------------------------------------------------------

static int isNullArrayOrRef(Object *obj) {
    return obj->isNull() || obj->isArray() || obj->isRef();
}

// The document must already have its cross-reference table, since the pointer is copied here. An
// entry of the wrong type sets ok to false and ends construction early; the entries not yet read
// are set to null so that the getters and destructor still find valid objects.
Page::Page(PDFDoc *docA, int numA, Dict *pageDict, PageAttrs *attrsA) {
    ok = true;
    doc = docA;
    xref = doc->getXRef();
    num = numA;
    attrs = attrsA;
    attrs->clipBoxes();

    pageDict->lookupNF("Annots", &annots);
    if (!isNullArrayOrRef(&annots)) {
        error(errSyntaxError, -1, "Page annotations object (page {0:d}) is wrong type ({1:s})", num,
              annots.getTypeName());
        annots.free();
        annots.initNull();
        contents.initNull();
        thumb.initNull();
        ok = false;
        return;
    }

    pageDict->lookupNF("Contents", &contents);
    if (!isNullArrayOrRef(&contents)) {
        error(errSyntaxError, -1, "Page contents object (page {0:d}) is wrong type ({1:s})", num,
              contents.getTypeName());
        contents.free();
        contents.initNull();
        thumb.initNull();
        ok = false;
        return;
    }

    pageDict->lookupNF("Thumb", &thumb);
    // A thumbnail must be a reference; anything else is dropped without a report and does not make
    // the page bad.
    if (!thumb.isNull() && !thumb.isRef()) {
        thumb.free();
        thumb.initNull();
    }
}

Page::Page(PDFDoc *docA, int numA) {
    doc = docA;
    xref = doc->getXRef();
    num = numA;
    attrs = new PageAttrs();
    annots.initNull();
    contents.initNull();
    thumb.initNull();
    ok = true;
}

Page::~Page() {
    delete attrs;
    annots.free();
    contents.free();
    thumb.free();
}

// Nothing is cached: each call of these three getters resolves the entry again into the caller's
// object.
Object *Page::getAnnots(Object *obj) {
    return annots.fetch(xref, obj, 0);
}

Object *Page::getContents(Object *obj) {
    return contents.fetch(xref, obj, 0);
}

Object *Page::getThumb(Object *obj) {
    return thumb.fetch(xref, obj, 0);
}

Links *Page::getLinks() {
    Object obj;
    Links *links = new Links(getAnnots(&obj), doc->getCatalog()->getBaseURI());
    obj.free();
    return links;
}

void Page::display(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                   int printing, int (*abortCheckCbk)(void *data), void *abortCheckCbkData) {
    // The negative slice size makes makeBox choose the whole page.
    displaySlice(out, hDPI, vDPI, rotate, useMediaBox, crop, -1, -1, -1, -1, printing,
                 abortCheckCbk, abortCheckCbkData);
}

// A caller's extra rotation is one of 0, 90, 180 or 270, so one step of
// 360 is enough in principle; normalising the sum copes with any value.
static int combinedRotation(int rotate, int pageRotate) {
    // Normalising rotate before the addition keeps the sum small enough not to overflow. A
    // caller's 270 on a page rotated by 180 gives 450, hence 90.
    return normalizeRotation(normalizeRotation(rotate) + pageRotate);
}

void Page::displaySlice(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox,
                        int crop, int sliceX, int sliceY, int sliceW, int sliceH, int printing,
                        int (*abortCheckCbk)(void *data), void *abortCheckCbkData) {
    // The device can decline the page here, before anything is interpreted. It is given the
    // caller's rotation, without the page's own.
    if (!out->checkPageSlice(this, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY, sliceW,
                             sliceH, printing, abortCheckCbk, abortCheckCbkData)) {
        return;
    }

    int rotation = combinedRotation(rotate, attrs->getRotate());
    PDFRectangle box;
    // crop goes by address because makeBox may clear it, and the Gfx below is built from the
    // updated value.
    makeBox(hDPI, vDPI, rotation, useMediaBox, out->upsideDown(), sliceX, sliceY, sliceW, sliceH,
            &box, &crop);
    PDFRectangle *cropBox = attrs->getCropBox();

    if (pagePrintCommands()) {
        PDFRectangle *mediaBox = attrs->getMediaBox();
        printf("***** MediaBox = ll:%g,%g ur:%g,%g\n", mediaBox->x1, mediaBox->y1, mediaBox->x2,
               mediaBox->y2);
        printf("***** CropBox = ll:%g,%g ur:%g,%g\n", cropBox->x1, cropBox->y1, cropBox->x2,
               cropBox->y2);
        printf("***** Rotate = %d\n", attrs->getRotate());
    }

    Gfx *gfx = new Gfx(doc, out, num, attrs->getResourceDict(), hDPI, vDPI, &box,
                       crop ? cropBox : nullptr, rotation, abortCheckCbk, abortCheckCbkData);

    Object obj;
    // The fetch only tests for missing contents; the interpreter is given the unresolved entry. A
    // page without contents still gets its annotations and form fields.
    if (!contents.fetch(xref, &obj, 0)->isNull()) {
        gfx->saveState();
        gfx->display(&contents, true);
        gfx->endOfPage();
    }
    obj.free();

    drawAnnotations(gfx, printing, abortCheckCbk, abortCheckCbkData);

    // Annotations and fields draw through this same interpreter, so it can go only after them.
    delete gfx;
}

void Page::drawAnnotations(Gfx *gfx, int printing, int (*abortCheckCbk)(void *data),
                           void *abortCheckCbkData) {
    if (pageDrawAnnotations()) {
        Annots *annotList = doc->getAnnots();
        // Appearances are generated before the count is taken and the drawing starts.
        annotList->generateAnnotAppearances(num);
        int n = annotList->getNumAnnots(num);
        if (n > 0 && pagePrintCommands()) {
            printf("***** Annotations\n");
        }
        for (int i = 0; i < n; ++i) {
            // An abort ends only this loop; the callback is asked again before the form is drawn.
            if (abortCheckCbk && (*abortCheckCbk)(abortCheckCbkData)) {
                break;
            }
            annotList->getAnnot(num, i)->draw(gfx, printing);
        }
    }

    // Widgets are listed in the page's Annots: without any, the form (which
    // reads every page) has nothing to draw here.
    Object annotsObj;
    int haveAnnots = getAnnots(&annotsObj)->isArray() && annotsObj.getArray()->getLength() > 0;
    annotsObj.free();
    AcroForm *form = pageDrawFormFields() && haveAnnots ? doc->getCatalog()->getForm() : nullptr;
    if (form) {
        if (!abortCheckCbk || !(*abortCheckCbk)(abortCheckCbkData)) {
            form->draw(num, gfx, printing);
        }
    }
}

// Slice pixels become points through 72 / DPI: at 144 DPI, x 100 with width 200 covers 50 to 150.
// rotate must be the combined, normalised rotation, and the result is not clipped to the page. A
// slice of zero width or height counts as a slice and gives an empty box.
void Page::makeBox(double hDPI, double vDPI, int rotate, int useMediaBox, int upsideDown,
                   double sliceX, double sliceY, double sliceW, double sliceH, PDFRectangle *box,
                   int *crop) {
    PDFRectangle *b = useMediaBox ? attrs->getMediaBox() : attrs->getCropBox();
    // "Not at least 0" also takes NaN for "no slice".
    if (!(sliceW >= 0) || !(sliceH >= 0)) {
        *box = *b;
        *crop = false;
        return;
    }
    double kx = 72.0 / hDPI;
    double ky = 72.0 / vDPI;
    double X1 = kx * sliceX, X2 = kx * (sliceX + sliceW);
    double Y1 = ky * sliceY, Y2 = ky * (sliceY + sliceH);
    // At 90 and 270 the device's x axis runs along the page's y axis, so X and Y swap roles. Take
    // a 612 by 792 box at the origin, X 10 to 30, Y 30 to 70, with upsideDown set: rotation 0
    // gives 10,722 to 30,762 and rotation 90 gives 30,10 to 70,30.
    switch (rotate) {
        case 90:
            if (upsideDown) {
                *box = PDFRectangle(b->x1 + Y1, b->y1 + X1, b->x1 + Y2, b->y1 + X2);
            } else {
                *box = PDFRectangle(b->x2 - Y2, b->y1 + X1, b->x2 - Y1, b->y1 + X2);
            }
            break;
        case 180:
            if (upsideDown) {
                *box = PDFRectangle(b->x2 - X2, b->y1 + Y1, b->x2 - X1, b->y1 + Y2);
            } else {
                *box = PDFRectangle(b->x2 - X2, b->y2 - Y2, b->x2 - X1, b->y2 - Y1);
            }
            break;
        case 270:
            if (upsideDown) {
                *box = PDFRectangle(b->x2 - Y2, b->y2 - X2, b->x2 - Y1, b->y2 - X1);
            } else {
                *box = PDFRectangle(b->x1 + Y1, b->y2 - X2, b->x1 + Y2, b->y2 - X1);
            }
            break;
        default:
            if (upsideDown) {
                *box = PDFRectangle(b->x1 + X1, b->y2 - Y2, b->x1 + X2, b->y2 - Y1);
            } else {
                *box = PDFRectangle(b->x1 + X1, b->y1 + Y1, b->x1 + X2, b->y1 + Y2);
            }
            break;
    }
}

void Page::processLinks(OutputDev *out) {
    // getLinks builds a new list on every call, so it is deleted once the device has seen each
    // link.
    Links *links = getLinks();
    for (int i = 0; i < links->getNumLinks(); ++i) {
        out->processLink(links->getLink(i));
    }
    delete links;
}

void Page::getDefaultCTM(double *ctm, double hDPI, double vDPI, int rotate, int useMediaBox,
                         int upsideDown) {
    int rotation = combinedRotation(rotate, attrs->getRotate());
    // A temporary graphics state computes the matrix, so rotation and scaling follow GfxState's
    // own rules. The six numbers are copied out before it is deleted; ctm must have room for them.
    GfxState *state =
        new GfxState(hDPI, vDPI, useMediaBox ? getMediaBox() : getCropBox(), rotation, upsideDown);
    for (int i = 0; i < 6; ++i) {
        ctm[i] = state->getCTM()[i];
    }
    delete state;
}
