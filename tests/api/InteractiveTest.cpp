// The exported functions over interactive content: annotations of a selected
// page, form fields and their row-major order, raw XFA data, layers with
// their order tree and visibility, and embedded files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ApiDoc.h"
#include "support/PdfEncryptor.h"
#include "support/PdfWriter.h"
#include "support/TempFiles.h"

using varntest::ApiDoc;
using varntest::apiString;
using varntest::PdfWriter;
using varntest::ref;

namespace {

// Builds small PDFs in memory, opens them through ApiDoc and checks the exact answers of the
// exported functions, including those for null arguments, indexes out of range and absent entries.
// A test first adds its own objects to a PdfWriter, then document() adds the pages and the catalog
// that refer to them by number, and builds the bytes. The library is initialised once. The text
// encoding is set again before each test, because it is a setting of the whole library and some
// tests change it.
class InteractiveTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
    void SetUp() override { pdfSetTextEncoding("UTF-8"); }
};

// A document with one page per entry of pageEntries (extra page dictionary
// entries), the catalog holding catalogExtra; the test adds its own objects
// to w first.
std::string document(PdfWriter *w, const std::string &catalogExtra,
                     const std::vector<std::string> &pageEntries) {
    w->addEntryPages(pageEntries, catalogExtra);
    return w->build();
}

// A null answer becomes the text "<null>", so tests can compare it like any other string.
std::string fieldName(PDFFormField *field) {
    return apiString([&](int *len) { return pdfGetFormFieldName(field, len); });
}

std::string fieldValue(PDFFormField *field) {
    return apiString([&](int *len) { return pdfGetFormFieldValue(field, len); });
}

// Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
// gives "".
std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(InteractiveTest, NullHandleFieldLayerAndNodeGiveTheFailureValues) {
    // The outputs start at values other than 0, so that an output set to 0 can be told from one
    // left alone.
    int len = 7;
    double x = 5, y = 5, x2 = 5, y2 = 5;
    int page = 9;
    pdfBuildAnnotList(nullptr, 1);
    EXPECT_EQ(0, pdfGetNumAnnots(nullptr));
    EXPECT_EQ(nullptr, pdfGetAnnot(nullptr, 0));
    EXPECT_EQ(nullptr, pdfGetAnnotType(nullptr));
    // This call clears its four outputs, whereas pdfGetFormFieldBBox below leaves its outputs as
    // they were.
    pdfGetAnnotRect(nullptr, &x, &y, &x2, &y2);
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), (std::vector<double>{x, y, x2, y2}));
    EXPECT_EQ(nullptr, pdfGetAnnotContent(nullptr, &len));
    EXPECT_EQ(0, len);

    // Set again, because the calls above have cleared them and the next group is expected not to
    // write.
    len = 7;
    x = y = x2 = y2 = 5;
    EXPECT_EQ(nullptr, pdfGetFormType(nullptr));
    EXPECT_EQ(nullptr, pdfGetFormType2(nullptr));
    EXPECT_EQ(nullptr, pdfExtractXFAData(nullptr, &len));
    EXPECT_EQ(0, pdfGetNumFormFields(nullptr));
    EXPECT_EQ(nullptr, pdfGetFormField(nullptr, 0));
    pdfSortFormFields(nullptr);
    EXPECT_EQ(nullptr, pdfGetFormFieldType(nullptr));
    EXPECT_EQ(nullptr, pdfGetFormFieldName(nullptr, &len));
    EXPECT_EQ(nullptr, pdfGetFormFieldValue(nullptr, &len));
    // Covers the XFA, field name and field value calls above at once: for null none of them writes
    // the length.
    EXPECT_EQ(7, len);  // untouched
    pdfGetFormFieldBBox(nullptr, &page, &x, &y, &x2, &y2);
    EXPECT_EQ(9, page);
    EXPECT_EQ(5, x);
    EXPECT_EQ(0, pdfGetFormFieldMaxLength(nullptr));

    EXPECT_EQ(0, pdfGetNumLayers(nullptr));
    EXPECT_EQ(nullptr, pdfGetLayer(nullptr, 0));
    // Layer names differ from field names here: the length is set to 0 along with the null answer.
    EXPECT_EQ(nullptr, pdfGetLayerName(nullptr, nullptr, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(0, pdfGetLayerVisibility(nullptr, nullptr));
    pdfSetLayerVisibility(nullptr, nullptr, 1);
    EXPECT_EQ(0, pdfGetLayerViewState(nullptr, nullptr));
    EXPECT_EQ(0, pdfGetLayerPrintState(nullptr, nullptr));
    EXPECT_EQ(nullptr, pdfGetLayerOrderRoot(nullptr));
    EXPECT_EQ(0, pdfGetLayerOrderIsName(nullptr, nullptr));
    // Back to 7, or the 0 left by the layer name would hide a missing write.
    len = 7;
    EXPECT_EQ(nullptr, pdfGetLayerOrderName(nullptr, nullptr, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(nullptr, pdfGetLayerOrderLayer(nullptr, nullptr));
    EXPECT_EQ(0, pdfGetLayerOrderNumChildren(nullptr, nullptr));
    EXPECT_EQ(nullptr, pdfGetLayerOrderChild(nullptr, nullptr, 0));

    len = 7;
    EXPECT_EQ(0, pdfGetNumEmbeddedFiles(nullptr));
    EXPECT_EQ(nullptr, pdfGetEmbeddedFileName(nullptr, 0, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(0, pdfSaveEmbeddedFile(nullptr, 0, "/tmp/never-written"));
    EXPECT_EQ(nullptr, pdfGetEmbeddedFileMem(nullptr, 0, &len));
}

TEST_F(InteractiveTest, AnnotationsOfTheSelectedPage) {
    PdfWriter w;
    // The corners are written upper right first to see them put in order. The contents are UTF-16
    // with a byte order mark: 0048 0069 00E9 is "Hi" followed by e acute.
    int text =
        w.addObject("<< /Subtype /Text /Rect [100 700 50 650] /Contents <FEFF0048006900E9> >>");
    int noType = w.addObject("<< /Rect [1 2 3 4] >>");
    int link = w.addObject("<< /Subtype /Link /Rect [0 0 10 10] >>");
    // Page 1 gets two annotations by reference and one written directly into the array, page 2 a
    // single link, so the counts 3 and 1 tell which page is selected.
    std::string pdf = document(&w, "",
                               {"/Annots [" + ref(text) + " " + ref(noType) +
                                    " << /Subtype /Square /Rect [0 0 1 1] /Contents (direct) >>]",
                                "/Annots [" + ref(link) + "]"});
    ApiDoc d(pdf);
    ASSERT_EQ(0, d.code);
    EXPECT_EQ(0, pdfGetNumAnnots(d.handle));  // no page selected yet
    EXPECT_EQ(nullptr, pdfGetAnnot(d.handle, 0));
    pdfBuildAnnotList(d.handle, 1);
    ASSERT_EQ(3, pdfGetNumAnnots(d.handle));
    // -1 and 3 lie just outside the valid indexes 0 to 2.
    EXPECT_EQ(nullptr, pdfGetAnnot(d.handle, -1));
    EXPECT_EQ(nullptr, pdfGetAnnot(d.handle, 3));

    PDFAnnot *a = pdfGetAnnot(d.handle, 0);
    EXPECT_STREQ("Text", pdfGetAnnotType(a));
    double r[4];
    pdfGetAnnotRect(a, &r[0], &r[1], &r[2], &r[3]);
    // Smaller values first on each axis: x 100 and 50 become 50 and 100, y 700 and 650 become 650
    // and 700.
    EXPECT_EQ((std::vector<double>{50, 650, 100, 700}), std::vector<double>(r, r + 4));
    EXPECT_EQ("Hi\xC3\xA9", apiString([&](int *len) { return pdfGetAnnotContent(a, len); }));
    // The encoding is applied when the text is asked for, not when the list is built: the same
    // annotation now gives the single byte E9 instead of C3 A9.
    pdfSetTextEncoding("Latin1");
    EXPECT_EQ("Hi\xE9", apiString([&](int *len) { return pdfGetAnnotContent(a, len); }));
    pdfSetTextEncoding("UTF-8");

    // An annotation without a Subtype still has its place in the list; just its type is null.
    EXPECT_EQ(nullptr, pdfGetAnnotType(pdfGetAnnot(d.handle, 1)));
    EXPECT_EQ("<null>", apiString([&](int *len) {
                  return pdfGetAnnotContent(pdfGetAnnot(d.handle, 1), len);
              }));
    // A dictionary written into the Annots array has no object to read
    // Contents from.
    EXPECT_STREQ("Square", pdfGetAnnotType(pdfGetAnnot(d.handle, 2)));
    EXPECT_EQ("<null>", apiString([&](int *len) {
                  return pdfGetAnnotContent(pdfGetAnnot(d.handle, 2), len);
              }));

    pdfBuildAnnotList(d.handle, 0);  // out of range: page 1 stays selected
    pdfBuildAnnotList(d.handle, 3);
    // A cleared list would give 0 here and a move to page 2 would give 1.
    EXPECT_EQ(3, pdfGetNumAnnots(d.handle));
    pdfBuildAnnotList(d.handle, 2);
    ASSERT_EQ(1, pdfGetNumAnnots(d.handle));
    EXPECT_STREQ("Link", pdfGetAnnotType(pdfGetAnnot(d.handle, 0)));
}

TEST_F(InteractiveTest, FormFieldsWithTheirAccessors) {
    PdfWriter w;
    // The value is UTF-16, 004A 00F6, a J and an o with diaeresis. The rectangle again has its
    // corners swapped.
    int name = w.addObject(
        "<< /T (name) /FT /Tx /V <FEFF004A00F6> /MaxLen 20 /Subtype /Widget /Rect [300 500 100 "
        "480] >>");
    int agree = w.addObject("<< /T (agree) /FT /Btn /V /Yes /Subtype /Widget /Rect [0 0 9 9] >>");
    // Listed in the form but in no page's Annots, and without a value, to see what the accessors
    // give for both gaps.
    int empty = w.addObject("<< /T (empty) /FT /Ch /Subtype /Widget /Rect [0 0 9 9] >>");
    // The widgets name no page themselves, so the page number has to come from the Annots array of
    // page 2; page 1 has no annotations.
    std::string pdf = document(
        &w, "/AcroForm << /Fields [" + ref(name) + " " + ref(agree) + " " + ref(empty) + "] >>",
        {"", "/Annots [" + ref(name) + " " + ref(agree) + "]"});
    ApiDoc d(pdf);
    ASSERT_EQ(0, d.code);
    EXPECT_STREQ("AcroForm", pdfGetFormType(d.handle));
    EXPECT_STREQ("AcroForm", pdfGetFormType2(d.handle));
    ASSERT_EQ(3, pdfGetNumFormFields(d.handle));
    EXPECT_EQ(nullptr, pdfGetFormField(d.handle, -1));
    EXPECT_EQ(nullptr, pdfGetFormField(d.handle, 3));

    PDFFormField *f = pdfGetFormField(d.handle, 0);
    EXPECT_STREQ("Text", pdfGetFormFieldType(f));
    EXPECT_EQ("name", fieldName(f));
    EXPECT_EQ("J\xC3\xB6", fieldValue(f));
    // Taken from MaxLen. A field without that entry gives -1, as the check box below shows, while
    // a null field gives 0.
    EXPECT_EQ(20, pdfGetFormFieldMaxLength(f));
    int page = -1;
    double b[4];
    pdfGetFormFieldBBox(f, &page, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(2, page);
    EXPECT_EQ((std::vector<double>{100, 480, 300, 500}), std::vector<double>(b, b + 4));

    // A Btn field without flags is a check box; radio and push buttons need a flag.
    EXPECT_STREQ("Checkbox", pdfGetFormFieldType(pdfGetFormField(d.handle, 1)));
    // The value is the PDF name /Yes, returned without its slash.
    EXPECT_EQ("Yes", fieldValue(pdfGetFormField(d.handle, 1)));
    EXPECT_EQ(-1, pdfGetFormFieldMaxLength(pdfGetFormField(d.handle, 1)));

    PDFFormField *e = pdfGetFormField(d.handle, 2);
    int len = 42;
    EXPECT_EQ(nullptr, pdfGetFormFieldValue(e, &len));
    // Without a value the length is not written, so a caller has to test the pointer and not the
    // length.
    EXPECT_EQ(42, len);
    pdfGetFormFieldBBox(e, &page, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(0, page);  // listed on no page
    // Without an output encoding there is no text.
    pdfSetTextEncoding("NoSuchEncoding");
    EXPECT_EQ("<null>", fieldName(f));
}

TEST_F(InteractiveTest, NoFormGivesNoFields) {
    PdfWriter w;
    ApiDoc d(document(&w, "", {""}));
    ASSERT_EQ(0, d.code);
    // The two type calls differ when there is no form: this one gives null, pdfGetFormType2 the
    // word "none".
    EXPECT_EQ(nullptr, pdfGetFormType(d.handle));
    EXPECT_STREQ("none", pdfGetFormType2(d.handle));
    EXPECT_EQ(nullptr, pdfGetFormField(d.handle, 0));
    EXPECT_EQ(0, pdfGetNumFormFields(d.handle));
    // Sorting has to be harmless when there is nothing to sort.
    pdfSortFormFields(d.handle);
    EXPECT_EQ(0, pdfGetNumFormFields(d.handle));
    int len = 3;
    EXPECT_EQ(nullptr, pdfExtractXFAData(d.handle, &len));
    // The length stays as it was when there is no XFA data, the same as for a null handle.
    EXPECT_EQ(3, len);
}

TEST_F(InteractiveTest, SortingIsRowMajorPerPage) {
    // (page, yMin, xMin) of each field in document order.
    struct Place {
        int page;
        double yMin, xMin;
    };
    // Holds two pairs of fields at equal places, f3 with f4 and f1 with f7, so that ties are tried
    // as well. Page 2 comes first, so document order is clearly not sorted order.
    const std::vector<Place> places = {{2, 800, 10}, {1, 500, 10}, {1, 700, 300}, {1, 700, 20},
                                       {1, 700, 20}, {1, 500, 5},  {2, 100, 0},   {1, 500, 10}};
    PdfWriter w;
    std::vector<int> nums;
    std::string annots[2];
    std::string fields;
    for (size_t i = 0; i < places.size(); ++i) {
        const Place &p = places[i];
        std::ostringstream rect;
        // Each field is 10 by 10 units; f2, for example, gets the rectangle 300 700 310 710.
        rect << p.xMin << " " << p.yMin << " " << p.xMin + 10 << " " << p.yMin + 10;
        int n = w.addObject("<< /T (f" + std::to_string(i) + ") /FT /Tx /Subtype /Widget /Rect [" +
                            rect.str() + "] >>");
        // Pages count from 1 and the array from 0. The widget also goes into fields, which keeps
        // document order across both pages.
        annots[p.page - 1] += ref(n) + " ";
        fields += ref(n) + " ";
    }
    ApiDoc d(document(&w, "/AcroForm << /Fields [" + fields + "] >>",
                      {"/Annots [" + annots[0] + "]", "/Annots [" + annots[1] + "]"}));
    ASSERT_EQ(0, d.code);
    ASSERT_EQ((int)places.size(), pdfGetNumFormFields(d.handle));
    EXPECT_EQ("f0", fieldName(pdfGetFormField(d.handle, 0)));  // document order first
    // Reorders the handle's own list, so the same indexes give other fields afterwards, while the
    // count stays.
    pdfSortFormFields(d.handle);
    ASSERT_EQ((int)places.size(), pdfGetNumFormFields(d.handle));
    std::vector<std::string> seen;
    std::vector<Place> got;
    for (int i = 0; i < pdfGetNumFormFields(d.handle); ++i) {
        PDFFormField *f = pdfGetFormField(d.handle, i);
        Place p;
        double xMax, yMax;
        pdfGetFormFieldBBox(f, &p.page, &p.xMin, &p.yMin, &xMax, &yMax);
        got.push_back(p);
        seen.push_back(fieldName(f));
    }
    // Each entry is page, then yMin and xMin. Pages ascend, yMin descends because PDF's y axis
    // points up, and xMin ascends within a row: on page 1 both fields at 700, 20 come before 700,
    // 300, and then the row at 500 starts with x 5.
    const std::vector<std::pair<int, std::pair<double, double>>> expected = {
        {1, {700, 20}}, {1, {700, 20}}, {1, {700, 300}}, {1, {500, 5}},
        {1, {500, 10}}, {1, {500, 10}}, {2, {800, 10}},  {2, {100, 0}}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, got[i].page) << i;
        EXPECT_EQ(expected[i].second.first, got[i].yMin) << i;
        EXPECT_EQ(expected[i].second.second, got[i].xMin) << i;
    }
    // Ties may come in either order, but every field is still there once.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::string>{"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"}), seen);
}

TEST_F(InteractiveTest, RawXFAFromAStreamOrThePacketsOfAnArray) {
    struct Case {
        std::string xfa;     // the XFA entry, with S1 and S2 for the two streams
        std::string result;  // "<null>": none
        const char *type2;
    };
    // The array case takes the streams in order and joins them; the strings between them are
    // packet names and add nothing, and neither does the 5, which is no stream. An array without
    // any stream still counts as XFA and gives an empty text, not null. A plain string is not XFA
    // at all, so the form stays an AcroForm.
    const Case cases[] = {
        {"S1", "<xdp>one</xdp>", "static XFA"},
        {"[(preamble) S1 (template) S2 (bad) 5 (last)]", "<xdp>one</xdp><template/>", "static XFA"},
        {"[(odd)]", "", "static XFA"},
        {"(text)", "<null>", "AcroForm"},
    };
    for (const Case &c : cases) {
        PdfWriter w;
        int s1 = w.addStream("", "<xdp>one</xdp>");
        varntest::PdfStreamOptions flate;
        // One stream is plain and one compressed, so the joined result also shows that the packets
        // are decoded.
        flate.flate = true;
        int s2 = w.addStream("", "<template/>", flate);
        std::string xfa = c.xfa;
        size_t at;
        // The streams get their numbers only after the cases are written, so the placeholders are
        // replaced here. The loop ends because a reference contains no S1.
        while ((at = xfa.find("S1")) != std::string::npos) {
            xfa.replace(at, 2, ref(s1));
        }
        while ((at = xfa.find("S2")) != std::string::npos) {
            xfa.replace(at, 2, ref(s2));
        }
        ApiDoc d(document(&w, "/AcroForm << /Fields [] /XFA " + xfa + " >>", {""}));
        ASSERT_EQ(0, d.code);
        EXPECT_EQ(c.result, apiString([&](int *len) { return pdfExtractXFAData(d.handle, len); }))
            << c.xfa;
        EXPECT_STREQ(c.type2, pdfGetFormType2(d.handle)) << c.xfa;
    }
    // The same kind of XFA entry, but with NeedsRendering true in the catalog, which turns the
    // type from static to dynamic.
    PdfWriter w;
    int s = w.addStream("", "<xdp/>");
    ApiDoc d(
        document(&w, "/NeedsRendering true /AcroForm << /Fields [] /XFA " + ref(s) + " >>", {""}));
    EXPECT_STREQ("dynamic XFA", pdfGetFormType2(d.handle));
}

TEST_F(InteractiveTest, RawXFANeedsCopyPermission) {
    varntest::PdfEncryptionSpec spec;
    spec.ownerPassword = "owner";
    // -4 has all bits set but the lowest two. Clearing 0x10, the permission to copy text, gives
    // -20 and leaves the other permissions granted.
    spec.P = -4 & ~0x10;
    varntest::PdfEncryptor enc(spec);
    PdfWriter w;
    // The object number is needed before the object is written, because the encryption depends on
    // it.
    int s = w.reserve();
    // The stream is written by hand as it is already encrypted. Length 6 is that of the plain
    // "<xdp/>", so encrypt has to return as many bytes as it is given.
    w.addObject(s, 0, "<< /Length 6 >>\nstream\n" + enc.encrypt(s, 0, "<xdp/>") + "\nendstream");
    enc.install(&w);
    std::string pdf = document(&w, "/AcroForm << /Fields [] /XFA " + ref(s) + " >>", {""});
    // Opening without a password succeeds, so the null below comes from the permission and not
    // from a failed open.
    ApiDoc user(pdf);
    ASSERT_EQ(0, user.code);
    EXPECT_EQ("<null>", apiString([&](int *len) { return pdfExtractXFAData(user.handle, len); }));
    // The owner password lifts the restriction: the same bytes now give the XFA data.
    ApiDoc owner(pdf, "owner");
    ASSERT_EQ(0, owner.code);
    EXPECT_EQ("<xdp/>", apiString([&](int *len) { return pdfExtractXFAData(owner.handle, len); }));
}

namespace {

// Two layers, Base (on) and Notes (off), each marking one line of page 1.
std::string layerDocument() {
    PdfWriter w;
    // Print state is set against view state, so that mixing up the two calls would show. Notes has
    // no Usage at all.
    int base = w.addObject(
        "<< /Type /OCG /Name (Base) /Usage << /View << /ViewState /ON >> /Print << /PrintState "
        "/OFF >> >> >>");
    int notes = w.addObject("<< /Type /OCG /Name <FEFF004E00F6> >>");
    int font = w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Each line sits between BDC and EMC under a name that the page's Properties map to a layer.
    // Roads stands above Secret, so it comes first in the text when both are on.
    int content = w.addStream("",
                              "/OC /base BDC BT /F1 12 Tf 72 700 Td (Roads) Tj ET EMC\n"
                              "/OC /notes BDC BT /F1 12 Tf 72 600 Td (Secret) Tj ET EMC\n");
    // OFF makes Notes start hidden. In Order, the inner array begins with a string, which makes it
    // a labelled group holding Notes.
    return document(&w,
                    "/OCProperties << /OCGs [" + ref(base) + " " + ref(notes) + "] /D << /OFF [" +
                        ref(notes) + "] /Order [" + ref(base) + " [(Extras) " + ref(notes) +
                        "]] >> >>",
                    {"/Contents " + ref(content) + " /Resources << /Font << /F1 " + ref(font) +
                     " >> "
                     "/Properties << /base " +
                     ref(base) + " /notes " + ref(notes) + " >> >>"});
}

std::string layerName(_PDFHandle *h, PDFLayer *layer) {
    return apiString([&](int *len) { return pdfGetLayerName(h, layer, len); });
}

// Builds the list again on each call, so it follows the current layer switches. Every word is
// followed by a space, as in "Roads Secret ".
std::string wordsOfPage1(_PDFHandle *h) {
    pdfBuildWordList(h, 1);
    std::string s;
    for (int i = 0; i < pdfGetNumWords(h); ++i) {
        s += apiString([&](int *len) { return pdfGetWordText(pdfGetWord(h, i), len); }) + " ";
    }
    return s;
}

}  // namespace

TEST_F(InteractiveTest, LayersWithTheirStatesAndOrder) {
    ApiDoc d(layerDocument());
    ASSERT_EQ(0, d.code);
    ASSERT_EQ(2, pdfGetNumLayers(d.handle));
    EXPECT_EQ(nullptr, pdfGetLayer(d.handle, 2));
    EXPECT_EQ(nullptr, pdfGetLayer(d.handle, -1));
    PDFLayer *base = pdfGetLayer(d.handle, 0), *notes = pdfGetLayer(d.handle, 1);
    EXPECT_EQ("Base", layerName(d.handle, base));
    EXPECT_EQ("N\xC3\xB6", layerName(nullptr, notes));  // the handle is not needed
    EXPECT_EQ(1, pdfGetLayerVisibility(d.handle, base));
    EXPECT_EQ(0, pdfGetLayerVisibility(d.handle, notes));
    EXPECT_EQ(1, pdfGetLayerViewState(d.handle, base));
    EXPECT_EQ(0, pdfGetLayerPrintState(d.handle, base));
    // -1 means that the layer states nothing, which differs from 0 for OFF. These states come from
    // Usage and not from visibility: Base is visible although its print state is 0.
    EXPECT_EQ(-1, pdfGetLayerViewState(d.handle, notes));
    EXPECT_EQ(-1, pdfGetLayerPrintState(d.handle, notes));

    PDFLayerOrderNode *root = pdfGetLayerOrderRoot(d.handle);
    ASSERT_TRUE(root);
    // The root counts as a name node although Order gives it no label; the entries of Order are
    // its children.
    EXPECT_EQ(1, pdfGetLayerOrderIsName(d.handle, root));
    ASSERT_EQ(2, pdfGetLayerOrderNumChildren(d.handle, root));
    EXPECT_EQ(nullptr, pdfGetLayerOrderChild(d.handle, root, 2));
    EXPECT_EQ(nullptr, pdfGetLayerOrderChild(d.handle, root, -1));
    PDFLayerOrderNode *first = pdfGetLayerOrderChild(d.handle, root, 0);
    EXPECT_EQ(0, pdfGetLayerOrderIsName(d.handle, first));
    // The tree gives the same pointer as pdfGetLayer, so a caller may compare layers by address.
    EXPECT_EQ(base, pdfGetLayerOrderLayer(d.handle, first));
    PDFLayerOrderNode *label = pdfGetLayerOrderChild(d.handle, root, 1);
    EXPECT_EQ(1, pdfGetLayerOrderIsName(d.handle, label));
    // A label groups layers without being one, so it has a name and children but no layer.
    EXPECT_EQ(nullptr, pdfGetLayerOrderLayer(d.handle, label));
    EXPECT_EQ("Extras",
              apiString([&](int *len) { return pdfGetLayerOrderName(d.handle, label, len); }));
    ASSERT_EQ(1, pdfGetLayerOrderNumChildren(d.handle, label));
    EXPECT_EQ(notes, pdfGetLayerOrderLayer(d.handle, pdfGetLayerOrderChild(d.handle, label, 0)));
}

TEST_F(InteractiveTest, SwitchedLayersChangeTheNextConversionWordListAndRectangle) {
    ApiDoc d(layerDocument());
    ASSERT_EQ(0, d.code);
    PDFLayer *notes = pdfGetLayer(d.handle, 1);
    // The rectangle is large enough for both lines, at 72, 700 and 72, 600, so a missing word is
    // due to its layer.
    auto rectText = [&]() {
        return apiString(
            [&](int *len) { return pdfExtractTextFromRect(d.handle, 1, 0, 0, 612, 792, len); });
    };
    // All three ways to the text are asked before any switch, so an answer kept from this first
    // round would be noticed after it.
    EXPECT_EQ(std::string::npos, d.text(1, 1).find("Secret"));
    EXPECT_EQ("Roads ", wordsOfPage1(d.handle));
    EXPECT_EQ(std::string::npos, rectText().find("Secret"));

    // Visibility is a state of the open document; the next calls have to follow it without
    // reopening.
    pdfSetLayerVisibility(d.handle, notes, 1);
    EXPECT_EQ(1, pdfGetLayerVisibility(d.handle, notes));
    EXPECT_NE(std::string::npos, d.text(1, 1).find("Secret"));
    EXPECT_EQ("Roads Secret ", wordsOfPage1(d.handle));
    pdfSetLayerVisibility(d.handle, pdfGetLayer(d.handle, 0), 0);
    // Base is now off and Notes on. Just the first six characters are compared, as line ends may
    // follow; if Roads were still there it would come first.
    EXPECT_EQ("Secret", rectText().substr(0, 6));
    EXPECT_EQ("Secret ", wordsOfPage1(d.handle));
}

TEST_F(InteractiveTest, EmbeddedFilesByNameSavedAndInMemory) {
    // The length is given because the zero byte would otherwise end the string: 3 letters, 3 odd
    // bytes, a space, 4 letters and 2 line end bytes make 13.
    std::string binary("bin\0\xff\x01 data\r\n", 13);
    PdfWriter w;
    varntest::PdfStreamOptions flate;
    flate.flate = true;
    int ef1 = w.addStream("/Type /EmbeddedFile", binary, flate);
    int ef2 = w.addStream("/Type /EmbeddedFile", "");
    // Has two names: the plain F and the Unicode UF, 00E4 002E 0062 0069 006E, which is a with
    // diaeresis followed by ".bin". UF is the one expected back.
    int fs1 =
        w.addObject("<< /Type /Filespec /F (a.bin) /UF <FEFF00E4002E00620069006E> /EF << /F " +
                    ref(ef1) + " >> >>");
    // Without UF the name has to come from F. Its stream is empty, which has to differ from a file
    // that is not there.
    int fs2 = w.addObject("<< /Type /Filespec /F (empty.txt) /EF << /F " + ref(ef2) + " >> >>");
    // The keys a and b of the name tree are not what pdfGetEmbeddedFileName reports.
    ApiDoc d(document(
        &w, "/Names << /EmbeddedFiles << /Names [(a) " + ref(fs1) + " (b) " + ref(fs2) + "] >> >>",
        {""}));
    ASSERT_EQ(0, d.code);
    ASSERT_EQ(2, pdfGetNumEmbeddedFiles(d.handle));
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        names.push_back(
            apiString([&](int *len) { return pdfGetEmbeddedFileName(d.handle, i, len); }));
    }
    ASSERT_EQ(2u, names.size());
    // No order of the two files is assumed: bin is the index of the binary one and 1 - bin that of
    // the other.
    int bin = names[0] == "\xC3\xA4.bin" ? 0 : 1;
    EXPECT_EQ("\xC3\xA4.bin", names[bin]);
    EXPECT_EQ("empty.txt", names[1 - bin]);

    EXPECT_EQ(binary,
              apiString([&](int *len) { return pdfGetEmbeddedFileMem(d.handle, bin, len); }));
    // An empty file gives an empty buffer; a null answer would read "<null>" here.
    EXPECT_EQ("",
              apiString([&](int *len) { return pdfGetEmbeddedFileMem(d.handle, 1 - bin, len); }));
    std::string path = varntest::makeTempFile("varn-embedded");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(1, pdfSaveEmbeddedFile(d.handle, bin, path.c_str()));
    EXPECT_EQ(binary, fileBytes(path));
    std::remove(path.c_str());
    // A path that cannot be written and a null path both give 0, though the index is valid.
    EXPECT_EQ(0, pdfSaveEmbeddedFile(d.handle, bin, "/nonexistent-dir/x"));
    EXPECT_EQ(0, pdfSaveEmbeddedFile(d.handle, bin, nullptr));

    int len = 5;
    // -1 and 2 lie just outside the valid indexes 0 and 1.
    for (int bad : {-1, 2}) {
        // Set anew on each lap, since the calls of the lap before have cleared it.
        len = 5;
        EXPECT_EQ(nullptr, pdfGetEmbeddedFileName(d.handle, bad, &len));
        EXPECT_EQ(0, len);
        EXPECT_EQ(nullptr, pdfGetEmbeddedFileMem(d.handle, bad, &len));
        EXPECT_EQ(0, pdfSaveEmbeddedFile(d.handle, bad, "/tmp/varn-never-written"));
    }
}
