/*
 * Draws a linear barcode from left to right as filled rectangles: a symbol helper writes the bars
 * of one character and returns the x at which the next one starts. Both entry functions check
 * their arguments before they append anything, set black fill, derive the module width from
 * dataLength, then draw start, text and closing symbols in that order. The module follows
 * dataLength and not the text, so a text of another length gives a narrower or wider barcode than
 * w.
 */
#include "interactive/LinearBarcode.h"

#include <math.h>

#include "base/GString.h"
#include "interactive/BarcodeTables.h"
#include "pdf/Error.h"

namespace {

const int code39Start = '*';
const int code128StartB = 104;
const int code128Stop = 106;
const int code128SymbolModules = 11;
// Start, check and stop symbols with the stop's closing bar.
const int code128FrameModules = 35;

// Besides refusing absurd lengths, this keeps the divisor of the module width above zero.
bool usableDataLength(int dataLength) {
    if (dataLength <= 0 || dataLength > maxBarcodeDataLength) {
        error(errSyntaxError, -1, "Missing 'dataLength' attribute in barcode field");
        return false;
    }
    return true;
}

void appendBar(double x, double yb, double width, double hb, GString *appearBuf) {
    appearBuf->appendf("{0:.4f} {1:.4f} {2:.4f} {3:.4f} re f\n", x, yb, width, hb);
}

// One Code 39 character; returns the x after it and its gap.
double drawCode39Char(int c, double x, double m, double ratio, double yb, double hb,
                      GString *appearBuf) {
    // The mask keeps the index within 0..127, also when the character arrives as a negative value.
    const unsigned char *p = code39Patterns[c & 0x7f];
    // Ten elements alternate bar and space; the tenth is the gap to the next character, so x
    // already stands past it.
    for (int k = 0; k < 10; k += 2) {
        double bar = p[k] ? ratio : 1;
        double space = p[k + 1] ? ratio : 1;
        appendBar(x, yb, bar * m, hb, appearBuf);
        x += (bar + space) * m;
    }
    return x;
}

double drawCode128Symbol(int value, double x, double m, double yb, double hb, GString *appearBuf) {
    // The table holds widths in modules, three bars and three spaces, so no ratio is needed here.
    const unsigned char *p = code128Patterns[value];
    for (int k = 0; k < 6; k += 2) {
        appendBar(x, yb, p[k] * m, hb, appearBuf);
        x += (p[k] + p[k + 1]) * m;
    }
    return x;
}

}  // namespace

bool drawCode39Bars(GString *text, int dataLength, double ratio, double w, double yb, double hb,
                    GString *appearBuf, double *lineWidth) {
    // A ratio below 1 makes wide bars narrow, one that is not finite no
    // module at all.
    if (!usableDataLength(dataLength)) {
        return false;
    }
    // Written as a negated comparison so that NaN is refused too.
    if (!(ratio >= 1) || !isfinite(ratio)) {
        error(errSyntaxError, -1, "Missing 'dataLength' attribute in barcode field");
        return false;
    }
    appearBuf->append("0 g\n");
    // Three of the ten elements are wide. At ratio 3 a character takes 16 modules, so dataLength 8
    // with start and stop needs 160, and w = 320 gives m = 2.
    double charModules = 7 + 3 * ratio;
    double m = w / ((dataLength + 2) * charModules);
    double x = drawCode39Char(code39Start, 0, m, ratio, yb, hb, appearBuf);
    for (int i = 0; i < text->getLength(); ++i) {
        x = drawCode39Char(text->getChar(i), x, m, ratio, yb, hb, appearBuf);
    }
    drawCode39Char(code39Start, x, m, ratio, yb, hb, appearBuf);
    *lineWidth = (text->getLength() + 2) * charModules * m;
    return true;
}

int code128Value(unsigned char c) {
    // 'A' (65) becomes 33; a byte outside the set is drawn as value 0, the space.
    return c >= 0x20 && c <= 0x7f ? c - 0x20 : 0;
}

int code128CheckSymbol(GString *text) {
    // Start B counts once, then each value times its 1-based position: "AB" gives 1 + 33 + 2 * 34
    // = 102. Reducing at each step keeps the sum small.
    int sum = code128StartB % 103;
    for (int i = 0; i < text->getLength(); ++i) {
        sum = (int)((sum + (long long)(i + 1) * code128Value(text->getChar(i))) % 103);
    }
    return sum;
}

bool drawCode128Bars(GString *text, int dataLength, double w, double yb, double hb,
                     GString *appearBuf, double *lineWidth) {
    if (!usableDataLength(dataLength)) {
        return false;
    }
    appearBuf->append("0 g\n");
    // For dataLength 10 the symbol has 11 * 10 + 35 = 145 modules, so w = 290 gives m = 2.
    double m = w / (code128SymbolModules * dataLength + code128FrameModules);
    double x = drawCode128Symbol(code128StartB, 0, m, yb, hb, appearBuf);
    for (int i = 0; i < text->getLength(); ++i) {
        x = drawCode128Symbol(code128Value(text->getChar(i)), x, m, yb, hb, appearBuf);
    }
    x = drawCode128Symbol(code128CheckSymbol(text), x, m, yb, hb, appearBuf);
    x = drawCode128Symbol(code128Stop, x, m, yb, hb, appearBuf);
    // The stop symbol ends with an extra bar two modules wide, which the six-element table entry
    // does not hold.
    appendBar(x, yb, 2 * m, hb, appearBuf);
    *lineWidth = (code128SymbolModules * (double)text->getLength() + code128FrameModules) * m;
    return true;
}
