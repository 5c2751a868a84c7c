#include "pdf/XRef.h"

XRef::XRef(BaseStream *strA, int /*repair*/) : str(strA), size(0), maxObjNum(-1) {}

XRef::~XRef() {}

// The table has no entries yet, so nothing can be had.
Object *XRef::fetch(int /*num*/, int /*gen*/, Object *obj, int /*recursion*/) {
    return obj->initNull();
}
