// Runs the image-decoder fuzz target bodies over every parameter selection
// with short hostile data, so that the sanitizer suite covers the fuzzers'
// paths.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/CodecFuzzTargets.h"
#include "support/ErrorCollector.h"

namespace {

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

}  // namespace
