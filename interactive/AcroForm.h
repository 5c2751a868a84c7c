// The interactive form of a document: a flat list of its terminal fields
// (in practice one widget each), with what the exported interface, the
// annotation store and the appearance generators ask of them.
//
// The catalog loads the form once; every accessor then reads the document
// afresh, so nothing here changes after loading.
#ifndef VARN_ACROFORM_H
#define VARN_ACROFORM_H

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "pdf/Object.h"

class Array;
class Catalog;
class Dict;
class GList;
class GString;
class Gfx;
class GfxFont;
class GfxFontDict;
class PDFDoc;
class TextString;
class XFAField;
class XFAFieldBarcodeInfo;
class XFAScanner;

class AcroFormField;

enum AcroFormFieldType {
    fieldTypePushButton,
    fieldTypeRadioButton,
    fieldTypeCheckbox,
    fieldTypeFileSelect,
    fieldTypeMultilineText,
    fieldTypeText,
    fieldTypeBarcode,
    fieldTypeComboBox,
    fieldTypeListBox,
    fieldTypeSignature
};

// The Ff bits the library reads.
enum {
    fieldFlagMultiline = 0x1000,
    fieldFlagRadio = 0x8000,
    fieldFlagPushbutton = 0x10000,
    fieldFlagCombo = 0x20000,
    fieldFlagFileSelect = 0x100000,
    fieldFlagComb = 0x1000000
};

// One indirect annotation reference of a page.
struct AcroFormAnnotPage {
    int annotNum;
    int annotGen;
    int pageNum;  // 1-based
};

//------------------------------------------------------------------------
// AcroForm
//------------------------------------------------------------------------

class AcroForm {
  public:
    // The form of the catalog's AcroForm entry (or, without one, of the
    // pages' widget annotations); null when there is no usable form.
    static AcroForm *load(PDFDoc *docA, Catalog *catalog, Object *acroFormObjA);

    ~AcroForm();

    AcroForm(const AcroForm &) = delete;
    AcroForm &operator=(const AcroForm &) = delete;

    // "static XFA" or "AcroForm".
    const char *getType();

    int getNumFields();
    // 0 <= i < getNumFields() (not checked); borrowed.
    AcroFormField *getField(int i);
    // The first field (list order) on page pg whose box holds (x, y), edges
    // included; null / -1 when none.
    AcroFormField *findField(int pg, double x, double y);
    int findFieldIdx(int pg, double x, double y);

    // The page whose Annots array lists the reference annotRef (first one
    // wins); 0 when it is not a reference or no page lists it.
    int lookupAnnotPage(Object *annotRef);

    // Whether ref is a field's own reference or one of the widgets a field
    // holds in its Kids: the form draws those, the annotation lists leave
    // them out.
    int isWidgetRef(Object *ref);

    int getNeedAppearances() { return needAppearances; }
    XFAScanner *getXFAScanner() { return xfaScanner; }
    Dict *getAcroFormDict() { return acroFormObj.getDict(); }
    PDFDoc *getDoc() { return doc; }

    // Appearances (AcroFormAppearance.cpp)
    // Draws the widgets of every field that lie on page pageNum.
    void draw(int pageNum, Gfx *gfx, int printing);

  private:
    class Visited;

    AcroForm(PDFDoc *docA, Object *acroFormObjA);
    // load's body; *made holds the form while it is being built.
    static AcroForm *loadForm(PDFDoc *docA, Catalog *catalog, Object *acroFormObjA,
                              AcroForm **made);

    void readAnnotPages(Catalog *catalog);
    void scanField(Object *node, Visited *visited, int depth);
    void scanUnreachedWidgets(Visited *visited);
    void addField(AcroFormField *field);
    void addWidgetRef(Object *ref);

    PDFDoc *doc;
    Object acroFormObj;  // a dictionary (empty when the catalog has none)
    int needAppearances;
    GList *annotPages;       // [AcroFormAnnotPage], owned
    GList *fields;           // [AcroFormField], owned
    XFAScanner *xfaScanner;  // owned, may be null
    int isStaticXFA;

    // Lookups over annotPages and the fields' and widgets' references,
    // keyed by object number and generation.
    std::unordered_map<uint64_t, int> annotPageIndex;
    std::unordered_set<uint64_t> widgetRefs;
};

//------------------------------------------------------------------------
// AcroFormField
//------------------------------------------------------------------------

class AcroFormField {
  public:
    // A new field from the node fieldRefA (normally an indirect reference),
    // or null after a message.
    static AcroFormField *load(AcroForm *acroFormA, Object *fieldRefA);

    ~AcroFormField();

    AcroFormField(const AcroFormField &) = delete;
    AcroFormField &operator=(const AcroFormField &) = delete;

    // The type name ("Text", "Checkbox", ...).
    const char *getType();
    AcroFormFieldType getAcroFormFieldType() { return type; }
    // New code-point arrays (gfree); getValue gives null and *length 0
    // without a value.
    unsigned int *getName(int *length);
    unsigned int *getValue(int *length);
    // 1-based page of the widget; 0 when no page lists it.
    int getPageNum();
    // The widget's Rect, normalised; all 0 when it is unusable.
    void getBBox(double *xMin, double *yMin, double *xMax, double *yMax);
    // The inherited MaxLen, -1 without one.
    int getMaxLen();
    unsigned int getFlags() { return flags; }
    int getTypeFromParent() { return typeFromParent; }
    XFAField *getXFAField() { return xfaField; }
    AcroForm *getAcroForm() { return acroForm; }
    Dict *getFieldDict() { return fieldObj.getDict(); }

    // Each stores into out (which the caller frees) and returns it.
    Object *getFieldRef(Object *out);
    Object *getParentRef(Object *out);
    Object *getAnnotObj(Object *out);
    Object *getValueObj(Object *out);
    // key from the field, else its ancestors (at most 50), else the
    // AcroForm dictionary.
    Object *fieldLookup(const char *key, Object *out);
    Object *fieldLookup(Dict *dict, const char *key, Object *out);
    Object *getResources(Object *out);
    Object *getAnnotResources(Dict *annot, Object *out);
    // The form's DR merged with the field's own DR (the field's entries win).
    Object *buildDefaultResourceDict(Object *out);

    // Default appearance string.
    Ref findFontName(char *name);
    void getFont(Ref *fontRef, double *fontSize);
    void getColor(double *r, double *g, double *b);
    // Splits at PDF white space only; the caller deletes the GStrings and
    // the list.
    static GList *tokenize(GString *s);

    // Code-point helpers.
    static unsigned int *utf8ToUnicode(GString *s, int *length);
    static GString *unicodeToLatin1(unsigned int *u, int n);
    // Exact comparisons: s has exactly n bytes / characters equal to u.
    static int unicodeStringEqual(unsigned int *u, int n, GString *s);
    static int unicodeStringEqual(unsigned int *u, int n, const char *s);
    // Whether u is a prefix of s (an empty u is a prefix of everything).
    static int unicodeStringIsPrefix(unsigned int *u, int n, const char *s);

    // Picture clauses (AcroFormPicture.cpp): the value formatted by an XFA
    // picture clause, as a new string; a copy of the value when it cannot be
    // formatted.
    static GString *pictureFormatDateTime(GString *value, GString *picture);
    static GString *pictureFormatNumber(GString *value, GString *picture);
    static GString *pictureFormatText(GString *value, GString *picture);
    // Whether s has n ASCII digits from start on (true when n <= 0).
    static bool isValidInt(GString *s, int start, int n);
    // The value of the digits from start on, at most n of them; 0 without.
    static int convertInt(GString *s, int start, int n);

    // Text layout (AcroFormText.cpp)
    // Lays text out in the box w x h (before rotation by rot degrees) in the
    // font and size of the DA string, or in a size chosen to fit, and
    // appends the text operators to appearBuf.  quadding: 0 left, 1 centred,
    // 2 right; vAlign: 0 top, 1 middle, 2 middle of the ascent, 3 bottom;
    // comb > 0 sets one character per cell of comb cells.
    static void drawText(GString *text, GString *da, GfxFontDict *fontDict, int multiline, int comb,
                         int quadding, int vAlign, int txField, int forceZapfDingbats, int rot,
                         double x, double y, double w, double h, double border, int whiteBackground,
                         GString *appearBuf);
    // The line of text that starts at byte start, at most wMax wide unless a
    // single word is wider: its end (exclusive), its width and where the
    // next line starts.
    static void getNextLine(GString *text, int start, GfxFont *font, double fontSize, double wMax,
                            int *end, double *width, int *next);
    // The DA string's tokens with the index of its font operator (tfIdx, -1
    // when none), its matrix operator (tmIdx, -1 when none), the font and the
    // size it names.  A font the resources lack is replaced by the default
    // font; addMissingTf appends a default "Tf" when the DA has none.
    static GList *parseDA(GString *da, GfxFontDict *fontDict, int forceZapfDingbats,
                          int addMissingTf, int *tfIdx, int *tmIdx, GfxFont **font,
                          double *fontSize);
    // Metrics at a font size: the advance of one byte, of a whole string, and
    // the ascent and descent (a missing font stands for a plain sans face).
    static double charAdvance(GfxFont *font, int c, double fontSize);
    static double textWidth(GString *text, GfxFont *font, double fontSize);
    static double fontAscent(GfxFont *font, double fontSize);
    static double fontDescent(GfxFont *font, double fontSize);

    // Appearances (AcroFormAppearance.cpp)
    // Draws the field's widgets that lie on page pg.
    void draw(int pg, Gfx *gfx, int printing);
    // Draws one widget, from its own appearance unless the form needs
    // appearances or the field has an XFA value.
    void drawAnnot(int pg, Gfx *gfx, int printing, Object *annotRef, Object *annotObj);
    void drawExistingAppearance(Gfx *gfx, Dict *annot, double xMin, double yMin, double xMax,
                                double yMax);
    void drawNewAppearance(Gfx *gfx, Dict *annot, double xMin, double yMin, double xMax,
                           double yMax);
    // The content of the appearance generated for the widget annot, w x h,
    // appended to appearBuf, and the resources it needs.
    void writeNewAppearance(Dict *annot, double w, double h, GString *appearBuf, Object *resources);
    static void drawListBox(GString **options, int *selected, int n, int topIdx, GString *da,
                            GfxFontDict *fontDict, int quadding, double xMin, double yMin,
                            double xMax, double yMax, double border, GString *appearBuf);
    // A colour operator of the array's 1, 3 or 4 components, lightened
    // (adjust +1) or darkened (-1).
    static void setColor(Array *color, int fill, int adjust, GString *appearBuf);
    static void drawCircle(double cx, double cy, double r, const char *paintOp, GString *appearBuf);
    static void drawCircleTopLeft(double cx, double cy, double r, GString *appearBuf);
    static void drawCircleBottomRight(double cx, double cy, double r, GString *appearBuf);

    // Barcodes (AcroFormBarcode.cpp)
    // Appends the barcode of text (Latin-1 bytes) for the XFA barcode
    // record, in the box (xMin, yMin)-(xMax, yMax) turned by rot degrees,
    // with its human-readable line in the DA font when the record's text
    // location asks for one.
    static void drawBarcode(GString *text, GString *da, GfxFontDict *fontDict, int rot, double xMin,
                            double yMin, double xMax, double yMax, XFAFieldBarcodeInfo *barcode,
                            GString *appearBuf);

  private:
    // Appearances (AcroFormAppearance.cpp)
    struct AppearanceContext;
    void getTextAlignment(int defaultVAlign, int *quadding, int *vAlign);
    void drawButton(AppearanceContext *ctx, unsigned int *value, int valueLen);
    void drawTextField(AppearanceContext *ctx, unsigned int *value, int valueLen);
    void drawChoiceField(AppearanceContext *ctx, unsigned int *value, int valueLen);
    void drawSignatureField(AppearanceContext *ctx);

    AcroFormField(AcroForm *acroFormA, Object *fieldRefA, Object *fieldObjA,
                  AcroFormFieldType typeA, TextString *fullNameA, unsigned int flagsA,
                  int typeFromParentA, XFAField *xfaFieldA);

    AcroForm *acroForm;
    Object fieldRef;
    Object fieldObj;
    AcroFormFieldType type;
    TextString *fullName;  // owned
    unsigned int flags;
    int typeFromParent;
    XFAField *xfaField;  // owned by the form's XFA scanner, may be null
};

#endif
