// Allocation functions used everywhere instead of the C allocator.  Sizes are
// ints and element counts are checked for overflow; every failure throws
// GMemException, so no function here ever returns null for a non-zero request.
#ifndef VARN_GMEM_H
#define VARN_GMEM_H

#include <cstddef>
#include <cstdint>

class GMemException {
  public:
    GMemException() {}
};

// Throws GMemException; msg only names the failed check.
[[noreturn]] void gMemError(const char *msg);

void *gmalloc(int size);
void *grealloc(void *p, int size);
void *gmallocn(int n, int size);
void *greallocn(void *p, int n, int size);
void *gmalloc64(uint64_t size);
void *gmallocn64(int n, uint64_t size);
void gfree(void *p);
char *copyString(const char *s);

// A test hook, off unless a test arms it: on the calling thread, the
// allocation after the next n ones throws GMemException, once; with
// lockedOnly only allocations made while a GMutexLocker is held count (and
// fail).  A negative n disarms it.  Armed or not, it costs one thread-local
// test per allocation.
void gmemFailAfter(long n, bool lockedOnly);
// Whether the armed failure has been thrown.
bool gmemFailureThrown();
// Counts one allocation for the hook; true when it is the one to refuse.
// The allocators here call it; a test's own operator new may too.
bool gmemHookRefuses();

// Kept up by GMutexLocker for the hook: how many guards the calling thread
// holds.
void gmemNoteLock(int delta);
int gmemLocksHeld();

#endif
