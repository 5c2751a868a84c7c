// The text output device: collects the glyphs the interpreter reports into a
// TextPage and, when it has an output, writes each page's text at the end of
// the page.  Without an output the last page stays for queries.
#ifndef VARN_TEXTOUTPUTDEV_H
#define VARN_TEXTOUTPUTDEV_H

#include <stdio.h>

#include "graphics/OutputDev.h"
#include "text/TextOutputControl.h"
#include "text/TextPage.h"

class GString;
class TextWordList;

class TextOutputDev : public OutputDev {
  public:
    // Writes to the named file ("-" is standard output), or keeps the pages
    // for queries when fileName is null.  isOk() is false when the file does
    // not open, and after a page that could not be written for want of an
    // output encoding.
    TextOutputDev(char *fileName, TextOutputControl *controlA, int append, int useOpenFile);
    // Writes through func.
    TextOutputDev(TextOutputFunc func, void *stream, TextOutputControl *controlA);
    ~TextOutputDev() override;

    virtual int isOk() { return ok && !outputError; }

    // The caller owns the returned page; the device starts a new one.
    TextPage *takeText();
    TextPage *getTextPage() { return text; }

    int upsideDown() override { return true; }
    int useDrawChar() override { return true; }
    int interpretType3Chars() override { return false; }
    int needNonText() override { return false; }
    int needCharCount() override { return true; }

    void startPage(int pageNum, GfxState *state) override;
    void endPage() override;
    void restoreState(GfxState *state) override;
    void updateFont(GfxState *state) override;
    void stroke(GfxState *state) override;
    void fill(GfxState *state) override;
    void eoFill(GfxState *state) override;
    void beginString(GfxState *state, GString *s) override;
    void endString(GfxState *state) override;
    void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX,
                  double originY, unsigned int code, int nBytes, unsigned int *u, int uLen,
                  int fill, int stroke, int makePath) override;
    void incCharCount(int nBytes) override;
    void endTextObject(GfxState *state) override;
    void beginActualText(GfxState *state, unsigned int *u, int uLen) override;
    void endActualText(GfxState *state) override;
    void processLink(Link *link) override;

    //----- queries on the kept page

    // The text of a rectangle, a single row without end of line; null
    // without an output encoding.
    GString *getText(double xMin, double yMin, double xMax, double yMax);
    int findText(const unsigned int *s, int len, int startAtTop, int stopAtBottom, int startAtLast,
                 int stopAtLast, int caseSensitive, int backward, int wholeWord, double *xMin,
                 double *yMin, double *xMax, double *yMax);
    int findCharRange(int pos, int length, double *xMin, double *yMin, double *xMax, double *yMax);
    // New word lists, owned by the caller.
    TextWordList *makeWordList();
    TextWordList *makeWordListForRect(double xMin, double yMin, double xMax, double yMax);

  private:
    void generateBOM();

    TextOutputFunc outputFunc;  // null without output
    void *outputStream;         // the FILE for file output
    int needClose;
    TextPage *text;  // owned; null when the file did not open
    TextOutputControl control;
    int ok;
    int outputError;  // a page was not written
};

#endif
