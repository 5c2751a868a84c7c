#include "codecs/JBIG2GenericRegion.h"

#include <cstring>

#include "codecs/JArithmeticDecoder.h"
#include "codecs/JBIG2Bitmap.h"

const int JBIG2GenericRegion::contextBits[4] = {16, 13, 10, 10};
const int JBIG2GenericRegion::refContextBits[2] = {13, 10};

namespace {

// Contexts of the typical-prediction decisions.
const unsigned int tpgdContext[4] = {0x3953, 0x079a, 0x00e3, 0x018b};
const unsigned int tpgrContext[2] = {0x0040, 0x0008};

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

// Per template: the window width and lead of rows y-2 and y-1, and the
// number of decoded pixels of row y in the context.
struct GenericLayout {
    int width2, lead2, width1, lead1, width0, nAT;
};
const GenericLayout genericLayouts[4] = {
    {3, 1, 5, 2, 4, 4},
    {4, 2, 5, 2, 3, 1},
    {3, 1, 4, 1, 2, 1},
    {0, 0, 5, 1, 4, 1},
};

}  // namespace

void JBIG2GenericRegion::decode(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats,
                                JBIG2Bitmap *bitmap, int templ, bool tpgdOn, JBIG2Bitmap *skip,
                                const int *atx, const int *aty) {
    const GenericLayout &lay = genericLayouts[templ & 3];
    int w = bitmap->getWidth();
    int h = bitmap->getHeight();
    int line = bitmap->getLineSize();
    unsigned char *data = bitmap->getDataPtr();
    unsigned int mask0 = (1u << lay.width0) - 1;
    int ltp = 0;
    for (int y = 0; y < h; ++y) {
        unsigned char *row = data + (long long)y * line;
        if (tpgdOn) {
            ltp ^= dec->decodeBit(tpgdContext[templ & 3], stats);
            if (ltp) {
                if (y > 0) {
                    memcpy(row, row - line, (size_t)line);
                }
                continue;
            }
        }
        Window win2, win1;
        win2.start(rowOf(bitmap, y - 2), lay.width2, lay.lead2, 0);
        win1.start(rowOf(bitmap, y - 1), lay.width1, lay.lead1, 0);
        RowReader at[4];
        for (int i = 0; i < lay.nAT; ++i) {
            at[i] = rowOf(bitmap, (long long)y + aty[i]);
        }
        RowReader skipRow = skip ? rowOf(skip, y) : RowReader{nullptr, 0};
        unsigned int c0 = 0;
        for (int x = 0; x < w; ++x) {
            win2.advance(x);
            win1.advance(x);
            int pix = 0;
            if (!skipRow.pixel(x)) {
                unsigned int cx;
                switch (templ) {
                    case 0:
                        cx = (win2.bits << 13) | (win1.bits << 8) | (c0 << 4) |
                             ((unsigned int)at[0].pixel((long long)x + atx[0]) << 3) |
                             ((unsigned int)at[1].pixel((long long)x + atx[1]) << 2) |
                             ((unsigned int)at[2].pixel((long long)x + atx[2]) << 1) |
                             (unsigned int)at[3].pixel((long long)x + atx[3]);
                        break;
                    case 1:
                        cx = (win2.bits << 9) | (win1.bits << 4) | (c0 << 1) |
                             (unsigned int)at[0].pixel((long long)x + atx[0]);
                        break;
                    case 2:
                        cx = (win2.bits << 7) | (win1.bits << 3) | (c0 << 1) |
                             (unsigned int)at[0].pixel((long long)x + atx[0]);
                        break;
                    default:
                        cx = (win1.bits << 5) | (c0 << 1) |
                             (unsigned int)at[0].pixel((long long)x + atx[0]);
                        break;
                }
                pix = dec->decodeBit(cx, stats);
                if (pix) {
                    row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
                }
            }
            c0 = ((c0 << 1) | (unsigned int)pix) & mask0;
        }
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
