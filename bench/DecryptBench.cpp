// Throughput of the ciphers as the parser uses them: a DecryptStream over an
// in-memory stream, read with getBlock, and the hashes of key derivation.
#include <benchmark/benchmark.h>

#include <vector>

#include "pdf/Decrypt.h"
#include "pdf/Object.h"

namespace {

const int dataSize = 4 << 20;

std::vector<char> makeData() {
    std::vector<char> data((size_t)dataSize);
    unsigned int x = 12345;
    for (char &c : data) {
        x = x * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        c = (char)(x >> 24);
    }
    return data;
}

// The stream is built once, outside the timing, and each iteration rewinds it with reset and reads
// it to the end. What reset does to restart the cipher is therefore part of the time.
void readStream(benchmark::State &state, CryptAlgorithm algo) {
    static std::vector<char> data = makeData();
    unsigned char fileKey[32];
    for (int i = 0; i < 32; ++i) {
        fileKey[i] = (unsigned char)(i * 11);
    }
    Object dict;
    dict.initNull();
    // The key is 32 bytes for AES-256. The other two ciphers use the first 16 bytes of the same
    // array.
    DecryptStream str(new MemStream(data.data(), 0, (unsigned int)data.size(), &dict), fileKey,
                      algo, algo == cryptAES256 ? 32 : 16, 10, 0);
    std::vector<char> buf(65536);
    for (auto _ : state) {
        str.reset();
        long total = 0;
        for (int n; (n = str.getBlock(buf.data(), (int)buf.size())) > 0;) {
            total += n;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * dataSize);
}

void BM_DecryptStreamRC4(benchmark::State &state) {
    readStream(state, cryptRC4);
}
void BM_DecryptStreamAES128(benchmark::State &state) {
    readStream(state, cryptAES128);
}
void BM_DecryptStreamAES256(benchmark::State &state) {
    readStream(state, cryptAES256);
}

void BM_Hash(benchmark::State &state, void (*hash)(const unsigned char *, int, unsigned char *)) {
    static std::vector<char> data = makeData();
    // Large enough for the longest digest used here, the 64 bytes of SHA-512; MD5 fills 16 and
    // SHA-256 fills 32.
    unsigned char out[64];
    for (auto _ : state) {
        hash((const unsigned char *)data.data(), dataSize, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * dataSize);
}

BENCHMARK(BM_DecryptStreamRC4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptStreamAES128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptStreamAES256)->Unit(benchmark::kMillisecond);
// The first md5 names the case, reported as BM_Hash/md5, and the second is the function passed as
// hash.
BENCHMARK_CAPTURE(BM_Hash, md5, md5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hash, sha256, sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hash, sha512, sha512)->Unit(benchmark::kMillisecond);

}  // namespace
