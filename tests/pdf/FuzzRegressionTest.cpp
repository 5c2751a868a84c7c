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
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(targetCases),
                         [](const ::testing::TestParamInfo<TargetCase> &info) {
                             return std::string(info.param.name);
                         });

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
