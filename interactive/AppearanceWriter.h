// Pieces of the content streams that form fields and annotations generate
// for themselves when they come without a usable appearance: number and
// string writing that no document value can break out of, circles, dash
// patterns, the text-state tokens of a DA string and the form XObject that
// wraps a finished buffer.
#ifndef VARN_APPEARANCEWRITER_H
#define VARN_APPEARANCEWRITER_H

#include "pdf/Object.h"

class GList;
class GString;
class XRef;

// The resource name under which every generated appearance finds Helvetica.
#define appearanceDefaultFontName "varn_default_font"

class AppearanceWriter {
  public:
    // x, or 0 when x is NaN or infinite: the writers never put "nan" or
    // "inf" into a content stream.
    static double finite(double x);

    // The largest whole size at which text of width textW (at size 1) fits
    // widthRoom and heightRoom; text without width is limited by the height
    // alone, and a box too large to measure gives 10.
    static double fitFontSize(double widthRoom, double textW, double heightRoom);

    // The bytes of s as the body of a string operand: parentheses and
    // backslash get a backslash, bytes outside printable ASCII become a
    // backslash and three octal digits.
    static void appendEscaped(GString *buf, GString *s);
    static void appendEscapedByte(GString *buf, int c);

    // A text that starts with the UTF-16BE byte-order mark as one byte per
    // unit ("?" for units above 255, a lone last byte dropped), in a new
    // string; null when text does not start with the mark.
    static GString *latin1FromUtf16(GString *text);

    // Code points as the bytes of the WinAnsi-encoded fonts appearances are
    // set in: up to 255 as they are, the punctuation, currency and letters
    // WinAnsi keeps in 128..159 by their code there; the rest is dropped.
    static GString *winAnsiFromUnicode(unsigned int *u, int n);

    // The transform that turns a w x h box by rot degrees (90, 180 or 270;
    // anything else is no turn), and the box's width and height after it.
    static void appendRotation(GString *buf, int rot, double w, double h, double *boxW,
                               double *boxH);

    // "[ d1 d2 ...] 0 d\n".
    static void appendDash(GString *buf, double *dash, int n);

    // A full circle of four Bezier arcs followed by op, and the upper-left
    // and lower-right halves of one followed by "S".
    static void appendCircle(GString *buf, double cx, double cy, double r, const char *op);
    static void appendCircleTopLeft(GString *buf, double cx, double cy, double r);
    static void appendCircleBottomRight(GString *buf, double cx, double cy, double r);

    // Deletes a token list of new GStrings (as AcroFormField::tokenize
    // makes them) with its strings.
    static void deleteTokens(GList *tokens);
    // Replaces token i (which must exist) by a new string; takes s over.
    static void setToken(GList *tokens, int i, GString *s);
    static GString *getToken(GList *tokens, int i);
    // The index of the last token equal to op at index minIdx or more, or -1.
    static int findLastOp(GList *tokens, const char *op, int minIdx);

    // The DA tokens followed by a text matrix at (x, y): written into the
    // operands of the DA's own Tm when tmIdx (the index of the "Tm" token)
    // is 6 or more, otherwise as "1 0 0 1 x y Tm" after the tokens.
    static void appendTextState(GString *buf, GList *tokens, int tmIdx, double x, double y);

    // The dictionary of the default font resource (Helvetica, WinAnsi).
    static Object *makeDefaultFont(XRef *xref, Object *out);

    // A form XObject over buf's bytes (read in place: buf must outlive the
    // stream) with the box [0 0 w h]; takes resources over unless it is
    // null (no Resources entry).
    static Object *makeFormStream(XRef *xref, GString *buf, double w, double h, Object *resources,
                                  Object *out);
};

#endif
