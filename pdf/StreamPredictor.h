// Undoes PNG and TIFF prediction on the rows an LZW or Flate decoder produces.
// The owning decoder hands itself in as the source and the predictor pulls the
// undecoded bytes through getRawChar.
#ifndef VARN_STREAMPREDICTOR_H
#define VARN_STREAMPREDICTOR_H

class Stream;

class StreamPredictor {
  public:
    // A predictor that reports !isOk() must not be used; its owner deletes it
    // and reads the data unpredicted.
    StreamPredictor(Stream *strA, int predictorA, int widthA, int nCompsA, int nBitsA);
    ~StreamPredictor();

    StreamPredictor(const StreamPredictor &) = delete;
    StreamPredictor &operator=(const StreamPredictor &) = delete;

    int isOk() { return ok; }

    void reset();

    int lookChar();
    int getChar();
    int getBlock(char *blk, int size);

    int getPredictor() { return predictor; }
    int getWidth() { return width; }
    int getNComps() { return nComps; }
    int getNBits() { return nBits; }

  private:
    int getNextLine();
    void undoPNGRow(int curPred);
    void undoTIFFRow();
    void undoTIFFRowPacked();

    Stream *str;    // the decoder that owns this predictor
    int predictor;  // the DecodeParms value
    int width;      // pixels per row
    int nComps;     // components per pixel
    int nBits;      // bits per component
    int nVals;      // components per row
    int pixBytes;   // bytes per pixel, rounded up
    int rowBytes;   // pixBytes of zeros, then one row of data
    unsigned char *predLine;
    int predIdx;  // next byte of predLine to deliver
    int ok;
};

#endif
