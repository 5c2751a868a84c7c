/*
 * Checks the widths, metrics and substitution rows of the standard fonts. The BuiltinFontWidths
 * tests build small tables from local data, while the others work on the global builtinFonts rows,
 * whose widths pointers are usable only between initBuiltinFontTables and freeBuiltinFontTables.
 * The fixture makes that pair of calls around each of its tests, and its width helper finds a row
 * by font name and then asks that row's table for the glyph. The last test makes the calls itself,
 * because the building and freeing are what it checks.
 */
#include "fonts/BuiltinFont.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fonts/BuiltinFontTables.h"
#include "fonts/FontEncodingTables.h"

namespace {

class BuiltinFonts : public ::testing::Test {
  protected:
    void SetUp() override { initBuiltinFontTables(); }
    void TearDown() override { freeBuiltinFontTables(); }

    // Never returns null: an unknown name records a failure and yields the first row, so callers
    // can dereference the result and the test runs on to its end.
    static BuiltinFontEntry *font(const char *name) {
        for (BuiltinFontEntry &f : builtinFonts) {
            if (!strcmp(f.name, name)) {
                return &f;
            }
        }
        ADD_FAILURE() << "no standard font " << name;
        return &builtinFonts[0];
    }

    static int width(const char *fontName, const char *glyph) {
        // The start value matches no width expected here, so a lookup that reports success without
        // storing a width shows up as 65535. The int result leaves -1 free to mean "not listed",
        // which an unsigned short could not hold.
        unsigned short w = 0xffff;
        if (!font(fontName)->widths->getWidth(glyph, &w)) {
            return -1;
        }
        return w;
    }
};

}  // namespace

TEST(BuiltinFontWidths, ChainsRowsThatShareABucket) {
    // Three rows in three buckets, with "ab" and "`s" hashing alike.
    BuiltinFontWidth rows[] = {{"ab", 100, nullptr}, {"`s", 200, nullptr}, {"x", 300, nullptr}};
    // The table is handed a pointer to the rows, which are declared first and so outlive it.
    BuiltinFontWidths w(rows, 3);
    unsigned short v = 0;
    EXPECT_EQ(w.getWidth("ab", &v), 1);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(w.getWidth("`s", &v), 1);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(w.getWidth("x", &v), 1);
    EXPECT_EQ(v, 300);
    v = 42;
    // A name that is in no row must return 0 and leave the output as it was, hence the 42 set
    // beforehand.
    EXPECT_EQ(w.getWidth("bQ", &v), 0);
    EXPECT_EQ(v, 42);
}

TEST(BuiltinFontWidths, EmptyTableFindsNothing) {
    // With no rows there is nothing behind the pointer, so the lookup has to answer without
    // reading through it.
    BuiltinFontWidths w(nullptr, 0);
    unsigned short v = 9;
    EXPECT_EQ(w.getWidth("space", &v), 0);
    EXPECT_EQ(v, 9);
}

TEST_F(BuiltinFonts, TellingWidths) {
    struct Case {
        const char *font, *glyph;
        int width;
    };
    // Glyphs are picked so that mixed-up tables show: W is 944 in Helvetica and Times-Roman, but
    // 1000 in Times-Bold and 833 in Times-Italic.
    const Case cases[] = {
        {"Helvetica", "space", 278},
        {"Helvetica", "a", 556},
        {"Helvetica", "W", 944},
        {"Helvetica-Bold", "W", 944},
        {"Helvetica-Bold", "dbldaggerumlaut", 556},
        {"Helvetica-Oblique", "a", 556},
        {"Helvetica-BoldOblique", "space", 278},
        {"Times-Roman", "space", 250},
        {"Times-Roman", "a", 444},
        {"Times-Roman", "W", 944},
        {"Times-Bold", "W", 1000},
        {"Times-Italic", "W", 833},
        {"Times-BoldItalic", "space", 250},
        {"Symbol", "alpha", 631},
        {"Symbol", "Euro", 750},
        {"Symbol", "apple", 790},
        {"ZapfDingbats", "a1", 974},
        {"ZapfDingbats", "a100", 668},
        {"ZapfDingbats", "space", 278},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(width(t.font, t.glyph), t.width) << t.font << " " << t.glyph;
    }
}

TEST_F(BuiltinFonts, UnlistedGlyphsLeaveTheWidthAlone) {
    EXPECT_EQ(width("Helvetica", "dbldaggerumlaut"), -1);  // Helvetica-Bold only
    EXPECT_EQ(width("Helvetica", "alpha"), -1);
    EXPECT_EQ(width("Symbol", "a"), -1);
    EXPECT_EQ(width("ZapfDingbats", "A"), -1);
    // Calls getWidth directly, because the width helper turns a miss into -1 and hides what
    // happened to the output variable.
    unsigned short w = 1234;
    EXPECT_EQ(font("Helvetica")->widths->getWidth("nosuchglyph", &w), 0);
    EXPECT_EQ(w, 1234);
}

TEST_F(BuiltinFonts, EveryCourierGlyphIsSixHundredWide) {
    for (const char *name : {"Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique"}) {
        const BuiltinFontEntry *f = font(name);
        for (int c = 0; c < 256; ++c) {
            // A null slot is a code without a glyph in the font's encoding, so there is no name to
            // look up.
            if (f->defaultBaseEnc[c]) {
                EXPECT_EQ(width(name, f->defaultBaseEnc[c]), 600) << name << " " << c;
            }
        }
    }
}

TEST_F(BuiltinFonts, EveryEncodedGlyphHasAWidth) {
    for (const BuiltinFontEntry &f : builtinFonts) {
        for (int c = 0; c < 256; ++c) {
            if (f.defaultBaseEnc[c]) {
                // Fails for a zero width and also for a glyph the table lacks, since the helper
                // then returns -1.
                EXPECT_GT(width(f.name, f.defaultBaseEnc[c]), 0) << f.name << " " << c;
            }
        }
    }
}

TEST_F(BuiltinFonts, RowsInOrderWithTheirMetrics) {
    struct Row {
        const char *name;
        const char *const *enc;
        short missing, ascent, descent, bbox[4];
    };
    // Order matters, as rows are compared by index. A font added to builtinFonts without a row
    // here leaves a zeroed entry, whose null name EXPECT_STREQ rejects.
    const Row rows[nBuiltinFonts] = {
        {"Courier", standardEncoding, 600, 629, -157, {-23, -250, 715, 805}},
        {"Courier-Bold", standardEncoding, 600, 629, -157, {-113, -250, 749, 801}},
        {"Courier-BoldOblique", standardEncoding, 600, 629, -157, {-57, -250, 869, 801}},
        {"Courier-Oblique", standardEncoding, 600, 629, -157, {-27, -250, 849, 805}},
        {"Helvetica", standardEncoding, 0, 718, -207, {-166, -225, 1000, 931}},
        {"Helvetica-Bold", standardEncoding, 0, 718, -207, {-170, -228, 1003, 962}},
        {"Helvetica-BoldOblique", standardEncoding, 0, 718, -207, {-174, -228, 1114, 962}},
        {"Helvetica-Oblique", standardEncoding, 0, 718, -207, {-170, -225, 1116, 931}},
        {"Symbol", symbolEncoding, 0, 1010, -293, {-180, -293, 1090, 1010}},
        {"Times-Bold", standardEncoding, 0, 683, -217, {-168, -218, 1000, 935}},
        {"Times-BoldItalic", standardEncoding, 0, 683, -217, {-200, -218, 996, 921}},
        {"Times-Italic", standardEncoding, 0, 683, -217, {-169, -217, 1010, 883}},
        {"Times-Roman", standardEncoding, 0, 683, -217, {-168, -218, 1000, 898}},
        {"ZapfDingbats", zapfDingbatsEncoding, 0, 820, -143, {-1, -143, 981, 820}},
    };
    for (int i = 0; i < nBuiltinFonts; ++i) {
        const BuiltinFontEntry &f = builtinFonts[i];
        EXPECT_STREQ(f.name, rows[i].name);
        // Compares addresses: the row must point at the shared encoding array itself, not at an
        // equal copy.
        EXPECT_EQ(f.defaultBaseEnc, rows[i].enc) << f.name;
        EXPECT_EQ(f.missingWidth, rows[i].missing) << f.name;
        EXPECT_EQ(f.ascent, rows[i].ascent) << f.name;
        EXPECT_EQ(f.descent, rows[i].descent) << f.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(f.bbox[k], rows[i].bbox[k]) << f.name << " bbox " << k;
        }
        EXPECT_NE(f.widths, nullptr);
    }
}

TEST_F(BuiltinFonts, SubstitutesByPitchSerifBoldAndItalic) {
    // The index is 4 * family + 2 * bold + italic, with Courier 0, Helvetica 1 and Times 2.
    // Times-BoldItalic is thus 4 * 2 + 2 + 1 = 11.
    const char *expected[nBuiltinFontSubsts] = {
        "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
        "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic",
    };
    for (int i = 0; i < nBuiltinFontSubsts; ++i) {
        EXPECT_STREQ(builtinFontSubst[i]->name, expected[i]) << i;
    }
    // A substitute is a row of builtinFonts, so it carries the built hashes.
    EXPECT_EQ(builtinFontSubst[4], font("Helvetica"));
    EXPECT_NE(builtinFontSubst[4]->widths, nullptr);
}

TEST(BuiltinFontTables, FreeClearsAndRebuildWorks) {
    initBuiltinFontTables();
    initBuiltinFontTables();  // a second build replaces the first
    freeBuiltinFontTables();
    for (const BuiltinFontEntry &f : builtinFonts) {
        EXPECT_EQ(f.widths, nullptr) << f.name;
    }
    initBuiltinFontTables();
    unsigned short w = 0;
    // Index 4 is Helvetica, whose W is 944, so the rebuilt table is tested by a real lookup and
    // not just for being non-null.
    EXPECT_EQ(builtinFonts[4].widths->getWidth("W", &w), 1);
    EXPECT_EQ(w, 944);
    freeBuiltinFontTables();
}
