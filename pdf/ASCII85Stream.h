// ASCII85Decode: groups of five base-85 digits giving four bytes, 'z' for four
// zero bytes, ended by '~'.
#ifndef VARN_ASCII85STREAM_H
#define VARN_ASCII85STREAM_H

#include "pdf/Stream.h"

class ASCII85Stream : public FilterStream {
  public:
    explicit ASCII85Stream(Stream *strA);

    Stream *copy() override;
    StreamKind getKind() override { return streamASCII85; }
    void reset() override;
    int getChar() override {
        int ch = lookChar();
        if (ch != EOF) {
            ++index;
        }
        return ch;
    }
    int lookChar() override {
        if (index >= n && !readGroup()) {
            return EOF;
        }
        return b[index];
    }
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;

  private:
    int readGroup();
    int deliverGroup(int count);
    int nextNonSpace();

    SourceReadAhead readAhead;
    int c[5];   // input digits of the current group
    int b[4];   // its decoded bytes
    int index;  // next byte of b to deliver
    int n;      // bytes the group yields
    int eof;
};

#endif
