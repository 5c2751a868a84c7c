// libFuzzer entry point for the JPEG 2000 decoder; the body lives in
// JPXFuzzTarget.h so that the tests replay inputs through the same code.
#include <cstddef>
#include <cstdint>

#include "fuzz/JPXFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    varnfuzz::silenceErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    varnfuzz::runJPX(data, size);
    return 0;
}
