// Pages and their attributes: boxes, rotation, user unit and resources with
// their inheritance, the page entries, the slice geometry and the display
// sequence on an output device.
#include "pdf/Page.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"
#include "interactive/Annot.h"
#include "interactive/Link.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Lexer.h"
#include "pdf/PDFDoc.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::PdfWriter;

namespace {

// A direct object parsed from text, without a cross-reference table.
class Parsed {
  public:
    // The text is copied into text_ first and the stream is given a pointer into that copy, so the
    // bytes stay put for as long as this object lives. The false passed to the parser turns stream
    // parsing off, so a dictionary stays a dictionary whatever follows it.
    explicit Parsed(const std::string &text) : text_(text) {
        Object nullObj;
        nullObj.initNull();
        Stream *s = new MemStream(&text_[0], 0, (unsigned int)text_.size(), &nullObj);
        Parser parser(nullptr, new Lexer(nullptr, s), false);
        parser.getObj(&obj_);
    }
    // Drops this object's hold on the parsed value. A pointer obtained from dict() must not be
    // used after this unless someone else has taken a reference of their own.
    ~Parsed() { obj_.free(); }
    // The pointer is borrowed from obj_. Text that does not parse to a dictionary gives null,
    // which the helpers below would pass straight on to PageAttrs.
    Dict *dict() { return obj_.isDict() ? obj_.getDict() : nullptr; }

  private:
    std::string text_;
    Object obj_;
};

// A plain aggregate, so that expected corners can be written as a braced list at the call, lower
// left corner first and upper right second.
struct Box {
    double x1, y1, x2, y2;
};

// Uses EXPECT rather than ASSERT so that one failing run reports all the coordinates that differ.
// DOUBLE_EQ allows for rounding in the last places, which matters for boxes computed from a
// resolution.
void expectBox(const Box &expected, PDFRectangle *r) {
    EXPECT_DOUBLE_EQ(expected.x1, r->x1);
    EXPECT_DOUBLE_EQ(expected.y1, r->y1);
    EXPECT_DOUBLE_EQ(expected.x2, r->x2);
    EXPECT_DOUBLE_EQ(expected.y2, r->y2);
}

// Builds the attributes of a node without a parent, so absent entries take their defaults. The
// Parsed object is gone when this returns, so the tests also depend on PageAttrs keeping its own
// hold on everything it reads later, such as the resources.
std::unique_ptr<PageAttrs> rootAttrs(const std::string &dictText) {
    Parsed p(dictText);
    return std::unique_ptr<PageAttrs>(new PageAttrs(nullptr, p.dict(), nullptr));
}

// The same for a node below parent, whose inheritable attributes stand in for entries that
// dictText lacks. The callers keep the parent alive while they use the child.
std::unique_ptr<PageAttrs> childAttrs(PageAttrs *parent, const std::string &dictText) {
    Parsed p(dictText);
    return std::unique_ptr<PageAttrs>(new PageAttrs(parent, p.dict(), nullptr));
}

// The name stored under key in category cat of the resources, or "".
std::string resourceName(PageAttrs *attrs, const char *cat, const char *key) {
    // The dictionary is borrowed from attrs and must not be freed here.
    Dict *res = attrs->getResourceDict();
    if (!res) {
        return "";
    }
    // Both objects start out empty, which lets the two free calls below run on every path, even
    // when the category is missing and the second lookup is never made.
    Object catObj, val;
    std::string name;
    if (res->lookup(cat, &catObj, 0)->isDict() &&
        catObj.getDict()->lookup(key, &val, 0)->isName()) {
        // Copied into a string before the free calls, because the characters belong to val.
        name = val.getName();
    }
    val.free();
    catObj.free();
    return name;
}

}  // namespace

//------------------------------------------------------------------------
// PDFRectangle and boxes
//------------------------------------------------------------------------

TEST(PDFRectangle, ClipToClampsEachCoordinate) {
    // The first rectangle overlaps the media box on three sides: -10 rises to 0, 150 drops to 100
    // and 250 drops to 200, while 50 is already in range and stays.
    PDFRectangle media(0, 0, 100, 200);
    PDFRectangle r(-10, 50, 150, 250);
    r.clipTo(&media);
    expectBox({0, 50, 100, 200}, &r);
    // A rectangle wholly outside collapses instead of turning inside out. Both x values, 120 and
    // 130, clamp to 100 and both y values, -30 and -20, clamp to 0, which leaves an empty box on
    // the corner of the media box.
    PDFRectangle outside(120, -30, 130, -20);
    outside.clipTo(&media);
    expectBox({100, 0, 100, 0}, &outside);
}

// With no parent and no entries, the media box is 612 by 792 points, which at 72 points to the
// inch is 8.5 by 11 inches. The crop box follows the media box and the other three follow the crop
// box, so all five agree.
TEST(PageAttrs, RootDefaults) {
    auto a = rootAttrs("<< >>");
    expectBox({0, 0, 612, 792}, a->getMediaBox());
    expectBox({0, 0, 612, 792}, a->getCropBox());
    expectBox({0, 0, 612, 792}, a->getBleedBox());
    expectBox({0, 0, 612, 792}, a->getTrimBox());
    expectBox({0, 0, 612, 792}, a->getArtBox());
    EXPECT_FALSE(a->isCropped());
    EXPECT_EQ(0, a->getRotate());
    EXPECT_EQ(1, a->getUserUnit());
    EXPECT_EQ(nullptr, a->getResourceDict());
    EXPECT_TRUE(a->getLastModified()->isNull());
    EXPECT_TRUE(a->getGroup()->isNull());
}

// The constructor without arguments gives 50 by 50 boxes, unlike the 612 by 792 of an empty root
// dictionary. Later tests use that difference to recognise a placeholder page by its size.
TEST(PageAttrs, PlaceholderDefaults) {
    PageAttrs a;
    for (PDFRectangle *r :
         {a.getMediaBox(), a.getCropBox(), a.getBleedBox(), a.getTrimBox(), a.getArtBox()}) {
        expectBox({0, 0, 50, 50}, r);
    }
    EXPECT_FALSE(a.isCropped());
    EXPECT_EQ(0, a.getRotate());
    EXPECT_EQ(1, a.getUserUnit());
    EXPECT_EQ(nullptr, a.getResourceDict());
    EXPECT_TRUE(a.getMetadata()->isNull());
}

TEST(PageAttrs, ReadBox) {
    struct Case {
        const char *value;
        bool valid;
        Box box;
    };
    // A valid box is an array of exactly four numbers, integer or real. Each axis is put in order
    // by itself: in [10.5 -3 2 4.25] the x values swap to 2 and 10.5, while the y values -3 and
    // 4.25 are already in order. Three elements, five elements or one string among the numbers
    // reject the whole array.
    const Case cases[] = {
        {"[0 0 612 792]", true, {0, 0, 612, 792}},
        {"[612 792 0 0]", true, {0, 0, 612, 792}},
        {"[10.5 -3 2 4.25]", true, {2, -3, 10.5, 4.25}},
        {"[0 0 612]", false, {}},
        {"[0 0 612 (x)]", false, {}},
        {"[0 0 612 792 5]", false, {}},
        {"(0 0 612 792)", false, {}},
        {"null", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Parsed p(std::string("<< /Box ") + c.value + " >>");
        PageAttrs a;
        // The box starts with recognisable values, so that a rejected entry can be seen to leave
        // the caller's rectangle untouched instead of half filled.
        PDFRectangle box(1, 2, 3, 4);
        // The cast reduces the result to true or false, so the comparison does not depend on which
        // nonzero value means success.
        EXPECT_EQ(c.valid, (bool)a.readBox(p.dict(), "Box", &box));
        expectBox(c.valid ? c.box : Box{1, 2, 3, 4}, &box);
    }
}

TEST(PageAttrs, BoxInheritance) {
    auto parent =
        rootAttrs("<< /MediaBox [0 0 600 800] /CropBox [10 10 500 500] /BleedBox [0 0 20 20] >>");
    // The parent names a crop box of its own, and this flag is passed down together with the box.
    EXPECT_TRUE(parent->isCropped());
    expectBox({0, 0, 20, 20}, parent->getBleedBox());

    // A child that changes only its media box keeps the inherited crop box
    // (later clipped to the new media box); the bleed box is not inherited.
    auto child = childAttrs(parent.get(), "<< /MediaBox [0 0 400 400] >>");
    expectBox({0, 0, 400, 400}, child->getMediaBox());
    // Before clipBoxes the inherited crop box is kept as it is, even though its upper corner at
    // 500 lies outside the new media box, which ends at 400.
    expectBox({10, 10, 500, 500}, child->getCropBox());
    // The missing bleed box takes the child's own crop box, not the parent's 0 0 20 20.
    expectBox({10, 10, 500, 500}, child->getBleedBox());
    EXPECT_TRUE(child->isCropped());
    // Clipping is a separate step that the constructor does not take. It has to come after the
    // boxes are final, since a child may still inherit the unclipped values.
    child->clipBoxes();
    expectBox({10, 10, 400, 400}, child->getCropBox());
    expectBox({10, 10, 400, 400}, child->getBleedBox());

    // Without a crop box anywhere above, the crop box follows the media box.
    auto uncropped = rootAttrs("<< /MediaBox [0 0 300 300] >>");
    // The default crop box is not passed down as if it had been set. If it were, this child would
    // get the 300 by 300 box of its parent instead of its own 100 by 200.
    auto grandchild = childAttrs(uncropped.get(), "<< /MediaBox [0 0 100 200] >>");
    expectBox({0, 0, 100, 200}, grandchild->getCropBox());
    EXPECT_FALSE(grandchild->isCropped());
}

// The boxes cover the different ways to overlap a 100 by 100 media box: the crop box exceeds it on
// all sides, the bleed box only at the upper right, the art box only on the left, where -5 becomes
// 0, and the trim box lies inside and must not change.
TEST(PageAttrs, ClipBoxesToMedia) {
    auto a = rootAttrs(
        "<< /MediaBox [0 0 100 100] /CropBox [-50 -50 200 200] /BleedBox [90 90 300 300] "
        "/TrimBox [10 10 20 20] /ArtBox [-5 40 50 60] >>");
    a->clipBoxes();
    expectBox({0, 0, 100, 100}, a->getCropBox());
    expectBox({90, 90, 100, 100}, a->getBleedBox());
    expectBox({10, 10, 20, 20}, a->getTrimBox());
    expectBox({0, 40, 50, 60}, a->getArtBox());
}

TEST(PageAttrs, Rotation) {
    struct Case {
        const char *value;
        int inherited;
        int expected;
    };
    // Integers are reduced to 0 through 359 but not rounded to quarter turns, so 45 stays 45. For
    // example 3690 is ten full turns plus 90, and 2147483647 is 5965232 full turns plus 127. The
    // last two rows hold a real and a string, which are ignored; their nonzero inherited angles
    // show that the parent's value is kept and not reset to 0.
    const Case cases[] = {
        {"0", 0, 0},        {"90", 0, 90},      {"-90", 0, 270}, {"3690", 0, 90},
        {"450", 0, 90},     {"45", 0, 45},      {"360", 0, 0},   {"2147483647", 0, 127},
        {"90.0", 180, 180}, {"(90)", 270, 270},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        auto parent = rootAttrs("<< /Rotate " + std::to_string(c.inherited) + " >>");
        auto a = childAttrs(parent.get(), std::string("<< /Rotate ") + c.value + " >>");
        EXPECT_EQ(c.expected, a->getRotate());
    }
    // The value is normalized in the parent already, so a child without the entry inherits 270 and
    // not -90.
    auto parent = rootAttrs("<< /Rotate -90 >>");
    auto child = childAttrs(parent.get(), "<< >>");
    EXPECT_EQ(270, child->getRotate());
}

// The C++ remainder takes the sign of the dividend, so negative angles need a full turn added:
// INT_MIN leaves -128, and -128 + 360 is 232. INT_MIN is worth its own line because its negation
// does not fit in an int.
TEST(PageAttrs, NormalizeRotation) {
    EXPECT_EQ(0, normalizeRotation(0));
    EXPECT_EQ(270, normalizeRotation(-90));
    EXPECT_EQ(90, normalizeRotation(3690));
    EXPECT_EQ(232, normalizeRotation(INT_MIN));
    EXPECT_EQ(127, normalizeRotation(INT_MAX));
}

TEST(PageAttrs, UserUnit) {
    struct Case {
        const char *value;
        double expected;
    };
    // A unit below 1 counts as 1, which covers both 0.5 and -4, and so does a value that is not a
    // number. From 1 upwards integers and reals are taken as they are.
    const Case cases[] = {{"0.5", 1}, {"1", 1}, {"2", 2}, {"3.5", 3.5}, {"-4", 1}, {"(x)", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        auto a = rootAttrs(std::string("<< /UserUnit ") + c.value + " >>");
        EXPECT_DOUBLE_EQ(c.expected, a->getUserUnit());
    }
    // Not inherited.
    auto parent = rootAttrs("<< /UserUnit 3 >>");
    // The temporary child lives until the end of the full expression, so its unit is read before
    // it is destroyed.
    EXPECT_EQ(1, childAttrs(parent.get(), "<< >>")->getUserUnit());
}

// The group is set only in the parent and must come back as null in the child. The child's entries
// have deliberately mixed types, such as an integer for the metadata, because they are stored as
// found and left for the reader to check.
TEST(PageAttrs, OwnObjectsAreNotInherited) {
    auto parent = rootAttrs("<< /Group << /S /Transparency >> >>");
    auto a = childAttrs(parent.get(),
                        "<< /LastModified (D:2024) /BoxColorInfo << >> /Metadata 5 "
                        "/PieceInfo /P /SeparationInfo [1] >>");
    EXPECT_TRUE(parent->getGroup()->isDict());
    EXPECT_TRUE(a->getGroup()->isNull());
    EXPECT_TRUE(a->getLastModified()->isString());
    EXPECT_TRUE(a->getBoxColorInfo()->isDict());
    EXPECT_TRUE(a->getMetadata()->isInteger());
    EXPECT_TRUE(a->getPieceInfo()->isName("P"));
    EXPECT_TRUE(a->getSeparationInfo()->isArray());
}

// The merge works key by key within each category. The child's F1 replaces the parent's F1, the
// parent's F2 shows through, and a category that only one of the two has, such as XObject or
// ExtGState, is still found in the result.
TEST(PageAttrs, ResourcesMerge) {
    auto parent = rootAttrs(
        "<< /Resources << /Font << /F1 /ParentF1 /F2 /ParentF2 >> /ProcSet [/PDF] "
        "/XObject << /X1 /ParentX1 >> >> >>");
    auto child = childAttrs(parent.get(),
                            "<< /Resources << /Font << /F1 /ChildF1 >> /ProcSet [/Text] "
                            "/ExtGState << /G1 /ChildG1 >> >> >>");
    EXPECT_EQ("ChildF1", resourceName(child.get(), "Font", "F1"));
    EXPECT_EQ("ParentF2", resourceName(child.get(), "Font", "F2"));
    EXPECT_EQ("ParentX1", resourceName(child.get(), "XObject", "X1"));
    EXPECT_EQ("ChildG1", resourceName(child.get(), "ExtGState", "G1"));
    Object procSet;
    // The procedure sets are arrays and not dictionaries of names, so there is nothing to merge by
    // key. Neither the parent's nor the child's array reaches the merged dictionary.
    EXPECT_TRUE(child->getResourceDict()->lookup("ProcSet", &procSet, 0)->isNull());
    procSet.free();
    // The parent's own dictionaries are left as they were.
    EXPECT_EQ("ParentF1", resourceName(parent.get(), "Font", "F1"));

    // Without resources of its own a node shares its parent's.
    auto plain = childAttrs(parent.get(), "<< /Resources 5 >>");
    // The integer 5 is no dictionary and counts as no resources at all. Comparing the pointers
    // proves that no merged copy is made in that case.
    EXPECT_EQ(parent->getResourceDict(), plain->getResourceDict());

    // A root has nothing to merge with, so its dictionary is used whole and the ProcSet array
    // survives, unlike in the merged child above.
    auto own = rootAttrs("<< /Resources << /Font << /F9 /Own >> /ProcSet [/PDF] >> >>");
    EXPECT_EQ("Own", resourceName(own.get(), "Font", "F9"));
    Object ps;
    EXPECT_TRUE(own->getResourceDict()->lookup("ProcSet", &ps, 0)->isArray());
    ps.free();

    // With an unusable entry and no parent to fall back on there is no dictionary, so callers have
    // to expect null.
    EXPECT_EQ(nullptr, rootAttrs("<< /Resources [1 2] >>")->getResourceDict());
}

//------------------------------------------------------------------------
// pages in documents
//------------------------------------------------------------------------

namespace {

// One Pages node with the given entries over pages with the given entries.
std::string pageTree(const std::string &pagesExtra, const std::vector<std::string> &pageExtras,
                     PdfWriter *w = nullptr) {
    // The local writer serves callers that need no further objects. A caller passes its own writer
    // when the entries refer to objects it has already added, because those numbers hold only
    // within the same writer.
    PdfWriter local;
    PdfWriter &pw = w ? *w : local;
    // The catalog and the Pages node get their numbers before anything is written, since each page
    // names its parent while the Pages node can only be written once the numbers of its kids are
    // known.
    int cat = pw.reserve();
    int pages = pw.reserve();
    std::string kids;
    for (const std::string &extra : pageExtras) {
        int p = pw.addObject("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R " + extra +
                             " >>");
        kids += std::to_string(p) + " 0 R ";
    }
    // Fills in the reserved node now that the list of kids is complete. The entries in pagesExtra
    // are what the pages below can inherit.
    pw.addObject(pages, 0,
                 "<< /Type /Pages /Kids [" + kids + "] /Count " +
                     std::to_string(pageExtras.size()) + " " + pagesExtra + " >>");
    pw.addObject(cat, 0, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    // The root has to be set before build, which writes the trailer into the finished bytes.
    pw.trailer().root = std::to_string(cat) + " 0 R";
    return pw.build();
}

}  // namespace

TEST(Page, InheritsThroughTheTree) {
    PdfWriter w;
    // The font is added first because both resource dictionaries below refer to it by number,
    // which is why the same writer goes on to pageTree.
    int font = w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    std::string pdf = pageTree(
        "/MediaBox [0 0 500 700] /CropBox [0 0 800 800] /Rotate 90 /Resources << /Font << /F1 " +
            std::to_string(font) + " 0 R >> >>",
        {"", "/MediaBox [0 0 300 300] /Rotate -90 /Resources << /Font << /F2 " +
                 std::to_string(font) + " 0 R >> >>"},
        &w);
    // Created before the document so that messages from opening the file and loading its pages are
    // collected too.
    ErrorCollector errors;
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk()) << errors.dump();

    Page *p1 = doc.page(1);
    expectBox({0, 0, 500, 700}, p1->getMediaBox());
    expectBox({0, 0, 500, 700}, p1->getCropBox());  // clipped to the media box
    // The flag comes from the inherited crop box entry, so it stays set although clipping has made
    // the crop box equal to the media box.
    EXPECT_TRUE(p1->isCropped());
    EXPECT_EQ(90, p1->getRotate());
    EXPECT_DOUBLE_EQ(500, p1->getMediaWidth());
    EXPECT_DOUBLE_EQ(700, p1->getCropHeight());

    Page *p2 = doc.page(2);
    // The page's own media box is combined with the inherited crop box 0 0 800 800, which is then
    // clipped to 300 by 300.
    expectBox({0, 0, 300, 300}, p2->getCropBox());
    // A page's own rotation replaces the inherited one and is not added to it: -90 becomes 270,
    // where adding the parent's 90 would give 0.
    EXPECT_EQ(270, p2->getRotate());
    Dict *res = p2->getResourceDict();
    // A fatal check, because the lookups below go through this pointer.
    ASSERT_NE(nullptr, res);
    Object fonts, f1, f2;
    ASSERT_TRUE(res->lookup("Font", &fonts, 0)->isDict());
    // F1 comes from the Pages node and F2 from the page. Both are references, and lookup follows
    // them to the font dictionary.
    EXPECT_TRUE(fonts.getDict()->lookup("F1", &f1, 0)->isDict());
    EXPECT_TRUE(fonts.getDict()->lookup("F2", &f2, 0)->isDict());
    f1.free();
    f2.free();
    fonts.free();
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST(Page, WrongEntryTypes) {
    struct Case {
        const char *entries;
        const char *message;  // null: the page is fine
    };
    // A wrong type in the annotations or the contents makes the whole page unusable, whereas a
    // wrong thumbnail is passed over without a message. Empty arrays are valid for both of the
    // strict entries.
    const Case cases[] = {
        {"/Annots 5", "Page annotations object (page 1) is wrong type (integer)"},
        {"/Contents (text)", "Page contents object (page 1) is wrong type (string)"},
        {"/Annots [] /Contents [] /Thumb 7", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        ErrorCollector errors;
        MemDoc doc(pageTree("", {std::string("/MediaBox [0 0 200 300] ") + c.entries}));
        ASSERT_TRUE(doc->isOk()) << errors.dump();
        Page *p = doc.page(1);
        if (c.message) {
            // The catalog stands a blank placeholder in for a page that is not ok.
            EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << errors.dump();
            // The page asks for 200 by 300, so a size of 50 by 50 can only come from the
            // placeholder.
            expectBox({0, 0, 50, 50}, p->getMediaBox());
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
            expectBox({0, 0, 200, 300}, p->getMediaBox());
            Object thumb;
            // The stored integer 7 is not handed out, so a caller sees either a thumbnail stream
            // or null.
            EXPECT_TRUE(p->getThumb(&thumb)->isNull());
            thumb.free();
        }
    }
}

TEST(Page, EntriesAreResolvedOnRequest) {
    PdfWriter w;
    // All three entries are indirect objects, so the getters must follow a reference to give a
    // stream or an array. An unresolved reference would fail each of the type checks.
    int contents = w.addStream("", "BT ET");
    int annots = w.addObject("[]");
    int thumb = w.addStream("/Width 1 /Height 1", "x");
    std::string pdf =
        pageTree("",
                 {"/Contents " + std::to_string(contents) + " 0 R /Annots " +
                  std::to_string(annots) + " 0 R /Thumb " + std::to_string(thumb) + " 0 R"},
                 &w);
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk());
    Page *p = doc.page(1);
    EXPECT_TRUE(p->isOk());
    EXPECT_EQ(1, p->getNum());
    // One object serves all three getters. It has to be freed between the calls, because each
    // getter fills it anew.
    Object obj;
    EXPECT_TRUE(p->getContents(&obj)->isStream());
    obj.free();
    EXPECT_TRUE(p->getAnnots(&obj)->isArray());
    obj.free();
    EXPECT_TRUE(p->getThumb(&obj)->isStream());
    obj.free();
}

TEST(Page, BlankPlaceholder) {
    MemDoc doc(PdfWriter::simpleDocument(1));
    ASSERT_TRUE(doc->isOk());
    // The page is built directly, with a number beyond the single page of the document. The number
    // is only recorded, so a placeholder can keep the position of the page it replaces.
    Page blank(doc.doc.get(), 4);
    EXPECT_TRUE(blank.isOk());
    EXPECT_EQ(4, blank.getNum());
    expectBox({0, 0, 50, 50}, blank.getCropBox());
    Object obj;
    EXPECT_TRUE(blank.getContents(&obj)->isNull());
    obj.free();
}

//------------------------------------------------------------------------
// slice geometry
//------------------------------------------------------------------------

TEST(PageMakeBox, EightSliceCases) {
    // The media box and the crop box differ on every side, so measuring from the wrong box or the
    // wrong edge changes the result.
    MemDoc doc(pageTree("", {"/MediaBox [0 0 700 900] /CropBox [10 20 610 790]"}));
    ASSERT_TRUE(doc->isOk());
    Page *p = doc.page(1);
    // hDPI 144 and vDPI 72: X1 = 50, X2 = 150, Y1 = 50, Y2 = 150 in points.
    const double sx = 100, sy = 50, sw = 200, sh = 100;
    // B = the crop box 10 20 610 790.
    struct Case {
        int rotate;
        int upsideDown;
        Box box;
    };
    // Rotation and direction together pick the corner from which the slice is measured. Both axes
    // span 50 to 150 points, so the table speaks only of corners: 90 upright counts x from the
    // right edge, 610 - 150 = 460 to 610 - 50 = 560, and y from the bottom, 70 to 170. Each corner
    // appears twice, for example the lower left one for 0 upright and for 90 upside down.
    const Case cases[] = {
        {90, 1, {10 + 50, 20 + 50, 10 + 150, 20 + 150}},
        {90, 0, {610 - 150, 20 + 50, 610 - 50, 20 + 150}},
        {180, 1, {610 - 150, 20 + 50, 610 - 50, 20 + 150}},
        {180, 0, {610 - 150, 790 - 150, 610 - 50, 790 - 50}},
        {270, 1, {610 - 150, 790 - 150, 610 - 50, 790 - 50}},
        {270, 0, {10 + 50, 790 - 150, 10 + 150, 790 - 50}},
        {0, 1, {10 + 50, 790 - 150, 10 + 150, 790 - 50}},
        {0, 0, {10 + 50, 20 + 50, 10 + 150, 20 + 150}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + (c.upsideDown ? " upside down" : ""));
        // Runs every case with both values of the flag, since crop is passed in as well as handed
        // back.
        for (int cropIn = 0; cropIn < 2; ++cropIn) {
            PDFRectangle box;
            int crop = cropIn;
            p->makeBox(144, 72, c.rotate, false, c.upsideDown, sx, sy, sw, sh, &box, &crop);
            expectBox(c.box, &box);
            EXPECT_EQ(cropIn, crop);  // a slice keeps the caller's crop flag
        }
    }
    // The media box as B.
    PDFRectangle box;
    int crop = 1;
    // At 72 dots per inch a pixel is one point, so 100 pixels from the origin give 0 0 100 100.
    // Measured from the crop box, the slice would begin at 10 20.
    p->makeBox(72, 72, 0, true, 0, 0, 0, 100, 100, &box, &crop);
    expectBox({0, 0, 100, 100}, &box);
}

TEST(PageMakeBox, WholePage) {
    MemDoc doc(pageTree("", {"/MediaBox [0 0 700 900] /CropBox [10 20 610 790]"}));
    ASSERT_TRUE(doc->isOk());
    Page *p = doc.page(1);
    struct Case {
        double w, h;
        int useMediaBox;
        Box box;
    };
    // A slice counts only if both sizes are usable, so one negative side is enough to select the
    // whole page. NaN fails every ordered comparison and ends up there as well. The slice origin
    // of 5 5 and the rotation of 90 then have no influence.
    const Case cases[] = {
        {-1, -1, 0, {10, 20, 610, 790}},
        {-1, -1, 1, {0, 0, 700, 900}},
        {100, -1, 0, {10, 20, 610, 790}},
        {NAN, 100, 0, {10, 20, 610, 790}},
    };
    for (const Case &c : cases) {
        PDFRectangle box;
        int crop = 1;
        p->makeBox(72, 72, 90, c.useMediaBox, 1, 5, 5, c.w, c.h, &box, &crop);
        expectBox(c.box, &box);
        // The box already is the visible area, so the flag that came in as 1 is cleared and no
        // further clipping is asked for.
        EXPECT_EQ(0, crop);
    }
}

//------------------------------------------------------------------------
// display on a device
//------------------------------------------------------------------------

namespace {

// A device that draws nothing and records the calls it gets. Page starts, page ends and clips go
// into one list because their order matters; saves and restores are only counted, so the borders
// of annotations do not disturb that list.
class RecordingDev : public OutputDev {
  public:
    // Device y grows downwards, which is what the slice and matrix expectations call upside down.
    int upsideDown() override { return true; }
    int useDrawChar() override { return true; }
    int interpretType3Chars() override { return false; }

    // The return value decides whether the page is displayed at all, and a test sets accept to
    // false to refuse it. The rotation is noted here as well as in startPage, because the two
    // calls get different values.
    int checkPageSlice(Page *, double, double, int rotate, int, int, int, int, int, int, int,
                       int (*)(void *), void *) override {
        checkRotate = rotate;
        ++checks;
        return accept;
    }
    void startPage(int pageNum, GfxState *state) override {
        events.push_back("start " + std::to_string(pageNum));
        // The values are copied out at once, because the state belongs to the code that displays
        // the page and may be gone when the test looks.
        stateRotate = state->getRotate();
        pageWidth = state->getPageWidth();
        pageHeight = state->getPageHeight();
    }
    void endPage() override { events.push_back("end"); }
    void clip(GfxState *) override { events.push_back("clip"); }
    void saveState(GfxState *) override { ++saves; }
    void restoreState(GfxState *) override { ++restores; }
    // The left edge alone identifies a link, since pageWithAnnots gives every link a different
    // one.
    void processLink(Link *link) override {
        double x1, y1, x2, y2;
        link->getRect(&x1, &y1, &x2, &y2);
        linkX.push_back(x1);
    }

    int accept = true;
    int checks = 0;
    // Starts at -1, which no normalized rotation can equal, so a callback that never ran cannot
    // pass for a rotation of 0.
    int checkRotate = -1;
    int stateRotate = -1;
    double pageWidth = 0, pageHeight = 0;
    int saves = 0, restores = 0;
    std::vector<std::string> events;
    std::vector<double> linkX;
};

// Counts how often the display code asks whether to stop. The counter is reached through the data
// pointer, so it must outlive the display call.
struct AbortCounter {
    int calls = 0;
    int stopAt = -1;  // the call that answers "stop" (1-based), -1 never
    static int cbk(void *data) {
        AbortCounter *a = (AbortCounter *)data;
        ++a->calls;
        // True on exactly one call. A caller that went on asking after "stop" would get false
        // again and push calls past stopAt, which the tests would notice. With stopAt at -1 the
        // two never match, as calls is at least 1 here.
        return a->calls == a->stopAt;
    }
};

std::string pageWithAnnots(int n, const std::string &pageExtra = "") {
    std::string annots;
    for (int i = 0; i < n; ++i) {
        // Link i covers x from 10i to 10i + 5, so the third one is [20 0 25 5]. The links never
        // touch, and their left edges give their order.
        annots += "<< /Subtype /Link /Rect [" + std::to_string(i * 10) + " 0 " +
                  std::to_string(i * 10 + 5) + " 5] /Dest [0 /Fit] >> ";
    }
    // The page has no contents entry, so whatever the device or the abort callback sees beyond the
    // start and end of the page comes from the annotations.
    return pageTree("", {"/MediaBox [0 0 612 792] /Annots [" + annots + "] " + pageExtra});
}

}  // namespace

TEST(PageDisplay, StartsAndEndsThePage) {
    PdfWriter w;
    std::string pdf = PdfWriter::simpleDocument(2);
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk());
    RecordingDev dev;
    // At 72 dots per inch, device units equal points, so the page size reported to the device can
    // be compared with the media box directly.
    doc->displayPage(&dev, 2, 72, 72, 0, false, true, false);
    EXPECT_EQ((std::vector<std::string>{"start 2", "end"}), dev.events);
    // The counts must match, or the device would be left with states still stacked after the page.
    EXPECT_EQ(dev.saves, dev.restores);
    EXPECT_DOUBLE_EQ(612, dev.pageWidth);
    EXPECT_DOUBLE_EQ(792, dev.pageHeight);
}

TEST(PageDisplay, RefusedSliceDrawsNothing) {
    MemDoc doc(PdfWriter::simpleDocument(1));
    ASSERT_TRUE(doc->isOk());
    RecordingDev dev;
    // Makes checkPageSlice answer no. The page must then be neither started nor ended, and the
    // abort callback must not be asked.
    dev.accept = false;
    AbortCounter abort;
    doc->displayPage(&dev, 1, 72, 72, 0, false, true, false, &AbortCounter::cbk, &abort);
    EXPECT_EQ(1, dev.checks);
    EXPECT_TRUE(dev.events.empty());
    EXPECT_EQ(0, abort.calls);
}

TEST(PageDisplay, RotationAddsThePagesOwn) {
    MemDoc doc(pageTree("", {"/MediaBox [0 0 200 100] /Rotate 270"}));
    ASSERT_TRUE(doc->isOk());
    struct Case {
        int rotate;
        int combined;
    };
    // The display rotation and the page's 270 are added and reduced by full turns: 90 + 270 = 360
    // gives 0, 180 + 270 = 450 gives 90, and 270 + 270 = 540 gives 180.
    for (Case c : {Case{0, 270}, Case{90, 0}, Case{180, 90}, Case{270, 180}}) {
        // A new device for each case, so a rotation left from the previous round cannot satisfy
        // the check.
        RecordingDev dev;
        doc->displayPage(&dev, 1, 72, 72, c.rotate, false, false, false);
        EXPECT_EQ(c.rotate, dev.checkRotate);  // the device sees the caller's rotation
        EXPECT_EQ(c.combined, dev.stateRotate);
    }
}

TEST(PageDisplay, CropClipOnlyForSlices) {
    MemDoc doc(pageTree("", {"/MediaBox [0 0 612 792] /CropBox [10 10 300 300]"}));
    ASSERT_TRUE(doc->isOk());
    RecordingDev whole;
    // Cropping is requested, but a whole page is already limited to its crop box, so makeBox has
    // cleared the flag and no clip is sent.
    doc->displayPage(&whole, 1, 72, 72, 0, false, true, false);
    EXPECT_EQ((std::vector<std::string>{"start 1", "end"}), whole.events);

    RecordingDev slice;
    // A slice may reach beyond the crop box: this one starts at the page's edge while the crop box
    // starts at 10 10. The flag therefore survives and the device gets a clip after the page has
    // started.
    doc->displayPageSlice(&slice, 1, 72, 72, 0, false, true, false, 0, 0, 100, 100);
    EXPECT_EQ((std::vector<std::string>{"start 1", "clip", "end"}), slice.events);

    RecordingDev noCrop;
    // The same slice with cropping turned off, which shows that the clip depends on the caller's
    // flag as well as on the slice.
    doc->displayPageSlice(&noCrop, 1, 72, 72, 0, false, false, false, 0, 0, 100, 100);
    EXPECT_EQ((std::vector<std::string>{"start 1", "end"}), noCrop.events);
}

TEST(PageDisplay, AbortCallbackStopsAnnotations) {
    MemDoc doc(pageWithAnnots(3));
    ASSERT_TRUE(doc->isOk());
    // The call counts below make sense only if all three links were loaded, so a failure here ends
    // the test.
    ASSERT_EQ(3, doc->getAnnots()->getNumAnnots(1));
    struct Case {
        int stopAt;
        int calls;
    };
    // Asked once before each annotation; "stop" ends the annotations but
    // the page is still ended on the device.
    for (Case c : {Case{-1, 3}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.stopAt);
        RecordingDev dev;
        AbortCounter abort;
        abort.stopAt = c.stopAt;
        doc->displayPage(&dev, 1, 72, 72, 0, false, true, false, &AbortCounter::cbk, &abort);
        EXPECT_EQ(c.calls, abort.calls);
        EXPECT_EQ((std::vector<std::string>{"start 1", "end"}), dev.events);
    }
}

TEST(PageDisplay, NullContentsStillStartsAndEnds) {
    MemDoc doc(pageWithAnnots(1));
    ASSERT_TRUE(doc->isOk());
    RecordingDev dev;
    AbortCounter abort;
    doc->displayPage(&dev, 1, 72, 72, 0, false, true, false, &AbortCounter::cbk, &abort);
    EXPECT_EQ((std::vector<std::string>{"start 1", "end"}), dev.events);
    // There is no content to interpret, so the single question belongs to the single annotation.
    EXPECT_EQ(1, abort.calls);
    // Only the link's border is drawn, inside its own save and restore.
    EXPECT_EQ(1, dev.saves);
    EXPECT_EQ(dev.saves, dev.restores);
}

TEST(PageDisplay, DisplayPagesRange) {
    MemDoc doc(PdfWriter::simpleDocument(3));
    ASSERT_TRUE(doc->isOk());
    RecordingDev dev;
    // A range whose first page lies after its last is empty and gives no events.
    doc->displayPages(&dev, 3, 2, 72, 72, 0, false, true, false);
    EXPECT_TRUE(dev.events.empty());
    // Page numbers outside the document are clamped: -5 to 1 becomes page 1 alone, and 3 to 99
    // becomes page 3 alone. The events of both calls add up in one list.
    doc->displayPages(&dev, -5, 1, 72, 72, 0, false, true, false);
    doc->displayPages(&dev, 3, 99, 72, 72, 0, false, true, false);
    EXPECT_EQ((std::vector<std::string>{"start 1", "end", "start 3", "end"}), dev.events);
    dev.events.clear();
    doc->displayPages(&dev, 1, 3, 72, 72, 0, false, true, false);
    EXPECT_EQ((std::vector<std::string>{"start 1", "end", "start 2", "end", "start 3", "end"}),
              dev.events);
}

TEST(PageDisplay, ProcessLinksInOrder) {
    MemDoc doc(pageWithAnnots(3));
    ASSERT_TRUE(doc->isOk());
    RecordingDev dev;
    doc->processLinks(&dev, 1);
    // The links are handed over in the order of the page's annotation array, which is also
    // ascending in x.
    EXPECT_EQ((std::vector<double>{0, 10, 20}), dev.linkX);
}

TEST(PageDisplay, DefaultCTM) {
    MemDoc doc(pageTree("", {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792] /Rotate 90"}));
    ASSERT_TRUE(doc->isOk());
    double ctm[6];
    doc.page(1)->getDefaultCTM(ctm, 72, 72, 0, false, true);
    // The matrix maps x to x and y to 792 - y. The top of the page, y = 792, lands on device row
    // 0, as a device with y growing downwards needs.
    const double expected[6] = {1, 0, 0, -1, 0, 792};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(expected[i], ctm[i], 1e-9) << i;
    }
    // A display rotation of 270 on a page rotated by 90 is no rotation.
    double rotated[6];
    // 90 + 270 is a full turn, so the second page must give the same matrix as the first.
    doc.page(2)->getDefaultCTM(rotated, 72, 72, 270, false, true);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(expected[i], rotated[i], 1e-9) << i;
    }
}

//------------------------------------------------------------------------
// the page's annotations
//------------------------------------------------------------------------

TEST(PageAnnots, LoadedPerPage) {
    PdfWriter w;
    // An indirect object, in contrast to the direct dictionaries in the array, so that both ways
    // of listing an annotation are covered.
    int byRef = w.addObject("<< /Subtype /Square /Rect [0 0 10 1] /Border [0 0 2] >>");
    std::string pdf = pageTree(
        "",
        {"/Annots [" + std::to_string(byRef) +
             " 0 R << /Subtype /Link /Rect [30 40 10 20] /Border [0 0 2 [3 2]] /C [1 0] >> "
             "<< /Rect [1 2 3] >> << /Rect [0 0 5 5] /AS /On >> 17]",
         ""},
        &w);
    ErrorCollector errors;
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    Annots *annots = doc->getAnnots();
    // Three of the five elements are kept. The rectangle with three numbers is dropped with a
    // message and the integer 17 without that message. The remaining ones close up, so the untyped
    // annotation has index 2 although it is fourth in the array.
    ASSERT_EQ(3, annots->getNumAnnots(1));
    EXPECT_EQ(1, errors.countContaining("Bad bounding box for annotation")) << errors.dump();
    EXPECT_EQ(0, annots->getNumAnnots(2));
    // The document has two pages, so 0 and 3 lie just outside the valid numbers. They give an
    // empty count rather than an error.
    EXPECT_EQ(0, annots->getNumAnnots(0));
    EXPECT_EQ(0, annots->getNumAnnots(3));
    // Valid indexes run from 0 to 2, and the first one beyond them gives null.
    EXPECT_EQ(nullptr, annots->getAnnot(1, 3));

    Annot *square = annots->getAnnot(1, 0);
    EXPECT_EQ(byRef, square->getRef().num);
    EXPECT_STREQ("Square", square->getType()->getChars());
    // A width above 1 that exceeds the rectangle's height is dropped.
    EXPECT_EQ(0, square->getBorderStyle()->getWidth());

    Annot *link = annots->getAnnot(1, 1);
    // A direct dictionary has no object number, and -1 marks that.
    EXPECT_EQ(-1, link->getRef().num);
    double x1, y1, x2, y2;
    // The entry reads [30 40 10 20]; each axis is put in order, so the lower left corner comes
    // first.
    link->getRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(10, x1);
    EXPECT_EQ(20, y1);
    EXPECT_EQ(30, x2);
    EXPECT_EQ(40, y2);
    AnnotBorderStyle *bs = link->getBorderStyle();
    // The fourth element of the border array holds the dash lengths, and its presence makes the
    // border dashed. The width of 2 is kept here because the rectangle is 20 high.
    EXPECT_EQ(borderTypeDashed, bs->getType());
    EXPECT_EQ(2, bs->getWidth());
    double *dashes;
    int nDashes;
    bs->getDash(&dashes, &nDashes);
    ASSERT_EQ(2, nDashes);
    EXPECT_EQ(3, dashes[0]);
    EXPECT_EQ(3, bs->getNumColorComps());  // two components fall back to blue
    EXPECT_EQ(1, bs->getColor()[2]);

    Annot *untyped = annots->getAnnot(1, 2);
    // An annotation without a subtype is kept, so code that reads the type has to allow for null.
    EXPECT_EQ(nullptr, untyped->getType());
    EXPECT_STREQ("On", untyped->getAppearanceState()->getChars());
    // The point 2 2 lies inside [0 0 5 5] but above the square, which ends at y = 1, so the
    // untyped annotation is the one to find.
    EXPECT_EQ(untyped, annots->find(1, 2, 2));
    // Far outside every rectangle there is no hit, and the index form reports that as -1, not as
    // 0, which is a valid index.
    EXPECT_EQ(-1, annots->findIdx(1, 500, 500));
}
