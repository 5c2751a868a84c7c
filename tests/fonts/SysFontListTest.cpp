/*
 * Checks how font names are normalised, scored and looked up, first on fonts built in memory and
 * then on a list filled by fontconfig. The score tests go through SysFontInfo::match, and the
 * three munge tests cover the normalising steps on their own. SysFontList::find is then tested for
 * picking the best score. The scan tests point FONTCONFIG_FILE at a temporary configuration before
 * they call scanFontconfigFonts, and the fixture puts the variable back afterwards.
 */
#include "fonts/SysFontList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/GString.h"

#include "support/TempFiles.h"
#include "support/TestDocs.h"

namespace {

using varntest::take;

// Both strings are handed over to the new SysFontInfo, and the font in turn to the list it is
// added to; the tests delete none of them.
SysFontInfo *makeFont(const char *name, const char *path, SysFontType type = sysFontTTF,
                      int fontNum = 0) {
    return new SysFontInfo(new GString(name), new GString(path), type, fontNum);
}

// Only the name matters to the score here, so path and type are fillers.
int score(const char *request, const char *fullName) {
    SysFontInfo fi(new GString(fullName), new GString("/x.ttf"), sysFontTTF, 0);
    GString req(request);
    return fi.match(&req);
}

//------------------------------------------------------------------------
// name normalisation and scores

struct ScoreCase {
    const char *request;
    const char *fullName;
    int score;
};

TEST(SysFontInfoTest, MatchScores) {
    // Even scores belong to requests that agree without dropping a tag, odd ones to those that
    // first lose MT or PS. Equal whole names give 8 or 7. Once style words are stripped, the same
    // styles give 6 or 5, a difference in bold alone 4 or 3, and a difference in italic 2 or 1.
    // "ArialMT,Bold" against "Arial Italic" drops MT and differs in italic, hence 1. "Courier New"
    // gets 0 because NEW is no style word.
    const ScoreCase cases[] = {
        {"ArialMT", "Arial", 7},
        {"Arial,Bold", "Arial Bold", 8},
        {"Arial-BoldItalicMT", "Arial Bold Italic", 7},
        {"Arial", "Arial Bold", 4},
        {"Arial,BoldItalic", "Arial Bold", 2},
        {"TimesNewRomanPS-BoldMT", "Times New Roman", 3},
        {"TimesNewRomanPS-BoldMT", "Times New Roman Bold", 7},
        {"Arial_Bold", "arial bold", 8},
        {"Arial", "Arial", 8},
        {"Arial,Bold", "Arial Regular Bold", 6},
        {"ArialMT,Bold", "Arial Regular Bold", 5},
        {"Arial-Italic", "Arial Bold Italic", 4},
        {"ArialMT,Italic", "Arial Bold Italic", 3},
        {"ArialMT,Bold", "Arial Italic", 1},
        {"Arial", "Helvetica", 0},
        // The first two characters must agree (case aside) whatever the rest.
        {"XArial", "Arial", 0},
        {"aRIAL", "Arial", 8},
        {"Ar", "Arial", 0},
        {"", "Arial", 0},
        {"Courier", "Courier New", 0},
    };
    for (const ScoreCase &c : cases) {
        EXPECT_EQ(c.score, score(c.request, c.fullName))
            << "'" << c.request << "' against '" << c.fullName << "'";
    }
}

TEST(SysFontInfoTest, MungeName1DropsSeparatorsAndUpperCases) {
    // The \xe9 escape ends at z because z is no hex digit; a letter from a to f in its place would
    // be read as part of the escape.
    const char *cases[][2] = {
        {"Times New_Roman,Bold-Italic", "TIMESNEWROMANBOLDITALIC"},
        {"abc\xe9z", "ABC\xe9Z"},  // only ASCII letters change
        {" ,-_", ""},
        {"", ""},
    };
    for (auto &c : cases) {
        GString in(c[0]);
        EXPECT_EQ(c[1], take(SysFontInfo::mungeName1(&in))) << c[0];
    }
}

TEST(SysFontInfoTest, MungeName2DropsTagsAndEncodingSuffixes) {
    // Tags come off word by word: in "TimesNewRomanPS-BoldMT" the first word loses PS and the
    // second MT. In "TimesNewRomanPSMT" one word loses both, MT before PS. WGL4 is tried after PS,
    // which is why "ArialPSWGL4" keeps its PS.
    const char *cases[][2] = {
        {"ArialMT", "ARIAL"},
        {"ArialBT", "ARIAL"},
        {"TimesNewRomanPS-BoldMT", "TIMESNEWROMANBOLD"},
        {"TimesNewRomanPSMT", "TIMESNEWROMAN"},
        {"ArialWGL4", "ARIAL"},
        {"ArialPSWGL4", "ARIALPS"},  // tags come off in one order only
        {"MS-Mincho-Identity-H", "MSMINCHO"},
        {"SimSun,GB2312", "SIMSUN"},
        {"FooUniGB-UCS2-V", "FOOUNIGBUCS2V"},  // a suffix counts only at a word start
        {"Identity-H", ""},
        {"MT", ""},
        {"A", "A"},
        {"-Foo", "-FOO"},  // a word's first character is always taken
        {"Foo  ,, Bar", "FOOBAR"},
        {"Foo-", "FOO"},
        {"", ""},
    };
    for (auto &c : cases) {
        GString in(c[0]);
        EXPECT_EQ(c[1], take(SysFontInfo::mungeName2(&in))) << c[0];
    }
}

// The name is edited in place and style words come off its end, in either order: ARIALITALICBOLD
// loses BOLD, then ITALIC. ROMAN and REGULAR are removed too but set no flag, so TIMESNEWROMAN
// becomes TIMESNEW.
TEST(SysFontInfoTest, MungeName3StripsStyleWords) {
    struct Case {
        const char *in;
        const char *out;
        int bold, italic;
    };
    const Case cases[] = {
        {"ARIALBOLD", "ARIAL", 1, 0},
        {"ARIALBOLDITALIC", "ARIAL", 1, 1},
        {"ARIALITALICBOLD", "ARIAL", 1, 1},
        {"TIMESNEWROMAN", "TIMESNEW", 0, 0},
        {"ARIALREGULAR", "ARIAL", 0, 0},
        {"ARIALBOLDX", "ARIALBOLDX", 0, 0},
        {"ROMAN", "", 0, 0},
        {"BOLD", "", 1, 0},
        {"XBOLD", "X", 1, 0},
        {"OLD", "OLD", 0, 0},
        {"arialbold", "arialbold", 0, 0},  // callers upper-case first
    };
    for (const Case &c : cases) {
        GString name(c.in);
        // 7 is neither result, so the checks fail unless both flags are written even when no style
        // word is found.
        int bold = 7, italic = 7;
        SysFontInfo::mungeName3(&name, &bold, &italic);
        EXPECT_EQ(c.out, std::string(name.getChars())) << c.in;
        EXPECT_EQ(c.bold, bold) << c.in;
        EXPECT_EQ(c.italic, italic) << c.in;
    }
}

//------------------------------------------------------------------------
// find

TEST(SysFontListTest, FindKeepsTheFirstBestScore) {
    SysFontList list;
    list.addFont(makeFont("Times New Roman", "/f/times.ttf"));
    list.addFont(makeFont("Times New Roman Bold", "/f/timesbd.ttf"));
    list.addFont(makeFont("Arial Bold", "/f/arialbd.ttf"));
    list.addFont(makeFont("Arial Bold", "/f/arialbd2.ttf"));

    // Against this request the plain Times face scores 3 and the bold one 7, so a later font
    // replaces an earlier, weaker match.
    GString boldTimes("TimesNewRomanPS-BoldMT");
    SysFontInfo *fi = list.find(&boldTimes);
    ASSERT_NE(nullptr, fi);
    EXPECT_STREQ("/f/timesbd.ttf", fi->path->getChars());

    // Both Arial Bold entries score 8; a tie leaves the first one added in place.
    GString arial("Arial,Bold");
    fi = list.find(&arial);
    ASSERT_NE(nullptr, fi);
    EXPECT_STREQ("/f/arialbd.ttf", fi->path->getChars());

    GString other("Helvetica");
    EXPECT_EQ(nullptr, list.find(&other));
    // An empty request scores 0 against a font, and 0 counts as no match.
    GString empty("");
    EXPECT_EQ(nullptr, list.find(&empty));
}

TEST(SysFontListTest, EmptyListFindsNothing) {
    SysFontList list;
    GString name("Arial");
    EXPECT_EQ(nullptr, list.find(&name));
    EXPECT_EQ(0, list.getLength());
    // An index outside the list gives null, at either end.
    EXPECT_EQ(nullptr, list.get(0));
    EXPECT_EQ(nullptr, list.get(-1));
}

//------------------------------------------------------------------------
// the fontconfig scan, against a fixture configuration

const char *const dejaVuDir = "/usr/share/fonts/truetype/dejavu";

// A fontconfig configuration in a temporary folder that lists only the fonts
// linked into it, so the scan does not depend on what the machine has.
class FontconfigScanTest : public ::testing::Test {
  protected:
    // The font check comes before the folder is made, so a skipped test leaves nothing on disk.
    void SetUp() override {
        for (const char *f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf",
                              "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf"}) {
            if (!std::filesystem::exists(std::string(dejaVuDir) + "/" + f)) {
                GTEST_SKIP() << "needs the fonts of Debian's fonts-dejavu-core (" << f
                             << " is missing)";
            }
        }
        dir = varntest::makeTempDir("varn-fc");
        ASSERT_FALSE(dir.empty());
        std::filesystem::create_directory(dir + "/fonts");
        const char *prev = getenv("FONTCONFIG_FILE");
        // An empty prevValue could mean unset or set to an empty string; this flag tells TearDown
        // which of the two to restore.
        hadPrev = prev != nullptr;
        prevValue = prev ? prev : "";
    }
    void TearDown() override {
        if (hadPrev) {
            setenv("FONTCONFIG_FILE", prevValue.c_str(), 1);
        } else {
            unsetenv("FONTCONFIG_FILE");
        }
        // GoogleTest runs TearDown even when SetUp has skipped, and dir is still empty then.
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }
    // Puts the system font file source into the fixture folder as name.
    void link(const char *source, const char *name) {
        // The link can carry any ending while the font data, and with it the full name fontconfig
        // reports, stays that of the source.
        std::filesystem::create_symlink(std::string(dejaVuDir) + "/" + source,
                                        dir + "/fonts/" + name);
    }
    // Writes the configuration and makes it current, so it must run before the scan. The cache
    // folder sits inside the fixture too, which keeps fontconfig's cache files out of the user's
    // folders and lets TearDown remove them with the rest.
    void writeConfig(bool withFontDir) {
        std::ofstream out(dir + "/fonts.conf");
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
            << "<fontconfig>\n";
        if (withFontDir) {
            out << "  <dir>" << dir << "/fonts</dir>\n";
        }
        out << "  <cachedir>" << dir << "/cache</cachedir>\n</fontconfig>\n";
        out.close();
        setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
    }
    std::string fontPath(const char *name) { return dir + "/fonts/" + name; }
    // Returns null if no entry has that path. The font still belongs to the list.
    const SysFontInfo *byPath(SysFontList &list, const std::string &path) {
        for (int i = 0; i < list.getLength(); ++i) {
            if (path == list.get(i)->path->getChars()) {
                return list.get(i);
            }
        }
        return nullptr;
    }

    std::string dir;
    bool hadPrev = false;
    std::string prevValue;
};

TEST_F(FontconfigScanTest, ListsOutlineFontsByFileEnding) {
    // All the sources are TrueType files, so the types expected below can come only from the
    // endings, whose case is ignored.
    link("DejaVuSans.ttf", "DejaVuSans.ttf");
    link("DejaVuSans-Bold.ttf", "Sans-Bold.OTF");
    link("DejaVuSerif.ttf", "Serif.pfb");
    link("DejaVuSerif-Bold.ttf", "Serif-Bold.Pfa");
    // Endings the list does not take, whatever the file holds.
    link("DejaVuSansMono.ttf", "Mono.ttc");
    link("DejaVuSansMono.ttf", "Mono.dat");
    writeConfig(true);

    SysFontList list;
    list.scanFontconfigFonts();
    ASSERT_EQ(4, list.getLength());

    struct Expected {
        const char *file;
        const char *fullName;
        SysFontType type;
    };
    const Expected expected[] = {
        {"DejaVuSans.ttf", "DejaVu Sans", sysFontTTF},
        {"Sans-Bold.OTF", "DejaVu Sans Bold", sysFontOTF},
        {"Serif.pfb", "DejaVu Serif", sysFontPFB},
        {"Serif-Bold.Pfa", "DejaVu Serif Bold", sysFontPFA},
    };
    for (const Expected &e : expected) {
        // Looked up by path because the order in which fontconfig lists fonts is not part of the
        // test.
        const SysFontInfo *fi = byPath(list, fontPath(e.file));
        ASSERT_NE(nullptr, fi) << e.file;
        EXPECT_STREQ(e.fullName, fi->name->getChars());
        EXPECT_EQ(e.type, fi->type) << e.file;
        EXPECT_EQ(0, fi->fontNum);
    }

    // Without separators and in upper case, request and full name are both DEJAVUSERIFBOLD, a
    // score of 8, so this face beats the plain serif.
    GString serifBold("DejaVuSerif-Bold");
    SysFontInfo *fi = list.find(&serifBold);
    ASSERT_NE(nullptr, fi);
    EXPECT_EQ(fontPath("Serif-Bold.Pfa"), fi->path->getChars());
    GString sans("DejaVuSans");
    fi = list.find(&sans);
    ASSERT_NE(nullptr, fi);
    EXPECT_EQ(fontPath("DejaVuSans.ttf"), fi->path->getChars());
    GString mono("DejaVuSansMono");
    EXPECT_EQ(nullptr, list.find(&mono));  // its files were skipped, and no other face fits
    GString none("Helvetica");
    EXPECT_EQ(nullptr, list.find(&none));

    // The list is filled once.
    list.scanFontconfigFonts();
    EXPECT_EQ(4, list.getLength());
}

TEST_F(FontconfigScanTest, ConfigurationWithoutFontsGivesAnEmptyList) {
    // With no font folder configured the scan must come back empty rather than fall back on the
    // fonts of the machine.
    writeConfig(false);
    SysFontList list;
    list.scanFontconfigFonts();
    EXPECT_EQ(0, list.getLength());
}

}  // namespace
