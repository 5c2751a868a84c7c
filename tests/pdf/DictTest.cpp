/*
 * Checks how Dict stores, replaces and finds entries. Entries keep the order in which their keys
 * were first added and can be reached by index or by key. add() takes over both the key string and
 * the value, while the lookups fill an object that the caller frees. lookup and getVal resolve
 * references through the XRef given to the constructor; lookupNF and getValNF return them as they
 * are.
 */
#include "pdf/Dict.h"

#include <string>

#include <gtest/gtest.h>

#include "pdf/XRef.h"
#include "support/ErrorCollector.h"

namespace {

// The key is a fresh copy because the dictionary frees it, and o is not freed here because its
// value now belongs to the dictionary.
void addInt(Dict *d, const std::string &key, int i) {
    Object o;
    o.initInteger(i);
    d->add(copyString(key.c_str()), &o);
}

int lookupInt(Dict *d, const std::string &key) {
    Object o;
    d->lookup(key.c_str(), &o, 0);
    // -1 stands for a missing key or a value that is not an integer, so no test may store -1 and
    // expect to tell the difference.
    int v = o.isInteger() ? o.getInteger() : -1;
    o.free();
    return v;
}

}  // namespace

TEST(Dict, RepeatedKeyKeepsFirstPlaceWithLastValue) {
    Dict d(nullptr);
    addInt(&d, "A", 1);
    addInt(&d, "B", 2);
    Object s;
    s.initString(new GString("second"));
    d.add(copyString("A"), &s);  // the old value and the passed key are freed
    ASSERT_EQ(d.getLength(), 2);
    EXPECT_STREQ(d.getKey(0), "A");
    EXPECT_STREQ(d.getKey(1), "B");
    Object v;
    d.getValNF(0, &v);
    ASSERT_TRUE(v.isString());
    EXPECT_EQ(v.getString()->cmp("second"), 0);
    v.free();
}

TEST(Dict, ManyKeysSurviveGrowthInInsertionOrder) {
    Dict d(nullptr);
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        addInt(&d, "K" + std::to_string(i), i);
    }
    ASSERT_EQ(d.getLength(), n);
    for (int i = 0; i < n; ++i) {
        std::string key = "K" + std::to_string(i);
        ASSERT_STREQ(d.getKey(i), key.c_str());
        EXPECT_EQ(lookupInt(&d, key), i);
    }
    // Replacing after growth still finds the entry in its chain.
    addInt(&d, "K500", -5);
    EXPECT_EQ(d.getLength(), n);
    EXPECT_EQ(lookupInt(&d, "K500"), -5);
    EXPECT_STREQ(d.getKey(500), "K500");
}

TEST(Dict, KeysAreComparedAsWholeStrings) {
    Dict d(nullptr);
    addInt(&d, "Type", 1);
    addInt(&d, "Typ", 2);
    addInt(&d, "", 3);
    EXPECT_EQ(lookupInt(&d, "Type"), 1);
    EXPECT_EQ(lookupInt(&d, "Typ"), 2);
    EXPECT_EQ(lookupInt(&d, ""), 3);
    // "T" is a prefix of two stored keys but not a key itself, so it must not be found.
    EXPECT_EQ(lookupInt(&d, "T"), -1);
}

TEST(Dict, MissingKeyGivesNullWithoutReport) {
    varntest::ErrorCollector errors;
    // The collector above has to exist before the lookups, or a report would go unseen.
    Dict d(nullptr);
    Object o;
    EXPECT_TRUE(d.lookup("Nope", &o, 0)->isNull());
    EXPECT_TRUE(d.lookupNF("Nope", &o)->isNull());
    EXPECT_EQ(errors.count(), 0);
}

TEST(Dict, IndexedAccessOutOfRangeIsNull) {
    Dict d(nullptr);
    addInt(&d, "A", 1);
    Object o;
    EXPECT_EQ(d.getKey(1), nullptr);
    EXPECT_EQ(d.getKey(-1), nullptr);
    EXPECT_TRUE(d.getVal(1, &o)->isNull());
    EXPECT_TRUE(d.getValNF(-1, &o)->isNull());
    EXPECT_EQ(d.getVal(0, &o)->getInteger(), 1);
}

TEST(Dict, IsLooksAtADirectTypeNameOnly) {
    struct Case {
        const char *what;
        Object type;  // objNone: no /Type entry
        int isPage;
    };
    Object page, pages, ref, str, none;
    page.initName("Page");
    pages.initName("Pages");
    ref.initRef(4, 0);
    str.initString(new GString("Page"));
    Case cases[] = {
        {"name Page", page, true},   {"name Pages", pages, false}, {"reference", ref, false},
        {"string Page", str, false}, {"no entry", none, false},
    };
    for (Case &c : cases) {
        Dict d(nullptr);
        // An untouched Object has type objNone, which here means leaving /Type out altogether.
        if (!c.type.isNone()) {
            d.add(copyString("Type"), &c.type);
        }
        EXPECT_EQ(d.is("Page"), c.isPage) << c.what;
    }
}

TEST(Dict, LookupResolvesThroughTheTableAndLookupNFDoesNot) {
    XRef xref(nullptr, 0);
    Dict d(&xref);
    Object r;
    r.initRef(3, 0);
    d.add(copyString("Length"), &r);
    Object o;
    d.lookupNF("Length", &o);
    EXPECT_TRUE(o.isRef());
    // Object 3 is not in the table: a null object, not the reference.
    EXPECT_TRUE(d.lookup("Length", &o, 0)->isNull());
    EXPECT_TRUE(d.getVal(0, &o)->isNull());
    EXPECT_TRUE(d.getValNF(0, &o)->isRef());
}

TEST(Dict, CopiedValuesAreIndependent) {
    Dict *d = new Dict(nullptr);
    Object n;
    n.initName("Helvetica");
    d->add(copyString("BaseFont"), &n);
    Object c;
    d->lookup("BaseFont", &c, 0);
    // The dictionary goes away first, so the name checked below must be the copy's own memory.
    delete d;
    EXPECT_TRUE(c.isName("Helvetica"));
    c.free();
}
