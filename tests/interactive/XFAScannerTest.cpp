// The XFA scanner: binding and full names with their index scopes, values
// from the data, the form packet and the template, check buttons, the
// formatting records, measurements, the packet forms; the corpus's XFA forms;
// hostile templates and data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "interactive/XFAScanner.h"
#include "interactive/Zoox.h"
#include "pdf/Object.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/ObjectMaker.h"
#include "support/XFAPackets.h"

using varntest::ErrorCollector;
using varntest::ObjectMaker;

namespace {

// A null gives (null) and an empty string gives an empty string, so a field without a value cannot
// pass for one whose value is empty.
std::string str(GString *s) {
    return s ? std::string(s->getChars(), s->getLength()) : "(null)";
}

// Wraps the parts into one XDP document. The datasets and form packets are left out when their
// text is empty, so a test without data runs against a form that has no such packet at all. The
// parts go in unescaped and must be well-formed XML where the test expects them to be read.
std::string xdp(const std::string &tmpl, const std::string &data = "",
                const std::string &form = "") {
    std::string xml = "<?xml version=\"1.0\"?><xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
    xml +=
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">" + tmpl + "</template>";
    if (!data.empty()) {
        xml += "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>" +
               data + "</xfa:data></xfa:datasets>";
    }
    if (!form.empty()) {
        xml += "<form>" + form + "</form>";
    }
    return xml + "</xdp:xdp>";
}

class Scan {
  public:
    // Loads the text from a stream object and frees that object at once, so lookups run only on
    // what the scanner took over. load() gives null for XML it cannot read, so scanner may be
    // empty.
    explicit Scan(const std::string &xml) {
        Object obj;
        maker.stream("", xml, &obj);
        scanner.reset(XFAScanner::load(&obj));
        obj.free();
    }

    // Null stands both for a scanner that failed to load and for a name that is not there; tests
    // that need to tell them apart check scanner first.
    XFAField *field(const std::string &fullName) {
        if (!scanner) {
            return nullptr;
        }
        GString name(fullName.c_str());
        return scanner->findField(&name);
    }

    // "binding name=value" of the field, "(none)" when there is no such field.
    std::string operator[](const std::string &fullName) {
        // The lookup is by full name, but the name printed is the binding name, and the two can
        // differ: form1[0].Page1[0].T[0] gives form1[0].T[1]=(null) when Page1 binds to nothing.
        XFAField *f = field(fullName);
        return f ? str(f->getName()) + "=" + str(f->getValue()) : "(none)";
    }

    ObjectMaker maker;
    std::unique_ptr<XFAScanner> scanner;
};

//------------------------------------------------------------------------
// Names and index scopes
//------------------------------------------------------------------------

TEST(XFAScannerNames, SiblingsAreCountedByName) {
    // The index counts earlier siblings of the same name and not the position: the second Text is
    // third in the subform and still gets [1].
    Scan s(
        xdp("<subform name='form1'><field name='Text'/><field name='Num'/>"
            "<field name='Text'/></subform>"));
    ASSERT_NE(s.scanner, nullptr);
    EXPECT_EQ(s["form1[0].Text[0]"], "form1[0].Text[0]=(null)");
    EXPECT_EQ(s["form1[0].Num[0]"], "form1[0].Num[0]=(null)");
    EXPECT_EQ(s["form1[0].Text[1]"], "form1[0].Text[1]=(null)");
    EXPECT_EQ(s["form1[0].Text[2]"], "(none)");
}

TEST(XFAScannerNames, UnnamedSubformIsTransparent) {
    // A subform without a name adds no component to the names and starts no new count, so the Text
    // inside it follows on from the one outside.
    Scan s(
        xdp("<subform name='form1'><field name='Text'/>"
            "<subform><field name='Text'/><field/></subform></subform>"));
    EXPECT_EQ(s["form1[0].Text[0]"], "form1[0].Text[0]=(null)");
    EXPECT_EQ(s["form1[0].Text[1]"], "form1[0].Text[1]=(null)");
    // A field without a name is recorded under its container's names.
    EXPECT_EQ(s["form1[0]"], "form1[0]=(null)");
}

TEST(XFAScannerNames, BindNoneLeavesTheBindingNameOnly) {
    // The page subform counts in full names; for binding its children are
    // counted in the parent's scope.
    Scan s(
        xdp("<subform name='form1'><field name='T'/>"
            "<subform name='Page1'><bind match='none'/><field name='T'/></subform>"
            "<subform name='Page1'><bind match='none'/><field name='T'/></subform>"
            "</subform>"));
    // In the binding names the three T fields share the count of form1 and get 0, 1 and 2. In the
    // full names each Page1 has a count of its own, so both inner fields are T[0] there.
    EXPECT_EQ(s["form1[0].T[0]"], "form1[0].T[0]=(null)");
    EXPECT_EQ(s["form1[0].Page1[0].T[0]"], "form1[0].T[1]=(null)");
    EXPECT_EQ(s["form1[0].Page1[1].T[0]"], "form1[0].T[2]=(null)");
}

TEST(XFAScannerNames, BindNoneOnAFieldIsIgnored) {
    // A subform loses its component through match='none', but a field keeps its own, here B[0], in
    // the binding name.
    Scan s(xdp("<subform name='f'><field name='B'><bind match='none'/></field></subform>"));
    EXPECT_EQ(s["f[0].B[0]"], "f[0].B[0]=(null)");
}

TEST(XFAScannerNames, BindGlobalTakesIndexZero) {
    Scan s(
        xdp("<subform name='form1'><field name='Text'/>"
            "<field name='Text'><bind match='global'/></field><field name='Text'/></subform>"));
    // The full name counts this field as the second Text, while its binding name takes [0], the
    // same as the first Text, so the two share one binding name.
    EXPECT_EQ(s["form1[0].Text[1]"], "form1[0].Text[0]=(null)");
    // The count still went up.
    EXPECT_EQ(s["form1[0].Text[2]"], "form1[0].Text[2]=(null)");
}

TEST(XFAScannerNames, AreaNamesFullNamesButCountsInItsParent) {
    Scan s(
        xdp("<subform name='f'><area name='A'><field name='T'/></area><field name='T'/>"
            "<draw name='D'/><field name='D'/></subform>"));
    // The area shows up in the full name and not in the binding name. It opens no count of its
    // own: the T inside takes 0, so the T after it is 1 in both names.
    EXPECT_EQ(s["f[0].A[0].T[0]"], "f[0].T[0]=(null)");
    EXPECT_EQ(s["f[0].T[1]"], "f[0].T[1]=(null)");
    // A draw names nothing.
    EXPECT_EQ(s["f[0].D[0]"], "f[0].D[0]=(null)");
}

TEST(XFAScannerNames, NestedSubformsOfTheSameName) {
    Scan s(
        xdp("<subform name='s'><subform name='s'><field name='x'/></subform>"
            "<subform name='s'><field name='x'/></subform></subform>"));
    // Each named subform counts its children from 0, even when it has its parent's name, so the
    // first inner s is s[0].s[0] and the x of the second inner s is again x[0].
    EXPECT_EQ(s["s[0].s[0].x[0]"], "s[0].s[0].x[0]=(null)");
    EXPECT_EQ(s["s[0].s[1].x[0]"], "s[0].s[1].x[0]=(null)");
}

//------------------------------------------------------------------------
// Values
//------------------------------------------------------------------------

TEST(XFAScannerValues, DataValueChosenByIndex) {
    // The index in the binding name picks among the data elements of that name; the Other between
    // them does not count.
    Scan s(xdp("<subform name='form1'><field name='Text'/><field name='Text'/></subform>",
               "<form1><Text>a</Text><Other>o</Other><Text>b</Text></form1>"));
    EXPECT_EQ(s["form1[0].Text[0]"], "form1[0].Text[0]=a");
    EXPECT_EQ(s["form1[0].Text[1]"], "form1[0].Text[1]=b");
}

TEST(XFAScannerValues, DataLookupSkipsComponentsTheDataLacks) {
    // The data has no level for sub; the lookup skips it.  An element that
    // is found but holds no text gives nothing.
    Scan s(
        xdp("<subform name='form1'><subform name='sub'><field name='T'/><field name='E'/>"
            "</subform></subform>",
            "<form1><T>t</T><E/></form1>"));
    EXPECT_EQ(s["form1[0].sub[0].T[0]"], "form1[0].sub[0].T[0]=t");
    EXPECT_EQ(s["form1[0].sub[0].E[0]"], "form1[0].sub[0].E[0]=(null)");
}

TEST(XFAScannerValues, DataThenFormThenTemplate) {
    // Each field has one source fewer than the one before: a has data, form and template values, b
    // the last two, c the template's only and d none. The expected values thus show the order of
    // precedence.
    std::string tmpl =
        "<subform name='f'>"
        "<field name='a'><value><text>tmpl-a</text></value></field>"
        "<field name='b'><value><text>tmpl-b</text></value></field>"
        "<field name='c'><value><text>tmpl-c</text></value></field>"
        "<field name='d'/></subform>";
    std::string data = "<f><a>data-a</a></f>";
    std::string form =
        "<subform name='f'><field name='a'><value><text>form-a</text></value></field>"
        "<field name='b'><value><text>form-b</text></value></field></subform>";
    Scan s(xdp(tmpl, data, form));
    EXPECT_EQ(s["f[0].a[0]"], "f[0].a[0]=data-a");
    EXPECT_EQ(s["f[0].b[0]"], "f[0].b[0]=form-b");
    EXPECT_EQ(s["f[0].c[0]"], "f[0].c[0]=tmpl-c");
    EXPECT_EQ(s["f[0].d[0]"], "f[0].d[0]=(null)");
}

TEST(XFAScannerValues, FormPacketUnnamedSubformsStartTheirOwnCount) {
    // Unlike the template, an unnamed subform in the form packet counts its
    // children afresh.
    std::string tmpl = "<subform name='f'><field name='t'/><field name='t'/></subform>";
    std::string form =
        "<subform name='f'><field name='t'><value><text>one</text></value></field>"
        "<subform><field name='t'><value><text>two</text></value></field></subform></subform>";
    Scan s(xdp(tmpl, "", form));
    // Both fields of the form packet come out as f[0].t[0], the second because its unnamed subform
    // starts again at 0. The later value, two, replaces one, and nothing is recorded for t[1].
    EXPECT_EQ(s["f[0].t[0]"], "f[0].t[0]=two");
    EXPECT_EQ(s["f[0].t[1]"], "f[0].t[1]=(null)");
}

TEST(XFAScannerValues, CheckButtons) {
    // The first item is the value for on, here 1. The data's 1 and the template's default 1 both
    // match it and give On, while the data's 0 gives Off. With no value from any source the result
    // is null and not Off.
    std::string box =
        "<ui><checkButton/></ui><items><integer>1</integer><integer>0</integer></items>";
    Scan s(xdp("<subform name='f'><field name='on'>" + box + "</field><field name='off'>" + box +
                   "</field><field name='none'>" + box + "</field><field name='dflt'>" + box +
                   "<value><integer>1</integer></value></field></subform>",
               "<f><on>1</on><off>0</off></f>"));
    EXPECT_EQ(s["f[0].on[0]"], "f[0].on[0]=On");
    EXPECT_EQ(s["f[0].off[0]"], "f[0].off[0]=Off");
    EXPECT_EQ(s["f[0].none[0]"], "f[0].none[0]=(null)");
    EXPECT_EQ(s["f[0].dflt[0]"], "f[0].dflt[0]=On");
}

// Templates written with indentation: the white space between elements
// hides neither a default value nor a check button, while white space that is
// the value itself stays.
TEST(XFAScannerValues, IndentedTemplates) {
    // The indentation leaves white space ahead of the first element inside value, ui and items, so
    // taking the first child as it comes would give that text instead of the element.
    std::string tmpl =
        "<subform name='f'>\n"
        "  <field name='t'>\n    <value>\n      <text>dflt</text>\n    </value>\n  </field>\n"
        "  <field name='c'>\n    <ui>\n      <checkButton/>\n    </ui>\n"
        "    <items>\n      <integer>1</integer>\n    </items>\n  </field>\n"
        "  <field name='s'>\n    <value>\n      <text>  </text>\n    </value>\n  </field>\n"
        "</subform>";
    Scan s(xdp(tmpl, "<f><c>1</c></f>"));
    EXPECT_EQ(s["f[0].t[0]"], "f[0].t[0]=dflt");
    EXPECT_EQ(s["f[0].c[0]"], "f[0].c[0]=On");
    EXPECT_EQ(s["f[0].s[0]"], "f[0].s[0]=  ");
}

TEST(XFAScannerValues, ExclusionGroupValueFromTheGroup) {
    auto radio = [](const char *name, const char *on) {
        return std::string("<field name='") + name +
               "'><ui><checkButton shape='round'/></ui><items><text>" + on +
               "</text></items></field>";
    };
    Scan s(xdp("<subform name='f'><exclGroup name='G'>" + radio("r1", "1") + radio("r2", "2") +
                   "</exclGroup></subform>",
               "<f><G>2</G></f>"));
    // The data has an element for the group G and none for r1 or r2. Its value 2 is compared with
    // the one item of each button: r2 matches and is On, r1 does not and is Off although it has no
    // item for off.
    EXPECT_EQ(s["f[0].G[0].r1[0]"], "f[0].G[0].r1[0]=Off");
    EXPECT_EQ(s["f[0].G[0].r2[0]"], "f[0].G[0].r2[0]=On");
}

//------------------------------------------------------------------------
// Formatting records
//------------------------------------------------------------------------

TEST(XFAScannerRecords, ParagraphAlignment) {
    // Left and top are the defaults, and also what other values fall back to: justify becomes
    // left, and Middle with a capital becomes top because the match is by case. An empty para
    // still gives a record holding these defaults; a field without para has no record.
    struct Case {
        const char *para;
        XFAFieldLayoutHAlign h;
        XFAFieldLayoutVAlign v;
    } cases[] = {
        {"<para/>", hAlignLeft, vAlignTop},
        {"<para hAlign='center' vAlign='middle'/>", hAlignCenter, vAlignMiddle},
        {"<para hAlign='right' vAlign='bottom'/>", hAlignRight, vAlignBottom},
        {"<para hAlign='justify' vAlign='top'/>", hAlignLeft, vAlignTop},
        {"<para hAlign='left' vAlign='Middle'/>", hAlignLeft, vAlignTop},
    };
    for (const Case &c : cases) {
        Scan s(
            xdp(std::string("<subform name='f'><field name='t'>") + c.para + "</field></subform>"));
        XFAField *f = s.field("f[0].t[0]");
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->getLayoutInfo(), nullptr) << c.para;
        EXPECT_EQ(f->getLayoutInfo()->getHAlign(), c.h) << c.para;
        EXPECT_EQ(f->getLayoutInfo()->getVAlign(), c.v) << c.para;
    }
    Scan none(xdp("<subform name='f'><field name='t'/></subform>"));
    EXPECT_EQ(none.field("f[0].t[0]")->getLayoutInfo(), nullptr);
}

TEST(XFAScannerRecords, PictureClauses) {
    // The element under ui picks the subtype: dateTimeEdit, numericEdit or textEdit. There is no
    // record for choiceList, nor when format is absent or its picture is empty. The format string
    // is kept whole, with its date, num or text wrapper.
    struct Case {
        const char *field;
        int subtype;  // -1: no record
        const char *format;
    } cases[] = {
        {"<ui><dateTimeEdit/></ui><format><picture>date{DD/MM/YYYY}</picture></format>",
         pictureDateTime, "date{DD/MM/YYYY}"},
        {"<ui><numericEdit/></ui><format><picture>num{z,zz9.99}</picture></format>", pictureNumeric,
         "num{z,zz9.99}"},
        {"<ui><textEdit/></ui><format><picture>text{999-99-9999}</picture></format>", pictureText,
         "text{999-99-9999}"},
        {"<ui><choiceList/></ui><format><picture>x</picture></format>", -1, ""},
        {"<ui><textEdit/></ui>", -1, ""},
        {"<ui><textEdit/></ui><format><picture/></format>", -1, ""},
    };
    for (const Case &c : cases) {
        Scan s(xdp(std::string("<subform name='f'><field name='t'>") + c.field +
                   "</field></subform>"));
        XFAField *f = s.field("f[0].t[0]");
        ASSERT_NE(f, nullptr);
        XFAFieldPictureInfo *pic = f->getPictureInfo();
        if (c.subtype < 0) {
            EXPECT_EQ(pic, nullptr) << c.field;
            continue;
        }
        ASSERT_NE(pic, nullptr) << c.field;
        EXPECT_EQ(pic->getSubtype(), c.subtype) << c.field;
        EXPECT_EQ(str(pic->getFormat()), c.format) << c.field;
    }
}

TEST(XFAScannerRecords, Barcodes) {
    Scan s(
        xdp("<subform name='f'>"
            "<field name='a'><ui><barcode type='code128'/></ui></field>"
            "<field name='b'><ui><barcode type='pdf417' wideNarrowRatio='5:2' moduleWidth='2cm'"
            " moduleHeight='0.5in' dataLength='12' errorCorrectionLevel='3' textLocation='none'/>"
            "</ui></field>"
            "<field name='c'><ui><barcode type='x' wideNarrowRatio='5:0'/></ui></field>"
            "<field name='d'><ui><barcode type='x' wideNarrowRatio='2.5'/></ui></field>"
            "<field name='e'><ui><barcode/></ui></field></subform>"));
    // Only the type is given, so the rest are defaults: a ratio of 3, a module width of 0.25 mm
    // (0.25 / 25.4 x 72 = 0.7087 points), a module height of 5 mm (14.17 points) and the text
    // below.
    XFAFieldBarcodeInfo *a = s.field("f[0].a[0]")->getBarcodeInfo();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(a->getBarcodeType()), "code128");
    EXPECT_EQ(a->getWideNarrowRatio(), 3);
    EXPECT_DOUBLE_EQ(a->getModuleWidth(), 0.7086614173228346);
    EXPECT_DOUBLE_EQ(a->getModuleHeight(), 14.173228346456694);
    EXPECT_EQ(a->getDataLength(), 0);
    EXPECT_EQ(a->getErrorCorrectionLevel(), 0);
    EXPECT_EQ(str(a->getTextLocation()), "below");
    XFAFieldBarcodeInfo *b = s.field("f[0].b[0]")->getBarcodeInfo();
    ASSERT_NE(b, nullptr);
    // 5:2 is divided out to 2.5. The width of 2cm is 2 / 2.54 x 72 = 56.69 points, and the height
    // of 0.5in is 36.
    EXPECT_DOUBLE_EQ(b->getWideNarrowRatio(), 2.5);
    EXPECT_DOUBLE_EQ(b->getModuleWidth(), 56.69291338582677);
    EXPECT_DOUBLE_EQ(b->getModuleHeight(), 36);
    EXPECT_EQ(b->getDataLength(), 12);
    EXPECT_EQ(b->getErrorCorrectionLevel(), 3);
    EXPECT_EQ(str(b->getTextLocation()), "none");
    // A second part of 0 is not divided by and leaves the 5; a ratio without a colon is taken as
    // the number itself. A barcode without a type gives no record at all.
    EXPECT_EQ(s.field("f[0].c[0]")->getBarcodeInfo()->getWideNarrowRatio(), 5);
    EXPECT_EQ(s.field("f[0].d[0]")->getBarcodeInfo()->getWideNarrowRatio(), 2.5);
    EXPECT_EQ(s.field("f[0].e[0]")->getBarcodeInfo(), nullptr);
}

TEST(XFAScannerRecords, Measurements) {
    // A number without a known unit is in inches, at 72 points each: 0.5 gives 36. Units are
    // matched in lower case, so 3CM is 3 inches, 216 points. Both letters are needed, so 1c is 72,
    // and what follows them is ignored, so 2cmx is 2 cm. Without digits the result is 0.
    struct Case {
        const char *text;
        double points;
    } cases[] = {
        {"2cm", 56.69291338582677},
        {"10mm", 28.34645669291339},
        {"12pt", 12},
        {"0.5in", 36},
        {"0.5", 36},
        {"-1.5cm", -42.51968503937008},
        {"3CM", 216},
        {"", 0},
        {"-", 0},
        {"+2", 144},
        {"1c", 72},
        {"2cmx", 56.69291338582677},
        {".5mm", 1.4173228346456694},
    };
    for (const Case &c : cases) {
        GString s(c.text);
        EXPECT_NEAR(XFAScanner::getMeasurement(&s), c.points, 1e-9) << c.text;
    }
}

//------------------------------------------------------------------------
// Packets
//------------------------------------------------------------------------

TEST(XFAScannerPackets, ArrayOfNamesAndStreams) {
    ObjectMaker maker;
    // No part is well-formed XML alone: template and subform open in the first and close in the
    // third. They can be read only when joined in array order, with the names left out. Two
    // entries share the name x, so the names cannot serve to tell the parts apart.
    std::string parts[] = {"<xdp:xdp><template><subform name='f'>", "<field name='t'/>",
                           "</subform></template><xfa:datasets><xfa:data><f><t>v</t></f></xfa:data>"
                           "</xfa:datasets></xdp:xdp>"};
    std::vector<Object> items;
    for (int i = 0; i < 3; ++i) {
        Object name, stream;
        items.push_back(*name.initString(new GString(i == 0 ? "preamble" : "x")));
        maker.stream("", parts[i], &stream);
        items.push_back(stream);
    }
    Object arr;
    maker.arrayWith("[]", items, &arr);
    std::unique_ptr<XFAScanner> scanner(XFAScanner::load(&arr));
    arr.free();
    ASSERT_NE(scanner, nullptr);
    GString name("f[0].t[0]");
    XFAField *f = scanner->findField(&name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(str(f->getValue()), "v");
}

TEST(XFAScannerPackets, WrongTypesAndBadXML) {
    ObjectMaker maker;
    struct Case {
        const char *obj;
        const char *message;
    } cases[] = {
        {"[(preamble) 12 (postamble)]", "XFA array element is wrong type"},
        {"42", "XFA object is wrong type"},
        {"/Name", "XFA object is wrong type"},
    };
    for (const Case &c : cases) {
        // A new collector for each case keeps a message from one case from satisfying the next.
        ErrorCollector errors;
        Object obj;
        maker.parse(c.obj, &obj);
        EXPECT_EQ(XFAScanner::load(&obj), nullptr) << c.obj;
        obj.free();
        EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << errors.dump();
    }
    ErrorCollector errors;
    Scan bad("just text, no markup");
    EXPECT_EQ(bad.scanner, nullptr);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Invalid XML in XFA form")) << errors.dump();
    // No template: a scanner without fields.
    Scan empty("<xdp:xdp><config/></xdp:xdp>");
    // XML that can be read but holds no template does not make load() fail: it gives a scanner in
    // which the lookup finds nothing.
    ASSERT_NE(empty.scanner, nullptr);
    EXPECT_EQ(empty.field("f[0]"), nullptr);
}

//------------------------------------------------------------------------
// The corpus's XFA forms
//------------------------------------------------------------------------

// The template <field> elements of a packet, counted with the reader.
int templateFieldCount(const std::string &packets) {
    // Gives -1 for packets that cannot be read and 0 for a missing template, so a test expecting 0
    // fields does not pass on unreadable XML.
    std::unique_ptr<ZxDoc> doc(ZxDoc::loadMem(packets.data(), (unsigned int)packets.size()));
    if (!doc || !doc->getRoot()) {
        return -1;
    }
    ZxElement *tmpl = doc->getRoot()->findFirstChildElement("template");
    if (!tmpl) {
        return 0;
    }
    GList *fields = tmpl->findAllElements("field");
    int n = fields->getLength();
    delete fields;
    return n;
}

TEST(XFAScannerCorpus, EveryFieldWithItsNameAndValue) {
    VARN_REQUIRE_CORPUS();
    // From the packets: the Spanish enrolment form keeps its fields on a page
    // subform bound to nothing, its data directly under topmostSubform; the
    // choice lists hold two spaces in the data, the text fields empty
    // elements (no value); Nivel and Idioma bind globally (same [0]).  The
    // two linearized files have templates of draws only.
    const std::string prefix = "topmostSubform[0].Page1[0].";
    const std::vector<std::pair<std::string, std::string>> enrolment = {
        {"PrintButton1", "(null)"}, {"YY_FECHA", "(null)"}, {"MM_FECHA", "(null)"},
        {"DD_FECHA", "(null)"},     {"Modalidad", "  "},    {"YY_APROBO", "(null)"},
        {"Convocatoria", "  "},     {"Seccion", "  "},      {"Nivel", "  "},
        {"Idioma", "  "},           {"EMAIL", "(null)"},    {"TELEFONO", "(null)"},
        {"PROV_VIVE", "(null)"},    {"LOC_VIVE", "(null)"}, {"CP", "(null)"},
        {"CALLE", "(null)"},        {"PAIS_NAC", "(null)"}, {"PROV_NAC", "(null)"},
        {"LOC_NAC", "(null)"},      {"YY_NAC", "(null)"},   {"MM_NAC", "(null)"},
        {"DD_NAC", "(null)"},       {"DNI", "(null)"},      {"NOMBRE", "(null)"},
        {"EXPTE", "(null)"},
    };
    std::vector<varntest::CorpusXFA> packets = varntest::corpusXFAPackets();
    ASSERT_EQ(packets.size(), 3u);
    for (const varntest::CorpusXFA &x : packets) {
        Scan s(x.packets);
        ASSERT_NE(s.scanner, nullptr) << x.file;
        int n = templateFieldCount(x.packets);
        if (x.file.find("bug1815476") == std::string::npos) {
            EXPECT_EQ(n, 0) << x.file;
            continue;
        }
        // The table has as many entries as the template has fields, so a field missing from the
        // table would show here.
        ASSERT_EQ(n, (int)enrolment.size());
        for (const auto &f : enrolment) {
            EXPECT_EQ(s[prefix + f.first + "[0]"],
                      "topmostSubform[0]." + f.first + "[0]=" + f.second);
        }
        XFAField *date = s.field(prefix + "YY_FECHA[0]");
        ASSERT_NE(date, nullptr);
        ASSERT_NE(date->getLayoutInfo(), nullptr);
        EXPECT_EQ(date->getLayoutInfo()->getVAlign(), vAlignMiddle);
        EXPECT_EQ(date->getLayoutInfo()->getHAlign(), hAlignLeft);
    }
}

//------------------------------------------------------------------------
// Hostile templates and data
//------------------------------------------------------------------------

std::string repeated(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST(XFAScannerHostile, DeepSameNamedDataIsLookedUpOncePerState) {
    // Every level of template and data is named a, and the data holds no
    // text: a lookup that retried both branches at every level would try
    // 2^900 paths.  This one tries each (element, component) pair once.
    const int depth = 900;
    // The name has 901 components, 900 subforms and the field, and the data is 850 levels deep. At
    // least 51 components therefore have no element to match, and the lookup has to skip them.
    std::string tmpl =
        repeated("<subform name='a'>", depth) + "<field name='a'/>" + repeated("</subform>", depth);
    std::string data = repeated("<a>", depth - 50) + repeated("</a>", depth - 50);
    ErrorCollector errors;
    Scan s(xdp(tmpl, data));
    ASSERT_NE(s.scanner, nullptr);
    std::string name = repeated("a[0].", depth) + "a[0]";
    XFAField *f = s.field(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getValue(), nullptr);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(XFAScannerHostile, DeepSameNamedDataFindsTheValueBelow) {
    const int depth = 900;
    std::string tmpl =
        repeated("<subform name='a'>", depth) + "<field name='b'/>" + repeated("</subform>", depth);
    // The data has 400 levels of a for the 900 in the name, so the lookup must pass over 500
    // components and still take b from the innermost level.
    std::string data = repeated("<a>", 400) + "<b>deep</b>" + repeated("</a>", 400);
    Scan s(xdp(tmpl, data));
    XFAField *f = s.field(repeated("a[0].", depth) + "b[0]");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(str(f->getValue()), "deep");
}

TEST(XFAScannerHostile, ManySiblingFieldsAndData) {
    // Finding each t by walking its siblings from the start would take about 2 x 10^10 steps over
    // all the fields of a list this long.
    const int n = 200000;
    std::string tmpl = "<subform name='f'>" + repeated("<field name='t'/>", n) + "</subform>";
    std::string data = "<f>";
    for (int i = 0; i < n; ++i) {
        // Each element holds its own index, so a value taken from the wrong sibling shows.
        data += "<t>" + std::to_string(i) + "</t>";
    }
    data += "</f>";
    Scan s(xdp(tmpl, data));
    for (int i : {0, 1, n / 2, n - 1}) {
        std::string name = "f[0].t[" + std::to_string(i) + "]";
        EXPECT_EQ(s[name], name + "=" + std::to_string(i));
    }
    EXPECT_EQ(s["f[0].t[" + std::to_string(n) + "]"], "(none)");
}

TEST(XFAScannerHostile, DeepTemplatesAreCut) {
    // Deeper than the reader keeps elements: the rest is text, no field.
    const int depth = 5000;
    std::string tmpl =
        repeated("<subform name='s'>", depth) + "<field name='x'/>" + repeated("</subform>", depth);
    Scan s(xdp(tmpl));
    // Loading still succeeds when the template is cut; only the field below the cut is lost. The
    // 900 levels of the tests above stay within the reader's limit.
    ASSERT_NE(s.scanner, nullptr);
    EXPECT_EQ(s.field(repeated("s[0].", depth) + "x[0]"), nullptr);
}

}  // namespace
