// Reading-order text of every page of the shared corpus through the exported
// interface, against MuPDF's `mutool draw -F txt` on the same files as a
// yardstick (bench/run-api-bench installs it).  Each run happens in a child
// process, so that its peak resident memory is its own; the counters give
// pages per second and that peak (KiB).  The threaded runs split the
// documents over 1, 2, 4, 8 and 15 threads, each document on one thread with
// its own handle.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <VarnText.h>

#include "support/Corpus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct Doc {
    std::string path;
    std::string password;  // the user password, "" for none
    long size;             // bytes
};

// The corpus files with their user passwords and sizes.
std::vector<Doc> corpusDocs() {
    std::vector<Doc> docs;
    for (const varntest::CorpusEntry &e : varntest::corpusManifest()) {
        std::string path = varntest::corpusDir() + "/" + e.file;
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        docs.push_back({path, e.userPassword, (long)f.tellg()});
    }
    return docs;
}

const std::vector<Doc> &docs() {
    static const std::vector<Doc> all = corpusDocs();
    return all;
}

int extractDoc(const Doc &d) {
    _PDFHandle *h = nullptr;
    if (pdfLoadFileWithPassword(&h, d.path.c_str(),
                                d.password.empty() ? nullptr : d.password.c_str())) {
        return 0;
    }
    int pages = pdfGetNumPages(h);
    for (int p = 1; p <= pages; ++p) {
        int len = 0;
        pdfFreeMemory(pdfConvertToTextString(h, p, p, &len));
    }
    pdfFree(h);
    return pages;
}

// Extracts the corpus on nThreads threads, each taking the next document
// not yet taken (the largest files first, so that one long document does not
// finish alone); the number of pages.
long extractCorpus(int nThreads) {
    std::vector<const Doc *> order;
    for (const Doc &d : docs()) {
        order.push_back(&d);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Doc *a, const Doc *b) { return a->size > b->size; });
    std::atomic<size_t> next(0);
    std::atomic<long> pages(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < order.size(); i = next++) {
                pages += extractDoc(*order[i]);
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    return pages;
}

struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child(ren)
    long peakKiB = 0;
    long pages = 0;
    bool ok = false;
};

double cpuSecondsOf(const struct rusage &usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Runs body in a child process; its result goes through a pipe, its peak
// memory comes from wait4.
template <typename Body>
ChildRun inChild(Body body) {
    ChildRun run;
    int fds[2];
    if (pipe(fds)) {
        return run;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long pages = body();
        ssize_t n = write(fds[1], &pages, sizeof(pages));
        _exit(n == (ssize_t)sizeof(pages) ? 0 : 1);
    }
    close(fds[1]);
    long pages = 0;
    bool got = read(fds[0], &pages, sizeof(pages)) == (ssize_t)sizeof(pages);
    close(fds[0]);
    int status = 0;
    struct rusage usage = {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakKiB = usage.ru_maxrss;
        run.cpuSeconds = cpuSecondsOf(usage);
        run.pages = pages;
        run.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return run;
}

void report(benchmark::State &state, const ChildRun &run) {
    if (!run.ok || run.seconds <= 0) {
        state.SkipWithError("the run failed");
        return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["pages"] = (double)run.pages;
    state.counters["pages_per_s"] = run.pages / run.seconds;
    state.counters["peak_KiB"] = (double)run.peakKiB;
    // On a loaded machine the wall time mostly measures the load; the CPU
    // time stays comparable between the two sides.
    state.counters["cpu_s"] = run.cpuSeconds;
    state.counters["pages_per_cpu_s"] = run.cpuSeconds > 0 ? run.pages / run.cpuSeconds : 0;
}

void BM_VarnTextCorpus(benchmark::State &state) {
    if (docs().empty()) {
        state.SkipWithError("no shared corpus");
        return;
    }
    int nThreads = (int)state.range(0);
    for (auto _ : state) {
        report(state, inChild([&] {
                   pdfInitLibrary(nullptr);
                   pdfSetTextReadingOrderMode(1);
                   pdfSetTextEncoding("UTF-8");
                   long pages = extractCorpus(nThreads);
                   pdfCloseLibrary();
                   return pages;
               }));
    }
}
BENCHMARK(BM_VarnTextCorpus)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// mutool on every file in turn, one process per file as its command line
// gives; the peak is the largest of those processes.  Its page count comes
// from the library (mutool prints none), the same pages both sides.
void BM_MutoolCorpus(benchmark::State &state) {
    if (docs().empty() || access("/usr/bin/mutool", X_OK)) {
        state.SkipWithError("no shared corpus or no /usr/bin/mutool (package mupdf-tools)");
        return;
    }
    long pages = 0;
    {
        ChildRun counted = inChild([] {
            long n = 0;
            for (const Doc &d : docs()) {
                _PDFHandle *h = nullptr;
                if (!pdfLoadFileWithPassword(&h, d.path.c_str(),
                                             d.password.empty() ? nullptr : d.password.c_str())) {
                    n += pdfGetNumPages(h);
                    pdfFree(h);
                }
            }
            return n;
        });
        pages = counted.pages;
    }
    for (auto _ : state) {
        ChildRun run;
        run.ok = true;
        run.pages = pages;
        auto start = std::chrono::steady_clock::now();
        for (const Doc &d : docs()) {
            std::vector<std::string> args = {"mutool", "draw", "-q",       "-F",
                                             "txt",    "-o",   "/dev/null"};
            if (!d.password.empty()) {
                args.push_back("-p");
                args.push_back(d.password);
            }
            args.push_back(d.path);
            std::vector<char *> argv;
            for (std::string &a : args) {
                argv.push_back(&a[0]);
            }
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid;
            if (posix_spawn(&pid, "/usr/bin/mutool", &actions, nullptr, argv.data(), environ) ==
                0) {
                int status;
                struct rusage usage = {};
                if (wait4(pid, &status, 0, &usage) == pid) {
                    run.peakKiB = std::max(run.peakKiB, (long)usage.ru_maxrss);
                    run.cpuSeconds += cpuSecondsOf(usage);
                }
            }
            posix_spawn_file_actions_destroy(&actions);
        }
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report(state, run);
    }
}
BENCHMARK(BM_MutoolCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
