// Output encodings of extracted text: a UnicodeMap turns one code point into
// the bytes of an encoding.  A map is read from a file, built over a static
// range table, or a function.  Maps are immutable once built and shared
// through an atomic reference count; UnicodeMapCache keeps the four
// file-based maps used last.
#ifndef VARN_UNICODEMAP_H
#define VARN_UNICODEMAP_H

#include <atomic>
#include <cstdio>

class GString;

enum UnicodeMapKind {
    unicodeMapUser = 0,      // read from a file; owns its ranges
    unicodeMapResident = 1,  // over a static range table
    unicodeMapFunc = 2       // a function
};

// Writes the bytes of u into buf and returns their count; 0 when u cannot be
// encoded or does not fit in bufSize bytes.
typedef int (*UnicodeMapFunc)(unsigned int u, char *buf, int bufSize);

// Code points start..end (inclusive) map to code + (u - start), written
// big-endian in nBytes bytes.
struct UnicodeMapRange {
    unsigned int start;
    unsigned int end;
    unsigned int code;
    int nBytes;
};

#define unicodeMapExtMaxBytes 16

// One code point whose output is longer than a range can hold.
struct UnicodeMapExt {
    unsigned int u;
    char code[unicodeMapExtMaxBytes];
    int nBytes;
};

class UnicodeMap {
  public:
    // Reads a map file that the configuration opened for the encoding, and
    // closes it.  A null file means none is configured: reported, and null
    // is returned.  The new map has one reference.
    static UnicodeMap *parse(GString *encodingName, FILE *f);

    // Reads the hexadecimal number at the start of s (an optional "0x"
    // prefix, then at most maxDigits digits; maxDigits < 0 means any
    // number), keeping the low 32 bits.  0 when s does not start with a
    // digit.  Also reads the "%x" numbers of the ToUnicode files.
    static int readHex(const char *s, int maxDigits, unsigned int *val);

    // An empty file-based map; takes the name over.
    UnicodeMap(GString *encodingName);
    // A resident map over a static table, which is not copied.
    UnicodeMap(const char *encodingName, int outputIsUnicode, const UnicodeMapRange *ranges,
               int len);
    // A map that calls func for every code point.
    UnicodeMap(const char *encodingName, int outputIsUnicode, UnicodeMapFunc func);

    ~UnicodeMap();

    UnicodeMap(const UnicodeMap &) = delete;
    UnicodeMap &operator=(const UnicodeMap &) = delete;

    void incRefCnt();
    // Deletes the map when the last reference goes.
    void decRefCnt();

    GString *getEncodingName() { return encodingName; }
    UnicodeMapKind getKind() { return kind; }

    // 1 when the output is itself a Unicode encoding (UTF-8, UCS-2).
    int outputIsUnicode() { return unicodeOutput; }

    // 1 when the encoding names are equal byte for byte.
    int match(GString *encodingNameA);

    // The number of bytes written to buf; 0 when u has no code in this
    // encoding or its code does not fit in bufSize bytes.
    int mapUnicode(unsigned int u, char *buf, int bufSize);

  private:
    void addRange(unsigned int start, unsigned int end, unsigned int code, int nBytes);
    UnicodeMapExt *addExt();
    int parseLine(char *line);

    GString *encodingName;
    UnicodeMapKind kind;
    int unicodeOutput;
    const UnicodeMapRange *ranges;  // resident table, or userRanges
    UnicodeMapRange *userRanges;    // owned, file-based maps only
    int rangesSize;                 // room in userRanges
    UnicodeMapFunc func;
    int len;
    UnicodeMapExt *eMaps;
    int eMapsLen;
    int eMapsSize;
    std::atomic<int> refCnt;
};

//------------------------------------------------------------------------

// Opens the map file configured for an encoding; null when there is none.
typedef FILE *(*UnicodeMapFileOpener)(void *data, GString *encodingName);

// The four file-based maps used last, most recent first.  No lock of its
// own: the owner serialises the calls.
class UnicodeMapCache {
  public:
    // opener finds the file of a map that is not cached yet; without one
    // every miss is reported as an encoding without a map file.
    UnicodeMapCache(UnicodeMapFileOpener opener = nullptr, void *openerData = nullptr);
    ~UnicodeMapCache();

    UnicodeMapCache(const UnicodeMapCache &) = delete;
    UnicodeMapCache &operator=(const UnicodeMapCache &) = delete;

    // The map of the encoding with one reference for the caller, reading its
    // file on a miss; null when it cannot be had (nothing is cached then).
    UnicodeMap *getUnicodeMap(GString *encodingName);

  private:
    static const int cacheSize = 4;

    UnicodeMap *cache[cacheSize];
    UnicodeMapFileOpener opener;
    void *openerData;
};

#endif
