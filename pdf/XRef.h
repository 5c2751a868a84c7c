// The cross-reference table of one document: where every indirect object
// lives, and how it is fetched.
//
// For now the table is empty: every fetch gives a null object.  Reading the
// table from a file comes with the cross-reference reader.
#ifndef VARN_XREF_H
#define VARN_XREF_H

#include "pdf/Object.h"

class BaseStream;

class XRef {
  public:
    XRef(BaseStream *strA, int repair);
    ~XRef();

    XRef(const XRef &) = delete;
    XRef &operator=(const XRef &) = delete;

    // Resolves (num, gen) into obj, which the caller owns and frees, and
    // returns obj; a null object when the object cannot be had or recursion
    // has reached objectRecursionLimit.
    Object *fetch(int num, int gen, Object *obj, int recursion);

    int getNumObjects() { return size; }

    // The largest object number that has an entry, or -1.
    int getMaxObjNum() { return maxObjNum; }

  private:
    BaseStream *str;  // not owned
    int size;
    int maxObjNum;
};

#endif
