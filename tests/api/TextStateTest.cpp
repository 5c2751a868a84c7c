// The handle's text state on unusual input: settings that are not numbers,
// the character counters over repeated queries of one page, and the word
// list's right-to-left words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/ApiDoc.h"
#include "support/PdfWriter.h"

using varntest::ApiDoc;
using varntest::apiString;
using varntest::PdfWriter;

namespace {

class TextStateTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    void SetUp() override {
        pdfSetTextReadingOrderMode(1);
        pdfSetTextEncoding("UTF-8");
    }
    void TearDown() override {
        pdfSetTextFixedPitch(0);
        pdfSetTextFixedLineSpacing(0);
        pdfSetTextReadingOrderMode(1);
    }
};

std::string wordText(PDFWord *w) {
    return apiString([&](int *n) { return pdfGetWordText(w, n); });
}

std::string rectText(_PDFHandle *h) {
    return apiString([&](int *n) { return pdfExtractTextFromRect(h, 1, 0, 0, 612, 792, n); });
}

// A value that is not finite never equals itself: taken as is, it would
// make every entry rebuild the text state and free the word list that the
// caller's word pointers point into.
TEST_F(TextStateTest, NonFinitePitchAndSpacingCountAsUnset) {
    ApiDoc d(PdfWriter::simpleDocument({"BT /F1 12 Tf 72 720 Td (Hello World) Tj ET"}));
    ASSERT_EQ(0, d.code);
    pdfSetTextPhysicalLayoutMode(1);
    const std::string unset = d.text(1, 1);
    for (double v : {(double)NAN, -(double)NAN, (double)INFINITY, -(double)INFINITY}) {
        SCOPED_TRACE(v);
        pdfSetTextFixedPitch(v);
        pdfSetTextFixedLineSpacing(v);
        pdfBuildWordList(d.handle, 1);
        ASSERT_EQ(2, pdfGetNumWords(d.handle));
        PDFWord *w = pdfGetWord(d.handle, 0);
        EXPECT_EQ("Hello World", rectText(d.handle));
        // The rectangle query kept the list: the word is the list's still.
        EXPECT_EQ(w, pdfGetWord(d.handle, 0));
        EXPECT_EQ("Hello", wordText(w));
        EXPECT_EQ(unset, d.text(1, 1));
    }
}

// The page draws "abc" twice at one place: three chars are duplicates,
// however many queries of the page run and in whichever order.
TEST_F(TextStateTest, RemovedDuplicatesAreCountedOncePerPage) {
    ApiDoc d(
        PdfWriter::simpleDocument({"BT /F1 12 Tf 72 720 Td (abc) Tj ET "
                                   "BT /F1 12 Tf 72 720 Td (abc) Tj ET",
                                   "BT /F1 12 Tf 72 720 Td (abc) Tj ET"}));
    ASSERT_EQ(0, d.code);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        pdfBuildWordList(d.handle, 1);
        EXPECT_EQ(1, pdfGetNumWords(d.handle));
        EXPECT_EQ(3, pdfGetNumRemovedDupChars(d.handle));
        EXPECT_EQ("abc", rectText(d.handle));
        EXPECT_EQ(3, pdfGetNumRemovedDupChars(d.handle));
        EXPECT_EQ(6, pdfGetNumVisibleChars(d.handle));
        EXPECT_EQ("abc\n\n\f", d.text(1, 1));
        EXPECT_EQ(3, pdfGetNumRemovedDupChars(d.handle));
    }
    // A rectangle over part of the page still counts the whole page.
    EXPECT_EQ("a", apiString([&](int *n) {
                  return pdfExtractTextFromRect(d.handle, 1, 0, 0, 78, 792, n);
              }));
    EXPECT_EQ(3, pdfGetNumRemovedDupChars(d.handle));
    pdfBuildWordList(d.handle, 2);
    EXPECT_EQ(0, pdfGetNumRemovedDupChars(d.handle));
    pdfSetTextRawMode(1);  // no analysis of its own, same page count
    EXPECT_EQ("abc\nabc\n\f", d.text(1, 1));
    EXPECT_EQ(3, pdfGetNumRemovedDupChars(d.handle));
}

// A Hebrew word drawn in its logical order, from the right: the letters are
// stored left to right, but the word's text, position and length follow
// the logical order, as the page text does.
TEST_F(TextStateTest, RightToLeftWordsInLogicalOrder) {
    PdfWriter w;
    const std::string toUnicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /H def "
        "1 begincodespacerange <00> <FF> endcodespacerange "
        "1 beginbfrange <01> <04> <05D0> endbfrange endcmap "
        "CMapName currentdict /CMap defineresource pop end end";
    int catalog = w.reserve(), pages = w.reserve();
    int cmap = w.addStream("", toUnicode);
    int font = w.addObject(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Hebrew /FirstChar 1 /LastChar 4 "
        "/Widths [600 600 600 600] /ToUnicode " +
        varntest::ref(cmap) + " >>");
    int content = w.addStream(
        "",
        "BT /F1 12 Tf 100 700 Td <01> Tj -7.2 0 Td <02> Tj -7.2 0 Td <03> Tj -7.2 0 Td <04> Tj "
        "ET BT /F1 12 Tf 300 700 Td <01020304> Tj ET");
    int page =
        w.addObject("<< /Type /Page /Parent " + varntest::ref(pages) +
                    " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + varntest::ref(font) +
                    " >> >> /Contents " + varntest::ref(content) + " >>");
    w.addObject(pages, 0, "<< /Type /Pages /Kids [" + varntest::ref(page) + "] /Count 1 >>");
    w.addObject(catalog, 0, "<< /Type /Catalog /Pages " + varntest::ref(pages) + " >>");
    w.trailer().root = varntest::ref(catalog);
    ApiDoc d(w.build());
    ASSERT_EQ(0, d.code);
    const std::string alef = "\xd7\x90", bet = "\xd7\x91", gimel = "\xd7\x92", dalet = "\xd7\x93";
    pdfBuildWordList(d.handle, 1);
    ASSERT_EQ(2, pdfGetNumWords(d.handle));
    struct Expected {
        std::string text;
        int charPos, charLen;
    };
    // The first word was drawn from the right; the second from the left,
    // so that its logical first letter is the last drawn.
    const Expected expected[] = {{alef + bet + gimel + dalet, 0, 4},
                                 {dalet + gimel + bet + alef, 7, 4}};
    std::string pageText = d.text(1, 1);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PDFWord *word = nullptr;
        for (int k = 0; k < 2; ++k) {
            double x0, y0, x1, y1;
            pdfGetWordBox(pdfGetWord(d.handle, k), &x0, &y0, &x1, &y1);
            if ((x0 > 200) == (i == 1)) {
                word = pdfGetWord(d.handle, k);
            }
        }
        ASSERT_NE(nullptr, word);
        EXPECT_EQ(-1, pdfGetWordDirection(word));
        EXPECT_EQ(expected[i].text, wordText(word));
        EXPECT_EQ(expected[i].charPos, pdfGetWordCharPos(word));
        EXPECT_EQ(expected[i].charLen, pdfGetWordCharLen(word));
        EXPECT_NE(std::string::npos, pageText.find(expected[i].text)) << pageText;
    }
}

}  // namespace
