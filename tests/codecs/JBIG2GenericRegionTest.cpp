// The row-register loops of generic and refinement decoding against a plain
// pixel-by-pixel reading of the context layouts, over arbitrary coded bytes:
// every decision the two make must agree, so every pixel does.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/JArithmeticDecoder.h"
#include "codecs/JBIG2Bitmap.h"
#include "codecs/JBIG2GenericRegion.h"
#include "pdf/Stream.h"
#include "support/MQEncoder.h"
#include "support/TestDocs.h"

namespace {

// The output of std::mt19937 for a given seed is fixed by the C++ standard, so a failing seed
// gives the same bytes on every platform.
std::string randomBytes(unsigned int seed, size_t n) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) {
        c = (char)(rng() & 0xff);
    }
    return s;
}

// Skewed bytes decode to runs and patches rather than noise, which exercises
// typical prediction and copied rows as well.
std::string skewedBytes(unsigned int seed, size_t n) {
    // Every third byte loses its upper four bits: 0xb7 becomes 0x07.
    std::string s = randomBytes(seed, n);
    for (size_t i = 0; i < n; i += 3) {
        s[i] = (char)(s[i] & 0x0f);
    }
    return s;
}

// Positions outside the bitmap read as 0, which is what the context layouts need at the edges; no
// caller has to check bounds.
int P(const JBIG2Bitmap &b, int x, int y) {
    return b.getPixel(x, y);
}

// The generic context of the layout table, one pixel at a time.
unsigned int referenceContext(const JBIG2Bitmap &b, int templ, int x, int y, const int *atx,
                              const int *aty) {
    // Packs the listed offsets with the first one as the highest bit: pixels 1, 0, 1 give 5. The
    // order within each list is therefore part of the layout.
    auto bits = [&](std::initializer_list<std::pair<int, int>> px) {
        unsigned int v = 0;
        for (auto &p : px) {
            v = (v << 1) | (unsigned int)P(b, x + p.first, y + p.second);
        }
        return v;
    };
    auto at = [&](int i) { return (unsigned int)P(b, x + atx[i], y + aty[i]); };
    switch (templ) {
        // From the top: 3 pixels two rows up, 5 in the row above, 4 to the left and 4 adaptive
        // ones, 16 bits in all. Each shift equals the number of bits below its group, such as 5 +
        // 4 + 4 = 13 for the first.
        case 0:
            return (bits({{-1, -2}, {0, -2}, {1, -2}}) << 13) |
                   (bits({{-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}}) << 8) |
                   (bits({{-4, 0}, {-3, 0}, {-2, 0}, {-1, 0}}) << 4) | (at(0) << 3) | (at(1) << 2) |
                   (at(2) << 1) | at(3);
        // 4 + 5 + 3 pixels and one adaptive pixel make 13 bits; from here on only the first
        // adaptive position is read.
        case 1:
            return (bits({{-1, -2}, {0, -2}, {1, -2}, {2, -2}}) << 9) |
                   (bits({{-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}}) << 4) |
                   (bits({{-3, 0}, {-2, 0}, {-1, 0}}) << 1) | at(0);
        case 2:
            // 3 + 4 + 2 + 1 = 10 bits.
            return (bits({{-1, -2}, {0, -2}, {1, -2}}) << 7) |
                   (bits({{-2, -1}, {-1, -1}, {0, -1}, {1, -1}}) << 3) |
                   (bits({{-2, 0}, {-1, 0}}) << 1) | at(0);
        default:
            // Uses no pixels two rows up, apart from what the adaptive position may reach: 5 + 4 +
            // 1 = 10 bits.
            return (bits({{-3, -1}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}}) << 5) |
                   (bits({{-4, 0}, {-3, 0}, {-2, 0}, {-1, 0}}) << 1) | at(0);
    }
}

// Pixels are decoded in raster order and stored at once, because later contexts read them back. It
// only ever sets pixels, so the bitmap must come in cleared.
void referenceGeneric(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats, JBIG2Bitmap *b,
                      int templ, bool tpgdOn, JBIG2Bitmap *skip, const int *atx, const int *aty) {
    static const unsigned int tpgd[4] = {0x3953, 0x079a, 0x00e3, 0x018b};
    int ltp = 0;
    for (int y = 0; y < b->getHeight(); ++y) {
        if (tpgdOn) {
            // The decoded bit says whether the state changes, not what it is: bits 1, 0, 1 give
            // ltp 1, 1, 0, so the first two rows are copies and the third is decoded.
            ltp ^= dec->decodeBit(tpgd[templ], stats);
            if (ltp) {
                for (int x = 0; x < b->getWidth(); ++x) {
                    // Row 0 has the all-zero row -1 above it, so a predicted first row stays
                    // white.
                    if (P(*b, x, y - 1)) {
                        b->setPixel(x, y);
                    }
                }
                continue;
            }
        }
        for (int x = 0; x < b->getWidth(); ++x) {
            // A skipped pixel takes no decision from the coder. Decoding and discarding one would
            // put every later pixel out of step.
            if (skip && skip->getPixel(x, y)) {
                continue;
            }
            if (dec->decodeBit(referenceContext(*b, templ, x, y, atx, aty), stats)) {
                b->setPixel(x, y);
            }
        }
    }
}

// Owns the results, so they outlive the stream and the decoder that are local to run().
struct Decoded {
    std::unique_ptr<JBIG2Bitmap> bitmap;
    std::unique_ptr<JArithmeticDecoderStats> stats;
};

// Gives each decoding its own stream, decoder and fresh statistics over the same bytes. Two calls
// with equal arguments then differ only in the decode function, so a difference in the output
// comes from there.
template <typename Decode>
Decoded run(const std::string &bytes, int w, int h, int contextBits, Decode decode) {
    std::unique_ptr<Stream> str(varntest::memStream(bytes));
    str->reset();
    JArithmeticDecoder dec;
    dec.setStream(str.get());
    dec.start();
    Decoded d;
    d.stats.reset(new JArithmeticDecoderStats(1 << contextBits));
    d.bitmap.reset(new JBIG2Bitmap(0, w, h));
    // Both decoders are compared by whole bytes, so they must start from the same contents.
    d.bitmap->clearToZero();
    decode(&dec, d.stats.get(), d.bitmap.get());
    return d;
}

// Compares the sizes first, then all bytes with the padding bits. A failed ASSERT returns from
// this helper only, not from the calling test.
void expectSame(const Decoded &a, const Decoded &b) {
    ASSERT_EQ(a.bitmap->getDataSize(), b.bitmap->getDataSize());
    EXPECT_EQ(std::string((char *)a.bitmap->getDataPtr(), a.bitmap->getDataSize()),
              std::string((char *)b.bitmap->getDataPtr(), b.bitmap->getDataSize()));
}

// Offsets of the adaptive pixels relative to the current one. They must point to pixels already
// decoded: a row above, or the current row further left. Templates 1 to 3 read index 0 only.
struct ATCase {
    int atx[4];
    int aty[4];
};

// clang-format off
const ATCase atCases[] = {
    {{3, -3, 2, -2}, {-1, -1, -2, -2}},     // nominal for template 0
    {{2, -3, 2, -2}, {-1, -1, -2, -2}},     // nominal for templates 2, 3
    {{20, -3, 2, -2}, {-1, -1, -2, -2}},    // far right in the row above
    {{-128, 127, -9, 9}, {-128, -1, -3, -4}},
    {{-1, -2, -3, -4}, {0, 0, 0, 0}},       // already decoded in the current row
    {{0, 5, 1, -1}, {-1, -2, -128, -1}},
};
// Widths just below, at and just above a byte boundary, a single pixel, and rows of several bytes
// with and without a partly used last byte.
const int sizes[][2] = {{1, 1}, {1, 17}, {7, 5}, {8, 8}, {9, 11}, {33, 20}, {64, 9}, {101, 40}};
// clang-format on

TEST(JBIG2GenericRegion, RowRegistersAgreeWithThePixelByPixelContexts) {
    // Makes 4 * 6 * 8 * 2 = 384 comparisons. The seed grows by one each time, so runs without
    // typical prediction always get odd seeds and random bytes, and runs with it get even seeds
    // and skewed bytes.
    unsigned int seed = 1;
    for (int templ = 0; templ < 4; ++templ) {
        for (const ATCase &at : atCases) {
            for (auto &size : sizes) {
                for (bool tpgdOn : {false, true}) {
                    std::string bytes =
                        (seed & 1) ? randomBytes(seed, 2000) : skewedBytes(seed, 2000);
                    ++seed;
                    int bits = JBIG2GenericRegion::contextBits[templ];
                    Decoded fast =
                        run(bytes, size[0], size[1], bits,
                            [&](JArithmeticDecoder *d, JArithmeticDecoderStats *s, JBIG2Bitmap *b) {
                                JBIG2GenericRegion::decode(d, s, b, templ, tpgdOn, nullptr, at.atx,
                                                           at.aty);
                            });
                    Decoded ref =
                        run(bytes, size[0], size[1], bits,
                            [&](JArithmeticDecoder *d, JArithmeticDecoderStats *s, JBIG2Bitmap *b) {
                                referenceGeneric(d, s, b, templ, tpgdOn, nullptr, at.atx, at.aty);
                            });
                    // expectSame() fails at the same source line for every case, so the trace is
                    // what names the case.
                    SCOPED_TRACE(testing::Message()
                                 << "template " << templ << " size " << size[0] << "x" << size[1]
                                 << " AT " << at.atx[0] << "," << at.aty[0]);
                    expectSame(fast, ref);
                }
            }
        }
    }
}

TEST(JBIG2GenericRegion, SkippedPixelsStayZeroAndAreNotDecoded) {
    JBIG2Bitmap skip(0, 45, 30);
    skip.clearToZero();
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 45; ++x) {
            // Mixes scattered pixels with a solid block. Every fifth column is skipped, shifted
            // from row to row: 0, 5, 10 in row 0 and 1, 6, 11 in row 1. Columns 41 to 44 are
            // skipped throughout.
            if ((x * 7 + y * 3) % 5 == 0 || x > 40) {
                skip.setPixel(x, y);
            }
        }
    }
    const ATCase &at = atCases[0];
    for (int templ = 0; templ < 4; ++templ) {
        std::string bytes = randomBytes(100 + templ, 1000);
        int bits = JBIG2GenericRegion::contextBits[templ];
        Decoded fast =
            run(bytes, 45, 30, bits,
                [&](JArithmeticDecoder *d, JArithmeticDecoderStats *s, JBIG2Bitmap *b) {
                    JBIG2GenericRegion::decode(d, s, b, templ, false, &skip, at.atx, at.aty);
                });
        Decoded ref = run(bytes, 45, 30, bits,
                          [&](JArithmeticDecoder *d, JArithmeticDecoderStats *s, JBIG2Bitmap *b) {
                              referenceGeneric(d, s, b, templ, false, &skip, at.atx, at.aty);
                          });
        expectSame(fast, ref);
        // Checks the mask directly as well, since agreement alone would not notice an error made
        // by both decoders.
        for (int y = 0; y < 30; ++y) {
            for (int x = 41; x < 45; ++x) {
                EXPECT_EQ(fast.bitmap->getPixel(x, y), 0);
            }
        }
    }
}

// A scanned-page-like picture: white, with short strokes, specks, runs of
// repeated rows, and black at the right edge of some rows; rows 40 to 49 stay
// white throughout.
std::unique_ptr<JBIG2Bitmap> pagePicture(int w, int h, unsigned int seed) {
    std::mt19937 rng(seed);
    std::unique_ptr<JBIG2Bitmap> pic(new JBIG2Bitmap(0, w, h));
    pic->clearToZero();
    for (int y = 0; y < h; ++y) {
        if (y >= 40 && y < 50) {
            continue;
        }
        // Rows 5, 28 and 51 repeat the row above, which gives typical prediction rows to copy
        // outside the white band.
        if (y % 23 == 5 && y > 0) {
            pic->duplicateRow(y, y - 1);
            continue;
        }
        for (int i = 0; i < w / 60 + 1; ++i) {
            int x = (int)(rng() % (unsigned int)w);
            int len = 1 + (int)(rng() % 12);
            // Strokes are clipped at the right edge.
            for (int k = 0; k < len && x + k < w; ++k) {
                pic->setPixel(x + k, y);
            }
        }
        if (rng() % 7 == 0) {
            pic->setPixel(w - 1, y);
        }
    }
    return pic;
}

// The picture coded as a generic region with the context model of the layout
// table (adaptive pixels in the rows above only: the coder sees the whole
// picture).
std::string encodeGeneric(const JBIG2Bitmap &pic, int templ, bool tpgdOn, const int *atx,
                          const int *aty) {
    static const unsigned int tpgd[4] = {0x3953, 0x079a, 0x00e3, 0x018b};
    varntest::MQEncoder enc(1 << JBIG2GenericRegion::contextBits[templ]);
    bool ltp = false;
    for (int y = 0; y < pic.getHeight(); ++y) {
        if (tpgdOn) {
            bool same = true;
            for (int x = 0; x < pic.getWidth(); ++x) {
                // For row 0 the row above reads as zero, so a white first row counts as a repeat,
                // just as the decoder treats it.
                same = same && P(pic, x, y) == P(pic, x, y - 1);
            }
            // Codes the change of state that the decoder undoes with its XOR: rows that are same,
            // same, different give bits 1, 0, 1.
            enc.encodeBit(same != ltp, tpgd[templ]);
            ltp = same;
            if (ltp) {
                // A repeated row codes nothing more; its pixels come from the row above.
                continue;
            }
        }
        for (int x = 0; x < pic.getWidth(); ++x) {
            // The decoder has only part of the picture at this point, but the context reads only
            // pixels it already has. Both sides thus form the same number.
            enc.encodeBit(P(pic, x, y), referenceContext(pic, templ, x, y, atx, aty));
        }
    }
    return enc.flush();
}

// Mostly white pictures are where long white stretches are taken at once:
// decoding what was coded from a picture must give the picture back.
TEST(JBIG2GenericRegion, CodedPagePicturesDecodeToThemselves) {
    // clang-format off
    const ATCase ats[] = {
        {{3, -3, 2, -2}, {-1, -1, -2, -2}},     // nominal for templates 0 and 1
        {{2, -3, 2, -2}, {-1, -1, -2, -2}},     // nominal for templates 2 and 3
        {{8, -8, 7, -7}, {-1, -2, -2, -1}},     // the edges of the rows-above window
        {{-1, 0, 1, 0}, {-1, -2, -2, -1}},
    };
    // All but the first are more than 51 rows high, so they contain the whole white band and the
    // repeated row 51.
    const int pictureSizes[][2] = {{1, 1}, {7, 60}, {64, 55}, {333, 61}, {1000, 52}};
    // clang-format on
    unsigned int seed = 900;
    for (int templ = 0; templ < 4; ++templ) {
        for (const ATCase &at : ats) {
            for (auto &size : pictureSizes) {
                for (bool tpgdOn : {false, true}) {
                    std::unique_ptr<JBIG2Bitmap> pic = pagePicture(size[0], size[1], seed++);
                    std::string bytes = encodeGeneric(*pic, templ, tpgdOn, at.atx, at.aty);
                    Decoded fast =
                        run(bytes, size[0], size[1], JBIG2GenericRegion::contextBits[templ],
                            [&](JArithmeticDecoder *d, JArithmeticDecoderStats *s, JBIG2Bitmap *b) {
                                JBIG2GenericRegion::decode(d, s, b, templ, tpgdOn, nullptr, at.atx,
                                                           at.aty);
                            });
                    SCOPED_TRACE(testing::Message()
                                 << "template " << templ << " size " << size[0] << "x" << size[1]
                                 << " AT " << at.atx[0] << "," << at.aty[0] << " tpgd " << tpgdOn);
                    // The picture itself is the expected result, so this does not depend on the
                    // reference decoder. Its padding bits were cleared, and the decoded ones must
                    // be zero too.
                    EXPECT_EQ(
                        std::string((char *)fast.bitmap->getDataPtr(), fast.bitmap->getDataSize()),
                        std::string((char *)pic->getDataPtr(), pic->getDataSize()));
                }
            }
        }
    }
}

// The refinement context of the layout table, one pixel at a time.
unsigned int referenceRefContext(const JBIG2Bitmap &b, const JBIG2Bitmap &r, int templ, int x,
                                 int y, int dx, int dy, const int *atx, const int *aty) {
    // Pixel (x, y) of the region lies over reference pixel (x - dx, y - dy): with dx = -3, column
    // 0 reads reference column 3.
    auto Rp = [&](int a, int c) { return (unsigned int)r.getPixel(x - dx + a, y - dy + c); };
    auto Pp = [&](int a, int c) { return (unsigned int)b.getPixel(x + a, y + c); };
    if (templ == 0) {
        // Makes 13 bits, with the adaptive pixels lowest: the first is taken from the region, the
        // second from the reference. Rp(0, 0) is bit 6, hence 0x0040 for typical prediction.
        return (Pp(0, -1) << 12) | (Pp(1, -1) << 11) | (Pp(-1, 0) << 10) | (Rp(0, -1) << 9) |
               (Rp(1, -1) << 8) | (Rp(-1, 0) << 7) | (Rp(0, 0) << 6) | (Rp(1, 0) << 5) |
               (Rp(-1, 1) << 4) | (Rp(0, 1) << 3) | (Rp(1, 1) << 2) | (Pp(atx[0], aty[0]) << 1) |
               Rp(atx[1], aty[1]);
    }
    // Makes 10 bits without adaptive pixels. Rp(0, 0) is bit 3, hence 0x0008.
    return (Pp(-1, -1) << 9) | (Pp(0, -1) << 8) | (Pp(1, -1) << 7) | (Pp(-1, 0) << 6) |
           (Rp(0, -1) << 5) | (Rp(-1, 0) << 4) | (Rp(0, 0) << 3) | (Rp(1, 0) << 2) |
           (Rp(0, 1) << 1) | Rp(1, 1);
}

void referenceRefinement(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats, JBIG2Bitmap *b,
                         int templ, bool tpgrOn, const JBIG2Bitmap &r, int dx, int dy,
                         const int *atx, const int *aty) {
    // The typical-prediction context is the one whose only set pixel is the
    // reference pixel R(0, 0).
    static const unsigned int tpgr[2] = {0x0040, 0x0008};
    int ltp = 0;
    for (int y = 0; y < b->getHeight(); ++y) {
        if (tpgrOn) {
            // Toggles as in the generic region, but a set ltp does not copy the row; it only lets
            // single pixels go without a decision.
            ltp ^= dec->decodeBit(tpgr[templ], stats);
        }
        for (int x = 0; x < b->getWidth(); ++x) {
            // Counts the set pixels in the 3 x 3 reference block around this position; 0 and 9
            // mean that the block has one colour.
            int sum = 0;
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    sum += r.getPixel(x - dx + i, y - dy + j);
                }
            }
            int pix;
            // In a uniform block the pixel takes that colour and nothing is decoded. A mixed block
            // needs a decision even in a predicted row.
            if (ltp && (sum == 0 || sum == 9)) {
                pix = sum == 9;
            } else {
                pix = dec->decodeBit(referenceRefContext(*b, r, templ, x, y, dx, dy, atx, aty),
                                     stats);
            }
            if (pix) {
                b->setPixel(x, y);
            }
        }
    }
}

TEST(JBIG2GenericRegion, RefinementAgreesWithThePixelByPixelContexts) {
    // A reference with solid areas, so that typical prediction applies.
    JBIG2Bitmap refBitmap(0, 37, 23);
    refBitmap.clearToZero();
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            // Blocks of 6 x 5 pixels leave uniform 3 x 3 neighbourhoods inside them, and the
            // second term adds specks such as (7, 2), where 14 % 11 = 3, to break some up.
            if ((x / 6 + y / 5) % 2 == 0 || (x * y) % 11 == 3) {
                refBitmap.setPixel(x, y);
            }
        }
    }
    // The last two offsets move the reference fully off the region: with dx = 40, column 36 reads
    // reference column -4. All reference pixels are then 0, so predicted rows decode nothing at
    // all.
    const int offsets[][2] = {{0, 0}, {1, -1}, {-3, 2}, {40, 0}, {0, -30}};
    const int ats[][4] = {{-1, -1, -1, -1}, {3, -1, -2, 2}, {-128, 127, 127, -128}};
    unsigned int seed = 500;
    for (int templ = 0; templ < 2; ++templ) {
        for (bool tpgrOn : {false, true}) {
            for (auto &off : offsets) {
                for (auto &at : ats) {
                    // Each entry holds x, y, x, y, while the decoder takes the x and y offsets as
                    // separate arrays.
                    int atx[2] = {at[0], at[2]}, aty[2] = {at[1], at[3]};
                    std::string bytes = skewedBytes(seed++, 1500);
                    int bits = JBIG2GenericRegion::refContextBits[templ];
                    // The second size is narrower than the reference and has 7 more rows, so its
                    // lower rows read past the reference's end when the offset is 0.
                    for (auto &size : {std::make_pair(37, 23), std::make_pair(9, 30)}) {
                        Decoded fast = run(
                            bytes, size.first, size.second, bits,
                            [&](JArithmeticDecoder *d, JArithmeticDecoderStats *s, JBIG2Bitmap *b) {
                                JBIG2GenericRegion::decodeRefinement(
                                    d, s, b, templ, tpgrOn, &refBitmap, off[0], off[1], atx, aty);
                            });
                        Decoded ref = run(
                            bytes, size.first, size.second, bits,
                            [&](JArithmeticDecoder *d, JArithmeticDecoderStats *s, JBIG2Bitmap *b) {
                                referenceRefinement(d, s, b, templ, tpgrOn, refBitmap, off[0],
                                                    off[1], atx, aty);
                            });
                        SCOPED_TRACE(testing::Message()
                                     << "template " << templ << " tpgr " << tpgrOn << " offset "
                                     << off[0] << "," << off[1]);
                        expectSame(fast, ref);
                    }
                }
            }
        }
    }
}

}  // namespace
