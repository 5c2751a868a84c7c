// libFuzzer entry point for shadings and patterns; the body lives in
// ShadingFuzzTarget.h so that the regression test replays saved inputs
// through the same code.
#include <cstddef>
#include <cstdint>

#include "fuzz/ShadingFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    varnfuzz::silenceErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    varnfuzz::runShading(data, size);
    return 0;
}
