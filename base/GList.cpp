/*
 * Keeps untyped pointers in one block of size slots, of which the first length are in use. Adding
 * to a full block goes through expand, and del calls shrink once a whole growth step lies free.
 * Items are moved as plain pointers and never followed here; only a caller's comparator looks at
 * them.
 */
#include "base/GList.h"

#include <cstdlib>
#include <cstring>

#include "base/gmem.h"

static const int defaultCapacity = 8;

GList::GList() : GList(0) {}

GList::GList(int sizeA) {
    size = sizeA > 0 ? sizeA : defaultCapacity;
    items = (void **)gmallocn(size, sizeof(void *));
    length = 0;
    inc = 0;
}

GList::~GList() {
    gfree(items);
}

GList *GList::copy() {
    GList *list = new GList(length);
    if (length > 0) {
        memcpy(list->items, items, (size_t)length * sizeof(void *));
    }
    list->length = length;
    list->inc = inc;
    return list;
}

void GList::append(void *p) {
    if (length >= size) {
        expand();
    }
    items[length++] = p;
}

void GList::append(GList *list) {
    // Read before length changes, while list->items is read after expand, which may move the
    // block. Both matter when list is this list.
    int n = list->length;
    while (size - length < n) {
        expand();
    }
    if (n > 0) {
        // memmove, so that appending a list to itself is harmless.
        memmove(items + length, list->items, (size_t)n * sizeof(void *));
    }
    length += n;
}

void GList::insert(int i, void *p) {
    if (length >= size) {
        expand();
    }
    if (i < 0) {
        i = 0;
    }
    if (i > length) {
        i = length;
    }
    if (i < length) {
        memmove(items + i + 1, items + i, (size_t)(length - i) * sizeof(void *));
    }
    items[i] = p;
    ++length;
}

void *GList::del(int i) {
    void *p = items[i];
    if (i < length - 1) {
        memmove(items + i, items + i + 1, (size_t)(length - i - 1) * sizeof(void *));
    }
    --length;
    // With inc 0, a list of size 8 shrinks to 4 when its length drops to 4. At least the removed
    // step is free, so the remaining items still fit.
    if (size - length >= (inc > 0 ? inc : size / 2)) {
        shrink();
    }
    return p;
}

void GList::sort(int (*cmp)(const void *obj1, const void *obj2)) {
    sort(0, length, cmp);
}

void GList::sort(int first, int n, int (*cmp)(const void *ptr1, const void *ptr2)) {
    // Compares with length - n because first + n could overflow.
    if (first < 0 || n <= 1 || first > length - n) {
        return;
    }
    qsort(items + first, (size_t)n, sizeof(void *), cmp);
}

void GList::reverse() {
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        void *t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
}

void GList::reserve(int n) {
    if (n > size) {
        items = (void **)greallocn(items, n, sizeof(void *));
        size = n;
    }
}

void GList::expand() {
    int step = inc > 0 ? inc : size;
    // Tested before adding, since signed overflow is undefined.
    if (size > 0x7fffffff - step) {
        gMemError("Bogus memory allocation size");
    }
    items = (void **)greallocn(items, size + step, sizeof(void *));
    size += step;
}

void GList::shrink() {
    int newSize = size - (inc > 0 ? inc : size / 2);
    // A list keeps at least one slot so that items stays valid.
    if (newSize < 1) {
        return;
    }
    items = (void **)greallocn(items, newSize, sizeof(void *));
    size = newSize;
}
