// The base of everything a JBIG2 stream keeps from one segment to the next:
// bitmaps, symbol and pattern dictionaries and code tables, looked up by
// segment number when a later segment refers to them.
#ifndef VARN_JBIG2SEGMENT_H
#define VARN_JBIG2SEGMENT_H

enum JBIG2SegmentKind {
    segmentBitmap = 0,
    segmentSymbolDict = 1,
    segmentPatternDict = 2,
    segmentCodeTable = 3
};

class JBIG2Segment {
  public:
    explicit JBIG2Segment(unsigned int segNumA) : segNum(segNumA) {}
    virtual ~JBIG2Segment() {}
    JBIG2Segment(const JBIG2Segment &) = delete;
    JBIG2Segment &operator=(const JBIG2Segment &) = delete;

    // Users of a referred-to segment test this before casting.
    virtual JBIG2SegmentKind getType() = 0;

    void setSegNum(unsigned int segNumA) { segNum = segNumA; }
    unsigned int getSegNum() const { return segNum; }

  private:
    unsigned int segNum;
};

#endif
