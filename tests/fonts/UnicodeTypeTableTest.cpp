/*
 * Checks the character tables behind text direction, word tests, case folding and bracket pairing.
 * The direction predicates are first folded into one class letter, which lets whole ranges be
 * compared with a small table of expected letters. The combined predicates, lower-casing and
 * bracket lookups are then tested on chosen code points, including values beyond U+FFFF and the
 * largest unsigned value. A final sweep over the basic plane checks that bracket pairing is
 * symmetric.
 */
#include "fonts/UnicodeTypeTable.h"

#include <gtest/gtest.h>

namespace {

// The class letter the predicates agree on: 'L', 'R', '#', '.', 'M' or 'N'.
char classOf(unsigned int c) {
    int l = unicodeTypeL(c), r = unicodeTypeR(c), d = unicodeTypeDigit(c);
    int s = unicodeTypeNumSep(c), m = unicodeTypeCombiningMark(c);
    // The sum works as a count of matching classes because each predicate is expected to give 0 or
    // 1. A code point in two classes would give 2 and fail here, before the chain below hides the
    // overlap by taking the first match.
    EXPECT_LE(l + r + d + s + m, 1) << std::hex << c;
    return l ? 'L' : r ? 'R' : d ? '#' : s ? '.' : m ? 'M' : 'N';
}

// Both ends are inclusive, so a single code point is written with first equal to last.
struct ClassRange {
    unsigned int first, last;
    char cls;
};

}  // namespace

TEST(UnicodeTypeTable, ClassesOfTellingRanges) {
    const ClassRange cases[] = {
        // Latin-1
        {0x0000, 0x0022, 'N'},
        {0x0023, 0x0025, '.'},
        {0x0026, 0x002a, 'N'},
        {0x002b, 0x002f, '.'},
        {0x0030, 0x0039, '#'},
        {0x003a, 0x003a, '.'},
        {0x003b, 0x0040, 'N'},
        {0x0041, 0x005a, 'L'},
        {0x005b, 0x0060, 'N'},
        {0x0061, 0x007a, 'L'},
        {0x007b, 0x009f, 'N'},
        {0x00a0, 0x00a0, '.'},
        {0x00a1, 0x00a1, 'N'},
        {0x00a2, 0x00a5, '.'},
        {0x00aa, 0x00aa, 'L'},
        {0x00b0, 0x00b1, '.'},
        {0x00b2, 0x00b3, '#'},
        {0x00b9, 0x00b9, '#'},
        {0x00b5, 0x00b5, 'L'},
        {0x00ba, 0x00ba, 'L'},
        {0x00c0, 0x00d6, 'L'},
        {0x00d7, 0x00d7, 'N'},
        {0x00d8, 0x00f6, 'L'},
        {0x00f7, 0x00f7, 'N'},
        {0x00f8, 0x00ff, 'L'},
        // combining marks
        {0x0300, 0x036f, 'M'},
        {0x0591, 0x05bd, 'M'},
        // Hebrew and Arabic letters, Arabic digits and separators
        {0x05d0, 0x05ea, 'R'},
        {0x0600, 0x0605, '#'},
        {0x0627, 0x063a, 'R'},
        {0x0660, 0x0669, '#'},
        {0x066a, 0x066a, '.'},
        {0x06f0, 0x06f9, '#'},
        // explicit direction controls
        {0x200e, 0x200e, 'L'},
        {0x200f, 0x200f, 'R'},
        {0x202a, 0x202a, 'L'},
        {0x202b, 0x202b, 'R'},
        {0x202c, 0x202c, 'N'},
        {0x202d, 0x202d, 'L'},
        {0x202e, 0x202e, 'R'},
        // whole pages: CJK, box drawing, Arabic presentation forms
        {0x4e00, 0x4eff, 'L'},
        {0x2500, 0x25ff, 'N'},
        {0xfc00, 0xfcff, 'R'},
        // full-width digits
        {0xff10, 0xff19, '#'},
    };
    for (const ClassRange &r : cases) {
        for (unsigned int c = r.first; c <= r.last; ++c) {
            EXPECT_EQ(classOf(c), r.cls) << "U+" << std::hex << c;
        }
    }
}

TEST(UnicodeTypeTable, UnassignedCodePointsTakeTheirDefaultClass) {
    EXPECT_EQ(classOf(0x05ff), 'R');  // unassigned in the Hebrew block
    EXPECT_EQ(classOf(0x07bf), 'R');  // unassigned in the Thaana block (Arabic letter)
    EXPECT_EQ(classOf(0x20cf), '.');  // unassigned in the currency block
    EXPECT_EQ(classOf(0x0378), 'L');
}

TEST(UnicodeTypeTable, CombinedPredicates) {
    struct Case {
        unsigned int c;
        int num, alphaNum, word;
    };
    // The rows separate the three predicates. A comma is a number separator, so it counts as
    // numeric and alphanumeric but not as part of a word. A combining mark such as U+0301 is the
    // reverse: part of a word, yet not alphanumeric. Digits satisfy all three.
    const Case cases[] = {
        {',', 1, 1, 0},     {'5', 1, 1, 1},     {'a', 0, 1, 1},        {' ', 0, 0, 0},
        {0x0301, 0, 0, 1},  {0x05d0, 0, 1, 1},  {0x0661, 1, 1, 1},     {0x00a3, 1, 1, 0},
        {0x10000, 0, 0, 0}, {0x1f600, 0, 0, 0}, {0xffffffff, 0, 0, 0},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(unicodeTypeNum(t.c), t.num) << std::hex << t.c;
        EXPECT_EQ(unicodeTypeAlphaNum(t.c), t.alphaNum) << std::hex << t.c;
        EXPECT_EQ(unicodeTypeWord(t.c), t.word) << std::hex << t.c;
    }
}

TEST(UnicodeTypeTable, NothingBeyondTheBasicPlaneHasAClass) {
    // U+10000 is a left-to-right letter and U+10900 a right-to-left one.
    for (unsigned int c : {0x10000u, 0x10900u, 0x1d7ceu, 0x10ffffu, 0x110000u, 0xffffffffu}) {
        EXPECT_EQ(unicodeTypeL(c), 0);
        EXPECT_EQ(unicodeTypeR(c), 0);
        EXPECT_EQ(unicodeTypeDigit(c), 0);
        EXPECT_EQ(unicodeTypeNumSep(c), 0);
        EXPECT_EQ(unicodeTypeCombiningMark(c), 0);
    }
}

TEST(UnicodeTypeTable, ToLowerFollowsSimpleCaseFolding) {
    struct Case {
        unsigned int c, lower;
    };
    // Folding does not always go to a higher code point: U+13F8 goes down to U+13F0, and U+AB70
    // goes to U+13A0. U+0130 has no simple folding and stays as it is. U+10400 comes back
    // unchanged although Unicode gives it a lower-case form, because it lies beyond the basic
    // plane.
    const Case cases[] = {
        {0x0041, 0x0061}, {0x005a, 0x007a},   {0x0061, 0x0061},         {0x00c0, 0x00e0},
        {0x00b5, 0x03bc}, {0x017f, 0x0073},   {0x03c2, 0x03c3},         {0x0130, 0x0130},
        {0x1e9e, 0x00df}, {0x2126, 0x03c9},   {0x212a, 0x006b},         {0x13f8, 0x13f0},
        {0xab70, 0x13a0}, {0x10a0, 0x2d00},   {0x0410, 0x0430},         {0xff21, 0xff41},
        {0x00df, 0x00df},  // full folding "ss" is not used
        {0x4e00, 0x4e00}, {0x10400, 0x10400}, {0xffffffff, 0xffffffff},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(unicodeToLower(t.c), t.lower) << "U+" << std::hex << t.c;
    }
}

TEST(UnicodeTypeTable, BracketPairs) {
    struct Case {
        unsigned int c, partner;
        int open;
    };
    const Case cases[] = {
        {0x0028, 0x0029, 1}, {0x0029, 0x0028, 0}, {0x005b, 0x005d, 1}, {0x007b, 0x007d, 1},
        {0x007d, 0x007b, 0}, {0x2329, 0x232a, 1}, {0x232a, 0x2329, 0}, {0x3008, 0x3009, 1},
        {0x3009, 0x3008, 0}, {0xff08, 0xff09, 1}, {0xff09, 0xff08, 0}, {0x0f3a, 0x0f3b, 1},
    };
    for (const Case &t : cases) {
        // The start value -1 is neither of the two valid answers, so a lookup that forgets to set
        // the flag fails for opening and closing brackets alike.
        int isOpen = -1;
        unsigned int partner = 0;
        ASSERT_EQ(unicodeBracketInfo(t.c, &isOpen, &partner), 1) << std::hex << t.c;
        EXPECT_EQ(partner, t.partner) << std::hex << t.c;
        EXPECT_EQ(isOpen, t.open) << std::hex << t.c;
    }
}

TEST(UnicodeTypeTable, NonBracketsLeaveTheOutputsAlone) {
    // U+00AB is a quotation mark, U+003C a relational sign: neither pairs.
    for (unsigned int c : {0x00abu, 0x003cu, 0x0041u, 0x2000u, 0x1f000u, 0xffffffffu}) {
        // A caller may keep its own defaults in these variables, so a failed lookup must not write
        // to them. The value 7 is neither a flag nor a partner that the lookup could plausibly
        // produce.
        int isOpen = 7;
        unsigned int partner = 7;
        EXPECT_EQ(unicodeBracketInfo(c, &isOpen, &partner), 0) << std::hex << c;
        EXPECT_EQ(isOpen, 7);
        EXPECT_EQ(partner, 7u);
    }
}

TEST(UnicodeTypeTable, EveryBracketPairsBackWithTheOtherDirection) {
    int count = 0;
    for (unsigned int c = 0; c <= 0xffff; ++c) {
        int open;
        unsigned int partner;
        if (!unicodeBracketInfo(c, &open, &partner)) {
            continue;
        }
        ++count;
        int backOpen;
        unsigned int back;
        // Looking up the partner must lead back to c with the opposite direction. For example,
        // U+0028 gives U+0029 as open, and U+0029 must give U+0028 as closed. An assertion is used
        // because back and backOpen are unset if the lookup fails.
        ASSERT_EQ(unicodeBracketInfo(partner, &backOpen, &back), 1) << std::hex << c;
        EXPECT_EQ(back, c);
        EXPECT_NE(backOpen, open);
    }
    // Both members of a pair are counted, so 128 brackets make 64 pairs. The fixed total also
    // catches a table that lost a whole pair, which the symmetry checks above would not notice.
    EXPECT_EQ(count, 128);
}
