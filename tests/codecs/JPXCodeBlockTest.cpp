// JPEG 2000 code blocks on arbitrary data: the pass order and counts, the
// bit-plane bound on magnitudes, the bytes each call takes, and the reports.
// (Decoding real coded blocks is checked end to end against OpenJPEG.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/JArithmeticDecoder.h"
#include "codecs/JPXStream.h"
#include "pdf/Stream.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

struct JPXStreamTestAccess {
    static int readCodeBlockData(JPXStream *s, JPXTileComp *tc, JPXResLevel *rl, unsigned res,
                                 unsigned sb, JPXCodeBlock *cb) {
        return s->readCodeBlockData(tc, rl, nullptr, nullptr, res, sb, cb);
    }
    static void decodeCollectedPasses(JPXStream *s, JPXTileComp *tc) {
        s->decodeCollectedPasses(tc);
    }
    // Makes tile the stream's only tile, so its layer count picks the path.
    static void setOnlyTile(JPXStream *s, JPXTile *tile) {
        s->tiles = tile;
        s->nXTiles = s->nYTiles = tile ? 1 : 0;
        s->nComps = tile ? 1 : 0;
        s->lastTile = nullptr;
    }
    // The next byte of the stream's source, after what the blocks took.
    static int nextSourceByte(JPXStream *s) { return s->lookAhead->getChar(); }
};

namespace {

using varntest::ErrorCollector;

std::string noise(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

// One code block of a component, fed from a JPXStream over the given bytes.
struct Block {
    std::string bytes;
    JPXStream stream;
    JPXTileComp tc;
    JPXResLevel rl;
    JPXPrecinct precinct;
    JPXSubband subband;
    JPXCodeBlock cb;
    unsigned steps[1];
    std::vector<int> data;
    std::vector<unsigned char> touched;
    std::vector<unsigned> segLens;
    JPXTile tile;

    // oneLayer: the block's tile has a single layer, whose packet holds the
    // whole codeword; otherwise no tile is known and the passes are collected.
    Block(unsigned w, unsigned h, unsigned codeBlockStyle, unsigned bitPlanes,
          const std::string &bytesA, bool oneLayer = false)
        : bytes(bytesA), stream(varntest::memStream(bytes)) {
        memset(&tile, 0, sizeof(tile));
        tile.nLayers = 1;
        tile.tileComps = &tc;
        JPXStreamTestAccess::setOnlyTile(&stream, oneLayer ? &tile : nullptr);
        memset(&tc, 0, sizeof(tc));
        memset(&rl, 0, sizeof(rl));
        memset(&subband, 0, sizeof(subband));
        memset(&cb, 0, sizeof(cb));
        rl.nPrecincts = 1;
        rl.precincts = &precinct;
        precinct.subbands = &subband;
        subband.nXCBs = subband.nYCBs = 1;
        subband.codeBlocks = &cb;
        tc.resLevels = &rl;
        // No quantisation with 1 guard bit: the exponent is the bit-plane count.
        steps[0] = bitPlanes << 3;
        tc.quantStyle = 0x20;
        tc.quantSteps = steps;
        tc.nQuantSteps = 1;
        tc.codeBlockStyle = codeBlockStyle;
        tc.w = w;
        tc.h = h;
        data.assign((size_t)w * h, 0);
        touched.assign((size_t)w * h, 0);
        cb.x1 = w;
        cb.y1 = h;
        cb.nextPass = 2;
        cb.coeffs = data.data();
        cb.touched = touched.data();
        stream.reset();
    }
    ~Block() {
        delete cb.arithDecoder;
        delete cb.stats;
        JPXStreamTestAccess::setOnlyTile(&stream, nullptr);
        stream.close();
    }

    // Decodes passes from the next len bytes (one length, or one per pass
    // with termination on each pass).
    void packet(unsigned passes, std::vector<unsigned> lens) {
        segLens = lens;
        cb.segLens = segLens.data();
        cb.segLensSize = (unsigned)segLens.size();
        cb.nCodingPasses = passes;
        ASSERT_TRUE(JPXStreamTestAccess::readCodeBlockData(&stream, &tc, &rl, 0, 0, &cb));
    }
    // The end of the tile: passes of codewords that span packets are decoded.
    void finish() { JPXStreamTestAccess::decodeCollectedPasses(&stream, &tc); }
    int nextByte() { return JPXStreamTestAccess::nextSourceByte(&stream); }
    int maxMagnitude() const {
        int m = 0;
        for (int v : data) {
            m = std::max(m, std::abs(v));
        }
        return m;
    }
};

TEST(JPXCodeBlock, FirstPassIsACleanupPass) {
    for (unsigned style : {0u, 4u}) {
        Block b(16, 16, style, 8, noise(200, 1));
        b.packet(1, {20});
        b.finish();
        EXPECT_EQ(b.cb.nCleanupDone, 1) << style;
        EXPECT_EQ(b.cb.nextPass, 0u) << style;
        EXPECT_LE(b.maxMagnitude(), 1) << style;
        // The block took exactly its 20 bytes.
        EXPECT_EQ(b.nextByte(), (unsigned char)b.bytes[20]) << style;
    }
}

TEST(JPXCodeBlock, PassesRunInOrderAcrossPackets) {
    Block b(8, 12, 0, 8, noise(300, 2));
    b.packet(1, {10});
    b.packet(3, {30});
    b.packet(2, {15});
    EXPECT_EQ(b.nextByte(), (unsigned char)b.bytes[55]);
    b.finish();
    // cleanup; significance, refinement, cleanup; significance, refinement
    EXPECT_EQ(b.cb.nCleanupDone, 2);
    EXPECT_EQ(b.cb.nextPass, 2u);
    EXPECT_LE(b.maxMagnitude(), 7);
}

// A codeword cut into packets anywhere decodes as the same codeword in one
// piece, however far the decoder ran past a short first part.
TEST(JPXCodeBlock, CodewordSplitOverPacketsDecodesAsOne) {
    std::string data = noise(2000, 7);
    Block whole(64, 64, 0, 12, data);
    whole.packet(13, {1200});
    whole.finish();
    for (unsigned first : {0u, 1u, 2u, 3u, 40u}) {
        Block split(64, 64, 0, 12, data);
        split.packet(7, {first});
        split.packet(0, {7});
        split.packet(6, {1193 - first});
        split.finish();
        EXPECT_EQ(split.data, whole.data) << first;
        EXPECT_EQ(split.touched, whole.touched) << first;
        EXPECT_EQ(split.cb.nCleanupDone, whole.cb.nCleanupDone) << first;
    }
}

// Far more passes than the band's bit-planes: magnitudes stop at the bound
// and the block still takes exactly its bytes.
TEST(JPXCodeBlock, MagnitudesStopAtTheBitPlaneBound) {
    for (unsigned style : {0u, 4u}) {
        Block b(32, 32, style, 6, noise(7000, 3));
        std::vector<unsigned> lens =
            style ? std::vector<unsigned>(164, 20) : std::vector<unsigned>{3280};
        b.packet(164, lens);
        b.packet(164, lens);
        b.finish();
        EXPECT_EQ(b.cb.nCleanupDone, 6) << style;
        EXPECT_LT(b.maxMagnitude(), 1 << 6) << style;
        EXPECT_EQ(b.nextByte(), (unsigned char)b.bytes[2 * 3280]) << style;
    }
}

TEST(JPXCodeBlock, NoBitPlanesLeftDecodesNothing) {
    Block b(8, 8, 0, 4, noise(100, 4));
    b.cb.nZeroBitPlanes = 9;
    b.packet(10, {40});
    b.finish();
    EXPECT_EQ(b.cb.nCleanupDone, 0);
    EXPECT_EQ(b.maxMagnitude(), 0);
    EXPECT_EQ(b.nextByte(), (unsigned char)b.bytes[40]);
}

TEST(JPXCodeBlock, ModesRunOnAnyData) {
    // reset, termination on each pass, causal contexts, segmentation symbols
    for (unsigned style : {2u, 4u, 8u, 32u, 46u}) {
        for (unsigned w : {1u, 3u, 64u}) {
            Block b(w, 4096 / 64, style, 12, noise(4000, style + w));
            std::vector<unsigned> lens =
                (style & 4) ? std::vector<unsigned>(30, 25) : std::vector<unsigned>{750};
            ErrorCollector errors;
            b.packet(30, lens);
            b.finish();
            EXPECT_EQ(b.cb.nCleanupDone, 10) << style << " " << w;
            EXPECT_LT(b.maxMagnitude(), 1 << 11) << style << " " << w;
            EXPECT_EQ(b.nextByte(), (unsigned char)b.bytes[750]) << style << " " << w;
            // Only the segmentation symbol is ever reported, once a cleanup pass.
            EXPECT_EQ(errors.count(), errors.countContaining("segmentation symbol"));
            EXPECT_LE(errors.count(), (style & 32) ? 10 : 0);
        }
    }
}

// A tile of one layer decodes each codeword from memory with a decoder of its
// own; it must give what the shared decoder gives on the same bytes, also for
// codewords shorter than the decoder's start-up and lengths past the data.
TEST(JPXCodeBlock, OneLayerCodewordsDecodeAsCollectedOnes) {
    struct Shape {
        unsigned w, h;
    };
    for (unsigned style : {0u, 2u, 8u, 32u, 42u}) {
        for (Shape shape : {Shape{64, 64}, Shape{3, 17}, Shape{1, 64}, Shape{128, 32}}) {
            for (unsigned len : {0u, 2u, 700u, 5000u}) {
                std::string data = noise(4000, style * 7 + shape.w + len);
                // Marker-like pairs, where the byte-in rules differ.
                for (size_t i = 100; i < data.size(); i += 97) {
                    data[i] = (char)0xff;
                }
                ErrorCollector collectedErrors;
                Block collected(shape.w, shape.h, style, 14, data);
                collected.packet(40, {len});
                collected.finish();
                int nCollectedErrors = collectedErrors.count();
                ErrorCollector oneLayerErrors;
                Block oneLayer(shape.w, shape.h, style, 14, data, true);
                oneLayer.packet(40, {len});
                oneLayer.finish();
                std::string where = std::to_string(style) + " " + std::to_string(shape.w) + "x" +
                                    std::to_string(shape.h) + " " + std::to_string(len);
                EXPECT_EQ(oneLayer.data, collected.data) << where;
                EXPECT_EQ(oneLayer.touched, collected.touched) << where;
                EXPECT_EQ(oneLayer.cb.nCleanupDone, collected.cb.nCleanupDone) << where;
                EXPECT_EQ(oneLayer.cb.nextPass, collected.cb.nextPass) << where;
                EXPECT_EQ(oneLayer.nextByte(), collected.nextByte()) << where;
                EXPECT_EQ(oneLayerErrors.count(), nCollectedErrors) << where;
            }
        }
    }
}

TEST(JPXCodeBlock, BypassIsReportedOncePerStream) {
    ErrorCollector errors;
    Block b(8, 8, 1, 8, noise(100, 5));
    b.packet(1, {10});
    b.packet(3, {10});
    b.finish();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.contains(errUnimplementedFeature, "bypass")) << errors.dump();
}

}  // namespace
