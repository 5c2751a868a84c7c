/*
 * Parses CMaps from embedded streams, named files and Encoding objects, and checks how they turn
 * bytes into CIDs. The fixture gives each test its own GlobalParams, with the test collection
 * bound to a temporary directory, so a file must be written there before a parse that names it.
 * Tests usually parse through parseEmbedded or byName, compare CID, code and bytes used through
 * expectLookup, and then drop their reference with decRefCnt. An ErrorCollector, where present, is
 * declared before the parse whose reports it counts. The later tests put bounds on memory, nesting
 * and the number of reports for huge, cyclic or flooding input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/GString.h"
#include "fonts/CMap.h"
#include "fonts/GlobalParams.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TempFiles.h"

namespace {

// SetUp binds this name to the temporary directory, and byName and parseEmbedded pass the same
// one, so files written by a test can be found.
const char *const testCollection = "Test-Coll";

struct Lookup {
    CID cid;
    CharCode code;
    int nUsed;
};

// Takes a std::string and passes its length, because codes may contain zero bytes. Callers with
// such codes must give the length too, as in std::string("\x11\x00", 2), or the literal would be
// cut at the zero.
Lookup lookup(CMap *cMap, const std::string &bytes) {
    // Start values that no test expects, so an output that getCID leaves unset shows up as a
    // mismatch.
    Lookup r = {0xdeadbeef, 0xdeadbeef, -1};
    r.cid = cMap->getCID(bytes.data(), (int)bytes.size(), &r.code, &r.nUsed);
    return r;
}

void expectLookup(CMap *cMap, const std::string &bytes, CID cid, CharCode code, int nUsed) {
    Lookup r = lookup(cMap, bytes);
    EXPECT_EQ(cid, r.cid) << "bytes of length " << bytes.size();
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(nUsed, r.nUsed);
}

// A stream over body; dict entries may be added before the stream is built.
Stream *makeStream(const std::string &body, Object *dictObj = nullptr) {
    // The extra byte keeps the request above zero for an empty body; the stream's length does not
    // include it. setNeedFree below hands the buffer to the stream.
    char *buf = (char *)gmalloc((int)body.size() + 1);
    memcpy(buf, body.data(), body.size());
    Object dict;
    if (dictObj) {
        // The caller's reference goes to the stream with this assignment, so the caller must not
        // free the Object it passed. One that still needs the dictionary passes a copy, as
        // EmbeddedStreamIsReadUpToItsLimit does.
        dict = *dictObj;
    } else {
        dict.initDict((XRef *)nullptr);
    }
    MemStream *str = new MemStream(buf, 0, (unsigned int)body.size(), &dict);
    str->setNeedFree(1);
    return str;
}

// The stream and the collection string are gone when this returns, so a lookup on the result
// cannot depend on them. The caller owns one reference and gives it back with decRefCnt.
CMap *parseEmbedded(const std::string &body) {
    GString coll(testCollection);
    Stream *str = makeStream(body);
    CMap *cMap = CMap::parse(nullptr, &coll, str);
    delete str;
    return cMap;
}

class CMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-cmap");
        ASSERT_FALSE(dir.empty());
        std::string cfg = dir + "/config";
        // The file has to exist before GlobalParams is given its path. It is empty, so the
        // directory setting comes from the configure call below.
        writeFile("config", "");
        globalParams = new GlobalParams(cfg.c_str());
        configure("cMapDir " + std::string(testCollection) + " " + dir);
    }
    void TearDown() override {
        // Deletes whatever the global points at by now, which may be null or a replacement if the
        // test swapped it. The directory goes last, after the object configured to read from it.
        delete globalParams;
        globalParams = nullptr;
        std::filesystem::remove_all(dir);
    }

    // Writing an existing name replaces its contents, which the cache test relies on. The file is
    // closed on return, so a parse that follows sees all of it. A subdirectory in the name must
    // already exist.
    void writeFile(const std::string &name, const std::string &data) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << data;
    }
    void configure(const std::string &line) {
        // parseLine gets a pointer into this private copy, so the caller's string stays as it was
        // whatever the parser does with the buffer.
        std::string buf = line;
        GString fileName("(test)");
        globalParams->parseLine(&buf[0], &fileName, 1);
    }
    // Returns null when no CMap is found under the name; otherwise the caller owns a reference.
    CMap *byName(const char *name) {
        GString coll(testCollection), cMapName(name);
        return CMap::parse(nullptr, &coll, &cMapName);
    }

    std::string dir;
};

//------------------------------------------------------------------------

TEST_F(CMapTest, RangesOfOneToFourByteCodes) {
    varntest::ErrorCollector errors;
    // The codespace range covers only one-byte codes up to 80, yet the two-, three- and four-byte
    // entries must load without a report: the declared range does not restrict them.
    CMap *cMap = parseEmbedded(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <00> <80> endcodespacerange\n"
        "2 begincidchar\n<41> 10\n<42> 11\nendcidchar\n"
        "1 begincidrange\n<8140> <817e> 633\nendcidrange\n"
        "1 begincidrange\n<8e8080> <8e80ff> 2000\nendcidrange\n"
        "1 begincidrange\n<e0808080> <e08080ff> 3000\nendcidrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    ASSERT_NE(nullptr, cMap);
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_EQ(nullptr, cMap->getCMapName());
    EXPECT_EQ(0, cMap->getCollection()->cmp(testCollection));
    EXPECT_EQ(0, cMap->getWMode());
    EXPECT_EQ(0, cMap->getIsIdent());

    expectLookup(cMap, "A", 10, 0x41, 1);
    // Only the first byte belongs to a code, so the three that follow stay unread and nUsed is 1.
    expectLookup(cMap, "Bxyz", 11, 0x42, 1);
    expectLookup(cMap, "C", 0, 0x43, 1);
    expectLookup(cMap, "\x81\x40", 633, 0x8140, 2);
    expectLookup(cMap, "\x81\x41", 634, 0x8141, 2);
    expectLookup(cMap, "\x81\x7e", 633 + 0x3e, 0x817e, 2);
    // One past the end of the range. Byte 81 still leads to a second level, so both bytes are used
    // up although the CID is 0.
    expectLookup(cMap, "\x81\x7f", 0, 0x817f, 2);
    expectLookup(cMap, "\x8e\x80\x80", 2000, 0x8e8080, 3);
    expectLookup(cMap, "\x8e\x80\xff", 2127, 0x8e80ff, 3);
    expectLookup(cMap, "\xe0\x80\x80\x80", 3000, 0xe0808080, 4);
    expectLookup(cMap, "\xe0\x80\x80\xff", 3127, 0xe08080ff, 4);
    // A string that ends inside a multi-byte code.
    expectLookup(cMap, "\x81", 0, 0x81, 1);
    // Three bytes of a four-byte code fall back to the first byte alone, with CID 0 and one byte
    // used, so that decoding resumes at the second byte.
    expectLookup(cMap, "\xe0\x80\x80", 0, 0xe0, 1);
    // Empty input also reports one byte used. A caller that advances by nUsed must therefore check
    // the remaining length itself.
    expectLookup(cMap, "", 0, 0, 1);
    cMap->decRefCnt();
}

TEST_F(CMapTest, RangesSpanningSeveralPages) {
    // The range starts and ends in the middle of a page: 16 codes under 10, all of 11 and 12, and
    // six under 13. Code 1100 is thus 16 after the start and gets 116, and 1305 is 0x215 = 533
    // after it and gets 633.
    CMap *cMap = parseEmbedded("1 begincidrange <10f0> <1305> 100 endcidrange");
    expectLookup(cMap, "\x10\xef", 0, 0x10ef, 2);
    expectLookup(cMap, "\x10\xf0", 100, 0x10f0, 2);
    expectLookup(cMap, std::string("\x11\x00", 2), 100 + 0x10, 0x1100, 2);
    expectLookup(cMap, "\x12\xff", 100 + 0x20f, 0x12ff, 2);
    expectLookup(cMap, "\x13\x05", 100 + 0x215, 0x1305, 2);
    expectLookup(cMap, "\x13\x06", 0, 0x1306, 2);
    cMap->decRefCnt();
}

TEST_F(CMapTest, WritingMode) {
    CMap *cMap = parseEmbedded("/WMode 1 def 1 begincidchar <01> 5 endcidchar");
    EXPECT_EQ(1, cMap->getWMode());
    expectLookup(cMap, "\x01", 5, 1, 1);
    cMap->decRefCnt();
    // A value that is not a number leaves the writing mode at 0.
    cMap = parseEmbedded("/WMode junk def");
    EXPECT_EQ(0, cMap->getWMode());
    cMap->decRefCnt();
}

TEST_F(CMapTest, PrefixConflicts) {
    varntest::ErrorCollector errors;
    // A one-byte code after a two-byte range with that first byte: one
    // report per code.
    CMap *cMap = parseEmbedded(
        "1 begincidrange <8140> <8142> 10 endcidrange\n"
        "1 begincidrange <80> <82> 1 endcidrange\n");
    // Of the codes 80, 81 and 82 only 81 already leads to a second level, so it alone is refused.
    // Numbering runs on past it: 80 gets 1 and 82 still gets 3.
    EXPECT_EQ(1, errors.countContaining("Invalid CID (0 [1 bytes]) in CMap")) << errors.dump();
    EXPECT_EQ(1, errors.count()) << errors.dump();
    expectLookup(cMap, "\x80", 1, 0x80, 1);
    expectLookup(cMap, "\x81\x41", 11, 0x8141, 2);
    expectLookup(cMap, "\x82", 3, 0x82, 1);
    cMap->decRefCnt();

    // A two-byte range after a one-byte code replaces it without a message.
    errors.clear();
    cMap = parseEmbedded(
        "1 begincidchar <81> 7 endcidchar\n"
        "1 begincidrange <8140> <8142> 10 endcidrange\n");
    EXPECT_EQ(0, errors.count()) << errors.dump();
    expectLookup(cMap, "\x81\x40", 10, 0x8140, 2);
    // The one-byte mapping to 7 is gone. Byte 81 now only starts longer codes, so on its own it is
    // an incomplete code with CID 0.
    expectLookup(cMap, "\x81", 0, 0x81, 1);
    cMap->decRefCnt();
}

// Range ends of different lengths, as in the first two cases, are dropped silently. The others
// must give exactly one report each: a missing bracket, a digit that is not hex, an odd number of
// digits, a code of more than four bytes, or a block that ends too soon.
TEST_F(CMapTest, MalformedEntries) {
    struct Case {
        const char *body;
        const char *message;  // null: no message
        int count;
    };
    // clang-format off
    const Case cases[] = {
        {"1 begincidrange <8140> <81ff00> 1 endcidrange", nullptr, 0},
        {"1 begincidrange 12 <81ff> 1 endcidrange", nullptr, 0},
        {"1 begincidrange <81> <82 1 endcidrange", "Illegal entry in cidrange block in CMap", 1},
        {"1 begincidrange <8g> <82> 1 endcidrange", "Illegal entry in cidrange block in CMap", 1},
        {"1 begincidrange <8140> <8150> endcidrange", "Illegal entry in cidrange block in CMap", 1},
        {"1 begincidrange <8140> <8150>", "Illegal entry in cidrange block in CMap", 1},
        {"1 begincidrange <0102030405> <0102030406> 1 endcidrange",
         "Illegal entry in cidrange block in CMap", 1},
        {"1 begincidchar <41 5 endcidchar", "Illegal entry in cidchar block in CMap", 1},
        {"1 begincidchar 41 5 endcidchar", "Illegal entry in cidchar block in CMap", 1},
        {"1 begincidchar <4> 5 endcidchar", "Illegal entry in cidchar block in CMap", 1},
        {"1 begincidchar <zz> 5 endcidchar", "Illegal entry in cidchar block in CMap", 1},
        {"1 begincidchar <41> endcidchar", "Illegal entry in cidchar block in CMap", 1},
        {"1 begincidchar <0102030405> 5 endcidchar", "Illegal entry in cidchar block in CMap", 1},
        {"1 begincidchar <41>", "Illegal entry in cidchar block in CMap", 1},
    };
    // clang-format on
    for (const Case &c : cases) {
        varntest::ErrorCollector errors;
        CMap *cMap = parseEmbedded(c.body);
        ASSERT_NE(nullptr, cMap) << c.body;
        if (c.message) {
            EXPECT_EQ(c.count, errors.countContaining(c.message)) << c.body << errors.dump();
        }
        EXPECT_EQ(c.count, errors.count()) << c.body << errors.dump();
        // No case may leave a mapping behind. Had <81> <82 been accepted, for example, byte 81
        // would give CID 1 here.
        expectLookup(cMap, "\x81\x40", 0, 0x81, 1);
        cMap->decRefCnt();
    }
}

TEST_F(CMapTest, BlocksAfterAMalformedOneAreStillRead) {
    varntest::ErrorCollector errors;
    // The first entry is one token long, so endcidrange turns up where the range's end is due. The
    // block has to stop there, or the begincidchar after it would be swallowed too.
    CMap *cMap = parseEmbedded(
        "1 begincidrange <00> endcidrange\n"
        "1 begincidchar <41> 9 endcidchar\n");
    expectLookup(cMap, "A", 9, 0x41, 1);
    EXPECT_EQ(1, errors.count()) << errors.dump();
    cMap->decRefCnt();
}

TEST_F(CMapTest, IdentityCMaps) {
    struct Case {
        const char *name;
        int wMode;
    };
    for (const Case &c : {Case{"Identity-H", 0}, Case{"Identity-V", 1}, Case{"Identity", 0}}) {
        CMap *cMap = byName(c.name);
        ASSERT_NE(nullptr, cMap) << c.name;
        EXPECT_EQ(1, cMap->getIsIdent());
        EXPECT_EQ(c.wMode, cMap->getWMode());
        EXPECT_EQ(0, cMap->getCMapName()->cmp(c.name));
        expectLookup(cMap, "\x01\x02", 258, 0x0102, 2);
        // Identity codes are two bytes long, so the third byte is left for the next lookup.
        expectLookup(cMap, "\xff\xfe\x03", 0xfffe, 0xfffe, 2);
        // A lone trailing byte.
        expectLookup(cMap, "\x07", 0, 7, 1);
        cMap->decRefCnt();
    }
}

TEST_F(CMapTest, ACMapFileTakesPrecedenceOverTheBuiltInIdentity) {
    // The file differs from the built-in in ways a lookup can see: "A" alone is a complete code
    // with CID 99, while identity would need two bytes for a mapped code.
    writeFile("Identity-H", "1 begincidchar <41> 99 endcidchar");
    CMap *cMap = byName("Identity-H");
    ASSERT_NE(nullptr, cMap);
    EXPECT_EQ(0, cMap->getIsIdent());
    expectLookup(cMap, "A", 99, 0x41, 1);
    cMap->decRefCnt();
}

TEST_F(CMapTest, MissingCMapIsReported) {
    varntest::ErrorCollector errors;
    EXPECT_EQ(nullptr, byName("NoSuch-H"));
    EXPECT_TRUE(errors.contains("Couldn't find 'NoSuch-H' CMap file for 'Test-Coll' collection"))
        << errors.dump();
}

TEST_F(CMapTest, NamesThatCouldLeaveTheDirectoryAreRefused) {
    // These two files really exist, so a null result for their names comes from the name being
    // refused and not from a missing file.
    std::filesystem::create_directory(dir + "/sub");
    writeFile("sub/Inner-H", "1 begincidchar <41> 1 endcidchar");
    writeFile(".Hidden-H", "1 begincidchar <41> 1 endcidchar");
    const char *names[] = {"../../../../etc/passwd", "sub/Inner-H", ".Hidden-H", "..", ".", ""};
    for (const char *name : names) {
        varntest::ErrorCollector errors;
        EXPECT_EQ(nullptr, byName(name)) << name;
        // Counted before findCMapFile runs, so the 1 covers the parse alone. The second call shows
        // that the file search refuses the name by itself as well.
        EXPECT_EQ(1, errors.countContaining("Bad CMap name")) << name << errors.dump();
        GString coll(testCollection), cMapName(name);
        FILE *f = globalParams->findCMapFile(&coll, &cMapName);
        EXPECT_EQ(nullptr, f) << name;
        if (f) {
            fclose(f);
        }
    }
    // A name holding a NUL byte is refused too (the path would be cut there).
    varntest::ErrorCollector errors;
    // The length is explicit because a plain C string would end after the seven characters of
    // Inner-H; all ten bytes have to reach the check.
    GString coll(testCollection), nulName("Inner-H\0/x", 10);
    EXPECT_EQ(nullptr, CMap::parse(nullptr, &coll, &nulName));
}

TEST_F(CMapTest, UseCMapByNameKeepsItsOwnWritingMode) {
    writeFile("Base-V",
              "/WMode 1 def\n1 begincidrange <8140> <8142> 10 endcidrange\n"
              "1 begincidchar <41> 5 endcidchar\n");
    // Sets no WMode of its own, so it must stay at 0 although Base-V sets 1. It also remaps 8141,
    // which Base-V gives 11; the later entry wins with 77.
    writeFile("Derived-H",
              "/Base-V usecmap\n1 begincidchar <42> 6 endcidchar\n"
              "1 begincidchar <8141> 77 endcidchar\n");
    CMap *cMap = byName("Derived-H");
    ASSERT_NE(nullptr, cMap);
    EXPECT_EQ(0, cMap->getWMode());
    expectLookup(cMap, "A", 5, 0x41, 1);
    expectLookup(cMap, "B", 6, 0x42, 1);
    expectLookup(cMap, "\x81\x40", 10, 0x8140, 2);
    expectLookup(cMap, "\x81\x41", 77, 0x8141, 2);
    cMap->decRefCnt();

    // Through an embedded stream, the used CMap comes from the configuration.
    cMap = parseEmbedded("/WMode 1 def /Derived-H usecmap 1 begincidchar <43> 8 endcidchar");
    // The mode comes from the stream's own line, as Derived-H has mode 0. The CID 5 for "A" below
    // has come through two steps, from Base-V by way of Derived-H.
    EXPECT_EQ(1, cMap->getWMode());
    expectLookup(cMap, "A", 5, 0x41, 1);
    expectLookup(cMap, "C", 8, 0x43, 1);
    cMap->decRefCnt();
}

TEST_F(CMapTest, UseCMapOfAnIdentityCMapTakesItsFlag) {
    CMap *cMap = parseEmbedded("/Identity-H usecmap 1 begincidchar <0102> 9 endcidchar");
    EXPECT_EQ(1, cMap->getIsIdent());
    // Plain identity would give 258 here; the explicit entry overrides it for this one code.
    expectLookup(cMap, "\x01\x02", 9, 0x0102, 2);
    // The first byte 01 leads to a level, so 01 alone falls back to identity
    // only when a second byte follows.
    expectLookup(cMap, "\x01", 0, 1, 1);
    cMap->decRefCnt();
}

TEST_F(CMapTest, UseCMapCollisionIsReported) {
    writeFile("Short-H", "1 begincidchar <81> 3 endcidchar\n");
    varntest::ErrorCollector errors;
    // Code 8140 is read first, so byte 81 already leads to a second level when Short-H offers 81
    // as a whole code. The entry already present is kept and the used one is dropped with a
    // report.
    CMap *cMap = parseEmbedded("1 begincidchar <8140> 4 endcidchar /Short-H usecmap");
    EXPECT_EQ(1, errors.countContaining("Collision in usecmap")) << errors.dump();
    expectLookup(cMap, "\x81\x40", 4, 0x8140, 2);
    cMap->decRefCnt();
}

TEST_F(CMapTest, UseCMapCyclesBetweenFilesEnd) {
    // Loop-H names itself twice and also Other-H, which names Loop-H again. Each visit can branch
    // into several more, so following every reference would multiply the work with each level of
    // nesting.
    writeFile("Loop-H",
              "/Loop-H usecmap /Loop-H usecmap /Other-H usecmap\n"
              "1 begincidchar <41> 1 endcidchar\n");
    writeFile("Other-H", "/Loop-H usecmap 1 begincidchar <42> 2 endcidchar\n");
    varntest::ErrorCollector errors;
    GString coll(testCollection), name("Loop-H");
    // Goes through GlobalParams instead of CMap::parse, so the entry point that looks CMaps up by
    // name has to survive the cycle too.
    CMap *cMap = globalParams->getCMap(&coll, &name);
    ASSERT_NE(nullptr, cMap);
    EXPECT_GE(errors.countContaining("Too many nested usecmap references in CMap"), 1)
        << errors.dump();
    // The nesting limit is reached on more than one branch, but the number of messages must stay
    // small.
    EXPECT_LE(errors.count(), 4) << errors.dump();
    // Refusing a reference must not abandon the file that made it: "A" is mapped after the usecmap
    // lines in Loop-H, and "B" comes from Other-H.
    expectLookup(cMap, "A", 1, 0x41, 1);
    expectLookup(cMap, "B", 2, 0x42, 1);
    cMap->decRefCnt();
}

TEST_F(CMapTest, UseCMapChainsOfEmbeddedStreamsAreBounded) {
    // Thirty streams, each using the next through its dictionary.
    Object next;
    next.initNull();
    // Built from the last stream back to the first, because each dictionary needs the following
    // stream ready to add. Stream i maps code i to CID 100 + i, so a lookup tells whether that
    // stream was reached.
    for (int i = 29; i >= 0; --i) {
        Object dict;
        dict.initDict((XRef *)nullptr);
        if (!next.isNull()) {
            dict.getDict()->add(copyString("UseCMap"), &next);
        }
        char body[64];
        snprintf(body, sizeof(body), "1 begincidchar <%02x> %d endcidchar", i, 100 + i);
        // The old value is not freed before next is reused: its reference went into dict, which in
        // turn goes into the new stream. The single free at the end is on the outermost stream.
        next.initStream(makeStream(body, &dict));
    }
    varntest::ErrorCollector errors;
    GString coll(testCollection);
    CMap *cMap = CMap::parse(nullptr, &coll, &next);
    ASSERT_NE(nullptr, cMap);
    EXPECT_EQ(1, errors.countContaining("Too many nested usecmap references in CMap"))
        << errors.dump();
    expectLookup(cMap, std::string(1, '\0'), 100, 0, 1);
    // Code 10 is in stream 16 and is found with 116, while 1d in stream 29, the last, is not. The
    // nesting limit has to fall between the two.
    expectLookup(cMap, "\x10", 116, 0x10, 1);
    expectLookup(cMap, "\x1d", 0, 0x1d, 1);
    cMap->decRefCnt();
    next.free();
}

// Run-length data for text, then n spaces, then more text.
std::string runLengthText(const std::string &head, int64_t spaces, const std::string &tail) {
    std::string out;
    auto literal = [&out](const std::string &text) {
        // A literal run holds at most 128 bytes and starts with its length minus one, so a 34-byte
        // text gets the byte 33.
        for (size_t i = 0; i < text.size(); i += 128) {
            std::string part = text.substr(i, 128);
            out += (char)(part.size() - 1);
            out += part;
        }
    };
    literal(head);
    for (; spaces > 0; spaces -= 128) {
        int n = spaces < 128 ? (int)spaces : 128;
        // A repeat run of n bytes starts with 257 - n: 129 for 128 spaces, 255 for two. For a
        // single space the value 256 wraps to 0, which starts a literal run of one byte and so
        // still decodes to one space.
        out += (char)(257 - n);
        out += ' ';
    }
    literal(tail);
    // Byte 128 marks the end of run-length data.
    out += (char)128;
    return out;
}

TEST_F(CMapTest, EmbeddedStreamIsReadUpToItsLimit) {
    // A few kilobytes that decode to more than the limit: what lies beyond it
    // is not read.
    std::string data = runLengthText("1 begincidchar <41> 65 endcidchar\n", cMapMaxStreamBytes,
                                     "\n1 begincidchar <42> 66 endcidchar\n");
    // Every 128 spaces take two bytes, so the encoded size is about 1/64 of the limit. This makes
    // sure that the limit can only be reached by counting decoded bytes.
    ASSERT_LT(data.size(), (size_t)cMapMaxStreamBytes / 32);
    Object dict;
    dict.initDict((XRef *)nullptr);
    Object filter;
    filter.initName("RunLengthDecode");
    dict.getDict()->add(copyString("Filter"), &filter);
    Object dictCopy;
    // The stream keeps the copy, while addFilters reads the filter from dict, which is then freed
    // here.
    dict.copy(&dictCopy);
    Stream *str = makeStream(data, &dictCopy)->addFilters(&dict, 0);
    dict.free();
    varntest::ErrorCollector errors;
    GString coll(testCollection);
    CMap *cMap = CMap::parse(nullptr, &coll, str);
    delete str;
    ASSERT_NE(nullptr, cMap);
    EXPECT_EQ(1, errors.countContaining("CMap stream too large")) << errors.dump();
    expectLookup(cMap, "A", 65, 0x41, 1);
    // The spaces alone fill the limit and the head comes before them, so the entry for "B" lies
    // beyond it and must not be mapped.
    EXPECT_EQ(0u, lookup(cMap, "B").cid);
    cMap->decRefCnt();
}

TEST_F(CMapTest, AStreamThatUsesItselfIsStopped) {
    varntest::PdfWriter w;
    // The number is reserved before the stream is written, so that its dictionary can refer to the
    // stream itself. That reference needs a cross-reference table to resolve, hence a whole PDF
    // instead of a bare stream.
    int self = w.reserve();
    w.addStream(self, 0, "/Type /CMap /UseCMap " + std::to_string(self) + " 0 R",
                "1 begincidchar <41> 65 endcidchar");
    w.addPages({""});
    std::string pdf = w.build();
    Object dict;
    dict.initNull();
    // The stream reads straight from the string's memory and is not told to free it, so pdf must
    // stay alive and unchanged until base is deleted.
    MemStream *base = new MemStream(&pdf[0], 0, (unsigned int)pdf.size(), &dict);
    XRef *xref = new XRef(base, 0);
    ASSERT_TRUE(xref->isOk());
    Object obj;
    xref->fetch(self, 0, &obj);
    ASSERT_TRUE(obj.isStream());
    varntest::ErrorCollector errors;
    GString coll(testCollection);
    CMap *cMap = CMap::parse(nullptr, &coll, &obj);
    ASSERT_NE(nullptr, cMap);
    EXPECT_EQ(1, errors.countContaining("Too many nested usecmap references in CMap"))
        << errors.dump();
    expectLookup(cMap, "A", 65, 0x41, 1);
    cMap->decRefCnt();
    // Released in reverse order of creation: the fetched object came from xref, and xref was built
    // on base.
    obj.free();
    delete xref;
    delete base;
}

// An Encoding may be a name or a stream; anything else is refused. Each block that expects a
// message has its own collector, so messages from one cannot satisfy another.
TEST_F(CMapTest, EncodingObjects) {
    GString coll(testCollection);
    Object obj;
    {
        obj.initName("Identity-V");
        CMap *cMap = CMap::parse(nullptr, &coll, &obj);
        ASSERT_NE(nullptr, cMap);
        EXPECT_EQ(1, cMap->getWMode());
        cMap->decRefCnt();
        obj.free();
    }
    {
        varntest::ErrorCollector errors;
        obj.initName("Nope-H");
        EXPECT_EQ(nullptr, CMap::parse(nullptr, &coll, &obj));
        EXPECT_TRUE(errors.contains("Unknown CMap 'Nope-H' for character collection 'Test-Coll'"))
            << errors.dump();
        obj.free();
    }
    {
        varntest::ErrorCollector errors;
        obj.initInteger(3);
        EXPECT_EQ(nullptr, CMap::parse(nullptr, &coll, &obj));
        EXPECT_TRUE(errors.contains("Invalid Encoding in Type 0 font")) << errors.dump();
    }
    {
        obj.initStream(makeStream("1 begincidchar <41> 12 endcidchar"));
        CMap *cMap = CMap::parse(nullptr, &coll, &obj);
        ASSERT_NE(nullptr, cMap);
        expectLookup(cMap, "A", 12, 0x41, 1);
        cMap->decRefCnt();
        obj.free();
    }
}

TEST_F(CMapTest, WithoutConfigurationOnlyIdentityIsFound) {
    // Parsing has to cope with a null globalParams. If an assertion below ends the test early,
    // TearDown merely deletes that null pointer.
    delete globalParams;
    globalParams = nullptr;
    GString coll(testCollection);
    Object obj;
    obj.initName("Identity-H");
    CMap *cMap = CMap::parse(nullptr, &coll, &obj);
    ASSERT_NE(nullptr, cMap);
    EXPECT_EQ(1, cMap->getIsIdent());
    cMap->decRefCnt();
    obj.free();
    varntest::ErrorCollector errors;
    // Other-H cannot be looked up without a configuration, but the stream's own entry must still
    // load.
    cMap = parseEmbedded("/Other-H usecmap 1 begincidchar <41> 1 endcidchar");
    expectLookup(cMap, "A", 1, 0x41, 1);
    cMap->decRefCnt();
    // Puts back a GlobalParams for TearDown to delete. The cMapDir line is not repeated, since
    // nothing is looked up after this.
    globalParams = new GlobalParams((dir + "/config").c_str());
}

TEST_F(CMapTest, CacheKeepsTheFourMostRecentlyUsed) {
    for (int i = 0; i < 5; ++i) {
        writeFile("C" + std::to_string(i),
                  "1 begincidchar <41> " + std::to_string(i) + " endcidchar");
    }
    CMapCache cache;
    GString coll(testCollection);
    // The CID tells which version of a file was read: i for the contents first written, 10 + i for
    // the rewritten ones. The reference is dropped at once, so between calls only the cache keeps
    // the CMap alive.
    auto get = [&](int i) {
        GString name(("C" + std::to_string(i)).c_str());
        CMap *cMap = cache.getCMap(&coll, &name);
        EXPECT_NE(nullptr, cMap);
        CID cid = lookup(cMap, "A").cid;
        cMap->decRefCnt();
        return cid;
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((CID)i, get(i));
    }
    // Rewrite the files: a cached CMap keeps the old contents.
    for (int i = 0; i < 5; ++i) {
        writeFile("C" + std::to_string(i),
                  "1 begincidchar <41> " + std::to_string(10 + i) + " endcidchar");
    }
    EXPECT_EQ(0u, get(0));   // hit; C0 becomes the most recent
    EXPECT_EQ(14u, get(4));  // miss; C1, the least recently used, goes
    // C2, C3 and C0 still give their old values, so loading C4 pushed out one entry and no more.
    // C1 then comes back with the new contents, 11.
    EXPECT_EQ(2u, get(2));
    EXPECT_EQ(3u, get(3));
    EXPECT_EQ(0u, get(0));
    EXPECT_EQ(11u, get(1));  // re-read

    GString missing("Missing-H");
    varntest::ErrorCollector errors;
    // A failed lookup returns null, and the cache must go on working after it.
    EXPECT_EQ(nullptr, cache.getCMap(&coll, &missing));
    EXPECT_EQ(11u, get(1));
}

TEST_F(CMapTest, CachedCMapOutlivesEviction) {
    writeFile("Keep-H", "1 begincidchar <41> 42 endcidchar");
    CMapCache *cache = new CMapCache();
    GString coll(testCollection), name("Keep-H");
    CMap *cMap = cache->getCMap(&coll, &name);
    // The CMap is reference counted, so the reference returned by getCMap has to keep it alive
    // once the cache has dropped its own.
    delete cache;
    expectLookup(cMap, "A", 42, 0x41, 1);
    EXPECT_TRUE(cMap->match(&coll, &name));
    GString other("Other-Coll");
    // The name alone is not enough for a match: the same name in another collection is a different
    // CMap.
    EXPECT_FALSE(cMap->match(&other, &name));
    cMap->decRefCnt();
}

//------------------------------------------------------------------------
// hostile input: each of these must finish quickly and in bounded memory

TEST_F(CMapTest, WholeCodeSpaceRangeTakesNoLevels) {
    varntest::ErrorCollector errors;
    // Written out, this would be 2^32 entries. The memory bound below can only hold if a range
    // over whole levels is stored as a single entry from which each CID is computed.
    CMap *cMap = parseEmbedded("1 begincidrange <00000000> <ffffffff> 0 endcidrange");
    EXPECT_EQ(0, errors.count()) << errors.dump();
    expectLookup(cMap, std::string("\0\0\0\x05", 4), 5, 5, 4);
    expectLookup(cMap, "\xff\xff\xff\xff", 0xffffffff, 0xffffffff, 4);
    expectLookup(cMap, "\x12\x34", 0, 0x12, 1);  // ends inside a code
    EXPECT_EQ(4, cMap->getMaxCodeBytes());
    EXPECT_LT(cMap->getMemoryUsage(), 8 * 1024);
    cMap->decRefCnt();
}

// An Encoding CMap of this shape once cost 32 MB per font.
TEST_F(CMapTest, LargeThreeByteRangeStaysSmall) {
    varntest::ErrorCollector errors;
    CMap *cMap = parseEmbedded(
        "1 begincidrange <000000> <1fffff> 100 endcidrange\n"
        "1 begincidchar <001234> 7 endcidchar\n");
    EXPECT_EQ(0, errors.count()) << errors.dump();
    // The range has 2^21 codes, about two million. The single code 001234 forces levels to be
    // opened along its own path only, and the rest stays compact.
    EXPECT_LT(cMap->getMemoryUsage(), 32 * 1024);
    expectLookup(cMap, std::string("\0\0\0", 3), 100, 0, 3);
    expectLookup(cMap, std::string("\0\x12\x34", 3), 7, 0x1234, 3);
    // The neighbours of the changed code keep their values from the range: 1235 in the same last
    // level gives 100 + 4661 = 4761, and 1300 in the next one is unaffected.
    expectLookup(cMap, std::string("\0\x12\x35", 3), 100 + 0x1235, 0x1235, 3);
    expectLookup(cMap, std::string("\0\x13\0", 3), 100 + 0x1300, 0x1300, 3);
    expectLookup(cMap, "\x1f\xff\xff", 100 + 0x1fffff, 0x1fffff, 3);
    // First code past the range. Nothing starts with byte 20, so just that byte is used.
    expectLookup(cMap, "\x20\x00\x00", 0, 0x20, 1);
    EXPECT_EQ(3, cMap->getMaxCodeBytes());
    cMap->decRefCnt();
}

// Linear entries must behave as the levels they stand for when later codes
// overlap them.
TEST_F(CMapTest, OverlapsWithWholeLevelRanges) {
    // The length is stored beside the bytes because some of them contain zeros.
    struct Case {
        const char *body;
        const char *bytes;
        int len;
        CID cid;
        CharCode code;
        int nUsed;
        int invalidReports;
    };
    // clang-format off
    const Case cases[] = {
        // a shorter code over longer ones: every code collides
        {"1 begincidrange <0000> <ffff> 0 endcidrange 1 begincidrange <12> <13> 9 endcidrange",
         "\x12\x01", 2, 0x1201, 0x1201, 2, 2},
        // a longer range replaces shorter codes without a message
        {"1 begincidrange <00> <ff> 0 endcidrange 1 begincidrange <120000> <12ffff> 5 endcidrange",
         "\x12\x00\x02", 3, 7, 0x120002, 3, 0},
        {"1 begincidrange <00> <ff> 0 endcidrange 1 begincidrange <120000> <12ffff> 5 endcidrange",
         "\x13", 1, 0x13, 0x13, 1, 0},
        // a later equal-length range overwrites part of a linear entry
        {"1 begincidrange <0000> <ffff> 0 endcidrange 1 begincidrange <1210> <1220> 1 endcidrange",
         "\x12\x15", 2, 6, 0x1215, 2, 0},
        {"1 begincidrange <0000> <ffff> 0 endcidrange 1 begincidrange <1210> <1220> 1 endcidrange",
         "\x12\x21", 2, 0x1221, 0x1221, 2, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        varntest::ErrorCollector errors;
        CMap *cMap = parseEmbedded(c.body);
        // In the first case 12 and 13 both collide and are reported, and 1201 keeps its value. In
        // the second, 120002 gets 5 + 2 = 7. In the last two, 1215 lies in the overwritten part
        // and gets 1 + 5 = 6, while 1221 just after it still gets its own code as CID.
        expectLookup(cMap, std::string(c.bytes, c.len), c.cid, c.code, c.nUsed);
        EXPECT_EQ(c.invalidReports, errors.countContaining("Invalid CID")) << c.body;
        cMap->decRefCnt();
    }
}

TEST_F(CMapTest, UsedCMapLinearEntriesMerge) {
    writeFile("Wide-H", "1 begincidrange <000000> <0fffff> 1 endcidrange\n");
    varntest::ErrorCollector errors;
    CMap *cMap = parseEmbedded(
        "/Wide-H usecmap 1 begincidchar <000005> 99 endcidchar\n"
        "1 begincidchar <20> 3 endcidchar");
    // Neither later entry may be reported. Code 000005 only overrides a CID, and byte 20 is free
    // as a one-byte code because Wide-H ends at 0fffff.
    EXPECT_EQ(0, errors.count()) << errors.dump();
    expectLookup(cMap, std::string("\0\0\x05", 3), 99, 5, 3);
    // The range starts at CID 1, so 10006 gives 0x10007. Opening levels for 000005 must not
    // disturb the numbering elsewhere.
    expectLookup(cMap, std::string("\x01\0\x06", 3), 0x10007, 0x10006, 3);
    expectLookup(cMap, " ", 3, 0x20, 1);
    cMap->decRefCnt();

    // The used CMap's linear entries over this CMap's longer codes collide.
    writeFile("Short-H", "1 begincidrange <00> <ff> 0 endcidrange\n");
    cMap = parseEmbedded("1 begincidrange <0000> <00ff> 5 endcidrange /Short-H usecmap");
    // Short-H covers all 256 single bytes, but only 00 already leads to a second level here. That
    // one collides; the others, such as 01, are still taken over.
    EXPECT_EQ(1, errors.countContaining("Collision in usecmap")) << errors.dump();
    expectLookup(cMap, std::string("\0\x07", 2), 12, 7, 2);
    expectLookup(cMap, "\x01", 1, 1, 1);
    cMap->decRefCnt();
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// One report per colliding code, without a cap, came to millions.
TEST_F(CMapTest, ReportFloodsAreCapped) {
    writeFile("Bytes-H", "1 begincidrange <00> <ff> 0 endcidrange\n");
    struct Case {
        std::string body;
        const char *message;
        int64_t more;
    };
    // The first two cases cause 256 collisions, one for each first byte. In the third, the 300
    // tokens are read in pairs of code and CID, which makes 150 bad entries.
    const Case cases[] = {
        {"1 begincidrange <0000> <ffff> 0 endcidrange 1 begincidrange <00> <ff> 0 endcidrange",
         "Invalid CID", 256 - ReportLimiter::defaultMaxPerKind},
        {"1 begincidrange <0000> <ffff> 0 endcidrange /Bytes-H usecmap", "Collision in usecmap",
         256 - ReportLimiter::defaultMaxPerKind},
        {"1 begincidchar" + repeat(" x", 300) + " endcidchar",
         "Illegal entry in cidchar block in CMap", 150 - ReportLimiter::defaultMaxPerKind},
    };
    for (const Case &c : cases) {
        varntest::ErrorCollector errors;
        CMap *cMap = parseEmbedded(c.body);
        cMap->decRefCnt();
        // One is subtracted because the closing summary quotes the same message and is counted
        // with the reports.
        EXPECT_EQ(ReportLimiter::defaultMaxPerKind, errors.countContaining(c.message) - 1)
            << errors.dump();
        varntest::ErrorRecord last = errors.last();
        // Compares the summary up to its first quote mark. If there is none, find returns npos,
        // adding one gives 0, and the empty prefix fails the comparison without throwing.
        EXPECT_EQ(std::to_string(c.more) + " more '",
                  last.message.substr(0, last.message.find('\'') + 1));
        EXPECT_NE(std::string::npos, last.message.find(c.message)) << last.message;
        EXPECT_EQ(errSyntaxError, last.category);
    }
}

TEST_F(CMapTest, TableObeysAByteLimit) {
    varntest::ErrorCollector errors;
    GString coll(testCollection);
    std::string body;
    for (int i = 0; i < 64; ++i) {
        char line[64];
        // Each code has a different first byte, so each needs a second level of its own. The 64 of
        // them are meant to outgrow the limit of 16 * 4096 bytes passed to parse.
        snprintf(line, sizeof(line), "1 begincidchar <%02x00> %d endcidchar\n", i, i + 1);
        body += line;
    }
    Stream *str = makeStream(body);
    CMap *cMap = CMap::parse(nullptr, &coll, str, 16 * 4096);
    delete str;
    // Entries that come after the limit was hit do not repeat the message.
    EXPECT_EQ(1, errors.countContaining("CMap table too large")) << errors.dump();
    // The 4096 bytes on top are the slack allowed over the limit.
    EXPECT_LE(cMap->getMemoryUsage(), 16 * 4096 + 4096);
    expectLookup(cMap, std::string("\0\0", 2), 1, 0, 2);  // kept: what fits
    cMap->decRefCnt();
}

TEST_F(CMapTest, RangeEndingAtTheLastCodeTerminates) {
    varntest::ErrorCollector errors;
    // Each range ends at the highest code of its length. A loop that counts a 32-bit code up to
    // and including ffffffff would wrap to 0 and never end.
    CMap *cMap = parseEmbedded(
        "1 begincidrange <ffffff00> <ffffffff> 7 endcidrange\n"
        "1 begincidrange <ff00> <ffff> 1 endcidrange\n"
        "1 begincidrange <ff> <ff> 1 endcidrange\n");
    expectLookup(cMap, "\xff\xff\xff\xff", 7 + 255, 0xffffffff, 4);
    // Only size messages are ruled out: the shorter ranges also begin with ff, which already leads
    // to longer codes, so collision reports are possible.
    EXPECT_EQ(0, errors.countContaining("too large")) << errors.dump();
    cMap->decRefCnt();
}

TEST_F(CMapTest, ManyRepeatedRangesAreBounded) {
    std::string body;
    // Each round lays the full three-byte range over what is there and then opens a gap in it, at
    // 003400 for even i and 001200 for odd i. If every round left its old levels behind, memory
    // would grow with the 2000 rounds.
    for (int i = 0; i < 2000; ++i) {
        body += "1 begincidrange <000000> <ffffff> " + std::to_string(i) + " endcidrange\n";
        body += "1 begincidchar <00" + std::string(i & 1 ? "12" : "34") + "00> 1 endcidchar\n";
    }
    varntest::ErrorCollector errors;
    CMap *cMap = parseEmbedded(body);
    EXPECT_LE(errors.countContaining("CMap table too large"), 1) << errors.dump();
    EXPECT_LT(cMap->getMemoryUsage(), 64 * 1024);
    cMap->decRefCnt();
}

}  // namespace
