// The JPEG 2000 stream: boxes, the image-parameter probe and the packing of
// samples at each component's precision, over hand-made files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/JPXStream.h"
#include "support/ErrorCollector.h"
#include "support/JPXCodestream.h"
#include "support/OpenJpeg.h"
#include "support/TestDocs.h"

using namespace varntest::jpx;

namespace {

// An 8 x 8 image of one 8-bit component: every sample is 128.
const std::string gray8x8(64, '\x80');

TEST(JPXStream, BareCodestreamDecodesWithAWarning) {
    varntest::ErrorCollector errors;
    const std::string cs = minimalCodestream();
    EXPECT_EQ(decode(cs), gray8x8);
    // Exactly one message is expected: the missing wrapper is a warning and does not stop the
    // decoding.
    ASSERT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_EQ(errors.last().category, errSyntaxWarning);
    EXPECT_EQ(errors.last().message, "Naked JPEG 2000 codestream, missing JP2/JPX wrapper");
}

TEST(JPXStream, JP2FileDecodesSilently) {
    varntest::ErrorCollector errors;
    const std::string file = jp2(minimalCodestream());
    EXPECT_EQ(decode(file), gray8x8);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(JPXStream, ResetAfterCloseDecodesTheSameBytesAgain) {
    varntest::ErrorCollector errors;
    const std::string file = jp2(minimalCodestream());
    JPXStream str(varntest::memStream(file));
    EXPECT_EQ(varntest::readStream(&str), gray8x8);
    EXPECT_EQ(varntest::readStream(&str), gray8x8);
    // a reset without close decodes anew as well
    str.reset();
    // lookChar leaves the byte in place, so the next reset finds a stream that has started
    // decoding but delivered nothing.
    EXPECT_EQ(str.lookChar(), 0x80);
    str.reset();
    EXPECT_EQ(varntest::readRest(&str), gray8x8);
    str.close();
    // The copy is made from a closed stream and belongs to the caller. It has to decode from the
    // start by itself.
    std::unique_ptr<Stream> copy(str.copy());
    EXPECT_EQ(varntest::readStream(copy.get()), gray8x8);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

// Colour specifications that are longer than what is read of them, or not
// interpreted at all, are skipped to their end: the codestream box after
// them is still found.  Only enumerated ones count as supported.
TEST(JPXStream, ColourSpecificationBoxesAreSkippedToTheirEnd) {
    // The last argument is the bit depth minus one, so 7 stands for 8-bit samples.
    const std::string hdr = ihdr(8, 8, 1, 7);
    // A colr box holds the method, the precedence and the approximation, one byte each, and then
    // the data of the method. Method 1 is followed by a four-byte colour space code.
    const struct {
        const char *what;
        std::string colr;
        bool supported;
    } cases[] = {
        {"enumerated with trailing bytes",
         box("colr", u8(1) + u8(0) + u8(0) + u32(17) + "trailing bytes"), true},
        {"ICC profile", box("colr", u8(2) + u8(0) + u8(0) + std::string(40, 'p')), false},
        {"unknown method", box("colr", u8(9) + u8(0) + u8(0) + "xyz"), false},
        {"CIELab with defaults", box("colr", u8(1) + u8(0) + u8(0) + u32(14)), true},
        {"CIELab with parameters",
         box("colr", u8(1) + u8(0) + u8(0) + u32(14) + std::string(28, 1)), true},
        {"three enumerated", colrEnum(17, 1) + colrEnum(16, 1) + colrEnum(12, 2), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        varntest::ErrorCollector errors;
        EXPECT_EQ(decode(jp2(minimalCodestream(), hdr + c.colr)), gray8x8);
        // An unsupported specification costs one error message but not the image. An exact count
        // also shows that skipping the box raises no further complaint.
        EXPECT_EQ(errors.count(), c.supported ? 0 : 1) << errors.dump();
        EXPECT_EQ(errors.contains("JPX stream has no supported color spec"), !c.supported);
    }
}

TEST(JPXStream, BadColourSpecificationsEndTheStream) {
    const std::string hdr = ihdr(8, 8, 1, 7);
    // All four use method 1, the enumerated one, whose contents are interpreted. A fault in them
    // ends the decoding, whereas an unknown method is merely skipped.
    const std::string bad[] = {
        box("colr", u8(1) + u8(0) + u8(0) + u32(2)),                       // reserved code
        box("colr", u8(1) + u8(0) + u8(0) + u32(25)),                      // above 24
        box("colr", u8(1) + u8(0) + u8(0) + u32(14) + std::string(3, 0)),  // CIELab of 10
        box("colr", u8(1) + u8(0)),                                        // short
    };
    for (const std::string &colr : bad) {
        varntest::ErrorCollector errors;
        // The codestream itself is valid, so the empty output comes from the colour box alone.
        EXPECT_EQ(decode(jp2(minimalCodestream(), hdr + colr)), "");
        EXPECT_TRUE(errors.contains("Error in JPX color spec")) << errors.dump();
    }
}

TEST(JPXStream, HeaderBoxFaultsAreReported) {
    const std::string cs = minimalCodestream();
    // Cases that only alter the header go through jp2(); those that drop or cut whole boxes are
    // put together by hand after the signature. The two EOF cases announce more bytes than follow:
    // 100 for the free box, and 32 for a palette box that ends after two bytes of contents.
    const struct {
        std::string file;
        std::string message;
        bool decodes;
    } cases[] = {
        {jp2(cs, ihdr(8, 8, 1, 7, 6) + colrEnum(17)), "Unknown compression type in JPX stream",
         false},
        {jp2(cs, box("bpcc", u8(7)) + ihdr(8, 8, 1, 7) + colrEnum(17)),
         "Found bits per component box before image header box in JPX stream", false},
        {jp2(cs, ihdr(8, 8, 1, 7) + box("bpcc", u8(7) + u8(7)) + colrEnum(17)),
         "Invalid bits per component box in JPX stream", false},
        {jp2(cs, ihdr(8, 8, 3, 7) + colrEnum(16)),
         "Different number of components in JPX SIZ marker segment", false},
        {signatureAndFileType() + box("jp2c", cs), "JPX stream is missing the image header box",
         true},
        {jp2(cs, ihdr(8, 8, 1, 7)), "JPX stream has no supported color spec", true},
        {signatureAndFileType() + box("jp2h", ihdr(8, 8, 1, 7)), "No codestream in JPX stream",
         false},
        {signatureAndFileType() + u32(100) + "free" + "short", "Unexpected EOF in JPX stream",
         false},
        {signatureAndFileType() + box("jp2h", ihdr(8, 8, 1, 7) + u32(0x20) + "pclr" + u16(2)),
         "Unexpected EOF in JPX stream", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        varntest::ErrorCollector errors;
        // A missing image header or colour specification is reported, yet the codestream still
        // decodes. The other faults yield no bytes.
        EXPECT_EQ(decode(c.file), c.decodes ? gray8x8 : "");
        // The category is checked too, so a mere warning with the same text would not pass.
        EXPECT_TRUE(errors.contains(errSyntaxError, c.message)) << errors.dump();
    }
}

// Box lengths 1 to 7 cannot hold their own header (1 is the extended
// length, which must be at least 16); nor can a box above 4 GiB be read.
TEST(JPXStream, ImpossibleBoxLengthsEndBoxReading) {
    const std::string cs = minimalCodestream();
    // Entries of four bytes are a plain length field. The longer ones are a whole extended header:
    // the length 1, the type, and then a 64-bit length in two halves, so u32(1) + u32(0) there
    // means 2^32.
    const struct {
        std::string lengths;
        const char *message;
    } cases[] = {
        {u32(2), "Invalid box length in JPX stream"},
        {u32(7), "Invalid box length in JPX stream"},
        {u32(1) + "jp2c" + u32(0) + u32(15), "Invalid box length in JPX stream"},
        {u32(1) + "jp2c" + u32(0) + u32(0), "Invalid box length in JPX stream"},
        {u32(1) + "jp2c" + u32(1) + u32(0), "JPX stream contains a box larger than 2^32 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        varntest::ErrorCollector errors;
        // The header boxes are complete, so the missing codestream can only be due to the length
        // that follows.
        std::string file = signatureAndFileType() + box("jp2h", ihdr(8, 8, 1, 7) + colrEnum(17));
        // A plain length still needs its box type, while the extended forms already contain it.
        file += c.lengths.size() == 4 ? c.lengths + "jp2c" + cs : c.lengths + cs;
        EXPECT_EQ(decode(file), "");
        EXPECT_TRUE(errors.contains(c.message)) << errors.dump();
        // Two messages are expected: the bad length stops the reading of boxes, and the stream is
        // then found to have no codestream.
        EXPECT_TRUE(errors.contains("No codestream in JPX stream")) << errors.dump();
    }
}

TEST(JPXStream, ExtendedAndOpenEndedBoxLengthsAreRead) {
    const std::string cs = minimalCodestream();
    const std::string header = box("jp2h", ihdr(8, 8, 1, 7) + colrEnum(17));
    // An extended length counts its own 16-byte header, hence cs.size() + 16 for the codestream
    // and 20 for a free box with four bytes of contents. A length of zero means that the box runs
    // to the end of the file.
    const std::string files[] = {
        signatureAndFileType() + header + u32(1) + "jp2c" + u32(0) + u32((unsigned)cs.size() + 16) +
            cs,
        signatureAndFileType() + header + u32(0) + "jp2c" + cs,
        // padding after EOC inside the codestream box, then another box
        signatureAndFileType() + header + box("jp2c", cs + std::string(5, '\xff')) +
            box("free", "abcdefgh"),
        // a free box of extended length before the codestream
        signatureAndFileType() + u32(1) + "free" + u32(0) + u32(20) + "abcd" + header +
            box("jp2c", cs),
    };
    for (const std::string &file : files) {
        varntest::ErrorCollector errors;
        EXPECT_EQ(decode(file), gray8x8);
        // These are all valid forms, so not even a warning may appear.
        EXPECT_EQ(errors.count(), 0) << errors.dump();
    }
}

TEST(JPXStream, PaletteMappingAndChannelBoxesAreReadButNotApplied) {
    varntest::ErrorCollector errors;
    // Two entries of two columns. The depth byte 7 means 8 bits unsigned and 0x8f means 16 bits
    // signed, so an entry takes one byte and then two; reading both columns at one width would
    // lose the position in the box.
    const std::string pclr =
        box("pclr", u16(2) + u8(2) + u8(7) + u8(0x8f) + u8(1) + u16(0xfffe) + u8(2) + u16(3));
    // Two channels, both taken from component 0 through the palette, the first from column 0 and
    // the second from column 1.
    const std::string cmap = box("cmap", u16(0) + u8(1) + u8(0) + u16(0) + u8(1) + u8(1));
    const std::string cdef = box("cdef", u16(1) + u16(0) + u16(0) + u16(1));
    const std::string file =
        jp2(minimalCodestream(), ihdr(8, 8, 1, 7) + colrEnum(16) + pclr + cmap + cdef);
    // If the palette were applied, a sample would turn into two channels; the output is still the
    // 64 component samples.
    EXPECT_EQ(decode(file), gray8x8);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

//------------------------------------------------------------------------
// image parameters

struct Params {
    int bits;
    StreamColorSpaceMode mode;
};

Params probe(const std::string &bytes) {
    JPXStream str(varntest::memStream(bytes));
    // Preset to values that stand for "not found". The last case of the test below relies on the
    // probe leaving them alone when it recognises nothing.
    Params p = {-1, streamColorSpaceNone};
    str.getImageParams(&p.bits, &p.mode);
    return p;
}

// ssiz is the bit depth minus one and is the same for all components, so codestreamOf(3, 11)
// describes three 12-bit components.
std::string codestreamOf(int nComps, unsigned int ssiz) {
    SizParams s;
    s.comps.assign((size_t)nComps, Component());
    for (Component &c : s.comps) {
        c.ssiz = ssiz;
    }
    return soc() + siz(s) + cod(CodParams()) + qcdNoQuant(0) +
           tilePart(0, 0, 1, "", std::string(1, '\0')) + eoc();
}

TEST(JPXStream, ImageParametersComeFromTheBoxesOrTheCodestream) {
    const std::string icc = box("colr", u8(2) + u8(0) + u8(0) + std::string(12, 'p'));
    // A bare codestream gets its colour space from the component count: 1 is gray, 3 RGB, 4 CMYK,
    // and 2 gives none. With boxes, the image header's depth wins over the codestream's, so the
    // sRGB case yields 5 bits and not 8. A header depth of 255 means that the depths vary, and the
    // codestream's 9 + 1 = 10 bits are used instead. Among enumerated specifications the greatest
    // precedence decides, so the third one, with 2, beats the two with 1.
    const struct {
        const char *what;
        std::string file;
        int bits;
        StreamColorSpaceMode mode;
    } cases[] = {
        {"bare gray", codestreamOf(1, 7), 8, streamColorSpaceGray},
        {"bare RGB 12 bits", codestreamOf(3, 11), 12, streamColorSpaceRGB},
        {"bare CMYK", codestreamOf(4, 7), 8, streamColorSpaceCMYK},
        {"bare two components", codestreamOf(2, 0), 1, streamColorSpaceNone},
        {"sRGB box", jp2(codestreamOf(1, 7), ihdr(8, 8, 1, 4) + colrEnum(16)), 5,
         streamColorSpaceRGB},
        {"higher precedence wins",
         jp2(codestreamOf(1, 7),
             ihdr(8, 8, 1, 7) + colrEnum(16, 1) + colrEnum(17, 1) + colrEnum(12, 2)),
         8, streamColorSpaceCMYK},
        {"ICC only falls back to SIZ", jp2(codestreamOf(3, 15), ihdr(8, 8, 3, 15) + icc), 16,
         streamColorSpaceRGB},
        {"depths varying by component", jp2(codestreamOf(3, 9), ihdr(8, 8, 3, 255) + colrEnum(16)),
         10, streamColorSpaceRGB},
        {"nothing known", "not an image at all", -1, streamColorSpaceNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        varntest::ErrorCollector errors;
        // The probe runs on a stream that has not been reset, so it must find the parameters
        // without decoding having begun.
        Params p = probe(c.file);
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_EQ(p.mode, c.mode);
    }
}

TEST(JPXStream, ProbingLeavesDecodingAlone) {
    varntest::ErrorCollector errors;
    const std::string file = jp2(minimalCodestream());
    JPXStream str(varntest::memStream(file));
    str.reset();
    EXPECT_EQ(str.getChar(), 0x80);
    int bits = 0;
    StreamColorSpaceMode mode = streamColorSpaceNone;
    // Called with one byte already delivered: the probe may not move the position of the decoding
    // in progress.
    str.getImageParams(&bits, &mode);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(mode, streamColorSpaceGray);
    // The image has 64 samples, one of which was read before the probe.
    EXPECT_EQ(varntest::readRest(&str).size(), 63u);
    str.close();
    EXPECT_EQ(varntest::readStream(&str), gray8x8);
}

//------------------------------------------------------------------------
// output packing

std::string decodeImage(unsigned int width, unsigned int height, std::vector<Component> comps) {
    SizParams s;
    s.width = width;
    s.height = height;
    // comps is empty after the move, so the code below takes the count from s.comps.
    s.comps = std::move(comps);
    // The tile's data is one zero byte per component, an empty packet for each.
    return decode(soc() + siz(s) + cod(CodParams()) + qcdNoQuant(0) +
                  tilePart(0, 0, 1, "", std::string(s.comps.size(), '\0')) + eoc());
}

// The low seven bits of ssiz are the depth minus one and the top bit marks signed samples, so 0x87
// is signed 8-bit. xrsiz and yrsiz are the component's sampling steps on the image grid.
Component comp(unsigned int ssiz, unsigned int xrsiz = 1, unsigned int yrsiz = 1) {
    Component c;
    c.ssiz = ssiz;
    c.xrsiz = xrsiz;
    c.yrsiz = yrsiz;
    return c;
}

// Without coded data every sample is the level-shift value 2^(prec - 1)
// (0 for signed components), so each case's bytes follow from the packing.
TEST(JPXStream, SamplesArePackedAtEachComponentsPrecision) {
    // Samples follow one another without gaps within a row, and a row is padded with zero bits to
    // a whole byte. Three 12-bit samples of 0x800 make 36 bits, so five bytes, 80 08 00 80 00.
    // With 4 and 12 bits the pixel is 8 followed by 800, which gives 88 00. Strings with embedded
    // zero bytes need their length spelled out, or they would end at the first one.
    const struct {
        const char *what;
        unsigned int width, height;
        std::vector<Component> comps;
        std::string bytes;
    } cases[] = {
        {"8 bits, width 3", 3, 2, {comp(7)}, std::string(6, '\x80')},
        {"1 bit, width 3: top 3 bits of a byte per row", 3, 2, {comp(0)}, "\xe0\xe0"},
        {"three 8-bit components", 2, 1, {comp(7), comp(7), comp(7)}, std::string(6, '\x80')},
        {"12 bits, width 3: 36 bits and a padded row",
         3,
         1,
         {comp(11)},
         std::string("\x80\x08\x00\x80\x00", 5)},
        {"signed 8 bits", 4, 1, {comp(0x87)}, std::string(4, '\0')},
        {"16 bits", 1, 2, {comp(15)}, std::string("\x80\x00\x80\x00", 4)},
        {"31 bits", 1, 1, {comp(30)}, std::string("\x80\x00\x00\x00", 4)},
        {"4 and 12 bits", 1, 1, {comp(3), comp(11)}, std::string("\x88\x00", 2)},
        {"subsampled: samples repeat on the grid",
         4,
         1,
         {comp(7), comp(7, 2, 1)},
         std::string(8, '\x80')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        varntest::ErrorCollector errors;
        EXPECT_EQ(decodeImage(c.width, c.height, c.comps), c.bytes);
        // Only errors are counted, because a codestream without its wrapper also draws a warning.
        EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
    }
}

// Block reads take 8-bit samples straight from the tiles; they must deliver
// what character reads do (and what OpenJPEG decodes), across tile edges,
// image and tile offsets, and subsampled components.
TEST(JPXStream, BlockReadsMatchCharacterReads) {
    // The reference data comes from external programs, so the test is skipped where they are
    // absent.
    if (!varntest::haveOpenJpegTools()) {
        GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed";
    }
    // These must agree with the 23,11 written out in the spec string below.
    const unsigned int w = 23, h = 11;
    const struct {
        const char *sampling;
        unsigned int dx[4], dy[4];
        unsigned int nComps;
    } cases[] = {
        {"u@1x1:1x1:1x1", {1, 1, 1}, {1, 1, 1}, 3},
        {"u@1x1:2x2:1x1", {1, 2, 1}, {1, 2, 1}, 3},
        {"u@1x1:1x1:1x1:1x1", {1, 1, 1, 1}, {1, 1, 1, 1}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sampling);
        // The raw input is planar, one whole component after another. A subsampled plane has its
        // size rounded up: 23 x 11 at 2x2 becomes 12 x 6.
        std::string raw;
        for (unsigned int k = 0; k < c.nComps; ++k) {
            for (unsigned int y = 0; y < (h + c.dy[k] - 1) / c.dy[k]; ++y) {
                for (unsigned int x = 0; x < (w + c.dx[k] - 1) / c.dx[k]; ++x) {
                    // The three factors differ, so a swapped row, column or component changes the
                    // bytes.
                    raw += (char)((x * 17 + y * 29 + k * 71) % 256);
                }
            }
        }
        const std::string spec = "23,11," + std::to_string(c.nComps) + ",8," + c.sampling;
        // Tiles of 6 x 5, an image offset of 3,1 and a tile offset of 1,1 put tile edges at places
        // that do not line up with the image or with the 2x2 sampling.
        const std::string cs =
            varntest::opjCompress(raw, spec, "-n 2 -t 6,5 -d 3,1 -T 1,1", ".j2k");
        ASSERT_FALSE(cs.empty());
        varntest::ErrorCollector errors;
        JPXStream str(varntest::memStream(cs));
        const std::string chars = varntest::readStream(&str);
        // Decoding by OpenJPEG and packing in the test code gives a reference that does not depend
        // on the stream being tested.
        const std::string expected =
            varntest::packLikeJpxStream(varntest::readSiz(cs), varntest::opjDecompress(cs));
        EXPECT_EQ(chars, expected);
        // A block of 7 bytes ends in the middle of a pixel for 3 as well as 4 components, and 4096
        // is more than the whole image, which has at most 23 * 11 * 4 = 1012 bytes.
        for (int blockSize : {1, 7, 64, 4096}) {
            // The stream has been read to its end by then, so it is started again for each block
            // size.
            str.reset();
            EXPECT_EQ(varntest::readBlocks(&str, blockSize), chars) << blockSize;
            str.close();
        }
        EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
    }
}

TEST(JPXStream, PrecisionsAbove31BitsAreRefused) {
    varntest::ErrorCollector errors;
    // An ssiz of 31 means 32 bits, one more than the widest precision that decodes in the packing
    // test above.
    EXPECT_EQ(decodeImage(2, 2, {comp(31)}), "");
    EXPECT_TRUE(errors.contains("Error in JPX SIZ marker segment")) << errors.dump();
}

}  // namespace
