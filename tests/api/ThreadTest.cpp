// Several threads, each with its own handle and document, extracting at
// once through the exported interface.  Every thread must get the text a
// lone thread gets; run under ThreadSanitizer (preset tsan) it also shows
// that the documents share nothing unguarded.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/ApiDoc.h"
#include "support/PdfWriter.h"

using varntest::ApiDoc;
using varntest::PdfWriter;

namespace {

// Document i: a few pages of its own words in the standard fonts.
std::string threadDocument(int i) {
    std::vector<std::string> contents;
    for (int page = 1; page <= 3; ++page) {
        std::string id = std::to_string(i) + "-" + std::to_string(page);
        contents.push_back("BT /F1 11 Tf 72 720 Td 14 TL (Document " + id +
                           " first line) Tj (second line of " + id + ") ' ET");
    }
    return PdfWriter::simpleDocument(contents);
}

struct Result {
    std::string text;
    std::string title;
    std::vector<std::string> words;
    int pages = 0;
};

Result extract(const std::string &pdf) {
    Result r;
    ApiDoc d(pdf);
    if (d.code) {
        return r;
    }
    r.pages = pdfGetNumPages(d.handle);
    r.text = d.text(1, r.pages);
    r.title = varntest::apiString([&](int *n) { return pdfGetTitle(d.handle, n); });
    for (int page = 1; page <= r.pages; ++page) {
        pdfBuildWordList(d.handle, page);
        for (int i = 0; i < pdfGetNumWords(d.handle); ++i) {
            PDFWord *w = pdfGetWord(d.handle, i);
            r.words.push_back(varntest::apiString([&](int *n) { return pdfGetWordText(w, n); }));
        }
    }
    return r;
}

TEST(ThreadTest, HandlesOnSeveralThreadsGetWhatOneThreadGets) {
    pdfInitLibrary(nullptr);
    const int nThreads = 4, rounds = 3;
    std::vector<std::string> docs;
    std::vector<Result> expected;
    for (int i = 0; i < nThreads; ++i) {
        docs.push_back(threadDocument(i));
        expected.push_back(extract(docs.back()));
        ASSERT_EQ(3, expected.back().pages);
        ASSERT_NE(std::string::npos, expected.back().text.find("Document " + std::to_string(i)));
    }

    std::vector<std::vector<Result>> got(nThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                got[t].push_back(extract(docs[t]));
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    for (int t = 0; t < nThreads; ++t) {
        ASSERT_EQ((size_t)rounds, got[t].size());
        for (const Result &r : got[t]) {
            EXPECT_EQ(expected[t].pages, r.pages);
            EXPECT_EQ(expected[t].text, r.text) << "thread " << t;
            EXPECT_EQ(expected[t].title, r.title);
            EXPECT_EQ(expected[t].words, r.words) << "thread " << t;
        }
    }
    pdfCloseLibrary();
}

}  // namespace
