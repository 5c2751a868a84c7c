#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/JArithmeticDecoder.h"
#include "pdf/Stream.h"
#include "support/Corpus.h"
#include "support/MQEncoder.h"
#include "support/TestDocs.h"

namespace {

using varntest::MQEncoder;

// Points the decoder at str, limited to len bytes or without limit.
void attach(JArithmeticDecoder &dec, Stream *str, bool limited, int len) {
    if (limited) {
        dec.setStream(str, len);
    } else {
        dec.setStream(str);
    }
}

// The decisions coded over contexts i % nContexts, and how many bytes the
// encoder had written when it came to decision mark.
std::string encodeDecisions(const std::vector<int> &d, int nContexts, size_t mark,
                            size_t *emittedAtMark) {
    MQEncoder enc(nContexts);
    for (size_t i = 0; i < d.size(); ++i) {
        if (i == mark) {
            *emittedAtMark = enc.emitted();
        }
        enc.encodeBit(d[i], (unsigned int)(i % (size_t)nContexts));
    }
    return enc.flush();
}

std::vector<unsigned char> hexBytes(const std::string &line) {
    std::istringstream s(line);
    std::vector<unsigned char> bytes;
    std::string h;
    while (s >> h) {
        bytes.push_back((unsigned char)std::stoul(h, nullptr, 16));
    }
    return bytes;
}

// The encoded and decoded bytes of the standard's test sequence.
bool readTestSequence(std::string *encoded, std::string *decoded) {
    std::string dir = varntest::corpusDir();
    if (dir.empty()) {
        return false;
    }
    std::ifstream f(dir + "/../codecs/mq-test-sequence.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::string *target = nullptr;
        if (line.rfind("encoded:", 0) == 0) {
            target = encoded;
        } else if (line.rfind("decoded:", 0) == 0) {
            target = decoded;
        }
        if (target) {
            std::vector<unsigned char> b = hexBytes(line.substr(8));
            target->assign(b.begin(), b.end());
        }
    }
    return !encoded->empty() && !decoded->empty();
}

TEST(JArithmeticDecoder, DecodesTheStandardTestSequence) {
    std::string encoded, decoded;
    if (!readTestSequence(&encoded, &decoded)) {
        GTEST_SKIP() << "codecs/mq-test-sequence.txt not found beside the checkout";
    }
    ASSERT_EQ(encoded.size(), 30u);
    ASSERT_EQ(decoded.size(), 32u);
    for (bool limited : {false, true}) {
        std::unique_ptr<Stream> str(varntest::memStream(encoded));
        str->reset();
        JArithmeticDecoderStats stats(1);
        JArithmeticDecoder dec;
        attach(dec, str.get(), limited, (int)encoded.size());
        dec.start();
        std::string out;
        for (size_t i = 0; i < decoded.size(); ++i) {
            out += (char)dec.decodeByte(0, &stats);
        }
        EXPECT_EQ(out, decoded) << "limited " << limited;
    }
    // The test encoder makes the same bytes, so its round trips below are
    // checked against the standard too.
    MQEncoder enc(1);
    for (unsigned char byte : decoded) {
        for (int i = 7; i >= 0; --i) {
            enc.encodeBit((byte >> i) & 1, 0);
        }
    }
    EXPECT_EQ(enc.flush(), encoded);
}

TEST(JArithmeticDecoder, IntegersRoundTrip) {
    // clang-format off
    const long long values[] = {0, 1, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, 4437, 65535,
                                -1, -3, -4, -19, -20, -84, -339, -340, -4436, -100000,
                                INT_MAX, -(long long)INT_MAX, INT_MIN};
    // clang-format on
    MQEncoder enc(512);
    for (long long v : values) {
        enc.encodeInt(v);
    }
    enc.encodeInt(0, true);
    enc.encodeInt(7);
    std::string data = enc.flush();
    std::unique_ptr<Stream> str(varntest::memStream(data));
    str->reset();
    JArithmeticDecoderStats stats(512);
    JArithmeticDecoder dec;
    dec.setStream(str.get());
    dec.start();
    for (long long v : values) {
        int x = 12345;
        ASSERT_EQ(dec.decodeInt(&x, &stats), 1) << v;
        EXPECT_EQ(x, (int)v);
    }
    int x = 99;
    EXPECT_EQ(dec.decodeInt(&x, &stats), 0);
    EXPECT_EQ(x, 99);
    EXPECT_EQ(dec.decodeInt(&x, &stats), 1);
    EXPECT_EQ(x, 7);
}

TEST(JArithmeticDecoder, SymbolIDsRoundTrip) {
    struct {
        unsigned int codeLen;
        unsigned int id;
    } cases[] = {{0, 0}, {1, 1}, {1, 0}, {3, 5}, {7, 100}, {10, 1023}, {10, 0}, {12, 2049}};
    MQEncoder enc(1 << 13);
    for (const auto &tc : cases) {
        enc.encodeIAID(tc.id, tc.codeLen);
    }
    std::string data = enc.flush();
    std::unique_ptr<Stream> str(varntest::memStream(data));
    str->reset();
    JArithmeticDecoderStats stats(1 << 13);
    JArithmeticDecoder dec;
    dec.setStream(str.get());
    dec.start();
    for (const auto &tc : cases) {
        EXPECT_EQ(dec.decodeIAID(tc.codeLen, &stats), tc.id) << tc.codeLen;
    }
    // A table too small for the code length decodes nothing.
    JArithmeticDecoderStats small(4);
    EXPECT_EQ(dec.decodeIAID(5, &small), 0u);
    EXPECT_EQ(dec.decodeIAID(40, &stats), 0u);
}

TEST(JArithmeticDecoder, RunsOutOfDataWithoutFailing) {
    for (const std::string &data : {std::string(), std::string(40, '\0')}) {
        std::unique_ptr<Stream> str(varntest::memStream(data));
        str->reset();
        JArithmeticDecoderStats stats(512);
        JArithmeticDecoder dec;
        dec.setStream(str.get());
        dec.start();
        for (int i = 0; i < 2000; ++i) {
            int bit = dec.decodeBit((unsigned int)i % 512, &stats);
            ASSERT_TRUE(bit == 0 || bit == 1);
        }
        int x;
        dec.decodeInt(&x, &stats);
        EXPECT_GE(dec.getByteCounter(), (int)data.size());
    }
}

TEST(JArithmeticDecoder, MarkerStopsReadingOnlyInUnlimitedMode) {
    std::string data("\x12\x34\xff\x90\x55\x66\x77\x88", 8);
    for (bool limited : {false, true}) {
        std::unique_ptr<Stream> str(varntest::memStream(data));
        str->reset();
        JArithmeticDecoderStats stats(1);
        JArithmeticDecoder dec;
        attach(dec, str.get(), limited, (int)data.size());
        dec.resetByteCounter();
        dec.start();
        for (int i = 0; i < 400; ++i) {
            dec.decodeBit(0, &stats);
        }
        // Unlimited: FF 90 stay unconsumed (buf0, buf1); limited: all of the
        // data is taken as data.
        EXPECT_EQ(dec.getByteCounter(), limited ? (int)data.size() : 4) << limited;
    }
}

// Random decisions over a few contexts.
std::vector<int> decisions(int n, unsigned int seed) {
    std::vector<int> d;
    unsigned int r = seed;
    for (int i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        d.push_back(((r >> 16) % 7) < 2);
    }
    return d;
}

// One coded unit in two stretches with other data between them: the decoder
// reads the first decisions from the first stretch, skips to the second and
// must go on exactly where it stood.
TEST(JArithmeticDecoder, CodedUnitContinuesAcrossStretches) {
    const int n = 3000;
    std::vector<int> d = decisions(n, 17);
    const std::string junk = "other code-block data";
    int checked = 0;
    for (int n1 : {300, 1500, 2700}) {
        size_t emittedAtN1 = 0;
        std::string coded = encodeDecisions(d, 4, (size_t)n1, &emittedAtN1);
        for (size_t split = emittedAtN1 + 3; split + 1 < coded.size(); split += 7) {
            std::string data = coded.substr(0, split) + junk + coded.substr(split);
            std::unique_ptr<Stream> str(varntest::memStream(data));
            str->reset();
            JArithmeticDecoderStats stats(4);
            JArithmeticDecoder dec;
            dec.setStream(str.get(), (int)split);
            dec.resetByteCounter();
            dec.start();
            std::vector<int> out;
            for (int i = 0; i < n1; ++i) {
                out.push_back(dec.decodeBit((unsigned int)i % 4, &stats));
            }
            dec.cleanup();
            ASSERT_EQ(dec.getByteCounter(), (int)split);
            std::string between;
            for (size_t i = 0; i < junk.size(); ++i) {
                between += (char)str->getChar();
            }
            ASSERT_EQ(between, junk) << "split " << split;
            dec.restart((int)(coded.size() - split));
            for (int i = n1; i < n; ++i) {
                out.push_back(dec.decodeBit((unsigned int)i % 4, &stats));
            }
            ASSERT_EQ(out, d) << "n1 " << n1 << " split " << split;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

// Decodes decisions d (decision i in context contextOf(i)) from a codeword cut
// into two stretches at each split from `before` bytes ahead of the bytes of
// the first `first` decisions to `after` bytes past them, for each first in
// firsts.  A cut is a truncation point when those decisions decode right with
// 0xFF filler in place of the second stretch (an encoder picks such cuts);
// there restart() must replace the filler with the real bytes so that every
// later decision decodes right too.  Returns the number of truncation points.
template <typename ContextOf>
int checkRestartsAfterFiller(const std::vector<int> &d, int nContexts, ContextOf contextOf,
                             const std::vector<int> &firsts, size_t before, size_t after) {
    int truncationPoints = 0;
    for (int first : firsts) {
        MQEncoder enc(nContexts);
        size_t emittedAtFirst = 0;
        for (size_t i = 0; i < d.size(); ++i) {
            if (i == (size_t)first) {
                emittedAtFirst = enc.emitted();
            }
            enc.encodeBit(d[i], contextOf(i));
        }
        std::string coded = enc.flush();
        size_t from = emittedAtFirst > before ? emittedAtFirst - before : 0;
        for (size_t split = from; split <= emittedAtFirst + after && split < coded.size();
             ++split) {
            std::unique_ptr<Stream> str(varntest::memStream(coded));
            str->reset();
            JArithmeticDecoderStats stats(nContexts);
            JArithmeticDecoder dec;
            dec.setStream(str.get(), (int)split);
            dec.start();
            std::vector<int> out;
            for (int i = 0; i < first; ++i) {
                out.push_back(dec.decodeBit(contextOf((size_t)i), &stats));
            }
            if (!std::equal(out.begin(), out.end(), d.begin())) {
                continue;  // not a truncation point for these decisions
            }
            ++truncationPoints;
            dec.cleanup();
            dec.restart((int)(coded.size() - split));
            for (size_t i = (size_t)first; i < d.size(); ++i) {
                out.push_back(dec.decodeBit(contextOf(i), &stats));
            }
            EXPECT_EQ(out, d) << "first " << first << " split " << split;
        }
    }
    return truncationPoints;
}

unsigned int fourContexts(size_t i) {
    return (unsigned int)(i % 4);
}

TEST(JArithmeticDecoder, RestartReplacesFillerReadPastAStretch) {
    std::vector<int> firsts;
    for (int first = 300; first < 1800; first += 37) {
        firsts.push_back(first);
    }
    EXPECT_GT(checkRestartsAfterFiller(decisions(2000, 5), 4, fourContexts, firsts, 2, 3), 60);
}

// Random decisions and then a long run of probable ones: stretches cut up to
// 12 bytes early still decode right on filler, which then reaches the
// codeword's end.  The two codewords (seeds) end their first stretch on 0xFF,
// whose real successor carries 7 bits where the filler took 8, and take the
// final 0xFF 0xAC, which limited mode reads as data, as real bytes.
TEST(JArithmeticDecoder, RestartAfterALongRunOfProbableDecisions) {
    const int nRandom = 1000, nProbable = 4000;
    auto contextOf = [](size_t i) { return i < (size_t)nRandom ? (unsigned int)(i % 4) : 4u; };
    std::vector<int> firsts;
    for (int first = nRandom - 100; first < nRandom + nProbable; first += 29) {
        firsts.push_back(first);
    }
    for (unsigned int seed : {23u, 33u}) {
        std::mt19937 rng(seed);
        std::vector<int> d;
        for (int i = 0; i < nRandom; ++i) {
            d.push_back((int)(rng() & 1));
        }
        d.resize(nRandom + nProbable, 0);
        EXPECT_GT(checkRestartsAfterFiller(d, 5, contextOf, firsts, 12, 3), 200) << seed;
    }
}

TEST(JArithmeticDecoder, NewCodewordDropsCarriedBytes) {
    // Two code-blocks back to back; the first is cleaned up with bytes left.
    std::vector<int> d1 = decisions(200, 1), d2 = decisions(300, 2);
    size_t unused;
    std::string b1 = encodeDecisions(d1, 1, 0, &unused) + std::string(10, '\x55');
    std::string b2 = encodeDecisions(d2, 1, 0, &unused);
    std::string data = b1 + b2;
    std::unique_ptr<Stream> str(varntest::memStream(data));
    str->reset();
    JArithmeticDecoder dec;
    JArithmeticDecoderStats stats(1);
    dec.setStream(str.get(), (int)b1.size());
    dec.start();
    for (size_t i = 0; i < d1.size(); ++i) {
        ASSERT_EQ(dec.decodeBit(0, &stats), d1[i]);
    }
    dec.cleanup();
    stats.reset();
    dec.setStream(str.get(), (int)b2.size());
    dec.start();
    for (size_t i = 0; i < d2.size(); ++i) {
        ASSERT_EQ(dec.decodeBit(0, &stats), d2[i]) << i;
    }
}

TEST(JArithmeticDecoderStats, CopiesResetsAndSetsEntries) {
    JArithmeticDecoderStats stats(19);
    EXPECT_EQ(stats.getContextSize(), 19);
    stats.setEntry(0, 4, 0);
    stats.setEntry(17, 3, 0);
    stats.setEntry(18, 46, 0);
    stats.setEntry(19, 1, 1);  // outside: ignored
    // Context 18 at state 46 (Qe 0x5601, never adapting) decodes the same
    // from a copy as from the original.
    std::unique_ptr<JArithmeticDecoderStats> copy(stats.copy());
    std::string data("\x93\x5c\x11\xee\x42\x00\x71\x8a", 8);
    std::vector<int> a, b;
    for (JArithmeticDecoderStats *s : {&stats, copy.get()}) {
        std::unique_ptr<Stream> str(varntest::memStream(data));
        str->reset();
        JArithmeticDecoder dec;
        dec.setStream(str.get());
        dec.start();
        std::vector<int> &out = (s == &stats) ? a : b;
        for (int i = 0; i < 40; ++i) {
            out.push_back(dec.decodeBit((unsigned int)(i % 3 == 0 ? 18 : i % 19), s));
        }
    }
    EXPECT_EQ(a, b);
    JArithmeticDecoderStats other(19);
    other.copyFrom(copy.get());
    copy->reset();
    JArithmeticDecoderStats zero(19);
    JArithmeticDecoderStats empty(0);
    EXPECT_EQ(empty.getContextSize(), 0);
}

TEST(JArithmeticDecoder, StateTableByContextByteAgreesWithTheFourTables) {
    for (int i = 0; i < 47; ++i) {
        for (int mps = 0; mps < 2; ++mps) {
            const JArithmeticState &s = JArithmeticDecoder::stateTab[2 * i + mps];
            int lpsMps = JArithmeticDecoder::switchTab[i] ? 1 - mps : mps;
            EXPECT_EQ(s.qe, JArithmeticDecoder::qeTab[i]) << i;
            EXPECT_EQ(s.nextMPS, (JArithmeticDecoder::nmpsTab[i] << 1) | mps) << i;
            EXPECT_EQ(s.nextLPS, (JArithmeticDecoder::nlpsTab[i] << 1) | lpsMps) << i;
        }
    }
}

// The context of decision i: mostly context 0, which turns very skewed, with
// other contexts in between.
unsigned int cursorContext(size_t i) {
    return i % 97 < 80 ? 0u : 1u + (unsigned int)(i % 5);
}

// Bytes of a decoder and of a cursor on the same decoder type must give the
// same decisions, the same context states and leave the decoder where the
// decoder alone would be, whatever the bytes (coded data, noise, a marker, the
// end of the data).
TEST(JArithmeticDecoderCursor, DecidesAsTheDecoder) {
    std::mt19937 rng(7);
    std::vector<int> coded(30000);
    for (size_t i = 0; i < coded.size(); ++i) {
        coded[i] = cursorContext(i) == 0 ? rng() % 400 == 0 : (int)(rng() & 1);
    }
    MQEncoder enc(8);
    for (size_t i = 0; i < coded.size(); ++i) {
        enc.encodeBit(coded[i], cursorContext(i));
    }
    std::string noise(3000, '\0');
    for (char &c : noise) {
        c = (char)(rng() & 0xff);
    }
    const std::string inputs[] = {enc.flush(), noise, std::string(),
                                  std::string("\x12\x34\xff\x90\x55\x66", 6),
                                  std::string(50, '\xff')};
    for (const std::string &data : inputs) {
        std::unique_ptr<Stream> refStr(varntest::memStream(data));
        std::unique_ptr<Stream> curStr(varntest::memStream(data));
        refStr->reset();
        curStr->reset();
        JArithmeticDecoder ref, dec;
        ref.setStream(refStr.get());
        dec.setStream(curStr.get());
        ref.start();
        dec.start();
        JArithmeticDecoderStats refStats(8), curStats(8);
        std::vector<int> refBits, curBits;
        for (size_t i = 0; i < coded.size(); ++i) {
            refBits.push_back(ref.decodeBit(cursorContext(i), &refStats));
        }
        {
            JArithmeticDecoderCursor cursor(&dec, &curStats);
            size_t runs = 0;
            for (size_t i = 0; i < coded.size();) {
                unsigned int cx = cursorContext(i);
                if (cx == 0 && i % 2 == 0) {
                    // Every decision left in this stretch of context 0.
                    unsigned int left =
                        (unsigned int)std::min<size_t>(80 - i % 97, coded.size() - i);
                    unsigned int n = cursor.takeMPSRun(0, left);
                    ASSERT_LE(n, left);
                    runs += n;
                    curBits.insert(curBits.end(), n, (int)cursor.mps(0));
                    i += n;
                    if (n == left) {
                        continue;
                    }
                }
                curBits.push_back((int)cursor.decodeBit(cx));
                ++i;
            }
            if (data == inputs[0]) {
                EXPECT_GT(runs, 10000u);
            }
        }
        EXPECT_EQ(curBits, refBits);
        if (data == inputs[0]) {
            EXPECT_EQ(refBits, coded);
        }
        // The decoder goes on from the cursor's registers and context states.
        for (size_t i = 0; i < 3000; ++i) {
            ASSERT_EQ(dec.decodeBit(cursorContext(i), &curStats),
                      ref.decodeBit(cursorContext(i), &refStats))
                << i;
        }
        JArithmeticDecoderStats refInt(512), curInt(512);
        int refX = 0, curX = 0;
        EXPECT_EQ(dec.decodeInt(&curX, &curInt), ref.decodeInt(&refX, &refInt));
        EXPECT_EQ(curX, refX);
        EXPECT_EQ(dec.getByteCounter(), ref.getByteCounter());
    }
}

}  // namespace
