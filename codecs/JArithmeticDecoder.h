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
};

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
