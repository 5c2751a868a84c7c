// Common base of the font-file parsers: a byte buffer with bounds-checked
// readers.  A reader that would touch a byte outside the buffer clears the
// caller's ok flag and returns 0; it never sets the flag, so a caller sets it
// once, does a series of reads and tests it at the end.
#ifndef VARN_FOFIBASE_H
#define VARN_FOFIBASE_H

// Writers of font programs send their output through this callback: exact
// bytes, no terminating NUL, with the caller's stream pointer passed back.
typedef void (*FoFiOutputFunc)(void *stream, const char *data, int len);

class FoFiBase {
  public:
    // Reads through fileA; frees it with gfree in the destructor when
    // ownsDataA is set.
    FoFiBase(char *fileA, int lenA, int ownsDataA);
    virtual ~FoFiBase();

    FoFiBase(const FoFiBase &) = delete;
    FoFiBase &operator=(const FoFiBase &) = delete;

    // The whole file in a new gmalloc'ed buffer, or null when it cannot be
    // opened or read completely, or its size does not fit an int.
    static char *readFile(const char *fileName, int *fileLen);

    int getS8(int pos, int *ok);
    int getU8(int pos, int *ok);
    int getS16BE(int pos, int *ok);
    int getU16BE(int pos, int *ok);
    int getS32BE(int pos, int *ok);
    unsigned int getU32BE(int pos, int *ok);
    unsigned int getU32LE(int pos, int *ok);
    // size bytes, big-endian; a size of 0 or less gives 0.
    unsigned int getUVarBE(int pos, int size, int *ok);

    // True when [pos, pos + size) lies inside the buffer.
    int checkRegion(int pos, int size);

    const unsigned char *getFile() { return file; }
    int getLength() { return length; }

  protected:
    // Replaces the buffer the readers use (e.g. after joining PFB segments);
    // the old one is freed when it was owned.
    void replaceData(char *fileA, int lenA, int ownsDataA);

    const unsigned char *file;  // what the readers use
    char *fileData;             // what the destructor frees when ownsData
    int length;
    int ownsData;
};

#endif
