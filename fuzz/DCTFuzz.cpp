// libFuzzer entry point for the DCT (JPEG) decoder; the body lives in
// CodecFuzzTargets.h so that the regression test replays saved inputs
// through the same code.
#include <cstddef>
#include <cstdint>

#include "fuzz/CodecFuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    varnfuzz::silenceErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    varnfuzz::runDCT(data, size);
    return 0;
}
