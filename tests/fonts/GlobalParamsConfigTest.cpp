// The configuration language: every keyword with good and bad values, the
// tokenizer, includes, the file search order and the interface form of
// single lines.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "fonts/CMap.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "fonts/UnicodeRemapping.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/TempFiles.h"
#include "support/TestDocs.h"

namespace {

using varntest::take;

// Joins the strings of a list with bars, so one comparison covers content, order and count. An
// empty element shows as two bars in a row, as in "10|20||400". With owned set, the strings and
// the list are freed here and the caller must not touch them again; with 0 the list still belongs
// to the configuration object.
std::string joinList(GList *list, int owned) {
    std::string r;
    for (int i = 0; i < list->getLength(); ++i) {
        GString *s = (GString *)list->get(i);
        r += (i ? "|" : "") + std::string(s->getChars(), s->getLength());
        if (owned) {
            delete s;
        }
    }
    if (owned) {
        delete list;
    }
    return r;
}

// Calls through a member pointer from a function of its own: GCC 12's
// undefined-behaviour checker misreads such calls written in a test body.
template <class R, class... Args>
R callOn(GlobalParams *g, R (GlobalParams::*f)(Args...), Args... args) {
    return (g->*f)(args...);
}

// A temporary folder and a configuration object that read an empty file, so
// that neither the home directory's file nor the system file interferes.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-cfg");
        // A failure here ends SetUp with gp still null. Googletest still calls TearDown, whose
        // delete accepts null.
        ASSERT_FALSE(dir.empty());
        writeFile("empty", "");
        gp = new GlobalParams(path("empty").c_str());
    }
    void TearDown() override {
        delete gp;
        std::filesystem::remove_all(dir);
    }
    // Binary mode keeps a "\r\n" in the test data as written. The stream closes when the function
    // returns, so the data is on disk before a parser opens the file.
    void writeFile(const std::string &name, const std::string &data) {
        std::ofstream out(path(name), std::ios::binary);
        out << data;
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    // Applies one line as the library's interface does.
    void apply(const std::string &line, const char *fileName = "(test)", int lineNum = 7) {
        // parseLine takes a writable char pointer, while the callers pass literals and
        // temporaries, so it works on a copy. For an empty line &buf[0] is still valid and points
        // at the terminating null.
        std::string buf = line;
        GString name(fileName);
        gp->parseLine(&buf[0], &name, lineNum);
    }
    // Parses text as a whole file named name.
    void applyFile(const std::string &name, const std::string &text) {
        writeFile(name, text);
        FILE *f = fopen(path(name).c_str(), "r");
        ASSERT_NE(nullptr, f);
        // The full path is passed as the file's name, so messages from applyFile show path(name)
        // where those from apply show "(test)".
        GString fileName(path(name).c_str());
        gp->parseFile(&fileName, f);
        fclose(f);
    }
    // A fresh object, as if the process had just started.
    void reset() {
        delete gp;
        gp = new GlobalParams(path("empty").c_str());
    }
    // The default line matches the default of apply. A test that gives apply another number must
    // give the same one here: bad("psCrop", 12) is "Bad 'psCrop' config file command ((test):12)".
    std::string bad(const std::string &name, int line = 7) {
        return "Bad '" + name + "' config file command ((test):" + std::to_string(line) + ")";
    }

    std::string dir;
    GlobalParams *gp = nullptr;
};

// The messages, each checked to be a configuration error without position.
std::vector<std::string> configMessages(const varntest::ErrorCollector &errors) {
    std::vector<std::string> msgs;
    // The collector is only read, not emptied. A second call on the same collector returns the
    // earlier messages again, so tests that need a clean start open a new collector in an inner
    // scope.
    for (const varntest::ErrorRecord &r : errors.records()) {
        EXPECT_EQ(errConfigError, r.category) << r.message;
        EXPECT_EQ(-1, r.pos) << r.message;
        msgs.push_back(r.message);
    }
    return msgs;
}

// A short name for the expected lists. Inside EXPECT_EQ a list with several messages needs
// parentheses around it, because the preprocessor would otherwise split the macro's arguments at
// the commas between the braces.
typedef std::vector<std::string> Msgs;

//------------------------------------------------------------------------
// settings by kind

struct YesNoCase {
    const char *keyword;
    // The name shown in reports, which differs from the keyword in the four psEmbed rows: a bad
    // psEmbedType1Fonts line is reported as 'psEmbedType1'.
    const char *msgName;
    int (GlobalParams::*get)();  // null: stored without a getter
    // Must be 0 or 1, since the test uses it both as the expected start value and, negated, as the
    // value after the first change.
    int def;
};

// clang-format off
const YesNoCase yesNoCases[] = {
    {"psCrop", "psCrop", &GlobalParams::getPSCrop, 1},
    {"psShrinkLarger", "psShrinkLarger", &GlobalParams::getPSShrinkLarger, 1},
    {"psCenter", "psCenter", &GlobalParams::getPSCenter, 1},
    {"psLZW", "psLZW", &GlobalParams::getPSLZW, 1},
    {"psEmbedType1Fonts", "psEmbedType1", &GlobalParams::getPSEmbedType1, 1},
    {"psEmbedTrueTypeFonts", "psEmbedTrueType", &GlobalParams::getPSEmbedTrueType, 1},
    {"psEmbedCIDPostScriptFonts", "psEmbedCIDPostScript",
        &GlobalParams::getPSEmbedCIDPostScript, 1},
    {"psEmbedCIDTrueTypeFonts", "psEmbedCIDTrueType", &GlobalParams::getPSEmbedCIDTrueType, 1},
    {"psUseCropBoxAsPage", "psUseCropBoxAsPage", &GlobalParams::getPSUseCropBoxAsPage, 0},
    {"psExpandSmaller", "psExpandSmaller", &GlobalParams::getPSExpandSmaller, 0},
    {"psDuplex", "psDuplex", &GlobalParams::getPSDuplex, 0},
    {"psFontPassthrough", "psFontPassthrough", &GlobalParams::getPSFontPassthrough, 0},
    {"psPreload", "psPreload", &GlobalParams::getPSPreload, 0},
    {"psOPI", "psOPI", &GlobalParams::getPSOPI, 0},
    {"psASCIIHex", "psASCIIHex", &GlobalParams::getPSASCIIHex, 0},
    {"psUncompressPreloadedImages", "psUncompressPreloadedImages",
        &GlobalParams::getPSUncompressPreloadedImages, 0},
    {"psRasterMono", "psRasterMono", &GlobalParams::getPSRasterMono, 0},
    {"psAlwaysRasterize", "psAlwaysRasterize", &GlobalParams::getPSAlwaysRasterize, 0},
    {"psNeverRasterize", "psNeverRasterize", &GlobalParams::getPSNeverRasterize, 0},
    {"textPageBreaks", "textPageBreaks", &GlobalParams::getTextPageBreaks, 1},
    {"textKeepTinyChars", "textKeepTinyChars", &GlobalParams::getTextKeepTinyChars, 1},
    {"mapNumericCharNames", "mapNumericCharNames", &GlobalParams::getMapNumericCharNames, 1},
    {"mapUnknownCharNames", "mapUnknownCharNames", &GlobalParams::getMapUnknownCharNames, 0},
    {"mapExtTrueTypeFontsViaUnicode", "mapExtTrueTypeFontsViaUnicode",
        &GlobalParams::getMapExtTrueTypeFontsViaUnicode, 1},
    {"useTrueTypeUnicodeMapping", "useTrueTypeUnicodeMapping",
        &GlobalParams::getUseTrueTypeUnicodeMapping, 0},
    {"ignoreWrongSizeToUnicode", "ignoreWrongSizeToUnicode",
        &GlobalParams::getIgnoreWrongSizeToUnicode, 0},
    {"separateRotatedText", "separateRotatedText", &GlobalParams::getSeparateRotatedText, 0},
    {"drawAnnotations", "drawAnnotations", &GlobalParams::getDrawAnnotations, 1},
    {"drawFormFields", "drawFormFields", &GlobalParams::getDrawFormFields, 1},
    {"enableXFA", "enableXFA", &GlobalParams::getEnableXFA, 1},
    {"printCommands", "printCommands", &GlobalParams::getPrintCommands, 0},
    {"printStatusInfo", "printStatusInfo", &GlobalParams::getPrintStatusInfo, 0},
    {"errQuiet", "errQuiet", &GlobalParams::getErrQuiet, 0},
    {"initialToolbarState", "initialToolbarState", &GlobalParams::getInitialToolbarState, 1},
    {"initialSidebarState", "initialSidebarState", &GlobalParams::getInitialSidebarState, 1},
    {"enableFreeType", "enableFreeType", &GlobalParams::getEnableFreeType, 1},
    {"antialias", "antialias", &GlobalParams::getAntialias, 1},
    {"vectorAntialias", "vectorAntialias", &GlobalParams::getVectorAntialias, 1},
    {"imageMaskAntialias", "imageMaskAntialias", &GlobalParams::getImageMaskAntialias, 1},
    {"disableFreeTypeHinting", "disableFreeTypeHinting",
        &GlobalParams::getDisableFreeTypeHinting, 0},
    {"antialiasPrinting", "antialiasPrinting", &GlobalParams::getAntialiasPrinting, 0},
    {"enablePathSimplification", "enablePathSimplification",
        &GlobalParams::getEnablePathSimplification, 0},
    {"overprintPreview", "overprintPreview", nullptr, 0},
    {"reverseVideoInvertImages", "reverseVideoInvertImages",
        &GlobalParams::getReverseVideoInvertImages, 0},
    {"allowLinksToChangeZoom", "allowLinksToChangeZoom",
        &GlobalParams::getAllowLinksToChangeZoom, 1},
    {"saveSessionOnQuit", "saveSessionOnQuit", &GlobalParams::getSaveSessionOnQuit, 1},
    {"savePageNumbers", "savePageNumbers", &GlobalParams::getSavePageNumbers, 1},
};
// clang-format on

TEST_F(ConfigTest, YesNoSettings) {
    for (const YesNoCase &c : yesNoCases) {
        SCOPED_TRACE(c.keyword);
        // Settings persist from one line to the next, so the default can only be seen on a new
        // object.
        reset();
        std::string kw = c.keyword;
        if (c.get) {
            EXPECT_EQ(c.def, callOn(gp, c.get));
        }
        {
            varntest::ErrorCollector errors;
            // The opposite of the default goes first. Writing the default first would pass even if
            // the line had no effect. For psCrop, with default 1, the order is "no" and then
            // "yes".
            apply(kw + (c.def ? " no" : " yes"));
            EXPECT_EQ(Msgs(), configMessages(errors));
            if (c.get) {
                EXPECT_EQ(!c.def, callOn(gp, c.get));
            }
            apply(kw + (c.def ? " yes" : " no"));
            if (c.get) {
                EXPECT_EQ(c.def, callOn(gp, c.get));
            }
        }
        // The values are appended straight to the keyword, hence the leading spaces; the empty one
        // leaves a lone keyword. The words are case-sensitive, digits are not accepted, and a
        // second value makes the line bad. The setting holds its default at this point and has to
        // keep it.
        for (const char *badValue : {" maybe", " Yes", " 1", "", " yes no"}) {
            varntest::ErrorCollector errors;
            apply(kw + badValue, "(test)", 12);
            EXPECT_EQ(Msgs{bad(c.msgName, 12)}, configMessages(errors)) << badValue;
            if (c.get) {
                EXPECT_EQ(c.def, callOn(gp, c.get)) << badValue;
            }
        }
    }
}

// One keyword with an int value. The keyword also serves as the name in reports, so no second name
// is needed as in the yes/no table.
struct IntegerCase {
    const char *keyword;
    int (GlobalParams::*get)();
    int def;
};

// clang-format off
const IntegerCase integerCases[] = {
    {"psRasterSliceSize", &GlobalParams::getPSRasterSliceSize, 20000000},
    {"defaultFitZoom", &GlobalParams::getDefaultFitZoom, 0},
    {"initialSidebarWidth", &GlobalParams::getInitialSidebarWidth, 0},
    {"maxTileWidth", &GlobalParams::getMaxTileWidth, 1500},
    {"maxTileHeight", &GlobalParams::getMaxTileHeight, 1500},
    {"tileCacheSize", &GlobalParams::getTileCacheSize, 10},
    {"workerThreads", &GlobalParams::getWorkerThreads, 1},
    {"screenSize", &GlobalParams::getScreenSize, -1},
    {"screenDotRadius", &GlobalParams::getScreenDotRadius, -1},
};
// clang-format on

TEST_F(ConfigTest, IntegerSettings) {
    struct Good {
        const char *value;
        int expected;
    };
    // Leading zeros do not mean octal, so "007" is 7, and a lone minus sign counts as a number
    // without digits, giving 0. INT_MAX is the largest value accepted; one more is among the bad
    // values.
    const Good goods[] = {{"42", 42}, {"-17", -17}, {"007", 7}, {"-", 0}, {"2147483647", INT_MAX}};
    // Out of range is refused rather than wrapped.
    const char *bads[] = {"", " 1x", " 1.5", " +3", " --1", " 1 2", " 2147483648", " ''"};
    for (const IntegerCase &c : integerCases) {
        SCOPED_TRACE(c.keyword);
        reset();
        EXPECT_EQ(c.def, callOn(gp, c.get));
        // The values run on one object without a reset, so each one also shows that a later line
        // replaces an earlier one.
        for (const Good &g : goods) {
            varntest::ErrorCollector errors;
            apply(std::string(c.keyword) + " " + g.value);
            EXPECT_EQ(Msgs(), configMessages(errors));
            EXPECT_EQ(g.expected, callOn(gp, c.get)) << g.value;
        }
        // Five is a marker that none of the bad values could produce by being read in part: " 1x",
        // " 1.5" and " 1 2" would leave 1, " +3" would leave 3 and the empty string 0.
        apply(std::string(c.keyword) + " 5");
        for (const char *b : bads) {
            varntest::ErrorCollector errors;
            apply(std::string(c.keyword) + b, "(test)", 3);
            EXPECT_EQ(Msgs{bad(c.keyword, 3)}, configMessages(errors)) << b;
            EXPECT_EQ(5, callOn(gp, c.get)) << b;
        }
    }
}

// One keyword with a floating-point value, tested in the same way as the integers but with a
// looser number syntax: a point may come first, last or alone.
struct NumberCase {
    const char *keyword;
    double (GlobalParams::*get)();
    double def;
};

// clang-format off
const NumberCase numberCases[] = {
    {"psMinLineWidth", &GlobalParams::getPSMinLineWidth, 0.0},
    {"psRasterResolution", &GlobalParams::getPSRasterResolution, 300.0},
    {"screenGamma", &GlobalParams::getScreenGamma, 1.0},
    {"screenBlackThreshold", &GlobalParams::getScreenBlackThreshold, 0.0},
    {"screenWhiteThreshold", &GlobalParams::getScreenWhiteThreshold, 1.0},
    {"minLineWidth", &GlobalParams::getMinLineWidth, 0.0},
};
// clang-format on

TEST_F(ConfigTest, NumberSettings) {
    struct Good {
        const char *value;
        double expected;
    };
    // Two points: converted up to the second one.
    const Good goods[] = {{"2.5", 2.5}, {"-0.25", -0.25}, {"3", 3},   {".5", 0.5},
                          {"7.", 7},    {"1.2.3", 1.2},   {".", 0.0}, {"-", 0.0}};
    // No exponent, no plus sign and no decimal comma: the accepted characters are a leading minus,
    // digits and points. As with the integers, an empty quoted value is refused although it is a
    // token.
    const char *bads[] = {"", " 1e3", " 1,5", " +1", " x", " 1 2", " ''"};
    for (const NumberCase &c : numberCases) {
        SCOPED_TRACE(c.keyword);
        reset();
        EXPECT_DOUBLE_EQ(c.def, callOn(gp, c.get));
        for (const Good &g : goods) {
            varntest::ErrorCollector errors;
            apply(std::string(c.keyword) + " " + g.value);
            EXPECT_EQ(Msgs(), configMessages(errors));
            EXPECT_DOUBLE_EQ(g.expected, callOn(gp, c.get)) << g.value;
        }
        // Again a marker: reading " 1e3" or " 1,5" up to the first odd character would store 1 and
        // be noticed.
        apply(std::string(c.keyword) + " 4.5");
        for (const char *b : bads) {
            varntest::ErrorCollector errors;
            apply(std::string(c.keyword) + b, "(test)", 4);
            EXPECT_EQ(Msgs{bad(c.keyword, 4)}, configMessages(errors)) << b;
            EXPECT_DOUBLE_EQ(4.5, callOn(gp, c.get)) << b;
        }
    }
}

// One keyword that stores its single argument as text. The rows with a null getter can be checked
// for their messages only.
struct StringCase {
    const char *keyword;
    GString *(GlobalParams::*get)();  // a new copy; null: no getter
    const char *def;                  // "~" stands for the home directory
};

// clang-format off
const StringCase stringCases[] = {
    {"textEncoding", &GlobalParams::getTextEncodingName, "Latin1"},
    {"initialZoom", &GlobalParams::getInitialZoom, "125"},
    {"initialDisplayMode", &GlobalParams::getInitialDisplayMode, "continuous"},
    {"initialSelectMode", &GlobalParams::getInitialSelectMode, "linear"},
    {"paperColor", &GlobalParams::getPaperColor, "#ffffff"},
    {"matteColor", &GlobalParams::getMatteColor, "#808080"},
    {"fullScreenMatteColor", &GlobalParams::getFullScreenMatteColor, "#000000"},
    {"selectionColor", &GlobalParams::getSelectionColor, "#8080ff"},
    {"launchCommand", nullptr, nullptr},
    {"movieCommand", nullptr, nullptr},
    {"defaultPrinter", &GlobalParams::getDefaultPrinter, "<null>"},
    {"tabStateFile", &GlobalParams::getTabStateFile, "~/.varn.tab-state"},
    {"sessionFile", &GlobalParams::getSessionFile, "~/.varn.session"},
    {"debugLogFile", nullptr, nullptr},
};
// clang-format on

TEST_F(ConfigTest, StringSettings) {
    // Each row starts with a new object, but nothing is reset after the last one. The check below
    // the loop reads what the final row stored, so debugLogFile has to remain the last entry of
    // the table.
    for (const StringCase &c : stringCases) {
        SCOPED_TRACE(c.keyword);
        reset();
        std::string kw = c.keyword;
        if (c.get) {
            std::string def = c.def;
            if (def[0] == '~') {
                // substr(2) drops the "~/" before the rest is joined to the home directory:
                // "~/.varn.session" becomes the home directory followed by ".varn.session".
                def = take(appendToPath(getHomeDir(), def.substr(2).c_str()));
            }
            EXPECT_EQ(def, take(callOn(gp, c.get)));
        }
        // This collector spans the good and the bad lines. The check after the two good ones
        // proves it still empty, so the later comparison sees the two bad lines alone.
        varntest::ErrorCollector errors;
        apply(kw + " 'first value'");
        // A different value and the other kind of quote: the second line must replace the first,
        // and both quote characters must keep the space inside the value.
        apply(kw + " \"second value\"");
        EXPECT_EQ(Msgs(), configMessages(errors));
        if (c.get) {
            EXPECT_EQ("second value", take(callOn(gp, c.get)));
            // Each call hands out a new copy.
            GString *a = callOn(gp, c.get);
            GString *b = callOn(gp, c.get);
            EXPECT_NE(a, b);
            delete a;
            delete b;
        }
        // Without quotes the two words are two arguments, one too many; the next line has none.
        // Neither may disturb the stored value.
        apply(kw + " two values", "(test)", 9);
        apply(kw, "(test)", 10);
        EXPECT_EQ((Msgs{bad(kw, 9), bad(kw, 10)}), configMessages(errors));
        if (c.get) {
            EXPECT_EQ("second value", take(callOn(gp, c.get)));
        }
    }
    // The debug log file is returned as stored.
    EXPECT_EQ("second value", take(new GString(gp->getDebugLogFile())));
}

// One keyword that takes a word from a fixed list. The getters return different enum types, so
// each row wraps its own in a lambda that casts to int.
struct ChoiceCase {
    const char *keyword;
    std::function<int(GlobalParams *)> get;
    int def;
    // Tried in order on one object. The last entry is still in force when the bad words are
    // applied, so it is the value they must leave behind.
    std::vector<std::pair<const char *, int>> values;
    // Appended straight to the keyword, so each starts with a space or is empty.
    std::vector<const char *> bads;
};

// The words are matched by exact case, even where the spelling is uneven: "level3Sep" is accepted
// and "level3sep" is not. A '#' after a value does not start a comment, which makes " level1 #
// comment" a line with too many arguments. The start value of screenType has no word of its own,
// so once changed it cannot be restored by a line.
TEST_F(ConfigTest, MultipleChoiceSettings) {
    const ChoiceCase cases[] = {
        {"psLevel",
         [](GlobalParams *g) { return (int)g->getPSLevel(); },
         psLevel2,
         {{"level1", psLevel1},
          {"level1sep", psLevel1Sep},
          {"level2gray", psLevel2Gray},
          {"level2sep", psLevel2Sep},
          {"level3", psLevel3},
          {"level3gray", psLevel3Gray},
          {"level3Sep", psLevel3Sep},
          {"level2", psLevel2}},
         {" level3sep", " Level1", " level4", "", " level1 # comment"}},
        {"textEOL",
         [](GlobalParams *g) { return (int)g->getTextEOL(); },
         textEOLUnix,
         {{"dos", textEOLDos}, {"mac", textEOLMac}, {"unix", textEOLUnix}},
         {" Unix", " crlf", "", " dos mac"}},
        {"strokeAdjust",
         [](GlobalParams *g) { return (int)g->getStrokeAdjust(); },
         strokeAdjustNormal,
         {{"no", strokeAdjustOff}, {"cad", strokeAdjustCAD}, {"yes", strokeAdjustNormal}},
         {" CAD", " normal", ""}},
        {"screenType",
         [](GlobalParams *g) { return (int)g->getScreenType(); },
         screenUnset,
         {{"dispersed", screenDispersed},
          {"stochasticClustered", screenStochasticClustered},
          {"clustered", screenClustered}},
         {" unset", " Dispersed", ""}},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.keyword);
        reset();
        // Read before any line is applied, because the list of good words may contain the default
        // and would hide a wrong start value.
        EXPECT_EQ(c.def, c.get(gp));
        for (const auto &v : c.values) {
            varntest::ErrorCollector errors;
            apply(std::string(c.keyword) + " " + v.first);
            EXPECT_EQ(Msgs(), configMessages(errors));
            EXPECT_EQ(v.second, c.get(gp)) << v.first;
        }
        // Usually the default again, but for screenType it is screenClustered while the default is
        // screenUnset. The bad words therefore have to be compared with this value and not with
        // c.def.
        int last = c.values.back().second;
        for (const char *b : c.bads) {
            varntest::ErrorCollector errors;
            apply(std::string(c.keyword) + b, "(test)", 2);
            EXPECT_EQ(Msgs{bad(c.keyword, 2)}, configMessages(errors)) << b;
            EXPECT_EQ(last, c.get(gp)) << b;
        }
    }
}

//------------------------------------------------------------------------
// every keyword is known, and a lone keyword is a bad command

// clang-format off
const char *const otherKeywords[] = {
    "include", "nameToUnicode", "cidToUnicode", "unicodeToUnicode", "unicodeMap", "cMapDir",
    "toUnicodeDir", "unicodeRemapping", "fontFile", "fontDir", "fontFileCC", "dropFont",
    "psPaperSize", "psImageableArea", "psResidentFont", "psResidentFont16", "psResidentFontCC",
    "zoomScaleFactor", "zoomValues", "bind", "unbind", "popupMenuCmd",
    "psLevel", "textEOL", "strokeAdjust", "screenType",
};
// clang-format on

TEST_F(ConfigTest, EveryKeywordIsKnownAndALoneKeywordIsReported) {
    // Gathers the keywords from the tables above, so a row added there is covered here too. Only
    // the yes/no table can supply a report name that differs from the keyword.
    std::vector<std::pair<std::string, std::string>> all;  // keyword, name in reports
    for (const YesNoCase &c : yesNoCases) {
        all.push_back({c.keyword, c.msgName});
    }
    for (const IntegerCase &c : integerCases) {
        all.push_back({c.keyword, c.keyword});
    }
    for (const NumberCase &c : numberCases) {
        all.push_back({c.keyword, c.keyword});
    }
    for (const StringCase &c : stringCases) {
        all.push_back({c.keyword, c.keyword});
    }
    for (const char *k : otherKeywords) {
        all.push_back({k, k});
    }
    // A set drops repeats, so its size falls below the vector's when a keyword is listed twice, be
    // it in one table or in two.
    std::set<std::string> distinct;
    for (const auto &k : all) {
        distinct.insert(k.first);
    }
    // The tables hold 47 yes/no, 9 integer, 6 number and 14 string keywords, and otherKeywords
    // adds 26, which makes 102. Adding a row to any of them means raising both numbers.
    EXPECT_EQ(102u, all.size());
    EXPECT_EQ(102u, distinct.size());
    for (const auto &k : all) {
        varntest::ErrorCollector errors;
        // The interface form: no file, line 1.
        apply(k.first, "(none)", 1);
        // Written out because bad() has "(test)" built in. A keyword the parser did not know would
        // give "Unknown config file command" instead and fail here.
        EXPECT_EQ(Msgs{"Bad '" + k.second + "' config file command ((none):1)"},
                  configMessages(errors));
    }
}

// An unknown keyword gives one message with file and line. Some retired keywords add a second
// message with a hint, which carries no position of its own, so the order inside msgs matters.
TEST_F(ConfigTest, UnknownCommandsAndTheHintsForOldOnes) {
    struct Case {
        const char *line;
        Msgs msgs;
    };
    const std::string xFonts = "Varn no longer supports X fonts";
    const std::string controls =
        "The t1libControl and freetypeControl options have been replaced by the enableT1lib, "
        "enableFreeType, and antialias options";
    const std::string format = "The config file format has changed since Varn 0.9x";
    // Keywords must match in full and in case: "psCrops" and "PSCROP" are both unknown. A quoted
    // empty string is a command with an empty name and is reported, unlike a blank line.
    const Case cases[] = {
        {"psCrops yes", {"Unknown config file command 'psCrops' ((test):7)"}},
        {"PSCROP yes", {"Unknown config file command 'PSCROP' ((test):7)"}},
        {"'' yes", {"Unknown config file command '' ((test):7)"}},
        {"displayFontX a b", {"Unknown config file command 'displayFontX' ((test):7)", xFonts}},
        {"displayNamedCIDFontX a",
         {"Unknown config file command 'displayNamedCIDFontX' ((test):7)", xFonts}},
        {"displayCIDFontX a", {"Unknown config file command 'displayCIDFontX' ((test):7)", xFonts}},
        {"enableT1lib yes",
         {"Unknown config file command 'enableT1lib' ((test):7)", "Varn no longer uses t1lib"}},
        {"t1libControl low", {"Unknown config file command 't1libControl' ((test):7)", controls}},
        {"freetypeControl x",
         {"Unknown config file command 'freetypeControl' ((test):7)", controls}},
        {"fontpath /x", {"Unknown config file command 'fontpath' ((test):7)", format}},
        {"fontmap a b", {"Unknown config file command 'fontmap' ((test):7)", format}},
    };
    for (const Case &c : cases) {
        varntest::ErrorCollector errors;
        apply(c.line);
        EXPECT_EQ(c.msgs, configMessages(errors)) << c.line;
    }
}

//------------------------------------------------------------------------
// tokens, quoting, variables, comments

TEST_F(ConfigTest, QuotingVariablesAndComments) {
    struct Case {
        const char *line;
        // An empty string here can mean an empty value was stored or that the line changed
        // nothing, since the setting is emptied before each case. The expected messages tell a
        // refused line from an accepted one.
        const char *zoom;  // the resulting initialZoom
        Msgs msgs;
    };
    // Within @"..." a percent sign keeps the next character as it is, so a%"b%%c gives a"b%c, and
    // ${NAME} is replaced by the variable. Without the braces or without the quotes the text stays
    // literal. An unclosed quote or brace runs to the end of the line. An unknown variable is
    // reported and replaced by nothing, yet the line still takes effect: x${HOME}y stores "xy".
    const Case cases[] = {
        {"initialZoom \"a b\"", "a b", {}},
        {"initialZoom 'it\"s'", "it\"s", {}},
        {"initialZoom \"don't\"", "don't", {}},
        {"initialZoom \"\"", "", {}},
        {"initialZoom \"", "", {}},
        {"initialZoom \"open to the end", "open to the end", {}},
        {"initialZoom a\"b'c", "a\"b'c", {}},
        {"initialZoom a#b", "a#b", {}},
        {"  \t initialZoom\t\tx  ", "x", {}},
        {"initialZoom @x", "@x", {}},
        {"initialZoom @\"${DATADIR}/foo.pfb\"", "./data/foo.pfb", {}},
        {"initialZoom @\"a%\"b%%c\"", "a\"b%c", {}},
        {"initialZoom @\"50%", "50%", {}},
        {"initialZoom @\"${DATADIR", "./data", {}},
        {"initialZoom @\"$DATADIR\"", "$DATADIR", {}},
        {"initialZoom @\"x${HOME}y\"", "xy", {"Unknown config file variable 'HOME'"}},
        {"initialZoom @\"${HOME}\"", "", {"Unknown config file variable 'HOME'"}},
        // A closing quote ends a token, so what follows is another one.
        {"initialZoom \"a\"b", "", {"Bad 'initialZoom' config file command ((test):7)"}},
        {"initialZoom \"a\"\"b\"", "", {"Bad 'initialZoom' config file command ((test):7)"}},
        {"initialZoom x # note", "", {"Bad 'initialZoom' config file command ((test):7)"}},
        {"# initialZoom x", "", {}},
        {"   #initialZoom x", "", {}},
        {"#", "", {}},
        {"", "", {}},
        {"   \t ", "", {}},
    };
    for (const Case &c : cases) {
        reset();
        // The built-in value is "125", so the setting is emptied first. It comes before the
        // collector, which then holds messages from the tested line alone.
        apply("initialZoom ''");
        varntest::ErrorCollector errors;
        apply(c.line);
        EXPECT_EQ(c.msgs, configMessages(errors)) << c.line;
        EXPECT_EQ(c.zoom, take(gp->getInitialZoom())) << c.line;
    }
}

TEST_F(ConfigTest, LinesFromAFileAndOverLongLines) {
    // 510 bytes make one logical line; the rest of the physical line is the
    // next one, with the next number.
    std::string first = "initialZoom " + std::string(498, 'a');
    std::string text = first + std::string(90, 'b') + "\n" + "psLevel bogus\r\n" +
                       "initialDisplayMode \"open quote\n" + "\n" + "textEOL dos";
    varntest::ErrorCollector errors;
    applyFile("long", text);
    std::string name = path("long");
    // The left-over letters are read as a command name, which is how the split becomes visible.
    // The carriage return of the next line does not change the numbering or show up in the
    // message.
    EXPECT_EQ((Msgs{"Unknown config file command '" + std::string(90, 'b') + "' (" + name + ":2)",
                    "Bad 'psLevel' config file command (" + name + ":3)"}),
              configMessages(errors));
    EXPECT_EQ(std::string(498, 'a'), take(gp->getInitialZoom()));
    // The line break does not become part of an unclosed quoted value.
    EXPECT_EQ("open quote", take(gp->getInitialDisplayMode()));
    // A last line without a line end is applied too.
    EXPECT_EQ(textEOLDos, gp->getTextEOL());
}

TEST_F(ConfigTest, NumbersDoNotDependOnTheLocale) {
    const char *saved = setlocale(LC_NUMERIC, nullptr);
    // The string returned by setlocale may be overwritten by later calls, so it is copied before
    // the locale changes.
    std::string savedLocale = saved ? saved : "C";
    const char *commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char *active = nullptr;
    for (const char *l : commaLocales) {
        // setlocale returns null for a locale that is not installed and leaves the current one in
        // place, so trying several names has no side effect until one works.
        if (setlocale(LC_NUMERIC, l)) {
            active = l;
            break;
        }
    }
    if (!active) {
        // No attempt succeeded, so the locale is unchanged and needs no restoring before the test
        // is left.
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The C library itself now stops at the point.
    EXPECT_DOUBLE_EQ(2.0, strtod("2.5", nullptr));
    // The three lines are parsed while the comma locale is active. If the parser went through
    // strtod, "2.5" would be stored as 2. zoomScaleFactor is included because it also accepts a
    // word and has a syntax of its own.
    apply("screenGamma 2.5");
    apply("psRasterResolution 1.2.3");
    apply("zoomScaleFactor 1.25");
    // The locale belongs to the whole process. It is restored before the checks, and nothing since
    // the switch can leave the test early, so later tests do not run with a decimal comma.
    setlocale(LC_NUMERIC, savedLocale.c_str());
    EXPECT_DOUBLE_EQ(2.5, gp->getScreenGamma());
    EXPECT_DOUBLE_EQ(1.2, gp->getPSRasterResolution());
    EXPECT_DOUBLE_EQ(1.25, gp->getZoomScaleFactor());
}

//------------------------------------------------------------------------
// include

TEST_F(ConfigTest, IncludeFoundMissingAndMisused) {
    // The first line is good and the second bad, so one file shows both that its settings take
    // effect and that its messages carry its own name and line number.
    writeFile("inner", "errQuiet yes\npsLevel nonsense\n");
    varntest::ErrorCollector errors;
    apply("include " + path("inner"));
    apply("include " + path("nothing"), "(test)", 8);
    apply("include a b", "(test)", 9);
    // A good line after the failures: neither a missing include nor a malformed one stops later
    // lines from being applied.
    apply("textEOL mac", "(test)", 10);
    EXPECT_EQ((Msgs{"Bad 'psLevel' config file command (" + path("inner") + ":2)",
                    "Couldn't find included config file: '" + path("nothing") + "' ((test):8)",
                    "Bad 'include' config file command ((test):9)"}),
              configMessages(errors));
    // The bad second line of the included file does not undo the first.
    EXPECT_EQ(1, gp->getErrQuiet());
    EXPECT_EQ(textEOLMac, gp->getTextEOL());
}

TEST_F(ConfigTest, IncludeNamesTheFileAsWrittenRelativeToTheCurrentDirectory) {
    writeFile("rel", "psLevel wrong\n");
    std::filesystem::path saved = std::filesystem::current_path();
    // The current directory is shared by the process and lies inside a folder that TearDown
    // removes, so it is put back right after the one line that needs it.
    std::filesystem::current_path(dir);
    varntest::ErrorCollector errors;
    apply("include rel");
    std::filesystem::current_path(saved);
    // The message has "rel" and not the full path: the name is kept as written in the include
    // line.
    EXPECT_EQ(Msgs{"Bad 'psLevel' config file command (rel:1)"}, configMessages(errors));
}

// The files include each other. Counting the nesting from 1, a has the odd places and b the even
// ones, so the sixteenth is b. Its second line asks for a as the seventeenth, and that is the one
// refused.
TEST_F(ConfigTest, IncludeCyclesEndAtTheNestingLimit) {
    writeFile("a", "include " + path("b") + "\ntextPageBreaks no\n");
    writeFile("b", "psLZW no\ninclude " + path("a") + "\n");
    varntest::ErrorCollector errors;
    apply("include " + path("a"));
    // a, b, a, ... sixteen files deep: the next include is refused, naming
    // the file and line that asked for it.
    EXPECT_EQ(Msgs{"Config files included too deeply: '" + path("a") + "' (" + path("b") + ":2)"},
              configMessages(errors));
    // This line of a stands after its include, so it is reached only once the nested files have
    // returned. It shows that parsing goes on after the refusal. The psLZW line of b comes before
    // its include and is applied on the way down.
    EXPECT_EQ(0, gp->getTextPageBreaks());
    EXPECT_EQ(0, gp->getPSLZW());
}

//------------------------------------------------------------------------
// the configuration file search

// Restores HOME when the test ends.
class HomeOverride {
  public:
    explicit HomeOverride(const std::string &home) {
        // The pointer from getenv may become invalid when the variable is changed, so the text is
        // copied before setenv runs.
        const char *old = getenv("HOME");
        // Kept apart from the text, because an unset HOME and an empty one would both be saved as
        // "" and have to be restored differently.
        hadHome = old != nullptr;
        saved = old ? old : "";
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride() {
        if (hadHome) {
            setenv("HOME", saved.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

  private:
    bool hadHome;
    std::string saved;
};

TEST_F(ConfigTest, FileSearchOrderNamedThenHome) {
    std::filesystem::create_directories(dir + "/home");
    // Declared before the configuration objects, and so destroyed after them: HOME keeps its test
    // value as long as they exist.
    HomeOverride home(dir + "/home");
    // The bad second line is there on purpose. Its message names the file, which proves which one
    // was read better than the setting alone.
    writeFile("home/.varnrc", "psLevel level1\npsLevel bad\n");
    writeFile("named", "psLevel level3\n");

    GlobalParams named(path("named").c_str());
    // Level 3 and not level 1: when the named file opens, the home directory's file is not read on
    // top of it.
    EXPECT_EQ(psLevel3, named.getPSLevel());

    // A named file that does not open, and no name at all, fall through to
    // the home directory's file, silently; its messages name it.
    for (const char *name : {"missing", "", "<none>"}) {
        // The file is parsed in the constructor, so the collector has to exist before params is
        // built.
        varntest::ErrorCollector errors;
        std::string p = path(name);
        GlobalParams params(!strcmp(name, "<none>") ? nullptr : name[0] ? p.c_str() : "");
        EXPECT_EQ(psLevel1, params.getPSLevel()) << name;
        EXPECT_EQ(Msgs{"Bad 'psLevel' config file command (" + dir + "/home/.varnrc:2)"},
                  configMessages(errors))
            << name;
    }

    // The home directory also places the session files.
    EXPECT_EQ(dir + "/home/.varn", take(named.getBaseDir()));
    // The object was built from the named file, which sets no paths. These therefore come from
    // HOME itself and not from the file found there.
    EXPECT_EQ(dir + "/home/.varn.pages", take(named.getPagesFile()));
    EXPECT_EQ(dir + "/home/.varn.tab-state", take(named.getTabStateFile()));
    EXPECT_EQ(dir + "/home/.varn.session", take(named.getSessionFile()));
    named.setBaseDir("/elsewhere");
    EXPECT_EQ("/elsewhere", take(named.getBaseDir()));
}

// The system file is looked for in /etc; a child process with a private
// mount namespace puts a scratch /etc in place, so the machine's own is
// never touched.
TEST_F(ConfigTest, FileSearchOrderFallsBackToTheSystemFile) {
    // The first home directory stays empty, so the search passes through it to the system file;
    // the second has a file that must win over the system one.
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::create_directories(dir + "/home2");
    writeFile("home2/.varnrc", "psLevel level1\n");
    // The child reports by exit status alone. A failed EXPECT in it would be recorded in the
    // child's copy of the test state and be lost to the parent.
    pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        // A new mount namespace may still share mount events with the old one, so the whole tree
        // is made private before anything is mounted. Without that step the scratch /etc could
        // appear outside the child. Both calls need privileges that many environments withhold.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
            // 77 means that the setup could not be done. It lies outside the results 0 to 3 that
            // the checks below can give. _exit skips the exit handlers and also keeps the child
            // from reaching TearDown, which would remove the folder the parent still uses.
            _exit(77);
        }
        if (mount("tmpfs", "/etc", "tmpfs", 0, "size=1m") != 0) {
            _exit(77);
        }
        FILE *f = fopen("/etc/varnrc", "w");
        if (!f) {
            _exit(77);
        }
        fputs("psLevel level3gray\n", f);
        // Closing writes out the buffered line. The constructor opens the file by itself and would
        // otherwise find it empty.
        fclose(f);
        int status = 0;
        // Changes the child's environment only, so no HomeOverride is needed here.
        setenv("HOME", (dir + "/home").c_str(), 1);
        GlobalParams *sys = new GlobalParams(nullptr);
        // Each check has its own bit: 1 says the system file was not used, 2 that the home
        // directory's file did not win, and 3 that both went wrong.
        status |= sys->getPSLevel() == psLevel3Gray ? 0 : 1;
        delete sys;
        // With a file in the home directory the system file is not read.
        setenv("HOME", (dir + "/home2").c_str(), 1);
        GlobalParams *home = new GlobalParams(nullptr);
        status |= home->getPSLevel() == psLevel1 ? 0 : 2;
        delete home;
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // A child killed by a signal has no exit status, so this has to hold before the status is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no private mount namespace available here";
    }
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(ConfigTest, NoFileAnywhereLeavesTheDefaults) {
    std::filesystem::create_directories(dir + "/home");
    HomeOverride home(dir + "/home");
    // With a system file present the search would end there and the defaults could not be seen.
    if (std::filesystem::exists("/etc/varnrc")) {
        GTEST_SKIP() << "this machine has a system configuration file";
    }
    varntest::ErrorCollector errors;
    GlobalParams params(path("missing").c_str());
    // Finding no file at all is a normal start and is not reported.
    EXPECT_EQ(0, errors.count());
    EXPECT_EQ(psLevel2, params.getPSLevel());
    // The number of built-in key bindings, which has to follow any change to the default list.
    EXPECT_EQ(61, params.getAllKeyBindings()->getLength());
}

//------------------------------------------------------------------------
// resource keywords

TEST_F(ConfigTest, NameToUnicodeFiles) {
    // The lines in order: a good one, one without a second token, one with a tab and extra tokens,
    // which are ignored, one whose code is not hexadecimal, a new code for the built-in name A, an
    // empty line, and one too long for a single read. The empty line is reported as bad, too.
    writeFile("names", "0041 myA\nbad\n0042\tmyB extra tokens\nzz myC\n0061 A\n\n" +
                           std::string(300, 'x') + "\n");
    varntest::ErrorCollector errors;
    apply("nameToUnicode " + path("names"));
    // A file that cannot be opened is reported by path only, without the file and line of the
    // command that named it.
    apply("nameToUnicode " + path("absent"));
    apply("nameToUnicode a b", "(test)", 5);
    std::string n = path("names");
    // The 300-byte line is read as two, both without a second token.
    EXPECT_EQ((Msgs{"Bad line in 'nameToUnicode' file (" + n + ":2)",
                    "Bad line in 'nameToUnicode' file (" + n + ":4)",
                    "Bad line in 'nameToUnicode' file (" + n + ":6)",
                    "Bad line in 'nameToUnicode' file (" + n + ":7)",
                    "Bad line in 'nameToUnicode' file (" + n + ":8)",
                    "Couldn't open 'nameToUnicode' file '" + path("absent") + "'",
                    "Bad 'nameToUnicode' config file command ((test):5)"}),
              configMessages(errors));
    EXPECT_EQ(0x41u, gp->mapNameToUnicode("myA"));
    EXPECT_EQ(0x42u, gp->mapNameToUnicode("myB"));
    // Zero is the answer for an unknown name; the bad line that mentioned myC added nothing.
    EXPECT_EQ(0u, gp->mapNameToUnicode("myC"));
    // A file's entry replaces the built-in one.
    EXPECT_EQ(0x61u, gp->mapNameToUnicode("A"));
    EXPECT_EQ(0x42u, gp->mapNameToUnicode("B"));
}

TEST_F(ConfigTest, BuiltInGlyphNamesAndMacRomanCodes) {
    EXPECT_EQ(0x41u, gp->mapNameToUnicode("A"));
    EXPECT_EQ(0x20acu, gp->mapNameToUnicode("Euro"));
    // Zero means that the name is not known, so it cannot be told from a name mapped to code 0.
    EXPECT_EQ(0u, gp->mapNameToUnicode("no-such-glyph"));
    // Arrays and not literals, because getMacRomanCharCode takes a writable char pointer.
    char a[] = "A", space[] = "space", none[] = "no-such-glyph", adieresis[] = "Adieresis";
    EXPECT_EQ(65, gp->getMacRomanCharCode(a));
    // "space" has two codes in MacRoman; the lower one is kept.
    EXPECT_EQ(32, gp->getMacRomanCharCode(space));
    // A code above 127 has to come back as 128 and not as a negative number from a signed char.
    EXPECT_EQ(0x80, gp->getMacRomanCharCode(adieresis));
    EXPECT_EQ(0, gp->getMacRomanCharCode(none));
}

TEST_F(ConfigTest, CollectionAndFontMapFiles) {
    // A cidToUnicode file has one code per line, the first for CID 0. Both files fill CID 0 with
    // different codes, so the result tells which was used.
    writeFile("cid1", "0041\n");
    writeFile("cid2", "0042\n");
    writeFile("u2u", "0041 0062\n");
    varntest::ErrorCollector errors;
    apply("cidToUnicode Coll-A " + path("cid1"));
    apply("cidToUnicode Coll-A " + path("cid2"));  // replaces the first
    apply("unicodeToUnicode Gothic " + path("u2u"));
    apply("cidToUnicode Coll-A", "(test)", 2);
    apply("unicodeToUnicode a b c", "(test)", 3);
    EXPECT_EQ((Msgs{bad("cidToUnicode", 2), bad("unicodeToUnicode", 3)}), configMessages(errors));

    // unicodeToUnicode is looked up by a part of the font name: "Gothic" is found inside
    // "XYZ+MS-Gothic" but not in "Helvetica". Collections are looked up by their whole name.
    GString coll("Coll-A"), none("Coll-B"), font("XYZ+MS-Gothic"), other("Helvetica");
    CharCodeToUnicode *ctu = gp->getCIDToUnicode(&coll);
    ASSERT_NE(nullptr, ctu);
    Unicode u = 0;
    EXPECT_EQ(1, ctu->mapToUnicode(0, &u, 1));
    EXPECT_EQ(0x42u, u);
    // The lookup hands out a reference, which the caller has to drop when done.
    ctu->decRefCnt();
    EXPECT_EQ(nullptr, gp->getCIDToUnicode(&none));

    ctu = gp->getUnicodeToUnicode(&font);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(1, ctu->mapToUnicode(0x41, &u, 1));
    EXPECT_EQ(0x62u, u);
    ctu->decRefCnt();
    EXPECT_EQ(nullptr, gp->getUnicodeToUnicode(&other));
}

TEST_F(ConfigTest, DirectoriesForCMapsAndToUnicodeFiles) {
    std::filesystem::create_directories(dir + "/tu1");
    std::filesystem::create_directories(dir + "/tu2");
    // Each file holds the digit of its folder, so its first byte tells where it was found.
    writeFile("tu2/MyMap", "2");
    writeFile("tu1/Both", "1");
    writeFile("tu2/Both", "2");
    varntest::ErrorCollector errors;
    apply("toUnicodeDir " + dir + "/tu1");
    apply("toUnicodeDir " + dir + "/tu2");
    apply("toUnicodeDir", "(test)", 2);
    apply("toUnicodeDir a b", "(test)", 3);
    // cMapDir takes exactly two arguments, so both one and three are refused; toUnicodeDir takes
    // exactly one.
    apply("cMapDir a", "(test)", 4);
    apply("cMapDir a b c", "(test)", 5);
    EXPECT_EQ((Msgs{bad("toUnicodeDir", 2), bad("toUnicodeDir", 3), bad("cMapDir", 4),
                    bad("cMapDir", 5)}),
              configMessages(errors));
    auto first = [&](const char *name) {
        GString n(name);
        FILE *f = gp->findToUnicodeFile(&n);
        if (!f) {
            return std::string("<none>");
        }
        std::string s(1, (char)fgetc(f));
        fclose(f);
        return s;
    };
    EXPECT_EQ("2", first("MyMap"));
    // The folders are searched in the order in which they were added, so tu1 wins when both have
    // the name.
    EXPECT_EQ("1", first("Both"));
    EXPECT_EQ("<none>", first("Absent"));
    // The path would lead to an existing file from either folder. It is refused because the name
    // must not step out of the folder being searched.
    EXPECT_EQ("<none>", first("../tu1/Both"));
}

TEST_F(ConfigTest, OutputEncodingsFromMapFiles) {
    for (int i = 1; i <= 5; ++i) {
        std::string name = "map" + std::to_string(i);
        // Odd maps turn 0041 into byte 61, 'a', and even ones into 62, 'b'. Neighbouring encodings
        // thus give different results, and a mix-up in the cache would be seen.
        writeFile(name, "0041 " + std::string(i % 2 ? "61" : "62") + "\n");
        apply("unicodeMap Enc" + std::to_string(i) + " " + path(name));
    }
    writeFile("map1b", "0041 7a\n");
    apply("unicodeMap Enc1 " + path("map1b"));  // replaces Enc1's file
    varntest::ErrorCollector errors;
    apply("unicodeMap Enc9", "(test)", 2);
    EXPECT_EQ(Msgs{bad("unicodeMap", 2)}, configMessages(errors));

    std::set<std::string> names;
    // The caller owns this list and the strings in it, so both are deleted here.
    GList *encodings = gp->getAvailableTextEncodings();
    for (int i = 0; i < encodings->getLength(); ++i) {
        names.insert(((GString *)encodings->get(i))->getChars());
        delete (GString *)encodings->get(i);
    }
    delete encodings;
    EXPECT_EQ((std::set<std::string>{"Latin1", "ASCII7", "Symbol", "ZapfDingbats", "UTF-8", "UCS-2",
                                     "Enc1", "Enc2", "Enc3", "Enc4", "Enc5"}),
              names);

    auto encode = [&](const char *enc) {
        GString name(enc);
        UnicodeMap *map = gp->getUnicodeMap(&name);
        if (!map) {
            return std::string("<none>");
        }
        char buf[8];
        int n = map->mapUnicode(0x41, buf, sizeof(buf));
        map->decRefCnt();
        return std::string(buf, n);
    };
    for (int i = 1; i <= 5; ++i) {
        // The results are not needed: the loop only fills the cache, in the order Enc1 to Enc5,
        // which pushes out Enc1 as the oldest of five.
        encode(("Enc" + std::to_string(i)).c_str());
    }
    // The cache holds the last four file maps: Enc1 must be read again, the
    // others are served without their files.
    for (int i = 1; i <= 5; ++i) {
        // With the files gone, a map can be had only from the cache. Enc2 and Enc5 still answer,
        // while Enc1 would need its file.
        std::filesystem::remove(path("map" + std::to_string(i)));
    }
    std::filesystem::remove(path("map1b"));
    EXPECT_EQ("b", encode("Enc2"));
    EXPECT_EQ("a", encode("Enc5"));
    {
        varntest::ErrorCollector quiet;
        EXPECT_EQ("<none>", encode("Enc1"));
    }
    // Resident maps never need a file.
    EXPECT_EQ("A", encode("Latin1"));
    // The length is given because the string begins with a null byte and would otherwise be empty.
    EXPECT_EQ(std::string("\0A", 2), encode("UCS-2"));
}

TEST_F(ConfigTest, ResidentMapsAndTheTextEncoding) {
    GString utf8("UTF-8"), latin1("Latin1"), other("KOI8-R");
    UnicodeMap *map = gp->getResidentUnicodeMap(&utf8);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(1, map->outputIsUnicode());
    map->decRefCnt();
    // For a name that is not resident the answer is null; this lookup does not turn to map files.
    EXPECT_EQ(nullptr, gp->getResidentUnicodeMap(&other));

    UnicodeMap *text = gp->getTextEncoding();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0, text->getEncodingName()->cmp(&latin1));
    text->decRefCnt();
    // Takes effect at the next getTextEncoding call, which looks the map up by the stored name.
    gp->setTextEncoding("UTF-8");
    text = gp->getTextEncoding();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0, text->getEncodingName()->cmp(&utf8));
    text->decRefCnt();
    {
        varntest::ErrorCollector errors;
        // The name is stored without a check, so an unknown one shows up only as a null map at the
        // lookup.
        gp->setTextEncoding("NoSuchEncoding");
        EXPECT_EQ(nullptr, gp->getTextEncoding());
    }
}

TEST_F(ConfigTest, UnicodeRemappingFiles) {
    // The first code is the one replaced and the rest are its replacement, so 0041 becomes the two
    // codes 0042 0043.
    writeFile("remap", "0041 0042 0043\n");
    varntest::ErrorCollector errors;
    apply("unicodeRemapping " + path("remap"));
    apply("unicodeRemapping", "(test)", 2);
    EXPECT_EQ(Msgs{bad("unicodeRemapping", 2)}, configMessages(errors));
    unsigned int out[8];
    // map returns how many codes it wrote, at most the size given last. The test stops here on a
    // wrong count, since the lines below read that many entries of out.
    ASSERT_EQ(2, gp->getUnicodeRemapping()->map(0x41, out, 8));
    EXPECT_EQ(0x42u, out[0]);
    EXPECT_EQ(0x43u, out[1]);
    unsigned int extra[] = {0x78};
    // The last argument counts the codes in extra. A mapping added at run time goes into the same
    // table that the file filled.
    gp->addUnicodeRemapping(0x44, extra, 1);
    ASSERT_EQ(1, gp->getUnicodeRemapping()->map(0x44, out, 8));
    EXPECT_EQ(0x78u, out[0]);
}

TEST_F(ConfigTest, FontFilesDirectoriesAndDroppedFonts) {
    varntest::ErrorCollector errors;
    // The test creates none of these font files, and the lines still raise no message.
    apply("fontFile Foo /fonts/foo.pfb");
    apply("fontDir /fonts");
    apply("fontFileCC Adobe-Japan1 /fonts/jp.ttf");
    apply("dropFont BadFont");
    apply("fontFile Foo", "(test)", 2);
    apply("fontDir", "(test)", 3);
    apply("fontFileCC a b c", "(test)", 4);
    apply("dropFont a b", "(test)", 5);
    EXPECT_EQ(
        (Msgs{bad("fontFile", 2), bad("fontDir", 3), bad("fontFileCC", 4), bad("dropFont", 5)}),
        configMessages(errors));
    EXPECT_EQ(1, gp->isDroppedFont("BadFont"));
    EXPECT_EQ(0, gp->isDroppedFont("GoodFont"));
    // Names of dropped fonts are compared with case.
    EXPECT_EQ(0, gp->isDroppedFont("badfont"));
    // The caller hands over both strings and keeps no pointer to them.
    gp->addFontFile(new GString("Bar"), new GString("/fonts/bar.ttf"));
}

//------------------------------------------------------------------------
// PostScript and viewer keywords with a syntax of their own

TEST_F(ConfigTest, PaperSizeAndImageableArea) {
    struct Case {
        const char *line;
        // Paper width and height, then the lower left and upper right corners of the imageable
        // area, as expected after the line.
        int w, h, llx, lly, urx, ury;
        // 0 marks a refused line, for which the other fields must show the state from before it.
        int ok;
    };
    // clang-format off
    const Case cases[] = {
        {"psPaperSize A4", 595, 842, 0, 0, 595, 842, 1},
        {"psPaperSize A3", 842, 1190, 0, 0, 842, 1190, 1},
        {"psPaperSize legal", 612, 1008, 0, 0, 612, 1008, 1},
        {"psPaperSize letter", 612, 792, 0, 0, 612, 792, 1},
        {"psPaperSize match", -1, -1, 0, 0, -1, -1, 1},
        {"psPaperSize 500 600", 500, 600, 0, 0, 500, 600, 1},
        {"psPaperSize abc 7", 0, 7, 0, 0, 0, 7, 1},
        {"psPaperSize a4", 612, 792, 10, 20, 30, 40, 0},
        {"psPaperSize A5", 612, 792, 10, 20, 30, 40, 0},
        {"psPaperSize 1 2 3", 612, 792, 10, 20, 30, 40, 0},
        {"psPaperSize", 612, 792, 10, 20, 30, 40, 0},
        {"psImageableArea 1 2 3 4", 612, 792, 1, 2, 3, 4, 1},
        {"psImageableArea 1 2 3", 612, 792, 10, 20, 30, 40, 0},
        {"psImageableArea 1 2 3 4 5", 612, 792, 10, 20, 30, 40, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        reset();
        // An area that no paper size would give. An accepted psPaperSize line replaces it with the
        // whole page, 0 0 595 842 for A4, while a refused line leaves 10 20 30 40. The default
        // paper of 612 by 792 serves the same purpose for the size.
        gp->setPSImageableArea(10, 20, 30, 40);
        varntest::ErrorCollector errors;
        apply(c.line);
        // Takes the text before the first space. For a line without one, find returns npos and
        // substr gives the whole line, which is then the keyword itself.
        std::string kw = std::string(c.line).substr(0, std::string(c.line).find(' '));
        EXPECT_EQ(c.ok ? Msgs() : Msgs{bad(kw)}, configMessages(errors)) << c.line;
        int llx, lly, urx, ury;
        gp->getPSImageableArea(&llx, &lly, &urx, &ury);
        EXPECT_EQ(c.w, gp->getPSPaperWidth()) << c.line;
        EXPECT_EQ(c.h, gp->getPSPaperHeight()) << c.line;
        EXPECT_EQ((std::vector<int>{c.llx, c.lly, c.urx, c.ury}),
                  (std::vector<int>{llx, lly, urx, ury}))
            << c.line;
    }
}

// A later psResidentFont line for the same name is found first, but the older entry stays in the
// list. The other two keywords also take a writing mode, H or V, and keep tables of their own.
TEST_F(ConfigTest, ResidentPostScriptFonts) {
    varntest::ErrorCollector errors;
    apply("psResidentFont Foo FooPS");
    apply("psResidentFont Foo FooPS2");  // found first from now on
    apply("psResidentFont Bar BarPS");
    apply("psResidentFont16 MyCID H MyPS-H Enc-H");
    apply("psResidentFont16 MyCID V MyPS-V Enc-V");
    apply("psResidentFontCC Adobe-Japan1 H Ryumin Enc");
    apply("psResidentFont Foo", "(test)", 2);
    apply("psResidentFont16 a H b", "(test)", 3);
    // A wrong mode letter has a message of its own, whereas a wrong number of arguments gives the
    // usual one. The letter must be upper case, as the next line shows.
    apply("psResidentFont16 a X b c", "(test)", 4);
    apply("psResidentFontCC a h b c", "(test)", 5);
    apply("psResidentFontCC a H b c d", "(test)", 6);
    EXPECT_EQ((Msgs{bad("psResidentFont", 2), bad("psResidentFont16", 3),
                    "Bad wMode in psResidentFont16 config file command ((test):4)",
                    "Bad wMode in psResidentFontCC config file command ((test):5)",
                    bad("psResidentFontCC", 6)}),
              configMessages(errors));

    GString foo("Foo"), none("None"), cid("MyCID"), coll("Adobe-Japan1");
    EXPECT_EQ("FooPS2", take(gp->getPSResidentFont(&foo)));
    EXPECT_EQ("<null>", take(gp->getPSResidentFont(&none)));
    std::string values = joinList(gp->getPSResidentFonts(), 1);
    // The order of the list is left open, so it is not compared, but repeats still count, which a
    // plain set would hide.
    std::multiset<std::string> got;
    std::stringstream ss(values);
    for (std::string v; std::getline(ss, v, '|');) {
        got.insert(v);
    }
    EXPECT_EQ((std::multiset<std::string>{"FooPS", "FooPS2", "BarPS"}), got);

    // Mode 0 finds the entry declared with H and mode 1 the one declared with V. The entries
    // remain the property of gp and are not deleted here.
    PSFontParam16 *h = gp->getPSResidentFont16(&cid, 0);
    PSFontParam16 *v = gp->getPSResidentFont16(&cid, 1);
    ASSERT_NE(nullptr, h);
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("MyPS-H", h->psFontName->getChars());
    EXPECT_STREQ("Enc-V", v->encoding->getChars());
    // The collection was declared with psResidentFontCC, so the psResidentFont16 table does not
    // have it.
    EXPECT_EQ(nullptr, gp->getPSResidentFont16(&coll, 0));
    PSFontParam16 *cc = gp->getPSResidentFontCC(&coll, 0);
    ASSERT_NE(nullptr, cc);
    EXPECT_STREQ("Ryumin", cc->psFontName->getChars());
    // Only H was declared for this collection, and the lookup does not fall back to the other
    // mode.
    EXPECT_EQ(nullptr, gp->getPSResidentFontCC(&coll, 1));
}

TEST_F(ConfigTest, ZoomScaleFactorAndZoomValues) {
    EXPECT_DOUBLE_EQ(1.0, gp->getZoomScaleFactor());
    // The list belongs to gp, so joinList must not free it.
    EXPECT_EQ("25|50|75|100|110|125|150|175|200|300|400|600|800", joinList(gp->getZoomValues(), 0));
    varntest::ErrorCollector errors;
    apply("zoomScaleFactor actual");
    // The word "actual" is stored as -1. The number -1 is refused as input, so the marker cannot
    // be set by accident.
    EXPECT_DOUBLE_EQ(-1.0, gp->getZoomScaleFactor());
    apply("zoomScaleFactor 1.5");
    EXPECT_DOUBLE_EQ(1.5, gp->getZoomScaleFactor());
    apply("zoomValues 10 20 '' 400");
    // An empty quoted value is accepted in the list and appears as the empty place between the two
    // bars.
    EXPECT_EQ("10|20||400", joinList(gp->getZoomValues(), 0));
    EXPECT_EQ(Msgs(), configMessages(errors));

    // Each bad line gets its own number, so a message left over from an earlier one could not
    // match.
    int line = 1;
    for (const char *b :
         {"zoomScaleFactor -1", "zoomScaleFactor ''", "zoomScaleFactor Actual",
          "zoomScaleFactor 1 2", "zoomValues", "zoomValues 10 2x", "zoomValues -5"}) {
        varntest::ErrorCollector one;
        apply(b, "(test)", line);
        std::string kw = std::string(b).substr(0, std::string(b).find(' '));
        EXPECT_EQ(Msgs{bad(kw, line)}, configMessages(one)) << b;
        ++line;
    }
    EXPECT_DOUBLE_EQ(1.5, gp->getZoomScaleFactor());
    // In "zoomValues 10 2x" the first value is good and the second is not. The old list is still
    // complete, so a line replaces it as a whole or not at all.
    EXPECT_EQ("10|20||400", joinList(gp->getZoomValues(), 0));
}

//------------------------------------------------------------------------
// the rest of the run-time interface

TEST_F(ConfigTest, SettersStoreTheirArguments) {
    struct IntCase {
        void (GlobalParams::*set)(int);
        int (GlobalParams::*get)();
    };
    // clang-format off
    const IntCase intCases[] = {
        {&GlobalParams::setPSCrop, &GlobalParams::getPSCrop},
        {&GlobalParams::setPSUseCropBoxAsPage, &GlobalParams::getPSUseCropBoxAsPage},
        {&GlobalParams::setPSExpandSmaller, &GlobalParams::getPSExpandSmaller},
        {&GlobalParams::setPSShrinkLarger, &GlobalParams::getPSShrinkLarger},
        {&GlobalParams::setPSCenter, &GlobalParams::getPSCenter},
        {&GlobalParams::setPSDuplex, &GlobalParams::getPSDuplex},
        {&GlobalParams::setPSEmbedType1, &GlobalParams::getPSEmbedType1},
        {&GlobalParams::setPSEmbedTrueType, &GlobalParams::getPSEmbedTrueType},
        {&GlobalParams::setPSEmbedCIDPostScript, &GlobalParams::getPSEmbedCIDPostScript},
        {&GlobalParams::setPSEmbedCIDTrueType, &GlobalParams::getPSEmbedCIDTrueType},
        {&GlobalParams::setPSFontPassthrough, &GlobalParams::getPSFontPassthrough},
        {&GlobalParams::setPSPreload, &GlobalParams::getPSPreload},
        {&GlobalParams::setPSOPI, &GlobalParams::getPSOPI},
        {&GlobalParams::setPSASCIIHex, &GlobalParams::getPSASCIIHex},
        {&GlobalParams::setTextPageBreaks, &GlobalParams::getTextPageBreaks},
        {&GlobalParams::setTextKeepTinyChars, &GlobalParams::getTextKeepTinyChars},
        {&GlobalParams::setDefaultFitZoom, &GlobalParams::getDefaultFitZoom},
        {&GlobalParams::setScreenSize, &GlobalParams::getScreenSize},
        {&GlobalParams::setScreenDotRadius, &GlobalParams::getScreenDotRadius},
        {&GlobalParams::setDrawFormFields, &GlobalParams::getDrawFormFields},
        {&GlobalParams::setMapNumericCharNames, &GlobalParams::getMapNumericCharNames},
        {&GlobalParams::setMapUnknownCharNames, &GlobalParams::getMapUnknownCharNames},
        {&GlobalParams::setMapExtTrueTypeFontsViaUnicode,
            &GlobalParams::getMapExtTrueTypeFontsViaUnicode},
        {&GlobalParams::setPrintCommands, &GlobalParams::getPrintCommands},
        {&GlobalParams::setPrintStatusInfo, &GlobalParams::getPrintStatusInfo},
        {&GlobalParams::setErrQuiet, &GlobalParams::getErrQuiet},
    };
    // clang-format on
    for (const IntCase &c : intCases) {
        // Seven shows that the setters store the number as given and do not reduce it to 0 or 1.
        // With 0 at both ends the value changes in each direction, whatever the default is.
        for (int v : {0, 1, 7, 0}) {
            callOn(gp, c.set, v);
            EXPECT_EQ(v, callOn(gp, c.get));
        }
    }
    struct DoubleCase {
        void (GlobalParams::*set)(double);
        double (GlobalParams::*get)();
    };
    const DoubleCase doubleCases[] = {
        {&GlobalParams::setScreenGamma, &GlobalParams::getScreenGamma},
        {&GlobalParams::setScreenBlackThreshold, &GlobalParams::getScreenBlackThreshold},
        {&GlobalParams::setScreenWhiteThreshold, &GlobalParams::getScreenWhiteThreshold},
    };
    for (const DoubleCase &c : doubleCases) {
        // 0.375 is three eighths and has an exact binary form, so rounding plays no part.
        callOn(gp, c.set, 0.375);
        EXPECT_DOUBLE_EQ(0.375, callOn(gp, c.get));
    }
    // This setting has no getter in the tables above, so the call is made without a check of the
    // result.
    gp->setOverprintPreview(1);
    gp->setPSLevel(psLevel1Sep);
    EXPECT_EQ(psLevel1Sep, gp->getPSLevel());
    gp->setScreenType(screenClustered);
    EXPECT_EQ(screenClustered, gp->getScreenType());

    char zoom[] = "200", tabs[] = "/t", session[] = "/s";
    gp->setInitialZoom(zoom);
    gp->setTabStateFile(tabs);
    gp->setSessionFile(session);
    EXPECT_EQ("200", take(gp->getInitialZoom()));
    EXPECT_EQ("/t", take(gp->getTabStateFile()));
    EXPECT_EQ("/s", take(gp->getSessionFile()));

    struct ChoiceSetter {
        // Returns 1 when the word was accepted and 0 when it was refused.
        int (GlobalParams::*set)(char *);
        int (GlobalParams::*get)();
    };
    const ChoiceSetter yesNoSetters[] = {
        {&GlobalParams::setEnableFreeType, &GlobalParams::getEnableFreeType},
        {&GlobalParams::setAntialias, &GlobalParams::getAntialias},
        {&GlobalParams::setVectorAntialias, &GlobalParams::getVectorAntialias},
    };
    for (const ChoiceSetter &c : yesNoSetters) {
        char no[] = "no", yes[] = "yes", upper[] = "YES", empty[] = "";
        EXPECT_EQ(1, callOn(gp, c.set, no));
        EXPECT_EQ(0, callOn(gp, c.get));
        EXPECT_EQ(0, callOn(gp, c.set, upper));
        EXPECT_EQ(0, callOn(gp, c.set, empty));
        // The setting was turned off just before, so a refused word that had switched it on would
        // be seen here.
        EXPECT_EQ(0, callOn(gp, c.get));
        EXPECT_EQ(1, callOn(gp, c.set, yes));
        EXPECT_EQ(1, callOn(gp, c.get));
    }
    char mac[] = "mac", unixUpper[] = "Unix";
    EXPECT_EQ(1, gp->setTextEOL(mac));
    EXPECT_EQ(0, gp->setTextEOL(unixUpper));
    EXPECT_EQ(textEOLMac, gp->getTextEOL());

    char a3[] = "A3", letterUpper[] = "Letter";
    gp->setPSPaperHeight(900);
    int llx, lly, urx, ury;
    gp->getPSImageableArea(&llx, &lly, &urx, &ury);
    // A new paper height also moves the top of the imageable area, here from 792 to 900, while the
    // width keeps its default of 612.
    EXPECT_EQ((std::vector<int>{0, 0, 612, 900}), (std::vector<int>{llx, lly, urx, ury}));
    EXPECT_EQ(1, gp->setPSPaperSize(a3));
    EXPECT_EQ(0, gp->setPSPaperSize(letterUpper));
    // Still the A3 size: the refused "Letter", which differs from "letter" in case only, changed
    // nothing.
    EXPECT_EQ(842, gp->getPSPaperWidth());
    EXPECT_EQ(1190, gp->getPSPaperHeight());
}

TEST_F(ConfigTest, DebugLog) {
    // Without a log file nothing is written anywhere.
    gp->debugLogPrintf("nothing %d\n", 1);
    apply("debugLogFile " + path("log"));
    gp->debugLogPrintf("first %d %s\n", 42, "x");
    gp->debugLogPrintf("second\n");
    std::string log;
    // Read while gp still exists, so each entry must have reached the file by the time
    // debugLogPrintf returned, and the second must have been added after the first.
    varntest::readFile(path("log"), &log);
    // Each entry is "[YYYY-MM-DD hh:mm:ss] " and the message.
    auto stamped = [](const std::string &entry, const std::string &msg) {
        const std::string shape = "[0000-00-00 00:00:00] ";
        // The length is compared first. It guarantees at least the 22 characters of the stamp,
        // without which substr would throw.
        if (entry.size() != shape.size() + msg.size() || entry.substr(shape.size()) != msg) {
            return false;
        }
        for (size_t i = 0; i < shape.size(); ++i) {
            bool digit = entry[i] >= '0' && entry[i] <= '9';
            // A zero in the shape stands for any digit; the other characters have to match
            // exactly.
            if (shape[i] == '0' ? !digit : entry[i] != shape[i]) {
                return false;
            }
        }
        return true;
    };
    // If there is no line end, find returns npos and adding 1 wraps to 0. The first part is then
    // empty and the check below fails instead of reading out of range.
    size_t split = log.find('\n') + 1;
    EXPECT_TRUE(stamped(log.substr(0, split), "first 42 x\n")) << log;
    EXPECT_TRUE(stamped(log.substr(split), "second\n")) << log;
    // A log that cannot be opened is ignored.
    apply("debugLogFile " + path("no/such/dir/log"));
    gp->debugLogPrintf("lost\n");
    // Missing folders on the way to the log are not created.
    EXPECT_FALSE(std::filesystem::exists(path("no")));
}

}  // namespace
