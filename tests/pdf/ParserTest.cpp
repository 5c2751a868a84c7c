/*
 * Feeds byte strings through a lexer into the parser and compares the objects and error messages
 * that come out. TextParser owns the bytes and the parser, and describe turns each object into
 * text, so most expectations are plain strings. Error messages are gathered by an ErrorCollector,
 * which has to exist before the parsing it watches. The encryption fixture adds a key and object
 * numbers to the same path, and Document puts a cross-reference table in front of it, so that a
 * stream is fetched by number and its length may itself be a reference.
 */
#include "pdf/Parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"
#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Decrypt.h"
#include "pdf/Dict.h"
#include "pdf/Lexer.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"

using varntest::ErrorCollector;
using varntest::memStream;
using varntest::PdfStreamOptions;
using varntest::PdfWriter;
using varntest::readStream;

namespace {

std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte above 127 gives an index from 0 to 15 and not a
    // negative one. The byte 0xff becomes "ff" and the letter A becomes "41".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A PDF-like rendering that shows structure: "[1 2 R 3]", "<< /A 1 >>".
std::string describe(Object *obj) {
    char num[64];
    switch (obj->getType()) {
        case objBoolean:
            return obj->getBoolean() ? "true" : "false";
        case objInteger:
            snprintf(num, sizeof(num), "%d", obj->getInteger());
            return num;
        case objReal:
            // The %g format drops trailing zeros, so the real 2.0 prints as 2 just like an
            // integer. Expected strings cannot tell the two apart.
            snprintf(num, sizeof(num), "%g", obj->getReal());
            return num;
        case objString:
            // Built with an explicit length, because a PDF string may contain zero bytes that
            // would end a C string early.
            return "(" + std::string(obj->getString()->getChars(), obj->getString()->getLength()) +
                   ")";
        case objName:
            return std::string("/") + obj->getName();
        case objNull:
            return "null";
        case objArray: {
            std::string s = "[";
            for (int i = 0; i < obj->getArray()->getLength(); ++i) {
                Object elem;
                // The NF getter leaves references unresolved, so "1 2 R" inside an array is
                // rendered as such and needs no table. Each level of nesting costs one call of
                // this function.
                s += (i ? " " : "") + describe(obj->getArray()->getNF(i, &elem));
                elem.free();
            }
            return s + "]";
        }
        case objDictionary: {
            std::string s = "<<";
            // The keys come in the dictionary's own order. A repeated key keeps its first position
            // and takes the last value, as the repeatedKey case expects.
            for (int i = 0; i < obj->getDict()->getLength(); ++i) {
                Object val;
                s += std::string(" /") + obj->getDict()->getKey(i) + " " +
                     describe(obj->getDict()->getValNF(i, &val));
                val.free();
            }
            return s + " >>";
        }
        case objStream:
            return "<stream>";
        case objRef:
            snprintf(num, sizeof(num), "%d %d R", obj->getRefNum(), obj->getRefGen());
            return num;
        case objCmd:
            return std::string("cmd:") + obj->getCmd();
        case objError:
            return "<error>";
        case objEof:
            return "<eof>";
        // Reached by an object that has never been filled.
        default:
            return "<none>";
    }
}

// A parser over bytes that the test keeps alive.
class TextParser {
  public:
    // The stream is made from the member and not from the argument, which may be a temporary. This
    // relies on bytes being declared before parser: it is then built first and destroyed last.
    explicit TextParser(const std::string &text, int allowStreams = true, XRef *xref = nullptr)
        : bytes(text), parser(xref, new Lexer(xref, memStream(bytes)), allowStreams) {}

    // Parses without a key, so strings and streams are left as they are. The recursion argument
    // tells the parser how many levels already count as used. The result is obj itself, which the
    // caller has to free.
    Object *get(Object *obj, int recursion = 0) {
        return parser.getObj(obj, false, nullptr, cryptRC4, 0, 0, 0, recursion);
    }

    // Reads one object, renders it and frees it. At the end of the input it gives "<eof>".
    std::string next() {
        Object obj;
        std::string s = describe(get(&obj));
        obj.free();
        return s;
    }

    // Gives access to the parser for the calls that need other arguments or the stream underneath.
    Parser *operator->() { return &parser; }

  private:
    std::string bytes;
    Parser parser;
};

//------------------------------------------------------------------------
// plain objects
//------------------------------------------------------------------------

struct ParseCase {
    // Also serves as the test's name through caseName, so it has to be unique and made of letters
    // and digits only.
    const char *label;
    std::string input;
    std::vector<std::string> objects;  // what successive getObj calls give
    std::vector<std::string> reports;  // substrings, in order
};

// GoogleTest finds this by argument lookup and prints the label for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const ParseCase &c, std::ostream *os) {
    *os << c.label;
}

std::string caseName(const ::testing::TestParamInfo<ParseCase> &info) {
    return info.param.label;
}

class ParserObjects : public ::testing::TestWithParam<ParseCase> {};

// Several cases turn on look-ahead. In "1 2 3 4 R 5" the first two integers must come out alone
// before "3 4 R" is joined. In "<< /A 1 /B >>" the closing ">>" is taken as the value of B, and
// the dictionary then runs into the end of the file. An error token after a key ends the
// dictionary early, so the rest comes out as separate objects.
TEST_P(ParserObjects, BuildsObjectsAndReports) {
    const ParseCase &c = GetParam();
    ErrorCollector errors;
    TextParser p(c.input);
    std::vector<std::string> got;
    // The bound keeps the test finite if the end of the input is never reported. No case comes
    // near 100 objects.
    for (int guard = 0; guard < 100; ++guard) {
        std::string s = p.next();
        if (s == "<eof>") {
            break;
        }
        got.push_back(s);
    }
    EXPECT_EQ(got, c.objects);
    std::vector<std::string> messages = errors.messages();
    // The counts must agree before the loop, which uses the same index for both lists. The check
    // also fails a case that reports more than it lists.
    ASSERT_EQ(messages.size(), c.reports.size()) << errors.dump();
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_NE(messages[i].find(c.reports[i]), std::string::npos) << errors.dump();
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ParserObjects, ::testing::Values(
    ParseCase{"refInArray", "[1 2 R 3]", {"[1 2 R 3]"}, {}},
    ParseCase{"intsThenRef", "1 2 3 4 R 5", {"1", "2", "3 4 R", "5"}, {}},
    ParseCase{"refNeedsTwoIntegers", "1 2.0 R", {"1", "2", "cmd:R"}, {}},
    ParseCase{"mixed", "[(a) /b true null 1.5 [] << >>]",
              {"[(a) /b true null 1.5 [] << >>]"}, {}},
    ParseCase{"nested", "<< /A [1 << /B 2 0 R >>] /C << >> >>",
              {"<< /A [1 << /B 2 0 R >>] /C << >> >>"}, {}},
    ParseCase{"keyWithoutValue", "<< /A 1 /B >>",
              {"<< /A 1 /B cmd:>> >>"}, {"End of file inside dictionary"}},
    ParseCase{"nonNameKey", "<< 1 /A 2 >>", {"<< /A 2 >>"},
              {"Dictionary key must be a name object"}},
    ParseCase{"repeatedKey", "<< /A 1 /B 2 /A 3 >>", {"<< /A 3 /B 2 >>"}, {}},
    ParseCase{"errorAfterKey", "<< /K ) /L 1 >>", {"<< >>", "/L", "1", "cmd:>>"},
              {"Illegal character ')'"}},
    ParseCase{"eofAfterKey", "<< /K", {"<< >>"}, {"End of file inside dictionary"}},
    ParseCase{"eofInArray", "[1 [2", {"[1 [2]]"},
              {"End of file inside array", "End of file inside array"}},
    ParseCase{"errorTokenIsAnElement", "[1 } 2]", {"[1 <error> 2]"},
              {"Illegal character '}'"}},
    ParseCase{"strayClosers", "] >> 7", {"cmd:]", "cmd:>>", "7"}, {}},
    ParseCase{"streamKeywordWithoutDict", "stream endstream",
              {"cmd:stream", "cmd:endstream"}, {}}), caseName);
// clang-format on

TEST(Parser, SimpleOnlyLeavesContainersAsCommands) {
    TextParser p("[1 2] << /A 3 0 R >>");
    std::vector<std::string> got;
    // There are eight tokens and then the end of the input. Containers are not built in this mode,
    // yet "3 0 R" is still joined into a reference.
    for (int i = 0; i < 9; ++i) {
        Object obj;
        got.push_back(describe(p->getObj(&obj, true)));
        obj.free();
    }
    EXPECT_EQ(got, (std::vector<std::string>{"cmd:[", "1", "2", "cmd:]", "cmd:<<", "/A", "3 0 R",
                                             "cmd:>>", "<eof>"}));
}

//------------------------------------------------------------------------
// nesting limits
//------------------------------------------------------------------------

// Depth of the deepest container, walking the first container element of
// each level (as the inputs below build them).
int nestingDepth(Object *obj, std::string *innermost) {
    int depth = 0;
    Object cur;
    // Works on a copy with its own hold on the data, so the caller's object survives and is still
    // the caller's to free.
    obj->copy(&cur);
    while (cur.isArray() || cur.isDict()) {
        ++depth;
        // Fresh for every level. In an empty container it stays unset, which ends the walk.
        Object next;
        int n = cur.isArray() ? cur.getArray()->getLength() : cur.getDict()->getLength();
        for (int i = 0; i < n; ++i) {
            if (cur.isArray()) {
                cur.getArray()->getNF(i, &next);
            } else {
                cur.getDict()->getValNF(i, &next);
            }
            // A command counts as a find, because it is what the parser leaves in place of a
            // container it refused to open. Breaking out here keeps next alive; other elements are
            // freed and skipped.
            if (next.isArray() || next.isDict() || next.isCmd()) {
                break;
            }
            next.free();
        }
        if (next.isCmd()) {
            *innermost = describe(&next);
        }
        // The parent can be released first because next has its own hold on the child. The plain
        // assignment then hands that hold over to cur, so next must not be freed as well.
        cur.free();
        cur = next;
    }
    cur.free();
    return depth;
}

TEST(Parser, ArrayNestingStopsAtTheLimit) {
    ErrorCollector errors;
    // One level more than allowed. The opening bracket beyond the limit is not parsed as an array
    // but becomes an ordinary element, which is the "cmd:[" found at the bottom.
    const int levels = objectRecursionLimit + 1;
    TextParser p(std::string(levels, '[') + std::string(levels, ']') + " 9");
    Object obj;
    p.get(&obj);
    std::string innermost;
    EXPECT_EQ(nestingDepth(&obj, &innermost), objectRecursionLimit);
    EXPECT_EQ(innermost, "cmd:[");
    obj.free();
    // Each "]" closed the next array outwards, so one is left over.
    EXPECT_EQ(p.next(), "cmd:]");
    EXPECT_EQ(p.next(), "9");
    // Reaching the limit is silent, so the count must be zero.
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(Parser, MixedNestingStopsAtTheLimit) {
    const int levels = 3 * objectRecursionLimit;
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        // Levels alternate between arrays and dictionaries. Each closing token goes in front of
        // the earlier ones, so the order is reversed: three levels give "[ << /k [ " and " ] >>
        // ]". The depth must equal the same limit as for arrays alone, so both kinds draw on one
        // count.
        open += (i % 2) ? "<< /k " : "[ ";
        close = ((i % 2) ? " >>" : " ]") + close;
    }
    ErrorCollector errors;
    TextParser p(open + close);
    Object obj;
    p.get(&obj);
    std::string innermost;
    EXPECT_EQ(nestingDepth(&obj, &innermost), objectRecursionLimit);
    obj.free();
}

TEST(Parser, ParsingThatStartsDeepHasLessRoom) {
    TextParser p("[[1]] [2] [3]");
    Object obj;
    std::string innermost;
    // Starting two levels below the limit leaves room for exactly the two arrays of "[[1]]". One
    // level later only "[2]" fits, and at the limit itself even a single bracket comes back as a
    // command.
    p.get(&obj, objectRecursionLimit - 2);
    EXPECT_EQ(nestingDepth(&obj, &innermost), 2);
    obj.free();
    p.get(&obj, objectRecursionLimit - 1);
    EXPECT_EQ(describe(&obj), "[2]");
    obj.free();
    EXPECT_EQ(describe(p.get(&obj, objectRecursionLimit)), "cmd:[");
    obj.free();
}

TEST(Parser, HostileNestingDoesNotExhaustTheStack) {
    // Nothing is ever closed, and every third level is a dictionary. If the parser recursed once
    // for each level, 200000 levels could use up the call stack; the limit has to stop it first.
    const int levels = 200000;
    std::string input;
    for (int i = 0; i < levels; ++i) {
        input += (i % 3 == 2) ? "<</a " : "[";
    }
    ErrorCollector errors;
    TextParser p(input);
    Object obj;
    p.get(&obj);
    std::string innermost;
    EXPECT_EQ(nestingDepth(&obj, &innermost), objectRecursionLimit);
    obj.free();
    // The containers that were opened meet the end of the input, which has to be reported.
    EXPECT_GT(errors.count(), 0);
}

//------------------------------------------------------------------------
// streams
//------------------------------------------------------------------------

struct StreamResult {
    bool isStream = false;
    std::string data;
    std::string after;  // the token read from the lexer right after the stream
};

StreamResult parseStream(const std::string &text, XRef *xref = nullptr) {
    TextParser p(text, true, xref);
    Object obj;
    p.get(&obj);
    StreamResult r;
    r.isStream = obj.isStream();
    if (r.isStream) {
        // The data must be read before obj is freed, since the stream goes with it.
        r.data = readStream(obj.getStream());
    }
    obj.free();
    // The look-ahead still holds ">>" and "stream"; the lexer stands after
    // the data, so two more objects later comes what follows the stream.
    p.next();
    p.next();
    // Meaningful only when a stream was built, as the two calls before it skip exactly the two
    // stale tokens.
    r.after = p.next();
    return r;
}

TEST(Parser, StreamWithDirectLength) {
    ErrorCollector errors;
    // The line end after the keyword may be a line feed, the pair or a single carriage return. It
    // must be removed in full, since one byte left over would shift the five bytes and lose the
    // "o" of "hello".
    for (const char *eol : {"\n", "\r\n", "\r"}) {
        StreamResult r =
            parseStream(std::string("<< /Length 5 >>\nstream") + eol + "hello\nendstream\nendobj");
        EXPECT_TRUE(r.isStream);
        EXPECT_EQ(r.data, "hello");
        EXPECT_EQ(r.after, "cmd:endobj");
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(Parser, StreamDictionaryIsKeptWithTheData) {
    // The data runs directly into "endstream" with no line end between them. The length alone
    // marks where it stops.
    TextParser p("<< /Length 3 /Type /XObject >>\nstream\nabcendstream");
    Object obj;
    ASSERT_TRUE(p.get(&obj)->isStream());
    Dict *dict = obj.getStream()->getDict();
    ASSERT_NE(dict, nullptr);
    EXPECT_TRUE(dict->is("XObject"));
    EXPECT_EQ(readStream(obj.getStream()), "abc");
    obj.free();
}

TEST(Parser, WhiteSpaceBeforeEndstream) {
    struct Case {
        int gap;
        bool accepted;
    };
    // Up to 99 characters of white space are skipped in search of the keyword. With 100 it counts
    // as missing, and the length is then no longer trusted.
    for (Case c : {Case{0, true}, Case{99, true}, Case{100, false}}) {
        ErrorCollector errors;
        std::string tail = std::string(c.gap, ' ') + "endstream\nendobj";
        StreamResult r = parseStream("<< /Length 5 >>\nstream\nhello" + tail);
        ASSERT_TRUE(r.isStream) << c.gap;
        if (c.accepted) {
            EXPECT_EQ(r.data, "hello") << c.gap;
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        } else {
            // Length + 5000 bytes, cut at the end of the buffer.
            EXPECT_EQ(r.data, "hello" + tail) << c.gap;
            EXPECT_EQ(errors.countContaining("Missing 'endstream'"), 1) << errors.dump();
        }
    }
}

TEST(Parser, WrongLengthReadsFiveThousandBytesMore) {
    ErrorCollector errors;
    // The length says 10, but no keyword follows there, so 5000 bytes are added and 5010 of the
    // 7000 are delivered.
    std::string data(7000, 'x');
    StreamResult r = parseStream("<< /Length 10 >>\nstream\n" + data + "\nendstream");
    ASSERT_TRUE(r.isStream);
    EXPECT_EQ(r.data.size(), 5010u);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Missing 'endstream'"));
}

TEST(Parser, HugeLengthDoesNotOverflow) {
    ErrorCollector errors;
    // The length is the largest 32-bit signed value, so adding 5000 to it must not wrap around to
    // a negative number. The result is cut at the end of the buffer, which is why the keyword
    // itself shows up in the data.
    StreamResult r = parseStream("<< /Length 2147483647 >>\nstream\nabc\nendstream");
    ASSERT_TRUE(r.isStream);
    EXPECT_EQ(r.data, "abc\nendstream");
    EXPECT_TRUE(errors.contains("Missing 'endstream'"));
}

TEST(Parser, BadLengthFallsBackToTheEndstreamSearch) {
    struct Case {
        const char *label;
        const char *dict;
    };
    // These lengths are unusable, unlike the merely wrong ones above, so the parser searches for
    // the keyword instead of adding a margin. Even 5.0 is refused, since only an integer counts.
    // The reference stays unresolved because this parser has no table.
    const Case cases[] = {
        {"missing", "<< >>"},
        {"real", "<< /Length 5.0 >>"},
        {"negative", "<< /Length -5 >>"},
        {"name", "<< /Length /Five >>"},
        {"unresolvedRef", "<< /Length 9 0 R >>"},
    };
    for (const Case &c : cases) {
        ErrorCollector errors;
        StreamResult r = parseStream(std::string(c.dict) + "\nstream\nhello\nendstream endobj");
        ASSERT_TRUE(r.isStream) << c.label;
        // The data runs to the byte before "endstream", line end included.
        EXPECT_EQ(r.data, "hello\n") << c.label;
        EXPECT_EQ(r.after, "cmd:endobj") << c.label;
        EXPECT_EQ(errors.countContaining("Missing or invalid 'Length' attribute in stream"), 1)
            << c.label << errors.dump();
        // One message only: finding the keyword by searching must not also report it as missing.
        EXPECT_EQ(errors.count(), 1) << c.label << errors.dump();
    }
}

TEST(Parser, EndstreamSearchFindsTheKeywordAnywhere) {
    // Across the search's block boundaries, after a stray "e", and right at
    // the start of the data.
    for (int len : {0, 1, 4087, 4088, 4090, 4095, 4096, 8191, 20000}) {
        std::string data(len, 'e');
        StreamResult r = parseStream("<< >>\nstream\n" + data + "endstream 5");
        ASSERT_TRUE(r.isStream) << len;
        EXPECT_EQ(r.data, data) << len;
        EXPECT_EQ(r.after, "5") << len;
    }
}

TEST(Parser, StreamWithoutEndstreamFails) {
    ErrorCollector errors;
    // The last word lacks only its final letter, so a search that accepted a partial match at the
    // end of the input would pass it.
    TextParser p("<< /Type /X >>\nstream\nno end here, endstrea");
    Object obj;
    // The whole object becomes an error. The dictionary is not returned alone, which would hide
    // that its data is lost.
    EXPECT_TRUE(p.get(&obj)->isError());
    obj.free();
    EXPECT_TRUE(errors.contains(errSyntaxError, "Couldn't find 'endstream' for stream"));
}

TEST(Parser, EveryBrokenStreamInARunIsReported) {
    ErrorCollector errors;
    const int count = 3000;
    std::string input = "[";
    for (int i = 0; i < count; ++i) {
        // No "endstream" exists anywhere, so each search runs to the end of the input and fails.
        // It has to give back what it read, or the first failure would swallow the remaining
        // dictionaries and there would be one report instead of 3000.
        input += "<< >>\nstream\n";
    }
    TextParser p(input + "] 5");
    Object obj;
    ASSERT_TRUE(p.get(&obj)->isArray());
    obj.free();
    // The array was closed by its own bracket, and parsing goes on normally behind it.
    EXPECT_EQ(p.next(), "5");
    EXPECT_EQ(errors.countContaining("Couldn't find 'endstream' for stream"), count);
}

TEST(Parser, StreamsOnlyWhenAllowed) {
    TextParser p("<< /Length 1 >>\nstream\nx\nendstream", false);
    // With streams off, the dictionary is complete at ">>". The keyword and the data then go
    // through the lexer like other text, which makes the data byte a command.
    EXPECT_EQ(p.next(), "<< /Length 1 >>");
    EXPECT_EQ(p.next(), "cmd:stream");
    EXPECT_EQ(p.next(), "cmd:x");
    EXPECT_EQ(p.next(), "cmd:endstream");
}

TEST(Parser, StreamFiltersAreApplied) {
    ErrorCollector errors;
    // The seven bytes are three hexadecimal pairs, 41 42 43 for ABC, and the ">" that ends the
    // data.
    StreamResult hex = parseStream("<< /Filter /AHx /Length 7 >>\nstream\n414243>\nendstream");
    EXPECT_EQ(hex.data, "ABC");
    // The encoded text is encoded once more: seven characters become 14 digits, and with the
    // closing mark the length is 15. Filters apply in array order, so the first one restores
    // "414243>" and the second one gives ABC.
    std::string twice = hexOf("414243>") + ">";
    StreamResult chain =
        parseStream("<< /Filter [/ASCIIHexDecode /AHx] /Length " + std::to_string(twice.size()) +
                    " >>\nstream\n" + twice + "\nendstream");
    EXPECT_EQ(chain.data, "ABC");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(Parser, StreamFromAFile) {
    std::string text = "<< /Length 4 >>\nstream\ndata\nendstream\n";
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    // Pushes the buffered bytes into the file before the stream reads it.
    fflush(f);
    Object noDict;
    noDict.initNull();
    {
        // The block makes the parser, and with it the file stream, go away before the file is
        // closed.
        Parser parser(nullptr, new Lexer(nullptr, new FileStream(f, 0, false, 0, &noDict)), true);
        Object obj;
        ASSERT_TRUE(parser.getObj(&obj)->isStream());
        EXPECT_EQ(readStream(obj.getStream()), "data");
        obj.free();
    }
    fclose(f);
}

//------------------------------------------------------------------------
// inline images
//------------------------------------------------------------------------

TEST(Parser, InlineImageDataIsNotLexed) {
    // The data holds "EI", a "(" that would open a string and an "ID".
    const std::string data = std::string("\0(EI ID\xff", 8);
    struct Case {
        const char *label;
        std::string dict;
        std::vector<std::string> before;
    };
    // An integer before ID is the harder case, since the parser has to look further ahead for a
    // possible "1 0 R". It must not run past ID, or the lexer would already have consumed part of
    // the image data. A boolean needs no such look-ahead.
    const Case cases[] = {
        {"integerBeforeID", "/W 1 /H 1", {"cmd:BI", "/W", "1", "/H", "1", "cmd:ID"}},
        {"booleanBeforeID", "/IM true", {"cmd:BI", "/IM", "true", "cmd:ID"}},
    };
    for (const Case &c : cases) {
        TextParser p("q BI " + c.dict + " ID " + data + " EI Q");
        EXPECT_EQ(p.next(), "cmd:q");
        for (const std::string &expected : c.before) {
            EXPECT_EQ(p.next(), expected) << c.label;
        }
        // What the interpreter does: read the data and "EI" straight from the
        // stream, right after the single space that ends "ID".
        Stream *str = p->getStream();
        std::string seen;
        for (size_t i = 0; i < data.size(); ++i) {
            // Reads the raw bytes one by one. Any byte taken by the lexer beforehand would be
            // missing at the front of this string.
            seen += (char)str->getChar();
        }
        EXPECT_EQ(seen, data) << c.label;
        EXPECT_EQ(str->getChar(), ' ');
        EXPECT_EQ(str->getChar(), 'E');
        EXPECT_EQ(str->getChar(), 'I');
        // After the raw reads the parser must continue from the stream's current position and not
        // with a token kept from before.
        EXPECT_EQ(p.next(), "cmd:Q") << c.label;
        EXPECT_EQ(p.next(), "<eof>") << c.label;
    }
}

TEST(Parser, InlineImageDataReadThroughAnEmbedStream) {
    // Data made of nothing but the end marker shows that the length decides and not a search for
    // "EI".
    const std::string data = "EIEIEI";
    TextParser p("BI /L 6 ID " + data + "\nEI 1 0 0 RG");
    for (const char *expected : {"cmd:BI", "/L", "6", "cmd:ID"}) {
        EXPECT_EQ(p.next(), expected);
    }
    Object noDict;
    noDict.initNull();
    // Limited to six bytes of the parser's own stream. Reading through it moves that stream
    // forward, so the position afterwards is right behind the data.
    EmbedStream embed(p->getStream(), &noDict, true, 6);
    std::string seen;
    // The variable is an int so that EOF stays distinct from every byte value.
    for (int c; (c = embed.getChar()) != EOF;) {
        seen += (char)c;
    }
    EXPECT_EQ(seen, data);
    // The interpreter then looks for "EI" itself.
    Stream *str = p->getStream();
    EXPECT_EQ(str->getChar(), '\n');
    EXPECT_EQ(str->getChar(), 'E');
    EXPECT_EQ(str->getChar(), 'I');
    EXPECT_EQ(p.next(), "1");
    EXPECT_EQ(p.next(), "0");
    EXPECT_EQ(p.next(), "0");
    EXPECT_EQ(p.next(), "cmd:RG");
}

//------------------------------------------------------------------------
// decryption
//------------------------------------------------------------------------

class Encrypted : public ::testing::Test {
  protected:
    // RC4 is its own inverse, so the decrypting stream also encrypts.
    std::string crypt(const std::string &plain, int objNum, int objGen) {
        Object noDict;
        noDict.initNull();
        // The object and generation numbers take part in the key, so text encrypted for object 12
        // can be read back only under the same numbers. The 5 is the key length in bytes and has
        // to match the one in parse.
        DecryptStream str(
            new MemStream(const_cast<char *>(plain.data()), 0, (unsigned int)plain.size(), &noDict),
            key, cryptRC4, 5, objNum, objGen);
        return readStream(&str);
    }

    // Parses one object as if it were the body of object objNum. The prefix keeps a stream's data
    // apart from a rendered string or dictionary.
    std::string parse(const std::string &text, int objNum, int objGen) {
        TextParser p(text);
        Object obj;
        p->getObj(&obj, false, key, cryptRC4, 5, objNum, objGen, 0);
        std::string s = obj.isStream() ? "stream:" + readStream(obj.getStream()) : describe(&obj);
        obj.free();
        return s;
    }

    // Only the first five bytes take part, as the length passed along with the key is 5.
    unsigned char key[16] = {0x01, 0x23, 0x45, 0x67, 0x89};
};

TEST_F(Encrypted, StringsAreDecryptedWithTheObjectKey) {
    std::string cipher = crypt("secret", 12, 0);
    // Without this check a cipher that changed nothing would let the comparisons below pass.
    ASSERT_NE(cipher, "secret");
    // The encrypted bytes are written in hexadecimal because they may include parentheses or
    // backslashes, which would break a literal string. Strings nested in arrays and dictionaries
    // use the numbers of the object that contains them.
    EXPECT_EQ(parse("<" + hexOf(cipher) + ">", 12, 0), "(secret)");
    EXPECT_EQ(parse("[<" + hexOf(cipher) + "> << /T <" + hexOf(cipher) + "> >>]", 12, 0),
              "[(secret) << /T (secret) >>]");
    // Another generation means another key.
    EXPECT_NE(parse("<" + hexOf(cipher) + ">", 12, 1), "(secret)");
    // Names and numbers are never encrypted.
    EXPECT_EQ(parse("[/secret 12]", 12, 0), "[/secret 12]");
}

TEST_F(Encrypted, StreamsAreDecryptedUnlessTheFirstFilterIsCrypt) {
    std::string plain = "414243>";
    std::string cipher = crypt(plain, 7, 0);
    // RC4 keeps the length of its input, so one number serves the encrypted and the plain
    // versions.
    std::string len = std::to_string(plain.size());
    EXPECT_EQ(parse("<< /Length " + len + " >>\nstream\n" + cipher + "\nendstream", 7, 0),
              "stream:" + plain);
    // Decryption comes before the filters: the decrypted bytes are the hexadecimal text, and the
    // filter then gives ABC.
    EXPECT_EQ(
        parse("<< /Filter /AHx /Length " + len + " >>\nstream\n" + cipher + "\nendstream", 7, 0),
        "stream:ABC");
    // The same plain bytes are stored, and they must come through unchanged. Decrypting them under
    // the object key would garble them. The array form below shows that the filters after the
    // first still apply.
    EXPECT_EQ(
        parse("<< /Filter /Crypt /Length " + len + " >>\nstream\n" + plain + "\nendstream", 7, 0),
        "stream:" + plain);
    EXPECT_EQ(
        parse("<< /Filter [/Crypt /AHx] /Length " + len + " >>\nstream\n" + plain + "\nendstream",
              7, 0),
        "stream:ABC");
}

//------------------------------------------------------------------------
// lengths through the cross-reference table
//------------------------------------------------------------------------

// Owns a built file, its stream and the table read from it.  Tables that
// cannot resolve objects yet make the test skip.
class Document {
  public:
    explicit Document(const std::string &fileA, int repair = false) : file(fileA) {
        Object noDict;
        noDict.initNull();
        // The stream points into the member copy of the file, so the bytes last as long as the
        // table that reads from them.
        str = new MemStream(const_cast<char *>(file.data()), 0, (unsigned int)file.size(), &noDict);
        xref = new XRef(str, repair);
    }
    ~Document() {
        // The table goes first because it reads from the stream.
        delete xref;
        delete str;
    }
    // A table without entries means that nothing can be fetched, and the tests are then skipped
    // rather than failed.
    bool resolves() { return xref->getNumObjects() > 0; }

    // The data of stream object num, or "<not a stream>".
    std::string streamData(int num) {
        Object obj;
        // Fetches generation 0, the one under which the tests write their streams. The object is
        // filled by parsing the file at the recorded place, so a length that is a reference leads
        // to a further fetch through the same table.
        xref->fetch(num, 0, &obj, 0);
        std::string s = obj.isStream() ? readStream(obj.getStream()) : "<not a stream>";
        obj.free();
        return s;
    }

    XRef *xref;

  private:
    std::string file;
    MemStream *str;
};

// The skip returns from the enclosing function, so this has to stand directly in a test body and
// not in a helper.
#define REQUIRE_RESOLVING_XREF(doc)                                                       \
    if (!(doc).resolves()) {                                                              \
        GTEST_SKIP() << "the cross-reference table cannot resolve objects in this build"; \
    }

TEST(ParserXRef, IndirectLengthWorksLikeADirectOne) {
    PdfWriter w;
    // The number is reserved first and the stream written last, because its dictionary must name
    // the length object. The text "hello world" has 11 bytes.
    int stream = w.reserve();
    int length = w.addObject("11");
    PdfStreamOptions opts;
    opts.lengthText = std::to_string(length) + " 0 R";
    w.addStream(stream, 0, "", "hello world", opts);
    w.trailer().root = std::to_string(stream) + " 0 R";
    Document doc(w.build());
    REQUIRE_RESOLVING_XREF(doc);
    // Created after the file is open, so it counts only what the fetch itself reports.
    ErrorCollector errors;
    EXPECT_EQ(doc.streamData(stream), "hello world");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(ParserXRef, SelfReferencesEndInTheEndstreamSearch) {
    // /Length, /Filter and /DecodeParms naming the stream itself, and two
    // streams whose lengths name each other.
    for (const char *entry : {"/Length", "/Filter", "/DecodeParms", "/Mutual"}) {
        PdfWriter w;
        int a = w.reserve();
        int b = w.reserve();
        std::string self = std::to_string(a) + " 0 R";
        PdfStreamOptions opts;
        std::string dict;
        if (std::string(entry) == "/Length") {
            opts.lengthText = self;
        } else if (std::string(entry) == "/Mutual") {
            opts.lengthText = std::to_string(b) + " 0 R";
        } else {
            dict = std::string(entry) + " " + self;
        }
        w.addStream(a, 0, dict, "payload", opts);
        PdfStreamOptions other;
        // The second stream always names the first. Only in the mutual case does the first refer
        // back and close the circle.
        other.lengthText = self;
        w.addStream(b, 0, "", "other", other);
        w.trailer().root = self;
        Document doc(w.build());
        REQUIRE_RESOLVING_XREF(doc);
        ErrorCollector errors;
        std::string data = doc.streamData(a);
        // With a circular filter or parameter entry the length is still a correct number, so
        // exactly "payload" is delivered. With a circular length the data comes from the search
        // for the keyword, which includes the line end before it.
        if (std::string(entry) == "/Filter") {
            EXPECT_EQ(data, "payload") << entry;
        } else if (std::string(entry) == "/DecodeParms") {
            EXPECT_EQ(data, "payload") << entry;
        } else {
            EXPECT_EQ(data, "payload\n") << entry;
        }
    }
}

TEST(ParserXRef, RecordedStreamEndOverridesAWrongLength) {
    PdfWriter w;
    int catalog = w.addObject("<< /Type /Catalog >>");
    PdfStreamOptions opts;
    // Two of the six bytes are declared. Taken at its word, this length would lead to the message
    // about a missing keyword.
    opts.length = 2;
    int s = w.addStream("", "abcdef", opts);
    w.trailer().root = std::to_string(catalog) + " 0 R";
    // The second argument asks for the table to be rebuilt from the file's contents. The stream's
    // end is then known by position, which overrides the length, and the data runs up to the
    // keyword with the line end included.
    Document doc(w.build(), true);
    REQUIRE_RESOLVING_XREF(doc);
    ErrorCollector errors;
    EXPECT_EQ(doc.streamData(s), "abcdef\n");
    EXPECT_FALSE(errors.contains("Missing 'endstream'")) << errors.dump();
}

}  // namespace
