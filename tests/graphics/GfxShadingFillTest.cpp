// The shading fills behind sh: the device's own shaded fill, and the flat
// polygons of each shading type when the device declines, with their
// subdivision rules, the abort callback and the bounds on hostile meshes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Gfx.h"
#include "pdf/PDFDoc.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;
using varntest::refTo;

namespace {

// Counts fills without logging them, for meshes of many pieces.
class CountingDev : public RecordingOutputDev {
  public:
    void fill(GfxState *) override { ++fills; }
    int fills = 0;
};

// Stops at its first call.
struct AbortAtFirstCall {
    int calls = 0;
    static int cbk(void *data) { return ++((AbortAtFirstCall *)data)->calls; }
};

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += (char)v;
    }
    return s;
}

// The 8-bit mesh entries: coordinates 0..255 mapped onto xRange, one gray
// component 0..255 mapped onto 0..1.
std::string meshDict(int type, double coordScale = 255) {
    std::string scale = std::to_string(coordScale);
    return "/ShadingType " + std::to_string(type) +
           " /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 " +
           (type == 5 ? "/VerticesPerRow 2" : "/BitsPerFlag 8") + " /Decode [0 " + scale + " 0 " +
           scale + " 0 1]";
}

// A patch with flag 0 over the square 0..255: the twelve boundary points,
// for type 7 also the four inner ones, then the corner grays c00, c03, c33,
// c30.
std::string squarePatch(int c00, int c03, int c33, int c30, int type = 6) {
    std::string inner = type == 7 ? bytes({85, 85, 85, 170, 170, 170, 170, 85}) : "";
    return bytes({0,   0,   0,   0,   85, 0,   170, 0,   255, 85, 255, 170, 255,
                  255, 255, 170, 255, 85, 255, 0,   170, 0,   85, 0,   0}) +
           inner + bytes({c00, c03, c33, c30});
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

class ShadingFill : public varntest::TempConfigTest {
  protected:
    ShadingFill() : TempConfigTest("varn-shfill") {
        // User space is device space: the page's CTM is the identity.
        dev.answers.upsideDown = false;
        counter.answers.upsideDown = false;
    }

    // An exponential gray function from c0 to c1 over t in [0, 1].
    int grayFunction(double c0, double c1) {
        return page.w.addObject("<< /FunctionType 2 /Domain [0 1] /C0 [" + std::to_string(c0) +
                                "] /C1 [" + std::to_string(c1) + "] /N 1 >>");
    }
    int axial(const std::string &coords, const std::string &extend, int func) {
        return page.w.addObject("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [" + coords +
                                "] /Extend [" + extend + "] /Function " + refTo(func) + " >>");
    }
    int radial(const std::string &coords, const std::string &extend, int func) {
        return page.w.addObject("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [" + coords +
                                "] /Extend [" + extend + "] /Function " + refTo(func) + " >>");
    }
    // A function shading over [0 1] x [0 1] scaled by 64 whose gray is
    // the PostScript procedure's result.
    int functionShading(const std::string &proc) {
        int f = page.w.addStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", proc);
        return page.w.addObject(
            "<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [64 0 0 64 0 0] /Function " +
            refTo(f) + " >>");
    }

    // Runs content on a page whose shadings are /Sh0 .. the given objects.
    void run(const std::string &content, const std::vector<int> &shadings,
             OutputDev *device = nullptr, int (*abortCbk)(void *) = nullptr,
             void *abortData = nullptr) {
        std::string entries;
        for (size_t i = 0; i < shadings.size(); ++i) {
            entries += " /Sh" + std::to_string(i) + " " + refTo(shadings[i]);
        }
        page.resources = "<< /Shading <<" + entries + " >> >>";
        page.build({content});
        errors.clear();
        page.doc()->displayPage(device ? device : &dev, 1, 72, 72, 0, false, true, false, abortCbk,
                                abortData);
    }

    // The fill colours, in order, as their logged components.
    std::vector<std::string> fillColors() {
        std::vector<std::string> colors;
        std::string current;
        for (const std::string &line : dev.calls) {
            if (line.rfind("updateFillColor ", 0) == 0) {
                current = line.substr(strlen("updateFillColor DeviceGray "));
            } else if (line.rfind("fill ", 0) == 0) {
                colors.push_back(current);
            }
        }
        return colors;
    }

    ContentPage page;
    RecordingOutputDev dev;
    CountingDev counter;
    ErrorCollector errors;
};

int countWords(const std::string &line, const std::string &word) {
    int n = 0;
    size_t pos = 0;
    std::string padded = " " + line + " ";
    while ((pos = padded.find(" " + word + " ", pos)) != std::string::npos) {
        ++n;
        ++pos;
    }
    return n;
}

}  // namespace

//------------------------------------------------------------------------
// the device's shaded fill and the sh operator
//------------------------------------------------------------------------

// Each type goes to the device first; a device that takes it receives no
// fill, one that declines receives the polygons.
TEST_F(ShadingFill, DeviceTakesOrDeclinesEachType) {
    int gray = grayFunction(0, 1);
    int ps = page.w.addStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ pop }");
    std::vector<int> shadings = {
        page.w.addObject("<< /ShadingType 1 /ColorSpace /DeviceGray /Function " + refTo(ps) +
                         " >>"),
        axial("0 0 100 0", "false false", gray),
        radial("50 50 0 50 50 40", "false false", gray),
        page.w.addStream(meshDict(4), bytes({0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 128})),
        page.w.addStream(meshDict(5), bytes({0, 0, 0, 255, 0, 255, 0, 255, 0, 255, 255, 0})),
        page.w.addStream(meshDict(6), squarePatch(0, 255, 0, 255)),
        page.w.addStream(meshDict(7), squarePatch(0, 255, 0, 255, 7)),
    };
    for (int type = 1; type <= 7; ++type) {
        SCOPED_TRACE(type);
        std::string name = "/Sh" + std::to_string(type - 1) + " sh";
        for (int take = 0; take < 2; ++take) {
            dev.clear();
            dev.answers.shadedFillTypes = take ? 1 << type : 0;
            run(name, shadings);
            EXPECT_EQ("shadedFill " + std::to_string(type), dev.first("shadedFill"));
            if (take) {
                EXPECT_EQ(0, dev.count("fill")) << dev.dump();
            } else {
                EXPECT_LT(0, dev.count("fill")) << dev.dump();
            }
            EXPECT_EQ(0, errors.count()) << errors.dump();
            // The shading's space is the fill space inside the bracket, and
            // the bracket is closed.
            EXPECT_TRUE(
                dev.inOrder({"saveState", "updateFillColorSpace", "shadedFill", "restoreState"}));
        }
    }
}

TEST_F(ShadingFill, ShClipsToTheShadingBBox) {
    int gray = grayFunction(0.5, 0.5);
    int sh = page.w.addObject(
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /BBox [10 20 30 40] "
        "/Function " +
        refTo(gray) + " >>");
    run("/Sh0 sh", {sh});
    EXPECT_EQ("clip m 10 20 l 30 20 l 30 40 l 10 40 l 10 20 h", dev.first("clip"));
    EXPECT_TRUE(dev.inOrder({"saveState", "clip", "shadedFill", "fill", "restoreState"}));
}

// The text-extraction device wants no non-text: sh does not even look the
// shading up.
TEST_F(ShadingFill, ShDoesNothingForATextDevice) {
    dev.answers.needNonText = false;
    run("/Missing sh", {});
    EXPECT_EQ(0, dev.count("shadedFill"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
    dev.answers.needNonText = true;
    run("/Missing sh", {});
    EXPECT_LT(0, errors.count());
}

//------------------------------------------------------------------------
// function-based shadings
//------------------------------------------------------------------------

TEST_F(ShadingFill, FunctionShadingSubdivision) {
    // Constant: depth 0 always subdivides, and the four quarters are uniform.
    run("/Sh0 sh", {functionShading("{ pop pop 0.5 }")});
    ASSERT_EQ(4, dev.count("fill"));
    EXPECT_EQ("fill m 0 0 l 32 0 l 32 32 l 0 32 l 0 0 h", dev.first("fill"));
    EXPECT_EQ(std::vector<std::string>(4, "32768"), fillColors());

    // Gray = x: neighbouring corners never match, so all 4096 cells are
    // painted, each with the colour at its centre.
    page = ContentPage();
    dev.clear();
    run("/Sh0 sh", {functionShading("{ pop }")});
    ASSERT_EQ(4096, dev.count("fill"));
    EXPECT_EQ("fill m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h", dev.first("fill"));
    // The first cell spans x 0 .. 1/64: centre 1/128, 512 in 16.16.
    EXPECT_EQ("512", fillColors()[0]);
}

//------------------------------------------------------------------------
// axial shadings
//------------------------------------------------------------------------

TEST_F(ShadingFill, AxialStripsAndExtendedEnds) {
    // Constant colour without Extend: one strip over the axis, cut by the
    // clip box (the page).
    run("/Sh0 sh", {axial("100 0 200 0", "false false", grayFunction(0.5, 0.5))});
    ASSERT_EQ(1, dev.count("fill")) << dev.dump();
    EXPECT_EQ("fill m 100 0 l 100 792 l 200 792 l 200 0 l 100 0 h", dev.first("fill"));

    // With both ends extended: before, core, after.
    page = ContentPage();
    dev.clear();
    run("/Sh0 sh", {axial("100 0 200 0", "true true", grayFunction(0, 1))});
    std::vector<std::string> fills = dev.lines("fill");
    ASSERT_LE(3u, fills.size());
    EXPECT_EQ("fill m 0 0 l 0 792 l 100 792 l 100 0 l 0 0 h", fills.front());
    EXPECT_EQ("fill m 200 0 l 200 792 l 612 792 l 612 0 l 200 0 h", fills.back());
    std::vector<std::string> colors = fillColors();
    EXPECT_EQ("0", colors.front());
    EXPECT_EQ("65536", colors.back());
}

// Table entries within 1/256 of the strip's first merge into it: a ramp of
// 256 steps of exactly 1/256 paints 128 strips.
TEST_F(ShadingFill, AxialNeighbouringColoursMerge) {
    run("/Sh0 sh", {axial("0 0 612 0", "false false", grayFunction(0, 1))});
    ASSERT_EQ(128, dev.count("fill"));
    EXPECT_EQ("fill m 0 0 l 0 792 l 4.78125 792 l 4.78125 0 l 0 0 h", dev.first("fill"));
    EXPECT_EQ("128", fillColors()[0]);
}

TEST_F(ShadingFill, AxialDegenerateAxisIsOnePoint) {
    run("/Sh0 sh", {axial("50 50 50.00001 50", "true true", grayFunction(0, 1))});
    ASSERT_EQ(1, dev.count("fill")) << dev.dump();
    std::string fill = dev.first("fill");
    EXPECT_EQ(0u, fill.find("fill m 50 50 l 50 50")) << fill;
}

// A clip box wholly beyond the axis end: only the extended end shows.
TEST_F(ShadingFill, AxialClipBeyondTheAxis) {
    run("0 0 50 50 re W n /Sh0 sh", {axial("100 0 200 0", "true true", grayFunction(0, 1))});
    ASSERT_EQ(1, dev.count("fill")) << dev.dump();
    EXPECT_EQ("0", fillColors()[0]);
    dev.clear();
    run("0 0 50 50 re W n /Sh0 sh", {axial("100 0 200 0", "false false", grayFunction(0, 1))});
    EXPECT_EQ(0, dev.count("fill")) << dev.dump();
}

//------------------------------------------------------------------------
// radial shadings
//------------------------------------------------------------------------

// A constant colour is painted on the 256-step grid in halving steps; the
// whole remaining range is taken only when one step is left.
TEST_F(ShadingFill, RadialConstantColourStrips) {
    run("/Sh0 sh", {radial("300 300 0 300 300 256", "false false", grayFunction(0.5, 0.5))});
    std::vector<std::string> fills = dev.lines("fill");
    ASSERT_EQ(9u, fills.size()) << dev.dump();
    const int outer[] = {128, 192, 224, 240, 248, 252, 254, 255, 256};
    for (int i = 0; i < 9; ++i) {
        // The second subpath is circle B, starting at angle 0.
        size_t m2 = fills[i].find(" m ", fills[i].find(" m ") + 1);
        ASSERT_NE(std::string::npos, m2);
        EXPECT_EQ(std::to_string(300 + outer[i]) + " 300",
                  fills[i].substr(m2 + 3, fills[i].find(" l", m2 + 3) - m2 - 3));
    }
}

// Concentric circles of radii 0 and 10 extended at the end: rings, then the
// region outside radius 10 in the colour at t1.
TEST_F(ShadingFill, RadialNestedWithExtendedEnd) {
    run("/Sh0 sh", {radial("100 100 0 100 100 10", "false true", grayFunction(0, 1))});
    std::vector<std::string> fills = dev.lines("fill");
    ASSERT_LE(2u, fills.size());
    EXPECT_EQ(0u, fills.back().find("fill m 0 0 l 0 792 l 612 792 l 612 0 l 0 0 h m 110 100 "))
        << fills.back();
    EXPECT_EQ("65536", fillColors().back());
    for (size_t i = 0; i + 1 < fills.size(); ++i) {
        EXPECT_EQ(2, countWords(fills[i], "m"));
    }
}

// Equal radii, distinct centres: not nested, tube strips of two subpaths of
// 2n points each.
TEST_F(ShadingFill, RadialTube) {
    run("/Sh0 sh", {radial("100 100 10 200 100 10", "false false", grayFunction(0, 1))});
    std::vector<std::string> fills = dev.lines("fill");
    ASSERT_LT(1u, fills.size());
    // Radius 10 at scale 1: 22 segments.
    for (const std::string &f : fills) {
        EXPECT_EQ(2, countWords(f, "m"));
        EXPECT_EQ(2 * (2 * 22 + 1), countWords(f, "l")) << f;
    }
    // The first strip starts on circle A's top (theta 0, alpha 0: phi1 = pi/2).
    EXPECT_EQ(0u, fills[0].find("fill m 100 110 ")) << fills[0];
}

TEST_F(ShadingFill, RadialSegmentCount) {
    struct Case {
        const char *coords;
        int segments;
    };
    const Case cases[] = {
        {"300 300 0.25 300 300 0.5", 3},  // below one device unit
        {"300 300 5 300 300 10", 22},
        {"300 300 5 300 300 1000000", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.coords);
        page = ContentPage();
        dev.clear();
        run("/Sh0 sh", {radial(c.coords, "false false", grayFunction(0.5, 0.5))});
        ASSERT_LE(1, dev.count("fill"));
        // Two circles of n points, each closed with one more segment.
        EXPECT_EQ(2 * c.segments, countWords(dev.first("fill"), "l"));
    }
}

//------------------------------------------------------------------------
// the abort callback
//------------------------------------------------------------------------

// Asked before the 101st strip; the extended ends are still painted.
TEST_F(ShadingFill, AbortStopsStripsButNotTheEnds) {
    for (bool isAxial : {true, false}) {
        SCOPED_TRACE(isAxial ? "axial" : "radial");
        page = ContentPage();
        dev.clear();
        // Steps of 2/256: no two neighbours match.
        int func = grayFunction(0, 2);
        int sh = isAxial ? axial("100 0 200 0", "true true", func)
                         : radial("300 300 0 300 300 100", "true true", func);
        AbortAtFirstCall abort;
        run("/Sh0 sh", {sh}, nullptr, &AbortAtFirstCall::cbk, &abort);
        EXPECT_EQ(1, abort.calls);
        EXPECT_EQ(102, dev.count("fill"));
    }
}

TEST_F(ShadingFill, AbortStopsMeshesAfter25Pieces) {
    // 28 uniform triangles, then 30 uniform patches.
    std::string lattice;
    for (int row = 0; row < 15; ++row) {
        lattice += bytes({0, row, 128, 1, row, 128});
    }
    const std::pair<int, std::string> meshes[] = {{5, lattice},
                                                  {6, repeat(squarePatch(9, 9, 9, 9), 30)}};
    for (const auto &mesh : meshes) {
        SCOPED_TRACE(mesh.first);
        page = ContentPage();
        dev.clear();
        int sh = page.w.addStream(meshDict(mesh.first), mesh.second);
        AbortAtFirstCall abort;
        run("/Sh0 sh", {sh}, nullptr, &AbortAtFirstCall::cbk, &abort);
        EXPECT_EQ(1, abort.calls);
        EXPECT_EQ(25, dev.count("fill"));
    }
}

//------------------------------------------------------------------------
// Gouraud triangles
//------------------------------------------------------------------------

TEST_F(ShadingFill, GouraudTriangleSubdivision) {
    struct Case {
        const char *name;
        std::string dict;
        std::string data;
        int fills;
        const char *color;  // of the first fill
    };
    // 16-bit gray values v mapped to exactly v / 65536.
    std::string dict16 =
        "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 16 "
        "/BitsPerFlag 8 /Decode [0 255 0 255 0 0.9999847412109375]";
    const Case cases[] = {
        {"one colour", meshDict(4), bytes({0, 0, 0, 77, 0, 255, 0, 77, 0, 0, 255, 77}), 1, ""},
        {"large and varying", meshDict(4), bytes({0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 128}),
         4096, ""},
        // c0 and c2 are 510 apart, each within 256 of c1: uniform, in c0.
        {"c2 not compared with c0", dict16,
         bytes({0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 1, 254}), 1, "0"},
        // Below half a device unit along every edge.
        {"small", meshDict(4, 1), bytes({0, 0, 0, 0, 0, 100, 0, 255, 0, 0, 100, 128}), 1, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page = ContentPage();
        counter.fills = 0;
        int sh = page.w.addStream(c.dict, c.data);
        if (c.fills > 100) {
            run("/Sh0 sh", {sh}, &counter);
            EXPECT_EQ(c.fills, counter.fills);
            continue;
        }
        dev.clear();
        run("/Sh0 sh", {sh});
        EXPECT_EQ(c.fills, dev.count("fill")) << dev.dump();
        if (*c.color) {
            EXPECT_EQ(c.color, fillColors()[0]);
        }
    }
}

//------------------------------------------------------------------------
// patch meshes
//------------------------------------------------------------------------

// Large patches of four different corner colours subdivide to depth 6,
// starting deeper the more patches the mesh has.
TEST_F(ShadingFill, PatchStartDepthByCount) {
    struct Case {
        int patches;
        int fills;
    };
    const Case cases[] = {{1, 4096}, {16, 16 * 4096}, {17, 17 * 1024}, {129, 129 * 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.patches);
        page = ContentPage();
        counter.fills = 0;
        int sh = page.w.addStream(meshDict(6), repeat(squarePatch(0, 128, 255, 128), c.patches));
        run("/Sh0 sh", {sh}, &counter);
        EXPECT_EQ(c.fills, counter.fills);
    }
}

TEST_F(ShadingFill, SmallPatchIsOneFlatFill) {
    int sh = page.w.addStream(meshDict(6, 0.5), squarePatch(40, 255, 0, 255));
    run("/Sh0 sh", {sh});
    ASSERT_EQ(1, dev.count("fill")) << dev.dump();
    // Corner (0,0)'s gray 40/255.
    EXPECT_EQ(std::to_string((int)(40 / 255.0 * 65536)), fillColors()[0]);
    // The outline: four cubic segments.
    EXPECT_EQ(4, countWords(dev.first("fill"), "c"));
}

//------------------------------------------------------------------------
// hostile meshes
//------------------------------------------------------------------------

// Many large triangles of varying colour start deeper, so that the pieces
// of the whole mesh stay bounded (each triangle alone could make 4096).
TEST_F(ShadingFill, MeshSubdivisionIsBoundedOverall) {
    std::string data = repeat(bytes({0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 128}), 300);
    int sh = page.w.addStream(meshDict(4), data);
    run("/Sh0 sh", {sh}, &counter);
    // 300 x 4096 would be 1228800; depth 2 gives 300 x 256.
    EXPECT_EQ(300 * 256, counter.fills);
    EXPECT_LE(counter.fills, gfxMaxMeshPieces);

    page = ContentPage();
    counter.fills = 0;
    sh = page.w.addStream(meshDict(6), repeat(squarePatch(0, 128, 255, 128), 5000));
    run("/Sh0 sh", {sh}, &counter);
    // Beyond the count rule's depth 3: depth 4, 16 pieces each.
    EXPECT_EQ(5000 * 16, counter.fills);
}

// Extreme geometry still paints within the bounds: at most 256 strips and
// two ends, however far the axis or the circles reach.
TEST_F(ShadingFill, ExtremeAxialAndRadialGeometryStaysBounded) {
    struct Case {
        bool axial;
        const char *coords;
    };
    const Case cases[] = {
        {true, "0 0 100000000000000000000.0 0"},
        {true, "-99999999999 -99999999999 99999999999 99999999999"},
        {true, "300 300 300.00000001 300.00002"},
        {false, "0 0 -10 100 0 -20"},
        {false, "0 0 0 0.00000001 0 0"},
        {false, "300 300 99999999999 301 301 0"},
        {false, "0 0 1 1000 0 2"},
        {false, "0 0 5 0.00001 0 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.coords);
        page = ContentPage();
        dev.clear();
        int func = grayFunction(0, 2);
        run("/Sh0 sh",
            {c.axial ? axial(c.coords, "true true", func) : radial(c.coords, "true true", func)});
        EXPECT_LE(dev.count("fill"), 258);
        EXPECT_EQ(0, errors.count()) << errors.dump();
    }
}
