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

TEST(CodecFuzzTargets, DCTRunsEveryParameterSelection) {
    varntest::ErrorCollector errors;
    // Start of image, a one-table DQT cut short, a frame header promising a
    // huge picture, and bytes that are no JPEG at all.
    const std::string bodies[] = {
        std::string(),
        std::string("\xff\xd8", 2),
        std::string("\xff\xd8\xff\xdb\x00\x43\x00\x01\x02", 9),
        std::string("\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00"
                    "\x02\x11\x01\x03\x11\x01\xff\xd9",
                    23),
        std::string(40, '\xff'),
    };
    int runs = 0;
    for (int p = 0; p < 128; ++p) {
        for (const std::string &body : bodies) {
            std::string input(1, (char)p);
            input += body;
            varnfuzz::runDCT((const uint8_t *)input.data(), input.size());
            ++runs;
        }
    }
    EXPECT_EQ(runs, 128 * 5);
}

}  // namespace
