#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "base/gmem.h"

// Most objects built under the locks come from new, not from gmalloc: the
// test programs that refuse allocations replace it, so that the hook refuses
// those too (as the bad_alloc a real shortage would raise).
void *operator new(std::size_t size) {
    if (gmemHookRefuses()) {
        throw std::bad_alloc();
    }
    void *p = malloc(size ? size : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void operator delete(void *p) noexcept {
    free(p);
}

void operator delete(void *p, std::size_t) noexcept {
    free(p);
}

namespace varntest {

int refuseEachLockedAllocation(const std::function<void()> &op, const std::function<void()> &check,
                               const std::function<void()> &prepare) {
    const long maxRefusals = 100000;
    int refusals = 0;
    for (long n = 0; n < maxRefusals; ++n) {
        bool thrown = false;
        if (prepare) {
            prepare();
        }
        gmemFailAfter(n, true);
        {
            UncheckedAllocations unchecked;
            try {
                op();
            } catch (GMemException &) {
                thrown = true;
            } catch (std::bad_alloc &) {
                thrown = true;
            }
        }
        EXPECT_EQ(thrown, gmemFailureThrown()) << n;
        gmemFailAfter(-1, false);
        if (!thrown) {
            break;
        }
        ++refusals;
        check();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "after the refusal of locked allocation " << n;
            break;
        }
    }
    return refusals;
}

}  // namespace varntest
