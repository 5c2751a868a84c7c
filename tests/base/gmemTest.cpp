#include "base/gmem.h"

#include <pthread.h>

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "base/GMutex.h"

TEST(GMem, ZeroSizesGiveNull) {
    EXPECT_EQ(gmalloc(0), nullptr);
    EXPECT_EQ(gmallocn(0, -5), nullptr);  // the zero count is tested first
    EXPECT_EQ(gmalloc64(0), nullptr);
    EXPECT_EQ(gmallocn64(0, 8), nullptr);
}

TEST(GMem, ImpossibleSizesThrow) {
    EXPECT_THROW(gmalloc(-1), GMemException);
    EXPECT_THROW(grealloc(nullptr, -1), GMemException);
    EXPECT_THROW(gmallocn(1, 0), GMemException);
    EXPECT_THROW(gmallocn(-1, 4), GMemException);
    EXPECT_THROW(gmallocn(INT_MAX / 8, 8), GMemException);
    EXPECT_THROW(greallocn(nullptr, INT_MAX / 4, 4), GMemException);
    EXPECT_THROW(gmallocn64(-1, 8), GMemException);
    EXPECT_THROW(gmallocn64(2, UINT64_MAX / 2), GMemException);
}

TEST(GMem, LargestCountedRequestAllocates) {
    // One below the limit still fits in an int; allocate a smaller element
    // size so the test stays cheap.
    void *p = gmallocn(INT_MAX / 1024 - 1, 1024);
    ASSERT_NE(p, nullptr);
    gfree(p);
}

TEST(GMem, ReallocKeepsContentsAndFreesOnZero) {
    char *p = (char *)grealloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    memcpy(p, "0123456789abcdef", 16);
    p = (char *)greallocn(p, 8, 8);
    EXPECT_EQ(memcmp(p, "0123456789abcdef", 16), 0);
    EXPECT_EQ(greallocn(p, 0, 8), nullptr);
    gfree(nullptr);
}

TEST(GMem, CopyString) {
    char *s = copyString("varn");
    EXPECT_STREQ(s, "varn");
    gfree(s);
}

TEST(GMem, FailedResizeLeavesTheBlockWithTheCaller) {
    char *p = (char *)gmallocn(4, 4);
    memcpy(p, "keep", 5);
    EXPECT_THROW(greallocn(p, -1, 4), GMemException);
    EXPECT_THROW(greallocn(p, INT_MAX / 4, 4), GMemException);
    EXPECT_STREQ(p, "keep");
    gfree(p);
}

TEST(GMem, SixtyFourBitForms) {
    char *p = (char *)gmallocn64(3, 5);
    ASSERT_NE(p, nullptr);
    memset(p, 'x', 15);
    gfree(p);
}

TEST(GMemHook, RefusesTheAllocationAfterTheNextN) {
    gmemFailAfter(2, false);
    void *a = gmalloc(8);
    void *b = gmallocn(2, 8);
    EXPECT_FALSE(gmemFailureThrown());
    EXPECT_THROW(grealloc(a, 32), GMemException);
    EXPECT_TRUE(gmemFailureThrown());
    // Once only: the hook is spent.
    void *c = copyString("after");
    EXPECT_STREQ((char *)c, "after");
    gfree(c);
    gfree(b);
    gfree(a);  // the refused realloc left it alone
    gmemFailAfter(-1, false);
}

TEST(GMemHook, LockedOnlyCountsAllocationsUnderAGuard) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    gmemFailAfter(1, true);
    gfree(gmalloc(8));  // not under a lock: neither counted nor refused
    gfree(gmalloc(8));
    {
        GMutexLocker lock(&mutex);
        gfree(gmalloc(8));
        EXPECT_THROW(gmalloc64(8), GMemException);
    }
    // The guard released the mutex on the way out.
    EXPECT_EQ(pthread_mutex_trylock(&mutex), 0);
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(gmemLocksHeld(), 0);
    gmemFailAfter(-1, false);
}
