// Page labels: the number tree, labels of every style, the reverse lookup,
// the numeral helpers and the arithmetic near the int limits.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "base/GString.h"
#include "pdf/Catalog.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/TextString.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::MemDoc;
using varntest::PdfWriter;

namespace {

// A document of nPages pages whose /PageLabels entry is labels; more
// objects may be added by number.
std::string labelledPdf(int nPages, const std::string &labels,
                        const std::vector<std::pair<int, std::string>> &more = {}) {
    PdfWriter w;
    std::string kids;
    for (int i = 0; i < nPages; ++i) {
        w.addObject(100 + i, 0, "<< /Type /Page /Parent 2 0 R >>");
        kids += " " + std::to_string(100 + i) + " 0 R";
    }
    w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R /PageLabels " + labels + " >>");
    w.addObject(2, 0,
                "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(nPages) + " >>");
    for (const auto &obj : more) {
        w.addObject(obj.first, 0, obj.second);
    }
    w.trailer().root = "1 0 R";
    return w.build();
}

std::string gstr(GString *s) {
    std::string out(s->getChars(), s->getLength());
    delete s;
    return out;
}

// The label of a page in UTF-8, or "<null>".
std::string label(Catalog *cat, int page) {
    TextString *s = cat->getPageLabel(page);
    if (!s) {
        return "<null>";
    }
    std::string out = gstr(s->toUTF8());
    delete s;
    return out;
}

// A text string from UTF-8 (marked as such for the decoder).
TextString *text(const std::string &s) {
    std::string marked = "\xef\xbb\xbf" + s;
    GString g(marked.c_str(), (int)marked.size());
    return new TextString(&g);
}

int pageOf(Catalog *cat, const std::string &s) {
    TextString *t = text(s);
    int page = cat->getPageNumFromPageLabel(t);
    delete t;
    return page;
}

// Opens the document and checks the label of every page 1.., then that the
// reverse lookup of each label found gives back the first page carrying it.
void expectLabels(const std::string &pdf, const std::vector<std::string> &labels) {
    MemDoc d(pdf);
    ASSERT_TRUE(d.doc->isOk());
    ASSERT_EQ(d.cat()->getNumPages(), (int)labels.size());
    for (int i = 0; i < (int)labels.size(); ++i) {
        EXPECT_EQ(label(d.cat(), i + 1), labels[i]) << "page " << i + 1;
    }
    for (int i = 0; i < (int)labels.size(); ++i) {
        if (labels[i] == "<null>") {
            continue;
        }
        int first = 0;
        while (labels[first] != labels[i]) {
            ++first;
        }
        EXPECT_EQ(pageOf(d.cat(), labels[i]), first + 1) << labels[i];
    }
}

TEST(PageLabels, RomanThenDecimal) {
    std::string pdf = labelledPdf(10, "<< /Nums [0 << /S /r >> 4 << /S /D >>] >>");
    expectLabels(pdf, {"i", "ii", "iii", "iv", "1", "2", "3", "4", "5", "6"});
    MemDoc d(pdf);
    EXPECT_EQ(pageOf(d.cat(), "iii"), 3);
    EXPECT_EQ(pageOf(d.cat(), "6"), 10);
    EXPECT_EQ(pageOf(d.cat(), "7"), -1);
    EXPECT_EQ(pageOf(d.cat(), "v"), -1);
    EXPECT_EQ(pageOf(d.cat(), "III"), -1);
    EXPECT_EQ(pageOf(d.cat(), ""), -1);
}

TEST(PageLabels, EveryStyle) {
    std::string pdf =
        labelledPdf(16,
                    "<< /Nums [0 << /S /D >> 2 << /S /R /St 4 >> 4 << /S /r /St 1999 >>"
                    " 6 << /S /A >> 8 << /S /a /St 27 >> 10 << /P (App-) >>"
                    " 12 << /P (A-) /S /D /St 8 >> 14 << /S /Roman /P (x) >>] >>");
    expectLabels(pdf, {"1", "2", "IV", "V", "mcmxcix", "mm", "A", "B", "aa", "bb", "App-", "App-",
                       "A-8", "A-9", "x", "x"});
    MemDoc d(pdf);
    // A number below the range's start is not found; a number that only a
    // later range could hold but an earlier one claims is passed over.
    EXPECT_EQ(pageOf(d.cat(), "A-7"), -1);
    EXPECT_EQ(pageOf(d.cat(), "3"), -1);
    EXPECT_EQ(pageOf(d.cat(), "App-1"), -1);
}

TEST(PageLabels, UnicodePrefix) {
    std::string pdf = labelledPdf(2, "<< /Nums [0 << /P <FEFF00E9002D> /S /D >>] >>");
    expectLabels(pdf, {"\xc3\xa9-1", "\xc3\xa9-2"});
}

TEST(PageLabels, PagesBeforeTheFirstRangeHaveNone) {
    expectLabels(labelledPdf(4, "<< /Nums [2 << /S /D >>] >>"), {"<null>", "<null>", "1", "2"});
}

TEST(PageLabels, RangesKeepTheirListOrder) {
    std::string pdf = labelledPdf(6, "<< /Nums [3 << /S /D >> 0 << /S /r >>] >>");
    // The first range ends before it starts and labels nothing.
    expectLabels(pdf, {"i", "ii", "iii", "iv", "v", "vi"});
    MemDoc d(pdf);
    EXPECT_EQ(pageOf(d.cat(), "1"), -1);
}

TEST(PageLabels, NoLabelsWithoutUsableRanges) {
    for (const char *labels :
         {"<< >>", "<< /Nums [] >>", "<< /Nums [(a) << /S /D >> 1] >>", "<< /Nums [0] >>", "5"}) {
        MemDoc d(labelledPdf(2, labels));
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_EQ(label(d.cat(), 1), "<null>") << labels;
        EXPECT_EQ(pageOf(d.cat(), "1"), -1) << labels;
    }
    MemDoc none(PdfWriter::simpleDocument(1));
    EXPECT_EQ(label(none.cat(), 1), "<null>");
    EXPECT_EQ(pageOf(none.cat(), "1"), -1);
}

TEST(PageLabels, KidsAreWalkedOnceEvenWhenTheyLeadBack) {
    // The root lists its own range first, then its kids'; the kid that
    // leads back to the root must not add the root's range again.
    std::string pdf = labelledPdf(10, "30 0 R",
                                  {{30, "<< /Nums [0 << /S /D >>] /Kids [31 0 R 32 0 R] >>"},
                                   {31, "<< /Nums [3 << /S /r >>] /Kids [30 0 R 31 0 R] >>"},
                                   {32, "<< /Nums [6 << /P (z) >>] >>"}});
    expectLabels(pdf, {"1", "2", "3", "i", "ii", "iii", "z", "z", "z", "z"});
}

TEST(PageLabels, DeepTreeIsCut) {
    std::vector<std::pair<int, std::string>> nodes;
    const int depth = catalogMaxTreeDepth + 20;
    for (int i = 0; i < depth; ++i) {
        nodes.push_back({1000 + i, "<< /Kids [" + std::to_string(1001 + i) + " 0 R] >>"});
    }
    nodes.push_back({1000 + depth, "<< /Nums [0 << /S /D >>] >>"});
    MemDoc d(labelledPdf(1, "1000 0 R", nodes));
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_EQ(label(d.cat(), 1), "<null>");
}

TEST(PageLabels, ArithmeticNearTheIntLimits) {
    struct {
        const char *labels;
        std::vector<std::string> expected;
    } cases[] = {
        // A key of INT_MAX would start past every page: dropped.
        {"<< /Nums [0 << /S /D >> 2147483647 << /S /r >>] >>", {"1", "2", "3"}},
        {"<< /Nums [-2147483648 << /S /D >> 0 << /S /r >>] >>", {"i", "ii", "iii"}},
        {"<< /Nums [0 << /S /D /St 2147483647 >>] >>", {"2147483647", "2147483648", "2147483649"}},
        {"<< /Nums [0 << /S /D /St -2147483648 >>] >>",
         {"-2147483648", "-2147483647", "-2147483646"}},
        // Numerals that would be huge fall back to decimal.
        {"<< /Nums [0 << /S /R /St 2147483647 >>] >>", {"2147483647", "2147483648", "2147483649"}},
        {"<< /Nums [0 << /S /a /St 2147483000 >>] >>", {"2147483000", "2147483001", "2147483002"}},
        // No numeral or letter form below 1.
        {"<< /Nums [0 << /S /r /St -1 >>] >>", {"", "", "i"}},
        {"<< /Nums [0 << /P (p) /S /A /St 0 >>] >>", {"p", "pA", "pB"}},
    };
    for (const auto &c : cases) {
        MemDoc d(labelledPdf(3, c.labels));
        ASSERT_TRUE(d.doc->isOk());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(label(d.cat(), i + 1), c.expected[i]) << c.labels << " page " << i + 1;
        }
    }
}

TEST(PageLabels, ReverseLookupAnswersOnlyRealPages) {
    {
        // The range starts at page -4: label 6 is page 1, label 1 no page.
        MemDoc d(labelledPdf(3, "<< /Nums [-5 << /S /D >>] >>"));
        EXPECT_EQ(label(d.cat(), 1), "6");
        EXPECT_EQ(pageOf(d.cat(), "6"), 1);
        EXPECT_EQ(pageOf(d.cat(), "1"), -1);
    }
    {
        // The first range runs to page 99 of a 3-page document.
        MemDoc d(labelledPdf(3, "<< /Nums [0 << /S /D >> 99 << /S /r >>] >>"));
        EXPECT_EQ(pageOf(d.cat(), "3"), 3);
        EXPECT_EQ(pageOf(d.cat(), "50"), -1);
    }
    {
        MemDoc d(labelledPdf(3, "<< /Nums [0 << /S /D /St 2147483647 >>] >>"));
        EXPECT_EQ(pageOf(d.cat(), "2147483647"), 1);
        EXPECT_EQ(pageOf(d.cat(), "2147483648"), 2);
        EXPECT_EQ(pageOf(d.cat(), "2147483650"), -1);
    }
}

// Every label leads back to its page, also where a Roman or letter style
// writes its number in decimal because the numeral would be too long.
TEST(PageLabels, EveryLabelLeadsBackToItsPage) {
    const int lastRoman = (pageLabelMaxNumberLength - 11) * 1000 - 1;
    const int lastLetters = 26 * pageLabelMaxNumberLength;
    struct {
        std::string range;
        std::vector<std::string> expected;  // "" where only the count matters
    } cases[] = {
        {"/S /R /St " + std::to_string(lastRoman),
         {"", std::to_string(lastRoman + 1), std::to_string(lastRoman + 2)}},
        {"/P (x) /S /r /St " + std::to_string(lastRoman + 1),
         {"x" + std::to_string(lastRoman + 1), "", ""}},
        {"/S /A /St " + std::to_string(lastLetters),
         {std::string(pageLabelMaxNumberLength, 'Z'), std::to_string(lastLetters + 1), ""}},
        {"/P (a-) /S /a /St 2147483646", {"a-2147483646", "a-2147483647", "a-2147483648"}},
        {"/S /R /St 2147483647", {"2147483647", "2147483648", "2147483649"}},
        {"/S /D /St -1", {"-1", "0", "1"}},
        {"/S /D /St -2147483648", {"-2147483648", "-2147483647", "-2147483646"}},
    };
    for (const auto &c : cases) {
        MemDoc d(labelledPdf(3, "<< /Nums [0 << " + c.range + " >>] >>"));
        ASSERT_TRUE(d.doc->isOk());
        for (int page = 1; page <= 3; ++page) {
            std::string text = label(d.cat(), page);
            if (!c.expected[page - 1].empty()) {
                EXPECT_EQ(text, c.expected[page - 1]) << c.range << " page " << page;
            }
            EXPECT_EQ(pageOf(d.cat(), text), page) << c.range << " label " << text;
        }
    }
    // The decimal form is read only where the style writes it: a number
    // whose numeral fits must be given as a numeral.
    MemDoc d(labelledPdf(3, "<< /Nums [0 << /S /R /St 5 >>] >>"));
    EXPECT_EQ(pageOf(d.cat(), "V"), 1);
    EXPECT_EQ(pageOf(d.cat(), "5"), -1);
    EXPECT_EQ(pageOf(d.cat(), "-5"), -1);
}

TEST(PageLabels, RomanNumerals) {
    struct {
        int n;
        const char *upper;
    } cases[] = {
        // clang-format off
        {1, "I"}, {3, "III"}, {4, "IV"}, {5, "V"}, {8, "VIII"}, {9, "IX"}, {14, "XIV"},
        {40, "XL"}, {49, "XLIX"}, {90, "XC"}, {400, "CD"}, {444, "CDXLIV"},
        {888, "DCCCLXXXVIII"}, {900, "CM"}, {1994, "MCMXCIV"}, {2024, "MMXXIV"},
        {3999, "MMMCMXCIX"}, {4000, "MMMM"}, {0, ""}, {-7, ""},
        // clang-format on
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gstr(Catalog::makeRomanNumeral(c.n, 1)), c.upper) << c.n;
        std::string lower = c.upper;
        for (char &ch : lower) {
            ch = (char)(ch - 'A' + 'a');
        }
        EXPECT_EQ(gstr(Catalog::makeRomanNumeral(c.n, 0)), lower) << c.n;
    }
    // The longest numeral written as such, and the first that is not.
    const int longest = (pageLabelMaxNumberLength - 12) * 1000 + 888;
    std::string numeral = gstr(Catalog::makeRomanNumeral(longest, 1));
    EXPECT_EQ(numeral.size(), (size_t)pageLabelMaxNumberLength);
    EXPECT_EQ(numeral.substr(numeral.size() - 12), "DCCCLXXXVIII");
    EXPECT_EQ(gstr(Catalog::makeRomanNumeral(longest + 112, 1)), std::to_string(longest + 112));
    EXPECT_EQ(gstr(Catalog::makeRomanNumeral(INT_MAX, 0)), "2147483647");
}

TEST(PageLabels, LetterLabels) {
    struct {
        int n;
        const char *upper;
    } cases[] = {{1, "A"},   {2, "B"},    {26, "Z"}, {27, "AA"}, {28, "BB"},
                 {52, "ZZ"}, {53, "AAA"}, {0, ""},   {-4, ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(gstr(Catalog::makeLetterLabel(c.n, 1)), c.upper) << c.n;
    }
    EXPECT_EQ(gstr(Catalog::makeLetterLabel(3, 0)), "c");
    const int longest = 26 * pageLabelMaxNumberLength;
    EXPECT_EQ(gstr(Catalog::makeLetterLabel(longest, 1)),
              std::string(pageLabelMaxNumberLength, 'Z'));
    EXPECT_EQ(gstr(Catalog::makeLetterLabel(longest + 1, 1)), std::to_string(longest + 1));
}

TEST(PageLabels, ConvertLabelToNumber) {
    struct {
        const char *label;
        int prefixLength;
        char style;
        int ok;
        int n;
    } cases[] = {
        {"mmxxiv", 0, 'r', 1, 2024},  {"MMXXIV", 0, 'r', 0, 0},
        {"MMXXIV", 0, 'R', 1, 2024},  {"IIII", 0, 'R', 1, 4},
        {"CMC", 0, 'R', 1, 1000},     {"IC", 0, 'R', 0, 0},
        {"VV", 0, 'R', 0, 0},         {"MCMXCIV", 0, 'R', 1, 1994},
        {"", 0, 'D', 0, 0},           {"p-12", 2, 'D', 1, 12},
        {"p-", 2, 'D', 0, 0},         {"12a", 0, 'D', 0, 0},
        {"007", 0, 'D', 1, 7},        {"2147483647", 0, 'D', 1, INT_MAX},
        {"2147483648", 0, 'D', 0, 0}, {"99999999999999999999", 0, 'D', 0, 0},
        {"AAA", 0, 'A', 1, 53},       {"aa", 0, 'a', 1, 27},
        {"aa", 0, 'A', 0, 0},         {"AB", 0, 'A', 0, 0},
        {"Z", 0, 'A', 1, 26},         {"[", 0, 'A', 0, 0},
        {"x", 0, 'X', 0, 0},          {"5", 0, 0, 0, 0},
        {"12", 5, 'D', 0, 0},         {"12", -1, 'D', 0, 0},
    };
    for (const auto &c : cases) {
        TextString *t = text(c.label);
        int n = -12345;
        EXPECT_EQ(Catalog::convertPageLabelToInt(t, c.prefixLength, c.style, &n), c.ok)
            << c.label << " " << c.style;
        if (c.ok) {
            EXPECT_EQ(n, c.n) << c.label;
        }
        delete t;
    }
    // Values past INT_MAX fail instead of wrapping.
    TextString *ms = text(std::string(2147484, 'M'));
    int n = 0;
    EXPECT_EQ(Catalog::convertPageLabelToInt(ms, 0, 'R', &n), 0);
    delete ms;
}

}  // namespace
