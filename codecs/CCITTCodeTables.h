// The run-length and mode code tables of Group 3 and Group 4 fax coding, in
// lookup-table form.  The CCITT fax decoder and the JBIG2 MMR decoder read
// the same tables.
//
// Each entry is {code length in bits, value}; a length of -1 marks a bit
// pattern that is no code.  Run values are run lengths (make-up codes 64 and
// above); the end-of-line code 000000000001 has value -2.
#ifndef VARN_CCITTCODETABLES_H
#define VARN_CCITTCODETABLES_H

struct CCITTCode {
    short bits;
    short n;
};

// Values of the two-dimensional mode codes.
enum CCITTTwoDimMode {
    twoDimPass = 0,
    twoDimHoriz = 1,
    twoDimVert0 = 2,
    twoDimVertR1 = 3,
    twoDimVertL1 = 4,
    twoDimVertR2 = 5,
    twoDimVertL2 = 6,
    twoDimVertR3 = 7,
    twoDimVertL3 = 8
};

const int ccittEOLValue = -2;

struct CCITTCodeTables {
    // Indexed by the next 7 bits.
    CCITTCode twoDimTab1[128];
    // Indexed by a 12-bit window whose top 7 bits are 0: the 11- and 12-bit
    // extended make-up codes (1792..2560) and the end-of-line code.
    CCITTCode whiteTab1[32];
    // Indexed by the next 9 bits: every other white code.
    CCITTCode whiteTab2[512];
    // Indexed by a 13-bit window whose top 6 bits are 0: black codes of 10 to
    // 13 bits starting with six 0s, the extended make-up codes and
    // end-of-line.
    CCITTCode blackTab1[128];
    // Indexed by a 12-bit window minus 64, for window values 64..255: black
    // codes of 7 to 12 bits starting with 0000.
    CCITTCode blackTab2[192];
    // Indexed by the next 6 bits: black codes of 2 to 6 bits.
    CCITTCode blackTab3[64];
};

// The tables, built on first use (thread-safe) and never changed.
const CCITTCodeTables &ccittCodeTables();

// One code word: its bits right-aligned, its length and its value.
struct CCITTCodeWord {
    unsigned short code;
    short len;
    short value;
};

// The code words the tables are built from, for encoders: the terminating
// codes 0..63 then the make-up codes 64..1728 of one colour (91 words), and
// the extended make-up codes 1792..2560 shared by both colours followed by
// end-of-line (14 words).
const CCITTCodeWord *ccittRunCodes(bool black, int *n);
const CCITTCodeWord *ccittExtendedCodes(int *n);

#endif
