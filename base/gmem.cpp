/*
 * Wraps the C allocator so that a failed request leaves by exception through gMemError. The array
 * variants check the element count first and then hand the product to the plain functions, which
 * ask the test hook before they call malloc or realloc. The hook's state is thread-local, so
 * arming it on one thread leaves the others alone.
 */
#include "base/gmem.h"

#include <climits>
#include <cstdlib>
#include <cstring>

void gMemError(const char *msg) {
    (void)msg;
    throw GMemException();
}

namespace {

thread_local int locksHeld = 0;
thread_local long failCountdown = -1;  // armed while >= 0
thread_local bool failLockedOnly = false;
thread_local bool failThrown = false;

inline void countAllocation() {
    if (gmemHookRefuses()) {
        gMemError("Allocation refused by the test hook");
    }
}

}  // namespace

bool gmemHookRefuses() {
    // The decrement comes last, so allocations skipped by failLockedOnly do not use up the
    // countdown. Armed with n = 2, two allocations pass, the third finds 0 and is refused, and the
    // countdown ends at -1, which disarms the hook.
    if (__builtin_expect(failCountdown >= 0, 0) && (!failLockedOnly || locksHeld > 0) &&
        failCountdown-- == 0) {
        failThrown = true;
        return true;
    }
    return false;
}

void gmemFailAfter(long n, bool lockedOnly) {
    failCountdown = n < 0 ? -1 : n;
    failLockedOnly = lockedOnly;
    failThrown = false;
}

bool gmemFailureThrown() {
    return failThrown;
}

void gmemNoteLock(int delta) {
    locksHeld += delta;
}

int gmemLocksHeld() {
    return locksHeld;
}

void *gmalloc(int size) {
    if (size < 0) {
        gMemError("Invalid memory allocation size");
    }
    if (size == 0) {
        return nullptr;
    }
    countAllocation();
    void *p = malloc((size_t)size);
    if (!p) {
        gMemError("Out of memory");
    }
    return p;
}

void *grealloc(void *p, int size) {
    if (size < 0) {
        gMemError("Invalid memory allocation size");
    }
    if (size == 0) {
        free(p);
        return nullptr;
    }
    // A throw from here on leaves p allocated and unchanged, so the caller still owns it.
    countAllocation();
    void *q = p ? realloc(p, (size_t)size) : malloc((size_t)size);
    if (!q) {
        gMemError("Out of memory");
    }
    return q;
}

static void checkCount(int n, int size) {
    // Testing size first keeps the division from dividing by zero. With size 8 the quotient is
    // 268435455, so the largest count accepted is 268435454 and n * size fits an int.
    if (size <= 0 || n < 0 || n >= INT_MAX / size) {
        gMemError("Bogus memory allocation size");
    }
}

void *gmallocn(int n, int size) {
    if (n == 0) {
        return nullptr;
    }
    checkCount(n, size);
    return gmalloc(n * size);
}

void *greallocn(void *p, int n, int size) {
    if (n == 0) {
        free(p);
        return nullptr;
    }
    checkCount(n, size);
    return grealloc(p, n * size);
}

void *gmalloc64(uint64_t size) {
    if (size == 0) {
        return nullptr;
    }
    countAllocation();
    // The comparison matters only where size_t is narrower than 64 bits: the cast would cut the
    // size down.
    void *p = size > SIZE_MAX ? nullptr : malloc((size_t)size);
    if (!p) {
        gMemError("Out of memory");
    }
    return p;
}

void *gmallocn64(int n, uint64_t size) {
    if (n == 0) {
        return nullptr;
    }
    if (n < 0 || size == 0 || (uint64_t)n >= UINT64_MAX / size) {
        gMemError("Bogus memory allocation size");
    }
    return gmalloc64((uint64_t)n * size);
}

void gfree(void *p) {
    free(p);
}

char *copyString(const char *s) {
    size_t n = strlen(s);
    // The terminating NUL needs one more byte, and n + 1 must still fit an int.
    if (n >= (size_t)INT_MAX) {
        gMemError("Bogus memory allocation size");
    }
    char *p = (char *)gmalloc((int)n + 1);
    memcpy(p, s, n + 1);
    return p;
}
