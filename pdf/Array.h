// A PDF array: a growable, reference-counted sequence of Objects that
// remembers the cross-reference table through which its references resolve.
#ifndef VARN_ARRAY_H
#define VARN_ARRAY_H

#include <atomic>

#include "pdf/Object.h"

class XRef;

class Array {
  public:
    // An empty array with one reference.
    Array(XRef *xrefA);

    // Frees every element.
    ~Array();

    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;

    int getLength() { return length; }

    // Takes elem over: the caller must not free it afterwards.
    void add(Object *elem);

    // Element i with a reference resolved through the array's table; a null
    // object when i is out of range.  Returns obj.
    Object *get(int i, Object *obj, int recursion);

    // A copy of element i as stored; a null object when i is out of range.
    Object *getNF(int i, Object *obj);

  private:
    friend class Object;

    // Only Object::copy and Object::free change the count.  decRef returns
    // the count left.
    void incRef() { ref.fetch_add(1, std::memory_order_relaxed); }
    long long decRef() { return ref.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    XRef *xref;                  // the table used to resolve references
    Object *elems;               // array of elements, owned
    int size;                    // capacity of elems
    int length;                  // number of elements in use
    std::atomic<long long> ref;  // reference count
};

#endif
