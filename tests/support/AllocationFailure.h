// Refusing allocations made under a lock, one after the other, to show that
// a GMemException leaves no mutex locked and no half-built state behind.
#ifndef VARN_TESTS_ALLOCATIONFAILURE_H
#define VARN_TESTS_ALLOCATIONFAILURE_H

#include <functional>

namespace varntest {

// Runs op with the n-th allocation (gmalloc or new) made while a
// GMutexLocker is held refused, for n = 0, 1, ... until op gets through
// without a refusal; after each refusal check() runs on the same objects
// (and must not fail or hang).  prepare, when given, runs before each op
// with nothing refused.  Returns the number of refusals.
//
// Objects have no destructors, so a refused allocation may leak what an
// interrupted parse had built: the leak checker looks away during op, while
// double frees and stale pointers still show.
int refuseEachLockedAllocation(const std::function<void()> &op, const std::function<void()> &check,
                               const std::function<void()> &prepare = nullptr);

// While one lives, the leak checker does not report what is allocated: an
// operation interrupted by a refusal may leak references to objects made
// before it ran (objects have no destructors), so a test that refuses
// allocations makes its documents and configurations under one.
class UncheckedAllocations {
  public:
    UncheckedAllocations();
    ~UncheckedAllocations();
    UncheckedAllocations(const UncheckedAllocations &) = delete;
    UncheckedAllocations &operator=(const UncheckedAllocations &) = delete;
};

}  // namespace varntest

#endif
