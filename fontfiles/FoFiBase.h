// Common base of the font-file parsers: a byte buffer with bounds-checked
// readers.  A reader that would touch a byte outside the buffer clears the
// caller's ok flag and returns 0; it never sets the flag, so a caller sets it
// once, does a series of reads and tests it at the end.
#ifndef VARN_FOFIBASE_H
#define VARN_FOFIBASE_H

// Writers of font programs send their output through this callback: exact
// bytes, no terminating NUL, with the caller's stream pointer passed back.
typedef void (*FoFiOutputFunc)(void *stream, const char *data, int len);

class GString;

// Text and bytes of a font writer on their way to the output callback.
class FoFiOutput {
  public:
    FoFiOutput(FoFiOutputFunc funcA, void *streamA) : func(funcA), stream(streamA) {}

    // Empty pieces are not handed to the callback.
    void write(const char *data, int len) {
        if (len > 0) {
            (*func)(stream, data, len);
        }
    }
    void write(const char *text);
    void write(GString *s);
    // Text built by the library's format language.
    void writef(const char *fmt, ...);
    // A name taken from a font or a caller, made safe to follow "/".
    void writeName(const char *name);
    // Text for a "%" comment line: a line break in it cannot end the comment.
    void writeComment(const char *text);

    // name with every byte a PostScript name cannot hold (white space,
    // delimiters, control and non-ASCII bytes) written as "#" and two hex
    // digits; ordinary names come out unchanged.
    static GString *psName(const char *name);

    FoFiOutputFunc getFunc() { return func; }
    void *getStream() { return stream; }

  private:
    FoFiOutputFunc func;
    void *stream;
};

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

    // Big-endian stores for the writers' generated tables.
    static void putU16BE(unsigned char *p, unsigned int v);
    static void putU32BE(unsigned char *p, unsigned int v);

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
