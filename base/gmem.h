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

#endif
