// Kept apart from AllocationFailure.cpp, whose replacement operator new a
// test that only silences the leak checker should not link in.
#include "support/AllocationFailure.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace varntest {

UncheckedAllocations::UncheckedAllocations() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
}

UncheckedAllocations::~UncheckedAllocations() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

}  // namespace varntest
