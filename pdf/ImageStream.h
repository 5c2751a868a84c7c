// Unpacks image rows of 1 to 16 bits per component into one byte per component.
#ifndef VARN_IMAGESTREAM_H
#define VARN_IMAGESTREAM_H

class Stream;

class ImageStream {
  public:
    // strA is not owned.  Throws GMemException when a row of
    // widthA * nCompsA * nBitsA bits cannot be represented.  A stream with a
    // non-positive width or component count, or bits outside 1..16, delivers
    // no rows.
    ImageStream(Stream *strA, int widthA, int nCompsA, int nBitsA);
    ~ImageStream();

    ImageStream(const ImageStream &) = delete;
    ImageStream &operator=(const ImageStream &) = delete;

    // Switches the decompression-bomb check of the source chain off, then
    // rewinds it.
    void reset();
    void close();

    // The next pixel's nComps values; false when no full row is left.
    int getPixel(unsigned char *pix);

    // The next row, one byte per value (the high bits of values wider than 8
    // bits); null when fewer bytes than one row are left.
    unsigned char *getLine();

    // Reads and discards one row; returns the bytes read.
    int skipLine();

  private:
    void unpackRow();

    Stream *str;
    int width;
    int nComps;
    int nBits;
    int nVals;          // values per row
    int inputLineSize;  // bytes per packed row; -1 when it cannot be represented
    unsigned char *inputLine;
    unsigned char *imgLine;  // inputLine itself for 8-bit data
    int imgIdx;              // next value of imgLine to hand out
};

#endif
