// The optional-content (layer) state of a document.
//
// Only the entry point that drawing code consults is here so far: it cannot
// judge any entry yet, so everything is drawn.
#ifndef VARN_OPTIONALCONTENT_H
#define VARN_OPTIONALCONTENT_H

#include "pdf/Object.h"

class PDFDoc;

class OptionalContent {
  public:
    OptionalContent(PDFDoc *doc);
    ~OptionalContent();

    OptionalContent(const OptionalContent &) = delete;
    OptionalContent &operator=(const OptionalContent &) = delete;

    // Evaluates an unresolved OC entry: true with *visible set when it could
    // judge it, false (and *visible untouched) otherwise; the caller then
    // draws the content.
    int evalOCObject(Object *obj, int *visible);

  private:
    PDFDoc *doc;
};

#endif
