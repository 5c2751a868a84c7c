// PdfEncryptor: the writing side of the Standard security handler, for
// tests.  It computes the /O, /U, /OE, /UE and /Perms entries of an
// encryption dictionary from two passwords, and encrypts string and stream
// data the way a PDF producer does, so that fixtures made with PdfWriter can
// be opened through the library's reader.
//
//   PdfEncryptionSpec spec;            // V 2 / R 3, 128-bit RC4 by default
//   spec.userPassword = "user";
//   spec.ownerPassword = "owner";
//   PdfEncryptor enc(spec);
//   PdfWriter w;
//   int n = w.reserve();
//   w.addObject(n, 0, PdfEncryptor::hexString(enc.encrypt(n, 0, "secret")));
//   enc.install(&w);                   // /Encrypt object and /ID in the trailer
//
// Everything is deterministic: the salts, IVs and (for AES-256) the file key
// are derived from the spec, so a fixture is the same on every run.  The
// hashes and ciphers are the library's primitives; the key-derivation steps
// are written out here again from the format's algorithms, so that a
// misreading in the reader's derivation shows up as a failure to open.
#ifndef VARN_TESTS_PDFENCRYPTOR_H
#define VARN_TESTS_PDFENCRYPTOR_H

#include <string>

namespace varntest {

class PdfWriter;

struct PdfEncryptionSpec {
    int V = 2;
    int R = 3;
    int keyBytes = 16;  // RC4 and AES-128 file key length; /Length is 8 times it
    std::string cfm;    // crypt filter method of V 4 and 5 ("V2", "AESV2", "AESV3")
    int cfLength = -1;  // the crypt filter's /Length: -1 = the key bytes, 0 = none
    std::string userPassword;
    std::string ownerPassword;  // "" = the user password, as producers do
    int P = -4;                 // permission flags
    bool encryptMetadata = true;
    bool writeEncryptMetadata = false;  // write /EncryptMetadata even when true
    std::string fileId = "varn-test-file-id";
    bool writePerms = true;  // revisions 5 and 6
    std::string extraDict;   // further encryption dictionary entries, verbatim
};

class PdfEncryptor {
  public:
    explicit PdfEncryptor(const PdfEncryptionSpec &spec);

    // The encryption dictionary, "<< /Filter /Standard ... >>".
    std::string encryptDict() const;
    // The trailer's /ID value.
    std::string idArray() const;
    // Adds the encryption dictionary as an object and points the trailer's
    // /Encrypt and /ID at it; returns its object number.
    int install(PdfWriter *writer) const;

    // The encrypted bytes of a string or stream of object (num, gen).
    std::string encrypt(int num, int gen, const std::string &plain) const;
    // bytes as a PDF hex string "<...>".
    static std::string hexString(const std::string &bytes);

    // Replaces the /Perms entry (raw bytes) or builds one from other flags.
    void setPerms(const std::string &raw) { perms_ = raw; }
    std::string makePerms(int flags, bool validMarker) const;

    const std::string &fileKey() const { return fileKey_; }
    const std::string &ownerKey() const { return o_; }
    const std::string &userKey() const { return u_; }
    const std::string &ownerEnc() const { return oe_; }
    const std::string &userEnc() const { return ue_; }
    const std::string &perms() const { return perms_; }
    bool isAES256() const { return spec_.R >= 5; }
    bool isAES128() const { return spec_.cfm == "AESV2"; }

  private:
    void computeRC4Keys();
    void computeAES256Keys();
    std::string rc4FileKey() const;
    std::string passwordHash(const std::string &password, const std::string &salt,
                             const std::string &userKey) const;

    PdfEncryptionSpec spec_;
    std::string fileKey_, o_, u_, oe_, ue_, perms_;
};

}  // namespace varntest

#endif
