/*
 * Derives a PDF file key from a password and decrypts stream data with it, on top of its own MD5,
 * SHA-2, AES and RC4 code. makeFileKey picks the path by revision: 2 to 4 go through MD5 and RC4
 * in makeFileKey2, 5 and 6 through SHA-2 and AES-256 in makeFileKeyAES256. DecryptStream takes a
 * file key, mixes in the object's number and generation unless the algorithm is AES-256, and
 * decrypts its source as bytes are asked for. Its reset() has to run before the first read,
 * because it sets up the cipher state and, for AES, takes the initialization vector from the front
 * of the data.
 */
#include "pdf/Decrypt.h"

#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"

//------------------------------------------------------------------------
// constant tables
//------------------------------------------------------------------------

// clang-format off
static const uint32_t md5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, one row for each sixteen steps and cycled by the step number modulo 4:
// step 17 uses row 1, column 1, and rotates by 9.
static const int md5Shift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}
};

static const uint32_t sha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static const uint32_t sha256H0[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

static const uint64_t sha512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

static const uint64_t sha512H0[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// SHA-384 differs from SHA-512 only in these starting values and in the shortened output, which is
// why both run through sha512Family.
static const uint64_t sha384H0[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

// Both S-boxes are constexpr because makeAESTables reads them at compile time.
static constexpr uint8_t sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Has to stay the exact inverse of sbox: besides decryption itself, invMixColumnsWord relies on
// invSbox[sbox[x]] being x.
static constexpr uint8_t invSbox[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};

// Indexed by i / nk - 1 in aesExpandKey. A 16-byte key uses all ten entries (i reaches 40), a
// 32-byte key only the first seven (i reaches 56).
static const uint8_t rcon[10] = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36
};
// clang-format on

//------------------------------------------------------------------------
// MD5
//------------------------------------------------------------------------

static inline uint32_t rotl32(uint32_t x, int n) {
    // n must lie between 1 and 31, since with 0 the right shift would be by 32, which is undefined
    // for a 32-bit value. The amounts in md5Shift run from 4 to 23.
    return (x << n) | (x >> (32 - n));
}

// Built byte by byte, so the result depends neither on the byte order of the machine nor on the
// alignment of p.
static inline uint32_t loadLE32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void storeLE32(unsigned char *p, uint32_t x) {
    p[0] = (unsigned char)x;
    p[1] = (unsigned char)(x >> 8);
    p[2] = (unsigned char)(x >> 16);
    p[3] = (unsigned char)(x >> 24);
}

// Mixes one 64-byte block into the four state words. It works on local copies and adds them to the
// old state at the end, so the result of each block feeds the next and blocks must come in message
// order.
static void md5ProcessBlock(MD5State *state, const unsigned char *blk) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = loadLE32(blk + 4 * i);
    }
    uint32_t a = (uint32_t)state->a, b = (uint32_t)state->b;
    uint32_t c = (uint32_t)state->c, d = (uint32_t)state->d;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        // The group of sixteen a step falls in selects both the mixing function and the order in
        // which the message words are read. Step 16 reads word (5 * 16 + 1) & 15 = 1 and step 17
        // reads word 6, so every group still uses each of the 16 words once.
        switch (i >> 4) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                k = (5 * i + 1) & 15;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) & 15;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) & 15;
                break;
        }
        // The four variables shift by one place per step. The order matters: a is replaced last
        // because the new b is still computed from the old a, and t keeps the old d that would
        // otherwise be lost.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl32(a + f + x[k] + md5T[i], md5Shift[i >> 4][i & 3]);
        a = t;
    }
    // The casts keep the sums modulo 2^32 even if the state fields are wider than 32 bits.
    state->a = (uint32_t)(state->a + a);
    state->b = (uint32_t)(state->b + b);
    state->c = (uint32_t)(state->c + c);
    state->d = (uint32_t)(state->d + d);
}

// Makes a state ready for a new message. A finished state may be started again, as makeFileKey2
// does for its second digest.
void md5Start(MD5State *state) {
    state->a = 0x67452301;
    state->b = 0xefcdab89;
    state->c = 0x98badcfe;
    state->d = 0x10325476;
    state->bufLen = 0;
    state->msgLen = 0;
    memset(state->digest, 0, sizeof(state->digest));
}

// Accepts the message in pieces of any size. Between calls bufLen stays below 64 and buf holds the
// tail that does not yet fill a block. Two pieces of 32 bytes, for instance, leave bufLen at 32
// after the first call; the second completes and hashes the block and leaves bufLen at 0. An empty
// or negative length changes nothing.
void md5Append(MD5State *state, const unsigned char *data, int dataLen) {
    if (dataLen <= 0) {
        return;
    }
    state->msgLen += (unsigned long long)dataLen;
    const unsigned char *p = data;
    int left = dataLen;
    if (state->bufLen > 0) {
        int n = 64 - state->bufLen;
        if (n > left) {
            n = left;
        }
        memcpy(state->buf + state->bufLen, p, n);
        state->bufLen += n;
        p += n;
        left -= n;
        if (state->bufLen < 64) {
            return;
        }
        md5ProcessBlock(state, state->buf);
        state->bufLen = 0;
    }
    // Reached with an empty buffer only, so whole blocks can be hashed straight from the caller's
    // data without copying.
    for (; left >= 64; p += 64, left -= 64) {
        md5ProcessBlock(state, p);
    }
    memcpy(state->buf, p, left);
    state->bufLen = left;
}

// Pads the message with a 0x80 byte, zeros and its length in bits, then writes the digest. The bit
// length is taken from msgLen, which the padding does not change. The state needs md5Start before
// it can take another message.
void md5Finish(MD5State *state) {
    unsigned long long bitLen = state->msgLen << 3;
    state->buf[state->bufLen++] = 0x80;
    // The 8-byte length must end a block, so at most 56 bytes may stand before it. With 55 message
    // bytes in the buffer the marker makes 56 and one block is enough; with 56 it makes 57, so
    // this block is filled with zeros and hashed, and the length goes into another.
    if (state->bufLen > 56) {
        memset(state->buf + state->bufLen, 0, 64 - state->bufLen);
        md5ProcessBlock(state, state->buf);
        state->bufLen = 0;
    }
    memset(state->buf + state->bufLen, 0, 56 - state->bufLen);
    storeLE32(state->buf + 56, (uint32_t)bitLen);
    storeLE32(state->buf + 60, (uint32_t)(bitLen >> 32));
    md5ProcessBlock(state, state->buf);
    state->bufLen = 0;
    storeLE32(state->digest, (uint32_t)state->a);
    storeLE32(state->digest + 4, (uint32_t)state->b);
    storeLE32(state->digest + 8, (uint32_t)state->c);
    storeLE32(state->digest + 12, (uint32_t)state->d);
}

// Hashes a whole message in one call. The digest is written only after all input has been read, so
// msg and digest may be the same memory; md5Iterate50 and computeObjKey depend on that. A negative
// length returns with digest untouched.
void md5(const unsigned char *msg, int msgLen, unsigned char *digest) {
    if (msgLen < 0) {
        return;
    }
    MD5State state;
    md5Start(&state);
    md5Append(&state, msg, msgLen);
    md5Finish(&state);
    memcpy(digest, state.digest, 16);
}

//------------------------------------------------------------------------
// SHA-256
//------------------------------------------------------------------------

static inline uint32_t rotr32(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

static inline uint32_t loadBE32(const unsigned char *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

static inline void storeBE32(unsigned char *p, uint32_t x) {
    p[0] = (unsigned char)(x >> 24);
    p[1] = (unsigned char)(x >> 16);
    p[2] = (unsigned char)(x >> 8);
    p[3] = (unsigned char)x;
}

// Mixes one 64-byte block into the eight words of h. Words are read big-endian here, unlike in
// MD5.
static void sha256ProcessBlock(uint32_t *h, const unsigned char *blk) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = loadBE32(blk + 4 * i);
    }
    // Stretches the 16 message words to 64. Each new word needs the ones 2, 7, 15 and 16 places
    // back, so they must be filled in ascending order.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = hh + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & f) ^ (~e & g)) +
                      sha256K[i] + w[i];
        // t1 and t2 are both taken from the old variables before any of them shifts; after that
        // only e and a receive fresh values, the other six are moved along.
        uint32_t t2 =
            (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

// Hashes a whole message into 32 bytes. Full blocks are read in place and only the tail, 0 to 63
// bytes, is copied to blk for padding. A negative length leaves hash unwritten, so callers have to
// pass a real length.
void sha256(const unsigned char *msg, int msgLen, unsigned char *hash) {
    if (msgLen < 0) {
        return;
    }
    uint32_t h[8];
    memcpy(h, sha256H0, sizeof(h));
    int left = msgLen;
    const unsigned char *p = msg;
    for (; left >= 64; p += 64, left -= 64) {
        sha256ProcessBlock(h, p);
    }
    unsigned char blk[64];
    memcpy(blk, p, left);
    blk[left++] = 0x80;
    // Same limit as in md5Finish: a tail of 55 bytes still shares its block with the length, one
    // of 56 needs an extra block. The length itself is stored high word first.
    if (left > 56) {
        memset(blk + left, 0, 64 - left);
        sha256ProcessBlock(h, blk);
        left = 0;
    }
    memset(blk + left, 0, 56 - left);
    uint64_t bitLen = (uint64_t)msgLen << 3;
    storeBE32(blk + 56, (uint32_t)(bitLen >> 32));
    storeBE32(blk + 60, (uint32_t)bitLen);
    sha256ProcessBlock(h, blk);
    for (int i = 0; i < 8; ++i) {
        storeBE32(hash + 4 * i, h[i]);
    }
}

//------------------------------------------------------------------------
// SHA-384 / SHA-512
//------------------------------------------------------------------------

static inline uint64_t rotr64(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

static inline uint64_t loadBE64(const unsigned char *p) {
    return ((uint64_t)loadBE32(p) << 32) | loadBE32(p + 4);
}

static inline void storeBE64(unsigned char *p, uint64_t x) {
    storeBE32(p, (uint32_t)(x >> 32));
    storeBE32(p + 4, (uint32_t)x);
}

// The same scheme as sha256ProcessBlock with 64-bit words, 128-byte blocks, 80 rounds and its own
// rotation amounts.
static void sha512ProcessBlock(uint64_t *h, const unsigned char *blk) {
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = loadBE64(blk + 8 * i);
    }
    for (int i = 16; i < 80; ++i) {
        uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = h[0], b = h[1], c = h[2], d = h[3];
    uint64_t e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 80; ++i) {
        uint64_t t1 = hh + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ((e & f) ^ (~e & g)) +
                      sha512K[i] + w[i];
        uint64_t t2 =
            (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

// SHA-512 from the given initial values, cut to hashLen bytes (48 for SHA-384).
static void sha512Family(const uint64_t *h0, const unsigned char *msg, int msgLen,
                         unsigned char *hash, int hashLen) {
    if (msgLen < 0) {
        return;
    }
    uint64_t h[8];
    memcpy(h, h0, sizeof(h));
    int left = msgLen;
    const unsigned char *p = msg;
    for (; left >= 128; p += 128, left -= 128) {
        sha512ProcessBlock(h, p);
    }
    unsigned char blk[128];
    memcpy(blk, p, left);
    blk[left++] = 0x80;
    // The length field takes 16 bytes here, which leaves 112 for the tail and its marker. A tail
    // of 111 bytes fits in one block; 112 bytes make 113 with the marker and push the length into
    // a second block.
    if (left > 112) {
        memset(blk + left, 0, 128 - left);
        sha512ProcessBlock(h, blk);
        left = 0;
    }
    memset(blk + left, 0, 120 - left);
    // The top 64 bits of the 128-bit length are always zero for an int-sized message.
    storeBE64(blk + 120, (uint64_t)msgLen << 3);
    sha512ProcessBlock(h, blk);
    // The digest is always computed at its full 64 bytes. It goes through a local buffer because
    // the caller's may have room for hashLen bytes only.
    unsigned char out[64];
    for (int i = 0; i < 8; ++i) {
        storeBE64(out + 8 * i, h[i]);
    }
    memcpy(hash, out, hashLen);
}

void sha384(const unsigned char *msg, int msgLen, unsigned char *hash) {
    sha512Family(sha384H0, msg, msgLen, hash, 48);
}

void sha512(const unsigned char *msg, int msgLen, unsigned char *hash) {
    sha512Family(sha512H0, msg, msgLen, hash, 64);
}

//------------------------------------------------------------------------
// AES
//------------------------------------------------------------------------

// Round tables: each entry combines SubBytes (or its inverse) with one column
// of MixColumns (or its inverse), so a full round is 16 lookups and XORs.
struct AESTables {
    // te serves encryption and td decryption. Table k is table 0 rotated right by k bytes, one for
    // each byte position in a column, so that a round needs no rotations of its own.
    uint32_t te[4][256];
    uint32_t td[4][256];
};

// Multiplies in the AES field GF(2^8) by shifting and adding: a doubles at each step and is XORed
// into r wherever b has a bit set. A doubling that overflows is reduced with 0x1b. For gfMul(0x80,
// 2), the low bit of b is clear, a becomes 0x1b, b becomes 1, and the next turn gives 0x1b.
static constexpr uint8_t gfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) {
            r ^= a;
        }
        a = (uint8_t)((a & 0x80) ? ((a << 1) ^ 0x1b) : (a << 1));
        b >>= 1;
    }
    return r;
}

static constexpr uint32_t packBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return ((uint32_t)b0 << 24) | ((uint32_t)b1 << 16) | ((uint32_t)b2 << 8) | b3;
}

// A rotation that also takes n == 0, which the first table of each set needs. Without the special
// case the shift by 32 would be undefined, and a constexpr evaluation must reject that.
static constexpr uint32_t rotr32c(uint32_t x, int n) {
    return n == 0 ? x : ((x >> n) | (x << (32 - n)));
}

static constexpr AESTables makeAESTables() {
    AESTables t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t s = sbox[i];
        // The bytes of e are S-box output times 2, 1, 1 and 3, one MixColumns column. For i = 0, s
        // is 0x63, its double 0xc6 and its triple 0xa5, so te[0][0] is 0xc66363a5 and te[1][0] is
        // 0xa5c66363.
        uint32_t e = packBytes(gfMul(s, 2), s, s, gfMul(s, 3));
        uint8_t si = invSbox[i];
        uint32_t d = packBytes(gfMul(si, 14), gfMul(si, 9), gfMul(si, 13), gfMul(si, 11));
        for (int k = 0; k < 4; ++k) {
            t.te[k][i] = rotr32c(e, 8 * k);
            t.td[k][i] = rotr32c(d, 8 * k);
        }
    }
    return t;
}

// Evaluated by the compiler, so the tables are constant data: no start-up step has to run first
// and threads can share them without a lock.
static constexpr AESTables aesTables = makeAESTables();

static inline uint32_t subWord(uint32_t x) {
    return packBytes(sbox[x >> 24], sbox[(x >> 16) & 0xff], sbox[(x >> 8) & 0xff], sbox[x & 0xff]);
}

// Applies InvMixColumns alone to one column. The td tables have the inverse S-box built in, so
// each byte goes through sbox first; the two substitutions cancel and only the column mixing
// remains.
static inline uint32_t invMixColumnsWord(uint32_t x) {
    const AESTables &t = aesTables;
    return t.td[0][sbox[x >> 24]] ^ t.td[1][sbox[(x >> 16) & 0xff]] ^
           t.td[2][sbox[(x >> 8) & 0xff]] ^ t.td[3][sbox[x & 0xff]];
}

// Key schedule of nk key words into 4 * (nk + 7) round-key words.
static void aesExpandKey(uint32_t *w, const unsigned char *key, int nk) {
    // A key of nk words gives nk + 6 rounds, plus one round key for the initial XOR, at four words
    // each: 44 words for nk = 4 and 60 for nk = 8. The array w must have room for them.
    int total = 4 * (nk + 7);
    for (int i = 0; i < nk; ++i) {
        w[i] = loadBE32(key + 4 * i);
    }
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        // The first word of every group of nk is rotated left by one byte, substituted and XORed
        // with a round constant in its top byte. The other words are plain XORs of the previous
        // word and the one nk places back.
        if (i % nk == 0) {
            temp = subWord((temp << 8) | (temp >> 24)) ^ ((uint32_t)rcon[i / nk - 1] << 24);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys get here: they take one more substitution halfway through each
            // group of eight words.
            temp = subWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
}

// The inverse cipher below runs in its equivalent form, which needs
// InvMixColumns applied to every round key except the first and the last.
static void aesPrepareDecryptionKey(uint32_t *w, int rounds) {
    // With 10 rounds this changes words 4 to 39 and leaves 0 to 3 and 40 to 43 alone. It must run
    // exactly once on a freshly expanded key, and a schedule treated this way no longer works for
    // encryption.
    for (int i = 4; i < 4 * rounds; ++i) {
        w[i] = invMixColumnsWord(w[i]);
    }
}

// Encrypts one block with an encryption schedule of rounds + 1 round keys. Each state word is a
// column with row 0 in its top byte. The input is loaded completely before anything is written.
static void aesEncryptRaw(const uint32_t *rk, int rounds, const unsigned char *in,
                          unsigned char *out) {
    const AESTables &t = aesTables;
    uint32_t s0 = loadBE32(in) ^ rk[0];
    uint32_t s1 = loadBE32(in + 4) ^ rk[1];
    uint32_t s2 = loadBE32(in + 8) ^ rk[2];
    uint32_t s3 = loadBE32(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        const uint32_t *k = rk + 4 * r;
        // ShiftRows is done by the choice of source: row 0 of the new column comes from s0, row 1
        // from s1, row 2 from s2 and row 3 from s3. The results stay in t0 to t3 until all four
        // are ready, because each one reads all four old columns.
        uint32_t t0 = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xff] ^ t.te[2][(s2 >> 8) & 0xff] ^
                      t.te[3][s3 & 0xff] ^ k[0];
        uint32_t t1 = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xff] ^ t.te[2][(s3 >> 8) & 0xff] ^
                      t.te[3][s0 & 0xff] ^ k[1];
        uint32_t t2 = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xff] ^ t.te[2][(s0 >> 8) & 0xff] ^
                      t.te[3][s1 & 0xff] ^ k[2];
        uint32_t t3 = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xff] ^ t.te[2][(s1 >> 8) & 0xff] ^
                      t.te[3][s2 & 0xff] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no MixColumns, so it uses the bare S-box instead of the te tables.
    const uint32_t *k = rk + 4 * rounds;
    storeBE32(out, packBytes(sbox[s0 >> 24], sbox[(s1 >> 16) & 0xff], sbox[(s2 >> 8) & 0xff],
                             sbox[s3 & 0xff]) ^
                       k[0]);
    storeBE32(out + 4, packBytes(sbox[s1 >> 24], sbox[(s2 >> 16) & 0xff], sbox[(s3 >> 8) & 0xff],
                                 sbox[s0 & 0xff]) ^
                           k[1]);
    storeBE32(out + 8, packBytes(sbox[s2 >> 24], sbox[(s3 >> 16) & 0xff], sbox[(s0 >> 8) & 0xff],
                                 sbox[s1 & 0xff]) ^
                           k[2]);
    storeBE32(out + 12, packBytes(sbox[s3 >> 24], sbox[(s0 >> 16) & 0xff], sbox[(s1 >> 8) & 0xff],
                                  sbox[s2 & 0xff]) ^
                            k[3]);
}

// Decrypts one block with a schedule that aesPrepareDecryptionKey has converted. The round keys
// are used from the last to the first, and the rows shift the other way, so column 0 draws on s0,
// s3, s2 and s1.
static void aesDecryptRaw(const uint32_t *dk, int rounds, const unsigned char *in,
                          unsigned char *out) {
    const AESTables &t = aesTables;
    const uint32_t *k = dk + 4 * rounds;
    uint32_t s0 = loadBE32(in) ^ k[0];
    uint32_t s1 = loadBE32(in + 4) ^ k[1];
    uint32_t s2 = loadBE32(in + 8) ^ k[2];
    uint32_t s3 = loadBE32(in + 12) ^ k[3];
    for (int r = rounds - 1; r > 0; --r) {
        k = dk + 4 * r;
        uint32_t t0 = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 0xff] ^ t.td[2][(s2 >> 8) & 0xff] ^
                      t.td[3][s1 & 0xff] ^ k[0];
        uint32_t t1 = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 0xff] ^ t.td[2][(s3 >> 8) & 0xff] ^
                      t.td[3][s2 & 0xff] ^ k[1];
        uint32_t t2 = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 0xff] ^ t.td[2][(s0 >> 8) & 0xff] ^
                      t.td[3][s3 & 0xff] ^ k[2];
        uint32_t t3 = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 0xff] ^ t.td[2][(s1 >> 8) & 0xff] ^
                      t.td[3][s0 & 0xff] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The final round uses the very first round key, which was left unconverted, and the bare
    // inverse S-box.
    k = dk;
    storeBE32(out, packBytes(invSbox[s0 >> 24], invSbox[(s3 >> 16) & 0xff],
                             invSbox[(s2 >> 8) & 0xff], invSbox[s1 & 0xff]) ^
                       k[0]);
    storeBE32(out + 4, packBytes(invSbox[s1 >> 24], invSbox[(s0 >> 16) & 0xff],
                                 invSbox[(s3 >> 8) & 0xff], invSbox[s2 & 0xff]) ^
                           k[1]);
    storeBE32(out + 8, packBytes(invSbox[s2 >> 24], invSbox[(s1 >> 16) & 0xff],
                                 invSbox[(s0 >> 8) & 0xff], invSbox[s3 & 0xff]) ^
                           k[2]);
    storeBE32(out + 12, packBytes(invSbox[s3 >> 24], invSbox[(s2 >> 16) & 0xff],
                                  invSbox[(s1 >> 8) & 0xff], invSbox[s0 & 0xff]) ^
                            k[3]);
}

// Shared CBC decryption step of both key sizes.
static void aesCBCDecryptStep(const uint32_t *dk, int rounds, unsigned char *state,
                              unsigned char *cbc, unsigned char *buf, int *bufIdx,
                              const unsigned char *in, int last) {
    // in may alias buf or cbc: keep the ciphertext before either is written.
    memcpy(state, in, 16);
    // CBC: the raw block is XORed with the previous ciphertext block, or with the initialization
    // vector for the first one. The saved ciphertext then replaces cbc for the next call, so
    // blocks must be decrypted in order.
    aesDecryptRaw(dk, rounds, state, buf);
    for (int i = 0; i < 16; ++i) {
        buf[i] ^= cbc[i];
    }
    memcpy(cbc, state, 16);
    *bufIdx = 0;
    // The last byte of the final block tells how many padding bytes there are. The data is moved
    // to the end of buf so that readers can always run from bufIdx to 16. With n = 5 the 11 data
    // bytes land at 5 to 15 and bufIdx is 5; with n = 16 nothing is left. A count outside 1 to 16
    // drops the whole block.
    if (last) {
        int n = buf[15];
        if (n >= 1 && n <= 16) {
            memmove(buf + n, buf, 16 - n);
            *bufIdx = n;
        } else {
            *bufIdx = 16;
        }
    }
}

// Always expands 16 key bytes, whatever length is passed. forDecryption decides which form the
// schedule gets, so a state set up for aesEncryptBlock cannot serve aesDecryptBlock, nor the
// reverse. The caller sets cbc separately.
void aesKeyExpansion(DecryptAESState *s, const unsigned char *key, int /*keyLength*/,
                     int forDecryption) {
    aesExpandKey(s->w, key, 4);
    if (forDecryption) {
        aesPrepareDecryptionKey(s->w, 10);
    }
}

// Encrypts one block in CBC mode. The result is left in s->buf, and also in s->cbc, where it
// chains into the next call; before the first call cbc must hold the initialization vector.
void aesEncryptBlock(DecryptAESState *s, const unsigned char *in) {
    for (int i = 0; i < 16; ++i) {
        s->state[i] = in[i] ^ s->cbc[i];
    }
    aesEncryptRaw(s->w, 10, s->state, s->buf);
    memcpy(s->cbc, s->buf, 16);
}

// Pass last only for the block that ends the data: it makes bufIdx skip the padding, while
// otherwise all 16 bytes in s->buf count as data.
void aesDecryptBlock(DecryptAESState *s, const unsigned char *in, int last) {
    aesCBCDecryptStep(s->w, 10, s->state, s->cbc, s->buf, &s->bufIdx, in, last);
}

// Reads 32 key bytes and prepares the schedule for decryption only; encryption needs
// aes256KeyExpansionForEncryption instead.
void aes256KeyExpansion(DecryptAES256State *s, const unsigned char *objKey) {
    aesExpandKey(s->w, objKey, 8);
    aesPrepareDecryptionKey(s->w, 14);
}

void aes256DecryptBlock(DecryptAES256State *s, const unsigned char *in, int last) {
    aesCBCDecryptStep(s->w, 14, s->state, s->cbc, s->buf, &s->bufIdx, in, last);
}

void aes256KeyExpansionForEncryption(DecryptAES256State *s, const unsigned char *key) {
    aesExpandKey(s->w, key, 8);
}

// The 14-round counterpart of aesEncryptBlock, with the same chaining through cbc and the result
// in buf.
void aes256EncryptBlock(DecryptAES256State *s, const unsigned char *in) {
    for (int i = 0; i < 16; ++i) {
        s->state[i] = in[i] ^ s->cbc[i];
    }
    aesEncryptRaw(s->w, 14, s->state, s->buf);
    memcpy(s->cbc, s->buf, 16);
}

//------------------------------------------------------------------------
// RC4
//------------------------------------------------------------------------

void rc4InitKey(const unsigned char *key, int keyLen, unsigned char *state) {
    for (int i = 0; i < 256; ++i) {
        state[i] = (unsigned char)i;
    }
    // Without a key the state stays the identity permutation; going on would read key[0] of an
    // empty key.
    if (keyLen <= 0) {
        return;
    }
    unsigned char j = 0;
    // Each entry is swapped with one chosen by the running sum j, which wraps at 256 by its type.
    // The key is repeated as often as needed: a 5-byte key starts over at i = 5, 10 and so on.
    for (int i = 0, k = 0; i < 256; ++i) {
        j = (unsigned char)(j + state[i] + key[k]);
        unsigned char t = state[i];
        state[i] = state[j];
        state[j] = t;
        if (++k == keyLen) {
            k = 0;
        }
    }
}

// Advances the key stream by one byte and XORs it with c. As this is a plain XOR, the same call
// encrypts and decrypts. state, x and y carry the position, so each byte of the data must pass
// through exactly once and in order, with x and y starting at 0.
unsigned char rc4DecryptByte(unsigned char *state, unsigned char *x, unsigned char *y,
                             unsigned char c) {
    unsigned char x1 = *x = (unsigned char)(*x + 1);
    unsigned char y1 = *y = (unsigned char)(*y + state[x1]);
    unsigned char t = state[x1];
    state[x1] = state[y1];
    state[y1] = t;
    return c ^ state[(unsigned char)(state[x1] + state[y1])];
}

//------------------------------------------------------------------------
// Decrypt: file-key derivation
//------------------------------------------------------------------------

// clang-format off
// Pads passwords shorter than 32 bytes, and stands for the empty one.
static const unsigned char passwordPad[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a
};
// clang-format on

// Passwords of revisions 5 and 6 are cut to this many bytes.
static const int maxAES256PasswordLength = 127;

// The RC4 revisions hash at most 16 key bytes (one MD5 digest).
static int clampRC4KeyLength(int keyLength) {
    // A length of 32 becomes 16 and 0 becomes 1. The upper limit also keeps reads within the
    // 16-byte digest and writes within passKey below.
    return keyLength < 1 ? 1 : keyLength > 16 ? 16 : keyLength;
}

// Fills all 32 bytes of out: the password first, then the start of passwordPad. An 8-byte password
// is followed by 24 pad bytes, a null one gives the whole pad, and one of 32 bytes or more is cut
// and gets no padding.
static void padPassword(GString *password, unsigned char *out) {
    int n = 0;
    if (password) {
        n = password->getLength() < 32 ? password->getLength() : 32;
        memcpy(out, password->getChars(), n);
    }
    memcpy(out + n, passwordPad, 32 - n);
}

// Works in place and starts a fresh key stream on each call, so separate calls with one key do not
// continue each other.
static void rc4Crypt(const unsigned char *key, int keyLength, unsigned char *buf, int length) {
    unsigned char state[256];
    unsigned char x = 0, y = 0;
    rc4InitKey(key, keyLength, state);
    for (int i = 0; i < length; ++i) {
        buf[i] = rc4DecryptByte(state, &x, &y, buf[i]);
    }
}

// The twenty RC4 passes of revision 3 and later, in the order that undoes
// their encryption: keys XORed with 19 down to 0.
static void rc4UndoTwentyPasses(const unsigned char *key, int keyLength, unsigned char *buf,
                                int length) {
    // keyLength may be at most 16 here; both callers pass a clamped length. The last pass, with i
    // = 0, uses the key unchanged.
    unsigned char passKey[16];
    for (int i = 19; i >= 0; --i) {
        for (int j = 0; j < keyLength; ++j) {
            passKey[j] = (unsigned char)(key[j] ^ i);
        }
        rc4Crypt(passKey, keyLength, buf, length);
    }
}

// Rehashes only the first keyLength bytes each time, but every turn rewrites all 16 bytes of
// digest.
static void md5Iterate50(unsigned char *digest, int keyLength) {
    for (int i = 0; i < 50; ++i) {
        md5(digest, keyLength, digest);
    }
}

// Tries the owner password first and falls back to the user password, so a null or wrong owner
// password does not by itself fail the call. ownerPasswordOk is set only when the owner password
// opened the file. Revisions 5 and 6 ignore the RC4 parameters such as keyLength, permissions and
// fileID; any other revision outside 2 to 4 returns false.
int Decrypt::makeFileKey(int encVersion, int encRevision, int keyLength, GString *ownerKey,
                         GString *userKey, GString *ownerEnc, GString *userEnc, int permissions,
                         GString *fileID, GString *ownerPassword, GString *userPassword,
                         unsigned char *fileKey, int encryptMetadata, int *ownerPasswordOk) {
    *ownerPasswordOk = false;
    if (encRevision == 5 || encRevision == 6) {
        return makeFileKeyAES256(encRevision, ownerKey, userKey, ownerEnc, userEnc, ownerPassword,
                                 userPassword, fileKey, ownerPasswordOk);
    }
    if (encRevision < 2 || encRevision > 4 || !ownerKey || ownerKey->getLength() < 32) {
        return false;
    }
    if (ownerPassword) {
        int n = clampRC4KeyLength(keyLength);
        unsigned char digest[16];
        unsigned char padded[32];
        padPassword(ownerPassword, padded);
        // The key for O comes from the padded owner password alone, without file ID or
        // permissions. Revision 3 and later hash it 50 more times, matching the twenty passes used
        // below.
        md5(padded, 32, digest);
        if (encRevision >= 3) {
            md5Iterate50(digest, n);
        }
        // O is the user password encrypted under the owner password's key.
        unsigned char candidate[32];
        memcpy(candidate, ownerKey->getChars(), 32);
        if (encRevision == 2) {
            rc4Crypt(digest, n, candidate, 32);
        } else {
            rc4UndoTwentyPasses(digest, n, candidate, 32);
        }
        // What comes out of O is only a guess until makeFileKey2 has tested it as a user password.
        // It is 32 bytes long already, so padPassword takes it as it is.
        GString candidateStr((const char *)candidate, 32);
        if (makeFileKey2(encVersion, encRevision, keyLength, ownerKey, userKey, permissions, fileID,
                         &candidateStr, fileKey, encryptMetadata)) {
            *ownerPasswordOk = true;
            return true;
        }
    }
    return makeFileKey2(encVersion, encRevision, keyLength, ownerKey, userKey, permissions, fileID,
                        userPassword, fileKey, encryptMetadata);
}

// Derives the file key from a user password and tests it against U. fileKey is written only on
// success and receives the clamped length, at most 16 bytes; on failure it stays as it was. A null
// userPassword stands for the empty password.
int Decrypt::makeFileKey2(int /*encVersion*/, int encRevision, int keyLength, GString *ownerKey,
                          GString *userKey, int permissions, GString *fileID, GString *userPassword,
                          unsigned char *fileKey, int encryptMetadata) {
    if (encRevision < 2 || encRevision > 4 || !ownerKey || !userKey || ownerKey->getLength() < 32 ||
        userKey->getLength() < 32) {
        return false;
    }
    int n = clampRC4KeyLength(keyLength);
    unsigned char padded[32];
    padPassword(userPassword, padded);
    unsigned char perm[4];
    // The permission bits enter the hash as four bytes, lowest first, regardless of the machine.
    // Changing them in the file therefore changes the key, and the test against U fails.
    storeLE32(perm, (uint32_t)permissions);
    static const unsigned char noMetadata[4] = {0xff, 0xff, 0xff, 0xff};

    MD5State st;
    // The order of these pieces is part of the key definition: padded password, O, permissions,
    // file ID, then the metadata marker. Swapping any two gives another key.
    md5Start(&st);
    md5Append(&st, padded, 32);
    md5Append(&st, (const unsigned char *)ownerKey->getChars(), 32);
    md5Append(&st, perm, 4);
    if (fileID) {
        md5Append(&st, (const unsigned char *)fileID->getChars(), fileID->getLength());
    }
    if (!encryptMetadata) {
        md5Append(&st, noMetadata, 4);
    }
    md5Finish(&st);
    unsigned char key[16];
    memcpy(key, st.digest, 16);

    // The test works on a copy, since U itself belongs to the caller and may be needed for another
    // attempt.
    unsigned char test[32];
    memcpy(test, userKey->getChars(), 32);
    int ok;
    // Revision 2 encrypts the bare pad, so decrypting U must give back all of its 32 bytes.
    if (encRevision == 2) {
        rc4Crypt(key, n, test, 32);
        ok = !memcmp(test, passwordPad, 32);
    } else {
        // The extra hashing changes the key itself, so it has to come before both the decryption
        // of U and the copy to fileKey.
        md5Iterate50(key, n);
        rc4UndoTwentyPasses(key, n, test, 32);
        md5Start(&st);
        md5Append(&st, passwordPad, 32);
        if (fileID) {
            md5Append(&st, (const unsigned char *)fileID->getChars(), fileID->getLength());
        }
        md5Finish(&st);
        // From revision 3 on, U holds an encrypted MD5 digest of the pad and the file ID. Only
        // those first 16 bytes carry meaning, so the other 16 are not compared.
        ok = !memcmp(test, st.digest, 16);
    }
    if (ok) {
        memcpy(fileKey, key, n);
    }
    return ok;
}

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz builds remember their last revision-6 hashes: a fuzzer opens the same
// encrypted file with the same passwords thousands of times, and this hash is
// slow by design.  Never in a real build, where it would keep passwords.
struct R6HashMemo {
    // Real entries hold at least the 8 salt bytes, so a lookup cannot match an unused one.
    int n;  // 0: unused
    int passwordLength;
    unsigned char input[maxAES256PasswordLength + 8 + 48];
    unsigned char hash[32];
};
// One table per thread, which spares the lookups a lock.
static thread_local R6HashMemo r6HashMemos[16];
static thread_local int r6HashMemoNext;

static R6HashMemo *findR6HashMemo(const unsigned char *input, int n, int passwordLength) {
    for (R6HashMemo &m : r6HashMemos) {
        // The password length is compared too: the hash uses the password on its own as well, so
        // equal input bytes split at another place would give a different result.
        if (m.n == n && m.passwordLength == passwordLength && !memcmp(m.input, input, n)) {
            return &m;
        }
    }
    return nullptr;
}

static void addR6HashMemo(const unsigned char *input, int n, int passwordLength,
                          const unsigned char *hash) {
    R6HashMemo &m = r6HashMemos[r6HashMemoNext];
    // A ring of 16 entries: once it is full, the oldest is overwritten.
    r6HashMemoNext = (r6HashMemoNext + 1) % 16;
    m.n = n;
    m.passwordLength = passwordLength;
    memcpy(m.input, input, n);
    memcpy(m.hash, hash, 32);
}
#endif

// SHA-256 over password, salt (8 bytes) and, for the owner password, the
// 48-byte U entry; revision 6 then runs its iterated hash.  out gets 32 bytes.
static void hashAES256Password(int encRevision, const char *password, int passwordLength,
                               const char *salt, const char *userKey, unsigned char *out) {
    // Sized for the largest case, 127 + 8 + 48 = 183 bytes. The password is copied without a
    // check, so callers must have cut it to maxAES256PasswordLength.
    unsigned char buf[maxAES256PasswordLength + 8 + 48];
    int n = 0;
    memcpy(buf, password, passwordLength);
    n += passwordLength;
    memcpy(buf + n, salt, 8);
    n += 8;
    if (userKey) {
        memcpy(buf + n, userKey, 48);
        n += 48;
    }
    // Twice the size of the result, because r6Hash works in place and may write a 64-byte digest
    // into it. Only the first 32 bytes are handed on.
    unsigned char hash[64];
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (encRevision == 6) {
        if (R6HashMemo *m = findR6HashMemo(buf, n, passwordLength)) {
            memcpy(out, m->hash, 32);
            return;
        }
    }
#endif
    sha256(buf, n, hash);
    if (encRevision == 6) {
        Decrypt::r6Hash(hash, 32, password, passwordLength, userKey);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        addR6HashMemo(buf, n, passwordLength, hash);
#endif
    }
    memcpy(out, hash, 32);
}

// OE and UE hold the file key encrypted in CBC mode with a zero IV and no
// padding.
static void decryptAES256FileKey(const unsigned char *key, const char *encrypted,
                                 unsigned char *fileKey) {
    DecryptAES256State st;
    aes256KeyExpansion(&st, key);
    memset(st.cbc, 0, 16);
    // Both blocks go through one state, so the second is chained to the first. last is false for
    // each: the 32 bytes are all key, and a final byte between 1 and 16 must not be taken for
    // padding.
    for (int i = 0; i < 32; i += 16) {
        aes256DecryptBlock(&st, (const unsigned char *)encrypted + i, false);
        memcpy(fileKey + i, st.buf, 16);
    }
}

// O and U each hold a 32-byte hash, an 8-byte salt for checking the password at offset 32, and an
// 8-byte salt for the key at offset 40. The password is hashed with the first salt and compared;
// on a match it is hashed again with the second, and that result decrypts OE or UE. fileKey
// receives 32 bytes on success and is left alone on failure.
int Decrypt::makeFileKeyAES256(int encRevision, GString *ownerKey, GString *userKey,
                               GString *ownerEnc, GString *userEnc, GString *ownerPassword,
                               GString *userPassword, unsigned char *fileKey,
                               int *ownerPasswordOk) {
    // The lengths are checked once here, since the code below reads fixed offsets up to byte 47 of
    // O and U and 32 bytes of OE and UE.
    if (!ownerKey || !userKey || !ownerEnc || !userEnc || ownerKey->getLength() < 48 ||
        userKey->getLength() < 48 || ownerEnc->getLength() < 32 || userEnc->getLength() < 32) {
        return false;
    }
    const char *o = ownerKey->getChars();
    const char *u = userKey->getChars();
    unsigned char hash[32];
    if (ownerPassword) {
        int len = ownerPassword->getLength();
        len = len < maxAES256PasswordLength ? len : maxAES256PasswordLength;
        const char *pw = ownerPassword->getChars();
        // Owner hashes take in U as well, which ties the owner entry to this user entry. The user
        // hashes further down pass null instead.
        hashAES256Password(encRevision, pw, len, o + 32, u, hash);
        if (!memcmp(hash, o, 32)) {
            hashAES256Password(encRevision, pw, len, o + 40, u, hash);
            decryptAES256FileKey(hash, ownerEnc->getChars(), fileKey);
            *ownerPasswordOk = true;
            return true;
        }
    }
    // A missing user password is tried as the empty one, so files that need no password open
    // without asking.
    const char *pw = "";
    int len = 0;
    if (userPassword) {
        pw = userPassword->getChars();
        len = userPassword->getLength();
        len = len < maxAES256PasswordLength ? len : maxAES256PasswordLength;
    }
    hashAES256Password(encRevision, pw, len, u + 32, nullptr, hash);
    if (memcmp(hash, u, 32)) {
        return false;
    }
    hashAES256Password(encRevision, pw, len, u + 40, nullptr, hash);
    decryptAES256FileKey(hash, userEnc->getChars(), fileKey);
    return true;
}

// Iterated hash of revision 6, in place: key holds the starting hash on entry and the result in
// its first 32 bytes on return. It needs room for 64 bytes, because a round may write a SHA-512
// digest. userKey is null or points to 48 bytes.
void Decrypt::r6Hash(unsigned char *key, int keyLength, const char *password, int passwordLength,
                     const char *userKey) {
    // One round's input is (password, K, U) repeated 64 times; K grows to at
    // most 64 bytes.
    static const int maxSeqLength = maxAES256PasswordLength + 64 + 48;
    if (passwordLength < 0) {
        passwordLength = 0;
    } else if (passwordLength > maxAES256PasswordLength) {
        passwordLength = maxAES256PasswordLength;
    }
    // Each round reads 32 key bytes for the AES key and vector, hence the lower limit. Afterwards
    // kLength follows the hash chosen by the round before.
    int kLength = keyLength < 32 ? 32 : keyLength > 64 ? 64 : keyLength;
    unsigned char *k1 = (unsigned char *)gmallocn(64, maxSeqLength);
    unsigned char *e = (unsigned char *)gmallocn(64, maxSeqLength);
    for (int round = 0;;) {
        int seqLength = 0;
        memcpy(k1, password, passwordLength);
        seqLength += passwordLength;
        memcpy(k1 + seqLength, key, kLength);
        seqLength += kLength;
        if (userKey) {
            memcpy(k1 + seqLength, userKey, 48);
            seqLength += 48;
        }
        // The first copy is already in place, so 63 more are made. Since 64 is a multiple of 16, n
        // always divides into whole AES blocks and no padding is needed. With a 5-byte password, a
        // 32-byte K and no U, seqLength is 37 and n is 2368.
        for (int i = 1; i < 64; ++i) {
            memcpy(k1 + i * seqLength, k1, seqLength);
        }
        int n = 64 * seqLength;

        DecryptAESState st;
        // K supplies both halves: bytes 0 to 15 are the AES-128 key and bytes 16 to 31 the
        // initialization vector. Both are taken before the hash below overwrites key.
        aesKeyExpansion(&st, key, 16, false);
        memcpy(st.cbc, key + 16, 16);
        for (int i = 0; i < n; i += 16) {
            aesEncryptBlock(&st, k1 + i);
            memcpy(e + i, st.buf, 16);
        }

        // The first 16 bytes of E as a big number modulo 3; 256 is 1 modulo
        // 3, so their sum gives the same remainder.
        int sum = 0;
        for (int i = 0; i < 16; ++i) {
            sum += e[i];
        }
        switch (sum % 3) {
            case 0:
                sha256(e, n, key);
                kLength = 32;
                break;
            case 1:
                sha384(e, n, key);
                kLength = 48;
                break;
            default:
                sha512(e, n, key);
                kLength = 64;
                break;
        }
        ++round;
        // At least 64 rounds run. After that the last byte of E decides: at round 64 it must be at
        // most 32, and the limit rises by one each round. A byte is at most 255, so the loop ends
        // by round 287 at the latest.
        if (round >= 64 && e[n - 1] <= round - 32) {
            break;
        }
    }
    gfree(k1);
    gfree(e);
}

//------------------------------------------------------------------------
// DecryptStream
//------------------------------------------------------------------------

DecryptStream::DecryptStream(Stream *strA, const unsigned char *fileKeyA, CryptAlgorithm algoA,
                             int keyLengthA, int objNumA, int objGenA)
    : FilterStream(strA), algo(algoA), objNum(objNumA), objGen(objGenA) {
    // The key length comes from the encryption dictionary: never trust it to
    // fit the key buffer.
    keyLength = keyLengthA < 0 ? 0 : keyLengthA > 32 ? 32 : keyLengthA;
    // Bytes beyond keyLength stay zero, so a short key never leaves undefined bytes in the buffer.
    memset(fileKey, 0, sizeof(fileKey));
    if (keyLength > 0) {
        memcpy(fileKey, fileKeyA, keyLength);
    }
    // Needs algo, keyLength, fileKey and the object numbers, so it comes after all of them are
    // set.
    computeObjKey();
    memset(&cipher, 0, sizeof(cipher));
    if (algo == cryptRC4) {
        // -1 means that no looked-at byte is waiting; for AES, a bufIdx of 16 means that buf is
        // used up and the next read fetches a block. The key schedule and vector are not set up
        // until reset().
        cipher.rc4.buf = -1;
    } else if (algo == cryptAES128) {
        cipher.aes.bufIdx = 16;
    } else {
        cipher.aes256.bufIdx = 16;
    }
}

// AES-256 uses the file key for every object. The other algorithms hash the file key with the
// object's number and generation, so each object gets a key of its own.
void DecryptStream::computeObjKey() {
    // The zeros matter for AES-256 when keyLength is below 32, because the key expansion reads 32
    // bytes regardless.
    memset(objKey, 0, sizeof(objKey));
    if (algo == cryptAES256) {
        memcpy(objKey, fileKey, keyLength);
        objKeyLength = keyLength;
        return;
    }
    memcpy(objKey, fileKey, keyLength);
    int n = keyLength;
    // The low three bytes of the object number and the low two of the generation, lowest first:
    // object 258 adds 2, 1, 0. With the AES salt the hash input can reach 32 + 5 + 4 = 41 bytes,
    // which objKey has to hold.
    objKey[n++] = (unsigned char)(objNum & 0xff);
    objKey[n++] = (unsigned char)((objNum >> 8) & 0xff);
    objKey[n++] = (unsigned char)((objNum >> 16) & 0xff);
    objKey[n++] = (unsigned char)(objGen & 0xff);
    objKey[n++] = (unsigned char)((objGen >> 8) & 0xff);
    if (algo == cryptAES128) {
        static const unsigned char salt[4] = {0x73, 0x41, 0x6c, 0x54};
        memcpy(objKey + n, salt, 4);
        n += 4;
    }
    md5(objKey, n, objKey);
    // A 5-byte file key gives a 10-byte object key; from 11 bytes on the whole 16-byte digest is
    // used.
    objKeyLength = keyLength + 5 < 16 ? keyLength + 5 : 16;
}

// Copies the source first and gives up with null if that fails. The copy derives its object key
// again and starts with no cipher position, so it needs its own reset() before reading.
Stream *DecryptStream::copy() {
    Stream *strCopy = str->copy();
    if (!strCopy) {
        return nullptr;
    }
    return new DecryptStream(strCopy, fileKey, algo, keyLength, objNum, objGen);
}

// Starts a new pass from the first byte. The source must be rewound before anything else, as the
// AES cases read their initialization vector from it at once. The key setup is repeated because
// RC4 alters its state with every byte.
void DecryptStream::reset() {
    resetSource();
    switch (algo) {
        case cryptRC4:
            cipher.rc4.x = cipher.rc4.y = 0;
            rc4InitKey(objKey, objKeyLength, cipher.rc4.state);
            cipher.rc4.buf = -1;
            break;
        case cryptAES128:
            aesKeyExpansion(&cipher.aes, objKey, objKeyLength, true);
            // The first 16 bytes of the data are the vector, not content. Clearing cbc beforehand
            // gives it defined bytes even when the source holds fewer.
            memset(cipher.aes.cbc, 0, 16);
            str->getBlock((char *)cipher.aes.cbc, 16);
            cipher.aes.bufIdx = 16;
            break;
        case cryptAES256:
            aes256KeyExpansion(&cipher.aes256, objKey);
            memset(cipher.aes256.cbc, 0, 16);
            str->getBlock((char *)cipher.aes256.cbc, 16);
            cipher.aes256.bufIdx = 16;
            break;
    }
}

// Decrypts the next block into the cipher's buffer and returns whether it holds any byte to
// deliver. Called only when bufIdx has reached 16.
bool DecryptStream::fillAESBuf() {
    unsigned char in[16];
    // An incomplete block at the end cannot be decrypted and yields no data.
    if (str->getBlock((char *)in, 16) < 16) {
        return false;
    }
    countInput(16);
    // Looks ahead without consuming: if nothing follows this block, it is the one that carries the
    // padding.
    int last = str->lookChar() == EOF;
    if (algo == cryptAES128) {
        aesDecryptBlock(&cipher.aes, in, last);
        // False when the final block was all padding, leaving bufIdx at 16. Without this test the
        // callers would read past the end of buf.
        return cipher.aes.bufIdx < 16;
    }
    aes256DecryptBlock(&cipher.aes256, in, last);
    return cipher.aes256.bufIdx < 16;
}

int DecryptStream::getChar() {
    switch (algo) {
        case cryptRC4: {
            // A byte fetched by lookChar is already decrypted and counted, so it is handed out as
            // it is. Decrypting it again would move the key stream ahead of the data.
            if (cipher.rc4.buf >= 0) {
                int c = cipher.rc4.buf;
                cipher.rc4.buf = -1;
                return c;
            }
            int c = str->getChar();
            if (c == EOF) {
                return EOF;
            }
            countInput(1);
            return rc4DecryptByte(cipher.rc4.state, &cipher.rc4.x, &cipher.rc4.y, (unsigned char)c);
        }
        case cryptAES128:
            if (cipher.aes.bufIdx >= 16 && !fillAESBuf()) {
                return EOF;
            }
            return cipher.aes.buf[cipher.aes.bufIdx++];
        case cryptAES256:
            if (cipher.aes256.bufIdx >= 16 && !fillAESBuf()) {
                return EOF;
            }
            return cipher.aes256.buf[cipher.aes256.bufIdx++];
    }
    return EOF;
}

// Returns the next byte without consuming it. For RC4 the source byte is taken and decrypted now
// and kept in buf, so repeated calls advance the key stream only once; for AES bufIdx simply stays
// where it is.
int DecryptStream::lookChar() {
    switch (algo) {
        case cryptRC4:
            if (cipher.rc4.buf < 0) {
                int c = str->getChar();
                if (c == EOF) {
                    return EOF;
                }
                countInput(1);
                cipher.rc4.buf = rc4DecryptByte(cipher.rc4.state, &cipher.rc4.x, &cipher.rc4.y,
                                                (unsigned char)c);
            }
            return cipher.rc4.buf;
        case cryptAES128:
            if (cipher.aes.bufIdx >= 16 && !fillAESBuf()) {
                return EOF;
            }
            return cipher.aes.buf[cipher.aes.bufIdx];
        case cryptAES256:
            if (cipher.aes256.bufIdx >= 16 && !fillAESBuf()) {
                return EOF;
            }
            return cipher.aes256.buf[cipher.aes256.bufIdx];
    }
    return EOF;
}

// Gives a new empty string rather than null, whatever the arguments.
GString *DecryptStream::getPSFilter(int /*psLevel*/, const char * /*indent*/,
                                    int /*okToReadStream*/) {
    return new GString();
}

int DecryptStream::isBinary(int last) {
    return str->isBinary(last);
}
