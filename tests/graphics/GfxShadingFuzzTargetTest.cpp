// Runs the shading fuzz target's body over cut seeds and degenerate inputs,
// so that the sanitizer suite covers the fuzzer's paths (the saved inputs
// themselves are replayed by the fuzz regression test).
#include <gtest/gtest.h>

#include <string>

#include "fuzz/ShadingFuzzTarget.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

namespace {

// Each seed cut at forty places: streams and dictionaries that end anywhere.
TEST(ShadingFuzzTarget, SeedsCutAnywhere) {
    varntest::ErrorCollector errors;
    const char *seeds[] = {"seed-axial",          "seed-radial", "seed-shading-pattern",
                           "seed-tiling",         "seed-type4",  "seed-type4-function",
                           "seed-type5",          "seed-type6",  "seed-type7",
                           "hostile-33-functions"};
    for (const char *name : seeds) {
        SCOPED_TRACE(name);
        std::string data;
        ASSERT_TRUE(
            varntest::readFile(std::string(VARN_TEST_DATA_DIR) + "/fuzz/shading/" + name, &data));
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
