/*
 * Loads a page's annotations on demand, decides whether each one is shown and passes it to Gfx.
 * Annots keeps one slot per page, and loadAnnots fills it with an Annot for each usable
 * dictionary, leaving out widgets that belong to the form. An Annot takes its rectangle, flags,
 * border and appearance from the dictionary at construction; if the rectangle is bad, isOk reports
 * it and the object is dropped. generateAnnotAppearances supplies missing appearances for a few
 * drawing types, and draw uses whatever appearance is held at that moment, so generation has to
 * come first.
 */
#include "interactive/Annot.h"

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "graphics/Gfx.h"
#include "interactive/AcroForm.h"
#include "interactive/OptionalContent.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/XRef.h"

//------------------------------------------------------------------------
// AnnotBorderStyle
//------------------------------------------------------------------------

AnnotBorderStyle::AnnotBorderStyle(AnnotBorderType borderTypeA, double borderWidthA,
                                   double *dashArrayA, int dashCountA, double *colorA,
                                   int colorComponentsA) {
    borderType = borderTypeA;
    borderWidth = borderWidthA;
    dashArray = dashArrayA;
    dashCount = dashCountA;
    for (int i = 0; i < 4; ++i) {
        color[i] = colorA[i];
    }
    colorComponents = colorComponentsA;
}

AnnotBorderStyle::~AnnotBorderStyle() {
    gfree(dashArray);
}

//------------------------------------------------------------------------
// Annot
//------------------------------------------------------------------------

Annot::Annot(PDFDoc *docA, Dict *dict, Ref *refA) {
    // The pointers are cleared before anything is read, so the destructor works even when entries
    // are absent. A refA with a negative number marks an annotation that has no object of its own
    // in the file.
    doc = docA;
    xref = doc->getXRef();
    ref = *refA;
    ok = true;
    type = nullptr;
    appearanceState = nullptr;
    appearBuf = nullptr;
    borderStyle = nullptr;
    xMin = yMin = xMax = yMax = 0;

    Object obj;
    if (dict->lookup("Subtype", &obj, 0)->isName()) {
        type = new GString(obj.getName());
    }
    obj.free();

    // Must run before readBorderStyle, which compares the border width with the rectangle.
    readRect(dict);

    flags = 0;
    if (dict->lookup("F", &obj, 0)->isInteger()) {
        flags = obj.getInteger();
    }
    obj.free();

    readBorderStyle(dict);
    readAppearance(dict);
    // Kept unresolved; draw has it evaluated each time, so a change of layer visibility takes
    // effect without reloading.
    dict->lookupNF("OC", &ocObj);
}

Annot::~Annot() {
    delete type;
    delete appearanceState;
    appearance.free();
    delete appearBuf;
    delete borderStyle;
    ocObj.free();
}

// Accepts any two opposite corners: [100 200 50 20] gives x 50 to 100 and y 20 to 200. An element
// that is not a number counts as 0 and the result is still true; a missing array or one of the
// wrong length returns false with all four outputs 0.
bool readAnnotRect(Dict *dict, double *xMin, double *yMin, double *xMax, double *yMax) {
    double v[4] = {0, 0, 0, 0};
    Object rect;
    bool ok = dict->lookup("Rect", &rect, 0)->isArray() && rect.getArray()->getLength() == 4;
    for (int i = 0; ok && i < 4; ++i) {
        Object num;
        if (rect.getArray()->get(i, &num, 0)->isNumber()) {
            v[i] = num.getNumber();
        }
        num.free();
    }
    rect.free();
    *xMin = v[0] < v[2] ? v[0] : v[2];
    *xMax = v[0] < v[2] ? v[2] : v[0];
    *yMin = v[1] < v[3] ? v[1] : v[3];
    *yMax = v[1] < v[3] ? v[3] : v[1];
    return ok;
}

void Annot::readRect(Dict *dict) {
    if (!readAnnotRect(dict, &xMin, &yMin, &xMax, &yMax)) {
        error(errSyntaxError, -1, "Bad bounding box for annotation");
        ok = false;
    }
}

// One dash length per element; elements that are not numbers count as 1.
static double *readDashArray(Array *a, int *count) {
    int n = a->getLength();
    *count = n;
    if (n == 0) {
        return nullptr;
    }
    double *dashes = (double *)gmallocn(n, sizeof(double));
    for (int i = 0; i < n; ++i) {
        Object obj;
        dashes[i] = a->get(i, &obj, 0)->isNumber() ? obj.getNumber() : 1;
        obj.free();
    }
    return dashes;
}

// BS takes precedence over the older Border array, and with neither the border is solid and 1
// wide. The dash array ends up owned by the AnnotBorderStyle created at the end.
void Annot::readBorderStyle(Dict *dict) {
    AnnotBorderType borderType = borderTypeSolid;
    double width = 1;
    double *dashes = nullptr;
    int dashCount = 0;

    Object bs;
    if (dict->lookup("BS", &bs, 0)->isDict()) {
        Object obj;
        bs.getDict()->lookup("S", &obj, 0);
        if (obj.isName("D")) {
            borderType = borderTypeDashed;
        } else if (obj.isName("B")) {
            borderType = borderTypeBeveled;
        } else if (obj.isName("I")) {
            borderType = borderTypeInset;
        } else if (obj.isName("U")) {
            borderType = borderTypeUnderline;
        }
        obj.free();
        if (bs.getDict()->lookup("W", &obj, 0)->isNumber()) {
            width = obj.getNumber();
        }
        obj.free();
        // Read whatever the style is, so a solid border can carry dashes too; borderType tells
        // them apart.
        if (bs.getDict()->lookup("D", &obj, 0)->isArray()) {
            dashes = readDashArray(obj.getArray(), &dashCount);
        }
        obj.free();
    } else {
        Object border;
        if (dict->lookup("Border", &border, 0)->isArray()) {
            Array *a = border.getArray();
            // Border holds two corner radii, the width and an optional dash array. Too few
            // elements, or a fourth one that is not an array, turns the border off through a width
            // of 0.
            if (a->getLength() < 3) {
                width = 0;
            } else {
                Object obj;
                width = a->get(2, &obj, 0)->isNumber() ? obj.getNumber() : 1;
                obj.free();
                if (a->getLength() > 3) {
                    if (a->get(3, &obj, 0)->isArray()) {
                        borderType = borderTypeDashed;
                        dashes = readDashArray(obj.getArray(), &dashCount);
                    } else {
                        width = 0;
                    }
                    obj.free();
                }
            }
        }
        border.free();
    }
    bs.free();

    // A border thicker than the rectangle in either direction is dropped: width 5 on a 100 by 3
    // rectangle becomes 0. Widths up to 1 are exempt, so the default border survives on very thin
    // rectangles.
    if (width > 1 && (width > xMax - xMin || width > yMax - yMin)) {
        width = 0;
    }

    // Blue in RGB, used when C is absent or has a length other than 1, 3 or 4.
    double color[4] = {0, 0, 1, 0};
    int nComps = 3;
    Object c;
    if (dict->lookup("C", &c, 0)->isArray()) {
        int n = c.getArray()->getLength();
        if (n == 1 || n == 3 || n == 4) {
            nComps = n;
            // Clears the default first, or a C of [0.5] would leave the blue 1 in the third entry.
            for (int i = 0; i < 4; ++i) {
                color[i] = 0;
            }
            for (int i = 0; i < n; ++i) {
                Object obj;
                color[i] = c.getArray()->get(i, &obj, 0)->isNumber() ? obj.getNumber() : 0;
                obj.free();
            }
        }
    }
    c.free();

    borderStyle = new AnnotBorderStyle(borderType, width, dashes, dashCount, color, nComps);
}

// appearanceState is non-null afterwards. appearance is set to a reference or a direct stream, or
// is left as it was when nothing suitable is found.
void Annot::readAppearance(Dict *dict) {
    Object as, ap, n;
    if (dict->lookup("AS", &as, 0)->isName()) {
        appearanceState = new GString(as.getName());
    }
    as.free();

    dict->lookup("AP", &ap, 0);
    if (ap.isDict()) {
        // This lookup resolves references, to tell a dictionary of states from a single stream.
        // The lookups below do not, so appearance can keep the reference itself.
        ap.getDict()->lookup("N", &n, 0);
    } else {
        n.initNull();
    }
    if (!appearanceState) {
        // With a single state there is no doubt which one is meant; otherwise a missing AS counts
        // as "Off".
        if (n.isDict() && n.getDict()->getLength() == 1) {
            appearanceState = new GString(n.getDict()->getKey(0));
        } else {
            appearanceState = new GString("Off");
        }
    }

    if (ap.isDict()) {
        Object obj;
        if (n.isDict()) {
            if (n.getDict()->lookupNF(appearanceState->getChars(), &obj)->isRef()) {
                // obj is not freed on this path: appearance takes over its contents, and the
                // destructor releases them.
                appearance = obj;
            } else {
                obj.free();
            }
        } else if (ap.getDict()->lookupNF("N", &obj)->isRef() || obj.isStream()) {
            appearance = obj;
        } else {
            obj.free();
        }
    }
    n.free();
    ap.free();
}

// An annotation without a reference gives a null object, which generateAnnotAppearance then passes
// over.
Object *Annot::getObject(Object *obj) {
    if (ref.num < 0) {
        return obj->initNull();
    }
    return xref->fetch(ref.num, ref.gen, obj);
}

// Does nothing if the appearance already resolves to a stream or the subtype has no generator.
// annotObj may be null, in which case the dictionary is fetched by reference; callers holding a
// direct dictionary have to pass it.
void Annot::generateAnnotAppearance(Object *annotObj) {
    Object app;
    int hasStream = appearance.fetch(xref, &app, 0)->isStream();
    app.free();
    if (hasStream || !type) {
        return;
    }
    void (Annot::*generator)(Object *) = nullptr;
    if (!type->cmp("Line")) {
        generator = &Annot::generateLineAppearance;
    } else if (!type->cmp("PolyLine")) {
        generator = &Annot::generatePolyLineAppearance;
    } else if (!type->cmp("Polygon")) {
        generator = &Annot::generatePolygonAppearance;
    } else if (!type->cmp("FreeText")) {
        generator = &Annot::generateFreeTextAppearance;
    } else {
        return;
    }
    Object fetched;
    // Starts as null so that the free at the end is valid even when the caller supplied the
    // object.
    fetched.initNull();
    if (!annotObj) {
        annotObj = getObject(&fetched);
    }
    if (annotObj->isDict()) {
        (this->*generator)(annotObj);
    }
    fetched.free();
}

// The hidden flag wins over the others. Printing needs the print flag, while the screen needs the
// no-view flag to be absent, so flags of 0 show on screen but not on paper.
int Annot::isHidden(int printing) {
    if (flags & annotFlagHidden) {
        return true;
    }
    if (printing) {
        return !(flags & annotFlagPrint);
    }
    return (flags & annotFlagNoView) != 0;
}

void Annot::draw(Gfx *gfx, int printing) {
    if (isHidden(printing)) {
        return;
    }
    OptionalContent *optContent = doc->getOptionalContent();
    int visible;
    // Skipped only when the evaluation succeeds and says invisible; if it fails, the annotation is
    // still drawn.
    if (optContent && optContent->evalOCObject(&ocObj, &visible) && !visible) {
        return;
    }
    // Borders are passed on for links alone.
    int isLink = type && !type->cmp("Link");
    gfx->drawAnnot(&appearance, isLink ? borderStyle : nullptr, xMin, yMin, xMax, yMax);
}

//------------------------------------------------------------------------
// PageAnnots
//------------------------------------------------------------------------

class PageAnnots {
  public:
    PageAnnots() : annots(new GList()), generated(false) {}
    ~PageAnnots() {
        for (int i = 0; i < annots->getLength(); ++i) {
            delete (Annot *)annots->get(i);
        }
        delete annots;
    }

    // A copy would share the list, and both destructors would delete the same annotations.
    PageAnnots(const PageAnnots &) = delete;
    PageAnnots &operator=(const PageAnnots &) = delete;

    GList *annots;  // of Annot, owned
    // Set once appearances have been generated for the page, so they are not built twice.
    int generated;
};

//------------------------------------------------------------------------
// Annots
//------------------------------------------------------------------------

Annots::Annots(PDFDoc *docA) {
    doc = docA;
    numPages = doc->getCatalog()->getNumPages();
    pageAnnots = nullptr;
    form = nullptr;
    formLoaded = false;
    if (numPages > 0) {
        pageAnnots = (PageAnnots **)gmallocn(numPages, sizeof(PageAnnots *));
        for (int i = 0; i < numPages; ++i) {
            // Null means not loaded yet, as opposed to a loaded page whose list is empty.
            pageAnnots[i] = nullptr;
        }
    }
}

Annots::~Annots() {
    for (int i = 0; i < numPages; ++i) {
        delete pageAnnots[i];
    }
    gfree(pageAnnots);
}

// page counts from 1 and must already have passed validPage. List positions can differ from those
// in the page's own array, because form widgets and unusable entries are left out.
PageAnnots *Annots::loadAnnots(int page) {
    PageAnnots *pa = pageAnnots[page - 1];
    if (pa) {
        return pa;
    }
    // Stored before anything is read, so a page without annotations is not looked up again.
    pa = pageAnnots[page - 1] = new PageAnnots();

    Object annotsObj;
    if (!doc->getCatalog()->getPage(page)->getAnnots(&annotsObj)->isArray()) {
        annotsObj.free();
        return pa;
    }
    // The form reads every page's annotations: it is only asked for when
    // there is something to leave out.
    if (annotsObj.getArray()->getLength() > 0) {
        loadFormFieldRefs();
    }
    Array *a = annotsObj.getArray();
    for (int i = 0; i < a->getLength(); ++i) {
        Object elem, annotObj;
        Ref annotRef;
        // Read without resolving, since the reference is needed both to recognise form widgets and
        // to fetch the dictionary later.
        if (a->getNF(i, &elem)->isRef()) {
            annotRef = elem.getRef();
            if (isFormField(annotRef)) {
                elem.free();
                continue;
            }
            elem.fetch(doc->getXRef(), &annotObj, 0);
        } else {
            annotRef.num = annotRef.gen = -1;
            // Copied so that elem and annotObj can each be freed, as on the fetched path.
            elem.copy(&annotObj);
        }
        elem.free();
        if (annotObj.isDict()) {
            Annot *annot = new Annot(doc, annotObj.getDict(), &annotRef);
            if (annot->isOk()) {
                pa->annots->append(annot);
            } else {
                delete annot;
            }
        }
        annotObj.free();
    }
    annotsObj.free();
    return pa;
}

void Annots::loadFormFieldRefs() {
    // The separate flag is needed because the form may be null, and that answer has to be
    // remembered too. The form is not deleted by the destructor.
    if (!formLoaded) {
        form = doc->getCatalog()->getForm();
        formLoaded = true;
    }
}

// Fields loaded from a direct dictionary have no reference and leave nothing
// out.
int Annots::isFormField(Ref ref) {
    if (!form || ref.num < 0) {
        return false;
    }
    Object obj;
    return form->isWidgetRef(obj.initRef(ref.num, ref.gen));
}

int Annots::getNumAnnots(int page) {
    return validPage(page) ? loadAnnots(page)->annots->getLength() : 0;
}

Annot *Annots::getAnnot(int page, int i) {
    if (!validPage(page)) {
        return nullptr;
    }
    GList *list = loadAnnots(page)->annots;
    return (i >= 0 && i < list->getLength()) ? (Annot *)list->get(i) : nullptr;
}

int Annots::findIdx(int page, double x, double y) {
    if (!validPage(page)) {
        return -1;
    }
    GList *list = loadAnnots(page)->annots;
    // Searches backwards, so where rectangles overlap the annotation latest in the list wins.
    for (int i = list->getLength() - 1; i >= 0; --i) {
        if (((Annot *)list->get(i))->inRect(x, y)) {
            return i;
        }
    }
    return -1;
}

Annot *Annots::find(int page, double x, double y) {
    int i = findIdx(page, x, y);
    // The second loadAnnots call returns the stored list, so the index still matches.
    return i < 0 ? nullptr : (Annot *)loadAnnots(page)->annots->get(i);
}

// Takes effect only on a page that is already loaded; otherwise, or with a bad rectangle, nothing
// is added.
void Annots::add(int page, Object *annotObj) {
    if (!annotObj->isDict() || !validPage(page)) {
        return;
    }
    PageAnnots *pa = pageAnnots[page - 1];
    if (!pa) {
        return;
    }
    Ref noRef = {-1, -1};
    Annot *annot = new Annot(doc, annotObj->getDict(), &noRef);
    if (!annot->isOk()) {
        delete annot;
        return;
    }
    // Generated at once, because the page may already be marked as generated. The dictionary is
    // passed along since noRef gives getObject nothing to fetch.
    annot->generateAnnotAppearance(annotObj);
    pa->annots->append(annot);
}

void Annots::generateAnnotAppearances(int page) {
    if (!validPage(page)) {
        return;
    }
    PageAnnots *pa = loadAnnots(page);
    if (pa->generated) {
        return;
    }
    for (int i = 0; i < pa->annots->getLength(); ++i) {
        ((Annot *)pa->annots->get(i))->generateAnnotAppearance(nullptr);
    }
    pa->generated = true;
}
