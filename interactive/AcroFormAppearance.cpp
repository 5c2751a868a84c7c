// Drawing the form's widgets: each from its own normal appearance when that
// may be used, otherwise from an appearance generated here out of the
// field's dictionary, DA string, value and XFA record, so that filled-in
// values reach the page text even when the filling program wrote none.
#include <math.h>

#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GfxFont.h"
#include "graphics/Gfx.h"
#include "interactive/AcroForm.h"
#include "interactive/Annot.h"
#include "interactive/AppearanceWriter.h"
#include "interactive/OptionalContent.h"
#include "interactive/XFAScanner.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"

// Paints the form widgets of a page, either by replaying the appearance stored in the widget or by
// composing PDF operators into a buffer and wrapping them as a form stream. Control runs from the
// form to each field, then to each widget, where page, flags, optional content and rectangle are
// checked before the source of the appearance is chosen. A composed appearance is built in a fixed
// order of resources, background, border and content, so that text lies on top. The parts that
// draw content share one context of borrowed pointers, valid while writeNewAppearance runs.
// Coordinates in the buffer start at the widget's lower left corner; its place on the page is
// given when the finished stream is handed to Gfx.
typedef AppearanceWriter AW;

//------------------------------------------------------------------------
// AcroForm
//------------------------------------------------------------------------

void AcroForm::draw(int pageNum, Gfx *gfx, int printing) {
    // Fields are painted in list order, so where two overlap the later one lies on top. The page
    // test is made per widget in drawAnnot, since the widgets of one field may lie on different
    // pages.
    for (int i = 0; i < getNumFields(); ++i) {
        getField(i)->draw(pageNum, gfx, printing);
    }
}

//------------------------------------------------------------------------
// AcroFormField: widgets
//------------------------------------------------------------------------

void AcroFormField::draw(int pg, Gfx *gfx, int printing) {
    // With a Kids array the widgets are its elements; without one the field's dictionary is itself
    // the widget, so the field's own reference and object are passed on.
    Object kids;
    if (fieldObj.getDict()->lookup("Kids", &kids, 0)->isArray()) {
        for (int i = 0; i < kids.getArray()->getLength(); ++i) {
            Object ref, annot;
            // Both forms of the element are needed: the page lookup is keyed by the unresolved
            // reference, while the drawing reads the resolved dictionary.
            kids.getArray()->getNF(i, &ref);
            kids.getArray()->get(i, &annot, 0);
            drawAnnot(pg, gfx, printing, &ref, &annot);
            annot.free();
            ref.free();
        }
    } else {
        drawAnnot(pg, gfx, printing, &fieldRef, &fieldObj);
    }
    kids.free();
}

// Whether the widget's flags hide it: without flags a widget is shown but
// not printed.
static int widgetHiddenByFlags(Dict *annot, int printing) {
    Object obj;
    int hidden;
    if (annot->lookup("F", &obj, 0)->isInteger()) {
        int flags = obj.getInteger();
        // The Hidden flag wins in both modes, the Print flag counts only when printing and NoView
        // only on screen. A widget with Print and NoView both set is therefore printed but not
        // displayed.
        hidden = (flags & annotFlagHidden) || (printing && !(flags & annotFlagPrint)) ||
                 (!printing && (flags & annotFlagNoView));
    } else {
        hidden = printing;
    }
    obj.free();
    return hidden;
}

void AcroFormField::drawAnnot(int pg, Gfx *gfx, int printing, Object *annotRef, Object *annotObj) {
    // The lookup gives 0 for a widget that is not a reference or that no page lists. As pages
    // count from 1, such a widget matches no real page and is not drawn.
    if (!annotObj->isDict() || acroForm->lookupAnnotPage(annotRef) != pg) {
        return;
    }
    Dict *annot = annotObj->getDict();
    if (widgetHiddenByFlags(annot, printing)) {
        return;
    }
    OptionalContent *optContent = acroForm->getDoc()->getOptionalContent();
    // The widget is left out only when the OC entry could be evaluated and came out invisible; an
    // undecided result leaves it shown. OC is passed unresolved.
    if (optContent) {
        Object oc;
        int visible = true;
        int decided = optContent->evalOCObject(annot->lookupNF("OC", &oc), &visible);
        oc.free();
        if (decided && !visible) {
            return;
        }
    }

    Object rect;
    // Without a four-element rectangle there is nowhere to place the widget, so it is reported and
    // skipped.
    if (!annot->lookup("Rect", &rect, 0)->isArray() || rect.getArray()->getLength() != 4) {
        error(errSyntaxError, -1, "Bad bounding box for annotation");
        rect.free();
        return;
    }
    // A Rect may name either pair of opposite corners, so the minima and maxima are taken
    // afterwards: [100 50 20 80] becomes x 20 to 100 and y 50 to 80. An element that is not a
    // number counts as 0.
    double v[4];
    for (int i = 0; i < 4; ++i) {
        Object obj;
        v[i] = rect.getArray()->get(i, &obj, 0)->isNumber() ? obj.getNumber() : 0;
        obj.free();
    }
    rect.free();
    double xMin = fmin(v[0], v[2]), xMax = fmax(v[0], v[2]);
    double yMin = fmin(v[1], v[3]), yMax = fmax(v[1], v[3]);

    // This only tests that AP is a dictionary; drawExistingAppearance looks the entry up again to
    // choose the stream.
    Object ap;
    int hasAP = annot->lookup("AP", &ap, 0)->isDict();
    ap.free();
    // The stored appearance is used only when three things hold: the form does not ask for new
    // appearances, the field has no XFA value, and AP exists. An XFA value forces generation
    // because the stored appearance need not show that value.
    if (!acroForm->getNeedAppearances() && !(xfaField && xfaField->getValue()) && hasAP) {
        drawExistingAppearance(gfx, annot, xMin, yMin, xMax, yMax);
    } else {
        drawNewAppearance(gfx, annot, xMin, yMin, xMax, yMax);
    }
}

void AcroFormField::drawExistingAppearance(Gfx *gfx, Dict *annot, double xMin, double yMin,
                                           double xMax, double yMax) {
    // sel receives the appearance to draw, unresolved where the file holds a reference. Without an
    // AP dictionary it is not assigned, and nothing is drawn.
    Object ap, n, sel;
    if (annot->lookup("AP", &ap, 0)->isDict()) {
        // N is either one appearance or a dictionary of appearances keyed by state name. For a
        // dictionary the state comes from AS, else from the sole entry, else it is "Off", the same
        // order as in appearanceState.
        if (ap.getDict()->lookup("N", &n, 0)->isDict()) {
            Object as;
            if (annot->lookup("AS", &as, 0)->isName()) {
                n.getDict()->lookupNF(as.getName(), &sel);
            } else if (n.getDict()->getLength() == 1) {
                n.getDict()->getValNF(0, &sel);
            } else {
                n.getDict()->lookupNF("Off", &sel);
            }
            as.free();
        } else {
            ap.getDict()->lookupNF("N", &sel);
        }
        n.free();
    }
    ap.free();
    if (!sel.isNone()) {
        gfx->drawAnnot(&sel, nullptr, xMin, yMin, xMax, yMax);
    }
    sel.free();
}

//------------------------------------------------------------------------
// AcroFormField: generated appearances
//------------------------------------------------------------------------

// What the parts of one generated appearance share.
struct AcroFormField::AppearanceContext {
    // The pointers here are borrowed from the caller and from locals of writeNewAppearance, which
    // frees them at its end, so a context must not be kept beyond that call.
    Dict *annot;
    Dict *mk;               // the widget's MK, or null
    GString *da;            // may be null
    GfxFontDict *fontDict;  // may be null
    // Rotation in degrees from the R entry of MK, 0 when that is absent or not an integer.
    int rot;
    double w, h;
    double border;  // the border width the text keeps clear of
    GString *buf;
};

namespace {

// The widget's border as the generated appearance draws it.
struct FieldBorder {
    AnnotBorderType style = borderTypeSolid;
    double width = 1;
    std::vector<double> dash;
};

}  // namespace

// A missing S entry or an unknown name falls through to solid.
static AnnotBorderType borderStyleOfName(Object *s) {
    if (s->isName("D")) {
        return borderTypeDashed;
    }
    if (s->isName("B")) {
        return borderTypeBeveled;
    }
    if (s->isName("I")) {
        return borderTypeInset;
    }
    if (s->isName("U")) {
        return borderTypeUnderline;
    }
    return borderTypeSolid;
}

// Dash lengths of an array; elements that are not numbers count 1.
static void readDash(Array *a, std::vector<double> *dash) {
    for (int i = 0; i < a->getLength(); ++i) {
        Object d;
        dash->push_back(a->get(i, &d, 0)->isNumber() ? d.getNumber() : 1);
        d.free();
    }
}

// BS takes precedence, and Border is read only when BS is not a dictionary. In Border the third
// element is the width and an optional fourth the dash array: [0 0 2 [3 1]] gives a dashed border
// of width 2 with dashes 3 and 1. A fourth element that is not an array sets the width to 0, which
// suppresses the border.
static void readFieldBorder(Dict *annot, FieldBorder *border) {
    Object bs, obj;
    if (annot->lookup("BS", &bs, 0)->isDict()) {
        Dict *d = bs.getDict();
        border->style = borderStyleOfName(d->lookup("S", &obj, 0));
        obj.free();
        border->width = d->lookup("W", &obj, 0)->isNumber() ? obj.getNumber() : 1;
        obj.free();
        if (d->lookup("D", &obj, 0)->isArray()) {
            readDash(obj.getArray(), &border->dash);
        }
        obj.free();
    } else if (annot->lookup("Border", &obj, 0)->isArray() && obj.getArray()->getLength() >= 3) {
        Array *a = obj.getArray();
        Object e;
        border->width = a->get(2, &e, 0)->isNumber() ? e.getNumber() : 1;
        e.free();
        if (a->getLength() > 3) {
            if (a->get(3, &e, 0)->isArray()) {
                border->style = borderTypeDashed;
                readDash(e.getArray(), &border->dash);
            } else {
                border->width = 0;
            }
            e.free();
        }
    }
    obj.free();
    bs.free();
}

// An empty colour array in MK means transparent, so callers treat it like an absent colour and do
// not pass it to setColor, which would turn it into black.
static int isNonEmptyArray(Object *obj) {
    return obj->isArray() && obj->getArray()->getLength() > 0;
}

void AcroFormField::setColor(Array *color, int fill, int adjust, GString *appearBuf) {
    // The number of elements selects the colour space: 3 is RGB, 4 or more is CMYK using the first
    // four, and anything else is gray using the first. Elements that are not numbers count as 0.
    int n = color->getLength();
    double c[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && i < 4; ++i) {
        Object obj;
        c[i] = AW::finite(color->get(i, &obj, 0)->isNumber() ? obj.getNumber() : 0);
        obj.free();
        // Lighter is towards 1 for gray and RGB, towards less ink for CMYK.
        int towardsOne = n >= 4 ? adjust < 0 : adjust > 0;
        // The adjustment moves a component halfway to its limit. Gray 0.2 becomes 0.6 when
        // lightened and 0.1 when darkened; a CMYK component of 0.8 becomes 0.4 when lightened,
        // since less ink is lighter.
        if (adjust != 0) {
            c[i] = towardsOne ? 0.5 * c[i] + 0.5 : 0.5 * c[i];
        }
    }
    // Lower-case operators set the fill colour and upper-case ones the stroke colour, so fill must
    // match the painting operator that follows.
    if (n == 3) {
        appearBuf->appendf("{0:.2f} {1:.2f} {2:.2f} {3:s}\n", c[0], c[1], c[2], fill ? "rg" : "RG");
    } else if (n >= 4) {
        appearBuf->appendf("{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:c}\n", c[0], c[1], c[2], c[3],
                           fill ? 'k' : 'K');
    } else {
        appearBuf->appendf("{0:.2f} {1:c}\n", c[0], fill ? 'g' : 'G');
    }
}

void AcroFormField::drawCircle(double cx, double cy, double r, const char *paintOp,
                               GString *appearBuf) {
    AW::appendCircle(appearBuf, cx, cy, r, paintOp);
}

void AcroFormField::drawCircleTopLeft(double cx, double cy, double r, GString *appearBuf) {
    AW::appendCircleTopLeft(appearBuf, cx, cy, r);
}

void AcroFormField::drawCircleBottomRight(double cx, double cy, double r, GString *appearBuf) {
    AW::appendCircleBottomRight(appearBuf, cx, cy, r);
}

// The two bands of a beveled or inset rectangle; the lighter one is upper
// left for a beveled border.
static void appendBevelBands(Array *color, int beveled, double w, double h, double bw,
                             GString *buf) {
    // Each band is an L-shaped polygon of six points, and the two meet along the diagonals at the
    // lower left and upper right corners. For w 100, h 20 and bw 2 this first one runs (0,0),
    // (0,20), (100,20), (98,18), (2,18), (2,2), covering the left and top edges.
    AcroFormField::setColor(color, true, beveled ? 1 : -1, buf);
    buf->append("0 0 m\n");
    buf->appendf("0 {0:.4f} l\n", h);
    buf->appendf("{0:.4f} {1:.4f} l\n", w, h);
    buf->appendf("{0:.4f} {1:.4f} l\n", w - bw, h - bw);
    buf->appendf("{0:.4f} {1:.4f} l\n", bw, h - bw);
    buf->appendf("{0:.4f} {0:.4f} l\n", bw);
    buf->append("f\n");
    // The second band covers the bottom and right edges with the opposite shade, which gives the
    // raised or sunken look. With the same numbers its inner corners are (98,18), (98,2) and
    // (2,2).
    AcroFormField::setColor(color, true, beveled ? -1 : 1, buf);
    buf->append("0 0 m\n");
    buf->appendf("{0:.4f} 0 l\n", w);
    buf->appendf("{0:.4f} {1:.4f} l\n", w, h);
    buf->appendf("{0:.4f} {1:.4f} l\n", w - bw, h - bw);
    buf->appendf("{0:.4f} {1:.4f} l\n", w - bw, bw);
    buf->appendf("{0:.4f} {0:.4f} l\n", bw);
    buf->append("f\n");
}

static void appendFieldBorder(FieldBorder *border, Array *color, int round, double w, double h,
                              GString *buf) {
    double bw = border->width;
    // The dash pattern is graphics state, so it has to be set before the border path is stroked.
    if (border->style == borderTypeDashed) {
        AW::appendDash(buf, border->dash.data(), (int)border->dash.size());
    }
    int bevel = border->style == borderTypeBeveled || border->style == borderTypeInset;
    int beveled = border->style == borderTypeBeveled;
    if (round) {
        // The circle is centred in the box and its diameter is the shorter side, so it stays round
        // in an oblong widget.
        double r = 0.5 * fmin(w, h), cx = 0.5 * w, cy = 0.5 * h;
        if (bevel) {
            // A round bevel is made of strokes half the border wide. With r 10 and bw 2 the full
            // circle at radius 9.5 covers 9 to 10, and the two shaded arcs at 8.5 cover 8 to 9, so
            // together they fill the border's width.
            buf->appendf("{0:.4f} w\n", 0.5 * bw);
            AcroFormField::setColor(color, false, 0, buf);
            AcroFormField::drawCircle(cx, cy, r - 0.25 * bw, "s", buf);
            AcroFormField::setColor(color, false, beveled ? 1 : -1, buf);
            AcroFormField::drawCircleTopLeft(cx, cy, r - 0.75 * bw, buf);
            AcroFormField::setColor(color, false, beveled ? -1 : 1, buf);
            AcroFormField::drawCircleBottomRight(cx, cy, r - 0.75 * bw, buf);
        } else {
            // A stroke spreads equally to both sides of its path, so pulling the radius in by half
            // the width keeps the outer edge of the line at r.
            buf->appendf("{0:.4f} w\n", bw);
            AcroFormField::setColor(color, false, 0, buf);
            AcroFormField::drawCircle(cx, cy, r - 0.5 * bw, "s", buf);
        }
        // Round borders return here and so do not set the rectangular clip that ends the other
        // cases.
        return;
    }
    if (bevel) {
        appendBevelBands(color, beveled, w, h, bw, buf);
    } else if (border->style == borderTypeUnderline) {
        buf->appendf("{0:.4f} w\n", bw);
        AcroFormField::setColor(color, false, 0, buf);
        buf->appendf("0 0 m {0:.4f} 0 l s\n", w);
    } else {
        buf->appendf("{0:.4f} w\n", bw);
        AcroFormField::setColor(color, false, 0, buf);
        // The rectangle is inset by half the line width to keep the stroke inside the box: for w
        // 100, h 20 and bw 2 it starts at (1,1) and measures 98 by 18.
        buf->appendf("{0:.4f} {0:.4f} {1:.4f} {2:.4f} re s\n", 0.5 * bw, w - bw, h - bw);
    }
    // This path is not painted but becomes the clip for what is appended later, so text cannot run
    // over the border. For w 100, h 20 and bw 2 it leaves 96 by 16 starting at (2,2).
    buf->appendf("{0:.4f} {0:.4f} {1:.4f} {2:.4f} re W n\n", bw, w - 2 * bw, h - 2 * bw);
}

// The appearance state: AS, else the only normal appearance's name, else
// "Off".
static GString *appearanceState(Dict *annot) {
    // The result is a new string that the caller deletes.
    Object as, ap, n;
    GString *state = nullptr;
    if (annot->lookup("AS", &as, 0)->isName()) {
        state = new GString(as.getName());
    } else if (annot->lookup("AP", &ap, 0)->isDict() &&
               ap.getDict()->lookup("N", &n, 0)->isDict() && n.getDict()->getLength() == 1) {
        state = new GString(n.getDict()->getKey(0));
    }
    n.free();
    ap.free();
    as.free();
    return state ? state : new GString("Off");
}

// The field's quadding and vertical alignment, an XFA layout first.
void AcroFormField::getTextAlignment(int defaultVAlign, int *quadding, int *vAlign) {
    // Q is looked up through fieldLookup and so may be inherited from an ancestor or the form.
    Object q;
    *quadding = fieldLookup("Q", &q)->isInteger() ? q.getInteger() : 0;
    q.free();
    *vAlign = defaultVAlign;
    // An XFA layout replaces both values, even where it asks for left or top: any horizontal
    // alignment other than centre or right gives 0, and any vertical one other than middle or
    // bottom gives 0.
    XFAFieldLayoutInfo *layout = xfaField ? xfaField->getLayoutInfo() : nullptr;
    if (layout) {
        XFAFieldLayoutHAlign ha = layout->getHAlign();
        *quadding = ha == hAlignCenter ? 1 : ha == hAlignRight ? 2 : 0;
        XFAFieldLayoutVAlign va = layout->getVAlign();
        *vAlign = va == vAlignMiddle ? 1 : va == vAlignBottom ? 3 : 0;
    }
}

void AcroFormField::drawButton(AppearanceContext *ctx, unsigned int *value, int valueLen) {
    GString *caption = nullptr;
    Object ca;
    // For radio buttons and check boxes the caption is a character drawn in ZapfDingbats, while
    // for push buttons it is a label in the field's own font.
    if (ctx->mk && ctx->mk->lookup("CA", &ca, 0)->isString()) {
        caption = new GString(ca.getString());
    }
    ca.free();
    if (flags & fieldFlagRadio) {
        // Only the button whose state is the value is on; "Off" never is.
        GString *state = appearanceState(ctx->annot);
        // The widgets of a radio group share one value, so each compares it with its own state
        // name. A null value leaves them all off.
        int on = value && state->cmp("Off") && unicodeStringEqual(value, valueLen, state);
        delete state;
        if (on && caption) {
            drawText(caption, ctx->da, ctx->fontDict, false, 0, 1, 2, false, true, ctx->rot, 0, 0,
                     ctx->w, ctx->h, ctx->border, false, ctx->buf);
        } else if (on && ctx->mk) {
            // Without a caption the mark is a disc in the border colour, its radius a fifth of the
            // shorter side: 4 in a widget of 20 by 20. Without a border colour no mark is drawn.
            Object bc;
            if (isNonEmptyArray(ctx->mk->lookup("BC", &bc, 0))) {
                setColor(bc.getArray(), true, 0, ctx->buf);
                drawCircle(0.5 * ctx->w, 0.5 * ctx->h, 0.2 * fmin(ctx->w, ctx->h), "f", ctx->buf);
            }
            bc.free();
        }
    } else if (flags & fieldFlagPushbutton) {
        // A push button keeps no value, so only its caption matters; it is centred both ways.
        if (caption) {
            drawText(caption, ctx->da, ctx->fontDict, false, 0, 1, 1, false, false, ctx->rot, 0, 0,
                     ctx->w, ctx->h, ctx->border, false, ctx->buf);
        }
    } else if (value && valueLen > 0 && !unicodeStringIsPrefix(value, valueLen, "Off") &&
               !unicodeStringIsPrefix(value, valueLen, "No") &&
               !unicodeStringIsPrefix(value, valueLen, "0")) {
        // ZapfDingbats' "3" is the check mark.
        GString check("3");
        // Reached for a check box whose value is not empty and is no prefix of "Off", "No" or "0",
        // for example "Yes". A caption from MK replaces the default mark, and either is drawn in
        // ZapfDingbats.
        drawText(caption ? caption : &check, ctx->da, ctx->fontDict, false, 0, 1, 2, false, true,
                 ctx->rot, 0, 0, ctx->w, ctx->h, ctx->border, false, ctx->buf);
    }
    delete caption;
}

void AcroFormField::drawTextField(AppearanceContext *ctx, unsigned int *value, int valueLen) {
    // Without a value there is no text to add, but background and border are already in the
    // buffer, so the empty field still shows.
    if (!value) {
        return;
    }
    GString *text = AW::winAnsiFromUnicode(value, valueLen);
    XFAFieldBarcodeInfo *barcode = xfaField ? xfaField->getBarcodeInfo() : nullptr;
    // A barcode encodes the value itself, so this branch returns before any picture clause could
    // reformat it.
    if (barcode) {
        drawBarcode(text, ctx->da, ctx->fontDict, ctx->rot, 0, 0, ctx->w, ctx->h, barcode,
                    ctx->buf);
        delete text;
        return;
    }
    int quadding, vAlign;
    // The default vertical alignment is top for multiline text and middle for a single line; an
    // XFA layout can override it.
    getTextAlignment(flags & fieldFlagMultiline ? 0 : 1, &quadding, &vAlign);
    int comb = 0;
    // In a comb field MaxLen is the number of cells, so a MaxLen of 9 divides the width into nine.
    // Without an integer MaxLen comb stays 0 and the text is laid out normally.
    if (flags & fieldFlagComb) {
        Object maxLen;
        comb = fieldLookup("MaxLen", &maxLen)->isInteger() ? maxLen.getInteger() : 0;
        maxLen.free();
    }
    XFAFieldPictureInfo *picture = xfaField ? xfaField->getPictureInfo() : nullptr;
    // The picture functions return a new string even when they cannot format the value, so the old
    // text is deleted and replaced in each case.
    if (picture) {
        GString *formatted;
        switch (picture->getSubtype()) {
            case pictureDateTime:
                formatted = pictureFormatDateTime(text, picture->getFormat());
                break;
            case pictureNumeric:
                formatted = pictureFormatNumber(text, picture->getFormat());
                break;
            default:
                formatted = pictureFormatText(text, picture->getFormat());
                break;
        }
        delete text;
        text = formatted;
    }
    drawText(text, ctx->da, ctx->fontDict, flags & fieldFlagMultiline, comb, quadding, vAlign, true,
             false, ctx->rot, 0, 0, ctx->w, ctx->h, ctx->border, false, ctx->buf);
    delete text;
}

// The text a combo box shows for its value: the display text of the Opt
// pair whose export value it is.
static GString *comboDisplayText(Dict *field, GString *text) {
    // This function takes over text and returns either the same string or its replacement, which
    // the caller deletes. With an Opt entry [(us) (United States)] the value "us" is shown as
    // "United States".
    Object opt;
    if (field->lookup("Opt", &opt, 0)->isArray()) {
        for (int i = 0; i < opt.getArray()->getLength(); ++i) {
            Object pair, exp, disp;
            // The tests run left to right, so an element is read only once its container is known
            // to be a two-element array. Options that are plain strings do not match, and the
            // value is then shown unchanged.
            int match = opt.getArray()->get(i, &pair, 0)->isArray() &&
                        pair.getArray()->getLength() == 2 &&
                        pair.getArray()->get(0, &exp, 0)->isString() && !exp.getString()->cmp(text);
            if (match && pair.getArray()->get(1, &disp, 0)->isString()) {
                delete text;
                text = new GString(disp.getString());
            }
            disp.free();
            exp.free();
            pair.free();
            // The first matching pair ends the search, even when its display text is not a string
            // and the value was kept.
            if (match) {
                break;
            }
        }
    }
    opt.free();
    return text;
}

void AcroFormField::drawChoiceField(AppearanceContext *ctx, unsigned int *value, int valueLen) {
    int quadding, vAlign;
    getTextAlignment(1, &quadding, &vAlign);
    Dict *field = fieldObj.getDict();
    if (flags & fieldFlagCombo) {
        // A combo box shows just its current choice, so without a value no text is drawn.
        if (!value) {
            return;
        }
        GString *text = comboDisplayText(field, AW::winAnsiFromUnicode(value, valueLen));
        drawText(text, ctx->da, ctx->fontDict, false, 0, quadding, vAlign, true, false, ctx->rot, 0,
                 0, ctx->w, ctx->h, ctx->border, false, ctx->buf);
        delete text;
        return;
    }
    Object opt;
    if (!field->lookup("Opt", &opt, 0)->isArray()) {
        opt.free();
        return;
    }
    int n = opt.getArray()->getLength();
    GString **options = (GString **)gmallocn(n, sizeof(GString *));
    int *selected = (int *)gmallocn(n, sizeof(int));
    for (int i = 0; i < n; ++i) {
        Object e, disp;
        // An option is a plain string or a pair whose second element is the displayed text.
        // Anything else becomes an empty string rather than being dropped, so that positions still
        // agree with Opt and with the top index.
        if (opt.getArray()->get(i, &e, 0)->isString()) {
            options[i] = new GString(e.getString());
        } else if (e.isArray() && e.getArray()->getLength() == 2 &&
                   e.getArray()->get(1, &disp, 0)->isString()) {
            options[i] = new GString(disp.getString());
        } else {
            options[i] = new GString();
        }
        disp.free();
        e.free();
        selected[i] = unicodeStringEqual(value, value ? valueLen : 0, options[i]);
    }
    opt.free();
    Object ti;
    // TI is the index of the first option to show. A value outside the list falls back to the
    // start: with 5 options a TI of 7 becomes 0.
    int top = field->lookup("TI", &ti, 0)->isInteger() ? ti.getInteger() : 0;
    ti.free();
    if (top < 0 || top >= n) {
        top = 0;
    }
    drawListBox(options, selected, n, top, ctx->da, ctx->fontDict, quadding, 0, 0, ctx->w, ctx->h,
                ctx->border, ctx->buf);
    for (int i = 0; i < n; ++i) {
        delete options[i];
    }
    gfree(options);
    gfree(selected);
}

void AcroFormField::drawSignatureField(AppearanceContext *ctx) {
    // The name GS1 must match the ExtGState entry that writeNewAppearance adds to the resources
    // after this call; it sets the fill opacity to 0.5 for the box and the text.
    ctx->buf->append("/GS1 gs\n");
    ctx->buf->appendf("0.7 0.7 1 rg 0 0 {0:.2f} {1:.2f} re f\n", AW::finite(ctx->w),
                      AW::finite(ctx->h));
    // The text has its own appearance string, red at size 10, so the field's DA is not used here.
    GString text("SIGN HERE"), da("/Helv 10 Tf 1 0 0 rg");
    drawText(&text, &da, ctx->fontDict, false, 0, 0, 1, false, false, ctx->rot, 0, 0, ctx->w,
             ctx->h, ctx->border, false, ctx->buf);
}

void AcroFormField::drawListBox(GString **options, int *selected, int n, int topIdx, GString *da,
                                GfxFontDict *fontDict, int quadding, double xMin, double yMin,
                                double xMax, double yMax, double border, GString *appearBuf) {
    double w = xMax - xMin, h = yMax - yMin;
    int tfIdx, tmIdx;
    GfxFont *font;
    double fontSize;
    // The token list belongs to this function and is released at its end. A font size of 0 asks
    // for automatic sizing.
    GList *tokens = parseDA(da, fontDict, false, false, &tfIdx, &tmIdx, &font, &fontSize);
    // Options in UTF-16 are shown by their Latin-1 bytes.
    std::vector<GString *> texts(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
        texts[i] = AW::latin1FromUtf16(options[i]);
    }
    // A null entry in texts means the option needed no conversion, and the original string is
    // used.
    auto optionText = [&](int i) { return texts[i] ? texts[i] : options[i]; };
    // Widths are measured at size 1 because they grow in proportion to the size. The widest of all
    // options, including those above topIdx, decides the fit within the box less the border and 2
    // units on each side; the result is capped at 10.
    if (fontSize == 0) {
        double mw = 0;
        for (int i = 0; i < n; ++i) {
            mw = fmax(mw, textWidth(optionText(i), font, 1));
        }
        fontSize = AW::fitFontSize(w - 4 - 2 * border, mw, h - 2 * border);
        fontSize = fontSize > 10 ? 10 : fontSize;
        if (tfIdx >= 0) {
            // The size stands just before its Tf operator, so in "/Helv 0 Tf" tfIdx is 2 and token
            // 1 is replaced. Otherwise the text would still be set with size 0.
            AW::setToken(tokens, tfIdx - 1, GString::format("{0:.4f}", fontSize));
        }
    }
    // Baselines are one row apart, counted down from the top: in a box 60 high at size 10 they lie
    // at 49, 38 and 27.
    double rowH = 1.1 * fontSize;
    double y = h - rowH;
    // Starting at topIdx puts that option in the first row and leaves out the ones before it.
    for (int i = topIdx; i < n; ++i) {
        GString *text = optionText(i);
        // Each row saves and restores the graphics state, so the colours of a selected row do not
        // carry over to the next.
        appearBuf->append("q\n");
        if (selected[i]) {
            appearBuf->append("0 g\n");
            // The bar starts a fifth of the font size below the baseline to cover descenders. At
            // size 10 with the baseline at 49 it spans 47 to 58, and the next row's bar ends at
            // 47, so neighbouring selected rows join without a gap.
            appearBuf->appendf("{0:.4f} {1:.4f} {2:.4f} {3:.4f} re f\n", AW::finite(border),
                               AW::finite(y - 0.2 * fontSize), AW::finite(w - 2 * border),
                               AW::finite(rowH));
        }
        appearBuf->append("BT\n");
        double tw = textWidth(text, font, 1) * fontSize;
        // Left and right alignment keep 2 units clear of the border. With w 100, border 1 and a
        // text 40 wide, x is 3 at the left, 30 centred and 57 at the right.
        double x = quadding == 1   ? 0.5 * (w - tw)
                   : quadding == 2 ? w - border - 2 - tw
                                   : border + 2;
        AW::appendTextState(appearBuf, tokens, tmIdx, x, y);
        // White is set after the DA tokens so that it overrides a colour they may contain; black
        // text would vanish on the black bar.
        if (selected[i]) {
            appearBuf->append("1 g\n");
        }
        appearBuf->append('(');
        AW::appendEscaped(appearBuf, text);
        appearBuf->append(") Tj\nET\nQ\n");
        y -= rowH;
    }
    // These are just the converted copies; the option strings stay with the caller.
    for (GString *t : texts) {
        delete t;
    }
    AW::deleteTokens(tokens);
}

// The resources of a generated appearance: the form's and the field's DR
// with the default font added, and the fonts they name.
static void buildAppearanceResources(AcroFormField *field, XRef *xref, Object *res,
                                     GfxFontDict **fontDict) {
    field->buildDefaultResourceDict(res);
    // The resources must be a dictionary, since the caller adds entries to it later, so an empty
    // one stands in when there is no DR.
    if (!res->isDict()) {
        res->free();
        res->initDict(xref);
    }
    Object oldFonts, fonts, font;
    // The fonts are gathered in a new dictionary, with references kept unresolved, so that adding
    // the default font does not alter the document's own font dictionary. fontDict is built from
    // the old one and stays null without it; the caller deletes it.
    fonts.initDict(xref);
    *fontDict = nullptr;
    if (res->getDict()->lookup("Font", &oldFonts, 0)->isDict()) {
        *fontDict = new GfxFontDict(xref, nullptr, oldFonts.getDict());
        for (int i = 0; i < oldFonts.getDict()->getLength(); ++i) {
            Object v;
            fonts.getDict()->add(copyString(oldFonts.getDict()->getKey(i)),
                                 oldFonts.getDict()->getValNF(i, &v));
        }
    }
    oldFonts.free();
    // The default font has to be among the resources because generated text names it when the DA's
    // font cannot be found.
    fonts.getDict()->add(copyString(appearanceDefaultFontName), AW::makeDefaultFont(xref, &font));
    res->getDict()->add(copyString("Font"), &fonts);
}

void AcroFormField::writeNewAppearance(Dict *annot, double w, double h, GString *appearBuf,
                                       Object *resources) {
    XRef *xref = acroForm->getDoc()->getXRef();
    GfxFontDict *fontDict;
    buildAppearanceResources(this, xref, resources, &fontDict);

    Object mk;
    annot->lookup("MK", &mk, 0);
    AppearanceContext ctx = {
        annot, mk.isDict() ? mk.getDict() : nullptr, nullptr, fontDict, 0, w, h, 0, appearBuf};

    Object bg, bc;
    // The background comes first because later operators paint over earlier ones.
    if (mk.isDict() && isNonEmptyArray(mk.getDict()->lookup("BG", &bg, 0))) {
        setColor(bg.getArray(), true, 0, appearBuf);
        appearBuf->appendf("0 0 {0:.4f} {1:.4f} re f\n", AW::finite(w), AW::finite(h));
    }

    FieldBorder border;
    readFieldBorder(annot, &border);
    // The text keeps clear of this width even when no border is drawn for want of a colour.
    ctx.border = border.width;
    Object ft, ca;
    fieldLookup("FT", &ft);
    if (mk.isDict() && border.width > 0) {
        Array *color = nullptr;
        // The border takes its own colour from BC, else the background colour. A bevel in the
        // background colour still shows, since its bands are lightened and darkened.
        if (isNonEmptyArray(mk.getDict()->lookup("BC", &bc, 0))) {
            color = bc.getArray();
        } else if (isNonEmptyArray(&bg)) {
            color = bg.getArray();
        }
        if (color) {
            // Only a radio button without a caption gets a round border; one with a CA string is
            // framed as a rectangle.
            int round = (flags & fieldFlagRadio) && ft.isName("Btn") &&
                        !mk.getDict()->lookup("CA", &ca, 0)->isString();
            appendFieldBorder(&border, color, round, w, h, appearBuf);
        }
    }
    // color points into bc or bg, so neither may be freed before the border has been written.
    bc.free();
    bg.free();
    ca.free();

    Object da, r;
    // ctx.da borrows the string held by da, which is therefore freed only after the content is
    // drawn.
    if (fieldLookup("DA", &da)->isString()) {
        ctx.da = da.getString();
    }
    if (mk.isDict() && mk.getDict()->lookup("R", &r, 0)->isInteger()) {
        ctx.rot = r.getInteger();
    }
    r.free();

    int valueLen;
    unsigned int *value = getValue(&valueLen);
    // FT selects the kind of field, and the drawing method refines it by the flags, for instance
    // combo box against list box.
    if (ft.isName("Btn")) {
        drawButton(&ctx, value, valueLen);
    } else if (ft.isName("Tx")) {
        drawTextField(&ctx, value, valueLen);
    } else if (ft.isName("Ch")) {
        drawChoiceField(&ctx, value, valueLen);
    } else if (ft.isName("Sig")) {
        drawSignatureField(&ctx);
        // Defines the graphics state that drawSignatureField has already named in the buffer: fill
        // opacity 0.5, stored as GS1 under ExtGState.
        Object gsDict, gs, ca;
        ca.initReal(0.5);
        gs.initDict(xref);
        gs.getDict()->add(copyString("ca"), &ca);
        gsDict.initDict(xref);
        gsDict.getDict()->add(copyString("GS1"), &gs);
        resources->getDict()->add(copyString("ExtGState"), &gsDict);
    } else {
        // An unknown or missing FT is reported, but the background and border written so far
        // remain and are still drawn.
        error(errSyntaxError, -1, "Unknown field type");
    }
    gfree(value);
    da.free();
    ft.free();
    mk.free();
    delete fontDict;
}

void AcroFormField::drawNewAppearance(Gfx *gfx, Dict *annot, double xMin, double yMin, double xMax,
                                      double yMax) {
    // The appearance is composed for a box of this size at the origin; the page coordinates are
    // used only in the final drawAnnot call.
    double w = xMax - xMin, h = yMax - yMin;
    GString *buf = new GString();
    Object res, str;
    writeNewAppearance(annot, w, h, buf, &res);
    AW::makeFormStream(acroForm->getDoc()->getXRef(), buf, w, h, &res, &str);
    gfx->drawAnnot(&str, nullptr, xMin, yMin, xMax, yMax);
    // The stream is released before the buffer it was made from, and both only after drawing.
    str.free();
    delete buf;
}
