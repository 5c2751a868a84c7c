// The library's life cycle and process-wide settings through the exported
// interface: initialisation (explicit, implicit, repeated), closing and
// starting again, configuration lines, the error callback and the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ApiDoc.h"
#include "support/PdfWriter.h"
#include "support/TempFiles.h"

using varntest::ApiDoc;
using varntest::PdfWriter;

namespace {

struct Reports {
    std::vector<VarnErrorCategory> categories;
    std::vector<std::string> messages;
};

void collect(void *data, VarnErrorCategory category, int, char *message) {
    Reports *r = static_cast<Reports *>(data);
    r->categories.push_back(category);
    r->messages.push_back(message);
}

// Each test leaves the library closed, as a program would at its end.
class LifeCycleTest : public ::testing::Test {
  protected:
    void TearDown() override {
        pdfSetErrorCbk(nullptr, nullptr);
        pdfCloseLibrary();
    }
};

TEST_F(LifeCycleTest, InitTwiceCloseAndStartAgain) {
    std::string pdf = PdfWriter::simpleDocument(1);
    for (int round = 0; round < 2; ++round) {
        pdfInitLibrary(nullptr);
        pdfInitLibrary(nullptr);
        {
            ApiDoc d(pdf);
            ASSERT_EQ(0, d.code);
            EXPECT_NE(std::string::npos, d.text(1, 1).find("Page 1"));
        }
        pdfCloseLibrary();
        pdfCloseLibrary();
        pdfInitLibrary(nullptr);
    }
    // Loading initialises the library on its own.
    pdfCloseLibrary();
    ApiDoc d(pdf);
    EXPECT_EQ(0, d.code);
}

TEST_F(LifeCycleTest, OnlyTheFirstInitialisationReadsAConfigurationFile) {
    std::string pdf = PdfWriter::simpleDocument(2);
    varntest::TempFile config("textPageBreaks no\n", ".varnrc");
    pdfInitLibrary(config.path.c_str());
    {
        ApiDoc d(pdf);
        EXPECT_EQ(std::string::npos, d.text(1, 2).find('\f'));
    }
    pdfCloseLibrary();

    // An implicit initialisation first: the named file is ignored.
    pdfSetTextEncoding("UTF-8");
    pdfInitLibrary(config.path.c_str());
    ApiDoc d(pdf);
    std::string text = d.text(1, 2);
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\f'));
}

TEST_F(LifeCycleTest, ConfigurationLinesBeforeAndAfterLoading) {
    // Before any other call: initialises the library, then applies the line.
    pdfSetConfig("textPageBreaks no");
    std::string pdf = PdfWriter::simpleDocument(2);
    ApiDoc d(pdf);
    ASSERT_EQ(0, d.code);
    EXPECT_EQ(std::string::npos, d.text(1, 2).find('\f'));
    // After loading: reaches the next conversion of the same handle.
    pdfSetTextPageBreaks(1);
    EXPECT_NE(std::string::npos, d.text(1, 2).find('\f'));
    pdfSetConfig("textEOL dos");
    EXPECT_NE(std::string::npos, d.text(1, 1).find("\r\n"));
    pdfSetConfig(nullptr);
}

TEST_F(LifeCycleTest, ErrorCallbackReceivesReports) {
    Reports reports;
    pdfInitLibrary(nullptr);
    pdfSetErrorCbk(collect, &reports);
    _PDFHandle *h = nullptr;
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadFile(&h, "/nonexistent/file.pdf"));
    ASSERT_FALSE(reports.messages.empty());
    EXPECT_EQ(varnErrIOError, reports.categories[0]);
    EXPECT_NE(std::string::npos, reports.messages[0].find("/nonexistent/file.pdf"));

    reports = Reports();
    pdfSetConfig("noSuchCommand 1");
    ASSERT_EQ(1u, reports.messages.size());
    EXPECT_EQ(varnErrConfigError, reports.categories[0]);
    EXPECT_NE(std::string::npos, reports.messages[0].find("(none)"));

    // A null callback: silent again (the quiet setting is on).
    pdfSetErrorCbk(nullptr, nullptr);
    reports = Reports();
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadFile(&h, "/nonexistent/file.pdf"));
    EXPECT_TRUE(reports.messages.empty());
}

TEST_F(LifeCycleTest, VersionIsOneConstantString) {
    const char *v = pdfLibraryVersion();
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("0.1", v);
    EXPECT_EQ(v, pdfLibraryVersion());
    pdfInitLibrary(nullptr);
    EXPECT_EQ(v, pdfLibraryVersion());
}

}  // namespace
