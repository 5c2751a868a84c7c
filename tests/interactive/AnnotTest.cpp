// The annotations of each page: types, rectangles, border styles and colours,
// appearance states and lookup by position.
#include "interactive/Annot.h"

#include <gtest/gtest.h>

#include <string>

#include "base/GString.h"
#include "pdf/PDFDoc.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::PdfWriter;
using varntest::ref;

namespace {

// A document of two pages, the first with the given entries, written with w.
std::string twoPages(PdfWriter *w, const std::string &firstPageEntries) {
    // The catalog and page tree numbers are reserved first because the pages must name their
    // parent before the Kids array, which in turn needs the pages' numbers, can be written.
    int cat = w->reserve();
    int pages = w->reserve();
    int first =
        w->addObject("<< /Type /Page /Parent " + ref(pages) + " " + firstPageEntries + " >>");
    int second = w->addObject("<< /Type /Page /Parent " + ref(pages) + " >>");
    w->addObject(pages, 0,
                 "<< /Type /Pages /Kids [" + ref(first) + " " + ref(second) + "] /Count 2 >>");
    w->addObject(cat, 0, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    w->trailer().root = ref(cat);
    return w->build();
}

}  // namespace

TEST(Annots, LoadedPerPage) {
    PdfWriter w;
    int byRef = w.addObject("<< /Subtype /Square /Rect [0 0 10 1] /Border [0 0 2] >>");
    // Of the five entries three survive: the rectangle of three numbers is rejected with the one
    // error counted below, and the bare 17 is skipped without that message. The survivors keep
    // their order, as indices 0, 1 and 2.
    std::string pdf =
        twoPages(&w, "/Annots [" + ref(byRef) +
                         " << /Subtype /Link /Rect [30 40 10 20] /Border [0 0 2 [3 2]] /C [1 0] >> "
                         "<< /Rect [1 2 3] >> << /Rect [0 0 5 5] /AS /On >> 17]");
    ErrorCollector errors;
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    Annots *annots = doc->getAnnots();
    ASSERT_EQ(3, annots->getNumAnnots(1));
    EXPECT_EQ(1, errors.countContaining("Bad bounding box for annotation")) << errors.dump();
    EXPECT_EQ(0, annots->getNumAnnots(2));
    // Page numbers start at 1, so 0 and 3 lie outside this two-page document; both give a count of
    // 0.
    EXPECT_EQ(0, annots->getNumAnnots(0));
    EXPECT_EQ(0, annots->getNumAnnots(3));
    EXPECT_EQ(nullptr, annots->getAnnot(1, 3));

    Annot *square = annots->getAnnot(1, 0);
    EXPECT_EQ(byRef, square->getRef().num);
    EXPECT_STREQ("Square", square->getType()->getChars());
    // A width above 1 that exceeds the rectangle's height is dropped.
    EXPECT_EQ(0, square->getBorderStyle()->getWidth());

    Annot *link = annots->getAnnot(1, 1);
    // An annotation written directly in the array has no object number, which shows as -1.
    EXPECT_EQ(-1, link->getRef().num);
    double x1, y1, x2, y2;
    link->getRect(&x1, &y1, &x2, &y2);
    // The file gives the corners as 30 40 10 20; getRect returns them sorted, lower left first.
    EXPECT_EQ(10, x1);
    EXPECT_EQ(20, y1);
    EXPECT_EQ(30, x2);
    EXPECT_EQ(40, y2);
    AnnotBorderStyle *bs = link->getBorderStyle();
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
    EXPECT_EQ(nullptr, untyped->getType());
    EXPECT_STREQ("On", untyped->getAppearanceState()->getChars());
    // The point (2, 2) lies in [0 0 5 5] but above the square, whose rectangle ends at y = 1, so
    // the hit does not depend on the search order.
    EXPECT_EQ(untyped, annots->find(1, 2, 2));
    EXPECT_EQ(-1, annots->findIdx(1, 500, 500));
}
