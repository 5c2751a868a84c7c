#include "codecs/DCTStream.h"

#include <climits>
#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "codecs/DecoderLimits.h"
#include "pdf/Error.h"

// The transform runs on four lanes at a time where SSE2 is there (every
// x86-64); VARN_DCT_SCALAR keeps the plain code for comparison.
#if defined(__SSE2__) && !defined(VARN_DCT_SCALAR)
#define VARN_DCT_LANES 1
#include <emmintrin.h>
#else
#define VARN_DCT_LANES 0
#endif

namespace {

// clang-format off
const int dctZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10,
    17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34,
    27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46,
    53, 60, 61, 54, 47, 55, 62, 63
};

const uint32_t idctScaleMat[64] = {
    1024, 1138, 1730, 1609, 1024, 1609, 1730, 1138,
    1138, 1264, 1922, 1788, 1138, 1788, 1922, 1264,
    1730, 1922, 2923, 2718, 1730, 2718, 2923, 1922,
    1609, 1788, 2718, 2528, 1609, 2528, 2718, 1788,
    1024, 1138, 1730, 1609, 1024, 1609, 1730, 1138,
    1609, 1788, 2718, 2528, 1609, 2528, 2718, 1788,
    1730, 1922, 2923, 2718, 1730, 2718, 2923, 1922,
    1138, 1264, 1922, 1788, 1138, 1788, 1922, 1264
};
// clang-format on

// The failure value of the Huffman symbol reader.
const int symFail = 9999;
// The failure value of the amplitude reader: no amplitude of 16 bits or less
// can take it.
const int ampFail = INT_MIN;

// Far more scans than any encoder writes: each scan walks the whole image, so
// a stream of tiny scans must not multiply the work without bound.
const int maxScans = 256;

// Clamp table: 384 zeros, 0..255, then 255 up to entry 1022 and a 0 at 1023.
struct ClipTable {
    unsigned char data[1024];
    ClipTable() {
        for (int i = 0; i < 1024; ++i) {
            data[i] = i < 384 ? 0 : i < 640 ? (unsigned char)(i - 384) : 255;
        }
        data[1023] = 0;
    }
};

const unsigned char *dctClipData() {
    static const ClipTable table;
    return table.data;
}

// Arithmetic right shift of a value that wraps modulo 2^32.
inline uint32_t sra(uint32_t v, int n) {
    return (uint32_t)((int32_t)v >> n);
}

// The one-dimensional inverse transform over eight values spaced stride
// apart: of uint32_t, or of Lanes (four columns or rows at once).
template <typename V>
inline void idct8(V *v, int stride) {
    V y0 = v[0], y1 = v[stride], y2 = v[2 * stride], y3 = v[3 * stride];
    V y4 = v[4 * stride], y5 = v[5 * stride], y6 = v[6 * stride], y7 = v[7 * stride];
    V e0 = y0 + y4, e1 = y0 - y4;
    V a2 = y2 + sra(y2, 5), q2 = sra(a2, 2);
    V a6 = y6 + sra(y6, 5), q6 = sra(a6, 2);
    V p = (a2 - q2) + sra(y6, 4) + q6;
    V m = sra(y2, 4) + q2 - (a6 - q6);
    V E0 = e0 + p, E3 = e0 - p, E1 = e1 + m, E2 = e1 - m;
    V s1 = y1 + y7 + y3, s2 = y1 - y7 + y5, s3 = y1 - y7 - y5, s4 = y1 + y7 - y3;
    V b1 = sra(s2, 9) - s2, b2 = sra(s1, 9) - s1;
    V D0 = sra(b2, 2) - b2 + sra(s2, 1);
    V D1 = sra(b1, 2) - b1 - sra(s1, 1);
    V c4 = sra(s4, 3) - sra(s4, 7), c3 = sra(s3, 3) - sra(s3, 7);
    V F1 = (s3 - c3) + c4 + sra(c4 - sra(s4, 11), 1);
    V F2 = s4 - c4 - c3 - sra(c3 - sra(s3, 11), 1);
    v[0] = E0 + D0;
    v[7 * stride] = E0 - D0;
    v[stride] = E1 + F1;
    v[6 * stride] = E1 - F1;
    v[2 * stride] = E2 + F2;
    v[5 * stride] = E2 - F2;
    v[3 * stride] = E3 + D1;
    v[4 * stride] = E3 - D1;
}

#if VARN_DCT_LANES
// Four 32-bit lanes with the wrapping arithmetic of idct8.
struct Lanes {
    __m128i m;
};
inline Lanes operator+(Lanes a, Lanes b) {
    return {_mm_add_epi32(a.m, b.m)};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {_mm_sub_epi32(a.m, b.m)};
}
inline Lanes sra(Lanes a, int n) {
    return {_mm_srai_epi32(a.m, n)};
}

// Transposes the 4 x 4 lanes of four vectors.
inline void transpose4(__m128i &a, __m128i &b, __m128i &c, __m128i &d) {
    __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// Transposes an 8 x 8 block held as rows of two vectors (in[2i]: columns 0-3
// of row i, in[2i + 1]: columns 4-7) into out, laid out the same way.
inline void transpose8(const Lanes *in, Lanes *out) {
    for (int bi = 0; bi < 2; ++bi) {
        for (int bj = 0; bj < 2; ++bj) {
            __m128i a = in[8 * bi + bj].m, b = in[8 * bi + 2 + bj].m;
            __m128i c = in[8 * bi + 4 + bj].m, d = in[8 * bi + 6 + bj].m;
            transpose4(a, b, c, d);
            out[8 * bj + bi].m = a;
            out[8 * bj + 2 + bi].m = b;
            out[8 * bj + 4 + bi].m = c;
            out[8 * bj + 6 + bi].m = d;
        }
    }
}

// The clamp table's lookup for the eight outputs of a row, as bytes:
// index t - 384 saturates to 0..255 but for t = 1023, which gives 0.
inline void storeClamped(Lanes lo, Lanes hi, unsigned char *out) {
    const __m128i mask = _mm_set1_epi32(1023), offset = _mm_set1_epi32(512);
    const __m128i low = _mm_set1_epi32(384), last = _mm_set1_epi32(1023 - 384);
    __m128i u0 = _mm_and_si128(_mm_add_epi32(_mm_srai_epi32(lo.m, 13), offset), mask);
    __m128i u1 = _mm_and_si128(_mm_add_epi32(_mm_srai_epi32(hi.m, 13), offset), mask);
    u0 = _mm_sub_epi32(u0, low);
    u1 = _mm_sub_epi32(u1, low);
    u0 = _mm_andnot_si128(_mm_cmpeq_epi32(u0, last), u0);
    u1 = _mm_andnot_si128(_mm_cmpeq_epi32(u1, last), u1);
    __m128i w = _mm_packs_epi32(u0, u1);
    _mm_storel_epi64((__m128i *)out, _mm_packus_epi16(w, w));
}

// The row pass (four rows at a time, after a transpose) and the column pass
// (four columns at a time) of a dequantised block, then the clamp.
void transformRowsAndColumns(const uint32_t *v, unsigned char *pixels) {
    Lanes rows[16], cols[16];
    for (int i = 0; i < 16; ++i) {
        rows[i].m = _mm_loadu_si128((const __m128i *)(v + 4 * i));
    }
    transpose8(rows, cols);
    idct8(cols, 2);
    idct8(cols + 1, 2);
    transpose8(cols, rows);
    idct8(rows, 2);
    idct8(rows + 1, 2);
    for (int i = 0; i < 8; ++i) {
        storeClamped(rows[2 * i], rows[2 * i + 1], pixels + 8 * i);
    }
}
#endif

inline int clampIndex(int v) {
    return (v + 384) & 1023;
}

#if !VARN_DCT_LANES
// The clamp table's lookup of a transform output, computed rather than looked
// up so that a block's 64 outputs become vector code.
inline unsigned char clampSample(uint32_t v) {
    uint32_t t = (sra(v, 13) + 512) & 1023;
    return t < 384 ? 0 : t < 640 ? (unsigned char)(t - 384) : t == 1023 ? 0 : 255;
}
#endif

// The chrominance terms of YCbCr to RGB in 16.16 fixed point, one entry per
// sample value, with the rounding constant folded in.
struct ChromaTables {
    int crR[256], cbG[256], crG[256], cbB[256];
    ChromaTables() {
        for (int i = 0; i < 256; ++i) {
            crR[i] = 91881 * (i - 128) + 32768;
            cbG[i] = -22553 * (i - 128) + 32768;
            crG[i] = -46802 * (i - 128);
            cbB[i] = 116130 * (i - 128) + 32768;
        }
    }
};

const ChromaTables &chromaTables() {
    static const ChromaTables tables;
    return tables;
}

// YCbCr to RGB; samples outside 0..255 (from the frame planes) are masked.
// The tables are passed in so that the hot loops fetch them once.
inline void ycbcrToRGB(const unsigned char *clip, const ChromaTables &t, int yv, int cb, int cr,
                       int *r, int *g, int *b) {
    int y16 = (yv & 0xff) << 16;
    cb &= 0xff;
    cr &= 0xff;
    *r = clip[clampIndex((y16 + t.crR[cr]) >> 16)];
    *g = clip[clampIndex((y16 + t.cbG[cb] + t.crG[cr]) >> 16)];
    *b = clip[clampIndex((y16 + t.cbB[cb]) >> 16)];
}

// Converts the pixels of an interleaved byte buffer in place; YCCK pixels
// (four components) get inverted RGB and keep their K.
template <int comps>
void convertInterleaved(unsigned char *p, const unsigned char *end) {
    const unsigned char *clip = dctClipData();
    const ChromaTables &t = chromaTables();
    for (; p < end; p += comps) {
        int r, g, b;
        ycbcrToRGB(clip, t, p[0], p[1], p[2], &r, &g, &b);
        if (comps == 4) {
            r = 255 - r;
            g = 255 - g;
            b = 255 - b;
        }
        p[0] = (unsigned char)r;
        p[1] = (unsigned char)g;
        p[2] = (unsigned char)b;
    }
}

// One pixel from its luminance and the chrominance terms of its sample.
inline void storeRGB(int yv, int rTerm, int gTerm, int bTerm, const unsigned char *clip,
                     unsigned char *p) {
    int y16 = yv << 16;
    unsigned char rv = clip[clampIndex((y16 + rTerm) >> 16)];
    unsigned char gv = clip[clampIndex((y16 + gTerm) >> 16)];
    unsigned char bv = clip[clampIndex((y16 + bTerm) >> 16)];
    p[0] = rv;
    p[1] = gv;
    p[2] = bv;
}

// rows (1 or 2) rows of pixels from full-resolution luminance (rows yStride
// apart) and one row of chrominance sampled once per hSub pixels.
template <int hSub, int rows>
void convertYCbCrRows(const unsigned char *ys, size_t yStride, const unsigned char *cbs,
                      const unsigned char *crs, unsigned char *p, int width) {
    const unsigned char *clip = dctClipData();
    const ChromaTables &t = chromaTables();
    const size_t pStride = (size_t)width * 3;
    for (int x0 = 0; x0 < width; x0 += hSub, ++cbs, ++crs) {
        int cb = *cbs, cr = *crs;
        int rTerm = t.crR[cr], gTerm = t.cbG[cb] + t.crG[cr], bTerm = t.cbB[cb];
        int n = hSub == 1 || width - x0 >= hSub ? hSub : width - x0;
        for (int i = 0; i < n; ++i, p += 3) {
            storeRGB(ys[x0 + i], rTerm, gTerm, bTerm, clip, p);
            if (rows == 2) {
                storeRGB(ys[yStride + x0 + i], rTerm, gTerm, bTerm, clip, p + pStride);
            }
        }
    }
}

// The AC fast table of a Huffman table whose lookup is built.
void buildFastAC(DCTHuffTable *tbl) {
    const int bits = dctLookupBits;
    for (int i = 0; i < (1 << bits); ++i) {
        unsigned e = tbl->lookup[i];
        int len = (int)(e >> 8), sym = (int)(e & 0xff), size = sym & 0x0f;
        int fast = 0;
        if (e && size != 0 && len + size <= bits) {
            int used = len + size;
            int v = (i >> (bits - used)) & ((1 << size) - 1);
            if (v < (1 << (size - 1))) {
                v -= (1 << size) - 1;
            }
            fast = v * 65536 + (sym >> 4) * 256 + used;
        }
        tbl->fastAC[i] = fast;
    }
}

// Which rows of a block in natural order hold coefficients: bit 0 for an AC
// coefficient in row 0, bit r for any coefficient in row r > 0.
int blockRowMask(const int *data) {
    int mask = (data[1] | data[2] | data[3] | data[4] | data[5] | data[6] | data[7]) != 0;
    for (int r = 1; r < 8; ++r) {
        const int *row = data + 8 * r;
        if (row[0] | row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) {
            mask |= 1 << r;
        }
    }
    return mask;
}

// Dequantises and inverse-transforms a block, given its row mask.  Rows and
// columns whose AC inputs are zero would come out of idct8 as copies of their
// first value, so skipping them changes nothing; the column pass runs over all
// eight columns at once, which the compiler turns into vector code.
void transformBlock(const uint32_t *scale, uint32_t *v, int mask, unsigned char *pixels) {
    const unsigned char *clip = dctClipData();
    if (mask == 0) {
        uint32_t dc = v[0] * scale[0] + 4096;
        memset(pixels, clip[(sra(dc, 13) + 512) & 1023], 64);
        return;
    }
    v[0] = v[0] * scale[0] + 4096;
    if (mask & 1) {
        for (int k = 1; k < 8; ++k) {
            v[k] *= scale[k];
        }
    }
    if ((mask & 0xfe) == 0) {
        if (mask & 1) {
            idct8(v, 1);
        } else {
            for (int k = 1; k < 8; ++k) {
                v[k] = v[0];
            }
        }
        for (int k = 0; k < 8; ++k) {
            pixels[k] = clip[(sra(v[k], 13) + 512) & 1023];
        }
        for (int r = 1; r < 8; ++r) {
            memcpy(pixels + 8 * r, pixels, 8);
        }
        return;
    }
    for (int r = 1; r < 8; ++r) {
        if (mask & (1 << r)) {
            uint32_t *row = v + 8 * r;
            const uint32_t *qs = scale + 8 * r;
            for (int k = 0; k < 8; ++k) {
                row[k] *= qs[k];
            }
        }
    }
#if VARN_DCT_LANES
    transformRowsAndColumns(v, pixels);
#else
    for (int r = 0; r < 8; ++r) {
        if (r == 0 || (mask & (1 << r))) {
            idct8(v + 8 * r, 1);
        }
    }
    for (int col = 0; col < 8; ++col) {
        idct8(v + col, 8);
    }
    for (int i = 0; i < 64; ++i) {
        pixels[i] = clampSample(v[i]);
    }
#endif
}

}  // namespace

DCTStream::DCTStream(Stream *strA, int colorXformA)
    : FilterStream(strA),
      prepared(0),
      progressive(0),
      interleaved(0),
      width(0),
      height(0),
      mcuWidth(0),
      mcuHeight(0),
      bufWidth(0),
      bufHeight(0),
      scanInfo(),
      numComps(0),
      colorXform(colorXformA),
      gotJFIFMarker(0),
      restartInterval(0),
      numQuantTables(0),
      numDCHuffTables(0),
      numACHuffTables(0),
      rowBuf(nullptr),
      rowBufNext(nullptr),
      rowBufEnd(nullptr),
      rowPlanes(nullptr),
      comp(0),
      x(0),
      y(0),
      restartCtr(0),
      restartMarker(0xd0),
      eobRun(0),
      undoCount(0),
      bandIsZero(0),
      bitBuf(0),
      bitCount(0),
      pendingMarker(-1),
      sourceEnded(0),
      inPos(0),
      inEnd(0) {
    memset(compInfo, 0, sizeof(compInfo));
    memset(rowPlaneOffset, 0, sizeof(rowPlaneOffset));
    memset(rowPlaneWidth, 0, sizeof(rowPlaneWidth));
    memset(bandsSeen, 0, sizeof(bandsSeen));
    memset(quantTables, 0, sizeof(quantTables));
    memset(quantScale, 0, sizeof(quantScale));
    memset(dcHuffTables, 0, sizeof(dcHuffTables));
    memset(acHuffTables, 0, sizeof(acHuffTables));
    for (int i = 0; i < 4; ++i) {
        frameBuf[i] = nullptr;
    }
    dctClipData();
    chromaTables();
}

DCTStream::~DCTStream() {
    close();
}

Stream *DCTStream::copy() {
    return new DCTStream(str->copy(), colorXform);
}

void DCTStream::clearHeaderState() {
    numComps = 0;
    numQuantTables = 0;
    numDCHuffTables = 0;
    numACHuffTables = 0;
    gotJFIFMarker = 0;
    restartInterval = 0;
    progressive = 0;
    interleaved = 0;
    width = 0;
    height = 0;
    bitBuf = 0;
    bitCount = 0;
    pendingMarker = -1;
    sourceEnded = 0;
    inPos = inEnd = 0;
    inCarefully = str->getBaseStream() && str->getBaseStream()->isEmbedStream();
}

void DCTStream::reset() {
    reports.finish();
    // A reset without a close in between starts over with new buffers.
    freeBuffers();
    resetSource();
    clearHeaderState();
    comp = x = y = 0;
    if (!readHeader(1)) {
        endOfData();
        progressive = 1;
        return;
    }
    if (numComps == 1) {
        compInfo[0].hSample = compInfo[0].vSample = 1;
    }
    mcuWidth = mcuHeight = 0;
    for (int i = 0; i < numComps; ++i) {
        mcuWidth = compInfo[i].hSample > mcuWidth ? compInfo[i].hSample : mcuWidth;
        mcuHeight = compInfo[i].vSample > mcuHeight ? compInfo[i].vSample : mcuHeight;
    }
    mcuWidth *= 8;
    mcuHeight *= 8;
    if (colorXform == -1) {
        if (numComps == 3) {
            bool rgbIds = compInfo[0].id == 'R' && compInfo[1].id == 'G' && compInfo[2].id == 'B';
            colorXform = (!gotJFIFMarker && rgbIds) ? 0 : 1;
        } else {
            colorXform = 0;
        }
    }
    prepared = 0;
}

void DCTStream::freeBuffers() {
    for (int i = 0; i < 4; ++i) {
        gfree(frameBuf[i]);
        frameBuf[i] = nullptr;
    }
    gfree(rowBuf);
    rowBuf = rowBufNext = rowBufEnd = nullptr;
    gfree(rowPlanes);
    rowPlanes = nullptr;
}

void DCTStream::close() {
    reports.finish();
    freeBuffers();
    FilterStream::close();
}

// Every later read reports end of data until the next reset.
void DCTStream::endOfData() {
    prepared = 1;
    y = height;
}

void DCTStream::prepare() {
    if (progressive || !interleaved) {
        prepareFrame();
    } else {
        prepareRows();
    }
}

void DCTStream::prepareFrame() {
    bufWidth = ((width + mcuWidth - 1) / mcuWidth) * mcuWidth;
    bufHeight = ((height + mcuHeight - 1) / mcuHeight) * mcuHeight;
    if (bufWidth <= 0 || bufHeight <= 0 || bufWidth > (INT_MAX / bufHeight) / 4) {
        reports.report(errSyntaxError, errPos(), "Invalid image size in DCT stream");
        endOfData();
        return;
    }
    if (!DecoderLimits::pixelsFit(bufWidth, bufHeight) ||
        !DecoderLimits::bytesFit((long long)bufWidth * bufHeight * numComps, sizeof(int))) {
        reports.report(errSyntaxError, errPos(),
                       "DCT image of {0:d} x {1:d} pixels exceeds the memory limit", width, height);
        endOfData();
        return;
    }
    try {
        for (int i = 0; i < numComps; ++i) {
            // Whole blocks of a subsampled component take fewer coefficients.
            int blocks = (bufWidth / (mcuWidth / compInfo[i].hSample)) *
                         (bufHeight / (mcuHeight / compInfo[i].vSample));
            frameBuf[i] = (int *)gmallocn(blocks, 64 * sizeof(int));
            memset(frameBuf[i], 0, (size_t)blocks * 64 * sizeof(int));
        }
    } catch (GMemException &) {
        reports.report(errSyntaxError, errPos(), "Out of memory in DCT stream");
        endOfData();
        return;
    }
    if (!allocateRows()) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        bandsSeen[i] = 0;
    }
    int scans = 0;
    do {
        if (++scans > maxScans) {
            reports.report(errSyntaxError, errPos(), "Too many scans in DCT stream");
            break;
        }
        restartMarker = 0xd0;
        restart();
        readScan();
    } while (readHeader(0));
    // The coefficients become samples one MCU row at a time as they are read.
    prepareQuantScale();
    comp = x = 0;
    y = -mcuHeight;
    rowBufNext = rowBufEnd = rowBuf;
    prepared = 1;
}

// The MCU-row buffers both paths deliver from; 0 after reporting a failure.
int DCTStream::allocateRows() {
    size_t planeBytes = 0;
    for (int c = 0; c < numComps; ++c) {
        rowPlaneOffset[c] = planeBytes;
        rowPlaneWidth[c] = bufWidth / (mcuWidth / compInfo[c].hSample / 8);
        planeBytes += (size_t)rowPlaneWidth[c] * (size_t)(8 * compInfo[c].vSample);
    }
    try {
        rowBuf = (unsigned char *)gmallocn(bufWidth * numComps, mcuHeight);
        rowPlanes = (unsigned char *)gmallocn((int)planeBytes, 1);
    } catch (GMemException &) {
        reports.report(errSyntaxError, errPos(), "Out of memory in DCT stream");
        endOfData();
        return 0;
    }
    return 1;
}

void DCTStream::prepareRows() {
    if (scanInfo.numComps != numComps) {
        reports.report(errSyntaxError, errPos(), "Invalid scan in sequential DCT stream");
        endOfData();
        return;
    }
    bufWidth = ((width + mcuWidth - 1) / mcuWidth) * mcuWidth;
    if (bufWidth <= 0 || bufWidth > (INT_MAX / numComps) / mcuHeight) {
        reports.report(errSyntaxError, errPos(), "Invalid image size in DCT stream");
        endOfData();
        return;
    }
    if (!allocateRows()) {
        return;
    }
    prepareQuantScale();
    restartMarker = 0xd0;
    y = -mcuHeight;
    rowBufNext = rowBufEnd = rowBuf;
    restart();
    prepared = 1;
}

//------------------------------------------------------------------------
// Headers
//------------------------------------------------------------------------

int DCTStream::readHeader(int first) {
    int gotFrame = 0;
    while (true) {
        int c = readMarker();
        switch (c) {
            case 0xc0:
            case 0xc1:
            case 0xc2:
                if (!first) {
                    reports.report(errSyntaxError, errPos(), "Invalid DCT marker in scan <{0:02x}>",
                                   c);
                    return 0;
                }
                if (!readSOF(c == 0xc2)) {
                    return 0;
                }
                gotFrame = 1;
                break;
            case 0xc4:
                if (!readHuffmanTables()) {
                    return 0;
                }
                break;
            case 0xd8:
                if (!first) {
                    reports.report(errSyntaxError, errPos(), "Invalid DCT marker in scan <{0:02x}>",
                                   c);
                    return 0;
                }
                break;
            case 0xd9:
                return 0;
            case 0xda:
                if (first && !gotFrame) {
                    reports.report(errSyntaxError, errPos(), "Missing SOF in DCT stream");
                    return 0;
                }
                if (!readScanInfo()) {
                    return 0;
                }
                if (first) {
                    interleaved = scanInfo.numComps == numComps;
                }
                return checkQuantSelectors("Invalid DCT quant table selector");
            case 0xdb:
                if (!readQuantTables()) {
                    return 0;
                }
                break;
            case 0xdd:
                if (!readRestartInterval()) {
                    return 0;
                }
                break;
            case 0xe0:
            case 0xee:
                if (!first) {
                    reports.report(errSyntaxError, errPos(), "Invalid DCT marker in scan <{0:02x}>",
                                   c);
                    return 0;
                }
                if (!(c == 0xe0 ? readJFIFMarker() : readAdobeMarker())) {
                    return 0;
                }
                break;
            case EOF:
                reports.report(errSyntaxError, errPos(), "Bad DCT header");
                return 0;
            default:
                if (c < 0xe0) {
                    reports.report(errSyntaxError, errPos(), "Unknown DCT marker <{0:02x}>", c);
                    return 0;
                }
                skipSegment();
                break;
        }
    }
}

// Whether every frame component names a defined quantisation table.
int DCTStream::checkQuantSelectors(const char *message) {
    for (int i = 0; i < numComps; ++i) {
        if (compInfo[i].quantTable >= numQuantTables) {
            reports.report(errSyntaxError, errPos(), message);
            return 0;
        }
    }
    return 1;
}

int DCTStream::skipSegment() {
    int length = read16();
    for (int i = 2; i < length; ++i) {
        if (readByte() == EOF) {
            return 0;
        }
    }
    return 1;
}

int DCTStream::readSOF(int progressiveA) {
    read16();
    int prec = readByte();
    height = read16();
    width = read16();
    numComps = readByte();
    if (numComps <= 0 || numComps > 4) {
        reports.report(errSyntaxError, errPos(), "Bad number of components in DCT stream");
        numComps = 0;
        return 0;
    }
    if (prec != 8) {
        reports.report(errSyntaxError, errPos(), "Bad DCT precision {0:d}", prec);
        return 0;
    }
    if (height < 0 || width < 0) {
        reports.report(errSyntaxError, errPos(), "Bad DCT header");
        return 0;
    }
    for (int i = 0; i < numComps; ++i) {
        compInfo[i].id = readByte();
        int c = readByte();
        compInfo[i].hSample = (c >> 4) & 0x0f;
        compInfo[i].vSample = c & 0x0f;
        compInfo[i].quantTable = readByte();
        int h = compInfo[i].hSample, v = compInfo[i].vSample;
        if (c == EOF || (h != 1 && h != 2 && h != 4) || (v != 1 && v != 2 && v != 4)) {
            reports.report(errSyntaxError, errPos(), "Bad DCT sampling factor");
            return 0;
        }
        if (compInfo[i].quantTable < 0 || compInfo[i].quantTable > 3) {
            reports.report(errSyntaxError, errPos(), "Bad DCT quant table selector");
            return 0;
        }
    }
    progressive = progressiveA;
    return 1;
}

int DCTStream::readScanInfo() {
    int length = read16();
    scanInfo.numComps = readByte();
    if (scanInfo.numComps <= 0 || scanInfo.numComps > 4) {
        reports.report(errSyntaxError, errPos(), "Bad number of components in DCT stream");
        scanInfo.numComps = 0;
        return 0;
    }
    if (length != 2 * scanInfo.numComps + 6) {
        reports.report(errSyntaxError, errPos(), "Bad DCT scan info block");
        return 0;
    }
    for (int j = 0; j < 4; ++j) {
        scanInfo.comp[j] = 0;
    }
    for (int i = 0; i < scanInfo.numComps; ++i) {
        int id = readByte();
        int j = -1;
        if (i < numComps && compInfo[i].id == id) {
            j = i;
        } else {
            for (int k = 0; k < numComps; ++k) {
                if (compInfo[k].id == id) {
                    j = k;
                    break;
                }
            }
        }
        if (j < 0 || id == EOF) {
            reports.report(errSyntaxError, errPos(), "Bad DCT component ID in scan info block");
            return 0;
        }
        if (scanInfo.comp[j]) {
            reports.report(errSyntaxError, errPos(), "Invalid DCT component ID in scan info block");
            return 0;
        }
        scanInfo.comp[j] = 1;
        int c = readByte();
        scanInfo.dcHuffTable[j] = (c >> 4) & 0x0f;
        scanInfo.acHuffTable[j] = c & 0x0f;
    }
    scanInfo.firstCoeff = readByte();
    scanInfo.lastCoeff = readByte();
    if (scanInfo.firstCoeff < 0 || scanInfo.lastCoeff > 63 ||
        scanInfo.firstCoeff > scanInfo.lastCoeff) {
        reports.report(errSyntaxError, errPos(), "Bad DCT coefficient numbers in scan info block");
        return 0;
    }
    int c = readByte();
    scanInfo.ah = (c >> 4) & 0x0f;
    scanInfo.al = c & 0x0f;
    return 1;
}

int DCTStream::readQuantTables() {
    int length = read16() - 2;
    while (length > 0) {
        int index = readByte();
        int prec = index >> 4;
        index &= 0x0f;
        if (prec < 0 || prec > 1 || index > 3) {
            reports.report(errSyntaxError, errPos(), "Bad DCT quantization table");
            return 0;
        }
        if (index >= numQuantTables) {
            numQuantTables = index + 1;
        }
        for (int i = 0; i < 64; ++i) {
            int v = prec ? read16() : readByte();
            if (v == EOF) {
                reports.report(errSyntaxError, errPos(), "Bad DCT quantization table");
                return 0;
            }
            quantTables[index][dctZigZag[i]] = (unsigned short)v;
        }
        length -= prec ? 129 : 65;
    }
    return 1;
}

int DCTStream::readHuffmanTables() {
    int length = read16() - 2;
    while (length > 0) {
        int index = readByte();
        if (index == EOF || (index & 0x0c)) {
            reports.report(errSyntaxError, errPos(), "Bad DCT Huffman table");
            return 0;
        }
        DCTHuffTable *tbl;
        if (index & 0x10) {
            index &= 0x03;
            numACHuffTables = index >= numACHuffTables ? index + 1 : numACHuffTables;
            tbl = &acHuffTables[index];
        } else {
            index &= 0x03;
            numDCHuffTables = index >= numDCHuffTables ? index + 1 : numDCHuffTables;
            tbl = &dcHuffTables[index];
        }
        int code = 0, symCount = 0;
        for (int l = 1; l <= 16; ++l) {
            int count = readByte();
            if (count == EOF) {
                reports.report(errSyntaxError, errPos(), "Bad DCT Huffman table");
                return 0;
            }
            tbl->firstSym[l] = (unsigned char)symCount;
            tbl->firstCode[l] = (unsigned short)code;
            tbl->numCodes[l] = (unsigned short)count;
            code = ((code + count) << 1) & 0x1ffff;
            symCount += count;
        }
        // The symbol table holds 256 entries.
        if (symCount > 256) {
            reports.report(errSyntaxError, errPos(), "Bad DCT Huffman table");
            return 0;
        }
        length -= 17;
        for (int i = 0; i < symCount; ++i) {
            int c = readByte();
            if (c == EOF) {
                reports.report(errSyntaxError, errPos(), "Bad DCT Huffman table");
                return 0;
            }
            tbl->sym[i] = (unsigned char)c;
        }
        length -= symCount;
        // Codes of up to dctLookupBits bits are found with one table lookup; an overfull
        // length (codes past its last value) keeps only the codes that fit.
        memset(tbl->lookup, 0, sizeof(tbl->lookup));
        for (int l = 1; l <= dctLookupBits; ++l) {
            for (int i = 0; i < tbl->numCodes[l]; ++i) {
                int c = tbl->firstCode[l] + i;
                if (c >= (1 << l)) {
                    break;
                }
                int shift = dctLookupBits - l;
                for (int k = 0; k < (1 << shift); ++k) {
                    tbl->lookup[(c << shift) | k] =
                        (unsigned short)((l << 8) | tbl->sym[(tbl->firstSym[l] + i) & 0xff]);
                }
            }
        }
        buildFastAC(tbl);
    }
    return 1;
}

int DCTStream::readRestartInterval() {
    int length = read16();
    int interval = length == 4 ? read16() : EOF;
    if (interval == EOF) {
        reports.report(errSyntaxError, errPos(), "Bad DCT restart interval");
        return 0;
    }
    restartInterval = interval;
    return 1;
}

int DCTStream::readJFIFMarker() {
    int length = read16() - 2;
    if (length >= 5) {
        char buf[5];
        for (int i = 0; i < 5; ++i) {
            int c = readByte();
            if (c == EOF) {
                reports.report(errSyntaxError, errPos(), "Bad DCT APP0 marker");
                return 0;
            }
            buf[i] = (char)c;
        }
        if (!memcmp(buf, "JFIF\0", 5)) {
            gotJFIFMarker = 1;
        }
        length -= 5;
    }
    for (; length > 0; --length) {
        if (readByte() == EOF) {
            reports.report(errSyntaxError, errPos(), "Bad DCT APP0 marker");
            return 0;
        }
    }
    return 1;
}

int DCTStream::readAdobeMarker() {
    int length = read16();
    if (length < 14) {
        reports.report(errSyntaxError, errPos(), "Bad DCT Adobe APP14 marker");
        return 0;
    }
    unsigned char buf[12];
    for (int i = 0; i < 12; ++i) {
        int c = readByte();
        if (c == EOF) {
            reports.report(errSyntaxError, errPos(), "Bad DCT Adobe APP14 marker");
            return 0;
        }
        buf[i] = (unsigned char)c;
    }
    if (!memcmp(buf, "Adobe", 5)) {
        colorXform = (signed char)buf[11];
    }
    for (int i = 14; i < length; ++i) {
        if (readByte() == EOF) {
            reports.report(errSyntaxError, errPos(), "Bad DCT Adobe APP14 marker");
            return 0;
        }
    }
    return 1;
}

int DCTStream::readMarker() {
    if (pendingMarker >= 0) {
        int c = pendingMarker;
        pendingMarker = -1;
        return c;
    }
    int c;
    do {
        do {
            c = readByte();
        } while (c != 0xff && c != EOF);
        while (c == 0xff) {
            c = readByte();
        }
    } while (c == 0x00);
    return c;
}

int DCTStream::read16() {
    int c1 = readByte();
    if (c1 == EOF) {
        return EOF;
    }
    int c2 = readByte();
    if (c2 == EOF) {
        return EOF;
    }
    return (c1 << 8) + c2;
}

int DCTStream::readByte() {
    if (inPos >= inEnd) {
        inPos = 0;
        inEnd = str->getBlock((char *)inBuf, inCarefully ? 1 : (int)sizeof(inBuf));
        if (inEnd > 0) {
            countInput((uint64_t)inEnd);
        }
        if (inEnd <= 0) {
            inEnd = 0;
            return EOF;
        }
    }
    return inBuf[inPos++];
}

// The source position of the next byte this decoder has not yet used.
FileOffset DCTStream::errPos() {
    return str->getPos() - (inEnd - inPos);
}

int DCTStream::checkSequentialInterleaved() {
    str->reset();
    clearHeaderState();
    int ok = readHeader(1);
    str->close();
    return ok && !progressive && interleaved;
}

GString *DCTStream::getPSFilter(int psLevel, const char *indent, int okToReadStream) {
    if (psLevel < 2) {
        return nullptr;
    }
    GString *s = str->getPSFilter(psLevel, indent, okToReadStream);
    if (!s) {
        return nullptr;
    }
    if (okToReadStream && !checkSequentialInterleaved()) {
        delete s;
        return nullptr;
    }
    s->append(indent)->append("<< >> /DCTDecode filter\n");
    return s;
}

int DCTStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}

//------------------------------------------------------------------------
// Entropy-coded data
//------------------------------------------------------------------------

void DCTStream::restart() {
    bitCount = 0;
    bitBuf = 0;
    restartCtr = restartInterval;
    for (int i = 0; i < numComps; ++i) {
        compInfo[i].prevDC = 0;
    }
    eobRun = 0;
}

// The restart check before an MCU.
int DCTStream::checkRestart() {
    if (restartInterval > 0 && restartCtr == 0) {
        int c = readMarker();
        if (c != restartMarker) {
            reports.report(errSyntaxError, errPos(), "Bad DCT data: incorrect restart marker");
            return 0;
        }
        if (++restartMarker == 0xd8) {
            restartMarker = 0xd0;
        }
        restart();
    }
    return 1;
}

// Makes at least n (at most 57) bits available when the data holds them.  A
// marker stops the filling and is kept for readMarker, so that a truncated scan
// does not swallow the segment after it.
int DCTStream::fillBits(int n) {
    while (bitCount <= 56 && pendingMarker < 0 && !sourceEnded) {
        int c = readByte();
        if (c == EOF) {
            sourceEnded = 1;
            break;
        }
        if (c == 0xff) {
            do {
                c = readByte();
            } while (c == 0xff);
            if (c == EOF) {
                sourceEnded = 1;
                break;
            }
            if (c != 0x00) {
                pendingMarker = c;
                break;
            }
            c = 0xff;
        }
        bitBuf = (bitBuf << 8) | (unsigned)c;
        bitCount += 8;
    }
    if (bitCount >= n) {
        return 1;
    }
    if (pendingMarker >= 0) {
        reports.report(errSyntaxError, errPos(), "Bad DCT data: missing 00 after ff");
    }
    return 0;
}

// The next dctLookupBits bits; bitCount must be at least that.
inline unsigned DCTStream::peekBits() const {
    return (unsigned)(bitBuf >> (bitCount - dctLookupBits)) & ((1u << dctLookupBits) - 1);
}

// The common case of fillBits: bytes other than 0xff go straight in; the
// first 0xff (or the end of the bytes read ahead) hands over to fillBits.
inline void DCTStream::refillBits() {
    while (bitCount <= 56) {
        if (inPos >= inEnd || inBuf[inPos] == 0xff || pendingMarker >= 0) {
            fillBits(0);
            return;
        }
        bitBuf = (bitBuf << 8) | inBuf[inPos++];
        bitCount += 8;
    }
}

int DCTStream::readBit() {
    if (bitCount < 1 && !fillBits(1)) {
        return EOF;
    }
    --bitCount;
    return (int)((bitBuf >> bitCount) & 1);
}

// n bits (0 to 16), most significant first, or EOF.
int DCTStream::readBits(int n) {
    if (bitCount < n && !fillBits(n)) {
        return EOF;
    }
    bitCount -= n;
    return (int)((bitBuf >> bitCount) & ((1u << n) - 1));
}

int DCTStream::readHuffSym(DCTHuffTable *table) {
    if (bitCount < 16) {
        refillBits();
    }
    if (bitCount >= dctLookupBits) {
        unsigned e = table->lookup[peekBits()];
        if (e) {
            bitCount -= (int)(e >> 8);
            return (int)(e & 0xff);
        }
    }
    unsigned code = 0;
    for (int l = 1; l <= 16; ++l) {
        int bit = readBit();
        if (bit == EOF) {
            return symFail;
        }
        code = ((code << 1) | (unsigned)bit) & 0xffff;
        if (code < table->firstCode[l]) {
            break;
        }
        unsigned offset = code - table->firstCode[l];
        if (offset < table->numCodes[l]) {
            return table->sym[(table->firstSym[l] + offset) & 0xff];
        }
    }
    reports.report(errSyntaxError, errPos(), "Bad Huffman code in DCT stream");
    return symFail;
}

int DCTStream::readAmp(int size) {
    if (size <= 0) {
        return 0;
    }
    if (size > 16) {
        reports.report(errSyntaxError, errPos(), "Bad DCT data: amplitude of {0:d} bits", size);
        return ampFail;
    }
    int v = readBits(size);
    if (v == EOF) {
        return ampFail;
    }
    if (v < (1 << (size - 1))) {
        v -= (1 << size) - 1;
    }
    return v;
}

int DCTStream::readDataUnit(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC, int *data) {
    return decodeBlock(dcTable, acTable, prevDC, data) >= 0;
}

// readDataUnit giving the block's row mask (see blockRowMask), -1 on failure.
// Coefficients whose code and amplitude fit in the next dctLookupBits bits
// come from the fast table in one step, with the bit buffer in locals (the
// coefficient stores could otherwise alias it).
int DCTStream::decodeBlock(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC, int *data) {
    int s = readHuffSym(dcTable);
    if (s == symFail) {
        return -1;
    }
    int diff = readAmp(s);
    if (diff == ampFail) {
        return -1;
    }
    *prevDC = (int)((unsigned)*prevDC + (unsigned)diff);
    data[0] = *prevDC;
    memset(data + 1, 0, 63 * sizeof(int));
    const int *fastAC = acTable->fastAC;
    uint64_t buf = bitBuf;
    int count = bitCount;
    int mask = 0;
    int k = 1;
    while (k < 64) {
        if (count < 16) {
            bitBuf = buf;
            bitCount = count;
            refillBits();
            buf = bitBuf;
            count = bitCount;
        }
        int p, amp;
        int fast = count >= dctLookupBits
                       ? fastAC[(buf >> (count - dctLookupBits)) & ((1u << dctLookupBits) - 1)]
                       : 0;
        if (fast) {
            count -= fast & 0xff;
            p = k + ((fast >> 8) & 0xff);
            amp = fast >> 16;
        } else {
            bitBuf = buf;
            bitCount = count;
            p = readACSlow(acTable, k, &amp);
            if (p < 0) {
                return -1;
            }
            buf = bitBuf;
            count = bitCount;
        }
        if (p > 63) {
            break;
        }
        int pos = dctZigZag[p];
        data[pos] = amp;
        mask |= 1 << (pos >> 3);
        k = p + 1;
    }
    bitBuf = buf;
    bitCount = count;
    return mask;
}

// The next coefficient of a baseline block through the symbol reader: its
// zig-zag position (past 63 when the block ends: EOB, a fourth ZRL in a row or
// a run past the end), or -1 on failure.
int DCTStream::readACSlow(DCTHuffTable *acTable, int k, int *amp) {
    int run = 0;
    int r;
    while ((r = readHuffSym(acTable)) == 0xf0) {
        if (run == 48) {
            return 64;
        }
        run += 16;
    }
    if (r == symFail) {
        return -1;
    }
    if (r == 0) {
        return 64;
    }
    run += r >> 4;
    *amp = readAmp(r & 0x0f);
    if (*amp == ampFail) {
        return -1;
    }
    return k + run;
}

// Adds 2^al to a non-zero coefficient's magnitude when the next bit is 1.
int DCTStream::refine(int *coef) {
    int bit = readBit();
    if (bit == EOF) {
        return 0;
    }
    if (bit) {
        unsigned p = 1u << scanInfo.al;
        keepForUndo(coef);
        *coef = (int)(*coef >= 0 ? (unsigned)*coef + p : (unsigned)*coef - p);
    }
    return 1;
}

int DCTStream::readProgressiveDataUnit(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC,
                                       int *data) {
    bandIsZero = 0;
    return decodeProgressive(dcTable, acTable, prevDC, data, dctZigZag);
}

// readProgressiveDataUnit on a block held anywhere: coefficient k (zig-zag
// order) is data[offset[k]], so scans can work in the plane itself.  A block
// that fails keeps none of its changes, as if it had been decoded in a copy.
int DCTStream::decodeProgressive(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC,
                                 int *data, const int *offset) {
    undoCount = 0;
    if (addProgressiveScan(dcTable, acTable, prevDC, data, offset)) {
        return 1;
    }
    while (undoCount > 0) {
        --undoCount;
        *undoPtr[undoCount] = undoVal[undoCount];
    }
    return 0;
}

// Notes a coefficient's value before a change.  A block changes each
// coefficient at most once, so the log cannot fill.
inline void DCTStream::keepForUndo(int *coef) {
    if (undoCount < maxUndo) {
        undoPtr[undoCount] = coef;
        undoVal[undoCount++] = *coef;
    }
}

int DCTStream::addProgressiveScan(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC,
                                  int *data, const int *offset) {
    int last = scanInfo.lastCoeff;
    int k = scanInfo.firstCoeff;
    if (k == 0) {
        if (scanInfo.ah == 0) {
            int s = readHuffSym(dcTable);
            if (s == symFail) {
                return 0;
            }
            int diff = readAmp(s);
            if (diff == ampFail) {
                return 0;
            }
            *prevDC = (int)((unsigned)*prevDC + (unsigned)diff);
            keepForUndo(data);
            data[0] = (int)((unsigned)data[0] + ((unsigned)*prevDC << scanInfo.al));
        } else {
            int bit = readBit();
            if (bit == EOF) {
                return 0;
            }
            if (bit) {
                keepForUndo(data);
                data[0] = (int)((unsigned)data[0] + (1u << scanInfo.al));
            }
        }
        k = 1;
    }
    if (last == 0) {
        return 1;
    }
    if (eobRun > 0) {
        for (; k <= last && !bandIsZero; ++k) {
            if (data[offset[k]] != 0 && !refine(&data[offset[k]])) {
                return 0;
            }
        }
        --eobRun;
        return 1;
    }
    while (k <= last) {
        int r = readHuffSym(acTable);
        if (r == symFail) {
            return 0;
        }
        if (r == 0xf0 && bandIsZero) {
            k = k + 16 <= last + 1 ? k + 16 : last + 1;
        } else if (r == 0xf0) {
            for (int zeros = 0; zeros < 16 && k <= last; ++k) {
                int *coef = &data[offset[k]];
                if (*coef == 0) {
                    ++zeros;
                } else if (!refine(coef)) {
                    return 0;
                }
            }
        } else if ((r & 0x0f) == 0) {
            int n = r >> 4;
            int extra = readBits(n);
            if (extra == EOF) {
                return 0;
            }
            eobRun = (1 << n) + extra;
            for (; k <= last && !bandIsZero; ++k) {
                if (data[offset[k]] != 0 && !refine(&data[offset[k]])) {
                    return 0;
                }
            }
            --eobRun;
            return 1;
        } else {
            int run = r >> 4;
            int amp = readAmp(r & 0x0f);
            if (amp == ampFail) {
                return 0;
            }
            int *coef = nullptr;
            if (bandIsZero) {
                // Every coefficient from k on is still zero: the run ends at
                // k + run, or at the last position of the band.
                k = k + run <= last ? k + run : last;
                coef = &data[offset[k++]];
            }
            for (int i = 0; i <= run && k <= last && !bandIsZero; ++i) {
                coef = &data[offset[k++]];
                while (*coef != 0 && k <= last) {
                    if (!refine(coef)) {
                        return 0;
                    }
                    coef = &data[offset[k++]];
                }
            }
            keepForUndo(coef);
            *coef = (int)((unsigned)amp << scanInfo.al);
        }
    }
    return 1;
}

int DCTStream::checkScanTables() {
    for (int i = 0; i < numComps; ++i) {
        if (!scanInfo.comp[i]) {
            continue;
        }
        bool needAC = !(progressive && scanInfo.lastCoeff == 0);
        if (scanInfo.dcHuffTable[i] >= numDCHuffTables ||
            (needAC && scanInfo.acHuffTable[i] >= numACHuffTables)) {
            reports.report(errSyntaxError, errPos(), "Bad DCT data: invalid Huffman table index");
            return 0;
        }
    }
    return checkQuantSelectors("Bad DCT data: invalid quant table index");
}

void DCTStream::readScan() {
    if (!checkScanTables()) {
        return;
    }
    // A band that no earlier scan of a component touched is zero in all its
    // blocks, so an end-of-band run has no correction bits to look for.
    int bandLength = scanInfo.lastCoeff - scanInfo.firstCoeff + 1;
    uint64_t band = (bandLength >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << bandLength) - 1)
                    << scanInfo.firstCoeff;
    int zeroBand[4];
    for (int c = 0; c < numComps; ++c) {
        zeroBand[c] = !(bandsSeen[c] & band);
        if (scanInfo.comp[c]) {
            bandsSeen[c] |= band;
        }
    }
    int dx = mcuWidth, dy = mcuHeight;
    if (scanInfo.numComps == 1) {
        for (int c = 0; c < numComps; ++c) {
            if (scanInfo.comp[c]) {
                dx = mcuWidth / compInfo[c].hSample;
                dy = mcuHeight / compInfo[c].vSample;
            }
        }
    }
    // Blocks of each component per MCU of this scan, across and down, and per
    // row of its coefficient buffer: block indices without divisions.
    int across[4], down[4];
    size_t perRow[4];
    for (int c = 0; c < numComps; ++c) {
        int h = mcuWidth / compInfo[c].hSample;
        int v = mcuHeight / compInfo[c].vSample;
        across[c] = dx / h;
        down[c] = dy / v;
        perRow[c] = (size_t)(bufWidth / h);
    }
    int data[64];
    for (int my = 0; my * dy < height; ++my) {
        for (int mx = 0; mx * dx < width; ++mx) {
            if (!checkRestart()) {
                return;
            }
            for (int c = 0; c < numComps; ++c) {
                if (!scanInfo.comp[c]) {
                    continue;
                }
                DCTHuffTable *dcTable = &dcHuffTables[scanInfo.dcHuffTable[c] & 3];
                DCTHuffTable *acTable = &acHuffTables[scanInfo.acHuffTable[c] & 3];
                for (int j = 0; j < down[c]; ++j) {
                    int *p =
                        frameBuf[c] +
                        ((size_t)(my * down[c] + j) * perRow[c] + (size_t)(mx * across[c])) * 64;
                    for (int i = 0; i < across[c]; ++i, p += 64) {
                        if (progressive) {
                            // Blocks of a scan follow each other in memory;
                            // fetching a few ahead hides the misses.
                            __builtin_prefetch(p + 8 * 64);
                            bandIsZero = zeroBand[c];
                            if (!decodeProgressive(dcTable, acTable, &compInfo[c].prevDC, p,
                                                   dctZigZag)) {
                                return;
                            }
                            continue;
                        }
                        if (!readDataUnit(dcTable, acTable, &compInfo[c].prevDC, data)) {
                            return;
                        }
                        memcpy(p, data, sizeof(data));
                    }
                }
            }
            --restartCtr;
        }
    }
}

// The coefficients of component c's block whose area starts at column x0 and
// row y0.
int *DCTStream::blockCoefficients(int c, int x0, int y0) {
    int h = mcuWidth / compInfo[c].hSample;
    int v = mcuHeight / compInfo[c].vSample;
    size_t block = (size_t)(y0 / v) * (size_t)(bufWidth / h) + (size_t)(x0 / h);
    return frameBuf[c] + block * 64;
}

//------------------------------------------------------------------------
// Samples
//------------------------------------------------------------------------

// Dequantisation and transform scale in one factor per coefficient, once the
// tables are final.
void DCTStream::prepareQuantScale() {
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 64; ++k) {
            quantScale[i][k] = quantTables[i][k] * idctScaleMat[k];
        }
    }
}

void DCTStream::transformDataUnit(const uint32_t *scale, int *data, unsigned char *pixels) {
    transformBlock(scale, (uint32_t *)data, blockRowMask(data), pixels);
}

int DCTStream::readMCURow() {
    // The frame path has its coefficients already; it cannot fail here.
    const bool fromFrame = progressive || !interleaved;
    if (!fromFrame && !checkScanTables()) {
        return 0;
    }
    int data[64];
    unsigned char pixels[64];
    for (int x1 = 0; x1 < width; x1 += mcuWidth) {
        if (!fromFrame && !checkRestart()) {
            return 0;
        }
        for (int c = 0; c < numComps; ++c) {
            int h = mcuWidth / compInfo[c].hSample;
            int v = mcuHeight / compInfo[c].vSample;
            int hSub = h / 8, vSub = v / 8;
            // The row path has checked the table ids; the frame path (whose
            // last scan may name others) does not use them here.
            DCTHuffTable *dcTable = &dcHuffTables[scanInfo.dcHuffTable[c] & 3];
            DCTHuffTable *acTable = &acHuffTables[scanInfo.acHuffTable[c] & 3];
            const uint32_t *quant = quantScale[compInfo[c].quantTable];
            const size_t planeWidth = (size_t)rowPlaneWidth[c];
            unsigned char *plane = rowPlanes + rowPlaneOffset[c];
            for (int y2 = 0; y2 < mcuHeight; y2 += v) {
                for (int x2 = 0; x2 < mcuWidth; x2 += h) {
                    if (fromFrame) {
                        transformDataUnit(quant, blockCoefficients(c, x1 + x2, y + y2), pixels);
                    } else {
                        int mask = decodeBlock(dcTable, acTable, &compInfo[c].prevDC, data);
                        if (mask < 0) {
                            return 0;
                        }
                        transformBlock(quant, (uint32_t *)data, mask, pixels);
                    }
                    unsigned char *out =
                        plane + (size_t)(y2 / vSub) * planeWidth + (size_t)((x1 + x2) / hSub);
                    for (int i = 0; i < 8; ++i) {
                        memcpy(out + (size_t)i * planeWidth, pixels + 8 * i, 8);
                    }
                }
            }
        }
        --restartCtr;
    }
    if (!interleaveYCbCrRows()) {
        for (int r = 0; r < mcuHeight; ++r) {
            interleaveRow(r);
        }
    }
    int rows = height - y < mcuHeight ? height - y : mcuHeight;
    rowBufNext = rowBuf;
    rowBufEnd = rowBuf + (size_t)numComps * width * rows;
    return 1;
}

// Builds row r of the MCU row in rowBuf from the component planes, each
// sample replicated by its component's factors, then converts its colours.
void DCTStream::interleaveRow(int r) {
    const int nc = numComps;
    unsigned char *dst = rowBuf + (size_t)r * width * nc;
    for (int c = 0; c < nc; ++c) {
        // The factors are 1, 2 or 4: shifts instead of divisions.
        int hShift = (mcuWidth / compInfo[c].hSample / 8) >> 1;
        int vShift = (mcuHeight / compInfo[c].vSample / 8) >> 1;
        const unsigned char *src =
            rowPlanes + rowPlaneOffset[c] + (size_t)(r >> vShift) * rowPlaneWidth[c];
        unsigned char *p = dst + c;
        for (int x0 = 0; x0 < width; ++x0, p += nc) {
            *p = src[x0 >> hShift];
        }
    }
    if (colorXform && nc >= 3) {
        unsigned char *end = dst + (size_t)width * nc;
        if (nc == 3) {
            convertInterleaved<3>(dst, end);
        } else {
            convertInterleaved<4>(dst, end);
        }
    }
}

// interleaveRow fused with the colour conversion, for the whole MCU row, for
// three transformed components at full luminance resolution whose two
// chrominance components share their factors (1 or 2 across): the
// chrominance terms of a sample are found once for all the pixels it covers.
// False for any other layout.
bool DCTStream::interleaveYCbCrRows() {
    if (!colorXform || numComps != 3 || compInfo[0].hSample * 8 != mcuWidth ||
        compInfo[0].vSample * 8 != mcuHeight || compInfo[1].hSample != compInfo[2].hSample ||
        compInfo[1].vSample != compInfo[2].vSample) {
        return false;
    }
    int hSub = mcuWidth / compInfo[1].hSample / 8;
    int vShift = (mcuHeight / compInfo[1].vSample / 8) >> 1;
    if (hSub > 2) {
        return false;
    }
    const size_t yStride = (size_t)rowPlaneWidth[0];
    // Rows that share a chrominance row go in pairs.
    const int step = vShift ? 2 : 1;
    for (int r = 0; r < mcuHeight; r += step) {
        const unsigned char *ys = rowPlanes + rowPlaneOffset[0] + (size_t)r * yStride;
        size_t chromaRow = (size_t)(r >> vShift);
        const unsigned char *cbs = rowPlanes + rowPlaneOffset[1] + chromaRow * rowPlaneWidth[1];
        const unsigned char *crs = rowPlanes + rowPlaneOffset[2] + chromaRow * rowPlaneWidth[2];
        unsigned char *p = rowBuf + (size_t)r * width * 3;
        if (hSub == 1) {
            if (step == 2) {
                convertYCbCrRows<1, 2>(ys, yStride, cbs, crs, p, width);
            } else {
                convertYCbCrRows<1, 1>(ys, yStride, cbs, crs, p, width);
            }
        } else if (step == 2) {
            convertYCbCrRows<2, 2>(ys, yStride, cbs, crs, p, width);
        } else {
            convertYCbCrRows<2, 1>(ys, yStride, cbs, crs, p, width);
        }
    }
    return true;
}

// Makes the row path's buffer hold undelivered bytes; 0 at the end of the
// image or after a failed row.
int DCTStream::nextRow() {
    if (rowBufNext < rowBufEnd) {
        return 1;
    }
    if (y + mcuHeight >= height) {
        return 0;
    }
    y += mcuHeight;
    if (!readMCURow()) {
        y = height;
        rowBufNext = rowBufEnd = rowBuf;
        return 0;
    }
    return 1;
}

int DCTStream::getChar() {
    if (!prepared) {
        prepare();
    }
    return nextRow() ? *rowBufNext++ : EOF;
}

int DCTStream::lookChar() {
    if (!prepared) {
        prepare();
    }
    return nextRow() ? *rowBufNext : EOF;
}

int DCTStream::getBlock(char *blk, int size) {
    if (!prepared) {
        prepare();
    }
    int n = 0;
    while (n < size && nextRow()) {
        int run = (int)(rowBufEnd - rowBufNext);
        run = run < size - n ? run : size - n;
        memcpy(blk + n, rowBufNext, (size_t)run);
        rowBufNext += run;
        n += run;
    }
    return n;
}
