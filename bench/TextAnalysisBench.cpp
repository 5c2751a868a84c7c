// The page analysis (block tree, lines, words, paragraphs, columns) on
// synthetic pages: two columns of text lines, and the same with a fifth of
// the chars in scattered rotated fragments (up to a page of 220k chars).
// Two of its steps on their own, on crafted input: merging the 44k
// fragments of such a page into the main tree, and placing clipped chars
// stacked at one x back into their lines.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/GList.h"
#include "text/TextBlock.h"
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

// The merge step of the crafted page of scattered rotated fragments: a tree
// of that many one-fragment columns of rotation 1 goes into a main tree
// whose two columns span the page, so every fragment lands among the
// children of one block.
TextBlock *pageBlock(TextBlock *blk, double xMin, double yMin, double xMax, double yMax) {
    blk->xMin = xMin;
    blk->yMin = yMin;
    blk->xMax = xMax;
    blk->yMax = yMax;
    return blk;
}

void BM_MergeScatteredFragments(benchmark::State &state) {
    TextOutputControl control;
    TextPage page(&control);
    int n = (int)state.range(0);
    for (auto _ : state) {
        TextBlock *root = pageBlock(new TextBlock(blockHorizSplit, 0), 0, 0, 612, 792);
        TextBlock *main = pageBlock(new TextBlock(blockVertSplit, 0), 0, 0, 612, 792);
        main->tag = root->tag = blockTagMulticolumn;
        for (int c = 0; c < 2; ++c) {
            TextBlock *col =
                pageBlock(new TextBlock(blockHorizSplit, 0), c * 306, 0, c * 306 + 300, 792);
            col->tag = blockTagColumn;
            main->addChild(col);
        }
        root->addChild(main);
        TextBlock *other = pageBlock(new TextBlock(blockVertSplit, 1), 0, 0, 612, 792);
        other->tag = blockTagMulticolumn;
        for (int i = 0; i < n; ++i) {
            double x = (i * 37) % 600, y = (i * 53) % 780;
            TextBlock *frag = pageBlock(new TextBlock(blockLeaf, 1), x, y, x + 9, y + 9);
            frag->tag = blockTagColumn;
            other->addChild(frag);
        }
        page.insertIntoTree(other, root, 0);
        benchmark::DoNotOptimize(main->children->getLength());
        delete root;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Clipped chars placed back into the lines: that many lines, each followed
// by one clipped char, the chars stacked at one x, so every char but the
// first of a line is one the line's scan must pass over.
void BM_InsertStackedClippedChars(benchmark::State &state) {
    TextOutputControl control;
    TextPage page(&control);
    TextFontInfo font;
    int n = (int)state.range(0);
    std::vector<TextChar *> chars;
    for (int i = 0; i < n; ++i) {
        double y = i * 10;
        chars.push_back(
            new TextChar('a' + i % 26, i, 1, 301, y, 305, y + 9, 0, 0, 0, 0, &font, 9, 0, 0, 0));
    }
    for (auto _ : state) {
        TextBlock *tree = pageBlock(new TextBlock(blockHorizSplit, 0), 0, 0, 300, n * 10.0);
        for (int i = 0; i < n; ++i) {
            tree->addChild(pageBlock(new TextBlock(blockLeaf, 0), 0, i * 10, 300, i * 10 + 9));
        }
        GList *clipped = new GList();
        for (TextChar *ch : chars) {
            clipped->append(ch);
        }
        page.insertClippedChars(clipped, tree);
        delete clipped;
        // The leaves own the chars now: hand them back before the tree goes.
        for (int i = 0; i < tree->children->getLength(); ++i) {
            GList *leafChars = ((TextBlock *)tree->children->get(i))->children;
            while (leafChars->getLength() > 0) {
                leafChars->del(leafChars->getLength() - 1);
            }
        }
        delete tree;
    }
    for (TextChar *ch : chars) {
        delete ch;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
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
BENCHMARK(BM_ReadingOrderMixedRotations)->Arg(220000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeScatteredFragments)->Arg(4400)->Arg(44000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertStackedClippedChars)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableColumns)->Arg(5000);
BENCHMARK(BM_Simple2Columns)->Arg(5000);
