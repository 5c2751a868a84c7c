/*
 * Tests how GlobalParams turns a font name into a file, through configured files, font
 * directories, the standard font set-up, the fontconfig scan and character collections. The
 * fixture builds a temporary folder, points fontconfig at a folder inside it and creates the
 * global GlobalParams. A test then adds configuration lines and files, calls setupBaseFonts where
 * the lookup depends on it, and compares the path it gets back, with "<null>" for no match. Files
 * hold a single byte unless a real font is needed, because these lookups go by name. The order of
 * configuration, set-up and first lookup matters and is itself under test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/GString.h"
#include "fonts/GlobalParams.h"
#include "fonts/SysFontList.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/TestDocs.h"

namespace {

using varntest::take;

// Runs parallel to standardFontFiles: index 12 is Times-Roman here and n021003l.pfb there. Both
// lists must keep the same order and length, since a test walks them with one index.
const char *const standardFontNames[] = {
    "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Symbol",      "Times-Bold",     "Times-BoldItalic",      "Times-Italic",
    "Times-Roman", "ZapfDingbats"};

const char *const standardFontFiles[] = {
    "n022003l.pfb", "n022004l.pfb", "n022024l.pfb", "n022023l.pfb", "n019003l.pfb",
    "n019004l.pfb", "n019024l.pfb", "n019023l.pfb", "s050000l.pfb", "n021004l.pfb",
    "n021024l.pfb", "n021023l.pfb", "n021003l.pfb", "d050000l.pfb"};

const char *const systemType1Dirs[] = {
    "/usr/share/ghostscript/fonts", "/usr/local/share/ghostscript/fonts",
    "/usr/share/fonts/default/Type1", "/usr/share/fonts/default/ghostscript",
    "/usr/share/fonts/type1/gsfonts"};

const char *const dejaVuDir = "/usr/share/fonts/truetype/dejavu";

// The standard-font set-up also searches fixed system folders; the tests
// that count its findings need a machine without them.
std::string systemType1DirPresent() {
    // Gives the first folder that exists, which the callers put into their skip message. An empty
    // result means that none exists and the error counts can be relied on.
    for (const char *d : systemType1Dirs) {
        if (std::filesystem::exists(d)) {
            return d;
        }
    }
    return "";
}

// Owns the temporary folder, the process-wide globalParams and the FONTCONFIG_FILE variable for
// the length of one test, and puts the variable back afterwards.
class FontLocationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-floc");
        ASSERT_FALSE(dir.empty());
        const char *prev = getenv("FONTCONFIG_FILE");
        // An unset variable and one set to an empty string are different states, so the flag is
        // kept beside the value and TearDown can restore either.
        hadPrevFontconfig = prev != nullptr;
        prevFontconfig = prev ? prev : "";
        // Every scan in this file sees the fixture's fonts only.
        writeFontconfigConfig();
        globalParams = varntest::newGlobalParams(dir);
    }
    void TearDown() override {
        delete globalParams;
        globalParams = nullptr;
        if (hadPrevFontconfig) {
            setenv("FONTCONFIG_FILE", prevFontconfig.c_str(), 1);
        } else {
            unsetenv("FONTCONFIG_FILE");
        }
        std::filesystem::remove_all(dir);
    }
    // Creates the parent folders as well, so a test can name "fonts/sub/Foo.pfa" directly. The
    // name is relative to the temporary folder.
    void writeFile(const std::string &name, const std::string &data = "x") {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream out(path(name), std::ios::binary);
        out << data;
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    void configure(const std::string &line) { varntest::configureLine(globalParams, line); }
    // Lists one font folder and keeps the cache in the temporary folder too, so neither the fonts
    // nor the font cache of the machine affects a scan.
    void writeFontconfigConfig() {
        std::filesystem::create_directories(path("sysfonts"));
        std::ofstream out(path("fonts.conf"));
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
            << "<fontconfig>\n  <dir>" << path("sysfonts") << "</dir>\n"
            << "  <cachedir>" << path("fccache") << "</cachedir>\n</fontconfig>\n";
        // The stream is closed first so that the whole text is on disk before the variable leads
        // fontconfig to it.
        out.close();
        setenv("FONTCONFIG_FILE", path("fonts.conf").c_str(), 1);
    }
    // The length is passed on explicitly, so a name with a NUL byte inside reaches the lookup
    // whole.
    std::string findFontFile(const std::string &name) {
        GString s(name.data(), (int)name.size());
        return take(globalParams->findFontFile(&s));
    }
    // Sets both outputs to -9 before the call. A test that then reads 0 knows that the lookup
    // wrote the value and did not just leave it alone.
    std::string findBase14(const char *name, int *fontNum, double *oblique) {
        GString s(name);
        *fontNum = -9;
        *oblique = -9;
        return take(globalParams->findBase14FontFile(&s, fontNum, oblique));
    }

    std::string dir;
    bool hadPrevFontconfig = false;
    std::string prevFontconfig;
};

//------------------------------------------------------------------------
// findFontFile

TEST_F(FontLocationTest, ConfiguredFontFileNewestWins) {
    EXPECT_EQ("<null>", findFontFile("Foo"));
    configure("fontFile Foo /nowhere/one.pfb");
    configure("fontFile Foo /nowhere/two.pfb");
    // The configured file is returned as it stands, without probing it.
    EXPECT_EQ("/nowhere/two.pfb", findFontFile("Foo"));
    // Font names are matched with their case.
    EXPECT_EQ("<null>", findFontFile("foo"));
}

TEST_F(FontLocationTest, FontDirTriesExtensionsInOrder) {
    configure("fontDir " + path("fonts"));
    struct Case {
        const char *name;
        std::vector<const char *> present;
        const char *expected;  // the extension found, or null
    };
    // Each row leaves out the winner of the row before, which pins the whole order: .pfa, .pfb,
    // .ttf, .ttc, .otf. Row F has files, but none with a listed extension: the case must match,
    // and a bare name does not count.
    const Case cases[] = {
        {"A", {".pfa", ".pfb", ".ttf", ".ttc", ".otf"}, ".pfa"},
        {"B", {".pfb", ".ttf"}, ".pfb"},
        {"C", {".ttf", ".ttc", ".otf"}, ".ttf"},
        {"D", {".ttc", ".otf"}, ".ttc"},
        {"E", {".otf"}, ".otf"},
        {"F", {".PFA", ".t1", ""}, nullptr},
    };
    for (const Case &c : cases) {
        for (const char *ext : c.present) {
            writeFile(std::string("fonts/") + c.name + ext);
        }
        std::string expected =
            c.expected ? path(std::string("fonts/") + c.name + c.expected) : "<null>";
        EXPECT_EQ(expected, findFontFile(c.name)) << c.name;
    }
}

TEST_F(FontLocationTest, FontDirsAreSearchedInOrder) {
    configure("fontDir " + path("missing"));
    configure("fontDir " + path("first"));
    configure("fontDir " + path("second"));
    writeFile("first/Foo.otf");
    writeFile("second/Foo.pfa");
    writeFile("second/Bar.ttf");
    EXPECT_EQ(path("first/Foo.otf"), findFontFile("Foo"));
    EXPECT_EQ(path("second/Bar.ttf"), findFontFile("Bar"));
    // A "fontFile" entry comes before every directory.
    configure("fontFile Foo /configured/foo.pfb");
    EXPECT_EQ("/configured/foo.pfb", findFontFile("Foo"));
}

TEST_F(FontLocationTest, NamesThatCouldLeaveTheFontDirAreRefused) {
    configure("fontDir " + path("fonts"));
    // Every refused name below would reach one of these files if it were
    // joined onto the directory.
    writeFile("secret.pfa");
    writeFile("fonts/sub/Foo.pfa");
    writeFile("fonts/.pfa");
    writeFile("fonts/.hidden.pfa");
    writeFile("fonts/Good");
    writeFile("fonts/Fine..Name.ttf");
    writeFile("fonts/Good.ttf");

    // The last name is built with its length of 9, since a plain C string would end after "Good".
    // Joined as a C string it would open fonts/Good, which exists. The empty name would reach
    // fonts/.pfa in the same way.
    const std::string refused[] = {
        "../secret",
        "sub/Foo",
        "..",
        ".",
        "",
        ".hidden",
        path("secret"),
        "sub/../../secret",
        std::string("Good\0.ttf", 9),
    };
    for (const std::string &name : refused) {
        EXPECT_EQ("<null>", findFontFile(name)) << "'" << name << "'";
        int fontNum;
        double oblique;
        // The lookup for standard fonts falls back to the font directories, so it has to refuse
        // the same names.
        GString s(name.data(), (int)name.size());
        EXPECT_EQ("<null>", take(globalParams->findBase14FontFile(&s, &fontNum, &oblique)));
    }
    // Dots inside a plain name are harmless.
    EXPECT_EQ(path("fonts/Fine..Name.ttf"), findFontFile("Fine..Name"));
    EXPECT_EQ(path("fonts/Good.ttf"), findFontFile("Good"));
}

//------------------------------------------------------------------------
// standard fonts

TEST_F(FontLocationTest, WithoutStandardFontFilesEveryFontIsReported) {
    // The set-up searches the system folders even when it is given no directory, so a machine that
    // has them could find fonts and report fewer than 14.
    std::string present = systemType1DirPresent();
    if (!present.empty()) {
        GTEST_SKIP() << "this machine has standard Type 1 fonts in " << present;
    }
    varntest::ErrorCollector errors;
    globalParams->setupBaseFonts(nullptr);
    EXPECT_EQ(14, errors.count(errConfigError)) << errors.dump();
    // The closing quote is part of the searched text; without it 'Courier' would also match the
    // reports for Courier-Bold and its other faces.
    for (const char *name : standardFontNames) {
        EXPECT_EQ(1, errors.countContaining(std::string("No display font for '") + name + "'"))
            << name;
    }
    for (const varntest::ErrorRecord &r : errors.records()) {
        EXPECT_EQ(-1, r.pos);
    }

    // Lookups then go through the font directories.
    int fontNum;
    double oblique;
    EXPECT_EQ("<null>", findBase14("Courier", &fontNum, &oblique));
    EXPECT_EQ(0, fontNum);
    EXPECT_EQ(0, oblique);
    // A directory configured after the set-up still takes effect, as the lookup consults the
    // directories when it is called.
    configure("fontDir " + path("fonts"));
    writeFile("fonts/Courier.pfb");
    EXPECT_EQ(path("fonts/Courier.pfb"), findBase14("Courier", &fontNum, &oblique));
    EXPECT_EQ(0, fontNum);
    EXPECT_EQ(0, oblique);
}

TEST_F(FontLocationTest, ObliqueFacesReuseTheUprightFile) {
    std::string present = systemType1DirPresent();
    if (!present.empty()) {
        GTEST_SKIP() << "this machine has standard Type 1 fonts in " << present;
    }
    // Only the upright Courier file exists. Courier-Oblique has no file of its own, so it gets the
    // same path together with a shear factor.
    writeFile("t1/n022003l.pfb");
    varntest::ErrorCollector errors;
    globalParams->setupBaseFonts(path("t1").c_str());

    int fontNum;
    double oblique;
    EXPECT_EQ(path("t1/n022003l.pfb"), findBase14("Courier", &fontNum, &oblique));
    EXPECT_EQ(0, fontNum);
    EXPECT_EQ(0, oblique);
    EXPECT_EQ(path("t1/n022003l.pfb"), findBase14("Courier-Oblique", &fontNum, &oblique));
    EXPECT_EQ(0, fontNum);
    EXPECT_DOUBLE_EQ(0.212557, oblique);

    // One file serves two of the 14 faces, which leaves 12 reports. The bold faces are among them:
    // the regular file does not stand in for a bold one.
    EXPECT_EQ(12, errors.count(errConfigError)) << errors.dump();
    EXPECT_TRUE(errors.contains("No display font for 'Courier-Bold'"));
    EXPECT_TRUE(errors.contains("No display font for 'Courier-BoldOblique'"));
    EXPECT_FALSE(errors.contains("No display font for 'Courier'"));
    EXPECT_FALSE(errors.contains("No display font for 'Courier-Oblique'"));
}

// Needs no skip on machines with system fonts: each of the 14 files is in the given directory, and
// the expected paths show that this directory wins.
TEST_F(FontLocationTest, EveryStandardFileFoundInTheGivenDirectory) {
    for (const char *file : standardFontFiles) {
        writeFile(std::string("t1/") + file);
    }
    varntest::ErrorCollector errors;
    globalParams->setupBaseFonts(path("t1").c_str());
    EXPECT_EQ(0, errors.count()) << errors.dump();
    for (int i = 0; i < 14; ++i) {
        int fontNum;
        double oblique;
        // A face with a file of its own is not sheared.
        EXPECT_EQ(path(std::string("t1/") + standardFontFiles[i]),
                  findBase14(standardFontNames[i], &fontNum, &oblique));
        EXPECT_EQ(0, fontNum);
        EXPECT_EQ(0, oblique);
    }
}

// The Times-Roman file is present in the searched directory too, so the configured path in the
// result shows that the search did not replace it. The other faces may be reported or not,
// depending on the machine, so only this name is checked.
TEST_F(FontLocationTest, ConfiguredStandardFontSkipsTheSearch) {
    writeFile("t1/n021003l.pfb");
    configure("fontFile Times-Roman /configured/times.pfb");
    varntest::ErrorCollector errors;
    globalParams->setupBaseFonts(path("t1").c_str());
    EXPECT_FALSE(errors.contains("'Times-Roman'")) << errors.dump();
    int fontNum;
    double oblique;
    EXPECT_EQ("/configured/times.pfb", findBase14("Times-Roman", &fontNum, &oblique));
    EXPECT_EQ(0, fontNum);
    EXPECT_EQ(0, oblique);
}

// Both directories hold the same file name. The paths must still point into t1 after the second
// call, for the upright face and for the oblique one that borrows its file.
TEST_F(FontLocationTest, SecondSetUpChangesNothing) {
    writeFile("t1/n019003l.pfb");
    globalParams->setupBaseFonts(path("t1").c_str());
    writeFile("t1b/n019003l.pfb");
    globalParams->setupBaseFonts(path("t1b").c_str());
    int fontNum;
    double oblique;
    EXPECT_EQ(path("t1/n019003l.pfb"), findBase14("Helvetica", &fontNum, &oblique));
    EXPECT_EQ(path("t1/n019003l.pfb"), findBase14("Helvetica-Oblique", &fontNum, &oblique));
    EXPECT_DOUBLE_EQ(0.212557, oblique);
}

//------------------------------------------------------------------------
// system fonts and collections

TEST_F(FontLocationTest, SystemFontsComeFromTheFontconfigScan) {
    // Links the three fonts into the one folder that fontconfig scans. DejaVuSerif-Bold is left
    // out on purpose of the lookup below, which asks for a bold serif.
    for (const char *f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf"}) {
        if (!std::filesystem::exists(std::string(dejaVuDir) + "/" + f)) {
            GTEST_SKIP() << "needs the fonts of Debian's fonts-dejavu-core (" << f
                         << " is missing)";
        }
        std::filesystem::create_symlink(std::string(dejaVuDir) + "/" + f,
                                        path(std::string("sysfonts/") + f));
    }
    // Starts from values the successful lookup must change, a TTC type and -9, so that TTF and 0
    // afterwards prove both outputs were written.
    SysFontType type = sysFontTTC;
    int fontNum = -9;
    GString boldSans("DejaVuSans-Bold");
    // Nothing is scanned before the set-up.
    EXPECT_EQ("<null>", take(globalParams->findSystemFontFile(&boldSans, &type, &fontNum)));

    globalParams->setupBaseFonts(nullptr);
    EXPECT_EQ(path("sysfonts/DejaVuSans-Bold.ttf"),
              take(globalParams->findSystemFontFile(&boldSans, &type, &fontNum)));
    EXPECT_EQ(sysFontTTF, type);
    EXPECT_EQ(0, fontNum);

    // The family is present without a bold face, so the lookup settles for the regular file.
    GString serif("DejaVuSerif,Bold");
    EXPECT_EQ(path("sysfonts/DejaVuSerif.ttf"),
              take(globalParams->findSystemFontFile(&serif, &type, &fontNum)));

    // A failed lookup leaves the type and the font number as the caller set them.
    type = sysFontTTC;
    fontNum = -9;
    GString other("Helvetica");
    EXPECT_EQ("<null>", take(globalParams->findSystemFontFile(&other, &type, &fontNum)));
    EXPECT_EQ(sysFontTTC, type);
    EXPECT_EQ(-9, fontNum);
}

// fontconfig is read at the first system-font lookup, not at the set-up:
// a font that appears between the two is found, one that appears after the
// first lookup is not.
TEST_F(FontLocationTest, SystemFontsAreScannedAtTheFirstLookup) {
    for (const char *f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"}) {
        if (!std::filesystem::exists(std::string(dejaVuDir) + "/" + f)) {
            GTEST_SKIP() << "needs the fonts of Debian's fonts-dejavu-core (" << f
                         << " is missing)";
        }
    }
    // The folder is still empty here; a scan during the set-up would miss the link made next.
    globalParams->setupBaseFonts(nullptr);
    std::filesystem::create_symlink(std::string(dejaVuDir) + "/DejaVuSans.ttf",
                                    path("sysfonts/DejaVuSans.ttf"));
    SysFontType type;
    int fontNum;
    GString sans("DejaVuSans");
    EXPECT_EQ(path("sysfonts/DejaVuSans.ttf"),
              take(globalParams->findSystemFontFile(&sans, &type, &fontNum)));
    std::filesystem::create_symlink(std::string(dejaVuDir) + "/DejaVuSerif.ttf",
                                    path("sysfonts/DejaVuSerif.ttf"));
    GString serif("DejaVuSerif");
    EXPECT_EQ("<null>", take(globalParams->findSystemFontFile(&serif, &type, &fontNum)));
}

// Four threads share one GlobalParams. The first system font lookup triggers the scan, so the
// threads may reach it together while the others search directories and collections.
TEST_F(FontLocationTest, LookupsFromSeveralThreads) {
    writeFile("fonts/Foo.ttf");
    configure("fontDir " + path("fonts"));
    configure("fontFileCC Adobe-GB1 /cc/gb.ttf");
    globalParams->setupBaseFonts(nullptr);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it, and each thread adds to its
        // own element of failures. The results are read after the joins, so the counters need no
        // lock.
        threads.emplace_back([this, t, &failures] {
            for (int i = 0; i < 200; ++i) {
                GString foo("Foo");
                GString gb("Adobe-GB1");
                SysFontType type;
                int fontNum;
                double oblique;
                failures[t] += take(globalParams->findFontFile(&foo)) != path("fonts/Foo.ttf");
                failures[t] += take(globalParams->findCCFontFile(&gb)) != "/cc/gb.ttf";
                failures[t] += take(globalParams->findBase14FontFile(&foo, &fontNum, &oblique)) !=
                               path("fonts/Foo.ttf");
                // Font files made of one byte give no system font to compare, so the result is
                // only released; deleting a null pointer does nothing.
                delete globalParams->findSystemFontFile(&foo, &type, &fontNum);
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    for (int f : failures) {
        EXPECT_EQ(0, f);
    }
}

// Collections follow the rule of configured font files: the newest line for a name wins, and a
// line for one collection does not answer for another.
TEST_F(FontLocationTest, CollectionFontFiles) {
    GString japan("Adobe-Japan1");
    EXPECT_EQ("<null>", take(globalParams->findCCFontFile(&japan)));
    configure("fontFileCC Adobe-Japan1 /cc/one.ttf");
    configure("fontFileCC Adobe-Japan1 /cc/two.ttf");
    configure("fontFileCC Adobe-Korea1 /cc/korea.ttf");
    EXPECT_EQ("/cc/two.ttf", take(globalParams->findCCFontFile(&japan)));
    // Each call hands out a copy of its own.
    EXPECT_EQ("/cc/two.ttf", take(globalParams->findCCFontFile(&japan)));
    GString korea("Adobe-Korea1");
    EXPECT_EQ("/cc/korea.ttf", take(globalParams->findCCFontFile(&korea)));
    GString gb("Adobe-GB1");
    EXPECT_EQ("<null>", take(globalParams->findCCFontFile(&gb)));
}

}  // namespace
