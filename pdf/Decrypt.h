// Hashes and ciphers of encrypted documents (MD5, SHA-2, AES in CBC mode,
// RC4), written over small caller-owned state records, and DecryptStream,
// which decrypts the bytes of one string or stream with its per-object key.
#ifndef VARN_DECRYPT_H
#define VARN_DECRYPT_H

#include <cstdint>

#include "pdf/Stream.h"

// The cipher of an encrypted document.
enum CryptAlgorithm {
    cryptRC4,     // 0
    cryptAES128,  // 1: AES-128, CBC
    cryptAES256   // 2: AES-256, CBC
};

//------------------------------------------------------------------------
// MD5
//------------------------------------------------------------------------

struct MD5State {
    // Chaining words; 32 bits of each slot are used.
    unsigned long long a, b, c, d;
    unsigned char buf[64];
    int bufLen;
    // Kept in 64 bits so that the length folded into the padding is right
    // even for a message whose byte count passes what an int holds.
    unsigned long long msgLen;
    unsigned char digest[16];
};

void md5Start(MD5State *state);
// A length of zero or less appends nothing.
void md5Append(MD5State *state, const unsigned char *data, int dataLen);
// Pads, processes the last block and stores the digest in state->digest.
void md5Finish(MD5State *state);
// One-shot digest; msg and digest may overlap.  A negative length does nothing.
void md5(const unsigned char *msg, int msgLen, unsigned char *digest);

//------------------------------------------------------------------------
// SHA-2
//------------------------------------------------------------------------

// One-shot digests; msg and hash may overlap.  A negative length does nothing.
void sha256(const unsigned char *msg, int msgLen, unsigned char *hash);
void sha384(const unsigned char *msg, int msgLen, unsigned char *hash);
void sha512(const unsigned char *msg, int msgLen, unsigned char *hash);

//------------------------------------------------------------------------
// AES (CBC)
//------------------------------------------------------------------------

struct DecryptAESState {
    unsigned int w[44];  // round keys
    unsigned char state[16];
    unsigned char cbc[16];  // previous ciphertext block, or the IV
    unsigned char buf[16];  // output block
    int bufIdx;             // next output byte; 16 when the block is used up
};

struct DecryptAES256State {
    unsigned int w[60];
    unsigned char state[16];
    unsigned char cbc[16];
    unsigned char buf[16];
    int bufIdx;
};

// AES-128 key schedule from the first 16 bytes of key (keyLength is not
// used).  With forDecryption the inner round keys are put into the form the
// inverse cipher needs.
void aesKeyExpansion(DecryptAESState *s, const unsigned char *key, int keyLength,
                     int forDecryption);
// One CBC encryption step: buf = AES(in ^ cbc); cbc = buf.  Needs the key
// schedule in its encryption form.
void aesEncryptBlock(DecryptAESState *s, const unsigned char *in);
// One CBC decryption step: buf = AES^-1(in) ^ cbc; cbc = in; bufIdx = 0.
// With last set the padding is removed: the bytes left to deliver are moved
// to the end of buf and bufIdx points at the first of them (16 when a bad
// padding byte leaves nothing).
void aesDecryptBlock(DecryptAESState *s, const unsigned char *in, int last);

// AES-256 key schedule from 32 key bytes, always in the decryption form.
void aes256KeyExpansion(DecryptAES256State *s, const unsigned char *objKey);
void aes256DecryptBlock(DecryptAES256State *s, const unsigned char *in, int last);

// AES-256 key schedule in the encryption form, for aes256EncryptBlock.  The
// reader never encrypts; writers of encrypted test documents do.
void aes256KeyExpansionForEncryption(DecryptAES256State *s, const unsigned char *key);
// One CBC encryption step: buf = AES(in ^ cbc); cbc = buf.
void aes256EncryptBlock(DecryptAES256State *s, const unsigned char *in);

//------------------------------------------------------------------------
// RC4
//------------------------------------------------------------------------

void rc4InitKey(const unsigned char *key, int keyLen, unsigned char *state);
// Encryption and decryption are the same operation.
unsigned char rc4DecryptByte(unsigned char *state, unsigned char *x, unsigned char *y,
                             unsigned char c);

//------------------------------------------------------------------------
// Decrypt: file-key derivation of the standard security handler
//------------------------------------------------------------------------

class GString;

class Decrypt {
  public:
    // Derives the file key from the owner or the user password and checks it
    // against the document's O and U entries.  On success the key is in
    // fileKey (keyLength bytes; 32 for revisions 5 and 6, so fileKey needs
    // room for 32) and *ownerPasswordOk tells whether the owner password was
    // the one that matched.  A null owner password is not tried; a null user
    // password is the empty one.  OE and UE are used by revisions 5 and 6
    // only.
    static int makeFileKey(int encVersion, int encRevision, int keyLength, GString *ownerKey,
                           GString *userKey, GString *ownerEnc, GString *userEnc, int permissions,
                           GString *fileID, GString *ownerPassword, GString *userPassword,
                           unsigned char *fileKey, int encryptMetadata, int *ownerPasswordOk);

    // The user-password test of revisions 2 to 4: true when userPassword
    // (null: the empty password) opens the document, with its key in fileKey.
    static int makeFileKey2(int encVersion, int encRevision, int keyLength, GString *ownerKey,
                            GString *userKey, int permissions, GString *fileID,
                            GString *userPassword, unsigned char *fileKey, int encryptMetadata);

    // The iterated hash of revision 6.  key holds keyLength input bytes and
    // needs room for 64: the result replaces it, and callers use its first 32
    // bytes.  userKey, when not null, is the 48-byte U entry.
    static void r6Hash(unsigned char *key, int keyLength, const char *password, int passwordLength,
                       const char *userKey);

  private:
    // Revisions 5 and 6 (AES-256).
    static int makeFileKeyAES256(int encRevision, GString *ownerKey, GString *userKey,
                                 GString *ownerEnc, GString *userEnc, GString *ownerPassword,
                                 GString *userPassword, unsigned char *fileKey,
                                 int *ownerPasswordOk);
};

//------------------------------------------------------------------------
// DecryptStream
//------------------------------------------------------------------------

class DecryptStream : public FilterStream {
  public:
    // Takes str over.  keyLength is the number of bytes of fileKey in use;
    // values outside 0..32 are clamped into that range.
    DecryptStream(Stream *strA, const unsigned char *fileKeyA, CryptAlgorithm algoA, int keyLengthA,
                  int objNumA, int objGenA);

    Stream *copy() override;
    StreamKind getKind() override { return streamOther; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    // Readers of undecoded data must see the decrypted bytes.
    Stream *getUndecodedStream() override { return this; }

    const unsigned char *getObjKey() const { return objKey; }
    int getObjKeyLength() const { return objKeyLength; }

  private:
    void computeObjKey();
    // Decrypts the next AES block into the output buffer; false at the end.
    bool fillAESBuf();

    unsigned char fileKey[32];
    CryptAlgorithm algo;
    int keyLength;
    int objNum, objGen;
    int objKeyLength;
    unsigned char objKey[32 + 9];  // room for the salt appended before hashing

    union {
        struct {
            unsigned char state[256];
            unsigned char x, y;
            int buf;  // look-ahead byte, -1 when empty
        } rc4;
        DecryptAESState aes;
        DecryptAES256State aes256;
    } cipher;
};

#endif
