// Range tables of the resident output encodings Latin1, ASCII7, Symbol and
// ZapfDingbats, sorted by start with disjoint ranges.  Characters that the
// encoding lacks are approximated where that reads well ("--" for an em
// dash, "(c)" for the copyright sign in ASCII7).
#ifndef VARN_UNICODEMAPTABLES_H
#define VARN_UNICODEMAPTABLES_H

#include "fonts/UnicodeMap.h"

extern const UnicodeMapRange latin1UnicodeMapRanges[];
extern const int latin1UnicodeMapRangesLen;
extern const UnicodeMapRange ascii7UnicodeMapRanges[];
extern const int ascii7UnicodeMapRangesLen;
extern const UnicodeMapRange symbolUnicodeMapRanges[];
extern const int symbolUnicodeMapRangesLen;
extern const UnicodeMapRange zapfDingbatsUnicodeMapRanges[];
extern const int zapfDingbatsUnicodeMapRangesLen;

#endif
