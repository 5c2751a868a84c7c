// TrueType and OpenType reader.  Positions computed from values read out of
// the file are formed in 64-bit arithmetic and handed to the bounds-checked
// readers only when they fit an int, so hostile offsets near 2^31 make reads
// fail instead of wrapping around.

#include "fontfiles/FoFiTrueType.h"

#include <climits>
#include <cstring>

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

int toPos(long long p) {
    return (p >= 0 && p <= INT_MAX) ? (int)p : -1;
}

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
    int isDfontA = n >= 6 && !strcmp(fileName + n - 6, ".dfont");
    FoFiTrueType *ff = new FoFiTrueType(fileA, lenA, 1, isDfontA);
    return finishMake(ff, fontNum, allowHeadlessCFF);
}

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

FoFiTrueType::~FoFiTrueType() {
    gfree(tables);
    gfree(cmaps);
    delete nameToGID;
}

//------------------------------------------------------------------------
// queries
//------------------------------------------------------------------------

int FoFiTrueType::findCmap(int platform, int encoding) {
    for (int i = 0; i < nCmaps; ++i) {
        if (cmaps[i].platform == platform && cmaps[i].encoding == encoding) {
            return i;
        }
    }
    return -1;
}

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
            if (c >= cmap->len - 6) {
                return 0;
            }
            gid = getU8(toPos(pos + 6 + c), &ok);
            break;
        case 2: {
            if (c > 255) {
                return 0;
            }
            if (getU16BE(toPos(pos + 6), &ok) != 0 || getU16BE(toPos(pos + 518), &ok) != 0 ||
                getU16BE(toPos(pos + 520), &ok) != 256 || getU16BE(toPos(pos + 522), &ok) != 0) {
                return 0;
            }
            int rangeOffset = getU16BE(toPos(pos + 524), &ok);
            gid = getU16BE(toPos(pos + 524 + rangeOffset + 2 * c), &ok);
            break;
        }
        case 4:
            gid = mapCodeToGIDFormat4(cmap, c);
            break;
        case 6: {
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

int FoFiTrueType::mapCodeToGIDFormat4(const TrueTypeCmap *cmap, int c) {
    long long pos = cmap->offset;
    int ok = 1;
    long long segCnt = getU16BE(toPos(pos + 6), &ok) / 2;
    if (!ok || segCnt == 0) {
        return 0;
    }
    if (getU16BE(toPos(pos + 14 + 2 * (segCnt - 1)), &ok) < c) {
        return 0;
    }
    // The first segment whose end code is not below c.
    long long a = -1;
    long long b = segCnt - 1;
    while (b - a > 1 && ok) {
        long long m = (a + b) / 2;
        if (getU16BE(toPos(pos + 14 + 2 * m), &ok) < c) {
            a = m;
        } else {
            b = m;
        }
    }
    int segStart = getU16BE(toPos(pos + 16 + 2 * segCnt + 2 * b), &ok);
    int segDelta = getU16BE(toPos(pos + 16 + 4 * segCnt + 2 * b), &ok);
    int segOffset = getU16BE(toPos(pos + 16 + 6 * segCnt + 2 * b), &ok);
    if (!ok || c < segStart) {
        return 0;
    }
    if (segOffset == 0) {
        return (c + segDelta) & 0xffff;
    }
    int g = getU16BE(toPos(pos + 16 + 6 * segCnt + 2 * b + segOffset + 2LL * (c - segStart)), &ok);
    if (!ok || g == 0) {
        return 0;
    }
    return (g + segDelta) & 0xffff;
}

int FoFiTrueType::mapCodeToGIDFormat12(const TrueTypeCmap *cmap, int c) {
    long long pos = cmap->offset;
    int ok = 1;
    long long nGroups = getU32BE(toPos(pos + 12), &ok);
    if (!ok || nGroups == 0) {
        return 0;
    }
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
    if (!ok || c < startCode) {
        return 0;
    }
    long long gid = startGlyph + (c - startCode);
    // A glyph index that does not fit an int is no glyph at all.
    return gid <= INT_MAX ? (int)gid : 0;
}

int FoFiTrueType::mapNameToGID(const char *name) {
    if (!nameToGID) {
        return 0;
    }
    return nameToGID->lookupInt(name);
}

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
    unsigned int sig[6] = {0, 0, 0, 0, 0, 0};
    const char *const tags[3] = {"cvt ", "fpgm", "prep"};
    for (int t = 0; t < 3; ++t) {
        int i = seekTable(tags[t]);
        if (i >= 0) {
            sig[2 * t] = (unsigned int)tables[i].len;
            sig[2 * t + 1] = tables[i].checksum;
        }
    }
    for (const TrickyFont &f : trickyFonts) {
        if (sig[0] == f.cvtLen && sig[1] == f.cvtChecksum && sig[2] == f.fpgmLen &&
            sig[3] == f.fpgmChecksum && sig[4] == f.prepLen && sig[5] == f.prepChecksum) {
            return 1;
        }
    }
    return 0;
}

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
    unsigned int t = makeTag(tag);
    for (int i = 0; i < nTables; ++i) {
        if (tables[i].tag == t) {
            return i;
        }
    }
    return -1;
}

void FoFiTrueType::parse(int fontNum, int allowHeadlessCFF) {
    parsedOk = 1;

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

    openTypeCFF = getU32BE(sfntPos, &parsedOk) == makeTag("OTTO");
    readTableDirectory(sfntPos, topOffset);
    if (!parsedOk) {
        return;
    }

    int headIdx = seekTable("head");
    if (headIdx < 0) {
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

    readCmaps();
    if (!parsedOk) {
        return;
    }

    long long head = tables[headIdx].offset;
    nGlyphs = getU16BE(toPos((long long)tables[seekTable("maxp")].offset + 4), &parsedOk);
    for (int i = 0; i < 4; ++i) {
        bbox[i] = getS16BE(toPos(head + 36 + 2 * i), &parsedOk);
    }
    locaFmt = getS16BE(toPos(head + 50), &parsedOk);
    if (!parsedOk) {
        return;
    }

    if (!openTypeCFF) {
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
    readPostTable();
}

// Keeps the directory entries that lie inside the buffer, in file order.
void FoFiTrueType::readTableDirectory(int pos, int topOffset) {
    int nEntries = getU16BE(toPos((long long)pos + 4), &parsedOk);
    if (!parsedOk) {
        return;
    }
    tables = (TrueTypeTable *)gmallocn(nEntries, sizeof(TrueTypeTable));
    nTables = 0;
    for (int i = 0; i < nEntries; ++i) {
        long long entry = (long long)pos + 12 + 16LL * i;
        unsigned int tag = getU32BE(toPos(entry), &parsedOk);
        unsigned int checksum = getU32BE(toPos(entry + 4), &parsedOk);
        long long offset = (long long)getS32BE(toPos(entry + 8), &parsedOk) + topOffset;
        long long len = getS32BE(toPos(entry + 12), &parsedOk);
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
        if (subOffset >= tables[i].len) {
            continue;
        }
        TrueTypeCmap *cmap = &cmaps[nCmaps];
        cmap->platform = platform;
        cmap->encoding = encoding;
        cmap->offset = (int)(tab + subOffset);
        cmap->fmt = getU16BE(toPos(tab + subOffset), &parsedOk);
        cmap->len = getU16BE(toPos(tab + subOffset + 2), &parsedOk);
        if (!parsedOk) {
            return;
        }
        ++nCmaps;
    }
}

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

void FoFiTrueType::parseDfont(int fontNum, int *offset, int *pos) {
    long long dataOffset = getU32BE(0, &parsedOk);
    long long mapOffset = getU32BE(4, &parsedOk);
    if (!parsedOk) {
        return;
    }
    long long typeList = mapOffset + getU16BE(toPos(mapOffset + 24), &parsedOk);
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
        int lastRes = getU16BE(toPos(entry + 4), &parsedOk);
        long long refList = typeList + getU16BE(toPos(entry + 6), &parsedOk);
        if (!parsedOk || fontNum < 0 || fontNum > lastRes) {
            parsedOk = 0;
            return;
        }
        long long ref = refList + 12LL * fontNum;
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
    parsedOk = 0;
}

void FoFiTrueType::readPostTable() {
    int i = seekTable("post");
    if (i < 0) {
        return;
    }
    const TrueTypeTable *post = &tables[i];
    int ok = 1;
    unsigned int version = getU32BE(post->offset, &ok);
    if (!ok) {
        return;
    }
    if (version == 0x00010000) {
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
    if (tab + 34 + 2LL * n > tabEnd) {
        n = post->len >= 34 ? (post->len - 34) / 2 : 0;
    }

    long long stringsStart = tab + 34 + 2LL * nIndices;
    int maxStrings = (int)(tabEnd - stringsStart);
    if (maxStrings > maxPostStrings) {
        maxStrings = maxPostStrings;
    }
    int *stringPos = maxStrings > 0 ? (int *)gmallocn(maxStrings, sizeof(int)) : nullptr;
    int nStrings = 0;
    for (long long p = stringsStart; p < tabEnd && nStrings < maxStrings;) {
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
    if (34LL + n > post->len) {
        n = post->len >= 34 ? post->len - 34 : 0;
    }
    for (int gid = 0; gid < n; ++gid) {
        int idx = gid + getS8(toPos(tab + 34 + gid), &ok);
        if (ok && idx >= 0 && idx < macGlyphCount) {
            addPostName(macGlyphNames[idx], (int)strlen(macGlyphNames[idx]), gid);
        }
    }
}

// A name carried by several glyphs maps to the highest of them.
void FoFiTrueType::addPostName(const char *name, int nameLen, int gid) {
    nameToGID->replace(new GString(name, nameLen), gid);
}

//------------------------------------------------------------------------
// writers (not yet available)
//------------------------------------------------------------------------

void FoFiTrueType::convertToType1(const char *, const char **, int, FoFiOutputFunc, void *) {}

void FoFiTrueType::convertToCIDType0(const char *, int *, int, FoFiOutputFunc, void *) {}

void FoFiTrueType::convertToType0(const char *, int *, int, FoFiOutputFunc, void *) {}

void FoFiTrueType::convertToType42(const char *, const char **, int *, FoFiOutputFunc, void *) {}

void FoFiTrueType::convertToCIDType2(const char *, int *, int, int, FoFiOutputFunc, void *) {}

void FoFiTrueType::convertToType0(const char *, int *, int, int, FoFiOutputFunc, void *) {}

int FoFiTrueType::writeTTF(FoFiOutputFunc, void *, const char *, int *, unsigned char *, int) {
    return 0;
}
