/*
 * Derives the keys and password entries of a PDF encryption dictionary and encrypts object data
 * with them. The constructor does the whole derivation: revisions 5 and up go through
 * computeAES256Keys, lower ones through computeRC4Keys, and both leave a file key and the O and U
 * strings for the later calls to read. encryptDict turns those into dictionary text, install hands
 * that text to a PdfWriter, and encrypt applies the file key to one object's bytes. Order matters
 * inside the derivation, because later entries take earlier ones as input.
 */
#include "support/PdfEncryptor.h"

#include <cstdint>
#include <cstring>
#include <sstream>

#include "support/PdfWriter.h"
#include "pdf/Decrypt.h"

namespace varntest {

namespace {

// clang-format off
const unsigned char passwordPadding[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a
};
// clang-format on

const unsigned char *bytes(const std::string &s) {
    return (const unsigned char *)s.data();
}

std::string md5Of(const std::string &msg) {
    unsigned char digest[16];
    md5(bytes(msg), (int)msg.size(), digest);
    return std::string((const char *)digest, 16);
}

std::string sha2Of(const std::string &msg, int bits) {
    unsigned char hash[64];
    if (bits == 256) {
        sha256(bytes(msg), (int)msg.size(), hash);
    } else if (bits == 384) {
        sha384(bytes(msg), (int)msg.size(), hash);
    } else {
        // Any bits value other than 256 and 384 lands here. The 64-byte buffer fits this longest
        // digest, and the caller gets bits / 8 bytes of it.
        sha512(bytes(msg), (int)msg.size(), hash);
    }
    return std::string((const char *)hash, bits / 8);
}

// A fresh cipher state is set up per call, so the keystream starts over with the key. RC4 is its
// own inverse: the same call on the result gives the data back.
std::string rc4(const std::string &key, const std::string &data) {
    unsigned char state[256];
    unsigned char x = 0, y = 0;
    rc4InitKey(bytes(key), (int)key.size(), state);
    std::string out(data);
    for (char &c : out) {
        c = (char)rc4DecryptByte(state, &x, &y, (unsigned char)c);
    }
    return out;
}

std::string xorKey(const std::string &key, int value) {
    std::string out(key);
    for (char &c : out) {
        c = (char)(c ^ value);
    }
    return out;
}

// Brings a password to exactly 32 bytes: "user" is followed by the first 28 bytes of
// passwordPadding, an empty password becomes the whole table, and one of 32 bytes or more gets
// none of it.
std::string padded(const std::string &password) {
    std::string out = password.substr(0, 32);
    out.append((const char *)passwordPadding, 32 - out.size());
    return out;
}

// Low byte first, whatever the host's byte order: -4 gives FC FF FF FF.
std::string le32(int value) {
    uint32_t v = (uint32_t)value;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += (char)(v >> (8 * i));
    }
    return out;
}

// PKCS#7 padding to whole 16-byte blocks.
std::string padBlocks(const std::string &data) {
    // The count runs from 1 to 16: 20 bytes gain 12 bytes of value 12, while data that already
    // fills its blocks, or is empty, gains a full block of 16s. Without that extra block the
    // padding could not be told from data.
    size_t n = 16 - data.size() % 16;
    return data + std::string(n, (char)n);
}

// Does no padding: the loop takes whole blocks and leaves out a tail shorter than 16 bytes, so
// data must come padded or sized to a multiple of 16. The memcpy needs an iv of at least 16 bytes.
std::string aes128Cbc(const std::string &key, const std::string &iv, const std::string &data) {
    DecryptAESState st;
    aesKeyExpansion(&st, bytes(key), 16, false);
    memcpy(st.cbc, iv.data(), 16);
    std::string out;
    for (size_t i = 0; i + 16 <= data.size(); i += 16) {
        aesEncryptBlock(&st, bytes(data) + i);
        out.append((const char *)st.buf, 16);
    }
    return out;
}

std::string aes256Cbc(const std::string &key, const std::string &iv, const std::string &data) {
    DecryptAES256State st;
    aes256KeyExpansionForEncryption(&st, bytes(key));
    memcpy(st.cbc, iv.data(), 16);
    std::string out;
    for (size_t i = 0; i + 16 <= data.size(); i += 16) {
        aes256EncryptBlock(&st, bytes(data) + i);
        out.append((const char *)st.buf, 16);
    }
    return out;
}

// Deterministic "random" bytes for salts, IVs and keys.
std::string pseudoRandom(const std::string &seed, size_t n) {
    std::string out;
    for (int counter = 0; out.size() < n; ++counter) {
        out += sha2Of(seed + (char)counter, 256);
    }
    return out.substr(0, n);
}

}  // namespace

PdfEncryptor::PdfEncryptor(const PdfEncryptionSpec &spec) : spec_(spec) {
    if (isAES256()) {
        computeAES256Keys();
    } else {
        computeRC4Keys();
    }
}

//------------------------------------------------------------------------
// revisions 2 to 4
//------------------------------------------------------------------------

std::string PdfEncryptor::rc4FileKey() const {
    int n = spec_.R == 2 ? 5 : spec_.keyBytes;
    // o_ is part of the hashed input, so computeRC4Keys has to finish it, all RC4 passes included,
    // before calling this.
    std::string input = padded(spec_.userPassword) + o_ + le32(spec_.P) + spec_.fileId;
    if (spec_.R >= 4 && !spec_.encryptMetadata) {
        input += std::string(4, '\xff');
    }
    std::string key = md5Of(input);
    if (spec_.R >= 3) {
        for (int i = 0; i < 50; ++i) {
            // Just the first n bytes are hashed again. For a 5-byte key, feeding back all 16 would
            // end in a different key.
            key = md5Of(key.substr(0, n));
        }
    }
    return key.substr(0, n);
}

void PdfEncryptor::computeRC4Keys() {
    int n = spec_.R == 2 ? 5 : spec_.keyBytes;
    std::string owner = spec_.ownerPassword.empty() ? spec_.userPassword : spec_.ownerPassword;
    std::string ownerHash = md5Of(padded(owner));
    if (spec_.R >= 3) {
        for (int i = 0; i < 50; ++i) {
            ownerHash = md5Of(ownerHash.substr(0, n));
        }
    }
    std::string ownerKey = ownerHash.substr(0, n);
    o_ = rc4(ownerKey, padded(spec_.userPassword));
    if (spec_.R >= 3) {
        // With the pass above this makes twenty, the later ones using the owner key with its bytes
        // XORed with 1 to 19.
        for (int i = 1; i <= 19; ++i) {
            o_ = rc4(xorKey(ownerKey, i), o_);
        }
    }

    fileKey_ = rc4FileKey();
    if (spec_.R == 2) {
        u_ = rc4(fileKey_, std::string((const char *)passwordPadding, 32));
    } else {
        std::string check = md5Of(std::string((const char *)passwordPadding, 32) + spec_.fileId);
        check = rc4(fileKey_, check);
        for (int i = 1; i <= 19; ++i) {
            check = rc4(xorKey(fileKey_, i), check);
        }
        // The check value fills 16 of the 32 bytes of U. The format leaves the other 16 arbitrary,
        // so they are filled from the file ID.
        u_ = check + pseudoRandom("u-tail" + spec_.fileId, 16);
    }
}

//------------------------------------------------------------------------
// revisions 5 and 6
//------------------------------------------------------------------------

std::string PdfEncryptor::passwordHash(const std::string &password, const std::string &salt,
                                       const std::string &userKey) const {
    std::string pw = password.substr(0, 127);
    std::string k = sha2Of(pw + salt + userKey, 256);
    if (spec_.R == 5) {
        return k;
    }
    for (int round = 0;;) {
        std::string seq = pw + k + userKey;
        std::string k1;
        // Sixty-four copies make the length a multiple of 16 for every password length, so
        // aes128Cbc drops nothing.
        for (int i = 0; i < 64; ++i) {
            k1 += seq;
        }
        std::string e = aes128Cbc(k.substr(0, 16), k.substr(16, 16), k1);
        // 256 leaves 1 when divided by 3, so the byte sum has the same remainder as the 16 bytes
        // read as one big-endian number. It picks the next hash, which makes k 32, 48 or 64 bytes
        // long.
        int sum = 0;
        for (int i = 0; i < 16; ++i) {
            sum += (unsigned char)e[i];
        }
        static const int bits[3] = {256, 384, 512};
        k = sha2Of(e, bits[sum % 3]);
        ++round;
        // At least 64 rounds run; then the last byte of e must be at most 32 after round 64, 38
        // after round 70, and so on. A byte is at most 255, so round 287 ends the loop at the
        // latest.
        if (round >= 64 && (unsigned char)e.back() <= round - 32) {
            break;
        }
    }
    return k.substr(0, 32);
}

void PdfEncryptor::computeAES256Keys() {
    std::string seed = spec_.userPassword + "/" + spec_.ownerPassword;
    fileKey_ = pseudoRandom("file-key" + seed, 32);
    std::string zeroIV(16, '\0');

    std::string userValidation = pseudoRandom("uvs" + seed, 8);
    std::string userKeySalt = pseudoRandom("uks" + seed, 8);
    // 32 hash bytes and two 8-byte salts make 48. This has to be complete before the owner entries
    // below, whose hashes take all of u_ as input.
    u_ = passwordHash(spec_.userPassword, userValidation, "") + userValidation + userKeySalt;
    ue_ = aes256Cbc(passwordHash(spec_.userPassword, userKeySalt, ""), zeroIV, fileKey_);

    std::string owner = spec_.ownerPassword.empty() ? spec_.userPassword : spec_.ownerPassword;
    std::string ownerValidation = pseudoRandom("ovs" + seed, 8);
    std::string ownerKeySalt = pseudoRandom("oks" + seed, 8);
    o_ = passwordHash(owner, ownerValidation, u_) + ownerValidation + ownerKeySalt;
    oe_ = aes256Cbc(passwordHash(owner, ownerKeySalt, u_), zeroIV, fileKey_);

    perms_ = makePerms(spec_.P, true);
}

// The fields add up to one 16-byte block: 4 of flags, 4 of FF, the metadata letter, a 3-byte
// marker and 4 filler bytes. Passing false for validMarker gives a block that decrypts without the
// "adb" a reader looks for. fileKey_ must be set already.
std::string PdfEncryptor::makePerms(int flags, bool validMarker) const {
    std::string block = le32(flags) + std::string(4, '\xff');
    block += spec_.encryptMetadata ? 'T' : 'F';
    block += validMarker ? "adb" : "xyz";
    block += pseudoRandom("perms", 4);
    // A single block with a zero IV is plain AES, as the format asks.
    return aes256Cbc(fileKey_, std::string(16, '\0'), block);
}

//------------------------------------------------------------------------
// output
//------------------------------------------------------------------------

std::string PdfEncryptor::hexString(const std::string &data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

std::string PdfEncryptor::encryptDict() const {
    std::ostringstream d;
    d << "<< /Filter /Standard /V " << spec_.V << " /R " << spec_.R;
    if (isAES256()) {
        d << " /Length 256";
    } else if (spec_.R != 2 || spec_.V != 1) {
        d << " /Length " << spec_.keyBytes * 8;
    }
    d << " /P " << spec_.P << " /O " << hexString(o_) << " /U " << hexString(u_);
    if (isAES256()) {
        d << " /OE " << hexString(oe_) << " /UE " << hexString(ue_);
        if (spec_.writePerms) {
            d << " /Perms " << hexString(perms_);
        }
    }
    if (!spec_.cfm.empty()) {
        // A negative cfLength selects the default, 32 for AESV3 and keyBytes otherwise; 0 leaves
        // the filter's /Length out.
        int cfLength = spec_.cfLength >= 0    ? spec_.cfLength
                       : spec_.cfm == "AESV3" ? 32
                                              : spec_.keyBytes;
        d << " /CF << /StdCF << /CFM /" << spec_.cfm << " /AuthEvent /DocOpen";
        if (cfLength > 0) {
            d << " /Length " << cfLength;
        }
        d << " >> >> /StmF /StdCF /StrF /StdCF";
    }
    if (!spec_.encryptMetadata || spec_.writeEncryptMetadata) {
        d << " /EncryptMetadata " << (spec_.encryptMetadata ? "true" : "false");
    }
    if (!spec_.extraDict.empty()) {
        d << " " << spec_.extraDict;
    }
    d << " >>";
    return d.str();
}

std::string PdfEncryptor::idArray() const {
    return "[" + hexString(spec_.fileId) + " " + hexString(spec_.fileId) + "]";
}

// The dictionary text is fixed at this call, so a setPerms made afterwards does not reach the
// object added here.
int PdfEncryptor::install(PdfWriter *writer) const {
    int num = writer->addObject(encryptDict());
    writer->trailer().encrypt = std::to_string(num) + " 0 R";
    writer->trailer().id = idArray();
    return num;
}

std::string PdfEncryptor::encrypt(int num, int gen, const std::string &plain) const {
    // The IV depends on object number and generation alone, so equal plaintexts within one object
    // encrypt alike. The AES branches put it in front of the ciphertext; the RC4 branch does not
    // use it.
    std::string iv = pseudoRandom("iv" + std::to_string(num) + "/" + std::to_string(gen), 16);
    if (isAES256()) {
        return iv + aes256Cbc(fileKey_, iv, padBlocks(plain));
    }
    std::string objKey = fileKey_;
    // The key is extended by three bytes of the number and two of the generation, low byte first:
    // object 258, generation 0 adds 02 01 00 00 00.
    objKey += (char)(num & 0xff);
    objKey += (char)((num >> 8) & 0xff);
    objKey += (char)((num >> 16) & 0xff);
    objKey += (char)(gen & 0xff);
    objKey += (char)((gen >> 8) & 0xff);
    if (isAES128()) {
        objKey += "sAlT";
        return iv + aes128Cbc(md5Of(objKey), iv, padBlocks(plain));
    }
    // RC4 takes five bytes more than the file key, up to the 16 that MD5 yields: a 5-byte file key
    // gives 10, a 16-byte one stays at 16.
    size_t n = fileKey_.size() + 5 < 16 ? fileKey_.size() + 5 : 16;
    return rc4(md5Of(objKey).substr(0, n), plain);
}

}  // namespace varntest
