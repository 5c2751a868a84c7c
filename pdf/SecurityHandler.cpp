/*
 * Works out from an encryption dictionary how a document is encrypted and derives its file key.
 * make() picks the handler by the Filter name; the StandardSecurityHandler constructor then
 * validates the entries, lets the crypt filters replace version, revision and cipher, and sets ok
 * only for a combination it supports. checkEncryption() drives authorize() afterwards, first with
 * the passwords it was given and then with those the core supplies. For an encrypted document,
 * success leaves the key in fileKey and the permissions in permFlags.
 */
#include "pdf/SecurityHandler.h"

#include <cstring>

#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"

// The document class may not be part of the build yet; without it a handler
// is made through the overload that takes the trailer and viewer directly.
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"

//------------------------------------------------------------------------
// PDFCore
//------------------------------------------------------------------------

GString *PDFCore::getPassword() {
    return nullptr;
}

//------------------------------------------------------------------------
// SecurityHandler
//------------------------------------------------------------------------

SecurityHandler *SecurityHandler::make(PDFDoc *docA, Object *encryptDictA) {
    // Without a document both stay null: the handler then has no file ID to read and nobody to ask
    // for a password.
    Object *trailerDict = nullptr;
    PDFCore *core = nullptr;
    if (docA) {
        trailerDict = docA->getXRef()->getTrailerDict();
        core = docA->getCore();
    }
    return make(docA, encryptDictA, trailerDict, core);
}

SecurityHandler *SecurityHandler::make(PDFDoc *docA, Object *encryptDictA, Object *trailerDictA,
                                       PDFCore *coreA) {
    Object filterObj;
    if (encryptDictA && encryptDictA->isDict()) {
        encryptDictA->getDict()->lookup("Filter", &filterObj, 0);
    } else {
        // A missing dictionary is treated like a missing Filter entry and ends in the last error
        // below, with a null result.
        filterObj.initNull();
    }
    SecurityHandler *handler = nullptr;
    if (filterObj.isName("Standard")) {
        // The handler is returned even when its constructor rejected the entries; ok is then false
        // and authorize() refuses every attempt.
        handler = new StandardSecurityHandler(docA, encryptDictA, trailerDictA, coreA);
    } else if (filterObj.isName()) {
        error(errSyntaxError, -1, "Couldn't find the '{0:s}' security handler",
              filterObj.getName());
    } else {
        error(errSyntaxError, -1, "Missing or invalid 'Filter' entry in encryption dictionary");
    }
    filterObj.free();
    return handler;
}

SecurityHandler::SecurityHandler(PDFDoc *docA) : doc(docA) {}

SecurityHandler::~SecurityHandler() {}

// Tries the given passwords once and then up to three sets from getAuthData(), so authorize() runs
// at most four times. With no password given, the first attempt passes null, which is enough for a
// document whose filters are Identity.
int SecurityHandler::checkEncryption(GString *ownerPassword, GString *userPassword) {
    int authorized;
    if (ownerPassword || userPassword) {
        void *authData = makeAuthData(ownerPassword, userPassword);
        authorized = authorize(authData);
        freeAuthData(authData);
    } else {
        authorized = authorize(nullptr);
    }
    for (int tries = 0; !authorized && tries < 3; ++tries) {
        void *authData = getAuthData();
        // Null ends the retries at once: there is no core, or the core returned no password.
        if (!authData) {
            break;
        }
        authorized = authorize(authData);
        freeAuthData(authData);
    }
    if (!authorized) {
        error(errCommandLineError, -1, "Incorrect password");
    }
    return authorized;
}

//------------------------------------------------------------------------
// StandardSecurityHandler
//------------------------------------------------------------------------

namespace {

// The passwords of one attempt. The base class handles them only as a void pointer, so
// freeAuthData() has to be the one to release them.
struct StandardAuthData {
    GString *ownerPassword;  // owned, may be null
    GString *userPassword;   // owned, may be null
};

// The entries of an encryption dictionary, freed together.
struct EncryptEntries {
    Object version, revision, length, ownerKey, userKey, ownerEnc, userEnc, permissions, perms;

    // The handler's constructor returns early in several places, and the destructor frees the
    // entries on each of these paths. Strings needed later must therefore be copied out.
    explicit EncryptEntries(Dict *dict) {
        dict->lookup("V", &version, 0);
        dict->lookup("R", &revision, 0);
        dict->lookup("Length", &length, 0);
        dict->lookup("O", &ownerKey, 0);
        dict->lookup("U", &userKey, 0);
        dict->lookup("OE", &ownerEnc, 0);
        dict->lookup("UE", &userEnc, 0);
        dict->lookup("P", &permissions, 0);
        dict->lookup("Perms", &perms, 0);
    }

    ~EncryptEntries() {
        version.free();
        revision.free();
        length.free();
        ownerKey.free();
        userKey.free();
        ownerEnc.free();
        userEnc.free();
        permissions.free();
        perms.free();
    }

    EncryptEntries(const EncryptEntries &) = delete;
    EncryptEntries &operator=(const EncryptEntries &) = delete;
};

}  // namespace

StandardSecurityHandler::StandardSecurityHandler(PDFDoc *docA, Object *encryptDictA,
                                                 Object *trailerDictA, PDFCore *coreA)
    : SecurityHandler(docA),
      core(coreA),
      permissions(0),
      permFlags(0),
      ownerPasswordOk(false),
      fileKeyLength(0),
      encVersion(0),
      encRevision(0),
      encAlgorithm(cryptRC4),
      encryptMetadata(true),
      ownerKey(nullptr),
      userKey(nullptr),
      ownerEnc(nullptr),
      userEnc(nullptr),
      perms(nullptr),
      fileID(nullptr),
      ok(false) {
    memset(fileKey, 0, sizeof(fileKey));
    if (!encryptDictA || !encryptDictA->isDict()) {
        error(errSyntaxError, -1, "Invalid encryption parameters");
        return;
    }
    Dict *encDict = encryptDictA->getDict();
    EncryptEntries e(encDict);
    // Only these five entries are required of every document. OE and UE are demanded later, by
    // checkKeyStrings(), for revisions 5 and 6, and Perms may be absent.
    if (!e.version.isInteger() || !e.revision.isInteger() || !e.permissions.isInteger() ||
        !e.ownerKey.isString() || !e.userKey.isString()) {
        error(errSyntaxError, -1, "Invalid encryption parameters");
        return;
    }
    encVersion = e.version.getInteger();
    encRevision = e.revision.getInteger();
    // Length counts bits here: 128 gives 16 bytes. Revision 2 ignores the entry and, like a
    // missing Length, gets 5 bytes (40 bits).
    if (encRevision == 2) {
        fileKeyLength = 5;
    } else {
        fileKeyLength = e.length.isInteger() ? e.length.getInteger() / 8 : 5;
    }

    // This has to come before the checks below, which go by the version and revision it may
    // replace: 4/4 with an AESV2 filter continues as 2/3. When no known filter is found, version 4
    // stays 4 and ends in the unsupported branch at the bottom.
    if ((encVersion == 4 || encVersion == 5) &&
        (encRevision == 4 || encRevision == 5 || encRevision == 6)) {
        if (!readCryptFilters(encDict)) {
            // Identity filters: strings and streams are stored as they are.
            ok = true;
            return;
        }
    }

    if (!checkKeyStrings(&e.ownerKey, &e.userKey, &e.ownerEnc, &e.userEnc)) {
        return;
    }

    permissions = permFlags = e.permissions.getInteger();
    ownerKey = new GString(e.ownerKey.getString());
    userKey = new GString(e.userKey.getString());
    if (encRevision < 5) {
        // A 30-byte string gets two zero bytes. Longer strings are kept whole.
        while (ownerKey->getLength() < 32) {
            ownerKey->append((char)0);
        }
        while (userKey->getLength() < 32) {
            userKey->append((char)0);
        }
    }

    if (encVersion == 1 || encVersion == 2) {
        if (encRevision != 2 && encRevision != 3) {
            error(errUnimplementedFeature, -1,
                  "Unsupported version/revision ({0:d}/{1:d}) of Standard security handler",
                  encVersion, encRevision);
            return;
        }
        readFileID(trailerDictA);
        // Catches whatever length the dictionary or the crypt filter gave: a crypt filter Length
        // of 128, taken as bytes, is out of range and becomes 16.
        if (fileKeyLength < 1 || fileKeyLength > 16) {
            fileKeyLength = 16;
        }
        ok = true;
    } else if (encVersion == 5 && (encRevision == 5 || encRevision == 6)) {
        // checkKeyStrings() has already established that both are 32-byte strings, so their type
        // is not tested again. Perms has not been checked, hence the test below.
        ownerEnc = new GString(e.ownerEnc.getString());
        userEnc = new GString(e.userEnc.getString());
        if (e.perms.isString()) {
            perms = new GString(e.perms.getString());
        }
        // Left empty, since the ID is read only for versions 1 and 2, but makeFileKey() is still
        // handed an object.
        fileID = new GString();
        // These revisions derive a 32-byte key for AES-256 whatever the crypt
        // filters say: any other cipher would only produce garbage.
        encAlgorithm = cryptAES256;
        fileKeyLength = 32;
        ok = true;
    } else {
        error(errUnimplementedFeature, -1,
              "Unsupported version/revision ({0:d}/{1:d}) of Standard security handler", encVersion,
              encRevision);
    }
}

StandardSecurityHandler::~StandardSecurityHandler() {
    delete ownerKey;
    delete userKey;
    delete ownerEnc;
    delete userEnc;
    delete perms;
    delete fileID;
}

// Returns false only when streams and strings both use Identity. In every other case it returns
// true, even if no filter could be read and the fields are unchanged.
int StandardSecurityHandler::readCryptFilters(Dict *encDict) {
    Object cfObj, stmFObj, strFObj;
    encDict->lookup("CF", &cfObj, 0);
    encDict->lookup("StmF", &stmFObj, 0);
    encDict->lookup("StrF", &strFObj, 0);
    int encrypted = true;
    // The handler holds a single cipher and key length, so the filters are used only when streams
    // and strings name the same one.
    if (cfObj.isDict() && stmFObj.isName() && strFObj.isName() &&
        !strcmp(stmFObj.getName(), strFObj.getName())) {
        if (stmFObj.isName("Identity")) {
            encVersion = encRevision = -1;
            encrypted = false;
        } else {
            Object filterObj;
            cfObj.getDict()->lookup(stmFObj.getName(), &filterObj, 0);
            if (filterObj.isDict()) {
                readCryptFilter(filterObj.getDict());
            }
            filterObj.free();
            // A missing or non-boolean entry keeps the default of true. The value is passed to
            // makeFileKey() along with the passwords.
            Object metadataObj;
            encDict->lookup("EncryptMetadata", &metadataObj, 0);
            if (metadataObj.isBoolean()) {
                encryptMetadata = metadataObj.getBoolean();
            }
            metadataObj.free();
        }
    }
    cfObj.free();
    stmFObj.free();
    strFObj.free();
    return encrypted;
}

// Translates the filter's method into a version and revision that the constructor handles. V2 and
// AESV2 both become 2/3 and differ only in encAlgorithm; an unknown method changes nothing.
void StandardSecurityHandler::readCryptFilter(Dict *filterDict) {
    Object cfmObj;
    filterDict->lookup("CFM", &cfmObj, 0);
    if (cfmObj.isName("V2") || cfmObj.isName("AESV2")) {
        Object lengthObj;
        filterDict->lookup("Length", &lengthObj, 0);
        // Taken as a byte count, unlike the Length of the encryption dictionary, which is divided
        // by 8.
        if (lengthObj.isInteger()) {
            fileKeyLength = lengthObj.getInteger();
        }
        lengthObj.free();
        encVersion = 2;
        encRevision = 3;
        encAlgorithm = cfmObj.isName("AESV2") ? cryptAES128 : cryptRC4;
    } else if (cfmObj.isName("AESV3")) {
        encVersion = 5;
        // Only revisions 5 and 6 lead to the AES-256 branch of the constructor, so any other one,
        // such as 4, is raised to 6.
        if (encRevision != 5 && encRevision != 6) {
            encRevision = 6;
        }
        encAlgorithm = cryptAES256;
        fileKeyLength = 32;
    }
    cfmObj.free();
}

int StandardSecurityHandler::checkKeyStrings(Object *ownerKeyObj, Object *userKeyObj,
                                             Object *ownerEncObj, Object *userEncObj) {
    if (encRevision <= 4) {
        // A wrong length is reported but does not stop the document from opening, as the
        // constructor pads short strings afterwards.
        if (ownerKeyObj->getString()->getLength() != 32 ||
            userKeyObj->getString()->getLength() != 32) {
            error(errSyntaxError, -1, "Invalid encryption key length");
        }
        return true;
    }
    if (encRevision == 5 || encRevision == 6) {
        // O and U may be longer than 48 bytes, but OE and UE must be exactly 32. Failure here
        // leaves ok false.
        if (ownerKeyObj->getString()->getLength() < 48 ||
            userKeyObj->getString()->getLength() < 48 || !ownerEncObj->isString() ||
            ownerEncObj->getString()->getLength() != 32 || !userEncObj->isString() ||
            userEncObj->getString()->getLength() != 32) {
            error(errSyntaxError, -1, "Invalid encryption key length");
            return false;
        }
    }
    return true;
}

// Keeps the first string of the ID array. Whatever is missing or of the wrong type, fileID is
// non-null on return.
void StandardSecurityHandler::readFileID(Object *trailerDict) {
    if (trailerDict && trailerDict->isDict()) {
        Object idObj;
        trailerDict->getDict()->lookup("ID", &idObj, 0);
        if (idObj.isArray() && idObj.getArray()->getLength() > 0) {
            Object firstObj;
            idObj.getArray()->get(0, &firstObj, 0);
            if (firstObj.isString()) {
                fileID = new GString(firstObj.getString());
            }
            firstObj.free();
        }
        idObj.free();
    }
    if (!fileID) {
        fileID = new GString();
    }
}

// Copies the passwords, so the caller keeps its own and freeAuthData() can delete these.
void *StandardSecurityHandler::makeAuthData(GString *ownerPassword, GString *userPassword) {
    StandardAuthData *authData = new StandardAuthData;
    authData->ownerPassword = ownerPassword ? new GString(ownerPassword) : nullptr;
    authData->userPassword = userPassword ? new GString(userPassword) : nullptr;
    return authData;
}

void *StandardSecurityHandler::getAuthData() {
    if (!core) {
        return nullptr;
    }
    GString *password = core->getPassword();
    if (!password) {
        return nullptr;
    }
    StandardAuthData *authData = new StandardAuthData;
    // Takes over the string the core returned. The same password is tried as owner and as user
    // password, and the second field needs its own copy because freeAuthData() deletes both.
    authData->ownerPassword = password;
    authData->userPassword = new GString(password);
    return authData;
}

void StandardSecurityHandler::freeAuthData(void *authData) {
    if (!authData) {
        return;
    }
    StandardAuthData *data = (StandardAuthData *)authData;
    delete data->ownerPassword;
    delete data->userPassword;
    delete data;
}

int StandardSecurityHandler::authorize(void *authData) {
    if (!ok) {
        return false;
    }
    // Must precede the key derivation: for Identity filters the constructor returned before
    // ownerKey and userKey were made, so they are still null.
    if (isUnencrypted()) {
        return true;
    }
    GString *ownerPassword = nullptr, *userPassword = nullptr;
    if (authData) {
        ownerPassword = ((StandardAuthData *)authData)->ownerPassword;
        userPassword = ((StandardAuthData *)authData)->userPassword;
    }
    if (!Decrypt::makeFileKey(encVersion, encRevision, fileKeyLength, ownerKey, userKey, ownerEnc,
                              userEnc, permissions, fileID, ownerPassword, userPassword, fileKey,
                              encryptMetadata, &ownerPasswordOk)) {
        return false;
    }
    // Perms is decrypted with the file key, so this can only follow a successful makeFileKey().
    if (encRevision == 5 || encRevision == 6) {
        applyPermsEntry();
    }
    return true;
}

void StandardSecurityHandler::applyPermsEntry() {
    // The P value is the starting point, and each early return below leaves it in force.
    permFlags = permissions;
    if (!perms || perms->getLength() < 16) {
        return;
    }
    // One block, no chaining: a zero IV turns the CBC step into plain AES.
    DecryptAES256State st;
    aes256KeyExpansion(&st, fileKey);
    memset(st.cbc, 0, sizeof(st.cbc));
    aes256DecryptBlock(&st, (const unsigned char *)perms->getChars(), false);
    const unsigned char *p = st.buf;
    // These three letters show that the block decrypted properly; without them its permission bits
    // mean nothing and are ignored.
    if (p[9] != 'a' || p[10] != 'd' || p[11] != 'b') {
        return;
    }
    // The lowest byte comes first: FC FF FF FF gives 0xFFFFFFFC, which is -4 as an int. The bytes
    // are widened to unsigned so that the shift by 24 cannot run into a sign bit.
    int flags = (int)((unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) |
                      ((unsigned int)p[3] << 24));
    if (flags != permissions) {
        error(errSyntaxWarning, -1,
              "Permissions in the encryption dictionary's 'P' entry differ from its 'Perms' "
              "entry; using 'Perms'");
        permFlags = flags;
    }
}
