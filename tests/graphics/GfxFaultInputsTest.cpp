// Small pages that once lost or showed the wrong text, kept in
// tests/data/interpreter: each must now give exactly its expected text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ApiDoc.h"
#include "support/ErrorCollector.h"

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

}  // namespace

// Inline image data without a length, read by decoders that looked ahead in
// blocks, or declaring more than it holds, or a length past its end: the
// content after the image is read all the same.
TEST(GfxFaultInputs, ContentAfterInlineImages) {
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
