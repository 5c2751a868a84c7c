// libFuzzer entry point of the XML reader, the XFA scanner and the picture
// clause formatters; the body lives in XFAFuzzTarget.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/XFAFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    varnfuzz::silenceErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    varnfuzz::runXFA(data, size);
    return 0;
}
