// JPXDecode: JPEG 2000 data, either a JP2/JPX file (a sequence of boxes) or
// a bare codestream.
//
// The whole image is decoded into memory at the first read after reset() and
// delivered as interleaved component samples, each packed at its component's
// precision, every row ending on a byte boundary.  Palette, component-mapping
// and channel-definition boxes are read and kept but not applied: colour
// interpretation is the PDF image's business.
//
// The decoded image is a tree of plain records owned by the stream and freed
// by close(): tiles, their components, resolution levels, precincts, subbands
// with their tag trees, and code blocks.
#ifndef VARN_JPXSTREAM_H
#define VARN_JPXSTREAM_H

#include <cstdint>

#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"

class JArithmeticDecoder;
class JArithmeticDecoderStats;
struct JPXSkippedSegment;

//------------------------------------------------------------------------
// boxes
//------------------------------------------------------------------------

struct JPXColorSpecCIELab {
    unsigned int rl, ol, ra, oa, rb, ob, il;
};

struct JPXColorSpecEnumerated {
    unsigned int type;  // the enumerated colour space code
    JPXColorSpecCIELab cieLab;
};

struct JPXColorSpec {
    unsigned int method;  // 1 = enumerated
    int precedence;
    JPXColorSpecEnumerated enumerated;
};

struct JPXPalette {
    unsigned int nEntries;
    unsigned int nComps;
    unsigned char *bitDepths;  // as read: depth - 1 in bits 0..6, sign in bit 7
    int *entries;              // nEntries x nComps, entry-major
};

struct JPXCompMap {
    unsigned int nChannels;
    int *comp;
    int *type;
    int *paletteComp;
};

struct JPXChannelDefn {
    unsigned int nChannels;
    int *index;
    int *type;
    int *assoc;
};

//------------------------------------------------------------------------
// decoded image
//------------------------------------------------------------------------

// One node of a tag tree; both fields start at 0, which marks a node that
// has not been visited.
struct JPXTagNode {
    int known;  // the value is final
    int value;  // the value, or its lower bound while not known
};

struct JPXCodeBlock {
    // rectangle in subband coordinates
    unsigned int x0, y0, x1, y1;

    // packet-header state
    int seen;               // included in an earlier packet
    unsigned int lBlock;    // length-indicator bit count
    unsigned int nextPass;  // 0 significance, 1 refinement, 2 cleanup
    unsigned int nZeroBitPlanes;
    int included;                // included in the packet being read
    unsigned int nCodingPasses;  // passes in that packet
    unsigned int *segLens;       // allocated when the block is first included
    unsigned int segLensSize;

    // coefficients: not owned, points into the tile-component's data at the
    // block's first sample (row stride is the component's w); null until
    // the tile-component's samples exist
    int *coeffs;
    // one byte per coefficient of the block: (x1 - x0) x (y1 - y0), row
    // stride x1 - x0 (the block's own width, not the level's cbWidth); a
    // part of the tile-component's touched array, null until it exists
    unsigned char *touched;
    // where coeffs and touched will point in the tile-component's arrays
    size_t coeffOffset, touchedOffset;
    unsigned short nCleanupDone;

    // created at the block's first data, kept across layers
    JArithmeticDecoder *arithDecoder;
    JArithmeticDecoderStats *stats;
};

struct JPXSubband {
    unsigned int nXCBs, nYCBs;
    unsigned int maxTagLevel;
    // level by level from the root down to the leaves, each level row-major
    JPXTagNode *inclusion;
    JPXTagNode *zeroBitPlanes;
    JPXCodeBlock *codeBlocks;  // nXCBs x nYCBs, row-major
};

struct JPXPrecinct {
    JPXSubband *subbands;  // LL for level 0, else HL, LH, HH
};

struct JPXResLevel {
    unsigned int precinctWidth, precinctHeight;  // exponents
    unsigned int nPrecincts;
    unsigned int x0, y0, x1, y1;
    // subband rectangles: entry 0 is LL at level 0; HL, LH, HH above it
    unsigned int bx0[3], by0[3], bx1[3], by1[3];
    unsigned int cbWidthExp, cbHeightExp;
    unsigned int cbWidth, cbHeight;
    int empty;               // no samples: its packets are skipped without reading
    JPXPrecinct *precincts;  // raster order over the precinct grid

    // the precinct grid: first column and row index, and its size
    unsigned int precinctCol0, precinctRow0;
    unsigned int nPrecinctCols, nPrecinctRows;
};

struct JPXTileComp {
    // from SIZ
    int sgned;
    unsigned int prec;
    unsigned int hSep, vSep;

    // from COD/COC
    unsigned int style;  // 1 precinct sizes given, 2 SOP may be present, 4 EPH present
    unsigned int nDecompLevels;
    unsigned int codeBlockW, codeBlockH;  // exponents
    unsigned int codeBlockStyle;
    unsigned int transform;  // 0 irreversible 9-7, else reversible 5-3

    // from QCD/QCC
    unsigned int quantStyle;  // style in bits 0..4, guard bits in 5..7
    unsigned int *quantSteps;
    unsigned int nQuantSteps;

    unsigned int x0, y0, x1, y1;
    unsigned int w, h;

    // Allocated at the first code-block data (a tile-component that gets
    // none delivers fill throughout):
    int *data;                    // w x h: coefficients, then samples
    int *buf;                     // max(w, h) + 8: work line of the one-dimensional transforms
    unsigned char *touched;       // the code blocks' touched bytes, nTouched in all
    unsigned long long nSamples;  // w x h
    unsigned long long nTouched;
    int fill;  // the sample of a tile-component without data

    JPXResLevel *resLevels;  // nDecompLevels + 1, index 0 the lowest
};

// One packet position: a precinct of a component's resolution level, with
// the point of the reference grid where the position orders visit it.
struct JPXPacketPos {
    unsigned int comp, res, precinct;
    unsigned long long x, y;  // where the precinct is visited on the reference grid
};

struct JPXTile {
    int init;  // the first tile-part has been read and the structures built

    unsigned int progOrder;
    unsigned int nLayers;
    unsigned int multiComp;

    unsigned int x0, y0, x1, y1;

    unsigned int maxNDecompLevels;
    unsigned int maxNPrecincts;

    // progression state: the next packet to read
    unsigned int comp, res, precinct, layer;
    int done;

    unsigned int nextTilePart;

    JPXTileComp *tileComps;

    // every packet position (layers aside) in the order of progOrder, the
    // index of the next one, and for RLCP the run of positions of the
    // resolution level being read
    JPXPacketPos *packetPos;
    unsigned int nPacketPos;
    unsigned int packetPosIdx;
    unsigned int packetGroupStart, packetGroupEnd;

    // code blocks looked at by packet headers so far, against a limit that
    // grows with the tile's code-block count: headers that leave most
    // blocks out cost next to no bits, and would otherwise cost time
    // without bound
    unsigned long long nCodeBlocks;
    unsigned long long blockVisits;
};

//------------------------------------------------------------------------
// JPXStream
//------------------------------------------------------------------------

class JPXStream : public FilterStream {
  public:
    explicit JPXStream(Stream *strA);
    ~JPXStream() override;

    JPXStream(const JPXStream &) = delete;
    JPXStream &operator=(const JPXStream &) = delete;

    Stream *copy() override;
    StreamKind getKind() override { return streamJPX; }
    void reset() override;
    void close() override;
    int getChar() override;
    int lookChar() override;
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    // Reads only what it needs of the file and leaves the decoding state
    // alone; each result is written only when found.
    void getImageParams(int *bitsPerComponent, StreamColorSpaceMode *csMode) override;

    // The stream below the look-ahead window, which is an internal detail.
    Stream *getNextStream() override { return lookAhead->getNextStream(); }

  private:
    //----- stream, boxes and output
    void freeImage();
    void getImageParams2(int *bitsPerComponent, StreamColorSpaceMode *csMode);
    void decodeImage();
    void fillReadBuf();
    int copyByteSamples(char *blk, int size);
    unsigned int sampleAt(unsigned int comp, unsigned int gx, unsigned int gy);
    bool advanceCursor(unsigned int xEnd);
    int readBoxes();
    int readBox(unsigned int boxType, unsigned int boxLen, unsigned int dataLen,
                int &haveCodestream);
    int readBoxHdr(unsigned int *boxType, unsigned int *boxLen, unsigned int *dataLen);
    int readImageHeaderBox(unsigned int dataLen);
    int readColorSpecBox(unsigned int dataLen);
    int readColorSpec(unsigned int dataLen, unsigned int *used);
    int readPaletteBox();
    int readCompMappingBox(unsigned int dataLen);
    int readChannelDefnBox();
    int readFieldArrays(unsigned int n, const int widths[3], int **arrays[3]);
    int unexpectedEOF();
    int skipBytes(unsigned int n);
    int readUByte(unsigned int *x);
    int readByte(int *x);
    int readUWord(unsigned int *x);
    int readULong(unsigned int *x);
    int readNBytes(int nBytes, int signd, int *x);
    FileOffset errPos();

    //----- budget
    int fitsBudget(unsigned long long count, unsigned long long itemSize);
    int reserveCheck(unsigned long long count, unsigned long long itemSize);
    int reserveBytes(unsigned long long count, unsigned long long itemSize);
    void releaseBytes(unsigned long long count, unsigned long long itemSize);
    void *allocZeroed(unsigned long long count, unsigned long long itemSize);

    //----- codestream and tiles
    int readCodestream(unsigned int len);
    int readMarkerHdr(int *segType, unsigned int *segLen);
    int finishSegment(unsigned int segLen, unsigned long long bodyStart);
    int skipSegment(unsigned int segLen, const char *message);
    int skipListed(const JPXSkippedSegment *e, unsigned int segLen);
    int readSIZ(unsigned int segLen);
    JPXTile *segmentTile(JPXTile *tile);
    int copyMainHeader();
    void setResLevels(JPXTileComp *tileComp, unsigned int nDecompLevels);
    int readCodingStyle(unsigned int *nDecompLevels, unsigned int *xcb, unsigned int *ycb,
                        unsigned int *cbStyle, unsigned int *transform);
    int readCOD(JPXTile *tile);
    void setCodingStyle(JPXTileComp *tileComp, unsigned int style, unsigned int nDecompLevels,
                        unsigned int xcb, unsigned int ycb, unsigned int cbStyle,
                        unsigned int transform);
    int readCompIndex(unsigned int *comp);
    int readCOC(JPXTile *tile);
    int readPrecinctSizes(JPXTileComp *tileComp, int given);
    void copyPrecinctSizes(const JPXTileComp *from, JPXTileComp *to);
    int readQuantValues(unsigned int segLen, unsigned int headerBytes, unsigned int *quantStyle,
                        unsigned int *values, unsigned int *nValues);
    void setQuantSteps(JPXTileComp *tileComp, unsigned int quantStyle, const unsigned int *values,
                       unsigned int nValues);
    int readQCD(unsigned int segLen, JPXTile *tile);
    int readQCC(unsigned int segLen, JPXTile *tile);
    int readTileParts();
    int readTilePart();
    int readTilePartSegment(JPXTile *tile, unsigned int tilePartIdx, int segType,
                            unsigned int segLen);
    int reconstructTiles();
    int buildTile(unsigned int tileIdx);
    int setTileCompGeometry(JPXTile *tile, JPXTileComp *tileComp);
    void setResLevelGeometry(JPXTileComp *tileComp, unsigned int r);
    unsigned long long resLevelStructureBytes(JPXResLevel *resLevel, unsigned int r);
    int buildResLevel(JPXTile *tile, JPXTileComp *tileComp, unsigned int r);
    int ensureSamples(JPXTileComp *tileComp);
    int buildSubband(JPXTile *tile, JPXTileComp *tileComp, JPXResLevel *resLevel, unsigned int sb,
                     JPXSubband *subband, unsigned int partX0, unsigned int partY0,
                     unsigned int partX1, unsigned int partY1, size_t origin);
    int buildPacketPositions(JPXTile *tile);
    unsigned int levelGroupEnd(JPXTile *tile, unsigned int start);
    void setPacketPosition(JPXTile *tile);
    void nextPacket(JPXTile *tile);

    //----- packets
    int readTilePartData(unsigned int tileIdx, unsigned int tilePartLen, int tilePartToEOC);
    int readPacket(JPXTile *tile, unsigned int *remaining, int tilePartToEOC);
    unsigned long long codeBlockDataLen(JPXTileComp *tileComp, JPXCodeBlock *cb);
    int readCodeBlockHeader(JPXTileComp *tileComp, JPXSubband *subband, unsigned int cbX,
                            unsigned int cbY, JPXCodeBlock *cb, unsigned int layer);
    int readCodingPasses(unsigned int *nPasses);
    int growSegLens(JPXCodeBlock *cb, unsigned int n);
    int tagTreeIncluded(JPXTagNode *tree, JPXSubband *subband, unsigned int cbX, unsigned int cbY,
                        unsigned int threshold, int *included);
    int tagTreeDecode(JPXTagNode *tree, JPXSubband *subband, unsigned int cbX, unsigned int cbY,
                      unsigned int *value);
    void startBitBuf(unsigned int byteCountA);
    int readBits(int nBits, unsigned int *x);
    void skipSOP();
    void skipEPH();
    unsigned int finishBitBuf();

    //----- code blocks (tier-1)
    int readCodeBlockData(JPXTileComp *tileComp, JPXResLevel *resLevel, JPXPrecinct *precinct,
                          JPXSubband *subband, unsigned int res, unsigned int sb, JPXCodeBlock *cb);

    //----- reconstruction
    void inverseTransform(JPXTileComp *tileComp);
    void inverseTransformLevel(JPXTileComp *tileComp, unsigned int r, JPXResLevel *resLevel);
    // Dequantises every code block of subband sb (0 for level 0's LL, else
    // 0 HL, 1 LH, 2 HH) of resolution level r.
    void dequantiseSubband(JPXTileComp *tileComp, JPXResLevel *resLevel, unsigned int r,
                           unsigned int sb);
    void inverseTransform1D(JPXTileComp *tileComp, int *data, unsigned int offset, unsigned int n);
    int inverseMultiCompAndDC(JPXTile *tile);

    // The packet and header tests look at the decoded records.
    friend struct JPXPacketTestAccess;
    // The budget tests look at the bytes held.
    friend struct JPXBudgetTestAccess;

    //----- fields

    // The source seen through a three-byte look-ahead window, which the box
    // and marker parsing needs; it is str itself, so the base class owns it.
    BufStream *lookAhead;
    // Damaged data repeats its faults per packet or code-block; each decode
    // sends a few reports of each kind and counts the rest.
    ReportLimiter reports;
    int imageDecoded;

    // image header (recorded only: decoding uses the codestream's values)
    unsigned int hdrNComps;
    unsigned int *hdrBitDepths;
    unsigned int hdrWidth, hdrHeight;
    int haveImageHeader;

    JPXColorSpec colorSpec;
    int haveColorSpec;
    JPXPalette palette;
    int havePalette;
    JPXCompMap compMapping;
    int haveCompMapping;
    JPXChannelDefn channelDefs;
    int haveChannelDefs;

    // image and tile geometry (SIZ)
    unsigned int gridWidth, gridHeight;
    unsigned int imageX0, imageY0;
    unsigned int tileWidth, tileHeight;
    unsigned int tileX0, tileY0;
    unsigned int nComps;
    unsigned int nXTiles, nYTiles;
    JPXTile *tiles;

    // bytes the decoded image holds, against the decoders' shared budget
    unsigned long long bytesReserved;
    // bytes taken by the header readers, to find the end of a segment
    unsigned long long bytesRead;

    // packet-header bit reader
    unsigned int bitBuf;
    int bitBufLen;
    int bitBufSkip;  // the last byte read was 0xFF
    unsigned int byteCount;

    // output cursor
    unsigned int curX, curY, curComp;
    uint64_t outBuf;
    int outBufLen;
    int byteSamples;  // every component has 8 bits: samples are whole bytes

    //----- code blocks and reconstruction: helpers
    // Decodes the passes the blocks of a tile-component collected over its
    // packets (codewords not terminated on each pass).
    void decodeCollectedPasses(JPXTileComp *tileComp);
    void decodePasses(JPXTileComp *tileComp, unsigned int res, unsigned int sb, JPXCodeBlock *cb,
                      unsigned int nPasses);
    void decodeWholeCodeword(JPXTileComp *tileComp, unsigned int res, unsigned int sb,
                             JPXCodeBlock *cb, int len);
    int blockBitPlanes(JPXTileComp *tileComp, unsigned int res, unsigned int sb, JPXCodeBlock *cb);
    void reportSegmentationSymbols(int nBad);
    // The magnitude bit-planes of subband sb of level res.
    static int bandBitPlanes(JPXTileComp *tileComp, unsigned int res, unsigned int sb);
    // Fraction bits of the irreversible path's fixed point (0 when reversible).
    static int fractionBits(JPXTileComp *tileComp);
    void transformLines(JPXTileComp *tileComp, int *base, size_t lineStep, size_t itemStep,
                        unsigned int nLines, unsigned int nLow, unsigned int n, unsigned int offset,
                        int *lanes);
    template <unsigned int G>
    static void transformLineGroup(int *buf, int *base, size_t lineStep, size_t itemStep,
                                   unsigned int nLow, unsigned int n, unsigned int offset,
                                   bool reversible);
    // transformLineGroup of the full lane count compiled for AVX2, taken
    // when the processor has it: the same operations on wider registers.
    static void transformLineGroupAvx2(int *buf, int *base, size_t lineStep, size_t itemStep,
                                       unsigned int nLow, unsigned int n, unsigned int offset,
                                       bool reversible);
    // Level r's inverse with a work buffer for columns transformed side by side.
    void inverseTransformLevel(JPXTileComp *tileComp, unsigned int r, JPXResLevel *resLevel,
                               int *columns);
    template <unsigned int G>
    static void inverseTransformLine(int *data, unsigned int offset, unsigned int n,
                                     bool reversible);
    static void inverseComponentTransform(JPXTile *tile);
    static void levelShiftAndClip(JPXTileComp *tileComp);
    JPXTile *tileOf(JPXTileComp *tileComp);
    JPXTile *lastTile = nullptr;
    // The bypass mode is reported once per stream, not once per code block.
    int bypassReported = false;
    friend struct JPXStreamTestAccess;
    //----- end of code blocks and reconstruction: helpers
};

#endif
