/*
 * Stores key/value pairs in one growing array and finds them through a hash table whose chains
 * link the array's own elements. add looks the key up first, so a key occurs only once, and calls
 * expand when the array is full. Access by key goes through find, access by index reads the array
 * directly, and the value getters of both kinds yield a null object on a miss.
 */
#include "pdf/Dict.h"

#include <climits>
#include <cstring>

static const int initialDictSize = 8;

Dict::Dict(XRef *xrefA) : xref(xrefA), size(initialDictSize), length(0), ref(1) {
    entries = (DictEntry *)gmallocn(size, sizeof(DictEntry));
    hashTab = (DictEntry **)gmallocn(2 * size - 1, sizeof(DictEntry *));
    memset(hashTab, 0, (size_t)(2 * size - 1) * sizeof(DictEntry *));
}

Dict::~Dict() {
    for (int i = 0; i < length; ++i) {
        gfree(entries[i].key);
        entries[i].val.free();
    }
    gfree(entries);
    gfree(hashTab);
}

// The unsigned sum simply wraps for long keys. For example, "AB" gives 17 * 65 + 66 = 1171, and
// chainIndex maps that to chain 1 of the 15 heads used at capacity 8.
unsigned int Dict::hash(const char *key) {
    unsigned int h = 0;
    for (const unsigned char *p = (const unsigned char *)key; *p; ++p) {
        h = 17 * h + *p;
    }
    return h;
}

int Dict::chainIndex(const char *key) const {
    return (int)(hash(key) % (unsigned int)(2 * size - 1));
}

DictEntry *Dict::find(const char *key) {
    for (DictEntry *e = hashTab[chainIndex(key)]; e; e = e->next) {
        if (!strcmp(e->key, key)) {
            return e;
        }
    }
    return nullptr;
}

// Doubles the capacity.  Reallocating entries moves them, so every chain is
// rebuilt from scratch, in insertion order.
void Dict::expand() {
    // Keeps 2 * newSize - 1, which is 4 * size - 1, within an int.
    if (size > INT_MAX / 4) {
        gMemError("Integer overflow in Dict::expand()");
    }
    int newSize = 2 * size;
    // The new heads are obtained first: once entries has moved, the old chains point at the former
    // array, so no step that can fail may follow.
    DictEntry **newTab = (DictEntry **)gmallocn(2 * newSize - 1, sizeof(DictEntry *));
    try {
        entries = (DictEntry *)greallocn(entries, newSize, sizeof(DictEntry));
    } catch (GMemException &) {
        gfree(newTab);
        throw;
    }
    gfree(hashTab);
    hashTab = newTab;
    size = newSize;
    memset(hashTab, 0, (size_t)(2 * size - 1) * sizeof(DictEntry *));
    for (int i = 0; i < length; ++i) {
        int h = chainIndex(entries[i].key);
        entries[i].next = hashTab[h];
        hashTab[h] = &entries[i];
    }
}

void Dict::add(char *key, Object *val) {
    DictEntry *e = find(key);
    if (e) {
        e->val.free();
        e->val = *val;
        // The entry keeps its first key, so the duplicate handed over is freed here.
        gfree(key);
        return;
    }
    if (length == size) {
        expand();
    }
    // Taken only after expand, which can move the array.
    e = &entries[length];
    e->key = key;
    e->val = *val;
    int h = chainIndex(key);
    e->next = hashTab[h];
    hashTab[h] = e;
    ++length;
}

int Dict::is(const char *type) {
    DictEntry *e = find("Type");
    return e && e->val.isName(type);
}

Object *Dict::lookup(const char *key, Object *obj, int recursion) {
    DictEntry *e = find(key);
    if (!e) {
        return obj->initNull();
    }
    return e->val.fetch(xref, obj, recursion);
}

Object *Dict::lookupNF(const char *key, Object *obj) {
    DictEntry *e = find(key);
    if (!e) {
        return obj->initNull();
    }
    return e->val.copy(obj);
}

char *Dict::getKey(int i) {
    if (i < 0 || i >= length) {
        return nullptr;
    }
    return entries[i].key;
}

Object *Dict::getVal(int i, Object *obj) {
    if (i < 0 || i >= length) {
        return obj->initNull();
    }
    return entries[i].val.fetch(xref, obj, 0);
}

Object *Dict::getValNF(int i, Object *obj) {
    if (i < 0 || i >= length) {
        return obj->initNull();
    }
    return entries[i].val.copy(obj);
}
