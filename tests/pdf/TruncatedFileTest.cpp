// Files cut before their only trailer: the reconstruction takes the root
// from the catalog it finds, or, when the page tree went too, makes a new one
// from the pages that survive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::PdfWriter;

namespace {

const char *const rebuiltTrailer = "No trailer dictionary: rebuilt it with catalog";
const char *const rebuiltTree = "No trailer dictionary and no page tree: rebuilt them";
const char *const noTrailer = "Couldn't find trailer dictionary";

// The object numbers of the document's pages, -1 for a blank placeholder.
std::vector<int> pageRefs(PDFDoc *doc) {
    std::vector<int> refs;
    for (int p = 1; p <= doc->getNumPages(); ++p) {
        refs.push_back(doc->getCatalog()->getPageRef(p)->num);
    }
    return refs;
}

// The file w builds, cut extra bytes into object num.
std::string cutInto(PdfWriter &w, int num, int extra) {
    w.build();
    w.damage().truncateAt = w.layout().objectPos.at(num) + extra;
    return w.build();
}

std::string page(int width) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " 10] >>";
}

const std::vector<std::string> threePageBodies = {
    "<< /Type /Catalog /Pages 2 0 R /Lang (en) >>",
    "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>", page(101), page(102), page(103)};

// The cut file opens through the scan, which finds the catalog (object 1) and
// rebuilds one trailer; expectedPages are the page refs it ends with (-1: lost).
void expectCatalogFoundByTheScan(const std::string &cut, const std::vector<int> &expectedPages) {
    ErrorCollector errors;
    MemDoc doc(cut);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_TRUE(doc->getXRef()->isRepaired());
    EXPECT_EQ(doc->getXRef()->getRootNum(), 1);
    EXPECT_EQ(errors.countContaining(rebuiltTrailer), 1) << errors.dump();
    EXPECT_FALSE(errors.contains(noTrailer));
    EXPECT_EQ(pageRefs(doc.doc.get()), expectedPages) << errors.dump();
    EXPECT_EQ(doc.page(2)->getMediaWidth(), 102);
    // The rebuilt trailer resolves through the table like a read one.
    Object root;
    EXPECT_TRUE(doc->getXRef()->getTrailerDict()->getDict()->lookup("Root", &root, 0)->isDict());
    root.free();
}

TEST(TruncatedFile, CutThroughTheLastPageLosesOnlyThatPage) {
    PdfWriter w;
    for (int i = 0; i < (int)threePageBodies.size(); ++i) {
        w.addObject(i + 1, 0, threePageBodies[i]);
    }
    w.addObject(9, 0, "(after the pages)");
    w.trailer().root = "1 0 R";
    expectCatalogFoundByTheScan(cutInto(w, 5, 0), {3, 4, -1});
}

TEST(TruncatedFile, ObjectStreamBeforeTheCutSurvivesWhole) {
    // Only the cross-reference stream after the object stream is lost.
    PdfWriter w;
    w.xref().kind = varntest::PdfXrefKind::Stream;
    int os = w.addObjectStream(20, varntest::PdfObjectStreamOptions());
    for (int i = 0; i < (int)threePageBodies.size(); ++i) {
        w.addCompressed(os, i + 1, threePageBodies[i]);
    }
    w.addObject(9, 0, "(after the pages)");
    w.trailer().root = "1 0 R";
    expectCatalogFoundByTheScan(cutInto(w, 9, 10), {3, 4, 5});
}

TEST(TruncatedFile, SurvivingPagesMakeANewPageTree) {
    // The catalog comes first but its page tree was written last and lost.
    PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R /Lang (en) >>");
    w.addObject(4, 0, page(104));
    w.addObject(3, 0, page(103));
    w.addObject(6, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.addObject(5, 0, page(105));
    w.addObject(2, 0, "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>");
    w.trailer().root = "1 0 R";
    std::string cut = cutInto(w, 2, 5);

    ErrorCollector errors;
    MemDoc doc(cut);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_TRUE(errors.contains(std::string(rebuiltTree) + " from the 3 pages found"))
        << errors.dump();
    // File order, not number order.
    EXPECT_EQ(pageRefs(doc.doc.get()), (std::vector<int>{4, 3, 5}));
    EXPECT_EQ(doc.page(3)->getMediaWidth(), 105);
    // The catalog's other entries are kept.
    Object lang;
    Object catalog;
    ASSERT_TRUE(doc->getXRef()
                    ->fetch(doc->getXRef()->getRootNum(), doc->getXRef()->getRootGen(), &catalog)
                    ->isDict());
    EXPECT_TRUE(catalog.getDict()->lookup("Lang", &lang, 0)->isString());
    lang.free();
    catalog.free();
}

TEST(TruncatedFile, NoCatalogAndNoPagesStillFails) {
    PdfWriter w;
    w.addObject(1, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.addObject(2, 0, "<< /Type /Catalog /Pages 3 0 R >>");
    w.trailer().root = "2 0 R";
    std::string cut = cutInto(w, 2, 5);
    ErrorCollector errors;
    MemDoc doc(cut);
    EXPECT_FALSE(doc->isOk());
    EXPECT_EQ(doc->getErrorCode(), docErrDamaged);
    EXPECT_TRUE(errors.contains(errSyntaxError, noTrailer)) << errors.dump();
}

TEST(TruncatedFile, CorpusCopiesOpenWithTheirSurvivingPages) {
    VARN_REQUIRE_CORPUS();
    struct Expected {
        const char *file;
        const char *report;  // null: the file cannot open
        int pageObj;         // the one page that survives
    } expected[] = {
        {"damaged/canvas-standard14-fonts--truncated.pdf", rebuiltTrailer, 7},
        {"damaged/html-multicolumn-article--truncated.pdf", rebuiltTrailer, 2},
        {"damaged/troff-ms-report--truncated.pdf", rebuiltTree, 3},
        // Cut before its catalog, page tree and pages alike.
        {"damaged/real-a-text--truncated.pdf", nullptr, 0},
    };
    for (const Expected &e : expected) {
        std::string path = varntest::corpusDir() + "/" + e.file;
        ErrorCollector errors;
        PDFDoc doc(path.c_str(), nullptr, nullptr);
        if (!e.report) {
            EXPECT_FALSE(doc.isOk()) << e.file;
            EXPECT_TRUE(errors.contains(noTrailer)) << e.file;
            continue;
        }
        ASSERT_TRUE(doc.isOk()) << e.file << "\n" << errors.dump();
        EXPECT_EQ(errors.countContaining(e.report), 1) << e.file << "\n" << errors.dump();
        EXPECT_EQ(pageRefs(&doc), (std::vector<int>{e.pageObj})) << e.file;
        Object contents;
        EXPECT_FALSE(doc.getCatalog()->getPage(1)->getContents(&contents)->isNull()) << e.file;
        contents.free();
    }
}

}  // namespace
