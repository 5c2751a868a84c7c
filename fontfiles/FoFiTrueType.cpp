// TrueType and OpenType reader.  Positions computed from values read out of
// the file are formed in 64-bit arithmetic and handed to the bounds-checked
// readers only when they fit an int, so hostile offsets near 2^31 make reads
// fail instead of wrapping around.

#include "fontfiles/FoFiTrueType.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/GHash.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fontfiles/FoFiType1C.h"

namespace {

// The standard Macintosh glyph order of the post table, with the short names
// "null" and "CR" for glyphs 1 and 2.
// clang-format off
const char *const macGlyphNames[258] = {
    ".notdef", "null", "CR", "space", "exclam", "quotedbl",  // 0
    "numbersign", "dollar", "percent", "ampersand", "quotesingle", "parenleft",  // 6
    "parenright", "asterisk", "plus", "comma", "hyphen", "period",  // 12
    "slash", "zero", "one", "two", "three", "four",  // 18
    "five", "six", "seven", "eight", "nine", "colon",  // 24
    "semicolon", "less", "equal", "greater", "question", "at",  // 30
    "A", "B", "C", "D", "E", "F",  // 36
    "G", "H", "I", "J", "K", "L",  // 42
    "M", "N", "O", "P", "Q", "R",  // 48
    "S", "T", "U", "V", "W", "X",  // 54
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",  // 60
    "underscore", "grave", "a", "b", "c", "d",  // 66
    "e", "f", "g", "h", "i", "j",  // 72
    "k", "l", "m", "n", "o", "p",  // 78
    "q", "r", "s", "t", "u", "v",  // 84
    "w", "x", "y", "z", "braceleft", "bar",  // 90
    "braceright", "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute",  // 96
    "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave", "acircumflex",  // 102
    "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave",  // 108
    "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis",  // 114
    "ntilde", "oacute", "ograve", "ocircumflex", "odieresis", "otilde",  // 120
    "uacute", "ugrave", "ucircumflex", "udieresis", "dagger", "degree",  // 126
    "cent", "sterling", "section", "bullet", "paragraph", "germandbls",  // 132
    "registered", "copyright", "trademark", "acute", "dieresis", "notequal",  // 138
    "AE", "Oslash", "infinity", "plusminus", "lessequal", "greaterequal",  // 144
    "yen", "mu", "partialdiff", "summation", "product", "pi",  // 150
    "integral", "ordfeminine", "ordmasculine", "Omega", "ae", "oslash",  // 156
    "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",  // 162
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave",  // 168
    "Atilde", "Otilde", "OE", "oe", "endash", "emdash",  // 174
    "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "lozenge",  // 180
    "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright",  // 186
    "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase",  // 192
    "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",  // 198
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex",  // 204
    "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi",  // 210
    "circumflex", "tilde", "macron", "breve", "dotaccent", "ring",  // 216
    "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash",  // 222
    "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth",  // 228
    "eth", "Yacute", "yacute", "Thorn", "thorn", "minus",  // 234
    "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter",  // 240
    "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",  // 246
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dmacron",  // 252
};
// clang-format on

struct TrickyFont {
    // Lengths and checksums are compared as the table directory states them. A table the font
    // lacks counts as length 0 and checksum 0, so the rows that begin with 0, 0 match fonts
    // without a cvt table.
    unsigned int cvtLen, cvtChecksum, fpgmLen, fpgmChecksum, prepLen, prepChecksum;
};

// Hinting-table signatures of CJK fonts whose glyphs are assembled by their
// instructions.
// clang-format off
const TrickyFont trickyFonts[24] = {
    {0x2e4, 0x05bcf058, 0x87c4, 0x28233bf1, 0x1e1, 0xa344a1ea},
    {0x2e4, 0x05bcf058, 0x87c4, 0x28233bf1, 0x1e1, 0xa344a1eb},
    {0x350, 0x12c3ebb2, 0x87a7, 0xb680ee64, 0x758, 0xce939563},
    {0x350, 0x11e5ead4, 0xbc85, 0xce5956e9, 0x45, 0x8272f416},
    {0x350, 0x1262eb4e, 0x7940, 0xe86a5d64, 0x5ff, 0x7850f729},
    {0x350, 0x122deb0a, 0x859b, 0x3d16328a, 0x2cb, 0xa93fc33b},
    {0x350, 0x125feb26, 0x7ee1, 0xa5acc982, 0x41f, 0x90999196},
    {0x350, 0x11e5ead4, 0x9063, 0x5a30ca3b, 0x7e, 0x13a42602},
    {0x350, 0x11e5ead4, 0x8998, 0xa6e78c01, 0x7e, 0x13a42602},
    {0x8, 0xfffbfffc, 0xbea2, 0x9c9e48b8, 0x8, 0x70020112},
    {0x8, 0xfffbfffc, 0x17c39, 0x0a5a0483, 0x8, 0x70020112},
    {0, 0, 0xe5, 0x40c92555, 0x117c, 0xa39b58e3},
    {0, 0, 0xe5, 0x33c41652, 0xf6a, 0x26d6c52a},
    {0, 0, 0x19d, 0x6db1651d, 0x2492, 0x6c6e4b03},
    {0, 0, 0xe5, 0x40c92555, 0x117c, 0xde51fad0},
    {0, 0, 0xe5, 0x85e47664, 0x1caa, 0xa6c62831},
    {0, 0, 0x19d, 0x2d891cfd, 0x1de8, 0xa0604633},
    {0, 0, 0x1cb, 0x40aa774c, 0x1f9a, 0x9b5caa96},
    {0, 0, 0x141, 0x0d3de9cb, 0x2280, 0xd4127766},
    {0, 0, 0x1f0, 0x4a692698, 0x1fca, 0x340d4346},
    {0, 0, 0x166, 0xcd34c604, 0x22b0, 0x6cf31046},
    {0, 0, 0x19d, 0x5da75315, 0x22e0, 0x40745a5f},
    {0, 0, 0x1c2, 0xf055fc48, 0x1e18, 0x3900ded3},
    {0x60, 0x00170003, 0x58aa, 0xdbb4306e, 0x35, 0xd643482a},
};
// clang-format on

const int macGlyphCount = 258;
// Glyph name indices are 16-bit, so no more strings than this can be named.
const int maxPostStrings = 65536 - macGlyphCount;

// Narrows a 64-bit position for the readers: anything below 0 or above INT_MAX becomes -1, which
// they refuse. For example 0x7fffffff + 8 gives -1 here, where 32-bit arithmetic would have
// wrapped.
int toPos(long long p) {
    return (p >= 0 && p <= INT_MAX) ? (int)p : -1;
}

// Packs four characters in big-endian order, so the result compares directly with a tag read by
// getU32BE: "cvt " becomes 0x63767420. The string must have four characters, blanks included. The
// casts to unsigned char keep a byte of 0x80 or more from being sign-extended over the others.
unsigned int makeTag(const char *tag) {
    return ((unsigned int)(unsigned char)tag[0] << 24) |
           ((unsigned int)(unsigned char)tag[1] << 16) |
           ((unsigned int)(unsigned char)tag[2] << 8) | (unsigned int)(unsigned char)tag[3];
}

}  // namespace

//------------------------------------------------------------------------
// construction
//------------------------------------------------------------------------

FoFiTrueType *FoFiTrueType::make(char *fileA, int lenA, int fontNum, int allowHeadlessCFF) {
    // The last 0 means the buffer is not treated as a dfont, whatever it holds: that layout is
    // chosen by file name alone, and only load has one.
    FoFiTrueType *ff = new FoFiTrueType(fileA, lenA, 0, 0);
    return finishMake(ff, fontNum, allowHeadlessCFF);
}

FoFiTrueType *FoFiTrueType::load(const char *fileName, int fontNum, int allowHeadlessCFF) {
    int lenA;
    char *fileA = FoFiBase::readFile(fileName, &lenA);
    if (!fileA) {
        return nullptr;
    }
    size_t n = strlen(fileName);
    // The length test comes first because fileName + n - 6 would point before a shorter name. The
    // comparison is case-sensitive, so "X.DFONT" is read as a plain font file.
    int isDfontA = n >= 6 && !strcmp(fileName + n - 6, ".dfont");
    FoFiTrueType *ff = new FoFiTrueType(fileA, lenA, 1, isDfontA);
    return finishMake(ff, fontNum, allowHeadlessCFF);
}

// Takes over ff from make and load. Whether parse throws or merely clears parsedOk, the half-built
// object is deleted here, so callers get a completely parsed font, a null pointer or the
// exception.
FoFiTrueType *FoFiTrueType::finishMake(FoFiTrueType *ff, int fontNum, int allowHeadlessCFF) {
    try {
        ff->parse(fontNum, allowHeadlessCFF);
    } catch (...) {
        delete ff;
        throw;
    }
    if (!ff->parsedOk) {
        delete ff;
        return nullptr;
    }
    return ff;
}

// The pointers start as null and the counts as 0 because finishMake may delete the object before
// parse has filled them. parsedOk stays 0 until parse starts.
FoFiTrueType::FoFiTrueType(char *fileA, int lenA, int freeFileDataA, int isDfontA)
    : FoFiBase(fileA, lenA, freeFileDataA) {
    tables = nullptr;
    nTables = 0;
    cmaps = nullptr;
    nCmaps = 0;
    nGlyphs = 0;
    locaFmt = 0;
    bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
    nameToGID = nullptr;
    openTypeCFF = 0;
    headlessCFF = 0;
    isDfont = isDfontA;
    isTTC = 0;
    parsedOk = 0;
}

// tables and cmaps come from gmallocn and so go back through gfree, while nameToGID was made with
// new and needs delete.
FoFiTrueType::~FoFiTrueType() {
    gfree(tables);
    gfree(cmaps);
    delete nameToGID;
}

//------------------------------------------------------------------------
// queries
//------------------------------------------------------------------------

int FoFiTrueType::findCmap(int platform, int encoding) {
    // The first matching record wins. The index returned is the one mapCodeToGID takes, and -1 can
    // be passed on to it as well: it maps every code to glyph 0.
    for (int i = 0; i < nCmaps; ++i) {
        if (cmaps[i].platform == platform && cmaps[i].encoding == encoding) {
            return i;
        }
    }
    return -1;
}

// Glyph 0 is the answer to whatever cannot be mapped: a bad cmap index, a negative code, a code
// outside the subtable, a format without a case below, or a read past the buffer. Callers
// therefore cannot tell a failure from a real mapping to glyph 0.
int FoFiTrueType::mapCodeToGID(int i, int c) {
    if (i < 0 || i >= nCmaps || c < 0) {
        return 0;
    }
    const TrueTypeCmap *cmap = &cmaps[i];
    long long pos = cmap->offset;
    int ok = 1;
    int gid = 0;
    switch (cmap->fmt) {
        case 0:
            // Format 0 has a 6-byte header and then one glyph byte per code, so the subtable's own
            // length limits the codes: a length of 262 allows 0 to 255.
            if (c >= cmap->len - 6) {
                return 0;
            }
            gid = getU8(toPos(pos + 6 + c), &ok);
            break;
        case 2: {
            // Format 2 is handled just for single-byte codes, which all go through subheader 0.
            if (c > 255) {
                return 0;
            }
            // The 256 two-byte keys start at 6, so the first subheader is at 6 + 512 = 518. It is
            // accepted when key 0 selects it, its first code is 0, its count is 256 and its delta
            // is 0; then the code itself indexes the glyph array and no delta has to be added
            // below.
            if (getU16BE(toPos(pos + 6), &ok) != 0 || getU16BE(toPos(pos + 518), &ok) != 0 ||
                getU16BE(toPos(pos + 520), &ok) != 256 || getU16BE(toPos(pos + 522), &ok) != 0) {
                return 0;
            }
            // The range offset counts from its own position, 524. With an offset of 2, code 65 is
            // read at 524 + 2 + 130 = 656.
            int rangeOffset = getU16BE(toPos(pos + 524), &ok);
            gid = getU16BE(toPos(pos + 524 + rangeOffset + 2 * c), &ok);
            break;
        }
        case 4:
            // The helper checks its reads with its own flag and already returns 0 on failure, so
            // ok is still 1 here and the result passes through.
            gid = mapCodeToGIDFormat4(cmap, c);
            break;
        case 6: {
            // Format 6 covers one run of codes. With first 32 and count 96 it maps 32 to 127, and
            // code 65 is read at 10 + 2 * 33 = 76.
            int first = getU16BE(toPos(pos + 6), &ok);
            int count = getU16BE(toPos(pos + 8), &ok);
            if (c < first || c >= first + count) {
                return 0;
            }
            gid = getU16BE(toPos(pos + 10 + 2LL * (c - first)), &ok);
            break;
        }
        case 12:
            gid = mapCodeToGIDFormat12(cmap, c);
            break;
        default:
            return 0;
    }
    return ok ? gid : 0;
}

// Format 4 keeps four parallel arrays, one entry per segment, sorted by end code: end codes at 14,
// then 2 unused bytes, start codes at 16 + 2n, deltas at 16 + 4n and range offsets at 16 + 6n, n
// being the number of segments. A binary search on the end codes finds the one segment that can
// hold c.
int FoFiTrueType::mapCodeToGIDFormat4(const TrueTypeCmap *cmap, int c) {
    long long pos = cmap->offset;
    int ok = 1;
    // The field stores twice the number of segments. A count of 0 has to be turned away here, as
    // the code below reads entry segCnt - 1.
    long long segCnt = getU16BE(toPos(pos + 6), &ok) / 2;
    if (!ok || segCnt == 0) {
        return 0;
    }
    // Besides ending the search early for high codes, this establishes what the loop relies on:
    // segment b ends at or after c.
    if (getU16BE(toPos(pos + 14 + 2 * (segCnt - 1)), &ok) < c) {
        return 0;
    }
    // The first segment whose end code is not below c.
    long long a = -1;
    // Throughout the loop segment a ends below c (or a is -1) and segment b does not. With end
    // codes 100, 200 and 65535 and c = 150, b starts at 2; m = 0 moves a to 0, m = 1 moves b to 1,
    // and segment 1 is the answer. Testing ok stops the search at the first failed read.
    long long b = segCnt - 1;
    while (b - a > 1 && ok) {
        long long m = (a + b) / 2;
        if (getU16BE(toPos(pos + 14 + 2 * m), &ok) < c) {
            a = m;
        } else {
            b = m;
        }
    }
    // These start at 16 + 2n, not 14 + 2n, because of the 2 unused bytes after the end codes.
    int segStart = getU16BE(toPos(pos + 16 + 2 * segCnt + 2 * b), &ok);
    int segDelta = getU16BE(toPos(pos + 16 + 4 * segCnt + 2 * b), &ok);
    int segOffset = getU16BE(toPos(pos + 16 + 6 * segCnt + 2 * b), &ok);
    // The search looked at end codes alone, so c may still lie in the gap before the segment that
    // was found.
    if (!ok || c < segStart) {
        return 0;
    }
    // Without a range offset the glyph is the code plus the delta, modulo 65536, which is how an
    // unsigned field expresses a negative delta: code 32 with delta 0xffe3 gives 65539, that is
    // glyph 3.
    if (segOffset == 0) {
        return (c + segDelta) & 0xffff;
    }
    // A range offset counts from the place where it is itself stored, hence the repeated 16 + 6n +
    // 2b. In the table made by makeCodeToGIDCmap (n = 2, b = 0, offset 4) code 65 is read at 28 +
    // 4 + 130 = 162.
    int g = getU16BE(toPos(pos + 16 + 6 * segCnt + 2 * b + segOffset + 2LL * (c - segStart)), &ok);
    // A stored 0 means no glyph and must be tested before the delta is added, or it would turn
    // into some other glyph.
    if (!ok || g == 0) {
        return 0;
    }
    return (g + segDelta) & 0xffff;
}

// Format 12 holds sorted groups of 12 bytes from offset 16: first code, last code and first glyph,
// 32 bits each. The search is that of format 4 with the last codes as keys. The group count can be
// close to 2^32, so positions are 64-bit and toPos rejects those outside the int range.
int FoFiTrueType::mapCodeToGIDFormat12(const TrueTypeCmap *cmap, int c) {
    long long pos = cmap->offset;
    int ok = 1;
    long long nGroups = getU32BE(toPos(pos + 12), &ok);
    if (!ok || nGroups == 0) {
        return 0;
    }
    // As in format 4, this makes sure that group b ends at or after c before the loop starts. The
    // cast is harmless because mapCodeToGID has already turned away negative codes.
    if (getU32BE(toPos(pos + 16 + 12 * (nGroups - 1) + 4), &ok) < (unsigned int)c) {
        return 0;
    }
    long long a = -1;
    long long b = nGroups - 1;
    while (b - a > 1 && ok) {
        long long m = (a + b) / 2;
        if (getU32BE(toPos(pos + 16 + 12 * m + 4), &ok) < (unsigned int)c) {
            a = m;
        } else {
            b = m;
        }
    }
    long long startCode = getU32BE(toPos(pos + 16 + 12 * b), &ok);
    long long startGlyph = getU32BE(toPos(pos + 16 + 12 * b + 8), &ok);
    // A code below the group's first code falls between two groups.
    if (!ok || c < startCode) {
        return 0;
    }
    // Glyphs run in step with the codes: a group starting at code 0x20 with glyph 3 maps 0x41 to 3
    // + 33 = 36. The sum of two 32-bit values needs the 64-bit type.
    long long gid = startGlyph + (c - startCode);
    // A glyph index that does not fit an int is no glyph at all.
    return gid <= INT_MAX ? (int)gid : 0;
}

// nameToGID exists just for fonts whose post table readPostTable could use; for others every name
// gives 0.
int FoFiTrueType::mapNameToGID(const char *name) {
    if (!nameToGID) {
        return 0;
    }
    return nameToGID->lookupInt(name);
}

// Hands out a pointer into the font's own buffer, not a copy, so it must not be freed or used
// after that buffer is gone. start and length are set only when the result is 1. A font accepted
// without a head table works here too, since openTypeCFF and the table directory are all that is
// needed.
int FoFiTrueType::getCFFBlock(char **start, int *length) {
    if (!openTypeCFF) {
        return 0;
    }
    int i = seekTable("CFF ");
    if (i < 0 || !checkRegion(tables[i].offset, tables[i].len)) {
        return 0;
    }
    // The buffer came in as the caller's writable bytes.
    *start = (char *)const_cast<unsigned char *>(file) + tables[i].offset;
    *length = tables[i].len;
    return 1;
}

int *FoFiTrueType::getCIDToGIDMap(int *nCIDs) {
    *nCIDs = 0;
    // The count was set to 0 first, so whenever null is returned below for want of a readable CFF
    // table, the caller sees an empty map.
    char *start;
    int len;
    if (!getCFFBlock(&start, &len)) {
        return nullptr;
    }
    FoFiType1C *ff = FoFiType1C::make(start, len);
    if (!ff) {
        return nullptr;
    }
    int *map = ff->getCIDToGIDMap(nCIDs);
    delete ff;
    return map;
}

// mat is left untouched when the font has no readable CFF table, so the caller must fill in a
// default matrix beforehand.
void FoFiTrueType::getFontMatrix(double *mat) {
    char *start;
    int len;
    if (!getCFFBlock(&start, &len)) {
        return;
    }
    FoFiType1C *ff = FoFiType1C::make(start, len);
    if (!ff) {
        return;
    }
    ff->getFontMatrix(mat);
    delete ff;
}

// Returns 4 when there is no readable OS/2 table, 3 when none of the three licence bits is set, 2
// for editable embedding, 1 for preview and print, and 0 for restricted.
int FoFiTrueType::getEmbeddingRights() {
    int i = seekTable("OS/2");
    if (i < 0) {
        return 4;
    }
    int ok = 1;
    int fsType = getU16BE(toPos((long long)tables[i].offset + 8), &ok);
    if (!ok) {
        return 4;
    }
    // When several bits are set the most permissive one decides, because it is tested first:
    // 0x000c has both the editable and the preview bit and gives 2.
    if (fsType & 0x0008) {
        return 2;
    }
    if (fsType & 0x0004) {
        return 1;
    }
    if (fsType & 0x0002) {
        return 0;
    }
    return 3;
}

int FoFiTrueType::checkForTrickyCJK() {
    // Length and checksum pairs in the order cvt, fpgm, prep. Pairs of missing tables stay 0, as
    // the signature rows expect.
    unsigned int sig[6] = {0, 0, 0, 0, 0, 0};
    const char *const tags[3] = {"cvt ", "fpgm", "prep"};
    for (int t = 0; t < 3; ++t) {
        int i = seekTable(tags[t]);
        if (i >= 0) {
            sig[2 * t] = (unsigned int)tables[i].len;
            // The checksum is taken from the directory and not computed from the table's bytes, so
            // the test costs three lookups and no pass over the data.
            sig[2 * t + 1] = tables[i].checksum;
        }
    }
    for (const TrickyFont &f : trickyFonts) {
        // All six numbers must agree. Several rows differ in a single one, such as the first two,
        // which differ in the last digit of the prep checksum.
        if (sig[0] == f.cvtLen && sig[1] == f.cvtChecksum && sig[2] == f.fpgmLen &&
            sig[3] == f.fpgmChecksum && sig[4] == f.prepLen && sig[5] == f.prepChecksum) {
            return 1;
        }
    }
    return 0;
}

// The box is the one from the head table, in font units. A font accepted without a head table
// keeps the zeros set by the constructor.
void FoFiTrueType::getBBox(int *xMin, int *yMin, int *xMax, int *yMax) {
    *xMin = bbox[0];
    *yMin = bbox[1];
    *xMax = bbox[2];
    *yMax = bbox[3];
}

//------------------------------------------------------------------------
// parsing
//------------------------------------------------------------------------

int FoFiTrueType::seekTable(const char *tag) {
    // Returns an index into tables, or -1. If a tag occurs twice the first kept entry is used.
    // Before parse has read the directory nTables is 0 and nothing is found.
    unsigned int t = makeTag(tag);
    for (int i = 0; i < nTables; ++i) {
        if (tables[i].tag == t) {
            return i;
        }
    }
    return -1;
}

// Works from the outside in: container, table directory, required tables, cmaps, global numbers,
// glyph names. The order matters, since each step looks up what the previous ones stored. Where
// parsedOk ends up 0, finishMake discards the font.
void FoFiTrueType::parse(int fontNum, int allowHeadlessCFF) {
    // The flag is also what the readers clear when a read fails, so it must be 1 before the first
    // of them. Several reads can then share one test afterwards.
    parsedOk = 1;

    // topOffset is added to the table offsets found in the directory, pos just locates the
    // directory. A dfont sets the first, because its fonts count offsets from their own start; a
    // collection sets the second, because its fonts count them from the start of the file.
    int topOffset = 0;
    int pos = 0;
    if (isDfont) {
        parseDfont(fontNum, &topOffset, &pos);
    } else if (length >= 4 && !memcmp(file, "ttcf", 4)) {
        parseTTC(fontNum, &pos);
    }
    if (!parsedOk) {
        return;
    }
    int sfntPos = toPos((long long)topOffset + pos);
    if (sfntPos < 0) {
        parsedOk = 0;
        return;
    }

    // Set before the tables are examined, because checkRequiredTables and the loca check below
    // depend on it. Any version tag other than OTTO is treated as TrueType.
    openTypeCFF = getU32BE(sfntPos, &parsedOk) == makeTag("OTTO");
    readTableDirectory(sfntPos, topOffset);
    if (!parsedOk) {
        return;
    }

    int headIdx = seekTable("head");
    if (headIdx < 0) {
        // A CFF font without a head table is accepted only at the caller's request. Parsing ends
        // right here, so such a font has no cmaps, no glyph names, a glyph count of 0 and an
        // all-zero bounding box; its CFF data can still be reached through getCFFBlock.
        if (openTypeCFF && allowHeadlessCFF && seekTable("CFF ") >= 0) {
            headlessCFF = 1;
            return;
        }
        parsedOk = 0;
        return;
    }
    if (!checkRequiredTables()) {
        parsedOk = 0;
        return;
    }

    // A missing cmap table is tolerated, but one whose records or subtable headers run off the
    // buffer makes the font fail.
    readCmaps();
    if (!parsedOk) {
        return;
    }

    long long head = tables[headIdx].offset;
    // The lookup needs no test because checkRequiredTables has just found maxp. The box and the
    // loca format come from fixed places in head, 36 to 43 and 50.
    nGlyphs = getU16BE(toPos((long long)tables[seekTable("maxp")].offset + 4), &parsedOk);
    for (int i = 0; i < 4; ++i) {
        bbox[i] = getS16BE(toPos(head + 36 + 2 * i), &parsedOk);
    }
    locaFmt = getS16BE(toPos(head + 50), &parsedOk);
    if (!parsedOk) {
        return;
    }

    if (!openTypeCFF) {
        // loca needs one entry more than there are glyphs, as each glyph ends where the next
        // begins. If the table is shorter the glyph count is lowered to fit: 200 bytes of 2-byte
        // entries allow 100 / 1 - 1 = 99 glyphs even if maxp says 120. Later code can then read
        // nGlyphs + 1 entries inside the table.
        const TrueTypeTable &loca = tables[seekTable("loca")];
        int entrySize = locaFmt ? 4 : 2;
        if (loca.len < entrySize) {
            parsedOk = 0;
            return;
        }
        if (loca.len < (long long)(nGlyphs + 1) * entrySize) {
            nGlyphs = loca.len / entrySize - 1;
        }
    }
    // Last, because the name readers limit themselves to the final glyph count. A damaged post
    // table costs the names but does not make the font fail.
    readPostTable();
}

// Keeps the directory entries that lie inside the buffer, in file order.
void FoFiTrueType::readTableDirectory(int pos, int topOffset) {
    int nEntries = getU16BE(toPos((long long)pos + 4), &parsedOk);
    if (!parsedOk) {
        return;
    }
    // Allocated for the full number of entries; nTables counts those kept and may end up smaller.
    tables = (TrueTypeTable *)gmallocn(nEntries, sizeof(TrueTypeTable));
    nTables = 0;
    for (int i = 0; i < nEntries; ++i) {
        long long entry = (long long)pos + 12 + 16LL * i;
        unsigned int tag = getU32BE(toPos(entry), &parsedOk);
        unsigned int checksum = getU32BE(toPos(entry + 4), &parsedOk);
        // The offset is read as a signed number, so one of 2^31 or more comes out negative, and
        // the sum is formed in 64 bits before it is judged.
        long long offset = (long long)getS32BE(toPos(entry + 8), &parsedOk) + topOffset;
        long long len = getS32BE(toPos(entry + 12), &parsedOk);
        // A directory cut short makes the whole font fail, whereas an entry whose table lies
        // outside the buffer is just left out below. In a buffer of 1000 bytes a table at 900 with
        // length 200 is dropped, and the font may still load if that table was not required.
        if (!parsedOk) {
            return;
        }
        if (offset < 0 || len < 0 || offset + len > length) {
            continue;
        }
        TrueTypeTable *t = &tables[nTables++];
        t->tag = tag;
        t->checksum = checksum;
        t->offset = (int)offset;
        t->origOffset = (int)offset;
        t->len = (int)len;
    }
}

// Later code uses the results of seekTable for these tags without testing them: parse for maxp and
// loca, writeTTF for hhea, hmtx and glyf. A tag removed from this list would make them index
// tables with -1.
int FoFiTrueType::checkRequiredTables() {
    if (seekTable("hhea") < 0 || seekTable("maxp") < 0 || seekTable("hmtx") < 0) {
        return 0;
    }
    if (openTypeCFF) {
        return seekTable("CFF ") >= 0;
    }
    return seekTable("loca") >= 0 && seekTable("glyf") >= 0;
}

void FoFiTrueType::readCmaps() {
    int i = seekTable("cmap");
    // A font without a usable cmap table is no error; it just has nCmaps 0.
    if (i < 0 || tables[i].len <= 3) {
        return;
    }
    long long tab = tables[i].offset;
    int nRecords = getU16BE(toPos(tab + 2), &parsedOk);
    if (!parsedOk) {
        return;
    }
    cmaps = (TrueTypeCmap *)gmallocn(nRecords, sizeof(TrueTypeCmap));
    nCmaps = 0;
    for (int j = 0; j < nRecords; ++j) {
        long long rec = tab + 4 + 8LL * j;
        int platform = getU16BE(toPos(rec), &parsedOk);
        int encoding = getU16BE(toPos(rec + 2), &parsedOk);
        long long subOffset = getU32BE(toPos(rec + 4), &parsedOk);
        if (!parsedOk) {
            return;
        }
        // Since the table itself lies inside the buffer, a start inside the table also guarantees
        // that the int conversion of tab + subOffset below cannot overflow.
        if (subOffset >= tables[i].len) {
            continue;
        }
        TrueTypeCmap *cmap = &cmaps[nCmaps];
        cmap->platform = platform;
        cmap->encoding = encoding;
        cmap->offset = (int)(tab + subOffset);
        cmap->fmt = getU16BE(toPos(tab + subOffset), &parsedOk);
        // This is the length field of the formats with a 16-bit header. Format 12 has its length
        // elsewhere, and its lookup goes by the number of groups instead.
        cmap->len = getU16BE(toPos(tab + subOffset + 2), &parsedOk);
        if (!parsedOk) {
            return;
        }
        // Counted only after both header fields were read, so an entry below nCmaps is always
        // complete.
        ++nCmaps;
    }
}

// The header has the number of fonts at 8 and then one 4-byte offset per font from 12, so font 2
// has its offset at 20. Offsets count from the start of the file, which is why topOffset stays 0
// for collections. A font number out of range is a failure and does not fall back to font 0.
void FoFiTrueType::parseTTC(int fontNum, int *pos) {
    isTTC = 1;
    long long nFonts = getU32BE(8, &parsedOk);
    if (!parsedOk || fontNum < 0 || fontNum >= nFonts) {
        parsedOk = 0;
        return;
    }
    long long offset = getU32BE(toPos(12 + 4LL * fontNum), &parsedOk);
    if (!parsedOk || offset > INT_MAX) {
        parsedOk = 0;
        return;
    }
    *pos = (int)offset;
}

// Walks the Mac resource layout: header, resource map, type list, reference list, resource data.
// It looks for the type "sfnt" and takes the fontNum-th reference under it. offset receives the
// start of that font, which is also the base of its table offsets.
void FoFiTrueType::parseDfont(int fontNum, int *offset, int *pos) {
    long long dataOffset = getU32BE(0, &parsedOk);
    long long mapOffset = getU32BE(4, &parsedOk);
    if (!parsedOk) {
        return;
    }
    long long typeList = mapOffset + getU16BE(toPos(mapOffset + 24), &parsedOk);
    // The count is stored less one, so a stored 0 means one type.
    int nTypes = getU16BE(toPos(mapOffset + 28), &parsedOk) + 1;
    if (!parsedOk) {
        return;
    }
    for (int i = 0; i < nTypes; ++i) {
        long long entry = typeList + 2 + 8LL * i;
        unsigned int type = getU32BE(toPos(entry), &parsedOk);
        if (!parsedOk) {
            return;
        }
        if (type != makeTag("sfnt")) {
            continue;
        }
        // Also stored less one, which makes it the highest valid font number: hence the comparison
        // with > and not >=. The reference list offset counts from the type list, not from the
        // map.
        int lastRes = getU16BE(toPos(entry + 4), &parsedOk);
        long long refList = typeList + getU16BE(toPos(entry + 6), &parsedOk);
        if (!parsedOk || fontNum < 0 || fontNum > lastRes) {
            parsedOk = 0;
            return;
        }
        long long ref = refList + 12LL * fontNum;
        // A reference is 12 bytes, and the 4 bytes at its offset 4 hold attributes in the top byte
        // and the data offset in the other three: 0x20000100 means offset 0x100.
        long long resOffset = getU32BE(toPos(ref + 4), &parsedOk) & 0x00ffffff;
        // The resource data begin with their 4-byte length.
        long long top = dataOffset + resOffset + 4;
        if (!parsedOk || top > INT_MAX) {
            parsedOk = 0;
            return;
        }
        *offset = (int)top;
        *pos = 0;
        return;
    }
    // The type list has no "sfnt" entry.
    parsedOk = 0;
}

void FoFiTrueType::readPostTable() {
    int i = seekTable("post");
    if (i < 0) {
        return;
    }
    const TrueTypeTable *post = &tables[i];
    // A local flag is used here, and in the two version readers, so that a failed read does not
    // touch parsedOk. A version other than the three below leaves nameToGID null.
    int ok = 1;
    unsigned int version = getU32BE(post->offset, &ok);
    if (!ok) {
        return;
    }
    if (version == 0x00010000) {
        // Version 1 stores no names at all: glyph j has the j-th standard name.
        nameToGID = new GHash(1);
        for (int j = 0; j < macGlyphCount; ++j) {
            nameToGID->add(new GString(macGlyphNames[j]), j);
        }
    } else if (version == 0x00020000) {
        readPostNamesV2(post);
    } else if (version == 0x00028000) {
        readPostNamesV25(post);
    }
}

// Version 2: a 16-bit name index per glyph, then Pascal strings for the
// indices past the standard names.  A hostile table may claim 65535 glyphs
// and name each with a far string, so the strings are located once, in one
// pass that stays inside the table, and the number of glyphs read is bounded
// by the index array the table actually holds.
void FoFiTrueType::readPostNamesV2(const TrueTypeTable *post) {
    int ok = 1;
    long long tab = post->offset;
    long long tabEnd = tab + post->len;
    int nIndices = getU16BE(toPos(tab + 32), &ok);
    if (!ok) {
        return;
    }
    nameToGID = new GHash(1);
    int n = nIndices < nGlyphs ? nIndices : nGlyphs;
    // The index array starts at 34. If the table cannot hold n indices, n is cut to what fits:
    // with a length of 100 and n = 50, 134 is past the end and n becomes (100 - 34) / 2 = 33.
    if (tab + 34 + 2LL * n > tabEnd) {
        n = post->len >= 34 ? (post->len - 34) / 2 : 0;
    }

    // The strings follow the complete index array, so the stored count is used here and not the
    // lowered n, which would point into the middle of the indices.
    long long stringsStart = tab + 34 + 2LL * nIndices;
    // Every string takes at least its length byte, so the bytes left are an upper limit for the
    // number of strings. The value is negative when the indices alone pass the end of the table;
    // then no array is allocated and the loop does not run.
    int maxStrings = (int)(tabEnd - stringsStart);
    if (maxStrings > maxPostStrings) {
        maxStrings = maxPostStrings;
    }
    int *stringPos = maxStrings > 0 ? (int *)gmallocn(maxStrings, sizeof(int)) : nullptr;
    int nStrings = 0;
    for (long long p = stringsStart; p < tabEnd && nStrings < maxStrings;) {
        // The first byte is the string's length. A string reaching past the table ends the scan,
        // since the start of anything after it could not be known.
        long long next = p + 1 + file[p];
        if (next > tabEnd) {
            break;
        }
        stringPos[nStrings++] = (int)p;
        p = next;
    }

    for (int gid = 0; gid < n; ++gid) {
        int idx = getU16BE(toPos(tab + 34 + 2LL * gid), &ok);
        if (!ok) {
            break;
        }
        // Indices 0 to 257 are standard names, higher ones count the table's own strings: index
        // 300 is string 42. A glyph whose string was not located gets no name.
        if (idx < macGlyphCount) {
            addPostName(macGlyphNames[idx], (int)strlen(macGlyphNames[idx]), gid);
        } else if (idx - macGlyphCount < nStrings) {
            int p = stringPos[idx - macGlyphCount];
            addPostName((const char *)file + p + 1, file[p], gid);
        }
    }
    gfree(stringPos);
}

// Version 2.5: a signed offset per glyph into the standard names.
void FoFiTrueType::readPostNamesV25(const TrueTypeTable *post) {
    int ok = 1;
    long long tab = post->offset;
    int n = getU16BE(toPos(tab + 32), &ok);
    if (!ok) {
        return;
    }
    nameToGID = new GHash(1);
    if (n > nGlyphs) {
        n = nGlyphs;
    }
    // One byte per glyph follows the 34 bytes of header and count, so the rest of the table limits
    // n directly.
    if (34LL + n > post->len) {
        n = post->len >= 34 ? post->len - 34 : 0;
    }
    for (int gid = 0; gid < n; ++gid) {
        // The offset is relative to the glyph's own number: glyph 10 with offset -3 has standard
        // name 7, "dollar". A sum outside 0 to 257 leaves the glyph without a name.
        int idx = gid + getS8(toPos(tab + 34 + gid), &ok);
        if (ok && idx >= 0 && idx < macGlyphCount) {
            addPostName(macGlyphNames[idx], (int)strlen(macGlyphNames[idx]), gid);
        }
    }
}

// A name carried by several glyphs maps to the highest of them.
void FoFiTrueType::addPostName(const char *name, int nameLen, int gid) {
    // The highest glyph wins because replace overwrites and both callers go through the glyphs in
    // ascending order.
    nameToGID->replace(new GString(name, nameLen), gid);
}

//------------------------------------------------------------------------
// writers: shared pieces
//------------------------------------------------------------------------

namespace {

// The total that the 32-bit words of a finished font file must add up to. The writers sum
// everything with the adjustment field of head at 0 and then store this number minus the sum in
// that field.
const unsigned int checksumMagic = 0xB1B0AFBA;

// The tables of a Type 42 font, in the order they are written.
struct T42Table {
    // A required table that the font lacks still gets a directory entry, with length 0; an
    // optional one is left out.
    const char *tag;
    int required;
};
// The tags are in ascending order, as an sfnt directory needs them. cvtSfnts does not sort, so a
// new tag must go in its alphabetical place.
const T42Table t42Tables[11] = {{"cvt ", 1}, {"fpgm", 1}, {"glyf", 1}, {"head", 1},
                                {"hhea", 1}, {"hmtx", 1}, {"loca", 1}, {"maxp", 1},
                                {"prep", 1}, {"vhea", 0}, {"vmtx", 0}};

// Glyphs of 12 bytes or less hold no outline a Type 42 font could use.
const int t42MinGlyphLen = 13;
// Data bytes per PostScript hex string, and the CIDMap chunks that keep
// their strings below the 65535-byte limit.
const int psStringMaxData = 65504;
// Two bytes per CID make 65504 bytes per string. The number is also a multiple of 16, so each full
// chunk ends with a full line in writeCIDMap.
const int cidMapChunk = 32752;
// Two bytes per glyph make 65534, the largest even size within the string limit. No line layout
// matters here, as PostScript code fills the string.
const int identityChunk = 32767;
// The largest glyph offset a short loca entry can hold.
const long long maxShortLocaOffset = 0x1fffe;

// clang-format off
const unsigned char cmapTab[44] = {
    0x00, 0x00, 0x00, 0x02,                          // version 0, 2 records
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14,  // (1, 0) at 20
    0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14,  // (3, 1) at 20
    0x00, 0x04, 0x00, 0x18, 0x00, 0x00,              // format 4, length 24, language 0
    0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // segCountX2 2, searchRange 2, 0, 0
    0xff, 0xff, 0x00, 0x00,                          // endCode 0xffff, reservedPad
    0xff, 0xff, 0x00, 0x01, 0x00, 0x00               // startCode 0xffff, idDelta 1, rangeOffset 0
};
// Used when the font's name table is missing or empty and the caller gives no name.
const unsigned char nameTab[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00};
// The elements not listed are zero by the rules of initialisation, and all 32 bytes are written.
const unsigned char postTab[32] = {0x00, 0x01, 0x00, 0x00};
const unsigned char os2Tab[86] = {
    0x00, 0x01,              // version 1
    0x00, 0x01,              // xAvgCharWidth
    0x01, 0x90,              // usWeightClass 400
    0x00, 0x05,              // usWidthClass 5
    0x00, 0x00,              // fsType, then everything up to sTypoLineGap 0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x20, 0x00,              // usWinAscent
    0x20, 0x00,              // usWinDescent
    0x00, 0x00, 0x00, 0x01,  // ulCodePageRange1
    0x00, 0x00, 0x00, 0x00   // ulCodePageRange2
};
// clang-format on

// Lengths here are at most the buffer's, so a padded length is formed in 64 bits.
long long pad4(long long len) {
    // Rounds up to a multiple of 4: 13 becomes 16, while 16 and 0 stay as they are.
    return (len + 3) & ~3LL;
}

// Writes at most four bytes at a time, the size of the static array. Nothing is written when n is
// 0, the case of a table that already ends on a 4-byte boundary.
void writeZeros(FoFiOutput *out, int n) {
    static const char zeros[4] = {0, 0, 0, 0};
    while (n > 0) {
        int k = n < 4 ? n : 4;
        out->write(zeros, k);
        n -= k;
    }
}

// The glyph index breaks ties, which decides who gets the data when glyphs share an offset. An
// empty glyph has the same start as its successor, so the lower index must sort first and get
// length 0.
struct LocaOffsetLess {
    bool operator()(const TrueTypeLoca &a, const TrueTypeLoca &b) const {
        return a.origOffset != b.origOffset ? a.origOffset < b.origOffset : a.idx < b.idx;
    }
};

struct LocaIdxLess {
    bool operator()(const TrueTypeLoca &a, const TrueTypeLoca &b) const { return a.idx < b.idx; }
};

}  // namespace

// Both font writers take their sums from here, so directory entries and the adjustment in head are
// computed by one rule.
unsigned int FoFiTrueType::computeTableChecksum(const unsigned char *data, int length) {
    return FoFiType1C::computeOpenTypeTableChecksum(data, length);
}

// len bytes of the font from pos, zeros where they leave the buffer.
unsigned char *FoFiTrueType::copyFontBytes(long long pos, int len) {
    // At least one byte is requested, so the caller gets a buffer to gfree even for length 0.
    unsigned char *buf = (unsigned char *)gmalloc(len > 0 ? len : 1);
    if (len > 0) {
        memset(buf, 0, len);
    }
    // Just the part of the range inside the buffer is copied, at its own distance from pos. With a
    // buffer of 100 bytes, pos 90 and len 20, ten bytes are copied and ten stay zero.
    long long start = pos < 0 ? 0 : pos;
    long long end = pos + len > length ? length : pos + len;
    if (start < end) {
        memcpy(buf + (start - pos), file + start, (size_t)(end - start));
    }
    return buf;
}

// Uses the same rule as writeFontBytes: straight from the buffer if the range fits, otherwise
// through a zero-filled copy. The sum therefore matches the bytes that are written for the same
// range.
unsigned int FoFiTrueType::fontBytesChecksum(long long pos, int len) {
    if (len > 0 && pos >= 0 && pos + len <= length) {
        return computeTableChecksum(file + pos, len);
    }
    unsigned char *buf = copyFontBytes(pos, len);
    unsigned int sum = computeTableChecksum(buf, len);
    gfree(buf);
    return sum;
}

void FoFiTrueType::writeFontBytes(FoFiOutput *out, long long pos, int len) {
    if (len <= 0) {
        return;
    }
    if (pos >= 0 && pos + len <= length) {
        out->write((const char *)file + pos, len);
        return;
    }
    unsigned char *buf = copyFontBytes(pos, len);
    out->write((const char *)buf, len);
    gfree(buf);
}

// Returns a new parser that the caller must delete, or null for a font without a readable CFF
// table. It works on the font's buffer, so it must not outlive it.
FoFiType1C *FoFiTrueType::makeCFF() {
    char *start;
    int len;
    if (!getCFFBlock(&start, &len)) {
        return nullptr;
    }
    return FoFiType1C::make(start, len);
}

// The glyph records 0 .. nGlyphs from loca, each offset clamped to the glyf
// table; *clamped tells whether any had to be.
TrueTypeLoca *FoFiTrueType::readLocaRecords(int *clamped) {
    *clamped = 0;
    int locaIdx = seekTable("loca");
    int glyfIdx = seekTable("glyf");
    long long loca = locaIdx >= 0 ? tables[locaIdx].offset : -1;
    int glyfLen = glyfIdx >= 0 ? tables[glyfIdx].len : 0;
    // One record more than there are glyphs: the last marks the end of the last glyph.
    TrueTypeLoca *locaTable = (TrueTypeLoca *)gmallocn(nGlyphs + 1, sizeof(TrueTypeLoca));
    for (int i = 0; i <= nGlyphs; ++i) {
        int ok = 1;
        long long off;
        if (locaFmt) {
            off = getU32BE(toPos(loca + 4LL * i), &ok);
        } else {
            // Short entries store half the offset, so a stored 50 means byte 100.
            off = 2LL * getU16BE(toPos(loca + 2LL * i), &ok);
        }
        // An offset past the table is moved to its end, which leaves nothing to read from there.
        // writeTTF takes the clamped flag as a reason to rebuild loca.
        if (off < 0 || off > glyfLen) {
            off = glyfLen;
            *clamped = 1;
        }
        locaTable[i].idx = i;
        locaTable[i].origOffset = (int)off;
        locaTable[i].newOffset = 0;
        locaTable[i].len = 0;
    }
    return locaTable;
}

// Each glyph's length runs to the next glyph start in the glyf table.
void FoFiTrueType::sizeGlyphs(TrueTypeLoca *locaTable) {
    // Sorting by offset before measuring gives lengths that are never negative and ranges that do
    // not overlap, even if loca is out of order. Glyph starts 0, 100, 100 and end 250 give lengths
    // 100, 0 and 150.
    std::sort(locaTable, locaTable + nGlyphs + 1, LocaOffsetLess());
    for (int i = 0; i < nGlyphs; ++i) {
        locaTable[i].len = locaTable[i + 1].origOffset - locaTable[i].origOffset;
    }
    // The last record in offset order has no successor to measure against.
    locaTable[nGlyphs].len = 0;
    // Back to glyph order, since the callers index the array by glyph number.
    std::sort(locaTable, locaTable + nGlyphs + 1, LocaIdxLess());
}

// Writes data as PostScript hex strings with 32 bytes per line, starting a new string after 65504
// bytes. As 65504 is a multiple of 32 and of 4, the break falls at the end of a line and on a
// 4-byte boundary.
void FoFiTrueType::dumpString(const unsigned char *s, int len, FoFiOutput *out) {
    static const char hex[] = "0123456789abcdef";
    char buf[64];
    out->write("<");
    for (int i = 0; i < len; i += 32) {
        int n = len - i < 32 ? len - i : 32;
        for (int j = 0; j < n; ++j) {
            buf[2 * j] = hex[s[i + j] >> 4];
            buf[2 * j + 1] = hex[s[i + j] & 0x0f];
        }
        out->write(buf, 2 * n);
        if ((i + n) % psStringMaxData == 0) {
            out->write(">\n<");
        } else if (i + n < len) {
            out->write("\n");
        }
    }
    // Fills up to a multiple of 4, matching the pad4 steps by which cvtSfnts advances its offsets.
    for (int pad = (4 - len % 4) % 4; pad > 0; --pad) {
        out->write("00");
    }
    // One more byte closes the string and is not counted in any length or offset: the 54 bytes of
    // head are padded to 56, which is what the directory counts on, and the string holds 57.
    out->write("00>\n");
}

void FoFiTrueType::writePSHeader(FoFiOutput *out) {
    int ok = 1;
    // The first four bytes are shown as a 16.16 fixed-point number, so 0x00010000 prints as 1.
    out->writef("%!PS-TrueTypeFont-{0:2g}\n", (double)getS32BE(0, &ok) / 65536.0);
}

//------------------------------------------------------------------------
// writers: CFF data of OpenType fonts
//------------------------------------------------------------------------

void FoFiTrueType::convertToType1(const char *psName, const char **newEncoding, int ascii,
                                  FoFiOutputFunc outputFunc, void *outputStream) {
    // The smart pointer frees the parser even if the output function throws. If the font has no
    // readable CFF table nothing at all is written, and the caller is not told.
    std::unique_ptr<FoFiType1C> ff(makeCFF());
    if (ff) {
        ff->convertToType1(psName, newEncoding, ascii, outputFunc, outputStream);
    }
}

void FoFiTrueType::convertToCIDType0(const char *psName, int *codeMap, int nCodes,
                                     FoFiOutputFunc outputFunc, void *outputStream) {
    std::unique_ptr<FoFiType1C> ff(makeCFF());
    if (ff) {
        ff->convertToCIDType0(psName, codeMap, nCodes, outputFunc, outputStream);
    }
}

void FoFiTrueType::convertToType0(const char *psName, int *codeMap, int nCodes,
                                  FoFiOutputFunc outputFunc, void *outputStream) {
    // This overload is for CFF fonts. The one with needVerticalMetrics is for TrueType outlines
    // and writes nothing for a CFF font.
    std::unique_ptr<FoFiType1C> ff(makeCFF());
    if (ff) {
        ff->convertToType0(psName, codeMap, nCodes, outputFunc, outputStream);
    }
}

//------------------------------------------------------------------------
// writers: Type 42 based fonts
//------------------------------------------------------------------------

void FoFiTrueType::convertToType42(const char *psName, const char **encoding, int *codeToGID,
                                   FoFiOutputFunc outputFunc, void *outputStream) {
    // A Type 42 font wraps glyf outlines, which an OpenType CFF font does not have.
    if (openTypeCFF) {
        return;
    }
    FoFiOutput out(outputFunc, outputStream);
    writePSHeader(&out);
    out.write("10 dict begin\n");
    out.write("/FontName /");
    out.writeName(psName);
    out.write(" def\n");
    out.write("/FontType 42 def\n");
    out.write("/FontMatrix [1 0 0 1 0 0] def\n");
    out.writef("/FontBBox [{0:d} {1:d} {2:d} {3:d}] def\n", bbox[0], bbox[1], bbox[2], bbox[3]);
    out.write("/PaintType 0 def\n");
    // Encoding turns codes into names and CharStrings turns names into glyphs, so both must name
    // the codes alike, including the made-up names used when encoding is null.
    cvtEncoding(encoding, &out);
    cvtCharStrings(encoding, codeToGID, &out);
    int maxUsedGlyph;
    // With a null name the array is stored under /sfnts in the font dictionary that is open at
    // this point.
    cvtSfnts(&out, nullptr, 0, &maxUsedGlyph);
    out.write("FontName currentdict end definefont pop\n");
}

void FoFiTrueType::cvtEncoding(const char **encoding, FoFiOutput *out) {
    out->write("/Encoding 256 array\n");
    for (int code = 0; code < 256; ++code) {
        if (encoding) {
            out->writef("dup {0:d} /", code);
            // A code without a name is given .notdef, so each of the 256 places is filled.
            out->writeName(encoding[code] ? encoding[code] : ".notdef");
            out->write(" put\n");
        } else {
            // Without an encoding, names are made from the code: 65 becomes c41. cvtCharStrings
            // builds the same names.
            out->writef("dup {0:d} /c{1:02x} put\n", code, code);
        }
    }
    out->write("readonly def\n");
}

void FoFiTrueType::cvtCharStrings(const char **encoding, int *codeToGID, FoFiOutput *out) {
    out->write("/CharStrings 256 dict dup begin\n");
    out->write("/.notdef 0 def\n");
    // Runs downward so that the lowest code wins if a name occurs at several codes: PostScript's
    // def overwrites, and the lowest code is written last. With a null codeToGID only .notdef is
    // defined.
    for (int code = 255; codeToGID && code >= 0; --code) {
        char buf[8];
        const char *name;
        if (encoding) {
            name = encoding[code];
            if (!name) {
                continue;
            }
        } else {
            snprintf(buf, sizeof(buf), "c%02x", code);
            name = buf;
        }
        // .notdef already stands for glyph 0 and must not be redefined by a code that carries this
        // name.
        if (!strcmp(name, ".notdef")) {
            continue;
        }
        // Codes mapped to glyph 0 or to a number outside the font get no entry.
        if (codeToGID[code] > 0 && codeToGID[code] < nGlyphs) {
            out->write("/");
            out->writeName(name);
            out->writef(" {0:d} def\n", codeToGID[code]);
        }
    }
    out->write("end readonly def\n");
}

// Rebuilds the font as the PostScript array of strings that a Type 42 font needs. Glyphs are
// packed first, because their new places decide loca and possibly the format in head; then come
// the checksums, the directory, and the strings in directory order. maxUsedGlyph reports the last
// glyph that kept its data, or -1.
void FoFiTrueType::cvtSfnts(FoFiOutput *out, GString *name, int needVerticalMetrics,
                            int *maxUsedGlyph) {
    *maxUsedGlyph = -1;
    int headIdx = seekTable("head");
    // Without a full 54-byte head nothing is written, not even an empty array.
    if (headIdx < 0 || !checkRegion(tables[headIdx].offset, 54)) {
        return;
    }
    unsigned char headData[54];
    memcpy(headData, file + tables[headIdx].offset, 54);
    // The adjustment field has to be 0 while the checksums are formed; the real value is stored
    // further down.
    FoFiBase::putU32BE(headData + 8, 0);
    int longLoca = locaFmt != 0;
    // readLocaRecords takes any format other than 0 as long offsets, so the output states 1 for
    // them.
    if (locaFmt != 0 && locaFmt != 1) {
        FoFiBase::putU16BE(headData + 50, 1);
    }

    // Glyph data: tiny glyphs are dropped, the rest padded to 4 bytes.
    int clamped;
    TrueTypeLoca *locaTable = readLocaRecords(&clamped);
    sizeGlyphs(locaTable);
    long long pos = 0;
    for (int i = 0; i <= nGlyphs; ++i) {
        // Set before the glyph is judged, so a dropped glyph has the same offset as its successor
        // and reads as empty. Lengths 100, 10 and 21 give offsets 0, 100 and 100 and a total of
        // 124.
        locaTable[i].newOffset = (int)pos;
        if (locaTable[i].len >= t42MinGlyphLen && pos + pad4(locaTable[i].len) <= INT_MAX) {
            pos += pad4(locaTable[i].len);
            *maxUsedGlyph = i;
        } else {
            locaTable[i].len = 0;
        }
    }
    // Padding can push the glyph data beyond what short offsets reach.
    if (!longLoca && pos > maxShortLocaOffset) {
        // A short entry reaches 65535 * 2 = 0x1fffe. Beyond that the table switches to long
        // entries, and head must be changed with it, since readers take the entry size from there.
        longLoca = 1;
        FoFiBase::putU16BE(headData + 50, 1);
    }
    int glyfIdx = seekTable("glyf");
    long long glyfPos = glyfIdx >= 0 ? tables[glyfIdx].offset : 0;
    int entrySize = longLoca ? 4 : 2;
    int locaLen = (nGlyphs + 1) * entrySize;
    unsigned char *locaData = (unsigned char *)gmallocn(nGlyphs + 1, entrySize);
    unsigned int glyfChecksum = 0;
    for (int i = 0; i <= nGlyphs; ++i) {
        if (longLoca) {
            FoFiBase::putU32BE(locaData + 4 * i, (unsigned int)locaTable[i].newOffset);
        } else {
            // Halving loses nothing because each new offset is a multiple of 4.
            FoFiBase::putU16BE(locaData + 2 * i, (unsigned int)(locaTable[i].newOffset / 2));
        }
        if (locaTable[i].len > 0) {
            // The glyphs' own sums can simply be added up: each glyph starts on a 4-byte boundary,
            // so the words of the whole table are the words of its glyphs.
            glyfChecksum += fontBytesChecksum(glyfPos + locaTable[i].origOffset, locaTable[i].len);
        }
    }

    // Generated vertical metrics: one advance of an em for every glyph.
    int unitsPerEm = (headData[18] << 8) | headData[19];
    unsigned char vheaData[36];
    memset(vheaData, 0, sizeof(vheaData));
    FoFiBase::putU32BE(vheaData, 0x00010000);
    FoFiBase::putU16BE(vheaData + 10, (unsigned int)unitsPerEm);
    FoFiBase::putU16BE(vheaData + 20, 1);
    FoFiBase::putU16BE(vheaData + 34, 1);
    // With one long metric, vmtx holds 4 bytes for glyph 0 and a 2-byte bearing for each further
    // glyph: 4 + 2 * (nGlyphs - 1), which is 22 bytes for 10 glyphs. All bearings stay 0.
    int vmtxLen = 2 * nGlyphs + 2;
    unsigned char *vmtxData = (unsigned char *)gmalloc(vmtxLen);
    memset(vmtxData, 0, vmtxLen);
    FoFiBase::putU16BE(vmtxData, (unsigned int)unitsPerEm);

    // The directory: what each entry holds.
    enum { srcNone, srcFont, srcHead, srcLoca, srcGlyf, srcVhea, srcVmtx };
    // src tells the output loop below where the bytes come from, and fontPos matters only for
    // srcFont.
    struct Entry {
        unsigned int tag;
        unsigned int checksum;
        int offset;
        int len;
        int src;
        long long fontPos;
    } entries[11];
    int n = 0;
    for (const T42Table &t : t42Tables) {
        // n moves on at the end of the loop body, so a table skipped by continue leaves its slot
        // to the next one.
        Entry &e = entries[n];
        e.tag = makeTag(t.tag);
        e.checksum = 0;
        e.len = 0;
        e.src = srcNone;
        e.fontPos = 0;
        int idx = seekTable(t.tag);
        // head, loca and glyf are tested before the general case, because the rebuilt versions
        // must be used although the font has tables with these tags.
        if (!strcmp(t.tag, "head")) {
            e.src = srcHead;
            e.len = 54;
            e.checksum = computeTableChecksum(headData, 54);
        } else if (!strcmp(t.tag, "loca")) {
            e.src = srcLoca;
            e.len = locaLen;
            e.checksum = computeTableChecksum(locaData, locaLen);
        } else if (!strcmp(t.tag, "glyf")) {
            e.src = srcGlyf;
            e.len = (int)pos;
            e.checksum = glyfChecksum;
        } else if (idx >= 0) {
            e.src = srcFont;
            e.len = tables[idx].len;
            e.fontPos = tables[idx].offset;
            e.checksum = fontBytesChecksum(e.fontPos, e.len);
        } else if (needVerticalMetrics && !strcmp(t.tag, "vhea")) {
            e.src = srcVhea;
            e.len = 36;
            e.checksum = computeTableChecksum(vheaData, 36);
        } else if (needVerticalMetrics && !strcmp(t.tag, "vmtx")) {
            e.src = srcVmtx;
            e.len = vmtxLen;
            e.checksum = computeTableChecksum(vmtxData, vmtxLen);
        } else if (!t.required) {
            // Reached by vhea and vmtx when the font lacks them and the caller does not want them
            // made up. A required table that is absent passes this test and is listed with length
            // 0.
            continue;
        }
        ++n;
    }
    int dirLen = 12 + 16 * n;
    unsigned char *dir = (unsigned char *)gmalloc(dirLen);
    FoFiBase::putU32BE(dir, 0x00010000);
    FoFiBase::putU16BE(dir + 4, (unsigned int)n);
    // These search fields can be constants because nine tables are required and two optional: for
    // 9 to 11 entries the largest power of two is 8, giving 8 * 16 = 128 and exponent 3. The
    // remainder is 16 for 9 entries and 48 for 11.
    FoFiBase::putU16BE(dir + 6, 128);
    FoFiBase::putU16BE(dir + 8, 3);
    FoFiBase::putU16BE(dir + 10, (unsigned int)(16 * n - 128));
    unsigned int checksum = 0;
    long long offset = dirLen;
    for (int i = 0; i < n; ++i) {
        unsigned char *rec = dir + 12 + 16 * i;
        FoFiBase::putU32BE(rec, entries[i].tag);
        FoFiBase::putU32BE(rec + 4, entries[i].checksum);
        FoFiBase::putU32BE(rec + 8, (unsigned int)offset);
        FoFiBase::putU32BE(rec + 12, (unsigned int)entries[i].len);
        checksum += entries[i].checksum;
        // Offsets advance by padded lengths while the directory states the true ones, except for
        // glyf, whose length already includes the padding of its glyphs.
        offset += pad4(entries[i].len);
    }
    checksum += computeTableChecksum(dir, dirLen);
    // The entry for head keeps the checksum taken with this field at 0, so storing the value does
    // not change the directory that was just summed.
    FoFiBase::putU32BE(headData + 8, checksumMagic - checksum);

    // With a name the array becomes a definition of its own, which the descendant fonts of
    // convertToType0 share.
    if (name) {
        out->write("/");
        out->write(name);
        out->write(" [\n");
    } else {
        out->write("/sfnts [\n");
    }
    dumpString(dir, dirLen, out);
    for (int i = 0; i < n; ++i) {
        const Entry &e = entries[i];
        // Tables of length 0 have a directory entry but no string.
        if (e.len == 0) {
            continue;
        }
        switch (e.src) {
            case srcHead:
                dumpString(headData, 54, out);
                break;
            case srcLoca:
                dumpString(locaData, locaLen, out);
                break;
            case srcGlyf:
                // Each glyph is a string of its own, so string breaks fall between glyphs unless a
                // glyph exceeds the limit in dumpString. Ascending order matches the offsets
                // assigned above.
                for (int g = 0; g < nGlyphs; ++g) {
                    if (locaTable[g].len > 0) {
                        unsigned char *glyph =
                            copyFontBytes(glyfPos + locaTable[g].origOffset, locaTable[g].len);
                        dumpString(glyph, locaTable[g].len, out);
                        gfree(glyph);
                    }
                }
                break;
            case srcVhea:
                dumpString(vheaData, 36, out);
                break;
            case srcVmtx:
                dumpString(vmtxData, vmtxLen, out);
                break;
            default: {
                unsigned char *data = copyFontBytes(e.fontPos, e.len);
                dumpString(data, e.len, out);
                gfree(data);
                break;
            }
        }
    }
    out->write("] def\n");
    gfree(dir);
    gfree(vmtxData);
    gfree(locaData);
    gfree(locaTable);
}

void FoFiTrueType::convertToCIDType2(const char *psName, int *cidMap, int nCIDs,
                                     int needVerticalMetrics, FoFiOutputFunc outputFunc,
                                     void *outputStream) {
    if (openTypeCFF) {
        return;
    }
    FoFiOutput out(outputFunc, outputStream);
    writePSHeader(&out);
    out.write("20 dict begin\n");
    out.write("/CIDFontName /");
    out.writeName(psName);
    out.write(" def\n");
    out.write("/CIDFontType 2 def\n");
    out.write("/FontType 42 def\n");
    out.write("/CIDSystemInfo 3 dict dup begin\n");
    out.write("  /Registry (Adobe) def\n");
    out.write("  /Ordering (Identity) def\n");
    out.write("  /Supplement 0 def\n");
    out.write("  end def\n");
    out.write("/GDBytes 2 def\n");
    if (cidMap) {
        // A negative count would make no valid CIDCount, so it is treated as an empty map.
        if (nCIDs < 0) {
            nCIDs = 0;
        }
        out.writef("/CIDCount {0:d} def\n", nCIDs);
        writeCIDMap(&out, cidMap, nCIDs);
    } else {
        // Without a map each CID stands for the glyph of the same number, so there are as many
        // CIDs as glyphs.
        out.writef("/CIDCount {0:d} def\n", nGlyphs);
        writeIdentityCIDMap(&out);
    }
    out.write("/FontMatrix [1 0 0 1 0 0] def\n");
    out.writef("/FontBBox [{0:d} {1:d} {2:d} {3:d}] def\n", bbox[0], bbox[1], bbox[2], bbox[3]);
    out.write("/PaintType 0 def\n");
    // Encoding and CharStrings are just there to complete the dictionary: glyphs are chosen
    // through CIDMap, with the two bytes per entry announced by GDBytes.
    out.write("/Encoding [] readonly def\n");
    out.write("/CharStrings 1 dict dup begin\n");
    out.write("  /.notdef 0 def\n");
    out.write("  end readonly def\n");
    int maxUsedGlyph;
    cvtSfnts(&out, nullptr, needVerticalMetrics, &maxUsedGlyph);
    out.write("CIDFontName currentdict end /CIDFont defineresource pop\n");
}

// The CIDMap as hex strings of two bytes per CID, 16 CIDs per line.
void FoFiTrueType::writeCIDMap(FoFiOutput *out, int *cidMap, int nCIDs) {
    // Each glyph number becomes four hex digits, high byte first, and numbers above 0xffff lose
    // their upper bits.
    auto writeLines = [&](int start, int end) {
        for (int i = start; i < end; i += 16) {
            out->write("  ");
            for (int j = i; j < i + 16 && j < end; ++j) {
                out->writef("{0:02x}{1:02x}", (cidMap[j] >> 8) & 0xff, cidMap[j] & 0xff);
            }
            out->write("\n");
        }
    };
    // 32767 CIDs take 65534 bytes and still fit one string; 32768 would take 65536 and need the
    // array form below.
    if (nCIDs < 32768) {
        out->write("/CIDMap <\n");
        writeLines(0, nCIDs);
        out->write("> def\n");
        return;
    }
    out->write("/CIDMap [");
    // 40000 CIDs give one string of 32752 CIDs and one of 7248.
    for (int start = 0; start < nCIDs; start += cidMapChunk) {
        out->write("<\n");
        writeLines(start, nCIDs - start > cidMapChunk ? start + cidMapChunk : nCIDs);
        out->write("  >");
    }
    out->write("\n] def\n");
}

// The identity CIDMap of nGlyphs glyphs, built by PostScript code.
void FoFiTrueType::writeIdentityCIDMap(FoFiOutput *out) {
    if (nGlyphs < 32768) {
        out->writef("/CIDMap {0:d} string\n", 2 * nGlyphs);
        out->writef("  0 1 {0:d} {{\n", nGlyphs - 1);
        // For glyph i this stores i >> 8 at byte 2i and the next line stores i & 255 at 2i + 1;
        // glyph 300 sets bytes 600 and 601 to 1 and 44. Each round leaves the string on the stack
        // for the next one, and finally for def.
        out->write("    2 copy dup 2 mul exch -8 bitshift put\n");
        out->write("    1 index exch dup 2 mul 1 add exch 255 and put\n");
        out->write("  } for\n");
        out->write("def\n");
        return;
    }
    out->write("/CIDMap [\n");
    for (int s = 0; s < nGlyphs; s += identityChunk) {
        int count = nGlyphs - s < identityChunk ? nGlyphs - s : identityChunk;
        // The loop counts from 0 within each string, and s is added to get the glyph number. The
        // second string has s = 32767, so its first entry is 0x7fff. The finished strings stay on
        // the stack until the closing bracket collects them.
        out->writef("  {0:d} string 0 1 {1:d} {{\n", 2 * count, count - 1);
        out->writef("    2 copy dup 2 mul exch {0:d} add -8 bitshift put\n", s);
        out->writef("    1 index exch dup 2 mul 1 add exch {0:d} add 255 and put\n", s);
        out->write("  } for\n");
    }
    out->write("] def\n");
}

// Splits the CIDs into blocks of 256 and writes a Type 42 font for each, then a Type 0 font over
// them. The order of the output is fixed by PostScript: the sfnts array must exist before the
// descendants refer to it, and the descendants before findfont looks them up.
void FoFiTrueType::convertToType0(const char *psName, int *cidMap, int nCIDs,
                                  int needVerticalMetrics, FoFiOutputFunc outputFunc,
                                  void *outputStream) {
    if (openTypeCFF) {
        return;
    }
    FoFiOutput out(outputFunc, outputStream);
    GString *name = FoFiOutput::psName(psName ? psName : "");
    GString *sfntsName = GString::format("{0:t}_sfnts", name);
    int maxUsedGlyph;
    // Must come before n is worked out, as it supplies maxUsedGlyph.
    cvtSfnts(&out, sfntsName, needVerticalMetrics, &maxUsedGlyph);
    delete sfntsName;

    int n;
    if (cidMap) {
        n = nCIDs;
    } else {
        n = nGlyphs;
        // Without a map, only the glyphs actually present need CIDs.
        if ((long long)maxUsedGlyph + 256 < nGlyphs) {
            // At least one full block is kept. With 5000 glyphs of which 700 is the last used, n
            // becomes 701; with 10 as the last used it becomes 256.
            n = maxUsedGlyph < 256 ? 256 : maxUsedGlyph + 1;
        }
    }
    // Rounds up, so 701 CIDs need three blocks. For n of 0 or less no descendant is written and
    // both arrays below are empty.
    int nBlocks = n > 0 ? (int)(((long long)n + 255) / 256) : 0;
    for (int k = 0; k < nBlocks; ++k) {
        writeType42Descendant(&out, name, k, cidMap, n);
    }
    out.write("16 dict begin\n");
    out.write("/FontName /");
    out.write(name);
    out.write(" def\n");
    out.write("/FontType 0 def\n");
    out.write("/FontMatrix [1 0 0 1 0 0] def\n");
    // Mapping type 2 takes the first byte of a code as the index into Encoding and the second as
    // the character in the font chosen. Code 0x0241 goes to block 2, character c41, which is CID
    // 577.
    out.write("/FMapType 2 def\n");
    out.write("/Encoding [\n");
    for (int k = 0; k < nBlocks; ++k) {
        out.writef("{0:d}\n", k);
    }
    out.write("] def\n");
    out.write("/FDepVector [\n");
    for (int k = 0; k < nBlocks; ++k) {
        // The name must be built just as in writeType42Descendant, two hex digits for the block,
        // or findfont will not find the font.
        out.writef("/{0:t}_{1:02x} findfont\n", name, k);
    }
    out.write("] def\n");
    out.write("FontName currentdict end definefont pop\n");
    delete name;
}

void FoFiTrueType::writeType42Descendant(FoFiOutput *out, GString *psName, int block, int *cidMap,
                                         int n) {
    int first = block * 256;
    // The last block may be short: with n = 701, block 2 starts at 512 and holds 189 CIDs.
    int count = n - first < 256 ? n - first : 256;
    out->write("10 dict begin\n");
    out->writef("/FontName /{0:t}_{1:02x} def\n", psName, block);
    out->write("/FontType 42 def\n");
    out->write("/FontMatrix [1 0 0 1 0 0] def\n");
    out->writef("/FontBBox [{0:d} {1:d} {2:d} {3:d}] def\n", bbox[0], bbox[1], bbox[2], bbox[3]);
    out->write("/PaintType 0 def\n");
    // Refers to the shared array by name, so the font data appear once in the output however many
    // blocks there are.
    out->writef("/sfnts {0:t}_sfnts def\n", psName);
    out->write("/Encoding 256 array\n");
    for (int j = 0; j < count; ++j) {
        out->writef("dup {0:d} /c{1:02x} put\n", j, j);
    }
    out->write("readonly def\n");
    // Room for 256 characters and .notdef.
    out->write("/CharStrings 257 dict dup begin\n");
    out->write("/.notdef 0 def\n");
    for (int j = 0; j < count; ++j) {
        out->writef("/c{0:02x} {1:d} def\n", j, cidMap ? cidMap[first + j] : first + j);
    }
    out->write("end readonly def\n");
    out->write("FontName currentdict end definefont pop\n");
}

//------------------------------------------------------------------------
// writers: repaired TrueType files
//------------------------------------------------------------------------

namespace {

// Where the bytes of one table of a rebuilt file come from.
enum TTFSource {
    ttfFont,       // the font's own bytes
    ttfHead,       // the font's head with the new checksum adjustment
    ttfData,       // generated or default bytes
    ttfGlyf,       // the font's glyphs at their new places
    ttfCmapExtent  // the font's cmap over its subtables' extent
};

// data is used by ttfData entries and fontPos by the others. The entry does not own data, so
// generated tables must stay allocated until they have been written.
struct TTFTable {
    unsigned int tag;
    unsigned int checksum;
    int offset;
    int len;
    TTFSource src;
    long long fontPos;
    const unsigned char *data;
};

// The sfnt format wants directory entries in ascending tag order, which lets readers search by
// halves.
struct TTFTableTagLess {
    bool operator()(const TTFTable &a, const TTFTable &b) const { return a.tag < b.tag; }
};

// Tests each of the four bytes; a space, 0x20, is still allowed, as "cvt " needs it. writeTTF
// leaves out tables for which this returns 1.
int hasControlByteInTag(unsigned int tag) {
    for (int i = 0; i < 4; ++i) {
        if (((tag >> (8 * i)) & 0xff) < 0x20) {
            return 1;
        }
    }
    return 0;
}

// The head of a rebuilt file: its checksum adjustment, and the loca format
// when the rebuilt loca had to change to long offsets.
void patchHead(unsigned char *head, int len, unsigned int checksumAdjustment, int longLoca) {
    // Both steps test the length, because a head table may be shorter than the fields. The
    // function is called twice for each head, with 0 for the table checksum and later with the
    // real adjustment, and the other changes must be the same both times.
    if (len >= 12) {
        FoFiBase::putU32BE(head + 8, checksumAdjustment);
    }
    if (len >= 52 && longLoca && head[50] == 0 && head[51] == 0) {
        FoFiBase::putU16BE(head + 50, 1);
    }
}

// A name table whose family, unique and full names are name (as UTF-16BE
// made by widening each byte) and whose style is "Regular".
unsigned char *makeNameTable(const char *name, int *tableLen) {
    static const char regular[] = "Regular";
    // Offsets and lengths are 16-bit fields.
    int n = (int)strnlen(name, 16000);
    // 6 bytes of header, four 12-byte records and 14 bytes for "Regular" make 68, plus three
    // copies of the name at two bytes per character. A name of 4 characters gives 92. At 16000
    // characters the last string starts at 64014, still within 16 bits.
    int len = (int)pad4(6 * n + 68);
    unsigned char *t = (unsigned char *)gmalloc(len);
    memset(t, 0, len);
    FoFiBase::putU16BE(t + 2, 4);
    FoFiBase::putU16BE(t + 4, 54);
    // In the order of name IDs 1 to 4: family, style, unique and full name. Each length is in
    // bytes, twice the number of characters.
    const int strLen[4] = {2 * n, 14, 2 * n, 2 * n};
    int strOffset = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char *rec = t + 6 + 12 * i;
        // Platform 3, encoding 1 and language 0x0409 mark a Windows Unicode string in US English.
        FoFiBase::putU16BE(rec, 3);
        FoFiBase::putU16BE(rec + 2, 1);
        FoFiBase::putU16BE(rec + 4, 0x0409);
        FoFiBase::putU16BE(rec + 6, (unsigned int)(i + 1));
        FoFiBase::putU16BE(rec + 8, (unsigned int)strLen[i]);
        FoFiBase::putU16BE(rec + 10, (unsigned int)strOffset);
        const char *text = i == 1 ? regular : name;
        int textLen = i == 1 ? 7 : n;
        for (int j = 0; j < textLen; ++j) {
            // Only the low byte is set; the high byte is 0 from memset.
            t[54 + strOffset + 2 * j + 1] = (unsigned char)text[j];
        }
        strOffset += strLen[i];
    }
    *tableLen = len;
    return t;
}

// A cmap of one (3, 1) format-4 subtable mapping codes 0 .. 255.
unsigned char *makeCodeToGIDCmap(const int *codeToGID) {
    // 12 bytes of cmap header and record, then a subtable of 544: 32 bytes of header and segment
    // arrays and 256 two-byte glyph numbers. codeToGID must have 256 entries.
    unsigned char *t = (unsigned char *)gmalloc(556);
    memset(t, 0, 556);
    FoFiBase::putU16BE(t + 2, 1);
    FoFiBase::putU16BE(t + 4, 3);
    FoFiBase::putU16BE(t + 6, 1);
    FoFiBase::putU32BE(t + 8, 12);
    unsigned char *sub = t + 12;
    FoFiBase::putU16BE(sub, 4);
    FoFiBase::putU16BE(sub + 2, 544);
    FoFiBase::putU16BE(sub + 6, 4);     // segCountX2
    FoFiBase::putU16BE(sub + 8, 4);     // searchRange
    FoFiBase::putU16BE(sub + 10, 1);    // entrySelector
    FoFiBase::putU16BE(sub + 14, 255);  // endCode
    // Format 4 has to end with a segment for 0xffff. Its delta of 1 takes that code to 0x10000,
    // which is glyph 0 modulo 65536.
    FoFiBase::putU16BE(sub + 16, 0xffff);
    FoFiBase::putU16BE(sub + 20, 0);  // startCode
    FoFiBase::putU16BE(sub + 22, 0xffff);
    FoFiBase::putU16BE(sub + 24, 0);  // idDelta
    FoFiBase::putU16BE(sub + 26, 1);
    // The offset counts from its own place at 28, and 28 + 4 is 32, where the glyph array begins.
    // Segment 0 has a delta of 0, so the numbers are used as stored.
    FoFiBase::putU16BE(sub + 28, 4);  // idRangeOffset: the glyph array right after
    FoFiBase::putU16BE(sub + 30, 0);
    for (int code = 0; code < 256; ++code) {
        int gid = codeToGID[code];
        // A glyph number that is not positive or does not fit 16 bits is stored as 0, meaning no
        // glyph.
        FoFiBase::putU16BE(sub + 32 + 2 * code, gid > 0 && gid <= 0xffff ? (unsigned int)gid : 0);
    }
    return t;
}

}  // namespace

// First finds out what has to change, then either copies the buffer unchanged or builds a new file
// from a mix of original and generated tables. Returns 1 for a rebuilt file and 0 otherwise; 0
// also covers a CFF font, for which nothing is written. A replacement cmap takes precedence over
// codeToGID.
int FoFiTrueType::writeTTF(FoFiOutputFunc outputFunc, void *outputStream, const char *name,
                           int *codeToGID, unsigned char *replacementCmapTable,
                           int replacementCmapTableLen) {
    if (openTypeCFF) {
        return 0;
    }
    // Brings every unusable combination to null and 0, so the pointer alone can be tested from
    // here on.
    if (!replacementCmapTable || replacementCmapTableLen <= 0) {
        replacementCmapTable = nullptr;
        replacementCmapTableLen = 0;
    }
    FoFiOutput out(outputFunc, outputStream);

    // Diagnosis.
    const char *const neededTags[4] = {"cmap", "name", "post", "OS/2"};
    int missing[4];
    for (int i = 0; i < 4; ++i) {
        int idx = seekTable(neededTags[i]);
        // An empty table counts as missing. The copy loop below skips empty tables, so the default
        // added later does not collide with it.
        missing[i] = idx < 0 || tables[idx].len == 0;
    }
    // These are indices into missing and must keep the order of neededTags.
    enum { missingCmap, missingName, missingPost, missingOS2 };

    int badLoca;
    TrueTypeLoca *locaTable = readLocaRecords(&badLoca);
    for (int i = 0; i < nGlyphs; ++i) {
        // Measured between neighbours in glyph order, unlike in sizeGlyphs, so a negative value
        // reveals a loca that is out of order.
        long long glyphLen = (long long)locaTable[i + 1].origOffset - locaTable[i].origOffset;
        if (glyphLen < 0) {
            badLoca = 1;
        } else if (glyphLen > 0 && glyphLen < 12) {
            badLoca = 1;
            // A glyph of 1 to 11 bytes is emptied by moving its start to that of its successor.
            // With starts 0, 100, 108 and end 300, glyph 1 moves to 108; sizeGlyphs then gives the
            // lengths 108, 0 and 192, so the 8 bytes go along with glyph 0.
            locaTable[i].origOffset = locaTable[i + 1].origOffset;
        }
    }

    int nZeroLen = 0;
    int nBadTags = 0;
    for (int i = 0; i < nTables; ++i) {
        nZeroLen += tables[i].len == 0;
        nBadTags += hasControlByteInTag(tables[i].tag);
    }

    int cmapIdx = seekTable("cmap");
    int cmapNoSubtables = 0;
    long long cmapExtent = 0;
    if (cmapIdx >= 0 && !missing[missingCmap]) {
        cmapNoSubtables = nCmaps == 0;
        for (int i = 0; i < nCmaps; ++i) {
            // The end of each subtable relative to the start of cmap; the furthest is the length
            // the table needs. A subtable at 12 with length 262 needs 274 bytes, more than a
            // directory entry of 100 admits.
            long long end = (long long)cmaps[i].offset - tables[cmapIdx].offset + cmaps[i].len;
            cmapExtent = end > cmapExtent ? end : cmapExtent;
        }
    }
    int cmapShort = cmapIdx >= 0 && !missing[missingCmap] && cmapExtent > tables[cmapIdx].len;
    if (cmapShort && tables[cmapIdx].offset + cmapExtent > length) {
        // Subtables that run past the end of the file are cut there.
        cmapExtent = (long long)length - tables[cmapIdx].offset;
        // Tested again because the cut may leave no more than the directory already states.
        cmapShort = cmapExtent > tables[cmapIdx].len;
    }

    int hheaIdx = seekTable("hhea");
    int hmtxIdx = seekTable("hmtx");
    int ok = 1;
    int nHMetrics = getU16BE(toPos((long long)tables[hheaIdx].offset + 34), &ok);
    // Glyphs past nHMetrics have just a bearing in hmtx and share the last advance. That layout
    // also leads to a rebuild, in which each glyph gets a full entry.
    int shortHmtx = nHMetrics < nGlyphs;

    int anyMissing = missing[0] || missing[1] || missing[2] || missing[3];
    // A font from a collection or a dfont is rebuilt even if nothing else is to change, as the
    // buffer holds the whole container and not a single font.
    if (!anyMissing && !badLoca && !nZeroLen && !nBadTags && !cmapNoSubtables && !cmapShort &&
        !shortHmtx && !name && !codeToGID && !replacementCmapTable && !isTTC && !isDfont) {
        out.write((const char *)file, length);
        gfree(locaTable);
        return 0;
    }

    // Rebuilt glyph locations.
    int glyfIdx = seekTable("glyf");
    long long glyfPos = tables[glyfIdx].offset;
    int longLoca = locaFmt != 0;
    unsigned char *newLoca = nullptr;
    int newLocaLen = 0;
    long long newGlyfLen = 0;
    unsigned int newGlyfChecksum = 0;
    if (badLoca) {
        // The starts moved above take effect here: lengths are measured anew from them.
        sizeGlyphs(locaTable);
        for (int i = 0; i <= nGlyphs; ++i) {
            // As in cvtSfnts, an empty glyph shares the offset of its successor. There is no
            // minimum length here, since tiny glyphs have already been emptied.
            locaTable[i].newOffset = (int)newGlyfLen;
            if (locaTable[i].len > 0 && newGlyfLen + pad4(locaTable[i].len) > INT_MAX) {
                locaTable[i].len = 0;
            }
            if (locaTable[i].len > 0) {
                newGlyfLen += pad4(locaTable[i].len);
                newGlyfChecksum +=
                    fontBytesChecksum(glyfPos + locaTable[i].origOffset, locaTable[i].len);
            }
        }
        // Padding can push the glyph data beyond what short offsets reach.
        if (!longLoca && newGlyfLen > maxShortLocaOffset) {
            // patchHead later writes the matching format into head.
            longLoca = 1;
        }
        int entrySize = longLoca ? 4 : 2;
        newLocaLen = (nGlyphs + 1) * entrySize;
        newLoca = (unsigned char *)gmallocn(nGlyphs + 1, entrySize);
        for (int i = 0; i <= nGlyphs; ++i) {
            if (longLoca) {
                FoFiBase::putU32BE(newLoca + 4 * i, (unsigned int)locaTable[i].newOffset);
            } else {
                // Each new offset is a multiple of 4, so halving is exact.
                FoFiBase::putU16BE(newLoca + 2 * i, (unsigned int)(locaTable[i].newOffset / 2));
            }
        }
    }

    unsigned char *newName = nullptr;
    int newNameLen = 0;
    if (name) {
        newName = makeNameTable(name, &newNameLen);
    }
    unsigned char *newCmap = nullptr;
    if (codeToGID && !replacementCmapTable) {
        newCmap = makeCodeToGIDCmap(codeToGID);
    }

    // Short hmtx: every glyph gets a long metric.
    unsigned char *newHhea = nullptr;
    unsigned char *newHmtx = nullptr;
    if (shortHmtx) {
        // Copies the 36 bytes of the table and changes nothing but the number of long metrics,
        // which has to agree with the new hmtx.
        newHhea = copyFontBytes(tables[hheaIdx].offset, 36);
        FoFiBase::putU16BE(newHhea + 34, (unsigned int)nGlyphs);
        newHmtx = (unsigned char *)gmallocn(nGlyphs > 0 ? nGlyphs : 1, 4);
        long long hmtx = tables[hmtxIdx].offset;
        int hmtxLen = tables[hmtxIdx].len;
        // Reads relative to hmtx and gives 0 for anything outside the table or the buffer, so a
        // table that is too short yields zero metrics instead of bytes of its neighbour.
        auto hmtxU16 = [&](long long rel) {
            int readOk = 1;
            int v = rel + 2 <= hmtxLen ? getU16BE(toPos(hmtx + rel), &readOk) : 0;
            return readOk ? v : 0;
        };
        // Kept from one glyph to the next, so glyphs without a long metric repeat the last
        // advance. With two long metrics of 500 and 600, glyph 2 gets 600 and its bearing is read
        // at 4 * 2 = 8.
        int advance = 0;
        for (int i = 0; i < nGlyphs; ++i) {
            int lsb;
            if (i < nHMetrics) {
                advance = hmtxU16(4LL * i);
                lsb = hmtxU16(4LL * i + 2);
            } else {
                lsb = hmtxU16(4LL * nHMetrics + 2LL * (i - nHMetrics));
            }
            FoFiBase::putU16BE(newHmtx + 4 * i, (unsigned int)advance);
            FoFiBase::putU16BE(newHmtx + 4 * i + 2, (unsigned int)lsb);
        }
    }

    // The cmap that replaces the font's, if any.
    const unsigned char *cmapData = nullptr;
    int cmapLen = 0;
    // The caller's table comes first, then the one made from codeToGID; cmapData stays null if the
    // font's own cmap, or the default, is to be used.
    if (replacementCmapTable) {
        cmapData = replacementCmapTable;
        cmapLen = replacementCmapTableLen;
    } else if (newCmap) {
        cmapData = newCmap;
        cmapLen = 556;
    }

    // The new table list.
    TTFTable *newTables = (TTFTable *)gmallocn(nTables + 4, sizeof(TTFTable));
    int n = 0;
    // Appends a generated table. The bytes are not copied, so they have to stay in place until the
    // output loop has run. newTables has room for the font's tables and the four that may be
    // added.
    auto addData = [&](unsigned int tag, const unsigned char *data, int len) {
        TTFTable &t = newTables[n++];
        t.tag = tag;
        t.src = ttfData;
        t.data = data;
        t.len = len;
        t.fontPos = 0;
        t.checksum = computeTableChecksum(data, len);
    };
    for (int i = 0; i < nTables; ++i) {
        const TrueTypeTable &src = tables[i];
        if (src.len == 0 || hasControlByteInTag(src.tag)) {
            continue;
        }
        // This test precedes the one for a cmap without subtables, so a table chosen above is used
        // whatever state the font's own is in.
        if (src.tag == makeTag("cmap") && cmapData) {
            addData(src.tag, cmapData, cmapLen);
        } else if (src.tag == makeTag("cmap") && cmapNoSubtables) {
            addData(src.tag, cmapTab, sizeof(cmapTab));
        } else if ((src.tag == makeTag("glyf") || src.tag == makeTag("loca")) && badLoca) {
            if (src.tag == makeTag("loca")) {
                // loca and glyf are replaced together, since the new offsets are right only for
                // the repacked glyphs.
                addData(src.tag, newLoca, newLocaLen);
            } else {
                TTFTable &t = newTables[n++];
                t.tag = src.tag;
                t.src = ttfGlyf;
                t.len = (int)newGlyfLen;
                // Summed glyph by glyph when the places were assigned, so the table need not be
                // put together in memory.
                t.checksum = newGlyfChecksum;
                t.fontPos = glyfPos;
                t.data = nullptr;
            }
        } else if (src.tag == makeTag("hhea") && shortHmtx) {
            addData(src.tag, newHhea, 36);
        } else if (src.tag == makeTag("hmtx") && shortHmtx) {
            addData(src.tag, newHmtx, 4 * nGlyphs);
        } else if (src.tag == makeTag("name") && newName) {
            addData(src.tag, newName, newNameLen);
        } else {
            TTFTable &t = newTables[n++];
            t.tag = src.tag;
            t.fontPos = src.offset;
            t.data = nullptr;
            t.len = src.len;
            t.src = ttfFont;
            if (src.tag == makeTag("head")) {
                t.src = ttfHead;
            } else if (src.tag == makeTag("cmap") && cmapShort) {
                t.src = ttfCmapExtent;
                t.len = (int)cmapExtent;
            }
            // This copy serves the checksum alone. The bytes are fetched again for output, because
            // the adjustment in head is not known until all tables have been summed.
            unsigned char *bytes = copyFontBytes(t.fontPos, t.len);
            if (t.src == ttfHead) {
                // Sums head with an adjustment of 0 but already with the new loca format, so the
                // checksum fits the bytes written later, apart from the adjustment.
                patchHead(bytes, t.len, 0, longLoca);
            }
            t.checksum = computeTableChecksum(bytes, t.len);
            gfree(bytes);
        }
    }
    // Covers tables that are absent and those skipped above for being empty.
    if (missing[missingCmap]) {
        if (cmapData) {
            addData(makeTag("cmap"), cmapData, cmapLen);
        } else {
            addData(makeTag("cmap"), cmapTab, sizeof(cmapTab));
        }
    }
    if (missing[missingName]) {
        if (newName) {
            addData(makeTag("name"), newName, newNameLen);
        } else {
            addData(makeTag("name"), nameTab, sizeof(nameTab));
        }
    }
    if (missing[missingPost]) {
        addData(makeTag("post"), postTab, sizeof(postTab));
    }
    if (missing[missingOS2]) {
        addData(makeTag("OS/2"), os2Tab, sizeof(os2Tab));
    }
    // A stable sort keeps entries with equal tags in the order they had in the font.
    std::stable_sort(newTables, newTables + n, TTFTableTagLess());

    // Directory and checksum adjustment.
    int dirLen = 12 + 16 * n;
    unsigned char *dir = (unsigned char *)gmalloc(dirLen);
    // The largest power of two not above n, and its exponent. For 13 tables these are 8 and 3, so
    // the three search fields become 128, 3 and 208 - 128 = 80.
    int searchPow = 1;
    int entrySelector = 0;
    while (2 * searchPow <= n) {
        searchPow *= 2;
        ++entrySelector;
    }
    FoFiBase::putU32BE(dir, 0x00010000);
    FoFiBase::putU16BE(dir + 4, (unsigned int)n);
    FoFiBase::putU16BE(dir + 6, (unsigned int)(16 * searchPow));
    FoFiBase::putU16BE(dir + 8, (unsigned int)entrySelector);
    FoFiBase::putU16BE(dir + 10, (unsigned int)(16 * n - 16 * searchPow));
    unsigned int checksum = 0;
    long long offset = dirLen;
    for (int i = 0; i < n; ++i) {
        unsigned char *rec = dir + 12 + 16 * i;
        newTables[i].offset = (int)offset;
        FoFiBase::putU32BE(rec, newTables[i].tag);
        FoFiBase::putU32BE(rec + 4, newTables[i].checksum);
        FoFiBase::putU32BE(rec + 8, (unsigned int)offset);
        FoFiBase::putU32BE(rec + 12, (unsigned int)newTables[i].len);
        checksum += newTables[i].checksum;
        // Tables start on 4-byte boundaries, while the directory keeps the unpadded length. The
        // output loop must write the tables in this same order and with the same padding.
        offset += pad4(newTables[i].len);
    }
    checksum += computeTableChecksum(dir, dirLen);
    // The directory is summed too, so this can be worked out only after its last entry. It goes
    // into head alone and changes neither the directory nor the checksum listed there for head.
    unsigned int checksumAdjustment = checksumMagic - checksum;
    out.write((const char *)dir, dirLen);

    for (int i = 0; i < n; ++i) {
        const TTFTable &t = newTables[i];
        switch (t.src) {
            case ttfData:
                if (t.len > 0) {
                    out.write((const char *)t.data, t.len);
                }
                break;
            case ttfHead: {
                unsigned char *bytes = copyFontBytes(t.fontPos, t.len);
                // The same changes as in the checksum pass, now with the real adjustment.
                patchHead(bytes, t.len, checksumAdjustment, longLoca);
                out.write((const char *)bytes, t.len);
                gfree(bytes);
                break;
            }
            case ttfGlyf:
                for (int g = 0; g < nGlyphs; ++g) {
                    if (locaTable[g].len > 0) {
                        writeFontBytes(&out, glyfPos + locaTable[g].origOffset, locaTable[g].len);
                        // Pads each glyph as newOffset assumed. The table's length is then a
                        // multiple of 4, and the padding after the switch adds nothing to it.
                        writeZeros(&out, (int)(pad4(locaTable[g].len) - locaTable[g].len));
                    }
                }
                break;
            default:
                // Serves ttfFont and ttfCmapExtent. For the latter t.len is the extended length,
                // so bytes beyond the end stated in the directory are written as well.
                writeFontBytes(&out, t.fontPos, t.len);
                break;
        }
        writeZeros(&out, (int)(pad4(t.len) - t.len));
    }

    // Released only after the output, since entries of newTables point into these buffers. A
    // replacement cmap passed in by the caller is not freed here.
    gfree(dir);
    gfree(newTables);
    gfree(newHmtx);
    gfree(newHhea);
    gfree(newCmap);
    gfree(newName);
    gfree(newLoca);
    gfree(locaTable);
    return 1;
}
