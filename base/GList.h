// Growable array of untyped pointers.  The list never owns its items: owners
// delete the items first, then the list.
#ifndef VARN_GLIST_H
#define VARN_GLIST_H

#include <algorithm>

class GList {
  public:
    // Capacity 8.
    GList();
    // Capacity sizeA, or 8 when sizeA is 0.
    GList(int sizeA);
    ~GList();

    GList(const GList &) = delete;
    GList &operator=(const GList &) = delete;

    int getLength() { return length; }
    // Callers keep 0 <= i < length.
    void *get(int i) { return items[i]; }

    // A new list with the same items in the same order (shallow).
    GList *copy();

    void append(void *p);
    // Appends every item of list (shallow).
    void append(GList *list);
    // A negative i is taken as 0; callers keep i <= length.
    void insert(int i, void *p);
    // Removes and returns item i.
    void *del(int i);

    // qsort of the item slots: cmp receives pointers to the item pointers.
    void sort(int (*cmp)(const void *obj1, const void *obj2));
    void sort(int first, int n, int (*cmp)(const void *ptr1, const void *ptr2));
    // Stable sort of items [first, first + n) by less(item1, item2); the
    // comparison inlines, where sort pays a call per comparison.  The same
    // order as sort for a comparator that agrees with less.
    template <class Less>
    void stableSort(int first, int n, Less less) {
        if (first < 0 || n <= 1 || first > length - n) {
            return;
        }
        std::stable_sort(items + first, items + first + n, less);
    }
    template <class Less>
    void stableSort(Less less) {
        stableSort(0, length, less);
    }
    void reverse();

    // Makes room for n items in all, so that appending up to n grows the
    // list at most once.
    void reserve(int n);

    // Growth step: 0 doubles when growing and halves when shrinking; a
    // positive value grows and shrinks by exactly that many slots.
    void setAllocIncr(int incA) { inc = incA; }

  private:
    void expand();
    void shrink();

    void **items;
    int size;
    int length;
    int inc;
};

#endif
