// The bars of the linear form-field barcodes, Code 39 and Code 128 (code set
// B), as filled rectangles in an appearance stream.
#ifndef VARN_LINEARBARCODE_H
#define VARN_LINEARBARCODE_H

class GString;

// Data lengths above this are refused like a missing one: no field needs
// them, and they only shrink the module to nothing.
const int maxBarcodeDataLength = 10000;

// Appends "0 g" and the bars of `text` between the start and stop
// characters, in a box w wide whose bars stand from yb, hb high.  The
// module is sized for dataLength characters at the wide-to-narrow ratio.
// Stores the width of the human-readable line in *lineWidth.  Returns false
// after an error message (nothing appended) when the data length or the
// ratio is unusable.
bool drawCode39Bars(GString *text, int dataLength, double ratio, double w, double yb, double hb,
                    GString *appearBuf, double *lineWidth);

// Likewise for Code 128: Start B, the text, the check symbol and Stop.
bool drawCode128Bars(GString *text, int dataLength, double w, double yb, double hb,
                     GString *appearBuf, double *lineWidth);

// The Code 128 symbol value of a byte in code set B (0 for bytes outside it).
int code128Value(unsigned char c);

// The check symbol of `text` after Start B.
int code128CheckSymbol(GString *text);

#endif
