// PDF functions: parsing with its messages, and the published values of the
// identity, sampled, exponential and stitching kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Function.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"
#include "support/BitString.h"
#include "support/ErrorCollector.h"
#include "support/FunctionEval.h"
#include "support/ObjectMaker.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::evaluate;
using varntest::ObjectMaker;

namespace {

// Function::parse and copy return raw pointers that the caller owns; wrapping them at once frees
// them even when an assertion leaves the test early.
typedef std::unique_ptr<Function> Func;

// Returns null when parsing fails. The parsed object and its maker are gone by the time the caller
// evaluates the function, so the result must not depend on either. An nOut of -1 accepts whatever
// number of outputs the function turns out to have.
Func parseText(const std::string &text, int nIn, int nOut) {
    ObjectMaker maker;
    Object obj;
    maker.parse(text, &obj);
    Func f(Function::parse(&obj, nIn, nOut));
    obj.free();
    return f;
}

// The stream counterpart of parseText, needed for sampled functions because their table is the
// stream data. The object is freed before the function is used, so the samples must have been
// decoded during the parse.
Func parseStream(const std::string &dictEntries, const std::string &data, int nIn, int nOut) {
    ObjectMaker maker;
    Object obj;
    maker.stream(dictEntries, data, &obj);
    Func f(Function::parse(&obj, nIn, nOut));
    obj.free();
    return f;
}

// Samples packed most significant bit first, rows not aligned.
std::string packSamples(const std::vector<uint32_t> &samples, int bits) {
    varntest::BitString b;
    for (uint32_t s : samples) {
        b.put(s, bits);
    }
    return b.bytes();
}

// Compares within 1e-9, since interpolation and powers are rounded. A failed size check returns
// from this helper alone, so the calling test goes on with its next case.
void expectOutputs(Function *f, const std::vector<double> &in, const std::vector<double> &want) {
    std::vector<double> out = evaluate(f, in);
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // NaN is not near anything, itself included, so an expected NaN needs its own test.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(out[i])) << "output " << i;
        } else {
            EXPECT_NEAR(out[i], want[i], 1e-9) << "output " << i;
        }
    }
}

//------------------------------------------------------------------------
// parse
//------------------------------------------------------------------------

TEST(Function, IdentityByName) {
    ErrorCollector errors;
    Func f = parseText("/Identity", 3, 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getType(), -1);
    EXPECT_EQ(f->getInputSize(), 3);
    EXPECT_EQ(f->getDomainMax(2), 1);
    EXPECT_FALSE(f->getHasRange());
    // The inputs 7 and -1 lie outside the reported domain of 0 to 1 and still come back unchanged:
    // identity does not clip.
    expectOutputs(f.get(), {0.25, 7, -1}, {0.25, 7, -1});
    Func copy(f->copy());
    expectOutputs(copy.get(), {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5});
    EXPECT_EQ(errors.count(), 0);
}

TEST(Function, ParseMessages) {
    // Rows that expect a C0 or C1 complaint pass -1 for nOut, so that the output count check does
    // not fail first. A missing C0 or C1 counts as a one-element array, which is why C0 [0 0]
    // without a C1 is refused for the length of C1.
    struct Case {
        const char *text;
        int nIn, nOut;
        const char *message;
    } cases[] = {
        {"/Identity", 1, 3, "Invalid use of identity function"},
        {"/identity", 1, 1, "Expected function dictionary or stream"},
        {"/IdentityX", 1, 1, "Expected function dictionary or stream"},
        {"5", 1, 1, "Expected function dictionary or stream"},
        {"<< /Domain [0 1] >>", 1, 1, "Function type is missing or wrong type"},
        {"<< /FunctionType 2.0 /Domain [0 1] /N 1 >>", 1, 1,
         "Function type is missing or wrong type"},
        {"<< /FunctionType 1 /Domain [0 1] >>", 1, 1, "Unimplemented function type (1)"},
        {"<< /FunctionType 2 /N 1 >>", 1, 1, "Function is missing domain"},
        {"<< /FunctionType 2 /Domain [0 /a] /N 1 >>", 1, 1,
         "Illegal value in function domain array"},
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 (x)] /N 1 >>", 1, 1,
         "Illegal value in function range array"},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", 1, 2,
         "Incorrect number of function inputs or outputs"},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", 2, 1,
         "Incorrect number of function inputs or outputs"},
        {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", 1, 1,
         "Type 0 function is missing range"},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", 1, 1,
         "Type 0 function isn't a stream"},
        {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>", 2, 1,
         "Exponential function with more than one input"},
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C0 [0 0] /N 1 >>", 1, -1,
         "Function's C0 array is wrong length"},
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /N 1 >>", 1, -1,
         "Function's C0 array is wrong length"},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 /x] /C1 [1 1] /N 1 >>", 1, -1,
         "Illegal value in function C0 array"},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>", 1, -1,
         "Function's C1 array is wrong length"},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /N 1 >>", 1, -1,
         "Function's C1 array is wrong length"},
        {"<< /FunctionType 2 /Domain [0 1] /C1 [true] /N 1 >>", 1, -1,
         "Illegal value in function C1 array"},
        {"<< /FunctionType 2 /Domain [0 1] /N /x >>", 1, 1, "Function has missing or invalid N"},
        {"<< /FunctionType 3 /Domain [0 1 0 1] >>", 2, 1,
         "Stitching function with more than one input"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>", 1, 1,
         "Missing 'Functions' entry in stitching function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCollector errors;
        EXPECT_EQ(parseText(c.text, c.nIn, c.nOut), nullptr);
        // The last message is compared, so a row pins down the error that ended the parse. The
        // collector is created anew for each row and cannot hold a message from the row before.
        EXPECT_EQ(errors.last().message, c.message) << errors.dump();
        EXPECT_EQ(errors.last().category, errSyntaxError);
    }
}

TEST(Function, DomainAndRangeSizes) {
    // Builds an array of n pairs, with a lone 0 at the end when odd is set: pairs(2, true) gives
    // "[ 0 1 0 1 0]".
    auto pairs = [](int n, bool odd) {
        std::string s = "[";
        for (int i = 0; i < n; ++i) {
            s += " 0 1";
        }
        return s + (odd ? " 0]" : "]");
    };
    ErrorCollector errors;
    // 65 elements: 32 inputs, the odd one ignored; 66 are refused.
    EXPECT_EQ(parseText("<< /FunctionType 4 /Domain " + pairs(32, true) + " >>", 32, 1), nullptr);
    // The missing range is noticed after the domain has been read, so this message shows that 32
    // inputs were accepted.
    EXPECT_EQ(errors.last().message, "Type 4 function is missing range");
    EXPECT_EQ(parseText("<< /FunctionType 4 /Domain " + pairs(33, false) + " >>", 33, 1), nullptr);
    EXPECT_EQ(errors.last().message, "Functions with more than 32 inputs are unsupported");
    EXPECT_EQ(
        parseText("<< /FunctionType 4 /Domain [0 1] /Range " + pairs(33, false) + " >>", 1, -1),
        nullptr);
    EXPECT_EQ(errors.last().message, "Functions with more than 32 outputs are unsupported");
}

//------------------------------------------------------------------------
// sampled
//------------------------------------------------------------------------

// The same three-sample curve at every sample width.
TEST(Function, SampledWidths) {
    for (int bits : {1, 2, 4, 8, 12, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        // Shifting a 32-bit value by 32 is undefined, so the full width is written out. For 4 bits
        // the shift gives 16 - 1 = 15.
        uint32_t max = bits == 32 ? 0xffffffffu : (1u << bits) - 1;
        ErrorCollector errors;
        Func f = parseStream(
            "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] "
            "/BitsPerSample " +
                std::to_string(bits),
            packSamples({max, 0, max}, bits), 1, 1);
        ASSERT_NE(f, nullptr) << errors.dump();
        EXPECT_EQ(f->getType(), 0);
        // Size 3 puts the samples at inputs 0, 0.5 and 1. Input 0.25 lands halfway between the
        // first two and gives (1 + 0) / 2 = 0.5. Inputs -3 and 2 are clipped to the ends of the
        // domain, where the output is 1.
        struct {
            double in, out;
        } points[] = {{0, 1}, {0.25, 0.5}, {0.5, 0}, {0.75, 0.5}, {1, 1}, {-3, 1}, {2, 1}};
        for (auto &p : points) {
            SCOPED_TRACE(p.in);
            expectOutputs(f.get(), {p.in}, {p.out});
        }
    }
}

TEST(Function, SampledPublishedPoints) {
    ErrorCollector errors;
    // The explicit length 2 is needed because the first byte is zero; built from the bare literal,
    // the string would be empty.
    Func f = parseStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8",
                         std::string("\x00\xff", 2), 1, 1);
    ASSERT_NE(f, nullptr) << errors.dump();
    expectOutputs(f.get(), {0.25}, {0.25});
    expectOutputs(f.get(), {1}, {1});
    expectOutputs(f.get(), {2}, {1});
    // A NaN input must not reach the table index. It gives the value at the lower end of the
    // domain, which is 0 here.
    expectOutputs(f.get(), {NAN}, {0});
    EXPECT_EQ(errors.count(), 0);
}

// Raw 8-bit values, with Decode = Range = [0 255] so outputs are the samples.
const char *rawRange(int outputs) {
    // The strings are static, so the returned pointer stays valid after the call. Each slot is
    // filled on first use and then left alone, which keeps earlier pointers good. The argument
    // must be below 4; rawRange(2) gives "/Range [ 0 255 0 255]".
    static std::string s[4];
    if (s[outputs].empty()) {
        s[outputs] = "/Range [";
        for (int i = 0; i < outputs; ++i) {
            s[outputs] += " 0 255";
        }
        s[outputs] += "]";
    }
    return s[outputs].c_str();
}

TEST(Function, SampledSeveralInputs) {
    // The first input varies fastest in the sample list, and the outputs of one grid point are
    // adjacent. For (0.5, 0.25) the two rows give 50 and 150, and 0.75 * 50 + 0.25 * 150 = 75.
    // With three inputs, (1, 0, 1) is grid point 1 + 0 + 4 = 5, whose outputs are 80 and 8. Under
    // Encode [2 0], input 0.75 becomes position 2 - 1.5 = 0.5, halfway between 10 and 20.
    struct Case {
        const char *dict;
        std::vector<uint32_t> samples;
        int nIn, nOut;
        std::vector<double> in, out;
    } cases[] = {
        // bilinear: (g0, g1) = (0,0) 0, (1,0) 100, (0,1) 50, (1,1) 250
        {"/Domain [0 1 0 1] /Size [2 2]", {0, 100, 50, 250}, 2, 1, {0.5, 0.25}, {75}},
        {"/Domain [0 1 0 1] /Size [2 2]", {0, 100, 50, 250}, 2, 1, {1, 1}, {250}},
        {"/Domain [0 1 0 1] /Size [2 2]", {0, 100, 50, 250}, 2, 1, {1, 0}, {100}},
        // a single sample along input 0: only input 1 matters
        {"/Domain [0 1 0 1] /Size [1 2]", {10, 30}, 2, 1, {0.9, 0.5}, {20}},
        {"/Domain [0 1 0 1] /Size [1 2]", {10, 30}, 2, 1, {0.1, 1}, {30}},
        // three inputs, two outputs: the centre is the mean of the corners
        {"/Domain [0 1 0 1 0 1] /Size [2 2 2]",
         {0, 8, 16, 8, 32, 8, 48, 8, 64, 8, 80, 8, 96, 8, 112, 8},
         3,
         2,
         {0.5, 0.5, 0.5},
         {56, 8}},
        {"/Domain [0 1 0 1 0 1] /Size [2 2 2]",
         {0, 8, 16, 8, 32, 8, 48, 8, 64, 8, 80, 8, 96, 8, 112, 8},
         3,
         2,
         {1, 0, 1},
         {80, 8}},
        // Domain [0 10] with Size 3: input 5 is the middle sample
        {"/Domain [0 10] /Size [3]", {0, 200, 0}, 1, 1, {5}, {200}},
        // Encode reverses the table
        {"/Domain [0 1] /Size [3] /Encode [2 0]", {10, 20, 30}, 1, 1, {0}, {30}},
        {"/Domain [0 1] /Size [3] /Encode [2 0]", {10, 20, 30}, 1, 1, {0.75}, {15}},
        // an Encode of the wrong length falls back to [0 Size-1]
        {"/Domain [0 1] /Size [3] /Encode [2 0 1]", {10, 20, 30}, 1, 1, {0}, {10}},
        // Decode inverts; a Decode of the wrong length falls back to the Range
        {"/Domain [0 1] /Size [2] /Decode [255 0]", {55, 255}, 1, 1, {0}, {200}},
        {"/Domain [0 1] /Size [2] /Decode [255 0 1]", {55, 255}, 1, 1, {0}, {55}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        ErrorCollector errors;
        Func f = parseStream(
            std::string("/FunctionType 0 /BitsPerSample 8 ") + rawRange(c.nOut) + " " + c.dict,
            packSamples(c.samples, 8), c.nIn, c.nOut);
        ASSERT_NE(f, nullptr) << errors.dump();
        expectOutputs(f.get(), c.in, c.out);
        // The copy must carry over the sizes, Encode and Decode as well as the table, so it is
        // held to the same outputs.
        Func copy(f->copy());
        expectOutputs(copy.get(), c.in, c.out);
    }
}

// Rows of 4-bit samples are not byte-aligned: with three samples a row,
// the second row starts in the middle of a byte.
TEST(Function, SampledRowsAreNotAligned) {
    ErrorCollector errors;
    // The domain matches the grid, so inputs are sample positions and no interpolation takes
    // place. The six samples are 1 to 6; input (0, 1) is index 0 + 1 * 3 = 3, the low half of the
    // second byte, which holds 4. A reader that skipped to the next byte after each row would find
    // 5 there.
    Func f = parseStream(
        "/FunctionType 0 /BitsPerSample 4 /Domain [0 2 0 1] /Range [0 15] "
        "/Size [3 2]",
        "\x12\x34\x56", 2, 1);
    ASSERT_NE(f, nullptr) << errors.dump();
    expectOutputs(f.get(), {0, 1}, {4});
    expectOutputs(f.get(), {2, 1}, {6});
    expectOutputs(f.get(), {2, 0}, {3});
}

TEST(Function, SampledCache) {
    ErrorCollector errors;
    // The test needs getSamples, which belongs to the sampled class. The cast relies on
    // FunctionType 0 producing that class.
    auto *f = static_cast<SampledFunction *>(
        parseStream("/FunctionType 0 /BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [2]",
                    std::string("\x00\xff", 2), 1, 1)
            .release());
    ASSERT_NE(f, nullptr);
    // Takes back the ownership given up by release; f stays a plain alias for the rest of the
    // test.
    Func owner(f);
    // The lower Domain corner was evaluated while building, so changing the
    // table does not show there until another input pushes it out.
    f->getSamples()[0] = 0.5;
    expectOutputs(f, {0}, {0});
    // Evaluating another input replaces the remembered one, so the next call for 0 has to read the
    // changed table and returns 0.5.
    expectOutputs(f, {1}, {1});
    expectOutputs(f, {0}, {0.5});
    f->getSamples()[1] = 0;
    expectOutputs(f, {0}, {0.5});
    // NaN is treated like the lower end of the domain, so it gives the same 0.5 as input 0.
    expectOutputs(f, {NAN}, {0.5});
    // The changed second sample shows at once. Had the earlier result for input 1 still been
    // remembered next to that for 0, this would return 1.
    expectOutputs(f, {1}, {0});
}

TEST(Function, SampledMessages) {
    // Seventeen inputs are one more than a sampled function takes, yet below the general limit of
    // 32, so the message comes from the sampled kind itself.
    std::string pairs17;
    for (int i = 0; i < 17; ++i) {
        pairs17 += " 0 1";
    }
    // The stream has two bytes in each row. The last rows separate three size checks: 2000 * 2000
    // * 2000 is 8,000,000,000 and does not fit a 32-bit int, 268000000 fits but is over the table
    // limit, and 200000 is within that limit but far more than two bytes can fill.
    struct Case {
        std::string dict;
        int nIn;
        const char *message;
    } cases[] = {
        {"/Domain [0 1] /Range [0 1] /BitsPerSample 8", 1,
         "Function has missing or invalid size array"},
        {"/Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8", 1,
         "Function has missing or invalid size array"},
        {"/Domain [0 1] /Range [0 1] /Size [2.0] /BitsPerSample 8", 1,
         "Illegal value in function size array"},
        {"/Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8", 1,
         "Illegal non-positive value in function size array"},
        {"/Domain [0 1] /Range [0 1] /Size [2]", 1,
         "Function has missing or invalid BitsPerSample"},
        {"/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3", 1,
         "Function has missing or invalid BitsPerSample"},
        {"/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 0", 1,
         "Function has missing or invalid BitsPerSample"},
        {"/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 64", 1,
         "Function has missing or invalid BitsPerSample"},
        {"/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0 /a]", 1,
         "Illegal value in function encode array"},
        {"/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Decode [0 /a]", 1,
         "Illegal value in function decode array"},
        {"/Domain [" + pairs17 + "] /Range [0 1] /Size [2] /BitsPerSample 8", 17,
         "Sampled functions with more than 16 inputs are unsupported"},
        {"/Domain [0 1 0 1 0 1] /Range [0 1] /Size [2000 2000 2000] /BitsPerSample 8", 3,
         "Integer overflow in sampled function setup"},
        // a few bytes cannot ask for a table of any size
        {"/Domain [0 1] /Range [0 1] /Size [268000000] /BitsPerSample 8", 1,
         "Sampled function table is too large (268000000 samples)"},
        {"/Domain [0 1] /Range [0 1] /Size [200000] /BitsPerSample 8", 1,
         "Sampled function data is too short for its size array"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        ErrorCollector errors;
        EXPECT_EQ(parseStream("/FunctionType 0 " + c.dict, "\x01\x02", c.nIn, 1), nullptr);
        EXPECT_EQ(errors.last().message, c.message) << errors.dump();
    }
    ErrorCollector errors;
    // This case stands outside the table because the loop wraps its rows in a stream, while the
    // error needs a plain dictionary.
    EXPECT_EQ(parseText("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
                        "/BitsPerSample 8 >>",
                        1, 1),
              nullptr);
    EXPECT_EQ(errors.last().message, "Type 0 function isn't a stream");
}

// Data shorter than the table reads as zero samples (small tables only).
TEST(Function, SampledShortData) {
    ErrorCollector errors;
    Func f = parseStream("/FunctionType 0 /BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [2]",
                         "\xff", 1, 1);
    ASSERT_NE(f, nullptr);
    expectOutputs(f.get(), {0}, {1});
    expectOutputs(f.get(), {1}, {0});
    // A table of 1000 samples at 16 bits would need 2000 bytes and gets none, and it is still
    // accepted without a message. A table of 200000 samples is refused for the same shortage in
    // SampledMessages.
    Func big = parseStream(
        "/FunctionType 0 /BitsPerSample 16 /Domain [0 1] /Range [0 1] "
        "/Size [1000]",
        "", 1, 1);
    ASSERT_NE(big, nullptr);
    expectOutputs(big.get(), {0.5}, {0});
    EXPECT_EQ(errors.count(), 0);
}

//------------------------------------------------------------------------
// exponential
//------------------------------------------------------------------------

TEST(Function, Exponential) {
    // Each output is C0 + x^N * (C1 - C0), with x clipped to the domain first; C0 defaults to 0
    // and C1 to 1. With Domain [0.5 4] and N -1, input 0.1 becomes 0.5 and gives 2. With C0 [2]
    // alone, input 0.5 gives 2 + 0.5 * (1 - 2) = 1.5. In the row with a Range, the raw outputs 20
    // and 10 are clipped to 12 and 10. A negative base with N 0.5 gives NaN, and clipping to a
    // Range must leave it NaN.
    struct Case {
        const char *dict;
        double in;
        std::vector<double> out;
    } cases[] = {
        {"/Domain [0 1] /N 2", 0.5, {0.25}},
        {"/Domain [0 1] /N 0.5", 0.25, {0.5}},
        {"/Domain [0 1] /N 1", 7, {1}},
        {"/Domain [0 1] /N 1", -7, {0}},
        {"/Domain [-1 1] /N 2", -0.5, {0.25}},
        {"/Domain [-1 1] /N 3", -0.5, {-0.125}},
        {"/Domain [-1 1] /N 0.5", -1, {NAN}},
        {"/Domain [-1 1] /Range [0 1] /N 0.5", -1, {NAN}},
        {"/Domain [0.5 4] /N -1", 2, {0.5}},
        {"/Domain [0.5 4] /N -1", 0.1, {2}},
        {"/Domain [0 1] /C0 [0 1] /C1 [1 0] /N 1", 0.25, {0.25, 0.75}},
        {"/Domain [0 1] /C0 [10 20] /C1 [20 10] /N 2 /Range [0 12 0 100]", 1, {12, 10}},
        {"/Domain [0 1] /C0 [2] /N 1", 0.5, {1.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        SCOPED_TRACE(c.in);
        ErrorCollector errors;
        // The number of outputs differs from row to row, so -1 is passed and the size check in
        // expectOutputs verifies it.
        Func f = parseText(std::string("<< /FunctionType 2 ") + c.dict + " >>", 1, -1);
        ASSERT_NE(f, nullptr) << errors.dump();
        EXPECT_EQ(f->getType(), 2);
        expectOutputs(f.get(), {c.in}, c.out);
        Func copy(f->copy());
        expectOutputs(copy.get(), {c.in}, c.out);
    }
}

//------------------------------------------------------------------------
// stitching
//------------------------------------------------------------------------

const char *twoLines =
    "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
    "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
    "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>] >>";

TEST(Function, Stitching) {
    ErrorCollector errors;
    Func f = parseText(twoLines, 1, 1);
    ASSERT_NE(f, nullptr) << errors.dump();
    EXPECT_EQ(f->getType(), 3);
    // Input 0.25 is rescaled from [0, 0.5] to [0, 1], so the first line receives 0.5. A bound
    // belongs to the interval on its right: 0.5 starts the second line at 10, while 0.4999 is
    // still on the first. Inputs -1 and 2 are clipped to the domain before an interval is chosen.
    struct {
        double in, out;
    } points[] = {{0.25, 0.5}, {0.5, 10}, {0.75, 15}, {-1, 0}, {2, 20}, {0.4999, 0.9998}};
    Func copy(f->copy());
    for (auto &p : points) {
        SCOPED_TRACE(p.in);
        expectOutputs(f.get(), {p.in}, {p.out});
        expectOutputs(copy.get(), {p.in}, {p.out});
    }
    // Equal bounds give a zero scale: the subfunction's encode start.
    Func flat = parseText(
        "<< /FunctionType 3 /Domain [0 1] /Bounds [1] /Encode [0.3 1 0 1] "
        "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
        1, 1);
    ASSERT_NE(flat, nullptr);
    // The first interval is the whole domain, mapped to [0.3, 1]: 0.3 + 0.5 * 0.7 = 0.65.
    expectOutputs(flat.get(), {0.5}, {0.65});
    // Input 1 falls into the second interval, which runs from 1 to 1. Dividing by its width would
    // not give a usable number, so the result is the second function at its encode start, 0.
    expectOutputs(flat.get(), {1}, {0});
    EXPECT_EQ(errors.count(), 0);
}

TEST(Function, StitchingMessages) {
    // exp has one output and exp2 has two, so joining them triggers the check for incompatible
    // subfunctions.
    const std::string exp = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    const std::string exp2 = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>";
    // Two functions need one bound and four encode numbers; the rows below break one of these at a
    // time and leave the others valid.
    auto stitch = [](const std::string &funcs, const char *bounds, const char *encode) {
        return "<< /FunctionType 3 /Domain [0 1] /Functions [" + funcs + "] /Bounds [" + bounds +
               "] /Encode [" + encode + "] >>";
    };
    const std::string two = exp + " " + exp;
    struct Case {
        std::string text;
        int nOut;
        const char *message;
    } cases[] = {
        {stitch(two, "", "0 1 0 1"), 1, "Missing or invalid 'Bounds' entry in stitching function"},
        {stitch(two, "/a", "0 1 0 1"), 1, "Invalid type in 'Bounds' array in stitching function"},
        {stitch(two, "0.5", "0 1 0"), 1, "Missing or invalid 'Encode' entry in stitching function"},
        {stitch(two, "0.5", "0 1 0 /b"), 1, "Invalid type in 'Encode' array in stitching function"},
        {stitch(exp + " " + exp2, "0.5", "0 1 0 1"), -1,
         "Incompatible subfunctions in stitching function"},
        {stitch(exp + " 7", "0.5", "0 1 0 1"), 1, "Expected function dictionary or stream"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCollector errors;
        EXPECT_EQ(parseText(c.text, 1, c.nOut), nullptr);
        EXPECT_EQ(errors.last().message, c.message) << errors.dump();
        // A refused subfunction also ends the parse of the function around it, and that must not
        // add a second message. The row with the subfunction 7 depends on this.
        EXPECT_EQ(errors.count(), 1);
    }
}

// Wraps a linear function in the given number of stitching functions; nested(0) is the bare linear
// one. With one subfunction there are no bounds, and Encode [0 1] passes the input on unchanged,
// so the value survives any accepted depth.
std::string nested(int levels) {
    std::string f = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    for (int i = 0; i < levels; ++i) {
        f = "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" + f + "] >>";
    }
    return f;
}

TEST(Function, StitchingDepth) {
    ErrorCollector errors;
    Func ok = parseText(nested(8), 1, 1);
    ASSERT_NE(ok, nullptr) << errors.dump();
    expectOutputs(ok.get(), {0.25}, {0.25});
    // One level more than the accepted eight is refused. Nothing here refers to itself: the loop
    // message is given on depth alone, so deep but finite nesting gets it too.
    EXPECT_EQ(parseText(nested(9), 1, 1), nullptr);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"Loop detected in function objects"});
}

TEST(Function, StitchingWidth) {
    std::string many;
    for (int i = 0; i < funcMaxParsed; ++i) {
        many += " /Identity";
    }
    std::string bounds, encode;
    // A stitching function of k parts takes k - 1 bounds and k encode pairs, so both strings must
    // follow funcMaxParsed for the parse to reach the limit on functions and not stop at a length
    // check.
    for (int i = 0; i < funcMaxParsed - 1; ++i) {
        bounds += " 0.5";
    }
    for (int i = 0; i < funcMaxParsed; ++i) {
        encode += " 0 1";
    }
    ErrorCollector errors;
    // Identity entries are not counted; dictionaries are.
    Func f = parseText("<< /FunctionType 3 /Domain [0 1] /Functions [" + many + "] /Bounds [" +
                           bounds + "] /Encode [" + encode + "] >>",
                       1, 1);
    EXPECT_NE(f, nullptr) << errors.dump();
    std::string dicts;
    for (int i = 0; i < funcMaxParsed; ++i) {
        dicts += " << /FunctionType 2 /Domain [0 1] /N 1 >>";
    }
    // The bounds and encode strings are the ones accepted above, so the change from names to
    // dictionaries is what causes the refusal.
    EXPECT_EQ(parseText("<< /FunctionType 3 /Domain [0 1] /Functions [" + dicts + "] /Bounds [" +
                            bounds + "] /Encode [" + encode + "] >>",
                        1, 1),
              nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Too many functions in one function object"});
}

// Eight levels, each referring eight times to the next: without a total
// budget this is 8^8 subfunctions from a few hundred bytes.
TEST(Function, StitchingSharedReferences) {
    // Objects 10 to 17 are the eight levels and object 18 is the linear function at the bottom;
    // level 7 refers to 11 + 7 = 18. Eight levels are within the depth limit, as StitchingDepth
    // shows, so it is the count of functions that has to stop this parse.
    std::map<int, std::string> objects;
    for (int level = 0; level < 8; ++level) {
        std::string refs;
        for (int i = 0; i < 8; ++i) {
            refs += " " + std::to_string(11 + level) + " 0 R";
        }
        objects[10 + level] = "<< /FunctionType 3 /Domain [0 1] /Functions [" + refs +
                              "] /Bounds [0.1 0.2 0.3 0.4 0.5 0.6 0.7] "
                              "/Encode [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] >>";
    }
    objects[18] = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    // The references are resolved through the document while parsing, so it must stay alive until
    // the parse returns.
    varntest::MemDoc doc(varntest::objectsDocument("", objects));
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    Object obj;
    doc->getXRef()->fetch(10, 0, &obj);
    Func f(Function::parse(&obj, 1, 1));
    obj.free();
    EXPECT_EQ(f, nullptr);
    // Exactly one message is expected: once the budget is spent, the parse must give up at all
    // levels without each one reporting again.
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Too many functions in one function object"});
}

// One large table referred to many times costs its size each time: the
// total one parse may decode is bounded.
TEST(Function, StitchingSharedSampleTable) {
    const int size = 300000;
    // At one bit a sample, 300000 samples take 37500 bytes, so the data covers the whole table and
    // the short-data check does not interfere.
    std::string data(size / 8, '\0');
    std::map<int, std::string> objects;
    objects[11] = "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [" + std::to_string(size) +
                  "] /BitsPerSample 1 /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                  data + "\nendstream";
    std::string refs, bounds, encode;
    for (int i = 0; i < 20; ++i) {
        refs += " 11 0 R";
        // The first pass adds no bound, which leaves 19 bounds for 20 functions.
        bounds += i ? " 0.5" : "";
        encode += " 0 1";
    }
    objects[10] = "<< /FunctionType 3 /Domain [0 1] /Functions [" + refs + "] /Bounds [" + bounds +
                  "] /Encode [" + encode + "] >>";
    varntest::MemDoc doc(varntest::objectsDocument("", objects));
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    Object obj;
    doc->getXRef()->fetch(11, 0, &obj);
    // The table is parsed once by itself to show that its size is acceptable. The refusal below
    // must then come from the total, which would be 20 * 300000 = 6,000,000 samples.
    Func single(Function::parse(&obj, 1, 1));
    obj.free();
    EXPECT_NE(single, nullptr) << errors.dump();
    doc->getXRef()->fetch(10, 0, &obj);
    Func f(Function::parse(&obj, 1, 1));
    obj.free();
    EXPECT_EQ(f, nullptr);
    // The number in the message is the size of the table that went over the total, not the total
    // itself. As the list has a single entry, the separate parse of object 11 reported nothing.
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"Sampled function table is too large "
                                                          "(300000 samples)"});
}

// Copies share the decoded table and outlive the original.
TEST(Function, SampledCopiesShareTheTable) {
    Func f = parseStream("/FunctionType 0 /BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [3]",
                         std::string("\x00\xff\x00", 3), 1, 1);
    ASSERT_NE(f, nullptr);
    Func copy(f->copy());
    // Equal pointers prove that copying does not duplicate the samples, so a change made through
    // one function's table is visible to the others.
    EXPECT_EQ(static_cast<SampledFunction *>(copy.get())->getSamples(),
              static_cast<SampledFunction *>(f.get())->getSamples());
    // The original goes first, then the first copy, so the table must live until its last user is
    // gone. Freeing it along with the original would leave the second copy reading released
    // memory.
    f.reset();
    Func second(copy->copy());
    copy.reset();
    // Input 0.25 is halfway between the samples 0 and 255, which gives 0.5, and 0.5 hits the
    // middle sample. Both need the table to be intact after two owners were destroyed.
    expectOutputs(second.get(), {0.25}, {0.5});
    expectOutputs(second.get(), {0.5}, {1});
}

}  // namespace
