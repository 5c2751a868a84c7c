// Calculator functions: every operator, the compiler's messages, and
// programs that must fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Function.h"
#include "support/ErrorCollector.h"
#include "support/FunctionEval.h"
#include "support/ObjectMaker.h"

using varntest::ErrorCollector;
using varntest::evaluate;
using varntest::ObjectMaker;

namespace {

// The tests own the raw pointers that Function::parse and copy() hand out, and a null Func stands
// for a program that was refused.
typedef std::unique_ptr<Function> Func;

// Repeats one pair n times as a PDF array: pairs(2, "0 1") gives "[ 0 1 0 1]".
std::string pairs(int n, const char *pair) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        s += std::string(" ") + pair;
    }
    return s + "]";
}

// Wraps code in a type 4 function stream and compiles it; the result is null if Function::parse
// refuses it. Outputs are clipped to range, so with the default a result beyond 1000 comes back as
// 1000, and the cases below have to expect that.
Func program(const std::string &code, int nIn = 1, int nOut = 1, const char *range = "-1000 1000") {
    ObjectMaker maker;
    Object obj;
    maker.stream(
        "/FunctionType 4 /Domain " + pairs(nIn, "-1000 1000") + " /Range " + pairs(nOut, range),
        code, &obj);
    Func f(Function::parse(&obj, nIn, nOut));
    obj.free();
    return f;
}

const char *underflow = "Stack underflow in PostScript function";
const char *overflow = "Stack overflow in PostScript function";
const char *invalid = "Invalid arg in PostScript function";

// The sizes of in and out also set the number of Domain and Range pairs, so two expected outputs
// compile a function with two outputs. The last entry of out is the top of the stack; a NAN entry
// asks for a NaN result.
struct Case {
    const char *code;
    std::vector<double> in;
    std::vector<double> out;
    const char *message;  // reported while evaluating, or null
};

// Compiles one case, evaluates it and compares first the outputs, then the messages. A failing
// ASSERT leaves just this helper, so the caller's loop goes on with its next case.
void check(const Case &c) {
    SCOPED_TRACE(c.code);
    ErrorCollector errors;
    Func f = program(c.code, (int)c.in.size(), (int)c.out.size());
    ASSERT_NE(f, nullptr) << errors.dump();
    errors.clear();
    // Twice: the second run is answered by the cache.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> out = evaluate(f.get(), c.in);
        for (size_t i = 0; i < c.out.size(); ++i) {
            // NaN would fail EXPECT_NEAR even against itself, so it needs its own test.
            if (std::isnan(c.out[i])) {
                EXPECT_TRUE(std::isnan(out[i])) << "output " << i;
            } else {
                EXPECT_NEAR(out[i], c.out[i], 1e-9) << "output " << i;
            }
        }
    }
    // The expected message has to come first, but the count is left open because an underflow may
    // follow it. The ASSERT on the count guards front(), which is undefined on an empty vector.
    if (c.message) {
        // A program stopped early may also leave too few outputs.
        ASSERT_GE(errors.count(), 1);
        for (const std::string &m : errors.messages()) {
            EXPECT_TRUE(m == c.message || m == underflow) << m;
        }
        EXPECT_EQ(errors.messages().front(), c.message);
    } else {
        EXPECT_EQ(errors.count(), 0) << errors.dump();
    }
}

TEST(PostScriptFunction, Arithmetic) {
    // idiv truncates its operands and its quotient toward zero: 7.9 2.9 idiv is 7 / 2 = 3, and 7
    // -2 idiv is -3. mod takes the sign of the dividend, so -7 2 mod is -1 and 7 -2 mod is 1.
    // round sends halves away from zero, -2.5 to -3. Angles are in degrees, and atan takes
    // numerator then denominator and gives no negative angles: -1 0 atan is 270, not -90.
    const Case cases[] = {
        {"{ 2 mul }", {0.3}, {0.6}, nullptr},
        {"{ 3 add }", {1}, {4}, nullptr},
        {"{ 3 sub }", {1}, {-2}, nullptr},
        {"{ 4 div }", {1}, {0.25}, nullptr},
        {"{ abs }", {-2.5}, {2.5}, nullptr},
        {"{ neg }", {2.5}, {-2.5}, nullptr},
        {"{ pop 7 -2 idiv }", {0}, {-3}, nullptr},
        {"{ pop -7 2 idiv }", {0}, {-3}, nullptr},
        {"{ pop 7.9 2.9 idiv }", {0}, {3}, nullptr},
        {"{ pop -7 2 mod }", {0}, {-1}, nullptr},
        {"{ pop 7 -2 mod }", {0}, {1}, nullptr},
        {"{ pop 2 10 exp }", {0}, {1000}, nullptr},  // 1024 clipped to the Range
        {"{ pop 9 0.5 exp }", {0}, {3}, nullptr},
        {"{ sqrt }", {16}, {4}, nullptr},
        {"{ sqrt }", {-1}, {NAN}, nullptr},
        {"{ ln }", {1}, {0}, nullptr},
        {"{ log }", {100}, {2}, nullptr},
        {"{ pop 90 sin }", {0}, {1}, nullptr},
        {"{ pop 180 cos }", {0}, {-1}, nullptr},
        {"{ pop 1 -1 atan }", {0}, {135}, nullptr},
        {"{ pop 0 -1 atan }", {0}, {180}, nullptr},
        {"{ pop -1 0 atan }", {0}, {270}, nullptr},
        {"{ pop 1 1 atan }", {0}, {45}, nullptr},
        {"{ pop -1 1 atan }", {0}, {315}, nullptr},
        {"{ pop 0 0 atan }", {0}, {0}, nullptr},
        {"{ pop 1 0 atan }", {0}, {90}, nullptr},
        {"{ pop -2.5 round }", {0}, {-3}, nullptr},
        {"{ pop 2.5 round }", {0}, {3}, nullptr},
        {"{ pop -2.4 round }", {0}, {-2}, nullptr},
        {"{ pop -2.5 truncate }", {0}, {-2}, nullptr},
        {"{ pop -2.5 floor }", {0}, {-3}, nullptr},
        {"{ pop -2.5 ceiling }", {0}, {-2}, nullptr},
        {"{ cvi }", {-2.7}, {-2}, nullptr},
        {"{ cvi }", {2.7}, {2}, nullptr},
        {"{ cvr }", {2.7}, {2.7}, nullptr},
    };
    for (const Case &c : cases) {
        check(c);
    }
}

TEST(PostScriptFunction, BitsAndComparisons) {
    // Truth values are the numbers 1 and 0. A negative shift count moves right and keeps the sign,
    // so -8 -1 bitshift is -4, and a count of 33 acts as 33 - 32 = 1. not is logical rather than
    // bitwise: 3 gives 0, where flipping the bits would give -4.
    const Case cases[] = {
        {"{ pop 1 -1 bitshift }", {0}, {0}, nullptr},
        {"{ pop 1 2 bitshift }", {0}, {4}, nullptr},
        {"{ pop -8 -1 bitshift }", {0}, {-4}, nullptr},
        {"{ pop 5 0 bitshift }", {0}, {5}, nullptr},
        {"{ pop 1 33 bitshift }", {0}, {2}, nullptr},  // counts are taken modulo 32
        {"{ pop 12 10 and }", {0}, {8}, nullptr},
        {"{ pop 12 10 or }", {0}, {14}, nullptr},
        {"{ pop 12 10 xor }", {0}, {6}, nullptr},
        {"{ pop 1 1 eq }", {0}, {1}, nullptr},
        {"{ pop 1 2 eq }", {0}, {0}, nullptr},
        {"{ pop 1 2 ne }", {0}, {1}, nullptr},
        {"{ pop 2 1 gt }", {0}, {1}, nullptr},
        {"{ pop 1 1 gt }", {0}, {0}, nullptr},
        {"{ pop 1 1 ge }", {0}, {1}, nullptr},
        {"{ pop 1 2 lt }", {0}, {1}, nullptr},
        {"{ pop 2 2 le }", {0}, {1}, nullptr},
        {"{ pop 3 2 le }", {0}, {0}, nullptr},
        {"{ sqrt -1 sqrt eq }", {-1}, {0}, nullptr},  // NaN is unequal to itself
        {"{ sqrt dup ne }", {-1}, {1}, nullptr},
        {"{ sqrt 0 lt }", {-1}, {0}, nullptr},
        {"{ not }", {0}, {1}, nullptr},
        {"{ not }", {3}, {0}, nullptr},
        {"{ pop true }", {0}, {1}, nullptr},
        {"{ pop false }", {0}, {0}, nullptr},
    };
    for (const Case &c : cases) {
        check(c);
    }
}

TEST(PostScriptFunction, Conditionals) {
    // gt and lt consume their operands, so programs that still need the input dup it first. gt is
    // strict, so 0.5 takes the else block. In the nested program 20 passes both tests, 5 takes the
    // inner else and -5 the outer one.
    const Case cases[] = {
        {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7}, {1}, nullptr},
        {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.5}, {0}, nullptr},
        {"{ dup 0 lt { neg } if }", {-3}, {3}, nullptr},
        {"{ dup 0 lt { neg } if }", {3}, {3}, nullptr},
        // nested blocks
        {"{ dup 0 gt { dup 10 gt { pop 2 } { pop 1 } ifelse } { pop 0 } ifelse }",
         {20},
         {2},
         nullptr},
        {"{ dup 0 gt { dup 10 gt { pop 2 } { pop 1 } ifelse } { pop 0 } ifelse }",
         {5},
         {1},
         nullptr},
        {"{ dup 0 gt { dup 10 gt { pop 2 } { pop 1 } ifelse } { pop 0 } ifelse }",
         {-5},
         {0},
         nullptr},
        // the condition is truncated to an int: 0.5 is false
        {"{ pop 0.5 { 1 } { 2 } ifelse }", {0}, {2}, nullptr},
        // false leaves nothing: underflow, and the output is 0
        {"{ 0.5 gt { 1 } if }", {0.2}, {0}, underflow},
        {"{ 0.5 gt { 1 } if }", {0.7}, {1}, nullptr},
    };
    for (const Case &c : cases) {
        check(c);
    }
}

TEST(PostScriptFunction, StackOperators) {
    // roll takes a count n and a shift j; a positive j moves values from the top to the bottom of
    // the group, so 1 2 3 rolled by 1 is 3 1 2. j is reduced modulo n: 4 acts as 1 and -3 as 0.
    // -2147483648 acts as 1, because 2147483648 leaves 2 when divided by 3 and -2 + 3 is 1; it
    // can't simply be negated, as a 32-bit int has no such positive value.
    const Case cases[] = {
        {"{ pop 1 2 3 3 1 roll }", {0}, {3, 1, 2}, nullptr},
        {"{ pop 1 2 3 3 -1 roll }", {0}, {2, 3, 1}, nullptr},
        {"{ pop 1 2 3 3 4 roll }", {0}, {3, 1, 2}, nullptr},
        {"{ pop 1 2 3 3 -3 roll }", {0}, {1, 2, 3}, nullptr},
        {"{ pop 1 2 3 3 -2147483648 roll }", {0}, {3, 1, 2}, nullptr},
        {"{ pop 1 2 3 0 5 roll }", {0}, {1, 2, 3}, nullptr},
        {"{ 1 index }", {4, 5}, {4, 5, 4}, nullptr},
        {"{ 0 index }", {4, 5}, {4, 5, 5}, nullptr},
        {"{ pop pop 2 copy }", {4, 5, 0, 0}, {4, 5, 4, 5}, nullptr},
        {"{ 0 copy }", {4, 5}, {4, 5}, nullptr},
        {"{ exch }", {4, 5}, {5, 4}, nullptr},
        {"{ pop dup }", {4, 0}, {4, 4}, nullptr},
        {"{ pop }", {4, 5}, {4}, nullptr},
        // values below the outputs are ignored
        {"{ 1 2 }", {7}, {1, 2}, nullptr},
    };
    for (const Case &c : cases) {
        check(c);
    }
}

TEST(PostScriptFunction, EvaluationErrors) {
    // What stays on the stack after an error is checked too. The arithmetic operators and index
    // leave their operands: 1 0.5 mod truncates the divisor to 0, reports it and leaves 0.5 as the
    // output. copy and roll have already taken theirs, so 9 1 roll leaves 5 6. A missing output
    // reads as 0. For the lowest int divided by -1, the 1000 is the clipped top of the Range, so
    // it shows a large positive result but not its exact value.
    const Case cases[] = {
        {"{ pop 1 0 div }", {0}, {0}, invalid},
        {"{ pop 1 0 idiv }", {0}, {0}, invalid},
        {"{ pop 1 0.5 mod }", {0}, {0.5}, invalid},
        // the lowest int divided by -1 has a defined value
        {"{ pop -2147483648 -1 idiv }", {0}, {1000}, nullptr},
        {"{ pop -2147483648 -1 mod }", {0}, {0}, nullptr},
        // values beyond the int range are clamped before use
        {"{ pop 10000000000 cvi 2147483647 eq }", {0}, {1}, nullptr},
        {"{ pop -10000000000 cvi -2147483648 eq }", {0}, {1}, nullptr},
        {"{ pop 10000000000 1 and }", {0}, {1}, nullptr},
        {"{ add }", {5}, {5}, underflow},
        {"{ pop pop }", {5}, {0}, underflow},
        {"{ pop dup }", {5}, {0}, underflow},
        {"{ 1 index }", {5}, {1}, underflow},
        {"{ 2147483647 index }", {5}, {1000}, underflow},
        {"{ -1 index }", {5}, {-1}, invalid},
        {"{ 5 copy }", {1, 2}, {1, 2}, underflow},
        {"{ 2147483647 copy }", {1, 2}, {1, 2}, underflow},
        {"{ -1 copy }", {1, 2}, {1, 2}, invalid},
        {"{ -1 2 roll }", {5, 6}, {5, 6}, invalid},
        {"{ 9 1 roll }", {5, 6}, {5, 6}, underflow},
    };
    for (const Case &c : cases) {
        check(c);
    }
}

TEST(PostScriptFunction, StackLimit) {
    ErrorCollector errors;
    std::string pushes = "{";
    for (int i = 0; i < 99; ++i) {
        pushes += " 1";
    }
    // 1 input + 99 values fill the stack; the next push overflows.
    Func full = program(pushes + " }");
    ASSERT_NE(full, nullptr);
    // The 2 would be entry 101. Evaluation stops there, which leaves a 1 on top as the output, and
    // the 3 adds no second message.
    Func over = program(pushes + " 2 3 }");
    ASSERT_NE(over, nullptr);
    errors.clear();
    EXPECT_EQ(evaluate(full.get(), {5}), std::vector<double>{1});
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(evaluate(over.get(), {5}), std::vector<double>{1});
    EXPECT_EQ(errors.messages(), std::vector<std::string>{overflow});
    // The pop leaves 99 entries, so the literal 2 still fits as entry 100. copy takes it off and
    // then needs 99 + 2 = 101 entries, so the overflow comes from copy itself and not from a push.
    Func copy = program(pushes + " pop 2 copy }");
    ASSERT_NE(copy, nullptr);
    errors.clear();
    evaluate(copy.get(), {5});
    EXPECT_EQ(errors.messages(), std::vector<std::string>{overflow});
}

TEST(PostScriptFunction, RangeClipsOutputs) {
    ErrorCollector errors;
    Func f = program("{ 2 mul }", 1, 1, "0 1");
    ASSERT_NE(f, nullptr);
    // Exact comparison works because doubling 0.3 changes just the exponent and gives the same
    // double as the literal 0.6. 0.8 gives 1.6, clipped to 1, and -0.8 gives -1.6, clipped to 0.
    EXPECT_EQ(evaluate(f.get(), {0.3}), std::vector<double>{0.6});
    EXPECT_EQ(evaluate(f.get(), {0.8}), std::vector<double>{1});
    EXPECT_EQ(evaluate(f.get(), {-0.8}), std::vector<double>{0});
    EXPECT_EQ(f->getType(), 4);
    Func copy(f->copy());
    EXPECT_EQ(evaluate(copy.get(), {0.3}), std::vector<double>{0.6});
}

TEST(PostScriptFunction, Tokens) {
    // In the first program the 5 belongs to the comment, so the sum is 1 + 2 = 3. A lone carriage
    // return ends a comment as well, braces need no space around them, and a minus sign without
    // digits reads as 0.
    const Case cases[] = {
        // a comment ends a number and runs to the line end
        {"{ pop 1%comment 5\n2 add }", {0}, {3}, nullptr},
        {"{ pop 1%c\r2 add }", {0}, {3}, nullptr},
        {"{pop 1 2 add}", {0}, {3}, nullptr},
        {"\n\t{ pop -.5 }", {0}, {-0.5}, nullptr},
        {"{ pop - }", {0}, {0}, nullptr},
        // tokens after the closing brace are ignored
        {"{ pop 4 } junk {", {0}, {4}, nullptr},
    };
    for (const Case &c : cases) {
        check(c);
    }
}

TEST(PostScriptFunction, CompileMessages) {
    // Numbers have no exponent form: 1e5 splits into the number 1 and the unknown operator e5.
    // After one block the compiler wants if or a second block, so the closing brace in { 1 { 2 } }
    // is reported as a missing if; after two blocks it wants ifelse.
    struct Msg {
        const char *code;
        const char *message;
    } cases[] = {
        {"{ 1 2 foo }", "Unknown operator 'foo' in PostScript function"},
        {"{ 1e5 }", "Unknown operator 'e5' in PostScript function"},
        {"{ /abc }", "Unknown operator '/abc' in PostScript function"},
        {"{ 1 if }", "Unexpected 'if' in PostScript function stream"},
        {"{ 1 ifelse }", "Unexpected 'ifelse' in PostScript function stream"},
        {"{ 1 { 2 } }", "Expected 'if' in PostScript function stream"},
        {"{ 1 { 2 } { 3 } if }", "Expected 'ifelse' in PostScript function stream"},
        {"{ 1 { 2 } { 3 }", "Unexpected end of PostScript function stream"},
        {"{ 1 { 2 }", "Unexpected end of PostScript function stream"},
        {"{ 1 2", "Unexpected end of PostScript function stream"},
        {"1 { 2 }", "Expected '{' at start of PostScript function"},
        {"", "Expected '{' at start of PostScript function"},
        {"% only a comment", "Expected '{' at start of PostScript function"},
    };
    for (const Msg &c : cases) {
        SCOPED_TRACE(c.code);
        ErrorCollector errors;
        EXPECT_EQ(program(c.code), nullptr);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{c.message});
    }
    ErrorCollector errors;
    ObjectMaker maker;
    Object obj;
    // This dictionary has no Range and is no stream either. The missing range is what gets
    // reported, so that check comes first; the second dictionary has a Range and gets as far as
    // the stream check.
    maker.parse("<< /FunctionType 4 /Domain [0 1] >>", &obj);
    EXPECT_EQ(Function::parse(&obj, 1, 1), nullptr);
    obj.free();
    EXPECT_EQ(errors.last().message, "Type 4 function is missing range");
    maker.parse("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", &obj);
    EXPECT_EQ(Function::parse(&obj, 1, 1), nullptr);
    obj.free();
    EXPECT_EQ(errors.last().message, "Type 4 function isn't a stream");
}

TEST(PostScriptFunction, HostileProgramsFailCleanly) {
    ErrorCollector errors;
    // One level of recursion for each of the 100000 braces could exhaust the call stack, so the
    // compiler has to give up at a depth limit, with a single message.
    std::string code(100000, '{');
    EXPECT_EQ(program("{ " + code), nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"PostScript function blocks nested too deeply"});
    errors.clear();
    // A stream of nothing but numbers is refused once it is far longer
    // than any real program.
    std::string numbers = "{";
    for (int i = 0; i < 300000; ++i) {
        numbers += " 1";
    }
    EXPECT_EQ(program(numbers + " }"), nullptr);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"PostScript function is too long"});
    errors.clear();
    // Nesting that real programs use compiles.
    std::string open, close;
    // Each round adds one more 1 { ... } if around the innermost code. Every condition is the
    // literal 1 and is consumed by its if, which leaves the 7 alone on the stack.
    for (int i = 0; i < 50; ++i) {
        open += " 1 {";
        close += " } if";
    }
    Func f = program("{ pop" + open + " 7" + close + " }");
    ASSERT_NE(f, nullptr) << errors.dump();
    EXPECT_EQ(evaluate(f.get(), {0}), std::vector<double>{7});
}

}  // namespace
