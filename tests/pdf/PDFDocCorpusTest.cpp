// Every file of the shared corpus opened as a document: passwords, page
// counts, every page's boxes and rotation, page labels and embedded files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/GString.h"
#include "base/gmem.h"
#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"
#include "pdf/Catalog.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/TextString.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

using varntest::CorpusEntry;

namespace {

class CountingDev : public OutputDev {
  public:
    int upsideDown() override { return true; }
    int useDrawChar() override { return true; }
    int interpretType3Chars() override { return false; }
    void startPage(int, GfxState *) override { ++started; }
    void endPage() override { ++ended; }
    int started = 0, ended = 0;
};

std::unique_ptr<PDFDoc> openEntry(const CorpusEntry &e, const std::string *password) {
    std::string path = varntest::corpusDir() + "/" + e.file;
    // One password serves as both the owner and the user password, as the
    // exported load functions pass it.
    GString *owner = password ? new GString(password->c_str()) : nullptr;
    GString *user = password ? new GString(password->c_str()) : nullptr;
    std::unique_ptr<PDFDoc> doc(new PDFDoc(new GString(path.c_str()), owner, user));
    delete owner;
    delete user;
    return doc;
}

bool isEncrypted(const CorpusEntry &e) {
    return e.features.find("encrypted-") != std::string::npos;
}

// The manifest's count, or -1 when it gives none for the file itself (the
// truncated copies list their source's count).
int manifestPages(const CorpusEntry &e) {
    if (e.pages.empty() || e.pages.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return atoi(e.pages.c_str());
}

bool inside(PDFRectangle *r, PDFRectangle *outer) {
    return r->x1 >= outer->x1 && r->x2 <= outer->x2 && r->y1 >= outer->y1 && r->y2 <= outer->y2 &&
           r->x1 <= r->x2 && r->y1 <= r->y2;
}

void checkPages(PDFDoc *doc) {
    Catalog *cat = doc->getCatalog();
    for (int i = 1; i <= doc->getNumPages(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        Page *page = cat->getPage(i);
        ASSERT_NE(nullptr, page);
        PDFRectangle *media = page->getMediaBox();
        EXPECT_LE(media->x1, media->x2);
        EXPECT_LE(media->y1, media->y2);
        EXPECT_TRUE(inside(page->getCropBox(), media));
        EXPECT_TRUE(inside(page->getBleedBox(), media));
        EXPECT_TRUE(inside(page->getTrimBox(), media));
        EXPECT_TRUE(inside(page->getArtBox(), media));
        EXPECT_GE(page->getRotate(), 0);
        EXPECT_LT(page->getRotate(), 360);
        EXPECT_GE(page->getUserUnit(), 1);

        TextString *label = cat->getPageLabel(i);
        if (label) {
            // Labels may repeat; the reverse lookup finds the first page
            // that carries this one.
            int back = cat->getPageNumFromPageLabel(label);
            EXPECT_GE(back, 1);
            EXPECT_LE(back, i);
            if (back >= 1) {
                TextString *again = cat->getPageLabel(back);
                ASSERT_NE(nullptr, again);
                GString *a = label->toUTF8(), *b = again->toUTF8();
                EXPECT_STREQ(a->getChars(), b->getChars());
                delete a;
                delete b;
                delete again;
            }
            delete label;
        }
        cat->doneWithPage(i);
    }
}

void checkEmbeddedFiles(PDFDoc *doc, const CorpusEntry &e) {
    Catalog *cat = doc->getCatalog();
    int n = cat->getNumEmbeddedFiles();
    if (e.hasFeature("embedded-files")) {
        EXPECT_GT(n, 0);
    }
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(cat->getEmbeddedFileNameLength(i), 0);
        int size = -1;
        char *data = doc->getEmbeddedFileMem(i, &size);
        if (data) {
            EXPECT_GE(size, 0);
            gfree(data);
        }
    }
}

// Opens one file and checks it; notes what differs from the manifest.
void checkEntry(const CorpusEntry &e, std::string *notes) {
    varntest::ErrorCollector errors;  // keeps the diagnostics off the console

    if (isEncrypted(e) && !e.userPassword.empty()) {
        std::unique_ptr<PDFDoc> locked = openEntry(e, nullptr);
        EXPECT_FALSE(locked->isOk());
        EXPECT_EQ(docErrEncrypted, locked->getErrorCode());
    }

    std::unique_ptr<PDFDoc> doc = openEntry(e, e.userPassword.empty() ? nullptr : &e.userPassword);
    int expected = manifestPages(e);
    if (expected < 0) {
        // A truncated copy: the manifest gives its source's count.  When
        // the cut took the trailer with it, no root can be found and the
        // file is damaged beyond reconstruction.
        if (!doc->isOk()) {
            EXPECT_EQ(docErrDamaged, doc->getErrorCode());
            *notes += "  " + e.file + ": does not open (damaged), source has " + e.pages + "\n";
            return;
        }
        if (e.pages.find(std::to_string(doc->getNumPages()) + " ") != 0) {
            *notes += "  " + e.file + ": " + std::to_string(doc->getNumPages()) +
                      " pages, source has " + e.pages + "\n";
        }
    }
    ASSERT_TRUE(doc->isOk()) << "error code " << doc->getErrorCode() << "\n" << errors.dump();
    if (expected >= 0) {
        EXPECT_EQ(expected, doc->getNumPages());
    }
    EXPECT_GE(doc->getNumPages(), 1);

    checkPages(doc.get());
    checkEmbeddedFiles(doc.get(), e);

    CountingDev dev;
    doc->displayPages(&dev, 1, doc->getNumPages(), 72, 72, 0, false, true, false);
    EXPECT_EQ(doc->getNumPages(), dev.started);
    EXPECT_EQ(dev.started, dev.ended);
}

}  // namespace

TEST(PDFDocCorpus, EveryFileOpens) {
    VARN_REQUIRE_CORPUS();
    std::vector<CorpusEntry> entries = varntest::corpusManifest();
    ASSERT_FALSE(entries.empty());
    std::string notes;
    for (const CorpusEntry &e : entries) {
        SCOPED_TRACE(e.file);
        checkEntry(e, &notes);
    }
    if (!notes.empty()) {
        printf("files that differ from the manifest's page count:\n%s", notes.c_str());
    }
}

TEST(PDFDocCorpus, OwnerPasswordOpensToo) {
    VARN_REQUIRE_CORPUS();
    for (const CorpusEntry &e : varntest::corpusManifest()) {
        if (!isEncrypted(e) || e.ownerPassword.empty() || e.ownerPassword == "(unknown)") {
            continue;
        }
        SCOPED_TRACE(e.file);
        varntest::ErrorCollector errors;
        std::unique_ptr<PDFDoc> doc = openEntry(e, &e.ownerPassword);
        EXPECT_TRUE(doc->isOk()) << "error code " << doc->getErrorCode();
    }
}
