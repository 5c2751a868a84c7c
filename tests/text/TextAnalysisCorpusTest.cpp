// The page analysis over the shared corpus's documents that have a truth
// text: every page of each goes through makeColumns without a fault, and the
// words of the one-page documents come back.  The recall is printed.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "base/GList.h"
#include "pdf/Catalog.h"
#include "pdf/PDFDoc.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "TextTestChars.h"

using varntest::CorpusEntry;

namespace {

class TextAnalysisCorpus : public varntest::TempConfigTest {
  protected:
    TextAnalysisCorpus() : TempConfigTest("varn-analysiscorpus") {}
};

std::map<std::string, int> wordCounts(const std::string &text) {
    std::map<std::string, int> counts;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        ++counts[w];
    }
    return counts;
}

// The share of the truth's words (with their counts) found in text (which
// may hold words of its own).
double recall(const std::string &truth, const std::string &text) {
    std::map<std::string, int> want = wordCounts(truth), got = wordCounts(text);
    int total = 0, found = 0;
    for (auto &kv : want) {
        total += kv.second;
        auto it = got.find(kv.first);
        found += it == got.end() ? 0 : std::min(kv.second, it->second);
    }
    return total ? (double)found / total : 1;
}

}  // namespace

TEST_F(TextAnalysisCorpus, TruthDocumentsGiveBackTheirWords) {
    VARN_REQUIRE_CORPUS();
    varntest::ErrorCollector errors;  // keeps the run quiet
    configure("textEncoding UTF-8");
    TextOutputControl control;
    int nDocs = 0, nScored = 0;
    double sumRecall = 0;
    for (const CorpusEntry &e : varntest::corpusManifest()) {
        if (e.truth.empty()) {
            continue;
        }
        std::unique_ptr<PDFDoc> doc(varntest::openCorpusDoc(e));
        if (!doc->isOk()) {
            continue;
        }
        SCOPED_TRACE(e.file);
        std::string text;
        for (int pg = 1; pg <= doc->getNumPages(); ++pg) {
            TextOutputDev dev(nullptr, &control, 0, 0);
            doc->displayPage(&dev, pg, 72, 72, 0, false, true, false);
            std::unique_ptr<TextPage> page(dev.takeText());
            int nChars = page->chars->getLength();
            GList *columns = page->makeColumns();
            text += varntest::columnsText(columns);
            varntest::deleteColumns(columns);
            // The analysis reorders the chars but keeps every one.
            EXPECT_EQ(nChars, page->chars->getLength());
            doc->getCatalog()->doneWithPage(pg);
        }
        ++nDocs;
        std::string truth;
        if (doc->getNumPages() == 1 && e.file.rfind("damaged/", 0) != 0 &&
            varntest::readFile(varntest::corpusDir() + "/" + e.truth, &truth)) {
            sumRecall += recall(truth, text);
            ++nScored;
        }
    }
    ASSERT_GT(nScored, 0);
    double meanRecall = sumRecall / nScored;
    std::cout << "[ corpus   ] " << nDocs << " documents analysed; word recall of " << nScored
              << " one-page documents " << meanRecall << std::endl;
    EXPECT_GT(meanRecall, 0.75);
}
