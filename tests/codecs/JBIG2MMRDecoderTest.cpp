/*
 * Tests the MMR bit reader at two levels. The first tests decode single run and mode codes, then
 * pin down what bad codes, skipping and the end of the data do to the position. The last one
 * decodes whole images row by row through decodeMMR, which turns mode codes and runs into lists of
 * changing elements, and compares them with the images that libtiff encoded. Reader ties the
 * bytes, the stream and the decoder together for all of them.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/CCITTCodeTables.h"
#include "codecs/JBIG2MMRDecoder.h"
#include "pdf/Stream.h"
#include "support/BitString.h"
#include "support/ErrorCollector.h"
#include "support/FaxTiff.h"
#include "support/TestDocs.h"

using varntest::BilevelImage;
using varntest::BitString;
using varntest::ErrorCollector;

namespace {

// Members are built in the order declared, and str is made from the data member, so data has to
// stay first. Destruction runs the other way, so the decoder goes before its stream.
struct Reader {
    explicit Reader(const std::string &dataA) : data(dataA), str(varntest::memStream(data)) {
        str->reset();
        dec.setStream(str.get());
    }
    std::string data;
    std::unique_ptr<Stream> str;
    JBIG2MMRDecoder dec;
};

TEST(JBIG2MMRDecoder, DecodesEveryRunCode) {
    // The extended codes are appended for both colours, since the two share them.
    for (bool black : {false, true}) {
        int n = 0, nExt = 0;
        const CCITTCodeWord *codes = ccittRunCodes(black, &n);
        const CCITTCodeWord *ext = ccittExtendedCodes(&nExt);
        std::vector<CCITTCodeWord> all(codes, codes + n);
        all.insert(all.end(), ext, ext + nExt);
        BitString b;
        for (const CCITTCodeWord &w : all) {
            // Codes are packed without gaps, so a wrong length for one makes the next ones fail as
            // well.
            b.put(w.code, w.len);
        }
        Reader r(b.bytes());
        ErrorCollector errors;
        for (const CCITTCodeWord &w : all) {
            int v = black ? r.dec.getBlackCode() : r.dec.getWhiteCode();
            EXPECT_EQ(v, w.value) << (black ? "black " : "white ") << w.value;
        }
        EXPECT_EQ(errors.count(), 0) << errors.dump();
        // The decoder may look ahead for a long code, but by the end it must have fetched exactly
        // the bytes that hold the codes.
        EXPECT_EQ(r.dec.getByteCounter(), (unsigned int)b.bytes().size());
    }
}

TEST(JBIG2MMRDecoder, DecodesEveryModeCode) {
    BitString b;
    // Listed by mode value: pass, horizontal, vertical 0, then right and left by 1, 2 and 3.
    // decodeMMR relies on this order when it indexes its shifts.
    b.put("0001 001 1 011 010 000011 000010 0000011 0000010");
    Reader r(b.bytes());
    for (int mode = 0; mode <= 8; ++mode) {
        EXPECT_EQ(r.dec.get2DCode(), mode);
    }
}

// A bad run code reports an error, drops one bit and returns 1, so a caller moves on. A bad mode
// code returns -1 and consumes nothing, so a caller has to stop by itself.
TEST(JBIG2MMRDecoder, BadCodesReportAndGoOn) {
    {
        BitString b;
        b.put("0000 0000 0001");
        Reader r(b.bytes());
        EXPECT_EQ(r.dec.getWhiteCode(), ccittEOLValue);
    }
    {
        // Twelve 0s: one bit is dropped, and the 0s left with the 1 after
        // them form an end-of-line code.
        BitString b;
        b.put("0000 0000 0000 1111");
        Reader r(b.bytes());
        ErrorCollector errors;
        EXPECT_EQ(r.dec.getWhiteCode(), 1);
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.last().message, "Bad white code in JBIG2 MMR stream");
        EXPECT_EQ(r.dec.getWhiteCode(), ccittEOLValue);
    }
    {
        BitString b;
        b.put("0000 0000 0000 0111 1111");
        Reader r(b.bytes());
        ErrorCollector errors;
        EXPECT_EQ(r.dec.getBlackCode(), 1);
        EXPECT_EQ(errors.last().message, "Bad black code in JBIG2 MMR stream");
    }
    {
        BitString b;
        b.put("0000 0001 1010 1010 0000 0000");
        Reader r(b.bytes());
        ErrorCollector errors;
        EXPECT_EQ(r.dec.get2DCode(), -1);
        EXPECT_EQ(errors.last().message, "Bad two dim code in JBIG2 MMR stream");
        EXPECT_EQ(errors.last().category, errSyntaxError);
        // Nothing was consumed.
        EXPECT_EQ(r.dec.get24Bits(), 0x01aa00u);
    }
}

TEST(JBIG2MMRDecoder, SkipToNeverGoesBack) {
    std::string data("\x80\x11\x22\x33\x44\x55\x66", 7);
    Reader r(data);
    r.dec.resetByteCounter();
    // The top bit of 0x80 is the whole code; the other 7 bits stay buffered.
    EXPECT_EQ(r.dec.get2DCode(), twoDimVert0);  // reads one byte
    r.dec.skipTo(1);                            // already there
    r.dec.skipTo(0);                            // passed: nothing, not the rest
    EXPECT_EQ(r.dec.getByteCounter(), 1u);
    r.dec.skipTo(4);
    EXPECT_EQ(r.dec.getByteCounter(), 4u);
    // Taken straight from the stream, behind the decoder's back, so its counter stays at 4.
    EXPECT_EQ(r.str->getChar(), 0x44);
    r.dec.reset();
    r.dec.skipTo(10);  // only what is there
    // 4 + 2: only 0x55 and 0x66 were left to skip, and reset() did not clear the counter.
    EXPECT_EQ(r.dec.getByteCounter(), 6u);
    // Past the end the bits are 1s.
    EXPECT_EQ(r.dec.get24Bits(), 0xffffffu);
}

//------------------------------------------------------------------------
// Two-dimensional decoding over the reader, as an MMR region does it,
// compared with libtiff's Group 4 encoder.
//------------------------------------------------------------------------

int readRun(JBIG2MMRDecoder &dec, bool black) {
    // Codes of 64 and more are make-up codes and another code follows; one below 64 ends the run.
    // A run of 5000 can come as 2560 + 2432 + 8, and a run of 128 as 128 + 0.
    int run = 0, code;
    do {
        code = black ? dec.getBlackCode() : dec.getWhiteCode();
        run += code;
    } while (code >= 64);
    return run;
}

// Adds a changing element; two at the same place cancel.
void addChange(std::vector<int> &changes, int a) {
    // Removing both keeps the parity right: even entries turn the row black and odd ones white,
    // which decodeMMR depends on. An empty run would otherwise leave a pair that marks no pixels.
    if (!changes.empty() && changes.back() == a) {
        changes.pop_back();
    } else {
        changes.push_back(a);
    }
}

// Each row is coded against the one above, so ref carries the previous row's changes; it starts
// empty, which stands for a white row.
BilevelImage decodeMMR(const std::string &data, int w, int h) {
    Reader r(data);
    BilevelImage img(w, h);
    std::vector<int> ref;
    for (int y = 0; y < h; ++y) {
        std::vector<int> cur;
        std::vector<int> padded = ref;
        // Two entries at w make sure b1 and b2 exist even when the row above has no change left.
        padded.push_back(w);
        padded.push_back(w);
        // Starts just before the row, so that a change at column 0 still counts as right of a0.
        int a0 = -1, color = 0;
        while (a0 < w) {
            // b1: the first change right of a0 to the colour opposite a0's.
            size_t i = 0;
            while (i < padded.size() - 2 && (padded[i] <= a0 || (int)(i & 1) != color)) {
                ++i;
            }
            int b1 = padded[i], b2 = padded[i + 1];
            int mode = r.dec.get2DCode();
            if (mode == twoDimPass) {
                // No change is recorded and the colour stays, so the current run goes on below b2.
                a0 = b2;
            } else if (mode == twoDimHoriz) {
                // Two runs, the current colour first, so the colour is the same afterwards. Runs
                // of 3 and 4 from the row's start give changes at 3 and 7.
                int start = a0 < 0 ? 0 : a0;
                int a1 = start + readRun(r.dec, color != 0);
                int a2 = a1 + readRun(r.dec, color == 0);
                addChange(cur, a1 < w ? a1 : w);
                addChange(cur, a2 < w ? a2 : w);
                a0 = a2;
            } else if (mode >= twoDimVert0) {
                static const int shifts[] = {0, 1, -1, 2, -2, 3, -3};
                int a1 = b1 + shifts[mode - twoDimVert0];
                addChange(cur, a1 < w ? a1 : w);
                a0 = a1;
                color ^= 1;
            } else {
                // Returning is needed here: the bad code is still in the reader, and the loop
                // would meet it again without end.
                ADD_FAILURE() << "bad mode code in row " << y;
                return img;
            }
        }
        // Changes at the right edge mark no pixels, and padded adds its own for the next row.
        while (!cur.empty() && cur.back() >= w) {
            cur.pop_back();
        }
        int x = 0;
        bool black = false;
        // One pass more than there are changes, to paint the last run up to w. With changes 3 and
        // 7 and w = 10, columns 3 to 6 are black.
        for (size_t k = 0; k <= cur.size(); ++k) {
            int end = k < cur.size() ? cur[k] : w;
            for (; x < end; ++x) {
                img.setBlack(x, y, black);
            }
            black = !black;
        }
        ref = cur;
    }
    return img;
}

TEST(JBIG2MMRDecoder, ReadsWhatLibtiffEncodes) {
    if (!varntest::tiffcpAvailable()) {
        GTEST_SKIP() << "tiffcp (Debian libtiff-tools) is not installed";
    }
    // The widths include a single pixel, sizes that do not fill a byte, and 5000, where a run can
    // exceed 2560, the largest make-up code.
    for (int width : {1, 9, 399, 1728, 5000}) {
        BilevelImage img = BilevelImage::pattern(width, 40, (unsigned int)width + 3);
        std::string data;
        ASSERT_TRUE(varntest::tiffcpEncode(img, "g4", &data));
        ErrorCollector errors;
        BilevelImage out = decodeMMR(data, width, img.height);
        EXPECT_EQ(varntest::firstDifference(out, img), "") << "width " << width;
        EXPECT_EQ(errors.count(), 0) << errors.dump();
    }
}

}  // namespace
