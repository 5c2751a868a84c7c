/*
 * Checks the packed one-bit bitmap and the segment classes that hold bitmaps, coder statistics or
 * code tables. Most tests set up a bitmap, run one operation and then read pixels or compare raw
 * bytes, padding bits included. combine() is held against referenceCombine(), a slow
 * pixel-by-pixel model, over a sweep of widths, operators and offsets. Random contents come from a
 * fixed generator, so a failing case repeats exactly.
 */
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/gmem.h"
#include "codecs/DecoderLimits.h"
#include "codecs/JArithmeticDecoder.h"
#include "codecs/JBIG2Bitmap.h"
#include "codecs/JBIG2CodeTable.h"
#include "codecs/JBIG2HuffmanTables.h"
#include "codecs/JBIG2PatternDict.h"
#include "codecs/JBIG2SymbolDict.h"

namespace {

// The loop stops at getDataSize(), so padding bits get random values too while the guard byte
// behind the data is left alone.
void fillRandom(JBIG2Bitmap *b, unsigned int seed) {
    unsigned int r = seed * 747796405u + 1;
    for (int i = 0; i < b->getDataSize(); ++i) {
        r = r * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of a power-of-two congruential generator
        // repeat after very few steps.
        b->getDataPtr()[i] = (unsigned char)(r >> 16);
    }
}

// The explicit length keeps zero bytes in the string; the guard byte is not part of it.
std::string bytesOf(JBIG2Bitmap *b) {
    return std::string((const char *)b->getDataPtr(), (size_t)b->getDataSize());
}

TEST(JBIG2Bitmap, RowsArePackedWithAGuardByte) {
    struct {
        int w;
        int line;
    } cases[] = {{1, 1}, {8, 1}, {9, 2}, {399, 50}};
    // A row takes (w + 7) / 8 bytes: 9 pixels need 16 / 8 = 2, and 399 need 406 / 8 = 50.
    for (const auto &tc : cases) {
        JBIG2Bitmap b(7, tc.w, 3);
        ASSERT_TRUE(b.isOk());
        EXPECT_EQ(b.getLineSize(), tc.line);
        EXPECT_EQ(b.getDataSize(), 3 * tc.line);
        EXPECT_EQ(b.getDataPtr()[3 * tc.line], 0);  // the guard byte
        EXPECT_EQ(b.getType(), segmentBitmap);
        EXPECT_EQ(b.getSegNum(), 7u);
    }
}

TEST(JBIG2Bitmap, ImpossibleAndOverBudgetSizesGiveAnEmptyBitmap) {
    // Each size fails for its own reason. 0x7ffffff9 + 7 no longer fits an int, while 0x7ffffff8 +
    // 7 just does and gives two rows of 268435455 bytes, too many for the budget. The last case
    // needs 2147483646 bytes, which still fits an int, so only the budget can refuse it.
    struct {
        int w;
        int h;
    } cases[] = {{0, 5},
                 {5, 0},
                 {-1, 5},
                 {5, -1},
                 {0x7ffffff9, 1},
                 {INT_MAX, 1},
                 {1 << 20, 1 << 20},
                 {100000, 7000},
                 {0x7ffffff8, 2},
                 {8, INT_MAX / 1 - 1}};
    for (const auto &tc : cases) {
        EXPECT_FALSE(JBIG2Bitmap::sizeFits(tc.w, tc.h)) << tc.w << "x" << tc.h;
        JBIG2Bitmap b(0, tc.w, tc.h);
        EXPECT_FALSE(b.isOk()) << tc.w << "x" << tc.h;
        EXPECT_EQ(b.getWidth(), 0);
        EXPECT_EQ(b.getHeight(), 0);
        EXPECT_EQ(b.getDataSize(), 0);
        // Nothing on an empty bitmap touches memory.
        b.clearToOne();
        b.setPixel(0, 0);
        EXPECT_EQ(b.getPixel(0, 0), 0);
        // A refused bitmap stays refused: growing it must not bring it back to life.
        b.expand(10, 1);
        EXPECT_FALSE(b.isOk());
        JBIG2Bitmap other(0, 8, 8);
        other.clearToOne();
        b.combine(&other, 0, 0, jbig2CombOpOr);
        // Even REPLACE from an empty source changes nothing, since there is no overlap; the pixel
        // set by clearToOne() survives.
        other.combine(&b, 0, 0, jbig2CombOpReplace);
        EXPECT_EQ(other.getPixel(3, 3), 1);
        std::unique_ptr<JBIG2Bitmap> copy(b.copy());
        EXPECT_FALSE(copy->isOk());
    }
    // An A0 page at 600 dpi fits.
    EXPECT_TRUE(JBIG2Bitmap::sizeFits(19866, 28087));
}

TEST(JBIG2Bitmap, PixelsOutsideReadAsZero) {
    JBIG2Bitmap b(0, 10, 4);
    b.clearToOne();
    // Besides the four near misses, the extreme values require the range check to come before the
    // byte offset: INT_MAX rows of 2 bytes would overflow an int.
    const int outside[][2] = {{-1, 0}, {0, -1}, {10, 0}, {0, 4}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const auto &p : outside) {
        EXPECT_EQ(b.getPixel(p[0], p[1]), 0) << p[0] << "," << p[1];
    }
    EXPECT_EQ(b.getPixel(9, 3), 1);
    b.clearPixel(9, 3);
    EXPECT_EQ(b.getPixel(9, 3), 0);
    EXPECT_EQ(b.getPixel(8, 3), 1);
    b.clearToZero();
    b.setPixel(0, 0);
    b.setPixel(7, 1);
    // The leftmost pixel is the highest bit of its byte. Pixel (7, 1) lies in byte 1 * 2 + 0 = 2,
    // at the lowest bit.
    EXPECT_EQ(b.getDataPtr()[0], 0x80);
    EXPECT_EQ(b.getDataPtr()[2], 0x01);
    // The destination row comes first: row 3 takes the contents of row 1.
    b.duplicateRow(3, 1);
    EXPECT_EQ(b.getPixel(7, 3), 1);
}

// Every destination pixel in the overlap takes op(d, s); every other bit of
// the destination, padding bits included, keeps its value.
void referenceCombine(std::vector<unsigned char> &dest, int dw, int dh, int dLine, JBIG2Bitmap *src,
                      int x, int y, unsigned int op) {
    // Operator numbers above 4 leave the destination as it is. The sweep runs up to 7, so
    // combine() has to ignore them as well.
    if (op > 4) {
        return;
    }
    for (int j = 0; j < src->getHeight(); ++j) {
        for (int i = 0; i < src->getWidth(); ++i) {
            // Widened before adding, so that a large offset cannot overflow.
            long long dx = (long long)x + i, dy = (long long)y + j;
            if (dx < 0 || dx >= dw || dy < 0 || dy >= dh) {
                continue;
            }
            unsigned char &byte = dest[(size_t)dy * dLine + (size_t)(dx >> 3)];
            int shift = 7 - (int)(dx & 7);
            int d = (byte >> shift) & 1, s = src->getPixel(i, j), r;
            switch (op) {
                case 0:
                    r = d | s;
                    break;
                case 1:
                    r = d & s;
                    break;
                case 2:
                    r = d ^ s;
                    break;
                case 3:
                    // Logical not keeps the result at 0 or 1; a bitwise not would set the higher
                    // bits and spoil the neighbours when shifted in below.
                    r = !(d ^ s);
                    break;
                default:
                    r = s;
                    break;
            }
            byte = (unsigned char)((byte & ~(1 << shift)) | (r << shift));
        }
    }
}

// Runs 7 widths * 8 operators * 27 x offsets * 4 y offsets = 6048 cases. The destination is 37
// pixels wide, which leaves 3 padding bits in the fifth byte of each row that must keep their
// random values.
TEST(JBIG2Bitmap, CombineMatchesPixelByPixelForEveryOperatorAndOffset) {
    const int srcWidths[] = {1, 3, 8, 10, 16, 17, 33};
    int cases = 0;
    for (int sw : srcWidths) {
        for (unsigned int op = 0; op < 8; ++op) {
            for (int x = -40; x <= 40; x += 3) {
                // With 5 source rows on 12, these cut off the top three rows, fit twice, and cut
                // off the bottom two.
                for (int y : {-3, 0, 2, 9}) {
                    JBIG2Bitmap dest(0, 37, 12);
                    fillRandom(&dest, (unsigned int)(sw * 100 + x + 50));
                    JBIG2Bitmap src(0, sw, 5);
                    fillRandom(&src, (unsigned int)(op * 7 + sw));
                    std::vector<unsigned char> expected(dest.getDataPtr(),
                                                        dest.getDataPtr() + dest.getDataSize());
                    referenceCombine(expected, 37, 12, dest.getLineSize(), &src, x, y, op);
                    dest.combine(&src, x, y, op);
                    ASSERT_EQ(bytesOf(&dest), std::string(expected.begin(), expected.end()))
                        << "width " << sw << " op " << op << " at " << x << "," << y;
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 5000);
}

TEST(JBIG2Bitmap, CombineEdgeCases) {
    JBIG2Bitmap src(0, 10, 1);
    src.clearToZero();
    src.setPixel(3, 0);
    src.setPixel(8, 0);
    struct {
        int x;
        int setPixel;
    } shifts[] = {{-3, 0}, {-8, 0}};
    // Both shifts bring a set source pixel to column 0: pixel 3 by a shift within the byte, pixel
    // 8 by dropping a whole source byte.
    for (const auto &tc : shifts) {
        JBIG2Bitmap dest(0, 16, 1);
        dest.clearToZero();
        dest.combine(&src, tc.x, 0, jbig2CombOpOr);
        EXPECT_EQ(dest.getPixel(tc.setPixel, 0), 1) << tc.x;
    }
    // AND and REPLACE reach the last byte of an overlap ending on a byte
    // boundary.
    for (unsigned int op : {1u, 4u}) {
        JBIG2Bitmap wide(0, 16, 2), dest(0, 16, 2);
        wide.clearToZero();
        dest.clearToOne();
        dest.combine(&wide, 0, 0, op);
        EXPECT_EQ(bytesOf(&dest), std::string(4, '\0')) << op;
    }
    // Placements that overflow or miss change nothing.
    JBIG2Bitmap dest(0, 16, 4);
    dest.clearToZero();
    JBIG2Bitmap ones(0, 8, 8);
    ones.clearToOne();
    // INT_MAX - 3 plus the 8 source rows overflows an int. The last four placements touch the
    // destination's edges exactly without overlapping it.
    const int misses[][2] = {{0, INT_MIN}, {0, INT_MAX - 3}, {INT_MIN, 0}, {INT_MAX, 0},
                             {16, 0},      {-8, 0},          {0, 4},       {0, -8}};
    for (const auto &m : misses) {
        dest.combine(&ones, m[0], m[1], jbig2CombOpOr);
        EXPECT_EQ(bytesOf(&dest), std::string(8, '\0')) << m[0] << "," << m[1];
    }
    // Source bits past its width (1 after clearToOne) never leak.
    JBIG2Bitmap narrow(0, 3, 1);
    narrow.clearToOne();
    dest.combine(&narrow, 2, 0, jbig2CombOpOr);
    // Columns 2, 3 and 4 give 0x20 + 0x10 + 0x08 = 0x38; a leaked padding bit would show up in the
    // lower three bits.
    EXPECT_EQ((unsigned char)dest.getDataPtr()[0], 0x38);
    EXPECT_EQ(dest.getDataPtr()[1], 0);
}

TEST(JBIG2Bitmap, SlicesCopiesAndExpansion) {
    JBIG2Bitmap b(3, 20, 6);
    fillRandom(&b, 9);
    // Rows 2 to 8 are asked of a bitmap with 6 rows, so the last three rows of the slice lie
    // outside and must be zero.
    std::unique_ptr<JBIG2Bitmap> slice(b.getSlice(5, 2, 12, 7));
    ASSERT_TRUE(slice->isOk());
    EXPECT_EQ(slice->getSegNum(), 0u);
    for (int j = 0; j < 7; ++j) {
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(slice->getPixel(i, j), b.getPixel(5 + i, 2 + j)) << i << "," << j;
        }
    }
    std::unique_ptr<JBIG2Bitmap> outside(b.getSlice(0x80000000u, 0, 4, 4));
    EXPECT_EQ(bytesOf(outside.get()), std::string(4, '\0'));
    std::unique_ptr<JBIG2Bitmap> empty(b.getSlice(0, 0, 0, 4));
    EXPECT_FALSE(empty->isOk());

    JBIG2Bitmap copy(11, &b);
    EXPECT_EQ(copy.getSegNum(), 11u);
    EXPECT_EQ(bytesOf(&copy), bytesOf(&b));

    std::string before = bytesOf(&b);
    // Expanding to the present height or to a smaller one does nothing; expand() never shrinks
    // here.
    b.expand(6, 1);
    b.expand(3, 1);
    EXPECT_EQ(bytesOf(&b), before);
    b.expand(8, 1);
    EXPECT_EQ(b.getHeight(), 8);
    // A row of 20 pixels takes 3 bytes, so two new rows add 6, filled whole with their padding
    // bits.
    EXPECT_EQ(bytesOf(&b), before + std::string(6, '\xff'));
    EXPECT_EQ(b.getDataPtr()[b.getDataSize()], 0);
    b.expand(9, 0);
    EXPECT_EQ(bytesOf(&b).substr(24), std::string(3, '\0'));
    // A height that cannot be allocated leaves the bitmap with its old rows.
    b.expand(INT_MAX, 0);
    EXPECT_EQ(b.getHeight(), 9);
}

TEST(JBIG2Dictionaries, OwnTheirBitmapsAndTables) {
    JBIG2SymbolDict symbols(4, 3);
    ASSERT_TRUE(symbols.isOk());
    EXPECT_EQ(symbols.getType(), segmentSymbolDict);
    EXPECT_EQ(symbols.getSize(), 3u);
    EXPECT_EQ(symbols.getBitmap(2), nullptr);
    // The test frees none of the objects it hands over. Slots 1 and 2 stay null until the
    // dictionary is destroyed.
    symbols.setBitmap(0, new JBIG2Bitmap(0, 5, 5));
    symbols.setGenericRegionStats(new JArithmeticDecoderStats(1 << 16));
    symbols.setRefinementRegionStats(new JArithmeticDecoderStats(1 << 13));
    EXPECT_EQ(symbols.getGenericRegionStats()->getContextSize(), 1 << 16);

    JBIG2PatternDict patterns(5, 2);
    EXPECT_EQ(patterns.getType(), segmentPatternDict);
    patterns.setBitmap(1, new JBIG2Bitmap(0, 4, 4));
    EXPECT_EQ(patterns.getBitmap(1)->getWidth(), 4);

    // An empty dictionary is valid. Size 0 alone therefore does not mean failure; isOk() tells it
    // from a refused count.
    JBIG2SymbolDict none(6, 0);
    EXPECT_TRUE(none.isOk());
    EXPECT_EQ(none.getSize(), 0u);
    // A count no budget allows is refused instead of allocated.
    JBIG2SymbolDict huge(7, 0xffffffffu);
    EXPECT_FALSE(huge.isOk());
    EXPECT_EQ(huge.getSize(), 0u);
    JBIG2PatternDict hugePatterns(8, 0x7fffffffu);
    EXPECT_FALSE(hugePatterns.isOk());

    // Comes from gmallocn, not new[], and is handed to the table without being freed here. The
    // jbig2HuffmanEOT entry closes the list.
    JBIG2HuffmanTable *lines = (JBIG2HuffmanTable *)gmallocn(2, sizeof(JBIG2HuffmanTable));
    lines[0] = {5, 1, 0, 0};
    lines[1] = {0, 0, jbig2HuffmanEOT, 0};
    JBIG2CodeTable table(9, lines);
    EXPECT_EQ(table.getType(), segmentCodeTable);
    EXPECT_EQ(table.getHuffTable()[0].val, 5);
}

}  // namespace
