// Text conversion through the exported interface: page ranges, the seven
// layout modes with encodings, end-of-line conventions and page breaks, and
// file output against string output.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ApiDoc.h"
#include "support/PdfWriter.h"
#include "support/TempFiles.h"

using varntest::ApiDoc;
using varntest::PdfWriter;

namespace {

class ConversionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    void TearDown() override {
        pdfSetTextReadingOrderMode(1);
        pdfSetTextEncoding("UTF-8");
        pdfSetConfig("textEOL unix");
        pdfSetTextPageBreaks(1);
    }
};

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Page n shows "PageN", and page 3 has more chars than the others.
std::string numberedPages(int n) {
    std::vector<std::string> contents;
    for (int i = 1; i <= n; ++i) {
        std::string text = "Page" + std::to_string(i) + (i == 3 ? " extra" : "");
        contents.push_back("BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET");
    }
    return PdfWriter::simpleDocument(contents);
}

int count(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + what.size())) {
        ++n;
    }
    return n;
}

TEST_F(ConversionTest, PageRanges) {
    ApiDoc d(numberedPages(4));
    ASSERT_EQ(0, d.code);
    struct Case {
        int first, last;
        const char *pages;  // the page numbers whose marker must appear
    };
    const Case cases[] = {
        {0, 0, "1234"}, {1, 4, "1234"}, {2, 2, "2"}, {3, 1, "34"},     {-5, 2, "12"},
        {2, 99, "234"}, {4, 4, "4"},    {5, 5, ""},  {1 << 30, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        int len = -1;
        char *p = pdfConvertToTextString(d.handle, c.first, c.last, &len);
        ASSERT_NE(nullptr, p);
        std::string text(p, len);
        EXPECT_EQ(strlen(p), (size_t)len);
        pdfFreeMemory(p);
        for (int page = 1; page <= 4; ++page) {
            bool wanted = strchr(c.pages, '0' + page) != nullptr;
            EXPECT_EQ(wanted, text.find("Page" + std::to_string(page)) != std::string::npos)
                << page << " in " << text;
        }
        if (!*c.pages) {
            EXPECT_EQ(0, len);
        }
    }
}

TEST_F(ConversionTest, CountersAreThoseOfTheLastPage) {
    ApiDoc d(numberedPages(4));
    ASSERT_EQ(0, d.code);
    d.text(1, 3);
    int third = pdfGetNumVisibleChars(d.handle);
    EXPECT_EQ(10, third);  // "Page3" and "extra"
    d.text(2, 2);
    EXPECT_EQ(5, pdfGetNumVisibleChars(d.handle));
    EXPECT_EQ(0, pdfGetNumInvisibleChars(d.handle));
    EXPECT_EQ(0, pdfGetNumRemovedDupChars(d.handle));
}

// Every layout mode in every encoding, end-of-line convention and page-break
// setting: the words arrive in the encoding, lines end as configured, each
// page ends with a form feed exactly when page breaks are on, and the file
// holds the bytes of the string.
TEST_F(ConversionTest, ModesEncodingsEndsOfLineAndPageBreaks) {
    std::string pdf = PdfWriter::simpleDocument(
        {"BT /F1 12 Tf 72 720 Td (Alpha caf\\351) Tj 0 -20 Td (Beta) Tj ET",
         "BT /F1 12 Tf 72 720 Td (Gamma) Tj 0 -20 Td (Delta) Tj ET"});
    ApiDoc d(pdf);
    ASSERT_EQ(0, d.code);
    varntest::TempFile out("", ".txt");

    struct Mode {
        const char *name;
        void (*set)(int);
    };
    const Mode modes[] = {
        {"reading order", pdfSetTextReadingOrderMode},
        {"physical", pdfSetTextPhysicalLayoutMode},
        {"simple", pdfSetTextSimpleLayoutMode},
        {"simple2", pdfSetTextSimple2LayoutMode},
        {"table", pdfSetTextTableLayoutMode},
        {"line printer", pdfSetTextLinePrinterMode},
        {"raw", pdfSetTextRawMode},
    };
    struct Encoding {
        const char *name;
        const char *cafe;  // how "café" must appear
    };
    const Encoding encodings[] = {
        {"UTF-8", "caf\xC3\xA9"}, {"Latin1", "caf\xE9"}, {"ASCII7", "caf"}};
    const char *eols[] = {"unix", "dos", "mac"};

    for (const Mode &mode : modes) {
        for (const Encoding &enc : encodings) {
            for (const char *eol : eols) {
                for (int breaks = 0; breaks <= 1; ++breaks) {
                    SCOPED_TRACE(std::string(mode.name) + ", " + enc.name + ", " + eol +
                                 (breaks ? ", page breaks" : ""));
                    mode.set(1);
                    pdfSetTextEncoding(enc.name);
                    pdfSetConfig((std::string("textEOL ") + eol).c_str());
                    pdfSetTextPageBreaks(breaks);

                    std::string text = d.text(1, 2);
                    // The line printer spreads letters over its grid: look
                    // for the words without spaces.
                    std::string letters = text;
                    letters.erase(std::remove(letters.begin(), letters.end(), ' '), letters.end());
                    for (const char *word : {"Alpha", "Beta", "Gamma", "Delta", enc.cafe}) {
                        EXPECT_NE(std::string::npos, letters.find(word)) << word << " in " << text;
                    }
                    if (!strcmp(enc.name, "ASCII7")) {
                        for (unsigned char c : text) {
                            EXPECT_LT(c, 0x80);
                        }
                    }
                    EXPECT_EQ(breaks ? 2 : 0, count(text, "\f"));
                    if (breaks) {
                        EXPECT_EQ('\f', text.back());
                    }
                    int cr = count(text, "\r"), lf = count(text, "\n");
                    if (!strcmp(eol, "unix")) {
                        EXPECT_EQ(0, cr);
                        EXPECT_GE(lf, 2);
                    } else if (!strcmp(eol, "dos")) {
                        EXPECT_EQ(cr, lf);
                        EXPECT_EQ(cr, count(text, "\r\n"));
                        EXPECT_GE(lf, 2);
                    } else {
                        EXPECT_EQ(0, lf);
                        EXPECT_GE(cr, 2);
                    }

                    ASSERT_EQ(1, pdfConvertToTextFile(d.handle, 1, 2, out.path.c_str()));
                    EXPECT_EQ(text, readWhole(out.path));
                }
            }
        }
    }
}

TEST_F(ConversionTest, FileOutputFailures) {
    ApiDoc d(numberedPages(2));
    ASSERT_EQ(0, d.code);
    EXPECT_EQ(0, pdfConvertToTextFile(d.handle, 1, 2, nullptr));
    EXPECT_EQ(0, pdfConvertToTextFile(d.handle, 1, 2, "/nonexistent/dir/out.txt"));
    // A device that takes no bytes: the writes fail, and so must the call.
    EXPECT_EQ(0, pdfConvertToTextFile(d.handle, 1, 2, "/dev/full"));
    // A file conversion replaces what the file held.
    varntest::TempFile out(std::string(5000, 'x'), ".txt");
    ASSERT_EQ(1, pdfConvertToTextFile(d.handle, 2, 2, out.path.c_str()));
    EXPECT_EQ(d.text(2, 2), readWhole(out.path));
}

TEST_F(ConversionTest, ManyPagesGrowTheStringBuffer) {
    // Far more than the first 1024 bytes of the buffer.
    std::vector<std::string> contents;
    std::string line(200, 'w');
    for (int i = 0; i < 40; ++i) {
        contents.push_back("BT /F1 4 Tf 10 700 Td (" + line + std::to_string(i) + ") Tj ET");
    }
    ApiDoc d(PdfWriter::simpleDocument(contents));
    ASSERT_EQ(0, d.code);
    std::string text = d.text(1, 40);
    EXPECT_GT(text.size(), 40u * 200u);
    EXPECT_NE(std::string::npos, text.find(line + "39"));
}

}  // namespace
