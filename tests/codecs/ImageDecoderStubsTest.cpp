/*
 * Feeds the DCT, JBIG2 and JPX decoders bytes that hold no picture and checks that they still
 * behave as streams: reads end at once, the kind is right, copies work and image parameters stay
 * untouched. Each decoder gets its own MemStream from source(), and all of these read one constant
 * buffer.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "codecs/DCTStream.h"
#include "codecs/JBIG2Stream.h"
#include "codecs/JPXStream.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"

namespace {

// The encoded bytes outlive every stream built over them.
const std::string encoded = "\xff\xd8\xff\xe0 not really image data";

Stream *source() {
    Object none;
    none.initNull();
    // The cast only fits the constructor's char pointer; the buffer is const, so nothing may write
    // through it.
    return new MemStream(const_cast<char *>(encoded.data()), 0, (unsigned int)encoded.size(),
                         &none);
}

void expectEndOfData(Stream *str) {
    str->reset();
    EXPECT_EQ(str->lookChar(), EOF);
    EXPECT_EQ(str->getChar(), EOF);
    char blk[16];
    // The end shows here as a count of 0, not as EOF.
    EXPECT_EQ(str->getBlock(blk, sizeof(blk)), 0);
    str->close();
    EXPECT_TRUE(str->hasStrongCompression());
    EXPECT_FALSE(str->isEncoder());
    EXPECT_NE(str->getBaseStream(), nullptr);
}

TEST(ImageDecoders, ReportTheirKindAndEndOfData) {
    Object globals;
    globals.initNull();
    std::unique_ptr<Stream> streams[] = {
        std::unique_ptr<Stream>(new DCTStream(source(), -1)),
        std::unique_ptr<Stream>(new JBIG2Stream(source(), &globals)),
        std::unique_ptr<Stream>(new JPXStream(source())),
    };
    const StreamKind kinds[] = {streamDCT, streamJBIG2, streamJPX};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(streams[i]->getKind(), kinds[i]);
        expectEndOfData(streams[i].get());
        // The copy is taken after the original was read to its end and closed, so it has to start
        // afresh through its own reset().
        std::unique_ptr<Stream> copy(streams[i]->copy());
        EXPECT_EQ(copy->getKind(), kinds[i]);
        expectEndOfData(copy.get());
        EXPECT_TRUE(streams[i]->isBinary(false));
    }
}

TEST(JBIG2Stream, KeepsItsOwnCopyOfTheGlobals) {
    Object globals;
    globals.initName("Globals");
    JBIG2Stream str(source(), &globals);
    // Freed before the checks, so that they fail to find the name if the stream merely borrowed
    // it.
    globals.free();
    ASSERT_TRUE(str.getGlobalsStream()->isName());
    EXPECT_STREQ(str.getGlobalsStream()->getName(), "Globals");
    std::unique_ptr<Stream> copy(str.copy());
    EXPECT_STREQ(static_cast<JBIG2Stream *>(copy.get())->getGlobalsStream()->getName(), "Globals");
}

TEST(JPXStream, LeavesUnknownImageParametersUnset) {
    JPXStream str(source());
    str.reset();
    // Arbitrary starting values: finding them unchanged afterwards shows that the call wrote
    // nothing.
    int bits = 77;
    StreamColorSpaceMode mode = streamColorSpaceRGB;
    str.getImageParams(&bits, &mode);
    EXPECT_EQ(bits, 77);
    EXPECT_EQ(mode, streamColorSpaceRGB);
}

TEST(ImageDecoders, OtherStreamsLeaveImageParametersUnset) {
    std::unique_ptr<Stream> str(new DCTStream(source(), 1));
    int bits = 3;
    StreamColorSpaceMode mode = streamColorSpaceNone;
    // Called without a reset(), so no header has been read through this stream yet.
    str->getImageParams(&bits, &mode);
    EXPECT_EQ(bits, 3);
    EXPECT_EQ(mode, streamColorSpaceNone);
}

}  // namespace
