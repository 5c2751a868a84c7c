// The text of a generated field appearance: the font and size of the DA
// string, the multiline, single-line and comb layouts, automatic sizes and
// line breaking.
#include <math.h>
#include <stdlib.h>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/GfxFont.h"
#include "interactive/AcroForm.h"
#include "interactive/AppearanceWriter.h"
#include "pdf/Error.h"

// Turns a field's value into the PDF text operators of its appearance stream. drawText is the
// entry point: it has parseDA split the DA string into tokens, then passes tokens, font and size
// to one of three layouts. A size of 0 means automatic; the layout that picks a size writes it
// back into the tokens before emitting them, so the stream and the measurements agree. Multiline
// text goes through getNextLine both for counting and for drawing, which keeps the two in step.
// Each layout opens the text object with BT and leaves the closing ET to drawText.
typedef AppearanceWriter AW;

static int isLineBreak(int c) {
    return c == '\r' || c == '\n';
}

// A CID font, or no font, counts every character as half the font size, so at size 12 each one
// advances 6. The cast keeps codes above 127 from turning negative where char is signed.
double AcroFormField::charAdvance(GfxFont *font, int c, double fontSize) {
    if (font && !font->isCIDFont()) {
        return fontSize * ((Gfx8BitFont *)font)->getWidth((unsigned char)c);
    }
    return 0.5 * fontSize;
}

double AcroFormField::textWidth(GString *text, GfxFont *font, double fontSize) {
    double w = 0;
    for (int i = 0; i < text->getLength(); ++i) {
        w += charAdvance(font, text->getChar(i), fontSize);
    }
    return w;
}

double AcroFormField::fontAscent(GfxFont *font, double fontSize) {
    return fontSize * (font ? font->getDescriptorAscent() : 0.75);
}

// The fallback is negative because it lies below the baseline: at size 10 it gives -2.5, and
// callers subtract it to move up.
double AcroFormField::fontDescent(GfxFont *font, double fontSize) {
    return fontSize * (font ? font->getDescent() : -0.25);
}

// The automatic size of a field's text: whole units, at most 10.
static double fieldFontSize(double widthRoom, double textW, double heightRoom) {
    double size = AW::fitFontSize(widthRoom, textW, heightRoom);
    return size > 10 ? 10 : size;
}

// The caller owns the returned list and its strings. When Tf is missing, *font stays null and
// *fontSize stays 0; unless addMissingTf is set, *tfIdx is then -1 and must not be used as an
// index. The layouts write to tfIdx - 1 unchecked, which is why drawText asks for the operator to
// be added.
GList *AcroFormField::parseDA(GString *da, GfxFontDict *fontDict, int forceZapfDingbats,
                              int addMissingTf, int *tfIdx, int *tmIdx, GfxFont **font,
                              double *fontSize) {
    GList *tokens = da ? AcroFormField::tokenize(da) : new GList();
    *tfIdx = *tmIdx = -1;
    *font = nullptr;
    *fontSize = 0;
    if (tokens->getLength() >= 3) {
        *tfIdx = AW::findLastOp(tokens, "Tf", 2);
        *tmIdx = AW::findLastOp(tokens, "Tm", 6);
    }
    if (*tfIdx < 0) {
        error(errSyntaxError, -1, "Missing 'Tf' operator in field's DA string");
        // *fontSize is still 0 on return, so the appended 10 is replaced once a layout has worked
        // out an automatic size.
        if (addMissingTf) {
            tokens->append(new GString("/" appearanceDefaultFontName));
            tokens->append(new GString("10"));
            tokens->append(new GString("Tf"));
            *tfIdx = tokens->getLength() - 1;
        }
        return tokens;
    }
    GString *name = AW::getToken(tokens, *tfIdx - 2);
    if (forceZapfDingbats && name->cmp("/ZaDb")) {
        AW::setToken(tokens, *tfIdx - 2, new GString("/ZaDb"));
        // Fetch the token again, since name still points to the string that was just replaced.
        name = AW::getToken(tokens, *tfIdx - 2);
    }
    if (name->getLength() == 0 || name->getChar(0) != '/') {
        error(errSyntaxError, -1, "Invalid font name in 'Tf' operator in field's DA string");
    } else {
        *font = fontDict ? fontDict->lookup(name->getChars() + 1) : nullptr;
        // The stream switches to the default font, but *font stays null, so measuring uses the
        // fixed proportions of charAdvance, fontAscent and fontDescent.
        if (!*font) {
            error(errSyntaxError, -1, "Unknown font in field's DA string");
            AW::setToken(tokens, *tfIdx - 2, new GString("/" appearanceDefaultFontName));
        }
    }
    *fontSize = strtod(AW::getToken(tokens, *tfIdx - 1)->getChars(), nullptr);
    // A size that is no number at all is as good as none.
    if (!isfinite(*fontSize)) {
        *fontSize = 0;
    }
    return tokens;
}

// Finds one line beginning at start, which must be less than the text length. The line is [start,
// *end), *width is its measured width and *next is where the following line begins. *next is
// greater than start on every path, which is what lets the callers' loops finish.
void AcroFormField::getNextLine(GString *text, int start, GfxFont *font, double fontSize,
                                double wMax, int *end, double *width, int *next) {
    int len = text->getLength();
    int i;
    // A negative width, from a box narrower than its margins, puts one character on each line.
    if (wMax < 0) {
        i = start + 1;
    } else if (isLineBreak(text->getChar(start))) {
        i = start;
    } else {
        double w = 0;
        int overflow = false;
        for (i = start; i < len && !isLineBreak(text->getChar(i));) {
            w += charAdvance(font, text->getChar(i), fontSize);
            ++i;
            // The character that crosses the limit has already been counted in i, so even a first
            // character wider than the box makes progress.
            if (w > wMax) {
                overflow = true;
                break;
            }
        }
        if (overflow) {
            // Break before the run of spaces nearest the end, unless that
            // run reaches back to the start of the line.
            int j = i - 1;
            // With every character 1 wide and wMax 4, "ab cd" overflows at i = 5; the search stops
            // at the space at 2, so the line is "ab" and the next one starts at "cd".
            while (j >= start && text->getChar(j) != ' ') {
                --j;
            }
            if (j > start) {
                while (j > start && text->getChar(j - 1) == ' ') {
                    --j;
                }
                if (j > start) {
                    i = j;
                }
            }
        }
    }
    *end = i;
    // Measured afresh, because the sum above may include characters that were moved to the next
    // line.
    double w = 0;
    for (int k = start; k < i; ++k) {
        w += charAdvance(font, text->getChar(k), fontSize);
    }
    *width = w;
    // Spaces at the break are dropped, then at most one line break is taken, with "\r\n" counting
    // as one. A break right after wrapped text therefore adds no blank line, while "a\n\nb" still
    // gives three lines.
    while (i < len && text->getChar(i) == ' ') {
        ++i;
    }
    if (i < len && text->getChar(i) == '\r') {
        ++i;
        if (i < len && text->getChar(i) == '\n') {
            ++i;
        }
    } else if (i < len && text->getChar(i) == '\n') {
        ++i;
    }
    *next = i;
}

// The number of lines of text at a size, and the width of the last one.
static int countLines(GString *text, GfxFont *font, double fontSize, double wMax,
                      double *lastWidth) {
    int n = 0;
    *lastWidth = 0;
    for (int i = 0; i < text->getLength();) {
        int end, next;
        AcroFormField::getNextLine(text, i, font, fontSize, wMax, &end, lastWidth, &next);
        ++n;
        i = next;
    }
    return n;
}

// The baseline of a single line of text in a box of height boxH.
static double singleLineBaseline(int vAlign, double boxH, double ascent, double descent) {
    switch (vAlign) {
        case 1:
            return 0.5 * (boxH - ascent - descent);
        case 2:
            return 0.5 * (boxH - ascent);
        case 3:
            return -descent;
        default:
            return boxH - ascent;
    }
}

// The x of a line of width lineW by the quadding.
static double lineStart(int quadding, double boxW, double border, double lineW) {
    switch (quadding) {
        case 1:
            return (boxW - lineW) * 0.5;
        case 2:
            return boxW - border - 2 - lineW;
        default:
            return border + 2;
    }
}

struct FieldTextBox {
    double x, y;  // offset of the text
    double w, h;  // box after rotation
    double boxH;  // box height before rotation
    double border;
};

static void drawMultiline(GString *text, GList *tokens, int tfIdx, int tmIdx, GfxFont *font,
                          double fontSize, int quadding, int vAlign, FieldTextBox *box,
                          GString *buf) {
    // Leaves 2 units inside the border on each side, matching the offsets in lineStart.
    double wMax = box->w - 2 * box->border - 4;
    double topMargin = box->boxH > 15 ? 5 : 2;
    double lastW;
    if (fontSize == 0) {
        fontSize = 1;
        // Wrapping depends on the size, so lines are recounted at each step. With h 30, a margin
        // of 5 and three lines throughout, size 8 leaves 1 where 2 is needed and size 7 leaves 4
        // where 1.75 is enough. If nothing fits, the size stays 1.
        for (int s = 10; s >= 2; --s) {
            int n = countLines(text, font, s, wMax, &lastW);
            if (box->h - topMargin - n * s >= 0.25 * s && lastW <= wMax) {
                fontSize = s;
                break;
            }
        }
        AW::setToken(tokens, tfIdx - 1, GString::format("{0:.2f}", fontSize));
    }
    int n = countLines(text, font, fontSize, wMax, &lastW);
    double ascent = AcroFormField::fontAscent(font, fontSize);
    double descent = AcroFormField::fontDescent(font, fontSize);
    double y0;
    // A box too short for one line plus the margin ignores vAlign and places the text from the
    // bottom.
    if (topMargin + fontSize > box->h) {
        y0 = 2 - descent;
    } else {
        switch (vAlign) {
            case 1:
                // y0 is the first line's baseline. For h 40, size 10, two lines and descent -2 it
                // is 10 + 10 + 2 = 22, which puts the last baseline at 12.
                y0 = (n - 1) * fontSize + 0.5 * (box->h - n * fontSize) - descent;
                break;
            case 2:
                y0 = (n - 1) * fontSize + 0.5 * (box->h - n * fontSize);
                break;
            case 3:
                y0 = (n - 1) * fontSize - descent;
                break;
            default:
                y0 = box->h - ascent - topMargin;
                break;
        }
    }
    // Every line, the first included, is preceded by a Td that moves down by one font size, so
    // start one line higher.
    y0 += fontSize;
    buf->append("BT\n");
    AW::appendTextState(buf, tokens, tmIdx, box->x, y0 + box->y);
    double prevX = 0;
    for (int i = 0; i < text->getLength();) {
        int end, next;
        double lineW;
        AcroFormField::getNextLine(text, i, font, fontSize, wMax, &end, &lineW, &next);
        double lx = lineStart(quadding, box->w, box->border, lineW);
        // Td is relative to the start of the previous line, hence the difference: lines starting
        // at x 30 and then 20 give offsets 30 and -10.
        buf->appendf("{0:.4f} {1:.4f} Td\n", AW::finite(lx - prevX), AW::finite(-fontSize));
        prevX = lx;
        buf->append('(');
        GString line(text, i, end - i);
        AW::appendEscaped(buf, &line);
        buf->append(") Tj\n");
        i = next;
    }
}

static void drawSingleLine(GString *text, GList *tokens, int tfIdx, int tmIdx, GfxFont *font,
                           double fontSize, int quadding, int vAlign, int whiteBackground,
                           FieldTextBox *box, GString *buf) {
    // Measured at size 1, so the width can be used to fit a size and then simply be scaled by it.
    double tw = AcroFormField::textWidth(text, font, 1);
    if (fontSize == 0) {
        fontSize = fieldFontSize(box->w - 4 - 2 * box->border, tw, box->h - 2 * box->border);
        AW::setToken(tokens, tfIdx - 1, GString::format("{0:.4f}", fontSize));
    }
    tw *= fontSize;
    double x0 = lineStart(quadding, box->w, box->border, tw);
    double y0 = singleLineBaseline(vAlign, box->h, AcroFormField::fontAscent(font, fontSize),
                                   AcroFormField::fontDescent(font, fontSize));
    // The rectangle has to come before BT, as path operators are not allowed inside a text object,
    // and q/Q keeps the white fill from colouring the text. At size 10 it reaches 2.5 past each
    // end and from 3.5 below the baseline to 8.5 above.
    if (whiteBackground) {
        buf->appendf("q 1 g {0:.4f} {1:.4f} {2:.4f} {3:.4f} re f Q\n",
                     AW::finite(x0 - 0.25 * fontSize), AW::finite(y0 - 0.35 * fontSize),
                     AW::finite(tw + 0.5 * fontSize), AW::finite(1.2 * fontSize));
    }
    buf->append("BT\n");
    AW::appendTextState(buf, tokens, tmIdx, x0 + box->x, y0 + box->y);
    buf->append('(');
    AW::appendEscaped(buf, text);
    buf->append(") Tj\n");
}

static void drawComb(GString *text, GList *tokens, int tfIdx, int tmIdx, GfxFont *font,
                     double fontSize, int comb, int quadding, int vAlign, FieldTextBox *box,
                     GString *buf) {
    // Needs comb > 0, which drawText checks before calling.
    double cell = box->w / comb;
    if (fontSize == 0) {
        fontSize = fieldFontSize(cell, 1, box->h - 2 * box->border);
        AW::setToken(tokens, tfIdx - 1, GString::format("{0:.4f}", fontSize));
    }
    int len = text->getLength();
    // The integer division keeps centred text on cell boundaries: 7 characters in 10 cells leave 1
    // empty cell on the left.
    double x0 = quadding == 1 ? ((comb - len) / 2) * cell : quadding == 2 ? (comb - len) * cell : 0;
    double y0 = singleLineBaseline(vAlign, box->h, AcroFormField::fontAscent(font, fontSize),
                                   AcroFormField::fontDescent(font, fontSize));
    buf->append("BT\n");
    AW::appendTextState(buf, tokens, tmIdx, x0 + box->x, y0 + box->y);
    // carry is the distance from the last Td position to the start of the next cell. Showing text
    // does not affect it, since Td counts from the line start. With cells of 20 and glyphs of 10
    // the offsets are 5, then 15 + 5 = 20.
    double carry = 0;
    for (int i = 0; i < len; ++i) {
        int c = text->getChar(i) & 0xff;
        if (c >= 0x20 && c <= 0x7f) {
            double o = (cell - AcroFormField::charAdvance(font, c, fontSize)) * 0.5;
            buf->appendf("{0:.4f} 0 Td\n", AW::finite(carry + o));
            buf->append('(');
            AW::appendEscapedByte(buf, c);
            buf->append(") Tj\n");
            carry = cell - o;
        } else {
            // Codes outside this range draw nothing but still use up their cell.
            carry += cell;
        }
    }
}

// Appends nothing for empty text. Otherwise the BMC/EMC, q/Q and BT/ET pairs must stay balanced
// across this method and the layout it calls. multiline takes precedence over comb.
void AcroFormField::drawText(GString *text, GString *da, GfxFontDict *fontDict, int multiline,
                             int comb, int quadding, int vAlign, int txField, int forceZapfDingbats,
                             int rot, double x, double y, double w, double h, double border,
                             int whiteBackground, GString *appearBuf) {
    if (text->getLength() == 0) {
        return;
    }
    // A non-null result is a new string owned here; text is only redirected to it, and the
    // caller's string is left alone.
    GString *latin1 = AW::latin1FromUtf16(text);
    if (latin1) {
        text = latin1;
        if (text->getLength() == 0) {
            delete latin1;
            return;
        }
    }

    int tfIdx, tmIdx;
    GfxFont *font;
    double fontSize;
    GList *tokens =
        parseDA(da, fontDict, forceZapfDingbats, true, &tfIdx, &tmIdx, &font, &fontSize);

    if (txField) {
        appearBuf->append("/Tx BMC\n");
    }
    appearBuf->append("q\n");
    // appendRotation overwrites w and h for the rotated box, while boxH keeps the original height
    // for the multiline top margin.
    FieldTextBox box = {x, y, w, h, h, border};
    AW::appendRotation(appearBuf, rot, w, h, &box.w, &box.h);

    if (multiline) {
        drawMultiline(text, tokens, tfIdx, tmIdx, font, fontSize, quadding, vAlign, &box,
                      appearBuf);
    } else if (comb > 0) {
        drawComb(text, tokens, tfIdx, tmIdx, font, fontSize, comb, quadding, vAlign, &box,
                 appearBuf);
    } else {
        drawSingleLine(text, tokens, tfIdx, tmIdx, font, fontSize, quadding, vAlign,
                       whiteBackground, &box, appearBuf);
    }

    appearBuf->append("ET\nQ\n");
    if (txField) {
        appearBuf->append("EMC\n");
    }
    AW::deleteTokens(tokens);
    delete latin1;
}
