// Every page of the shared real-world corpus through the interpreter onto
// the recording device: nothing crashes, every page that starts also ends,
// and the glyphs delivered are counted (printed at the end).
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "base/GString.h"
#include "pdf/Catalog.h"
#include "pdf/PDFDoc.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/RecordingOutputDev.h"

using varntest::CorpusEntry;

namespace {

class GfxCorpus : public varntest::TempConfigTest {
  protected:
    GfxCorpus() : TempConfigTest("varn-gfxcorpus") {}
};

std::unique_ptr<PDFDoc> openEntry(const CorpusEntry &e) {
    std::string path = varntest::corpusDir() + "/" + e.file;
    GString *pw = e.userPassword.empty() ? nullptr : new GString(e.userPassword.c_str());
    GString *pw2 = pw ? new GString(pw) : nullptr;
    std::unique_ptr<PDFDoc> doc(new PDFDoc(new GString(path.c_str()), pw, pw2));
    delete pw;
    delete pw2;
    return doc;
}

}  // namespace

TEST_F(GfxCorpus, EveryPageIsInterpretedToItsEnd) {
    VARN_REQUIRE_CORPUS();
    varntest::ErrorCollector errors;  // keeps the run quiet
    long long glyphs = 0, pages = 0, files = 0, images = 0, forms = 0;
    std::map<std::string, long long> glyphsByDir;
    for (const CorpusEntry &e : varntest::corpusManifest()) {
        std::unique_ptr<PDFDoc> doc = openEntry(e);
        if (!doc->isOk()) {
            continue;  // the truncated and unreadable copies are the document tests' concern
        }
        ++files;
        for (int i = 1; i <= doc->getNumPages(); ++i) {
            SCOPED_TRACE(e.file + " page " + std::to_string(i));
            varntest::RecordingOutputDev dev;
            // As the text device asks: glyph by glyph, Type 3 glyphs as glyphs.
            dev.answers.interpretType3Chars = false;
            doc->displayPage(&dev, i, 72, 72, 0, false, true, false);
            EXPECT_EQ(1, dev.count("startPage"));
            EXPECT_EQ(1, dev.count("endPage"));
            EXPECT_EQ("endPage", dev.calls.empty() ? "" : dev.calls.back());
            EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
            for (const char *call :
                 {"drawImage", "drawImageMask", "drawMaskedImage", "drawSoftMaskedImage"}) {
                images += dev.count(call);
            }
            // Every form, appearance and glyph procedure runs as a stream.
            forms += dev.count("startStream");
            int n = dev.count("drawChar");
            glyphs += n;
            glyphsByDir[e.file.substr(0, e.file.find('/'))] += n;
            ++pages;
            doc->getCatalog()->doneWithPage(i);
        }
    }
    EXPECT_GT(pages, 0);
    // The corpus has scanned pages and form-built pages: both paths ran.
    EXPECT_GT(images, 0);
    EXPECT_GT(forms, 0);
    std::cout << "[ corpus   ] " << files << " files, " << pages << " pages, " << images
              << " images, " << forms << " forms and glyph procedures, " << glyphs
              << " glyphs delivered to the device";
    for (const auto &d : glyphsByDir) {
        std::cout << "; " << d.first << " " << d.second;
    }
    std::cout << std::endl;

    // The most frequent kinds of message, for a reader of the log.
    std::map<std::string, int> kinds;
    for (const std::string &m : errors.messages()) {
        kinds[m.substr(0, m.find_first_of("'0123456789("))] += 1;
    }
    std::multimap<int, std::string, std::greater<int>> byCount;
    for (const auto &k : kinds) {
        byCount.insert({k.second, k.first});
    }
    int shown = 0;
    for (const auto &k : byCount) {
        if (shown++ == 12) {
            break;
        }
        std::cout << "[ corpus   ] " << k.first << " x " << k.second << std::endl;
    }
}
