// The MQ arithmetic decoder shared by the JBIG2 and JPEG 2000 decoders, with
// the JBIG2 integer and symbol-ID procedures, and its adaptive context
// tables.
//
// It reads its bytes from a Stream either without limit (JBIG2: past the end
// every byte reads as 0xFF and a marker feeds 1-bits) or limited to a byte
// count per stretch (JPEG 2000: past the limit it hands out 0xFF filler, and
// restart() replaces the filler when the coded unit's next stretch arrives).
#ifndef VARN_JARITHMETICDECODER_H
#define VARN_JARITHMETICDECODER_H

class Stream;
class JArithmeticDecoderCursor;

// One entry of the probability-state table per context byte (state index and
// MPS): Qe shifted left by 16, and the context byte after an MPS and after an
// LPS renormalisation, with the MPS switch folded in.
struct JArithmeticState {
    unsigned int qe;
    unsigned char nextMPS;
    unsigned char nextLPS;
};

//------------------------------------------------------------------------
// JArithmeticDecoderStats
//------------------------------------------------------------------------

// One byte per context: bits 7..1 the probability-state index (0..46), bit 0
// the more probable symbol.
class JArithmeticDecoderStats {
  public:
    explicit JArithmeticDecoderStats(int contextSizeA);
    ~JArithmeticDecoderStats();
    JArithmeticDecoderStats(const JArithmeticDecoderStats &) = delete;
    JArithmeticDecoderStats &operator=(const JArithmeticDecoderStats &) = delete;

    JArithmeticDecoderStats *copy();
    void reset();
    int getContextSize() const { return contextSize; }
    // Copies the entries of stats, which has the same size (callers check).
    void copyFrom(JArithmeticDecoderStats *stats);
    void setEntry(unsigned int cx, int i, int mps);

  private:
    unsigned char *cxTab;
    int contextSize;

    friend class JArithmeticDecoder;
    friend class JArithmeticDecoderCursor;
};

//------------------------------------------------------------------------
// JArithmeticDecoder
//------------------------------------------------------------------------

class JArithmeticDecoder {
  public:
    JArithmeticDecoder();
    ~JArithmeticDecoder();
    JArithmeticDecoder(const JArithmeticDecoder &) = delete;
    JArithmeticDecoder &operator=(const JArithmeticDecoder &) = delete;

    void setStream(Stream *strA) {
        str = strA;
        dataLen = 0;
        limitStream = false;
    }
    void setStream(Stream *strA, int dataLenA) {
        str = strA;
        dataLen = dataLenA;
        limitStream = true;
    }

    // Starts a new codeword (INITDEC); bytes carried over from an earlier
    // codeword by cleanup() are dropped.
    void start();

    // Continues a limited decode with the coded unit's next stretch of
    // dataLenA bytes.
    void restart(int dataLenA);

    // Ends a stretch of limited data: the stream is moved to its end, and the
    // bytes the decoder has not read yet are kept for restart().
    void cleanup();

    // Inline: the JBIG2 region loops make one call per pixel.
    inline int decodeBit(unsigned int context, JArithmeticDecoderStats *stats);
    int decodeByte(unsigned int context, JArithmeticDecoderStats *stats);

    // The JBIG2 integer procedure: 1 with the value in *x, or 0 for the
    // out-of-band value (then *x is untouched).
    int decodeInt(int *x, JArithmeticDecoderStats *stats);

    // A JBIG2 symbol ID of codeLen bits.
    unsigned int decodeIAID(unsigned int codeLen, JArithmeticDecoderStats *stats);

    void resetByteCounter() { nBytesRead = 0; }
    int getByteCounter() const { return nBytesRead; }

    // The probability-state table: Qe shifted left by 16, the next state
    // after an MPS and after an LPS, and whether an LPS switches the MPS.
    static const unsigned int qeTab[47];
    static const int nmpsTab[47];
    static const int nlpsTab[47];
    static const int switchTab[47];
    // The same four tables indexed by a whole context byte.
    static const JArithmeticState stateTab[94];

  private:
    unsigned int readByte();
    void byteIn();
    int decodeIntBit(JArithmeticDecoderStats *stats);
    void keepUnread(unsigned char b);

    unsigned int buf0, buf1;
    unsigned int c, a;
    int ct;

    unsigned int prev;  // context of the integer and symbol-ID procedures

    Stream *str;
    int nBytesRead;
    int dataLen;
    bool limitStream;

    // Limited mode: bytes of a stretch that cleanup() read past, handed out
    // ahead of the next stretch.
    unsigned char *carry;
    int carrySize;
    int carryLen;
    int carryPos;
    // Limited mode: the byte before the first filler byte was 0xFF.
    bool fillerAfterFF;

    friend class JArithmeticDecoderCursor;
};

//------------------------------------------------------------------------
// JArithmeticDecoderCursor
//------------------------------------------------------------------------

// The decoder's registers copied into a local object for a loop of decisions
// in one context table (the JBIG2 region loops).  The decoder keeps them in
// members, which the compiler must reload after every store to a context
// byte (a char store may alias anything); a cursor on the stack whose
// address is never taken stays in machine registers.  The decoder must not
// be used directly while a cursor on it lives: the destructor hands the
// registers back.  Decisions are the same as the decoder's own, bit for bit.
class JArithmeticDecoderCursor {
  public:
    JArithmeticDecoderCursor(JArithmeticDecoder *decA, JArithmeticDecoderStats *stats)
        : dec(decA), tab(stats->cxTab), a(decA->a), c(decA->c), ct(decA->ct) {}
    ~JArithmeticDecoderCursor() {
        dec->a = a;
        dec->c = c;
        dec->ct = ct;
    }
    JArithmeticDecoderCursor(const JArithmeticDecoderCursor &) = delete;
    JArithmeticDecoderCursor &operator=(const JArithmeticDecoderCursor &) = delete;

    inline unsigned int decodeBit(unsigned int cx);

    // The current more probable symbol of context cx.
    unsigned int mps(unsigned int cx) const { return tab[cx] & 1; }

    // Takes up to maxN decisions of context cx at once, as many as are sure
    // to be the MPS without a renormalisation (which leaves the context's
    // state as it is), and returns how many it took, maybe 0.
    inline unsigned int takeMPSRun(unsigned int cx, unsigned int maxN);

  private:
    inline void renormalize();
    inline void byteIn();

    JArithmeticDecoder *dec;
    unsigned char *tab;
    unsigned int a, c;
    int ct;
};

inline unsigned int JArithmeticDecoderCursor::decodeBit(unsigned int cx) {
    unsigned int entry = tab[cx];
    const JArithmeticState &s = JArithmeticDecoder::stateTab[entry];
    unsigned int qe = s.qe;
    unsigned int bit = entry & 1;
    a -= qe;
    if (c < a) {
        if (a & 0x80000000) {
            return bit;
        }
        // MPS exchange: the interval left is the LPS's when it fell below Qe.
        unsigned int lps = a < qe;
        tab[cx] = lps ? s.nextLPS : s.nextMPS;
        bit ^= lps;
    } else {
        c -= a;
        unsigned int lps = a >= qe;
        tab[cx] = lps ? s.nextLPS : s.nextMPS;
        bit ^= lps;
        a = qe;
    }
    renormalize();
    return bit;
}

inline unsigned int JArithmeticDecoderCursor::takeMPSRun(unsigned int cx, unsigned int maxN) {
    // Each of n MPS decisions without renormalisation takes Qe off A and
    // needs C < A with the top bit of A still set afterwards; A only shrinks,
    // so the last decision's condition is the binding one.
    if (c >= a) {
        return 0;
    }
    unsigned int least = c + 1 > 0x80000000u ? c + 1 : 0x80000000u;
    if (a < least) {
        return 0;
    }
    unsigned int qe = JArithmeticDecoder::stateTab[tab[cx]].qe;
    unsigned int n = (a - least) / qe;
    if (n > maxN) {
        n = maxN;
    }
    a -= n * qe;
    return n;
}

// A is never 0 here (at least the smallest Qe), and at most 15 shifts are due.
inline void JArithmeticDecoderCursor::renormalize() {
    int shift = __builtin_clz(a);
    if (shift <= ct) {
        a <<= shift;
        c <<= shift;
        ct -= shift;
        return;
    }
    // A byte comes in whenever the bits of the last one are used up.
    do {
        if (ct == 0) {
            byteIn();
        }
        int n = shift < ct ? shift : ct;
        a <<= n;
        c <<= n;
        ct -= n;
        shift -= n;
    } while (shift > 0);
}

inline void JArithmeticDecoderCursor::byteIn() {
    dec->c = c;
    dec->ct = ct;
    dec->byteIn();
    c = dec->c;
    ct = dec->ct;
}

inline int JArithmeticDecoder::decodeBit(unsigned int context, JArithmeticDecoderStats *stats) {
    unsigned int entry = stats->cxTab[context];
    int i = (int)(entry >> 1);
    int mps = (int)(entry & 1);
    unsigned int qe = qeTab[i];
    a -= qe;
    int bit;
    if (c < a) {
        if (a & 0x80000000) {
            return mps;
        }
        // MPS exchange
        if (a < qe) {
            bit = 1 - mps;
            stats->cxTab[context] =
                (unsigned char)((nlpsTab[i] << 1) | (switchTab[i] ? 1 - mps : mps));
        } else {
            bit = mps;
            stats->cxTab[context] = (unsigned char)((nmpsTab[i] << 1) | mps);
        }
    } else {
        c -= a;
        // LPS exchange
        if (a < qe) {
            bit = mps;
            stats->cxTab[context] = (unsigned char)((nmpsTab[i] << 1) | mps);
        } else {
            bit = 1 - mps;
            stats->cxTab[context] =
                (unsigned char)((nlpsTab[i] << 1) | (switchTab[i] ? 1 - mps : mps));
        }
        a = qe;
    }
    do {
        if (ct == 0) {
            byteIn();
        }
        a <<= 1;
        c <<= 1;
        --ct;
    } while (!(a & 0x80000000));
    return bit;
}

#endif
