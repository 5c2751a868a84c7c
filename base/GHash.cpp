/*
 * Maps GString keys to pointers or ints in a table of chained buckets that grows once it holds as
 * many entries as chains. Lookup, replacement and removal go through find, which returns the
 * bucket along with its chain index, and removal passes both to unlink. Keys are stored by pointer
 * and deleted by the table only when deleteKeys is set; values are not freed. Iterators live on
 * the heap and point straight into the chains, so the table must not be changed while one is in
 * use.
 */
#include "base/GHash.h"

#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"

struct GHashBucket {
    GString *key;
    // Nothing records which member was stored, so an entry added as an int must be read back
    // through the int methods.
    union {
        void *p;
        int i;
    } val;
    GHashBucket *next;
};

struct GHashIter {
    int h;
    GHashBucket *p;
};

// Sizes run 7, 15, 31 and so on, as expand doubles and adds one.
static const int initialBuckets = 7;

GHash::GHash(int deleteKeysA) {
    deleteKeys = deleteKeysA;
    size = initialBuckets;
    len = 0;
    tab = (GHashBucket **)gmallocn(size, sizeof(GHashBucket *));
    memset(tab, 0, (size_t)size * sizeof(GHashBucket *));
}

GHash::~GHash() {
    for (int h = 0; h < size; ++h) {
        while (GHashBucket *p = tab[h]) {
            tab[h] = p->next;
            if (deleteKeys) {
                delete p->key;
            }
            gfree(p);
        }
    }
    gfree(tab);
}

void GHash::add(GString *key, void *val) {
    // Growth must come before hash, whose result depends on size. The eighth entry takes the table
    // from 7 chains to 15.
    if (len >= size) {
        expand();
    }
    GHashBucket *p = (GHashBucket *)gmalloc(sizeof(GHashBucket));
    // No search is made for an equal key, so a second add keeps both entries. Which one find meets
    // first can change, because expand reverses entries that stay in one chain. Use replace to
    // keep one entry per key.
    p->key = key;
    p->val.p = val;
    int h = hash(key);
    p->next = tab[h];
    tab[h] = p;
    ++len;
}

void GHash::add(GString *key, int val) {
    if (len >= size) {
        expand();
    }
    GHashBucket *p = (GHashBucket *)gmalloc(sizeof(GHashBucket));
    p->key = key;
    // Clears the whole union first, as an int may fill only part of it.
    p->val.p = nullptr;
    p->val.i = val;
    int h = hash(key);
    p->next = tab[h];
    tab[h] = p;
    ++len;
}

void GHash::replace(GString *key, void *val) {
    int h;
    GHashBucket *p = find(key, &h);
    if (!p) {
        add(key, val);
        return;
    }
    p->val.p = val;
    // The entry keeps its old key, so an owning table deletes the new one, unless both are the
    // same object. The caller gives up the key either way.
    if (deleteKeys && key != p->key) {
        delete key;
    }
}

void GHash::replace(GString *key, int val) {
    int h;
    GHashBucket *p = find(key, &h);
    if (!p) {
        add(key, val);
        return;
    }
    p->val.p = nullptr;
    p->val.i = val;
    if (deleteKeys && key != p->key) {
        delete key;
    }
}

void *GHash::lookup(GString *key) {
    int h;
    GHashBucket *p = find(key, &h);
    // A stored null and a missing key look the same to the caller.
    return p ? p->val.p : nullptr;
}

int GHash::lookupInt(GString *key) {
    int h;
    GHashBucket *p = find(key, &h);
    return p ? p->val.i : 0;
}

void *GHash::lookup(const char *key) {
    int h;
    GHashBucket *p = find(key, &h);
    return p ? p->val.p : nullptr;
}

int GHash::lookupInt(const char *key) {
    int h;
    GHashBucket *p = find(key, &h);
    return p ? p->val.i : 0;
}

void *GHash::remove(GString *key) {
    int h;
    GHashBucket *p = find(key, &h);
    if (!p) {
        return nullptr;
    }
    // Read before the bucket is freed. The value goes back to the caller, while an owned key is
    // deleted in unlink.
    void *val = p->val.p;
    gfree(unlink(p, h));
    return val;
}

int GHash::removeInt(GString *key) {
    int h;
    GHashBucket *p = find(key, &h);
    if (!p) {
        return 0;
    }
    int val = p->val.i;
    gfree(unlink(p, h));
    return val;
}

void *GHash::remove(const char *key) {
    int h;
    GHashBucket *p = find(key, &h);
    if (!p) {
        return nullptr;
    }
    void *val = p->val.p;
    gfree(unlink(p, h));
    return val;
}

int GHash::removeInt(const char *key) {
    int h;
    GHashBucket *p = find(key, &h);
    if (!p) {
        return 0;
    }
    int val = p->val.i;
    gfree(unlink(p, h));
    return val;
}

// Starting at chain -1 makes the first advance step to chain 0. A loop that stops early must call
// killIter.
void GHash::startIter(GHashIter **iter) {
    *iter = (GHashIter *)gmalloc(sizeof(GHashIter));
    (*iter)->h = -1;
    (*iter)->p = nullptr;
}

int GHash::getNext(GHashIter **iter, GString **key, void **val) {
    GHashBucket *p = advance(iter);
    if (!p) {
        return 0;
    }
    *key = p->key;
    *val = p->val.p;
    return 1;
}

int GHash::getNext(GHashIter **iter, GString **key, int *val) {
    GHashBucket *p = advance(iter);
    if (!p) {
        return 0;
    }
    *key = p->key;
    *val = p->val.i;
    return 1;
}

void GHash::killIter(GHashIter **iter) {
    gfree(*iter);
    *iter = nullptr;
}

// Moves the iterator to the next entry; at the end the iterator is released.
GHashBucket *GHash::advance(GHashIter **iter) {
    // Lets getNext be called again after the end, when the iterator is already null.
    if (!*iter) {
        return nullptr;
    }
    GHashIter *it = *iter;
    if (it->p) {
        it->p = it->p->next;
    }
    while (!it->p) {
        if (++it->h >= size) {
            killIter(iter);
            return nullptr;
        }
        it->p = tab[it->h];
    }
    return it->p;
}

void GHash::expand() {
    int oldSize = size;
    GHashBucket **oldTab = tab;
    // The largest size allowed to grow is 1073741823, which gives 2147483647, the greatest int.
    if (oldSize > (0x7fffffff - 1) / 2) {
        gMemError("Bogus memory allocation size");
    }
    int newSize = 2 * oldSize + 1;
    GHashBucket **newTab = (GHashBucket **)gmallocn(newSize, sizeof(GHashBucket *));
    memset(newTab, 0, (size_t)newSize * sizeof(GHashBucket *));
    // hash reads size, so the new size must be in place before entries are moved.
    size = newSize;
    tab = newTab;
    for (int h = 0; h < oldSize; ++h) {
        while (GHashBucket *p = oldTab[h]) {
            oldTab[h] = p->next;
            int h2 = hash(p->key);
            p->next = tab[h2];
            tab[h2] = p;
        }
    }
    gfree(oldTab);
}

GHashBucket *GHash::find(GString *key, int *h) {
    *h = hash(key);
    for (GHashBucket *p = tab[*h]; p; p = p->next) {
        if (!p->key->cmp(key)) {
            return p;
        }
    }
    return nullptr;
}

GHashBucket *GHash::find(const char *key, int *h) {
    *h = hash(key);
    for (GHashBucket *p = tab[*h]; p; p = p->next) {
        if (!p->key->cmp(key)) {
            return p;
        }
    }
    return nullptr;
}

// Takes bucket out of chain h, deleting its key when the table owns it.
GHashBucket *GHash::unlink(GHashBucket *bucket, int h) {
    // Walking the links instead of the buckets treats the head like any other entry. The bucket
    // must be in chain h, or the walk runs off its end.
    GHashBucket **q = &tab[h];
    while (*q != bucket) {
        q = &(*q)->next;
    }
    *q = bucket->next;
    if (deleteKeys) {
        delete bucket->key;
    }
    --len;
    return bucket;
}

int GHash::hash(GString *key) {
    unsigned int h = 0;
    const char *s = key->getChars();
    for (int i = 0, n = key->getLength(); i < n; ++i) {
        // Unsigned arithmetic wraps on long keys. "AB" gives 65 * 17 + 66 = 1171, which is chain 2
        // of 7.
        h = h * 17 + (unsigned char)s[i];
    }
    return (int)(h % (unsigned int)size);
}

// Must agree with the GString version, or C string lookups would search the wrong chain. It stops
// at the first NUL, so it suits only keys without one.
int GHash::hash(const char *key) {
    unsigned int h = 0;
    for (const char *s = key; *s; ++s) {
        h = h * 17 + (unsigned char)*s;
    }
    return (int)(h % (unsigned int)size);
}
