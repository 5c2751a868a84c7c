// The JPEG 2000 decoder end to end, against OpenJPEG: images compressed by
// opj_compress over the coding options that matter, read through a PDF image
// stream, and compared with what opj_decompress makes of the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/Object.h"
#include "pdf/Stream.h"
#include "support/ErrorCollector.h"
#include "support/OpenJpeg.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

namespace {

using varntest::ErrorCollector;

// Builds a synthetic picture, compresses it with one set of encoder options and sends the result
// down two paths: through a small PDF into the decoder, and through the tool as reference. The
// first suite compares samples; the second uses coding features for which only the report is
// checked. One picture description yields both the raw bytes and the format string that explains
// them to the encoder, so the two must agree. The skip is a macro because GTEST_SKIP returns from
// the function it stands in, which a helper could not do for its caller.
#define REQUIRE_OPENJPEG()                                                              \
    if (!varntest::haveOpenJpegTools()) {                                               \
        GTEST_SKIP() << "opj_compress/opj_decompress not installed (libopenjp2-tools)"; \
    }

// dx and dy hold one subsampling step per component, so both need comps entries; rawPlanes and
// rawSpec index them unchecked. width and height are those of the full grid, before subsampling.
struct Picture {
    int width, height, comps, bits;
    bool sgned;
    std::vector<int> dx, dy;
};

// Planar samples with gradients, edges and noise in every component, as
// opj_compress reads raw files (big-endian above 8 bits).
std::string rawPlanes(const Picture &pic) {
    std::string raw;
    // A fixed seed gives the same picture on every run; unsigned arithmetic lets the generator
    // wrap harmlessly.
    unsigned seed = 2024;
    long long range = 1LL << pic.bits;
    for (int c = 0; c < pic.comps; ++c) {
        // Rounds up, so a last partial step still has a sample: width 97 with dx 2 gives 49
        // columns.
        int cw = (pic.width + pic.dx[c] - 1) / pic.dx[c];
        int ch = (pic.height + pic.dy[c] - 1) / pic.dy[c];
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                seed = seed * 1103515245u + 12345u;
                // At 8 bits, x 7, y 0, component 0 and 97 columns, the gradient gives 7 * 3 * 256
                // / 388 = 13, the checkerboard of 7 by 5 cells adds 256 / 3 = 85, and noise adds 0
                // to 15. Noise comes from the seed's upper bits because the low bits of such a
                // generator repeat quickly.
                long long v = (long long)x * (c + 3) * range / (4 * cw) +
                              (long long)y * range / (3 * ch) +
                              ((((x / 7) ^ (y / 5)) & 1) ? range / 3 : 0) +
                              (long long)((seed >> 16) % 64) * range / 1024;
                // The sum can pass the top of the range; wrapping keeps it within the bit depth.
                v %= range;
                if (pic.sgned) {
                    v -= range / 2;
                }
                // Negative samples keep their two's complement bits, so -1 at 12 bits is written
                // as ff ff, with the sign filling the unused top bits.
                unsigned long long u = (unsigned long long)v;
                if (pic.bits > 8) {
                    raw += (char)(u >> 8);
                }
                raw += (char)u;
            }
        }
    }
    return raw;
}

// A 97 by 71 picture of three unsigned 8-bit components, the last halved both ways, gives
// 97,71,3,8,u@1x1:1x1:2x2.
std::string rawSpec(const Picture &pic) {
    std::string s = std::to_string(pic.width) + "," + std::to_string(pic.height) + "," +
                    std::to_string(pic.comps) + "," + std::to_string(pic.bits) + "," +
                    (pic.sgned ? "s" : "u") + "@";
    for (int c = 0; c < pic.comps; ++c) {
        s += (c ? ":" : "") + std::to_string(pic.dx[c]) + "x" + std::to_string(pic.dy[c]);
    }
    return s;
}

// What the library makes of JPEG 2000 bytes as the data of a PDF image.
std::string decodeThroughPdf(const std::string &jpx) {
    varntest::PdfWriter w;
    w.addPages({""});
    varntest::PdfStreamOptions o;
    o.filter = "/JPXDecode";
    // The dictionary says 1 by 1 whatever the picture, so the size check in MatchOpjDecompress
    // passes only if the output dimensions come from the codestream.
    int num = w.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1", jpx, o);
    varntest::MemDoc doc(w.build());
    Object obj;
    std::string out;
    // A document or object that fails to load leaves the result empty instead of failing here.
    if (doc->isOk() && doc->getXRef()->fetch(num, 0, &obj)->isStream()) {
        out = varntest::readStream(obj.getStream());
    }
    obj.free();
    return out;
}

// Reports other than the note that a bare codestream has no JP2 wrapper.
int reportsBesideNakedNote(const ErrorCollector &errors) {
    return errors.count() - errors.countContaining("Naked JPEG 2000 codestream");
}

// The name becomes part of the test name, so it must be unique and use only letters, digits and
// underscores. The suffix selects a bare codestream or a JP2 file.
struct OpjCase {
    const char *name;
    Picture pic;
    const char *options;
    const char *suffix;
};

std::vector<int> ones(int n) {
    // Parentheses pick the count-and-value constructor; braces would ask for a list of two
    // elements.
    return std::vector<int>((size_t)n, 1);
}

Picture picture(int w, int h, int comps, int bits, bool sgned = false) {
    return Picture{w, h, comps, bits, sgned, ones(comps), ones(comps)};
}

// The component count comes from dx alone, so dy must be as long.
Picture subsampled(int w, int h, std::vector<int> dx, std::vector<int> dy) {
    return Picture{w, h, (int)dx.size(), 8, false, dx, dy};
}

// clang-format off
const OpjCase opjCases[] = {
    {"gray8",               picture(97, 71, 1, 8),  "", ".j2k"},
    {"rgb8Rct",             picture(97, 71, 3, 8),  "", ".j2k"},
    {"rgb8Jp2",             picture(97, 71, 3, 8),  "", ".jp2"},
    {"cmyk8",               picture(70, 66, 4, 8),  "", ".jp2"},
    {"gray12",              picture(97, 71, 1, 12), "", ".j2k"},
    {"gray16",              picture(80, 64, 1, 16), "", ".j2k"},
    {"rgb16",               picture(65, 70, 3, 16), "", ".jp2"},
    {"signed12",            picture(97, 71, 3, 12, true), "", ".j2k"},
    {"signed8Irreversible", picture(97, 71, 1, 8, true), "-I", ".j2k"},
    {"rgb8Irreversible",    picture(97, 71, 3, 8),  "-I", ".j2k"},
    {"gray12Irreversible",  picture(97, 71, 1, 12), "-I", ".j2k"},
    {"rgb8IrreversibleLayers", picture(120, 90, 3, 8), "-I -r 40,20,10", ".jp2"},
    {"layersRates",         picture(97, 71, 3, 8),  "-r 50,20,5,1", ".j2k"},
    {"layersQuality",       picture(97, 71, 1, 8),  "-q 30,40,0", ".j2k"},
    {"lrcpPrecincts",       picture(97, 71, 3, 8),  "-p LRCP -r 30,10,1 -c [32,32],[16,16]", ".j2k"},
    {"rlcp",                picture(97, 71, 3, 8),  "-p RLCP -r 30,10,1 -c [32,32],[16,16]", ".j2k"},
    {"rpcl",                picture(97, 71, 3, 8),  "-p RPCL -r 30,10,1 -c [32,32],[16,16]", ".j2k"},
    {"pcrl",                picture(97, 71, 3, 8),  "-p PCRL -r 30,10,1 -c [32,32],[16,16]", ".j2k"},
    {"cprl",                picture(97, 71, 3, 8),  "-p CPRL -r 30,10,1 -c [32,32],[16,16]", ".j2k"},
    {"rpclSubsampled",      subsampled(97, 71, {1, 1, 2}, {1, 1, 2}),
                            "-mct 0 -p RPCL -c [32,32],[16,16]", ".j2k"},
    {"pcrlSubsampled",      subsampled(97, 71, {1, 2, 1}, {2, 1, 1}),
                            "-mct 0 -p PCRL -c [32,32],[16,16]", ".j2k"},
    {"cprlSubsampled",      subsampled(97, 71, {2, 1}, {1, 2}),
                            "-p CPRL -c [32,32],[16,16]", ".j2k"},
    {"tiles",               picture(97, 71, 3, 8),  "-t 48,40", ".j2k"},
    {"tilesIrreversible",   picture(97, 71, 3, 8),  "-I -t 32,32", ".j2k"},
    {"tilePartsR",          picture(97, 71, 3, 8),  "-t 48,48 -TP R", ".j2k"},
    {"tilePartsL",          picture(97, 71, 3, 8),  "-t 48,48 -r 20,5,1 -TP L", ".j2k"},
    {"tilePartsC",          picture(97, 71, 3, 8),  "-t 48,48 -TP C", ".j2k"},
    {"sopEph",              picture(97, 71, 3, 8),  "-SOP -EPH -r 20,5,1", ".j2k"},
    {"modeReset",           picture(97, 71, 1, 8),  "-M 2", ".j2k"},
    {"modeTermAll",         picture(97, 71, 1, 8),  "-M 4 -r 20,1", ".j2k"},
    {"modeCausal",          picture(97, 71, 1, 8),  "-M 8", ".j2k"},
    {"modeSegmentation",    picture(97, 71, 1, 8),  "-M 32", ".j2k"},
    {"modesCombined",       picture(97, 71, 3, 8),  "-M 46 -r 10,1", ".j2k"},
    {"resolutions2",        picture(97, 71, 1, 8),  "-n 2", ".j2k"},
    {"resolutions3",        picture(97, 71, 3, 8),  "-I -n 3", ".j2k"},
    {"blocks16x16",         picture(97, 71, 1, 8),  "-b 16,16", ".j2k"},
    {"blocks64x4",          picture(97, 71, 1, 8),  "-b 64,4 -n 3", ".j2k"},
    {"blocks4x32",          picture(97, 71, 1, 8),  "-b 4,32 -n 3", ".j2k"},
    {"imageAndTileOffset",  picture(97, 71, 3, 8),  "-d 5,3 -T 2,1 -t 32,32 -n 4", ".j2k"},
    {"guardBits1",          picture(97, 71, 1, 12), "-I -GuardBits 1", ".j2k"},
    {"tiny",                picture(5, 3, 1, 8),    "-n 2", ".j2k"},
    {"oneColumn",           picture(1, 40, 1, 8),   "-n 1", ".j2k"},
    {"oneColumnTile",       picture(40, 40, 1, 8),  "-d 31,0 -t 32,32 -n 3", ".j2k"},
};
// clang-format on

class OpenJpegImages : public ::testing::TestWithParam<OpjCase> {};

TEST_P(OpenJpegImages, MatchOpjDecompress) {
    REQUIRE_OPENJPEG();
    const OpjCase &c = GetParam();
    std::string jpx = varntest::opjCompress(rawPlanes(c.pic), rawSpec(c.pic), c.options, c.suffix);
    ASSERT_FALSE(jpx.empty()) << "opj_compress " << c.options;
    std::string cs = varntest::codestreamOf(jpx);
    varntest::JpxGeometry geo = varntest::readSiz(cs);
    ASSERT_TRUE(geo.ok);
    // The reference gets the bare codestream even for JP2 cases, while the decoder gets the whole
    // file. Both start from the already compressed data, so what a lossy rate discards does not
    // count as a difference.
    std::string want = varntest::packLikeJpxStream(geo, varntest::opjDecompress(cs));
    // Since decodeThroughPdf returns an empty string on failure, an empty reference would match it
    // and hide the failure.
    ASSERT_FALSE(want.empty()) << "opj_decompress";

    ErrorCollector errors;
    std::string got = decodeThroughPdf(jpx);
    EXPECT_EQ(reportsBesideNakedNote(errors), 0) << errors.dump();
    ASSERT_EQ(got.size(), want.size());
    // Ties the tolerance below to the options: a codestream wrongly read as irreversible would
    // otherwise be allowed an error of 1. The search is for plain text, so a new option that
    // merely starts with -I would count as irreversible too.
    EXPECT_EQ(geo.reversible, std::string(c.options).find("-I") == std::string::npos);
    EXPECT_LE(varntest::maxSampleDifference(geo, got, want), geo.reversible ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Options, OpenJpegImages, ::testing::ValuesIn(opjCases),
                         [](const ::testing::TestParamInfo<OpjCase> &info) {
                             return std::string(info.param.name);
                         });

// What the decoder leaves out is reported, and decoding comes to an end.
struct LeftOutCase {
    const char *name;
    const char *options;
    const char *report;
};

// clang-format off
const LeftOutCase leftOutCases[] = {
    {"regionOfInterest", "-ROI c=0,U=3", "RGN"},
    {"progressionChange", "-POC T1=0,0,1,3,3,CPRL", "POC"},
    {"bypass", "-M 1", "bypass"},
};
// clang-format on

class OpenJpegLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

// Pixels are not compared, and the returned data is dropped; reaching the final check shows that
// decoding ended. The collector is created before the decode so that it is there when the report
// is made.
TEST_P(OpenJpegLeftOut, IsReported) {
    REQUIRE_OPENJPEG();
    const LeftOutCase &c = GetParam();
    Picture pic = picture(97, 71, 3, 8);
    std::string jpx = varntest::opjCompress(rawPlanes(pic), rawSpec(pic), c.options, ".j2k");
    ASSERT_FALSE(jpx.empty()) << "opj_compress " << c.options;
    ErrorCollector errors;
    decodeThroughPdf(jpx);
    EXPECT_TRUE(errors.contains(c.report)) << c.options << "\n" << errors.dump();
}

INSTANTIATE_TEST_SUITE_P(Features, OpenJpegLeftOut, ::testing::ValuesIn(leftOutCases),
                         [](const ::testing::TestParamInfo<LeftOutCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
