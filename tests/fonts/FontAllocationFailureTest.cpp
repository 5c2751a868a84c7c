// Font construction under allocation failure: every report goes through
// error(), which allocates, so a callback that throws GMemException at the
// n-th report stands for an allocation failing at that point.  Run for each
// n in turn, every constructor path must release what it built (the
// sanitizer build's leak check sees any miss) and the document must build
// the same font normally afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/gmem.h"
#include "fonts/GfxFont.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/PdfWriter.h"

namespace {

using varntest::PdfWriter;

struct FailAt {
    int n;
    int seen;
};

void throwingCallback(void *data, ErrorCategory, int, char *) {
    FailAt *f = (FailAt *)data;
    if (++f->seen == f->n) {
        throw GMemException();
    }
}

class FontAllocationFailureTest : public varntest::TempConfigTest {
  protected:
    FontAllocationFailureTest() : TempConfigTest("varn-fontalloc") {}
    void TearDown() override {
        doc.reset();
        TempConfigTest::TearDown();
    }

    // The font of object num, or null when the construction threw.
    GfxFont *tryMake(int num) {
        Object obj;
        doc->getXRef()->fetch(num, 0, &obj);
        Ref r = {num, 0};
        GfxFont *font = nullptr;
        try {
            font = GfxFont::makeFont(doc->getXRef(), "F1", r, obj.getDict());
        } catch (GMemException &) {
            font = nullptr;
        }
        obj.free();
        return font;
    }

    // Fails the construction at each of its reports in turn; returns how
    // many report points there were.
    int failAtEveryReport(int num) {
        ErrorCallback prevCbk = getErrorCallback();
        void *prevData = getErrorCallbackData();
        int n = 1;
        for (; n < 200; ++n) {
            FailAt f = {n, 0};
            setErrorCallback(&throwingCallback, &f);
            GfxFont *font = tryMake(num);
            setErrorCallback(prevCbk, prevData);
            if (font) {
                delete font;
                break;
            }
        }
        return n - 1;
    }

    PdfWriter w;
    std::string pdf;
    std::unique_ptr<PDFDoc> doc;
};

TEST_F(FontAllocationFailureTest, ConstructorsReleaseWhatTheyBuilt) {
    const std::string badToUnicode =
        "2 beginbfchar <01> <0041> x <0042> endbfchar\n"
        "1 beginbfrange <0100> <01ff> <0061> endbfrange\n"
        "1 beginbfchar <0041> <00e9> endbfchar\n";
    // Each font its own ToUnicode stream: a shared one is read only once.
    auto toUnicode = [&]() {
        return " /ToUnicode " + std::to_string(w.addStream("", badToUnicode)) + " 0 R";
    };
    int enc = w.addStream("",
                          "2 begincidrange <0000> <ffff> 0 endcidrange\n"
                          "1 begincidchar <00> 5 junk endcidchar\n");
    int prog = w.addStream("", "not a font program");
    struct Case {
        std::string dict;
        std::string text;
        char32_t unicode;
    };
    const Case cases[] = {
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /FontFile " +
             std::to_string(prog) + " 0 R >> /Encoding << /Differences [65 (x) (y) /A] >>" +
             toUnicode() + " >>",
         "A", U'\u00e9'},
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs 5"
         " /Encoding << /Differences [65 /A 1.5] >>" +
             toUnicode() + " >>",
         "A", U'\u00e9'},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding " + std::to_string(enc) + " 0 R" +
             toUnicode() +
             " /DescendantFonts [<< /Subtype /CIDFontType2 /CIDToGIDMap 5"
             " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >>"
             " /W [/x 1 [500 /y]] /W2 [/z] /FontDescriptor << /FontFile2 " +
             std::to_string(prog) + " 0 R >> >>] >>",
         std::string("\0A", 2), U'\u00e9'},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H" + toUnicode() +
             " >>",
         std::string("\0A", 2), U'\u00e9'},
    };
    std::vector<int> nums;
    for (const Case &c : cases) {
        nums.push_back(w.addObject(c.dict));
    }
    doc.reset(varntest::openWritten(w, &pdf));
    for (size_t i = 0; i < nums.size(); ++i) {
        int points = failAtEveryReport(nums[i]);
        EXPECT_GE(points, 2) << cases[i].dict;
        // Nothing was left half-made: the font builds and gives its text.
        varntest::ErrorCollector errors;
        GfxFont *font = tryMake(nums[i]);
        ASSERT_NE(nullptr, font);
        EXPECT_TRUE(font->isOk()) << cases[i].dict;
        std::string s = cases[i].text;
        CharCode code;
        Unicode u[8];
        int uLen;
        double dx, dy, ox, oy;
        font->getNextChar(&s[0], (int)s.size(), &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
        ASSERT_EQ(1, uLen) << cases[i].dict;
        EXPECT_EQ((Unicode)cases[i].unicode, u[0]);
        delete font;
    }
}

}  // namespace
