// Document information, page geometry and catalog flags through the exported
// interface.
#include <gtest/gtest.h>

#include <string>

#include "support/ApiDoc.h"
#include "support/PdfWriter.h"

using varntest::ApiDoc;
using varntest::apiString;
using varntest::PdfWriter;
using varntest::takeApiString;

namespace {

// Builds small PDFs in memory, opens each through ApiDoc and compares what the exported getters
// return with the values written into the file. Most documents come from infoDocument; tests that
// need a special catalog or a broken file drive PdfWriter themselves. Each test asserts a load
// code of 0 before it uses the handle. The text encoding is set without a handle and so outlives a
// document, which is why TearDown puts UTF-8 back after every test. The library is initialised
// once, before the first document is opened.
class InfoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    void TearDown() override { pdfSetTextEncoding("UTF-8"); }
};

// A two-page document with the given Info dictionary entries and catalog
// entries; page 2 has its own boxes, rotation and user unit.
std::string infoDocument(const std::string &info, const std::string &catalogExtra = "") {
    PdfWriter w;
    // Catalog and page tree get their numbers first because the references run both ways: each
    // page names its parent, and the parent lists the pages. Their bodies follow once the page
    // numbers are known.
    int catalog = w.reserve(), pages = w.reserve();
    int c1 = w.addStream("", "BT /F1 12 Tf 72 720 Td (One) Tj ET");
    int c2 = w.addStream("", "BT /F1 12 Tf 72 720 Td (Two) Tj ET");
    // Has no box, rotation or user unit of its own, so it shows the inherited media box and the
    // defaults.
    int p1 = w.addObject("<< /Type /Page /Parent " + varntest::ref(pages) + " /Contents " +
                         varntest::ref(c1) + " >>");
    // The five boxes differ in every coordinate, so a getter that reads the wrong box is caught.
    // The media box starts at (100, 50), which keeps its width of 400 apart from its right edge of
    // 500.
    int p2 = w.addObject("<< /Type /Page /Parent " + varntest::ref(pages) +
                         " /MediaBox [100 50 500 650] /CropBox [110 60 490 640]"
                         " /BleedBox [105 55 495 645] /TrimBox [120 70 480 630]"
                         " /ArtBox [130 80 470 620] /Rotate 90 /UserUnit 2 /Contents " +
                         varntest::ref(c2) + " >>");
    w.addObject(pages, 0,
                "<< /Type /Pages /Kids [" + varntest::ref(p1) + " " + varntest::ref(p2) +
                    "] /Count 2 /MediaBox [0 0 612 792] >>");
    w.addObject(catalog, 0,
                "<< /Type /Catalog /Pages " + varntest::ref(pages) + " " + catalogExtra + " >>");
    w.trailer().root = varntest::ref(catalog);
    // With an empty argument the trailer gets no Info reference at all, which is a different case
    // from an empty dictionary.
    if (!info.empty()) {
        w.trailer().info = varntest::ref(w.addObject("<< " + info + " >>"));
    }
    return w.build();
}

// A null result comes back as "<null>", so a test can tell an absent entry from an empty string.
std::string infoString(ApiDoc &d, const char *key) {
    int len = -1;
    char *p = pdfGetInfoString(d.handle, key, &len);
    return takeApiString(p, len);
}

TEST_F(InfoTest, TextStringsInTheOutputEncoding) {
    // "Hié中" as UTF-16BE with its byte-order mark; the Subject in
    // PDFDocEncoding (0xE9 is é).
    ApiDoc d(
        infoDocument("/Title <FEFF00480069 00E9 4E2D> /Subject (caf\\351) /Author (Ann)"
                     " /Keywords (k1, k2) /Creator (maker) /Producer (press) /Count 3"));
    ASSERT_EQ(0, d.code);
    // The document is already open when the encoding changes, so the checks below also show that
    // strings are converted at each call and not once at load.
    pdfSetTextEncoding("UTF-8");
    // U+00E9 becomes the two bytes C3 A9 and U+4E2D the three bytes E4 B8 AD.
    EXPECT_EQ("Hi\xC3\xA9\xE4\xB8\xAD", infoString(d, "Title"));
    EXPECT_EQ("caf\xC3\xA9", infoString(d, "Subject"));
    pdfSetTextEncoding("Latin1");
    EXPECT_EQ("Hi\xE9", infoString(d, "Title"));  // the ideograph has no Latin1 byte
    EXPECT_EQ("caf\xE9", infoString(d, "Subject"));
    pdfSetTextEncoding("UTF-8");

    int len = -1;
    // The named getters must give the same text as the lookup by key above, hence the return to
    // UTF-8 first.
    EXPECT_EQ("Ann", apiString([&](int *n) { return pdfGetAuthor(d.handle, n); }));
    EXPECT_EQ("k1, k2", apiString([&](int *n) { return pdfGetKeywords(d.handle, n); }));
    EXPECT_EQ("maker", apiString([&](int *n) { return pdfGetCreator(d.handle, n); }));
    EXPECT_EQ("press", apiString([&](int *n) { return pdfGetProducer(d.handle, n); }));
    EXPECT_EQ("caf\xC3\xA9", apiString([&](int *n) { return pdfGetSubject(d.handle, n); }));
    EXPECT_EQ("Hi\xC3\xA9\xE4\xB8\xAD",
              apiString([&](int *n) { return pdfGetTitle(d.handle, n); }));

    // Missing, not a string, and no key at all.
    len = 9;
    EXPECT_EQ(nullptr, pdfGetInfoString(d.handle, "Missing", &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ("<null>", infoString(d, "Count"));
    len = 9;
    EXPECT_EQ(nullptr, pdfGetInfoString(d.handle, nullptr, &len));
    EXPECT_EQ(0, len);
}

// The bad name shows at the conversions: both string calls must return null and set the length to
// 0, and the file call must return 0. Writing to /dev/null rules out the output path as the cause
// of that failure.
TEST_F(InfoTest, AnUnknownEncodingFailsInsteadOfGivingEmptyText) {
    ApiDoc d(infoDocument("/Title (T)"));
    ASSERT_EQ(0, d.code);
    pdfSetTextEncoding("NoSuchEncoding");
    int len = 9;
    EXPECT_EQ(nullptr, pdfGetTitle(d.handle, &len));
    EXPECT_EQ(0, len);
    len = 9;
    EXPECT_EQ(nullptr, pdfConvertToTextString(d.handle, 1, 1, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(0, pdfConvertToTextFile(d.handle, 1, 1, "/dev/null"));
}

// The "D:" prefix is optional, a missing month or day reads as 1 and a missing time as 0. The zone
// offset is not applied: 123000+02'00' stays 12:30, not 10:30.
TEST_F(InfoTest, Dates) {
    struct Case {
        const char *value;  // the CreationDate entry as written
        int ok;
        int y, mo, d, h, mi, s;
    };
    const Case cases[] = {
        {"(D:2023)", 1, 2023, 1, 1, 0, 0, 0},
        {"(D:20230415123000+02'00')", 1, 2023, 4, 15, 12, 30, 0},
        {"(20230415123000+02'00')", 1, 2023, 4, 15, 12, 30, 0},
        {"(2023)", 1, 2023, 1, 1, 0, 0, 0},
        {"(D:202304)", 1, 2023, 4, 1, 0, 0, 0},
        {"()", 0, 0, 0, 0, 0, 0, 0},
        {"(D:)", 0, 0, 0, 0, 0, 0, 0},
        {"(yesterday)", 0, 0, 0, 0, 0, 0, 0},
        {"20230415", 0, 0, 0, 0, 0, 0, 0},  // a number, not a string
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ApiDoc doc(infoDocument(std::string("/CreationDate ") + c.value));
        ASSERT_EQ(0, doc.code);
        // No date field can be -7, so the value still being there after a failed call proves that
        // the outputs were left alone.
        int f[6] = {-7, -7, -7, -7, -7, -7};
        EXPECT_EQ(c.ok, pdfGetCreationDate(doc.handle, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]));
        if (c.ok) {
            EXPECT_EQ(c.y, f[0]);
            EXPECT_EQ(c.mo, f[1]);
            EXPECT_EQ(c.d, f[2]);
            EXPECT_EQ(c.h, f[3]);
            EXPECT_EQ(c.mi, f[4]);
            EXPECT_EQ(c.s, f[5]);
        } else {
            for (int v : f) {
                EXPECT_EQ(-7, v);
            }
        }
        // No case writes a ModDate, so this must fail even where CreationDate was read, which
        // would expose a mix-up of the two keys.
        EXPECT_EQ(0, pdfGetModDate(doc.handle, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]));
    }
}

TEST_F(InfoTest, FieldNamesInDictionaryOrder) {
    ApiDoc d(infoDocument("/Zeta (1) /Alpha (2) /Title (3)"));
    ASSERT_EQ(0, d.code);
    ASSERT_EQ(3, pdfGetNumInfoFields(d.handle));
    // The order as written, which sorting would change by putting Alpha first. Valid indexes run
    // from 0 to 2; 3 and -1 give null.
    const char *expected[] = {"Zeta", "Alpha", "Title"};
    for (int i = 0; i < 3; ++i) {
        char *name = pdfGetInfoFieldName(d.handle, i);
        ASSERT_NE(nullptr, name);
        EXPECT_STREQ(expected[i], name);
        pdfFreeMemory(name);
    }
    EXPECT_EQ(nullptr, pdfGetInfoFieldName(d.handle, 3));
    EXPECT_EQ(nullptr, pdfGetInfoFieldName(d.handle, -1));

    // Without an Info dictionary the count is 0 and lookups give null; the document itself still
    // loads.
    ApiDoc none(infoDocument(""));
    ASSERT_EQ(0, none.code);
    EXPECT_EQ(0, pdfGetNumInfoFields(none.handle));
    EXPECT_EQ(nullptr, pdfGetInfoFieldName(none.handle, 0));
    EXPECT_EQ("<null>", infoString(none, "Title"));
}

TEST_F(InfoTest, MetadataVersionAndCatalogFlags) {
    // Metadata with a NUL byte, a tag tree, viewer preferences and a
    // document-level script.
    const std::string xmp("<x:xmpmeta>\0bytes</x:xmpmeta>", 29);
    PdfWriter w2;
    int m2 = w2.addStream("/Type /Metadata /Subtype /XML", xmp);
    int act = w2.addObject("<< /S /JavaScript /JS (app.alert(1)) >>");
    varntest::PdfPageSet s = w2.addPages({"BT /F1 12 Tf 72 720 Td (x) Tj ET"});
    // addPages has already made a catalog under this number. The new body must name the page tree
    // again, or the document would have no pages.
    w2.addObject(s.catalog, 0,
                 "<< /Type /Catalog /Pages " + varntest::ref(s.pages) + " /Metadata " +
                     varntest::ref(m2) + " /StructTreeRoot << /Type /StructTreeRoot >>" +
                     " /Names << /JavaScript << /Names [(a) " + varntest::ref(act) + "] >> >>" +
                     " /ViewerPreferences << /HideToolbar true /FitWindow false"
                     " /Direction /R2L /NumCopies 3 /PrintPageRange [1 2] >> >>");
    // The catalog has no /Version entry, so the 1.6 expected below comes from this header.
    w2.setHeader("%PDF-1.6\n");
    ApiDoc d(w2.build());
    ASSERT_EQ(0, d.code);

    int len = -1;
    // The metadata is 11 + 1 + 5 + 12 = 29 bytes long. A result cut at the NUL would hold just the
    // first 11, so the reported length has to be used rather than strlen.
    EXPECT_EQ(xmp, apiString([&](int *n) { return pdfGetMetadata(d.handle, n); }));
    EXPECT_EQ(1.6, pdfGetPDFVersion(d.handle));
    // The structure tree root is enough to count as tagged; this catalog has no /MarkInfo.
    EXPECT_EQ(1, pdfIsTagged(d.handle));
    EXPECT_EQ(0, pdfFileIsDamaged(d.handle));
    EXPECT_EQ(1, pdfUsesJavaScript(d.handle));

    struct Pref {
        const char *name;
        const char *value;
    };
    // Values come back as text: a boolean as its keyword, a name without its slash, a number in
    // digits. The array gives null, just like a preference that isn't there.
    const Pref prefs[] = {{"HideToolbar", "true"},     {"FitWindow", "false"},
                          {"Direction", "R2L"},        {"NumCopies", "3"},
                          {"PrintPageRange", nullptr}, {"Missing", nullptr}};
    for (const Pref &p : prefs) {
        len = -1;
        char *v = pdfGetViewerPreference(d.handle, p.name, &len);
        if (p.value) {
            EXPECT_EQ(p.value, takeApiString(v, len)) << p.name;
        } else {
            EXPECT_EQ(nullptr, v) << p.name;
            EXPECT_EQ(0, len) << p.name;
        }
    }

    ApiDoc plain(infoDocument("/Title (T)"));
    ASSERT_EQ(0, plain.code);
    len = 9;
    EXPECT_EQ(nullptr, pdfGetMetadata(plain.handle, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(0, pdfIsTagged(plain.handle));
    EXPECT_EQ(0, pdfUsesJavaScript(plain.handle));
    len = 9;
    EXPECT_EQ(nullptr, pdfGetViewerPreference(plain.handle, "HideToolbar", &len));
    EXPECT_EQ(0, len);
}

// The catalog may name its viewer preferences through a reference; one to a
// missing object or to something other than a dictionary gives no values.
TEST_F(InfoTest, ViewerPreferencesBehindAReference) {
    struct Case {
        const char *target;  // the referenced object, or null for none
        const char *hideToolbar;
    };
    const Case cases[] = {{"<< /HideToolbar true /Direction /R2L /NumCopies 3 >>", "true"},
                          {"[/HideToolbar true]", nullptr},
                          {nullptr, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target ? c.target : "missing object");
        PdfWriter w;
        varntest::PdfPageSet s = w.addPages({"BT /F1 12 Tf 72 720 Td (x) Tj ET"});
        // The writer never reaches object 999 in so small a file, so the reference leads nowhere.
        int prefs = c.target ? w.addObject(c.target) : 999;
        w.addObject(s.catalog, 0,
                    "<< /Type /Catalog /Pages " + varntest::ref(s.pages) + " /ViewerPreferences " +
                        varntest::ref(prefs) + " >>");
        ApiDoc d(w.build());
        ASSERT_EQ(0, d.code);
        int len = 9;
        char *v = pdfGetViewerPreference(d.handle, "HideToolbar", &len);
        if (c.hideToolbar) {
            EXPECT_EQ(c.hideToolbar, takeApiString(v, len));
            EXPECT_EQ("R2L", apiString([&](int *n) {
                          return pdfGetViewerPreference(d.handle, "Direction", n);
                      }));
            EXPECT_EQ("3", apiString([&](int *n) {
                          return pdfGetViewerPreference(d.handle, "NumCopies", n);
                      }));
        } else {
            EXPECT_EQ(nullptr, v);
            EXPECT_EQ(0, len);
        }
    }
}

TEST_F(InfoTest, ARepairedFileIsDamaged) {
    PdfWriter w;
    w.addPages({"BT /F1 12 Tf 72 720 Td (x) Tj ET"});
    // Offset 5 lies inside the header line, where no cross-reference table can be. The load must
    // still succeed, and the damage flag is what tells the caller that the file needed repair.
    w.damage().startxref = 5;
    ApiDoc d(w.build());
    ASSERT_EQ(0, d.code);
    EXPECT_EQ(1, pdfFileIsDamaged(d.handle));
}

TEST_F(InfoTest, PageBoxesSizesRotationAndUserUnit) {
    ApiDoc d(infoDocument(""));
    ASSERT_EQ(0, d.code);
    ASSERT_EQ(2, pdfGetNumPages(d.handle));

    struct Box {
        const char *name;
        double x1, y1, x2, y2;
    };
    // Box names match in any letter case but must be otherwise exact: "Crop Box" and the empty
    // name give 0 for each edge, as a null name does below.
    const Box page2[] = {{"media", 100, 50, 500, 650},
                         {"CROP", 110, 60, 490, 640},
                         {"Bleed", 105, 55, 495, 645},
                         {"trim", 120, 70, 480, 630},
                         {"art", 130, 80, 470, 620},
                         {"Crop Box", 0, 0, 0, 0},
                         {"", 0, 0, 0, 0}};
    for (const Box &b : page2) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.x1, pdfGetPageBoxXMin(d.handle, 2, b.name));
        EXPECT_EQ(b.y1, pdfGetPageBoxYMin(d.handle, 2, b.name));
        EXPECT_EQ(b.x2, pdfGetPageBoxXMax(d.handle, 2, b.name));
        EXPECT_EQ(b.y2, pdfGetPageBoxYMax(d.handle, 2, b.name));
    }
    EXPECT_EQ(0.0, pdfGetPageBoxXMax(d.handle, 2, nullptr));
    // Page 1 inherits the media box; its other boxes default to it.
    EXPECT_EQ(612.0, pdfGetPageBoxXMax(d.handle, 1, "crop"));
    EXPECT_EQ(792.0, pdfGetPageBoxYMax(d.handle, 1, "art"));

    double w = -1, h = -1;
    // The page size comes from the media box, 500 - 100 = 400 by 650 - 50 = 600, while width and
    // height come from the crop box, 490 - 110 = 380 by 640 - 60 = 580. The rotation of 90 does
    // not swap the sides, and the user unit of 2 does not scale them.
    EXPECT_EQ(1, pdfGetPageSize(d.handle, 2, &w, &h));
    EXPECT_EQ(400.0, w);
    EXPECT_EQ(600.0, h);
    EXPECT_EQ(380.0, pdfGetPageWidth(d.handle, 2));
    EXPECT_EQ(580.0, pdfGetPageHeight(d.handle, 2));
    EXPECT_EQ(90, pdfGetPageRotation(d.handle, 2));
    EXPECT_EQ(2.0, pdfGetPageUserUnit(d.handle, 2));
    EXPECT_EQ(0, pdfGetPageRotation(d.handle, 1));
    EXPECT_EQ(1.0, pdfGetPageUserUnit(d.handle, 1));

    // Pages outside 1..count.
    for (int page : {0, -1, 3, 1 << 30}) {
        SCOPED_TRACE(page);
        // Reset for each page, because a failed pdfGetPageSize must leave its outputs untouched,
        // whereas the getters that return a value give 0. For the user unit that differs from a
        // real page's default of 1; for the rotation it looks the same as an unrotated page.
        w = h = -1;
        EXPECT_EQ(0, pdfGetPageSize(d.handle, page, &w, &h));
        EXPECT_EQ(-1.0, w);
        EXPECT_EQ(0.0, pdfGetPageBoxXMax(d.handle, page, "media"));
        EXPECT_EQ(0.0, pdfGetPageWidth(d.handle, page));
        EXPECT_EQ(0.0, pdfGetPageHeight(d.handle, page));
        EXPECT_EQ(0, pdfGetPageRotation(d.handle, page));
        EXPECT_EQ(0.0, pdfGetPageUserUnit(d.handle, page));
    }
}

}  // namespace
