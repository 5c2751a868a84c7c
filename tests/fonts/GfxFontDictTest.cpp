// The Font entry of a resource dictionary: lazy building, sharing by
// reference, the ids of direct font dictionaries and the content hash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "fonts/FontMapStore.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/PdfWriter.h"

namespace {

using varntest::ErrorCollector;
using varntest::PdfWriter;
using varntest::ref;

// Used both as the body of an object of its own and written straight into a font dictionary, which
// gives the referenced and the direct form of the same font.
const char *helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Tests add objects to the writer first, then call open() once, which writes the file, parses it
// and wraps one of its dictionaries in a GfxFontDict. Objects added after that wouldn't be in the
// opened document.
class GfxFontDictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-fontdict");
        ASSERT_FALSE(dir.empty());
        globalParams = varntest::newGlobalParams(dir);
    }
    // Undoes open() from the inside out: the font dictionary was built on the object and the
    // document, so it goes before them, and the global settings go after the document.
    void TearDown() override {
        fontDict.reset();
        fontDictObj.free();
        doc.reset();
        delete globalParams;
        globalParams = nullptr;
        std::filesystem::remove_all(dir);
    }

    // Returns the object's number, which ref() turns into a reference and open() takes to choose
    // the dictionary.
    int add(const std::string &body) { return w.addObject(body); }

    // Opens the file and builds the font dictionary of object num, with or
    // without its own reference.
    GfxFontDict *open(int num, bool withRef) {
        doc.reset(varntest::openWritten(w, &pdf));
        doc->getXRef()->fetch(num, 0, &fontDictObj);
        EXPECT_TRUE(fontDictObj.isDict());
        // Objects are fetched with generation 0. With the reference given, direct fonts are
        // numbered by their place in this dictionary; with null, by a hash of their content.
        Ref r = {num, 0};
        fontDict.reset(
            new GfxFontDict(doc->getXRef(), withRef ? &r : nullptr, fontDictObj.getDict()));
        return fontDict.get();
    }

    std::string dir;
    PdfWriter w;
    std::string pdf;
    std::unique_ptr<PDFDoc> doc;
    Object fontDictObj;
    std::unique_ptr<GfxFontDict> fontDict;
};

TEST_F(GfxFontDictTest, SharedReferenceIsBuiltOnce) {
    int font = add(helvetica);
    GfxFontDict *fd = open(add("<< /F1 " + ref(font) + " /F2 " + ref(font) + " >>"), true);
    GfxFont *f1 = fd->lookup("F1");
    ASSERT_NE(nullptr, f1);
    EXPECT_EQ(f1, fd->lookup("F2"));
    EXPECT_EQ(f1, fd->lookup("F1"));
    EXPECT_EQ(font, f1->getID()->num);
    EXPECT_EQ(0, f1->getID()->gen);
    // The tag is that of the lookup that built the font. F2 came second and got the finished font,
    // so its name is recorded nowhere in it.
    EXPECT_STREQ("F1", f1->getTag()->getChars());
    // Two entries but one font: a font reached under several names is counted once.
    EXPECT_EQ(1, fd->getNumFonts());
    EXPECT_EQ(f1, fd->getFont(0));
    EXPECT_EQ(nullptr, fd->getFont(1));
    EXPECT_EQ(f1, fd->lookupByRef(*f1->getID()));
    Ref other = {font + 100, 0};
    EXPECT_EQ(nullptr, fd->lookupByRef(other));
}

TEST_F(GfxFontDictTest, LookupByRefBuildsTheFont) {
    int font = add(helvetica);
    GfxFontDict *fd = open(add("<< /F1 " + ref(font) + " >>"), false);
    Ref r = {font, 0};
    // No lookup by name has been made yet, so this call has to find the entry holding the
    // reference and build its font. The later lookup of F1 must then return the same object.
    GfxFont *f = fd->lookupByRef(r);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(f, fd->lookup("F1"));
    EXPECT_EQ(1, fd->getNumFonts());
}

TEST_F(GfxFontDictTest, EqualDirectFontsShareTheHashIdButAreBuiltSeparately) {
    std::string body = std::string("<< /A ") + helvetica + " /B " + helvetica + " >>";
    GfxFontDict *fd = open(add(body), false);
    GfxFont *a = fd->lookup("A");
    GfxFont *b = fd->lookup("B");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    // Without a reference for the dictionary, a direct font's number is the hash of its content,
    // so equal dictionaries get equal ids. The id therefore doesn't tell the two objects apart,
    // and sharing by it isn't expected here.
    EXPECT_EQ(a->getID()->num, b->getID()->num);
    EXPECT_EQ(gfxFontSyntheticGen, a->getID()->gen);
    EXPECT_EQ(2, fd->getNumFonts());

    Object v;
    // Entry 0 is /A, read without resolving it. Hashing it must give the number the lookup
    // assigned.
    fontDictObj.getDict()->getValNF(0, &v);
    EXPECT_EQ(GfxFontDict::hashFontObject(&v), a->getID()->num);
    v.free();
}

TEST_F(GfxFontDictTest, DirectEntriesOfAReferencedFontDictionary) {
    int font = add(helvetica);
    int num = add("<< /F0 " + ref(font) + " /F1 " + helvetica +
                  " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>");
    GfxFontDict *fd = open(num, true);
    GfxFont *f2 = fd->lookup("F2");
    ASSERT_NE(nullptr, f2);
    // For a direct font in a referenced dictionary the number is the entry's index and the
    // generation is gfxFontSyntheticGen plus the dictionary's object number. If the dictionary
    // were object 7, F2 would get number 2 and generation gfxFontSyntheticGen + 7. F0 also takes
    // up an index, though it keeps its own reference as id.
    EXPECT_EQ(2, f2->getID()->num);
    EXPECT_EQ(gfxFontSyntheticGen + num, f2->getID()->gen);
    EXPECT_STREQ("Courier", f2->getBaseFontName()->getChars());
    GfxFont *f0 = fd->lookup("F0");
    ASSERT_NE(nullptr, f0);
    EXPECT_EQ(font, f0->getID()->num);
    EXPECT_EQ(1, fd->lookup("F1")->getID()->num);
    EXPECT_EQ(3, fd->getNumFonts());
}

// A name that isn't in the dictionary is told apart from a font that fails to build: both give
// null, but the second reports an error.
TEST_F(GfxFontDictTest, UnknownNameIsNullWithoutAMessage) {
    GfxFontDict *fd = open(add(std::string("<< /F1 ") + helvetica + " >>"), false);
    ErrorCollector errors;
    EXPECT_EQ(nullptr, fd->lookup("F9"));
    EXPECT_EQ(nullptr, fd->lookup(""));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(GfxFontDictTest, FailedFontsAreNotRetried) {
    // Three ways to fail: a Type0 font with a number for its encoding, a reference to an integer,
    // and a direct integer. The last two are refused before font parsing, hence the different
    // message, expected twice.
    int broken = add("<< /Type /Font /Subtype /Type0 /BaseFont /Broken /Encoding 42 >>");
    int number = add("17");
    GfxFontDict *fd = open(add("<< /Bad " + ref(broken) + " /Num " + ref(number) +
                               " /Direct 5 /Good " + helvetica + " >>"),
                           false);
    ErrorCollector errors;
    EXPECT_EQ(nullptr, fd->lookup("Bad"));
    EXPECT_TRUE(errors.contains("Failed to parse font object for 'Broken'")) << errors.dump();
    EXPECT_EQ(nullptr, fd->lookup("Num"));
    EXPECT_EQ(nullptr, fd->lookup("Direct"));
    EXPECT_EQ(2, errors.countContaining("font resource is not a dictionary")) << errors.dump();
    // From here on the count must not move: a failure has to be remembered, or a page showing text
    // in a broken font would report it again at each use. Counting the fonts goes through the
    // failed entries too and finds Good alone.
    int count = errors.count();
    EXPECT_EQ(nullptr, fd->lookup("Bad"));
    EXPECT_EQ(nullptr, fd->lookup("Num"));
    EXPECT_EQ(1, fd->getNumFonts());
    EXPECT_EQ(count, errors.count()) << errors.dump();
}

TEST_F(GfxFontDictTest, FontsAreBuiltOnFirstUse) {
    // The broken entry would report when built; looking up the other one
    // must not build it.
    int broken = add("<< /Type /Font /Subtype /Type0 /BaseFont /Broken >>");
    GfxFontDict *fd = open(add("<< /Bad " + ref(broken) + " /Good " + helvetica + " >>"), false);
    ErrorCollector errors;
    EXPECT_NE(nullptr, fd->lookup("Good"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
    // Counting needs the outcome for all entries, so this call builds the ones not yet looked up.
    // That is what makes the broken font report, so the check for errors has to come after it.
    EXPECT_EQ(1, fd->getNumFonts());
    EXPECT_GT(errors.count(), 0);
}

// Every resource dictionary of a document that names a font by the same
// reference gets the one font built first; a direct font dictionary gets
// its own.  The document keeps the font after the dictionaries are gone.
TEST_F(GfxFontDictTest, ReferencedFontsAreBuiltOncePerDocument) {
    int font = add(helvetica);
    int other = add("<< /F1 " + ref(font) + " /D " + helvetica + " >>");
    GfxFontDict *fd = open(add("<< /F9 " + ref(font) + " /D " + helvetica + " >>"), true);
    GfxFont *shared = fd->lookup("F9");
    GfxFont *direct = fd->lookup("D");
    ASSERT_NE(nullptr, shared);
    ASSERT_NE(nullptr, direct);
    // The first round runs while the first dictionary is alive, the second after it has been
    // released at the end of round one. The referenced font must be the same object in both, so it
    // can't depend on the dictionary that built it.
    for (int round = 0; round < 2; ++round) {
        Object obj;
        doc->getXRef()->fetch(other, 0, &obj);
        ASSERT_TRUE(obj.isDict());
        Ref r = {other, 0};
        ErrorCollector errors;
        {
            // The inner block ends the dictionary's life before obj, whose content it was built
            // on, is freed.
            GfxFontDict second(doc->getXRef(), &r, obj.getDict());
            EXPECT_EQ(shared, second.lookup("F1"));
            // Looked up as F1 here, but built as F9 by the first dictionary: sharing across
            // dictionaries keeps the first tag.
            EXPECT_STREQ("F9", second.lookup("F1")->getTag()->getChars());
            GfxFont *d = second.lookup("D");
            ASSERT_NE(nullptr, d);
            EXPECT_NE(direct, d);
        }
        obj.free();
        EXPECT_EQ(0, errors.count()) << errors.dump();
        // The first dictionary goes; the font stays with the document.
        fontDict.reset();
    }
}

// The store keeps fonts within its budget: a font that does not fit stays
// with its builder, and fonts no dictionary holds any more make room.
TEST_F(GfxFontDictTest, DocumentFontsStayWithinTheBudget) {
    int a = add(helvetica);
    int b = add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // The dictionary is empty since the test needs only an open document.
    open(add("<< >>"), false);
    // Builds a font directly rather than through a GfxFontDict, so the test holds the sole pointer
    // and can hand it to stores of its own. The object can be freed at once because the font
    // doesn't need it afterwards.
    auto build = [&](int num) {
        Object obj;
        doc->getXRef()->fetch(num, 0, &obj);
        Ref r = {num, 0};
        GfxFont *f = GfxFont::makeFont(doc->getXRef(), "F", r, obj.getDict());
        obj.free();
        return f;
    };
    GfxFont *fa = build(a);
    int64_t bytes = fa->getMemoryUsage();
    EXPECT_GT(bytes, 0);
    {
        // Half of this budget is less than the font's size, so it is refused. A result of 0 leaves
        // the font with the caller, which is why fa can still be used once this store is gone.
        FontMapStore tiny(bytes);
        EXPECT_EQ(0, tiny.addFont(*fa->getID(), fa));
        EXPECT_EQ(nullptr, tiny.holdFont(*fa->getID()));
    }
    // Room for one font (fonts take at most half of the budget).
    FontMapStore store(3 * bytes);
    // The limit for fonts is 1.5 times the first font's size: one fits, two of similar size don't.
    // A result of 1 passes the font to the store and leaves the caller with one hold on it.
    ASSERT_EQ(1, store.addFont(*fa->getID(), fa));
    // A second hold, so two releases are needed before the font may be dropped.
    EXPECT_EQ(fa, store.holdFont(*fa->getID()));
    // The id is already present, so nothing is added and no further hold is taken.
    EXPECT_EQ(0, store.addFont(*fa->getID(), fa));
    GfxFont *fb = build(b);
    // The first font is still held and can't be pushed out, so the second is refused and stays
    // ours to offer again below.
    EXPECT_EQ(0, store.addFont(*fb->getID(), fb));
    store.releaseFont(fa);
    // One hold is left after the first release, so the font's bytes are still charged.
    EXPECT_NE(0, store.getCharged());
    store.releaseFont(fa);
    // Nobody holds the first font: it makes room for the second.
    ASSERT_EQ(1, store.addFont(*fb->getID(), fb));
    // The id is made from the object number because fa belonged to the store and may no longer
    // exist.
    Ref ra = {a, 0};
    EXPECT_EQ(nullptr, store.holdFont(ra));
    store.releaseFont(fb);
}

//------------------------------------------------------------------------
// content hash

// FNV-1a over a byte string, folded as the dictionary folds it.
int fnv31(const std::string &bytes) {
    uint32_t h = 0x811c9dc5u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x01000193u;
    }
    return (int)((h ^ (h >> 31)) & 0x7fffffffu);
}

// Lowest byte first, whatever the byte order of the machine: 0xfffffffe gives fe ff ff ff.
std::string le32(uint32_t x) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        s += (char)((x >> (8 * i)) & 0xff);
    }
    return s;
}

// Pins the exact bytes that go into the hash for each kind of object: a letter for the type, then
// the content. A change to this layout changes the ids of direct fonts.
TEST(GfxFontDictHash, FeedsTagAndContentBytes) {
    XRef *xref = nullptr;
    Object obj, elem;

    obj.initInteger(-2);
    EXPECT_EQ(fnv31("i" + le32(0xfffffffe)), GfxFontDict::hashFontObject(&obj));

    obj.initBoolean(1);
    EXPECT_EQ(fnv31(std::string("b\x01", 2)), GfxFontDict::hashFontObject(&obj));

    obj.initReal(1.5);
    uint64_t bits;
    double r = 1.5;
    memcpy(&bits, &r, 8);
    std::string real = "r";
    // The bit pattern of the double goes in lowest byte first, so the shifts give the same bytes
    // on any machine.
    for (int i = 0; i < 8; ++i) {
        real += (char)((bits >> (8 * i)) & 0xff);
    }
    EXPECT_EQ(fnv31(real), GfxFontDict::hashFontObject(&obj));

    obj.initString(new GString("a\0b", 3));
    // The length is given because the content holds a zero byte; a plain C string would end there.
    EXPECT_EQ(fnv31(std::string("sa\0b", 4)), GfxFontDict::hashFontObject(&obj));
    obj.free();

    obj.initName("Ab");
    EXPECT_EQ(fnv31("nAb"), GfxFontDict::hashFontObject(&obj));
    obj.free();

    obj.initNull();
    EXPECT_EQ(fnv31("z"), GfxFontDict::hashFontObject(&obj));

    obj.initRef(3, 7);
    // The reference itself is hashed, number then generation. It can't be followed here, as there
    // is no document.
    EXPECT_EQ(fnv31("f" + le32(3) + le32(7)), GfxFontDict::hashFontObject(&obj));

    obj.initCmd("BT");
    // A command isn't expected in a font dictionary, so it feeds one letter and its text is
    // ignored.
    EXPECT_EQ(fnv31("u"), GfxFontDict::hashFontObject(&obj));
    obj.free();

    obj.initArray(xref);
    obj.getArray()->add(elem.initInteger(1));
    obj.getArray()->add(elem.initRef(4, 0));
    // The count goes in before the elements, and each element brings its own letter: 2, then the
    // integer 1, then the reference 4 0.
    EXPECT_EQ(fnv31("a" + le32(2) + "i" + le32(1) + "f" + le32(4) + le32(0)),
              GfxFontDict::hashFontObject(&obj));
    obj.free();

    obj.initDict(xref);
    obj.getDict()->add(copyString("K"), elem.initNull());
    obj.getDict()->add(copyString("Lm"), elem.initName("x"));
    // Keys go in without a letter or a length, in the order they were added, each followed by its
    // value: K with null, then Lm with the name x.
    EXPECT_EQ(fnv31("d" + le32(2) + "Kz" + "Lmnx"), GfxFontDict::hashFontObject(&obj));
    obj.free();

    // A stream feeds nothing at all.
    Object nullObj;
    nullObj.initNull();
    char data[] = "xyz";
    obj.initStream(new MemStream(data, 0, 3, &nullObj));
    // With no bytes fed, not even a type letter, the result is the folded starting value.
    EXPECT_EQ(fnv31(""), GfxFontDict::hashFontObject(&obj));
    obj.free();
}

TEST(GfxFontDictHash, DeeplyNestedObjectsAreBounded) {
    Object top, cur, elem;
    top.initArray(nullptr);
    // Both handles refer to the same array, so what is added through cur becomes visible from top.
    top.copy(&cur);
    for (int i = 0; i < 5000; ++i) {
        Object inner;
        inner.initArray(nullptr);
        Object keep;
        // The second handle must be taken before inner is handed to the array. It then becomes cur
        // for the next level; the plain assignment passes the handle on, so keep isn't freed.
        inner.copy(&keep);
        cur.getArray()->add(&inner);
        cur.free();
        cur = keep;
    }
    cur.free();
    // No exact value is expected: the point is that 5000 levels are handled without exhausting the
    // stack.
    int h = GfxFontDict::hashFontObject(&top);
    EXPECT_GE(h, 0);
    top.free();
}

}  // namespace
