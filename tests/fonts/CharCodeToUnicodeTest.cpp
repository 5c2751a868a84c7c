/*
 * Checks CharCodeToUnicode, the map from character codes to Unicode strings, by feeding it small
 * inputs and looking codes up again. The inputs are CMap texts, plain tables and files that the
 * fixture writes to a temporary directory. A typical test wraps entries in a block, parses them
 * into a map, compares lookups with literal lists, counts the reports caught by an ErrorCollector
 * and then drops its reference. The parser and the usecmap lookup depend on the global
 * globalParams, so the fixture must create it before a test parses and delete it afterwards. An
 * ErrorCollector has to exist before the call whose reports it should see.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/GString.h"
#include "fonts/CharCodeToUnicode.h"
#include "pdf/ReportLimiter.h"
#include "fonts/GlobalParams.h"
#include "support/ErrorCollector.h"
#include "support/TempFiles.h"

namespace {

typedef std::vector<Unicode> Us;

// Returns just the code points the lookup wrote, so an empty result means the code has no mapping.
// The buffer holds 16 values, so size must not be larger than that.
Us mapCode(CharCodeToUnicode *ctu, CharCode c, int size = maxUnicodeString) {
    Unicode u[16];
    int n = ctu->mapToUnicode(c, u, size);
    return Us(u, u + n);
}

// The result is null when the parser accepted nothing. Otherwise the caller owns one reference and
// must give it back with decRefCnt(). The text buffer is gone on return, so the map has to stand
// on its own.
CharCodeToUnicode *parse(const std::string &cmap, int nBits = 16) {
    GString buf(cmap.data(), (int)cmap.size());
    return CharCodeToUnicode::parseCMap(&buf, nBits);
}

// The leading count stays 1 however many entries follow. The tests put several entries in one
// block and expect them all to be read, so the parser must go by the end operator and not by the
// count.
std::string bfchar(const std::string &entries) {
    return "1 beginbfchar\n" + entries + "\nendbfchar\n";
}

std::string bfrange(const std::string &entries) {
    return "1 beginbfrange\n" + entries + "\nendbfrange\n";
}

class CharCodeToUnicodeTest : public ::testing::Test {
  protected:
    // The config file is written first because GlobalParams is given its path. The toUnicodeDir
    // line comes after that, since configure() works on the live globalParams object.
    void SetUp() override {
        dir = varntest::makeTempDir("varn-ctu");
        ASSERT_FALSE(dir.empty());
        writeFile("config", "");
        globalParams = new GlobalParams((dir + "/config").c_str());
        configure("toUnicodeDir " + dir);
    }
    // The global pointer is cleared after the delete so that nothing run later can follow it to a
    // dead object. The next test's SetUp builds a new one with default settings.
    void TearDown() override {
        delete globalParams;
        globalParams = nullptr;
        std::filesystem::remove_all(dir);
    }
    // Binary mode keeps the newline bytes exactly as given. The stream closes when it goes out of
    // scope, so the data is on disk before a test opens the file.
    void writeFile(const std::string &name, const std::string &data) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << data;
    }
    // The line is copied because parseLine is handed a pointer to writable characters, which a
    // const string cannot give.
    void configure(const std::string &line) {
        std::string buf = line;
        GString fileName("(test)");
        globalParams->parseLine(&buf[0], &fileName, 1);
    }
    std::string path(const std::string &name) { return dir + "/" + name; }

    std::string dir;
};

//------------------------------------------------------------------------
// ToUnicode CMaps

TEST_F(CharCodeToUnicodeTest, BfcharDestinations) {
    varntest::ErrorCollector errors;
    CharCodeToUnicode *ctu =
        parse(bfchar("<20> <0041>\n<21> <D835DC00>\n"
                     "<22> <004100420043004400450046004700480049>\n"
                     "<23> <41>\n<24> <d83d>\n<25> <dc00d83d>\n"
                     "<0026> <00410042>"));
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0x20));
    // The surrogate pair is joined into one code point: (0xd835 - 0xd800) * 0x400 + (0xdc00 -
    // 0xdc00) + 0x10000 = 0x1d400.
    EXPECT_EQ(Us{0x1d400}, mapCode(ctu, 0x21));
    EXPECT_EQ((Us{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}), mapCode(ctu, 0x22));
    // The size argument cuts the eight stored code points to the first three. A size of 0 writes
    // nothing, even though the code is mapped.
    EXPECT_EQ((Us{0x41, 0x42, 0x43}), mapCode(ctu, 0x22, 3));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x22, 0));
    // Two digits read as one byte value.
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0x23));
    // Unpaired surrogates are kept as they are.
    EXPECT_EQ(Us{0xd83d}, mapCode(ctu, 0x24));
    // A low surrogate followed by a high one is not a pair, so both units come through separately
    // and in their original order.
    EXPECT_EQ((Us{0xdc00, 0xd83d}), mapCode(ctu, 0x25));
    // The source code was written with four digits here and with two above. Only its value counts,
    // so <0026> is looked up as 0x26.
    EXPECT_EQ((Us{0x41, 0x42}), mapCode(ctu, 0x26));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x27));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x100000));
    ctu->decRefCnt();
}

// A range adds the offset within the range to the last code point of the destination only. Code
// 0x11 is one past 0x10, so 0066 0066 becomes 0066 0067.
TEST_F(CharCodeToUnicodeTest, BfrangeWithOffsets) {
    CharCodeToUnicode *ctu =
        parse(bfrange("<0000> <0002> <0041>\n"
                      "<0010> <0012> <00660066>\n"
                      "<0020> <0022> <D83DDE00>\n"
                      "<0030> <0030> <0061>\n"
                      "<0041> <0040> <0061>"));
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0));
    EXPECT_EQ(Us{0x42}, mapCode(ctu, 1));
    EXPECT_EQ(Us{0x43}, mapCode(ctu, 2));
    EXPECT_EQ(Us{}, mapCode(ctu, 3));
    EXPECT_EQ((Us{0x66, 0x66}), mapCode(ctu, 0x10));
    EXPECT_EQ((Us{0x66, 0x67}), mapCode(ctu, 0x11));
    EXPECT_EQ((Us{0x66, 0x68}), mapCode(ctu, 0x12));
    EXPECT_EQ(Us{0x1f600}, mapCode(ctu, 0x20));
    // The offset is added after the surrogates are joined: D83D DE00 is 0x1f600, and two codes
    // further on gives 0x1f602.
    EXPECT_EQ(Us{0x1f602}, mapCode(ctu, 0x22));
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0x30));
    // The range <0041> <0040> runs backwards and adds nothing, at either end.
    EXPECT_EQ(Us{}, mapCode(ctu, 0x40));
    ctu->decRefCnt();
}

// With an array, element i belongs to code low + i. A short array leaves the remaining codes
// unmapped, and elements past the end of the range are dropped, so <0064> does not reach code
// 0x13.
TEST_F(CharCodeToUnicodeTest, BfrangeWithArrays) {
    varntest::ErrorCollector errors;
    CharCodeToUnicode *ctu = parse(bfrange("<00> <02> [<0041> <0042>]\n"
                                           "<10> <12> [<0061> <0062> <0063> <0064>]\n"
                                           "<20> <22> [<0031> /bad <0033>]\n"
                                           "<30> <31> [<00660069> <D835DC01>]"),
                                   8);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0));
    EXPECT_EQ(Us{0x42}, mapCode(ctu, 1));
    EXPECT_EQ(Us{}, mapCode(ctu, 2));
    EXPECT_EQ(Us{0x63}, mapCode(ctu, 0x12));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x13));
    EXPECT_EQ(Us{0x31}, mapCode(ctu, 0x20));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x21));
    // The bad element still uses up its position. If it were skipped without counting, 0x33 would
    // land on code 0x21 instead of 0x22.
    EXPECT_EQ(Us{0x33}, mapCode(ctu, 0x22));
    EXPECT_EQ((Us{0x66, 0x69}), mapCode(ctu, 0x30));
    EXPECT_EQ(Us{0x1d401}, mapCode(ctu, 0x31));
    // The one report comes from /bad. An array that is too short or too long does not raise this
    // message.
    EXPECT_EQ(1, errors.countContaining("Illegal entry in bfrange block in ToUnicode CMap"))
        << errors.dump();
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, CodesAboveTheFontsCodeSize) {
    varntest::ErrorCollector errors;
    // The bfchar code lies wholly outside eight bits and is refused, while the range is clipped to
    // 0x00-0xff and its lower part kept. Both cases are reported as invalid.
    CharCodeToUnicode *ctu = parse(bfchar("<0100> <0041>") + bfrange("<00> <1FF> <0061>"), 8);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(1, errors.countContaining("Invalid entry in bfchar block in ToUnicode CMap"));
    EXPECT_EQ(1, errors.countContaining("Invalid entry in bfrange block in ToUnicode CMap"));
    // A simple font never looks up a code above 0xff: it is not stored.
    EXPECT_EQ(Us{}, mapCode(ctu, 0x100));
    EXPECT_EQ(256u, ctu->getLength());
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0));
    EXPECT_EQ(Us{0x61 + 0xff}, mapCode(ctu, 0xff));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, CodesBeyondWhatAMapStoresAreIgnoredWithAReport) {
    varntest::ErrorCollector errors;
    // 0x1000000 is the first code too large to store. The ten-digit code does not fit in 32 bits
    // and must be refused, not wrapped to some smaller code. The valid <05> shows that reading
    // goes on, and the range keeps only its two codes below the limit.
    CharCodeToUnicode *ctu = parse(bfchar("<01000000> <0041>\n<0123456789> <0041>\n<05> <0045>") +
                                       bfrange("<00fffffe> <ffffffff> <0061>"),
                                   32);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(2, errors.countContaining("Invalid entry in bfchar block in ToUnicode CMap"))
        << errors.dump();
    EXPECT_EQ(1, errors.countContaining("Invalid entry in bfrange block in ToUnicode CMap"))
        << errors.dump();
    EXPECT_EQ(Us{0x45}, mapCode(ctu, 5));
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0xfffffe));
    EXPECT_EQ(Us{0x62}, mapCode(ctu, 0xffffff));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x1000000));
    // The length is one more than the highest stored code, here 0xffffff + 1.
    EXPECT_EQ(0x1000000u, ctu->getLength());
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, CidBlocksAreReportedAndRead) {
    varntest::ErrorCollector errors;
    // The destinations in these blocks are decimal numbers and are taken directly as code points.
    // In the range they count up with the code, so 0x52 gets 945 + 2 = 947.
    CharCodeToUnicode *ctu = parse(
        "1 begincidchar\n<0041> 97\nendcidchar\n"
        "1 begincidrange\n<0050> <0052> 945\nendcidrange\n");
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(1, errors.countContaining("Invalid 'begincidchar' operator in ToUnicode CMap"));
    EXPECT_EQ(1, errors.countContaining("Invalid 'begincidrange' operator in ToUnicode CMap"));
    EXPECT_EQ(Us{97}, mapCode(ctu, 0x41));
    EXPECT_EQ(Us{945}, mapCode(ctu, 0x50));
    EXPECT_EQ(Us{947}, mapCode(ctu, 0x52));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, MalformedEntries) {
    struct Case {
        std::string cmap;
        const char *message;
    };
    // clang-format off
    const Case cases[] = {
        {bfchar("<2g> <0041>"), "Illegal entry in bfchar block in ToUnicode CMap"},
        {bfchar("20 <0041>"), "Illegal entry in bfchar block in ToUnicode CMap"},
        {bfchar("<20> /A"), "Illegal entry in bfchar block in ToUnicode CMap"},
        {"1 beginbfchar <20> endbfchar\n", "Illegal entry in bfchar block in ToUnicode CMap"},
        {bfrange("<20> <21> /A"), "Illegal entry in bfrange block in ToUnicode CMap"},
        {bfrange("<2x> <21> <0041>"), "Illegal entry in bfrange block in ToUnicode CMap"},
        {bfrange("20 <21> [<0041> <0042>]"), "Illegal entry in bfrange block in ToUnicode CMap"},
        {"1 beginbfrange <20> <21> endbfrange\n", "Illegal entry in bfrange block in ToUnicode CMap"},
        {"1 begincidchar <2z> 5 endcidchar\n", "Illegal entry in cidchar block in ToUnicode CMap"},
        {"1 begincidrange <20> 5 endcidrange\n", "Illegal entry in cidrange block in ToUnicode CMap"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // A fresh collector for each case keeps the expected count at 1 instead of adding up over
        // the loop.
        varntest::ErrorCollector errors;
        // The good block after the broken one does two jobs: it shows that the parser finds its
        // place again, and it gives the parser an accepted entry, without which it would return
        // null.
        CharCodeToUnicode *ctu = parse(c.cmap + bfchar("<7f> <007a>"));
        ASSERT_NE(nullptr, ctu) << c.cmap;
        EXPECT_EQ(1, errors.countContaining(c.message)) << c.cmap << errors.dump();
        EXPECT_EQ(Us{0x7a}, mapCode(ctu, 0x7f)) << c.cmap;
        // Codes 0x20 and 0x21 are the ones the broken entries name. They must stay empty, so an
        // entry that fails halfway may not leave a partial mapping.
        EXPECT_EQ(Us{}, mapCode(ctu, 0x20)) << c.cmap;
        EXPECT_EQ(Us{}, mapCode(ctu, 0x21)) << c.cmap;
        ctu->decRefCnt();
    }
}

TEST_F(CharCodeToUnicodeTest, BadDestinationDigitsAddNothing) {
    varntest::ErrorCollector errors;
    CharCodeToUnicode *ctu = parse(bfchar("<20> <00zz>") + bfrange("<0000> <ffff> <00qq>"));
    // The entries were accepted, though they add nothing.
    ASSERT_NE(nullptr, ctu);
    // One report for each entry, not for each code: the range spans 65536 codes, and a check of
    // the digits inside the loop over codes would flood the log.
    EXPECT_EQ(2, errors.countContaining("Illegal entry in ToUnicode CMap")) << errors.dump();
    EXPECT_EQ(Us{}, mapCode(ctu, 0x20));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, NoAcceptedEntryGivesNull) {
    varntest::ErrorCollector errors;
    EXPECT_EQ(nullptr, parse(""));
    EXPECT_EQ(nullptr, parse("/CIDInit /ProcSet findresource begin begincmap endcmap"));
    EXPECT_EQ(nullptr, parse(bfchar("20 21")));
    // A reversed range does not count as accepted, so on its own it gives no map.
    EXPECT_EQ(nullptr, parse(bfrange("<05> <04> <0041>")));
    // A block cut by the end of the input.
    errors.clear();
    // The input ends where the destination should be. The parser has to report the entry and stop,
    // not wait for an endbfchar that never comes.
    EXPECT_EQ(nullptr, parse("1 beginbfchar <20>"));
    EXPECT_EQ(1, errors.countContaining("Illegal entry in bfchar block in ToUnicode CMap"));
}

TEST_F(CharCodeToUnicodeTest, WrongCodeSizeWithIgnoreSetting) {
    // The code-space range uses one-byte codes while the first parse is told the font has 16-bit
    // codes. By default the mismatch is tolerated and the entry after it is used.
    std::string cmap =
        "1 begincodespacerange <00> <FF> endcodespacerange\n" + bfchar("<41> <0061>");
    CharCodeToUnicode *ctu = parse(cmap, 16);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0x41));
    ctu->decRefCnt();

    // The setting holds for the rest of this test, so each parse below runs under it.
    configure("ignoreWrongSizeToUnicode yes");
    ASSERT_TRUE(globalParams->getIgnoreWrongSizeToUnicode());
    varntest::ErrorCollector errors;
    EXPECT_EQ(nullptr, parse(cmap, 16));
    EXPECT_EQ(1, errors.countContaining("Incorrect character size in ToUnicode CMap"));
    // The same text is accepted when the caller's size matches the one-byte range, so the setting
    // rejects the mismatch and not the CMap itself.
    ctu = parse(cmap, 8);
    ASSERT_NE(nullptr, ctu);
    ctu->decRefCnt();

    // Entries read before the code-space range stay in a merged map.
    Unicode table[256] = {0};
    ctu = CharCodeToUnicode::make8BitToUnicode(table);
    GString merged((bfchar("<01> <0031>") + cmap).c_str());
    // A result of 0 does not mean the map is unchanged. Code 1 came before the mismatch and was
    // already written, while 0x41 came after it and was never read.
    EXPECT_EQ(0, ctu->mergeCMap(&merged, 16));
    EXPECT_EQ(Us{0x31}, mapCode(ctu, 1));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x41));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, EmptyCodeSpaceBlockEndsAtOnce) {
    // The end operator directly follows the begin operator. If it were taken for the start of a
    // range, the parser could read on into the bfchar block and lose its entry.
    CharCodeToUnicode *ctu =
        parse("0 begincodespacerange endcodespacerange\n" + bfchar("<41> <0061>"));
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0x41));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, LaterMappingsOfACodeReplaceEarlierOnes) {
    // The three codes cover the three kinds of replacement: several code points by several,
    // several by one, and one by several. No part of the old value may remain in any of them.
    CharCodeToUnicode *ctu =
        parse(bfchar("<20> <00410042>\n<20> <00430044>\n"
                     "<21> <00410042>\n<21> <0045>\n"
                     "<22> <0046>\n<22> <00470048>"));
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ((Us{0x43, 0x44}), mapCode(ctu, 0x20));
    EXPECT_EQ(Us{0x45}, mapCode(ctu, 0x21));
    EXPECT_EQ((Us{0x47, 0x48}), mapCode(ctu, 0x22));
    ctu->decRefCnt();

    // A repeated multi-code-point range: the last one wins for every code.
    std::string cmap;
    // The loop ends with i = 19, which is odd, so the <00410042> range is the last one written and
    // must win over its whole length.
    for (int i = 0; i < 20; ++i) {
        cmap += bfrange(i % 2 ? "<0000> <ffff> <00410042>" : "<0000> <ffff> <00430044>");
    }
    ctu = parse(cmap);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ((Us{0x41, 0x42}), mapCode(ctu, 0));
    EXPECT_EQ((Us{0x41, 0x42 + 0xffff}), mapCode(ctu, 0xffff));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, MergeIntoAnEightBitMap) {
    Unicode table[256] = {0};
    for (int i = 0; i < 256; ++i) {
        table[i] = i;
    }
    CharCodeToUnicode *ctu = CharCodeToUnicode::make8BitToUnicode(table);
    table[0x41] = 0;  // the map holds its own copy
    GString cmap(
        (bfchar("<41> <00e9>\n<42> <d83dde00>") + bfrange("<60> <61> <00660066>")).c_str());
    // A merge returns 1 when it goes through. It changes only the codes the CMap names, so 0x43
    // and 0xff below still map to themselves.
    EXPECT_EQ(1, ctu->mergeCMap(&cmap, 8));
    EXPECT_EQ(256u, ctu->getLength());
    EXPECT_EQ(Us{0xe9}, mapCode(ctu, 0x41));
    EXPECT_EQ(Us{0x1f600}, mapCode(ctu, 0x42));
    EXPECT_EQ(Us{0x43}, mapCode(ctu, 0x43));
    EXPECT_EQ((Us{0x66, 0x67}), mapCode(ctu, 0x61));
    EXPECT_EQ(Us{0xff}, mapCode(ctu, 0xff));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, UseCMapFromTheToUnicodeDirectories) {
    writeFile("Base-UCS2", bfchar("<0001> <0041>\n<0002> <0042>"));
    // The file uses itself twice, so without a depth limit reading it would never end, and even
    // with one the work could double at each level.
    writeFile("Loop-UCS2", "/Loop-UCS2 usecmap /Loop-UCS2 usecmap " + bfchar("<0003> <0043>"));
    varntest::ErrorCollector errors;
    CharCodeToUnicode *ctu = parse("/Base-UCS2 usecmap\n" + bfchar("<0002> <0062>"));
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 1));
    // The used file maps code 2 to 0x42 first. The entry after usecmap then replaces it, while
    // code 1 keeps the value from the file.
    EXPECT_EQ(Us{0x62}, mapCode(ctu, 2));
    ctu->decRefCnt();

    // A used file alone makes the map acceptable.
    ctu = parse("/Base-UCS2 usecmap");
    ASSERT_NE(nullptr, ctu);
    ctu->decRefCnt();

    EXPECT_EQ(0, errors.count()) << errors.dump();
    ctu = parse("/Loop-UCS2 usecmap");
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(Us{0x43}, mapCode(ctu, 3));
    // One report is expected although every level names the file twice, so reaching the limit must
    // not be reported again for each remaining branch.
    EXPECT_EQ(1, errors.countContaining("Too many nested usecmap references in ToUnicode CMap"))
        << errors.dump();
    ctu->decRefCnt();

    errors.clear();
    EXPECT_EQ(nullptr, parse("/Missing-UCS2 usecmap"));
    EXPECT_TRUE(errors.contains(errSyntaxError,
                                "Couldn't find ToUnicode CMap file for "
                                "'Missing-UCS2'"))
        << errors.dump();
}

TEST_F(CharCodeToUnicodeTest, UnsafeUseCMapNamesAreRefused) {
    std::filesystem::create_directory(dir + "/sub");
    // Both files really exist, so a refusal of their names comes from the check on the name and
    // not from a failed open.
    writeFile("sub/Inner", bfchar("<01> <0041>"));
    writeFile(".hidden", bfchar("<01> <0041>"));
    // Inside a CMap program "/" always starts a new name, so only the dot
    // forms can reach a usecmap; the lookup refuses all of them.
    for (const char *name : {".hidden", ".."}) {
        varntest::ErrorCollector errors;
        EXPECT_EQ(nullptr, parse("/" + std::string(name) + " usecmap")) << name;
        EXPECT_EQ(1, errors.countContaining("Bad ToUnicode CMap name")) << name << errors.dump();
    }
    // The lookup is called directly here because names with a slash cannot arrive through a CMap
    // program.
    for (const char *name : {"sub/Inner", ".hidden", "..", "../../../../etc/passwd", ""}) {
        GString gname(name);
        FILE *f = globalParams->findToUnicodeFile(&gname);
        EXPECT_EQ(nullptr, f);
        // Closes a file that should not have been opened, so that a failing test does not also
        // leak the handle.
        if (f) {
            fclose(f);
        }
    }
}

TEST_F(CharCodeToUnicodeTest, RangesReplaceEarlierMultiCodePointEntries) {
    CharCodeToUnicode *ctu =
        parse(bfchar("<0001> <00410042>\n<0003> <00430044>") + bfrange("<0000> <0002> <0061>") +
              "1 begincidrange <0003> <0004> 0 endcidrange\n");
    ASSERT_NE(nullptr, ctu);
    // Code 1 had the two code points 0041 0042. The later range gives it 0x61 + 1 = 0x62, and the
    // older pair must no longer be found.
    EXPECT_EQ(Us{0x62}, mapCode(ctu, 1));
    // A range value of 0 means no mapping: the older two-code-point entry
    // must not show through.
    EXPECT_EQ(Us{}, mapCode(ctu, 3));
    EXPECT_EQ(Us{1}, mapCode(ctu, 4));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, BudgetCutsARangeAtTheLimit) {
    varntest::ErrorCollector errors;
    // The first range uses all but two of the allowed assignments, so of the four codes in the
    // second range just 0x500000 and 0x500001 still fit. If ctuMaxAssignments grew well past
    // 0x500000, the first range would cover 0x500002 too and the check for an empty result would
    // fail.
    const CharCode firstLen = (CharCode)ctuMaxAssignments - 2;
    char first[64];
    snprintf(first, sizeof(first), "<000000> <%06x> 1", (unsigned int)(firstLen - 1));
    CharCodeToUnicode *ctu = parse(std::string("1 begincidrange ") + first + " endcidrange\n" +
                                       bfrange("<500000> <500003> <0061>"),
                                   24);
    ASSERT_NE(nullptr, ctu);
    // The values start at 1, not 0, because 0 means no mapping. The last code, firstLen - 1,
    // therefore maps to firstLen.
    EXPECT_EQ(Us{firstLen}, mapCode(ctu, firstLen - 1));
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0x500000));
    EXPECT_EQ(Us{0x62}, mapCode(ctu, 0x500001));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x500002));
    EXPECT_EQ(1, errors.countContaining("ToUnicode CMap too large")) << errors.dump();
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, HostileRangesFinish) {
    varntest::ErrorCollector errors;
    std::string cmap = bfrange("<00000000> <ffffffff> <0041>");
    // Each of these ranges covers 0x1000000 codes with two code points apiece. Without a budget,
    // the five together would ask for over 83 million entries.
    for (int i = 0; i < 5; ++i) {
        cmap += bfrange("<000000> <ffffff> <00410042>");
    }
    cmap += "1 begincidrange <00000000> <ffffffff> 5 endcidrange";
    CharCodeToUnicode *ctu = parse(cmap, 32);
    ASSERT_NE(nullptr, ctu);
    // Once for the total of codes, once for the multi-code-point entries.
    EXPECT_GE(errors.countContaining("ToUnicode CMap too large"), 1) << errors.dump();
    EXPECT_LE(errors.countContaining("ToUnicode CMap too large"), 2) << errors.dump();
    EXPECT_LE(ctu->getLength(), 0x1000000u);
    ctu->decRefCnt();
}

//------------------------------------------------------------------------
// memory bounded by what a font can look up

// One entry for code 0xffffff once made a 64 MiB table.
TEST_F(CharCodeToUnicodeTest, LargeCodesAreStoredSparsely) {
    CharCodeToUnicode *ctu = parse(bfchar("<ffffff> <0041>\n<123456> <00420043>\n<05> <0045>"), 24);
    ASSERT_NE(nullptr, ctu);
    EXPECT_LT(ctu->getMemoryUsage(), 16 * 1024);
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0xffffff));
    EXPECT_EQ((Us{0x42, 0x43}), mapCode(ctu, 0x123456));
    EXPECT_EQ(Us{0x45}, mapCode(ctu, 5));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x123457));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x200000));
    EXPECT_EQ(Us{}, mapCode(ctu, 0xffffffff));
    EXPECT_EQ(0x1000000u, ctu->getLength());
    // Walking the stored codes visits the flat table and two pages.
    std::vector<CharCode> mapped;
    int visited = 0;
    // nextStoredCode(c) gives c itself if it is stored, otherwise the next stored code, and a
    // value not below getLength() once there are none left. Passing c + 1 is what moves the walk
    // forward.
    for (CharCode c = ctu->nextStoredCode(0); c < ctu->getLength();
         c = ctu->nextStoredCode(c + 1)) {
        ++visited;
        // A page is stored whole, so the walk also visits unmapped neighbours of a mapped code,
        // and these have to be filtered out.
        if (!mapCode(ctu, c).empty()) {
            mapped.push_back(c);
        }
    }
    EXPECT_EQ((std::vector<CharCode>{5, 0x123456, 0xffffff}), mapped);
    // Codes 0-255 are in the flat table. 0x123456 and 0xffffff each bring in one page of 256
    // codes, which makes 768 visits in total.
    EXPECT_EQ(256 + 2 * 256, visited);
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, CodesAFontCannotLookUpAreNotStored) {
    struct Case {
        int nBits;
        // Highest code the caller allows to be stored. With 8-bit codes the limit is 0xff whatever
        // this says; in the 16-bit cases it is this value that decides, so 0x10000 is refused
        // under 0xffff and kept under 0xffffff.
        CharCode maxStored;
        CharCode code;
        bool stored;
    };
    const Case cases[] = {
        {8, ctuMaxCode, 0xff, true},      {8, ctuMaxCode, 0x100, false},
        {8, ctuMaxCode, 0xffffff, false}, {16, 0xffff, 0xffff, true},
        {16, 0xffff, 0x10000, false},     {16, 0xffffff, 0x10000, true},
    };
    for (const Case &c : cases) {
        char entry[64];
        // The extra entry for code 0 keeps the parser from returning null when the tested code is
        // refused.
        snprintf(entry, sizeof(entry), "<%06x> <0041>\n<00> <0042>", c.code);
        std::string text = bfchar(entry);
        GString buf(text.data(), (int)text.size());
        varntest::ErrorCollector errors;
        CharCodeToUnicode *ctu = CharCodeToUnicode::parseCMap(&buf, c.nBits, c.maxStored);
        ASSERT_NE(nullptr, ctu);
        EXPECT_EQ(c.stored ? Us{0x41} : Us{}, mapCode(ctu, c.code)) << c.nBits << " " << c.code;
        // A refused code must not cost memory either, hence the much smaller bound when nothing
        // above 0xff is stored.
        EXPECT_LT(ctu->getMemoryUsage(), c.stored && c.code > 0xff ? 300 * 1024 : 2048);
        ctu->decRefCnt();
    }
}

TEST_F(CharCodeToUnicodeTest, ByteLimitKeepsWhatFits) {
    // The second range has 0x100000 codes, over a million, so it cannot fit in 64 KiB. The start
    // of the range is kept and its end dropped, and the first range is untouched.
    std::string text = bfrange("<0000> <00ff> <0041>") + bfrange("<100000> <1fffff> <0041>");
    GString buf(text.data(), (int)text.size());
    varntest::ErrorCollector errors;
    CharCodeToUnicode *ctu = CharCodeToUnicode::parseCMap(&buf, 24, ctuMaxCode, 64 * 1024);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(1, errors.countContaining("ToUnicode CMap too large")) << errors.dump();
    EXPECT_LE(ctu->getMemoryUsage(), 64 * 1024);
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0));
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0x100000));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x1fffff));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, CopyIsIndependent) {
    // The three entries cover a low code with one code point, a code with several, and a high
    // code. The copy needs its own storage for each, or a change to it would show in the source
    // map.
    CharCodeToUnicode *ctu = parse(bfchar("<0041> <0061>\n<0042> <00660069>\n<345678> <0078>"), 24);
    ASSERT_NE(nullptr, ctu);
    CharCodeToUnicode *dup = ctu->copy();
    Unicode z = 0x7a;
    dup->setMapping(0x41, &z, 1);
    dup->setMapping(0x345678, &z, 1);
    EXPECT_EQ(Us{0x7a}, mapCode(dup, 0x41));
    EXPECT_EQ(Us{0x7a}, mapCode(dup, 0x345678));
    EXPECT_EQ((Us{0x66, 0x69}), mapCode(dup, 0x42));
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0x41));
    EXPECT_EQ(Us{0x78}, mapCode(ctu, 0x345678));
    EXPECT_EQ(ctu->getLength(), dup->getLength());
    dup->decRefCnt();
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, ReportFloodsAreCapped) {
    std::string entries;
    for (int i = 0; i < 300; ++i) {
        // The source code is not a hex string, so each of the 300 entries is illegal and raises
        // the same kind of report.
        entries += "x <0041>\n";
    }
    varntest::ErrorCollector errors;
    CharCodeToUnicode *ctu = parse(bfchar(entries + "<01> <0041>"));
    ASSERT_NE(nullptr, ctu);
    ctu->decRefCnt();
    // The extra one is the closing summary, whose text repeats the message and so is counted as
    // well.
    EXPECT_EQ(ReportLimiter::defaultMaxPerKind + 1,
              errors.countContaining("Illegal entry in bfchar block in ToUnicode CMap"))
        << errors.dump();
    EXPECT_EQ(std::to_string(300 - ReportLimiter::defaultMaxPerKind) +
                  " more 'Illegal entry in bfchar block in ToUnicode CMap' reports suppressed",
              errors.last().message);
}

//------------------------------------------------------------------------
// other constructions

TEST_F(CharCodeToUnicodeTest, IdentityMapsEveryCode) {
    CharCodeToUnicode *ctu = CharCodeToUnicode::makeIdentityMapping();
    for (CharCode c : {0u, 0x41u, 0xffffu, 0x1000000u, 0xffffffffu}) {
        EXPECT_EQ(Us{c}, mapCode(ctu, c));
    }
    Unicode u[2] = {0x42, 0};
    // An identity map ignores setMapping, so 0x41 still maps to itself afterwards.
    ctu->setMapping(0x41, u, 1);
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 0x41));
    EXPECT_FALSE(ctu->match(nullptr));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, SixteenBitTableAndSetMapping) {
    std::vector<Unicode> table(65536, 0);
    table[0x3042] = 0x3042;
    CharCodeToUnicode *ctu = CharCodeToUnicode::make16BitToUnicode(table.data());
    EXPECT_EQ(65536u, ctu->getLength());
    EXPECT_EQ(Us{0x3042}, mapCode(ctu, 0x3042));

    Unicode many[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ctu->setMapping(0x10, many, 10);
    // Ten code points were given and there is room for 16, yet only the first eight are stored.
    EXPECT_EQ((Us{1, 2, 3, 4, 5, 6, 7, 8}), mapCode(ctu, 0x10, 16));
    ctu->setMapping(0x10, many + 2, 2);
    EXPECT_EQ((Us{3, 4}), mapCode(ctu, 0x10));
    // Going from two code points back to one has to remove the longer entry, or the lookup would
    // still return 3, 4.
    ctu->setMapping(0x10, many + 4, 1);
    EXPECT_EQ(Us{5}, mapCode(ctu, 0x10));
    // A length of 0 removes the mapping.
    ctu->setMapping(0x3042, many, 0);
    EXPECT_EQ(Us{}, mapCode(ctu, 0x3042));
    // Codes past the table are left alone.
    ctu->setMapping(0x10000, many, 2);
    EXPECT_EQ(Us{}, mapCode(ctu, 0x10000));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, CidToUnicodeFile) {
    // The line's position gives the code, counted from 0, and the line holds a hex value. Leading
    // blanks and a 0x prefix are accepted. The blank line and zz are reported but still take up
    // codes 2 and 5, so the values after them do not shift. The last line counts without a
    // newline.
    writeFile("cid", "fffd\n0041\n\n0x42\n  1d400\nzz\n3042");
    varntest::ErrorCollector errors;
    GString fileName(path("cid").c_str()), coll("Test-Coll");
    CharCodeToUnicode *ctu = CharCodeToUnicode::parseCIDToUnicode(&fileName, &coll);
    ASSERT_NE(nullptr, ctu);
    EXPECT_TRUE(ctu->match(&coll));
    EXPECT_EQ(7u, ctu->getLength());
    EXPECT_EQ(Us{0xfffd}, mapCode(ctu, 0));
    EXPECT_EQ(Us{0x41}, mapCode(ctu, 1));
    EXPECT_EQ(Us{}, mapCode(ctu, 2));
    EXPECT_EQ(Us{0x42}, mapCode(ctu, 3));
    EXPECT_EQ(Us{0x1d400}, mapCode(ctu, 4));
    EXPECT_EQ(Us{}, mapCode(ctu, 5));
    EXPECT_EQ(Us{0x3042}, mapCode(ctu, 6));
    EXPECT_EQ(Us{}, mapCode(ctu, 7));
    EXPECT_TRUE(errors.contains("Bad line (3) in cidToUnicode file")) << errors.dump();
    EXPECT_TRUE(errors.contains("Bad line (6) in cidToUnicode file")) << errors.dump();
    EXPECT_EQ(2, errors.count()) << errors.dump();
    ctu->decRefCnt();

    GString missing(path("missing").c_str());
    EXPECT_EQ(nullptr, CharCodeToUnicode::parseCIDToUnicode(&missing, &coll));
    EXPECT_TRUE(errors.contains(errSyntaxError, "Couldn't open cidToUnicode file"))
        << errors.dump();
}

TEST_F(CharCodeToUnicodeTest, CidToUnicodeFileLargerThanTheFirstTable) {
    std::string data;
    // The 70000 lines go past 65536, so the table has to grow while reading. The last code, 69999,
    // holds 69999 % 10 = 9.
    for (int i = 0; i < 70000; ++i) {
        data += std::to_string(i % 10) + "\n";
    }
    writeFile("big", data);
    GString fileName(path("big").c_str()), coll("Big-Coll");
    CharCodeToUnicode *ctu = CharCodeToUnicode::parseCIDToUnicode(&fileName, &coll);
    ASSERT_NE(nullptr, ctu);
    EXPECT_EQ(70000u, ctu->getLength());
    EXPECT_EQ(Us{9}, mapCode(ctu, 69999));
    ctu->decRefCnt();
}

TEST_F(CharCodeToUnicodeTest, UnicodeToUnicodeFile) {
    // The first column is the code and the rest are its outputs. A bad output ends the list but
    // keeps those before it, so 0043 maps to 0063 alone. The ninth output of 0044 is dropped.
    writeFile("u2u",
              "0041 0061\n"
              "fb01 0066 0069\n"
              "\n"
              "zz 0041\n"
              "0042\n"
              "0043 0063 qq 0064\n"
              "0044 1 2 3 4 5 6 7 8 9\n"
              "12000 0045\n"
              "1000000 0046\n"
              "0047 zz\n");
    varntest::ErrorCollector errors;
    GString fileName(path("u2u").c_str());
    CharCodeToUnicode *ctu = CharCodeToUnicode::parseUnicodeToUnicode(&fileName);
    ASSERT_NE(nullptr, ctu);
    EXPECT_TRUE(ctu->match(&fileName));
    // The highest accepted code is 0x12000. The refused 0x1000000 must not stretch the length.
    EXPECT_EQ(0x12001u, ctu->getLength());
    EXPECT_EQ(Us{0x61}, mapCode(ctu, 0x41));
    EXPECT_EQ((Us{0x66, 0x69}), mapCode(ctu, 0xfb01));
    EXPECT_EQ(Us{}, mapCode(ctu, 0x42));
    EXPECT_EQ(Us{0x63}, mapCode(ctu, 0x43));
    EXPECT_EQ((Us{1, 2, 3, 4, 5, 6, 7, 8}), mapCode(ctu, 0x44));
    EXPECT_EQ(Us{0x45}, mapCode(ctu, 0x12000));
    for (int line : {3, 4, 5, 6, 9}) {
        EXPECT_EQ(1, errors.countContaining("Bad line (" + std::to_string(line) + ")"))
            << errors.dump();
    }
    // A bad first output leaves none: reported twice.
    EXPECT_EQ(2, errors.countContaining("Bad line (10)")) << errors.dump();
    EXPECT_EQ(Us{}, mapCode(ctu, 0x47));
    ctu->decRefCnt();

    GString missing(path("missing").c_str());
    EXPECT_EQ(nullptr, CharCodeToUnicode::parseUnicodeToUnicode(&missing));
    EXPECT_TRUE(errors.contains("Couldn't open unicodeToUnicode file")) << errors.dump();
}

TEST_F(CharCodeToUnicodeTest, CacheIsMostRecentlyUsedFirst) {
    CharCodeToUnicodeCache *cache = new CharCodeToUnicodeCache(2);
    std::vector<CharCodeToUnicode *> maps;
    for (int i = 0; i < 3; ++i) {
        // Each file maps code 0 to i + 1, which tells the maps apart and avoids 0, the value for
        // no mapping.
        writeFile("c" + std::to_string(i), std::to_string(i + 1) + "\n");
        GString fileName(path("c" + std::to_string(i)).c_str());
        GString coll(("Coll" + std::to_string(i)).c_str());
        maps.push_back(CharCodeToUnicode::parseCIDToUnicode(&fileName, &coll));
    }
    GString c0("Coll0"), c1("Coll1"), c2("Coll2");
    EXPECT_EQ(nullptr, cache->getCharCodeToUnicode(&c0));
    cache->add(maps[0]);
    cache->add(maps[1]);
    // The hit moves Coll0 in front of Coll1. Without it Coll0 would be the oldest and the one
    // dropped by the next add.
    CharCodeToUnicode *hit = cache->getCharCodeToUnicode(&c0);
    EXPECT_EQ(maps[0], hit);
    // A hit comes with a reference of its own, which the caller has to give back.
    hit->decRefCnt();
    cache->add(maps[2]);  // drops Coll1, the least recently used
    EXPECT_EQ(nullptr, cache->getCharCodeToUnicode(&c1));
    hit = cache->getCharCodeToUnicode(&c2);
    EXPECT_EQ(maps[2], hit);
    hit->decRefCnt();
    // Our own references outlive the cache's.
    delete cache;
    for (size_t i = 0; i < maps.size(); ++i) {
        EXPECT_EQ(Us{(Unicode)i + 1}, mapCode(maps[i], 0));
        maps[i]->decRefCnt();
    }
}

}  // namespace
