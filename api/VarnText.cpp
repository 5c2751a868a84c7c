// Text conversion of page ranges, text in rectangles, and word lists with
// their per-word attributes.
#include <cstdio>
#include <cstring>

#include "api/VarnCommon.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"
#include "text/TextChar.h"
#include "text/TextOutputDev.h"
#include "text/TextWord.h"

namespace {

// A PDFWord pointer is a TextWord pointer under an opaque type. pdfGetWord makes the cast the
// other way, so the two must stay a matching pair.
TextWord *textWord(PDFWord *word) {
    return reinterpret_cast<TextWord *>(word);
}

bool okToCopy(_PDFHandle *handle) {
    return handle->doc->getXRef()->okToCopy(0);
}

// The page range a conversion displays; first > last when there is none.
void clampRange(_PDFHandle *handle, int firstPage, int lastPage, int *first, int *last) {
    // With 10 pages, a request for 0 to 5 gives 1 to 5, and 3 to 0 gives 3 to 10, because a last
    // page before the first means through to the end. A request for 12 to 15 gives 12 to 10, which
    // displayRange skips.
    int n = handle->doc->getNumPages();
    *first = firstPage < 1 ? 1 : firstPage;
    *last = (*first <= lastPage && lastPage < n) ? lastPage : n;
}

void copyCounters(TextData *data, TextOutputDev *dev) {
    TextPage *page = dev->getTextPage();
    // A device without a page leaves the counts of the earlier run in place.
    if (!page) {
        return;
    }
    data->numVisibleChars = page->getNumVisibleChars();
    data->numInvisibleChars = page->getNumInvisibleChars();
    data->numRemovedDupChars = page->getNumRemovedDupChars();
}

// Displays the range at 72 dpi, unrotated, clipped to the crop box.
void displayRange(_PDFHandle *handle, TextOutputDev *dev, int first, int last) {
    if (first <= last) {
        handle->doc->displayPages(dev, first, last, 72, 72, 0, 0, 1, 0, nullptr, nullptr);
    }
}

// Whether a conversion may run: a document that permits copying, and an
// output encoding to write in.
bool canConvert(_PDFHandle *handle) {
    if (!hasDoc(handle)) {
        return false;
    }
    // The conversions later pass handle->textData to copyCounters, which writes through it
    // unchecked, so it has to be set up first.
    initTextData(handle);
    if (!okToCopy(handle)) {
        return false;
    }
    if (!haveTextEncoding()) {
        error(errConfigError, -1, "Couldn't get text encoding");
        return false;
    }
    return true;
}

// The output of file conversion: the file stays open in the caller's hands
// so that a failed write or close is seen.
struct FileSink {
    FILE *f;
    // Drops to 0 at the first short write and stays there.
    int ok;
};

// The output callback given to TextOutputDev. After a failed write the remaining text is dropped,
// and the test for n > 0 keeps a negative count from turning into a huge size_t.
void writeToFileSink(void *stream, const char *text, int n) {
    FileSink *sink = (FileSink *)stream;
    if (sink->ok && n > 0 && fwrite(text, 1, (size_t)n, sink->f) != (size_t)n) {
        sink->ok = 0;
    }
}

// Reports whether all the text reached the file. The flush or close stands first in each condition
// so that it runs even when an earlier write failed. Standard output is flushed but left open, as
// the rest of the process may still use it.
int finishFileSink(FileSink *sink, bool isStdout) {
    int ok = sink->ok;
    if (isStdout) {
        ok = fflush(sink->f) == 0 && !ferror(sink->f) && ok;
    } else {
        ok = fclose(sink->f) == 0 && ok;
    }
    return ok;
}

// The rectangle and word-list entries' page: displayed on the handle's text
// device unless it holds that page already.  Null when the entry must fail.
TextData *preparePage(_PDFHandle *handle, int page) {
    if (!hasDoc(handle)) {
        return nullptr;
    }
    initTextData(handle);
    TextData *data = handle->textData;
    if (!data->textOut || !okToCopy(handle) || !isPageOf(handle, page)) {
        return nullptr;
    }
    if (page != data->curPage) {
        // The word list describes the page being replaced, so it goes before the new page is
        // displayed. PDFWord pointers taken from it are dead from here on.
        delete data->wordList;
        data->wordList = nullptr;
        // Zero matches no page, so if displaying ends early the next call displays again instead
        // of taking a half-filled device for a finished page.
        data->curPage = 0;
        displayRange(handle, data->textOut, page, page);
        data->curPage = page;
    }
    return data;
}

// Sorts each axis on its own, so any two opposite corners become the minimum and maximum corners.
void orderCorners(double *x0, double *y0, double *x1, double *y1) {
    if (*x0 > *x1) {
        double t = *x0;
        *x0 = *x1;
        *x1 = t;
    }
    if (*y0 > *y1) {
        double t = *y0;
        *y0 = *y1;
        *y1 = t;
    }
}

// Converts both corners in place. The y axis may run the other way in device space, which can turn
// a minimum into a maximum, so callers order the corners after this step and not before it.
void userRectToDev(TextOutputDev *dev, double *x0, double *y0, double *x1, double *y1) {
    dev->cvtUserToDev(*x0, *y0, x0, y0);
    dev->cvtUserToDev(*x1, *y1, x1, y1);
}

char *rectText(_PDFHandle *handle, int page, double x0, double y0, double x1, double y1, int *len,
               bool userSpace) {
    if (!len) {
        return nullptr;
    }
    *len = 0;
    // The lambda captures the coordinates by reference, but they are this function's own
    // parameters, so converting and sorting them does not reach the caller.
    return guarded((char *)nullptr, [&]() -> char * {
        TextData *data = preparePage(handle, page);
        if (!data) {
            return nullptr;
        }
        if (userSpace) {
            userRectToDev(data->textOut, &x0, &y0, &x1, &y1);
        }
        orderCorners(&x0, &y0, &x1, &y1);
        GString *text = data->textOut->getText(x0, y0, x1, y1);
        // Copied before the null test, so the counters describe this page even when no text comes
        // back.
        copyCounters(data, data->textOut);
        if (!text) {
            return nullptr;
        }
        return takeForCaller(text, len);
    });
}

// Replaces the handle's word list with the one make builds, keeping the
// page's matrix with it.
template <typename Make>
void buildWordList(_PDFHandle *handle, int page, Make make) {
    // When preparePage refuses the request, for instance for a page outside the document, the
    // existing list stays. Once another page has been displayed the old list is already gone,
    // whatever make does.
    guardedVoid([&] {
        TextData *data = preparePage(handle, page);
        if (!data) {
            return;
        }
        TextWordList *list = make(data->textOut);
        // The old list is deleted only after make has returned, so if make ends early the handle
        // still points at a live list.
        delete data->wordList;
        data->wordList = list;
        // storeUserBox needs this matrix to convert word boxes. The byte count comes from the
        // destination array, so the device's matrix must hold at least as many elements.
        memcpy(data->wordListDevToUser, data->textOut->getDefaultInverseCTM(),
               sizeof(data->wordListDevToUser));
        copyCounters(data, data->textOut);
    });
}

// Whether the handle holds a word list.  Without one a word pointer the
// caller still has may point into a deleted list, so it is not touched.
bool haveWordList(_PDFHandle *handle) {
    return handle && handle->textData && handle->textData->wordList;
}

// Stores the device box (xMin, yMin, xMax, yMax) in user space of the word
// list's page, ordered.
void storeUserBox(_PDFHandle *handle, const double *box, double *xMin, double *yMin, double *xMax,
                  double *yMax) {
    // With the matrix 1 0 0 -1 0 792, the device box (72, 92, 172, 112) gives the corners (72,
    // 700) and (172, 680). Ordering them then yields (72, 680, 172, 700). The caller must have
    // checked haveWordList, since textData is used here without a test.
    const double *m = handle->textData->wordListDevToUser;
    double x0 = m[0] * box[0] + m[2] * box[1] + m[4];
    double y0 = m[1] * box[0] + m[3] * box[1] + m[5];
    double x1 = m[0] * box[2] + m[2] * box[3] + m[4];
    double y1 = m[1] * box[2] + m[3] * box[3] + m[5];
    orderCorners(&x0, &y0, &x1, &y1);
    *xMin = x0;
    *yMin = y0;
    *xMax = x1;
    *yMax = y1;
}

// Writes through all four pointers, so haveBoxOutputs has to be checked first.
void zeroBox(double *xMin, double *yMin, double *xMax, double *yMax) {
    *xMin = *yMin = *xMax = *yMax = 0;
}

bool haveBoxOutputs(double *xMin, double *yMin, double *xMax, double *yMax) {
    return xMin && yMin && xMax && yMax;
}

// Returns -1 without a list, which callers can tell apart from 0 for a page that has no words.
int wordListCount(_PDFHandle *handle) {
    if (!haveWordList(handle)) {
        return -1;
    }
    return handle->textData->wordList->getLength();
}

}  // namespace

//------------------------------------------------------------------------
// conversion and rectangles
//------------------------------------------------------------------------

int pdfConvertToTextFile(_PDFHandle *handle, int firstPage, int lastPage, const char *fileName) {
    if (!fileName) {
        return 0;
    }
    // The sink and the device are declared outside the guarded block so that the cleanup below
    // runs however that block ends.
    FileSink sink = {nullptr, 1};
    bool isStdout = !strcmp(fileName, "-");
    TextOutputDev *dev = nullptr;
    int result = guarded(0, [&] {
        if (!canConvert(handle)) {
            return 0;
        }
        // Opened only after canConvert has agreed, because "wb" empties an existing file and a
        // refused conversion should not cost the caller its contents.
        sink.f = isStdout ? stdout : fopen(fileName, "wb");
        if (!sink.f) {
            error(errIOError, -1, "Couldn't open text file '{0:s}'", fileName);
            return 0;
        }
        dev = new TextOutputDev(writeToFileSink, &sink, &ctrl);
        if (!dev->isOk()) {
            return 0;
        }
        int first, last;
        clampRange(handle, firstPage, lastPage, &first, &last);
        displayRange(handle, dev, first, last);
        copyCounters(handle->textData, dev);
        return 1;
    });
    // The device holds a pointer to sink and writes through it, so it is destroyed before the file
    // is closed.
    delete dev;
    if (sink.f) {
        // finishFileSink is called first so that the file is closed even when result is already 0.
        result = finishFileSink(&sink, isStdout) && result;
        if (!result && !isStdout) {
            error(errIOError, -1, "Couldn't write text file '{0:s}'", fileName);
        }
    }
    return result;
}

// Returns a NUL-terminated buffer that passes to the caller, with len not counting the terminator.
// A range that starts past the last page gives an empty string, while null means the conversion
// failed.
char *pdfConvertToTextString(_PDFHandle *handle, int firstPage, int lastPage, int *len) {
    if (!len) {
        return nullptr;
    }
    *len = 0;
    TextStringStream stream = {nullptr, 0, 0, 1};
    TextOutputDev *dev = nullptr;
    char *result = guarded((char *)nullptr, [&]() -> char * {
        if (!canConvert(handle)) {
            return nullptr;
        }
        stream.buf = (char *)gmalloc(1024);
        stream.size = 1024;
        dev = new TextOutputDev(writeToStringStream, &stream, &ctrl);
        if (!dev->isOk()) {
            return nullptr;
        }
        int first, last;
        clampRange(handle, firstPage, lastPage, &first, &last);
        displayRange(handle, dev, first, last);
        copyCounters(handle->textData, dev);
        // No text is added here. The call makes sure buf has room at index len for the terminator,
        // and a failure gives up the whole text.
        if (!growStringStream(&stream, 0)) {
            return nullptr;
        }
        stream.buf[stream.len] = '\0';
        return stream.buf;
    });
    delete dev;
    // On failure the buffer stays with this function and is freed here, and len keeps the 0 stored
    // at the start.
    if (!result) {
        gfree(stream.buf);
        return nullptr;
    }
    *len = stream.len;
    return result;
}

// The rectangle is in device space as displayRange sets it up: 72 dpi, unrotated.
// pdfExtractTextFromRect2 takes user space instead.
char *pdfExtractTextFromRect(_PDFHandle *handle, int page, double x0, double y0, double x1,
                             double y1, int *len) {
    return rectText(handle, page, x0, y0, x1, y1, len, false);
}

char *pdfExtractTextFromRect2(_PDFHandle *handle, int page, double x0, double y0, double x1,
                              double y1, int *len) {
    return rectText(handle, page, x0, y0, x1, y1, len, true);
}

//------------------------------------------------------------------------
// word lists and counters
//------------------------------------------------------------------------

void pdfBuildWordList(_PDFHandle *handle, int page) {
    buildWordList(handle, page, [](TextOutputDev *dev) { return dev->makeWordList(); });
}

void pdfBuildWordListFromRect2(_PDFHandle *handle, int page, double x0, double y0, double x1,
                               double y1) {
    buildWordList(handle, page, [&](TextOutputDev *dev) {
        // This runs inside make, after preparePage has displayed the page, because the conversion
        // depends on the page the device currently holds.
        userRectToDev(dev, &x0, &y0, &x1, &y1);
        orderCorners(&x0, &y0, &x1, &y1);
        return dev->makeWordListForRect(x0, y0, x1, y1);
    });
}

// Returns 1 when primaryLR is set, -1 when it is not, and 0 when there is no word list.
int pdfGetPrimaryDirection(_PDFHandle *handle) {
    if (wordListCount(handle) < 0) {
        return 0;
    }
    return handle->textData->wordList->primaryLR ? 1 : -1;
}

int pdfGetNumWords(_PDFHandle *handle) {
    int n = wordListCount(handle);
    return n < 0 ? 0 : n;
}

PDFWord *pdfGetWord(_PDFHandle *handle, int i) {
    // Without a list the count is -1, so every index fails this test and the list is not touched.
    if (i < 0 || i >= wordListCount(handle)) {
        return nullptr;
    }
    // The word remains part of the list. The pointer is good only until the list is rebuilt or
    // another page is displayed.
    return reinterpret_cast<PDFWord *>(handle->textData->wordList->get(i));
}

// The three counters describe the latest conversion, rectangle or word list that reached
// copyCounters, and read 0 while the handle has no textData.
int pdfGetNumVisibleChars(_PDFHandle *handle) {
    return handle && handle->textData ? handle->textData->numVisibleChars : 0;
}
int pdfGetNumInvisibleChars(_PDFHandle *handle) {
    return handle && handle->textData ? handle->textData->numInvisibleChars : 0;
}
int pdfGetNumRemovedDupChars(_PDFHandle *handle) {
    return handle && handle->textData ? handle->textData->numRemovedDupChars : 0;
}

//------------------------------------------------------------------------
// word accessors
//------------------------------------------------------------------------

char *pdfGetWordText(PDFWord *word, int *len) {
    if (!word || !len) {
        return nullptr;
    }
    return guarded((char *)nullptr, [&]() -> char * {
        GString *text = textWord(word)->getText();
        return takeForCaller(text, len);
    });
}

// Like the other accessors that take no handle, this can check only for null. The caller must not
// pass a word whose list has been replaced.
int pdfGetWordLength(PDFWord *word) {
    return word ? textWord(word)->getLength() : 0;
}

// The characters are not handed over through takeForCaller as in pdfGetWordText, so the caller
// must not free them.
const char *pdfGetWordFontName(PDFWord *word) {
    if (!word || !textWord(word)->getFontInfo()) {
        return nullptr;
    }
    GString *name = textWord(word)->getFontInfo()->getFontName();
    return name ? name->getChars() : nullptr;
}

void pdfGetWordColor(PDFWord *word, double *r, double *g, double *b) {
    if (word && r && g && b) {
        textWord(word)->getColor(r, g, b);
    }
}

void pdfGetWordBox(PDFWord *word, double *xMin, double *yMin, double *xMax, double *yMax) {
    // With a null argument the outputs keep their old values, whereas pdfGetWordBox2 zeroes them.
    if (word && haveBoxOutputs(xMin, yMin, xMax, yMax)) {
        textWord(word)->getBBox(xMin, yMin, xMax, yMax);
    }
}

void pdfGetWordBox2(_PDFHandle *handle, PDFWord *word, double *xMin, double *yMin, double *xMax,
                    double *yMax) {
    if (!haveBoxOutputs(xMin, yMin, xMax, yMax)) {
        return;
    }
    // Zeroed before the remaining checks, so a refused call gives an empty box instead of leftover
    // values.
    zeroBox(xMin, yMin, xMax, yMax);
    if (!word || !haveWordList(handle)) {
        return;
    }
    double box[4];
    textWord(word)->getBBox(&box[0], &box[1], &box[2], &box[3]);
    storeUserBox(handle, box, xMin, yMin, xMax, yMax);
}

void pdfGetWordCharBox(PDFWord *word, int i, double *xMin, double *yMin, double *xMax,
                       double *yMax) {
    if (word && i >= 0 && i < textWord(word)->getLength() &&
        haveBoxOutputs(xMin, yMin, xMax, yMax)) {
        textWord(word)->getCharBBox(i, xMin, yMin, xMax, yMax);
    }
}

void pdfGetWordCharBox2(_PDFHandle *handle, PDFWord *word, int i, double *xMin, double *yMin,
                        double *xMax, double *yMax) {
    if (!haveBoxOutputs(xMin, yMin, xMax, yMax)) {
        return;
    }
    zeroBox(xMin, yMin, xMax, yMax);
    // haveWordList must come before getLength, which reads the word and would touch freed memory
    // if the list were gone.
    if (!word || !haveWordList(handle) || i < 0 || i >= textWord(word)->getLength()) {
        return;
    }
    double box[4];
    textWord(word)->getCharBBox(i, &box[0], &box[1], &box[2], &box[3]);
    storeUserBox(handle, box, xMin, yMin, xMax, yMax);
}

int pdfGetWordSpaceAfter(PDFWord *word) {
    return word ? textWord(word)->getSpaceAfter() : 0;
}

double pdfGetWordFontSize(PDFWord *word) {
    return word ? textWord(word)->getFontSize() : 0;
}

// Returns the masked bit itself, not 1. A bold font gives 0x40000, or 262144, so callers must test
// for nonzero. A word without font information counts as having no flags.
static int fontFlag(PDFWord *word, int mask) {
    if (!word || !textWord(word)->getFontInfo()) {
        return 0;
    }
    return textWord(word)->getFontInfo()->getFlags() & mask;
}

int pdfGetWordFontIsFixedWidth(PDFWord *word) {
    return fontFlag(word, 0x1);
}
int pdfGetWordFontIsSerif(PDFWord *word) {
    return fontFlag(word, 0x2);
}
int pdfGetWordFontIsSymbolic(PDFWord *word) {
    return fontFlag(word, 0x4);
}
int pdfGetWordFontIsItalic(PDFWord *word) {
    return fontFlag(word, 0x40);
}
int pdfGetWordFontIsBold(PDFWord *word) {
    return fontFlag(word, 0x40000);
}

// The rotation is stored in quarter turns, so 3 becomes 270 degrees.
int pdfGetWordRotation(PDFWord *word) {
    return word ? textWord(word)->getRotation() * 90 : 0;
}

int pdfGetWordCharPos(PDFWord *word) {
    return word ? textWord(word)->getCharPos() : 0;
}

int pdfGetWordCharLen(PDFWord *word) {
    return word ? textWord(word)->getCharLen() : 0;
}

int pdfGetWordDirection(PDFWord *word) {
    return word ? (int)textWord(word)->getDirection() : 0;
}
