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

  private:
    AcroFormField();

    Ref fieldRef;
};

#endif
