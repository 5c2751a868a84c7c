/*
 * Builds streams from a dictionary's filter entries and checks which decoders result, what they
 * decode and which errors they report. The helpers make the dictionary objects and encoded bytes;
 * Chain then puts a memory stream over the bytes, lets addFilters wrap it and resets the outermost
 * stream. Reads go to that outermost stream, which pulls from the ones below it down to the base.
 * The first filter named sits next to the base and the last one is outermost, so test data is
 * encoded in the opposite order. The final tests cover the decoding allowance that all layers of a
 * chain share.
 */
#include "pdf/Stream.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/gmem.h"
#include "codecs/CCITTFaxStream.h"
#include "codecs/DCTStream.h"
#include "codecs/JBIG2Stream.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "support/ErrorCollector.h"
#include "support/LzwEncoder.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::lzwEncode;
using varntest::PdfWriter;

namespace {

//------------------------------------------------------------------------
// Building objects

Object nameObj(const char *name) {
    Object obj;
    obj.initName(name);
    return obj;
}

Object intObj(int i) {
    Object obj;
    obj.initInteger(i);
    return obj;
}

Object realObj(double d) {
    Object obj;
    obj.initReal(d);
    return obj;
}

Object boolObj(int b) {
    Object obj;
    obj.initBoolean(b);
    return obj;
}

Object nullObj() {
    Object obj;
    obj.initNull();
    return obj;
}

Object arrayOf(std::vector<Object> elems) {
    Object arr;
    arr.initArray(nullptr);
    for (Object &e : elems) {
        arr.getArray()->add(&e);
    }
    return arr;
}

Object dictOf(std::vector<std::pair<const char *, Object>> entries) {
    Object dict;
    // The cast gives the null pointer a type, so the intended initDict is chosen. With no
    // cross-reference table, the entries have to be direct objects.
    dict.initDict((XRef *)nullptr);
    for (auto &entry : entries) {
        // The key is passed as a fresh copy, since entry.first points at a string literal.
        dict.getDict()->add(copyString(entry.first), &entry.second);
    }
    return dict;
}

Object namesArray(const std::vector<const char *> &names) {
    std::vector<Object> elems;
    for (const char *n : names) {
        elems.push_back(nameObj(n));
    }
    return arrayOf(std::move(elems));
}

//------------------------------------------------------------------------
// Encoders for test data

// Literal runs only, so the encoding is valid for any data.
std::string runLengthEncode(const std::string &data) {
    std::string out;
    for (size_t i = 0; i < data.size(); i += 128) {
        size_t n = std::min<size_t>(128, data.size() - i);
        // A length byte of n - 1, from 0 to 127, means that n literal bytes follow, and 128 ends
        // the data. For example, 300 bytes become runs of 128, 128 and 44 with length bytes 127,
        // 127 and 43, 304 bytes in all with the end mark. Empty input gives the end mark alone.
        out += (char)(n - 1);
        out.append(data, i, n);
    }
    return out + (char)128;
}

std::string sampleData(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // Each row of 16 bytes is the text shifted up by its row number modulo 7, so the second
        // row starts with 'Q' and the pattern repeats after 112 bytes. Neighbouring rows differ,
        // which makes a wrongly applied or skipped predictor show.
        s += (char)("PDF stream data "[i % 16] + (i / 16) % 7);
    }
    return s;
}

//------------------------------------------------------------------------
// A stream over encoded bytes, wrapped by the filters of a dictionary.

struct Chain {
    // Holds the bytes the base stream reads from, so it has to live as long as the streams do and
    // must not be changed after construction.
    std::string data;
    MemStream *base;
    // The outermost stream, equal to base when no filter was added.
    Stream *str;

    Chain(const std::string &encoded, Object dict, unsigned int offset = 0) : data(encoded) {
        // Padding in front puts the encoded bytes at position offset, which lets a test check the
        // position given in an error.
        data.insert(0, offset, ' ');
        Object streamDict;
        // The stream is given its own copy, because dict is still needed for addFilters and is
        // freed right after it.
        dict.copy(&streamDict);
        base = new MemStream(&data[0], offset, (unsigned int)(data.size() - offset), &streamDict);
        str = base->addFilters(&dict, 0);
        dict.free();
        // Decoders have to be reset before the first read.
        str->reset();
    }
    // base is not deleted separately; without filters it is the very same object as str.
    ~Chain() { delete str; }

    std::string readAll() { return varntest::readBlocks(str, 1000); }
};

//------------------------------------------------------------------------

struct NameCase {
    const char *name;
    StreamKind kind;
};

TEST(FilterChain, EveryNameAndAbbreviationBuildsItsDecoder) {
    // clang-format off
    const NameCase cases[] = {
        {"ASCIIHexDecode", streamASCIIHex}, {"AHx", streamASCIIHex},
        {"ASCII85Decode", streamASCII85},   {"A85", streamASCII85},
        {"LZWDecode", streamLZW},           {"LZW", streamLZW},
        {"RunLengthDecode", streamRunLength}, {"RL", streamRunLength},
        {"CCITTFaxDecode", streamCCITTFax}, {"CCF", streamCCITTFax},
        {"DCTDecode", streamDCT},           {"DCT", streamDCT},
        {"FlateDecode", streamFlate},       {"Fl", streamFlate},
        {"JBIG2Decode", streamJBIG2},
        {"JPXDecode", streamJPX},
    };
    // clang-format on
    varntest::ErrorCollector errs;
    for (const NameCase &tc : cases) {
        Chain chain("", dictOf({{"Filter", nameObj(tc.name)}}));
        EXPECT_EQ(chain.str->getKind(), tc.kind) << tc.name;
        // The base directly below the decoder shows that exactly one filter was added.
        EXPECT_EQ(chain.str->getNextStream(), chain.base) << tc.name;
        EXPECT_EQ(chain.str->getBaseStream(), chain.base) << tc.name;
        Chain inArray("", dictOf({{"Filter", namesArray({tc.name})}}));
        EXPECT_EQ(inArray.str->getKind(), tc.kind) << tc.name;
    }
    // The JPEG decoder reads its header at reset and finds none in no data.
    EXPECT_EQ(errs.count() - errs.countContaining("Bad DCT header"), 0);
}

TEST(FilterChain, NamesAreCaseSensitiveAndWhole) {
    for (const char *name : {"flatedecode", "FlateDecod", "FlateDecodeX", "JBIG2", "JPX", "ahx"}) {
        varntest::ErrorCollector errs;
        Chain chain("0123", dictOf({{"Filter", nameObj(name)}}));
        // An unknown name yields a stream without data instead of exposing the undecoded "0123".
        // The short forms JBIG2 and JPX are among the names refused.
        EXPECT_EQ(chain.str->getKind(), streamOther) << name;
        EXPECT_EQ(chain.readAll(), "") << name;
        EXPECT_EQ(errs.count(), 1) << name;
        EXPECT_TRUE(errs.contains("Unknown filter '" + std::string(name) + "'")) << name;
    }
}

TEST(FilterChain, NoFilterLeavesTheStreamAlone) {
    varntest::ErrorCollector errs;
    Chain none("raw", dictOf({}));
    // With nothing to add, addFilters returns the very stream it was called on, so pointers are
    // compared here and not just contents.
    EXPECT_EQ(none.str, none.base);
    EXPECT_EQ(none.readAll(), "raw");
    Chain nullFilter("raw", dictOf({{"Filter", nullObj()}}));
    EXPECT_EQ(nullFilter.str, nullFilter.base);
    Chain emptyArray("raw", dictOf({{"Filter", arrayOf({})}}));
    EXPECT_EQ(emptyArray.str, emptyArray.base);
    EXPECT_EQ(errs.count(), 0);

    // A dictionary argument that is not a dictionary builds nothing either.
    std::string data = "abc";
    Object none2 = nullObj();
    MemStream base(&data[0], 0, 3, &none2);
    Object notDict = intObj(3);
    EXPECT_EQ(base.addFilters(&notDict, 0), &base);
}

TEST(FilterChain, ShortKeysStandInForMissingLongOnes) {
    std::string raw = sampleData(300);
    // Hex is the outer encoding, so AHx comes first in the array.
    Chain chain(PdfWriter::asciiHex(PdfWriter::deflate(raw)),
                dictOf({{"F", namesArray({"AHx", "Fl"})}}));
    EXPECT_EQ(chain.readAll(), raw);

    // The 300 bytes form 75 whole rows of 4, each stored with a PNG tag byte in front. If DP were
    // ignored, those 75 tags would stay in the output.
    std::string predicted = PdfWriter::pngUp(raw, 4);
    Chain withParms(PdfWriter::deflate(predicted),
                    dictOf({{"F", nameObj("Fl")},
                            {"DP", dictOf({{"Predictor", intObj(12)}, {"Columns", intObj(4)}})}}));
    EXPECT_EQ(withParms.readAll(), raw);
}

TEST(FilterChain, ParametersPairWithArrayElements) {
    std::string raw = sampleData(400);
    std::string encoded = PdfWriter::asciiHex(PdfWriter::deflate(PdfWriter::pngUp(raw, 4)));
    // Parameters match filters by index: null for AHx, the predictor for Fl.
    Object parms =
        arrayOf({nullObj(), dictOf({{"Predictor", intObj(12)}, {"Columns", intObj(4)}})});
    Chain chain(encoded,
                dictOf({{"Filter", namesArray({"AHx", "Fl"})}, {"DecodeParms", std::move(parms)}}));
    EXPECT_EQ(chain.str->getKind(), streamFlate);
    EXPECT_EQ(chain.str->getNextStream()->getKind(), streamASCIIHex);
    EXPECT_EQ(chain.readAll(), raw);
}

TEST(FilterChain, ShortParameterArrayLeavesLaterFiltersWithDefaults) {
    std::string raw = sampleData(100);
    // One parameter entry for two filters: Fl has no partner and must run without a predictor.
    Chain chain(
        PdfWriter::asciiHex(PdfWriter::deflate(raw)),
        dictOf({{"Filter", namesArray({"AHx", "Fl"})}, {"DecodeParms", arrayOf({nullObj()})}}));
    EXPECT_EQ(chain.readAll(), raw);
}

TEST(FilterChain, DictionaryParametersDoNotApplyToAnArrayOfFilters) {
    // Were Predictor 2 applied, the bytes would come out changed.
    std::string raw = sampleData(500);
    Chain chain(PdfWriter::deflate(lzwEncode(raw)),
                dictOf({{"Filter", namesArray({"FlateDecode", "LZWDecode"})},
                        {"DecodeParms", dictOf({{"Predictor", intObj(2)}})}}));
    EXPECT_EQ(chain.str->getKind(), streamLZW);
    EXPECT_EQ(chain.readAll(), raw);
}

TEST(FilterChain, ArrayParametersDoNotApplyToASingleName) {
    std::string raw = sampleData(100);
    // If this were applied, each 5 bytes would be read as a tag and 4 data bytes, and the 100
    // bytes would shrink to 80.
    Object parms = arrayOf({dictOf({{"Predictor", intObj(12)}, {"Columns", intObj(4)}})});
    Chain chain(PdfWriter::deflate(raw),
                dictOf({{"Filter", nameObj("Fl")}, {"DecodeParms", std::move(parms)}}));
    EXPECT_EQ(chain.readAll(), raw);
}

TEST(FilterChain, RealParametersCountAsAbsent) {
    // Columns 3.0 is not an integer: one column is used.
    std::string raw = sampleData(90);
    Chain chain(
        PdfWriter::deflate(PdfWriter::pngUp(raw, 1)),
        dictOf({{"Filter", nameObj("FlateDecode")},
                {"DecodeParms", dictOf({{"Predictor", intObj(12)}, {"Columns", realObj(3.0)}})}}));
    EXPECT_EQ(chain.readAll(), raw);
}

TEST(FilterChain, CryptAddsNoFilter) {
    varntest::ErrorCollector errs;
    std::string raw = sampleData(200);
    // Crypt is passed over without an error, and the filter after it is attached straight to the
    // base.
    Chain chain(PdfWriter::deflate(raw),
                dictOf({{"Filter", namesArray({"Crypt", "FlateDecode"})}}));
    EXPECT_EQ(chain.str->getKind(), streamFlate);
    EXPECT_EQ(chain.str->getNextStream(), chain.base);
    EXPECT_EQ(chain.readAll(), raw);
    Chain alone("raw", dictOf({{"Filter", nameObj("Crypt")}}));
    EXPECT_EQ(alone.str, alone.base);
    EXPECT_EQ(errs.count(), 0);
}

TEST(FilterChain, BadFilterEntries) {
    struct {
        const char *name;
        Object filter;
        const char *message;
        const char *output;
    } cases[] = {
        {"UnknownName", nameObj("Foo"), "Unknown filter 'Foo'", ""},
        {"NumberFilter", intObj(5), "Bad 'Filter' attribute in stream", "41>"},
        {"NumberInArray", arrayOf({intObj(5), nameObj("FlateDecode")}), "Bad filter name", ""},
        {"UnknownInArray", namesArray({"AHx", "Foo"}), "Unknown filter 'Foo'", ""},
    };
    for (auto &tc : cases) {
        varntest::ErrorCollector errs;
        // The offset of 7 is what the position check below expects.
        Chain chain("41>", dictOf({{"Filter", std::move(tc.filter)}}), 7);
        EXPECT_EQ(chain.readAll(), tc.output) << tc.name;
        ASSERT_EQ(errs.count(), 1) << tc.name;
        EXPECT_TRUE(errs.contains(errSyntaxError, tc.message)) << errs.dump();
        // Reported at the position of the stream being wrapped.
        EXPECT_EQ(errs.last().pos, 7) << tc.name;
    }
}

TEST(FilterChain, ChainsUpToTheLimitDecode) {
    std::string raw = sampleData(50);
    std::string encoded = raw;
    std::vector<const char *> names;
    // Exactly the limit is still accepted. Each layer wraps the whole result of the one before, so
    // a layer left out would leave length bytes in the output.
    for (int i = 0; i < maxFilterChainLength; ++i) {
        encoded = runLengthEncode(encoded);
        names.push_back("RL");
    }
    varntest::ErrorCollector errs;
    Chain chain(encoded, dictOf({{"Filter", namesArray(names)}}));
    EXPECT_EQ(chain.readAll(), raw);
    EXPECT_EQ(errs.count(), 0);
}

TEST(FilterChain, LongerChainsAreRefusedOnce) {
    std::vector<const char *> names(maxFilterChainLength * 100, "RL");
    // Just the end mark, so the layers that are built have nothing to decode and the refusal is
    // the single error.
    std::string encoded = std::string(1, (char)128);
    varntest::ErrorCollector errs;
    Chain chain(encoded, dictOf({{"Filter", namesArray(names)}}));
    EXPECT_EQ(chain.readAll(), "");
    EXPECT_EQ(errs.count(), 1);
    EXPECT_TRUE(errs.contains("Too many filters in stream"));
    // The refused chain is not deeper than the limit plus its stand-in.
    int depth = 0;
    // Counts the streams above the base, which is the one with no next stream.
    for (Stream *s = chain.str; s->getNextStream(); s = s->getNextStream()) {
        ++depth;
    }
    EXPECT_EQ(depth, maxFilterChainLength + 1);
}

TEST(FilterChain, CCITTFaxParameters) {
    {
        Chain chain("", dictOf({{"Filter", nameObj("CCF")}}));
        // The cast is valid only because the filter name makes str a CCITT decoder. This block
        // pins the defaults used when there are no parameters at all.
        auto *ccitt = static_cast<CCITTFaxStream *>(chain.str);
        EXPECT_EQ(ccitt->getEncoding(), 0);
        EXPECT_FALSE(ccitt->getEndOfLine());
        EXPECT_FALSE(ccitt->getEncodedByteAlign());
        EXPECT_EQ(ccitt->getColumns(), 1728);
        EXPECT_EQ(ccitt->getRows(), 0);
        EXPECT_TRUE(ccitt->getEndOfBlock());
        EXPECT_FALSE(ccitt->getBlackIs1());
    }
    {
        // Every value differs from its default, so a key that is not read shows up as a failure.
        Object parms = dictOf({{"K", intObj(-1)},
                               {"EndOfLine", boolObj(true)},
                               {"EncodedByteAlign", boolObj(true)},
                               {"Columns", intObj(2550)},
                               {"Rows", intObj(3300)},
                               {"EndOfBlock", boolObj(false)},
                               {"BlackIs1", boolObj(true)}});
        Chain chain(
            "", dictOf({{"Filter", nameObj("CCITTFaxDecode")}, {"DecodeParms", std::move(parms)}}));
        auto *ccitt = static_cast<CCITTFaxStream *>(chain.str);
        EXPECT_EQ(ccitt->getEncoding(), -1);
        EXPECT_TRUE(ccitt->getEndOfLine());
        EXPECT_TRUE(ccitt->getEncodedByteAlign());
        EXPECT_EQ(ccitt->getColumns(), 2550);
        EXPECT_EQ(ccitt->getRows(), 3300);
        EXPECT_FALSE(ccitt->getEndOfBlock());
        EXPECT_TRUE(ccitt->getBlackIs1());
    }
    {
        // Entries of the wrong type take the defaults.
        Object parms = dictOf({{"K", realObj(-1.0)},
                               {"EndOfLine", intObj(1)},
                               {"Columns", realObj(100.0)},
                               {"EndOfBlock", intObj(0)},
                               {"BlackIs1", nameObj("true")}});
        Chain chain("", dictOf({{"Filter", nameObj("CCF")}, {"DecodeParms", std::move(parms)}}));
        auto *ccitt = static_cast<CCITTFaxStream *>(chain.str);
        EXPECT_EQ(ccitt->getEncoding(), 0);
        EXPECT_FALSE(ccitt->getEndOfLine());
        EXPECT_EQ(ccitt->getColumns(), 1728);
        EXPECT_TRUE(ccitt->getEndOfBlock());
        EXPECT_FALSE(ccitt->getBlackIs1());
    }
}

TEST(FilterChain, DCTAndJBIG2Parameters) {
    {
        Chain chain("", dictOf({{"Filter", nameObj("DCT")}}));
        // -1 means that the dictionary said nothing, which stays distinct from an explicit 0.
        EXPECT_EQ(static_cast<DCTStream *>(chain.str)->getColorTransform(), -1);
    }
    {
        Chain chain("", dictOf({{"Filter", nameObj("DCTDecode")},
                                {"DecodeParms", dictOf({{"ColorTransform", intObj(0)}})}}));
        EXPECT_EQ(static_cast<DCTStream *>(chain.str)->getColorTransform(), 0);
    }
    {
        Chain chain("", dictOf({{"Filter", nameObj("JBIG2Decode")}}));
        EXPECT_TRUE(static_cast<JBIG2Stream *>(chain.str)->getGlobalsStream()->isNull());
    }
    {
        // An integer takes the place of a globals stream here. It shows that the entry reaches the
        // decoder as it is, without a type check at this stage.
        Chain chain("", dictOf({{"Filter", nameObj("JBIG2Decode")},
                                {"DecodeParms", dictOf({{"JBIG2Globals", intObj(42)}})}}));
        Object *globals = static_cast<JBIG2Stream *>(chain.str)->getGlobalsStream();
        ASSERT_TRUE(globals->isInteger());
        EXPECT_EQ(globals->getInteger(), 42);
    }
}

//------------------------------------------------------------------------
// One decoding budget for the whole chain

// Pairs that RunLengthDecode turns into 128 copies of the pair's byte, that
// is 64 more such pairs: two layers make 8192 bytes of each pair.
std::string runLengthPairs(int n) {
    // Length byte 0x81 is 129, and 257 - 129 gives the 128 copies. There is no end mark, so
    // decoding runs until the data ends or the allowance does.
    return std::string(2 * (size_t)n, '\x81');
}

TEST(FilterChainBudget, StackedLayersShareOneAllowance) {
    // Per pair the inner layer charges 128 bytes and the outer one 64 runs of
    // 128: 6009 pairs and 39 more runs fit in the 50,000,000 bytes.
    varntest::ErrorCollector errs;
    // A pair costs 128 + 8192 = 8320 bytes, so 6009 pairs use 49,994,880 and leave 5120. The next
    // pair takes 128 in the inner layer, and the remaining 4992 pay for 39 runs. Only the outer
    // layer's bytes reach the reader.
    Chain chain(runLengthPairs(6100), dictOf({{"Filter", namesArray({"RL", "RL"})}}));
    for (int pass = 1; pass <= 2; ++pass) {
        EXPECT_EQ(chain.readAll().size(), 6009u * 8192 + 39 * 128);
        EXPECT_EQ(errs.countContaining("Decompression bomb in RunLength stream"), pass)
            << errs.dump();
        EXPECT_EQ(errs.count(), pass);
        // A reset gives the chain its full allowance again, so the second pass delivers the same
        // size and reports once more.
        chain.str->reset();
    }
}

TEST(FilterChainBudget, LayersThatDeliverNothingStillCount) {
    // Flate makes the pairs, RunLength turns each into 128 spaces, and
    // ASCIIHex skips them all: the reader gets nothing, the work is bounded.
    std::string pairs;
    // Unbounded, these 2,000,000 pairs would make 256,000,000 spaces, far more than the allowance.
    for (int i = 0; i < 2000000; ++i) {
        pairs += "\x81 ";
    }
    varntest::ErrorCollector errs;
    Chain chain(PdfWriter::deflate(pairs), dictOf({{"Filter", namesArray({"Fl", "RL", "AHx"})}}));
    EXPECT_EQ(chain.readAll(), "");
    EXPECT_EQ(errs.count(), 1) << errs.dump();
    // The message is matched without a stream name, so the test does not fix which layer notices
    // the limit.
    EXPECT_EQ(errs.countContaining("Decompression bomb in"), 1) << errs.dump();
    DecodeBudget *budget = static_cast<FilterStream *>(chain.str)->getDecodeBudget();
    // The total may pass the floor slightly, by at most 65536 bytes here.
    EXPECT_LE(budget->getOutput(), decodeBudgetFloor + 65536);
    // Input means the compressed bytes, which are few. The pairs that Flate produces on the way
    // must not count as input, or they would raise the allowance.
    EXPECT_LT(budget->getInput(), 65536u);
}

TEST(FilterChainBudget, UncheckedChainsDecodeInFull) {
    varntest::ErrorCollector errs;
    // 7300 pairs decode to 59,801,600 bytes, above the 50,000,000 that stop a checked chain.
    Chain chain(runLengthPairs(7300), dictOf({{"Filter", namesArray({"RL", "RL"})}}));
    // One call on the outermost stream lifts the limit for both layers.
    chain.str->disableDecompressionBombChecking();
    chain.str->reset();
    EXPECT_EQ(chain.readAll().size(), 7300u * 8192);
    EXPECT_EQ(errs.count(), 0) << errs.dump();

    // A copy checks again.
    std::unique_ptr<Stream> dup(chain.str->copy());
    dup->reset();
    char blk[4096];
    // Reads to the end and drops the data, since only the error matters here.
    while (dup->getBlock(blk, sizeof(blk)) > 0) {
    }
    EXPECT_EQ(errs.countContaining("Decompression bomb in RunLength stream"), 1) << errs.dump();
}

}  // namespace
