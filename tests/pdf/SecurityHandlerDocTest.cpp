// Encrypted documents end to end: the cross-reference table finds /Encrypt,
// the security handler authorises, the table gets the key, and fetched
// strings and streams come back decrypted.  Fixtures come from the test-side
// encryptor, from qpdf (when installed) and from the shared corpus.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Decrypt.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/SecurityHandler.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/PdfEncryptor.h"
#include "support/PdfWriter.h"

using varntest::ErrorCollector;
using varntest::PdfEncryptionSpec;
using varntest::PdfEncryptor;
using varntest::PdfStreamOptions;
using varntest::PdfWriter;

namespace {

// Opens a file image the way the document does: header, cross-reference
// table (rebuilt once when it cannot be read), then the security handler.
class EncryptedFile {
  public:
    // The stream is given a pointer into this object's own copy of the bytes, so the caller's
    // string may be a temporary. A header found past offset 0, up to 1018, becomes the start of
    // the stream: with 12 bytes of junk in front, the offsets in the file count from byte 12.
    explicit EncryptedFile(const std::string &bytes) : data(bytes) {
        Object noDict;
        noDict.initNull();
        str = new MemStream(&data[0], 0, (unsigned int)data.size(), &noDict);
        str->reset();
        size_t header = data.find("%PDF-");
        if (header != std::string::npos && header > 0 && header <= 1018) {
            str->moveStart((int)header);
        }
        xref = new XRef(str, false);
        // There is no third attempt, so a table that cannot be rebuilt either stays in xref and
        // shows up through isOk().
        if (!xref->isOk()) {
            delete xref;
            xref = new XRef(str, true);
        }
    }
    // The table was built on the stream, so it goes first. The bytes in data go last, since
    // members are destroyed after this body has run.
    ~EncryptedFile() {
        delete xref;
        delete str;
    }
    // A copy would hold the same two raw pointers and delete them a second time.
    EncryptedFile(const EncryptedFile &) = delete;
    EncryptedFile &operator=(const EncryptedFile &) = delete;

    bool isEncrypted() {
        Object enc;
        lookupEncrypt(&enc);
        bool result = enc.isDict();
        enc.free();
        return result;
    }

    // True when the document may be read; null pointers are passwords not
    // given.  On success the table decrypts from then on.
    bool open(const char *owner, const char *user) {
        // Every early return gives the caller a plain answer: no /Encrypt dictionary means
        // readable, no handler means not readable. The key reaches the table at the very end, so
        // after a failed attempt the table has no encryption set.
        Object enc;
        lookupEncrypt(&enc);
        if (!enc.isDict()) {
            enc.free();
            return true;
        }
        std::unique_ptr<SecurityHandler> handler(
            SecurityHandler::make(nullptr, &enc, xref->getTrailerDict(), nullptr));
        enc.free();
        if (!handler) {
            return false;
        }
        // With nothing to decrypt, the password check is skipped and the table is left without a
        // key, so strings and streams are read as they stand.
        if (handler->isUnencrypted()) {
            return true;
        }
        // A password not given has to arrive as a null pointer. An empty GString would be
        // something else, namely an empty password that was given.
        std::unique_ptr<GString> o(owner ? new GString(owner) : nullptr);
        std::unique_ptr<GString> u(user ? new GString(user) : nullptr);
        if (!handler->checkEncryption(o.get(), u.get())) {
            return false;
        }
        // The key and the owner flag are the outcome of checkEncryption(), so they are read after
        // it has succeeded. The fetches that are to be decrypted have to come after this call.
        xref->setEncryption(handler->getPermissionFlags(), handler->getOwnerPasswordOk(),
                            handler->getFileKey(), handler->getFileKeyLength(),
                            handler->getEncVersion(), handler->getEncAlgorithm());
        return true;
    }

    // The string entry key of the Info dictionary, or "(none)".
    std::string infoString(const char *key) {
        Object info, value;
        xref->getDocInfo(&info);
        std::string result = "(none)";
        if (info.isDict()) {
            info.getDict()->lookup(key, &value, 0);
            if (value.isString()) {
                // The length is passed along because the text may hold zero bytes, as UTF-16BE
                // does. Assigning from the pointer alone would stop at the first one.
                result.assign(value.getString()->getChars(), value.getString()->getLength());
            }
            value.free();
        }
        info.free();
        return result;
    }

    // The decoded data of object num, or "(not a stream)".
    std::string streamData(int num, int gen) {
        Object obj;
        xref->fetch(num, gen, &obj);
        std::string result = "(not a stream)";
        if (obj.isStream()) {
            // An empty stream gives an empty string, which tells it apart from an object of
            // another type.
            result.clear();
            Stream *s = obj.getStream();
            s->reset();
            // c is an int so that the byte 0xff stays distinct from EOF. As a char the two could
            // compare equal and cut binary data short.
            for (int c; (c = s->getChar()) != EOF;) {
                result += (char)c;
            }
            s->close();
        }
        // The stream belongs to obj, so it is released here, after the last byte has been read.
        obj.free();
        return result;
    }

    // The buffer under str. Changing or resizing it while the stream is in use could leave the
    // stream with a dangling pointer.
    std::string data;
    MemStream *str;
    XRef *xref;

  private:
    // Sets enc on both paths, to null when the trailer is no dictionary, so callers can test and
    // free it without a further check. The trailer still belongs to the table and is not freed
    // here.
    void lookupEncrypt(Object *enc) {
        Object *trailer = xref->getTrailerDict();
        if (trailer->isDict()) {
            trailer->getDict()->lookup("Encrypt", enc, 0);
        } else {
            enc->initNull();
        }
    }
};

//------------------------------------------------------------------------
// documents from the test-side encryptor
//------------------------------------------------------------------------

const char *const userPw = "user-secret";
const char *const ownerPw = "owner-secret";
// In binary, -20 is -4 with the bit of value 16 cleared, and that is the copy bit. The bits for
// printing (4), changing (8) and notes (32) stay set, which is what the user password test
// expects.
const int noCopyPermissions = -20;  // print, change and notes allowed; copying refused
const std::string pageText = "BT /F1 12 Tf 72 720 Td (Encrypted page text) Tj ET";
const std::string producer = "varn encrypted producer";
// Up to V 4 the standard mixes object number and generation into the key of each object. A string
// in generation 1 therefore comes out wrong if the generation is dropped on the way.
const std::string subject = "kept in generation 1";

// One variant of the standard handler. The key length is in bytes, so 5, 16 and 32 stand for 40,
// 128 and 256 bits. cfm names the crypt filter method and is empty for V 1 and 2, which have no
// crypt filters.
struct DocCase {
    const char *name;
    int V, R, keyBytes;
    const char *cfm;
};

// clang-format off
const DocCase docCases[] = {
    {"V1R2_RC4_40",     1, 2,  5, ""},
    {"V2R3_RC4_128",    2, 3, 16, ""},
    {"V4R4_RC4_Filter", 4, 4, 16, "V2"},
    {"V4R4_AES128",     4, 4, 16, "AESV2"},
    {"V5R5_AES256",     5, 5, 32, "AESV3"},
    {"V5R6_AES256",     5, 6, 32, "AESV3"},
};
// clang-format on

std::string buildEncryptedDocument(const PdfEncryptor &enc) {
    PdfWriter w;
    // The numbers are handed out in this order, and the tests fetch the page content as object 4.
    // A reservation added before content would break them.
    int catalog = w.reserve(), pages = w.reserve(), page = w.reserve(), content = w.reserve();
    int info = w.reserve(), subjectObj = w.reserve();
    w.addObject(catalog, 0, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.addObject(pages, 0, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    w.addObject(page, 0,
                "<< /Type /Page /Parent " + std::to_string(pages) +
                    " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                    " 0 R >>");
    // The text is deflated first and encrypted second, because a reader decrypts before it applies
    // the filters. The data arrives ready made, so the options just name the filter for the
    // dictionary.
    PdfStreamOptions flate;
    flate.filter = "/FlateDecode";
    w.addStream(content, 0, "", enc.encrypt(content, 0, PdfWriter::deflate(pageText)), flate);
    // Each string is encrypted under the number and generation of the object that holds it: the
    // producer under info, the subject under its own object. Hex form is used because encrypted
    // bytes can take any value, including parentheses and backslashes.
    w.addObject(info, 0,
                "<< /Producer " + PdfEncryptor::hexString(enc.encrypt(info, 0, producer)) +
                    " /Subject " + std::to_string(subjectObj) + " 1 R >>");
    w.addObject(subjectObj, 1, PdfEncryptor::hexString(enc.encrypt(subjectObj, 1, subject)));
    w.trailer().root = std::to_string(catalog) + " 0 R";
    w.trailer().info = std::to_string(info) + " 0 R";
    // The encryption entries have to be in the writer before build() turns it into the file image.
    enc.install(&w);
    return w.build();
}

// The variants differ in algorithm and key alone. Passwords and permissions are shared, so one set
// of expectations fits every row of docCases.
PdfEncryptionSpec docSpec(const DocCase &c) {
    PdfEncryptionSpec spec;
    spec.V = c.V;
    spec.R = c.R;
    spec.keyBytes = c.keyBytes;
    spec.cfm = c.cfm;
    spec.userPassword = userPw;
    spec.ownerPassword = ownerPw;
    spec.P = noCopyPermissions;
    return spec;
}

class EncryptedDocTest : public ::testing::TestWithParam<DocCase> {};

// Covers three ways to encrypted data: a string directly in Info, a string behind a reference with
// generation 1, and a compressed stream. The rights must then follow the permission bits, since
// the owner flag is not set.
TEST_P(EncryptedDocTest, UserPasswordDecryptsWithUserRights) {
    PdfEncryptor enc(docSpec(GetParam()));
    EncryptedFile f(buildEncryptedDocument(enc));
    ASSERT_TRUE(f.xref->isOk());
    ASSERT_TRUE(f.open(nullptr, userPw));
    EXPECT_EQ(producer, f.infoString("Producer"));
    EXPECT_EQ(subject, f.infoString("Subject"));
    EXPECT_EQ(pageText, f.streamData(4, 0));

    int permFlags, ownerOk, keyLength, encVersion;
    CryptAlgorithm alg;
    ASSERT_TRUE(f.xref->getEncryption(&permFlags, &ownerOk, &keyLength, &encVersion, &alg));
    EXPECT_EQ(noCopyPermissions, permFlags);
    EXPECT_FALSE(ownerOk);
    EXPECT_TRUE(f.xref->okToPrint());
    EXPECT_TRUE(f.xref->okToChange());
    EXPECT_FALSE(f.xref->okToCopy());
    EXPECT_TRUE(f.xref->okToAddNotes());
}

TEST_P(EncryptedDocTest, OwnerPasswordGrantsEverything) {
    PdfEncryptor enc(docSpec(GetParam()));
    EncryptedFile f(buildEncryptedDocument(enc));
    // The same password goes into both places, and it has to be recognised as the owner's although
    // it is wrong as a user password.
    ASSERT_TRUE(f.open(ownerPw, ownerPw));
    EXPECT_EQ(producer, f.infoString("Producer"));
    EXPECT_EQ(pageText, f.streamData(4, 0));
    EXPECT_TRUE(f.xref->okToCopy());
    EXPECT_TRUE(f.xref->okToPrint());
    // With true passed, the answer falls back to the permission bits, where copying is refused, in
    // spite of the owner password.
    EXPECT_FALSE(f.xref->okToCopy(true));
}

TEST_P(EncryptedDocTest, WrongPasswordLeavesTheTableUnencrypted) {
    PdfEncryptor enc(docSpec(GetParam()));
    EncryptedFile f(buildEncryptedDocument(enc));
    ErrorCollector errors;
    EXPECT_FALSE(f.open("wrong", "wrong"));
    EXPECT_TRUE(errors.contains(errCommandLineError, "Incorrect password"));
    int permFlags, ownerOk, keyLength, encVersion;
    CryptAlgorithm alg;
    // open() returned before setEncryption(), so the table has no encryption to describe.
    EXPECT_FALSE(f.xref->getEncryption(&permFlags, &ownerOk, &keyLength, &encVersion, &alg));
}

INSTANTIATE_TEST_SUITE_P(Standard, EncryptedDocTest, ::testing::ValuesIn(docCases),
                         [](const ::testing::TestParamInfo<DocCase> &info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so the name fields of the table must keep to them.
                             return std::string(info.param.name);
                         });

TEST(EncryptedDoc, TamperedPIsCaughtByPerms) {
    // Row 5 is revision 6, where /Perms holds an encrypted copy of the permissions. The file key
    // there does not depend on /P, so the password still works after the edit. Up to revision 4,
    // /P goes into the key and the same edit would make the password fail.
    PdfEncryptionSpec spec = docSpec(docCases[5]);
    PdfEncryptor enc(spec);
    std::string file = buildEncryptedDocument(enc);
    // Allow copying in /P; the bytes keep their length, so the table stays
    // valid.
    std::string p = "/P " + std::to_string(noCopyPermissions);
    // "/P -20" has six characters and "/P -4" five, so one space is added. The space after /P in
    // the search text keeps it from matching /Pages, /Parent or /Producer.
    std::string allow = "/P -4";
    allow.resize(p.size(), ' ');
    file.replace(file.find(p), p.size(), allow);
    EncryptedFile f(file);
    ErrorCollector errors;
    ASSERT_TRUE(f.open(nullptr, userPw));
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "'Perms'")) << errors.dump();
    // The edited /P would allow copying, as -4 has the bit of value 16 set, yet the right must not
    // be granted.
    EXPECT_FALSE(f.xref->okToCopy());
}

TEST(EncryptedDoc, IdentityFiltersReadAsPlainText) {
    PdfWriter w;
    int catalog = w.addObject("<< /Type /Catalog >>");
    int info = w.addObject("<< /Producer (plain producer) >>");
    // 64 hex digits make 32 bytes of 0xaa, the length of /O and /U in revision 4. They are filler:
    // the file opens without a password because both filters are Identity, although a real RC4
    // filter is defined beside them.
    const std::string o32 = "<" + std::string(64, 'A') + ">";
    int enc = w.addObject("<< /Filter /Standard /V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 +
                          " /CF << /StdCF << /CFM /V2 >> >> /StmF /Identity /StrF /Identity >>");
    w.trailer().root = std::to_string(catalog) + " 0 R";
    w.trailer().info = std::to_string(info) + " 0 R";
    w.trailer().encrypt = std::to_string(enc) + " 0 R";
    EncryptedFile f(w.build());
    ASSERT_TRUE(f.open(nullptr, nullptr));
    EXPECT_EQ("plain producer", f.infoString("Producer"));
    int permFlags, ownerOk, keyLength, encVersion;
    CryptAlgorithm alg;
    EXPECT_FALSE(f.xref->getEncryption(&permFlags, &ownerOk, &keyLength, &encVersion, &alg));
    EXPECT_TRUE(f.xref->okToCopy());
}

//------------------------------------------------------------------------
// documents encrypted by qpdf
//------------------------------------------------------------------------

bool haveQpdf() {
    // The static makes the shell command run once per process, however many tests ask. The exit
    // status is 0 when qpdf could be started.
    static const bool found = std::system("qpdf --version > /dev/null 2>&1") == 0;
    return found;
}

// This has to be a macro because GTEST_SKIP() returns from the function it stands in. Inside a
// helper function it would leave the helper and let the test run on. The do-while makes it a
// single statement.
#define VARN_REQUIRE_QPDF()                                                 \
    do {                                                                    \
        if (!haveQpdf()) {                                                  \
            GTEST_SKIP() << "qpdf is not installed: no qpdf-made fixtures"; \
        }                                                                   \
    } while (0)

// The arguments go to qpdf, and the other fields are what the result must show. copyAllowed is
// false exactly in the rows that pass --extract=n, so a changed restriction needs both edited.
struct QpdfCase {
    const char *name;
    const char *args;  // key length and restrictions for qpdf --encrypt
    int V, R;
    CryptAlgorithm algorithm;
    bool copyAllowed;
};

// clang-format off
const QpdfCase qpdfCases[] = {
    {"RC4_40",             "40 --extract=n",                             1, 2, cryptRC4,    false},
    {"RC4_128",            "128 --use-aes=n --extract=n",                2, 3, cryptRC4,    false},
    {"RC4_128_CryptFilter", "128 --use-aes=n --force-V4",                4, 4, cryptRC4,    true},
    {"AES_128",            "128 --use-aes=y --extract=n",                4, 4, cryptAES128, false},
    {"AES_128_ClearMeta",  "128 --use-aes=y --cleartext-metadata",       4, 4, cryptAES128, true},
    {"AES_256_R5",         "256 --force-R5 --extract=n",                 5, 5, cryptAES256, false},
    {"AES_256_R6",         "256 --extract=n",                            5, 6, cryptAES256, false},
    {"AES_256_R6_ClearMeta", "256 --cleartext-metadata",                 5, 6, cryptAES256, true},
};
// clang-format on

class QpdfEncryptedTest : public ::testing::TestWithParam<QpdfCase> {
  protected:
    // The plain document, encrypted by qpdf with userPw and ownerPw.
    std::string encryptWithQpdf(const QpdfCase &c) {
        PdfWriter w;
        PdfStreamOptions flate;
        flate.flate = true;
        // The references below are written out as 1, 2 and 3, so these must remain the first three
        // objects.
        int catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
        int content = w.addStream("", pageText, flate);
        w.addObject(catalog, 0, "<< /Type /Catalog /Pages 2 0 R >>");
        w.addObject(pages, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.addObject(page, 0,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                        std::to_string(content) + " 0 R >>");
        int info = w.addObject("<< /Producer (" + producer + ") >>");
        w.trailer().root = "1 0 R";
        w.trailer().info = std::to_string(info) + " 0 R";
        w.trailer().id = "[<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";

        std::string dir = ::testing::TempDir();
        // Tests may run in parallel processes: the names must not collide.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterised test contains a slash, as in
        // "OpensWithEitherPasswordOnly/RC4_40", which would be taken for a directory in the path.
        for (char &ch : name) {
            ch = ch == '/' ? '-' : ch;
        }
        std::string base = dir + "/varn-sechandler-" + std::to_string(getpid()) + "-" + name;
        std::string in = base + "-in.pdf", out = base + "-out.pdf";
        // The temporary stream is closed at the end of this statement, so the whole file is
        // written before qpdf reads it.
        std::ofstream(in, std::ios::binary) << w.build();
        // qpdf takes the user password first and the owner password second, the reverse of open().
        // Newer releases refuse to write RC4 without --allow-weak-crypto. The lone "--" ends the
        // encryption options.
        std::string cmd = "qpdf --allow-weak-crypto --object-streams=disable \"" + in + "\" \"" +
                          out + "\" --encrypt " + userPw + " " + ownerPw + " " + c.args +
                          " -- > /dev/null 2>&1";
        int rc = std::system(cmd.c_str());
        std::string result;
        // These are EXPECT checks because ASSERT cannot be used in a function that returns a
        // value. They also let the two files be removed after a failure, and the callers check for
        // an empty result or a missing dictionary.
        EXPECT_EQ(0, rc) << cmd;
        EXPECT_TRUE(varntest::readFile(out, &result)) << out;
        std::remove(in.c_str());
        std::remove(out.c_str());
        return result;
    }
};

TEST_P(QpdfEncryptedTest, OpensWithEitherPasswordOnly) {
    VARN_REQUIRE_QPDF();
    const QpdfCase &c = GetParam();
    std::string file = encryptWithQpdf(c);
    ASSERT_FALSE(file.empty());

    {
        // Each attempt with a different outcome gets a freshly opened file, so a key set by one
        // cannot make the next succeed. Leaving both passwords out must fail too, as the user
        // password is not empty.
        EncryptedFile f(file);
        ASSERT_TRUE(f.isEncrypted());
        ErrorCollector errors;
        EXPECT_FALSE(f.open("wrong", "wrong"));
        EXPECT_FALSE(f.open(nullptr, nullptr));
        EXPECT_TRUE(errors.contains("Incorrect password"));
    }
    {
        EncryptedFile f(file);
        ErrorCollector errors;
        ASSERT_TRUE(f.open(nullptr, userPw)) << errors.dump();
        EXPECT_EQ(producer, f.infoString("Producer"));
        int permFlags, ownerOk, keyLength, encVersion;
        CryptAlgorithm alg;
        ASSERT_TRUE(f.xref->getEncryption(&permFlags, &ownerOk, &keyLength, &encVersion, &alg));
        EXPECT_FALSE(ownerOk);
        EXPECT_EQ(c.algorithm, alg);
        EXPECT_EQ(c.copyAllowed, (bool)f.xref->okToCopy());
        // qpdf writes a consistent /Perms.
        EXPECT_EQ(0, errors.count(errSyntaxWarning)) << errors.dump();
    }
    {
        EncryptedFile f(file);
        // The owner password has to work with no user password given, and it lifts the copy
        // restriction in the rows that have one.
        ASSERT_TRUE(f.open(ownerPw, nullptr));
        EXPECT_EQ(producer, f.infoString("Producer"));
        EXPECT_TRUE(f.xref->okToCopy());
    }
}

TEST_P(QpdfEncryptedTest, DictionaryHasTheExpectedRevision) {
    VARN_REQUIRE_QPDF();
    const QpdfCase &c = GetParam();
    EncryptedFile f(encryptWithQpdf(c));
    Object enc;
    // No password is needed here: the encryption dictionary itself is stored unencrypted, so V and
    // R can be read before open().
    f.xref->getTrailerDict()->getDict()->lookup("Encrypt", &enc, 0);
    ASSERT_TRUE(enc.isDict());
    Object v, r;
    enc.getDict()->lookup("V", &v, 0);
    enc.getDict()->lookup("R", &r, 0);
    EXPECT_TRUE(v.isInteger() && v.getInteger() == c.V);
    EXPECT_TRUE(r.isInteger() && r.getInteger() == c.R);
    v.free();
    r.free();
    enc.free();
}

INSTANTIATE_TEST_SUITE_P(Qpdf, QpdfEncryptedTest, ::testing::ValuesIn(qpdfCases),
                         [](const ::testing::TestParamInfo<QpdfCase> &info) {
                             return std::string(info.param.name);
                         });

//------------------------------------------------------------------------
// the shared corpus
//------------------------------------------------------------------------

// Info strings may be UTF-16BE with a byte-order mark; the manifest holds
// UTF-8.  Only the ASCII range matters for the producers compared here.
std::string asciiText(const std::string &s) {
    // The bytes are compared as unsigned, since 0xfe and 0xff are negative where char is signed.
    // After the mark, 00 41 gives "A", while a pair with a non-zero high byte gives "?". A single
    // byte left over at the end is dropped. Text without the mark is returned as it is.
    if (s.size() >= 2 && (unsigned char)s[0] == 0xfe && (unsigned char)s[1] == 0xff) {
        std::string out;
        for (size_t i = 2; i + 1 < s.size(); i += 2) {
            out += s[i] == 0 ? s[i + 1] : '?';
        }
        return out;
    }
    return s;
}

bool isEncryptedEntry(const varntest::CorpusEntry &e) {
    return e.hasFeature("encrypted-rc4-40") || e.hasFeature("encrypted-rc4-128") ||
           e.hasFeature("encrypted-aes-128") || e.hasFeature("encrypted-aes-256");
}

TEST(SecurityHandlerCorpus, EncryptedFilesOpenWithTheirPasswords) {
    VARN_REQUIRE_CORPUS();
    int checked = 0, producersCompared = 0;
    for (const varntest::CorpusEntry &e : varntest::corpusManifest()) {
        if (!isEncryptedEntry(e)) {
            continue;
        }
        // Adds the file name to each failure in this round. A failed ASSERT ends the whole test,
        // so the entries after it are not tried.
        SCOPED_TRACE(e.file);
        std::string data;
        ASSERT_TRUE(varntest::readFile(varntest::corpusDir() + "/" + e.file, &data));
        ++checked;

        {
            EncryptedFile f(data);
            ASSERT_TRUE(f.xref->isOk());
            ASSERT_TRUE(f.isEncrypted());
            ErrorCollector errors;
            EXPECT_FALSE(f.open("varn-wrong-password", "varn-wrong-password"));
        }
        {
            EncryptedFile f(data);
            ErrorCollector errors;
            ASSERT_TRUE(f.open(nullptr, e.userPassword.c_str())) << errors.dump();
            // Real producers keep /Perms in step with /P.
            EXPECT_FALSE(errors.contains("'Perms'")) << errors.dump();
            int permFlags, ownerOk, keyLength, encVersion;
            CryptAlgorithm alg;
            ASSERT_TRUE(f.xref->getEncryption(&permFlags, &ownerOk, &keyLength, &encVersion, &alg));
            // Each comparison must hold in both directions, so a feature missing from the manifest
            // fails as well. For an encrypted-rc4-128 file with a 16 byte key, all three sides are
            // false: the algorithm is RC4, but the key is not 5 bytes long.
            EXPECT_EQ(e.hasFeature("encrypted-aes-256"), alg == cryptAES256);
            EXPECT_EQ(e.hasFeature("encrypted-aes-128"), alg == cryptAES128);
            EXPECT_EQ(e.hasFeature("encrypted-rc4-40"), alg == cryptRC4 && keyLength == 5);
            std::string infoProducer = f.infoString("Producer");
            // rfind() with position 0 tests for a prefix. Entries beginning with "creator:" are
            // left out of the comparison, as are files without a producer on either side.
            if (!e.producer.empty() && e.producer.rfind("creator:", 0) != 0 &&
                infoProducer != "(none)") {
                EXPECT_EQ(e.producer, asciiText(infoProducer));
                ++producersCompared;
            }
            // Every object can be fetched (and decrypted) without trouble.
            for (int num = 0; num < f.xref->getNumObjects(); ++num) {
                Object obj;
                // The generation comes from the table entry, as it is part of the object's
                // identity and, up to V 4, of its key. Assuming 0 would miss objects that have
                // been reused.
                f.xref->fetch(num, f.xref->getEntry(num)->gen, &obj);
                obj.free();
            }
        }
        // The manifest uses this marker where no owner password is on record, and the owner checks
        // are skipped for such a file.
        if (e.ownerPassword != "(unknown)") {
            EncryptedFile f(data);
            ErrorCollector errors;
            ASSERT_TRUE(f.open(e.ownerPassword.c_str(), nullptr)) << errors.dump();
            EXPECT_TRUE(f.xref->okToCopy());
            EXPECT_TRUE(f.xref->okToPrint());
            // The exported interface's way: one password in both places.
            EncryptedFile g(data);
            // The password is tried as both owner and user, and the owner's rights have to win, so
            // the flag must be set.
            ASSERT_TRUE(g.open(e.ownerPassword.c_str(), e.ownerPassword.c_str()));
            int permFlags, ownerOk, keyLength, encVersion;
            CryptAlgorithm alg;
            ASSERT_TRUE(g.xref->getEncryption(&permFlags, &ownerOk, &keyLength, &encVersion, &alg));
            EXPECT_TRUE(ownerOk);
        }
    }
    // Without this, a renamed feature or an empty manifest would let the loop pass with nothing
    // tested.
    EXPECT_GT(checked, 0) << "no encrypted files listed in the corpus manifest";
    RecordProperty("encryptedFiles", checked);
    // This count goes into the test report and is not checked, so a run that compared no producers
    // still passes.
    RecordProperty("producersCompared", producersCompared);
}

}  // namespace
