/*
 * Checks how FoFiIdentifier tells font formats apart and lists the faces of collections and
 * dfonts. Small builders assemble PFB, CFF, sfnt and collection bytes in strings, and tables pair
 * each string or fixture file with its expected format. The same bytes are then identified from
 * memory, from a stream and from a temporary file, and the three answers are compared with the
 * table. Face lists are checked through helpers that also free what getFontList returns. The last
 * test damages every fixture pseudo-randomly and, having no expected format to compare with,
 * requires the three sources to agree.
 */
#include "fontfiles/FoFiIdentifier.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fontfiles/FoFiBase.h"
#include "support/ErrorCollector.h"
#include "support/FontFixtures.h"
#include "support/TempFiles.h"

using varntest::fontFixturePath;

namespace {

using varntest::TempFile;

// Returns the fixture as a byte string, zero bytes included. A failed load is recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value, and an empty string is
// returned.
std::string readFixture(const char *name) {
    int len = 0;
    char *buf = FoFiBase::readFile(fontFixturePath(name).c_str(), &len);
    EXPECT_NE(buf, nullptr) << name;
    std::string s = buf ? std::string(buf, len) : std::string();
    gfree(buf);
    return s;
}

// A character source over a string that counts how much was taken from it.
struct ByteSource {
    explicit ByteSource(const std::string &d) : data(d) {}
    // Static with a void pointer so that it can be passed as the stream's callback; the pointer
    // must be the ByteSource itself.
    static int getChar(void *p) {
        ByteSource *src = (ByteSource *)p;
        if (src->pos >= src->data.size()) {
            return -1;
        }
        // Without the cast a 0xff byte would come out as -1 where char is signed, and look like
        // the end of the data. The position moves only when a byte is handed out, so it doubles as
        // the count of bytes taken.
        return (unsigned char)src->data[src->pos++];
    }
    std::string data;
    size_t pos = 0;
};

FontFileFormat identifyString(const std::string &s) {
    return FoFiIdentifier::identifyMem(s.data(), (int)s.size());
}

// Each call starts a new source at position 0, so bytesRead tells how far this one identification
// had to read.
FontFileFormat identifyAsStream(const std::string &s, size_t *bytesRead = nullptr) {
    ByteSource src(s);
    FontFileFormat fmt = FoFiIdentifier::identifyStream(&ByteSource::getChar, &src);
    if (bytesRead) {
        *bytesRead = src.pos;
    }
    return fmt;
}

//------------------------------------------------------------------------
// Byte builders
//------------------------------------------------------------------------

std::string be16(unsigned int v) {
    // The braces build a string of exactly two characters, so zero bytes are kept. Bits above the
    // low 16 are dropped.
    return std::string{(char)(v >> 8), (char)v};
}

std::string be32(unsigned int v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

std::string le32(unsigned int v) {
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// Values from 0 to 255 are narrowed to one char each, which lets binary data be written as plain
// numbers.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) {
        s += (char)b;
    }
    return s;
}

// A CFF INDEX with one-byte offsets.
std::string cffIndex(const std::vector<std::string> &items) {
    // An INDEX without items is just its zero count, with no offset size and no offsets after it.
    if (items.empty()) {
        return be16(0);
    }
    std::string s = be16((unsigned int)items.size()) + bytes({1});
    // CFF offsets count from 1 and there is one more of them than items, the last marking the end.
    // The single item "Font" gives 00 01 01 01 05 and then the four letters. With one-byte offsets
    // the items may total at most 254 bytes.
    int off = 1;
    s += (char)off;
    for (const std::string &item : items) {
        off += (int)item.size();
        s += (char)off;
    }
    for (const std::string &item : items) {
        s += item;
    }
    return s;
}

// The four header bytes are major version, minor version, header size and offset size. The Top
// DICT comes last with nothing after it, so cutting even one byte off the result leaves the DICT
// incomplete; the truncation tests depend on this.
std::string cffWithTopDict(const std::string &topDict) {
    return bytes({1, 0, 4, 1}) + cffIndex({"Font"}) + cffIndex({topDict});
}

// An sfnt with a table directory of the given (tag, offset) entries.
std::string sfntDirectory(const std::string &version,
                          const std::vector<std::pair<std::string, unsigned int>> &tables) {
    // The header takes 12 bytes and each entry 16, so data appended after one entry starts at 28
    // and after two at 44. The three zeros are the binary-search fields.
    std::string s = version + be16((unsigned int)tables.size()) + be16(0) + be16(0) + be16(0);
    for (const auto &t : tables) {
        // Tags must be exactly four characters or the later entries shift. The length is 16
        // whatever the table really holds: the CID-keyed CFF is 31 bytes long with its ROS
        // operator at the very end, and is still expected to be recognised.
        s += t.first + be32(0) + be32(t.second) + be32(16);
    }
    return s;
}

// Operands of every encoding, then the ROS operator: a CID-keyed Top DICT.
const std::string cidTopDict = bytes({28, 1, 0, 29, 0, 0, 1, 1, 139, 247, 0, 12, 30});

//------------------------------------------------------------------------
// Fixture files, through all three sources
//------------------------------------------------------------------------

struct FixtureCase {
    const char *file;
    // Kept apart from fromBytes because a dfont is recognised by its file name, which memory and
    // stream input do not have.
    FontFileFormat fromFile;
    FontFileFormat fromBytes;  // memory and stream
};

const FixtureCase fixtureCases[] = {
    {"t1-basic.pfa", fontFilePFA, fontFilePFA},
    {"t1-stdenc.pfa", fontFilePFA, fontFilePFA},
    {"t1-basic.pfb", fontFilePFB, fontFilePFB},
    {"ident-short-segment.pfb", fontFilePFB, fontFilePFB},
    {"ident-cff-8bit.cff", fontFileCFF8Bit, fontFileCFF8Bit},
    {"ident-cff-cid.cff", fontFileCFFCID, fontFileCFFCID},
    {"ident-stray-byte.cff", fontFileCFF8Bit, fontFileCFF8Bit},
    {"ident-truetype.ttf", fontFileTrueType, fontFileTrueType},
    {"ident-mac-true.ttf", fontFileTrueType, fontFileTrueType},
    {"ident-collection.ttc", fontFileTrueTypeCollection, fontFileTrueTypeCollection},
    {"ident-opentype-cff.otf", fontFileOpenTypeCFF8Bit, fontFileOpenTypeCFF8Bit},
    {"ident-opentype-cid.otf", fontFileOpenTypeCFFCID, fontFileOpenTypeCFFCID},
    {"ident-no-cff.otf", fontFileUnknown, fontFileUnknown},
    {"ident-unknown.bin", fontFileUnknown, fontFileUnknown},
    {"ident-faces.dfont", fontFileDfont, fontFileUnknown},
};

TEST(FoFiIdentifierTest, IdentifiesFixtureFilesFromEverySource) {
    varntest::ErrorCollector errors;
    for (const FixtureCase &c : fixtureCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(FoFiIdentifier::identifyFile(fontFixturePath(c.file).c_str()), c.fromFile);
        std::string data = readFixture(c.file);
        EXPECT_EQ(identifyString(data), c.fromBytes);
        EXPECT_EQ(identifyAsStream(data), c.fromBytes);
    }
    // Failing to recognise data is an ordinary result: the table has unknown formats, yet no error
    // may have been collected.
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FoFiIdentifierTest, MissingFileIsAnError) {
    EXPECT_EQ(FoFiIdentifier::identifyFile("/nonexistent/font.pfa"), fontFileError);
}

TEST(FoFiIdentifierTest, DfontIsTakenFromTheNameOfAnUnknownFile) {
    const std::string junk = "nothing recognisable here";
    struct Case {
        const char *suffix;
        FontFileFormat expected;
    };
    // The suffix has to be the very end of the name and in lower case, so ".dfont.bak" and
    // ".DFONT" do not count.
    const Case cases[] = {
        {".dfont", fontFileDfont},       {"-x.dfont", fontFileDfont}, {".DFONT", fontFileUnknown},
        {".dfont.bak", fontFileUnknown}, {".bin", fontFileUnknown},
    };
    for (const Case &c : cases) {
        TempFile tmp(junk, c.suffix);
        EXPECT_EQ(FoFiIdentifier::identifyFile(tmp.path.c_str()), c.expected) << c.suffix;
    }
    // A recognised font keeps its format whatever its name.
    TempFile tt(bytes({0, 1, 0, 0}) + junk, ".dfont");
    EXPECT_EQ(FoFiIdentifier::identifyFile(tt.path.c_str()), fontFileTrueType);
}

//------------------------------------------------------------------------
// Small in-memory programs
//------------------------------------------------------------------------

struct BytesCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char *what;
    std::string data;
    // One value serves for all three sources, because the temporary file's name ends in .bin and
    // so cannot turn an unknown format into a dfont.
    FontFileFormat expected;
};

// A PFB starts with 0x80, a segment type and a little-endian length. The first segment must be
// text, type 1, and long enough for the signature it carries: "%!PS-AdobeFont-1" has 16
// characters, so a length of 16 passes and 15 fails, and "%!FontType1" has 11, so 11 passes and 10
// fails.
std::vector<BytesCase> headerCases() {
    return {
        {"PFA header", "%!PS-AdobeFont-1.0: X 001\n", fontFilePFA},
        {"FontType1 header", "%!FontType1-1.1: X\n", fontFilePFA},
        {"other PostScript", "%!PS-Adobe-3.0 Resource-Font\n", fontFileUnknown},
        {"PFB, long segment", bytes({0x80, 1}) + le32(16) + "%!PS-AdobeFont-1", fontFilePFB},
        {"PFB, segment of 15", bytes({0x80, 1}) + le32(15) + "%!PS-AdobeFont-1", fontFileUnknown},
        {"PFB FontType1, segment of 11", bytes({0x80, 1}) + le32(11) + "%!FontType1", fontFilePFB},
        {"PFB FontType1, segment of 10", bytes({0x80, 1}) + le32(10) + "%!FontType1",
         fontFileUnknown},
        {"PFB, binary first segment", bytes({0x80, 2}) + le32(100) + "%!PS-AdobeFont-1",
         fontFileUnknown},
        {"PFB, cut in the length", bytes({0x80, 1, 0x10}), fontFileUnknown},
        {"TrueType", bytes({0, 1, 0, 0, 0, 0}), fontFileTrueType},
        {"Mac TrueType", "true....", fontFileTrueType},
        {"collection", "ttcf....", fontFileTrueTypeCollection},
        {"empty", "", fontFileUnknown},
        {"one byte", bytes({1}), fontFileUnknown},
        {"text", "hello, world", fontFileUnknown},
    };
}

// A font counts as CID-keyed only if the first operator of its Top DICT is ROS, the byte pair 12
// 30. The scan steps over integer operands; any other operator, a real number (30) or the end of
// the DICT ends it with the 8-bit answer. A broken header or INDEX gives unknown instead.
std::vector<BytesCase> cffCases() {
    // A valid header and Name INDEX, to which the last cases append a Top DICT INDEX written by
    // hand, because cffIndex cannot produce bad offsets.
    std::string big = bytes({1, 0, 4, 1}) + cffIndex({"Font"});
    // In "escape at the DICT's end" the 30 lies just outside the DICT, so it must not be joined
    // with the 12 before it. In "Top DICT offsets out of order" the DICT would start at 3 and end
    // at 1. Offsets above 2^31 would turn negative in a signed int.
    return {
        {"CID Top DICT", cffWithTopDict(cidTopDict), fontFileCFFCID},
        {"ROS first, no operands", cffWithTopDict(bytes({12, 30})), fontFileCFFCID},
        {"other escaped operator first", cffWithTopDict(bytes({139, 12, 31})), fontFileCFF8Bit},
        {"one-byte operator first", cffWithTopDict(bytes({139, 139, 139, 5, 12, 30})),
         fontFileCFF8Bit},
        {"operands only", cffWithTopDict(bytes({139, 28, 0, 1})), fontFileCFF8Bit},
        {"escape at the DICT's end", cffWithTopDict(bytes({139, 12})) + bytes({30}),
         fontFileCFF8Bit},
        {"real number stops the scan", cffWithTopDict(bytes({30, 12, 30})), fontFileCFF8Bit},
        {"empty Top DICT", cffWithTopDict(""), fontFileCFF8Bit},
        {"empty Name INDEX", bytes({1, 0, 4, 1}) + cffIndex({}) + cffIndex({cidTopDict}),
         fontFileCFFCID},
        {"stray byte in front", bytes({0x0a}) + cffWithTopDict(cidTopDict), fontFileCFFCID},
        {"header size skips bytes",
         bytes({1, 0, 6, 1, 0xee, 0xee}) + cffIndex({"F"}) + cffIndex({cidTopDict}),
         fontFileCFFCID},
        {"header offSize 0", bytes({1, 0, 4, 0}) + cffIndex({"F"}) + cffIndex({cidTopDict}),
         fontFileUnknown},
        {"header offSize 5", bytes({1, 0, 4, 5}) + cffIndex({"F"}) + cffIndex({cidTopDict}),
         fontFileUnknown},
        {"cut after the header", bytes({1, 0, 4, 1}), fontFileUnknown},
        {"no Top DICT", bytes({1, 0, 4, 1}) + cffIndex({"F"}) + cffIndex({}), fontFileUnknown},
        {"Name INDEX offSize 0",
         bytes({1, 0, 4, 1}) + be16(1) + bytes({0, 1, 2, 'F'}) + cffIndex({cidTopDict}),
         fontFileUnknown},
        {"Name INDEX end past 2^31",
         bytes({1, 0, 4, 1}) + be16(1) + bytes({4}) + be32(1) + be32(0xffffff00) + "F" +
             cffIndex({cidTopDict}),
         fontFileUnknown},
        {"Top DICT offsets out of order", big + be16(1) + bytes({1, 3, 1}) + bytes({12, 30}),
         fontFileUnknown},
        {"Top DICT offset above 2^31",
         big + be16(1) + bytes({4}) + be32(0x80000001) + be32(0x80000003) + bytes({12, 30}),
         fontFileUnknown},
        {"Top DICT past the data", big + be16(1) + bytes({1, 1, 200}) + bytes({139, 139}),
         fontFileUnknown},
    };
}

std::vector<BytesCase> openTypeCases() {
    std::string cff = cffWithTopDict(cidTopDict);
    // 139 is the operand 0, and the 0 after it is a one-byte operator, so the scan ends before any
    // ROS.
    std::string cff8 = cffWithTopDict(bytes({139, 0}));
    // Two entries end at 12 + 2 * 16 = 44, which is where the CFF data lands once it is appended.
    // Cutting this string at 30 leaves two bytes of the second entry.
    std::string dir2 = sfntDirectory("OTTO", {{"head", 0}, {"CFF ", 44}});
    // Without a usable CFF table an OTTO file is unknown, even when valid CFF data follows the
    // directory. The offsets close to 2^31 must fail without overflowing when a few bytes are
    // added to them.
    return {
        {"CID-keyed", dir2 + cff, fontFileOpenTypeCFFCID},
        {"8-bit", dir2 + cff8, fontFileOpenTypeCFF8Bit},
        {"no CFF table", sfntDirectory("OTTO", {{"head", 28}}) + cff, fontFileUnknown},
        {"no tables", sfntDirectory("OTTO", {}) + cff, fontFileUnknown},
        {"cut in the table count", "OTTO" + bytes({0}), fontFileUnknown},
        {"cut in the directory", dir2.substr(0, 30), fontFileUnknown},
        {"CFF table offset past 2^31 - 2", sfntDirectory("OTTO", {{"CFF ", 0x7fffffffU}}) + cff,
         fontFileUnknown},
        {"CFF table offset far beyond the data",
         sfntDirectory("OTTO", {{"CFF ", 0x7ffffff0U}}) + cff, fontFileUnknown},
        {"CFF table of other bytes", sfntDirectory("OTTO", {{"CFF ", 28}}) + bytes({2, 0}) + cff,
         fontFileUnknown},
        {"broken CFF in the table", sfntDirectory("OTTO", {{"CFF ", 28}}) + bytes({1, 0, 4, 7}),
         fontFileUnknown},
    };
}

void checkBytesCases(const std::vector<BytesCase> &cases) {
    varntest::ErrorCollector errors;
    for (const BytesCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(identifyString(c.data), c.expected);
        EXPECT_EQ(identifyAsStream(c.data), c.expected);
        // Written out again for each case, so that the file path sees the same bytes as the other
        // two sources.
        TempFile tmp(c.data, ".bin");
        EXPECT_EQ(FoFiIdentifier::identifyFile(tmp.path.c_str()), c.expected);
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(FoFiIdentifierTest, RecognisesHeaders) {
    checkBytesCases(headerCases());
}

TEST(FoFiIdentifierTest, TellsCFFKinds) {
    checkBytesCases(cffCases());
}

TEST(FoFiIdentifierTest, LooksIntoOpenTypeForTheCFFTable) {
    checkBytesCases(openTypeCases());
}

TEST(FoFiIdentifierTest, NullBufferIsUnknown) {
    EXPECT_EQ(FoFiIdentifier::identifyMem(nullptr, 0), fontFileUnknown);
}

TEST(FoFiIdentifierTest, MemoryBufferIsNotReadPastItsLength) {
    // The program is complete only one byte beyond the length given.
    std::string cff = cffWithTopDict(cidTopDict);
    // The missing byte really is in memory behind the buffer, so code that ignored the length
    // would find it and answer CID. The INDEX promises a DICT of 13 bytes and only 12 are given,
    // hence unknown and not 8-bit.
    EXPECT_EQ(FoFiIdentifier::identifyMem(cff.data(), (int)cff.size() - 1), fontFileUnknown);
    std::string pfa = "%!PS-AdobeFont-1";
    // Fifteen of the sixteen signature characters are not enough.
    EXPECT_EQ(FoFiIdentifier::identifyMem(pfa.data(), (int)pfa.size() - 1), fontFileUnknown);
}

//------------------------------------------------------------------------
// Stream reading
//------------------------------------------------------------------------

TEST(FoFiIdentifierTest, StreamIsReadOnlyAsFarAsNeeded) {
    // A megabyte of filler makes reading the whole stream obvious: the header alone must settle
    // the format within 1,024 bytes.
    std::string pfa = "%!PS-AdobeFont-1.0: Big\n" + std::string(1 << 20, 'x');
    size_t n = 0;
    EXPECT_EQ(identifyAsStream(pfa, &n), fontFilePFA);
    EXPECT_LE(n, 1024u);

    // Unrecognised data must be given up just as early, not searched to its end.
    std::string junk(1 << 20, 'x');
    EXPECT_EQ(identifyAsStream(junk, &n), fontFileUnknown);
    EXPECT_LE(n, 1024u);
}

TEST(FoFiIdentifierTest, StreamSkipsAheadToAFarTable) {
    std::string cff = cffWithTopDict(cidTopDict);
    const unsigned int cffPos = 100000;
    std::string dir = sfntDirectory("OTTO", {{"CFF ", cffPos}});
    // The directory is 28 bytes, so 99,972 zeros put the table at exactly 100,000. A stream has no
    // seek, so the gap has to be consumed byte by byte.
    std::string data = dir + std::string(cffPos - dir.size(), '\0') + cff + std::string(5000, 'z');
    size_t n = 0;
    EXPECT_EQ(identifyAsStream(data, &n), fontFileOpenTypeCFFCID);
    // The 5,000 bytes behind the table show that reading stops once the Top DICT has been seen.
    EXPECT_LT(n, data.size());
    EXPECT_EQ(identifyString(data), fontFileOpenTypeCFFCID);
}

TEST(FoFiIdentifierTest, StreamCannotGoBackBehindItsWindow) {
    // The directory entry for CFF is 1,596 bytes in, past the first window,
    // while the table lies at 200, before it: memory and files can go back,
    // a stream cannot.
    std::vector<std::pair<std::string, unsigned int>> tables;
    for (int i = 0; i < 99; ++i) {
        // Numbers from 100 to 198 keep each tag at four characters, "t100" to "t198", and none of
        // them equals "CFF ".
        tables.push_back({"t" + std::to_string(100 + i), 0});
    }
    tables.push_back({"CFF ", 200});
    std::string data = sfntDirectory("OTTO", tables);
    ASSERT_EQ(data.size(), 12u + 16u * 100u);
    std::string cff = cffWithTopDict(cidTopDict);
    // Replaces as many bytes as it inserts, so the CFF entry stays at 12 + 99 * 16 = 1,596. The 31
    // bytes fall on entries 11 to 13, whose contents do not matter because the search goes on to
    // the last one.
    data.replace(200, cff.size(), cff);

    EXPECT_EQ(identifyString(data), fontFileOpenTypeCFFCID);
    TempFile tmp(data, ".otf");
    EXPECT_EQ(FoFiIdentifier::identifyFile(tmp.path.c_str()), fontFileOpenTypeCFFCID);
    // By the time the offset 200 is known, the stream has moved past it.
    EXPECT_EQ(identifyAsStream(data), fontFileUnknown);
}

TEST(FoFiIdentifierTest, StreamEndingEarlyIsUnknown) {
    std::string cff = cffWithTopDict(cidTopDict);
    // Stops one short of the full size, so each proper prefix is tried, including the empty one.
    // None may be reported as an 8-bit CFF.
    for (size_t len = 0; len < cff.size(); ++len) {
        EXPECT_EQ(identifyAsStream(cff.substr(0, len)), fontFileUnknown) << len;
    }
}

//------------------------------------------------------------------------
// Face lists
//------------------------------------------------------------------------

std::vector<std::string> takeNames(GList *list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->getLength(); ++i) {
        GString *s = (GString *)list->get(i);
        // Copied by length, and before the string is deleted.
        names.push_back(std::string(s->getChars(), s->getLength()));
        delete s;
    }
    // Deleting the list comes last: the names are separate objects and are freed one by one in the
    // loop. The caller must not use the list afterwards.
    delete list;
    return names;
}

TEST(FoFiIdentifierTest, ListsTheFacesOfACollection) {
    GList *list = FoFiIdentifier::getFontList(fontFixturePath("ident-collection.ttc").c_str());
    // ASSERT rather than EXPECT, because takeNames dereferences the list.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(takeNames(list),
              (std::vector<std::string>{"Varn Ident One Regular", "Varn Ident Two Regular"}));
}

TEST(FoFiIdentifierTest, ListsTheFacesOfADfont) {
    GList *list = FoFiIdentifier::getFontList(fontFixturePath("ident-faces.dfont").c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(takeNames(list), (std::vector<std::string>{"VarnFaceOne", "VarnFaceTwo"}));
}

// A one-font collection whose name table has the given records; each record
// is (platform, name id, string) and the strings follow in order.
std::string collectionWithNames(const std::vector<std::tuple<int, int, std::string>> &records) {
    // The last header field is where the strings begin, counted from the start of the name table:
    // 6 header bytes and 12 per record, so 18 for one record.
    std::string names =
        be16(0) + be16((unsigned int)records.size()) + be16(6 + 12 * (unsigned int)records.size());
    std::string storage;
    for (const auto &r : records) {
        // A record holds platform, encoding, language, name id, length and string offset. The
        // offset is the storage size before this string is appended, so the order of the two
        // statements matters: after "Family" the next string is at 6.
        names += be16(std::get<0>(r)) + be16(0) + be16(0) + be16(std::get<1>(r)) +
                 be16((unsigned int)std::get<2>(r).size()) + be16((unsigned int)storage.size());
        storage += std::get<2>(r);
    }
    names += storage;
    std::string head = "ttcf" + be32(0x10000) + be32(1) + be32(16);
    std::string font = be32(0x10000) + be16(1) + be16(0) + be16(0) + be16(0);
    // Absolute position of the name table: 16 bytes of collection header, 12 of font header and 16
    // for the single table entry make 44. The tests that patch bytes of this file rely on these
    // positions.
    unsigned int nameOffset = (unsigned int)(head.size() + font.size() + 16);
    font += "name" + be32(0) + be32(nameOffset) + be32((unsigned int)names.size());
    return head + font + names;
}

std::vector<std::string> faceNames(const std::string &data, bool *isNull) {
    TempFile tmp(data, ".ttc");
    GList *list = FoFiIdentifier::getFontList(tmp.path.c_str());
    *isNull = list == nullptr;
    // The null result is passed out through isNull, since an empty vector alone could not tell it
    // from a list without names.
    return list ? takeNames(list) : std::vector<std::string>();
}

TEST(FoFiIdentifierTest, CollectionNamesByPlatform) {
    bool isNull;
    // UTF-16BE on platforms 0 and 3 keeps each unit's low byte.
    std::string utf16 = std::string("\0W\0i\0d\0e", 8);
    EXPECT_EQ(faceNames(collectionWithNames({{3, 4, utf16}}), &isNull),
              std::vector<std::string>{"Wide"});
    EXPECT_EQ(faceNames(collectionWithNames({{0, 4, utf16}}), &isNull),
              std::vector<std::string>{"Wide"});
    // The family name (id 1) is passed over, and the platform 1 full name (id 4) is used as it
    // stands although a later record would give "Wide".
    EXPECT_EQ(faceNames(collectionWithNames({{1, 1, "Family"}, {1, 4, "Mac Full"}, {3, 4, utf16}}),
                        &isNull),
              std::vector<std::string>{"Mac Full"});
    EXPECT_FALSE(isNull);
}

TEST(FoFiIdentifierTest, HostileFaceListsGiveNull) {
    // The result is 66 bytes: the single record starts at 50 and its string at 62. Each patch
    // below starts from a new copy and keeps the length, so a case has one defect and all other
    // offsets stay right.
    std::string good = collectionWithNames({{1, 4, "Full"}});
    struct Case {
        const char *what;
        std::string data;
    };
    // The two font counts are the largest positive int and the value that becomes negative as an
    // int. Cutting two bytes off the good file removes half of "Full".
    std::vector<Case> cases = {
        {"no full name", collectionWithNames({{1, 1, "Family"}})},
        {"no name records", collectionWithNames({})},
        {"font count beyond the file", "ttcf" + be32(0x10000) + be32(0x7fffffff) + be32(16)},
        {"negative font count", "ttcf" + be32(0x10000) + be32(0x80000000) + be32(16)},
        {"cut short", good.substr(0, good.size() - 2)},
        {"unknown file", "not a collection, not a resource fork"},
        {"empty file", ""},
    };
    std::string bad = good;
    bad.replace(12, 4, be32(0xfffffff0));  // font offset
    cases.push_back({"font offset beyond the file", bad});
    bad = good;
    bad.replace(16 + 4, 2, be16(0));  // table count
    cases.push_back({"no tables", bad});
    bad = good;
    bad.replace(16 + 12, 4, "nope");
    cases.push_back({"no name table", bad});
    bad = good;
    // Byte 36 is the offset field of the table entry: the tag is at 28 and the checksum at 32.
    bad.replace(16 + 12 + 8, 4, be32(0x7ffffffe));
    cases.push_back({"name table beyond the file", bad});
    bad = good;
    // Byte 60 is the string offset in the first name record, 10 bytes into the record that starts
    // at 50.
    bad.replace(44 + 6 + 10, 2, be16(0xfff0));
    cases.push_back({"name string beyond the file", bad});

    // Resource forks.
    std::string fork = readFixture("ident-faces.dfont");
    bad = fork;
    // The fork's header has the map offset at byte 4 and the map length at byte 12, both
    // big-endian.
    bad.replace(12, 4, be32(0x8001));
    cases.push_back({"map longer than 0x8000", bad});
    bad = fork;
    bad.replace(4, 4, be32(0x80000000));
    cases.push_back({"map offset above 2^31", bad});
    bad = fork;
    // With the offset equal to the file size, not one byte of the map can be read.
    bad.replace(4, 4, be32((unsigned int)fork.size()));
    cases.push_back({"map offset at the end", bad});
    bad = fork.substr(0, fork.size() - 1);
    cases.push_back({"map cut short", bad});
    bad = fork;
    bad.replace(bad.find("sfnt"), 4, "TEXT");
    cases.push_back({"no sfnt resources", bad});
    bad = fork;
    // The two bytes after the type tag hold the number of references minus one; this sets the low
    // one to 127. At 12 bytes each, 128 references need 1,536 bytes.
    bad[bad.find("sfnt") + 5] = (char)0x7f;  // reference count
    cases.push_back({"references beyond the map", bad});
    bad = fork;
    // The file ends with "VarnFaceTwo", 11 characters behind one length byte, which puts that byte
    // 12 from the end. The length becomes 255.
    bad[bad.size() - 12] = (char)0xff;  // length of the last name
    cases.push_back({"name beyond the map", bad});

    for (const Case &c : cases) {
        bool isNull = false;
        faceNames(c.data, &isNull);
        EXPECT_TRUE(isNull) << c.what;
    }
    EXPECT_EQ(FoFiIdentifier::getFontList("/nonexistent/font.ttc"), nullptr);
}

}  // namespace

namespace {

//------------------------------------------------------------------------
// Damaged files
//------------------------------------------------------------------------

unsigned int nextRandom(unsigned int *state) {
    *state = *state * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat quickly, the lowest simply alternating, and
    // the callers take small remainders such as % 2 and % 8. Dropping eight bits avoids that
    // pattern and leaves values below 2^24.
    return *state >> 8;
}

// Big-endian values that make offsets and counts hostile.
const unsigned int hostileValues[] = {0,          1,          0x7fff,     0xffff,
                                      0x7ffffffe, 0x7fffffff, 0x80000000, 0xffffffff};

// Makes one to four edits and then, about one time in five, cuts the end off. The result depends
// only on the input and the state, so a failing case comes back on the next run.
std::string damage(const std::string &in, unsigned int *state) {
    std::string s = in;
    int edits = 1 + (int)(nextRandom(state) % 4);
    for (int i = 0; i < edits && s.size() >= 4; ++i) {
        // Leaves room for a four-byte value at any position chosen: with 10 bytes the highest is
        // 6. The size test in the loop keeps the subtraction from wrapping and the divisor from
        // being zero.
        size_t pos = nextRandom(state) % (s.size() - 3);
        if (nextRandom(state) % 2) {
            s[pos] = (char)nextRandom(state);
        } else {
            s.replace(pos, 4, be32(hostileValues[nextRandom(state) % 8]));
        }
    }
    if (nextRandom(state) % 5 == 0 && !s.empty()) {
        // The remainder is below the current size, so this always shortens the string, possibly to
        // nothing. The check for an empty string prevents a division by zero.
        s.resize(nextRandom(state) % s.size());
    }
    return s;
}

TEST(FoFiIdentifierTest, SurvivesDamagedFiles) {
    varntest::ErrorCollector errors;
    // One state runs through all the fixtures, so adding, removing or reordering table rows
    // changes the damage done to those after them.
    unsigned int state = 4242;
    for (const FixtureCase &c : fixtureCases) {
        std::string orig = readFixture(c.file);
        for (int i = 0; i < 60; ++i) {
            std::string data = damage(orig, &state);
            // Nobody knows the right format of a damaged file, so the answer from memory serves as
            // the reference for the other two.
            FontFileFormat fmt = identifyString(data);
            EXPECT_EQ(identifyAsStream(data), fmt) << c.file << " " << i;
            // The .bin ending matters for the damaged dfont, whose name would otherwise make the
            // file answer differ from the memory one.
            TempFile tmp(data, ".bin");
            FontFileFormat fromFile = FoFiIdentifier::identifyFile(tmp.path.c_str());
            EXPECT_EQ(fromFile, fmt) << c.file << " " << i;
            GList *list = FoFiIdentifier::getFontList(tmp.path.c_str());
            // Either outcome is accepted. Taking the names reads each string in full and frees it.
            if (list) {
                takeNames(list);
            }
        }
    }
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

}  // namespace
