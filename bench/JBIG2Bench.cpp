// JBIG2 decoding speed against jbig2dec (Debian package jbig2dec) on the same
// inputs in the same run: the generic-region and text-region files of the
// shared reference set, and the largest JBIG2 page of the shared corpus (a
// scanner's page with its globals).
//
// jbig2dec is a program, so each of its decodes is one process: BM_Startup
// runs it on a one-pixel page, and the comparison is its time per input minus
// that startup against this library's time.  On a loaded machine wall times
// wander, so the jbig2dec runs also count the CPU time of the child processes
// ("child_cpu_ms", per iteration), to be compared with this library's CPU time.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/JBIG2Stream.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"
#include "support/Corpus.h"
#include "support/CorpusStreams.h"
#include "support/JBIG2Files.h"
#include "support/TempFiles.h"

namespace {

struct Input {
    std::string name;
    varntest::EmbeddedJBIG2 data;
    size_t pageBytes = 0;
};

std::string referenceDir() {
    std::string dir = varntest::corpusDir();
    return dir.empty() ? dir : dir + "/../codecs/jbig2";
}

// The reference files whose names start with one of the prefixes.
std::vector<Input> referenceSet(const std::vector<std::string> &prefixes) {
    std::vector<Input> inputs;
    std::string dir = referenceDir();
    DIR *d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) {
        return inputs;
    }
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        bool wanted = false;
        for (const std::string &p : prefixes) {
            wanted = wanted || name.compare(0, p.size(), p) == 0;
        }
        std::string file;
        Input in;
        in.name = name;
        if (wanted && name.size() > 6 && name.compare(name.size() - 6, 6, ".jbig2") == 0 &&
            varntest::readFile(dir + "/" + name, &file) &&
            varntest::embedJBIG2File(file, 1, true, &in.data)) {
            inputs.push_back(in);
        }
    }
    closedir(d);
    return inputs;
}

const std::vector<Input> &genericSet() {
    static const std::vector<Input> set = referenceSet(
        {"bitmap.jbig2", "bitmap-template", "bitmap-tpgdon", "bitmap-customat", "bitmap-mmr"});
    return set;
}

const std::vector<Input> &textSet() {
    static const std::vector<Input> set = referenceSet({"bitmap-symbol"});
    return set;
}

// The corpus image with the most pixels.
const std::vector<Input> &scanSet() {
    static const std::vector<Input> set = [] {
        std::vector<Input> best(1);
        size_t bestSize = 0;
        varntest::forEachCorpusStream(
            "jbig2", streamJBIG2, [&](const varntest::CorpusEntry &e, int num, Object *img) {
                auto *jbig2 = static_cast<JBIG2Stream *>(img->getStream());
                std::string out = [&] {
                    jbig2->reset();
                    std::string s;
                    char buf[65536];
                    int n;
                    while ((n = jbig2->getBlock(buf, sizeof(buf))) > 0) {
                        s.append(buf, (size_t)n);
                    }
                    jbig2->close();
                    return s;
                }();
                if (out.size() <= bestSize) {
                    return;
                }
                bestSize = out.size();
                Input &in = best[0];
                in.name = e.file + " object " + std::to_string(num);
                Dict *dict = jbig2->getDict();
                Object w, h;
                if (dict && dict->lookup("Width", &w, 0)->isInteger() &&
                    dict->lookup("Height", &h, 0)->isInteger()) {
                    in.name += ", " + std::to_string(w.getInteger()) + " x " +
                               std::to_string(h.getInteger());
                }
                w.free();
                h.free();
                Stream *src = jbig2->getNextStream();
                in.data.stream.clear();
                src->reset();
                for (int c; (c = src->getChar()) != EOF;) {
                    in.data.stream += (char)c;
                }
                in.data.globals.clear();
                if (jbig2->getGlobalsStream()->isStream()) {
                    Stream *g = jbig2->getGlobalsStream()->getStream();
                    g->reset();
                    for (int c; (c = g->getChar()) != EOF;) {
                        in.data.globals += (char)c;
                    }
                }
            });
        if (bestSize == 0) {
            best.clear();
        }
        return best;
    }();
    return set;
}

size_t decodeVarn(const Input &in) {
    Object globals;
    Object none;
    none.initNull();
    if (in.data.globals.empty()) {
        globals.initNull();
    } else {
        globals.initStream(new MemStream(const_cast<char *>(in.data.globals.data()), 0,
                                         (unsigned int)in.data.globals.size(), &none));
    }
    none.initNull();
    JBIG2Stream str(new MemStream(const_cast<char *>(in.data.stream.data()), 0,
                                  (unsigned int)in.data.stream.size(), &none),
                    &globals);
    globals.free();
    str.reset();
    static char buf[1 << 16];
    size_t total = 0;
    int n;
    while ((n = str.getBlock(buf, sizeof(buf))) > 0) {
        total += (size_t)n;
    }
    str.close();
    return total;
}

void runVarn(benchmark::State &state, const std::vector<Input> &set) {
    if (set.empty()) {
        state.SkipWithError("shared data not found");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        for (const Input &in : set) {
            bytes += decodeVarn(in);
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
    state.counters["inputs"] = (double)set.size();
}

// User and system time of the finished child processes (the shell and
// jbig2dec of each system() call).
double childCpuSeconds() {
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Each input written once to a file; every iteration runs the program on all
// of them.
void runJBIG2Dec(benchmark::State &state, const std::vector<Input> &set) {
    if (set.empty() || system("command -v jbig2dec >/dev/null 2>&1") != 0) {
        state.SkipWithError("shared data or jbig2dec not found");
        return;
    }
    std::vector<std::string> commands;
    std::vector<std::unique_ptr<varntest::TempFile>> files;
    for (const Input &in : set) {
        files.emplace_back(new varntest::TempFile(in.data.stream, ".jb2"));
        std::string cmd = "jbig2dec -q -e -t pbm -o /dev/null ";
        if (!in.data.globals.empty()) {
            files.emplace_back(new varntest::TempFile(in.data.globals, ".jb2"));
            cmd += files.back()->path + " ";
        }
        commands.push_back(cmd + files[files.size() - (in.data.globals.empty() ? 1 : 2)]->path +
                           " >/dev/null 2>&1");
    }
    double cpuBefore = childCpuSeconds();
    for (auto _ : state) {
        for (const std::string &cmd : commands) {
            benchmark::DoNotOptimize(system(cmd.c_str()));
        }
    }
    state.counters["child_cpu_ms"] = benchmark::Counter((childCpuSeconds() - cpuBefore) * 1e3,
                                                        benchmark::Counter::kAvgIterations);
    state.counters["inputs"] = (double)set.size();
}

const std::vector<Input> &startupSet() {
    static const std::vector<Input> set = [] {
        Input in;
        in.name = "one pixel";
        // Page information of a 1 x 1 page.
        static const char page[] =
            "\0\0\0\0\x30\0\1\0\0\0\x13\0\0\0\1\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0";
        in.data.stream.assign(page, sizeof(page) - 1);
        return std::vector<Input>{in};
    }();
    return set;
}

void BM_Generic_Varn(benchmark::State &state) {
    runVarn(state, genericSet());
}
void BM_Generic_JBIG2Dec(benchmark::State &state) {
    runJBIG2Dec(state, genericSet());
}
void BM_Text_Varn(benchmark::State &state) {
    runVarn(state, textSet());
}
void BM_Text_JBIG2Dec(benchmark::State &state) {
    runJBIG2Dec(state, textSet());
}
void BM_ScanPage_Varn(benchmark::State &state) {
    runVarn(state, scanSet());
    if (!scanSet().empty()) {
        state.SetLabel(scanSet()[0].name);
    }
}
void BM_ScanPage_JBIG2Dec(benchmark::State &state) {
    runJBIG2Dec(state, scanSet());
}
void BM_Startup_JBIG2Dec(benchmark::State &state) {
    runJBIG2Dec(state, startupSet());
}

}  // namespace

BENCHMARK(BM_Generic_Varn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generic_JBIG2Dec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Varn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_JBIG2Dec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPage_Varn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPage_JBIG2Dec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup_JBIG2Dec)->Unit(benchmark::kMillisecond);
