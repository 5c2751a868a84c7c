// Allocations refused inside the locked regions (the object and object-stream
// caches, the page mutex, the shared file): the exception leaves no mutex
// locked and no half-built state, so the same document is used again
// afterwards and gives the right answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/XRef.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"  // makeTempDir
#include "support/PdfWriter.h"

using varntest::ErrorCollector;
using varntest::PdfWriter;
using varntest::refuseEachLockedAllocation;

namespace {

const int nPages = 6;

// Pages 1..nPages are objects 100 + p - 1 with media boxes 100 + p wide and
// a /Name string each, half of them in an object stream; the file is on
// disk, so that reads go through the shared file's lock.
class AllocationFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-allocfail");
        ASSERT_FALSE(dir.empty());
        PdfWriter w;
        w.xref().kind = varntest::PdfXrefKind::Stream;
        std::string kids;
        for (int p = 1; p <= nPages; ++p) {
            kids += std::to_string(99 + p) + " 0 R ";
        }
        w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
        w.addObject(
            2, 0, "<< /Type /Pages /Count " + std::to_string(nPages) + " /Kids [" + kids + "] >>");
        varntest::PdfObjectStreamOptions o;
        o.flate = true;
        int os = w.addObjectStream(10, o);
        for (int p = 1; p <= nPages; ++p) {
            std::string body = "<< /Type /Page /Parent 2 0 R /Name (page " + std::to_string(p) +
                               ") /MediaBox [0 0 " + std::to_string(100 + p) + " 10] >>";
            if (p % 2) {
                w.addObject(99 + p, 0, body);
            } else {
                w.addCompressed(os, 99 + p, body);
            }
        }
        w.trailer().root = "1 0 R";
        path = dir + "/doc.pdf";
        std::ofstream(path, std::ios::binary) << w.build();
        varntest::UncheckedAllocations unchecked;
        doc = new PDFDoc(path.c_str(), nullptr, nullptr);
        ASSERT_TRUE(doc->isOk());
        // Listing the attachments walks every page once, so that the pages'
        // object stream is decoded and cached before the refusals start.
        EXPECT_EQ(doc->getCatalog()->getNumEmbeddedFiles(), 0);
    }
    void TearDown() override {
        delete doc;
        std::filesystem::remove_all(dir);
    }

    // Every page and its /Name come out right, through both caches.
    void checkDocument() {
        for (int p = 1; p <= nPages; ++p) {
            Page *page = doc->getCatalog()->getPage(p);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(doc->getCatalog()->getPageRef(p)->num, 99 + p) << p;
            EXPECT_EQ(page->getMediaWidth(), 100 + p) << p;
            Object obj, name;
            ASSERT_TRUE(doc->getXRef()->fetch(99 + p, 0, &obj)->isDict()) << p;
            ASSERT_TRUE(obj.getDict()->lookup("Name", &name, 0)->isString()) << p;
            EXPECT_EQ(std::string(name.getString()->getChars()), "page " + std::to_string(p));
            name.free();
            obj.free();
        }
    }

    std::string dir, path;
    PDFDoc *doc = nullptr;
};

TEST_F(AllocationFailureTest, PageLoadsAndFetchesRecover) {
    ErrorCollector errors;
    int refusals = refuseEachLockedAllocation(
        [&] {
            // Released pages are built again under the page mutex, and the
            // fetches copy cached strings under the cache mutex.
            for (int p = 1; p <= nPages; ++p) {
                doc->getCatalog()->doneWithPage(p);
            }
            checkDocument();
        },
        [&] { checkDocument(); });
    EXPECT_GT(refusals, 10);
}

TEST_F(AllocationFailureTest, FreshDocumentRecoversFromEveryRefusal) {
    // A new document each time, so that the first expansion of the page
    // tree and the first decoding of the object stream are interrupted too.
    ErrorCollector errors;
    int refusals = refuseEachLockedAllocation(
        [&] {
            delete doc;
            doc = nullptr;
            doc = new PDFDoc(path.c_str(), nullptr, nullptr);
            ASSERT_TRUE(doc->isOk());
            checkDocument();
        },
        [&] {
            if (doc && doc->isOk()) {
                checkDocument();
            }
        });
    EXPECT_GT(refusals, 10);
}

}  // namespace
