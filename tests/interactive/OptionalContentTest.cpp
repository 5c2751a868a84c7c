// Optional content: groups and usage states, the default configuration, the
// layer-order tree and the evaluation of OC entries, including hostile
// nesting and shared sub-arrays.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/GString.h"
#include "base/gmem.h"
#include "interactive/OptionalContent.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "pdf/TextString.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"
#include "support/PdfWriter.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::objectsDocument;
using varntest::ref;

namespace {

// The name goes between the parentheses unescaped and extra is pasted in as raw PDF text, so a
// caller passes a name without backslashes or unbalanced parentheses and, for extra, complete key
// and value pairs such as a /Usage dictionary.
std::string group(const std::string &name, const std::string &extra = "") {
    return "<< /Type /OCG /Name (" + name + ") " + extra + " >>";
}

// Groups g1 (10), g2 (11) and g3 (12); the default configuration turns g1 off.
std::map<int, std::string> threeGroups() {
    // The keys are object numbers. Tests that start from this map put their own objects at 20 and
    // above, so 10 to 12 stay the groups.
    return {{10, group("g1")}, {11, group("g2")}, {12, group("g3")}};
}

// The brackets are added around ocgs but not around config, which must be a whole PDF value. This
// lets a test pass something other than a dictionary, as well as "<< >>" for a configuration with
// no entries.
std::string ocProperties(const std::string &ocgs, const std::string &config) {
    return "/OCProperties << /OCGs [" + ocgs + "] /D " + config + " >>";
}

// The order here fixes the group indexes as well: g1 is index 0, g2 is 1 and g3 is 2, which is
// what calls such as setOCGState(0, 5) and getOCG(2) rely on.
const std::string allThree = "10 0 R 11 0 R 12 0 R";

// The name is handed over with its length and compared as UTF-8, so an expectation can be written
// as plain bytes.
std::string nameOf(OCDisplayNode *node) {
    return varntest::utf8Of(node->getName(), node->getNameLength());
}

std::string nameOf(OptionalContentGroup *g) {
    return varntest::utf8Of(g->getName(), g->getNameLength());
}

// The tree in a compact form: a group node as its name, a label as "(name)",
// an unlabelled node as "[]", children in braces.
std::string treeText(OCDisplayNode *node) {
    std::string s;
    // The group test has to come first: a group node has a name too, and testing the length first
    // would print it as a label in parentheses.
    if (node->getOCG()) {
        s = nameOf(node);
    } else if (node->getNameLength() > 0) {
        s = "(" + nameOf(node) + ")";
    } else {
        s = "[]";
    }
    if (node->getNumChildren() > 0) {
        s += "{";
        for (int i = 0; i < node->getNumChildren(); ++i) {
            // Each parent link is checked while the tree is walked, so every test that prints a
            // tree also verifies that children point back to their node. It is an EXPECT because
            // gtest's ASSERT macros cannot be used in a function that returns a value.
            EXPECT_EQ(node, node->getChild(i)->getParent());
            s += (i ? " " : "") + treeText(node->getChild(i));
        }
        s += "}";
    }
    return s;
}

int countNodes(OCDisplayNode *node) {
    // The node itself counts, so a root without children gives 1.
    int n = 1;
    for (int i = 0; i < node->getNumChildren(); ++i) {
        n += countNodes(node->getChild(i));
    }
    return n;
}

class OCTest : public ::testing::Test {
  protected:
    // May be called several times in one test: each call replaces the document and with it oc, so
    // groups and nodes obtained earlier must not be used afterwards. Collected errors are not
    // cleared here; a test that counts them per document clears them itself.
    void open(const std::string &catalogEntries, const std::map<int, std::string> &objects) {
        doc.reset(new MemDoc(objectsDocument(catalogEntries, objects)));
        ASSERT_TRUE((*doc)->isOk()) << errors.dump();
        oc = (*doc)->getOptionalContent();
        ASSERT_NE(nullptr, oc);
    }

    // evalOCObject on a reference to object n: -1 when there is nothing to
    // evaluate, else the visibility.
    int evalRef(int n) {
        // The reference is passed on unresolved, since a group is identified by its object and
        // generation number.
        Object obj;
        obj.initRef(n, 0);
        // The starting value is neither 0 nor 1, so if the call reported a judgement without
        // storing a visibility, -7 would come back and match no expectation.
        int visible = -7;
        int judged = oc->evalOCObject(&obj, &visible);
        return judged ? visible : -1;
    }

    // Declared before doc, so it is destroyed after it and still exists while the document is torn
    // down.
    ErrorCollector errors;
    std::unique_ptr<MemDoc> doc;
    // Obtained from the current document and never deleted by the tests.
    OptionalContent *oc = nullptr;
};

}  // namespace

//------------------------------------------------------------------------
// groups and the default configuration
//------------------------------------------------------------------------

TEST_F(OCTest, WithoutPropertiesNothingIsEvaluated) {
    // The group object exists in the file, but without OCProperties it is in no list. The optional
    // content object and its root node are still expected to exist, only empty.
    open("", {{10, group("g1")}});
    EXPECT_EQ(0, oc->getNumOCGs());
    EXPECT_EQ(0, oc->getDisplayRoot()->getNumChildren());
    EXPECT_EQ(nullptr, oc->getDisplayRoot()->getParent());
    Object null;
    null.initNull();
    int visible = -7;
    EXPECT_FALSE(oc->evalOCObject(&null, &visible));
    EXPECT_EQ(-1, evalRef(10));  // a group that OCProperties does not list
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(OCTest, GroupsKeepTheirNamesAndUsageStates) {
    // Seven entries, four groups: object 13 has a name that is not a string, 14 is a string
    // instead of a dictionary, and (junk) is not a reference. Only 13 gives the report about the
    // name. The survivors close ranks, so object 15 ends up at index 3.
    open(
        ocProperties("10 0 R 11 0 R 12 0 R 13 0 R 14 0 R (junk) 15 0 R", "<< >>"),
        {{10, group("plain")},
         {11, group("on", "/Usage << /View << /ViewState /ON >> /Print << /PrintState /OFF >> >>")},
         {12, group("lower", "/Usage << /View << /ViewState /on >> >>")},
         {13, "<< /Type /OCG /Name /NotAString >>"},
         {14, "(not a dictionary)"},
         {15, "<< /Type /OCG /Name <FEFF00E9> >>"}});
    ASSERT_EQ(4, oc->getNumOCGs());
    EXPECT_EQ(1, errors.countContaining("Missing or invalid Name in OCG")) << errors.dump();

    struct Expect {
        const char *name;
        OCUsageState view, print;
        int num;
    };
    // State names are matched by case: /on is not /ON and therefore counts as off, whereas an
    // absent entry stays unset. The last name is UTF-16 with a byte order mark, U+00E9, which
    // becomes the two UTF-8 bytes C3 A9.
    const Expect expected[] = {
        {"plain", usageStateUnset, usageStateUnset, 10},
        {"on", usageStateOn, usageStateOff, 11},
        {"lower", usageStateOff, usageStateUnset, 12},
        {"\xc3\xa9", usageStateUnset, usageStateUnset, 15},
    };
    for (int i = 0; i < 4; ++i) {
        OptionalContentGroup *g = oc->getOCG(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, nameOf(g));
        EXPECT_EQ(expected[i].view, g->getViewState());
        EXPECT_EQ(expected[i].print, g->getPrintState());
        EXPECT_EQ(expected[i].num, g->getRef().num);
        // Even "lower", whose view state is off, starts on: a usage state has no effect until the
        // configuration applies it through /AS.
        EXPECT_TRUE(g->getState());
        Ref r = {expected[i].num, 0};
        EXPECT_EQ(g, oc->findOCG(&r));
    }
    // Same object number but another generation, so it is a different object and finds nothing.
    Ref other = {10, 1};
    EXPECT_EQ(nullptr, oc->findOCG(&other));
}

TEST_F(OCTest, OffListAndViewUsageSetTheStartingStates) {
    std::map<int, std::string> objs = {
        {10, group("off")},
        {11, group("offButViewOn", "/Usage << /View << /ViewState /ON >> >>")},
        {12, group("onButViewOff", "/Usage << /View << /ViewState /OFF >> >>")},
        {13, group("offViewOnNotInAS", "/Usage << /View << /ViewState /ON >> >>")},
        {14, group("offInASNoUsage")},
        {20, "<< /Type /OCG /Name (unlisted) >>"}};
    // The unlisted group 20 in OFF causes the single report checked below; the bare number 99 adds
    // none.
    open(ocProperties("10 0 R 11 0 R 12 0 R 13 0 R 14 0 R",
                      "<< /OFF [10 0 R 11 0 R 13 0 R 14 0 R 20 0 R 99] "
                      "/AS [<< /Event /Print /OCGs [13 0 R] >> "
                      "<< /Event /View /OCGs [11 0 R 12 0 R 14 0 R] >>] >>"),
         objs);
    // By object: 10 is off by the list; 11 is switched back on by its View usage; 12 is switched
    // off although not in OFF; 13 stays off because only the Print event names it; 14 stays off
    // because it has no usage to apply.
    const int expected[] = {0, 1, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(nameOf(oc->getOCG(i)));
        EXPECT_EQ(expected[i], oc->getOCG(i)->getState());
        EXPECT_EQ(expected[i], evalRef(10 + i));
    }
    EXPECT_EQ(1,
              errors.countContaining("Invalid OCG reference in OFF array in default viewing OCCD"))
        << errors.dump();
}

TEST_F(OCTest, MissingDefaultConfigurationIsReported) {
    open("/OCProperties << /OCGs [10 0 R] /D 5 >>", {{10, group("g1")}});
    // The group list is kept although the configuration is unusable; just the layer tree stays
    // empty.
    EXPECT_EQ(1, oc->getNumOCGs());
    EXPECT_EQ(0, oc->getDisplayRoot()->getNumChildren());
    EXPECT_TRUE(errors.contains(errSyntaxError, "Missing or invalid default viewing OCCD"));
    EXPECT_EQ(-1, errors.last().pos);
}

TEST_F(OCTest, SwitchingAGroupChangesLaterEvaluations) {
    open(ocProperties(allThree, "<< /OFF [10 0 R] >>"),
         {{10, group("g1")},
          {11, group("g2")},
          {12, group("g3")},
          {20, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>"}});
    EXPECT_EQ(0, evalRef(10));
    EXPECT_EQ(0, evalRef(20));
    // Any nonzero state is stored as 1, so the 5 reads back as 1 on the next line. With g1 and g2
    // both on, the AllOn dictionary 20 turns visible, and it is hidden again once g2 is switched
    // off by reference.
    oc->setOCGState(0, 5);
    EXPECT_EQ(1, oc->getOCGState(0));
    EXPECT_EQ(1, evalRef(10));
    EXPECT_EQ(1, evalRef(20));
    Ref g2 = {11, 0};
    EXPECT_TRUE(oc->setOCGState(&g2, 0));
    EXPECT_EQ(0, evalRef(20));
    Ref none = {99, 0};
    // An unknown reference is answered with false and changes nothing, while the index form
    // ignores a bad index and reads it as 0.
    EXPECT_FALSE(oc->setOCGState(&none, 0));
    oc->setOCGState(7, 0);  // out of range: ignored
    EXPECT_EQ(0, oc->getOCGState(-1));
    // Setting the state on the group itself has the same effect as going through oc, because
    // evaluation reads the group's current state.
    oc->getOCG(2)->setState(0);
    EXPECT_EQ(0, evalRef(12));
}

//------------------------------------------------------------------------
// membership dictionaries
//------------------------------------------------------------------------

TEST_F(OCTest, MembershipPolicies) {
    // g1 off, g2 on, g3 on.
    struct Case {
        const char *ocmd;
        int expected;  // -1: nothing to evaluate
    };
    const Case cases[] = {
        {"/OCGs [10 0 R 11 0 R] /P /AnyOff", 1},
        {"/OCGs [10 0 R 11 0 R] /P /AllOff", 0},
        {"/OCGs [10 0 R 11 0 R] /P /AllOn", 0},
        {"/OCGs [10 0 R 11 0 R] /P /AnyOn", 1},
        {"/OCGs [10 0 R 11 0 R]", 1},               // AnyOn by default
        {"/OCGs [10 0 R 11 0 R] /P /Nonsense", 1},  // and for unknown names
        {"/OCGs [11 0 R 12 0 R] /P /AllOn", 1},
        {"/OCGs [11 0 R 12 0 R] /P /AllOff", 0},
        {"/OCGs [10 0 R] /P /AnyOn", 0},
        {"/OCGs 10 0 R /P /AnyOn", 0},  // a single group
        {"/OCGs 10 0 R /P /AnyOff", 1},
        {"/OCGs 11 0 R /P /AllOff", 0},
        {"/OCGs [10 0 R 99 0 R 30 0 R (x)] /P /AllOff", 1},  // unknown entries skipped
        {"/OCGs [99 0 R 30 0 R]", -1},                       // no listed group: drawn
        {"/OCGs []", -1},
        {"/OCGs 30 0 R", -1},
        {"", -1},
    };
    std::map<int, std::string> objs = threeGroups();
    objs[30] = "<< /Type /OCG /Name (unlisted) >>";
    for (int i = 0; i < (int)(sizeof(cases) / sizeof(cases[0])); ++i) {
        // Case i becomes object 40 + i, here 40 to 56, and the evaluation loop uses the same
        // formula. New cases must not reach object 70.
        objs[40 + i] = std::string("<< /Type /OCMD ") + cases[i].ocmd + " >>";
    }
    objs[70] = "<< /OCGs [11 0 R] >>";  // no OCMD type
    open(ocProperties(allThree, "<< /OFF [10 0 R] >>"), objs);
    for (int i = 0; i < (int)(sizeof(cases) / sizeof(cases[0])); ++i) {
        SCOPED_TRACE(cases[i].ocmd);
        EXPECT_EQ(cases[i].expected, evalRef(40 + i));
    }
    // It names a listed group that is on, yet without the OCMD type it is not evaluated at all.
    EXPECT_EQ(-1, evalRef(70));
    // Unknown policies, unlisted groups and stray entries are all passed over without a report.
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(OCTest, DirectMembershipDictionary) {
    open(ocProperties(allThree, "<< /OFF [10 0 R] >>"), threeGroups());
    Object ocmd, type, ocgs;
    // The dictionary is handed over directly, not by reference, so it must be recognised by its
    // Type alone. Its only group, g1, is off, hence judged and hidden.
    ocmd.initDict((*doc)->getXRef());
    ocmd.getDict()->add(copyString("Type"), type.initName("OCMD"));
    ocmd.getDict()->add(copyString("OCGs"), ocgs.initRef(10, 0));
    int visible = -7;
    EXPECT_TRUE(oc->evalOCObject(&ocmd, &visible));
    EXPECT_EQ(0, visible);
    ocmd.free();
}

//------------------------------------------------------------------------
// visibility expressions
//------------------------------------------------------------------------

TEST_F(OCTest, VisibilityExpressions) {
    // g1 on, g2 off, g3 on.
    struct Case {
        const char *ve;
        int expected;
        const char *message;  // expected report, or null for none
    };
    // A faulty term counts as visible and the operators around it carry on. [/Not 10 0 R 11 0 R]
    // shows this: a plain Not of g1 would give 0, but the surplus operand makes it 1. In object 21
    // g2 is off, so Or goes on to its second arm, which is the array itself; that arm counts as 1
    // and so does the enclosing And.
    const Case cases[] = {
        {"[/And 10 0 R [/Not 11 0 R]]", 1, nullptr},
        {"[/And 10 0 R 11 0 R]", 0, nullptr},
        {"[/Or 11 0 R 12 0 R]", 1, nullptr},
        {"[/Or 11 0 R [/Not 10 0 R]]", 0, nullptr},
        {"[/Or]", 0, nullptr},
        {"[/And]", 1, nullptr},
        {"[/Not 11 0 R]", 1, nullptr},
        {"[/Not [/Or 11 0 R [/And 10 0 R [/Not 12 0 R]]]]", 1, nullptr},
        {"[/Or 20 0 R 11 0 R]", 0, nullptr},  // 20: [/Not 10 0 R] by reference
        {"[/Xor 10 0 R]", 1, "Invalid optional content visibility expression"},
        {"[/Not 10 0 R 11 0 R]", 1, "Invalid optional content visibility expression"},
        {"[/And 11 0 R (x)]", 0, nullptr},  // stops before the bad term
        {"[/And 10 0 R (x)]", 1, "Invalid optional content visibility expression"},
        {"[/And 10 0 R []]", 1, "Invalid optional content visibility expression"},
        {"[10 0 R]", 1, "Invalid optional content visibility expression"},
        {"[/And 10 0 R 21 0 R]", 1, "Loop detected in optional content visibility expression"},
    };
    std::map<int, std::string> objs = threeGroups();
    objs[20] = "[/Not 10 0 R]";
    objs[21] = "[/Or 11 0 R 21 0 R]";  // names itself
    const int n = (int)(sizeof(cases) / sizeof(cases[0]));
    for (int i = 0; i < n; ++i) {
        // The sixteen cases take objects 40 to 55, clear of the groups, of 20 and 21, and of 90.
        objs[40 + i] = std::string("<< /Type /OCMD /VE ") + cases[i].ve + " >>";
    }
    // VE wins over OCGs and P.
    objs[90] = "<< /Type /OCMD /VE [/Not 10 0 R] /OCGs 10 0 R >>";
    open(ocProperties(allThree, "<< /OFF [11 0 R] >>"), objs);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].ve);
        errors.clear();
        EXPECT_EQ(cases[i].expected, evalRef(40 + i));
        if (cases[i].message) {
            EXPECT_EQ(1, errors.count()) << errors.dump();
            EXPECT_TRUE(errors.contains(errSyntaxError, cases[i].message)) << errors.dump();
            EXPECT_EQ(-1, errors.last().pos);
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
    // g1 is on, so OCGs alone would give 1; the 0 can only come from the expression.
    EXPECT_EQ(0, evalRef(90));
}

// Level k is [/And <level k+1> g1]; the innermost level is g2 (off).
std::string nestedExpression(int levels) {
    std::string ve = "11 0 R";
    // Built from the inside out: two levels give "[/And [/And 11 0 R 10 0 R] 10 0 R]". Since g1 is
    // on, the result depends on whether the off group in the middle is reached.
    for (int i = 0; i < levels; ++i) {
        ve = "[/And " + ve + " 10 0 R]";
    }
    return ve;
}

TEST_F(OCTest, DeepVisibilityExpressionCountsAsVisible) {
    std::map<int, std::string> objs = threeGroups();
    objs[40] = "<< /Type /OCMD /VE " + nestedExpression(40) + " >>";
    objs[41] = "<< /Type /OCMD /VE " + nestedExpression(52) + " >>";
    open(ocProperties(allThree, "<< /OFF [11 0 R] >>"), objs);
    // Forty levels stay within the limit, so g2 is reached and its 0 passes up through every And.
    EXPECT_EQ(0, evalRef(40));
    EXPECT_EQ(0, errors.count()) << errors.dump();
    // Both terms of the level at depth 50 lie past the limit: two reports,
    // and the off group inside counts as visible.
    EXPECT_EQ(1, evalRef(41));
    EXPECT_EQ(2, errors.countContaining("Loop detected in optional content visibility expression"))
        << errors.dump();
    EXPECT_EQ(2, errors.count());
}

TEST_F(OCTest, SharedSubExpressionsAreBounded) {
    // Each level names the next one twice: 2^40 terms unbounded.  The
    // innermost term is off, so every Or evaluates both arms.
    std::map<int, std::string> objs = threeGroups();
    const int levels = 40;
    for (int i = 0; i < levels; ++i) {
        // Both arms name the same next object, so the work doubles with each level although the
        // file grows by one short array. This is not a loop, so a check for arrays already being
        // visited would not stop it.
        objs[100 + i] = "[/Or " + ref(101 + i) + " " + ref(101 + i) + "]";
    }
    // g1 is on here, so this is 0.
    objs[100 + levels] = "[/Not 10 0 R]";
    objs[40] = "<< /Type /OCMD /VE 100 0 R >>";
    // Starts at object 134, six Or levels above the innermost term at 140, which makes 64
    // evaluations of that term.
    objs[41] = "<< /Type /OCMD /VE " + ref(100 + levels - 6) + " >>";  // 2^6 terms: fine
    open(ocProperties(allThree, "<< >>"), objs);
    EXPECT_EQ(0, evalRef(41));
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_EQ(1, evalRef(40));
    // One report for the whole evaluation, not one for each arm still waiting when the budget runs
    // out.
    EXPECT_EQ(1, errors.count()) << errors.dump();
    EXPECT_TRUE(errors.contains(errSyntaxError, "too complex")) << errors.dump();
    // The budget is per evaluation.
    EXPECT_EQ(0, evalRef(41));
}

//------------------------------------------------------------------------
// the layer-order tree
//------------------------------------------------------------------------

TEST_F(OCTest, OrderTrees) {
    struct Case {
        const char *order;
        const char *tree;
    };
    // A string labels its array's node only when it comes first; for the outermost array that node
    // is the root, hence "(Top){g1}". An unlabelled sub-array adds its entries to the node before
    // it, group or label, and gets an unlabelled node of its own when nothing precedes it. An
    // empty sub-array leaves no node, so in "[10 0 R [] [11 0 R]]" g2 still goes under g1.
    const Case cases[] = {
        // A misplaced string is dropped; a sub-array after a group holds its sub-layers.
        {"[10 0 R [11 0 R 12 0 R] (Label) 13 0 R]", "[]{g1{g2 g3} g4}"},
        {"[[(Extras) 14 0 R] 15 0 R]", "[]{(Extras){g5} g6}"},
        {"[[16 0 R 17 0 R]]", "[]{[]{g7 g8}}"},
        {"[]", "[]"},
        {"[(Top) 10 0 R]", "(Top){g1}"},
        {"[10 0 R 11 0 R [12 0 R [13 0 R]]]", "[]{g1 g2{g3{g4}}}"},
        {"[10 0 R [] [11 0 R]]", "[]{g1{g2}}"},
        {"[(Label) [(Inner) 10 0 R] [11 0 R]]", "(Label){(Inner){g1 g2}}"},
        {"[/Name 5 99 0 R 30 0 R 10 0 R 31 0 R]", "[]{g1{g2}}"},  // 31: [11 0 R]
        {"[10 0 R 10 0 R]", "[]{g1 g1}"},
    };
    std::map<int, std::string> objs;
    std::string ocgs;
    for (int i = 0; i < 8; ++i) {
        // Objects 10 to 17 are g1 to g8, so object 13 prints as g4.
        objs[10 + i] = group("g" + std::to_string(i + 1));
        ocgs += ref(10 + i) + " ";
    }
    objs[30] = "<< /Type /OCG /Name (unlisted) >>";
    objs[31] = "[11 0 R]";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        open(ocProperties(ocgs, std::string("<< /Order ") + c.order + " >>"), objs);
        EXPECT_EQ(c.tree, treeText(oc->getDisplayRoot()));
        // Not cleared between cases, so the count covers every document opened so far: unlisted
        // groups, numbers and misplaced strings are dropped silently.
        EXPECT_EQ(0, errors.count()) << errors.dump();
    }
}

TEST_F(OCTest, NodesNameTheirGroups) {
    open(ocProperties(allThree, "<< /Order [[(Extras) 10 0 R]] >>"), threeGroups());
    OCDisplayNode *root = oc->getDisplayRoot();
    // The label stands first in the inner array, so it names that array's node and leaves the root
    // without a name.
    EXPECT_EQ(0, root->getNameLength());
    EXPECT_EQ(nullptr, root->getOCG());
    ASSERT_EQ(1, root->getNumChildren());
    OCDisplayNode *label = root->getChild(0);
    EXPECT_EQ("Extras", nameOf(label));
    ASSERT_EQ(1, label->getNumChildren());
    OCDisplayNode *leaf = label->getChild(0);
    // The leaf points at the very group object in the list, so a switch made through either is
    // seen by both.
    EXPECT_EQ(oc->getOCG(0), leaf->getOCG());
    EXPECT_EQ("g1", nameOf(leaf));
    EXPECT_EQ(0, leaf->getNumChildren());
}

TEST_F(OCTest, OrderLoopsAndDepthAreReported) {
    struct Case {
        const char *order;
        const char *tree;
    };
    // 52 nested arrays: the innermost (at depth 51) is dropped, and the 51
    // above it become nested unlabelled nodes.
    std::string deep = "10 0 R";
    for (int i = 0; i < 52; ++i) {
        deep = "[" + deep + "]";
    }
    std::string deepTree = "[]";
    // The starting "[]" plus 50 wrappings make the 51 nodes. g1 appears nowhere, since it sits in
    // the array that is dropped.
    for (int i = 0; i < 50; ++i) {
        deepTree = "[]{" + deepTree + "}";
    }
    std::map<int, std::string> objs = threeGroups();
    objs[30] = "[11 0 R 30 0 R]";  // names itself
    objs[31] = "[(A) 32 0 R]";     // 31 -> 32 -> 31
    objs[32] = "[(B) 12 0 R 31 0 R]";
    // Only the reference that closes the loop is dropped; entries read before it stay in the tree.
    // The deep case points into deep and deepTree, so neither string may change after this.
    const Case cases[] = {
        {"[10 0 R 30 0 R]", "[]{g1{g2}}"},
        {"[31 0 R]", "[]{(A){(B){g3}}}"},
        {deep.c_str(), deepTree.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tree);
        // Each document must give exactly one loop report, so those of the previous case are
        // removed before the next is opened.
        errors.clear();
        open(ocProperties(allThree, std::string("<< /Order ") + c.order + " >>"), objs);
        EXPECT_EQ(c.tree, treeText(oc->getDisplayRoot()));
        EXPECT_EQ(1, errors.countContaining("Loop detected in optional content order"))
            << errors.dump();
        EXPECT_EQ(errSyntaxError, errors.last().category);
        EXPECT_EQ(-1, errors.last().pos);
    }
}

TEST_F(OCTest, SharedOrderArraysAreBounded) {
    // Each level lists the next twice under a label: 2^40 nodes unbounded.
    std::map<int, std::string> objs = threeGroups();
    const int levels = 40;
    for (int i = 0; i < levels; ++i) {
        // The label gives each mention a node of its own. Without it the second mention would add
        // its entries to the node of the first and the tree would not double in the same way.
        objs[100 + i] = "[(L) " + ref(101 + i) + " " + ref(101 + i) + "]";
    }
    objs[100 + levels] = "[(Leaf) 10 0 R]";
    open(ocProperties(allThree, "<< /Order [100 0 R] >>"), objs);
    int nodes = countNodes(oc->getDisplayRoot());
    // The lower bound shows that the nodes built before the limit are kept rather than the tree
    // being thrown away; ten complete levels would already hold 1023.
    EXPECT_GT(nodes, 1000);
    EXPECT_LE(nodes, 100001);
    EXPECT_EQ(1, errors.count()) << errors.dump();
    EXPECT_TRUE(errors.contains(errSyntaxError, "too many entries")) << errors.dump();
}
