// The shared recording device: its line formats, switchable answers and
// inline-image draining, which the interpreter's tests rely on.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/GfxImageColorMap.h"
#include "pdf/Page.h"
#include "pdf/Stream.h"
#include "support/RecordingOutputDev.h"

using varntest::RecordingOutputDev;

namespace {

// A state for a 612 by 792 page at 72 dpi, so one user space unit is one device pixel. The caller
// owns it.
std::unique_ptr<GfxState> letterState() {
    PDFRectangle box(0, 0, 612, 792);
    return std::unique_ptr<GfxState>(new GfxState(72, 72, &box, 0, true));
}

TEST(RecordingOutputDev, AnswersAreSwitchable) {
    RecordingOutputDev dev;
    EXPECT_TRUE(dev.upsideDown());
    EXPECT_TRUE(dev.useDrawChar());
    EXPECT_FALSE(dev.needCharCount());
    EXPECT_TRUE(dev.calls.empty());  // capabilities are not logged by default

    // The answers are read at each call, so changing them on a live device takes effect at once.
    // logCapabilities has to be on before the queries, as their log lines are checked below.
    dev.answers.upsideDown = false;
    dev.answers.useDrawChar = false;
    dev.answers.interpretType3Chars = false;
    dev.answers.needNonText = false;
    dev.answers.needCharCount = true;
    dev.answers.useTilingPatternFill = true;
    dev.answers.useDrawForm = true;
    dev.answers.shadedFill = true;
    dev.answers.beginType3Char = true;
    dev.answers.beginTransparencyGroup = false;
    dev.answers.checkPageSlice = false;
    dev.logCapabilities = true;
    auto state = letterState();
    double bbox[4] = {0, 0, 1, 1};
    EXPECT_FALSE(dev.upsideDown());
    EXPECT_FALSE(dev.useDrawChar());
    EXPECT_FALSE(dev.interpretType3Chars());
    EXPECT_FALSE(dev.needNonText());
    EXPECT_TRUE(dev.needCharCount());
    EXPECT_TRUE(dev.useTilingPatternFill());
    EXPECT_TRUE(dev.useDrawForm());
    // The recorder answers and logs without needing the objects behind these null arguments; in
    // the lines below a null colour space or an empty Unicode list shows as -.
    EXPECT_TRUE(dev.shadedFill(state.get(), nullptr));
    EXPECT_TRUE(dev.beginType3Char(state.get(), 1, 2, 3, 4, 65, nullptr, 0));
    EXPECT_FALSE(dev.beginTransparencyGroup(state.get(), bbox, nullptr, 1, 0, 0));
    EXPECT_FALSE(
        dev.checkPageSlice(nullptr, 72, 72, 90, 0, 1, -1, -1, -1, -1, 0, nullptr, nullptr));
    EXPECT_EQ(dev.first("upsideDown"), "upsideDown 0");
    EXPECT_EQ(dev.first("needCharCount"), "needCharCount 1");
    EXPECT_EQ(dev.first("beginType3Char"), "beginType3Char 1 2 3 4 65 -");
    EXPECT_EQ(dev.first("beginTransparencyGroup"), "beginTransparencyGroup 0 0 1 1 - 1 0 0");
    EXPECT_EQ(dev.first("checkPageSlice"), "checkPageSlice 72 72 90 0 1 -1 -1 -1 -1 0");
}

TEST(RecordingOutputDev, LineFormats) {
    RecordingOutputDev dev;
    auto state = letterState();
    GfxState *s = state.get();
    // Closing the first subpath draws a line from 5.5 6 back to its start, which shows up as l 0 0
    // before the h. The second subpath stays open and gets no h.
    s->moveTo(0, 0);
    s->lineTo(10, 0);
    s->curveTo(1, 2, 3, 4, 5.5, 6);
    s->closePath();
    s->moveTo(20, 20);
    s->lineTo(30, 30);
    dev.stroke(s);
    dev.fillStroke(s, 1);
    s->setFillColorSpace(new GfxDeviceRGBColorSpace());
    // Components are logged as raw integers, so 0x10000 appears as 65536. The stroke colour is not
    // touched and stays DeviceGray 0.
    s->fillColor.comps[0] = 0x10000;
    dev.updateFillColor(s);
    dev.updateFillColorSpace(s);
    dev.updateStrokeColor(s);
    double ctm[6] = {1, 0, 0, -1, 0, 792};
    dev.setDefaultCTM(ctm);
    dev.updateCTM(s, 2, 0, 0, 2, 0.5, -1);
    unsigned int u[2] = {0x66, 0x69};
    dev.drawChar(s, 1, 2, 3, 4, 0, 0, 0xfb01, 2, u, 2, 1, 0, 0);
    // Strings are logged in hex, 41 for the A and 01 for the unprintable byte, so any content
    // gives a readable line.
    GString str("A\x01", 2);
    dev.beginString(s, &str);
    dev.drawString(s, &str, 1, 1, 0);
    dev.startPage(3, s);
    dev.incCharCount(7);
    dev.updateAll(s);
    dev.beginActualText(s, u, 1);
    double dash[2] = {3, 1};
    // Memory from gmallocn has to go back through gfree, so that is passed as the deleter. Length
    // and phase are separate fields and must be set to match the array.
    s->lineDash.reset((double *)gmallocn(2, sizeof(double)), gfree);
    s->lineDash.get()[0] = dash[0];
    s->lineDash.get()[1] = dash[1];
    s->lineDashLength = 2;
    s->lineDashPhase = 0.5;
    dev.updateLineDash(s);
    s->textMoveTo(5, 6);
    dev.updateTextPos(s);

    EXPECT_EQ(dev.first("stroke"), "stroke m 0 0 l 10 0 c 1 2 3 4 5.5 6 l 0 0 h m 20 20 l 30 30");
    EXPECT_EQ(dev.first("fillStroke"),
              "fillStroke 1 m 0 0 l 10 0 c 1 2 3 4 5.5 6 l 0 0 h m 20 20 l 30 30");
    EXPECT_EQ(dev.first("updateFillColor"), "updateFillColor DeviceRGB 65536 0 0");
    EXPECT_EQ(dev.first("updateFillColorSpace"), "updateFillColorSpace DeviceRGB");
    EXPECT_EQ(dev.first("updateStrokeColor"), "updateStrokeColor DeviceGray 0");
    EXPECT_EQ(dev.first("setDefaultCTM"), "setDefaultCTM 1 0 0 -1 0 792");
    EXPECT_EQ(dev.getDefaultCTM()[5], 792);  // the base still stores it
    EXPECT_EQ(dev.first("updateCTM"), "updateCTM 2 0 0 2 0.5 -1");
    EXPECT_EQ(dev.first("drawChar"), "drawChar 1 2 3 4 0 0 64257 2 U+0066,U+0069 1 0 0");
    EXPECT_EQ(dev.first("beginString"), "beginString <4101>");
    EXPECT_EQ(dev.first("drawString"), "drawString <4101> 1 1 0");
    EXPECT_EQ(dev.first("startPage"), "startPage 3");
    EXPECT_EQ(dev.first("incCharCount"), "incCharCount 7");
    EXPECT_EQ(dev.count("updateAll"), 1);
    EXPECT_EQ(dev.count("updateFont"), 0);  // not fanned out
    EXPECT_EQ(dev.first("beginActualText"), "beginActualText U+0066");
    EXPECT_EQ(dev.first("updateLineDash"), "updateLineDash 0.5 [3 1]");
    EXPECT_EQ(dev.first("updateTextPos"), "updateTextPos 5 6 5 6");
    EXPECT_EQ(dev.count("fill"), 0);
    // inOrder accepts other calls in between, such as updateCTM and drawChar before startPage.
    EXPECT_TRUE(dev.inOrder({"stroke", "fillStroke", "updateFillColor", "startPage"}));
    EXPECT_FALSE(dev.inOrder({"startPage", "stroke"}));
    EXPECT_EQ(dev.indexOf("stroke"), 0);
    // Names match whole: entry 1 is fillStroke, yet the search for stroke from index 1 finds
    // nothing and gives -1.
    EXPECT_EQ(dev.indexOf("stroke", 1), -1);
    EXPECT_EQ(dev.first("nothing"), "");
    EXPECT_EQ(dev.names().size(), dev.calls.size());

    GfxPath empty;
    EXPECT_EQ(RecordingOutputDev::fmtPath(&empty), "<empty>");
    EXPECT_EQ(RecordingOutputDev::fmtUnicode(nullptr, 0), "-");
}

TEST(RecordingOutputDev, DrainsInlineImagesUnlessTold) {
    RecordingOutputDev dev;
    auto state = letterState();
    Object decode;
    decode.initNull();
    GfxImageColorMap map(8, &decode, new GfxDeviceRGBColorSpace(), 8);
    std::string data = "ABCDEFGHIJKL";
    Object dict;
    dict.initNull();
    MemStream str(const_cast<char *>(data.data()), 0, (unsigned)data.size(), &dict);

    // Three rows of one RGB pixel at 8 bits are 9 bytes, A to I, so J is the next byte.
    dev.drawImage(state.get(), &decode, &str, 1, 3, &map, nullptr, true, false);
    EXPECT_EQ(dev.first("drawImage"), "drawImage 1 3 3 8 - 1 0");
    EXPECT_EQ(str.getChar(), 'J');

    // A row of 9 one-bit pixels takes 2 bytes, so two rows take 4. The next byte is E although the
    // last read had already passed J, which shows that draining starts again from the beginning of
    // the stream.
    dev.drawImageMask(state.get(), &decode, &str, 9, 2, 1, true, false);
    EXPECT_EQ(dev.first("drawImageMask"), "drawImageMask 9 2 1 1 0");
    EXPECT_EQ(str.getChar(), 'E');

    // 16 one-bit pixels fill exactly 2 bytes, A and B. The mask is drained like a drawn one but
    // leaves no drawImageMask line.
    dev.setSoftMaskFromImageMask(state.get(), &decode, &str, 16, 1, 0, true, false);
    EXPECT_EQ(dev.count("drawImageMask"), 1);  // not logged twice
    EXPECT_EQ(str.getChar(), 'C');

    dev.drainInlineImages = false;
    // The stream is rewound first because bytes were read above. With draining off it stays at A,
    // while a drained one would be at J.
    str.reset();
    dev.drawImage(state.get(), &decode, &str, 1, 3, &map, nullptr, true, false);
    EXPECT_EQ(str.getChar(), 'A');
}

}  // namespace
