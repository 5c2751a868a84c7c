// DCTDecode: baseline, extended sequential and progressive Huffman-coded
// JPEG data at 8 bits with one to four components.
//
// Sequential images whose first scan holds every component are decoded one
// MCU row at a time (the row path); progressive and non-interleaved images are
// decoded whole into one coefficient buffer per component at the first read
// (the frame path), then transformed one MCU row at a time as it is read, as
// the row path does.  The output is one byte per component per pixel,
// components interleaved, rows top to bottom.
#ifndef VARN_DCTSTREAM_H
#define VARN_DCTSTREAM_H

#include <cstdint>

#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"

struct DCTComponent {
    int id;
    int hSample, vSample;
    int quantTable;
    int prevDC;
};

struct DCTScanInfo {
    int comp[4];
    int numComps;
    int dcHuffTable[4];
    int acHuffTable[4];
    int firstCoeff, lastCoeff;
    int ah, al;
};

// Bits of the Huffman tables' direct lookups.
const int dctLookupBits = 11;

// A canonical Huffman table.  lookup holds, for every dctLookupBits-bit prefix
// whose code is at most that long, the symbol in its low byte and the code
// length above it (0: longer code, or no code).  fastAC holds, for every such
// prefix that contains a whole AC code with its amplitude bits (a coefficient,
// not EOB or ZRL), the amplitude times 65536 + the zero run times 256 + the
// bits used (0: not in the prefix).
struct DCTHuffTable {
    unsigned char firstSym[17];
    unsigned short firstCode[17];
    unsigned short numCodes[17];
    unsigned char sym[256];
    unsigned short lookup[1 << dctLookupBits];
    int fastAC[1 << dctLookupBits];
};

class DCTStream : public FilterStream {
  public:
    // colorXformA is the DecodeParms ColorTransform value, -1 when absent
    // (the image's own markers decide).
    DCTStream(Stream *strA, int colorXformA);
    ~DCTStream() override;

    DCTStream(const DCTStream &) = delete;
    DCTStream &operator=(const DCTStream &) = delete;

    Stream *copy() override;
    StreamKind getKind() override { return streamDCT; }
    void reset() override;
    void close() override;
    int getChar() override;
    int lookChar() override;
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    // The colour-transform decision: -1 undecided, 0 none, else transform.
    int getColorTransform() const { return colorXform; }

  private:
    void clearHeaderState();
    void freeBuffers();
    void prepare();
    void prepareFrame();
    void prepareRows();
    int allocateRows();
    void endOfData();
    int checkSequentialInterleaved();
    int readHeader(int first);
    int readSOF(int progressiveA);
    int readScanInfo();
    int readQuantTables();
    int readHuffmanTables();
    int readRestartInterval();
    int readJFIFMarker();
    int readAdobeMarker();
    int checkQuantSelectors(const char *message);
    int skipSegment();
    int readMarker();
    int read16();
    int readByte();
    FileOffset errPos();

    // Entropy-coded data.
    void restart();
    int checkRestart();
    int fillBits(int n);
    int readBit();
    int readBits(int n);
    int readHuffSym(DCTHuffTable *table);
    int readAmp(int size);
    int readDataUnit(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC, int *data);
    int decodeBlock(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC, int *data);
    int readACSlow(DCTHuffTable *acTable, int k, int *amp);
    void refillBits();
    unsigned peekBits() const;
    int readProgressiveDataUnit(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC,
                                int *data);
    int decodeProgressive(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC, int *data,
                          const int *offset);
    int addProgressiveScan(DCTHuffTable *dcTable, DCTHuffTable *acTable, int *prevDC, int *data,
                           const int *offset);
    void keepForUndo(int *coef);
    int refine(int *coef);
    void readScan();
    int checkScanTables();

    // Samples.
    int readMCURow();
    void prepareQuantScale();
    void transformDataUnit(const uint32_t *scale, int *data, unsigned char *pixels);
    void interleaveRow(int r);
    bool interleaveYCbCrRows();
    int *blockCoefficients(int c, int x0, int y0);
    int nextRow();

    int prepared;
    int progressive;
    int interleaved;
    int width, height;
    int mcuWidth, mcuHeight;
    int bufWidth, bufHeight;
    DCTComponent compInfo[4];
    DCTScanInfo scanInfo;
    int numComps;
    int colorXform;
    // Damaged data repeats its faults per block; each pass over the data
    // sends a few reports of each kind and counts the rest.
    ReportLimiter reports;
    int gotJFIFMarker;
    int restartInterval;
    unsigned short quantTables[4][64];
    int numQuantTables;
    uint32_t quantScale[4][64];
    DCTHuffTable dcHuffTables[4];
    DCTHuffTable acHuffTables[4];
    int numDCHuffTables;
    int numACHuffTables;
    unsigned char *rowBuf;
    unsigned char *rowBufNext;
    unsigned char *rowBufEnd;
    // Row path: each component's samples of the MCU row at its own
    // resolution, bufWidth / hSub x mcuHeight / vSub bytes from its offset.
    unsigned char *rowPlanes;
    size_t rowPlaneOffset[4];
    int rowPlaneWidth[4];
    // Frame path: each component's coefficients, 64 per block in natural
    // order, blocks in rows; turned into samples one MCU row at a time.
    int *frameBuf[4];
    int comp, x, y;
    int restartCtr;
    int restartMarker;
    int eobRun;

    // The coefficients a progressive block changed and their old values.
    static const int maxUndo = 128;
    int *undoPtr[maxUndo];
    int undoVal[maxUndo];
    int undoCount;

    // Frame path: the zig-zag positions each component's scans have covered
    // so far (bit k for position k), and whether the current block's band is
    // known to be all zero.
    uint64_t bandsSeen[4];
    int bandIsZero;

    // Bit reader: bitBuf holds bitCount unread bits in its low end.  Filling
    // stops at a marker (kept in pendingMarker for the next readMarker) or at
    // the end of the source.
    uint64_t bitBuf;
    int bitCount;
    int pendingMarker;
    int sourceEnded;

    // Bytes read ahead from the source.
    unsigned char inBuf[4096];
    int inPos, inEnd;
    // Inline image data is read in place from the content stream, a byte at
    // a time: a block read would take the operators after the image with it.
    bool inCarefully = false;
};

#endif
