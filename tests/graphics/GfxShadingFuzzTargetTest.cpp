// Replays the saved inputs of the shading fuzz target (seeds and hostile
// inputs in tests/data/fuzz/shading) and degenerate ones through its body, so
// that the sanitizer suite covers the fuzzer's paths.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/ShadingFuzzTarget.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

namespace {

std::vector<std::string> savedInputs() {
    std::vector<std::string> files;
    std::string dir = std::string(VARN_TEST_DATA_DIR) + "/fuzz/shading";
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

TEST(ShadingFuzzTarget, SavedInputsRunCleanly) {
    varntest::ErrorCollector errors;
    std::vector<std::string> files = savedInputs();
    ASSERT_GE(files.size(), 10u);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string data;
        ASSERT_TRUE(varntest::readFile(file, &data));
        varnfuzz::runShading((const uint8_t *)data.data(), data.size());
        // every prefix too: streams and dictionaries cut anywhere
        for (size_t n = 0; n < data.size(); n += 1 + data.size() / 40) {
            varnfuzz::runShading((const uint8_t *)data.data(), n);
        }
    }
}

TEST(ShadingFuzzTarget, EmptyAndTinyInputs) {
    varntest::ErrorCollector errors;
    const std::string inputs[] = {
        "",
        "stream",
        "<<",
        "<< /ShadingType 4 >>stream",
        "<< /PatternType 1 >>stream\n",
        "<< /PatternType 2 /Shading 5 >>",
        "[1 2 3]",
        std::string(5, '\xff'),
    };
    for (const std::string &in : inputs) {
        SCOPED_TRACE(in);
        varnfuzz::runShading((const uint8_t *)in.data(), in.size());
    }
}

}  // namespace
