/*
 * Holds the process-wide settings: built-in defaults come first, one configuration file is applied
 * on top of them, and getters and setters serve the result at run time. A configuration line is
 * split into tokens, its first token is looked up in a keyword table, and the row found either
 * stores the value through a member pointer or calls a handler. Parsing itself takes no lock, so
 * it belongs to construction, before other threads see the object. Later access uses one main
 * mutex for settings and tables, plus separate mutexes for the Unicode-map and CMap caches.
 */
#include "fonts/GlobalParams.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/GHash.h"
#include "base/GList.h"
#include "base/GMutex.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "fonts/BuiltinFontTables.h"
#include "fonts/CMap.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/FontEncodingTables.h"
#include "fonts/NameToCharCode.h"
#include "fonts/NameToUnicodeTable.h"
#include "fonts/SysFontList.h"
#include "fonts/UnicodeMap.h"
#include "fonts/UnicodeMapTables.h"
#include "fonts/UnicodeRemapping.h"
#include "pdf/Error.h"
#include "pdf/UTF8.h"

// The constructor does not set this pointer; whoever creates the configuration does. The
// destructor compares it with this to decide whether the error channel must be reset.
GlobalParams *globalParams = nullptr;

// Must name one of the resident maps built in the constructor, so that text output has an encoding
// even when no configuration file is found.
const char *GlobalParams::defaultTextEncoding = "Latin1";

// Included configuration files may nest this deep; an include cycle ends here.
static const int maxIncludeDepth = 16;

// Line buffers: a configuration line holds at most 510 bytes and its end, a
// glyph-name file line at most 255 bytes.
static const int configLineSize = 512;
// Includes the terminating null, hence the 255 bytes above. The full size is passed to getLine,
// whereas the configuration reader passes its buffer size less one.
static const int nameToUnicodeLineSize = 256;

//------------------------------------------------------------------------
// PSFontParam16
//------------------------------------------------------------------------

PSFontParam16::PSFontParam16(GString *pdfFontNameA, int wModeA, GString *psFontNameA,
                             GString *encodingA)
    : pdfFontName(pdfFontNameA), wMode(wModeA), psFontName(psFontNameA), encoding(encodingA) {}

// The object owns its three strings: the constructor keeps the pointers without copying, so it
// must be given fresh strings, as parsePSFontParam16 does.
PSFontParam16::~PSFontParam16() {
    delete pdfFontName;
    delete psFontName;
    delete encoding;
}

//------------------------------------------------------------------------
// helpers
//------------------------------------------------------------------------

namespace {

// The Unicode-map cache calls this on a miss while its own mutex is held and
// the main one is not, as the lock order requires.
FILE *openUnicodeMapFile(void *data, GString *encodingName) {
    // data is the GlobalParams that was passed to the UnicodeMapCache constructor together with
    // this function. getUnicodeMapFile locks the main mutex, so the order is cache mutex first,
    // main mutex second; code that took them the other way round could deadlock.
    return ((GlobalParams *)data)->getUnicodeMapFile(encodingName);
}

// Deletes the values and then the hash. The keys are left to the hash: tables whose keys are
// allocated strings are created with GHash(1), while the resident maps use GHash() because their
// keys belong to the maps.
void deleteGStringValues(GHash *hash) {
    GHashIter *iter;
    GString *key;
    void *val;
    hash->startIter(&iter);
    while (hash->getNext(&iter, &key, &val)) {
        delete (GString *)val;
    }
    delete hash;
}

// The list stores bare pointers, so its strings have to go before the list itself. The list must
// not be null.
void deleteGStringList(GList *list) {
    for (int i = 0; i < list->getLength(); ++i) {
        delete (GString *)list->get(i);
    }
    delete list;
}

// The elements are void pointers to the list, so the caller names the type whose destructor must
// run. A wrong T still compiles but is undefined behaviour.
template <class T>
void deleteObjectList(GList *list) {
    for (int i = 0; i < list->getLength(); ++i) {
        delete (T *)list->get(i);
    }
    delete list;
}

// appendToPath extends the string it is given and returns that same string, so the one from
// getHomeDir becomes the result and the caller owns it. With the home directory /home/u, ".varn"
// gives "/home/u/.varn".
GString *homeFile(const char *name) {
    return appendToPath(getHomeDir(), name);
}

// Opens dir/name for each directory in turn; the first that opens wins.
FILE *openInDirs(GList *dirs, GString *name) {
    for (int i = 0; i < dirs->getLength(); ++i) {
        // A copy, because appendToPath changes its argument and the configured directory has to
        // stay as it is for the next lookup.
        GString *path = new GString((GString *)dirs->get(i));
        appendToPath(path, name->getChars());
        FILE *f = openFile(path->getChars(), "r");
        delete path;
        if (f) {
            return f;
        }
    }
    return nullptr;
}

// The result is borrowed from the list. There is no range check, so callers test the token count
// first.
GString *tokenAt(GList *tokens, int i) {
    return (GString *)tokens->get(i);
}

// Only the characters 0-9 and those in extra, after an optional leading
// '-' when allowSign.
int hasOnlyDigits(GString *tok, int allowSign, const char *extra) {
    // This filters characters and does not parse: an empty token, a lone "-" with allowSign and
    // "1.2.3" with extra "." get through. Callers that go on to convert the token test for an
    // empty one themselves.
    int i = (allowSign && tok->getLength() > 0 && tok->getChar(0) == '-') ? 1 : 0;
    for (; i < tok->getLength(); ++i) {
        char c = tok->getChar(i);
        // strchr also finds the null that ends extra, so without the test of c an embedded null
        // byte would count as an allowed character.
        if (!(c >= '0' && c <= '9') && !(c && strchr(extra, c))) {
            return 0;
        }
    }
    return 1;
}

// Decimal conversions that do not depend on the process locale.  A text that
// holds no number at all ("-", ".") converts to 0, as strtol and strtod do;
// a value out of range is refused (0) rather than silently wrapped.
int convertInteger(GString *tok, int *val) {
    const char *first = tok->getChars();
    const char *last = first + tok->getLength();
    int v = 0;
    // from_chars accepts a leading '-' but neither '+' nor white space, and stops at the first
    // character that does not fit. Callers have already filtered the token with hasOnlyDigits, so
    // for "-25" nothing is left over.
    std::from_chars_result r = std::from_chars(first, last, v);
    // A token such as "99999999999" ends here; *val is not written, and the setting keeps its
    // earlier value.
    if (r.ec == std::errc::result_out_of_range) {
        return 0;
    }
    *val = r.ec == std::errc() ? v : 0;
    return 1;
}

int convertNumber(GString *tok, double *val) {
    const char *first = tok->getChars();
    const char *last = first + tok->getLength();
    double v = 0;
    // The fixed format knows no exponent. Parsing stops where the number ends, so "1.2.3", which
    // passes the digit filter, converts to 1.2.
    std::from_chars_result r = std::from_chars(first, last, v, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) {
        return 0;
    }
    *val = r.ec == std::errc() ? v : 0.0;
    return 1;
}

// strtol for the unchecked paper dimensions, held within int.
int clampedInteger(GString *tok) {
    // strtol stops at the first unusable character: "12pt" gives 12 and "abc" gives 0. Where long
    // is wider than int the tests below do the clamping, so 3000000000 becomes INT_MAX; where both
    // have the same width strtol has already limited the value.
    long v = strtol(tok->getChars(), nullptr, 10);
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return (int)v;
}

// Sizes are in points, 72 to the inch: letter is 612 / 72 = 8.5 by 792 / 72 = 11 inches. The -1
// pair of "match" is stored like any other size, so users of the paper size must expect negative
// values.
struct PaperSize {
    const char *name;
    int width;
    int height;
};

// clang-format off
const PaperSize paperSizes[] = {
    {"match", -1, -1}, {"letter", 612, 792}, {"legal", 612, 1008},
    {"A4", 595, 842},  {"A3", 842, 1190},
};
// clang-format on

const PaperSize *findPaperSize(const char *name) {
    // The comparison is exact and respects case: "A4" is found, "a4" is not.
    for (const PaperSize &p : paperSizes) {
        if (!strcmp(name, p.name)) {
            return &p;
        }
    }
    return nullptr;
}

// A value name of a multiple-choice setting; each list ends with a null name.
struct ChoiceName {
    const char *name;
    // An enumerator held as an int, since the setting fields are ints that a keyword row can point
    // at. Getters such as getPSLevel cast the value back to its enum.
    int value;
};

// clang-format off
const ChoiceName psLevelNames[] = {
    {"level1", psLevel1},         {"level1sep", psLevel1Sep}, {"level2", psLevel2},
    {"level2gray", psLevel2Gray}, {"level2sep", psLevel2Sep}, {"level3", psLevel3},
    {"level3gray", psLevel3Gray}, {"level3Sep", psLevel3Sep}, {nullptr, 0},
};
const ChoiceName textEOLNames[] = {
    {"unix", textEOLUnix}, {"dos", textEOLDos}, {"mac", textEOLMac}, {nullptr, 0},
};
// This is not a yes/no setting although it takes those words: "cad" is a third value, so the field
// holds a mode and must not be tested as a flag.
const ChoiceName strokeAdjustNames[] = {
    {"no", strokeAdjustOff}, {"yes", strokeAdjustNormal}, {"cad", strokeAdjustCAD}, {nullptr, 0},
};
const ChoiceName screenTypeNames[] = {
    {"dispersed", screenDispersed}, {"clustered", screenClustered},
    {"stochasticClustered", screenStochasticClustered}, {nullptr, 0},
};

// Commands of older configuration formats, with the hint given after the
// unknown-command report.
const struct {
    // Consulted only after findKeyword has failed. A name that also had a row in the keyword table
    // would never show its hint.
    const char *name;
    const char *hint;
} obsoleteCommands[] = {
    {"displayFontX", "Varn no longer supports X fonts"},
    {"displayNamedCIDFontX", "Varn no longer supports X fonts"},
    {"displayCIDFontX", "Varn no longer supports X fonts"},
    {"enableT1lib", "Varn no longer uses t1lib"},
    {"t1libControl", "The t1libControl and freetypeControl options have been replaced by the "
                     "enableT1lib, enableFreeType, and antialias options"},
    {"freetypeControl", "The t1libControl and freetypeControl options have been replaced by the "
                        "enableT1lib, enableFreeType, and antialias options"},
    {"fontpath", "The config file format has changed since Varn 0.9x"},
    {"fontmap", "The config file format has changed since Varn 0.9x"},
};
// clang-format on

int lookupChoice(const ChoiceName *choices, GString *name, int *value) {
    // *value is written only on a match, so callers may pass an uninitialised int and must test
    // the result before using it.
    for (const ChoiceName *c = choices; c->name; ++c) {
        if (!name->cmp(c->name)) {
            *value = c->value;
            return 1;
        }
    }
    return 0;
}

// Makes new strings, because the tokens of a line are deleted as soon as it has been applied.
// first skips the keyword and any fixed arguments: for "zoomValues 50 100" and first 1 the copy
// holds "50" and "100".
GList *copyTokens(GList *tokens, int first) {
    GList *copy = new GList();
    for (int i = first; i < tokens->getLength(); ++i) {
        copy->append(new GString(tokenAt(tokens, i)));
    }
    return copy;
}

}  // namespace

// Accepts a name only if it can serve as a single path component: not null, not empty, no leading
// '.', no '/' and no null byte. This keeps names taken from a document, such as "../x" or "a/b",
// inside the configured directories. A null byte is refused because the path would end there when
// opened as a C string and so name a different file. "Identity-H" passes.
int GlobalParams::isSafeResourceName(GString *name) {
    if (!name || name->getLength() == 0 || name->getChar(0) == '.') {
        return 0;
    }
    for (int i = 0; i < name->getLength(); ++i) {
        if (name->getChar(i) == '/' || name->getChar(i) == '\0') {
            return 0;
        }
    }
    return 1;
}

//------------------------------------------------------------------------
// the keyword table
//------------------------------------------------------------------------

// One line being applied.
struct GlobalParams::ConfigLine {
    // Borrowed, like fileName: parseLineNested deletes the tokens once the keyword has been
    // applied, so a handler must copy whatever it keeps.
    GList *tokens;  // GString, the keyword first
    GString *fileName;
    int line;
    // 0 for the top file and for parseLine, one more for each level of include; parseInclude holds
    // it against maxIncludeDepth.
    int includeDepth;

    // The keyword counts too: "psLZW yes" has 2 tokens, so handlers compare with the number of
    // arguments plus one.
    int count() { return tokens->getLength(); }
    GString *token(int i) { return tokenAt(tokens, i); }
};

// The kind tells applyKeyword which member pointer of the row to follow and what to do with the
// arguments. The pointer it needs must have been filled by the row's constructor, as applyKeyword
// does not test it for null.
enum KeywordKind {
    kwYesNo,        // "yes" or "no" into an int
    kwInteger,      // an int
    kwNumber,       // a double
    kwString,       // a GString replacing the old one
    kwChoice,       // one of a list of names, stored as its value
    kwHashReplace,  // key and file name; replaces the key's earlier file
    kwHashAdd,      // key and value; a later pair shadows an earlier one
    kwListAppend,   // one value appended to a list
    kwCommand       // a handler of its own
};

// Ties a keyword to the place its value goes to. Each constructor fills just the pointers its kind
// needs and leaves the others null. The overloads tell the fields apart by type, so the table
// states the kind only where one type serves two kinds: int for yes/no or a number, a hash for
// replacing or adding.
struct GlobalParams::KeywordRow {
    const char *keyword;
    KeywordKind kind;
    const char *msgName;  // the name reports use
    // Pointers to members, not addresses, so that one static table works for whichever
    // GlobalParams object applies a row.
    int GlobalParams::*intField = nullptr;
    double GlobalParams::*doubleField = nullptr;
    GString *GlobalParams::*stringField = nullptr;
    GHash *GlobalParams::*hashField = nullptr;
    GList *GlobalParams::*listField = nullptr;
    const ChoiceName *choices = nullptr;
    ConfigCommand command = nullptr;

    // yes/no and integer settings
    constexpr KeywordRow(const char *kw, KeywordKind k, int GlobalParams::*f,
                         const char *msg = nullptr)
        : keyword(kw), kind(k), msgName(msg ? msg : kw), intField(f) {}
    constexpr KeywordRow(const char *kw, double GlobalParams::*f)
        : keyword(kw), kind(kwNumber), msgName(kw), doubleField(f) {}
    constexpr KeywordRow(const char *kw, GString *GlobalParams::*f)
        : keyword(kw), kind(kwString), msgName(kw), stringField(f) {}
    // choices must end with a null name, because lookupChoice walks the list until it meets one.
    constexpr KeywordRow(const char *kw, int GlobalParams::*f, const ChoiceName *c)
        : keyword(kw), kind(kwChoice), msgName(kw), intField(f), choices(c) {}
    constexpr KeywordRow(const char *kw, KeywordKind k, GHash *GlobalParams::*f)
        : keyword(kw), kind(k), msgName(kw), hashField(f) {}
    constexpr KeywordRow(const char *kw, GList *GlobalParams::*f)
        : keyword(kw), kind(kwListAppend), msgName(kw), listField(f) {}
    // A command row has no field of its own; the handler checks its argument count and reports its
    // own errors.
    constexpr KeywordRow(const char *kw, ConfigCommand c)
        : keyword(kw), kind(kwCommand), msgName(kw), command(c) {}
};

// Compares cmd with the rows in turn, respecting case, and returns the first match or null. One
// search per configuration line is cheap enough for a plain array. The array is static, so the
// returned pointer stays valid. A new setting needs a row here and a default in setDefaults or the
// constructor, or its field stays uninitialised when the configuration does not mention it.
const GlobalParams::KeywordRow *GlobalParams::findKeyword(GString *cmd) {
    typedef GlobalParams G;
    // clang-format off
    static const KeywordRow keywords[] = {
        // resources
        {"include",                     &G::parseInclude},
        {"nameToUnicode",               &G::parseNameToUnicode},
        {"cidToUnicode",                kwHashReplace, &G::cidToUnicodes},
        {"unicodeToUnicode",            kwHashReplace, &G::unicodeToUnicodes},
        {"unicodeMap",                  kwHashReplace, &G::unicodeMaps},
        {"cMapDir",                     &G::parseCMapDir},
        {"toUnicodeDir",                &G::toUnicodeDirs},
        {"unicodeRemapping",            &G::parseUnicodeRemapping},
        {"fontFile",                    kwHashAdd, &G::fontFiles},
        {"fontDir",                     &G::fontDirs},
        {"fontFileCC",                  kwHashAdd, &G::ccFontFiles},
        {"dropFont",                    &G::parseDropFont},
        // PostScript output
        {"psPaperSize",                 &G::parsePSPaperSize},
        {"psImageableArea",             &G::parsePSImageableArea},
        {"psCrop",                      kwYesNo, &G::psCrop},
        {"psShrinkLarger",              kwYesNo, &G::psShrinkLarger},
        {"psCenter",                    kwYesNo, &G::psCenter},
        {"psLZW",                       kwYesNo, &G::psLZW},
        {"psEmbedType1Fonts",           kwYesNo, &G::psEmbedType1, "psEmbedType1"},
        {"psEmbedTrueTypeFonts",        kwYesNo, &G::psEmbedTrueType, "psEmbedTrueType"},
        {"psEmbedCIDPostScriptFonts",   kwYesNo, &G::psEmbedCIDPostScript, "psEmbedCIDPostScript"},
        {"psEmbedCIDTrueTypeFonts",     kwYesNo, &G::psEmbedCIDTrueType, "psEmbedCIDTrueType"},
        {"psUseCropBoxAsPage",          kwYesNo, &G::psUseCropBoxAsPage},
        {"psExpandSmaller",             kwYesNo, &G::psExpandSmaller},
        {"psDuplex",                    kwYesNo, &G::psDuplex},
        {"psFontPassthrough",           kwYesNo, &G::psFontPassthrough},
        {"psPreload",                   kwYesNo, &G::psPreload},
        {"psOPI",                       kwYesNo, &G::psOPI},
        {"psASCIIHex",                  kwYesNo, &G::psASCIIHex},
        {"psUncompressPreloadedImages", kwYesNo, &G::psUncompressPreloadedImages},
        {"psRasterMono",                kwYesNo, &G::psRasterMono},
        {"psAlwaysRasterize",           kwYesNo, &G::psAlwaysRasterize},
        {"psNeverRasterize",            kwYesNo, &G::psNeverRasterize},
        {"psLevel",                     &G::psLevel, psLevelNames},
        {"psResidentFont",              kwHashAdd, &G::psResidentFonts},
        {"psResidentFont16",            &G::parsePSResidentFont16},
        {"psResidentFontCC",            &G::parsePSResidentFontCC},
        {"psMinLineWidth",              &G::psMinLineWidth},
        {"psRasterResolution",          &G::psRasterResolution},
        {"psRasterSliceSize",           kwInteger, &G::psRasterSliceSize},
        // text output
        {"textEncoding",                &G::textEncoding},
        {"textEOL",                     &G::textEOL, textEOLNames},
        {"textPageBreaks",              kwYesNo, &G::textPageBreaks},
        {"textKeepTinyChars",           kwYesNo, &G::textKeepTinyChars},
        {"mapNumericCharNames",         kwYesNo, &G::mapNumericCharNames},
        {"mapUnknownCharNames",         kwYesNo, &G::mapUnknownCharNames},
        {"mapExtTrueTypeFontsViaUnicode", kwYesNo, &G::mapExtTrueTypeFontsViaUnicode},
        {"useTrueTypeUnicodeMapping",   kwYesNo, &G::useTrueTypeUnicodeMapping},
        {"ignoreWrongSizeToUnicode",    kwYesNo, &G::ignoreWrongSizeToUnicode},
        {"separateRotatedText",         kwYesNo, &G::separateRotatedText},
        {"drawAnnotations",             kwYesNo, &G::drawAnnotations},
        {"drawFormFields",              kwYesNo, &G::drawFormFields},
        {"enableXFA",                   kwYesNo, &G::enableXFA},
        {"printCommands",               kwYesNo, &G::printCommands},
        {"printStatusInfo",             kwYesNo, &G::printStatusInfo},
        {"errQuiet",                    kwYesNo, &G::errQuiet},
        // viewer and rasteriser
        {"initialZoom",                 &G::initialZoom},
        {"initialDisplayMode",          &G::initialDisplayMode},
        {"initialSelectMode",           &G::initialSelectMode},
        {"defaultFitZoom",              kwInteger, &G::defaultFitZoom},
        {"initialSidebarWidth",         kwInteger, &G::initialSidebarWidth},
        {"zoomScaleFactor",             &G::parseZoomScaleFactor},
        {"zoomValues",                  &G::parseZoomValues},
        {"initialToolbarState",         kwYesNo, &G::initialToolbarState},
        {"initialSidebarState",         kwYesNo, &G::initialSidebarState},
        {"maxTileWidth",                kwInteger, &G::maxTileWidth},
        {"maxTileHeight",               kwInteger, &G::maxTileHeight},
        {"tileCacheSize",               kwInteger, &G::tileCacheSize},
        {"workerThreads",               kwInteger, &G::workerThreads},
        {"enableFreeType",              kwYesNo, &G::enableFreeType},
        {"antialias",                   kwYesNo, &G::antialias},
        {"vectorAntialias",             kwYesNo, &G::vectorAntialias},
        {"imageMaskAntialias",          kwYesNo, &G::imageMaskAntialias},
        {"disableFreeTypeHinting",      kwYesNo, &G::disableFreeTypeHinting},
        {"antialiasPrinting",           kwYesNo, &G::antialiasPrinting},
        {"enablePathSimplification",    kwYesNo, &G::enablePathSimplification},
        {"overprintPreview",            kwYesNo, &G::overprintPreview},
        {"reverseVideoInvertImages",    kwYesNo, &G::reverseVideoInvertImages},
        {"allowLinksToChangeZoom",      kwYesNo, &G::allowLinksToChangeZoom},
        {"strokeAdjust",                &G::strokeAdjust, strokeAdjustNames},
        {"screenType",                  &G::screenType, screenTypeNames},
        {"screenSize",                  kwInteger, &G::screenSize},
        {"screenDotRadius",             kwInteger, &G::screenDotRadius},
        {"screenGamma",                 &G::screenGamma},
        {"screenBlackThreshold",        &G::screenBlackThreshold},
        {"screenWhiteThreshold",        &G::screenWhiteThreshold},
        {"minLineWidth",                &G::minLineWidth},
        {"paperColor",                  &G::paperColor},
        {"matteColor",                  &G::matteColor},
        {"fullScreenMatteColor",        &G::fullScreenMatteColor},
        {"selectionColor",              &G::selectionColor},
        {"launchCommand",               &G::launchCommand},
        {"movieCommand",                &G::movieCommand},
        {"defaultPrinter",              &G::defaultPrinter},
        {"tabStateFile",                &G::tabStateFile},
        {"sessionFile",                 &G::sessionFile},
        {"saveSessionOnQuit",           kwYesNo, &G::saveSessionOnQuit},
        {"savePageNumbers",             kwYesNo, &G::savePageNumbers},
        {"debugLogFile",                &G::debugLogFile},
        {"bind",                        &G::parseBind},
        {"unbind",                      &G::parseUnbind},
        {"popupMenuCmd",                &G::parsePopupMenuCmd},
    };
    // clang-format on
    for (const KeywordRow &row : keywords) {
        if (!cmd->cmp(row.keyword)) {
            return &row;
        }
    }
    return nullptr;
}

//------------------------------------------------------------------------
// construction and destruction
//------------------------------------------------------------------------

GlobalParams::GlobalParams(const char *cfgFileName) {
    // The mutexes are created before anything that might lock them, and the destructor destroys
    // them last. They have default attributes, so a thread that already holds one must not lock it
    // again.
    pthread_mutex_init(&mutex, nullptr);
    pthread_mutex_init(&unicodeMapCacheMutex, nullptr);
    pthread_mutex_init(&cMapCacheMutex, nullptr);
    initBuiltinFontTables();

    // Walking down keeps the lowest code of a name that occurs twice.
    macRomanReverseMap = new NameToCharCode(256);
    // For a name at codes 40 and 200, 200 is entered first and 40 afterwards, and the later entry
    // counts. Codes with a null name in the table get no entry.
    for (int code = 255; code >= 0; --code) {
        if (macRomanEncoding[code]) {
            macRomanReverseMap->addStatic(macRomanEncoding[code], (unsigned int)code);
        }
    }

    baseDir = homeFile(".varn");
    configFileVars = new GHash(1);
    // A variable for the @"..." token form: @"${DATADIR}/x" becomes "./data/x" in tokenizeLine.
    configFileVars->add(new GString("DATADIR"), new GString("./data"));

    nameToUnicode = new NameToCharCode(nameToUnicodeTabLen);
    cidToUnicodes = new GHash(1);
    unicodeToUnicodes = new GHash(1);
    // Created without the argument 1, unlike its neighbours: the keys are the encoding names
    // inside the maps themselves, so the hash must not delete them.
    residentUnicodeMaps = new GHash();
    unicodeMaps = new GHash(1);
    cMapDirs = new GHash(1);
    toUnicodeDirs = new GList();
    unicodeRemapping = new UnicodeRemapping();
    fontFiles = new GHash(1);
    fontDirs = new GList();
    ccFontFiles = new GHash(1);
    psResidentFonts = new GHash(1);
    psResidentFonts16 = new GList();
    psResidentFontsCC = new GList();
    droppedFonts = new GHash(1);
    zoomValues = new GList();
    base14SysFonts = new GHash(1);
    sysFonts = new SysFontList();
    // Stays 0 until setupBaseFonts has run; before that findSystemFontFile searches the list
    // without scanning the system's fonts.
    sysFontsWanted = 0;
    // Needs zoomValues to exist, since it appends the default steps to that list, and must run
    // before the configuration is read so that the file can override it.
    setDefaults();

    keyBindings = new GList();
    // The defaults are in place before the file is read, so that bind lines can replace them and
    // unbind lines remove them.
    addDefaultKeyBindings(keyBindings);
    popupMenuCmds = new GList();

    // Fixed by the program: the tab-state and session files below have keywords that change them,
    // this one has none.
    pagesFile = homeFile(".varn.pages");
    tabStateFile = homeFile(".varn.tab-state");
    sessionFile = homeFile(".varn.session");

    errQuiet = 0;
    debugLogFile = nullptr;
    cidToUnicodeCache = new CharCodeToUnicodeCache(4);
    unicodeToUnicodeCache = new CharCodeToUnicodeCache(4);
    unicodeMapCache = new UnicodeMapCache(&openUnicodeMapFile, this);
    cMapCache = new CMapCache();

    // The table ends at a null name. Loading it ahead of the configuration lets nameToUnicode
    // files add to a table that is already filled.
    for (int i = 0; nameToUnicodeTab[i].name; ++i) {
        nameToUnicode->addStatic(nameToUnicodeTab[i].name, nameToUnicodeTab[i].u);
    }

    // These encodings need no file. getUnicodeMap looks here first, so a unicodeMap line that
    // reuses one of these names does not replace the resident map there.
    UnicodeMap *residentMaps[] = {
        new UnicodeMap("Latin1", 0, latin1UnicodeMapRanges, latin1UnicodeMapRangesLen),
        new UnicodeMap("ASCII7", 0, ascii7UnicodeMapRanges, ascii7UnicodeMapRangesLen),
        new UnicodeMap("Symbol", 0, symbolUnicodeMapRanges, symbolUnicodeMapRangesLen),
        new UnicodeMap("ZapfDingbats", 0, zapfDingbatsUnicodeMapRanges,
                       zapfDingbatsUnicodeMapRangesLen),
        new UnicodeMap("UTF-8", 1, &mapUTF8),
        new UnicodeMap("UCS-2", 1, &mapUCS2),
    };
    for (UnicodeMap *map : residentMaps) {
        residentUnicodeMaps->add(map->getEncodingName(), map);
    }

    // Comes after the tables, lists and caches have been created, because the keyword handlers
    // write straight into them.
    readConfigFile(cfgFileName);
    // The error channel keeps its own copy of the quiet setting.
    setErrorQuiet(errQuiet);
}

// Applies the first file that opens: the one named by the caller, then .varnrc in the home
// directory, then /etc/varnrc. They are alternatives and are not merged. If none opens, the
// defaults stand and nothing is reported.
void GlobalParams::readConfigFile(const char *cfgFileName) {
    FILE *f = nullptr;
    GString *fileName = nullptr;
    if (cfgFileName && cfgFileName[0]) {
        fileName = new GString(cfgFileName);
        f = openFile(cfgFileName, "r");
    }
    if (!f) {
        // fileName has to name the file actually read, since error reports quote it. It is null
        // here when the caller gave no name, which delete accepts.
        delete fileName;
        fileName = homeFile(".varnrc");
        f = openFile(fileName->getChars(), "r");
    }
    if (!f) {
        delete fileName;
        fileName = new GString("/etc/varnrc");
        f = openFile(fileName->getChars(), "r");
    }
    if (f) {
        parseFile(fileName, f);
        fclose(f);
    }
    delete fileName;
}

// Assigns the string fields without freeing what they held, so it may run only once for an object,
// from the constructor.
void GlobalParams::setDefaults() {
    psPaperWidth = 612;
    psPaperHeight = 792;
    psImageableLLX = psImageableLLY = 0;
    // The imageable area starts out as the whole page: 0, 0 to 612, 792. The handlers and setters
    // that change the paper size restore the same relation.
    psImageableURX = psPaperWidth;
    psImageableURY = psPaperHeight;
    psCrop = psShrinkLarger = psCenter = psLZW = 1;
    psEmbedType1 = psEmbedTrueType = psEmbedCIDPostScript = psEmbedCIDTrueType = 1;
    psUseCropBoxAsPage = psExpandSmaller = psDuplex = psFontPassthrough = psPreload = psOPI = 0;
    psASCIIHex = psUncompressPreloadedImages = psRasterMono = 0;
    psAlwaysRasterize = psNeverRasterize = 0;
    psLevel = psLevel2;
    psMinLineWidth = 0;
    psRasterResolution = 300;
    psRasterSliceSize = 20000000;

    textEncoding = new GString(defaultTextEncoding);
    textEOL = textEOLUnix;
    textPageBreaks = textKeepTinyChars = 1;
    mapNumericCharNames = 1;
    mapUnknownCharNames = 0;
    mapExtTrueTypeFontsViaUnicode = 1;
    useTrueTypeUnicodeMapping = ignoreWrongSizeToUnicode = separateRotatedText = 0;
    drawAnnotations = drawFormFields = enableXFA = 1;
    printCommands = printStatusInfo = 0;

    initialZoom = new GString("125");
    initialDisplayMode = new GString("continuous");
    initialSelectMode = new GString("linear");
    defaultFitZoom = initialSidebarWidth = 0;
    zoomScaleFactor = 1.0;
    static const char *const defaultZoomValues[] = {"25",  "50",  "75",  "100", "110", "125", "150",
                                                    "175", "200", "300", "400", "600", "800"};
    for (const char *z : defaultZoomValues) {
        zoomValues->append(new GString(z));
    }
    initialToolbarState = initialSidebarState = 1;
    maxTileWidth = maxTileHeight = 1500;
    tileCacheSize = 10;
    workerThreads = 1;
    enableFreeType = antialias = vectorAntialias = imageMaskAntialias = 1;
    disableFreeTypeHinting = antialiasPrinting = enablePathSimplification = 0;
    overprintPreview = reverseVideoInvertImages = 0;
    allowLinksToChangeZoom = 1;
    strokeAdjust = strokeAdjustNormal;
    screenType = screenUnset;
    screenSize = screenDotRadius = -1;
    screenGamma = 1.0;
    screenBlackThreshold = 0.0;
    screenWhiteThreshold = 1.0;
    minLineWidth = 0.0;
    paperColor = new GString("#ffffff");
    matteColor = new GString("#808080");
    fullScreenMatteColor = new GString("#000000");
    selectionColor = new GString("#8080ff");
    // Null means not configured. getStringLocked passes null on, so callers of getDefaultPrinter
    // have to expect it.
    launchCommand = movieCommand = defaultPrinter = nullptr;
    saveSessionOnQuit = savePageNumbers = 1;
}

// Nothing is locked here, so no other thread may be using the object any more. Pointers that were
// handed out without a copy, such as the resident font entries, end with it.
GlobalParams::~GlobalParams() {
    // Without a configuration the channel prints again.
    if (globalParams == this) {
        setErrorQuiet(0);
    }
    freeBuiltinFontTables();
    delete macRomanReverseMap;
    delete baseDir;
    freeTables();

    delete cidToUnicodeCache;
    delete unicodeToUnicodeCache;
    delete unicodeMapCache;
    delete cMapCache;

    pthread_mutex_destroy(&mutex);
    pthread_mutex_destroy(&unicodeMapCacheMutex);
    pthread_mutex_destroy(&cMapCacheMutex);
}

// Each table must be freed with the helper that matches what the constructor and the handlers
// stored in it; since the containers keep void pointers, the compiler cannot notice a mismatch.
void GlobalParams::freeTables() {
    deleteGStringValues(configFileVars);
    delete nameToUnicode;
    deleteGStringValues(cidToUnicodes);
    deleteGStringValues(unicodeToUnicodes);
    GHashIter *iter;
    GString *key;
    void *val;
    // The resident maps are deleted outright: the references handed out
    // must not outlive the configuration.
    residentUnicodeMaps->startIter(&iter);
    while (residentUnicodeMaps->getNext(&iter, &key, &val)) {
        delete (UnicodeMap *)val;
    }
    delete residentUnicodeMaps;
    deleteGStringValues(unicodeMaps);
    // Each value is itself a list of directory strings, one list per collection, so plain string
    // deletion would not do.
    cMapDirs->startIter(&iter);
    while (cMapDirs->getNext(&iter, &key, &val)) {
        deleteGStringList((GList *)val);
    }
    delete cMapDirs;
    deleteGStringList(toUnicodeDirs);
    delete unicodeRemapping;
    deleteGStringValues(fontFiles);
    deleteGStringList(fontDirs);
    deleteGStringValues(ccFontFiles);
    base14SysFonts->startIter(&iter);
    while (base14SysFonts->getNext(&iter, &key, &val)) {
        delete (Base14FontInfo *)val;
    }
    delete base14SysFonts;
    delete sysFonts;
    deleteGStringValues(psResidentFonts);
    deleteObjectList<PSFontParam16>(psResidentFonts16);
    deleteObjectList<PSFontParam16>(psResidentFontsCC);
    // The values are the number 1 and not pointers, so there is nothing to free for an entry.
    delete droppedFonts;
    deleteGStringList(zoomValues);
    deleteObjectList<KeyBinding>(keyBindings);
    deleteObjectList<PopupMenuCmd>(popupMenuCmds);
    delete pagesFile;

    delete textEncoding;
    delete initialZoom;
    delete initialDisplayMode;
    delete initialSelectMode;
    delete paperColor;
    delete matteColor;
    delete fullScreenMatteColor;
    delete selectionColor;
    // This field and the two after it may still be null, which delete accepts.
    delete launchCommand;
    delete movieCommand;
    delete defaultPrinter;
    delete tabStateFile;
    delete sessionFile;
    delete debugLogFile;
}

//------------------------------------------------------------------------
// configuration language: lines and tokens
//------------------------------------------------------------------------

void GlobalParams::parseFile(GString *fileName, FILE *f) {
    parseFileNested(fileName, f, 0);
}

// Reads f to its end and leaves closing it to the caller, as readConfigFile and parseInclude do.
// Each nesting level has its own line buffer on the stack: depths 0 to 16 make 17 levels of 512
// bytes, 8704 bytes at most.
void GlobalParams::parseFileNested(GString *fileName, FILE *f, int includeDepth) {
    char buf[configLineSize];
    int line = 1;
    // One byte short of the buffer: a longer physical line goes on as the
    // next logical line.
    while (getLine(buf, configLineSize - 1, f)) {
        parseLineNested(buf, fileName, line, includeDepth);
        // Counts the pieces read. After a physical line too long for the buffer, the numbers in
        // later reports are therefore higher than those of the file.
        ++line;
    }
}

// Applies a single line as though it stood in a top-level file, so an include in it may nest to
// the full depth. It takes no lock, like the rest of the parsing.
void GlobalParams::parseLine(char *buf, GString *fileName, int line) {
    parseLineNested(buf, fileName, line, 0);
}

// The line ends at its first CR or LF, so that a quote left open at the end
// of a line read from a file does not carry the line break into its value.
GList *GlobalParams::tokenizeLine(char *buf) {
    // Knows three token forms: a plain run up to white space, text in single or double quotes
    // taken as it stands, and @"..." with escapes and variables. The line fontFile "My Font"
    // @"${DATADIR}/a%"b" gives fontFile, then My Font, then ./data/a"b. buf is not modified, and
    // the caller owns the list and its strings.
    GList *tokens = new GList();
    char *p = buf;
    // strcspn also stops at the terminating null, so a buffer without a line break ends where its
    // string does.
    char *end = buf + strcspn(buf, "\r\n");
    while (true) {
        // The cast is needed because isspace is undefined for negative values, which bytes above
        // 127 have where char is signed.
        while (p < end && isspace((unsigned char)*p)) {
            ++p;
        }
        if (p >= end) {
            break;
        }
        GString *tok;
        if (*p == '"' || *p == '\'') {
            // Only the kind of quote that opened the token closes it, so 'a "b" c' keeps its inner
            // quotes. There is no escape in this form. Two quotes in a row give an empty token,
            // which the plain form cannot produce.
            char quote = *p++;
            char *start = p;
            while (p < end && *p != quote) {
                ++p;
            }
            tok = new GString(start, (int)(p - start));
            // p stands on the closing quote, or at the end of the line if the quote was left open.
            // No white space is required after it: "a"b yields two tokens, a and b.
            if (p < end) {
                ++p;
            }
        } else if (*p == '@' && p + 1 < end && p[1] == '"') {
            // Skips both the '@' and the quote. An '@' without a double quote right behind it does
            // not come here and is read as a plain token.
            p += 2;
            tok = new GString();
            while (p < end && *p != '"') {
                if (*p == '%') {
                    ++p;
                    // '%' takes the next character literally: %" gives a quote, %% a percent sign,
                    // %$ a dollar sign that starts no variable. As the last character of the line
                    // it stands for itself.
                    tok->append(p < end ? *p++ : '%');
                } else if (*p == '$' && p + 1 < end && p[1] == '{') {
                    // Skips "${". If the closing brace is missing, the rest of the line becomes
                    // the variable name.
                    p += 2;
                    char *start = p;
                    while (p < end && *p != '}') {
                        ++p;
                    }
                    GString *varName = new GString(start, (int)(p - start));
                    // Borrowed from the hash; append copies its text into the token, so the value
                    // must not be deleted here.
                    GString *value = (GString *)configFileVars->lookup(varName);
                    if (value) {
                        tok->append(value);
                    } else {
                        // An unknown variable adds nothing, and the text around it is kept:
                        // @"a${X}b" becomes ab.
                        error(errConfigError, -1, "Unknown config file variable '{0:t}'", varName);
                    }
                    delete varName;
                    if (p < end) {
                        ++p;
                    }
                } else {
                    tok->append(*p++);
                }
            }
            if (p < end) {
                ++p;
            }
        } else {
            char *start = p;
            // Quotes inside a plain token are ordinary characters, since only the first character
            // selects the form: a"b" is a single token.
            while (p < end && !isspace((unsigned char)*p)) {
                ++p;
            }
            tok = new GString(start, (int)(p - start));
        }
        tokens->append(tok);
    }
    return tokens;
}

void GlobalParams::parseLineNested(char *buf, GString *fileName, int line, int includeDepth) {
    // The whole line is split before it is recognised as a comment, so an unknown variable in a
    // line that starts with '#' is reported all the same.
    GList *tokens = tokenizeLine(buf);
    ConfigLine cl = {tokens, fileName, line, includeDepth};
    // A blank line has no tokens. Only a first token that begins with '#' makes a comment; a '#'
    // further along belongs to the arguments. The length test guards getChar(0), because a line
    // that starts with "" has an empty first token, which then goes on as an unknown command.
    if (cl.count() > 0 && !(cl.token(0)->getLength() > 0 && cl.token(0)->getChar(0) == '#')) {
        const KeywordRow *row = findKeyword(cl.token(0));
        if (row) {
            applyKeyword(row, &cl);
        } else {
            reportUnknownCommand(&cl);
        }
    }
    deleteGStringList(tokens);
}

// Carries out one recognised line. For the kinds handled here directly, a wrong argument count or
// an unusable value is reported and the setting keeps what it had. Strings are copied, because the
// tokens do not outlive the line.
void GlobalParams::applyKeyword(const KeywordRow *row, ConfigLine *cl) {
    switch (row->kind) {
        case kwYesNo:
            // The expression turns the row's member pointer into the address of this object's
            // field, so the parse functions can work with ordinary pointers.
            parseYesNo(row->msgName, &(this->*row->intField), cl->tokens, cl->fileName, cl->line);
            break;
        case kwInteger:
            parseInteger(row->msgName, &(this->*row->intField), cl->tokens, cl->fileName, cl->line);
            break;
        case kwNumber:
            parseFloat(row->msgName, &(this->*row->doubleField), cl->tokens, cl->fileName,
                       cl->line);
            break;
        case kwString:
            parseString(row->msgName, &(this->*row->stringField), cl->tokens, cl->fileName,
                        cl->line);
            break;
        case kwChoice: {
            int value;
            // The count has to be tested first: token(1) does not exist when the keyword stands
            // alone.
            if (cl->count() != 2 || !lookupChoice(row->choices, cl->token(1), &value)) {
                badCommand(row->msgName, cl);
                break;
            }
            this->*row->intField = value;
            break;
        }
        case kwHashReplace:
        case kwHashAdd: {
            if (cl->count() != 3) {
                badCommand(row->msgName, cl);
                break;
            }
            GHash *hash = this->*row->hashField;
            if (row->kind == kwHashReplace) {
                // remove gives back the old value, or null for a new key, which delete accepts.
                // kwHashAdd skips this step, so its earlier pairs stay in the table.
                delete (GString *)hash->remove(cl->token(1));
            }
            hash->add(new GString(cl->token(1)), new GString(cl->token(2)));
            break;
        }
        case kwListAppend:
            if (cl->count() != 2) {
                badCommand(row->msgName, cl);
                break;
            }
            (this->*row->listField)->append(new GString(cl->token(1)));
            break;
        case kwCommand:
            (this->*row->command)(cl);
            break;
    }
    // The quiet flag exists twice, here and in the error channel, and the two must agree. The
    // comparison picks out the row that points at errQuiet; rows without an int field hold null
    // and do not match. Passing it on at once silences or restores reports from the next line on.
    if (row->intField == &GlobalParams::errQuiet) {
        setErrorQuiet(errQuiet);
    }
}

void GlobalParams::reportUnknownCommand(ConfigLine *cl) {
    error(errConfigError, -1, "Unknown config file command '{0:t}' ({1:t}:{2:d})", cl->token(0),
          cl->fileName, cl->line);
    // The general report has gone out by now; an outdated name gets at most one further message
    // telling why.
    for (const auto &obsolete : obsoleteCommands) {
        if (!cl->token(0)->cmp(obsolete.name)) {
            error(errConfigError, -1, "{0:s}", obsolete.hint);
            break;
        }
    }
}

// Only reports. The caller still has to return or break before it touches a token that may not
// exist.
void GlobalParams::badCommand(const char *cmdName, ConfigLine *cl) {
    error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
          cl->fileName, cl->line);
}

//------------------------------------------------------------------------
// keyword handlers
//------------------------------------------------------------------------

void GlobalParams::parseInclude(ConfigLine *cl) {
    if (cl->count() != 2) {
        badCommand("include", cl);
        return;
    }
    GString *incFile = cl->token(1);
    // Tested before the file is opened. A file that includes itself is read at depths 0 to 16, and
    // the include line met at depth 16 is refused. Outer files stay open while an inner one is
    // read, so the limit also bounds the open file handles.
    if (cl->includeDepth >= maxIncludeDepth) {
        error(errConfigError, -1, "Config files included too deeply: '{0:t}' ({1:t}:{2:d})",
              incFile, cl->fileName, cl->line);
        return;
    }
    // The name is passed on as written, without regard to the folder of the including file.
    FILE *f = openFile(incFile->getChars(), "r");
    if (!f) {
        error(errConfigError, -1, "Couldn't find included config file: '{0:t}' ({1:t}:{2:d})",
              incFile, cl->fileName, cl->line);
        return;
    }
    parseFileNested(incFile, f, cl->includeDepth + 1);
    fclose(f);
}

void GlobalParams::parseNameToUnicode(ConfigLine *cl) {
    if (cl->count() != 2) {
        badCommand("nameToUnicode", cl);
        return;
    }
    // A line of the file holds a hexadecimal code and a glyph name: "0041 A" maps the name A to
    // 0x41, which is 65.
    GString *name = cl->token(1);
    FILE *f = openFile(name->getChars(), "r");
    if (!f) {
        error(errConfigError, -1, "Couldn't open 'nameToUnicode' file '{0:t}'", name);
        return;
    }
    char buf[nameToUnicodeLineSize];
    int line = 1;
    while (getLine(buf, nameToUnicodeLineSize, f)) {
        char *save = nullptr;
        // Runs of blanks count as one separator. The line break is in the separator set too, so it
        // cannot become part of the glyph name. Whatever follows the second token is ignored.
        char *codeTok = strtok_r(buf, " \t\r\n", &save);
        char *glyphTok = codeTok ? strtok_r(nullptr, " \t\r\n", &save) : nullptr;
        // Starting out equal to codeTok, codeEnd shows below whether strtoul consumed any digit.
        char *codeEnd = codeTok;
        unsigned long u = codeTok ? strtoul(codeTok, &codeEnd, 16) : 0;
        // A code that is not hexadecimal is as unusable as a missing one.
        if (glyphTok && codeEnd != codeTok) {
            nameToUnicode->add(glyphTok, (unsigned int)u);
        } else {
            // A bad line is reported and skipped, and reading goes on with the next one. An empty
            // line lands here as well, since it has no tokens.
            error(errConfigError, -1, "Bad line in 'nameToUnicode' file ({0:t}:{1:d})", name, line);
        }
        ++line;
    }
    fclose(f);
}

void GlobalParams::parseUnicodeRemapping(ConfigLine *cl) {
    if (cl->count() != 2) {
        badCommand("unicodeRemapping", cl);
        return;
    }
    unicodeRemapping->parseFile(cl->token(1));
}

void GlobalParams::parseCMapDir(ConfigLine *cl) {
    if (cl->count() != 3) {
        badCommand("cMapDir", cl);
        return;
    }
    // A collection may be given several directories, one per line. They collect in a list in file
    // order, which is also the order openInDirs tries them in.
    GList *dirs = (GList *)cMapDirs->lookup(cl->token(1));
    if (!dirs) {
        dirs = new GList();
        cMapDirs->add(new GString(cl->token(1)), dirs);
    }
    dirs->append(new GString(cl->token(2)));
}

void GlobalParams::parseDropFont(ConfigLine *cl) {
    if (cl->count() != 2) {
        badCommand("dropFont", cl);
        return;
    }
    // The hash serves as a set: a name maps to 1, and isDroppedFont tests for a value other than
    // 0. replace is used instead of add for the case that a name is given twice.
    droppedFonts->replace(new GString(cl->token(1)), 1);
}

// One argument is a paper name, two are width and height: "psPaperSize A4" sets 595 by 842,
// "psPaperSize 400 600" those numbers.
void GlobalParams::parsePSPaperSize(ConfigLine *cl) {
    int width, height;
    if (cl->count() == 2) {
        const PaperSize *size = findPaperSize(cl->token(1)->getChars());
        if (!size) {
            badCommand("psPaperSize", cl);
            return;
        }
        width = size->width;
        height = size->height;
    } else if (cl->count() == 3) {
        width = clampedInteger(cl->token(1));
        height = clampedInteger(cl->token(2));
    } else {
        badCommand("psPaperSize", cl);
        return;
    }
    psPaperWidth = width;
    psPaperHeight = height;
    // A new paper size makes the whole page imageable again, so a psImageableArea line has an
    // effect only when it comes after the last psPaperSize line.
    psImageableLLX = psImageableLLY = 0;
    psImageableURX = width;
    psImageableURY = height;
}

void GlobalParams::parsePSImageableArea(ConfigLine *cl) {
    if (cl->count() != 5) {
        badCommand("psImageableArea", cl);
        return;
    }
    // Read as left, bottom, right and top. The values are not compared with each other or with the
    // paper size.
    psImageableLLX = clampedInteger(cl->token(1));
    psImageableLLY = clampedInteger(cl->token(2));
    psImageableURX = clampedInteger(cl->token(3));
    psImageableURY = clampedInteger(cl->token(4));
}

void GlobalParams::parsePSResidentFont16(ConfigLine *cl) {
    parsePSFontParam16("psResidentFont16", psResidentFonts16, cl);
}

void GlobalParams::parsePSResidentFontCC(ConfigLine *cl) {
    parsePSFontParam16("psResidentFontCC", psResidentFontsCC, cl);
}

// Serves both 16-bit font keywords. After the keyword come the name to match, the writing mode as
// H or V, the PostScript font name and its encoding. The mode is stored as 0 for H and 1 for V,
// the numbering GfxFont::getWMode uses.
void GlobalParams::parsePSFontParam16(const char *cmdName, GList *fontList, ConfigLine *cl) {
    if (cl->count() != 5) {
        badCommand(cmdName, cl);
        return;
    }
    int wMode;
    if (!cl->token(2)->cmp("H")) {
        wMode = 0;
    } else if (!cl->token(2)->cmp("V")) {
        wMode = 1;
    } else {
        error(errConfigError, -1, "Bad wMode in {0:s} config file command ({1:t}:{2:d})", cmdName,
              cl->fileName, cl->line);
        return;
    }
    // PSFontParam16 takes over the new strings. Entries are appended and searched from the front,
    // so of two lines with the same name and mode the earlier one wins.
    fontList->append(new PSFontParam16(new GString(cl->token(1)), wMode, new GString(cl->token(3)),
                                       new GString(cl->token(4))));
}

void GlobalParams::parseZoomScaleFactor(ConfigLine *cl) {
    if (cl->count() != 2) {
        badCommand("zoomScaleFactor", cl);
        return;
    }
    GString *tok = cl->token(1);
    if (!tok->cmp("actual")) {
        // -1 stands for "actual". A number cannot collide with it, because the check below refuses
        // a minus sign.
        zoomScaleFactor = -1;
        return;
    }
    double val;
    if (tok->getLength() == 0 || !hasOnlyDigits(tok, 0, ".") || !convertNumber(tok, &val)) {
        badCommand("zoomScaleFactor", cl);
        return;
    }
    zoomScaleFactor = val;
}

void GlobalParams::parseZoomValues(ConfigLine *cl) {
    if (cl->count() < 2) {
        badCommand("zoomValues", cl);
        return;
    }
    // All values are checked before the old list is given up, so a bad one leaves the previous
    // list whole. A percent sign counts as bad: 125 is accepted, 125% is not.
    for (int i = 1; i < cl->count(); ++i) {
        if (!hasOnlyDigits(cl->token(i), 0, "")) {
            badCommand("zoomValues", cl);
            return;
        }
    }
    deleteGStringList(zoomValues);
    // Replaces the list and does not extend it: after "zoomValues 50 100" the default steps are
    // gone.
    zoomValues = copyTokens(cl->tokens, 1);
}

// Reads the key and the context from tokens 1 and 2, so the caller must have checked that there
// are at least three tokens. It reports its own errors; after a result of 0 the outputs must not
// be used.
int GlobalParams::parseBindingTarget(const char *cmdName, ConfigLine *cl, int *code, int *mods,
                                     int *context) {
    if (!parseKeyBindingKey(cl->token(1)->getChars(), code, mods)) {
        error(errConfigError, -1, "Bad key/modifier in '{0:s}' config file command ({1:t}:{2:d})",
              cmdName, cl->fileName, cl->line);
        return 0;
    }
    if (!parseKeyBindingContext(cl->token(2)->getChars(), context)) {
        error(errConfigError, -1, "Bad context in '{0:s}' config file command ({1:t}:{2:d})",
              cmdName, cl->fileName, cl->line);
        return 0;
    }
    return 1;
}

// Removes the first binding whose code, modifiers and context are all equal to those given. It
// returns straight after del, since the positions in the list have shifted by then. Finding
// nothing is not an error, so unbinding a free key does nothing.
void GlobalParams::removeKeyBinding(int code, int mods, int context) {
    for (int i = 0; i < keyBindings->getLength(); ++i) {
        KeyBinding *binding = (KeyBinding *)keyBindings->get(i);
        if (binding->code == code && binding->mods == mods && binding->context == context) {
            delete (KeyBinding *)keyBindings->del(i);
            return;
        }
    }
}

void GlobalParams::parseBind(ConfigLine *cl) {
    if (cl->count() < 4) {
        badCommand("bind", cl);
        return;
    }
    int code, mods, context;
    if (!parseBindingTarget("bind", cl, &code, &mods, &context)) {
        return;
    }
    // Dropping the old binding first makes bind a replacement, which is how a file overrides a
    // default key.
    removeKeyBinding(code, mods, context);
    // Tokens from 3 on are the commands; the count test above guarantees at least one.
    keyBindings->append(new KeyBinding(code, mods, context, copyTokens(cl->tokens, 3)));
}

void GlobalParams::parseUnbind(ConfigLine *cl) {
    if (cl->count() != 3) {
        badCommand("unbind", cl);
        return;
    }
    int code, mods, context;
    if (!parseBindingTarget("unbind", cl, &code, &mods, &context)) {
        return;
    }
    removeKeyBinding(code, mods, context);
}

void GlobalParams::parsePopupMenuCmd(ConfigLine *cl) {
    if (cl->count() < 3) {
        badCommand("popupMenuCmd", cl);
        return;
    }
    // Entries keep the order of the file, and their position is the index getPopupMenuCmd takes.
    popupMenuCmds->append(new PopupMenuCmd(new GString(cl->token(1)), copyTokens(cl->tokens, 2)));
}

//------------------------------------------------------------------------
// value rules
//------------------------------------------------------------------------

void GlobalParams::parseYesNo(const char *cmdName, int *flag, GList *tokens, GString *fileName,
                              int line) {
    // parseYesNo2 leaves the flag alone when it fails, so a line with another word, or with too
    // many, changes nothing.
    if (tokens->getLength() != 2 || !parseYesNo2(tokenAt(tokens, 1)->getChars(), flag)) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
    }
}

// Accepts exactly "yes" and "no" in lower case. For anything else it returns 0 and does not write
// *flag. Setters that take text, such as setAntialias, share it with the configuration.
int GlobalParams::parseYesNo2(const char *token, int *flag) {
    if (!strcmp(token, "yes")) {
        *flag = 1;
    } else if (!strcmp(token, "no")) {
        *flag = 0;
    } else {
        return 0;
    }
    return 1;
}

void GlobalParams::parseInteger(const char *cmdName, int *val, GList *tokens, GString *fileName,
                                int line) {
    // A null token stands for a wrong argument count, so that one test below covers the whole
    // line.
    GString *tok = tokens->getLength() == 2 ? tokenAt(tokens, 1) : nullptr;
    int v;
    // The order matters: null and empty tokens are ruled out before their characters are read, and
    // the digit filter comes before the conversion, which would take 12 from "12px". "-7" passes;
    // "99999999999" passes the filter but fails in convertInteger.
    if (!tok || tok->getLength() == 0 || !hasOnlyDigits(tok, 1, "") || !convertInteger(tok, &v)) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
        return;
    }
    *val = v;
}

void GlobalParams::parseFloat(const char *cmdName, double *val, GList *tokens, GString *fileName,
                              int line) {
    GString *tok = tokens->getLength() == 2 ? tokenAt(tokens, 1) : nullptr;
    double v;
    // Exponents and a plus sign do not pass the filter: "1e3" is refused, while "-0.5" and ".5"
    // are accepted.
    if (!tok || tok->getLength() == 0 || !hasOnlyDigits(tok, 1, ".") || !convertNumber(tok, &v)) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
        return;
    }
    *val = v;
}

void GlobalParams::parseString(const char *cmdName, GString **s, GList *tokens, GString *fileName,
                               int line) {
    if (tokens->getLength() != 2) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
        return;
    }
    // The old string is freed only after the count has been found right. The field may be null
    // here. An empty quoted argument sets an empty string, which is not the same as the null of an
    // unset field.
    delete *s;
    *s = new GString(tokenAt(tokens, 1));
}

//------------------------------------------------------------------------
// locked access helpers
//------------------------------------------------------------------------

int GlobalParams::getIntLocked(int *field) {
    // The locker releases the mutex when it goes out of scope, after the value has been copied. A
    // caller must not hold the main mutex already: it is not recursive, and locking it twice in
    // one thread can hang.
    GMutexLocker lock(&mutex);
    int val = *field;
    return val;
}

double GlobalParams::getDoubleLocked(double *field) {
    GMutexLocker lock(&mutex);
    double val = *field;
    return val;
}

// Takes the field's address, not its value: the pointer itself must be read
// under the lock, since a setter may free it meanwhile.
GString *GlobalParams::getStringLocked(GString **field) {
    GMutexLocker lock(&mutex);
    // The copy belongs to the caller, who must delete it; a field that was never set gives null.
    GString *s = *field ? new GString(*field) : nullptr;
    return s;
}

void GlobalParams::setIntLocked(int *field, int val) {
    GMutexLocker lock(&mutex);
    *field = val;
}

void GlobalParams::setDoubleLocked(double *field, double val) {
    GMutexLocker lock(&mutex);
    *field = val;
}

void GlobalParams::replaceStringLocked(GString **field, const char *val) {
    GString *s = new GString(val);  // first: a failed allocation keeps the old string
    GMutexLocker lock(&mutex);
    // Readers copy the string under this same mutex and keep no pointer to the old one, so it can
    // be freed here.
    delete *field;
    *field = s;
}

//------------------------------------------------------------------------
// scalar getters
//------------------------------------------------------------------------

// clang-format off
int GlobalParams::getPSPaperWidth() { return getIntLocked(&psPaperWidth); }
int GlobalParams::getPSPaperHeight() { return getIntLocked(&psPaperHeight); }
// The four edges are read under one lock, so they belong together. Separate getters could return a
// mix when another thread changes the area in between.
void GlobalParams::getPSImageableArea(int *llx, int *lly, int *urx, int *ury) {
    GMutexLocker lock(&mutex);
    *llx = psImageableLLX;
    *lly = psImageableLLY;
    *urx = psImageableURX;
    *ury = psImageableURY;
}
int GlobalParams::getPSCrop() { return getIntLocked(&psCrop); }
int GlobalParams::getPSUseCropBoxAsPage() { return getIntLocked(&psUseCropBoxAsPage); }
int GlobalParams::getPSExpandSmaller() { return getIntLocked(&psExpandSmaller); }
int GlobalParams::getPSShrinkLarger() { return getIntLocked(&psShrinkLarger); }
int GlobalParams::getPSCenter() { return getIntLocked(&psCenter); }
int GlobalParams::getPSDuplex() { return getIntLocked(&psDuplex); }
PSLevel GlobalParams::getPSLevel() {
    GMutexLocker lock(&mutex);
    PSLevel level = (PSLevel)psLevel;
    return level;
}
int GlobalParams::getPSEmbedType1() { return getIntLocked(&psEmbedType1); }
int GlobalParams::getPSEmbedTrueType() { return getIntLocked(&psEmbedTrueType); }
int GlobalParams::getPSEmbedCIDPostScript() { return getIntLocked(&psEmbedCIDPostScript); }
int GlobalParams::getPSEmbedCIDTrueType() { return getIntLocked(&psEmbedCIDTrueType); }
int GlobalParams::getPSFontPassthrough() { return getIntLocked(&psFontPassthrough); }
int GlobalParams::getPSPreload() { return getIntLocked(&psPreload); }
int GlobalParams::getPSOPI() { return getIntLocked(&psOPI); }
int GlobalParams::getPSASCIIHex() { return getIntLocked(&psASCIIHex); }
int GlobalParams::getPSLZW() { return getIntLocked(&psLZW); }
int GlobalParams::getPSUncompressPreloadedImages() {
    return getIntLocked(&psUncompressPreloadedImages);
}
double GlobalParams::getPSMinLineWidth() { return getDoubleLocked(&psMinLineWidth); }
double GlobalParams::getPSRasterResolution() { return getDoubleLocked(&psRasterResolution); }
int GlobalParams::getPSRasterMono() { return getIntLocked(&psRasterMono); }
int GlobalParams::getPSRasterSliceSize() { return getIntLocked(&psRasterSliceSize); }
int GlobalParams::getPSAlwaysRasterize() { return getIntLocked(&psAlwaysRasterize); }
int GlobalParams::getPSNeverRasterize() { return getIntLocked(&psNeverRasterize); }
TextEOLKind GlobalParams::getTextEOL() {
    GMutexLocker lock(&mutex);
    TextEOLKind eol = (TextEOLKind)textEOL;
    return eol;
}
int GlobalParams::getTextPageBreaks() { return getIntLocked(&textPageBreaks); }
int GlobalParams::getTextKeepTinyChars() { return getIntLocked(&textKeepTinyChars); }
int GlobalParams::getDefaultFitZoom() { return getIntLocked(&defaultFitZoom); }
double GlobalParams::getZoomScaleFactor() { return getDoubleLocked(&zoomScaleFactor); }
int GlobalParams::getInitialToolbarState() { return getIntLocked(&initialToolbarState); }
int GlobalParams::getInitialSidebarState() { return getIntLocked(&initialSidebarState); }
int GlobalParams::getInitialSidebarWidth() { return getIntLocked(&initialSidebarWidth); }
int GlobalParams::getMaxTileWidth() { return getIntLocked(&maxTileWidth); }
int GlobalParams::getMaxTileHeight() { return getIntLocked(&maxTileHeight); }
int GlobalParams::getTileCacheSize() { return getIntLocked(&tileCacheSize); }
int GlobalParams::getWorkerThreads() { return getIntLocked(&workerThreads); }
int GlobalParams::getEnableFreeType() { return getIntLocked(&enableFreeType); }
int GlobalParams::getDisableFreeTypeHinting() { return getIntLocked(&disableFreeTypeHinting); }
int GlobalParams::getAntialias() { return getIntLocked(&antialias); }
int GlobalParams::getVectorAntialias() { return getIntLocked(&vectorAntialias); }
int GlobalParams::getImageMaskAntialias() { return getIntLocked(&imageMaskAntialias); }
int GlobalParams::getAntialiasPrinting() { return getIntLocked(&antialiasPrinting); }
StrokeAdjustMode GlobalParams::getStrokeAdjust() {
    GMutexLocker lock(&mutex);
    StrokeAdjustMode mode = (StrokeAdjustMode)strokeAdjust;
    return mode;
}
ScreenType GlobalParams::getScreenType() {
    GMutexLocker lock(&mutex);
    ScreenType t = (ScreenType)screenType;
    return t;
}
int GlobalParams::getScreenSize() { return getIntLocked(&screenSize); }
int GlobalParams::getScreenDotRadius() { return getIntLocked(&screenDotRadius); }
double GlobalParams::getScreenGamma() { return getDoubleLocked(&screenGamma); }
double GlobalParams::getScreenBlackThreshold() { return getDoubleLocked(&screenBlackThreshold); }
double GlobalParams::getScreenWhiteThreshold() { return getDoubleLocked(&screenWhiteThreshold); }
double GlobalParams::getMinLineWidth() { return getDoubleLocked(&minLineWidth); }
int GlobalParams::getEnablePathSimplification() { return getIntLocked(&enablePathSimplification); }
int GlobalParams::getDrawAnnotations() { return getIntLocked(&drawAnnotations); }
int GlobalParams::getDrawFormFields() { return getIntLocked(&drawFormFields); }
int GlobalParams::getEnableXFA() { return getIntLocked(&enableXFA); }
int GlobalParams::getReverseVideoInvertImages() { return getIntLocked(&reverseVideoInvertImages); }
int GlobalParams::getAllowLinksToChangeZoom() { return getIntLocked(&allowLinksToChangeZoom); }
int GlobalParams::getMapNumericCharNames() { return getIntLocked(&mapNumericCharNames); }
int GlobalParams::getMapUnknownCharNames() { return getIntLocked(&mapUnknownCharNames); }
int GlobalParams::getMapExtTrueTypeFontsViaUnicode() {
    return getIntLocked(&mapExtTrueTypeFontsViaUnicode);
}
int GlobalParams::getUseTrueTypeUnicodeMapping() {
    return getIntLocked(&useTrueTypeUnicodeMapping);
}
int GlobalParams::getIgnoreWrongSizeToUnicode() { return getIntLocked(&ignoreWrongSizeToUnicode); }
int GlobalParams::getSeparateRotatedText() { return getIntLocked(&separateRotatedText); }
int GlobalParams::getSavePageNumbers() { return getIntLocked(&savePageNumbers); }
int GlobalParams::getSaveSessionOnQuit() { return getIntLocked(&saveSessionOnQuit); }
int GlobalParams::getPrintCommands() { return getIntLocked(&printCommands); }
int GlobalParams::getPrintStatusInfo() { return getIntLocked(&printStatusInfo); }

//------------------------------------------------------------------------
// string getters
//------------------------------------------------------------------------

GString *GlobalParams::getBaseDir() { return getStringLocked(&baseDir); }
GString *GlobalParams::getTextEncodingName() { return getStringLocked(&textEncoding); }
GString *GlobalParams::getInitialZoom() { return getStringLocked(&initialZoom); }
GString *GlobalParams::getInitialDisplayMode() { return getStringLocked(&initialDisplayMode); }
GString *GlobalParams::getInitialSelectMode() { return getStringLocked(&initialSelectMode); }
GString *GlobalParams::getPaperColor() { return getStringLocked(&paperColor); }
GString *GlobalParams::getMatteColor() { return getStringLocked(&matteColor); }
GString *GlobalParams::getFullScreenMatteColor() { return getStringLocked(&fullScreenMatteColor); }
GString *GlobalParams::getSelectionColor() { return getStringLocked(&selectionColor); }
GString *GlobalParams::getPagesFile() { return getStringLocked(&pagesFile); }
GString *GlobalParams::getTabStateFile() { return getStringLocked(&tabStateFile); }
GString *GlobalParams::getSessionFile() { return getStringLocked(&sessionFile); }
GString *GlobalParams::getDefaultPrinter() { return getStringLocked(&defaultPrinter); }
// clang-format on

//------------------------------------------------------------------------
// other accessors
//------------------------------------------------------------------------

GString *GlobalParams::getPSResidentFont(GString *fontName) {
    GMutexLocker lock(&mutex);
    GString *psName = (GString *)psResidentFonts->lookup(fontName);
    // Copied while the lock is still held, because the entry belongs to the table. The caller
    // deletes the copy; null means the font has no entry.
    GString *copy = psName ? new GString(psName) : nullptr;
    return copy;
}

GList *GlobalParams::getPSResidentFonts() {
    GList *names = new GList();
    GMutexLocker lock(&mutex);
    GHashIter *iter;
    GString *key;
    void *val;
    psResidentFonts->startIter(&iter);
    while (psResidentFonts->getNext(&iter, &key, &val)) {
        // Lists the values of the table, the PostScript names, and not the PDF names they are
        // looked up by. A PostScript name that serves two PDF fonts is listed twice. The caller
        // owns the list and its strings.
        names->append(new GString((GString *)val));
    }
    return names;
}

// Both the name and the writing mode must agree, so a font configured for H only is not found for
// vertical text. The caller must hold the main mutex.
static PSFontParam16 *findFontParam16(GList *list, GString *name, int wMode) {
    for (int i = 0; i < list->getLength(); ++i) {
        PSFontParam16 *p = (PSFontParam16 *)list->get(i);
        if (!p->pdfFontName->cmp(name) && p->wMode == wMode) {
            return p;
        }
    }
    return nullptr;
}

// Returns the entry itself and not a copy. It belongs to the configuration and lives as long as
// that does, so the caller must not delete it.
PSFontParam16 *GlobalParams::getPSResidentFont16(GString *fontName, int wMode) {
    GMutexLocker lock(&mutex);
    PSFontParam16 *p = findFontParam16(psResidentFonts16, fontName, wMode);
    return p;
}

// Works like getPSResidentFont16 on the other list, where pdfFontName holds a character collection
// instead of a font name.
PSFontParam16 *GlobalParams::getPSResidentFontCC(GString *collection, int wMode) {
    GMutexLocker lock(&mutex);
    PSFontParam16 *p = findFontParam16(psResidentFontsCC, collection, wMode);
    return p;
}

// Returns copies of the resident names followed by the configured ones, for the caller to delete.
// A configured name that equals a resident one appears twice.
GList *GlobalParams::getAvailableTextEncodings() {
    GList *names = new GList();
    GMutexLocker lock(&mutex);
    GHashIter *iter;
    GString *key;
    void *val;
    residentUnicodeMaps->startIter(&iter);
    while (residentUnicodeMaps->getNext(&iter, &key, &val)) {
        names->append(new GString(key));
    }
    unicodeMaps->startIter(&iter);
    while (unicodeMaps->getNext(&iter, &key, &val)) {
        names->append(new GString(key));
    }
    return names;
}

// Hands out the live list without lock or copy. The caller must neither change nor delete it, and
// the pointer is void once another zoomValues line is applied, because that replaces the list.
GList *GlobalParams::getZoomValues() {
    return zoomValues;
}

// Also the live list: it stays owned by the configuration, and bind and unbind lines change it in
// place.
GList *GlobalParams::getAllKeyBindings() {
    return keyBindings;
}

GList *GlobalParams::getKeyBinding(int code, int mods, int context) {
    GList *cmds = nullptr;
    GMutexLocker lock(&mutex);
    for (int i = 0; i < keyBindings->getLength(); ++i) {
        KeyBinding *binding = (KeyBinding *)keyBindings->get(i);
        if (binding->matches(code, mods, context)) {
            // The commands are copied under the lock because the binding may be removed later. The
            // first match in list order wins; without a match the result is null.
            cmds = binding->copyCmds();
            break;
        }
    }
    return cmds;
}

int GlobalParams::getNumPopupMenuCmds() {
    GMutexLocker lock(&mutex);
    int n = popupMenuCmds->getLength();
    return n;
}

PopupMenuCmd *GlobalParams::getPopupMenuCmd(int i) {
    GMutexLocker lock(&mutex);
    // An index out of range gives null, so a caller does not depend on a count it read earlier.
    // The entry stays owned by the configuration.
    PopupMenuCmd *cmd = (i >= 0 && i < popupMenuCmds->getLength())
                            ? (PopupMenuCmd *)popupMenuCmds->get(i)
                            : nullptr;
    return cmd;
}

// Returns the field itself, which may be null and which the caller must not delete; debugLogPrintf
// works on a copy instead.
GString *GlobalParams::getDebugLogFile() {
    return debugLogFile;
}

int GlobalParams::getErrQuiet() {
    // Read without the lock, since the error channel may report while it is
    // held; atomically, since setErrQuiet may run on another thread.
    return __atomic_load_n(&errQuiet, __ATOMIC_RELAXED);
}

UnicodeRemapping *GlobalParams::getUnicodeRemapping() {
    return unicodeRemapping;
}

int GlobalParams::isDroppedFont(const char *fontName) {
    GMutexLocker lock(&mutex);
    // Entries hold 1 and an absent name gives 0. GfxFont keeps the answer with the font, so this
    // is not asked again for each string shown.
    int dropped = droppedFonts->lookupInt(fontName) != 0;
    return dropped;
}

// Reads without a lock, as glyph names are looked up often and the table is filled during
// construction. Applying a nameToUnicode line while other threads call this would break that rule.
unsigned int GlobalParams::mapNameToUnicode(const char *glyphName) {
    return nameToUnicode->lookup(glyphName);
}

// For a name at several codes this gives the lowest one, because of the order in which the
// constructor fills the table. No lock is needed: nothing is added afterwards.
int GlobalParams::getMacRomanCharCode(char *glyphName) {
    return (int)macRomanReverseMap->lookup(glyphName);
}

//------------------------------------------------------------------------
// resource lookups
//------------------------------------------------------------------------

UnicodeMap *GlobalParams::getResidentUnicodeMap(GString *encodingName) {
    GMutexLocker lock(&mutex);
    UnicodeMap *map = (UnicodeMap *)residentUnicodeMaps->lookup(encodingName);
    // The lock protects only the hash lookup. The map cannot disappear before the reference is
    // added below, since resident maps are deleted only together with the configuration.
    lock.unlock();
    if (map) {
        map->incRefCnt();
    }
    return map;
}

// Opens the file while the lock is held, because fileName belongs to the table. The caller closes
// it; null means that the encoding is not configured or the file does not open. It must not be
// called with the main mutex held.
FILE *GlobalParams::getUnicodeMapFile(GString *encodingName) {
    GMutexLocker lock(&mutex);
    GString *fileName = (GString *)unicodeMaps->lookup(encodingName);
    FILE *f = fileName ? openFile(fileName->getChars(), "r") : nullptr;
    return f;
}

FILE *GlobalParams::findCMapFile(GString *collection, GString *cMapName) {
    // The name may come from a document and is about to become part of a path, so it is checked
    // before any directory is tried.
    if (!isSafeResourceName(cMapName)) {
        return nullptr;
    }
    GMutexLocker lock(&mutex);
    GList *dirs = (GList *)cMapDirs->lookup(collection);
    // A collection without a cMapDir line has no list, and the result is null just as when no
    // directory holds the file.
    FILE *f = dirs ? openInDirs(dirs, cMapName) : nullptr;
    return f;
}

FILE *GlobalParams::findToUnicodeFile(GString *name) {
    if (!isSafeResourceName(name)) {
        return nullptr;
    }
    GMutexLocker lock(&mutex);
    // Unlike CMap directories these are not divided by collection: the name is tried in each
    // configured folder until one opens.
    FILE *f = openInDirs(toUnicodeDirs, name);
    return f;
}

// Looks in the cache by collection, then parses the configured file and caches the result. Parsing
// happens under the main mutex, so two threads do not load the same file twice, but other settings
// wait meanwhile and nothing called from here may use a locked accessor.
CharCodeToUnicode *GlobalParams::getCIDToUnicode(GString *collection) {
    GMutexLocker lock(&mutex);
    CharCodeToUnicode *ctu = cidToUnicodeCache->getCharCodeToUnicode(collection);
    if (!ctu) {
        GString *fileName = (GString *)cidToUnicodes->lookup(collection);
        // When no file is configured or parsing fails the result is null. Nothing is cached then,
        // so the next call tries again.
        if (fileName && (ctu = CharCodeToUnicode::parseCIDToUnicode(fileName, collection))) {
            cidToUnicodeCache->add(ctu);
        }
    }
    return ctu;
}

CharCodeToUnicode *GlobalParams::getUnicodeToUnicode(GString *fontName) {
    GMutexLocker lock(&mutex);
    GString *fileName = nullptr;
    GHashIter *iter;
    GString *key;
    void *val;
    unicodeToUnicodes->startIter(&iter);
    while (unicodeToUnicodes->getNext(&iter, &key, &val)) {
        // The key only has to occur somewhere in the font name, so the key "Sans" serves
        // "ABCDEF+MySans-Bold". If several keys fit, the order of the hash decides.
        if (strstr(fontName->getChars(), key->getChars())) {
            fileName = (GString *)val;
            // getNext disposes of the iterator when it reaches the end; a loop that is left early
            // has to do so itself, or the iterator leaks.
            unicodeToUnicodes->killIter(&iter);
            break;
        }
    }
    CharCodeToUnicode *ctu = nullptr;
    if (fileName) {
        // The cache goes by file name and not by font name, so different fonts that match the same
        // entry share one parsed map.
        ctu = unicodeToUnicodeCache->getCharCodeToUnicode(fileName);
        if (!ctu && (ctu = CharCodeToUnicode::parseUnicodeToUnicode(fileName))) {
            unicodeToUnicodeCache->add(ctu);
        }
    }
    return ctu;
}

UnicodeMap *GlobalParams::getUnicodeMap(GString *encodingName) {
    // This takes and releases the main mutex before the cache mutex is locked. Holding it across
    // the cache lookup would deadlock on a miss, when openUnicodeMapFile needs it again.
    UnicodeMap *map = getResidentUnicodeMap(encodingName);
    if (map) {
        return map;
    }
    GMutexLocker lock(&unicodeMapCacheMutex);
    map = unicodeMapCache->getUnicodeMap(encodingName);
    return map;
}

CMap *GlobalParams::getCMap(GString *collection, GString *cMapName) {
    // Only the CMap cache's own mutex is taken, so settings stay readable from here and by other
    // threads while a CMap is looked up.
    GMutexLocker lock(&cMapCacheMutex);
    CMap *cMap = cMapCache->getCMap(collection, cMapName);
    return cMap;
}

UnicodeMap *GlobalParams::getTextEncoding() {
    // A copy taken under the lock, released before the map lookup, which
    // takes the locks in its own order; a concurrent setTextEncoding thus
    // cannot free the name while it is in use.
    GString *name = getTextEncodingName();
    UnicodeMap *map = getUnicodeMap(name);
    delete name;
    return map;
}

// Takes both strings over without copying them, unlike a fontFile line. The entry is found ahead
// of the configured font folders.
void GlobalParams::addFontFile(GString *fontName, GString *fileName) {
    GMutexLocker lock(&mutex);
    fontFiles->add(fontName, fileName);
}

// Changes the table without a lock, and getUnicodeRemapping gives out the same object, so
// additions have to be made before other threads start to read it.
void GlobalParams::addUnicodeRemapping(unsigned int in, unsigned int *out, int len) {
    unicodeRemapping->addRemapping(in, out, len);
}

void GlobalParams::debugLogPrintf(const char *fmt, ...) {
    // A private copy of the name, so that the main mutex is not held during file output. Without a
    // configured log the call ends here and formats nothing.
    GString *logName = getStringLocked(&debugLogFile);
    if (!logName) {
        return;
    }
    FILE *f;
    int needClose = 0;
    if (!logName->cmp("-")) {
        f = stdout;
    } else if (!logName->cmp("+")) {
        f = stderr;
    } else {
        f = openFile(logName->getChars(), "a");
        // A named file is opened for appending and closed again within each call. The standard
        // streams are not ours to close, so they leave this at 0.
        needClose = 1;
    }
    delete logName;
    if (!f) {
        return;
    }
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    fprintf(f, "[%04d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec);
    va_list args;
    va_start(args, fmt);
    // No line break is added, so fmt has to bring its own; otherwise the next entry continues on
    // the same line.
    vfprintf(f, fmt, args);
    va_end(args);
    // stdout may be buffered; flushing makes the entry visible even if the program stops right
    // afterwards.
    fflush(f);
    if (needClose) {
        fclose(f);
    }
}

//------------------------------------------------------------------------
// font files
//------------------------------------------------------------------------

namespace {

struct DisplayFontTabEntry {
    const char *name;
    const char *t1FileName;
    const char *uprightName;  // the face whose file an oblique face falls back on
    double obliqueFactor;
};

// clang-format off
const DisplayFontTabEntry displayFontTab[] = {
    {"Courier",               "n022003l.pfb", nullptr,          0},
    {"Courier-Bold",          "n022004l.pfb", nullptr,          0},
    {"Courier-BoldOblique",   "n022024l.pfb", "Courier-Bold",   0.212557},
    {"Courier-Oblique",       "n022023l.pfb", "Courier",        0.212557},
    {"Helvetica",             "n019003l.pfb", nullptr,          0},
    {"Helvetica-Bold",        "n019004l.pfb", nullptr,          0},
    {"Helvetica-BoldOblique", "n019024l.pfb", "Helvetica-Bold", 0.212557},
    {"Helvetica-Oblique",     "n019023l.pfb", "Helvetica",      0.212557},
    {"Symbol",                "s050000l.pfb", nullptr,          0},
    {"Times-Bold",            "n021004l.pfb", nullptr,          0},
    {"Times-BoldItalic",      "n021024l.pfb", nullptr,          0},
    {"Times-Italic",          "n021023l.pfb", nullptr,          0},
    {"Times-Roman",           "n021003l.pfb", nullptr,          0},
    {"ZapfDingbats",          "d050000l.pfb", nullptr,          0},
};

// Where distributions install Ghostscript's Type 1 fonts.
const char *const displayFontDirs[] = {
    "/usr/share/ghostscript/fonts",
    "/usr/local/share/ghostscript/fonts",
    "/usr/share/fonts/default/Type1",
    "/usr/share/fonts/default/ghostscript",
    "/usr/share/fonts/type1/gsfonts",
};

// Tried in this order within a folder, so a .pfa file is preferred to a .ttf of the same name
// beside it.
const char *const fontFileExts[] = {".pfa", ".pfb", ".ttf", ".ttc", ".otf"};
// clang-format on

int fileOpens(GString *path) {
    // Opening the file tests more than existence: one that may not be read fails too, and the
    // search moves on to the next candidate.
    FILE *f = openFile(path->getChars(), "rb");
    if (!f) {
        return 0;
    }
    fclose(f);
    return 1;
}

// dir/fileName when that file opens, else null.
GString *openableFileInDir(const char *dir, const char *fileName) {
    GString *path = appendToPath(new GString(dir), fileName);
    if (fileOpens(path)) {
        return path;
    }
    delete path;
    return nullptr;
}

GString *findDisplayFontFile(const char *dir, const char *fileName) {
    // The caller's directory comes before the system ones. A null or empty dir is skipped, since
    // joining an empty name would probe some other place. The result is a new string for the
    // caller, or null.
    GString *path = (dir && dir[0]) ? openableFileInDir(dir, fileName) : nullptr;
    for (const char *sysDir : displayFontDirs) {
        if (path) {
            break;
        }
        path = openableFileInDir(sysDir, fileName);
    }
    return path;
}

}  // namespace

// Takes fileNameA over and deletes it in the destructor, so two entries must not share a string;
// setupBaseFonts copies the name when an oblique face borrows a file.
Base14FontInfo::Base14FontInfo(GString *fileNameA, int fontNumA, double obliqueA)
    : fileName(fileNameA), fontNum(fontNumA), oblique(obliqueA) {}

Base14FontInfo::~Base14FontInfo() {
    delete fileName;
}

// Works in two passes. The first looks for each font's own file; the second gives an oblique face
// that is still missing the file of its upright face plus a slant. If n022023l.pfb is absent but
// Courier was found, Courier-Oblique gets Courier's file with 0.212557. The system-font scan is
// only requested here and not carried out.
void GlobalParams::setupBaseFonts(const char *dir) {
    // The files are probed without the lock; only the tables need it.
    for (const DisplayFontTabEntry &row : displayFontTab) {
        GMutexLocker lock(&mutex);
        // A second set-up keeps what the first one found.
        int known = fontFiles->lookup(row.name) || base14SysFonts->lookup(row.name);
        lock.unlock();
        // A font with a fontFile line counts as known too, so the configured file is not pushed
        // aside by one found here.
        if (known) {
            continue;
        }
        GString *path = findDisplayFontFile(dir, row.t1FileName);
        if (path) {
            lock.relock();
            // path passes to the entry, which frees it. The two zeros are the face number and the
            // slant: a font's own file needs neither.
            base14SysFonts->add(new GString(row.name), new Base14FontInfo(path, 0, 0));
            lock.unlock();
        }
    }

    for (const DisplayFontTabEntry &row : displayFontTab) {
        GMutexLocker lock(&mutex);
        int known = fontFiles->lookup(row.name) || base14SysFonts->lookup(row.name);
        // Only files found by the search are borrowed. An upright face configured through fontFile
        // is not in this table and lends nothing to its oblique.
        Base14FontInfo *upright = (!known && row.uprightName)
                                      ? (Base14FontInfo *)base14SysFonts->lookup(row.uprightName)
                                      : nullptr;
        if (upright) {
            base14SysFonts->add(new GString(row.name),
                                new Base14FontInfo(new GString(upright->fileName), upright->fontNum,
                                                   row.obliqueFactor));
        }
        lock.unlock();
        // Reported outside the lock: the error channel reads the configuration.
        if (!known && !upright) {
            error(errConfigError, -1, "No display font for '{0:s}'", row.name);
        }
    }

    // Initialising fontconfig and reading its configuration is a large part
    // of a start-up, and most documents embed their fonts: the scan waits for
    // the first system-font lookup.
    GMutexLocker lock(&mutex);
    sysFontsWanted = 1;
}

GString *GlobalParams::findFontFile(GString *fontName) {
    if (!fontName) {
        return nullptr;
    }
    GMutexLocker lock(&mutex);
    GString *path = findFontFileLocked(fontName);
    return path;
}

// The caller must hold the main mutex and owns the result. A fontFile entry wins and is returned
// without a test that the file opens. After it the folders are tried one by one with each
// extension, so a .otf in the first folder beats a .pfa in the second.
GString *GlobalParams::findFontFileLocked(GString *fontName) {
    GString *fileName = (GString *)fontFiles->lookup(fontName);
    if (fileName) {
        return new GString(fileName);
    }
    // The name comes from the document: it must stay a plain file name
    // inside the configured folders.
    if (!isSafeResourceName(fontName)) {
        return nullptr;
    }
    for (int i = 0; i < fontDirs->getLength(); ++i) {
        for (const char *ext : fontFileExts) {
            GString *path = new GString((GString *)fontDirs->get(i));
            // appendToPath returns path itself, so the extension lands on the same string:
            // "/fonts" and "Foo" become "/fonts/Foo.pfa" in the first round.
            appendToPath(path, fontName->getChars())->append(ext);
            if (fileOpens(path)) {
                return path;
            }
            delete path;
        }
    }
    return nullptr;
}

GString *GlobalParams::findBase14FontFile(GString *fontName, int *fontNum, double *oblique) {
    if (fontName) {
        GMutexLocker lock(&mutex);
        // setupBaseFonts enters only fonts that had no fontFile line at that time. A configured
        // font is therefore missing here and is found by the fallback below.
        Base14FontInfo *fi = (Base14FontInfo *)base14SysFonts->lookup(fontName);
        if (fi) {
            GString *path = new GString(fi->fileName);
            *fontNum = fi->fontNum;
            *oblique = fi->oblique;
            lock.unlock();
            return path;
        }
    }
    *fontNum = 0;
    *oblique = 0;
    // The locker above has gone out of scope, which matters because findFontFile locks the same
    // mutex. The outputs are set for a null name or a failed search too, so callers can read them
    // in any case.
    return findFontFile(fontName);
}

GString *GlobalParams::findSystemFontFile(GString *fontName, SysFontType *type, int *fontNum) {
    if (!fontName) {
        return nullptr;
    }
    GString *path = nullptr;
    GMutexLocker lock(&mutex);
    if (sysFontsWanted) {
        // This is where the scan requested by setupBaseFonts takes place. It runs under the main
        // mutex, so other threads asking for a setting wait until it is done.
        sysFonts->scanFontconfigFonts();
    }
    SysFontInfo *fi = sysFonts->find(fontName);
    // *type and *fontNum are written only when the font is found, so the caller must test the
    // returned path first.
    if (fi) {
        path = new GString(fi->path);
        *type = fi->type;
        *fontNum = fi->fontNum;
    }
    return path;
}

GString *GlobalParams::findCCFontFile(GString *collection) {
    if (!collection) {
        return nullptr;
    }
    GMutexLocker lock(&mutex);
    GString *fileName = (GString *)ccFontFiles->lookup(collection);
    GString *path = fileName ? new GString(fileName) : nullptr;
    return path;
}

//------------------------------------------------------------------------
// setters
//------------------------------------------------------------------------

void GlobalParams::setPSPaperWidth(int width) {
    // Changing the width makes the area span the full width again but leaves the vertical edges
    // alone. An imageable area has to be set after the paper size, or it is overwritten.
    GMutexLocker lock(&mutex);
    psPaperWidth = width;
    psImageableLLX = 0;
    psImageableURX = width;
}

void GlobalParams::setPSPaperHeight(int height) {
    // The vertical counterpart of setPSPaperWidth; the left and right edges stay as they are.
    GMutexLocker lock(&mutex);
    psPaperHeight = height;
    psImageableLLY = 0;
    psImageableURY = height;
}

void GlobalParams::setPSImageableArea(int llx, int lly, int urx, int ury) {
    GMutexLocker lock(&mutex);
    psImageableLLX = llx;
    psImageableLLY = lly;
    psImageableURX = urx;
    psImageableURY = ury;
}

int GlobalParams::setPSPaperSize(char *size) {
    // The size table is constant, so it is searched before the lock is taken. An unknown name
    // returns 0 and changes nothing; "match" stores -1 for width and height and also for the right
    // and top edges.
    const PaperSize *paper = findPaperSize(size);
    if (!paper) {
        return 0;
    }
    GMutexLocker lock(&mutex);
    psPaperWidth = paper->width;
    psPaperHeight = paper->height;
    psImageableLLX = psImageableLLY = 0;
    psImageableURX = paper->width;
    psImageableURY = paper->height;
    return 1;
}

// clang-format off
void GlobalParams::setPSCrop(int crop) { setIntLocked(&psCrop, crop); }
void GlobalParams::setPSUseCropBoxAsPage(int crop) { setIntLocked(&psUseCropBoxAsPage, crop); }
void GlobalParams::setPSExpandSmaller(int expand) { setIntLocked(&psExpandSmaller, expand); }
void GlobalParams::setPSShrinkLarger(int shrink) { setIntLocked(&psShrinkLarger, shrink); }
void GlobalParams::setPSCenter(int center) { setIntLocked(&psCenter, center); }
void GlobalParams::setPSDuplex(int duplex) { setIntLocked(&psDuplex, duplex); }
void GlobalParams::setPSLevel(PSLevel level) { setIntLocked(&psLevel, level); }
void GlobalParams::setPSEmbedType1(int embed) { setIntLocked(&psEmbedType1, embed); }
void GlobalParams::setPSEmbedTrueType(int embed) { setIntLocked(&psEmbedTrueType, embed); }
void GlobalParams::setPSEmbedCIDPostScript(int embed) {
    setIntLocked(&psEmbedCIDPostScript, embed);
}
void GlobalParams::setPSEmbedCIDTrueType(int embed) { setIntLocked(&psEmbedCIDTrueType, embed); }
void GlobalParams::setPSFontPassthrough(int passthrough) {
    setIntLocked(&psFontPassthrough, passthrough);
}
void GlobalParams::setPSPreload(int preload) { setIntLocked(&psPreload, preload); }
void GlobalParams::setPSOPI(int opi) { setIntLocked(&psOPI, opi); }
void GlobalParams::setPSASCIIHex(int hex) { setIntLocked(&psASCIIHex, hex); }
// The name is stored without a check. Whether a map exists for it shows only when getTextEncoding
// looks it up.
void GlobalParams::setTextEncoding(const char *encodingName) {
    replaceStringLocked(&textEncoding, encodingName);
}
int GlobalParams::setTextEOL(char *s) {
    GString name(s);
    int eol;
    // Accepts the same words as the textEOL keyword: unix, dos and mac. For any other the result
    // is 0 and the setting stays.
    if (!lookupChoice(textEOLNames, &name, &eol)) {
        return 0;
    }
    setIntLocked(&textEOL, eol);
    return 1;
}
void GlobalParams::setTextPageBreaks(int pageBreaks) { setIntLocked(&textPageBreaks, pageBreaks); }
void GlobalParams::setTextKeepTinyChars(int keep) { setIntLocked(&textKeepTinyChars, keep); }
void GlobalParams::setInitialZoom(char *s) { replaceStringLocked(&initialZoom, s); }
void GlobalParams::setDefaultFitZoom(int z) { setIntLocked(&defaultFitZoom, z); }
int GlobalParams::setEnableFreeType(char *s) {
    int flag;
    // Only "yes" and "no" are understood; otherwise the result is 0 and the setting keeps its
    // value. The two antialias setters below follow the same rule.
    if (!parseYesNo2(s, &flag)) {
        return 0;
    }
    setIntLocked(&enableFreeType, flag);
    return 1;
}
int GlobalParams::setAntialias(char *s) {
    int flag;
    if (!parseYesNo2(s, &flag)) {
        return 0;
    }
    setIntLocked(&antialias, flag);
    return 1;
}
int GlobalParams::setVectorAntialias(char *s) {
    int flag;
    if (!parseYesNo2(s, &flag)) {
        return 0;
    }
    setIntLocked(&vectorAntialias, flag);
    return 1;
}
void GlobalParams::setScreenType(ScreenType t) { setIntLocked(&screenType, t); }
void GlobalParams::setScreenSize(int size) { setIntLocked(&screenSize, size); }
void GlobalParams::setScreenDotRadius(int r) { setIntLocked(&screenDotRadius, r); }
void GlobalParams::setScreenGamma(double gamma) { setDoubleLocked(&screenGamma, gamma); }
void GlobalParams::setScreenBlackThreshold(double thresh) {
    setDoubleLocked(&screenBlackThreshold, thresh);
}
void GlobalParams::setScreenWhiteThreshold(double thresh) {
    setDoubleLocked(&screenWhiteThreshold, thresh);
}
void GlobalParams::setDrawFormFields(int draw) { setIntLocked(&drawFormFields, draw); }
void GlobalParams::setOverprintPreview(int preview) { setIntLocked(&overprintPreview, preview); }
void GlobalParams::setMapNumericCharNames(int map) { setIntLocked(&mapNumericCharNames, map); }
void GlobalParams::setMapUnknownCharNames(int map) { setIntLocked(&mapUnknownCharNames, map); }
void GlobalParams::setMapExtTrueTypeFontsViaUnicode(int map) {
    setIntLocked(&mapExtTrueTypeFontsViaUnicode, map);
}
void GlobalParams::setTabStateFile(char *tabStateFileA) {
    replaceStringLocked(&tabStateFile, tabStateFileA);
}
void GlobalParams::setSessionFile(char *sessionFileA) {
    replaceStringLocked(&sessionFile, sessionFileA);
}
void GlobalParams::setPrintCommands(int printCommandsA) {
    setIntLocked(&printCommands, printCommandsA);
}
void GlobalParams::setPrintStatusInfo(int printStatusInfoA) {
    setIntLocked(&printStatusInfo, printStatusInfoA);
}
void GlobalParams::setErrQuiet(int errQuietA) {
    GMutexLocker lock(&mutex);
    // Stored atomically because getErrQuiet reads the field without the mutex; the mutex alone
    // would not protect that reader.
    __atomic_store_n(&errQuiet, errQuietA, __ATOMIC_RELAXED);
    // Released before the error channel is called, so that the channel is not entered with the
    // main mutex held. The argument is passed on, as the field may already have been changed
    // again.
    lock.unlock();
    setErrorQuiet(errQuietA);
}
// clang-format on

void GlobalParams::setBaseDir(const char *dir) {
    // Locked like every other string replacement, so that a concurrent
    // getBaseDir never copies a freed string.
    GString *s = new GString(dir);  // first: a failed allocation keeps the old string
    GMutexLocker lock(&mutex);
    delete baseDir;
    baseDir = s;
}
