/*
 * Grows a sequence of elements by doubling and hands out single ones, either resolved through the
 * stored table or as they stand. add takes the content over by plain assignment, and the
 * destructor frees it again.
 */
#include "pdf/Array.h"

#include <climits>

Array::Array(XRef *xrefA) : xref(xrefA), elems(nullptr), size(0), length(0), ref(1) {}

Array::~Array() {
    for (int i = 0; i < length; ++i) {
        elems[i].free();
    }
    gfree(elems);
}

void Array::add(Object *elem) {
    if (length == size) {
        // Doubling a larger size would overflow int.
        if (size > INT_MAX / 2) {
            gMemError("Integer overflow in Array::add()");
        }
        int newSize = size == 0 ? 8 : 2 * size;
        elems = (Object *)greallocn(elems, newSize, sizeof(Object));
        size = newSize;
    }
    elems[length] = *elem;
    ++length;
}

Object *Array::get(int i, Object *obj, int recursion) {
    if (i < 0 || i >= length) {
        return obj->initNull();
    }
    return elems[i].fetch(xref, obj, recursion);
}

Object *Array::getNF(int i, Object *obj) {
    if (i < 0 || i >= length) {
        return obj->initNull();
    }
    return elems[i].copy(obj);
}
