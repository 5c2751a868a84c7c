// libFuzzer entry point; the body lives in FuzzTargets.h so that the
// regression test replays saved inputs through the same code.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    varnfuzz::silenceErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    varnfuzz::runDecoder(data, size);
    return 0;
}
