// The generated appearance of a barcode field: Code 39, Code 128 (code set
// B) or PDF417 bars with the value's human-readable line.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/GList.h"
#include "base/GString.h"
#include "interactive/AcroForm.h"
#include "interactive/LinearBarcode.h"
#include "interactive/PDF417Barcode.h"
#include "interactive/XFAScanner.h"
#include "pdf/Error.h"

namespace {

// The size of the first font operator of the DA string, else `size`.
double daTextSize(GString *da, double size) {
    // With no DA string, the caller's default of a fifth of the field height stands.
    if (!da) {
        return size;
    }
    GList *tokens = AcroFormField::tokenize(da);
    // Operands precede their operator, so in "/F1 12 Tf" the size is the token just before Tf.
    // Starting at 2 leaves room for both operands.
    for (int i = 2; i < tokens->getLength(); ++i) {
        if (!strcmp(((GString *)tokens->get(i))->getChars(), "Tf")) {
            double s = strtod(((GString *)tokens->get(i - 1))->getChars(), nullptr);
            // A size that is negative or not finite would put the bars
            // outside the field.
            if (s >= 0 && isfinite(s)) {
                size = s;
            }
            break;
        }
    }
    // The list holds bare pointers, so each token string is deleted before the list itself.
    for (int i = 0; i < tokens->getLength(); ++i) {
        delete (GString *)tokens->get(i);
    }
    delete tokens;
    return size;
}

// Where the bars stand and where the human-readable line goes.
struct BarcodeLayout {
    // Measured up from the bottom edge of the field after rotation.
    double barBottom, barHeight;
    bool showText;
    double textY, textHeight;
    int vAlign;  // top 0, bottom 3
    // Set when the text lies over the bars instead of beside them.
    bool whiteBox;
};

// Divides a field of height h between the bars and a text line of height s. With h = 50 and s =
// 10, "above" gives bars from 0 to 40 and text from 40 to 50; "below" gives text from 0 to 10 and
// bars from 10 to 50. The embedded forms keep full-height bars. A missing or unknown location
// counts as "below".
BarcodeLayout barcodeLayout(GString *textLocation, double h, double s) {
    const char *loc = textLocation ? textLocation->getChars() : "below";
    if (!strcmp(loc, "above")) {
        return {0, h - s, true, h - s, s, 0, false};
    }
    if (!strcmp(loc, "belowEmbedded")) {
        return {0, h, true, 0, s, 3, true};
    }
    if (!strcmp(loc, "aboveEmbedded")) {
        return {0, h, true, h - s, s, 0, true};
    }
    if (!strcmp(loc, "none")) {
        return {0, h, false, 0, 0, 0, false};
    }
    return {s, h - s, true, 0, s, 3, false};
}

// The value without one leading and one trailing '*', the start and stop
// characters that Code 39 draws itself.
GString *withoutCode39Delimiters(GString *text) {
    // Testing end > start before each step keeps a lone "*" from being stripped twice: it ends
    // with start = end = 1, an empty string. The caller owns the result.
    int start = 0, end = text->getLength();
    if (end > start && text->getChar(start) == '*') {
        ++start;
    }
    if (end > start && text->getChar(end - 1) == '*') {
        --end;
    }
    return new GString(text, start, end - start);
}

}  // namespace

void AcroFormField::drawBarcode(GString *text, GString *da, GfxFontDict *fontDict, int rot,
                                double xMin, double yMin, double xMax, double yMax,
                                XFAFieldBarcodeInfo *barcode, GString *appearBuf) {
    if (!text || !barcode) {
        return;
    }
    // Paired with the Q at the end, so that the rotation does not affect later content.
    appearBuf->append("q\n");
    double w = xMax - xMin;
    double h = yMax - yMin;
    // Each matrix rotates the axes and shifts the result back into the field. At 90, (x, y) lands
    // at (w - y, x). Quarter turns also swap w and h, so everything below can lay out an upright
    // barcode.
    if (rot == 90) {
        appearBuf->appendf("0 1 -1 0 {0:.4f} 0 cm\n", w);
        double t = w;
        w = h;
        h = t;
    } else if (rot == 180) {
        appearBuf->appendf("-1 0 0 -1 {0:.4f} {1:.4f} cm\n", w, h);
    } else if (rot == 270) {
        appearBuf->appendf("0 -1 1 0 0 {0:.4f} cm\n", h);
        double t = w;
        w = h;
        h = t;
    }
    double s = daTextSize(da, 0.2 * h);
    BarcodeLayout layout = barcodeLayout(barcode->getTextLocation(), h, s);
    // Gives the comparisons below an object to work on when the field names no type.
    GString noType;
    GString *type = barcode->getBarcodeType() ? barcode->getBarcodeType() : &noType;
    bool code39 = !type->cmp("code3Of9");
    GString *value = code39 ? withoutCode39Delimiters(text) : new GString(text);
    double lineWidth = w;
    bool drawn = true;
    if (code39) {
        drawn = drawCode39Bars(value, barcode->getDataLength(), barcode->getWideNarrowRatio(), w,
                               layout.barBottom, layout.barHeight, appearBuf, &lineWidth);
    } else if (!type->cmp("code128B")) {
        drawn = drawCode128Bars(value, barcode->getDataLength(), w, layout.barBottom,
                                layout.barHeight, appearBuf, &lineWidth);
    } else if (!type->cmp("pdf417")) {
        drawPDF417Barcode(w, h, barcode->getModuleWidth(), barcode->getModuleHeight(),
                          barcode->getErrorCorrectionLevel(), value, appearBuf);
        drawn = false;  // no human-readable line
    } else {
        // drawn stays true here, so the value can still appear as text across the full width.
        error(errSyntaxError, -1, "Unimplemented barcode type '{0:t}' in barcode field", type);
    }
    if (drawn && layout.showText) {
        drawText(value, da, fontDict, 0, 0, 1, layout.vAlign, 0, 0, 0, 0, layout.textY, lineWidth,
                 layout.textHeight, 0, layout.whiteBox ? 1 : 0, appearBuf);
    }
    delete value;
    appearBuf->append("Q\n");
}
