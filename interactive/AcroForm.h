// The interactive form of a document.
//
// Only the entry points the catalog and the page display use are here so
// far: no form is built yet, so load() answers null and nothing is drawn.
#ifndef VARN_ACROFORM_H
#define VARN_ACROFORM_H

#include "pdf/Object.h"

class PDFDoc;
class Catalog;
class Gfx;
class GList;
class GString;
class GfxFont;
class GfxFontDict;

class AcroFormField;

//------------------------------------------------------------------------
// AcroForm
//------------------------------------------------------------------------

class AcroForm {
  public:
    // The form of the catalog's AcroForm entry, or null when there is none.
    static AcroForm *load(PDFDoc *docA, Catalog *catalog, Object *acroFormObjA);

    ~AcroForm();

    AcroForm(const AcroForm &) = delete;
    AcroForm &operator=(const AcroForm &) = delete;

    // Draws the widgets of every field on the page.
    void draw(int pageNum, Gfx *gfx, int printing);

    int getNumFields() { return 0; }
    AcroFormField *getField(int /*idx*/) { return nullptr; }

  private:
    AcroForm(PDFDoc *docA, Object *acroFormObjA);

    // Kept for the field tree that the forms work reads from it.
    [[maybe_unused]] PDFDoc *doc;
    Object acroFormObj;
};

//------------------------------------------------------------------------
// AcroFormField
//------------------------------------------------------------------------

class AcroFormField {
  public:
    ~AcroFormField();

    AcroFormField(const AcroFormField &) = delete;
    AcroFormField &operator=(const AcroFormField &) = delete;

    Ref getFieldRef() { return fieldRef; }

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

  private:
    AcroFormField();

    Ref fieldRef;
};

#endif
