// Loading through the exported interface: every load path, each error code,
// passwords and the permissions they unlock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/gmem.h"
#include "support/AllocationFailure.h"
#include "support/ApiDoc.h"
#include "support/Corpus.h"
#include "support/PdfWriter.h"
#include "support/TempFiles.h"

using varntest::ApiDoc;
using varntest::PdfWriter;

namespace {

// Drives the exported load functions and checks two results together: the returned code and the
// handle written through the caller's pointer. Some tests call the functions directly with a
// handle preset to a non-null marker, so that a null afterwards proves the call wrote it; others
// go through the ApiDoc wrapper, which exposes the same code and handle. Documents are built in
// memory by PdfWriter, except for the encrypted ones, which come from the corpus. The later tests
// carry on from a successful load to what its password permits, and end with the values returned
// when there is no handle.
class LoadTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, not before each one, so the tests share a
    // single initialised library.
    static void SetUpTestSuite() { pdfInitLibrary(nullptr); }
};

std::string corpusPath(const std::string &file) {
    return varntest::corpusDir() + "/" + file;
}

// A handle pointer that a failed load must overwrite.
_PDFHandle *const stale = reinterpret_cast<_PDFHandle *>(0x1);

TEST_F(LoadTest, FileAndMemoryOpenTheSameDocument) {
    std::string pdf = PdfWriter::simpleDocument(3);
    varntest::TempFile file(pdf, ".pdf");
    std::unique_ptr<ApiDoc> fromFile(ApiDoc::fromFile(file.path));
    ApiDoc fromMem(pdf);
    ASSERT_EQ(0, fromFile->code);
    ASSERT_EQ(0, fromMem.code);
    EXPECT_EQ(3, pdfGetNumPages(fromFile->handle));
    EXPECT_EQ(3, pdfGetNumPages(fromMem.handle));
    EXPECT_EQ(fromFile->text(0, 0), fromMem.text(0, 0));

    // The same two loads without the wrapper. The handle is freed before the marker is put back,
    // because h holds the only pointer to the document.
    _PDFHandle *h = stale;
    EXPECT_EQ(0, pdfLoadFile(&h, file.path.c_str()));
    ASSERT_NE(nullptr, h);
    pdfFree(h);
    h = stale;
    EXPECT_EQ(0, pdfLoadMem(&h, &pdf[0], (int)pdf.size()));
    ASSERT_NE(nullptr, h);
    pdfFree(h);
}

TEST_F(LoadTest, RefusedArgumentsGiveOpenFileErrorAndNoHandle) {
    std::string pdf = PdfWriter::simpleDocument(1);
    _PDFHandle *h = stale;
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadFile(&h, nullptr));
    EXPECT_EQ(nullptr, h);
    h = stale;
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadFileWithPassword(&h, nullptr, "pw"));
    EXPECT_EQ(nullptr, h);
    // The last value is INT_MIN, written as a subtraction because 2147483648 does not fit an int:
    // the literal would take a wider type and the braced list would no longer have one element
    // type.
    for (int len : {0, -1, -2147483647 - 1}) {
        h = stale;
        EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadMem(&h, &pdf[0], len)) << len;
        EXPECT_EQ(nullptr, h);
    }
    h = stale;
    // The length is plausible here, so only the null buffer can cause the refusal.
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadMemWithPassword(&h, nullptr, 100, nullptr));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadFile(nullptr, "x.pdf"));
    // Buffer and length are good, which leaves the missing handle pointer as the only reason to
    // refuse.
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadMem(nullptr, &pdf[0], (int)pdf.size()));
}

TEST_F(LoadTest, EachDocumentErrorCode) {
    // A root that is not a dictionary: the catalog cannot be read.
    PdfWriter badCatalog;
    badCatalog.addObject("42");
    // Points the trailer at the number added just above, which is object 1.
    badCatalog.trailer().root = "1 0 R";

    struct Case {
        const char *name;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"not a PDF at all", std::string(2000, 'x'), pdfLoadErrDamaged},
        {"catalog is a number", badCatalog.build(), pdfLoadErrBadCatalog},
    };
    for (const Case &c : cases) {
        ApiDoc d(c.bytes);
        EXPECT_EQ(c.code, d.code) << c.name;
        EXPECT_EQ(nullptr, d.handle) << c.name;
    }
    _PDFHandle *h = stale;
    EXPECT_EQ(pdfLoadErrOpenFile, pdfLoadFile(&h, "/nonexistent/dir/file.pdf"));
    EXPECT_EQ(nullptr, h);
}

TEST_F(LoadTest, ExhaustedMemoryGives1002AndNoHandle) {
    // Each allocation of the load refused in turn, until the load gets
    // through, for a sound file and for one that is rebuilt from a scan:
    // every refusal fails the call, and the document releases its tables,
    // catalog and streams (the sanitizer build catches a double free or a
    // stale pointer on the way).  Objects an interrupted parse had half built
    // may still leak, so the leak checker looks away.
    PdfWriter damaged;
    damaged.addPages({"BT /F1 12 Tf 72 720 Td (Hi) Tj ET"});
    damaged.build();
    // startxref should hold the byte offset of the cross-reference data. With 42 there, the load
    // cannot find the table and has to scan for objects. The bytes under test come from the
    // build() call below, made after this change.
    damaged.damage().startxref = 42;
    const std::string files[] = {PdfWriter::simpleDocument(1), damaged.build()};
    for (const std::string &file : files) {
        // A modifiable copy, since the array is const and the load takes a non-const pointer.
        std::string pdf = file;
        long n = 0;
        // n moves the refusal one allocation further each round. The first round in which nothing
        // is refused ends the loop, so by then each earlier allocation has failed once. The upper
        // bound only keeps a load that never gets through from looping forever.
        for (; n < 100000; ++n) {
            _PDFHandle *h = stale;
            int code;
            bool thrown;
            {
                varntest::UncheckedAllocations unchecked;
                gmemFailAfter(n, false);
                code = pdfLoadMemWithPassword(&h, &pdf[0], (int)pdf.size(), "pw");
                // Read before the switch-off below, and both happen inside this block, so the
                // assertions that follow can allocate normally.
                thrown = gmemFailureThrown();
                gmemFailAfter(-1, false);
            }
            // Decided by whether a refusal happened, not by the code: a load that swallowed a
            // refusal and returned 0 would go on to fail the assertion below.
            if (!thrown) {
                EXPECT_EQ(0, code);
                pdfFree(h);
                break;
            }
            ASSERT_EQ(pdfLoadErrMemory, code) << n;
            ASSERT_EQ(nullptr, h) << n;
        }
        // Guards against an empty pass: if refusals never took effect, the loop would stop at n =
        // 0 without having tested anything.
        EXPECT_GT(n, 20);
    }
}

TEST_F(LoadTest, PasswordsAndPermissions) {
    VARN_REQUIRE_CORPUS();
    const std::string path =
        corpusPath("real/test-suites/encrypted-aes-256-linearized--print_protection.pdf");
    struct Case {
        const char *password;
        int code;
        int permitted;  // all four permissions
    };
    const Case cases[] = {
        {nullptr, pdfLoadErrEncrypted, 0},
        {"wrong", pdfLoadErrEncrypted, 0},
        {"password", 0, 0},  // user password: print, change, copy and notes forbidden
        {"1234", 0, 1},      // owner password: everything
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password ? c.password : "(none)");
        std::unique_ptr<ApiDoc> d(ApiDoc::fromFile(path, c.password));
        ASSERT_EQ(c.code, d->code);
        // A refused password leaves no handle, so there is nothing further to query.
        if (c.code) {
            EXPECT_EQ(nullptr, d->handle);
            continue;
        }
        EXPECT_EQ(c.permitted, pdfOkToPrint(d->handle));
        EXPECT_EQ(c.permitted, pdfOkToChange(d->handle));
        EXPECT_EQ(c.permitted, pdfOkToExtractText(d->handle));
        EXPECT_EQ(c.permitted, pdfOkToAddNotes(d->handle));
        // Starts at -1 so that the 0 expected below must have been written by the call.
        int len = -1;
        char *text = pdfConvertToTextString(d->handle, 1, 1, &len);
        // Text comes back exactly when copying is allowed: null for "password", non-null for
        // "1234".
        EXPECT_EQ(c.permitted != 0, text != nullptr);
        varntest::takeApiString(text, len);
        // Without the copy permission each way to the text is shut: string, file, word list and
        // rectangle. The document itself stays open, and building the word list simply yields no
        // words.
        if (!c.permitted) {
            EXPECT_EQ(0, len);
            EXPECT_EQ(0, pdfConvertToTextFile(d->handle, 1, 1, "/dev/null"));
            pdfBuildWordList(d->handle, 1);
            EXPECT_EQ(0, pdfGetNumWords(d->handle));
            EXPECT_EQ("<null>", varntest::apiString([&](int *n) {
                          return pdfExtractTextFromRect(d->handle, 1, 0, 0, 1000, 1000, n);
                      }));
        }
    }
}

TEST_F(LoadTest, PermissionBitsOfEncryptedCorpusFiles) {
    VARN_REQUIRE_CORPUS();
    struct Case {
        const char *file;
        const char *password;
        int print, change, copy, notes;
    };
    // The permission flags (P) as qpdf --show-encryption reads them.
    const Case cases[] = {
        {"real/test-suites/encrypted-aes-256-linearized--enc-XI-R6,V5,U=view,O=master.pdf", "view",
         1, 1, 1, 1},
        {"real/test-suites/encrypted-aes-256-linearized--enc-XI-R6,V5,U=view,O=master.pdf",
         "master", 1, 1, 1, 1},
        {"variants/canvas-standard14-fonts--rc4-40.pdf", "corpus-open", 1, 1, 1, 1},
        {"variants/canvas-standard14-fonts--aes-256-owner-only.pdf", nullptr, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<ApiDoc> d(ApiDoc::fromFile(corpusPath(c.file), c.password));
        ASSERT_EQ(0, d->code);
        EXPECT_EQ(c.print, pdfOkToPrint(d->handle));
        EXPECT_EQ(c.change, pdfOkToChange(d->handle));
        EXPECT_EQ(c.copy, pdfOkToExtractText(d->handle));
        EXPECT_EQ(c.notes, pdfOkToAddNotes(d->handle));
    }
    // The same file opens in the table above with "corpus-open"; without a password it must be
    // refused, which shows that the password did the work there.
    std::unique_ptr<ApiDoc> locked(
        ApiDoc::fromFile(corpusPath("variants/canvas-standard14-fonts--rc4-40.pdf")));
    EXPECT_EQ(pdfLoadErrEncrypted, locked->code);
}

TEST_F(LoadTest, NullHandleGivesEveryFailureValue) {
    // Non-zero starting values tell two conventions apart: a length output is reset to 0, while
    // date and page size outputs keep what the caller had. len is set to 5 again before each such
    // call, or the previous 0 would hide a missing write.
    int len = 5, y = 7;
    double w = 3, hgt = 4;
    // Failure is -1 here, not the 0 that most of the other queries return.
    EXPECT_EQ(-1, pdfGetNumPages(nullptr));
    EXPECT_EQ(nullptr, pdfConvertToTextString(nullptr, 1, 1, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(0, pdfConvertToTextFile(nullptr, 1, 1, "-"));
    len = 5;
    EXPECT_EQ(nullptr, pdfExtractTextFromRect(nullptr, 1, 0, 0, 9, 9, &len));
    EXPECT_EQ(0, len);
    pdfBuildWordList(nullptr, 1);
    EXPECT_EQ(0, pdfGetNumWords(nullptr));
    EXPECT_EQ(0, pdfGetPrimaryDirection(nullptr));
    EXPECT_EQ(nullptr, pdfGetWord(nullptr, 0));
    EXPECT_EQ(0, pdfGetNumVisibleChars(nullptr));
    len = 5;
    EXPECT_EQ(nullptr, pdfGetTitle(nullptr, &len));
    EXPECT_EQ(0, len);
    // One variable can stand for all six outputs because none of them may be written; y must still
    // be 7.
    EXPECT_EQ(0, pdfGetCreationDate(nullptr, &y, &y, &y, &y, &y, &y));
    EXPECT_EQ(7, y);
    EXPECT_EQ(0, pdfGetNumInfoFields(nullptr));
    EXPECT_EQ(nullptr, pdfGetInfoFieldName(nullptr, 0));
    len = 5;
    EXPECT_EQ(nullptr, pdfGetMetadata(nullptr, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(0.0, pdfGetPDFVersion(nullptr));
    EXPECT_EQ(0, pdfIsTagged(nullptr));
    EXPECT_EQ(0, pdfFileIsDamaged(nullptr));
    EXPECT_EQ(0, pdfUsesJavaScript(nullptr));
    EXPECT_EQ(0, pdfGetPageSize(nullptr, 1, &w, &hgt));
    EXPECT_EQ(3.0, w);
    EXPECT_EQ(0.0, pdfGetPageBoxXMin(nullptr, 1, "media"));
    EXPECT_EQ(0.0, pdfGetPageWidth(nullptr, 1));
    EXPECT_EQ(0, pdfGetPageRotation(nullptr, 1));
    EXPECT_EQ(0, pdfOkToPrint(nullptr));
    EXPECT_EQ(0, pdfOkToExtractText(nullptr));
    // Has no result to compare: the check is that the call returns.
    pdfFree(nullptr);
}

}  // namespace
