/*
 * Drives the GHash string table through adding, lookup, replacement, removal, growth and
 * iteration, with both pointer and int values. The helpers turn a table into something comparable:
 * entries() walks an iterator to its end and copies out keys and values, and keys() joins the keys
 * into one string. As iteration follows the buckets, these results show where entries sit, so
 * several expectations depend on the hash, the bucket counts and the order within a chain. A table
 * built with 1 takes over its keys, which are therefore passed as new objects; one built with 0
 * leaves them to the caller.
 */
#include "base/GHash.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"

namespace {

struct Entry {
    std::string key;
    int val;
    // Lets EXPECT_EQ compare whole vectors of entries, so that a key, a value and their order are
    // checked at once.
    bool operator==(const Entry &o) const { return key == o.key && val == o.val; }
};

// gtest finds this operator through the argument's namespace and prints a failed comparison as
// key=value.
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << e.key << "=" << e.val;
}

// Every entry in iteration order, which is bucket order.
std::vector<Entry> entries(GHash *h) {
    std::vector<Entry> v;
    GHashIter *iter;
    GString *key;
    int val;
    h->startIter(&iter);
    while (h->getNext(&iter, &key, &val)) {
        // The explicit length keeps a key whole even if it holds a nul byte.
        v.push_back({std::string(key->getChars(), (size_t)key->getLength()), val});
    }
    // Running off the end sets the iterator to null, so no killIter is needed here.
    EXPECT_EQ(iter, nullptr);
    return v;
}

std::string keys(GHash *h) {
    std::string s;
    for (const Entry &e : entries(h)) {
        s += e.key;
    }
    return s;
}

// One-letter keys hash to their own byte, so the iteration order shows the
// bucket count: "a" is 97, which is bucket 6 of 7, 7 of 15 and 4 of 31.
void addLetters(GHash *h, char from, char to) {
    for (char c = from; c <= to; ++c) {
        h->add(new GString(std::string(1, c).c_str()), (int)c);
    }
}

}  // namespace

TEST(GHash, AddAndLookup) {
    GHash h(1);
    int x = 1, y = 2;
    h.add(new GString("alpha"), &x);
    h.add(new GString("beta"), &y);
    // Probes for lookup stay on the stack because the table does not take them over.
    GString alpha("alpha"), gamma("gamma");
    EXPECT_EQ(h.lookup(&alpha), &x);
    EXPECT_EQ(h.lookup("beta"), &y);
    EXPECT_EQ(h.lookup(&gamma), nullptr);
    EXPECT_EQ(h.lookup("gamma"), nullptr);
    EXPECT_EQ(h.lookup(""), nullptr);
    EXPECT_EQ(h.getLength(), 2);

    GHash ints(1);
    ints.add(new GString("one"), 1);
    ints.add(new GString("minus"), -7);
    GString minus("minus");
    EXPECT_EQ(ints.lookupInt("one"), 1);
    EXPECT_EQ(ints.lookupInt(&minus), -7);
    // A missing key gives 0, the same answer as a stored 0, so the int calls alone cannot tell the
    // two apart.
    EXPECT_EQ(ints.lookupInt("two"), 0);
}

TEST(GHash, ExpandsWhenEntriesReachBuckets) {
    GHash h(1);
    addLetters(&h, 'a', 'g');
    // "b" is 98, a multiple of 7, so it lands in bucket 0 and "a" comes last in bucket 6.
    EXPECT_EQ(keys(&h), "bcdefga");  // still 7 buckets with 7 entries
    addLetters(&h, 'h', 'h');
    EXPECT_EQ(keys(&h), "abcdefgh");  // the 8th add expanded to 15 first
    addLetters(&h, 'i', 'o');
    // With 15 buckets "i" (105) falls in bucket 0 and "o" (111) in bucket 6, just ahead of "a" in
    // bucket 7.
    EXPECT_EQ(keys(&h), "ijklmnoabcdefgh");  // 15 entries in 15 buckets
    addLetters(&h, 'p', 'p');
    EXPECT_EQ(keys(&h), "abcdefghijklmnop");  // 31 buckets
    for (char c = 'a'; c <= 'p'; ++c) {
        EXPECT_EQ(h.lookupInt(std::string(1, c).c_str()), c);
    }
}

TEST(GHash, DuplicateKeysNewestFirstUntilExpansion) {
    GHash h(1);
    h.add(new GString("k"), 1);
    h.add(new GString("k"), 2);
    EXPECT_EQ(h.getLength(), 2);
    EXPECT_EQ(h.lookupInt("k"), 2);
    EXPECT_EQ(entries(&h), (std::vector<Entry>{{"k", 2}, {"k", 1}}));

    // Expansion pushes each chain's entries onto the new chains head first,
    // which reverses the two duplicates.
    addLetters(&h, 'a', 'f');
    EXPECT_EQ(h.getLength(), 8);
    EXPECT_EQ(h.lookupInt("k"), 1);

    GString k("k");
    // Removal takes the first match in the chain, here the value 1, and uncovers the other
    // duplicate.
    EXPECT_EQ(h.removeInt(&k), 1);
    EXPECT_EQ(h.lookupInt("k"), 2);
    EXPECT_EQ(h.removeInt("k"), 2);
    EXPECT_EQ(h.lookupInt("k"), 0);
    EXPECT_EQ(h.removeInt("k"), 0);
    // Eight entries less the two duplicates leave the six letters; the failed removal before this
    // must not lower the count.
    EXPECT_EQ(h.getLength(), 6);
}

TEST(GHash, ReplaceKeepsTheStoredKey) {
    GHash h(1);
    GString *stored = new GString("x");
    h.add(stored, 1);
    h.replace(new GString("x"), 5);  // the new key object is deleted
    EXPECT_EQ(h.getLength(), 1);
    EXPECT_EQ(h.lookupInt("x"), 5);
    GHashIter *iter;
    GString *key;
    int val;
    h.startIter(&iter);
    ASSERT_TRUE(h.getNext(&iter, &key, &val));
    // The addresses are compared, not the text: replace changes the value and keeps the first key
    // object.
    EXPECT_EQ(key, stored);
    // The walk stopped after one entry, so the iterator is still live and has to be ended by hand.
    h.killIter(&iter);
    EXPECT_EQ(iter, nullptr);

    // Replacing with the stored key object itself must not delete it.
    h.replace(stored, 6);
    EXPECT_EQ(h.lookupInt("x"), 6);

    // An absent key is added.
    h.replace(new GString("y"), 7);
    EXPECT_EQ(h.lookupInt("y"), 7);
    EXPECT_EQ(h.getLength(), 2);

    int a = 0, b = 0;
    GHash p(1);
    p.replace(new GString("z"), &a);
    p.replace(new GString("z"), &b);
    EXPECT_EQ(p.lookup("z"), &b);
    EXPECT_EQ(p.getLength(), 1);
}

TEST(GHash, TableWithoutKeyOwnershipLeavesKeysAlone) {
    // Keys on the stack would be corrupted by a delete, so replace, removal and the destructor
    // must all leave them alone.
    GString k1("k"), k2("k"), k3("other");
    {
        GHash h(0);
        h.add(&k1, 1);
        h.replace(&k2, 2);
        h.add(&k3, 3);
        EXPECT_EQ(h.lookupInt("k"), 2);
        EXPECT_EQ(h.removeInt(&k3), 3);
    }
    // The keys are still intact after the table is gone.
    EXPECT_STREQ(k1.getChars(), "k");
    EXPECT_STREQ(k2.getChars(), "k");
    EXPECT_STREQ(k3.getChars(), "other");
}

TEST(GHash, RemoveDeletesOnlyTheStoredKey) {
    GHash h(1);
    int v = 3;
    h.add(new GString("key"), &v);
    GString probe("key");
    EXPECT_EQ(h.remove(&probe), &v);
    // The probe equals the stored key but is another object, and it must survive the removal.
    EXPECT_STREQ(probe.getChars(), "key");
    EXPECT_EQ(h.remove("key"), nullptr);
    h.add(new GString("key"), &v);
    EXPECT_EQ(h.remove("key"), &v);
    EXPECT_EQ(h.getLength(), 0);
}

TEST(GHash, KeysWithNulAreFoundOnlyByStringObjects) {
    GHash h(1);
    // The length 3 is needed because a plain C string would end at the nul. The C string "a" must
    // not match on the shared prefix.
    h.add(new GString("a\0b", 3), 1);
    GString full("a\0b", 3), shortKey("a");
    EXPECT_EQ(h.lookupInt(&full), 1);
    EXPECT_EQ(h.lookupInt("a"), 0);
    EXPECT_EQ(h.lookupInt(&shortKey), 0);
}

TEST(GHash, EmptyKeyIsInBucketZero) {
    GHash h(1);
    h.add(new GString("a"), 1);  // bucket 6
    h.add(new GString(""), 2);   // bucket 0
    h.add(new GString("b"), 3);  // bucket 0, ahead of ""
    EXPECT_EQ(entries(&h), (std::vector<Entry>{{"b", 3}, {"", 2}, {"a", 1}}));
    EXPECT_EQ(h.lookupInt(""), 2);
}

TEST(GHash, IterationEnds) {
    GHash empty(0);
    GHashIter *iter;
    GString *key;
    void *val;
    empty.startIter(&iter);
    EXPECT_FALSE(empty.getNext(&iter, &key, &val));
    EXPECT_EQ(iter, nullptr);
    // A finished iterator is null, and asking again must return false once more instead of
    // following it.
    EXPECT_FALSE(empty.getNext(&iter, &key, &val));
    EXPECT_EQ(iter, nullptr);

    GHash h(1);
    int x;
    h.add(new GString("only"), &x);
    h.startIter(&iter);
    ASSERT_TRUE(h.getNext(&iter, &key, &val));
    EXPECT_EQ(val, &x);
    EXPECT_FALSE(h.getNext(&iter, &key, &val));
    EXPECT_EQ(iter, nullptr);
    EXPECT_FALSE(h.getNext(&iter, &key, &val));
}

TEST(GHash, ManyEntries) {
    GHash h(1);
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        h.add(GString::format("key{0:d}", i), i);
    }
    EXPECT_EQ(h.getLength(), n);
    std::vector<int> seen(n, 0);
    for (const Entry &e : entries(&h)) {
        // The value names the key it was added with, so a pair mixed up while the table grew shows
        // here.
        ASSERT_EQ(e.key, "key" + std::to_string(e.val));
        ++seen[e.val];
    }
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(seen[i], 1) << i;
    }
    for (int i = 0; i < n; i += 2) {
        // format() returns a new string that the caller owns; this one is just a probe, so the
        // unique_ptr frees it.
        std::unique_ptr<GString> k(GString::format("key{0:d}", i));
        ASSERT_EQ(h.removeInt(k.get()), i);
    }
    // key0 holds 0, which is also the answer for a missing key, so it is this count that proves
    // its removal.
    EXPECT_EQ(h.getLength(), n / 2);
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<GString> k(GString::format("key{0:d}", i));
        ASSERT_EQ(h.lookupInt(k.get()), i % 2 ? i : 0);
    }
}
