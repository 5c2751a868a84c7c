/*
 * Checks the hash functions, the AES and RC4 routines and DecryptStream, against known vectors and
 * against ciphertext built here. The block and byte routines work on caller-held state, which
 * needs a key setup first and, for CBC, a chaining block. The stream tests build on them: helpers
 * derive the object key from the file key, object number and generation, encrypt a known text with
 * it, and StreamData serves the bytes through a MemStream. After reset(), DecryptStream must give
 * back the text without IV and padding.
 */
#include "pdf/Decrypt.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "pdf/Object.h"

#include "support/TestDocs.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Takes the digits in pairs, so a last odd digit is dropped: "abc" gives the single byte 0xab.
// std::stoi throws if a pair does not start with a number, so a mistyped vector stops the test.
Bytes fromHex(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Writes the high four bits first and keeps leading zeros, so 0x0f becomes "0f". The digits are
// lower case, and expected strings must be too, because they are compared as text.
std::string toHex(const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string toHex(const Bytes &b) {
    return toHex(b.data(), b.size());
}

Bytes bytesOf(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// Hashes in one call, which makes it the reference for the incremental and in-place tests as well.
std::string md5Hex(const std::string &msg) {
    unsigned char digest[16];
    md5((const unsigned char *)msg.data(), (int)msg.size(), digest);
    return toHex(digest, 16);
}

//------------------------------------------------------------------------
// hashes
//------------------------------------------------------------------------

struct HashCase {
    std::string msg;
    const char *digest;
};

// These are 56 characters. With the 0x80 byte and the 8-byte length the padded message needs 65
// bytes, one more than a 64-byte SHA-256 block holds.
const std::string sha2TwoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// These are 112 characters. SHA-384 and SHA-512 use 128-byte blocks and a 16-byte length, so 112 +
// 1 + 16 = 129 bytes again spill into a second block.
const std::string sha512TwoBlock =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rsmnopqrstnopqrstu";

TEST(DecryptTest, Md5MatchesRfc1321Suite) {
    const HashCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const HashCase &tc : cases) {
        EXPECT_EQ(md5Hex(tc.msg), tc.digest) << '"' << tc.msg << '"';
    }
}

TEST(DecryptTest, Md5IncrementalAppendMatchesOneShot) {
    std::string msg;
    // The bytes step by 7 modulo 256 and repeat only after 256 of them, so neighbouring 64-byte
    // blocks differ and a block that is lost or hashed out of order changes the digest.
    for (int i = 0; i < 1000; ++i) {
        msg += (char)(i * 7 + 3);
    }
    // Chunk sizes that straddle the 64-byte block boundary in different ways.
    for (int chunk : {1, 7, 63, 64, 65, 200}) {
        MD5State state;
        md5Start(&state);
        for (size_t pos = 0; pos < msg.size(); pos += chunk) {
            // The last piece may be shorter: with chunk 7, 142 full pieces cover 994 bytes and the
            // final one has 6.
            int n = (int)std::min<size_t>(chunk, msg.size() - pos);
            md5Append(&state, (const unsigned char *)msg.data() + pos, n);
        }
        // Zero and negative lengths must leave the state alone. If either took in a byte or
        // changed the running length, the digest would no longer equal the one-shot result.
        md5Append(&state, (const unsigned char *)"x", 0);
        md5Append(&state, (const unsigned char *)"x", -5);
        md5Finish(&state);
        EXPECT_EQ(toHex(state.digest, 16), md5Hex(msg)) << "chunk " << chunk;
    }
}

// Padding takes at least 9 bytes, a 0x80 byte and an 8-byte length. 55 + 9 = 64 still fits one
// block, 56 + 9 = 65 needs a second, and a 64-byte message puts all its padding into a block of
// its own.
TEST(DecryptTest, Md5PaddingBoundaries) {
    // Lengths around the point where the length field no longer fits the last block.
    const HashCase cases[] = {
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    for (const HashCase &tc : cases) {
        EXPECT_EQ(md5Hex(tc.msg), tc.digest) << tc.msg.size();
    }
}

TEST(DecryptTest, Md5InPlaceAndNegativeLength) {
    unsigned char buf[16];
    memcpy(buf, "0123456789abcdef", 16);
    // Input and output are the same buffer, so the digest may be stored only after the message has
    // been read. The expected value is computed from the literal because buf no longer holds the
    // message.
    md5(buf, 16, buf);
    EXPECT_EQ(toHex(buf, 16), md5Hex("0123456789abcdef"));

    unsigned char untouched[16];
    memset(untouched, 0xaa, 16);
    // A negative length must return without writing a digest. Each untouched 0xaa byte prints as
    // "aa", hence the 32 letters expected.
    md5((const unsigned char *)"abc", -1, untouched);
    EXPECT_EQ(toHex(untouched, 16), std::string(32, 'a'));
}

TEST(DecryptTest, Sha256MatchesFips180Examples) {
    const HashCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {sha2TwoBlock, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const HashCase &tc : cases) {
        unsigned char hash[32];
        sha256((const unsigned char *)tc.msg.data(), (int)tc.msg.size(), hash);
        // The label is cut to 20 characters so that a failure of the million-byte case does not
        // print the whole message.
        EXPECT_EQ(toHex(hash, 32), tc.digest) << tc.msg.substr(0, 20);
    }
}

TEST(DecryptTest, Sha256InPlace) {
    unsigned char buf[64];
    memset(buf, 0, sizeof(buf));
    memcpy(buf, "abc", 3);
    // The 32-byte hash lands on top of the 3-byte message it is computed from, so all reading must
    // be over before the first write.
    sha256(buf, 3, buf);
    EXPECT_EQ(toHex(buf, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DecryptTest, Sha384MatchesFips180Examples) {
    const HashCase cases[] = {
        {"abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {sha512TwoBlock,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa"
         "91746039"},
        {"",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1"
         "4898b95b"},
    };
    for (const HashCase &tc : cases) {
        unsigned char hash[48];
        sha384((const unsigned char *)tc.msg.data(), (int)tc.msg.size(), hash);
        EXPECT_EQ(toHex(hash, 48), tc.digest) << tc.msg.substr(0, 20);
    }
}

TEST(DecryptTest, Sha512MatchesFips180Examples) {
    const HashCase cases[] = {
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {sha512TwoBlock,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99de"
         "c4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2"
         "877eec2f63b931bd47417a81a538327af927da3e"},
    };
    for (const HashCase &tc : cases) {
        unsigned char hash[64];
        sha512((const unsigned char *)tc.msg.data(), (int)tc.msg.size(), hash);
        EXPECT_EQ(toHex(hash, 64), tc.digest) << tc.msg.substr(0, 20);
    }
}

//------------------------------------------------------------------------
// AES
//------------------------------------------------------------------------

// CBC encryption of whole blocks; returns the IV followed by the ciphertext.
Bytes aes128CbcEncrypt(const Bytes &key, const Bytes &iv, const Bytes &plain) {
    DecryptAESState s;
    // The last argument picks the direction: it is false wherever aesEncryptBlock follows and true
    // wherever aesDecryptBlock does.
    aesKeyExpansion(&s, key.data(), 16, false);
    // cbc holds the block that is mixed into the next plaintext block. It starts as the IV, and
    // aesEncryptBlock replaces it with each new ciphertext block, so the loop below needs no
    // chaining code.
    memcpy(s.cbc, iv.data(), 16);
    Bytes out(iv);
    // Bytes after the last whole block are left out: 40 bytes of plaintext would give the IV and
    // 32 bytes of ciphertext. Callers therefore add their own padding.
    for (size_t i = 0; i + 16 <= plain.size(); i += 16) {
        aesEncryptBlock(&s, plain.data() + i);
        out.insert(out.end(), s.buf, s.buf + 16);
    }
    return out;
}

TEST(DecryptTest, Aes128MatchesFips197) {
    struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const auto &tc : cases) {
        Bytes key = fromHex(tc.key), plain = fromHex(tc.plain), cipher = fromHex(tc.cipher);
        // With a zero IV one CBC block is the bare cipher.
        DecryptAESState enc;
        aesKeyExpansion(&enc, key.data(), 16, false);
        memset(enc.cbc, 0, 16);
        aesEncryptBlock(&enc, plain.data());
        EXPECT_EQ(toHex(enc.buf, 16), tc.cipher);
        // After encryption cbc must hold the ciphertext, ready to be mixed into a following block.
        EXPECT_EQ(toHex(enc.cbc, 16), tc.cipher);

        DecryptAESState dec;
        aesKeyExpansion(&dec, key.data(), 16, true);
        memset(dec.cbc, 0, 16);
        aesDecryptBlock(&dec, cipher.data(), false);
        EXPECT_EQ(toHex(dec.buf, 16), tc.plain);
        // The last-block flag was false, so no padding is taken off and all 16 bytes, from index 0
        // on, are left to deliver.
        EXPECT_EQ(dec.bufIdx, 0);
        // Decryption keeps the ciphertext it was given, not the plaintext, because the next block
        // is unmixed with it.
        EXPECT_EQ(toHex(dec.cbc, 16), tc.cipher);
    }
}

TEST(DecryptTest, Aes128CbcChainsBlocks) {
    // NIST SP 800-38A, CBC-AES128, first two blocks.
    Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const char *cipherHex = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2";
    Bytes data = aes128CbcEncrypt(key, iv, plain);
    // The helper puts the IV in front, so the comparison starts 16 bytes in.
    EXPECT_EQ(toHex(Bytes(data.begin() + 16, data.end())), cipherHex);

    DecryptAESState dec;
    aesKeyExpansion(&dec, key.data(), 16, true);
    memcpy(dec.cbc, iv.data(), 16);
    Bytes cipher = fromHex(cipherHex);
    std::string out;
    // cbc is not set again between the two calls. The second block comes out right only if the
    // first call stored its own ciphertext block there.
    for (int i = 0; i < 2; ++i) {
        aesDecryptBlock(&dec, cipher.data() + 16 * i, false);
        out += toHex(dec.buf, 16);
    }
    EXPECT_EQ(out, toHex(plain));
}

TEST(DecryptTest, Aes256MatchesFips197AndCbcVectors) {
    Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    Bytes cipher = fromHex("8ea2b7ca516745bfeafc49904b496089");
    DecryptAES256State s;
    aes256KeyExpansion(&s, key.data());
    memset(s.cbc, 0, 16);
    aes256DecryptBlock(&s, cipher.data(), false);
    EXPECT_EQ(toHex(s.buf, 16), "00112233445566778899aabbccddeeff");

    // NIST SP 800-38A, CBC-AES256, first two blocks.
    Bytes key2 = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    Bytes cipher2 = fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
    // The same state is used again with another key, so the expansion must replace the whole old
    // schedule. The chaining block left by the earlier decryption is set anew as well, here to the
    // IV 00 01 ... 0f.
    aes256KeyExpansion(&s, key2.data());
    for (int i = 0; i < 16; ++i) {
        s.cbc[i] = (unsigned char)i;
    }
    std::string out;
    for (int i = 0; i < 2; ++i) {
        aes256DecryptBlock(&s, cipher2.data() + 16 * i, false);
        out += toHex(s.buf, 16);
    }
    EXPECT_EQ(out, "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
}

// With the last-block flag set, the final plaintext byte gives the padding length, and the kept
// bytes are moved to the end of buf. For padding 4, the 12 letters 'A' to 'L' end up in buf[4] to
// buf[15] and bufIdx is 4. The other padding bytes are not compared, since letters stand there in
// this data. A length of 0 or above 16 leaves nothing to deliver, so bufIdx is 16.
TEST(DecryptTest, AesLastBlockPadding) {
    struct {
        int padByte;
        int bufIdx;  // where the bytes left to deliver start
    } cases[] = {
        {1, 1}, {4, 4}, {15, 15}, {16, 16}, {0, 16}, {17, 16}, {255, 16},
    };
    Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    Bytes iv(16, 0x5a);
    for (const auto &tc : cases) {
        Bytes plain;
        for (int i = 0; i < 15; ++i) {
            plain.push_back((unsigned char)('A' + i));
        }
        plain.push_back((unsigned char)tc.padByte);
        Bytes data = aes128CbcEncrypt(key, iv, plain);

        DecryptAESState dec;
        aesKeyExpansion(&dec, key.data(), 16, true);
        memcpy(dec.cbc, data.data(), 16);
        aesDecryptBlock(&dec, data.data() + 16, true);
        // This stops the test on a mismatch because the next step computes 16 - bufIdx as a
        // length; an index above 16 would turn it into a huge size.
        ASSERT_EQ(dec.bufIdx, tc.bufIdx) << "pad " << tc.padByte;
        // What remains to deliver is the front of the plaintext.
        std::string kept((const char *)dec.buf + dec.bufIdx, 16 - dec.bufIdx);
        EXPECT_EQ(kept, std::string((const char *)plain.data(), 16 - tc.bufIdx))
            << "pad " << tc.padByte;
    }
}

TEST(DecryptTest, AesDecryptInPlace) {
    Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    DecryptAESState dec;
    aesKeyExpansion(&dec, key.data(), 16, true);
    memset(dec.cbc, 0, 16);
    Bytes cipher = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    memcpy(dec.buf, cipher.data(), 16);
    // The source is the state's own output buffer. The ciphertext must be saved for cbc before the
    // plaintext overwrites it, which the second check below confirms.
    aesDecryptBlock(&dec, dec.buf, false);
    EXPECT_EQ(toHex(dec.buf, 16), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(toHex(dec.cbc, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

//------------------------------------------------------------------------
// RC4
//------------------------------------------------------------------------

TEST(DecryptTest, Rc4MatchesRfc6229) {
    struct {
        const char *key;
        int offset;
        const char *stream;
    } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const auto &tc : cases) {
        Bytes key = fromHex(tc.key);
        unsigned char state[256];
        // x and y are the two running RC4 indices. They start at 0 after the key setup and belong
        // to this state array, so the three must be kept together from byte to byte.
        unsigned char x = 0, y = 0;
        rc4InitKey(key.data(), (int)key.size(), state);
        // Each call moves the key stream on by one byte whatever the data is, so this loop skips
        // to the offset that the vector describes.
        for (int i = 0; i < tc.offset; ++i) {
            rc4DecryptByte(state, &x, &y, 0);
        }
        unsigned char out[16];
        for (int i = 0; i < 16; ++i) {
            // Decrypting a zero byte returns the key stream byte itself, since XOR with 0 changes
            // nothing.
            out[i] = rc4DecryptByte(state, &x, &y, 0);
        }
        EXPECT_EQ(toHex(out, 16), tc.stream) << tc.key << " @" << tc.offset;
    }
}

TEST(DecryptTest, Rc4EncryptionIsDecryption) {
    // The array has seven bytes with its terminating zero; the key length of 6 passed below leaves
    // that zero out.
    const unsigned char key[] = "Secret";
    std::string plain = "Attack at dawn";
    // Encryption and decryption need a state each. With a shared one, the second call would use
    // the next key stream byte and the character would not come back.
    unsigned char s1[256], s2[256];
    unsigned char x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    rc4InitKey(key, 6, s1);
    rc4InitKey(key, 6, s2);
    std::string back;
    for (char c : plain) {
        unsigned char e = rc4DecryptByte(s1, &x1, &y1, (unsigned char)c);
        back += (char)rc4DecryptByte(s2, &x2, &y2, e);
    }
    EXPECT_EQ(back, plain);
}

//------------------------------------------------------------------------
// DecryptStream
//------------------------------------------------------------------------

// Owns the bytes that a MemStream reads.
struct StreamData {
    // One spare byte keeps the buffer pointer valid for empty data.
    explicit StreamData(const Bytes &b) : bytes(b.begin(), b.end()), length(b.size()) {
        // length was taken from the source bytes, so it does not count this extra one and the
        // stream ends where the data does.
        bytes.push_back('\0');
    }
    // Each call makes a new stream over the same bytes, so one StreamData can serve several
    // DecryptStreams, provided that it outlives them.
    MemStream *makeStream() {
        Object dict;
        dict.initNull();
        return new MemStream(bytes.data(), 0, (unsigned int)length, &dict);
    }
    // This must not grow or shrink after construction, because the streams hold a pointer into it.
    std::vector<char> bytes;
    size_t length;
};

// Input of the object-key hash: the file key, three bytes of the object
// number and two of the generation, least significant first.
Bytes objectKeyInput(const Bytes &fileKey, int num, int gen) {
    Bytes in(fileKey);
    in.push_back((unsigned char)num);
    in.push_back((unsigned char)(num >> 8));
    in.push_back((unsigned char)(num >> 16));
    in.push_back((unsigned char)gen);
    in.push_back((unsigned char)(gen >> 8));
    return in;
}

Bytes rc4ObjectKey(const Bytes &fileKey, int num, int gen) {
    Bytes in = objectKeyInput(fileKey, num, gen);
    unsigned char digest[16];
    md5(in.data(), (int)in.size(), digest);
    // The key in use is five bytes longer than the file key but at most the 16 bytes of the
    // digest: a 5-byte file key gives 10, a 16-byte one gives 16.
    size_t n = std::min<size_t>(fileKey.size() + 5, 16);
    return Bytes(digest, digest + n);
}

// Adds the four salt bytes "sAlT" after the object and generation bytes, so the key differs from
// the RC4 one for the same object. It returns the whole digest; for a file key shorter than 11
// bytes the caller has to cut it.
Bytes aes128ObjectKey(const Bytes &fileKey, int num, int gen) {
    Bytes in = objectKeyInput(fileKey, num, gen);
    for (char c : std::string("sAlT")) {
        in.push_back((unsigned char)c);
    }
    Bytes digest(16);
    md5(in.data(), (int)in.size(), digest.data());
    return digest;
}

// Produces the test ciphertext with the decrypting routine, as RC4 applies the same XOR both ways.
Bytes rc4Crypt(const Bytes &key, const std::string &text) {
    unsigned char state[256];
    unsigned char x = 0, y = 0;
    rc4InitKey(key.data(), (int)key.size(), state);
    Bytes out;
    for (char c : text) {
        out.push_back(rc4DecryptByte(state, &x, &y, (unsigned char)c));
    }
    return out;
}

TEST(DecryptTest, StreamObjectKeys) {
    Bytes key5 = fromHex("0102030405");
    Bytes key16 = fromHex("00112233445566778899aabbccddeeff");
    Bytes key32(32);
    for (int i = 0; i < 32; ++i) {
        key32[i] = (unsigned char)(100 + i);
    }
    // The contents do not matter here, since only the derived keys are checked and nothing is
    // read.
    StreamData data(Bytes(4, 0));
    struct {
        const Bytes *fileKey;
        CryptAlgorithm algo;
        int num, gen;
        Bytes expected;
    } cases[] = {
        {&key5, cryptRC4, 12, 0, rc4ObjectKey(key5, 12, 0)},
        {&key16, cryptRC4, 0x123456, 0x789a, rc4ObjectKey(key16, 0x123456, 0x789a)},
        {&key16, cryptAES128, 7, 3, aes128ObjectKey(key16, 7, 3)},
        {&key5, cryptAES128, 7, 3, Bytes()},  // filled below: ten bytes in use
        {&key32, cryptAES256, 7, 3, key32},
    };
    cases[3].expected = aes128ObjectKey(key5, 7, 3);
    // The stream reports min(5 + 5, 16) = 10 key bytes for the 5-byte file key, so the 16-byte
    // digest is cut to match.
    cases[3].expected.resize(10);
    for (const auto &tc : cases) {
        DecryptStream str(data.makeStream(), tc.fileKey->data(), tc.algo, (int)tc.fileKey->size(),
                          tc.num, tc.gen);
        // A wrong length ends the test here, before the next check reads expected.size() bytes of
        // the object key.
        ASSERT_EQ(str.getObjKeyLength(), (int)tc.expected.size()) << tc.algo;
        EXPECT_EQ(toHex(str.getObjKey(), tc.expected.size()), toHex(tc.expected)) << tc.algo;
    }
    EXPECT_EQ(rc4ObjectKey(key5, 12, 0).size(), 10u);

    DecryptStream gen0(data.makeStream(), key16.data(), cryptRC4, 16, 12, 0);
    DecryptStream gen1(data.makeStream(), key16.data(), cryptRC4, 16, 12, 1);
    // Only the generation differs between the two streams, so equal keys would mean that it was
    // left out of the hash.
    EXPECT_NE(toHex(gen0.getObjKey(), 16), toHex(gen1.getObjKey(), 16));
}

TEST(DecryptTest, StreamRc4DecryptsAndRereads) {
    Bytes fileKey = fromHex("0102030405");
    std::string plain = "BT /F1 12 Tf (Hello, world) Tj ET\n";
    StreamData data(rc4Crypt(rc4ObjectKey(fileKey, 5, 0), plain));
    DecryptStream str(data.makeStream(), fileKey.data(), cryptRC4, 5, 5, 0);
    str.reset();
    EXPECT_EQ(str.lookChar(), 'B');
    EXPECT_EQ(str.lookChar(), 'B');
    EXPECT_EQ(str.getChar(), 'B');
    // The 'B' was consumed by getChar above, so it is put back in front of the rest. The two
    // lookChar calls before it must not have moved the position.
    EXPECT_EQ('B' + varntest::readRest(&str), plain);
    EXPECT_EQ(str.getChar(), EOF);
    EXPECT_EQ(str.lookChar(), EOF);

    // A reset has to bring back the key stream as well as the position in the data. With only the
    // data rewound, the second pass would decrypt with the wrong part of the key stream.
    str.reset();
    char buf[8];
    ASSERT_EQ(str.getBlock(buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), plain.substr(0, 8));
    str.reset();
    EXPECT_EQ(varntest::readRest(&str), plain);
}

TEST(DecryptTest, StreamRc4Empty) {
    Bytes fileKey = fromHex("0102030405");
    // The braces matter: with parentheses around Bytes() the line would declare a function instead
    // of an object.
    StreamData data{Bytes()};
    DecryptStream str(data.makeStream(), fileKey.data(), cryptRC4, 5, 1, 0);
    str.reset();
    EXPECT_EQ(str.lookChar(), EOF);
    EXPECT_EQ(str.getChar(), EOF);
}

// Plaintext blocks of which the last byte of the last one is lastByte.
Bytes aesPlaintext(int blocks, int lastByte) {
    Bytes plain;
    for (int i = 0; i < 16 * blocks; ++i) {
        // The letters run on across block borders, so a repeated or swapped block shows up in the
        // comparison.
        plain.push_back((unsigned char)('a' + i % 26));
    }
    // Without any block the vector is empty, and back() may not be called on it.
    if (blocks > 0) {
        plain.back() = (unsigned char)lastByte;
    }
    return plain;
}

TEST(DecryptTest, StreamAes128BlocksAndPadding) {
    // Two blocks with padding 4 deliver 32 - 4 = 28 bytes. An invalid last byte drops the whole
    // last block, leaving 16 of 32. In the final case 8 stray bytes follow the only full block, so
    // it does not count as the last one: its final byte 200 is data and all 16 bytes are
    // delivered.
    struct {
        const char *name;
        int blocks;    // encrypted data blocks after the IV
        int lastByte;  // last plaintext byte
        int trailing;  // stray bytes after the last full block
        int expected;  // bytes delivered
    } cases[] = {
        {"only the IV", 0, 0, 0, 0},
        {"shorter than the IV", 0, 0, -6, 0},
        {"IV and a partial block", 0, 0, 12, 0},
        {"two blocks, padding 4", 2, 4, 0, 28},
        {"one block, padding 1", 1, 1, 0, 15},
        {"one block, padding 16", 1, 16, 0, 0},
        {"last byte 0", 2, 0, 0, 16},
        {"last byte 17", 2, 17, 0, 16},
        {"last byte 255", 2, 255, 0, 16},
        {"partial block after data", 1, 200, 8, 16},
    };
    Bytes fileKey = fromHex("0f0e0d0c0b0a09080706050403020100");
    Bytes iv = fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    const int num = 42, gen = 1;
    for (const auto &tc : cases) {
        Bytes plain = aesPlaintext(tc.blocks, tc.lastByte);
        Bytes bytes = aes128CbcEncrypt(aes128ObjectKey(fileKey, num, gen), iv, plain);
        if (tc.trailing >= 0) {
            bytes.insert(bytes.end(), tc.trailing, 0x33);
        } else {
            // A negative count shortens the data instead: 16 - 6 leaves 10 bytes, too few for the
            // IV, and the stream must then be empty rather than fail.
            bytes.resize(bytes.size() + tc.trailing);
        }
        StreamData data(bytes);
        DecryptStream str(data.makeStream(), fileKey.data(), cryptAES128, 16, num, gen);
        str.reset();
        std::string out = varntest::readRest(&str);
        EXPECT_EQ(out, std::string((const char *)plain.data(), (size_t)tc.expected)) << tc.name;
        EXPECT_EQ(str.getChar(), EOF) << tc.name;
        EXPECT_EQ(str.lookChar(), EOF) << tc.name;
    }
}

TEST(DecryptTest, StreamAes128LookAheadAndReset) {
    Bytes fileKey = fromHex("00112233445566778899aabbccddeeff");
    std::string text = "The quick brown fox jumps";  // 25 bytes, padded with seven 7s
    Bytes plain = bytesOf(text);
    plain.insert(plain.end(), 7, 7);
    StreamData data(aes128CbcEncrypt(aes128ObjectKey(fileKey, 3, 0), Bytes(16, 1), plain));
    DecryptStream str(data.makeStream(), fileKey.data(), cryptAES128, 16, 3, 0);
    // The second pass checks that reset() reads the IV again and forgets the padding and the end
    // of data reached by the first.
    for (int pass = 0; pass < 2; ++pass) {
        str.reset();
        std::string out;
        for (int c; (c = str.lookChar()) != EOF;) {
            ASSERT_EQ(str.getChar(), c);
            out += (char)c;
        }
        EXPECT_EQ(out, text) << "pass " << pass;
    }
}

TEST(DecryptTest, StreamAes256) {
    Bytes fileKey = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // The first row is the IV and the second holds two encrypted blocks. The text has 20
    // characters, so 12 of the 32 decrypted bytes are padding.
    Bytes bytes = fromHex(
        "000102030405060708090a0b0c0d0e0f"
        "55493a326dce20862a58df99bb38a83e6d5065f5ed70c18540b73fb9c0e4b41b");
    StreamData data(bytes);
    // The object number plays no part: the file key is the object key.
    DecryptStream str(data.makeStream(), fileKey.data(), cryptAES256, 32, 99, 4);
    str.reset();
    EXPECT_EQ(varntest::readRest(&str), "Hello, AES-256 world");
    str.reset();
    EXPECT_EQ(varntest::readRest(&str), "Hello, AES-256 world");

    // A wrong key leaves bytes that fail the padding check, or garbage.
    Bytes wrongKey(fileKey);
    // One flipped bit is enough to spoil the key, while its length stays valid.
    wrongKey[0] ^= 1;
    DecryptStream bad(data.makeStream(), wrongKey.data(), cryptAES256, 32, 99, 4);
    bad.reset();
    EXPECT_NE(varntest::readRest(&bad), "Hello, AES-256 world");
}

TEST(DecryptTest, StreamCopyReadsFromTheStart) {
    Bytes fileKey = fromHex("0102030405060708");
    std::string plain = "copied stream data";
    StreamData data(rc4Crypt(rc4ObjectKey(fileKey, 9, 2), plain));
    DecryptStream str(data.makeStream(), fileKey.data(), cryptRC4, 8, 9, 2);
    str.reset();
    // One character is taken first, so that the copy and the original stand at different places.
    str.getChar();
    std::unique_ptr<Stream> copy(str.copy());
    ASSERT_TRUE(copy);
    copy->reset();
    EXPECT_EQ(varntest::readRest(copy.get()), plain);
    // The original goes on from its second character. Reading the copy to its end must not have
    // moved the data position or the key stream of the original.
    EXPECT_EQ(varntest::readRest(&str), plain.substr(1));
}

TEST(DecryptTest, StreamQueries) {
    Bytes fileKey(16, 7);
    // 40 bytes are the 16-byte IV, one full block and 8 stray bytes.
    StreamData data(Bytes(40, 0x11));
    MemStream *base = data.makeStream();
    DecryptStream str(base, fileKey.data(), cryptAES128, 16, 1, 0);
    EXPECT_EQ(str.getKind(), streamOther);
    // The stream names itself, not the MemStream, so a caller asking for the undecoded data still
    // gets it decrypted.
    EXPECT_EQ(str.getUndecodedStream(), &str);
    EXPECT_EQ(str.getBaseStream(), base);
    EXPECT_EQ(str.getNextStream(), base);
    EXPECT_EQ(str.isBinary(true), base->isBinary(true));
    EXPECT_EQ(str.isBinary(false), base->isBinary(false));
    std::unique_ptr<GString> ps(str.getPSFilter(3, "  ", true));
    ASSERT_TRUE(ps);
    // The filter text is empty but not null, as decryption adds no PostScript filter of its own.
    EXPECT_EQ(ps->getLength(), 0);

    // The position is the one in the encrypted data.
    str.reset();
    // reset() has already read the 16 bytes of the IV.
    EXPECT_EQ(str.getPos(), 16);
    str.getChar();
    // One character needs a whole further block, which makes 16 + 16 = 32. The check allows more,
    // since a stream may look ahead to learn whether the block is the last.
    EXPECT_GE(str.getPos(), 32);
}

TEST(DecryptTest, StreamKeyLengthOutOfRangeIsClamped) {
    // The array has the full 32 bytes that the largest accepted length can use. Taking 33 or 1000
    // literally would read past its end.
    unsigned char fileKey[32];
    memset(fileKey, 9, sizeof(fileKey));
    StreamData data(Bytes(48, 0x42));
    for (int keyLength : {-4, 0, 33, 1000}) {
        for (CryptAlgorithm algo : {cryptRC4, cryptAES128, cryptAES256}) {
            DecryptStream str(data.makeStream(), fileKey, algo, keyLength, 1, 0);
            EXPECT_GE(str.getObjKeyLength(), 0);
            EXPECT_LE(str.getObjKeyLength(), 32);
            str.reset();
            // The result is ignored because the keys are meaningless. What counts is that reading
            // ends and stays within the buffers for each algorithm.
            varntest::readRest(&str);
        }
    }
}

}  // namespace
