// Object streams under the cache budget and the decoding allowance: a valid
// file whose streams do not fit the cache together is still read correctly,
// and an object that cannot be had never moves the pages after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/Catalog.h"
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

const char *const refusal = "Object streams decoded too often";

// Page p (1-based) of these files is object firstPage + p - 1 with a media
// box firstWidth + p - 1 wide; counts the pages that are not.
int wrongPages(PDFDoc *doc, int firstPage, int firstWidth) {
    int wrong = 0;
    for (int p = 1; p <= doc->getNumPages(); ++p) {
        Page *page = doc->getCatalog()->getPage(p);
        if (doc->getCatalog()->getPageRef(p)->num != firstPage + p - 1 ||
            page->getMediaWidth() != firstWidth + p - 1) {
            ++wrong;
        }
        doc->getCatalog()->doneWithPage(p);
    }
    return wrong;
}

TEST(ObjectStreamBudget, FindingsWithStreamsBeyondTheCacheReadEveryPage) {
    // 1000 pages, page i in stream i mod n, each stream about 5 MiB decoded
    // because of one big member after the pages: 12 streams fit the cache
    // together, 14 do not.
    std::string dir = varntest::findingsDir();
    if (dir.empty()) {
        GTEST_SKIP() << "shared findings not found beside the checkout";
    }
    for (const char *name : {"objstm-thrash-12.pdf", "objstm-thrash-14.pdf"}) {
        std::string path = dir + "/" + name;
        ErrorCollector errors;
        PDFDoc doc(path.c_str(), nullptr, nullptr);
        ASSERT_TRUE(doc.isOk()) << name;
        ASSERT_EQ(doc.getNumPages(), 1000) << name;
        EXPECT_EQ(wrongPages(&doc, 1000, 100), 0) << name;
        EXPECT_EQ(errors.count(), 0) << name << "\n" << errors.dump();
        // The big members are never needed, so they are never decoded.
        EXPECT_LT(doc.getXRef()->getObjStrDecodedBytes(), 1024 * 1024) << name;
    }
}

// nPages pages in nStreams Flate object streams (page i, object 100 + i, in
// stream i mod nStreams, with a media box 100 + i wide and pagePad bytes of
// white space after its dictionary) and, in each stream, an array of bigLen
// zeros: after the pages, or before them.
std::string pagesInObjectStreams(int nPages, int nStreams, int bigLen, bool bigFirst,
                                 int pagePad = 0) {
    PdfWriter w;
    w.xref().kind = varntest::PdfXrefKind::Stream;
    std::string kids;
    for (int i = 0; i < nPages; ++i) {
        kids += std::to_string(100 + i) + " 0 R ";
    }
    int catalog = w.addObject("<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, 0,
                "<< /Type /Pages /Count " + std::to_string(nPages) + " /Kids [" + kids + "] >>");
    std::string big = "[";
    for (int j = 0; j < bigLen; ++j) {
        big += "0 ";
    }
    big += "]";
    std::vector<int> streams;
    for (int k = 0; k < nStreams; ++k) {
        varntest::PdfObjectStreamOptions o;
        o.flate = true;
        streams.push_back(w.addObjectStream(10 + k, o));
        if (bigFirst) {
            w.addCompressed(streams[k], 5000 + k, big);
        }
    }
    for (int i = 0; i < nPages; ++i) {
        w.addCompressed(streams[i % nStreams], 100 + i,
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + i) +
                            " 10] >>" + std::string(pagePad, ' '));
    }
    if (!bigFirst) {
        for (int k = 0; k < nStreams; ++k) {
            w.addCompressed(streams[k], 5000 + k, big);
        }
    }
    w.trailer().root = std::to_string(catalog) + " 0 R";
    return w.build();
}

// Six streams of about 600 KB decoded; the cache may keep one MB, and
// decoding more than 8 MB in all, or 64 KB at a time, again counts as
// thrashing.
const int nPages = 120, nStreams = 6, bigLen = 300000;
const long long bigSize = 2 * bigLen;
const long long smallBudget = 1024 * 1024, smallAllowance = 8 * 1024 * 1024,
                smallRedecode = 64 * 1024;

// A document opened under those limits (opening already reads every page).
class SmallLimitsDoc {
  public:
    explicit SmallLimitsDoc(const std::string &pdf) {
        varntest::SmallObjStrLimits limits(smallBudget, smallAllowance, smallRedecode);
        doc.reset(new MemDoc(pdf));
    }
    PDFDoc *operator->() { return doc->doc.get(); }
    Catalog *cat() { return doc->cat(); }

    std::unique_ptr<MemDoc> doc;
};

TEST(ObjectStreamBudget, ValidFilesReadEveryPageUnderSmallLimits) {
    struct Case {
        const char *what;
        bool bigFirst;
        long long maxDecoded;
    } cases[] = {
        // The pages are reached without decoding the big members: only the
        // pages' share of each stream is decoded, and once.
        {"big members after the pages", false, (long long)nPages * 100},
        // The streams push each other's data out of the cache, but the
        // pages stay parsed: each stream is decoded only a few times.
        {"big members before the pages", true, 3 * nStreams * bigSize},
    };
    for (const Case &c : cases) {
        ErrorCollector errors;
        SmallLimitsDoc doc(pagesInObjectStreams(nPages, nStreams, bigLen, c.bigFirst));
        ASSERT_TRUE(doc->isOk()) << c.what;
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(wrongPages(doc.doc->doc.get(), 100, 100), 0) << c.what << " " << round;
        }
        EXPECT_EQ(errors.count(), 0) << c.what << "\n" << errors.dump();
        EXPECT_LE(doc->getXRef()->getObjStrDecodedBytes(), c.maxDecoded) << c.what;
    }
}

TEST(ObjectStreamBudget, RefusedKidsKeepTheirPlaceInThePageTree) {
    // The same with pages too big to be kept parsed: the allowance runs out,
    // refused pages come out blank, and every other page is still the right
    // one.
    ErrorCollector errors;
    SmallLimitsDoc doc(pagesInObjectStreams(nPages, nStreams, bigLen, true, 5000));
    ASSERT_TRUE(doc->isOk());
    int blank = 0, wrong = 0;
    for (int p = 1; p <= nPages; ++p) {
        Page *page = doc.cat()->getPage(p);
        int num = doc.cat()->getPageRef(p)->num;
        if (num == -1) {
            ++blank;
            EXPECT_EQ(page->getMediaWidth(), 50) << p;
        } else if (num != 99 + p || page->getMediaWidth() != 99 + p) {
            ++wrong;
        }
    }
    EXPECT_GT(blank, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(errors.countContaining(refusal), 1) << errors.dump();
    EXPECT_TRUE(errors.contains("could not be read")) << errors.dump();
    // Each decode delivered one page, which adds to the allowance.
    long long allowance = smallAllowance + objStrUsefulWorkFactor * 5100 * nPages;
    EXPECT_LE(doc->getXRef()->getObjStrDecodedBytes(), allowance + 4 * bigSize);
}

TEST(ObjectStreamBudget, UnreadableKidKeepsItsPlace) {
    // Page 2 lives in an object stream whose header is broken; a kid that
    // names a free object is still dropped, as before.
    PdfWriter w;
    w.xref().kind = varntest::PdfXrefKind::Stream;
    int catalog = w.addObject("<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, 0, "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 9 0 R 5 0 R] >>");
    w.addObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 101 10] >>");
    w.addObject(5, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 103 10] >>");
    w.addFree(9, 1);
    varntest::PdfObjectStreamOptions o;
    o.extraDict = "/Filter /FlateDecode";  // over data that is not compressed
    int os = w.addObjectStream(6, o);
    w.addCompressed(os, 4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 102 10] >>");
    w.trailer().root = std::to_string(catalog) + " 0 R";
    std::string pdf = w.build();
    ErrorCollector errors;
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(doc->getNumPages(), 3);
    EXPECT_EQ(doc.cat()->getPageRef(1)->num, 3);
    EXPECT_EQ(doc.cat()->getPageRef(2)->num, -1);
    EXPECT_EQ(doc.cat()->getPage(2)->getMediaWidth(), 50);
    EXPECT_EQ(doc.cat()->getPageRef(3)->num, 5);
    EXPECT_EQ(doc.cat()->getPage(3)->getMediaWidth(), 103);
    EXPECT_TRUE(errors.contains("Page tree object 4 0 R could not be read")) << errors.dump();
    EXPECT_TRUE(errors.contains("Page tree object is wrong type (null)")) << errors.dump();
}

}  // namespace
