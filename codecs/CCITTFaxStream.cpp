#include "codecs/CCITTFaxStream.h"

CCITTFaxStream::CCITTFaxStream(Stream *strA, int encodingA, int endOfLineA, int byteAlignA,
                               int columnsA, int rowsA, int endOfBlockA, int blackA)
    : FilterStream(strA),
      encoding(encodingA),
      endOfLine(endOfLineA),
      byteAlign(byteAlignA),
      columns(columnsA),
      rows(rowsA),
      endOfBlock(endOfBlockA),
      black(blackA) {
    // Keeps later row-buffer arithmetic (columns + a few guard entries) in int range.
    if (columns < 1) {
        columns = 1;
    } else if (columns > 0x7ffffffc) {
        columns = 0x7ffffffc;
    }
}

CCITTFaxStream::~CCITTFaxStream() {}

Stream *CCITTFaxStream::copy() {
    return new CCITTFaxStream(str->copy(), encoding, endOfLine, byteAlign, columns, rows,
                              endOfBlock, black);
}

void CCITTFaxStream::reset() {
    str->reset();
}

GString *CCITTFaxStream::getPSFilter(int /*psLevel*/, const char * /*indent*/,
                                     int /*okToReadStream*/) {
    return nullptr;
}

int CCITTFaxStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}
