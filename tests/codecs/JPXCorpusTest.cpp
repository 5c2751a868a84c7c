// Every JPEG 2000 image of the shared corpus decodes without a report, to what
// opj_decompress makes of the same codestream.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "codecs/JPXStream.h"
#include "support/Corpus.h"
#include "support/CorpusStreams.h"
#include "support/ErrorCollector.h"
#include "support/OpenJpeg.h"
#include "support/TestDocs.h"

namespace {

// Walks the corpus streams that use the JPX filter and hands each to a lambda, which takes the
// encoded bytes from under the decoder, has the tool decode them for reference, then runs the
// decoder itself and compares size and samples. A fatal assertion leaves only the lambda, so that
// image goes uncounted while the test function carries on.
TEST(JPXStream, CorpusImagesMatchOpjDecompress) {
    VARN_REQUIRE_CORPUS();
    if (!varntest::haveOpenJpegTools()) {
        GTEST_SKIP() << "opj_decompress not installed (Debian libopenjp2-tools)";
    }
    int images = 0;
    auto visit = [&](const varntest::CorpusEntry &e, int num, Object *obj) {
        Stream *jpx = obj->getStream();
        std::string what = e.file + " object " + std::to_string(num);
        std::string cs = varntest::codestreamOf(varntest::readStream(jpx->getNextStream()));
        varntest::JpxGeometry geo = varntest::readSiz(cs);
        ASSERT_TRUE(geo.ok) << what;
        std::string want = varntest::packLikeJpxStream(geo, varntest::opjDecompress(cs));
        ASSERT_FALSE(want.empty()) << what << ": opj_decompress";

        varntest::ErrorCollector errors;
        std::string got = varntest::readStream(jpx);
        // A codestream with no JP2 wrapper draws a note, which is subtracted; other reports fail.
        EXPECT_EQ(errors.count() - errors.countContaining("Naked JPEG 2000 codestream"), 0)
            << what << "\n"
            << errors.dump();
        ASSERT_EQ(got.size(), want.size()) << what;
        EXPECT_LE(varntest::maxSampleDifference(geo, got, want), geo.reversible ? 0 : 1) << what;
        ++images;
    };
    varntest::forEachCorpusStream("jpx", streamJPX, visit);
    // Without this, a walk that found nothing to compare would pass.
    EXPECT_GT(images, 0);
    std::cout << images << " JPEG 2000 images decoded and compared with opj_decompress\n";
}

}  // namespace
