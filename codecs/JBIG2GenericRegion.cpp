#include "codecs/JBIG2GenericRegion.h"

#include <climits>
#include <cstring>

#include "codecs/JArithmeticDecoder.h"
#include "codecs/JBIG2Bitmap.h"

const int JBIG2GenericRegion::contextBits[4] = {16, 13, 10, 10};
const int JBIG2GenericRegion::refContextBits[2] = {13, 10};

namespace {

// Contexts of the typical-prediction decisions.
const unsigned int tpgdContext[4] = {0x3953, 0x079a, 0x00e3, 0x018b};
const unsigned int tpgrContext[2] = {0x0040, 0x0008};

// The nominal adaptive pixels of each template.
const int nominalATX[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
const int nominalATY[4][4] = {{-1, -1, -2, -2}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}};

// A row of a bitmap with its width; row null stands for a row outside the
// bitmap, whose pixels are all 0.
struct RowReader {
    const unsigned char *row;
    long long w;

    int pixel(long long x) const {
        return (row && x >= 0 && x < w) ? (row[x >> 3] >> (7 - (x & 7))) & 1 : 0;
    }
};

RowReader rowOf(JBIG2Bitmap *bitmap, long long y) {
    RowReader r;
    r.w = bitmap->getWidth();
    r.row = (y >= 0 && y < bitmap->getHeight()) ? bitmap->getDataPtr() + y * bitmap->getLineSize()
                                                : nullptr;
    return r;
}

// A window of `width` consecutive pixels of one row, the newest (rightmost)
// in bit 0; `lead` is how far right of the current pixel the window ends.
struct Window {
    RowReader r;
    unsigned int bits;
    unsigned int mask;
    int lead;

    void start(const RowReader &rA, int width, int leadA, long long x0) {
        r = rA;
        lead = leadA;
        mask = (1u << width) - 1;
        bits = 0;
        for (long long k = x0 + lead - width + 1; k < x0 + lead; ++k) {
            bits = (bits << 1) | (unsigned int)r.pixel(k);
        }
    }
    // Moves the window to end at x + lead.
    void advance(long long x) { bits = ((bits << 1) | (unsigned int)r.pixel(x + lead)) & mask; }
};

// The bytes of a row around byte bx as one 24-bit word: pixels 8 * bx - 8 to
// 8 * bx + 15, the first in bit 23; bytes outside the row read as 0.
inline unsigned int rowWord(const unsigned char *row, int bx, int line) {
    if (!row) {
        return 0;
    }
    unsigned int w = (unsigned int)row[bx] << 8;
    if (bx > 0) {
        w |= (unsigned int)row[bx - 1] << 16;
    }
    if (bx + 1 < line) {
        w |= row[bx + 1];
    }
    return w;
}

// Where an adaptive pixel is read from: the word of the row above or the one
// above that (x offsets -8 to 8), the decoded pixels of the current row, or,
// for anything else, the bitmap itself.
enum ATSource { atRow1, atRow2, atCurrent, atZero, atBitmap };

struct AdaptivePixel {
    ATSource src;
    int dx, dy;
};

AdaptivePixel classify(int dx, int dy) {
    AdaptivePixel a{atBitmap, dx, dy};
    if ((dy == -1 || dy == -2) && dx >= -8 && dx <= 8) {
        a.src = dy == -1 ? atRow1 : atRow2;
    } else if (dy == 0 && dx >= -31 && dx <= -1) {
        a.src = atCurrent;
    } else if (dy > 0 || (dy == 0 && dx >= 0)) {
        // Not decoded yet: the bitmap starts cleared.
        a.src = atZero;
    }
    return a;
}

// One adaptive pixel of pixel x = 8 * bx + k; w1 and w2 are the words of the
// two rows above, cur the current row's decoded pixels (the last in bit 0).
inline unsigned int atPixel(const AdaptivePixel &a, unsigned int w1, unsigned int w2,
                            unsigned int cur, int k, int x, int y, JBIG2Bitmap *bitmap) {
    switch (a.src) {
        case atRow1:
            return (w1 >> (15 - k - a.dx)) & 1;
        case atRow2:
            return (w2 >> (15 - k - a.dx)) & 1;
        case atCurrent:
            return (cur >> (-a.dx - 1)) & 1;
        case atZero:
            return 0;
        default:
            return (unsigned int)rowOf(bitmap, (long long)y + a.dy).pixel((long long)x + a.dx);
    }
}

// The context of pixel x = 8 * bx + k of template TEMPL (see the layouts of
// JBIG2Stream's generic regions), from the words of the rows above and the
// current row's decoded pixels.
template <int TEMPL>
inline unsigned int genericContext(unsigned int w1, unsigned int w2, unsigned int cur, int k) {
    // Pixel x + d of a row word is bit 15 - k - d.
    switch (TEMPL) {
        case 0:
            return (((w2 >> (14 - k)) & 0x7) << 13) | (((w1 >> (13 - k)) & 0x1f) << 8) |
                   ((cur & 0xf) << 4);
        case 1:
            return (((w2 >> (13 - k)) & 0xf) << 9) | (((w1 >> (13 - k)) & 0x1f) << 4) |
                   ((cur & 0x7) << 1);
        case 2:
            return (((w2 >> (14 - k)) & 0x7) << 7) | (((w1 >> (14 - k)) & 0xf) << 3) |
                   ((cur & 0x3) << 1);
        default:
            return (((w1 >> (14 - k)) & 0x1f) << 5) | ((cur & 0xf) << 1);
    }
}

// No black pixel in a row: further right than any pixel of any bitmap.
const int noBlack = INT_MAX - 16;

// The first pixel at or right of x that is set in row r1 or r2 (both valid
// rows of line bytes, maybe the same), or noBlack.  The
// padding bits past the width are 0: the decoder writes whole bytes of
// decoded pixels only.
int firstBlack(const unsigned char *r1, const unsigned char *r2, int line, int x) {
    int b = x >> 3;
    if (b >= line) {
        return noBlack;
    }
    unsigned int first = (unsigned int)(r1[b] | r2[b]) & (0xffu >> (x & 7));
    if (first) {
        return 8 * b + __builtin_clz(first) - 24;
    }
    for (++b; b + 8 <= line; b += 8) {
        unsigned long long v1, v2;
        memcpy(&v1, r1 + b, 8);
        memcpy(&v2, r2 + b, 8);
        if (v1 | v2) {
            break;
        }
    }
    for (; b < line; ++b) {
        unsigned int v = (unsigned int)(r1[b] | r2[b]);
        if (v) {
            return 8 * b + __builtin_clz(v) - 24;
        }
    }
    return noBlack;
}

// SIMPLE: no skip bitmap, and every adaptive pixel lies in a word of the
// rows above, so that the inner loop has no branch but the decision's.
//
// A SIMPLE region also takes white stretches whole: where the rows above are
// white from 8 pixels left to 8 right of the pixel and the current row's
// context pixels are white, the context is 0, and it stays 0 for as long as
// the rows above stay white and the pixels decode as white.  When context 0's
// MPS is white, the MQ cursor takes the decisions that are sure to be MPS
// without a renormalisation in one step: the same arithmetic, without the
// per-pixel work.
//
// NOMINAL (SIMPLE as well): the adaptive pixels are the template's nominal
// ones, the usual choice of encoders, whose bits are then at fixed places.
template <int TEMPL, bool SIMPLE, bool NOMINAL>
void decodeGeneric(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats, JBIG2Bitmap *bitmap,
                   bool tpgdOn, JBIG2Bitmap *skip, const AdaptivePixel *at) {
    const int nAT = TEMPL == 0 ? 4 : 1;
    // For SIMPLE: adaptive pixel i is bit atShift[i] of the shifted word of
    // row 1 or 2 above.
    int atShift[4];
    bool inRow2[4];
    for (int i = 0; i < nAT; ++i) {
        atShift[i] = 15 - at[i].dx;
        inRow2[i] = at[i].src == atRow2;
    }
    int w = bitmap->getWidth();
    int h = bitmap->getHeight();
    int line = bitmap->getLineSize();
    unsigned char *data = bitmap->getDataPtr();
    JArithmeticDecoderCursor mq(dec, stats);
    int ltp = 0;
    for (int y = 0; y < h; ++y) {
        unsigned char *row = data + (long long)y * line;
        if (tpgdOn) {
            ltp ^= (int)mq.decodeBit(tpgdContext[TEMPL]);
            if (ltp) {
                if (y > 0) {
                    memcpy(row, row - line, (size_t)line);
                }
                continue;
            }
        }
        const unsigned char *row1 = y >= 1 ? row - line : nullptr;
        const unsigned char *row2 = y >= 2 ? row - 2 * line : nullptr;
        RowReader skipRow = skip ? rowOf(skip, y) : RowReader{nullptr, 0};
        unsigned int cur = 0;
        int x = 0;
        while (x < w) {
            int bx = x >> 3;
            unsigned int w1 = rowWord(row1, bx, line);
            unsigned int w2 = rowWord(row2, bx, line);
            int x0 = bx * 8;
            int n = w - x0 < 8 ? w - x0 : 8;
            // Pixels left of x in this byte were decoded before a white run.
            unsigned int out = row[bx];
            int next = x0 + 8;
            // The words shifted so that the current pixel is at k = 0.
            unsigned int u1 = w1 << (x - x0), u2 = w2 << (x - x0);
            for (int k = x - x0; k < n; ++k, u1 <<= 1, u2 <<= 1) {
                int px = x0 + k;
                unsigned int pix = 0;
                if (SIMPLE || !skipRow.pixel(px)) {
                    unsigned int cx = genericContext<TEMPL>(u1, u2, cur, 0);
                    unsigned int a[4];
                    for (int i = 0; i < nAT; ++i) {
                        int shift = NOMINAL ? 15 - nominalATX[TEMPL][i] : atShift[i];
                        bool row2Pixel = NOMINAL ? nominalATY[TEMPL][i] == -2 : inRow2[i];
                        a[i] = SIMPLE ? ((row2Pixel ? u2 : u1) >> shift) & 1
                                      : atPixel(at[i], w1, w2, cur, k, px, y, bitmap);
                    }
                    if (TEMPL == 0) {
                        cx |= (a[0] << 3) | (a[1] << 2) | (a[2] << 1) | a[3];
                    } else {
                        cx |= a[0];
                    }
                    if (SIMPLE && cx == 0 && !(((u1 | u2) >> 7) & 0x1ffff) && mq.mps(0) == 0) {
                        int run = w - px;
                        if (row1) {
                            int black = firstBlack(row1, row2 ? row2 : row1, line, px + 9);
                            run = black - 8 - px < run ? black - 8 - px : run;
                        }
                        unsigned int taken = mq.takeMPSRun(0, (unsigned int)run);
                        if (taken > 0) {
                            cur = 0;
                            next = px + (int)taken;
                            break;
                        }
                    }
                    pix = mq.decodeBit(cx);
                }
                cur = (cur << 1) | pix;
                out |= pix << (7 - k);
            }
            row[bx] = (unsigned char)out;
            x = next;
        }
    }
}

template <int TEMPL>
void decodeTemplate(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats, JBIG2Bitmap *bitmap,
                    bool tpgdOn, JBIG2Bitmap *skip, const int *atx, const int *aty) {
    const int nAT = TEMPL == 0 ? 4 : 1;
    AdaptivePixel at[4];
    bool simple = !skip;
    for (int i = 0; i < nAT; ++i) {
        at[i] = classify(atx[i], aty[i]);
        simple = simple && (at[i].src == atRow1 || at[i].src == atRow2);
    }
    bool nominal = simple;
    for (int i = 0; i < nAT; ++i) {
        nominal = nominal && atx[i] == nominalATX[TEMPL][i] && aty[i] == nominalATY[TEMPL][i];
    }
    if (nominal) {
        decodeGeneric<TEMPL, true, true>(dec, stats, bitmap, tpgdOn, nullptr, at);
    } else if (simple) {
        decodeGeneric<TEMPL, true, false>(dec, stats, bitmap, tpgdOn, nullptr, at);
    } else {
        decodeGeneric<TEMPL, false, false>(dec, stats, bitmap, tpgdOn, skip, at);
    }
}

}  // namespace

void JBIG2GenericRegion::decode(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats,
                                JBIG2Bitmap *bitmap, int templ, bool tpgdOn, JBIG2Bitmap *skip,
                                const int *atx, const int *aty) {
    switch (templ) {
        case 0:
            decodeTemplate<0>(dec, stats, bitmap, tpgdOn, skip, atx, aty);
            break;
        case 1:
            decodeTemplate<1>(dec, stats, bitmap, tpgdOn, skip, atx, aty);
            break;
        case 2:
            decodeTemplate<2>(dec, stats, bitmap, tpgdOn, skip, atx, aty);
            break;
        default:
            decodeTemplate<3>(dec, stats, bitmap, tpgdOn, skip, atx, aty);
            break;
    }
}

void JBIG2GenericRegion::decodeRefinement(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats,
                                          JBIG2Bitmap *bitmap, int templ, bool tpgrOn,
                                          JBIG2Bitmap *refBitmap, int refDX, int refDY,
                                          const int *atx, const int *aty) {
    int w = bitmap->getWidth();
    int h = bitmap->getHeight();
    int line = bitmap->getLineSize();
    unsigned char *data = bitmap->getDataPtr();
    int ltp = 0;
    for (int y = 0; y < h; ++y) {
        unsigned char *row = data + (long long)y * line;
        if (tpgrOn) {
            ltp ^= dec->decodeBit(tpgrContext[templ & 1], stats);
        }
        long long ry = (long long)y - refDY;
        long long rx0 = -(long long)refDX;
        // Three-pixel windows x-1..x+1 of the row above and, in the
        // reference, rx-1..rx+1 of the rows around ry.
        Window p1, q1, q0, q2;
        p1.start(rowOf(bitmap, y - 1), 3, 1, 0);
        q1.start(rowOf(refBitmap, ry - 1), 3, 1, rx0);
        q0.start(rowOf(refBitmap, ry), 3, 1, rx0);
        q2.start(rowOf(refBitmap, ry + 1), 3, 1, rx0);
        RowReader atP = rowOf(bitmap, (long long)y + aty[0]);
        RowReader atR = rowOf(refBitmap, ry + aty[1]);
        unsigned int c0 = 0;
        for (int x = 0; x < w; ++x) {
            long long rx = (long long)x - refDX;
            p1.advance(x);
            q1.advance(rx);
            q0.advance(rx);
            q2.advance(rx);
            int pix;
            if (ltp && (q1.bits & q0.bits & q2.bits) == 7) {
                pix = 1;
            } else if (ltp && (q1.bits | q0.bits | q2.bits) == 0) {
                pix = 0;
            } else {
                unsigned int cx;
                if (templ == 0) {
                    cx = ((p1.bits & 3) << 11) | (c0 << 10) | ((q1.bits & 3) << 8) |
                         (q0.bits << 5) | (q2.bits << 2) |
                         ((unsigned int)atP.pixel((long long)x + atx[0]) << 1) |
                         (unsigned int)atR.pixel(rx + atx[1]);
                } else {
                    cx = (p1.bits << 7) | (c0 << 6) | (((q1.bits >> 1) & 1) << 5) | (q0.bits << 2) |
                         (q2.bits & 3);
                }
                pix = dec->decodeBit(cx, stats);
            }
            if (pix) {
                row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
            }
            c0 = (unsigned int)pix;
        }
    }
}
