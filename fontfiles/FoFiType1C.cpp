// Compact Font Format reader.  Every position computed from values read out
// of the file is formed in 64-bit arithmetic and handed to the bounds-checked
// readers only when it fits an int, so a hostile offset or count can only make
// a read fail, never wrap around.

#include "fontfiles/FoFiType1C.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/GHash.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Error.h"

//------------------------------------------------------------------------
// Standard strings, predefined charsets and the Standard and Expert
// encodings of the Compact Font Format.
//------------------------------------------------------------------------

// clang-format off
const char *const fofiType1CStdStrings[391] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar",  // 0
    "percent", "ampersand", "quoteright", "parenleft", "parenright", "asterisk",  // 6
    "plus", "comma", "hyphen", "period", "slash", "zero",  // 12
    "one", "two", "three", "four", "five", "six",  // 18
    "seven", "eight", "nine", "colon", "semicolon", "less",  // 24
    "equal", "greater", "question", "at", "A", "B",  // 30
    "C", "D", "E", "F", "G", "H",  // 36
    "I", "J", "K", "L", "M", "N",  // 42
    "O", "P", "Q", "R", "S", "T",  // 48
    "U", "V", "W", "X", "Y", "Z",  // 54
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft",  // 60
    "a", "b", "c", "d", "e", "f",  // 66
    "g", "h", "i", "j", "k", "l",  // 72
    "m", "n", "o", "p", "q", "r",  // 78
    "s", "t", "u", "v", "w", "x",  // 84
    "y", "z", "braceleft", "bar", "braceright", "asciitilde",  // 90
    "exclamdown", "cent", "sterling", "fraction", "yen", "florin",  // 96
    "section", "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft",  // 102
    "guilsinglright", "fi", "fl", "endash", "dagger", "daggerdbl",  // 108
    "periodcentered", "paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright",  // 114
    "guillemotright", "ellipsis", "perthousand", "questiondown", "grave", "acute",  // 120
    "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis",  // 126
    "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "emdash",  // 132
    "AE", "ordfeminine", "Lslash", "Oslash", "OE", "ordmasculine",  // 138
    "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls",  // 144
    "onesuperior", "logicalnot", "mu", "trademark", "Eth", "onehalf",  // 150
    "plusminus", "Thorn", "onequarter", "divide", "brokenbar", "degree",  // 156
    "thorn", "threequarters", "twosuperior", "registered", "minus", "eth",  // 162
    "multiply", "threesuperior", "copyright", "Aacute", "Acircumflex", "Adieresis",  // 168
    "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",  // 174
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave",  // 180
    "Ntilde", "Oacute", "Ocircumflex", "Odieresis", "Ograve", "Otilde",  // 186
    "Scaron", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute",  // 192
    "Ydieresis", "Zcaron", "aacute", "acircumflex", "adieresis", "agrave",  // 198
    "aring", "atilde", "ccedilla", "eacute", "ecircumflex", "edieresis",  // 204
    "egrave", "iacute", "icircumflex", "idieresis", "igrave", "ntilde",  // 210
    "oacute", "ocircumflex", "odieresis", "ograve", "otilde", "scaron",  // 216
    "uacute", "ucircumflex", "udieresis", "ugrave", "yacute", "ydieresis",  // 222
    "zcaron", "exclamsmall", "Hungarumlautsmall", "dollaroldstyle", "dollarsuperior", "ampersandsmall",  // 228
    "Acutesmall", "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "zerooldstyle",  // 234
    "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle",  // 240
    "sevenoldstyle", "eightoldstyle", "nineoldstyle", "commasuperior", "threequartersemdash", "periodsuperior",  // 246
    "questionsmall", "asuperior", "bsuperior", "centsuperior", "dsuperior", "esuperior",  // 252
    "isuperior", "lsuperior", "msuperior", "nsuperior", "osuperior", "rsuperior",  // 258
    "ssuperior", "tsuperior", "ff", "ffi", "ffl", "parenleftinferior",  // 264
    "parenrightinferior", "Circumflexsmall", "hyphensuperior", "Gravesmall", "Asmall", "Bsmall",  // 270
    "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall", "Hsmall",  // 276
    "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall", "Nsmall",  // 282
    "Osmall", "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall",  // 288
    "Usmall", "Vsmall", "Wsmall", "Xsmall", "Ysmall", "Zsmall",  // 294
    "colonmonetary", "onefitted", "rupiah", "Tildesmall", "exclamdownsmall", "centoldstyle",  // 300
    "Lslashsmall", "Scaronsmall", "Zcaronsmall", "Dieresissmall", "Brevesmall", "Caronsmall",  // 306
    "Dotaccentsmall", "Macronsmall", "figuredash", "hypheninferior", "Ogoneksmall", "Ringsmall",  // 312
    "Cedillasmall", "questiondownsmall", "oneeighth", "threeeighths", "fiveeighths", "seveneighths",  // 318
    "onethird", "twothirds", "zerosuperior", "foursuperior", "fivesuperior", "sixsuperior",  // 324
    "sevensuperior", "eightsuperior", "ninesuperior", "zeroinferior", "oneinferior", "twoinferior",  // 330
    "threeinferior", "fourinferior", "fiveinferior", "sixinferior", "seveninferior", "eightinferior",  // 336
    "nineinferior", "centinferior", "dollarinferior", "periodinferior", "commainferior", "Agravesmall",  // 342
    "Aacutesmall", "Acircumflexsmall", "Atildesmall", "Adieresissmall", "Aringsmall", "AEsmall",  // 348
    "Ccedillasmall", "Egravesmall", "Eacutesmall", "Ecircumflexsmall", "Edieresissmall", "Igravesmall",  // 354
    "Iacutesmall", "Icircumflexsmall", "Idieresissmall", "Ethsmall", "Ntildesmall", "Ogravesmall",  // 360
    "Oacutesmall", "Ocircumflexsmall", "Otildesmall", "Odieresissmall", "OEsmall", "Oslashsmall",  // 366
    "Ugravesmall", "Uacutesmall", "Ucircumflexsmall", "Udieresissmall", "Yacutesmall", "Thornsmall",  // 372
    "Ydieresissmall", "001.000", "001.001", "001.002", "001.003", "Black",  // 378
    "Bold", "Book", "Light", "Medium", "Regular", "Roman",  // 384
    "Semibold",  // 390
};

// A predefined charset maps a glyph index to a string id (SID). This one is the identity over 0 to
// 228, so glyph 34 has SID 34, which fofiType1CStdStrings names "A". readCharset points charset
// straight at the table, so its length has to agree with the matching entry of predefinedLen.
const unsigned short fofiType1CISOAdobeCharset[229] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
    60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71,
    72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83,
    84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107,
    108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119,
    120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131,
    132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
    156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167,
    168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179,
    180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203,
    204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
    216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227,
    228,
};

// Same layout as the table above, but the SIDs jump about: glyph 2 has SID 229, "exclamsmall",
// while glyph 12 has SID 13, "comma". The position in the table is the glyph index, so entries
// cannot be sorted or removed without renaming glyphs.
const unsigned short fofiType1CExpertCharset[166] = {
    0, 1, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238,
    13, 14, 15, 99, 239, 240, 241, 242, 243, 244, 245, 246,
    247, 248, 27, 28, 249, 250, 251, 252, 253, 254, 255, 256,
    257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110,
    267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278,
    279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290,
    291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302,
    303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314,
    315, 316, 317, 318, 158, 155, 163, 319, 320, 321, 322, 323,
    324, 325, 326, 150, 164, 169, 327, 328, 329, 330, 331, 332,
    333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344,
    345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356,
    357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367, 368,
    369, 370, 371, 372, 373, 374, 375, 376, 377, 378,
};

// A shorter selection with its own glyph order: glyph 2 is SID 231, "dollaroldstyle", where the
// expert charset has 229. A font that uses it can name at most 87 glyphs, and readCharset lowers
// nGlyphs to that.
const unsigned short fofiType1CExpertSubsetCharset[87] = {
    0, 1, 231, 232, 235, 236, 237, 238, 13, 14, 15, 99,
    239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 27, 28,
    249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261,
    262, 263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 272,
    300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322,
    323, 324, 325, 326, 150, 164, 169, 327, 328, 329, 330, 331,
    332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343,
    344, 345, 346,
};
// clang-format on

//------------------------------------------------------------------------

namespace {

// A position the readers can take: the value itself when it fits an int, or
// -1, at which every read fails.
int toPos(long long p) {
    // Narrowing happens here, after the 64-bit sum has been formed, so a sum beyond INT_MAX
    // becomes -1 instead of some unrelated position inside the file.
    return (p >= 0 && p <= INT_MAX) ? (int)p : -1;
}

// Saturates instead of reporting. It suits values that are stored and tested later; toPos is the
// one to use for a position about to be read, since a clamped position would still look like a
// real one.
int clampToInt(long long v) {
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return (int)v;
}

// Type 2 charstrings store a subroutine number minus this bias, so that the short number encodings
// reach more subroutines. With 1239 subroutines the bias is 107 and the operand -107 calls
// subroutine 0; with 1240 it becomes 1131. The count has to be that of the INDEX being called,
// global or local.
int subrBias(int nSubrs) {
    if (nSubrs < 1240) {
        return 107;
    }
    if (nSubrs < 33900) {
        return 1131;
    }
    return 32768;
}

// Nibble texts of a DICT real number; 0xF ends the number.
const char *const realNibbleText[15] = {"0", "1", "2", "3", "4",  "5", "6", "7",
                                        "8", "9", ".", "e", "e-", " ", "-"};

// Limits the text kept for a real number. readReal stops at this length even when the terminating
// nibble has not come, so an endless run of digits cannot overrun its buffer.
const int realMaxChars = 64;

// The longest leading number of text, read the same way whatever the process
// locale; 0 when there is none or it does not fit a double.
double parseReal(const char *text, int len) {
    // from_chars stops at the first character that does not continue the number, so "12 5" gives
    // 12. It needs no terminating zero, which is why readReal can pass its buffer with just a
    // length.
    double x = 0;
    std::from_chars_result r = std::from_chars(text, text + len, x, std::chars_format::general);
    if (r.ec != std::errc()) {
        return 0;
    }
    return x;
}

}  // namespace

//------------------------------------------------------------------------
// Type1COp
//------------------------------------------------------------------------

int Type1COp::toInt() const {
    // The kind field says which member of the operand holds the value. An operator element has no
    // numeric value and yields 0.
    switch (kind) {
        case type1COpInteger:
            return intgr;
        case type1COpFloat:
            // Converting a double outside the int range is undefined in C++, so large values are
            // turned into 0 first. A value within the limits is truncated toward zero: 3.9 gives 3
            // and -3.9 gives -3.
            if (flt >= -2000000000.0 && flt <= 2000000000.0) {
                return (int)flt;
            }
            return 0;
        case type1COpRational:
            if (rat.den == 0) {
                return 0;
            }
            // The division is done in 64 bits because INT_MIN / -1 does not fit an int; the clamp
            // then yields INT_MAX. The zero denominator was dealt with just before, as integer
            // division by zero is undefined.
            return clampToInt((long long)rat.num / rat.den);
        default:
            return 0;
    }
}

double Type1COp::toFloat() const {
    switch (kind) {
        case type1COpInteger:
            return intgr;
        case type1COpFloat:
            return flt;
        case type1COpRational:
            // A div operand keeps its two numbers unevaluated, so a zero denominator can survive
            // until here. It reads as 0, the same answer toInt gives, and no infinity enters the
            // sums built from operands.
            if (rat.den == 0) {
                return 0;
            }
            return (double)rat.num / rat.den;
        default:
            return 0;
    }
}

int Type1COp::isZero() const {
    switch (kind) {
        case type1COpInteger:
            return intgr == 0;
        case type1COpFloat:
            return flt == 0;
        case type1COpRational:
            return rat.num == 0;
        default:
            return 0;
    }
}

int Type1COp::isNegative() const {
    switch (kind) {
        case type1COpInteger:
            return intgr < 0;
        case type1COpFloat:
            return flt < 0;
        case type1COpRational:
            // A quotient is below zero when exactly one of the two parts is: -3/4 is negative and
            // -3/-4 is not. cvtStems relies on this to recognise stems of negative width.
            return (rat.num < 0) != (rat.den < 0);
        default:
            return 0;
    }
}

//------------------------------------------------------------------------
// FoFiType1C: construction
//------------------------------------------------------------------------

FoFiType1C *FoFiType1C::make(char *fileA, int lenA) {
    // The last argument is the flag telling whether the object takes over the buffer. Here it is
    // 0, because the caller supplied the data; load passes 1 for the buffer it has just read and
    // keeps no pointer to.
    FoFiType1C *ff = new FoFiType1C(fileA, lenA, 0);
    return finishMake(ff);
}

FoFiType1C *FoFiType1C::load(const char *fileName) {
    int lenA;
    char *fileA = FoFiBase::readFile(fileName, &lenA);
    // A file that cannot be read ends here with a null result, before an object exists, so there
    // is nothing to delete.
    if (!fileA) {
        return nullptr;
    }
    FoFiType1C *ff = new FoFiType1C(fileA, lenA, 1);
    return finishMake(ff);
}

FoFiType1C *FoFiType1C::finishMake(FoFiType1C *ff) {
    int ok;
    // Parsing allocates as it goes. If something throws midway, the half-built object is deleted
    // before the exception travels on, and the destructor copes because the constructor gave its
    // pointers a null start.
    try {
        ok = ff->parse();
    } catch (...) {
        delete ff;
        throw;
    }
    // A font that does not parse is not handed out: the caller gets either a fully parsed object,
    // which it owns, or null.
    if (!ok) {
        delete ff;
        return nullptr;
    }
    return ff;
}

FoFiType1C::FoFiType1C(char *fileA, int lenA, int freeFileDataA)
    : FoFiBase(fileA, lenA, freeFileDataA) {
    // The owning pointers must be null before parse runs, since finishMake deletes the object
    // after a failure at whatever stage, and the destructor would otherwise release garbage.
    name = nullptr;
    encoding = nullptr;
    ownEncoding = nullptr;
    memset(&nameIdx, 0, sizeof(nameIdx));
    memset(&topDictIdx, 0, sizeof(topDictIdx));
    memset(&stringIdx, 0, sizeof(stringIdx));
    memset(&gsubrIdx, 0, sizeof(gsubrIdx));
    memset(&charStringsIdx, 0, sizeof(charStringsIdx));
    setTopDictDefaults();
    privateDicts = nullptr;
    nGlyphs = 0;
    nFDs = 0;
    fdSelect = nullptr;
    charset = nullptr;
    ownCharset = nullptr;
    gsubrBias = 0;
    parsedOk = 0;
    memset(ops, 0, sizeof(ops));
    nOps = 0;
    nHints = 0;
    // This member belongs to charstring translation: it is set while the width of the current
    // glyph has not been written yet. It is unrelated to topDict.firstOp, which holds an operator
    // code.
    firstOp = 0;
    openPath = 0;
    cvtElementsLeft = 0;
    cvtGlyphStart = 0;
    cvtLimitHit = 0;
}

FoFiType1C::~FoFiType1C() {
    delete name;
    // encoding can point at one of the static tables, so the release goes through ownEncoding,
    // which is set just when the table was allocated here. Its 256 entries are separate copies
    // made by setEncodingEntry. charset and ownCharset are paired in the same way.
    if (ownEncoding) {
        for (int i = 0; i < 256; ++i) {
            gfree(ownEncoding[i]);
        }
        gfree(ownEncoding);
    }
    gfree(privateDicts);
    gfree(fdSelect);
    gfree(ownCharset);
}

//------------------------------------------------------------------------
// FoFiType1C: queries
//------------------------------------------------------------------------

char *FoFiType1C::getName() {
    return name ? name->getChars() : nullptr;
}

const char *const *FoFiType1C::getEncoding() {
    return encoding;
}

GString *FoFiType1C::getGlyphName(int gid) {
    char buf[256];
    int ok = 1;
    // getString reports a bad string id through ok while still leaving an empty string in buf, so
    // the flag has to be tested to tell a missing name from a real one. The result is a new string
    // that passes to the caller.
    getString(charset[gid], buf, &ok);
    if (!ok) {
        return nullptr;
    }
    return new GString(buf);
}

GHash *FoFiType1C::getNameToGIDMap() {
    GHash *map = new GHash(1);
    char buf[256];
    for (int gid = 0; gid < nGlyphs; ++gid) {
        // ok starts afresh for each glyph, so one unreadable name leaves out that glyph alone. A
        // flag kept across the loop would drop every glyph after the first bad one.
        int ok = 1;
        getString(charset[gid], buf, &ok);
        if (ok) {
            map->add(new GString(buf), gid);
        }
    }
    return map;
}

int *FoFiType1C::getCIDToGIDMap(int *nCIDs) {
    if (!isCIDFont()) {
        *nCIDs = 0;
        return nullptr;
    }
    // The array is as long as the highest CID in use plus one. With charset {0, 5, 9} the length
    // is 10, map[5] is 1, map[9] is 2 and the gaps hold 0, the .notdef glyph. If two glyphs share
    // a CID, the later one wins. buildCIDMap differs in marking gaps with -1.
    int n = 0;
    for (int gid = 0; gid < nGlyphs; ++gid) {
        if (charset[gid] > n) {
            n = charset[gid];
        }
    }
    ++n;
    int *map = (int *)gmallocn(n, sizeof(int));
    memset(map, 0, n * sizeof(int));
    for (int gid = 0; gid < nGlyphs; ++gid) {
        map[charset[gid]] = gid;
    }
    *nCIDs = n;
    return map;
}

void FoFiType1C::getFontMatrix(double *mat) {
    // In a CID font the scaling may sit in the Top DICT, in the Font DICTs or in both. When both
    // are present the two scales multiply: 0.001 at the top and 1 in Font DICT 0 give 0.001. When
    // just the Font DICT has a matrix, it is taken alone, since the default in topDict would scale
    // a second time.
    if (isCIDFont() && privateDicts && privateDicts[0].hasFontMatrix) {
        const double *fd = privateDicts[0].fontMatrix;
        if (topDict.hasFontMatrix) {
            const double *top = topDict.fontMatrix;
            for (int i = 0; i < 3; ++i) {
                mat[2 * i] = top[2 * i] * fd[0] + top[2 * i + 1] * fd[2];
                mat[2 * i + 1] = top[2 * i] * fd[1] + top[2 * i + 1] * fd[3];
            }
        } else {
            memcpy(mat, fd, 6 * sizeof(double));
        }
        return;
    }
    memcpy(mat, topDict.fontMatrix, 6 * sizeof(double));
}

//------------------------------------------------------------------------
// FoFiType1C: building blocks
//------------------------------------------------------------------------

void FoFiType1C::getIndex(int pos, Type1CIndex *idx, int *ok) {
    // An INDEX is a two-byte count, an offset size, count + 1 offsets and then the data. Offsets
    // count from 1, so startPos is the byte before the data. At pos 4 with one entry and one-byte
    // offsets, startPos is 4 + 3 + 2 - 1 = 8 and the data begins at 9.
    idx->pos = pos;
    idx->len = getU16BE(pos, ok);
    // An empty INDEX consists of the count alone, with no offset size or offsets after it. endPos
    // therefore lies two bytes on, which is where the next structure begins.
    if (idx->len == 0) {
        idx->offSize = 0;
        idx->startPos = idx->endPos = clampToInt((long long)pos + 2);
        return;
    }
    idx->offSize = getU8(toPos((long long)pos + 2), ok);
    // Computed in 64 bits before the offset size has been checked: the size can be up to 255 here,
    // and multiplied by a count of 65535 plus the position it may leave the int range.
    long long start = (long long)pos + 3 + (long long)(idx->len + 1) * idx->offSize - 1;
    idx->startPos = clampToInt(start);
    // Offsets are one to four bytes wide. Both positions are set even on failure, so that parse
    // can go on calling getIndex with defined values and test the flag once afterwards.
    if (idx->offSize < 1 || idx->offSize > 4) {
        *ok = 0;
        idx->endPos = idx->startPos;
        return;
    }
    if (start < 0 || start >= length) {
        *ok = 0;
    }
    // The final offset marks the end of the data. In the example above it is read at 4 + 3 + 1 =
    // 8; if it holds 11, endPos is 8 + 11 = 19, one past the last data byte and the place where a
    // following INDEX starts.
    long long lastOffsetPos = (long long)pos + 3 + (long long)idx->len * idx->offSize;
    long long end = start + getUVarBE(toPos(lastOffsetPos), idx->offSize, ok);
    if (end < start || end > length) {
        *ok = 0;
    }
    idx->endPos = clampToInt(end);
}

void FoFiType1C::getIndexVal(Type1CIndex *idx, int i, Type1CIndexVal *val, int *ok) {
    // Rejects entries of an INDEX that is empty or was not read properly, whose offSize is 0. That
    // is how a call into the empty INDEX made by readSubrIndex fails instead of reading the file
    // at a made-up position.
    if (i < 0 || i >= idx->len || idx->offSize < 1 || idx->offSize > 4) {
        val->pos = 0;
        val->len = 0;
        *ok = 0;
        return;
    }
    // Entry i runs from offset i to offset i + 1, which exists for the last entry too because the
    // INDEX stores one offset more than its count. Two equal offsets describe an entry of length
    // zero.
    long long offPos = (long long)idx->pos + 3 + (long long)i * idx->offSize;
    long long start = (long long)idx->startPos + getUVarBE(toPos(offPos), idx->offSize, ok);
    long long end =
        (long long)idx->startPos + getUVarBE(toPos(offPos + idx->offSize), idx->offSize, ok);
    // Both ends must lie within the data of this INDEX and in order. Callers use pos and len to
    // index file directly, so these tests are what keeps those reads inside the buffer once ok is
    // still set.
    if (start < idx->startPos || start > idx->endPos || end <= idx->startPos || end > idx->endPos ||
        start > end) {
        *ok = 0;
    }
    val->pos = clampToInt(start);
    val->len = clampToInt(end - start);
}

char *FoFiType1C::getString(int sid, char *buf, int *ok) {
    // buf must hold 256 bytes. Ids 0 to 390 are the standard strings and higher ones count into
    // the String INDEX, so 391 is its entry 0. A negative id gives an empty name without clearing
    // ok.
    if (sid < 0) {
        buf[0] = '\0';
    } else if (sid < 391) {
        strncpy(buf, fofiType1CStdStrings[sid], 255);
        buf[255] = '\0';
    } else {
        Type1CIndexVal val;
        getIndexVal(&stringIdx, sid - 391, &val, ok);
        if (!*ok) {
            buf[0] = '\0';
        } else {
            // Names are cut to 255 characters to leave room for the terminator, and end early at a
            // zero byte, since the callers treat the result as a C string.
            int n = val.len < 255 ? val.len : 255;
            int i;
            for (i = 0; i < n && file[val.pos + i]; ++i) {
                buf[i] = (char)file[val.pos + i];
            }
            buf[i] = '\0';
        }
    }
    return buf;
}

int FoFiType1C::getOp(int pos, int charstring, int *ok) {
    // Reads one element, number or operator, and pushes it on ops. A local flag collects the read
    // errors so that on failure nothing is pushed and the returned position is the unchanged pos;
    // callers have to test ok, or they would read the same element again without end.
    int readOk = 1;
    Type1COp op;
    op.kind = type1COpInteger;
    op.intgr = 0;
    int b0 = getU8(pos, &readOk);
    if (!readOk) {
        *ok = 0;
        return pos;
    }
    long long next = (long long)pos + 1;
    if (b0 == 28) {
        int x = getU16BE(toPos(next), &readOk);
        // The two bytes are a signed number read as unsigned: 0xFFF6 has its top bit set and
        // becomes 65526 - 65536 = -10.
        op.intgr = (x & 0x8000) ? x - 0x10000 : x;
        next += 2;
    } else if (b0 == 29 && !charstring) {
        op.intgr = getS32BE(toPos(next), &readOk);
        next += 4;
    } else if (b0 == 30 && !charstring) {
        op.kind = type1COpFloat;
        next = readReal(toPos(next), &readOk, &op.flt);
    } else if (b0 >= 32 && b0 <= 246) {
        // One-byte numbers cover -107 to 107: the byte 139 is 0, 32 is -107 and 246 is 107. cvtNum
        // writes the same encoding in the other direction.
        op.intgr = b0 - 139;
    } else if (b0 >= 247 && b0 <= 250) {
        // Two-byte numbers carry on where the one-byte form stops: bytes 247 and 0 give 108, and
        // 250 and 255 give 3 * 256 + 255 + 108 = 1131. The next branch mirrors this for -108 to
        // -1131.
        op.intgr = (b0 - 247) * 256 + getU8(toPos(next), &readOk) + 108;
        next += 1;
    } else if (b0 >= 251 && b0 <= 254) {
        op.intgr = -(b0 - 251) * 256 - getU8(toPos(next), &readOk) - 108;
        next += 1;
    } else if (b0 == 255 && charstring) {
        op.kind = type1COpFloat;
        // In a charstring the byte 255 starts a 16.16 fixed-point number, so the 32-bit value
        // 0x00018000 is 98304 / 65536 = 1.5. In a DICT the same byte falls through to the operator
        // branch.
        op.flt = getS32BE(toPos(next), &readOk) / 65536.0;
        next += 4;
    } else if (b0 == 12) {
        op.kind = type1COpOperator;
        // Two-byte operators are folded into one code, 0x0C00 plus the second byte, so 12 7
        // becomes 0x0C07. The switches over operator codes in this class use that form.
        op.op = 0x0C00 + getU8(toPos(next), &readOk);
        next += 1;
    } else {
        op.kind = type1COpOperator;
        op.op = b0;
    }
    if (!readOk) {
        *ok = 0;
        return pos;
    }
    if (nOps < type1COpStackSize) {
        ops[nOps++] = op;
    }
    return (int)next;
}

// Collects the nibble texts of a real number (at most realMaxChars
// characters) and returns the position after the last byte examined.
int FoFiType1C::readReal(int pos, int *ok, double *value) {
    char text[realMaxChars + 2];
    int n = 0;
    int done = 0;
    while (!done) {
        int b = getU8(pos, ok);
        if (!*ok) {
            return pos;
        }
        ++pos;
        // Two digits are packed in a byte, the high one first. The bytes E2 A2 5F give "-", "2",
        // ".", "2", "5" and then the end mark, which makes the text "-2.25".
        for (int shift = 4; shift >= 0 && !done; shift -= 4) {
            int nibble = (b >> shift) & 0x0F;
            if (nibble == 0x0F) {
                done = 1;
                break;
            }
            for (const char *p = realNibbleText[nibble]; *p && n < realMaxChars; ++p) {
                text[n++] = *p;
            }
            if (n >= realMaxChars) {
                done = 1;
            }
        }
    }
    *value = parseReal(text, n);
    return pos;
}

int FoFiType1C::getDeltaIntArray(int *arr, int maxLen) {
    int n = nOps < maxLen ? nOps : maxLen;
    long long x = 0;
    for (int i = 0; i < n; ++i) {
        // The array is stored as differences, so the operands 10, 5, 20 become 10, 15, 35. The
        // running sum is clamped at each step, and so cannot grow past an int however many large
        // operands follow. Operands beyond maxLen are ignored, since arr has no room for them.
        x = clampToInt(x + ops[i].toInt());
        arr[i] = (int)x;
    }
    return n;
}

int FoFiType1C::getDeltaFPArray(double *arr, int maxLen) {
    int n = nOps < maxLen ? nOps : maxLen;
    double x = 0;
    for (int i = 0; i < n; ++i) {
        x += ops[i].toFloat();
        arr[i] = x;
    }
    return n;
}

int FoFiType1C::opInt(int i) {
    // An operator that came with too few operands reads the missing ones as 0, so the DICT
    // switches need no operand counts of their own. It also keeps stale entries above nOps from
    // being used.
    return i < nOps ? ops[i].toInt() : 0;
}

double FoFiType1C::opFloat(int i) {
    return i < nOps ? ops[i].toFloat() : 0;
}

// After getOp: pops the element just read when it is an operator and returns
// its code, else -1 (a number stays on the stack).
int FoFiType1C::popOperator() {
    if (nOps > 0 && ops[nOps - 1].kind == type1COpOperator) {
        --nOps;
        return ops[nOps].op;
    }
    return -1;
}

//------------------------------------------------------------------------
// FoFiType1C: parsing
//------------------------------------------------------------------------

int FoFiType1C::parse() {
    parsedOk = 1;
    // Some embedded programs carry one stray byte before the header.
    if (length > 0 && file[0] != 1) {
        // Moving file and length together makes positions in the rest of the class count from the
        // real header. The offsets stored in the font are relative to that header, so this has to
        // happen before the first read.
        ++file;
        --length;
    }

    // Byte 2 of the header holds its size, and the four INDEXes follow one after another: each
    // starts at the endPos of the one before, so their order here is fixed. One test after the
    // four calls is enough, as reads at bad positions merely fail.
    int hdrSize = getU8(2, &parsedOk);
    getIndex(hdrSize, &nameIdx, &parsedOk);
    getIndex(nameIdx.endPos, &topDictIdx, &parsedOk);
    getIndex(topDictIdx.endPos, &stringIdx, &parsedOk);
    getIndex(stringIdx.endPos, &gsubrIdx, &parsedOk);
    if (!parsedOk) {
        return 0;
    }
    // The global bias is the same for the whole font and is computed once; the local one depends
    // on the Font DICT of the glyph and is worked out at each call.
    gsubrBias = subrBias(gsubrIdx.len);

    Type1CIndexVal val;
    getIndexVal(&nameIdx, 0, &val, &parsedOk);
    if (!parsedOk) {
        return 0;
    }
    name = new GString((const char *)file + val.pos, val.len);

    // From here the order matters. The Top DICT supplies the offsets; FDSelect needs the glyph
    // count from the CharStrings INDEX and the number of Font DICTs; the encoding needs the
    // charset, because it leads from codes to glyphs to names.
    readTopDict();
    if (!parsedOk) {
        return 0;
    }
    if (!readPrivateDicts()) {
        return 0;
    }

    if (topDict.charStringsOffset <= 0) {
        parsedOk = 0;
        return 0;
    }
    getIndex(topDict.charStringsOffset, &charStringsIdx, &parsedOk);
    if (!parsedOk) {
        return 0;
    }
    // The count from the CharStrings INDEX is at most 65535, being read from two bytes.
    // readCharset may still lower it when a predefined charset is shorter.
    nGlyphs = charStringsIdx.len;

    if (isCIDFont()) {
        readFDSelect();
        if (!parsedOk) {
            return 0;
        }
    }
    if (!readCharset()) {
        parsedOk = 0;
        return 0;
    }
    // Fonts of these two kinds have no encoding built, so encoding stays null for them and the
    // writers have to allow for that.
    if (isCIDFont() || isSynthetic()) {
        return parsedOk;
    }
    buildEncoding();
    return parsedOk;
}

int FoFiType1C::readPrivateDicts() {
    if (isCIDFont() && topDict.fdArrayOffset != 0) {
        Type1CIndex fdIdx;
        getIndex(topDict.fdArrayOffset, &fdIdx, &parsedOk);
        if (!parsedOk) {
            return 0;
        }
        nFDs = fdIdx.len;
        if (nFDs == 0) {
            parsedOk = 0;
            return 0;
        }
        privateDicts = (Type1CPrivateDict *)gmallocn(nFDs, sizeof(Type1CPrivateDict));
        // The whole array gets its defaults before the first entry is read, because the next loop
        // stops at the first error and would leave later entries uninitialised.
        for (int i = 0; i < nFDs; ++i) {
            setPrivateDictDefaults(&privateDicts[i]);
        }
        for (int i = 0; i < nFDs && parsedOk; ++i) {
            Type1CIndexVal val;
            getIndexVal(&fdIdx, i, &val, &parsedOk);
            if (parsedOk) {
                readFD(val.pos, val.len, &privateDicts[i]);
            }
        }
    } else {
        // Without an FDArray there is still exactly one Private DICT, so privateDicts[0] can be
        // used without a test once parsing has succeeded. Passing 0 for offset and size to
        // readPrivateDict fills in the defaults and reads nothing.
        nFDs = 1;
        privateDicts = (Type1CPrivateDict *)gmalloc(sizeof(Type1CPrivateDict));
        if (isCIDFont()) {
            readPrivateDict(0, 0, &privateDicts[0]);
        } else {
            readPrivateDict(topDict.privateOffset, topDict.privateSize, &privateDicts[0]);
        }
    }
    return parsedOk;
}

void FoFiType1C::setTopDictDefaults() {
    memset(&topDict, 0, sizeof(topDict));
    // No operator has been seen yet; readTopDict replaces -1 by the first operator code it meets.
    // It is recorded because the format requires a CID font to open its Top DICT with ROS, 0x0C1E.
    topDict.firstOp = -1;
    topDict.underlinePosition = -100;
    topDict.underlineThickness = 50;
    topDict.charstringType = 2;
    // This is the default matrix of the format, 1000 units to the em. hasFontMatrix stays 0, so
    // code that must tell a stated matrix from the default asks the flag and not the numbers.
    topDict.fontMatrix[0] = 0.001;
    topDict.fontMatrix[3] = 0.001;
}

void FoFiType1C::readTopDict() {
    setTopDictDefaults();
    Type1CIndexVal val;
    getIndexVal(&topDictIdx, 0, &val, &parsedOk);
    if (!parsedOk) {
        return;
    }
    nOps = 0;
    long long end = (long long)val.pos + val.len;
    int pos = val.pos;
    while (pos < end) {
        // A DICT puts operands before their operator. Numbers pile up in ops until popOperator
        // returns a code; the operator is then applied and the stack emptied, so that operands do
        // not leak into the next entry.
        pos = getOp(pos, 0, &parsedOk);
        if (!parsedOk) {
            break;
        }
        int code = popOperator();
        if (code < 0) {
            continue;
        }
        if (topDict.firstOp < 0) {
            topDict.firstOp = code;
        }
        applyTopDictOp(code);
        nOps = 0;
    }
}

void FoFiType1C::applyTopDictOp(int code) {
    switch (code) {
        case 0:
            topDict.versionSID = opInt(0);
            break;
        case 1:
            topDict.noticeSID = opInt(0);
            break;
        case 2:
            topDict.fullNameSID = opInt(0);
            break;
        case 3:
            topDict.familyNameSID = opInt(0);
            break;
        case 4:
            topDict.weightSID = opInt(0);
            break;
        case 5:
            for (int i = 0; i < 4; ++i) {
                topDict.fontBBox[i] = opFloat(i);
            }
            break;
        case 13:
            topDict.uniqueID = opInt(0);
            break;
        case 15:
            topDict.charsetOffset = opInt(0);
            break;
        case 16:
            topDict.encodingOffset = opInt(0);
            break;
        case 17:
            topDict.charStringsOffset = opInt(0);
            break;
        case 18:
            // The Private operator carries the size first and the offset second. Swapping them
            // would still compile and then read a wrong part of the file.
            topDict.privateSize = opInt(0);
            topDict.privateOffset = opInt(1);
            break;
        case 0x0C00:
            topDict.rightsSID = opInt(0);
            break;
        case 0x0C01:
            topDict.isFixedPitch = opInt(0);
            break;
        case 0x0C02:
            topDict.italicAngle = opFloat(0);
            break;
        case 0x0C03:
            topDict.underlinePosition = opFloat(0);
            break;
        case 0x0C04:
            topDict.underlineThickness = opFloat(0);
            break;
        case 0x0C05:
            topDict.paintType = opInt(0);
            break;
        case 0x0C06:
            topDict.charstringType = opInt(0);
            break;
        case 0x0C07:
            for (int i = 0; i < 6; ++i) {
                topDict.fontMatrix[i] = opFloat(i);
            }
            topDict.hasFontMatrix = 1;
            break;
        case 0x0C08:
            topDict.strokeWidth = opFloat(0);
            break;
        case 0x0C1E:
            topDict.registrySID = opInt(0);
            topDict.orderingSID = opInt(1);
            topDict.supplement = opInt(2);
            break;
        case 0x0C24:
            topDict.fdArrayOffset = opInt(0);
            break;
        case 0x0C25:
            topDict.fdSelectOffset = opInt(0);
            break;
        default:
            break;
    }
}

void FoFiType1C::readFD(int offset, int dictLength, Type1CPrivateDict *pDict) {
    setPrivateDictDefaults(pDict);
    if (dictLength <= 0) {
        return;
    }
    // The matrix is kept aside because readPrivateDict starts by resetting the whole structure.
    // Writing it straight into pDict would lose it as soon as the Private operator is met.
    double fontMatrix[6] = {0, 0, 0, 0, 0, 0};
    int hasFontMatrix = 0;
    int sawPrivate = 0;
    nOps = 0;
    long long end = (long long)offset + dictLength;
    int pos = offset;
    while (pos < end && !sawPrivate) {
        pos = getOp(pos, 0, &parsedOk);
        if (!parsedOk) {
            return;
        }
        int code = popOperator();
        if (code == 18) {
            if (nOps < 2) {
                parsedOk = 0;
                return;
            }
            // This call empties and refills ops, the stack used by the loop around it, so both
            // operands are taken from it as arguments first and the loop ends afterwards.
            readPrivateDict(ops[1].toInt(), ops[0].toInt(), pDict);
            sawPrivate = 1;
        } else if (code == 0x0C07) {
            for (int i = 0; i < 6; ++i) {
                fontMatrix[i] = opFloat(i);
            }
            hasFontMatrix = 1;
        }
        if (code >= 0) {
            nOps = 0;
        }
    }
    if (!sawPrivate) {
        setPrivateDictDefaults(pDict);
    }
    if (hasFontMatrix) {
        memcpy(pDict->fontMatrix, fontMatrix, sizeof(fontMatrix));
        pDict->hasFontMatrix = 1;
    }
}

void FoFiType1C::setPrivateDictDefaults(Type1CPrivateDict *pDict) {
    memset(pDict, 0, sizeof(*pDict));
    pDict->blueScale = 0.039625;
    pDict->blueShift = 7;
    pDict->blueFuzz = 1;
    pDict->expansionFactor = 0.06;
    pDict->defaultWidthXInt = 1;
    pDict->nominalWidthXInt = 1;
}

void FoFiType1C::readPrivateDict(int offset, int dictLength, Type1CPrivateDict *pDict) {
    setPrivateDictDefaults(pDict);
    // A zero offset or size means that there is no Private DICT. That is allowed and leaves the
    // defaults, while a range outside the file marks the font as unreadable.
    if (offset == 0 || dictLength == 0) {
        return;
    }
    long long end = (long long)offset + dictLength;
    if (offset < 0 || dictLength < 0 || end > length) {
        parsedOk = 0;
        return;
    }
    nOps = 0;
    int pos = offset;
    while (pos < end) {
        pos = getOp(pos, 0, &parsedOk);
        if (!parsedOk) {
            return;
        }
        int code = popOperator();
        if (code < 0) {
            continue;
        }
        // The start of the DICT is handed on because the Subrs operator stores its offset relative
        // to it, not to the start of the file.
        applyPrivateDictOp(code, offset, pDict);
        nOps = 0;
    }
}

void FoFiType1C::applyPrivateDictOp(int code, int offset, Type1CPrivateDict *pDict) {
    switch (code) {
        case 6:
            pDict->nBlueValues = getDeltaIntArray(pDict->blueValues, type1CMaxBlueValues);
            break;
        case 7:
            pDict->nOtherBlues = getDeltaIntArray(pDict->otherBlues, type1CMaxOtherBlues);
            break;
        case 8:
            pDict->nFamilyBlues = getDeltaIntArray(pDict->familyBlues, type1CMaxBlueValues);
            break;
        case 9:
            pDict->nFamilyOtherBlues =
                getDeltaIntArray(pDict->familyOtherBlues, type1CMaxOtherBlues);
            break;
        case 10:
            pDict->stdHW = opFloat(0);
            pDict->hasStdHW = 1;
            break;
        case 11:
            pDict->stdVW = opFloat(0);
            pDict->hasStdVW = 1;
            break;
        case 19: {
            // The local Subrs are found relative to this Private DICT; an offset
            // that leaves the file is a broken font, not a missing feature.
            long long subrs = (long long)offset + opInt(0);
            if (subrs < 0 || subrs >= length) {
                parsedOk = 0;
            } else {
                pDict->subrsOffset = (int)subrs;
            }
            break;
        }
        case 20:
            pDict->defaultWidthX = opFloat(0);
            // Whether the width was an integer is remembered, as the value itself is kept as a
            // double. cvtGlyphWidth uses the flag to write a plain integer instead of a quotient.
            pDict->defaultWidthXInt = nOps > 0 ? ops[0].kind == type1COpInteger : 1;
            break;
        case 21:
            pDict->nominalWidthX = opFloat(0);
            pDict->nominalWidthXInt = nOps > 0 ? ops[0].kind == type1COpInteger : 1;
            break;
        case 0x0C09:
            pDict->blueScale = opFloat(0);
            break;
        case 0x0C0A:
            pDict->blueShift = opInt(0);
            break;
        case 0x0C0B:
            pDict->blueFuzz = opInt(0);
            break;
        case 0x0C0C:
            pDict->nStemSnapH = getDeltaFPArray(pDict->stemSnapH, type1CMaxStemSnap);
            break;
        case 0x0C0D:
            pDict->nStemSnapV = getDeltaFPArray(pDict->stemSnapV, type1CMaxStemSnap);
            break;
        case 0x0C0E:
            pDict->forceBold = nOps > 0 && !ops[0].isZero();
            pDict->hasForceBold = 1;
            break;
        case 0x0C0F:
            pDict->forceBoldThreshold = opFloat(0);
            break;
        case 0x0C11:
            pDict->languageGroup = opInt(0);
            break;
        case 0x0C12:
            pDict->expansionFactor = opFloat(0);
            break;
        case 0x0C13:
            pDict->initialRandomSeed = opInt(0);
            break;
        default:
            break;
    }
}

void FoFiType1C::readFDSelect() {
    fdSelect = (unsigned char *)gmalloc(nGlyphs);
    if (nGlyphs > 0) {
        // Glyphs start out in Font DICT 0. That is the answer when the font has no FDSelect table,
        // and also when the table has a format not handled below.
        memset(fdSelect, 0, nGlyphs);
    }
    if (topDict.fdSelectOffset == 0) {
        return;
    }
    int pos = topDict.fdSelectOffset;
    int fmt = getU8(pos, &parsedOk);
    if (!parsedOk) {
        return;
    }
    if (fmt == 0) {
        int start = toPos((long long)pos + 1);
        // Format 0 is one byte per glyph. The whole run is checked at once, which is why the loop
        // can index file directly.
        if (!checkRegion(start, nGlyphs)) {
            parsedOk = 0;
            return;
        }
        for (int gid = 0; gid < nGlyphs; ++gid) {
            int fd = file[start + gid];
            // The value later indexes privateDicts and the array from readSubrIndexes, both nFDs
            // long, so a number out of range fails the font.
            if (fd >= nFDs) {
                parsedOk = 0;
                return;
            }
            fdSelect[gid] = (unsigned char)fd;
        }
    } else if (fmt == 3) {
        readFDSelectRanges(pos);
    }
}

void FoFiType1C::readFDSelectRanges(int pos) {
    // Format 3 lists ranges. After the count come the first glyph, a Font DICT number and the
    // first glyph of the next range, so each step reads three bytes and the final value closes the
    // last range. First glyph 0, DICT 1, next 10 puts glyphs 0 to 9 into DICT 1.
    int nRanges = getU16BE(toPos((long long)pos + 1), &parsedOk);
    int gid0 = getU16BE(toPos((long long)pos + 3), &parsedOk);
    long long p = (long long)pos + 5;
    for (int i = 0; i < nRanges && parsedOk; ++i, p += 3) {
        int fd = getU8(toPos(p), &parsedOk);
        int gid1 = getU16BE(toPos(p + 1), &parsedOk);
        if (!parsedOk) {
            return;
        }
        // Range limits must not go backwards or pass nGlyphs. With this test the inner loop stays
        // inside fdSelect even if the first glyph number was too large, since gid1 cannot be both
        // at least gid0 and at most nGlyphs.
        if (gid1 < gid0 || gid1 > nGlyphs || fd >= nFDs) {
            parsedOk = 0;
            return;
        }
        for (int gid = gid0; gid < gid1; ++gid) {
            fdSelect[gid] = (unsigned char)fd;
        }
        gid0 = gid1;
    }
}

int FoFiType1C::readCharset() {
    // The offsets 0, 1 and 2 are codes for the predefined charsets and not positions, as those
    // bytes belong to the header.
    if (topDict.charsetOffset >= 0 && topDict.charsetOffset <= 2) {
        static const unsigned short *const predefined[3] = {
            fofiType1CISOAdobeCharset, fofiType1CExpertCharset, fofiType1CExpertSubsetCharset};
        static const int predefinedLen[3] = {229, 166, 87};
        charset = predefined[topDict.charsetOffset];
        // Later loops index charset up to nGlyphs, so the glyph count is cut to the length of the
        // table. A font with 300 glyphs and charset 0 keeps its first 229.
        if (nGlyphs > predefinedLen[topDict.charsetOffset]) {
            nGlyphs = predefinedLen[topDict.charsetOffset];
        }
        return 1;
    }
    ownCharset = (unsigned short *)gmallocn(nGlyphs, sizeof(unsigned short));
    if (nGlyphs > 0) {
        // Entry 0 stays 0 for .notdef, which the file does not store. The loops below therefore
        // begin with glyph 1, and in format 0 its id sits directly after the format byte.
        memset(ownCharset, 0, nGlyphs * sizeof(unsigned short));
    }
    charset = ownCharset;
    int ok = 1;
    int pos = topDict.charsetOffset;
    int fmt = getU8(pos, &ok);
    if (ok) {
        if (fmt == 0) {
            for (int gid = 1; gid < nGlyphs && ok; ++gid) {
                ownCharset[gid] =
                    (unsigned short)getU16BE(toPos((long long)pos + 1 + 2LL * (gid - 1)), &ok);
            }
        } else if (fmt == 1 || fmt == 2) {
            ok = readCharsetRanges(fmt == 1 ? 1 : 2);
        }
    }
    if (!ok) {
        // The partly filled table is released and both pointers cleared at once, so the
        // destructor, which runs next because parse fails, does not free it a second time.
        gfree(ownCharset);
        ownCharset = nullptr;
        charset = nullptr;
        parsedOk = 0;
        return 0;
    }
    return 1;
}

// Charset formats 1 and 2: ranges of a first id and a count of further
// glyphs, nLeftSize bytes wide.  Every range names at least one glyph, so
// the loop ends after at most nGlyphs ranges.
int FoFiType1C::readCharsetRanges(int nLeftSize) {
    int ok = 1;
    long long pos = (long long)topDict.charsetOffset + 1;
    int gid = 1;
    while (gid < nGlyphs) {
        int c = getU16BE(toPos(pos), &ok);
        int nLeft = nLeftSize == 1 ? getU8(toPos(pos + 2), &ok) : getU16BE(toPos(pos + 2), &ok);
        if (!ok) {
            return 0;
        }
        pos += 2 + nLeftSize;
        // nLeft counts the glyphs after the first one, hence the <= test: first id 100 with nLeft
        // 2 names three glyphs, 100 to 102. The second condition stops a range that runs past the
        // last glyph.
        for (int j = 0; j <= nLeft && gid < nGlyphs; ++j) {
            ownCharset[gid++] = (unsigned short)c++;
        }
    }
    return 1;
}

void FoFiType1C::buildEncoding() {
    if (topDict.encodingOffset == 0) {
        // Offsets 0 and 1 stand for the two predefined encodings. convertToType1 compares this
        // very pointer to decide whether it can write the name StandardEncoding, so the table must
        // be shared and not copied.
        encoding = fofiType1StandardEncoding;
        return;
    }
    if (topDict.encodingOffset == 1) {
        encoding = fofiType1ExpertEncoding;
        return;
    }
    ownEncoding = (char **)gmallocn(256, sizeof(char *));
    // Codes that the font does not mention stay null, and convertToType1 leaves those at .notdef.
    memset(ownEncoding, 0, 256 * sizeof(char *));
    encoding = ownEncoding;

    int pos = topDict.encodingOffset;
    int fmt = getU8(pos, &parsedOk);
    if (!parsedOk) {
        return;
    }
    long long supPos;
    // The low seven bits give the format and the top bit announces a supplement. 0x81 is thus
    // format 1 followed by a supplement, whose position depends on the length of the main table.
    if ((fmt & 0x7f) == 0) {
        supPos = readEncodingFormat0(pos);
    } else if ((fmt & 0x7f) == 1) {
        supPos = readEncodingFormat1(pos);
    } else {
        supPos = (long long)pos + 1;
    }
    if (parsedOk && (fmt & 0x80)) {
        readEncodingSupplement(supPos);
    }
}

// Returns where a supplement would begin.
long long FoFiType1C::readEncodingFormat0(int pos) {
    int nCodesByte = getU8(toPos((long long)pos + 1), &parsedOk);
    if (!parsedOk) {
        return pos;
    }
    int nCodes = 1 + nCodesByte;
    // Glyph 0 is not listed, so the count of codes plus one is compared with nGlyphs. The limit
    // keeps the index into charset valid when the file claims more codes than there are glyphs.
    if (nCodes > nGlyphs) {
        nCodes = nGlyphs;
    }
    for (int i = 1; i < nCodes && parsedOk; ++i) {
        int c = getU8(toPos((long long)pos + 1 + i), &parsedOk);
        if (parsedOk) {
            setEncodingEntry(c, charset[i]);
        }
    }
    // This uses the count from the file and not the limited one, because the supplement lies
    // behind the codes actually stored, read or not.
    return (long long)pos + 2 + nCodesByte;
}

long long FoFiType1C::readEncodingFormat1(int pos) {
    int nRanges = getU8(toPos((long long)pos + 1), &parsedOk);
    int nCodes = 1;
    long long p = (long long)pos + 2;
    for (int i = 0; i < nRanges && parsedOk; ++i, p += 2) {
        int c = getU8(toPos(p), &parsedOk);
        int nLeft = getU8(toPos(p + 1), &parsedOk);
        if (!parsedOk) {
            break;
        }
        // Glyphs are numbered on through the ranges by nCodes. A range that passes code 255 still
        // uses up its glyphs, so the ranges after it keep their glyph numbers, but it sets no
        // entries outside the 256-entry table.
        for (int j = 0; j <= nLeft && nCodes < nGlyphs && parsedOk; ++j, ++c) {
            if (c <= 255) {
                setEncodingEntry(c, charset[nCodes]);
            }
            ++nCodes;
        }
    }
    return (long long)pos + 2 + 2LL * nRanges;
}

void FoFiType1C::readEncodingSupplement(long long pos) {
    int nSups = getU8(toPos(pos), &parsedOk);
    ++pos;
    for (int i = 0; i < nSups && parsedOk; ++i, pos += 3) {
        // An entry is three bytes, a code and a string id. It gives a further code to a glyph, or
        // replaces the name set for that code by the main table.
        int c = getU8(toPos(pos), &parsedOk);
        int sid = getU16BE(toPos(pos + 1), &parsedOk);
        if (parsedOk) {
            setEncodingEntry(c, sid);
        }
    }
}

void FoFiType1C::setEncodingEntry(int code, int sid) {
    char buf[256];
    getString(sid, buf, &parsedOk);
    if (!parsedOk) {
        return;
    }
    // A code can be set more than once, by repeated codes or by the supplement. The previous copy
    // is released first and the last name stays.
    gfree(ownEncoding[code]);
    ownEncoding[code] = copyString(buf);
}

//------------------------------------------------------------------------
// FoFiType1C: Type 2 to Type 1 charstring translation
//------------------------------------------------------------------------

namespace {

// Subroutines nest at most this deep.
const int cvtMaxRecursion = 20;
// A glyph's translation reads at most this many charstring elements, its
// subroutines included: subroutines that call each other several times per
// level would otherwise take exponential time.
const int cvtMaxElements = 1 << 18;
// A Type 1 charstring is read into one PostScript string, which holds at most
// 65535 bytes; a longer translation cannot be used anyway.
const int cvtMaxGlyphBytes = 65535;

// Start values of the two Type 1 encryption layers. Charstrings are encrypted with the first and
// the private part of the font, with the encrypted charstrings inside it, with the second, so a
// charstring passes through both.
const unsigned short charstringKey = 4330;
const unsigned short eexecKey = 55665;

// The Type 1 operators written.
enum {
    t1Hstem = 1,
    t1Vstem = 3,
    t1Vmoveto = 4,
    t1Rlineto = 5,
    t1Hlineto = 6,
    t1Vlineto = 7,
    t1Rrcurveto = 8,
    t1Closepath = 9,
    t1Hsbw = 13,
    t1Endchar = 14,
    t1Rmoveto = 21,
    t1Hmoveto = 22,
    t1Vhcurveto = 30,
    t1Hvcurveto = 31,
    t1Seac = 0x0C06,
    t1Div = 0x0C0C
};

Type1COp intOp(int v) {
    Type1COp op;
    op.kind = type1COpInteger;
    op.intgr = v;
    return op;
}

Type1COp realOp(double v) {
    Type1COp op;
    op.kind = type1COpFloat;
    op.flt = v;
    return op;
}

int clampInt(double v) {
    // The bounds are tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (v >= INT_MAX) {
        return INT_MAX;
    }
    if (v <= INT_MIN) {
        return INT_MIN;
    }
    return (int)v;
}

int negateInt(int v) {
    // -INT_MIN does not fit an int, so the nearest value is returned; other numbers are simply
    // negated.
    return v == INT_MIN ? INT_MAX : -v;
}

// -op, keeping its kind.
Type1COp negated(const Type1COp &op) {
    Type1COp r = op;
    switch (op.kind) {
        case type1COpInteger:
            r.intgr = negateInt(op.intgr);
            break;
        case type1COpFloat:
            r.flt = -op.flt;
            break;
        case type1COpRational:
            // Negating the numerator is enough to change the sign of a quotient; doing it to both
            // parts would leave the value unchanged.
            r.rat.num = negateInt(op.rat.num);
            break;
        default:
            break;
    }
    return r;
}

// The negated sum of the operands at idx: an integer when they all are.
Type1COp negatedSum(const Type1COp *ops, const int *idx, int n) {
    // Summing in double avoids integer overflow, and allInt remembers whether the result may go
    // out as an integer. Operands 5, 10 and -8 give the integer -7; with 5.5 in place of 5 the
    // result is the real -7.5.
    int allInt = 1;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        allInt = allInt && ops[idx[i]].kind == type1COpInteger;
        sum += ops[idx[i]].toFloat();
    }
    return allInt ? intOp(clampInt(-sum)) : realOp(-sum);
}

void appendBE32(GString *buf, unsigned int v) {
    buf->append((char)(v >> 24));
    buf->append((char)(v >> 16));
    buf->append((char)(v >> 8));
    buf->append((char)v);
}

void charstringEncrypt(GString *buf, int start) {
    unsigned short r = charstringKey;
    for (int i = start; i < buf->getLength(); ++i) {
        // Each cipher byte feeds the key for the next one, so the text has to be complete and is
        // encrypted from front to back. start skips glyphs already in the buffer, as
        // convertToCIDType0 collects many in one string.
        unsigned char c = (unsigned char)(buf->getChar(i) ^ (r >> 8));
        buf->setChar(i, (char)c);
        r = (unsigned short)((unsigned int)(c + r) * 52845u + 22719u);
    }
}

}  // namespace

void FoFiType1C::cvtGlyph(int offset, int nBytes, GString *charBuf, Type1CIndex *subrIdx,
                          Type1CPrivateDict *pDict, int top, int recursion) {
    // A subroutine that calls itself ends here. The call is dropped quietly and translation goes
    // on after it in the caller.
    if (recursion > cvtMaxRecursion) {
        return;
    }
    int start = charBuf->getLength();
    // Subroutine bodies come through this method as well, with top 0, and append to the same
    // buffer. Resetting the state for them would lose the operands and hints of the glyph in
    // progress, so that is done for the outermost call alone.
    if (top) {
        // A Type 1 charstring starts with four bytes that the interpreter discards after
        // decryption. They are part of the encrypted text and must be in the buffer before
        // charstringEncrypt runs.
        static const char lenIVPrefix[4] = {73, 58, (char)147, (char)134};
        charBuf->append(lenIVPrefix, 4);
        nOps = 0;
        nHints = 0;
        firstOp = 1;
        openPath = 0;
        cvtElementsLeft = cvtMaxElements;
        cvtGlyphStart = start;
        cvtLimitHit = 0;
    }
    long long end = (long long)offset + nBytes;
    int pos = offset;
    while (pos < end && !cvtLimitHit) {
        // Both limits cover the glyph with its subroutines, since the counters are reset at the
        // top level alone. The length is measured from cvtGlyphStart because the buffer may
        // already hold other glyphs. Setting cvtLimitHit also ends the loops of the callers.
        if (--cvtElementsLeft < 0 || charBuf->getLength() - cvtGlyphStart > cvtMaxGlyphBytes) {
            cvtLimitHit = 1;
            break;
        }
        int ok = 1;
        pos = getOp(pos, 1, &ok);
        if (!ok) {
            break;
        }
        int code = popOperator();
        if (code >= 0) {
            // The position goes by pointer because hintmask and cntrmask are followed by mask
            // bytes that must be stepped over, not read as elements.
            cvtOperator(code, &pos, charBuf, subrIdx, pDict, recursion);
        }
    }
    if (top) {
        if (cvtLimitHit) {
            // Whatever was written stays; the glyph is only cut short.
            error(errSyntaxWarning, -1, "Glyph program too long to translate: cut short");
        }
        // Subroutines are expanded in place, so the result is a single charstring and is encrypted
        // once, at the end of the outermost call. Doing it in nested calls would encrypt part of
        // the text twice.
        charstringEncrypt(charBuf, start);
    }
}

void FoFiType1C::cvtOperator(int code, int *pos, GString *charBuf, Type1CIndex *subrIdx,
                             Type1CPrivateDict *pDict, int recursion) {
    static const int pair[2] = {0, 1};
    // Set to 0 by the operators that add no line or curve. When it is still 1 at the end, a path
    // is open, and the next moveto or endchar first writes the closepath that Type 2 leaves
    // implicit and Type 1 wants stated.
    int draws = 1;
    switch (code) {
        case 1:   // hstem
        case 3:   // vstem
        case 18:  // hstemhm
        case 23:  // vstemhm
        case 19:  // hintmask: operands left are implied vstems
        case 20:  // cntrmask
            // In Type 2 the width is an extra operand in front of the first stem, moveto or
            // endchar operator. Stems come in pairs, so an odd count reveals it: 5 operands are a
            // width and two stems. The width must be taken off before the pairs are read.
            cvtWidthCheck(nOps & 1, charBuf, pDict);
            if (code == 1 || code == 3) {
                cvtStems(charBuf, code == 1 ? t1Hstem : t1Vstem);
            }
            // Stems are counted even where they are not written, because the size of a mask
            // depends on their total. This has to precede the skip below, since the operands in
            // front of a mask are stems too: 9 hints take (9 + 7) / 8 = 2 bytes.
            nHints += nOps / 2;
            if (code == 19 || code == 20) {
                // The mask bytes follow the operator, one bit per hint.
                *pos = clampToInt((long long)*pos + (nHints + 7) / 8);
            }
            draws = 0;
            break;
        case 21:  // rmoveto
            // rmoveto takes two operands, so a third one is the width. The width goes out first,
            // then the closepath for the previous contour, then the move; hsbw has to open a Type
            // 1 charstring.
            cvtWidthCheck(nOps == 3, charBuf, pDict);
            cvtClosePath(charBuf);
            cvtOps(charBuf, pair, 2, t1Rmoveto);
            draws = 0;
            break;
        case 22:  // hmoveto
        case 4:   // vmoveto
            cvtWidthCheck(nOps == 2, charBuf, pDict);
            cvtClosePath(charBuf);
            cvtOps(charBuf, pair, 1, code == 22 ? t1Hmoveto : t1Vmoveto);
            draws = 0;
            break;
        case 5:  // rlineto
            // One Type 2 operator can carry many lines, while the Type 1 form takes one. Six
            // operands become three rlineto commands, and a leftover operand is dropped.
            for (int k = 0; k + 2 <= nOps; k += 2) {
                const int idx[2] = {k, k + 1};
                cvtOps(charBuf, idx, 2, t1Rlineto);
            }
            break;
        case 6:  // hlineto
        case 7:  // vlineto
            for (int k = 0; k < nOps; ++k) {
                // The directions alternate from the one the operator names: hlineto with 10 20 30
                // becomes 10 hlineto, 20 vlineto, 30 hlineto. The comparison flips both with the
                // operator and with the parity of k.
                int horizontal = (code == 6) == (k % 2 == 0);
                cvtOps(charBuf, &k, 1, horizontal ? t1Hlineto : t1Vlineto);
            }
            break;
        case 8:  // rrcurveto
            for (int k = 0; k + 6 <= nOps; k += 6) {
                const int idx[6] = {k, k + 1, k + 2, k + 3, k + 4, k + 5};
                cvtOps(charBuf, idx, 6, t1Rrcurveto);
            }
            break;
        case 24: {  // rcurveline
            int k = 0;
            // Eight operands are the six of a curve plus the two of the final line, so the loop
            // leaves that pair over. With 14 operands it writes curves at k = 0 and 6 and then a
            // line from the last two.
            for (; nOps - k >= 8; k += 6) {
                const int idx[6] = {k, k + 1, k + 2, k + 3, k + 4, k + 5};
                cvtOps(charBuf, idx, 6, t1Rrcurveto);
            }
            if (nOps - k >= 2) {
                const int idx[2] = {k, k + 1};
                cvtOps(charBuf, idx, 2, t1Rlineto);
            }
            break;
        }
        case 25: {  // rlinecurve
            int k = 0;
            // The reverse case: lines are written while at least eight operands remain, so that
            // six are left for the closing curve. Ten operands give two lines and one curve.
            for (; nOps - k >= 8; k += 2) {
                const int idx[2] = {k, k + 1};
                cvtOps(charBuf, idx, 2, t1Rlineto);
            }
            if (nOps - k >= 6) {
                const int idx[6] = {k, k + 1, k + 2, k + 3, k + 4, k + 5};
                cvtOps(charBuf, idx, 6, t1Rrcurveto);
            }
            break;
        }
        case 26:    // vvcurveto
        case 27: {  // hhcurveto
            // -1 stands for a zero operand.
            int k = 0;
            // An odd count means that the first curve has one extra operand, the start offset
            // across the main direction: dx for vvcurveto, dy for hhcurveto. It comes first on the
            // stack, so hh swaps entries 0 and 1 to put x before y.
            if ((nOps & 1) && nOps > 4) {
                const int vv[6] = {0, 1, 2, 3, -1, 4};
                const int hh[6] = {1, 0, 2, 3, 4, -1};
                cvtOps(charBuf, code == 26 ? vv : hh, 6, t1Rrcurveto);
                k = 5;
            }
            for (; k + 4 <= nOps; k += 4) {
                const int vv[6] = {-1, k, k + 1, k + 2, -1, k + 3};
                const int hh[6] = {k, -1, k + 1, k + 2, k + 3, -1};
                cvtOps(charBuf, code == 26 ? vv : hh, 6, t1Rrcurveto);
            }
            break;
        }
        case 30:  // vhcurveto
        case 31:  // hvcurveto
            cvtCurveGroups(charBuf, code == 30);
            break;
        case 10:  // callsubr
            // The operands of the caller stay on the stack for the subroutine, so this case
            // returns without reaching the line that clears it.
            cvtCallSubr(subrIdx, subrBias(subrIdx->len), charBuf, subrIdx, pDict, recursion);
            return;
        case 29:  // callgsubr
            cvtCallSubr(&gsubrIdx, gsubrBias, charBuf, subrIdx, pDict, recursion);
            return;
        case 11:  // return
            return;
        case 14:  // endchar
            cvtWidthCheck(nOps == 1 || nOps == 5, charBuf, pDict);
            cvtClosePath(charBuf);
            // Four operands at endchar build an accented character from two others. Type 1 has
            // seac for this, with a side bearing in front, written as 0 to match hsbw. It ends the
            // character by itself, so no endchar follows.
            if (nOps == 4) {
                const int idx[5] = {-1, 0, 1, 2, 3};
                cvtOps(charBuf, idx, 5, t1Seac);
            } else if (nOps == 0) {
                cvtAppendOp(charBuf, t1Endchar);
            }
            draws = 0;
            break;
        case 15:
            cvtWidthCheck(nOps > 0, charBuf, pDict);
            draws = 0;
            break;
        case 0x0C0C:  // div
            if (nOps >= 2) {
                Type1COp op;
                op.kind = type1COpRational;
                op.rat.num = ops[nOps - 2].toInt();
                // The quotient is kept as two numbers and written as a Type 1 div by cvtNum, which
                // loses no precision. The result replaces both operands on the stack, hence the
                // return before the stack is cleared.
                op.rat.den = ops[nOps - 1].toInt();
                ops[nOps - 2] = op;
                --nOps;
            }
            return;
        case 0x0C22:  // hflex
        case 0x0C23:  // flex
        case 0x0C24:  // hflex1
        case 0x0C25:  // flex1
            cvtFlex(code, charBuf);
            break;
        default:
            draws = 0;
            break;
    }
    nOps = 0;
    if (draws) {
        openPath = 1;
    }
}

void FoFiType1C::cvtWidthCheck(int useOp, GString *charBuf, Type1CPrivateDict *pDict) {
    // The width is settled by the first operator that may carry it, and later operators of the
    // glyph find firstOp cleared. Subroutines share the flag, so the width may also come from
    // inside one.
    if (firstOp) {
        cvtGlyphWidth(useOp, charBuf, pDict);
        firstOp = 0;
    }
}

void FoFiType1C::cvtClosePath(GString *charBuf) {
    if (openPath) {
        cvtAppendOp(charBuf, t1Closepath);
        openPath = 0;
    }
}

// Writes the operands at idx (-1 standing for an integer 0, an index beyond
// the stack too) followed by the operator.
void FoFiType1C::cvtOps(GString *charBuf, const int *idx, int n, int opCode) {
    for (int i = 0; i < n; ++i) {
        // Writing a zero for a missing operand keeps the number of operands right for the operator
        // that follows.
        cvtNum(idx[i] >= 0 && idx[i] < nOps ? ops[idx[i]] : intOp(0), charBuf);
    }
    cvtAppendOp(charBuf, opCode);
}

void FoFiType1C::cvtAppendOp(GString *charBuf, int opCode) {
    if (opCode >= 0x0C00) {
        charBuf->append((char)12);
        charBuf->append((char)(opCode - 0x0C00));
    } else {
        charBuf->append((char)opCode);
    }
}

// Type 2 stems are relative to the previous stem's top edge; Type 1 stems are
// absolute, with a positive width.
void FoFiType1C::cvtStems(GString *charBuf, int opCode) {
    double d = 0;
    int allInt = 1;
    for (int k = 0; k + 1 < nOps; k += 2) {
        const Type1COp &a = ops[k];
        // d is the running edge. Operands 10 20 30 -20: the first pair writes 10 20 and moves d to
        // 30. The second has a negative width, so d becomes 30 + 30 - 20 = 40 and 40 20 is
        // written, the same stem given from its lower edge.
        const Type1COp &b = ops[k + 1];
        if (!b.isNegative()) {
            d += a.toFloat();
            // allInt stays 0 once a non-integer operand has entered the sum, since positions after
            // it contain its fraction.
            allInt = allInt && a.kind == type1COpInteger;
            cvtNum(allInt ? intOp(clampInt(d)) : realOp(d), charBuf);
            cvtNum(b, charBuf);
            d += b.toFloat();
            allInt = allInt && b.kind == type1COpInteger;
        } else {
            d += a.toFloat() + b.toFloat();
            allInt = allInt && a.kind == type1COpInteger && b.kind == type1COpInteger;
            cvtNum(allInt ? intOp(clampInt(d)) : realOp(d), charBuf);
            cvtNum(negated(b), charBuf);
        }
        cvtAppendOp(charBuf, opCode);
    }
}

// vhcurveto and hvcurveto: groups of four alternating between a vertical and
// a horizontal start; a last group of five carries the final coordinate and
// becomes a full curve.
void FoFiType1C::cvtCurveGroups(GString *charBuf, int startVertical) {
    int vertical = startVertical;
    for (int k = 0; k + 4 <= nOps; k += 4, vertical = !vertical) {
        // Five operands left can only be the last group, with an end point off the axis. The short
        // Type 1 curves have no place for it, so rrcurveto is used; for a horizontal start the
        // last two entries swap, as the extra operand is the x part.
        if (nOps - k == 5) {
            const int v[6] = {-1, k, k + 1, k + 2, k + 3, k + 4};
            const int h[6] = {k, -1, k + 1, k + 2, k + 4, k + 3};
            cvtOps(charBuf, vertical ? v : h, 6, t1Rrcurveto);
            return;
        }
        const int idx[4] = {k, k + 1, k + 2, k + 3};
        cvtOps(charBuf, idx, 4, vertical ? t1Vhcurveto : t1Hvcurveto);
    }
}

// Flex hints become two plain curves.
void FoFiType1C::cvtFlex(int code, GString *charBuf) {
    if (code == 0x0C22 && nOps == 7) {  // hflex
        // hflex leaves out the values that are zero by definition. From seven operands come two
        // full curves, with -1 in the places of the missing zeros.
        const int c1[6] = {0, -1, 1, 2, 3, -1};
        cvtOps(charBuf, c1, 6, t1Rrcurveto);
        const int c2a[3] = {4, -1, 5};
        for (int i = 0; i < 3; ++i) {
            cvtNum(c2a[i] >= 0 ? ops[c2a[i]] : intOp(0), charBuf);
        }
        // The second curve returns to the starting height, so its dy is minus the dy of the first.
        // That value is not on the stack, so the operands are written one by one instead of
        // through a single cvtOps call.
        cvtNum(negated(ops[2]), charBuf);
        const int c2b[2] = {6, -1};
        cvtOps(charBuf, c2b, 2, t1Rrcurveto);
    } else if (code == 0x0C23 && nOps == 13) {  // flex
        const int c1[6] = {0, 1, 2, 3, 4, 5};
        const int c2[6] = {6, 7, 8, 9, 10, 11};
        // The thirteenth operand is the flex depth, which plain curves have no use for, so it is
        // not written.
        cvtOps(charBuf, c1, 6, t1Rrcurveto);
        cvtOps(charBuf, c2, 6, t1Rrcurveto);
    } else if (code == 0x0C24 && nOps == 9) {  // hflex1
        const int c1[6] = {0, 1, 2, 3, 4, -1};
        cvtOps(charBuf, c1, 6, t1Rrcurveto);
        const int c2[5] = {5, -1, 6, 7, 8};
        for (int i = 0; i < 5; ++i) {
            cvtNum(c2[i] >= 0 ? ops[c2[i]] : intOp(0), charBuf);
        }
        const int dy[3] = {1, 3, 7};
        // The curve pair ends at the height where it began, so the last dy cancels the other
        // three: for 5, 10 and -8 it is -7.
        cvtNum(negatedSum(ops, dy, 3), charBuf);
        cvtAppendOp(charBuf, t1Rrcurveto);
    } else if (code == 0x0C25 && nOps == 11) {  // flex1
        const int c1[6] = {0, 1, 2, 3, 4, 5};
        cvtOps(charBuf, c1, 6, t1Rrcurveto);
        const int xs[5] = {0, 2, 4, 6, 8};
        const int ys[5] = {1, 3, 5, 7, 9};
        double dx = 0;
        double dy = 0;
        for (int i = 0; i < 5; ++i) {
            dx += ops[xs[i]].toFloat();
            dy += ops[ys[i]].toFloat();
        }
        for (int i = 6; i < 10; ++i) {
            cvtNum(ops[i], charBuf);
        }
        // flex1 gives a single number for its last point, along the direction in which the pair
        // moves further. The other coordinate returns to its start value and is the negated sum of
        // the five before it. Sums of dx 100 and dy 4 take operand 10 as dx and -4 as dy.
        if (fabs(dx) > fabs(dy)) {
            cvtNum(ops[10], charBuf);
            cvtNum(negatedSum(ops, ys, 5), charBuf);
        } else {
            cvtNum(negatedSum(ops, xs, 5), charBuf);
            cvtNum(ops[10], charBuf);
        }
        cvtAppendOp(charBuf, t1Rrcurveto);
    }
}

void FoFiType1C::cvtCallSubr(Type1CIndex *idx, int bias, GString *charBuf, Type1CIndex *subrIdx,
                             Type1CPrivateDict *pDict, int recursion) {
    if (nOps < 1) {
        return;
    }
    // The number is taken off the stack before the call, so the subroutine sees just its real
    // operands. With bias 107 the operand -100 means subroutine 7. The addition is done in 64 bits
    // because the operand may be near the int limit.
    long long k = (long long)ops[nOps - 1].toInt() + bias;
    --nOps;
    if (k < 0 || k > INT_MAX) {
        return;
    }
    int ok = 1;
    Type1CIndexVal val;
    // A number outside the INDEX, including any call when there are no local subroutines, clears
    // the local ok and the call is skipped without failing the glyph.
    getIndexVal(idx, (int)k, &val, &ok);
    if (ok) {
        cvtGlyph(val.pos, val.len, charBuf, subrIdx, pDict, 0, recursion + 1);
    }
}

void FoFiType1C::cvtGlyphWidth(int useOp, GString *charBuf, Type1CPrivateDict *pDict) {
    Type1COp width;
    if (useOp && nOps > 0) {
        // A width in the charstring is a difference from nominalWidthX: nominal 500 and operand
        // -20 make 480. Without one the glyph has defaultWidthX, to which nominal is not added.
        double w = pDict->nominalWidthX + ops[0].toFloat();
        if (ops[0].kind == type1COpInteger && pDict->nominalWidthXInt) {
            width = intOp(clampInt(w));
        } else {
            width = realOp(w);
        }
        // The width sits at the bottom of the stack. Moving the others down lets the operator
        // cases count their operands from index 0 whether or not a width was there.
        for (int i = 1; i < nOps; ++i) {
            ops[i - 1] = ops[i];
        }
        --nOps;
    } else if (pDict->defaultWidthXInt) {
        width = intOp(clampInt(pDict->defaultWidthX));
    } else {
        width = realOp(pDict->defaultWidthX);
    }
    // hsbw takes the left side bearing and the width. The bearing is written as 0 because Type 2
    // charstrings have none, and their first moveto starts from the origin.
    cvtNum(intOp(0), charBuf);
    cvtNum(width, charBuf);
    cvtAppendOp(charBuf, t1Hsbw);
}

void FoFiType1C::cvtNum(Type1COp op, GString *charBuf) {
    switch (op.kind) {
        case type1COpInteger: {
            int v = op.intgr;
            if (v >= -107 && v <= 107) {
                charBuf->append((char)(v + 139));
            } else if (v >= 108 && v <= 1131) {
                // For 500 the difference is 392, so the bytes are 248 and 136; for -200 in the
                // next branch it is 92, giving 251 and 92. The ranges join without gaps: 107 takes
                // one byte, 108 two, and 1132 the five-byte form.
                charBuf->append((char)((v - 108) / 256 + 247));
                charBuf->append((char)((v - 108) % 256));
            } else if (v >= -1131 && v <= -108) {
                charBuf->append((char)((-v - 108) / 256 + 251));
                charBuf->append((char)((-v - 108) % 256));
            } else {
                charBuf->append((char)255);
                appendBE32(charBuf, (unsigned int)v);
            }
            break;
        }
        case type1COpFloat:
            // x is written as (x * 256) / 256, good to 1/256.
            if (op.flt >= -32768 && op.flt < 32768) {
                charBuf->append((char)255);
                // Type 1 has no fractional numbers, so 1.5 is written as 384 256 div. The cast
                // goes through int because converting a negative double straight to unsigned is
                // undefined.
                appendBE32(charBuf, (unsigned int)(int)(op.flt * 256));
                charBuf->append((char)255);
                appendBE32(charBuf, 256);
                cvtAppendOp(charBuf, t1Div);
            }
            break;
        case type1COpRational:
            cvtNum(intOp(op.rat.num), charBuf);
            cvtNum(intOp(op.rat.den), charBuf);
            cvtAppendOp(charBuf, t1Div);
            break;
        default:
            break;
    }
}

//------------------------------------------------------------------------
// FoFiType1C: eexec output
//------------------------------------------------------------------------

void FoFiType1C::eexecCvtGlyph(Type1CEexecBuf *eb, const char *glyphName, int offset, int nBytes,
                               Type1CIndex *subrIdx, Type1CPrivateDict *pDict) {
    GString *charBuf = new GString();
    // The glyph is translated completely before anything is written, because its length must stand
    // in front of the binary data. RD reads exactly that many bytes after one space.
    cvtGlyph(offset, nBytes, charBuf, subrIdx, pDict, 1, 0);
    GString *name = FoFiOutput::psName(glyphName);
    GString *head = GString::format("/{0:t} {1:d} RD ", name, charBuf->getLength());
    eexecWrite(eb, head->getChars());
    eexecWriteCharstring(eb, (const unsigned char *)charBuf->getChars(), charBuf->getLength());
    eexecWrite(eb, " ND\n");
    delete head;
    delete name;
    delete charBuf;
}

void FoFiType1C::eexecWrite(Type1CEexecBuf *eb, const char *s) {
    eexecWriteCharstring(eb, (const unsigned char *)s, (int)strlen(s));
}

void FoFiType1C::eexecWriteCharstring(Type1CEexecBuf *eb, const unsigned char *s, int n) {
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)(s[i] ^ (eb->r1 >> 8));
        // The key lives in eb and runs on from call to call, so text and charstrings must pass
        // through here in the order in which they appear in the font. Output sent around it would
        // not be decrypted correctly.
        eb->r1 = (unsigned short)((unsigned int)(x + eb->r1) * 52845u + 22719u);
        if (eb->ascii) {
            (*eb->outputFunc)(eb->outputStream, &hex[x >> 4], 1);
            (*eb->outputFunc)(eb->outputStream, &hex[x & 0x0f], 1);
            eb->line += 2;
            // line grows by two, so it meets 64 exactly, after 32 bytes. Line breaks are not
            // encrypted and do not change the key; eexec skips them in hexadecimal data.
            if (eb->line == 64) {
                (*eb->outputFunc)(eb->outputStream, "\n", 1);
                eb->line = 0;
            }
        } else {
            (*eb->outputFunc)(eb->outputStream, (const char *)&x, 1);
        }
    }
}

//------------------------------------------------------------------------
// FoFiType1C: PostScript writers
//------------------------------------------------------------------------

namespace {

// translated charstrings of a CIDFontType 0 font are held in memory until
// its CIDMap is written; glyphs beyond this total are left empty.
const int cidType0MaxCharstringBytes = 1 << 26;
// CIDs are two bytes wide, so a code map has at most 65536 useful entries. This also keeps the
// number of 256-glyph blocks in convertToType0 at 256 or below, which fits the two hex digits in
// their names.
const int cidLimit = 0x10000;

const char *const fontMatrixFormat =
    "/FontMatrix [{0:.8g} {1:.8g} {2:.8g} {3:.8g} {4:.8g} {5:.8g}] def\n";

void writeFontMatrix(FoFiOutput *out, const double *m) {
    out->writef(fontMatrixFormat, m[0], m[1], m[2], m[3], m[4], m[5]);
}

void writeHexBytes(FoFiOutput *out, const unsigned char *data, int n) {
    static const char hex[] = "0123456789abcdef";
    char buf[2];
    for (int i = 0; i < n; ++i) {
        buf[0] = hex[data[i] >> 4];
        buf[1] = hex[data[i] & 0x0f];
        out->write(buf, 2);
    }
}

void appendIntArray(GString *s, const char *key, const int *arr, int n) {
    // An empty array is left out altogether, so the reader falls back on its default instead of
    // seeing an entry with nothing in it.
    if (n <= 0) {
        return;
    }
    s->append(key);
    for (int i = 0; i < n; ++i) {
        s->appendf("{0:s}{1:d}", i > 0 ? " " : "", arr[i]);
    }
    s->append("] def\n");
}

// Stem snap arrays must increase strictly to be usable.
void appendStemSnap(GString *s, const char *key, const double *arr, int n) {
    if (n <= 0) {
        return;
    }
    for (int i = 1; i < n; ++i) {
        // The values are added up from differences in the file, so a zero or negative difference
        // breaks the order. The array is then omitted as a whole, before its key has been written.
        if (arr[i] <= arr[i - 1]) {
            return;
        }
    }
    s->append(key);
    for (int i = 0; i < n; ++i) {
        s->appendf("{0:s}{1:.4g}", i > 0 ? " " : "", arr[i]);
    }
    s->append("] def\n");
}

}  // namespace

void FoFiType1C::writePSString(const char *s, FoFiOutputFunc outputFunc, void *outputStream) {
    GString *buf = new GString("(");
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        unsigned char c = *p;
        if (c == '(' || c == ')' || c == '\\') {
            buf->append('\\');
            buf->append((char)c);
        } else if (c >= 0x20 && c <= 0x7f) {
            buf->append((char)c);
        } else {
            // Other bytes become three octal digits, so 0xE9 is written as \351. Going through an
            // unsigned pointer matters here: a signed char would give a negative number.
            buf->appendf("\\{0:03o}", (int)c);
        }
        // A backslash before a line break is ignored inside a PostScript string, so long text can
        // be split without changing its value. The buffer is sent and reused at that point.
        if (buf->getLength() > 63) {
            buf->append("\\\n");
            (*outputFunc)(outputStream, buf->getChars(), buf->getLength());
            buf->clear();
        }
    }
    buf->append(')');
    (*outputFunc)(outputStream, buf->getChars(), buf->getLength());
    delete buf;
}

// A local Subrs INDEX that cannot be read, or a Private DICT without one,
// leaves the glyphs with an empty INDEX: no local subroutines.
void FoFiType1C::readSubrIndex(Type1CPrivateDict *pDict, Type1CIndex *subrIdx) {
    int ok = 1;
    if (pDict->subrsOffset != 0) {
        getIndex(pDict->subrsOffset, subrIdx, &ok);
    }
    if (pDict->subrsOffset == 0 || !ok) {
        subrIdx->pos = -1;
        subrIdx->len = 0;
        subrIdx->offSize = 0;
        subrIdx->startPos = subrIdx->endPos = 0;
    }
}

// The local Subrs INDEX of every Font DICT, in a new array.
Type1CIndex *FoFiType1C::readSubrIndexes() {
    Type1CIndex *subrIdxs = (Type1CIndex *)gmallocn(nFDs, sizeof(Type1CIndex));
    for (int i = 0; i < nFDs; ++i) {
        readSubrIndex(&privateDicts[i], &subrIdxs[i]);
    }
    return subrIdxs;
}

const char *FoFiType1C::psNameOrOwn(const char *psName) {
    // Returns a borrowed pointer, either the caller's or one into name, so the result is valid
    // only while that string is.
    if (psName) {
        return psName;
    }
    return name ? name->getChars() : "";
}

GString *FoFiType1C::privateDictText(Type1CPrivateDict *pDict, int evenBlues) {
    GString *s = new GString();
    // Clears the lowest bit of the counts when evenBlues is set, so 7 values become 6. The blue
    // arrays hold pairs of bottom and top, and an unpaired last value has no meaning.
    int mask = evenBlues ? ~1 : ~0;
    appendIntArray(s, "/BlueValues [", pDict->blueValues, pDict->nBlueValues & mask);
    appendIntArray(s, "/OtherBlues [", pDict->otherBlues, pDict->nOtherBlues & mask);
    appendIntArray(s, "/FamilyBlues [", pDict->familyBlues, pDict->nFamilyBlues & mask);
    appendIntArray(s, "/FamilyOtherBlues [", pDict->familyOtherBlues,
                   pDict->nFamilyOtherBlues & mask);
    // Entries equal to the default are left out, as the reader assumes the same values. These
    // constants must therefore agree with the ones in setPrivateDictDefaults.
    if (pDict->blueScale != 0.039625) {
        s->appendf("/BlueScale {0:.4g} def\n", pDict->blueScale);
    }
    if (pDict->blueShift != 7) {
        s->appendf("/BlueShift {0:d} def\n", pDict->blueShift);
    }
    if (pDict->blueFuzz != 1) {
        s->appendf("/BlueFuzz {0:d} def\n", pDict->blueFuzz);
    }
    if (pDict->hasStdHW) {
        s->appendf("/StdHW [{0:.4g}] def\n", pDict->stdHW);
    }
    if (pDict->hasStdVW) {
        s->appendf("/StdVW [{0:.4g}] def\n", pDict->stdVW);
    }
    appendStemSnap(s, "/StemSnapH [", pDict->stemSnapH, pDict->nStemSnapH);
    appendStemSnap(s, "/StemSnapV [", pDict->stemSnapV, pDict->nStemSnapV);
    if (pDict->hasForceBold) {
        s->appendf("/ForceBold {0:s} def\n", pDict->forceBold ? "true" : "false");
    }
    if (pDict->forceBoldThreshold != 0) {
        s->appendf("/ForceBoldThreshold {0:.4g} def\n", pDict->forceBoldThreshold);
    }
    if (pDict->languageGroup != 0) {
        s->appendf("/LanguageGroup {0:d} def\n", pDict->languageGroup);
    }
    if (pDict->expansionFactor != 0.06) {
        s->appendf("/ExpansionFactor {0:.4g} def\n", pDict->expansionFactor);
    }
    return s;
}

void FoFiType1C::writeEexecPreamble(Type1CEexecBuf *eb) {
    static const unsigned char lead[4] = {0x83, 0xCA, 0x73, 0xD5};
    eexecWriteCharstring(eb, lead, 4);
    // Here the font dictionary is on the stack and is duplicated, then /Private and its dictionary
    // are pushed. This leaves the font at index 2, which is what the "2 index /CharStrings"
    // written by the callers picks up.
    eexecWrite(eb, "dup /Private 32 dict dup begin\n");
    eexecWrite(eb, "/RD {string currentfile exch readstring pop} executeonly def\n");
    eexecWrite(eb, "/ND {noaccess def} executeonly def\n");
    eexecWrite(eb, "/NP {noaccess put} executeonly def\n");
    eexecWrite(eb, "/MinFeature {16 16} def\n");
    eexecWrite(eb, "/password 5839 def\n");
}

void FoFiType1C::writeEexecTrailer(Type1CEexecBuf *eb) {
    // Undoes the preamble and the CharStrings lines: two ends close both dictionaries, the first
    // put stores CharStrings in the font and the second stores Private. The font itself remains
    // and goes to definefont.
    eexecWrite(eb, "end\n");
    eexecWrite(eb, "end\n");
    eexecWrite(eb, "readonly put\n");
    eexecWrite(eb, "noaccess put\n");
    eexecWrite(eb, "dup /FontName get exch definefont pop\n");
    eexecWrite(eb, "mark currentfile closefile\n");
    if (eb->ascii && eb->line > 0) {
        (*eb->outputFunc)(eb->outputStream, "\n", 1);
    }
    // 512 zeros and cleartomark conventionally close an eexec section. They are plain text, so
    // they go straight to the output function and bypass the encryption, after a partly filled hex
    // line has been ended.
    for (int i = 0; i < 8; ++i) {
        (*eb->outputFunc)(eb->outputStream,
                          "0000000000000000000000000000000000000000000000000000000000000000\n", 65);
    }
    (*eb->outputFunc)(eb->outputStream, "cleartomark\n", 12);
}

void FoFiType1C::convertToType1(const char *psName, const char **newEncoding, int ascii,
                                FoFiOutputFunc outputFunc, void *outputStream) {
    FoFiOutput out(outputFunc, outputStream);
    psName = psNameOrOwn(psName);
    char buf[256];

    out.write("%!FontType1-1.0: ");
    out.writeName(psName);
    if (topDict.versionSID != 0) {
        int ok = 1;
        getString(topDict.versionSID, buf, &ok);
        out.write(" ");
        out.writeComment(buf);
    }
    out.write("\n");

    out.write("12 dict begin\n");
    out.write("/FontInfo 10 dict dup begin\n");
    const struct {
        int sid;
        const char *key;
    } infoStrings[6] = {
        {topDict.versionSID, "/version "},       {topDict.noticeSID, "/Notice "},
        {topDict.rightsSID, "/Copyright "},      {topDict.fullNameSID, "/FullName "},
        {topDict.familyNameSID, "/FamilyName "}, {topDict.weightSID, "/Weight "}};
    // A string id of 0 means that the entry is absent. An id that cannot be read gives an empty
    // string, as getString sets buf in that case too.
    for (const auto &info : infoStrings) {
        if (info.sid != 0) {
            int ok = 1;
            getString(info.sid, buf, &ok);
            out.write(info.key);
            writePSString(buf, outputFunc, outputStream);
            out.write(" readonly def\n");
        }
    }
    out.writef("/isFixedPitch {0:s} def\n", topDict.isFixedPitch ? "true" : "false");
    out.writef("/ItalicAngle {0:.4g} def\n", topDict.italicAngle);
    out.writef("/UnderlinePosition {0:.4g} def\n", topDict.underlinePosition);
    out.writef("/UnderlineThickness {0:.4g} def\n", topDict.underlineThickness);
    out.write("end readonly def\n");

    out.write("/FontName /");
    out.writeName(psName);
    out.write(" def\n");
    out.writef("/PaintType {0:d} def\n", topDict.paintType);
    out.write("/FontType 1 def\n");
    const double *m = topDict.fontMatrix;
    out.writef("/FontMatrix [{0:.8g} {1:.8g} {2:.8g} {3:.8g} {4:.8g} {5:.8g}] readonly def\n", m[0],
               m[1], m[2], m[3], m[4], m[5]);
    const double *bb = topDict.fontBBox;
    out.writef("/FontBBox [{0:.4g} {1:.4g} {2:.4g} {3:.4g}] readonly def\n", bb[0], bb[1], bb[2],
               bb[3]);
    out.writef("/StrokeWidth {0:.4g} def\n", topDict.strokeWidth);
    if (topDict.uniqueID != 0) {
        out.writef("/UniqueID {0:d} def\n", topDict.uniqueID);
    }

    out.write("/Encoding ");
    // The short form applies when the caller gives no encoding of its own and the font uses the
    // standard one, recognised by its address. In the other cases the array is written out,
    // starting from 256 times .notdef.
    if (!newEncoding && encoding == fofiType1StandardEncoding) {
        out.write("StandardEncoding def\n");
    } else {
        out.write("256 array\n");
        out.write("0 1 255 {1 index exch /.notdef put} for\n");
        const char *const *enc = newEncoding ? newEncoding : encoding;
        // enc is null for fonts whose encoding was not built, and the loop is then skipped,
        // leaving .notdef for the 256 codes.
        for (int code = 0; enc && code < 256; ++code) {
            if (enc[code]) {
                out.writef("dup {0:d} /", code);
                out.writeName(enc[code]);
                out.write(" put\n");
            }
        }
        out.write("readonly def\n");
    }
    out.write("currentdict end\n");
    out.write("currentfile eexec\n");

    // The eexec key and the column counter start here. One buffer serves the whole encrypted part,
    // from the preamble to the trailer.
    Type1CEexecBuf eb = {outputFunc, outputStream, ascii, eexecKey, 0};
    writeEexecPreamble(&eb);
    GString *priv = privateDictText(&privateDicts[0], 1);
    eexecWrite(&eb, priv->getChars());
    delete priv;

    Type1CIndex subrIdx;
    readSubrIndex(&privateDicts[0], &subrIdx);
    GString *head = GString::format("2 index /CharStrings {0:d} dict dup begin\n", nGlyphs);
    eexecWrite(&eb, head->getChars());
    delete head;
    for (int gid = 0; gid < nGlyphs; ++gid) {
        // A glyph whose charstring or name cannot be read is left out and the others still go out.
        // The dictionary size written above is then larger than needed, which PostScript allows.
        int ok = 1;
        Type1CIndexVal val;
        getIndexVal(&charStringsIdx, gid, &val, &ok);
        if (ok) {
            getString(charset[gid], buf, &ok);
        }
        if (ok) {
            eexecCvtGlyph(&eb, buf, val.pos, val.len, &subrIdx, &privateDicts[0]);
        }
    }
    writeEexecTrailer(&eb);
}

// CID -> glyph index, -1 for none.
int *FoFiType1C::buildCIDMap(int *codeMap, int nCodes, int *nCIDs) {
    int *cidMap;
    if (codeMap) {
        // CIDs are 16-bit.
        int n = nCodes > 0 ? (nCodes < cidLimit ? nCodes : cidLimit) : 0;
        cidMap = (int *)gmallocn(n > 0 ? n : 1, sizeof(int));
        for (int i = 0; i < n; ++i) {
            // Glyph numbers out of range become -1, so the callers need to test just for a
            // negative value. At least one element is allocated even for an empty map.
            cidMap[i] = codeMap[i] >= 0 && codeMap[i] < nGlyphs ? codeMap[i] : -1;
        }
        *nCIDs = n;
    } else if (isCIDFont()) {
        // The map ends after the highest CID in the charset. Unlike getCIDToGIDMap it marks gaps
        // with -1, because the writers below leave such CIDs without a program instead of
        // repeating glyph 0.
        int n = 0;
        for (int gid = 0; gid < nGlyphs; ++gid) {
            if (charset[gid] >= n) {
                n = charset[gid] + 1;
            }
        }
        cidMap = (int *)gmallocn(n > 0 ? n : 1, sizeof(int));
        for (int i = 0; i < n; ++i) {
            cidMap[i] = -1;
        }
        for (int gid = 0; gid < nGlyphs; ++gid) {
            cidMap[charset[gid]] = gid;
        }
        *nCIDs = n;
    } else {
        // A font without CIDs uses the glyph index as the CID, so the map is the identity.
        cidMap = (int *)gmallocn(nGlyphs > 0 ? nGlyphs : 1, sizeof(int));
        for (int i = 0; i < nGlyphs; ++i) {
            cidMap[i] = i;
        }
        *nCIDs = nGlyphs;
    }
    return cidMap;
}

// The Font DICT of a glyph; 0 without FDSelect.
int FoFiType1C::glyphFD(int gid) {
    if (!fdSelect || gid < 0 || gid >= nGlyphs || fdSelect[gid] >= nFDs) {
        return 0;
    }
    return fdSelect[gid];
}

void FoFiType1C::convertToCIDType0(const char *psName, int *codeMap, int nCodes,
                                   FoFiOutputFunc outputFunc, void *outputStream) {
    FoFiOutput out(outputFunc, outputStream);
    psName = psNameOrOwn(psName);
    int nCIDs;
    int *cidMap = buildCIDMap(codeMap, nCodes, &nCIDs);
    Type1CIndex *subrIdxs = readSubrIndexes();
    GString *charStrings = new GString();
    int *offsets = (int *)gmallocn(nCIDs + 1, sizeof(int));
    int truncated = 0;
    for (int cid = 0; cid < nCIDs; ++cid) {
        // The offset is stored before any of the tests, so a CID without a usable glyph starts
        // where the next one does. Two equal offsets are how the CIDMap expresses an empty glyph.
        offsets[cid] = charStrings->getLength();
        int gid = cidMap[cid];
        int ok = 1;
        Type1CIndexVal val;
        if (gid < 0) {
            continue;
        }
        getIndexVal(&charStringsIdx, gid, &val, &ok);
        if (!ok) {
            continue;
        }
        if (charStrings->getLength() > cidType0MaxCharstringBytes) {
            truncated = 1;
            continue;
        }
        // Local subroutines and default widths belong to the Font DICT of the glyph, so both
        // arguments come from the same fd. A mismatch would expand wrong subroutines.
        int fd = glyphFD(gid);
        cvtGlyph(val.pos, val.len, charStrings, &subrIdxs[fd], &privateDicts[fd], 1, 0);
    }
    offsets[nCIDs] = charStrings->getLength();
    if (truncated) {
        error(errSyntaxWarning, -1, "CID font programs too large: later glyphs left empty");
    }

    // Offsets in the map count from its own start, so their size depends on the map, whose size
    // depends on the width of an offset. Assuming the largest entry of 5 bytes breaks the circle.
    // With 999 CIDs and 60000 bytes, n is 65000, two bytes suffice, and the real map takes 1000 *
    // 3.
    long long n = (long long)(nCIDs + 1) * 5 + charStrings->getLength();
    int gdBytes = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
    int cidMapSize = (nCIDs + 1) * (1 + gdBytes);

    out.write("/CIDInit /ProcSet findresource begin\n");
    out.write("20 dict begin\n");
    out.write("/CIDFontName /");
    out.writeName(psName);
    out.write(" def\n");
    out.write("/CIDFontType 0 def\n");
    out.write("/CIDSystemInfo 3 dict dup begin\n");
    // Without usable registry and ordering ids, as in a font that is not CID-keyed, the collection
    // is given as Adobe-Identity.
    if (topDict.registrySID < 1 || topDict.orderingSID < 1) {
        out.write("  /Registry (Adobe) def\n");
        out.write("  /Ordering (Identity) def\n");
    } else {
        char buf[256];
        const struct {
            int sid;
            const char *key;
        } ros[2] = {{topDict.registrySID, "  /Registry "}, {topDict.orderingSID, "  /Ordering "}};
        for (const auto &r : ros) {
            int ok = 1;
            getString(r.sid, buf, &ok);
            if (ok) {
                out.write(r.key);
                writePSString(buf, outputFunc, outputStream);
                out.write(" def\n");
            }
        }
    }
    out.writef("  /Supplement {0:d} def\n", topDict.supplement);
    out.write("end def\n");
    // The interpreter combines this matrix with the one in each FDArray entry, so the scale must
    // appear once. If Font DICT 0 has a matrix, the identity goes here; if neither has one, 0.001
    // goes here and the entries below get the identity.
    if (topDict.hasFontMatrix) {
        writeFontMatrix(&out, topDict.fontMatrix);
    } else if (privateDicts[0].hasFontMatrix) {
        out.write("/FontMatrix [1 0 0 1 0 0] def\n");
    } else {
        out.write("/FontMatrix [0.001 0 0 0.001 0 0] def\n");
    }
    const double *bb = topDict.fontBBox;
    out.writef("/FontBBox [{0:.4g} {1:.4g} {2:.4g} {3:.4g}] def\n", bb[0], bb[1], bb[2], bb[3]);
    out.write("/FontInfo 1 dict dup begin\n");
    out.write("  /FSType 8 def\n");
    out.write("end def\n");
    out.writef("/CIDCount {0:d} def\n", nCIDs);
    out.write("/FDBytes 1 def\n");
    out.writef("/GDBytes {0:d} def\n", gdBytes);
    out.write("/CIDMapOffset 0 def\n");
    if (topDict.paintType != 0) {
        out.writef("/PaintType {0:d} def\n", topDict.paintType);
        out.writef("/StrokeWidth {0:.4g} def\n", topDict.strokeWidth);
    }

    out.writef("/FDArray {0:d} array\n", nFDs);
    for (int i = 0; i < nFDs; ++i) {
        out.writef("dup {0:d} 10 dict begin\n", i);
        out.write("/FontType 1 def\n");
        if (privateDicts[i].hasFontMatrix) {
            writeFontMatrix(&out, privateDicts[i].fontMatrix);
        } else {
            out.write("/FontMatrix [1 0 0 1 0 0] def\n");
        }
        out.writef("/PaintType {0:d} def\n", topDict.paintType);
        out.write("/Private 32 dict begin\n");
        // Blue values are passed with evenBlues 0 here, so an odd count is kept, while
        // convertToType1 asks for pairs.
        GString *priv = privateDictText(&privateDicts[i], 0);
        out.write(priv);
        delete priv;
        out.write("currentdict end def\n");
        out.write("currentdict end put\n");
    }
    out.write("def\n");

    // The length counts the bytes after decoding, not the hex digits, and includes the map as well
    // as the charstrings.
    out.writef("(Hex) {0:d} StartData\n", cidMapSize + charStrings->getLength());
    // One entry more than there are CIDs: the last one holds the end of the data, since the length
    // of a glyph is the difference of two neighbouring offsets.
    for (int j = 0; j <= nCIDs; ++j) {
        unsigned char entry[5];
        int gid = j < nCIDs ? cidMap[j] : -1;
        entry[0] = (unsigned char)(gid >= 0 && fdSelect ? glyphFD(gid) : 0);
        unsigned int offset = (unsigned int)(offsets[j] + cidMapSize);
        for (int b = 0; b < gdBytes; ++b) {
            // The offset is written with its high byte first. With gdBytes 2 the shifts are 8 and
            // 0, so 0x1234 gives 12 34.
            entry[1 + b] = (unsigned char)(offset >> (8 * (gdBytes - 1 - b)));
        }
        writeHexBytes(&out, entry, 1 + gdBytes);
        if (j % 6 == 5 || j == nCIDs) {
            out.write("\n");
        }
    }
    const unsigned char *cs = (const unsigned char *)charStrings->getChars();
    int csLen = charStrings->getLength();
    for (int i = 0; i < csLen; i += 32) {
        int n32 = csLen - i < 32 ? csLen - i : 32;
        writeHexBytes(&out, cs + i, n32);
        // The hex data is closed by ">" after the last line, which is recognised by there being no
        // bytes beyond it.
        out.write(i + 32 >= csLen ? ">\n" : "\n");
    }

    delete charStrings;
    gfree(offsets);
    gfree(subrIdxs);
    gfree(cidMap);
}

void FoFiType1C::convertToType0(const char *psName, int *codeMap, int nCodes,
                                FoFiOutputFunc outputFunc, void *outputStream) {
    FoFiOutput out(outputFunc, outputStream);
    psName = psNameOrOwn(psName);
    int nCIDs;
    int *cidMap = buildCIDMap(codeMap, nCodes, &nCIDs);
    Type1CIndex *subrIdxs = readSubrIndexes();
    // A Type 1 font encodes 256 codes, so the CIDs are spread over blocks of 256, rounded up: 600
    // CIDs need three. The descendants are written first because the Type 0 font looks them up
    // with findfont.
    int nBlocks = (nCIDs + 255) / 256;
    for (int block = 0; block < nBlocks; ++block) {
        writeType1Descendant(&out, psName, block, cidMap, nCIDs, subrIdxs);
    }

    out.write("16 dict begin\n");
    out.write("/FontName /");
    out.writeName(psName);
    out.write(" def\n");
    out.write("/FontType 0 def\n");
    if (topDict.hasFontMatrix) {
        writeFontMatrix(&out, topDict.fontMatrix);
    } else {
        // The scale of the composite font multiplies that of its descendants. writeType1Descendant
        // decides by the same flag, putting the identity or 0.001 below, so the two places have to
        // be changed together.
        out.write("/FontMatrix [1 0 0 1 0 0] def\n");
    }
    // Mapping type 2 takes two bytes per character: the first picks an entry of Encoding and
    // through it a descendant, the second is the code inside that font. CID 0x0123 is thus code
    // 0x23 in the font whose name ends in _01.
    out.write("/FMapType 2 def\n");
    out.write("/Encoding [\n");
    for (int block = 0; block < nBlocks; ++block) {
        out.writef("{0:d}\n", block);
    }
    out.write("] def\n");
    out.write("/FDepVector [\n");
    for (int block = 0; block < nBlocks; ++block) {
        out.write("/");
        out.writeName(psName);
        out.writef("_{0:02x} findfont\n", block);
    }
    out.write("] def\n");
    out.write("FontName currentdict end definefont pop\n");
    gfree(subrIdxs);
    gfree(cidMap);
}

void FoFiType1C::writeType1Descendant(FoFiOutput *out, const char *psName, int block, int *cidMap,
                                      int nCIDs, Type1CIndex *subrIdxs) {
    int first = block * 256;
    int count = nCIDs - first < 256 ? nCIDs - first : 256;
    int fd = 0;
    // A Type 1 font has a single Private dictionary, so the block takes the Font DICT of its first
    // mapped CID. In block 0 the search begins at CID 1, as CID 0 is .notdef and says little about
    // the DICT used by its neighbours.
    if (fdSelect) {
        for (int j = block == 0 ? 1 : 0; j < count; ++j) {
            if (cidMap[first + j] >= 0) {
                fd = glyphFD(cidMap[first + j]);
                break;
            }
        }
    }
    Type1CPrivateDict *pDict = &privateDicts[fd];

    out->write("16 dict begin\n");
    out->write("/FontName /");
    out->writeName(psName);
    out->writef("_{0:02x} def\n", block);
    out->write("/FontType 1 def\n");
    if (pDict->hasFontMatrix) {
        writeFontMatrix(out, pDict->fontMatrix);
    } else if (topDict.hasFontMatrix) {
        out->write("/FontMatrix [1 0 0 1 0 0] def\n");
    } else {
        out->write("/FontMatrix [0.001 0 0 0.001 0 0] def\n");
    }
    const double *bb = topDict.fontBBox;
    out->writef("/FontBBox [{0:.4g} {1:.4g} {2:.4g} {3:.4g}] def\n", bb[0], bb[1], bb[2], bb[3]);
    out->writef("/PaintType {0:d} def\n", topDict.paintType);
    if (topDict.paintType != 0) {
        out->writef("/StrokeWidth {0:.4g} def\n", topDict.strokeWidth);
    }
    out->write("/Encoding 256 array\n");
    for (int j = 0; j < count; ++j) {
        out->writef("dup {0:d} /c{1:02x} put\n", j, j);
    }
    // The last block may be short. Its remaining codes are set to .notdef, so the 256 entries of
    // the array are defined in any case. The doubled braces are format escapes for single ones.
    if (count < 256) {
        out->writef("{0:d} 1 255 {{ 1 index exch /.notdef put }} for\n", count);
    }
    out->write("readonly def\n");
    out->write("currentdict end\n");
    out->write("currentfile eexec\n");

    Type1CEexecBuf eb = {out->getFunc(), out->getStream(), 1, eexecKey, 0};
    writeEexecPreamble(&eb);
    GString *priv = privateDictText(pDict, 0);
    eexecWrite(&eb, priv->getChars());
    delete priv;
    eexecWrite(&eb, "2 index /CharStrings 256 dict dup begin\n");
    int ok = 1;
    Type1CIndexVal val;
    // Glyph 0 is written as .notdef in every block, because a Type 1 font must have that entry and
    // unused codes refer to it.
    getIndexVal(&charStringsIdx, 0, &val, &ok);
    if (ok) {
        eexecCvtGlyph(&eb, ".notdef", val.pos, val.len, &subrIdxs[fd], pDict);
    }
    for (int j = 0; j < count; ++j) {
        int gid = cidMap[first + j];
        ok = 1;
        if (gid >= 0) {
            getIndexVal(&charStringsIdx, gid, &val, &ok);
        }
        // A CID without a glyph gets no charstring, although Encoding still names it; an
        // interpreter shows .notdef for a name it cannot find. The names c00 to cff match those
        // written in Encoding.
        if (gid >= 0 && ok) {
            char glyphName[8];
            snprintf(glyphName, sizeof(glyphName), "c%02x", j);
            eexecCvtGlyph(&eb, glyphName, val.pos, val.len, &subrIdxs[fd], pDict);
        }
    }
    writeEexecTrailer(&eb);
}

//------------------------------------------------------------------------
// FoFiType1C: OpenType wrapper
//------------------------------------------------------------------------

namespace {

const int otNumTables = 9;
// The 12-byte header plus 16 bytes for each table record. The first table starts here, so the size
// has to follow the number of tables.
const int otHeaderSize = 12 + 16 * otNumTables;
const unsigned int otChecksumMagic = 0xB1B0AFBA;

int roundHalfUp(double v) {
    return clampInt(v + 0.5);
}

}  // namespace

unsigned int FoFiType1C::computeOpenTypeTableChecksum(const unsigned char *data, int length) {
    unsigned int sum = 0;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        // The bytes are combined by hand as big-endian words, which gives the same sum on any
        // host. Unsigned overflow wraps, as the checksum is defined modulo 2 to the 32nd.
        sum += ((unsigned int)data[i] << 24) | ((unsigned int)data[i + 1] << 16) |
               ((unsigned int)data[i + 2] << 8) | data[i + 3];
    }
    if (i < length) {
        // A table whose length is no multiple of four is summed as if filled up with zeros,
        // matching the padding written after it. The six bytes of maxp count as two words, the
        // second one ending in two zeros.
        unsigned int word = 0;
        for (int k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < length ? data[i + k] : 0);
        }
        sum += word;
    }
    return sum;
}

void FoFiType1C::convertToOpenType(FoFiOutputFunc outputFunc, void *outputStream, int nWidths,
                                   unsigned short *widths, unsigned char *cmapTable,
                                   int cmapTableLen) {
    // A count without an array would make the loops below read through a null pointer, so it is
    // treated as having no widths.
    if (nWidths < 0 || (nWidths > 0 && !widths)) {
        nWidths = 0;
    }
    // numberOfHMetrics is a 16-bit field.
    if (nWidths > 0xffff) {
        nWidths = 0xffff;
    }
    if (cmapTableLen < 0 || !cmapTable) {
        cmapTableLen = 0;
    }
    int bboxInt[4];
    for (int i = 0; i < 4; ++i) {
        bboxInt[i] = roundHalfUp(topDict.fontBBox[i]);
    }
    int xMin = bboxInt[0], yMin = bboxInt[1], xMax = bboxInt[2], yMax = bboxInt[3];
    unsigned int maxWidth = 0;
    for (int i = 0; i < nWidths; ++i) {
        if (widths[i] > maxWidth) {
            maxWidth = widths[i];
        }
    }
    double mat[6];
    getFontMatrix(mat);
    // The matrix maps font units to the em, so its inverse is the number of units: 0.001 gives
    // 1000. A zero scale would divide by zero and falls back to the usual 1000.
    int unitsPerEm = mat[0] == 0 ? 1000 : roundHalfUp(1 / mat[0]);

    unsigned char os2[96];
    memset(os2, 0, sizeof(os2));
    putU16BE(os2 + 0, 4);
    putU16BE(os2 + 2, 1);
    putU16BE(os2 + 4, 400);
    putU16BE(os2 + 6, 5);
    // The vertical limits of the font box serve as the Windows ascent and descent. The descent is
    // stored as a distance below the baseline, so yMin changes its sign: -200 is written as 200.
    putU16BE(os2 + 74, (unsigned int)yMax);
    putU16BE(os2 + 76, (unsigned int)-yMin);
    putU32BE(os2 + 78, 1);

    unsigned char head[54];
    // Bytes 8 to 11 hold the checksum adjustment of the whole file. They must be zero while the
    // checksums are formed and are filled in just before the output.
    memset(head, 0, sizeof(head));
    putU32BE(head + 0, 0x00010000);
    putU32BE(head + 4, 0x00010001);
    putU32BE(head + 12, 0x5F0F3CF5);
    putU16BE(head + 16, 3);
    putU16BE(head + 18, (unsigned int)unitsPerEm);
    putU16BE(head + 36, (unsigned int)xMin);
    putU16BE(head + 38, (unsigned int)yMin);
    putU16BE(head + 40, (unsigned int)xMax);
    putU16BE(head + 42, (unsigned int)yMax);
    putU16BE(head + 46, 3);
    putU16BE(head + 48, 2);

    unsigned char hhea[36];
    memset(hhea, 0, sizeof(hhea));
    putU32BE(hhea + 0, 0x00010000);
    putU16BE(hhea + 4, (unsigned int)yMax);
    putU16BE(hhea + 6, (unsigned int)yMin);
    putU16BE(hhea + 10, maxWidth);
    putU16BE(hhea + 16, maxWidth);
    putU16BE(hhea + 18, 1);
    putU16BE(hhea + 34, (unsigned int)nWidths);

    unsigned char *hmtx = (unsigned char *)gmallocn(nWidths > 0 ? nWidths : 1, 4);
    for (int i = 0; i < nWidths; ++i) {
        putU16BE(hmtx + 4 * i, widths[i]);
        // Each record is a width and a left side bearing; the bearing is written as 0, since the
        // caller supplies widths alone. The record count must equal the one stored at hhea + 34.
        putU16BE(hmtx + 4 * i + 2, 0);
    }

    unsigned char maxp[6];
    // Version 0.5 of maxp is the short form for fonts with CFF outlines and holds nothing but the
    // glyph count.
    putU32BE(maxp, 0x00005000);
    putU16BE(maxp + 4, (unsigned int)nGlyphs);

    static const unsigned char nameTable[26] = {0, 0, 0, 1, 0, 18, 0,   0, 0,   3, 0,   0, 0,
                                                0, 0, 8, 0, 0, 0,  'n', 0, 'o', 0, 'n', 0, 'e'};
    unsigned char post[32];
    memset(post, 0, sizeof(post));
    // Version 3 of post says that no glyph names are given here; they are already in the CFF data.
    putU32BE(post, 0x00030000);

    // The records are in ascending order of their tags, with capitals before small letters,
    // because readers may search the directory by bisection. The CFF table is the font as parsed,
    // without a stray leading byte.
    struct {
        const char *tag;
        const unsigned char *data;
        int len;
    } tabs[otNumTables] = {
        {"CFF ", file, length}, {"OS/2", os2, 96},       {"cmap", cmapTable, cmapTableLen},
        {"head", head, 54},     {"hhea", hhea, 36},      {"hmtx", hmtx, 4 * nWidths},
        {"maxp", maxp, 6},      {"name", nameTable, 26}, {"post", post, 32},
    };

    unsigned char header[otHeaderSize];
    memcpy(header, "OTTO", 4);
    putU16BE(header + 4, otNumTables);
    // These three fields prepare that search for nine tables: the largest power of two is 8, so
    // the range is 8 * 16 = 128, its exponent is 3 and the rest is 9 * 16 - 128 = 16. They have to
    // change along with otNumTables.
    putU16BE(header + 6, 128);
    putU16BE(header + 8, 3);
    putU16BE(header + 10, 16);
    unsigned int checksumTotal = 0;
    long long offset = otHeaderSize;
    for (int i = 0; i < otNumTables; ++i) {
        unsigned char *rec = header + 12 + 16 * i;
        unsigned int checksum = computeOpenTypeTableChecksum(tabs[i].data, tabs[i].len);
        memcpy(rec, tabs[i].tag, 4);
        putU32BE(rec + 4, checksum);
        putU32BE(rec + 8, (unsigned int)offset);
        putU32BE(rec + 12, (unsigned int)tabs[i].len);
        checksumTotal += checksum;
        // Tables begin at multiples of four, so the 54 bytes of head advance the offset by 56. The
        // record keeps the true length, and the gap is filled by the padding in the output loop.
        offset += ((long long)tabs[i].len + 3) & ~3LL;
    }
    // The total covers the directory as well, so it can be taken only after the loop has filled in
    // the records.
    checksumTotal += computeOpenTypeTableChecksum(header, otHeaderSize);
    // This comes after the checksum of head was stored in its record, which by definition is
    // computed with the field still zero. It must also come before the output loop, which writes
    // head from this array.
    putU32BE(head + 8, otChecksumMagic - checksumTotal);

    static const char zeros[4] = {0, 0, 0, 0};
    (*outputFunc)(outputStream, (const char *)header, otHeaderSize);
    for (int i = 0; i < otNumTables; ++i) {
        if (tabs[i].len > 0) {
            (*outputFunc)(outputStream, (const char *)tabs[i].data, tabs[i].len);
        }
        // Adds the zero bytes that the offsets above allowed for: 54 % 4 is 2, so two follow head.
        // Without them each later table would sit before its recorded offset.
        if (tabs[i].len % 4) {
            (*outputFunc)(outputStream, zeros, 4 - tabs[i].len % 4);
        }
    }
    gfree(hmtx);
}
