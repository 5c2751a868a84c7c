// The JPEG 2000 codestream: main-header and tile-part-header segments with
// their checks, the shared size budget, and the tile geometry.
#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "codecs/JPXStream.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/JPXCodestream.h"
#include "support/TestDocs.h"

using namespace varntest::jpx;

// The budget tests read this count right after decoding and again after output, and hold it
// against fixed limits or against what the heap really gave out.
struct JPXBudgetTestAccess {
    static unsigned long long bytesReserved(JPXStream &s) { return s.bytesReserved; }
};

namespace {

// A packet whose header starts with a 0 bit carries no data, and the header is padded to a byte,
// so one zero byte is a complete empty packet. The count constructor is needed because the literal
// "\0" would convert to a string of length 0.
const std::string emptyPacket(1, '\0');

// Puts a well-formed frame around the given segments. Cases about a missing EOC or a cut-off
// header join their pieces by hand from soc() instead.
std::string withHeader(const std::string &mainHeader, const std::string &tileParts) {
    return soc() + mainHeader + tileParts + eoc();
}

// The code-block exponents are passed as coded in the segment, which is 2 less than the real ones:
// the default 2 means 16 samples, and 8 means 2^10 = 1024. The coded sum may be at most 8, that is
// 4096 samples per block, which is why the cases below with a sum of 9 must fail.
CodParams codWith(unsigned int levels, unsigned int xcb = 2, unsigned int ycb = 2) {
    CodParams p;
    p.nDecompLevels = levels;
    p.xcb = xcb;
    p.ycb = ycb;
    return p;
}

// Main-header faults are fatal: the stream delivers nothing.
TEST(JPXCodestream, MainHeaderFaultsEndTheStream) {
    // The valid segments that the table below combines. A case normally leaves out, reorders or
    // replaces one of them, so the reported message can be traced to that single change.
    const std::string goodSiz = siz(SizParams());
    const std::string goodCod = cod(CodParams());
    const std::string goodQcd = qcdNoQuant(0);
    const std::string tp = tilePart(0, 0, 1, "", emptyPacket);
    CodParams prog5, noLayers, badPrecinct, manyLevels;
    prog5.progOrder = 5;
    noLayers.nLayers = 0;
    badPrecinct.style = 1;
    badPrecinct.nDecompLevels = 1;
    // The first entry is the lowest resolution, where exponent 0 (one sample) is allowed. The
    // second is resolution 1, whose subbands have half the precinct's size, so exponent 0 has no
    // valid half there and must be refused.
    badPrecinct.precincts = {0x00, 0x00};
    manyLevels.nDecompLevels = 32;
    // These sizes aim at separate checks. 0x10000 x 0x10000 one-sample tiles make 2^32, which
    // would wrap to 0 in 32 bits, while 30000 x 30000 make 900 million, which fits in an int and
    // so has to be caught by the memory limit. The many-component image has only 10^8 pixels, but
    // times 16384 components that is about 1.6 * 10^12 samples. An x0 of 8 equals the default
    // width and leaves no columns.
    SizParams zeroSep, wide, tooManyTiles, manyTiles, manyComps, offsetPastGrid;
    zeroSep.comps[0].xrsiz = 0;
    wide.width = wide.height = 0x80000000u;
    tooManyTiles.width = tooManyTiles.height = 0x10000;
    tooManyTiles.tileWidth = tooManyTiles.tileHeight = 1;
    manyTiles.width = manyTiles.height = 30000;
    manyTiles.tileWidth = manyTiles.tileHeight = 1;
    manyComps.width = manyComps.height = 10000;
    manyComps.comps.assign(16384, Component());
    offsetPastGrid.x0 = 8;
    // The order cases place a segment before the one it depends on and still supply the missing
    // one later, so the message must come from the order and not from absence. "SIZ cut short"
    // keeps 20 bytes of the segment, fewer than its own length field announces.
    const struct {
        const char *what;
        std::string codestream;
        const char *message;
    } cases[] = {
        {"COD before SIZ", withHeader(goodCod + goodSiz + goodQcd, tp),
         "JPX COD marker segment before SIZ segment"},
        {"QCD before SIZ", withHeader(goodQcd + goodSiz + goodCod, tp),
         "JPX QCD marker segment before SIZ segment"},
        {"COC before COD", withHeader(goodSiz + coc(0, 1, CodParams()) + goodCod + goodQcd, tp),
         "JPX COC marker segment before COD segment"},
        {"QCC before QCD",
         withHeader(goodSiz + goodCod + segment(0x5d, u8(0) + u8(0x40) + u8(0x40)) + goodQcd, tp),
         "JPX QCC marker segment before QCD segment"},
        {"duplicate SIZ", withHeader(goodSiz + goodSiz + goodCod + goodQcd, tp),
         "Duplicate SIZ marker segment in JPX stream"},
        {"no SIZ", withHeader("", tp), "Missing SIZ marker segment in JPX stream"},
        {"no COD", withHeader(goodSiz + goodQcd, tp), "Missing COD marker segment in JPX stream"},
        {"no QCD", withHeader(goodSiz + goodCod, tp), "Missing QCD marker segment in JPX stream"},
        {"zero separation", withHeader(siz(zeroSep) + goodCod + goodQcd, tp),
         "Error in JPX SIZ marker segment"},
        {"origin past the grid", withHeader(siz(offsetPastGrid) + goodCod + goodQcd, tp),
         "Error in JPX SIZ marker segment"},
        {"SIZ cut short", soc() + goodSiz.substr(0, 20), "Error in JPX SIZ marker segment"},
        {"image above the pixel budget", withHeader(siz(wide) + goodCod + goodQcd, tp),
         "JPX image exceeds the memory limit"},
        {"4 billion tiles", withHeader(siz(tooManyTiles) + goodCod + goodQcd, tp),
         "Bad tile count in JPX SIZ marker segment"},
        {"900 million tiles", withHeader(siz(manyTiles) + goodCod + goodQcd, tp),
         "JPX image exceeds the memory limit"},
        {"samples of 16384 components above the budget",
         withHeader(siz(manyComps) + goodCod + goodQcd, tp), "JPX image exceeds the memory limit"},
        {"32 decomposition levels", withHeader(goodSiz + cod(manyLevels) + goodQcd, tp),
         "Error in JPX COD marker segment"},
        {"xcb 9", withHeader(goodSiz + cod(codWith(0, 9, 0)) + goodQcd, tp),
         "Error in JPX COD marker segment"},
        {"xcb + ycb = 9", withHeader(goodSiz + cod(codWith(0, 5, 4)) + goodQcd, tp),
         "Error in JPX COD marker segment"},
        {"COC with xcb + ycb = 9",
         withHeader(goodSiz + goodCod + coc(0, 1, codWith(0, 4, 5)) + goodQcd, tp),
         "Error in JPX COC marker segment"},
        {"COC for a missing component",
         withHeader(goodSiz + goodCod + coc(1, 1, CodParams()) + goodQcd, tp),
         "Error in JPX COC marker segment"},
        {"progression order 5", withHeader(goodSiz + cod(prog5) + goodQcd, tp),
         "Error in JPX COD marker segment"},
        {"no layers", withHeader(goodSiz + cod(noLayers) + goodQcd, tp),
         "Error in JPX COD marker segment"},
        {"precinct exponent 0 above level 0", withHeader(goodSiz + cod(badPrecinct) + goodQcd, tp),
         "Invalid precinct size in JPX COD marker segment"},
        {"quantisation style 3",
         withHeader(goodSiz + goodCod + segment(0x5c, u8(0x43) + u8(0)), tp),
         "Error in JPX QCD marker segment"},
        {"QCD without values", withHeader(goodSiz + goodCod + segment(0x5c, u8(0x40)), tp),
         "Error in JPX QCD marker segment"},
        {"QCC style 2 without values",
         withHeader(goodSiz + goodCod + goodQcd + segment(0x5d, u8(0) + u8(0x42) + u8(1)), tp),
         "Error in JPX QCC marker segment"},
        {"truncated main header", soc() + goodSiz + goodCod, "Error in JPX codestream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A collector for each case keeps the message of an earlier one from satisfying this
        // check. Further messages are allowed, since a fatal fault can cause others.
        varntest::ErrorCollector errors;
        EXPECT_EQ(decode(c.codestream), "");
        EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << errors.dump();
    }
}

// The segment under test sits between COD and QCD. QCD is mandatory, so the image can only decode
// if the reader resumes exactly at the end of the tested segment.
TEST(JPXCodestream, OptionalSegmentsAreSkippedOrNoted) {
    // Arbitrary text rather than valid content: the segments that use it must be passed over by
    // their length, without their fields being checked.
    const std::string body = "some bytes";
    const struct {
        std::string seg;
        // Has no effect when message is null, because the category is only looked at together with
        // a message.
        ErrorCategory category;
        const char *message;  // null: skipped silently
    } cases[] = {
        {segment(0x64, u16(1) + body), errSyntaxError, nullptr},  // COM
        {segment(0x55, body), errSyntaxError, nullptr},           // TLM
        {segment(0x57, body), errSyntaxError, nullptr},           // PLM
        {segment(0x63, u32(0)), errSyntaxError, nullptr},         // CRG
        {segment(0x5e, u8(0) + u8(0) + u8(3)), errUnimplementedFeature, "got a JPX RGN segment"},
        {segment(0x5f, body), errUnimplementedFeature, "got a JPX POC segment"},
        {segment(0x60, body), errUnimplementedFeature, "Got a JPX PPM segment"},
        {segment(0x70, body), errSyntaxError, "Unknown marker segment 70 in JPX stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message ? c.message : "skipped");
        varntest::ErrorCollector errors;
        std::string cs = withHeader(siz(SizParams()) + cod(CodParams()) + c.seg + qcdNoQuant(0),
                                    tilePart(0, 0, 1, "", emptyPacket));
        // With an empty packet all coefficients are zero, and the level shift of unsigned 8-bit
        // samples turns 0 into 128. The 8 x 8 image therefore comes out as 64 bytes of 0x80, the
        // expected picture in most tests here.
        EXPECT_EQ(decode(cs), std::string(64, '\x80'));
        int expected = 1 + (c.message ? 1 : 0);  // the bare-codestream warning
        // An exact count also catches a segment reported twice, or one that should be silent and
        // is not.
        EXPECT_EQ(errors.count(), expected) << errors.dump();
        if (c.message) {
            EXPECT_TRUE(errors.contains(c.category, c.message)) << errors.dump();
        }
    }
}

// Segments longer than what their reader takes are skipped to their end.
TEST(JPXCodestream, SegmentsAreReadToTheirLength) {
    varntest::ErrorCollector errors;
    // Dropping 4 bytes removes the marker and the length field. segment() then writes a new length
    // that covers the 3 extra bytes, so a reader that stopped after the known fields would take
    // "pad" for the next marker.
    std::string codBody = cod(CodParams()).substr(4) + "pad";
    std::string cs = withHeader(siz(SizParams()) + segment(0x52, codBody) + qcdNoQuant(0),
                                tilePart(0, 0, 1, "", emptyPacket));
    EXPECT_EQ(decode(cs), std::string(64, '\x80'));
    // Only syntax errors are counted, because the bare-codestream warning is still expected and
    // belongs to another category.
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
}

// Tile-part faults end the reading of tile-parts: tiles already built are
// delivered, a tile never started makes the stream empty.
TEST(JPXCodestream, TilePartFaults) {
    // A 16 x 8 image cut into 8-wide tiles: two tiles side by side.
    SizParams twoTiles;
    twoTiles.width = 16;
    twoTiles.tileWidth = 8;
    const std::string main1 = siz(SizParams()) + cod(CodParams()) + qcdNoQuant(0);
    const std::string main2 = siz(twoTiles) + cod(CodParams()) + qcdNoQuant(0);
    const std::string gray(64, '\x80');
    const std::string gray2(128, '\x80');
    // Two levels have 3 * 2 + 1 = 7 subbands and need as many quantisation values, but the case
    // that uses this pairs it with qcdNoQuant(1), which supplies 4.
    CodParams levels2 = codWith(2);
    // The last argument of tilePart() overrides the Psot length. A SOT segment takes 12 bytes and
    // SOD 2, so 13 is one short of the smallest possible tile-part. In the next case the comment
    // segment adds 13, giving 27 bytes of header against a Psot of 20. The messages are those that
    // must appear, in no fixed order, and others may come with them.
    const struct {
        const char *what;
        std::string codestream;
        std::string output;
        std::vector<const char *> messages;
    } cases[] = {
        {"Psot below its own header",
         withHeader(main1, tilePart(0, 0, 1, "", emptyPacket, 13)),
         "",
         {"Invalid tile-part length in JPX SOT marker segment",
          "Missing EOC marker in JPX codestream", "Uninitialized tile in JPX codestream"}},
        {"Psot shorter than the tile-part header",
         withHeader(main1, tilePart(0, 0, 1, segment(0x64, u16(1) + "comment"), emptyPacket, 20)),
         "",
         {"Invalid tile-part length in JPX SOT marker segment"}},
        {"tile index past the tiles",
         withHeader(main1, tilePart(1, 0, 1, "", emptyPacket)),
         "",
         {"Weird tile-part header in JPX stream"}},
        {"second tile-part first",
         withHeader(main1, tilePart(0, 1, 2, "", emptyPacket) + tilePart(0, 0, 2, "", emptyPacket)),
         "",
         {"Weird tile-part header in JPX stream"}},
        {"COD in a second tile-part",
         withHeader(main1,
                    tilePart(0, 0, 2, "", "") + tilePart(0, 1, 2, cod(CodParams()), emptyPacket)),
         gray,
         {"Extraneous JPX COD marker segment", "Missing EOC marker in JPX codestream"}},
        {"QCD in a second tile-part",
         withHeader(main1,
                    tilePart(0, 0, 2, "", "") + tilePart(0, 1, 2, qcdNoQuant(0), emptyPacket)),
         gray,
         {"Extraneous JPX QCD marker segment"}},
        {"too few quantisation values for the levels",
         withHeader(siz(SizParams()) + cod(levels2) + qcdNoQuant(1), tilePart(0, 0, 1, "", "")),
         "",
         {"Too few quant steps in JPX tile part", "Uninitialized tile in JPX codestream"}},
        {"second tile missing",
         soc() + main2 + tilePart(0, 0, 1, "", emptyPacket),
         "",
         {"Error in JPX codestream", "Missing EOC marker in JPX codestream",
          "Uninitialized tile in JPX codestream"}},
        {"unknown tile-part segment",
         withHeader(main1, tilePart(0, 0, 1, segment(0x70, "xy"), emptyPacket)),
         gray,
         {"Unknown marker segment 70 in JPX tile-part stream"}},
        {"no EOC",
         soc() + main1 + tilePart(0, 0, 1, "", emptyPacket),
         gray,
         {"Missing EOC marker in JPX codestream"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        varntest::ErrorCollector errors;
        // The output must match exactly: a fault gives either the complete grey image or nothing
        // at all, not a partial image.
        EXPECT_EQ(decode(c.codestream), c.output);
        for (const char *m : c.messages) {
            EXPECT_TRUE(errors.contains(m)) << m << "\n" << errors.dump();
        }
    }
}

TEST(JPXCodestream, TilePartHeadersOverrideTheMainHeaderForTheirTile) {
    varntest::ErrorCollector errors;
    SizParams twoTiles;
    twoTiles.width = 16;
    twoTiles.tileWidth = 8;
    // One decomposition level makes two resolutions with a packet each, so tile 1 carries two zero
    // bytes where tile 0, still on the main header's parameters, carries one.
    CodParams tileCod = codWith(1);
    // tile 1 decomposes once, so it needs four quantisation values; its RGN,
    // POC and PPT are noted
    std::string tile1Header = cod(tileCod) + qcdNoQuant(1) + segment(0x5e, u8(0) + u8(0) + u8(1)) +
                              segment(0x5f, "poc") + segment(0x61, u8(0)) +
                              segment(0x58, u8(0) + u8(1));
    std::string cs = withHeader(
        siz(twoTiles) + cod(CodParams()) + qcdNoQuant(0),
        tilePart(0, 0, 1, "", emptyPacket) + tilePart(1, 0, 1, tile1Header, std::string(2, '\0')));
    EXPECT_EQ(decode(cs), std::string(128, '\x80'));
    EXPECT_TRUE(errors.contains(errUnimplementedFeature, "Got a JPX RGN segment"));
    EXPECT_TRUE(errors.contains(errUnimplementedFeature, "Got a JPX POC segment"));
    EXPECT_TRUE(errors.contains(errUnimplementedFeature, "Got a JPX PPT segment"));
    // The tile header also holds a PLT segment (0x58), which is to be skipped without a syntax
    // error.
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
}

TEST(JPXCodestream, GeometryEdgeCases) {
    // Columns 5 to 6 leave one column of 8 rows, hence 8 output bytes. One level down, the low
    // band runs from ceil(5/2) = 3 to ceil(6/2) = 3 and is empty, so the decoder has to cope with
    // resolutions that have no samples.
    SizParams oneColumn;
    oneColumn.x0 = 5;
    oneColumn.width = 6;
    const struct {
        const char *what;
        SizParams siz;
        CodParams cod;
        size_t outputBytes;
    } cases[] = {
        {"zero decomposition levels", SizParams(), codWith(0), 64},
        {"code blocks 1024 wide", SizParams(), codWith(1, 8, 0), 64},
        {"five levels over an 8 x 8 image", SizParams(), codWith(5), 64},
        {"a one-column image with empty levels", oneColumn, codWith(3), 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        varntest::ErrorCollector errors;
        // A Psot of 0 means that the tile-part runs up to EOC, so the zero bytes added after it
        // still belong to its body. The 64 bytes are more empty packets than these shapes need
        // (five levels have six resolutions), which lets one body serve every case.
        std::string cs = soc() + siz(c.siz) + cod(c.cod) + qcdNoQuant(c.cod.nDecompLevels) +
                         tilePart(0, 0, 1, "", "", 0) + std::string(64, '\0') + eoc();
        EXPECT_EQ(decode(cs).size(), c.outputBytes);
        EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
    }
}

// An image whose origin is not 0 has its first tile clipped to the image:
// the rows run over the image columns only.
TEST(JPXCodestream, ImageOffsetClipsTheFirstTile) {
    varntest::ErrorCollector errors;
    // The image covers columns 5 to 12 and rows 3 to 10, so it is 8 x 8 although the grid is 13 x
    // 11. Tiles of 8 cut it at column 8 and row 8: the first tile keeps 3 columns and 5 rows, and
    // four tiles are needed. Rows built from the full tile width would give the wrong number of
    // bytes.
    SizParams s;
    s.width = 13;
    s.height = 11;
    s.x0 = 5;
    s.y0 = 3;
    s.tileWidth = s.tileHeight = 8;
    std::string tps;
    for (unsigned int t = 0; t < 4; ++t) {
        tps += tilePart(t, 0, 1, "", emptyPacket);
    }
    std::string cs = withHeader(siz(s) + cod(CodParams()) + qcdNoQuant(0), tps);
    EXPECT_EQ(decode(cs), std::string(8 * 8, '\x80'));
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
}

// Main-header segments are kept once and handed to the tiles at the first
// tile-part: thousands of them over 90000 tiles cost no more than one.
TEST(JPXCodestream, ManyMainHeaderSegmentsOverManyTiles) {
    varntest::ErrorCollector errors;
    SizParams s;
    s.width = s.height = 300;
    s.tileWidth = s.tileHeight = 1;
    std::string header = siz(s);
    // Handing each segment to each tile as it is read would mean 6000 * 90000 = 540 million
    // updates. No time is measured here, so such a change would show only as a very slow test.
    for (int i = 0; i < 3000; ++i) {
        header += cod(codWith(1)) + qcdNoQuant(1);
    }
    // tile 0's first tile-part uses what the last segments said; the other
    // tiles never come
    std::string cs = withHeader(header, tilePart(0, 0, 1, "", std::string(2, '\0')));
    EXPECT_EQ(decode(cs), "");
    EXPECT_TRUE(errors.contains("Uninitialized tile in JPX codestream")) << errors.dump();
    // Of 90000 tiles 89999 are missing, yet the message must come once: the check has to stop at
    // the first one it finds.
    EXPECT_EQ(errors.countContaining("Uninitialized tile"), 1);
}

// With more than 256 components, COC and QCC name their component in two
// bytes.
TEST(JPXCodestream, ComponentIndicesOfTwoBytes) {
    varntest::ErrorCollector errors;
    SizParams s;
    s.width = s.height = 2;
    s.comps.assign(300, Component());
    // The second argument of coc() is the width of the component index in bytes. 299 is 0x012b, so
    // a reader taking one byte would see component 1 and misread the rest. Component 299 gets one
    // level and so needs four quantisation values. It also has two packets where the other 299
    // components have one, which makes the 301 bytes of the body.
    std::string cs =
        withHeader(siz(s) + cod(CodParams()) + coc(299, 2, codWith(1)) + qcdNoQuant(0) +
                       segment(0x5d, u16(299) + u8(0x40) + std::string(4, '\x40')),
                   tilePart(0, 0, 1, "", std::string(301, '\0')));
    EXPECT_EQ(decode(cs), std::string(4 * 300, '\x80'));
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
}

// A stream over bytes that stay alive with it, with the image decoded.
struct DecodedStream {
    // Must stay declared before str. The stream reads from this buffer, and members are destroyed
    // in reverse order, so the stream goes first.
    std::string bytes;
    std::unique_ptr<JPXStream> str;
    explicit DecodedStream(const std::string &b) : bytes(b) {
        str.reset(new JPXStream(varntest::memStream(bytes)));
        str->reset();
        // Looking at the first byte forces the decoding but does not consume it, so a test that
        // reads the output afterwards still starts at the first sample.
        str->lookChar();
    }
    unsigned long long reserved() { return JPXBudgetTestAccess::bytesReserved(*str); }
};

// 4096 x 4096 with one-sample precincts at both levels: eight million
// precincts whose structures would take well over the budget.
std::string tinyPrecincts(unsigned int size) {
    SizParams s;
    s.width = s.height = size;
    CodParams c;
    c.style = 1;
    c.nDecompLevels = 1;
    // Each byte holds two exponents, one per direction. 0x00 gives 1 x 1 precincts at resolution
    // 0, and 0x11 gives 2 x 2 at resolution 1, which is one sample in each of its subbands. For
    // size 4096 both resolutions have 2048 x 2048 precincts, together 8,388,608; for size 512 it
    // is 131,072.
    c.precincts = {0x00, 0x11};
    return withHeader(siz(s) + cod(c) + qcdNoQuant(1), tilePart(0, 0, 1, "", emptyPacket));
}

TEST(JPXBudget, TilesAboveTheBudgetAreRefusedBeforeTheyAreBuilt) {
    // The crafted input is checked on every run. The stored finding is added only when a findings
    // directory is set and the file can be read, so its absence does not fail the test.
    std::vector<std::pair<std::string, std::string>> inputs = {{"crafted", tinyPrecincts(4096)}};
    std::string finding;
    std::string dir = varntest::findingsDir();
    if (!dir.empty() && varntest::readFile(dir + "/codecs/jpx-tiny-precincts.j2k", &finding)) {
        inputs.push_back({"finding", finding});
    }
    for (const auto &in : inputs) {
        varntest::ErrorCollector errors;
        DecodedStream d(in.second);
        EXPECT_TRUE(errors.contains("JPX image exceeds the memory limit")) << in.first;
        // After a refusal the stream must behave as an empty one.
        EXPECT_EQ(d.str->getChar(), EOF) << in.first;
        // only the tile records were ever held
        EXPECT_LT(d.reserved(), 1u << 20) << in.first;
    }
}

TEST(JPXBudget, ATileWithoutCodeBlockDataHoldsOnlyItsStructures) {
    // 20000 x 20000 in one tile, five levels: the samples alone would be
    // 1.6 GB, but the only packet is empty.
    SizParams s;
    s.width = s.height = 20000;
    // Coded exponents of 4 mean 64 x 64 code blocks, the largest area allowed. That makes about
    // 100,000 blocks over all subbands, few enough for their records to stay under the 64 MiB
    // checked below.
    CodParams c = codWith(5, 4, 4);
    std::string cs =
        withHeader(siz(s) + cod(c) + qcdNoQuant(5), tilePart(0, 0, 1, "", emptyPacket));
    varntest::ErrorCollector errors;
    DecodedStream d(cs);
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
    EXPECT_LT(d.reserved(), 64u << 20);
    // zero coefficients everywhere: mid-grey
    char blk[65536];
    // 65536 bytes are a little over three rows of 20000, so the read crosses row ends.
    ASSERT_EQ(d.str->getBlock(blk, (int)sizeof(blk)), (int)sizeof(blk));
    EXPECT_EQ(std::string(blk, sizeof(blk)), std::string(sizeof(blk), '\x80'));
    // Checked again after reading, because producing output must not reserve the sample buffers
    // that decoding did without.
    EXPECT_LT(d.reserved(), 64u << 20);
}

#if !defined(__SANITIZE_ADDRESS__)
// Bytes the C library's allocator has handed out, large blocks included.
size_t heapInUse() {
    // Large requests are served by mmap and are missing from uordblks, so hblkhd has to be added
    // to get the total.
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
#endif

TEST(JPXBudget, CountsWhatTheStructuresReallyTake) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no malloc statistics";
#else
    // 512 x 512 with one-sample precincts: about 330,000 small blocks,
    // whose allocation headers and rounding weigh as much as their content.
    std::string cs = tinyPrecincts(512);
    // Taken after the codestream has been built, so that string is not part of the difference. The
    // copy inside DecodedStream is, but it is tiny.
    size_t before = heapInUse();
    varntest::ErrorCollector errors;
    DecodedStream d(cs);
    size_t held = heapInUse() - before;
    // A refused stream would hold almost nothing and the comparison below would pass without
    // testing anything. This check and the 10 MiB floor rule that out.
    ASSERT_FALSE(errors.contains("exceeds the memory limit")) << errors.dump();
    ASSERT_GT(held, 10u << 20);
    // the stream's own objects aside (a few kilobytes), all of it is counted
    EXPECT_GE(d.reserved(), held - held / 100) << "held " << held;
#endif
}

}  // namespace
