// The PDF417 symbol of a form-field barcode, drawn as filled rectangles in
// module units into an appearance stream.
#ifndef VARN_PDF417BARCODE_H
#define VARN_PDF417BARCODE_H

class GString;

// A symbol holds at most this many codewords, the length descriptor and the
// error correction included.
const int pdf417MaxCodewords = 928;

// Appends the symbol of `text`, centred in a w x h box at the given module
// size and error-correction level (0 to 8), to appearBuf.  Returns 1 when
// it was drawn, 0 after an error message (nothing appended).
int drawPDF417Barcode(double w, double h, double moduleWidth, double moduleHeight, int ecLevel,
                      GString *text, GString *appearBuf);

// The data codewords of `text` at codewords[1..]; codewords[0] is left for
// the length descriptor.  Returns the count including index 0, or 0 after
// "Too many codewords" (codewords holds pdf417MaxCodewords entries).
int pdf417DataCodewords(GString *text, int *codewords);

// The 2^(ecLevel + 1) error-correction codewords of codewords[0..n-1],
// written at codewords[n..].
void pdf417ErrorCorrection(int *codewords, int n, int ecLevel);

#endif
