// What the exported functions share: the process-wide text switches, the
// document handle with its lazily built text state, the growing buffer
// behind string output, and the guards every entry uses.
#ifndef VARN_VARNCOMMON_H
#define VARN_VARNCOMMON_H

#include <VarnText.h>

#include "pdf/Object.h"
#include "text/TextOutputControl.h"

class GString;
class PDFDoc;
class TextOutputDev;
class TextWordList;

// The switches every text device the interface makes copies.
extern TextOutputControl ctrl;

struct TextData {
    TextOutputDev *textOut;  // owned, or null when it could not be made
    TextWordList *wordList;  // owned, or null
    // The mode and pitch textOut was made with.
    TextOutputControl control;
    int curPage;  // page held by textOut; 0 = none
    int annotPage;
    int *formFieldIndex;  // owned, or null
    int numFormFields;    // -1 = not built yet
    int numVisibleChars;
    int numInvisibleChars;
    int numRemovedDupChars;
    // Device-to-user matrix of wordList's page, kept with the list so that
    // the user-space word boxes never need the device again.
    double wordListDevToUser[6];
};

struct _PDFHandle {
    PDFDoc *doc;  // owned, never null in a returned handle
    TextData *textData;
    void (*textDataFreeFn)(_PDFHandle *handle);
};

// The buffer behind string output; ok drops to 0 when it cannot grow.
struct TextStringStream {
    char *buf;
    int len;
    int size;
    int ok;
};

// Creates the library's configuration object when there is none.
void initLibraryIfNeeded();

// Creates the text state, or rebuilds it when the mode or fixed pitch of
// ctrl changed since it was made.
void initTextData(_PDFHandle *handle);
void freeTextData(_PDFHandle *handle);

// The output function of string conversion (stream: a TextStringStream).
void writeToStringStream(void *stream, const char *text, int n);
// Makes room for n more bytes and the final NUL; 0 when the size would
// pass the int range.
int growStringStream(TextStringStream *s, int n);

// A new NUL-terminated copy of n bytes for the caller, who frees it with
// pdfFreeMemory.
char *copyForCaller(const char *bytes, int n);
// The same for a string the library made: s is deleted on every path, and
// its length is stored in *len once the copy exists.
char *takeForCaller(GString *s, int *len);

// Whether the handle has a document.
inline bool hasDoc(_PDFHandle *handle) {
    return handle && handle->doc;
}
// Whether page lies in 1..page count.
bool isPageOf(_PDFHandle *handle, int page);
// Whether the configured text encoding exists.
bool haveTextEncoding();

// An Object freed when the holder goes, also when an exception passes.
class ObjectHolder {
  public:
    ObjectHolder() { obj.initNull(); }
    ~ObjectHolder() { obj.free(); }
    ObjectHolder(const ObjectHolder &) = delete;
    ObjectHolder &operator=(const ObjectHolder &) = delete;
    Object obj;
};

// Runs body, turning exhausted memory into the entry's failure value.
template <typename T, typename F>
T guarded(T failure, F body) {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}
template <typename F>
void guardedVoid(F body) {
    try {
        body();
    } catch (...) {
    }
}

#endif
