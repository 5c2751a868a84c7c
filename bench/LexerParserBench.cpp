// Lexing and parsing speed over a large content stream of the kind that text
// extraction reads for every page: text objects with font changes, positioning,
// strings and TJ arrays, interleaved with graphics-state and path operators.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "pdf/Array.h"
#include "pdf/Lexer.h"
#include "pdf/Object.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"

namespace {

const size_t contentSize = 8 * 1024 * 1024;

std::string makeContent() {
    static const char *const words[] = {"The",  "quick", "brown", "fox",  "jumps",
                                        "over", "the",   "lazy",  "dog,", "again."};
    std::string s;
    s.reserve(contentSize + 4096);
    char line[512];
    unsigned int seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    while (s.size() < contentSize) {
        // Graphics: state, colour, a path with lines and curves, painted.
        snprintf(line, sizeof(line),
                 "q\n0.5 0 0 0.5 %d.25 %d.5 cm\n%d.%d %d.%d %d.%d rg\n/GS1 gs\n"
                 "%d %d m\n%d.5 %d l\n%d %d.75 %d %d %d.125 %d c\nh\nf\nQ\n",
                 (int)(next() % 600), (int)(next() % 800), (int)(next() % 2), (int)(next() % 10), 0,
                 (int)(next() % 10), 0, (int)(next() % 10), (int)(next() % 600),
                 (int)(next() % 800), (int)(next() % 600), (int)(next() % 800), (int)(next() % 600),
                 (int)(next() % 800), (int)(next() % 600), (int)(next() % 800), (int)(next() % 600),
                 (int)(next() % 800));
        s += line;
        // Text: a font, a position, a plain string, a kerned TJ array, a hex
        // string.
        snprintf(line, sizeof(line),
                 "BT\n/F%d 11.5 Tf\n1 0 0 1 %d.%d %d.%d Tm\n0 Tc 0 Tw\n(%s %s %s) Tj\n"
                 "0 -13.8 Td\n[(%s) -250 (%s) -333.3 (\\(%s\\)) 120 (%s)] TJ\n"
                 "<48656c6c6f20776f726c64> Tj\nET\n",
                 (int)(next() % 8), (int)(next() % 600), (int)(next() % 100), (int)(next() % 800),
                 (int)(next() % 100), words[next() % 10], words[next() % 10], words[next() % 10],
                 words[next() % 10], words[next() % 10], words[next() % 10], words[next() % 10]);
        s += line;
    }
    return s;
}

const std::string &content() {
    static const std::string data = makeContent();
    return data;
}

Stream *contentStream() {
    Object noDict;
    noDict.initNull();
    const std::string &data = content();
    return new MemStream(const_cast<char *>(data.data()), 0, (unsigned int)data.size(), &noDict);
}

void BM_Lexer(benchmark::State &state) {
    long long tokens = 0;
    for (auto _ : state) {
        Lexer lexer(nullptr, contentStream());
        Object obj;
        while (!lexer.getObj(&obj)->isEof()) {
            obj.free();
            ++tokens;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)content().size());
    state.counters["tokens"] = benchmark::Counter((double)tokens, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Lexer)->Unit(benchmark::kMillisecond);

// As the content-stream interpreter reads: one operand or operator per call,
// TJ arrays built whole.
void BM_Parser(benchmark::State &state) {
    long long objects = 0;
    for (auto _ : state) {
        Parser parser(nullptr, new Lexer(nullptr, contentStream()), false);
        Object obj;
        while (!parser.getObj(&obj)->isEof()) {
            obj.free();
            ++objects;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)content().size());
    state.counters["objects"] = benchmark::Counter((double)objects, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Parser)->Unit(benchmark::kMillisecond);

// The same stream split into a content array of 64 streams.
void BM_ParserContentArray(benchmark::State &state) {
    const std::string &data = content();
    const int parts = 64;
    size_t partSize = data.size() / parts;
    Object array;
    array.initArray(nullptr);
    size_t start = 0;
    for (int i = 0; i < parts; ++i) {
        // Cut at a line end so no token is split.
        size_t end = (i == parts - 1) ? data.size() : data.find('\n', start + partSize) + 1;
        Object noDict;
        noDict.initNull();
        Object str;
        str.initStream(new MemStream(const_cast<char *>(data.data()), (unsigned int)start,
                                     (unsigned int)(end - start), &noDict));
        array.getArray()->add(&str);
        start = end;
    }
    for (auto _ : state) {
        Parser parser(nullptr, new Lexer(nullptr, &array), false);
        Object obj;
        while (!parser.getObj(&obj)->isEof()) {
            obj.free();
        }
    }
    array.free();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_ParserContentArray)->Unit(benchmark::kMillisecond);

}  // namespace
