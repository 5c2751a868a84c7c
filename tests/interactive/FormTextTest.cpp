// Filled-in forms through the C interface: values that exist only in the
// field dictionaries (NeedAppearances) or in the XFA data reach the page
// text, on the line of their label; and over the corpus files whose widgets
// lack appearances, every field value shows in the text (the expected values
// come from the file's .fields.json, else from pypdf, python3-pypdf).
#include <VarnText.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "interactive/AcroForm.h"
#include "pdf/Catalog.h"
#include "pdf/PDFDoc.h"
#include "support/ApiDoc.h"
#include "support/ContentPage.h"
#include "support/Corpus.h"
#include "support/FontOutput.h"
#include "support/Json.h"
#include "support/TestDocs.h"
#include "base/gmem.h"

using varntest::ApiDoc;
using varntest::ContentPage;
using varntest::refTo;

namespace {

class FormText : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        pdfInitLibrary(nullptr);
        pdfSetTextEncoding("UTF-8");
    }
    static void TearDownTestSuite() { pdfCloseLibrary(); }
};

// The line of text that holds needle, or "" when none does.
std::string lineWith(const std::string &text, const std::string &needle) {
    size_t at = text.find(needle);
    if (at == std::string::npos) {
        return "";
    }
    size_t start = text.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = text.find('\n', at);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A page with the label "Name:" and, right of it, the text field
// form1[0].name[0] valued "From V" whose own appearance is empty; formExtra
// adds to the form dictionary, xdp (when not empty) is its XFA stream.
std::string labelledField(const std::string &formExtra, const std::string &xdp = "") {
    ContentPage p;
    int font = p.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int empty = p.w.addStream("/Subtype /Form /BBox [0 0 200 20]", "");
    std::string xfa = xdp.empty() ? "" : "/XFA " + refTo(p.w.addStream("", xdp));
    int parent = p.w.reserve();
    int field = p.w.addObject("<< /Parent " + refTo(parent) +
                              " /FT /Tx /T (name[0]) /Rect [130 695 330 715] /V (From V) "
                              "/DA (/Helv 12 Tf 0 g) /AP << /N " +
                              refTo(empty) + " >> >>");
    p.w.addObject(parent, 0, "<< /T (form1[0]) /Kids [" + refTo(field) + "] >>");
    p.resources = "<< /Font << /F1 " + refTo(font) + " >> >>";
    p.pageExtra = "/Annots [" + refTo(field) + "]";
    p.catalogExtra = "/AcroForm << /Fields [" + refTo(parent) + "] /DR << /Font << /Helv " +
                     refTo(font) + " >> >> " + xfa + " " + formExtra + " >>";
    p.build({"BT /F1 12 Tf 72 700 Td (Name:) Tj ET"});
    return p.bytes();
}

}  // namespace

TEST_F(FormText, NeedAppearancesValueOnItsLabelsLine) {
    ApiDoc doc(labelledField("/NeedAppearances true"));
    ASSERT_EQ(0, doc.code);
    std::string text = doc.text(1, 1);
    EXPECT_NE(std::string::npos, lineWith(text, "Name:").find("From V")) << text;

    // With its own (empty) appearance in force, the value is not drawn.
    ApiDoc plain(labelledField(""));
    EXPECT_EQ(std::string::npos, plain.text(1, 1).find("From V"));
}

TEST_F(FormText, XFAValueOverridesV) {
    std::string xdp =
        "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template>"
        "<subform name=\"form1\"><field name=\"name\"><value><text>From XFA</text></value>"
        "</field></subform></template></xdp:xdp>";
    ApiDoc doc(labelledField("", xdp));
    ASSERT_EQ(0, doc.code);
    std::string text = doc.text(1, 1);
    EXPECT_NE(std::string::npos, lineWith(text, "Name:").find("From XFA")) << text;
    EXPECT_EQ(std::string::npos, text.find("From V")) << text;
}

namespace {

// Runs a command and gives what it printed; false when it failed.
bool runCommand(const std::string &cmd, std::string *out) {
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) {
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    return pclose(f) == 0;
}

// The text fields and choices with a string value, as pypdf reads them: a
// JSON array of [name, value] pairs.
const char *pypdfFieldsScript =
    "import sys, json, pypdf\n"
    "r = pypdf.PdfReader(sys.argv[1])\n"
    "if r.is_encrypted: r.decrypt('')\n"
    "pairs = []\n"
    "for name, f in (r.get_fields() or {}).items():\n"
    "    v = f.get('/V')\n"
    "    if f.get('/FT') in ('/Tx', '/Ch') and isinstance(v, str) and \\\n"
    "            not isinstance(v, pypdf.generic.NameObject):\n"
    "        pairs.append([name, v])\n"
    "print(json.dumps(pairs))\n";

bool havePypdf() {
    static const bool found =
        varntest::commandSucceeds(std::string(varntest::systemPython()) + " -c 'import pypdf'");
    return found;
}

// Runs of white space as one space, none at the ends.
std::string squeezeSpace(const std::string &s) {
    std::string out;
    for (char c : s) {
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
        if (!space) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The names of the document's button fields, whose values show as glyphs.
std::vector<std::string> buttonFields(PDFDoc *doc) {
    std::vector<std::string> names;
    AcroForm *form = doc->getCatalog()->getForm();
    for (int i = 0; form && i < form->getNumFields(); ++i) {
        AcroFormFieldType t = form->getField(i)->getAcroFormFieldType();
        if (t == fieldTypePushButton || t == fieldTypeRadioButton || t == fieldTypeCheckbox) {
            int n;
            unsigned int *u = form->getField(i)->getName(&n);
            names.push_back(varntest::utf8Of(u, n));
            gfree(u);
        }
    }
    return names;
}

}  // namespace

TEST_F(FormText, CorpusFormsWithoutAppearancesShowTheirValues) {
    VARN_REQUIRE_CORPUS();
    int files = 0, checked = 0;
    for (const varntest::CorpusEntry &e : varntest::corpusManifest()) {
        if (!e.hasFeature("forms-noappearance")) {
            continue;
        }
        ++files;
        std::string path = varntest::corpusDir() + "/" + e.file;
        std::string base = path.substr(0, path.size() - 4);
        // name, value pairs
        std::vector<std::pair<std::string, std::string>> values;
        std::string json;
        varntest::JsonValue parsed;
        if (varntest::readFile(base + ".fields.json", &json)) {
            ASSERT_TRUE(varntest::JsonReader(json).read(&parsed) && parsed.isObject()) << e.file;
            std::unique_ptr<PDFDoc> doc(varntest::openCorpusDoc(e));
            std::vector<std::string> buttons = buttonFields(doc.get());
            for (const auto &m : parsed.members) {
                if (m.second.isString() &&
                    std::find(buttons.begin(), buttons.end(), m.first) == buttons.end()) {
                    values.push_back({m.first, m.second.str});
                }
            }
        } else if (!havePypdf()) {
            GTEST_SKIP() << "python3-pypdf not installed: " << e.file << " cannot be checked";
        } else {
            std::string script = varntest::writeTempFile(pypdfFieldsScript, ".py");
            bool ran = runCommand(std::string(varntest::systemPython()) + " '" + script + "' '" +
                                      path + "' 2>/dev/null",
                                  &json);
            unlink(script.c_str());
            if (!ran || !varntest::JsonReader(json).read(&parsed)) {
                // Encrypted files need python3-pycryptodome besides pypdf.
                ADD_FAILURE() << "pypdf could not read " << e.file;
                continue;
            }
            for (const varntest::JsonValue &pair : parsed.items) {
                if (pair.isArray() && pair.items.size() == 2 && pair.items[1].isString()) {
                    values.push_back({pair.items[0].str, pair.items[1].str});
                }
            }
        }

        std::unique_ptr<ApiDoc> doc(
            ApiDoc::fromFile(path, e.userPassword.empty() ? nullptr : e.userPassword.c_str()));
        ASSERT_EQ(0, doc->code) << e.file;
        std::string text = squeezeSpace(doc->text(1, pdfGetNumPages(doc->handle)));
        int checkedInFile = 0;
        for (const auto &nv : values) {
            // Each line of a multiline value on its own: the layout may
            // wrap it further, but keeps its words together.
            std::string value = nv.second;
            for (char &c : value) {
                c = c == '\r' ? '\n' : c;
            }
            size_t start = 0;
            while (start <= value.size()) {
                size_t end = value.find('\n', start);
                std::string line = squeezeSpace(value.substr(start, end - start));
                if (!line.empty()) {
                    ++checked;
                    ++checkedInFile;
                    EXPECT_NE(std::string::npos, text.find(line))
                        << e.file << ": field " << nv.first << " shows \"" << line << "\"";
                }
                start = end == std::string::npos ? value.size() + 1 : end + 1;
            }
        }
        RecordProperty(e.file, checkedInFile);
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(checked, 0);
}
