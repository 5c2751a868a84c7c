// Image colour maps: decode tables, palette and tint lookups, row output.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/Function.h"
#include "graphics/GfxImageColorMap.h"
#include "pdf/Array.h"
#include "support/ErrorCollector.h"

using varntest::ErrorCollector;

namespace {

// Checks how image samples become colours: each test builds a map from a bit depth, a Decode
// object and a colour space, then looks up single samples or converts whole rows. Most maps come
// from makeMap; tests that need a Decode of the wrong type construct the map directly. Colour
// spaces are created with new, handed to the map and not freed by the tests. Colour components are
// 16.16 fixed point, so full intensity is 0x10000, while row output is in bytes.
typedef std::unique_ptr<GfxImageColorMap> Map;

// A Decode array of the numbers.
Object decodeArray(std::vector<double> nums) {
    Object obj;
    obj.initArray(nullptr);
    for (double x : nums) {
        Object elem;
        elem.initReal(x);
        obj.getArray()->add(&elem);
    }
    // The caller has to free the returned object, as makeMap does.
    return obj;
}

// An empty decode list still makes an array, one with no elements. Only nullDecode stands for an
// image without a Decode entry, which gets the default range.
Map makeMap(int bits, std::vector<double> decode, GfxColorSpace *cs, bool nullDecode = false) {
    Object obj;
    if (nullDecode) {
        obj.initNull();
    } else {
        obj = decodeArray(decode);
    }
    Map map(new GfxImageColorMap(bits, &obj, cs, 8));
    // The Decode object is gone before the map is used, so the map must have taken its numbers
    // over in the constructor.
    obj.free();
    return map;
}

GfxIndexedColorSpace *palette(GfxColorSpace *base, int indexHigh,
                              std::vector<unsigned char> bytes) {
    // indexHigh is the highest valid index, so bytes should hold (indexHigh + 1) times the base's
    // component count: 12 for indexHigh 3 over RGB. The loop below does not check the length.
    GfxIndexedColorSpace *cs = new GfxIndexedColorSpace(base, indexHigh);
    for (size_t i = 0; i < bytes.size(); ++i) {
        cs->getLookup()[i] = bytes[i];
    }
    return cs;
}

TEST(GfxImageColorMap, GrayDecodeTables) {
    // Decode [1 0] turns the range around: sample 0 gives 1 and sample 255 gives 0.
    Map inverted = makeMap(8, {1, 0}, new GfxDeviceGrayColorSpace());
    ASSERT_TRUE(inverted->isOk());
    GfxColor c;
    unsigned char px = 0;
    inverted->getColor(&px, &c);
    EXPECT_EQ(c.comps[0], 0x10000);
    px = 255;
    inverted->getColor(&px, &c);
    EXPECT_EQ(c.comps[0], 0);
    // The getters return the pair in the order given, so low may be greater than high.
    EXPECT_EQ(inverted->getDecodeLow(0), 1);
    EXPECT_EQ(inverted->getDecodeHigh(0), 0);

    Map oneBit = makeMap(1, {}, new GfxDeviceGrayColorSpace(), true);
    ASSERT_TRUE(oneBit->isOk());
    EXPECT_EQ(oneBit->getNumPixelComps(), 1);
    px = 1;
    oneBit->getColor(&px, &c);
    EXPECT_EQ(c.comps[0], 0x10000);

    // Decoded values are clamped into the space's ranges.
    Map doubled = makeMap(1, {0, 2}, new GfxDeviceGrayColorSpace());
    // px is still 1, the top sample at one bit, which decodes to 2 and is cut to 1.
    doubled->getColor(&px, &c);
    EXPECT_EQ(c.comps[0], 0x10000);
}

TEST(GfxImageColorMap, DecodeArrayChecks) {
    ErrorCollector errors;
    // RGB needs six numbers. Two more are ignored with a warning, while too few, as in the
    // four-number case below, make the map unusable.
    Map longer = makeMap(8, {0, 1, 0, 1, 0, 1, 0, 1}, new GfxDeviceRGBColorSpace());
    EXPECT_TRUE(longer->isOk());
    EXPECT_EQ(longer->getNumPixelComps(), 3);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"Too many elements in Decode array"});
    EXPECT_EQ(errors.last().category, errSyntaxWarning);

    errors.clear();
    EXPECT_FALSE(makeMap(8, {0, 1, 0, 1}, new GfxDeviceRGBColorSpace())->isOk());
    EXPECT_FALSE(makeMap(0, {}, new GfxDeviceGrayColorSpace(), true)->isOk());
    EXPECT_FALSE(makeMap(-3, {}, new GfxDeviceGrayColorSpace(), true)->isOk());
    Object name;
    name.initName("Decode");
    Map named(new GfxImageColorMap(8, &name, new GfxDeviceGrayColorSpace(), 8));
    EXPECT_FALSE(named->isOk());
    name.free();
    Object mixed;
    mixed.initArray(nullptr);
    // The length is right for gray, so it is the name in second place that causes the rejection.
    Object a, b;
    a.initInteger(0);
    b.initName("x");
    mixed.getArray()->add(&a);
    mixed.getArray()->add(&b);
    Map bad(new GfxImageColorMap(8, &mixed, new GfxDeviceGrayColorSpace(), 8));
    EXPECT_FALSE(bad->isOk());
    mixed.free();
    // The rejected maps report nothing themselves; isOk() is the only sign, and callers have to
    // check it.
    EXPECT_EQ(errors.count(), 0);
}

TEST(GfxImageColorMap, WideSamplesUseTheAllowedTableSize) {
    Map map = makeMap(16, {}, new GfxDeviceGrayColorSpace(), true);
    ASSERT_TRUE(map->isOk());
    EXPECT_EQ(map->getBits(), 16);
    // With 16-bit samples the map still takes 8-bit values, the limit makeMap passes, so 255 is
    // the top of the table although getBits() returns 16.
    unsigned char px = 255;
    GfxColor c;
    map->getColor(&px, &c);
    EXPECT_EQ(c.comps[0], 0x10000);
    // Both maps are deleted at the end of the test, so a table owned by both would be freed twice.
    Map copy(map->copy());
    copy->getColor(&px, &c);
    EXPECT_EQ(c.comps[0], 0x10000);
}

TEST(GfxImageColorMap, IndexedPalette) {
    // Four entries in order: red, green, blue and mid gray.
    GfxIndexedColorSpace *cs =
        palette(new GfxDeviceRGBColorSpace(), 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128});
    Map map = makeMap(8, {}, cs, true);
    ASSERT_TRUE(map->isOk());
    // Sample 200 lies beyond the last index, 3, and must give the last entry instead of reading
    // past the palette.
    struct Case {
        unsigned char sample;
        GfxRGB rgb;
    } cases[] = {{0, {0x10000, 0, 0}},
                 {2, {0, 0, 0x10000}},
                 {3, {dblToCol(128 / 255.0), dblToCol(128 / 255.0), dblToCol(128 / 255.0)}},
                 {200, {dblToCol(128 / 255.0), dblToCol(128 / 255.0), dblToCol(128 / 255.0)}}};
    for (const Case &c : cases) {
        GfxRGB rgb;
        unsigned char px = c.sample;
        map->getRGB(&px, &rgb, intentRelativeColorimetric);
        EXPECT_EQ(rgb.r, c.rgb.r) << (int)c.sample;
        EXPECT_EQ(rgb.g, c.rgb.g) << (int)c.sample;
        EXPECT_EQ(rgb.b, c.rgb.b) << (int)c.sample;
    }
    unsigned char row[3] = {0, 1, 3};
    unsigned char out[9];
    map->getRGBByteLine(row, out, 3, intentRelativeColorimetric);
    const unsigned char expected[9] = {255, 0, 0, 0, 255, 0, 128, 128, 128};
    EXPECT_EQ(std::vector<unsigned char>(out, out + 9),
              std::vector<unsigned char>(expected, expected + 9));
    unsigned char gray[3];
    map->getGrayByteLine(row, gray, 3, intentRelativeColorimetric);
    // Red's weight of 0.3 is 19661 in 16.16 fixed point; scaled to a byte with rounding it gives
    // 77.
    EXPECT_EQ(gray[0], (19661 * 255 + 0x8000) >> 16);
    unsigned char cmyk[12];
    map->getCMYKByteLine(row, cmyk, 3, intentRelativeColorimetric);
    EXPECT_EQ(cmyk[1], 255);  // red: magenta and yellow
    // Black is the part common to cyan, magenta and yellow, and red has no cyan.
    EXPECT_EQ(cmyk[3], 0);

    Map copy(map->copy());
    unsigned char px = 2;
    GfxRGB rgb;
    copy->getRGB(&px, &rgb, intentRelativeColorimetric);
    EXPECT_EQ(rgb.b, 0x10000);
}

TEST(GfxImageColorMap, SeparationTint) {
    // The identity function passes the tint on to the gray alternate unchanged, so the results
    // show the Decode inversion alone.
    GfxSeparationColorSpace *cs = new GfxSeparationColorSpace(
        new GString("Spot"), new GfxDeviceGrayColorSpace(), new IdentityFunction(1));
    Map map = makeMap(8, {1, 0}, cs);
    ASSERT_TRUE(map->isOk());
    unsigned char px = 0;
    GfxGray gray;
    map->getGray(&px, &gray, intentRelativeColorimetric);
    EXPECT_EQ(gray, 0x10000);
    px = 255;
    map->getGray(&px, &gray, intentRelativeColorimetric);
    EXPECT_EQ(gray, 0);
}

TEST(GfxImageColorMap, RowBytesRound) {
    // Sample 255 decodes to 0.5, which lies halfway between bytes 127 and 128, so truncating would
    // give 127.
    Map map = makeMap(8, {0, 0.5}, new GfxDeviceGrayColorSpace());
    unsigned char row[2] = {255, 0};
    unsigned char out[2];
    map->getGrayByteLine(row, out, 2, intentRelativeColorimetric);
    EXPECT_EQ(out[0], 128);  // (0x8000 * 255 + 0x8000) >> 16
    EXPECT_EQ(out[1], 0);
    // An empty row is a permitted call, and out still holds the values of the call before.
    map->getGrayByteLine(row, out, 0, intentRelativeColorimetric);
    EXPECT_EQ(out[0], 128);
}

}  // namespace
