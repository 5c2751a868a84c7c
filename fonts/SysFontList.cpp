/*
 * Builds a list of font files with their full names and picks the entry whose name best fits a
 * requested one. scanFontconfigFonts fills the list through addFont; find runs match on each entry
 * and keeps the highest score. match compares both names as reduced by mungeName1, then by
 * mungeName2, and finally strips style words from those same strings with mungeName3, so looser
 * agreement scores lower. The list owns its entries, and an entry owns its name and path.
 */
#include "fonts/SysFontList.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstring>

#include "base/GList.h"
#include "base/GString.h"

namespace {

int isNameSeparator(char c) {
    return c == ' ' || c == ',' || c == '-' || c == '_';
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

// Encoding names that some producers glue onto the font name.
const char *const encodingSuffixes[] = {"Identity-H", "Identity-V", "GB2312", "UniGB-UCS2-H",
                                        "UniGB-UCS2-V"};

int isEncodingSuffix(const char *s, int n) {
    for (const char *suffix : encodingSuffixes) {
        // The whole remaining text must equal the suffix, case included; a name that merely starts
        // with one does not count.
        if ((int)strlen(suffix) == n && !memcmp(s, suffix, n)) {
            return 1;
        }
    }
    return 0;
}

int endsWith(const char *s, int n, const char *tail) {
    int tailLength = (int)strlen(tail);
    // The length test comes first, since a tail longer than s would put the start of the
    // comparison before the string. n is passed in because a word inside a name has no terminator
    // of its own.
    return n >= tailLength && !memcmp(s + n - tailLength, tail, tailLength);
}

// The length of a word once its trailing producer tags are cut off.
int trimWordTags(const char *word, int n) {
    if (n < 2) {
        return n;
    }
    // The order lets stacked tags come off: "TimesNewRomanPSMT" loses "MT", which exposes "PS",
    // and "TimesNewRoman" is left. The tests are case-sensitive, so they must see the word before
    // it is upper-cased. A word that is only a tag, such as the "MT" of "Arial MT", shrinks to
    // length 0 and disappears.
    if (endsWith(word, n, "BT") || endsWith(word, n, "MT")) {
        n -= 2;
    }
    if (n >= 2 && endsWith(word, n, "PS")) {
        n -= 2;
    }
    if (n >= 4 && endsWith(word, n, "WGL4")) {
        n -= 4;
    }
    return n;
}

// Strips word from the end of name when it is there.
int stripSuffix(GString *name, const char *word) {
    int n = name->getLength();
    if (!endsWith(name->getChars(), n, word)) {
        return 0;
    }
    name->del(n - (int)strlen(word), (int)strlen(word));
    return 1;
}

// The type a font file's name gives, or -1 for one this list does not take.
int fileTypeFromName(const char *file) {
    size_t n = strlen(file);
    // A bare extension such as ".ttf" has no file name before it and is refused; this also keeps
    // the pointer below inside the string.
    if (n <= 4) {
        return -1;
    }
    const char *ext = file + n - 4;
    if (!strcasecmp(ext, ".pfa")) {
        return sysFontPFA;
    }
    if (!strcasecmp(ext, ".pfb")) {
        return sysFontPFB;
    }
    if (!strcasecmp(ext, ".ttf")) {
        return sysFontTTF;
    }
    if (!strcasecmp(ext, ".otf")) {
        return sysFontOTF;
    }
    return -1;
}

}  // namespace

//------------------------------------------------------------------------
// SysFontInfo
//------------------------------------------------------------------------

SysFontInfo::SysFontInfo(GString *nameA, GString *pathA, SysFontType typeA, int fontNumA)
    : name(nameA), path(pathA), type(typeA), fontNum(fontNumA) {}

SysFontInfo::~SysFontInfo() {
    delete name;
    delete path;
}

int SysFontInfo::match(GString *nameA) {
    // Cheap filter before anything is allocated: the raw names must agree in their first two
    // characters, ignoring case.
    if (strncasecmp(name->getChars(), nameA->getChars(), 2)) {
        return 0;
    }

    GString *reqName1 = mungeName1(nameA);
    GString *fontName1 = mungeName1(name);
    if (!reqName1->cmp(fontName1)) {
        delete reqName1;
        delete fontName1;
        return 8;
    }
    // Request "TimesNewRomanPS-BoldMT" against "Times New Roman Bold" fails above because of "PS"
    // and "MT", but here both sides become "TIMESNEWROMANBOLD", which scores 7.
    GString *reqName2 = mungeName2(nameA);
    GString *fontName2 = mungeName2(name);
    if (!reqName2->cmp(fontName2)) {
        delete reqName1;
        delete fontName1;
        delete reqName2;
        delete fontName2;
        return 7;
    }

    int reqBold1, reqItalic1, fontBold1, fontItalic1;
    int reqBold2, reqItalic2, fontBold2, fontItalic2;
    // mungeName3 shortens the strings in place, so both full comparisons have to be done by now.
    // From here on only the stems and the style flags are compared.
    mungeName3(reqName1, &reqBold1, &reqItalic1);
    mungeName3(fontName1, &fontBold1, &fontItalic1);
    mungeName3(reqName2, &reqBold2, &reqItalic2);
    mungeName3(fontName2, &fontBold2, &fontItalic2);
    int eq1 = !reqName1->cmp(fontName1);
    int eq2 = !reqName2->cmp(fontName2);
    delete reqName1;
    delete fontName1;
    delete reqName2;
    delete fontName2;

    if (eq1 && reqBold1 == fontBold1 && reqItalic1 == fontItalic1) {
        return 6;
    }
    if (eq2 && reqBold2 == fontBold2 && reqItalic2 == fontItalic2) {
        return 5;
    }
    // A wrong weight costs less than a wrong slant. For the request "Arial,Bold", the font "Arial"
    // scores 4 and "Arial Italic" only 2, while "Arial Bold" has already returned 8.
    if (eq1 && reqItalic1 == fontItalic1) {
        return 4;
    }
    if (eq2 && reqItalic2 == fontItalic2) {
        return 3;
    }
    if (eq1) {
        return 2;
    }
    if (eq2) {
        return 1;
    }
    return 0;
}

GString *SysFontInfo::mungeName1(GString *in) {
    GString *out = new GString();
    for (int i = 0; i < in->getLength(); ++i) {
        char c = in->getChar(i);
        if (!isNameSeparator(c)) {
            out->append(upperAscii(c));
        }
    }
    return out;
}

GString *SysFontInfo::mungeName2(GString *in) {
    GString *out = new GString();
    const char *s = in->getChars();
    int n = in->getLength();
    int i = 0;
    while (i < n) {
        // Tested at the start of a word and before splitting, because the suffixes contain hyphens
        // themselves: in "SimSun-Identity-H" the loop stops at "Identity-H" and the result is
        // "SIMSUN".
        if (isEncodingSuffix(s + i, n - i)) {
            break;
        }
        // The first character belongs to the word even when it is a separator.
        int end = i + 1;
        while (end < n && !isNameSeparator(s[end])) {
            ++end;
        }
        int wordLength = trimWordTags(s + i, end - i);
        for (int j = 0; j < wordLength; ++j) {
            out->append(upperAscii(s[i + j]));
        }
        i = end;
        while (i < n && isNameSeparator(s[i])) {
            ++i;
        }
    }
    return out;
}

void SysFontInfo::mungeName3(GString *name, int *bold, int *italic) {
    *bold = 0;
    *italic = 0;
    // Each pass removes one word or leaves the loop, so styles may come in either order:
    // "ARIALBOLDITALIC" becomes "ARIAL" with both flags set. The shortest style word has four
    // letters, so a name of three or fewer has nothing to strip.
    while (name->getLength() > 3) {
        if (stripSuffix(name, "BOLD")) {
            *bold = 1;
        } else if (stripSuffix(name, "ITALIC")) {
            *italic = 1;
        } else if (!stripSuffix(name, "REGULAR") && !stripSuffix(name, "ROMAN")) {
            break;
        }
    }
}

//------------------------------------------------------------------------
// SysFontList
//------------------------------------------------------------------------

SysFontList::SysFontList() : fonts(new GList()), scanned(0) {}

SysFontList::~SysFontList() {
    // The GList holds plain pointers, so the entries are deleted here before the list itself.
    for (int i = 0; i < fonts->getLength(); ++i) {
        delete (SysFontInfo *)fonts->get(i);
    }
    delete fonts;
}

SysFontInfo *SysFontList::find(GString *name) {
    SysFontInfo *best = nullptr;
    int bestScore = 0;
    for (int i = 0; i < fonts->getLength(); ++i) {
        SysFontInfo *fi = (SysFontInfo *)fonts->get(i);
        int score = fi->match(name);
        // The strict comparison keeps the earliest of equal scores, so the order in which fonts
        // were added matters, and a score of 0 never becomes a result.
        if (score > bestScore) {
            best = fi;
            bestScore = score;
        }
    }
    return best;
}

void SysFontList::addFont(SysFontInfo *fi) {
    fonts->append(fi);
}

int SysFontList::getLength() {
    return fonts->getLength();
}

SysFontInfo *SysFontList::get(int i) {
    if (i < 0 || i >= fonts->getLength()) {
        return nullptr;
    }
    return (SysFontInfo *)fonts->get(i);
}

void SysFontList::scanFontconfigFonts() {
    if (scanned) {
        return;
    }
    // Set before fontconfig is tried, so a failed start is not retried by later calls.
    scanned = 1;

    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config) {
        return;
    }
    FcPattern *pattern = FcPatternBuild(nullptr, FC_OUTLINE, FcTypeBool, FcTrue, FC_SCALABLE,
                                        FcTypeBool, FcTrue, (char *)nullptr);
    FcObjectSet *objects = FcObjectSetBuild(FC_FULLNAME, FC_FILE, FC_INDEX, (char *)nullptr);
    // The pattern and the object set are needed only for this query and are released right after
    // it, whether or not it ran. A null font set makes the loop below do nothing.
    FcFontSet *fontSet = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (pattern) {
        FcPatternDestroy(pattern);
    }
    if (objects) {
        FcObjectSetDestroy(objects);
    }

    for (int i = 0; fontSet && i < fontSet->nfont; ++i) {
        FcPattern *font = fontSet->fonts[i];
        FcChar8 *file;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) {
            continue;
        }
        int type = fileTypeFromName((const char *)file);
        // Tested while still an int, because -1 is not a SysFontType.
        if (type < 0) {
            continue;
        }
        int fontNum;
        if (FcPatternGetInteger(font, FC_INDEX, 0, &fontNum) != FcResultMatch) {
            // A font that reports no index is taken as the first face of its file.
            fontNum = 0;
        }
        FcChar8 *fullName;
        // Matching works on the full name alone, so a font without one could not be found and is
        // left out.
        if (FcPatternGetString(font, FC_FULLNAME, 0, &fullName) != FcResultMatch || !fullName) {
            continue;
        }
        addFont(new SysFontInfo(new GString((const char *)fullName),
                                new GString((const char *)file), (SysFontType)type, fontNum));
    }

    // The file and fullName strings belong to the patterns in this set, so it may go only after
    // the loop has built its entries.
    if (fontSet) {
        FcFontSetDestroy(fontSet);
    }
    FcConfigDestroy(config);
}
