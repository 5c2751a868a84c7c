// Every file of the shared corpus through the exported interface: it loads
// with its password (the truncated copies may fail, as damaged), converts in
// reading order without a crash, and answers the word-list and information
// entries.  One test per file, so that the files run in parallel.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/ApiDoc.h"
#include "support/Corpus.h"

using varntest::ApiDoc;
using varntest::CorpusEntry;

namespace varntest {
// Test names carry the file; the parameter prints as its path.
void PrintTo(const CorpusEntry &e, std::ostream *os) {
    *os << e.file;
}
}  // namespace varntest

namespace {

class CorpusTest : public ::testing::TestWithParam<CorpusEntry> {
  protected:
    static void SetUpTestSuite() {
        pdfInitLibrary(nullptr);
        pdfSetTextReadingOrderMode(1);
        pdfSetTextEncoding("UTF-8");
    }
};

bool isTruncatedCopy(const CorpusEntry &e) {
    return e.file.find("--truncated") != std::string::npos;
}

TEST_P(CorpusTest, LoadsAndConvertsInReadingOrder) {
    const CorpusEntry &e = GetParam();
    const std::string path = varntest::corpusDir() + "/" + e.file;
    const char *password = e.userPassword.empty() ? nullptr : e.userPassword.c_str();
    if (password) {
        std::unique_ptr<ApiDoc> locked(ApiDoc::fromFile(path));
        EXPECT_EQ(pdfLoadErrEncrypted, locked->code);
        EXPECT_EQ(nullptr, locked->handle);
    }
    std::unique_ptr<ApiDoc> d(ApiDoc::fromFile(path, password));
    if (isTruncatedCopy(e) && d->code) {
        EXPECT_EQ(pdfLoadErrDamaged, d->code);
        EXPECT_EQ(nullptr, d->handle);
        return;
    }
    ASSERT_EQ(0, d->code);
    int pages = pdfGetNumPages(d->handle);
    ASSERT_GE(pages, 1);
    if (e.pages.find_first_not_of("0123456789") == std::string::npos) {
        EXPECT_EQ(e.pages, std::to_string(pages));
    }

    if (!pdfOkToExtractText(d->handle)) {
        EXPECT_EQ("<null>", d->text(1, pages));
        return;
    }
    std::string text = d->text(1, pages);
    ASSERT_NE("<null>", text);
    if (!e.truth.empty()) {
        EXPECT_FALSE(text.empty());
    }

    pdfBuildWordList(d->handle, 1);
    int n = pdfGetNumWords(d->handle);
    for (int i = 0; i < n; ++i) {
        PDFWord *w = pdfGetWord(d->handle, i);
        ASSERT_NE(nullptr, w);
        EXPECT_GE(pdfGetWordLength(w), 1);
        double box[4], user[4];
        pdfGetWordBox(w, &box[0], &box[1], &box[2], &box[3]);
        pdfGetWordBox2(d->handle, w, &user[0], &user[1], &user[2], &user[3]);
        EXPECT_LE(box[0], box[2]);
        EXPECT_LE(user[1], user[3]);
    }
    double width = 0, height = 0;
    EXPECT_EQ(1, pdfGetPageSize(d->handle, 1, &width, &height));
    varntest::apiString([&](int *len) { return pdfGetTitle(d->handle, len); });
    varntest::apiString([&](int *len) { return pdfGetMetadata(d->handle, len); });
}

std::string testName(const ::testing::TestParamInfo<CorpusEntry> &info) {
    std::string name;
    for (char c : info.param.file) {
        name += isalnum((unsigned char)c) ? c : '_';
    }
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(varntest::corpusManifest()),
                         testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTest);

}  // namespace
