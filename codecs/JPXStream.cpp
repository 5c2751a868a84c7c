#include "codecs/JPXStream.h"

JPXStream::JPXStream(Stream *strA) : FilterStream(strA) {
    bufStr = new BufStream(str, 3);
}

JPXStream::~JPXStream() {
    delete bufStr;
}

Stream *JPXStream::copy() {
    return new JPXStream(str->copy());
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
