// The DCT decoder against libjpeg: pictures are encoded by cjpeg and jpegtran
// (Debian libjpeg-turbo-progs) and decoded by djpeg for the reference samples.
// The inverse transforms differ, so samples are compared within a tolerance.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/DCTStream.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/CorpusStreams.h"
#include "support/ErrorCollector.h"
#include "support/FontOutput.h"
#include "support/TestDocs.h"

namespace {

using varntest::ErrorCollector;

bool haveLibjpegTools() {
    static const bool found = varntest::commandSucceeds(
        "command -v cjpeg >/dev/null && command -v djpeg >/dev/null && command -v jpegtran");
    return found;
}

#define REQUIRE_LIBJPEG()                                                                  \
    if (!haveLibjpegTools()) {                                                             \
        GTEST_SKIP() << "cjpeg/djpeg/jpegtran not installed (Debian libjpeg-turbo-progs)"; \
    }

struct Picture {
    int width = 0, height = 0, comps = 0;
    std::string samples;
};

// A picture with smooth gradients, hard edges and some texture, so that every
// frequency band carries data.
Picture makePicture(int width, int height, int comps) {
    Picture pic{width, height, comps, std::string()};
    unsigned seed = 12345;
    for (int yy = 0; yy < height; ++yy) {
        for (int xx = 0; xx < width; ++xx) {
            seed = seed * 1103515245u + 12345u;
            int noise = (int)((seed >> 16) & 31) - 16;
            bool box = ((xx / 13) + (yy / 9)) % 3 == 0;
            for (int c = 0; c < comps; ++c) {
                int v = (xx * (c + 2) * 255) / (width + 1) / 2 + (yy * 255) / (height + 1) / 2;
                v = (v + (box ? 90 * (c + 1) : 0) + noise) % 256;
                pic.samples += (char)(v < 0 ? v + 256 : v);
            }
        }
    }
    return pic;
}

std::string toPNM(const Picture &pic) {
    std::string out = pic.comps == 1 ? "P5\n" : "P6\n";
    out += std::to_string(pic.width) + " " + std::to_string(pic.height) + "\n255\n";
    return out + pic.samples;
}

// The samples of a binary PGM or PPM.
Picture fromPNM(const std::string &pnm) {
    Picture pic;
    if (pnm.size() < 2 || pnm[0] != 'P' || (pnm[1] != '5' && pnm[1] != '6')) {
        return pic;
    }
    pic.comps = pnm[1] == '5' ? 1 : 3;
    size_t pos = 2;
    int values[3];
    for (int &v : values) {
        while (pos < pnm.size() && isspace((unsigned char)pnm[pos])) {
            ++pos;
        }
        v = atoi(pnm.c_str() + pos);
        while (pos < pnm.size() && isdigit((unsigned char)pnm[pos])) {
            ++pos;
        }
    }
    pic.width = values[0];
    pic.height = values[1];
    pic.samples = pnm.substr(pos + 1);
    return pic;
}

std::string cjpeg(const Picture &pic, const std::string &options) {
    return varntest::runOnBytes("cjpeg " + options, toPNM(pic), ".pnm");
}

std::string jpegtran(const std::string &jpeg, const std::string &options) {
    return varntest::runOnBytes("jpegtran " + options, jpeg, ".jpg");
}

// What libjpeg decodes, with plain replication of subsampled components.
Picture djpeg(const std::string &jpeg) {
    return fromPNM(varntest::runOnBytes("djpeg -pnm -nosmooth", jpeg, ".jpg"));
}

std::string decode(const std::string &jpeg, int colorXform = -1) {
    DCTStream str(varntest::memStream(jpeg), colorXform);
    return varntest::readStream(&str);
}

int maxDifference(const std::string &a, const std::string &b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int d = abs((unsigned char)a[i] - (unsigned char)b[i]);
        worst = d > worst ? d : worst;
    }
    return worst;
}

double meanDifference(const std::string &a, const std::string &b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sum += abs((unsigned char)a[i] - (unsigned char)b[i]);
    }
    return a.empty() ? 0 : sum / (double)a.size();
}

// The integer transforms of the two decoders round differently (libjpeg's
// islow against this one): up to 3 steps on single samples after colour
// conversion, well under a tenth of a step on average.
const int maxSampleTolerance = 4;
const double meanSampleTolerance = 0.1;

void expectMatchesLibjpeg(const std::string &jpeg, const std::string &what) {
    Picture ref = djpeg(jpeg);
    ASSERT_GT(ref.width, 0) << what;
    ErrorCollector errors;
    std::string got = decode(jpeg);
    EXPECT_EQ(errors.count(), 0) << what << ": " << (errors.count() ? errors.last().message : "");
    ASSERT_EQ(got.size(), ref.samples.size()) << what;
    EXPECT_LE(maxDifference(got, ref.samples), maxSampleTolerance) << what;
    EXPECT_LE(meanDifference(got, ref.samples), meanSampleTolerance) << what;
}

struct EncodeCase {
    const char *name;
    int width, height, comps;
    const char *cjpegOptions;
    const char *jpegtranOptions;  // nullptr: cjpeg's output as it is
};

// clang-format off
const EncodeCase encodeCases[] = {
    {"baseline 4:2:0",           64,  48,  3, "-quality 90", nullptr},
    {"baseline 4:4:4",           40,  24,  3, "-sample 1x1", nullptr},
    {"baseline 4:2:2",           48,  32,  3, "-sample 2x1", nullptr},
    {"baseline 4:4:0",           32,  48,  3, "-sample 1x2", nullptr},
    {"mixed 2x2,1x2,2x1",        48,  48,  3, "-sample 2x2,1x2,2x1", nullptr},
    {"4x1 luminance",            64,  16,  3, "-sample 4x1", nullptr},
    {"odd size 4:2:0",           37,  29,  3, "", nullptr},
    {"odd size 4:4:4",           13,  7,   3, "-sample 1x1", nullptr},
    {"one pixel",                1,   1,   3, "", nullptr},
    {"grayscale",                45,  33,  1, "", nullptr},
    {"grayscale 2x2 factors",    30,  20,  1, "-sample 2x2", nullptr},
    {"low quality",              64,  64,  3, "-quality 5", nullptr},
    {"high quality",             64,  64,  3, "-quality 100 -sample 1x1", nullptr},
    {"optimized tables",         50,  40,  3, "-optimize", nullptr},
    {"restart every MCU",        50,  40,  3, "-restart 1b", nullptr},
    {"restart every 3 MCUs",     77,  41,  3, "-restart 3b", nullptr},
    {"restart per row",          64,  64,  1, "-restart 1", nullptr},
    {"progressive 4:2:0",        64,  48,  3, "-progressive", nullptr},
    {"progressive odd 4:2:2",    53,  35,  3, "-progressive -sample 2x1", nullptr},
    {"progressive grayscale",    41,  27,  1, "-progressive", nullptr},
    {"progressive restarts",     64,  48,  3, "-progressive -restart 2b", nullptr},
    {"progressive optimized",    64,  48,  3, "-progressive -optimize -quality 95", nullptr},
    {"jpegtran progressive",     48,  40,  3, "-sample 1x1", "-progressive"},
    {"jpegtran restarts",        48,  40,  3, "", "-restart 2b"},
};
// clang-format on

TEST(DCTStream, MatchesLibjpeg) {
    REQUIRE_LIBJPEG();
    for (const EncodeCase &c : encodeCases) {
        std::string jpeg = cjpeg(makePicture(c.width, c.height, c.comps), c.cjpegOptions);
        ASSERT_FALSE(jpeg.empty()) << c.name;
        if (c.jpegtranOptions) {
            jpeg = jpegtran(jpeg, c.jpegtranOptions);
        }
        expectMatchesLibjpeg(jpeg, c.name);
    }
}

// Scan scripts for jpegtran -scans: non-interleaved sequential scans and a
// progressive script with successive approximation.
TEST(DCTStream, NonInterleavedAndRefinementScans) {
    REQUIRE_LIBJPEG();
    const char *scripts[] = {
        "0;1;2;",
        "0 1;2;",
        "0: 0-0, 0, 1; 1 2: 0-0, 0, 1; 0: 1-5, 0, 2; 0: 6-63, 0, 2; 1: 1-63, 0, 1;"
        "2: 1-63, 0, 1; 0 1 2: 0-0, 1, 0; 0: 1-63, 2, 1; 0: 1-63, 1, 0; 1: 1-63, 1, 0;"
        "2: 1-63, 1, 0;",
    };
    std::string jpeg = cjpeg(makePicture(57, 43, 3), "-quality 92");
    for (const char *script : scripts) {
        std::string path = varntest::writeTempFile(script, ".txt");
        std::string scanned = jpegtran(jpeg, "-scans '" + path + "'");
        unlink(path.c_str());
        expectMatchesLibjpeg(scanned, script);
    }
}

// Arithmetic coding and 12-bit samples are refused with a report.
TEST(DCTStream, RefusesArithmeticCodingWithAReport) {
    REQUIRE_LIBJPEG();
    std::string plain = cjpeg(makePicture(16, 16, 3), "");
    std::string arith = varntest::runOnBytes("jpegtran -arithmetic", plain, ".jpg");
    if (arith.empty()) {
        GTEST_SKIP() << "jpegtran without arithmetic coding";
    }
    ErrorCollector errors;
    EXPECT_EQ(decode(arith), "");
    EXPECT_TRUE(errors.contains("Unknown DCT marker <c9>"));
}

// A baseline 8 x 8 gray picture of one flat block, built byte by byte: DC
// category in the DC table, EOB in the AC table.
std::string flatGrayJPEG(int dcDiffBits, const std::string &extraHeader = "") {
    std::string j = "\xff\xd8";
    j += extraHeader;
    // Quantisation table 0: all ones.
    j += std::string("\xff\xdb\x00\x43\x00", 5) + std::string(64, '\x01');
    // Frame: 8 bits, 8 x 8, one component id 1, 1x1, table 0.
    j += std::string("\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    // DC table 0: one code of length 1 -> dcDiffBits.  AC table 0: one code -> EOB.
    j += std::string("\xff\xc4\x00\x14\x00\x01", 6) + std::string(15, '\0') + (char)dcDiffBits;
    j += std::string("\xff\xc4\x00\x14\x10\x01", 6) + std::string(15, '\0') + '\0';
    j += std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    return j;
}

TEST(DCTStream, FlatBlockGivesItsDCLevel) {
    // DC code 0, 8 amplitude bits 1111 1111 -> +255; AC code 0 (EOB); pad with 1s.
    std::string j = flatGrayJPEG(8);
    j += std::string("\x7f\xbf\xff\xd9", 4);  // 0 11111111 0 111111
    ErrorCollector errors;
    std::string got = decode(j);
    ASSERT_EQ(got.size(), 64u);
    // (255 x 1024 + 4096) >> 13 = 32, plus the level shift.
    EXPECT_EQ((unsigned char)got[0], 160);
    EXPECT_EQ(got, std::string(64, got[0]));
    EXPECT_EQ(errors.count(), 0);
}

// A marker met inside the entropy-coded data is not lost: the scan stops
// there and the segment after it is still read.
TEST(DCTStream, MarkerInsideDataIsKept) {
    std::string j = flatGrayJPEG(8);
    j += std::string("\x7f\xff\xd9", 3);  // cut inside the AC code
    ErrorCollector errors;
    EXPECT_EQ(decode(j), "");
    EXPECT_TRUE(errors.contains("Bad DCT data: missing 00 after ff"));
}

struct HostileCase {
    const char *name;
    std::string bytes;
    const char *message;
};

std::string withFrame(const std::string &frame) {
    return std::string("\xff\xd8", 2) + frame;
}

TEST(DCTStream, HeaderFailuresDeliverNoData) {
    std::string sof3 = std::string("\xff\xc3\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    std::string prec12 = std::string("\xff\xc0\x00\x0b\x0c\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    std::string fiveComps = std::string("\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x05", 10);
    std::string sampling = std::string("\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x31\x00", 13);
    std::string quantSel = std::string("\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x04", 13);
    std::string bigHuff = std::string("\xff\xc4\x00\x13\x00", 5) + std::string(16, '\x11');
    std::string badHuffId = std::string("\xff\xc4\x00\x13\x04", 5) + std::string(16, '\0');
    std::string badDQT = std::string("\xff\xdb\x00\x43\x20", 5) + std::string(64, '\x01');
    std::string badDRI = std::string("\xff\xdd\x00\x05\x00\x01\x00", 7);
    std::string sosFirst = std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    std::string shortAdobe = std::string(
        "\xff\xee\x00\x0d"
        "Adobe\0\0\0\0\0\0",
        15);
    // clang-format off
    const HostileCase cases[] = {
        {"lossless frame",      withFrame(sof3),       "Unknown DCT marker <c3>"},
        {"12-bit precision",    withFrame(prec12),     "Bad DCT precision 12"},
        {"five components",     withFrame(fiveComps),  "Bad number of components in DCT stream"},
        {"sampling factor 3",   withFrame(sampling),   "Bad DCT sampling factor"},
        {"quant selector 4",    withFrame(quantSel),   "Bad DCT quant table selector"},
        {"Huffman sum > 256",   withFrame(bigHuff),    "Bad DCT Huffman table"},
        {"Huffman id 4",        withFrame(badHuffId),  "Bad DCT Huffman table"},
        {"DQT precision 2",     withFrame(badDQT),     "Bad DCT quantization table"},
        {"DRI length 5",        withFrame(badDRI),     "Bad DCT restart interval"},
        {"scan before frame",   withFrame(sosFirst),   "Missing SOF in DCT stream"},
        {"short Adobe segment", withFrame(shortAdobe), "Bad DCT Adobe APP14 marker"},
        {"no markers at all",   "plain text",          "Bad DCT header"},
        {"truncated APP0",      withFrame(std::string("\xff\xe0\x00\x20JF", 6)),
                                "Bad DCT APP0 marker"},
    };
    // clang-format on
    for (const HostileCase &c : cases) {
        ErrorCollector errors;
        DCTStream str(varntest::memStream(c.bytes), -1);
        str.reset();
        EXPECT_EQ(str.lookChar(), EOF) << c.name;
        EXPECT_EQ(str.getChar(), EOF) << c.name;
        char buf[8];
        EXPECT_EQ(str.getBlock(buf, sizeof(buf)), 0) << c.name;
        EXPECT_TRUE(errors.contains(c.message))
            << c.name << ": " << (errors.count() ? errors.last().message : "no report");
    }
}

// Components of a flat gray picture written under other ids and counts.
TEST(DCTStream, ScanComponentIdsAreMatched) {
    // The scan names component 7, which the frame does not have.
    std::string j = flatGrayJPEG(8);
    j[j.size() - 5] = '\x07';
    ErrorCollector errors;
    EXPECT_EQ(decode(j), "");
    EXPECT_TRUE(errors.contains("Bad DCT component ID in scan info block"));
}

// Every way of reading gives the same bytes, on the row path (sequential
// interleaved) and on the frame path (progressive, non-interleaved), whose MCU
// rows are made as they are read; the odd size leaves a short last MCU row and
// column.
TEST(DCTStream, LookCharThenGetCharAgreeAcrossRows) {
    REQUIRE_LIBJPEG();
    std::string base = cjpeg(makePicture(21, 35, 3), "");
    std::string script = varntest::writeTempFile("0;1;2;", ".txt");
    const struct {
        const char *name;
        std::string jpeg;
        unsigned comps;
    } cases[] = {
        {"sequential", base, 3},
        {"progressive", jpegtran(base, "-progressive"), 3},
        {"non-interleaved", jpegtran(base, "-scans '" + script + "'"), 3},
        {"progressive gray", cjpeg(makePicture(21, 35, 1), "-progressive"), 1},
    };
    unlink(script.c_str());
    for (const auto &c : cases) {
        std::string whole = decode(c.jpeg);
        ASSERT_EQ(whole.size(), 21u * 35u * c.comps) << c.name;
        DCTStream str(varntest::memStream(c.jpeg), -1);
        str.reset();
        std::string got;
        for (int ch = str.lookChar(); ch != EOF; ch = str.lookChar()) {
            ASSERT_EQ(str.getChar(), ch) << c.name;
            got += (char)ch;
        }
        EXPECT_EQ(got, whole) << c.name;
        EXPECT_EQ(str.getChar(), EOF) << c.name;
        EXPECT_EQ(str.lookChar(), EOF) << c.name;
        char buf[4];
        EXPECT_EQ(str.getBlock(buf, 4), 0) << c.name;
        // A second reset starts over; small blocks give the same bytes.
        str.reset();
        std::string blocks;
        char part[7];
        for (int n; (n = str.getBlock(part, sizeof(part))) > 0;) {
            blocks.append(part, (size_t)n);
        }
        EXPECT_EQ(blocks, whole) << c.name;
    }
}

// Truncated and damaged pictures: the decoder reports, delivers at most the
// picture's size and never reads or writes out of bounds (the sanitizer build
// checks the latter).
TEST(DCTStream, DamagedPicturesStayWithinTheirSize) {
    REQUIRE_LIBJPEG();
    const char *options[] = {"-sample 2x2,1x2,2x1 -restart 1b", "-progressive",
                             "-progressive -sample 1x1 -restart 2b"};
    for (const char *o : options) {
        std::string jpeg = cjpeg(makePicture(35, 27, 3), o);
        size_t size = 35u * 27u * 3u;
        unsigned seed = 99;
        for (int round = 0; round < 150; ++round) {
            std::string damaged = jpeg;
            seed = seed * 1103515245u + 12345u;
            if (round % 3 == 0) {
                damaged.resize((seed >> 8) % jpeg.size());
            } else {
                for (int k = 0; k < 1 + round % 4; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    damaged[(seed >> 8) % damaged.size()] = (char)(seed >> 24);
                }
            }
            ErrorCollector errors;
            EXPECT_LE(decode(damaged).size(), size) << o << " round " << round;
        }
    }
}

// The segments of a one-component baseline JPEG: its tables and the
// entropy-coded data of its only scan.
struct GrayParts {
    std::string tables;
    std::string scanData;
    int width = 0, height = 0;
};

GrayParts splitGrayJPEG(const std::string &j) {
    GrayParts parts;
    size_t pos = 2;
    while (pos + 4 <= j.size() && (unsigned char)j[pos] == 0xff) {
        int marker = (unsigned char)j[pos + 1];
        size_t len = ((size_t)(unsigned char)j[pos + 2] << 8) | (unsigned char)j[pos + 3];
        if (marker == 0xdb || marker == 0xc4) {
            parts.tables += j.substr(pos, len + 2);
        } else if (marker == 0xc0) {
            parts.height = ((unsigned char)j[pos + 5] << 8) | (unsigned char)j[pos + 6];
            parts.width = ((unsigned char)j[pos + 7] << 8) | (unsigned char)j[pos + 8];
        } else if (marker == 0xda) {
            size_t start = pos + 2 + len;
            size_t end = j.rfind("\xff\xd9");
            parts.scanData = j.substr(start, end - start);
            break;
        }
        pos += 2 + len;
    }
    return parts;
}

std::string bigEndian16(int v) {
    return std::string(1, (char)(v >> 8)) + (char)(v & 0xff);
}

// A picture of several components that all carry the gray picture's samples,
// each in its own scan, with the given component ids and optional JFIF and
// Adobe segments (adobeTransform < 0: none).
std::string multiScanJPEG(const GrayParts &g, const std::string &ids, bool jfif,
                          int adobeTransform) {
    std::string j = "\xff\xd8";
    if (jfif) {
        j += std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    }
    if (adobeTransform >= 0) {
        j += std::string(
                 "\xff\xee\x00\x0e"
                 "Adobe\x00\x64\x00\x00\x00\x00",
                 15) +
             (char)adobeTransform;
    }
    j += g.tables;
    int n = (int)ids.size();
    j += "\xff\xc0" + bigEndian16(8 + 3 * n) + '\x08' + bigEndian16(g.height) +
         bigEndian16(g.width) + (char)n;
    for (char id : ids) {
        j += std::string(1, id) + '\x11' + '\0';
    }
    for (char id : ids) {
        j += std::string("\xff\xda\x00\x08\x01", 5) + id + std::string("\x00\x00\x3f\x00", 4);
        j += g.scanData;
    }
    return j + "\xff\xd9";
}

int clampSample(double v) {
    return v < 0 ? 0 : v > 255 ? 255 : (int)(v + 0.5);
}

// Each gray sample g spread over n components, colour-converted as YCbCr (or
// YCCK) with Y = Cb = Cr = g when transform is set.
std::string expectedComponents(const std::string &gray, int n, bool transform) {
    std::string out;
    for (char ch : gray) {
        int g = (unsigned char)ch;
        int v[4] = {g, g, g, g};
        if (transform && n >= 3) {
            v[0] = clampSample(g + 1.402 * (g - 128));
            v[1] = clampSample(g - (0.34414 + 0.71414) * (g - 128));
            v[2] = clampSample(g + 1.772 * (g - 128));
            if (n == 4) {
                v[0] = 255 - v[0];
                v[1] = 255 - v[1];
                v[2] = 255 - v[2];
            }
        }
        for (int c = 0; c < n; ++c) {
            out += (char)v[c];
        }
    }
    return out;
}

struct TransformCase {
    const char *name;
    const char *ids;
    bool jfif;
    int adobe;
    int decodeParms;
    bool transformed;
};

TEST(DCTStream, ColourTransformDecision) {
    REQUIRE_LIBJPEG();
    std::string grayJPEG = cjpeg(makePicture(29, 19, 1), "-quality 90");
    GrayParts parts = splitGrayJPEG(grayJPEG);
    ASSERT_FALSE(parts.scanData.empty());
    std::string gray = djpeg(grayJPEG).samples;
    // clang-format off
    const TransformCase cases[] = {
        {"YCbCr by default",            "\x01\x02\x03", false, -1,   -1, true},
        {"ids R G B",                   "RGB",          false, -1,   -1, false},
        {"ids R G B with JFIF",         "RGB",          true,  -1,   -1, true},
        {"Adobe 0 over ids 1 2 3",      "\x01\x02\x03", false, 0,    -1, false},
        {"DecodeParms 0",               "\x01\x02\x03", false, -1,   0,  false},
        {"Adobe 1 over DecodeParms 0",  "RGB",          false, 1,    0,  true},
        {"four components",             "\x01\x02\x03\x04", false, -1, -1, false},
        {"four with Adobe 2 (YCCK)",    "\x01\x02\x03\x04", false, 2,  -1, true},
        {"four with Adobe 0xff",        "\x01\x02\x03\x04", false, 0xff, -1, false},
        {"four with DecodeParms 1",     "\x01\x02\x03\x04", false, -1, 1,  true},
        {"two with DecodeParms 1",      "\x01\x02",     false, -1,   1,  false},
    };
    // clang-format on
    for (const TransformCase &c : cases) {
        std::string j = multiScanJPEG(parts, c.ids, c.jfif, c.adobe);
        int n = (int)strlen(c.ids);
        ErrorCollector errors;
        DCTStream str(varntest::memStream(j), c.decodeParms);
        std::string got = varntest::readStream(&str);
        EXPECT_EQ(errors.count(), 0) << c.name;
        if (n != 2) {  // two components keep the decision but are never converted
            EXPECT_EQ(str.getColorTransform() != 0, c.transformed) << c.name;
        }
        std::string want = expectedComponents(gray, n, c.transformed);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        EXPECT_LE(maxDifference(got, want), 5) << c.name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers slow decoding down tenfold: the large pictures are left to
// the release suite.
const long long maxCorpusSamples = 1500000;
#else
const long long maxCorpusSamples = 1LL << 40;
#endif

bool fitsTestBudget(Stream *dct) {
    Object w, h;
    long long samples = 0;
    if (dct->getDict() && dct->getDict()->lookup("Width", &w, 0)->isInteger() &&
        dct->getDict()->lookup("Height", &h, 0)->isInteger()) {
        samples = (long long)w.getInteger() * h.getInteger() * 3;
    }
    w.free();
    h.free();
    return samples <= maxCorpusSamples;
}

Picture djpegIfComparable(const std::string &jpeg, Stream *dct) {
    Object parms;
    bool ownTransform = false;
    if (dct->getDict() && dct->getDict()->lookup("DecodeParms", &parms, 0)->isDict()) {
        Object ct;
        ownTransform = parms.getDict()->lookup("ColorTransform", &ct, 0)->isInteger();
        ct.free();
    }
    parms.free();
    Picture ref;
    if (!ownTransform) {
        std::string path = varntest::writeTempFile(jpeg, ".jpg");
        std::string cmd = "djpeg -pnm -nosmooth '" + path + "' 2>/dev/null";
        FILE *f = popen(cmd.c_str(), "r");
        std::string pnm;
        char buf[4096];
        size_t n;
        while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0) {
            pnm.append(buf, n);
        }
        if (f) {
            pclose(f);
        }
        unlink(path.c_str());
        ref = fromPNM(pnm);
    }
    return ref;
}

// Every DCT image of the corpus decodes without a report, to what libjpeg
// makes of the same bytes.
TEST(DCTStream, CorpusImagesMatchLibjpeg) {
    VARN_REQUIRE_CORPUS();
    REQUIRE_LIBJPEG();
    int images = 0, compared = 0, skipped = 0;
    auto visit = [&](const varntest::CorpusEntry &e, int num, Object *obj) {
        auto *dct = static_cast<DCTStream *>(obj->getStream());
        if (!fitsTestBudget(dct)) {
            ++skipped;
            return;
        }
        std::string jpeg = varntest::readStream(dct->getNextStream());
        std::string what = e.file + " object " + std::to_string(num);
        ErrorCollector errors;
        std::string got = varntest::readStream(dct);
        EXPECT_EQ(errors.count(), 0) << what << "\n" << errors.dump();
        // libjpeg writes no PNM for four components, and reads no
        // DecodeParms: compare what both decide alike.
        Picture ref = djpegIfComparable(jpeg, dct);
        if (ref.width > 0) {
            ASSERT_EQ(got.size(), ref.samples.size()) << what;
            EXPECT_LE(maxDifference(got, ref.samples), maxSampleTolerance) << what;
            EXPECT_LE(meanDifference(got, ref.samples), meanSampleTolerance) << what;
            ++compared;
        }
        ++images;
    };
    varntest::forEachCorpusStream("dct", streamDCT, visit);
    EXPECT_GT(images, 0);
    EXPECT_GT(compared, 0);
    std::cout << images << " DCT images decoded, " << compared << " compared with libjpeg, "
              << skipped << " too large for this build\n";
}

}  // namespace
