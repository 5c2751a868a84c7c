// Work a page repeats cheaply: saved states share what never changes in
// them, resources named again and again are parsed once per page, and a
// costly tint transform runs once per distinct tint.
#include <gtest/gtest.h>

#include <string>

#include "graphics/Function.h"
#include "graphics/Gfx.h"
#include "graphics/GfxPattern.h"
#include "graphics/GfxResources.h"
#include "graphics/GfxState.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/PdfWriter.h"
#include "support/RecordingOutputDev.h"
#include "text/TextOutputControl.h"
#include "text/TextOutputDev.h"

using varntest::ContentPage;
using varntest::refTo;

namespace {

class GfxRepeatedWork : public varntest::TempConfigTest {
  protected:
    GfxRepeatedWork() : TempConfigTest("varn-gfxrepeat") {
        int tint = page.w.addStream("/FunctionType 4 /Domain [0 1] /Range [0 1]",
                                    "{ 1 pop 1 pop 1 pop 1 exch sub }");
        int sampled = page.w.addStream(
            "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8",
            std::string("\x00\x40\x80\xff", 4));
        int shading = page.w.addObject(
            "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
            "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>");
        int pattern = page.w.addObject("<< /PatternType 2 /Shading " + refTo(shading) + " >>");
        int cs = page.w.addObject("[/Separation /Spot /DeviceGray " + refTo(tint) + "]");
        int font = page.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        page.resources = "<< /Font << /F1 " + refTo(font) + " >> /ExtGState << /G0 << /TR " +
                         refTo(sampled) + " >> >> /Pattern << /P0 << /PatternType 2 /Shading " +
                         refTo(shading) + " >> /P1 " + refTo(pattern) + " >> /ColorSpace << /CS0 " +
                         refTo(cs) + " >> >>";
    }

    ContentPage page;
    varntest::ErrorCollector errors;
};

}  // namespace

// 100 saves of a state holding a long dash array and a tint-transformed
// colour space: each saved state shares them.
TEST_F(GfxRepeatedWork, SavesShareWhatNeverChanges) {
    std::string dash = "[";
    for (int i = 0; i < 10000; ++i) {
        dash += "1 ";
    }
    std::string content = dash + "] 0 d /CS0 cs /G0 gs";
    for (int i = 0; i < 100; ++i) {
        content += " q";
    }
    page.build({content});
    varntest::RecordingOutputDev dev;
    page.interpret(&dev, [&](Gfx &gfx) {
        GfxState *state = gfx.getState();
        EXPECT_EQ(101, state->lineDash.use_count());
        EXPECT_EQ(10000, state->lineDashLength);
        // The states and the page's cache of parsed resources.
        EXPECT_EQ(102, state->getFillColorSpace()->getSharedRefs());
        EXPECT_EQ(102, state->transfer[0]->getSharedRefs());
    });
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// Each gs, cs and scn naming the same resource parses it once per page.
TEST_F(GfxRepeatedWork, ResourcesAreParsedOncePerPage) {
    std::string content;
    for (int i = 0; i < 50; ++i) {
        content += "/G0 gs /CS0 cs /Pattern cs /P1 scn /P0 scn q ";
    }
    page.build({content});
    varntest::RecordingOutputDev dev;
    page.interpret(&dev, [&](Gfx &gfx) {
        // The transfer function, the colour space and the pattern given by
        // reference, each parsed once.
        EXPECT_EQ(3, gfx.getParsedCache()->getMisses());
        GfxState *state = gfx.getState();
        // The direct pattern P0: the 51 states set after its first scn and
        // its dictionary's cache.
        EXPECT_EQ(52, state->getFillPattern()->getSharedRefs());
        EXPECT_EQ(52, state->transfer[0]->getSharedRefs());
    });
    EXPECT_EQ(50, dev.count("updateTransfer"));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// Glyphs in alternating tints of a PostScript tint transform: the program
// runs once per distinct tint, not once per glyph.
TEST_F(GfxRepeatedWork, TintsAreEvaluatedOncePerDistinctValue) {
    std::string content = "/CS0 cs BT /F1 10 Tf 72 700 Td";
    for (int i = 0; i < 200; ++i) {
        content += i % 2 ? " 0.2 sc (a) Tj" : " 0.1 sc (a) Tj";
    }
    page.build({content + " ET"});
    TextOutputControl control;
    TextOutputDev dev(nullptr, &control, 0, 0);
    page.interpret(&dev, [&](Gfx &gfx) {
        auto *cs = (GfxSeparationColorSpace *)gfx.getState()->getFillColorSpace();
        auto *func = (PostScriptFunction *)cs->getFunc();
        // The lower Domain corner when parsed, then 0.1 and 0.2.
        EXPECT_EQ(3, func->getRuns());
    });
    EXPECT_EQ(0, errors.count()) << errors.dump();
}
