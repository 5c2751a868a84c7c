/*
 * Decodes short encoded strings held in memory and compares the bytes, the number of diagnostics
 * and the stream properties with fixed expectations. A table of inputs runs through byte reads,
 * block reads, mixed reads, and a second pass after a reset or on a copy, so one row checks the
 * same answer by several routes. The separate tests that follow cover what a table row can't
 * express: message text, the report cap, PostScript filter text, and where the source stands after
 * the end marker. An ErrorCollector is created before decoding starts, so that it sees the
 * diagnostics.
 */
#include "pdf/ASCII85Stream.h"
#include "pdf/ASCIIHexStream.h"
#include "pdf/RunLengthStream.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "pdf/Object.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

using varntest::readBlocks;
using varntest::readMixed;
using varntest::readRest;

namespace {

enum DecoderKind { hexDecoder, a85Decoder, rlDecoder };

// A decoder over a memory copy of input; the input outlives the streams.
struct Decoder {
    // Declared before str because members are destroyed in reverse order: the stream that points
    // into this buffer goes first. Copying or moving a Decoder would leave the stream pointing
    // into another object's string.
    std::string input;
    std::unique_ptr<Stream> str;

    Decoder(DecoderKind kind, const std::string &in) : input(in) {
        Object none;
        none.initNull();
        // An empty input is passed as a null pointer with length 0, so the decoders are also run
        // over a source with no bytes at all.
        Stream *mem = new MemStream(input.empty() ? nullptr : &input[0], 0,
                                    (unsigned int)input.size(), &none);
        switch (kind) {
            case hexDecoder:
                str.reset(new ASCIIHexStream(mem));
                break;
            case a85Decoder:
                str.reset(new ASCII85Stream(mem));
                break;
            case rlDecoder:
                str.reset(new RunLengthStream(mem));
                break;
        }
        // The reset comes before the first read, so a test can read from str as soon as the
        // constructor returns.
        str->reset();
    }
};

// One row of the table. For the run-length rows, a length byte below 128 copies that many bytes
// plus one, 128 ends the data, and a larger one repeats the next byte 257 minus length times: 2 a
// b c 254 x 128 gives abc and then three x. The name becomes part of the test name, so it must be
// unique and made of letters, digits or underscores.
struct DecodeCase {
    const char *name;
    DecoderKind kind;
    std::string input;
    std::string expected;
    int errors;  // diagnostics expected while decoding once
};

// Builds a string from byte values, including 0 and values above 127. A string made from a C
// literal would stop at the first zero byte, so rows with zeros need this.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) {
        s += (char)b;
    }
    return s;
}

// clang-format off
const DecodeCase decodeCases[] = {
    {"HexHello",          hexDecoder, "48 65 6C6C 6F>",   "Hello", 0},
    {"HexOddFinalDigit",  hexDecoder, "486>",             "\x48\x60", 0},
    {"HexIllegalChar",    hexDecoder, "48G5>",            "\x48\x05", 1},
    {"HexLowerCase",      hexDecoder, "6a6B>",            "jk", 0},
    {"HexNoEndMarker",    hexDecoder, "4865",             bytes({0x48, 0x65, 0}), 0},
    {"HexNoEndOddDigit",  hexDecoder, "486",              bytes({0x48, 0}), 0},
    {"HexEmpty",          hexDecoder, ">",                "", 0},
    {"HexEmptySource",    hexDecoder, "",                 bytes({0}), 0},
    {"HexSpaceKinds",     hexDecoder, "\t4\n8\r\f\v6 5>",  "\x48\x65", 0},
    {"HexNulIsIllegal",   hexDecoder, bytes({'4', 0, '>'}), "\x40", 1},
    {"HexDataAfterEnd",   hexDecoder, "41>42",            "A", 0},
    {"HexTwoIllegal",     hexDecoder, "zz41>",            bytes({0, 'A'}), 2},
    {"A85Hello",          a85Decoder, "87cURD]j7BEbo80~>", "Hello world!", 0},
    {"A85Zeros",          a85Decoder, "z~>",              bytes({0, 0, 0, 0}), 0},
    {"A85EmptyEnd",       a85Decoder, "~>",               "", 0},
    {"A85EmptySource",    a85Decoder, "",                 "", 0},
    {"A85TwoCharGroup",   a85Decoder, "@:B~>",            "ab", 0},
    {"A85TwoCharAtEOF",   a85Decoder, "@:B",              "ab", 0},
    {"A85ThreeCharGroup", a85Decoder, "@:E^~>",           "abc", 0},
    {"A85FourCharAtEOF",  a85Decoder, "@:E^",             "abc", 0},
    {"A85FullGroup",      a85Decoder, "@:E_W~>",          "abcd", 0},
    {"A85OneCharGroup",   a85Decoder, "@~>",              "", 0},
    {"A85MaxGroup",       a85Decoder, "s8W-!~>",          bytes({255, 255, 255, 255}), 0},
    {"A85SpacesInGroup",  a85Decoder, bytes({'@', 0, ':', '\t', 'E', '\n', '_', '\f', '\r', ' ', 'W', '~', '>'}),
                                                          "abcd", 0},
    {"A85ZThenGroup",     a85Decoder, "z@:E_W~>",         bytes({0, 0, 0, 0, 'a', 'b', 'c', 'd'}), 0},
    {"A85NoGreaterSign",  a85Decoder, "@:E_W~",           "abcd", 0},
    {"A85Overflowing",    a85Decoder, "uuuuu~>",          bytes({0x08, 0x78, 0x0e, 0xc4}), 0},
    {"RLMixedRuns",       rlDecoder,  bytes({2, 'a', 'b', 'c', 254, 'x', 128}), "abcxxx", 0},
    {"RLEndsAt128",       rlDecoder,  bytes({0, 'a', 128, 0, 'b'}), "a", 0},
    {"RLEndsAtEOF",       rlDecoder,  bytes({1, 'a', 'b'}), "ab", 0},
    {"RLLongestRepeat",   rlDecoder,  bytes({129, 'q', 128}), std::string(128, 'q'), 0},
    {"RLLongestLiteral",  rlDecoder,  bytes({127}) + std::string(128, 'L') + bytes({128}),
                                                          std::string(128, 'L'), 0},
    {"RLTruncatedLiteral", rlDecoder, bytes({4, 'a', 'b'}), bytes({'a', 'b', 255, 255, 255}), 0},
    {"RLTruncatedRepeat", rlDecoder,  bytes({254}),       bytes({255, 255, 255}), 0},
    {"RLEmpty",           rlDecoder,  "",                 "", 0},
};
// clang-format on

class ASCIIDecoders : public ::testing::TestWithParam<DecodeCase> {};

// The overflow row shows the arithmetic being pinned down: each u is digit 84, so uuuuu is 85^5 -
// 1 = 4437053124, which modulo 2^32 is 142085828, or the bytes 08 78 0e c4, with no diagnostic.
TEST_P(ASCIIDecoders, ByteReadsDecode) {
    const DecodeCase &tc = GetParam();
    varntest::ErrorCollector errs;
    Decoder dec(tc.kind, tc.input);
    EXPECT_EQ(readRest(dec.str.get()), tc.expected);
    // Checked right after the one full pass, since another decoding of the same input would add
    // its own reports to the count.
    EXPECT_EQ(errs.count(), tc.errors);
    // The end of data is sticky.
    EXPECT_EQ(dec.str->getChar(), EOF);
    EXPECT_EQ(dec.str->lookChar(), EOF);
}

TEST_P(ASCIIDecoders, BlockAndMixedReadsMatchByteReads) {
    const DecodeCase &tc = GetParam();
    varntest::ErrorCollector errs;
    // The small sizes split four-byte groups and runs at different places, 64 cuts the 128-byte
    // runs in half, and 4096 asks for more than any row produces. Each size gets a new decoder, so
    // no state carries over.
    for (int blockSize : {1, 2, 3, 7, 64, 4096}) {
        Decoder dec(tc.kind, tc.input);
        EXPECT_EQ(readBlocks(dec.str.get(), blockSize), tc.expected) << blockSize;
        // A request for zero bytes must return 0 without touching the null buffer, here with the
        // data already used up.
        EXPECT_EQ(dec.str->getBlock(nullptr, 0), 0);
    }
    Decoder dec(tc.kind, tc.input);
    EXPECT_EQ(readMixed(dec.str.get()), tc.expected);
}

TEST_P(ASCIIDecoders, ResetAndCopyDecodeAgain) {
    const DecodeCase &tc = GetParam();
    varntest::ErrorCollector errs;
    Decoder dec(tc.kind, tc.input);
    // The first pass drains the decoder, so the reset that follows has to clear an end-of-data
    // state and not just a fresh one.
    readRest(dec.str.get());
    dec.str->reset();
    EXPECT_EQ(readRest(dec.str.get()), tc.expected);
    // The copy is taken from a stream that has reached its end and gets its own reset before
    // reading. Being declared after dec, it is destroyed before the input buffer that dec owns.
    std::unique_ptr<Stream> copy(dec.str->copy());
    copy->reset();
    EXPECT_EQ(copy->getKind(), dec.str->getKind());
    EXPECT_EQ(readRest(copy.get()), tc.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ASCIIDecoders, ::testing::ValuesIn(decodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ASCIIHexStream, IllegalCharacterMessageNamesTheByte) {
    varntest::ErrorCollector errs;
    Decoder dec(hexDecoder, "48G5>");
    readRest(dec.str.get());
    // Stops the test here if nothing was reported, because the last report is read below.
    ASSERT_EQ(errs.count(), 1);
    EXPECT_TRUE(errs.contains(errSyntaxError, "Illegal character <47> in ASCIIHex stream"));
    EXPECT_EQ(errs.last().pos, 4);  // the source position just after the bad pair
}

TEST(ASCIIHexStream, IllegalCharactersReportsAreCappedPerPass) {
    varntest::ErrorCollector errs;
    Decoder dec(hexDecoder, "4G" + std::string(1000, 'x') + "41>");
    // An illegal character still fills a digit place: 4G is one byte, the 1000 x are 500 bytes and
    // 41 is one more, 502 in all. The cap limits the reports and not the output.
    EXPECT_EQ(readRest(dec.str.get()).size(), 502u);
    EXPECT_EQ(errs.count(), maxIllegalReports);
    EXPECT_TRUE(errs.contains("Illegal character <47> in ASCIIHex stream"));
    // The report counter restarts with the reset, so the second pass adds another full quota to
    // the same collector.
    dec.str->reset();
    EXPECT_EQ(readRest(dec.str.get()).size(), 502u);
    EXPECT_EQ(errs.count(), 2 * maxIllegalReports);
}

// The table-driven tests are registered under the prefix Cases/, so these plain tests with the
// same suite name form a suite of their own.
TEST(ASCIIDecoders, ReportTheirKind) {
    EXPECT_EQ(Decoder(hexDecoder, "").str->getKind(), streamASCIIHex);
    EXPECT_EQ(Decoder(a85Decoder, "").str->getKind(), streamASCII85);
    EXPECT_EQ(Decoder(rlDecoder, "").str->getKind(), streamRunLength);
}

TEST(ASCIIDecoders, PostScriptFilterExpressions) {
    struct {
        DecoderKind kind;
        const char *expected;
    } cases[] = {
        {hexDecoder, "  /ASCIIHexDecode filter\n"},
        {a85Decoder, "  /ASCII85Decode filter\n"},
        {rlDecoder, "  /RunLengthDecode filter\n"},
    };
    for (const auto &tc : cases) {
        Decoder dec(tc.kind, "");
        // Language level 1 has no such filters, so the answer is null; level 2 gives a line that
        // starts with the indent passed in. The returned string belongs to the caller.
        EXPECT_EQ(dec.str->getPSFilter(1, "  ", true), nullptr);
        GString *ps = dec.str->getPSFilter(2, "  ", true);
        ASSERT_NE(ps, nullptr);
        EXPECT_STREQ(ps->getChars(), tc.expected);
        delete ps;
    }
}

TEST(ASCIIDecoders, TextDecodersAskTheirSourceForText) {
    // A memory stream answers with the question it was asked.
    EXPECT_FALSE(Decoder(hexDecoder, "").str->isBinary(true));
    // Both text decoders put false to their source although they were asked with true, while the
    // run-length decoder puts true although it was asked with false, as its output bytes come from
    // binary data.
    EXPECT_FALSE(Decoder(a85Decoder, "").str->isBinary(true));
    EXPECT_TRUE(Decoder(rlDecoder, "").str->isBinary(false));
}

TEST(ASCIIHexStream, StopsReadingTheSourceAtTheEndMarker) {
    // Inline image data is followed by more content: the decoder must not
    // consume bytes after '>'.
    Decoder dec(hexDecoder, "41>EI");
    // Asking for 64 bytes when only one is available tempts a block read to run ahead; the next
    // source byte must still be the E after the marker.
    EXPECT_EQ(readBlocks(dec.str.get(), 64), "A");
    Stream *src = dec.str->getNextStream();
    EXPECT_EQ(src->getChar(), 'E');
}

TEST(RunLengthStream, StopsReadingTheSourceAtTheEndMarker) {
    // The length byte 128 is the end marker here, so the source must be left at the E that follows
    // it.
    Decoder dec(rlDecoder, bytes({0, 'a', 128, 'E', 'I'}));
    EXPECT_EQ(readBlocks(dec.str.get(), 64), "a");
    EXPECT_EQ(dec.str->getNextStream()->getChar(), 'E');
}

TEST(ASCII85Stream, LongInputRoundTrip) {
    // Every byte value in every group position.
    std::string data;
    // 1031 is 257 groups of four and a last group of three. Multiplying by 7 runs through all 256
    // values in 256 steps, and adding i / 256 shifts them by one per round; without the shift,
    // each value would keep the same group position, as 256 is a multiple of four.
    for (int i = 0; i < 1031; ++i) {
        data += (char)((i * 7 + i / 256) & 0xff);
    }
    std::string enc;
    for (size_t i = 0; i < data.size(); i += 4) {
        size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            // The first byte is the most significant one, and missing bytes of a short last group
            // count as zero.
            v = (v << 8) | (k < n ? (unsigned char)data[i + k] : 0);
        }
        char digits[5];
        // The remainders come out lowest digit first, so the array is filled from its end. The
        // group abcd, 0x61626364, becomes @:E_W.
        for (int k = 4; k >= 0; --k) {
            digits[k] = (char)('!' + v % 85);
            v /= 85;
        }
        // A group of n bytes needs n + 1 digits, so the three bytes at the end are written as four
        // characters.
        enc.append(digits, n + 1);
        enc += '\n';
    }
    enc += "~>";
    Decoder dec(a85Decoder, enc);
    EXPECT_EQ(readBlocks(dec.str.get(), 100), data);
}

}  // namespace
