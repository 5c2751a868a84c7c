// The code words of MMR (two-dimensional fax) coded JBIG2 regions, read from
// the stream being decoded with the fax code tables the CCITT decoder uses.
// Bytes are counted for the segment reader; past the end every bit is 1.
#ifndef VARN_JBIG2MMRDECODER_H
#define VARN_JBIG2MMRDECODER_H

#include "codecs/CCITTCodeTables.h"

class ReportLimiter;
class Stream;

class JBIG2MMRDecoder {
  public:
    JBIG2MMRDecoder();

    void setStream(Stream *strA) { str = strA; }
    // Bad codes are reported through this limiter (the stream's own); none
    // set reports every one.
    void setReports(ReportLimiter *reportsA) { reports = reportsA; }
    void resetByteCounter() { byteCounter = 0; }
    unsigned int getByteCounter() const { return byteCounter; }

    // Empties the bit buffer and restarts the count of bytes since reset.
    void reset();

    // The next two-dimensional mode code (a CCITTTwoDimMode), or -1 when the
    // bits form none (then nothing is consumed).
    int get2DCode();
    // The next run-length code's value (make-up codes give 64 or more,
    // end-of-line -2); a bad code reports, drops one bit and gives 1.
    int getWhiteCode();
    int getBlackCode();

    // The next 24 bits, not consumed.
    unsigned int get24Bits();

    // Discards stream bytes until length bytes were read since reset; a
    // length already passed discards nothing.
    void skipTo(unsigned int length);

  private:
    void readByte();
    void reportBadCode(const char *msg);
    // The first n bits of the buffer, padded with zeros when fewer are held.
    unsigned int window(unsigned int n) const;

    Stream *str;
    ReportLimiter *reports;
    const CCITTCodeTables *tables;
    unsigned int buf;
    unsigned int bufLen;
    unsigned int nBytesRead;
    unsigned int byteCounter;
};

#endif
