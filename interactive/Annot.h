// The annotations of a document's pages, loaded per page on first use, and
// the drawing of their appearances through the interpreter.
//
// Widgets whose objects are fields of the document's form are left out: the
// form draws them.  Line, PolyLine, Polygon and FreeText annotations without
// an appearance get a generated one.
#ifndef VARN_ANNOT_H
#define VARN_ANNOT_H

#include "pdf/Object.h"

class GList;
class GString;
class Dict;
class XRef;
class PDFDoc;
class Gfx;
class AcroForm;

//------------------------------------------------------------------------
// AnnotBorderStyle
//------------------------------------------------------------------------

enum AnnotBorderType {
    borderTypeSolid,
    borderTypeDashed,
    borderTypeBeveled,
    borderTypeInset,
    borderTypeUnderline
};

class AnnotBorderStyle {
  public:
    // Takes dashArrayA (gmalloc'ed, may be null) over; copies the four colour
    // values.
    AnnotBorderStyle(AnnotBorderType borderTypeA, double borderWidthA, double *dashArrayA,
                     int dashCountA, double *colorA, int colorComponentsA);
    ~AnnotBorderStyle();

    AnnotBorderStyle(const AnnotBorderStyle &) = delete;
    AnnotBorderStyle &operator=(const AnnotBorderStyle &) = delete;

    AnnotBorderType getType() { return borderType; }
    double getWidth() { return borderWidth; }
    void getDash(double **dashArrayA, int *dashCountA) {
        *dashArrayA = dashArray;
        *dashCountA = dashCount;
    }
    int getNumColorComps() { return colorComponents; }
    double *getColor() { return color; }

    AnnotBorderType borderType;
    double borderWidth;
    double *dashArray;  // owned, may be null
    int dashCount;
    double color[4];
    int colorComponents;
};

// The Rect of an annotation dictionary, normalised so that min <= max; false
// (and all 0) when it is not an array of four elements.  Elements that are
// not numbers count as 0.
bool readAnnotRect(Dict *dict, double *xMin, double *yMin, double *xMax, double *yMax);

//------------------------------------------------------------------------
// Annot
//------------------------------------------------------------------------

enum { annotFlagHidden = 0x0002, annotFlagPrint = 0x0004, annotFlagNoView = 0x0020 };

// The line endings (LE) of Line annotations.
enum AnnotLineEndType {
    lineEndNone,
    lineEndSquare,
    lineEndCircle,
    lineEndDiamond,
    lineEndOpenArrow,
    lineEndClosedArrow,
    lineEndButt,
    lineEndROpenArrow,
    lineEndRClosedArrow,
    lineEndSlash
};

class Annot {
  public:
    Annot(PDFDoc *docA, Dict *dict, Ref *refA);
    ~Annot();

    Annot(const Annot &) = delete;
    Annot &operator=(const Annot &) = delete;

    int isOk() { return ok; }

    void draw(Gfx *gfx, int printing);

    // The annotation dictionary fetched by reference into obj (null for a
    // direct dictionary); the caller frees it.
    Object *getObject(Object *obj);

    // Subtype name, or null.
    GString *getType() { return type; }
    void getRect(double *x1, double *y1, double *x2, double *y2) {
        *x1 = xMin;
        *y1 = yMin;
        *x2 = xMax;
        *y2 = yMax;
    }
    Ref getRef() { return ref; }
    int getFlags() { return flags; }
    AnnotBorderStyle *getBorderStyle() { return borderStyle; }
    GString *getAppearanceState() { return appearanceState; }
    Object *getAppearance() { return &appearance; }
    int inRect(double x, double y) { return xMin <= x && x <= xMax && yMin <= y && y <= yMax; }

    // Generates an appearance when the annotation needs one; annotObj is the
    // annotation dictionary, or null to fetch it.
    void generateAnnotAppearance(Object *annotObj);

  private:
    int isHidden(int printing);
    void readRect(Dict *dict);
    void readBorderStyle(Dict *dict);
    void readAppearance(Dict *dict);

    PDFDoc *doc;
    XRef *xref;
    Ref ref;
    GString *type;             // owned, may be null
    GString *appearanceState;  // owned
    Object appearance;         // unresolved; objNone when there is none
    GString *appearBuf;        // owned, may be null
    double xMin, yMin, xMax, yMax;
    int flags;
    AnnotBorderStyle *borderStyle;  // owned
    Object ocObj;                   // unresolved
    int ok;

    // Generated appearances (AnnotAppearance.cpp)
    // Each builds the appearance of one subtype from the annotation
    // dictionary annotObj and makes it the annotation's appearance; on
    // malformed geometry the annotation keeps the appearance it had.
    void generateLineAppearance(Object *annotObj);
    void generatePolyLineAppearance(Object *annotObj);
    void generatePolygonAppearance(Object *annotObj);
    void generateFreeTextAppearance(Object *annotObj);
    static AnnotLineEndType parseLineEndType(Object *obj);
    // The frame of every generator: writeContent appends the subtype's
    // content, or answers false to leave the appearance as it was.
    void generateAppearance(Object *annotObj, int (Annot::*writeContent)(Dict *dict), int withFont);
    int writeLine(Dict *dict);
    int writePolyLine(Dict *dict);
    int writePolygon(Dict *dict);
    int writeFreeText(Dict *dict);
    // A new appearBuf, opening with the opacity state when the dictionary
    // has a CA number (then stored in opacity, else null).
    void startAppearance(Dict *dict, Object *opacity);
    // Wraps appearBuf into the appearance with the resources the content
    // needs: the opacity state and, for text, the default font.
    void finishAppearance(Object *opacity, int withFont);
    int appendVertices(Dict *dict);
    void setLineStyle(AnnotBorderStyle *style, double *lineWidth);
    void setStrokeColor(double *color, int nComps);
    int setFillColor(Object *colorArray);
    void drawCircle(double cx, double cy, double r, const char *op);
    void adjustLineEndpoint(AnnotLineEndType endType, double x, double y, double dx, double dy,
                            double w, double *xOut, double *yOut);
    void drawLineArrow(AnnotLineEndType endType, double x, double y, double dx, double dy, double w,
                       int fill);
    void drawText(GString *text, GString *da, int quadding, double margin, int rot);
};

//------------------------------------------------------------------------
// Annots
//------------------------------------------------------------------------

class PageAnnots;

class Annots {
  public:
    // One empty slot per page of the document's catalog.
    Annots(PDFDoc *docA);
    ~Annots();

    Annots(const Annots &) = delete;
    Annots &operator=(const Annots &) = delete;

    // page is 1-based; a page or index out of range gives no annotation.
    int getNumAnnots(int page);
    Annot *getAnnot(int page, int i);
    Annot *find(int page, double x, double y);
    int findIdx(int page, double x, double y);
    void add(int page, Object *annotObj);
    void generateAnnotAppearances(int page);

  private:
    int validPage(int page) { return page >= 1 && page <= numPages; }
    PageAnnots *loadAnnots(int page);
    void loadFormFieldRefs();
    int isFormField(Ref ref);

    PDFDoc *doc;
    int numPages;
    PageAnnots **pageAnnots;  // owned, numPages entries
    // The document's form, whose fields and widgets the lists leave out;
    // asked for at the first page load.
    AcroForm *form;
    int formLoaded;
};

#endif
