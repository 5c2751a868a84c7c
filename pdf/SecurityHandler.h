// Security handlers: they read a document's /Encrypt dictionary, check the
// passwords the caller gave and derive the file key that the cross-reference
// table then decrypts every string and stream with.  Only the Standard
// handler of the PDF format exists.
#ifndef VARN_SECURITYHANDLER_H
#define VARN_SECURITYHANDLER_H

#include "pdf/Decrypt.h"
#include "pdf/Object.h"

class Dict;
class GString;
class PDFDoc;

//------------------------------------------------------------------------
// PDFCore
//------------------------------------------------------------------------

// The viewer a document may belong to; the handler asks it for a password
// when the ones it was given do not open the document.  The library itself
// never has one.
class PDFCore {
  public:
    virtual ~PDFCore() {}

    // A new string typed in by the user, or null when there is none.
    virtual GString *getPassword();
};

//------------------------------------------------------------------------
// SecurityHandler
//------------------------------------------------------------------------

class SecurityHandler {
  public:
    // A new handler for the encryption dictionary of docA, or null when no
    // handler takes it (reported).  The trailer (for /ID) and the viewer core
    // come from the document.
    static SecurityHandler *make(PDFDoc *docA, Object *encryptDictA);

    // The same with the trailer dictionary and the viewer core given
    // directly, for callers that have no document yet; either may be null.
    static SecurityHandler *make(PDFDoc *docA, Object *encryptDictA, Object *trailerDictA,
                                 PDFCore *coreA);

    SecurityHandler(PDFDoc *docA);
    virtual ~SecurityHandler();

    SecurityHandler(const SecurityHandler &) = delete;
    SecurityHandler &operator=(const SecurityHandler &) = delete;

    // True when the document needs no decryption after all.
    virtual int isUnencrypted() { return false; }

    // Tries the passwords (either may be null), then asks the viewer up to
    // three times.  True when a file key was derived; otherwise reports
    // "Incorrect password".
    int checkEncryption(GString *ownerPassword, GString *userPassword);

    // Authorisation data: made from two passwords, or asked from the viewer
    // (null when there is none), and freed by the handler that made it.
    virtual void *makeAuthData(GString *ownerPassword, GString *userPassword) = 0;
    virtual void *getAuthData() = 0;
    virtual void freeAuthData(void *authData) = 0;

    // True when authData (null: no passwords) opens the document.
    virtual int authorize(void *authData) = 0;

    // The results of the last successful authorisation.
    virtual int getPermissionFlags() = 0;
    virtual int getOwnerPasswordOk() = 0;
    virtual unsigned char *getFileKey() = 0;
    virtual int getFileKeyLength() = 0;
    virtual int getEncVersion() = 0;
    virtual CryptAlgorithm getEncAlgorithm() = 0;

  protected:
    PDFDoc *doc;  // not owned
};

//------------------------------------------------------------------------
// StandardSecurityHandler
//------------------------------------------------------------------------

class StandardSecurityHandler : public SecurityHandler {
  public:
    // Reads the encryption dictionary (and /ID from trailerDict, which may be
    // null); isOk tells whether a key can be derived from it.
    StandardSecurityHandler(PDFDoc *docA, Object *encryptDictA, Object *trailerDictA,
                            PDFCore *coreA);
    ~StandardSecurityHandler() override;

    int isUnencrypted() override { return encVersion == -1 && encRevision == -1; }
    void *makeAuthData(GString *ownerPassword, GString *userPassword) override;
    void *getAuthData() override;
    void freeAuthData(void *authData) override;
    int authorize(void *authData) override;
    int getPermissionFlags() override { return permFlags; }
    int getOwnerPasswordOk() override { return ownerPasswordOk; }
    unsigned char *getFileKey() override { return fileKey; }
    int getFileKeyLength() override { return fileKeyLength; }
    int getEncVersion() override { return encVersion; }
    CryptAlgorithm getEncAlgorithm() override { return encAlgorithm; }

    int isOk() { return ok; }
    int getEncRevision() { return encRevision; }
    int getEncryptMetadata() { return encryptMetadata; }

  private:
    // Version 4 and 5 crypt filters; false when they say Identity (nothing
    // is encrypted).
    int readCryptFilters(Dict *encDict);
    void readCryptFilter(Dict *filterDict);
    // False when the O, U, OE and UE strings cannot serve the revision.
    int checkKeyStrings(Object *ownerKeyObj, Object *userKeyObj, Object *ownerEncObj,
                        Object *userEncObj);
    void readFileID(Object *trailerDict);
    // Revisions 5 and 6 repeat the permissions, encrypted with the file key,
    // in /Perms; a valid copy that differs from /P is the one in force.
    void applyPermsEntry();

    PDFCore *core;    // not owned, may be null
    int permissions;  // the /P value, as the key derivation needs it
    int permFlags;    // the flags reported
    int ownerPasswordOk;
    unsigned char fileKey[32];
    int fileKeyLength;
    int encVersion;
    int encRevision;
    CryptAlgorithm encAlgorithm;
    int encryptMetadata;
    GString *ownerKey, *userKey;  // /O and /U
    GString *ownerEnc, *userEnc;  // /OE and /UE (revisions 5 and 6)
    GString *perms;               // /Perms (revisions 5 and 6), may be null
    GString *fileID;
    int ok;
};

#endif
