// Text set in unusual directions, run through the interpreter into the text
// device: vertical writing (vertical fonts, and upright glyphs placed one
// under another), diagonal runs, and pages of many clipped glyphs; and the
// corpus pages made to show them, against their truth text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/GList.h"
#include "fonts/GlobalParams.h"
#include "pdf/PDFDoc.h"
#include "text/TextChar.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "support/ContentPage.h"
#include "support/Corpus.h"
#include "support/FontTestEnv.h"

namespace {

using varntest::ContentPage;
using varntest::refTo;

const double pageH = 792;

void appendTo(void *stream, const char *text, int len) {
    ((std::string *)stream)->append(text, (size_t)len);
}

// Fonts: /F1 Helvetica, /C Courier (every glyph 0.6 em wide), /V a
// two-byte vertical font whose codes 0x41.. are the letters A.., /W a
// horizontal font of square glyphs whose codes A.. are the fullwidth
// letters U+FF21.. (shown as their ASCII letters in word lists).
class TextUnusualPagesTest : public varntest::TempConfigTest {
  protected:
    TextUnusualPagesTest() : TempConfigTest("varn-unusual") {}

    void SetUp() override {
        TempConfigTest::SetUp();
        configure("textEncoding UTF-8");
        globalParams->setTextPageBreaks(0);
    }

    void build(const std::string &content) {
        p = std::make_unique<ContentPage>();
        int helv = p->w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        int courier = p->w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        int wideToUni = p->w.addStream("",
                                       "/CIDInit /ProcSet findresource begin 12 dict begin "
                                       "begincmap 1 begincodespacerange <00> <FF> "
                                       "endcodespacerange 1 beginbfrange <41> <5A> <FF21> "
                                       "endbfrange endcmap end end");
        std::string widths;
        for (int i = 0; i < 26; ++i) {
            widths += " 1000";
        }
        int wide = p->w.addObject(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Wide /FirstChar 65 /LastChar 90 /Widths [" +
            widths + "] /ToUnicode " + refTo(wideToUni) + " >>");
        int toUni = p->w.addStream("",
                                   "/CIDInit /ProcSet findresource begin 12 dict begin "
                                   "begincmap 1 begincodespacerange <0000> <FFFF> "
                                   "endcodespacerange 1 beginbfrange <0041> <005A> <0041> "
                                   "endbfrange endcmap end end");
        int vert = p->w.addObject(
            "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /ToUnicode " +
            refTo(toUni) +
            " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /V "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
            "/DW 1000 >>] >>");
        p->resources = "<< /Font << /F1 " + refTo(helv) + " /C " + refTo(courier) + " /V " +
                       refTo(vert) + " /W " + refTo(wide) + " >> >>";
        p->build({content});
    }

    std::string write(const std::string &content, TextLayoutMode mode = layoutReadingOrder) {
        build(content);
        control.mode = mode;
        std::string out;
        TextOutputDev dev(&appendTo, &out, &control);
        p->display(&dev);
        return out;
    }

    // The page collected by a device without output.
    TextPage *collect(const std::string &content) {
        build(content);
        TextOutputDev dev(nullptr, &control, 0, 0);
        p->display(&dev);
        page.reset(dev.takeText());
        return page.get();
    }

    TextChar *ch(int i) { return (TextChar *)page->chars->get(i); }

    // The word list of the collected page as "text@xMin,yMin/rot" items.
    std::vector<std::string> words() {
        std::unique_ptr<TextWordList> list(page->makeWordList());
        std::vector<std::string> out;
        for (int i = 0; i < list->getLength(); ++i) {
            TextWord *w = list->get(i);
            std::string s;
            for (int k = 0; k < w->getLength(); ++k) {
                unsigned int c = w->getChar(k);
                s += (char)(c >= 0xff21 && c <= 0xff3a ? c - 0xff21 + 'A' : c);
            }
            std::ostringstream item;
            item << s << "@" << w->xMin << "," << w->yMin << "/" << w->getRotation();
            out.push_back(item.str());
        }
        return out;
    }

    TextOutputControl control;
    std::unique_ptr<ContentPage> p;
    std::unique_ptr<TextPage> page;
};

//------------------------------------------------------------------------
// vertical writing
//------------------------------------------------------------------------

TEST_F(TextUnusualPagesTest, VerticalFontColumnsReadDownwardsFromTheRight) {
    const std::string content =
        "BT /V 12 Tf 280 700 Td <004400450046> Tj ET "
        "BT /V 12 Tf 300 700 Td <004100420043> Tj ET";
    EXPECT_EQ("ABC DEF\n\n", write(content));
    collect(content);
    ASSERT_EQ(6, page->chars->getLength());
    // An em across the advance, centred on the origin; the advance runs
    // down the page.
    TextChar *a = ch(3);
    EXPECT_EQ('A', a->c);
    EXPECT_EQ(1, a->rot);
    EXPECT_DOUBLE_EQ(294, a->xMin);
    EXPECT_DOUBLE_EQ(306, a->xMax);
    EXPECT_DOUBLE_EQ(pageH - 700, a->yMin);
    EXPECT_DOUBLE_EQ(pageH - 700 + 12, a->yMax);
    EXPECT_DOUBLE_EQ(pageH - 700 + 24, ch(5)->yMin);
    EXPECT_EQ((std::vector<std::string>{"ABC@294,92/1", "DEF@274,92/1"}), words());
}

TEST_F(TextUnusualPagesTest, UprightGlyphsSetOneUnderAnotherAreAColumn) {
    // Each square glyph is placed a full advance (12) below the last.
    const std::string content =
        "BT /W 12 Tf 300 700 Td (A) Tj 0 -12 Td (B) Tj 0 -12 Td (C) Tj ET "
        "BT /W 12 Tf 280 700 Td (D) Tj 0 -12 Td (E) Tj ET";
    const std::string fullwidth[] = {"\xef\xbc\xa1", "\xef\xbc\xa2", "\xef\xbc\xa3", "\xef\xbc\xa4",
                                     "\xef\xbc\xa5"};
    EXPECT_EQ(
        fullwidth[0] + fullwidth[1] + fullwidth[2] + " " + fullwidth[3] + fullwidth[4] + "\n\n",
        write(content));
    collect(content);
    ASSERT_EQ(5, page->chars->getLength());
    for (int i = 0; i < page->chars->getLength(); ++i) {
        EXPECT_EQ(1, ch(i)->rot) << i;
        // The glyph's own box, upright; the base on its left side.
        EXPECT_NEAR(12, ch(i)->xMax - ch(i)->xMin, 1e-9) << i;
        EXPECT_NEAR(ch(i)->xMin - ch(i)->font->descent * 12, ch(i)->base, 1e-9) << i;
    }
    EXPECT_EQ((std::vector<std::string>{"ABC@300,83/1", "DE@280,83/1"}), words());
}

TEST_F(TextUnusualPagesTest, LinesOfSingleGlyphsStayHorizontal) {
    struct Case {
        const char *name, *content, *text;
    };
    const Case cases[] = {
        // Line spacing is not the glyphs' advance.
        {"digits", "BT /F1 12 Tf 72 500 Td (1) Tj 0 -14 Td (2) Tj 0 -14 Td (3) Tj ET", "1 2 3\n\n"},
        // Glyphs side by side, each placed on its own.
        {"placed", "BT /C 12 Tf 72 500 Td (a) Tj 7.2 0 Td (b) Tj 7.2 0 Td (c) Tj ET", "abc\n\n"},
        // A square glyph set under another but shifted by half an advance.
        {"shifted", "BT /W 12 Tf 72 500 Td (A) Tj 6 -12 Td (B) Tj ET",
         "\xef\xbc\xa1 \xef\xbc\xa2\n\n"},
        // Latin letters that sit one under another, a full advance apart.
        {"latin", "BT /C 12 Tf 72 500 Td (a) Tj 0 -7.2 Td (b) Tj 0 -7.2 Td (c) Tj ET", "a b c\n\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.text, write(c.content)) << c.name;
        collect(c.content);
        for (int i = 0; i < page->chars->getLength(); ++i) {
            EXPECT_EQ(0, ch(i)->rot) << c.name << " " << i;
        }
    }
}

//------------------------------------------------------------------------
// diagonal text
//------------------------------------------------------------------------

TEST_F(TextUnusualPagesTest, DiagonalRunIsOneLineWhereItStarts) {
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (Upright line) Tj ET "
        "BT /F1 12 Tf 0.7071068 0.7071068 -0.7071068 0.7071068 100 300 Tm "
        "(A diagonal stamp crosses the page.) Tj ET";
    // The two lines are far apart but alone on the page: one paragraph.
    EXPECT_EQ("Upright line A diagonal stamp crosses the page.\n\n", write(content));
    collect(content);
    std::vector<std::string> w = words();
    ASSERT_EQ(8u, w.size());
    EXPECT_EQ("Upright@72,83.384/0", w[0]);
    EXPECT_EQ("line@114.012,83.384/0", w[1]);
    // On one baseline from the run's start, as wide as the glyphs' advances.
    EXPECT_EQ("A@100,483.384/0", w[2]);
    EXPECT_EQ("diagonal@111.34,483.384/0", w[3]);
    EXPECT_EQ("page.@260.74,483.384/0", w[7]);
}

TEST_F(TextUnusualPagesTest, LinesOfADiagonalTextObjectStayInTheirFrame) {
    // Two lines of one text object rising at 30 degrees, then a run the
    // other way: each run is laid out from its own start.
    const std::string content =
        "BT /F1 12 Tf 0.8660254 0.5 -0.5 0.8660254 100 300 Tm 30 TL "
        "(First line) Tj T* (Second line) Tj ET "
        "BT /F1 12 Tf 0.7071068 -0.7071068 0.7071068 0.7071068 300 600 Tm (Going down) Tj ET";
    EXPECT_EQ("Going down\nFirst line Second line\n\n", write(content));
    collect(content);
    std::vector<std::string> w = words();
    ASSERT_EQ(6u, w.size());
    EXPECT_EQ("Going@300,183.384/0", w[0]);
    EXPECT_EQ("First@100,483.384/0", w[2]);
    EXPECT_EQ("Second@100,513.384/0", w[4]);
}

//------------------------------------------------------------------------
// clipped text
//------------------------------------------------------------------------

TEST_F(TextUnusualPagesTest, ClippedGlyphsReturnToTheirLinesInOrder) {
    // Fifty lines of forty Courier glyphs, every other one drawn under a
    // clip that leaves it out: with clipped text kept, each line comes back
    // whole.
    std::string content;
    std::string expected;
    for (int line = 0; line < 50; ++line) {
        std::string y = std::to_string(700 - 12 * line);
        for (int i = 0; i < 40; ++i) {
            char c = (char)((i & 1) ? 'a' + line % 26 : 'A' + line % 26);
            std::string glyph =
                "BT /C 6 Tf " + std::to_string(72 + 3.6 * i) + " " + y + " Td (" + c + ") Tj ET ";
            content += (i & 1) ? "q 0 0 1 1 re W n " + glyph + "Q " : glyph;
            expected += c;
        }
        expected += "\n";
    }
    control.clipText = 1;
    EXPECT_EQ(expected, write(content, layoutPhysical));
    control.clipText = 0;
    control.discardClippedText = 1;
    std::string unclipped = write(content, layoutPhysical);
    EXPECT_EQ(50 * 20, (int)std::count_if(unclipped.begin(), unclipped.end(), ::isalpha));
}

//------------------------------------------------------------------------
// corpus pages with truth text
//------------------------------------------------------------------------

TEST_F(TextUnusualPagesTest, CorpusTruthLinesComeOutWhole) {
    VARN_REQUIRE_CORPUS();
    const char *files[] = {"generated/html-cjk-vertical-writing", "generated/canvas-page-rotation",
                           "generated/html-rotated-text"};
    for (const char *f : files) {
        SCOPED_TRACE(f);
        std::string truth;
        ASSERT_TRUE(varntest::readFile(varntest::corpusDir() + "/" + f + ".truth.txt", &truth));
        varntest::CorpusEntry e;
        e.file = std::string(f) + ".pdf";
        std::unique_ptr<PDFDoc> doc(varntest::openCorpusDoc(e));
        ASSERT_TRUE(doc && doc->isOk());
        std::string out;
        TextOutputDev dev(&appendTo, &out, &control);
        doc->displayPages(&dev, 1, doc->getNumPages(), 72, 72, 0, 0, 1, 0, nullptr, nullptr);
        std::istringstream lines(truth);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty()) {
                EXPECT_NE(std::string::npos, out.find(line)) << line << "\nin\n" << out;
            }
        }
    }
}

}  // namespace
