// Glyph collection on a page: every filter of addChar in order with its
// counters, white space, remapping, right-to-left and ligature splits,
// clipping, colour and invisibility, ActualText spans, font tracking with the
// Type 3 size heuristics, and underline capture.  Glyphs are handed in as
// the interpreter hands them, with a graphics state and fonts read from a
// small document.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/GList.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "graphics/GfxState.h"
#include "pdf/Page.h"
#include "text/TextChar.h"
#include "text/TextPage.h"
#include "support/FontTestEnv.h"
#include "TextTestChars.h"
#include "support/PdfWriter.h"

namespace {

// Feeds glyphs straight into a TextPage and reads its char list, counters and font table back.
// SetUp writes a small document, takes fonts from it and starts a page of 600 by 800 at 72 dpi
// with y growing downward, so user y 700 becomes device y 100. Tests then change the graphics
// state or the control settings, rebuild the page where a setting is involved, and send glyphs one
// at a time. The page learns of a font or text matrix change through updateFont, so that call has
// to come after the state is changed and before the next glyph. Content position, kept chars and
// visible counts are checked separately because a dropped glyph still uses up its content bytes.
typedef std::unique_ptr<GfxFont> FontPtr;

const double pageW = 600, pageH = 800;

class TextPageTest : public varntest::TempConfigTest {
  protected:
    TextPageTest() : TempConfigTest("varn-textpage") {}

    void SetUp() override {
        TempConfigTest::SetUp();
        // The font objects have to be in the writer before openWritten below, since the fonts are
        // later read from the document by these object numbers.
        helvetica = w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // The encodings build on the standard one, whose letters get no width
        // here unless listed.
        type3M = addType3(109, "[109 /m]", "[500]", "[0.001 0 0 0.001 0 0]");
        type3Letter = addType3(65, "[65 /A 66 /m]", "[400 0]", "[0.001 0 0 0.002 0 0]");
        // The glyph name here is longer than one letter and there is no "m", so the size heuristic
        // can use neither of them and is left with the first positive width.
        type3Other = addType3(49, "[49 /one]", "[300]", "[0.001 0 0 0.001 0 0]");
        // Ascent 1200 and descent -600 are deliberately beyond what the page accepts, to exercise
        // the fallback values. The width of 833 for code 109 is what shows up later as an "m"
        // width of 0.833.
        described = w.addObject(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Odd /FirstChar 109 /LastChar 109 "
            "/Widths [833] /FontDescriptor << /Type /FontDescriptor /FontName /Odd /Flags 262178 "
            "/Ascent 1200 /Descent -600 /CapHeight 1200 /FontBBox [0 -600 1000 1200] >> >>");
        doc.reset(varntest::openWritten(w, &pdf));
        font = make(helvetica);
        PDFRectangle box(0, 0, pageW, pageH);
        // The last argument turns y upside down: device y is 800 minus user y, which the expected
        // boxes below rely on.
        state.reset(new GfxState(72, 72, &box, 0, true));
        page.reset(new TextPage(&control));
        page->startPage(state.get());
        setFont(font.get(), 10);
    }
    // Released in reverse order of dependence: the page and the state refer to fonts by plain
    // pointer, and the fonts were read from the document.
    void TearDown() override {
        page.reset();
        state.reset();
        fonts.clear();
        font.reset();
        doc.reset();
        TempConfigTest::TearDown();
    }

    int addType3(int firstChar, const char *differences, const char *widths, const char *matrix) {
        return w.addObject(std::string("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                                       "/FontMatrix ") +
                           matrix + " /CharProcs << >> /Encoding << /Type /Encoding /Differences " +
                           differences + " >> /FirstChar " + std::to_string(firstChar) +
                           " /LastChar " + std::to_string(firstChar + 1) + " /Widths " + widths +
                           " >>");
    }
    FontPtr make(int num) { return varntest::makeFontOf(doc->getXRef(), num); }
    // Takes ownership so that the font lives as long as the state that points at it. The returned
    // pointer stays good when the vector grows, because only the owning pointers move, and ends
    // with TearDown.
    GfxFont *keep(FontPtr f) {
        fonts.push_back(std::move(f));
        return fonts.back().get();
    }

    // Setting the font in the state does not tell the page; updateFont makes it the page's current
    // font and works out its size and rotation.
    void setFont(GfxFont *f, double size) {
        state->setFont(f, size);
        page->updateFont(state.get());
    }
    // Restarts the page with the current control settings.
    void restart() {
        // A new page starts with zero counters and no chars. It needs startPage for the page size
        // and then updateFont, since the font was set on the state for the page before it.
        page.reset(new TextPage(&control));
        page->startPage(state.get());
        page->updateFont(state.get());
    }

    // One glyph at user-space (x, y) with advance dx.
    void glyph(double x, double y, double dx, std::vector<unsigned int> u, int nBytes = 1,
               unsigned int code = 'a') {
        // The vertical advance is fixed at 0, so text that advances vertically has to call addChar
        // itself. An empty vector goes in as a null pointer with length 0, because taking the
        // address of its first element would be undefined.
        page->addChar(state.get(), x, y, dx, 0, code, nBytes, u.empty() ? nullptr : &u[0],
                      (int)u.size());
    }

    int count() { return page->chars->getLength(); }
    // The list holds untyped pointers, hence the cast. The index must be below count().
    TextChar *ch(int i) { return (TextChar *)page->chars->get(i); }
    std::string text() { return varntest::asciiOf(page->chars); }

    varntest::PdfWriter w;
    std::string pdf;
    std::unique_ptr<PDFDoc> doc;
    int helvetica, type3M, type3Letter, type3Other, described;
    FontPtr font;
    std::vector<FontPtr> fonts;
    TextOutputControl control;
    std::unique_ptr<GfxState> state;
    std::unique_ptr<TextPage> page;
};

// User y 700 is device y 100, and the top of the box is the smaller y: with size 10 the box runs
// from 100 minus ten ascents to 100 minus ten descents, the descent being negative.
TEST_F(TextPageTest, AGlyphBecomesACharInDeviceSpace) {
    glyph(100, 700, 6, {'a'}, 2);
    ASSERT_EQ(1, count());
    TextFontInfo *fi = page->curFont;
    double a = fi->ascent * 10, d = fi->descent * 10;
    EXPECT_DOUBLE_EQ(100, ch(0)->xMin);
    EXPECT_DOUBLE_EQ(106, ch(0)->xMax);
    EXPECT_DOUBLE_EQ(100 - a, ch(0)->yMin);
    EXPECT_DOUBLE_EQ(100 - d, ch(0)->yMax);
    EXPECT_DOUBLE_EQ(100, ch(0)->base);
    EXPECT_EQ(0, ch(0)->charPos);
    EXPECT_EQ(2, ch(0)->charLen);
    EXPECT_EQ(10, ch(0)->fontSize);
    EXPECT_EQ(0, ch(0)->rot);
    EXPECT_EQ(0, ch(0)->rotated);
    // The char keeps the position where its glyph began, 0, while the page has moved on by the two
    // bytes of its code.
    EXPECT_EQ(2, page->charPos);
    EXPECT_EQ(1, page->getNumVisibleChars());
    EXPECT_EQ(0, page->getNumInvisibleChars());
    ASSERT_EQ(1, page->fonts->getLength());
    EXPECT_STREQ("Helvetica", fi->fontName->getChars());
}

// Checks both a page that startPage was never called on and a used page started again: the second
// must lose its char, its counts and its content position.
TEST_F(TextPageTest, ANewPageCountsNothing) {
    TextPage fresh(&control);
    EXPECT_EQ(0, fresh.getNumVisibleChars());
    EXPECT_EQ(0, fresh.getNumInvisibleChars());
    EXPECT_EQ(0, fresh.getNumRemovedDupChars());
    glyph(100, 700, 6, {'a'});
    page->startPage(state.get());
    EXPECT_EQ(0, page->getNumVisibleChars());
    EXPECT_EQ(0, count());
    EXPECT_EQ(0, page->charPos);
    EXPECT_EQ(pageW, page->pageWidth);
    EXPECT_EQ(pageH, page->pageHeight);
}

TEST_F(TextPageTest, WhiteSpaceMarksThePreviousCharAndAdvances) {
    glyph(90, 700, 6, {0x20});  // before any char: nothing to mark
    EXPECT_EQ(0, count());
    glyph(100, 700, 6, {'a'});
    glyph(106, 700, 3, {0x20}, 1, 0x20);
    // A glyph whose values are a tab and a no-break space is white space too. It adds no char and
    // sets no second mark, but its byte is counted.
    glyph(109, 700, 3, {0x09, 0xa0});
    glyph(112, 700, 6, {'b'});
    EXPECT_EQ("ab", text());
    EXPECT_EQ(1, ch(0)->spaceAfter);
    EXPECT_EQ(0, ch(1)->spaceAfter);
    // Bytes so far: the first space at 0, "a" at 1, the space at 2, the tab pair at 3, so "b"
    // begins at 4. The marks are made on the previous char, and nothing follows "b", so it has
    // none.
    EXPECT_EQ(4, ch(1)->charPos);
    glyph(118, 700, 6, {});  // no Unicode at all
    EXPECT_EQ(2, count());
    EXPECT_EQ(6, page->charPos);
}

// One glyph with several Unicode values becomes several chars that share the glyph's content
// position and length and divide its advance evenly: 12 over two letters is 6 each, 9 over three
// is 3 each.
TEST_F(TextPageTest, LigaturesAndRightToLeftGlyphsSplitTheAdvance) {
    glyph(100, 700, 12, {'f', 'i'}, 2);
    glyph(200, 700, 9, {0x5d0, 0x5d1, 0x5d2}, 2);
    glyph(300, 700, 8, {0x5d0, 'x'}, 1);
    ASSERT_EQ(7, count());
    EXPECT_EQ('f', ch(0)->c);
    EXPECT_EQ('i', ch(1)->c);
    EXPECT_DOUBLE_EQ(106, ch(0)->xMax);
    EXPECT_DOUBLE_EQ(106, ch(1)->xMin);
    EXPECT_EQ(ch(0)->charPos, ch(1)->charPos);
    EXPECT_EQ(2, ch(1)->charLen);
    // Three right-to-left letters: reversed, a third of the advance each.
    EXPECT_EQ(0x5d2u, ch(2)->c);
    EXPECT_EQ(0x5d1u, ch(3)->c);
    EXPECT_EQ(0x5d0u, ch(4)->c);
    EXPECT_DOUBLE_EQ(203, ch(2)->xMax);
    EXPECT_DOUBLE_EQ(209, ch(4)->xMax);
    // The ligature used bytes 0 and 1, so the letters of the second glyph start at 2.
    EXPECT_EQ(2, ch(4)->charPos);
    // Mixed directions keep their order.
    EXPECT_EQ(0x5d0u, ch(5)->c);
    EXPECT_EQ('x', ch(6)->c);
    // The count is of chars, 2 + 3 + 2, and not of the three glyphs.
    EXPECT_EQ(7, page->getNumVisibleChars());
}

// The margins are tested in device space on both sides of a limit: with a left margin of 50, a
// glyph from 40 to 46 goes and one from 45 to 51 stays. On the right the limit is 600 - 100 = 500,
// so a start at 501 is out.
TEST_F(TextPageTest, MarginsAndThePageDropGlyphs) {
    struct {
        double left, right, top, bottom;
        double x, y, dx;
        int kept;
    } cases[] = {
        {50, 0, 0, 0, 40, 700, 6, 0},    // ends left of the margin
        {50, 0, 0, 0, 45, 700, 6, 1},    // reaches it
        {0, 100, 0, 0, 501, 700, 6, 0},  // starts right of width - margin
        {0, 0, 30, 0, 100, 771, 6, 0},   // above the top margin (device y 29)
        {0, 0, 0, 30, 100, 29, 6, 0},    // below height - margin (device y 771)
        {0, 0, 0, 0, 100, 700, 601, 0},  // wider than the page
        {0, 0, 0, 0, 100, 700, 6, 1},
    };
    for (auto &tc : cases) {
        // Each round writes the four margins, so no case inherits one from the case before it.
        control.pageMarginLeft = tc.left;
        control.pageMarginRight = tc.right;
        control.pageMarginTop = tc.top;
        control.pageMarginBottom = tc.bottom;
        restart();
        glyph(tc.x, tc.y, tc.dx, {'a'}, 3);
        EXPECT_EQ(tc.kept, count()) << tc.x << " " << tc.y;
        // A dropped glyph still moves the content position by its three bytes; otherwise the
        // positions of later chars would no longer match the content.
        EXPECT_EQ(3, page->charPos);
    }
}

// Glyphs narrower than 3 units are kept up to 50000 of them, and the 50001st is dropped. The cap
// applies to tiny glyphs only, so the wider "b" still gets in afterwards.
TEST_F(TextPageTest, TinyGlyphsAreCappedWhenNotKept) {
    globalParams->setTextKeepTinyChars(false);
    setFont(font.get(), 1);
    // The glyphs lie exactly on top of each other and are still kept, so collection itself removes
    // no duplicates.
    for (int i = 0; i < 50001; ++i) {
        glyph(100, 700, 2.9, {'a'});
    }
    EXPECT_EQ(50000, count());
    glyph(100, 700, 3, {'b'});  // 3 units wide is not tiny
    EXPECT_EQ(50001, count());
    EXPECT_EQ('b', ch(50000)->c);
    // 50001 tiny glyphs and one wide one, the dropped glyph included.
    EXPECT_EQ(50002, page->charPos);

    // With tiny chars kept there is no cap, so the same number of even narrower glyphs stays
    // whole.
    globalParams->setTextKeepTinyChars(true);
    restart();
    for (int i = 0; i < 50001; ++i) {
        glyph(100, 700, 1, {'a'});
    }
    EXPECT_EQ(50001, count());
}

// Remapping happens before the advance is divided: "a" turns into two values and "c" stays, so the
// 6 units are split in three and the first char ends at 102.
TEST_F(TextPageTest, RemappingReplacesRemovesAndIsBounded) {
    unsigned int xy[2] = {'x', 'y'};
    globalParams->addUnicodeRemapping('a', xy, 2);
    globalParams->addUnicodeRemapping('b', nullptr, 0);
    restart();
    glyph(100, 700, 6, {'a', 'c'});
    EXPECT_EQ("xyc", text());
    EXPECT_DOUBLE_EQ(102, ch(0)->xMax);
    glyph(110, 700, 6, {'b'});
    // A value remapped to nothing leaves its glyph without a char, yet its byte is counted, which
    // makes the position 2.
    EXPECT_EQ(3, count());
    EXPECT_EQ(2, page->charPos);

    // Each value here expands to two: the buffer stops at 32768 entries.
    std::vector<unsigned int> many(20000, 'a');
    restart();
    // 20000 values would expand to 40000, and the rest past 32768 is cut off. The advance of 500
    // stays below the page width of 600, since a wider glyph would be dropped before this could be
    // seen.
    glyph(100, 700, 500, many);
    EXPECT_EQ(32768, count());
    EXPECT_EQ(32768, page->uBufSize);
}

// A slope of 0.2 is diagonal while 0.05 is not, but both count as rotated. Quarter and half turns
// are rotated without being diagonal, and a slant of 0.3 in the third matrix entry is enough to
// make text non-upright even though its baseline is level.
TEST_F(TextPageTest, DiagonalAndNonUprightGlyphsAreDroppedOnRequest) {
    struct {
        double m[4];
        int rot, diagonal, rotated;
    } cases[] = {
        {{1, 0, 0, 1}, 0, 0, 0},   {{1, 0.2, 0, 1}, 0, 1, 1}, {{1, 0.05, 0, 1}, 0, 0, 1},
        {{0, 1, -1, 0}, 3, 0, 1},  {{0, -1, 1, 0}, 1, 0, 1},  {{-1, 0, 0, -1}, 2, 0, 1},
        {{1, 0, 0.3, 1}, 0, 0, 1},
    };
    for (auto &tc : cases) {
        state->setTextMat(tc.m[0], tc.m[1], tc.m[2], tc.m[3], 0, 0);
        // Round 0 discards nothing, round 1 diagonal text, round 2 non-upright text, so the two
        // settings are never on together.
        for (int discard = 0; discard < 3; ++discard) {
            control.discardDiagonalText = discard == 1;
            control.discardNonUprightText = discard == 2;
            restart();
            EXPECT_EQ(tc.rot, page->curRot) << tc.m[1] << " " << tc.m[2];
            EXPECT_EQ(tc.diagonal, page->diagonal) << tc.m[1] << " " << tc.m[2];
            EXPECT_EQ(tc.rotated, page->rotated) << tc.m[1] << " " << tc.m[2];
            // The middle of the page, so that no margin or page limit can be what drops the glyph.
            glyph(300, 400, 6, {'a'});
            int dropped = (discard == 1 && tc.diagonal) || (discard == 2 && tc.rotated);
            EXPECT_EQ(!dropped, count());
            EXPECT_EQ(1, page->charPos);
        }
    }
}

TEST_F(TextPageTest, BoxesFollowTheFontRotation) {
    // Text matrix turning text to run downward on the device: rot 1.
    state->setTextMat(0, -1, 1, 0, 0, 0);
    page->updateFont(state.get());
    ASSERT_EQ(1, page->curRot);
    // Called directly because the advance is vertical: -9 in user space is 9 down on the device,
    // from 400 to 409. The tops of the letters point right, so ascent and descent now set the x
    // range instead of y.
    page->addChar(state.get(), 300, 400, 0, -9, 'a', 1, std::vector<unsigned int>{'a'}.data(), 1);
    ASSERT_EQ(1, count());
    double a = page->curFont->ascent * 10, d = page->curFont->descent * 10;
    EXPECT_DOUBLE_EQ(300 + d, ch(0)->xMin);
    EXPECT_DOUBLE_EQ(300 + a, ch(0)->xMax);
    EXPECT_DOUBLE_EQ(400, ch(0)->yMin);
    EXPECT_DOUBLE_EQ(409, ch(0)->yMax);
}

// Both spacings are scaled by the horizontal scaling before they are subtracted. For "a" that is 1
// * 0.5, giving 106 - 0.5 = 105.5; for the second glyph (1 + 2) * 0.5, giving 116 - 1.5 = 114.5.
TEST_F(TextPageTest, SpacingIsTakenOutOfTheAdvance) {
    state->setCharSpace(1);
    state->setWordSpace(2);
    state->setHorizScaling(0.5);
    glyph(100, 700, 6, {'a'}, 1, 'a');
    // Word spacing goes by the character code 0x20 and not by the Unicode value, which is "b"
    // here.
    glyph(110, 700, 6, {'b'}, 1, 0x20);
    EXPECT_DOUBLE_EQ(105.5, ch(0)->xMax);
    EXPECT_DOUBLE_EQ(114.5, ch(1)->xMax);
}

// The clip belongs to the state and so survives the restarts. Even with discarding asked for,
// addChar only marks the glyph at x 250, outside the clip's right edge at 200, and both chars stay
// in the list.
TEST_F(TextPageTest, ClippedCharsAreMarkedOnlyWhenAsked) {
    state->clipToRect(0, 0, 200, 800);
    for (int mode = 0; mode < 3; ++mode) {
        control.clipText = mode == 1;
        control.discardClippedText = mode == 2;
        restart();
        glyph(100, 700, 6, {'a'});
        glyph(250, 700, 6, {'b'});
        ASSERT_EQ(2, count());
        EXPECT_EQ(0, ch(0)->clipped);
        EXPECT_EQ(mode != 0, ch(1)->clipped) << mode;
    }
}

TEST_F(TextPageTest, ColourAndInvisibility) {
    GfxColor red, blue;
    // Colour components are fixed point with 0x10000 as 1.0, so the 0x8000 of the stroke colour is
    // read back as 0.5.
    red.comps[0] = 0x10000, red.comps[1] = 0, red.comps[2] = 0;
    blue.comps[0] = 0, blue.comps[1] = 0, blue.comps[2] = 0x8000;
    state->setFillColorSpace(new GfxDeviceRGBColorSpace());
    state->setStrokeColorSpace(new GfxDeviceRGBColorSpace());
    state->setFillColor(&red);
    state->setStrokeColor(&blue);
    // Modes 1 and 5 take the stroke colour and the others the fill colour, and only the opacity
    // belonging to the colour in use can hide a char: a fill opacity of 0.0005 hides mode 0 but
    // not mode 1.
    struct {
        int render;
        double fillOpacity, strokeOpacity;
        double r, b;
        int invisible;
    } cases[] = {
        {0, 1, 1, 1, 0, 0},
        {1, 1, 1, 0, 0.5, 0},
        {2, 1, 1, 1, 0, 0},
        {3, 1, 1, 1, 0, 1},
        {5, 1, 1, 0, 0.5, 0},
        {7, 1, 1, 1, 0, 0},
        {0, 0.0005, 1, 1, 0, 1},
        {1, 0.0005, 1, 0, 0.5, 0},
        {1, 1, 0.0005, 0, 0.5, 1},
        // Out of range: the low three bits, as the interpreter takes them.
        {11, 1, 1, 1, 0, 1},
        {-5, 1, 1, 1, 0, 1},
        {9, 1, 1, 0, 0.5, 0},
    };
    for (auto &tc : cases) {
        state->setRender(tc.render);
        state->setFillOpacity(tc.fillOpacity);
        state->setStrokeOpacity(tc.strokeOpacity);
        restart();
        glyph(100, 700, 6, {'a'});
        ASSERT_EQ(1, count());
        EXPECT_EQ(tc.r, ch(0)->colorR) << tc.render;
        EXPECT_EQ(tc.b, ch(0)->colorB) << tc.render;
        EXPECT_EQ(tc.invisible, ch(0)->invisible) << tc.render << " " << tc.fillOpacity;
        // An invisible char is still stored; it only moves from one counter to the other. The
        // restart in each round keeps both counters to a single glyph.
        EXPECT_EQ(tc.invisible, page->getNumInvisibleChars());
        EXPECT_EQ(!tc.invisible, page->getNumVisibleChars());
    }
}

// A NaN size makes a NaN box, and 1e308 times a matrix of 1e10 overflows to infinity. Comparisons
// with NaN are false, so ordinary limit checks cannot be relied on to catch such a box.
TEST_F(TextPageTest, NonFiniteBoxesAreDropped) {
    setFont(font.get(), NAN);
    glyph(100, 700, 6, {'a'});
    setFont(font.get(), 1e308);
    state->setTextMat(1e10, 0, 0, 1e10, 0, 0);
    page->updateFont(state.get());
    glyph(100, 700, 6, {'b'});
    EXPECT_EQ(0, count());
    EXPECT_EQ(2, page->charPos);
    EXPECT_EQ(0, page->getNumVisibleChars());
}

// The two glyphs cover 100 to 106 and 106 to 115. The three replacement chars share that whole
// span, 15 / 3 = 5 units each, so "Z" runs from 110 to 115.
TEST_F(TextPageTest, ActualTextReplacesTheGlyphsOfItsSpan) {
    std::vector<unsigned int> xyz = {'X', 'Y', 'Z'};
    glyph(50, 700, 6, {'p'});
    page->beginActualText(state.get(), xyz.data(), 3);
    glyph(100, 700, 6, {'a'}, 2);
    glyph(106, 700, 9, {'b'}, 1);
    page->endActualText(state.get());
    glyph(120, 700, 6, {'q'});
    EXPECT_EQ("pXYZq", text());
    EXPECT_DOUBLE_EQ(100, ch(1)->xMin);
    EXPECT_DOUBLE_EQ(110, ch(3)->xMin);
    EXPECT_DOUBLE_EQ(115, ch(3)->xMax);
    EXPECT_EQ(1, ch(1)->charPos);
    // The replacement takes the bytes of the glyphs it stands for, 2 + 1 from position 1, and so
    // "q" follows at 4.
    EXPECT_EQ(3, ch(1)->charLen);
    EXPECT_EQ(4, ch(4)->charPos);
    // "p", the three replacements and "q"; the replaced glyphs are not counted.
    EXPECT_EQ(5, page->getNumVisibleChars());
}

// A replacement of length 0 opens no span, so "a" comes through as it is. A span with text but no
// glyph has no place on the page to put it and emits nothing.
TEST_F(TextPageTest, EmptyAndGlyphlessSpans) {
    std::vector<unsigned int> x = {'X'};
    page->beginActualText(state.get(), x.data(), 0);
    glyph(100, 700, 6, {'a'});
    page->endActualText(state.get());
    page->beginActualText(state.get(), x.data(), 1);
    page->endActualText(state.get());
    EXPECT_EQ("a", text());
    EXPECT_EQ(nullptr, page->actualText);
}

// Spans do not stack: opening the inner one finishes the outer with the glyphs seen so far, so "O"
// gets the box and two bytes of "a". The first end closes the inner span, "c" is then an ordinary
// glyph, and the second end has nothing left to close.
TEST_F(TextPageTest, NestedSpansEmitTheOuterTextWhenTheInnerOpens) {
    std::vector<unsigned int> outer = {'O'}, inner = {'I'};
    page->beginActualText(state.get(), outer.data(), 1);
    glyph(100, 700, 6, {'a'}, 2);
    page->beginActualText(state.get(), inner.data(), 1);
    glyph(106, 700, 6, {'b'}, 3);
    page->endActualText(state.get());
    glyph(112, 700, 6, {'c'}, 1);
    page->endActualText(state.get());
    EXPECT_EQ("OIc", text());
    EXPECT_EQ(0, ch(0)->charPos);
    EXPECT_EQ(2, ch(1)->charPos);
    EXPECT_EQ(3, ch(1)->charLen);
    EXPECT_EQ(5, ch(2)->charPos);
    EXPECT_DOUBLE_EQ(106, ch(1)->xMin);
}

TEST_F(TextPageTest, FontsAreTrackedOncePerPage) {
    GfxFont *other = keep(make(described));
    setFont(other, 10);
    setFont(font.get(), 12);
    setFont(other, 14);
    // Three font changes give two entries: coming back to a font at another size finds its earlier
    // entry, because the size is kept on the page as curFontSize.
    EXPECT_EQ(2, page->fonts->getLength());
    TextFontInfo *fi = page->curFont;
    EXPECT_TRUE(fi->matches(state.get()));
    // Out-of-range descriptor metrics fall back.
    EXPECT_EQ(0.75, fi->ascent);
    EXPECT_EQ(-0.25, fi->descent);
    EXPECT_EQ(other->getFlags(), fi->flags);
    EXPECT_TRUE(fi->isBold());
    EXPECT_DOUBLE_EQ(0.833, fi->mWidth);
    EXPECT_EQ(14, page->curFontSize);

    // Having no font is tracked like a font, as an entry of its own with -1 for an object number.
    state->setFont(nullptr, 10);
    page->updateFont(state.get());
    EXPECT_EQ(3, page->fonts->getLength());
    EXPECT_EQ(-1, page->curFont->fontID.num);
}

TEST_F(TextPageTest, Type3SizesFromTypicalGlyphWidths) {
    struct {
        int which;
        double factor;
    } cases[] = {
        {0, 0.5 / 0.6},    // width of "m"
        {1, 2 * 0.4 * 2},  // first one-letter name, times |fm[3] / fm[0]|
        {2, 2 * 0.3},      // first positive width
    };
    int nums[3] = {type3M, type3Letter, type3Other};
    for (auto &tc : cases) {
        GfxFont *t3 = keep(make(nums[tc.which]));
        ASSERT_EQ(gfxFontType3, t3->getType());
        // A Type 3 size is in glyph units: 1000 with a 0.001 matrix is 1.
        setFont(t3, 1000);
        EXPECT_NEAR(1000 * tc.factor, page->curFontSize, 1e-9) << tc.which;
        EXPECT_EQ(0, page->curRot) << tc.which;
        EXPECT_EQ(0, page->rotated) << tc.which;
    }
}

// A path of the given user-space points, all straight.
void setPath(GfxState *state, std::vector<std::pair<double, double>> pts) {
    // Without clearing, the points would join the path left by the call before. pts must not be
    // empty, and a closed shape has to repeat its first point at the end, as no close operator is
    // used.
    state->clearPath();
    state->moveTo(pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); ++i) {
        state->lineTo(pts[i].first, pts[i].second);
    }
}

TEST_F(TextPageTest, UnderlinesFromThinRectanglesAndLines) {
    control.underlinesAndLinks = true;
    restart();
    // 100 by 2 device units, first edge horizontal: an underline through the middle.
    setPath(state.get(), {{100, 500}, {200, 500}, {200, 502}, {100, 502}, {100, 500}});
    page->fillUnderline(state.get());
    ASSERT_EQ(1, page->underlines->getLength());
    TextUnderline *u = (TextUnderline *)page->underlines->get(0);
    EXPECT_EQ(100, u->x0);
    // User y 500 and 502 are device 300 and 298, and the line is put halfway between them.
    EXPECT_EQ(299, u->y0);
    EXPECT_EQ(200, u->x1);
    EXPECT_EQ(299, u->y1);
    EXPECT_EQ(1, u->horiz);
    // 100 by 3: nothing.
    setPath(state.get(), {{100, 500}, {200, 500}, {200, 503}, {100, 503}, {100, 500}});
    page->fillUnderline(state.get());
    // A thin vertical rectangle, first edge vertical.
    setPath(state.get(), {{50, 100}, {50, 300}, {51, 300}, {51, 100}, {50, 100}});
    page->fillUnderline(state.get());
    // Not closed, or not a rectangle.
    setPath(state.get(), {{100, 500}, {200, 500}, {200, 502}, {100, 502}, {101, 500}});
    page->fillUnderline(state.get());
    setPath(state.get(), {{100, 500}, {200, 501}, {200, 502}, {100, 502}, {100, 500}});
    page->fillUnderline(state.get());
    // Of the five rectangles so far only the first and the thin vertical one count. For the latter
    // x is midway between 50 and 51, and its ends are 800 - 300 and 800 - 100.
    ASSERT_EQ(2, page->underlines->getLength());
    u = (TextUnderline *)page->underlines->get(1);
    EXPECT_EQ(50.5, u->x0);
    EXPECT_EQ(500, u->y0);
    EXPECT_EQ(700, u->y1);
    EXPECT_EQ(0, u->horiz);

    setPath(state.get(), {{300, 100}, {100, 100}});
    page->strokeUnderline(state.get());
    setPath(state.get(), {{100, 100}, {200, 150}});  // diagonal: nothing
    page->strokeUnderline(state.get());
    ASSERT_EQ(3, page->underlines->getLength());
    u = (TextUnderline *)page->underlines->get(2);
    // The line was drawn from 300 to 100, and its ends come out in ascending order.
    EXPECT_EQ(100, u->x0);
    EXPECT_EQ(300, u->x1);
    EXPECT_EQ(700, u->y0);

    // With capture off, the rectangle that gave the first underline leaves no trace.
    control.underlinesAndLinks = false;
    restart();
    page->strokeUnderline(state.get());
    setPath(state.get(), {{100, 500}, {200, 500}, {200, 502}, {100, 502}, {100, 500}});
    page->fillUnderline(state.get());
    EXPECT_EQ(0, page->underlines->getLength());
}

TEST_F(TextPageTest, RemoveCharsByOverlapFractions) {
    glyph(100, 700, 10, {'a'});
    glyph(110, 700, 10, {'b'});
    glyph(300, 700, 10, {'c'});
    // The rectangle covers 'a' wholly and 'b' by 30% of its width.
    page->removeChars(90, 0, 113, 800, 0.25, 0.5);
    EXPECT_EQ("c", text());
    page->addSpecialChar(1, 2, 3, 4, 1, page->curFont, 5, 'z');
    // A special char with a NaN coordinate is refused like an ordinary glyph.
    page->addSpecialChar(NAN, 2, 3, 4, 1, page->curFont, 5, 'n');
    EXPECT_EQ("cz", text());
    EXPECT_EQ(1, ch(1)->rot);
    EXPECT_EQ(0, ch(1)->charLen);
    // Neither changes the counters.
    EXPECT_EQ(3, page->getNumVisibleChars());
}

}  // namespace
