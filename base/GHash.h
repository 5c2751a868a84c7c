// String-keyed chained hash table with pointer or integer values.  Values are
// never freed by the table; keys are deleted with their entries only when the
// table owns them (deleteKeys).
#ifndef VARN_GHASH_H
#define VARN_GHASH_H

class GString;
struct GHashBucket;
struct GHashIter;

class GHash {
  public:
    GHash(int deleteKeysA = 0);
    ~GHash();

    GHash(const GHash &) = delete;
    GHash &operator=(const GHash &) = delete;

    // No duplicate test: the newest entry of a key is found first.
    void add(GString *key, void *val);
    void add(GString *key, int val);
    // Overwrites the value of an existing entry (deleting the key passed in
    // when the table owns its keys), else adds.
    void replace(GString *key, void *val);
    void replace(GString *key, int val);

    void *lookup(GString *key);
    int lookupInt(GString *key);
    void *lookup(const char *key);
    int lookupInt(const char *key);

    // Remove the first matching entry; the key passed in is never deleted.
    void *remove(GString *key);
    int removeInt(GString *key);
    void *remove(const char *key);
    int removeInt(const char *key);

    int getLength() { return len; }

    void startIter(GHashIter **iter);
    int getNext(GHashIter **iter, GString **key, void **val);
    int getNext(GHashIter **iter, GString **key, int *val);
    void killIter(GHashIter **iter);

  private:
    void expand();
    GHashBucket *find(GString *key, int *h);
    GHashBucket *find(const char *key, int *h);
    GHashBucket *unlink(GHashBucket *bucket, int h);
    int hash(GString *key);
    int hash(const char *key);
    GHashBucket *advance(GHashIter **iter);

    int deleteKeys;
    int size;
    int len;
    GHashBucket **tab;
};

#endif
