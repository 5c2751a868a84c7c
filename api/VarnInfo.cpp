// Document information, page geometry and permissions: questions about a
// loaded document that need no text extraction.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "api/VarnCommon.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/TextString.h"
#include "pdf/XRef.h"

namespace {

// Answers are read from the loaded document on each call, and nothing is cached in the handle. The
// string getters fetch a value into ObjectHolder objects that free it on return, and give the
// caller a new string; the page getters turn a handle and a page number into a Page and pass it to
// a small lambda. UnicodeMapHolder gives back its reference to the text encoding however a getter
// ends, and cannot be copied, as two holders would release one reference twice. A missing document
// yields null, 0 or, for the page count, -1.
class UnicodeMapHolder {
  public:
    UnicodeMapHolder() : map(globalParams ? globalParams->getTextEncoding() : nullptr) {}
    ~UnicodeMapHolder() {
        if (map) {
            map->decRefCnt();
        }
    }
    UnicodeMapHolder(const UnicodeMapHolder &) = delete;
    UnicodeMapHolder &operator=(const UnicodeMapHolder &) = delete;
    UnicodeMap *map;
};

// The Info dictionary's value for key, fetched into holder; null unless the
// Info entry is a dictionary that has key.
Object *lookupInfo(_PDFHandle *handle, const char *key, ObjectHolder *info, ObjectHolder *value) {
    // The holders belong to the caller because the returned pointer points into value and is good
    // only as long as value lives.
    handle->doc->getXRef()->getDocInfo(&info->obj);
    if (!info->obj.isDict()) {
        return nullptr;
    }
    // From here the result is non-null whatever the lookup stored, so callers still have to test
    // its type.
    info->obj.getDict()->lookup(key, &value->obj, 0);
    return &value->obj;
}

char *encodeTextString(GString *pdfText, UnicodeMap *map, int *len) {
    TextString text(pdfText);
    GString out;
    char buf[8];
    // Code points are encoded one at a time into an eight-byte buffer, and mapUnicode returns how
    // many bytes it used. The length therefore counts bytes, not characters: in UTF-8, a single e
    // with an acute accent gives 2.
    for (int i = 0; i < text.getLength(); ++i) {
        int n = map->mapUnicode(text.getUnicode()[i], buf, sizeof(buf));
        out.append(buf, n);
    }
    *len = out.getLength();
    return copyForCaller(out.getChars(), out.getLength());
}

Page *pageOf(_PDFHandle *handle, int page) {
    return isPageOf(handle, page) ? handle->doc->getCatalog()->getPage(page) : nullptr;
}

PDFRectangle *namedBox(Page *page, const char *boxName) {
    // A null page comes from pageOf for a bad handle or number. Names match in upper or lower
    // case, and an unknown name gives null too, so boxValue needs one test for all of these.
    if (!page || !boxName) {
        return nullptr;
    }
    if (!strcasecmp(boxName, "media")) {
        return page->getMediaBox();
    }
    if (!strcasecmp(boxName, "crop")) {
        return page->getCropBox();
    }
    if (!strcasecmp(boxName, "bleed")) {
        return page->getBleedBox();
    }
    if (!strcasecmp(boxName, "trim")) {
        return page->getTrimBox();
    }
    if (!strcasecmp(boxName, "art")) {
        return page->getArtBox();
    }
    return nullptr;
}

// get(page) for a page of the document, else failure.
template <typename T, typename Get>
T pageValue(_PDFHandle *handle, int page, T failure, Get get) {
    return guarded(failure, [&] {
        Page *p = pageOf(handle, page);
        return p ? get(p) : failure;
    });
}

template <typename Get>
double boxValue(_PDFHandle *handle, int page, const char *boxName, Get get) {
    return guarded(0.0, [&] {
        PDFRectangle *box = namedBox(pageOf(handle, page), boxName);
        return box ? get(box) : 0.0;
    });
}

}  // namespace

//------------------------------------------------------------------------
// information dictionary and catalog
//------------------------------------------------------------------------

char *pdfGetInfoString(_PDFHandle *handle, const char *key, int *len) {
    // Without len nothing is looked up. Otherwise *len is 0 before the work starts, and the null
    // returns inside the lambda leave it so.
    if (!len) {
        return nullptr;
    }
    *len = 0;
    return guarded((char *)nullptr, [&]() -> char * {
        if (!hasDoc(handle) || !key) {
            return nullptr;
        }
        UnicodeMapHolder encoding;
        if (!encoding.map) {
            error(errConfigError, -1, "Couldn't get text encoding");
            return nullptr;
        }
        ObjectHolder info, value;
        Object *obj = lookupInfo(handle, key, &info, &value);
        if (!obj || !obj->isString()) {
            return nullptr;
        }
        // obj points into value, so the encoded copy has to be made before this lambda returns and
        // the holders free their objects.
        return encodeTextString(obj->getString(), encoding.map, len);
    });
}

char *pdfGetTitle(_PDFHandle *handle, int *len) {
    return pdfGetInfoString(handle, "Title", len);
}
char *pdfGetSubject(_PDFHandle *handle, int *len) {
    return pdfGetInfoString(handle, "Subject", len);
}
char *pdfGetKeywords(_PDFHandle *handle, int *len) {
    return pdfGetInfoString(handle, "Keywords", len);
}
char *pdfGetAuthor(_PDFHandle *handle, int *len) {
    return pdfGetInfoString(handle, "Author", len);
}
char *pdfGetCreator(_PDFHandle *handle, int *len) {
    return pdfGetInfoString(handle, "Creator", len);
}
char *pdfGetProducer(_PDFHandle *handle, int *len) {
    return pdfGetInfoString(handle, "Producer", len);
}

// The six outputs are written together at the end, so after a return of 0 they still hold what the
// caller put there.
int pdfGetInfoDate(_PDFHandle *handle, const char *key, int *year, int *month, int *day, int *hour,
                   int *minute, int *second) {
    return guarded(0, [&] {
        if (!hasDoc(handle) || !key || !year || !month || !day || !hour || !minute || !second) {
            return 0;
        }
        ObjectHolder info, value;
        Object *obj = lookupInfo(handle, key, &info, &value);
        if (!obj || !obj->isString()) {
            return 0;
        }
        // sscanf needs a terminated string; the GString always is.
        const char *s = obj->getString()->getChars();
        // The prefix is optional, and the length test comes first so that both characters are
        // known to be part of the string.
        if (obj->getString()->getLength() >= 2 && s[0] == 'D' && s[1] == ':') {
            s += 2;
        }
        // These defaults stand in for what a short date leaves out: month and day start at 1, the
        // time at 0. "D:2024" yields 2024, 1, 1, 0, 0, 0.
        int f[6] = {0, 1, 1, 0, 0, 0};
        // The widths split an unbroken run of digits: 20240315093000 becomes 2024, 3, 15, 9, 30,
        // 0. Scanning stops at the first part that does not match and leaves the rest at the
        // defaults, so just the year is required. Text after the seconds, such as a time zone
        // offset, is ignored, and the numbers are not checked for range.
        if (sscanf(s, "%4d%2d%2d%2d%2d%2d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) < 1) {
            return 0;
        }
        *year = f[0];
        *month = f[1];
        *day = f[2];
        *hour = f[3];
        *minute = f[4];
        *second = f[5];
        return 1;
    });
}

int pdfGetCreationDate(_PDFHandle *handle, int *year, int *month, int *day, int *hour, int *minute,
                       int *second) {
    return pdfGetInfoDate(handle, "CreationDate", year, month, day, hour, minute, second);
}

int pdfGetModDate(_PDFHandle *handle, int *year, int *month, int *day, int *hour, int *minute,
                  int *second) {
    return pdfGetInfoDate(handle, "ModDate", year, month, day, hour, minute, second);
}

int pdfGetNumInfoFields(_PDFHandle *handle) {
    return guarded(0, [&] {
        if (!hasDoc(handle)) {
            return 0;
        }
        ObjectHolder info;
        handle->doc->getXRef()->getDocInfo(&info.obj);
        // The count bounds the index taken by pdfGetInfoFieldName: with 3 fields the valid indexes
        // are 0 to 2.
        return info.obj.isDict() ? info.obj.getDict()->getLength() : 0;
    });
}

char *pdfGetInfoFieldName(_PDFHandle *handle, int i) {
    return guarded((char *)nullptr, [&]() -> char * {
        if (!hasDoc(handle)) {
            return nullptr;
        }
        ObjectHolder info;
        handle->doc->getXRef()->getDocInfo(&info.obj);
        if (!info.obj.isDict() || i < 0 || i >= info.obj.getDict()->getLength()) {
            return nullptr;
        }
        // The key is held by the dictionary, which info may free on return, so the caller gets a
        // copy. Its bytes do not pass through the text encoding.
        const char *key = info.obj.getDict()->getKey(i);
        return copyForCaller(key, (int)strlen(key));
    });
}

char *pdfGetMetadata(_PDFHandle *handle, int *len) {
    if (len) {
        *len = 0;
    }
    return guarded((char *)nullptr, [&]() -> char * {
        if (!hasDoc(handle) || !len) {
            return nullptr;
        }
        GString *meta = handle->doc->getCatalog()->readMetadata();
        if (!meta) {
            return nullptr;
        }
        // The metadata is handed over as read, with no conversion to the text encoding. meta is
        // gone after this call.
        return takeForCaller(meta, len);
    });
}

double pdfGetPDFVersion(_PDFHandle *handle) {
    return hasDoc(handle) ? handle->doc->getPDFVersion() : 0;
}

int pdfIsTagged(_PDFHandle *handle) {
    // The test is whether the structure tree root is a dictionary; its contents are not looked at.
    return hasDoc(handle) && handle->doc->getCatalog()->getStructTreeRoot()->isDict() ? 1 : 0;
}

int pdfFileIsDamaged(_PDFHandle *handle) {
    return hasDoc(handle) && handle->doc->getXRef()->isRepaired() ? 1 : 0;
}

int pdfUsesJavaScript(_PDFHandle *handle) {
    return guarded(
        0, [&] { return hasDoc(handle) && handle->doc->getCatalog()->usesJavaScript() ? 1 : 0; });
}

char *pdfGetViewerPreference(_PDFHandle *handle, const char *name, int *len) {
    if (!len) {
        return nullptr;
    }
    *len = 0;
    return guarded((char *)nullptr, [&]() -> char * {
        if (!hasDoc(handle) || !name) {
            return nullptr;
        }
        // The catalog keeps the entry as written, which may be a reference.
        ObjectHolder prefs;
        handle->doc->getCatalog()->getViewerPreferences()->fetch(handle->doc->getXRef(), &prefs.obj,
                                                                 0);
        if (!prefs.obj.isDict()) {
            return nullptr;
        }
        ObjectHolder value;
        prefs.obj.getDict()->lookup(name, &value.obj, 0);
        GString text;
        // Three kinds of value have a text form here: a boolean gives true or false, a name its
        // characters, and an integer its decimal digits, so 2 becomes "2" with length 1. Other
        // kinds give null.
        if (value.obj.isBoolean()) {
            text.append(value.obj.getBoolean() ? "true" : "false");
        } else if (value.obj.isName()) {
            text.append(value.obj.getName());
        } else if (value.obj.isInteger()) {
            text.appendf("{0:d}", value.obj.getInteger());
        } else {
            return nullptr;
        }
        *len = text.getLength();
        return copyForCaller(text.getChars(), text.getLength());
    });
}

//------------------------------------------------------------------------
// pages
//------------------------------------------------------------------------

int pdfGetNumPages(_PDFHandle *handle) {
    // -1 sets a missing document apart from one that has no pages.
    return hasDoc(handle) ? handle->doc->getNumPages() : -1;
}

// This reports the media box, while pdfGetPageWidth and pdfGetPageHeight report the crop box, so
// the two can differ for one page. No user unit or rotation is applied here.
int pdfGetPageSize(_PDFHandle *handle, int page, double *width, double *height) {
    return guarded(0, [&] {
        Page *p = pageOf(handle, page);
        if (!p || !width || !height) {
            return 0;
        }
        *width = p->getMediaWidth();
        *height = p->getMediaHeight();
        return 1;
    });
}

// A result of 0 can be a real edge, as many boxes start at 0, or the sign of a bad page or box
// name. The same holds for the three functions that follow.
double pdfGetPageBoxXMin(_PDFHandle *handle, int page, const char *boxName) {
    return boxValue(handle, page, boxName, [](PDFRectangle *b) { return b->x1; });
}
double pdfGetPageBoxYMin(_PDFHandle *handle, int page, const char *boxName) {
    return boxValue(handle, page, boxName, [](PDFRectangle *b) { return b->y1; });
}
double pdfGetPageBoxXMax(_PDFHandle *handle, int page, const char *boxName) {
    return boxValue(handle, page, boxName, [](PDFRectangle *b) { return b->x2; });
}
double pdfGetPageBoxYMax(_PDFHandle *handle, int page, const char *boxName) {
    return boxValue(handle, page, boxName, [](PDFRectangle *b) { return b->y2; });
}

double pdfGetPageWidth(_PDFHandle *handle, int page) {
    return pageValue(handle, page, 0.0, [](Page *p) { return p->getCropWidth(); });
}
double pdfGetPageHeight(_PDFHandle *handle, int page) {
    return pageValue(handle, page, 0.0, [](Page *p) { return p->getCropHeight(); });
}
int pdfGetPageRotation(_PDFHandle *handle, int page) {
    return pageValue(handle, page, 0, [](Page *p) { return p->getRotate(); });
}
// A result of 0 means the page was not found, so test for it before using the value as a scale
// factor.
double pdfGetPageUserUnit(_PDFHandle *handle, int page) {
    return pageValue(handle, page, 0.0, [](Page *p) { return p->getUserUnit(); });
}

//------------------------------------------------------------------------
// permissions
//------------------------------------------------------------------------

int pdfOkToPrint(_PDFHandle *handle) {
    return hasDoc(handle) && handle->doc->getXRef()->okToPrint(0) ? 1 : 0;
}
int pdfOkToChange(_PDFHandle *handle) {
    return hasDoc(handle) && handle->doc->getXRef()->okToChange(0) ? 1 : 0;
}
// Here the answer just informs the caller, whereas pdfExtractXFAData makes the same okToCopy test
// itself and returns null when it fails.
int pdfOkToExtractText(_PDFHandle *handle) {
    return hasDoc(handle) && handle->doc->getXRef()->okToCopy(0) ? 1 : 0;
}
int pdfOkToAddNotes(_PDFHandle *handle) {
    return hasDoc(handle) && handle->doc->getXRef()->okToAddNotes(0) ? 1 : 0;
}
