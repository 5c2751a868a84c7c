// The content fuzz target's fixed document and body: every resource the
// page names loads and draws without a report, the text of its fonts comes
// through the page analysis, and cut seeds and degenerate inputs run
// cleanly under the sanitizers (the saved inputs themselves are replayed by
// the fuzz regression test).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fuzz/ContentFuzzTarget.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/TestDocs.h"
#include "../text/TextTestChars.h"

namespace {

std::string contentSeed(const char *name) {
    std::string data;
    EXPECT_TRUE(
        varntest::readFile(std::string(VARN_TEST_DATA_DIR) + "/fuzz/content/" + name, &data));
    return data;
}

// The fuzzer runs with a configuration (the names of the standard fonts'
// glyphs map to Unicode through it); so does this test.
class ContentFuzzTarget : public varntest::TempConfigTest {
  protected:
    ContentFuzzTarget() : TempConfigTest("varn-contentfuzz") {}
};

TEST_F(ContentFuzzTarget, EveryResourceDrawsWithoutAReport) {
    varntest::ErrorCollector errors;
    configure("textEncoding UTF-8");
    std::string seed = contentSeed("seed-all-resources");
    ASSERT_GT(seed.size(), 1u);
    std::string pdf =
        varnfuzz::contentFuzzDocument((const uint8_t *)seed.data() + 1, seed.size() - 1);
    varntest::MemDoc doc(pdf);
    ASSERT_TRUE(doc.doc->isOk());
    TextOutputControl control;
    varnfuzz::ContentFuzzDev dev(&control,
                                 varnfuzz::contentNeedNonText | varnfuzz::contentType3Glyphs);
    doc.doc->displayPage(&dev, 1, 72, 72, 0, false, true, false);
    EXPECT_EQ(0, errors.count()) << errors.dump();
    std::unique_ptr<TextPage> page(dev.takeText());
    GList *columns = page->makeColumns();
    std::string text = varntest::columnsText(columns);
    varntest::deleteColumns(columns);
    for (const char *word : {"Hello", "world", "AB", "ab", "shown", "clipped"}) {
        EXPECT_NE(std::string::npos, text.find(word)) << word << " in " << text;
    }
    EXPECT_EQ(std::string::npos, text.find("hidden")) << text;
}

// Each seed cut at thirty places, in every layout the mode byte selects.
TEST_F(ContentFuzzTarget, SeedsCutAnywhere) {
    varntest::ErrorCollector errors;
    for (const char *name :
         {"seed-all-resources", "hostile-self-drawing-form-and-glyph", "hostile-rotated-text"}) {
        SCOPED_TRACE(name);
        std::string data = contentSeed(name);
        for (size_t n = 0; n < data.size(); n += 1 + data.size() / 30) {
            data[0] = (char)(n * 37);
            varnfuzz::runContent((const uint8_t *)data.data(), n);
        }
    }
}

TEST_F(ContentFuzzTarget, EmptyAndTinyInputs) {
    varntest::ErrorCollector errors;
    const std::string inputs[] = {
        "",
        std::string(1, '\0'),
        std::string(1, '\xff'),
        "\x03q",
        "\x03"
        "BT",
        "\x03"
        "BI",
        "\x03"
        "endstream",
        "\x03"
        "/Fm1 Do",
        "\x03"
        "(",
        "\x03"
        "<<",
    };
    for (const std::string &in : inputs) {
        SCOPED_TRACE(in);
        varnfuzz::runContent((const uint8_t *)in.data(), in.size());
    }
}

}  // namespace
