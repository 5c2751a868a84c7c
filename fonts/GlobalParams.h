// The library-wide configuration object: every setting, the tables that the
// configuration language fills, and the lookups through which the fonts and
// character maps find their resources (CMap files, ToUnicode files, the
// character-collection and Unicode-to-Unicode maps, output encodings, font
// files for fonts a document does not embed).
//
// Three plain mutexes guard it: the main one, and one each for the CMap
// cache and the Unicode-map cache.  A cache mutex is always taken before the
// main one, never the other way round, and none is taken twice by a thread.
// Configuration lines are applied without any lock, so they belong before
// documents are in use on other threads; the getters and setters may be
// called from any thread at any time.
#ifndef VARN_GLOBALPARAMS_H
#define VARN_GLOBALPARAMS_H

#include <pthread.h>

#include <cstdio>

#include "fonts/KeyBinding.h"
#include "fonts/SysFontList.h"

class GString;
class GList;
class GHash;
class NameToCharCode;
class CharCodeToUnicode;
class CharCodeToUnicodeCache;
class UnicodeMap;
class UnicodeMapCache;
class UnicodeRemapping;
class CMap;
class CMapCache;

//------------------------------------------------------------------------

// One "psResidentFont16" or "psResidentFontCC" line.
struct PSFontParam16 {
    GString *pdfFontName;  // the font name, or the character collection
    int wMode;             // 0 horizontal, 1 vertical
    GString *psFontName;
    GString *encoding;

    // Takes the three strings over.
    PSFontParam16(GString *pdfFontNameA, int wModeA, GString *psFontNameA, GString *encodingA);
    ~PSFontParam16();

    PSFontParam16(const PSFontParam16 &) = delete;
    PSFontParam16 &operator=(const PSFontParam16 &) = delete;
};

// Where one of the fourteen standard fonts is drawn from: its own Type 1
// file, or (for an oblique face) the upright face's file sheared.
struct Base14FontInfo {
    GString *fileName;
    int fontNum;     // face index within the file
    double oblique;  // horizontal shear; 0 for a face with a file of its own

    // Takes the string over.
    Base14FontInfo(GString *fileNameA, int fontNumA, double obliqueA);
    ~Base14FontInfo();

    Base14FontInfo(const Base14FontInfo &) = delete;
    Base14FontInfo &operator=(const Base14FontInfo &) = delete;
};

enum PSLevel {
    psLevel1 = 0,
    psLevel1Sep = 1,
    psLevel2 = 2,
    psLevel2Gray = 3,
    psLevel2Sep = 4,
    psLevel3 = 5,
    psLevel3Gray = 6,
    psLevel3Sep = 7
};

enum TextEOLKind { textEOLUnix = 0, textEOLDos = 1, textEOLMac = 2 };

enum StrokeAdjustMode { strokeAdjustOff = 0, strokeAdjustNormal = 1, strokeAdjustCAD = 2 };

enum ScreenType {
    screenUnset = 0,
    screenDispersed = 1,
    screenClustered = 2,
    screenStochasticClustered = 3
};

//------------------------------------------------------------------------

class GlobalParams {
  public:
    // Builds the defaults and reads at most one configuration file: the
    // named one when it opens, else ~/.varnrc, else /etc/varnrc.
    GlobalParams(const char *cfgFileName);
    ~GlobalParams();

    GlobalParams(const GlobalParams &) = delete;
    GlobalParams &operator=(const GlobalParams &) = delete;

    static const char *defaultTextEncoding;

    // 0 for a resource name taken from a document that must not be joined
    // onto a directory: empty, starting with ".", or holding "/" or NUL.
    static int isSafeResourceName(GString *name);

    //----- configuration language

    // fileName only names the file in messages.
    void parseFile(GString *fileName, FILE *f);
    // Applies one configuration line; takes no lock.
    void parseLine(char *buf, GString *fileName, int line);
    // 1 and *flag set for exactly "yes" (1) or "no" (0); else 0.
    int parseYesNo2(const char *token, int *flag);

    //----- scalar getters

    int getPSPaperWidth();
    int getPSPaperHeight();
    void getPSImageableArea(int *llx, int *lly, int *urx, int *ury);
    int getPSCrop();
    int getPSUseCropBoxAsPage();
    int getPSExpandSmaller();
    int getPSShrinkLarger();
    int getPSCenter();
    int getPSDuplex();
    PSLevel getPSLevel();
    int getPSEmbedType1();
    int getPSEmbedTrueType();
    int getPSEmbedCIDPostScript();
    int getPSEmbedCIDTrueType();
    int getPSFontPassthrough();
    int getPSPreload();
    int getPSOPI();
    int getPSASCIIHex();
    int getPSLZW();
    int getPSUncompressPreloadedImages();
    double getPSMinLineWidth();
    double getPSRasterResolution();
    int getPSRasterMono();
    int getPSRasterSliceSize();
    int getPSAlwaysRasterize();
    int getPSNeverRasterize();
    TextEOLKind getTextEOL();
    int getTextPageBreaks();
    int getTextKeepTinyChars();
    int getDefaultFitZoom();
    double getZoomScaleFactor();
    int getInitialToolbarState();
    int getInitialSidebarState();
    int getInitialSidebarWidth();
    int getMaxTileWidth();
    int getMaxTileHeight();
    int getTileCacheSize();
    int getWorkerThreads();
    int getEnableFreeType();
    int getDisableFreeTypeHinting();
    int getAntialias();
    int getVectorAntialias();
    int getImageMaskAntialias();
    int getAntialiasPrinting();
    StrokeAdjustMode getStrokeAdjust();
    ScreenType getScreenType();
    int getScreenSize();
    int getScreenDotRadius();
    double getScreenGamma();
    double getScreenBlackThreshold();
    double getScreenWhiteThreshold();
    double getMinLineWidth();
    int getEnablePathSimplification();
    int getDrawAnnotations();
    int getDrawFormFields();
    int getEnableXFA();
    int getReverseVideoInvertImages();
    int getAllowLinksToChangeZoom();
    int getMapNumericCharNames();
    int getMapUnknownCharNames();
    int getMapExtTrueTypeFontsViaUnicode();
    int getUseTrueTypeUnicodeMapping();
    int getIgnoreWrongSizeToUnicode();
    int getSeparateRotatedText();
    int getSavePageNumbers();
    int getSaveSessionOnQuit();
    int getPrintCommands();
    int getPrintStatusInfo();

    //----- string getters (a new copy for the caller)

    GString *getBaseDir();
    GString *getTextEncodingName();
    GString *getInitialZoom();
    GString *getInitialDisplayMode();
    GString *getInitialSelectMode();
    GString *getPaperColor();
    GString *getMatteColor();
    GString *getFullScreenMatteColor();
    GString *getSelectionColor();
    GString *getPagesFile();
    GString *getTabStateFile();
    GString *getSessionFile();
    // Null when none is configured.
    GString *getDefaultPrinter();

    //----- other accessors

    GString *getPSResidentFont(GString *fontName);
    GList *getPSResidentFonts();
    PSFontParam16 *getPSResidentFont16(GString *fontName, int wMode);
    PSFontParam16 *getPSResidentFontCC(GString *collection, int wMode);
    GList *getAvailableTextEncodings();
    GList *getZoomValues();
    GList *getAllKeyBindings();
    // New copies of the commands of the first binding that matches, or null.
    GList *getKeyBinding(int code, int mods, int context);
    int getNumPopupMenuCmds();
    // Null unless 0 <= i < getNumPopupMenuCmds(); the configuration keeps
    // owning the command.
    PopupMenuCmd *getPopupMenuCmd(int i);
    GString *getDebugLogFile();
    int getErrQuiet();
    UnicodeRemapping *getUnicodeRemapping();
    int isDroppedFont(const char *fontName);
    unsigned int mapNameToUnicode(const char *glyphName);
    int getMacRomanCharCode(char *glyphName);

    //----- resource lookups

    UnicodeMap *getResidentUnicodeMap(GString *encodingName);
    FILE *getUnicodeMapFile(GString *encodingName);
    // The first file of that name that opens in the collection's CMap
    // directories, or null.  Names that could leave the directories are
    // refused.
    FILE *findCMapFile(GString *collection, GString *cMapName);
    // The same search over the ToUnicode directories.
    FILE *findToUnicodeFile(GString *name);
    CharCodeToUnicode *getCIDToUnicode(GString *collection);
    CharCodeToUnicode *getUnicodeToUnicode(GString *fontName);
    UnicodeMap *getUnicodeMap(GString *encodingName);
    CMap *getCMap(GString *collection, GString *cMapName);
    UnicodeMap *getTextEncoding();
    void addFontFile(GString *fontName, GString *fileName);
    void addUnicodeRemapping(unsigned int in, unsigned int *out, int len);
    void debugLogPrintf(const char *fmt, ...);

    //----- font files (each result is a new string for the caller, or null)

    // Finds the standard fonts' Type 1 files (first in dir, when given, then
    // in the usual Ghostscript folders) and scans the system fonts.  The
    // library's initialisation calls it once.
    void setupBaseFonts(const char *dir);
    // The "fontFile" entry for the name, else the first fontName.ext that
    // opens in the "fontDir" folders.  A name that could reach outside those
    // folders ("/", a leading ".") is never joined onto them.
    GString *findFontFile(GString *fontName);
    // A standard font's file with its face index and shear; other names go
    // through findFontFile with both set to 0.
    GString *findBase14FontFile(GString *fontName, int *fontNum, double *oblique);
    // The installed font whose full name best matches; type and fontNum are
    // set only on success.
    GString *findSystemFontFile(GString *fontName, SysFontType *type, int *fontNum);
    // The "fontFileCC" entry of a character collection.
    GString *findCCFontFile(GString *collection);

    //----- setters

    void setPSPaperWidth(int width);
    void setPSPaperHeight(int height);
    void setPSImageableArea(int llx, int lly, int urx, int ury);
    int setPSPaperSize(char *size);
    void setPSCrop(int crop);
    void setPSUseCropBoxAsPage(int crop);
    void setPSExpandSmaller(int expand);
    void setPSShrinkLarger(int shrink);
    void setPSCenter(int center);
    void setPSDuplex(int duplex);
    void setPSLevel(PSLevel level);
    void setPSEmbedType1(int embed);
    void setPSEmbedTrueType(int embed);
    void setPSEmbedCIDPostScript(int embed);
    void setPSEmbedCIDTrueType(int embed);
    void setPSFontPassthrough(int passthrough);
    void setPSPreload(int preload);
    void setPSOPI(int opi);
    void setPSASCIIHex(int hex);
    void setTextEncoding(const char *encodingName);
    int setTextEOL(char *s);
    void setTextPageBreaks(int pageBreaks);
    void setTextKeepTinyChars(int keep);
    void setInitialZoom(char *s);
    void setDefaultFitZoom(int z);
    int setEnableFreeType(char *s);
    int setAntialias(char *s);
    int setVectorAntialias(char *s);
    void setScreenType(ScreenType t);
    void setScreenSize(int size);
    void setScreenDotRadius(int r);
    void setScreenGamma(double gamma);
    void setScreenBlackThreshold(double thresh);
    void setScreenWhiteThreshold(double thresh);
    void setDrawFormFields(int draw);
    void setOverprintPreview(int preview);
    void setMapNumericCharNames(int map);
    void setMapUnknownCharNames(int map);
    void setMapExtTrueTypeFontsViaUnicode(int map);
    void setTabStateFile(char *tabStateFileA);
    void setSessionFile(char *sessionFileA);
    void setPrintCommands(int printCommandsA);
    void setPrintStatusInfo(int printStatusInfoA);
    void setErrQuiet(int errQuietA);
    void setBaseDir(const char *dir);

  private:
    struct KeywordRow;
    struct ConfigLine;
    typedef void (GlobalParams::*ConfigCommand)(ConfigLine *cl);

    void parseFileNested(GString *fileName, FILE *f, int includeDepth);
    void parseLineNested(char *buf, GString *fileName, int line, int includeDepth);
    GList *tokenizeLine(char *buf);
    static const KeywordRow *findKeyword(GString *cmd);
    void applyKeyword(const KeywordRow *row, ConfigLine *cl);
    void reportUnknownCommand(ConfigLine *cl);
    void badCommand(const char *cmdName, ConfigLine *cl);

    // keyword handlers
    void parseInclude(ConfigLine *cl);
    void parseNameToUnicode(ConfigLine *cl);
    void parseUnicodeRemapping(ConfigLine *cl);
    void parseCMapDir(ConfigLine *cl);
    void parseDropFont(ConfigLine *cl);
    void parsePSPaperSize(ConfigLine *cl);
    void parsePSImageableArea(ConfigLine *cl);
    void parsePSResidentFont16(ConfigLine *cl);
    void parsePSResidentFontCC(ConfigLine *cl);
    void parsePSFontParam16(const char *cmdName, GList *fontList, ConfigLine *cl);
    void parseZoomScaleFactor(ConfigLine *cl);
    void parseZoomValues(ConfigLine *cl);
    void parseBind(ConfigLine *cl);
    void parseUnbind(ConfigLine *cl);
    void parsePopupMenuCmd(ConfigLine *cl);
    int parseBindingTarget(const char *cmdName, ConfigLine *cl, int *code, int *mods, int *context);
    void removeKeyBinding(int code, int mods, int context);

    void parseYesNo(const char *cmdName, int *flag, GList *tokens, GString *fileName, int line);
    void parseInteger(const char *cmdName, int *val, GList *tokens, GString *fileName, int line);
    void parseFloat(const char *cmdName, double *val, GList *tokens, GString *fileName, int line);
    void parseString(const char *cmdName, GString **s, GList *tokens, GString *fileName, int line);

    void readConfigFile(const char *cfgFileName);
    void setDefaults();
    void freeTables();
    int getIntLocked(int *field);
    double getDoubleLocked(double *field);
    GString *getStringLocked(GString **field);
    void setIntLocked(int *field, int val);
    void setDoubleLocked(double *field, double val);
    void replaceStringLocked(GString **field, const char *val);
    GString *findFontFileLocked(GString *fontName);

    //----- tables filled by the configuration language

    GHash *configFileVars;          // variable name -> GString
    NameToCharCode *nameToUnicode;  // glyph name -> code point
    NameToCharCode *macRomanReverseMap;
    GHash *cidToUnicodes;        // collection -> file name
    GHash *unicodeToUnicodes;    // font-name substring -> file name
    GHash *residentUnicodeMaps;  // encoding name -> UnicodeMap
    GHash *unicodeMaps;          // encoding name -> file name
    GHash *cMapDirs;             // collection -> GList of directories
    GList *toUnicodeDirs;        // directories
    UnicodeRemapping *unicodeRemapping;
    GHash *fontFiles;          // PDF font name -> file name
    GList *fontDirs;           // directories
    GHash *ccFontFiles;        // collection -> file name
    GHash *psResidentFonts;    // PDF font name -> PostScript font name
    GList *psResidentFonts16;  // PSFontParam16
    GList *psResidentFontsCC;  // PSFontParam16
    GHash *droppedFonts;       // font name -> 1
    GList *zoomValues;         // GString
    GList *keyBindings;
    GList *popupMenuCmds;
    GString *baseDir;
    GString *pagesFile;

    //----- font files found at set-up

    GHash *base14SysFonts;  // standard font name -> Base14FontInfo
    SysFontList *sysFonts;  // scanned at the first system-font lookup
    int sysFontsWanted;     // the set-up ran, so lookups may scan

    //----- PostScript output

    int psPaperWidth;
    int psPaperHeight;
    int psImageableLLX, psImageableLLY, psImageableURX, psImageableURY;
    int psCrop;
    int psUseCropBoxAsPage;
    int psExpandSmaller;
    int psShrinkLarger;
    int psCenter;
    int psDuplex;
    int psLevel;  // PSLevel
    int psEmbedType1;
    int psEmbedTrueType;
    int psEmbedCIDPostScript;
    int psEmbedCIDTrueType;
    int psFontPassthrough;
    int psPreload;
    int psOPI;
    int psASCIIHex;
    int psLZW;
    int psUncompressPreloadedImages;
    double psMinLineWidth;
    double psRasterResolution;
    int psRasterMono;
    int psRasterSliceSize;
    int psAlwaysRasterize;
    int psNeverRasterize;

    //----- text output

    GString *textEncoding;
    int textEOL;  // TextEOLKind
    int textPageBreaks;
    int textKeepTinyChars;
    int mapNumericCharNames;
    int mapUnknownCharNames;
    int mapExtTrueTypeFontsViaUnicode;
    int useTrueTypeUnicodeMapping;
    int ignoreWrongSizeToUnicode;
    int separateRotatedText;
    int drawAnnotations;
    int drawFormFields;
    int enableXFA;
    int printCommands;
    int printStatusInfo;
    int errQuiet;

    //----- viewer and rasteriser

    GString *initialZoom;
    GString *initialDisplayMode;
    GString *initialSelectMode;
    int defaultFitZoom;
    int initialSidebarWidth;
    double zoomScaleFactor;
    int initialToolbarState;
    int initialSidebarState;
    int maxTileWidth;
    int maxTileHeight;
    int tileCacheSize;
    int workerThreads;
    int enableFreeType;
    int antialias;
    int vectorAntialias;
    int imageMaskAntialias;
    int disableFreeTypeHinting;
    int antialiasPrinting;
    int enablePathSimplification;
    int overprintPreview;
    int reverseVideoInvertImages;
    int allowLinksToChangeZoom;
    int strokeAdjust;  // StrokeAdjustMode
    int screenType;    // ScreenType
    int screenSize;
    int screenDotRadius;
    double screenGamma;
    double screenBlackThreshold;
    double screenWhiteThreshold;
    double minLineWidth;
    GString *paperColor;
    GString *matteColor;
    GString *fullScreenMatteColor;
    GString *selectionColor;
    GString *launchCommand;
    GString *movieCommand;
    GString *defaultPrinter;
    GString *tabStateFile;
    GString *sessionFile;
    int saveSessionOnQuit;
    int savePageNumbers;
    GString *debugLogFile;

    //----- caches and locks

    CharCodeToUnicodeCache *cidToUnicodeCache;      // keyed by collection
    CharCodeToUnicodeCache *unicodeToUnicodeCache;  // keyed by file name
    UnicodeMapCache *unicodeMapCache;
    CMapCache *cMapCache;

    pthread_mutex_t mutex;
    pthread_mutex_t unicodeMapCacheMutex;
    pthread_mutex_t cMapCacheMutex;
};

// The one configuration object of the process; null until it is created.
extern GlobalParams *globalParams;

#endif
