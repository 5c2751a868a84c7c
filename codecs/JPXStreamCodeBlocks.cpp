// Tier-1 decoding of JPEG 2000 code blocks: the significance propagation,
// magnitude refinement and cleanup passes over stripes of four rows, driven by
// each block's own MQ decoder.
//
// A block's persistent state between packets is what the tile keeps for it:
// the coefficients (0 while insignificant, else the decoded magnitude bits
// with their sign), the `touched` bytes of the bit-plane in progress and the
// pass counters.  For the passes themselves that state is expanded into one
// flag word per sample (its own significance and visit marks plus the
// significance and signs of its neighbours), kept on the stack with a
// one-sample border, so that every context is a single table lookup and no
// sample needs an edge test.
//
// A tile of one layer brings each block's codeword in one packet: that
// codeword is read into memory and decoded by a decoder of this file whose
// registers and contexts the passes keep in locals.  Codewords spread over
// several packets go through the shared MQ decoder, which stitches them.
#include <string.h>

#include "base/gmem.h"
#include "codecs/JArithmeticDecoder.h"
#include "codecs/JPXStream.h"
#include "pdf/Error.h"

namespace {

// Neighbour significance: north (row above), south, west, east, then the
// diagonals.
const unsigned sigN = 1u << 0;
const unsigned sigS = 1u << 1;
const unsigned sigW = 1u << 2;
const unsigned sigE = 1u << 3;
const unsigned sigNW = 1u << 4;
const unsigned sigNE = 1u << 5;
const unsigned sigSW = 1u << 6;
const unsigned sigSE = 1u << 7;
const unsigned neighbourSig = 0xffu;
// Signs (1 = negative) of the four direct neighbours, when significant.
const unsigned sgnN = 1u << 8;
const unsigned sgnS = 1u << 9;
const unsigned sgnW = 1u << 10;
const unsigned sgnE = 1u << 11;
// The sample itself.
const unsigned selfSig = 1u << 12;
const unsigned selfVisit = 1u << 13;    // coded earlier in this bit-plane
const unsigned selfRefined = 1u << 14;  // magnitude above 1
static_assert(selfVisit == selfSig << 1, "the refinement column test shifts one onto the other");

// What vertically causal contexts hide from the last row of a stripe.
const unsigned belowStripe = sigS | sigSW | sigSE | sgnS;

// Contexts 0..18: 0..8 significance, 9..13 sign, 14..16 refinement, 17 run
// length, 18 uniform.
const unsigned ctxRunLength = 17;
const unsigned ctxUniform = 18;

// Band kinds of the significance table: 0 HL, 1 LL and LH, 2 HH.
int significanceContext(int h, int v, int d, int band) {
    if (band == 0) {
        int t = h;
        h = v;
        v = t;
    }
    if (band == 2) {
        int hv = h + v;
        if (d >= 3) {
            return 8;
        }
        if (d == 2) {
            return hv >= 1 ? 7 : 6;
        }
        if (d == 1) {
            return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        }
        return hv >= 2 ? 2 : hv;
    }
    if (h == 2) {
        return 8;
    }
    if (h == 1) {
        return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    }
    if (v == 2) {
        return 4;
    }
    if (v == 1) {
        return 3;
    }
    return d >= 2 ? 2 : d;
}

// Sign context and XOR bit from the clipped sums of the horizontal and
// vertical neighbours' signs, each -1..1.
void signContext(int hSum, int vSum, unsigned *ctx, unsigned *xorBit) {
    hSum = hSum < -1 ? -1 : hSum > 1 ? 1 : hSum;
    vSum = vSum < -1 ? -1 : vSum > 1 ? 1 : vSum;
    if (hSum == 0) {
        *ctx = vSum == 0 ? 9 : 10;
        *xorBit = vSum < 0 ? 1 : 0;
    } else {
        *ctx = 12 + (unsigned)(vSum * hSum);
        *xorBit = hSum < 0 ? 1 : 0;
    }
}

// The context tables indexed by flag bits: significance by the eight
// neighbour bits and band kind; sign by the direct neighbours' significance
// (bits 0..3) and signs (bits 4..7), giving (context << 1) | XOR bit.
struct ContextTables {
    unsigned char significance[3][256];
    unsigned char sign[256];

    ContextTables() {
        for (int f = 0; f < 256; ++f) {
            int h = !!(f & sigW) + !!(f & sigE);
            int v = !!(f & sigN) + !!(f & sigS);
            int d = !!(f & sigNW) + !!(f & sigNE) + !!(f & sigSW) + !!(f & sigSE);
            for (int band = 0; band < 3; ++band) {
                significance[band][f] = (unsigned char)significanceContext(h, v, d, band);
            }
            auto contribution = [f](unsigned sigBit, unsigned sgnBit) {
                return (f & sigBit) ? ((f & (sgnBit >> 4)) ? -1 : 1) : 0;
            };
            int hSum = contribution(sigW, sgnW) + contribution(sigE, sgnE);
            int vSum = contribution(sigN, sgnN) + contribution(sigS, sgnS);
            unsigned ctx, xorBit;
            signContext(hSum, vSum, &ctx, &xorBit);
            sign[f] = (unsigned char)((ctx << 1) | xorBit);
        }
    }
};

const ContextTables contextTables;

inline unsigned signIndex(unsigned f) {
    return (f & 0x0f) | ((f >> 4) & 0xf0);
}

void setInitialStates(JArithmeticDecoderStats *stats) {
    stats->reset();
    stats->setEntry(0, 4, 0);
    stats->setEntry(ctxRunLength, 3, 0);
    stats->setEntry(ctxUniform, 46, 0);
}

// The shared MQ decoder with a block's context table, as the passes see it.
class SharedDecoder {
  public:
    SharedDecoder(JArithmeticDecoder *decA, JArithmeticDecoderStats *statsA)
        : dec(decA), stats(statsA) {}
    int bit(unsigned ctx) { return dec->decodeBit(ctx, stats); }
    void resetContexts() { setInitialStates(stats); }

  private:
    JArithmeticDecoder *dec;
    JArithmeticDecoderStats *stats;
};

// The probability states as one lookup: a context byte is (index << 1) | MPS,
// and each entry gives Qe and the context bytes after an MPS and an LPS.
struct MQState {
    unsigned qe;
    unsigned char nextMps, nextLps;
};

struct MQStateTable {
    MQState entries[94];

    MQStateTable() {
        for (int i = 0; i < 47; ++i) {
            for (int mps = 0; mps < 2; ++mps) {
                MQState &e = entries[(i << 1) | mps];
                e.qe = JArithmeticDecoder::qeTab[i];
                e.nextMps = (unsigned char)((JArithmeticDecoder::nmpsTab[i] << 1) | mps);
                int lpsMps = JArithmeticDecoder::switchTab[i] ? 1 - mps : mps;
                e.nextLps = (unsigned char)((JArithmeticDecoder::nlpsTab[i] << 1) | lpsMps);
            }
        }
    }
};

const MQStateTable mqStates;

// A block's whole codeword decoded from memory, bit for bit as the shared
// decoder does in limited mode (0xFF filler past the end), but with its
// registers and the block's contexts held by value: the passes copy it into
// a local, so the registers stay out of memory for a whole pass.
class BufferDecoder {
  public:
    BufferDecoder(const unsigned char *dataA, size_t lenA) : data(dataA), len(lenA), pos(0) {
        setInitialContexts();
        buf0 = readByte();
        buf1 = readByte();
        c = (buf0 ^ 0xff) << 16;
        byteIn();
        c <<= 7;
        ct -= 7;
        a = 0x80000000u;
    }

    inline int bit(unsigned ctx) {
        unsigned char state = contexts[ctx];
        const MQState &e = mqStates.entries[state];
        int mps = state & 1;
        a -= e.qe;
        // An exchange decides between the symbols by comparison alone, which
        // the compiler turns into conditional moves.
        int lps;
        if (c < a) {
            if (a & 0x80000000u) {
                return mps;
            }
            lps = a < e.qe;
        } else {
            c -= a;
            lps = !(a < e.qe);
            a = e.qe;
        }
        contexts[ctx] = lps ? e.nextLps : e.nextMps;
        renormalise();
        return mps ^ lps;
    }

    void resetContexts() { setInitialContexts(); }

  private:
    void setInitialContexts() {
        memset(contexts, 0, sizeof(contexts));
        contexts[0] = 4 << 1;
        contexts[ctxRunLength] = 3 << 1;
        contexts[ctxUniform] = 46 << 1;
    }
    unsigned readByte() { return pos < len ? data[pos++] : 0xffu; }
    // The shifts up to the next byte boundary go in one step.
    inline void renormalise() {
        int shift = __builtin_clz(a);
        while (shift > 0) {
            if (ct == 0) {
                byteIn();
            }
            int s = shift < ct ? shift : ct;
            a <<= s;
            c <<= s;
            ct -= s;
            shift -= s;
        }
    }
    // After 0xFF a byte up to 0x8F carries seven bits (a stuffed zero bit);
    // a marker-like byte is taken as data, as the shared decoder's limited
    // mode takes it.
    void byteIn() {
        if (buf0 == 0xff && buf1 <= 0x8f) {
            c += 0xfe00 - (buf1 << 9);
            ct = 7;
        } else {
            c += 0xff00 - (buf1 << 8);
            ct = 8;
        }
        buf0 = buf1;
        buf1 = readByte();
    }

    const unsigned char *data;
    size_t len;
    size_t pos;
    unsigned buf0, buf1;
    unsigned c, a;
    int ct;
    unsigned char contexts[19];
};

// The largest block the stack flag array holds with its border; code-block
// sizes are bounded to 4096 samples, whose worst shape is 1024 x 4.
const int stackFlagWords = (1024 + 2) * (4 + 2);

// One call's worth of pass decoding over one block.  Each pass works on a
// local copy of the decoder, handed to the sample helpers by reference.
template <class Decoder>
class BlockCoder {
  public:
    BlockCoder(JPXCodeBlock *cbA, int strideA, int bandA, int styleA, unsigned *flagsA,
               const Decoder &decA)
        : cb(cbA),
          stride(strideA),
          band(bandA),
          causal(styleA & 0x08),
          width((int)(cbA->x1 - cbA->x0)),
          height((int)(cbA->y1 - cbA->y0)),
          flagStride(width + 2),
          flags(flagsA),
          dec(decA) {}

    void loadFlags();
    void storeTouched();
    void significancePass();
    void refinementPass();
    void cleanupPass();
    // The four uniform bits that end a cleanup pass with segmentation
    // symbols; true when they are 1010.
    bool segmentationSymbolOk();
    void resetContexts() { dec.resetContexts(); }

  private:
    unsigned *flagAt(int x, int y) { return flags + (y + 1) * flagStride + x + 1; }
    // Whether a stripe column has an insignificant sample with a significant
    // neighbour: in the late bit-planes of dense blocks most columns are
    // significant throughout.
    bool hasSignificanceCandidate(const unsigned *f, int rows) const {
        unsigned candidates = 0;
        for (int r = 0; r < rows; ++r) {
            unsigned g = f[r * flagStride];
            candidates |= (g & selfSig) ? 0 : g;
        }
        return candidates & neighbourSig;
    }
    // Whether a stripe column has a significant sample not coded in this
    // bit-plane yet (selfVisit is the bit above selfSig).
    bool hasRefinementCandidate(const unsigned *f, int rows) const {
        unsigned candidates = 0;
        for (int r = 0; r < rows; ++r) {
            unsigned g = f[r * flagStride];
            candidates |= g & ~(g >> 1);
        }
        return candidates & selfSig;
    }
    int *coeffAt(int x, int y) { return cb->coeffs + (size_t)y * stride + x; }
    unsigned visibleNeighbours(unsigned f, int rowInStripe) const {
        return causal && rowInStripe == 3 ? f & ~belowStripe : f;
    }
    void becomeSignificant(unsigned *f, bool negative);
    // Decodes the sign of a sample that just became significant, sets it and
    // marks it in its neighbours.
    void decodeSign(Decoder &d, unsigned *f, int *c, int rowInStripe);
    void decodeSignificance(Decoder &d, unsigned *f, int *c, int rowInStripe);
    bool runLengthColumn(int x, int y) const;

    JPXCodeBlock *cb;
    int stride;
    int band;
    bool causal;
    int width, height;
    int flagStride;
    unsigned *flags;
    Decoder dec;
};

template <class Decoder>
inline void BlockCoder<Decoder>::becomeSignificant(unsigned *f, bool negative) {
    *f |= selfSig;
    unsigned *above = f - flagStride;
    unsigned *below = f + flagStride;
    above[-1] |= sigSE;
    above[1] |= sigSW;
    below[-1] |= sigNE;
    below[1] |= sigNW;
    if (negative) {
        above[0] |= sigS | sgnS;
        below[0] |= sigN | sgnN;
        f[-1] |= sigE | sgnE;
        f[1] |= sigW | sgnW;
    } else {
        above[0] |= sigS;
        below[0] |= sigN;
        f[-1] |= sigE;
        f[1] |= sigW;
    }
}

// The flag words follow from the coefficients and the touched bytes; the
// border stays clear, so neighbours outside the block count as insignificant.
template <class Decoder>
void BlockCoder<Decoder>::loadFlags() {
    memset(flags, 0, sizeof(unsigned) * (size_t)flagStride * (size_t)(height + 2));
    for (int y = 0; y < height; ++y) {
        const int *c = coeffAt(0, y);
        const unsigned char *t = cb->touched + (size_t)y * width;
        unsigned *f = flagAt(0, y);
        for (int x = 0; x < width; ++x) {
            if (t[x]) {
                f[x] |= selfVisit;
            }
            if (c[x] != 0) {
                becomeSignificant(&f[x], c[x] < 0);
                if (c[x] > 1 || c[x] < -1) {
                    f[x] |= selfRefined;
                }
            }
        }
    }
}

template <class Decoder>
void BlockCoder<Decoder>::storeTouched() {
    for (int y = 0; y < height; ++y) {
        unsigned char *t = cb->touched + (size_t)y * width;
        const unsigned *f = flagAt(0, y);
        for (int x = 0; x < width; ++x) {
            t[x] = (f[x] & selfVisit) ? 1 : 0;
        }
    }
}

template <class Decoder>
inline void BlockCoder<Decoder>::decodeSign(Decoder &d, unsigned *f, int *c, int rowInStripe) {
    unsigned sc = contextTables.sign[signIndex(visibleNeighbours(*f, rowInStripe))];
    unsigned negative = (unsigned)d.bit(sc >> 1) ^ (sc & 1);
    *c = negative ? -1 : 1;
    becomeSignificant(f, negative);
}

template <class Decoder>
inline void BlockCoder<Decoder>::decodeSignificance(Decoder &d, unsigned *f, int *c,
                                                    int rowInStripe) {
    unsigned n = visibleNeighbours(*f, rowInStripe) & neighbourSig;
    if (d.bit(contextTables.significance[band][n])) {
        decodeSign(d, f, c, rowInStripe);
    }
}

template <class Decoder>
void BlockCoder<Decoder>::significancePass() {
    Decoder d = dec;
    for (int y0 = 0; y0 < height; y0 += 4) {
        int rows = height - y0 < 4 ? height - y0 : 4;
        for (int x = 0; x < width; ++x) {
            unsigned *f = flagAt(x, y0);
            // Most columns of the early bit-planes have nothing to code.
            if (!hasSignificanceCandidate(f, rows)) {
                continue;
            }
            int *c = coeffAt(x, y0);
            for (int r = 0; r < rows; ++r, f += flagStride, c += stride) {
                if ((*f & selfSig) || !(visibleNeighbours(*f, r) & neighbourSig)) {
                    continue;
                }
                decodeSignificance(d, f, c, r);
                *f |= selfVisit;
            }
        }
    }
    dec = d;
}

template <class Decoder>
void BlockCoder<Decoder>::refinementPass() {
    Decoder d = dec;
    for (int y0 = 0; y0 < height; y0 += 4) {
        int rows = height - y0 < 4 ? height - y0 : 4;
        for (int x = 0; x < width; ++x) {
            unsigned *f = flagAt(x, y0);
            if (!hasRefinementCandidate(f, rows)) {
                continue;
            }
            int *c = coeffAt(x, y0);
            for (int r = 0; r < rows; ++r, f += flagStride, c += stride) {
                if ((*f & (selfSig | selfVisit)) != selfSig) {
                    continue;
                }
                unsigned ctx = (*f & selfRefined)                          ? 16
                               : (visibleNeighbours(*f, r) & neighbourSig) ? 15
                                                                           : 14;
                // The sign is as random as the data: no branch on it.
                int bit = d.bit(ctx);
                int negative = *c >> 31;
                *c = 2 * *c + ((bit ^ negative) - negative);
                *f |= selfVisit | selfRefined;
            }
        }
    }
    dec = d;
}

// A full stripe column qualifies for run-length coding when none of its four
// samples is significant or visited and none has a significant neighbour.
template <class Decoder>
bool BlockCoder<Decoder>::runLengthColumn(int x, int y) const {
    const unsigned *f = flags + (y + 1) * flagStride + x + 1;
    for (int r = 0; r < 4; ++r, f += flagStride) {
        if ((*f & (selfSig | selfVisit)) || (visibleNeighbours(*f, r) & neighbourSig)) {
            return false;
        }
    }
    return true;
}

template <class Decoder>
void BlockCoder<Decoder>::cleanupPass() {
    Decoder d = dec;
    for (int y0 = 0; y0 < height; y0 += 4) {
        int rows = height - y0 < 4 ? height - y0 : 4;
        for (int x = 0; x < width; ++x) {
            unsigned *f = flagAt(x, y0);
            int *c = coeffAt(x, y0);
            int r = 0;
            if (rows == 4 && runLengthColumn(x, y0)) {
                if (!d.bit(ctxRunLength)) {
                    continue;
                }
                r = d.bit(ctxUniform) << 1;
                r |= d.bit(ctxUniform);
                f += r * flagStride;
                c += (size_t)r * stride;
                decodeSign(d, f, c, r);
                ++r;
                f += flagStride;
                c += stride;
            }
            for (; r < rows; ++r, f += flagStride, c += stride) {
                if (*f & selfVisit) {
                    *f &= ~selfVisit;
                } else if (!(*f & selfSig)) {
                    decodeSignificance(d, f, c, r);
                }
            }
        }
    }
    dec = d;
}

template <class Decoder>
bool BlockCoder<Decoder>::segmentationSymbolOk() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        v = (v << 1) | (unsigned)dec.bit(ctxUniform);
    }
    return v == 0x0a;
}

// The largest codeword read onto the stack; longer ones go to the heap.
const size_t codewordStackBytes = 8192;

// Runs nPasses passes from where the block stands and returns how many
// cleanup passes ended without a valid segmentation symbol.
template <class Decoder>
int runPasses(JPXCodeBlock *cb, int stride, int band, int style, int maxPlanes, unsigned nPasses,
              const Decoder &dec) {
    if (nPasses == 0 || (int)cb->nCleanupDone + 1 > maxPlanes) {
        return 0;
    }
    int width = (int)(cb->x1 - cb->x0), height = (int)(cb->y1 - cb->y0);
    size_t nFlags = (size_t)(width + 2) * (size_t)(height + 2);
    unsigned stackFlags[stackFlagWords];
    unsigned *flags = nFlags <= (size_t)stackFlagWords
                          ? stackFlags
                          : (unsigned *)gmallocn((int)nFlags, (int)sizeof(unsigned));
    BlockCoder<Decoder> coder(cb, stride, band, style, flags, dec);
    coder.loadFlags();
    int nBad = 0;
    for (unsigned i = 0; i < nPasses; ++i) {
        // Every pass works on the bit-plane after the completed ones.
        if ((int)cb->nCleanupDone + 1 > maxPlanes) {
            break;
        }
        if (cb->nextPass == 0) {
            coder.significancePass();
            cb->nextPass = 1;
        } else if (cb->nextPass == 1) {
            coder.refinementPass();
            cb->nextPass = 2;
        } else {
            coder.cleanupPass();
            ++cb->nCleanupDone;
            if ((style & 0x20) && !coder.segmentationSymbolOk()) {
                ++nBad;
            }
            cb->nextPass = 0;
        }
        if (style & 0x02) {
            coder.resetContexts();
        }
    }
    coder.storeTouched();
    if (flags != stackFlags) {
        gfree(flags);
    }
    return nBad;
}

int segmentLength(unsigned len) {
    return len > 0x7fffffffu ? 0x7fffffff : (int)len;
}

}  // namespace

// The magnitude bit-planes a band holds: the guard bits plus its exponent,
// less one (the exponent of derived quantisation steps falls by one per
// resolution level above the first).
int JPXStream::bandBitPlanes(JPXTileComp *tileComp, unsigned res, unsigned sb) {
    unsigned guardBits = (tileComp->quantStyle >> 5) & 7;
    unsigned style = tileComp->quantStyle & 0x1f;
    unsigned idx = res == 0 ? 0 : 3 * res - 2 + sb;
    int exponent;
    if (style == 1) {
        exponent = (int)(tileComp->quantSteps[0] >> 11) - (res == 0 ? 0 : (int)res - 1);
    } else if (idx < tileComp->nQuantSteps) {
        exponent = style == 0 ? (int)((tileComp->quantSteps[idx] >> 3) & 0x1f)
                              : (int)(tileComp->quantSteps[idx] >> 11);
    } else {
        exponent = 0;
    }
    return (int)guardBits - 1 + exponent;
}

// The tile that holds a tile-component; packets come tile by tile, so the
// last answer is nearly always the next one.
JPXTile *JPXStream::tileOf(JPXTileComp *tileComp) {
    unsigned nTiles = nXTiles * nYTiles;
    auto holds = [&](JPXTile *t) {
        return tileComp >= t->tileComps && tileComp < t->tileComps + nComps;
    };
    if (lastTile >= tiles && lastTile < tiles + nTiles && holds(lastTile)) {
        return lastTile;
    }
    for (unsigned i = 0; i < nTiles; ++i) {
        if (holds(&tiles[i])) {
            return lastTile = &tiles[i];
        }
    }
    return nullptr;
}

// In a tile of several layers a block's codeword may run on over several
// packets (without termination on each pass); such a block only collects its
// bytes here: the decoder keeps every byte of a stretch it has not read, so
// the passes are decoded in one go once the tile is complete
// (decodeCollectedPasses), over the block's whole codeword.  Until then
// nCleanupDone counts the passes received.  Decoding each packet's passes as
// they come would leave the decoder to swap the filler bytes it read past one
// stretch for the next stretch's bytes, which a register cannot do once more
// than its width of filler has gone through it.
int JPXStream::readCodeBlockData(JPXTileComp *tileComp, JPXResLevel * /*resLevel*/,
                                 JPXPrecinct * /*precinct*/, JPXSubband * /*subband*/, unsigned res,
                                 unsigned sb, JPXCodeBlock *cb) {
    int style = (int)tileComp->codeBlockStyle;
    if ((style & 0x01) && !bypassReported) {
        reports.report(errUnimplementedFeature, errPos(),
                       "JPX code block uses the arithmetic coding bypass, which is not supported");
        bypassReported = true;
    }
    if (!(style & 0x04)) {
        JPXTile *tile = tileOf(tileComp);
        if (tile && tile->nLayers == 1 && !cb->arithDecoder) {
            // One layer: this packet holds the whole codeword.
            // The decoder and the contexts mark the block as decoded.
            cb->arithDecoder = new JArithmeticDecoder();
            cb->stats = new JArithmeticDecoderStats(19);
            decodeWholeCodeword(tileComp, res, sb, cb, segmentLength(cb->segLens[0]));
            return true;
        }
        if (!cb->arithDecoder) {
            cb->arithDecoder = new JArithmeticDecoder();
            cb->arithDecoder->setStream(lookAhead, segmentLength(cb->segLens[0]));
            cb->arithDecoder->start();
        } else {
            cb->arithDecoder->restart(segmentLength(cb->segLens[0]));
        }
        cb->arithDecoder->cleanup();
        unsigned received = cb->nCleanupDone + cb->nCodingPasses;
        cb->nCleanupDone = (unsigned short)(received > 0xffff ? 0xffff : received);
        return true;
    }

    // Termination on each pass: every pass is a codeword of its own.
    for (unsigned i = 0; i < cb->nCodingPasses; ++i) {
        if (!cb->arithDecoder) {
            cb->arithDecoder = new JArithmeticDecoder();
        }
        cb->arithDecoder->setStream(lookAhead, segmentLength(cb->segLens[i]));
        cb->arithDecoder->start();
        decodePasses(tileComp, res, sb, cb, 1);
        cb->arithDecoder->cleanup();
    }
    return true;
}

void JPXStream::decodeCollectedPasses(JPXTileComp *tileComp) {
    if (tileComp->codeBlockStyle & 0x04) {
        return;
    }
    for (unsigned r = 0; r <= tileComp->nDecompLevels; ++r) {
        JPXResLevel *resLevel = &tileComp->resLevels[r];
        unsigned nBands = r == 0 ? 1 : 3;
        for (unsigned p = 0; p < resLevel->nPrecincts; ++p) {
            for (unsigned sb = 0; sb < nBands; ++sb) {
                JPXSubband *subband = &resLevel->precincts[p].subbands[sb];
                unsigned nCBs = subband->nXCBs * subband->nYCBs;
                for (unsigned k = 0; k < nCBs; ++k) {
                    JPXCodeBlock *cb = &subband->codeBlocks[k];
                    if (cb->arithDecoder && !cb->stats) {
                        unsigned nPasses = cb->nCleanupDone;
                        cb->nCleanupDone = 0;
                        decodePasses(tileComp, r, sb, cb, nPasses);
                    }
                }
            }
        }
    }
}

// A block carries at most its band's magnitude bit-planes less the ones it
// skips; passes beyond those (or beyond what an int holds) would only
// overflow the coefficients, so they are left undecoded.
int JPXStream::blockBitPlanes(JPXTileComp *tileComp, unsigned res, unsigned sb, JPXCodeBlock *cb) {
    int maxPlanes = bandBitPlanes(tileComp, res, sb) - (int)cb->nZeroBitPlanes;
    return maxPlanes > 30 ? 30 : maxPlanes;
}

// Decodes nPasses passes from where the block stands, with the decoder
// already at the start of their data.
void JPXStream::decodePasses(JPXTileComp *tileComp, unsigned res, unsigned sb, JPXCodeBlock *cb,
                             unsigned nPasses) {
    if (!cb->stats) {
        cb->stats = new JArithmeticDecoderStats(19);
        setInitialStates(cb->stats);
    }
    int nBad = runPasses(cb, (int)tileComp->w, res == 0 ? 1 : (int)sb,
                         (int)tileComp->codeBlockStyle, blockBitPlanes(tileComp, res, sb, cb),
                         nPasses, SharedDecoder(cb->arithDecoder, cb->stats));
    reportSegmentationSymbols(nBad);
}

// A block's only codeword, read into memory and decoded there; the stream
// moves on by the codeword's length (or to its end).
void JPXStream::decodeWholeCodeword(JPXTileComp *tileComp, unsigned res, unsigned sb,
                                    JPXCodeBlock *cb, int len) {
    unsigned char stackBytes[codewordStackBytes];
    unsigned char *bytes = stackBytes;
    size_t size = sizeof(stackBytes);
    size_t n = 0;
    // A hostile length is not allocated up front: the buffer grows with the
    // bytes that are really there.
    while (n < (size_t)len) {
        if (n == size) {
            size_t grown = size * 2;
            unsigned char *p = (unsigned char *)gmalloc(grown);
            memcpy(p, bytes, n);
            if (bytes != stackBytes) {
                gfree(bytes);
            }
            bytes = p;
            size = grown;
        }
        size_t want = (size_t)len - n < size - n ? (size_t)len - n : size - n;
        int got = lookAhead->getBlock((char *)bytes + n, (int)want);
        if (got <= 0) {
            break;
        }
        n += (size_t)got;
    }
    int nBad = runPasses(cb, (int)tileComp->w, res == 0 ? 1 : (int)sb,
                         (int)tileComp->codeBlockStyle, blockBitPlanes(tileComp, res, sb, cb),
                         cb->nCodingPasses, BufferDecoder(bytes, n));
    reportSegmentationSymbols(nBad);
    if (bytes != stackBytes) {
        gfree(bytes);
    }
}

void JPXStream::reportSegmentationSymbols(int nBad) {
    for (int i = 0; i < nBad; ++i) {
        reports.report(errSyntaxWarning, errPos(),
                       "Missing or invalid segmentation symbol in JPX stream");
    }
}
