/*
 * Checks the LZW decoder against plain data run through an encoder, and against streams put
 * together code by code with BitString. The LZW fixture holds the encoded bytes, builds the stream
 * over them and resets it, so a test can read at once with readRest or readBlocks. An
 * ErrorCollector in scope tells a quiet end of data from a complaint. In the streams built by hand
 * 256 clears the table, 257 ends the data and the first table entry is 258.
 */
#include "pdf/LZWStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "pdf/Object.h"
#include "support/BitString.h"
#include "support/ErrorCollector.h"
#include "support/LzwEncoder.h"
#include "support/TestDocs.h"

namespace {

using varntest::BitString;
using varntest::lzwEncode;
using varntest::LZWOptions;
using varntest::readBlocks;
using varntest::readRest;

// input is declared before str because the MemStream points into it: it is built first and
// destroyed last.
struct LZW {
    std::string input;
    std::unique_ptr<Stream> str;

    explicit LZW(const std::string &in, int early = 1, int predictor = 1, int columns = 1,
                 int colors = 1, int bits = 8)
        : input(in) {
        Object none;
        none.initNull();
        Stream *mem = new MemStream(&input[0], 0, (unsigned int)input.size(), &none);
        // early is the second parameter of the fixture but the last one of LZWStream.
        str.reset(new LZWStream(mem, predictor, columns, colors, bits, early));
        str->reset();
    }
};

// The unsigned arithmetic wraps in a defined way, so the same n and seed give the same bytes on
// every run. Adding "repeat" can overshoot n by as many as six bytes, hence the resize at the end.
std::string varied(size_t n, uint32_t seed) {
    std::string s;
    uint32_t x = seed;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so bits 16 to 30 are used.
        unsigned r = (x >> 16) & 0x7fff;
        // A small alphabet with repeats: long sequences build up in the table.
        s += (char)('a' + r % 5);
        if (r % 11 == 0) {
            s += "repeat";
        }
    }
    s.resize(n);
    return s;
}

TEST(LZWStream, RoundTrips) {
    struct Case {
        const char *name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"oneByte", "A"},
        {"repeatedPrefix", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"text", "-----A---B the quick brown fox jumps over the lazy dog -----A---B"},
        {"allBytes",
         [] {
             std::string s;
             for (int rep = 0; rep < 3; ++rep) {
                 for (int i = 0; i < 256; ++i) {
                     s += (char)i;
                 }
             }
             return s;
         }()},
        // Enough distinct sequences to fill the table several times over.
        {"tableFills", varied(200000, 3)},
        {"zeros", std::string(300000, '\0')},
    };
    for (int early : {0, 1}) {
        for (const Case &c : cases) {
            varntest::ErrorCollector errors;
            LZWOptions o;
            o.early = early;
            std::string enc = lzwEncode(c.data, o);
            // The temporary LZW lives until the end of the full expression, so the raw stream
            // pointer stays valid while it is read.
            EXPECT_EQ(readRest(LZW(enc, early).str.get()), c.data) << c.name << " early " << early;
            // A code may expand to many bytes, so blocks of 1000 bytes, and of 1 byte below, can
            // end inside a sequence; the decoder has to resume there without losing or repeating
            // anything.
            EXPECT_EQ(readBlocks(LZW(enc, early).str.get(), 1000), c.data) << c.name;
            EXPECT_EQ(readBlocks(LZW(enc, early).str.get(), 1), c.data) << c.name;
            EXPECT_EQ(errors.count(), 0) << c.name << errors.dump();
        }
    }
}

TEST(LZWStream, WrongEarlyChangeGarblesOnlyAfterTheWidthChange) {
    std::string data = varied(5000, 8);
    LZWOptions o;
    o.early = 1;
    std::string enc = lzwEncode(data, o);
    varntest::ErrorCollector errors;
    // The encoder widens its codes one code sooner than this decoder expects, so from the first
    // 10-bit code on the decoder splits the bits in the wrong places.
    std::string out = readRest(LZW(enc, 0).str.get());
    EXPECT_NE(out, data);
    // The first 200 codes are 9 bits wide either way.
    EXPECT_EQ(out.substr(0, 200), data.substr(0, 200));
}

TEST(LZWStream, WidthChangesWhereEarlyChangeSays) {
    // Single-byte codes only, so the n-th code decodes to the n-th byte.  With
    // EarlyChange 1 code 254 (counting from 0 after the clear) is the first of
    // 10 bits; with EarlyChange 0 code 255 is.
    for (int early : {0, 1}) {
        // The first code after a clear adds no entry and each later one adds one, so after 254
        // codes the next free entry is 258 + 253 = 511. Early change widens there, one entry
        // ahead; otherwise the width changes at 512, one code later.
        int firstWide = early ? 254 : 255;
        BitString w;
        std::string expect;
        w.put(256, 9);
        for (int i = 0; i < 300; ++i) {
            // Values below 200 cannot be taken for the clear code, the end code or a table entry.
            // The 300 codes bring the table to entry 557, short of the next width change, so the
            // end code has 10 bits too.
            int code = i % 200;
            w.put(code, i < firstWide ? 9 : 10);
            expect += (char)code;
        }
        w.put(257, 10);
        varntest::ErrorCollector errors;
        EXPECT_EQ(readRest(LZW(w.bytes(), early).str.get()), expect) << early;
        EXPECT_EQ(errors.count(), 0) << errors.dump();
    }
}

TEST(LZWStream, NoLeadingClearAndNoEndCode) {
    varntest::ErrorCollector errors;
    LZWOptions o;
    o.leadingClear = false;
    o.endCode = false;
    std::string data = "abababababcabcabcabc";
    // Without a leading clear the decoder has to start with an empty table of its own, and without
    // an end code it has to take the end of the input as a normal end, with no report.
    EXPECT_EQ(readRest(LZW(lzwEncode(data, o)).str.get()), data);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(LZWStream, EndCodeEndsTheDataEvenWithMoreBytes) {
    varntest::ErrorCollector errors;
    BitString w;
    w.put(256, 9);
    w.put('h', 9);
    w.put('i', 9);
    w.put(257, 9);
    // If the decoder read on after 257, these two letters would follow "hi" in the output.
    w.put('x', 9);
    w.put('y', 9);
    EXPECT_EQ(readRest(LZW(w.bytes()).str.get()), "hi");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(LZWStream, CodeEqualToNextCode) {
    BitString w;
    w.put(256, 9);
    w.put('a', 9);
    w.put(258, 9);  // not in the table yet: "a" + 'a'
    w.put(259, 9);  // "aa" + 'a'
    w.put(257, 9);
    // The three codes give "a", "aa" and "aaa". Entries 258 and 259 are each defined by the very
    // code that uses them: the previous sequence plus its own first letter.
    EXPECT_EQ(readRest(LZW(w.bytes()).str.get()), "aaaaaa");
}

TEST(LZWStream, CodeBeyondTheTable) {
    varntest::ErrorCollector errors;
    BitString w;
    w.put(256, 9);
    w.put('o', 9);
    w.put('k', 9);
    w.put(300, 9);  // next code is 259
    w.put('z', 9);
    w.put(257, 9);
    std::string enc = w.bytes();
    // The bad code ends the data: what was decoded before it is kept, and the valid 'z' after it
    // is not delivered.
    EXPECT_EQ(readRest(LZW(enc).str.get()), "ok");
    EXPECT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_TRUE(errors.contains(errSyntaxError, "Bad LZW stream - unexpected code"))
        << errors.dump();
    // This decode runs after the count has been checked, so a report of its own does not disturb
    // that count.
    EXPECT_EQ(readBlocks(LZW(enc).str.get(), 64), "ok");
}

TEST(LZWStream, FullTableWithoutClearCode) {
    // 4000 codes of 12 bits each without a clear: past code 4096 the decoder
    // complains, clears its table and goes on.
    varntest::ErrorCollector errors;
    BitString w;
    int next = 258;
    int width = 9;
    std::string expect;
    for (int i = 0; i < 5000; ++i) {
        int code = 'a' + i % 26;
        w.put(code, width);
        expect += (char)code;
        // next mirrors the decoder's next free entry. The first code has no predecessor and so
        // adds nothing; after that next is 258 + i, which passes 4096 at i = 3839 and ends the
        // loop.
        if (i > 0 && next <= 4096) {
            ++next;
        }
        if (next > 4096) {
            break;
        }
        // The + 1 is the early change, which the fixture uses by default: once next is 511 the
        // following code has 10 bits. The width stays at 12 however full the table gets.
        width = next + 1 >= 2048 ? 12 : next + 1 >= 1024 ? 11 : next + 1 >= 512 ? 10 : 9;
    }
    // The next code is still read with 12 bits; the complaint then clears the
    // table, so the end code that follows has 9.
    w.put('Z', 12);
    w.put(257, 9);
    std::string out = readRest(LZW(w.bytes()).str.get());
    EXPECT_TRUE(errors.contains("Bad LZW stream - expected clear-table code")) << errors.dump();
    // The complaint costs no data: the 'Z' that meets the full table still comes out.
    EXPECT_EQ(out, expect + "Z");
}

TEST(LZWStream, TruncatedData) {
    varntest::ErrorCollector errors;
    std::string data = varied(20000, 4);
    std::string enc = lzwEncode(data);
    // Zero bytes or one hold no complete 9-bit code, and two bytes hold a single one. The other
    // cuts fall in the middle of the data and just before its end.
    for (size_t cut : {0ul, 1ul, 2ul, enc.size() / 2, enc.size() - 2}) {
        std::string out = readRest(LZW(enc.substr(0, cut)).str.get());
        EXPECT_LE(out.size(), data.size());
        // Comparing out.size() bytes tests for a prefix: a cut may shorten the output but not
        // change it.
        EXPECT_EQ(data.compare(0, out.size(), out), 0) << cut;
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(LZWStream, RandomCodesNeverMisbehave) {
    varntest::ErrorCollector errors;
    uint32_t x = 17;
    for (int round = 0; round < 200; ++round) {
        std::string junk;
        for (int i = 0; i < 3000; ++i) {
            x = x * 1664525u + 1013904223u;
            junk += (char)(x >> 24);
        }
        // Keep the codes small early on so that decoding goes deep.
        LZW l(junk, round % 2);
        std::string out = round % 3 ? readRest(l.str.get()) : readBlocks(l.str.get(), 333);
        // 3000 bytes hold at most 2666 codes of 9 bits, and a table entry is one byte longer than
        // an earlier sequence, so none exceeds about 4000 bytes. That gives under 11 million
        // bytes, far below this limit. Reports are not counted, since junk may well cause them.
        EXPECT_LT(out.size(), 100000000u);
    }
}

TEST(LZWStream, BombCheck) {
    std::string enc = lzwEncode(std::string(60000000, 'a'));
    // Makes sure that the input is extreme enough to test with: more than 200 bytes out for each
    // byte in.
    ASSERT_LT(enc.size(), 60000000u / 200);
    {
        varntest::ErrorCollector errors;
        std::string out = readBlocks(LZW(enc).str.get(), 1 << 20);
        EXPECT_TRUE(errors.contains(errSyntaxError, "Decompression bomb in LZW stream"))
            << errors.dump();
        EXPECT_LE(out.size(), 50000000u);
        // The 4096 bytes of slack are about the longest sequence a table of 12-bit codes can hold,
        // so the output may stop that much before the limit.
        EXPECT_GE(out.size(), 50000000u - 4096);
    }
    {
        varntest::ErrorCollector errors;
        LZW l(enc);
        l.str->disableDecompressionBombChecking();
        EXPECT_EQ(readBlocks(l.str.get(), 1 << 20).size(), 60000000u);
        EXPECT_EQ(errors.count(), 0) << errors.dump();
        // The copy does not take over the switched-off check. No report had been made up to this
        // point, so the one found below comes from reading dup.
        std::unique_ptr<Stream> dup(l.str->copy());
        dup->reset();
        readBlocks(dup.get(), 1 << 20);
        EXPECT_TRUE(errors.contains("Decompression bomb in LZW stream")) << errors.dump();
    }
}

TEST(LZWStream, ResetCopyAndQueries) {
    std::string data = varied(30000, 6);
    LZW l(lzwEncode(data));
    std::string head(100, '\0');
    ASSERT_EQ(l.str->getBlock(&head[0], 100), 100);
    EXPECT_EQ(l.str->lookChar(), (unsigned char)data[100]);
    // The copy is taken in the middle of the data, yet after its own reset() it delivers
    // everything from the first byte. The original can be rewound in the same way.
    std::unique_ptr<Stream> dup(l.str->copy());
    dup->reset();
    EXPECT_EQ(readRest(dup.get()), data);
    l.str->reset();
    EXPECT_EQ(readBlocks(l.str.get(), 777), data);

    EXPECT_EQ(l.str->getKind(), streamLZW);
    EXPECT_TRUE(l.str->hasStrongCompression());
    EXPECT_TRUE(l.str->isBinary(false));
    std::unique_ptr<GString> ps(l.str->getPSFilter(2, " ", false));
    ASSERT_TRUE(ps);
    EXPECT_STREQ(ps->getChars(), " << >> /LZWDecode filter\n");
    // LZWDecode is a PostScript level 2 filter, so level 1 gets none. At level 2 the EarlyChange
    // entry appears just for 0, as 1 is the default.
    EXPECT_EQ(l.str->getPSFilter(1, " ", false), nullptr);
    LZW late(lzwEncode(data), 0);
    ps.reset(late.str->getPSFilter(2, "", false));
    ASSERT_TRUE(ps);
    EXPECT_STREQ(ps->getChars(), "<< /EarlyChange 0 >> /LZWDecode filter\n");
}

TEST(LZWStream, WithPredictor) {
    // Two PNG Sub rows of four bytes.
    std::string rows = std::string("\x01\x01\x01\x01\x01\x01\x0a\x00\x00\x00", 10);
    LZW l(lzwEncode(rows), 1, 11, 4, 1, 8);
    EXPECT_EQ(readRest(l.str.get()), std::string("\x01\x02\x03\x04\x0a\x0a\x0a\x0a", 8));
    std::unique_ptr<Stream> dup(l.str->copy());
    dup->reset();
    // Blocks of three bytes end inside the four-byte rows, so the predictor has to keep its place
    // between calls.
    EXPECT_EQ(readBlocks(dup.get(), 3), std::string("\x01\x02\x03\x04\x0a\x0a\x0a\x0a", 8));
    EXPECT_EQ(l.str->getPSFilter(2, "", false), nullptr);
}

}  // namespace
