// Configurable replacement of code points by sequences of code points,
// applied to extracted text before output.  Filled while the configuration
// is read and only looked up afterwards, so it has no lock.
#ifndef VARN_UNICODEREMAPPING_H
#define VARN_UNICODEREMAPPING_H

class GString;

#define unicodeRemappingMaxOut 8

struct UnicodeRemappingEntry {
    unsigned int in;
    unsigned int out[unicodeRemappingMaxOut];
    int len;
};

class UnicodeRemapping {
  public:
    UnicodeRemapping();
    ~UnicodeRemapping();

    UnicodeRemapping(const UnicodeRemapping &) = delete;
    UnicodeRemapping &operator=(const UnicodeRemapping &) = delete;

    // Remaps in to the first min(len, 8) values of out; len 0 removes in
    // from extracted text.
    void addRemapping(unsigned int in, unsigned int *out, int len);

    // Reads a remapping file: per line an input code point and up to eight
    // output code points, all hexadecimal.
    void parseFile(GString *fileName);

    // Writes the replacement of in (in itself when there is none) to out and
    // returns the number of code points written, at most size.
    int map(unsigned int in, unsigned int *out, int size);

  private:
    // Index of the first entry whose input is not less than in.
    int findSMap(unsigned int in);

    unsigned int page[256];  // direct answers for 0..255; all bits set: see sMap
    UnicodeRemappingEntry *sMap;
    int sMapLen;
    int sMapSize;
};

#endif
