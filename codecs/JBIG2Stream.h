// JBIG2Decode: JBIG2 embedded-stream data, with optional global segments.
//
// The first read after construction or reset decodes the segments of the
// globals stream and then those of the stream's own data into one page
// bitmap; the page's rows are then delivered as bytes, inverted, so that 1 is
// white and 0 is black as PDF image data has it.
#ifndef VARN_JBIG2STREAM_H
#define VARN_JBIG2STREAM_H

#include "codecs/JArithmeticDecoder.h"
#include "codecs/JBIG2HuffmanDecoder.h"
#include "codecs/JBIG2MMRDecoder.h"
#include "pdf/Object.h"
#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"

class GList;
class JBIG2Segment;
class JBIG2Bitmap;
struct JBIG2HuffmanTable;

class JBIG2Stream : public FilterStream {
  public:
    // Keeps its own copy of globalsA (a stream of global segments, or any other
    // object when there are none); the caller frees its object afterwards.
    JBIG2Stream(Stream *strA, Object *globalsA);
    ~JBIG2Stream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamJBIG2; }
    void reset() override;
    void close() override;
    int getChar() override;
    int lookChar() override;
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    Object *getGlobalsStream() { return &globalsStream; }

    // The first stored segment with this number, the globals' first; null
    // when there is none.
    JBIG2Segment *findSegment(unsigned int segNum);

  private:
    void freeSegments();
    void decodeImage();
    void readSegments();
    bool checkSegmentLength(unsigned int segType, unsigned int segLength);
    void discardSegment(unsigned int segNum);
    void storeSegment(JBIG2Segment *seg);

    // Segment readers.
    bool readSymbolDictSeg(unsigned int segNum, unsigned int length, unsigned int *refSegs,
                           unsigned int nRefSegs);
    void readTextRegionSeg(unsigned int segNum, bool imm, unsigned int length,
                           unsigned int *refSegs, unsigned int nRefSegs);
    void readPatternDictSeg(unsigned int segNum, unsigned int length);
    void readHalftoneRegionSeg(unsigned int segNum, bool imm, unsigned int length,
                               unsigned int *refSegs, unsigned int nRefSegs);
    void readGenericRegionSeg(unsigned int segNum, bool imm, unsigned int length);
    void readGenericRefinementRegionSeg(unsigned int segNum, bool imm, unsigned int length,
                                        unsigned int *refSegs, unsigned int nRefSegs);
    void readPageInfoSeg();
    void readCodeTableSeg(unsigned int segNum);
    void skipSegmentData(unsigned int length);

    // The region segment information field; false (reported) at end of data.
    struct RegionInfo {
        unsigned int w, h, x, y, combOp;
    };
    bool readRegionInfo(RegionInfo *info);
    // Whether a region of this size and position may be decoded; reports
    // with the segment kind's name and stops the segment reading when not.
    bool regionFits(const RegionInfo &info, const char *kind);
    // Puts an immediate region on the page, growing a page of unknown
    // height first.
    void placeOnPage(JBIG2Bitmap *bitmap, const RegionInfo &info);
    void growPageTo(unsigned long long bottom);
    // An immediate region goes on the page, an intermediate one is stored.
    void finishRegion(JBIG2Bitmap *bitmap, unsigned int segNum, bool imm, const RegionInfo &info);
    // The region information of a generic or refinement region and its
    // flags byte; false (reported) when the segment is to be skipped.
    bool readRegionHeader(RegionInfo *info, const char *zeroSizeMessage, const char *kind,
                          unsigned int *flags);

    // Counts decoded pixels against the decode's work budget; false (once
    // reported, reading stops) when they would pass it.
    bool chargeWork(long long pixels);

    // Bitmap procedures shared by the segment readers.
    JBIG2Bitmap *newRegionBitmap(int w, int h);
    JBIG2Bitmap *readGenericBitmap(bool mmr, int w, int h, int templ, bool tpgdOn, bool useSkip,
                                   JBIG2Bitmap *skip, int *atx, int *aty, int mmrDataLength);
    void readMMRBitmap(JBIG2Bitmap *bitmap, int mmrDataLength);
    JBIG2Bitmap *readGenericRefinementRegion(int w, int h, int templ, bool tpgrOn,
                                             JBIG2Bitmap *refBitmap, int refDX, int refDY, int *atx,
                                             int *aty);
    struct TextRegionParams {
        bool huff, refine;
        int w, h;
        unsigned int numInstances, logStrips;
        unsigned int numSyms;
        JBIG2HuffmanTable *symCodeTab;  // null: IDs are raw bits (Huffman)
        unsigned int symCodeLen;
        JBIG2Bitmap **syms;
        unsigned int defPixel, combOp, transposed, refCorner;
        int sOffset;
        const JBIG2HuffmanTable *fsTable, *dsTable, *dtTable, *rdwTable, *rdhTable, *rdxTable,
            *rdyTable, *rsizeTable;
        unsigned int templ;
        int atx[2], aty[2];
    };
    JBIG2Bitmap *readTextRegion(const TextRegionParams &p);
    bool readTextSymbolId(const TextRegionParams &p, unsigned int *symId);
    JBIG2Bitmap *refineTextSymbol(const TextRegionParams &p, JBIG2Bitmap *sym, bool *invalid);
    bool decodeTextInt(const TextRegionParams &p, int *x, JArithmeticDecoderStats *stats,
                       const JBIG2HuffmanTable *table);
    JBIG2HuffmanTable *readSymbolCodeTable(unsigned int numSyms);
    bool readCollectiveBitmap(JBIG2Bitmap **syms, const int *widths, unsigned int first,
                              unsigned int end, long long totalWidth, int height,
                              const JBIG2HuffmanTable *bmSizeTable);
    void resetGenericStats(unsigned int templ, JArithmeticDecoderStats *prevStats);
    void resetRefinementStats(unsigned int templ, JArithmeticDecoderStats *prevStats);
    void resetIntStats(int symCodeLen);

    bool readUByte(unsigned int *x);
    bool readByte(int *x);
    bool readUWord(unsigned int *x);
    bool readULong(unsigned int *x);
    bool readLong(int *x);
    bool readBigEndian(int nBytes, unsigned int *x);
    FileOffset errPos();

    // Damaged data repeats its faults per symbol, pixel row or code word;
    // each decode sends a few of each kind and counts the rest.
    ReportLimiter reports;
    bool decoded;
    Object globalsStream;
    unsigned int pageW, pageH, curPageH;
    unsigned int pageDefPixel;
    JBIG2Bitmap *pageBitmap;
    GList *segments;        // JBIG2Segment
    GList *globalSegments;  // JBIG2Segment
    Stream *curStr;
    unsigned char *dataCursor, *dataEnd;
    unsigned int byteCounter;
    bool done;
    long long workLeft;  // pixels the rest of this decode may still produce
    bool workReported;
    uint64_t sourceBytes;  // taken from the source by this decode

    JArithmeticDecoder *arithDecoder;
    JArithmeticDecoderStats *genericRegionStats;
    JArithmeticDecoderStats *refinementRegionStats;
    JArithmeticDecoderStats *iadhStats;
    JArithmeticDecoderStats *iadwStats;
    JArithmeticDecoderStats *iaexStats;
    JArithmeticDecoderStats *iaaiStats;
    JArithmeticDecoderStats *iadtStats;
    JArithmeticDecoderStats *iaitStats;
    JArithmeticDecoderStats *iafsStats;
    JArithmeticDecoderStats *iadsStats;
    JArithmeticDecoderStats *iardxStats;
    JArithmeticDecoderStats *iardyStats;
    JArithmeticDecoderStats *iardwStats;
    JArithmeticDecoderStats *iardhStats;
    JArithmeticDecoderStats *iariStats;
    JArithmeticDecoderStats *iaidStats;
    JBIG2HuffmanDecoder *huffDecoder;
    JBIG2MMRDecoder *mmrDecoder;
};

#endif
