#include "codecs/JBIG2Stream.h"

JBIG2Stream::JBIG2Stream(Stream *strA, Object *globalsA) : FilterStream(strA) {
    globalsA->copy(&globalsStream);
}

JBIG2Stream::~JBIG2Stream() {
    globalsStream.free();
}

Stream *JBIG2Stream::copy() {
    return new JBIG2Stream(str->copy(), &globalsStream);
}

void JBIG2Stream::reset() {
    resetSource();
}

void JBIG2Stream::close() {
    FilterStream::close();
}

GString *JBIG2Stream::getPSFilter(int /*psLevel*/, const char * /*indent*/,
                                  int /*okToReadStream*/) {
    return nullptr;
}

int JBIG2Stream::isBinary(int /*last*/) {
    return str->isBinary(true);
}
