/*
 * Checks how an encrypted PDF is opened: which passwords are accepted, which file key and
 * algorithm come out, and which permission flags hold. A PdfEncryptionSpec goes into PdfEncryptor,
 * whose dictionary text and ID are parsed by HandlerFixture and turned into a handler; check()
 * then tries passwords, and key() or decrypt() is compared with the encryptor's own results. The
 * file key and the owner flag are read after check(), since that call settles them. An
 * ErrorCollector has to exist before the call whose messages it should see. The tests at the end
 * call the Decrypt functions directly, without a handler.
 */
#include "pdf/SecurityHandler.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ErrorCollector.h"
#include "support/PdfEncryptor.h"
#include "base/GString.h"
#include "pdf/Decrypt.h"
#include "pdf/Dict.h"
#include "pdf/Lexer.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"

using varntest::ErrorCollector;
using varntest::PdfEncryptionSpec;
using varntest::PdfEncryptor;

namespace {

// An Object that frees itself.
struct OwnedObject {
    Object obj;
    OwnedObject() = default;
    // A copy would leave two objects freeing the same contents, so copying is ruled out.
    OwnedObject(const OwnedObject &) = delete;
    OwnedObject &operator=(const OwnedObject &) = delete;
    ~OwnedObject() { obj.free(); }
};

// Parses the one object in text into out, which the caller has to free. The added newline puts
// white space after a bare token such as 42 before the data ends. MemStream is given a pointer
// into buf, so buf is declared before the parser and outlives it.
void parseInto(const std::string &text, Object *out) {
    std::string buf = text + "\n";
    Object noDict;
    noDict.initNull();
    Parser parser(nullptr,
                  new Lexer(nullptr, new MemStream(&buf[0], 0, (unsigned int)buf.size(), &noDict)),
                  false);
    parser.getObj(out);
}

// Decrypts data as if it were the contents of object num, generation gen. The bytes go through a
// DecryptStream over a local copy, because MemStream takes a non-const pointer.
std::string decryptBytes(const std::string &data, const unsigned char *key, CryptAlgorithm alg,
                         int keyLength, int num, int gen) {
    Object noDict;
    noDict.initNull();
    std::string buf = data;
    DecryptStream str(new MemStream(&buf[0], 0, (unsigned int)buf.size(), &noDict), key, alg,
                      keyLength, num, gen);
    str.reset();
    std::string out;
    // c is an int so that a data byte 0xff stays 255 and is not mistaken for EOF, which is
    // negative.
    for (int c; (c = str.getChar()) != EOF;) {
        out += (char)c;
    }
    return out;
}

// The encryption dictionary and trailer of one test document, and a handler
// made from them the way the document makes it.
class HandlerFixture {
  public:
    HandlerFixture(const std::string &encryptDict, const std::string &trailer,
                   PDFCore *core = nullptr) {
        parseInto(encryptDict, &encrypt.obj);
        parseInto(trailer, &trailerDict.obj);
        // The result can be null, as for an unknown filter, so tests of such dictionaries look at
        // handler before they use it. The handler is given the address of core, which therefore
        // has to outlive the fixture.
        handler.reset(SecurityHandler::make(nullptr, &encrypt.obj, &trailerDict.obj, core));
    }
    // The identifier travels in a minimal trailer, because up to revision 4 it is part of the key
    // hash; a handler that saw another ID would refuse the right password.
    explicit HandlerFixture(const PdfEncryptor &enc, PDFCore *core = nullptr)
        : HandlerFixture(enc.encryptDict(), "<< /ID " + enc.idArray() + " >>", core) {}

    // As the exported interface and the document call it; null pointers stand
    // for passwords not given.
    bool check(const char *owner, const char *user) {
        // A null argument stays null, while "" becomes an empty GString, so tests can tell a
        // password not given from an empty one. The strings are freed when check() returns.
        std::unique_ptr<GString> o(owner ? new GString(owner) : nullptr);
        std::unique_ptr<GString> u(user ? new GString(user) : nullptr);
        return handler->checkEncryption(o.get(), u.get());
    }

    // The key is binary and may contain zero bytes, so the string is built with an explicit
    // length. Meaningful once a check() has succeeded.
    std::string key() {
        return std::string((const char *)handler->getFileKey(), handler->getFileKeyLength());
    }

    std::string decrypt(const std::string &data, int num, int gen) {
        return decryptBytes(data, handler->getFileKey(), handler->getEncAlgorithm(),
                            handler->getFileKeyLength(), num, gen);
    }

    // The cast is not checked at run time: it is valid only for a dictionary with /Filter
    // /Standard, and only when a handler was made.
    StandardSecurityHandler *standard() {
        return static_cast<StandardSecurityHandler *>(handler.get());
    }

    // Declared before handler and so destroyed after it, because make() is given pointers to both
    // objects.
    OwnedObject encrypt, trailerDict;
    std::unique_ptr<SecurityHandler> handler;
};

const char *const userPw = "user-secret";
const char *const ownerPw = "owner-secret";
// Worked out from -4, which allows everything: -4 - 8 - 32 = -44, where 8 is the bit for changes
// and 32 the one for notes.
const int testPermissions = -44;  // print and copy allowed, change and notes refused

//------------------------------------------------------------------------
// every revision
//------------------------------------------------------------------------

struct RevisionCase {
    // Becomes part of the test name, so it has to be unique and made of letters, digits and
    // underscores.
    const char *name;
    // V and R go into the dictionary, and keyBytes is the length the encryptor derives its key
    // with.
    int V, R, keyBytes;
    const char *cfm;
    CryptAlgorithm algorithm;
    int keyLength;   // of the handler's result
    // For V 4 the handler is expected to report 2 and not the dictionary's 4; the algorithm then
    // tells RC4 from AES.
    int encVersion;  // as handed to the table
};

// clang-format off
const RevisionCase revisionCases[] = {
    {"V1R2_RC4_40",       1, 2,  5, "",      cryptRC4,    5,  1},
    {"V2R3_RC4_128",      2, 3, 16, "",      cryptRC4,    16, 2},
    {"V2R3_RC4_56",       2, 3,  7, "",      cryptRC4,    7,  2},
    {"V4R4_RC4_Filter",   4, 4, 16, "V2",    cryptRC4,    16, 2},
    {"V4R4_AES128",       4, 4, 16, "AESV2", cryptAES128, 16, 2},
    {"V5R5_AES256",       5, 5, 32, "AESV3", cryptAES256, 32, 5},
    {"V5R6_AES256",       5, 6, 32, "AESV3", cryptAES256, 32, 5},
};
// clang-format on

PdfEncryptionSpec specFor(const RevisionCase &c, const std::string &user = userPw,
                          const std::string &owner = ownerPw) {
    PdfEncryptionSpec spec;
    spec.V = c.V;
    spec.R = c.R;
    spec.keyBytes = c.keyBytes;
    spec.cfm = c.cfm;
    spec.userPassword = user;
    spec.ownerPassword = owner;
    spec.P = testPermissions;
    return spec;
}

// Keeps no state of its own: each test builds a new encryptor and handler from GetParam(), so the
// cases can't affect one another.
class RevisionTest : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionTest, UserPasswordOpensWithoutOwnerRights) {
    const RevisionCase &c = GetParam();
    PdfEncryptor enc(specFor(c));
    HandlerFixture f(enc);
    ASSERT_TRUE(f.handler);
    EXPECT_FALSE(f.handler->isUnencrypted());
    // Created after the handler, so the count of zero below covers the password check alone.
    ErrorCollector errors;
    ASSERT_TRUE(f.check(nullptr, userPw)) << errors.dump();
    EXPECT_EQ(0, errors.count()) << errors.dump();
    EXPECT_FALSE(f.handler->getOwnerPasswordOk());
    EXPECT_EQ(enc.fileKey(), f.key());
    EXPECT_EQ(c.keyLength, f.handler->getFileKeyLength());
    EXPECT_EQ(c.encVersion, f.handler->getEncVersion());
    EXPECT_EQ(c.algorithm, f.handler->getEncAlgorithm());
    EXPECT_EQ(testPermissions, f.handler->getPermissionFlags());
}

TEST_P(RevisionTest, OwnerPasswordOpensWithOwnerRights) {
    const RevisionCase &c = GetParam();
    PdfEncryptor enc(specFor(c));
    HandlerFixture f(enc);
    ASSERT_TRUE(f.handler);
    ASSERT_TRUE(f.check(ownerPw, nullptr));
    EXPECT_TRUE(f.handler->getOwnerPasswordOk());
    // A document has a single file key, so the owner password has to lead to the same bytes as the
    // user password.
    EXPECT_EQ(enc.fileKey(), f.key());
}

TEST_P(RevisionTest, OnePasswordGivenAsBoth) {
    // The exported interface passes its one password in both places.
    const RevisionCase &c = GetParam();
    PdfEncryptor enc(specFor(c));
    HandlerFixture f(enc);
    ASSERT_TRUE(f.check(ownerPw, ownerPw));
    EXPECT_TRUE(f.handler->getOwnerPasswordOk());
    // The same handler is asked a second time: the owner flag set by the first check has to be
    // cleared when the user password matches.
    ASSERT_TRUE(f.check(userPw, userPw));
    EXPECT_FALSE(f.handler->getOwnerPasswordOk());
    EXPECT_EQ(enc.fileKey(), f.key());
}

TEST_P(RevisionTest, WrongPasswordsAreRefused) {
    const RevisionCase &c = GetParam();
    PdfEncryptor enc(specFor(c));
    HandlerFixture f(enc);
    ErrorCollector errors;
    EXPECT_FALSE(f.check("wrong", "wrong"));
    // With no password given the empty user password is the one left to try, and this document has
    // a non-empty one.
    EXPECT_FALSE(f.check(nullptr, nullptr));
    // Near misses: here one letter has the wrong case, below the last letter is missing. A
    // comparison that ignored case or accepted a prefix would let them through.
    EXPECT_FALSE(f.check("user-secreT", nullptr));
    EXPECT_FALSE(f.check(nullptr, "owner-secre"));
    // Four refused checks give four messages, one for each call.
    EXPECT_EQ(4, errors.countContaining("Incorrect password")) << errors.dump();
    EXPECT_EQ(errCommandLineError, errors.last().category);
}

TEST_P(RevisionTest, KeyDecryptsStringsAndStreams) {
    const RevisionCase &c = GetParam();
    PdfEncryptor enc(specFor(c));
    HandlerFixture f(enc);
    ASSERT_TRUE(f.check(nullptr, userPw));
    const std::string text = "BT /F1 12 Tf (Hello, encrypted world) Tj ET";
    EXPECT_EQ(text, f.decrypt(enc.encrypt(12, 0, text), 12, 0));
    // RC4 and AES-128 keys are salted with the object number and generation.
    if (c.algorithm != cryptAES256) {
        // Decrypting with generation 1 derives another key from the same file key, so the text
        // must not come back. AES-256 uses the file key as it is, so there the generation makes no
        // difference and this comparison would fail.
        EXPECT_NE(text, f.decrypt(enc.encrypt(12, 0, text), 12, 1));
    }
}

TEST_P(RevisionTest, EmptyUserPasswordOpensWithoutPassword) {
    const RevisionCase &c = GetParam();
    PdfEncryptor enc(specFor(c, "", ownerPw));
    HandlerFixture f(enc);
    // A user password that is not given is tried as the empty one, which is how such documents
    // open without a question to the reader.
    ASSERT_TRUE(f.check(nullptr, nullptr));
    EXPECT_FALSE(f.handler->getOwnerPasswordOk());
    EXPECT_EQ(enc.fileKey(), f.key());
    // A wrong owner password alone still falls back on the empty user
    // password...
    ASSERT_TRUE(f.check("not-the-owner", nullptr));
    EXPECT_FALSE(f.handler->getOwnerPasswordOk());
    // ...but given as both passwords it is wrong for both.
    ErrorCollector errors;
    EXPECT_FALSE(f.check("not-the-owner", "not-the-owner"));
    EXPECT_TRUE(errors.contains("Incorrect password"));
    ASSERT_TRUE(f.check(ownerPw, nullptr));
    EXPECT_TRUE(f.handler->getOwnerPasswordOk());
}

TEST_P(RevisionTest, OwnerPasswordEqualToUserPasswordMatchesAsOwner) {
    // Producers use the user password when no owner password is set.
    const RevisionCase &c = GetParam();
    PdfEncryptor enc(specFor(c, userPw, ""));
    HandlerFixture f(enc);
    ASSERT_TRUE(f.check(userPw, userPw));
    // The password fits both entries, so a true flag shows that the owner entry is tried before
    // the user entry.
    EXPECT_TRUE(f.handler->getOwnerPasswordOk());
}

INSTANTIATE_TEST_SUITE_P(Standard, RevisionTest, ::testing::ValuesIn(revisionCases),
                         [](const ::testing::TestParamInfo<RevisionCase> &info) {
                             return std::string(info.param.name);
                         });

//------------------------------------------------------------------------
// making the handler
//------------------------------------------------------------------------

TEST(SecurityHandlerMake, OnlyTheStandardFilterHasAHandler) {
    struct Case {
        const char *dict;
        // When set, the text that has to be reported while no handler is made.
        const char *message;  // null: a handler is made
    };
    // clang-format off
    const Case cases[] = {
        {"<< /Filter /Standard /V 1 /R 2 /P -4 /O <00> /U <00> >>", nullptr},
        {"<< /Filter /FooHandler /V 1 >>", "Couldn't find the 'FooHandler' security handler"},
        {"<< /V 1 /R 2 >>",                "Missing or invalid 'Filter' entry in encryption dictionary"},
        {"<< /Filter (Standard) >>",       "Missing or invalid 'Filter' entry in encryption dictionary"},
        {"42",                             "Missing or invalid 'Filter' entry in encryption dictionary"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The messages come from make(), which runs in the fixture's constructor, so the collector
        // has to be there first.
        ErrorCollector errors;
        HandlerFixture f(c.dict, "<< >>");
        if (!c.message) {
            // The one-byte /O and /U are no obstacle here: make() chooses by /Filter, and the
            // handler judges the other entries itself.
            EXPECT_TRUE(f.handler) << c.dict;
            continue;
        }
        // The filter has to be a name inside a dictionary, so the string (Standard) and the bare
        // number 42 are reported just like a missing entry.
        EXPECT_FALSE(f.handler) << c.dict;
        EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << c.dict << "\n" << errors.dump();
        EXPECT_EQ(-1, errors.last().pos);
    }
}

TEST(SecurityHandlerMake, DocumentWithoutViewerOrTrailerStillWorks) {
    // Without a trailer there is no /ID: the file identifier is empty.
    PdfEncryptionSpec spec;
    // The encryptor has to hash the same empty identifier that the handler will use; with its
    // default ID the two keys would differ and the password would fail.
    spec.fileId = "";
    spec.userPassword = userPw;
    PdfEncryptor enc(spec);
    OwnedObject dict;
    parseInto(enc.encryptDict(), &dict.obj);
    std::unique_ptr<SecurityHandler> h(SecurityHandler::make(nullptr, &dict.obj));
    ASSERT_TRUE(h);
    GString pw(userPw);
    EXPECT_TRUE(h->checkEncryption(nullptr, &pw));
}

// The cases fall into three groups. First V, R, P, O or U is missing or has the wrong type, such
// as the real number 1.5 for /P. Then come combinations that are not supported, among them
// different filters for streams and strings. Last are AES-256 key strings that are missing, of the
// wrong type or too short.
TEST(StandardSecurityHandler, BrokenDictionariesAreNotOk) {
    struct Case {
        std::string dict;
        ErrorCategory category;
        const char *message;
    };
    // Two hex digits make one byte: 64 digits give 32 bytes, 96 give 48, and the 62 further down
    // give 31, one too few.
    const std::string o32 = "<" + std::string(64, 'A') + ">";
    const std::string o48 = "<" + std::string(96, 'A') + ">";
    const std::string ue32 = o32;
    const std::string ue31 = "<" + std::string(62, 'A') + ">";
    // A complete crypt filter setup for the version 5 cases, so that the key strings are the only
    // thing wrong in them.
    const std::string aesv3 = " /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF";
    // clang-format off
    const std::vector<Case> cases = {
        {"<< /Filter /Standard /R 2 /P -4 /O <00> /U <00> >>",        errSyntaxError, "Invalid encryption parameters"},
        {"<< /Filter /Standard /V 1 /P -4 /O <00> /U <00> >>",        errSyntaxError, "Invalid encryption parameters"},
        {"<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> >>",         errSyntaxError, "Invalid encryption parameters"},
        {"<< /Filter /Standard /V 1 /R 2 /P 1.5 /O <00> /U <00> >>",  errSyntaxError, "Invalid encryption parameters"},
        {"<< /Filter /Standard /V 1 /R 2 /P -4 /O /Name /U <00> >>",  errSyntaxError, "Invalid encryption parameters"},
        {"<< /Filter /Standard /V 1 /R 2 /P -4 /O <00> >>",           errSyntaxError, "Invalid encryption parameters"},
        {"<< /Filter /Standard /V 3 /R 3 /P -4 /O " + o32 + " /U " + o32 + " >>", errUnimplementedFeature,
         "Unsupported version/revision (3/3) of Standard security handler"},
        {"<< /Filter /Standard /V 2 /R 4 /P -4 /O " + o32 + " /U " + o32 + " >>", errUnimplementedFeature,
         "Unsupported version/revision (2/4) of Standard security handler"},
        {"<< /Filter /Standard /V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 +
         " /CF << /StdCF << /CFM /V2 >> >> /StmF /StdCF /StrF /Other >>", errUnimplementedFeature,
         "Unsupported version/revision (4/4) of Standard security handler"},
        {"<< /Filter /Standard /V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 +
         " /CF << /StdCF << /CFM /None >> >> /StmF /StdCF /StrF /StdCF >>", errUnimplementedFeature,
         "Unsupported version/revision (4/4) of Standard security handler"},
        {"<< /Filter /Standard /V 5 /R 6 /P -4 /O " + o32 + " /U " + o48 + " /OE " + ue32 + " /UE " + ue32 + aesv3 + " >>",
         errSyntaxError, "Invalid encryption key length"},
        {"<< /Filter /Standard /V 5 /R 6 /P -4 /O " + o48 + " /U " + o48 + " /OE " + ue32 + aesv3 + " >>",
         errSyntaxError, "Invalid encryption key length"},
        {"<< /Filter /Standard /V 5 /R 6 /P -4 /O " + o48 + " /U " + o48 + " /OE " + ue32 + " /UE " + ue31 + aesv3 + " >>",
         errSyntaxError, "Invalid encryption key length"},
        {"<< /Filter /Standard /V 5 /R 5 /P -4 /O " + o48 + " /U " + o48 + " /OE 5 /UE " + ue32 + aesv3 + " >>",
         errSyntaxError, "Invalid encryption key length"},
    };
    // clang-format on
    for (const Case &c : cases) {
        ErrorCollector errors;
        HandlerFixture f(c.dict, "<< /ID [<01> <01>] >>");
        // Even a broken dictionary gives a handler, as long as the filter is /Standard; the fault
        // shows in isOk(). The cast in standard() relies on this.
        ASSERT_TRUE(f.handler) << c.dict;
        EXPECT_FALSE(f.standard()->isOk()) << c.dict;
        EXPECT_TRUE(errors.contains(c.category, c.message)) << c.dict << "\n" << errors.dump();
        // A handler that is not ok refuses every password.
        EXPECT_FALSE(f.check(nullptr, nullptr));
        // Empty strings are tried besides null pointers, because a password that was given takes a
        // different path from one that was not.
        EXPECT_FALSE(f.check("", ""));
        EXPECT_TRUE(errors.contains(errCommandLineError, "Incorrect password"));
    }
}

TEST(StandardSecurityHandler, ShortKeyStringsOfRC4RevisionsOnlyWarn) {
    // A 31-byte /O is padded with a zero byte and the handler carries on; the
    // password check then decides.
    PdfEncryptionSpec spec;
    spec.userPassword = userPw;
    PdfEncryptor enc(spec);
    std::string dict = enc.encryptDict();
    std::string oHex = PdfEncryptor::hexString(enc.ownerKey());
    // Cutting three characters removes the last two digits and the closing bracket: 66 characters
    // become 63, and with a new bracket 64, which is 31 bytes.
    std::string shortHex = oHex.substr(0, oHex.size() - 3) + ">";
    // The dictionary has to contain the string exactly as hexString() gives it; otherwise find()
    // returns npos and replace() throws.
    dict.replace(dict.find(oHex), oHex.size(), shortHex);
    ErrorCollector errors;
    HandlerFixture f(dict, "<< /ID " + enc.idArray() + " >>");
    EXPECT_TRUE(f.standard()->isOk());
    EXPECT_TRUE(errors.contains(errSyntaxError, "Invalid encryption key length"));
    // /O enters the user-password hash, so the changed byte makes it fail.
    EXPECT_FALSE(f.check(nullptr, userPw));
}

TEST(StandardSecurityHandler, KeyLengthRules) {
    struct Case {
        const char *name;
        int V, R;
        std::string lengthEntry;  // replaces the /Length the encryptor writes
        int keyBytes;             // what the encryptor derives with
        // Key length in bytes the handler must arrive at. /Length counts bits, so 128 gives 16;
        // 1024 would give 128 bytes, which is out of range and becomes 16. The real number 128.0
        // is treated like an absent entry and gives 5.
        int expected;
    };
    // clang-format off
    const Case cases[] = {
        {"R2 is always 40-bit",          1, 2, "/Length 128", 5,  5},
        {"Length in bits",               2, 3, "/Length 128", 16, 16},
        {"Length absent gives 5 bytes",  2, 3, "",            5,  5},
        {"Length out of range gives 16", 2, 3, "/Length 1024", 16, 16},
        {"Length zero gives 16",         2, 3, "/Length 0",   16, 16},
        {"Length not an integer",        2, 3, "/Length 128.0", 5, 5},
    };
    // clang-format on
    for (const Case &c : cases) {
        PdfEncryptionSpec spec;
        spec.V = c.V;
        spec.R = c.R;
        spec.keyBytes = c.keyBytes;
        spec.userPassword = userPw;
        PdfEncryptor enc(spec);
        std::string dict = enc.encryptDict();
        size_t pos = dict.find("/Length ");
        if (pos != std::string::npos) {
            // Replaces everything from /Length up to the space before /P, so an empty lengthEntry
            // removes the entry. This needs /P to follow /Length in the encryptor's text.
            size_t end = dict.find(" /P", pos);
            dict.replace(pos, end - pos, c.lengthEntry);
        } else {
            // The encryptor wrote no /Length for this document, so the entry is put in just before
            // /P.
            dict.insert(dict.find(" /P"), " " + c.lengthEntry);
        }
        HandlerFixture f(dict, "<< /ID " + enc.idArray() + " >>");
        // The password itself tests the length: a handler that settled on another number of bytes
        // than keyBytes would compute another key and refuse it.
        ASSERT_TRUE(f.check(nullptr, userPw)) << c.name << ": " << dict;
        EXPECT_EQ(c.expected, f.handler->getFileKeyLength()) << c.name;
        EXPECT_EQ(enc.fileKey(), f.key()) << c.name;
    }
}

TEST(StandardSecurityHandler, IdentityCryptFiltersMeanUnencrypted) {
    const std::string o32 = "<" + std::string(64, 'A') + ">";
    HandlerFixture f("<< /Filter /Standard /V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 +
                         " /CF << /StdCF << /CFM /V2 >> >> /StmF /Identity /StrF /Identity >>",
                     "<< >>");
    ASSERT_TRUE(f.handler);
    EXPECT_TRUE(f.handler->isUnencrypted());
    EXPECT_EQ(-1, f.handler->getEncVersion());
    ErrorCollector errors;
    // The filler in /O and /U belongs to no password, so success without one shows that the
    // password check is skipped for unencrypted contents.
    EXPECT_TRUE(f.check(nullptr, nullptr));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST(StandardSecurityHandler, AESV2IsHandledAsRevision3) {
    PdfEncryptionSpec spec;
    spec.V = 4;
    spec.R = 4;
    spec.cfm = "AESV2";
    spec.userPassword = userPw;
    PdfEncryptor enc(spec);
    HandlerFixture f(enc);
    EXPECT_EQ(2, f.handler->getEncVersion());
    // The dictionary says V 4 and R 4, yet the handler reports 2 and 3; the algorithm is what sets
    // it apart from RC4 with the same numbers.
    EXPECT_EQ(3, f.standard()->getEncRevision());
    EXPECT_EQ(cryptAES128, f.handler->getEncAlgorithm());
}

TEST(StandardSecurityHandler, EncryptMetadataFalseChangesTheKeyOfVersion4Only) {
    for (const char *cfm : {"V2", "AESV2"}) {
        PdfEncryptionSpec spec;
        spec.V = 4;
        spec.R = 4;
        spec.cfm = cfm;
        spec.userPassword = userPw;
        spec.ownerPassword = ownerPw;
        PdfEncryptor withMetadata(spec);
        // Flipped after the first encryptor is built, so the two differ in nothing but this flag.
        spec.encryptMetadata = false;
        PdfEncryptor withoutMetadata(spec);
        // If both keys were equal, the checks below would pass even with a handler that ignores
        // the flag.
        EXPECT_NE(withMetadata.fileKey(), withoutMetadata.fileKey());

        HandlerFixture f(withoutMetadata);
        EXPECT_FALSE(f.standard()->getEncryptMetadata());
        ASSERT_TRUE(f.check(nullptr, userPw)) << cfm;
        EXPECT_EQ(withoutMetadata.fileKey(), f.key()) << cfm;
        ASSERT_TRUE(f.check(ownerPw, nullptr)) << cfm;
        EXPECT_TRUE(f.handler->getOwnerPasswordOk());
    }
    // Versions 1 and 2 ignore the entry: the key is the one of encrypted
    // metadata.
    PdfEncryptionSpec spec;
    spec.userPassword = userPw;
    // extraDict only adds text to the dictionary; spec.encryptMetadata keeps its default, so the
    // encryptor derives its key as if the entry were not there.
    spec.extraDict = "/EncryptMetadata false";
    PdfEncryptor enc(spec);
    HandlerFixture f(enc);
    EXPECT_TRUE(f.standard()->getEncryptMetadata());
    ASSERT_TRUE(f.check(nullptr, userPw));
    EXPECT_EQ(enc.fileKey(), f.key());

    // Version 5 reads it but derives its key without it.
    PdfEncryptionSpec spec5;
    spec5.V = 5;
    spec5.R = 6;
    spec5.cfm = "AESV3";
    spec5.userPassword = userPw;
    spec5.encryptMetadata = false;
    PdfEncryptor enc5(spec5);
    HandlerFixture f5(enc5);
    // The flag is read as false and still the same password opens the document, because the
    // version 5 key is unwrapped from /UE or /OE and not hashed from the metadata flag.
    EXPECT_FALSE(f5.standard()->getEncryptMetadata());
    ASSERT_TRUE(f5.check(nullptr, userPw));
    EXPECT_EQ(enc5.fileKey(), f5.key());
}

TEST(StandardSecurityHandler, LongPasswordsOfRevision6AreCutTo127Bytes) {
    std::string owner(200, 'o');
    for (int i = 0; i < 200; ++i) {
        owner[i] = (char)('a' + i % 26);
    }
    PdfEncryptionSpec spec;
    spec.V = 5;
    spec.R = 6;
    spec.cfm = "AESV3";
    // Differs from the owner password only after byte 150, so both are the same once cut to 127
    // bytes.
    spec.userPassword = owner.substr(0, 150) + "-user";
    spec.ownerPassword = owner;
    PdfEncryptor enc(spec);
    HandlerFixture f(enc);
    ASSERT_TRUE(f.check(owner.c_str(), nullptr));
    EXPECT_TRUE(f.handler->getOwnerPasswordOk());
    // Exactly 127 bytes have to work like all 200, since nothing after them is hashed.
    ASSERT_TRUE(f.check(owner.substr(0, 127).c_str(), nullptr));
    EXPECT_TRUE(f.handler->getOwnerPasswordOk());
    // The user password shares the owner's first 127 bytes, so it opens as
    // the owner too; 126 bytes are not enough for either.
    ErrorCollector errors;
    EXPECT_FALSE(f.check(owner.substr(0, 126).c_str(), owner.substr(0, 126).c_str()));
    EXPECT_TRUE(errors.contains("Incorrect password"));
    // The refused attempt just above leaves the key of the last accepted password in place.
    EXPECT_EQ(enc.fileKey(), f.key());
}

TEST(StandardSecurityHandler, VersionFiveWithoutUsableCryptFilterStillUsesAES256) {
    PdfEncryptionSpec spec;
    spec.V = 5;
    spec.R = 6;
    spec.userPassword = userPw;  // no /CF at all
    PdfEncryptor enc(spec);
    HandlerFixture f(enc);
    ASSERT_TRUE(f.check(nullptr, userPw));
    // With no crypt filter to name a method, version 5 alone decides on AES-256 and its 32-byte
    // key.
    EXPECT_EQ(cryptAES256, f.handler->getEncAlgorithm());
    EXPECT_EQ(32, f.handler->getFileKeyLength());
    EXPECT_EQ(enc.fileKey(), f.key());
}

//------------------------------------------------------------------------
// /Perms of revisions 5 and 6
//------------------------------------------------------------------------

PdfEncryptionSpec aes256Spec(int R) {
    PdfEncryptionSpec spec;
    spec.V = 5;
    spec.R = R;
    spec.cfm = "AESV3";
    spec.userPassword = userPw;
    spec.ownerPassword = ownerPw;
    // Differs from the -4 and -3904 that the tests put into /P or /Perms, so the flags the handler
    // returns show which entry it believed.
    spec.P = testPermissions;
    return spec;
}

TEST(StandardSecurityHandlerPerms, ConsistentPermsKeepsP) {
    for (int R : {5, 6}) {
        PdfEncryptor enc(aes256Spec(R));
        HandlerFixture f(enc);
        ErrorCollector errors;
        ASSERT_TRUE(f.check(nullptr, userPw));
        EXPECT_EQ(testPermissions, f.handler->getPermissionFlags());
        EXPECT_EQ(0, errors.count()) << errors.dump();
    }
}

TEST(StandardSecurityHandlerPerms, EditedPIsOverruledByPerms) {
    // Someone changed /P to allow everything; /Perms, encrypted with the
    // file key, still holds the original flags.
    for (int R : {5, 6}) {
        PdfEncryptor enc(aes256Spec(R));
        std::string dict = enc.encryptDict();
        // The space after /P keeps the search from stopping at /Perms.
        std::string p = "/P " + std::to_string(testPermissions);
        dict.replace(dict.find(p), p.size(), "/P -4");
        // Both ways in are tried, because /Perms has to be compared whichever password produced
        // the file key.
        for (bool asOwner : {false, true}) {
            // An empty trailer is enough here: revisions 5 and 6 derive their key without the file
            // identifier.
            HandlerFixture f(dict, "<< >>");
            ErrorCollector errors;
            ASSERT_TRUE(asOwner ? f.check(ownerPw, nullptr) : f.check(nullptr, userPw));
            EXPECT_EQ(testPermissions, f.handler->getPermissionFlags());
            // The mismatch gives one warning and does not refuse the password.
            EXPECT_EQ(1, errors.count(errSyntaxWarning)) << errors.dump();
            EXPECT_TRUE(errors.contains("'Perms'")) << errors.dump();
        }
    }
}

TEST(StandardSecurityHandlerPerms, UnusablePermsKeepsP) {
    struct Case {
        const char *name;
        bool omit;
        std::string raw;  // replaces /Perms when not omitted
    };
    PdfEncryptor base(aes256Spec(6));
    // clang-format off
    const Case cases[] = {
        {"missing",          true,  ""},
        {"bad marker",       false, base.makePerms(-4, false)},
        {"too short",        false, base.makePerms(-4, true).substr(0, 15)},
        {"not encrypted",    false, std::string("\xfc\xff\xff\xff\xff\xff\xff\xffTadb0000", 16)},
    };
    // clang-format on
    for (const Case &c : cases) {
        PdfEncryptionSpec spec = aes256Spec(6);
        spec.writePerms = !c.omit;
        PdfEncryptor enc(spec);
        if (!c.omit) {
            // Puts the bytes into the document as they are. The short block has 15 bytes, one less
            // than an AES block, and decrypting the one that was never encrypted yields noise
            // without the marker.
            enc.setPerms(c.raw);
        }
        HandlerFixture f(enc);
        ErrorCollector errors;
        ASSERT_TRUE(f.check(nullptr, userPw)) << c.name;
        // The substitutes carry -4, so a handler that believed one of them would return -4 here
        // and not -44.
        EXPECT_EQ(testPermissions, f.handler->getPermissionFlags()) << c.name;
        // Unlike flags that disagree, an unusable /Perms is passed over without a message.
        EXPECT_EQ(0, errors.count()) << c.name << "\n" << errors.dump();
    }
    // /Perms that is not a string is ignored too.
    PdfEncryptionSpec spec = aes256Spec(6);
    // Keeps the encryptor from writing its own /Perms, so that the dictionary holds the key once,
    // with the number as its value.
    spec.writePerms = false;
    spec.extraDict = "/Perms 42";
    PdfEncryptor enc(spec);
    HandlerFixture f(enc);
    ASSERT_TRUE(f.check(nullptr, userPw));
    EXPECT_EQ(testPermissions, f.handler->getPermissionFlags());
}

TEST(StandardSecurityHandlerPerms, PermsFlagsWithValidMarkerWin) {
    PdfEncryptor enc(aes256Spec(6));
    // -3904 is 0xfffff0c0: the permission bits 4 to 32 and 256 to 2048 are all clear. /P still
    // says -44, so valid /Perms flags also win when they take away the printing and copying that
    // /P allows.
    enc.setPerms(enc.makePerms(-3904, true));
    HandlerFixture f(enc);
    ErrorCollector errors;
    ASSERT_TRUE(f.check(nullptr, userPw));
    EXPECT_EQ(-3904, f.handler->getPermissionFlags());
    EXPECT_TRUE(errors.contains(errSyntaxWarning, "'Perms'"));
}

//------------------------------------------------------------------------
// asking the viewer
//------------------------------------------------------------------------

class ScriptedCore : public PDFCore {
  public:
    explicit ScriptedCore(std::vector<std::string> answers) : answers_(std::move(answers)) {}
    // Hands out the scripted answers in order, each as a new GString that passes to the caller.
    // Once they run out it returns null, like a reader who cancels. Every call counts in asked,
    // the null ones too.
    GString *getPassword() override {
        ++asked;
        if (next_ >= answers_.size()) {
            return nullptr;
        }
        return new GString(answers_[next_++].c_str());
    }
    int asked = 0;

  private:
    std::vector<std::string> answers_;
    size_t next_ = 0;
};

TEST(SecurityHandlerViewer, AsksUpToThreeTimes) {
    PdfEncryptionSpec spec;
    spec.userPassword = userPw;
    spec.ownerPassword = ownerPw;
    PdfEncryptor enc(spec);

    // The empty user password fails first, then the viewer is asked: "typo" is refused and the
    // owner password accepted, which makes two questions.
    ScriptedCore second({"typo", ownerPw});
    HandlerFixture f1(enc, &second);
    EXPECT_TRUE(f1.check(nullptr, nullptr));
    EXPECT_EQ(2, second.asked);
    EXPECT_TRUE(f1.handler->getOwnerPasswordOk());

    // The fourth answer would be right, but the limit of three questions is reached before it.
    ScriptedCore wrong({"a", "b", "c", userPw});
    HandlerFixture f2(enc, &wrong);
    ErrorCollector errors;
    EXPECT_FALSE(f2.check("x", "x"));
    EXPECT_EQ(3, wrong.asked);
    EXPECT_TRUE(errors.contains("Incorrect password"));

    // A null answer ends the asking at once, so there is one question and not three.
    ScriptedCore silent({});
    HandlerFixture f3(enc, &silent);
    EXPECT_FALSE(f3.check(nullptr, nullptr));
    EXPECT_EQ(1, silent.asked);

    PDFCore plain;
    GString *none = plain.getPassword();
    EXPECT_EQ(nullptr, none);
}

TEST(SecurityHandlerViewer, AuthDataCopiesPasswords) {
    // The braces make this a variable; with parentheses around PdfEncryptionSpec() the line would
    // declare a function.
    PdfEncryptor enc{PdfEncryptionSpec()};
    HandlerFixture f(enc);
    GString owner("o");
    void *data = f.handler->makeAuthData(&owner, nullptr);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(nullptr, f.handler->getAuthData());  // no viewer
    f.handler->freeAuthData(data);
    // Null has to be accepted, just as delete accepts it.
    f.handler->freeAuthData(nullptr);
}

//------------------------------------------------------------------------
// the derivation functions on their own
//------------------------------------------------------------------------

TEST(DecryptMakeFileKey, RejectsKeyStringsTooShortForTheRevision) {
    GString shortStr(std::string(20, 'x').c_str());
    GString s32(std::string(32, 'x').c_str());
    GString s48(std::string(48, 'x').c_str());
    GString id("id");
    GString pw("pw");
    unsigned char key[32];
    // Starts as 1, so the first case shows that a refusal clears it.
    int ownerOk = 1;
    struct Case {
        int R;
        GString *o, *u, *oe, *ue;
    };
    // Revisions 2 to 4 need 32 bytes in /O and /U; 5 and 6 need 48 there and 32 in /OE and /UE. A
    // null string counts as too short, and revisions 1 and 7 are refused although their strings
    // are long enough.
    const Case cases[] = {
        {2, &shortStr, &s32, nullptr, nullptr}, {3, &s32, &shortStr, nullptr, nullptr},
        {4, nullptr, &s32, nullptr, nullptr},   {5, &s32, &s48, &s32, &s32},
        {6, &s48, &s48, &shortStr, &s32},       {6, &s48, &s48, &s32, nullptr},
        {1, &s32, &s32, nullptr, nullptr},      {7, &s48, &s48, &s32, &s32},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(Decrypt::makeFileKey(2, c.R, 16, c.o, c.u, c.oe, c.ue, -4, &id, &pw, &pw, key,
                                          true, &ownerOk))
            << c.R;
        EXPECT_FALSE(ownerOk);
    }
    EXPECT_FALSE(Decrypt::makeFileKey2(2, 3, 16, &s32, nullptr, -4, &id, &pw, key, true));
}

TEST(DecryptMakeFileKey, OutOfRangeKeyLengthsStayInsideTheDigest) {
    // Callers clamp the key length; the derivation must not read past its
    // 16-byte digest when one does not.
    PdfEncryptionSpec spec;
    spec.keyBytes = 16;
    spec.userPassword = userPw;
    PdfEncryptor enc(spec);
    // The key strings are binary, so their length is passed along; a constructor taking a C string
    // would stop at the first zero byte.
    GString o(enc.ownerKey().data(), (int)enc.ownerKey().size());
    GString u(enc.userKey().data(), (int)enc.userKey().size());
    GString id(spec.fileId.c_str());
    GString pw(userPw);
    unsigned char key[32];
    int ownerOk;
    // A length of 1000 has to act like 16, so the key must equal the encryptor's 16-byte key; the
    // negative length further down is refused.
    EXPECT_TRUE(Decrypt::makeFileKey(2, 3, 1000, &o, &u, nullptr, nullptr, spec.P, &id, nullptr,
                                     &pw, key, true, &ownerOk));
    EXPECT_EQ(enc.fileKey(), std::string((const char *)key, 16));
    EXPECT_FALSE(Decrypt::makeFileKey(2, 3, -5, &o, &u, nullptr, nullptr, spec.P, &id, nullptr, &pw,
                                      key, true, &ownerOk));
}

TEST(DecryptR6Hash, DependsOnEveryInput) {
    unsigned char base[64], other[64];
    // As long as a /U string, 48 bytes, because r6Hash() gets no length for it. The bytes after
    // the first three are zero.
    const char userKey[48] = {1, 2, 3};
    // Fills k with the input 0 to 31 and hashes it in place. The buffer is 64 bytes although input
    // and result take 32, since the rounds can produce SHA-512 digests of 64 bytes. Setting it up
    // again for each run keeps an earlier result from becoming input.
    auto run = [&](unsigned char *k, const char *pw, const char *uk) {
        memset(k, 0, 64);
        for (int i = 0; i < 32; ++i) {
            k[i] = (unsigned char)i;
        }
        Decrypt::r6Hash(k, 32, pw, (int)strlen(pw), uk);
    };
    run(base, "password", nullptr);
    run(other, "password", nullptr);
    EXPECT_EQ(0, memcmp(base, other, 32));
    // One changed letter at the end must change the result, which shows that the whole password is
    // hashed.
    run(other, "passwore", nullptr);
    EXPECT_NE(0, memcmp(base, other, 32));
    run(other, "password", userKey);
    EXPECT_NE(0, memcmp(base, other, 32));
}

}  // namespace
