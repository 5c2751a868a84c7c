#include "codecs/JPXStream.h"

#include "codecs/JArithmeticDecoder.h"

JPXStream::JPXStream(Stream *strA) : FilterStream(new BufStream(strA, 3)) {
    lookAhead = static_cast<BufStream *>(str);
    imageDecoded = false;
    hdrNComps = 0;
    hdrBitDepths = nullptr;
    hdrWidth = hdrHeight = 0;
    haveImageHeader = false;
    haveColorSpec = havePalette = haveCompMapping = haveChannelDefs = false;
    palette.bitDepths = nullptr;
    palette.entries = nullptr;
    compMapping.comp = compMapping.type = compMapping.paletteComp = nullptr;
    channelDefs.index = channelDefs.type = channelDefs.assoc = nullptr;
    gridWidth = gridHeight = 0;
    nComps = nXTiles = nYTiles = 0;
    tiles = nullptr;
    bytesReserved = 0;
    bitBuf = 0;
    bitBufLen = 0;
    bitBufSkip = false;
    byteCount = 0;
    curX = curY = curComp = 0;
    outBuf = 0;
    outBufLen = 0;
}

JPXStream::~JPXStream() {
    close();
}

Stream *JPXStream::copy() {
    return new JPXStream(getNextStream()->copy());
}

void JPXStream::reset() {
    gridHeight = 0;
    lookAhead->reset();
    imageDecoded = false;
}

void JPXStream::close() {
    lookAhead->close();
}

int JPXStream::getChar() {
    return EOF;
}

int JPXStream::lookChar() {
    return EOF;
}

GString *JPXStream::getPSFilter(int /*psLevel*/, const char * /*indent*/, int /*okToReadStream*/) {
    return nullptr;
}

int JPXStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}

void JPXStream::getImageParams(int * /*bitsPerComponent*/, StreamColorSpaceMode * /*csMode*/) {}
