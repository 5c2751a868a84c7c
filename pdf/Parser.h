// Builds PDF objects from the lexer's tokens with two tokens of look-ahead:
// arrays, dictionaries, indirect references and stream objects (whose data
// is cut out of the file as a sub-stream, decrypted when needed and put
// behind the filters its dictionary names).
#ifndef VARN_PARSER_H
#define VARN_PARSER_H

#include <vector>

#include "pdf/Decrypt.h"
#include "pdf/Lexer.h"
#include "pdf/Object.h"

class XRef;

class Parser {
  public:
    // Takes the lexer over and reads the first two tokens.  Given a table,
    // the lexer must read that table's file: stream ends are looked up in it.
    Parser(XRef *xrefA, Lexer *lexerA, int allowStreamsA);

    ~Parser();

    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    // Parses one object into obj and returns obj.  fileKey null means no
    // decryption; objNum and objGen name the indirect object being read (they
    // select its decryption key); recursion is the nesting depth at which
    // parsing starts.  Arrays and dictionaries are built only below
    // objectRecursionLimit: deeper, "[" and "<<" come back as plain commands.
    // Each fetch of a reference counts one level too, so the chain of fetches
    // that a stream's /Length or /Filter can start stays bounded as well.
    Object *getObj(Object *obj, int simpleOnly = false, unsigned char *fileKey = nullptr,
                   CryptAlgorithm encAlgorithm = cryptRC4, int keyLength = 0, int objNum = 0,
                   int objGen = 0, int recursion = 0);

    // The lexer's current stream and its position; the interpreter reads inline
    // image data through them.
    Stream *getStream() { return lexer->getStream(); }
    FileOffset getPos() { return lexer->getPos(); }
    // Bytes read past the end of inline image data, to be lexed again.
    void unread(const char *bytes, int n) { lexer->unread(bytes, n); }

    // Moves the look-ahead one token on.  Right after the command "ID" it
    // consumes the one white-space byte that follows and stops lexing, so that
    // the raw image data is never tokenised.
    void shift();

    // Appends the position of every "endstream" read from str (the first
    // only, with firstOnly); strPos is the position of str's next byte.
    static void scanEndstreams(Stream *str, FileOffset strPos, int firstOnly,
                               std::vector<FileOffset> *found);

  private:
    Object *getArray(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                     int keyLength, int objNum, int objGen, int recursion);
    void getDictEntries(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                        int keyLength, int objNum, int objGen, int recursion);
    Object *getDict(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm, int keyLength,
                    int objNum, int objGen, int recursion);
    Object *getDecryptedString(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                               int keyLength, int objNum, int objGen);

    // Builds the stream whose dictionary is dict (taken over); null on failure,
    // with dict freed.
    Stream *makeStream(Object *dict, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                       int keyLength, int objNum, int objGen, int recursion);

    // The data length of a stream starting at pos, or -1 when neither the
    // reconstructed table nor a sound /Length gives one.
    FileOffset lookupStreamLength(Dict *dict, FileOffset pos, int recursion);

    // True when "endstream" follows, after at most 100 white-space bytes, at the
    // lexer's position.
    int checkEndstream();

    // The offset of the first "endstream" at or after pos in str, or -1.
    static FileOffset findEndstream(BaseStream *str, FileOffset pos);

    // Whether the stream's first filter is "Crypt" (its data is then not
    // decrypted here).
    static int hasCryptFilter(Dict *dict, int recursion);

    XRef *xref;
    Lexer *lexer;
    int allowStreams;
    Object buf1, buf2;
    int inlineImg;

    // Without a table (whose own index is used otherwise): the smallest
    // position from which a search for "endstream" came up
    // empty, or -1: a later search from there on cannot succeed either, and
    // skipping it keeps a run of broken streams from rescanning the file for
    // each one.  Positions count only within noEndstreamStr, the lexer stream
    // that was searched.
    FileOffset noEndstreamFrom;
    Stream *noEndstreamStr;
};

#endif
