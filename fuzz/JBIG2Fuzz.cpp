// libFuzzer entry point for the JBIG2 decoder, with and without globals; the
// body lives in JBIG2FuzzTarget.h so that the regression test replays saved
// inputs through the same code.
#include <cstddef>
#include <cstdint>

#include "fuzz/JBIG2FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    varnfuzz::silenceErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    varnfuzz::runJBIG2(data, size);
    return 0;
}
