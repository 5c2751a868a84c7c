// Tests of the TrueType and OpenType reader: the fixture fonts written by
// tools/gen-sfnt-fixtures.py (checked there against fontTools), small fonts
// assembled here for the edge cases, hostile or damaged files, and a few
// real fonts from Debian's font packages when they are installed.

#include "fontfiles/FoFiTrueType.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/GHash.h"
#include "base/gmem.h"
#include "fontfiles/FoFiType1C.h"
#include "support/Corpus.h"
#include "support/ExactBuffer.h"
#include "support/FontFixtures.h"

using varntest::ExactBuffer;
using varntest::fontFixturePath;
using varntest::readFontFixture;

namespace {

// A parsed font together with the buffer it reads.
struct Font {
    // fontNum picks the face of a collection and allowHeadlessCFF is handed on to make. When make
    // refuses the bytes it returns null and ff stays empty, so a test has to check ff before it
    // calls through it.
    Font(const std::string &bytes, int fontNum = 0, int allowHeadlessCFF = 0) : buf(bytes) {
        ff.reset(FoFiTrueType::make(buf.get(), buf.size(), fontNum, allowHeadlessCFF));
    }
    // Must stay declared before ff. Members are built in this order and destroyed in reverse, so
    // the bytes exist before make reads them and outlive the reader that uses them.
    ExactBuffer buf;
    std::unique_ptr<FoFiTrueType> ff;
};

// Reaches the parser's state.
class TrueTypeProbe : public FoFiTrueType {
  public:
    // Calls parse directly instead of going through make. make returns null for a file that fails
    // to parse, while this leaves an object whose parsedOk, tables and seekTable can still be
    // inspected, as DirectoryEntriesOutsideTheFileAreDropped does.
    TrueTypeProbe(char *fileA, int lenA, int fontNum) : FoFiTrueType(fileA, lenA, 0, 0) {
        parse(fontNum, 0);
    }
    using FoFiTrueType::isTTC;
    using FoFiTrueType::locaFmt;
    using FoFiTrueType::nameToGID;
    using FoFiTrueType::nTables;
    using FoFiTrueType::parsedOk;
    using FoFiTrueType::seekTable;
    using FoFiTrueType::tables;
};

//------------------------------------------------------------------------
// A small sfnt writer for the edge cases
//------------------------------------------------------------------------

std::string be(unsigned int v, int n) {
    // Writes the low n bytes of v, highest byte first: be(0x1234, 2) gives 12 34 and be(0x1234, 4)
    // gives 00 00 12 34. n must not exceed 4, since the shift would then reach the full width of
    // v.
    std::string s;
    for (int i = n - 1; i >= 0; --i) {
        s += (char)((v >> (8 * i)) & 0xff);
    }
    return s;
}

// One table for sfnt() to write. The checksum goes into the directory exactly as given and is not
// computed from data, so TrickyCJKSignatures can claim sums that its zero-filled tables do not
// have.
struct TableEntry {
    std::string tag;
    std::string data;
    unsigned int checksum = 0;
};

// The explicit length is needed because the literal starts with a NUL; built from the bare
// literal, the string would be empty.
const std::string trueTypeVersion("\0\1\0\0", 4);

// Lays out a 12-byte header, a 16-byte directory record per table, and then the table data, in the
// order given and without sorting by tag. The six zero bytes take the place of the search fields
// in the header. Tests that append a table after minimalTrueType() therefore get an unsorted
// directory, which the reader has to accept.
std::string sfnt(const std::vector<TableEntry> &tables,
                 const std::string &version = trueTypeVersion) {
    std::string out = version + be((unsigned int)tables.size(), 2) + std::string(6, '\0');
    // Offsets count from the start of the file, so the first table begins right after the
    // directory. With two tables that is 12 + 32 = 44; if the first holds 5 bytes, the second
    // begins at 52.
    int pos = 12 + 16 * (int)tables.size();
    std::string body;
    for (const TableEntry &t : tables) {
        out += t.tag + be(t.checksum, 4) + be(pos, 4) + be((unsigned int)t.data.size(), 4);
        // The outer % 4 turns a pad of 4 into 0 for data that is already aligned: 5 bytes gain 3,
        // 8 bytes gain none. The directory record keeps the unpadded length.
        body += t.data + std::string((4 - t.data.size() % 4) % 4, '\0');
        pos = 12 + 16 * (int)tables.size() + (int)body.size();
    }
    return out + body;
}

// Fills in just the fields the tests depend on: the version and magic number, 1000 units per em at
// offset 18, the bounding box at 36 and the loca format at 50. RequiredTables reads the box back
// as -10, -20, 900, 800.
std::string headTable(int locaFmt) {
    std::string head(54, '\0');
    head.replace(0, 4, be(0x00010000, 4));
    head.replace(12, 4, be(0x5F0F3CF5, 4));
    head.replace(18, 2, be(1000, 2));
    // The casts reduce the negative coordinates to 16 bits, so -10 is stored as FF F6. The reader
    // has to sign-extend them to get the same box back.
    head.replace(36, 8,
                 be((unsigned short)-10, 2) + be((unsigned short)-20, 2) + be(900, 2) + be(800, 2));
    head.replace(50, 2, be(locaFmt, 2));
    return head;
}

// The 6-byte version 0.5 form: a version and the glyph count. The count is stored in 16 bits, so
// 65535 is the largest that survives.
std::string maxpTable(int nGlyphs) {
    return be(0x00005000, 4) + be(nGlyphs, 2);
}

// The tables every TrueType-flavoured font needs, for nGlyphs empty glyphs.
std::vector<TableEntry> minimalTrueType(int nGlyphs) {
    // loca has one entry more than there are glyphs, because a glyph ends where the next one
    // starts. With the entries all zero, each glyph is empty and an empty glyf table is enough.
    // The entries are 2 bytes wide to agree with headTable(0).
    return {{"glyf", ""},
            {"head", headTable(0)},
            {"hhea", std::string(36, '\0')},
            {"hmtx", std::string(4, '\0')},
            {"loca", std::string(2 * (nGlyphs + 1), '\0')},
            {"maxp", maxpTable(nGlyphs)}};
}

// Builds a 32-byte header, the glyph count, one name index per glyph and then the strings, each
// behind a length byte. An index below 258 means a standard Macintosh name, and 258 + k means
// names[k]. A name must stay under 256 bytes to fit its length byte.
std::string postV2(const std::vector<int> &indices, const std::vector<std::string> &names) {
    std::string t = be(0x00020000, 4) + std::string(28, '\0') + be((unsigned int)indices.size(), 2);
    for (int i : indices) {
        t += be(i, 2);
    }
    for (const std::string &n : names) {
        // The cast makes the length a single character, which is then joined with the string;
        // "one" becomes 03 followed by its three letters.
        t += (char)n.size() + n;
    }
    return t;
}

// findCmap gives -1 when no cmap matches, and mapCodeToGID answers 0 for that index. A result of 0
// therefore does not tell a missing cmap from an unmapped code; a nonzero result proves that the
// cmap was found as well.
int cmapGID(FoFiTrueType *ff, int platform, int encoding, int code) {
    return ff->mapCodeToGID(ff->findCmap(platform, encoding), code);
}

//------------------------------------------------------------------------
// cmaps
//------------------------------------------------------------------------

TEST(FoFiTrueTypeCmaps, EveryFormat) {
    Font f(readFontFixture("tt-cmaps.ttf"));
    ASSERT_TRUE(f.ff);
    FoFiTrueType *ff = f.ff.get();
    EXPECT_EQ(ff->getNumGlyphs(), 100);
    EXPECT_FALSE(ff->isOpenTypeCFF());
    // The record whose offset is the table length is left out; the later
    // records move up.
    ASSERT_EQ(ff->getNumCmaps(), 6);
    // These three arrays run in parallel, indexed by the cmap's position in the reader's list.
    // Format 2 appears twice, as (3, 2) at index 1 and (3, 5) at index 5, so that two different
    // subheader layouts can be tested.
    const int platforms[6] = {1, 3, 3, 0, 3, 3};
    const int encodings[6] = {0, 2, 1, 3, 10, 5};
    const int formats[6] = {0, 2, 4, 6, 12, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ff->getCmapPlatform(i), platforms[i]);
        EXPECT_EQ(ff->getCmapEncoding(i), encodings[i]);
        EXPECT_EQ(ff->getCmapFormat(i), formats[i]);
    }
    EXPECT_EQ(ff->findCmap(3, 4), -1);
    // The result is an index into the reader's own list of cmaps, the same index that mapCodeToGID
    // and the getCmap methods take.
    EXPECT_EQ(ff->findCmap(3, 1), 2);

    // Codes beside the mapped ranges are listed along with the mapped ones, so an off-by-one at a
    // range end shows up. In format 12, for example, 0x10002 still gives 42 while 0x10003 gives 0.
    const struct {
        int platform, encoding, code, gid;
    } cases[] = {
        // format 0
        {1, 0, 0x41, 1},
        {1, 0, 0x43, 3},
        {1, 0, 0xFF, 9},
        {1, 0, 0x44, 0},
        {1, 0, 0x100, 0},
        {1, 0, -1, 0},
        // format 2, single bytes through the plain subheader
        {3, 2, 0x41, 4},
        {3, 2, 0x20, 6},
        {3, 2, 0x43, 0},
        {3, 2, 0x100, 0},
        // format 2 whose first subheader is not the plain one
        {3, 5, 0x41, 0},
        {3, 5, 0x20, 0},
        // format 4: a delta segment, a glyph-array segment, the final segment
        {3, 1, 0x41, 36},
        {3, 1, 0x20, 3},
        {3, 1, 0x7E, 97},
        {3, 1, 0x7F, 0},
        {3, 1, 0x1F, 0},
        {3, 1, 0x100, 6},
        {3, 1, 0x101, 0},
        {3, 1, 0x102, 8},
        {3, 1, 0xFFFF, 0},
        {3, 1, 0x10000, 0},
        // format 6
        {0, 3, 0x30, 11},
        {0, 3, 0x32, 13},
        {0, 3, 0x33, 0},
        {0, 3, 0x34, 15},
        {0, 3, 0x35, 0},
        {0, 3, 0x2F, 0},
        // format 12
        {3, 10, 0x10000, 40},
        {3, 10, 0x10002, 42},
        {3, 10, 0x10003, 0},
        {3, 10, 0x1F600, 99},
        {3, 10, 0x1F601, 0},
        {3, 10, 0x41, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cmapGID(ff, c.platform, c.encoding, c.code), c.gid)
            << c.platform << "," << c.encoding << " code " << std::hex << c.code;
    }
    // Indices just outside the valid range 0 to 5 must give glyph 0 and not read beyond the list.
    EXPECT_EQ(ff->mapCodeToGID(-1, 0x41), 0);
    EXPECT_EQ(ff->mapCodeToGID(6, 0x41), 0);
}

TEST(FoFiTrueTypeCmaps, Format0LengthField) {
    // Code 255 needs a length field of 262; with 261 it maps nothing.
    for (int len : {262, 261}) {
        // A 6-byte header and 256 one-byte glyph numbers make 262 bytes, with the glyph for code
        // 255 in the last one. The bytes are present for both lengths, so the differing result
        // comes from the length field alone.
        std::string sub = be(0, 2) + be(len, 2) + be(0, 2) + std::string(255, '\0') + "\x07";
        // One encoding record, for platform 1 and encoding 0. Its offset of 12 is the 4-byte cmap
        // header plus the 8-byte record, so the subtable follows directly.
        std::string cmap = be(0, 2) + be(1, 2) + be(1, 2) + be(0, 2) + be(12, 4) + sub;
        std::vector<TableEntry> t = minimalTrueType(10);
        t.push_back({"cmap", cmap});
        Font f(sfnt(t));
        ASSERT_TRUE(f.ff);
        EXPECT_EQ(f.ff->mapCodeToGID(0, 255), len == 262 ? 7 : 0);
    }
}

TEST(FoFiTrueTypeCmaps, HostileSubtablesMapNothing) {
    Font f(readFontFixture("tt-hostile-tables.ttf"));
    ASSERT_TRUE(f.ff);
    FoFiTrueType *ff = f.ff.get();
    ASSERT_EQ(ff->getNumCmaps(), 3);
    for (int i = 0; i < 3; ++i) {
        // These codes include the ends of the 16-bit and Unicode ranges and the largest int, where
        // adding to the code or doubling it would overflow. Here a lookup just has to return
        // something that is not negative; exact answers for 0x41 are checked below.
        for (int code : {0, 0x41, 0x7FFF, 0xFFFF, 0x10FFFF, 0x7FFFFFFF}) {
            int gid = ff->mapCodeToGID(i, code);
            EXPECT_GE(gid, 0);
        }
    }
    EXPECT_EQ(cmapGID(ff, 3, 10, 0x41), 0);
    EXPECT_EQ(cmapGID(ff, 3, 1, 0x41), 0);
    // The post table claims 65535 names in a few bytes; only what it holds
    // is read.
    EXPECT_EQ(ff->mapNameToGID("abc"), 0);
}

TEST(FoFiTrueTypeCmaps, Format12GlyphBeyondIntRange) {
    // A 16-byte header and one 12-byte group, 28 in all. The group maps 0x41 to 0x42 from glyph
    // 0xFFFFFFF0, which would turn into -16 as a signed int; the lookup must give 0 instead.
    std::string sub = be(12, 2) + be(0, 2) + be(28, 4) + be(0, 4) + be(1, 4) + be(0x41, 4) +
                      be(0x42, 4) + be(0xFFFFFFF0, 4);
    std::string cmap = be(0, 2) + be(1, 2) + be(3, 2) + be(10, 2) + be(12, 4) + sub;
    std::vector<TableEntry> t = minimalTrueType(4);
    t.push_back({"cmap", cmap});
    Font f(sfnt(t));
    ASSERT_TRUE(f.ff);
    EXPECT_EQ(f.ff->mapCodeToGID(0, 0x41), 0);
}

//------------------------------------------------------------------------
// post table names
//------------------------------------------------------------------------

TEST(FoFiTrueTypePost, Version2WithDuplicateNames) {
    Font f(readFontFixture("tt-post2-short.ttf"));
    ASSERT_TRUE(f.ff);
    // A glyph number of 0 is the answer for a name that was not found, as for "missing" and "null"
    // here.
    const struct {
        const char *name;
        int gid;
    } cases[] = {{"A", 1},      {"B", 2},       {"C", 3},     {"a", 9},
                 {"first", 11}, {"second", 8},  {"third", 7}, {"fourth", 10},
                 {"space", 13}, {"missing", 0}, {"null", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(f.ff->mapNameToGID(c.name), c.gid) << c.name;
    }
}

TEST(FoFiTrueTypePost, Version1StandardNames) {
    Font f(readFontFixture("tt-loca-long.ttf"));
    ASSERT_TRUE(f.ff);
    // In a version 1 table, glyph i has the i-th standard name, so the last of the 258 names,
    // "dmacron", is glyph 257. LocaFormats finds 8 glyphs in this same fixture, so these answers
    // are not limited by the glyph count.
    const struct {
        const char *name;
        int gid;
    } cases[] = {{"null", 1}, {"CR", 2}, {"space", 3}, {"A", 36}, {"a", 68}, {"dmacron", 257}};
    for (const auto &c : cases) {
        EXPECT_EQ(f.ff->mapNameToGID(c.name), c.gid) << c.name;
    }
}

TEST(FoFiTrueTypePost, NoPostTableNoNames) {
    Font f(sfnt(minimalTrueType(3)));
    ASSERT_TRUE(f.ff);
    EXPECT_EQ(f.ff->mapNameToGID("space"), 0);
    // Glyph 0 is also the not-found answer, so ".notdef" gives the same result whether or not the
    // font has names.
    EXPECT_EQ(f.ff->mapNameToGID(".notdef"), 0);
}

TEST(FoFiTrueTypePost, NamesAreLimitedToTheGlyphCountAndTheTable) {
    // Four glyphs, six name indices: the last two are not read.  Strings past
    // the table's end are not names.
    std::vector<TableEntry> t = minimalTrueType(4);
    // Glyph 0 takes standard name 0, and glyphs 1 to 3 take the three strings through 258, 259 and
    // 260. Index 261 would be the fourth string, the cut one added below, but it belongs to a
    // glyph 4 that the font does not have.
    std::string post = postV2({0, 258, 259, 260, 261, 262}, {"one", "two", "three"});
    // The literal is in two pieces because a hex escape swallows the hex digits that follow it;
    // joined up, the "be" of "beyond" would become part of the escape.
    post +=
        "\x05"
        "beyond";  // a string cut by the table's end
    // Leaves the length byte 5 with just "bey" behind it, so the string claims two bytes more than
    // the table holds.
    post.resize(post.size() - 3);
    t.push_back({"post", post});
    Font f(sfnt(t));
    ASSERT_TRUE(f.ff);
    EXPECT_EQ(f.ff->mapNameToGID("one"), 1);
    EXPECT_EQ(f.ff->mapNameToGID("three"), 3);
    EXPECT_EQ(f.ff->mapNameToGID("beyond"), 0);
    // The part of the cut string that is present must not be taken as a name either.
    EXPECT_EQ(f.ff->mapNameToGID("bey"), 0);
}

TEST(FoFiTrueTypePost, HostileNameTableIsReadInOnePass) {
    // An OpenType CFF font (no loca to lower the glyph count) of 65535
    // glyphs that all name the last of 65277 strings: reading it must not
    // walk the strings once per glyph.
    const int nGlyphs = 65535;
    // The largest index is 258 + 65277 - 1 = 65534, which still fits the 16-bit index field.
    // Walking the strings anew for each glyph would take about 65535 * 65277 steps, more than four
    // billion.
    const int nStrings = 65277;
    std::vector<int> indices(nGlyphs, 258 + nStrings - 1);
    // An empty name still occupies one length byte, so the reader has to step over 65276 of them
    // to reach "last".
    std::vector<std::string> names(nStrings - 1, "");
    names.push_back("last");
    std::vector<TableEntry> t = {{"CFF ", "x"},
                                 {"head", headTable(0)},
                                 {"hhea", std::string(36, '\0')},
                                 {"hmtx", std::string(4, '\0')},
                                 {"maxp", maxpTable(nGlyphs)},
                                 {"post", postV2(indices, names)}};
    Font f(sfnt(t, "OTTO"));
    ASSERT_TRUE(f.ff);
    EXPECT_EQ(f.ff->getNumGlyphs(), nGlyphs);
    // When glyphs share a name, the highest glyph number is the one found here, 65534 of 0 to
    // 65534.
    EXPECT_EQ(f.ff->mapNameToGID("last"), nGlyphs - 1);
}

TEST(FoFiTrueTypePost, Version25Offsets) {
    std::vector<TableEntry> t = minimalTrueType(4);
    // Version 2.5 stores one offset byte per glyph. The standard name's index is the glyph number
    // plus that offset, so the two bytes of 35 give indices 36 and 37, "A" and "B". The braces
    // build a string from four byte values.
    std::string post =
        be(0x00028000, 4) + std::string(28, '\0') + be(4, 2) + std::string{0, 35, 35, 127};
    t.push_back({"post", post});
    Font f(sfnt(t));
    ASSERT_TRUE(f.ff);
    EXPECT_EQ(f.ff->mapNameToGID(".notdef"), 0);
    EXPECT_EQ(f.ff->mapNameToGID("A"), 1);  // 1 + 35
    EXPECT_EQ(f.ff->mapNameToGID("B"), 2);  // 2 + 35
}

//------------------------------------------------------------------------
// Structure: loca, required tables, collections, dfonts
//------------------------------------------------------------------------

TEST(FoFiTrueTypeStructure, LocaFormats) {
    {
        ExactBuffer buf(readFontFixture("tt-loca-long.ttf"));
        TrueTypeProbe p(buf.get(), buf.size(), 0);
        ASSERT_TRUE(p.parsedOk);
        EXPECT_EQ(p.locaFmt, 1);
        EXPECT_EQ(p.getNumGlyphs(), 8);
        // 4 is the answer when the font does not state its rights; EmbeddingRights gets the same
        // from a table that is too short.
        EXPECT_EQ(p.getEmbeddingRights(), 4);  // no OS/2 table
    }
    {
        ExactBuffer buf(readFontFixture("tt-post2-short.ttf"));
        TrueTypeProbe p(buf.get(), buf.size(), 0);
        ASSERT_TRUE(p.parsedOk);
        EXPECT_EQ(p.locaFmt, 0);
        EXPECT_EQ(p.getNumGlyphs(), 14);
    }
    Font lowered(readFontFixture("tt-loca-short-lowered.ttf"));
    ASSERT_TRUE(lowered.ff);
    EXPECT_EQ(lowered.ff->getNumGlyphs(), 10);
}

TEST(FoFiTrueTypeStructure, BrokenFilesAreRefused) {
    const char *files[] = {"tt-loca-tiny.ttf",      "tt-loca-truncated.ttf",
                           "tt-hostile-glyf.ttf",   "tt-hostile-numtables.ttf",
                           "ttc-hostile-count.ttc", "otf-cff-nohead.otf"};
    for (const char *name : files) {
        // The collection is asked for a face close to the largest int, so multiplying the face
        // number by an entry size would overflow an int unless the range is checked first. The
        // other files are read as face 0.
        Font f(readFontFixture(name),
               name == std::string("ttc-hostile-count.ttc") ? 0x7FFFFFFE : 0);
        EXPECT_FALSE(f.ff) << name;
    }
}

TEST(FoFiTrueTypeStructure, RequiredTables) {
    const char *required[] = {"head", "hhea", "maxp", "hmtx", "loca", "glyf"};
    // Leaves out one table at a time, so a refusal can be traced to the tag printed with it.
    for (const char *tag : required) {
        std::vector<TableEntry> t;
        // The loop keeps the temporary vector alive until it ends, so s stays valid throughout.
        for (const TableEntry &s : minimalTrueType(3)) {
            if (s.tag != tag) {
                t.push_back(s);
            }
        }
        Font f(sfnt(t));
        EXPECT_FALSE(f.ff) << tag;
    }
    // The control case: the full set loads, which shows that the refusals above come from the
    // missing table and not from a fault in the hand-built font.
    Font ok(sfnt(minimalTrueType(3)));
    ASSERT_TRUE(ok.ff);
    EXPECT_EQ(ok.ff->getNumCmaps(), 0);
    int xMin, yMin, xMax, yMax;
    ok.ff->getBBox(&xMin, &yMin, &xMax, &yMax);
    EXPECT_EQ(xMin, -10);
    EXPECT_EQ(yMin, -20);
    EXPECT_EQ(xMax, 900);
    EXPECT_EQ(yMax, 800);
    // An OpenType CFF font needs its CFF table rather than loca and glyf.
    std::vector<TableEntry> otf = {{"head", headTable(0)},
                                   {"hhea", std::string(36, '\0')},
                                   {"hmtx", std::string(4, '\0')},
                                   {"maxp", maxpTable(3)}};
    Font noCff(sfnt(otf, "OTTO"));
    EXPECT_FALSE(noCff.ff);
}

TEST(FoFiTrueTypeStructure, DirectoryEntriesOutsideTheFileAreDropped) {
    ExactBuffer buf(readFontFixture("tt-loca-truncated.ttf"));
    // The probe is needed because make returns null for this file. Parsing fails, yet the
    // directory read so far can be checked: loca has been dropped and glyf is kept.
    TrueTypeProbe p(buf.get(), buf.size(), 0);
    EXPECT_FALSE(p.parsedOk);
    EXPECT_LT(p.seekTable("loca"), 0);
    EXPECT_GE(p.seekTable("glyf"), 0);
    for (int i = 0; i < p.nTables; ++i) {
        // Widened before adding so that a large offset and length cannot wrap round and pass the
        // comparison.
        EXPECT_LE((long long)p.tables[i].offset + p.tables[i].len, buf.size());
    }
}

TEST(FoFiTrueTypeStructure, Collection) {
    std::string data = readFontFixture("ttc-two.ttc");
    // Face 1 puts "A" at glyph 7, past the 6 glyphs of face 0, so a reader that mixed up the two
    // faces would fail the lookup.
    const struct { int face, glyphs, gidOfA; } faces[] = {{0, 6, 1}, {1, 9, 7}};
    for (const auto &c : faces) {
        ExactBuffer buf(data);
        TrueTypeProbe p(buf.get(), buf.size(), c.face);
        ASSERT_TRUE(p.parsedOk) << c.face;
        EXPECT_TRUE(p.isTTC);
        EXPECT_EQ(p.getNumGlyphs(), c.glyphs);
        EXPECT_EQ(cmapGID(&p, 3, 1, 0x41), c.gidOfA);
    }
    // 2 is the first number past the two faces; the others are a negative number and one far out
    // of range.
    for (int face : {2, -1, 1000}) {
        Font f(data, face);
        EXPECT_FALSE(f.ff) << face;
    }
    // The bad offset must affect just the face it belongs to: face 0 still loads and face 1 is
    // refused.
    Font first(readFontFixture("ttc-hostile-offset.ttc"), 0);
    EXPECT_TRUE(first.ff);
    Font second(readFontFixture("ttc-hostile-offset.ttc"), 1);
    EXPECT_FALSE(second.ff);
}

TEST(FoFiTrueTypeStructure, Dfont) {
    std::unique_ptr<FoFiTrueType> ff(
        FoFiTrueType::load(fontFixturePath("tt-resource.dfont").c_str(), 0));
    ASSERT_TRUE(ff);
    EXPECT_EQ(ff->getNumGlyphs(), 8);
    EXPECT_EQ(cmapGID(ff.get(), 3, 1, 0x42), 2);
    // The resource file offers one font, so face 1 is refused. A null result also leaves nothing
    // to free here.
    EXPECT_EQ(FoFiTrueType::load(fontFixturePath("tt-resource.dfont").c_str(), 1), nullptr);
    // Only a file name ending in ".dfont" marks the resource layout.
    Font asSfnt(readFontFixture("tt-resource.dfont"));
    // The same bytes go through make, which gets no file name and so reads them as a plain sfnt.
    EXPECT_FALSE(asSfnt.ff);
    EXPECT_EQ(FoFiTrueType::load(fontFixturePath("no-such-font.ttf").c_str(), 0), nullptr);
}

TEST(FoFiTrueTypeStructure, LoadOwnsTheFile) {
    // Nothing in this test holds the file's bytes, so the lookup below works only if the reader
    // keeps them itself after load returns.
    std::unique_ptr<FoFiTrueType> ff(
        FoFiTrueType::load(fontFixturePath("tt-cmaps.ttf").c_str(), 0));
    ASSERT_TRUE(ff);
    EXPECT_EQ(cmapGID(ff.get(), 3, 1, 0x41), 36);
}

//------------------------------------------------------------------------
// OpenType CFF
//------------------------------------------------------------------------

TEST(FoFiTrueTypeOpenType, NameKeyedCFF) {
    Font f(readFontFixture("otf-cff.otf"));
    ASSERT_TRUE(f.ff);
    FoFiTrueType *ff = f.ff.get();
    EXPECT_TRUE(ff->isOpenTypeCFF());
    EXPECT_EQ(ff->getNumGlyphs(), 4);
    EXPECT_EQ(cmapGID(ff, 3, 1, 0x42), 2);
    char *start;
    int len;
    ASSERT_TRUE(ff->getCFFBlock(&start, &len));
    std::unique_ptr<FoFiType1C> cff(FoFiType1C::make(start, len));
    ASSERT_TRUE(cff);
    EXPECT_STREQ(cff->getName(), "FixtureOTF");
    // Filled with 9s so that the checks on entries 0 and 3 prove that getFontMatrix wrote them.
    double mat[6] = {9, 9, 9, 9, 9, 9};
    ff->getFontMatrix(mat);
    EXPECT_DOUBLE_EQ(mat[0], 0.001);
    EXPECT_DOUBLE_EQ(mat[3], 0.001);
    // Starts at -1 to show that the call sets n to 0 even when it returns no map. A name-keyed
    // font has no CIDs, hence the null.
    int n = -1;
    EXPECT_EQ(ff->getCIDToGIDMap(&n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(FoFiTrueTypeOpenType, CIDKeyedCFF) {
    Font f(readFontFixture("otf-cid.otf"));
    ASSERT_TRUE(f.ff);
    int n = 0;
    int *map = f.ff->getCIDToGIDMap(&n);
    ASSERT_EQ(n, 10);
    // Indexed by CID: CIDs 3, 5 and 9 belong to glyphs 2, 1 and 3, and CIDs without a glyph give
    // 0. The length of 10 is the highest CID plus one.
    const int expected[10] = {0, 0, 0, 2, 0, 1, 0, 0, 0, 3};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(map[i], expected[i]);
    }
    // The caller owns the map and has to release it with gfree.
    gfree(map);
}

TEST(FoFiTrueTypeOpenType, Headless) {
    std::string data = readFontFixture("otf-cff-nohead.otf");
    Font refused(data, 0, 0);
    EXPECT_FALSE(refused.ff);
    // The same bytes that were refused above are accepted once allowHeadlessCFF is set; the reader
    // then reports no glyphs, no cmaps and an empty box, but still hands out the CFF block.
    Font f(data, 0, 1);
    ASSERT_TRUE(f.ff);
    EXPECT_TRUE(f.ff->isHeadlessCFF());
    EXPECT_EQ(f.ff->getNumGlyphs(), 0);
    EXPECT_EQ(f.ff->getNumCmaps(), 0);
    int b[4];
    f.ff->getBBox(&b[0], &b[1], &b[2], &b[3]);
    // The OR is zero only when each of the four values is zero.
    EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);
    char *start;
    int len;
    EXPECT_TRUE(f.ff->getCFFBlock(&start, &len));
}

TEST(FoFiTrueTypeOpenType, TrueTypeHasNoCFFAnswers) {
    Font f(readFontFixture("tt-cmaps.ttf"));
    ASSERT_TRUE(f.ff);
    char *start = nullptr;
    int len = 0;
    EXPECT_FALSE(f.ff->getCFFBlock(&start, &len));
    // The sevens must come through untouched, so a caller's default matrix survives when there is
    // no CFF data.
    double mat[6] = {7, 7, 7, 7, 7, 7};
    f.ff->getFontMatrix(mat);
    EXPECT_EQ(mat[0], 7);
    int n = -1;
    EXPECT_EQ(f.ff->getCIDToGIDMap(&n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(FoFiTrueTypeOpenType, UnparsableCFFGivesEmptyAnswers) {
    std::vector<TableEntry> t = {{"CFF ", "garbage"},
                                 {"head", headTable(0)},
                                 {"hhea", std::string(36, '\0')},
                                 {"hmtx", std::string(4, '\0')},
                                 {"maxp", maxpTable(3)}};
    // make accepts the font because the CFF table is present. Its content matters later, when the
    // matrix and the CID map are asked for, and those calls must then give the same empty answers
    // as a font without CFF data.
    Font f(sfnt(t, "OTTO"));
    ASSERT_TRUE(f.ff);
    double mat[6] = {7, 7, 7, 7, 7, 7};
    f.ff->getFontMatrix(mat);
    EXPECT_EQ(mat[0], 7);
    int n = -1;
    EXPECT_EQ(f.ff->getCIDToGIDMap(&n), nullptr);
    EXPECT_EQ(n, 0);
}

//------------------------------------------------------------------------
// Embedding rights and tricky CJK fonts
//------------------------------------------------------------------------

TEST(FoFiTrueTypeInfo, EmbeddingRights) {
    // With several permission bits set, the most generous one wins: 0x0006 gives 1 as 0x0004 does,
    // and 0x000C gives 2 as 0x0008 does. 0x0300 touches none of these bits and counts as
    // unrestricted, 3.
    const struct {
        int fsType;
        int rights;
    } cases[] = {{0x0000, 3}, {0x0002, 0}, {0x0004, 1}, {0x0008, 2},
                 {0x000C, 2}, {0x0006, 1}, {0x0300, 3}};
    for (const auto &c : cases) {
        std::vector<TableEntry> t = minimalTrueType(2);
        // Four 16-bit fields come first, which puts fsType at offset 8.
        t.push_back({"OS/2", be(1, 2) + be(500, 2) + be(400, 2) + be(5, 2) + be(c.fsType, 2)});
        Font f(sfnt(t));
        ASSERT_TRUE(f.ff);
        EXPECT_EQ(f.ff->getEmbeddingRights(), c.rights) << c.fsType;
    }
    std::vector<TableEntry> t = minimalTrueType(2);
    t.push_back({"OS/2", be(1, 2)});
    std::string bytes = sfnt(t);
    bytes.resize(bytes.size() - 2);  // drop the padding so fsType lies past the end
    Font shortOs2(bytes);
    ASSERT_TRUE(shortOs2.ff);
    EXPECT_EQ(shortOs2.ff->getEmbeddingRights(), 4);
    Font fixture(readFontFixture("tt-post2-short.ttf"));
    ASSERT_TRUE(fixture.ff);
    EXPECT_EQ(fixture.ff->getEmbeddingRights(), 2);
}

TEST(FoFiTrueTypeInfo, TrickyCJKSignatures) {
    // The tables hold zeros, so a match rests on the lengths and on the checksums claimed in the
    // directory. A cvtLen of 0 leaves the table out, as the third case needs.
    auto font = [](unsigned int cvtLen, unsigned int cvtSum, unsigned int fpgmLen,
                   unsigned int fpgmSum, unsigned int prepLen, unsigned int prepSum) {
        std::vector<TableEntry> t = minimalTrueType(2);
        if (cvtLen) {
            t.push_back({"cvt ", std::string(cvtLen, '\0'), cvtSum});
        }
        t.push_back({"fpgm", std::string(fpgmLen, '\0'), fpgmSum});
        t.push_back({"prep", std::string(prepLen, '\0'), prepSum});
        return sfnt(t);
    };
    // The last two cases each differ from a matching one by a single unit, in the checksum or in
    // the length of prep, and must not match.
    const struct {
        std::string bytes;
        int tricky;
    } cases[] = {
        {font(0x2e4, 0x05bcf058, 0x87c4, 0x28233bf1, 0x1e1, 0xa344a1eb), 1},
        {font(0x60, 0x00170003, 0x58aa, 0xdbb4306e, 0x35, 0xd643482a), 1},
        {font(0, 0, 0xe5, 0x40c92555, 0x117c, 0xa39b58e3), 1},
        {font(0, 0, 0xe5, 0x40c92555, 0x117c, 0xa39b58e4), 0},
        {font(0x2e4, 0x05bcf058, 0x87c4, 0x28233bf1, 0x1e2, 0xa344a1eb), 0},
    };
    for (const auto &c : cases) {
        Font f(c.bytes);
        ASSERT_TRUE(f.ff);
        EXPECT_EQ(f.ff->checkForTrickyCJK(), c.tricky);
    }
    Font plain(readFontFixture("tt-cmaps.ttf"));
    EXPECT_EQ(plain.ff->checkForTrickyCJK(), 0);
}

//------------------------------------------------------------------------
// Damaged fixtures
//------------------------------------------------------------------------

void exerciseFont(FoFiTrueType *ff) {
    // The results are dropped on purpose; the calls just have to return without a fault, whatever
    // the damage did to the tables.
    for (int i = 0; i < ff->getNumCmaps(); ++i) {
        for (int code : {0, 0x20, 0x41, 0xFF, 0x100, 0xFFFF, 0x10000, 0x1F600}) {
            ff->mapCodeToGID(i, code);
        }
    }
    ff->mapNameToGID("A");
    ff->mapNameToGID("first");
    int n;
    // The map is null for a font that is not CID-keyed, and that null goes straight to gfree.
    gfree(ff->getCIDToGIDMap(&n));
    double mat[6];
    ff->getFontMatrix(mat);
    ff->getEmbeddingRights();
    ff->checkForTrickyCJK();
}

TEST(FoFiTrueTypeRobustness, DamagedFixtures) {
    const char *files[] = {"tt-cmaps.ttf", "tt-post2-short.ttf", "tt-loca-long.ttf",
                           "otf-cff.otf",  "otf-cid.otf",        "ttc-two.ttc"};
    for (const char *name : files) {
        std::string bytes = readFontFixture(name);
        // Tries every prefix of the file, from no bytes at all to one byte short of the whole.
        for (size_t len = 0; len < bytes.size(); ++len) {
            ExactBuffer buf(bytes.substr(0, len));
            for (int face : {0, 1}) {
                // Headless CFF is allowed here so that more of the cut files get past make and
                // reach exerciseFont.
                std::unique_ptr<FoFiTrueType> ff(
                    FoFiTrueType::make(buf.get(), buf.size(), face, 1));
                if (ff) {
                    exerciseFont(ff.get());
                }
            }
        }
        // Corrupt each byte of the header, directory and first tables.
        size_t limit = bytes.size() < 1200 ? bytes.size() : 1200;
        for (size_t i = 0; i < limit; ++i) {
            // 0xFF and 0x7F make counts and offsets very large, and 0xFF also sets the sign bit;
            // 0x00 clears them.
            for (int v : {0x00, 0xFF, 0x7F}) {
                std::string bad = bytes;
                bad[i] = (char)v;
                ExactBuffer buf(bad);
                std::unique_ptr<FoFiTrueType> ff(FoFiTrueType::make(buf.get(), buf.size(), 1, 1));
                if (ff) {
                    exerciseFont(ff.get());
                }
                // The second reader is made before reset deletes the first. Both read the same
                // buffer, which outlives them. The two calls differ in face and in
                // allowHeadlessCFF, so both settings meet the same damage.
                ff.reset(FoFiTrueType::make(buf.get(), buf.size(), 0, 0));
                if (ff) {
                    exerciseFont(ff.get());
                }
            }
        }
    }
}

//------------------------------------------------------------------------
// Real fonts from Debian's font packages
//------------------------------------------------------------------------

// The first of the paths that exists, or "".
std::string firstExisting(const std::vector<std::string> &paths) {
    for (const std::string &p : paths) {
        std::ifstream in(p, std::ios::binary);
        if (in.good()) {
            return p;
        }
    }
    return "";
}

// Returns void because ASSERT_TRUE and its kin leave the function with a plain return. That ends
// this helper and not the calling test, so the callers do nothing after it.
void checkRealTrueType(const std::string &path) {
    std::unique_ptr<FoFiTrueType> ff(FoFiTrueType::load(path.c_str(), 0));
    ASSERT_TRUE(ff) << path;
    EXPECT_FALSE(ff->isOpenTypeCFF());
    int n = ff->getNumGlyphs();
    EXPECT_GT(n, 500);
    int cmap = ff->findCmap(3, 1);
    ASSERT_GE(cmap, 0);
    // The cmap and the post names agree on the basic Latin letters, and no
    // code maps past the glyph count.
    const struct {
        int code;
        const char *name;
    } letters[] = {{'A', "A"}, {'z', "z"}, {'0', "zero"}, {0xE9, "eacute"}};
    for (const auto &l : letters) {
        int gid = ff->mapCodeToGID(cmap, l.code);
        EXPECT_GT(gid, 0) << l.name;
        EXPECT_EQ(ff->mapNameToGID(l.name), gid) << l.name;
    }
    // ASSERT stops at the first bad code, where EXPECT could report up to 65536 of them.
    for (int code = 0; code <= 0xFFFF; ++code) {
        int gid = ff->mapCodeToGID(cmap, code);
        ASSERT_GE(gid, 0);
        ASSERT_LT(gid, n) << code;
    }
}

TEST(FoFiTrueTypeRealFonts, DejaVuSans) {
    std::string path = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    if (path.empty()) {
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    checkRealTrueType(path);
}

TEST(FoFiTrueTypeRealFonts, LiberationSans) {
    std::string path =
        firstExisting({"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                       "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"});
    if (path.empty()) {
        GTEST_SKIP() << "fonts-liberation is not installed";
    }
    checkRealTrueType(path);
}

TEST(FoFiTrueTypeRealFonts, NotoSansCJKCollection) {
    std::string path = firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"});
    if (path.empty()) {
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    }
    std::string data;
    ASSERT_TRUE(varntest::readFile(path, &data));
    ExactBuffer buf(data);
    int faces = 0;
    // The loop ends at the first face number that make refuses; 64 is just an upper bound.
    for (int face = 0; face < 64; ++face) {
        std::unique_ptr<FoFiTrueType> ff(FoFiTrueType::make(buf.get(), buf.size(), face));
        if (!ff) {
            break;
        }
        ++faces;
        ASSERT_TRUE(ff->isOpenTypeCFF());
        int nGlyphs = ff->getNumGlyphs();
        EXPECT_GT(nGlyphs, 60000);
        int n = 0;
        int *cidToGID = ff->getCIDToGIDMap(&n);
        ASSERT_TRUE(cidToGID) << face;
        EXPECT_GT(n, 60000);
        // Every glyph of a CJK ideograph is the glyph of some CID.
        int cmap = ff->findCmap(3, 10) >= 0 ? ff->findCmap(3, 10) : ff->findCmap(3, 1);
        ASSERT_GE(cmap, 0);
        int gid = ff->mapCodeToGID(cmap, 0x4E00);
        EXPECT_GT(gid, 0);
        EXPECT_LT(gid, nGlyphs);
        bool found = false;
        // CIDs and glyph numbers may differ, so the map is searched backwards, from the glyph of
        // U+4E00 to a CID that has it.
        for (int cid = 0; cid < n && !found; ++cid) {
            found = cidToGID[cid] == gid;
        }
        EXPECT_TRUE(found);
        gfree(cidToGID);
        double mat[6];
        ff->getFontMatrix(mat);
        EXPECT_NEAR(mat[0], 0.001, 1e-9);
    }
    // Makes the test fail if the loop stopped at once and so checked nothing.
    EXPECT_GE(faces, 2);
}

}  // namespace
