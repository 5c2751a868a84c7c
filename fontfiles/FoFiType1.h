// Reader of Type 1 font programs in PFA or PFB form.  Only the clear-text
// header is looked at (font name, built-in encoding, font matrix); the
// encrypted portion is never decrypted.  The header is scanned on the first
// query, so a caller that releases the font bytes asks for the name or the
// encoding first.  Nothing here fails or reports messages.
#ifndef VARN_FOFITYPE1_H
#define VARN_FOFITYPE1_H

#include "fontfiles/FoFiBase.h"

class FoFiType1 : public FoFiBase {
  public:
    // Over the caller's bytes, which are neither copied nor freed (unless a
    // PFB has to be joined, which gives the object a buffer of its own).
    // Never null.
    static FoFiType1 *make(char *fileA, int lenA);
    // Reads and owns the whole file; null when it cannot be read.
    static FoFiType1 *load(const char *fileName);

    FoFiType1(char *fileA, int lenA, int freeFileDataA);
    ~FoFiType1() override;

    // The font name, owned by the object; null when the header has none.
    char *getName();
    // 256 glyph names (entries may be null), owned by the object or the
    // shared standard table; null when no encoding was recognised.
    const char *const *getEncoding();
    void getFontMatrix(double *mat);

    // Writes the whole font with its encoding replaced by newEncoding (256
    // entries, null for unassigned codes).
    void writeEncoded(const char **newEncoding, FoFiOutputFunc outputFunc, void *outputStream);

    // The start of the line after the one at line; null when line is not
    // inside the data or its line is the last.
    const char *getNextLine(const char *line);

  private:
    void undoPFB();
    void parse();
    const char *parseEncodingEntries(const char *line);
    void readEncodingLine(const char *p);
    void readFontMatrix(const char *line);

    int startsWith(const char *p, const char *prefix);
    // Copies up to n bytes from p (fewer at the end of the data) into buf,
    // which holds n + 1 bytes, and NUL-terminates it.  Returns the count.
    int copyBytes(const char *p, int n, char *buf);
    const char *findDef(const char *p);
    // Where the font goes on after the encoding defined at line; null when
    // its end cannot be found.
    const char *skipEncoding(const char *line);
    void writeBytes(const char *from, const char *to, FoFiOutputFunc outputFunc,
                    void *outputStream);

    const char *dataStart() { return (const char *)file; }
    const char *dataEnd() { return (const char *)file + length; }

    char *name;
    const char *const *encoding;  // ownEncoding, the standard table, or null
    char **ownEncoding;
    double fontMatrix[6];
    int parsed;
};

#endif
