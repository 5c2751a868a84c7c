#include "fonts/NameToCharCode.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fonts/NameToUnicodeTable.h"

namespace {

// The glyph-name table as the configuration loads it.
class GlyphNames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        names = new NameToCharCode();
        for (const NameToUnicodeEntry *e = nameToUnicodeTab; e->name; ++e) {
            names->add(e->name, e->u);
        }
    }
    static void TearDownTestSuite() {
        delete names;
        names = nullptr;
    }
    static NameToCharCode *names;
};

NameToCharCode *GlyphNames::names = nullptr;

}  // namespace

TEST(NameToCharCode, LookupOfAbsentNameIsZero) {
    NameToCharCode t;
    EXPECT_EQ(t.lookup("A"), 0u);
    t.add("A", 0x41);
    EXPECT_EQ(t.lookup("A"), 0x41u);
    EXPECT_EQ(t.lookup("a"), 0u);
    EXPECT_EQ(t.lookup(""), 0u);
}

TEST(NameToCharCode, AddReplacesTheValueOfAPresentName) {
    NameToCharCode t;
    t.add("bullet", 0x2022);
    t.add("bullet", 0xb7);
    EXPECT_EQ(t.lookup("bullet"), 0xb7u);
}

TEST(NameToCharCode, NamesSurviveRepeatedGrowth) {
    // 31 slots grow at the 16th add, then at every half-full point after.
    NameToCharCode t;
    for (int i = 0; i < 5000; ++i) {
        t.add(("g" + std::to_string(i)).c_str(), (unsigned int)i + 1);
    }
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(t.lookup(("g" + std::to_string(i)).c_str()), (unsigned int)i + 1) << i;
    }
    EXPECT_EQ(t.lookup("g5000"), 0u);
}

TEST(NameToCharCode, RepeatedAddsOfOneNameStillGrowAndKeepIt) {
    NameToCharCode t;
    for (int i = 0; i < 40; ++i) {
        t.add("same", (unsigned int)i);
    }
    t.add("other", 7);
    EXPECT_EQ(t.lookup("same"), 39u);
    EXPECT_EQ(t.lookup("other"), 7u);
}

TEST(NameToCharCode, CollidingNamesAreToldApart) {
    // With h = 17h + b, "ab" and "`s" hash alike in every table size.
    ASSERT_EQ(17 * 'a' + 'b', 17 * '`' + 's');
    NameToCharCode t;
    t.add("ab", 1);
    t.add("`s", 2);
    EXPECT_EQ(t.lookup("ab"), 1u);
    EXPECT_EQ(t.lookup("`s"), 2u);
    EXPECT_EQ(t.lookup("bQ"), 0u);  // same hash again, never added
}

TEST(NameToUnicodeTable, HasNoNameTwiceAndEndsWithANullName) {
    std::set<std::string> seen;
    int n = 0;
    for (const NameToUnicodeEntry *e = nameToUnicodeTab; e->name; ++e, ++n) {
        EXPECT_TRUE(seen.insert(e->name).second) << e->name;
    }
    EXPECT_EQ(n, nameToUnicodeTabLen);
    EXPECT_EQ(nameToUnicodeTab[nameToUnicodeTabLen].name, nullptr);
}

TEST_F(GlyphNames, OneCharacterNamesNameTheirOwnCharacter) {
    for (char c = '!'; c <= '~'; ++c) {
        char name[2] = {c, '\0'};
        EXPECT_EQ(names->lookup(name), c == '[' ? 0u : (unsigned int)c) << name;
    }
    EXPECT_EQ(names->lookup("bracketleft"), 0x5bu);
}

TEST_F(GlyphNames, GlyphListNames) {
    struct Case {
        const char *name;
        unsigned int u;
    };
    const Case cases[] = {
        {"space", 0x20},
        {"Euro", 0x20ac},
        {"euro", 0x20ac},
        {"afii10017", 0x410},
        {"Aacutesmall", 0xf7e1},
        {"ff", 0xfb00},
        {"Ohm", 0x2126},
        {"Omega", 0x2126},
        {"zukatakana", 0x30ba},
        {"quotesingle", 0x27},
        {"fi", 0xfb01},
        {"nbspace", 0xa0},
        {"copyrightsans", 0xa9},
        {"copyrightserif", 0xa9},
        {"registersans", 0xae},
        {"registerserif", 0xae},
        {"trademarksans", 0x2122},
        {"trademarkserif", 0x2122},
        {"copyright", 0xa9},
        {"Delta", 0x2206},
        {"dotlessi", 0x131},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(names->lookup(t.name), t.u) << t.name;
    }
}

TEST_F(GlyphNames, SequencesAndUnknownNamesAreAbsent) {
    // "dalethatafpatah" stands for two code points in the glyph list.
    for (const char *name : {"dalethatafpatah", "uni20AC", "a1", "g17", ".notdef", ""}) {
        EXPECT_EQ(names->lookup(name), 0u) << name;
    }
}

// A table sized for its adds holds the same names as one grown step by
// step; static names are stored without a copy, and a later add of such a
// name replaces only the value (the sanitizer builds catch a wrong free).
TEST(NameToCharCode, PresizedTableWithStaticNames) {
    NameToCharCode grown, sized(nameToUnicodeTabLen);
    for (const NameToUnicodeEntry *e = nameToUnicodeTab; e->name; ++e) {
        grown.add(e->name, e->u);
        sized.addStatic(e->name, e->u);
    }
    for (const NameToUnicodeEntry *e = nameToUnicodeTab; e->name; ++e) {
        ASSERT_EQ(grown.lookup(e->name), sized.lookup(e->name)) << e->name;
    }
    std::string copy = "Euro";
    sized.add(copy.c_str(), 0x1234);
    copy[0] = 'X';
    EXPECT_EQ(0x1234u, sized.lookup("Euro"));
    sized.add("not-in-the-table", 7);
    EXPECT_EQ(7u, sized.lookup("not-in-the-table"));
    EXPECT_EQ(0u, sized.lookup("Xuro"));
}
