// Conversions between Unicode code points and their UTF-8 and UTF-16 forms.
#ifndef VARN_UTF8_H
#define VARN_UTF8_H

class GString;

// Writes the UTF-8 form of c (1 to 4 bytes) into buf and returns its length;
// 0, with nothing written, when c is above U+10FFFF or buf is too small.
int mapUTF8(unsigned int c, char *buf, int bufSize);

// Writes c as two bytes, high byte first; 0 when c is above U+FFFF or buf
// holds fewer than 2 bytes.
int mapUCS2(unsigned int c, char *buf, int bufSize);

// Decodes the UTF-8 sequence at byte *i of s into *c and advances *i.  A lead
// byte whose continuation bytes are missing or malformed is taken as the code
// point itself, one byte consumed.  False, with nothing changed, when *i is
// at or past the end.
int getUTF8(GString *s, int *i, unsigned int *c);

// Decode one UTF-16 unit or surrogate pair at byte *i of s and advance *i.
// An unpaired surrogate gives U+FFFD and consumes only its own unit.  False
// when fewer than 2 bytes remain.
int getUTF16BE(GString *s, int *i, unsigned int *c);
int getUTF16LE(GString *s, int *i, unsigned int *c);

#endif
