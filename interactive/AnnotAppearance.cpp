// Appearances written for Line, PolyLine, Polygon and FreeText annotations
// that come without one, so that the normal drawing path (and with it the
// text extraction) sees them.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/BuiltinFontTables.h"
#include "fonts/FontEncodingTables.h"
#include "interactive/AcroForm.h"
#include "interactive/Annot.h"
#include "interactive/AppearanceWriter.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"

typedef AppearanceWriter AW;

// cos 30 and sin 30 as the arrow heads use them.
static const double cos30 = 0.8660254037844387;
static const double sin30 = 0.49999999999999994;

// Names are compared exactly, case included. Anything that is not a name, or is not in the table,
// gives lineEndNone, so a malformed LE entry costs the decoration but not the line itself.
AnnotLineEndType Annot::parseLineEndType(Object *obj) {
    // clang-format off
    static const struct {
        const char *name;
        AnnotLineEndType type;
    } names[] = {
        {"None", lineEndNone},           {"Square", lineEndSquare},
        {"Circle", lineEndCircle},       {"Diamond", lineEndDiamond},
        {"OpenArrow", lineEndOpenArrow}, {"ClosedArrow", lineEndClosedArrow},
        {"Butt", lineEndButt},           {"ROpenArrow", lineEndROpenArrow},
        {"RClosedArrow", lineEndRClosedArrow}, {"Slash", lineEndSlash},
    };
    // clang-format on
    if (obj->isName()) {
        for (const auto &n : names) {
            if (!strcmp(obj->getName(), n.name)) {
                return n.type;
            }
        }
    }
    return lineEndNone;
}

// Runs start, content and finish in that order. When writeContent answers false the finish is
// skipped, so appearance is not replaced, and the opacity object that would have moved into the
// resources is freed here instead. A content writer may therefore give up after it has already
// appended some operators.
void Annot::generateAppearance(Object *annotObj, int (Annot::*writeContent)(Dict *dict),
                               int withFont) {
    Dict *dict = annotObj->getDict();
    Object opacity;
    startAppearance(dict, &opacity);
    if ((this->*writeContent)(dict)) {
        finishAppearance(&opacity, withFont);
    } else {
        opacity.free();
    }
}

void Annot::generateLineAppearance(Object *annotObj) {
    generateAppearance(annotObj, &Annot::writeLine, false);
}

void Annot::generatePolyLineAppearance(Object *annotObj) {
    generateAppearance(annotObj, &Annot::writePolyLine, false);
}

void Annot::generatePolygonAppearance(Object *annotObj) {
    generateAppearance(annotObj, &Annot::writePolygon, false);
}

void Annot::generateFreeTextAppearance(Object *annotObj) {
    generateAppearance(annotObj, &Annot::writeFreeText, true);
}

// The name GS1 written into the content must stay the same as the key finishAppearance uses in
// ExtGState, or the gs operator finds nothing.
void Annot::startAppearance(Dict *dict, Object *opacity) {
    delete appearBuf;
    appearBuf = new GString();
    Object ca;
    if (dict->lookup("CA", &ca, 0)->isNumber()) {
        opacity->initDict(xref);
        // The dictionary takes ca over, which is why only the other branch frees it.
        opacity->getDict()->add(copyString("ca"), &ca);
        appearBuf->append("/GS1 gs\n");
    } else {
        ca.free();
        opacity->initNull();
    }
}

// Builds the resources from the inside out, because adding an object to a dictionary hands it
// over. With neither a font nor an opacity state, resources stays null and the form gets no
// Resources entry.
void Annot::finishAppearance(Object *opacity, int withFont) {
    Object resources;
    resources.initNull();
    if (withFont || opacity->isDict()) {
        resources.initDict(xref);
    }
    if (withFont) {
        Object fonts, font;
        fonts.initDict(xref);
        fonts.getDict()->add(copyString(appearanceDefaultFontName),
                             AW::makeDefaultFont(xref, &font));
        resources.getDict()->add(copyString("Font"), &fonts);
    }
    if (opacity->isDict()) {
        Object gs;
        gs.initDict(xref);
        gs.getDict()->add(copyString("GS1"), opacity);
        resources.getDict()->add(copyString("ExtGState"), &gs);
    }
    // The old appearance is released before makeFormStream writes over the object. The new form's
    // box starts at 0 0 and has the size of the Rect, so the content writers subtract xMin and
    // yMin from page coordinates.
    appearance.free();
    AW::makeFormStream(xref, appearBuf, xMax - xMin, yMax - yMin,
                       resources.isNull() ? nullptr : &resources, &appearance);
}

// Writes the path without a painting operator; the caller adds S or f. With xMin 100 and yMin 200,
// the vertices 110 220 130 240 become a move to 10 20 and a line to 30 40.
int Annot::appendVertices(Dict *dict) {
    Object vertices;
    if (!dict->lookup("Vertices", &vertices, 0)->isArray()) {
        vertices.free();
        return false;
    }
    Array *a = vertices.getArray();
    int ok = true;
    // An unpaired last number is ignored, so five numbers give two points. An empty array gives no
    // points and still counts as success.
    for (int i = 0; i + 1 < a->getLength() && ok; i += 2) {
        Object x, y;
        if (a->get(i, &x, 0)->isNumber() && a->get(i + 1, &y, 0)->isNumber()) {
            appearBuf->appendf(i == 0 ? "{0:.4f} {1:.4f} m\n" : "{0:.4f} {1:.4f} l\n",
                               AW::finite(x.getNumber() - xMin), AW::finite(y.getNumber() - yMin));
        } else {
            ok = false;
        }
        x.free();
        y.free();
    }
    vertices.free();
    return ok;
}

// Hands back the width actually written, not the one in the style, so that line endings and the
// border inset are scaled to the line drawn.
void Annot::setLineStyle(AnnotBorderStyle *style, double *lineWidth) {
    double w = style->getWidth();
    // Written as a negated test so that NaN is caught along with zero and negative widths. An
    // infinite width passes it and is turned into 0 by finite.
    if (!(w > 0)) {
        w = 0.1;
    }
    w = AW::finite(w);
    appearBuf->appendf("{0:.4f} w\n", w);
    double *dash;
    int dashCount;
    style->getDash(&dash, &dashCount);
    if (style->getType() == borderTypeDashed) {
        // A null dash array is written as an empty pattern, which PDF draws as a solid line.
        AW::appendDash(appearBuf, dash, dash ? dashCount : 0);
    }
    appearBuf->append("0 j\n0 J\n");
    *lineWidth = w;
}

// The number of components picks the colour space: gray, RGB or CMYK, with black for none. Any
// other count writes nothing and leaves the current colour in force. All four values can be read
// whatever the count, since the style holds a fixed array of four.
void Annot::setStrokeColor(double *color, int nComps) {
    double c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = AW::finite(color[i]);
    }
    switch (nComps) {
        case 0:
            appearBuf->append("0 G\n");
            break;
        case 1:
            appearBuf->appendf("{0:.2f} G\n", c[0]);
            break;
        case 3:
            appearBuf->appendf("{0:.2f} {1:.2f} {2:.2f} RG\n", c[0], c[1], c[2]);
            break;
        case 4:
            appearBuf->appendf("{0:.2f} {1:.2f} {2:.2f} {3:.2f} K\n", c[0], c[1], c[2], c[3]);
            break;
        default:
            break;
    }
}

// Answers whether a fill colour was written, which callers use to decide between filling and not.
// Arrays of one, three or four elements are accepted, and elements that are not numbers count as
// 0. For example, 1 0 0 gives "1.00 0.00 0.00 rg", while two or five elements give false.
int Annot::setFillColor(Object *colorArray) {
    if (!colorArray->isArray() || colorArray->getArray()->getLength() == 0) {
        return false;
    }
    int n = colorArray->getArray()->getLength();
    double c[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && i < 4; ++i) {
        Object obj;
        if (colorArray->getArray()->get(i, &obj, 0)->isNumber()) {
            c[i] = AW::finite(obj.getNumber());
        }
        obj.free();
    }
    switch (n) {
        case 1:
            appearBuf->appendf("{0:.2f} g\n", c[0]);
            return true;
        case 3:
            appearBuf->appendf("{0:.2f} {1:.2f} {2:.2f} rg\n", c[0], c[1], c[2]);
            return true;
        case 4:
            appearBuf->appendf("{0:.2f} {1:.2f} {2:.2f} {3:.3f} k\n", c[0], c[1], c[2], c[3]);
            return true;
        default:
            return false;
    }
}

void Annot::drawCircle(double cx, double cy, double r, const char *op) {
    AW::appendCircle(appearBuf, cx, cy, r, op);
}

// Pulls the end of the line back to the inner edge of its ending, so the stroke does not run
// through the shape. dx, dy must be a unit vector pointing into the line. At width 2 a square
// moves the end by 12.
void Annot::adjustLineEndpoint(AnnotLineEndType endType, double x, double y, double dx, double dy,
                               double w, double *xOut, double *yOut) {
    double e;
    switch (endType) {
        case lineEndSquare:
        case lineEndCircle:
        case lineEndDiamond:
            e = 6 * w;
            break;
        case lineEndClosedArrow:
        case lineEndROpenArrow:
        case lineEndRClosedArrow:
            // This is 10 * cos 30, the depth of the arrow heads in drawLineArrow; the two must
            // change together. An open arrow is absent here because its line runs right up to the
            // tip.
            e = 8.660254037844387 * w;
            break;
        default:
            e = 0;
            break;
    }
    *xOut = x + dx * e;
    *yOut = y + dy * e;
}

// Points of a line ending: the end point moved a along the inward direction
// and b along the normal to its right.
namespace {
// With the end at 10, 20 and the direction 1, 0, at(6, 3) gives 16, 17: six inward and three to
// the right, which is downward here.
struct EndFrame {
    double x, y, dx, dy;
    void at(double a, double b, double *px, double *py) const {
        *px = AW::finite(x + a * dx + b * dy);
        *py = AW::finite(y + a * dy - b * dx);
    }
};
}  // namespace

// Draws one ending at x, y, with dx, dy pointing inward from that end. Shapes are laid out in
// multiples of the line width w and turned into place by EndFrame, so one table serves both ends
// and any angle. For lineEndNone nothing is written.
void Annot::drawLineArrow(AnnotLineEndType endType, double x, double y, double dx, double dy,
                          double w, int fill) {
    EndFrame f = {x, y, dx, dy};
    // Each entry: a path of up to four (along, across) points and whether it
    // is closed (filled or stroked) rather than just stroked open.
    double c = 10 * w * cos30, s = 10 * w * sin30;
    double pts[4][2];
    int n = 0, closed = false;
    switch (endType) {
        case lineEndSquare:
            pts[0][0] = 6 * w, pts[0][1] = 3 * w;
            pts[1][0] = 0, pts[1][1] = 3 * w;
            pts[2][0] = 0, pts[2][1] = -3 * w;
            pts[3][0] = 6 * w, pts[3][1] = -3 * w;
            n = 4;
            closed = true;
            break;
        case lineEndCircle: {
            double cx, cy;
            // The centre lies one radius inward, so the circle touches the end point instead of
            // surrounding it.
            f.at(3 * w, 0, &cx, &cy);
            drawCircle(cx, cy, 3 * w, fill ? "b" : "s");
            return;
        }
        case lineEndDiamond:
            pts[0][0] = 0, pts[0][1] = 0;
            pts[1][0] = 3 * w, pts[1][1] = -3 * w;
            pts[2][0] = 6 * w, pts[2][1] = 0;
            pts[3][0] = 3 * w, pts[3][1] = 3 * w;
            n = 4;
            closed = true;
            break;
        case lineEndOpenArrow:
        case lineEndClosedArrow:
            // The barbs are 10 * w long and lean 30 degrees off the line. At width 1 they start
            // about 8.66 inward and 5 to either side, meeting at the end point.
            pts[0][0] = c, pts[0][1] = s;
            pts[1][0] = 0, pts[1][1] = 0;
            pts[2][0] = c, pts[2][1] = -s;
            n = 3;
            closed = endType == lineEndClosedArrow;
            break;
        case lineEndButt:
            pts[0][0] = 0, pts[0][1] = 3 * w;
            pts[1][0] = 0, pts[1][1] = -3 * w;
            n = 2;
            break;
        case lineEndROpenArrow:
        case lineEndRClosedArrow:
            // The same arrow turned round: the tip points inward and the open side sits at the end
            // point.
            pts[0][0] = 0, pts[0][1] = s;
            pts[1][0] = c, pts[1][1] = 0;
            pts[2][0] = 0, pts[2][1] = -s;
            n = 3;
            closed = endType == lineEndRClosedArrow;
            break;
        case lineEndSlash:
            // A stroke 6 * w long through the end point, leaning 30 degrees away from the
            // perpendicular that lineEndButt draws.
            pts[0][0] = -3 * w * sin30, pts[0][1] = 3 * w * cos30;
            pts[1][0] = 3 * w * sin30, pts[1][1] = -3 * w * cos30;
            n = 2;
            break;
        default:
            return;
    }
    for (int i = 0; i < n; ++i) {
        double px, py;
        f.at(pts[i][0], pts[i][1], &px, &py);
        appearBuf->appendf(i == 0 ? "{0:.4f} {1:.4f} m\n" : "{0:.4f} {1:.4f} l\n", px, py);
    }
    // The operators b and s close the path themselves, so the closed shapes need no line back to
    // their first point. fill has no effect on open shapes.
    appearBuf->append(!closed ? "S\n" : fill ? "b\n" : "s\n");
}

static double numberOr0(Dict *dict, const char *key) {
    Object obj;
    double v = dict->lookup(key, &obj, 0)->isNumber() ? obj.getNumber() : 0;
    obj.free();
    return v;
}

// Writes the optional leader lines and the main line as one stroked path, then the two endings.
// Style and colours come first, because PDF does not allow those operators between building a path
// and painting it.
int Annot::writeLine(Dict *dict) {
    double w;
    setLineStyle(borderStyle, &w);
    setStrokeColor(borderStyle->getColor(), borderStyle->getNumColorComps());
    Object ic;
    int fill = dict->lookup("IC", &ic, 0)->isArray() && setFillColor(&ic);
    ic.free();

    double p[4];
    Object l;
    int ok = dict->lookup("L", &l, 0)->isArray() && l.getArray()->getLength() == 4;
    // Stops at the first element that is not a number; p is used only when all four were read.
    for (int i = 0; ok && i < 4; ++i) {
        Object v;
        ok = l.getArray()->get(i, &v, 0)->isNumber();
        p[i] = ok ? v.getNumber() : 0;
        v.free();
    }
    l.free();
    if (!ok) {
        return false;
    }
    AnnotLineEndType end1 = lineEndNone, end2 = lineEndNone;
    Object le;
    if (dict->lookup("LE", &le, 0)->isArray() && le.getArray()->getLength() == 2) {
        Object t;
        end1 = parseLineEndType(le.getArray()->get(0, &t, 0));
        t.free();
        end2 = parseLineEndType(le.getArray()->get(1, &t, 0));
        t.free();
    }
    le.free();
    double ll = numberOr0(dict, "LL"), lle = numberOr0(dict, "LLE"), llo = numberOr0(dict, "LLO");

    double x1 = p[0] - xMin, y1 = p[1] - yMin, x2 = p[2] - xMin, y2 = p[3] - yMin;
    double dx = x2 - x1, dy = y2 - y1;
    double len = sqrt(dx * dx + dy * dy);
    // When both points coincide, dx and dy stay 0. This avoids a division by zero, and the endings
    // collapse to a point.
    if (len > 0) {
        dx /= len;
        dy /= len;
    }
    // The normal to the right of the direction from point 1 to point 2.
    double nx = dy, ny = -dx;
    double px1 = x1, py1 = y1, px2 = x2, py2 = y2;
    // The line is shifted sideways by LLO + LL, and each leader runs from LLO to LLE beyond the
    // shifted line. For a line from 0, 0 to 100, 0 with LL 10, LLE 5 and LLO 2, the line moves to
    // y = -12 and the leaders run from -2 to -17. Without LL, the other two entries have no
    // effect.
    if (ll != 0) {
        px1 = x1 + (llo + ll) * nx;
        py1 = y1 + (llo + ll) * ny;
        px2 = x2 + (llo + ll) * nx;
        py2 = y2 + (llo + ll) * ny;
        const char *seg = "{0:.4f} {1:.4f} m {2:.4f} {3:.4f} l\n";
        appearBuf->appendf(seg, AW::finite(x1 + llo * nx), AW::finite(y1 + llo * ny),
                           AW::finite(px1 + lle * nx), AW::finite(py1 + lle * ny));
        appearBuf->appendf(seg, AW::finite(x2 + llo * nx), AW::finite(y2 + llo * ny),
                           AW::finite(px2 + lle * nx), AW::finite(py2 + lle * ny));
    }
    double qx1, qy1, qx2, qy2;
    adjustLineEndpoint(end1, px1, py1, dx, dy, w, &qx1, &qy1);
    // The direction is negated because inward at the second end points back towards the first.
    adjustLineEndpoint(end2, px2, py2, -dx, -dy, w, &qx2, &qy2);
    appearBuf->appendf("{0:.4f} {1:.4f} m {2:.4f} {3:.4f} l\n", AW::finite(qx1), AW::finite(qy1),
                       AW::finite(qx2), AW::finite(qy2));
    appearBuf->append("S\n");
    if (borderStyle->getType() == borderTypeDashed) {
        // Restores a solid line so that the endings are not dashed. It has to follow the S above,
        // or the line itself would lose its dashes.
        appearBuf->append("[] 0 d\n");
    }
    drawLineArrow(end1, px1, py1, dx, dy, w, fill);
    drawLineArrow(end2, px2, py2, -dx, -dy, w, fill);

    return true;
}

int Annot::writePolyLine(Dict *dict) {
    double w;
    setLineStyle(borderStyle, &w);
    setStrokeColor(borderStyle->getColor(), borderStyle->getNumColorComps());
    if (!appendVertices(dict)) {
        return false;
    }
    appearBuf->append("S\n");
    return true;
}

// Fills only; no outline is written. Without a usable IC colour there is nothing to paint, so it
// answers false before looking at the vertices.
int Annot::writePolygon(Dict *dict) {
    Object ic;
    int filled = dict->lookup("IC", &ic, 0)->isArray() && setFillColor(&ic);
    ic.free();
    if (!filled || !appendVertices(dict)) {
        return false;
    }
    appearBuf->append("f\n");
    return true;
}

// Missing or mistyped entries fall back to empty text, left alignment, an empty DA and no
// rotation, so this writer does not fail.
int Annot::writeFreeText(Dict *dict) {
    Object obj;
    GString *text = dict->lookup("Contents", &obj, 0)->isString() ? new GString(obj.getString())
                                                                  : new GString();
    obj.free();
    int quadding = dict->lookup("Q", &obj, 0)->isInteger() ? obj.getInteger() : 0;
    obj.free();
    GString *da =
        dict->lookup("DA", &obj, 0)->isString() ? new GString(obj.getString()) : new GString();
    obj.free();
    int rot = dict->lookup("Rotate", &obj, 0)->isInteger() ? obj.getInteger() : 0;
    obj.free();

    drawText(text, da, quadding, 0, rot);
    delete text;
    delete da;

    double bw = borderStyle->getWidth();
    if (bw != 0) {
        double w;
        setLineStyle(borderStyle, &w);
        // The rectangle is inset by half the line width so that the outer edge of the stroke meets
        // the edge of the box. A 100 by 50 box with width 2 gives "1 1 98 48 re". It follows the
        // text's closing Q, so the rotation does not apply to it.
        appearBuf->appendf("{0:.4f} {1:.4f} {2:.4f} {3:.4f} re s\n", AW::finite(w / 2),
                           AW::finite(w / 2), AW::finite(xMax - xMin - w),
                           AW::finite(yMax - yMin - w));
    }
    return true;
}

// The width of text in Helvetica at size 1, WinAnsi-encoded.
static double helveticaWidth(GString *text) {
    BuiltinFontWidths *widths = nullptr;
    for (int i = 0; i < nBuiltinFonts; ++i) {
        if (!strcmp(builtinFonts[i].name, "Helvetica")) {
            widths = builtinFonts[i].widths;
        }
    }
    double tw = 0;
    for (int i = 0; i < text->getLength(); ++i) {
        const char *name = winAnsiEncoding[text->getChar(i) & 0xff];
        unsigned short w;
        if (name && widths && widths->getWidth(name, &w)) {
            tw += w / 1000.0;
        } else {
            // Half the font size stands in for a byte without a glyph name or width, and for every
            // byte if Helvetica is not in the table.
            tw += 0.5;
        }
    }
    return tw;
}

// Writes the text as one line, using the operators in da with the font replaced and the position
// computed here. Text, font size and box must be settled in that order, since the position depends
// on all three.
void Annot::drawText(GString *text, GString *da, int quadding, double margin, int rot) {
    GString *latin1 = AW::latin1FromUtf16(text);
    if (latin1) {
        text = latin1;
    }

    GList *tokens = AcroFormField::tokenize(da);
    int tfIdx = -1, tmIdx = -1;
    // Tf takes two operands and so needs at least three tokens. The minimum index passed to
    // findLastOp keeps the operand positions used below inside the list.
    if (tokens->getLength() >= 3) {
        tfIdx = AW::findLastOp(tokens, "Tf", 2);
        tmIdx = AW::findLastOp(tokens, "Tm", 6);
    }
    double fontSize;
    if (tfIdx >= 0) {
        // The form's resources hold just this font, so whatever name da gives is replaced.
        AW::setToken(tokens, tfIdx - 2, new GString("/" appearanceDefaultFontName));
        fontSize = strtod(AW::getToken(tokens, tfIdx - 1)->getChars(), nullptr);
        // strtod also accepts "inf" and "nan"; these become 0, which asks for automatic sizing
        // below.
        if (!isfinite(fontSize)) {
            fontSize = 0;
        }
    } else {
        error(errSyntaxError, -1, "Missing 'Tf' operator in annotation's DA string");
        tokens->append(new GString("/" appearanceDefaultFontName));
        tokens->append(new GString("10"));
        tokens->append(new GString("Tf"));
        // Placed for the size that is written.
        fontSize = 10;
    }

    appearBuf->append("q\n");
    double w = xMax - xMin, h = yMax - yMin;
    double boxW, boxH;
    // The cm operator is not allowed inside a text object, so the rotation comes before BT. From
    // here on, layout uses boxW and boxH, which are swapped for a quarter turn.
    AW::appendRotation(appearBuf, rot, w, h, &boxW, &boxH);
    appearBuf->append("BT\n");

    double tw = helveticaWidth(text);
    // Reached only when a Tf was found, as the fallback size is 10, so tfIdx - 1 is a valid index.
    // The fitted size is put back into the tokens to agree with the position computed from it.
    if (fontSize == 0) {
        fontSize = AW::fitFontSize(boxW - 2 * margin, tw, boxH - 2 * margin);
        AW::setToken(tokens, tfIdx - 1, GString::format("{0:.4f}", fontSize));
    }
    double sw = tw * fontSize;
    // With a box 100 wide, text 40 wide and no margin, x is 30 centred, 58 right-aligned and 2
    // left-aligned.
    double x = quadding == 1   ? (boxW - sw) * 0.5
               : quadding == 2 ? boxW - margin - 2 - sw
                               : margin + 2;
    // Lowers the baseline by 0.4 of the font size from the middle, so the letters look centred:
    // height 20 and size 10 give 6.
    double y = boxH * 0.5 - fontSize * 0.4;
    AW::appendTextState(appearBuf, tokens, tmIdx, x, y);
    appearBuf->append('(');
    AW::appendEscaped(appearBuf, text);
    appearBuf->append(") Tj\nET\nQ\n");

    AW::deleteTokens(tokens);
    // text may point at latin1, so it is released only after the last use of text.
    delete latin1;
}
