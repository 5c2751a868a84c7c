/*
 * Exercises the configuration object behind the globalParams pointer: its defaults, the config
 * lines fed in through configure(), its setters, and the files it finds for fonts. The lookup
 * tests first write small files into the temporary directory, then name them in a config line,
 * then ask for the resource, so that order matters. Maps and CMaps come back reference counted,
 * and the tests release them with decRefCnt(). The CJK tests add a prepared configuration on top
 * of the same fixture and are skipped when its resources are absent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/CMap.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/GlobalParams.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/TestDocs.h"

namespace {

using varntest::take;

// The number 7 given to the base matches the "((test):7)" that the tests below expect at the end
// of error messages. Changing it here means changing those expected texts too.
class GlobalParamsTest : public varntest::TempConfigTest {
  protected:
    GlobalParamsTest() : TempConfigTest("varn-gp", 7) {}
};

TEST_F(GlobalParamsTest, Defaults) {
    EXPECT_EQ(0, globalParams->getErrQuiet());
    EXPECT_EQ(0, globalParams->getIgnoreWrongSizeToUnicode());
    EXPECT_EQ(1, globalParams->getTextPageBreaks());
    EXPECT_EQ(1, globalParams->getMapNumericCharNames());
    EXPECT_EQ(textEOLUnix, globalParams->getTextEOL());
    EXPECT_EQ(psLevel2, globalParams->getPSLevel());
    EXPECT_EQ(612, globalParams->getPSPaperWidth());
    EXPECT_EQ(20000000, globalParams->getPSRasterSliceSize());
    EXPECT_DOUBLE_EQ(300, globalParams->getPSRasterResolution());
    EXPECT_EQ("Latin1", take(globalParams->getTextEncodingName()));
    // With no printer configured the getter yields no name, which reads as "<null>" after take().
    EXPECT_EQ("<null>", take(globalParams->getDefaultPrinter()));
    EXPECT_EQ("#8080ff", take(globalParams->getSelectionColor()));
    EXPECT_EQ(13, globalParams->getZoomValues()->getLength());
}

TEST_F(GlobalParamsTest, SettingLines) {
    varntest::ErrorCollector errors;
    configure("ignoreWrongSizeToUnicode yes");
    configure("errQuiet yes");
    // A lone "-" or "." is accepted as a number although it has no digits, and reads as zero. The
    // error count further down confirms that neither line is reported.
    configure("screenSize -");
    configure("screenGamma .");
    // The quotes delimit the token and are not part of the value, so the getter returns UTF-8
    // without them.
    configure("textEncoding \"UTF-8\"");
    EXPECT_EQ(1, globalParams->getIgnoreWrongSizeToUnicode());
    EXPECT_EQ(1, globalParams->getErrQuiet());
    EXPECT_EQ(0, globalParams->getScreenSize());
    EXPECT_DOUBLE_EQ(0.0, globalParams->getScreenGamma());
    EXPECT_EQ("UTF-8", take(globalParams->getTextEncodingName()));
    // Counted before the deliberately bad lines start, since the collector keeps gathering for the
    // rest of the test.
    EXPECT_EQ(0, errors.count()) << errors.dump();

    // A value other than yes or no is refused and the setting still reads 1 afterwards. The
    // message says psEmbedType1, which is shorter than the keyword on the line.
    configure("psEmbedType1Fonts maybe");
    EXPECT_TRUE(errors.contains("Bad 'psEmbedType1' config file command ((test):7)"))
        << errors.dump();
    EXPECT_EQ(1, globalParams->getPSEmbedType1());
    // From here on the argument count is wrong: one too many for textEncoding, then too few for
    // cMapDir, toUnicodeDir and cidToUnicode. The message names the command in each case.
    configure("textEncoding UTF-8 Latin1");
    EXPECT_TRUE(errors.contains("Bad 'textEncoding' config file command ((test):7)"));
    configure("cMapDir onlyOne");
    EXPECT_TRUE(errors.contains("Bad 'cMapDir' config file command ((test):7)"));
    configure("toUnicodeDir");
    EXPECT_TRUE(errors.contains("Bad 'toUnicodeDir' config file command ((test):7)"));
    configure("cidToUnicode a");
    EXPECT_TRUE(errors.contains("Bad 'cidToUnicode' config file command ((test):7)"));
    configure("   # cMapDir x y z");
    // Inside an @"..." token, ${HOME} refers to a variable of the config file, not of the
    // environment. None was defined here, so the name is reported as unknown.
    configure("fontFile @\"${HOME}/x\"");
    EXPECT_TRUE(errors.contains("Unknown config file variable 'HOME'")) << errors.dump();
    configure("include " + path("missing"));
    EXPECT_TRUE(
        errors.contains("Couldn't find included config file: '" + path("missing") + "' ((test):7)"))
        << errors.dump();
}

TEST_F(GlobalParamsTest, IncludesNestAndCyclesEnd) {
    // The file includes itself before it reaches errQuiet. The nesting limit refuses the deepest
    // include, and the levels then unwind, running their errQuiet lines on the way out. The one
    // report is therefore made before the setting changes, and the final value shows that reading
    // went on after the refusal.
    writeFile("inc", "include " + path("inc") + "\nerrQuiet yes\n");
    varntest::ErrorCollector errors;
    configure("include " + path("inc"));
    EXPECT_EQ(1, globalParams->getErrQuiet());
    EXPECT_EQ(1, errors.countContaining("included too deeply")) << errors.dump();
}

TEST_F(GlobalParamsTest, Setters) {
    char unix_[] = "Unix", dos[] = "dos", bad[] = "maybe", yes[] = "yes", a4[] = "A4";
    // Setters return 1 when they accept a name and 0 when they refuse it. Names are
    // case-sensitive, so "Unix" is refused and the earlier value stays, while "dos" is taken.
    EXPECT_EQ(0, globalParams->setTextEOL(unix_));
    EXPECT_EQ(textEOLUnix, globalParams->getTextEOL());
    EXPECT_EQ(1, globalParams->setTextEOL(dos));
    EXPECT_EQ(textEOLDos, globalParams->getTextEOL());
    EXPECT_EQ(0, globalParams->setAntialias(bad));
    EXPECT_EQ(1, globalParams->setAntialias(yes));
    // Changing the width alone leaves the height at 792, and the imageable area follows the paper:
    // 0, 0, 500, 792. Choosing A4 by name afterwards replaces the height as well, giving 842.
    globalParams->setPSPaperWidth(500);
    int llx, lly, urx, ury;
    globalParams->getPSImageableArea(&llx, &lly, &urx, &ury);
    EXPECT_EQ(0, llx);
    EXPECT_EQ(0, lly);
    EXPECT_EQ(500, urx);
    EXPECT_EQ(792, ury);
    EXPECT_EQ(792, globalParams->getPSPaperHeight());
    EXPECT_EQ(1, globalParams->setPSPaperSize(a4));
    EXPECT_EQ(842, globalParams->getPSPaperHeight());
    globalParams->setErrQuiet(1);
    EXPECT_EQ(1, globalParams->getErrQuiet());
    globalParams->setTextEncoding("UCS-2");
    EXPECT_EQ("UCS-2", take(globalParams->getTextEncodingName()));
}

// A resource name must be usable as a plain file name inside a configured directory. Dots are fine
// later in the name, as in "a.b" or "x..", but a leading dot, a slash in any position, an embedded
// zero byte, an empty name and a null pointer are refused.
TEST_F(GlobalParamsTest, SafeResourceNames) {
    struct Case {
        const char *name;
        // A negative length means strlen(). The last case needs an explicit 3, because
        // strlen("a\0b") is 1 and the test would then check the acceptable name "a".
        int len;
        int safe;
    };
    // clang-format off
    const Case cases[] = {
        {"UniJIS-UCS2-H", -1, 1}, {"Identity-H", -1, 1}, {"a.b", -1, 1}, {"x..", -1, 1},
        {"", -1, 0}, {".", -1, 0}, {"..", -1, 0}, {".hidden", -1, 0}, {"../x", -1, 0},
        {"a/b", -1, 0}, {"/etc/passwd", -1, 0}, {"a\0b", 3, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        GString name(c.name, c.len < 0 ? (int)strlen(c.name) : c.len);
        EXPECT_EQ(c.safe, GlobalParams::isSafeResourceName(&name)) << c.name;
    }
    EXPECT_EQ(0, GlobalParams::isSafeResourceName(nullptr));
}

TEST_F(GlobalParamsTest, CMapFilesAreSearchedInConfigurationOrder) {
    std::filesystem::create_directories(dir + "/a");
    std::filesystem::create_directories(dir + "/b");
    // The copy in b is written first but a is configured first, so finding "a" proves that the
    // order of the cMapDir lines decides, not the age of the files.
    writeFile("b/Both-H", "b");
    writeFile("a/Both-H", "a");
    writeFile("b/OnlyB-H", "b");
    writeFile("outside-H", "x");
    configure("cMapDir Coll-X " + dir + "/a");
    configure("cMapDir Coll-X " + dir + "/b");
    GString coll("Coll-X"), other("Coll-Y");
    auto first = [&](GString *c, const char *name) {
        GString n(name);
        FILE *f = globalParams->findCMapFile(c, &n);
        if (!f) {
            return std::string("<none>");
        }
        // Each file holds one letter that tells where it lives, so the first byte is enough to see
        // which directory won. The caller owns the open FILE and has to close it.
        std::string s(1, (char)fgetc(f));
        fclose(f);
        return s;
    };
    EXPECT_EQ("a", first(&coll, "Both-H"));
    EXPECT_EQ("b", first(&coll, "OnlyB-H"));
    EXPECT_EQ("<none>", first(&coll, "None-H"));
    // Directories belong to the collection they were configured for. Coll-Y has none, so a name
    // that exists for Coll-X is not found.
    EXPECT_EQ("<none>", first(&other, "Both-H"));
    EXPECT_EQ("<none>", first(&coll, "../outside-H"));
    EXPECT_EQ("<none>", first(&coll, ".."));
}

TEST_F(GlobalParamsTest, CIDToUnicodeLookupsAreCached) {
    GString coll("Coll-Z");
    // Asking before the collection is configured gives null, and that miss is not remembered: the
    // same lookup succeeds once the config line has been read.
    EXPECT_EQ(nullptr, globalParams->getCIDToUnicode(&coll));
    // The line position is the CID and the line holds the Unicode value in hex, so CID 0 maps to
    // 0x41.
    writeFile("cz", "0041\n");
    configure("cidToUnicode Coll-Z " + path("cz"));
    CharCodeToUnicode *ctu = globalParams->getCIDToUnicode(&coll);
    ASSERT_NE(nullptr, ctu);
    // Served from the cache even when the file is gone.
    std::filesystem::remove(path("cz"));
    CharCodeToUnicode *again = globalParams->getCIDToUnicode(&coll);
    EXPECT_EQ(ctu, again);
    Unicode u;
    EXPECT_EQ(1, again->mapToUnicode(0, &u, 1));
    EXPECT_EQ(0x41u, u);
    // Both lookups returned the same object, but each handed out its own reference, so two
    // releases are needed.
    again->decRefCnt();
    ctu->decRefCnt();

    varntest::ErrorCollector errors;
    // The config line may name a file that does not exist. The lookup then returns null and the
    // failed open is reported.
    configure("cidToUnicode Coll-W " + path("nothing"));
    GString missing("Coll-W");
    EXPECT_EQ(nullptr, globalParams->getCIDToUnicode(&missing));
    EXPECT_TRUE(errors.contains("Couldn't open cidToUnicode file")) << errors.dump();
}

TEST_F(GlobalParamsTest, UnicodeToUnicodeByFontNameSubstring) {
    // The two columns are the source and target values in hex: 0x41 becomes 0x61.
    writeFile("u2u", "0041 0061\n");
    configure("unicodeToUnicode Mincho " + path("u2u"));
    // The configured word only has to occur somewhere in the font name. "Mincho" is found behind
    // the subset prefix in "ABCDEF+MS-Mincho", while "Helvetica" does not contain it and gets
    // null.
    GString font("ABCDEF+MS-Mincho"), plain("Helvetica");
    EXPECT_EQ(nullptr, globalParams->getUnicodeToUnicode(&plain));
    CharCodeToUnicode *ctu = globalParams->getUnicodeToUnicode(&font);
    ASSERT_NE(nullptr, ctu);
    Unicode u;
    EXPECT_EQ(1, ctu->mapToUnicode(0x41, &u, 1));
    EXPECT_EQ(0x61u, u);
    CharCodeToUnicode *again = globalParams->getUnicodeToUnicode(&font);
    EXPECT_EQ(ctu, again);
    again->decRefCnt();
    ctu->decRefCnt();
}

//------------------------------------------------------------------------
// Adobe's CJK resources, prepared by the project's script

class CJKResourcesTest : public GlobalParamsTest {
  protected:
    // The base SetUp has to run first, since configure() needs the configuration it prepares.
    // Skipping here keeps the test body from running, so the tests may assume that the resources
    // are configured. The quotes in the include line keep a path with spaces in one token.
    void SetUp() override {
        GlobalParamsTest::SetUp();
        resources = varntest::preparedCJKResources();
        if (resources.empty()) {
            GTEST_SKIP() << "Adobe's CMap resources not found beside the checkout";
        }
        ASSERT_TRUE(std::filesystem::exists(resources + "/varnrc"));
        configure("include \"" + resources + "/varnrc\"");
    }
    // Returns null when the CMap can't be loaded. Otherwise the caller holds a reference and must
    // release it.
    CMap *cMap(const char *collection, const char *name) {
        GString coll(collection), cMapName(name);
        return globalParams->getCMap(&coll, &cMapName);
    }

    std::string resources;
};

TEST_F(CJKResourcesTest, ShiftJISCMapAndItsVerticalVariant) {
    varntest::ErrorCollector errors;
    CMap *h = cMap("Adobe-Japan1", "90ms-RKSJ-H");
    ASSERT_NE(nullptr, h) << errors.dump();
    CharCode code;
    int n;
    // getCID() reads one character from the bytes and returns its CID. It also stores the bytes
    // joined high byte first, here 0x829f, and the number of bytes used, here 2.
    EXPECT_EQ(842u, h->getCID("\x82\x9f", 2, &code, &n));
    EXPECT_EQ(0x829fu, code);
    EXPECT_EQ(2, n);
    EXPECT_EQ(843u, h->getCID("\x82\xa0", 2, &code, &n));
    // The single-byte range runs in step with ASCII from CID 231 at 0x20, so "A" gives 231 + 0x41
    // - 0x20 = 264.
    EXPECT_EQ(231u + 'A' - 0x20, h->getCID("A", 1, &code, &n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(0, h->getWMode());

    CMap *v = cMap("Adobe-Japan1", "90ms-RKSJ-V");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1, v->getWMode());
    // The vertical map gives the same CID as the horizontal one for this character, so it covers
    // codes that need no vertical form too. What differs is the writing mode, 1 instead of 0.
    EXPECT_EQ(843u, v->getCID("\x82\xa0", 2, &code, &n));
    EXPECT_EQ(0, errors.count()) << errors.dump();
    v->decRefCnt();
    h->decRefCnt();
}

TEST_F(CJKResourcesTest, FourByteCodesOfAUTF16CMap) {
    CMap *m = cMap("Adobe-Japan1", "UniJIS-UTF16-H");
    ASSERT_NE(nullptr, m);
    CharCode code;
    int n;
    EXPECT_EQ(842u, m->getCID("\x30\x41", 2, &code, &n));
    EXPECT_EQ(2, n);
    // D840 DC0B is a surrogate pair, the UTF-16 form of U+2000B. The code keeps the four raw bytes
    // and is not combined into the code point.
    EXPECT_EQ(13839u, m->getCID("\xd8\x40\xdc\x0b", 4, &code, &n));
    EXPECT_EQ(0xd840dc0bu, code);
    EXPECT_EQ(4, n);
    m->decRefCnt();
}

TEST_F(CJKResourcesTest, CIDToUnicodeOfEveryCollection) {
    struct Case {
        const char *collection;
        CID cid;
        Unicode u;
    };
    // clang-format off
    const Case cases[] = {
        {"Adobe-Japan1", 842, 0x3041}, {"Adobe-Japan1", 843, 0x3042},
        {"Adobe-Japan1", 1, 0x20},     {"Adobe-GB1", 1, 0x20},
        {"Adobe-CNS1", 1, 0x20},       {"Adobe-Korea1", 1, 0x20},
    };
    // clang-format on
    for (const Case &c : cases) {
        GString coll(c.collection);
        CharCodeToUnicode *ctu = globalParams->getCIDToUnicode(&coll);
        ASSERT_NE(nullptr, ctu) << c.collection;
        // The length shows that a full table was loaded and not just the few entries checked here.
        EXPECT_GT(ctu->getLength(), 10000u) << c.collection;
        Unicode u = 0;
        EXPECT_EQ(1, ctu->mapToUnicode(c.cid, &u, 1)) << c.collection << " " << c.cid;
        EXPECT_EQ(c.u, u) << c.collection << " " << c.cid;
        ctu->decRefCnt();
    }
}

TEST_F(CJKResourcesTest, ShownBytesToUnicode) {
    CMap *m = cMap("Adobe-Japan1", "90ms-RKSJ-H");
    ASSERT_NE(nullptr, m);
    GString coll("Adobe-Japan1");
    CharCodeToUnicode *ctu = globalParams->getCIDToUnicode(&coll);
    ASSERT_NE(nullptr, ctu);
    // "あいう" in Shift-JIS.
    const char text[] = "\x82\xa0\x82\xa2\x82\xa4";
    std::u32string decoded;
    // The step is the byte count that getCID() stores in n, so i takes the values 0, 2 and 4. The
    // start value of n is not used, because the increment runs after the body.
    for (int i = 0, n = 0; i < 6; i += n) {
        CharCode code;
        // The text takes two steps: the CMap turns bytes into a CID, and the collection's table
        // turns the CID into Unicode. Both must belong to the same collection for the CIDs to
        // agree.
        CID cid = m->getCID(text + i, 6 - i, &code, &n);
        Unicode u;
        ASSERT_EQ(1, ctu->mapToUnicode(cid, &u, 1));
        decoded += (char32_t)u;
    }
    EXPECT_EQ(U"\u3042\u3044\u3046", decoded);
    ctu->decRefCnt();
    m->decRefCnt();
}

TEST_F(CJKResourcesTest, ToUnicodeUsingAnAdobeUCS2Map) {
    // The map builds on a named Adobe map and adds one entry of its own. Code 843 is not listed
    // here, so its 0x3042 has to come from the base map, while code 1 gives 0x58 from the local
    // entry.
    GString cmap("/Adobe-Japan1-UCS2 usecmap 1 beginbfchar <0001> <0058> endbfchar");
    varntest::ErrorCollector errors;
    CharCodeToUnicode *ctu = CharCodeToUnicode::parseCMap(&cmap, 16);
    ASSERT_NE(nullptr, ctu);
    Unicode u[8];
    EXPECT_EQ(1, ctu->mapToUnicode(843, u, 8));
    EXPECT_EQ(0x3042u, u[0]);
    EXPECT_EQ(1, ctu->mapToUnicode(1, u, 8));
    EXPECT_EQ(0x58u, u[0]);
    EXPECT_EQ(0, errors.count()) << errors.dump();
    ctu->decRefCnt();
}

}  // namespace
