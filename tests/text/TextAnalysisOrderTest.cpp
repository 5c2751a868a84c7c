// The page analysis keeps its output on a table of generated pages built to
// stress the merging of other rotations into the main tree and the placing
// of clipped chars: scattered rotated fragments, rotated multi-line blocks,
// and clipped chars in runs, stacks and lone positions.  Each page's text is
// pinned by its length and a hash, so that a faster merge cannot quietly
// change the reading order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TextTestChars.h"

using varntest::HandPage;

namespace {

uint64_t fnv1a(const std::string &s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// A small deterministic generator, the same on every platform.
class Lcg {
  public:
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() % 100000) / 100000.0; }

  private:
    uint32_t state;
};

struct PageCase {
    const char *name;
    int nChars;
    int mainRot;        // rotation of the two columns of running text
    int rotatedEvery;   // every n-th char goes to a scattered fragment (0: none)
    int rotatedBlocks;  // rotated blocks of several lines
    int clippedEvery;   // every n-th char of the running text is clipped (0: none)
    int clippedStacks;  // columns of clipped chars at one x
    size_t textLength;  // pinned output
    uint64_t textHash;
};

// Two columns of running text of rotation 0 (turned for other main
// rotations by swapping the page), the fragments and blocks around them.
void fillPage(HandPage &p, const PageCase &c) {
    Lcg rnd(c.nChars * 31u + c.mainRot * 7u + c.rotatedEvery);
    for (int i = 0; i < c.nChars; ++i) {
        int line = i / 60, col = line % 2, row = line / 2, pos = i % 60;
        double x = 20 + col * 300 + pos * 4.5 + (pos / 6) * 2.5;
        double y = 20 + (row % 64) * 11 + (row / 64) * 0.5;
        int rot = c.mainRot;
        if (c.rotatedEvery && i % c.rotatedEvery == 0) {
            rot = (c.mainRot + 1 + (i / c.rotatedEvery) % 3) % 4;
            x = rnd.uniform(0, 580);
            y = rnd.uniform(0, 760);
        }
        TextChar *ch = (rot & 1) ? p.add('a' + i % 26, x, y, x + 9, y + 4.5, rot, 9)
                                 : p.add('a' + i % 26, x, y, x + 4.5, y + 9, rot, 9);
        ch->spaceAfter = pos % 6 == 5;
        if (c.clippedEvery && i % c.clippedEvery == 0) {
            ch->clipped = 1;
        }
    }
    for (int b = 0; b < c.rotatedBlocks; ++b) {
        int rot = 1 + b % 3;
        double x = rnd.uniform(0, 500), y = rnd.uniform(0, 700);
        for (int l = 0; l < 4; ++l) {
            double lx = (rot & 1) ? x + l * 11 : x, ly = (rot & 1) ? y : y + l * 11;
            p.addText("rot text here", lx, ly, 9, 4.5, rot);
        }
    }
    for (int s = 0; s < c.clippedStacks; ++s) {
        double x = rnd.uniform(0, 590);
        for (int k = 0; k < 40; ++k) {
            p.add('A' + k % 26, x, 10 + k * 19.5, x + 4.5, 19 + k * 19.5)->clipped = 1;
        }
    }
}

// clang-format off
const PageCase pageCases[] = {
    {"plain",              3000, 0, 0,  0,  0,  0, 3620, 0x3ce21cf66e5a234full},
    {"scatteredFragments", 6000, 0, 5,  0,  0,  0, 11760, 0x91d57bba9b43dbfdull},
    {"rotatedBlocks",      2000, 0, 0,  60, 0,  0, 6210, 0x1aa87ce28c7e097dull},
    {"mixed",              4000, 0, 7,  20, 9,  8, 8903, 0x8e599ef254d42ce7ull},
    {"clippedRuns",        3000, 0, 0,  0,  3,  0, 4170, 0x20c9d0704e07fa3bull},
    {"clippedStacks",      1200, 0, 0,  0,  0,  40, 1756, 0x8dae5f315e107a2bull},
    {"upsideDownMain",     3000, 2, 6,  10, 11, 4, 5967, 0x2873c1392003fb10ull},
    {"sidewaysMain",       3000, 1, 6,  10, 0,  0, 6534, 0x18cb35bde7b9a621ull},
};
// clang-format on

class TextAnalysisOrder : public ::testing::TestWithParam<PageCase> {};

TEST_P(TextAnalysisOrder, OutputStaysTheSame) {
    const PageCase &c = GetParam();
    HandPage p;
    p.page.control.clipText = 1;
    fillPage(p, c);
    std::string text = varntest::analyse(p);
    EXPECT_EQ(c.textLength, text.size());
    EXPECT_EQ(c.textHash, fnv1a(text));
}

INSTANTIATE_TEST_SUITE_P(Pages, TextAnalysisOrder, ::testing::ValuesIn(pageCases),
                         [](const ::testing::TestParamInfo<PageCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
