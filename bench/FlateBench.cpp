// Flate decoding speed against zlib's inflate on the same data: one large
// content stream and many small streams, as pages and their resources have.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdf/FlateStream.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"

namespace {

// Page-content-like text: text objects with positioned words and numbers,
// interleaved with path and colour operators.
std::string contentStream(size_t size, uint32_t seed) {
    // The position in this list sets how often a word is drawn: the early entries are the common
    // ones.
    static const char *const words[] = {
        "the",     "of",        "and",       "to",       "in",       "a",          "is",
        "that",    "for",       "it",        "as",       "was",      "with",       "be",
        "by",      "on",        "not",       "he",       "this",     "are",        "or",
        "his",     "from",      "at",        "which",    "document", "extraction", "library",
        "section", "results",   "analysis",  "figure",   "table",    "reading",    "order",
        "column",  "paragraph", "character", "encoding", "font"};
    const int nWords = sizeof(words) / sizeof(words[0]);
    std::string s;
    s.reserve(size + 256);
    uint32_t x = seed;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (x >> 16) & 0x7fff;
    };
    char num[64];
    double y = 760;
    while (s.size() < size) {
        snprintf(num, sizeof(num), "BT\n/F%u %.2f Tf\n1 0 0 1 %.2f %.2f Tm\n[", next() % 4 + 1,
                 9.0 + next() % 3, 72.0 + next() % 20, y);
        s += num;
        int n = 4 + next() % 8;
        for (int i = 0; i < n; ++i) {
            // Zipf-ish: low indexes much more often.
            unsigned r = next();
            // With t = r % 64, squaring favours small values: t = 32 gives 1024 / 64 * 40 / 64 =
            // 10, so the half of the draws below 32 share the first ten of the 40 words. The
            // largest, t = 63, gives 38.
            int w = (int)((r % 64) * (r % 64) / 64 * nWords / 64);
            s += '(';
            s += words[w % nWords];
            s += ')';
            snprintf(num, sizeof(num), "%d", -(int)(next() % 400));
            s += num;
        }
        s += "] TJ\nET\n";
        if (next() % 5 == 0) {
            snprintf(num, sizeof(num), "%.3f %.3f %.3f rg\n%.1f %.1f %.1f %.1f re f\n",
                     (next() % 1000) / 1000.0, (next() % 1000) / 1000.0, (next() % 1000) / 1000.0,
                     72.0 + next() % 400, y, 50.0 + next() % 100, 0.5 + next() % 3);
            s += num;
        }
        // Lines go down by 11.5 from 760. The 63rd is at 47, and the next would be at 35.5, below
        // 40, so y returns to the top as on a new page.
        y -= 11.5;
        if (y < 40) {
            y = 760;
        }
    }
    // The loop stops only after a whole text object, so the text is cut to exactly the requested
    // size, possibly in the middle of an operator. That does no harm, as the text is only
    // compressed and never parsed.
    s.resize(size);
    return s;
}

std::string zcompress(const std::string &data) {
    // compress2 takes size as the room available and returns the compressed length in it.
    // compressBound gives the worst case, so the output fits, and the string is then cut to the
    // real length.
    uLongf size = compressBound((uLong)data.size());
    std::string out(size, '\0');
    compress2((Bytef *)&out[0], &size, (const Bytef *)data.data(), (uLong)data.size(),
              Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

// Holds the compressed inputs together with their uncompressed sizes, because the benchmarks
// report throughput in decompressed bytes.
struct Corpus {
    std::string large;  // compressed
    size_t largeSize = 0;
    std::vector<std::string> small;  // compressed
    size_t smallTotal = 0;

    Corpus() {
        std::string text = contentStream(8u << 20, 1);
        largeSize = text.size();
        large = zcompress(text);
        uint32_t x = 77;
        for (int i = 0; i < 2000; ++i) {
            x = x * 1664525u + 1013904223u;
            // Lengths run from 200 to 6199 bytes. The same x seeds the text, so the small streams
            // differ in content as well as in length.
            size_t n = 200 + (x >> 8) % 6000;
            smallTotal += n;
            small.push_back(zcompress(contentStream(n, x)));
        }
    }
};

// Built on first use and then shared. Each benchmark calls this before its timed loop, so
// generating and compressing the text isn't measured.
const Corpus &corpus() {
    static const Corpus c;
    return c;
}

const int chunkSize = 1 << 16;

// Creates a new stream for each call, so the cost of setting up the decoder is included. That
// weighs little on the large text but heavily on the small ones.
size_t varnInflate(const std::string &z, char *buf) {
    Object none;
    none.initNull();
    FlateStream flate(new MemStream((char *)z.data(), 0, (unsigned int)z.size(), &none), 1, 1, 1,
                      8);
    flate.reset();
    size_t total = 0;
    for (int n; (n = flate.getBlock(buf, chunkSize)) > 0;) {
        total += (size_t)n;
    }
    return total;
}

// Reads one character per call, to show the cost of getChar against the blocks of varnInflate. The
// sum gives every character a use, so the compiler can't drop the reads.
size_t varnInflateByChars(const std::string &z) {
    Object none;
    none.initNull();
    FlateStream flate(new MemStream((char *)z.data(), 0, (unsigned int)z.size(), &none), 1, 1, 1,
                      8);
    flate.reset();
    size_t total = 0;
    unsigned sum = 0;
    for (int c; (c = flate.getChar()) != EOF;) {
        sum += (unsigned)c;
        ++total;
    }
    benchmark::DoNotOptimize(sum);
    return total;
}

size_t zlibInflate(const std::string &z, char *buf, int outSize) {
    z_stream zs;
    // Zeroed allocator fields make zlib use its own default allocation functions.
    memset(&zs, 0, sizeof(zs));
    inflateInit(&zs);
    zs.next_in = (Bytef *)z.data();
    zs.avail_in = (uInt)z.size();
    size_t total = 0;
    int ret;
    // Z_OK means that more output may follow, so the same buffer is offered again. Z_STREAM_END or
    // an error ends the loop.
    do {
        zs.next_out = (Bytef *)buf;
        zs.avail_out = (uInt)outSize;
        ret = inflate(&zs, Z_NO_FLUSH);
        // avail_out is the room left over, so the difference is what this call produced; a chunk
        // of 65536 with 36 left adds 65500.
        total += (size_t)outSize - zs.avail_out;
    } while (ret == Z_OK);
    inflateEnd(&zs);
    return total;
}

void BM_VarnFlateLarge(benchmark::State &state) {
    const Corpus &c = corpus();
    std::vector<char> buf(chunkSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(varnInflate(c.large, buf.data()));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.largeSize);
    state.counters["ratio"] = (double)c.largeSize / (double)c.large.size();
}

void BM_VarnFlateLargeByChars(benchmark::State &state) {
    const Corpus &c = corpus();
    for (auto _ : state) {
        benchmark::DoNotOptimize(varnInflateByChars(c.large));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.largeSize);
}

void BM_ZlibInflateLarge(benchmark::State &state) {
    const Corpus &c = corpus();
    std::vector<char> buf(chunkSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zlibInflate(c.large, buf.data(), chunkSize));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.largeSize);
}

// zlib at its best: the whole output in one call.
void BM_ZlibInflateLargeOneCall(benchmark::State &state) {
    const Corpus &c = corpus();
    // The spare byte keeps avail_out above zero when the text is complete, so inflate isn't
    // stopped by a full buffer before it reaches the end of the stream.
    std::vector<char> buf(c.largeSize + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zlibInflate(c.large, buf.data(), (int)buf.size()));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.largeSize);
}

void BM_VarnFlateSmall(benchmark::State &state) {
    const Corpus &c = corpus();
    std::vector<char> buf(chunkSize);
    for (auto _ : state) {
        for (const std::string &z : c.small) {
            benchmark::DoNotOptimize(varnInflate(z, buf.data()));
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.smallTotal);
    // Items are streams, so this gives streams per second beside the byte rate. With texts of a
    // few kilobytes, setup for each stream is a large part of the time.
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)c.small.size());
}

void BM_ZlibInflateSmall(benchmark::State &state) {
    const Corpus &c = corpus();
    std::vector<char> buf(chunkSize);
    for (auto _ : state) {
        for (const std::string &z : c.small) {
            benchmark::DoNotOptimize(zlibInflate(z, buf.data(), chunkSize));
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.smallTotal);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)c.small.size());
}

}  // namespace

BENCHMARK(BM_VarnFlateLarge)->Unit(benchmark::kMillisecond);
// Registered next to the matching library case, so the two results appear together in the report.
BENCHMARK(BM_ZlibInflateLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateLargeOneCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarnFlateLargeByChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarnFlateSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateSmall)->Unit(benchmark::kMillisecond);
