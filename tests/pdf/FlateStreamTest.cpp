/*
 * Checks the Flate decoder against data that zlib compressed or that was written bit by bit,
 * comparing both the bytes that come out and the errors reported. zcompress or BitWriter makes the
 * input, Flate puts a decoder over it and resets it, and readAll drains the decoder by single
 * characters or by blocks of a chosen size. For damaged data, zinflateRaw supplies zlib's own
 * answer to compare with. Tests that look at messages create their ErrorCollector before anything
 * is decoded. The last tests bypass the stream and call the Huffman table builder directly.
 */
#include "pdf/FlateStream.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "pdf/Object.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

using varntest::readBlocks;
using varntest::readLookingAhead;
using varntest::readRest;

namespace {

//------------------------------------------------------------------------
// Test data and zlib as the reference encoder/decoder
//------------------------------------------------------------------------

// Deterministic text that looks like page content: operators, numbers and
// words, so that the encoder emits dynamic blocks with long and short codes.
std::string contentText(size_t size, uint32_t seed = 1) {
    static const char *const words[] = {
        "BT",       "ET",      "Tf",      "Td",      "Tj",         "TJ",
        "re",       "f",       "q",       "Q",       "cm",         "/F1",
        "/F2",      "(Lorem)", "(ipsum)", "(dolor)", "(sit amet)", "[(A)-120(B)]",
        "0 0 1 rg", "l",       "m",       "S"};
    std::string s;
    uint32_t x = seed;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so the value is taken
        // from bits 16 to 30.
        unsigned r = (x >> 16) & 0x7fff;
        if (r % 3 == 0) {
            s += std::to_string(r % 612);
            s += (r & 1) ? ".5 " : " ";
        } else {
            s += words[r % (sizeof(words) / sizeof(words[0]))];
            s += (r % 7 == 0) ? "\n" : " ";
        }
    }
    // The loop stops at or past the wanted size, so the last token may be cut in the middle to get
    // exactly size bytes.
    s.resize(size);
    return s;
}

// A xorshift generator. The seed must not be 0, because a zero state stays zero and would give
// only zero bytes. The result hardly compresses, which leads zlib to use stored blocks for it.
std::string randomBytes(size_t size, uint32_t seed = 7) {
    std::string s(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x & 0xff);
    }
    return s;
}

// Settings for zcompress. With the defaults the data is compressed in one go; 0 in either of the
// last two fields turns that feature off.
struct ZOptions {
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
    int windowBits = 15;
    size_t flushEvery = 0;   // Z_FULL_FLUSH after every so many input bytes
    size_t storedAfter = 0;  // switch to level 0 (stored blocks) after this many bytes
};

// Feeds the data in pieces, each ended by the flush its options ask for. With storedAfter at 50000
// and 120000 bytes of input, the first piece is 50000 bytes without a flush, then the level drops
// to 0, and the other 70000 bytes go in with Z_FINISH. Empty data takes one pass with an empty
// piece and Z_FINISH, which still gives a valid stream.
std::string zcompress(const std::string &data, const ZOptions &o = ZOptions()) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    EXPECT_EQ(deflateInit2(&z, o.level, Z_DEFLATED, o.windowBits, 8, o.strategy), Z_OK);
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    size_t pos = 0;
    bool switched = false;
    for (;;) {
        size_t piece = data.size() - pos;
        if (o.flushEvery && piece > o.flushEvery) {
            piece = o.flushEvery;
        }
        // Ends the piece exactly at the switching point, so that no byte beyond it is compressed
        // at the old level.
        if (o.storedAfter && !switched && pos + piece > o.storedAfter) {
            piece = o.storedAfter > pos ? o.storedAfter - pos : 0;
        }
        z.next_in = (Bytef *)data.data() + pos;
        z.avail_in = (uInt)piece;
        pos += piece;
        // The last piece must use Z_FINISH even when flushing is on, as nothing else writes the
        // final block and the checksum.
        int flush = pos == data.size() ? Z_FINISH : (o.flushEvery ? Z_FULL_FLUSH : Z_NO_FLUSH);
        int ret;
        // A full buffer means deflate may have more output waiting, so it is called again with the
        // same flush value. When finishing, only Z_STREAM_END tells that everything has been
        // written.
        do {
            z.next_out = buf.data();
            z.avail_out = (uInt)buf.size();
            ret = deflate(&z, flush);
            out.append((char *)buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
        if (flush == Z_FINISH) {
            break;
        }
        if (o.storedAfter && !switched && pos >= o.storedAfter) {
            // deflateParams ends the current block without aligning to a byte,
            // so the stored blocks that follow start mid-byte.
            z.next_out = buf.data();
            // deflateParams is called only once, so what it writes to end the block has to fit in
            // this one buffer; otherwise it would not return Z_OK.
            z.avail_out = (uInt)buf.size();
            EXPECT_EQ(deflateParams(&z, 0, Z_DEFAULT_STRATEGY), Z_OK);
            out.append((char *)buf.data(), buf.size() - z.avail_out);
            switched = true;
        }
    }
    deflateEnd(&z);
    return out;
}

// zlib's answer for raw deflate data (no header, no checksum): the bytes it
// produces and whether it reached the end of the final block cleanly.
std::string zinflateRaw(const std::string &raw, bool *complete) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    // Negative window bits tell zlib to expect bare deflate data with a 32 KB window. Callers
    // therefore strip the two header bytes first.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = (Bytef *)raw.data();
    z.avail_in = (uInt)raw.size();
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    int ret;
    // Continues while zlib is content and either the buffer was filled or input remains. Input
    // that ends early leaves ret at something other than Z_STREAM_END, so complete becomes false
    // while the bytes decoded so far are still returned.
    do {
        z.next_out = buf.data();
        z.avail_out = (uInt)buf.size();
        ret = inflate(&z, Z_NO_FLUSH);
        out.append((char *)buf.data(), buf.size() - z.avail_out);
    } while (ret == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
    *complete = ret == Z_STREAM_END;
    inflateEnd(&z);
    return out;
}

//------------------------------------------------------------------------
// Reading through the decoder
//------------------------------------------------------------------------

// A Flate decoder over a MemStream holding a copy of the data.
struct Flate {
    // The stream is given a pointer into this buffer. Being declared before str, the buffer is
    // destroyed after it.
    std::string input;
    std::unique_ptr<Stream> str;

    // The default predictor of 1 means no prediction in PDF, so the plain form tests the inflating
    // alone.
    explicit Flate(const std::string &in, int predictor = 1, int columns = 1, int colors = 1,
                   int bits = 8)
        : input(in) {
        Object none;
        none.initNull();
        // For empty input, &input[0] is the address of the terminating null, and the length passed
        // is 0.
        Stream *mem = new MemStream(&input[0], 0, (unsigned int)input.size(), &none);
        str.reset(new FlateStream(mem, predictor, columns, colors, bits));
        str->reset();
    }
};

// The ways to drain a stream. Blocks of 1 and 7 bytes make the decoder stop in the middle of
// matches and stored runs and pick up again there; 4096 bytes and 1 MB let it work in long
// stretches.
enum ReadMode { byChars, byLookAndGet, byBlocks1, byBlocks7, byBlocks4096, byBlocksHuge };

// Reads from where str stands in the given way; a block read must also leave
// the stream at its end for good.
std::string readAll(Stream *str, ReadMode mode) {
    switch (mode) {
        case byChars:
            return readRest(str);
        case byLookAndGet:
            return readLookingAhead(str);
        default:
            break;
    }
    // Only the block modes get here; the two character modes have returned above and skip the
    // check of repeated reads at the end.
    int size = mode == byBlocks1      ? 1
               : mode == byBlocks7    ? 7
               : mode == byBlocks4096 ? 4096
                                      : 1 << 20;
    std::string out = readBlocks(str, size);
    char blk[1];
    EXPECT_EQ(str->getBlock(blk, 1), 0);
    EXPECT_EQ(str->getChar(), EOF);
    return out;
}

// Each call builds a fresh decoder without a predictor, so no state passes from one call to the
// next.
std::string inflateAll(const std::string &compressed, ReadMode mode = byBlocks4096) {
    Flate f(compressed);
    return readAll(f.str.get(), mode);
}

//------------------------------------------------------------------------
// Hand-made deflate data
//------------------------------------------------------------------------

// Writes deflate bits: values lowest bit first, Huffman codes highest bit first.
class BitWriter {
  public:
    // bits(2, 2) writes 0 and then 1. Used for header fields and extra bits.
    void bits(unsigned value, int n) {
        for (int i = 0; i < n; ++i) {
            put((value >> i) & 1);
        }
    }
    // code(2, 2) writes 1 and then 0, the reverse of bits(2, 2). Mixing the two up gives a
    // valid-looking stream with other symbols.
    void code(unsigned code, int len) {
        for (int i = len - 1; i >= 0; --i) {
            put((code >> i) & 1);
        }
    }
    // Writes nothing when already at a byte boundary. The loop ends because put sets nBits back to
    // 0 once the byte is full.
    void alignToByte() {
        while (nBits) {
            put(0);
        }
    }
    // Appends directly to out and goes past the bit accumulator. Call it only when aligned, or the
    // pending bits would end up after this byte.
    void byte(int b) { out += (char)b; }

    // Fixed-code symbols.
    void fixedLit(int sym) {
        // The four ranges of the fixed code in deflate. 'a' (97) becomes 0x30 + 97 = 0x91 in 8
        // bits, 256 (end of block) becomes 0 in 7 bits, and 285 becomes 0xc0 + 5 = 0xc5 in 8 bits.
        if (sym < 144) {
            code(0x30 + sym, 8);
        } else if (sym < 256) {
            code(0x190 + sym - 144, 9);
        } else if (sym < 280) {
            code(sym - 256, 7);
        } else {
            code(0xc0 + sym - 280, 8);
        }
    }
    // Fixed distance codes are the symbol itself in 5 bits. Extra bits are not included; the
    // caller adds them with bits().
    void fixedDist(int sym) { code(sym, 5); }

    // A zlib stream: header, then the deflate bits, then a trailer of zeros.
    std::string zlib() {
        // 0x789c is 30876 = 31 * 996, so the header passes the rule that its value must be a
        // multiple of 31.
        std::string s = "\x78\x9c";
        std::string body = out;
        // An unfinished byte is added with its upper bits zero. Only the copy in body gets it, so
        // the writer itself is unchanged.
        if (nBits) {
            body += (char)acc;
        }
        // Zeros will do as a trailer because the decoder does not compare the checksum, which
        // WrongChecksumIsIgnored establishes.
        return s + body + std::string(4, '\0');
    }

  private:
    // Fills each byte from its lowest bit up. A final block with fixed codes starts with bits(1,
    // 1) and bits(1, 2), which put 1, 1, 0 and so make the low bits 0x03.
    void put(int bit) {
        acc |= bit << nBits;
        if (++nBits == 8) {
            out += (char)acc;
            acc = 0;
            nBits = 0;
        }
    }
    std::string out;
    int acc = 0;
    int nBits = 0;
};

// The header of a dynamic block whose code-length code gives symbols 0..15
// four bits each, so every length is written as a 4-bit code equal to it.
void writeDynamicHeader(BitWriter &w, int final, const std::vector<int> &litLens,
                        const std::vector<int> &distLens) {
    // litLens needs at least 257 entries and distLens at least one, or the subtractions below wrap
    // around. Lengths must be 0 to 15, since each is written in four bits.
    w.bits(final, 1);
    w.bits(2, 2);
    w.bits((unsigned)litLens.size() - 257, 5);
    w.bits((unsigned)distLens.size() - 1, 5);
    w.bits(19 - 4, 4);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Sixteen codes of four bits use up the code space exactly, and canonical numbering gives
    // symbol n the code n. Symbols 16 to 18, the repeat codes, get length 0 and cannot be used
    // after this header.
    for (int sym : order) {
        w.bits(sym >= 16 ? 0 : 4, 3);
    }
    for (int len : litLens) {
        w.code(len, 4);
    }
    for (int len : distLens) {
        w.code(len, 4);
    }
}

// Canonical codes for a set of lengths, as the decoder assigns them.
std::vector<unsigned> canonicalCodes(const std::vector<int> &lens) {
    int count[16] = {};
    for (int l : lens) {
        ++count[l];
    }
    // Symbols with length 0 have no code; counting them would shift the first code of every
    // length.
    count[0] = 0;
    unsigned next[16] = {};
    unsigned c = 0;
    // The first code of a length follows the last one of the length before, with a bit appended.
    // Lengths 1, 2, 3 for three symbols give 0, then (0 + 1) << 1 = 2, then (2 + 1) << 1 = 6, in
    // binary 0, 10, 110.
    for (int l = 1; l < 16; ++l) {
        c = (c + count[l - 1]) << 1;
        next[l] = c;
    }
    std::vector<unsigned> codes(lens.size());
    // Symbols of equal length get consecutive codes in symbol order. A symbol of length 0 keeps
    // code 0 here, which must not be written, as it may belong to another symbol.
    for (size_t i = 0; i < lens.size(); ++i) {
        if (lens[i]) {
            codes[i] = next[lens[i]]++;
        }
    }
    return codes;
}

//------------------------------------------------------------------------
// Round trips against zlib
//------------------------------------------------------------------------

struct RoundTripCase {
    const char *name;
    std::string data;
    ZOptions options;
};

// Each entry aims at a block type or a change between types. Names appear in failure messages,
// since all cases run inside one test.
std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    auto add = [&](const char *name, std::string data, ZOptions o) {
        cases.push_back({name, std::move(data), o});
    };
    ZOptions def;
    ZOptions stored;
    stored.level = 0;
    ZOptions fixed;
    fixed.strategy = Z_FIXED;
    ZOptions huffOnly;
    // No matches at all, so the output consists of literals and end-of-block codes.
    huffOnly.strategy = Z_HUFFMAN_ONLY;
    ZOptions rle;
    // Matches are limited to distance one, so each copy overlaps the bytes it is writing.
    rle.strategy = Z_RLE;
    ZOptions best;
    best.level = 9;
    ZOptions fast;
    fast.level = 1;
    ZOptions smallWindow;
    // A 512-byte window also changes the header: its first byte is 0x18 instead of 0x78.
    smallWindow.windowBits = 9;
    ZOptions flushed;
    // Each full flush adds an empty stored block and makes zlib forget its history. For the 60000
    // bytes used below that happens 59 times, as the last piece is finished instead.
    flushed.flushEvery = 1000;
    ZOptions dynThenStored;
    dynThenStored.storedAfter = 50000;

    add("empty", "", def);
    add("oneByte", "x", def);
    add("shortFixed", "hello, hello, hello world", def);
    add("fixedText", contentText(100000), fixed);
    add("dynamicText", contentText(300000), def);
    add("dynamicBest", contentText(300000, 3), best);
    add("dynamicFast", contentText(300000, 5), fast);
    add("huffmanOnly", contentText(100000), huffOnly);
    add("rle", std::string(5000, 'a') + contentText(20000) + std::string(70000, 'b'), rle);
    // A stored block holds at most 65535 bytes, so 200000 bytes need several in a row.
    add("storedText", contentText(200000), stored);
    add("storedEmpty", "", stored);
    add("randomBytes", randomBytes(150000), def);
    // The ratio is extremely high, but 3 MB of output is far below the 50,000,000 bytes at which
    // BombCheckStopsHighRatioData sees decoding stop, so no error may be reported.
    add("zeros", std::string(3u << 20, '\0'), def);
    add("mixedRandomText", randomBytes(40000) + contentText(200000) + randomBytes(70000), def);
    add("smallWindow", contentText(100000), smallWindow);
    add("fullFlushes", contentText(60000), flushed);
    add("storedAfterDynamic", contentText(120000), dynThenStored);
    add("storedRandomAfterDynamic", contentText(50000) + randomBytes(100000), dynThenStored);
    return cases;
}

class FlateRoundTrip : public ::testing::TestWithParam<ReadMode> {};

// One collector covers the whole loop, so a message from any of the cases fails the final check.
TEST_P(FlateRoundTrip, MatchesOriginal) {
    varntest::ErrorCollector errors;
    for (const RoundTripCase &c : roundTripCases()) {
        std::string compressed = zcompress(c.data, c.options);
        EXPECT_EQ(inflateAll(compressed, GetParam()), c.data) << c.name;
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

INSTANTIATE_TEST_SUITE_P(AllReadModes, FlateRoundTrip,
                         ::testing::Values(byChars, byLookAndGet, byBlocks1, byBlocks7,
                                           byBlocks4096, byBlocksHuge));

TEST(FlateStream, ResetDecodesAgainAndCopyIsIndependent) {
    std::string data = contentText(200000);
    Flate f(zcompress(data));
    std::string head(1000, '\0');
    ASSERT_EQ(f.str->getBlock(&head[0], 1000), 1000);
    // Copied while the original stands at byte 1000. The copy is read to its end first, and the
    // original must then continue from byte 1000 as if nothing had happened.
    std::unique_ptr<Stream> dup(f.str->copy());
    dup->reset();
    EXPECT_EQ(readAll(dup.get(), byBlocks4096), data);
    EXPECT_EQ(head + readAll(f.str.get(), byBlocks7), data);
    // This reset comes after the end was reached, so it must clear the end state as well as the
    // position.
    f.str->reset();
    EXPECT_EQ(readAll(f.str.get(), byBlocksHuge), data);
}

TEST(FlateStream, AShortLookDecodesLittleAhead) {
    // The font type test reads a few dozen bytes of each embedded font: the
    // decoder works ahead in growing chunks, not a whole output area at once,
    // and delivers the same bytes whatever the reads.
    std::string data = contentText(300000);
    Flate f(zcompress(data));
    std::string head(32, '\0');
    ASSERT_EQ(f.str->getBlock(&head[0], 32), 32);
    EXPECT_EQ(head, data.substr(0, 32));
    DecodeBudget *budget = static_cast<FlateStream *>(f.str.get())->getDecodeBudget();
    // The bound leaves room for a first chunk of 1024 bytes overrun by one match of the greatest
    // length, 258.
    EXPECT_LE(budget->getOutput(), 1024u + 258u);
    EXPECT_EQ(head + readAll(f.str.get(), byBlocks7), data);
    // At the end the count equals the data size, so work done ahead of the reads is neither
    // counted twice nor left out.
    EXPECT_EQ(budget->getOutput(), data.size());
}

TEST(FlateStream, InPlaceSourceIsNotReadAhead) {
    // Inline image data: the content stream goes on after the compressed
    // bytes, so the decoder must leave what follows them in the source.
    varntest::ErrorCollector errors;
    std::string data = contentText(100000) + randomBytes(5000);
    std::string z = zcompress(data);
    for (ReadMode mode : {byBlocks4096, byChars}) {
        std::string input = z + " EI Q";
        Object none;
        none.initNull();
        // content stays owned by the test and is read again after flate is done. It is declared
        // first and so outlives the decoder built on it.
        std::unique_ptr<Stream> content(
            new MemStream(&input[0], 0, (unsigned int)input.size(), &none));
        none.initNull();
        std::unique_ptr<Stream> flate(
            new FlateStream(new EmbedStream(content.get(), &none, false, 0), 1, 1, 1, 8));
        flate->reset();
        EXPECT_EQ(readAll(flate.get(), mode), data);
        // At most two bytes of the four-byte checksum may have been taken.
        std::string rest = readAll(content.get(), byChars);
        // The trailing text has 5 bytes and the checksum 4. With up to two checksum bytes taken, 7
        // to 9 bytes are left.
        EXPECT_GE(rest.size(), 7u);
        EXPECT_LE(rest.size(), 9u);
        EXPECT_EQ(rest.substr(rest.size() - 5), " EI Q");
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, StreamQueries) {
    Flate f(zcompress("abc"));
    EXPECT_EQ(f.str->getKind(), streamFlate);
    EXPECT_TRUE(f.str->hasStrongCompression());
    EXPECT_TRUE(f.str->isBinary(false));
    std::unique_ptr<GString> ps(f.str->getPSFilter(3, "  ", false));
    ASSERT_TRUE(ps);
    EXPECT_STREQ(ps->getChars(), "  << >> /FlateDecode filter\n");
    // FlateDecode belongs to PostScript level 3, so for level 2 there is no filter to name.
    EXPECT_EQ(f.str->getPSFilter(2, "", false), nullptr);

    // With a predictor set, even level 3 gets null. The filter string above has an empty
    // dictionary and could not express the predictor.
    Flate predicted(zcompress("abc"), 12, 3, 1, 8);
    EXPECT_EQ(predicted.str->getPSFilter(3, "", false), nullptr);
}

//------------------------------------------------------------------------
// Headers
//------------------------------------------------------------------------

TEST(FlateStream, Header) {
    // The first three headers, 0x789c, 0x7801 and 0x78da, are multiples of 31. 0x789d leaves a
    // remainder of 1. 0x799c fails that test too but must be reported for its method, so the
    // method is checked first. 0x78bb is 31 * 997, so only its dictionary bit, 0x20, is at fault.
    struct Case {
        unsigned char cmf, flg;
        const char *message;  // null: decodes
    } cases[] = {
        {0x78, 0x9c, nullptr},
        {0x78, 0x01, nullptr},
        {0x78, 0xda, nullptr},
        {0x78, 0x9d, "Bad FCHECK in flate stream"},
        {0x79, 0x9c, "Unknown compression method in flate stream"},
        {0x78, 0xbb, "FDICT bit set in flate stream"},
    };
    // Drops zlib's own two header bytes so that each case can put its own in front of the same
    // deflate data.
    std::string body = zcompress("payload").substr(2);
    for (const Case &c : cases) {
        varntest::ErrorCollector errors;
        std::string data = std::string(1, (char)c.cmf) + (char)c.flg + body;
        std::string out = inflateAll(data);
        if (c.message) {
            EXPECT_EQ(out, "");
            // Exactly one message: after a refused header nothing further is decoded or reported.
            EXPECT_EQ(errors.count(), 1) << errors.dump();
            EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << errors.dump();
        } else {
            EXPECT_EQ(out, "payload");
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        }
    }
}

TEST(FlateStream, ShortHeaderIsSilentlyEmpty) {
    varntest::ErrorCollector errors;
    // With fewer than two bytes there is no header to judge, and the stream simply ends without a
    // message.
    EXPECT_EQ(inflateAll(""), "");
    EXPECT_EQ(inflateAll("\x78"), "");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, WrongChecksumIsIgnored) {
    varntest::ErrorCollector errors;
    std::string data = contentText(5000);
    std::string z = zcompress(data);
    for (size_t i = z.size() - 4; i < z.size(); ++i) {
        z[i] = (char)~z[i];
    }
    EXPECT_EQ(inflateAll(z), data);
    // With the checksum cut off altogether the result is the same, since the final block already
    // ended the data.
    EXPECT_EQ(inflateAll(z.substr(0, z.size() - 4)), data);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

//------------------------------------------------------------------------
// Hand-made blocks
//------------------------------------------------------------------------

TEST(FlateStream, EmptyStoredBlockThenFixedBlock) {
    varntest::ErrorCollector errors;
    BitWriter w;
    // A block that is not final, of type 0. Having no bytes to deliver must not be taken for the
    // end of the data, so the decoder has to move on to the next block.
    w.bits(0, 1);
    w.bits(0, 2);
    w.alignToByte();
    // LEN 0 and its complement 0xffff, low byte first. The stored block ends on a byte boundary,
    // so the next block header starts with a fresh byte.
    w.byte(0x00);
    w.byte(0x00);
    w.byte(0xff);
    w.byte(0xff);
    w.bits(1, 1);
    w.bits(1, 2);
    for (char c : std::string("abc")) {
        w.fixedLit((unsigned char)c);
    }
    w.fixedLit(256);
    EXPECT_EQ(inflateAll(w.zlib()), "abc");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, StoredBlockWithBadNLEN) {
    varntest::ErrorCollector errors;
    BitWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    w.alignToByte();
    w.byte(0x03);
    w.byte(0x00);
    // The complement of LEN 3 is 0xfffc, stored as fc ff. The fe in the next byte breaks the
    // match, and no byte of the block may be delivered.
    w.byte(0xfc);
    w.byte(0xfe);
    EXPECT_EQ(inflateAll(w.zlib() + "abc"), "");
    EXPECT_TRUE(errors.contains("Bad block header in flate stream")) << errors.dump();
}

TEST(FlateStream, TruncatedStoredBlockDeliversWhatIsThere) {
    varntest::ErrorCollector errors;
    // 1000 bytes fit in one stored block, so output byte n sits at input offset 7 + n and the cut
    // below falls exactly after 400 of them.
    std::string data = contentText(1000);
    ZOptions stored;
    stored.level = 0;
    std::string z = zcompress(data, stored);
    // Header, block header byte and LEN/NLEN take 7 bytes.
    EXPECT_EQ(inflateAll(z.substr(0, 7 + 400)), data.substr(0, 400));
}

TEST(FlateStream, LongestMatchAtDistanceOne) {
    // The copy starts with only one byte written and must read bytes it has itself just produced.
    // One literal plus 258 copies gives 259.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLit('x');
    w.fixedLit(285);  // length 258
    w.fixedDist(0);   // distance 1
    w.fixedLit(256);
    EXPECT_EQ(inflateAll(w.zlib(), byChars), std::string(259, 'x'));
}

TEST(FlateStream, UnusedLengthSymbolsActLike285) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLit('y');
    // The fixed code has a pattern for 287 although no valid data uses it. It must give length 258
    // and take no extra bits; otherwise the distance that follows would be misread.
    w.fixedLit(287);
    w.fixedDist(0);
    w.fixedLit(256);
    EXPECT_EQ(inflateAll(w.zlib()), std::string(259, 'y'));
}

TEST(FlateStream, DistanceCodes30And31AreRejected) {
    for (int sym : {30, 31}) {
        varntest::ErrorCollector errors;
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixedLit('a');
        w.fixedLit('b');
        // The length is valid, so the decoder only finds out at the distance. The two literals
        // before it are still delivered, and the end-of-block code after it is not looked at.
        w.fixedLit(257);
        w.fixedDist(sym);
        w.fixedLit(256);
        EXPECT_EQ(inflateAll(w.zlib()), "ab");
        EXPECT_EQ(errors.count(), 1) << errors.dump();
        EXPECT_TRUE(errors.contains("Unexpected end of file in flate stream")) << errors.dump();
    }
}

TEST(FlateStream, DistanceBeforeTheOutputReadsZeros) {
    varntest::ErrorCollector errors;
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLit('a');
    // Only one byte exists, so the copy to positions 1 to 3 reads positions -3 to -1. Those count
    // as zeros, and no error is reported.
    w.fixedLit(257);   // length 3
    w.fixedDist(3);    // distance 4
    w.fixedLit(258);   // length 4
    w.fixedDist(29);   // distance 24577 + extra
    w.bits(8191, 13);  // 32768, the farthest
    w.fixedLit('z');
    w.fixedLit(256);
    // The explicit lengths are needed because the strings contain null bytes.
    EXPECT_EQ(inflateAll(w.zlib()), std::string("a\0\0\0", 4) + std::string(4, '\0') + "z");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, FarDistancesAfterMuchOutput) {
    // Matches reaching exactly 32768 bytes back, after enough output that the
    // history has moved through the window several times.
    varntest::ErrorCollector errors;
    // 200000 bytes are about six times the 32768-byte history.
    std::string lits = randomBytes(200000, 5);
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (char c : lits) {
        w.fixedLit((unsigned char)c);
    }
    std::string expect = lits;
    for (int i = 0; i < 3; ++i) {
        w.fixedLit(285);
        w.fixedDist(29);
        w.bits(8191, 13);
        // The expected bytes are built by the definition of a match, one at a time. The index
        // moves along because expect grows with each step.
        for (int j = 0; j < 258; ++j) {
            expect += expect[expect.size() - 32768];
        }
        // A literal after each match shows that the decoder is still in step with the bits.
        w.fixedLit('!');
        expect += '!';
    }
    w.fixedLit(256);
    std::string z = w.zlib();
    EXPECT_EQ(inflateAll(z, byBlocks4096), expect);
    EXPECT_EQ(inflateAll(z, byChars), expect);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, RepeatCodesCrossFromLiteralsIntoDistances) {
    varntest::ErrorCollector errors;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(258 - 257, 5);  // literal/length codes 0..257
    w.bits(2 - 1, 5);      // two distance codes
    w.bits(19 - 4, 4);
    // Code-length code: 1, 17 and 18 get two bits each (codes 0, 1, 2).
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int sym : order) {
        w.bits(sym == 1 || sym == 17 || sym == 18 ? 2 : 0, 3);
    }
    w.code(0, 2);  // symbol 0: length 1
    w.code(2, 2);  // 138 zeros: 1..138
    // Symbol 18 stands for 11 zeros plus the value of 7 extra bits: 11 + 127 = 138 here and 11 +
    // 106 = 117 below.
    w.bits(127, 7);
    w.code(2, 2);  // 117 zeros: 139..255
    w.bits(106, 7);
    w.code(0, 2);  // end of block: length 1
    // The run covers entries 257, 258 and 259 of the combined list. The first is the last
    // literal/length entry and the other two are the distance codes, so both sets of lengths must
    // be read as one sequence. A distance code with no lengths at all is accepted, as no match
    // uses it.
    w.code(1, 2);  // 3 zeros: symbol 257 and both distance codes
    w.bits(0, 3);
    w.code(0, 1);  // symbol 0, twice, then end of block
    w.code(0, 1);
    w.code(1, 1);
    EXPECT_EQ(inflateAll(w.zlib()), std::string(2, '\0'));
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, DynamicBlockWithTooManyDistanceCodes) {
    varntest::ErrorCollector errors;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    // Deflate defines 30 distance codes, so a count of 31 has to be refused before any lengths are
    // read.
    w.bits(30, 5);  // HDIST + 1 = 31
    w.bits(15, 4);
    // Plenty of bytes follow, so the refusal cannot come from running out of input.
    for (int i = 0; i < 40; ++i) {
        w.bits(0, 8);
    }
    EXPECT_EQ(inflateAll(w.zlib()), "");
    EXPECT_TRUE(errors.contains("Bad dynamic code table in flate stream")) << errors.dump();
    EXPECT_TRUE(errors.contains("Bad block header in flate stream")) << errors.dump();
    // The table error is reported first, and the block that needed the table then reports its own.
    EXPECT_EQ(errors.count(), 2) << errors.dump();
}

TEST(FlateStream, BlockType3IsRejected) {
    varntest::ErrorCollector errors;
    BitWriter w;
    w.bits(1, 1);
    // Type 3 is reserved in deflate. It fails without a table being read, so there is only one
    // message.
    w.bits(3, 2);
    EXPECT_EQ(inflateAll(w.zlib()), "");
    EXPECT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_TRUE(errors.contains("Bad block header in flate stream")) << errors.dump();
}

// Literal/length lengths: 'a' 'b' 'c' and end of block with two bits each,
// length symbol 257 too; distance symbol 0 alone.
struct DynamicCase {
    const char *name;
    std::vector<int> litLens;  // 257 or more entries
    std::vector<int> distLens;
    std::string symbols;  // literal bytes to write ('\x01' writes length 3 distance 1)
    std::string expect;
    const char *message;  // null: no message
};

// Builds n lengths from pairs of symbol and length; symbols not listed get 0, meaning unused.
// Every listed symbol must be below n.
std::vector<int> lens(int n, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> v(n, 0);
    for (auto &p : set) {
        v[p.first] = p.second;
    }
    return v;
}

TEST(FlateStream, DynamicCodes) {
    // Four 2-bit codes fill the code space; three leave the pattern 11 unused, which is fine until
    // it turns up. In longCodes the lengths 1 to 15 plus a second 15 fill it exactly. In
    // lengthAndDistance, the match after "ab" repeats the b three times, giving "abbbb" before the
    // last a.
    std::vector<DynamicCase> cases = {
        {"complete", lens(258, {{'a', 2}, {'b', 2}, {'c', 2}, {256, 2}}), lens(1, {{0, 0}}),
         "abcab", "abcab", nullptr},
        {"incompleteUnusedPatternsAreFine", lens(258, {{'a', 2}, {'b', 2}, {256, 2}}),
         lens(1, {{0, 0}}), "abba", "abba", nullptr},
        {"longCodes",
         lens(286, {{'a', 1},
                    {'b', 2},
                    {'c', 3},
                    {'d', 4},
                    {'e', 5},
                    {'f', 6},
                    {'g', 7},
                    {'h', 8},
                    {'i', 9},
                    {'j', 10},
                    {'k', 11},
                    {'l', 12},
                    {'m', 13},
                    {'n', 14},
                    {'o', 15},
                    {256, 15}}),
         lens(1, {{0, 0}}), "onmlkjihgfedcbaabcdefghijklmno", "onmlkjihgfedcbaabcdefghijklmno",
         nullptr},
        {"lengthAndDistance", lens(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}),
         lens(2, {{0, 1}, {1, 1}}),
         "ab\x01"
         "a",
         "abbbba", nullptr},
    };
    for (const DynamicCase &c : cases) {
        varntest::ErrorCollector errors;
        BitWriter w;
        writeDynamicHeader(w, 1, c.litLens, c.distLens);
        std::vector<unsigned> litCodes = canonicalCodes(c.litLens);
        std::vector<unsigned> distCodes = canonicalCodes(c.distLens);
        for (char ch : c.symbols) {
            // Length symbol 257 and distance symbol 0 have no extra bits, so the two codes make up
            // the complete match.
            if (ch == '\x01') {
                w.code(litCodes[257], c.litLens[257]);
                w.code(distCodes[0], c.distLens[0]);
            } else {
                // Going through unsigned char keeps the index from becoming negative for bytes
                // above 127.
                w.code(litCodes[(unsigned char)ch], c.litLens[(unsigned char)ch]);
            }
        }
        w.code(litCodes[256], c.litLens[256]);
        EXPECT_EQ(inflateAll(w.zlib()), c.expect) << c.name;
        EXPECT_EQ(errors.count(), 0) << c.name << errors.dump();
    }
}

TEST(FlateStream, UndecodableCodeInIncompleteTable) {
    varntest::ErrorCollector errors;
    std::vector<int> lit = lens(258, {{'a', 2}, {'b', 2}, {256, 2}});
    std::vector<unsigned> codes = canonicalCodes(lit);
    BitWriter w;
    writeDynamicHeader(w, 1, lit, lens(1, {{0, 0}}));
    w.code(codes['a'], 2);
    w.code(codes['b'], 2);
    // a, b and end of block have codes 0, 1 and 2. The table is accepted with pattern 3
    // unassigned, and only meeting that pattern ends the data, after "ab" has been delivered.
    w.code(3, 2);  // the unused pattern
    w.code(codes['a'], 2);
    w.code(codes[256], 2);
    EXPECT_EQ(inflateAll(w.zlib()), "ab");
    EXPECT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_TRUE(errors.contains("Unexpected end of file in flate stream")) << errors.dump();
}

// Three 1-bit codes claim one and a half times the code space. In the second case the literal code
// is complete, so the distance code is the sole reason for the refusal, even though no match is
// ever written.
TEST(FlateStream, OversubscribedCodesAreRefused) {
    struct Case {
        const char *name;
        std::vector<int> litLens, distLens;
    } cases[] = {
        {"literals", lens(258, {{'a', 1}, {'b', 1}, {'c', 1}, {256, 2}}), lens(1, {{0, 0}})},
        {"distances", lens(258, {{'a', 1}, {256, 1}}), lens(3, {{0, 1}, {1, 1}, {2, 1}})},
    };
    for (const Case &c : cases) {
        varntest::ErrorCollector errors;
        BitWriter w;
        writeDynamicHeader(w, 1, c.litLens, c.distLens);
        w.bits(0, 16);
        EXPECT_EQ(inflateAll(w.zlib()), "") << c.name;
        EXPECT_TRUE(errors.contains("Bad dynamic code table in flate stream")) << errors.dump();
        EXPECT_TRUE(errors.contains("Bad block header in flate stream")) << errors.dump();
    }
}

TEST(FlateStream, RepeatPastTheEndOfTheLengths) {
    varntest::ErrorCollector errors;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);   // 257 literal/length codes
    w.bits(0, 5);   // 1 distance code
    w.bits(15, 4);  // 19 code-length codes
    // Code-length code: 18 gets one bit, 0 gets one bit.
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int sym : order) {
        w.bits(sym == 18 || sym == 0 ? 1 : 0, 3);
    }
    // 0 has code 0, 18 has code 1.  Two runs of 138 zeros pass 258 entries.
    w.code(1, 1);
    w.bits(127, 7);
    w.code(1, 1);
    w.bits(127, 7);
    // The second run would end at entry 276, 18 past the 258 the list holds. It must be refused
    // and not shortened to fit.
    EXPECT_EQ(inflateAll(w.zlib()), "");
    EXPECT_TRUE(errors.contains("Bad dynamic code table in flate stream")) << errors.dump();
}

//------------------------------------------------------------------------
// Truncated and corrupted data
//------------------------------------------------------------------------

TEST(FlateStream, TruncatedDataDeliversThePrefix) {
    std::string data = contentText(200000) + randomBytes(20000) + contentText(50000, 9);
    std::string z = zcompress(data);
    // The smallest cut leaves one byte after the header. The last one removes the checksum and one
    // byte of the final block, so that even there the data is incomplete.
    for (size_t cut :
         {3ul, 10ul, 100ul, 1000ul, z.size() / 3, z.size() / 2, z.size() - 30, z.size() - 5}) {
        for (ReadMode mode : {byChars, byBlocks4096}) {
            varntest::ErrorCollector errors;
            std::string out = inflateAll(z.substr(0, cut), mode);
            bool complete;
            // zlib decides how many bytes the cut input can still give, and the decoder must
            // deliver exactly that many.
            std::string expect = zinflateRaw(z.substr(2, cut - 2), &complete);
            EXPECT_FALSE(complete);
            EXPECT_EQ(out.size(), expect.size()) << "cut " << cut;
            EXPECT_TRUE(data.compare(0, out.size(), out) == 0) << "cut " << cut;
            EXPECT_GE(errors.count(), 1) << "cut " << cut << errors.dump();
            // A cut inside the code tables of a block may be reported twice, once for the table
            // and once for the block, as in DynamicBlockWithTooManyDistanceCodes.
            EXPECT_LE(errors.count(), 2) << "cut " << cut << errors.dump();
        }
    }
}

TEST(FlateStream, ErrorComesAfterTheBytesBeforeIt) {
    varntest::ErrorCollector errors;
    std::string data = contentText(100000);
    std::string z = zcompress(data);
    Flate f(z.substr(0, z.size() / 2));
    std::string head(1000, '\0');
    ASSERT_EQ(f.str->getBlock(&head[0], 1000), 1000);
    // The input is already cut short, but the first 1000 bytes lie well before the cut, so no
    // error may show up yet.
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    std::string rest = readAll(f.str.get(), byBlocks4096);
    EXPECT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_TRUE(errors.contains("Unexpected end of file in flate stream")) << errors.dump();
    EXPECT_EQ(data.compare(0, 1000 + rest.size(), head + rest), 0);
}

TEST(FlateStream, CorruptedDataNeverMisbehaves) {
    // Whatever zlib fully accepts as raw deflate data must decode to the same
    // bytes; everything else must merely end.
    varntest::ErrorCollector errors;
    std::string data = contentText(30000) + randomBytes(3000) + std::string(4000, 'z');
    std::vector<std::string> inputs = {zcompress(data)};
    ZOptions fixed;
    fixed.strategy = Z_FIXED;
    inputs.push_back(zcompress(data, fixed));
    uint32_t x = 99;
    for (const std::string &z : inputs) {
        for (int round = 0; round < 300; ++round) {
            std::string bad = z;
            int flips = 1 + round % 4;
            for (int i = 0; i < flips; ++i) {
                x = x * 1664525u + 1013904223u;
                // Offsets start at 2 to leave the header intact; a damaged header would be refused
                // before any block was decoded. Position and bit number come from different parts
                // of x.
                size_t at = 2 + (x >> 8) % (bad.size() - 2);
                bad[at] = (char)(bad[at] ^ (1 << ((x >> 4) & 7)));
            }
            ReadMode mode = round % 2 ? byChars : byBlocks4096;
            std::string out = inflateAll(bad, mode);
            bool complete;
            std::string expect = zinflateRaw(bad.substr(2), &complete);
            // Nothing is compared when zlib gives up, since the two may rightly differ there: a
            // distance reaching before the output is an error for zlib, while this decoder reads
            // zeros.
            if (complete) {
                EXPECT_EQ(out, expect) << "round " << round;
            }
        }
    }
}

TEST(FlateStream, RandomBytesAfterAHeaderNeverMisbehave) {
    varntest::ErrorCollector errors;
    // Starts at 1 because randomBytes cannot use a seed of 0. The junk grows from 63 to 2637
    // bytes.
    for (uint32_t seed = 1; seed < 200; ++seed) {
        std::string junk = "\x78\x9c" + randomBytes(50 + seed * 13, seed);
        std::string out = inflateAll(junk, seed % 2 ? byChars : byBlocks4096);
        bool complete;
        std::string expect = zinflateRaw(junk.substr(2), &complete);
        if (complete) {
            EXPECT_EQ(out, expect) << "seed " << seed;
        }
    }
}

//------------------------------------------------------------------------
// Decompression bomb
//------------------------------------------------------------------------

const std::string &zerosBomb() {
    // The static makes the compression of 100 MB happen once, on first use, and the tests then
    // share the result.
    static const std::string z = [] {
        ZOptions o;
        o.level = 9;
        return zcompress(std::string(100000000, '\0'), o);
    }();
    return z;
}

TEST(FlateStream, BombCheckStopsHighRatioData) {
    varntest::ErrorCollector errors;
    // Less than 200000 bytes for 100,000,000 means a ratio above 500 to 1.
    ASSERT_LT(zerosBomb().size(), 200000u);
    Flate f(zerosBomb());
    std::string out = readAll(f.str.get(), byBlocksHuge);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Decompression bomb in flate stream"))
        << errors.dump();
    EXPECT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_LE(out.size(), 50000000u);
    // The output may stop short of the limit by up to one match of the greatest length, 258 bytes.
    EXPECT_GE(out.size(), 50000000u - 258);
    EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST(FlateStream, BombCheckCanBeSwitchedOff) {
    varntest::ErrorCollector errors;
    Flate f(zerosBomb());
    // The constructor of Flate has already reset the stream, so the switch has to work on a
    // decoder that is ready to read.
    f.str->disableDecompressionBombChecking();
    std::vector<char> buf(1 << 20);
    size_t total = 0;
    // Only the count is kept; the same 1 MB buffer is used again for each read.
    for (int n; (n = f.str->getBlock(buf.data(), (int)buf.size())) > 0;) {
        total += (size_t)n;
    }
    EXPECT_EQ(total, 100000000u);
    EXPECT_EQ(errors.count(), 0) << errors.dump();

    // A copy checks again.
    std::unique_ptr<Stream> dup(f.str->copy());
    dup->reset();
    // The bytes are thrown away, as only the message that reading brings about matters here.
    while (dup->getBlock(buf.data(), (int)buf.size()) > 0) {
    }
    EXPECT_TRUE(errors.contains("Decompression bomb in flate stream")) << errors.dump();
}

TEST(FlateStream, BombSwitchReachesEveryDecoderOfAChain) {
    varntest::ErrorCollector errors;
    // The inner decoder meets the bomb: it inflates 60 MB of stored blocks,
    // which the outer decoder then copies out at a ratio of one.
    ZOptions stored;
    stored.level = 0;
    ZOptions best;
    best.level = 9;
    std::string inner = zcompress(zcompress(std::string(60000000, '\0'), stored), best);
    // Makes sure the inner decoder really sees a ratio above 200 to 1; otherwise the test would
    // pass without the switch.
    ASSERT_LT(inner.size(), 60000000u / 200);
    Object none;
    none.initNull();
    Stream *mem = new MemStream(&inner[0], 0, (unsigned int)inner.size(), &none);
    std::unique_ptr<Stream> chain(new FlateStream(new FlateStream(mem, 1, 1, 1, 8), 1, 1, 1, 8));
    // Called on the outer decoder only, which has to pass it on to its source. The reset that
    // follows must not turn the check on again.
    chain->disableDecompressionBombChecking();
    chain->reset();
    std::vector<char> buf(1 << 20);
    size_t total = 0;
    for (int n; (n = chain->getBlock(buf.data(), (int)buf.size())) > 0;) {
        total += (size_t)n;
    }
    EXPECT_EQ(total, 60000000u);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, ModerateRatioIsNoBomb) {
    // 55 MB at well under 200:1 passes the check however far it goes.
    varntest::ErrorCollector errors;
    std::string data(55000000, '\0');
    uint32_t x = 5;
    // One random byte in every 97 keeps the matches short, which holds the ratio below 200 to 1.
    // The assertion on the compressed size confirms it.
    for (size_t i = 0; i < data.size(); i += 97) {
        x = x * 1664525u + 1013904223u;
        data[i] = (char)(x >> 24);
    }
    ZOptions fast;
    fast.level = 1;
    std::string z = zcompress(data, fast);
    ASSERT_GT(z.size(), data.size() / 200);
    EXPECT_EQ(inflateAll(z, byBlocksHuge), data);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

//------------------------------------------------------------------------
// Predictor hookup and tables
//------------------------------------------------------------------------

TEST(FlateStream, RefusedPredictorLeavesDataUnpredicted) {
    varntest::ErrorCollector errors;
    std::string data = "\x02\x01\x02\x03\x02\x01\x01\x01";
    // Neither 40 nor 0 colors is accepted. The data then comes through as it is, including the 2
    // that begins each row, and no message is reported.
    for (int colors : {40, 0}) {
        Flate f(zcompress(data), 12, 3, colors, 8);
        EXPECT_EQ(readAll(f.str.get(), byChars), data);
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FlateStream, PredictorRowsThroughFlate) {
    // PNG Up over two rows of three bytes.
    std::string encoded = std::string("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
    Flate f(zcompress(encoded), 12, 3, 1, 8);
    EXPECT_EQ(readAll(f.str.get(), byBlocks4096), std::string("\x01\x02\x03\x02\x03\x04", 6));
    // The copy must take over the predictor settings as well as the compressed source.
    std::unique_ptr<Stream> dup(f.str->copy());
    dup->reset();
    EXPECT_EQ(readAll(dup.get(), byChars), std::string("\x01\x02\x03\x02\x03\x04", 6));
}

TEST(FlateStream, FixedTablesEqualBuiltOnes) {
    int litLens[288];
    for (int i = 0; i < 288; ++i) {
        litLens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    }
    std::vector<FlateCode> store(flateLitTableSize);
    FlateHuffmanTab tab;
    ASSERT_TRUE(FlateStream::buildHuffmanTable(litLens, 288, FlateStream::litLenTable,
                                               flateLitRootBits, store.data(), flateLitTableSize,
                                               &tab));
    ASSERT_EQ(tab.rootBits, FlateStream::fixedLitCodeTab.rootBits);
    ASSERT_EQ(tab.rootBits, 9);
    // No fixed code is longer than 9 bits, so the 512 root entries are the entire table and there
    // are no second-level entries to compare.
    for (int i = 0; i < 512; ++i) {
        const FlateCode &a = tab.codes[i], &b = FlateStream::fixedLitCodeTab.codes[i];
        EXPECT_TRUE(a.bits == b.bits && a.op == b.op && a.val == b.val) << i;
    }
    int distLens[30];
    for (int &l : distLens) {
        l = 5;
    }
    // Builds into the same storage as the literal table, whose entries may not be used from here
    // on.
    ASSERT_TRUE(FlateStream::buildHuffmanTable(distLens, 30, FlateStream::distTable,
                                               flateDistRootBits, store.data(), flateDistTableSize,
                                               &tab));
    ASSERT_EQ(tab.rootBits, 5);
    // Thirty codes of 5 bits leave 2 of the 32 entries unassigned, and those must match the fixed
    // table too.
    for (int i = 0; i < 32; ++i) {
        const FlateCode &a = tab.codes[i], &b = FlateStream::fixedDistCodeTab.codes[i];
        EXPECT_TRUE(a.bits == b.bits && a.op == b.op && a.val == b.val) << i;
    }
    // Codes 30 and 31 (bit-reversed: 15 and 31) decode to nothing.
    EXPECT_EQ(FlateStream::fixedDistCodeTab.codes[15].op, flateOpInvalid);
    EXPECT_EQ(FlateStream::fixedDistCodeTab.codes[31].op, flateOpInvalid);
}

TEST(FlateStream, TableBuilderRefusesWhatCannotBeDecoded) {
    std::vector<FlateCode> store(flateLitTableSize);
    FlateHuffmanTab tab;
    int over[3] = {1, 1, 1};
    EXPECT_FALSE(FlateStream::buildHuffmanTable(over, 3, FlateStream::litLenTable, 10, store.data(),
                                                flateLitTableSize, &tab));
    // Deflate codes have at most 15 bits, so a length of 16 is refused.
    int tooLong[2] = {16, 1};
    EXPECT_FALSE(FlateStream::buildHuffmanTable(tooLong, 2, FlateStream::litLenTable, 10,
                                                store.data(), flateLitTableSize, &tab));
    // Ten root bits are asked for, but the longest code has one bit, so two entries are enough. A
    // capacity of 1 is refused and 2 is accepted, which shows that the root shrinks to the longest
    // code.
    int fine[2] = {1, 1};
    EXPECT_FALSE(FlateStream::buildHuffmanTable(fine, 2, FlateStream::litLenTable, 10, store.data(),
                                                1, &tab));
    EXPECT_TRUE(FlateStream::buildHuffmanTable(fine, 2, FlateStream::litLenTable, 10, store.data(),
                                               2, &tab));
    // A set without any codes is accepted, because a block of literals alone may come with an
    // unused distance code. Looking anything up in the table then gives an invalid entry.
    int none[4] = {0, 0, 0, 0};
    EXPECT_TRUE(FlateStream::buildHuffmanTable(none, 4, FlateStream::litLenTable, 10, store.data(),
                                               2, &tab));
    EXPECT_EQ(tab.codes[0].op, flateOpInvalid);
    EXPECT_EQ(tab.codes[1].op, flateOpInvalid);
}

TEST(FlateStream, IncompleteLongCodesBuild) {
    // Every symbol a 15-bit code: second-level tables only, most of the root
    // left undecodable.
    std::vector<int> lit(288, 15);
    std::vector<FlateCode> store(flateLitTableSize);
    FlateHuffmanTab tab;
    // The codes run from 0 to 287. Their first ten bits take the values 0 to 8, so nine root
    // entries lead on to a second level and the others stay invalid.
    EXPECT_TRUE(FlateStream::buildHuffmanTable(lit.data(), 288, FlateStream::litLenTable, 10,
                                               store.data(), flateLitTableSize, &tab));
    std::vector<int> dist(30, 15);
    // With eight root bits the 30 distance codes all share the same first eight bits, so a single
    // root entry leads on.
    EXPECT_TRUE(FlateStream::buildHuffmanTable(dist.data(), 30, FlateStream::distTable, 8,
                                               store.data(), flateDistTableSize, &tab));
}

}  // namespace
