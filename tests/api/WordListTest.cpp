// Word lists and rectangles through the exported interface: every word
// attribute, user-space boxes on rotated and offset pages, the text of
// rectangles in both spaces, and the life of the text state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/ApiDoc.h"
#include "support/PdfWriter.h"

using varntest::ApiDoc;
using varntest::apiString;
using varntest::PdfWriter;

namespace {

class WordListTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    void SetUp() override {
        pdfSetTextReadingOrderMode(1);
        pdfSetTextEncoding("UTF-8");
    }
    void TearDown() override {
        pdfSetTextReadingOrderMode(1);
        pdfSetDiscardInvisibleText(0);
    }
};

const char *identityToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
    "1 begincodespacerange <0000> <FFFF> endcodespacerange "
    "1 beginbfrange <0020> <007E> <0020> endbfrange endcmap "
    "CMapName currentdict /CMap defineresource pop end end";

// One page with words in four fonts, colours and sizes, a two-byte font and
// a rotated word, on a page of the given media box and rotation.
std::string wordsDocument(const std::string &mediaBox = "[0 0 612 792]", int rotate = 0) {
    PdfWriter w;
    int catalog = w.reserve(), pages = w.reserve();
    // Descriptors give the flags: nonsymbolic (32) plus serif (2), italic
    // (64), force bold (262144) or fixed pitch (1).
    auto font = [&](const std::string &name, int flags) {
        return w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /" + name +
                           " /Encoding /WinAnsiEncoding /FontDescriptor << /Type "
                           "/FontDescriptor /FontName /" +
                           name + " /Flags " + std::to_string(flags) +
                           " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 800 "
                           "/Descent -200 /CapHeight 700 /StemV 80 >> >>");
    };
    int helv = font("Helvetica", 32);
    int bold = font("Times-BoldItalic", 32 + 2 + 64 + 262144);
    int courier = font("Courier", 32 + 1);
    int toUnicode = w.addStream("", identityToUnicode);
    int cid = w.addObject(
        "<< /Type /Font /Subtype /Type0 /BaseFont /TwoByte /Encoding /Identity-H "
        "/ToUnicode " +
        varntest::ref(toUnicode) +
        " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TwoByte "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/DW 600 >>] >>");
    const std::string content =
        "BT /F1 12 Tf 1 0 0 rg 72 700 Td (Hello World) Tj ET\n"
        "BT /F2 20 Tf 0 0.5 0 rg 72 640 Td (Bold) Tj ET\n"
        "BT /F3 10 Tf 0 g 72 600 Td (fixed) Tj ET\n"
        "BT /F4 12 Tf 72 560 Td <0048 0069 0021> Tj ET\n"
        "BT /F1 12 Tf 0 1 -1 0 400 300 Tm (Upward) Tj ET\n";
    int c = w.addStream("", content);
    int page = w.addObject("<< /Type /Page /Parent " + varntest::ref(pages) + " /MediaBox " +
                           mediaBox + " /Rotate " + std::to_string(rotate) +
                           " /Resources << /Font << /F1 " + varntest::ref(helv) + " /F2 " +
                           varntest::ref(bold) + " /F3 " + varntest::ref(courier) + " /F4 " +
                           varntest::ref(cid) + " >> >> /Contents " + varntest::ref(c) + " >>");
    w.addObject(pages, 0, "<< /Type /Pages /Kids [" + varntest::ref(page) + "] /Count 1 >>");
    w.addObject(catalog, 0, "<< /Type /Catalog /Pages " + varntest::ref(pages) + " >>");
    w.trailer().root = varntest::ref(catalog);
    return w.build();
}

std::string wordText(PDFWord *w) {
    return apiString([&](int *n) { return pdfGetWordText(w, n); });
}

PDFWord *findWord(_PDFHandle *h, const std::string &text) {
    for (int i = 0; i < pdfGetNumWords(h); ++i) {
        if (wordText(pdfGetWord(h, i)) == text) {
            return pdfGetWord(h, i);
        }
    }
    return nullptr;
}

struct Box {
    double xMin = -1, yMin = -1, xMax = -1, yMax = -1;
};

Box deviceBox(PDFWord *w) {
    Box b;
    pdfGetWordBox(w, &b.xMin, &b.yMin, &b.xMax, &b.yMax);
    return b;
}

Box userBox(_PDFHandle *h, PDFWord *w) {
    Box b;
    pdfGetWordBox2(h, w, &b.xMin, &b.yMin, &b.xMax, &b.yMax);
    return b;
}

Box charBox(PDFWord *w, int i) {
    Box b;
    pdfGetWordCharBox(w, i, &b.xMin, &b.yMin, &b.xMax, &b.yMax);
    return b;
}

TEST_F(WordListTest, EveryAttributeOfTheWords) {
    ApiDoc d(wordsDocument());
    ASSERT_EQ(0, d.code);
    pdfBuildWordList(d.handle, 1);
    ASSERT_EQ(6, pdfGetNumWords(d.handle));
    EXPECT_EQ(1, pdfGetPrimaryDirection(d.handle));

    struct Expected {
        const char *text;
        int charPos, charLen;  // the bytes of the word in the Tj operands
        double fontSize;
        double r, g, b;
        int fixed, serif, italic, bold;
        int rotation;
        int spaceAfter;
    };
    // "Hello World" is one string: World starts after its space byte.  The
    // two-byte codes count two bytes each.
    const Expected expected[] = {
        {"Hello", 0, 5, 12, 1, 0, 0, 0, 0, 0, 0, 0, 1},
        {"World", 6, 5, 12, 1, 0, 0, 0, 0, 0, 0, 0, 1},
        {"Bold", 11, 4, 20, 0, 0.5, 0, 0, 2, 64, 262144, 0, 1},
        {"fixed", 15, 5, 10, 0, 0, 0, 1, 0, 0, 0, 0, 1},
        {"Hi!", 20, 6, 12, 0, 0, 0, 0, 2, 0, 0, 0, 1},  // no descriptor: serif
        {"Upward", 26, 6, 12, 0, 0, 0, 0, 0, 0, 0, 270, 1},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.text);
        PDFWord *w = findWord(d.handle, e.text);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ((int)strlen(e.text), pdfGetWordLength(w));
        EXPECT_EQ(e.charPos, pdfGetWordCharPos(w));
        EXPECT_EQ(e.charLen, pdfGetWordCharLen(w));
        EXPECT_NEAR(e.fontSize, pdfGetWordFontSize(w), 1e-9);
        double r = -1, g = -1, b = -1;
        pdfGetWordColor(w, &r, &g, &b);
        EXPECT_NEAR(e.r, r, 1e-3);
        EXPECT_NEAR(e.g, g, 1e-3);
        EXPECT_NEAR(e.b, b, 1e-3);
        EXPECT_EQ(e.fixed, pdfGetWordFontIsFixedWidth(w));
        EXPECT_EQ(e.serif, pdfGetWordFontIsSerif(w));
        EXPECT_EQ(e.italic, pdfGetWordFontIsItalic(w));
        EXPECT_EQ(e.bold, pdfGetWordFontIsBold(w));
        EXPECT_EQ(0, pdfGetWordFontIsSymbolic(w));
        EXPECT_EQ(e.rotation, pdfGetWordRotation(w));
        EXPECT_EQ(1, pdfGetWordDirection(w));
        EXPECT_EQ(e.spaceAfter, pdfGetWordSpaceAfter(w));

        // The char boxes tile the word along its direction.
        Box wb = deviceBox(w);
        EXPECT_LT(wb.xMin, wb.xMax);
        EXPECT_LT(wb.yMin, wb.yMax);
        int n = pdfGetWordLength(w);
        bool vertical = e.rotation == 90 || e.rotation == 270;
        double covered = 0;
        for (int i = 0; i < n; ++i) {
            Box cb = charBox(w, i);
            EXPECT_GE(cb.xMin, wb.xMin - 1e-6);
            EXPECT_LE(cb.xMax, wb.xMax + 1e-6);
            EXPECT_GE(cb.yMin, wb.yMin - 1e-6);
            EXPECT_LE(cb.yMax, wb.yMax + 1e-6);
            covered += vertical ? cb.yMax - cb.yMin : cb.xMax - cb.xMin;
        }
        EXPECT_NEAR(vertical ? wb.yMax - wb.yMin : wb.xMax - wb.xMin, covered, 1e-6);
    }
    EXPECT_STREQ("Helvetica", pdfGetWordFontName(findWord(d.handle, "Hello")));
    EXPECT_STREQ("Times-BoldItalic", pdfGetWordFontName(findWord(d.handle, "Bold")));
    EXPECT_STREQ("Courier", pdfGetWordFontName(findWord(d.handle, "fixed")));

    // Device space of an unrotated page: y measured down from the top.
    Box hello = deviceBox(findWord(d.handle, "Hello"));
    EXPECT_NEAR(72, hello.xMin, 1e-6);
    EXPECT_LT(hello.yMin, 792 - 700);
    EXPECT_GT(hello.yMax, 792 - 700);
}

TEST_F(WordListTest, OutOfRangeArgumentsLeaveOutputsAlone) {
    ApiDoc d(wordsDocument());
    ASSERT_EQ(0, d.code);
    EXPECT_EQ(0, pdfGetNumWords(d.handle));
    EXPECT_EQ(0, pdfGetPrimaryDirection(d.handle));
    EXPECT_EQ(nullptr, pdfGetWord(d.handle, 0));
    pdfBuildWordList(d.handle, 1);
    int n = pdfGetNumWords(d.handle);
    ASSERT_GT(n, 0);
    EXPECT_EQ(nullptr, pdfGetWord(d.handle, n));
    EXPECT_EQ(nullptr, pdfGetWord(d.handle, -1));

    PDFWord *w = pdfGetWord(d.handle, 0);
    Box b = charBox(w, pdfGetWordLength(w));
    EXPECT_EQ(-1, b.xMin);
    b = charBox(w, -1);
    EXPECT_EQ(-1, b.yMax);
    Box u;
    pdfGetWordCharBox2(d.handle, w, 99, &u.xMin, &u.yMin, &u.xMax, &u.yMax);
    EXPECT_EQ(0, u.xMin);
    EXPECT_EQ(0, u.yMax);
    int len = 77;
    EXPECT_EQ(nullptr, pdfGetWordText(nullptr, &len));
    EXPECT_EQ(77, len);
    pdfGetWordBox2(d.handle, nullptr, &u.xMin, &u.yMin, &u.xMax, &u.yMax);
    EXPECT_EQ(0, u.xMax);

    // A page outside the document leaves the list as it was.
    pdfBuildWordList(d.handle, 2);
    EXPECT_EQ(n, pdfGetNumWords(d.handle));
    pdfBuildWordList(d.handle, 0);
    EXPECT_EQ(n, pdfGetNumWords(d.handle));
}

// Pages whose media box does not start at 0, with every rotation: the user
// boxes of the words come back in default user space, and a rectangle
// given in either space holds the same text.
TEST_F(WordListTest, DeviceAndUserSpaceAgree) {
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        ApiDoc d(wordsDocument("[50 200 650 1000]", rotate));
        ASSERT_EQ(0, d.code);
        pdfBuildWordList(d.handle, 1);
        PDFWord *hello = findWord(d.handle, "Hello");
        ASSERT_NE(nullptr, hello);
        Box u = userBox(d.handle, hello);
        // Text space of "Hello" starts at (72, 700) in user space.
        EXPECT_NEAR(72, u.xMin, 1e-6);
        EXPECT_LT(u.yMin, 700);
        EXPECT_GT(u.yMax, 700);
        EXPECT_LT(u.xMin, u.xMax);
        Box c0;
        pdfGetWordCharBox2(d.handle, hello, 0, &c0.xMin, &c0.yMin, &c0.xMax, &c0.yMax);
        EXPECT_NEAR(u.xMin, c0.xMin, 1e-6);
        EXPECT_NEAR(u.yMin, c0.yMin, 1e-6);

        Box dev = deviceBox(hello);
        int len = -1;
        std::string inDev = apiString([&](int *n) {
            return pdfExtractTextFromRect(d.handle, 1, dev.xMax + 0.5, dev.yMax + 0.5,
                                          dev.xMin - 0.5, dev.yMin - 0.5, n);
        });
        std::string inUser = apiString([&](int *n) {
            return pdfExtractTextFromRect2(d.handle, 1, u.xMin - 0.5, u.yMin - 0.5, u.xMax + 0.5,
                                           u.yMax + 0.5, n);
        });
        EXPECT_EQ("Hello", inDev);
        EXPECT_EQ(inDev, inUser);
        (void)len;

        // The word list of that user rectangle holds just the word.
        pdfBuildWordListFromRect2(d.handle, 1, u.xMax + 0.5, u.yMax + 0.5, u.xMin - 0.5,
                                  u.yMin - 0.5);
        ASSERT_EQ(1, pdfGetNumWords(d.handle));
        EXPECT_EQ("Hello", wordText(pdfGetWord(d.handle, 0)));
    }
}

TEST_F(WordListTest, RectangleLinesAndEmptyRectangles) {
    ApiDoc d(wordsDocument());
    ASSERT_EQ(0, d.code);
    auto rect = [&](double x0, double y0, double x1, double y1) {
        return apiString(
            [&](int *n) { return pdfExtractTextFromRect(d.handle, 1, x0, y0, x1, y1, n); });
    };
    // Two lines: each ends with the end-of-line sequence.
    std::string two = rect(60, 80, 300, 170);
    EXPECT_NE(std::string::npos, two.find("Hello World\n"));
    EXPECT_NE(std::string::npos, two.find("Bold\n"));
    EXPECT_EQ("", rect(500, 500, 510, 510));
    EXPECT_EQ("", rect(0, 0, 10, 10));
    int len = 5;
    EXPECT_EQ(nullptr, pdfExtractTextFromRect(d.handle, 2, 0, 0, 600, 800, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(nullptr, pdfExtractTextFromRect(d.handle, 1, 0, 0, 600, 800, nullptr));
}

// The user-space boxes answer from the matrix kept with the word list: a
// mode change alone leaves the list and its answers; an entry that then
// rebuilds the text state deletes the list, and the boxes give zeros without
// touching the old word (the address sanitizer would see it).
TEST_F(WordListTest, UserBoxesAfterTheTextStateIsRebuilt) {
    ApiDoc d(wordsDocument("[0 0 612 792]", 90));
    ASSERT_EQ(0, d.code);
    pdfBuildWordList(d.handle, 1);
    PDFWord *w = findWord(d.handle, "Hello");
    ASSERT_NE(nullptr, w);
    Box before = userBox(d.handle, w);
    EXPECT_NEAR(72, before.xMin, 1e-6);

    pdfSetTextPhysicalLayoutMode(1);
    Box same = userBox(d.handle, w);
    EXPECT_EQ(before.xMin, same.xMin);
    EXPECT_EQ(before.yMax, same.yMax);
    EXPECT_EQ(6, pdfGetNumWords(d.handle));

    varntest::apiString(
        [&](int *n) { return pdfExtractTextFromRect(d.handle, 1, 0, 0, 612, 792, n); });
    EXPECT_EQ(0, pdfGetNumWords(d.handle));
    Box gone = userBox(d.handle, w);
    EXPECT_EQ(0, gone.xMin);
    EXPECT_EQ(0, gone.yMax);
    Box c;
    pdfGetWordCharBox2(d.handle, w, 0, &c.xMin, &c.yMin, &c.xMax, &c.yMax);
    EXPECT_EQ(0, c.xMax);

    pdfBuildWordList(d.handle, 1);
    Box after = userBox(d.handle, findWord(d.handle, "Hello"));
    EXPECT_NEAR(before.xMin, after.xMin, 1e-6);
    EXPECT_NEAR(before.yMin, after.yMin, 1e-6);
}

TEST_F(WordListTest, ModeSettersSwitchBetweenTwoModes) {
    // Observed through the word list order: physical layout sorts the words
    // top to bottom, raw keeps the content order.
    std::string pdf = PdfWriter::simpleDocument(
        {"BT /F1 12 Tf 72 600 Td (Lower) Tj ET BT /F1 12 Tf 72 700 Td (Upper) Tj ET"});
    ApiDoc d(pdf);
    ASSERT_EQ(0, d.code);
    auto firstWord = [&]() {
        pdfBuildWordList(d.handle, 1);
        PDFWord *w = pdfGetWord(d.handle, 0);
        return varntest::apiString([&](int *n) { return pdfGetWordText(w, n); });
    };
    pdfSetTextRawMode(1);
    EXPECT_EQ("Lower", firstWord());
    pdfSetTextReadingOrderMode(0);  // physical layout
    EXPECT_EQ("Upper", firstWord());
    pdfSetTextRawMode(1);
    EXPECT_EQ("Lower", firstWord());
    pdfSetTextPhysicalLayoutMode(0);  // reading order
    pdfSetTextRawMode(1);
    pdfSetTextRawMode(0);  // reading order again
    EXPECT_EQ("Upper", firstWord());
}

TEST_F(WordListTest, TextStateKeepsItsSwitchesUntilTheModeChanges) {
    std::string pdf =
        PdfWriter::simpleDocument({"BT /F1 12 Tf 72 720 Td (Shown) Tj ET "
                                   "BT 3 Tr /F1 12 Tf 72 700 Td (Hidden) Tj ET"});
    ApiDoc d(pdf);
    ASSERT_EQ(0, d.code);
    pdfSetTextReadingOrderMode(1);
    pdfSetDiscardInvisibleText(0);
    pdfBuildWordList(d.handle, 1);
    EXPECT_EQ(2, pdfGetNumWords(d.handle));
    pdfSetDiscardInvisibleText(1);
    pdfBuildWordList(d.handle, 1);
    EXPECT_EQ(2, pdfGetNumWords(d.handle));  // the text state still has the old switch
    EXPECT_EQ(std::string::npos, d.text(1, 1).find("Hidden"));  // conversions see it at once
    pdfSetTextRawMode(1);
    pdfBuildWordList(d.handle, 1);
    EXPECT_EQ(1, pdfGetNumWords(d.handle));
    pdfSetDiscardInvisibleText(0);
    pdfSetTextReadingOrderMode(1);
}

TEST_F(WordListTest, InvisibleTextIsCountedAndDiscardedOnRequest) {
    ApiDoc d(
        PdfWriter::simpleDocument({"BT /F1 12 Tf 72 720 Td (Shown) Tj ET "
                                   "BT 3 Tr /F1 12 Tf 72 700 Td (Hidden) Tj ET"}));
    ASSERT_EQ(0, d.code);
    EXPECT_NE(std::string::npos, d.text(1, 1).find("Hidden"));
    EXPECT_EQ(5, pdfGetNumVisibleChars(d.handle));
    EXPECT_EQ(6, pdfGetNumInvisibleChars(d.handle));
    pdfSetDiscardInvisibleText(1);
    EXPECT_EQ(std::string::npos, d.text(1, 1).find("Hidden"));
    pdfSetDiscardInvisibleText(0);
}

}  // namespace
