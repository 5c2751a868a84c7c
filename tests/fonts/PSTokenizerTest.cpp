/*
 * Feeds strings to PSTokenizer one byte at a time through a callback and compares the tokens that
 * come back. tokenize() runs the loop for the table cases and the size tests: it asks for tokens
 * until getToken returns 0, checking the reported length against the buffer as it goes. The last
 * test calls getToken directly to see what the end of input leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/PSTokenizer.h"

namespace {

struct Source {
    std::string data;
    size_t pos = 0;
};

// The cast to unsigned char makes byte 0xe3 arrive as 227; as a signed char it would be negative
// and could be confused with the -1 that marks the end.
int getSourceChar(void *p) {
    Source *src = (Source *)p;
    return src->pos < src->data.size() ? (unsigned char)src->data[src->pos++] : -1;
}

std::vector<std::string> tokenize(const std::string &input, int size = 256) {
    Source src;
    src.data = input;
    PSTokenizer tok(&getSourceChar, &src);
    std::vector<std::string> out;
    // A size of 0 still gets one byte of storage, while getToken is told 0.
    std::vector<char> buf(size > 0 ? size : 1);
    int len;
    while (tok.getToken(buf.data(), size, &len)) {
        EXPECT_EQ((size_t)len, strlen(buf.data()));
        out.push_back(std::string(buf.data(), len));
        // Ends the loop if the tokenizer stops making progress.
        if (out.size() > 1000) {
            break;
        }
    }
    EXPECT_EQ(0, len);
    return out;
}

typedef std::vector<std::string> Tokens;

struct TokenCase {
    const char *name;
    std::string input;
    Tokens expected;
};

class PSTokenizerCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(PSTokenizerCases, SplitsAsExpected) {
    EXPECT_EQ(GetParam().expected, tokenize(GetParam().input));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Tokens, PSTokenizerCases,
    ::testing::Values(
        TokenCase{"Empty", "", {}},
        TokenCase{"OnlyWhiteSpace", std::string(" \t\r\n\f\0 ", 7), {}},
        TokenCase{"OnlyComment", "% nothing here", {}},
        TokenCase{"CommentToLineEnd", "% c1\rabc % c2\n def", {"abc", "def"}},
        TokenCase{"EscapedParenContinues", "(a\\)b) x", {"(a\\)b)", "x"}},
        TokenCase{"NestedParenEndsAtFirstClose", "(a(b)c)", {"(a(b)", "c", ")"}},
        TokenCase{"DoubleBackslashDoesNotEscape", "(a\\\\)b", {"(a\\\\)", "b"}},
        TokenCase{"StringKeepsSpacesAndPercent", "(a b %c)", {"(a b %c)"}},
        TokenCase{"HexDropsWhiteSpace", "< 12 34\n56\t>", {"<123456>"}},
        TokenCase{"DictOpenRunsToFirstClose", "<</A 1>>", {"<</A1>", ">"}},
        TokenCase{"DoubleCloseIsTwoTokens", ">>", {">", ">"}},
        TokenCase{"NamesAndBracket", "/A/B[", {"/A", "/B", "["}},
        TokenCase{"Brackets", "[]]", {"[", "]", "]"}},
        TokenCase{"Braces", "{x}", {"{x", "}"}},
        TokenCase{"NulIsWhiteSpace", std::string("a\0b", 3), {"a", "b"}},
        TokenCase{"VerticalTabIsRegular", "a\vb", {"a\vb"}},
        TokenCase{"HighBytesAreRegular", "\xe3\x81\x82 z", {"\xe3\x81\x82", "z"}},
        TokenCase{"NameFollowedByString", "/Name(str)", {"/Name", "(str)"}},
        TokenCase{"UnterminatedString", "(abc", {"(abc"}},
        TokenCase{"UnterminatedHex", "<12", {"<12"}},
        TokenCase{"CMapLine", "1 begincidrange\n<8140> <817e> 633\nendcidrange",
                  {"1", "begincidrange", "<8140>", "<817e>", "633", "endcidrange"}}),
    [](const ::testing::TestParamInfo<TokenCase> &info) { return std::string(info.param.name); });
// clang-format on

TEST(PSTokenizer, LongTokensKeepTheirFirstBytesAndConsumeTheRest) {
    // 300 characters against a 256-byte buffer: 255 are kept plus the NUL, and the other 45 must
    // be swallowed, or they would show up as a token before "next".
    std::string name = "/" + std::string(299, 'n');
    Tokens toks = tokenize(name + " next");
    ASSERT_EQ(2u, toks.size());
    EXPECT_EQ(name.substr(0, 255), toks[0]);
    EXPECT_EQ("next", toks[1]);

    // The closing parenthesis lies past the kept bytes, and "after" follows without a space, so
    // the scan must go on to the parenthesis to split here.
    std::string str = "(" + std::string(400, 's') + ")";
    toks = tokenize(str + "after");
    ASSERT_EQ(2u, toks.size());
    EXPECT_EQ(str.substr(0, 255), toks[0]);
    EXPECT_EQ("after", toks[1]);

    std::string hex = "<" + std::string(600, 'a') + ">";
    toks = tokenize(hex + "tail");
    ASSERT_EQ(2u, toks.size());
    EXPECT_EQ(hex.substr(0, 255), toks[0]);
    EXPECT_EQ("tail", toks[1]);
}

TEST(PSTokenizer, SmallBuffersAreNeverOverrun) {
    EXPECT_EQ((Tokens{"abc", "x"}), tokenize("abcdef x", 4));
    // One byte holds just the NUL, yet both tokens are still consumed and counted.
    EXPECT_EQ((Tokens{"", ""}), tokenize("ab cd", 1));
    EXPECT_EQ(Tokens{}, tokenize("abc", 0));
}

TEST(PSTokenizer, EndOfInputClearsTheBuffer) {
    Source src;
    src.data = "tok";
    PSTokenizer tok(&getSourceChar, &src);
    char buf[256];
    // Starts at -1 so that the final 0 must come from getToken.
    int len = -1;
    ASSERT_EQ(1, tok.getToken(buf, sizeof(buf), &len));
    EXPECT_STREQ("tok", buf);
    EXPECT_EQ(0, tok.getToken(buf, sizeof(buf), &len));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(0, len);
}

}  // namespace
