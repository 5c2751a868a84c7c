/*
 * Passes the interpreter's drawing calls to a TextPage and sends the page's text to an output
 * function when one is set. startPage() empties the page, the drawing callbacks fill it, and
 * endPage() writes it. The queries read the same page, so they have to come before the next
 * startPage() or takeText(). When the file does not open there is no page; the queries allow for
 * that, but the drawing callbacks need one, so isOk() must be checked before rendering.
 */
#include "text/TextOutputDev.h"

#include <string.h>

#include "base/GString.h"
#include "base/gfile.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "interactive/Link.h"
#include "pdf/Error.h"

static void outputToFile(void *stream, const char *text, int len) {
    // A negative length would turn into a huge size_t.
    if (len > 0) {
        fwrite(text, 1, (size_t)len, (FILE *)stream);
    }
}

TextOutputDev::TextOutputDev(char *fileName, TextOutputControl *controlA, int append,
                             int useOpenFile)
    : outputFunc(nullptr),
      outputStream(nullptr),
      needClose(0),
      text(nullptr),
      control(*controlA),
      ok(1),
      outputError(0) {
    if (fileName) {
        if (!strcmp(fileName, "-")) {
            // needClose stays 0, so the destructor leaves standard output open.
            outputStream = stdout;
        } else {
            const char *mode = append ? "ab" : "wb";
            FILE *f = useOpenFile ? openFile(fileName, mode) : fopen(fileName, mode);
            if (!f) {
                error(errIOError, -1, "Couldn't open text file '{0:s}'", fileName);
                ok = 0;
                // The stream, function and page are still null here, so the destructor has nothing
                // to close or free.
                return;
            }
            outputStream = f;
            needClose = 1;
        }
        outputFunc = &outputToFile;
    }
    text = new TextPage(&control);
    generateBOM();
}

// The stream stays the caller's to close. If it is null, nothing is written even though func is
// set.
TextOutputDev::TextOutputDev(TextOutputFunc func, void *stream, TextOutputControl *controlA)
    : outputFunc(func),
      outputStream(stream),
      needClose(0),
      text(nullptr),
      control(*controlA),
      ok(1),
      outputError(0) {
    text = new TextPage(&control);
    generateBOM();
}

TextOutputDev::~TextOutputDev() {
    if (needClose) {
        fclose((FILE *)outputStream);
    }
    delete text;
}

void TextOutputDev::generateBOM() {
    if (!control.writeBOM || !outputStream || !outputFunc) {
        return;
    }
    UnicodeMap *uMap = globalParams ? globalParams->getTextEncoding() : nullptr;
    if (!uMap) {
        return;
    }
    char buf[8];
    // The mark goes through the output encoding, so its bytes suit the text that follows: EF BB BF
    // in UTF-8. An encoding that has no mapping for it gives no bytes, and nothing is written.
    int n = uMap->mapUnicode(0xfeff, buf, sizeof(buf));
    if (n > 0) {
        outputFunc(outputStream, buf, n);
    }
    // Releases the reference obtained from getTextEncoding(), whether or not a mark was written.
    uMap->decRefCnt();
}

// Call this between pages: the new page has size 0 until startPage(), and addChar() drops glyphs
// that start beyond the page size.
TextPage *TextOutputDev::takeText() {
    TextPage *page = text;
    text = new TextPage(&control);
    return page;
}

void TextOutputDev::startPage(int, GfxState *state) {
    text->startPage(state);
}

void TextOutputDev::endPage() {
    // The error flag is not reset, so isOk() stays false after one failed page, though later pages
    // are still attempted.
    if (outputStream && outputFunc && !text->write(outputStream, outputFunc)) {
        outputError = 1;
    }
}

// The page caches font, size and rotation, and a restored state may differ in all three.
void TextOutputDev::restoreState(GfxState *state) {
    text->updateFont(state);
}

void TextOutputDev::updateFont(GfxState *state) {
    text->updateFont(state);
}

void TextOutputDev::stroke(GfxState *state) {
    text->strokeUnderline(state);
}

void TextOutputDev::fill(GfxState *state) {
    text->fillUnderline(state);
}

// The page accepts only a single thin rectangle as an underline, and that fills the same under
// either rule.
void TextOutputDev::eoFill(GfxState *state) {
    text->fillUnderline(state);
}

void TextOutputDev::beginString(GfxState *, GString *) {}

void TextOutputDev::endString(GfxState *) {}

void TextOutputDev::drawChar(GfxState *state, double x, double y, double dx, double dy, double,
                             double, unsigned int code, int nBytes, unsigned int *u, int uLen, int,
                             int, int) {
    text->addChar(state, x, y, dx, dy, code, nBytes, u, uLen);
}

// Advances the content position without adding a character, so that later characters keep their
// right positions.
void TextOutputDev::incCharCount(int nBytes) {
    text->incCharCount(nBytes);
}

// Ends the current diagonal run, so diagonal text in the next text object is laid out from its own
// start.
void TextOutputDev::endTextObject(GfxState *) {
    text->endTextObject();
}

// Until endActualText(), drawn glyphs only extend the span; the replacement text is then added
// once over that span, or not at all if no bytes were drawn.
void TextOutputDev::beginActualText(GfxState *state, unsigned int *u, int uLen) {
    text->beginActualText(state, u, uLen);
}

void TextOutputDev::endActualText(GfxState *state) {
    text->endActualText(state);
}

void TextOutputDev::processLink(Link *link) {
    if (!control.underlinesAndLinks || !link) {
        return;
    }
    double x0, y0, x1, y1;
    link->getRect(&x0, &y0, &x1, &y1);
    int xs[4], ys[4];
    // All four corners are needed because the page transform can flip or rotate the rectangle.
    // With y flipped on a page 792 high, user y 100 to 120 becomes 692 to 672, so the minimum
    // comes from y1.
    cvtUserToDev(x0, y0, &xs[0], &ys[0]);
    cvtUserToDev(x0, y1, &xs[1], &ys[1]);
    cvtUserToDev(x1, y0, &xs[2], &ys[2]);
    cvtUserToDev(x1, y1, &xs[3], &ys[3]);
    int xMin = xs[0], xMax = xs[0], yMin = ys[0], yMax = ys[0];
    for (int i = 1; i < 4; ++i) {
        xMin = xs[i] < xMin ? xs[i] : xMin;
        xMax = xs[i] > xMax ? xs[i] : xMax;
        yMin = ys[i] < yMin ? ys[i] : yMin;
        yMax = ys[i] > yMax ? ys[i] : yMax;
    }
    text->addLink(xMin, yMin, xMax, yMax, link);
}

//------------------------------------------------------------------------
// queries
//------------------------------------------------------------------------

GString *TextOutputDev::getText(double xMin, double yMin, double xMax, double yMax) {
    return text ? text->getText(xMin, yMin, xMax, yMax, 0) : nullptr;
}

int TextOutputDev::findText(const unsigned int *s, int len, int startAtTop, int stopAtBottom,
                            int startAtLast, int stopAtLast, int caseSensitive, int backward,
                            int wholeWord, double *xMin, double *yMin, double *xMax, double *yMax) {
    return text ? text->findText(s, len, startAtTop, stopAtBottom, startAtLast, stopAtLast,
                                 caseSensitive, backward, wholeWord, xMin, yMin, xMax, yMax)
                : 0;
}

int TextOutputDev::findCharRange(int pos, int length, double *xMin, double *yMin, double *xMax,
                                 double *yMax) {
    // Without a page this returns 0 and leaves the output coordinates untouched.
    return text ? text->findCharRange(pos, length, xMin, yMin, xMax, yMax) : 0;
}

TextWordList *TextOutputDev::makeWordList() {
    return text ? text->makeWordList() : nullptr;
}

TextWordList *TextOutputDev::makeWordListForRect(double xMin, double yMin, double xMax,
                                                 double yMax) {
    return text ? text->makeWordListForRect(xMin, yMin, xMax, yMax) : nullptr;
}
