/*
 * Builds arrays by hand and checks the order of elements, reads outside the range, references and
 * the lifetime of copied strings. Elements are added from local objects and read back into others,
 * either resolved through the cross-reference table or as stored.
 */
#include "pdf/Array.h"

#include <gtest/gtest.h>

#include "pdf/XRef.h"
#include "support/ErrorCollector.h"

namespace {

void addInt(Array *a, int i) {
    Object o;
    o.initInteger(i);
    a->add(&o);
}

}  // namespace

TEST(Array, AddKeepsOrderThroughGrowth) {
    Array a(nullptr);
    EXPECT_EQ(a.getLength(), 0);
    // 8, then doubling: cross several capacity steps.
    for (int i = 0; i < 100; ++i) {
        addInt(&a, i * 3);
    }
    ASSERT_EQ(a.getLength(), 100);
    for (int i = 0; i < 100; ++i) {
        Object o;
        a.getNF(i, &o);
        ASSERT_TRUE(o.isInteger());
        EXPECT_EQ(o.getInteger(), i * 3);
    }
}

TEST(Array, OutOfRangeGivesNullWithoutReport) {
    varntest::ErrorCollector errors;
    Array a(nullptr);
    Object o;
    EXPECT_TRUE(a.get(0, &o, 0)->isNull());
    addInt(&a, 1);
    // With one element in the array, 1 is the first index past the end; the huge values guard
    // against a range check made after index arithmetic.
    for (int i : {-1, 1, 2, 1 << 30, -(1 << 30)}) {
        EXPECT_TRUE(a.get(i, &o, 0)->isNull()) << i;
        EXPECT_TRUE(a.getNF(i, &o)->isNull()) << i;
    }
    EXPECT_EQ(errors.count(), 0);
}

TEST(Array, GetResolvesReferencesAndGetNFDoesNot) {
    XRef xref(nullptr, 0);
    Array a(&xref);
    Object r;
    r.initRef(7, 0);
    a.add(&r);
    Object o;
    a.getNF(0, &o);
    EXPECT_TRUE(o.isRef());
    EXPECT_EQ(o.getRefNum(), 7);
    // The table has no object 7.
    EXPECT_TRUE(a.get(0, &o, 0)->isNull());
}

TEST(Array, ElementsAreOwnedAndCopiedOut) {
    Array *a = new Array(nullptr);
    Object s;
    s.initString(new GString("kept"));
    a->add(&s);
    Object c;
    a->get(0, &c, 0);
    // Different pointers show that the read duplicated the string, so c must stay readable after
    // the array is deleted and needs its own free.
    EXPECT_NE(c.getString(), s.getString());
    delete a;
    EXPECT_EQ(c.getString()->cmp("kept"), 0);
    c.free();
}
