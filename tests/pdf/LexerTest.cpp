/*
 * Runs the Lexer over short in-memory inputs and compares its tokens, and the reports made on the
 * way, with the expected ones. lexAll() pulls tokens until the end of input and describe() turns
 * each into a short string, so a whole input is checked by comparing two vectors. The tables of
 * numbers, strings, names and commands feed one parameterised test. Separate tests cover length
 * limits, positions, line skipping and arrays of streams read as one. An ErrorCollector has to
 * exist before lexing starts for its reports to be seen.
 */
#include "pdf/Lexer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ErrorCollector.h"
#include "support/TestDocs.h"
#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"

using varntest::ErrorCollector;
using varntest::memStream;

namespace {

// The backslash is escaped along with the bytes outside 0x20 to 0x7e, so a real backslash, shown
// as \x5c, cannot be mistaken for the start of an escape.
std::string printable(const std::string &bytes) {
    std::string out;
    // The unsigned type keeps a byte such as 0xe9 from turning negative, which would print more
    // than two hex digits.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += (char)c;
        } else {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// A compact rendering of one token, e.g. "int:5", "real:5.53", "str:a(b)c".
std::string describe(Object *obj) {
    char num[64];
    switch (obj->getType()) {
        case objBoolean:
            return obj->getBoolean() ? "bool:true" : "bool:false";
        case objInteger:
            snprintf(num, sizeof(num), "int:%d", obj->getInteger());
            return num;
        case objReal:
            // Ten digits show 4294967301 in full and still print 5.53 without rounding noise. A
            // negative zero comes out as "-0", which the "minusDot" case relies on.
            snprintf(num, sizeof(num), "real:%.10g", obj->getReal());
            return num;
        case objString:
            // The length is passed explicitly because a string token may contain zero bytes, at
            // which a plain C string would end.
            return "str:" + printable(std::string(obj->getString()->getChars(),
                                                  obj->getString()->getLength()));
        case objName:
            return "name:" + printable(obj->getName());
        case objNull:
            return "null";
        case objCmd:
            return std::string("cmd:") + obj->getCmd();
        case objError:
            return "error";
        case objEof:
            return "eof";
        default:
            return std::string("other:") + obj->getTypeName();
    }
}

// Every token up to (not including) the end of input.
std::vector<std::string> lexAll(Lexer *lexer) {
    std::vector<std::string> tokens;
    // The bound keeps a lexer that never reports the end of input from hanging the test.
    for (int guard = 0; guard < 10000; ++guard) {
        Object obj;
        lexer->getObj(&obj);
        if (obj.isEof()) {
            break;
        }
        // The token is rendered before it is freed, since describe() reads the text the object
        // holds.
        tokens.push_back(describe(&obj));
        obj.free();
    }
    return tokens;
}

std::vector<std::string> lexAll(const std::string &input) {
    Lexer lexer(nullptr, memStream(input));
    return lexAll(&lexer);
}

typedef std::vector<std::string> Tokens;

struct LexCase {
    const char *label;
    std::string input;
    Tokens tokens;
    // An empty list means that no report at all may be made.
    std::vector<std::string> reports;  // substrings, in order
};

// GoogleTest finds this overload through the argument's namespace and prints the label instead of
// the raw bytes of the struct.
void PrintTo(const LexCase &c, std::ostream *os) {
    *os << c.label;
}

// GoogleTest accepts letters, digits and underscores in a test name and wants it unique within one
// instantiation. Labels such as "empty" can recur because the tables have different prefixes.
std::string caseName(const ::testing::TestParamInfo<LexCase> &info) {
    return info.param.label;
}

class LexerTokens : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTokens, GivesTokensAndReports) {
    const LexCase &c = GetParam();
    ErrorCollector errors;
    EXPECT_EQ(lexAll(c.input), c.tokens);
    std::vector<std::string> messages = errors.messages();
    // The sizes must agree before the loop indexes both vectors, so this check stops the test. It
    // also catches a report that nobody expected.
    ASSERT_EQ(messages.size(), c.reports.size()) << errors.dump();
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_NE(messages[i].find(c.reports[i]), std::string::npos) << errors.dump();
    }
}

// 0x47 is the letter G, the wrong digit in the "badDigit" case.
const char *kIllegalG = "Illegal character <47> in hex string";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, LexerTokens, ::testing::Values(
    LexCase{"plain", "0 17 -3 +4", {"int:0", "int:17", "int:-3", "int:4"}, {}},
    LexCase{"doubleMinusInt", "--5", {"int:0"}, {}},
    LexCase{"doubleMinusReal", "--5.5", {"real:-5.5"}, {}},
    LexCase{"tripleMinusInt", "---7", {"int:0"}, {}},
    LexCase{"loneMinus", "-", {"int:0"}, {}},
    LexCase{"lonePlus", "+", {"int:0"}, {}},
    LexCase{"minusDot", "-.", {"real:-0"}, {}},
    LexCase{"leadingDot", ".5", {"real:0.5"}, {}},
    LexCase{"trailingDot", "5.", {"real:5"}, {}},
    LexCase{"plusReal", "+.25", {"real:0.25"}, {}},
    LexCase{"junkAfterInt", "50-100", {"int:50"}, {}},
    LexCase{"junkAfterInt2", "50--100", {"int:50"}, {}},
    LexCase{"junkAfterNegative", "-50-100", {"int:-50"}, {}},
    LexCase{"junkThenReal", "50-100.0", {"int:50", "real:0"}, {}},
    LexCase{"minusInFraction", "5.5-3", {"real:5.53"}, {"Badly formatted number"}},
    LexCase{"beyond32BitsIsReal", "4294967301", {"real:4294967301"}, {}},
    LexCase{"intMin", "-2147483648", {"int:-2147483648"}, {}},
    LexCase{"intMax", "2147483647", {"int:2147483647"}, {}},
    LexCase{"intMaxPlusOneIsReal", "2147483648", {"real:2147483648"}, {}},
    LexCase{"belowIntMinIsReal", "-2147483649", {"real:-2147483649"}, {}},
    LexCase{"patternMatrixEntry", "1000000000000000", {"real:1e+15"}, {}},
    LexCase{"hugeIntegerStopsAt1e20", "123456789012345678901234", {"real:1.23456789e+20"}, {}},
    LexCase{"hugeReal", "123456789012345678901234.5", {"real:1.23456789e+20"}, {}},
    LexCase{"numberThenDelimiter", "12/A(3)", {"int:12", "name:A", "str:3"}, {}},
    LexCase{"numberThenLetters", "12abc", {"int:12", "cmd:abc"}, {}},
    LexCase{"twoDots", "1.2.3", {"real:1.2", "real:0.3"}, {}}), caseName);

// Balanced inner parentheses belong to the string. An octal escape takes at most three digits, so
// \0619 is '1' followed by '9', and its value is cut to eight bits: octal 777 is 511, which leaves
// 255. An unknown escape loses just its backslash. A string that runs into the end of input is
// still delivered, together with a report.
INSTANTIATE_TEST_SUITE_P(LiteralStrings, LexerTokens, ::testing::Values(
    LexCase{"empty", "()", {"str:"}, {}},
    LexCase{"nested", "(a(b)c)", {"str:a(b)c"}, {}},
    LexCase{"escapedParen", "(a\\)b)", {"str:a)b"}, {}},
    LexCase{"octalTakesThreeDigits", "(\\101\\0619)", {"str:A19"}, {}},
    LexCase{"octalModulo256", "(\\777)", {"str:\\xff"}, {}},
    LexCase{"shortOctal", "(\\7x\\12)", {"str:\\x07x\\x0a"}, {}},
    LexCase{"lineContinuationLF", "(line\\\nnext)", {"str:linenext"}, {}},
    LexCase{"lineContinuationCRLF", "(line\\\r\nnext)", {"str:linenext"}, {}},
    LexCase{"lineContinuationCR", "(line\\\rnext)", {"str:linenext"}, {}},
    LexCase{"rawLineEndsBecomeLF", "(a\r\nb\rc\nd)", {"str:a\\x0ab\\x0ac\\x0ad"}, {}},
    LexCase{"namedEscapes", "(\\n\\r\\t\\b\\f)", {"str:\\x0a\\x0d\\x09\\x08\\x0c"}, {}},
    LexCase{"otherEscapes", "(\\8\\9\\(\\\\\\q)", {"str:89(\\x5cq"}, {}},
    LexCase{"nulByte", std::string("(a\0b)", 5), {"str:a\\x00b"}, {}},
    LexCase{"unterminated", "(abc", {"str:abc"}, {"Unterminated string"}},
    LexCase{"unterminatedNested", "(a(b)", {"str:a(b)"}, {"Unterminated string"}},
    LexCase{"backslashAtEnd", "(ab\\", {"str:ab"}, {"Unterminated string"}}), caseName);

// A missing last digit counts as 0, so a lone 4 becomes 0x40, which is '@'. A wrong digit also
// counts as 0 but is reported, so <4G> gives the same byte. White space between digits is passed
// over.
INSTANTIATE_TEST_SUITE_P(HexStrings, LexerTokens, ::testing::Values(
    LexCase{"empty", "<>", {"str:"}, {}},
    LexCase{"oddDigit", "<41 4>", {"str:A@"}, {}},
    LexCase{"mixedCase", "<4a4B\n4c>", {"str:JKL"}, {}},
    LexCase{"badDigit", "<4G>", {"str:@"}, {kIllegalG}},
    LexCase{"unterminated", "<414", {"str:A@"}, {"Unterminated hex string"}}), caseName);

// With one valid digit the escape yields that value, so #4G is byte 4 followed by 'G'; with none
// the '#' stays in the name. An escape that yields zero turns the whole name into an error token,
// and lexing goes on behind it. For #0 both reports are expected, in this order.
INSTANTIATE_TEST_SUITE_P(Names, LexerTokens, ::testing::Values(
    LexCase{"plain", "/Type/Page", {"name:Type", "name:Page"}, {}},
    LexCase{"empty", "/ 1", {"name:", "int:1"}, {}},
    LexCase{"hexEscape", "/A#42", {"name:AB"}, {}},
    LexCase{"lowerHexEscape", "/A#4a", {"name:AJ"}, {}},
    LexCase{"oneDigitEscape", "/A#4G", {"name:A\\x04G"}, {"Invalid hex escape in name"}},
    LexCase{"noDigitEscape", "/A#G", {"name:A#G"}, {"Invalid hex escape in name"}},
    LexCase{"hashAtEnd", "/A#", {"name:A#"}, {"Invalid hex escape in name"}},
    LexCase{"nullEscape", "/A#00 1", {"error", "int:1"}, {"Null character in name"}},
    LexCase{"nullOneDigit", "/A#0 1", {"error", "int:1"},
            {"Invalid hex escape in name", "Null character in name"}},
    LexCase{"endsAtDelimiter", "/a[/b]", {"name:a", "cmd:[", "name:b", "cmd:]"}, {}}), caseName);

// Keywords must match the whole word, so "truex" is a command. A stray delimiter costs one error
// token and the character after it is read normally. Bytes above 0x7f are ordinary command
// characters. The white space case gives its length because it includes a zero byte.
INSTANTIATE_TEST_SUITE_P(Commands, LexerTokens, ::testing::Values(
    LexCase{"keywords", "true false null", {"bool:true", "bool:false", "null"}, {}},
    LexCase{"keywordPrefix", "truex nullx", {"cmd:truex", "cmd:nullx"}, {}},
    LexCase{"operators", "BT T* '\"", {"cmd:BT", "cmd:T*", "cmd:'\""}, {}},
    LexCase{"delimiters", "[]<<>>", {"cmd:[", "cmd:]", "cmd:<<", "cmd:>>"}, {}},
    LexCase{"brace", "{x", {"error", "cmd:x"}, {"Illegal character '{'"}},
    LexCase{"closeBrace", "}", {"error"}, {"Illegal character '}'"}},
    LexCase{"closeParen", ")1", {"error", "int:1"}, {"Illegal character ')'"}},
    LexCase{"loneGreater", "> 1", {"error", "int:1"}, {"Illegal character '>'"}},
    LexCase{"commentToLF", "1 % two 3\n4", {"int:1", "int:4"}, {}},
    LexCase{"commentToCR", "%x\r5", {"int:5"}, {}},
    LexCase{"commentAtEnd", "6 %", {"int:6"}, {}},
    LexCase{"allWhiteSpace", std::string("1\0\t\n\f\r 2", 8), {"int:1", "int:2"}, {}},
    LexCase{"highBytes", "\xe9t\xe9", {"cmd:\xe9t\xe9"}, {}}), caseName);
// clang-format on

TEST(Lexer, LongCommandIsCutAndTheRestBecomesTheNextToken) {
    ErrorCollector errors;
    Tokens tokens = lexAll(std::string(200, 'a'));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], "cmd:" + std::string(127, 'a'));
    // 127 and 72 add up to 199: the character at which the limit is noticed is consumed and
    // appears in neither token.
    EXPECT_EQ(tokens[1], "cmd:" + std::string(72, 'a'));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Command token too long"));
}

TEST(Lexer, LongNamesAndStringsHaveNoLimit) {
    ErrorCollector errors;
    // The name, the string and the hex string are all far longer than the 127 characters a command
    // may have, so they need storage that grows.
    std::string name(1000, 'n');
    std::string str;
    for (int i = 0; i < 5000; ++i) {
        str += (char)('a' + i % 26);
    }
    std::string hex;
    for (int i = 0; i < 300; ++i) {
        hex += "41";
    }
    Tokens tokens = lexAll("/" + name + " (" + str + ") <" + hex + ">");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], "name:" + name);
    EXPECT_EQ(tokens[1], "str:" + str);
    EXPECT_EQ(tokens[2], "str:" + std::string(300, 'A'));
    EXPECT_EQ(errors.count(), 0);
}

TEST(Lexer, NameOf127And128BytesAndEscapesAcrossTheBufferEdge) {
    // The lengths lie on both sides of 128 and 256, where an off-by-one error in moving from one
    // buffer to the next would lose or double a character.
    for (int len : {126, 127, 128, 129, 255, 256}) {
        std::string name(len, 'x');
        EXPECT_EQ(lexAll("/" + name), Tokens{"name:" + name}) << len;
        // The escape that lands on the 127th byte.
        std::string escaped = std::string(len, 'y') + "#41";
        EXPECT_EQ(lexAll("/" + escaped), Tokens{"name:" + std::string(len, 'y') + "A"}) << len;
    }
}

TEST(Lexer, HexStringGivesUpAfterHundredBadBytes) {
    ErrorCollector errors;
    std::string input = "<" + std::string(150, 'z') + "> 7";
    Lexer lexer(nullptr, memStream(input));
    Object obj;
    lexer.getObj(&obj);
    ASSERT_TRUE(obj.isString());
    // The hundredth bad byte ends the string. Each bad byte counts as a zero digit, and two digits
    // make one byte, so 100 of them give 50.
    EXPECT_EQ(obj.getString()->getLength(), 50);
    obj.free();
    EXPECT_EQ(errors.countContaining("Illegal character <7a> in hex string"), 100);
    // The rest of the string, its ">" included, is left to the next tokens.
    Tokens rest = lexAll(&lexer);
    ASSERT_EQ(rest.size(), 3u);
    // Of the 150 letters 100 were consumed, which leaves 50 for a command. The '>' then stands
    // alone and is an error.
    EXPECT_EQ(rest[0], "cmd:" + std::string(50, 'z'));
    EXPECT_EQ(rest[1], "error");
    EXPECT_EQ(rest[2], "int:7");
}

TEST(Lexer, ReportsCarryTheStreamPosition) {
    ErrorCollector errors;
    lexAll("1 2 }");
    ASSERT_EQ(errors.count(), 1);
    // The brace is at offset 4; the position is taken after it has been read, hence 5.
    EXPECT_EQ(errors.last().pos, 5);
    EXPECT_EQ(errors.last().category, errSyntaxError);
}

TEST(Lexer, EndOfInputRepeats) {
    const std::string input = "x";
    Lexer lexer(nullptr, memStream(input));
    Object obj;
    // getObj() returns the object it was given, so the check can be chained to the call.
    EXPECT_TRUE(lexer.getObj(&obj)->isCmd("x"));
    obj.free();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lexer.getObj(&obj)->isEof());
        obj.free();
    }
    EXPECT_EQ(lexer.getChar(), EOF);
    EXPECT_EQ(lexer.lookChar(), EOF);
    // After the end there is no current stream, so the position is -1 and the stream is null.
    EXPECT_EQ(lexer.getPos(), -1);
    EXPECT_EQ(lexer.getStream(), nullptr);
}

TEST(Lexer, IsSpace) {
    int spaces = 0;
    for (int c = 0; c < 256; ++c) {
        if (Lexer::isSpace(c)) {
            ++spaces;
        }
    }
    // The count shows that the six values listed next are the complete set among the 256 bytes.
    EXPECT_EQ(spaces, 6);
    for (int c : {0, 9, 10, 12, 13, 32}) {
        EXPECT_TRUE(Lexer::isSpace(c)) << c;
    }
    // -1 is what EOF usually is and 256 lies just past the byte range: both must be answered with
    // false. The vertical tab, 11, is not white space here.
    for (int c : {-1, 8, 11, (int)'a', (int)'(', 256, 0xa0}) {
        EXPECT_FALSE(Lexer::isSpace(c)) << c;
    }
}

TEST(Lexer, SkipToNextLine) {
    struct Case {
        std::string input;
        int last;
        const char *next;
    };
    const Case cases[] = {
        {"stream\r\nDATA", '\n', "cmd:DATA"},
        {"stream\nDATA", '\n', "cmd:DATA"},
        {"stream\rDATA", '\r', "cmd:DATA"},
        {"stream\r\r\nDATA", '\r', "cmd:DATA"},
    };
    for (const Case &c : cases) {
        Lexer lexer(nullptr, memStream(c.input));
        // The return value is the last character consumed: '\n' for CR LF, which counts as one
        // line end, and '\r' for a CR followed by anything else.
        EXPECT_EQ(lexer.skipToNextLine(), c.last) << printable(c.input);
        // "stream" has six letters, so offset 6 is the first line end character and position 7
        // lies just behind it. The CR LF that remains is white space to the next getObj().
        if (c.input.compare(6, 2, "\r\r") == 0) {
            // Only the first CR belongs to the skipped line.
            EXPECT_EQ(lexer.getPos(), 7);
        }
        Object obj;
        EXPECT_EQ(describe(lexer.getObj(&obj)), c.next);
        obj.free();
    }
    const std::string noLineEnd = "no line end";
    Lexer lexer(nullptr, memStream(noLineEnd));
    // With no line end to find, the skip uses up the input and returns EOF, which leaves nothing
    // for skipToEOF() to pass over.
    EXPECT_EQ(lexer.skipToNextLine(), EOF);
    lexer.skipToEOF();
    EXPECT_EQ(lexer.getChar(), EOF);
}

//------------------------------------------------------------------------
// content arrays: several streams read as one
//------------------------------------------------------------------------

class ContentArray {
  public:
    // The streams are built over the member copy, not over partsA, because the tests pass a
    // temporary list that is gone once the constructor returns.
    explicit ContentArray(const std::vector<std::string> &partsA) : parts(partsA) {
        array.initArray(nullptr);
        for (const std::string &p : parts) {
            Object s;
            s.initStream(memStream(p));
            array.getArray()->add(&s);
        }
    }
    // The body of a destructor runs before the members are destroyed, so the array lets go of its
    // streams while their bytes still exist.
    ~ContentArray() { array.free(); }
    Object *get() { return &array; }

  private:
    std::vector<std::string> parts;  // the bytes the streams read
    Object array;
};

TEST(Lexer, TokenDoesNotRunAcrossTwoContentStreams) {
    // Simply joined, the two parts would contain the number 12; the boundary has to separate
    // tokens as white space does.
    ContentArray content({"0 0 m 1", "2 0 m"});
    Lexer lexer(nullptr, content.get());
    EXPECT_EQ(lexAll(&lexer),
              (Tokens{"int:0", "int:0", "cmd:m", "int:1", "int:2", "int:0", "cmd:m"}));
}

TEST(Lexer, WordsAndNamesEndAtAStreamBoundary) {
    // Joined without boundaries these parts would read "/Name BT(string)". The empty part must be
    // passed over and not taken for the end of the content.
    ContentArray content({"/Na", "me B", "T", "", "(str", "ing)"});
    Lexer lexer(nullptr, content.get());
    // A string may continue into the next stream; names and words may not.
    EXPECT_EQ(lexAll(&lexer), (Tokens{"name:Na", "cmd:me", "cmd:B", "cmd:T", "str:string"}));
}

TEST(Lexer, GetCharMovesThroughEveryStreamOfAnArray) {
    ContentArray content({"ab", "", "c"});
    Lexer lexer(nullptr, content.get());
    std::string seen;
    // c is an int so that EOF stays distinct from the byte values.
    for (int c; (c = lexer.getChar()) != EOF;) {
        seen += (char)c;
    }
    EXPECT_EQ(seen, "abc");
}

TEST(Lexer, ContentArrayNonStreamElementsAreSkipped) {
    ContentArray content({"1"});
    Object junk;
    junk.initInteger(5);
    // The array becomes stream, integer, stream. The integer must neither turn up as a token nor
    // end the reading before the second stream.
    content.get()->getArray()->add(&junk);
    Object second;
    std::string bytes = "2";
    second.initStream(memStream(bytes));
    content.get()->getArray()->add(&second);
    Lexer lexer(nullptr, content.get());
    EXPECT_EQ(lexAll(&lexer), (Tokens{"int:1", "int:2"}));
}

TEST(Lexer, EmptyContentArrayAndSingleStreamObject) {
    Object empty;
    empty.initArray(nullptr);
    {
        // The inner block destroys the lexer before the array it reads from is freed.
        Lexer lexer(nullptr, &empty);
        EXPECT_TRUE(lexAll(&lexer).empty());
    }
    empty.free();

    // A single stream object is read through a copy, leaving the object as it
    // was for its owner.
    std::string bytes = "q Q";
    Object stream;
    stream.initStream(memStream(bytes));
    {
        Lexer lexer(nullptr, &stream);
        EXPECT_EQ(lexAll(&lexer), (Tokens{"cmd:q", "cmd:Q"}));
    }
    {
        // A second lexer that starts again at the first token shows that the first one did not use
        // up the object's own stream.
        Lexer lexer(nullptr, &stream);
        EXPECT_EQ(lexAll(&lexer), (Tokens{"cmd:q", "cmd:Q"}));
    }
    stream.free();
}

TEST(Lexer, PositionFollowsTheStream) {
    std::string input = "  abc 12";
    Lexer lexer(nullptr, memStream(input));
    Object obj;
    lexer.getObj(&obj);
    obj.free();
    // "abc" fills offsets 2 to 4. Position 5 is the space after it, so the character that ends a
    // command has been seen but not consumed.
    EXPECT_EQ(lexer.getPos(), 5);
    // Going back to offset 2 makes the same token come out again.
    lexer.setPos(2);
    EXPECT_EQ(describe(lexer.getObj(&obj)), "cmd:abc");
    obj.free();
}

}  // namespace
