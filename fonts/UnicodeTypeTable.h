// Character classes of the Basic Multilingual Plane for text analysis: bidi
// direction, digits and number separators, combining marks, lower-case forms
// and bracket pairs.  The tables are static and read-only, so every function
// may be called from any thread without setup.  Code points above U+FFFF have
// no class, fold to themselves and pair with no bracket.
#ifndef VARN_UNICODETYPETABLE_H
#define VARN_UNICODETYPETABLE_H

// Left-to-right (strong L and the LRE/LRO/LRI controls).
int unicodeTypeL(unsigned int c);

// Right-to-left (R, AL and the RLE/RLO/RLI controls).
int unicodeTypeR(unsigned int c);

// Non-spacing combining mark.
int unicodeTypeCombiningMark(unsigned int c);

// European or Arabic digit.
int unicodeTypeDigit(unsigned int c);

// Number separator or terminator (ES, ET, CS).
int unicodeTypeNumSep(unsigned int c);

// Digit or number separator.
int unicodeTypeNum(unsigned int c);

// Strong letter, digit or number separator.
int unicodeTypeAlphaNum(unsigned int c);

// Strong letter, digit or combining mark: a character that continues a word.
int unicodeTypeWord(unsigned int c);

// The simple case folding of c; c itself when it does not change.
unsigned int unicodeToLower(unsigned int c);

// For a paired bracket: stores whether it opens and its partner, returns 1.
// Otherwise returns 0 and leaves both outputs untouched.
int unicodeBracketInfo(unsigned int c, int *isOpen, unsigned int *partner);

#endif
