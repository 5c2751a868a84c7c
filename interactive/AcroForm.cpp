#include "interactive/AcroForm.h"

AcroForm *AcroForm::load(PDFDoc * /*docA*/, Catalog * /*catalog*/, Object * /*acroFormObjA*/) {
    return nullptr;
}

AcroForm::AcroForm(PDFDoc *docA, Object *acroFormObjA) : doc(docA) {
    acroFormObjA->copy(&acroFormObj);
}

AcroForm::~AcroForm() {
    acroFormObj.free();
}

void AcroForm::draw(int /*pageNum*/, Gfx * /*gfx*/, int /*printing*/) {}

AcroFormField::AcroFormField() {
    fieldRef.num = -1;
    fieldRef.gen = -1;
}

AcroFormField::~AcroFormField() {}
