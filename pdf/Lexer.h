// Splits the bytes of a PDF file, an object stream or a page's content
// streams into tokens, each delivered as an Object: numbers, strings, names,
// booleans, null, commands (operators, keywords and the delimiters "[", "]",
// "<<", ">>"), end of input and an error token for an illegal byte.
#ifndef VARN_LEXER_H
#define VARN_LEXER_H

#include "pdf/Object.h"
#include "pdf/Stream.h"

class XRef;
class Array;

class Lexer {
  public:
    // One more than the longest command word; names and strings longer than
    // the buffer continue in a GString.
    static constexpr int tokBufSize = 128;

    // Reads the one stream str, which the lexer takes over.
    Lexer(XRef *xref, Stream *str);

    // Reads obj, a stream or an array of streams one after another.  An array
    // is used in place, so the caller keeps obj alive while the lexer lives.
    Lexer(XRef *xref, Object *obj);

    ~Lexer();

    Lexer(const Lexer &) = delete;
    Lexer &operator=(const Lexer &) = delete;

    // The next token; returns obj.
    Object *getObj(Object *obj);

    // Reads up to and including the next LF, CR or CR LF; returns the last byte
    // read, or EOF at the end of the input.
    int skipToNextLine();

    // Reads until the end of the last stream.
    void skipToEOF();

    // The next byte, moving on to the following stream at the end of the
    // current one; EOF only after the last stream.
    int getChar() {
        if (pendingPos < pendingLen) {
            return (unsigned char)pending[pendingPos++];
        }
        int c;
        while (curStream) {
            if ((c = curStream->getChar()) != EOF) {
                return c;
            }
            nextStream();
        }
        return EOF;
    }

    // The next byte of the current stream only: EOF at its end even when more
    // streams follow, so no number, name or command spans two streams.
    int lookChar() {
        if (pendingPos < pendingLen) {
            return (unsigned char)pending[pendingPos];
        }
        return curStream ? curStream->lookChar() : EOF;
    }

    // Delivers up to maxPending bytes again before the rest of the input: the
    // interpreter hands back the few bytes it read past the end of an inline
    // image.
    void unread(const char *bytes, int n);
    static constexpr int maxPending = 32;

    FileOffset getPos() { return curStream ? curStream->getPos() : -1; }

    void setPos(FileOffset pos, int dir = 0) {
        if (curStream) {
            curStream->setPos(pos, dir);
        }
    }

    // The stream being read, or null once every stream has been consumed.
    Stream *getStream() { return curStream; }

    // PDF white space: 0x00, 0x09, 0x0A, 0x0C, 0x0D and 0x20.
    static int isSpace(int c);

  private:
    // Closes and drops the current stream and opens the next one, if any.
    void nextStream();

    // Makes element streamIndex of streams (or the first stream after it)
    // current, skipping elements that are not streams.
    void openStream();

    Object *getNumber(int c, Object *obj);
    Object *getLiteralString(Object *obj);
    Object *getHexString(Object *obj);
    Object *getName(Object *obj);
    Object *getCommand(int c, Object *obj);

    Array *streams;
    int streamIndex;
    Object curStr;
    int freeArray;
    char tokBuf[tokBufSize];

    // curStr's stream, or null when curStr is objNone; kept for the per-byte
    // paths.
    Stream *curStream;

    char pending[maxPending];
    int pendingPos = 0, pendingLen = 0;
};

#endif
