// The form model: which nodes of the field tree become fields, their names,
// types, values, boxes and pages, the XFA records they take their values
// from, the default-appearance helpers, and the widgets the annotation lists
// leave to the form.
#include "interactive/AcroForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "interactive/Annot.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::PdfWriter;
using varntest::ref;

namespace {

// A document with one page per entry of pageEntries (extra page dictionary
// entries), the catalog holding catalogExtra; the test adds its own objects
// to w first.
std::string formDoc(PdfWriter *w, const std::string &catalogExtra,
                    const std::vector<std::string> &pageEntries) {
    // The page objects and the catalog go into the same writer as the test's own objects, so the
    // references in pageEntries and catalogExtra must already carry numbers handed out by w. Each
    // writer is built into one document.
    w->addEntryPages(pageEntries, catalogExtra);
    return w->build();
}

// getName hands over an array of code points with its length in n, and the caller must release it
// with gfree. Turning it into UTF-8 lets the tests compare against plain string literals.
std::string nameOf(AcroFormField *field) {
    int n;
    unsigned int *u = field->getName(&n);
    std::string s = varntest::utf8Of(u, n);
    gfree(u);
    return s;
}

// "<null>" when the field has no value.
std::string valueOf(AcroFormField *field) {
    // The length starts at -1 so that the check in the null branch proves getValue wrote 0 itself
    // instead of leaving n untouched.
    int n = -1;
    unsigned int *u = field->getValue(&n);
    if (!u) {
        EXPECT_EQ(0, n);
        return "<null>";
    }
    std::string s = varntest::utf8Of(u, n);
    gfree(u);
    return s;
}

// A null form gives an empty list, because the loop condition tests the pointer before it asks for
// the field count. The order is that of the form's field indexes, which the tests rely on when
// they call getField afterwards.
std::vector<std::string> namesOf(AcroForm *form) {
    std::vector<std::string> names;
    for (int i = 0; form && i < form->getNumFields(); ++i) {
        names.push_back(nameOf(form->getField(i)));
    }
    return names;
}

// Gives -1 for a field that is a direct dictionary, since such a field has no reference to report.
// The number is read only after isRef has confirmed the type.
int refNumOf(AcroFormField *field) {
    Object obj;
    int num = field->getFieldRef(&obj)->isRef() ? obj.getRefNum() : -1;
    obj.free();
    return num;
}

}  // namespace

TEST(AcroFormLoad, TerminalFieldsInheritNamesTypesAndFlagsThroughParent) {
    PdfWriter w;
    // Parents and kids name each other, so all numbers are taken first and the dictionaries are
    // filled in later under those numbers.
    int group = w.reserve(), a = w.reserve(), b = w.reserve(), box = w.reserve();
    int text = w.reserve(), sub = w.reserve();
    // A radio group: its kids all have Parent, so each kid is a field.
    w.addObject(group, 0, "<< /T (f) /FT /Btn /Ff 49152 /Kids [" + ref(a) + " " + ref(b) + "] >>");
    w.addObject(a, 0, "<< /T (a) /Parent " + ref(group) + " /Subtype /Widget /Rect [0 0 9 9] >>");
    w.addObject(b, 0, "<< /Parent " + ref(group) + " /Subtype /Widget /Rect [9 0 18 9] >>");
    // FT from an ancestor, no Ff anywhere: a radio button.
    w.addObject(box, 0, "<< /T (g) /FT /Btn /Kids [" + ref(sub) + "] >>");
    // The kid has neither FT nor Ff of its own. Its type can only come from box through Parent,
    // which is what getTypeFromParent reports further down.
    w.addObject(sub, 0, "<< /T (r) /Parent " + ref(box) + " /Subtype /Widget /Rect [0 0 1 1] >>");
    w.addObject(text, 0, "<< /T (t) /FT /Btn /Subtype /Widget /Rect [0 0 1 1] >>");
    // Fields lists only the roots of the trees, while Annots lists the nodes that are widgets.
    // Each terminal node can therefore be reached twice and must still yield one field.
    std::string pdf = formDoc(
        &w, "/AcroForm << /Fields [" + ref(group) + " " + ref(box) + " " + ref(text) + "] >>",
        {"/Annots [" + ref(a) + " " + ref(b) + " " + ref(sub) + " " + ref(text) + "]"});
    ErrorCollector errors;
    MemDoc doc(pdf);
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form) << errors.dump();
    // A full name joins the T entries from the root down with dots. The second kid of the group
    // has no T and adds no part, so its name is just "f".
    EXPECT_EQ((std::vector<std::string>{"f.a", "f", "g.r", "t"}), namesOf(form));
    EXPECT_STREQ("RadioButton", form->getField(0)->getType());
    // 49152 is 32768 + 16384, and the flag 32768 is what makes a button a radio button. The kid
    // has no Ff, so the whole value is inherited from the group.
    EXPECT_EQ(49152u, form->getField(1)->getFlags());
    EXPECT_STREQ("RadioButton", form->getField(2)->getType());
    // No node on this path has an Ff entry, yet the radio flag is reported: an inherited Btn type
    // without flags is taken for a radio button, and the flags are made to agree with the type.
    EXPECT_EQ((unsigned)fieldFlagRadio, form->getField(2)->getFlags());
    EXPECT_TRUE(form->getField(2)->getTypeFromParent());
    // Its own FT and no Ff: a checkbox.
    EXPECT_STREQ("Checkbox", form->getField(3)->getType());
    EXPECT_STREQ("AcroForm", form->getType());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST(AcroFormLoad, TypesFollowFieldTypeAndFlags) {
    struct Case {
        const char *entries;
        const char *type;  // null: no field, with message
        const char *message;
    };
    // Two rows set two flags at once to pin down which wins. 98304 is 65536 + 32768, push button
    // and radio, and gives a push button; 1052672 is 1048576 + 4096, file select and multiline,
    // and gives a file select.
    const Case cases[] = {
        {"/FT /Btn /Ff 65536", "PushButton", nullptr},
        {"/FT /Btn /Ff 98304", "PushButton", nullptr},
        {"/FT /Btn /Ff 32768", "RadioButton", nullptr},
        {"/FT /Btn", "Checkbox", nullptr},
        {"/FT /Tx /Ff 1052672", "FileSelect", nullptr},
        {"/FT /Tx /Ff 4096", "MultilineText", nullptr},
        {"/FT /Tx", "Text", nullptr},
        {"/FT /Ch /Ff 131072", "ComboBox", nullptr},
        {"/FT /Ch", "ListBox", nullptr},
        {"/FT /Sig", "Signature", nullptr},
        {"/FT /Xx", nullptr, "Invalid type in AcroForm field"},
        {"/FT (Tx)", nullptr, "Missing type in AcroForm field"},
    };
    for (const Case &c : cases) {
        PdfWriter w;
        int field = w.addObject(std::string("<< /T (x) /Rect [0 0 1 1] ") + c.entries + " >>");
        std::string pdf = formDoc(&w, "/AcroForm << /Fields [" + ref(field) + "] >>", {""});
        ErrorCollector errors;
        MemDoc doc(pdf);
        AcroForm *form = doc.cat()->getForm();
        // The form exists even when its only field is rejected, so a bad type costs the field and
        // not the form.
        ASSERT_TRUE(form) << c.entries;
        if (c.type) {
            ASSERT_EQ(1, form->getNumFields()) << c.entries;
            EXPECT_STREQ(c.type, form->getField(0)->getType()) << c.entries;
        } else {
            // An unknown name and a value that is not a name get different messages: /Xx is an
            // invalid type, while the string (Tx) counts as no type at all.
            EXPECT_EQ(0, form->getNumFields()) << c.entries;
            EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << errors.dump();
        }
    }
}

// The first kid lacks Parent and the second has it. The node is still one terminal field with two
// widgets, not a group whose second kid becomes a field.
TEST(AcroFormLoad, KidsWithoutParentAreTheWidgetsOfOneField) {
    PdfWriter w;
    int field = w.reserve();
    int w1 = w.addObject("<< /Subtype /Widget /Rect [30 40 10 20] >>");
    int w2 = w.addObject("<< /Subtype /Widget /Parent " + ref(field) + " /Rect [0 0 5 5] >>");
    w.addObject(field, 0,
                "<< /T (both) /FT /Tx /V (shared) /Kids [" + ref(w1) + " " + ref(w2) + "] >>");
    int empty = w.addObject("<< /T (none) /FT /Tx /Kids [] >>");
    // The widgets sit on the pages in the opposite order to Kids, the second on page 1 and the
    // first on page 2. That tells a page number taken from the first kid apart from one taken from
    // the first page with a match.
    std::string pdf = formDoc(&w, "/AcroForm << /Fields [" + ref(field) + " " + ref(empty) + "] >>",
                              {"/Annots [" + ref(w2) + "]", "/Annots [" + ref(w1) + "]"});
    ErrorCollector errors;
    MemDoc doc(pdf);
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form);
    // The empty Kids array adds nothing; w1 and w2 are reached through the
    // field, so they are neither fields of their own nor annotations.
    ASSERT_EQ((std::vector<std::string>{"both"}), namesOf(form));
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_EQ(0, doc->getAnnots()->getNumAnnots(1));
    EXPECT_EQ(0, doc->getAnnots()->getNumAnnots(2));
    AcroFormField *f = form->getField(0);
    EXPECT_EQ(2, f->getPageNum());  // the page of its first kid
    double box[4];
    f->getBBox(&box[0], &box[1], &box[2], &box[3]);
    // The field has no Rect, so its box is that of the first kid. [30 40 10 20] comes out with the
    // smaller value first on each axis, and the second kid's [0 0 5 5] plays no part.
    EXPECT_EQ((std::vector<double>{10, 20, 30, 40}), std::vector<double>(box, box + 4));
    EXPECT_EQ("shared", valueOf(f));
    // (10, 40) is the upper left corner of the box, so a point on the edge counts as a hit. The
    // same point on page 1 gives -1, because the field belongs to page 2.
    EXPECT_EQ(f, form->findField(2, 10, 40));
    EXPECT_EQ(-1, form->findFieldIdx(1, 10, 40));
}

TEST(AcroFormLoad, WidgetsOnlyInAnnotsMakeAFormWithoutAcroForm) {
    PdfWriter w;
    int widget = w.addObject("<< /Subtype /Widget /T (loose) /FT /Tx /Rect [0 0 10 10] >>");
    int square = w.addObject("<< /Subtype /Square /Rect [0 0 10 10] >>");
    // The second page has a number where the Annots array belongs. The walk over the pages must
    // pass it by and still return the widget found on page 1.
    std::string pdf =
        formDoc(&w, "", {"/Annots [" + ref(widget) + " " + ref(square) + "]", "/Annots 7"});
    MemDoc doc(pdf);
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form);
    EXPECT_EQ((std::vector<std::string>{"loose"}), namesOf(form));
    EXPECT_EQ(1, form->getField(0)->getPageNum());
    // The widget is the form's; the square stays an annotation.
    ASSERT_EQ(1, doc->getAnnots()->getNumAnnots(1));
    EXPECT_STREQ("Square", doc->getAnnots()->getAnnot(1, 0)->getType()->getChars());

    // A catalog without AcroForm gets a form only if some page has a widget; with just a square
    // there is none, and getForm returns null.
    PdfWriter w2;
    int only = w2.addObject("<< /Subtype /Square /Rect [0 0 10 10] >>");
    MemDoc noWidgets(formDoc(&w2, "", {"/Annots [" + ref(only) + "]"}));
    EXPECT_EQ(nullptr, noWidgets.cat()->getForm());
}

// An AcroForm dictionary without a usable Fields array gives no form at all, even though the page
// has a widget that would have made one had the catalog held no AcroForm. A missing Fields entry
// is silent, while one of the wrong type is reported once.
TEST(AcroFormLoad, FieldsMustBeAnArray) {
    struct Case {
        const char *acroForm;
        int messages;
    };
    const Case cases[] = {{"<< /NeedAppearances true >>", 0}, {"<< /Fields 5 >>", 1}};
    for (const Case &c : cases) {
        PdfWriter w;
        int widget = w.addObject("<< /Subtype /Widget /T (w) /FT /Tx /Rect [0 0 1 1] >>");
        std::string pdf =
            formDoc(&w, std::string("/AcroForm ") + c.acroForm, {"/Annots [" + ref(widget) + "]"});
        ErrorCollector errors;
        MemDoc doc(pdf);
        EXPECT_EQ(nullptr, doc.cat()->getForm()) << c.acroForm;
        EXPECT_EQ(c.messages, errors.countContaining("AcroForm Fields entry is wrong type"));
        // Without a form every widget stays an annotation.
        EXPECT_EQ(1, doc->getAnnots()->getNumAnnots(1));
    }
}

TEST(AcroFormLoad, FieldInFieldsAndAnnotsIsLoadedOnceAndUnreachedWidgetsAreAdded) {
    PdfWriter w;
    // This widget is listed twice in Fields and once more in Annots, and must appear once. The
    // next one is in Annots alone and is appended after the fields reached through Fields.
    int listed = w.addObject("<< /Subtype /Widget /T (listed) /FT /Tx /Rect [0 0 1 1] >>");
    int extra = w.addObject("<< /Subtype /Widget /T (extra) /FT /Ch /Rect [0 0 1 1] >>");
    int link = w.addObject("<< /Subtype /Link /Rect [0 0 1 1] >>");
    std::string pdf = formDoc(
        &w,
        "/AcroForm << /Fields [" + ref(listed) + " " + ref(listed) + "] /NeedAppearances true >>",
        {"/Annots [" + ref(listed) + " " + ref(extra) + " " + ref(link) + "]"});
    MemDoc doc(pdf);
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form);
    EXPECT_EQ((std::vector<std::string>{"listed", "extra"}), namesOf(form));
    EXPECT_TRUE(form->getNeedAppearances());
    // Both widgets went to the form, so only the link is left among the page's annotations.
    EXPECT_EQ(1, doc->getAnnots()->getNumAnnots(1));
    Object r;
    // The page lookup covers annotations that are not fields, here a link. Pages count from 1, and
    // 0 means not found: the generation has to match as well as the number, and an object that is
    // not a reference finds nothing.
    EXPECT_EQ(1, form->lookupAnnotPage(r.initRef(link, 0)));
    EXPECT_EQ(0, form->lookupAnnotPage(r.initRef(link, 1)));
    EXPECT_EQ(0, form->lookupAnnotPage(r.initInteger(link)));
}

TEST(AcroFormLoad, CyclesAndDeepTreesEnd) {
    PdfWriter w;
    // A Kids loop whose nodes are each other's Parent.
    int p = w.reserve(), q = w.reserve();
    // Only p is in Fields. Following Kids leads p to q and back to p, and following Parent goes
    // round the same way, so both directions need a bound or a record of visited nodes to end.
    w.addObject(p, 0, "<< /T (p) /FT /Tx /Parent " + ref(q) + " /Kids [" + ref(q) + "] >>");
    w.addObject(q, 0, "<< /T (q) /Parent " + ref(p) + " /Kids [" + ref(p) + "] >>");
    // Chains of fields nested 40 and 60 deep through Kids, each kid naming
    // its Parent.
    auto chain = [&](int depth, const std::string &prefix) {
        // All numbers are reserved before any node is written, since a node names both the one
        // above and the one below it. Only the root has FT and only the last node has a Rect and
        // no Kids, so the leaf must find its type through every Parent above it. The return value
        // is the root's number, for Fields.
        std::vector<int> nums;
        for (int i = 0; i < depth; ++i) {
            nums.push_back(w.reserve());
        }
        for (int i = 0; i < depth; ++i) {
            std::string entries = "/T (" + prefix + std::to_string(i) + ")";
            entries += i == 0 ? " /FT /Tx" : " /Parent " + ref(nums[i - 1]);
            if (i + 1 < depth) {
                entries += " /Kids [" + ref(nums[i + 1]) + "]";
            } else {
                entries += " /Rect [0 0 1 1]";
            }
            w.addObject(nums[i], 0, "<< " + entries + " >>");
        }
        return nums[0];
    };
    // The two depths bracket the limit of the walk: 40 levels must load and 60 must not. A change
    // of the limit within that range keeps this test passing.
    int shallow = chain(40, "s");
    int deep = chain(60, "d");
    std::string pdf = formDoc(
        &w, "/AcroForm << /Fields [" + ref(p) + " " + ref(shallow) + " " + ref(deep) + "] >>",
        {""});
    ErrorCollector errors;
    MemDoc doc(pdf);
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form);
    std::vector<std::string> names = namesOf(form);
    // The loop yields nothing (its nodes only lead to each other); the deep
    // chain's leaf lies beyond the walk's depth.
    ASSERT_EQ(1u, names.size()) << errors.dump();
    // The leaf's name has one part per level, "s0.s1" and so on up to "s39", so building the name
    // has to climb as far as the walk descends.
    std::string expected = "s0";
    for (int i = 1; i < 40; ++i) {
        expected += ".s" + std::to_string(i);
    }
    EXPECT_EQ(expected, names[0]);
}

TEST(AcroFormLoad, DirectDictionariesInFieldsAreFieldsOnNoPage) {
    PdfWriter w;
    int widget = w.addObject("<< /Subtype /Widget /T (byref) /FT /Tx /Rect [0 0 1 1] >>");
    // Fields holds three kinds of entry: a direct dictionary, which becomes a field, a reference,
    // and the number 12, which is skipped with a single message.
    std::string pdf = formDoc(&w,
                              "/AcroForm << /Fields [<< /T (direct) /FT /Tx /Rect [1 2 3 4] >> " +
                                  ref(widget) + " 12] >>",
                              {"/Annots [" + ref(widget) +
                               " << /Subtype /Widget /T (inline) /FT /Tx /Rect [0 0 1 1] >>]"});
    ErrorCollector errors;
    MemDoc doc(pdf);
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form);
    EXPECT_EQ((std::vector<std::string>{"direct", "byref"}), namesOf(form));
    // Page numbers start at 1, so 0 stands for no page. The direct field has no reference by which
    // it could be matched with an entry of a page's Annots.
    EXPECT_EQ(0, form->getField(0)->getPageNum());
    EXPECT_EQ(-1, refNumOf(form->getField(0)));
    EXPECT_EQ(1, errors.countContaining("AcroForm field object is wrong type"));
    // The direct field has no object number to leave out; the direct widget
    // on the page is no field and stays listed.
    ASSERT_EQ(1, doc->getAnnots()->getNumAnnots(1));
    EXPECT_EQ(-1, doc->getAnnots()->getAnnot(1, 0)->getRef().num);
}

// The cross-reference table accepts object numbers up to the file length
// plus 65536; the form's sets take the largest such number without a table
// of that size.
TEST(AcroFormLoad, HugeObjectNumbersNeedNoTableOfThatSize) {
    PdfWriter w;
    w.xref().kind = varntest::PdfXrefKind::Stream;
    // At 65000 the number stays below 65536 and is accepted however short the file is.
    const int huge = 65000;
    w.addObject(huge, 0, "<< /Subtype /Widget /T (far) /FT /Tx /Rect [0 0 1 1] >>");
    int near = w.addObject("<< /Subtype /Widget /T (near) /FT /Tx /Rect [0 0 1 1] >>");
    std::string pdf = formDoc(&w, "/AcroForm << /Fields [" + ref(huge) + "] >>",
                              {"/Annots [" + ref(huge) + " " + ref(near) + "]"});
    ErrorCollector errors;
    MemDoc doc(pdf);
    // Checked before the form is touched, so that a refused cross-reference entry shows up as such
    // and not as a missing field.
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form) << errors.dump();
    EXPECT_EQ((std::vector<std::string>{"far", "near"}), namesOf(form));
    EXPECT_EQ(huge, refNumOf(form->getField(0)));
    EXPECT_EQ(0, doc->getAnnots()->getNumAnnots(1));
}

TEST(AcroFormField, BoxesAreNormalisedAndNeedFourEntries) {
    struct Case {
        const char *rect;
        std::vector<double> box;
    };
    // Each axis is sorted on its own: [10 20 5 8] pairs 10 with 5 and 20 with 8 and gives 5, 8,
    // 10, 20. An entry that is not a number reads as 0 and leaves the others intact, whereas an
    // array with three entries or a value that is no array gives an all-zero box.
    const Case cases[] = {
        {"[10 20 5 8]", {5, 8, 10, 20}},
        {"[1 2 3]", {0, 0, 0, 0}},
        {"[1 /x 3 4.5]", {1, 0, 3, 4.5}},
        {"7", {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        PdfWriter w;
        int field = w.addObject(std::string("<< /T (x) /FT /Tx /Rect ") + c.rect + " >>");
        MemDoc doc(formDoc(&w, "/AcroForm << /Fields [" + ref(field) + "] >>", {""}));
        AcroForm *form = doc.cat()->getForm();
        // A bad Rect does not cost the field; it is loaded with an empty box.
        ASSERT_TRUE(form && form->getNumFields() == 1) << c.rect;
        double box[4];
        form->getField(0)->getBBox(&box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ(c.box, std::vector<double>(box, box + 4)) << c.rect;
    }
}

TEST(AcroFormField, ValuesComeFromVInheritedOrFromTheForm) {
    struct Case {
        const char *entries;
        const char *value;
    };
    // The FEFF mark makes the third string UTF-16, so 0041 and 00E9 become "A" and "é". A V of an
    // unusable kind, such as 12, gives no value instead of falling back to the parent's: the
    // nearest V is the one that counts, and only the last row, without V, inherits.
    const Case cases[] = {
        {"/V /Yes", "Yes"},
        {"/V (plain)", "plain"},
        {"/V <FEFF004100E9>", "A\xC3\xA9"},
        {"/V (caf\\351)", "caf\xC3\xA9"},  // PDFDocEncoding
        {"/V << /Contents (rich) >>", "rich"},
        {"/V << /Contents 5 >>", "<null>"},
        {"/V 12", "<null>"},
        {"", "fromParent"},
    };
    for (const Case &c : cases) {
        PdfWriter w;
        int parent = w.reserve();
        int kid = w.addObject("<< /T (k) /Parent " + ref(parent) + " /Rect [0 0 1 1] " + c.entries +
                              " >>");
        w.addObject(parent, 0,
                    "<< /T (p) /FT /Tx /V (fromParent) /MaxLen 9 /Kids [" + ref(kid) + "] >>");
        MemDoc doc(
            formDoc(&w, "/AcroForm << /Fields [" + ref(parent) + "] /DA (/F1 3 Tf) >>", {""}));
        AcroForm *form = doc.cat()->getForm();
        ASSERT_TRUE(form && form->getNumFields() == 1) << c.entries;
        AcroFormField *f = form->getField(0);
        EXPECT_EQ(c.value, valueOf(f)) << c.entries;
        // MaxLen stands only on the parent, so it is inherited just as V is.
        EXPECT_EQ(9, f->getMaxLen());
        Object da;
        // The lookup goes from the field through its parents and ends at the AcroForm dictionary,
        // the only place with a DA here. A key found nowhere yields a null object, and the caller
        // frees the result in both cases.
        EXPECT_TRUE(f->fieldLookup("DA", &da)->isString());  // from the AcroForm dictionary
        da.free();
        EXPECT_TRUE(f->fieldLookup("Nothing", &da)->isNull());
        da.free();
    }
}

TEST(AcroFormField, DefaultAppearanceFontSizeAndColour) {
    struct Case {
        const char *da;
        int fontNum;  // -1: no font found
        double size;
        std::vector<double> rgb;
    };
    // F1 is only in the form's DR (20), F2 is in both and takes the field's (22 over 21), and F3
    // is a string in the form's DR but a reference in the field's. In the second row the Tm matrix
    // scales the size, 10 times 2 giving 20. The colour is black when the string sets none, and
    // the size falls back to 1 when there is no Tf operator.
    const Case cases[] = {
        {"/F1 12 Tf 0.5 g", 20, 12, {0.5, 0.5, 0.5}},
        {"/F2 10 Tf 2 0 0 2 0 0 Tm 1 0 0 rg", 22, 20, {1, 0, 0}},
        {"/F3 8 Tf", 23, 8, {0, 0, 0}},      // the field's own DR wins
        {"/Nope 7 Tf", -1, 7, {0, 0, 0}},    // a name no DR has
        {"/F1 12Tf", -1, 1, {0, 0, 0}},      // two tokens only
        {"0 g /F1 9 Tf", 20, 9, {0, 0, 0}},  // a "g" must follow an operand
    };
    for (const Case &c : cases) {
        PdfWriter w;
        // The test writes no objects for the fonts 20 to 23. getFont reports the reference it
        // finds under Font, so the number alone shows which DR was used.
        int field = w.addObject(std::string("<< /T (x) /FT /Tx /Rect [0 0 1 1] /DA (") + c.da +
                                ") /DR << /Font << /F3 23 0 R /F2 22 0 R >> >> >>");
        MemDoc doc(formDoc(&w,
                           "/AcroForm << /Fields [" + ref(field) +
                               "] /DR << /Font << /F1 20 0 R /F2 21 0 R /F3 (direct) >> >> >>",
                           {""}));
        AcroForm *form = doc.cat()->getForm();
        ASSERT_TRUE(form && form->getNumFields() == 1);
        Ref font;
        double size;
        form->getField(0)->getFont(&font, &size);
        EXPECT_EQ(c.fontNum, font.num) << c.da;
        EXPECT_DOUBLE_EQ(c.size, size) << c.da;
        double rgb[3];
        form->getField(0)->getColor(&rgb[0], &rgb[1], &rgb[2]);
        EXPECT_EQ(c.rgb, std::vector<double>(rgb, rgb + 3)) << c.da;
    }
}

TEST(AcroFormField, TokensAreSplitAtWhiteSpaceOnly) {
    // Tab, CR and LF in a row separate once, and the trailing space adds no empty token. "12Tf"
    // stays whole because a change from digits to letters does not split, unlike white space.
    GString da("/Helv 12Tf\t\r\n0 g ");
    GList *tokens = AcroFormField::tokenize(&da);
    std::vector<std::string> got;
    for (int i = 0; i < tokens->getLength(); ++i) {
        got.push_back(((GString *)tokens->get(i))->getChars());
        // The list and its strings both belong to the caller. The strings are deleted one by one,
        // since deleting the list frees only the list itself.
        delete (GString *)tokens->get(i);
    }
    delete tokens;
    EXPECT_EQ((std::vector<std::string>{"/Helv", "12Tf", "0", "g"}), got);
}

TEST(AcroFormField, DefaultResourcesMergeTheFieldsOverTheForms) {
    PdfWriter w;
    int field = w.addObject(
        "<< /T (x) /FT /Tx /Rect [0 0 1 1] /DR << /Font << /F2 12 0 R /F3 13 0 R >> "
        "/XObject << /X1 14 0 R >> >> >>");
    MemDoc doc(formDoc(&w,
                       "/AcroForm << /Fields [" + ref(field) +
                           "] /DR << /Font << /F1 10 0 R /F2 11 0 R >> /ProcSet [/PDF] >> >>",
                       {""}));
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form && form->getNumFields() == 1);
    Object res;
    // The merged dictionary is a new object that the caller frees. The checks that follow look at
    // it one category at a time.
    ASSERT_TRUE(form->getField(0)->buildDefaultResourceDict(&res)->isDict());
    Object fonts, f, xobjects;
    ASSERT_TRUE(res.getDict()->lookup("Font", &fonts, 0)->isDict());
    std::vector<std::string> got;
    for (int i = 0; i < fonts.getDict()->getLength(); ++i) {
        // getValNF returns the entry without following the reference, which keeps the object
        // number readable.
        fonts.getDict()->getValNF(i, &f);
        got.push_back(std::string(fonts.getDict()->getKey(i)) + "=" +
                      std::to_string(f.getRefNum()));
        f.free();
    }
    // F1 comes from the form alone, F2 keeps its place but takes the field's 12 instead of 11, and
    // F3 is added from the field.
    EXPECT_EQ((std::vector<std::string>{"F1=10", "F2=12", "F3=13"}), got);
    EXPECT_TRUE(res.getDict()->lookup("XObject", &xobjects, 0)->isDict());
    // Only dictionaries are resource categories.
    EXPECT_TRUE(res.getDict()->lookup("ProcSet", &f, 0)->isNull());
    f.free();
    xobjects.free();
    fonts.free();
    res.free();
    // The form's DR itself is not changed by the merge.
    Object dr;
    form->getAcroFormDict()->lookup("DR", &dr, 0);
    dr.getDict()->lookup("Font", &fonts, 0);
    // Still two fonts. Had the merge added F3 to the form's own Font dictionary there would be
    // three, and later fields would see the resources of this one.
    EXPECT_EQ(2, fonts.getDict()->getLength());
    fonts.free();
    dr.free();
}

TEST(AcroFormField, CodePointHelpers) {
    // The array has no terminator, so its length is always passed along. Equality needs both
    // lengths to agree: two code points of "Off" do not match, nor do three against "Offer".
    unsigned int off[] = {'O', 'f', 'f'};
    EXPECT_TRUE(AcroFormField::unicodeStringEqual(off, 3, "Off"));
    EXPECT_FALSE(AcroFormField::unicodeStringEqual(off, 2, "Off"));
    EXPECT_FALSE(AcroFormField::unicodeStringEqual(off, 3, "Offer"));
    // The code points are tested as a prefix of the string, not the other way round. Hence "Of" is
    // a prefix of "Off", an empty array is a prefix too, and "Off" is not a prefix of "Of".
    EXPECT_TRUE(AcroFormField::unicodeStringIsPrefix(off, 2, "Off"));
    EXPECT_TRUE(AcroFormField::unicodeStringIsPrefix(off, 0, "Off"));
    EXPECT_FALSE(AcroFormField::unicodeStringIsPrefix(off, 3, "Of"));
    GString offStr("Off"), of("Of");
    EXPECT_TRUE(AcroFormField::unicodeStringEqual(off, 3, &offStr));
    EXPECT_FALSE(AcroFormField::unicodeStringEqual(off, 3, &of));

    // The string has one character each of one, two and three UTF-8 bytes, so six bytes decode to
    // three code points. 0x4E2D has no place in Latin-1 and is dropped, which leaves two bytes.
    GString utf8("A\xC3\xA9\xE4\xB8\xAD");
    int n;
    unsigned int *u = AcroFormField::utf8ToUnicode(&utf8, &n);
    ASSERT_EQ(3, n);
    EXPECT_EQ((std::vector<unsigned int>{0x41, 0xE9, 0x4E2D}), std::vector<unsigned int>(u, u + 3));
    GString *latin1 = AcroFormField::unicodeToLatin1(u, n);
    EXPECT_EQ("A\xE9", std::string(latin1->getChars(), latin1->getLength()));
    delete latin1;
    gfree(u);
}

//------------------------------------------------------------------------
// XFA
//------------------------------------------------------------------------

namespace {

// Whether XFA data is read hangs on a setting in globalParams, so these tests run on a fixture
// that deals with configuration.
class AcroFormXFA : public varntest::TempConfigTest {
  protected:
    AcroFormXFA() : TempConfigTest("varn-acroform-xfa") {}
};

// The template declares three fields and the datasets hold data for two: "other" has a record
// without a value, and only "code" has a barcode in its ui. The data sit directly under form1, so
// a field name with an extra #subform[0] part still has to find its record.
const char xfaPackets[] =
    "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
    "<template><subform name=\"form1\">"
    "<field name=\"name\"/><field name=\"other\"/>"
    "<field name=\"code\"><ui><barcode type=\"code128B\"/></ui></field>"
    "</subform></template>"
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>"
    "<form1><name>From XFA</name><code>12345</code></form1>"
    "</xfa:data></xfa:datasets></xdp:xdp>";

}  // namespace

TEST_F(AcroFormXFA, FieldsTakeTheirValuesAndBarcodesFromTheirXFARecords) {
    for (const char *needsRendering : {"", "/NeedsRendering true"}) {
        PdfWriter w;
        int xfa = w.addStream("", xfaPackets);
        int top = w.reserve(), sub = w.reserve();
        // The V entry deliberately differs from the XFA data, so the value read back shows which
        // source was used.
        int name = w.addObject("<< /T (name[0]) /FT /Tx /V (from V) /Parent " + ref(sub) +
                               " /Rect [0 0 1 1] >>");
        int other = w.addObject("<< /T (other[0]) /FT /Tx /V (from V) /Parent " + ref(sub) +
                                " /Rect [0 0 1 1] >>");
        int code =
            w.addObject("<< /T (code[0]) /FT /Tx /Parent " + ref(sub) + " /Rect [0 0 1 1] >>");
        int loose = w.addObject("<< /T (loose) /FT /Tx /V (own) /Rect [0 0 1 1] >>");
        w.addObject(sub, 0,
                    "<< /T (#subform[0]) /Parent " + ref(top) + " /Kids [" + ref(name) + " " +
                        ref(other) + " " + ref(code) + "] >>");
        // The top node has no FT, and neither does the subform node below it; each of the three
        // kids brings its own type.
        w.addObject(top, 0, "<< /T (form1[0]) /Kids [" + ref(sub) + "] >>");
        MemDoc doc(formDoc(&w,
                           "/AcroForm << /Fields [" + ref(top) + " " + ref(loose) + "] /XFA " +
                               ref(xfa) + " >> " + needsRendering,
                           {""}));
        AcroForm *form = doc.cat()->getForm();
        ASSERT_TRUE(form && form->getNumFields() == 4);
        EXPECT_TRUE(form->getXFAScanner());
        // NeedsRendering in the catalog changes only the reported form type. The values and the
        // barcode checked below come from the XFA records in both rounds.
        EXPECT_STREQ(*needsRendering ? "AcroForm" : "static XFA", form->getType());
        AcroFormField *f = form->getField(0);
        EXPECT_EQ("form1[0].#subform[0].name[0]", nameOf(f));
        ASSERT_TRUE(f->getXFAField());
        EXPECT_EQ("From XFA", valueOf(f));
        // A record without a value hides V.
        EXPECT_TRUE(form->getField(1)->getXFAField());
        EXPECT_EQ("<null>", valueOf(form->getField(1)));
        // FT is Tx, so the type can only come from the barcode element in the template.
        EXPECT_STREQ("Barcode", form->getField(2)->getType());
        EXPECT_EQ("12345", valueOf(form->getField(2)));
        // No record: the AcroForm value.
        EXPECT_FALSE(form->getField(3)->getXFAField());
        EXPECT_EQ("own", valueOf(form->getField(3)));
    }
}

TEST_F(AcroFormXFA, DisabledXFALeavesTheAcroFormValues) {
    // The setting is changed before the document is opened, so it is in force when the form is
    // built.
    varntest::configureLine(globalParams, "enableXFA no");
    PdfWriter w;
    int xfa = w.addStream("", xfaPackets);
    int top = w.reserve();
    int name = w.addObject("<< /T (name[0]) /FT /Tx /V (from V) /Parent " + ref(top) +
                           " /Rect [0 0 1 1] >>");
    w.addObject(top, 0, "<< /T (form1[0]) /Kids [" + ref(name) + "] >>");
    MemDoc doc(
        formDoc(&w, "/AcroForm << /Fields [" + ref(top) + "] /XFA " + ref(xfa) + " >>", {""}));
    AcroForm *form = doc.cat()->getForm();
    ASSERT_TRUE(form && form->getNumFields() == 1);
    // The XFA stream is the same one as in the test above and could be read, so the setting alone
    // accounts for the missing scanner, and V becomes visible again.
    EXPECT_FALSE(form->getXFAScanner());
    EXPECT_STREQ("AcroForm", form->getType());
    EXPECT_EQ("from V", valueOf(form->getField(0)));
}
