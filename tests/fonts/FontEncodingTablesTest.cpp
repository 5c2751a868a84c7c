/*
 * Checks seven font encoding tables, arrays of 256 glyph name pointers indexed by character code
 * in which null marks a code without a glyph. One test counts the assigned codes of each table and
 * requires the codes below 0x20 to be empty. The tests for single tables then pass short lists of
 * codes to expectCodes, chosen where the encodings differ or have gaps. Further checks compare the
 * glyph sets of the two expert tables and the form of the ZapfDingbats names. The tests only read
 * the tables, so they can run in any order.
 */
#include "fonts/FontEncodingTables.h"

#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

struct CodeName {
    int code;
    const char *name;  // null: unassigned
};

// Compares chosen entries of one table with their expected names. The codes index the table
// directly, so a case must stay within 0 to 255.
void expectCodes(const char *const *enc, const char *encName,
                 std::initializer_list<CodeName> cases) {
    for (const CodeName &t : cases) {
        if (t.name) {
            // A missing name ends this helper at once, so the rest of the list goes unchecked; a
            // wrong name or an unexpected one is reported and the loop goes on.
            ASSERT_NE(enc[t.code], nullptr) << encName << " 0x" << std::hex << t.code;
            EXPECT_STREQ(enc[t.code], t.name) << encName << " 0x" << std::hex << t.code;
        } else {
            EXPECT_EQ(enc[t.code], nullptr) << encName << " 0x" << std::hex << t.code;
        }
    }
}

// Counts codes, not distinct names: a glyph that sits at two codes, such as hyphen at 0x2d and
// 0xad in WinAnsi, counts twice.
int countCodes(const char *const *enc) {
    int n = 0;
    for (int c = 0; c < 256; ++c) {
        n += enc[c] != nullptr;
    }
    return n;
}

bool noneBelowSpace(const char *const *enc) {
    for (int c = 0; c < 0x20; ++c) {
        if (enc[c]) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(FontEncodingTables, CodesInUseAndNoneBelowSpace) {
    struct Case {
        const char *name;
        const char *const *enc;
        int codes;
    };
    // The totals catch an entry added or lost at a code that the tests below do not sample.
    // WinAnsi has 224 = 256 - 32, so each code from 0x20 up has a name.
    const Case cases[] = {
        {"standard", standardEncoding, 149},
        {"WinAnsi", winAnsiEncoding, 224},
        {"MacRoman", macRomanEncoding, 223},
        {"MacExpert", macExpertEncoding, 165},
        {"Expert", expertEncoding, 165},
        {"Symbol", symbolEncoding, 188},
        {"ZapfDingbats", zapfDingbatsEncoding, 188},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(countCodes(t.enc), t.codes) << t.name;
        EXPECT_TRUE(noneBelowSpace(t.enc)) << t.name;
    }
}

// Here the ASCII quote positions 0x27 and 0x60 hold the curly quotes, while the straight forms sit
// at 0xa9 and 0xc1. WinAnsi and MacRoman have the straight forms at 0x27 and 0x60.
TEST(FontEncodingTables, Standard) {
    expectCodes(standardEncoding, "standard",
                {{0x20, "space"},
                 {0x27, "quoteright"},
                 {0x60, "quoteleft"},
                 {0x2d, "hyphen"},
                 {0x7f, nullptr},
                 {0x80, nullptr},
                 {0xa0, nullptr},
                 {0xa4, "fraction"},
                 {0xa8, "currency"},
                 {0xa9, "quotesingle"},
                 {0xae, "fi"},
                 {0xaf, "fl"},
                 {0xc1, "grave"},
                 {0xd0, "emdash"},
                 {0xe1, "AE"},
                 {0xf5, "dotlessi"},
                 {0xfb, "germandbls"},
                 {0xfc, nullptr}});
}

// Codes without a character of their own, such as 0x7f and 0x81, give bullet instead of null, and
// 0xa0 and 0xad repeat space and hyphen.
TEST(FontEncodingTables, WinAnsi) {
    expectCodes(
        winAnsiEncoding, "WinAnsi",
        {{0x1f, nullptr},    {0x27, "quotesingle"}, {0x60, "grave"},          {0x7f, "bullet"},
         {0x80, "Euro"},     {0x81, "bullet"},      {0x8d, "bullet"},         {0x8e, "Zcaron"},
         {0x8f, "bullet"},   {0x90, "bullet"},      {0x95, "bullet"},         {0x9d, "bullet"},
         {0x9e, "zcaron"},   {0x9f, "Ydieresis"},   {0xa0, "space"},          {0xad, "hyphen"},
         {0x2d, "hyphen"},   {0xb5, "mu"},          {0xb7, "periodcentered"}, {0xaf, "macron"},
         {0xff, "ydieresis"}});
}

// With 223 codes in use and none below 0x20, the null at 0x7f is the one gap in the upper 224
// codes.
TEST(FontEncodingTables, MacRoman) {
    expectCodes(
        macRomanEncoding, "MacRoman",
        {{0x27, "quotesingle"},  {0x60, "grave"},       {0x7f, nullptr},     {0x80, "Adieresis"},
         {0xa5, "bullet"},       {0xad, "notequal"},    {0xb0, "infinity"},  {0xb2, "lessequal"},
         {0xb3, "greaterequal"}, {0xb6, "partialdiff"}, {0xb7, "summation"}, {0xb8, "product"},
         {0xb9, "pi"},           {0xba, "integral"},    {0xbd, "Omega"},     {0xc3, "radical"},
         {0xc5, "approxequal"},  {0xc6, "Delta"},       {0xca, "space"},     {0xd7, "lozenge"},
         {0xdb, "currency"},     {0xde, "fi"},          {0xdf, "fl"},        {0xf0, "apple"},
         {0xf5, "dotlessi"},     {0xff, "caron"}});
}

TEST(FontEncodingTables, MacExpertAndExpertShareOneGlyphSet) {
    std::set<std::string> mac, expert;
    for (int c = 0; c < 256; ++c) {
        if (macExpertEncoding[c]) {
            mac.insert(macExpertEncoding[c]);
        }
        if (expertEncoding[c]) {
            expert.insert(expertEncoding[c]);
        }
    }
    // The set drops repeats, so a size equal to the 165 codes in use means that no glyph occurs
    // twice in the table.
    EXPECT_EQ(mac.size(), 165u);
    EXPECT_EQ(mac, expert);
}

TEST(FontEncodingTables, MacExpert) {
    expectCodes(macExpertEncoding, "MacExpert",
                {{0x20, "space"},
                 {0x21, "exclamsmall"},
                 {0x23, "centoldstyle"},
                 {0x30, "zerooldstyle"},
                 {0x3c, nullptr},
                 {0x44, "Ethsmall"},
                 {0x56, "ff"},
                 {0x5a, "ffl"},
                 {0x61, "Asmall"},
                 {0x7a, "Zsmall"},
                 {0x87, "Aacutesmall"},
                 {0x9f, "Udieresissmall"},
                 {0xbe, "AEsmall"},
                 {0xcf, "OEsmall"},
                 {0xfb, "Ringsmall"},
                 {0xfc, nullptr}});
}

// Both expert tables agree at codes such as 0x56 and 0x61 but place other glyphs differently:
// centoldstyle is at 0xa2 here and at 0x23 in MacExpert.
TEST(FontEncodingTables, Expert) {
    expectCodes(expertEncoding, "Expert",
                {{0x20, "space"},
                 {0x23, nullptr},
                 {0x24, "dollaroldstyle"},
                 {0x3c, "commasuperior"},
                 {0x41, "asuperior"},
                 {0x56, "ff"},
                 {0x61, "Asmall"},
                 {0x7a, "Zsmall"},
                 {0xa2, "centoldstyle"},
                 {0xbc, "onequarter"},
                 {0xdf, "commainferior"},
                 {0xe0, "Agravesmall"},
                 {0xff, "Ydieresissmall"}});
}

TEST(FontEncodingTables, Symbol) {
    expectCodes(symbolEncoding, "Symbol",
                {{0x20, "space"},
                 {0x22, "universal"},
                 {0x41, "Alpha"},
                 {0x57, "Omega"},
                 {0x61, "alpha"},
                 {0x7e, "similar"},
                 {0x7f, nullptr},
                 {0xa0, nullptr},
                 {0xa1, "Upsilon1"},
                 {0xe5, "summation"},
                 {0xf0, nullptr},
                 {0xfe, "bracerightbt"},
                 {0xff, nullptr}});
}

TEST(FontEncodingTables, ZapfDingbats) {
    expectCodes(zapfDingbatsEncoding, "ZapfDingbats",
                {{0x20, "space"},
                 {0x21, "a1"},
                 {0x7e, "a100"},
                 {0x7f, nullptr},
                 {0x80, nullptr},
                 {0x8d, nullptr},
                 {0xa0, nullptr},
                 {0xa1, "a101"},
                 {0xf0, nullptr},
                 {0xfe, "a191"},
                 {0xff, nullptr}});
    // Every name apart from space is "a" and a number.
    for (int c = 0x21; c < 256; ++c) {
        const char *n = zapfDingbatsEncoding[c];
        if (n) {
            EXPECT_EQ(n[0], 'a') << c;
            // strtol gives 0 when no digit follows the "a", so a name such as "a" or "alpha" fails
            // here while "a100" gives 100.
            EXPECT_GT(strtol(n + 1, nullptr, 10), 0) << n;
        }
    }
}
