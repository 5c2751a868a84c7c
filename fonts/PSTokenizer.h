// A small PostScript-style tokenizer for CMap programs: it splits the input
// into string, hexadecimal-string, bracket and regular tokens and skips white
// space and "%" comments.  Tokens come back raw (no escape decoding), which
// is all the CMap and ToUnicode readers need.
#ifndef VARN_PSTOKENIZER_H
#define VARN_PSTOKENIZER_H

// The next byte (0..255) of a character source, or -1 at its end.
typedef int (*PSTokenizerCharFunc)(void *data);

class PSTokenizer {
  public:
    PSTokenizer(PSTokenizerCharFunc getCharFuncA, void *dataA);

    PSTokenizer(const PSTokenizer &) = delete;
    PSTokenizer &operator=(const PSTokenizer &) = delete;

    // Reads the next token into buf (NUL-terminated, at most size - 1 bytes
    // kept; the rest of a longer token is consumed) and sets *length.
    // Returns 0, with an empty buffer, when the input ends before a token.
    int getToken(char *buf, int size, int *length);

  private:
    int lookChar();
    int getChar();

    PSTokenizerCharFunc getCharFunc;
    void *data;
    int charBuf;  // the pushed-back byte, -1 when none
};

#endif
