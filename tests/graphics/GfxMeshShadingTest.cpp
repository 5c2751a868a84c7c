// Mesh shadings (types 4 to 7): the bit reader, the dictionary entries with
// their messages, free-form and lattice triangles, Coons and tensor patches
// with shared edges, the Decode mapping, colours, copies sharing the mesh,
// and hostile meshes that must stay bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/gmem.h"
#include "graphics/GfxShading.h"
#include "pdf/Stream.h"
#include "support/BitString.h"
#include "support/ErrorCollector.h"
#include "support/ObjectMaker.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::BitString;
using varntest::ErrorCollector;
using varntest::ObjectMaker;

namespace {

// Packs vertices or patches into a bit string, wraps them in a shading stream with hand-written
// dictionary entries, parses that and compares the mesh read back with values worked out by hand.
// Most tests go through parseMesh, then through asTriangles or asPatches, which give a typed view
// of the result; the bit reader and the value constructor are driven directly. The unique_ptr owns
// the shading and the typed views are plain pointers into it, so a view dies when its owner is
// reset or assigned again. Most expected coordinates rest on the Decode array in byteFields, which
// leaves x as read and doubles y.
typedef std::unique_ptr<GfxShading> Sh;

// A mesh shading stream of the given type, dictionary entries and data
// (deflated first when flate is set).
Sh parseMesh(int type, const std::string &entries, const std::string &data, bool flate = false) {
    // The stream object is freed before returning and maker dies with the call, so the shading has
    // to hold everything it needs by itself. A refused dictionary comes back as a null pointer,
    // which callers test for.
    ObjectMaker maker;
    Object obj;
    std::string filter;
    if (flate) {
        filter = " /Filter /FlateDecode";
    }
    // The filter entry and the compression of the data are switched by the same flag and must stay
    // paired, or the parser would read deflated bytes as vertices.
    maker.stream("/ShadingType " + std::to_string(type) + " " + entries + filter,
                 flate ? varntest::PdfWriter::deflate(data) : data, &obj);
    Sh sh(GfxShading::parse(&obj));
    obj.free();
    return sh;
}

// A null result means either a failed parse or a shading of another type, so one ASSERT_NE on it
// covers both. The type test is what makes the static_cast valid.
GfxGouraudTriangleShading *asTriangles(const Sh &sh) {
    return sh && (sh->getType() == 4 || sh->getType() == 5)
               ? static_cast<GfxGouraudTriangleShading *>(sh.get())
               : nullptr;
}

// Types 6 and 7 share one class, so tests that loop over both can use the same view.
GfxPatchMeshShading *asPatches(const Sh &sh) {
    return sh && (sh->getType() == 6 || sh->getType() == 7)
               ? static_cast<GfxPatchMeshShading *>(sh.get())
               : nullptr;
}

// Eight bits for every field; x is the value as read, y twice it, the one
// colour value v / 255.
const char *byteFields =
    "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
    "/BitsPerFlag 8 /Decode [0 255 0 510 0 1]";

// A type 4 vertex of byte fields.
void vertex4(BitString *b, int flag, int x, int c = 0) {
    // The field order is flag, x, y, colour. The same x is written for both coordinates, so with
    // byteFields a vertex of x 30 reads back as (30, 60). Four whole bytes need no padding.
    b->put(flag, 8);
    b->put(x, 8);
    b->put(x, 8);
    b->put(c, 8);
}

// The vertex indices of every triangle, for meshes whose vertex i has x =
// 10 i.
std::vector<std::vector<int>> triangleIndices(GfxGouraudTriangleShading *sh) {
    // getTriangle hands out coordinates, not indices, so each index is recovered from x: 30 gives
    // vertex 3. With byte coordinates this works up to vertex 25, as 260 no longer fits in eight
    // bits.
    std::vector<std::vector<int>> out;
    for (int i = 0; i < sh->getNTriangles(); ++i) {
        double x[3], y[3], c[3][gfxMeshMaxComps];
        sh->getTriangle(i, &x[0], &y[0], c[0], &x[1], &y[1], c[1], &x[2], &y[2], c[2]);
        out.push_back({(int)x[0] / 10, (int)x[1] / 10, (int)x[2] / 10});
    }
    return out;
}

typedef std::vector<std::vector<int>> Tris;

//------------------------------------------------------------------------
// bit reader
//------------------------------------------------------------------------

TEST(GfxShadingBitBuf, FieldsAcrossBytesAndAlignment) {
    // The 3, 9 and 4 bit fields fill two bytes, with the 9-bit one split as five bits and four.
    // The 32-bit value then starts on a byte boundary, and the single bit after it leaves seven
    // bits of padding before 0xab.
    BitString b;
    b.put(5, 3);
    b.put(0x1ff, 9);
    b.put(0, 4);
    b.put(0xdeadbeef, 32);
    b.put(1, 1);
    b.align();
    b.put(0xab, 8);
    std::string data = b.bytes();
    Stream *str = varntest::memStream(data);
    {
        // The inner block ends the reader's life before the stream it reads from is deleted.
        GfxShadingBitBuf buf(str);
        unsigned int v = 99;
        ASSERT_TRUE(buf.getBits(3, &v));
        EXPECT_EQ(v, 5u);
        ASSERT_TRUE(buf.getBits(9, &v));
        EXPECT_EQ(v, 0x1ffu);
        // A field of no bits succeeds with the value 0 and consumes nothing. Had it moved the
        // position, the 32-bit value checked below would come out shifted.
        ASSERT_TRUE(buf.getBits(0, &v));
        EXPECT_EQ(v, 0u);
        ASSERT_TRUE(buf.getBits(4, &v));
        ASSERT_TRUE(buf.getBits(32, &v));
        EXPECT_EQ(v, 0xdeadbeefu);
        ASSERT_TRUE(buf.getBits(1, &v));
        EXPECT_EQ(v, 1u);
        // Drops the seven unread bits of the current byte. Without this the next eight bits would
        // be seven of padding and the first bit of 0xab.
        buf.flushBits();
        ASSERT_TRUE(buf.getBits(8, &v));
        EXPECT_EQ(v, 0xabu);
        // Reading past the end fails, and asking again must fail as well.
        EXPECT_FALSE(buf.getBits(1, &v));
        EXPECT_FALSE(buf.getBits(1, &v));
    }
    delete str;
}

//------------------------------------------------------------------------
// dictionary entries
//------------------------------------------------------------------------

TEST(GfxMeshShading, DictionaryEntryMessages) {
    // Each row makes the entries checked earlier valid and spoils the next one, so the message
    // shows which check fired and in what order they run. Type 5 has no flag field: its row with
    // VerticesPerRow 1 omits BitsPerFlag and still gets as far as the row length. The real number
    // 8.0 is refused where an integer is needed.
    struct {
        int type;
        const char *entries;
        const char *message;
    } cases[] = {
        {4, "/BitsPerComponent 8 /BitsPerFlag 8", "Missing or invalid BitsPerCoordinate"},
        {4, "/BitsPerCoordinate 8.0", "Missing or invalid BitsPerCoordinate"},
        {4, "/BitsPerCoordinate 0", "Invalid BitsPerCoordinate"},
        {6, "/BitsPerCoordinate 33", "Invalid BitsPerCoordinate"},
        {7, "/BitsPerCoordinate 1000000000", "Invalid BitsPerCoordinate"},
        {4, "/BitsPerCoordinate 8", "Missing or invalid BitsPerComponent"},
        {5, "/BitsPerCoordinate 8 /BitsPerComponent 0", "Invalid BitsPerComponent"},
        {4, "/BitsPerCoordinate 8 /BitsPerComponent 17", "Invalid BitsPerComponent"},
        {4, "/BitsPerCoordinate 8 /BitsPerComponent 8", "Missing or invalid BitsPerFlag"},
        {6, "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 1", "Invalid BitsPerFlag"},
        {7, "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 9", "Invalid BitsPerFlag"},
        {5, "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8",
         "Missing or invalid VerticesPerRow"},
        {5, "/BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 1", "Invalid VerticesPerRow"},
        {4, "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0]",
         "Missing or invalid Decode array"},
        {6, "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8",
         "Missing or invalid Decode array"},
    };
    // Exactly one message is expected for each row, so parsing has to stop at the first bad entry;
    // many rows lack later entries too and would otherwise report more.
    for (auto &c : cases) {
        ErrorCollector errors;
        std::string entries = std::string("/ColorSpace /DeviceGray ") + c.entries;
        EXPECT_EQ(parseMesh(c.type, entries, "\x01\x02\x03"), nullptr) << c.entries;
        ASSERT_EQ(errors.count(), 1) << c.entries << "\n" << errors.dump();
        EXPECT_EQ(errors.last().message, std::string(c.message) + " in shading dictionary");
        EXPECT_EQ(errors.last().category, errSyntaxError);
    }
}

// Without functions there is one Decode pair per colour component.
TEST(GfxMeshShading, ColorRule) {
    // The first four Decode numbers belong to x and y, and each full pair after them is one
    // component: ten numbers give (10 - 4) / 2 = 3. A left-over odd number is ignored, so seven
    // give 1 and nine give 2. With a function it is the number of outputs that must match the
    // colour space. Without C0 and C1 an exponential function has one output, which suits gray but
    // not RGB.
    struct {
        const char *cs;
        const char *decode;
        const char *function;
        int nComps;  // 0: rejected
    } cases[] = {
        {"/DeviceRGB", "[0 1 0 1 0 1 0 1 0 1]", "", 3},
        {"/DeviceRGB", "[0 1 0 1 0 1 0 1]", "", 0},
        {"/DeviceGray", "[0 1 0 1 0 1 0]", "", 1},
        {"/DeviceGray", "[0 1 0 1 0 1 0 1 0]", "/Function << /FunctionType 2 /Domain [0 1] /N 1 >>",
         2},
        {"/DeviceRGB", "[0 1 0 1 0 1]", "/Function << /FunctionType 2 /Domain [0 1] /N 1 >>", 0},
        {"/DeviceRGB", "[0 1 0 1 0 1]",
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>", 1},
    };
    // The same entries serve all four types, so some carry entries they have no use for. The data
    // is empty, which gives an empty mesh rather than a failed parse and keeps the test on the
    // dictionary alone.
    for (int type : {4, 5, 6, 7}) {
        for (auto &c : cases) {
            ErrorCollector errors;
            Sh sh = parseMesh(type,
                              std::string("/ColorSpace ") + c.cs +
                                  " /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                                  "/VerticesPerRow 2 /Decode " +
                                  c.decode + " " + c.function,
                              "");
            // The message speaks of a function even for the row that has none, because a wrong
            // component count without functions is reported the same way.
            if (c.nComps == 0) {
                EXPECT_EQ(sh, nullptr) << type << " " << c.decode;
                EXPECT_EQ(errors.messages(),
                          std::vector<std::string>{"Invalid function in shading dictionary"});
                continue;
            }
            ASSERT_NE(sh, nullptr) << type << " " << c.decode << "\n" << errors.dump();
            int nComps = type <= 5 ? asTriangles(sh)->getNComps() : asPatches(sh)->getNComps();
            EXPECT_EQ(nComps, c.nComps) << type << " " << c.decode;
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        }
    }
}

// The 33 entries are plain numbers, not functions, yet the single message expected is about the
// array as a whole, so its length has to be judged without complaints about its elements.
TEST(GfxMeshShading, MoreThan32FunctionsAreRefused) {
    std::string many = "/Function [";
    for (int i = 0; i < 33; ++i) {
        many += " 7";
    }
    many += "]";
    for (int type : {4, 6}) {
        ErrorCollector errors;
        EXPECT_EQ(parseMesh(type, std::string(byteFields) + many, ""), nullptr);
        EXPECT_EQ(errors.messages(),
                  std::vector<std::string>{"Invalid Function array in shading dictionary"});
    }
}

//------------------------------------------------------------------------
// triangle meshes
//------------------------------------------------------------------------

// Flags 1 and 2 continue a strip from the last triangle's edges; 3 acts as 2;
// 0 starts a new strip whose first two vertices make no triangle.
TEST(GfxGouraudTriangleShading, FreeFormFlags) {
    // Vertex i has x = 10 i, so triangleIndices can name it. Vertex 3 with flag 1 joins the last
    // two of (0, 1, 2) to give (1, 2, 3). Vertex 4 with flag 2 joins the first and last of that to
    // give (1, 3, 4), and vertex 5 with flag 3 does the same to give (1, 4, 5). Vertex 6 starts
    // afresh, so nothing links it to vertex 5.
    BitString b;
    int flags[] = {0, 0, 0, 1, 2, 3, 0, 0, 0, 1, 2};
    for (int i = 0; i < 11; ++i) {
        vertex4(&b, flags[i], 10 * i, i);
    }
    ErrorCollector errors;
    Sh sh = parseMesh(4, byteFields, b.bytes());
    GfxGouraudTriangleShading *t = asTriangles(sh);
    ASSERT_NE(t, nullptr) << errors.dump();
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    EXPECT_EQ(t->getNVertices(), 11);
    EXPECT_EQ(triangleIndices(t),
              (Tris{{0, 1, 2}, {1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {6, 7, 8}, {7, 8, 9}, {7, 9, 10}}));
}

TEST(GfxGouraudTriangleShading, FreeFormEndsAtTheLastCompleteVertex) {
    BitString b;
    for (int i = 0; i < 4; ++i) {
        vertex4(&b, i < 3 ? 0 : 1, 10 * i);
    }
    // Only two of the four bytes of this vertex are present. It must be dropped whole, without an
    // error failing the mesh, and the triangle it would have closed must not appear.
    b.put(1, 8);
    b.put(40, 8);  // a fifth vertex without y and colour
    Sh sh = parseMesh(4, byteFields, b.bytes());
    ASSERT_NE(asTriangles(sh), nullptr);
    EXPECT_EQ(asTriangles(sh)->getNVertices(), 4);
    EXPECT_EQ(triangleIndices(asTriangles(sh)), (Tris{{0, 1, 2}, {1, 2, 3}}));

    // A strip of two vertices, and no data at all, have no triangle.
    BitString two;
    vertex4(&two, 0, 0);
    vertex4(&two, 0, 10);
    sh = parseMesh(4, byteFields, two.bytes());
    ASSERT_NE(asTriangles(sh), nullptr);
    EXPECT_EQ(asTriangles(sh)->getNVertices(), 2);
    EXPECT_EQ(asTriangles(sh)->getNTriangles(), 0);
    sh = parseMesh(4, byteFields, "");
    ASSERT_NE(asTriangles(sh), nullptr);
    EXPECT_EQ(asTriangles(sh)->getNVertices(), 0);
    // The four variables start uninitialised, so getMeshBBox has to set them even when there is no
    // vertex to measure.
    double x0, y0, x1, y1;
    asTriangles(sh)->getMeshBBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0 + y0 + x1 + y1, 0);
}

// Only complete rows count; each cell gives two triangles.
TEST(GfxGouraudTriangleShading, LatticeRows) {
    std::string entries =
        "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
        "/VerticesPerRow 3 /Decode [0 255 0 255 0 1]";
    // Lattice vertices carry no flag, so each is three bytes: x, y and colour. The index goes into
    // x times ten, as triangleIndices expects.
    auto lattice = [&](int n) {
        BitString b;
        for (int i = 0; i < n; ++i) {
            b.put(10 * i, 8);
            b.put(i, 8);
            b.put(0, 8);
        }
        return parseMesh(5, entries, b.bytes());
    };
    // Seven vertices make two full rows of three and one spare. The spare is still counted as a
    // vertex but belongs to no cell. A cell whose first corner is a gives (a, a+1, a+3) and (a+1,
    // a+3, a+4).
    Sh sh = lattice(7);
    ASSERT_NE(asTriangles(sh), nullptr);
    EXPECT_EQ(asTriangles(sh)->getNVertices(), 7);
    EXPECT_EQ(triangleIndices(asTriangles(sh)), (Tris{{0, 1, 3}, {1, 3, 4}, {1, 2, 4}, {2, 4, 5}}));
    // None of these counts fills two rows, and two rows are the least that enclose a cell.
    for (int n : {0, 2, 5}) {
        sh = lattice(n);
        ASSERT_NE(asTriangles(sh), nullptr);
        EXPECT_EQ(asTriangles(sh)->getNTriangles(), 0) << n;
    }
    // Three rows of three have 2 x 2 cells, and two triangles for each make 8.
    sh = lattice(9);
    EXPECT_EQ(asTriangles(sh)->getNTriangles(), 8);
}

// Coordinates and colour values map linearly onto their Decode ranges; a
// vertex ends on a byte boundary.
TEST(GfxGouraudTriangleShading, DecodeMapping) {
    BitString b;
    // 2-bit flag, 4-bit coordinates, 4-bit colour values: 18 bits, padded
    unsigned int fields[][5] = {{0, 0, 15, 0, 15}, {0, 15, 0, 5, 10}, {0, 5, 10, 15, 0}};
    // Only two colour values are written, but Decode has three colour pairs, so the reader takes 2
    // + 5 x 4 = 22 bits and draws the third value from the padding. Both 18 and 22 bits round up
    // to three bytes, which keeps the vertices in step. The third component is not checked below.
    for (auto &f : fields) {
        b.put(f[0], 2);
        b.put(f[1], 4);
        b.put(f[2], 4);
        b.put(f[3], 4);
        b.put(f[4], 4);
        b.align();
    }
    Sh sh = parseMesh(4,
                      "/ColorSpace [/CalRGB << /WhitePoint [1 1 1] >>] /BitsPerCoordinate 4 "
                      "/BitsPerComponent 4 /BitsPerFlag 2 "
                      "/Decode [-1 2 100 130 0 1 -3 0 0 1]",
                      b.bytes());
    GfxGouraudTriangleShading *t = asTriangles(sh);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getNTriangles(), 1);
    double x[3], y[3], c[3][gfxMeshMaxComps];
    t->getTriangle(0, &x[0], &y[0], c[0], &x[1], &y[1], c[1], &x[2], &y[2], c[2]);
    // A 4-bit value v maps to min + v x (max - min) / 15, so 15 reaches the maximum exactly. For
    // the third vertex x is -1 + 5 x 3 / 15 = 0 and y is 100 + 10 x 30 / 15 = 120.
    EXPECT_DOUBLE_EQ(x[0], -1);
    EXPECT_DOUBLE_EQ(y[0], 130);
    EXPECT_DOUBLE_EQ(x[1], 2);
    EXPECT_DOUBLE_EQ(y[1], 100);
    EXPECT_DOUBLE_EQ(x[2], 0);
    EXPECT_DOUBLE_EQ(y[2], 120);
    EXPECT_DOUBLE_EQ(c[0][0], 0);
    EXPECT_DOUBLE_EQ(c[0][1], 0);
    // The second vertex has colour values 5 and 10: 5 / 15 over 0 to 1 is a third, and -3 + 10 x 3
    // / 15 is -1. Negative Decode bounds are kept, not clamped to the colour range.
    EXPECT_DOUBLE_EQ(c[1][0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(c[1][1], -1);
    EXPECT_DOUBLE_EQ(c[2][0], 1);
    EXPECT_DOUBLE_EQ(c[2][1], -3);
    // The box is that of the decoded coordinates, not of the raw 4-bit values.
    double x0, y0, x1, y1;
    t->getMeshBBox(&x0, &y0, &x1, &y1);
    EXPECT_DOUBLE_EQ(x0, -1);
    EXPECT_DOUBLE_EQ(y0, 100);
    EXPECT_DOUBLE_EQ(x1, 2);
    EXPECT_DOUBLE_EQ(y1, 130);
}

// 32-bit coordinates are four whole bytes read as an unsigned value.
TEST(GfxGouraudTriangleShading, ThirtyTwoBitCoordinates) {
    // The three values are the largest, the first with the top bit set, and zero. Read as signed,
    // the first two would turn negative and land outside the Decode range.
    BitString b;
    unsigned int xs[] = {0xffffffffu, 0x80000000u, 0};
    for (unsigned int x : xs) {
        b.put(0, 8);
        b.put(x, 32);
        b.put(x, 32);
        b.put(0, 8);
    }
    Sh sh = parseMesh(4,
                      "/ColorSpace /DeviceGray /BitsPerCoordinate 32 /BitsPerComponent 8 "
                      "/BitsPerFlag 8 /Decode [0 1000 -5 5 0 1]",
                      b.bytes());
    GfxGouraudTriangleShading *t = asTriangles(sh);
    ASSERT_NE(t, nullptr);
    double x, y, c[gfxMeshMaxComps];
    t->getVertex(0, &x, &y, c);
    EXPECT_DOUBLE_EQ(x, 1000);
    EXPECT_DOUBLE_EQ(y, 5);
    t->getVertex(1, &x, &y, c);
    // The divisor is 2^32 - 1, not 2^32, so the middle value comes out slightly above 500.
    // Computing the maximum as a 32-bit shift by 32 would be undefined.
    EXPECT_DOUBLE_EQ(x, 2147483648.0 * 1000 / 4294967295.0);
    t->getVertex(2, &x, &y, c);
    EXPECT_DOUBLE_EQ(y, -5);
}

TEST(GfxGouraudTriangleShading, ColorsWithAndWithoutFunctions) {
    // No vertices are needed here, since getColor works on values passed in and uses just the
    // colour space and functions of the shading.
    Sh sh = parseMesh(4,
                      "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                      "/BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1]",
                      "");
    ASSERT_NE(asTriangles(sh), nullptr);
    EXPECT_FALSE(asTriangles(sh)->isParameterized());
    GfxColor color;
    // The 7 is a marker: a component that still holds it afterwards was not written, which is how
    // the fourth one is checked for an RGB space.
    for (int &comp : color.comps) {
        comp = 7;
    }
    double in[gfxMeshMaxComps] = {0.5, 0.25, 1};
    asTriangles(sh)->getColor(in, &color);
    // Colour components are fixed point with 0x10000 for 1.0, so 0.5 becomes 0x8000 and 0.25
    // becomes 0x4000.
    EXPECT_EQ(color.comps[0], 0x8000);
    EXPECT_EQ(color.comps[1], 0x4000);
    EXPECT_EQ(color.comps[2], 0x10000);
    EXPECT_EQ(color.comps[3], 7);

    sh = parseMesh(5,
                   "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                   "/VerticesPerRow 2 /Decode [0 1 0 1 0 1] /Function << /FunctionType 2 "
                   "/Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >>",
                   "");
    GfxGouraudTriangleShading *t = asTriangles(sh);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isParameterized());
    // With a function, only the first input is used as the parameter. At 0.5 the outputs are half
    // of C1, that is 0.5, 0.25 and 0.125, the last being 0x2000.
    t->getColor(in, &color);
    EXPECT_EQ(color.comps[0], 0x8000);
    EXPECT_EQ(color.comps[1], 0x4000);
    EXPECT_EQ(color.comps[2], 0x2000);
    EXPECT_EQ(color.comps[3], 7);
    // This takes the parameter directly. At 1 the function returns C1 itself, so the third
    // component is 0.25, or 0x4000.
    t->getParameterizedColor(1, &color);
    EXPECT_EQ(color.comps[2], 0x4000);
    // Values far outside the colour range are clamped, not converted
    // undefinedly.
    double huge[gfxMeshMaxComps] = {1e300};
    sh = parseMesh(4,
                   "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                   "/BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
                   "");
    // Converting a double beyond the range of int is undefined in C++, so the clamp must come
    // before the conversion. The result is the largest int.
    asTriangles(sh)->getColor(huge, &color);
    EXPECT_EQ(color.comps[0], 0x7fffffff);
}

// The value constructor keeps the mesh it is given, dropping triangles that
// name a missing vertex.
TEST(GfxGouraudTriangleShading, ValueConstructor) {
    // Both arrays are allocated with gmallocn and not freed here, because the shading takes them
    // over. Only the first colour component is filled in, matching the single component passed to
    // the constructor.
    GfxGouraudVertex *v = (GfxGouraudVertex *)gmallocn(3, sizeof(GfxGouraudVertex));
    for (int i = 0; i < 3; ++i) {
        v[i].x = 10 * i;
        v[i].y = i;
        v[i].color[0] = 0.5 * i;
    }
    int(*tri)[3] = (int(*)[3])gmallocn(3, sizeof(int[3]));
    // The two bad triangles cover both ends of the index range: 3 is one past the last vertex and
    // -1 is below the first. Dropping them leaves the vertices untouched, so vertex 2 still has
    // colour 0.5 x 2 = 1.
    int tris[3][3] = {{0, 1, 2}, {0, 1, 3}, {2, -1, 0}};
    memcpy(tri, tris, sizeof(tris));
    GfxGouraudTriangleShading sh(4, v, 3, tri, 3, 1, nullptr, 0);
    EXPECT_EQ(sh.getNVertices(), 3);
    EXPECT_EQ(triangleIndices(&sh), (Tris{{0, 1, 2}}));
    double x, y, c[gfxMeshMaxComps];
    sh.getVertex(2, &x, &y, c);
    EXPECT_EQ(c[0], 1);
}

//------------------------------------------------------------------------
// patch meshes
//------------------------------------------------------------------------

// Control points of a test patch: p_ij = (10 i + j, 50 + 10 j + i).
double px(int i, int j) {
    // Both coordinates are linear in i and j and stay at or below 83, so they fit a byte even with
    // the 100 that firstPatch adds to the inner points.
    return 10 * i + j;
}
double py(int i, int j) {
    return 50 + 10 * j + i;
}

// The stream order walks round the edge from p00 through p03, p33 and p30, with corners at entries
// 0, 3, 6 and 9. The first four entries form the edge that a sharing patch leaves out, so such a
// patch starts at entry 4.
const int boundaryOrder[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                  {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
// A tensor patch sends these after the twelve boundary points, whereas a Coons patch has them
// computed from its boundary.
const int innerOrder[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};

// The first patch: points p_ij, corner values c00 10, c03 20, c33 30, c30 40
// (over 255).
void firstPatch(BitString *b, int type) {
    // The size is one flag byte, 24 bytes of boundary points and 4 of colour, so 29 in all; a
    // tensor patch adds 8. Tests that cut the data short or count patches depend on these sizes.
    b->put(0, 8);
    for (auto &p : boundaryOrder) {
        b->put((unsigned)px(p[0], p[1]), 8);
        b->put((unsigned)py(p[0], p[1]), 8);
    }
    if (type == 7) {
        for (auto &p : innerOrder) {
            // The shift by 100 sets these points apart from the linear ones a Coons computation
            // would give, so reading them can be told from computing them.
            b->put((unsigned)px(p[0], p[1]) + 100, 8);
            b->put((unsigned)py(p[0], p[1]) + 100, 8);
        }
    }
    for (int c : {10, 20, 30, 40}) {
        b->put(c, 8);
    }
}

TEST(GfxPatchMeshShading, CoonsPatchPointsCornersAndInnerPoints) {
    BitString b;
    firstPatch(&b, 6);
    ErrorCollector errors;
    Sh sh = parseMesh(6, byteFields, b.bytes());
    GfxPatchMeshShading *p = asPatches(sh);
    ASSERT_NE(p, nullptr) << errors.dump();
    ASSERT_EQ(p->getNPatches(), 1);
    GfxPatch patch;
    p->getPatch(0, &patch);
    // y is read through Decode [0 510]: twice the value read.
    for (int i = 0; i < 4; ++i) {
        // The twelve boundary points are only copied through Decode; the four inner ones come from
        // a formula with a division, hence the small tolerance.
        for (int j = 0; j < 4; ++j) {
            // the inner points of a linear boundary come out linear
            EXPECT_NEAR(patch.x[i][j], px(i, j), 1e-12) << i << j;
            EXPECT_NEAR(patch.y[i][j], 2 * py(i, j), 1e-12) << i << j;
        }
    }
    // The colour indices name corners, not points: color[a][b] belongs to p at (3a, 3b), so the
    // stream order 10, 20, 30, 40 lands at 00, 01, 11, 10.
    EXPECT_DOUBLE_EQ(patch.color[0][0][0], 10 / 255.0);
    EXPECT_DOUBLE_EQ(patch.color[0][1][0], 20 / 255.0);
    EXPECT_DOUBLE_EQ(patch.color[1][1][0], 30 / 255.0);
    EXPECT_DOUBLE_EQ(patch.color[1][0][0], 40 / 255.0);
    // A gray patch has one component, and the unused ones are expected to be zero rather than left
    // as they were.
    EXPECT_EQ(patch.color[0][0][1], 0);
}

TEST(GfxPatchMeshShading, TensorPatchReadsItsInnerPoints) {
    BitString b;
    firstPatch(&b, 7);
    Sh sh = parseMesh(7, byteFields, b.bytes());
    GfxPatchMeshShading *p = asPatches(sh);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->getNPatches(), 1);
    GfxPatch patch;
    p->getPatch(0, &patch);
    // Exact comparison is possible since the points are read, not computed. For p11 that gives x =
    // 11 + 100 = 111, where a computed point would be 11.
    for (auto &q : innerOrder) {
        EXPECT_EQ(patch.x[q[0]][q[1]], px(q[0], q[1]) + 100);
        EXPECT_EQ(patch.y[q[0]][q[1]], 2 * (py(q[0], q[1]) + 100));
    }
    EXPECT_EQ(patch.x[3][3], 33);
}

// Flags 1 to 3 take the first edge and two corners from the previous
// patch; only the low two bits of a flag count.
TEST(GfxPatchMeshShading, SharedEdges) {
    // The new p00 to p03 run along the previous edge in stream order, starting at the corner the
    // flag selects. Flag 1 takes the edge from p03 to p33, so the corner values 20 and 30 come
    // along. Flag 5 is binary 101, whose low two bits are 01, so it must act as flag 1.
    struct {
        int flag;
        int edge[4][2];  // previous points that become p00 p01 p02 p03
        int corners[2];  // previous corner values that become c00, c03
    } cases[] = {
        {1, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, {20, 30}},
        {5, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, {20, 30}},
        {2, {{3, 3}, {3, 2}, {3, 1}, {3, 0}}, {30, 40}},
        {3, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}, {40, 10}},
    };
    for (int type : {6, 7}) {
        for (auto &c : cases) {
            BitString b;
            firstPatch(&b, type);
            b.put(c.flag, 8);
            // the remaining points in stream order, (200 + k, 100 + k)
            int nPoints = type == 6 ? 8 : 12;
            // Four of the 12 or 16 points are inherited, which leaves 8 or 12 to send. The values
            // start at 200 for x and 100 for y, well away from the first patch, so a point taken
            // from the wrong place shows up.
            for (int k = 0; k < nPoints; ++k) {
                b.put(200 + k, 8);
                b.put(100 + k, 8);
            }
            b.put(50, 8);  // c33
            b.put(60, 8);  // c30
            Sh sh = parseMesh(type, byteFields, b.bytes());
            GfxPatchMeshShading *p = asPatches(sh);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(p->getNPatches(), 2) << type << " " << c.flag;
            GfxPatch prev, patch;
            p->getPatch(0, &prev);
            p->getPatch(1, &patch);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(patch.x[0][k], prev.x[c.edge[k][0]][c.edge[k][1]]) << c.flag << k;
                EXPECT_EQ(patch.y[0][k], prev.y[c.edge[k][0]][c.edge[k][1]]) << c.flag << k;
            }
            for (int k = 0; k < nPoints; ++k) {
                // Sent points fill the boundary from its fifth entry, then the inner points. For
                // type 6 the loop ends at the boundary; the computed inner points have a test of
                // their own.
                const int *q = k < 8 ? boundaryOrder[4 + k] : innerOrder[k - 8];
                EXPECT_EQ(patch.x[q[0]][q[1]], 200 + k);
                EXPECT_EQ(patch.y[q[0]][q[1]], 2 * (100 + k));
            }
            EXPECT_DOUBLE_EQ(patch.color[0][0][0], c.corners[0] / 255.0);
            EXPECT_DOUBLE_EQ(patch.color[0][1][0], c.corners[1] / 255.0);
            EXPECT_DOUBLE_EQ(patch.color[1][1][0], 50 / 255.0);
            EXPECT_DOUBLE_EQ(patch.color[1][0][0], 60 / 255.0);
        }
    }
}

// The inner points of a Coons patch sharing an edge are computed too.
TEST(GfxPatchMeshShading, CoonsInnerPointsOfASharedEdgePatch) {
    BitString b;
    firstPatch(&b, 6);
    b.put(1, 8);
    // These fill p13, p23, p33, p32, p31, p30, p20 and p10 with x = 100 to 107. The flag 1 above
    // supplies p00 to p03 from the first patch's p03, p13, p23 and p33, which are 3, 13, 23 and
    // 33.
    for (int k = 0; k < 8; ++k) {
        b.put(100 + k, 8);
        b.put(0, 8);
    }
    // One 16-bit zero stands for the two colour bytes a sharing patch must still send.
    b.put(0, 16);
    Sh sh = parseMesh(6, byteFields, b.bytes());
    ASSERT_EQ(asPatches(sh)->getNPatches(), 2);
    GfxPatch patch;
    // The inherited edge has to be in place before the inner points are computed. Here p11 is (-12
    // + 720 - 276 + 612 - 102) / 9 = 942 / 9, about 104.67; stale or zero edge points would give
    // another value.
    asPatches(sh)->getPatch(1, &patch);
    // p00 3, p01 13, p03 33, p10 107, p13 100, p30 105, p31 104, p33 102
    EXPECT_NEAR(patch.x[1][1],
                (-4 * 3 + 6 * (13 + 107) - 2 * (33 + 105) + 3 * (104 + 100) - 102) / 9.0, 1e-12);
}

TEST(GfxPatchMeshShading, FirstPatchMustNotShareAnEdge) {
    // The data is complete for a sharing patch, with 8 points and 2 colours, so a shortage of
    // bytes cannot explain the refusal. With no earlier patch to take an edge from, the whole
    // shading is rejected, unlike an incomplete last patch, which is merely dropped.
    BitString b;
    b.put(1, 8);
    for (int k = 0; k < 8 * 2 + 2; ++k) {
        b.put(0, 8);
    }
    ErrorCollector errors;
    EXPECT_EQ(parseMesh(6, byteFields, b.bytes()), nullptr);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"Invalid patch in patch mesh shading"});
}

TEST(GfxPatchMeshShading, IncompletePatchIsDropped) {
    BitString b;
    firstPatch(&b, 6);
    firstPatch(&b, 6);
    std::string data = b.bytes();
    // Removes the last colour byte of the second patch, so all its points can be read and it still
    // must not count.
    data.resize(data.size() - 1);
    Sh sh = parseMesh(6, byteFields, data);
    ASSERT_NE(asPatches(sh), nullptr);
    EXPECT_EQ(asPatches(sh)->getNPatches(), 1);
    double x0, y0, x1, y1;
    asPatches(sh)->getMeshBBox(&x0, &y0, &x1, &y1);
    // The box spans the decoded control points of the remaining patch: x from 0 to 33 and y from 2
    // x 50 to 2 x 83.
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 100);
    EXPECT_EQ(x1, 33);
    EXPECT_EQ(y1, 166);
}

//------------------------------------------------------------------------
// copies and hostile meshes
//------------------------------------------------------------------------

// Type 4 vertices of byte fields continuing one strip: n vertices, n - 2
// triangles.
std::string longStrip(int n) {
    std::string data;
    data.reserve((size_t)n * 4);
    // The first three vertices have flag 0 to open the strip and the rest flag 1, so every vertex
    // from the third on closes a triangle. Coordinates repeat every 256 vertices, which also lets
    // the data deflate well.
    for (int i = 0; i < n; ++i) {
        char b = (char)(i & 0xff);
        char v[4] = {(char)(i < 3 ? 0 : 1), b, b, b};
        data.append(v, 4);
    }
    return data;
}

// A million vertices from a deflated stream of a few kilobytes: the mesh
// holds exactly what was read, and copies share it.
TEST(GfxMeshShadingHostile, MillionVerticesFromASmallStream) {
    const int n = 1000000;
    std::string raw = longStrip(n);
    // Guards the premise of the test: the input must be small for the size of the mesh to mean
    // anything.
    ASSERT_LT(varntest::PdfWriter::deflate(raw).size(), 100000u);
    Sh sh = parseMesh(4, byteFields, raw, true);
    GfxGouraudTriangleShading *t = asTriangles(sh);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getNVertices(), n);
    EXPECT_EQ(t->getNTriangles(), n - 2);

    // A thousand separate copies of a million vertices would need vast memory, so this loop is
    // practical only while copies share the mesh.
    std::vector<Sh> copies;
    for (int i = 0; i < 1000; ++i) {
        copies.emplace_back(sh->copy());
    }
    // The original goes first, so the mesh has to live on for the copies that still refer to it.
    sh.reset();
    GfxGouraudTriangleShading *last = asTriangles(copies.back());
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->sharesMeshWith(asTriangles(copies.front())));
    EXPECT_EQ(last->getNTriangles(), n - 2);
    double x[3], y[3], c[3][gfxMeshMaxComps];
    // Flag 1 makes the last triangle (n-3, n-2, n-1), so its third corner is vertex 999999, whose
    // low byte is 63. Reading it proves that the end of the mesh was stored, not just counted.
    last->getTriangle(n - 3, &x[0], &y[0], c[0], &x[1], &y[1], c[1], &x[2], &y[2], c[2]);
    EXPECT_EQ(x[2], (n - 1) & 0xff);
    EXPECT_DOUBLE_EQ(c[2][0], ((n - 1) & 0xff) / 255.0);
}

// Past the storage cap reading stops with a report and the mesh keeps what
// fits.
TEST(GfxMeshShadingHostile, StorageIsCapped) {
    // lattice vertices of one bit per field, a byte each
    std::string raw(2000000, '\x80');
    ErrorCollector errors;
    Sh sh = parseMesh(5,
                      "/ColorSpace /DeviceGray /BitsPerCoordinate 1 /BitsPerComponent 1 "
                      "/VerticesPerRow 2 /Decode [0 1 0 1 0 1]",
                      raw, true);
    GfxGouraudTriangleShading *t = asTriangles(sh);
    ASSERT_NE(t, nullptr);
    // A gray vertex costs three stored values, x, y and one colour. The two million vertices
    // supplied have to exceed this limit, so raising the cap far enough calls for more data here.
    int maxVertices = gfxMeshMaxValues / 3;
    EXPECT_EQ(t->getNVertices(), maxVertices);
    // With two vertices a row there are maxVertices / 2 rows and one cell between each
    // neighbouring pair, giving two triangles for each gap.
    EXPECT_EQ(t->getNTriangles(), 2 * (maxVertices / 2 - 1));
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Too many vertices in mesh shading; the rest is ignored"});

    // patches: 29 bytes each, 36 values kept
    std::string patch(29, '\0');
    std::string patches;
    // A patch is stored as 16 points and 4 gray corner values, 16 x 2 + 4 = 36 values, although
    // only 12 points are sent. Ten patches beyond the cap are enough to trigger the report. The
    // zero flag byte makes each patch independent of the one before.
    for (int i = 0; i < gfxMeshMaxValues / 36 + 10; ++i) {
        patches += patch;
    }
    errors.clear();
    sh = parseMesh(6, byteFields, patches, true);
    ASSERT_NE(asPatches(sh), nullptr);
    EXPECT_EQ(asPatches(sh)->getNPatches(), gfxMeshMaxValues / 36);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Too many patches in mesh shading; the rest is ignored"});
    Sh copy(sh->copy());
    EXPECT_TRUE(asPatches(copy)->sharesMeshWith(asPatches(sh)));
}

// A lattice row longer than the data, or a huge row count, costs nothing.
TEST(GfxMeshShadingHostile, HugeRowsAndFieldWidths) {
    // At three bytes a vertex the 300 bytes give 100 vertices, far short of one row. The huge row
    // length must not be used to size an allocation or be multiplied in int, where it would
    // overflow.
    ErrorCollector errors;
    Sh sh = parseMesh(5,
                      "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                      "/VerticesPerRow 2147483647 /Decode [0 1 0 1 0 1]",
                      std::string(300, 'x'));
    ASSERT_NE(asTriangles(sh), nullptr);
    EXPECT_EQ(asTriangles(sh)->getNVertices(), 100);
    EXPECT_EQ(asTriangles(sh)->getNTriangles(), 0);
    // Widths this large have to be refused before a bit count is summed or a shift is made from
    // them.
    EXPECT_EQ(parseMesh(4,
                        "/ColorSpace /DeviceGray /BitsPerCoordinate 2147483647 /BitsPerComponent "
                        "2147483647 /BitsPerFlag 2147483647 /Decode [0 1 0 1 0 1]",
                        "abc"),
              nullptr);
}

}  // namespace

namespace {

// Walks everything a fill reads of a parsed mesh shading.
void walkMesh(GfxShading *sh) {
    // The values read are thrown away, because making the calls is itself the check. Every
    // triangle or patch is visited, with one colour converted for each.
    GfxColor color;
    // The two branches suffice since parseMesh is called here with types 4 to 7 only; any other
    // type would reach the patch cast.
    if (sh->getType() <= 5) {
        auto *t = static_cast<GfxGouraudTriangleShading *>(sh);
        for (int i = 0; i < t->getNTriangles(); ++i) {
            double x[3], y[3], c[3][gfxMeshMaxComps];
            t->getTriangle(i, &x[0], &y[0], c[0], &x[1], &y[1], c[1], &x[2], &y[2], c[2]);
            t->getColor(c[0], &color);
        }
    } else {
        auto *p = static_cast<GfxPatchMeshShading *>(sh);
        for (int i = 0; i < p->getNPatches(); ++i) {
            GfxPatch patch;
            p->getPatch(i, &patch);
            p->getColor(patch.color[1][1], &color);
        }
    }
}

// Seeded random dictionaries and data for every mesh type: whatever the
// parser makes of them, reading the result stays within bounds.
TEST(GfxMeshShadingHostile, RandomDictionariesAndData) {
    const char *colorSpaces[] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Pattern",
                                 "[/Indexed /DeviceRGB 1 <000000ffffff>]"};
    const char *functions[] = {
        "", "/Function << /FunctionType 2 /Domain [0 1] /N 1 >>",
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>",
        "/Function [<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] "
        "/N 2 >> << /FunctionType 2 /Domain [0 1] /N 3 >>]"};
    // A fixed seed and an own generator give the same number sequence on each run, so a failure
    // can be repeated. Unsigned arithmetic wraps by definition, and the low eight bits are shifted
    // out because they repeat with a short period in this kind of generator.
    unsigned int seed = 12345;
    auto next = [&seed](unsigned int n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int parsed = 0;
    ErrorCollector errors;
    for (int round = 0; round < 4000; ++round) {
        // The Decode array gets 4 to 15 numbers, so it may have no colour pair, an odd number at
        // the end or more pairs than the colour space wants.
        int type = 4 + (int)next(4);
        int nDecode = 4 + (int)next(12);
        std::string decode = "[";
        for (int i = 0; i < nDecode; ++i) {
            // Bounds run from -100 to 99 independently, so a range may be reversed or empty.
            decode += " " + std::to_string((int)next(200) - 100);
        }
        decode += "]";
        // Bit widths and the row length are drawn from their permitted ranges on purpose:
        // otherwise most rounds would end at those checks and not reach the colour rules or the
        // mesh data.
        std::string entries =
            std::string("/ColorSpace ") + colorSpaces[next(5)] + " /BitsPerCoordinate " +
            std::to_string(1 + next(32)) + " /BitsPerComponent " + std::to_string(1 + next(16)) +
            " /BitsPerFlag " + std::to_string(2 + next(7)) + " /VerticesPerRow " +
            std::to_string(2 + next(5)) + " /Decode " + decode + " " + functions[next(4)];
        // Lengths from 0 to 599 bytes include no data at all and data ending in the middle of a
        // vertex or patch.
        std::string data(next(600), '\0');
        for (char &c : data) {
            c = (char)next(256);
        }
        Sh sh = parseMesh(type, entries, data);
        if (sh) {
            ++parsed;
            walkMesh(sh.get());
            // The mesh is walked again through the copy once the original is gone, which would
            // expose a copy that borrows from it without sharing ownership.
            Sh copy(sh->copy());
            sh.reset();
            walkMesh(copy.get());
        }
    }
    // Refused dictionaries are fine, but if nearly all were refused the walks would prove nothing,
    // so at least 401 of the 4000 rounds must yield a mesh.
    EXPECT_GT(parsed, 400);
}

}  // namespace
