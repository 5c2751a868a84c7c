// Every font of every page (and of the forms the pages use) of the real-world
// corpus: each one loads, or is dropped with a message; nothing crashes.  The
// counts of fonts by type and of dropped fonts are printed at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "base/GString.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"

namespace {

using varntest::CorpusEntry;

// Indexed by the value of GfxFont::getType() when the report is printed, so the order here must
// match the order of the font type constants. A name left out or moved would label the counts
// wrongly.
const char *const typeNames[] = {
    "unknown",
    "Type1",
    "Type1C",
    "Type1C-OpenType",
    "Type3",
    "TrueType",
    "TrueType-OpenType",
    "CIDFontType0",
    "CIDFontType0C",
    "CIDFontType0C-OpenType",
    "CIDFontType2",
    "CIDFontType2-OpenType",
};

// Totals over the whole corpus, filled by scanResources(). The loaded and dropped counts are of
// lookups, not of fonts: a font named by the resources of ten pages adds ten to loaded but one
// entry to distinct.
struct Tally {
    std::map<int, int> byType;
    int loaded = 0;
    int dropped = 0;
    int droppedSilently = 0;
    // Places such as "a.pdf page 3 form Fm0 /F1". Being a set, it lists a place once and in sorted
    // order, while dropped still counts the repeats.
    std::set<std::string> droppedWhere;
    // Distinct font objects, by file and reference.
    std::set<std::string> distinct;
    // Raised just when a key enters distinct for the first time, so it counts fonts where byType
    // counts lookups.
    std::map<int, int> distinctByType;
    // Messages reported while fonts were built, with their numbers stripped.
    std::map<std::string, int> messages;
};

// Cuts a message before its first quote so that messages differing in a quoted name fall together:
// "Failed to parse font object for 'Broken'" becomes "Failed to parse font object for ". A message
// without a quote is kept whole.
std::string messageKind(const std::string &msg) {
    size_t quote = msg.find('\'');
    return quote == std::string::npos ? msg : msg.substr(0, quote);
}

// Exercises what the interpreter and the text device use of a font.
void exercise(GfxFont *font, XRef *xref) {
    // The bytes mix plain text, control codes, high bytes and an embedded zero, so fonts with
    // one-byte and multi-byte codes both meet odd input. Because of the zero, the length comes
    // from sizeof and not from strlen: 14 bytes less the terminator gives 13.
    static const char sample[] = "Hello \x01\x02\x82\xa0\xff\x00\x41";
    char buf[sizeof(sample)];
    memcpy(buf, sample, sizeof(sample));
    int len = (int)sizeof(sample) - 1;
    for (int i = 0; i < len;) {
        CharCode code;
        Unicode u[8];
        int uLen;
        double dx, dy, ox, oy;
        int n = font->getNextChar(buf + i, len - i, &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
        // A font that consumed no bytes would keep this loop running forever. The assertion leaves
        // exercise() alone; the scan goes on with the next font.
        ASSERT_GE(n, 1);
        ASSERT_GE(uLen, 0);
        // u has room for 8 values, so a larger count would mean a write past its end or a length
        // that callers can't use.
        ASSERT_LE(uLen, 8);
        EXPECT_FALSE(std::isnan(dx));
        i += n;
    }
    // The result doesn't matter here; the call is made to see that it copes with the font.
    font->problematicForUnicode();
    EXPECT_TRUE(font->getWMode() == 0 || font->getWMode() == 1);
    // The cast is valid for Type 3 fonts alone, which are simple fonts with one-byte codes; hence
    // the 256 codes tried, including those that have no glyph procedure.
    if (font->getType() == gfxFontType3) {
        Gfx8BitFont *f8 = (Gfx8BitFont *)font;
        for (int code = 0; code < 256; ++code) {
            Object proc;
            f8->getCharProcNF(code, &proc);
            proc.free();
        }
    }
    // The caller owns the location. Finding none is acceptable, since deleting a null pointer does
    // nothing.
    GfxFontLoc *loc = font->locateFont(xref, 0);
    delete loc;
}

// Looks up the fonts of one resource dictionary, then calls itself for the resources of the forms
// it names. The page starts at depth 0 and a depth above 8 is refused, which bounds nesting that
// seenForms can't catch, such as forms without a reference.
void scanResources(XRef *xref, Dict *resources, const std::string &file, const std::string &where,
                   int depth, std::set<std::pair<int, int>> *seenForms, Tally *tally) {
    if (!resources || depth > 8) {
        return;
    }
    Object fontRef, fontObj;
    // The entry is read twice: unresolved, to learn the reference of the font dictionary itself,
    // and resolved, to get its content. The reference decides which ids direct fonts receive.
    resources->lookupNF("Font", &fontRef);
    resources->lookup("Font", &fontObj, 0);
    if (fontObj.isDict()) {
        Ref r = fontRef.isRef() ? fontRef.getRef() : Ref{-1, -1};
        GfxFontDict fonts(xref, fontRef.isRef() ? &r : nullptr, fontObj.getDict());
        Dict *d = fontObj.getDict();
        for (int i = 0; i < d->getLength(); ++i) {
            // A new collector for each entry, so that a count of zero below means this very lookup
            // said nothing. The messages are tallied before exercise() runs, so what that reports
            // isn't counted.
            varntest::ErrorCollector errors;
            GfxFont *font = fonts.lookup(d->getKey(i));
            for (const std::string &m : errors.messages()) {
                ++tally->messages[messageKind(m)];
            }
            if (font) {
                ++tally->loaded;
                ++tally->byType[font->getType()];
                Ref *id = font->getID();
                std::string key = file + " " + std::to_string(id->num) + " " +
                                  std::to_string(id->gen) + " " + d->getKey(i);
                // A font with a real reference is identified by it, whatever its resource name: F1
                // and F2 naming object 12 both give "a.pdf 12 0". Generations from
                // gfxFontSyntheticGen up mark direct fonts, whose ids can coincide, so their key
                // keeps the name as well.
                if (id->gen < gfxFontSyntheticGen) {
                    key = file + " " + std::to_string(id->num) + " " + std::to_string(id->gen);
                }
                if (tally->distinct.insert(key).second) {
                    ++tally->distinctByType[font->getType()];
                }
                exercise(font, xref);
            } else {
                ++tally->dropped;
                tally->droppedWhere.insert(where + " /" + d->getKey(i));
                if (errors.count() == 0) {
                    ++tally->droppedSilently;
                    ADD_FAILURE() << where << ": font /" << d->getKey(i)
                                  << " dropped without a message";
                }
            }
        }
    }
    fontObj.free();
    fontRef.free();

    // Text in forms uses the forms' own resources.
    Object xobjs;
    if (resources->lookup("XObject", &xobjs, 0)->isDict()) {
        Dict *xd = xobjs.getDict();
        for (int i = 0; i < xd->getLength(); ++i) {
            Object ref, xobj;
            xd->getValNF(i, &ref);
            if (ref.isRef()) {
                // Marked before the form is entered, so a form that refers back to itself ends
                // here. A form shared by many pages is scanned once per document, which also means
                // its fonts add to the lookup counts once.
                if (!seenForms->insert({ref.getRefNum(), ref.getRefGen()}).second) {
                    ref.free();
                    continue;
                }
            }
            if (xd->getVal(i, &xobj)->isStream() && xobj.getStream()->getDict() &&
                xobj.getStream()->getDict()->is("XObject")) {
                Object subtype, res;
                Dict *sd = xobj.getStream()->getDict();
                if (sd->lookup("Subtype", &subtype, 0)->isName("Form") &&
                    sd->lookup("Resources", &res, 0)->isDict()) {
                    scanResources(xref, res.getDict(), file, where + " form " + xd->getKey(i),
                                  depth + 1, seenForms, tally);
                }
                subtype.free();
                res.free();
            }
            xobj.free();
            ref.free();
        }
    }
    xobjs.free();
}

class GfxFontCorpusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-fontcorpus");
        ASSERT_FALSE(dir.empty());
        // The font code reads this global, so it must be set before a document is opened and
        // outlive the last one.
        globalParams = varntest::newGlobalParams(dir);
        std::string resources = varntest::preparedCJKResources();
        // An empty path means the CJK resources aren't prepared; the test then runs with the plain
        // settings.
        if (!resources.empty()) {
            varntest::configureLine(globalParams, "include \"" + resources + "/varnrc\"");
        }
    }
    void TearDown() override {
        delete globalParams;
        globalParams = nullptr;
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(GfxFontCorpusTest, EveryFontOfEveryPageLoadsOrIsDroppedWithAMessage) {
    VARN_REQUIRE_CORPUS();
    varntest::ErrorCollector quiet;
    Tally tally;
    int files = 0;
    for (const CorpusEntry &e : varntest::corpusManifest()) {
        SCOPED_TRACE(e.file);
        std::string path = varntest::corpusDir() + "/" + e.file;
        // The one password is tried as both owner and user password. It stays ours and is deleted
        // once the constructor returns; without a password both arguments are null.
        GString *pw = e.userPassword.empty() ? nullptr : new GString(e.userPassword.c_str());
        std::unique_ptr<PDFDoc> doc(new PDFDoc(new GString(path.c_str()), pw, pw));
        delete pw;
        // Documents that don't open are passed over and left out of files; the check after the
        // loop fails if none opened.
        if (!doc->isOk()) {
            continue;
        }
        ++files;
        Catalog *cat = doc->getCatalog();
        // Object numbers have meaning within one file, so the set starts empty for each document
        // but is shared by its pages.
        std::set<std::pair<int, int>> seenForms;
        for (int n = 1; n <= cat->getNumPages(); ++n) {
            Page *page = cat->getPage(n);
            if (page) {
                scanResources(doc->getXRef(), page->getResourceDict(), e.file,
                              e.file + " page " + std::to_string(n), 0, &seenForms, &tally);
            }
            cat->doneWithPage(n);
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(tally.loaded, 0);
    EXPECT_EQ(0, tally.droppedSilently);

    std::ostringstream report;
    report << "font lookups: " << tally.loaded << " loaded, " << tally.dropped << " dropped, in "
           << files << " files; distinct fonts: " << tally.distinct.size() << "\n";
    // The map is ordered by type value, so the lines follow the order of typeNames.
    for (auto &t : tally.byType) {
        report << "  " << typeNames[t.first] << ": " << t.second << " lookups, "
               << tally.distinctByType[t.first] << " distinct\n";
    }
    for (auto &m : tally.messages) {
        report << "  message x" << m.second << ": " << m.first << "\n";
    }
    for (const std::string &where : tally.droppedWhere) {
        report << "  dropped: " << where << "\n";
    }
    std::cout << report.str();
    RecordProperty("fontsLoaded", tally.loaded);
    RecordProperty("fontsDropped", tally.dropped);
}

}  // namespace
