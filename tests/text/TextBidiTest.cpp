// Encoding text runs into the output encoding: right-to-left runs reversed
// between directional marks in Unicode encodings, brackets mirrored inside
// them, logical order without marks in the other encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GString.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "text/TextOutputControl.h"
#include "text/TextPage.h"
#include "text/TextOutputDev.h"
#include "support/ContentPage.h"
#include "support/FontTestEnv.h"
#include "support/TestDocs.h"

namespace {

const unsigned int alef = 0x5d0, bet = 0x5d1, gimel = 0x5d2, dalet = 0x5d3;
const unsigned int arAlef = 0x627, arBeh = 0x628;
// These are Unicode's directional controls: lre and rle open an embedded left-to-right or
// right-to-left stretch, and pdf closes the one opened last, so each opener in an expected
// sequence needs its own pdf.
const unsigned int lre = 0x202a, rle = 0x202b, pdf = 0x202c;

class TextBidiTest : public varntest::TempConfigTest {
  protected:
    TextBidiTest() : TempConfigTest("varn-bidi") {}

    // Runs one fragment through encodeFragment under the given output encoding and returns just
    // the bytes that call added.
    std::string encode(const std::vector<unsigned int> &text, int primaryLR,
                       const char *encoding = "UTF-8") {
        configure(std::string("textEncoding ") + encoding);
        UnicodeMap *uMap = globalParams->getTextEncoding();
        EXPECT_NE(nullptr, uMap);
        if (!uMap) {
            return "";
        }
        TextOutputControl control;
        TextPage page(&control);
        // The buffer starts with a marker byte that the return statement strips again. If
        // encodeFragment overwrote the buffer instead of appending, the results would lose or
        // shift bytes.
        GString out("<");
        page.encodeFragment(text.data(), (int)text.size(), uMap, primaryLR, &out);
        // Gives back the reference obtained from getTextEncoding, once the last use of the map is
        // over.
        uMap->decRefCnt();
        // Building the string from pointer and length keeps embedded zero bytes, which two-byte
        // output contains.
        return std::string(out.getChars(), (size_t)out.getLength()).substr(1);
    }
    static std::string u8(const std::vector<unsigned int> &u) {
        return varntest::utf8Of(u.data(), (int)u.size());
    }
};

struct BidiCase {
    const char *name;
    std::vector<unsigned int> text;
    int primaryLR;
    std::vector<unsigned int> expected;
};

TEST_F(TextBidiTest, RunsAreReorderedBetweenMarksInUnicodeOutput) {
    // Under a right-to-left primary direction the runs are taken from the end. For alef bet space
    // 1 2 space gimel dalet, indices 7, 6, 5 come first, then 2, 3, 4 in forward order inside lre
    // and pdf, then 1, 0, all within one outer rle and pdf. Mirroring offsets the reversal: the
    // ')' that is reached first is written as '('.
    const std::vector<BidiCase> cases = {
        {"plain left to right", {'a', 'b', ' ', '1'}, 1, {'a', 'b', ' ', '1'}},
        // The space after the Hebrew word stays in the reversed run.
        {"Hebrew inside Latin",
         {'a', 'b', 'c', ' ', alef, bet, gimel, ' ', 'd', 'e', 'f'},
         1,
         {'a', 'b', 'c', ' ', rle, ' ', gimel, bet, alef, pdf, 'd', 'e', 'f'}},
        {"Hebrew at the end", {'a', ' ', alef, bet}, 1, {'a', ' ', rle, bet, alef, pdf}},
        {"parentheses mirrored in a reversed run",
         {'x', ' ', '(', alef, bet, ')', ' ', 'y'},
         1,
         {'x', ' ', rle, ' ', '(', bet, alef, ')', pdf, 'y'}},
        {"right-to-left primary",
         {alef, bet, ' ', '1', '2', ' ', gimel, dalet},
         0,
         {rle, dalet, gimel, ' ', lre, ' ', '1', '2', pdf, bet, alef, pdf}},
        {"numbers at the end of Arabic",
         {arAlef, arBeh, ' ', '1', '2', '3'},
         0,
         {rle, lre, ' ', '1', '2', '3', pdf, arBeh, arAlef, pdf}},
        {"a decimal comma belongs to its number",
         {arAlef, ' ', '1', ',', '5', ' ', arBeh},
         0,
         {rle, arBeh, ' ', lre, ' ', '1', ',', '5', pdf, arAlef, pdf}},
        {"Latin only, right-to-left primary", {'a', 'b'}, 0, {rle, lre, 'a', 'b', pdf, pdf}},
    };
    for (const BidiCase &c : cases) {
        EXPECT_EQ(u8(c.expected), encode(c.text, c.primaryLR)) << c.name;
    }
}

// The arguments are the char, its left neighbour and its right neighbour, with 0 for none. Both
// predicates may be false for the same char, as the two queries with a space show.
TEST_F(TextBidiTest, EffectiveDirectionOfBracketsAndSeparators) {
    TextOutputControl control;
    TextPage page(&control);
    // An opening bracket looks ahead, a closing one back.
    EXPECT_TRUE(page.unicodeEffectiveTypeR('(', 0, alef));
    // The alef behind the bracket doesn't count, because '(' takes its direction from the 'a'
    // ahead.
    EXPECT_FALSE(page.unicodeEffectiveTypeR('(', alef, 'a'));
    EXPECT_TRUE(page.unicodeEffectiveTypeR(')', alef, 'a'));
    EXPECT_TRUE(page.unicodeEffectiveTypeLOrNum('(', alef, '7'));
    // A digit on either side is enough to make the comma part of a number; between two letters it
    // is not.
    EXPECT_TRUE(page.unicodeEffectiveTypeLOrNum(',', '1', ' '));
    EXPECT_TRUE(page.unicodeEffectiveTypeLOrNum(',', ' ', '2'));
    EXPECT_FALSE(page.unicodeEffectiveTypeLOrNum(',', 'a', 'b'));
    EXPECT_FALSE(page.unicodeEffectiveTypeLOrNum(' ', 'a', 'b'));
    EXPECT_FALSE(page.unicodeEffectiveTypeR(' ', alef, bet));
}

TEST_F(TextBidiTest, UcsTwoOutputCarriesTheMarksInTwoBytes) {
    std::string out = encode({'a', ' ', alef}, 1, "UCS-2");
    // The explicit length is needed because the literal begins with a zero byte. The ten bytes are
    // five big-endian pairs: a, space, rle, alef, pdf.
    EXPECT_EQ(std::string("\0a\0 \x20\x2b\x05\xd0\x20\x2c", 10), out);
}

TEST_F(TextBidiTest, SingleByteOutputKeepsLogicalOrderWithoutMarks) {
    // Hebrew has no Latin-1 code and disappears; nothing is reordered.
    EXPECT_EQ("abc  def", encode({'a', 'b', 'c', ' ', alef, bet, ' ', 'd', 'e', 'f'}, 1, "Latin1"));
    // Even with a right-to-left primary direction the brackets stay unmirrored, since no run is
    // reversed in this encoding.
    EXPECT_EQ("a(b)", encode({'a', '(', 'b', ')'}, 0, "Latin1"));
    EXPECT_EQ(std::string("caf\xe9"), encode({'c', 'a', 'f', 0xe9}, 1, "Latin1"));
}

// With primaryLR 0 a non-empty run is wrapped in rle and pdf, but an empty one must not leave a
// bare pair of marks behind.
TEST_F(TextBidiTest, AnEmptyRunWritesNothing) {
    EXPECT_EQ("", encode({}, 0));
    EXPECT_EQ("", encode({}, 1));
}

}  // namespace

namespace {

// Output callback for the text device: stream is the std::string passed alongside it, and len
// bounds the text, so no terminator is needed.
void appendTo(void *stream, const char *text, int len) {
    ((std::string *)stream)->append(text, (size_t)len);
}

// Pages whose font draws codes 0x80.. as Hebrew letters, shown through the
// text device in reading order.
class TextBidiPageTest : public TextBidiTest {
  protected:
    // Builds a one-page document, displays it through a TextOutputDev that writes into a string,
    // and returns that string. Octal codes 200 to 203 are 128 to 131, so the Differences array
    // maps them to alef, bet, gimel and dalet.
    std::string readingOrder(const std::string &content) {
        configure("textEncoding UTF-8");
        // Keeps page break characters out of the output, so the expected strings end with the
        // newlines alone.
        globalParams->setTextPageBreaks(0);
        varntest::ContentPage p;
        int f = p.w.addObject(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << /Type /Encoding "
            "/Differences [128 /afii57664 /afii57665 /afii57666 /afii57667] >> >>");
        p.resources = "<< /Font << /F1 " + varntest::refTo(f) + " >> >>";
        p.build({content});
        TextOutputControl control;
        std::string out;
        TextOutputDev dev(&appendTo, &out, &control);
        p.display(&dev);
        return out;
    }
};

TEST_F(TextBidiPageTest, HebrewInsideALeftToRightLine) {
    // Drawn in visual order: gimel bet alef from left to right.
    std::string out = readingOrder("BT /F1 10 Tf 72 700 Td (abc \\202\\201\\200 def) Tj ET");
    // The reversed run comes out in logical order.
    EXPECT_EQ(u8({'a', 'b', 'c', ' ', rle, ' ', alef, bet, gimel, pdf, 'd', 'e', 'f', '\n', '\n'}),
              out);
}

TEST_F(TextBidiPageTest, ARightToLeftPageWrapsEachLine) {
    // Hebrew outweighs Latin: the page reads right to left.
    std::string out = readingOrder("BT /F1 10 Tf 72 700 Td (\\203\\202 12 \\201\\200) Tj ET");
    // Drawn from the left the line is dalet gimel, 12, bet alef. Reading starts at the right end,
    // so alef bet comes first, and the number keeps its digit order inside its own lre and pdf.
    EXPECT_EQ(u8({rle, alef, bet, ' ', lre, ' ', '1', '2', pdf, gimel, dalet, pdf, '\n', '\n'}),
              out);
}

}  // namespace
