// Compact Font Format reader.  Every position computed from values read out
// of the file is formed in 64-bit arithmetic and handed to the bounds-checked
// readers only when it fits an int, so a hostile offset or count can only make
// a read fail, never wrap around.

#include "fontfiles/FoFiType1C.h"

#include <charconv>
#include <climits>
#include <cstring>

#include "base/GHash.h"
#include "base/GString.h"
#include "base/gmem.h"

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
    return (p >= 0 && p <= INT_MAX) ? (int)p : -1;
}

int clampToInt(long long v) {
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return (int)v;
}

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

const int realMaxChars = 64;

// The longest leading number of text, read the same way whatever the process
// locale; 0 when there is none or it does not fit a double.
double parseReal(const char *text, int len) {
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
    switch (kind) {
        case type1COpInteger:
            return intgr;
        case type1COpFloat:
            if (flt >= -2000000000.0 && flt <= 2000000000.0) {
                return (int)flt;
            }
            return 0;
        case type1COpRational:
            if (rat.den == 0) {
                return 0;
            }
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
            return (rat.num < 0) != (rat.den < 0);
        default:
            return 0;
    }
}

//------------------------------------------------------------------------
// FoFiType1C: construction
//------------------------------------------------------------------------

FoFiType1C *FoFiType1C::make(char *fileA, int lenA) {
    FoFiType1C *ff = new FoFiType1C(fileA, lenA, 0);
    return finishMake(ff);
}

FoFiType1C *FoFiType1C::load(const char *fileName) {
    int lenA;
    char *fileA = FoFiBase::readFile(fileName, &lenA);
    if (!fileA) {
        return nullptr;
    }
    FoFiType1C *ff = new FoFiType1C(fileA, lenA, 1);
    return finishMake(ff);
}

FoFiType1C *FoFiType1C::finishMake(FoFiType1C *ff) {
    int ok;
    try {
        ok = ff->parse();
    } catch (...) {
        delete ff;
        throw;
    }
    if (!ok) {
        delete ff;
        return nullptr;
    }
    return ff;
}

FoFiType1C::FoFiType1C(char *fileA, int lenA, int freeFileDataA)
    : FoFiBase(fileA, lenA, freeFileDataA) {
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
    firstOp = 0;
    openPath = 0;
}

FoFiType1C::~FoFiType1C() {
    delete name;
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
    idx->pos = pos;
    idx->len = getU16BE(pos, ok);
    if (idx->len == 0) {
        idx->offSize = 0;
        idx->startPos = idx->endPos = clampToInt((long long)pos + 2);
        return;
    }
    idx->offSize = getU8(toPos((long long)pos + 2), ok);
    long long start = (long long)pos + 3 + (long long)(idx->len + 1) * idx->offSize - 1;
    idx->startPos = clampToInt(start);
    if (idx->offSize < 1 || idx->offSize > 4) {
        *ok = 0;
        idx->endPos = idx->startPos;
        return;
    }
    if (start < 0 || start >= length) {
        *ok = 0;
    }
    long long lastOffsetPos = (long long)pos + 3 + (long long)idx->len * idx->offSize;
    long long end = start + getUVarBE(toPos(lastOffsetPos), idx->offSize, ok);
    if (end < start || end > length) {
        *ok = 0;
    }
    idx->endPos = clampToInt(end);
}

void FoFiType1C::getIndexVal(Type1CIndex *idx, int i, Type1CIndexVal *val, int *ok) {
    if (i < 0 || i >= idx->len || idx->offSize < 1 || idx->offSize > 4) {
        val->pos = 0;
        val->len = 0;
        *ok = 0;
        return;
    }
    long long offPos = (long long)idx->pos + 3 + (long long)i * idx->offSize;
    long long start = (long long)idx->startPos + getUVarBE(toPos(offPos), idx->offSize, ok);
    long long end =
        (long long)idx->startPos + getUVarBE(toPos(offPos + idx->offSize), idx->offSize, ok);
    if (start < idx->startPos || start > idx->endPos || end <= idx->startPos || end > idx->endPos ||
        start > end) {
        *ok = 0;
    }
    val->pos = clampToInt(start);
    val->len = clampToInt(end - start);
}

char *FoFiType1C::getString(int sid, char *buf, int *ok) {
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
        op.intgr = (x & 0x8000) ? x - 0x10000 : x;
        next += 2;
    } else if (b0 == 29 && !charstring) {
        op.intgr = getS32BE(toPos(next), &readOk);
        next += 4;
    } else if (b0 == 30 && !charstring) {
        op.kind = type1COpFloat;
        next = readReal(toPos(next), &readOk, &op.flt);
    } else if (b0 >= 32 && b0 <= 246) {
        op.intgr = b0 - 139;
    } else if (b0 >= 247 && b0 <= 250) {
        op.intgr = (b0 - 247) * 256 + getU8(toPos(next), &readOk) + 108;
        next += 1;
    } else if (b0 >= 251 && b0 <= 254) {
        op.intgr = -(b0 - 251) * 256 - getU8(toPos(next), &readOk) - 108;
        next += 1;
    } else if (b0 == 255 && charstring) {
        op.kind = type1COpFloat;
        op.flt = getS32BE(toPos(next), &readOk) / 65536.0;
        next += 4;
    } else if (b0 == 12) {
        op.kind = type1COpOperator;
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
        ++file;
        --length;
    }

    int hdrSize = getU8(2, &parsedOk);
    getIndex(hdrSize, &nameIdx, &parsedOk);
    getIndex(nameIdx.endPos, &topDictIdx, &parsedOk);
    getIndex(topDictIdx.endPos, &stringIdx, &parsedOk);
    getIndex(stringIdx.endPos, &gsubrIdx, &parsedOk);
    if (!parsedOk) {
        return 0;
    }
    gsubrBias = subrBias(gsubrIdx.len);

    Type1CIndexVal val;
    getIndexVal(&nameIdx, 0, &val, &parsedOk);
    if (!parsedOk) {
        return 0;
    }
    name = new GString((const char *)file + val.pos, val.len);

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
    topDict.firstOp = -1;
    topDict.underlinePosition = -100;
    topDict.underlineThickness = 50;
    topDict.charstringType = 2;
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
        if (!checkRegion(start, nGlyphs)) {
            parsedOk = 0;
            return;
        }
        for (int gid = 0; gid < nGlyphs; ++gid) {
            int fd = file[start + gid];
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
    int nRanges = getU16BE(toPos((long long)pos + 1), &parsedOk);
    int gid0 = getU16BE(toPos((long long)pos + 3), &parsedOk);
    long long p = (long long)pos + 5;
    for (int i = 0; i < nRanges && parsedOk; ++i, p += 3) {
        int fd = getU8(toPos(p), &parsedOk);
        int gid1 = getU16BE(toPos(p + 1), &parsedOk);
        if (!parsedOk) {
            return;
        }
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
    if (topDict.charsetOffset >= 0 && topDict.charsetOffset <= 2) {
        static const unsigned short *const predefined[3] = {
            fofiType1CISOAdobeCharset, fofiType1CExpertCharset, fofiType1CExpertSubsetCharset};
        static const int predefinedLen[3] = {229, 166, 87};
        charset = predefined[topDict.charsetOffset];
        if (nGlyphs > predefinedLen[topDict.charsetOffset]) {
            nGlyphs = predefinedLen[topDict.charsetOffset];
        }
        return 1;
    }
    ownCharset = (unsigned short *)gmallocn(nGlyphs, sizeof(unsigned short));
    if (nGlyphs > 0) {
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
        for (int j = 0; j <= nLeft && gid < nGlyphs; ++j) {
            ownCharset[gid++] = (unsigned short)c++;
        }
    }
    return 1;
}

void FoFiType1C::buildEncoding() {
    if (topDict.encodingOffset == 0) {
        encoding = fofiType1StandardEncoding;
        return;
    }
    if (topDict.encodingOffset == 1) {
        encoding = fofiType1ExpertEncoding;
        return;
    }
    ownEncoding = (char **)gmallocn(256, sizeof(char *));
    memset(ownEncoding, 0, 256 * sizeof(char *));
    encoding = ownEncoding;

    int pos = topDict.encodingOffset;
    int fmt = getU8(pos, &parsedOk);
    if (!parsedOk) {
        return;
    }
    long long supPos;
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
    if (nCodes > nGlyphs) {
        nCodes = nGlyphs;
    }
    for (int i = 1; i < nCodes && parsedOk; ++i) {
        int c = getU8(toPos((long long)pos + 1 + i), &parsedOk);
        if (parsedOk) {
            setEncodingEntry(c, charset[i]);
        }
    }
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
    gfree(ownEncoding[code]);
    ownEncoding[code] = copyString(buf);
}

//------------------------------------------------------------------------
// FoFiType1C: writers (not yet available)
//------------------------------------------------------------------------

void FoFiType1C::convertToType1(const char *, const char **, int, FoFiOutputFunc, void *) {}

void FoFiType1C::convertToCIDType0(const char *, int *, int, FoFiOutputFunc, void *) {}

void FoFiType1C::convertToType0(const char *, int *, int, FoFiOutputFunc, void *) {}

void FoFiType1C::convertToOpenType(FoFiOutputFunc, void *, int, unsigned short *, unsigned char *,
                                   int) {}
