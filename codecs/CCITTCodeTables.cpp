/*
 * Expands lists of fax code words into direct lookup tables, so that a fixed-width window of bits
 * used as an index yields the length and value of the code it starts with. The tables are built
 * once, on the first call of ccittCodeTables(): each is cleared to an invalid mark, then each code
 * is written to all the entries whose leading bits match it. White and black codes are split over
 * several tables by length and leading zeros, which keeps the tables small. The same lists are
 * also handed out unexpanded, by run length.
 */
#include "codecs/CCITTCodeTables.h"

namespace {

// The code bits are right-aligned, so the length is needed to tell leading zeros: 0x07 with length
// 4 is 0111, with length 5 it is 00111.
typedef CCITTCodeWord FaxCode;

// clang-format off
const FaxCode twoDimCodes[] = {
    {0x1, 4, twoDimPass},   {0x1, 3, twoDimHoriz},  {0x1, 1, twoDimVert0},
    {0x3, 3, twoDimVertR1}, {0x2, 3, twoDimVertL1}, {0x03, 6, twoDimVertR2},
    {0x02, 6, twoDimVertL2}, {0x03, 7, twoDimVertR3}, {0x02, 7, twoDimVertL3},
};

// White terminating codes 0..63 and make-up codes 64..1728.
const FaxCode whiteCodes[] = {
    {0x35, 8, 0},  {0x07, 6, 1},  {0x07, 4, 2},  {0x08, 4, 3},  {0x0b, 4, 4},  {0x0c, 4, 5},
    {0x0e, 4, 6},  {0x0f, 4, 7},  {0x13, 5, 8},  {0x14, 5, 9},  {0x07, 5, 10}, {0x08, 5, 11},
    {0x08, 6, 12}, {0x03, 6, 13}, {0x34, 6, 14}, {0x35, 6, 15}, {0x2a, 6, 16}, {0x2b, 6, 17},
    {0x27, 7, 18}, {0x0c, 7, 19}, {0x08, 7, 20}, {0x17, 7, 21}, {0x03, 7, 22}, {0x04, 7, 23},
    {0x28, 7, 24}, {0x2b, 7, 25}, {0x13, 7, 26}, {0x24, 7, 27}, {0x18, 7, 28}, {0x02, 8, 29},
    {0x03, 8, 30}, {0x1a, 8, 31}, {0x1b, 8, 32}, {0x12, 8, 33}, {0x13, 8, 34}, {0x14, 8, 35},
    {0x15, 8, 36}, {0x16, 8, 37}, {0x17, 8, 38}, {0x28, 8, 39}, {0x29, 8, 40}, {0x2a, 8, 41},
    {0x2b, 8, 42}, {0x2c, 8, 43}, {0x2d, 8, 44}, {0x04, 8, 45}, {0x05, 8, 46}, {0x0a, 8, 47},
    {0x0b, 8, 48}, {0x52, 8, 49}, {0x53, 8, 50}, {0x54, 8, 51}, {0x55, 8, 52}, {0x24, 8, 53},
    {0x25, 8, 54}, {0x58, 8, 55}, {0x59, 8, 56}, {0x5a, 8, 57}, {0x5b, 8, 58}, {0x4a, 8, 59},
    {0x4b, 8, 60}, {0x32, 8, 61}, {0x33, 8, 62}, {0x34, 8, 63},
    {0x1b, 5, 64},   {0x12, 5, 128},  {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},
    {0x37, 8, 384},  {0x64, 8, 448},  {0x65, 8, 512},  {0x68, 8, 576},  {0x67, 8, 640},
    {0xcc, 9, 704},  {0xcd, 9, 768},  {0xd2, 9, 832},  {0xd3, 9, 896},  {0xd4, 9, 960},
    {0xd5, 9, 1024}, {0xd6, 9, 1088}, {0xd7, 9, 1152}, {0xd8, 9, 1216}, {0xd9, 9, 1280},
    {0xda, 9, 1344}, {0xdb, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9a, 9, 1600},
    {0x18, 6, 1664}, {0x9b, 9, 1728},
};

// Black terminating codes 0..63 and make-up codes 64..1728.
const FaxCode blackCodes[] = {
    {0x37, 10, 0},  {0x02, 3, 1},   {0x03, 2, 2},   {0x02, 2, 3},   {0x03, 3, 4},
    {0x03, 4, 5},   {0x02, 4, 6},   {0x03, 5, 7},   {0x05, 6, 8},   {0x04, 6, 9},
    {0x04, 7, 10},  {0x05, 7, 11},  {0x07, 7, 12},  {0x04, 8, 13},  {0x07, 8, 14},
    {0x18, 9, 15},  {0x17, 10, 16}, {0x18, 10, 17}, {0x08, 10, 18}, {0x67, 11, 19},
    {0x68, 11, 20}, {0x6c, 11, 21}, {0x37, 11, 22}, {0x28, 11, 23}, {0x17, 11, 24},
    {0x18, 11, 25}, {0xca, 12, 26}, {0xcb, 12, 27}, {0xcc, 12, 28}, {0xcd, 12, 29},
    {0x68, 12, 30}, {0x69, 12, 31}, {0x6a, 12, 32}, {0x6b, 12, 33}, {0xd2, 12, 34},
    {0xd3, 12, 35}, {0xd4, 12, 36}, {0xd5, 12, 37}, {0xd6, 12, 38}, {0xd7, 12, 39},
    {0x6c, 12, 40}, {0x6d, 12, 41}, {0xda, 12, 42}, {0xdb, 12, 43}, {0x54, 12, 44},
    {0x55, 12, 45}, {0x56, 12, 46}, {0x57, 12, 47}, {0x64, 12, 48}, {0x65, 12, 49},
    {0x52, 12, 50}, {0x53, 12, 51}, {0x24, 12, 52}, {0x37, 12, 53}, {0x38, 12, 54},
    {0x27, 12, 55}, {0x28, 12, 56}, {0x58, 12, 57}, {0x59, 12, 58}, {0x2b, 12, 59},
    {0x2c, 12, 60}, {0x5a, 12, 61}, {0x66, 12, 62}, {0x67, 12, 63},
    {0x0f, 10, 64},   {0xc8, 12, 128},  {0xc9, 12, 192},  {0x5b, 12, 256},  {0x33, 12, 320},
    {0x34, 12, 384},  {0x35, 12, 448},  {0x6c, 13, 512},  {0x6d, 13, 576},  {0x4a, 13, 640},
    {0x4b, 13, 704},  {0x4c, 13, 768},  {0x4d, 13, 832},  {0x72, 13, 896},  {0x73, 13, 960},
    {0x74, 13, 1024}, {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280},
    {0x53, 13, 1344}, {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5a, 13, 1536}, {0x5b, 13, 1600},
    {0x64, 13, 1664}, {0x65, 13, 1728},
};

// Extended make-up codes, shared by both colours, and end-of-line.
const FaxCode extendedCodes[] = {
    {0x08, 11, 1792}, {0x0c, 11, 1856}, {0x0d, 11, 1920}, {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1c, 12, 2368},
    {0x1d, 12, 2432}, {0x1e, 12, 2496}, {0x1f, 12, 2560}, {0x01, 12, ccittEOLValue},
};
// clang-format on

// Stores code in every entry of a table indexed by a window of windowBits
// bits whose leading bits are the code, less indexBase.
void place(CCITTCode *table, const FaxCode &code, int windowBits, int indexBase) {
    // The bits after the code are free, so it fills 2^spread entries: white 0x07 of 4 bits in a
    // 9-bit window has spread 5 and fills 224 to 255. The code must not be longer than the window,
    // or the shift count goes negative.
    int spread = windowBits - code.len;
    int first = (code.code << spread) - indexBase;
    for (int i = 0; i < (1 << spread); ++i) {
        table[first + i].bits = code.len;
        table[first + i].n = code.value;
    }
}

// A length of -1 marks windows that start with no known code; in twoDimTab1 entries 0 and 1 keep
// it.
void clear(CCITTCode *table, int n) {
    for (int i = 0; i < n; ++i) {
        table[i].bits = -1;
        table[i].n = 0;
    }
}

// The codes over 9 bits are all extended ones starting with seven zeros, so their 12-bit windows
// stay below 32, the size of whiteTab1.
void placeWhite(CCITTCodeTables &t, const FaxCode &code) {
    if (code.len <= 9) {
        place(t.whiteTab2, code, 9, 0);
    } else {
        place(t.whiteTab1, code, 12, 0);
    }
}

void placeBlack(CCITTCodeTables &t, const FaxCode &code) {
    // Six leading zeros leave 7 free bits of the 13-bit window, hence 128 entries. The 13-bit
    // codes all pass this test, so none reaches the 12-bit window below.
    if (code.len >= 7 && (code.code >> (code.len - 6)) == 0) {
        place(t.blackTab1, code, 13, 0);
    } else if (code.len >= 7) {
        // A one among the first six bits puts the 12-bit window at 64 or above, and the base of 64
        // drops that unused start. Code 0x07 of 7 bits covers windows 224 to 255, stored at 160 to
        // 191, the end of the table.
        place(t.blackTab2, code, 12, 64);
    } else {
        place(t.blackTab3, code, 6, 0);
    }
}

CCITTCodeTables buildTables() {
    CCITTCodeTables t;
    // Clearing comes first because t starts uninitialized and placing writes only the entries that
    // codes cover.
    clear(t.twoDimTab1, 128);
    clear(t.whiteTab1, 32);
    clear(t.whiteTab2, 512);
    clear(t.blackTab1, 128);
    clear(t.blackTab2, 192);
    clear(t.blackTab3, 64);
    for (const FaxCode &c : twoDimCodes) {
        place(t.twoDimTab1, c, 7, 0);
    }
    for (const FaxCode &c : whiteCodes) {
        placeWhite(t, c);
    }
    for (const FaxCode &c : blackCodes) {
        placeBlack(t, c);
    }
    // These go into both colours' tables; end-of-line, for one, lands at entry 1 of whiteTab1 and
    // entries 2 and 3 of blackTab1.
    for (const FaxCode &c : extendedCodes) {
        placeWhite(t, c);
        placeBlack(t, c);
    }
    return t;
}

}  // namespace

const CCITTCodeTables &ccittCodeTables() {
    static const CCITTCodeTables tables = buildTables();
    return tables;
}

// Both lists hold 91 codes in run order: runs 0 to 63 sit at their own index, and make-up run 64 *
// k at 63 + k, so 1728 is at 90. The arrays are static and must not be freed.
const CCITTCodeWord *ccittRunCodes(bool black, int *n) {
    *n = black ? (int)(sizeof(blackCodes) / sizeof(blackCodes[0]))
               : (int)(sizeof(whiteCodes) / sizeof(whiteCodes[0]));
    return black ? blackCodes : whiteCodes;
}

// The last of the 14 entries is end-of-line, not a run; run 1792 + 64 * i is at index i, up to
// 2560 at 12.
const CCITTCodeWord *ccittExtendedCodes(int *n) {
    *n = (int)(sizeof(extendedCodes) / sizeof(extendedCodes[0]));
    return extendedCodes;
}
