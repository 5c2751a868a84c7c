// libFuzzer entry point for page content streams; the body lives in
// ContentFuzzTarget.h so that the regression test replays saved inputs
// through the same code.
#include <cstddef>
#include <cstdint>

#include "fuzz/ContentFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    varnfuzz::silenceErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    varnfuzz::runContent(data, size);
    return 0;
}
