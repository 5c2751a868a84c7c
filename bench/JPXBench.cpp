// JPEG 2000 decoding speed and peak memory against OpenJPEG's opj_decompress
// (one thread) on the same files in the same run: a 2000 x 3000 RGB picture
// coded by opj_compress at start-up, lossless (5-3) and lossy (9-7 at 20:1),
// as one tile and as 512 x 512 tiles.
//
// Both sides are timed in CPU time, which the other programs sharing the
// machine do not distort: this library's decode in this process, and the
// whole opj_decompress child process (start-up, reading the file and writing
// the decoded samples included; the decode time it reports itself, in wall
// time, is given as opj_decode_ms, beside this library's decode_wall_ms:
// opj_decompress writes its output sample by sample, which weighs on its CPU
// time for the lossy files).  Peak memory is the high-water mark of
// resident memory of a child process doing one decode: for this library the
// growth over what the benchmark process already held, for opj_decompress the
// whole process.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/JPXStream.h"
#include "pdf/Error.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"

namespace {

const int pictureWidth = 2000;
const int pictureHeight = 3000;

// Planar RGB with gradients, edges and texture, as opj_compress reads raw.
std::string rawPicture() {
    std::string raw((size_t)pictureWidth * pictureHeight * 3, '\0');
    uint32_t r = 12345;
    size_t i = 0;
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < pictureHeight; ++y) {
            for (int x = 0; x < pictureWidth; ++x) {
                r = r * 1103515245u + 12345u;
                int noise = (int)((r >> 16) & 15) - 8;
                bool edge = ((x / 97) + (y / 61)) % 4 == 0;
                raw[i++] =
                    (char)((x * (c + 1) / 40 + y * (3 - c) / 30 + (edge ? 70 : 0) + noise) & 255);
            }
        }
    }
    return raw;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Variant {
    const char *options;
    std::string path;  // the coded file
    std::string data;
};

Variant variants[] = {
    {"", "", ""},
    {"-t 512,512", "", ""},
    {"-I -r 20", "", ""},
    {"-I -r 20 -t 512,512", "", ""},
};

std::string workDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/varn-jpxbench-XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    return dir;
}

const Variant &variant(int i) {
    static bool made = false;
    if (!made) {
        made = true;
        std::string raw = workDir() + "/picture.raw";
        std::ofstream(raw, std::ios::binary) << rawPicture();
        for (int k = 0; k < 4; ++k) {
            variants[k].path = workDir() + "/v" + std::to_string(k) + ".j2k";
            std::string cmd = "opj_compress -i " + raw + " -F " + std::to_string(pictureWidth) +
                              "," + std::to_string(pictureHeight) + ",3,8,u " +
                              variants[k].options + " -o " + variants[k].path + " > /dev/null";
            if (system(cmd.c_str()) == 0) {
                variants[k].data = readFile(variants[k].path);
            }
        }
        remove(raw.c_str());
    }
    return variants[i];
}

void quiet(void *, ErrorCategory, int, char *) {}

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

size_t varnDecodeOnce(const std::string &data) {
    setErrorCallback(quiet, nullptr);
    static std::vector<char> buf(1 << 16);
    Object none;
    none.initNull();
    JPXStream str(
        new MemStream(const_cast<char *>(data.data()), 0, (unsigned int)data.size(), &none));
    str.reset();
    size_t total = 0;
    for (int n; (n = str.getBlock(buf.data(), (int)buf.size())) > 0;) {
        total += (size_t)n;
    }
    str.close();
    return total;
}

long statusKb(const char *key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t len = std::string(key).size();
    while (std::getline(in, line)) {
        if (line.compare(0, len, key) == 0) {
            return atol(line.c_str() + len + 1);
        }
    }
    return 0;
}

// Peak resident growth of one decode, in a child process (exit code unused).
double varnPeakMB(const std::string &data) {
    int fds[2];
    if (pipe(fds) != 0) {
        return 0;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Hand freed memory back and restart the high-water mark at what the
        // process holds now.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = statusKb("VmRSS:");
        varnDecodeOnce(data);
        long grown = statusKb("VmHWM:") - before;
        ssize_t ignored = write(fds[1], &grown, sizeof(grown));
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    long grown = 0;
    if (read(fds[0], &grown, sizeof(grown)) != (ssize_t)sizeof(grown)) {
        grown = 0;
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return (double)grown / 1024.0;
}

// One opj_decompress run: its CPU time and its own decode time in seconds,
// and its peak resident memory.
bool opjDecompressOnce(const std::string &path, double *cpu, double *seconds, double *peakMB) {
    std::string out = workDir() + "/out.txt";
    pid_t pid = fork();
    if (pid == 0) {
        FILE *f = freopen(out.c_str(), "w", stdout);
        (void)f;
        std::string decoded = workDir() + "/decoded.raw";
        execlp("opj_decompress", "opj_decompress", "-threads", "1", "-i", path.c_str(), "-o",
               decoded.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return false;
    }
    *peakMB = (double)usage.ru_maxrss / 1024.0;
    *cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
    std::string text = readFile(out);
    size_t p = text.find("decode time:");
    if (p == std::string::npos) {
        return false;
    }
    *seconds = atof(text.c_str() + p + 12) / 1000.0;
    return true;
}

void varnDecode(benchmark::State &state, int v) {
    const Variant &var = variant(v);
    if (var.data.empty()) {
        state.SkipWithError("opj_compress failed (Debian libopenjp2-tools)");
        return;
    }
    size_t total = 0;
    double wall = 0;
    for (auto _ : state) {
        double start = cpuSeconds();
        auto wallStart = std::chrono::steady_clock::now();
        total = varnDecodeOnce(var.data);
        benchmark::DoNotOptimize(total);
        state.SetIterationTime(cpuSeconds() - start);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    state.counters["decode_wall_ms"] = wall * 1000;
    state.counters["bytes"] = (double)total;
    state.counters["coded_bytes"] = (double)var.data.size();
    state.counters["peak_MB"] = varnPeakMB(var.data);
    state.SetItemsProcessed(state.iterations() * pictureWidth * pictureHeight);
}

void opjDecode(benchmark::State &state, int v) {
    const Variant &var = variant(v);
    if (var.data.empty()) {
        state.SkipWithError("opj_compress failed (Debian libopenjp2-tools)");
        return;
    }
    double peak = 0, decodeSeconds = 0;
    for (auto _ : state) {
        double cpu = 0;
        if (!opjDecompressOnce(var.path, &cpu, &decodeSeconds, &peak)) {
            state.SkipWithError("opj_decompress failed");
            return;
        }
        state.SetIterationTime(cpu);
    }
    state.counters["peak_MB"] = peak;
    state.counters["opj_decode_ms"] = decodeSeconds * 1000;
    state.SetItemsProcessed(state.iterations() * pictureWidth * pictureHeight);
}

void BM_VarnLossless(benchmark::State &state) {
    varnDecode(state, 0);
}
void BM_OpjLossless(benchmark::State &state) {
    opjDecode(state, 0);
}
void BM_VarnLosslessTiles(benchmark::State &state) {
    varnDecode(state, 1);
}
void BM_OpjLosslessTiles(benchmark::State &state) {
    opjDecode(state, 1);
}
void BM_VarnLossy(benchmark::State &state) {
    varnDecode(state, 2);
}
void BM_OpjLossy(benchmark::State &state) {
    opjDecode(state, 2);
}
void BM_VarnLossyTiles(benchmark::State &state) {
    varnDecode(state, 3);
}
void BM_OpjLossyTiles(benchmark::State &state) {
    opjDecode(state, 3);
}

BENCHMARK(BM_VarnLossless)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpjLossless)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_VarnLosslessTiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpjLosslessTiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_VarnLossy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpjLossy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_VarnLossyTiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpjLossyTiles)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
