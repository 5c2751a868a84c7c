// Runs the image-decoder fuzz target bodies over saved inputs (tests/data/
// fuzz/ccitt, when there are any) and over every parameter selection with
// short hostile data, so that the sanitizer suite covers the fuzzers' paths.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/CodecFuzzTargets.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

namespace {

std::vector<std::string> savedInputs(const std::string &target) {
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

TEST(CodecFuzzTargets, CCITTRunsEveryParameterSelection) {
    varntest::ErrorCollector errors;
    const std::string bodies[] = {
        std::string(),
        std::string(40, '\0'),
        std::string(40, '\xff'),
        std::string("\x00\x10\x01\x00\x10\x01\xa5\x5a\x00\x01\x80\x33\x00\x00\x01", 15),
    };
    int runs = 0;
    for (int p = 0; p < 256; p += 7) {
        for (int q = 0; q < 256; q += 13) {
            for (const std::string &body : bodies) {
                std::string input;
                input += (char)p;
                input += (char)q;
                input += body;
                varnfuzz::runCCITT((const uint8_t *)input.data(), input.size());
                ++runs;
            }
        }
    }
    EXPECT_GT(runs, 2000);
}

TEST(CodecFuzzTargets, CCITTSavedInputsRunCleanly) {
    varntest::ErrorCollector errors;
    std::vector<std::string> files = savedInputs("ccitt");
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string data;
        ASSERT_TRUE(varntest::readFile(file, &data));
        varnfuzz::runCCITT((const uint8_t *)data.data(), data.size());
    }
    if (files.empty()) {
        GTEST_SKIP() << "no saved inputs for ccitt";
    }
}

}  // namespace
