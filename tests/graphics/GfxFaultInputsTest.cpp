// Small pages that once lost or showed the wrong text, kept in
// tests/data/interpreter: each must now give exactly its expected text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/GList.h"
#include "pdf/PDFDoc.h"
#include "support/ApiDoc.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/TestDocs.h"
#include "text/TextChar.h"
#include "text/TextOutputControl.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"

using varntest::ApiDoc;
using varntest::ErrorCollector;

namespace {

std::string inputPath(const std::string &name) {
    return std::string(VARN_TEST_DATA_DIR) + "/interpreter/" + name;
}

std::string pageText(const std::string &name) {
    std::unique_ptr<ApiDoc> doc(ApiDoc::fromFile(inputPath(name)));
    EXPECT_EQ(0, doc->code) << name;
    return doc->text(1, 1);
}

// The characters page 1 leaves on a text device.
struct CollectedPage {
    explicit CollectedPage(const std::string &name) {
        std::string bytes;
        EXPECT_TRUE(varntest::readFile(inputPath(name), &bytes)) << name;
        varntest::MemDoc doc(bytes);
        EXPECT_TRUE(doc->isOk()) << name;
        TextOutputControl control;
        TextOutputDev dev(nullptr, &control, 0, 0);
        doc->displayPage(&dev, 1, 72, 72, 0, false, true, false);
        page.reset(dev.takeText());
    }
    int count() { return page->chars->getLength(); }
    TextChar *ch(int i) { return (TextChar *)page->chars->get(i); }
    std::string text() {
        std::string s;
        for (int i = 0; i < count(); ++i) {
            s += (char)ch(i)->c;
        }
        return s;
    }
    // The first character of the given text, or null.
    TextChar *find(const std::string &what) {
        size_t at = text().find(what);
        return at == std::string::npos ? nullptr : ch((int)at);
    }
    std::unique_ptr<TextPage> page;
};

// The words of text, in order.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\f' || c == '\r' || c == '\t') {
            if (!word.empty()) {
                out.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        out.push_back(word);
    }
    return out;
}

// "before", "after", then n words "line0"...
std::vector<std::string> beforeAfterLines(int n) {
    std::vector<std::string> out{"before", "after"};
    for (int i = 0; i < n; ++i) {
        out.push_back("line" + std::to_string(i));
    }
    return out;
}

class GfxFaultInputs : public varntest::TempConfigTest {
  protected:
    GfxFaultInputs() : TempConfigTest("varn-gfxfaults") {}
};

}  // namespace

// Inline image data without a length, read by decoders that looked ahead in
// blocks, or declaring more than it holds, or a length past its end: the
// content after the image is read all the same.
TEST_F(GfxFaultInputs, ContentAfterInlineImages) {
    struct Case {
        const char *file;
        std::vector<std::string> words;
        const char *message;  // reported once, or nullptr for no report
    };
    const Case cases[] = {
        {"ii-dct-valid2.pdf", beforeAfterLines(50), nullptr},
        {"ii-ccitt.pdf", beforeAfterLines(5), nullptr},
        {"ii-shortdata-noL.pdf", {"before", "after"}, "Inline image data runs past 'EI'"},
        {"ii-L-too-big.pdf", {"before", "after"}, "Inline image data runs past 'EI'"},
        {"ii-bomb-form-10.pdf", {"before", "after"}, "Inline image data too large to decode"},
        {"dct-huge-progressive-inline.pdf", {"Hello"}, nullptr},
        {"jbig2-slow-inline.pdf", {"Hello", "After"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ErrorCollector errors;
        std::vector<std::string> got = words(pageText(c.file));
        if (!c.words.empty()) {
            EXPECT_EQ(c.words, got);
        }
        if (c.message) {
            EXPECT_LE(1, errors.countContaining(c.message)) << errors.dump();
        }
    }
}

// Marked content pairs within each form and soft mask: an EMC there cannot
// close what the page opened, and what the form leaves open ends with it.
TEST_F(GfxFaultInputs, MarkedContentAcrossForms) {
    struct Case {
        const char *file;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"oc3-emc-in-hidden-form.pdf", {"visible1", "visible2"}},
        {"smask2-emc.pdf", {"visible1", "visible2"}},
        {"oc6-unclosed-in-form.pdf", {"visible1", "VISIBLE-AFTER"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ErrorCollector errors;
        EXPECT_EQ(c.words, words(pageText(c.file)));
    }
    ErrorCollector errors;
    pageText("oc3-emc-in-hidden-form.pdf");
    EXPECT_EQ(1, errors.countContaining("Mismatched EMC operator")) << errors.dump();
}

// Render modes past 0..7 take their low three bits everywhere: 11 and -5
// are invisible text, dropped with the invisible text.
TEST_F(GfxFaultInputs, RenderModesOutsideTheirRange) {
    CollectedPage all("tr.pdf");
    std::string visible;
    for (int i = 0; i < all.count(); ++i) {
        if (!all.ch(i)->invisible) {
            visible += (char)all.ch(i)->c;
        }
    }
    EXPECT_EQ("mode0modethreemodeelevenmodeminusfivemodeseven", all.text());
    EXPECT_EQ("mode0modeseven", visible);
    EXPECT_EQ(32, all.page->getNumInvisibleChars());
}

// The saves a form ignored past the depth bound do not swallow the page's
// own Q after it; an ActualText span left open at the end of the page is
// laid out in the state of its text.
TEST_F(GfxFaultInputs, SavesAndSpansLeftOpen) {
    CollectedPage q("ignoredq.pdf");
    CollectedPage open("at2-open.pdf");
    TextChar *after = q.find("after");
    ASSERT_NE(nullptr, after) << q.text();
    EXPECT_DOUBLE_EQ(12, after->fontSize);
    EXPECT_DOUBLE_EQ(72, after->xMin);
    TextChar *span = open.find("OPENSPAN");
    ASSERT_NE(nullptr, span) << open.text();
    EXPECT_DOUBLE_EQ(12, span->fontSize);
    EXPECT_EQ((std::vector<std::string>{"head", "OPENSPAN"}), words(pageText("at2-open.pdf")));
}
