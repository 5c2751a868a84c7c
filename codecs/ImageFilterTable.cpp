/*
 * Connects the PDF image filter names to functions that build the matching decoder on top of a
 * source stream. A factory that takes parameters reads them first, then moves the source out of
 * the caller's reference, leaves null there and hands the source to the new decoder. The table at
 * the end pairs a full filter name with its abbreviation, or null where there is none, and its
 * factory.
 */
#include "pdf/ImageFilters.h"

#include "base/gmem.h"
#include "codecs/CCITTFaxStream.h"
#include "codecs/DCTStream.h"
#include "codecs/JBIG2Stream.h"
#include "codecs/JPXStream.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"

static Stream *makeCCITTFax(Stream *&str, Object *params, int recursion) {
    int encoding = Stream::lookupIntParam(params, "K", 0, recursion);
    int endOfLine = Stream::lookupBoolParam(params, "EndOfLine", false, recursion);
    int byteAlign = Stream::lookupBoolParam(params, "EncodedByteAlign", false, recursion);
    int columns = Stream::lookupIntParam(params, "Columns", 1728, recursion);
    int rows = Stream::lookupIntParam(params, "Rows", 0, recursion);
    int endOfBlock = Stream::lookupBoolParam(params, "EndOfBlock", true, recursion);
    int black = Stream::lookupBoolParam(params, "BlackIs1", false, recursion);
    // The caller's pointer is cleared before the constructor runs, so if that throws the caller is
    // left with null and not with a second reference to the stream.
    Stream *source = str;
    str = nullptr;
    return new CCITTFaxStream(source, encoding, endOfLine, byteAlign, columns, rows, endOfBlock,
                              black);
}

static Stream *makeDCT(Stream *&str, Object *params, int recursion) {
    int colorTransform = Stream::lookupIntParam(params, "ColorTransform", -1, recursion);
    Stream *source = str;
    str = nullptr;
    return new DCTStream(source, colorTransform);
}

// The constructor gets a pointer to a local Object that is freed right afterwards, so the decoder
// must not hold on to that pointer.
static Stream *makeJBIG2(Stream *&str, Object *params, int recursion) {
    Object globals;
    if (params->isDict()) {
        params->getDict()->lookup("JBIG2Globals", &globals, recursion);
    } else {
        // Gives the constructor and free() an initialised object when there is no parameter
        // dictionary.
        globals.initNull();
    }
    Stream *source = str;
    str = nullptr;
    Stream *jbig2;
    try {
        jbig2 = new JBIG2Stream(source, &globals);
    } catch (GMemException &) {
        globals.free();
        throw;
    }
    globals.free();
    return jbig2;
}

static Stream *makeJPX(Stream *&str, Object * /*params*/, int /*recursion*/) {
    Stream *source = str;
    str = nullptr;
    return new JPXStream(source);
}

// clang-format off
const ImageFilterEntry imageFilterTable[] = {
    {"CCITTFaxDecode", "CCF",   makeCCITTFax},
    {"DCTDecode",      "DCT",   makeDCT},
    {"JBIG2Decode",    nullptr, makeJBIG2},
    {"JPXDecode",      nullptr, makeJPX},
};
// clang-format on

const int imageFilterTableLength = (int)(sizeof(imageFilterTable) / sizeof(imageFilterTable[0]));
