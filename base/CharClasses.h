#ifndef VARN_CHARCLASSES_H
#define VARN_CHARCLASSES_H

// The byte classes and hex digits shared by every tokenizer of PDF and
// PostScript syntax (objects, content streams, CMaps, font programs).

// Byte classes: 1 white space, 2 delimiter, 0 regular.
extern const unsigned char specialChars[256];

// The value of a hex digit (either case), or -1 for any other byte.
inline int hexDigitValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

#endif
