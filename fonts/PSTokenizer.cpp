#include "fonts/PSTokenizer.h"

// Character classes: 0 regular, 1 white space, 2 delimiter.
// clang-format off
static const unsigned char specialChars[256] = {
    1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0,  // 0x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 1x
    1, 0, 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 2,  // 2x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0,  // 3x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 4x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0,  // 5x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 6x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0,  // 7x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 8x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 9x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // ax
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // bx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // cx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // dx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // ex
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   // fx
};
// clang-format on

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
            if (c == ')' && !backslash) {
                break;
            }
            // A backslash escapes only the byte right after it, itself included.
            backslash = c == '\\' && !backslash;
        }
    } else if (c == '<') {
        while ((c = lookChar()) >= 0) {
            getChar();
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
