/*
 * Checks the operators that drawCode39Bars and drawCode128Bars write, first against values worked
 * out by hand and then against two outside programs, the zint encoder and the ZXing decoder. Small
 * wrappers turn a std::string into a GString, make the call and hand back its result, its output
 * and the line width as one value. For the outside comparisons those operators are rasterised into
 * a bitmap, which is either read back as a string of modules or decoded to text. A test that needs
 * an outside program is skipped when the first call to it reports that something is missing.
 */
#include "interactive/LinearBarcode.h"

#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <string>
#include <vector>

#include "base/GString.h"
#include "support/BarcodeOracles.h"
#include "support/ErrorCollector.h"

namespace {

using varntest::BarBitmap;

struct Bars {
    bool ok;
    std::string content;
    double lineWidth;
};

Bars code39(const std::string &text, int dataLength, double ratio, double w) {
    GString s(text.data(), (int)text.size());
    GString buf;
    // Starts at -1, which no real width can equal, so a call that stores no width shows up when
    // the width is compared.
    double lineWidth = -1;
    bool ok = drawCode39Bars(&s, dataLength, ratio, w, 10, 40, &buf, &lineWidth);
    return {ok, std::string(buf.getChars(), buf.getLength()), lineWidth};
}

// There is no ratio here because Code 128 elements are one to four whole modules wide. As in
// code39(), the bars start at y 10 and are 40 high, which moduleRow() relies on.
Bars code128(const std::string &text, int dataLength, double w) {
    GString s(text.data(), (int)text.size());
    GString buf;
    double lineWidth = -1;
    bool ok = drawCode128Bars(&s, dataLength, w, 10, 40, &buf, &lineWidth);
    return {ok, std::string(buf.getChars(), buf.getLength()), lineWidth};
}

// Each bar is one filled rectangle, so counting the fill operators counts the bars. Stepping one
// byte past a match is enough, as the pattern cannot overlap itself.
int rectangles(const std::string &content) {
    int n = 0;
    for (size_t p = 0; (p = content.find(" re f\n", p)) != std::string::npos; ++p) {
        ++n;
    }
    return n;
}

// The check symbol is the start value 104 plus each character's value times its 1-based position,
// mod 103. The case of 100000 tildes sums to about 4.7e11, so it fails if the sum is kept in 32
// bits without reduction.
TEST(Code128, CheckSymbols) {
    struct Case {
        std::string text;
        int check;
    };
    const std::vector<Case> cases = {
        {"", 1},        // Start B alone: 104 mod 103
        {"A", 34},      // (104 + 33) mod 103
        {"AB", 102},    // 104 + 33 + 2 x 34 = 205
        {"Hello", 76},  // 104 + 40 + 2x69 + 3x76 + 4x76 + 5x79 = 1209
        {"\x01"
         "A",
         67},          // a control byte counts as 0: 104 + 2 x 33
        {"\x7f", 96},  // DEL is the last value of code set B: 104 + 95
        {"\xe9", 1},   // a byte above 0x7F counts as 0
        {std::string(100000, '~'), (int)((104 + 94LL * 100000 * 100001 / 2) % 103)},
    };
    for (const Case &c : cases) {
        GString s(c.text.data(), (int)c.text.size());
        EXPECT_EQ(code128CheckSymbol(&s), c.check) << c.text.substr(0, 10);
    }
}

TEST(Code128, OneLetterIsStartDataCheckStopAndTheClosingBar) {
    // The width is 11 modules each for start, letter and check symbol plus 13 for the stop with
    // its closing bar, 46 in all, so the coordinates below can be read as module counts.
    Bars b = code128("A", 1, 46);  // module 1
    ASSERT_TRUE(b.ok);
    // Start B 211214, A (33) 121322, check 34 131123, stop 233111, closing bar.
    EXPECT_EQ(b.content,
              "0 g\n"
              "0.0000 10.0000 2.0000 40.0000 re f\n3.0000 10.0000 1.0000 40.0000 re f\n"
              "6.0000 10.0000 1.0000 40.0000 re f\n"
              "11.0000 10.0000 1.0000 40.0000 re f\n13.0000 10.0000 1.0000 40.0000 re f\n"
              "17.0000 10.0000 2.0000 40.0000 re f\n"
              "22.0000 10.0000 1.0000 40.0000 re f\n26.0000 10.0000 1.0000 40.0000 re f\n"
              "28.0000 10.0000 2.0000 40.0000 re f\n"
              "33.0000 10.0000 2.0000 40.0000 re f\n38.0000 10.0000 3.0000 40.0000 re f\n"
              "42.0000 10.0000 1.0000 40.0000 re f\n"
              "44.0000 10.0000 2.0000 40.0000 re f\n");
    EXPECT_DOUBLE_EQ(b.lineWidth, 46);
}

// A character has six narrow and three wide elements and a gap, 6 + 3 x 3 + 1 = 16 modules at
// ratio 3. The module size comes from the data length, not the text, so "A" with its two asterisks
// still gets 2-point modules and takes 3 x 16 x 2 = 96 points.
TEST(Code39, StartTextStopWithTheModuleSizedByTheDataLength) {
    // Ratio 3: 16 modules a character; data length 3 + 2 asterisks: 80.
    Bars b = code39("ABC", 3, 3, 160);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(rectangles(b.content), 5 * 5);
    // '*' is narrow bar, wide space, narrow, narrow, wide bar ...: the second
    // bar starts after 1 + 3 modules of 2 points.
    const std::string start =
        "0 g\n0.0000 10.0000 2.0000 40.0000 re f\n8.0000 10.0000 2.0000 40.0000 re f\n";
    EXPECT_EQ(b.content.substr(0, start.size()), start);
    EXPECT_DOUBLE_EQ(b.lineWidth, 160);
    // A shorter text than the data length leaves room at the right.
    EXPECT_DOUBLE_EQ(code39("A", 3, 3, 160).lineWidth, 96);
}

TEST(LinearBarcodes, UnusableSizesAreRefusedWithTheMessage) {
    // Must exist before the table below, because the drawing calls run while the table is being
    // filled and their messages are counted afterwards.
    varntest::ErrorCollector errors;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        Bars bars;
    };
    const std::vector<Case> cases = {
        {"Code 39 without a data length", code39("A", 0, 3, 100)},
        {"Code 39 negative data length", code39("A", -5, 3, 100)},
        {"Code 39 huge data length", code39("A", 2000000000, 3, 100)},
        {"Code 39 ratio below 1", code39("A", 1, 0.5, 100)},
        {"Code 39 ratio not a number", code39("A", 1, nan, 100)},
        {"Code 39 infinite ratio", code39("A", 1, inf, 100)},
        {"Code 128 without a data length", code128("A", 0, 100)},
        {"Code 128 negative data length", code128("A", -1, 100)},
        {"Code 128 huge data length", code128("A", 1000000000, 100)},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.bars.ok) << c.name;
        EXPECT_EQ(c.bars.content, "") << c.name;
    }
    // One message for each refused call. The count is taken before the accepted call at the end,
    // which shows that the maximum data length itself is still allowed.
    EXPECT_EQ(errors.count(errSyntaxError), (int)cases.size());
    EXPECT_TRUE(errors.contains("Missing 'dataLength' attribute in barcode field"));
    EXPECT_TRUE(code39("A", maxBarcodeDataLength, 1, 100).ok);
}

// The bars in a picture one pixel a module, one row: the module pattern.
std::string moduleRow(const std::string &content, double w) {
    // Row 30 is the middle of the 60-point height and lies inside the bars, which span 10 to 50,
    // whichever way up the bitmap is stored.
    BarBitmap img = varntest::rasteriseBars(content, w, 60, 1, 0);
    std::string bits;
    for (int x = 0; x < img.width; ++x) {
        bits += img.black(x, 30) ? '1' : '0';
    }
    return bits;
}

// The drawn width includes the gap after the last Code 39 character, which carries no information,
// so trailing white is cut from both sides before they are compared. For a row without any bar
// npos + 1 wraps to 0 and the result is empty.
std::string withoutTrailingZeros(std::string s) {
    return s.substr(0, s.find_last_not_of('0') + 1);
}

const std::string code39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// The 95 characters from space to tilde in groups of 16, the last one having 15. The digits all
// fall into the second group, from 0x30 to 0x3F.
std::vector<std::string> printableChunks() {
    std::string all;
    for (int c = 0x20; c < 0x7f; ++c) {
        all += (char)c;
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < all.size(); i += 16) {
        out.push_back(all.substr(i, 16));
    }
    return out;
}

TEST(LinearBarcodes, BarsMatchZintModuleForModule) {
    // zint draws wide Code 39 elements two modules wide.
    for (size_t i = 0; i < code39Chars.size(); i += 11) {
        std::string text = code39Chars.substr(i, 11);
        std::vector<std::string> zint;
        // An empty string means the rows were produced, and any other value is the reason for
        // skipping. Later calls in this test assert instead, since zint has answered by then.
        std::string missing = varntest::zintRows({"-b", "CODE39", "-d", text}, &zint);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        // At ratio 2 a character takes 6 + 3 x 2 + 1 = 13 modules, so this width makes a module
        // one point and one pixel.
        double w = (text.size() + 2) * 13.0;
        Bars b = code39(text, (int)text.size(), 2, w);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(withoutTrailingZeros(moduleRow(b.content, w)), withoutTrailingZeros(zint[0]))
            << text;
    }
    // Code set B throughout (zint would switch to set C for digit pairs).
    for (const std::string &text : printableChunks()) {
        // Leaves out just the group that holds the digits. The ZXing test covers it, because
        // decoded text does not depend on the choice of code set.
        if (text.find_first_of("0123456789") != std::string::npos) {
            continue;
        }
        std::vector<std::string> zint;
        ASSERT_EQ(varntest::zintRows({"-b", "CODE128", "-d", text}, &zint), "");
        double w = 11.0 * text.size() + 35;
        Bars b = code128(text, (int)text.size(), w);
        EXPECT_EQ(withoutTrailingZeros(moduleRow(b.content, w)), withoutTrailingZeros(zint[0]))
            << text;
    }
}

TEST(LinearBarcodes, ZXingDecodesEveryCharacter) {
    std::vector<BarBitmap> c39, c128;
    std::vector<std::string> c39Texts, c128Texts;
    // Ratio 2.5 makes a wide element 7.5 pixels at scale 3, so the decoder also gets bars that do
    // not fall on whole pixels.
    for (double ratio : {2.0, 2.5, 3.0}) {
        for (size_t i = 0; i < code39Chars.size(); i += 11) {
            std::string text = code39Chars.substr(i, 11);
            // Wide enough for 3 pixels a narrow module at scale 3.
            double w = (text.size() + 2) * (7 + 3 * ratio);
            Bars b = code39(text, (int)text.size(), ratio, w);
            c39.push_back(varntest::rasteriseBars(b.content, w, 60, 3, 40));
            c39Texts.push_back(text);
        }
    }
    for (const std::string &text : printableChunks()) {
        double w = 11.0 * text.size() + 35;
        Bars b = code128(text, (int)text.size(), w);
        c128.push_back(varntest::rasteriseBars(b.content, w, 60, 3, 40));
        c128Texts.push_back(text);
    }
    // All pictures of one kind are decoded in a single call, and results are matched to the texts
    // by index, so pictures and texts must be pushed in step.
    std::vector<std::string> got;
    std::string missing = varntest::zxingDecode(c39, "CODE_39", &got);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    for (size_t i = 0; i < c39.size(); ++i) {
        EXPECT_EQ(got[i], c39Texts[i]) << "Code 39 picture " << i;
    }
    ASSERT_EQ(varntest::zxingDecode(c128, "CODE_128", &got), "");
    for (size_t i = 0; i < c128.size(); ++i) {
        EXPECT_EQ(got[i], c128Texts[i]) << "Code 128 picture " << i;
    }
}

}  // namespace
