// Colour spaces: parsing from their object forms, every message, and the
// fixed-point conversions to gray, RGB and CMYK.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Function.h"
#include "graphics/GfxState.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Lexer.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"
#include "support/ErrorCollector.h"
#include "support/ObjectMaker.h"

using varntest::ErrorCollector;
using varntest::ObjectMaker;

namespace {

// Owning pointer for a colour space. The parse helpers return raw pointers, so wrapping the result
// at the call releases the space even when an ASSERT leaves the test early. A refused parse gives
// a CS holding null, which can be compared with nullptr directly.
typedef std::unique_ptr<GfxColorSpace> CS;

//------------------------------------------------------------------------
// building objects
//------------------------------------------------------------------------

GfxColorSpace *parseText(const std::string &text, int recursion = 0) {
    ObjectMaker maker;
    Object obj;
    maker.parse(text, &obj);
    GfxColorSpace *cs = GfxColorSpace::parse(&obj, recursion);
    // The object is released before the space is returned, so callers can only rely on what the
    // space itself holds.
    obj.free();
    return cs;
}

// Builds a colour from real component values in 16.16 fixed point, so 0.5 becomes 0x8000 and a Lab
// lightness of 100 becomes 100 * 0x10000. The list must not hold more than gfxColorMaxComps
// values, because the copy loop has no bound of its own.
GfxColor color(std::initializer_list<double> comps) {
    GfxColor c;
    // Clears the whole array first, so components the list doesn't name are 0 rather than
    // indeterminate.
    for (int i = 0; i < gfxColorMaxComps; ++i) {
        c.comps[i] = 0;
    }
    int i = 0;
    for (double x : comps) {
        c.comps[i++] = dblToCol(x);
    }
    return c;
}

// Like color(), but stores the integers unchanged. Use it where a test needs an exact fixed-point
// value, such as -5 just below zero, or a recognisable filler that shows whether a call wrote to a
// component.
GfxColor rawColor(std::initializer_list<int> comps) {
    GfxColor c;
    for (int i = 0; i < gfxColorMaxComps; ++i) {
        c.comps[i] = 0;
    }
    int i = 0;
    for (int x : comps) {
        c.comps[i++] = x;
    }
    return c;
}

// Holds the three results of converting one colour, so that a single call to convert() can feed
// all the comparisons.
struct Converted {
    GfxGray gray;
    GfxRGB rgb;
    GfxCMYK cmyk;
};

// Runs the three conversions on the same colour with the same rendering intent. The colour is
// taken by value because the getters want a pointer, which lets callers pass a temporary such as
// color({0.5}).
Converted convert(GfxColorSpace *cs, GfxColor c) {
    Converted out;
    cs->getGray(&c, &out.gray, intentRelativeColorimetric);
    cs->getRGB(&c, &out.rgb, intentRelativeColorimetric);
    cs->getCMYK(&c, &out.cmyk, intentRelativeColorimetric);
    return out;
}

// Compares all eight output components exactly, with no tolerance. A change in rounding or in a
// luminance weight therefore fails even if it moves a result by 1/65536.
void expectConverted(GfxColorSpace *cs, GfxColor c, GfxGray gray, GfxRGB rgb, GfxCMYK cmyk) {
    Converted out = convert(cs, c);
    EXPECT_EQ(out.gray, gray);
    EXPECT_EQ(out.rgb.r, rgb.r);
    EXPECT_EQ(out.rgb.g, rgb.g);
    EXPECT_EQ(out.rgb.b, rgb.b);
    EXPECT_EQ(out.cmyk.c, cmyk.c);
    EXPECT_EQ(out.cmyk.m, cmyk.m);
    EXPECT_EQ(out.cmyk.y, cmyk.y);
    EXPECT_EQ(out.cmyk.k, cmyk.k);
}

// out[k] = sum over j of w[k * nIn + j] * in[j].
class LinearFunction : public Function {
  public:
    // weightsA must hold at least nIn * nOut values, since transform() indexes it without a check.
    LinearFunction(int nIn, int nOut, std::vector<double> weightsA) : weights(weightsA) {
        numInputs = nIn;
        numOutputs = nOut;
    }
    // The copy gets its own weight vector, so it stays usable after the original is deleted.
    Function *copy() override { return new LinearFunction(numInputs, numOutputs, weights); }
    // This number is none of the function types PDF defines (0, 2, 3 and 4), so it can't be
    // confused with a function read from a file.
    int getType() override { return 99; }
    void transform(double *in, double *out) override {
        for (int k = 0; k < numOutputs; ++k) {
            // The sum is built up in out[k], so it has to start at zero. For the same reason in
            // and out must not overlap: writing the first output would change an input still
            // needed for the next.
            out[k] = 0;
            for (int j = 0; j < numInputs; ++j) {
                out[k] += weights[k * numInputs + j] * in[j];
            }
        }
    }
    int isOk() override { return true; }

  private:
    std::vector<double> weights;
};

//------------------------------------------------------------------------
// dispatch
//------------------------------------------------------------------------

struct DispatchCase {
    const char *text;
    int ok;
    GfxColorSpaceMode mode;
    const char *message;  // expected report ("" for none)
};

// Checks which names are recognised, alone and as the first element of an array. Extra elements
// after a device name are ignored, as "[/G 1 2]" shows. Indexed is accepted only in array form,
// because it needs parameters. The message for an unknown bare name quotes the name, while the
// array form doesn't, and an empty array gets the same message as a number or a string.
TEST(GfxColorSpace, ParseDispatch) {
    const DispatchCase cases[] = {
        {"/DeviceGray", 1, colorSpaceDeviceGray, ""},
        {"/G", 1, colorSpaceDeviceGray, ""},
        {"/DeviceRGB", 1, colorSpaceDeviceRGB, ""},
        {"/RGB", 1, colorSpaceDeviceRGB, ""},
        {"/DeviceCMYK", 1, colorSpaceDeviceCMYK, ""},
        {"/CMYK", 1, colorSpaceDeviceCMYK, ""},
        {"/Pattern", 1, colorSpacePattern, ""},
        {"[/DeviceRGB]", 1, colorSpaceDeviceRGB, ""},
        {"[/G 1 2]", 1, colorSpaceDeviceGray, ""},
        {"[/CMYK]", 1, colorSpaceDeviceCMYK, ""},
        {"[/I /RGB 0 <000000>]", 1, colorSpaceIndexed, ""},
        {"/Indexed", 0, colorSpaceDeviceGray, "Bad color space 'Indexed'"},
        {"/Foo", 0, colorSpaceDeviceGray, "Bad color space 'Foo'"},
        {"[/Foo]", 0, colorSpaceDeviceGray, "Bad color space"},
        {"[1 /DeviceRGB]", 0, colorSpaceDeviceGray, "Bad color space"},
        {"[]", 0, colorSpaceDeviceGray, "Bad color space - expected name or array"},
        {"12", 0, colorSpaceDeviceGray, "Bad color space - expected name or array"},
        {"(DeviceRGB)", 0, colorSpaceDeviceGray, "Bad color space - expected name or array"},
    };
    for (const DispatchCase &c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCollector errors;
        CS cs(parseText(c.text));
        EXPECT_EQ(cs != nullptr, c.ok != 0);
        if (cs) {
            EXPECT_EQ(cs->getMode(), c.mode);
            // A space that parses must do so silently, so a warning alone is enough to fail the
            // row.
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        } else {
            // This is an ASSERT because the checks below read the last report, which needs one to
            // exist. It ends the whole test, so later rows don't run after it fails.
            ASSERT_EQ(errors.count(), 1) << errors.dump();
            EXPECT_EQ(errors.last().message, c.message);
            EXPECT_EQ(errors.last().category, errSyntaxError);
            // Parsing works on an object, not on a position in a file, and the report carries -1
            // as its position.
            EXPECT_EQ(errors.last().pos, -1);
        }
    }
}

// Pins the limit from both sides: depth 8 is accepted and depth 9 is refused.
TEST(GfxColorSpace, NestingDepthLimit) {
    // Each [/Pattern ...] level parses its underlying space one level deeper.
    auto nested = [](int levels) {
        std::string text = "/DeviceRGB";
        for (int i = 0; i < levels; ++i) {
            text = "[/Pattern " + text + "]";
        }
        return text;
    };
    {
        ErrorCollector errors;
        CS cs(parseText(nested(8)));
        ASSERT_NE(cs, nullptr) << errors.dump();
        EXPECT_EQ(errors.count(), 0);
    }
    {
        ErrorCollector errors;
        CS cs(parseText(nested(9)));
        EXPECT_EQ(cs, nullptr);
        // Looks at the first message, not the last: once the innermost parse fails, the Pattern
        // level around it reports its own bad underlying space as well.
        EXPECT_EQ(errors.messages().front(), "Loop detected in color space objects");
    }
    ErrorCollector errors;
    // The same limit without any nesting: the starting depth alone decides, even for a plain
    // device name.
    EXPECT_EQ(CS(parseText("/DeviceGray", 9)), nullptr);
    EXPECT_TRUE(errors.contains("Loop detected in color space objects"));
    EXPECT_NE(CS(parseText("/DeviceGray", 8)), nullptr);
}

// The names are listed in the numeric order of the modes, because the loop passes its counter as
// the mode. Adding or reordering a mode means updating the count and this list together.
TEST(GfxColorSpace, ModesAndCreate) {
    EXPECT_EQ(GfxColorSpace::getNumColorSpaceModes(), 11);
    const char *names[] = {"DeviceGray", "CalGray", "DeviceRGB",  "CalRGB",  "DeviceCMYK", "Lab",
                           "ICCBased",   "Indexed", "Separation", "DeviceN", "Pattern"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_STREQ(GfxColorSpace::getColorSpaceModeName(i), names[i]);
    }
    // Only the three device spaces can be created from a mode alone. They start with all four
    // process bits set in the overprint mask (0x0f) and count as marking. Lab and Pattern give
    // null.
    for (GfxColorSpaceMode m : {colorSpaceDeviceGray, colorSpaceDeviceRGB, colorSpaceDeviceCMYK}) {
        CS cs(GfxColorSpace::create(m));
        ASSERT_NE(cs, nullptr);
        EXPECT_EQ(cs->getMode(), m);
        EXPECT_EQ(cs->getOverprintMask(), 0x0f);
        EXPECT_FALSE(cs->isNonMarking());
    }
    EXPECT_EQ(GfxColorSpace::create(colorSpaceLab), nullptr);
    EXPECT_EQ(GfxColorSpace::create(colorSpacePattern), nullptr);
}

//------------------------------------------------------------------------
// device spaces
//------------------------------------------------------------------------

struct ConversionCase {
    const char *label;
    const char *space;
    std::vector<int> comps;  // 16.16
    GfxGray gray;
    GfxRGB rgb;
    GfxCMYK cmyk;
};

// Device gray weighs RGB by 0.3, 0.59 and 0.11 and rounds: red gives 0.3 * 65536 + 0.5, cut to
// 19661. CalRGB and Lab weigh by 0.299, 0.587 and 0.114, so CalRGB red gives 19595. CMYK from RGB
// takes complements and moves their minimum into black: for "rgb mix" they are 52429, 39322 and
// 26215, which leaves 26214, 13107, 0 and black 26215.
TEST(GfxColorSpace, DeviceConversions) {
    // 1.0 in 16.16 fixed point. In "rgb clipped" the gray weights are applied before any clipping:
    // -0.3 + 0.59 * 2 + 0.11 * 0.5 = 0.935, or 61276, whereas clipping the inputs first would give
    // 42271. The RGB and CMYK results are clipped per component.
    const int one = 0x10000;
    // CMYK to gray subtracts the weighted inks and black from 1: half cyan gives 1 - 0.3 * 0.5 =
    // 0.85, or 55706. CMYK to RGB isn't a plain complement: black alone gives a dark but nonzero
    // RGB while its gray is 0, and only more ink reaches (0, 0, 0). In the calgray row Gamma
    // doesn't affect the result, so 0x4000 stays 0x4000. A Pattern space has no components and
    // converts to black.
    const ConversionCase cases[] = {
        {"gray half", "/DeviceGray", {0x8000}, 0x8000, {0x8000, 0x8000, 0x8000}, {0, 0, 0, 0x8000}},
        {"gray clipped high", "/DeviceGray", {0x18000}, one, {one, one, one}, {0, 0, 0, 0}},
        {"gray clipped low", "/DeviceGray", {-5}, 0, {0, 0, 0}, {0, 0, 0, one}},
        {"rgb red", "/DeviceRGB", {one, 0, 0}, 19661, {one, 0, 0}, {0, one, one, 0}},
        {"rgb mix",
         "/DeviceRGB",
         {13107, 26214, 39321},
         23724,
         {13107, 26214, 39321},
         {26214, 13107, 0, 26215}},
        {"rgb clipped",
         "/DeviceRGB",
         {-one, 2 * one, 0x8000},
         61276,
         {0, one, 0x8000},
         {one, 0, 0x8000, 0}},
        {"calrgb red", "[/CalRGB << >>]", {one, 0, 0}, 19595, {one, 0, 0}, {0, one, one, 0}},
        {"calgray",
         "[/CalGray << /Gamma 2.2 >>]",
         {0x4000},
         0x4000,
         {0x4000, 0x4000, 0x4000},
         {0, 0, 0, 0xc000}},
        {"cmyk white", "/DeviceCMYK", {0, 0, 0, 0}, one, {one, one, one}, {0, 0, 0, 0}},
        {"cmyk black", "/DeviceCMYK", {0, 0, 0, one}, 0, {0x2326, 0x1f21, 0x2020}, {0, 0, 0, one}},
        {"cmyk all", "/DeviceCMYK", {one, one, one, one}, 0, {0, 0, 0}, {one, one, one, one}},
        {"cmyk half cyan",
         "/DeviceCMYK",
         {0x8000, 0, 0, 0},
         55706,
         {32768, 54997, 63481},
         {0x8000, 0, 0, 0}},
        {"cmyk mix",
         "/DeviceCMYK",
         {13107, 26214, 39321, 6554},
         35258,
         {47430, 34735, 22971},
         {13107, 26214, 39321, 6554}},
        {"cmyk cyan magenta",
         "/DeviceCMYK",
         {one, one, 0, 0},
         7209,
         {11822, 12596, 37519},
         {one, one, 0, 0}},
        {"pattern", "/Pattern", {}, 0, {0, 0, 0}, {0, 0, 0, one}},
        {"lab black", "[/Lab << /WhitePoint [1 1 1] >>]", {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0, one}},
        {"lab mid",
         "[/Lab << /WhitePoint [1 1 1] >>]",
         {50 * one, 20 * one, -30 * one},
         28806,
         {30642, 25368, 41696},
         {11054, 16328, 0, 23840}},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(c.label);
        CS cs(parseText(c.space));
        ASSERT_NE(cs, nullptr);
        // Starts from all zeros so that a row with no components, such as the pattern one, still
        // passes a defined colour.
        GfxColor col = rawColor({});
        for (size_t i = 0; i < c.comps.size(); ++i) {
            col.comps[i] = c.comps[i];
        }
        expectConverted(cs.get(), col, c.gray, c.rgb, c.cmyk);
    }
}

// The default is 0 in each component, moved to the nearest end when the range leaves 0 out. With
// /Range [10 20 -30 -5], a becomes 10 and b becomes -5. DeviceCMYK differs: its default is full
// black, not four zeros.
TEST(GfxColorSpace, DefaultColorsAndRanges) {
    struct Case {
        const char *space;
        std::vector<int> defaults;
    } cases[] = {
        {"/DeviceGray", {0}},
        {"[/CalGray << >>]", {0}},
        {"/DeviceRGB", {0, 0, 0}},
        {"[/CalRGB << >>]", {0, 0, 0}},
        {"/DeviceCMYK", {0, 0, 0, 0x10000}},
        {"[/Lab << /WhitePoint [1 1 1] >>]", {0, 0, 0}},
        {"[/Lab << /WhitePoint [1 1 1] /Range [10 20 -30 -5] >>]", {0, 10 * 0x10000, -5 * 0x10000}},
        {"[/Indexed /DeviceRGB 0 <000000>]", {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.space);
        CS cs(parseText(c.space));
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(cs->getNComps(), (int)c.defaults.size());
        // Filled with 7, a value no row expects, so a component that getDefaultColor() fails to
        // write shows up as a mismatch.
        GfxColor col = rawColor({7, 7, 7, 7, 7});
        cs->getDefaultColor(&col);
        for (size_t i = 0; i < c.defaults.size(); ++i) {
            EXPECT_EQ(col.comps[i], c.defaults[i]) << i;
        }
    }

    // range receives the width of each interval, not its upper end: a Lab a-range of -50 to 50
    // gives low -50 and range 100.
    double low[gfxColorMaxComps], range[gfxColorMaxComps];
    CS rgb(parseText("/DeviceRGB"));
    rgb->getDefaultRanges(low, range, 255);
    EXPECT_EQ(low[2], 0);
    EXPECT_EQ(range[2], 1);
    CS lab(parseText("[/Lab << /WhitePoint [1 1 1] /Range [-50 50 0 10] >>]"));
    lab->getDefaultRanges(low, range, 255);
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(range[0], 100);
    EXPECT_EQ(low[1], -50);
    EXPECT_EQ(range[1], 100);
    EXPECT_EQ(low[2], 0);
    EXPECT_EQ(range[2], 10);
    CS indexed(parseText("[/Indexed /DeviceRGB 0 <000000>]"));
    // For Indexed the last argument, the largest sample value, becomes the range itself, so
    // samples map straight to palette indices. With 15, as for 4-bit samples, range[0] is 15. The
    // RGB and Lab results above don't depend on the 255 passed to them.
    indexed->getDefaultRanges(low, range, 15);
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(range[0], 15);
}

//------------------------------------------------------------------------
// calibrated spaces
//------------------------------------------------------------------------

TEST(GfxColorSpace, CalibratedParameters) {
    ErrorCollector errors;
    CS g(parseText("[/CalGray << /WhitePoint [0.9505 1 1.089] /BlackPoint [1 2] /Gamma 2.2 >>]"));
    ASSERT_NE(g, nullptr);
    auto *calGray = static_cast<GfxCalGrayColorSpace *>(g.get());
    EXPECT_EQ(calGray->getWhiteX(), 0.9505);
    EXPECT_EQ(calGray->getWhiteZ(), 1.089);
    EXPECT_EQ(calGray->getBlackX(), 0);  // wrong length: constructor value
    EXPECT_EQ(calGray->getGamma(), 2.2);

    CS r(parseText("[/CalRGB << /Gamma [1.8 2 2.2] /Matrix [1 2 3 4 5 6 7 8 9] >>]"));
    ASSERT_NE(r, nullptr);
    auto *calRGB = static_cast<GfxCalRGBColorSpace *>(r.get());
    EXPECT_EQ(calRGB->getGammaB(), 2.2);
    EXPECT_EQ(calRGB->getMatrix()[8], 9);
    // Here Gamma is a number where CalRGB wants an array of three, and Matrix has three entries
    // instead of nine. Both are ignored, leaving gamma 1 and the identity matrix. CalGray above
    // takes a single number for Gamma.
    CS r2(parseText("[/CalRGB << /Gamma 2 /Matrix [1 2 3] >>]"));
    auto *calRGB2 = static_cast<GfxCalRGBColorSpace *>(r2.get());
    EXPECT_EQ(calRGB2->getGammaR(), 1);
    EXPECT_EQ(calRGB2->getMatrix()[0], 1);
    EXPECT_EQ(calRGB2->getMatrix()[1], 0);

    CS lab(parseText("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-10 10 -20 20] >>]"));
    auto *labCS = static_cast<GfxLabColorSpace *>(lab.get());
    EXPECT_EQ(labCS->getAMin(), -10);
    EXPECT_EQ(labCS->getBMax(), 20);
    EXPECT_EQ(errors.count(), 0) << errors.dump();

    std::unique_ptr<GfxColorSpace> copy(lab->copy());
    EXPECT_EQ(static_cast<GfxLabColorSpace *>(copy.get())->getBMax(), 20);
    // Converting the same colour through both spaces shows that the copy carries over whatever the
    // conversion uses, beyond the range read above.
    GfxColor c = color({70, 5, -5});
    EXPECT_EQ(convert(copy.get(), c).rgb.g, convert(lab.get(), c).rgb.g);
}

// Lightness 100 with a and b at 0 must come out as near white whatever white point is given. The
// lower bound 0xff00 leaves 256/65536, about 0.4%, for rounding in the matrix arithmetic, while
// the upper bound has no slack because results must not exceed 1.0.
TEST(GfxColorSpace, LabWhiteStaysWithinRange) {
    for (const char *space :
         {"[/Lab << /WhitePoint [1 1 1] >>]", "[/Lab << /WhitePoint [0.9505 1 1.089] >>]",
          "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]"}) {
        SCOPED_TRACE(space);
        CS cs(parseText(space));
        Converted out = convert(cs.get(), color({100, 0, 0}));
        for (int v : {out.rgb.r, out.rgb.g, out.rgb.b}) {
            EXPECT_GE(v, 0xff00);
            EXPECT_LE(v, 0x10000);
        }
    }
}

// A missing dictionary and an operand of another type give the same message. Comparing the whole
// message list also proves that nothing else was reported.
TEST(GfxColorSpace, CalibratedMessages) {
    const char *cases[][2] = {
        {"[/CalGray]", "Bad CalGray color space"},
        {"[/CalGray 1]", "Bad CalGray color space"},
        {"[/CalRGB /DeviceRGB]", "Bad CalRGB color space"},
        {"[/Lab]", "Bad Lab color space"},
    };
    for (auto &c : cases) {
        ErrorCollector errors;
        EXPECT_EQ(CS(parseText(c[0])), nullptr);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{c[1]}) << c[0];
    }
}

//------------------------------------------------------------------------
// ICCBased
//------------------------------------------------------------------------

GfxColorSpace *parseICC(const std::string &dictEntries, Object *extraRef = nullptr) {
    ObjectMaker maker;
    Object str, arr;
    maker.stream(dictEntries, "profile", &str);
    std::vector<Object> extra;
    extra.push_back(str);
    if (extraRef) {
        extra.push_back(*extraRef);
    }
    maker.arrayWith("[/ICCBased]", extra, &arr);
    GfxColorSpace *cs = GfxColorSpace::parse(&arr, 0);
    // Only the array is freed, since the stream object was handed over to it.
    arr.free();
    return cs;
}

// Without a usable Alternate, N picks the device space: 1 gray, 3 RGB, 4 CMYK. An Alternate that
// fails to parse is reported and then replaced in the same way, while a null one is replaced
// silently. When N and the Alternate disagree, the Alternate wins: N 3 with DeviceCMYK is
// reported, yet gives a four-component space.
TEST(GfxColorSpace, ICCBasedAlternates) {
    struct Case {
        const char *dict;
        int nComps;
        GfxColorSpaceMode altMode;
        const char *message;
    } cases[] = {
        {"/N 1", 1, colorSpaceDeviceGray, ""},
        {"/N 3", 3, colorSpaceDeviceRGB, ""},
        {"/N 4", 4, colorSpaceDeviceCMYK, ""},
        {"/N 3 /Alternate /DeviceRGB", 3, colorSpaceDeviceRGB, ""},
        {"/N 3 /Alternate [/CalRGB << >>]", 3, colorSpaceCalRGB, ""},
        {"/N 3 /Alternate /Bogus", 3, colorSpaceDeviceRGB, "Bad color space 'Bogus'"},
        {"/N 3 /Alternate null", 3, colorSpaceDeviceRGB, ""},
        {"/N 3 /Alternate /DeviceCMYK", 4, colorSpaceDeviceCMYK,
         "Number of components in ICCBased color space doesn't match alternate color space"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dict);
        ErrorCollector errors;
        CS cs(parseICC(c.dict));
        ASSERT_NE(cs, nullptr) << errors.dump();
        EXPECT_EQ(cs->getMode(), colorSpaceICCBased);
        EXPECT_EQ(cs->getNComps(), c.nComps);
        auto *icc = static_cast<GfxICCBasedColorSpace *>(cs.get());
        EXPECT_EQ(icc->getAlt()->getMode(), c.altMode);
        if (*c.message) {
            EXPECT_EQ(errors.messages(), std::vector<std::string>{c.message});
        } else {
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        }
    }
}

// Range shapes the default colour but not conversions. The defaults are 0 clipped into each
// interval: 0.2 gives 13107, and -1 to -0.5 gives -0x8000. The red colour converted below has a
// second component of 0, outside that interval, and still gives plain DeviceRGB red.
TEST(GfxColorSpace, ICCBasedRangesAndConversions) {
    CS cs(parseICC("/N 3 /Range [0.2 1 -1 -0.5 -1 1]"));
    ASSERT_NE(cs, nullptr);
    auto *icc = static_cast<GfxICCBasedColorSpace *>(cs.get());
    EXPECT_EQ(icc->getRangeMin(0), 0.2);
    EXPECT_EQ(icc->getRangeMax(1), -0.5);
    GfxColor c = rawColor({9, 9, 9, 9});
    cs->getDefaultColor(&c);
    EXPECT_EQ(c.comps[0], 13107);
    EXPECT_EQ(c.comps[1], -0x8000);
    EXPECT_EQ(c.comps[2], 0);
    EXPECT_EQ(c.comps[3], 9);  // beyond the space's components

    // A Range of the wrong length keeps [0, 1].
    CS plain(parseICC("/N 3 /Range [0 2]"));
    EXPECT_EQ(static_cast<GfxICCBasedColorSpace *>(plain.get())->getRangeMax(0), 1);

    // Conversions and default ranges are the alternate's.
    expectConverted(cs.get(), rawColor({0x10000, 0, 0}), 19661, {0x10000, 0, 0},
                    {0, 0x10000, 0x10000, 0});
    // With a Lab alternate, the default ranges show lightness 0 to 100 and b from -6, although the
    // ICCBased space has no Range of its own and would otherwise give 0 to 1.
    CS lab(parseICC("/N 3 /Alternate [/Lab << /WhitePoint [1 1 1] /Range [-5 5 -6 6] >>]"));
    double low[gfxColorMaxComps], range[gfxColorMaxComps];
    lab->getDefaultRanges(low, range, 255);
    EXPECT_EQ(range[0], 100);
    EXPECT_EQ(low[2], -6);

    std::unique_ptr<GfxColorSpace> copy(cs->copy());
    auto *iccCopy = static_cast<GfxICCBasedColorSpace *>(copy.get());
    // The alternate must be duplicated, not shared, because the original and the copy are deleted
    // independently.
    EXPECT_NE(iccCopy->getAlt(), icc->getAlt());
    EXPECT_EQ(iccCopy->getRangeMin(0), 0.2);
}

TEST(GfxColorSpace, ICCBasedProfileReference) {
    ObjectMaker maker;
    Object arr;
    maker.parse("[/ICCBased 12 3 R]", &arr);
    // Without a cross-reference table the reference resolves to null.
    ErrorCollector errors;
    EXPECT_EQ(GfxColorSpace::parse(&arr, 0), nullptr);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"Bad ICCBased color space (stream)"});
    arr.free();

    // A stream given directly in the array has no object number, so the stored reference stays 0
    // 0.
    CS cs(parseICC("/N 1"));
    Ref r = static_cast<GfxICCBasedColorSpace *>(cs.get())->getICCProfileStreamRef();
    EXPECT_EQ(r.num, 0);
    EXPECT_EQ(r.gen, 0);
}

// N must be an integer object: 3.0 is refused with the same message as a missing N. An integer N
// outside 1, 3 and 4 gets a different message when there is no Alternate to supply the space.
TEST(GfxColorSpace, ICCBasedMessages) {
    struct Case {
        const char *dict;
        const char *message;
    } cases[] = {
        {"/N 2", "Bad ICCBased color space - invalid N"},
        {"/N 5", "Bad ICCBased color space - invalid N"},
        {"/N 3.0", "Bad ICCBased color space (N)"},
        {"", "Bad ICCBased color space (N)"},
    };
    for (const auto &c : cases) {
        ErrorCollector errors;
        EXPECT_EQ(CS(parseICC(c.dict)), nullptr);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{c.message}) << c.dict;
    }
    ErrorCollector errors;
    EXPECT_EQ(CS(parseText("[/ICCBased]")), nullptr);
    EXPECT_EQ(CS(parseText("[/ICCBased << /N 3 >>]")), nullptr);
    // The list is compared in order, so the two parses above must each add exactly one message:
    // first for the array with no operand, then for a dictionary where a stream is needed.
    EXPECT_EQ(errors.messages(), (std::vector<std::string>{"Bad ICCBased color space",
                                                           "Bad ICCBased color space (stream)"}));
}

// N can be 6 when the Alternate also has six components, here a DeviceN space over gray. The
// PostScript function takes six inputs and pops five, leaving the single output that gray needs.
TEST(GfxColorSpace, ICCBasedWithManyComponents) {
    ObjectMaker maker;
    Object func, names, dn, icc, arr;
    maker.stream("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1]",
                 "{ pop pop pop pop pop }", &func);
    maker.parse("[/A /B /C /D /E /F]", &names);
    Object gray;
    gray.initName("DeviceGray");
    maker.arrayWith("[/DeviceN]", {names, gray, func}, &dn);
    // The stream dictionary holds the alternate; N agrees with it.
    Object strDict;
    maker.parse("<< /N 6 /Range [0 1 0 1 0 1 0 1 0.5 1 0 0.25] >>", &strDict);
    // The alternate is added as an already built object, because it contains a function stream
    // that can't be written inside the dictionary text.
    strDict.getDict()->add(copyString("Alternate"), &dn);
    // The stream is given a pointer into this string, so the string has to stay alive and
    // unchanged until the array holding the stream is freed below.
    std::string data = "profile";
    Stream *str =
        new MemStream(const_cast<char *>(data.data()), 0, (unsigned)data.size(), &strDict);
    icc.initStream(str);
    maker.arrayWith("[/ICCBased]", {icc}, &arr);
    ErrorCollector errors;
    CS cs(GfxColorSpace::parse(&arr, 0));
    arr.free();
    ASSERT_NE(cs, nullptr) << errors.dump();
    EXPECT_EQ(cs->getNComps(), 6);
    auto *iccCS = static_cast<GfxICCBasedColorSpace *>(cs.get());
    // Range holds a low and high pair for each component, so component 4 reads entries 8 and 9
    // (0.5 and 1) and component 5 reads entries 10 and 11 (0 and 0.25).
    EXPECT_EQ(iccCS->getRangeMin(4), 0.5);
    EXPECT_EQ(iccCS->getRangeMax(5), 0.25);
    GfxColor c = rawColor({});
    cs->getDefaultColor(&c);
    // The range of component 4 starts at 0.5, so its default is raised from 0 to 0x8000.
    EXPECT_EQ(c.comps[4], 0x8000);
}

//------------------------------------------------------------------------
// Indexed
//------------------------------------------------------------------------

TEST(GfxColorSpace, IndexedLookup) {
    ErrorCollector errors;
    CS cs(parseText("[/Indexed /DeviceRGB 1 <FF0000 00FF00>]"));
    ASSERT_NE(cs, nullptr);
    auto *idx = static_cast<GfxIndexedColorSpace *>(cs.get());
    EXPECT_EQ(idx->getIndexHigh(), 1);
    EXPECT_EQ(idx->getBase()->getMode(), colorSpaceDeviceRGB);
    const int one = 0x10000;
    // The index is rounded to the nearest integer, with halves going up, and then clamped to
    // 0..indexHigh. With two entries, 0.4 picks entry 0, while 0.5 and 1.4 pick entry 1. 7 is
    // clamped down to 1 and -3 up to 0, so an index out of range never reads outside the palette.
    struct Case {
        double index;
        GfxRGB rgb;
    } cases[] = {{0, {one, 0, 0}}, {0.4, {one, 0, 0}}, {1.4, {0, one, 0}},
                 {7, {0, one, 0}}, {-3, {one, 0, 0}},  {0.5, {0, one, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        GfxColor in = color({c.index}), base;
        idx->mapColorToBase(&in, &base);
        EXPECT_EQ(base.comps[0], c.rgb.r);
        EXPECT_EQ(base.comps[1], c.rgb.g);
        GfxRGB rgb;
        cs->getRGB(&in, &rgb, intentRelativeColorimetric);
        EXPECT_EQ(rgb.r, c.rgb.r);
        EXPECT_EQ(rgb.g, c.rgb.g);
        EXPECT_EQ(rgb.b, c.rgb.b);
    }
    expectConverted(cs.get(), color({0}), 19661, {one, 0, 0}, {0, one, one, 0});
    EXPECT_EQ(errors.count(), 0);

    // Palette bytes scale into the base's default ranges.
    CS lab(
        parseText("[/Indexed [/Lab << /WhitePoint [1 1 1] /Range [-100 100 0 50] >>] 0 "
                  "<80 00 FF>]"));
    GfxColor in = color({0}), base;
    static_cast<GfxIndexedColorSpace *>(lab.get())->mapColorToBase(&in, &base);
    // A byte b maps to low + b / 255 * range. Byte 0x80 in lightness gives 128 / 255 * 100, about
    // 50.2. Byte 0 in a gives its minimum, -100, and 0xFF in b gives its maximum, 50.
    EXPECT_EQ(base.comps[0], dblToCol(128 / 255.0 * 100));
    EXPECT_EQ(base.comps[1], dblToCol(-100));
    EXPECT_EQ(base.comps[2], dblToCol(50));

    std::unique_ptr<GfxColorSpace> copy(cs->copy());
    auto *idxCopy = static_cast<GfxIndexedColorSpace *>(copy.get());
    EXPECT_NE(idxCopy->getLookup(), idx->getLookup());
    // Byte 4 is the green value of entry 1: each entry takes three bytes, so entry 1 starts at
    // byte 3.
    EXPECT_EQ(idxCopy->getLookup()[4], 0xff);
    EXPECT_EQ(copy->getOverprintMask(), cs->getOverprintMask());
}

// A short string shrinks the palette to its complete entries. hival 3 over RGB needs 12 bytes, but
// 4 bytes hold only one full entry, so indexHigh becomes 0 and the fourth byte goes unused. If not
// even one entry is complete, as with two bytes, the space is refused.
TEST(GfxColorSpace, IndexedShortLookupString) {
    ErrorCollector errors;
    CS cs(parseText("[/Indexed /DeviceRGB 3 <01020304>]"));
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(static_cast<GfxIndexedColorSpace *>(cs.get())->getIndexHigh(), 0);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Bad Indexed color space (lookup table string too short)"});
    // Index 3 was valid for the declared hival but is now clamped to 0, so the blue value comes
    // from byte 2 of the string, which is 03.
    GfxColor in = color({3}), base;
    static_cast<GfxIndexedColorSpace *>(cs.get())->mapColorToBase(&in, &base);
    EXPECT_EQ(base.comps[2], dblToCol(3 / 255.0));

    errors.clear();
    EXPECT_EQ(CS(parseText("[/Indexed /DeviceRGB 3 <0102>]")), nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Bad Indexed color space (lookup table string too short)"});
}

TEST(GfxColorSpace, IndexedLookupStream) {
    // Appends a stream with the given bytes as the lookup operand. hival 2 over RGB needs exactly
    // 9 bytes.
    auto parseWithStream = [](const std::string &data) {
        ObjectMaker maker;
        Object str, arr;
        maker.stream("", data, &str);
        maker.arrayWith("[/Indexed /DeviceRGB 2]", {str}, &arr);
        GfxColorSpace *cs = GfxColorSpace::parse(&arr, 0);
        arr.free();
        return cs;
    };
    const char *shortMsg = "Bad Indexed color space (lookup table stream too short)";
    {
        ErrorCollector errors;
        CS cs(parseWithStream("abcdefghi"));
        ASSERT_NE(cs, nullptr);
        EXPECT_EQ(static_cast<GfxIndexedColorSpace *>(cs.get())->getIndexHigh(), 2);
        EXPECT_EQ(static_cast<GfxIndexedColorSpace *>(cs.get())->getLookup()[8], 'i');
        EXPECT_EQ(errors.count(), 0);
    }
    {
        // Ends inside row 2: that row is filled with 255, and indexHigh
        // becomes 1; one report per missing byte.
        ErrorCollector errors;
        CS cs(parseWithStream("abcdefg"));
        ASSERT_NE(cs, nullptr);
        auto *idx = static_cast<GfxIndexedColorSpace *>(cs.get());
        EXPECT_EQ(idx->getIndexHigh(), 1);
        EXPECT_EQ(idx->getLookup()[6], 'g');
        EXPECT_EQ(idx->getLookup()[7], 0xff);
        EXPECT_EQ(idx->getLookup()[8], 0xff);
        EXPECT_EQ(errors.countContaining(shortMsg), 2);
    }
    {
        ErrorCollector errors;
        // The data ends inside entry 0, so no usable entry exists and the parse fails. It stops at
        // the first missing byte, which is why there is one message here and not seven.
        EXPECT_EQ(CS(parseWithStream("ab")), nullptr);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{shortMsg});
    }
}

// Checks the last message only, since an inner failure is reported before the outer one: with
// /Bogus as the base, the base parse complains first. hival must be an integer from 0 to 255, and
// the array must have exactly four elements.
TEST(GfxColorSpace, IndexedMessages) {
    const char *cases[][2] = {
        {"[/Indexed /DeviceRGB 1]", "Bad Indexed color space"},
        {"[/Indexed /DeviceRGB 1 <00> 5]", "Bad Indexed color space"},
        {"[/Indexed /Bogus 1 <000000000000>]", "Bad Indexed color space (base color space)"},
        {"[/Indexed /DeviceRGB 1.5 <000000000000>]", "Bad Indexed color space (hival)"},
        {"[/Indexed /DeviceRGB -1 <000000>]", "Bad Indexed color space (invalid indexHigh value)"},
        {"[/Indexed /DeviceRGB 256 <000000>]", "Bad Indexed color space (invalid indexHigh value)"},
        {"[/Indexed /DeviceRGB 0 12]", "Bad Indexed color space (lookup table)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c[0]);
        ErrorCollector errors;
        EXPECT_EQ(CS(parseText(c[0])), nullptr);
        ASSERT_GE(errors.count(), 1);
        EXPECT_EQ(errors.last().message, c[1]);
    }
    ErrorCollector errors;
    // 512 hex digits make 256 bytes, one gray byte for each index from 0 to 255, so the largest
    // hival is accepted without a shortage report.
    CS top(parseText("[/Indexed /DeviceGray 255 <" + std::string(512, 'A') + ">]"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(static_cast<GfxIndexedColorSpace *>(top.get())->getIndexHigh(), 255);
}

// An Indexed space takes over the mask of its base: Yellow alone sets bit 4, so painting through
// the palette touches only that plate. The test reads nothing but the mask, since it fills in no
// palette. sep is handed to idx and not deleted here.
TEST(GfxColorSpace, IndexedOverprintMaskFollowsTheBase) {
    GfxSeparationColorSpace *sep = new GfxSeparationColorSpace(
        new GString("Yellow"), new GfxDeviceGrayColorSpace(), new IdentityFunction(1));
    GfxIndexedColorSpace idx(sep, 0);
    EXPECT_EQ(idx.getOverprintMask(), 4);
}

//------------------------------------------------------------------------
// Separation
//------------------------------------------------------------------------

TEST(GfxColorSpace, SeparationParseAndConvert) {
    ErrorCollector errors;
    CS cs(parseText("[/Separation /Spot /DeviceGray /Identity]"));
    ASSERT_NE(cs, nullptr) << errors.dump();
    auto *sep = static_cast<GfxSeparationColorSpace *>(cs.get());
    EXPECT_EQ(sep->getName()->cmp("Spot"), 0);
    EXPECT_EQ(sep->getOverprintMask(), 0x0f);
    EXPECT_FALSE(sep->isNonMarking());
    EXPECT_EQ(cs->getNComps(), 1);
    expectConverted(cs.get(), color({0.25}), 0x4000, {0x4000, 0x4000, 0x4000}, {0, 0, 0, 0xc000});
    GfxColor c = rawColor({});
    cs->getDefaultColor(&c);
    EXPECT_EQ(c.comps[0], 0x10000);
    EXPECT_EQ(errors.count(), 0);

    std::unique_ptr<GfxColorSpace> copy(cs->copy());
    auto *sepCopy = static_cast<GfxSeparationColorSpace *>(copy.get());
    // Both the name and the function must be separate objects, because the two spaces are deleted
    // on their own. The conversion below shows that the copied function still works.
    EXPECT_NE(sepCopy->getName(), sep->getName());
    EXPECT_NE(sepCopy->getFunc(), sep->getFunc());
    EXPECT_EQ(convert(copy.get(), color({0.5})).gray, 0x8000);
}

// The four process names each get one mask bit: 1, 2, 4 and 8. Any other name gets all four, 0x0f,
// because its alternate colour may use any plate. Matching is case-sensitive, so "cyan" counts as
// a spot colour. Only "None" makes the space non-marking. "All" has the full mask but still marks.
TEST(GfxColorSpace, SeparationNamesSetMaskAndMarking) {
    struct Case {
        const char *name;
        int mask;
        int nonMarking;
    } cases[] = {{"Cyan", 1, 0},    {"Magenta", 2, 0}, {"Yellow", 4, 0}, {"Black", 8, 0},
                 {"None", 0x0f, 1}, {"All", 0x0f, 0},  {"cyan", 0x0f, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CS cs(parseText(std::string("[/Separation /") + c.name + " /DeviceGray /Identity]"));
        ASSERT_NE(cs, nullptr);
        EXPECT_EQ(cs->getOverprintMask(), c.mask);
        EXPECT_EQ(cs->isNonMarking(), c.nonMarking);
        std::unique_ptr<GfxColorSpace> copy(cs->copy());
        EXPECT_EQ(copy->getOverprintMask(), c.mask);
        EXPECT_EQ(copy->isNonMarking(), c.nonMarking);
    }
}

// Builds the space from ready-made parts instead of text, so the test controls the tint function.
// The name, alternate and function are passed as new objects and not deleted here.
TEST(GfxColorSpace, SeparationTintTransform) {
    // tint t -> RGB (t, t / 2, 0)
    GfxSeparationColorSpace sep(new GString("Spot"), new GfxDeviceRGBColorSpace(),
                                new LinearFunction(1, 3, {1, 0.5, 0}));
    GfxRGB rgb;
    GfxColor c = color({0.5});
    sep.getRGB(&c, &rgb, intentRelativeColorimetric);
    EXPECT_EQ(rgb.r, 0x8000);
    EXPECT_EQ(rgb.g, 0x4000);
    EXPECT_EQ(rgb.b, 0);
    GfxGray gray;
    sep.getGray(&c, &gray, intentRelativeColorimetric);
    // Gray is taken from the alternate's RGB result, not from the tint: 0.3 * 32768 + 0.59 * 16384
    // + 0.5 is 19497.46, cut to 19497. Blue is 0, so its weight drops out of the formula.
    EXPECT_EQ(gray, dblToInt(0.3 * 0x8000 + 0.59 * 0x4000 + 0.5));
}

// Tint transforms read from the file convert through the parsed function.
TEST(GfxColorSpace, TintTransformsFromFunctionObjects) {
    ErrorCollector errors;
    // tint t -> RGB (1 - t^2, t^2, 0.5)
    CS sep(
        parseText("[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                  "/C0 [1 0 0.5] /C1 [0 1 0.5] /N 2 >>]"));
    ASSERT_NE(sep, nullptr) << errors.dump();
    GfxRGB rgb;
    GfxColor c = color({0.5});
    sep->getRGB(&c, &rgb, intentRelativeColorimetric);
    // At t = 0.5 with exponent 2, t^2 is 0.25. Red moves from 1 towards 0 and gives 0.75 (0xc000),
    // green gives 0.25 (0x4000), and blue has the same value at both ends, so it stays at 0.5.
    EXPECT_EQ(rgb.r, 0xc000);
    EXPECT_EQ(rgb.g, 0x4000);
    EXPECT_EQ(rgb.b, 0x8000);

    ObjectMaker maker;
    Object func, arr;
    // The function averages its two inputs, so 1 and 0.5 give 0.75, which is 0xc000. It is
    // supplied as a stream object because a PostScript function needs a body.
    maker.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }", &func);
    maker.arrayWith("[/DeviceN [/A /B] /DeviceGray]", {func}, &arr);
    CS dn(GfxColorSpace::parse(&arr, 0));
    arr.free();
    ASSERT_NE(dn, nullptr) << errors.dump();
    GfxGray gray;
    c = color({1, 0.5});
    dn->getGray(&c, &gray, intentRelativeColorimetric);
    EXPECT_EQ(gray, 0xc000);
    std::unique_ptr<GfxColorSpace> copy(dn->copy());
    copy->getGray(&c, &gray, intentRelativeColorimetric);
    EXPECT_EQ(gray, 0xc000);
    EXPECT_EQ(errors.count(), 0);

    // A function with the wrong number of outputs for the alternate is refused.
    EXPECT_EQ(CS(parseText("[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                           "/N 1 >>]")),
              nullptr);
    EXPECT_EQ(errors.last().message, "Incorrect number of function inputs or outputs");
}

// A stream may stand directly in the alternate's place. Its Alternate entry is then used, and its
// N of 1 doesn't override that.
TEST(GfxColorSpace, SeparationAlternateFromStream) {
    ObjectMaker maker;
    Object str, arr, fn;
    maker.stream("/N 1 /Alternate /DeviceCMYK", "", &str);
    fn.initName("Identity");
    maker.arrayWith("[/Separation /Spot]", {str, fn}, &arr);
    ErrorCollector errors;
    CS cs(GfxColorSpace::parse(&arr, 0));
    arr.free();
    // The stream's Alternate (four components) is used, so the identity
    // function with one input no longer fits.
    EXPECT_EQ(cs, nullptr);
    EXPECT_TRUE(errors.contains("Invalid use of identity function")) << errors.dump();
}

// The last message shows how far parsing got. A bad alternate is reported by the Separation code
// after the inner error, while for a bad function the function's own message is the last one. The
// identity function needs as many inputs as outputs, so one tint can't feed three RGB components.
TEST(GfxColorSpace, SeparationMessages) {
    const char *cases[][2] = {
        {"[/Separation /Spot /DeviceGray]", "Bad Separation color space"},
        {"[/Separation (Spot) /DeviceGray /Identity]", "Bad Separation color space (name)"},
        {"[/Separation /Spot /Bogus /Identity]",
         "Bad Separation color space (alternate color space)"},
        {"[/Separation /Spot /DeviceGray 5]", "Expected function dictionary or stream"},
        {"[/Separation /Spot /DeviceRGB /Identity]", "Invalid use of identity function"},
        {"[/Separation /Spot /DeviceGray << /Domain [0 1] >>]",
         "Function type is missing or wrong type"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c[0]);
        ErrorCollector errors;
        EXPECT_EQ(CS(parseText(c[0])), nullptr);
        ASSERT_GE(errors.count(), 1);
        EXPECT_EQ(errors.last().message, c[1]);
    }
}

//------------------------------------------------------------------------
// DeviceN
//------------------------------------------------------------------------

TEST(GfxColorSpace, DeviceNParseAndConvert) {
    ErrorCollector errors;
    CS cs(
        parseText("[/DeviceN [/Cyan /Magenta /Yellow] /DeviceRGB /Identity << /Subtype "
                  "/NChannel >>]"));
    ASSERT_NE(cs, nullptr) << errors.dump();
    auto *dn = static_cast<GfxDeviceNColorSpace *>(cs.get());
    EXPECT_EQ(cs->getNComps(), 3);
    EXPECT_EQ(dn->getColorantName(1)->cmp("Magenta"), 0);
    EXPECT_EQ(cs->getOverprintMask(), 7);
    EXPECT_FALSE(cs->isNonMarking());
    ASSERT_TRUE(dn->getAttrs()->isDict());
    expectConverted(cs.get(), color({1, 0, 0.5}), 23265, {0x10000, 0, 0x8000},
                    {0, 0x10000, 0x8000, 0});
    GfxColor c = rawColor({});
    cs->getDefaultColor(&c);
    EXPECT_EQ(c.comps[0], 0x10000);
    EXPECT_EQ(c.comps[2], 0x10000);
    EXPECT_EQ(c.comps[3], 0);
    EXPECT_EQ(errors.count(), 0);

    std::unique_ptr<GfxColorSpace> copy(cs->copy());
    auto *dnCopy = static_cast<GfxDeviceNColorSpace *>(copy.get());
    EXPECT_NE(dnCopy->getColorantName(0), dn->getColorantName(0));
    EXPECT_EQ(dnCopy->getColorantName(2)->cmp("Yellow"), 0);
    EXPECT_TRUE(dnCopy->getAttrs()->isDict());
    EXPECT_EQ(copy->getOverprintMask(), 7);

    CS four(parseText("[/DeviceN [/A /B /C /D] /DeviceCMYK /Identity]"));
    ASSERT_NE(four, nullptr);
    // The attributes dictionary is optional. Without it the space holds a null object, so callers
    // can test its type instead of a pointer.
    EXPECT_TRUE(static_cast<GfxDeviceNColorSpace *>(four.get())->getAttrs()->isNull());
}

// The mask is the union over the names: Cyan and Black give 1 + 8 = 9, and one name outside the
// process four raises it to 0x0f whatever the order. "None" also contributes 0x0f here. The space
// is non-marking only if each of its names is None, so None with Magenta still marks.
TEST(GfxColorSpace, DeviceNMaskAndMarking) {
    struct Case {
        std::vector<const char *> names;
        int mask;
        int nonMarking;
    } cases[] = {
        {{"Cyan", "Black"}, 9, 0},   {{"Cyan", "Spot"}, 0x0f, 0},
        {{"Spot", "Cyan"}, 0x0f, 0},  // a later process colorant still adds to 0x0f
        {{"None", "None"}, 0x0f, 1}, {{"None", "Magenta"}, 0x0f, 0},
    };
    for (const Case &c : cases) {
        // The array itself is a local, but the strings in it are handed to the space, and the test
        // doesn't delete them.
        GString *names[gfxColorMaxComps];
        int n = 0;
        for (const char *name : c.names) {
            names[n++] = new GString(name);
        }
        Object attrs;
        attrs.initNull();
        GfxDeviceNColorSpace dn(n, names, new GfxDeviceGrayColorSpace(),
                                new LinearFunction(n, 1, std::vector<double>(n, 0.5)), &attrs);
        EXPECT_EQ(dn.getOverprintMask(), c.mask) << c.names[0] << " " << c.names[1];
        EXPECT_EQ(dn.isNonMarking(), c.nonMarking) << c.names[0] << " " << c.names[1];
        GfxGray gray;
        GfxColor col = color({0.5, 0.25});
        dn.getGray(&col, &gray, intentRelativeColorimetric);
        // Each input has weight 0.5, so the gray is 0.5 * 0.5 + 0.5 * 0.25 = 0.375.
        EXPECT_EQ(gray, dblToCol(0.5 * 0.5 + 0.5 * 0.25));
    }
}

// Names beyond the 32nd are dropped with one report, and the space still parses. The function
// therefore has to fit the reduced count: it is built with 32 inputs, because 40 would no longer
// match the space.
TEST(GfxColorSpace, DeviceNWithManyNames) {
    std::string names = "[";
    for (int i = 0; i < 40; ++i) {
        names += " /C" + std::to_string(i);
    }
    names += "]";
    ErrorCollector errors;
    ObjectMaker maker;
    Object func, arr;
    std::string domain, pops;
    // Adds 32 domain pairs but only 31 pops, since the first pass adds no pop. That leaves one
    // value on the stack, which is the single output the gray alternate needs.
    for (int i = 0; i < 32; ++i) {
        domain += " 0 1";
        pops += i ? " pop" : "";
    }
    maker.stream("/FunctionType 4 /Domain [" + domain + "] /Range [0 1]", "{" + pops + " }", &func);
    maker.arrayWith("[/DeviceN " + names + " /DeviceGray]", {func}, &arr);
    CS cs(GfxColorSpace::parse(&arr, 0));
    arr.free();
    ASSERT_NE(cs, nullptr) << errors.dump();
    EXPECT_EQ(cs->getNComps(), 32);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"DeviceN color space with too many (40 > 32) components"});
    auto *dn = static_cast<GfxDeviceNColorSpace *>(cs.get());
    // Index 31 is the last slot after the cut, and it still holds the 32nd name, so the names are
    // kept from the front.
    EXPECT_EQ(dn->getColorantName(31)->cmp("C31"), 0);
    std::unique_ptr<GfxColorSpace> copy(cs->copy());
    EXPECT_EQ(static_cast<GfxDeviceNColorSpace *>(copy.get())->getColorantName(31)->cmp("C31"), 0);
}

// Uses the first, a middle and the last of 32 components, to show that the full width of a colour
// reaches the tint function and that the last slot is neither lost nor overrun.
TEST(GfxColorSpace, DeviceNWithThirtyTwoComponentsConverts) {
    GString *names[gfxColorMaxComps];
    // Three rows of 32 weights, one row for each of red, green and blue, starting at 0, 32 and 64.
    // Unset weights are 0, so each output depends on a single colorant.
    std::vector<double> weights(3 * 32, 0);
    for (int i = 0; i < 32; ++i) {
        names[i] = new GString(("C" + std::to_string(i)).c_str());
    }
    weights[31] = 1;         // red from the last colorant
    weights[32 + 0] = 1;     // green from the first
    weights[64 + 16] = 0.5;  // blue from half of the seventeenth
    Object attrs;
    attrs.initNull();
    GfxDeviceNColorSpace dn(32, names, new GfxDeviceRGBColorSpace(),
                            new LinearFunction(32, 3, weights), &attrs);
    GfxColor c = rawColor({});
    c.comps[0] = 0x4000;
    c.comps[16] = 0x10000;
    c.comps[31] = 0x8000;
    GfxRGB rgb;
    dn.getRGB(&c, &rgb, intentRelativeColorimetric);
    EXPECT_EQ(rgb.r, 0x8000);
    EXPECT_EQ(rgb.g, 0x4000);
    // Component 16 is at full tint with weight 0.5, which gives 0x8000. Red and green pass through
    // unchanged from components 31 and 0.
    EXPECT_EQ(rgb.b, 0x8000);
    GfxColor def = rawColor({});
    dn.getDefaultColor(&def);
    EXPECT_EQ(def.comps[31], 0x10000);
}

// The array must have four or five elements, so both three and six are refused. A non-name
// anywhere in the names array rejects the space. The identity function fails with two colorants
// over RGB, because two inputs can't supply three outputs.
TEST(GfxColorSpace, DeviceNMessages) {
    const char *cases[][2] = {
        {"[/DeviceN [/A] /DeviceGray]", "Bad DeviceN color space"},
        {"[/DeviceN [/A] /DeviceGray /Identity null null]", "Bad DeviceN color space"},
        {"[/DeviceN /A /DeviceGray /Identity]", "Bad DeviceN color space (names)"},
        {"[/DeviceN [/A 2] /DeviceRGB /Identity]", "Bad DeviceN color space (names)"},
        {"[/DeviceN [/A] /Bogus /Identity]", "Bad DeviceN color space (alternate color space)"},
        {"[/DeviceN [/A /B] /DeviceRGB /Identity]", "Invalid use of identity function"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c[0]);
        ErrorCollector errors;
        EXPECT_EQ(CS(parseText(c[0])), nullptr);
        ASSERT_GE(errors.count(), 1);
        EXPECT_EQ(errors.last().message, c[1]);
    }
}

//------------------------------------------------------------------------
// Pattern
//------------------------------------------------------------------------

TEST(GfxColorSpace, PatternSpaces) {
    ErrorCollector errors;
    CS plain(parseText("[/Pattern]"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<GfxPatternColorSpace *>(plain.get())->getUnder(), nullptr);
    EXPECT_EQ(plain->getNComps(), 0);
    CS under(parseText("[/Pattern /DeviceRGB]"));
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(static_cast<GfxPatternColorSpace *>(under.get())->getUnder()->getMode(),
              colorSpaceDeviceRGB);
    std::unique_ptr<GfxColorSpace> copy(under->copy());
    EXPECT_NE(static_cast<GfxPatternColorSpace *>(copy.get())->getUnder(),
              static_cast<GfxPatternColorSpace *>(under.get())->getUnder());
    GfxColor c = rawColor({5});
    under->getDefaultColor(&c);
    EXPECT_EQ(c.comps[0], 5);  // nothing written
    EXPECT_EQ(errors.count(), 0);

    // A bad underlying space rejects the whole pattern space instead of falling back to a plain
    // one. More than one operand is refused too.
    EXPECT_EQ(CS(parseText("[/Pattern /Bogus]")), nullptr);
    EXPECT_EQ(errors.last().message, "Bad Pattern color space (underlying color space)");
    EXPECT_EQ(CS(parseText("[/Pattern /DeviceRGB /DeviceRGB]")), nullptr);
    EXPECT_EQ(errors.last().message, "Bad Pattern color space");
}

}  // namespace
