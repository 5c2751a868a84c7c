/*
 * Reads bytes one at a time from a callback and cuts them into tokens with one byte of lookahead.
 * getToken decides with lookChar and consumes with getChar. The byte that ends a regular token is
 * only looked at, so it stays in charBuf and starts the next call's work.
 */
#include "fonts/PSTokenizer.h"

#include "base/CharClasses.h"

PSTokenizer::PSTokenizer(PSTokenizerCharFunc getCharFuncA, void *dataA)
    : getCharFunc(getCharFuncA), data(dataA), charBuf(-1) {}

int PSTokenizer::getToken(char *buf, int size, int *length) {
    *length = 0;
    if (size < 1) {
        return 0;
    }
    buf[0] = '\0';

    // White space and comments.
    int c;
    while (true) {
        c = lookChar();
        if (c < 0) {
            return 0;
        }
        if (c == '%') {
            do {
                c = getChar();
            } while (c >= 0 && c != '\n' && c != '\r');
        } else if (specialChars[c] == 1) {
            getChar();
        } else {
            break;
        }
    }

    // One byte is held back for the terminator. With size 1 a token is still consumed and 1
    // returned, but *length is 0.
    int limit = size - 1;
    int i = 0;
    c = getChar();
    if (i < limit) {
        buf[i++] = (char)c;
    }
    if (c == '(') {
        int backslash = 0;
        while ((c = lookChar()) >= 0) {
            if (i < limit) {
                buf[i++] = (char)c;
            }
            getChar();
            // In (a\)b) the first ")" follows a backslash and is kept as text; the second ends the
            // token.
            if (c == ')' && !backslash) {
                break;
            }
            // A backslash escapes only the byte right after it, itself included.
            backslash = c == '\\' && !backslash;
        }
    } else if (c == '<') {
        while ((c = lookChar()) >= 0) {
            getChar();
            // White space inside is dropped, so <00 41> comes back as <0041>.
            if (specialChars[c] != 1 && i < limit) {
                buf[i++] = (char)c;
            }
            if (c == '>') {
                break;
            }
        }
    } else if (c != '[' && c != ']') {
        while ((c = lookChar()) >= 0 && specialChars[c] == 0) {
            getChar();
            if (i < limit) {
                buf[i++] = (char)c;
            }
        }
    }
    buf[i] = '\0';
    *length = i;
    return 1;
}

int PSTokenizer::lookChar() {
    // A negative charBuf means "nothing held" as well as end of input, so after the end each
    // further look asks the source again.
    if (charBuf < 0) {
        charBuf = (*getCharFunc)(data);
        if (charBuf > 0xff) {
            charBuf &= 0xff;  // a source is meant to deliver bytes; keep table lookups in range
        }
    }
    return charBuf;
}

int PSTokenizer::getChar() {
    int c = charBuf;
    if (c < 0) {
        c = (*getCharFunc)(data);
        if (c > 0xff) {
            c &= 0xff;
        }
    } else {
        charBuf = -1;
    }
    return c;
}
