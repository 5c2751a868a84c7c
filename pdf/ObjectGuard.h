// Frees Objects when the scope that holds them ends, also when an allocation
// fails (GMemException) between filling them and their explicit free().
// Object::free() is harmless when repeated, so code that frees its Objects
// itself keeps doing so; the guard only covers the paths it does not.
//
//   Object obj;
//   ObjectGuard objGuard(&obj);
//   dict->lookup("W", &obj, 0);  // anything below may throw
//
// Do not guard an Object whose contents are handed over (Dict::add and the
// like take them over without a copy).
#ifndef VARN_OBJECTGUARD_H
#define VARN_OBJECTGUARD_H

#include "pdf/Object.h"

class ObjectGuard {
  public:
    explicit ObjectGuard(Object *a, Object *b = nullptr, Object *c = nullptr)
        : objs{a, b, c}, array(nullptr), arrayLen(0) {}
    // n Objects starting at arrayA.
    ObjectGuard(Object *arrayA, int n)
        : objs{nullptr, nullptr, nullptr}, array(arrayA), arrayLen(n) {}
    ~ObjectGuard() {
        for (Object *obj : objs) {
            if (obj) {
                obj->free();
            }
        }
        for (int i = 0; i < arrayLen; ++i) {
            array[i].free();
        }
    }

    ObjectGuard(const ObjectGuard &) = delete;
    ObjectGuard &operator=(const ObjectGuard &) = delete;

  private:
    Object *objs[3];
    Object *array;
    int arrayLen;
};

#endif
