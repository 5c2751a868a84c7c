/*
 * Turns output-device callbacks into lines of text that tests can search and compare. A callback
 * builds a line from its own name and its arguments, separated by spaces, and passes it to log();
 * the query functions read such lines back from calls, in the order they stand there. The fmt
 * helpers and the two static joiners fix how numbers, paths, colours and strings look, so a change
 * to one of them changes the text that tests compare against. Callbacks that must return something
 * take the value from answers, which a test fills in before the drawing starts. Nothing is drawn;
 * only setDefaultCTM and, with drainInlineImages set, some image callbacks go on to the OutputDev
 * base.
 */
#include "support/RecordingOutputDev.h"

#include <cstdio>

#include "graphics/GfxImageColorMap.h"
#include "graphics/GfxShading.h"

namespace varntest {

//------------------------------------------------------------------------
// queries
//------------------------------------------------------------------------

static std::string nameOf(const std::string &line) {
    // The name is the text up to the first space: "updateCTM 1 0 0 1 0 0" gives "updateCTM", and a
    // line without arguments such as "endPage" is its own name. This is why a logged name must
    // never contain a space.
    size_t sp = line.find(' ');
    return sp == std::string::npos ? line : line.substr(0, sp);
}

// Compares whole names, not prefixes, so count("clip") does not include "clipToStrokePath" lines.
int RecordingOutputDev::count(const std::string &name) const {
    int n = 0;
    for (const std::string &line : calls) {
        // The comparison binds tighter than +=, so each line adds 1 or 0.
        n += nameOf(line) == name;
    }
    return n;
}

// Returns copies of the full lines, arguments included, in call order; the result is empty when
// the name was not logged.
std::vector<std::string> RecordingOutputDev::lines(const std::string &name) const {
    std::vector<std::string> out;
    for (const std::string &line : calls) {
        if (nameOf(line) == name) {
            out.push_back(line);
        }
    }
    return out;
}

// An empty string means the name was not logged, since a logged line holds at least its name.
std::string RecordingOutputDev::first(const std::string &name) const {
    int i = indexOf(name);
    return i < 0 ? std::string() : calls[i];
}

// The search includes position from itself, so to step through repeated calls pass the previous
// result plus one. A negative from counts as 0, and one at or past the end gives -1.
int RecordingOutputDev::indexOf(const std::string &name, int from) const {
    for (int i = from < 0 ? 0 : from; i < (int)calls.size(); ++i) {
        if (nameOf(calls[i]) == name) {
            return i;
        }
    }
    return -1;
}

// Drops the arguments but keeps the order and the repeats, for comparing a whole run of calls at
// once.
std::vector<std::string> RecordingOutputDev::names() const {
    std::vector<std::string> out;
    for (const std::string &line : calls) {
        out.push_back(nameOf(line));
    }
    return out;
}

// Checks that seq occurs as a subsequence: other calls may lie between the items. Taking the
// earliest match for each item is enough, because it leaves the longest possible rest for the
// items that follow. An empty seq is true.
bool RecordingOutputDev::inOrder(std::initializer_list<std::string> seq) const {
    int from = 0;
    for (const std::string &item : seq) {
        // An item with a space must equal a complete line, while a bare name matches that call
        // with whatever arguments. "updateLineWidth 2" therefore demands the width 2, but
        // "updateLineWidth" accepts any width.
        bool wholeLine = item.find(' ') != std::string::npos;
        int i = from;
        // The bound is tested first, so calls[i] is not read past the end.
        while (i < (int)calls.size() && (wholeLine ? calls[i] : nameOf(calls[i])) != item) {
            ++i;
        }
        if (i >= (int)calls.size()) {
            return false;
        }
        // Moving past the matched line keeps one call from serving two items: {"fill", "fill"}
        // needs two separate fills.
        from = i + 1;
    }
    return true;
}

// The match is on exact text, so numbers must be spelled as fmtNum spells them: "updateLineWidth
// 1", not "updateLineWidth 1.0".
bool RecordingOutputDev::has(const std::string &line) const {
    for (const std::string &call : calls) {
        if (call == line) {
            return true;
        }
    }
    return false;
}

// Every line ends in a newline, the last one too; with no calls the result is empty.
std::string RecordingOutputDev::dump() const {
    std::string out;
    for (const std::string &line : calls) {
        out += line;
        out += '\n';
    }
    return out;
}

//------------------------------------------------------------------------
// text forms
//------------------------------------------------------------------------

std::string RecordingOutputDev::fmtNum(double x) {
    char buf[64];
    // %g keeps six significant digits and drops trailing zeros: 0.5 stays "0.5", 100 becomes
    // "100", one third "0.333333" and 1234567 "1.23457e+06". Small rounding noise on ordinary
    // values disappears this way, but a value that should be 0 and is 1e-17 is still printed as
    // "1e-17".
    snprintf(buf, sizeof(buf), "%g", x);
    return buf;
}

// Joins values with single spaces and none at the ends. Testing out for emptiness finds the first
// item, which works because fmtNum does not return an empty string.
static std::string nums(std::initializer_list<double> xs) {
    std::string out;
    for (double x : xs) {
        if (!out.empty()) {
            out += ' ';
        }
        out += RecordingOutputDev::fmtNum(x);
    }
    return out;
}

// The integer counterpart of nums. Taking long long lets int and unsigned int arguments share one
// braced list without a narrowing error, and large values print in full where %g would round them.
static std::string ints(std::initializer_list<long long> xs) {
    std::string out;
    for (long long x : xs) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(x);
    }
    return out;
}

// Writes the path in the style of PDF operators, for example "m 0 0 l 10 0 l 10 10 h" for a closed
// triangle. Coordinates appear as the path stores them; no matrix is applied here.
std::string RecordingOutputDev::fmtPath(GfxPath *path) {
    std::string out;
    if (!path) {
        return "<no path>";
    }
    for (int i = 0; i < path->getNumSubpaths(); ++i) {
        GfxSubpath *sub = path->getSubpath(i);
        if (!out.empty()) {
            out += ' ';
        }
        // Point 0 starts the subpath and is read without a count check, so a subpath is expected
        // to hold at least one point.
        out += "m " + nums({sub->getX(0), sub->getY(0)});
        int j = 1;
        while (j < sub->getNumPoints()) {
            // A curve uses three points, j to j + 2, and the flag is looked up at the first of
            // them. With four points and the flag at 1, 3 < 4 holds, one "c" is written and j
            // becomes 4, which ends the loop. If fewer than three points remain, the point is
            // written as a line, so that no read goes past the last one.
            if (sub->getCurve(j) && j + 2 < sub->getNumPoints()) {
                out += " c " + nums({sub->getX(j), sub->getY(j), sub->getX(j + 1), sub->getY(j + 1),
                                     sub->getX(j + 2), sub->getY(j + 2)});
                j += 3;
            } else {
                out += " l " + nums({sub->getX(j), sub->getY(j)});
                ++j;
            }
        }
        // The "h" only marks the subpath as closed; the points it holds have all been written
        // above.
        if (sub->isClosed()) {
            out += " h";
        }
    }
    // A path object without subpaths gives "<empty>", which a test can tell apart from the "<no
    // path>" of a null pointer.
    return out.empty() ? "<empty>" : out;
}

// Only the space is checked for null; color must be valid whenever the space has components.
std::string RecordingOutputDev::fmtColor(GfxColorSpace *cs, GfxColor *color) {
    if (!cs) {
        return "<no space>";
    }
    std::string out = GfxColorSpace::getColorSpaceModeName(cs->getMode());
    // Two limits apply: the number of components the space has, and the size of the comps array.
    // The stored integers are written unscaled, so in 16.16 form the components 1, 0.5 and 0 read
    // "65536 32768 0".
    for (int i = 0; i < cs->getNComps() && i < gfxColorMaxComps; ++i) {
        out += ' ' + std::to_string(color->comps[i]);
    }
    return out;
}

// Hex keeps unprintable bytes and spaces out of the log line, so a string stays one word: "Hi"
// becomes "<4869>". Null and empty strings both give "<>".
std::string RecordingOutputDev::fmtBytes(GString *s) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (int i = 0; s && i < s->getLength(); ++i) {
        // The cast to unsigned char matters for bytes of 0x80 and above: as a negative char, c >>
        // 4 would index before the start of digits.
        unsigned char c = (unsigned char)s->getChar(i);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

std::string RecordingOutputDev::fmtUnicode(unsigned int *u, int uLen) {
    // The "-" holds the field's place, so that the words after it do not shift when a character
    // has no Unicode mapping.
    if (!u || uLen <= 0) {
        return "-";
    }
    std::string out;
    for (int i = 0; i < uLen; ++i) {
        char buf[16];
        // Commas instead of spaces keep the list a single word, as in "U+0041,U+1F600"; %04X pads
        // to four digits but does not cut longer values. The longest piece is a comma, "U+", eight
        // digits and the terminator, 12 bytes in all, which fits the buffer.
        snprintf(buf, sizeof(buf), "%sU+%04X", i ? "," : "", u[i]);
        out += buf;
    }
    return out;
}

//------------------------------------------------------------------------
// capabilities
//------------------------------------------------------------------------

int RecordingOutputDev::capability(const char *name, int answer) {
    // The answer is returned whether or not it is logged. With logCapabilities off these queries
    // leave no lines, so names() and inOrder() are not disturbed by how often a caller asks.
    if (logCapabilities) {
        log(std::string(name) + " " + std::to_string(answer));
    }
    return answer;
}

// In this group the string passed to capability() has to match the method's name, because tests
// look the line up by it.
int RecordingOutputDev::upsideDown() {
    return capability("upsideDown", answers.upsideDown);
}
int RecordingOutputDev::useDrawChar() {
    return capability("useDrawChar", answers.useDrawChar);
}
int RecordingOutputDev::useTilingPatternFill() {
    return capability("useTilingPatternFill", answers.useTilingPatternFill);
}
int RecordingOutputDev::useDrawForm() {
    return capability("useDrawForm", answers.useDrawForm);
}
int RecordingOutputDev::interpretType3Chars() {
    return capability("interpretType3Chars", answers.interpretType3Chars);
}
int RecordingOutputDev::needNonText() {
    return capability("needNonText", answers.needNonText);
}
int RecordingOutputDev::needCharCount() {
    return capability("needCharCount", answers.needCharCount);
}

//------------------------------------------------------------------------
// page, matrix, save and restore
//------------------------------------------------------------------------

// "setDefaultCTM a b c d e f"; the base still stores the matrix.
void RecordingOutputDev::setDefaultCTM(double *ctm) {
    // The qualified name calls the base version directly; without it the function would call
    // itself.
    OutputDev::setDefaultCTM(ctm);
    log("setDefaultCTM " + nums({ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]}));
}

// "checkPageSlice hDPI vDPI rotate useMediaBox crop x y w h printing"
int RecordingOutputDev::checkPageSlice(Page *, double hDPI, double vDPI, int rotate,
                                       int useMediaBox, int crop, int sliceX, int sliceY,
                                       int sliceW, int sliceH, int printing, int (*)(void *),
                                       void *) {
    // The page and the abort callback with its data have no parameter names and leave no trace in
    // the line.
    log("checkPageSlice " + nums({hDPI, vDPI}) + " " +
        ints({rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH, printing}));
    // The result does not depend on the arguments; it is whatever the test stored in answers.
    return answers.checkPageSlice;
}

// "startPage pageNum"
void RecordingOutputDev::startPage(int pageNum, GfxState *) {
    log("startPage " + std::to_string(pageNum));
}

void RecordingOutputDev::endPage() {
    log("endPage");
}

// "startStream num gen", "endStream num gen"
void RecordingOutputDev::startStream(Ref streamRef, GfxState *) {
    log("startStream " + ints({streamRef.num, streamRef.gen}));
}

void RecordingOutputDev::endStream(Ref streamRef) {
    log("endStream " + ints({streamRef.num, streamRef.gen}));
}

// A bare marker: nothing of the state is recorded. Balance can be checked by comparing
// count("saveState") with count("restoreState").
void RecordingOutputDev::saveState(GfxState *) {
    log("saveState");
}

void RecordingOutputDev::restoreState(GfxState *) {
    log("restoreState");
}

//------------------------------------------------------------------------
// updates
//------------------------------------------------------------------------

// Logged alone: the nineteen updates the base would fan out to are not.
void RecordingOutputDev::updateAll(GfxState *) {
    // One such call therefore leaves, for example, count("updateLineWidth") unchanged.
    log("updateAll");
}

// "updateCTM m11 m12 m21 m22 m31 m32" (the operands, not the new CTM)
void RecordingOutputDev::updateCTM(GfxState *, double m11, double m12, double m21, double m22,
                                   double m31, double m32) {
    // An operator that scales by 2 logs "updateCTM 2 0 0 2 0 0" whatever matrix was in force
    // before it.
    log("updateCTM " + nums({m11, m12, m21, m22, m31, m32}));
}

// "updateLineDash phase [d1 d2 ...]"
void RecordingOutputDev::updateLineDash(GfxState *state) {
    std::string dash;
    // The loop also tests the array pointer, so a missing array gives empty brackets even if the
    // length is not zero. Dashes 3 and 2 with phase 1 give "updateLineDash 1 [3 2]", a solid line
    // with phase 0 "updateLineDash 0 []".
    for (int i = 0; i < state->lineDashLength && state->lineDash; ++i) {
        dash += (i ? " " : "") + fmtNum(state->lineDash.get()[i]);
    }
    log("updateLineDash " + fmtNum(state->lineDashPhase) + " [" + dash + "]");
}

// Like the other updates that take their value from state, this one reads it at the moment of the
// call. The caller has to store the new value before calling, and later changes to state do not
// alter the line.
void RecordingOutputDev::updateFlatness(GfxState *state) {
    log("updateFlatness " + fmtNum(state->flatness));
}

void RecordingOutputDev::updateLineJoin(GfxState *state) {
    log("updateLineJoin " + std::to_string(state->lineJoin));
}

void RecordingOutputDev::updateLineCap(GfxState *state) {
    log("updateLineCap " + std::to_string(state->lineCap));
}

void RecordingOutputDev::updateMiterLimit(GfxState *state) {
    log("updateMiterLimit " + fmtNum(state->miterLimit));
}

void RecordingOutputDev::updateLineWidth(GfxState *state) {
    log("updateLineWidth " + fmtNum(state->lineWidth));
}

void RecordingOutputDev::updateStrokeAdjust(GfxState *state) {
    log("updateStrokeAdjust " + std::to_string(state->strokeAdjust));
}

// "updateFillColorSpace Family"
void RecordingOutputDev::updateFillColorSpace(GfxState *state) {
    // The std::string starts the chain so that + joins text rather than adding character pointers.
    // The colour space must be set at this point; unlike updateFillColor, this call does not go
    // through fmtColor with its null check.
    log(std::string("updateFillColorSpace ") +
        GfxColorSpace::getColorSpaceModeName(state->fillColorSpace->getMode()));
}

void RecordingOutputDev::updateStrokeColorSpace(GfxState *state) {
    log(std::string("updateStrokeColorSpace ") +
        GfxColorSpace::getColorSpaceModeName(state->strokeColorSpace->getMode()));
}

// "updateFillColor Family c0 c1 ..." (16.16 components)
void RecordingOutputDev::updateFillColor(GfxState *state) {
    // The components are interpreted through the current fill colour space, so space and colour
    // have to belong together when this is called.
    log("updateFillColor " + fmtColor(state->fillColorSpace, &state->fillColor));
}

void RecordingOutputDev::updateStrokeColor(GfxState *state) {
    log("updateStrokeColor " + fmtColor(state->strokeColorSpace, &state->strokeColor));
}

// "updateBlendMode mode" (the GfxBlendMode value)
void RecordingOutputDev::updateBlendMode(GfxState *state) {
    log("updateBlendMode " + std::to_string((int)state->blendMode));
}

void RecordingOutputDev::updateFillOpacity(GfxState *state) {
    log("updateFillOpacity " + fmtNum(state->fillOpacity));
}

void RecordingOutputDev::updateStrokeOpacity(GfxState *state) {
    log("updateStrokeOpacity " + fmtNum(state->strokeOpacity));
}

void RecordingOutputDev::updateFillOverprint(GfxState *state) {
    log("updateFillOverprint " + std::to_string(state->fillOverprint));
}

void RecordingOutputDev::updateStrokeOverprint(GfxState *state) {
    log("updateStrokeOverprint " + std::to_string(state->strokeOverprint));
}

void RecordingOutputDev::updateOverprintMode(GfxState *state) {
    log("updateOverprintMode " + std::to_string(state->overprintMode));
}

void RecordingOutputDev::updateRenderingIntent(GfxState *state) {
    log("updateRenderingIntent " + std::to_string((int)state->renderingIntent));
}

// "updateTransfer n" with n the number of non-identity functions
void RecordingOutputDev::updateTransfer(GfxState *state) {
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        // Each slot that is not null adds 1, so the number runs from 0 to 4. Which slots are
        // filled is not recorded.
        n += state->transfer[i] != nullptr;
    }
    log("updateTransfer " + std::to_string(n));
}

// "updateFont font|none size"
void RecordingOutputDev::updateFont(GfxState *state) {
    // Only the presence of a font is logged, not which one: switching between two fonts of the
    // same size gives the same line twice. The parentheses are needed because ?: binds more
    // loosely than +.
    log(std::string("updateFont ") + (state->font ? "font " : "none ") + fmtNum(state->fontSize));
}

void RecordingOutputDev::updateTextMat(GfxState *state) {
    const double *m = state->textMat;
    log("updateTextMat " + nums({m[0], m[1], m[2], m[3], m[4], m[5]}));
}

void RecordingOutputDev::updateCharSpace(GfxState *state) {
    log("updateCharSpace " + fmtNum(state->charSpace));
}

void RecordingOutputDev::updateRender(GfxState *state) {
    log("updateRender " + std::to_string(state->render));
}

void RecordingOutputDev::updateRise(GfxState *state) {
    log("updateRise " + fmtNum(state->textRise));
}

void RecordingOutputDev::updateWordSpace(GfxState *state) {
    log("updateWordSpace " + fmtNum(state->wordSpace));
}

void RecordingOutputDev::updateHorizScaling(GfxState *state) {
    log("updateHorizScaling " + fmtNum(state->horizScaling));
}

// "updateTextPos curX curY lineX lineY"
void RecordingOutputDev::updateTextPos(GfxState *state) {
    log("updateTextPos " +
        nums({state->currentX, state->currentY, state->textLineX, state->textLineY}));
}

// The shift comes in as an argument and is logged as given; the state is not consulted.
void RecordingOutputDev::updateTextShift(GfxState *, double shift) {
    log("updateTextShift " + fmtNum(shift));
}

//------------------------------------------------------------------------
// paths
//------------------------------------------------------------------------

// "stroke <path>", and the same for fill, eoFill and the clips
void RecordingOutputDev::stroke(GfxState *state) {
    // The path is formatted at once, so the line keeps the geometry even if the caller clears or
    // reuses the path afterwards.
    log("stroke " + fmtPath(state->path));
}

void RecordingOutputDev::fill(GfxState *state) {
    log("fill " + fmtPath(state->path));
}

void RecordingOutputDev::eoFill(GfxState *state) {
    log("eoFill " + fmtPath(state->path));
}

// "fillStroke eo <path>"; fill and stroke are not logged apart
void RecordingOutputDev::fillStroke(GfxState *state, int eo) {
    // The rule is a number placed before the path, whereas the plain fills are told apart by name,
    // "fill" and "eoFill". A search for either of those does not find a fillStroke call.
    log("fillStroke " + std::to_string(eo) + " " + fmtPath(state->path));
}

// "tilingPatternFill paintType tilingType x0 y0 x1 y1 xStep yStep mat m0 .. m5 bbox b0 .. b3"
void RecordingOutputDev::tilingPatternFill(GfxState *, Gfx *, Object *, int paintType,
                                           int tilingType, Dict *, double *mat, double *bbox,
                                           int x0, int y0, int x1, int y1, double xStep,
                                           double yStep) {
    // mat must point to six numbers and bbox to four. The words "mat" and "bbox" split the long
    // run of numbers so that a failing comparison can be read. The pattern's content is not run
    // from here.
    log("tilingPatternFill " + ints({paintType, tilingType, x0, y0, x1, y1}) + " " +
        nums({xStep, yStep}) + " mat " + nums({mat[0], mat[1], mat[2], mat[3], mat[4], mat[5]}) +
        " bbox " + nums({bbox[0], bbox[1], bbox[2], bbox[3]}));
}

// "shadedFill type"; answers shadedFill, or the type's bit of shadedFillTypes
int RecordingOutputDev::shadedFill(GfxState *, GfxShading *shading) {
    // A null shading is logged as type 0.
    int type = shading ? shading->getType() : 0;
    log("shadedFill " + std::to_string(type));
    // shadedFillTypes is a bit set indexed by type. With the value 12, binary 1100, types 2 and 3
    // are accepted: 12 >> 2 is 3, whose lowest bit is 1, while 12 >> 1 is 6, whose lowest bit is
    // 0. The range test rules out negative shifts and stops at bit 30, the last one below the sign
    // bit of a 32-bit int.
    int typeBit = type >= 0 && type < 31 && ((answers.shadedFillTypes >> type) & 1);
    // A nonzero shadedFill accepts every type and overrides the bit set; the result is always 0 or
    // 1.
    return answers.shadedFill || typeBit;
}

void RecordingOutputDev::clip(GfxState *state) {
    log("clip " + fmtPath(state->path));
}

void RecordingOutputDev::eoClip(GfxState *state) {
    log("eoClip " + fmtPath(state->path));
}

void RecordingOutputDev::clipToStrokePath(GfxState *state) {
    log("clipToStrokePath " + fmtPath(state->path));
}

//------------------------------------------------------------------------
// text
//------------------------------------------------------------------------

void RecordingOutputDev::beginStringOp(GfxState *) {
    log("beginStringOp");
}

void RecordingOutputDev::endStringOp(GfxState *) {
    log("endStringOp");
}

// "beginString <hex>"
void RecordingOutputDev::beginString(GfxState *, GString *s) {
    log("beginString " + fmtBytes(s));
}

void RecordingOutputDev::endString(GfxState *) {
    log("endString");
}

// "drawChar x y dx dy originX originY code nBytes U+XXXX,... fill stroke makePath"
void RecordingOutputDev::drawChar(GfxState *, double x, double y, double dx, double dy,
                                  double originX, double originY, unsigned int code, int nBytes,
                                  unsigned int *u, int uLen, int fill, int stroke, int makePath) {
    // A typical line is "drawChar 72 720 6 0 0 0 65 1 U+0041 1 0 0". The Unicode list is always
    // one word, so the three flags are the last three words however many code points there are.
    log("drawChar " + nums({x, y, dx, dy, originX, originY}) + " " + ints({code, nBytes}) + " " +
        fmtUnicode(u, uLen) + " " + ints({fill, stroke, makePath}));
}

// "drawString <hex> fill stroke makePath"
void RecordingOutputDev::drawString(GfxState *, GString *s, int fill, int stroke, int makePath) {
    log("drawString " + fmtBytes(s) + " " + ints({fill, stroke, makePath}));
}

// The text-path calls carry no arguments into the log, so has() with the bare name is already an
// exact check.
void RecordingOutputDev::fillTextPath(GfxState *) {
    log("fillTextPath");
}

void RecordingOutputDev::strokeTextPath(GfxState *) {
    log("strokeTextPath");
}

void RecordingOutputDev::clipToTextPath(GfxState *) {
    log("clipToTextPath");
}

void RecordingOutputDev::clipToTextStrokePath(GfxState *) {
    log("clipToTextStrokePath");
}

void RecordingOutputDev::clearTextPath(GfxState *) {
    log("clearTextPath");
}

void RecordingOutputDev::addTextPathToSavedClipPath(GfxState *) {
    log("addTextPathToSavedClipPath");
}

void RecordingOutputDev::clipToSavedClipPath(GfxState *) {
    log("clipToSavedClipPath");
}

// "beginType3Char x y dx dy code U+XXXX,..."
int RecordingOutputDev::beginType3Char(GfxState *, double x, double y, double dx, double dy,
                                       unsigned int code, unsigned int *u, int uLen) {
    // There is no byte count after the code here, unlike in drawChar.
    log("beginType3Char " + nums({x, y, dx, dy}) + " " + std::to_string(code) + " " +
        fmtUnicode(u, uLen));
    return answers.beginType3Char;
}

void RecordingOutputDev::endType3Char(GfxState *) {
    log("endType3Char");
}

void RecordingOutputDev::endTextObject(GfxState *) {
    log("endTextObject");
}

// "incCharCount n"
void RecordingOutputDev::incCharCount(int nChars) {
    log("incCharCount " + std::to_string(nChars));
}

// "beginActualText U+XXXX,..."
void RecordingOutputDev::beginActualText(GfxState *, unsigned int *u, int uLen) {
    log("beginActualText " + fmtUnicode(u, uLen));
}

void RecordingOutputDev::endActualText(GfxState *) {
    log("endActualText");
}

//------------------------------------------------------------------------
// images
//------------------------------------------------------------------------

// "drawImageMask width height invert inline interpolate"
void RecordingOutputDev::drawImageMask(GfxState *state, Object *ref, Stream *str, int width,
                                       int height, int invert, int inlineImg, int interpolate) {
    log("drawImageMask " + ints({width, height, invert, inlineImg, interpolate}));
    // The line is logged first, then the base is handed the same stream and flags. The data of an
    // inline image lie in the content stream itself, so they have to be read past before parsing
    // can go on. With the option off, str is not touched here.
    if (drainInlineImages) {
        OutputDev::drawImageMask(state, ref, str, width, height, invert, inlineImg, interpolate);
    }
}

// Same arguments as drawImageMask; drawImageMask itself is not logged.
void RecordingOutputDev::setSoftMaskFromImageMask(GfxState *state, Object *ref, Stream *str,
                                                  int width, int height, int invert, int inlineImg,
                                                  int interpolate) {
    log("setSoftMaskFromImageMask " + ints({width, height, invert, inlineImg, interpolate}));
    if (drainInlineImages) {
        // The qualified call goes straight to the base; an unqualified drawImageMask would reach
        // the override above and add a second line for the same image.
        OutputDev::drawImageMask(state, ref, str, width, height, invert, inlineImg, interpolate);
    }
}

// "drawImage width height nComps bits masked|- inline interpolate"
void RecordingOutputDev::drawImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                                   GfxImageColorMap *colorMap, int *maskColors, int inlineImg,
                                   int interpolate) {
    // Without a colour map both values are 0. An 8-bit image of 10 by 20 pixels with three
    // components and no mask gives "drawImage 10 20 3 8 - 0 0". For a colour-key mask only its
    // presence is shown, not its ranges.
    int nComps = colorMap ? colorMap->getNumPixelComps() : 0;
    int bits = colorMap ? colorMap->getBits() : 0;
    log("drawImage " + ints({width, height, nComps, bits}) + (maskColors ? " masked " : " - ") +
        ints({inlineImg, interpolate}));
    if (drainInlineImages) {
        OutputDev::drawImage(state, ref, str, width, height, colorMap, maskColors, inlineImg,
                             interpolate);
    }
}

// "drawMaskedImage width height maskWidth maskHeight maskInvert interpolate"
void RecordingOutputDev::drawMaskedImage(GfxState *, Object *, Stream *, int width, int height,
                                         GfxImageColorMap *, Object *, Stream *, int maskWidth,
                                         int maskHeight, int maskInvert, int interpolate) {
    // Neither the image nor the mask stream is read, and drainInlineImages has no effect on this
    // call or on drawSoftMaskedImage.
    log("drawMaskedImage " + ints({width, height, maskWidth, maskHeight, maskInvert, interpolate}));
}

// "drawSoftMaskedImage width height maskWidth maskHeight matte|- interpolate"
void RecordingOutputDev::drawSoftMaskedImage(GfxState *, Object *, Stream *, int width, int height,
                                             GfxImageColorMap *, Object *, Stream *, int maskWidth,
                                             int maskHeight, GfxImageColorMap *, double *matte,
                                             int interpolate) {
    // Only the presence of matte is logged, so its values cannot be checked from this line.
    log("drawSoftMaskedImage " + ints({width, height, maskWidth, maskHeight}) +
        (matte ? " matte " : " - ") + std::to_string(interpolate));
}

//------------------------------------------------------------------------
// the rest
//------------------------------------------------------------------------

void RecordingOutputDev::opiBegin(GfxState *, Dict *) {
    // The dictionary is ignored here and in opiEnd; the two lines only show where the section
    // begins and ends.
    log("opiBegin");
}

void RecordingOutputDev::opiEnd(GfxState *, Dict *) {
    log("opiEnd");
}

// "type3D0 wx wy"
void RecordingOutputDev::type3D0(GfxState *, double wx, double wy) {
    log("type3D0 " + nums({wx, wy}));
}

// "type3D1 wx wy llx lly urx ury"
void RecordingOutputDev::type3D1(GfxState *, double wx, double wy, double llx, double lly,
                                 double urx, double ury) {
    log("type3D1 " + nums({wx, wy, llx, lly, urx, ury}));
}

// "drawForm num gen"
void RecordingOutputDev::drawForm(Ref id) {
    // The form is identified by its object reference alone; its content is not recorded.
    log("drawForm " + ints({id.num, id.gen}));
}

// "psXObject level1|-"
void RecordingOutputDev::psXObject(Stream *, Stream *level1Stream) {
    log(std::string("psXObject ") + (level1Stream ? "level1" : "-"));
}

// "beginTransparencyGroup x0 y0 x1 y1 Family|- isolated knockout forSoftMask"
int RecordingOutputDev::beginTransparencyGroup(GfxState *, double *bbox,
                                               GfxColorSpace *blendingColorSpace, int isolated,
                                               int knockout, int forSoftMask) {
    // A null blending space becomes "-", which keeps the three flags at fixed places in the line.
    std::string cs = blendingColorSpace
                         ? GfxColorSpace::getColorSpaceModeName(blendingColorSpace->getMode())
                         : "-";
    log("beginTransparencyGroup " + nums({bbox[0], bbox[1], bbox[2], bbox[3]}) + " " + cs + " " +
        ints({isolated, knockout, forSoftMask}));
    // As with the other configured answers, the value is the same for every group, whatever its
    // flags.
    return answers.beginTransparencyGroup;
}

void RecordingOutputDev::endTransparencyGroup(GfxState *) {
    log("endTransparencyGroup");
}

// "paintTransparencyGroup x0 y0 x1 y1"
void RecordingOutputDev::paintTransparencyGroup(GfxState *, double *bbox) {
    log("paintTransparencyGroup " + nums({bbox[0], bbox[1], bbox[2], bbox[3]}));
}

// "setSoftMask x0 y0 x1 y1 alpha transfer|-"
void RecordingOutputDev::setSoftMask(GfxState *, double *bbox, int alpha, Function *transferFunc,
                                     GfxColor *) {
    // The transfer function is noted as present or absent and is not evaluated. The colour
    // argument is not logged, so a test cannot see it here.
    log("setSoftMask " + nums({bbox[0], bbox[1], bbox[2], bbox[3]}) + " " + std::to_string(alpha) +
        (transferFunc ? " transfer" : " -"));
}

void RecordingOutputDev::clearSoftMask(GfxState *) {
    log("clearSoftMask");
}

void RecordingOutputDev::processLink(Link *) {
    log("processLink");
}

// "beginStructureItem tag mcid"
void RecordingOutputDev::beginStructureItem(const char *tag, int mcid, Dict *) {
    // A null tag is written as "-", so the number stays the third word: "beginStructureItem P 3"
    // or "beginStructureItem - 3".
    log(std::string("beginStructureItem ") + (tag ? tag : "-") + " " + std::to_string(mcid));
}

void RecordingOutputDev::endStructureItem() {
    log("endStructureItem");
}

}  // namespace varntest
