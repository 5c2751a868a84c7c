// Destinations, actions, URI resolution, file specifications and the links
// of a page.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>

#include "base/GString.h"
#include "interactive/Link.h"
#include "pdf/Array.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::objectsDocument;

namespace {

// Builds the string from the stored length, so NUL bytes inside survive the comparison. A null
// pointer becomes a visible marker, which makes a missing name fail as a plain mismatch instead of
// a crash.
std::string str(GString *s) {
    return s ? std::string(s->getChars(), s->getLength()) : std::string("<null>");
}

// Gives each test an in-memory document and a record of the messages raised while using it. Tests
// put the objects they examine at number 10 and above, then fetch and parse them by number.
class LinkTest : public ::testing::Test {
  protected:
    // Replaces the document with one built from the given object bodies, keyed by object number.
    // Messages from opening it are dropped, so later counts cover only what the test itself
    // provokes.
    void open(const std::map<int, std::string> &objects) {
        doc.reset(new MemDoc(objectsDocument("", objects)));
        ASSERT_TRUE((*doc)->isOk()) << errors.dump();
        errors.clear();
    }

    // Object n of the document, resolved; the caller frees it.
    Object *fetch(int n, Object *obj) { return (*doc)->getXRef()->fetch(n, 0, obj); }

    // Parses object n as an action, and the caller deletes the result, which is null when the
    // dictionary is refused. The fetched object is freed before returning, so everything the tests
    // read from the action afterwards must be held by the action itself. The base stays with the
    // caller.
    LinkAction *action(int n, GString *base = nullptr) {
        Object obj;
        LinkAction *a = LinkAction::parseAction(fetch(n, &obj), base);
        obj.free();
        return a;
    }

    // Declared before the document, so it is constructed first and destroyed last, and outlives
    // the document it listens to.
    ErrorCollector errors;
    std::unique_ptr<MemDoc> doc;
};

}  // namespace

//------------------------------------------------------------------------
// destinations
//------------------------------------------------------------------------

TEST_F(LinkTest, DestinationArrays) {
    struct Case {
        const char *array;
        // Independent of message: a wrong operand type in a /FitH, /FitBV or /FitR array is
        // reported, yet the destination stays usable as a plain Fit, while a missing operand makes
        // it unusable. /XYZ is the other way round, as missing operands count as null but a wrong
        // type is refused.
        int ok;
        LinkDestType type;
        int byRef;
        // Page indexes in the array count from 0 and page numbers from 1, so [3 /XYZ] gives 4.
        // Index 2147483647 must give INT_MAX rather than overflow, and -1 gives 0 while the
        // destination is still accepted.
        int page;  // page number, or the object number when byRef
        // Values read before or after a bad operand are kept. In [0 /FitR 1 (b) 3 4] the kind
        // falls back to Fit, but left, right and top are still 1, 3 and 4, and bottom is 0.
        double left, bottom, right, top, zoom;
        // Tell a null or absent operand from a real zero: [0 /XYZ null 2] has left 0 with
        // leftGiven 0, and top 2 with topGiven 1. They stay 0 for /FitR, whose four values are all
        // required.
        int leftGiven, topGiven, zoomGiven;
        const char *message;
    };
    const char *shortMsg = "Annotation destination array is too short";
    const char *posMsg = "Bad annotation destination position";
    const char *typeMsg = "Unknown annotation destination type";
    // clang-format off
    const Case cases[] = {
        {"[3 /XYZ null null null]", 1, destTypeXYZ, 0, 4,  0, 0, 0, 0, 0,  0, 0, 0, nullptr},
        {"[3 /XYZ]",                1, destTypeXYZ, 0, 4,  0, 0, 0, 0, 0,  0, 0, 0, nullptr},
        {"[0 /XYZ 1 2 3.5]",        1, destTypeXYZ, 0, 1,  1, 0, 0, 2, 3.5, 1, 1, 1, nullptr},
        {"[0 /XYZ null 2]",         1, destTypeXYZ, 0, 1,  0, 0, 0, 2, 0,  0, 1, 0, nullptr},
        {"[3 /XYZ 10 (x) 0]",       0, destTypeXYZ, 0, 4,  10, 0, 0, 0, 0, 1, 0, 0, posMsg},
        {"[5 0 R /Fit]",            1, destTypeFit, 1, 5,  0, 0, 0, 0, 0,  0, 0, 0, nullptr},
        {"[5 0 R /FitB 7]",         1, destTypeFitB, 1, 5, 0, 0, 0, 0, 0,  0, 0, 0, nullptr},
        {"[5 0 R /FitH 700]",       1, destTypeFitH, 1, 5, 0, 0, 0, 700, 0, 0, 1, 0, nullptr},
        {"[5 0 R /FitBH null]",     1, destTypeFitBH, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        {"[5 0 R /FitH (top)]",     1, destTypeFit, 1, 5,  0, 0, 0, 0, 0,  0, 0, 0, posMsg},
        {"[5 0 R /FitH]",           0, destTypeFitH, 1, 5, 0, 0, 0, 0, 0,  0, 0, 0, shortMsg},
        {"[2 /FitV 36]",            1, destTypeFitV, 0, 3, 36, 0, 0, 0, 0, 1, 0, 0, nullptr},
        {"[2 /FitBV /x]",           1, destTypeFit, 0, 3,  0, 0, 0, 0, 0,  0, 0, 0, posMsg},
        {"[2 /FitBV]",              0, destTypeFitBV, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, shortMsg},
        {"[0 /FitR 1 2 3 4]",       1, destTypeFitR, 0, 1, 1, 2, 3, 4, 0,  0, 0, 0, nullptr},
        {"[0 /FitR 1 (b) 3 4]",     1, destTypeFit, 0, 1,  1, 0, 3, 4, 0,  0, 0, 0, posMsg},
        {"[5 0 R /FitR 0 0 100]",   0, destTypeFitR, 1, 5, 0, 0, 0, 0, 0,  0, 0, 0, shortMsg},
        {"[5 0 R /fit]",            0, destTypeXYZ, 1, 5,  0, 0, 0, 0, 0,  0, 0, 0, typeMsg},
        {"[5 0 R 7]",               0, destTypeXYZ, 1, 5,  0, 0, 0, 0, 0,  0, 0, 0, typeMsg},
        {"[(p) /Fit]",              0, destTypeXYZ, 0, 0,  0, 0, 0, 0, 0,  0, 0, 0,
         "Bad annotation destination"},
        {"[1]",                     0, destTypeXYZ, 0, 0,  0, 0, 0, 0, 0,  0, 0, 0, shortMsg},
        // The largest index keeps a page number that no document has.
        {"[2147483647 /Fit]",       1, destTypeFit, 0, INT_MAX, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        {"[-1 /Fit]",               1, destTypeFit, 0, 0,  0, 0, 0, 0, 0,  0, 0, 0, nullptr},
    };
    // clang-format on
    std::map<int, std::string> objs;
    const int n = (int)(sizeof(cases) / sizeof(cases[0]));
    for (int i = 0; i < n; ++i) {
        // Case i becomes object 10 + i, so one document serves the whole table and a loop index
        // leads straight to its object.
        objs[10 + i] = cases[i].array;
    }
    open(objs);
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.array);
        errors.clear();
        Object arr;
        ASSERT_TRUE(fetch(10 + i, &arr)->isArray());
        // The array is freed right after construction, so the checks below also show that the
        // destination keeps no hold on it.
        LinkDest dest(arr.getArray());
        arr.free();
        EXPECT_EQ(c.ok, dest.isOk());
        if (c.message) {
            // Exactly one message for each faulty array, with position -1 because a parsed object
            // has no place in the file to point at.
            EXPECT_EQ(1, errors.count()) << errors.dump();
            EXPECT_TRUE(errors.contains(errSyntaxWarning, c.message)) << errors.dump();
            EXPECT_EQ(-1, errors.last().pos);
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
        // Applies to [(p) /Fit] and [1]. Page 0 alone is not enough to skip, since [-1 /Fit] is
        // accepted with page 0 and is checked in full, as are rejected arrays whose page was read,
        // such as [5 0 R /FitH].
        if (c.page == 0 && !c.byRef && !c.ok) {
            continue;  // rejected before the page was read
        }
        EXPECT_EQ(c.type, dest.getKind());
        EXPECT_EQ(c.byRef, dest.isPageRef());
        // The page is held either as a reference or as a number, so only the getter that matches
        // byRef is called.
        EXPECT_EQ(c.page, c.byRef ? dest.getPageRef().num : dest.getPageNum());
        EXPECT_DOUBLE_EQ(c.left, dest.getLeft());
        EXPECT_DOUBLE_EQ(c.bottom, dest.getBottom());
        EXPECT_DOUBLE_EQ(c.right, dest.getRight());
        EXPECT_DOUBLE_EQ(c.top, dest.getTop());
        EXPECT_DOUBLE_EQ(c.zoom, dest.getZoom());
        EXPECT_EQ(c.leftGiven, dest.getChangeLeft());
        EXPECT_EQ(c.topGiven, dest.getChangeTop());
        EXPECT_EQ(c.zoomGiven, dest.getChangeZoom());
    }
}

// The two arrays cover both ways of naming a page. The first has a reference with generation 2, so
// a copy that loses the generation is noticed, and fills all four sides. The second has index 4,
// hence page 5, with a null top, so the flags differ from each other and must be copied one by
// one.
TEST_F(LinkTest, CopiedDestinationKeepsEveryField) {
    open({{10, "[7 2 R /FitR 1 2 3 4]"}, {11, "[4 /XYZ 5 null 2]"}});
    for (int n : {10, 11}) {
        Object arr;
        LinkDest orig(fetch(n, &arr)->getArray());
        arr.free();
        LinkDest copy(&orig);
        EXPECT_TRUE(copy.isOk());
        EXPECT_EQ(orig.getKind(), copy.getKind());
        EXPECT_EQ(orig.isPageRef(), copy.isPageRef());
        if (orig.isPageRef()) {
            EXPECT_EQ(7, copy.getPageRef().num);
            EXPECT_EQ(2, copy.getPageRef().gen);
        } else {
            EXPECT_EQ(5, copy.getPageNum());
        }
        EXPECT_EQ(orig.getLeft(), copy.getLeft());
        EXPECT_EQ(orig.getBottom(), copy.getBottom());
        EXPECT_EQ(orig.getRight(), copy.getRight());
        EXPECT_EQ(orig.getTop(), copy.getTop());
        EXPECT_EQ(orig.getZoom(), copy.getZoom());
        EXPECT_EQ(orig.getChangeLeft(), copy.getChangeLeft());
        EXPECT_EQ(orig.getChangeTop(), copy.getChangeTop());
        EXPECT_EQ(orig.getChangeZoom(), copy.getChangeZoom());
    }
}

// A name and a string both give a GoTo action with a named destination and no explicit one, and an
// array gives an explicit destination. Anything else yields null with a message. obj is reused
// throughout, so it is freed after every parse.
TEST_F(LinkTest, DestinationObjects) {
    open({{10, "/chapter1"}, {11, "(chapter2)"}, {12, "[0 /Fit]"}, {13, "5"}, {14, "[0 /Bad]"}});
    Object obj;
    LinkAction *a = LinkAction::parseDest(fetch(10, &obj));
    obj.free();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(linkKindGoTo, a->getKind());
    EXPECT_EQ("chapter1", str(((LinkGoTo *)a)->getNamedDest()));
    EXPECT_EQ(nullptr, ((LinkGoTo *)a)->getDest());
    delete a;

    a = LinkAction::parseDest(fetch(11, &obj));
    obj.free();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ("chapter2", str(((LinkGoTo *)a)->getNamedDest()));
    delete a;

    a = LinkAction::parseDest(fetch(12, &obj));
    obj.free();
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, ((LinkGoTo *)a)->getDest());
    EXPECT_EQ(destTypeFit, ((LinkGoTo *)a)->getDest()->getKind());
    delete a;

    EXPECT_EQ(nullptr, LinkAction::parseDest(fetch(13, &obj)));
    obj.free();
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "Illegal annotation destination"));
    // The array itself is of the right type, but its /Bad kind makes the destination unusable, and
    // then no action is returned either.
    EXPECT_EQ(nullptr, LinkAction::parseDest(fetch(14, &obj)));
    obj.free();
}

//------------------------------------------------------------------------
// actions
//------------------------------------------------------------------------

TEST_F(LinkTest, ActionKindsFromTheirDictionaries) {
    // A case without a message expects complete silence, even where no action results, as with
    // /Named and a string for /N. A message does not imply failure either: wrong /Fields, /Flags
    // or /H values are reported and the action is still returned.
    struct Case {
        const char *dict;
        int kind;  // -1: no action
        const char *message;
    };
    // clang-format off
    const Case cases[] = {
        {"<< /S /GoTo /D (chapter1) >>",                 linkKindGoTo, nullptr},
        {"<< /S /GoTo /D [0 /Fit] >>",                   linkKindGoTo, nullptr},
        {"<< /S /GoTo /D 5 >>",                          -1, "Illegal annotation destination"},
        {"<< /S /GoTo >>",                               -1, "Illegal annotation destination"},
        {"<< /S /GoToR /F (other.pdf) /D /intro >>",     linkKindGoToR, nullptr},
        {"<< /S /GoToR /F << /UF (u.pdf) >> /D /x >>",   -1, "Illegal file spec in link"},
        {"<< /S /GoToR /F (other.pdf) >>",               -1, "Illegal annotation destination"},
        {"<< /S /Launch /F (run.sh) >>",                 linkKindLaunch, nullptr},
        {"<< /S /Launch /Unix << /F (run.sh) /P (-x) >> >>", linkKindLaunch, nullptr},
        {"<< /S /Launch /Win << /F (run.exe) >> >>",     -1, "Bad launch-type link action"},
        {"<< /S /URI /URI (http://example.org/) >>",     linkKindURI, nullptr},
        {"<< /S /URI /URI /notAString >>",               -1, "Illegal URI-type link"},
        {"<< /S /Named /N /NextPage >>",                 linkKindNamed, nullptr},
        {"<< /S /Named /N (NextPage) >>",                -1, nullptr},
        {"<< /S /Movie /Annot 12 0 R /T (ignored) >>",   linkKindMovie, nullptr},
        {"<< /S /Movie /T (clip) >>",                    linkKindMovie, nullptr},
        {"<< /S /Movie >>",                              -1,
         "Movie action is missing both the Annot and T keys"},
        {"<< /S /JavaScript /JS (app.alert\\(1\\)) >>",  linkKindJavaScript, nullptr},
        {"<< /S /JavaScript /JS 5 >>",                   -1, "JavaScript action JS key is wrong type"},
        {"<< /S /SubmitForm /F (http://example.org/s) /Fields [(a)] /Flags 4 >>",
                                                         linkKindSubmitForm, nullptr},
        {"<< /S /SubmitForm /F << /FS /URL /F (http://example.org/u) >> >>",
                                                         linkKindSubmitForm, nullptr},
        {"<< /S /SubmitForm /F (x) /Fields 3 >>",        linkKindSubmitForm,
         "SubmitForm action Fields value is wrong type"},
        {"<< /S /SubmitForm /F (x) /Flags (f) >>",       linkKindSubmitForm,
         "SubmitForm action Flags value is wrong type"},
        {"<< /S /SubmitForm /F 5 >>",                    -1, "SubmitForm action URL is wrong type"},
        {"<< /S /Hide /T (field) /H false >>",           linkKindHide, nullptr},
        {"<< /S /Hide /T 12 0 R /H true >>",             linkKindHide, nullptr},
        {"<< /S /Hide /T [(a) (b)] >>",                  linkKindHide, "Hide action H value is wrong type"},
        {"<< /S /Hide /T 5 /H true >>",                  -1, "Hide action T value is wrong type"},
        {"<< /S /Sound /Sound 12 0 R >>",                linkKindUnknown, nullptr},
        {"<< /D (x) >>",                                 -1, "Bad annotation action"},
        {"<< /S (GoTo) /D (x) >>",                       -1, "Bad annotation action"},
        {"[/S /GoTo]",                                   -1, "Bad annotation action"},
    };
    // clang-format on
    std::map<int, std::string> objs;
    const int n = (int)(sizeof(cases) / sizeof(cases[0]));
    for (int i = 0; i < n; ++i) {
        // Numbered from 20 because object 12 is the annotation that the Movie, Hide and Sound
        // cases refer to.
        objs[20 + i] = cases[i].dict;
    }
    objs[12] = "<< /Type /Annot /Subtype /Movie >>";
    open(objs);
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.dict);
        errors.clear();
        LinkAction *a = action(20 + i);
        if (c.kind < 0) {
            EXPECT_EQ(nullptr, a);
        } else {
            // Asserted rather than expected, since the lines below dereference the action.
            ASSERT_NE(nullptr, a);
            EXPECT_TRUE(a->isOk());
            EXPECT_EQ(c.kind, a->getKind());
        }
        // Also reached with a null pointer for the refused dictionaries, where delete does
        // nothing.
        delete a;
        if (c.message) {
            // Looks for the message without fixing how many there are, unlike the destination
            // table, which demands exactly one.
            EXPECT_TRUE(errors.contains(c.message)) << errors.dump();
            EXPECT_EQ(-1, errors.last().pos);
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

// Reads the values that each kind of action keeps, where the previous test looks only at kinds.
// The casts depend on every dictionary here giving the kind its /S names.
TEST_F(LinkTest, ActionFields) {
    open({{10, "<< /S /GoToR /F << /Unix (unix.pdf) /F (f.pdf) >> /D [2 /Fit] >>"},
          {11, "<< /S /Launch /Unix << /F (run.sh) /P (-x) >> /F null >>"},
          {12, "<< /S /Movie /Annot 30 1 R >>"},
          {13, "<< /S /Movie /T (clip) >>"},
          {14, "<< /S /SubmitForm /F (http://example.org/s) /Fields [(a) (b)] /Flags 4 >>"},
          {15, "<< /S /Hide /T [(a) (b)] /H true >>"},
          {16, "<< /S /Sound >>"},
          {17, "<< /S /Named /N /Print >>"},
          {18, "<< /S /SubmitForm /F (x) >>"},
          {19, "<< /S /Hide /T (f) >>"}});

    LinkGoToR *goToR = (LinkGoToR *)action(10);
    ASSERT_NE(nullptr, goToR);
    // With both entries present /Unix is preferred to /F. The array's index 2 becomes page 3, and
    // an explicit destination leaves the named one null.
    EXPECT_EQ("unix.pdf", str(goToR->getFileName()));
    ASSERT_NE(nullptr, goToR->getDest());
    EXPECT_EQ(3, goToR->getDest()->getPageNum());
    EXPECT_EQ(nullptr, goToR->getNamedDest());
    delete goToR;

    LinkLaunch *launch = (LinkLaunch *)action(11);
    ASSERT_NE(nullptr, launch);
    // A null /F at the top level counts as absent, so the file name and the parameters both come
    // from the /Unix dictionary.
    EXPECT_EQ("run.sh", str(launch->getFileName()));
    EXPECT_EQ("-x", str(launch->getParameters()));
    delete launch;

    LinkMovie *movie = (LinkMovie *)action(12);
    ASSERT_NE(nullptr, movie);
    // The reference is kept as numbers and not followed, and its generation 1 has to survive.
    // Without /Annot the stored number is -1, which is what hasAnnotRef() being false goes with,
    // and the title is then the only way to identify the movie.
    EXPECT_TRUE(movie->hasAnnotRef());
    EXPECT_EQ(30, movie->getAnnotRef()->num);
    EXPECT_EQ(1, movie->getAnnotRef()->gen);
    EXPECT_EQ(nullptr, movie->getTitle());
    delete movie;
    movie = (LinkMovie *)action(13);
    ASSERT_NE(nullptr, movie);
    EXPECT_FALSE(movie->hasAnnotRef());
    EXPECT_EQ(-1, movie->getAnnotRef()->num);
    EXPECT_EQ("clip", str(movie->getTitle()));
    delete movie;

    LinkSubmitForm *submit = (LinkSubmitForm *)action(14);
    ASSERT_NE(nullptr, submit);
    EXPECT_EQ("http://example.org/s", str(submit->getURL()));
    // Both optional entries have defaults when they are left out, as object 18 shows: a null
    // object for the fields and 0 for the flags.
    ASSERT_TRUE(submit->getFields()->isArray());
    EXPECT_EQ(2, submit->getFields()->getArray()->getLength());
    EXPECT_EQ(4, submit->getFlags());
    delete submit;
    submit = (LinkSubmitForm *)action(18);
    ASSERT_NE(nullptr, submit);
    EXPECT_TRUE(submit->getFields()->isNull());
    EXPECT_EQ(0, submit->getFlags());
    delete submit;

    LinkHide *hide = (LinkHide *)action(15);
    ASSERT_NE(nullptr, hide);
    EXPECT_TRUE(hide->getTarget()->isArray());
    EXPECT_TRUE(hide->getHide());
    delete hide;
    hide = (LinkHide *)action(19);
    ASSERT_NE(nullptr, hide);
    // Object 19 has no /H. The action is still made, with hiding off, and the absence is reported
    // in the same words as a value of the wrong type.
    EXPECT_TRUE(hide->getTarget()->isString());
    EXPECT_FALSE(hide->getHide());
    EXPECT_TRUE(errors.contains(errSyntaxError, "Hide action H value is wrong type"));
    delete hide;

    LinkUnknown *unknown = (LinkUnknown *)action(16);
    ASSERT_NE(nullptr, unknown);
    // An action type without a class of its own keeps its /S name, so a caller can still tell what
    // was asked for.
    EXPECT_EQ("Sound", str(unknown->getAction()));
    delete unknown;

    LinkNamed *named = (LinkNamed *)action(17);
    ASSERT_NE(nullptr, named);
    EXPECT_EQ("Print", str(named->getName()));
    delete named;
}

// Builds its own document because open() takes only object bodies as text, while these scripts
// also need stream objects. That is why it supplies the catalog, page tree and page itself.
TEST_F(LinkTest, JavaScriptFromStringsAndStreams) {
    // Two and a half blocks of 4096 bytes, with a NUL inside.
    std::string script(10240, 'x');
    // Byte 5000 lies in the second block, so a reader that treats a block as a C string would cut
    // the script short or shift the rest of it.
    script[5000] = '\0';
    varntest::PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, 0, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    w.addObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    varntest::PdfStreamOptions flate;
    flate.flate = true;
    w.addStream(10, 0, "", script, flate);
    w.addObject(11, 0, "<< /S /JavaScript /JS 10 0 R >>");
    // The doubled backslash leaves \000 in the PDF text, an octal escape for a NUL byte. The
    // expected value below needs its explicit length of 3 for the same reason.
    w.addObject(12, 0, "<< /S /JavaScript /JS (a\\000b) >>");
    w.addStream(13, 0, "", "");
    w.addObject(14, 0, "<< /S /JavaScript /JS 13 0 R >>");
    w.trailer().root = "1 0 R";
    doc.reset(new MemDoc(w.build()));
    ASSERT_TRUE((*doc)->isOk());

    LinkJavaScript *js = (LinkJavaScript *)action(11);
    ASSERT_NE(nullptr, js);
    EXPECT_EQ(linkKindJavaScript, js->getKind());
    EXPECT_EQ(script, str(js->getJS()));
    delete js;
    js = (LinkJavaScript *)action(12);
    ASSERT_NE(nullptr, js);
    EXPECT_EQ(std::string("a\0b", 3), str(js->getJS()));
    delete js;
    js = (LinkJavaScript *)action(14);  // an empty script is still a script
    ASSERT_NE(nullptr, js);
    EXPECT_EQ("", str(js->getJS()));
    delete js;
    // The collector was not cleared after opening, so this also covers messages raised while the
    // document was read.
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(LinkTest, URIResolution) {
    struct Case {
        const char *uri;
        const char *base;  // null: none
        const char *expected;
    };
    // clang-format off
    const Case cases[] = {
        {"file:/tmp/a.pdf",    "http://example.org/", "file:/tmp/a.pdf"},
        {"mailto:a@b.c",       nullptr,               "mailto:a@b.c"},
        {"www.example.org/x",  "http://base/",        "http://www.example.org/x"},
        {"www.example.org",    nullptr,               "http://www.example.org"},
        {"/doc/a.pdf",         "http://example.org/", "http://example.org/doc/a.pdf"},
        {"/doc/a.pdf",         "http://example.org",  "http://example.org/doc/a.pdf"},
        {"doc/a.pdf",          "http://example.org",  "http://example.org/doc/a.pdf"},
        {"doc/a.pdf",          "http://example.org/", "http://example.org/doc/a.pdf"},
        {"q=1",                "http://example.org/find?", "http://example.org/find?q=1"},
        {"docs/x.html",        nullptr,               "docs/x.html"},
        {"a/b:c",              "http://h/",           "http://h/a/b:c"},  // colon after a slash
        {"docs/x.html",        "",                    "docs/x.html"},     // empty base: none
        {"/x",                 "",                    "/x"},
        {"",                   "http://h",            "http://h/"},
        {"",                   nullptr,               ""},
        {"www",                "http://h/",           "http://h/www"},
    };
    // clang-format on
    std::map<int, std::string> objs;
    const int n = (int)(sizeof(cases) / sizeof(cases[0]));
    for (int i = 0; i < n; ++i) {
        // Put into a PDF literal string unescaped, which works because no URI in the table has a
        // parenthesis or a backslash.
        objs[10 + i] = std::string("<< /S /URI /URI (") + cases[i].uri + ") >>";
    }
    open(objs);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].uri);
        // Null and an empty string are kept apart here, to show that both leave a relative URI
        // unchanged.
        GString *base = cases[i].base ? new GString(cases[i].base) : nullptr;
        LinkURI *a = (LinkURI *)action(10 + i, base);
        ASSERT_NE(nullptr, a);
        ASSERT_EQ(linkKindURI, a->getKind());
        EXPECT_EQ(cases[i].expected, str(a->getURI()));
        delete a;
        // The base still belongs to the test after parsing, so it is deleted here, separately from
        // the action.
        delete base;
    }
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// A plain string is the name itself. In a dictionary /Unix is tried first and /F second, and an
// entry that is not a string is passed over, so /Unix 5 falls through to /F. The /UF, /DOS and
// /Mac entries are not consulted, and a dictionary with only those has no name.
TEST_F(LinkTest, FileSpecificationNames) {
    struct Case {
        const char *spec;
        const char *expected;  // null: none, reported
    };
    const Case cases[] = {
        {"(plain.pdf)", "plain.pdf"},
        {"<< /Unix (u.pdf) /F (f.pdf) >>", "u.pdf"},
        {"<< /Unix 5 /F (f.pdf) >>", "f.pdf"},
        {"<< /F (f.pdf) /UF (uf.pdf) >>", "f.pdf"},
        {"<< /UF (uf.pdf) >>", nullptr},
        {"<< /DOS (d.pdf) /Mac (m.pdf) >>", nullptr},
        {"/name.pdf", nullptr},
        {"null", nullptr},
    };
    std::map<int, std::string> objs;
    const int n = (int)(sizeof(cases) / sizeof(cases[0]));
    for (int i = 0; i < n; ++i) {
        objs[10 + i] = cases[i].spec;
    }
    open(objs);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].spec);
        errors.clear();
        Object obj;
        // The returned string is a separate object that the caller deletes. It is read after obj
        // has been freed, so it cannot point into the file specification.
        GString *name = LinkAction::getFileSpecName(fetch(10 + i, &obj));
        obj.free();
        if (cases[i].expected) {
            EXPECT_EQ(cases[i].expected, str(name));
            EXPECT_EQ(0, errors.count());
        } else {
            EXPECT_EQ(nullptr, name);
            EXPECT_TRUE(errors.contains(errSyntaxWarning, "Illegal file spec in link"));
        }
        delete name;
    }
}

//------------------------------------------------------------------------
// the links of a page
//------------------------------------------------------------------------

TEST_F(LinkTest, LinksOfAnAnnotationArray) {
    // The array mixes good entries with ones to be passed over, including a bare number and a
    // reference to an undefined object, which PDF treats as null. Objects 11, 12 and 14 remain, in
    // array order. Object 14 stays although its parent says /Tx, because the field type is not
    // looked up in the parent.
    open({{10,
           "[11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R 5 "
           "99 0 R]"},
          // kept: a link with a destination, drawn from (100,100) to (0,0)
          {11, "<< /Subtype /Link /Rect [100 100 0 0] /Dest [0 /Fit] >>"},
          // kept: a push button with a URI action
          {12,
           "<< /Subtype /Widget /FT /Btn /Rect [50 50 150 150] "
           "/A << /S /URI /URI (doc.html) >> >>"},
          // ignored: a text field
          {13, "<< /Subtype /Widget /FT /Tx /Rect [0 0 10 10] /A << /S /Named /N /Print >> >>"},
          // kept: a widget whose FT would come from its parent
          {14,
           "<< /Subtype /Widget /Parent 21 0 R /Rect [200 200 210 210] "
           "/A << /S /Named /N /Print >> >>"},
          // dropped: GoToR whose file spec has only UF
          {15,
           "<< /Subtype /Link /Rect [0 0 10 10] "
           "/A << /S /GoToR /F << /UF (x.pdf) >> /D (d) >> >>"},
          // dropped: no action, a bad rectangle, a rectangle of the wrong type
          {16, "<< /Subtype /Link /Rect [0 0 10 10] >>"},
          {17, "<< /Subtype /Link /Rect [0 0 (x) 10] /Dest [0 /Fit] >>"},
          {18, "<< /Subtype /Link /Rect 5 /Dest [0 /Fit] >>"},
          // ignored: not a link
          {19, "<< /Subtype /Text /Rect [0 0 10 10] /A << /S /Named /N /Print >> >>"},
          // dropped: A is not a dictionary (and Dest wins only when present)
          {20, "<< /Subtype /Link /Rect [0 0 10 10] /A 5 0 R >>"},
          {21, "<< /FT /Tx >>"}});
    Object annots;
    fetch(10, &annots);
    GString base("http://example.org/");
    // The base is needed for the button's relative URI, doc.html. The annotation array is freed
    // before any link is examined, so the links have to stand on their own.
    Links links(&annots, &base);
    annots.free();
    ASSERT_EQ(3, links.getNumLinks());

    double x1, y1, x2, y2;
    // The corners were given in reverse order, [100 100 0 0], and come back sorted with the lower
    // left first. The hit tests below depend on that.
    links.getLink(0)->getRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(0, x1);
    EXPECT_EQ(0, y1);
    EXPECT_EQ(100, x2);
    EXPECT_EQ(100, y2);
    EXPECT_EQ(linkKindGoTo, links.getLink(0)->getAction()->getKind());
    LinkAction *uri = links.getLink(1)->getAction();
    ASSERT_EQ(linkKindURI, uri->getKind());
    EXPECT_EQ("http://example.org/doc.html", str(((LinkURI *)uri)->getURI()));
    EXPECT_EQ(linkKindNamed, links.getLink(2)->getAction()->getKind());

    // Exactly one message each, from objects 15, 17 and 18 in turn. A bad entry must neither stop
    // the scan nor be reported twice.
    EXPECT_EQ(1, errors.countContaining("Illegal file spec in link")) << errors.dump();
    EXPECT_EQ(1, errors.countContaining("Bad annotation rectangle"));
    EXPECT_EQ(1, errors.countContaining("Annotation rectangle is wrong type"));

    // The later link wins where two overlap; edges count.
    EXPECT_EQ(uri, links.find(75, 75));
    EXPECT_EQ(links.getLink(0)->getAction(), links.find(10, 10));
    EXPECT_EQ(links.getLink(0)->getAction(), links.find(0, 0));
    EXPECT_EQ(uri, links.find(150, 150));
    EXPECT_EQ(nullptr, links.find(180, 180));
    EXPECT_TRUE(links.onLink(205, 210));
    EXPECT_FALSE(links.onLink(-1, 5));
}

// Forty links make the list grow while it is being filled. Link i carries page index i, so a lost,
// repeated or reordered entry changes the page number found at the end.
TEST_F(LinkTest, ManyLinksGrowTheArray) {
    std::string arr = "[";
    std::map<int, std::string> objs;
    for (int i = 0; i < 40; ++i) {
        objs[100 + i] = "<< /Subtype /Link /Rect [" + std::to_string(i) + " 0 " +
                        std::to_string(i + 1) + " 1] /Dest [" + std::to_string(i) + " /Fit] >>";
        arr += std::to_string(100 + i) + " 0 R ";
    }
    objs[10] = arr + "]";
    open(objs);
    Object annots;
    Links links(fetch(10, &annots), nullptr);
    annots.free();
    ASSERT_EQ(40, links.getNumLinks());
    // The last link has index 39, which is page number 40 when counted from 1.
    EXPECT_EQ(40, ((LinkGoTo *)links.getLink(39)->getAction())->getDest()->getPageNum());
    // A page without annotations hands over a null object. That must give an empty list on which
    // find() can still be called, returning null.
    Object notArray;
    notArray.initNull();
    Links none(&notArray, nullptr);
    EXPECT_EQ(0, none.getNumLinks());
    EXPECT_EQ(nullptr, none.find(0, 0));
}
