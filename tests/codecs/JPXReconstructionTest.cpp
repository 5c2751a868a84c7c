// JPEG 2000 reconstruction: the inverse wavelet transforms against forward
// transforms written here, dequantisation, the inverse component transforms
// and the level shift with clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/JPXStream.h"
#include "pdf/Stream.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

// The decoder's reconstruction steps, reached from the tests.
struct JPXStreamTestAccess {
    static void inverseTransform1D(JPXTileComp *tc, int *data, unsigned offset, unsigned n) {
        stream().inverseTransform1D(tc, data, offset, n);
    }
    static void inverseTransform(JPXTileComp *tc) { stream().inverseTransform(tc); }
    static void dequantise(JPXTileComp *tc, JPXResLevel *rl, unsigned r, unsigned sb) {
        stream().dequantiseSubband(tc, rl, r, sb);
    }
    // The component count belongs to the stream and is not an argument of the transform, so it is
    // set before the call. The stream is shared between tests, so the count stays there until the
    // next call replaces it.
    static int inverseMultiCompAndDC(JPXTile *tile, unsigned nComps) {
        stream().nComps = nComps;
        return stream().inverseMultiCompAndDC(tile);
    }
    // One stream is built on first use and serves all the tests. The static string is constructed
    // before the stream and so destroyed after it, which keeps the bytes alive for as long as the
    // stream exists.
    static JPXStream &stream() {
        static const std::string empty;
        static JPXStream s(varntest::memStream(empty));
        return s;
    }
};

namespace {

using Access = JPXStreamTestAccess;
using varntest::ErrorCollector;

// Counts the even coordinates in [u0, u1), as the difference of two halves rounded up. For u0 = 1
// and u1 = 4 that is 2 - 1 = 1, the sample at coordinate 2.
unsigned lowCount(unsigned u0, unsigned u1) {
    return (u1 + 1) / 2 - (u0 + 1) / 2;
}

// Whole-sample symmetric extension of a line of n samples.
long mirrorIndex(long i, long n) {
    // With one sample the period below would be zero, and the remainder a division by zero.
    if (n == 1) {
        return 0;
    }
    // The end samples are not repeated, so the pattern recurs after 2(n - 1) samples. For n = 4
    // the period is 6: index 4 maps to 2, and index -1 becomes 5 and then 1.
    long period = 2 * (n - 1);
    long m = i % period;
    // The remainder takes the sign of i, so indices left of the line need one period added.
    m = m < 0 ? m + period : m;
    return m < n ? m : period - m;
}

// A forward transform by lifting, over the line (its first sample at
// coordinate u0) extended symmetrically at both ends: step s of nSteps updates
// the high-pass values (odd coordinates) when s is even and the low-pass ones
// when s is odd, from their two neighbours; finish makes each final value.
// The low-pass values come first in the result.
template <class T, class Step, class Finish>
std::vector<int> forwardByLifting(const std::vector<int> &x, unsigned u0, int nSteps, Step step,
                                  Finish finish) {
    long n = (long)x.size();
    if (n == 0) {
        return x;
    }
    // A lone sample has no neighbours to lift from. At an odd coordinate it counts as high-pass
    // and is doubled, which the inverse undoes by halving.
    if (n == 1) {
        return {u0 & 1 ? 2 * x[0] : x[0]};
    }
    // Lifting uses up one extended sample at each end per step, so the margin must be at least
    // nSteps; the callers here use 2 and 4.
    const long margin = 8;
    std::vector<T> e((size_t)(n + 2 * margin));
    for (long i = -margin; i < n + margin; ++i) {
        e[(size_t)(i + margin)] = x[(size_t)mirrorIndex(i, n)];
    }
    // Parity is taken from the absolute coordinate, not from the index in the line, so an odd u0
    // makes the first sample high-pass.
    auto odd = [&](long i) { return (((long)u0 + i) & 1) != 0; };
    for (int s = 0; s < nSteps; ++s) {
        // The range shrinks by one at both ends with each step, so v[-1] and v[1] stay inside the
        // array and hold values the previous step has finished. Updating in place works because a
        // step changes one parity and reads the other.
        for (long i = -margin + s + 1; i < n + margin - s - 1; ++i) {
            T *v = &e[(size_t)(i + margin)];
            if (odd(i) == (s % 2 == 0)) {
                *v = step(s, *v, v[-1] + v[1]);
            }
        }
    }
    // Only the n real samples are kept; the extension was there to feed their neighbours.
    std::vector<int> low, high;
    for (long i = 0; i < n; ++i) {
        (odd(i) ? high : low).push_back(finish(e[(size_t)(i + margin)], odd(i)));
    }
    low.insert(low.end(), high.begin(), high.end());
    return low;
}

// High-pass values lose the floor of half their neighbours' sum, then low-pass values gain a
// rounded quarter of theirs. The line {1, 5, 4} at origin 0 gives high 5 - 2 = 3, then low 1 + 2 =
// 3 and 4 + 2 = 6, so the result is {3, 6, 3}. The floor matters for negative sums, where integer
// division would round towards zero.
std::vector<int> forward53(const std::vector<int> &x, unsigned u0) {
    auto step = [](int s, long v, long sum) {
        return s == 0 ? v - (long)std::floor((double)sum / 2)
                      : v + (long)std::floor((double)(sum + 2) / 4);
    };
    return forwardByLifting<long>(x, u0, 2, step, [](long v, bool) { return (int)v; });
}

// Forward 9-7 in double (the inverse of the decoder's lifting steps), on
// values already in fixed point.
std::vector<int> forward97(const std::vector<int> &x, unsigned u0) {
    // Indexed by lifting step: entries 0 and 2 update high-pass values, 1 and 3 low-pass ones.
    // stepwiseInverse97 applies the same factors negated and in reverse order.
    static const double factors[4] = {-1.586134342059924, -0.052980118572961, 0.882911075530934,
                                      0.443506852043971};
    auto step = [](int s, double v, double sum) { return v + factors[s] * sum; };
    auto finish = [](double v, bool high) {
        // The final scaling multiplies high-pass values and divides low-pass ones by the same
        // constant; the inverse does the opposite before its lifting.
        return (int)std::lround(high ? v * 1.230174104914001 : v / 1.230174104914001);
    };
    return forwardByLifting<double>(x, u0, 4, step, finish);
}

// The decoder's one-dimensional inverse on a line laid out as it lays out
// rows and columns.
std::vector<int> inverse1D(const std::vector<int> &coeffs, unsigned u0, bool reversible) {
    unsigned n = (unsigned)coeffs.size();
    JPXTileComp tc;
    memset(&tc, 0, sizeof(tc));
    tc.transform = reversible ? 1 : 0;
    // The spare elements leave room for the symmetric extension at both ends. The large filler
    // makes an element that is read before it has been filled show up as a wrong result.
    std::vector<int> buf(n + 8, 0x55555555);
    // Low-pass values sit at odd buffer indices and high-pass ones at even indices whatever the
    // origin. An even u0 therefore starts the line at index 3 and an odd one at index 4, where the
    // first low-pass value follows at 5. With n = 3 and u0 = 1, coefficients {a, b, c} go to
    // indices 5, 4 and 6.
    unsigned offset = 3 + (u0 & 1);
    unsigned nLow = lowCount(u0, u0 + n);
    unsigned lowStart = offset == 3 ? 3 : 5;
    for (unsigned k = 0; k < nLow; ++k) {
        buf[lowStart + 2 * k] = coeffs[k];
    }
    for (unsigned k = 0; k < n - nLow; ++k) {
        buf[4 + 2 * k] = coeffs[nLow + k];
    }
    Access::inverseTransform1D(&tc, buf.data(), offset, n);
    return std::vector<int>(buf.begin() + offset, buf.begin() + offset + n);
}

// A linear congruential generator, so a failing case can be repeated from its seed. Values lie in
// [-range, range), and 2 * range must fit in an int. The shift drops the low bits, which repeat
// with short periods in such a generator.
std::vector<int> randomLine(unsigned n, unsigned seed, int range) {
    std::vector<int> v(n);
    for (unsigned i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (int)((seed >> 8) % (unsigned)(2 * range)) - range;
    }
    return v;
}

TEST(JPXReconstruction, Inverse53UndoesForwardExactly) {
    for (unsigned n = 1; n <= 13; ++n) {
        // Two origins are enough for one dimension, since the transform depends on u0 through its
        // parity alone.
        for (unsigned u0 = 0; u0 < 2; ++u0) {
            std::vector<int> x = randomLine(n, n * 7 + u0, 1 << 15);
            EXPECT_EQ(inverse1D(forward53(x, u0), u0, true), x) << "n " << n << " origin " << u0;
        }
    }
}

TEST(JPXReconstruction, Inverse97UndoesForwardWithinOne) {
    const int frac = 16;  // fraction bits of an 8-bit sample in the 2^24 fixed point
    for (unsigned n = 1; n <= 13; ++n) {
        for (unsigned u0 = 0; u0 < 2; ++u0) {
            std::vector<int> x = randomLine(n, n * 11 + u0, 128), fixed(n);
            for (unsigned i = 0; i < n; ++i) {
                // A multiplication, because the samples may be negative and shifting a negative
                // value left is not defined in older C++ standards.
                fixed[i] = x[i] * (1 << frac);
            }
            std::vector<int> y = inverse1D(forward97(fixed, u0), u0, false);
            for (unsigned i = 0; i < n; ++i) {
                // Adding half a unit before the shift rounds to the nearest integer, for negative
                // values as well.
                int v = (y[i] + (1 << (frac - 1))) >> frac;
                EXPECT_LE(std::abs(v - x[i]), 1) << "n " << n << " origin " << u0 << " at " << i;
            }
        }
    }
}

// The 9-7 inverse one step after another over the whole line, each step
// truncated to int: the integers the decoder has to reproduce exactly.
std::vector<int> stepwiseInverse97(const std::vector<int> &coeffs, unsigned u0) {
    // Uses the index layout of inverse1D. The line must have at least two samples, since the
    // mirror period is zero for one.
    unsigned n = (unsigned)coeffs.size(), i0 = 3 + (u0 & 1), i1 = i0 + n;
    unsigned nLow = lowCount(u0, u0 + n), lowStart = i0 == 3 ? 3 : 5;
    std::vector<long long> x(n + 8, 0);
    for (unsigned k = 0; k < n; ++k) {
        x[k < nLow ? lowStart + 2 * k : 4 + 2 * (k - nLow)] = coeffs[k];
    }
    // Takes an offset from the start of the line, possibly negative or past the end, and returns
    // the buffer index of its mirrored sample.
    auto mirror = [&](long k) {
        long period = 2 * ((long)n - 1), m = ((k % period) + period) % period;
        return i0 + (unsigned)(m < (long)n ? m : period - m);
    };
    // Four samples are extended to the right, and i0 of them (3 or 4) to the left, down to index
    // 0. With i0 = 4 the last one written is n + 7, the end of the buffer.
    for (unsigned k = 0; k < 4; ++k) {
        x[i1 + k] = x[mirror((long)(n + k))];
    }
    for (unsigned k = 1; k <= i0; ++k) {
        x[i0 - k] = x[mirror(-(long)k)];
    }
    // Limiting comes before the conversion, so the result fits an int; the cast then truncates
    // towards zero.
    auto clamp = [](double v) {
        return (long long)std::min(std::max(v, -2147483648.0), 2147483647.0);
    };
    // Low-pass values (odd indices) are scaled up and high-pass ones down. Index i1 + 3 is scaled
    // only when even: the first lifting step then reads it as a neighbour, while at an odd index
    // no step uses it.
    for (unsigned j = 1; j <= i1 + 3; ++j) {
        if (j <= i1 + 2 || !(j & 1)) {
            x[j] = clamp((double)x[j] * (j & 1 ? 1.230174104914001 : 0.8128930661159609));
        }
    }
    x[0] = clamp((double)x[0] * 0.8128930661159609);
    const double factors[4] = {-0.443506852043971, -0.882911075530934, 0.052980118572961,
                               1.586134342059924};
    for (unsigned s = 0; s < 4; ++s) {
        // Step s works on indices of one parity from s + 1 to i1 + 2 - s, one fewer at both ends
        // than the step before. After the fourth step the values from i0 to i1 - 1 are final.
        for (unsigned j = s + 1; j + s <= i1 + 2; j += 2) {
            // The addition is done unsigned so that it wraps modulo 2^32 where a signed sum would
            // overflow. The wrapped sum is part of the expected result for large coefficients.
            int sum = (int)((unsigned)x[j - 1] + (unsigned)x[j + 1]);
            x[j] = clamp((double)x[j] + (double)sum * factors[s]);
        }
    }
    return std::vector<int>(x.begin() + i0, x.begin() + i1);
}

TEST(JPXReconstruction, Inverse97MatchesTheStepwiseLifting) {
    for (unsigned n = 2; n <= 40; ++n) {
        for (unsigned u0 = 0; u0 < 2; ++u0) {
            // The small range stays clear of the int limits, while the large one can drive the
            // lifting into clamping and wrapped sums. Equality is exact here, unlike in the round
            // trip above.
            for (int range : {1 << 20, INT_MAX / 2}) {
                std::vector<int> c = randomLine(n, n * 13 + u0 + (unsigned)range, range);
                EXPECT_EQ(inverse1D(c, u0, false), stepwiseInverse97(c, u0))
                    << "n " << n << " origin " << u0 << " range " << range;
            }
        }
    }
}

// Halving rounds down, so -9 gives -5 and not -4. At an even origin the lone sample is low-pass
// and passes unchanged.
TEST(JPXReconstruction, SingleHighPassSampleIsHalved) {
    EXPECT_EQ(inverse1D({9}, 1, true), std::vector<int>{4});
    EXPECT_EQ(inverse1D({-9}, 1, true), std::vector<int>{-5});
    EXPECT_EQ(inverse1D({9}, 0, true), std::vector<int>{9});
}

// A tile-component of one precinct-less level stack over a rectangle, with the
// subband layout of the decoder, to run the whole two-dimensional inverse.
struct LevelStack {
    JPXTileComp tc;
    std::vector<JPXResLevel> levels;
    std::vector<int> data, buf;

    LevelStack(unsigned x0, unsigned y0, unsigned x1, unsigned y1, unsigned nLevels,
               bool reversible) {
        memset(&tc, 0, sizeof(tc));
        tc.transform = reversible ? 1 : 0;
        tc.nDecompLevels = nLevels;
        tc.x0 = x0;
        tc.y0 = y0;
        tc.x1 = x1;
        tc.y1 = y1;
        tc.w = x1 - x0;
        tc.h = y1 - y0;
        data.assign((size_t)tc.w * tc.h, 0);
        buf.assign(std::max(tc.w, tc.h) + 8, 0);
        // tc holds raw pointers into the vectors of this object, so they have to be set again if a
        // vector is given new storage.
        tc.data = data.data();
        tc.buf = buf.data();
        levels.resize(nLevels + 1);
        for (unsigned r = 0; r <= nLevels; ++r) {
            JPXResLevel &rl = levels[r];
            memset(&rl, 0, sizeof(rl));
            // Level r is the tile reduced by 2^s, with both edges rounded up. For x from 3 to 24
            // and two levels, the levels cover [1, 6), [2, 12) and [3, 24).
            unsigned s = nLevels - r;
            rl.x0 = (x0 + (1u << s) - 1) >> s;
            rl.y0 = (y0 + (1u << s) - 1) >> s;
            rl.x1 = (x1 + (1u << s) - 1) >> s;
            rl.y1 = (y1 + (1u << s) - 1) >> s;
            if (r == 0) {
                // The lowest level has a single band, which covers the level itself.
                rl.bx0[0] = rl.x0, rl.bx1[0] = rl.x1, rl.by0[0] = rl.y0, rl.by1[0] = rl.y1;
                continue;
            }
            // Band 0 is high-pass horizontally, band 1 vertically and band 2 both ways. High-pass
            // edges round down and low-pass edges round up, so the bands share out the samples
            // without overlap: [3, 24) splits into 11 high-pass columns, [1, 12), and 10 low-pass
            // ones, [2, 12).
            rl.bx0[0] = rl.x0 >> 1, rl.bx1[0] = rl.x1 >> 1;
            rl.by0[0] = (rl.y0 + 1) >> 1, rl.by1[0] = (rl.y1 + 1) >> 1;
            rl.bx0[1] = (rl.x0 + 1) >> 1, rl.bx1[1] = (rl.x1 + 1) >> 1;
            rl.by0[1] = rl.y0 >> 1, rl.by1[1] = rl.y1 >> 1;
            rl.bx0[2] = rl.x0 >> 1, rl.bx1[2] = rl.x1 >> 1;
            rl.by0[2] = rl.y0 >> 1, rl.by1[2] = rl.y1 >> 1;
        }
        tc.resLevels = levels.data();
    }

    int &at(unsigned x, unsigned y) { return data[(size_t)y * tc.w + x]; }

    // Forward transform of the samples in data, level by level from the top,
    // columns before rows (the inverse runs rows first).
    template <class Forward>
    void forward(Forward fwd) {
        // The low-pass values come first, so the low-low band lands in the top left corner with
        // exactly the size of level r - 1, which the next pass transforms further. Rows keep the
        // stride of the full tile at all levels.
        for (unsigned r = tc.nDecompLevels; r >= 1; --r) {
            JPXResLevel &rl = levels[r];
            unsigned w = rl.x1 - rl.x0, h = rl.y1 - rl.y0;
            for (unsigned x = 0; x < w; ++x) {
                std::vector<int> col(h);
                for (unsigned y = 0; y < h; ++y) {
                    col[y] = at(x, y);
                }
                // The level's own origin is passed, since its parity can differ from that of the
                // tile.
                col = fwd(col, rl.y0);
                for (unsigned y = 0; y < h; ++y) {
                    at(x, y) = col[y];
                }
            }
            for (unsigned y = 0; y < h; ++y) {
                std::vector<int> row(data.begin() + (long)y * tc.w,
                                     data.begin() + (long)y * tc.w + w);
                row = fwd(row, rl.x0);
                std::copy(row.begin(), row.end(), data.begin() + (long)y * tc.w);
            }
        }
    }
};

struct Rect {
    unsigned x0, y0, x1, y1, levels;
};

// Besides ordinary sizes there are odd origins, a single column, a single row and a single sample.
// The column at x = 1 and the sample at (5, 7) leave their lower levels empty, so lines of zero
// length are covered too.
const Rect rects[] = {
    {0, 0, 16, 16, 2}, {0, 0, 17, 9, 3}, {3, 5, 24, 18, 2}, {1, 0, 2, 7, 2},
    {0, 1, 7, 2, 1},   {5, 7, 6, 8, 3},  {2, 3, 37, 29, 4},
};

TEST(JPXReconstruction, TwoDimensional53RoundTripIsExact) {
    for (const Rect &r : rects) {
        LevelStack s(r.x0, r.y0, r.x1, r.y1, r.levels, true);
        std::vector<int> original = randomLine((unsigned)s.data.size(), r.x1 * 31 + r.y1, 4096);
        s.data = original;
        // Assigning a vector may replace its storage, so the component is pointed at the data
        // again.
        s.tc.data = s.data.data();
        s.forward(forward53);
        Access::inverseTransform(&s.tc);
        EXPECT_EQ(s.data, original) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
}

TEST(JPXReconstruction, TwoDimensional97RoundTripIsWithinOne) {
    const int frac = 16;
    for (const Rect &r : rects) {
        LevelStack s(r.x0, r.y0, r.x1, r.y1, r.levels, false);
        std::vector<int> original = randomLine((unsigned)s.data.size(), r.x1 * 17 + r.y0, 128);
        for (size_t i = 0; i < original.size(); ++i) {
            // Written element by element, which keeps the storage that tc.data points to.
            s.data[i] = original[i] * (1 << frac);
        }
        s.forward(forward97);
        Access::inverseTransform(&s.tc);
        int worst = 0;
        for (size_t i = 0; i < original.size(); ++i) {
            int v = (s.data[i] + (1 << (frac - 1))) >> frac;
            worst = std::max(worst, std::abs(v - original[i]));
        }
        EXPECT_LE(worst, 1) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
}

// One code block of one precinct in level 0's band, with the given
// quantisation, to watch the dequantisation of its coefficients.
struct OneBlock {
    JPXTileComp tc;
    JPXResLevel rl;
    JPXPrecinct precinct;
    JPXSubband subband;
    JPXCodeBlock cb;
    std::vector<int> data;
    std::vector<unsigned char> touched;
    unsigned steps[1];

    OneBlock(unsigned quantStyle, unsigned step, unsigned prec, bool reversible,
             std::vector<int> coeffs) {
        memset(&tc, 0, sizeof(tc));
        memset(&rl, 0, sizeof(rl));
        memset(&subband, 0, sizeof(subband));
        memset(&cb, 0, sizeof(cb));
        data = coeffs;
        touched.assign(coeffs.size(), 0);
        // The component refers to its quantisation steps through a pointer, so the step is kept in
        // a member that lives as long as the block.
        steps[0] = step;
        // The top three bits hold the number of guard bits and the low ones the style: 0x40 is no
        // quantisation with 2 guard bits, 0x22 an expounded step with 1.
        tc.quantStyle = quantStyle;
        tc.quantSteps = steps;
        tc.nQuantSteps = 1;
        tc.prec = prec;
        tc.transform = reversible ? 1 : 0;
        tc.w = (unsigned)coeffs.size();
        tc.h = 1;
        tc.data = data.data();
        rl.nPrecincts = 1;
        rl.precincts = &precinct;
        precinct.subbands = &subband;
        subband.nXCBs = subband.nYCBs = 1;
        subband.codeBlocks = &cb;
        cb.x1 = (unsigned)coeffs.size();
        cb.y1 = 1;
        // The block's coefficients and the component's samples are the same one-row array, so
        // run() finds the results in data.
        cb.coeffs = data.data();
        cb.touched = touched.data();
    }
    std::vector<int> run() {
        Access::dequantise(&tc, &rl, 0, 0);
        return data;
    }
};

TEST(JPXReconstruction, DequantisationRestoresTheSkippedBitPlanes) {
    // No quantisation, 2 guard bits, exponent 9: 10 bit-planes; the block
    // skipped 2 and decoded 5, so 3 are missing, filled at their midpoint.
    OneBlock b(0x40, 9 << 3, 8, true, {0, 1, -1, 5, -6});
    b.cb.nZeroBitPlanes = 2;
    b.cb.nCleanupDone = 5;
    // With 3 planes missing, a magnitude m becomes 8m + 4: 1 gives 12, 5 gives 44 and 6 gives 52,
    // with the sign put back. Zero stays zero and gets no midpoint.
    EXPECT_EQ(b.run(), (std::vector<int>{0, 12, -12, 44, -52}));

    // A sample touched in the bit-plane in progress has one plane fewer missing.
    OneBlock t(0x40, 9 << 3, 8, true, {3, 3});
    t.cb.nZeroBitPlanes = 2;
    t.cb.nCleanupDone = 5;
    t.touched[1] = 1;
    // The untouched 3 becomes 3 * 8 + 4 = 28, the touched one 3 * 4 + 2 = 14.
    EXPECT_EQ(t.run(), (std::vector<int>{28, 14}));

    // All planes decoded: the coefficients are the values.
    OneBlock full(0x40, 9 << 3, 8, true, {77, -3});
    full.cb.nCleanupDone = 10;
    EXPECT_EQ(full.run(), (std::vector<int>{77, -3}));
}

TEST(JPXReconstruction, DequantisationOfScalarSteps) {
    // Expounded step, mantissa 1024: factor 1.5; 1 guard bit, 8-bit samples,
    // irreversible: M = 0 + 8 + 0 + 16 = 24, 20 planes decoded: shift 4.
    OneBlock b(0x22, (5u << 11) | 1024, 8, false, {1, -2, 100});
    b.cb.nCleanupDone = 20;
    // The midpoint is added before the factor: 1 becomes 16 + 8 = 24, and 24 * 1.5 = 36.
    EXPECT_EQ(b.run(), (std::vector<int>{(16 + 8) * 3 / 2, -(32 + 8) * 3 / 2, (1600 + 8) * 3 / 2}));
}

TEST(JPXReconstruction, HugeShiftsSaturate) {
    // 7 guard bits and exponent 31 ask for a shift far beyond 32 bits.
    OneBlock b(0xe0, 31 << 3, 8, true, {1, -1, 0x40000000});
    EXPECT_EQ(b.run(), (std::vector<int>{INT_MAX, INT_MIN, INT_MAX}));
    // And far more planes decoded than the band holds shift right, bounded.
    OneBlock r(0x20, 0, 8, true, {1 << 30, -(1 << 30)});
    r.cb.nCleanupDone = 60000;
    // An arithmetic shift rounds down, so a negative value ends at -1 and not at 0.
    EXPECT_EQ(r.run(), (std::vector<int>{0, -1}));
}

// A tile of n components of one row, with the given samples.
struct SmallTile {
    JPXTile tile;
    // Declared before samples, so its size is read from the constructor's argument before that
    // argument is moved from.
    std::vector<JPXTileComp> comps;
    std::vector<std::vector<int>> samples;

    SmallTile(unsigned prec, bool sgned, bool reversible, unsigned multiComp,
              std::vector<std::vector<int>> samplesA)
        : comps(samplesA.size()), samples(std::move(samplesA)) {
        memset(&tile, 0, sizeof(tile));
        tile.multiComp = multiComp;
        for (size_t c = 0; c < comps.size(); ++c) {
            memset(&comps[c], 0, sizeof(JPXTileComp));
            comps[c].prec = prec;
            comps[c].sgned = sgned;
            comps[c].transform = reversible ? 1 : 0;
            // Equal separations let the component transform accept the tile; a test changes one of
            // them to have it refused.
            comps[c].hSep = comps[c].vSep = 1;
            comps[c].w = (unsigned)samples[c].size();
            comps[c].h = 1;
            comps[c].data = samples[c].data();
        }
        tile.tileComps = comps.data();
    }
    // Returns zero on failure. The results replace the contents of samples.
    int run() { return Access::inverseMultiCompAndDC(&tile, (unsigned)comps.size()); }
};

TEST(JPXReconstruction, RctUndoesTheForwardTransform) {
    std::vector<int> r = randomLine(50, 1, 128), g = randomLine(50, 2, 128),
                     b = randomLine(50, 3, 128);
    std::vector<int> y(50), u(50), v(50);
    for (int i = 0; i < 50; ++i) {
        // The 2.0 makes the sum a double, so floor rounds negative values down as the reversible
        // transform needs.
        y[i] = (int)std::floor((r[i] + 2.0 * g[i] + b[i]) / 4);
        u[i] = b[i] - g[i];
        v[i] = r[i] - g[i];
    }
    // The components are signed, so no level shift is added and the results compare directly with
    // the inputs, which already fit 8 signed bits.
    SmallTile t(8, true, true, 1, {y, u, v});
    ASSERT_TRUE(t.run());
    EXPECT_EQ(t.samples[0], r);
    EXPECT_EQ(t.samples[1], g);
    EXPECT_EQ(t.samples[2], b);
}

TEST(JPXReconstruction, IctUndoesTheForwardTransformWithinOne) {
    const int frac = 16;
    std::vector<int> r = randomLine(50, 4, 128), g = randomLine(50, 5, 128),
                     b = randomLine(50, 6, 128);
    std::vector<int> y(50), u(50), v(50);
    for (int i = 0; i < 50; ++i) {
        double yy = 0.299 * r[i] + 0.587 * g[i] + 0.114 * b[i];
        y[i] = (int)std::lround(yy * (1 << frac));
        u[i] = (int)std::lround((-0.16875 * r[i] - 0.33126 * g[i] + 0.5 * b[i]) * (1 << frac));
        v[i] = (int)std::lround((0.5 * r[i] - 0.41869 * g[i] - 0.08131 * b[i]) * (1 << frac));
    }
    // Unsigned components get the level shift, hence the 128 added to the expected values below.
    SmallTile t(8, false, false, 1, {y, u, v});
    ASSERT_TRUE(t.run());
    const std::vector<int> *want[] = {&r, &g, &b};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 50; ++i) {
            EXPECT_LE(std::abs(t.samples[c][i] - ((*want[c])[i] + 128)), 1) << c << " " << i;
        }
    }
}

TEST(JPXReconstruction, LevelShiftAndClipping) {
    SmallTile u(8, false, true, 0, {{-200, -128, 0, 127, 128, 300}});
    ASSERT_TRUE(u.run());
    // The shift of 128 comes before the clip to 0..255: -200 becomes -72 and then 0, and 300
    // becomes 428 and then 255. Signed components are clipped to -128..127 without a shift.
    EXPECT_EQ(u.samples[0], (std::vector<int>{0, 0, 128, 255, 255, 255}));
    SmallTile s(8, true, true, 0, {{-200, -128, 0, 127, 128, 300}});
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.samples[0], (std::vector<int>{-128, -128, 0, 127, 127, 127}));
    // Irreversible: 16 fraction bits, rounded for unsigned components.
    SmallTile f(8, false, false, 0, {{-(128 << 16), (3 << 16) + 0x8000, (3 << 16) + 0x7fff}});
    ASSERT_TRUE(f.run());
    // 3.5 rounds up to 4 and the value just below it down to 3; the shift then gives 132 and 131.
    EXPECT_EQ(f.samples[0], (std::vector<int>{0, 132, 131}));
    // 31-bit samples, the widest: the shift and the clip stay in range.
    SmallTile w(31, false, true, 0, {{INT_MAX, INT_MIN, 0}});
    ASSERT_TRUE(w.run());
    // The level shift is 2^30 and the upper limit 2^31 - 1, so adding the shift to INT_MAX would
    // overflow a 32-bit sum.
    EXPECT_EQ(w.samples[0], (std::vector<int>{INT_MAX, 0, 1 << 30}));
}

TEST(JPXReconstruction, ComponentTransformNeedsThreeEqualComponents) {
    ErrorCollector errors;
    SmallTile two(8, false, true, 1, {{1, 2}, {3, 4}});
    EXPECT_FALSE(two.run());
    EXPECT_EQ(errors.count(), 1);
    SmallTile sub(8, false, true, 1, {{1, 2}, {3, 4}, {5, 6}});
    // The tile points at these components, so a change made after construction still reaches the
    // transform.
    sub.comps[1].hSep = 2;
    EXPECT_FALSE(sub.run());
    // The collector keeps the error of the first tile, so the second brings the count to 2.
    EXPECT_EQ(errors.count(), 2);
    EXPECT_TRUE(errors.contains("multiple-component transform"));
}

}  // namespace
