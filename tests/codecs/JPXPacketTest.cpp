// JPEG 2000 packets: the packet-header bit reader with its stuffing, SOP and
// EPH markers, coding-pass codewords, tag trees, layers across tile-parts,
// and the visiting order of the five progressions.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "codecs/JPXStream.h"
#include "support/BitString.h"
#include "support/ErrorCollector.h"
#include "support/JPXCodestream.h"
#include "support/TestDocs.h"

using namespace varntest::jpx;

struct JPXPacketTestAccess {
    static void startBitBuf(JPXStream &s, unsigned int n) { s.startBitBuf(n); }
    static int readBits(JPXStream &s, int n, unsigned int *x) { return s.readBits(n, x); }
    static void skipSOP(JPXStream &s) { s.skipSOP(); }
    static void skipEPH(JPXStream &s) { s.skipEPH(); }
    static unsigned int finishBitBuf(JPXStream &s) { return s.finishBitBuf(); }
    static int readCodingPasses(JPXStream &s, unsigned int *n) { return s.readCodingPasses(n); }
    static int nextByte(JPXStream &s) { return s.lookAhead->getChar(); }
    static JPXTile *tile(JPXStream &s, unsigned int i) { return &s.tiles[i]; }
    static int tagTreeDecode(JPXStream &s, JPXTagNode *tree, JPXSubband *sb, unsigned int x,
                             unsigned int y, unsigned int *v) {
        return s.tagTreeDecode(tree, sb, x, y, v);
    }
};

namespace {

using Access = JPXPacketTestAccess;

// Packet-header bits as an encoder writes them: after a 0xFF byte the next
// byte's top bit is a stuffed 0.
std::string stuffed(const varntest::BitString &b) {
    std::string out;
    unsigned int cur = 0;
    int room = 8, filled = 0;
    for (long i = 0; i < b.bitCount(); ++i) {
        unsigned int bit = ((unsigned char)b.bytes()[(size_t)(i / 8)] >> (7 - i % 8)) & 1;
        cur = (cur << 1) | bit;
        if (++filled == room) {
            out += (char)cur;
            room = cur == 0xff ? 7 : 8;
            cur = 0;
            filled = 0;
        }
    }
    if (filled) {
        out += (char)(cur << (room - filled));
    }
    return out;
}

TEST(JPXPacketBits, AByteAfter0xFFCarriesSevenBits) {
    const std::string bytes("\xff\x7f\x80", 3);
    JPXStream str(varntest::memStream(bytes));
    str.reset();
    Access::startBitBuf(str, 3);
    unsigned int x;
    ASSERT_TRUE(Access::readBits(str, 8, &x));
    EXPECT_EQ(x, 0xffu);
    ASSERT_TRUE(Access::readBits(str, 7, &x));
    EXPECT_EQ(x, 0x7fu);
    ASSERT_TRUE(Access::readBits(str, 8, &x));
    EXPECT_EQ(x, 0x80u);
    // the budget of 3 bytes is spent
    EXPECT_FALSE(Access::readBits(str, 1, &x));
    EXPECT_EQ(Access::finishBitBuf(str), 0u);
}

TEST(JPXPacketBits, LengthFieldsUpTo32BitsAreReadExactly) {
    varntest::BitString b;
    b.put(0x1234567u, 25);
    b.put(0xdeadbee5u, 32);
    b.align();
    JPXStream str(varntest::memStream(b.bytes()));
    str.reset();
    Access::startBitBuf(str, (unsigned int)b.bytes().size());
    unsigned int x;
    ASSERT_TRUE(Access::readBits(str, 25, &x));
    EXPECT_EQ(x, 0x1234567u);
    ASSERT_TRUE(Access::readBits(str, 32, &x));
    EXPECT_EQ(x, 0xdeadbee5u);
}

// After a header whose last byte is 0xFF a stuffed byte follows it: EPH
// looks one byte further and the stuffed byte goes with it; without EPH
// finishBitBuf drops it.
TEST(JPXPacketBits, EPHAfterAHeaderEndingIn0xFF) {
    const struct {
        std::string bytes;
        bool eph;
        unsigned int left;
    } cases[] = {
        {std::string("\xff\x00\xff\x92\xaa", 5), true, 1},
        {std::string("\x7f\xff\x92\xaa\xbb", 5), true, 2},
        {std::string("\xff\x00\xaa\xbb\xcc", 5), false, 3},
        {std::string("\xff\x00\xff\x93\xaa", 5), true, 3},  // not an EPH: the byte after
    };
    for (const auto &c : cases) {
        JPXStream str(varntest::memStream(c.bytes));
        str.reset();
        Access::startBitBuf(str, 5);
        unsigned int x;
        ASSERT_TRUE(Access::readBits(str, 8, &x));
        if (c.eph) {
            Access::skipEPH(str);
        }
        EXPECT_EQ(Access::finishBitBuf(str), c.left);
        EXPECT_EQ(Access::nextByte(str), (unsigned char)c.bytes[5 - c.left]);
    }
}

TEST(JPXPacketBits, SOPIsSkippedWhenPresent) {
    const std::string withSOP("\xff\x91\x00\x04\x00\x07\x80", 7);
    const std::string without("\x80\xff\x91", 3);
    for (const std::string &bytes : {withSOP, without}) {
        JPXStream str(varntest::memStream(bytes));
        str.reset();
        Access::startBitBuf(str, (unsigned int)bytes.size());
        Access::skipSOP(str);
        unsigned int x;
        ASSERT_TRUE(Access::readBits(str, 1, &x));
        EXPECT_EQ(x, 1u);
        EXPECT_EQ(Access::finishBitBuf(str), bytes.size() == 7 ? 0u : 2u);
    }
}

// The codewords of Table B.4 for the number of coding passes.
void putCodingPasses(varntest::BitString &b, unsigned int n) {
    if (n == 1) {
        b.put("0");
    } else if (n == 2) {
        b.put("10");
    } else if (n <= 5) {
        b.put("11");
        b.put(n - 3, 2);
    } else if (n <= 36) {
        b.put("1111");
        b.put(n - 6, 5);
    } else {
        b.put("1111 11111");
        b.put(n - 37, 7);
    }
}

TEST(JPXPacketBits, CodingPassCodewords) {
    const unsigned int counts[] = {1, 2, 3, 5, 6, 36, 37, 100, 164};
    varntest::BitString b;
    for (unsigned int n : counts) {
        putCodingPasses(b, n);
    }
    const std::string bytes = stuffed(b);
    JPXStream str(varntest::memStream(bytes));
    str.reset();
    Access::startBitBuf(str, (unsigned int)bytes.size());
    for (unsigned int n : counts) {
        unsigned int got = 0;
        ASSERT_TRUE(Access::readCodingPasses(str, &got));
        EXPECT_EQ(got, n);
    }
}

// A tag tree written the way an encoder writes it, leaf by leaf, decodes to
// the same values; nodes shared by several leaves are read once.
TEST(JPXPacketBits, TagTreeDecodesEveryLeaf) {
    const unsigned int w = 3, h = 2;
    const unsigned int values[h][w] = {{1, 3, 2}, {2, 0, 5}};
    // levels: 0 is 3 x 2, 1 is 2 x 1, 2 is 1 x 1; the minimum of the leaves
    // below each node
    const unsigned int level1[2] = {0, 2};
    const unsigned int root = 0;
    varntest::BitString b;
    std::vector<unsigned int> known1(2, 0), knownLeaf(6, 0);
    bool rootDone = false;
    for (unsigned int y = 0; y < h; ++y) {
        for (unsigned int x = 0; x < w; ++x) {
            // root, from 0
            if (!rootDone) {
                b.put(0, (int)root);
                b.put("1");
                rootDone = true;
            }
            unsigned int n1 = x >> 1;
            if (!known1[n1]) {
                for (unsigned int v = root; v < level1[n1]; ++v) {
                    b.put("0");
                }
                b.put("1");
                known1[n1] = 1;
            }
            for (unsigned int v = level1[n1]; v < values[y][x]; ++v) {
                b.put("0");
            }
            b.put("1");
        }
    }
    b.align();
    JPXStream str(varntest::memStream(b.bytes()));
    str.reset();
    Access::startBitBuf(str, (unsigned int)b.bytes().size());
    JPXTagNode nodes[1 + 2 + 6] = {};
    JPXSubband sb = {};
    sb.nXCBs = w;
    sb.nYCBs = h;
    sb.maxTagLevel = 2;
    for (unsigned int y = 0; y < h; ++y) {
        for (unsigned int x = 0; x < w; ++x) {
            unsigned int v = 99;
            ASSERT_TRUE(Access::tagTreeDecode(str, nodes, &sb, x, y, &v));
            EXPECT_EQ(v, values[y][x]) << x << "," << y;
        }
    }
}

//------------------------------------------------------------------------
// packets in codestreams

// An 8 x 4 image of two 4 x 4 code blocks (A left, B right), no
// decomposition, three layers.  A is included in layer 0 with 2 zero
// bit-planes, one pass and 1 byte; B only in layer 2, with 3 zero bit-planes,
// two passes and 2 bytes.  The inclusion tree is a root over two leaves.
std::string layer0() {
    varntest::BitString b;
    b.put("1");      // not empty
    b.put("1 1");    // A: root known at 0, leaf known at 0: included
    b.put("001 1");  // A zero bit-planes: root 2, leaf 2
    b.put("0");      // one pass
    b.put("0");      // lBlock stays 3
    b.put("001");    // 1 byte
    b.put("0");      // B: leaf above 0, not included
    b.align();
    return b.bytes() + "\x5a";
}
std::string layer1() {
    varntest::BitString b;
    b.put("1");  // not empty
    b.put("0");  // A: not included
    b.put("0");  // B: leaf above 1
    b.align();
    return b.bytes();
}
std::string layer2() {
    varntest::BitString b;
    b.put("1");     // not empty
    b.put("0");     // A: not included
    b.put("1");     // B: leaf known at 2: included
    b.put("01");    // B zero bit-planes: 3
    b.put("10");    // two passes
    b.put("0");     // lBlock 3
    b.put("0010");  // 3 + 1 bits: 2 bytes
    b.align();
    return b.bytes() + "\x12\x34";
}

std::string twoBlockHeader(const CodParams &p) {
    SizParams s;
    s.width = 8;
    s.height = 4;
    return soc() + siz(s) + cod(p) + qcdNoQuant(0);
}

CodParams threeLayers() {
    CodParams p;
    p.nLayers = 3;
    p.xcb = p.ycb = 0;
    return p;
}

void expectLayeredBlocks(JPXStream &str) {
    JPXSubband *sb = &Access::tile(str, 0)->tileComps[0].resLevels[0].precincts[0].subbands[0];
    ASSERT_EQ(sb->nXCBs, 2u);
    ASSERT_EQ(sb->nYCBs, 1u);
    JPXCodeBlock *a = &sb->codeBlocks[0], *b = &sb->codeBlocks[1];
    EXPECT_TRUE(a->seen);
    EXPECT_EQ(a->nZeroBitPlanes, 2u);
    EXPECT_TRUE(b->seen);
    EXPECT_EQ(b->nZeroBitPlanes, 3u);
    EXPECT_EQ(b->nCodingPasses, 2u);
    EXPECT_EQ(b->segLens[0], 2u);
    EXPECT_TRUE(Access::tile(str, 0)->done);
}

TEST(JPXPackets, ABlockFirstIncludedInALaterLayer) {
    const std::string header = twoBlockHeader(threeLayers());
    const std::string data = layer0() + layer1() + layer2();
    const struct {
        const char *what;
        std::string codestream;
    } cases[] = {
        {"one tile-part", header + tilePart(0, 0, 1, "", data) + eoc()},
        {"a tile-part per layer", header + tilePart(0, 0, 3, "", layer0()) +
                                      tilePart(0, 1, 3, "", layer1()) +
                                      tilePart(0, 2, 3, "", layer2()) + eoc()},
        {"the last tile-part runs to EOC", header + tilePart(0, 0, 2, "", layer0()) +
                                               tilePart(0, 1, 2, "", "", 0) + layer1() + layer2() +
                                               eoc()},
        {"trailing bytes after the last packet",
         header + tilePart(0, 0, 1, "", data + "\x01\x02") + eoc()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        varntest::ErrorCollector errors;
        JPXStream str(varntest::memStream(c.codestream));
        str.reset();
        EXPECT_NE(str.lookChar(), EOF);
        expectLayeredBlocks(str);
        EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
        EXPECT_EQ(varntest::readRest(&str).size(), 32u);
        str.close();
    }
}

TEST(JPXPackets, SOPAndEPHAroundEveryPacket) {
    varntest::ErrorCollector errors;
    CodParams p = threeLayers();
    p.style = 2 | 4;
    std::string data;
    const std::string layers[3] = {layer0(), layer1(), layer2()};
    const size_t headerLen[3] = {2, 1, 2};
    for (unsigned int i = 0; i < 3; ++i) {
        data += segment(0x91, u16(i)) + layers[i].substr(0, headerLen[i]) + marker(0x92) +
                layers[i].substr(headerLen[i]);
    }
    std::string cs = twoBlockHeader(p) + tilePart(0, 0, 1, "", data) + eoc();
    JPXStream str(varntest::memStream(cs));
    str.reset();
    EXPECT_NE(str.lookChar(), EOF);
    expectLayeredBlocks(str);
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
    str.close();
}

TEST(JPXPackets, DataPastTheTilePartIsAnError) {
    varntest::ErrorCollector errors;
    // layer 0 says A has 1 byte, but the tile-part ends with the header
    std::string cs =
        twoBlockHeader(threeLayers()) + tilePart(0, 0, 1, "", layer0().substr(0, 2)) + eoc();
    JPXStream str(varntest::memStream(cs));
    EXPECT_EQ(varntest::readStream(&str).size(), 32u);
    EXPECT_TRUE(
        errors.contains(errSyntaxError, "JPX packet data runs past the end of its tile-part"))
        << errors.dump();
    EXPECT_TRUE(errors.contains("Missing EOC marker in JPX codestream"));
}

TEST(JPXPackets, HeadersCutShortAreErrors) {
    varntest::ErrorCollector errors;
    std::string cs = twoBlockHeader(threeLayers()) + tilePart(0, 0, 1, "", layer0().substr(0, 1));
    JPXStream str(varntest::memStream(cs));
    EXPECT_EQ(varntest::readStream(&str).size(), 32u);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Error in JPX stream")) << errors.dump();
}

// A length indicator that grows past 32 bits cannot describe data in a
// tile-part.
TEST(JPXPackets, LengthIndicatorsWiderThan32BitsAreRefused) {
    varntest::ErrorCollector errors;
    varntest::BitString b;
    b.put("1 1 1 1 1 0");  // not empty, A included, no zero bit-planes, one pass
    for (int i = 0; i < 30; ++i) {
        b.put("1");  // lBlock 33
    }
    b.put("0");
    std::string cs = twoBlockHeader(threeLayers()) +
                     tilePart(0, 0, 1, "", stuffed(b) + std::string(8, '\0')) + eoc();
    JPXStream str(varntest::memStream(cs));
    EXPECT_EQ(varntest::readStream(&str).size(), 32u);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Error in JPX stream")) << errors.dump();
}

// Each packet here is one byte that leaves all 512 code blocks out: the
// bits bound nothing, the work limit ends the tile after some 33000 of its
// 65535 layers, and what was read is delivered.
TEST(JPXPackets, HeadersThatLeaveEveryBlockOutStopAtTheWorkLimit) {
    varntest::ErrorCollector errors;
    SizParams s;
    s.width = 128;
    s.height = 64;
    CodParams p;
    p.nLayers = 65535;
    p.xcb = p.ycb = 0;
    std::string cs = soc() + siz(s) + cod(p) + qcdNoQuant(0) +
                     tilePart(0, 0, 1, "", std::string(65535, '\x80')) + eoc();
    EXPECT_EQ(decode(cs).size(), 128u * 64u);
    EXPECT_TRUE(errors.contains("JPX packet headers exceed the decoder's work limit"))
        << errors.dump();
}

//------------------------------------------------------------------------
// progression orders

// An 8 x 8 image of two components, the second subsampled twice across,
// one decomposition level and precincts of 4 x 4 at both levels.  At level
// 1 the first component has 2 x 2 precincts and the second 1 x 2, so the
// orders that go by position interleave them by place.
using Pos = std::tuple<unsigned int, unsigned int, unsigned int>;  // comp, res, precinct

std::vector<Pos> packetOrder(unsigned int progOrder) {
    SizParams s;
    s.comps.resize(2);
    s.comps[1].xrsiz = 2;
    CodParams p;
    p.style = 1;
    p.progOrder = progOrder;
    p.nDecompLevels = 1;
    p.precincts = {0x22, 0x22};
    // 8 packets, all empty
    std::string cs = soc() + siz(s) + cod(p) + qcdNoQuant(1) +
                     tilePart(0, 0, 1, "", std::string(8, '\0')) + eoc();
    varntest::ErrorCollector errors;
    JPXStream str(varntest::memStream(cs));
    str.reset();
    EXPECT_NE(str.lookChar(), EOF);
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
    JPXTile *tile = Access::tile(str, 0);
    std::vector<Pos> order;
    for (unsigned int i = 0; i < tile->nPacketPos; ++i) {
        order.emplace_back(tile->packetPos[i].comp, tile->packetPos[i].res,
                           tile->packetPos[i].precinct);
    }
    EXPECT_TRUE(tile->done);
    str.close();
    return order;
}

TEST(JPXPackets, ProgressionOrdersVisitPrecinctsByPosition) {
    const std::vector<Pos> byIndex = {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), Pos(0, 1, 1),
                                      Pos(0, 1, 2), Pos(0, 1, 3), Pos(1, 1, 0), Pos(1, 1, 1)};
    EXPECT_EQ(packetOrder(0), byIndex);  // LRCP
    EXPECT_EQ(packetOrder(1), byIndex);  // RLCP
    // RPCL: level, then y, x, component
    EXPECT_EQ(packetOrder(2),
              (std::vector<Pos>{Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), Pos(1, 1, 0),
                                Pos(0, 1, 1), Pos(0, 1, 2), Pos(1, 1, 1), Pos(0, 1, 3)}));
    // PCRL: y, x, component, level
    EXPECT_EQ(packetOrder(3),
              (std::vector<Pos>{Pos(0, 0, 0), Pos(0, 1, 0), Pos(1, 0, 0), Pos(1, 1, 0),
                                Pos(0, 1, 1), Pos(0, 1, 2), Pos(1, 1, 1), Pos(0, 1, 3)}));
    // CPRL: component, y, x, level
    EXPECT_EQ(packetOrder(4),
              (std::vector<Pos>{Pos(0, 0, 0), Pos(0, 1, 0), Pos(0, 1, 1), Pos(0, 1, 2),
                                Pos(0, 1, 3), Pos(1, 0, 0), Pos(1, 1, 0), Pos(1, 1, 1)}));
}

}  // namespace
