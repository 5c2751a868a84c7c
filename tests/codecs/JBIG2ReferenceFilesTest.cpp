// Every file of the shared JBIG2 reference set, in the embedded form of a PDF
// stream, decodes to its reference image pixel for pixel.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "codecs/JBIG2Stream.h"
#include "pdf/Object.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/JBIG2Files.h"
#include "support/ObjectMaker.h"
#include "support/TestDocs.h"

using varntest::EmbeddedJBIG2;
using varntest::PackedBitmap;

namespace {

// An empty corpusDir() result is passed on as it is. Appending the relative path to it would give
// "/../codecs/jbig2", a non-empty string that the skip check in the test would take for a real
// directory.
std::string referenceDir() {
    std::string dir = varntest::corpusDir();
    return dir.empty() ? dir : dir + "/../codecs/jbig2";
}

// The page bytes of an embedded stream, with its globals as a stream object.
std::string decode(const EmbeddedJBIG2 &e) {
    varntest::ObjectMaker maker;
    Object globals;
    // The stream constructor gets the address of an Object in both cases, so having no globals is
    // spelled out as a null object rather than as a stream of no bytes.
    if (e.globals.empty()) {
        globals.initNull();
    } else {
        maker.stream("", e.globals, &globals);
    }
    // The order matters: the constructor is the only point at which the stream sees this local
    // Object, which is freed before the first byte is read. Whatever the decoding needs from the
    // globals has to be held by the stream itself by then.
    JBIG2Stream str(varntest::memStream(e.stream), &globals);
    globals.free();
    return varntest::readStream(&str);
}

// clang-format off
const char *const referenceFiles[] = {
    "bitmap-composite-and-xnor-halftone", "bitmap-composite-and-xnor-refine",
    "bitmap-composite-and-xnor-text", "bitmap-composite-and-xnor",
    "bitmap-composite-or-xor-replace-halftone", "bitmap-composite-or-xor-replace-refine",
    "bitmap-composite-or-xor-replace-text", "bitmap-composite-or-xor-replace",
    "bitmap-customat-tpgdon", "bitmap-customat", "bitmap-halftone-10bpp-mmr",
    "bitmap-halftone-10bpp", "bitmap-halftone-composite", "bitmap-halftone-global",
    "bitmap-halftone-grid", "bitmap-halftone-refine", "bitmap-halftone-skip-dummy",
    "bitmap-halftone-skip-grid-template1", "bitmap-halftone-skip-grid-template2",
    "bitmap-halftone-skip-grid-template3", "bitmap-halftone-skip-grid",
    "bitmap-halftone-template1", "bitmap-halftone-template2", "bitmap-halftone-template3",
    "bitmap-halftone", "bitmap-initially-unknown-size", "bitmap-mmr", "bitmap-p32-eof",
    "bitmap-randomaccess", "bitmap-refine-customat", "bitmap-refine-lossless",
    "bitmap-refine-page-subrect", "bitmap-refine-page", "bitmap-refine-refine",
    "bitmap-refine-template1-tpgron", "bitmap-refine-template1", "bitmap-refine-tpgron",
    "bitmap-refine", "bitmap-stripe-initially-unknown-height", "bitmap-stripe-last-implicit",
    "bitmap-stripe-single-no-end-of-stripe", "bitmap-stripe-single", "bitmap-stripe",
    "bitmap-symbol-32bit-arithint", "bitmap-symbol-big-segmentid",
    "bitmap-symbol-context-reuse-huffman-refagg", "bitmap-symbol-context-reuse-refagg",
    "bitmap-symbol-context-reuse", "bitmap-symbol-empty", "bitmap-symbol-global",
    "bitmap-symbol-manyrefs", "bitmap-symbol-negative-sbdsoffset", "bitmap-symbol-refine",
    "bitmap-symbol-symbolrefine-textrefine-export", "bitmap-symbol-symbolrefine-textrefine",
    "bitmap-symbol-symbolrefineone-customat", "bitmap-symbol-symbolrefineone-template1",
    "bitmap-symbol-symbolrefineone", "bitmap-symbol-symbolrefineseveral",
    "bitmap-symbol-symhuff-texthuff", "bitmap-symbol-symhuff-texthuffB10B13",
    "bitmap-symbol-symhuffB5B3-texthuffB7B9B12", "bitmap-symbol-symhuffcustom-texthuffcustom",
    "bitmap-symbol-symhuffrefine-textrefine-export", "bitmap-symbol-symhuffrefine-textrefine",
    "bitmap-symbol-symhuffrefineone", "bitmap-symbol-symhuffrefineseveral",
    "bitmap-symbol-symhuffuncompressed-texthuff", "bitmap-symbol-textbottomleft",
    "bitmap-symbol-textbottomlefttranspose", "bitmap-symbol-textbottomright",
    "bitmap-symbol-textbottomrighttranspose", "bitmap-symbol-textcomposite",
    "bitmap-symbol-texthuff-runcodes32-34", "bitmap-symbol-texthuff-trailingsymbols",
    "bitmap-symbol-texthuffrefine", "bitmap-symbol-texthuffrefineB15",
    "bitmap-symbol-texthuffrefinecustom", "bitmap-symbol-texthuffrefinecustomdims",
    "bitmap-symbol-texthuffrefinecustompos-global", "bitmap-symbol-texthuffrefinecustompos",
    "bitmap-symbol-texthuffrefinecustomposdims", "bitmap-symbol-texthuffrefinecustomsize",
    "bitmap-symbol-textrefine-customat", "bitmap-symbol-textrefine-negative-delta-width",
    "bitmap-symbol-textrefine", "bitmap-symbol-texttopright",
    "bitmap-symbol-texttoprighttranspose", "bitmap-symbol-texttranspose", "bitmap-symbol",
    "bitmap-template1-customat-tpgdon", "bitmap-template1-customat", "bitmap-template1-tpgdon",
    "bitmap-template1", "bitmap-template2-customat-tpgdon", "bitmap-template2-customat",
    "bitmap-template2-tpgdon", "bitmap-template2", "bitmap-template3-customat-tpgdon",
    "bitmap-template3-customat", "bitmap-template3-tpgdon", "bitmap-template3",
    "bitmap-tpgdon", "bitmap-trailing-7fff-stripped-harder-refine",
    "bitmap-trailing-7fff-stripped-harder", "bitmap-trailing-7fff-stripped", "bitmap",
};
// clang-format on

class JBIG2ReferenceFile : public testing::TestWithParam<const char *> {};

// Segments of no page decode the same inline and as globals.
TEST_P(JBIG2ReferenceFile, DecodesToTheReferenceImage) {
    std::string dir = referenceDir();
    // GTEST_SKIP returns from the test body, so without the reference set each file is reported as
    // skipped and nothing below builds a path from an empty directory. A directory that lacks one
    // of the files fails instead, at the ASSERT_TRUE on readFile.
    if (dir.empty()) {
        GTEST_SKIP() << "codecs/jbig2 not found beside the checkout";
    }
    std::string file, bmp;
    ASSERT_TRUE(varntest::readFile(dir + "/" + GetParam() + ".jbig2", &file));
    // Every parameter is held against this one bitmap, so a name can join referenceFiles only if
    // its page 1 shows the same picture.
    ASSERT_TRUE(varntest::readFile(dir + "/bitmap.bmp", &bmp));
    PackedBitmap expected;
    ASSERT_TRUE(varntest::readBilevelBmp(bmp, &expected));
    // Both passes are compared with the same expected bitmap, and so with each other as well. The
    // ASSERT macros leave the whole test, so after a wrong size with split false the pass with
    // split true is not run.
    for (bool split : {false, true}) {
        EmbeddedJBIG2 e;
        ASSERT_TRUE(varntest::embedJBIG2File(file, 1, split, &e));
        varntest::ErrorCollector errors;
        std::string out = decode(e);
        EXPECT_EQ(errors.count(), 0) << errors.dump();
        // The sizes have to agree before fromJBIG2Output takes the bytes by the expected width and
        // height; a short output stops here instead of being compared.
        ASSERT_EQ(out.size(), expected.rows.size()) << "globals split: " << split;
        PackedBitmap got = varntest::fromJBIG2Output(out, expected.width, expected.height);
        int wrong = 0;
        for (size_t i = 0; i < got.rows.size(); ++i) {
            // The comparison adds 0 or 1 for each byte of packed pixels, so the total counts
            // bytes, not pixels: a byte with three wrong pixels still adds 1. The single total
            // gives one failure instead of one per byte.
            wrong += got.rows[i] != expected.rows[i];
        }
        EXPECT_EQ(wrong, 0) << "bytes differ, globals split: " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JBIG2ReferenceFile, testing::ValuesIn(referenceFiles),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Googletest accepts only letters, digits and underscores in these
                             // names, and they must differ. bitmap-p32-eof becomes bitmap_p32_eof;
                             // since no entry of referenceFiles contains an underscore, two
                             // different entries cannot end up alike.
                             std::string name = info.param;
                             for (char &c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
