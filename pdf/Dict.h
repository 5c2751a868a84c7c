// A PDF dictionary: reference-counted name-to-Object map that keeps its
// entries in insertion order and finds them through chained hashing.
#ifndef VARN_DICT_H
#define VARN_DICT_H

#include <atomic>

#include "pdf/Object.h"

class XRef;

struct DictEntry {
    char *key;        // owned
    Object val;       // owned
    DictEntry *next;  // next entry of the same hash chain
};

class Dict {
  public:
    // An empty dictionary with room for 8 entries and one reference.
    Dict(XRef *xrefA);

    // Frees every key and value.
    ~Dict();

    Dict(const Dict &) = delete;
    Dict &operator=(const Dict &) = delete;

    int getLength() { return length; }

    // Takes key (allocated with gmalloc/copyString) and val over.  A key that
    // is already present keeps its place and gets the new value.
    void add(char *key, Object *val);

    // True when /Type is directly (not through a reference) the name type.
    int is(const char *type);

    // The value of key with a reference resolved through the dictionary's
    // table; a null object when the key is absent.  Returns obj.
    Object *lookup(const char *key, Object *obj, int recursion);

    // A copy of the value of key as stored; a null object when absent.
    Object *lookupNF(const char *key, Object *obj);

    // Entry i in insertion order, 0 <= i < getLength().  The key stays owned
    // by the dictionary; out of range, the key is null and the value null.
    char *getKey(int i);
    Object *getVal(int i, Object *obj);
    Object *getValNF(int i, Object *obj);

  private:
    friend class Object;

    // Only Object::copy, Object::initDict(Dict*) and Object::free change the
    // count.  decRef returns the count left.
    void incRef() { ref.fetch_add(1, std::memory_order_relaxed); }
    long long decRef() { return ref.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    static unsigned int hash(const char *key);
    int chainIndex(const char *key) const;
    DictEntry *find(const char *key);
    void expand();

    XRef *xref;                  // the table used to resolve references
    DictEntry *entries;          // in insertion order, owned
    DictEntry **hashTab;         // 2 * size - 1 chain heads into entries
    int size;                    // capacity of entries
    int length;                  // number of entries in use
    std::atomic<long long> ref;  // reference count
};

#endif
