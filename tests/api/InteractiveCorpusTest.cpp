// The interactive content of the shared corpus through the exported
// interface: the generated files against the expectations written beside
// them (NAME.fields.json, .annots.json, .attachments.json, .layers.json),
// and the real files with forms against two independent readers, pypdf's
// get_fields() (Debian python3-pypdf) for field names, types and values and
// PyMuPDF (python3-fitz) for annotation types, rectangles and contents.
//
// Where the readers and this library differ by design:
// - pypdf names one entry per field dictionary; a radio group whose kids are
//   widgets is one pypdf field and one field per widget here (all with the
//   group's name), so names are compared as sets.
// - For XFA forms the value here is the XFA data's (the AcroForm V entry is
//   not consulted when the field has an XFA record); pypdf reads V.  Values
//   are compared only for fields without an XFA record.
// - PyMuPDF lists widgets of form fields among the annotations; here they
//   are form fields and are left out of the annotation lists.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ApiDoc.h"
#include "support/Corpus.h"
#include "support/Json.h"
#include "support/TempFiles.h"

using varntest::ApiDoc;
using varntest::apiString;
using varntest::JsonValue;

namespace {

// Runs the exported form, annotation, attachment and layer functions over the corpus manifest and
// compares their answers with data made elsewhere. Two helpers own the loop: they find or compute
// the expected JSON, open the document, pass entry, JSON and handle to the test's lambda, and free
// the document afterwards. The lambda does the comparing; the helper returns how many files
// reached it. Tests then demand a minimum count, so a run in which nothing matched fails instead
// of passing without a check. Library and text encoding are set up once, before the first test,
// and stay as they are.
class InteractiveCorpusTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        pdfInitLibrary(nullptr);
        // The answers are compared byte for byte with strings read from JSON, so they have to come
        // back as UTF-8.
        pdfSetTextEncoding("UTF-8");
    }
};

// A copy of one field's answers, so the comparisons need no further calls on the field itself.
struct Field {
    std::string name, type, value;
    // Kept apart from value, so that a field without a value is not confused with one whose value
    // is empty.
    bool hasValue;
    int page;
};

// Collects the fields in the order the library lists them; widgets of one radio group give several
// entries with the same name.
std::vector<Field> fieldsOf(_PDFHandle *h) {
    std::vector<Field> fields;
    for (int i = 0; i < pdfGetNumFormFields(h); ++i) {
        PDFFormField *f = pdfGetFormField(h, i);
        Field field;
        field.name = apiString([&](int *len) { return pdfGetFormFieldName(f, len); });
        field.type = pdfGetFormFieldType(f);
        // Has to start at 0, because the call below leaves it untouched when the field has no
        // value.
        int len = 0;
        // Called directly and not through apiString, because the pointer is needed twice: for the
        // null test and for the conversion.
        char *v = pdfGetFormFieldValue(f, &len);
        field.hasValue = v != nullptr;
        field.value = varntest::takeApiString(v, len);
        double b[4];
        // The call gives page and box together; just the page is kept, and it is 0 for a field
        // listed on no page.
        pdfGetFormFieldBBox(f, &field.page, &b[0], &b[1], &b[2], &b[3]);
        fields.push_back(field);
    }
    return fields;
}

std::string corpusPath(const std::string &file) {
    return varntest::corpusDir() + "/" + file;
}

// "generated/NAME.KIND.json" for generated/NAME.pdf and its variants
// variants/NAME--HOW.pdf; "" when there is none.
std::string expectationFor(const std::string &file, const std::string &kind) {
    // Without a slash find gives npos, folder becomes the whole name, and the function returns ""
    // below.
    size_t slash = file.find('/');
    std::string folder = file.substr(0, slash);
    if (folder != "generated" && folder != "variants") {
        return "";
    }
    std::string stem = file.substr(slash + 1);
    // Drops the four characters of ".pdf".
    stem = stem.substr(0, stem.size() - 4);
    // Variants share the expectation of the file they were made from: variants/a--b.pdf has the
    // stem a--b, which is cut to a, and with kind "fields" the path ends in
    // generated/a.fields.json.
    size_t dashes = stem.find("--");
    if (dashes != std::string::npos) {
        stem = stem.substr(0, dashes);
    }
    std::string path = corpusPath("generated/" + stem + "." + kind + ".json");
    // Read just to learn whether the file exists; the caller parses it again from the returned
    // path.
    std::string data;
    return varntest::readFile(path, &data) ? path : "";
}

// The caller owns the result and has to look at its code before using the handle. An empty
// password in the manifest is passed as null, meaning none was given.
ApiDoc *open(const varntest::CorpusEntry &e) {
    return ApiDoc::fromFile(corpusPath(e.file),
                            e.userPassword.empty() ? nullptr : e.userPassword.c_str());
}

// Runs the oracle script; false (with why) when its reader is missing.
bool runOracle(const char *mode, const varntest::CorpusEntry &e, JsonValue *out, std::string *why) {
    // Checked before anything is run, so that a missing interpreter is reported as such and not as
    // a failing script.
    if (access("/usr/bin/python3", X_OK) != 0) {
        *why = "/usr/bin/python3 is missing";
        return false;
    }
    std::string outPath = varntest::makeTempFile("varn-oracle", ".json");
    // The script gets mode, document, output path and password by position; the quotes keep an
    // empty password in its place as an empty argument. Its printed output is discarded, because
    // the answer travels through outPath alone.
    std::string cmd = std::string("/usr/bin/python3 '") + VARN_TEST_DATA_DIR +
                      "/../api/interactive_oracles.py' " + mode + " '" + corpusPath(e.file) +
                      "' '" + outPath + "' '" + e.userPassword + "' >/dev/null 2>&1";
    int status = system(cmd.c_str());
    // The JSON is parsed only after a normal exit with status 0, so a half-written answer of a
    // failed run is not read.
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && varntest::readJsonFile(outPath, out);
    // Removed before the returns below, so the temporary file goes away on success and on failure.
    std::remove(outPath.c_str());
    // Exit status 3 is how the script reports that its reader library is absent. The mode is
    // compared as a std::string, since comparing two char pointers would compare addresses.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        *why = std::string(mode == std::string("fields") ? "python3-pypdf" : "python3-fitz") +
               " is not installed";
        return false;
    }
    // Reached for any other failure; the caller treats it as a test failure, not as a reason to
    // skip.
    if (!ok) {
        *why = "the oracle failed on " + e.file;
    }
    return ok;
}

// Calls body(entry, expectation, handle) for every corpus file that has a
// NAME.kind.json expectation; the number of files.
template <typename Body>
int forEachExpectation(const std::string &kind, Body body) {
    // Counts just the files handed to body; those that cannot be parsed or opened add a failure
    // and are left out.
    int files = 0;
    for (const varntest::CorpusEntry &e : varntest::corpusManifest()) {
        std::string json = expectationFor(e.file, kind);
        if (json.empty()) {
            continue;
        }
        JsonValue expected;
        // expectationFor has already read this file, so a failure here means that its content is
        // not usable JSON.
        if (!varntest::readJsonFile(json, &expected)) {
            ADD_FAILURE() << "unreadable " << json;
            continue;
        }
        // The document lives until the end of this lap, so body must not keep the handle or
        // anything obtained from it.
        std::unique_ptr<ApiDoc> d(open(e));
        // A file with an expectation has to open, so a refusal is a failure here, while
        // forEachFormFile passes over it.
        if (d->code != 0) {
            ADD_FAILURE() << e.file << " does not open: " << d->code;
            continue;
        }
        ++files;
        // An ASSERT inside body leaves only that call, so the next file is still checked.
        body(e, expected, d->handle);
    }
    return files;
}

// Calls body(entry, oracle's answer, handle) for every corpus file with a
// form that this library opens; the number of files, or -1 with *skip set
// when the oracle cannot run.
template <typename Body>
int forEachFormFile(const char *mode, std::string *skip, Body body) {
    int files = 0;
    for (const varntest::CorpusEntry &e : varntest::corpusManifest()) {
        // Either feature is enough; files with neither are passed over before the costly start of
        // the script.
        if (!e.hasFeature("acroform") && !e.hasFeature("xfa")) {
            continue;
        }
        JsonValue oracle;
        std::string why;
        if (!runOracle(mode, e, &oracle, &why)) {
            // A skip is told from a failure by these words in the message, so runOracle's texts
            // and this test have to change together.
            if (why.find("installed") != std::string::npos ||
                why.find("missing") != std::string::npos) {
                *skip = why;
                // Gives up at the first file, since a missing reader would be missing for the
                // others too. The caller has to test for a negative number before comparing the
                // count.
                return -1;
            }
            // The reader is there but failed on this one file: that is recorded and the walk goes
            // on.
            ADD_FAILURE() << why;
            continue;
        }
        std::unique_ptr<ApiDoc> d(open(e));
        if (d->code != 0) {
            continue;  // the oracle may read files this library refuses, and the other way
        }
        ++files;
        body(e, oracle, d->handle);
    }
    return files;
}

// Maps this library's type names to the four values of the PDF FT entry, which is what pypdf
// reports. Check boxes and radio buttons both become Btn, so a mix-up between them is not noticed
// here. Any name not listed counts as text.
std::string fieldKind(const std::string &type) {
    if (type == "PushButton" || type == "RadioButton" || type == "Checkbox") {
        return "Btn";
    }
    if (type == "ComboBox" || type == "ListBox") {
        return "Ch";
    }
    if (type == "Signature") {
        return "Sig";
    }
    return "Tx";
}

// Brings subtype names to the oracle's spelling: "FreeText" becomes "freetext".
std::string lowerAlnum(const std::string &s) {
    std::string out;
    for (char c : s) {
        // The cast is needed because isalnum and tolower are undefined for negative values, which
        // a plain char can hold for bytes above 127.
        if (isalnum((unsigned char)c)) {
            out += (char)tolower((unsigned char)c);
        }
    }
    return out;
}

}  // namespace

TEST_F(InteractiveCorpusTest, GeneratedFormsMatchTheirFieldsJson) {
    VARN_REQUIRE_CORPUS();
    int files = forEachExpectation(
        "fields", [](const varntest::CorpusEntry &e, const JsonValue &expected, _PDFHandle *h) {
            std::vector<Field> fields = fieldsOf(h);
            // A set, because the widgets of a radio group repeat the group's name: three widgets
            // called a count once, against one member in the JSON.
            std::set<std::string> names;
            for (const Field &f : fields) {
                names.insert(f.name);
            }
            // Catches fields the JSON does not know; the loop below catches members without a
            // field.
            EXPECT_EQ(expected.members.size(), names.size()) << e.file;
            for (const auto &m : expected.members) {
                // Every field of this name is checked, not just the first, and the count shows
                // whether there was one.
                int found = 0;
                for (const Field &f : fields) {
                    if (f.name != m.first) {
                        continue;
                    }
                    ++found;
                    EXPECT_EQ(1, f.page) << e.file << " " << f.name;
                    // A check box is described as "checked": any state but Off.
                    if (m.second.str == "checked") {
                        EXPECT_EQ("Checkbox", f.type) << e.file << " " << f.name;
                        EXPECT_TRUE(f.hasValue && f.value != "Off") << e.file << " " << f.name;
                    } else {
                        EXPECT_EQ(m.second.str, f.value) << e.file << " " << f.name;
                    }
                }
                // Without this a member with no matching field would pass, as the inner loop would
                // have checked nothing.
                EXPECT_GT(found, 0) << e.file << ": no field " << m.first;
            }
        });
    EXPECT_GE(files, 2);
}

TEST_F(InteractiveCorpusTest, GeneratedAnnotationsMatchTheirAnnotsJson) {
    VARN_REQUIRE_CORPUS();
    int files = forEachExpectation("annots", [](const varntest::CorpusEntry &e,
                                                const JsonValue &expected, _PDFHandle *h) {
        for (const auto &m : expected.members) {
            // Skips the four letters of "page", so "page12" gives 12.
            int page = atoi(m.first.c_str() + 4);  // "pageN"
            // The annotation calls answer for the page selected last, so this has to come before
            // the count and the loop.
            pdfBuildAnnotList(h, page);
            // Has to stop on a mismatch, because the loop uses one index for both lists; their
            // order has to agree as well.
            ASSERT_EQ((int)m.second.items.size(), pdfGetNumAnnots(h)) << e.file;
            for (size_t i = 0; i < m.second.items.size(); ++i) {
                const JsonValue &a = m.second.items[i];
                PDFAnnot *annot = pdfGetAnnot(h, (int)i);
                EXPECT_STREQ(a.get("subtype")->str.c_str(), pdfGetAnnotType(annot)) << i;
                // Contents are optional in the JSON; where the key is absent nothing is compared.
                if (a.get("contents")) {
                    EXPECT_EQ(a.get("contents")->str,
                              apiString([&](int *len) { return pdfGetAnnotContent(annot, len); }))
                        << i;
                }
                double r[4];
                pdfGetAnnotRect(annot, &r[0], &r[1], &r[2], &r[3]);
                // Strictly less: the corners have to come back lower left first, and an empty
                // rectangle fails.
                EXPECT_LT(r[0], r[2]) << i;
                EXPECT_LT(r[1], r[3]) << i;
            }
        }
    });
    EXPECT_GE(files, 1);
}

TEST_F(InteractiveCorpusTest, GeneratedAttachmentsMatchTheirJson) {
    VARN_REQUIRE_CORPUS();
    int files = forEachExpectation("attachments", [](const varntest::CorpusEntry &e,
                                                     const JsonValue &expected, _PDFHandle *h) {
        ASSERT_EQ((int)expected.items.size(), pdfGetNumEmbeddedFiles(h)) << e.file;
        for (const JsonValue &file : expected.items) {
            // Files are matched by name, so the order in the document does not matter; -1 marks a
            // name not found.
            int idx = -1;
            for (int i = 0; i < pdfGetNumEmbeddedFiles(h); ++i) {
                if (apiString([&](int *len) { return pdfGetEmbeddedFileName(h, i, len); }) ==
                    file.get("name")->str) {
                    idx = i;
                }
            }
            ASSERT_GE(idx, 0) << file.get("name")->str;
            std::string bytes =
                apiString([&](int *len) { return pdfGetEmbeddedFileMem(h, idx, len); });
            EXPECT_EQ(file.get("content")->str, bytes);
            EXPECT_EQ(file.get("size")->number, (double)bytes.size());
            // The copy saved to disk has to equal the bytes given in memory, which were just
            // compared with the JSON.
            std::string path = varntest::makeTempFile("varn-attachment");
            ASSERT_EQ(1, pdfSaveEmbeddedFile(h, idx, path.c_str()));
            std::string saved;
            EXPECT_TRUE(varntest::readFile(path, &saved));
            EXPECT_EQ(bytes, saved);
            std::remove(path.c_str());
        }
    });
    EXPECT_GE(files, 1);
}

TEST_F(InteractiveCorpusTest, GeneratedLayersMatchTheirJsonAndSwitch) {
    VARN_REQUIRE_CORPUS();
    int files = forEachExpectation(
        "layers", [](const varntest::CorpusEntry &e, const JsonValue &expected, _PDFHandle *h) {
            // Converts page 1 afresh on each call, so the result reflects the layer switches made
            // so far.
            auto text = [&]() {
                return apiString([&](int *len) { return pdfConvertToTextString(h, 1, 0, len); });
            };
            // Has to stop on a mismatch, since the layer number is also the index into the JSON
            // items.
            ASSERT_EQ((int)expected.items.size(), pdfGetNumLayers(h)) << e.file;
            // Taken once, with the layers as the document sets them; it stays valid for later laps
            // because each lap puts its layer back.
            std::string before = text();
            for (int i = 0; i < pdfGetNumLayers(h); ++i) {
                const JsonValue &layer = expected.items[i];
                const std::string &words = layer.get("text")->str;
                PDFLayer *l = pdfGetLayer(h, i);
                EXPECT_EQ(layer.get("name")->str,
                          apiString([&](int *len) { return pdfGetLayerName(h, l, len); }));
                bool on = layer.get("on")->boolean;
                EXPECT_EQ(on ? 1 : 0, pdfGetLayerVisibility(h, l)) << i;
                // The layer's words are in the text exactly while it is on.
                EXPECT_EQ(on, before.find(words) != std::string::npos) << i;
                // Flips the layer whichever way it started: one that is on has to lose its words,
                // one that is off has to gain them.
                pdfSetLayerVisibility(h, l, !on);
                EXPECT_EQ(!on, text().find(words) != std::string::npos) << i;
                // Put back so that the next layer is tested with the others in their initial
                // state.
                pdfSetLayerVisibility(h, l, on);
            }
        });
    EXPECT_GE(files, 1);
}

TEST_F(InteractiveCorpusTest, FormFieldsAgreeWithPypdf) {
    VARN_REQUIRE_CORPUS();
    std::string skip;
    int files = forEachFormFile(
        "fields", &skip,
        [](const varntest::CorpusEntry &e, const JsonValue &oracle, _PDFHandle *h) {
            // The pointers lead into oracle and are good only during this call.
            std::map<std::string, const JsonValue *> theirs;
            for (const JsonValue &f : oracle.items) {
                theirs[f.get("name")->str] = &f;
            }
            std::map<std::string, std::vector<Field>> ours;
            for (const Field &f : fieldsOf(h)) {
                ours[f.name].push_back(f);
            }
            // Decided for the whole document: if its type is neither "AcroForm" nor "none", values
            // are not compared for any of its fields.
            bool xfa = pdfGetFormType2(h) != std::string("AcroForm") &&
                       pdfGetFormType2(h) != std::string("none");
            for (const auto &named : ours) {
                auto it = theirs.find(named.first);
                if (it == theirs.end()) {
                    ADD_FAILURE() << e.file << ": pypdf has no field " << named.first;
                    continue;
                }
                const JsonValue *t = it->second;
                // pypdf keeps one field per name: it must match one of ours.
                bool typeSeen = false, valueSeen = false;
                // The oracle has to write this key even without a value, as JSON null. "<null>" is
                // also the text that stands for a null answer on this side.
                const JsonValue *v = t->get("value");
                std::string theirValue = v->isString() ? v->str : "<null>";
                for (const Field &f : named.second) {
                    // One agreeing widget is enough, hence the |=. An entry to which pypdf gives
                    // no type agrees with anything.
                    typeSeen |=
                        !t->get("type")->isString() || t->get("type")->str == fieldKind(f.type);
                    // Both presence and text have to agree, so an empty string in pypdf does not
                    // match a field without a value.
                    valueSeen |= xfa || (v->isString() == f.hasValue && theirValue == f.value);
                }
                EXPECT_TRUE(typeSeen) << e.file << " " << named.first << ": pypdf type "
                                      << t->get("type")->str << ", here " << named.second[0].type;
                EXPECT_TRUE(valueSeen) << e.file << " " << named.first << ": pypdf value "
                                       << theirValue << ", here " << named.second[0].value;
            }
            // The other direction: fields pypdf has and this library lacks. Entries without a type
            // are not demanded.
            for (const auto &t : theirs) {
                if (t.second->get("type")->isString()) {
                    EXPECT_TRUE(ours.count(t.first)) << e.file << ": no field " << t.first;
                }
            }
        });
    // Skipped here and not in the helper, because GTEST_SKIP returns only from the function it
    // stands in.
    if (files < 0) {
        GTEST_SKIP() << skip << "; the pypdf comparison is skipped";
    }
    EXPECT_GE(files, 5);
}

TEST_F(InteractiveCorpusTest, AnnotationsAgreeWithPyMuPDF) {
    VARN_REQUIRE_CORPUS();
    std::string skip;
    int files = forEachFormFile(
        "annots", &skip,
        [](const varntest::CorpusEntry &e, const JsonValue &oracle, _PDFHandle *h) {
            // Keyed by page number counted from 1, as the loop below looks it up.
            std::map<int, std::vector<const JsonValue *>> theirs;
            for (const JsonValue &a : oracle.items) {
                if (a.get("type")->str != "widget") {
                    theirs[(int)a.get("page")->number].push_back(&a);
                }
            }
            // Goes over all pages, also those the oracle does not mention: theirs[page] is then an
            // empty list, and an extra annotation here fails the size check.
            for (int page = 1; page <= pdfGetNumPages(h); ++page) {
                pdfBuildAnnotList(h, page);
                std::vector<PDFAnnot *> ours;
                for (int i = 0; i < pdfGetNumAnnots(h); ++i) {
                    PDFAnnot *a = pdfGetAnnot(h, i);
                    // An annotation without a type is kept. The null test has to come first, since
                    // strcmp may not be given null.
                    if (!pdfGetAnnotType(a) || strcmp(pdfGetAnnotType(a), "Widget")) {
                        ours.push_back(a);
                    }
                }
                const std::vector<const JsonValue *> &t = theirs[page];
                // Stops the comparison of this file, as the loop pairs the two lists by position.
                ASSERT_EQ(t.size(), ours.size()) << e.file << " page " << page;
                for (size_t i = 0; i < ours.size(); ++i) {
                    const char *type = pdfGetAnnotType(ours[i]);
                    EXPECT_EQ(t[i]->get("type")->str, lowerAlnum(type ? type : ""))
                        << e.file << " page " << page << " #" << i;
                    const JsonValue *rect = t[i]->get("rect");
                    if (rect->isArray()) {
                        double r[4];
                        pdfGetAnnotRect(ours[i], &r[0], &r[1], &r[2], &r[3]);
                        for (int k = 0; k < 4; ++k) {
                            // Allows for rounding in the other reader: 100.004 against 100 passes,
                            // 100.02 does not.
                            EXPECT_NEAR(rect->items[k].number, r[k], 0.01)
                                << e.file << " page " << page << " #" << i << " coordinate " << k;
                        }
                    }
                    const JsonValue *contents = t[i]->get("contents");
                    if (contents->isString()) {
                        std::string mine =
                            apiString([&](int *len) { return pdfGetAnnotContent(ours[i], len); });
                        // The oracle has an empty string where an annotation has no Contents, so a
                        // null answer counts as empty here.
                        EXPECT_EQ(contents->str, mine == "<null>" ? "" : mine)
                            << e.file << " page " << page << " #" << i;
                    }
                }
            }
        });
    if (files < 0) {
        GTEST_SKIP() << skip << "; the PyMuPDF comparison is skipped";
    }
    EXPECT_GE(files, 5);
}
