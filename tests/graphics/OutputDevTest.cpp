// The base output device: default answers, the default matrix and its
// conversions, the update-all order, fill-and-stroke, and the draining of
// inline image data.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/GfxImageColorMap.h"
#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"
#include "pdf/Page.h"
#include "pdf/Stream.h"

namespace {

// Overrides nothing but what every device must supply.
class MinimalDev : public OutputDev {
  public:
    int upsideDown() override { return true; }
    int useDrawChar() override { return true; }
    int interpretType3Chars() override { return false; }
};

// Records the calls that the base routes to other operations.
class RoutingDev : public MinimalDev {
  public:
    // The routing tests compare this whole log with a literal list, so an extra, absent or
    // reordered call fails them. Entries pile up until the test clears it.
    std::vector<std::string> calls;

    // None of these overrides calls the base version. The log therefore shows what the base
    // methods under test route to, with no further effect from the default of the operation that
    // was reached.
    void updateLineDash(GfxState *) override { calls.push_back("LineDash"); }
    void updateFlatness(GfxState *) override { calls.push_back("Flatness"); }
    void updateLineJoin(GfxState *) override { calls.push_back("LineJoin"); }
    void updateLineCap(GfxState *) override { calls.push_back("LineCap"); }
    void updateMiterLimit(GfxState *) override { calls.push_back("MiterLimit"); }
    void updateLineWidth(GfxState *) override { calls.push_back("LineWidth"); }
    void updateStrokeAdjust(GfxState *) override { calls.push_back("StrokeAdjust"); }
    void updateFillColorSpace(GfxState *) override { calls.push_back("FillColorSpace"); }
    void updateStrokeColorSpace(GfxState *) override { calls.push_back("StrokeColorSpace"); }
    void updateFillColor(GfxState *) override { calls.push_back("FillColor"); }
    void updateStrokeColor(GfxState *) override { calls.push_back("StrokeColor"); }
    void updateBlendMode(GfxState *) override { calls.push_back("BlendMode"); }
    void updateFillOpacity(GfxState *) override { calls.push_back("FillOpacity"); }
    void updateStrokeOpacity(GfxState *) override { calls.push_back("StrokeOpacity"); }
    void updateFillOverprint(GfxState *) override { calls.push_back("FillOverprint"); }
    void updateStrokeOverprint(GfxState *) override { calls.push_back("StrokeOverprint"); }
    void updateOverprintMode(GfxState *) override { calls.push_back("OverprintMode"); }
    // The rendering intent, the CTM, the text matrix and the text position are logged although
    // UpdateAllOrder does not list them: that is how the test proves that updateAll leaves them
    // out.
    void updateRenderingIntent(GfxState *) override { calls.push_back("RenderingIntent"); }
    void updateTransfer(GfxState *) override { calls.push_back("Transfer"); }
    void updateFont(GfxState *) override { calls.push_back("Font"); }
    void updateCTM(GfxState *, double, double, double, double, double, double) override {
        calls.push_back("CTM");
    }
    void updateTextMat(GfxState *) override { calls.push_back("TextMat"); }
    void updateTextPos(GfxState *) override { calls.push_back("TextPos"); }

    void stroke(GfxState *) override { calls.push_back("stroke"); }
    void fill(GfxState *) override { calls.push_back("fill"); }
    void eoFill(GfxState *) override { calls.push_back("eoFill"); }

    // The numbers are logged in parameter order, width, height, invert, inlineImg, interpolate, so
    // an argument swapped or lost on the way shows up in the string.
    void drawImageMask(GfxState *, Object *, Stream *, int width, int height, int invert,
                       int inlineImg, int interpolate) override {
        calls.push_back("drawImageMask " + std::to_string(width) + " " + std::to_string(height) +
                        " " + std::to_string(invert) + " " + std::to_string(inlineImg) + " " +
                        std::to_string(interpolate));
    }
    // The colour map and the mask colours are logged only as present or null. That is enough to
    // tell whether the base passed the map on and supplied no colour-key mask of its own.
    void drawImage(GfxState *, Object *, Stream *, int width, int height,
                   GfxImageColorMap *colorMap, int *maskColors, int inlineImg,
                   int interpolate) override {
        calls.push_back("drawImage " + std::to_string(width) + " " + std::to_string(height) +
                        (colorMap ? " map" : " nomap") + (maskColors ? " mask" : " nomask") + " " +
                        std::to_string(inlineImg) + " " + std::to_string(interpolate));
    }
};

// Only two updates overridden: updateAll reaches exactly those.
class FontAndFillDev : public MinimalDev {
  public:
    std::vector<std::string> calls;
    void updateFont(GfxState *) override { calls.push_back("Font"); }
    void updateFillColor(GfxState *) override { calls.push_back("FillColor"); }
};

// A Letter page at 72 dpi, unrotated, with y running downward on the device. One point is one
// pixel, so user (x, y) lands on device (x, 792 - y) and the clip starts as the whole page, 612 by
// 792.
std::unique_ptr<GfxState> letterState() {
    PDFRectangle box(0, 0, 612, 792);
    return std::unique_ptr<GfxState>(new GfxState(72, 72, &box, 0, true));
}

// A memory stream over bytes the test keeps alive.
struct Bytes {
    // The stream points into data, so data is declared first: members are destroyed in reverse
    // order and the stream goes before its bytes. Moving a Bytes could leave the stream pointing
    // into the old string, since short strings are stored inside the object.
    std::string data;
    std::unique_ptr<Stream> str;
    explicit Bytes(const std::string &d) : data(d) {
        Object dict;
        dict.initNull();
        // The stream wants a non-const pointer, hence the cast. The length is given explicitly, so
        // reading past the last character of the test string yields EOF.
        str.reset(new MemStream(const_cast<char *>(data.data()), 0, (unsigned)data.size(), &dict));
    }
};

//------------------------------------------------------------------------
// capabilities and answers
//------------------------------------------------------------------------

TEST(OutputDev, DefaultAnswers) {
    MinimalDev dev;
    auto state = letterState();
    EXPECT_FALSE(dev.useTilingPatternFill());
    EXPECT_FALSE(dev.useDrawForm());
    EXPECT_TRUE(dev.needNonText());
    EXPECT_FALSE(dev.needCharCount());
    EXPECT_TRUE(dev.checkPageSlice(nullptr, 72, 72, 0, 0, 1, -1, -1, -1, -1, 0, nullptr, nullptr));
    EXPECT_FALSE(dev.shadedFill(state.get(), nullptr));
    // False means the device has not dealt with the glyph itself, so the interpreter goes on to
    // run the glyph procedure; a device that answers true has it skipped.
    EXPECT_FALSE(dev.beginType3Char(state.get(), 0, 0, 1, 0, 65, nullptr, 0));
    double bbox[4] = {0, 0, 10, 10};
    EXPECT_TRUE(dev.beginTransparencyGroup(state.get(), bbox, nullptr, 0, 0, 0));
}

// Calls the base notifications one after another on a single state, many with null arguments, so a
// default that starts to dereference its arguments crashes here. The state is given a small path
// first, so that a default that consumed or extended it would be noticed at the end.
TEST(OutputDev, EveryNotificationIsHarmless) {
    MinimalDev dev;
    auto state = letterState();
    GfxState *s = state.get();
    state->moveTo(1, 1);
    state->lineTo(2, 2);
    double m[6] = {1, 0, 0, 1, 0, 0};
    double bbox[4] = {0, 0, 1, 1};
    Ref ref = {1, 0};
    GString str("ab");
    unsigned int u[1] = {65};
    GfxColor backdrop = {};
    Object obj;
    obj.initNull();

    dev.startPage(1, s);
    dev.startStream(ref, s);
    dev.endStream(ref);
    dev.saveState(s);
    dev.restoreState(s);
    dev.updateAll(s);
    dev.updateCTM(s, 1, 0, 0, 1, 0, 0);
    dev.updateRenderingIntent(s);
    dev.updateTextMat(s);
    dev.updateCharSpace(s);
    dev.updateRender(s);
    dev.updateRise(s);
    dev.updateWordSpace(s);
    dev.updateHorizScaling(s);
    dev.updateTextPos(s);
    dev.updateTextShift(s, -250);
    dev.stroke(s);
    dev.fill(s);
    dev.eoFill(s);
    dev.fillStroke(s, 1);
    dev.tilingPatternFill(s, nullptr, &obj, 1, 1, nullptr, m, bbox, 0, 0, 1, 1, 1, 1);
    // The current path is the short line from (1, 1) to (2, 2). A default that really clipped to
    // it would shrink the clip box, which the check of clipXMax below would catch.
    dev.clip(s);
    dev.eoClip(s);
    dev.clipToStrokePath(s);
    dev.beginStringOp(s);
    dev.beginString(s, &str);
    dev.drawChar(s, 0, 0, 1, 0, 0, 0, 65, 1, u, 1, 1, 0, 0);
    dev.drawString(s, &str, 1, 0, 0);
    dev.endString(s);
    dev.endStringOp(s);
    dev.fillTextPath(s);
    dev.strokeTextPath(s);
    dev.clipToTextPath(s);
    dev.clipToTextStrokePath(s);
    dev.clearTextPath(s);
    dev.addTextPathToSavedClipPath(s);
    dev.clipToSavedClipPath(s);
    dev.endType3Char(s);
    dev.endTextObject(s);
    dev.incCharCount(3);
    dev.beginActualText(s, u, 1);
    dev.endActualText(s);
    dev.opiBegin(s, nullptr);
    dev.opiEnd(s, nullptr);
    dev.type3D0(s, 1, 0);
    dev.type3D1(s, 1, 0, 0, 0, 1, 1);
    dev.drawForm(ref);
    dev.psXObject(nullptr, nullptr);
    dev.endTransparencyGroup(s);
    dev.paintTransparencyGroup(s, bbox);
    dev.setSoftMask(s, bbox, 0, nullptr, &backdrop);
    dev.clearSoftMask(s);
    dev.processLink(nullptr);
    dev.beginStructureItem("P", 0, nullptr);
    dev.endStructureItem();
    dev.endPage();

    // Nothing touched the state.
    EXPECT_EQ(state->path->getNumSubpaths(), 1);
    EXPECT_EQ(state->clipXMax, 612);
    // The vertical offset of the flipped page matrix: user y 0 is at device y 792. It also shows
    // that the identity matrix handed to updateCTM above was not written into the state.
    EXPECT_EQ(state->ctm[5], 792);
}

//------------------------------------------------------------------------
// default matrix
//------------------------------------------------------------------------

TEST(OutputDev, DefaultMatrixAndConversions) {
    MinimalDev dev;
    // Maps x to 2x + 10 and y to 800 - 2y. Scale, flip and offset all differ from the identity, so
    // a term left out of a conversion changes the result.
    double m[6] = {2, 0, 0, -2, 10, 800};
    dev.setDefaultCTM(m);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dev.getDefaultCTM()[i], m[i]);
    }
    // Setting the matrix also computes its inverse. Solving x' = 2x + 10 gives x = 0.5x' - 5, and
    // y' = 800 - 2y gives y = 400 - 0.5y', which are the four values checked.
    double *inv = dev.getDefaultInverseCTM();
    EXPECT_DOUBLE_EQ(inv[0], 0.5);
    EXPECT_DOUBLE_EQ(inv[3], -0.5);
    EXPECT_DOUBLE_EQ(inv[4], -5);
    EXPECT_DOUBLE_EQ(inv[5], 400);

    double dx, dy, ux, uy;
    // 2 * 100 + 10 = 210 and 800 - 2 * 50 = 700. The type of the output pointers picks the
    // overload: doubles give exact values here, ints give rounded ones in the tests below.
    dev.cvtUserToDev(100, 50, &dx, &dy);
    EXPECT_DOUBLE_EQ(dx, 210);
    EXPECT_DOUBLE_EQ(dy, 700);
    dev.cvtDevToUser(dx, dy, &ux, &uy);
    EXPECT_DOUBLE_EQ(ux, 100);
    EXPECT_DOUBLE_EQ(uy, 50);

    // A rotated matrix round-trips too.
    double r[6] = {0, 1, 1, 0, 0, 0};
    // This matrix swaps the axes, so only the off-diagonal terms carry the point. The second call
    // must replace the inverse as well: the old one would turn device x 7 into 0.5 * 7 - 5 = -1.5
    // instead of 3.
    dev.setDefaultCTM(r);
    dev.cvtUserToDev(3, 7, &dx, &dy);
    EXPECT_DOUBLE_EQ(dx, 7);
    EXPECT_DOUBLE_EQ(dy, 3);
    dev.cvtDevToUser(7, 3, &ux, &uy);
    EXPECT_DOUBLE_EQ(ux, 3);
    EXPECT_DOUBLE_EQ(uy, 7);
}

TEST(OutputDev, IntConversionRoundsHalfUpTowardZero) {
    MinimalDev dev;
    double id[6] = {1, 0, 0, 1, 0, 0};
    dev.setDefaultCTM(id);
    struct Case {
        double x;
        int expected;
    } cases[] = {{-0.7, 0}, {1.5, 2}, {1.49, 1}, {-1.7, -1}, {0, 0}, {2147483646.9, INT_MAX}};
    for (const Case &c : cases) {
        int dx, dy;
        dev.cvtUserToDev(c.x, c.x, &dx, &dy);
        EXPECT_EQ(dx, c.expected) << c.x;
        EXPECT_EQ(dy, c.expected) << c.x;
    }
}

TEST(OutputDev, SingularAndHugeMatricesStayDefined) {
    MinimalDev dev;
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists. The conversion must still
    // return, and its result may be infinite or NaN; callers can detect either with isfinite.
    double singular[6] = {1, 2, 2, 4, 0, 0};
    dev.setDefaultCTM(singular);
    double ux, uy;
    dev.cvtDevToUser(1, 1, &ux, &uy);
    EXPECT_FALSE(std::isfinite(ux));
    EXPECT_FALSE(std::isfinite(uy));

    // Int conversions of non-finite or huge device values are clamped.
    double huge[6] = {1e300, 0, 0, -1e300, 0, 0};
    // Casting a double outside the int range is undefined behaviour in C++, so the clamp has to
    // come before the cast. The two signs exercise both ends of the range.
    dev.setDefaultCTM(huge);
    int dx, dy;
    dev.cvtUserToDev(1, 1, &dx, &dy);
    EXPECT_EQ(dx, INT_MAX);
    EXPECT_EQ(dy, INT_MIN);
    // NaN compares false with everything, so range comparisons alone would let it through to the
    // cast; it needs a case of its own and becomes 0. The y value is infinite and clamps like any
    // huge number.
    double nan[6] = {NAN, 0, 0, INFINITY, 0, 0};
    dev.setDefaultCTM(nan);
    dev.cvtUserToDev(1, 1, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, INT_MAX);
}

//------------------------------------------------------------------------
// routing
//------------------------------------------------------------------------

TEST(OutputDev, UpdateAllOrder) {
    // Each colour space comes before its colour, because colour components have a meaning only
    // within a space. A device that handles both relies on that order when its whole state is
    // refreshed.
    RoutingDev dev;
    auto state = letterState();
    dev.updateAll(state.get());
    const std::vector<std::string> expected = {
        "LineDash",        "Flatness",      "LineJoin",       "LineCap",       "MiterLimit",
        "LineWidth",       "StrokeAdjust",  "FillColorSpace", "FillColor",     "StrokeColorSpace",
        "StrokeColor",     "BlendMode",     "FillOpacity",    "StrokeOpacity", "FillOverprint",
        "StrokeOverprint", "OverprintMode", "Transfer",       "Font"};
    EXPECT_EQ(dev.calls, expected);

    FontAndFillDev two;
    two.updateAll(state.get());
    EXPECT_EQ(two.calls, (std::vector<std::string>{"FillColor", "Font"}));
}

TEST(OutputDev, FillStrokeFillsThenStrokes) {
    RoutingDev dev;
    auto state = letterState();
    // The flag selects the even-odd rule when it is 1 and the nonzero winding rule when it is 0.
    // The stroke comes second so that the inner half of the line is painted over the fill.
    dev.fillStroke(state.get(), 1);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"eoFill", "stroke"}));
    dev.calls.clear();
    dev.fillStroke(state.get(), 0);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"fill", "stroke"}));
}

TEST(OutputDev, MaskedImagesRouteToDrawImage) {
    RoutingDev dev;
    auto state = letterState();
    Bytes bytes("xyz");
    Object ref;
    ref.initNull();
    // All five numbers must arrive unchanged in drawImageMask. The inline flag is 1 here, but the
    // stream is not read, because this device's override only logs.
    dev.setSoftMaskFromImageMask(state.get(), &ref, bytes.str.get(), 9, 2, 1, 1, 0);
    GfxImageColorMap map(8, &ref, new GfxDeviceGrayColorSpace(), 8);
    ASSERT_TRUE(map.isOk());
    // Only the base image is forwarded: the log shows its size, 4 by 5, while the 2 by 2 mask is
    // dropped. The forwarded call has inlineImg 0 and keeps the interpolate flag.
    dev.drawMaskedImage(state.get(), &ref, bytes.str.get(), 4, 5, &map, &ref, bytes.str.get(), 2, 2,
                        1, 1);
    dev.drawSoftMaskedImage(state.get(), &ref, bytes.str.get(), 6, 7, &map, &ref, bytes.str.get(),
                            2, 2, &map, nullptr, 0);
    EXPECT_EQ(dev.calls,
              (std::vector<std::string>{"drawImageMask 9 2 1 1 0", "drawImage 4 5 map nomask 0 1",
                                        "drawImage 6 7 map nomask 0 0"}));
}

//------------------------------------------------------------------------
// draining inline images
//------------------------------------------------------------------------

TEST(OutputDev, InlineMaskIsDrained) {
    // Inline image data sits inside the content stream, so even a device that draws nothing must
    // read past it, or the parser would take the bytes for operators. The next character shows how
    // many were consumed.
    MinimalDev dev;
    auto state = letterState();
    Object ref;
    ref.initNull();
    Bytes bytes("ABCDEFGHIJ");
    // Width 9, height 2: two bytes per row.
    dev.drawImageMask(state.get(), &ref, bytes.str.get(), 9, 2, 0, true, false);
    EXPECT_EQ(bytes.str->getChar(), 'E');
    Bytes soft("ABCDEFGHIJ");
    dev.setSoftMaskFromImageMask(state.get(), &ref, soft.str.get(), 8, 3, 0, true, false);
    EXPECT_EQ(soft.str->getChar(), 'D');
}

TEST(OutputDev, InlineImageIsDrained) {
    MinimalDev dev;
    auto state = letterState();
    Object decode;
    decode.initNull();
    // The bytes in a row are width times components times bits, rounded up to a whole byte, and
    // the number of components comes from the map's colour space. The field next is the first
    // character that must be left over.
    struct Case {
        int bits;
        GfxColorSpace *cs;
        int width, height;
        char next;
    } cases[] = {
        {8, new GfxDeviceRGBColorSpace(), 1, 3, 'J'},    // 9 bytes
        {1, new GfxDeviceGrayColorSpace(), 9, 2, 'E'},   // 2 bytes a row
        {4, new GfxDeviceCMYKColorSpace(), 3, 1, 'G'},   // 48 bits = 6 bytes
        {16, new GfxDeviceGrayColorSpace(), 2, 2, 'I'},  // 8 bytes
    };
    for (Case &c : cases) {
        GfxImageColorMap map(c.bits, &decode, c.cs, 8);
        ASSERT_TRUE(map.isOk());
        Bytes bytes("ABCDEFGHIJKLMNOP");
        dev.drawImage(state.get(), &decode, bytes.str.get(), c.width, c.height, &map, nullptr, true,
                      false);
        EXPECT_EQ(bytes.str->getChar(), c.next) << c.bits << " bits";
    }
}

TEST(OutputDev, ImagesThatAreNotInlineAreLeftAlone) {
    MinimalDev dev;
    auto state = letterState();
    Object decode;
    decode.initNull();
    GfxImageColorMap map(8, &decode, new GfxDeviceRGBColorSpace(), 8);
    Bytes bytes("ABCDEFGHIJ");
    bytes.str->reset();
    // Reading one character first puts the stream in the middle. The B at the end then rules out
    // both mistakes: draining would move further on, and a reset would give A again.
    EXPECT_EQ(bytes.str->getChar(), 'A');
    dev.drawImage(state.get(), &decode, bytes.str.get(), 2, 2, &map, nullptr, false, false);
    dev.drawImageMask(state.get(), &decode, bytes.str.get(), 8, 8, 0, false, false);
    dev.drawMaskedImage(state.get(), &decode, bytes.str.get(), 2, 2, &map, &decode, bytes.str.get(),
                        2, 2, 0, 0);
    dev.drawSoftMaskedImage(state.get(), &decode, bytes.str.get(), 2, 2, &map, &decode,
                            bytes.str.get(), 2, 2, &map, nullptr, 0);
    EXPECT_EQ(bytes.str->getChar(), 'B');
}

// A row has INT_MAX * 4 bytes, far beyond a 32-bit int, and the product with the height exceeds
// even a signed 64-bit integer. Draining must also stop at the end of the data, or it would loop
// over billions of missing bytes.
TEST(OutputDev, HugeInlineImageDrainsToTheEndWithoutOverflow) {
    MinimalDev dev;
    auto state = letterState();
    Object decode;
    decode.initNull();
    GfxImageColorMap map(8, &decode, new GfxDeviceCMYKColorSpace(), 8);
    Bytes bytes("ABCDEFGHIJ");
    dev.drawImage(state.get(), &decode, bytes.str.get(), INT_MAX, INT_MAX, &map, nullptr, true,
                  false);
    EXPECT_EQ(bytes.str->getChar(), EOF);
    Bytes mask("ABCDEFGHIJ");
    // For a mask the danger is the rounding itself: INT_MAX + 7 overflows an int before the
    // division by 8.
    dev.drawImageMask(state.get(), &decode, mask.str.get(), INT_MAX, INT_MAX, 0, true, false);
    EXPECT_EQ(mask.str->getChar(), EOF);
    // Non-positive sizes drain nothing.
    Bytes none("ABC");
    none.str->reset();
    // A negative width must not turn into a huge unsigned count, and a height of 0 means no rows.
    // Both calls share one stream, so A is still next only if neither has read anything.
    dev.drawImageMask(state.get(), &decode, none.str.get(), -5, 3, 0, true, false);
    dev.drawImage(state.get(), &decode, none.str.get(), 3, 0, &map, nullptr, true, false);
    EXPECT_EQ(none.str->getChar(), 'A');
}

}  // namespace
