// Tells what kind of font program a file, a memory buffer or a byte stream
// holds, reading only the first bytes (and, for OpenType, the table
// directory and the start of the CFF table).  Never reports messages.
#ifndef VARN_FOFIIDENTIFIER_H
#define VARN_FOFIIDENTIFIER_H

class GList;

enum FontFileFormat {
    fontFilePFA,                 // 0
    fontFilePFB,                 // 1
    fontFileCFF8Bit,             // 2
    fontFileCFFCID,              // 3
    fontFileTrueType,            // 4
    fontFileTrueTypeCollection,  // 5
    fontFileOpenTypeCFF8Bit,     // 6
    fontFileOpenTypeCFFCID,      // 7
    fontFileDfont,               // 8
    fontFileUnknown,             // 9
    fontFileError                // 10
};

class FoFiIdentifier {
  public:
    static FontFileFormat identifyMem(const char *file, int len);
    // fontFileError when the file does not open.
    static FontFileFormat identifyFile(const char *fileName);
    // getChar returns the next byte of the stream, or a negative value at
    // its end; the stream is read forward only, and only as far as needed.
    static FontFileFormat identifyStream(int (*getChar)(void *data), void *data);

    // The face names of a TrueType collection or a Mac dfont file: a new
    // list of new GStrings that the caller frees, or null.
    static GList *getFontList(const char *fileName);
};

#endif
