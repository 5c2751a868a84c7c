// The exported functions over a document's interactive content: the
// annotations of a selected page, the form fields with their order, the raw
// XFA data, the optional-content layers and the embedded files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/VarnCommon.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "interactive/AcroForm.h"
#include "interactive/Annot.h"
#include "interactive/OptionalContent.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/StreamReading.h"
#include "pdf/TextString.h"
#include "pdf/XRef.h"

namespace {

// The opaque handles of the header are the library's own objects.
Annot *annotOf(PDFAnnot *annot) {
    // The cast changes the pointer's type and nothing else: no reference is taken and null stays
    // null, so the exported functions test for null before they call a member.
    return reinterpret_cast<Annot *>(annot);
}
AcroFormField *fieldOf(PDFFormField *field) {
    return reinterpret_cast<AcroFormField *>(field);
}
OptionalContentGroup *groupOf(PDFLayer *layer) {
    return reinterpret_cast<OptionalContentGroup *>(layer);
}
OCDisplayNode *nodeOf(PDFLayerOrderNode *node) {
    return reinterpret_cast<OCDisplayNode *>(node);
}

// Code points in the configured text encoding, as a new string for the
// caller; null without an encoding.
char *encodeForCaller(const unsigned int *u, int n, int *len) {
    UnicodeMap *map = globalParams ? globalParams->getTextEncoding() : nullptr;
    if (!map) {
        return nullptr;
    }
    // This is on the heap because takeForCaller takes it over at the end and deletes it. Until
    // then the catch has to do so, and the map's reference is given back on both paths.
    GString *out = new GString();
    try {
        char buf[8];
        for (int i = 0; i < n; ++i) {
            // mapUnicode runs as an argument of append, so buf is filled by the time append reads
            // it. Its result is the byte count for this one code point.
            out->append(buf, map->mapUnicode(u[i], buf, sizeof(buf)));
        }
    } catch (...) {
        map->decRefCnt();
        delete out;
        throw;
    }
    map->decRefCnt();
    return takeForCaller(out, len);
}

// The same for a code-point array the library made, which is freed.
char *encodeAndFree(unsigned int *u, int n, int *len) {
    char *p;
    try {
        p = encodeForCaller(u, n, len);
    } catch (...) {
        gfree(u);
        throw;
    }
    gfree(u);
    return p;
}

AcroForm *formOf(_PDFHandle *handle) {
    return hasDoc(handle) ? handle->doc->getCatalog()->getForm() : nullptr;
}

OptionalContent *optContentOf(_PDFHandle *handle) {
    return hasDoc(handle) ? handle->doc->getOptionalContent() : nullptr;
}

// Builds the handle's field order when it is not built yet; false when the
// text state could not be made.
bool prepareFieldOrder(_PDFHandle *handle) {
    // If this cannot allocate, the exception passes to the guard in the calling function. A
    // rebuild of the text device keeps numFormFields and formFieldIndex, so a sorted order
    // outlives a change of layout mode.
    initTextData(handle);
    TextData *data = handle->textData;
    if (data->numFormFields >= 0) {
        return true;
    }
    AcroForm *form = handle->doc->getCatalog()->getForm();
    if (!form) {
        data->numFormFields = 0;
        return true;
    }
    int n = form->getNumFields();
    data->formFieldIndex = (int *)gmallocn(n > 0 ? n : 1, sizeof(int));
    for (int i = 0; i < n; ++i) {
        // The order starts as the form's own, position i naming field i; pdfSortFormFields later
        // rearranges these numbers.
        data->formFieldIndex[i] = i;
    }
    // The count is set last: if the allocation throws, it stays -1 and the next call builds the
    // order again.
    data->numFormFields = n;
    return true;
}

// What the row-major order compares, read once per field.
struct FieldPlace {
    // Records are found by field number, not by position in the order, because the field numbers
    // are what the sort moves about.
    int page;
    double yMin;
    double xMin;
};

double orderable(double v) {
    // A NaN compares false with each number, which breaks the strict weak ordering that std::sort
    // requires. Counting it as 0 keeps the comparison consistent.
    return std::isnan(v) ? 0 : v;
}

int usageState(OCUsageState state) {
    switch (state) {
        case usageStateOn:
            return 1;
        case usageStateOff:
            return 0;
        default:
            return -1;
    }
}

// Appends str's bytes to buf; false when the total would pass limit bytes.
bool appendStream(Stream *str, GString *buf, int limit) {
    int truncated = 0;
    // The limit covers the total across calls: with a limit of 100 and 70 bytes in buf, this
    // stream may add 30. A longer one is refused whole and leaves buf as it was.
    GString *bytes = readStreamToString(str, limit - buf->getLength(), &truncated);
    if (!truncated) {
        buf->append(bytes);
    }
    delete bytes;
    return !truncated;
}

bool validEmbeddedFile(_PDFHandle *handle, int i) {
    return hasDoc(handle) && i >= 0 && i < handle->doc->getCatalog()->getNumEmbeddedFiles();
}

}  // namespace

//------------------------------------------------------------------------
// annotations
//------------------------------------------------------------------------

void pdfBuildAnnotList(_PDFHandle *handle, int page) {
    guardedVoid([&]() {
        if (!isPageOf(handle, page)) {
            return;
        }
        initTextData(handle);
        // No list is made here. The page number is remembered, and pdfGetNumAnnots and pdfGetAnnot
        // use it to ask the document. It is kept apart from curPage, the page held by the text
        // device.
        handle->textData->annotPage = page;
    });
}

int pdfGetNumAnnots(_PDFHandle *handle) {
    return guarded(0, [&]() {
        // Before a page is selected annotPage is 0, which isPageOf rejects, so the count is then
        // 0.
        if (!hasDoc(handle) || !handle->textData ||
            !isPageOf(handle, handle->textData->annotPage)) {
            return 0;
        }
        return handle->doc->getAnnots()->getNumAnnots(handle->textData->annotPage);
    });
}

PDFAnnot *pdfGetAnnot(_PDFHandle *handle, int i) {
    return guarded((PDFAnnot *)nullptr, [&]() -> PDFAnnot * {
        // The count is 0 for a null handle, a missing text state or no selected page. Each index
        // is then rejected, so the pointers followed below are known to exist.
        if (i < 0 || i >= pdfGetNumAnnots(handle)) {
            return nullptr;
        }
        Annot *annot = handle->doc->getAnnots()->getAnnot(handle->textData->annotPage, i);
        return reinterpret_cast<PDFAnnot *>(annot);
    });
}

const char *pdfGetAnnotType(PDFAnnot *annot) {
    if (!annot || !annotOf(annot)->getType()) {
        return nullptr;
    }
    // These characters belong to the annotation and must not be freed by the caller, unlike the
    // string from pdfGetAnnotContent.
    return annotOf(annot)->getType()->getChars();
}

void pdfGetAnnotRect(PDFAnnot *annot, double *xMin, double *yMin, double *xMax, double *yMax) {
    // A null annotation gives a rectangle of zeros. The outputs are written together or, if one of
    // the pointers is null, not at all.
    double v[4] = {0, 0, 0, 0};
    if (annot) {
        annotOf(annot)->getRect(&v[0], &v[1], &v[2], &v[3]);
    }
    if (xMin && yMin && xMax && yMax) {
        *xMin = v[0];
        *yMin = v[1];
        *xMax = v[2];
        *yMax = v[3];
    }
}

char *pdfGetAnnotContent(PDFAnnot *annot, int *len) {
    if (len) {
        *len = 0;
    }
    return guarded((char *)nullptr, [&]() -> char * {
        if (!annot || !len) {
            return nullptr;
        }
        ObjectHolder dict, contents;
        // The order of the two tests matters, as getObject fills dict before the second one reads
        // it. Contents that is not a string gives null, while an empty string still gives a copy,
        // of length 0, if there is a text encoding.
        if (!annotOf(annot)->getObject(&dict.obj)->isDict() ||
            !dict.obj.getDict()->lookup("Contents", &contents.obj, 0)->isString()) {
            return nullptr;
        }
        TextString text(contents.obj.getString());
        return encodeForCaller(text.getUnicode(), text.getLength(), len);
    });
}

//------------------------------------------------------------------------
// forms
//------------------------------------------------------------------------

const char *pdfGetFormType(_PDFHandle *handle) {
    return guarded((const char *)nullptr, [&]() -> const char * {
        AcroForm *form = formOf(handle);
        return form ? form->getType() : nullptr;
    });
}

const char *pdfGetFormType2(_PDFHandle *handle) {
    return guarded((const char *)nullptr, [&]() -> const char * {
        if (!hasDoc(handle)) {
            return nullptr;
        }
        Catalog *catalog = handle->doc->getCatalog();
        Object *acroForm = catalog->getAcroForm();
        // Unlike pdfGetFormType, this goes by the catalog's own entry and answers with fixed
        // strings. A document without a form dictionary is "none"; null is left for a missing
        // document or a failure.
        if (!acroForm->isDict()) {
            return "none";
        }
        ObjectHolder xfa;
        // The lookup fills xfa.obj and tests it for an array; if that fails, the second test asks
        // the same object whether it is a stream. With neither, the form counts as a plain
        // AcroForm.
        if (!acroForm->getDict()->lookup("XFA", &xfa.obj, 0)->isArray() && !xfa.obj.isStream()) {
            return "AcroForm";
        }
        return catalog->getNeedsRendering() ? "dynamic XFA" : "static XFA";
    });
}

char *pdfExtractXFAData(_PDFHandle *handle, int *len) {
    return guarded((char *)nullptr, [&]() -> char * {
        // Extraction obeys the document's copy permission, so null can also mean that copying is
        // not allowed.
        if (!hasDoc(handle) || !len || !handle->doc->getXRef()->okToCopy(0)) {
            return nullptr;
        }
        Object *acroForm = handle->doc->getCatalog()->getAcroForm();
        ObjectHolder xfa;
        if (!acroForm->isDict() ||
            (!acroForm->getDict()->lookup("XFA", &xfa.obj, 0)->isStream() && !xfa.obj.isArray())) {
            return nullptr;
        }
        // The packets are held whole, so they get the budget of any stream
        // read into memory.
        int limit = handle->doc->getMaxInMemoryStreamSize();
        if (limit > GString::maxLength) {
            limit = GString::maxLength;
        }
        GString *buf = new GString();
        bool ok = true;
        try {
            if (xfa.obj.isStream()) {
                ok = appendStream(xfa.obj.getStream(), buf, limit);
            } else {
                Array *a = xfa.obj.getArray();
                // The array alternates packet names and streams, so the data sits at odd indexes:
                // of four entries, 1 and 3 are joined in that order. An entry that is not a stream
                // is skipped, and the loop ends as soon as one does not fit.
                for (int i = 1; ok && i < a->getLength(); i += 2) {
                    ObjectHolder packet;
                    if (a->get(i, &packet.obj, 0)->isStream()) {
                        ok = appendStream(packet.obj.getStream(), buf, limit);
                    }
                }
            }
        } catch (...) {
            delete buf;
            throw;
        }
        // Too much data gives null and not the packets read so far, which the caller could take
        // for the complete form.
        if (!ok) {
            error(errSyntaxError, -1, "XFA data is too large");
            delete buf;
            return nullptr;
        }
        return takeForCaller(buf, len);
    });
}

int pdfGetNumFormFields(_PDFHandle *handle) {
    return guarded(0, [&]() {
        if (!hasDoc(handle) || !prepareFieldOrder(handle)) {
            return 0;
        }
        return handle->textData->numFormFields;
    });
}

PDFFormField *pdfGetFormField(_PDFHandle *handle, int i) {
    return guarded((PDFFormField *)nullptr, [&]() -> PDFFormField * {
        if (!hasDoc(handle) || !prepareFieldOrder(handle)) {
            return nullptr;
        }
        TextData *data = handle->textData;
        AcroForm *form = handle->doc->getCatalog()->getForm();
        if (!form || i < 0 || i >= data->numFormFields) {
            return nullptr;
        }
        // i is a position in the current order, not a field number. With formFieldIndex {2, 0, 1},
        // i = 0 returns field 2. An index taken before pdfSortFormFields may therefore name
        // another field afterwards.
        return reinterpret_cast<PDFFormField *>(form->getField(data->formFieldIndex[i]));
    });
}

void pdfSortFormFields(_PDFHandle *handle) {
    guardedVoid([&]() {
        if (!hasDoc(handle) || !prepareFieldOrder(handle)) {
            return;
        }
        TextData *data = handle->textData;
        AcroForm *form = handle->doc->getCatalog()->getForm();
        if (!form || data->numFormFields <= 0) {
            return;
        }
        std::vector<FieldPlace> places(form->getNumFields());
        for (size_t i = 0; i < places.size(); ++i) {
            AcroFormField *field = form->getField((int)i);
            double xMin, yMin, xMax, yMax;
            field->getBBox(&xMin, &yMin, &xMax, &yMax);
            places[i] = {field->getPageNum(), orderable(yMin), orderable(xMin)};
        }
        // Pages ascend, then the larger yMin comes first, since y grows upward in PDF user space,
        // then the smaller xMin. Fields 0, 1 and 2 on one page at (300, 700), (72, 700) and (72,
        // 100) end up as {1, 0, 2}. Rows must match exactly: a yMin of 700.5 goes ahead of 700
        // whatever the x. Fields equal in all three values have no fixed order, as std::sort is
        // not stable.
        std::sort(data->formFieldIndex, data->formFieldIndex + data->numFormFields,
                  [&](int a, int b) {
                      const FieldPlace &pa = places[a], &pb = places[b];
                      if (pa.page != pb.page) {
                          return pa.page < pb.page;
                      }
                      if (pa.yMin != pb.yMin) {
                          return pa.yMin > pb.yMin;
                      }
                      return pa.xMin < pb.xMin;
                  });
    });
}

const char *pdfGetFormFieldType(PDFFormField *field) {
    return field ? fieldOf(field)->getType() : nullptr;
}

char *pdfGetFormFieldName(PDFFormField *field, int *len) {
    return guarded((char *)nullptr, [&]() -> char * {
        if (!field || !len) {
            return nullptr;
        }
        int n;
        unsigned int *u = fieldOf(field)->getName(&n);
        return encodeAndFree(u, n, len);
    });
}

char *pdfGetFormFieldValue(PDFFormField *field, int *len) {
    return guarded((char *)nullptr, [&]() -> char * {
        if (!field || !len) {
            return nullptr;
        }
        int n;
        unsigned int *u = fieldOf(field)->getValue(&n);
        // A null array means the field has no value, and the caller gets null. Otherwise
        // encodeAndFree frees the array, even when encoding fails.
        return u ? encodeAndFree(u, n, len) : nullptr;
    });
}

void pdfGetFormFieldBBox(PDFFormField *field, int *page, double *xMin, double *yMin, double *xMax,
                         double *yMax) {
    guardedVoid([&]() {
        // If one output is missing, none is written. The box is read into v first, so a throw
        // there leaves the outputs alone as well.
        if (!field || !page || !xMin || !yMin || !xMax || !yMax) {
            return;
        }
        double v[4];
        fieldOf(field)->getBBox(&v[0], &v[1], &v[2], &v[3]);
        *page = fieldOf(field)->getPageNum();
        *xMin = v[0];
        *yMin = v[1];
        *xMax = v[2];
        *yMax = v[3];
    });
}

int pdfGetFormFieldMaxLength(PDFFormField *field) {
    return guarded(0, [&]() { return field ? fieldOf(field)->getMaxLen() : 0; });
}

//------------------------------------------------------------------------
// layers
//------------------------------------------------------------------------

int pdfGetNumLayers(_PDFHandle *handle) {
    OptionalContent *optContent = optContentOf(handle);
    return optContent ? optContent->getNumOCGs() : 0;
}

PDFLayer *pdfGetLayer(_PDFHandle *handle, int i) {
    // A count above i also proves that the optional content exists, so its pointer needs no test
    // of its own below.
    if (i < 0 || i >= pdfGetNumLayers(handle)) {
        return nullptr;
    }
    return reinterpret_cast<PDFLayer *>(optContentOf(handle)->getOCG(i));
}

char *pdfGetLayerName(_PDFHandle * /*handle*/, PDFLayer *layer, int *len) {
    if (len) {
        *len = 0;
    }
    return guarded((char *)nullptr, [&]() -> char * {
        if (!layer || !len) {
            return nullptr;
        }
        return encodeForCaller(groupOf(layer)->getName(), groupOf(layer)->getNameLength(), len);
    });
}

int pdfGetLayerVisibility(_PDFHandle * /*handle*/, PDFLayer *layer) {
    return layer && groupOf(layer)->getState() ? 1 : 0;
}

void pdfSetLayerVisibility(_PDFHandle *handle, PDFLayer *layer, int visible) {
    // A null handle is accepted further down: the layer is still switched, but no text state is
    // marked for redrawing. Pass the handle the layer came from.
    if (!layer) {
        return;
    }
    groupOf(layer)->setState(visible != 0);
    // The page the text state holds was drawn with the old visibility; the
    // next word list or rectangle query must draw it again.
    if (handle && handle->textData) {
        handle->textData->curPage = 0;
    }
}

int pdfGetLayerViewState(_PDFHandle * /*handle*/, PDFLayer *layer) {
    // A null layer gives 0, the same as off, while -1 stands for a layer whose usage state is
    // neither on nor off.
    return layer ? usageState(groupOf(layer)->getViewState()) : 0;
}

int pdfGetLayerPrintState(_PDFHandle * /*handle*/, PDFLayer *layer) {
    return layer ? usageState(groupOf(layer)->getPrintState()) : 0;
}

PDFLayerOrderNode *pdfGetLayerOrderRoot(_PDFHandle *handle) {
    OptionalContent *optContent = optContentOf(handle);
    return optContent ? reinterpret_cast<PDFLayerOrderNode *>(optContent->getDisplayRoot())
                      : nullptr;
}

int pdfGetLayerOrderIsName(_PDFHandle * /*handle*/, PDFLayerOrderNode *node) {
    // A node without a group is a plain heading, and pdfGetLayerOrderLayer returns null for it. A
    // null node gives 0 here.
    return node && !nodeOf(node)->getOCG() ? 1 : 0;
}

char *pdfGetLayerOrderName(_PDFHandle * /*handle*/, PDFLayerOrderNode *node, int *len) {
    if (len) {
        *len = 0;
    }
    return guarded((char *)nullptr, [&]() -> char * {
        if (!node || !len) {
            return nullptr;
        }
        return encodeForCaller(nodeOf(node)->getName(), nodeOf(node)->getNameLength(), len);
    });
}

PDFLayer *pdfGetLayerOrderLayer(_PDFHandle * /*handle*/, PDFLayerOrderNode *node) {
    return node ? reinterpret_cast<PDFLayer *>(nodeOf(node)->getOCG()) : nullptr;
}

int pdfGetLayerOrderNumChildren(_PDFHandle * /*handle*/, PDFLayerOrderNode *node) {
    return node ? nodeOf(node)->getNumChildren() : 0;
}

PDFLayerOrderNode *pdfGetLayerOrderChild(_PDFHandle * /*handle*/, PDFLayerOrderNode *node, int i) {
    // Children are numbered from 0, so a node with 2 of them accepts 0 and 1. A walk of the tree
    // starts at pdfGetLayerOrderRoot, which may be null.
    if (!node || i < 0 || i >= nodeOf(node)->getNumChildren()) {
        return nullptr;
    }
    return reinterpret_cast<PDFLayerOrderNode *>(nodeOf(node)->getChild(i));
}

//------------------------------------------------------------------------
// embedded files
//------------------------------------------------------------------------

int pdfGetNumEmbeddedFiles(_PDFHandle *handle) {
    return guarded(
        0, [&]() { return hasDoc(handle) ? handle->doc->getCatalog()->getNumEmbeddedFiles() : 0; });
}

char *pdfGetEmbeddedFileName(_PDFHandle *handle, int i, int *len) {
    if (len) {
        *len = 0;
    }
    return guarded((char *)nullptr, [&]() -> char * {
        // File indexes start at 0, unlike page numbers; one outside the count gives null with *len
        // at 0.
        if (!len || !validEmbeddedFile(handle, i)) {
            return nullptr;
        }
        Catalog *catalog = handle->doc->getCatalog();
        return encodeForCaller(catalog->getEmbeddedFileName(i),
                               catalog->getEmbeddedFileNameLength(i), len);
    });
}

int pdfSaveEmbeddedFile(_PDFHandle *handle, int i, const char *path) {
    return guarded(0, [&]() {
        if (!path || !validEmbeddedFile(handle, i)) {
            return 0;
        }
        return handle->doc->saveEmbeddedFile(i, path) ? 1 : 0;
    });
}

char *pdfGetEmbeddedFileMem(_PDFHandle *handle, int i, int *len) {
    return guarded((char *)nullptr, [&]() -> char * {
        if (!len || !validEmbeddedFile(handle, i)) {
            return nullptr;
        }
        // The size goes into a local first, so *len changes only when there is a buffer to go with
        // it.
        int size = 0;
        char *bytes = handle->doc->getEmbeddedFileMem(i, &size);
        if (!bytes) {
            return nullptr;
        }
        *len = size;
        return bytes;
    });
}
