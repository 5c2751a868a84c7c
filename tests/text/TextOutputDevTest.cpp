// The text device: its three kinds of output, the byte-order mark, handing
// the page over, what it tells the interpreter, and the calls it forwards
// to its page (glyphs, fonts on restore, underlines, links).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "graphics/GfxState.h"
#include "interactive/Link.h"
#include "pdf/Page.h"
#include "text/TextChar.h"
#include "text/TextOutputDev.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/TestDocs.h"

namespace {

// The device passes back the pointer it was constructed with, here a std::string. The length is
// used as given, so the text need not end in a zero byte.
void appendTo(void *stream, const char *text, int len) {
    ((std::string *)stream)->append(text, (size_t)len);
}

class TextOutputDevTest : public varntest::TempConfigTest {
  protected:
    TextOutputDevTest() : TempConfigTest("varn-textdev") {}

    // The base set-up runs before configure, and TearDown goes in reverse, dropping the state
    // before the base cleans up.
    void SetUp() override {
        TempConfigTest::SetUp();
        configure("textEncoding UTF-8");
        PDFRectangle box(0, 0, 600, 800);
        // At 72 dpi one device unit is one point, giving a 600 by 800 page. The last argument
        // turns y upside down, in line with what the device reports through upsideDown().
        state.reset(new GfxState(72, 72, &box, 0, true));
    }
    void TearDown() override {
        state.reset();
        TempConfigTest::TearDown();
    }

    // Draws one glyph of advance 6 at the given x. The text comes from the Unicode value passed
    // along, so no real font is needed.
    void drawA(OutputDev *dev, double x) {
        unsigned int u = 'a';
        dev->drawChar(state.get(), x, 700, 6, 0, 0, 0, 'a', 1, &u, 1, 1, 0, 0);
    }

    TextOutputControl control;
    std::unique_ptr<GfxState> state;
};

TEST_F(TextOutputDevTest, CapabilitiesTheInterpreterReads) {
    // With a null file name the device has no output, but still counts as ok and goes on
    // collecting pages.
    TextOutputDev dev(nullptr, &control, 0, 0);
    EXPECT_TRUE(dev.isOk());
    EXPECT_TRUE(dev.upsideDown());
    EXPECT_TRUE(dev.useDrawChar());
    EXPECT_FALSE(dev.interpretType3Chars());
    EXPECT_FALSE(dev.needNonText());
    EXPECT_TRUE(dev.needCharCount());
}

TEST_F(TextOutputDevTest, CallbackOutputWithAndWithoutByteOrderMark) {
    // The flag is set before each device is built, because the mark is written by the constructor:
    // it is already in the string before any page starts.
    for (int bom = 0; bom < 2; ++bom) {
        control.writeBOM = bom;
        std::string out;
        {
            TextOutputDev dev(&appendTo, &out, &control);
            EXPECT_EQ(bom ? "\xef\xbb\xbf" : "", out);
            dev.startPage(1, state.get());
            dev.updateFont(state.get());
            drawA(&dev, 100);
            dev.endPage();
        }
        // The three bytes EF BB BF are the mark in UTF-8, so the page's text has to add to them.
        EXPECT_GT(out.size(), bom ? 3u : 0u);
        EXPECT_NE(std::string::npos, out.find('a'));
    }
}

TEST_F(TextOutputDevTest, NoEncodingMeansNoByteOrderMark) {
    // With an unknown encoding name there is no way to encode the mark, so nothing is written even
    // though writeBOM is on.
    configure("textEncoding NoSuchEncoding");
    control.writeBOM = 1;
    std::string out;
    TextOutputDev dev(&appendTo, &out, &control);
    EXPECT_EQ("", out);
}

TEST_F(TextOutputDevTest, FileOutputWritesAppendsAndReportsFailure) {
    control.writeBOM = 1;
    std::string file = path("out.txt");
    // The first pass creates the file and the second appends to it. Each device is destroyed at
    // the end of its pass, so the file is closed before it is read.
    for (int append = 0; append < 2; ++append) {
        // The constructor takes a non-const char pointer, hence the address of the string's first
        // char, which is followed by a terminating zero.
        TextOutputDev dev(&file[0], &control, append, append);
        EXPECT_TRUE(dev.isOk());
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Appending writes the mark again, leaving six bytes, with the second mark directly after the
    // first.
    EXPECT_EQ("\xef\xbb\xbf\xef\xbb\xbf", bytes);

    // The collector must exist before the constructor below, which reports the error while it
    // runs.
    varntest::ErrorCollector errors;
    std::string bad = path("no/such/dir/out.txt");
    TextOutputDev failed(&bad[0], &control, 0, 0);
    EXPECT_FALSE(failed.isOk());
    EXPECT_EQ(1, errors.count(errIOError));
    EXPECT_TRUE(errors.contains("Couldn't open text file '" + bad + "'"));
}

TEST_F(TextOutputDevTest, StandardOutputStaysOpen) {
    control.writeBOM = 0;
    // The name "-" selects standard output. The device must not close it when destroyed, as the
    // process still needs it.
    char dash[] = "-";
    { TextOutputDev dev(dash, &control, 0, 0); }
    EXPECT_NE(EOF, fflush(stdout));
    EXPECT_NE(-1, fileno(stdout));
}

TEST_F(TextOutputDevTest, WithoutOutputThePageStaysAndCanBeTaken) {
    TextOutputDev dev(nullptr, &control, 0, 0);
    dev.startPage(1, state.get());
    dev.updateFont(state.get());
    drawA(&dev, 100);
    // The first 'a' has position 0 and length 1, so the count stands at 1; adding 5 puts the
    // second 'a' at position 6.
    dev.incCharCount(5);
    drawA(&dev, 110);
    dev.endPage();
    // The caller now owns the page and deletes it below. The device carries on with a fresh, empty
    // one, so the two pointers must differ.
    TextPage *page = dev.takeText();
    ASSERT_EQ(2, page->chars->getLength());
    EXPECT_EQ(6, ((TextChar *)page->chars->get(1))->charPos);
    EXPECT_EQ(2, page->getNumVisibleChars());
    EXPECT_NE(page, dev.getTextPage());
    EXPECT_EQ(0, dev.getTextPage()->chars->getLength());
    EXPECT_EQ(0, dev.getTextPage()->getNumVisibleChars());
    delete page;
}

TEST_F(TextOutputDevTest, ActualTextAndRestoredFontsReachThePage) {
    TextOutputDev dev(nullptr, &control, 0, 0);
    dev.startPage(1, state.get());
    dev.updateFont(state.get());
    unsigned int repl[2] = {'X', 'Y'};
    // The span's replacement text stands in for what is drawn inside it. The single 'a' yields two
    // chars, 'X' and 'Y', once the span is ended.
    dev.beginActualText(state.get(), repl, 2);
    drawA(&dev, 100);
    dev.endActualText(state.get());
    TextPage *page = dev.getTextPage();
    ASSERT_EQ(2, page->chars->getLength());
    EXPECT_EQ('X', ((TextChar *)page->chars->get(0))->c);
    // Changing the state alone does not tell the page. restoreState passes the state's font on,
    // after which the page has size 20.
    state->setFont(nullptr, 20);
    dev.restoreState(state.get());
    EXPECT_EQ(20, page->curFontSize);
}

TEST_F(TextOutputDevTest, UnderlinesAndLinksOnlyWhenAsked) {
    std::string doc = varntest::objectsDocument(
        "", {{10,
              "<< /Type /Annot /Subtype /Link /Rect [100 700 200 720] "
              "/A << /S /URI /URI (http://example.org/) >> >>"},
             {11, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>"}});
    varntest::MemDoc mem(doc);
    ASSERT_TRUE(mem->isOk());
    for (int on = 0; on < 2; ++on) {
        control.underlinesAndLinks = on;
        TextOutputDev dev(nullptr, &control, 0, 0);
        // This matrix maps y to 800 - y, so the link's rectangle from 700 to 720 becomes 80 to 100
        // on the page.
        double ctm[6] = {1, 0, 0, -1, 0, 800};
        dev.setDefaultCTM(ctm);
        dev.startPage(1, state.get());
        for (int num = 10; num <= 11; ++num) {
            Object obj;
            mem->getXRef()->fetch(num, 0, &obj);
            // The object is freed before processLink runs, so the device works from the Link
            // alone.
            Link link(obj.getDict(), nullptr);
            obj.free();
            dev.processLink(&link);
        }
        state->clearPath();
        state->moveTo(100, 90);
        state->lineTo(200, 90);
        dev.stroke(state.get());
        // The path is cleared first, or the stroked line would be filled along with the rectangle.
        state->clearPath();
        // A filled rectangle 100 wide and 1 high also counts as an underline. fill and eoFill each
        // record it, which with the stroked line makes three.
        state->moveTo(100, 80);
        state->lineTo(200, 80);
        state->lineTo(200, 81);
        state->lineTo(100, 81);
        state->lineTo(100, 80);
        dev.fill(state.get());
        dev.eoFill(state.get());
        TextPage *page = dev.getTextPage();
        EXPECT_EQ(on ? 3 : 0, page->underlines->getLength());
        // Object 11 has a destination within the document and no URI, so only object 10 gives a
        // link.
        ASSERT_EQ(on ? 1 : 0, page->links->getLength());
        if (on) {
            TextLink *l = (TextLink *)page->links->get(0);
            EXPECT_STREQ("http://example.org/", l->uri->getChars());
            EXPECT_EQ(100, l->xMin);
            EXPECT_EQ(80, l->yMin);
            EXPECT_EQ(200, l->xMax);
            EXPECT_EQ(100, l->yMax);
        }
    }
}

}  // namespace
