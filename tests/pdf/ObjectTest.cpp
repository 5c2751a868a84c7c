/*
 * Pins down how one Object value is built, copied, fetched, printed and released. An Object is
 * filled by an init call, used, and given back with free, which returns it to the none kind. Two
 * ways of duplicating run through the tests: copy makes a second owner, which needs its own free,
 * while plain assignment only moves the handle, so just one of the two sides may be freed.
 * Strings, names, commands and streams are duplicated by copy, whereas arrays and dictionaries are
 * shared and reference counted. Adding a value to a container hands the payload over, so the
 * caller does not free it.
 */
#include "pdf/Object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"

namespace {

// The stream from open_memstream sets buf and len reliably only after a flush or close, so fclose
// has to come before the string is built. The buffer comes from malloc and is released with free.
std::string printed(Object *obj) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    obj->print(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Adds key = val to the dictionary of obj.
void put(Object *obj, const char *key, Object val) {
    // The dictionary gets a heap copy of the key, since callers pass literals. The payload of val
    // moves into the dictionary, which is why val is not freed here.
    obj->getDict()->add(copyString(key), &val);
}

Object makeInt(int i) {
    Object o;
    o.initInteger(i);
    return o;
}

Object makeName(const char *n) {
    Object o;
    o.initName(n);
    return o;
}

}  // namespace

TEST(Object, FreshObjectIsNone) {
    Object obj;
    EXPECT_TRUE(obj.isNone());
    EXPECT_STREQ(obj.getTypeName(), "none");
    obj.free();
    EXPECT_TRUE(obj.isNone());
}

// The name table is indexed by the kind's number, so a kind added or moved in the enum must be
// added or moved in the table too. With 14 kinds the indexes run from 0 to 13, and none is the
// last.
TEST(Object, TypeNamesFollowTheKindOrder) {
    const char *names[] = {"boolean",    "integer", "real", "string", "name",  "null", "array",
                           "dictionary", "stream",  "ref",  "cmd",    "error", "eof",  "none"};
    ASSERT_EQ(numObjTypes, 14);
    for (int i = 0; i < numObjTypes; ++i) {
        EXPECT_STREQ(objTypeNames[i], names[i]) << i;
    }
    EXPECT_EQ(objNone, 13);
}

TEST(Object, KindsAndPayloads) {
    Object o;
    EXPECT_TRUE(o.initBoolean(1)->isBoolean());
    EXPECT_EQ(o.getBoolean(), 1);
    EXPECT_STREQ(o.getTypeName(), "boolean");
    o.free();

    o.initInteger(-42);
    EXPECT_TRUE(o.isInteger());
    EXPECT_TRUE(o.isNumber());
    EXPECT_FALSE(o.isReal());
    EXPECT_EQ(o.getInteger(), -42);
    EXPECT_EQ(o.getNumber(), -42.0);
    o.free();

    o.initReal(2.5);
    EXPECT_TRUE(o.isReal());
    EXPECT_TRUE(o.isNumber());
    EXPECT_EQ(o.getNumber(), 2.5);
    o.free();

    o.initString(new GString("abc"));
    EXPECT_TRUE(o.isString());
    EXPECT_EQ(o.getString()->cmp("abc"), 0);
    o.free();

    o.initName("Type");
    EXPECT_TRUE(o.isName());
    EXPECT_TRUE(o.isName("Type"));
    EXPECT_FALSE(o.isName("Typ"));
    EXPECT_STREQ(o.getName(), "Type");
    o.free();

    o.initNull();
    EXPECT_TRUE(o.isNull());
    // Asking for a given name must test the kind first, because a null object has no name to
    // compare with.
    EXPECT_FALSE(o.isName("x"));
    o.free();

    o.initRef(12, 3);
    EXPECT_TRUE(o.isRef());
    EXPECT_EQ(o.getRefNum(), 12);
    EXPECT_EQ(o.getRefGen(), 3);
    EXPECT_EQ(o.getRef().num, 12);
    EXPECT_EQ(o.getRef().gen, 3);
    o.free();

    o.initCmd("BT");
    EXPECT_TRUE(o.isCmd());
    EXPECT_TRUE(o.isCmd("BT"));
    EXPECT_FALSE(o.isCmd("ET"));
    EXPECT_STREQ(o.getCmd(), "BT");
    o.free();

    EXPECT_TRUE(o.initError()->isError());
    EXPECT_TRUE(o.initEof()->isEof());
    o.free();
    EXPECT_TRUE(o.isNone());
}

TEST(Object, NameIsCopiedOnInit) {
    char buf[] = "Font";
    Object o;
    o.initName(buf);
    // If initName kept the caller's pointer, the name would now read "Xont".
    buf[0] = 'X';
    EXPECT_STREQ(o.getName(), "Font");
    o.free();
}

TEST(Object, CopyDuplicatesStringsNamesAndCommands) {
    Object s, n, c, sc, nc, cc;
    s.initString(new GString("one"));
    n.initName("N");
    c.initCmd("Tj");
    s.copy(&sc);
    n.copy(&nc);
    c.copy(&cc);
    EXPECT_NE(sc.getString(), s.getString());
    EXPECT_NE(nc.getName(), n.getName());
    EXPECT_NE(cc.getCmd(), c.getCmd());
    // Changing and then freeing the originals shows that the copies own their text: sc still reads
    // "one", not "one!".
    s.getString()->append("!");
    s.free();
    n.free();
    c.free();
    EXPECT_EQ(sc.getString()->cmp("one"), 0);
    EXPECT_STREQ(nc.getName(), "N");
    EXPECT_STREQ(cc.getCmd(), "Tj");
    sc.free();
    nc.free();
    cc.free();
}

// Commands of every length around the seven bytes an object holds in
// itself survive copies, moves and frees of the original (the sanitizer
// builds catch a stale or doubly freed copy).
TEST(Object, CommandsOfEveryLengthCopyAndFree) {
    // The lengths are 0, 1, 3, 7, 8 and 21. Seven is the longest command that fits inside the
    // object and eight the first that does not, so both storage forms and the border between them
    // are used.
    for (const char *cmd : {"", "q", "BDC", "abcdefg", "abcdefgh", "a-much-longer-command"}) {
        Object c, cc, moved;
        c.initCmd(cmd);
        c.copy(&cc);
        // Assignment duplicates no payload, so moved takes over what c held and c must not be
        // freed as well. The separate copy cc has to stay readable after moved is freed.
        moved = c;
        EXPECT_TRUE(moved.isCmd(cmd)) << cmd;
        moved.free();
        EXPECT_STREQ(cmd, cc.getCmd());
        EXPECT_TRUE(cc.isCmd(cmd)) << cmd;
        cc.free();
    }
}

// A dictionary key takes the name's bytes from the parser without a copy.
TEST(Object, TakeNameLeavesTheObjectNone) {
    Object n;
    n.initName("Key");
    // The caller now owns the bytes and releases them with gfree. Freeing n first would release
    // them twice if n still held the name.
    char *name = n.takeName();
    EXPECT_STREQ("Key", name);
    EXPECT_TRUE(n.isNone());
    n.free();
    gfree(name);
}

TEST(Object, CopyOfSimpleKindsKeepsValue) {
    Object in, out;
    in.initReal(-0.5);
    // copy returns its destination, so calls can be chained as they are with the init methods.
    EXPECT_EQ(in.copy(&out), &out);
    EXPECT_TRUE(out.isReal());
    EXPECT_EQ(out.getReal(), -0.5);
    in.initRef(4, 0);
    in.copy(&out);
    EXPECT_TRUE(out.isRef());
    EXPECT_EQ(out.getRefNum(), 4);
}

TEST(Object, CopiesShareOneDictionary) {
    Object a, b;
    a.initDict((XRef *)nullptr);
    a.copy(&b);
    ASSERT_EQ(a.getDict(), b.getDict());
    put(&b, "K", makeInt(1));
    // The entry went in through b and is counted through a, because both handles lead to the same
    // dictionary.
    EXPECT_EQ(a.getDict()->getLength(), 1);
    // The dictionary outlives the first Object freed.
    a.free();
    EXPECT_TRUE(a.isNone());
    Object v;
    b.getDict()->lookup("K", &v, 0);
    EXPECT_EQ(v.getInteger(), 1);
    b.free();
}

TEST(Object, InitDictFromExistingDictTakesAReference) {
    Object a, b;
    a.initDict((XRef *)nullptr);
    put(&a, "Type", makeName("Page"));
    b.initDict(a.getDict());
    // b holds a reference of its own, so this free only lowers the count and the dictionary stays
    // readable through b.
    a.free();
    EXPECT_TRUE(b.isDict("Page"));
    b.free();
}

TEST(Object, CopiesShareOneArray) {
    Object a, b;
    a.initArray(nullptr);
    a.copy(&b);
    Object i = makeInt(7);
    b.getArray()->add(&i);
    EXPECT_EQ(a.getArray()->getLength(), 1);
    // Here the copy is freed before the original, the reverse of the dictionary test. Neither
    // handle is special: the array lives until the last one goes.
    b.free();
    EXPECT_EQ(a.getArray()->getLength(), 1);
    a.free();
}

// free leaves the object in the none kind, so a second call finds nothing to release. That holds
// for an owned string as well as for a counted array.
TEST(Object, FreeTwiceIsHarmless) {
    Object o;
    o.initString(new GString("x"));
    o.free();
    o.free();
    EXPECT_TRUE(o.isNone());
    o.initArray(nullptr);
    o.free();
    o.free();
    EXPECT_TRUE(o.isNone());
}

// The one-argument form compares the whole /Type value. A dictionary without /Type does not match,
// "Pages" does not match "Page", and a bare name object /Page is not a dictionary at all.
TEST(Object, IsDictWithType) {
    Object d;
    d.initDict((XRef *)nullptr);
    EXPECT_TRUE(d.isDict());
    EXPECT_FALSE(d.isDict("Page"));
    put(&d, "Type", makeName("Page"));
    EXPECT_TRUE(d.isDict("Page"));
    EXPECT_FALSE(d.isDict("Pages"));
    d.free();
    Object n = makeName("Page");
    EXPECT_FALSE(n.isDict("Page"));
    n.free();
}

TEST(Object, FetchOfDirectValueIsACopy) {
    XRef xref(nullptr, 0);
    Object in, out;
    in.initName("Direct");
    in.fetch(&xref, &out, 0);
    EXPECT_TRUE(out.isName("Direct"));
    // Distinct pointers mean that a direct value is duplicated by fetch, so in and out each need a
    // free.
    EXPECT_NE(out.getName(), in.getName());
    in.free();
    out.free();
}

// Without a table there is nothing to look the number up in, so the reference itself is passed on.
TEST(Object, FetchOfReferenceWithoutTableIsTheReference) {
    Object in, out;
    in.initRef(3, 0);
    in.fetch(nullptr, &out, 0);
    EXPECT_TRUE(out.isRef());
    EXPECT_EQ(out.getRefNum(), 3);
}

TEST(Object, FetchOfMissingObjectIsNullWithoutReport) {
    varntest::ErrorCollector errors;
    XRef xref(nullptr, 0);
    Object in, out;
    in.initRef(1, 0);
    EXPECT_EQ(in.fetch(&xref, &out, 0), &out);
    EXPECT_TRUE(out.isNull());
    // A reference to an object the table lacks counts as null, not as an error, so nothing may be
    // reported.
    EXPECT_EQ(errors.count(), 0);
}

TEST(Object, FetchAtTheRecursionLimitIsNull) {
    XRef xref(nullptr, 0);
    Object in, out;
    in.initRef(1, 0);
    in.fetch(&xref, &out, objectRecursionLimit);
    EXPECT_TRUE(out.isNull());
    out.free();
    in.fetch(&xref, &out, objectRecursionLimit + 100);
    EXPECT_TRUE(out.isNull());
    // Only references are cut off: a direct value still copies at any depth.
    in.initInteger(5);
    in.fetch(&xref, &out, objectRecursionLimit);
    EXPECT_EQ(out.getInteger(), 5);
}

TEST(Object, StreamCopyIsIndependentAndFreeDeletesIt) {
    static char data[] = "hello";
    Object dict;
    dict.initDict((XRef *)nullptr);
    Object s;
    // The stream takes over dict, so dict is not freed here. The arguments 0 and 5 select all five
    // letters of data.
    s.initStream(new MemStream(data, 0, 5, &dict));
    EXPECT_TRUE(s.isStream());
    Object c;
    s.copy(&c);
    ASSERT_TRUE(c.isStream());
    EXPECT_NE(c.getStream(), s.getStream());
    s.getStream()->reset();
    c.getStream()->reset();
    EXPECT_EQ(s.getStream()->getChar(), 'h');
    EXPECT_EQ(s.getStream()->getChar(), 'e');
    EXPECT_EQ(c.getStream()->getChar(), 'h');
    s.free();
    // The copy keeps its own read position: s had read 'h' and 'e' while c had read only 'h', so c
    // goes on with 'e' even after s is deleted.
    EXPECT_EQ(c.getStream()->getChar(), 'e');
    c.free();
}

TEST(Object, PrintEachKind) {
    struct Case {
        Object obj;
        const char *text;
    };
    std::vector<Case> cases;
    Object o;
    // Each element takes a plain struct copy of o, and with it the payload. The next init
    // therefore overwrites o without a free, and only the elements are freed in the loop below.
    cases.push_back({*o.initBoolean(1), "true"});
    cases.push_back({*o.initBoolean(0), "false"});
    cases.push_back({*o.initInteger(-17), "-17"});
    cases.push_back({*o.initReal(0.25), "0.25"});
    cases.push_back({*o.initReal(1e20), "1e+20"});
    // The inner parenthesis is printed unescaped, so the output is for reading and cannot always
    // be parsed back.
    cases.push_back({*o.initString(new GString("a(b")), "(a(b)"});
    cases.push_back({*o.initName("Name"), "/Name"});
    cases.push_back({*o.initNull(), "null"});
    cases.push_back({*o.initRef(5, 2), "5 2 R"});
    cases.push_back({*o.initCmd("Tj"), "Tj"});
    cases.push_back({*o.initError(), "<error>"});
    cases.push_back({*o.initEof(), "<EOF>"});
    Object none;
    cases.push_back({none, "<none>"});
    for (Case &c : cases) {
        EXPECT_EQ(printed(&c.obj), c.text);
        c.obj.free();
    }
}

TEST(Object, PrintDictionaryInInsertionOrder) {
    Object d;
    d.initDict((XRef *)nullptr);
    put(&d, "Type", makeName("Page"));
    put(&d, "Count", makeInt(3));
    EXPECT_EQ(printed(&d), "<< /Type /Page /Count 3 >>");
    d.free();
    d.initDict((XRef *)nullptr);
    EXPECT_EQ(printed(&d), "<< >>");
    d.free();
}

TEST(Object, PrintArrayAndNestedValuesUnresolved) {
    Object a, inner, d;
    a.initArray(nullptr);
    EXPECT_EQ(printed(&a), "[]");
    Object v = makeInt(1);
    a.getArray()->add(&v);
    // v can be filled again without a free because add took its previous payload. The reference
    // must appear as "2 0 R", since printing does not look it up.
    v.initRef(2, 0);
    a.getArray()->add(&v);
    inner.initArray(nullptr);
    v.initString(new GString("s"));
    inner.getArray()->add(&v);
    a.getArray()->add(&inner);
    d.initDict((XRef *)nullptr);
    put(&d, "K", makeName("V"));
    a.getArray()->add(&d);
    EXPECT_EQ(printed(&a), "[1 2 0 R [(s)] << /K /V >>]");
    // The array owns the nested array and the dictionary by now, so this one free releases the
    // whole tree.
    a.free();
}

TEST(Object, PrintStream) {
    static char data[] = "x";
    Object dict;
    dict.initDict((XRef *)nullptr);
    Object s;
    s.initStream(new MemStream(data, 0, 1, &dict));
    EXPECT_EQ(printed(&s), "<stream>");
    s.free();
}

TEST(Object, PrintOfVeryDeepNestingStops) {
    // Built through the API, nesting is not bounded by the parser; printing
    // descends only so far.
    const int depth = objectRecursionLimit + 100;
    Object outer;
    outer.initArray(nullptr);
    Object cur;
    // cur shares the array of outer. In each round next moves into the current array, held keeps a
    // second reference to it, and cur steps down by taking over held. Freeing cur drops only the
    // extra reference, as the parent still holds the array.
    outer.copy(&cur);
    for (int i = 0; i < depth; ++i) {
        Object next, held;
        next.initArray(nullptr);
        next.copy(&held);
        cur.getArray()->add(&next);
        cur.free();
        cur = held;
    }
    cur.free();
    std::string text = printed(&outer);
    size_t opens = std::count(text.begin(), text.end(), '[');
    size_t closes = std::count(text.begin(), text.end(), ']');
    // Levels 0 up to and including the limit are printed, hence the extra one. Arrays that were
    // opened are still closed, so the brackets balance.
    EXPECT_EQ(opens, (size_t)objectRecursionLimit + 1);
    EXPECT_EQ(closes, opens);
    outer.free();
}

TEST(Object, MemCheckPrintsNothing) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    Object::memCheck(f);
    fclose(f);
    EXPECT_EQ(len, 0u);
    free(buf);
}

// Copies and frees of Objects that share one dictionary and one array race
// on the reference counts; with atomic counts nothing is lost, which the
// sanitizer build checks (a lost increment frees too early, a lost
// decrement leaks).
TEST(Object, ReferenceCountsAcrossThreads) {
    Object d, a;
    d.initDict((XRef *)nullptr);
    put(&d, "Key", makeInt(99));
    a.initArray(nullptr);
    Object e = makeInt(1);
    a.getArray()->add(&e);

    const int nThreads = 8;
    const int nRounds = 20000;
    // Each thread hands half of its copies to the next thread to free, so
    // the count moves up and down on different threads.
    std::vector<std::vector<Object>> handOff(nThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. Each thread
        // appends only to its own list, and the outer vector was sized beforehand, so the lists
        // need no lock.
        threads.emplace_back([&, t]() {
            std::vector<Object> &mine = handOff[t];
            for (int i = 0; i < nRounds; ++i) {
                Object c1, c2;
                d.copy(&c1);
                a.copy(&c2);
                if (i % 2) {
                    mine.push_back(c1);
                    mine.push_back(c2);
                } else {
                    c1.free();
                    c2.free();
                }
            }
        });
    }
    // All lists must be complete before another thread walks them, so the first group is joined
    // before the second starts.
    for (std::thread &th : threads) {
        th.join();
    }
    threads.clear();
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([&, t]() {
            // Thread 0 frees the list of thread 1, and so on round to thread 7, which frees list
            // 0. Each list is thus freed exactly once: 10000 odd rounds with two copies make 20000
            // objects.
            for (Object &o : handOff[(t + 1) % nThreads]) {
                o.free();
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    Object v;
    d.getDict()->lookup("Key", &v, 0);
    EXPECT_EQ(v.getInteger(), 99);
    EXPECT_EQ(a.getArray()->getLength(), 1);
    d.free();
    a.free();
}
