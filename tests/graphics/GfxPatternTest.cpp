// Tiling and shading patterns: parsing with its defaults and messages,
// copies, and the blend-mode scan over a tiling pattern's resources.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "graphics/GfxPattern.h"
#include "graphics/GfxShading.h"
#include "pdf/Dict.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"
#include "support/ObjectMaker.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::ObjectMaker;

namespace {

// Turns short pieces of PDF object text into patterns and checks the values, messages and sharing
// that result. The parsing and copying tests go through parsePattern, which needs no document, and
// then through asTiling or asShading, which give null for the wrong kind so that a test can stop
// before reading fields. The blend-mode tests instead build a whole document in memory, because
// their resources refer to other objects by number. Where a test counts messages, its
// ErrorCollector is created before the parse it watches. Pat owns each pattern, and the typed
// pointers taken from it are only borrowed.
typedef std::unique_ptr<GfxPattern> Pat;

// A pattern from its object text, reached through a reference to 12 0.
Pat parsePattern(const std::string &text) {
    // The source object is freed before the pattern is returned, so everything the tests read
    // later must be held by the pattern itself. The reference is made by hand and names no real
    // object; it only gives the tests a known number, 12, to find again as the content stream
    // reference.
    ObjectMaker maker;
    Object obj, ref;
    maker.parse(text, &obj);
    ref.initRef(12, 0);
    Pat pat(GfxPattern::parse(&ref, &obj));
    obj.free();
    return pat;
}

// A tiling pattern stream with the given dictionary entries.
std::string tiling(const std::string &entries) {
    // The stream body is empty because parsing looks only at the dictionary. No entry is filled in
    // here except PatternType and Length, so whatever a test leaves out reaches the parser as
    // missing.
    return "<< /PatternType 1 " + entries + " /Length 0 >>\nstream\n\nendstream";
}

// The type is checked before the cast, since static_cast would accept a shading pattern without
// complaint. The result belongs to pat and dangles once pat is reset.
GfxTilingPattern *asTiling(const Pat &pat) {
    return pat && pat->getType() == 1 ? static_cast<GfxTilingPattern *>(pat.get()) : nullptr;
}

GfxShadingPattern *asShading(const Pat &pat) {
    return pat && pat->getType() == 2 ? static_cast<GfxShadingPattern *>(pat.get()) : nullptr;
}

// Only as many elements as want lists are read, and the length of got is not known here, so a
// caller must not list more than the array holds. A mismatch does not stop the loop, so one
// failure shows all the wrong elements.
void expectArray(const double *got, std::initializer_list<double> want) {
    int i = 0;
    for (double w : want) {
        EXPECT_DOUBLE_EQ(got[i], w) << "element " << i;
        ++i;
    }
}

// The function gives no C0 or C1, so the PDF defaults apply and the gray runs from 0 to 1. The
// colour check in CopiesShareTheShading relies on this.
const char *axialShading =
    "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>";

//------------------------------------------------------------------------
// tiling patterns
//------------------------------------------------------------------------

TEST(GfxTilingPattern, ParsesEveryEntry) {
    ErrorCollector errors;
    Pat pat =
        parsePattern(tiling("/PaintType 2 /TilingType 3 /BBox [-1 -2 30 40] /XStep 12.5 "
                            "/YStep -7 /Resources << /Font << >> >> /Matrix [2 0 0 3 4 5]"));
    GfxTilingPattern *t = asTiling(pat);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    EXPECT_EQ(t->getPaintType(), 2);
    EXPECT_EQ(t->getTilingType(), 3);
    expectArray(t->getBBox(), {-1, -2, 30, 40});
    EXPECT_DOUBLE_EQ(t->getXStep(), 12.5);
    EXPECT_DOUBLE_EQ(t->getYStep(), -7);
    EXPECT_TRUE(t->getResDict()->isDict());
    expectArray(t->getMatrix(), {2, 0, 0, 3, 4, 5});
    // The number comes from the reference handed to parse, not from the dictionary text.
    ASSERT_TRUE(t->getContentStreamRef()->isRef());
    EXPECT_EQ(t->getContentStreamRef()->getRefNum(), 12);
}

// Every bad entry falls back to its default with its own message; PaintType
// and TilingType only warn.
TEST(GfxTilingPattern, BadEntriesFallBackWithTheirMessages) {
    // Each entry is wrong in its own way: a real for an integer, a name for an integer, three
    // numbers for a BBox, a string for a number, no YStep at all, and an integer for a dictionary.
    // Matrix is missing too, but that is legal and adds no message.
    ErrorCollector errors;
    Pat pat =
        parsePattern(tiling("/PaintType 1.5 /TilingType /Two /BBox [0 0 5] /XStep (a) "
                            "/Resources 7"));
    GfxTilingPattern *t = asTiling(pat);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getPaintType(), 1);
    EXPECT_EQ(t->getTilingType(), 1);
    expectArray(t->getBBox(), {0, 0, 1, 1});
    EXPECT_DOUBLE_EQ(t->getXStep(), 1);
    EXPECT_DOUBLE_EQ(t->getYStep(), 1);
    EXPECT_TRUE(t->getResDict()->isNull());
    expectArray(t->getMatrix(), {1, 0, 0, 1, 0, 0});

    // Listed in the order the parser reports them, because the loop below compares by index.
    struct {
        ErrorCategory category;
        const char *message;
    } want[] = {
        {errSyntaxWarning, "Invalid or missing PaintType in pattern"},
        {errSyntaxWarning, "Invalid or missing TilingType in pattern"},
        {errSyntaxError, "Invalid or missing BBox in pattern"},
        {errSyntaxError, "Invalid or missing XStep in pattern"},
        {errSyntaxError, "Invalid or missing YStep in pattern"},
        {errSyntaxError, "Invalid or missing Resources in pattern"},
    };
    auto recs = errors.records();
    // A fatal check, since a longer list of records would make the loop read past the end of want.
    ASSERT_EQ(recs.size(), sizeof(want) / sizeof(want[0])) << errors.dump();
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].category, want[i].category) << i;
        EXPECT_EQ(recs[i].message, want[i].message);
        // The messages carry no file position, which shows as -1.
        EXPECT_EQ(recs[i].pos, -1);
    }
}

TEST(GfxTilingPattern, ArrayElementsThatAreNotNumbersKeepTheirDefaults) {
    ErrorCollector errors;
    // The BBox has the right length, so it is accepted, and only its third element, a name, stays
    // at the default from [0 0 1 1]: the result is 2 3 1 9. A BBox of the wrong length, as in the
    // test above, is dropped whole and reported.
    Pat pat =
        parsePattern(tiling("/PaintType 1 /TilingType 1 /BBox [2 3 /W 9] /XStep 1 /YStep 1 "
                            "/Resources << >> /Matrix [5 6 7 8 9]"));
    GfxTilingPattern *t = asTiling(pat);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    expectArray(t->getBBox(), {2, 3, 1, 9});
    // A Matrix of five elements is ignored without a message.
    expectArray(t->getMatrix(), {1, 0, 0, 1, 0, 0});
}

TEST(GfxTilingPattern, CopyKeepsEveryValue) {
    Pat pat =
        parsePattern(tiling("/PaintType 2 /TilingType 2 /BBox [0 0 8 9] /XStep 8 /YStep 9 "
                            "/Resources << /A 1 >> /Matrix [1 2 3 4 5 6]"));
    ASSERT_NE(asTiling(pat), nullptr);
    Pat copy(pat->copy());
    // The original goes first, so the checks below fail if the copy still leans on its resources
    // or reference.
    pat.reset();
    GfxTilingPattern *t = asTiling(copy);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getPaintType(), 2);
    EXPECT_EQ(t->getTilingType(), 2);
    expectArray(t->getBBox(), {0, 0, 8, 9});
    EXPECT_DOUBLE_EQ(t->getXStep(), 8);
    expectArray(t->getMatrix(), {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(t->getResDict()->isDict());
    EXPECT_EQ(t->getResDict()->getDict()->getLength(), 1);
    EXPECT_EQ(t->getContentStreamRef()->getRefNum(), 12);
}

// Objects that are no pattern give null without a message.
TEST(GfxPattern, NoPatternWithoutAMessage) {
    // PatternType must be an integer object, so 1.0 is refused although its value is 1.
    const char *cases[] = {
        "<< /PatternType 3 >>",
        "<< /PatternType 1.0 >>",
        "<< >>",
        "[1 2]",
        "/Name",
        // a tiling pattern must be a stream, a shading pattern a dictionary
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /XStep 1 /YStep 1 /Resources << >> >>",
        "<< /PatternType 2 /Length 0 >>\nstream\n\nendstream",
    };
    for (const char *text : cases) {
        // A fresh collector for each case keeps a message from one text out of the count of the
        // next.
        ErrorCollector errors;
        EXPECT_EQ(parsePattern(text), nullptr) << text;
        EXPECT_EQ(errors.count(), 0) << text << "\n" << errors.dump();
    }
}

//------------------------------------------------------------------------
// shading patterns
//------------------------------------------------------------------------

TEST(GfxShadingPattern, ParsesShadingAndMatrix) {
    ErrorCollector errors;
    Pat pat = parsePattern(std::string("<< /PatternType 2 /Shading ") + axialShading +
                           " /Matrix [1 0 0 -1 0 792] >>");
    GfxShadingPattern *s = asShading(pat);
    ASSERT_NE(s, nullptr) << errors.dump();
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    ASSERT_NE(s->getShading(), nullptr);
    EXPECT_EQ(s->getShading()->getType(), 2);
    expectArray(s->getMatrix(), {1, 0, 0, -1, 0, 792});

    // Without a Matrix, pattern space falls back to the identity.
    Pat noMatrix = parsePattern(std::string("<< /PatternType 2 /Shading ") + axialShading + " >>");
    ASSERT_NE(asShading(noMatrix), nullptr);
    expectArray(asShading(noMatrix)->getMatrix(), {1, 0, 0, 1, 0, 0});
}

// The shading parser says why; the pattern adds nothing.
TEST(GfxShadingPattern, BadShadingGivesNoPattern) {
    ErrorCollector errors;
    EXPECT_EQ(parsePattern("<< /PatternType 2 /Shading << /ShadingType 9 >> >>"), nullptr);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"Unknown shading type 9"});
    errors.clear();
    // With no Shading entry there is nothing for the shading parser to object to, so the null
    // comes back silently.
    EXPECT_EQ(parsePattern("<< /PatternType 2 >>"), nullptr);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

// Copies (one per saved graphics state) share the shading, which lives as
// long as the last of them.
TEST(GfxShadingPattern, CopiesShareTheShading) {
    Pat pat = parsePattern(std::string("<< /PatternType 2 /Shading ") + axialShading +
                           " /Matrix [2 0 0 2 1 1] >>");
    ASSERT_NE(asShading(pat), nullptr);
    Pat copy(pat->copy());
    Pat copy2(copy->copy());
    // Taken from a copy of a copy, to show that sharing carries on past the first generation.
    GfxShadingPattern *c = asShading(copy2);
    ASSERT_NE(c, nullptr);
    // Equal pointers, not merely equal values. This has to come before the resets, as it still
    // reads pat.
    EXPECT_EQ(c->getShading(), asShading(pat)->getShading());
    pat.reset();
    copy.reset();
    expectArray(c->getMatrix(), {2, 0, 0, 2, 1, 1});
    GfxColor color;
    // Evaluating a colour uses the shading and its function after two of the three owners are
    // gone. Colour components are fixed point with 0x10000 as 1.0, so the midpoint 0.5 is 0x8000.
    static_cast<GfxAxialShading *>(c->getShading())->getColor(0.5, &color);
    EXPECT_EQ(color.comps[0], 0x8000);
}

//------------------------------------------------------------------------
// blend-mode scan
//------------------------------------------------------------------------

// Object 10 is a tiling pattern whose Resources are given; the others are
// the test's own.
class BlendModeScanTest : public ::testing::Test {
  protected:
    // The map is taken by value, so adding object 10 leaves the caller's map unchanged and one map
    // can serve several calls. Callers must keep number 10 free, as any entry there is
    // overwritten.
    int usesBlendMode(const std::string &resources, std::map<int, std::string> objects) {
        objects[10] =
            "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 "
            "/YStep 1 /Resources " +
            resources + " /Length 0 >>\nstream\n\nendstream";
        doc.reset(new varntest::MemDoc(varntest::objectsDocument("", objects)));
        EXPECT_TRUE(doc->doc->isOk());
        XRef *xref = (*doc)->getXRef();
        Object ref, obj;
        ref.initRef(10, 0);
        ref.fetch(xref, &obj, 0);
        Pat pat(GfxPattern::parse(&ref, &obj));
        obj.free();
        GfxTilingPattern *t = asTiling(pat);
        EXPECT_NE(t, nullptr);
        // A fatal assertion cannot be used in a function that returns a value, so a failed parse
        // gives -1, which matches neither expected answer.
        return t ? t->usesBlendMode(xref) : -1;
    }

    std::unique_ptr<varntest::MemDoc> doc;
};

TEST_F(BlendModeScanTest, BlendModeOfAGraphicsState) {
    // Only a name other than Normal counts as a blend mode here; an array gives 0 even when it
    // starts with Multiply. The G0 and G1 case shows that a state without BM does not end the
    // search, and the Font case that BM counts only within a graphics state.
    struct {
        const char *resources;
        int want;
    } cases[] = {
        {"<< /ExtGState << /G0 << /BM /Multiply >> >> >>", 1},
        {"<< /ExtGState << /G0 << /BM /Normal >> >> >>", 0},
        {"<< /ExtGState << /G0 << /BM [/Multiply /Normal] >> >> >>", 0},
        {"<< /ExtGState << /G0 << /LW 2 >> /G1 << /BM /Screen >> >> >>", 1},
        {"<< /ExtGState 11 0 R >>", 1},
        {"<< /ExtGState << /G0 11 0 R >> >>", 1},
        {"<< /Font << /BM /Multiply >> >>", 0},
        {"<< >>", 0},
    };
    for (auto &c : cases) {
        // Object 11 plays two parts: as the whole ExtGState dictionary it offers the state G, and
        // as a single graphics state it offers its own BM. Either way the answer is 1.
        EXPECT_EQ(usesBlendMode(c.resources, {{11, "<< /G << /BM /Darken >> /BM /Darken >>"}}),
                  c.want)
            << c.resources;
    }
}

// Soft masks, form XObjects and nested patterns lead to further resources.
TEST_F(BlendModeScanTest, FollowsSoftMasksXObjectsAndPatterns) {
    std::map<int, std::string> objects = {
        {11,
         "<< /Subtype /Form /Resources << /ExtGState << /G << /BM /Hue >> >> >> /Length 0 "
         ">>\nstream\n\nendstream"},
        {12, "<< /ExtGState << /G << /BM /Normal >> >> >>"},
        {13, "<< /PatternType 1 /Resources 12 0 R /Length 0 >>\nstream\n\nendstream"},
        {14, "<< /Subtype /Form /Resources 15 0 R /Length 0 >>\nstream\n\nendstream"},
        {15, "<< /ExtGState << /G << /BM /Lighten >> >> >>"},
    };
    EXPECT_EQ(usesBlendMode("<< /XObject << /X 11 0 R >> >>", objects), 1);
    EXPECT_EQ(usesBlendMode("<< /ExtGState << /G << /SMask << /G 11 0 R >> >> >> >>", objects), 1);
    EXPECT_EQ(usesBlendMode("<< /Pattern << /P 13 0 R >> >>", objects), 0);
    // A form whose Resources entry is a reference is scanned too.
    EXPECT_EQ(usesBlendMode("<< /XObject << /X 14 0 R >> >>", objects), 1);
    // Neither a reference to an undefined object nor one with a negative number leads anywhere,
    // and the scan still ends with 0.
    EXPECT_EQ(usesBlendMode("<< /XObject << /X 99 0 R /Y -3 0 R >> >>", objects), 0);
}

// Forms whose resources name each other: each object is scanned once and
// the scan ends.
TEST_F(BlendModeScanTest, CyclesEndTheScan) {
    // Form 11 leads to 12, which names both 11 again and 13. Meeting 11 a second time must not end
    // the whole scan, because the only blend mode lies in 13.
    std::map<int, std::string> objects = {
        {11,
         "<< /Subtype /Form /Resources << /XObject << /B 12 0 R >> >> /Length 0 "
         ">>\nstream\n\nendstream"},
        {12,
         "<< /Subtype /Form /Resources << /XObject << /A 11 0 R /C 13 0 R >> >> /Length 0 "
         ">>\nstream\n\nendstream"},
        {13,
         "<< /Subtype /Form /Resources << /XObject << /A 11 0 R >> /ExtGState << /G << /BM "
         "/Multiply >> >> >> /Length 0 >>\nstream\n\nendstream"},
    };
    EXPECT_EQ(usesBlendMode("<< /XObject << /A 11 0 R >> >>", objects), 1);
    // With the blend mode gone from 13, each path leads back to a form already seen, so the scan
    // has to run dry and answer 0.
    objects[13] =
        "<< /Subtype /Form /Resources << /XObject << /A 11 0 R >> >> /Length 0 "
        ">>\nstream\n\nendstream";
    EXPECT_EQ(usesBlendMode("<< /XObject << /A 11 0 R >> >>", objects), 0);
}

// A chain of thousands of forms, each using the next, neither recurses
// without bound nor takes long.
TEST_F(BlendModeScanTest, LongChainsAreBounded) {
    std::map<int, std::string> objects;
    const int n = 5000;
    // Object 11 + i uses object 12 + i, so the forms 11 to 5010 make one chain ending at 5011,
    // which alone has a blend mode.
    for (int i = 0; i < n; ++i) {
        objects[11 + i] = "<< /Subtype /Form /Resources << /XObject << /N " +
                          std::to_string(12 + i) + " 0 R >> >> /Length 0 >>\nstream\n\nendstream";
    }
    objects[11 + n] =
        "<< /Subtype /Form /Resources << /ExtGState << /G << /BM /Multiply >> >> "
        ">> /Length 0 >>\nstream\n\nendstream";
    // Too deep to be looked at.
    EXPECT_EQ(usesBlendMode("<< /XObject << /N 11 0 R >> >>", objects), 0);
    // Starting at 5008, the chain is 5008, 5009, 5010, 5011: three links, well within the depth
    // limit. This shows that the 0 above comes from the depth and not from a broken chain.
    EXPECT_EQ(
        usesBlendMode("<< /XObject << /N " + std::to_string(11 + n - 3) + " 0 R >> >>", objects),
        1);
}

}  // namespace
