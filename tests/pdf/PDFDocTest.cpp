// The document: opening from memory and from files, the header search, the
// repair retry, encryption, the outline-target lookup, linearization and
// copying the file or its embedded files out.
#include "pdf/PDFDoc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "interactive/Link.h"
#include "interactive/Outline.h"
#include "pdf/Catalog.h"
#include "pdf/Page.h"
#include "pdf/Stream.h"
#include "support/ErrorCollector.h"
#include "support/PdfEncryptor.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::PdfWriter;

namespace {

// A private scratch folder with a lower-case name, removed afterwards.
class TempDir {
  public:
    // The process id keeps test programs that run side by side apart. Within one process the path
    // is the same each time, so only one TempDir should exist at once.
    TempDir() {
        path_ = "/tmp/varn-pdfdoc-test-" + std::to_string((long long)getpid());
        mkdir(path_.c_str(), 0700);
    }
    // rmdir removes only an empty folder, so the files go first. A name that was handed out but
    // never written just makes unlink fail, which does no harm.
    ~TempDir() {
        for (const std::string &f : files_) {
            unlink(f.c_str());
        }
        rmdir(path_.c_str());
    }
    // Only records the name for the destructor and returns the full path; the caller creates the
    // file. A file made in the folder without this call would keep the folder from being removed.
    std::string file(const std::string &name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

void writeFile(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// Binary mode keeps the bytes as they are, so the result can be compared with the generated PDF by
// ==.
std::string readWholeFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// /dev/full is a device that can be opened for writing but refuses the data with a "no space"
// error. Not every system has it, so tests that need it ask here first and skip.
bool haveDevFull() {
    FILE *f = fopen("/dev/full", "wb");
    if (!f) {
        return false;
    }
    fclose(f);
    return true;
}

// A one-page document with a catalog whose extra entries are given.
std::string documentWithCatalog(PdfWriter &w, const std::string &catalogExtra,
                                const std::string &pageExtra = "") {
    // The catalog and the page tree get their numbers before they are written, because the page
    // has to name its parent and the catalog the tree. Objects that the caller has already added
    // to w stay in the file, so catalogExtra may refer to them.
    int cat = w.reserve();
    int pages = w.reserve();
    int page = w.addObject("<< /Type /Page /Parent " + std::to_string(pages) +
                           " 0 R /MediaBox [0 0 612 792] " + pageExtra + " >>");
    w.addObject(pages, 0, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    w.addObject(
        cat, 0,
        "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R " + catalogExtra + " >>");
    w.trailer().root = std::to_string(cat) + " 0 R";
    return w.build();
}

}  // namespace

//------------------------------------------------------------------------
// opening
//------------------------------------------------------------------------

TEST(PDFDocOpen, FromMemoryHasNoFileName) {
    ErrorCollector errors;
    MemDoc doc(PdfWriter::simpleDocument(3));
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_EQ(docErrNone, doc->getErrorCode());
    EXPECT_EQ(3, doc->getNumPages());
    EXPECT_EQ(nullptr, doc->getFileName());
    EXPECT_NE(nullptr, doc->getXRef());
    EXPECT_NE(nullptr, doc->getCatalog());
    // The annotations, outline and optional content objects exist even for a plain document, so
    // callers need no null check once isOk is true.
    EXPECT_NE(nullptr, doc->getAnnots());
    EXPECT_NE(nullptr, doc->getOutline());
    EXPECT_NE(nullptr, doc->getOptionalContent());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST(PDFDocOpen, FromFileByBothNameForms) {
    TempDir dir;
    std::string path = dir.file("doc.pdf");
    writeFile(path, PdfWriter::simpleDocument(2));

    PDFDoc byCString(path.c_str());
    ASSERT_TRUE(byCString.isOk());
    EXPECT_EQ(2, byCString.getNumPages());
    EXPECT_STREQ(path.c_str(), byCString.getFileName()->getChars());

    // The document takes over this GString, so it is not deleted here. The C string form leaves
    // its argument with the caller.
    PDFDoc byGString(new GString(path.c_str()));
    ASSERT_TRUE(byGString.isOk());
    EXPECT_EQ(2, byGString.getNumPages());
}

TEST(PDFDocOpen, CaseVariantsOnlyForTheAdoptedName) {
    // The file on disk is doc.pdf and the name asked for is DOC.PDF. The GString constructor also
    // tries other letter cases and finds it, while the C string constructor takes the name exactly
    // and reports the upper-case path.
    TempDir dir;
    std::string path = dir.file("doc.pdf");
    writeFile(path, PdfWriter::simpleDocument(1));
    std::string upper = dir.path() + "/DOC.PDF";

    // The whole name is lower-cased, so the folder name must be lower case.
    PDFDoc variant(new GString(upper.c_str()));
    EXPECT_TRUE(variant.isOk());

    ErrorCollector errors;
    PDFDoc exact(upper.c_str());
    EXPECT_FALSE(exact.isOk());
    EXPECT_EQ(docErrOpenFile, exact.getErrorCode());
    EXPECT_TRUE(errors.contains(errIOError, "Couldn't open file '" + upper + "'")) << errors.dump();
}

TEST(PDFDocOpen, MissingFile) {
    ErrorCollector errors;
    PDFDoc doc("/nonexistent/varn/missing.pdf");
    EXPECT_FALSE(doc.isOk());
    EXPECT_EQ(docErrOpenFile, doc.getErrorCode());
    // A failed open leaves the table and the catalog null, so isOk has to be checked before either
    // is used.
    EXPECT_EQ(nullptr, doc.getXRef());
    EXPECT_EQ(nullptr, doc.getCatalog());
    EXPECT_EQ(1, errors.countContaining("Couldn't open file")) << errors.dump();
}

//------------------------------------------------------------------------
// the header
//------------------------------------------------------------------------

TEST(PDFDocHeader, JunkBeforeHeaderShiftsOffsetsAndIsNotSaved) {
    PdfWriter w;
    w.addPages({"BT ET"});
    w.damage().junkBeforeHeader = std::string(200, 'j');
    // The table's offsets count from the "%PDF-" mark, as if the junk were not there. The reader
    // has to add 200 to each one to land on the objects.
    w.damage().offsetsFromHeader = true;
    std::string pdf = w.build();

    ErrorCollector errors;
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    // Reconstruction would also open the file, so the missing "damaged" message is what proves
    // that the shifted offsets were used directly.
    EXPECT_FALSE(errors.contains("damaged")) << errors.dump();
    EXPECT_EQ(200, doc->getBaseStream()->getStart());

    TempDir dir;
    std::string out = dir.file("saved.pdf");
    GString name(out.c_str());
    ASSERT_TRUE(doc->saveAs(&name));
    // Saving starts at the header, so the copy is the input without its first 200 bytes.
    EXPECT_EQ(pdf.substr(200), readWholeFile(out));
}

TEST(PDFDocHeader, SearchWindowEndsAtByte1018) {
    struct Case {
        int junk;
        bool found;
    };
    // These are the two sides of the limit: a header starting at offset 1018 is found, one
    // starting at 1019 is not. Missing it is only a warning. The document still opens, with its
    // start left at 0 and its version at 0.
    for (Case c : {Case{1018, true}, Case{1019, false}}) {
        PdfWriter w;
        w.addPages({""});
        w.damage().junkBeforeHeader = std::string(c.junk, ' ');
        w.damage().offsetsFromHeader = false;
        ErrorCollector errors;
        MemDoc doc(w.build());
        SCOPED_TRACE(c.junk);
        EXPECT_TRUE(doc->isOk()) << errors.dump();
        EXPECT_EQ(c.found, !errors.contains("May not be a PDF file")) << errors.dump();
        if (c.found) {
            EXPECT_EQ(c.junk, doc->getBaseStream()->getStart());
        } else {
            EXPECT_EQ(0, doc->getBaseStream()->getStart());
            EXPECT_EQ(0, doc->getPDFVersion());
        }
    }
}

TEST(PDFDocHeader, VersionWarnings) {
    struct Case {
        const char *header;
        double version;
        const char *warnedToken;  // null: no warning
    };
    // Version 2.0 is the highest accepted without a warning. A token that is not a number gives
    // version 0. A blank after the dash still yields 1.7 but is warned about, and a carriage
    // return ends the token just as a newline does.
    const Case cases[] = {
        {"%PDF-1.4\n", 1.4, nullptr}, {"%PDF-2.0\n", 2.0, nullptr},
        {"%PDF-2.1\n", 2.1, "2.1"},   {"%PDF-abc\n", 0, "abc"},
        {"%PDF- 1.7\n", 1.7, "1.7"},  {"%PDF-1.7\r%\xe2\xe3\r", 1.7, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        PdfWriter w;
        w.setHeader(c.header);
        w.addPages({""});
        ErrorCollector errors;
        MemDoc doc(w.build());
        ASSERT_TRUE(doc->isOk()) << errors.dump();
        EXPECT_DOUBLE_EQ(c.version, doc->getPDFVersion());
        if (c.warnedToken) {
            std::string msg = std::string("PDF version ") + c.warnedToken +
                              " -- varn supports version 2.0 (continuing anyway)";
            EXPECT_TRUE(errors.contains(errSyntaxWarning, msg)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

TEST(PDFDocHeader, NoTokenAfterHeader) {
    // "%PDF-" followed only by blanks up to the end of the search window.
    std::string body = PdfWriter::simpleDocument(1);
    // The mark fills offsets 1015 to 1019 and the blanks 1020 to 1029, so the real header of body
    // starts at 1030. That is beyond the last offset at which a header is found, so it cannot
    // stand in for the first one.
    std::string pdf = std::string(1015, 'x') + "%PDF-" + std::string(10, ' ') + body;
    ErrorCollector errors;
    MemDoc doc(pdf);
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "May not be a PDF file (continuing anyway)"))
        << errors.dump();
    EXPECT_EQ(0, doc->getPDFVersion());
}

TEST(PDFDocHeader, VersionIsReadTheSameInEveryLocale) {
    // A comma-decimal locale must not turn "1.7" into 1.
    const char *old = setlocale(LC_NUMERIC, nullptr);
    // The string returned by setlocale may be overwritten by the next call, so it is copied before
    // the locale is changed.
    std::string saved = old ? old : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    PdfWriter w;
    w.setHeader("%PDF-1.7\n");
    w.addPages({""});
    MemDoc doc(w.build());
    // The document has parsed its header by now, under the comma locale. Restoring the locale
    // before the check keeps a failure here from affecting later tests.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_DOUBLE_EQ(1.7, doc->getPDFVersion());
}

//------------------------------------------------------------------------
// damage and the repair retry
//------------------------------------------------------------------------

TEST(PDFDocRepair, DamagedXRefIsReconstructedOnce) {
    PdfWriter w;
    w.addPages({"BT ET", "BT ET"});
    // Offset 5 lies inside the header line, right after "%PDF-", so no table can be read there and
    // the objects have to be found by scanning.
    w.damage().startxref = 5;
    ErrorCollector errors;
    MemDoc doc(w.build());
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_EQ(2, doc->getNumPages());
    EXPECT_EQ(
        1, errors.countContaining("PDF file is damaged - attempting to reconstruct xref table..."))
        << errors.dump();
}

TEST(PDFDocRepair, BrokenCatalogTriesOneReconstruction) {
    PdfWriter w;
    // The root points at the number 42, so the catalog cannot be read. The document then rebuilds
    // the table once and tries again, which gives two catalog messages but a single "damaged" one.
    w.addObject("<< /Type /Pages /Kids [] /Count 0 >>");
    int notDict = w.addObject("42");
    w.trailer().root = std::to_string(notDict) + " 0 R";
    ErrorCollector errors;
    MemDoc doc(w.build());
    EXPECT_FALSE(doc->isOk());
    EXPECT_EQ(docErrBadCatalog, doc->getErrorCode());
    EXPECT_EQ(1, errors.countContaining("PDF file is damaged")) << errors.dump();
    EXPECT_EQ(2, errors.countContaining("Couldn't read page catalog")) << errors.dump();
    // After the second failure both the catalog and the table are gone, just as when the file
    // could not be opened.
    EXPECT_EQ(nullptr, doc->getCatalog());
    EXPECT_EQ(nullptr, doc->getXRef());
}

TEST(PDFDocRepair, NotAPdfAtAll) {
    ErrorCollector errors;
    MemDoc doc("this is plain text, nothing else\n");
    EXPECT_FALSE(doc->isOk());
    // The exact code is left open on purpose of this check: any code but docErrNone satisfies it,
    // as long as the header warning appears too.
    EXPECT_NE(docErrNone, doc->getErrorCode());
    EXPECT_TRUE(errors.contains("May not be a PDF file")) << errors.dump();
}

TEST(PDFDocRepair, EmptyInput) {
    ErrorCollector errors;
    MemDoc doc("");
    EXPECT_FALSE(doc->isOk());
}

//------------------------------------------------------------------------
// encryption
//------------------------------------------------------------------------

namespace {

// The encryptor has to be installed before build, since build produces the finished bytes.
// Passwords that spec leaves unset keep the defaults of the spec type.
std::string encryptedDocument(const varntest::PdfEncryptionSpec &spec) {
    varntest::PdfEncryptor enc(spec);
    PdfWriter w;
    w.addPages({""});
    enc.install(&w);
    return w.build();
}

}  // namespace

TEST(PDFDocEncryption, PasswordsDecide) {
    varntest::PdfEncryptionSpec spec;
    spec.userPassword = "user";
    spec.ownerPassword = "owner";
    std::string pdf = encryptedDocument(spec);

    struct Case {
        const char *owner;
        const char *user;
        bool opens;
    };
    // A null means that no password is given for that role. One match is enough: the user password
    // opens the file even when the same text is also offered as the owner password, which is how a
    // caller with a single password passes it.
    const Case cases[] = {
        {nullptr, nullptr, false}, {"wrong", "wrong", false}, {nullptr, "user", true},
        {"owner", nullptr, true},  {"user", "user", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.owner ? c.owner : "-") + "/" + (c.user ? c.user : "-"));
        ErrorCollector errors;
        MemDoc doc(pdf, c.owner, c.user);
        EXPECT_EQ(c.opens, (bool)doc->isOk()) << errors.dump();
        if (!c.opens) {
            EXPECT_EQ(docErrEncrypted, doc->getErrorCode());
            // A refused password is final: no reconstruction is attempted.
            EXPECT_FALSE(errors.contains("PDF file is damaged")) << errors.dump();
        } else {
            EXPECT_EQ(1, doc->getNumPages());
        }
    }
}

TEST(PDFDocEncryption, EmptyUserPasswordOpensWithoutOne) {
    // Only the owner password is set. The file is encrypted all the same, yet it opens with no
    // password because the user password was left empty.
    varntest::PdfEncryptionSpec spec;
    spec.ownerPassword = "owner";
    MemDoc doc(encryptedDocument(spec));
    EXPECT_TRUE(doc->isOk());
}

TEST(PDFDocEncryption, UnknownFilterIsRefused) {
    PdfWriter w;
    w.addPages({""});
    int enc = w.addObject("<< /Filter /NoSuchHandler /V 1 >>");
    w.trailer().encrypt = std::to_string(enc) + " 0 R";
    ErrorCollector errors;
    MemDoc doc(w.build());
    EXPECT_FALSE(doc->isOk());
    // An unknown security handler gives the same code as a wrong password, so the code alone does
    // not tell a caller whether another password could help.
    EXPECT_EQ(docErrEncrypted, doc->getErrorCode());
}

TEST(PDFDocEncryption, NonDictionaryEncryptIsIgnored) {
    PdfWriter w;
    w.addPages({""});
    // A string in place of the dictionary is treated as no encryption at all, and the file opens
    // normally.
    w.trailer().encrypt = "(not a dictionary)";
    ErrorCollector errors;
    MemDoc doc(w.build());
    EXPECT_TRUE(doc->isOk()) << errors.dump();
}

//------------------------------------------------------------------------
// outline targets
//------------------------------------------------------------------------

TEST(PDFDocOutline, TargetPages) {
    PdfWriter w;
    // The catalog, the page tree, the outline root and the items refer to one another in both
    // directions. Their numbers are therefore reserved first and their bodies written once all the
    // numbers are known.
    int cat = w.reserve();
    int pages = w.reserve();
    std::vector<int> pageObjs;
    for (int i = 0; i < 3; ++i) {
        pageObjs.push_back(
            w.addObject("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R >>"));
    }
    w.addObject(pages, 0,
                "<< /Type /Pages /Count 3 /Kids [" + std::to_string(pageObjs[0]) + " 0 R " +
                    std::to_string(pageObjs[1]) + " 0 R " + std::to_string(pageObjs[2]) +
                    " 0 R] >>");
    int outlines = w.reserve();
    const std::vector<std::string> dests = {
        "/Dest [" + std::to_string(pageObjs[2]) + " 0 R /Fit]",  // by reference: page 3
        "/Dest [1 /XYZ null null null]",                         // by index: page 2
        "/Dest (chapter)",                                       // named, in /Dests: page 1
        "/A << /S /GoTo /D /missing >>",                         // unknown name
        "/A << /S /URI /URI (http://example.org/) >>",           // not a go-to action
        "",                                                      // no action
        "/Dest [" + std::to_string(cat) + " 0 R /Fit]",          // a reference to no page
        "/Dest [9 /Fit]",                                        // an index past the end
        "/Dest [-5 /Fit]",                                       // a negative index
    };
    std::vector<int> items;
    for (size_t i = 0; i < dests.size(); ++i) {
        items.push_back(w.reserve());
    }
    for (size_t i = 0; i < dests.size(); ++i) {
        std::string body =
            "<< /Title (item) /Parent " + std::to_string(outlines) + " 0 R " + dests[i];
        // The last item gets no /Next, which ends the chain of siblings.
        if (i + 1 < dests.size()) {
            body += " /Next " + std::to_string(items[i + 1]) + " 0 R";
        }
        w.addObject(items[i], 0, body + " >>");
    }
    w.addObject(outlines, 0,
                "<< /First " + std::to_string(items.front()) + " 0 R /Last " +
                    std::to_string(items.back()) + " 0 R >>");
    // The outline names its target with the string (chapter), while the /Dests dictionary has the
    // name /chapter as its key. The lookup has to match the two.
    w.addObject(cat, 0,
                "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Outlines " +
                    std::to_string(outlines) + " 0 R /Dests << /chapter [" +
                    std::to_string(pageObjs[0]) + " 0 R /Fit] >> >>");
    w.trailer().root = std::to_string(cat) + " 0 R";

    ErrorCollector errors;
    MemDoc doc(w.build());
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    GList *list = doc->getOutline()->getItems();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ((int)dests.size(), list->getLength());
    // Results are page numbers counted from 1, while an index inside a destination counts from 0,
    // so [1 /XYZ ...] means page 2. Whatever leads to no page of this document gives 0.
    const int expected[] = {3, 2, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < list->getLength(); ++i) {
        OutlineItem *item = (OutlineItem *)list->get(i);
        SCOPED_TRACE(dests[i]);
        // targetPage starts at -1, meaning not looked up yet. The lookup stores its answer there,
        // including 0 for no page, so a failed search is remembered too.
        EXPECT_EQ(-1, item->targetPage);
        EXPECT_EQ(expected[i], doc->getOutlineTargetPage(item));
        EXPECT_EQ(expected[i], item->targetPage);
    }
    // The cached answer wins over the action.
    OutlineItem *first = (OutlineItem *)list->get(0);
    // The document has only three pages, so a 7 can come from nowhere but the stored value.
    first->targetPage = 7;
    EXPECT_EQ(7, doc->getOutlineTargetPage(first));
}

TEST(PDFDocOutline, NoOutlineGivesNoItems) {
    MemDoc doc(PdfWriter::simpleDocument(1));
    ASSERT_TRUE(doc->isOk());
    // The outline object itself exists, as in every document that opened; only its item list is
    // null. Callers must test the list before asking for its length.
    EXPECT_EQ(nullptr, doc->getOutline()->getItems());
}

//------------------------------------------------------------------------
// linearization
//------------------------------------------------------------------------

TEST(PDFDocLinearized, FirstObjectDecides) {
    struct Case {
        const char *firstObject;
        bool linearized;
    };
    // What counts is a number above zero under /Linearized, integer or real. The second case has
    // no /L and still passes, while 0, a string, another dictionary and an array do not.
    const Case cases[] = {
        {"<< /Linearized 1 /L 100 >>", true}, {"<< /Linearized 1.0 >>", true},
        {"<< /Linearized 0 >>", false},       {"<< /Linearized (yes) >>", false},
        {"<< /Type /Catalog >>", false},      {"[1 2 3]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firstObject);
        PdfWriter w;
        // The object is added before the pages so that it comes first in the file, which is where
        // the check looks.
        w.addObject(c.firstObject);
        w.addPages({""});
        MemDoc doc(w.build());
        ASSERT_TRUE(doc->isOk());
        EXPECT_EQ(c.linearized, (bool)doc->isLinearized());
    }
}

//------------------------------------------------------------------------
// saving
//------------------------------------------------------------------------

TEST(PDFDocSave, SaveAsCopiesTheFile) {
    std::string pdf = PdfWriter::simpleDocument(2);
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk());
    TempDir dir;
    std::string out = dir.file("copy.pdf");
    GString name(out.c_str());
    EXPECT_TRUE(doc->saveAs(&name));
    // The comparison is byte for byte: saving copies the source data and does not write the
    // document anew.
    EXPECT_EQ(pdf, readWholeFile(out));

    PDFDoc reopened(out.c_str());
    EXPECT_TRUE(reopened.isOk());
    EXPECT_EQ(2, reopened.getNumPages());
}

TEST(PDFDocSave, SaveAsReportsFailures) {
    // Larger than any stdio buffer, so a write error shows before the close.
    std::string big(200000, 'x');
    MemDoc doc(PdfWriter::simpleDocument({"% " + big}));
    ASSERT_TRUE(doc->isOk());

    // Saving can fail at three points, and each is provoked in turn: opening the target, writing
    // to it and closing it.
    ErrorCollector errors;
    GString noDir("/nonexistent/varn/out.pdf");
    EXPECT_FALSE(doc->saveAs(&noDir));
    EXPECT_TRUE(errors.contains(errIOError, "Couldn't open file '/nonexistent/varn/out.pdf'"))
        << errors.dump();

    // The skip comes after the missing-folder check, so that part still runs on systems without
    // the device.
    if (!haveDevFull()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    GString full("/dev/full");
    // Opening the device succeeds here; the failure appears only while the data is written.
    EXPECT_FALSE(doc->saveAs(&full));

    // A small file fits the stdio buffer: only the final close can fail.
    MemDoc small(PdfWriter::simpleDocument(1));
    ASSERT_TRUE(small->isOk());
    EXPECT_FALSE(small->saveAs(&full));
}

//------------------------------------------------------------------------
// embedded files
//------------------------------------------------------------------------

namespace {

// A document whose name tree lists embedded files with the given contents;
// an empty optional entry for index 3 is written as a direct object instead
// of a stream.
std::string documentWithEmbeddedFiles(const std::vector<std::string> &contents) {
    // Each file is reached in three steps: the name tree gives a file specification, its /EF
    // dictionary gives /F, and that refers to the stream with the contents.
    PdfWriter w;
    std::string names;
    for (size_t i = 0; i < contents.size(); ++i) {
        int s = w.addStream("/Type /EmbeddedFile", contents[i]);
        int spec = w.addObject("<< /Type /Filespec /F (file" + std::to_string(i) +
                               ".txt) /EF << /F " + std::to_string(s) + " 0 R >> >>");
        char key[16];
        // Name trees expect their keys in sorted order. Padding to three digits keeps k002 before
        // k010, so the index of a file in the catalog equals its index in contents.
        snprintf(key, sizeof(key), "(k%03d)", (int)i);
        names += std::string(key) + " " + std::to_string(spec) + " 0 R ";
    }
    // An entry whose /EF /F points at something that is not a stream.
    int notStream = w.addObject("(just a string)");
    int spec = w.addObject("<< /Type /Filespec /F (bad.txt) /EF << /F " +
                           std::to_string(notStream) + " 0 R >> >>");
    // The key zzz sorts after all the k keys, so the entry without a stream always has the index
    // contents.size().
    names += "(zzz) " + std::to_string(spec) + " 0 R";
    return documentWithCatalog(w, "/Names << /EmbeddedFiles << /Names [" + names + "] >> >>");
}

}  // namespace

TEST(PDFDocEmbedded, ReadIntoMemory) {
    std::string kb(1024, 'a');
    std::string large;
    // The letters repeat every 26 bytes, and 1024 leaves a remainder of 10 when divided by 26. A
    // 1024-byte block copied to the wrong place would therefore show up in the comparison.
    for (int i = 0; i < 5000; ++i) {
        large += (char)('A' + i % 26);
    }
    std::vector<std::string> contents = {"", kb, large, "short"};
    ErrorCollector errors;
    MemDoc doc(documentWithEmbeddedFiles(contents));
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    ASSERT_EQ(5, doc->getCatalog()->getNumEmbeddedFiles());
    for (size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        int size = -1;
        char *buf = doc->getEmbeddedFileMem((int)i, &size);
        // The first file is empty and must still give a buffer, with size 0. A null result
        // therefore means failure and never an empty file.
        ASSERT_NE(nullptr, buf);
        EXPECT_EQ(contents[i], std::string(buf, size));
        // The buffer belongs to the caller and is released with gfree.
        gfree(buf);
    }
    // Four files and the bad entry make five, so index 4 is the one that is no stream, and 5 and
    // -1 are out of range. For the bad entry size is left alone, so it must not be read after a
    // null result.
    int size = 77;
    EXPECT_EQ(nullptr, doc->getEmbeddedFileMem(4, &size));
    EXPECT_EQ(77, size);
    EXPECT_EQ(nullptr, doc->getEmbeddedFileMem(5, &size));
    EXPECT_EQ(nullptr, doc->getEmbeddedFileMem(-1, &size));
}

TEST(PDFDocEmbedded, SaveToFile) {
    std::vector<std::string> contents = {"hello", std::string(300000, 'z')};
    MemDoc doc(documentWithEmbeddedFiles(contents));
    ASSERT_TRUE(doc->isOk());
    TempDir dir;
    // Both saving functions run over the same files, the plain one when u is 0 and the U form when
    // it is 1. The output names e00, e01, e10 and e11 keep the results apart.
    for (int u = 0; u < 2; ++u) {
        for (size_t i = 0; i < contents.size(); ++i) {
            std::string out = dir.file("e" + std::to_string(u) + std::to_string(i));
            int r = u ? doc->saveEmbeddedFileU((int)i, out.c_str())
                      : doc->saveEmbeddedFile((int)i, out.c_str());
            EXPECT_TRUE(r);
            EXPECT_EQ(contents[i], readWholeFile(out));
        }
    }
    std::string out = dir.file("bad");
    // With two real files, index 2 is the entry that is not a stream and 9 is past the end.
    EXPECT_FALSE(doc->saveEmbeddedFile(2, out.c_str()));
    EXPECT_FALSE(doc->saveEmbeddedFile(9, out.c_str()));
    ErrorCollector errors;
    EXPECT_FALSE(doc->saveEmbeddedFile(0, "/nonexistent/varn/e"));
    EXPECT_FALSE(doc->saveEmbeddedFileU(0, "/nonexistent/varn/e"));
    // Unlike saveAs, these functions report nothing when the target cannot be opened. The return
    // value is the only sign of failure.
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// Reads into memory stop at the document's limit (the whole int range by
// default), counted in decoded bytes; saving to a file streams the data and
// has no limit.  A 5000-byte file compressed well below the limits shows
// that the decoded size is what counts.
TEST(PDFDocEmbedded, MemoryReadsFollowTheLimitSavesDoNot) {
    PdfWriter w;
    varntest::PdfStreamOptions flate;
    flate.flate = true;
    const int fileSize = 5000;
    int s = w.addStream("/Type /EmbeddedFile", std::string(fileSize, 'q'), flate);
    int spec =
        w.addObject("<< /Type /Filespec /F (q.txt) /EF << /F " + std::to_string(s) + " 0 R >> >>");
    MemDoc doc(documentWithCatalog(
        w, "/Names << /EmbeddedFiles << /Names [(q) " + std::to_string(spec) + " 0 R] >> >>"));
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(1, doc->getCatalog()->getNumEmbeddedFiles());
    EXPECT_EQ(INT_MAX, doc->getMaxInMemoryStreamSize());

    // The limit is inclusive: 5000 decoded bytes fit a limit of 5000 but not one of 4999. Zero and
    // negative limits do not mean unlimited; they refuse this file like any other limit that is
    // too small.
    struct {
        int limit;
        bool fits;
    } cases[] = {{INT_MAX, true}, {fileSize + 1, true}, {fileSize, true}, {fileSize - 1, false},
                 {1024, false},   {1023, false},        {0, false},       {-5, false}};
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        // The limit may be changed on an open document and applies to the next read, so one
        // document serves all the cases.
        doc->setMaxInMemoryStreamSize(c.limit);
        ErrorCollector errors;
        int size = -1;
        char *buf = doc->getEmbeddedFileMem(0, &size);
        if (c.fits) {
            ASSERT_NE(nullptr, buf);
            EXPECT_EQ(std::string(buf, size), std::string(fileSize, 'q'));
            EXPECT_EQ(0, errors.count()) << errors.dump();
        } else {
            EXPECT_EQ(nullptr, buf);
            // A file over the limit sets size to 0, whereas an entry that is not a stream leaves
            // size as it was. Both return null.
            EXPECT_EQ(0, size);
            EXPECT_EQ(errors.messages(), std::vector<std::string>{"embedded file is too large"});
        }
        gfree(buf);

        std::string out = dir.file("q" + std::to_string(c.limit));
        // The save must deliver all 5000 bytes even in the rounds where the read into memory was
        // just refused.
        EXPECT_TRUE(doc->saveEmbeddedFile(0, out.c_str()));
        EXPECT_EQ(readWholeFile(out).size(), (size_t)fileSize);
    }
}

TEST(PDFDocEmbedded, SaveToFullDiskFails) {
    if (!haveDevFull()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // The large file fails while it is being written. The small one fits the stdio buffer, so its
    // error appears only when that buffer is flushed.
    std::vector<std::string> contents = {"small", std::string(300000, 'z')};
    MemDoc doc(documentWithEmbeddedFiles(contents));
    ASSERT_TRUE(doc->isOk());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(doc->saveEmbeddedFile(i, "/dev/full"));
        EXPECT_FALSE(doc->saveEmbeddedFileU(i, "/dev/full"));
        FILE *f = fopen("/dev/full", "wb");
        ASSERT_NE(nullptr, f);
        // Here the caller owns the FILE and closes it afterwards. The small file must be reported
        // as failed before that close, so the function cannot return success while data still
        // waits in the buffer.
        EXPECT_FALSE(doc->saveEmbeddedFile2(i, f));
        fclose(f);
    }
}

//------------------------------------------------------------------------
// links
//------------------------------------------------------------------------

TEST(PDFDocLinks, LinksOfAPage) {
    PdfWriter w;
    std::string pdf =
        documentWithCatalog(w, "",
                            "/Annots [<< /Subtype /Link /Rect [10 10 50 20] /Dest [0 /Fit] >> "
                            "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D (name) >> >> "
                            "<< /Subtype /Text /Rect [0 0 1 1] >> "
                            "<< /Subtype /Link /Rect [0 0] /Dest [0 /Fit] >>]");
    ErrorCollector errors;
    MemDoc doc(pdf);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    Links *links = doc->getLinks(1);
    // Of the four annotations two count: the /Text one is no link, and the last link has a
    // rectangle of two numbers instead of four. That one is dropped with a message and does not
    // spoil the others.
    ASSERT_EQ(2, links->getNumLinks());
    double x1, y1, x2, y2;
    links->getLink(0)->getRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(10, x1);
    EXPECT_EQ(20, y2);
    // The point (20, 15) lies in the first rectangle, which spans 10 to 50 across and 10 to 20
    // upwards, and outside the second, which ends at 1.
    LinkAction *a = links->find(20, 15);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(linkKindGoTo, a->getKind());
    ASSERT_NE(nullptr, ((LinkGoTo *)a)->getDest());
    // The destination holds the page index 0, which getPageNum returns as page 1.
    EXPECT_EQ(1, ((LinkGoTo *)a)->getDest()->getPageNum());
    EXPECT_TRUE(errors.contains("Bad annotation rectangle")) << errors.dump();
    // The caller owns the list that getLinks returns. The action found above is not deleted on its
    // own, so it is used only before this point.
    delete links;
}
