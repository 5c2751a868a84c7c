// Reconstruction of JPEG 2000 tiles from their code-block coefficients:
// dequantisation, the inverse 5-3 and 9-7 wavelet transforms by lifting with
// symmetric extension, the inverse component transforms (RCT and ICT), and the
// level shift with clipping to each component's precision.
//
// Everything runs in place in the tile-components' sample arrays.  Hostile
// coefficients may be arbitrarily large, so every shift is bounded, values are
// saturated where they leave the int range, and the integer lifting wraps (in
// unsigned arithmetic) instead of overflowing.
#include <limits.h>

#include <algorithm>

#include "base/gmem.h"
#include "codecs/JPXStream.h"
#include "pdf/Error.h"

// The lifting helpers are always inlined, so that each caller compiles them
// for its own instruction set (see transformLineGroupAvx2).
#define VARN_LIFT_INLINE __attribute__((always_inline)) inline

namespace {

int saturate(long long v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// Branch-free, so that the lifting loops over side-by-side lanes vectorise.
VARN_LIFT_INLINE int saturate(double v) {
    return (int)std::min(std::max(v, -2147483648.0), 2147483647.0);
}

// a + b and a - b with two's complement wrap-around.
VARN_LIFT_INLINE int wrapAdd(int a, int b) {
    return (int)((unsigned)a + (unsigned)b);
}
VARN_LIFT_INLINE int wrapSub(int a, int b) {
    return (int)((unsigned)a - (unsigned)b);
}

// One irreversible lifting step: the neighbour sum in 32 bits, the product
// in double, truncated toward zero.
VARN_LIFT_INLINE int liftStep(int x, int left, int right, double factor) {
    return saturate((double)x + (double)wrapAdd(left, right) * factor);
}

// The lifting steps over G side-by-side lanes; the lanes of x, a and b never
// overlap, which lets the loops vectorise.
template <unsigned G>
VARN_LIFT_INLINE void liftLanes53(int *__restrict x, const int *__restrict a,
                                  const int *__restrict b, int round, int shift, int sign) {
    for (unsigned g = 0; g < G; ++g) {
        int d = wrapAdd(wrapAdd(a[g], b[g]), round) >> shift;
        x[g] = sign > 0 ? wrapAdd(x[g], d) : wrapSub(x[g], d);
    }
}

template <unsigned G>
VARN_LIFT_INLINE void liftLanes97(int *__restrict x, const int *__restrict a,
                                  const int *__restrict b, double factor) {
    for (unsigned g = 0; g < G; ++g) {
        x[g] = liftStep(x[g], a[g], b[g], factor);
    }
}

template <unsigned G>
VARN_LIFT_INLINE void scaleLanes(int *__restrict x, double factor) {
    for (unsigned g = 0; g < G; ++g) {
        x[g] = saturate((double)x[g] * factor);
    }
}

// Dequantisation of one band: the base shift and, for scalar quantisation,
// the step's mantissa factor.
struct BandQuant {
    int baseShift;
    bool scalar;
    double factor;
    int fractionBits;  // irreversible fixed point, cleared after style 0
};

}  // namespace

// The irreversible path keeps its samples in fixed point spanning 2^24; a
// precision of 24 bits or more leaves no fraction bits.
int JPXStream::fractionBits(JPXTileComp *tileComp) {
    return tileComp->transform == 0 && tileComp->prec < 24 ? 24 - (int)tileComp->prec : 0;
}

void JPXStream::dequantiseSubband(JPXTileComp *tileComp, JPXResLevel *resLevel, unsigned r,
                                  unsigned sb) {
    unsigned guardBits = (tileComp->quantStyle >> 5) & 7;
    unsigned style = tileComp->quantStyle & 0x1f;
    unsigned idx = r == 0 ? 0 : 3 * r - 2 + sb;
    if (style == 1 || idx >= tileComp->nQuantSteps) {
        idx = 0;
    }
    unsigned step = tileComp->nQuantSteps > 0 ? tileComp->quantSteps[idx] : 0;
    BandQuant q;
    q.fractionBits = fractionBits(tileComp);
    q.scalar = style != 0;
    if (q.scalar) {
        int gain = r == 0 ? 0 : sb == 2 ? 2 : 1;
        q.baseShift = (int)guardBits - 1 + (int)tileComp->prec + gain;
        q.factor = (2048.0 + (double)(step & 0x7ff)) / 2048.0;
    } else {
        q.baseShift = (int)guardBits - 1 + (int)((step >> 3) & 0x1f);
        q.factor = 1;
    }
    q.baseShift += q.fractionBits;
    long long lowMask = ~((1LL << q.fractionBits) - 1);

    int stride = (int)tileComp->w;
    for (unsigned p = 0; p < resLevel->nPrecincts; ++p) {
        JPXSubband *subband = &resLevel->precincts[p].subbands[sb];
        unsigned nCBs = subband->nXCBs * subband->nYCBs;
        for (unsigned k = 0; k < nCBs; ++k) {
            JPXCodeBlock *cb = &subband->codeBlocks[k];
            int width = (int)(cb->x1 - cb->x0), height = (int)(cb->y1 - cb->y0);
            int planes = q.baseShift - (int)cb->nZeroBitPlanes - (int)cb->nCleanupDone;
            for (int y = 0; y < height; ++y) {
                int *c = cb->coeffs + (size_t)y * stride;
                const unsigned char *t = cb->touched + (size_t)y * width;
                for (int x = 0; x < width; ++x) {
                    if (c[x] == 0) {
                        continue;
                    }
                    int s = planes - t[x];
                    long long v;
                    if (s <= 0) {
                        v = c[x] >> (s < -31 ? 31 : -s);
                    } else {
                        if (s > 32) {
                            s = 32;
                        }
                        long long half = 1LL << (s - 1);
                        v = (long long)c[x] * (1LL << s);
                        v += c[x] > 0 ? half : -half;
                    }
                    if (q.scalar) {
                        v = (long long)((double)saturate(v) * q.factor);
                    } else {
                        v &= lowMask;
                    }
                    c[x] = saturate(v);
                }
            }
        }
    }
}

namespace {

// The one-dimensional inverse over G lines side by side: value i of lane g is
// at data[i * G + g].  The line occupies indices offset .. offset + n - 1.
template <unsigned G>
VARN_LIFT_INLINE void inverseLine(int *data, unsigned offset, unsigned n, bool reversible) {
    unsigned i0 = offset, i1 = offset + n;
    auto at = [data](unsigned i) { return data + (size_t)i * G; };
    if (n == 1) {
        if (i0 == 4) {
            for (unsigned g = 0; g < G; ++g) {
                at(4)[g] >>= 1;
            }
        }
        return;
    }

    // Periodic symmetric extension: index i0 + k mirrors at both ends of the
    // line, with period 2 (n - 1).
    unsigned period = 2 * (n - 1);
    auto mirror = [&](long k) {
        long m = k % (long)period;
        if (m < 0) {
            m += period;
        }
        return i0 + (unsigned)(m < (long)n ? m : (long)period - m);
    };
    auto copyLanes = [&](unsigned to, unsigned from) {
        for (unsigned g = 0; g < G; ++g) {
            at(to)[g] = at(from)[g];
        }
    };
    for (unsigned k = 0; k < 4; ++k) {
        copyLanes(i1 + k, mirror((long)(n + k)));
    }
    for (unsigned k = 1; k <= i0; ++k) {
        copyLanes(i0 - k, mirror(-(long)k));
    }

    if (reversible) {
        for (unsigned j = 3; j <= i1; j += 2) {
            liftLanes53<G>(at(j), at(j - 1), at(j + 1), 2, 2, -1);
        }
        for (unsigned j = 4; j < i1; j += 2) {
            liftLanes53<G>(at(j), at(j - 1), at(j + 1), 0, 1, 1);
        }
        return;
    }

    // The two scalings and four lifting steps in one sweep: each step trails
    // the one before by one index, so a value is final for a step before the
    // next step reads it, and the line stays in cache for all six.  Every
    // lifting step lands on an even sweep index.
    const double lowScale = 1.230174104914001, highScale = 0.8128930661159609;
    for (unsigned t = 0; t <= i1 + 4; ++t) {
        if (t & 1) {
            if (t <= i1 + 2) {
                scaleLanes<G>(at(t), lowScale);
            }
            continue;
        }
        if (t <= i1 + 3) {
            scaleLanes<G>(at(t), highScale);
        }
        if (t >= 2 && t - 1 <= i1 + 2) {
            liftLanes97<G>(at(t - 1), at(t - 2), at(t), -0.443506852043971);
        }
        if (t >= 4 && t - 2 <= i1 + 1) {
            liftLanes97<G>(at(t - 2), at(t - 3), at(t - 1), -0.882911075530934);
        }
        if (t >= 6 && t - 3 <= i1) {
            liftLanes97<G>(at(t - 3), at(t - 4), at(t - 2), 0.052980118572961);
        }
        if (t >= 8 && t - 4 <= i1 - 1) {
            liftLanes97<G>(at(t - 4), at(t - 5), at(t - 3), 1.586134342059924);
        }
    }
}

// Places the values of G lines into buf interleaved, so that a sample at an
// even coordinate always lands at an odd index (the low-pass values at
// offsets 3, 5, ... or 5, 7, ..., the high-pass ones at 4, 6, ...),
// transforms them and writes the samples back.
template <unsigned G>
VARN_LIFT_INLINE void transformGroup(int *buf, int *base, size_t lineStep, size_t itemStep,
                                     unsigned nLow, unsigned n, unsigned offset, bool reversible) {
    unsigned lowStart = offset == 3 ? 3 : 5;
    for (unsigned i = 0; i < n; ++i) {
        unsigned at = i < nLow ? lowStart + 2 * i : 4 + 2 * (i - nLow);
        const int *src = base + i * itemStep;
        for (unsigned g = 0; g < G; ++g) {
            buf[at * G + g] = src[g * lineStep];
        }
    }
    inverseLine<G>(buf, offset, n, reversible);
    for (unsigned i = 0; i < n; ++i) {
        int *dst = base + i * itemStep;
        const int *src = buf + (offset + i) * G;
        for (unsigned g = 0; g < G; ++g) {
            dst[g * lineStep] = src[g];
        }
    }
}

}  // namespace

// Rows and columns are transformed this many at a time, side by side in a
// work buffer, so that the lifting steps work on contiguous lanes.
const unsigned columnLanes = 16;

void JPXStream::inverseTransform(JPXTileComp *tileComp) {
    if (!tileComp->data) {
        // no code-block data: every coefficient is zero, and so is every
        // transformed value
        return;
    }
    decodeCollectedPasses(tileComp);
    dequantiseSubband(tileComp, &tileComp->resLevels[0], 0, 0);
    if (tileComp->nDecompLevels == 0) {
        return;
    }
    unsigned maxLine = tileComp->h > tileComp->w ? tileComp->h : tileComp->w;
    int *columns = (int *)gmallocn((int)(maxLine + 8), (int)(columnLanes * sizeof(int)));
    for (unsigned r = 1; r <= tileComp->nDecompLevels; ++r) {
        inverseTransformLevel(tileComp, r, &tileComp->resLevels[r], columns);
    }
    gfree(columns);
}

void JPXStream::inverseTransformLevel(JPXTileComp *tileComp, unsigned r, JPXResLevel *resLevel) {
    unsigned maxLine = tileComp->h > tileComp->w ? tileComp->h : tileComp->w;
    int *columns = (int *)gmallocn((int)(maxLine + 8), (int)(columnLanes * sizeof(int)));
    inverseTransformLevel(tileComp, r, resLevel, columns);
    gfree(columns);
}

void JPXStream::inverseTransformLevel(JPXTileComp *tileComp, unsigned r, JPXResLevel *resLevel,
                                      int *columns) {
    unsigned nL = resLevel->bx1[1] - resLevel->bx0[1];
    unsigned width = nL + (resLevel->bx1[0] - resLevel->bx0[0]);
    unsigned mL = resLevel->by1[0] - resLevel->by0[0];
    unsigned height = mL + (resLevel->by1[1] - resLevel->by0[1]);
    if (width == 0 || height == 0) {
        return;
    }
    for (unsigned sb = 0; sb < 3; ++sb) {
        dequantiseSubband(tileComp, resLevel, r, sb);
    }

    size_t stride = tileComp->w;
    transformLines(tileComp, tileComp->data, stride, 1, height, nL, width, 3 + (resLevel->x0 & 1),
                   columns);
    transformLines(tileComp, tileComp->data, 1, stride, width, mL, height, 3 + (resLevel->y0 & 1),
                   columns);
}

// The one-dimensional inverse over nLines lines of n values each (nLow
// low-pass ones first): value i of line k is at base[k * lineStep + i *
// itemStep].  Lines go through the transform columnLanes at a time side by
// side (with AVX2 when the processor has it), the rest one by one in the
// tile-component's work line.
void JPXStream::transformLines(JPXTileComp *tileComp, int *base, size_t lineStep, size_t itemStep,
                               unsigned nLines, unsigned nLow, unsigned n, unsigned offset,
                               int *lanes) {
    bool reversible = tileComp->transform != 0;
    unsigned k = 0;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    for (; k + columnLanes <= nLines; k += columnLanes) {
        if (avx2) {
            transformLineGroupAvx2(lanes, base + k * lineStep, lineStep, itemStep, nLow, n, offset,
                                   reversible);
        } else {
            transformLineGroup<columnLanes>(lanes, base + k * lineStep, lineStep, itemStep, nLow, n,
                                            offset, reversible);
        }
    }
    for (; k < nLines; ++k) {
        transformLineGroup<1>(tileComp->buf, base + k * lineStep, lineStep, itemStep, nLow, n,
                              offset, reversible);
    }
}

template <unsigned G>
void JPXStream::transformLineGroup(int *buf, int *base, size_t lineStep, size_t itemStep,
                                   unsigned nLow, unsigned n, unsigned offset, bool reversible) {
    transformGroup<G>(buf, base, lineStep, itemStep, nLow, n, offset, reversible);
}

__attribute__((target("avx2"))) void JPXStream::transformLineGroupAvx2(
    int *buf, int *base, size_t lineStep, size_t itemStep, unsigned nLow, unsigned n,
    unsigned offset, bool reversible) {
    transformGroup<columnLanes>(buf, base, lineStep, itemStep, nLow, n, offset, reversible);
}

template <unsigned G>
void JPXStream::inverseTransformLine(int *data, unsigned offset, unsigned n, bool reversible) {
    inverseLine<G>(data, offset, n, reversible);
}

void JPXStream::inverseTransform1D(JPXTileComp *tileComp, int *data, unsigned offset, unsigned n) {
    inverseTransformLine<1>(data, offset, n, tileComp->transform != 0);
}

namespace {

// The level shift, fraction removal and clipping of one tile-component.
struct LevelShift {
    int frac;
    long long round, shift, lo, hi;

    int apply(int x) const {
        long long v = (((long long)x + round) >> frac) + shift;
        return (int)(v < lo ? lo : v > hi ? hi : v);
    }
};

}  // namespace

static LevelShift levelShiftOf(JPXTileComp *tileComp, int frac) {
    LevelShift ls;
    ls.frac = frac;
    long long range = 1LL << (int)tileComp->prec;
    ls.lo = tileComp->sgned ? -(range >> 1) : 0;
    ls.hi = ls.lo + range - 1;
    ls.shift = tileComp->sgned ? 0 : range >> 1;
    ls.round = ls.frac > 0 && !tileComp->sgned ? 1LL << (ls.frac - 1) : 0;
    return ls;
}

int JPXStream::inverseMultiCompAndDC(JPXTile *tile) {
    unsigned first = 0;
    if (tile->multiComp == 1) {
        if (nComps < 3 || tile->tileComps[0].hSep != tile->tileComps[1].hSep ||
            tile->tileComps[0].hSep != tile->tileComps[2].hSep ||
            tile->tileComps[0].vSep != tile->tileComps[1].vSep ||
            tile->tileComps[0].vSep != tile->tileComps[2].vSep) {
            reports.report(errSyntaxError, errPos(),
                           "Invalid multiple-component transform in JPX stream: it needs three "
                           "components of equal size");
            return false;
        }
        JPXTileComp *tc = tile->tileComps;
        if (tc[0].data || tc[1].data || tc[2].data) {
            // a component without data is all zeros, which the transform
            // mixes into the others
            for (unsigned c = 0; c < 3; ++c) {
                if (!ensureSamples(&tc[c])) {
                    return false;
                }
            }
            inverseComponentTransform(tile);
            first = 3;
        }
    }
    for (unsigned c = first; c < nComps; ++c) {
        levelShiftAndClip(&tile->tileComps[c]);
    }
    return true;
}

// The component transform and the three components' level shifts in one
// pass over the samples.
void JPXStream::inverseComponentTransform(JPXTile *tile) {
    JPXTileComp *tc = tile->tileComps;
    int *d0 = tc[0].data, *d1 = tc[1].data, *d2 = tc[2].data;
    size_t n = (size_t)tc[0].w * tc[0].h;
    LevelShift s0 = levelShiftOf(&tc[0], fractionBits(&tc[0]));
    LevelShift s1 = levelShiftOf(&tc[1], fractionBits(&tc[1]));
    LevelShift s2 = levelShiftOf(&tc[2], fractionBits(&tc[2]));
    if (tc[0].transform == 0) {
        for (size_t i = 0; i < n; ++i) {
            double y = d0[i], u = d1[i], v = d2[i];
            d0[i] = s0.apply(saturate(y + 1.402 * v + 0.5));
            d1[i] = s1.apply(saturate(y - 0.34413 * u - 0.71414 * v + 0.5));
            d2[i] = s2.apply(saturate(y + 1.772 * u + 0.5));
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            int g = wrapSub(d0[i], wrapAdd(d2[i], d1[i]) >> 2);
            int u = d1[i], v = d2[i];
            d1[i] = s1.apply(g);
            d0[i] = s0.apply(wrapAdd(v, g));
            d2[i] = s2.apply(wrapAdd(u, g));
        }
    }
}

void JPXStream::levelShiftAndClip(JPXTileComp *tileComp) {
    LevelShift ls = levelShiftOf(tileComp, fractionBits(tileComp));
    // zero coefficients in, and the component transform of zeros is zero
    tileComp->fill = ls.apply(0);
    int *d = tileComp->data;
    if (!d) {
        return;
    }
    size_t n = (size_t)tileComp->w * tileComp->h;
    for (size_t i = 0; i < n; ++i) {
        d[i] = ls.apply(d[i]);
    }
}
