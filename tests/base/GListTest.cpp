/*
 * Checks the GList pointer array against the expected order of its items after appending,
 * inserting, deleting, copying, sorting and reversing. Small integers stand in for pointers, so
 * nothing has to be allocated or freed, and items() reads a list back as integers to compare it
 * with a vector. The growth test applies the same edits to a list and a vector side by side.
 */
#include "base/GList.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Items are small integers cast to pointers; the list never dereferences them.
void *item(intptr_t i) {
    return (void *)i;
}

std::vector<intptr_t> items(GList *list) {
    std::vector<intptr_t> v;
    for (int i = 0; i < list->getLength(); ++i) {
        v.push_back((intptr_t)list->get(i));
    }
    return v;
}

// The sort passes the addresses of two array slots, so one dereference is needed to reach the item
// itself. Comparing instead of subtracting avoids narrowing a wide difference to int.
int compareItems(const void *a, const void *b) {
    intptr_t x = (intptr_t) * (void *const *)a;
    intptr_t y = (intptr_t) * (void *const *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

TEST(GList, AppendGetDel) {
    GList list;
    EXPECT_EQ(list.getLength(), 0);
    for (int i = 0; i < 5; ++i) {
        list.append(item(i));
    }
    EXPECT_EQ(items(&list), (std::vector<intptr_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.del(1), item(1));
    // After the first removal the list is 0, 2, 3, 4, so index 3 is the last item.
    EXPECT_EQ(list.del(3), item(4));
    EXPECT_EQ(list.del(0), item(0));
    EXPECT_EQ(items(&list), (std::vector<intptr_t>{2, 3}));
}

TEST(GList, Insert) {
    GList list;
    list.insert(0, item(2));
    list.insert(0, item(0));
    list.insert(1, item(1));
    // An index equal to the length, here 3, appends.
    list.insert(3, item(3));
    list.insert(-4, item(-1));  // a negative index means the front
    EXPECT_EQ(items(&list), (std::vector<intptr_t>{-1, 0, 1, 2, 3}));
}

TEST(GList, GrowsAndShrinksThroughManyItems) {
    // Each step size exercises a different grow/shrink rule; the sanitizer
    // build catches any slot written outside the array.
    for (int inc : {0, 1, 3, 50}) {
        for (int initial : {0, 1, 2, 8}) {
            GList list(initial);
            list.setAllocIncr(inc);
            std::vector<intptr_t> expected;
            for (int i = 0; i < 300; ++i) {
                list.append(item(i));
                expected.push_back(i);
                if (i % 7 == 0) {
                    // The item goes in after the append, so i / 2 is within the list: at i = 7, -7
                    // is inserted at index 3.
                    list.insert(i / 2, item(-i));
                    expected.insert(expected.begin() + i / 2, -i);
                }
            }
            ASSERT_EQ(items(&list), expected);
            while (list.getLength() > 0) {
                // A third of the way in leaves items to move on both sides; at lengths 1 and 2 it
                // becomes index 0, which covers the front and the last item.
                int k = list.getLength() / 3;
                ASSERT_EQ(list.del(k), item(expected[k]));
                expected.erase(expected.begin() + k);
            }
            // An emptied list is still usable.
            list.append(item(9));
            EXPECT_EQ(items(&list), (std::vector<intptr_t>{9}));
        }
    }
}

TEST(GList, AppendList) {
    GList a, b;
    for (int i = 0; i < 20; ++i) {
        a.append(item(i));
    }
    b.append(item(100));
    b.append(&a);
    EXPECT_EQ(b.getLength(), 21);
    EXPECT_EQ(b.get(0), item(100));
    EXPECT_EQ(b.get(20), item(19));
    // Appending a list to itself doubles it.
    a.append(&a);
    // The source grows while it is being read, so exactly the original 20 items must be copied,
    // once.
    ASSERT_EQ(a.getLength(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(a.get(i), item(i % 20));
    }
}

TEST(GList, CopyIsShallowAndIndependent) {
    GList list;
    list.setAllocIncr(2);
    for (int i = 0; i < 10; ++i) {
        list.append(item(i));
    }
    std::unique_ptr<GList> copy(list.copy());
    EXPECT_EQ(items(copy.get()), items(&list));
    // One list grows and the other shrinks, so a shared array or length would show in the counts
    // below.
    copy->append(item(10));
    list.del(0);
    EXPECT_EQ(copy->getLength(), 11);
    EXPECT_EQ(list.getLength(), 9);

    GList empty;
    std::unique_ptr<GList> emptyCopy(empty.copy());
    EXPECT_EQ(emptyCopy->getLength(), 0);
    emptyCopy->append(item(1));
    EXPECT_EQ(emptyCopy->getLength(), 1);
}

TEST(GList, Sort) {
    const intptr_t values[] = {5, 3, 9, 1, 7, 2, 8};
    GList list;
    for (intptr_t v : values) {
        list.append(item(v));
    }
    // The arguments are a start index and a count: 9, 1, 7, 2 at indexes 2 to 5 become 1, 2, 7, 9,
    // while 5, 3 and 8 stay put.
    list.sort(2, 4, &compareItems);
    EXPECT_EQ(items(&list), (std::vector<intptr_t>{5, 3, 1, 2, 7, 9, 8}));
    list.sort(&compareItems);
    EXPECT_EQ(items(&list), (std::vector<intptr_t>{1, 2, 3, 5, 7, 8, 9}));
    GList empty;
    empty.sort(&compareItems);
    EXPECT_EQ(empty.getLength(), 0);
}

TEST(GList, Reverse) {
    // Odd lengths have a middle item that stays in place, even ones do not; 0 and 1 leave nothing
    // to swap.
    for (int n : {0, 1, 2, 5, 8}) {
        GList list;
        std::vector<intptr_t> expected;
        for (int i = 0; i < n; ++i) {
            list.append(item(i));
            expected.insert(expected.begin(), i);
        }
        list.reverse();
        EXPECT_EQ(items(&list), expected) << n << " items";
    }
}
