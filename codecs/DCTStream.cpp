#include "codecs/DCTStream.h"

DCTStream::DCTStream(Stream *strA, int colorTransformA)
    : FilterStream(strA), colorTransform(colorTransformA) {}

Stream *DCTStream::copy() {
    return new DCTStream(str->copy(), colorTransform);
}

void DCTStream::reset() {
    resetSource();
}

void DCTStream::close() {
    FilterStream::close();
}

GString *DCTStream::getPSFilter(int /*psLevel*/, const char * /*indent*/, int /*okToReadStream*/) {
    return nullptr;
}

int DCTStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}
