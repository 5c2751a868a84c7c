/*
 * Runs the five encoders over data in memory and checks their exact output, the way back through
 * the matching decoders, and their query methods. A Source supplies the bytes, makeEncoder puts an
 * encoder on top, and readFromReset drains the result; roundTrip adds the decoder before reading.
 * Encoders leave the base stream to its Source, so each test declares the Source first and lets it
 * outlive the chain above it. The input is either written out or generated from fixed seeds.
 */
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/ASCII85Encoder.h"
#include "pdf/ASCII85Stream.h"
#include "pdf/ASCIIHexEncoder.h"
#include "pdf/ASCIIHexStream.h"
#include "pdf/FixedLengthEncoder.h"
#include "pdf/LZWEncoder.h"
#include "pdf/LZWStream.h"
#include "pdf/Object.h"
#include "pdf/RunLengthEncoder.h"
#include "pdf/RunLengthStream.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

using varntest::readFromReset;

namespace {

// Owns the bytes that a MemStream reads.
class Source {
  public:
    // One spare byte keeps the buffer pointer valid for empty data.
    explicit Source(const std::string &s) : bytes(s.begin(), s.end()) {
        bytes.push_back('\0');
        Object dict;
        dict.initNull();
        str.reset(new MemStream(bytes.data(), 0, (unsigned int)s.size(), &dict));
    }
    Stream *get() { return str.get(); }

  private:
    // Declared before str, so it is destroyed after the stream that points into it.
    std::vector<char> bytes;
    std::unique_ptr<MemStream> str;
};

// Builds a string from numbers, so it can hold zero bytes and values above 127, which a plain C
// string would cut short or make hard to read.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) {
        s += (char)b;
    }
    return s;
}

enum EncoderKind { fixedLength, asciiHex, ascii85, runLength, lzw };

// The encoder does not own src (a base stream).
Stream *makeEncoder(EncoderKind kind, Stream *src) {
    switch (kind) {
        case fixedLength:
            // -1 means no limit, so in the shared tests this encoder passes all its input through.
            return new FixedLengthEncoder(src, -1);
        case asciiHex:
            return new ASCIIHexEncoder(src);
        case ascii85:
            return new ASCII85Encoder(src);
        case runLength:
            return new RunLengthEncoder(src);
        case lzw:
            return new LZWEncoder(src);
    }
    return nullptr;
}

std::string encode(EncoderKind kind, const std::string &data) {
    Source src(data);
    std::unique_ptr<Stream> enc(makeEncoder(kind, src.get()));
    return readFromReset(enc.get());
}

// Decodes through the matching decoder, which takes the encoder over.
std::string roundTrip(EncoderKind kind, const std::string &data) {
    Source src(data);
    Stream *enc = makeEncoder(kind, src.get());
    std::unique_ptr<Stream> dec;
    switch (kind) {
        case fixedLength:
            // This encoder does not change the bytes, so there is nothing to decode and it is read
            // directly.
            dec.reset(enc);
            break;
        case asciiHex:
            dec.reset(new ASCIIHexStream(enc));
            break;
        case ascii85:
            dec.reset(new ASCII85Stream(enc));
            break;
        case runLength:
            dec.reset(new RunLengthStream(enc));
            break;
        case lzw:
            dec.reset(new LZWStream(enc, 1, 1, 1, 8, 1));
            break;
    }
    return readFromReset(dec.get());
}

//------------------------------------------------------------------------
// exact output
//------------------------------------------------------------------------

TEST(EncodersTest, FixedLengthEncoderLimits) {
    Source src("0123456789");
    FixedLengthEncoder three(src.get(), 3);
    EXPECT_EQ(readFromReset(&three), "012");
    EXPECT_EQ(three.lookChar(), EOF);

    // The same source serves several encoders in turn. Each readFromReset starts the base stream
    // again, so what the previous encoder consumed does not matter.
    FixedLengthEncoder unlimited(src.get(), -1);
    EXPECT_EQ(readFromReset(&unlimited), "0123456789");

    FixedLengthEncoder zero(src.get(), 0);
    EXPECT_EQ(readFromReset(&zero), "");

    FixedLengthEncoder longer(src.get(), 100);
    EXPECT_EQ(readFromReset(&longer), "0123456789");

    // With a limit of 2, looking must not use up the allowance: both characters can be looked at
    // and then read, and after them lookChar and getChar both report the end although the source
    // has more.
    FixedLengthEncoder look(src.get(), 2);
    look.reset();
    EXPECT_EQ(look.lookChar(), '0');
    EXPECT_EQ(look.getChar(), '0');
    EXPECT_EQ(look.lookChar(), '1');
    EXPECT_EQ(look.getChar(), '1');
    EXPECT_EQ(look.lookChar(), EOF);
    EXPECT_EQ(look.getChar(), EOF);
}

TEST(EncodersTest, ASCIIHexEncoderOutput) {
    EXPECT_EQ(encode(asciiHex, bytes({0x00, 0xff})), "00ff>");
    EXPECT_EQ(encode(asciiHex, ""), ">");
    EXPECT_EQ(encode(asciiHex, "\x12\xab\xcd"), "12abcd>");
    std::string forty;
    for (int i = 0; i < 40; ++i) {
        // A line holds 32 bytes, or 64 digits, so the break comes just before the digits of the
        // 33rd byte.
        forty += (i == 32 ? "\n5a" : "5a");
    }
    EXPECT_EQ(encode(asciiHex, std::string(40, '\x5a')), forty + ">");
    // Exactly one full line: no line break before the end marker.
    std::string full = encode(asciiHex, std::string(32, '\x01'));
    // 32 bytes give 64 digits, and the end marker makes 65.
    EXPECT_EQ(full.size(), 65u);
    EXPECT_EQ(full.find('\n'), std::string::npos);
    EXPECT_EQ(full.back(), '>');
}

TEST(EncodersTest, ASCII85EncoderOutput) {
    // A group of four bytes becomes five digits, and a shorter last group of n bytes becomes n +
    // 1: "A" gives "5l" and "Man" gives "9jqo". The short form 'z' is for a full group of zeros
    // only, so five zero bytes give 'z' and then "!!" for the single byte left over.
    struct {
        std::string in, out;
    } cases[] = {
        {"", "~>"},
        {std::string(4, '\0'), "z~>"},
        {"A", "5l~>"},
        {"Man ", "9jqo^~>"},
        {"Man", "9jqo~>"},
        {std::string(8, '\0'), "zz~>"},
        {bytes({0xff, 0xff, 0xff, 0xff}), "s8W-!~>"},
        {std::string(5, '\0'), "z!!~>"},
    };
    for (const auto &tc : cases) {
        EXPECT_EQ(encode(ascii85, tc.in), tc.out) << tc.in.size();
    }
}

TEST(EncodersTest, ASCII85EncoderBreaksLinesAfter65Characters) {
    // 52 non-zero bytes: 13 groups of 5 digits, exactly one full line.
    std::string out = encode(ascii85, std::string(52, 'x'));
    // The 65 digits are followed by a line break and the two-character end marker. Unlike the hex
    // encoder, this one breaks a full line even when no more data follows.
    ASSERT_EQ(out.size(), 65u + 1 + 2);
    EXPECT_EQ(out[65], '\n');
    EXPECT_EQ(out.substr(66), "~>");

    // 'z' counts as one character of the line.
    out = encode(ascii85, std::string(4 * 70, '\0'));
    EXPECT_EQ(out, std::string(65, 'z') + "\n" + std::string(5, 'z') + "~>");

    std::string longOut = encode(ascii85, std::string(1000, 'q'));
    size_t start = 0;
    // Only lines ended by a break are measured; the last, shorter one is left out.
    for (size_t nl; (nl = longOut.find('\n', start)) != std::string::npos; start = nl + 1) {
        EXPECT_EQ(nl - start, 65u);
    }
}

TEST(EncodersTest, RunLengthEncoderOutput) {
    // A run of n equal bytes is written as 257 - n and the byte, so 5 gives 252 and the longest
    // run, 128, gives 129. A literal piece of n bytes starts with n - 1. A literal stops where a
    // run begins: 1 2 3 3 becomes the piece 1 2 and a run of two 3s. No end marker is written, so
    // empty input gives empty output.
    struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"x", bytes({0, 'x'})},
        {std::string(5, 'a'), bytes({252, 'a'})},
        {bytes({1, 2, 3}), bytes({2, 1, 2, 3})},
        {bytes({1, 2, 2, 2}), bytes({0, 1, 254, 2})},
        {bytes({7, 7}), bytes({255, 7})},
        {bytes({7, 7, 8}), bytes({255, 7, 0, 8})},
        {bytes({1, 2, 3, 3}), bytes({1, 1, 2, 255, 3})},
        {std::string(128, 'r'), bytes({129, 'r'})},
        {std::string(129, 'r'), bytes({129, 'r', 0, 'r'})},
        {std::string(130, 'r'), bytes({129, 'r', 255, 'r'})},
    };
    for (const auto &tc : cases) {
        EXPECT_EQ(encode(runLength, tc.in), tc.out) << tc.in.size();
    }
}

TEST(EncodersTest, RunLengthEncoderLiteralRunsStopAt128) {
    std::string in;
    for (int i = 0; i < 300; ++i) {
        in += (char)(i % 251);
    }
    std::string out = encode(runLength, in);
    // Neighbouring bytes always differ, so there are no runs. The 300 bytes split into 128 + 128 +
    // 44, each piece with a length byte in front: 127 at index 0, 127 at 129 and 43 at 258.
    ASSERT_EQ(out.size(), 300u + 3);
    EXPECT_EQ((unsigned char)out[0], 127);
    EXPECT_EQ((unsigned char)out[129], 127);
    EXPECT_EQ((unsigned char)out[258], 43);
}

// Codes are packed from the high bit down. For "A" they are 100000000, 001000001 and 100000001,
// which with five zero bits at the end make 80 10 60 20. Empty input gets no end code.
TEST(EncodersTest, LZWEncoderOutput) {
    // The clear-table code alone: 100000000, padded.
    EXPECT_EQ(encode(lzw, ""), bytes({0x80, 0x00}));
    // Clear code, the byte's code and the end code: 27 bits in four bytes.
    EXPECT_EQ(encode(lzw, "A"), bytes({0x80, 0x10, 0x60, 0x20}));
    // Clear, 'A', 'B', end: 36 bits.
    EXPECT_EQ(encode(lzw, "AB"), bytes({0x80, 0x10, 0x48, 0x50, 0x10}));
}

// The 54 bits round up to 7 bytes. One code for each byte would need 12 codes, or 108 bits, and
// take 14.
TEST(EncodersTest, LZWEncoderUsesLongestMatches) {
    // 'a' repeated: the codes cover 1, 2, 3, ... bytes, so n codes cover n(n+1)/2 bytes.
    std::string out = encode(lzw, std::string(10, 'a'));
    // Clear, four codes (1 + 2 + 3 + 4 bytes), end: six 9-bit codes, 54 bits.
    EXPECT_EQ(out.size(), 7u);
}

//------------------------------------------------------------------------
// round trips
//------------------------------------------------------------------------

std::string randomBytes(size_t n, unsigned seed, int alphabet) {
    // The seed is fixed, so a failure can be repeated. A small alphabet makes sequences recur,
    // which gives the LZW encoder longer matches than even noise does.
    std::mt19937 rng(seed);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += (char)(rng() % alphabet);
    }
    return s;
}

// Random bytes with long runs mixed in.
std::string runsAndNoise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        if (rng() % 2) {
            // Runs are 1 to 300 bytes long and so often exceed the 128 that one run-length code
            // can cover. The order of the two rng() calls is not fixed by the language, so the
            // data can differ between compilers; tests compare against the input itself, not
            // against stored output.
            s.append(rng() % 300 + 1, (char)(rng() % 256));
        } else {
            for (int i = (int)(rng() % 200); i > 0; --i) {
                s += (char)(rng() % 256);
            }
        }
    }
    // The last piece usually overshoots, so the string is cut to exactly n bytes.
    s.resize(n);
    return s;
}

TEST(EncodersTest, RoundTripThroughDecoders) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "BT /F1 12 Tf 72 " + std::to_string(700 - i % 600) + " Td (line) Tj ET\n";
    }
    const struct {
        const char *name;
        std::string data;
    } inputs[] = {
        {"empty", ""},
        {"one byte", "Q"},
        {"zero bytes", std::string(1001, '\0')},
        {"all byte values",
         [] {
             std::string s;
             for (int i = 0; i < 256; ++i) {
                 s += (char)i;
             }
             return s;
         }()},
        {"random", randomBytes(50000, 1, 256)},
        {"small alphabet", randomBytes(100000, 2, 3)},
        {"runs and noise", runsAndNoise(60000, 3)},
        {"content text", text},
        {"one long run", std::string(70000, 'z')},
    };
    for (EncoderKind kind : {fixedLength, asciiHex, ascii85, runLength, lzw}) {
        for (const auto &in : inputs) {
            std::string back = roundTrip(kind, in.data);
            ASSERT_EQ(back.size(), in.data.size()) << kind << ' ' << in.name;
            // The strings are compared inside EXPECT_TRUE so that a failure prints the encoder and
            // input name, not up to 100000 bytes of data.
            EXPECT_TRUE(back == in.data) << kind << ' ' << in.name;
        }
    }
}

TEST(EncodersTest, LZWRoundTripsThroughTableResets) {
    // Enough distinct sequences to fill the table several times and to move
    // the input buffer along more than once.
    std::string data = randomBytes(300000, 4, 256) + randomBytes(200000, 5, 16);
    EXPECT_EQ(roundTrip(lzw, data), data);
    // Highly repetitive input must compress well.
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "0 0 m 100 100 l S\n";
    }
    // The text has 5000 lines of 18 bytes, 90000 in all, so the output must stay below 18000
    // bytes.
    EXPECT_LT(encode(lzw, text).size(), text.size() / 5);
}

TEST(EncodersTest, EncodersChain) {
    std::string data = runsAndNoise(5000, 9);
    Source src(data);
    // Each encoder owns the encoder below it; the base stream stays with us.
    Stream *chain = new ASCII85Encoder(new LZWEncoder(new RunLengthEncoder(src.get())));
    std::unique_ptr<Stream> dec(
        new RunLengthStream(new LZWStream(new ASCII85Stream(chain), 1, 1, 1, 8, 1)));
    EXPECT_EQ(readFromReset(dec.get()), data);
}

TEST(EncodersTest, ReadingTwiceAfterReset) {
    std::string data = runsAndNoise(20000, 11);
    for (EncoderKind kind : {fixedLength, asciiHex, ascii85, runLength, lzw}) {
        Source src(data);
        std::unique_ptr<Stream> enc(makeEncoder(kind, src.get()));
        std::string first = readFromReset(enc.get());
        // Equal output means that reset() clears everything an encoder carries along, such as a
        // partly delivered group, the place in the line or the LZW table.
        EXPECT_EQ(readFromReset(enc.get()), first) << kind;
    }
}

TEST(EncodersTest, LookCharMatchesGetChar) {
    std::string data = runsAndNoise(3000, 12);
    for (EncoderKind kind : {fixedLength, asciiHex, ascii85, runLength, lzw}) {
        Source src(data);
        std::unique_ptr<Stream> enc(makeEncoder(kind, src.get()));
        std::string expected = readFromReset(enc.get());
        enc->reset();
        std::string out;
        for (int c; (c = enc->lookChar()) != EOF;) {
            // Looking twice in a row must give the same character, and getChar must then return
            // that one, also where an encoder moves on to its next group.
            ASSERT_EQ(enc->lookChar(), c) << kind;
            ASSERT_EQ(enc->getChar(), c) << kind;
            out += (char)c;
        }
        EXPECT_EQ(enc->getChar(), EOF) << kind;
        EXPECT_EQ(out, expected) << kind;
    }
}

//------------------------------------------------------------------------
// queries
//------------------------------------------------------------------------

TEST(EncodersTest, QueriesAndCopy) {
    struct {
        EncoderKind kind;
        const char *message;
        // False for the two encoders whose output is plain text, even over a source that is not
        // binary; the others can put out any byte value.
        int binary;
    } cases[] = {
        {fixedLength, "Called copy() on FixedLengthEncoder", true},
        {asciiHex, "Called copy() on ASCIIHexEncoder", false},
        {ascii85, "Called copy() on ASCII85Encoder", false},
        {runLength, "Called copy() on RunLengthEncoder", true},
        {lzw, "Called copy() on LZWEncoder", true},
    };
    for (const auto &tc : cases) {
        Source src("data");
        std::unique_ptr<Stream> enc(makeEncoder(tc.kind, src.get()));
        EXPECT_TRUE(enc->isEncoder());
        EXPECT_EQ(enc->getKind(), streamOther);
        EXPECT_EQ(enc->getPSFilter(2, "", false), nullptr);
        EXPECT_EQ(enc->isBinary(false), tc.binary) << tc.message;
        EXPECT_EQ(enc->getNextStream(), src.get());

        // Created just before copy(), so the count covers the report from that call alone. An
        // encoder cannot be copied: the call reports an error and returns null.
        varntest::ErrorCollector errs;
        EXPECT_EQ(enc->copy(), nullptr);
        EXPECT_EQ(errs.count(), 1);
        EXPECT_TRUE(errs.contains(tc.message)) << tc.message;
    }
}

}  // namespace
