// Function-based, axial and radial shadings: the dispatcher and the common
// entries with their messages, the function rule, the parsers' defaults,
// colours against hand-computed values, and copies.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "base/gmem.h"
#include "graphics/GfxShading.h"
#include "pdf/Dict.h"
#include "support/ErrorCollector.h"
#include "support/ObjectMaker.h"

using varntest::ErrorCollector;
using varntest::ObjectMaker;

namespace {

// Feeds small shading dictionaries, written as text, to GfxShading::parse and checks the messages,
// the stored entries with their defaults, and the 16.16 colours. The tests compose the text with
// expFunc and axial, then parse it with parseShading, or with the fixture's parseWith when the
// function has to be a stream. asAxial, asRadial and asFunction check the type code before they
// cast, so a failed parse and a wrong type both show as null. Colours are read into a colour
// filled with junk, and expectComps compares the whole component array, so a component left unset
// is noticed.
typedef std::unique_ptr<GfxShading> Sh;

// Gives null when the parser refuses the text, which is how the tests of bad input see a failure.
// The text may be any object, not just a dictionary.
Sh parseShading(const std::string &text) {
    ObjectMaker maker;
    Object obj;
    maker.parse(text, &obj);
    Sh sh(GfxShading::parse(&obj));
    // The object goes before the shading is used, so whatever the tests read afterwards has to be
    // held by the shading itself.
    obj.free();
    return sh;
}

// An exponential function of one input: C0 to C1 with exponent n.
std::string expFunc(const std::string &c0, const std::string &c1, double n = 1) {
    // std::to_string writes a double with six decimals, so 2 becomes 2.000000, and an exponent
    // below about 0.0000005 would turn into 0.
    return "<< /FunctionType 2 /Domain [0 1] /C0 [" + c0 + "] /C1 [" + c1 + "] /N " +
           std::to_string(n) + " >>";
}

// An axial shading over (0, 0)-(1, 0) with the given colour space,
// functions and further entries.
std::string axial(const std::string &cs, const std::string &funcs, const std::string &more = "") {
    // funcs is pasted in unchanged, so a caller passes either one function dictionary or a
    // bracketed array of them.
    return "<< /ShadingType 2 /ColorSpace " + cs + " /Coords [0 0 1 0] /Function " + funcs + " " +
           more + " >>";
}

// The pointer is borrowed from sh and dies with it. After sh is given a new shading, it has to be
// fetched again.
GfxAxialShading *asAxial(const Sh &sh) {
    return sh && sh->getType() == 2 ? static_cast<GfxAxialShading *>(sh.get()) : nullptr;
}

GfxRadialShading *asRadial(const Sh &sh) {
    return sh && sh->getType() == 3 ? static_cast<GfxRadialShading *>(sh.get()) : nullptr;
}

// A colour with every component set to a value no conversion gives.
GfxColor dirtyColor() {
    GfxColor c;
    for (int &comp : c.comps) {
        comp = 12345;
    }
    return c;
}

void expectComps(const GfxColor &c, std::vector<int> want) {
    // Padding with zeros makes a short list strict: {0x6000} demands 0x6000 in component 0 and
    // zero in each later one.
    want.resize(gfxColorMaxComps, 0);
    for (int k = 0; k < gfxColorMaxComps; ++k) {
        EXPECT_EQ(c.comps[k], want[k]) << "component " << k;
    }
}

// Maps t to itself for t from 0 to 1, with one input and one output, which is what a one-component
// colour space needs.
const std::string gray = expFunc("0", "1");

//------------------------------------------------------------------------
// the dispatcher and the common entries
//------------------------------------------------------------------------

TEST(GfxShading, DispatcherMessages) {
    // 2.0 is a real number and is not accepted as the integer 2. Types 0 and 8 sit just outside
    // the known range 1 to 7. Types 4 to 7 are streams in PDF, and a plain dictionary is refused
    // with a message of their own. The last two rows are not dictionaries and fail without a
    // report.
    struct {
        const char *text;
        const char *message;  // null: no message
    } cases[] = {
        {"<< /ColorSpace /DeviceGray >>", "Invalid ShadingType in shading dictionary"},
        {"<< /ShadingType 2.0 >>", "Invalid ShadingType in shading dictionary"},
        {"<< /ShadingType 0 >>", "Unknown shading type 0"},
        {"<< /ShadingType 8 >>", "Unknown shading type 8"},
        {"<< /ShadingType 4 >>", "Invalid Type 4 shading object"},
        {"<< /ShadingType 5 >>", "Invalid Type 5 shading object"},
        {"<< /ShadingType 6 >>", "Invalid Type 6 shading object"},
        {"<< /ShadingType 7 >>", "Invalid Type 7 shading object"},
        {"[/ShadingType 2]", nullptr},
        {"42", nullptr},
    };
    for (auto &c : cases) {
        // A new collector for each row keeps the counts exact; a shared one would carry messages
        // over from the row before.
        ErrorCollector errors;
        EXPECT_EQ(parseShading(c.text), nullptr) << c.text;
        if (c.message) {
            // This has to be an ASSERT, since errors.last() needs at least one message to look at.
            // A failure here ends the whole test, not just this row.
            ASSERT_EQ(errors.count(), 1) << c.text << "\n" << errors.dump();
            EXPECT_EQ(errors.last().message, c.message);
            EXPECT_EQ(errors.last().category, errSyntaxError);
            // The report carries no file position, and -1 stands for that.
            EXPECT_EQ(errors.last().pos, -1);
        } else {
            EXPECT_EQ(errors.count(), 0) << c.text << "\n" << errors.dump();
        }
    }
}

TEST(GfxShading, BadColorSpaceFailsTheShading) {
    ErrorCollector errors;
    // An unknown name and, below, a missing ColorSpace end in the same message. contains() is used
    // instead of an exact list, so additional reports are allowed.
    EXPECT_EQ(parseShading(axial("/DeviceFoo", gray)), nullptr);
    EXPECT_TRUE(errors.contains("Bad color space in shading dictionary")) << errors.dump();
    errors.clear();
    EXPECT_EQ(parseShading("<< /ShadingType 2 /Coords [0 0 1 0] /Function " + gray + " >>"),
              nullptr);
    EXPECT_TRUE(errors.contains("Bad color space in shading dictionary")) << errors.dump();
}

// Background and BBox with the wrong shape are reported, and the shading is
// still built without them.
TEST(GfxShading, BackgroundAndBBox) {
    struct {
        const char *entries;
        int hasBackground, hasBBox;
        const char *message;
    } cases[] = {
        {"/Background [0.5 0.25 1] /BBox [10 20 5 2]", 1, 1, nullptr},
        {"/Background [0.5 0.25] /BBox [1 2 3]", 0, 0, nullptr},
        {"/Background 0.5 /BBox (box)", 0, 0, nullptr},
        {"", 0, 0, nullptr},
    };
    // Only the row whose arrays have the wrong length expects messages. In the row after it the
    // values are not arrays at all, and those are dropped silently.
    cases[1].message = "Bad Background in shading dictionary";
    for (auto &c : cases) {
        ErrorCollector errors;
        Sh sh = parseShading(axial("/DeviceRGB", expFunc("0 0 0", "1 1 1"), c.entries));
        ASSERT_NE(sh, nullptr) << c.entries << "\n" << errors.dump();
        EXPECT_EQ(sh->getHasBackground(), c.hasBackground) << c.entries;
        EXPECT_EQ(sh->getHasBBox(), c.hasBBox) << c.entries;
        EXPECT_EQ(sh->getColorSpace()->getNComps(), 3);
        if (c.message) {
            // The exact list also fixes the order: Background is reported before BBox.
            EXPECT_EQ(errors.messages(),
                      (std::vector<std::string>{c.message, "Bad BBox in shading dictionary"}));
        } else {
            EXPECT_EQ(errors.count(), 0) << c.entries << "\n" << errors.dump();
        }
    }

    Sh sh = parseShading(axial("/DeviceRGB", expFunc("0 0 0", "1 1 1"),
                               "/Background [0.5 0.25 1] /BBox [10 20 5 2]"));
    ASSERT_NE(sh, nullptr);
    // Colour components are fixed point with 0x10000 for 1.0, so 0.5 gives 0x8000 and 0.25 gives
    // 0x4000.
    expectComps(*sh->getBackground(), {0x8000, 0x4000, 0x10000});
    double x0, y0, x1, y1;
    sh->getBBox(&x0, &y0, &x1, &y1);
    // stored in the array's order, not sorted
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(y0, 20);
    // The second corner is smaller than the first here, so code using the box must not assume x0
    // <= x1 or y0 <= y1.
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y1, 2);
}

//------------------------------------------------------------------------
// the functions
//------------------------------------------------------------------------

TEST(GfxShading, FunctionRule) {
    std::string one = expFunc("0", "1");
    // The total number of outputs has to match the components of the colour space: either one
    // function with n outputs, or n functions with one output each. For DeviceRGB n is 3, so two
    // functions, an empty array and a single function with two outputs are refused.
    struct {
        const char *cs;
        std::string funcs;
        bool ok;
    } cases[] = {
        {"/DeviceRGB", "[" + one + one + one + "]", true},
        {"/DeviceRGB", expFunc("0 0 0", "1 1 1"), true},
        {"/DeviceRGB", "[" + one + one + "]", false},
        {"/DeviceRGB", "[]", false},
        {"/DeviceRGB", expFunc("0 0", "1 1"), false},
        {"/DeviceGray", "[" + one + "]", true},
        {"/DeviceGray", "[" + one + one + "]", false},
    };
    for (auto &c : cases) {
        ErrorCollector errors;
        Sh sh = parseShading(axial(c.cs, c.funcs));
        EXPECT_EQ(sh != nullptr, c.ok) << c.cs << " " << c.funcs;
        if (c.ok) {
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        } else {
            // Each mismatch gives exactly one message with the same text, whatever the shape of
            // the Function entry.
            EXPECT_EQ(errors.messages(),
                      std::vector<std::string>{"Invalid function in shading dictionary"})
                << c.funcs;
        }
    }
}

// An array of one-output functions: an element of more outputs, or not a
// function at all, fails through the function parser's own report.
TEST(GfxShading, FunctionArrayElementsHaveOneOutput) {
    ErrorCollector errors;
    EXPECT_EQ(parseShading(axial("/DeviceGray", "[" + expFunc("0 0", "1 1") + "]")), nullptr);
    EXPECT_GE(errors.count(), 1);
    EXPECT_FALSE(errors.contains("Invalid function in shading dictionary")) << errors.dump();
    errors.clear();
    // A missing Function entry is refused too. Only the presence of a report is checked, not its
    // wording.
    EXPECT_EQ(parseShading("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >>"),
              nullptr);
    EXPECT_GE(errors.count(), 1);
}

// 33 functions are refused before any of them is parsed (their elements
// here are not functions at all, which would each be reported).
TEST(GfxShading, MoreThan32FunctionsAreRefusedUnparsed) {
    std::string many = "[";
    for (int i = 0; i < 33; ++i) {
        many += " 7";
    }
    many += "]";
    ErrorCollector errors;
    EXPECT_EQ(parseShading(axial("/DeviceGray", many)), nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Invalid Function array in shading dictionary"});

    // 32 are parsed: the function rule then judges them.
    std::string funcs = "[";
    // One more than these 32 would hit the array limit. At 32 the limit is passed, and the failure
    // comes from 32 outputs against the single component of DeviceGray, as the different message
    // shows.
    for (int i = 0; i < 32; ++i) {
        funcs += expFunc("0", "1");
    }
    funcs += "]";
    errors.clear();
    EXPECT_EQ(parseShading(axial("/DeviceGray", funcs)), nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Invalid function in shading dictionary"});
}

//------------------------------------------------------------------------
// the three parsers
//------------------------------------------------------------------------

TEST(GfxAxialShading, EntriesAndDefaults) {
    // The collector lives through both parses, so the zero count at the end covers the valid
    // entries as well as the ignored ones.
    ErrorCollector errors;
    Sh sh = parseShading(
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [1 2 3 4] "
        "/Domain [0.5 2] /Extend [true false] /Function " +
        gray + " >>");
    GfxAxialShading *a = asAxial(sh);
    ASSERT_NE(a, nullptr) << errors.dump();
    double x0, y0, x1, y1;
    a->getCoords(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(y0, 2);
    EXPECT_EQ(x1, 3);
    EXPECT_EQ(y1, 4);
    EXPECT_EQ(a->getDomain0(), 0.5);
    EXPECT_EQ(a->getDomain1(), 2);
    EXPECT_EQ(a->getExtend0(), 1);
    EXPECT_EQ(a->getExtend1(), 0);

    // A Domain of three elements is ignored, so is an Extend of one.
    sh = parseShading(
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [1 2 3 4] "
        "/Domain [5 6 7] /Extend [true] /Function " +
        gray + " >>");
    // The earlier pointer belonged to the shading that the assignment to sh has just destroyed.
    a = asAxial(sh);
    ASSERT_NE(a, nullptr);
    // The defaults are a domain of 0 to 1 and no extension at either end. A Domain or Extend of
    // the wrong length falls back to them without a message, unlike a Background or BBox of the
    // wrong length.
    EXPECT_EQ(a->getDomain0(), 0);
    EXPECT_EQ(a->getDomain1(), 1);
    EXPECT_EQ(a->getExtend0(), 0);
    EXPECT_EQ(a->getExtend1(), 0);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(GfxShading, CoordsOfTheWrongLength) {
    // Axial Coords need four numbers and radial ones six, so the four numbers in the third text
    // are wrong only because of its type. A missing entry and a plain number give the same message
    // as a wrong length.
    const char *cases[] = {
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1] /Function %s >>",
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Function %s >>",
        "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function %s >>",
        "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords 5 /Function %s >>",
    };
    for (const char *text : cases) {
        std::string t = text;
        // The placeholder is replaced by hand. Each text must contain %s, because replace() throws
        // when find() returns npos.
        t.replace(t.find("%s"), 2, gray);
        ErrorCollector errors;
        EXPECT_EQ(parseShading(t), nullptr) << t;
        EXPECT_EQ(errors.messages(),
                  std::vector<std::string>{"Missing or invalid Coords in shading dictionary"})
            << t;
    }
}

TEST(GfxRadialShading, EntriesAndDefaults) {
    ErrorCollector errors;
    Sh sh = parseShading(
        "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [1 2 3 4 5 6] "
        "/Extend [false true] /Function " +
        gray + " >>");
    GfxRadialShading *r = asRadial(sh);
    ASSERT_NE(r, nullptr) << errors.dump();
    double v[6];
    // The values come out in the order of the Coords array. As the array holds 1 to 6, two swapped
    // outputs would break v[i] == i + 1.
    r->getCoords(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i], i + 1);
    }
    // The text has no Domain, so the default of 0 to 1 applies.
    EXPECT_EQ(r->getDomain0(), 0);
    EXPECT_EQ(r->getDomain1(), 1);
    EXPECT_EQ(r->getExtend0(), 0);
    EXPECT_EQ(r->getExtend1(), 1);
}

// The function shading's functions take (x, y); a PostScript function
// stream stands in for them.
class GfxFunctionShadingTest : public ::testing::Test {
  protected:
    // The default function gives the mean of x and y, so expected colours are easy to work out.
    // Its Domain clips inputs to -10 to 10 and its Range clips outputs to -100 to 100.
    Sh parseWith(const std::string &entries, const std::string &psFunc = "{ add 2 div }") {
        Object obj, func;
        maker.parse("<< /ShadingType 1 /ColorSpace /DeviceGray " + entries + " >>", &obj);
        maker.stream("/FunctionType 4 /Domain [-10 10 -10 10] /Range [-100 100]", psFunc, &func);
        // func is not freed separately: it becomes part of the dictionary and goes when obj is
        // freed.
        obj.getDict()->add(copyString("Function"), &func);
        Sh sh(GfxShading::parse(&obj));
        obj.free();
        return sh;
    }
    GfxFunctionShading *asFunction(const Sh &sh) {
        return sh && sh->getType() == 1 ? static_cast<GfxFunctionShading *>(sh.get()) : nullptr;
    }

    // As a fixture member the maker outlives the shadings, which are locals of the test bodies.
    ObjectMaker maker;
};

TEST_F(GfxFunctionShadingTest, DomainMatrixAndColor) {
    ErrorCollector errors;
    Sh sh = parseWith("/Domain [1 2 3 4] /Matrix [2 0 0 2 10 20]");
    GfxFunctionShading *f = asFunction(sh);
    ASSERT_NE(f, nullptr) << errors.dump();
    double x0, y0, x1, y1;
    f->getDomain(&x0, &y0, &x1, &y1);
    // Domain is x0 x1 y0 y1
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(y0, 3);
    EXPECT_EQ(y1, 4);
    const double wantMatrix[6] = {2, 0, 0, 2, 10, 20};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f->getMatrix()[i], wantMatrix[i]);
    }
    GfxColor c = dirtyColor();
    // (0.25 + 0.5) / 2 = 0.375, and 0.375 * 65536 = 0x6000. The point lies outside the shading's
    // Domain of 1 to 2 by 3 to 4, so getColor does not clip to that Domain; clipping would have
    // given (1 + 3) / 2 = 2.
    f->getColor(0.25, 0.5, &c);
    expectComps(c, {0x6000});

    // Both arrays are one element short. The shading is still built, with the unit square as its
    // domain and the identity matrix, and nothing is reported.
    sh = parseWith("/Domain [1 2 3] /Matrix [2 0 0 2 10]");
    f = asFunction(sh);
    ASSERT_NE(f, nullptr);
    f->getDomain(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 1);
    EXPECT_EQ(f->getMatrix()[0], 1);
    EXPECT_EQ(f->getMatrix()[4], 0);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

// A function of one input does not fit the function shading.
TEST_F(GfxFunctionShadingTest, FunctionsTakeTwoInputs) {
    ErrorCollector errors;
    EXPECT_EQ(parseShading("<< /ShadingType 1 /ColorSpace /DeviceGray /Function " + gray + " >>"),
              nullptr);
    EXPECT_GE(errors.count(), 1);
}

//------------------------------------------------------------------------
// colours
//------------------------------------------------------------------------

// One function of three outputs fills components 0 to 2 and clears the
// rest; the exponential function clips t to its Domain.
TEST(GfxShading, ColorOfOneFunction) {
    Sh sh = parseShading(axial("/DeviceRGB", expFunc("0 0 0", "1 0.5 0.25")));
    ASSERT_NE(asAxial(sh), nullptr);
    // At t = 0.5 the third component is 0.5 * 0.25 = 0.125, which is 0x2000. t = 2 is clipped to 1
    // and gives C1 itself, and t = -1 is clipped to 0 and gives C0.
    struct {
        double t;
        std::vector<int> want;
    } cases[] = {
        {0.5, {0x8000, 0x4000, 0x2000}},
        {0, {0, 0, 0}},
        {2, {0x10000, 0x8000, 0x4000}},
        {-1, {0, 0, 0}},
    };
    for (auto &c : cases) {
        // Refilled for each row; otherwise zeros left by the previous call would hide a component
        // that is no longer cleared.
        GfxColor color = dirtyColor();
        asAxial(sh)->getColor(c.t, &color);
        expectComps(color, c.want);
    }
}

// Function i writes component i.
TEST(GfxShading, ColorOfOneFunctionPerComponent) {
    Sh sh = parseShading(
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 1] "
        "/Function [" +
        expFunc("0", "1") + expFunc("0", "0.5", 2) + expFunc("1", "0") + "] >>");
    ASSERT_NE(asRadial(sh), nullptr);
    GfxColor color = dirtyColor();
    asRadial(sh)->getColor(0.5, &color);
    // Each function gives a different curve, so a mix-up shows: 0.5, then 0.5 * 0.5 * 0.5 = 0.125
    // (0x2000), then 1 - 0.5 = 0.5.
    expectComps(color, {0x8000, 0x2000, 0x8000});
}

// Outputs beyond the int range become the nearest int limit, not undefined
// conversions.
TEST(GfxShading, HugeOutputsAreClamped) {
    Sh sh = parseShading(axial(
        "/DeviceRGB", expFunc("0 0 0", "1000000000000.0 -1000000000000.0 99999999999999999999.0")));
    ASSERT_NE(asAxial(sh), nullptr);
    GfxColor color = dirtyColor();
    // t = 1 gives C1 unchanged. The third value does not even fit in 64 bits, so a detour through
    // a 64-bit integer would not be enough to clamp it.
    asAxial(sh)->getColor(1, &color);
    expectComps(color, {INT_MAX, INT_MIN, INT_MAX});
}

//------------------------------------------------------------------------
// copies
//------------------------------------------------------------------------

TEST(GfxShading, CopiesAreDeep) {
    std::string texts[] = {
        axial("/DeviceRGB", expFunc("0 0 0", "1 0.5 0.25"),
              "/Background [1 0 0] /BBox [0 0 5 5] /Extend [true true] /Domain [0 2]"),
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 1 2 2 3] /Function " +
            expFunc("0 0 0", "1 0.5 0.25") + " /Extend [false true] >>",
    };
    for (auto &text : texts) {
        Sh sh = parseShading(text);
        ASSERT_NE(sh, nullptr) << text;
        Sh copy(sh->copy());
        // Has to be compared while the original is still alive.
        EXPECT_NE(copy->getColorSpace(), sh->getColorSpace());
        int type = sh->getType();
        // Destroying the original first means that anything the copy still borrowed from it would
        // now be read after being freed. The type is saved above because sh is null from here on.
        sh.reset();
        ASSERT_EQ(copy->getType(), type);
        EXPECT_EQ(copy->getColorSpace()->getNComps(), 3);
        GfxColor color = dirtyColor();
        if (type == 2) {
            GfxAxialShading *a = asAxial(copy);
            EXPECT_EQ(a->getExtend0() + a->getExtend1(), 2);
            EXPECT_EQ(a->getDomain1(), 2);
            EXPECT_EQ(copy->getHasBackground(), 1);
            EXPECT_EQ(copy->getHasBBox(), 1);
            // The Domain here is 0 to 2, yet getColor takes t as it is: 0.5 gives 0x8000 in the
            // first component. Treating it as a fraction of the Domain would give t = 1 and
            // 0x10000.
            a->getColor(0.5, &color);
        } else {
            GfxRadialShading *r = asRadial(copy);
            double v[6];
            r->getCoords(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            EXPECT_EQ(v[5], 3);
            EXPECT_EQ(r->getExtend1(), 1);
            r->getColor(0.5, &color);
        }
        // Both texts use the same function, so one expectation serves both types.
        expectComps(color, {0x8000, 0x4000, 0x2000});
    }
}

TEST_F(GfxFunctionShadingTest, CopyKeepsDomainMatrixAndFunctions) {
    Sh sh = parseWith("/Domain [0 4 0 8] /Matrix [1 2 3 4 5 6] /Background [0.5]");
    ASSERT_NE(asFunction(sh), nullptr);
    Sh copy(sh->copy());
    sh.reset();
    GfxFunctionShading *f = asFunction(copy);
    ASSERT_NE(f, nullptr);
    double x0, y0, x1, y1;
    f->getDomain(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, 4);
    EXPECT_EQ(y1, 8);
    EXPECT_EQ(f->getMatrix()[5], 6);
    EXPECT_EQ(copy->getBackground()->comps[0], 0x8000);
    GfxColor c = dirtyColor();
    f->getColor(1, 2, &c);
    // (1 + 2) / 2 = 1.5, which is 0x18000. Values above 1.0 are kept and not cut to 0x10000.
    expectComps(c, {0x18000});
}

}  // namespace
