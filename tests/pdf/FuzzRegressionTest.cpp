// Replays saved inputs through the fuzz target bodies, so that the normal
// suite (and the sanitizer build, which turns a relapse into a failure) keeps
// every fixed crash, hang or leak fixed.  Inputs live in tests/data/fuzz/
// TARGET/, one file each: inputs a fuzzer once failed on, and hand-made
// hostile inputs (named hostile-*) for the limits a fuzzer reaches slowly:
// deep nesting, reference cycles, huge counts, sizes and numbers, broken
// encryption dictionaries.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "fuzz/ShadingFuzzTarget.h"
#include "fuzz/JBIG2FuzzTarget.h"
#include "fuzz/JPXFuzzTarget.h"
#include "fuzz/ContentFuzzTarget.h"
#include "fuzz/XFAFuzzTarget.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

namespace {

typedef void (*FuzzBody)(const uint8_t *data, size_t size);

std::vector<std::string> inputsOf(const std::string &target) {
    std::vector<std::string> files;
    std::string dir = std::string(VARN_TEST_DATA_DIR) + "/fuzz/" + target;
    DIR *d = opendir(dir.c_str());
    if (!d) {
        return files;
    }
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') {
            files.push_back(dir + "/" + e->d_name);
        }
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

struct TargetCase {
    const char *name;
    FuzzBody body;
};

class FuzzRegression : public ::testing::TestWithParam<TargetCase> {};

TEST_P(FuzzRegression, SavedInputsRunCleanly) {
    const TargetCase &c = GetParam();
    // The collector keeps the diagnostics of damaged input off the test log.
    varntest::ErrorCollector errors;
    std::vector<std::string> files = inputsOf(c.name);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string data;
        ASSERT_TRUE(varntest::readFile(file, &data));
        c.body((const uint8_t *)data.data(), data.size());
    }
    if (files.empty()) {
        GTEST_SKIP() << "no saved inputs for " << c.name;
    }
}

// clang-format off
const TargetCase targetCases[] = {
    {"decoder",     &varnfuzz::runDecoder},
    {"lexerparser", &varnfuzz::runLexerParser},
    {"document",    &varnfuzz::runDocument},
    {"cmap",        &varnfuzz::runCMap},
    {"shading",     &varnfuzz::runShading},
    {"jbig2",       &varnfuzz::runJBIG2},
    {"jpx",         &varnfuzz::runJPX},
    {"content",     &varnfuzz::runContent},
    {"xfa",         &varnfuzz::runXFA},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(targetCases),
                         [](const ::testing::TestParamInfo<TargetCase> &info) {
                             return std::string(info.param.name);
                         });

// CMap streams whose filters stack RunLength, ASCII85 and ASCIIHex layers
// (eighteen in the first): each layer multiplied the one below, and the
// outer ones threw the expanded bytes away as white space or bad digits.
// One budget for the chain ends each pass at its floor, with one report.
TEST(FuzzRegression, StackedCMapFiltersStopAtTheChainBudget) {
    for (const char *name : {"slow-filter-chain-layers", "slow-filter-chain-layers-2",
                             "slow-filter-chain-layers-3", "slow-filter-chain-layers-4"}) {
        SCOPED_TRACE(name);
        std::string data;
        ASSERT_TRUE(
            varntest::readFile(std::string(VARN_TEST_DATA_DIR) + "/fuzz/cmap/" + name, &data));
        // The fuzz target's layout: a selector byte, the stream dictionary,
        // then the data after "stream".
        varnfuzz::InputCopy in((const uint8_t *)data.data() + 1, data.size() - 1);
        unsigned int headLen = 0;
        long body = varnfuzz::findStreamData(in.chars(), in.length(), &headLen);
        ASSERT_GT(body, 0);
        varnfuzz::ObjectHolder dict;
        varnfuzz::parseOneObject(in.chars(), 0, headLen, &dict.obj);
        ASSERT_TRUE(dict.obj.isDict());
        varntest::ErrorCollector errors;
        BaseStream *base = varnfuzz::makeMemStream(in.chars(), (unsigned int)body,
                                                   in.length() - (unsigned int)body, &dict.obj);
        std::unique_ptr<Stream> str(base->addFilters(&dict.obj, 0));
        ASSERT_NE(str.get(), base);
        str->reset();
        size_t decoded = 0;
        char blk[4096];
        for (int n; (n = str->getBlock(blk, sizeof(blk))) > 0;) {
            decoded += (size_t)n;
        }
        EXPECT_EQ(decoded, 0u);
        EXPECT_EQ(errors.countContaining("Decompression bomb in"), 1) << errors.dump();
        DecodeBudget *budget = static_cast<FilterStream *>(str.get())->getDecodeBudget();
        EXPECT_LE(budget->getOutput(), decodeBudgetFloor + 65536);
    }
}

// The target bodies themselves must hold up on the degenerate inputs every
// fuzzer starts from.
TEST(FuzzTargets, EmptyAndTinyInputs) {
    varntest::ErrorCollector errors;
    // clang-format off
    const std::string inputs[] = {
        "", std::string(1, '\0'), "\x06", "\x06stream", "\x06<< /Filter /Fl >>stream\n",
        "\x05<< >>", "\x07" "BI ID", std::string(5, '\xff'), "%PDF-1.4", "\x02<<",
    };
    // clang-format on
    for (const std::string &in : inputs) {
        SCOPED_TRACE(in);
        for (const TargetCase &c : targetCases) {
            c.body((const uint8_t *)in.data(), in.size());
        }
    }
}

}  // namespace
