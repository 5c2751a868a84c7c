#include "codecs/JPXStream.h"

// The look-ahead window is this filter's source, so the base class owns it
// (and through it the stream below) like any other source.
JPXStream::JPXStream(Stream *strA) : FilterStream(new BufStream(strA, 3)) {
    bufStr = static_cast<BufStream *>(str);
}

Stream *JPXStream::copy() {
    return new JPXStream(getNextStream()->copy());
}

void JPXStream::reset() {
    bufStr->reset();
}

void JPXStream::close() {
    bufStr->close();
}

GString *JPXStream::getPSFilter(int /*psLevel*/, const char * /*indent*/, int /*okToReadStream*/) {
    return nullptr;
}

int JPXStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}

void JPXStream::getImageParams(int * /*bitsPerComponent*/, StreamColorSpaceMode * /*csMode*/) {}
