// Composite (Type 0) fonts: the descendant and its character collection,
// the encoding CMap, the sources of Unicode in their order, widths and
// vertical metrics, the CIDToGIDMap and the failures that drop a font.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "fonts/FontMapStore.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "pdf/ReportLimiter.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/PdfWriter.h"

namespace {

using varntest::ErrorCollector;
using varntest::PdfWriter;
using varntest::ref;

// Reads a font from the test data folder as raw bytes. A file that cannot be opened gives an empty
// string, not an error.
std::string fixture(const char *name) {
    std::string data;
    std::ifstream in(std::string(VARN_TEST_DATA_DIR) + "/fonts/" + name, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return data;
}

typedef std::unique_ptr<GfxFont> FontPtr;

// One decoded character.
struct Decoded {
    // The number of bytes consumed comes first, which lets a caller step through a string. For a
    // composite font the code is the CID, not the bytes read. The displacement (dx, dy) and the
    // origin offset (ox, oy) are in text space, where a width of 1000 is 1.0.
    int nBytes;
    CharCode code;
    std::u32string u;
    double dx, dy, ox, oy;
};

// Decodes the first character of a string. The copy is needed because getNextChar takes a pointer
// to writable characters, and eight slots is the limit passed for the Unicode sequence of one
// code.
Decoded decode(GfxFont *font, const std::string &s) {
    Decoded d;
    Unicode u[8];
    int uLen;
    std::string buf = s;
    d.nBytes = font->getNextChar(&buf[0], (int)buf.size(), &d.code, u, 8, &uLen, &d.dx, &d.dy,
                                 &d.ox, &d.oy);
    for (int i = 0; i < uLen; ++i) {
        d.u += (char32_t)u[i];
    }
    return d;
}

// Writes a code with its high byte first, as the two-byte CMaps read it: 0x41 becomes 00 41. Bits
// above the sixteenth are lost, so larger CIDs have to be probed through getWidth.
std::string twoBytes(unsigned int cid) {
    return std::string(1, (char)(cid >> 8)) + std::string(1, (char)(cid & 0xff));
}

class GfxCIDFontTest : public varntest::TempConfigTest {
  protected:
    GfxCIDFontTest() : TempConfigTest("varn-cidfont") {}
    // The document is released while the things the base fixture set up are still in place.
    void TearDown() override {
        doc.reset();
        TempConfigTest::TearDown();
    }

    // False when Adobe's resources are not there.
    bool useCJKResources() {
        std::string resources = varntest::preparedCJKResources();
        if (resources.empty()) {
            return false;
        }
        configure("include \"" + resources + "/varnrc\"");
        return true;
    }

    int add(const std::string &body) { return w.addObject(body); }
    int addStream(const std::string &dict, const std::string &data) {
        return w.addStream(dict, data);
    }

    // A Type 0 font dictionary: the Type 0 entries, the descendant's entries.
    static std::string type0(const std::string &top, const std::string &descendant,
                             const char *ordering = "Identity") {
        // Builds a font named Foo whose descendant is a direct CIDFontType2 dictionary. The
        // ordering joins the registry to name the collection, so "Japan1" gives Adobe-Japan1.
        // Tests that need another subtype, name or registry write the dictionary out themselves.
        return std::string("<< /Type /Font /Subtype /Type0 /BaseFont /Foo ") + top +
               " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo"
               " /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
               ordering + ") /Supplement 0 >> " + descendant + " >>] >>";
    }

    XRef *open() {
        // Drops the old document before the text in pdf is written again. A single reset would
        // build the new document while the old one still existed.
        doc.reset();
        doc.reset(varntest::openWritten(w, &pdf));
        return doc->getXRef();
    }

    // Requires an open document. Each call builds a new font object, so a configuration line added
    // between two calls shows its effect in the second font only.
    FontPtr make(int num) { return varntest::makeFontOf(doc->getXRef(), num); }

    // Adds the dictionary, opens the file and builds the font.
    FontPtr makeFromText(const std::string &dict) {
        // The object has to be added before the file is opened, since the document holds only what
        // the writer contained at that moment.
        int n = add(dict);
        open();
        return make(n);
    }

    static GfxCIDFont *cid(const FontPtr &f) {
        // An EXPECT is used because the ASSERT macros need a function that returns void; the cast
        // below depends on this check.
        EXPECT_TRUE(f->isCIDFont());
        return (GfxCIDFont *)f.get();
    }

    // Objects pile up in the writer, so tests that loop over cases assign a new one for each file.
    // Being declared after pdf, the document is destroyed before the text it was opened from.
    PdfWriter w;
    std::string pdf;
    std::unique_ptr<PDFDoc> doc;
};

//------------------------------------------------------------------------
// Unicode sources

TEST_F(GfxCIDFontTest, IdentityHWithoutToUnicode) {
    int ff = addStream("", fixture("tt-cmaps.ttf"));
    int embedded =
        add(type0("/Encoding /Identity-H", "/FontDescriptor << /FontFile2 " + ref(ff) + " >>"));
    int plain = add(type0("/Encoding /Identity-H", ""));
    open();
    ErrorCollector errors;
    // Both fonts must behave alike: the embedded font file contains a cmap, but by default it is
    // not consulted and the CID itself serves as Unicode.
    for (int n : {embedded, plain}) {
        FontPtr f = make(n);
        ASSERT_TRUE(f->isOk()) << errors.dump();
        GfxCIDFont *c = cid(f);
        // Four more bytes follow the code to show that Identity-H takes exactly two, 01 23, and
        // leaves "rest" alone.
        Decoded d = decode(c, std::string("\x01\x23rest", 6));
        EXPECT_EQ(2, d.nBytes);
        EXPECT_EQ(0x123u, d.code);
        EXPECT_EQ(U"\u0123", d.u);
        EXPECT_DOUBLE_EQ(1.0, d.dx);
        EXPECT_EQ(0, d.dy);
        EXPECT_TRUE(c->getIdentityEncoding());
        EXPECT_FALSE(c->getCollectionMapUsed());
        EXPECT_EQ(0, c->getWMode());
        ASSERT_NE(nullptr, c->getCollection());
        EXPECT_STREQ("Adobe-Identity", c->getCollection()->getChars());
        // The CID was merely assumed to be Unicode, so the font is marked as one whose text may be
        // wrong.
        EXPECT_TRUE(c->problematicForUnicode());
        // Neither font gives an ascent or a descent, so these are the defaults.
        EXPECT_NEAR(0.95, c->getAscent(), 1e-12);
        EXPECT_NEAR(-0.35, c->getDescent(), 1e-12);
    }
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// The encoding turns codes 0x41 and 0x42 into CIDs 500 and 501, while the ToUnicode map has an
// entry for 0x41 only. Getting X for 0x41 proves that the map is asked with the code, because it
// holds nothing for 500.
TEST_F(GfxCIDFontTest, ToUnicodeIsLookedUpByCode) {
    int cmap = addStream("/Type /CMap /CMapName /Test",
                         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                         "/CMapName /Test def\n"
                         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                         "1 begincidrange <0041> <0042> 500 endcidrange\n"
                         "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    int tu = addStream("",
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                       "1 beginbfchar <0041> <0058> endbfchar\n");
    int n = add(type0("/Encoding " + ref(cmap) + " /ToUnicode " + ref(tu), ""));
    open();
    FontPtr f = make(n);
    ASSERT_TRUE(f->isOk());
    GfxCIDFont *c = cid(f);
    Decoded d = decode(c, twoBytes(0x41));
    EXPECT_EQ(500u, d.code);
    EXPECT_EQ(U"X", d.u);
    EXPECT_TRUE(c->getToUnicodeByCode());
    EXPECT_TRUE(c->getHasToUnicode());
    EXPECT_FALSE(c->getIdentityEncoding());
    EXPECT_FALSE(c->problematicForUnicode());
    // A code that the ToUnicode map leaves out has no Unicode...
    EXPECT_EQ(U"", decode(c, twoBytes(0x42)).u);
    // ... unless unknown characters are mapped to their CIDs.
    configure("mapUnknownCharNames yes");
    // The setting is applied when a font is built, hence the second font. Code 0x42 has CID 501,
    // which is 0x1f5, and that number becomes its Unicode.
    FontPtr g = make(n);
    ASSERT_TRUE(g->isOk());
    EXPECT_EQ(U"\u01f5", decode(g.get(), twoBytes(0x42)).u);
}

// No resources are loaded in this test, so the Japan1 collection has no map. The font stays usable
// with the CID 0x0843 as Unicode, but it does not count as identity encoded because its collection
// is a different one.
TEST_F(GfxCIDFontTest, UnknownCollectionFallsBackToIdentity) {
    ErrorCollector errors;
    FontPtr f = makeFromText(type0("/Encoding /Identity-H", "", "Japan1"));
    ASSERT_TRUE(f->isOk()) << errors.dump();
    EXPECT_TRUE(errors.contains(errSyntaxError, "Unknown character collection 'Adobe-Japan1'"))
        << errors.dump();
    EXPECT_EQ(U"\u0843", decode(f.get(), "\x08\x43").u);
    EXPECT_FALSE(cid(f)->getCollectionMapUsed());
    EXPECT_FALSE(cid(f)->getIdentityEncoding());
}

TEST_F(GfxCIDFontTest, JapaneseCollectionWithoutToUnicode) {
    if (!useCJKResources()) {
        GTEST_SKIP() << "Adobe's CMap resources not found beside the checkout";
    }
    ErrorCollector errors;
    FontPtr f = makeFromText(type0("/Encoding /90ms-RKSJ-H", "/DW 1000 /W [231 [500]]", "Japan1"));
    ASSERT_TRUE(f->isOk()) << errors.dump();
    GfxCIDFont *c = cid(f);
    EXPECT_TRUE(c->getCollectionMapUsed());
    EXPECT_FALSE(c->getToUnicodeByCode());
    // "あいう" in Shift-JIS, then a one-byte code.
    std::string text =
        "\x82\xa0\x82\xa2\x82\xa4"
        "A";
    std::u32string out;
    std::vector<unsigned int> cids;
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(c, text.substr(i));
        // A result of no bytes would keep the loop in place for good, so the test stops instead.
        ASSERT_GE(d.nBytes, 1);
        i += d.nBytes;
        out += d.u;
        cids.push_back(d.code);
    }
    EXPECT_EQ(U"\u3042\u3044\u3046A", out);
    // The first kana has CID 843, which the W array does not list; the next line therefore finds
    // the default width of 1000.
    EXPECT_EQ(843u, cids[0]);
    EXPECT_DOUBLE_EQ(1.0, decode(c, "\x82\xa0").dx);
    EXPECT_EQ(0, errors.count()) << errors.dump();
    // Not embedded and no ToUnicode: the mapping cannot be checked.
    EXPECT_TRUE(c->problematicForUnicode());
}

TEST_F(GfxCIDFontTest, RemappingCopiesASharedCollectionMap) {
    if (!useCJKResources()) {
        GTEST_SKIP() << "Adobe's CMap resources not found beside the checkout";
    }
    // The remap file turns U+3042 into U+0041 for fonts whose name matches "Remapped". The first
    // kana of such a font becomes A, the second has no entry and stays.
    writeFile("remap", "3042 0041\n");
    configure("unicodeToUnicode Remapped " + path("remap"));
    int remapped =
        add("<< /Type /Font /Subtype /Type0 /BaseFont /RemappedMincho"
            " /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Subtype /CIDFontType0"
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>"
            " >>] >>");
    int plain = add(type0("/Encoding /90ms-RKSJ-H", "", "Japan1"));
    open();
    FontPtr f = make(remapped);
    ASSERT_TRUE(f->isOk());
    EXPECT_EQ(U"A", decode(f.get(), "\x82\xa0").u);
    EXPECT_EQ(U"\u3044", decode(f.get(), "\x82\xa2").u);
    // The configuration's cached map, and every other font, keep the original.
    FontPtr g = make(plain);
    EXPECT_EQ(U"\u3042", decode(g.get(), "\x82\xa0").u);
    GString coll("Adobe-Japan1");
    // Asks for the cached map directly. It comes with a reference that the test has to give back,
    // and CID 843 must still lead to U+3042 after the remapped font was built.
    CharCodeToUnicode *shared = globalParams->getCIDToUnicode(&coll);
    ASSERT_NE(nullptr, shared);
    Unicode u;
    ASSERT_EQ(1, shared->mapToUnicode(843, &u, 1));
    EXPECT_EQ(0x3042u, u);
    shared->decRefCnt();
}

// An identity font has no collection map to alter, yet the remapping must still apply. The entry
// also gives two code points for one, so a single code decodes to "ab".
TEST_F(GfxCIDFontTest, RemappingReplacesTheIdentity) {
    writeFile("remap", "0041 0061 0062\n");
    configure("unicodeToUnicode Remapped " + path("remap"));
    FontPtr f = makeFromText(
        "<< /Type /Font /Subtype /Type0 /BaseFont /RemappedFont"
        " /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>] >>");
    ASSERT_TRUE(f->isOk());
    EXPECT_EQ(U"ab", decode(f.get(), twoBytes(0x41)).u);
}

TEST_F(GfxCIDFontTest, EmbeddedTrueTypeCmapGivesUnicode) {
    configure("useTrueTypeUnicodeMapping yes");
    int ff = addStream("", fixture("tt-cmaps.ttf"));
    // CID 1 shows glyph 12, CID 2 glyph 11, CID 0 glyph 0.
    int map = addStream("", std::string("\x00\x00\x00\x0c\x00\x0b", 6));
    // Both fonts embed the same file and differ only in the CIDToGIDMap, which is applied before
    // the glyph is looked up in the cmap.
    int identity =
        add(type0("/Encoding /Identity-H", "/FontDescriptor << /FontFile2 " + ref(ff) + " >>"));
    int mapped = add(
        type0("/Encoding /Identity-H",
              "/CIDToGIDMap " + ref(map) + " /FontDescriptor << /FontFile2 " + ref(ff) + " >>"));
    open();
    FontPtr f = make(identity);
    ASSERT_TRUE(f->isOk());
    // The (3, 1) subtable maps U+0020..U+007E to glyphs 3..97 and U+0100 to
    // glyph 6, which it maps from U+0023 as well: the later code point wins.
    EXPECT_EQ(U"(", decode(f.get(), twoBytes(11)).u);
    // Glyph 12 lies 9 past glyph 3, so it stands for U+0020 + 9 = U+0029, the closing parenthesis;
    // glyph 11 is one code point lower.
    EXPECT_EQ(U")", decode(f.get(), twoBytes(12)).u);
    EXPECT_EQ(U"\u0100", decode(f.get(), twoBytes(6)).u);
    // Glyphs 1 and 500 are not reached from the cmap. They have no Unicode at all, and the CID is
    // not used as a substitute once the cmap is the source.
    EXPECT_EQ(U"", decode(f.get(), twoBytes(1)).u);
    EXPECT_EQ(U"", decode(f.get(), twoBytes(500)).u);
    // The mapping taken from the font file does not pass for a ToUnicode map of the document.
    EXPECT_FALSE(f->getHasToUnicode());
    FontPtr g = make(mapped);
    ASSERT_TRUE(g->isOk());
    EXPECT_EQ(U")", decode(g.get(), twoBytes(1)).u);
    EXPECT_EQ(U"(", decode(g.get(), twoBytes(2)).u);
    EXPECT_EQ(U"", decode(g.get(), twoBytes(0)).u);
    // CIDs past the end of the map are glyph indices themselves.
    EXPECT_EQ(U")", decode(g.get(), twoBytes(12)).u);

    // Off by default.
    configure("useTrueTypeUnicodeMapping no");
    // A new font is needed to see the changed setting. CID 11 is 0x0b and is again taken as
    // Unicode.
    FontPtr h = make(identity);
    EXPECT_EQ(U"\u000b", decode(h.get(), twoBytes(11)).u);
}

//------------------------------------------------------------------------
// widths

TEST_F(GfxCIDFontTest, HorizontalWidths) {
    // Lists the W entries, the expected width of some CIDs and the exact number of reports. The
    // widths are in text space, so 500 is .5, and CIDs outside the array get the default.
    struct Case {
        const char *entries;
        std::vector<std::pair<unsigned int, double>> widths;
        int badMessages;
    };
    // A W array mixes "first [w w ...]" with "first last w". In the first row CID 1 is .5, CID 2
    // is .6 and 10 to 20 are .7. Where ranges overlap, the earlier one wins. An inner element that
    // is no number is reported and uses up no CID, so 600 goes to CID 2. A reversed range matches
    // nothing and brings no report.
    const Case cases[] = {
        {"/W [1 [500 600] 10 20 700]",
         {{1, .5}, {2, .6}, {3, 1}, {9, 1}, {10, .7}, {20, .7}, {21, 1}},
         0},
        {"/W [1 [500 /x 600]]", {{1, .5}, {2, .6}, {3, 1}}, 1},
        {"/W [1 10 500 5 5 900]", {{5, .5}, {1, .5}, {10, .5}, {11, 1}}, 0},
        {"/DW 250 /W [3 [100]]", {{3, .1}, {4, .25}, {0, .25}}, 0},
        {"/W [/x 1 2 300]", {{1, .3}, {2, .3}}, 1},
        {"/W [1 2 /x 5 [400]]", {{1, 1}, {5, .4}}, 1},
        {"/W [1 2]", {{1, 1}}, 1},
        {"/W [-1 -1 500 2147483647 [100 200]]",
         {{0xffffffffu, .5}, {0x7fffffffu, .1}, {0x80000000u, .2}},
         0},
        {"/W [20 10 500]", {{15, 1}, {20, 1}}, 0},
        {"/W 5", {{1, 1}}, 0},
    };
    for (const Case &c : cases) {
        ErrorCollector errors;
        // Starts an empty file for each row; otherwise the objects of earlier rows would be
        // written along.
        w = PdfWriter();
        FontPtr f = makeFromText(type0("/Encoding /Identity-H", c.entries));
        ASSERT_TRUE(f->isOk()) << c.entries;
        GfxCIDFont *cf = cid(f);
        // Asks by CID instead of decoding text, since a two-byte code cannot express values such
        // as 0xffffffff.
        for (auto &cw : c.widths) {
            EXPECT_NEAR(cw.second, cf->getWidth(cw.first), 1e-12)
                << c.entries << " CID " << cw.first;
        }
        EXPECT_EQ(c.badMessages, errors.countContaining("Bad widths array in Type 0 font"))
            << c.entries << errors.dump();
    }
}

// The lookup structure must agree with a scan of the ranges in W order.
TEST_F(GfxCIDFontTest, WidthLookupAgreesWithAScanInArrayOrder) {
    // Models the widths in the plainest way, as a list in array order, so that it can serve as the
    // reference for the font's own lookup.
    struct Range {
        unsigned int first, last;
        int width;
    };
    std::vector<Range> ranges;
    // The fixed seed makes the array the same in each run, and unsigned arithmetic wraps in a
    // defined way.
    unsigned int seed = 12345;
    auto next = [&seed](unsigned int mod) {
        seed = seed * 1103515245u + 12345u;
        // The low eight bits are dropped because the low bits of such a generator repeat after
        // short cycles.
        return (seed >> 8) % mod;
    };
    std::string wArray = "/W [";
    for (int i = 0; i < 400; ++i) {
        unsigned int first = next(2000);
        // About one range in five may be up to 400 CIDs long. With starts below 2000 this produces
        // many overlaps, which is where a faster lookup could go wrong.
        unsigned int len = next(5) == 0 ? next(400) : next(8);
        int width = 1 + (int)next(999);
        if (next(3) == 0) {
            // A run of single CIDs in an inner array.
            wArray += std::to_string(first) + " [";
            for (unsigned int k = 0; k <= len % 6; ++k) {
                int wk = width + (int)k;
                wArray += std::to_string(wk) + " ";
                // Each element of an inner array counts as a range of its own, which the
                // comparison with getNumWidthRanges below relies on.
                ranges.push_back({first + k, first + k, wk});
            }
            wArray += "] ";
        } else {
            wArray += std::to_string(first) + " " + std::to_string(first + len) + " " +
                      std::to_string(width) + " ";
            ranges.push_back({first, first + len, width});
        }
    }
    wArray += "]";
    // The default of 1234 is larger than any width produced above, at most 999 + 5, so a CID that
    // misses its range cannot pass unnoticed.
    FontPtr f = makeFromText(type0("/Encoding /Identity-H", "/DW 1234 " + wArray));
    ASSERT_TRUE(f->isOk());
    GfxCIDFont *cf = cid(f);
    ASSERT_EQ((int)ranges.size(), cf->getNumWidthRanges());
    // The last CID in a range is at most 1999 + 399 = 2398, so going up to 2599 also covers CIDs
    // beyond the final range.
    for (unsigned int c = 0; c < 2600; ++c) {
        double expected = 1.234;
        // The first range that contains the CID decides, hence the break; later ranges must not
        // override it.
        for (const Range &r : ranges) {
            if (r.first <= c && c <= r.last) {
                expected = r.width * 0.001;
                break;
            }
        }
        ASSERT_NEAR(expected, cf->getWidth(c), 1e-12) << "CID " << c;
    }
}

// Checks the vertical displacement and the origin for DW2 and W2 arrays. Without any entry a glyph
// moves by -1.0 and has its origin at half its width and .88 up, so a width of 600 puts it at 0.3.
TEST_F(GfxCIDFontTest, VerticalMetrics) {
    struct Probe {
        unsigned int cid;
        double dy, ox, oy;
    };
    struct Case {
        const char *entries;
        std::vector<Probe> probes;
        int badMessages;
    };
    // DW2 counts only with exactly two numbers. W2 takes three numbers per CID, either in an inner
    // array or after "first last": CID 1 gets -1000 250 772, that is -1.0, .25 and .772. An
    // incomplete last triple is dropped without a report. A triple with a wrong element is
    // reported and uses up no CID, so the next triple goes to CID 1.
    const Case cases[] = {
        {"", {{5, -1.0, 0.5, 0.88}}, 0},
        {"/W [5 [600]]", {{5, -1.0, 0.3, 0.88}}, 0},
        {"/DW2 [800 -900]", {{5, -0.9, 0.5, 0.8}}, 0},
        {"/DW2 [800 -900 1]", {{5, -1.0, 0.5, 0.88}}, 0},
        {"/W2 [1 [-1000 250 772 -500 100 600] 10 20 -900 300 800]",
         {{1, -1.0, .25, .772}, {2, -.5, .1, .6}, {3, -1.0, .5, .88}, {15, -.9, .3, .8}},
         0},
        {"/W2 [1 [-1000 250 772 -500 100]]", {{1, -1.0, .25, .772}, {2, -1.0, .5, .88}}, 0},
        {"/W2 [1 [-1000 /x 772 -500 100 600]]", {{1, -.5, .1, .6}, {2, -1.0, .5, .88}}, 1},
        // Each start that lacks four more elements is reported on its own.
        {"/W2 [1 2 -1000 250]", {{1, -1.0, .5, .88}}, 3},
        {"/W2 [1 2 -1000 250 (x) 7 [-100 1 2]]", {{1, -1.0, .5, .88}, {7, -.1, .001, .002}}, 1},
    };
    for (const Case &c : cases) {
        ErrorCollector errors;
        w = PdfWriter();
        FontPtr f = makeFromText(type0("/Encoding /Identity-V", c.entries));
        ASSERT_TRUE(f->isOk()) << c.entries;
        EXPECT_EQ(1, f->getWMode());
        for (const Probe &p : c.probes) {
            Decoded d = decode(f.get(), twoBytes(p.cid));
            // Vertical text does not advance sideways, whatever the width array says.
            EXPECT_EQ(0, d.dx) << c.entries;
            EXPECT_NEAR(p.dy, d.dy, 1e-12) << c.entries << " CID " << p.cid;
            EXPECT_NEAR(p.ox, d.ox, 1e-12) << c.entries << " CID " << p.cid;
            EXPECT_NEAR(p.oy, d.oy, 1e-12) << c.entries << " CID " << p.cid;
        }
        EXPECT_EQ(c.badMessages, errors.countContaining("Bad widths (W2) array in Type 0 font"))
            << c.entries << errors.dump();
    }
}

//------------------------------------------------------------------------
// CIDToGIDMap

TEST_F(GfxCIDFontTest, CIDToGIDMapEntries) {
    // Five bytes hold two big-endian entries, 00 05 = 5 and 01 02 = 0x102. The odd byte at the end
    // is ignored.
    int stream = addStream("", std::string("\x00\x05\x01\x02\x07", 5));
    int fromStream = add(type0("/Encoding /Identity-H", "/CIDToGIDMap " + ref(stream)));
    int identity = add(type0("/Encoding /Identity-H", "/CIDToGIDMap /Identity"));
    int bad = add(type0("/Encoding /Identity-H", "/CIDToGIDMap 12"));
    open();

    FontPtr f = make(fromStream);
    ASSERT_TRUE(f->isOk());
    GfxCIDFont *c = cid(f);
    ASSERT_EQ(2, c->getCIDToGIDLen());
    EXPECT_EQ(5, c->getCIDToGID()[0]);
    EXPECT_EQ(0x102, c->getCIDToGID()[1]);
    // Identity-H alone is not enough for an identity encoding: with an explicit glyph map the CIDs
    // are no longer glyph indices.
    EXPECT_FALSE(c->getIdentityEncoding());
    EXPECT_FALSE(c->getIdentityCIDToGID());

    FontPtr g = make(identity);
    EXPECT_TRUE(cid(g)->getIdentityCIDToGID());
    EXPECT_TRUE(cid(g)->getIdentityEncoding());
    // The name Identity is recorded as a flag, and no table is allocated for it.
    EXPECT_EQ(nullptr, cid(g)->getCIDToGID());

    ErrorCollector errors;
    // A map of the wrong type is reported but does not cost the font. The collector is created
    // just before, so it sees this font's reports only.
    FontPtr h = make(bad);
    EXPECT_TRUE(h->isOk());
    EXPECT_TRUE(errors.contains(errSyntaxError, "Invalid CIDToGIDMap entry in CID font"));
}

TEST_F(GfxCIDFontTest, OverlongCIDToGIDMapIsCut) {
    // 100,000 glyph indices; CIDs stop at 65,535.
    std::string data;
    for (int i = 0; i < 100000; ++i) {
        // Entry i holds i modulo 65,536, so entry 65,535 holds its own index and shows that the
        // last kept entry is intact.
        data += twoBytes((unsigned int)i & 0xffff);
    }
    int stream = addStream("", data);
    FontPtr f = makeFromText(type0("/Encoding /Identity-H", "/CIDToGIDMap " + ref(stream)));
    ASSERT_TRUE(f->isOk());
    ASSERT_EQ(65536, cid(f)->getCIDToGIDLen());
    EXPECT_EQ(65535, cid(f)->getCIDToGID()[65535]);
}

//------------------------------------------------------------------------
// failures

TEST_F(GfxCIDFontTest, BrokenDictionariesDropTheFont) {
    // The specific message may be null; then only the general report about the failed font is
    // checked.
    struct Case {
        std::string dict;
        const char *message;
    };
    const std::string info = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >>";
    // An encoding that is missing, unknown or of the wrong type is fatal, since without it the
    // codes cannot be split from the text. A usable descendant does not help.
    const Case cases[] = {
        {"/DescendantFonts [<< /Subtype /CIDFontType0 " + info + " >>]",
         "Missing Encoding entry in Type 0 font"},
        {"/Encoding /No-Such-CMap /DescendantFonts [<< /Subtype /CIDFontType0 " + info + " >>]",
         nullptr},
        {"/Encoding 42 /DescendantFonts [<< /Subtype /CIDFontType0 " + info + " >>]", nullptr},
        {"/Encoding 42", "Invalid Encoding in Type 0 font"},
    };
    for (const Case &c : cases) {
        w = PdfWriter();
        ErrorCollector errors;
        FontPtr f = makeFromText("<< /Type /Font /Subtype /Type0 /BaseFont /Foo " + c.dict + " >>");
        EXPECT_FALSE(f->isOk()) << c.dict;
        if (c.message) {
            EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << c.dict << errors.dump();
        }
        EXPECT_TRUE(errors.contains(errSyntaxError, "Failed to parse font object for 'Foo'"))
            << c.dict << errors.dump();
        // A font that failed still answers safely.
        Decoded d = decode(f.get(), twoBytes(0x41));
        // Without an encoding there is no code length to go by, so a failed font consumes a single
        // byte, which still lets a caller advance through the text.
        EXPECT_EQ(1, d.nBytes);
        EXPECT_EQ(0, f->getWMode());
    }
}

// Failing such a font lost its text; it stays composite with the default
// metrics and the identity collection.
TEST_F(GfxCIDFontTest, UnusableDescendantKeepsTheText) {
    struct Case {
        std::string dict;
        const char *message;
    };
    // These rows cover a descendant array that is absent, empty or of the wrong type, an element
    // that is no dictionary, and a CIDSystemInfo that is absent or has a name where a string
    // belongs.
    const Case cases[] = {
        {"", "Missing or empty DescendantFonts entry in Type 0 font"},
        {"/DescendantFonts []", "Missing or empty DescendantFonts entry in Type 0 font"},
        {"/DescendantFonts 5", "Missing or empty DescendantFonts entry in Type 0 font"},
        {"/DescendantFonts [5]", "Bad descendant font in Type 0 font"},
        {"/DescendantFonts [<< /Subtype /CIDFontType0 >>]",
         "Missing CIDSystemInfo dictionary in Type 0 descendant font"},
        {"/DescendantFonts [<< /Subtype /CIDFontType0"
         " /CIDSystemInfo << /Registry /Adobe /Ordering (Identity) >> >>]",
         "Invalid CIDSystemInfo dictionary in Type 0 descendant font"},
    };
    for (const char *encoding : {"/Identity-H", "/Identity-V"}) {
        for (const Case &c : cases) {
            // The writer has to be replaced before the stream is added, because the object number
            // in the dictionary must belong to the new file.
            w = PdfWriter();
            int tu = addStream("", "1 beginbfchar <0041> <00e9> endbfchar\n");
            ErrorCollector errors;
            FontPtr f = makeFromText("<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding " +
                                     std::string(encoding) + " /ToUnicode " + std::to_string(tu) +
                                     " 0 R " + c.dict + " >>");
            ASSERT_TRUE(f->isOk()) << c.dict << errors.dump();
            EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << c.dict << errors.dump();
            EXPECT_FALSE(errors.contains("Failed to parse font object")) << errors.dump();
            // The fallback collection stands in for the one that could not be read, so callers
            // still find a collection here.
            EXPECT_STREQ("Adobe-Identity", cid(f)->getCIDCollection()->getChars());
            Decoded d = decode(f.get(), twoBytes(0x41));
            EXPECT_EQ(2, d.nBytes);
            EXPECT_EQ(U"\u00e9", d.u) << c.dict;
            // Index 10 of "/Identity-H" is the final letter, which tells horizontal from vertical
            // writing.
            if (encoding[10] == 'H') {
                EXPECT_DOUBLE_EQ(1.0, d.dx);
                EXPECT_DOUBLE_EQ(0.0, d.dy);
            } else {
                EXPECT_DOUBLE_EQ(0.0, d.dx);
                EXPECT_DOUBLE_EQ(-1.0, d.dy);
                EXPECT_DOUBLE_EQ(0.5, d.ox);
                EXPECT_DOUBLE_EQ(0.88, d.oy);
            }
        }
    }
}

// Forty bad elements come before one valid entry. The entry must still be read, giving CID 1 the
// width 0.5, although most of the reports are held back.
TEST_F(GfxCIDFontTest, WidthArrayReportFloodsAreCapped) {
    std::string junk;
    for (int i = 0; i < 40; ++i) {
        junk += " /x";
    }
    ErrorCollector errors;
    FontPtr f = makeFromText(type0("/Encoding /Identity-H", "/W [" + junk + " 1 [500]]"));
    ASSERT_TRUE(f->isOk());
    EXPECT_DOUBLE_EQ(0.5, cid(f)->getWidth(1));
    // The closing summary quotes the message and is counted with it, hence the + 1. Of 40 reports
    // 30 are suppressed, so 10 were passed on.
    EXPECT_EQ(ReportLimiter::defaultMaxPerKind + 1,
              errors.countContaining("Bad widths array in Type 0 font"))
        << errors.dump();
    EXPECT_EQ("30 more 'Bad widths array in Type 0 font' reports suppressed",
              errors.last().message);
}

//------------------------------------------------------------------------
// maps shared within a document and their memory

TEST_F(GfxCIDFontTest, FontsNamingOneStreamShareItsMaps) {
    // Both maps use three-byte codes, and the encoding covers the full range from 000000 to
    // ffffff. Stored separately for twenty fonts, or with one slot for each code, they would take
    // far more than the limit checked at the end.
    int tu = addStream("", "1 beginbfchar <000102> <0041> <ffffff> <0042> endbfchar\n");
    int enc = addStream("", "1 begincidrange <000000> <ffffff> 0 endcidrange\n");
    std::string dict = type0(
        "/Encoding " + std::to_string(enc) + " 0 R /ToUnicode " + std::to_string(tu) + " 0 R", "");
    std::vector<int> nums;
    for (int i = 0; i < 20; ++i) {
        nums.push_back(add(dict));
    }
    XRef *xref = open();
    std::vector<FontPtr> fonts;
    for (int n : nums) {
        fonts.push_back(make(n));
        ASSERT_TRUE(fonts.back()->isOk());
    }
    // getToUnicode hands out a reference that has to be given back. This one is held until the
    // loop is done, so the pointer compared with stays valid.
    CharCodeToUnicode *first = cid(fonts[0])->getToUnicode();
    for (const FontPtr &f : fonts) {
        CharCodeToUnicode *ctu = cid(f)->getToUnicode();
        EXPECT_EQ(first, ctu);
        ctu->decRefCnt();
        // The length is given because the code starts with a NUL byte, at which a C string would
        // end.
        EXPECT_EQ(U"A", decode(f.get(), std::string("\0\x01\x02", 3)).u);
        EXPECT_EQ(U"B", decode(f.get(), "\xff\xff\xff").u);
    }
    first->decRefCnt();
    // One CMap and one ToUnicode map for all twenty fonts, each a few KiB.
    EXPECT_LT(FontMapStore::of(xref)->getCharged(), 64 * 1024);
}

// Identity-H reads two bytes, so a code such as ffffff cannot occur in the text. Storing it would
// stretch a table indexed by code to over 16 million entries; leaving it out keeps the minimum
// length of 256.
TEST_F(GfxCIDFontTest, CodesLongerThanTheCMapsAreNotStored) {
    int tu = addStream("", "1 beginbfchar <0041> <0061> <ffffff> <0042> endbfchar\n");
    FontPtr f =
        makeFromText(type0("/Encoding /Identity-H /ToUnicode " + std::to_string(tu) + " 0 R", ""));
    ASSERT_TRUE(f->isOk());
    CharCodeToUnicode *ctu = cid(f)->getToUnicode();
    EXPECT_EQ(256u, ctu->getLength());
    EXPECT_LT(ctu->getMemoryUsage(), 4096);
    ctu->decRefCnt();
}

TEST_F(GfxCIDFontTest, DocumentBudgetKeepsWhatFits) {
    // The store is used without a document here. Its limit is 200 KiB, and each of the four maps
    // below covers 0x10000 codes.
    FontMapStore store(200 * 1024);
    GString coll("Adobe-Identity");
    // Maps that fonts still hold count against the budget.
    std::vector<CharCodeToUnicode *> held;
    ErrorCollector errors;
    for (int i = 0; i < 4; ++i) {
        // The remaining budget is read anew in each round and passed to the parser as its limit,
        // so later maps are cut shorter. Even with nothing left a map is returned, not null.
        int64_t left = store.getRemaining();
        GString text("1 beginbfrange <100000> <10ffff> <0041> endbfrange");
        CharCodeToUnicode *ctu = CharCodeToUnicode::parseCMap(&text, 24, ctuMaxCode, left);
        ASSERT_NE(nullptr, ctu);
        // The first 256 codes are always there.
        EXPECT_LE(ctu->getMemoryUsage(), left + 2048);
        // The store files the map under the stream's number and the highest code it was parsed
        // for; the same pair is used to ask for it later.
        store.addToUnicode(Ref{i + 1, 0}, ctuMaxCode, ctu);
        held.push_back(ctu);
    }
    // The remainder stops at zero although the total may go over the limit. Four maps, each up to
    // 2048 bytes over, explain the margin of 8192 below.
    EXPECT_EQ(0, store.getRemaining());
    EXPECT_EQ(1, errors.countContaining("Font maps of this document take more than"))
        << errors.dump();
    EXPECT_LE(store.getCharged(), 200 * 1024 + 8192);
    // Maps no font holds are dropped when the budget runs short.
    for (CharCodeToUnicode *ctu : held) {
        // Giving back the test's references leaves the store as the only holder, which makes the
        // maps eligible for removal.
        ctu->decRefCnt();
    }
    // The full budget is available again and the first map is gone, so a later request for it
    // would have to parse the stream anew.
    EXPECT_EQ(200 * 1024, store.getRemaining());
    EXPECT_EQ(nullptr, store.getToUnicode(Ref{1, 0}, ctuMaxCode));
}

TEST_F(GfxCIDFontTest, ProblematicForUnicode) {
    int ff = addStream("", fixture("tt-cmaps.ttf"));
    int tu = addStream("",
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                       "1 beginbfchar <0041> <0041> endbfchar\n");
    struct Case {
        std::string top, descendant, name;
        int problematic;
    };
    const std::string emb = "/FontDescriptor << /FontFile2 " + ref(ff) + " >>";
    // A ToUnicode map settles the matter for embedded and plain fonts alike. Without one the font
    // is problematic, except that the last two names are exempt.
    const Case cases[] = {
        {"/Encoding /Identity-H", "", "Foo", 1},
        {"/Encoding /Identity-H /ToUnicode " + ref(tu), "", "Foo", 0},
        {"/Encoding /Identity-H", emb, "Foo", 1},
        {"/Encoding /Identity-H /ToUnicode " + ref(tu), emb, "Foo", 0},
        {"/Encoding /Identity-H", emb, "Wingdings-Regular", 0},
        {"/Encoding /Identity-H", "", "MyCommPiFont", 0},
    };
    std::vector<int> nums;
    for (const Case &c : cases) {
        std::string d = type0(c.top, c.descendant);
        // The 14 characters are the length of "/BaseFont /Foo". The first match is the entry of
        // the Type 0 font itself, so the descendant keeps the name Foo.
        d.replace(d.find("/BaseFont /Foo"), 14, "/BaseFont /" + c.name);
        nums.push_back(add(d));
    }
    open();
    for (size_t i = 0; i < nums.size(); ++i) {
        FontPtr f = make(nums[i]);
        ASSERT_TRUE(f->isOk());
        EXPECT_EQ(cases[i].problematic, f->problematicForUnicode() ? 1 : 0)
            << cases[i].top << " " << cases[i].descendant << " " << cases[i].name;
    }
}

// The descriptor belongs to the descendant, yet its values answer for the whole font. Ascent 880
// and descent -120 are divided by 1000 and replace the defaults.
TEST_F(GfxCIDFontTest, DescriptorOfTheDescendant) {
    FontPtr f = makeFromText(type0("/Encoding /Identity-H",
                                   "/FontDescriptor << /Flags 4 /Ascent 880 /Descent -120"
                                   " /FontName /Desc-Name >>"));
    ASSERT_TRUE(f->isOk());
    EXPECT_EQ(4, f->getFlags());
    EXPECT_NEAR(0.88, f->getAscent(), 1e-12);
    EXPECT_NEAR(-0.12, f->getDescent(), 1e-12);
    ASSERT_NE(nullptr, f->getEmbFontName());
    EXPECT_STREQ("Desc-Name", f->getEmbFontName()->getChars());
}

TEST_F(GfxCIDFontTest, LocateCollectionFontsAndResidentCIDFonts) {
    std::string tt = std::string(VARN_TEST_DATA_DIR) + "/fonts/tt-cmaps.ttf";
    // Sets up one answer for each way of locating a font: a file for the Japan1 collection, a
    // resident font chosen by name for vertical writing, and a resident font chosen by collection
    // for horizontal writing.
    configure("fontFileCC Adobe-Japan1 " + tt);
    configure("psResidentFont16 Named V NamedPS UniJIS-UCS2-V");
    configure("psResidentFontCC Adobe-Japan1 H Ryumin-Light 90ms-RKSJ-H");
    int japan = add(type0("/Encoding /Identity-H", "", "Japan1"));
    int named =
        add("<< /Type /Font /Subtype /Type0 /BaseFont /Named /Encoding /Identity-V"
            " /DescendantFonts [<< /Subtype /CIDFontType0 /CIDSystemInfo"
            " << /Registry (Adobe) /Ordering (Identity) >> >>] >>");
    int other = add(type0("/Encoding /Identity-H", "", "GB1"));
    XRef *xref = open();

    ErrorCollector errors;
    FontPtr f = make(japan);
    // With 0 as the second argument resident fonts are left aside. The collection's file is used,
    // its TrueType format decides the font type, and the substitution is reported.
    GfxFontLoc *loc = f->locateFont(xref, 0);
    ASSERT_NE(nullptr, loc);
    EXPECT_EQ(gfxFontLocExternal, loc->locType);
    EXPECT_EQ(gfxFontCIDFontType2, loc->fontType);
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "Substituting font")) << errors.dump();
    // The caller owns the result, so it is deleted before the pointer is used for the next one.
    delete loc;

    // With 1 as the second argument the same font goes to the resident entry for its collection.
    // The result then carries a font name in path, not a file, and the encoding to use with it.
    loc = f->locateFont(xref, 1);
    ASSERT_NE(nullptr, loc);
    EXPECT_EQ(gfxFontLocResident, loc->locType);
    EXPECT_EQ(gfxFontCIDFontType0, loc->fontType);
    EXPECT_STREQ("Ryumin-Light", loc->path->getChars());
    EXPECT_STREQ("90ms-RKSJ-H", loc->encoding->getChars());
    EXPECT_EQ(0, loc->wMode);
    delete loc;

    FontPtr g = make(named);
    loc = g->locateFont(xref, 1);
    ASSERT_NE(nullptr, loc);
    // This font has the Identity collection, for which nothing is configured, so the match comes
    // from its name and its vertical writing mode.
    EXPECT_STREQ("NamedPS", loc->path->getChars());
    EXPECT_STREQ("UniJIS-UCS2-V", loc->encoding->getChars());
    EXPECT_EQ(1, loc->wMode);
    delete loc;

    FontPtr h = make(other);
    // No line mentions the GB1 collection or the name Foo, so both ways end without a location.
    EXPECT_EQ(nullptr, h->locateFont(xref, 0));
    EXPECT_EQ(nullptr, h->locateFont(xref, 1));
}

}  // namespace
