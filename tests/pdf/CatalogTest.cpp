// The catalog: page tree (counts, inheritance, loops, lazily built pages),
// named destinations, embedded files, metadata, JavaScript detection, output
// intents and the other document-level entries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/GString.h"
#include "base/gmem.h"
#include "interactive/Link.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/Stream.h"
#include "pdf/TextString.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TempFiles.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::PdfWriter;
using varntest::ref;

namespace {

typedef std::vector<std::pair<int, std::string>> ObjectList;

// A file with the given objects (number, body); object 1 is the catalog.
std::string buildPdf(const ObjectList &objects) {
    // Objects are written with generation 0 in list order. The trailer names object 1 as the root,
    // so a list needs an entry with that number.
    PdfWriter w;
    for (const auto &obj : objects) {
        w.addObject(obj.first, 0, obj.second);
    }
    w.trailer().root = "1 0 R";
    return w.build();
}

// A document opened from memory, from bytes or from its objects.
class MemDoc : public varntest::MemDoc {
  public:
    explicit MemDoc(const std::string &pdf) : varntest::MemDoc(pdf) {}
    // Serialises the objects first, so the document is parsed from complete file bytes like any
    // other.
    explicit MemDoc(const ObjectList &objects) : varntest::MemDoc(buildPdf(objects)) {}
};

// Page objects first, first + 1, ...: each with the given parent and a
// 100 by 200 media box.
ObjectList leafPages(int first, int count, int parent) {
    ObjectList objs;
    for (int i = 0; i < count; ++i) {
        objs.push_back(
            {first + i, "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 100 200] >>"});
    }
    return objs;
}

// Gives the text of a /Kids array for consecutive objects: first 10 and count 3 make 10 0 R 11 0 R
// 12 0 R.
std::string kidsOf(int first, int count) {
    std::string kids;
    for (int i = 0; i < count; ++i) {
        kids += (i ? " " : "") + ref(first + i);
    }
    return kids;
}

std::string utf8(TextString *s) {
    GString *g = s->toUTF8();
    std::string out(g->getChars(), g->getLength());
    delete g;
    return out;
}

void expectBox(PDFRectangle *box, double x1, double y1, double x2, double y2) {
    EXPECT_DOUBLE_EQ(box->x1, x1);
    EXPECT_DOUBLE_EQ(box->y1, y1);
    EXPECT_DOUBLE_EQ(box->x2, x2);
    EXPECT_DOUBLE_EQ(box->y2, y2);
}

// A page that can't be built is replaced by one with a 50 by 50 media box at the origin, and the
// box is all this looks at. Real pages in these tests must therefore have another size.
bool isBlank(Page *page) {
    PDFRectangle *box = page->getMediaBox();
    return box->x1 == 0 && box->y1 == 0 && box->x2 == 50 && box->y2 == 50;
}

// The object number a page-resource font entry refers to, or -1.
int fontRefNum(Page *page, const char *name) {
    Dict *res = page->getResourceDict();
    if (!res) {
        return -1;
    }
    Object fonts, font;
    int result = -1;
    // The font dictionary is resolved, but the entry in it is read without following the
    // reference, because its object number is what tells an inherited font from the page's own.
    // The check for a dictionary has to come first, since the second lookup relies on it.
    if (res->lookup("Font", &fonts, 0)->isDict() &&
        fonts.getDict()->lookupNF(name, &font)->isRef()) {
        result = font.getRefNum();
    }
    font.free();
    fonts.free();
    return result;
}

//------------------------------------------------------------------------
// Page tree
//------------------------------------------------------------------------

struct CountCase {
    const char *count;  // the root's /Count entry (text), "" for none
    int expectPages;
};

class PageCountTest : public ::testing::TestWithParam<CountCase> {};

// Runs one tree with three real pages under different root counts. A usable count is believed even
// when the tree disagrees, so /Count 5 gives five pages, of which the last two have nothing behind
// them.
TEST_P(PageCountTest, RootCountDecidesOrTheLeavesAreCounted) {
    const CountCase &c = GetParam();
    ObjectList objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [" + kidsOf(10, 3) + "] " + c.count + " >>"}};
    ObjectList leaves = leafPages(10, 3, 2);
    objs.insert(objs.end(), leaves.begin(), leaves.end());
    ErrorCollector errors;
    MemDoc d(objs);
    ASSERT_TRUE(d.doc->isOk()) << errors.dump();
    ASSERT_EQ(d.cat()->getNumPages(), c.expectPages);

    // A count smaller than the tree hides pages, so only the ones that the document admits to are
    // compared.
    int real = std::min(3, c.expectPages);
    for (int n = 1; n <= real; ++n) {
        Page *page = d.cat()->getPage(n);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->getNum(), n);
        expectBox(page->getMediaBox(), 0, 0, 100, 200);
        // The leaves start at object 10, so page n is object 9 + n.
        EXPECT_EQ(d.cat()->getPageRef(n)->num, 9 + n);
    }
    if (c.expectPages > 3) {
        // Cleared so that the message looked for below can only come from asking for the missing
        // pages.
        errors.clear();
        // Pages the tree does not have become blank placeholders.
        for (int n : {4, c.expectPages}) {
            Page *page = d.cat()->getPage(n);
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(isBlank(page));
            EXPECT_EQ(d.cat()->getPageRef(n)->num, -1);
        }
        EXPECT_TRUE(errors.contains(errSyntaxError, "Invalid page count in page tree"))
            << errors.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PageCountTest,
    ::testing::Values(CountCase{"/Count 3", 3},
                      // Missing or unusable counts say one page.
                      CountCase{"", 1}, CountCase{"/Count 2.5", 1}, CountCase{"/Count (3)", 1},
                      // Negative counts are taken as missing.
                      CountCase{"/Count -1", 1}, CountCase{"/Count -2147483648", 1},
                      // Zero and huge counts are replaced by a count.
                      CountCase{"/Count 0", 3}, CountCase{"/Count 50001", 3},
                      CountCase{"/Count 2147483647", 3},
                      // Up to 50000 the count is trusted.
                      CountCase{"/Count 5", 5}, CountCase{"/Count 50000", 50000}));

// The tree has an interior node 3 with pages 4 and 5, and page 6 directly under the root. Boxes,
// rotation and resources set at different levels show which value reaches which page.
TEST(CatalogPageTree, InheritsBoxesRotationAndResources) {
    ObjectList objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2,
         "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 400 500] /Rotate 90"
         " /Resources << /Font << /F1 20 0 R /F2 21 0 R >> /ProcSet [/PDF] >> >>"},
        {3,
         "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2"
         " /CropBox [10 10 300 400] >>"},
        {4, "<< /Type /Page /Parent 3 0 R >>"},
        {5,
         "<< /Type /Page /Parent 3 0 R /MediaBox [200 200 0 0] /Rotate -90"
         " /Resources << /Font << /F1 22 0 R >> >> >>"},
        {6, "<< /Type /Page /Parent 2 0 R /Rotate 450 /UserUnit 2 >>"},
        {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
        {22, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}};
    ErrorCollector errors;
    MemDoc d(objs);
    ASSERT_TRUE(d.doc->isOk()) << errors.dump();
    ASSERT_EQ(d.cat()->getNumPages(), 3);

    Page *p1 = d.cat()->getPage(1);
    expectBox(p1->getMediaBox(), 0, 0, 400, 500);
    expectBox(p1->getCropBox(), 10, 10, 300, 400);
    EXPECT_TRUE(p1->isCropped());
    // Rotation comes out in the range from 0 to 359: the inherited 90 stays, -90 on the second
    // page becomes 270, and 450 on the third becomes 90.
    EXPECT_EQ(p1->getRotate(), 90);
    EXPECT_EQ(fontRefNum(p1, "F1"), 20);
    EXPECT_EQ(fontRefNum(p1, "F2"), 21);

    // Own media box (normalised), inherited crop box clipped to it, merged
    // resources in which the page's F1 wins.
    Page *p2 = d.cat()->getPage(2);
    expectBox(p2->getMediaBox(), 0, 0, 200, 200);
    // The inherited box reaches to 300 by 400, but the page is only 200 by 200, so the upper
    // corner is cut back to 200, 200.
    expectBox(p2->getCropBox(), 10, 10, 200, 200);
    EXPECT_EQ(p2->getRotate(), 270);
    EXPECT_EQ(fontRefNum(p2, "F1"), 22);
    EXPECT_EQ(fontRefNum(p2, "F2"), 21);
    Object procSet;
    // The fonts of both levels are merged, but the ancestor's /ProcSet does not appear in the
    // resources of a page that has its own.
    EXPECT_TRUE(p2->getResourceDict()->lookupNF("ProcSet", &procSet)->isNull());
    procSet.free();

    // A sibling of the interior node does not see its crop box.
    Page *p3 = d.cat()->getPage(3);
    // With no crop box on the page or above it, the media box is used, and the page doesn't count
    // as cropped.
    expectBox(p3->getCropBox(), 0, 0, 400, 500);
    EXPECT_FALSE(p3->isCropped());
    EXPECT_EQ(p3->getRotate(), 90);
    EXPECT_DOUBLE_EQ(p3->getUserUnit(), 2);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

// Object 4 holds page 5 and then the root again. The counts promise three pages, so the third one
// falls on the kid that points back to the root.
TEST(CatalogPageTree, KidThatLeadsBackToAnAncestorGivesABlankPage) {
    ErrorCollector errors;
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
                        {3, "<< /Type /Page /MediaBox [0 0 100 200] >>"},
                        {4, "<< /Type /Pages /Kids [5 0 R 2 0 R] /Count 2 >>"},
                        {5, "<< /Type /Page /MediaBox [0 0 100 200] >>"}});
    ASSERT_TRUE(d.doc->isOk()) << errors.dump();
    EXPECT_FALSE(isBlank(d.cat()->getPage(1)));
    EXPECT_FALSE(isBlank(d.cat()->getPage(2)));
    EXPECT_EQ(d.cat()->getPageRef(2)->num, 5);
    // Pages are built on demand, so the loop is not noticed until the third page is asked for.
    // Moving that request further up would break this check.
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    EXPECT_TRUE(isBlank(d.cat()->getPage(3)));
    EXPECT_EQ(d.cat()->getPageRef(3)->num, -1);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Loop in Pages tree")) << errors.dump();
}

// The zero count forces a walk over the tree. Object 3 is counted once; the root inside its own
// kids, object 4 inside its own kids, and the second meeting with object 3 give the three loop
// messages.
TEST(CatalogPageTree, CountWalkStopsAtALoop) {
    ErrorCollector errors;
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] /Count 0 >>"},
                        {3, "<< /Type /Page >>"},
                        {4, "<< /Type /Pages /Kids [4 0 R 3 0 R] >>"}});
    ASSERT_TRUE(d.doc->isOk()) << errors.dump();
    // Page 3 is met twice as well and counted once.
    EXPECT_EQ(d.cat()->getNumPages(), 1);
    EXPECT_EQ(errors.countContaining("Loop in Pages tree"), 3) << errors.dump();
}

// Building pages allows a leaf to appear twice, unlike the count walk, where a second meeting is
// reported as a loop. Looking the object up gives the first of its positions.
TEST(CatalogPageTree, SharedLeafIsOnePageObjectAtTwoPositions) {
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"},
                        {3, "<< /Type /Page /MediaBox [0 0 100 200] >>"}});
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_FALSE(isBlank(d.cat()->getPage(2)));
    EXPECT_EQ(d.cat()->getPageRef(2)->num, 3);
    EXPECT_EQ(d.cat()->findPage(3, 0), 1);
}

// If the huge negative count were used to step over object 3, the page arithmetic would go astray.
// Taken as one page, it leaves page 1 inside object 3 and page 2 on object 5.
TEST(CatalogPageTree, NegativeKidCountCountsAsOnePage) {
    ErrorCollector errors;
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
                        {3, "<< /Type /Pages /Kids [4 0 R] /Count -2147483647 >>"},
                        {4, "<< /Type /Page /MediaBox [0 0 100 200] >>"},
                        {5, "<< /Type /Page /MediaBox [0 0 300 300] >>"}});
    ASSERT_TRUE(d.doc->isOk());
    expectBox(d.cat()->getPage(1)->getMediaBox(), 0, 0, 100, 200);
    expectBox(d.cat()->getPage(2)->getMediaBox(), 0, 0, 300, 300);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

// A chain of interior nodes 2 .. depth + 1, each with one kid, ending in a
// page.
std::string deepChain(int depth, const char *rootCount) {
    ObjectList objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (int i = 0; i < depth; ++i) {
        int n = 2 + i;
        // Only the root's count varies, as it decides whether the number of pages is believed or
        // found by walking. With depth 100 the interior nodes are 2 to 101 and the page is object
        // 102.
        std::string count = i == 0 ? std::string(rootCount) : std::string("/Count 1");
        objs.push_back({n, "<< /Type /Pages /Kids [" + ref(n + 1) + "] " + count + " >>"});
    }
    objs.push_back({2 + depth, "<< /Type /Page /MediaBox [0 0 100 200] >>"});
    return buildPdf(objs);
}

TEST(CatalogPageTree, DepthIsBounded) {
    {
        ErrorCollector errors;
        MemDoc d(deepChain(100, "/Count 1"));
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_FALSE(isBlank(d.cat()->getPage(1))) << errors.dump();
    }
    {
        ErrorCollector errors;
        // The root promises one page, so the document opens with it; the depth limit is met only
        // when the page is built, which leaves a blank one.
        MemDoc d(deepChain(catalogMaxTreeDepth + 50, "/Count 1"));
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_TRUE(isBlank(d.cat()->getPage(1)));
        EXPECT_TRUE(errors.contains(errSyntaxError, "Page tree is too deep")) << errors.dump();
    }
    {
        // The count walk is cut at the same depth: no pages are found.
        ErrorCollector errors;
        MemDoc d(deepChain(catalogMaxTreeDepth + 50, "/Count 0"));
        ASSERT_TRUE(d.doc->isOk());
        // With a zero count nothing promises a page, so the cut-off walk gives an empty document
        // and not a blank page.
        EXPECT_EQ(d.cat()->getNumPages(), 0);
        EXPECT_TRUE(errors.contains(errSyntaxError, "Page tree is too deep")) << errors.dump();
    }
}

// A direct dictionary and a number stand between the two real pages. Neither takes up a page
// number, so page 2 is object 4, and passing over them gives one message each.
TEST(CatalogPageTree, UnusableKidsAreSkipped) {
    ErrorCollector errors;
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2,
                         "<< /Type /Pages /Kids [3 0 R << /Type /Page >> 7 0 R 4 0 R]"
                         " /Count 2 >>"},
                        {3, "<< /Type /Page /MediaBox [0 0 100 200] >>"},
                        {4, "<< /Type /Page /MediaBox [0 0 300 300] >>"},
                        {7, "42"}});
    ASSERT_TRUE(d.doc->isOk());
    expectBox(d.cat()->getPage(2)->getMediaBox(), 0, 0, 300, 300);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Page tree reference is wrong type (dictionary)"))
        << errors.dump();
    EXPECT_TRUE(errors.contains(errSyntaxError, "Page tree object is wrong type (integer)"))
        << errors.dump();
}

// The /Annots entry of the wrong type makes page 1 unusable. The caller still gets a page that is
// OK, but it is the blank replacement, and the neighbouring page is not affected.
TEST(CatalogPageTree, PageThatIsNotOkBecomesBlank) {
    ErrorCollector errors;
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                        {3, "<< /Type /Page /MediaBox [0 0 100 200] /Annots 5 >>"},
                        {4, "<< /Type /Page /MediaBox [0 0 100 200] >>"}});
    ASSERT_TRUE(d.doc->isOk());
    Page *page = d.cat()->getPage(1);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isOk());
    EXPECT_TRUE(isBlank(page));
    EXPECT_TRUE(errors.contains("Page annotations object (page 1) is wrong type (integer)"))
        << errors.dump();
    EXPECT_FALSE(isBlank(d.cat()->getPage(2)));
}

TEST(CatalogPageTree, ReleasedPageIsRebuiltFromTheCachedNode) {
    MemDoc d(PdfWriter::simpleDocument(4));
    ASSERT_TRUE(d.doc->isOk());
    Page *page = d.cat()->getPage(3);
    ASSERT_NE(page, nullptr);
    // The same pointer shows that a loaded page is kept and not built again for each call.
    EXPECT_EQ(d.cat()->getPage(3), page);
    // Taken as a copy, because the pointer returned by the catalog may lead to the very record
    // that is compared afterwards.
    Ref before = *d.cat()->getPageRef(3);
    d.cat()->doneWithPage(3);
    Page *again = d.cat()->getPage(3);
    // The new pointer is not compared with the old one: the allocator may hand out the same
    // address again, so equality would prove nothing.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getNum(), 3);
    expectBox(again->getMediaBox(), 0, 0, 612, 792);
    EXPECT_EQ(d.cat()->getPageRef(3)->num, before.num);
    EXPECT_EQ(d.cat()->getPageRef(3)->gen, before.gen);
    // Releasing a page that is not loaded, or twice, is harmless.
    d.cat()->doneWithPage(2);
    d.cat()->doneWithPage(3);
    d.cat()->doneWithPage(3);
}

TEST(CatalogPageTree, FindPageByReference) {
    PdfWriter w;
    varntest::PdfPageSet set = w.addPages({"", "", ""});
    MemDoc d(w.build());
    ASSERT_TRUE(d.doc->isOk());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.cat()->findPage(set.pageObjs[i], 0), i + 1);
    }
    // The generation has to match as well as the number. An interior node is not a page, and -1
    // must not be taken for the reference of a placeholder. All of these give 0.
    EXPECT_EQ(d.cat()->findPage(set.pageObjs[1], 1), 0);
    EXPECT_EQ(d.cat()->findPage(set.pages, 0), 0);
    EXPECT_EQ(d.cat()->findPage(-1, -1), 0);
}

// Page numbers start at 1, so with two pages 0 and 3 are the nearest values out of range. They
// give null and not a blank page, and releasing one does nothing.
TEST(CatalogPageTree, OutOfRangePageNumbersAreRefused) {
    MemDoc d(PdfWriter::simpleDocument(2));
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_EQ(d.cat()->getPage(0), nullptr);
    EXPECT_EQ(d.cat()->getPage(3), nullptr);
    EXPECT_EQ(d.cat()->getPageRef(-5), nullptr);
    d.cat()->doneWithPage(3);
}

TEST(CatalogPageTree, PagesLoadFromSeveralThreads) {
    const int nPages = 40;
    MemDoc d(PdfWriter::simpleDocument(nPages));
    ASSERT_TRUE(d.doc->isOk());
    // Sized before the threads start, with one row for each, so no two threads write the same
    // element and the vectors don't grow while in use.
    std::vector<std::vector<Page *>> seen(6, std::vector<Page *>(nPages));
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t]() {
            for (int i = 0; i < nPages; ++i) {
                // Odd threads go from the last page down and even ones from the first page up, so
                // they meet on different pages while some are still being built.
                int n = (t % 2) ? nPages - i : i + 1;
                seen[t][n - 1] = d.cat()->getPage(n);
            }
        });
    }
    // The results are read only after the threads have been joined.
    for (std::thread &th : threads) {
        th.join();
    }
    for (int n = 1; n <= nPages; ++n) {
        for (int t = 0; t < 6; ++t) {
            // Equal pointers from the six threads mean that a page was built once and shared, even
            // if several asked for it together.
            EXPECT_EQ(seen[t][n - 1], d.cat()->getPage(n));
        }
        EXPECT_EQ(d.cat()->getPage(n)->getNum(), n);
    }
}

struct BadCatalogCase {
    const char *name;
    ObjectList objects;
    const char *message;
};

// Damage at this level fails the whole document with a catalog error, while a bad kid further down
// costs only its page. The pages entry has to be a reference that leads to a dictionary.
TEST(CatalogFailure, WrongCatalogOrTopLevelPagesFailsTheDocument) {
    const std::vector<BadCatalogCase> cases = {
        {"catalog not a dictionary", {{1, "42"}}, "Catalog object is wrong type (integer)"},
        {"direct Pages",
         {{1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [] /Count 0 >> >>"}},
         "Top-level pages reference is wrong type (dictionary)"},
        {"missing Pages",
         {{1, "<< /Type /Catalog >>"}},
         "Top-level pages reference is wrong type (null)"},
        {"Pages not a dictionary",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "[1 2 3]"}},
         "Top-level pages object is wrong type (array)"},
    };
    for (const BadCatalogCase &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorCollector errors;
        MemDoc d(c.objects);
        EXPECT_FALSE(d.doc->isOk());
        EXPECT_EQ(d.doc->getErrorCode(), docErrBadCatalog);
        EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << errors.dump();
    }
}

TEST(CatalogPageTree, EmptyTreeHasNoPages) {
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_EQ(d.cat()->getNumPages(), 0);
    // The root node is object 2, but it is no page, so it isn't found.
    EXPECT_EQ(d.cat()->findPage(2, 0), 0);
}

//------------------------------------------------------------------------
// Named destinations
//------------------------------------------------------------------------

ObjectList destinationObjects() {
    // Objects for both places where names can live: the old /Dests dictionary in object 30 and the
    // name tree below object 40. The name both is in each of them with a different page, so the
    // result shows which is asked first.
    ObjectList objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Dests 30 0 R /Names << /Dests 40 0 R >> >>"},
        {2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>"},
        {30,
         "<< /a [10 0 R /Fit] /b << /D [11 0 R /XYZ 0 0 0] >> /viaRef 31 0 R /num 5"
         " /noD << /X 1 >> /both [10 0 R /Fit] /badArray [(x)] >>"},
        {31, "[12 0 R /Fit]"},
        {40, "<< /Kids [41 0 R 42 0 R] >>"},
        {41,
         "<< /Limits [(alpha) (delta)] /Names [(alpha) [11 0 R /Fit] (both) [12 0 R /Fit]"
         " (delta) << /D [12 0 R /FitH 5] >>] >>"},
        // Keys out of order: mu lies after the greater zeta.
        {42, "<< /Limits [(m) (zz)] /Names [(zeta) [10 0 R /Fit] (mu) [11 0 R /Fit]] >>"}};
    ObjectList leaves = leafPages(10, 3, 2);
    objs.insert(objs.end(), leaves.begin(), leaves.end());
    return objs;
}

// The page a named destination leads to: 0 when there is no destination.
int destPage(Catalog *cat, const char *name) {
    GString s(name);
    LinkDest *dest = cat->findDest(&s);
    if (!dest) {
        return 0;
    }
    // A destination holds either a reference or a page number, and both are brought to a page
    // number here. A reference that is not a page of the document also ends as 0.
    int page = dest->isPageRef() ? cat->findPage(dest->getPageRef().num, dest->getPageRef().gen)
                                 : dest->getPageNum();
    // The lookup returns a new destination that the caller has to delete.
    delete dest;
    return page;
}

TEST(CatalogDests, DestsDictionaryFirstThenNameTree) {
    ErrorCollector errors;
    MemDoc d(destinationObjects());
    ASSERT_TRUE(d.doc->isOk()) << errors.dump();
    // The name both gives 1 from the dictionary and not 3 from the tree. In the last leaf zeta
    // stands before mu, so the search for mu meets a greater key and ends without a result, and
    // without a message.
    struct {
        const char *name;
        int page;
    } cases[] = {{"a", 1},     {"b", 2},    {"viaRef", 3}, {"both", 1},  {"alpha", 2},
                 {"delta", 3}, {"zeta", 1}, {"mu", 0},     {"absent", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(destPage(d.cat(), c.name), c.page) << c.name;
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(CatalogDests, UnusableValuesAreReported) {
    MemDoc d(destinationObjects());
    ASSERT_TRUE(d.doc->isOk());
    for (const char *name : {"num", "noD"}) {
        // A new collector for each name, so a warning for the first can't satisfy the check for
        // the second.
        ErrorCollector errors;
        EXPECT_EQ(destPage(d.cat(), name), 0) << name;
        EXPECT_TRUE(errors.contains(errSyntaxWarning, "Bad named destination value"))
            << name << errors.dump();
    }
    // An array that is no destination gives nothing, without that warning.
    ErrorCollector errors;
    EXPECT_EQ(destPage(d.cat(), "badArray"), 0);
    EXPECT_FALSE(errors.contains("Bad named destination value"));
}

// The key m lies within the limits of both nodes, so neither is ruled out by its range. Object 41
// lists itself and its parent, and the search has to come back with nothing instead of going
// round.
TEST(CatalogDests, NameTreeLoopEnds) {
    MemDoc d(ObjectList{{1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 40 0 R >> >>"},
                        {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
                        {10, "<< /Type /Page >>"},
                        {40, "<< /Limits [(a) (z)] /Kids [41 0 R] >>"},
                        {41, "<< /Limits [(a) (z)] /Kids [41 0 R 40 0 R] >>"}});
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_EQ(destPage(d.cat(), "m"), 0);
}

TEST(CatalogDests, NoTreesGiveNull) {
    MemDoc d(PdfWriter::simpleDocument(1));
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_EQ(destPage(d.cat(), "x"), 0);
}

//------------------------------------------------------------------------
// Embedded files
//------------------------------------------------------------------------

ObjectList embeddedFileObjects() {
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 50 0 R >> >>"},
        {2, "<< /Type /Pages /Kids [10 0 R 11 0 R 2 0 R] /Count 2 >>"},
        {10, "<< /Type /Page /Parent 2 0 R /Annots [60 0 R 61 0 R 62 0 R 63 0 R] >>"},
        {11, "<< /Type /Page /Parent 2 0 R /Annots [60 0 R] >>"},
        // 51 is reachable twice and walked once; 50 lists itself.
        {50, "<< /Kids [51 0 R 52 0 R 51 0 R 50 0 R] >>"},
        {51, "<< /Names [(key-uf) 70 0 R (key-f) 71 0 R] >>"},
        {52,
         "<< /Names [(key-only) 72 0 R (direct) 73 0 R (notdict) 5 (again) 70 0 R"
         " (unicode) 75 0 R (dangling)] >>"},
        {70, "<< /Type /Filespec /UF (uf-name.txt) /F (f-name.txt) /EF << /F 80 0 R >> >>"},
        {71, "<< /Type /Filespec /F (f-name.txt) /EF << /F 81 0 R >> >>"},
        {72, "<< /Type /Filespec /EF << /F 82 0 R >> >>"},
        {73, "<< /Type /Filespec /F (direct.txt) /EF << /F 5 >> >>"},
        {74, "<< /Type /Filespec /F (att.txt) /EF << /F 83 0 R >> >>"},
        {75, "<< /Type /Filespec /UF <FEFF00E9> /EF << /F 84 0 R >> >>"},
        {60, "<< /Type /Annot /Subtype /FileAttachment /FS 74 0 R /Contents (note) >>"},
        {61,
         "<< /Subtype /FileAttachment /FS << /EF << /F 85 0 R >> >> /Contents (from-contents) >>"},
        {62, "<< /Subtype /FileAttachment /FS << /EF << /F 86 0 R >> >> >>"},
        {63, "<< /Subtype /Link /FS 74 0 R >>"},
    };
}

std::string embeddedFilePdf() {
    PdfWriter w;
    for (const auto &obj : embeddedFileObjects()) {
        w.addObject(obj.first, 0, obj.second);
    }
    // Object 80 + i gets the text at index i, so 80 is first and 86 is nameless. The order must
    // match the /EF references in the file specifications.
    const char *contents[] = {"first",   "second",   "third",   "attached",
                              "unicode", "contents", "nameless"};
    for (int i = 0; i < 7; ++i) {
        varntest::PdfStreamOptions opts;
        // Every second stream is compressed, so both plain and encoded contents are read by the
        // same checks.
        opts.flate = (i % 2) == 1;
        w.addStream(80 + i, 0, "/Type /EmbeddedFile", contents[i], opts);
    }
    w.trailer().root = "1 0 R";
    return w.build();
}

std::string embeddedName(Catalog *cat, int i) {
    TextString s;
    unsigned int *u = cat->getEmbeddedFileName(i);
    for (int k = 0; k < cat->getEmbeddedFileNameLength(i); ++k) {
        s.append(u[k]);
    }
    return utf8(&s);
}

std::string embeddedContents(Catalog *cat, int i) {
    Object strObj;
    if (!cat->getEmbeddedFileStreamObj(i, &strObj)) {
        // A marker that differs from an empty file, so a missing stream can't pass for one without
        // contents. The object is freed only if a stream was returned.
        return "<none>";
    }
    std::string out = varntest::readStream(strObj.getStream());
    strObj.free();
    return out;
}

// The tree gives objects 70, 71, 72, 70 and 75, then the two pages give 74, the two direct
// specifications and 74 again, nine in all. Entries without a usable file reference, the key
// without a value and the link annotation are left out. A file listed under two keys or on two
// pages appears twice.
TEST(CatalogEmbeddedFiles, NameTreeThenAttachmentsInPageOrder) {
    ErrorCollector errors;
    MemDoc d(embeddedFilePdf());
    ASSERT_TRUE(d.doc->isOk()) << errors.dump();
    Catalog *cat = d.cat();
    // The name is the /UF text if there is one, otherwise /F, then the tree key or the
    // annotation's contents, and at last a question mark. The bytes c3 a9 are the UTF-8 form of
    // the character E9 in object 75.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"uf-name.txt", "first"},      {"f-name.txt", "second"}, {"key-only", "third"},
        {"uf-name.txt", "first"},      {"\xc3\xa9", "unicode"},  {"att.txt", "attached"},
        {"from-contents", "contents"}, {"?", "nameless"},        {"att.txt", "attached"}};
    ASSERT_EQ(cat->getNumEmbeddedFiles(), (int)expected.size());
    for (int i = 0; i < (int)expected.size(); ++i) {
        EXPECT_EQ(embeddedName(cat, i), expected[i].first) << i;
        EXPECT_EQ(embeddedContents(cat, i), expected[i].second) << i;
        EXPECT_TRUE(cat->getEmbeddedFileStreamRef(i)->isRef());
    }
    // Out-of-range indices give null or 0, both below the list and just past its end.
    EXPECT_EQ(cat->getEmbeddedFileName(-1), nullptr);
    EXPECT_EQ(cat->getEmbeddedFileNameLength((int)expected.size()), 0);
    Object obj;
    EXPECT_EQ(cat->getEmbeddedFileStreamObj((int)expected.size(), &obj), nullptr);
}

TEST(CatalogEmbeddedFiles, ReferenceToANonStreamGivesNoStream) {
    PdfWriter w;
    w.addObject(1, 0,
                "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names"
                " [(a) << /EF << /F 9 0 R >> >>] >> >> >>");
    w.addObject(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.addObject(9, 0, "(not a stream)");
    w.trailer().root = "1 0 R";
    MemDoc d(w.build());
    ASSERT_TRUE(d.doc->isOk());
    // The file is listed because its entry is a reference; the type of the object behind it comes
    // into play only when the stream is asked for.
    ASSERT_EQ(d.cat()->getNumEmbeddedFiles(), 1);
    Object obj;
    EXPECT_EQ(d.cat()->getEmbeddedFileStreamObj(0, &obj), nullptr);
    int size = -7;
    EXPECT_EQ(d.doc->getEmbeddedFileMem(0, &size), nullptr);
    // The odd starting value shows that a failed read leaves the caller's size untouched.
    EXPECT_EQ(size, -7);
}

// Opening a document reads no page object: the pages (in object streams here,
// so that reading one shows in the decoded bytes) are read for their file
// attachments only when the list is asked for.
TEST(CatalogEmbeddedFiles, AttachmentsAreListedOnlyWhenAskedFor) {
    const int nPages = 1000;
    PdfWriter w;
    w.xref().kind = varntest::PdfXrefKind::Stream;
    std::string kids;
    for (int p = 0; p < nPages; ++p) {
        kids += ref(100 + p) + " ";
    }
    w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, 0,
                "<< /Type /Pages /Count " + std::to_string(nPages) + " /Kids [" + kids + "] >>");
    int os = w.addObjectStream();
    for (int p = 0; p < nPages; ++p) {
        // Only the last page has an attachment, so finding it means that the search went through
        // the whole tree.
        std::string annots = p == nPages - 1 ? " /Annots [10 0 R]" : "";
        w.addCompressed(os, 100 + p, "<< /Type /Page /Parent 2 0 R" + annots + " >>");
    }
    w.addObject(10, 0, "<< /Subtype /FileAttachment /FS 11 0 R >>");
    w.addObject(11, 0, "<< /Type /Filespec /F (last.txt) /EF << /F 12 0 R >> >>");
    w.addStream(12, 0, "/Type /EmbeddedFile", "at the end");
    w.trailer().root = "1 0 R";
    ErrorCollector errors;
    MemDoc d(w.build());
    ASSERT_TRUE(d.doc->isOk()) << errors.dump();
    EXPECT_EQ(d.doc->getNumPages(), nPages);
    // Checked after the page count has been read: that number comes from the root and must not
    // cause any page to be decoded. Nothing that loads a page may be put before this line.
    EXPECT_EQ(d.doc->getXRef()->getObjStrDecodedBytes(), 0);
    ASSERT_EQ(d.cat()->getNumEmbeddedFiles(), 1) << errors.dump();
    EXPECT_GT(d.doc->getXRef()->getObjStrDecodedBytes(), 0);
    EXPECT_EQ(embeddedName(d.cat(), 0), "last.txt");
    EXPECT_EQ(embeddedContents(d.cat(), 0), "at the end");
}

TEST(CatalogEmbeddedFiles, DocumentWithoutFilesHasNone) {
    MemDoc d(PdfWriter::simpleDocument(1));
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_EQ(d.cat()->getNumEmbeddedFiles(), 0);
}

TEST(CatalogEmbeddedFiles, SavedAndReadIntoMemory) {
    MemDoc d(embeddedFilePdf());
    ASSERT_TRUE(d.doc->isOk());
    int size = 0;
    // Entry 1 is object 81, one of the compressed streams, so the text shows that the data is
    // decoded on the way out.
    char *mem = d.doc->getEmbeddedFileMem(1, &size);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(std::string(mem, size), "second");
    gfree(mem);

    {
        varntest::TempFile saved("");
        ASSERT_FALSE(saved.path.empty());
        // Entry 3 is the second listing of object 70, so it has the same contents as entry 0.
        EXPECT_TRUE(d.doc->saveEmbeddedFile(3, saved.path.c_str()));
        std::string back;
        ASSERT_TRUE(varntest::readFile(saved.path, &back));
        EXPECT_EQ(back, "first");
    }

    // A full disk is a failure, not a success.
    if (access("/dev/full", W_OK) == 0) {
        // Writes to this device fail for lack of space. Five bytes fit into an output buffer, so
        // with buffered writing the error shows only when the data is flushed or the file is
        // closed, and success must not be reported before that.
        EXPECT_FALSE(d.doc->saveEmbeddedFile(3, "/dev/full"));
        EXPECT_FALSE(d.doc->saveEmbeddedFileU(3, "/dev/full"));
    }
    EXPECT_FALSE(d.doc->saveEmbeddedFile(3, "/nonexistent-dir/x/y"));
}

//------------------------------------------------------------------------
// Metadata, JavaScript, output intents, other entries
//------------------------------------------------------------------------

std::string metadataPdf(const std::string &metadataDict, bool asStream) {
    PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>");
    w.addObject(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Object 3 carries the same entries either way, so the two forms differ only in being a stream
    // or a plain dictionary.
    if (asStream) {
        w.addStream(3, 0, metadataDict, "<x:xmpmeta/>");
    } else {
        w.addObject(3, 0, "<< " + metadataDict + " >>");
    }
    w.trailer().root = "1 0 R";
    return w.build();
}

TEST(CatalogMetadata, StreamIsReadWhateverItsSubtype) {
    struct {
        const char *dict;
        // The question marks in the table are escaped so that they can't be read as a trigraph. A
        // subtype given as a string instead of a name counts as unknown, and so does a missing
        // one.
        const char *warning;  // null for none
    } cases[] = {{"/Type /Metadata /Subtype /XML", nullptr},
                 {"/Type /Metadata", "Unknown Metadata type: '\?\?\?'"},
                 {"/Type /Metadata /Subtype (XML)", "Unknown Metadata type: '\?\?\?'"},
                 {"/Type /Metadata /Subtype /JSON", "Unknown Metadata type: 'JSON'"}};
    for (const auto &c : cases) {
        MemDoc d(metadataPdf(c.dict, true));
        ASSERT_TRUE(d.doc->isOk());
        // Created after the document has been opened, so only messages from reading the metadata
        // are counted.
        ErrorCollector errors;
        GString *s = d.cat()->readMetadata();
        ASSERT_NE(s, nullptr);
        // An unexpected subtype costs a warning and not the data; only an object that is no stream
        // gives null.
        EXPECT_EQ(std::string(s->getChars(), s->getLength()), "<x:xmpmeta/>");
        delete s;
        if (c.warning) {
            EXPECT_TRUE(errors.contains(errSyntaxWarning, c.warning)) << errors.dump();
        } else {
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        }
    }
    MemDoc notStream(metadataPdf("/Type /Metadata /Subtype /XML", false));
    ASSERT_TRUE(notStream.doc->isOk());
    EXPECT_EQ(notStream.cat()->readMetadata(), nullptr);
}

// Any dictionary under /JavaScript in the names counts, even with no entries, and so do additional
// actions of pages and annotations that run a script. Open actions and ordinary link actions don't
// count. The kids include the tree's root, so the search must also get past a loop.
TEST(CatalogJavaScript, DocumentLevelPageAndAnnotationActions) {
    struct {
        const char *name;
        const char *catalogExtra;
        const char *pageExtra;
        int expected;
    } cases[] = {
        {"plain", "", "", 0},
        {"name tree", "/Names << /JavaScript << /Names [] >> >>", "", 1},
        {"name tree not a dict", "/Names << /JavaScript [1] >>", "", 0},
        {"page AA", "", "/AA << /O << /S /JavaScript /JS (app.alert(1)) >> >>", 1},
        {"page AA without JS", "", "/AA << /O << /S /GoTo /D [3 0 R /Fit] >> >>", 0},
        {"annotation AA", "", "/Annots [<< /Subtype /Widget /AA << /K 9 0 R >> >>]", 1},
        {"open action only", "/OpenAction << /S /JavaScript /JS (x) >>", "", 0},
        {"link action only", "", "/Annots [<< /Subtype /Link /A << /S /JavaScript /JS (x) >> >>]",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemDoc d(
            ObjectList{{1, std::string("<< /Type /Catalog /Pages 2 0 R ") + c.catalogExtra + " >>"},
                       {2, "<< /Type /Pages /Kids [4 0 R 3 0 R 2 0 R] /Count 2 >>"},
                       {4, "<< /Type /Page >>"},
                       {3, std::string("<< /Type /Page ") + c.pageExtra + " >>"},
                       {9, "<< /S /JavaScript /JS (x) >>"}});
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_EQ(d.cat()->usesJavaScript(), c.expected);
    }
}

// The list starts with a number and an intent of another kind, both passed over. The first match
// is behind a reference and leads to stream 4; the later match points to stream 3, so icc-a would
// mean that the wrong one was taken.
TEST(CatalogOutputIntents, FirstPdfxIntentDecides) {
    PdfWriter w;
    w.addObject(1, 0,
                "<< /Type /Catalog /Pages 2 0 R /OutputIntents [5 << /S /GTS_PDFA1"
                " /DestOutputProfile 3 0 R >> 6 0 R << /S /GTS_PDFX /DestOutputProfile"
                " 3 0 R >>] >>");
    w.addObject(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.addStream(3, 0, "/N 3", "icc-a");
    w.addStream(4, 0, "/N 3", "icc-x");
    w.addObject(6, 0, "<< /S /GTS_PDFX /DestOutputProfile 4 0 R >>");
    w.trailer().root = "1 0 R";
    MemDoc d(w.build());
    ASSERT_TRUE(d.doc->isOk());
    Object profile;
    ASSERT_NE(d.cat()->getDestOutputProfile(&profile), nullptr);
    ASSERT_TRUE(profile.isStream());
    Stream *str = profile.getStream();
    // The profile stream has to be reset before it is read. The buffer of 16 bytes is larger than
    // the five-byte text, so one block read gets it whole.
    str->reset();
    char buf[16];
    int n = str->getBlock(buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, n), "icc-x");
    profile.free();

    // Here the matching intent has a number as its profile, which gives null and not an object of
    // the wrong type.
    MemDoc none(ObjectList{{1,
                            "<< /Type /Catalog /Pages 2 0 R /OutputIntents [<< /S /GTS_PDFX"
                            " /DestOutputProfile 5 >> >>] >>"},
                           {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
    ASSERT_TRUE(none.doc->isOk());
    Object profile2;
    EXPECT_EQ(none.cat()->getDestOutputProfile(&profile2), nullptr);
    profile2.free();
}

TEST(CatalogEntries, DocumentLevelObjects) {
    MemDoc d(ObjectList{{1,
                         "<< /Type /Catalog /Pages 2 0 R /NeedsRendering true"
                         " /ViewerPreferences 3 0 R /StructTreeRoot 4 0 R /Outlines 5 0 R"
                         " /OCProperties << /OCGs [] >> /URI << /Base (http://example.org/) >>"
                         " >>"},
                        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                        {3, "<< /HideToolbar true >>"},
                        {4, "<< /Type /StructTreeRoot >>"},
                        {5, "<< /Type /Outlines /Count 0 >>"}});
    ASSERT_TRUE(d.doc->isOk());
    Catalog *cat = d.cat();
    EXPECT_EQ(cat->getNeedsRendering(), 1);
    // This entry is handed out as the unresolved reference, while the structure tree and the
    // outline in the next lines, also written as references, come back as dictionaries.
    EXPECT_TRUE(cat->getViewerPreferences()->isRef());
    EXPECT_TRUE(cat->getStructTreeRoot()->isDict("StructTreeRoot"));
    EXPECT_TRUE(cat->getOutline()->isDict("Outlines"));
    EXPECT_TRUE(cat->getOCProperties()->isDict());
    EXPECT_TRUE(cat->getAcroForm()->isNull());
    ASSERT_NE(cat->getBaseURI(), nullptr);
    EXPECT_STREQ(cat->getBaseURI()->getChars(), "http://example.org/");

    MemDoc plain(ObjectList{{1,
                             "<< /Type /Catalog /Pages 2 0 R /NeedsRendering 1"
                             " /URI << /Base () >> >>"},
                            {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
    ASSERT_TRUE(plain.doc->isOk());
    // The entry must be a boolean: the number 1 is not taken as true.
    EXPECT_EQ(plain.cat()->getNeedsRendering(), 0);
    EXPECT_TRUE(plain.cat()->getViewerPreferences()->isNull());
    // A document from memory has no directory to point at.
    EXPECT_STREQ(plain.cat()->getBaseURI()->getChars(), "file://localhost/");
}

TEST(CatalogEntries, BaseURIOfAFileNamesItsDirectory) {
    std::string dir = varntest::makeTempDir("varn-catalog-dir");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/doc.pdf";
    {
        std::ofstream out(path, std::ios::binary);
        out << PdfWriter::simpleDocument(1);
    }
    PDFDoc *doc = new PDFDoc(path.c_str());
    ASSERT_TRUE(doc->isOk());
    // The base is the directory without the file name and without a slash at the end; the
    // directory path itself supplies the slash after the host name.
    EXPECT_EQ(std::string(doc->getCatalog()->getBaseURI()->getChars()),
              std::string("file://localhost") + dir);
    // The document is deleted before its file is unlinked, and the file goes before the directory,
    // since rmdir removes only an empty one.
    delete doc;
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
