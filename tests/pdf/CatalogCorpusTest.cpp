// The catalog over the real-world corpus: every page of every file is built
// and found again by its reference, page labels survive the round trip
// through the reverse lookup, and embedded files can be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Catalog.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/TextString.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

namespace {

// The converted string is a new object that is deleted here. It is copied with its length, so a
// zero byte inside the text would not cut it short.
std::string utf8(TextString *s) {
    GString *g = s->toUTF8();
    std::string out(g->getChars(), g->getLength());
    delete g;
    return out;
}

// The name comes as an array of code points with a separate length, so it is appended one by one
// and then converted for comparison with ordinary strings.
std::string embeddedName(Catalog *cat, int i) {
    TextString s;
    unsigned int *u = cat->getEmbeddedFileName(i);
    for (int k = 0; k < cat->getEmbeddedFileNameLength(i); ++k) {
        s.append(u[k]);
    }
    return utf8(&s);
}

// Opens an entry with its one password given for both password arguments, or with null if the
// manifest has none. The password string is freed here once the constructor has returned, while
// the path string is handed over; the caller deletes the document.
PDFDoc *openEntry(const varntest::CorpusEntry &e) {
    std::string path = varntest::corpusDir() + "/" + e.file;
    GString *pw = e.userPassword.empty() ? nullptr : new GString(e.userPassword.c_str());
    PDFDoc *doc = new PDFDoc(new GString(path.c_str()), pw, pw);
    delete pw;
    return doc;
}

// Corners must be in order, but a box of zero width or height is accepted.
void checkBox(PDFRectangle *box, const std::string &what) {
    EXPECT_LE(box->x1, box->x2) << what;
    EXPECT_LE(box->y1, box->y2) << what;
}

void checkPages(PDFDoc *doc, const std::string &file) {
    Catalog *cat = doc->getCatalog();
    for (int n = 1; n <= cat->getNumPages(); ++n) {
        std::string where = file + " page " + std::to_string(n);
        Page *page = cat->getPage(n);
        ASSERT_NE(page, nullptr) << where;
        EXPECT_EQ(page->getNum(), n) << where;
        checkBox(page->getMediaBox(), where + " media");
        checkBox(page->getCropBox(), where + " crop");
        EXPECT_GE(page->getRotate(), 0) << where;
        EXPECT_LT(page->getRotate(), 360) << where;
        EXPECT_GE(page->getUserUnit(), 1) << where;
        // Copied by value, so that the checks below don't depend on the catalog's own record.
        Ref ref = *cat->getPageRef(n);
        // A negative number marks a blank placeholder, which has no object to look up. For the
        // others the lookup may give an earlier page, since one page object can stand at several
        // positions, but not a later one.
        if (ref.num >= 0) {
            int found = cat->findPage(ref.num, ref.gen);
            EXPECT_GE(found, 1) << where;
            EXPECT_LE(found, n) << where;
        }
        // Releases the page before the next one is built, so a long document is not held in memory
        // whole.
        cat->doneWithPage(n);
    }
}

void checkLabels(Catalog *cat, const std::string &file) {
    for (int n = 1; n <= cat->getNumPages(); ++n) {
        TextString *label = cat->getPageLabel(n);
        // A page without a label is no failure, so it is passed over.
        if (!label) {
            continue;
        }
        // Several pages may carry one label: the lookup gives the first.
        int back = cat->getPageNumFromPageLabel(label);
        EXPECT_GE(back, 1) << file << " label " << utf8(label);
        EXPECT_LE(back, n) << file << " label " << utf8(label);
        // The expectations above don't stop the loop, so a failed lookup must be kept from being
        // used as a page number.
        if (back >= 1) {
            TextString *again = cat->getPageLabel(back);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(utf8(again), utf8(label)) << file << " page " << n;
            delete again;
        }
        delete label;
    }
}

void checkEmbeddedFiles(PDFDoc *doc, const std::string &file) {
    Catalog *cat = doc->getCatalog();
    for (int i = 0; i < cat->getNumEmbeddedFiles(); ++i) {
        EXPECT_GT(cat->getEmbeddedFileNameLength(i), 0) << file << " file " << i;
        int size = -1;
        char *mem = doc->getEmbeddedFileMem(i, &size);
        // A listed file whose contents can't be read is tolerated; only a returned buffer must
        // come with a size that was set. The buffer is released with gfree.
        if (mem) {
            EXPECT_GE(size, 0) << file << " file " << i;
            gfree(mem);
        }
    }
}

TEST(CatalogCorpus, EveryFilePagesLabelsAndEmbeddedFiles) {
    VARN_REQUIRE_CORPUS();
    varntest::ErrorCollector quiet;
    int opened = 0;
    for (const varntest::CorpusEntry &e : varntest::corpusManifest()) {
        SCOPED_TRACE(e.file);
        PDFDoc *doc = openEntry(e);
        if (!doc->isOk()) {
            // Truncated copies may lose their page tree; the rest must open.
            EXPECT_TRUE(e.hasFeature("damaged")) << e.file << " did not open";
            delete doc;
            continue;
        }
        ++opened;
        const std::string &pages = e.pages;
        // The page count is compared only where the manifest holds nothing but digits; an empty or
        // worded entry leaves it unchecked.
        if (!pages.empty() && pages.find_first_not_of("0123456789") == std::string::npos) {
            EXPECT_EQ(doc->getNumPages(), atoi(pages.c_str())) << e.file;
        }
        checkPages(doc, e.file);
        checkLabels(doc->getCatalog(), e.file);
        checkEmbeddedFiles(doc, e.file);
        if (e.hasFeature("embedded-files") && !e.hasFeature("damaged")) {
            EXPECT_GT(doc->getCatalog()->getNumEmbeddedFiles(), 0) << e.file;
        }
        delete doc;
    }
    // Without this, an empty manifest, or one where each entry is damaged and fails to open, would
    // pass.
    EXPECT_GT(opened, 0);
}

TEST(CatalogCorpus, AttachmentsMatchTheirDescription) {
    VARN_REQUIRE_CORPUS();
    // Names and contents as listed in canvas-with-attachments.attachments.json.
    PDFDoc *doc = new PDFDoc(
        new GString((varntest::corpusDir() + "/generated/canvas-with-attachments.pdf").c_str()));
    ASSERT_TRUE(doc->isOk());
    Catalog *cat = doc->getCatalog();
    ASSERT_EQ(cat->getNumEmbeddedFiles(), 2);
    std::map<std::string, std::string> expected = {
        {"readme.txt", "Attachment number one.\nPlain text.\n"},
        {"orders.csv", "region,orders\nNorth,1204\nSouth,987\n"}};
    std::map<std::string, std::string> found;
    for (int i = 0; i < 2; ++i) {
        int size = 0;
        char *mem = doc->getEmbeddedFileMem(i, &size);
        ASSERT_NE(mem, nullptr);
        // The contents are taken by size and the pairs are kept in a map, so the order in which
        // the catalog lists the two files doesn't matter.
        found[embeddedName(cat, i)] = std::string(mem, size);
        gfree(mem);
    }
    EXPECT_EQ(found, expected);
    delete doc;
}

}  // namespace
