/*
 * Builds the fonts of a PDF document from their dictionaries, then answers what widths, Unicode
 * values and programs their characters have. GfxFontDict builds a font on first lookup, or takes
 * it from the document's FontMapStore. makeFont settles the type, and the type picks Gfx8BitFont
 * or GfxCIDFont. Their constructors read descriptor, encoding, Unicode map and widths in that
 * order, and set ok last; a font without it is discarded. Afterwards getNextChar works from these
 * tables, while locateFont looks for a program to draw with. CMaps and Unicode maps are reference
 * counted, and a shared one is copied before a font changes it.
 */
#include "fonts/GfxFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <queue>
#include <vector>

#include "base/GHash.h"
#include "base/GList.h"
#include "base/CharClasses.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fontfiles/FoFiIdentifier.h"
#include "fontfiles/FoFiTrueType.h"
#include "fontfiles/FoFiType1.h"
#include "fontfiles/FoFiType1C.h"
#include "fonts/BuiltinFont.h"
#include "fonts/BuiltinFontTables.h"
#include "fonts/CMap.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/FontEncodingTables.h"
#include "fonts/FontMapStore.h"
#include "fonts/GlobalParams.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Object.h"
#include "pdf/ObjectGuard.h"
#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"
#include "pdf/StreamReading.h"

namespace {

// Embedded programs are read in blocks of this size into a buffer that
// doubles, up to a hard ceiling.
const int embFontBlockSize = 4096;
// Exactly 4096 times 2 to the 18th, so the doubling in readEmbFontFile lands on it, and buffer
// sizes and read counts stay within an int.
const int maxEmbFontFileSize = 1 << 30;

// No real ToUnicode CMap comes near this; reading stops here so a stream
// that decodes without end cannot take all memory.
const int maxToUnicodeCMapSize = 64 << 20;

// CIDs are 16-bit in practice; a longer CIDToGIDMap is cut here.
const int maxCIDToGIDLen = 65536;

// Numeric glyph names larger than this stop accumulating digits, so an
// overlong name cannot wrap round into a small code point.
const unsigned int numericNameCeiling = 0x10ffff;

// Plain range tests: the answer does not depend on the locale, and a char with a negative value
// simply fails.
int isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}

// Relies on hexDigitValue giving a negative value for a char that is no hexadecimal digit.
int isASCIIHexDigit(char c) {
    return hexDigitValue(c) >= 0;
}

// Letters only, since they alone prove a name hexadecimal: "4A" cannot be decimal, while "41"
// could be either.
int isASCIIHexLetter(char c) {
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int isASCIILetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The hexadecimal digits at the start of s, at most maxDigits of them
// (-1: all); saturates above numericNameCeiling.
unsigned int readHexName(const char *s, int maxDigits) {
    // Stops at the first char that is no digit, so a name without leading digits gives 0. With
    // maxDigits 2, "4A" gives 0x4a; with -1, the "0041" of "uni0041" gives 0x41.
    unsigned int x = 0;
    for (int i = 0; s[i] && isASCIIHexDigit(s[i]) && (maxDigits < 0 || i < maxDigits); ++i) {
        x = (x << 4) + hexDigitValue(s[i]);
        // Before the shift x was at most 0x10ffff, so here it is at most 0x10fffff and has not
        // overflowed. The value returned, 0x110000, fails the 0xffff test in mapNumericNames,
        // which is how overlong names are turned away.
        if (x > numericNameCeiling) {
            return numericNameCeiling + 1;
        }
    }
    return x;
}

// The decimal digits at the start of s; saturates above numericNameCeiling.
unsigned int readDecimalName(const char *s) {
    // Leading zeros do no harm: "065" gives 65.
    unsigned int x = 0;
    for (int i = 0; isASCIIDigit(s[i]); ++i) {
        x = x * 10 + (s[i] - '0');
        // Testing after each digit keeps x below 1,114,112 before the next multiplication, so the
        // product stays far inside 32 bits however long the name is.
        if (x > numericNameCeiling) {
            return numericNameCeiling + 1;
        }
    }
    return x;
}

// Adapter that lets FoFiIdentifier pull bytes from a Stream through its plain function pointer;
// data must be the Stream itself.
int streamGetCharFunc(void *data) {
    return ((Stream *)data)->getChar();
}

// 0 means that the name is unknown. Like the three functions after it, this one copes with a
// missing configuration object, so a font can be built without one.
Unicode mapGlyphNameToUnicode(const char *name) {
    return globalParams ? globalParams->mapNameToUnicode(name) : 0;
}

// Without a configuration numeric glyph names are interpreted, while the cruder fallback of the
// next function stays off.
int configMapNumericCharNames() {
    return globalParams ? globalParams->getMapNumericCharNames() : 1;
}

int configMapUnknownCharNames() {
    return globalParams ? globalParams->getMapUnknownCharNames() : 0;
}

// A non-null result carries a reference that the caller must release or keep as its own.
CharCodeToUnicode *configUnicodeToUnicode(GString *fontName) {
    return globalParams ? globalParams->getUnicodeToUnicode(fontName) : nullptr;
}

// Fonts whose glyphs are symbols: their Unicode values are never taken as
// a sign of a broken mapping.
int isSymbolFontName(GString *name) {
    // Matches by substring, so prefixes and style suffixes do not matter:
    // "ABCDEF+Wingdings-Regular" contains "wingding" once lowered. A font without a name is not
    // taken for a symbol font.
    if (!name) {
        return false;
    }
    // Lowers a copy, because the argument is the font's own baseFontName, which is still needed in
    // its original case for lookups.
    GString *lower = new GString(name);
    lower->lowerCase();
    int found = strstr(lower->getChars(), "dingbat") || strstr(lower->getChars(), "wingding") ||
                strstr(lower->getChars(), "commpi");
    delete lower;
    return found;
}

// n need not be the full length of s: setStyleFlagsFromName shrinks it as it strips suffixes, and
// the comparison then ends at the shortened end. Case matters.
int endsWith(const char *s, int n, const char *suffix) {
    int k = (int)strlen(suffix);
    return n >= k && !strncmp(s + n - k, suffix, k);
}

// The numbers among the first n elements of dict's array entry key, each
// times scale, into the matching slots of out; other slots keep their value.
void readNumberEntries(Dict *dict, const char *key, int n, double scale, double *out) {
    // A missing entry, a short array or an element that is no number leaves the default in place,
    // so callers set their defaults first. With scale 0.001, a FontBBox of [-100 -200 1000 900]
    // becomes -0.1, -0.2, 1 and 0.9.
    Object obj;
    ObjectGuard objGuard(&obj);
    if (dict->lookup(key, &obj, 0)->isArray()) {
        for (int i = 0; i < n && i < obj.getArray()->getLength(); ++i) {
            Object elem;
            ObjectGuard elemGuard(&elem);
            if (obj.getArray()->get(i, &elem, 0)->isNumber()) {
                out[i] = scale * elem.getNumber();
            }
            elem.free();
        }
    }
    obj.free();
}

}  // namespace

//------------------------------------------------------------------------
// GfxFontLoc
//------------------------------------------------------------------------

GfxFontLoc::GfxFontLoc()
    : locType(gfxFontLocEmbedded),
      fontType(gfxFontUnknownType),
      path(nullptr),
      fontNum(0),
      oblique(0),
      encoding(nullptr),
      wMode(0),
      substIdx(-1) {
    // A negative object number stands for "no embedded program", the same convention as GfxFont's
    // embFontID.
    embFontID.num = -1;
    embFontID.gen = -1;
}

// Both strings belong to the location, so whatever is stored in them must be a fresh copy or a
// string handed over.
GfxFontLoc::~GfxFontLoc() {
    delete path;
    delete encoding;
}

// The location of a font file found outside the document (path taken over);
// null, with path deleted, when the file does not fit the font.
static GfxFontLoc *makeExternalLoc(GString *path, int fits, GfxFontType fontType, int fontNum,
                                   double oblique) {
    // Deleting the path here lets locateSystemFont and getExternalFont return this result as it
    // is, and lets locateFont treat null as "try the next source".
    if (!fits) {
        delete path;
        return nullptr;
    }
    GfxFontLoc *loc = new GfxFontLoc();
    loc->locType = gfxFontLocExternal;
    loc->fontType = fontType;
    loc->path = path;
    loc->fontNum = fontNum;
    loc->oblique = oblique;
    return loc;
}

//------------------------------------------------------------------------
// GfxFont
//------------------------------------------------------------------------

GfxFont *GfxFont::makeFont(XRef *xref, const char *tagA, Ref idA, Dict *fontDict) {
    // Stays null when BaseFont is neither a name nor a string; the code that uses baseFontName has
    // to allow for that.
    GString *name = nullptr;
    Object obj;
    ObjectGuard objGuard(&obj);
    fontDict->lookup("BaseFont", &obj, 0);
    if (obj.isName()) {
        name = new GString(obj.getName());
    } else if (obj.isString()) {
        name = new GString(obj.getString());
    }
    obj.free();

    Ref embID;
    GfxFontType typeA;
    // Until a font object exists nobody else owns name, so a failure in here must delete it. From
    // the constructor call on, the GfxFont base takes care of it.
    try {
        typeA = getFontType(xref, fontDict, &embID);
    } catch (GMemException &) {
        delete name;
        throw;
    }
    // Depends on the order of the GfxFontType enumeration: the simple types come before
    // gfxFontCIDFontType0, the composite ones from it on. A new type must be put on the right
    // side.
    if (typeA < gfxFontCIDFontType0) {
        return new Gfx8BitFont(xref, tagA, idA, name, typeA, embID, fontDict);
    }
    return new GfxCIDFont(xref, tagA, idA, name, typeA, embID, fontDict);
}

// Makes a small Type 1 Helvetica dictionary in memory and sends it through makeFont like any
// other. It has no descriptor, encoding or widths, so those come from the built-in tables for
// Helvetica.
GfxFont *GfxFont::makeDefaultFont(XRef *xref) {
    Object fontObj, obj;
    ObjectGuard fontObjGuard(&fontObj);
    fontObj.initDict(xref);
    fontObj.getDict()->add(copyString("Type"), obj.initName("Font"));
    fontObj.getDict()->add(copyString("Subtype"), obj.initName("Type1"));
    fontObj.getDict()->add(copyString("BaseFont"), obj.initName("Helvetica"));
    Ref r;
    // Hashing the contents gives the same id each time this font is made; the synthetic generation
    // marks the id as one that was not read from a reference.
    r.num = GfxFontDict::hashFontObject(&fontObj);
    r.gen = gfxFontSyntheticGen;
    GfxFont *font = makeFont(xref, "undef", r, fontObj.getDict());
    fontObj.free();
    return font;
}

// The configuration is asked once and the answer kept; -1 means not asked yet. A font without a
// name is asked for under the empty name.
int GfxFont::isDropped() {
    if (droppedState < 0) {
        droppedState = globalParams &&
                       globalParams->isDroppedFont(baseFontName ? baseFontName->getChars() : "");
    }
    return droppedState;
}

GfxFont::GfxFont(const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA)
    : tag(nullptr),
      id(idA),
      baseFontName(nameA),
      type(typeA),
      flags(0),
      embFontName(nullptr),
      embFontID(embFontIDA),
      missingWidth(0),
      ascent(0),
      descent(0),
      descriptorAscent(0),
      hasToUnicode(0),
      ok(0),
      droppedState(-1) {
    // The name is this font's from here on, also when the tag cannot be made.
    try {
        // A throwing constructor does not get its own destructor run, so the name taken over has
        // to be deleted in the handler below.
        tag = new GString(tagA ? tagA : "");
    } catch (GMemException &) {
        delete baseFontName;
        throw;
    }
    // The identity matrix. Gfx8BitFont overwrites what the dictionary's FontMatrix gives;
    // composite fonts keep it.
    fontMatrix[0] = fontMatrix[3] = 1;
    fontMatrix[1] = fontMatrix[2] = fontMatrix[4] = fontMatrix[5] = 0;
    fontBBox[0] = fontBBox[1] = fontBBox[2] = fontBBox[3] = 0;
}

GfxFont::~GfxFont() {
    delete tag;
    delete baseFontName;
    delete embFontName;
}

namespace {

// The type that a FontFile3 stream's Subtype gives, starting from t.
GfxFontType typeFromFontFile3(Object *subtype, GfxFontType t, int isType0, int *mismatch) {
    // Starting from t matters because the dictionary and the stream may disagree. The composite or
    // simple nature given by isType0 is kept, the program's kind follows the stream, and mismatch
    // is raised for the warning.
    if (subtype->isName("Type1")) {
        if (t != gfxFontType1) {
            t = isType0 ? gfxFontCIDFontType0 : gfxFontType1;
            *mismatch = 1;
        }
    } else if (subtype->isName("Type1C")) {
        // CFF data under a Type 1 dictionary is the normal way to embed it, so the type is refined
        // without counting as a mismatch. The same holds for CIDFontType0C under CIDFontType0
        // below.
        if (t == gfxFontType1 || t == gfxFontType1C) {
            t = gfxFontType1C;
        } else {
            t = isType0 ? gfxFontCIDFontType0C : gfxFontType1C;
            *mismatch = 1;
        }
    } else if (subtype->isName("TrueType")) {
        if (t != gfxFontTrueType) {
            t = isType0 ? gfxFontCIDFontType2 : gfxFontTrueType;
            *mismatch = 1;
        }
    } else if (subtype->isName("CIDFontType0C")) {
        if (t == gfxFontCIDFontType0) {
            t = gfxFontCIDFontType0C;
        } else {
            t = isType0 ? gfxFontCIDFontType0C : gfxFontType1C;
            *mismatch = 1;
        }
    } else if (subtype->isName("OpenType")) {
        // OpenType is only a wrapper, so the dictionary's kind decides what is expected inside:
        // TrueType outlines or CFF. For other starting types t stays as it is and the mismatch is
        // reported.
        if (t == gfxFontTrueType) {
            t = gfxFontTrueTypeOpenType;
        } else if (t == gfxFontType1) {
            t = gfxFontType1COpenType;
        } else if (t == gfxFontCIDFontType0) {
            t = gfxFontCIDFontType0COpenType;
        } else if (t == gfxFontCIDFontType2) {
            t = gfxFontCIDFontType2OpenType;
        } else {
            *mismatch = 1;
        }
    } else {
        // An unknown or missing Subtype changes nothing here; the look at the program's own bytes
        // in getFontType can still correct t.
        error(errSyntaxError, -1, "Unknown font type '{0:s}'",
              subtype->isName() ? subtype->getName() : "???");
    }
    return t;
}

// The type that the identified program format gives; t when the format is
// not a usable font.
GfxFontType typeFromFileFormat(FontFileFormat fmt, GfxFontType t, int isType0) {
    // Where a format can serve both kinds of font, isType0 chooses: a TrueType file gives
    // gfxFontCIDFontType2 in a composite font and gfxFontTrueType in a simple one.
    switch (fmt) {
        case fontFilePFA:
        case fontFilePFB:
            return gfxFontType1;
        case fontFileCFF8Bit:
            return isType0 ? gfxFontCIDFontType0C : gfxFontType1C;
        case fontFileCFFCID:
            return gfxFontCIDFontType0C;
        case fontFileTrueType:
        case fontFileTrueTypeCollection:
            return isType0 ? gfxFontCIDFontType2 : gfxFontTrueType;
        case fontFileOpenTypeCFF8Bit:
            return isType0 ? gfxFontCIDFontType0COpenType : gfxFontType1COpenType;
        case fontFileOpenTypeCFFCID:
            return gfxFontCIDFontType0COpenType;
        default:
            // Returning t makes the caller see no change, so an unrecognised program keeps the
            // type that the dictionaries gave and raises no mismatch on top of this message.
            error(errSyntaxError, -1, "Embedded font file may be invalid");
            return t;
    }
}

}  // namespace

// Three sources are asked in turn, each able to overrule the one before: the Subtype entries, the
// FontFile key in the descriptor, and the first bytes of the program. embID receives the reference
// of the program.
GfxFontType GfxFont::getFontType(XRef *xref, Dict *fontDict, Ref *embID) {
    GfxFontType t = gfxFontUnknownType;
    int isType0 = 0;
    // Set before anything can fail, so that "no program" is a negative number on every path; the
    // rest of the class tests embFontID.num >= 0.
    embID->num = embID->gen = -1;

    Object subtype;
    ObjectGuard subtypeGuard(&subtype);
    fontDict->lookup("Subtype", &subtype, 0);
    if (subtype.isName("Type1") || subtype.isName("MMType1")) {
        t = gfxFontType1;
    } else if (subtype.isName("Type1C")) {
        t = gfxFontType1C;
    } else if (subtype.isName("Type3")) {
        t = gfxFontType3;
    } else if (subtype.isName("TrueType")) {
        t = gfxFontTrueType;
    } else if (subtype.isName("Type0")) {
        isType0 = 1;
    } else {
        error(errSyntaxWarning, -1, "Unknown font type: '{0:s}'",
              subtype.isName() ? subtype.getName() : "???");
    }
    subtype.free();

    // A composite font's program and descriptor live in its descendant.
    Dict *fontDict2 = fontDict;
    Object descendants, descendant;
    ObjectGuard descendantsGuard(&descendants, &descendant);
    fontDict->lookup("DescendantFonts", &descendants, 0);
    if (descendants.isArray()) {
        if (descendants.getArray()->getLength() == 0) {
            error(errSyntaxWarning, -1, "Empty DescendantFonts array in font");
        } else if (descendants.getArray()->get(0, &descendant, 0)->isDict()) {
            if (!isType0) {
                error(errSyntaxWarning, -1, "Non-CID font with DescendantFonts array");
            }
            // fontDict2 now points into descendant, which therefore must stay alive until the
            // descriptor has been read. It is freed only at the end of the method.
            fontDict2 = descendant.getDict();
            fontDict2->lookup("Subtype", &subtype, 0);
            // The descendant's Subtype counts only for a Type 0 font. A simple font with a stray
            // DescendantFonts array keeps its own type, though its descriptor is taken from the
            // descendant.
            if (isType0) {
                if (subtype.isName("CIDFontType0")) {
                    t = gfxFontCIDFontType0;
                } else if (subtype.isName("CIDFontType2")) {
                    t = gfxFontCIDFontType2;
                }
            }
            subtype.free();
        }
    }
    // A Type 0 font stays composite even when its descendant names no CID
    // font type (or is missing): read one byte per character, its text would
    // be garbage.  The composite constructor reports what is wrong.
    if (isType0 && t == gfxFontUnknownType) {
        t = gfxFontCIDFontType0;
    }

    // Only drives the warning near the end; t has been adjusted by the time it is reported.
    int mismatch = 0;
    Object fontDesc;
    ObjectGuard fontDescGuard(&fontDesc);
    fontDict2->lookup("FontDescriptor", &fontDesc, 0);
    if (fontDesc.isDict()) {
        Object ref;
        ObjectGuard refGuard(&ref);
        // The unresolved form is needed: the reference itself is kept in embID, so the program can
        // be fetched again later. The keys are tried in the order FontFile3, FontFile2, FontFile,
        // and the first that holds a reference wins.
        if (fontDesc.getDict()->lookupNF("FontFile3", &ref)->isRef()) {
            *embID = ref.getRef();
            Object str;
            ObjectGuard strGuard(&str);
            if (ref.fetch(xref, &str, 0)->isStream()) {
                Object sub;
                ObjectGuard subGuard(&sub);
                Dict *strDict = str.getStream()->getDict();
                // A stream without a dictionary gives a null Subtype, which typeFromFontFile3
                // reports as unknown.
                if (strDict) {
                    strDict->lookup("Subtype", &sub, 0);
                } else {
                    sub.initNull();
                }
                t = typeFromFontFile3(&sub, t, isType0, &mismatch);
                sub.free();
            }
            str.free();
        } else {
            // The failed lookup may have left some other value in ref, so it is released before
            // ref is filled again.
            ref.free();
            if (fontDesc.getDict()->lookupNF("FontFile2", &ref)->isRef()) {
                *embID = ref.getRef();
                // In a composite font FontFile2 settles the type quietly, whatever the descendant
                // called itself. In a simple font it only flags the disagreement, and the type is
                // left to the format check below.
                if (isType0) {
                    t = gfxFontCIDFontType2;
                } else if (t != gfxFontTrueType) {
                    mismatch = 1;
                }
            } else {
                ref.free();
                if (fontDesc.getDict()->lookupNF("FontFile", &ref)->isRef()) {
                    *embID = ref.getRef();
                    if (t != gfxFontType1) {
                        mismatch = 1;
                    }
                }
            }
        }
        ref.free();
    }
    fontDesc.free();

    // The program itself has the last word.
    if (embID->num >= 0) {
        // The stream is opened only to recognise its format and closed again; the constructors and
        // locateFont go back to it through embID.
        Object ref, str;
        ObjectGuard refGuard(&ref, &str);
        ref.initRef(embID->num, embID->gen);
        if (ref.fetch(xref, &str, 0)->isStream()) {
            Stream *s = str.getStream();
            s->reset();
            FontFileFormat fmt = FoFiIdentifier::identifyStream(&streamGetCharFunc, s);
            s->close();
            GfxFontType t2 = typeFromFileFormat(fmt, t, isType0);
            // Equal types mean that the program confirms the dictionary or could not be
            // recognised; neither is a mismatch.
            if (t2 != t) {
                t = t2;
                mismatch = 1;
            }
        }
        str.free();
        ref.free();
    }
    if (mismatch) {
        error(errSyntaxWarning, -1, "Mismatch between font type and embedded font file");
    }

    descendant.free();
    descendants.free();
    return t;
}

// Fills in only what the descriptor gives, so callers set default metrics beforehand. Entries of
// the wrong type count as missing.
void GfxFont::readFontDescriptor(XRef * /*xref*/, Dict *fontDict) {
    // The starting value for a font without Flags: serif and proportional, which leads
    // locateSubstituteFont to the Times family.
    flags = fontSerif;

    Object desc;
    ObjectGuard descGuard(&desc);
    fontDict->lookup("FontDescriptor", &desc, 0);
    if (desc.isDict()) {
        Dict *d = desc.getDict();
        Object obj;
        ObjectGuard objGuard(&obj);
        if (d->lookup("Flags", &obj, 0)->isInteger()) {
            flags = obj.getInteger();
        }
        obj.free();
        if (d->lookup("FontName", &obj, 0)->isName()) {
            delete embFontName;
            embFontName = new GString(obj.getName());
        }
        obj.free();
        if (d->lookup("MissingWidth", &obj, 0)->isNumber()) {
            missingWidth = obj.getNumber();
        }
        obj.free();

        // Descent belongs below the baseline, but positive values occur, so the sign is forced:
        // 250 and -250 both give -0.25. Zero and anything 1.9 em or more down is taken as nonsense
        // and leaves the default.
        if (d->lookup("Descent", &obj, 0)->isNumber()) {
            double t = 0.001 * obj.getNumber();
            if (t > 0) {
                t = -t;
            }
            if (t != 0 && t > -1.9) {
                descent = t;
            }
        }
        obj.free();

        readNumberEntries(d, "FontBBox", 4, 0.001, fontBBox);

        // Gathered as absolute values and judged together below, because ascent depends on both
        // while descriptorAscent takes Ascent alone.
        double a = 0, c = 0;
        if (d->lookup("Ascent", &obj, 0)->isNumber()) {
            a = 0.001 * fabs(obj.getNumber());
        }
        obj.free();
        if (d->lookup("CapHeight", &obj, 0)->isNumber()) {
            c = 0.001 * fabs(obj.getNumber());
        }
        obj.free();
        // With Ascent 900 and CapHeight 700, descriptorAscent becomes 0.9 and ascent 0.7. With
        // Ascent 5000 and CapHeight 700, descriptorAscent keeps its default and ascent is still
        // 0.7.
        if (a > 0 && a < 1.9) {
            descriptorAscent = a;
        }
        // CapHeight stands in for a missing Ascent, and caps a larger one.
        double candidate = 0;
        if (a != 0 && c != 0) {
            candidate = a < c ? a : c;
        } else if (a != 0) {
            candidate = a;
        } else {
            candidate = c;
        }
        if (candidate != 0 && candidate < 1.9) {
            ascent = candidate;
        }
    }
    desc.free();

    // Runs after Flags has been stored, since that store replaces the whole value, and also when
    // there is no descriptor at all.
    setStyleFlagsFromName();
}

// Peels suffixes from the end of the name: "Arial-BoldItalicMT" loses MT, then Italic, and the
// remaining "Arial-Bold" ends in Bold, so both styles are set. Bits are only added: a name without
// a style does not clear what the descriptor said.
void GfxFont::setStyleFlagsFromName() {
    if (!baseFontName) {
        return;
    }
    const char *s = baseFontName->getChars();
    int n = baseFontName->getLength();
    if (n > 2 && endsWith(s, n, "MT")) {
        n -= 2;
    }
    // Each length must exceed that of its suffix, so a name that consists of nothing but the style
    // word is not read as styled.
    if (n > 6 && endsWith(s, n, "Italic")) {
        flags |= fontItalic;
        n -= 6;
    } else if (n > 2 && endsWith(s, n, "It")) {
        flags |= fontItalic;
        n -= 2;
    } else if (n > 7 && endsWith(s, n, "Oblique")) {
        flags |= fontItalic;
        n -= 7;
    }
    // Drops one separator between the styles: "Foo-Bold-Italic" is down to "Foo-Bold-" here and
    // must lose the hyphen before Bold can match.
    if (n > 0) {
        char c = s[n - 1];
        if (!isASCIILetter(c) && !isASCIIDigit(c)) {
            --n;
        }
    }
    if (n > 4 && endsWith(s, n, "Bold")) {
        flags |= fontBold;
    }
}

// Two modes. With ctu given, the stream is merged into that map; with ctu null, a new map is made
// or found in the document's store. Null comes back when there is no ToUnicode stream or a new map
// got no entry, and the caller then keeps or finds another map.
CharCodeToUnicode *GfxFont::readToUnicodeCMap(Dict *fontDict, int nBits, CharCodeToUnicode *ctu,
                                              XRef *xref, CharCode maxStoredCode, int *shared) {
    Object obj;
    ObjectGuard objGuard(&obj);
    if (!fontDict->lookup("ToUnicode", &obj, 0)->isStream()) {
        obj.free();
        return nullptr;
    }
    // A new map read from a stream is shared with the document's other
    // fonts that name the same stream; a merge changes this font's own map.
    FontMapStore *store = ctu ? nullptr : FontMapStore::of(xref);
    Object refObj;
    ObjectGuard refObjGuard(&refObj);
    // The lookup above resolved the reference; the unresolved one is needed as the key under which
    // the store files the map.
    fontDict->lookupNF("ToUnicode", &refObj);
    // Can be set only when ctu is null, because store is null otherwise. That is why a caller that
    // merges need not pass shared at all.
    int byRef = store && refObj.isRef();
    Ref ref = refObj.isRef() ? refObj.getRef() : Ref{-1, -1};
    refObj.free();
    if (byRef) {
        // The key includes maxStoredCode, since the same stream read with another limit may hold
        // fewer codes. The store has already added a reference for this font.
        CharCodeToUnicode *found = store->getToUnicode(ref, maxStoredCode);
        if (found) {
            obj.free();
            hasToUnicode = 1;
            *shared = 1;
            return found;
        }
    }
    // A stream cut at the size limit is reported, but what was read of it is still parsed.
    int truncated;
    GString *buf = readStreamToString(obj.getStream(), maxToUnicodeCMapSize, &truncated);
    obj.free();
    try {
        if (truncated) {
            error(errSyntaxError, -1, "ToUnicode CMap in font '{0:t}' is too large", baseFontName);
        }
        if (ctu) {
            ctu->mergeCMap(buf, nBits);
        } else {
            // getRemaining may first drop fonts and maps that nobody uses; what is left then
            // limits the new map, which keeps the entries that fit. Without a store only the fixed
            // limits apply.
            ctu = CharCodeToUnicode::parseCMap(buf, nBits, maxStoredCode,
                                               store ? store->getRemaining() : -1);
        }
    } catch (GMemException &) {
        delete buf;
        throw;
    }
    delete buf;
    // Records that the dictionary names a ToUnicode stream, which problematicForUnicode asks
    // about.
    hasToUnicode = 1;
    if (byRef && ctu) {
        // The store takes a reference of its own, so from here on the map may be in use elsewhere
        // and must not be written. If another thread filed its map first, this one stays private
        // and the flag costs only a needless copy.
        store->addToUnicode(ref, maxStoredCode, ctu);
        *shared = 1;
    }
    return ctu;
}

// Returns a buffer for the caller to gfree and sets len to the bytes read, or returns null with
// len 0.
char *GfxFont::readEmbFontFile(XRef *xref, int *len) {
    *len = 0;
    Object ref, obj;
    ObjectGuard refGuard(&ref, &obj);
    ref.initRef(embFontID.num, embFontID.gen);
    ref.fetch(xref, &obj, 0);
    ref.free();
    if (!obj.isStream()) {
        error(errSyntaxError, -1, "Embedded font file is not a stream");
        obj.free();
        // Forgetting the reference makes the later steps treat the font as not embedded;
        // readEncoding, for one, may then use a standard font's built-in encoding.
        embFontID.num = -1;
        return nullptr;
    }
    Stream *str = obj.getStream();
    str->reset();
    int size = embFontBlockSize;
    int n = 0;
    char *buf = nullptr;
    try {
        buf = (char *)gmalloc(size);
        while (true) {
            // Keeps a whole block free before each read, because getBlock may fill
            // embFontBlockSize bytes. The buffer starts with room for one block, grows to 8192
            // after the first full one and to 16384 after the second.
            if (size - n < embFontBlockSize) {
                // Tested before doubling, so size * 2 cannot overflow. What has been read so far
                // is still returned.
                if (size > maxEmbFontFileSize / 2) {
                    error(errSyntaxError, -1, "Embedded font file is too large");
                    break;
                }
                // size changes only after the call succeeds, and buf still names the old block if
                // it throws, so the handler frees the right memory.
                buf = (char *)grealloc(buf, size * 2);
                size *= 2;
            }
            int k = str->getBlock(buf + n, embFontBlockSize);
            n += k;
            // A short block marks the end of the stream. A program of exactly 4096 bytes takes a
            // second read that returns 0.
            if (k < embFontBlockSize) {
                break;
            }
        }
    } catch (GMemException &) {
        gfree(buf);
        str->close();
        obj.free();
        throw;
    }
    str->close();
    obj.free();
    *len = n;
    return buf;
}

//------------------------------------------------------------------------
// font location
//------------------------------------------------------------------------

namespace {

// Substitutes for simple fonts, indexed by
// (fixed pitch ? 0 : serif ? 8 : 4) + (bold ? 2 : 0) + (italic ? 1 : 0).
// clang-format off
const char *const base14SubstFonts[14] = {
    "Courier",   "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
    "Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Italic",    "Times-Bold",     "Times-BoldItalic",
    // never reached by the index
    "Symbol",    "ZapfDingbats",
};
// clang-format on

// Takes name over.
GfxFontLoc *makeResidentLoc(GfxFontType fontType, GString *name) {
    // For a resident font path holds a PostScript font name, not the path of a file.
    GfxFontLoc *loc = new GfxFontLoc();
    loc->locType = gfxFontLocResident;
    loc->fontType = fontType;
    loc->path = name;
    return loc;
}

GfxFontLoc *makeResidentCIDLoc(PSFontParam16 *param) {
    // The strings are copied because the location deletes its own, while param stays with the
    // configuration.
    GfxFontLoc *loc = makeResidentLoc(gfxFontCIDFontType0, new GString(param->psFontName));
    loc->encoding = new GString(param->encoding);
    loc->wMode = param->wMode;
    return loc;
}

}  // namespace

// Tries the sources from the most to the least faithful and returns the first that fits: embedded
// program, configured file, standard font, system font, substitute. With ps set, a source may
// answer with a font resident in the printer. The caller owns the result; null means that nothing
// was found.
GfxFontLoc *GfxFont::locateFont(XRef *xref, int ps) {
    // A Type 3 font has no program: its glyphs are content streams reached through getCharProc.
    if (type == gfxFontType3) {
        return nullptr;
    }
    if (embFontID.num >= 0) {
        // Null here, because the object is no stream or embedding is switched off for PostScript,
        // is not the end: the search goes on outside the document.
        GfxFontLoc *loc = locateEmbeddedFont(xref, ps);
        if (loc) {
            return loc;
        }
    }
    if (!globalParams) {
        return nullptr;
    }
    int cidFont = isCIDFont();
    const char *stdName = cidFont ? nullptr : getStandardFontName();
    GfxFontLoc *loc;

    // Placed before the file lookups, so that with passthrough on the name goes out as it is even
    // where a matching file is installed.
    if (ps && !cidFont && baseFontName && globalParams->getPSFontPassthrough()) {
        return makeResidentLoc(gfxFontType1, new GString(baseFontName));
    }
    if (baseFontName) {
        GString *path = globalParams->findFontFile(baseFontName);
        // getExternalFont takes the path over and deletes it on a misfit, so nothing has to be
        // released before the next source is tried.
        if (path && (loc = getExternalFont(path, 0, 0, cidFont))) {
            return loc;
        }
    }
    if (stdName) {
        if (ps) {
            return makeResidentLoc(gfxFontType1, new GString(stdName));
        }
        if ((loc = locateBase14Font(stdName))) {
            return loc;
        }
    }
    if (baseFontName && (loc = locateSystemFont(cidFont))) {
        return loc;
    }
    // The last resort picks by style flags for simple fonts and by character collection for
    // composite ones, as the latter's codes mean nothing without it.
    return cidFont ? locateSubstituteCIDFont(ps) : locateSubstituteFont(ps);
}

// Trusts the configuration's type for plain files and inspects only OpenType ones. fontNum picks
// the font inside a collection file.
GfxFontLoc *GfxFont::locateSystemFont(int cidFont) {
    SysFontType sysType;
    int fontNum;
    GString *path = globalParams->findSystemFontFile(baseFontName, &sysType, &fontNum);
    if (!path) {
        return nullptr;
    }
    int fits = 1;
    GfxFontType fontType = gfxFontUnknownType;
    FontFileFormat fmt;
    switch (sysType) {
        case sysFontTTF:
        case sysFontTTC:
            fontType = cidFont ? gfxFontCIDFontType2 : gfxFontTrueType;
            break;
        case sysFontPFA:
        case sysFontPFB:
            fontType = gfxFontType1;
            // A Type 1 program is addressed by glyph names and has no CIDs, so it cannot serve a
            // composite font.
            fits = !cidFont;
            break;
        case sysFontOTF:
            // The wrapper may hold TrueType outlines, name-keyed CFF or CID-keyed CFF, so the file
            // must be opened. Name-keyed CFF fits only simple fonts and CID-keyed CFF only
            // composite ones.
            fmt = FoFiIdentifier::identifyFile(path->getChars());
            if (fmt == fontFileTrueType) {
                fontType = cidFont ? gfxFontCIDFontType2 : gfxFontTrueTypeOpenType;
            } else if (!cidFont && fmt == fontFileOpenTypeCFF8Bit) {
                fontType = gfxFontType1COpenType;
            } else if (cidFont && fmt == fontFileOpenTypeCFFCID) {
                fontType = gfxFontCIDFontType0COpenType;
            } else {
                fits = 0;
            }
            break;
        default:
            fits = 0;
            break;
    }
    return makeExternalLoc(path, fits, fontType, fontNum, 0);
}

// Checks that the reference leads to a stream and that it may be used, but reads no font data; the
// location only carries the reference on.
GfxFontLoc *GfxFont::locateEmbeddedFont(XRef *xref, int ps) {
    Object ref, obj;
    ObjectGuard refGuard(&ref, &obj);
    ref.initRef(embFontID.num, embFontID.gen);
    ref.fetch(xref, &obj, 0);
    ref.free();
    int isStream = obj.isStream();
    obj.free();
    if (!isStream) {
        error(errSyntaxError, -1, "Embedded font object is wrong type");
        return nullptr;
    }
    if (ps && globalParams) {
        // Types without a setting of their own stay allowed by default. A refusal returns null
        // without a message, and locateFont then looks for a replacement.
        int allowed = 1;
        switch (type) {
            case gfxFontType1:
            case gfxFontType1C:
            case gfxFontType1COpenType:
                allowed = globalParams->getPSEmbedType1();
                break;
            case gfxFontTrueType:
            case gfxFontTrueTypeOpenType:
                allowed = globalParams->getPSEmbedTrueType();
                break;
            case gfxFontCIDFontType0C:
            case gfxFontCIDFontType0COpenType:
                allowed = globalParams->getPSEmbedCIDPostScript();
                break;
            case gfxFontCIDFontType2:
            case gfxFontCIDFontType2OpenType:
                allowed = globalParams->getPSEmbedCIDTrueType();
                break;
            default:
                break;
        }
        if (!allowed) {
            return nullptr;
        }
    }
    GfxFontLoc *loc = new GfxFontLoc();
    loc->locType = gfxFontLocEmbedded;
    loc->fontType = type;
    loc->embFontID = embFontID;
    return loc;
}

// The configuration may answer with one font out of a collection and with a slant to apply; both
// travel on in the location.
GfxFontLoc *GfxFont::locateBase14Font(GString *base14Name) {
    if (!globalParams) {
        return nullptr;
    }
    int fontNum;
    double oblique;
    GString *path = globalParams->findBase14FontFile(base14Name, &fontNum, &oblique);
    if (!path) {
        return nullptr;
    }
    return getExternalFont(path, fontNum, oblique, 0);
}

// Lets the tables' plain strings be used directly; the temporary GString lives only for the
// duration of the call.
GfxFontLoc *GfxFont::locateBase14Font(const char *base14Name) {
    GString name(base14Name);
    return locateBase14Font(&name);
}

// Goes by the file's contents, not its name. Name-keyed formats fit simple fonts only, CID-keyed
// ones composite fonts only, and TrueType fits both. path is taken over in every case.
GfxFontLoc *GfxFont::getExternalFont(GString *path, int fontNum, double oblique, int cidFont) {
    FontFileFormat fmt = FoFiIdentifier::identifyFile(path->getChars());
    GfxFontType fontType = gfxFontUnknownType;
    int fits = 0;
    switch (fmt) {
        case fontFilePFA:
        case fontFilePFB:
            fontType = gfxFontType1;
            fits = !cidFont;
            break;
        case fontFileCFF8Bit:
            fontType = gfxFontType1C;
            fits = !cidFont;
            break;
        case fontFileOpenTypeCFF8Bit:
            fontType = gfxFontType1COpenType;
            fits = !cidFont;
            break;
        case fontFileCFFCID:
            fontType = gfxFontCIDFontType0C;
            fits = cidFont;
            break;
        case fontFileOpenTypeCFFCID:
            fontType = gfxFontCIDFontType0COpenType;
            fits = cidFont;
            break;
        case fontFileTrueType:
        case fontFileTrueTypeCollection:
        case fontFileDfont:
            fontType = cidFont ? gfxFontCIDFontType2 : gfxFontTrueType;
            fits = 1;
            break;
        default:
            break;
    }
    return makeExternalLoc(path, fits, fontType, fontNum, oblique);
}

// With ps set, a printer font configured for this name comes first; otherwise the style flags
// choose one of twelve standard fonts.
GfxFontLoc *GfxFont::locateSubstituteFont(int ps) {
    if (ps && baseFontName) {
        GString *psName = globalParams->getPSResidentFont(baseFontName);
        if (psName) {
            return makeResidentLoc(gfxFontType1, psName);
        }
    }
    // A sans-serif bold italic font gives 4 + 2 + 1 = 7, Helvetica-BoldOblique. Fixed pitch
    // outranks serif: a bold font with both flags gives 0 + 2 = 2, Courier-Bold. The largest index
    // is 8 + 3 = 11, so the symbol fonts at the end are out of reach.
    int idx = ((flags & fontFixedWidth) ? 0
               : (flags & fontSerif)    ? 8
                                        : 4) +
              ((flags & fontBold) ? 2 : 0) + ((flags & fontItalic) ? 1 : 0);
    const char *substName = base14SubstFonts[idx];
    GfxFontLoc *loc;
    if (ps) {
        loc = makeResidentLoc(gfxFontType1, new GString(substName));
    } else if (!(loc = locateBase14Font(substName))) {
        return nullptr;
    }
    loc->substIdx = idx;
    error(errSyntaxWarning, -1, "Substituting font '{0:s}' for '{1:t}'", substName, baseFontName);
    return loc;
}

GfxFontLoc *GfxFont::locateSubstituteCIDFont(int ps) {
    // The cast holds because locateFont comes here only when isCIDFont() is true.
    GString *coll = ((GfxCIDFont *)this)->getCIDCollection();
    if (ps) {
        // A printer font configured for the name wins over one for the collection, and the writing
        // mode must match in both lookups, since vertical text needs other glyph forms.
        PSFontParam16 *param;
        if (baseFontName && (param = globalParams->getPSResidentFont16(baseFontName, getWMode()))) {
            return makeResidentCIDLoc(param);
        }
        if (coll && (param = globalParams->getPSResidentFontCC(coll, getWMode()))) {
            error(errSyntaxWarning, -1, "Substituting font '{0:t}' for '{1:t}'", param->psFontName,
                  baseFontName);
            return makeResidentCIDLoc(param);
        }
    }
    GString *path;
    if (!coll || !(path = globalParams->findCCFontFile(coll))) {
        return nullptr;
    }
    GfxFontLoc *loc = getExternalFont(path, 0, 0, 1);
    // The message may use loc->path only on success; on a misfit the path has already been
    // deleted.
    if (loc) {
        error(errSyntaxWarning, -1, "Substituting font '{0:t}' for '{1:t}'", loc->path,
              baseFontName);
    }
    return loc;
}

//------------------------------------------------------------------------
// Gfx8BitFont
//------------------------------------------------------------------------

// clang-format off
const Base14FontMapEntry base14FontMap[nBase14FontMapEntries] = {
    {"Arial",                        "Helvetica"},
    {"Arial,Bold",                   "Helvetica-Bold"},
    {"Arial,BoldItalic",             "Helvetica-BoldOblique"},
    {"Arial,Italic",                 "Helvetica-Oblique"},
    {"Arial-Bold",                   "Helvetica-Bold"},
    {"Arial-BoldItalic",             "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT",           "Helvetica-BoldOblique"},
    {"Arial-BoldMT",                 "Helvetica-Bold"},
    {"Arial-Italic",                 "Helvetica-Oblique"},
    {"Arial-ItalicMT",               "Helvetica-Oblique"},
    {"ArialMT",                      "Helvetica"},
    {"Courier",                      "Courier"},
    {"Courier,Bold",                 "Courier-Bold"},
    {"Courier,BoldItalic",           "Courier-BoldOblique"},
    {"Courier,Italic",               "Courier-Oblique"},
    {"Courier-Bold",                 "Courier-Bold"},
    {"Courier-BoldOblique",          "Courier-BoldOblique"},
    {"Courier-Oblique",              "Courier-Oblique"},
    {"CourierNew",                   "Courier"},
    {"CourierNew,Bold",              "Courier-Bold"},
    {"CourierNew,BoldItalic",        "Courier-BoldOblique"},
    {"CourierNew,Italic",            "Courier-Oblique"},
    {"CourierNew-Bold",              "Courier-Bold"},
    {"CourierNew-BoldItalic",        "Courier-BoldOblique"},
    {"CourierNew-Italic",            "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT",    "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT",          "Courier-Bold"},
    {"CourierNewPS-ItalicMT",        "Courier-Oblique"},
    {"CourierNewPSMT",               "Courier"},
    {"Helvetica",                    "Helvetica"},
    {"Helvetica,Bold",               "Helvetica-Bold"},
    {"Helvetica,BoldItalic",         "Helvetica-BoldOblique"},
    {"Helvetica,Italic",             "Helvetica-Oblique"},
    {"Helvetica-Bold",               "Helvetica-Bold"},
    {"Helvetica-BoldItalic",         "Helvetica-BoldOblique"},
    {"Helvetica-BoldOblique",        "Helvetica-BoldOblique"},
    {"Helvetica-Italic",             "Helvetica-Oblique"},
    {"Helvetica-Oblique",            "Helvetica-Oblique"},
    {"Symbol",                       "Symbol"},
    {"Symbol,Bold",                  "Symbol"},
    {"Symbol,BoldItalic",            "Symbol"},
    {"Symbol,Italic",                "Symbol"},
    {"Times-Bold",                   "Times-Bold"},
    {"Times-BoldItalic",             "Times-BoldItalic"},
    {"Times-Italic",                 "Times-Italic"},
    {"Times-Roman",                  "Times-Roman"},
    {"TimesNewRoman",                "Times-Roman"},
    {"TimesNewRoman,Bold",           "Times-Bold"},
    {"TimesNewRoman,BoldItalic",     "Times-BoldItalic"},
    {"TimesNewRoman,Italic",         "Times-Italic"},
    {"TimesNewRoman-Bold",           "Times-Bold"},
    {"TimesNewRoman-BoldItalic",     "Times-BoldItalic"},
    {"TimesNewRoman-Italic",         "Times-Italic"},
    {"TimesNewRomanPS",              "Times-Roman"},
    {"TimesNewRomanPS-Bold",         "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic",   "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT",       "Times-Bold"},
    {"TimesNewRomanPS-Italic",       "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT",     "Times-Italic"},
    {"TimesNewRomanPSMT",            "Times-Roman"},
    {"TimesNewRomanPSMT,Bold",       "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic",     "Times-Italic"},
    {"ZapfDingbats",                 "ZapfDingbats"},
};
// clang-format on

Gfx8BitFont::Gfx8BitFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA,
                         Ref embFontIDA, Dict *fontDict)
    : GfxFont(tagA, idA, nameA, typeA, embFontIDA),
      standardFontAlias(nullptr),
      toUnicode(nullptr),
      explicitEncoding(0),
      macRomanBase(0),
      encodingFromFontFile(0),
      numericNamesMapped(0) {
    // All slots and both objects get a defined value before build runs, because releaseParts walks
    // over every one of them, however early build gives up.
    for (int i = 0; i < 256; ++i) {
        encoding[i] = nullptr;
        encodingOwned[i] = 0;
        widths[i] = 0;
    }
    charProcs.initNull();
    resources.initNull();
    try {
        build(xref, fontDict);
    } catch (GMemException &) {
        // The destructor of this class does not run when its constructor throws, only the base's
        // does; without this call the names and the map would leak.
        releaseParts();
        throw;
    }
}

// Asked separately because readFontDescriptor does not tell whether it found a descriptor.
static int hasFontDescriptor(Dict *fontDict) {
    Object desc;
    ObjectGuard descGuard(&desc);
    return fontDict->lookup("FontDescriptor", &desc, 0)->isDict();
}

// The descriptor flags of a standard font, for a font dictionary that names
// one without giving a descriptor.
static int standardFontFlags(const char *base14Name) {
    // Bit 6 of the Flags entry in a PDF font descriptor, value 32.
    const int nonsymbolic = 1 << 5;
    int flags;
    if (!strncmp(base14Name, "Courier", 7)) {
        flags = fontFixedWidth | nonsymbolic;
    } else if (!strncmp(base14Name, "Times", 5)) {
        flags = fontSerif | nonsymbolic;
    } else if (!strcmp(base14Name, "Symbol") || !strcmp(base14Name, "ZapfDingbats")) {
        flags = fontSymbolic;
    } else {
        flags = nonsymbolic;
    }
    // The style words occur inside the standard names: "Times-BoldItalic" gives serif,
    // nonsymbolic, italic and bold.
    if (strstr(base14Name, "Italic") || strstr(base14Name, "Oblique")) {
        flags |= fontItalic;
    }
    if (strstr(base14Name, "Bold")) {
        flags |= fontBold;
    }
    return flags;
}

void Gfx8BitFont::build(XRef *xref, Dict *fontDict) {
    // Standard metrics, where the name is one of a standard font, win over
    // the descriptor's.
    const BuiltinFontEntry *builtinFont = matchStandardFont();
    // missingWidth is only a start: MissingWidth in a descriptor still replaces it. The other
    // metrics of a standard font are written further down, after the descriptor.
    if (builtinFont) {
        missingWidth = builtinFont->missingWidth;
    } else {
        missingWidth = 0;
        ascent = 0.75;
        descent = -0.25;
        descriptorAscent = 0.75;
    }
    readFontDescriptor(xref, fontDict);
    // Replaces the serif default by the real style of the standard font but keeps slant and weight
    // found in the name. "Symbol,Bold" stands for plain Symbol, so its bold bit comes from the
    // name alone.
    if (builtinFont && !hasFontDescriptor(fontDict)) {
        flags = standardFontFlags(builtinFont->name) | (flags & (fontItalic | fontBold));
    }
    if (builtinFont) {
        ascent = descriptorAscent = 0.001 * builtinFont->ascent;
        descent = 0.001 * builtinFont->descent;
        for (int i = 0; i < 4; ++i) {
            fontBBox[i] = 0.001 * builtinFont->bbox[i];
        }
    }

    // Must come before readWidths, which scales the widths of a Type 3 font by the first matrix
    // element.
    readFontMatrix(fontDict);
    if (type == gfxFontType3) {
        readType3Entries(fontDict);
    }

    // Base encoding: named by the dictionary, else the program's own.
    Object encodingObj;
    ObjectGuard encodingObjGuard(&encodingObj);
    // Declared outside the try block and null until readEncoding fills them, so the handler can
    // release them whatever point it had reached.
    char *buf = nullptr;
    FoFiType1 *ffT1 = nullptr;
    FoFiType1C *ffT1C = nullptr;
    try {
        readEncoding(xref, fontDict, builtinFont, &encodingObj, &buf, &ffT1, &ffT1C);
    } catch (GMemException &) {
        delete ffT1;
        delete ffT1C;
        gfree(buf);
        throw;
    }
    encodingObj.free();
    // The names taken from the program have been copied into encoding and embFontName by now, so
    // the parsers and the bytes they read can go.
    delete ffT1;
    delete ffT1C;
    gfree(buf);

    // Needs the finished encoding, because the first Unicode values come from glyph names. The
    // width tables are also looked up by glyph name, so readWidths has to follow readEncoding too.
    buildToUnicode(fontDict);
    applyUnicodeToUnicode();
    readWidths(fontDict, builtinFont);
    // Reached only when nothing threw. GfxFontDict::load deletes a font whose flag is still 0.
    ok = 1;
}

// The base encoding (named by the dictionary, else the program's own) and
// the differences.  What it makes is handed out, for the caller to free on
// every path.
void Gfx8BitFont::readEncoding(XRef *xref, Dict *fontDict, const BuiltinFontEntry *builtinFont,
                               Object *encodingObj, char **bufOut, FoFiType1 **ffT1Out,
                               FoFiType1C **ffT1COut) {
    fontDict->lookup("Encoding", encodingObj, 0);
    const char *const *baseEnc = readBaseEncodingName(encodingObj);

    // References to the caller's variables: whatever is created is visible there at once, even if
    // the next step throws.
    char *&buf = *bufOut;
    FoFiType1 *&ffT1 = *ffT1Out;
    FoFiType1C *&ffT1C = *ffT1COut;
    int len = 0;
    // Only these two types are read for an encoding of their own. TrueType codes go through the
    // program's cmap in getCodeToGIDMap.
    if ((type == gfxFontType1 || type == gfxFontType1C) && embFontID.num >= 0) {
        buf = readEmbFontFile(xref, &len);
    }
    if (buf) {
        const char *progName = nullptr;
        const char *const *progEnc = nullptr;
        if (type == gfxFontType1) {
            ffT1 = FoFiType1::make(buf, len);
            progName = ffT1->getName();
            progEnc = ffT1->getEncoding();
        } else if ((ffT1C = FoFiType1C::make(buf, len))) {
            progName = ffT1C->getName();
            progEnc = ffT1C->getEncoding();
        }
        // The name inside the program replaces the descriptor's FontName.
        if (progName) {
            delete embFontName;
            embFontName = new GString(progName);
        }
        // The program's table counts only when the dictionary names no base encoding. Differences
        // still apply on top of it.
        if (!baseEnc && progEnc) {
            baseEnc = progEnc;
            encodingFromFontFile = 1;
        }
    }

    if (!baseEnc) {
        // The built-in table of a standard font is known exactly, so it counts as explicit and
        // problematicForUnicode raises no doubt. The test also holds after readEmbFontFile has
        // cleared embFontID.
        if (builtinFont && embFontID.num < 0) {
            baseEnc = builtinFont->defaultBaseEnc;
            explicitEncoding = 1;
        } else if (type == gfxFontTrueType) {
            baseEnc = winAnsiEncoding;
        } else {
            baseEnc = standardEncoding;
        }
    }
    // Must precede the differences, which overwrite single codes of the base.
    setBaseEncoding(baseEnc, encodingFromFontFile);

    readDifferences(encodingObj);
}

Gfx8BitFont::~Gfx8BitFont() {
    releaseParts();
}

// Also the clean-up of a constructor that ran out of memory.
void Gfx8BitFont::releaseParts() {
    // Names that point into the static tables must not be freed; encodingOwned tells them from
    // copies. Everything is left null, so running this again does no harm.
    for (int i = 0; i < 256; ++i) {
        if (encodingOwned[i]) {
            gfree((void *)encoding[i]);
            encodingOwned[i] = 0;
        }
        encoding[i] = nullptr;
    }
    if (toUnicode) {
        toUnicode->decRefCnt();
        toUnicode = nullptr;
    }
    charProcs.free();
    resources.free();
}

// Leaves the alias entry in standardFontAlias and returns the metrics of the font behind it. The
// match is exact and case-sensitive apart from spaces: "Times New Roman" becomes "TimesNewRoman"
// and finds Times-Roman, while a name with a subset prefix finds nothing.
const BuiltinFontEntry *Gfx8BitFont::matchStandardFont() {
    if (!baseFontName) {
        return nullptr;
    }
    GString *name2 = new GString();
    try {
        for (int i = 0; i < baseFontName->getLength(); ++i) {
            if (baseFontName->getChar(i) != ' ') {
                name2->append(baseFontName->getChar(i));
            }
        }
    } catch (GMemException &) {
        delete name2;
        throw;
    }
    // Binary search, so base14FontMap has to stay sorted in strcmp order: a comma sorts before a
    // hyphen and both before letters, as in "Arial,Bold", "Arial-Bold", "ArialMT". An alias added
    // out of order could be missed.
    int a = 0, b = nBase14FontMapEntries;
    while (a < b) {
        int m = (a + b) / 2;
        int cmp = strcmp(base14FontMap[m].alias, name2->getChars());
        if (cmp == 0) {
            standardFontAlias = &base14FontMap[m];
            break;
        }
        if (cmp < 0) {
            a = m + 1;
        } else {
            b = m;
        }
    }
    delete name2;
    if (!standardFontAlias) {
        return nullptr;
    }
    // The alias gives only a name; the metrics are a separate table that is searched by it.
    for (int i = 0; i < nBuiltinFonts; ++i) {
        if (!strcmp(builtinFonts[i].name, standardFontAlias->base14Name)) {
            return &builtinFonts[i];
        }
    }
    return nullptr;
}

void Gfx8BitFont::readFontMatrix(Dict *fontDict) {
    // Elements that are missing keep the identity set by the constructor. For a Type 3 font with
    // 0.001 as first element, a width of 500 becomes 0.5.
    readNumberEntries(fontDict, "FontMatrix", 6, 1, fontMatrix);
}

void Gfx8BitFont::readType3Entries(Dict *fontDict) {
    // Read with scale 1, as a Type 3 box is in the font's own glyph space; it overwrites the
    // thousandths taken from a descriptor.
    readNumberEntries(fontDict, "FontBBox", 4, 1, fontBBox);
    // Without CharProcs the font is still built. It then has widths and text but no glyphs, as
    // getCharProc yields null objects.
    if (!fontDict->lookup("CharProcs", &charProcs, 0)->isDict()) {
        error(errSyntaxError, -1, "Missing or invalid CharProcs dictionary in Type 3 font");
        charProcs.free();
        charProcs.initNull();
    }
    if (!fontDict->lookup("Resources", &resources, 0)->isDict()) {
        resources.free();
        resources.initNull();
    }
}

// Encoding may be a name by itself or a dictionary with a BaseEncoding. Any name other than these
// three gives null and leaves the choice to readEncoding.
const char *const *Gfx8BitFont::readBaseEncodingName(Object *encodingObj) {
    Object nameObj;
    ObjectGuard nameObjGuard(&nameObj);
    if (encodingObj->isDict()) {
        encodingObj->getDict()->lookup("BaseEncoding", &nameObj, 0);
    } else {
        encodingObj->copy(&nameObj);
    }
    const char *const *baseEnc = nullptr;
    if (nameObj.isName("MacRomanEncoding")) {
        explicitEncoding = 1;
        // Remembered for getCodeToGIDMap, which then prefers a Mac Roman cmap where the better
        // choices are missing.
        macRomanBase = 1;
        baseEnc = macRomanEncoding;
    } else if (nameObj.isName("MacExpertEncoding")) {
        explicitEncoding = 1;
        baseEnc = macExpertEncoding;
    } else if (nameObj.isName("WinAnsiEncoding")) {
        explicitEncoding = 1;
        baseEnc = winAnsiEncoding;
    }
    nameObj.free();
    return baseEnc;
}

// owned asks for a private copy. Names from the static tables can be pointed to, but names from a
// font program or a document object must be copied, since their source goes away before the font
// does.
void Gfx8BitFont::setName(int code, const char *name, int owned) {
    if (encodingOwned[code]) {
        gfree((void *)encoding[code]);
    }
    encoding[code] = owned ? copyString(name) : name;
    encodingOwned[code] = (char)owned;
}

void Gfx8BitFont::setBaseEncoding(const char *const *baseEnc, int fromFontFile) {
    // Names of a program's own table must outlive the program's parser.
    for (int code = 0; code < 256; ++code) {
        // Codes without a name in the table keep what they have, which is null at this stage.
        if (baseEnc[code]) {
            setName(code, baseEnc[code], fromFontFile);
        }
    }
    // For an embedded CFF font that supplied its own encoding, codes it left without a name are
    // filled from the standard encoding. Those names are static, hence not owned.
    if (type == gfxFontType1C && embFontID.num >= 0 && fromFontFile) {
        for (int code = 0; code < 256; ++code) {
            if (!encoding[code] && standardEncoding[code]) {
                setName(code, standardEncoding[code], 0);
            }
        }
    }
}

void Gfx8BitFont::readDifferences(Object *encodingObj) {
    if (!encodingObj->isDict()) {
        return;
    }
    Object diffs;
    ObjectGuard diffsGuard(&diffs);
    if (encodingObj->getDict()->lookup("Differences", &diffs, 0)->isArray()) {
        // Set by the mere presence of the array, even an empty one: the document has then stated
        // an encoding.
        explicitEncoding = 1;
        Array *arr = diffs.getArray();
        int code = 0;
        ReportLimiter reports;
        for (int i = 0; i < arr->getLength(); ++i) {
            Object elem;
            ObjectGuard elemGuard(&elem);
            arr->get(i, &elem, 0);
            if (elem.isInteger()) {
                // An integer sets the code for the next name, and each name moves it on by one:
                // [65 /A /B 97 /a] sets 65, 66 and 97.
                code = elem.getInteger();
            } else if (elem.isName()) {
                // A code outside the table names nothing, but still counts.
                if (code >= 0 && code < 256) {
                    setName(code, elem.getName(), 1);
                }
                // Counting stops at 256, so a very long array cannot overflow code. Negative codes
                // do count up: after -1, the second name lands on code 0.
                if (code < 256) {
                    ++code;
                }
            } else {
                reports.report(errSyntaxError, -1,
                               "Wrong type in font encoding resource differences ({0:s})",
                               elem.getTypeName());
            }
            elem.free();
        }
    }
    diffs.free();
}

// Works in layers: glyph names first, then guesses for names that are not known, then the
// dictionary's ToUnicode stream over everything.
void Gfx8BitFont::buildToUnicode(Dict *fontDict) {
    Unicode toUnicodeArr[256];
    int unknownSeen = 0, hexSeen = 0;
    for (int code = 0; code < 256; ++code) {
        const char *name = encoding[code];
        toUnicodeArr[code] = name ? mapGlyphNameToUnicode(name) : 0;
        if (!toUnicodeArr[code] && name && strcmp(name, ".notdef")) {
            unknownSeen = 1;
            int n = (int)strlen(name);
            // Looks for proof that the font's names are hexadecimal, such as "4A" or "G4A". The
            // answer holds for the whole font, because "41" alone does not show whether it means
            // 0x41 or decimal 41.
            if (n == 2 && isASCIIHexDigit(name[0]) && isASCIIHexDigit(name[1]) &&
                (isASCIIHexLetter(name[0]) || isASCIIHexLetter(name[1]))) {
                hexSeen = 1;
            } else if (n == 3 && isASCIILetter(name[0]) && isASCIIHexDigit(name[1]) &&
                       isASCIIHexDigit(name[2]) &&
                       (isASCIIHexLetter(name[1]) || isASCIIHexLetter(name[2]))) {
                hexSeen = 1;
            }
        }
    }
    if (unknownSeen) {
        if (configMapNumericCharNames()) {
            mapNumericNames(toUnicodeArr, hexSeen);
        } else if (configMapUnknownCharNames()) {
            // The cruder fallback takes the code itself as its Unicode value, also for codes
            // without a name. It applies only when numeric names are not interpreted.
            for (int code = 0; code < 256; ++code) {
                if (!toUnicodeArr[code]) {
                    toUnicodeArr[code] = (Unicode)code;
                }
            }
        }
    }
    // From here on toUnicode is not null, which getNextChar and getToUnicode rely on.
    toUnicode = CharCodeToUnicode::make8BitToUnicode(toUnicodeArr);
    // Entries of the stream overwrite those just made, and codes it does not mention keep their
    // value from the glyph name. The result can be ignored, as the merge happens in toUnicode
    // itself.
    readToUnicodeCMap(fontDict, 8, toUnicode);
}

void Gfx8BitFont::mapNumericNames(Unicode *toUnicodeArr, int hexSeen) {
    for (int code = 0; code < 256; ++code) {
        const char *name = encoding[code];
        // Only names that gave no Unicode value are guessed at, so a known glyph name is not
        // overruled by a number in it.
        if (!name || toUnicodeArr[code] || !strcmp(name, ".notdef")) {
            continue;
        }
        int n = (int)strlen(name);
        int found = 1;
        unsigned int x = 0;
        // The order of these patterns matters, since a name can fit several. In a hexadecimal font
        // "G41" is 0x41; without hexSeen it falls through to the letter-and-digits pattern and
        // becomes decimal 41.
        if (n == 3 && hexSeen && isASCIILetter(name[0]) && isASCIIHexDigit(name[1]) &&
            isASCIIHexDigit(name[2])) {
            x = readHexName(name + 1, 2);
        } else if (n == 2 && hexSeen && isASCIIHexDigit(name[0]) && isASCIIHexDigit(name[1])) {
            x = readHexName(name, 2);
        } else if (n >= 2 && n <= 4 && !hexSeen && isASCIIDigit(name[0]) && isASCIIDigit(name[1])) {
            // All-digit names in a decimal font: "65" gives 65, the letter A.
            x = readDecimalName(name);
        } else if (n >= 3 && n <= 5 && isASCIIDigit(name[1]) && isASCIIDigit(name[2])) {
            // One leading char of any kind is skipped, then decimal digits follow: "c65" gives 65.
            // The next pattern skips two, as in "cc65".
            x = readDecimalName(name + 1);
        } else if (n >= 4 && n <= 6 && isASCIIDigit(name[2]) && isASCIIDigit(name[3])) {
            x = readDecimalName(name + 2);
        } else if (n >= 7 && !strncmp(name, "uni", 3) && isASCIIHexDigit(name[3]) &&
                   isASCIIHexDigit(name[4]) && isASCIIHexDigit(name[5]) &&
                   isASCIIHexDigit(name[6])) {
            // Reads all the digits that follow, not just four: "uni0041" gives 0x41, while
            // "uni00410042" saturates and is turned away below instead of being cut to its first
            // half.
            x = readHexName(name + 3, -1);
        } else {
            found = 0;
        }
        // Larger values are more likely glyph numbers or overlong names than characters. The flag
        // makes problematicForUnicode distrust an embedded Type 1 font whose text rests on such
        // guesses.
        if (found && x <= 0xffff) {
            toUnicodeArr[code] = x;
            numericNamesMapped = 1;
        }
    }
}

// Chains two maps: code to Unicode through the font, then Unicode to Unicode through the map
// configured for the font's name.
void Gfx8BitFont::applyUnicodeToUnicode() {
    if (!baseFontName) {
        return;
    }
    CharCodeToUnicode *utu = configUnicodeToUnicode(baseFontName);
    if (!utu) {
        return;
    }
    Unicode zeros[256];
    memset(zeros, 0, sizeof(zeros));
    CharCodeToUnicode *ctu = nullptr;
    try {
        // Results go into a new map, since the loop is still reading the old one. Codes that the
        // configured map does not cover stay unmapped in it.
        ctu = CharCodeToUnicode::make8BitToUnicode(zeros);
        Unicode u[maxUnicodeString], u2[maxUnicodeString];
        for (int code = 0; code < 256; ++code) {
            if (toUnicode->mapToUnicode(code, u, maxUnicodeString) > 0) {
                // Only the first code point is looked up, so the result for a code that stood for
                // several depends on the first of them alone.
                int n = utu->mapToUnicode(u[0], u2, maxUnicodeString);
                if (n > 0) {
                    ctu->setMapping(code, u2, n);
                }
            }
        }
    } catch (GMemException &) {
        if (ctu) {
            ctu->decRefCnt();
        }
        utu->decRefCnt();
        throw;
    }
    // Three references change hands: the configured map is given back, the old map released, and
    // the new one's only reference moves to the font.
    utu->decRefCnt();
    toUnicode->decRefCnt();
    toUnicode = ctu;
}

void Gfx8BitFont::readWidths(Dict *fontDict, const BuiltinFontEntry *builtinFont) {
    // Every code starts with the missing width, so codes outside FirstChar to LastChar, and
    // elements that are no numbers, need no care below.
    for (int code = 0; code < 256; ++code) {
        widths[code] = missingWidth * 0.001;
    }

    Object obj;
    ObjectGuard objGuard(&obj);
    int firstChar = 0, lastChar = 255;
    if (fontDict->lookup("FirstChar", &obj, 0)->isInteger()) {
        firstChar = obj.getInteger();
        // A value outside the table falls back to the end of the full range, which keeps every
        // index into widths between 0 and 255.
        if (firstChar < 0 || firstChar > 255) {
            firstChar = 0;
        }
    }
    obj.free();
    if (fontDict->lookup("LastChar", &obj, 0)->isInteger()) {
        lastChar = obj.getInteger();
        if (lastChar < 0 || lastChar > 255) {
            lastChar = 255;
        }
    }
    obj.free();
    // Type 3 widths are in the font's glyph space, the others in thousandths of the text size.
    double mul = (type == gfxFontType3) ? fontMatrix[0] : 0.001;

    if (fontDict->lookup("Widths", &obj, 0)->isArray()) {
        Array *arr = obj.getArray();
        // Assumed first and withdrawn as soon as one width differs from the first, so the Widths
        // array overrules the descriptor's fixed-pitch flag either way.
        flags |= fontFixedWidth;
        // A short array shortens the range: with FirstChar 32, LastChar 126 and ten widths,
        // lastChar becomes 41. An empty array makes it firstChar - 1, and the loop does not run.
        if (arr->getLength() <= lastChar - firstChar) {
            lastChar = firstChar + arr->getLength() - 1;
        }
        for (int code = firstChar; code <= lastChar; ++code) {
            Object w;
            ObjectGuard wGuard(&w);
            if (arr->get(code - firstChar, &w, 0)->isNumber()) {
                widths[code] = w.getNumber() * mul;
                // The tolerance absorbs rounding from the multiplication; it is a hundredth of one
                // thousandth of the text size.
                if (fabs(widths[code] - widths[firstChar]) > 0.00001) {
                    flags &= ~fontFixedWidth;
                }
            }
            w.free();
        }
    } else if (builtinFont) {
        setBuiltinWidths(builtinFont);
    } else {
        int idx = ((flags & fontFixedWidth) ? 0
                   : (flags & fontSerif)    ? 8
                                            : 4) +
                  ((flags & fontBold) ? 2 : 0) + ((flags & fontItalic) ? 1 : 0);
        setBuiltinWidths(builtinFontSubst[idx]);
    }
    obj.free();
}

void Gfx8BitFont::setBuiltinWidths(const BuiltinFontEntry *builtinFont) {
    if (!builtinFont || !builtinFont->widths) {
        return;
    }
    unsigned short w;
    // Code 32 gets the width of a space even when the encoding gives it no name; a name that is
    // present overrides it in the loop.
    if (builtinFont->widths->getWidth("space", &w)) {
        widths[32] = 0.001 * w;
    }
    for (int code = 0; code < 256; ++code) {
        // A glyph that the metrics do not know keeps the missing width.
        if (encoding[code] && builtinFont->widths->getWidth(encoding[code], &w)) {
            widths[code] = 0.001 * w;
        }
    }
}

// Every character is one byte. An empty string also returns 1, with zero values, so a caller that
// advances by the result makes progress. Only horizontal advances exist for simple fonts.
int Gfx8BitFont::getNextChar(char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen,
                             double *dx, double *dy, double *ox, double *oy) {
    *dy = *ox = *oy = 0;
    if (len < 1) {
        *code = 0;
        *uLen = 0;
        *dx = 0;
        return 1;
    }
    // Goes through unsigned char because plain char may be signed; byte 0xe9 has to index slot 233
    // of widths.
    CharCode c = (unsigned char)s[0];
    *code = c;
    *uLen = toUnicode->mapToUnicode(c, u, uSize);
    *dx = widths[c];
    return 1;
}

// The charge that FontMapStore books for the font. Only names the font owns are counted, not those
// in the static tables.
int64_t Gfx8BitFont::getMemoryUsage() {
    int64_t bytes = (int64_t)sizeof(*this);
    for (int code = 0; code < 256; ++code) {
        if (encodingOwned[code] && encoding[code]) {
            bytes += (int64_t)strlen(encoding[code]) + 1;
        }
    }
    return bytes + (toUnicode ? toUnicode->getMemoryUsage() : 0);
}

// True when text taken from the font may be wrong, judged by where its Unicode values came from.
int Gfx8BitFont::problematicForUnicode() {
    if (isSymbolFontName(baseFontName)) {
        return false;
    }
    if (embFontID.num < 0) {
        // Without a program the codes can only mean what the document says, so a ToUnicode stream
        // or an explicit encoding is enough.
        return !hasToUnicode && !explicitEncoding;
    }
    switch (type) {
        case gfxFontType1:
        case gfxFontType1C:
        case gfxFontType1COpenType:
            if (hasToUnicode) {
                return false;
            }
            if (!explicitEncoding) {
                return true;
            }
            // The encoding is explicit, but some of its names could only be read as numbers, and
            // those values are guesses.
            return numericNamesMapped;
        case gfxFontType3:
        case gfxFontTrueType:
        case gfxFontTrueTypeOpenType:
            return !hasToUnicode && !explicitEncoding;
        default:
            return !hasToUnicode;
    }
}

CharCodeToUnicode *Gfx8BitFont::getToUnicode() {
    // The caller gets a reference of its own and has to give it back with decRefCnt.
    toUnicode->incRefCnt();
    return toUnicode;
}

namespace {

// How getCodeToGIDMap reads a TrueType cmap.
enum CmapUse {
    cmapDirect,    // by the character code itself
    cmapUnicode,   // by the code's Unicode value
    cmapMacRoman,  // by the glyph name's Mac Roman code
};

}  // namespace

// Works in two passes: the best cmap for the font is chosen and asked for each code, then the
// program's glyph names fill the gaps. The caller frees the table of 256 glyph numbers, in which 0
// means the missing glyph.
int *Gfx8BitFont::getCodeToGIDMap(FoFiTrueType *ff) {
    int *map = (int *)gmallocn(256, sizeof(int));
    memset(map, 0, 256 * sizeof(int));

    int unicodeCmap = -1, macRomanCmap = -1, unicodePlatformCmap = -1, msSymbolCmap = -1;
    for (int i = 0; i < ff->getNumCmaps(); ++i) {
        int platform = ff->getCmapPlatform(i);
        int enc = ff->getCmapEncoding(i);
        // Platform 3 with encoding 1 is Microsoft Unicode and with 0 Microsoft symbol; platform 1
        // with 0 is Mac Roman; platform 0 is Unicode. Of several tables of one kind the last is
        // used.
        if (platform == 3 && enc == 1) {
            unicodeCmap = i;
        } else if (platform == 1 && enc == 0) {
            macRomanCmap = i;
        } else if (platform == 0 && enc >= 0 && enc <= 4) {
            unicodePlatformCmap = i;
        } else if (platform == 3 && enc == 0) {
            msSymbolCmap = i;
        }
    }

    int symbolic = flags & fontSymbolic;
    int cmap = -1;
    CmapUse use = cmapDirect;
    // An outside file was not made for this document's codes, so with an explicit encoding the
    // glyph names have to lead the way through Unicode.
    if (embFontID.num < 0 && explicitEncoding) {
        if (unicodeCmap >= 0) {
            cmap = unicodeCmap;
            use = cmapUnicode;
        } else if (symbolic && msSymbolCmap >= 0) {
            cmap = msSymbolCmap;
        }
    } else if (symbolic && msSymbolCmap >= 0) {
        cmap = msSymbolCmap;
    } else if (unicodeCmap >= 0) {
        cmap = unicodeCmap;
        // In a symbolic font the codes are private to the program, so going through character
        // names would be misleading.
        use = symbolic ? cmapDirect : cmapUnicode;
    }
    // None of the preferred tables is there. Mac Roman comes first when the document named that
    // encoding, then the Unicode platform, then Mac Roman in general.
    if (cmap < 0) {
        if (macRomanBase && macRomanCmap >= 0) {
            cmap = macRomanCmap;
            use = cmapMacRoman;
        } else if (unicodePlatformCmap >= 0) {
            cmap = unicodePlatformCmap;
            use = symbolic ? cmapDirect : cmapUnicode;
        } else if (macRomanCmap >= 0) {
            cmap = macRomanCmap;
            use = symbolic ? cmapDirect : cmapMacRoman;
        } else {
            cmap = 0;
            use = cmapDirect;
        }
    }

    for (int code = 0; code < 256; ++code) {
        const char *name = encoding[code];
        if (use == cmapDirect) {
            map[code] = ff->mapCodeToGID(cmap, code);
            // Symbol cmaps usually hold their glyphs at 0xf000 to 0xf0ff: code 0x41 that finds
            // nothing is tried again as 0xf041.
            if (map[code] == 0) {
                map[code] = ff->mapCodeToGID(cmap, 0xf000 + code);
            }
        } else if (use == cmapUnicode) {
            Unicode u = name ? mapGlyphNameToUnicode(name) : 0;
            // A name that is not in the glyph list, or a missing one, can still be placed through
            // the font's Unicode map; its first code point is used.
            if (!u) {
                Unicode uBuf[maxUnicodeString];
                if (toUnicode->mapToUnicode(code, uBuf, maxUnicodeString) > 0) {
                    u = uBuf[0];
                }
            }
            // -1, like 0, means "still open" to the pass below, which turns whatever stays
            // negative into 0.
            map[code] = u ? ff->mapCodeToGID(cmap, (int)u) : -1;
        } else if (!name) {
            map[code] = -1;
        } else {
            int macCode = globalParams ? globalParams->getMacRomanCharCode((char *)name) : 0;
            // 0 means that the name has no Mac Roman code; the slot stays 0 and is left to the
            // next pass.
            if (macCode) {
                map[code] = ff->mapCodeToGID(cmap, macCode);
            }
        }
    }

    // The font's own glyph names fill what the cmap left open.
    for (int code = 0; code < 256; ++code) {
        // Also covers codes for which the cmap gave glyph 0, because the program may know the
        // glyph only by name.
        if (map[code] <= 0 && encoding[code]) {
            map[code] = ff->mapNameToGID(encoding[code]);
        }
        if (map[code] < 0) {
            map[code] = 0;
        }
    }
    return map;
}

// A CFF program is addressed by glyph name, so no cmap choice is needed. Codes without a name, or
// with a glyph number outside 16 bits, stay at glyph 0.
int *Gfx8BitFont::getCodeToGIDMap(FoFiType1C *ff) {
    int *map = (int *)gmallocn(256, sizeof(int));
    memset(map, 0, 256 * sizeof(int));
    GHash *nameToGID = ff->getNameToGIDMap();
    if (!nameToGID) {
        return map;
    }
    for (int code = 0; code < 256; ++code) {
        if (!encoding[code]) {
            continue;
        }
        int gid = nameToGID->lookupInt(encoding[code]);
        if (gid >= 0 && gid <= 0xffff) {
            map[code] = gid;
        }
    }
    // The hash is built for this call and belongs to it.
    delete nameToGID;
    return map;
}

// Fetches the glyph's content stream under its name in CharProcs. A code out of range, without a
// name, or a font without CharProcs gives a null object, so proc is set on every path. The caller
// frees it.
Object *Gfx8BitFont::getCharProc(int code, Object *proc) {
    if (code >= 0 && code < 256 && encoding[code] && charProcs.isDict()) {
        charProcs.getDict()->lookup(encoding[code], proc, 0);
    } else {
        proc->initNull();
    }
    return proc;
}

// Same as above but hands out the reference unresolved, for callers that need the identity of the
// stream.
Object *Gfx8BitFont::getCharProcNF(int code, Object *proc) {
    if (code >= 0 && code < 256 && encoding[code] && charProcs.isDict()) {
        charProcs.getDict()->lookupNF(encoding[code], proc);
    } else {
        proc->initNull();
    }
    return proc;
}

namespace {

// Walks a W or W2 array of a CID font: "first last v1 .. vn" gives one range,
// "first [v1 .. vn v1 .. vn ...]" one CID per group of n values.  add gets
// each range with its n values scaled by 0.001; badMsg is reported for each
// entry that does not fit.
template <typename AddRange>
void readCIDMetricsArray(Array *arr, int n, const char *badMsg, AddRange add) {
    // The largest n in use: W has one value per entry, W2 three. n must not exceed it, as vals and
    // scaled have this size.
    const int maxValues = 3;
    Object vals[maxValues];
    ObjectGuard valsGuard(vals, maxValues);
    double scaled[maxValues];
    // Fetches the n values starting at index start of a; true when all are numbers.
    auto fetch = [&](Array *a, int start) {
        // All n elements are fetched before any is tested, because release frees all n, also after
        // a failed test.
        for (int k = 0; k < n; ++k) {
            a->get(start + k, &vals[k], 0);
        }
        bool ok = true;
        for (int k = 0; k < n; ++k) {
            if (vals[k].isNumber()) {
                scaled[k] = vals[k].getNumber() * 0.001;
            } else {
                ok = false;
            }
        }
        return ok;
    };
    auto release = [&]() {
        for (int k = 0; k < n; ++k) {
            vals[k].free();
        }
    };
    int len = arr->getLength();
    int i = 0;
    ReportLimiter reports;
    while (i + 1 < len) {
        Object obj1, obj2;
        ObjectGuard obj1Guard(&obj1, &obj2);
        arr->get(i, &obj1, 0);
        arr->get(i + 1, &obj2, 0);
        if (obj1.isInteger() && obj2.isInteger()) {
            // The last value sits at index i + 1 + n, so this demands a complete range. With n =
            // 1, [10 20 500] gives CIDs 10 to 20 the width 0.5 and moves on by three.
            if (i + 1 + n < len) {
                if (fetch(arr, i + 2)) {
                    add((CID)obj1.getInteger(), (CID)obj2.getInteger(), scaled);
                } else {
                    reports.report(errSyntaxError, -1, badMsg);
                }
                release();
                i += 2 + n;
            } else {
                reports.report(errSyntaxError, -1, badMsg);
                // Too few elements are left for a range; one step at a time lets a shorter valid
                // entry behind it still be found.
                i += 1;
            }
        } else if (obj1.isInteger() && obj2.isArray()) {
            Array *inner = obj2.getArray();
            CID c = (CID)obj1.getInteger();
            // [120 [400 325]] gives CID 120 the width 0.4 and CID 121 the width 0.325. A group cut
            // short at the end of the inner array is ignored.
            for (int j = 0; j + n - 1 < inner->getLength(); j += n) {
                if (fetch(inner, j)) {
                    add(c, c, scaled);
                    ++c;
                } else {
                    reports.report(errSyntaxError, -1, badMsg);
                }
                release();
            }
            i += 2;
        } else {
            reports.report(errSyntaxError, -1, badMsg);
            // Skips a single element, so reading picks up again at the next integer that starts a
            // proper entry.
            i += 1;
        }
        obj1.free();
        obj2.free();
    }
}

// Builds index over the first..last spans of n ranges.
template <typename Range>
void buildRangeIndex(GfxCIDRangeIndex *index, const Range *ranges, int n) {
    // The index stores positions in ranges, so ranges must keep its order afterwards; it may move
    // in memory.
    std::vector<CID> firsts(n), lasts(n);
    for (int i = 0; i < n; ++i) {
        firsts[i] = ranges[i].first;
        lasts[i] = ranges[i].last;
    }
    index->build(firsts.data(), lasts.data(), n);
}

}  // namespace

//------------------------------------------------------------------------
// GfxCIDRangeIndex
//------------------------------------------------------------------------

GfxCIDRangeIndex::GfxCIDRangeIndex() : spans(nullptr), nSpans(0) {}

GfxCIDRangeIndex::~GfxCIDRangeIndex() {
    gfree(spans);
}

void GfxCIDRangeIndex::build(const CID *firsts, const CID *lasts, int n) {
    // Starting from nothing allows a rebuild, and leaves an index without spans, in which find
    // returns -1, when there are no runs.
    gfree(spans);
    spans = nullptr;
    nSpans = 0;

    // Sweep over the run boundaries; between two boundaries the active run
    // with the lowest index is the one a linear scan would find first.
    struct Event {
        // 64 bits wide, because the end is stored as one past the last CID, which would wrap to 0
        // for the largest one.
        uint64_t pos;
        int run;
        int start;
    };
    std::vector<Event> events;
    events.reserve(2 * (size_t)n);
    for (int i = 0; i < n; ++i) {
        // A run whose last lies before its first covers no CID and is left out.
        if (firsts[i] <= lasts[i]) {
            events.push_back({firsts[i], i, 1});
            events.push_back({(uint64_t)lasts[i] + 1, i, 0});
        }
    }
    if (events.empty()) {
        return;
    }
    // The order among events at one position does not matter: the loop below takes in all of them
    // before it decides on a span.
    std::sort(events.begin(), events.end(),
              [](const Event &a, const Event &b) { return a.pos < b.pos; });

    std::vector<Span> out;
    // A priority queue can drop only its top, so an ended run is merely marked here and removed
    // once it surfaces.
    std::vector<char> ended(n, 0);
    std::priority_queue<int, std::vector<int>, std::greater<int>> active;
    size_t i = 0;
    while (i < events.size()) {
        // With run 0 = 5..10 and run 1 = 1..20, the boundaries are 1, 5, 11 and 21. The spans
        // become 1..4 for run 1, 5..10 for run 0 and 11..20 for run 1.
        uint64_t pos = events[i].pos;
        for (; i < events.size() && events[i].pos == pos; ++i) {
            if (events[i].start) {
                active.push(events[i].run);
            } else {
                ended[events[i].run] = 1;
            }
        }
        while (!active.empty() && ended[active.top()]) {
            active.pop();
        }
        // Either a gap that no run covers, or the last boundary, after which nothing can follow.
        if (active.empty() || i == events.size()) {
            continue;
        }
        int run = active.top();
        CID first = (CID)pos;
        CID last = (CID)(events[i].pos - 1);
        // Joins neighbours of the same run. If run 0 = 1..20 hides run 1 = 5..10, the boundaries
        // at 5 and 11 change nothing and one span 1..20 remains.
        if (!out.empty() && out.back().run == run && (uint64_t)out.back().last + 1 == pos) {
            out.back().last = last;
        } else {
            out.push_back({first, last, run});
        }
    }
    nSpans = (int)out.size();
    spans = (Span *)gmallocn(nSpans > 0 ? nSpans : 1, sizeof(Span));
    std::copy(out.begin(), out.end(), spans);
}

// The spans are sorted and disjoint, so this looks for the first one that ends at or after cid and
// then checks that it has begun. The result is a position in the ranges the index was built from,
// or -1 in a gap.
int GfxCIDRangeIndex::find(CID cid) {
    int a = 0, b = nSpans;
    while (a < b) {
        int m = a + (b - a) / 2;
        if (spans[m].last < cid) {
            a = m + 1;
        } else {
            b = m;
        }
    }
    if (a < nSpans && spans[a].first <= cid) {
        return spans[a].run;
    }
    return -1;
}

//------------------------------------------------------------------------
// GfxCIDFont
//------------------------------------------------------------------------

GfxCIDFont::GfxCIDFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA,
                       Ref embFontIDA, Dict *fontDict)
    : GfxFont(tagA, idA, nameA, typeA, embFontIDA),
      collection(nullptr),
      cMap(nullptr),
      toUnicode(nullptr),
      toUnicodeShared(0),
      toUnicodeByCode(1),
      defaultWidth(1.0),
      defaultHeight(-1.0),
      defaultOriginY(0.88),
      widthRanges(nullptr),
      nWidthRanges(0),
      widthRangesSize(0),
      verticalRanges(nullptr),
      nVerticalRanges(0),
      verticalRangesSize(0),
      cidToGID(nullptr),
      cidToGIDLen(0),
      collectionMapUsed(0),
      identityCIDToGID(0),
      identityEncoding(0),
      mapUnknownCharNames(configMapUnknownCharNames()) {
    // Defaults for composite fonts, set before build so that the descendant's descriptor can
    // replace them.
    ascent = 0.95;
    descent = -0.35;
    descriptorAscent = 0.95;
    missingWidth = 0;

    Object desFontDictObj;
    ObjectGuard desFontDictObjGuard(&desFontDictObj);
    try {
        build(xref, fontDict, &desFontDictObj);
    } catch (GMemException &) {
        // The initialiser list has set every pointer to null, so this can run whatever point build
        // had reached.
        releaseParts();
        throw;
    }
}

void GfxCIDFont::build(XRef *xref, Dict *fontDict, Object *desFontDictObj) {
    // Without a usable descendant (or its collection) the font keeps the
    // default metrics and the identity collection: its ToUnicode map still
    // gives its text, where failing would lose it.
    Dict *desFontDict =
        readDescendant(xref, fontDict, desFontDictObj) ? desFontDictObj->getDict() : nullptr;
    // The collection has to be settled before readEncoding, which parses the CMap for it.
    if (!desFontDict || !readCollection(desFontDict)) {
        collection = new GString("Adobe-Identity");
    }
    // The only step that fails the font: without a CMap its strings cannot be split into
    // characters. ok stays 0 and GfxFontDict::load deletes the font.
    if (!readEncoding(xref, fontDict)) {
        error(errSyntaxError, -1, "Failed to parse font object for '{0:t}'", baseFontName);
        return;
    }
    if (desFontDict) {
        // Comes before readUnicodeMap, since the TrueType variant of that step goes from CID to
        // glyph through this table.
        readCIDToGIDMap(desFontDict);
    }
    readUnicodeMap(xref, fontDict);
    // Must follow readUnicodeMap, as it needs a map to work on.
    applyUnicodeToUnicode();
    if (desFontDict) {
        readWidths(desFontDict);
        readVerticalMetrics(desFontDict);
    }
    ok = 1;
}

GfxCIDFont::~GfxCIDFont() {
    releaseParts();
}

// Also the clean-up of a constructor that ran out of memory.
void GfxCIDFont::releaseParts() {
    // The two range indexes are members that free their own memory. Pointers are reset so that a
    // second run does nothing.
    delete collection;
    collection = nullptr;
    if (cMap) {
        cMap->decRefCnt();
        cMap = nullptr;
    }
    if (toUnicode) {
        toUnicode->decRefCnt();
        toUnicode = nullptr;
    }
    gfree(widthRanges);
    widthRanges = nullptr;
    gfree(verticalRanges);
    verticalRanges = nullptr;
    gfree(cidToGID);
    cidToGID = nullptr;
}

// Only the first descendant is used. On success its descriptor has been read and desFontDictObj
// holds the dictionary, which the later steps of build go on using.
int GfxCIDFont::readDescendant(XRef *xref, Dict *fontDict, Object *desFontDictObj) {
    Object arr;
    ObjectGuard arrGuard(&arr);
    if (!fontDict->lookup("DescendantFonts", &arr, 0)->isArray() ||
        arr.getArray()->getLength() == 0) {
        error(errSyntaxError, -1, "Missing or empty DescendantFonts entry in Type 0 font");
        arr.free();
        // The caller looks at the object and frees it, so it needs a value on this path too.
        desFontDictObj->initNull();
        return 0;
    }
    arr.getArray()->get(0, desFontDictObj, 0);
    arr.free();
    if (!desFontDictObj->isDict()) {
        error(errSyntaxError, -1, "Bad descendant font in Type 0 font");
        return 0;
    }
    readFontDescriptor(xref, desFontDictObj->getDict());
    return 1;
}

// Joins Registry and Ordering: "Adobe" and "Japan1" give "Adobe-Japan1", the key for CMaps and
// Unicode tables. collection is set only when both are strings; otherwise build supplies the
// default.
int GfxCIDFont::readCollection(Dict *desFontDict) {
    Object info;
    ObjectGuard infoGuard(&info);
    if (!desFontDict->lookup("CIDSystemInfo", &info, 0)->isDict()) {
        error(errSyntaxError, -1, "Missing CIDSystemInfo dictionary in Type 0 descendant font");
        info.free();
        return 0;
    }
    Object registry, ordering;
    ObjectGuard registryGuard(&registry, &ordering);
    info.getDict()->lookup("Registry", &registry, 0);
    info.getDict()->lookup("Ordering", &ordering, 0);
    int good = registry.isString() && ordering.isString();
    if (good) {
        collection = new GString(registry.getString());
        collection->append('-');
        collection->append(ordering.getString());
    } else {
        error(errSyntaxError, -1, "Invalid CIDSystemInfo dictionary in Type 0 descendant font");
    }
    registry.free();
    ordering.free();
    info.free();
    return good;
}

int GfxCIDFont::readEncoding(XRef *xref, Dict *fontDict) {
    Object obj;
    ObjectGuard objGuard(&obj);
    if (fontDict->lookup("Encoding", &obj, 0)->isNull()) {
        error(errSyntaxError, -1, "Missing Encoding entry in Type 0 font");
        obj.free();
        return 0;
    }
    // Fonts that name the same embedded CMap stream share what it gave.
    Object refObj;
    ObjectGuard refObjGuard(&refObj);
    // The resolved object is parsed; the reference serves as the key for sharing.
    fontDict->lookupNF("Encoding", &refObj);
    // Only an embedded stream named by a reference goes through the document's store. A predefined
    // CMap named in the dictionary goes straight to CMap::parse.
    FontMapStore *store = obj.isStream() && refObj.isRef() ? FontMapStore::of(xref) : nullptr;
    Ref ref = refObj.isRef() ? refObj.getRef() : Ref{-1, -1};
    refObj.free();
    if (!store) {
        cMap = CMap::parse(nullptr, collection, &obj);
    } else if (!(cMap = store->getCMap(ref, collection))) {
        cMap = CMap::parse(nullptr, collection, &obj, store->getRemaining());
        store->addCMap(ref, collection, cMap);
    }
    // cmp gives 0 for equal strings. Both conditions are needed for a character code to be the CID
    // itself, with horizontal writing.
    identityEncoding = obj.isName("Identity-H") && !collection->cmp("Adobe-Identity");
    obj.free();
    return cMap != nullptr;
}

// The stream is a list of big-endian pairs indexed by CID: if it starts with the bytes 00 24, CID
// 0 uses glyph 36. An odd byte at the end is dropped.
void GfxCIDFont::readCIDToGIDMap(Dict *desFontDict) {
    Object obj;
    ObjectGuard objGuard(&obj);
    desFontDict->lookup("CIDToGIDMap", &obj, 0);
    if (obj.isStream()) {
        int size = 64;
        cidToGIDLen = 0;
        cidToGID = (int *)gmallocn(size, sizeof(int));
        Stream *str = obj.getStream();
        str->reset();
        int c1, c2;
        while (cidToGIDLen < maxCIDToGIDLen && (c1 = str->getChar()) != EOF &&
               (c2 = str->getChar()) != EOF) {
            if (cidToGIDLen == size) {
                size *= 2;
                cidToGID = (int *)greallocn(cidToGID, size, sizeof(int));
            }
            cidToGID[cidToGIDLen++] = (c1 << 8) | c2;
        }
        str->close();
        // With a table in between, a code no longer equals its glyph number, even under
        // Identity-H.
        identityEncoding = 0;
    } else if (obj.isName("Identity")) {
        identityCIDToGID = 1;
    } else if (!obj.isNull()) {
        error(errSyntaxError, -1, "Invalid CIDToGIDMap entry in CID font");
    }
    obj.free();
}

// Tries the sources in order until one gives a map: the TrueType program when the configuration
// asks for it, the ToUnicode stream, the collection's table, the identity. toUnicode is set when
// it returns.
void GfxCIDFont::readUnicodeMap(XRef *xref, Dict *fontDict) {
    collectionMapUsed = 0;
    if (globalParams && globalParams->getUseTrueTypeUnicodeMapping()) {
        readTrueTypeUnicodeMapping(xref);
    }
    if (toUnicode) {
        return;
    }
    // Codes longer than the CMap's can never be looked up.
    int codeBytes = cMap->getMaxCodeBytes();
    CharCode maxStored = codeBytes >= 3 ? ctuMaxCode : codeBytes == 2 ? 0xffff : 0xff;
    toUnicode = readToUnicodeCMap(fontDict, 16, nullptr, xref, maxStored, &toUnicodeShared);
    if (toUnicode) {
        return;
    }
    // A ToUnicode CMap is indexed by character code; the maps below are indexed by CID, and
    // getNextChar has to look them up accordingly.
    toUnicodeByCode = 0;
    // cmp is nonzero for different strings, so this branch is for real collections such as
    // Adobe-Japan1. For the other two the CID itself is taken as the Unicode value.
    if (collection->cmp("Adobe-Identity") && collection->cmp("Adobe-UCS")) {
        toUnicode = globalParams ? globalParams->getCIDToUnicode(collection) : nullptr;
        if (toUnicode) {
            // Tells applyUnicodeToUnicode that the map belongs to the configuration, and
            // problematicForUnicode that the text can be relied on without a ToUnicode stream.
            collectionMapUsed = 1;
        } else {
            error(errSyntaxError, -1, "Unknown character collection '{0:t}'", collection);
            toUnicode = CharCodeToUnicode::makeIdentityMapping();
        }
    } else {
        toUnicode = CharCodeToUnicode::makeIdentityMapping();
    }
}

// Composes the font's map with the one configured for its name. Where the result is written
// depends on who else may be reading the current map.
void GfxCIDFont::applyUnicodeToUnicode() {
    if (!baseFontName) {
        return;
    }
    CharCodeToUnicode *utu = configUnicodeToUnicode(baseFontName);
    if (!utu) {
        return;
    }
    // Identity followed by utu is utu itself, so its reference simply moves to the font and is not
    // given back.
    if (toUnicode->isIdentity()) {
        toUnicode->decRefCnt();
        toUnicode = utu;
        return;
    }
    // A map shared with the configuration's cache or the document's other
    // fonts is never written: the font gets a remapped copy of its own.
    // Collection maps are indexed by CID, which stays below 65,536.
    CharCodeToUnicode *target = toUnicode;
    CharCode len = toUnicode->getLength();
    if (collectionMapUsed) {
        // The new table starts with zeros; remapThrough fills in every mapped code, also those
        // that utu leaves alone.
        Unicode *zeros = (Unicode *)gmallocn(65536, sizeof(Unicode));
        memset(zeros, 0, 65536 * sizeof(Unicode));
        try {
            target = CharCodeToUnicode::make16BitToUnicode(zeros);
        } catch (GMemException &) {
            gfree(zeros);
            utu->decRefCnt();
            throw;
        }
        gfree(zeros);
        if (len > 65536) {
            len = 65536;
        }
    } else if (toUnicodeShared) {
        try {
            target = toUnicode->copy();
        } catch (GMemException &) {
            utu->decRefCnt();
            throw;
        }
    }
    try {
        remapThrough(utu, target, len);
    } catch (GMemException &) {
        // target is released only when it was made here; otherwise it is the font's own map and
        // stays with it.
        if (target != toUnicode) {
            target->decRefCnt();
        }
        utu->decRefCnt();
        throw;
    }
    // The swap waits until the remapping is complete, since remapThrough reads the old map
    // throughout. The new map is private, hence the cleared flag.
    if (target != toUnicode) {
        toUnicode->decRefCnt();
        toUnicode = target;
        toUnicodeShared = 0;
    }
    utu->decRefCnt();
}

// Maps the first code point of each of toUnicode's codes below len through
// utu into target (which is toUnicode or a map of zeros or a copy).
void GfxCIDFont::remapThrough(CharCodeToUnicode *utu, CharCodeToUnicode *target, CharCode len) {
    Unicode u[maxUnicodeString], u2[maxUnicodeString];
    // nextStoredCode skips empty pages, so a sparse map with large codes is not walked code by
    // code. Writing to the map being read is fine: only the code just read is replaced, and len
    // was fixed beforehand.
    for (CharCode c = toUnicode->nextStoredCode(0); c < len; c = toUnicode->nextStoredCode(c + 1)) {
        int n = toUnicode->mapToUnicode(c, u, maxUnicodeString);
        if (n <= 0) {
            continue;
        }
        int n2 = utu->mapToUnicode(u[0], u2, maxUnicodeString);
        if (n2 > 0) {
            target->setMapping(c, u2, n2);
        } else if (target != toUnicode) {
            // Carries over a mapping that utu does not change. A table of zeros needs it; in a
            // copy it rewrites the same value.
            target->setMapping(c, u, n);
        }
    }
}

// Ranges are kept in document order and are not merged, because with overlaps the first range
// decides, and the index identifies a range by its position.
void GfxCIDFont::addWidthRange(CID first, CID last, double width) {
    if (nWidthRanges == widthRangesSize) {
        widthRangesSize += 16;
        widthRanges = (GfxFontCIDWidthExcep *)greallocn(widthRanges, widthRangesSize,
                                                        sizeof(GfxFontCIDWidthExcep));
    }
    widthRanges[nWidthRanges].first = first;
    widthRanges[nWidthRanges].last = last;
    widthRanges[nWidthRanges].width = width;
    ++nWidthRanges;
}

// The values arrive in the order of a W2 entry: vertical advance, then the x and y of the vertical
// origin.
void GfxCIDFont::addVerticalRange(CID first, CID last, double height, double vx, double vy) {
    if (nVerticalRanges == verticalRangesSize) {
        verticalRangesSize += 16;
        verticalRanges = (GfxFontCIDWidthExcepV *)greallocn(verticalRanges, verticalRangesSize,
                                                            sizeof(GfxFontCIDWidthExcepV));
    }
    GfxFontCIDWidthExcepV *r = &verticalRanges[nVerticalRanges++];
    r->first = first;
    r->last = last;
    r->height = height;
    r->vx = vx;
    r->vy = vy;
}

void GfxCIDFont::readWidths(Dict *desFontDict) {
    Object obj;
    ObjectGuard objGuard(&obj);
    // Width of every CID that W does not cover; 1.0, a full em, when DW is missing as well.
    if (desFontDict->lookup("DW", &obj, 0)->isNumber()) {
        defaultWidth = obj.getNumber() * 0.001;
    }
    obj.free();

    if (desFontDict->lookup("W", &obj, 0)->isArray()) {
        readCIDMetricsArray(
            obj.getArray(), 1, "Bad widths array in Type 0 font",
            [this](CID first, CID last, const double *v) { addWidthRange(first, last, v[0]); });
    }
    obj.free();

    // Built after the last range has been added. With no ranges the index is empty and every
    // lookup gives the default.
    buildRangeIndex(&widthIndex, widthRanges, nWidthRanges);
}

void GfxCIDFont::readVerticalMetrics(Dict *desFontDict) {
    Object obj;
    ObjectGuard objGuard(&obj);
    // Both numbers or nothing: [880 -1000] sets the origin to 0.88 and the advance to -1, which
    // are also the defaults.
    if (desFontDict->lookup("DW2", &obj, 0)->isArray() && obj.getArray()->getLength() == 2) {
        Object elem;
        ObjectGuard elemGuard(&elem);
        if (obj.getArray()->get(0, &elem, 0)->isNumber()) {
            defaultOriginY = elem.getNumber() * 0.001;
        }
        elem.free();
        if (obj.getArray()->get(1, &elem, 0)->isNumber()) {
            defaultHeight = elem.getNumber() * 0.001;
        }
        elem.free();
    }
    obj.free();

    if (desFontDict->lookup("W2", &obj, 0)->isArray()) {
        readCIDMetricsArray(obj.getArray(), 3, "Bad widths (W2) array in Type 0 font",
                            [this](CID first, CID last, const double *v) {
                                addVerticalRange(first, last, v[0], v[1], v[2]);
                            });
    }
    obj.free();

    // From here getVerticalMetrics finds its entry by binary search instead of scanning the ranges
    // for every character.
    buildRangeIndex(&verticalIndex, verticalRanges, nVerticalRanges);
}

// Derives the Unicode values from the embedded program's own cmap. Whenever it finds nothing
// usable toUnicode stays null, and readUnicodeMap goes on to the ToUnicode stream.
void GfxCIDFont::readTrueTypeUnicodeMapping(XRef *xref) {
    if (embFontID.num < 0 || type == gfxFontCIDFontType2OpenType) {
        return;
    }
    int len;
    char *buf = readEmbFontFile(xref, &len);
    if (!buf) {
        return;
    }
    // Declared before the try block, so both the handler and the normal path can free whatever has
    // been made.
    FoFiTrueType *ff = nullptr;
    Unicode *gidToUnicode = nullptr;
    Unicode *cidToUnicode = nullptr;
    try {
        ff = FoFiTrueType::make(buf, len, 0);
        if (ff) {
            mapTrueTypeUnicode(ff, &gidToUnicode, &cidToUnicode);
        }
    } catch (GMemException &) {
        gfree(cidToUnicode);
        gfree(gidToUnicode);
        delete ff;
        gfree(buf);
        throw;
    }
    gfree(cidToUnicode);
    gfree(gidToUnicode);
    delete ff;
    gfree(buf);
}

// The tables it allocates are handed out at once, for the caller to free on
// every path.
void GfxCIDFont::mapTrueTypeUnicode(FoFiTrueType *ff, Unicode **gidToUnicodeOut,
                                    Unicode **cidToUnicodeOut) {
    // Turns the cmap round, from Unicode-to-glyph into glyph-to-Unicode, and then reads it through
    // the CID-to-glyph table. The first Unicode cmap of the program is used.
    int cmap = -1;
    for (int i = 0; i < ff->getNumCmaps(); ++i) {
        int platform = ff->getCmapPlatform(i);
        int enc = ff->getCmapEncoding(i);
        if ((platform == 3 && enc == 1) || (platform == 0 && enc >= 0 && enc <= 4)) {
            cmap = i;
            break;
        }
    }
    int nGlyphs = ff->getNumGlyphs();
    if (cmap < 0 || nGlyphs <= 0) {
        return;
    }
    Unicode *gidToUnicode = *gidToUnicodeOut = (Unicode *)gmallocn(nGlyphs, sizeof(Unicode));
    memset(gidToUnicode, 0, nGlyphs * sizeof(Unicode));
    int any = 0;
    // If several code points share a glyph, the highest wins, as later ones overwrite: with U+0020
    // and U+00A0 on glyph 3, glyph 3 gives U+00A0.
    for (int u = 1; u <= 0xffff; ++u) {
        int gid = ff->mapCodeToGID(cmap, u);
        // Glyph 0 stands for "missing" and would collect a meaningless value; numbers beyond the
        // glyph count would fall outside the table.
        if (gid > 0 && gid < nGlyphs) {
            gidToUnicode[gid] = (Unicode)u;
            any = 1;
        }
    }
    // A map full of zeros would block the better sources that readUnicodeMap tries next.
    if (!any) {
        return;
    }
    Unicode *cidToUnicode = *cidToUnicodeOut = (Unicode *)gmallocn(65536, sizeof(Unicode));
    for (int c = 0; c < 65536; ++c) {
        // A CID beyond the table, or any CID without a table, is its own glyph number.
        int gid = (cidToGID && c < cidToGIDLen) ? cidToGID[c] : c;
        cidToUnicode[c] = (gid >= 0 && gid < nGlyphs) ? gidToUnicode[gid] : 0;
    }
    // The map keeps a copy, so the caller can free both tables.
    toUnicode = CharCodeToUnicode::make16BitToUnicode(cidToUnicode);
}

int GfxCIDFont::getWMode() {
    // Horizontal when no CMap could be read, which is the state of a font whose build failed.
    return cMap ? cMap->getWMode() : 0;
}

int GfxCIDFont::getNextChar(char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen,
                            double *dx, double *dy, double *ox, double *oy) {
    // Without a CMap one byte is consumed and nothing shown, which keeps a caller's loop moving.
    if (!cMap) {
        *code = 0;
        *uLen = 0;
        *dx = *dy = *ox = *oy = 0;
        return 1;
    }
    CharCode c;
    int n;
    // Gives the CID and also the raw code c with its length n. The caller receives the CID as
    // code; c serves only for a Unicode lookup by character code.
    CID cid = cMap->getCID(s, len, &c, &n);
    *code = cid;
    *uLen = 0;
    if (toUnicode) {
        *uLen = toUnicode->mapToUnicode(toUnicodeByCode ? c : cid, u, uSize);
    }
    // A last resort that the configuration can switch on: the CID stands in as the character.
    // uSize guards the write to u[0].
    if (*uLen == 0 && uSize > 0 && mapUnknownCharNames) {
        u[0] = cid;
        *uLen = 1;
    }
    // In vertical writing the pen moves along y, usually by a negative amount, and ox, oy shift
    // the glyph from its horizontal to its vertical origin.
    if (cMap->getWMode()) {
        double h, vx, vy;
        getVerticalMetrics(cid, &h, &vx, &vy);
        *dx = 0;
        *dy = h;
        *ox = vx;
        *oy = vy;
    } else {
        *dx = getHorizontalMetrics(cid);
        *dy = *ox = *oy = 0;
    }
    // A caller stepping through a string must get ahead by at least one byte, even if the CMap
    // consumed none.
    return n < 1 ? 1 : n;
}

double GfxCIDFont::getHorizontalMetrics(CID cid) {
    // The index gives the position in widthRanges of the first range that holds the CID.
    int i = widthIndex.find(cid);
    return i >= 0 ? widthRanges[i].width : defaultWidth;
}

void GfxCIDFont::getVerticalMetrics(CID cid, double *height, double *vx, double *vy) {
    // Without an entry the origin is centred over the glyph: a width of 1.0 gives vx 0.5, together
    // with the default height and y origin.
    int i = verticalIndex.find(cid);
    if (i >= 0) {
        *height = verticalRanges[i].height;
        *vx = verticalRanges[i].vx;
        *vy = verticalRanges[i].vy;
    } else {
        *height = defaultHeight;
        *vx = 0.5 * getHorizontalMetrics(cid);
        *vy = defaultOriginY;
    }
}

int64_t GfxCIDFont::getMemoryUsage() {
    // CMap and Unicode map are left out: those read from referenced streams are charged to
    // FontMapStore under entries of their own and would count twice. The range arrays count at
    // their allocated size.
    return (int64_t)sizeof(*this) + (int64_t)widthRangesSize * (int64_t)sizeof(*widthRanges) +
           (int64_t)verticalRangesSize * (int64_t)sizeof(*verticalRanges) +
           (int64_t)cidToGIDLen * (int64_t)sizeof(int) + widthIndex.getMemoryUsage() +
           verticalIndex.getMemoryUsage();
}

int GfxCIDFont::problematicForUnicode() {
    if (isSymbolFontName(baseFontName)) {
        return false;
    }
    // Relies on the composite types being contiguous in the enumeration.
    if (embFontID.num >= 0 && type >= gfxFontCIDFontType0 && type <= gfxFontCIDFontType2OpenType) {
        if (hasToUnicode) {
            return false;
        }
        // A known collection fixes the meaning of its CIDs, so its table makes up for a missing
        // ToUnicode stream.
        return !collectionMapUsed;
    }
    return !hasToUnicode;
}

CharCodeToUnicode *GfxCIDFont::getToUnicode() {
    // Null is possible here, since build may stop before any map is made.
    if (toUnicode) {
        toUnicode->incRefCnt();
    }
    return toUnicode;
}

GString *GfxCIDFont::getCollection() {
    return cMap ? cMap->getCollection() : nullptr;
}

//------------------------------------------------------------------------
// GfxFontDictEntry
//------------------------------------------------------------------------

GfxFontDictEntry::GfxFontDictEntry(Ref idA, Object *obj) : loaded(0), id(idA), font(nullptr) {
    // Keeps the value unresolved, so the entry stays small and the font dictionary is read only on
    // first use.
    obj->copy(&fontObj);
}

// The font is not deleted here: it belongs to the GfxFontDict or to the document's store.
GfxFontDictEntry::~GfxFontDictEntry() {
    fontObj.free();
}

// Called with null for a font that could not be built, so the failure is remembered and not tried
// again at each lookup. The dictionary object is no longer needed either way.
void GfxFontDictEntry::load(GfxFont *fontA) {
    loaded = 1;
    font = fontA;
    fontObj.free();
}

//------------------------------------------------------------------------
// GfxFontDict
//------------------------------------------------------------------------

GfxFontDict::GfxFontDict(XRef *xrefA, Ref *fontDictRef, Dict *fontDict)
    : xref(xrefA),
      store(nullptr),
      fonts(new GHash(1)),
      fontList(new GList()),
      heldFonts(new GList()),
      ownedFonts(new GList()) {
    // Records names and ids only; no font is read until load is called for its entry.
    for (int i = 0; i < fontDict->getLength(); ++i) {
        Object obj;
        ObjectGuard objGuard(&obj);
        fontDict->getValNF(i, &obj);
        Ref r;
        if (obj.isRef()) {
            r = obj.getRef();
        } else if (fontDictRef) {
            // Unique within the document: the key's position under the Font
            // dictionary's object number.
            r.num = i;
            long long gen = (long long)gfxFontSyntheticGen + fontDictRef->num;
            r.gen = gen > 0x7fffffff ? 0x7fffffff : (int)gen;
        } else {
            // Neither the font nor its dictionary has an object number, so the contents serve as
            // identity: equal font objects get equal ids.
            r.num = hashFontObject(&obj);
            r.gen = gfxFontSyntheticGen;
        }
        fonts->add(new GString(fontDict->getKey(i)), new GfxFontDictEntry(r, &obj));
        obj.free();
    }
}

GfxFontDict::~GfxFontDict() {
    // Each built font is in fontList and in exactly one of the other two lists. Those in
    // ownedFonts are deleted here, those in heldFonts only given back to the store.
    for (int i = 0; i < ownedFonts->getLength(); ++i) {
        delete (GfxFont *)ownedFonts->get(i);
    }
    if (heldFonts->getLength() > 0) {
        for (int i = 0; i < heldFonts->getLength(); ++i) {
            // The store belongs to the document's XRef, so this dictionary has to be destroyed
            // while that is still alive. A held font implies that store is set.
            store->releaseFont((GfxFont *)heldFonts->get(i));
        }
    }
    delete heldFonts;
    delete ownedFonts;
    delete fontList;
    GHashIter *iter;
    GString *key;
    void *val;
    fonts->startIter(&iter);
    while (fonts->getNext(&iter, &key, &val)) {
        delete (GfxFontDictEntry *)val;
    }
    delete fonts;
}

// Builds the font on first use. Null means either an unknown tag or a font that could not be
// built.
GfxFont *GfxFontDict::lookup(const char *tag) {
    GfxFontDictEntry *entry = (GfxFontDictEntry *)fonts->lookup(tag);
    if (!entry) {
        return nullptr;
    }
    load(tag, entry);
    return entry->font;
}

GfxFont *GfxFontDict::lookupByRef(Ref ref) {
    GHashIter *iter;
    GString *key;
    void *val;
    fonts->startIter(&iter);
    while (fonts->getNext(&iter, &key, &val)) {
        GfxFontDictEntry *entry = (GfxFontDictEntry *)val;
        // Compares the recorded ids, synthetic ones included, so fonts that do not match are not
        // loaded.
        if (entry->id.num == ref.num && entry->id.gen == ref.gen) {
            // The iteration ends early, so its state must be released by hand.
            fonts->killIter(&iter);
            load(key->getChars(), entry);
            return entry->font;
        }
    }
    return nullptr;
}

// Has to build every font, because only those that succeed are counted, and a font named by two
// tags counts once.
int GfxFontDict::getNumFonts() {
    loadAll();
    return fontList->getLength();
}

// The index follows the order of loading, and the list grows as fonts are looked up, so
// getNumFonts should be called first to see them all.
GfxFont *GfxFontDict::getFont(int i) {
    if (i < 0 || i >= fontList->getLength()) {
        return nullptr;
    }
    return (GfxFont *)fontList->get(i);
}

void GfxFontDict::loadAll() {
    GHashIter *iter;
    GString *key;
    void *val;
    fonts->startIter(&iter);
    while (fonts->getNext(&iter, &key, &val)) {
        load(key->getChars(), (GfxFontDictEntry *)val);
    }
}

// Settles an entry once: a font of this dictionary with the same reference, then the document's
// store, then a new font. A failed build leaves the entry loaded with a null font.
void GfxFontDict::load(const char *tag, GfxFontDictEntry *entry) {
    if (entry->loaded) {
        return;
    }
    if (entry->fontObj.isRef()) {
        // Two tags for one reference share the font, which is then listed and held only once,
        // matching the single release in the destructor.
        for (int i = 0; i < fontList->getLength(); ++i) {
            GfxFont *font = (GfxFont *)fontList->get(i);
            if (font->getID()->num == entry->id.num && font->getID()->gen == entry->id.gen) {
                entry->load(font);
                return;
            }
        }
    }
    // A font dictionary reached by reference is the same font wherever the
    // document names it: the document's store keeps the one built first.
    // The store is looked up once per dictionary: its lookup takes a lock
    // that every document shares.
    if (entry->fontObj.isRef() && !store) {
        store = FontMapStore::of(xref);
    }
    int shared = entry->fontObj.isRef() && store;
    GfxFont *font = shared ? store->holdFont(entry->id) : nullptr;
    if (font) {
        // holdFont has counted this dictionary as a holder, so the font goes into heldFonts to be
        // released later.
        fontList->append(font);
        heldFonts->append(font);
        entry->load(font);
        return;
    }
    Object obj;
    ObjectGuard objGuard(&obj);
    // Works for direct objects as well as references. The result is needed only while the font is
    // built.
    entry->fontObj.fetch(xref, &obj, 0);
    if (obj.isDict()) {
        font = GfxFont::makeFont(xref, tag, entry->id, obj.getDict());
        if (font->isOk()) {
            // The next line decides who owns the font. The store takes it when it is reached by
            // reference, the budget has room and no other thread was faster; otherwise it stays
            // with this dictionary and is deleted along with it.
            fontList->append(font);
            (shared && store->addFont(entry->id, font) ? heldFonts : ownedFonts)->append(font);
        } else {
            delete font;
            font = nullptr;
        }
    } else {
        error(errSyntaxError, -1, "font resource is not a dictionary");
    }
    obj.free();
    entry->load(font);
}

int GfxFontDict::hashFontObject(Object *obj) {
    // 31 bits, so that the result is a non-negative int and can serve as an object number.
    FNVHash h;
    hashFontObject1(obj, &h);
    return h.get31();
}

void GfxFontDict::hashFontObject1(Object *obj, FNVHash *h) {
    hashNestedFontObject(obj, h, 0);
}

namespace {

void hashInt32(FNVHash *h, int x) {
    // Unsigned, so the shifts are well defined for negative numbers. Feeding the bytes lowest
    // first gives the same hash on machines of either byte order.
    unsigned int u = (unsigned int)x;
    for (int i = 0; i < 4; ++i) {
        h->hash((char)(u & 0xff));
        u >>= 8;
    }
}

}  // namespace

// Each kind of object except a stream starts with a letter of its own, so that values with the
// same bytes, such as true and the integer 1, feed the hash differently.
void GfxFontDict::hashNestedFontObject(Object *obj, FNVHash *h, int depth) {
    switch (obj->getType()) {
        case objBoolean:
            h->hash('b');
            h->hash((char)(obj->getBoolean() ? 1 : 0));
            break;
        case objInteger:
            h->hash('i');
            hashInt32(h, obj->getInteger());
            break;
        case objReal: {
            h->hash('r');
            double r = obj->getReal();
            uint64_t bits;
            // The bit pattern is hashed, not a rounded text; memcpy is the defined way to get at
            // it.
            memcpy(&bits, &r, sizeof(bits));
            for (int i = 0; i < 8; ++i) {
                h->hash((char)(bits & 0xff));
                bits >>= 8;
            }
            break;
        }
        case objString:
            h->hash('s');
            h->hash(obj->getString()->getChars(), obj->getString()->getLength());
            break;
        case objName:
            h->hash('n');
            h->hash(obj->getName(), (int)strlen(obj->getName()));
            break;
        case objNull:
            h->hash('z');
            break;
        case objArray: {
            h->hash('a');
            Array *arr = obj->getArray();
            // The length separates nestings that hold the same values: [[1] 2] starts with the
            // length 2 and [[1 2]] with 1.
            hashInt32(h, arr->getLength());
            // Direct objects nest only as deep as the parser allows; the bound
            // guards objects built some other way.
            if (depth >= objectRecursionLimit) {
                break;
            }
            for (int i = 0; i < arr->getLength(); ++i) {
                Object elem;
                ObjectGuard elemGuard(&elem);
                // References are left unresolved and hashed as numbers. Following them could run
                // in circles, as PDF objects may refer back to each other.
                arr->getNF(i, &elem);
                hashNestedFontObject(&elem, h, depth + 1);
                elem.free();
            }
            break;
        }
        case objDictionary: {
            h->hash('d');
            Dict *dict = obj->getDict();
            hashInt32(h, dict->getLength());
            if (depth >= objectRecursionLimit) {
                break;
            }
            // Entries are taken in stored order, so two dictionaries with the same keys in a
            // different order usually hash differently.
            for (int i = 0; i < dict->getLength(); ++i) {
                const char *key = dict->getKey(i);
                h->hash(key, (int)strlen(key));
                Object val;
                ObjectGuard valGuard(&val);
                dict->getValNF(i, &val);
                hashNestedFontObject(&val, h, depth + 1);
                val.free();
            }
            break;
        }
        case objRef:
            h->hash('f');
            hashInt32(h, obj->getRefNum());
            hashInt32(h, obj->getRefGen());
            break;
        case objStream:
            break;
        default:
            h->hash('u');
            break;
    }
}
