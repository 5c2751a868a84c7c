// The page analysis (block tree, lines, words, paragraphs, columns) on
// synthetic pages: two columns of text lines, and the same with a fifth of
// the chars in scattered rotated fragments.
#include <benchmark/benchmark.h>

#include "base/GList.h"
#include "text/TextChar.h"
#include "text/TextOutputControl.h"
#include "text/TextPage.h"
#include "text/TextWord.h"

namespace {

// nChars chars in two columns of lines of 60 chars with a word gap every
// sixth char; with rotated set every fifth char goes to a rotated fragment.
void fillPage(TextPage *page, TextFontInfo *font, int nChars, bool rotated) {
    page->pageWidth = 612;
    page->pageHeight = 792;
    for (int i = 0; i < nChars; ++i) {
        int line = i / 60, col = line % 2, row = line / 2, pos = i % 60;
        double x = 20 + col * 300 + pos * 4.5 + (pos / 6) * 2.5;
        double y = 20 + (row % 64) * 11 + (row / 64) * 0.5;
        int rot = 0;
        if (rotated && i % 5 == 0) {
            rot = 1 + (i / 5) % 3;
            x = (i * 37) % 580;
            y = (i * 53) % 760;
        }
        TextChar *ch =
            new TextChar('a' + i % 26, i, 1, x, y, x + 4.5, y + 9, rot, 0, 0, 0, font, 9, 0, 0, 0);
        ch->spaceAfter = pos % 6 == 5;
        page->chars->append(ch);
    }
}

void runAnalysis(benchmark::State &state, bool rotated, TextLayoutMode mode) {
    TextOutputControl control;
    control.mode = mode;
    TextPage page(&control);
    TextFontInfo font;
    font.descent = -0.25;
    fillPage(&page, &font, (int)state.range(0), rotated);
    for (auto _ : state) {
        GList *columns = page.makeColumns();
        benchmark::DoNotOptimize(columns->getLength());
        for (int i = 0; i < columns->getLength(); ++i) {
            delete (TextColumn *)columns->get(i);
        }
        delete columns;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadingOrderColumns(benchmark::State &state) {
    runAnalysis(state, false, layoutReadingOrder);
}

void BM_ReadingOrderMixedRotations(benchmark::State &state) {
    runAnalysis(state, true, layoutReadingOrder);
}

void BM_TableColumns(benchmark::State &state) {
    runAnalysis(state, false, layoutTable);
}

void BM_Simple2Columns(benchmark::State &state) {
    runAnalysis(state, true, layoutSimple2);
}

}  // namespace

BENCHMARK(BM_ReadingOrderColumns)->Arg(5000)->Arg(50000);
BENCHMARK(BM_ReadingOrderMixedRotations)->Arg(5000)->Arg(50000);
BENCHMARK(BM_TableColumns)->Arg(5000);
BENCHMARK(BM_Simple2Columns)->Arg(5000);
