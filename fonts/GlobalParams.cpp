#include "fonts/GlobalParams.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/GHash.h"
#include "base/GList.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "fonts/CMap.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/NameToCharCode.h"
#include "fonts/UnicodeMap.h"
#include "fonts/UnicodeRemapping.h"
#include "pdf/Error.h"

GlobalParams *globalParams = nullptr;

const char *GlobalParams::defaultTextEncoding = "Latin1";

// Included configuration files may nest this deep; an include cycle ends here.
static const int maxIncludeDepth = 20;

//------------------------------------------------------------------------
// PSFontParam16
//------------------------------------------------------------------------

PSFontParam16::PSFontParam16(GString *pdfFontNameA, int wModeA, GString *psFontNameA,
                             GString *encodingA)
    : pdfFontName(pdfFontNameA), wMode(wModeA), psFontName(psFontNameA), encoding(encodingA) {}

PSFontParam16::~PSFontParam16() {
    delete pdfFontName;
    delete psFontName;
    delete encoding;
}

//------------------------------------------------------------------------
// helpers
//------------------------------------------------------------------------

namespace {

FILE *openUnicodeMapFile(void *data, GString *encodingName) {
    return ((GlobalParams *)data)->getUnicodeMapFile(encodingName);
}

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

void deleteGStringList(GList *list) {
    for (int i = 0; i < list->getLength(); ++i) {
        delete (GString *)list->get(i);
    }
    delete list;
}

void deleteFontParamList(GList *list) {
    for (int i = 0; i < list->getLength(); ++i) {
        delete (PSFontParam16 *)list->get(i);
    }
    delete list;
}

GString *homeFile(const char *name) {
    return appendToPath(getHomeDir(), name);
}

// Opens dir/name for each directory in turn; the first that opens wins.
FILE *openInDirs(GList *dirs, GString *name) {
    for (int i = 0; i < dirs->getLength(); ++i) {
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

GString *tokenAt(GList *tokens, int i) {
    return (GString *)tokens->get(i);
}

}  // namespace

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
// construction and destruction
//------------------------------------------------------------------------

GlobalParams::GlobalParams(const char *cfgFileName) {
    pthread_mutex_init(&mutex, nullptr);
    pthread_mutex_init(&unicodeMapCacheMutex, nullptr);
    pthread_mutex_init(&cMapCacheMutex, nullptr);

    macRomanReverseMap = new NameToCharCode();
    baseDir = homeFile(".varn");
    configFileVars = new GHash(1);
    configFileVars->add(new GString("DATADIR"), new GString("./data"));

    nameToUnicode = new NameToCharCode();
    cidToUnicodes = new GHash(1);
    unicodeToUnicodes = new GHash(1);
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
    keyBindings = new GList();
    popupMenuCmds = new GList();
    setDefaults();

    pagesFile = homeFile(".varn.pages");
    tabStateFile = homeFile(".varn.tab-state");
    sessionFile = homeFile(".varn.session");

    errQuiet = 0;
    debugLogFile = nullptr;
    cidToUnicodeCache = new CharCodeToUnicodeCache(4);
    unicodeToUnicodeCache = new CharCodeToUnicodeCache(4);
    unicodeMapCache = new UnicodeMapCache(&openUnicodeMapFile, this);
    cMapCache = new CMapCache();

    FILE *f = nullptr;
    GString *fileName = nullptr;
    if (cfgFileName && cfgFileName[0]) {
        fileName = new GString(cfgFileName);
        f = openFile(cfgFileName, "r");
    }
    if (!f) {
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

void GlobalParams::setDefaults() {
    psPaperWidth = 612;
    psPaperHeight = 792;
    psImageableLLX = psImageableLLY = 0;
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
    launchCommand = movieCommand = defaultPrinter = nullptr;
    saveSessionOnQuit = savePageNumbers = 1;
}

GlobalParams::~GlobalParams() {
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

void GlobalParams::freeTables() {
    deleteGStringValues(configFileVars);
    delete nameToUnicode;
    deleteGStringValues(cidToUnicodes);
    deleteGStringValues(unicodeToUnicodes);
    GHashIter *iter;
    GString *key;
    void *val;
    residentUnicodeMaps->startIter(&iter);
    while (residentUnicodeMaps->getNext(&iter, &key, &val)) {
        delete (UnicodeMap *)val;
    }
    delete residentUnicodeMaps;
    deleteGStringValues(unicodeMaps);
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
    deleteGStringValues(psResidentFonts);
    deleteFontParamList(psResidentFonts16);
    deleteFontParamList(psResidentFontsCC);
    delete droppedFonts;
    deleteGStringList(zoomValues);
    // Key bindings and popup-menu commands are added by their own code,
    // which owns their deletion along with their type.
    delete keyBindings;
    delete popupMenuCmds;
    delete pagesFile;

    delete textEncoding;
    delete initialZoom;
    delete initialDisplayMode;
    delete initialSelectMode;
    delete paperColor;
    delete matteColor;
    delete fullScreenMatteColor;
    delete selectionColor;
    delete launchCommand;
    delete movieCommand;
    delete defaultPrinter;
    delete tabStateFile;
    delete sessionFile;
    delete debugLogFile;
}

//------------------------------------------------------------------------
// configuration language
//------------------------------------------------------------------------

void GlobalParams::parseFile(GString *fileName, FILE *f) {
    parseFileNested(fileName, f, 0);
}

void GlobalParams::parseFileNested(GString *fileName, FILE *f, int includeDepth) {
    char buf[512];
    int line = 1;
    while (getLine(buf, sizeof(buf) - 1, f)) {
        parseLineNested(buf, fileName, line, includeDepth);
        ++line;
    }
}

void GlobalParams::parseLine(char *buf, GString *fileName, int line) {
    parseLineNested(buf, fileName, line, 0);
}

GList *GlobalParams::tokenizeLine(char *buf) {
    GList *tokens = new GList();
    char *p = buf;
    while (true) {
        while (*p && isspace((unsigned char)*p)) {
            ++p;
        }
        if (!*p) {
            break;
        }
        GString *tok;
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            char *start = p;
            while (*p && *p != quote) {
                ++p;
            }
            tok = new GString(start, (int)(p - start));
            if (*p) {
                ++p;
            }
        } else if (*p == '@' && p[1] == '"') {
            p += 2;
            tok = new GString();
            while (*p && *p != '"') {
                if (*p == '%') {
                    ++p;
                    if (*p) {
                        tok->append(*p++);
                    } else {
                        tok->append('%');
                    }
                } else if (*p == '$' && p[1] == '{') {
                    p += 2;
                    char *start = p;
                    while (*p && *p != '}') {
                        ++p;
                    }
                    GString *varName = new GString(start, (int)(p - start));
                    GString *value = (GString *)configFileVars->lookup(varName);
                    if (value) {
                        tok->append(value);
                    } else {
                        error(errConfigError, -1, "Unknown config file variable '{0:t}'", varName);
                    }
                    delete varName;
                    if (*p) {
                        ++p;
                    }
                } else {
                    tok->append(*p++);
                }
            }
            if (*p) {
                ++p;
            }
        } else {
            char *start = p;
            while (*p && !isspace((unsigned char)*p)) {
                ++p;
            }
            tok = new GString(start, (int)(p - start));
        }
        tokens->append(tok);
    }
    return tokens;
}

void GlobalParams::parseLineNested(char *buf, GString *fileName, int line, int includeDepth) {
    // clang-format off
    static const struct { const char *keyword; const char *msgName; int GlobalParams::*field; }
        yesNoSettings[] = {
        {"psCrop", "psCrop", &GlobalParams::psCrop},
        {"psUseCropBoxAsPage", "psUseCropBoxAsPage", &GlobalParams::psUseCropBoxAsPage},
        {"psExpandSmaller", "psExpandSmaller", &GlobalParams::psExpandSmaller},
        {"psShrinkLarger", "psShrinkLarger", &GlobalParams::psShrinkLarger},
        {"psCenter", "psCenter", &GlobalParams::psCenter},
        {"psDuplex", "psDuplex", &GlobalParams::psDuplex},
        {"psEmbedType1Fonts", "psEmbedType1", &GlobalParams::psEmbedType1},
        {"psEmbedTrueTypeFonts", "psEmbedTrueType", &GlobalParams::psEmbedTrueType},
        {"psEmbedCIDPostScriptFonts", "psEmbedCIDPostScript", &GlobalParams::psEmbedCIDPostScript},
        {"psEmbedCIDTrueTypeFonts", "psEmbedCIDTrueType", &GlobalParams::psEmbedCIDTrueType},
        {"psFontPassthrough", "psFontPassthrough", &GlobalParams::psFontPassthrough},
        {"psPreload", "psPreload", &GlobalParams::psPreload},
        {"psOPI", "psOPI", &GlobalParams::psOPI},
        {"psASCIIHex", "psASCIIHex", &GlobalParams::psASCIIHex},
        {"psLZW", "psLZW", &GlobalParams::psLZW},
        {"psUncompressPreloadedImages", "psUncompressPreloadedImages",
            &GlobalParams::psUncompressPreloadedImages},
        {"psRasterMono", "psRasterMono", &GlobalParams::psRasterMono},
        {"psAlwaysRasterize", "psAlwaysRasterize", &GlobalParams::psAlwaysRasterize},
        {"psNeverRasterize", "psNeverRasterize", &GlobalParams::psNeverRasterize},
        {"textPageBreaks", "textPageBreaks", &GlobalParams::textPageBreaks},
        {"textKeepTinyChars", "textKeepTinyChars", &GlobalParams::textKeepTinyChars},
        {"initialToolbarState", "initialToolbarState", &GlobalParams::initialToolbarState},
        {"initialSidebarState", "initialSidebarState", &GlobalParams::initialSidebarState},
        {"enableFreeType", "enableFreeType", &GlobalParams::enableFreeType},
        {"disableFreeTypeHinting", "disableFreeTypeHinting", &GlobalParams::disableFreeTypeHinting},
        {"antialias", "antialias", &GlobalParams::antialias},
        {"vectorAntialias", "vectorAntialias", &GlobalParams::vectorAntialias},
        {"imageMaskAntialias", "imageMaskAntialias", &GlobalParams::imageMaskAntialias},
        {"antialiasPrinting", "antialiasPrinting", &GlobalParams::antialiasPrinting},
        {"enablePathSimplification", "enablePathSimplification",
            &GlobalParams::enablePathSimplification},
        {"drawAnnotations", "drawAnnotations", &GlobalParams::drawAnnotations},
        {"drawFormFields", "drawFormFields", &GlobalParams::drawFormFields},
        {"enableXFA", "enableXFA", &GlobalParams::enableXFA},
        {"overprintPreview", "overprintPreview", &GlobalParams::overprintPreview},
        {"reverseVideoInvertImages", "reverseVideoInvertImages",
            &GlobalParams::reverseVideoInvertImages},
        {"allowLinksToChangeZoom", "allowLinksToChangeZoom", &GlobalParams::allowLinksToChangeZoom},
        {"mapNumericCharNames", "mapNumericCharNames", &GlobalParams::mapNumericCharNames},
        {"mapUnknownCharNames", "mapUnknownCharNames", &GlobalParams::mapUnknownCharNames},
        {"mapExtTrueTypeFontsViaUnicode", "mapExtTrueTypeFontsViaUnicode",
            &GlobalParams::mapExtTrueTypeFontsViaUnicode},
        {"useTrueTypeUnicodeMapping", "useTrueTypeUnicodeMapping",
            &GlobalParams::useTrueTypeUnicodeMapping},
        {"ignoreWrongSizeToUnicode", "ignoreWrongSizeToUnicode",
            &GlobalParams::ignoreWrongSizeToUnicode},
        {"separateRotatedText", "separateRotatedText", &GlobalParams::separateRotatedText},
        {"printCommands", "printCommands", &GlobalParams::printCommands},
        {"printStatusInfo", "printStatusInfo", &GlobalParams::printStatusInfo},
        {"errQuiet", "errQuiet", &GlobalParams::errQuiet},
        {"saveSessionOnQuit", "saveSessionOnQuit", &GlobalParams::saveSessionOnQuit},
        {"savePageNumbers", "savePageNumbers", &GlobalParams::savePageNumbers},
    };
    static const struct { const char *keyword; int GlobalParams::*field; } integerSettings[] = {
        {"psRasterSliceSize", &GlobalParams::psRasterSliceSize},
        {"defaultFitZoom", &GlobalParams::defaultFitZoom},
        {"initialSidebarWidth", &GlobalParams::initialSidebarWidth},
        {"maxTileWidth", &GlobalParams::maxTileWidth},
        {"maxTileHeight", &GlobalParams::maxTileHeight},
        {"tileCacheSize", &GlobalParams::tileCacheSize},
        {"workerThreads", &GlobalParams::workerThreads},
        {"screenSize", &GlobalParams::screenSize},
        {"screenDotRadius", &GlobalParams::screenDotRadius},
    };
    static const struct { const char *keyword; double GlobalParams::*field; } numberSettings[] = {
        {"psMinLineWidth", &GlobalParams::psMinLineWidth},
        {"psRasterResolution", &GlobalParams::psRasterResolution},
        {"screenGamma", &GlobalParams::screenGamma},
        {"screenBlackThreshold", &GlobalParams::screenBlackThreshold},
        {"screenWhiteThreshold", &GlobalParams::screenWhiteThreshold},
        {"minLineWidth", &GlobalParams::minLineWidth},
    };
    static const struct { const char *keyword; GString *GlobalParams::*field; } stringSettings[] = {
        {"textEncoding", &GlobalParams::textEncoding},
        {"initialZoom", &GlobalParams::initialZoom},
        {"initialDisplayMode", &GlobalParams::initialDisplayMode},
        {"initialSelectMode", &GlobalParams::initialSelectMode},
        {"paperColor", &GlobalParams::paperColor},
        {"matteColor", &GlobalParams::matteColor},
        {"fullScreenMatteColor", &GlobalParams::fullScreenMatteColor},
        {"selectionColor", &GlobalParams::selectionColor},
        {"launchCommand", &GlobalParams::launchCommand},
        {"movieCommand", &GlobalParams::movieCommand},
        {"defaultPrinter", &GlobalParams::defaultPrinter},
        {"tabStateFile", &GlobalParams::tabStateFile},
        {"sessionFile", &GlobalParams::sessionFile},
        {"debugLogFile", &GlobalParams::debugLogFile},
    };
    // clang-format on

    GList *tokens = tokenizeLine(buf);
    if (tokens->getLength() > 0 && tokenAt(tokens, 0)->getChar(0) != '#') {
        GString *cmd = tokenAt(tokens, 0);
        int done = 1;
        if (!cmd->cmp("include")) {
            parseInclude(tokens, fileName, line, includeDepth);
        } else if (!cmd->cmp("cidToUnicode")) {
            parseCIDToUnicode(tokens, fileName, line);
        } else if (!cmd->cmp("unicodeToUnicode")) {
            parseUnicodeToUnicode(tokens, fileName, line);
        } else if (!cmd->cmp("cMapDir")) {
            parseCMapDir(tokens, fileName, line);
        } else if (!cmd->cmp("toUnicodeDir")) {
            parseToUnicodeDir(tokens, fileName, line);
        } else {
            done = 0;
        }
        for (const auto &s : yesNoSettings) {
            if (!done && !cmd->cmp(s.keyword)) {
                parseYesNo(s.msgName, &(this->*s.field), tokens, fileName, line);
                done = 1;
            }
        }
        for (const auto &s : integerSettings) {
            if (!done && !cmd->cmp(s.keyword)) {
                parseInteger(s.keyword, &(this->*s.field), tokens, fileName, line);
                done = 1;
            }
        }
        for (const auto &s : numberSettings) {
            if (!done && !cmd->cmp(s.keyword)) {
                parseFloat(s.keyword, &(this->*s.field), tokens, fileName, line);
                done = 1;
            }
        }
        for (const auto &s : stringSettings) {
            if (!done && !cmd->cmp(s.keyword)) {
                parseString(s.keyword, &(this->*s.field), tokens, fileName, line);
                done = 1;
            }
        }
        // The remaining keywords (paper sizes, resident fonts, output maps,
        // remapping, font files, key bindings, ...) and the report of unknown
        // commands come with the rest of the configuration language.
    }
    deleteGStringList(tokens);
}

void GlobalParams::parseInclude(GList *tokens, GString *fileName, int line, int includeDepth) {
    if (tokens->getLength() != 2) {
        error(errConfigError, -1, "Bad 'include' config file command ({0:t}:{1:d})", fileName,
              line);
        return;
    }
    GString *incFile = tokenAt(tokens, 1);
    if (includeDepth >= maxIncludeDepth) {
        error(errConfigError, -1, "Config files included too deeply: '{0:t}' ({1:t}:{2:d})",
              incFile, fileName, line);
        return;
    }
    FILE *f = openFile(incFile->getChars(), "r");
    if (!f) {
        error(errConfigError, -1, "Couldn't find included config file: '{0:t}' ({1:t}:{2:d})",
              incFile, fileName, line);
        return;
    }
    parseFileNested(incFile, f, includeDepth + 1);
    fclose(f);
}

void GlobalParams::parseCIDToUnicode(GList *tokens, GString *fileName, int line) {
    if (tokens->getLength() != 3) {
        error(errConfigError, -1, "Bad 'cidToUnicode' config file command ({0:t}:{1:d})", fileName,
              line);
        return;
    }
    GString *old = (GString *)cidToUnicodes->remove(tokenAt(tokens, 1));
    delete old;
    cidToUnicodes->add(new GString(tokenAt(tokens, 1)), new GString(tokenAt(tokens, 2)));
}

void GlobalParams::parseUnicodeToUnicode(GList *tokens, GString *fileName, int line) {
    if (tokens->getLength() != 3) {
        error(errConfigError, -1, "Bad 'unicodeToUnicode' config file command ({0:t}:{1:d})",
              fileName, line);
        return;
    }
    GString *old = (GString *)unicodeToUnicodes->remove(tokenAt(tokens, 1));
    delete old;
    unicodeToUnicodes->add(new GString(tokenAt(tokens, 1)), new GString(tokenAt(tokens, 2)));
}

void GlobalParams::parseCMapDir(GList *tokens, GString *fileName, int line) {
    if (tokens->getLength() != 3) {
        error(errConfigError, -1, "Bad 'cMapDir' config file command ({0:t}:{1:d})", fileName,
              line);
        return;
    }
    GList *dirs = (GList *)cMapDirs->lookup(tokenAt(tokens, 1));
    if (!dirs) {
        dirs = new GList();
        cMapDirs->add(new GString(tokenAt(tokens, 1)), dirs);
    }
    dirs->append(new GString(tokenAt(tokens, 2)));
}

void GlobalParams::parseToUnicodeDir(GList *tokens, GString *fileName, int line) {
    if (tokens->getLength() != 2) {
        error(errConfigError, -1, "Bad 'toUnicodeDir' config file command ({0:t}:{1:d})", fileName,
              line);
        return;
    }
    toUnicodeDirs->append(new GString(tokenAt(tokens, 1)));
}

void GlobalParams::parseYesNo(const char *cmdName, int *flag, GList *tokens, GString *fileName,
                              int line) {
    if (tokens->getLength() != 2 || !parseYesNo2(tokenAt(tokens, 1)->getChars(), flag)) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
    }
}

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
    GString *tok = tokens->getLength() == 2 ? tokenAt(tokens, 1) : nullptr;
    int good = tok && tok->getLength() > 0;
    for (int i = (good && tok->getChar(0) == '-') ? 1 : 0; good && i < tok->getLength(); ++i) {
        good = tok->getChar(i) >= '0' && tok->getChar(i) <= '9';
    }
    if (!good) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
        return;
    }
    *val = (int)strtol(tok->getChars(), nullptr, 10);
}

void GlobalParams::parseFloat(const char *cmdName, double *val, GList *tokens, GString *fileName,
                              int line) {
    GString *tok = tokens->getLength() == 2 ? tokenAt(tokens, 1) : nullptr;
    int good = tok && tok->getLength() > 0;
    for (int i = (good && tok->getChar(0) == '-') ? 1 : 0; good && i < tok->getLength(); ++i) {
        good = (tok->getChar(i) >= '0' && tok->getChar(i) <= '9') || tok->getChar(i) == '.';
    }
    if (!good) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
        return;
    }
    *val = strtod(tok->getChars(), nullptr);
}

void GlobalParams::parseString(const char *cmdName, GString **s, GList *tokens, GString *fileName,
                               int line) {
    if (tokens->getLength() != 2) {
        error(errConfigError, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName,
              fileName, line);
        return;
    }
    delete *s;
    *s = new GString(tokenAt(tokens, 1));
}

//------------------------------------------------------------------------
// locked access helpers
//------------------------------------------------------------------------

int GlobalParams::getIntLocked(int *field) {
    pthread_mutex_lock(&mutex);
    int val = *field;
    pthread_mutex_unlock(&mutex);
    return val;
}

double GlobalParams::getDoubleLocked(double *field) {
    pthread_mutex_lock(&mutex);
    double val = *field;
    pthread_mutex_unlock(&mutex);
    return val;
}

GString *GlobalParams::getStringLocked(GString *field) {
    pthread_mutex_lock(&mutex);
    GString *s = field ? new GString(field) : nullptr;
    pthread_mutex_unlock(&mutex);
    return s;
}

void GlobalParams::setIntLocked(int *field, int val) {
    pthread_mutex_lock(&mutex);
    *field = val;
    pthread_mutex_unlock(&mutex);
}

void GlobalParams::replaceStringLocked(GString **field, const char *val) {
    pthread_mutex_lock(&mutex);
    delete *field;
    *field = new GString(val);
    pthread_mutex_unlock(&mutex);
}

//------------------------------------------------------------------------
// scalar getters
//------------------------------------------------------------------------

// clang-format off
int GlobalParams::getPSPaperWidth() { return getIntLocked(&psPaperWidth); }
int GlobalParams::getPSPaperHeight() { return getIntLocked(&psPaperHeight); }
void GlobalParams::getPSImageableArea(int *llx, int *lly, int *urx, int *ury) {
    pthread_mutex_lock(&mutex);
    *llx = psImageableLLX;
    *lly = psImageableLLY;
    *urx = psImageableURX;
    *ury = psImageableURY;
    pthread_mutex_unlock(&mutex);
}
int GlobalParams::getPSCrop() { return getIntLocked(&psCrop); }
int GlobalParams::getPSUseCropBoxAsPage() { return getIntLocked(&psUseCropBoxAsPage); }
int GlobalParams::getPSExpandSmaller() { return getIntLocked(&psExpandSmaller); }
int GlobalParams::getPSShrinkLarger() { return getIntLocked(&psShrinkLarger); }
int GlobalParams::getPSCenter() { return getIntLocked(&psCenter); }
int GlobalParams::getPSDuplex() { return getIntLocked(&psDuplex); }
PSLevel GlobalParams::getPSLevel() {
    pthread_mutex_lock(&mutex);
    PSLevel level = psLevel;
    pthread_mutex_unlock(&mutex);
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
    pthread_mutex_lock(&mutex);
    TextEOLKind eol = textEOL;
    pthread_mutex_unlock(&mutex);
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
    pthread_mutex_lock(&mutex);
    StrokeAdjustMode mode = strokeAdjust;
    pthread_mutex_unlock(&mutex);
    return mode;
}
ScreenType GlobalParams::getScreenType() {
    pthread_mutex_lock(&mutex);
    ScreenType t = screenType;
    pthread_mutex_unlock(&mutex);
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
int GlobalParams::getUseTrueTypeUnicodeMapping() { return getIntLocked(&useTrueTypeUnicodeMapping); }
int GlobalParams::getIgnoreWrongSizeToUnicode() { return getIntLocked(&ignoreWrongSizeToUnicode); }
int GlobalParams::getSeparateRotatedText() { return getIntLocked(&separateRotatedText); }
int GlobalParams::getSavePageNumbers() { return getIntLocked(&savePageNumbers); }
int GlobalParams::getSaveSessionOnQuit() { return getIntLocked(&saveSessionOnQuit); }
int GlobalParams::getPrintCommands() { return getIntLocked(&printCommands); }
int GlobalParams::getPrintStatusInfo() { return getIntLocked(&printStatusInfo); }

//------------------------------------------------------------------------
// string getters
//------------------------------------------------------------------------

GString *GlobalParams::getBaseDir() { return getStringLocked(baseDir); }
GString *GlobalParams::getTextEncodingName() { return getStringLocked(textEncoding); }
GString *GlobalParams::getInitialZoom() { return getStringLocked(initialZoom); }
GString *GlobalParams::getInitialDisplayMode() { return getStringLocked(initialDisplayMode); }
GString *GlobalParams::getInitialSelectMode() { return getStringLocked(initialSelectMode); }
GString *GlobalParams::getPaperColor() { return getStringLocked(paperColor); }
GString *GlobalParams::getMatteColor() { return getStringLocked(matteColor); }
GString *GlobalParams::getFullScreenMatteColor() { return getStringLocked(fullScreenMatteColor); }
GString *GlobalParams::getSelectionColor() { return getStringLocked(selectionColor); }
GString *GlobalParams::getPagesFile() { return getStringLocked(pagesFile); }
GString *GlobalParams::getTabStateFile() { return getStringLocked(tabStateFile); }
GString *GlobalParams::getSessionFile() { return getStringLocked(sessionFile); }
GString *GlobalParams::getDefaultPrinter() { return getStringLocked(defaultPrinter); }
// clang-format on

//------------------------------------------------------------------------
// other accessors
//------------------------------------------------------------------------

GString *GlobalParams::getPSResidentFont(GString *fontName) {
    pthread_mutex_lock(&mutex);
    GString *psName = (GString *)psResidentFonts->lookup(fontName);
    GString *copy = psName ? new GString(psName) : nullptr;
    pthread_mutex_unlock(&mutex);
    return copy;
}

GList *GlobalParams::getPSResidentFonts() {
    GList *names = new GList();
    pthread_mutex_lock(&mutex);
    GHashIter *iter;
    GString *key;
    void *val;
    psResidentFonts->startIter(&iter);
    while (psResidentFonts->getNext(&iter, &key, &val)) {
        names->append(new GString((GString *)val));
    }
    pthread_mutex_unlock(&mutex);
    return names;
}

static PSFontParam16 *findFontParam16(GList *list, GString *name, int wMode) {
    for (int i = 0; i < list->getLength(); ++i) {
        PSFontParam16 *p = (PSFontParam16 *)list->get(i);
        if (!p->pdfFontName->cmp(name) && p->wMode == wMode) {
            return p;
        }
    }
    return nullptr;
}

PSFontParam16 *GlobalParams::getPSResidentFont16(GString *fontName, int wMode) {
    pthread_mutex_lock(&mutex);
    PSFontParam16 *p = findFontParam16(psResidentFonts16, fontName, wMode);
    pthread_mutex_unlock(&mutex);
    return p;
}

PSFontParam16 *GlobalParams::getPSResidentFontCC(GString *collection, int wMode) {
    pthread_mutex_lock(&mutex);
    PSFontParam16 *p = findFontParam16(psResidentFontsCC, collection, wMode);
    pthread_mutex_unlock(&mutex);
    return p;
}

GList *GlobalParams::getAvailableTextEncodings() {
    GList *names = new GList();
    pthread_mutex_lock(&mutex);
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
    pthread_mutex_unlock(&mutex);
    return names;
}

GList *GlobalParams::getZoomValues() {
    return zoomValues;
}

GList *GlobalParams::getAllKeyBindings() {
    return keyBindings;
}

GString *GlobalParams::getDebugLogFile() {
    return debugLogFile;
}

int GlobalParams::getErrQuiet() {
    // Read without the lock: the error channel may report while it is held.
    return errQuiet;
}

UnicodeRemapping *GlobalParams::getUnicodeRemapping() {
    return unicodeRemapping;
}

int GlobalParams::isDroppedFont(const char *fontName) {
    pthread_mutex_lock(&mutex);
    int dropped = droppedFonts->lookupInt(fontName) != 0;
    pthread_mutex_unlock(&mutex);
    return dropped;
}

unsigned int GlobalParams::mapNameToUnicode(const char *glyphName) {
    return nameToUnicode->lookup(glyphName);
}

int GlobalParams::getMacRomanCharCode(char *glyphName) {
    return (int)macRomanReverseMap->lookup(glyphName);
}

//------------------------------------------------------------------------
// resource lookups
//------------------------------------------------------------------------

UnicodeMap *GlobalParams::getResidentUnicodeMap(GString *encodingName) {
    pthread_mutex_lock(&mutex);
    UnicodeMap *map = (UnicodeMap *)residentUnicodeMaps->lookup(encodingName);
    pthread_mutex_unlock(&mutex);
    if (map) {
        map->incRefCnt();
    }
    return map;
}

FILE *GlobalParams::getUnicodeMapFile(GString *encodingName) {
    pthread_mutex_lock(&mutex);
    GString *fileName = (GString *)unicodeMaps->lookup(encodingName);
    FILE *f = fileName ? openFile(fileName->getChars(), "r") : nullptr;
    pthread_mutex_unlock(&mutex);
    return f;
}

FILE *GlobalParams::findCMapFile(GString *collection, GString *cMapName) {
    if (!isSafeResourceName(cMapName)) {
        return nullptr;
    }
    pthread_mutex_lock(&mutex);
    GList *dirs = (GList *)cMapDirs->lookup(collection);
    FILE *f = dirs ? openInDirs(dirs, cMapName) : nullptr;
    pthread_mutex_unlock(&mutex);
    return f;
}

FILE *GlobalParams::findToUnicodeFile(GString *name) {
    if (!isSafeResourceName(name)) {
        return nullptr;
    }
    pthread_mutex_lock(&mutex);
    FILE *f = openInDirs(toUnicodeDirs, name);
    pthread_mutex_unlock(&mutex);
    return f;
}

CharCodeToUnicode *GlobalParams::getCIDToUnicode(GString *collection) {
    pthread_mutex_lock(&mutex);
    CharCodeToUnicode *ctu = cidToUnicodeCache->getCharCodeToUnicode(collection);
    if (!ctu) {
        GString *fileName = (GString *)cidToUnicodes->lookup(collection);
        if (fileName && (ctu = CharCodeToUnicode::parseCIDToUnicode(fileName, collection))) {
            cidToUnicodeCache->add(ctu);
        }
    }
    pthread_mutex_unlock(&mutex);
    return ctu;
}

CharCodeToUnicode *GlobalParams::getUnicodeToUnicode(GString *fontName) {
    pthread_mutex_lock(&mutex);
    GString *fileName = nullptr;
    GHashIter *iter;
    GString *key;
    void *val;
    unicodeToUnicodes->startIter(&iter);
    while (unicodeToUnicodes->getNext(&iter, &key, &val)) {
        if (strstr(fontName->getChars(), key->getChars())) {
            fileName = (GString *)val;
            unicodeToUnicodes->killIter(&iter);
            break;
        }
    }
    CharCodeToUnicode *ctu = nullptr;
    if (fileName) {
        ctu = unicodeToUnicodeCache->getCharCodeToUnicode(fileName);
        if (!ctu && (ctu = CharCodeToUnicode::parseUnicodeToUnicode(fileName))) {
            unicodeToUnicodeCache->add(ctu);
        }
    }
    pthread_mutex_unlock(&mutex);
    return ctu;
}

UnicodeMap *GlobalParams::getUnicodeMap(GString *encodingName) {
    UnicodeMap *map = getResidentUnicodeMap(encodingName);
    if (map) {
        return map;
    }
    pthread_mutex_lock(&unicodeMapCacheMutex);
    map = unicodeMapCache->getUnicodeMap(encodingName);
    pthread_mutex_unlock(&unicodeMapCacheMutex);
    return map;
}

CMap *GlobalParams::getCMap(GString *collection, GString *cMapName) {
    pthread_mutex_lock(&cMapCacheMutex);
    CMap *cMap = cMapCache->getCMap(collection, cMapName);
    pthread_mutex_unlock(&cMapCacheMutex);
    return cMap;
}

UnicodeMap *GlobalParams::getTextEncoding() {
    return getUnicodeMap(textEncoding);
}

void GlobalParams::addFontFile(GString *fontName, GString *fileName) {
    pthread_mutex_lock(&mutex);
    fontFiles->add(fontName, fileName);
    pthread_mutex_unlock(&mutex);
}

void GlobalParams::addUnicodeRemapping(unsigned int in, unsigned int *out, int len) {
    unicodeRemapping->addRemapping(in, out, len);
}

void GlobalParams::debugLogPrintf(const char *fmt, ...) {
    if (!debugLogFile) {
        return;
    }
    FILE *f;
    int needClose = 0;
    if (!debugLogFile->cmp("-")) {
        f = stdout;
    } else if (!debugLogFile->cmp("+")) {
        f = stderr;
    } else {
        f = openFile(debugLogFile->getChars(), "a");
        needClose = 1;
    }
    if (!f) {
        return;
    }
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    fprintf(f, "[%04d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec);
    va_list args;
    va_start(args, fmt);
    vfprintf(f, fmt, args);
    va_end(args);
    fflush(f);
    if (needClose) {
        fclose(f);
    }
}

//------------------------------------------------------------------------
// setters
//------------------------------------------------------------------------

void GlobalParams::setPSPaperWidth(int width) {
    pthread_mutex_lock(&mutex);
    psPaperWidth = width;
    psImageableLLX = 0;
    psImageableURX = width;
    pthread_mutex_unlock(&mutex);
}

void GlobalParams::setPSPaperHeight(int height) {
    pthread_mutex_lock(&mutex);
    psPaperHeight = height;
    psImageableLLY = 0;
    psImageableURY = height;
    pthread_mutex_unlock(&mutex);
}

void GlobalParams::setPSImageableArea(int llx, int lly, int urx, int ury) {
    pthread_mutex_lock(&mutex);
    psImageableLLX = llx;
    psImageableLLY = lly;
    psImageableURX = urx;
    psImageableURY = ury;
    pthread_mutex_unlock(&mutex);
}

int GlobalParams::setPSPaperSize(char *size) {
    // clang-format off
    static const struct { const char *name; int width, height; } sizes[] = {
        {"match", -1, -1}, {"letter", 612, 792}, {"legal", 612, 1008},
        {"A4", 595, 842},  {"A3", 842, 1190},
    };
    // clang-format on
    for (const auto &s : sizes) {
        if (!strcmp(size, s.name)) {
            pthread_mutex_lock(&mutex);
            psPaperWidth = s.width;
            psPaperHeight = s.height;
            psImageableLLX = psImageableLLY = 0;
            psImageableURX = s.width;
            psImageableURY = s.height;
            pthread_mutex_unlock(&mutex);
            return 1;
        }
    }
    return 0;
}

// clang-format off
void GlobalParams::setPSCrop(int crop) { setIntLocked(&psCrop, crop); }
void GlobalParams::setPSUseCropBoxAsPage(int crop) { setIntLocked(&psUseCropBoxAsPage, crop); }
void GlobalParams::setPSExpandSmaller(int expand) { setIntLocked(&psExpandSmaller, expand); }
void GlobalParams::setPSShrinkLarger(int shrink) { setIntLocked(&psShrinkLarger, shrink); }
void GlobalParams::setPSCenter(int center) { setIntLocked(&psCenter, center); }
void GlobalParams::setPSDuplex(int duplex) { setIntLocked(&psDuplex, duplex); }
void GlobalParams::setPSLevel(PSLevel level) {
    pthread_mutex_lock(&mutex);
    psLevel = level;
    pthread_mutex_unlock(&mutex);
}
void GlobalParams::setPSEmbedType1(int embed) { setIntLocked(&psEmbedType1, embed); }
void GlobalParams::setPSEmbedTrueType(int embed) { setIntLocked(&psEmbedTrueType, embed); }
void GlobalParams::setPSEmbedCIDPostScript(int embed) { setIntLocked(&psEmbedCIDPostScript, embed); }
void GlobalParams::setPSEmbedCIDTrueType(int embed) { setIntLocked(&psEmbedCIDTrueType, embed); }
void GlobalParams::setPSFontPassthrough(int passthrough) {
    setIntLocked(&psFontPassthrough, passthrough);
}
void GlobalParams::setPSPreload(int preload) { setIntLocked(&psPreload, preload); }
void GlobalParams::setPSOPI(int opi) { setIntLocked(&psOPI, opi); }
void GlobalParams::setPSASCIIHex(int hex) { setIntLocked(&psASCIIHex, hex); }
void GlobalParams::setTextEncoding(const char *encodingName) {
    replaceStringLocked(&textEncoding, encodingName);
}
int GlobalParams::setTextEOL(char *s) {
    TextEOLKind eol;
    if (!strcmp(s, "unix")) {
        eol = textEOLUnix;
    } else if (!strcmp(s, "dos")) {
        eol = textEOLDos;
    } else if (!strcmp(s, "mac")) {
        eol = textEOLMac;
    } else {
        return 0;
    }
    pthread_mutex_lock(&mutex);
    textEOL = eol;
    pthread_mutex_unlock(&mutex);
    return 1;
}
void GlobalParams::setTextPageBreaks(int pageBreaks) { setIntLocked(&textPageBreaks, pageBreaks); }
void GlobalParams::setTextKeepTinyChars(int keep) { setIntLocked(&textKeepTinyChars, keep); }
void GlobalParams::setInitialZoom(char *s) { replaceStringLocked(&initialZoom, s); }
void GlobalParams::setDefaultFitZoom(int z) { setIntLocked(&defaultFitZoom, z); }
int GlobalParams::setEnableFreeType(char *s) {
    int flag;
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
void GlobalParams::setScreenType(ScreenType t) {
    pthread_mutex_lock(&mutex);
    screenType = t;
    pthread_mutex_unlock(&mutex);
}
void GlobalParams::setScreenSize(int size) { setIntLocked(&screenSize, size); }
void GlobalParams::setScreenDotRadius(int r) { setIntLocked(&screenDotRadius, r); }
void GlobalParams::setScreenGamma(double gamma) {
    pthread_mutex_lock(&mutex);
    screenGamma = gamma;
    pthread_mutex_unlock(&mutex);
}
void GlobalParams::setScreenBlackThreshold(double thresh) {
    pthread_mutex_lock(&mutex);
    screenBlackThreshold = thresh;
    pthread_mutex_unlock(&mutex);
}
void GlobalParams::setScreenWhiteThreshold(double thresh) {
    pthread_mutex_lock(&mutex);
    screenWhiteThreshold = thresh;
    pthread_mutex_unlock(&mutex);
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
void GlobalParams::setErrQuiet(int errQuietA) { setIntLocked(&errQuiet, errQuietA); }
// clang-format on

void GlobalParams::setBaseDir(const char *dir) {
    delete baseDir;
    baseDir = new GString(dir);
}
