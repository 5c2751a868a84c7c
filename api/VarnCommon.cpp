// The library's life cycle and settings, loading and releasing documents,
// and the per-handle text state.
#include "api/VarnCommon.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "pdf/Error.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "text/TextOutputDev.h"
#include "text/TextWord.h"

// The setters below store text switches in ctrl, which is process-wide and reaches a document when
// initTextData next makes or remakes its text device. A load creates the configuration object if
// there is none, allocates a handle and has a lambda construct the PDFDoc; pdfFree undoes this,
// text state first, then document, then handle. Exceptions from this work end in guardedVoid or in
// the catch of loadDocument, so callers see a result code or no effect. pdfInitLibrary has to run
// before the setters and loads that create a default configuration, since it returns at once when
// one exists.
TextOutputControl ctrl;

//------------------------------------------------------------------------
// shared helpers
//------------------------------------------------------------------------

void initLibraryIfNeeded() {
    if (globalParams) {
        return;
    }
    GlobalParams *params = new GlobalParams(nullptr);
    params->setErrQuiet(1);
    params->setupBaseFonts(nullptr);
    globalParams = params;
}

// Page numbers start at 1, so a curPage or annotPage of 0 fails here and reads as no page.
bool isPageOf(_PDFHandle *handle, int page) {
    return hasDoc(handle) && page >= 1 && page <= handle->doc->getNumPages();
}

bool haveTextEncoding() {
    UnicodeMap *map = globalParams ? globalParams->getTextEncoding() : nullptr;
    if (!map) {
        return false;
    }
    map->decRefCnt();
    return true;
}

char *copyForCaller(const char *bytes, int n) {
    // INT_MAX is refused because n + 1 would overflow. A length of 0 is fine and gives a one-byte
    // buffer holding the NUL.
    if (n < 0 || n == INT_MAX) {
        gMemError("copyForCaller");
    }
    char *p = (char *)gmalloc(n + 1);
    if (n > 0) {
        memcpy(p, bytes, n);
    }
    p[n] = '\0';
    return p;
}

char *takeForCaller(GString *s, int *len) {
    char *p;
    try {
        p = copyForCaller(s->getChars(), s->getLength());
    } catch (...) {
        delete s;
        throw;
    }
    *len = s->getLength();
    delete s;
    return p;
}

int growStringStream(TextStringStream *s, int n) {
    // Written as a subtraction so that len + n + 1 is computed only once it is known to fit in an
    // int. ok is sticky: after one refusal, later calls return 0 as well.
    if (!s->ok || n < 0 || s->len > INT_MAX - 1 - n) {
        s->ok = 0;
        return 0;
    }
    int needed = s->len + n + 1;
    if (needed <= s->size) {
        return 1;
    }
    int size = s->size;
    // With size 16, len 10 and n 30, needed is 41 and size goes to 32, then 64. The starting size
    // must be above zero, or doubling would not reach needed. Past INT_MAX / 2 the size jumps to
    // INT_MAX instead of overflowing.
    while (size < needed) {
        if (size > INT_MAX / 2) {
            size = INT_MAX;
            break;
        }
        size *= 2;
    }
    s->buf = (char *)grealloc(s->buf, size);
    s->size = size;
    return 1;
}

void writeToStringStream(void *stream, const char *text, int n) {
    TextStringStream *s = (TextStringStream *)stream;
    // Text that does not fit is dropped whole, and the caller is not told, so whoever started the
    // conversion must look at ok afterwards. No NUL is written here; growStringStream has kept a
    // byte free for it.
    if (n <= 0 || !growStringStream(s, n)) {
        return;
    }
    memcpy(s->buf + s->len, text, n);
    s->len += n;
}

//------------------------------------------------------------------------
// text state
//------------------------------------------------------------------------

void freeTextData(_PDFHandle *handle) {
    TextData *data = handle->textData;
    if (!data) {
        return;
    }
    delete data->wordList;
    delete data->textOut;
    gfree(data->formFieldIndex);
    delete data;
    handle->textData = nullptr;
}

static TextData *newTextData() {
    TextData *data = new TextData();
    data->textOut = nullptr;
    data->wordList = nullptr;
    data->curPage = 0;
    data->annotPage = 0;
    data->formFieldIndex = nullptr;
    data->numFormFields = -1;
    data->numVisibleChars = data->numInvisibleChars = data->numRemovedDupChars = 0;
    for (double &m : data->wordListDevToUser) {
        m = 0;
    }
    return data;
}

// The state is reused while mode and fixed pitch match those it was made with. The other switches
// in ctrl are not compared, so changing just clipText leaves an existing device as it is. A
// rebuild drops the word list, which ends a list the caller still holds, but the annotation page
// and the form field order carry over.
void initTextData(_PDFHandle *handle) {
    TextData *data = handle->textData;
    if (!data) {
        data = handle->textData = newTextData();
        handle->textDataFreeFn = freeTextData;
    } else if (ctrl.mode == data->control.mode && ctrl.fixedPitch == data->control.fixedPitch) {
        return;
    } else {
        // Each pointer is cleared right after its delete, so that if making the new device throws,
        // freeTextData does not delete the old objects again.
        delete data->wordList;
        data->wordList = nullptr;
        delete data->textOut;
        data->textOut = nullptr;
    }
    data->curPage = 0;
    TextOutputDev *dev = new TextOutputDev(nullptr, &ctrl, 0, 0);
    if (dev->isOk()) {
        data->textOut = dev;
    } else {
        delete dev;
    }
    data->control.mode = ctrl.mode;
    data->control.fixedPitch = ctrl.fixedPitch;
    data->numVisibleChars = data->numInvisibleChars = data->numRemovedDupChars = 0;
}

//------------------------------------------------------------------------
// library life cycle and settings
//------------------------------------------------------------------------

void pdfInitLibrary(const char *configFileName) {
    guardedVoid([&] {
        if (globalParams) {
            return;
        }
        // Setup runs on a local pointer, so a throw can delete it and leave globalParams null for
        // a later call to try again.
        GlobalParams *params = new GlobalParams(configFileName);
        try {
            params->setErrQuiet(1);
            params->setupBaseFonts(nullptr);
        } catch (...) {
            delete params;
            throw;
        }
        globalParams = params;
    });
}

void pdfCloseLibrary(void) {
    guardedVoid([] {
        delete globalParams;
        globalParams = nullptr;
        Object::memCheck(stderr);
    });
}

const char *pdfLibraryVersion(void) {
    return "0.1";
}

void pdfSetConfig(const char *line) {
    guardedVoid([&] {
        initLibraryIfNeeded();
        if (!line) {
            return;
        }
        // parseLine takes a writable buffer, so it gets a private copy, freed on both paths. The
        // "(none)" and 1 stand for the file name and line number, as this line comes from no file.
        char *buf = copyString(line);
        GString fileName("(none)");
        try {
            globalParams->parseLine(buf, &fileName, 1);
        } catch (...) {
            gfree(buf);
            throw;
        }
        gfree(buf);
    });
}

namespace {

// The caller's callback, reached through the library's own callback type.
struct CallerErrorCallback {
    VarnErrorCallback callback;
    void *data;
};
// Static storage matters: setErrorCallback is given this object's address, and forwardError gets
// it back on later errors. There is one callback for the whole process.
CallerErrorCallback callerErrorCallback;

// The public categories are the library's own, value for value.
static_assert((int)varnErrSyntaxWarning == (int)errSyntaxWarning &&
                  (int)varnErrConfigError == (int)errConfigError &&
                  (int)varnErrIOError == (int)errIOError &&
                  (int)varnErrInternalError == (int)errInternalError && numErrorCategories == 8,
              "VarnErrorCategory must follow ErrorCategory");

void forwardError(void *data, ErrorCategory category, int position, char *message) {
    CallerErrorCallback *caller = (CallerErrorCallback *)data;
    caller->callback(caller->data, (VarnErrorCategory)category, position, message);
}

}  // namespace

void pdfSetErrorCbk(VarnErrorCallback callback, void *data) {
    callerErrorCallback.callback = callback;
    callerErrorCallback.data = data;
    // forwardError calls through the stored pointer without a test, so a null callback has to
    // unregister it.
    if (callback) {
        setErrorCallback(forwardError, &callerErrorCallback);
    } else {
        setErrorCallback(nullptr, nullptr);
    }
}

void pdfSetTextEncoding(const char *encodingName) {
    guardedVoid([&] {
        initLibraryIfNeeded();
        if (encodingName) {
            globalParams->setTextEncoding(encodingName);
        }
    });
}

void pdfFreeMemory(void *p) {
    gfree(p);
}

//------------------------------------------------------------------------
// text switches
//------------------------------------------------------------------------

static void selectMode(int flag, TextLayoutMode on, TextLayoutMode off) {
    ctrl.mode = flag ? on : off;
}

void pdfSetTextReadingOrderMode(int flag) {
    selectMode(flag, layoutReadingOrder, layoutPhysical);
}
void pdfSetTextPhysicalLayoutMode(int flag) {
    selectMode(flag, layoutPhysical, layoutReadingOrder);
}
void pdfSetTextSimpleLayoutMode(int flag) {
    selectMode(flag, layoutSimple, layoutReadingOrder);
}
void pdfSetTextSimple2LayoutMode(int flag) {
    selectMode(flag, layoutSimple2, layoutReadingOrder);
}
void pdfSetTextTableLayoutMode(int flag) {
    selectMode(flag, layoutTable, layoutReadingOrder);
}
void pdfSetTextLinePrinterMode(int flag) {
    selectMode(flag, layoutLinePrinter, layoutReadingOrder);
}
void pdfSetTextRawMode(int flag) {
    selectMode(flag, layoutRaw, layoutReadingOrder);
}

// A pitch or spacing that is not a number never equals itself, so the text
// state would be rebuilt by every entry (freeing the word list the caller
// holds): anything not finite counts as unset.
static double finiteOrUnset(double v) {
    return std::isfinite(v) ? v : 0;
}

void pdfSetTextFixedPitch(double pitch) {
    ctrl.fixedPitch = finiteOrUnset(pitch);
}
void pdfSetTextFixedLineSpacing(double spacing) {
    ctrl.fixedLineSpacing = finiteOrUnset(spacing);
}
void pdfSetClipText(int flag) {
    ctrl.clipText = flag != 0;
}
void pdfSetDiscardDiagonalText(int flag) {
    ctrl.discardDiagonalText = flag != 0;
}
void pdfSetDiscardClippedText(int flag) {
    ctrl.discardClippedText = flag != 0;
}
void pdfSetDiscardInvisibleText(int flag) {
    ctrl.discardInvisibleText = flag != 0;
}

// The switches kept by the configuration object rather than by ctrl.
static void setConfigSwitch(void (GlobalParams::*set)(int), int flag) {
    // The configuration object must exist before the member pointer is applied to it. A non-zero
    // flag is passed on as 1.
    guardedVoid([&] {
        initLibraryIfNeeded();
        (globalParams->*set)(flag != 0);
    });
}

void pdfSetTextPageBreaks(int flag) {
    setConfigSwitch(&GlobalParams::setTextPageBreaks, flag);
}
void pdfSetTextKeepTinyChars(int flag) {
    setConfigSwitch(&GlobalParams::setTextKeepTinyChars, flag);
}
void pdfSetTextMapNumericCharNames(int flag) {
    setConfigSwitch(&GlobalParams::setMapNumericCharNames, flag);
}

//------------------------------------------------------------------------
// loading and releasing
//------------------------------------------------------------------------

static_assert((int)pdfLoadErrOpenFile == (int)docErrOpenFile &&
                  (int)pdfLoadErrBadCatalog == (int)docErrBadCatalog &&
                  (int)pdfLoadErrDamaged == (int)docErrDamaged &&
                  (int)pdfLoadErrEncrypted == (int)docErrEncrypted,
              "the load results are the document's error codes");

namespace {

// Opens the document through open (which gets the password, or null) and
// hands out the handle; on any failure *handleOut is null and nothing stays
// allocated.
template <typename Open>
int loadDocument(_PDFHandle **handleOut, const char *password, Open open) {
    _PDFHandle *handle = nullptr;
    GString *pw = nullptr;
    try {
        initLibraryIfNeeded();
        handle = (_PDFHandle *)gmalloc(sizeof(_PDFHandle));
        // gmalloc leaves the fields unset. They are cleared before the steps below can throw,
        // because the catch gives the handle to pdfFree, which reads them.
        handle->doc = nullptr;
        handle->textData = nullptr;
        handle->textDataFreeFn = nullptr;
        if (password) {
            pw = new GString(password);
        }
        handle->doc = open(pw);
        delete pw;
        // Cleared so that a later throw in this block does not delete the password twice.
        pw = nullptr;
        if (!handle->doc->isOk()) {
            // The code has to be read before pdfFree deletes the document. A failed document whose
            // code is 0 is reported as pdfLoadErrOpenFile, so that a failure does not return 0.
            int code = handle->doc->getErrorCode();
            pdfFree(handle);
            *handleOut = nullptr;
            return code ? code : pdfLoadErrOpenFile;
        }
        *handleOut = handle;
        return pdfLoadOk;
    } catch (...) {
        delete pw;
        pdfFree(handle);
        *handleOut = nullptr;
        return pdfLoadErrMemory;
    }
}

}  // namespace

int pdfLoadFileWithPassword(_PDFHandle **handleOut, const char *fileName, const char *password) {
    if (!handleOut) {
        return pdfLoadErrOpenFile;
    }
    *handleOut = nullptr;
    // The out pointer is already null here, so a refused argument does not leave the caller with
    // an old handle.
    if (!fileName) {
        return pdfLoadErrOpenFile;
    }
    return loadDocument(handleOut, password, [&](GString *pw) {
        GString *name = new GString(fileName);
        // The document adopts the name only once it is constructed.
        try {
            return new PDFDoc(name, pw, pw, nullptr);
        } catch (...) {
            delete name;
            throw;
        }
    });
}

int pdfLoadFile(_PDFHandle **handleOut, const char *fileName) {
    return pdfLoadFileWithPassword(handleOut, fileName, nullptr);
}

int pdfLoadMemWithPassword(_PDFHandle **handleOut, char *data, int dataLen, const char *password) {
    if (!handleOut) {
        return pdfLoadErrOpenFile;
    }
    *handleOut = nullptr;
    if (!data || dataLen <= 0) {
        return pdfLoadErrOpenFile;
    }
    return loadDocument(handleOut, password, [&](GString *pw) {
        Object dict;
        dict.initNull();
        MemStream *str = new MemStream(data, 0, (unsigned int)dataLen, &dict);
        // The document adopts the stream only once it is constructed.
        try {
            return new PDFDoc(str, pw, pw, nullptr);
        } catch (...) {
            delete str;
            throw;
        }
    });
}

int pdfLoadMem(_PDFHandle **handleOut, char *data, int dataLen) {
    return pdfLoadMemWithPassword(handleOut, data, dataLen, nullptr);
}

void pdfFree(_PDFHandle *handle) {
    if (!handle) {
        return;
    }
    guardedVoid([&] {
        // The text state goes while the document still exists. The function pointer is null until
        // initTextData has made a state.
        if (handle->textDataFreeFn) {
            handle->textDataFreeFn(handle);
        }
        delete handle->doc;
    });
    // This stands outside the guard, so the handle's memory is given back even if a step above
    // threw. It pairs with the gmalloc in loadDocument.
    gfree(handle);
}
