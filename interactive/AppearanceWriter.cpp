/*
 * Writes the pieces of PDF content that generated appearances are made of, and wraps a finished
 * buffer into a form stream. The functions keep no state: content goes to the end of the caller's
 * GString, so the order of calls is the order of the operators. Coordinates pass through finite
 * before they are printed, which keeps "inf" and "nan" out of the content. Default appearance
 * strings are handled as lists of owned GString tokens, searched with findLastOp, edited with
 * setToken and written by appendTextState.
 */
#include "interactive/AppearanceWriter.h"

#include <math.h>
#include <string.h>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Stream.h"

// Bezier control distance of a quarter circle of radius 1.
static const double circleKappa = 0.55228475;

double AppearanceWriter::finite(double x) {
    return isfinite(x) ? x : 0;
}

// Takes the smaller of the height and the size at which the text fills the width, rounded down.
// With width 100, text 8 wide at size 1 and height 20, the width allows 12.5 and the result is 12.
// Empty text is limited by height alone.
double AppearanceWriter::fitFontSize(double widthRoom, double textW, double heightRoom) {
    double size = heightRoom;
    if (textW != 0) {
        double q = widthRoom / textW;
        // The negated comparison also replaces a size that is NaN.
        if (isfinite(q) && !(size <= q)) {
            size = q;
        }
    }
    return isfinite(size) ? floor(size) : 10;
}

void AppearanceWriter::appendEscapedByte(GString *buf, int c) {
    // A char may be negative, so it is reduced to its byte value before the comparisons.
    c &= 0xff;
    if (c == '(' || c == ')' || c == '\\') {
        buf->append('\\');
        buf->append((char)c);
    } else if (c < 0x20 || c > 0x7e) {
        // Always three octal digits, so that a digit following in the text is not read as part of
        // the escape. Byte 0xe9 becomes \351.
        buf->appendf("\\{0:03o}", c);
    } else {
        buf->append((char)c);
    }
}

void AppearanceWriter::appendEscaped(GString *buf, GString *s) {
    for (int i = 0; i < s->getLength(); ++i) {
        appendEscapedByte(buf, s->getChar(i));
    }
}

// Returns a new string that the caller deletes, or null when the text lacks the FE FF mark and can
// be used as it is. Code units from 256 up become '?', so a surrogate pair gives two, and an odd
// last byte is dropped.
GString *AppearanceWriter::latin1FromUtf16(GString *text) {
    if (text->getLength() < 2 || (text->getChar(0) & 0xff) != 0xfe ||
        (text->getChar(1) & 0xff) != 0xff) {
        return nullptr;
    }
    GString *s = new GString();
    for (int i = 2; i + 1 < text->getLength(); i += 2) {
        int u = ((text->getChar(i) & 0xff) << 8) | (text->getChar(i + 1) & 0xff);
        s->append(u < 256 ? (char)u : '?');
    }
    return s;
}

// A code point outside WinAnsi is left out, so the result can be shorter than n. For example,
// 0x20ac becomes byte 0x80 and 0x2022 becomes 0x95.
GString *AppearanceWriter::winAnsiFromUnicode(unsigned int *u, int n) {
    // The code points of WinAnsi's bytes 0x80 to 0x9f (0 where it has none).
    // clang-format off
    static const unsigned short winAnsiHigh[32] = {
        0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
        0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
        0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
        0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
    };
    // clang-format on
    GString *s = new GString();
    for (int i = 0; i < n; ++i) {
        // Taking 0 here also keeps it from matching the empty slots of the table.
        if (u[i] <= 0xff) {
            s->append((char)u[i]);
            continue;
        }
        for (int j = 0; j < 32; ++j) {
            if (winAnsiHigh[j] == u[i]) {
                s->append((char)(0x80 + j));
                break;
            }
        }
    }
    return s;
}

// Turns the axes so that text can be laid out from 0, 0 in a box of boxW by boxH. For 90 degrees
// and a 100 by 50 area the box is 50 by 100, and its origin lands at 100, 0. Angles other than 90,
// 180 and 270, negative ones included, leave everything unrotated.
void AppearanceWriter::appendRotation(GString *buf, int rot, double w, double h, double *boxW,
                                      double *boxH) {
    *boxW = w;
    *boxH = h;
    if (rot == 90) {
        buf->appendf("0 1 -1 0 {0:.4f} 0 cm\n", finite(w));
        *boxW = h;
        *boxH = w;
    } else if (rot == 180) {
        buf->appendf("-1 0 0 -1 {0:.4f} {1:.4f} cm\n", finite(w), finite(h));
    } else if (rot == 270) {
        buf->appendf("0 -1 1 0 0 {0:.4f} cm\n", finite(h));
        *boxW = h;
        *boxH = w;
    }
}

void AppearanceWriter::appendDash(GString *buf, double *dash, int n) {
    buf->append("[");
    for (int i = 0; i < n; ++i) {
        buf->appendf(" {0:.4f}", finite(dash[i]));
    }
    buf->append("] 0 d\n");
}

// Runs counterclockwise from the rightmost point in four curves. op is the painting operator and
// decides whether the circle is stroked, filled or both.
void AppearanceWriter::appendCircle(GString *buf, double cx, double cy, double r, const char *op) {
    double k = circleKappa * r;
    cx = finite(cx);
    cy = finite(cy);
    r = finite(r);
    k = finite(k);
    buf->appendf("{0:.4f} {1:.4f} m\n", cx + r, cy);
    const char *curve = "{0:.4f} {1:.4f} {2:.4f} {3:.4f} {4:.4f} {5:.4f} c\n";
    buf->appendf(curve, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    buf->appendf(curve, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    buf->appendf(curve, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    buf->appendf(curve, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    buf->appendf("{0:s}\n", op);
}

// The half of a circle on one side of the line from its lower left to its
// upper right: sign +1 the upper-left half, -1 the lower-right one, which is
// the first mirrored through the centre.
static void appendHalfCircle(GString *buf, double cx, double cy, double r, double sign) {
    // Dividing by the square root of 2 puts the end points on the diagonals. The factors below are
    // 1 minus and 1 plus circleKappa: for radius 10, s is about 7.07, a 3.17 and b 10.98.
    double s = AppearanceWriter::finite(r / 1.4142135623730951) * sign;
    double a = 0.44771525 * s, b = 1.55228475 * s;
    cx = AppearanceWriter::finite(cx);
    cy = AppearanceWriter::finite(cy);
    const char *curve = "{0:.4f} {1:.4f} {2:.4f} {3:.4f} {4:.4f} {5:.4f} c\n";
    buf->appendf("{0:.4f} {1:.4f} m\n", cx + s, cy + s);
    buf->appendf(curve, cx + a, cy + b, cx - a, cy + b, cx - s, cy + s);
    buf->appendf(curve, cx - b, cy + a, cx - b, cy - a, cx - s, cy - s);
    buf->append("S\n");
}

void AppearanceWriter::appendCircleTopLeft(GString *buf, double cx, double cy, double r) {
    appendHalfCircle(buf, cx, cy, r, 1);
}

void AppearanceWriter::appendCircleBottomRight(GString *buf, double cx, double cy, double r) {
    appendHalfCircle(buf, cx, cy, r, -1);
}

void AppearanceWriter::deleteTokens(GList *tokens) {
    if (!tokens) {
        return;
    }
    for (int i = 0; i < tokens->getLength(); ++i) {
        delete (GString *)tokens->get(i);
    }
    delete tokens;
}

// Takes s over and deletes the token it replaces. The other tokens keep their positions, so
// indexes found earlier stay valid.
void AppearanceWriter::setToken(GList *tokens, int i, GString *s) {
    delete (GString *)tokens->get(i);
    tokens->del(i);
    tokens->insert(i, s);
}

GString *AppearanceWriter::getToken(GList *tokens, int i) {
    return (GString *)tokens->get(i);
}

// Searches from the end because the last of several equal operators is the one in effect. minIdx
// is the number of operands, so a result minus minIdx is never negative.
int AppearanceWriter::findLastOp(GList *tokens, const char *op, int minIdx) {
    for (int i = tokens->getLength() - 1; i >= minIdx; --i) {
        if (!getToken(tokens, i)->cmp(op)) {
            return i;
        }
    }
    return -1;
}

// An existing Tm keeps its first four numbers, and with them its scale and slant; only the
// position is replaced. Otherwise a plain Tm is added after the tokens.
void AppearanceWriter::appendTextState(GString *buf, GList *tokens, int tmIdx, double x, double y) {
    x = finite(x);
    y = finite(y);
    if (tmIdx >= 6) {
        setToken(tokens, tmIdx - 2, GString::format("{0:.4f}", x));
        setToken(tokens, tmIdx - 1, GString::format("{0:.4f}", y));
    }
    for (int i = 0; i < tokens->getLength(); ++i) {
        buf->append(getToken(tokens, i));
        buf->append(' ');
    }
    if (tmIdx < 6) {
        buf->appendf("1 0 0 1 {0:.4f} {1:.4f} Tm\n", x, y);
    }
}

static void addName(Dict *dict, const char *key, const char *name) {
    Object obj;
    obj.initName(name);
    dict->add(copyString(key), &obj);
}

// Helvetica is one of the standard PDF fonts, so no font file or widths are included. The encoding
// has to match the one used to measure the text.
Object *AppearanceWriter::makeDefaultFont(XRef *xref, Object *out) {
    out->initDict(xref);
    Dict *font = out->getDict();
    addName(font, "Type", "Font");
    addName(font, "Subtype", "Type1");
    addName(font, "BaseFont", "Helvetica");
    addName(font, "Encoding", "WinAnsiEncoding");
    return out;
}

// Takes resources over when given. Each add hands the value to its container, which is why obj can
// be filled again without being freed.
Object *AppearanceWriter::makeFormStream(XRef *xref, GString *buf, double w, double h,
                                         Object *resources, Object *out) {
    Object dictObj, obj;
    dictObj.initDict(xref);
    Dict *dict = dictObj.getDict();
    obj.initInteger(buf->getLength());
    dict->add(copyString("Length"), &obj);
    addName(dict, "Subtype", "Form");
    Object bbox;
    bbox.initArray(xref);
    double box[4] = {0, 0, finite(w), finite(h)};
    for (double v : box) {
        obj.initReal(v);
        bbox.getArray()->add(&obj);
    }
    dict->add(copyString("BBox"), &bbox);
    if (resources) {
        dict->add(copyString("Resources"), resources);
    }
    MemStream *str = new MemStream(buf->getChars(), 0, (unsigned int)buf->getLength(), &dictObj);
    return out->initStream(str);
}
