// Images: inline images kept in step with the content stream, the image
// dictionary's checks, stencil masks, colour-key, explicit and soft masks,
// and the rendering intent of an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Gfx.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/JPXCodestream.h"
#include "support/RecordingOutputDev.h"

using varntest::ContentPage;
using varntest::ErrorCollector;
using varntest::RecordingOutputDev;
using varntest::refTo;

namespace {

class GfxImage : public varntest::TempConfigTest {
  protected:
    GfxImage() : TempConfigTest("varn-gfximage") {}

    // Runs content whose page has the image XObjects /Im0.. made of the
    // given stream dictionaries (each with data "abcd").
    void run(const std::string &content, const std::vector<std::string> &images = {}) {
        std::string xobjects;
        for (size_t i = 0; i < images.size(); ++i) {
            int n = page.w.addStream("/Type /XObject /Subtype /Image " + images[i], "abcd");
            xobjects += " /Im" + std::to_string(i) + " " + refTo(n);
        }
        page.resources = "<< /XObject <<" + xobjects + " >> >>";
        page.build({content + "\n0 0 m 1 1 l S"});
        errors.clear();
        page.display(&dev);
    }

    // The image calls, and whether the content after the image was read.
    std::vector<std::string> images() {
        std::vector<std::string> out;
        for (const std::string &line : dev.calls) {
            if (line.find("Image") != std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }
    bool readOn() { return dev.first("stroke") == "stroke m 0 0 l 1 1"; }

    ContentPage page;
    RecordingOutputDev dev;
    ErrorCollector errors;
};

}  // namespace

TEST_F(GfxImage, InlineImages) {
    struct Case {
        std::string content;
        std::vector<std::string> calls;
        const char *message;  // "" for none
        bool readOn;
    };
    const Case cases[] = {
        {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI",
         {"drawImage 2 2 1 8 - 1 0"},
         "",
         true},
        {"BI /Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceRGB /I true ID abc EI",
         {"drawImage 2 1 3 4 - 1 1"},
         "",
         true},
        {"BI /W 10.5 /H 1 /BPC 8 /CS /G ID 0123456789 EI",
         {"drawImage 10 1 1 8 - 1 0"},
         "Non-integer image width",
         true},
        // A stencil mask has one bit without saying so; it may not have 8.
        {"BI /W 8 /H 2 /IM true ID \xff\x0f EI", {"drawImageMask 8 2 0 1 0"}, "", true},
        {"BI /W 8 /H 2 /IM true /D [1 0] ID \xff\x0f EI", {"drawImageMask 8 2 1 1 0"}, "", true},
        {"BI /W 8 /H 2 /IM true /BPC 8 ID xx EI", {}, "Bad image parameters", true},
        // With a length, bytes "EI" inside the data do not end it, nor does
        // an "EI" without white space after the length.
        {"BI /W 20 /H 1 /BPC 8 /CS /G /L 20 ID EI EI EI EI EI EIEI x EIX EI",
         {"drawImage 20 1 1 8 - 1 0"},
         "",
         true},
        {"BI /W 1 /H 1 /BPC 8 /CS /G /Filter /AHx ID 41> EI",
         {"drawImage 1 1 1 8 - 1 0"},
         "",
         true},
        {"BI /W 1 /H 1.5 /BPC 8 /CS /G ID x EI",
         {"drawImage 1 1 1 8 - 1 0"},
         "Non-integer image height",
         true},
        {"BI /W 1 /H 1 /BPC 8.0 /CS /G ID x EI",
         {"drawImage 1 1 1 8 - 1 0"},
         "Non-integer image bits per component",
         true},
        {"BI /W 1 /H 1 /CS /G ID x EI", {}, "Bad image parameters", true},
        {"BI /W 1 /H 1 /BPC 8 /CS /Pattern ID x EI", {}, "Image with a Pattern color space", true},
        {"BI /W 1 /H 1 /BPC 8 /CS /G 7 /X 1 ID x EI",
         {"drawImage 1 1 1 8 - 1 0"},
         "Inline image dictionary key must be a name object",
         true},
        {"BI /W 1 /H 1 /BPC 8", {}, "End of file in inline image", false},
        // Data of an image with bad parameters is passed over all the same,
        // with or without a length: read as content it would draw.
        {"BI /W 2 /H 1 /CS /G ID 0 0 m 9 9 l S EI", {}, "Bad image parameters", true},
        {"BI /W 2 /H 1 /CS /G /L 13 ID 0 0 m 9 9 l S EI", {}, "Bad image parameters", true},
        // Sizes whose byte count passes the 64-bit range; the filter ends
        // the data.
        {"BI /W 2000000000 /H 2000000000 /BPC 16 /CS /CMYK /F /AHx ID 0102> EI",
         {"drawImage 2000000000 2000000000 4 16 - 1 0"},
         "",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        page = ContentPage();
        dev.clear();
        run(c.content);
        EXPECT_EQ(c.calls, images());
        if (*c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
        EXPECT_EQ(c.readOn, readOn()) << dev.dump();
    }
}

// A device that wants no images gets none: Do images are not even looked
// at, and inline image data is passed over, undecoded when its length is
// known, else decoded and charged to the page's work budget.
TEST_F(GfxImage, DevicesWithoutImages) {
    dev.answers.needNonText = false;
    run("/Im0 Do BI /W 1 /H 1 /BPC 8 /CS /G ID x EI",
        {"/Width 1 /Height 1 /BPC 8 /ColorSpace /DeviceGray"});
    EXPECT_TRUE(images().empty()) << dev.dump();
    EXPECT_TRUE(readOn());

    struct Case {
        const char *content;
        long long decoded;
        const char *message;
    };
    const Case cases[] = {
        {"BI /W 4 /H 2 /BPC 8 /CS /G /F /AHx ID 3132333435363738> EI", 8, nullptr},
        {"BI /W 4 /H 2 /BPC 8 /CS /G /F /AHx /L 17 ID 3132333435363738> EI", 0, nullptr},
        // Two bytes through five run-length layers make 2 GB: decoded up to
        // what the budget pays for, the rest skipped undecoded up to the
        // end mark.
        {"BI /W 131072 /H 131072 /BPC 8 /CS /G /F [/RL /RL /RL /RL /RL] ID \x81\x81 EI n", 0,
         "Inline image data too large to decode"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        page = ContentPage();
        page.build({std::string(c.content) + "\n0 0 m 1 1 l S"});
        dev.clear();
        errors.clear();
        long long decoded = -1, work = 0;
        page.interpret(&dev, [&](Gfx &gfx) {
            decoded = gfx.getUndrawnImageBytesDecoded();
            work = gfx.getWorkDone();
        });
        if (c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
            EXPECT_GT(decoded, 0);
            EXPECT_LE(work, gfxWorkFloor);
        } else {
            EXPECT_EQ(c.decoded, decoded);
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
        EXPECT_TRUE(images().empty());
        EXPECT_TRUE(readOn()) << dev.dump();
    }
}

TEST_F(GfxImage, ImageXObjectsAndTheirMasks) {
    const std::string gray = "/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
    struct Case {
        std::string dict;
        std::vector<std::string> calls;
        const char *message;
    };
    const Case cases[] = {
        {gray, {"drawImage 4 1 1 8 - 0 0"}, ""},
        {gray + "/Mask [0 10 20]", {"drawImage 4 1 1 8 masked 0 0"}, ""},
        {gray + "/Mask [10 5]", {"drawImage 4 1 1 8 - 0 0"}, ""},
        // Fewer ranges than components: the device would read unset ones.
        {"/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [0 10 0 10]",
         {"drawImage 4 1 3 8 - 0 0"},
         "Color key mask has fewer ranges than the image has color components"},
        {"/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [0 10 0 10 0 10]",
         {"drawImage 4 1 3 8 masked 0 0"},
         ""},
        {"/Width 4 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray /Mask [0 65535]",
         {"drawImage 4 1 1 16 masked 0 0"},
         ""},
        {gray + "/Mask [0 300]", {"drawImage 4 1 1 8 - 0 0"}, ""},
        {gray + "/Mask MASK", {"drawMaskedImage 4 1 2 1 0 0"}, ""},
        {gray + "/Mask BADMASK", {"drawImage 4 1 1 8 - 0 0"}, "Bad image parameters"},
        {gray + "/SMask SMASK", {"drawSoftMaskedImage 4 1 2 1 - 0"}, ""},
        {gray + "/SMask SMASKMATTE", {"drawSoftMaskedImage 4 1 2 1 matte 0"}, ""},
        {gray + "/SMask SMASKRGB", {}, "Bad image parameters"},
        {gray + "/SMask SMASKW",
         {"drawSoftMaskedImage 4 1 2 1 - 0"},
         "Non-integer image mask width"},
        {gray + "/SMask SMASKB",
         {"drawSoftMaskedImage 4 1 2 1 - 0"},
         "Non-integer image mask bits per component"},
        {gray + "/Mask MASKH", {"drawMaskedImage 4 1 2 1 0 0"}, "Non-integer image mask height"},
        // A Matte of the wrong length is dropped; a bad element counts 0.
        {gray + "/SMask SMASKLONGMATTE",
         {"drawSoftMaskedImage 4 1 2 1 - 0"},
         "Invalid Matte entry in soft mask"},
        {gray + "/SMask SMASKBADMATTE",
         {"drawSoftMaskedImage 4 1 2 1 matte 0"},
         "Invalid Matte entry in soft mask"},
        {"/Width 4.5 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
         {"drawImage 4 1 1 8 - 0 0"},
         "Non-integer image width"},
        {"/Width 0 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
         {},
         "Bad image parameters"},
        {"/Width 4 /Height 1 /BitsPerComponent 17 /ColorSpace /DeviceGray",
         {},
         "Bad image parameters"},
        {"/Width 4 /Height 1 /ImageMask 1", {}, "Bad image parameters"},
        // Without a colour space only a stream that knows its own can do.
        {"/Width 4 /Height 1 /BitsPerComponent 8", {}, "Bad image parameters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict);
        page = ContentPage();
        dev.clear();
        std::string dict = c.dict;
        auto put = [&dict](const std::string &key, int num) {
            size_t at = dict.find(key);
            if (at != std::string::npos &&
                (at + key.size() == dict.size() || dict[at + key.size()] == ' ')) {
                dict.replace(at, key.size(), refTo(num));
            }
        };
        const std::string sm = "/Width 2 /Height 1 /ColorSpace /DeviceGray ";
        put("SMASKW", page.w.addStream("/Width 2.5 /Height 1 /BitsPerComponent 8 /ColorSpace "
                                       "/DeviceGray",
                                       "ab"));
        put("SMASKB", page.w.addStream(sm + "/BitsPerComponent 8.0", "ab"));
        put("SMASKLONGMATTE", page.w.addStream(sm + "/BitsPerComponent 8 /Matte [0 1]", "ab"));
        put("SMASKBADMATTE", page.w.addStream(sm + "/BitsPerComponent 8 /Matte [(x)]", "ab"));
        put("MASKH", page.w.addStream("/Width 2 /Height 1.5 /ImageMask true", "a"));
        put("SMASKMATTE", page.w.addStream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace "
                                           "/DeviceGray /Matte [0.5]",
                                           "ab"));
        put("SMASKRGB", page.w.addStream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace "
                                         "/DeviceRGB",
                                         "ab"));
        put("SMASK", page.w.addStream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace "
                                      "/DeviceGray",
                                      "ab"));
        put("BADMASK", page.w.addStream("/Width 2 /Height 1", "a"));
        put("MASK", page.w.addStream("/Width 2 /Height 1 /ImageMask true", "a"));
        run("/Im0 Do", {dict});
        EXPECT_EQ(c.calls, images());
        if (*c.message) {
            EXPECT_EQ(1, errors.countContaining(c.message)) << errors.dump();
        } else {
            EXPECT_EQ(0, errors.count()) << errors.dump();
        }
    }
}

// ID and EI outside an inline image are stray operators: reported, and the
// content goes on.
TEST_F(GfxImage, StrayImageDataOperators) {
    run("EI ID\n");
    EXPECT_EQ(1, errors.countContaining("Got 'EI' operator")) << errors.dump();
    EXPECT_EQ(1, errors.countContaining("Got 'ID' operator")) << errors.dump();
    EXPECT_TRUE(images().empty());
}

// An image's Intent holds while the image is drawn.
TEST_F(GfxImage, IntentOnlyForTheImage) {
    run("/Im0 Do",
        {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Intent /Saturation"});
    EXPECT_EQ((std::vector<std::string>{"updateRenderingIntent 2", "updateRenderingIntent 1"}),
              dev.lines("updateRenderingIntent"));
    EXPECT_TRUE(dev.inOrder({"updateRenderingIntent", "drawImage", "updateRenderingIntent"}));
}

// A stencil mask filled with a pattern becomes the device's soft mask, and
// the pattern is painted through it.
TEST_F(GfxImage, StencilMaskUnderAPatternFill) {
    run("/Pattern cs BI /W 8 /H 1 /IM true ID \x0f EI");
    EXPECT_EQ((std::vector<std::string>{"setSoftMaskFromImageMask 8 1 0 1 0"}), images());
    EXPECT_TRUE(readOn());
    EXPECT_EQ(dev.count("saveState"), dev.count("restoreState"));
}

// A JPEG 2000 image without a ColorSpace takes its colour space and bits
// from the stream: one component is gray, three RGB.
TEST_F(GfxImage, JPEG2000ColorSpaceFromTheStream) {
    namespace jpx = varntest::jpx;
    jpx::SizParams rgb;
    rgb.comps = std::vector<jpx::Component>(3);
    std::string rgbStream = jpx::soc() + jpx::siz(rgb) + jpx::cod(jpx::CodParams()) +
                            jpx::qcdNoQuant(0) + jpx::tilePart(0, 0, 1, "", std::string(3, '\0')) +
                            jpx::eoc();
    struct Case {
        std::string data;
        const char *call;
    };
    const Case cases[] = {
        {jpx::minimalCodestream(), "drawImage 8 8 1 8 - 0 0"},
        {rgbStream, "drawImage 8 8 3 8 - 0 0"},
        {jpx::jp2(jpx::minimalCodestream()), "drawImage 8 8 1 8 - 0 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        page = ContentPage();
        dev.clear();
        int n = page.w.addStream(
            "/Type /XObject /Subtype /Image /Width 8 /Height 8 /Filter /JPXDecode", c.data);
        page.resources = "<< /XObject << /Im0 " + refTo(n) + " >> >>";
        page.build({"/Im0 Do\n0 0 m 1 1 l S"});
        errors.clear();
        page.display(&dev);
        EXPECT_EQ((std::vector<std::string>{c.call}), images()) << errors.dump();
        EXPECT_EQ(0, errors.countContaining("Bad image parameters"));
    }
}
