// Every JBIG2 image of the shared corpus decodes without a report, to the
// pixels jbig2dec gives for the same segments and globals.
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "codecs/JBIG2Stream.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"
#include "support/Corpus.h"
#include "support/CorpusStreams.h"
#include "support/ErrorCollector.h"
#include "support/JBIG2Files.h"
#include "support/TestDocs.h"

namespace {

// Skips without the corpus or jbig2dec, so a pass means that real images were compared.
TEST(JBIG2Stream, CorpusImagesDecodeAsJBIG2DecDecodesThem) {
    VARN_REQUIRE_CORPUS();
    if (!varntest::haveJBIG2Dec()) {
        GTEST_SKIP() << "jbig2dec not installed (Debian package jbig2dec)";
    }
    int images = 0;
    auto visit = [&](const varntest::CorpusEntry &e, int num, Object *img) {
        auto *jbig2 = static_cast<JBIG2Stream *>(img->getStream());
        // Reads the still coded bytes from the stream below the decoder, as jbig2dec needs the
        // same input.
        std::string stream = varntest::readStream(jbig2->getNextStream());
        std::string globals;
        if (jbig2->getGlobalsStream()->isStream()) {
            globals = varntest::readStream(jbig2->getGlobalsStream()->getStream());
        }
        // Has to exist before the decoder is read, to catch what decoding reports.
        varntest::ErrorCollector errors;
        std::string out = varntest::readStream(jbig2);
        ++images;
        EXPECT_EQ(errors.count(), 0) << e.file << " object " << num << "\n" << errors.dump();
        varntest::PackedBitmap ref;
        // A failed ASSERT leaves only this lambda: the image's other checks are dropped and the
        // walk goes on with the next image.
        ASSERT_TRUE(varntest::jbig2decDecode(globals, stream, &ref)) << e.file << " object " << num;
        ASSERT_EQ(out.size(), ref.rows.size()) << e.file << " object " << num;
        varntest::PackedBitmap got = varntest::fromJBIG2Output(out, ref.width, ref.height);
        // Counts differing bytes first, so a bad image gives one failure instead of thousands.
        size_t wrong = 0;
        for (size_t i = 0; i < got.rows.size(); ++i) {
            wrong += got.rows[i] != ref.rows[i];
        }
        EXPECT_EQ(wrong, 0u) << e.file << " object " << num << ": bytes differ";
    };
    varntest::forEachCorpusStream("jbig2", streamJBIG2, visit, [](const varntest::CorpusEntry &e) {
        ADD_FAILURE() << e.file << " does not open";
    });
    // A corpus in which no JBIG2 image is found must not pass silently.
    EXPECT_GT(images, 0);
    std::cout << images << " JBIG2 images decoded and compared with jbig2dec\n";
}

}  // namespace
