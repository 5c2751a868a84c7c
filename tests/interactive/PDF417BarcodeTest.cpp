/*
 * Checks the PDF417 encoder stage by stage: the codewords made from a text, the correction
 * codewords added to them, and the bars drawn into a content stream. Field widths are mostly
 * worked out from a column count, so that a case fixes the symbol's layout. Drawn streams are
 * compared as text, rasterised and given to ZXing to decode, or read back module by module and set
 * against Zint's rows. The tests that use those two programs skip themselves when the program is
 * missing.
 */
#include "interactive/PDF417Barcode.h"

#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "support/BarcodeOracles.h"
#include "support/ErrorCollector.h"

namespace {

using varntest::BarBitmap;

// Returns the codewords after cw[0], the place of the length descriptor, which the count n
// includes: AB gives n = 4 and the codewords 901, 65, 66. When nothing is encoded the end is cw +
// 1 too, so the vector is empty and the range is not reversed.
std::vector<int> dataCodewords(const std::string &text) {
    GString s(text.data(), (int)text.size());
    int cw[pdf417MaxCodewords];
    int n = pdf417DataCodewords(&s, cw);
    return std::vector<int>(cw + 1, cw + (n > 0 ? n : 1));
}

// The field width that gives `columns` data columns at module width 1.
double widthFor(int columns) {
    // Each codeword is 17 modules wide. The start pattern, the two row indicators and the stop
    // pattern take 4 x 17 + 1 = 69 more, and 4 are left over, so two columns give 34 + 73 = 107.
    return 17.0 * columns + 73;
}

struct Drawn {
    int ok;
    std::string content;
};

Drawn draw(const std::string &text, double w, double h, double mw, double mh, int ecLevel) {
    GString s(text.data(), (int)text.size());
    GString buf;
    int ok = drawPDF417Barcode(w, h, mw, mh, ecLevel, &s, &buf);
    return {ok, std::string(buf.getChars(), buf.getLength())};
}

struct CodewordCase {
    const char *name;
    std::string text;
    std::vector<int> codewords;
};

// A text codeword holds two values as 30 x a + b. ABCDE is 30 x 0 + 1 = 1, 30 x 2 + 3 = 63 and 30
// x 4 + 29 = 149, the 29 being padding. In AB;CD the 29 is a shift to punctuation (30 x 29 + 0 =
// 870), and in abcdef 27 latches to Lower (30 x 27 + 0 = 810). 902 starts digits; 901 and 924
// start bytes, where six bytes become five codewords.
TEST(PDF417Codewords, CompactionModesGiveTheExpectedCodewords) {
    const std::vector<CodewordCase> cases = {
        {"six capitals need no latch", "ABCDEF", {1, 63, 125}},
        {"five capitals are text, padded with 29", "ABCDE", {1, 63, 149}},
        {"lower case latches with 27", "abcdef", {810, 32, 94, 179}},
        {"two letters are bytes", "AB", {901, 65, 66}},
        {"13 digits are numeric", "1234567890123", {902, 17, 110, 836, 811, 223}},
        {"12 digits are text through Mixed", "123456789012", {841, 63, 125, 187, 249, 1, 89}},
        {"text, digits, text again",
         "ABCDEF1234567890123ABCDEF",
         {1, 63, 125, 902, 17, 110, 836, 811, 223, 900, 1, 63, 125}},
        {"one capital in Lower is shifted", "abcdeFgh", {810, 32, 94, 815, 187}},
        {"three capitals in Lower latch", "abcdeFGHij", {810, 32, 94, 868, 156, 237, 249}},
        {"a space in Lower goes through Alpha", "ab cd", {810, 57, 782, 119}},
        {"three punctuation marks latch", "A;<>B", {28, 750, 32, 871}},
        {"one punctuation mark is shifted", "AB;CD", {1, 870, 63}},
        {"Mixed latches to punctuation for two", "A1;;B", {28, 55, 0, 871}},
        {"twelve non-ASCII bytes, a multiple of six",
         "\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb",
         {924, 323, 24, 781, 245, 417, 333, 109, 751, 166, 3}},
        {"seven bytes: one group and a single byte",
         "\xc0\xc1\xc2\xc3\xc4\xc5\xc6",
         {901, 323, 24, 781, 245, 417, 198}},
    };
    for (const CodewordCase &c : cases) {
        EXPECT_EQ(dataCodewords(c.text), c.codewords) << c.name;
    }
}

TEST(PDF417Codewords, FortyFiveDigitsMakeTwoGroups) {
    // 44 digits in 15 codewords, the 45th in a group of its own (1 and one
    // digit: 10 + digit).
    std::vector<int> cw = dataCodewords(std::string(44, '0') + "7");
    // One latch, 15 codewords and 1. With its leading 1 the group of 44 digits stays below 2 x
    // 10^44, which fits 15 digits in base 900 (900^15 is about 2.06 x 10^44).
    ASSERT_EQ(cw.size(), 1u + 15 + 1);
    EXPECT_EQ(cw[0], 902);
    EXPECT_EQ(cw.back(), 17);
}

TEST(PDF417Codewords, TooManyCodewordsAreRefused) {
    varntest::ErrorCollector errors;
    // At five codewords for six bytes, 3000 bytes need 2500. The empty vector alone could also
    // mean that there was no data, so the message is checked as well.
    EXPECT_EQ(dataCodewords(std::string(3000, '\x80')), std::vector<int>());
    EXPECT_TRUE(errors.contains("Too many codewords in PDF417 barcode")) << errors.dump();
}

TEST(PDF417ErrorCorrection, LevelZeroOfAKnownSymbol) {
    // A length descriptor and two data codewords: the remainder of
    // (d0 x^4 + d1 x^3 + d2 x^2) by (x - 3)(x - 9), negated, checked by
    // evaluating the codeword polynomial at both roots.
    int cw[pdf417MaxCodewords] = {3, 901, 65};
    pdf417ErrorCorrection(cw, 3, 0);
    for (int root : {3, 9}) {
        long long v = 0;
        for (int i = 0; i < 5; ++i) {
            v = (v * root + cw[i]) % 929;
        }
        EXPECT_EQ(v, 0) << "root " << root;
    }
}

TEST(PDF417Barcode, DrawsRowsOfRectanglesInModuleUnits) {
    Drawn d = draw("ABCDEF", widthFor(2), 100, 1, 2, 0);
    ASSERT_EQ(d.ok, 1);
    // 4 codewords + 2 correction codewords in two columns: three rows.
    EXPECT_EQ(d.content.substr(0, 6), "0 g q\n");
    // 6 units of the height stay free, 3 below and 3 above, and the rows share the rest: 94 / 3 =
    // 31.33 each. The module height of 2 is therefore a lower limit and not the height drawn. The
    // matrix scales y so that one unit is one row.
    double rowHeight = (100 - 6.0) / 3;
    char cm[100];
    snprintf(cm, sizeof(cm), "1.0000 0 0 %.4f 0.0000 %.4f cm\n", rowHeight,
             (100 - 3 * rowHeight) * 0.5);
    EXPECT_NE(d.content.find(cm), std::string::npos) << d.content.substr(0, 80);
    // Start pattern of the top row: bars 8 and 1 and 1 and 1 wide.
    EXPECT_NE(d.content.find(cm + std::string("0 2 8 1 re f\n9 2 1 1 re f\n11 2 1 1 re f\n")),
              std::string::npos);
    EXPECT_EQ(d.content.substr(d.content.size() - 2), "Q\n");
}

struct RefusalCase {
    const char *name;
    std::string text;
    double w, h, mw, mh;
    int ecLevel;
    const char *message;
};

TEST(PDF417Barcode, RefusesWithAMessageAndDrawsNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Some of the limits in numbers: 89 is one short of widthFor(1) = 90; 200 letters give 101
    // codewords and 2 for correction, so 103 rows in one column; three rows of 5 need 15 where 20
    // - 6 = 14 is free. In the last case 401 codewords and 512 for correction need 31 rows of 30,
    // again 930 slots.
    const std::vector<RefusalCase> cases = {
        {"zero module width", "ABC", 200, 100, 0, 1, 0, "Invalid module size"},
        {"NaN module height", "ABC", 200, 100, 1, nan, 0, "Invalid module size"},
        {"too narrow for a column", "ABC", 89, 100, 1, 1, 0, "Invalid field size for PDF417"},
        {"width not a number", "ABC", nan, 100, 1, 1, 0, "Invalid field size for PDF417"},
        {"level 9", "ABC", 200, 100, 1, 1, 9, "Invalid error correction level"},
        {"level -1", "ABC", 200, 100, 1, 1, -1, "Invalid error correction level"},
        {"more than 90 rows", std::string(200, 'A'), widthFor(1), 1000, 1, 1, 0,
         "Too many rows in PDF417"},
        {"rows too high for the field", "ABCDEF", widthFor(2), 20, 1, 5, 0,
         "Too many rows in PDF417"},
        {"height not a number", "ABCDEF", widthFor(2), nan, 1, 1, 0, "Too many rows in PDF417"},
        // 900 codewords and 2 for correction in 30 columns need 31 rows:
        // 930 slots, more than a symbol holds.
        {"rows x columns above 928", std::string(1798, 'A'), widthFor(30), 1000, 1, 1, 0,
         "Too many codewords in PDF417"},
        {"infinite width", "ABC", inf, 100, 1, 1, 0, "Invalid field size for PDF417"},
        {"correction beyond the symbol", std::string(800, 'A'), widthFor(30), 1000, 1, 1, 8,
         "Too many codewords in PDF417"},
    };
    for (const RefusalCase &c : cases) {
        varntest::ErrorCollector errors;
        Drawn d = draw(c.text, c.w, c.h, c.mw, c.mh, c.ecLevel);
        EXPECT_EQ(d.ok, 0) << c.name;
        EXPECT_EQ(d.content, "") << c.name;
        EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << c.name << errors.dump();
    }
}

// 1798 letters make 899 codewords, and the descriptor and 2 for correction bring them to 902.
// Those need 32 rows of 29, and the 26 slots left over are padding.
TEST(PDF417Barcode, AFullSymbolOf928CodewordsIsDrawn) {
    // 29 columns x 32 rows: 926 data slots and 2 for correction.
    Drawn d = draw(std::string(1798, 'A'), widthFor(29), 1000, 1, 1, 0);
    EXPECT_EQ(d.ok, 1);
    // Per row: start 4 bars, 31 codewords of 4, stop 5.
    EXPECT_EQ(std::count(d.content.begin(), d.content.end(), '\n'), 3 + 32 * (4 + 31 * 4 + 5));
}

// The symbol drawn at 3 pixels a module and 3 pixels a row.
BarBitmap picture(const Drawn &d, double w, double h) {
    return varntest::rasteriseBars(d.content, w, h, 3, 30);
}

struct RoundTrip {
    std::string name;
    std::string text;
    int columns;
};

TEST(PDF417Barcode, ZXingDecodesEveryLevelAndCompactionMode) {
    std::string bytes;
    for (int c = 0x80; c < 0x100; c += 3) {
        bytes += (char)c;
    }
    const std::vector<RoundTrip> texts = {
        {"text sub-modes", "Form 7b: Total = $1,024.50 (net); see <notes> @ p.3 ~ok!", 6},
        {"numeric", "12345678901234567890123456789012345678901234567890", 4},
        {"bytes", bytes, 8},
        {"mixed runs", "ID 00421: 987654321098765 \xe9t\xe9 \x01\x02 Ok", 5},
        {"short bytes", "AB", 2},
    };
    varntest::ErrorCollector errors;
    std::vector<BarBitmap> images;
    std::vector<std::string> labels, wants;
    for (const RoundTrip &t : texts) {
        for (int level = 0; level <= 8; ++level) {
            // 95 units stay free for rows, so at a module height of 1 it is the limit of 90 rows
            // that refuses a symbol and not the height of the field.
            double w = widthFor(t.columns), h = 6 + 95.0;
            Drawn d = draw(t.text, w, h, 1, 1, level);
            if (d.ok != 1) {
                continue;  // too many rows for this width at a high level
            }
            images.push_back(picture(d, w, h));
            labels.push_back(t.name + " at level " + std::to_string(level));
            wants.push_back(t.text);
        }
    }
    // 45 symbols are tried. The bound keeps the skipping above from emptying the test, and it
    // stands before the decoder is called, so it is checked without ZXing too.
    ASSERT_GE(images.size(), 35u);
    std::vector<std::string> got;
    std::string missing = varntest::zxingDecode(images, "PDF_417", &got);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(got[i], wants[i]) << labels[i];
    }
}

// The module bits of each row of our symbol, read from a picture at one
// pixel a module and one a row.
std::vector<std::string> moduleRows(const Drawn &d, int columns, int rows) {
    double w = widthFor(columns);
    BarBitmap img = varntest::rasteriseBars(d.content, w, rows + 6, 1, 0);
    std::vector<std::string> out;
    for (int y = 3; y < 3 + rows; ++y) {
        std::string bits;
        // The same 17 per codeword plus 69 as in widthFor(), without the 4 spare modules: 120 for
        // three columns. The rows start at y = 3 because half of the 6 spare units lies above
        // them.
        for (int x = 0; x < 17 * (columns + 4) + 1; ++x) {
            bits += img.black(x, y) ? '1' : '0';
        }
        out.push_back(bits);
    }
    return out;
}

TEST(PDF417Barcode, SymbolsMatchZintModuleForModule) {
    // Texts whose compaction both encoders choose alike: one text run, one
    // digit run, one byte run.
    struct Case {
        std::string text;
        int columns, level;
    };
    const std::vector<Case> cases = {
        {"PDF SYMBOL CHECK", 3, 0},
        {"HELLO WORLD FROM THE FORM", 5, 2},
        {"12345678901234567890123456789012345678901234567890123456789", 4, 3},
        {"\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb", 2, 1},
        {std::string(300, 'Z'), 12, 5},
        {"98765432109876543210", 1, 4},
    };
    for (const Case &c : cases) {
        std::vector<std::string> zint;
        std::string missing =
            varntest::zintRows({"-b", "PDF417", "--binary", "--cols=" + std::to_string(c.columns),
                                "--secure=" + std::to_string(c.level), "-d", c.text},
                               &zint);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        int rows = (int)zint.size();
        // The field is exactly as high as Zint's row count asks at one unit a row. If our symbol
        // needed more rows it would be refused, and with fewer its rows would be stretched and the
        // modules would not line up.
        Drawn d = draw(c.text, widthFor(c.columns), rows + 6, 1, 1, c.level);
        ASSERT_EQ(d.ok, 1) << c.text;
        std::vector<std::string> ours = moduleRows(d, c.columns, rows);
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(ours[r], zint[r].substr(0, ours[r].size()))
                << c.text << " level " << c.level << " row " << r;
        }
    }
}

}  // namespace
