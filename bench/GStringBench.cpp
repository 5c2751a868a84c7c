/*
 * Measures how fast a GString grows by single characters, by 32-byte blocks and by formatted text,
 * and what one short format call costs. The append cases start each iteration with an empty
 * string, so its repeated growth is timed too. Results go to DoNotOptimize, which keeps the work
 * from being removed.
 */
#include <benchmark/benchmark.h>

#include "base/GString.h"

static void BM_AppendChar(benchmark::State &state) {
    for (auto _ : state) {
        GString s;
        for (int i = 0; i < state.range(0); ++i) {
            s.append((char)('a' + (i & 15)));
        }
        benchmark::DoNotOptimize(s.getChars());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendChar)->Arg(1 << 10)->Arg(1 << 20)->Arg(4 << 20);

static void BM_AppendBlock(benchmark::State &state) {
    const char block[] = "0123456789abcdef0123456789abcdef";
    for (auto _ : state) {
        GString s;
        // Sizes should be multiples of 32, so that the bytes reported below match those appended.
        for (int i = 0; i < state.range(0) / 32; ++i) {
            s.append(block, 32);
        }
        benchmark::DoNotOptimize(s.getChars());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendBlock)->Arg(1 << 20)->Arg(8 << 20);

static void BM_AppendfMessage(benchmark::State &state) {
    GString name("Helvetica-Bold");
    for (auto _ : state) {
        GString s;
        for (int i = 0; i < 1000; ++i) {
            s.appendf("Bad font '{0:t}' at {1:d} ({2:.2f}, {3:.2f}) [{4:04x}]\n", &name, i, i * 0.5,
                      i * -0.25, i);
        }
        benchmark::DoNotOptimize(s.getChars());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AppendfMessage);

static void BM_FormatNumber(benchmark::State &state) {
    for (auto _ : state) {
        GString *s = GString::format("{0:d} {1:g}", 123456789, 3.14159);
        benchmark::DoNotOptimize(s->getChars());
        // The caller owns the string, so allocation and release are timed.
        delete s;
    }
}
BENCHMARK(BM_FormatNumber);
