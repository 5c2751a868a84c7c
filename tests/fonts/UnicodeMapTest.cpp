/*
 * Checks UnicodeMap, which turns a code point into the bytes of an output encoding, for its three
 * sources: built-in range tables, functions and parsed text files. The fixture builds the first
 * two kinds, and parseText writes a temporary file for the third. Both are then probed through
 * mapped() and expectMaps(), where an empty string stands for no output. The last tests put
 * UnicodeMapCache in front of an in-memory file opener and count how often it opens a file, which
 * shows what the cache kept. Maps from parse or the cache are reference counted, so the tests
 * release them with decRefCnt.
 */
#include "fonts/UnicodeMap.h"

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "fonts/UnicodeMapTables.h"
#include "pdf/UTF8.h"
#include "support/ErrorCollector.h"

namespace {

// The bytes a map writes for u into a buffer of bufSize bytes.
std::string mapped(UnicodeMap *map, unsigned int u, int bufSize = 32) {
    // bufSize is only the limit passed to the map and must not exceed these 32 bytes. A result of
    // 0 gives an empty string, whether the code point has no mapping or its bytes do not fit.
    char buf[32];
    int n = map->mapUnicode(u, buf, bufSize);
    return std::string(buf, (size_t)n);
}

// An open file holding text, positioned at its start.
FILE *fileWith(const std::string &text) {
    // The system removes a tmpfile once it is closed. Writing leaves the position at the end, so
    // without the rewind the parser would read nothing. Callers pass the file on and do not close
    // it themselves.
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

// The name is gone when this returns, so the map must not hold on to a pointer to it. The caller
// owns one reference to the result, or gets null.
UnicodeMap *parseText(const char *encoding, const std::string &text) {
    GString name(encoding);
    return UnicodeMap::parse(&name, fileWith(text));
}

// The second constructor argument is what outputIsUnicode reports: 0 for the four table maps, 1
// for the two function maps. These maps are not shared with a cache, so TearDown deletes them
// directly.
struct ResidentMaps : public ::testing::Test {
    void SetUp() override {
        latin1 = new UnicodeMap("Latin1", 0, latin1UnicodeMapRanges, latin1UnicodeMapRangesLen);
        ascii7 = new UnicodeMap("ASCII7", 0, ascii7UnicodeMapRanges, ascii7UnicodeMapRangesLen);
        symbol = new UnicodeMap("Symbol", 0, symbolUnicodeMapRanges, symbolUnicodeMapRangesLen);
        dingbats = new UnicodeMap("ZapfDingbats", 0, zapfDingbatsUnicodeMapRanges,
                                  zapfDingbatsUnicodeMapRangesLen);
        utf8 = new UnicodeMap("UTF-8", 1, &mapUTF8);
        ucs2 = new UnicodeMap("UCS-2", 1, &mapUCS2);
    }
    void TearDown() override {
        for (UnicodeMap *m : {latin1, ascii7, symbol, dingbats, utf8, ucs2}) {
            delete m;
        }
    }
    UnicodeMap *latin1, *ascii7, *symbol, *dingbats, *utf8, *ucs2;
};

// Mapped bytes of a file map, checked case by case.
struct MapCase {
    unsigned int u;
    std::string bytes;
};

// On failure the message names the encoding and the code point in hex, since one call checks many
// cases.
void expectMaps(UnicodeMap *map, std::initializer_list<MapCase> cases) {
    for (const MapCase &t : cases) {
        EXPECT_EQ(mapped(map, t.u), t.bytes)
            << map->getEncodingName()->getChars() << " U+" << std::hex << t.u;
    }
}

}  // namespace

TEST(UnicodeMapTables, RangesAreSortedAndDisjoint) {
    struct Table {
        const char *name;
        const UnicodeMapRange *ranges;
        int len, expectedLen;
    };
    const Table tables[] = {
        {"Latin1", latin1UnicodeMapRanges, latin1UnicodeMapRangesLen, 60},
        {"ASCII7", ascii7UnicodeMapRanges, ascii7UnicodeMapRangesLen, 132},
        {"Symbol", symbolUnicodeMapRanges, symbolUnicodeMapRangesLen, 121},
        {"ZapfDingbats", zapfDingbatsUnicodeMapRanges, zapfDingbatsUnicodeMapRangesLen, 30},
    };
    // The lookup halves its way through the ranges, so they must ascend without overlap; a table
    // out of order would lose characters silently. The lengths are pinned so that a dropped or
    // added row is noticed. Up to three bytes are allowed per entry, as in "..." or "1/2".
    for (const Table &t : tables) {
        EXPECT_EQ(t.len, t.expectedLen) << t.name;
        for (int i = 0; i < t.len; ++i) {
            EXPECT_LE(t.ranges[i].start, t.ranges[i].end) << t.name << " " << i;
            EXPECT_GE(t.ranges[i].nBytes, 1) << t.name << " " << i;
            EXPECT_LE(t.ranges[i].nBytes, 3) << t.name << " " << i;
            if (i > 0) {
                EXPECT_LT(t.ranges[i - 1].end, t.ranges[i].start) << t.name << " " << i;
            }
        }
    }
}

// One code point may become several characters, such as U+2026 to three dots, and private-use code
// points fold to ordinary ones, such as U+F761 to "A". Line feed and carriage return are mapped,
// but tab and delete are not.
TEST_F(ResidentMaps, Latin1) {
    expectMaps(latin1, {{0x0a, "\n"},
                        {0x0d, "\r"},
                        {0x41, "A"},
                        {0xa0, " "},
                        {0xe9, "\xe9"},
                        {0xff, "\xff"},
                        {0x2014, "--"},
                        {0x2026, "..."},
                        {0x2122, "TM"},
                        {0xf730, "0"},
                        {0xf739, "9"},
                        {0xf761, "A"},
                        {0xf7e9, "\xc9"},
                        {0xfb03, "ffi"},
                        {0xfb06, "st"},
                        {0x09, ""},
                        {0x7f, ""},
                        {0x4e00, ""},
                        {0x1f600, ""}});
    // Output is all or nothing: if the bytes do not fit, the result is 0 rather than a shortened
    // sequence.
    char buf[1];
    EXPECT_EQ(latin1->mapUnicode(0x2026, buf, 1), 0);  // three bytes do not fit
    EXPECT_EQ(latin1->mapUnicode(0x41, buf, 1), 1);
    EXPECT_EQ(latin1->mapUnicode(0x41, buf, 0), 0);
    EXPECT_EQ(latin1->outputIsUnicode(), 0);
    EXPECT_EQ(latin1->getKind(), unicodeMapResident);
}

// Accented letters lose their accent, as U+00C9 becomes "E", and signs are spelled out, as U+00BD
// becomes "1/2". U+00FE has no replacement and gives nothing.
TEST_F(ResidentMaps, ASCII7) {
    expectMaps(ascii7, {{0x5f, "_"},
                        {0x60, ""},
                        {0x61, "a"},
                        {0xa9, "(c)"},
                        {0xbd, "1/2"},
                        {0xc6, "AE"},
                        {0xc9, "E"},
                        {0xd1, "N"},
                        {0xd2, "O"},  // a range counts up from its first code
                        {0xfe, ""},
                        {0x2022, "*"},
                        {0xe9, "e"}});
}

// The bytes are positions in the Symbol font, not ASCII: Greek capital alpha gives "A", while the
// Latin letter A itself, U+0041, is absent.
TEST_F(ResidentMaps, Symbol) {
    expectMaps(symbol, {{0x20, " "},
                        {0x391, "A"},
                        {0x392, "B"},
                        {0x3a9, ""},  // capital omega lives at U+2126 in this table
                        {0x2126, "W"},
                        {0x3b1, "a"},
                        {0x3c0, "p"},
                        {0x2192, "\xae"},
                        {0x221e, "\xa5"},
                        {0xf8f6, "\xf6"},
                        {0xf8fe, "\xfe"},
                        {0x41, ""}});
}

// Codes run in step with the code points: U+2701 is 0x21, so U+2704 is 0x24, or "$"; U+2460 is
// 0xac, so U+2469 is 0xac + 9 = 0xb5. U+2705 falls in a gap.
TEST_F(ResidentMaps, ZapfDingbats) {
    expectMaps(dingbats, {{0x20, " "},
                          {0x2701, "!"},
                          {0x2704, "$"},
                          {0x2705, ""},
                          {0x2460, "\xac"},
                          {0x2469, "\xb5"},
                          {0x27be, "\xfe"},
                          {0x41, ""}});
}

TEST_F(ResidentMaps, UnicodeFunctionMaps) {
    expectMaps(
        utf8,
        {{0x41, "A"}, {0xe9, "\xc3\xa9"}, {0x20ac, "\xe2\x82\xac"}, {0x1f600, "\xf0\x9f\x98\x80"}});
    // UCS-2 output is two bytes, high byte first, so "A" starts with a NUL and needs an explicit
    // length. U+10000 does not fit in 16 bits and gives nothing.
    expectMaps(ucs2, {{0x41, std::string("\0A", 2)}, {0x20ac, "\x20\xac"}, {0x10000, ""}});
    EXPECT_EQ(utf8->outputIsUnicode(), 1);
    EXPECT_EQ(ucs2->getKind(), unicodeMapFunc);
    char buf[2];
    EXPECT_EQ(utf8->mapUnicode(0x20ac, buf, 2), 0);
}

TEST_F(ResidentMaps, MatchComparesWholeNames) {
    GString same("Latin1"), prefix("Latin"), longer("Latin12"), other("latin1");
    // Eight bytes: the six of "Latin1", a NUL and an x. A comparison that stopped at the NUL would
    // wrongly accept it.
    GString withNul("Latin1\0x", 8);
    EXPECT_EQ(latin1->match(&same), 1);
    EXPECT_EQ(latin1->match(&prefix), 0);
    EXPECT_EQ(latin1->match(&longer), 0);
    EXPECT_EQ(latin1->match(&other), 0);
    EXPECT_EQ(latin1->match(&withNul), 0);
}

TEST(UnicodeMapFile, RangesSinglesAndExtendedEntries) {
    // Created before the parse so that it is in place when messages are raised.
    varntest::ErrorCollector errors;
    // Two fields map one code point and three map a range, with two hex digits per output byte.
    // Codes of up to four bytes count up along their range: U+4E0F is 15 past U+4E00, so b0a1
    // becomes b0b0. Longer codes are extended entries, held apart from the ranges, so U+2603 may
    // follow U+4E00 here. Tabs and CR LF line ends are accepted.
    UnicodeMap *map = parseText("Test",
                                "0020 007e 20\n"
                                "00c0 00c5 c0\n"
                                "20ac 80\n"
                                "4e00 4e0f b0a1\n"
                                "2603\t0102030405\r\n"
                                "fb01 6669\n"
                                "1f600 f09f9880\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    EXPECT_EQ(map->getKind(), unicodeMapUser);
    EXPECT_EQ(map->outputIsUnicode(), 0);
    expectMaps(map, {{0x41, "A"},
                     {0xc3, "\xc3"},
                     {0xc6, ""},
                     {0x20ac, "\x80"},
                     {0x4e00, "\xb0\xa1"},
                     {0x4e0f, "\xb0\xb0"},
                     {0x4e10, ""},
                     {0x2603, "\x01\x02\x03\x04\x05"},
                     {0xfb01, "fi"},
                     {0x1f600, "\xf0\x9f\x98\x80"},
                     {0x1f, ""},
                     {0x2604, ""}});
    char buf[4];
    EXPECT_EQ(map->mapUnicode(0x2603, buf, 4), 0);  // five bytes do not fit
    EXPECT_EQ(map->mapUnicode(0x4e00, buf, 1), 0);
    map->decRefCnt();
}

TEST(UnicodeMapFile, BadLinesAreReportedAndSkipped) {
    varntest::ErrorCollector errors;
    UnicodeMap *map = parseText("Bad",
                                "0041 41\n"               // 1
                                "\n"                      // 2: empty
                                "0042\n"                  // 3: no code
                                "0043 0044 0102030405\n"  // 4: long code on a range
                                "zz 45\n"                 // 5: code point not hex
                                "0045 45\n"               // 6
                                "0046 zz\n"               // 7: code not hex
                                "0047 01zz030405\n");     // 8: extended code not hex
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(errors.count(errSyntaxError), 6) << errors.dump();
    for (int line : {2, 3, 4, 5, 7, 8}) {
        EXPECT_TRUE(errors.contains("Bad line (" + std::to_string(line) +
                                    ") in unicodeMap file for the 'Bad' encoding"))
            << line << "\n"
            << errors.dump();
    }
    // The position is -1 for these messages; the line number is in the text.
    EXPECT_EQ(errors.records()[0].pos, -1);
    expectMaps(map, {{0x41, "A"}, {0x42, ""}, {0x43, ""}, {0x45, "E"}, {0x46, ""}, {0x47, ""}});
    map->decRefCnt();
}

// The byte count is the digit count halved and rounded down, so one digit makes a row of zero
// bytes, and both ends of the range produce nothing.
TEST(UnicodeMapFile, OneDigitCodeMapsToNothing) {
    UnicodeMap *map = parseText("Short", "0041 0043 5\n");
    ASSERT_NE(map, nullptr);
    expectMaps(map, {{0x41, ""}, {0x43, ""}});
    map->decRefCnt();
}

// Nine digits halve to four bytes, which is still short enough for a range. The value needs more
// than 32 bits, so the leading 1 is lost and 23 45 67 89 remain.
TEST(UnicodeMapFile, NineDigitCodeStaysARange) {
    UnicodeMap *map = parseText("Nine", "0041 123456789\n");
    ASSERT_NE(map, nullptr);
    expectMaps(map, {{0x41, "\x23\x45\x67\x89"}});
    map->decRefCnt();
}

TEST(UnicodeMapFile, CodesLongerThanAnExtendedEntryAreRejected) {
    varntest::ErrorCollector errors;
    std::string max(32, '7');   // 16 bytes: the most an entry holds
    std::string odd(33, '7');   // 16 bytes, the last digit ignored
    std::string over(34, '7');  // 17 bytes
    // 120 bytes. The line must still be read as one piece, or the error count and the line number
    // checked below would be off.
    std::string huge(240, 'a');
    UnicodeMap *map = parseText(
        "Long", "0041 " + max + "\n0042 " + odd + "\n0043 " + over + "\n0044 " + huge + "\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(errors.count(), 2) << errors.dump();
    EXPECT_TRUE(errors.contains("Bad line (3) in unicodeMap file for the 'Long' encoding"));
    EXPECT_TRUE(errors.contains("Bad line (4) in unicodeMap file for the 'Long' encoding"));
    EXPECT_EQ(mapped(map, 0x41), std::string(16, '\x77'));
    EXPECT_EQ(mapped(map, 0x42), std::string(16, '\x77'));
    EXPECT_EQ(mapped(map, 0x43), "");
    EXPECT_EQ(mapped(map, 0x44), "");
    map->decRefCnt();
}

TEST(UnicodeMapFile, ManyLinesGrowTheTables) {
    std::string text;
    char line[64];
    // Adds 1024 ranges and 1024 extended entries on alternating lines. The file as a whole is not
    // in order, but each kind ascends on its own, which is enough for both lookups. U+0100 maps to
    // 0x1100, and U+10100 to five fixed bytes followed by 01 00.
    for (unsigned int u = 0x100; u < 0x500; ++u) {
        snprintf(line, sizeof(line), "%04x %04x\n", u, u + 0x1000);
        text += line;
        snprintf(line, sizeof(line), "%05x 0102030405%04x\n", u + 0x10000, u);
        text += line;
    }
    UnicodeMap *map = parseText("Many", text);
    ASSERT_NE(map, nullptr);
    // Outputs that end in a NUL byte need their length given, or the string would be cut short.
    expectMaps(map, {{0x100, std::string("\x11\x00", 2)},
                     {0x4ff, "\x14\xff"},
                     {0x10100, std::string("\x01\x02\x03\x04\x05\x01\x00", 7)},
                     {0x104ff, "\x01\x02\x03\x04\x05\x04\xff"}});
    map->decRefCnt();
}

TEST(UnicodeMapFile, UnsortedFileMisleadsTheSearchWithoutAMessage) {
    varntest::ErrorCollector errors;
    // The parser neither sorts nor complains, so a map file has to list its ranges in ascending
    // order. U+00C0 is still found because it lies at or above the start of all three rows, and
    // the search ends on the last one.
    UnicodeMap *map = parseText("Unsorted",
                                "0061 007a 61\n"
                                "0041 005a 41\n"
                                "00c0 00c0 c0\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(errors.count(), 0);
    // Code points below the first row's start are not searched at all, and
    // 'a'..'z' land on the second row, which does not hold them.
    EXPECT_EQ(mapped(map, 0x62), "");
    EXPECT_EQ(mapped(map, 0x41), "");
    EXPECT_EQ(mapped(map, 0xc0), "\xc0");
    map->decRefCnt();
}

TEST(UnicodeMapFile, MissingFileIsReported) {
    varntest::ErrorCollector errors;
    GString name("Nowhere");
    // A null file means the encoding was not found; parse reports that itself, so an opener's
    // result can be passed on unchecked.
    EXPECT_EQ(UnicodeMap::parse(&name, nullptr), nullptr);
    EXPECT_TRUE(
        errors.contains(errSyntaxError, "Couldn't find unicodeMap file for the 'Nowhere' encoding"))
        << errors.dump();
}

//------------------------------------------------------------------------

namespace {

// Serves map files from memory and counts how often each is opened.
struct FakeMapFiles {
    std::map<std::string, std::string> files;
    std::map<std::string, int> opens;

    // Static, so it can serve as a plain function pointer; data carries the object. The name is
    // built with its length, so an embedded NUL would count.
    static FILE *open(void *data, GString *encodingName) {
        FakeMapFiles *self = (FakeMapFiles *)data;
        std::string name(encodingName->getChars(), (size_t)encodingName->getLength());
        auto it = self->files.find(name);
        if (it == self->files.end()) {
            return nullptr;
        }
        // Counted only after the name is found, so opens holds successful opens and leaves out
        // failed lookups.
        ++self->opens[name];
        return fileWith(it->second);
    }
};

}  // namespace

TEST(UnicodeMapCache, KeepsTheFourMostRecentMaps) {
    varntest::ErrorCollector errors;
    FakeMapFiles files;
    for (const char *name : {"E1", "E2", "E3", "E4", "E5"}) {
        files.files[name] = "0041 41\n";
    }
    // The cache keeps the address of files for later misses, so files is declared first and
    // outlives it.
    UnicodeMapCache cache(&FakeMapFiles::open, &files);
    for (const char *name : {"E1", "E2", "E3", "E4", "E5"}) {
        GString n(name);
        UnicodeMap *map = cache.getUnicodeMap(&n);
        ASSERT_NE(map, nullptr) << name;
        EXPECT_TRUE(map->match(&n));
        // Drops the caller's reference; the cache holds one of its own, so the map stays cached.
        map->decRefCnt();
    }
    // E2..E5 are cached; E1 was evicted and is read again.
    for (const char *name : {"E2", "E3", "E4", "E5", "E1"}) {
        GString n(name);
        UnicodeMap *map = cache.getUnicodeMap(&n);
        ASSERT_NE(map, nullptr);
        map->decRefCnt();
    }
    EXPECT_EQ(files.opens["E1"], 2);
    EXPECT_EQ(files.opens["E2"], 1);
    EXPECT_EQ(files.opens["E5"], 1);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(UnicodeMapCache, AHitMovesToTheFront) {
    FakeMapFiles files;
    for (const char *name : {"A", "B", "C", "D", "E"}) {
        files.files[name] = "0041 41\n";
    }
    UnicodeMapCache cache(&FakeMapFiles::open, &files);
    // Takes a map and releases it at once, so only the cache keeps it alive.
    auto get = [&](const char *name) {
        GString n(name);
        UnicodeMap *map = cache.getUnicodeMap(&n);
        ASSERT_NE(map, nullptr);
        map->decRefCnt();
    };
    get("A");
    get("B");
    get("C");
    get("D");
    get("A");  // A moves to the front, so B is now the oldest
    get("E");  // evicts B
    get("A");
    get("C");
    get("D");
    // If the cache evicted by age of loading alone, E would have pushed out A, and A would have
    // been opened twice.
    EXPECT_EQ(files.opens["A"], 1);
    get("B");
    EXPECT_EQ(files.opens["B"], 2);
}

TEST(UnicodeMapCache, EvictedMapLivesWhileACallerHoldsIt) {
    FakeMapFiles files;
    for (const char *name : {"Held", "X1", "X2", "X3", "X4"}) {
        files.files[name] = "0041 0043 61\n";
    }
    UnicodeMapCache cache(&FakeMapFiles::open, &files);
    GString heldName("Held");
    UnicodeMap *held = cache.getUnicodeMap(&heldName);
    ASSERT_NE(held, nullptr);
    // Four further maps fill the cache and push Held out. That drops the cache's reference, and
    // the one taken above is all that keeps the map alive.
    for (const char *name : {"X1", "X2", "X3", "X4"}) {
        GString n(name);
        cache.getUnicodeMap(&n)->decRefCnt();
    }
    // The range starts at 0x61 for U+0041, so U+0042 gives 0x62, or "b".
    EXPECT_EQ(mapped(held, 0x42), "b");  // still valid after eviction
    held->decRefCnt();
}

TEST(UnicodeMapCache, FailedLookupCachesNothing) {
    varntest::ErrorCollector errors;
    FakeMapFiles files;
    UnicodeMapCache cache(&FakeMapFiles::open, &files);
    GString name("Missing");
    EXPECT_EQ(cache.getUnicodeMap(&name), nullptr);
    // The second request goes to the opener again and reports again, hence two messages.
    EXPECT_EQ(cache.getUnicodeMap(&name), nullptr);
    EXPECT_EQ(errors.countContaining("Couldn't find unicodeMap file for the 'Missing' encoding"),
              2);
    // Once the file exists the same name succeeds, which shows that the earlier failure was not
    // remembered.
    files.files["Missing"] = "0041 42\n";
    UnicodeMap *map = cache.getUnicodeMap(&name);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(mapped(map, 0x41), "B");
    map->decRefCnt();
}

TEST(UnicodeMapCache, WithoutAnOpenerEveryMissFails) {
    varntest::ErrorCollector errors;
    // Built without an opener, the cache has nothing to call on a miss; it must return null and
    // report one error instead of crashing.
    UnicodeMapCache cache;
    GString name("Any");
    EXPECT_EQ(cache.getUnicodeMap(&name), nullptr);
    EXPECT_EQ(errors.count(errSyntaxError), 1);
}
