#include "interactive/OptionalContent.h"

OptionalContent::OptionalContent(PDFDoc *docA) : doc(docA) {}

OptionalContent::~OptionalContent() {}

int OptionalContent::evalOCObject(Object * /*obj*/, int * /*visible*/) {
    return false;
}
