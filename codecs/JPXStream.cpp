/*
 * Decodes a JPEG 2000 image, with or without its box wrapper, and hands out the samples as packed
 * bytes. The first read runs decodeImage, which walks the boxes to the codestream. Main-header
 * segments set up tile 0, copyMainHeader passes its settings to the other tiles, and tile-parts
 * then build their tile's structures and read its packets. After the last tile-part
 * reconstructTiles produces the samples, and a cursor over the reference grid delivers them row by
 * row. Memory is reckoned in bytesReserved; a fatal result gives no output, lesser errors still
 * give an image.
 */
#include "codecs/JPXStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/gmem.h"
#include "codecs/DecoderLimits.h"
#include "codecs/JArithmeticDecoder.h"
#include "pdf/Error.h"

//------------------------------------------------------------------------

// Box types.
static const unsigned int jpxBoxJP2Header = 0x6a703268;    // 'jp2h'
static const unsigned int jpxBoxImageHeader = 0x69686472;  // 'ihdr'
static const unsigned int jpxBoxBitsPerComp = 0x62706363;  // 'bpcc'
static const unsigned int jpxBoxColorSpec = 0x636f6c72;    // 'colr'
static const unsigned int jpxBoxPalette = 0x70636c72;      // 'pclr'
static const unsigned int jpxBoxCompMapping = 0x636d6170;  // 'cmap'
static const unsigned int jpxBoxChannelDefn = 0x63646566;  // 'cdef'
static const unsigned int jpxBoxCodestream = 0x6a703263;   // 'jp2c'

// Marker codes (the byte after 0xFF).
enum {
    // SOC, EPH, SOD and EOC stand alone without a length field, and readMarkerHdr gives them a
    // segment length of zero, as it does the codes 0x30 to 0x3f. After any other code it reads two
    // length bytes.
    jpxSOC = 0x4f,
    jpxSIZ = 0x51,
    jpxCOD = 0x52,
    jpxCOC = 0x53,
    jpxTLM = 0x55,
    jpxPLM = 0x57,
    jpxPLT = 0x58,
    jpxQCD = 0x5c,
    jpxQCC = 0x5d,
    jpxRGN = 0x5e,
    jpxPOC = 0x5f,
    jpxPPM = 0x60,
    jpxPPT = 0x61,
    jpxCRG = 0x63,
    jpxCOM = 0x64,
    jpxSOT = 0x90,
    jpxSOP = 0x91,
    jpxEPH = 0x92,
    jpxSOD = 0x93,
    jpxEOC = 0xd9
};

// The readers' results.
enum { jpxDecodeOk = 0, jpxDecodeWithErrors = 1, jpxDecodeFatal = 2 };

// Progression orders.
enum { jpxLRCP = 0, jpxRLCP = 1, jpxRPCL = 2, jpxPCRL = 3, jpxCPRL = 4 };

// Component precisions above this are refused: the reconstruction clips in
// 32-bit ints.
static const unsigned int jpxMaxPrec = 31;

// Quantisation values beyond one per subband of the deepest decomposition
// are never used.
static const unsigned int jpxMaxQuantSteps = 3 * 31 + 1;

// A tag-tree value above this cannot be a bit-plane count or a layer.
static const int jpxMaxTagValue = 65535 + 1;

// Code blocks that packet headers of one tile may look at beyond 64 per
// code block of the tile.  A header bit can leave a whole subband's blocks
// out, so the bits of the data alone do not bound this work; real files
// stay far below (layers x code blocks).
static const unsigned long long jpxMaxIdleBlockVisits = 1ULL << 24;

// The sum is formed in 64 bits because a + b - 1 can pass 2^32 for large grid sizes. b must not be
// zero, which readSIZ ensures for the sample separations. For example, ceilDiv(5, 2) is (5 + 2 -
// 1) / 2 = 3.
static inline unsigned int ceilDiv(unsigned int a, unsigned int b) {
    return (unsigned int)(((unsigned long long)a + b - 1) / b);
}

// Rounds a / 2^s upwards: ceilShift(5, 2) is (5 + 3) >> 2 = 2, and the exact multiple 8 gives (8 +
// 3) >> 2 = 2 as well. s has to stay below 64; s = 0 returns a unchanged.
static inline unsigned long long ceilShift(unsigned long long a, unsigned int s) {
    return (a + (1ULL << s) - 1) >> s;
}

// Frees the three arrays of a component-mapping or channel-definition box.
static void freeArrays(int **arrays[3]) {
    // Nulling each pointer after it is freed lets a repeated box and freeImage run over the same
    // struct without freeing an array twice.
    for (int k = 0; k < 3; ++k) {
        gfree(*arrays[k]);
        *arrays[k] = nullptr;
    }
}

//------------------------------------------------------------------------
// JPXStream: life cycle
//------------------------------------------------------------------------

// The look-ahead window is this filter's source, so the base class owns it
// (and through it the stream below) like any other source.
JPXStream::JPXStream(Stream *strA) : FilterStream(new BufStream(strA, 3)) {
    // The window holds three bytes because skipEPH looks that far: one stuffed byte and the two
    // bytes of the marker, at indexes 0 to 2. Looking further ahead needs a larger window in the
    // constructor call above.
    lookAhead = static_cast<BufStream *>(str);
    imageDecoded = false;
    hdrNComps = 0;
    hdrBitDepths = nullptr;
    hdrWidth = hdrHeight = 0;
    haveImageHeader = false;
    // The box structs start zeroed because freeImage passes the mapping and definition pointers to
    // gfree whether or not their box was ever read.
    memset(&colorSpec, 0, sizeof(colorSpec));
    haveColorSpec = havePalette = haveCompMapping = haveChannelDefs = false;
    memset(&palette, 0, sizeof(palette));
    memset(&compMapping, 0, sizeof(compMapping));
    memset(&channelDefs, 0, sizeof(channelDefs));
    gridWidth = gridHeight = 0;
    imageX0 = imageY0 = 0;
    tileWidth = tileHeight = 0;
    tileX0 = tileY0 = 0;
    nComps = nXTiles = nYTiles = 0;
    tiles = nullptr;
    bytesReserved = 0;
    bytesRead = 0;
    bitBuf = 0;
    bitBufLen = 0;
    bitBufSkip = false;
    byteCount = 0;
    curX = curY = curComp = 0;
    outBuf = 0;
    outBufLen = 0;
    byteSamples = false;
}

JPXStream::~JPXStream() {
    close();
}

// The constructor puts a new look-ahead window over the copied source and starts undecoded, so the
// copy decodes for itself and shares no samples with this stream.
Stream *JPXStream::copy() {
    return new JPXStream(getNextStream()->copy());
}

// Only the source is rewound here. Tiles of an earlier decode stay allocated until the next read
// calls decodeImage, or until close(), and either of them frees them through freeImage.
void JPXStream::reset() {
    reports.finish();
    gridHeight = 0;
    lookAhead->reset();
    imageDecoded = false;
}

void JPXStream::close() {
    freeImage();
    lookAhead->close();
}

// A subband without code blocks is still all zero from allocZeroed, so its null codeBlocks skips
// the loop. Each block owns its segment lengths, its arithmetic decoder and its statistics; its
// coeffs and touched pointers only point into the tile-component's arrays and are not freed here.
static void freeSubband(JPXSubband *sb) {
    if (sb->codeBlocks) {
        for (unsigned int i = 0; i < sb->nXCBs * sb->nYCBs; ++i) {
            JPXCodeBlock *cb = &sb->codeBlocks[i];
            gfree(cb->segLens);
            delete cb->arithDecoder;
            delete cb->stats;
        }
    }
    // the zero bit-plane tree shares the inclusion tree's allocation
    gfree(sb->codeBlocks);
    gfree(sb->inclusion);
}

// nDecompLevels must still be the value the array was allocated with, which is why setResLevels
// calls this before it stores a new count.
static void freeResLevels(JPXTileComp *tc) {
    if (!tc->resLevels) {
        return;
    }
    for (unsigned int r = 0; r <= tc->nDecompLevels; ++r) {
        JPXResLevel *rl = &tc->resLevels[r];
        if (!rl->precincts) {
            continue;
        }
        // Level 0 has the single low-pass band; a higher level adds the three bands HL, LH and HH.
        unsigned int nSubbands = r == 0 ? 1 : 3;
        // the subbands of all precincts are one array, from the first's
        JPXSubband *subbands = rl->precincts[0].subbands;
        // The null test covers a level whose precincts were allocated but whose subband array was
        // refused by the budget. buildResLevel stops there, leaving the zeroed subbands pointer in
        // precinct 0.
        for (unsigned int i = 0; subbands && i < rl->nPrecincts * nSubbands; ++i) {
            freeSubband(&subbands[i]);
        }
        gfree(subbands);
        gfree(rl->precincts);
    }
    gfree(tc->resLevels);
    tc->resLevels = nullptr;
}

// The loops rely on nXTiles, nYTiles and nComps still describing the arrays, so the tiles go first
// and the tile counts are zeroed after them. Because tiles and their components are zeroed when
// allocated, a decode that stopped at any stage can be freed here: what was not reached is null.
void JPXStream::freeImage() {
    if (tiles) {
        for (unsigned int i = 0; i < nXTiles * nYTiles; ++i) {
            JPXTile *tile = &tiles[i];
            if (tile->tileComps) {
                for (unsigned int c = 0; c < nComps; ++c) {
                    JPXTileComp *tc = &tile->tileComps[c];
                    gfree(tc->quantSteps);
                    gfree(tc->data);
                    gfree(tc->buf);
                    gfree(tc->touched);
                    freeResLevels(tc);
                }
            }
            gfree(tile->tileComps);
            gfree(tile->packetPos);
        }
        gfree(tiles);
        tiles = nullptr;
    }
    nXTiles = nYTiles = 0;
    gfree(hdrBitDepths);
    hdrBitDepths = nullptr;
    // havePalette guards these two pointers; readPaletteBox sets the flag before it allocates, so
    // a palette that broke off halfway is freed too.
    if (havePalette) {
        gfree(palette.bitDepths);
        gfree(palette.entries);
        havePalette = false;
    }
    palette.bitDepths = nullptr;
    palette.entries = nullptr;
    int **mapping[3] = {&compMapping.comp, &compMapping.type, &compMapping.paletteComp};
    freeArrays(mapping);
    haveCompMapping = false;
    int **defs[3] = {&channelDefs.index, &channelDefs.type, &channelDefs.assoc};
    freeArrays(defs);
    haveChannelDefs = false;
    haveColorSpec = false;
    haveImageHeader = false;
    // With everything released the budget starts again from nothing, so a second decode is not
    // charged for the first.
    bytesReserved = 0;
}

GString *JPXStream::getPSFilter(int /*psLevel*/, const char * /*indent*/, int /*okToReadStream*/) {
    return nullptr;
}

int JPXStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}

FileOffset JPXStream::errPos() {
    return getPos();
}

//------------------------------------------------------------------------
// output
//------------------------------------------------------------------------

int JPXStream::getChar() {
    if (!imageDecoded) {
        decodeImage();
    }
    if (outBufLen < 8) {
        fillReadBuf();
    }
    int c;
    // The oldest bits sit highest in outBuf, so the next byte is the top 8 of the outBufLen valid
    // ones. With 12 bits buffered the shift is 4, and the low 4 bits stay for the next call. Bits
    // above outBufLen are stale and are masked off.
    if (outBufLen >= 8) {
        c = (int)((outBuf >> (outBufLen - 8)) & 0xff);
        outBufLen -= 8;
    } else if (outBufLen > 0) {
        c = (int)((outBuf << (8 - outBufLen)) & 0xff);
        outBufLen = 0;
    } else {
        c = EOF;
    }
    return c;
}

// Takes the same path as getChar but leaves outBufLen alone. The byte it showed therefore stays
// buffered, and getBlock has to deliver it before it may copy samples directly.
int JPXStream::lookChar() {
    if (!imageDecoded) {
        decodeImage();
    }
    if (outBufLen < 8) {
        fillReadBuf();
    }
    if (outBufLen >= 8) {
        return (int)((outBuf >> (outBufLen - 8)) & 0xff);
    }
    if (outBufLen > 0) {
        return (int)((outBuf << (8 - outBufLen)) & 0xff);
    }
    return EOF;
}

void JPXStream::decodeImage() {
    // A second decode after reset() starts from nothing.
    freeImage();
    // The result decides what the reader gets: an image read with errors is still delivered as far
    // as it was decoded, while a fatal result puts the cursor at the bottom edge, so the next read
    // finds no rows and returns EOF.
    int result = readBoxes();
    reports.finish();
    curY = result == jpxDecodeFatal ? gridHeight : imageY0;
    curX = imageX0;
    curComp = 0;
    outBuf = 0;
    outBufLen = 0;
    // The direct copy in getBlock works only if one sample is exactly one byte in every component.
    // Tile 0 can answer for the others because readSIZ gives the components of all tiles the same
    // precisions. The null test comes first since a failed decode may have no tiles while nComps
    // is already set.
    byteSamples = tiles != nullptr;
    for (unsigned int c = 0; c < nComps && byteSamples; ++c) {
        byteSamples = tiles[0].tileComps[c].prec == 8;
    }
    // Set after a failure too, so that later reads return EOF at once and do not try the decode
    // again.
    imageDecoded = true;
}

int JPXStream::getBlock(char *blk, int size) {
    if (!imageDecoded) {
        decodeImage();
    }
    int n = 0;
    while (n < size) {
        // The direct copy needs an empty bit buffer: a byte left there by lookChar comes first and
        // is taken through getChar. copyByteSamples writes at least one byte when size is above
        // zero, so this loop moves on with each turn.
        if (byteSamples && outBufLen == 0 && curY < gridHeight) {
            n += copyByteSamples(blk + n, size - n);
            continue;
        }
        int c = getChar();
        if (c == EOF) {
            break;
        }
        blk[n++] = (char)c;
    }
    return n;
}

// Copies 8-bit samples straight to blk, up to the end of the tile under the
// cursor on the current row; the same samples as fillReadBuf's.
int JPXStream::copyByteSamples(char *blk, int size) {
    // The cursor lies inside the image area, which starts at or after the tile origin, so the
    // subtractions do not go below zero. Dividing by the tile size gives the tile's column and row
    // in the grid.
    unsigned int tx = (curX - tileX0) / tileWidth;
    unsigned int ty = (curY - tileY0) / tileHeight;
    JPXTile *tile = &tiles[ty * nXTiles + tx];
    // The run ends at the tile's right edge because the row pointers below are valid for this tile
    // alone. getBlock calls again for the neighbouring tile.
    unsigned int xEnd = std::min(tile->x1, gridWidth);
    int n = 0;
    // the common case: up to four components without subsampling, read
    // straight along their rows
    const int *rows[4];
    unsigned int steps[4];
    // direct holds if at most four components exist and none is subsampled; filled notes that at
    // least one of them has no sample array. One subsampled component sends the whole run through
    // sampleAt instead.
    bool direct = nComps <= 4, filled = false;
    for (unsigned int c = 0; c < nComps && direct; ++c) {
        JPXTileComp *tc = &tile->tileComps[c];
        direct = tc->hSep == 1 && tc->vSep == 1;
        if (direct) {
            // a component that got no data repeats its fill
            rows[c] = tc->data ? tc->data + (size_t)(curY - tc->y0) * tc->w : &tc->fill;
            steps[c] = tc->data ? 1 : 0;
            filled = filled || !tc->data;
        }
    }
    // Without subsampling the component's columns match the grid's, so curX - tile->x0 indexes the
    // row directly. A step of 0 keeps the index at 0 for a component that only has its fill value,
    // and the plain branch saves the multiplication when no component needs that. The cast keeps
    // the low 8 bits, as fillReadBuf's mask does.
    while (n < size) {
        int v = !direct  ? (int)sampleAt(curComp, curX, curY)
                : filled ? rows[curComp][(curX - tile->x0) * steps[curComp]]
                         : rows[curComp][curX - tile->x0];
        blk[n++] = (char)v;
        if (advanceCursor(xEnd)) {
            break;
        }
    }
    return n;
}

// Moves the cursor to the next sample; true when that leaves the run of
// columns ending at xEnd (at the grid's width the cursor goes to the next
// row).
bool JPXStream::advanceCursor(unsigned int xEnd) {
    // Components vary fastest, then columns, then rows: for three components the order is c0, c1,
    // c2 of one column before the next column starts. Output is therefore interleaved by pixel.
    if (++curComp < nComps) {
        return false;
    }
    curComp = 0;
    if (++curX < xEnd) {
        return false;
    }
    // Reaching xEnd at an inner tile edge leaves the row unchanged. Only at the grid's width does
    // the cursor return to the image's left edge, one row down.
    if (curX == gridWidth) {
        curX = imageX0;
        ++curY;
    }
    return true;
}

// Sample (gx / hSep, gy / vSep) of component comp, from whichever tile holds
// it: with subsampling, the grid column under the cursor and the sample it
// shows can lie in neighbouring tiles, and a tile-component may have no
// samples at all.
unsigned int JPXStream::sampleAt(unsigned int comp, unsigned int gx, unsigned int gy) {
    // The separations are the same in every tile, so tile 0 can supply them before the right tile
    // is known.
    const JPXTileComp *tc0 = &tiles[0].tileComps[comp];
    // Clamping to the component's first sample matters when the image does not start on a multiple
    // of the separation. With imageX0 = 3 and hSep = 2, column 3 gives 3 / 2 = 1, but the first
    // sample is ceil(3 / 2) = 2, which sits at grid column 4.
    unsigned int cx = std::max(gx / tc0->hSep, ceilDiv(imageX0, tc0->hSep));
    unsigned int cy = std::max(gy / tc0->vSep, ceilDiv(imageY0, tc0->vSep));
    unsigned long long px = (unsigned long long)cx * tc0->hSep;
    unsigned long long py = (unsigned long long)cy * tc0->vSep;
    if (px >= gridWidth || py >= gridHeight) {
        return 0;  // the component has no samples
    }
    // The tile is found from the sample's own grid position and not from the cursor's, because
    // rounding or clamping can move it across a tile edge. The bounds test that follows keeps the
    // index inside that tile-component's array.
    const JPXTileComp *tc =
        &tiles[(size_t)((py - tileY0) / tileHeight) * nXTiles + (size_t)((px - tileX0) / tileWidth)]
             .tileComps[comp];
    if (tc->nSamples == 0 || cx < tc->x0 || cx >= tc->x1 || cy < tc->y0 || cy >= tc->y1) {
        return 0;
    }
    // No packet brought code-block data for this tile-component, so ensureSamples never ran and
    // one fill value stands for all its samples.
    if (!tc->data) {
        return (unsigned int)tc->fill;
    }
    return (unsigned int)tc->data[(size_t)(cy - tc->y0) * tc->w + (cx - tc->x0)];
}

void JPXStream::fillReadBuf() {
    // outBuf is 64 bits wide: at most 7 leftover bits plus one sample of up
    // to 31 bits, so every precision SIZ accepts is delivered exactly.
    while (outBufLen < 8 && curY < gridHeight) {
        // Samples are appended below the bits already waiting, most significant bit first. The
        // mask drops the sign extension of negative values, which would otherwise overwrite the
        // earlier bits. The shift in the mask is valid because readSIZ refuses precisions above
        // 31.
        unsigned int prec = tiles[0].tileComps[curComp].prec;
        unsigned int sample = sampleAt(curComp, curX, curY);
        outBuf = (outBuf << prec) | (sample & ((1u << prec) - 1));
        outBufLen += (int)prec;
        // Bytes leave the buffer whole and rows start aligned, so outBufLen & 7 is the row's bit
        // count modulo 8. With one 10-bit component and three columns the row has 30 bits; the
        // last sample finds 4 bits left, makes 14, and 2 zero bits complete the fourth byte.
        if (advanceCursor(gridWidth) && (outBufLen & 7)) {
            // rows end on a byte boundary
            int pad = 8 - (outBufLen & 7);
            outBuf <<= pad;
            outBufLen += pad;
        }
    }
}

//------------------------------------------------------------------------
// reading primitives
//------------------------------------------------------------------------

int JPXStream::readUByte(unsigned int *x) {
    // bytesRead counts what is taken through this function and skipBytes, and finishSegment works
    // out from its differences how much of a segment was used. readBits takes its bytes from the
    // look-ahead directly and is not counted, so the counter is no position in the stream.
    int c = lookAhead->getChar();
    if (c == EOF) {
        return false;
    }
    ++bytesRead;
    *x = (unsigned int)c;
    return true;
}

// The byte is read as two's complement: 0xff gives -1 and 0x7f gives 127. The precedence field of
// a colour box needs this, since it is compared as a signed number.
int JPXStream::readByte(int *x) {
    unsigned int u;
    if (!readUByte(&u)) {
        return false;
    }
    *x = (int)(signed char)(unsigned char)u;
    return true;
}

int JPXStream::readUWord(unsigned int *x) {
    unsigned int c0, c1;
    if (!readUByte(&c0) || !readUByte(&c1)) {
        return false;
    }
    *x = (c0 << 8) | c1;
    return true;
}

int JPXStream::readULong(unsigned int *x) {
    unsigned int c0, c1, c2, c3;
    if (!readUByte(&c0) || !readUByte(&c1) || !readUByte(&c2) || !readUByte(&c3)) {
        return false;
    }
    *x = (c0 << 24) | (c1 << 16) | (c2 << 8) | c3;
    return true;
}

// Builds a big-endian value and remembers the top bit of its first byte as the sign. A width of
// zero or less yields 0 and reads nothing; on EOF the output is left unset.
int JPXStream::readNBytes(int nBytes, int signd, int *x) {
    if (nBytes <= 0) {
        *x = 0;
        return true;
    }
    unsigned int y = 0;
    unsigned int top = 0;
    for (int i = 0; i < nBytes; ++i) {
        unsigned int c;
        if (!readUByte(&c)) {
            return false;
        }
        if (i == 0) {
            top = c & 0x80;
        }
        y = (y << 8) | c;
    }
    // Fills the bytes above the value with ones when it is negative. The single byte 0xf0 read as
    // signed becomes 0xfffffff0, that is -16. Four bytes already fill the int, and a shift by 32
    // would be undefined, hence the limit.
    if (signd && top && nBytes < 4) {
        y |= ~0u << (8 * nBytes);
    }
    *x = (int)y;
    return true;
}

// A short skip still adds what was really discarded, so bytesRead stays true at the end of the
// data; the result then says false.
int JPXStream::skipBytes(unsigned int n) {
    unsigned int got = lookAhead->discardChars(n);
    bytesRead += got;
    return got == n;
}

//------------------------------------------------------------------------
// boxes
//------------------------------------------------------------------------

int JPXStream::readBoxHdr(unsigned int *boxType, unsigned int *boxLen, unsigned int *dataLen) {
    // boxLen is the length the header states, dataLen what follows the header. An ordinary header
    // takes 8 bytes, so a stated length of 22 leaves 14 bytes of data. A stated length of 0 means
    // that the box runs to the end; both outputs are then 0, and callers have to test boxLen to
    // tell this from an empty box.
    unsigned int len;
    if (!readULong(&len) || !readULong(boxType)) {
        return false;
    }
    // A length of 1 announces an 8-byte length after the type, which makes the header 16 bytes
    // long. Only its low half is supported: a nonzero high half is refused.
    if (len == 1) {
        unsigned int lenH;
        if (!readULong(&lenH) || !readULong(&len)) {
            return false;
        }
        if (lenH) {
            reports.report(errSyntaxError, errPos(),
                           "JPX stream contains a box larger than 2^32 bytes");
            return false;
        }
        if (len < 16) {
            reports.report(errSyntaxError, errPos(), "Invalid box length in JPX stream");
            return false;
        }
        *boxLen = len;
        *dataLen = len - 16;
    } else if (len == 0) {
        *boxLen = 0;
        *dataLen = 0;
    } else {
        if (len < 8) {
            reports.report(errSyntaxError, errPos(), "Invalid box length in JPX stream");
            return false;
        }
        *boxLen = len;
        *dataLen = len - 8;
    }
    return true;
}

int JPXStream::readBoxes() {
    haveImageHeader = false;

    // A box starts with the high byte of its length, while a bare codestream starts with the 0xff
    // of its SOC marker. Peeking leaves the byte in place, so readMarkerHdr can still find that
    // marker.
    if (lookAhead->lookChar() == 0xff) {
        reports.report(errSyntaxWarning, errPos(),
                       "Naked JPEG 2000 codestream, missing JP2/JPX wrapper");
        int result = readCodestream(0);
        if (result == jpxDecodeFatal) {
            return result;
        }
        // Without a wrapper there is no image header box, so the header values are derived from
        // what SIZ gave. tiles is valid here, since a codestream that failed before SIZ has
        // already returned as fatal.
        hdrNComps = nComps;
        hdrBitDepths = (unsigned int *)gmallocn((int)nComps, sizeof(unsigned int));
        for (unsigned int i = 0; i < nComps; ++i) {
            hdrBitDepths[i] = tiles[0].tileComps[i].prec;
        }
        hdrWidth = gridWidth - imageX0;
        hdrHeight = gridHeight - imageY0;
        return result;
    }

    int haveCodestream = false;
    unsigned int boxType, boxLen, dataLen;
    // Any result other than jpxDecodeOk ends the walk, including one with errors: boxes after a
    // damaged codestream are not looked at. An end of data where a header should start is the
    // normal way out.
    while (readBoxHdr(&boxType, &boxLen, &dataLen)) {
        int result = readBox(boxType, boxLen, dataLen, haveCodestream);
        if (result != jpxDecodeOk) {
            return result;
        }
    }
    if (!haveCodestream) {
        reports.report(errSyntaxError, errPos(), "No codestream in JPX stream");
        return jpxDecodeFatal;
    }
    return jpxDecodeOk;
}

// One box whose header has been read; 0 goes on with the next box.
int JPXStream::readBox(unsigned int boxType, unsigned int boxLen, unsigned int dataLen,
                       int &haveCodestream) {
    switch (boxType) {
        case jpxBoxJP2Header:
            // a superbox: the next header read is its first box
            return jpxDecodeOk;
        case jpxBoxImageHeader:
            return readImageHeaderBox(dataLen);
        case jpxBoxBitsPerComp:
            if (!haveImageHeader) {
                reports.report(
                    errSyntaxError, errPos(),
                    "Found bits per component box before image header box in JPX stream");
                return jpxDecodeFatal;
            }
            if (dataLen != hdrNComps) {
                reports.report(errSyntaxError, errPos(),
                               "Invalid bits per component box in JPX stream");
                return jpxDecodeFatal;
            }
            // Overwrites the single depth that the image header gave to all components with one
            // depth for each. The length test above keeps the index within hdrBitDepths, which was
            // allocated for hdrNComps.
            for (unsigned int i = 0; i < hdrNComps; ++i) {
                if (!readUByte(&hdrBitDepths[i])) {
                    return unexpectedEOF();
                }
            }
            return jpxDecodeOk;
        case jpxBoxColorSpec:
            return readColorSpecBox(dataLen) ? jpxDecodeOk : jpxDecodeFatal;
        case jpxBoxPalette:
            return readPaletteBox();
        case jpxBoxCompMapping:
            return readCompMappingBox(dataLen);
        case jpxBoxChannelDefn:
            return readChannelDefnBox();
        case jpxBoxCodestream: {
            if (haveCodestream) {
                // one codestream per stream: a later one is not decoded
                break;
            }
            // A missing header or colour box is reported but does not stop the decode, since the
            // codestream carries its own sizes and precisions. readSIZ then leaves out its
            // comparison with hdrNComps.
            if (!haveImageHeader) {
                reports.report(errSyntaxError, errPos(),
                               "JPX stream is missing the image header box");
            }
            if (!haveColorSpec) {
                reports.report(errSyntaxError, errPos(), "JPX stream has no supported color spec");
            }
            // The consumption is measured by stream position because bytesRead leaves out the
            // packet-header bytes that readBits takes.
            FileOffset start = getPos();
            int result = readCodestream(dataLen);
            if (result != jpxDecodeOk) {
                return result;
            }
            haveCodestream = true;
            // bytes after EOC inside the box (padding) are not the next box
            FileOffset used = getPos() - start;
            if (boxLen != 0 && used >= 0 && (unsigned long long)used < dataLen) {
                skipBytes(dataLen - (unsigned int)used);
            }
            return jpxDecodeOk;
        }
        default:
            break;
    }
    if (boxLen == 0) {
        // the box runs to the end of the data
        while (lookAhead->getChar() != EOF) {
        }
        return jpxDecodeOk;
    }
    // Reached for boxes that are not interpreted and for a second codestream. If the data ends
    // here after a codestream was decoded, the image is kept and the result is only one with
    // errors; before that there is nothing to show and it is fatal.
    if (!skipBytes(dataLen)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JPX stream");
        return haveCodestream ? jpxDecodeWithErrors : jpxDecodeFatal;
    }
    return jpxDecodeOk;
}

int JPXStream::unexpectedEOF() {
    reports.report(errSyntaxError, errPos(), "Unexpected EOF in JPX stream");
    return jpxDecodeFatal;
}

int JPXStream::readImageHeaderBox(unsigned int /*dataLen*/) {
    unsigned int height, width, nc, bpc, compression, unknownCS, ipr;
    // The fields come in file order, height before width, and together make 14 bytes. The last two
    // are read only to move past them.
    if (!readULong(&height) || !readULong(&width) || !readUWord(&nc) || !readUByte(&bpc) ||
        !readUByte(&compression) || !readUByte(&unknownCS) || !readUByte(&ipr)) {
        return unexpectedEOF();
    }
    if (compression != 7) {
        reports.report(errSyntaxError, errPos(), "Unknown compression type in JPX stream");
        return jpxDecodeFatal;
    }
    hdrHeight = height;
    hdrWidth = width;
    hdrNComps = nc;
    // A repeated header box replaces the earlier one, so the old array is freed first. Room for at
    // least one entry is allocated even when the component count is 0.
    gfree(hdrBitDepths);
    hdrBitDepths = (unsigned int *)gmallocn((int)std::max(nc, 1u), sizeof(unsigned int));
    for (unsigned int i = 0; i < nc; ++i) {
        hdrBitDepths[i] = bpc;
    }
    haveImageHeader = true;
    return jpxDecodeOk;
}

int JPXStream::readPaletteBox() {
    unsigned int nEntries, nPalComps;
    if (!readUWord(&nEntries) || !readUByte(&nPalComps)) {
        return unexpectedEOF();
    }
    // The order matters for cleanup. The old arrays go, the flag is set and both pointers are
    // nulled before the budget check, so a refusal or an early end of data leaves a state that
    // freeImage can release.
    if (havePalette) {
        gfree(palette.bitDepths);
        gfree(palette.entries);
    }
    palette.nEntries = nEntries;
    palette.nComps = nPalComps;
    havePalette = true;
    palette.bitDepths = nullptr;
    palette.entries = nullptr;
    if (!reserveBytes((unsigned long long)nEntries * nPalComps, sizeof(int))) {
        return jpxDecodeFatal;
    }
    palette.bitDepths = (unsigned char *)gmallocn((int)std::max(nPalComps, 1u), 1);
    palette.entries = (int *)gmallocn((int)std::max(nEntries * nPalComps, 1u), sizeof(int));
    for (unsigned int i = 0; i < nPalComps; ++i) {
        unsigned int b;
        if (!readUByte(&b)) {
            return unexpectedEOF();
        }
        palette.bitDepths[i] = (unsigned char)b;
    }
    for (unsigned int i = 0; i < nEntries; ++i) {
        for (unsigned int j = 0; j < nPalComps; ++j) {
            // The depth byte holds the bit count less one in its low 7 bits and the sign in the
            // top bit. For 0x8b that is 12 bits, signed, and (11 + 1 + 7) >> 3 = 2 bytes per
            // entry. Entries are stored row by row, with nPalComps values for each index.
            unsigned int b = palette.bitDepths[j];
            if (!readNBytes((int)(((b & 0x7f) + 1 + 7) >> 3), (b & 0x80) != 0,
                            &palette.entries[i * nPalComps + j])) {
                return unexpectedEOF();
            }
        }
    }
    return jpxDecodeOk;
}

// Reads n records of three big-endian fields of the given byte widths into
// three new arrays (the component-mapping and channel-definition boxes).
int JPXStream::readFieldArrays(unsigned int n, const int widths[3], int **arrays[3]) {
    // One slot is allocated even for no records, so the three pointers are set after any call. If
    // the data ends early, the arrays stay with their struct, and freeImage releases them.
    int size = (int)std::max(n, 1u);
    for (int k = 0; k < 3; ++k) {
        *arrays[k] = (int *)gmallocn(size, sizeof(int));
    }
    for (unsigned int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (!readNBytes(widths[k], false, &(*arrays[k])[i])) {
                return unexpectedEOF();
            }
        }
    }
    return jpxDecodeOk;
}

int JPXStream::readCompMappingBox(unsigned int dataLen) {
    // A record takes 2 + 1 + 1 bytes, so a box of 12 data bytes describes three channels. The
    // length comes from the file, hence the budget check before the arrays are made; it runs
    // before the old arrays are freed, so a refusal leaves them as they were.
    unsigned int n = dataLen / 4;
    if (!reserveBytes((unsigned long long)n * 3, sizeof(int))) {
        return jpxDecodeFatal;
    }
    int **arrays[3] = {&compMapping.comp, &compMapping.type, &compMapping.paletteComp};
    freeArrays(arrays);
    compMapping.nChannels = n;
    haveCompMapping = true;
    static const int widths[3] = {2, 1, 1};  // CMP, MTYP, PCOL
    return readFieldArrays(n, widths, arrays);
}

// The count is a 16-bit field, which bounds the three arrays at 65535 entries each; they are not
// charged to the budget.
int JPXStream::readChannelDefnBox() {
    unsigned int n;
    if (!readUWord(&n)) {
        return unexpectedEOF();
    }
    int **arrays[3] = {&channelDefs.index, &channelDefs.type, &channelDefs.assoc};
    freeArrays(arrays);
    channelDefs.nChannels = n;
    haveChannelDefs = true;
    static const int widths[3] = {2, 2, 2};  // Cn, Typ, Asoc
    return readFieldArrays(n, widths, arrays);
}

// A value outside this list makes readColorSpec fail, and readBox turns that into a fatal result
// for the whole image, unlike an unsupported method, which is passed over.
static bool isAcceptedEnumCS(unsigned int cs) {
    switch (cs) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 9:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 17:
        case 18:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
            return true;
        default:
            return false;
    }
}

int JPXStream::readColorSpecBox(unsigned int dataLen) {
    // The whole box is always consumed, so the next header is read from
    // where the box ends.
    unsigned int used = 0;
    int ok = readColorSpec(dataLen, &used);
    if (ok && used < dataLen && !skipBytes(dataLen - used)) {
        ok = false;
    }
    if (!ok) {
        reports.report(errSyntaxError, errPos(), "Error in JPX color spec");
    }
    return ok;
}

// The result is built in a local spec and copied only at the end, so a box that fails halfway
// leaves the colour spec in force untouched. used tells the caller how many bytes were taken; with
// method 1 it is 7, or 35 when the Lab parameters are present.
int JPXStream::readColorSpec(unsigned int dataLen, unsigned int *used) {
    unsigned int method, approx;
    int prec;
    if (dataLen < 3 || !readUByte(&method) || !readByte(&prec) || !readUByte(&approx)) {
        return false;
    }
    *used = 3;
    if (method != 1) {
        // ICC profiles and vendor methods are not interpreted
        return true;
    }
    JPXColorSpec spec;
    memset(&spec, 0, sizeof(spec));
    spec.method = method;
    spec.precedence = prec;
    if (dataLen < 7 || !readULong(&spec.enumerated.type)) {
        return false;
    }
    *used = 7;
    unsigned int cs = spec.enumerated.type;
    if (!isAcceptedEnumCS(cs)) {
        return false;
    }
    if (cs == 14) {
        JPXColorSpecCIELab &lab = spec.enumerated.cieLab;
        // Seven bytes mean that the Lab parameters are absent and the defaults apply. The full
        // form adds seven 4-byte fields: 7 + 28 = 35. Any other length is refused.
        if (dataLen == 7) {
            lab.rl = 100;
            lab.ol = 0;
            lab.ra = 255;
            lab.oa = 128;
            lab.rb = 255;
            lab.ob = 96;
            lab.il = 0x443530;  // "D50"
        } else if (dataLen == 35) {
            if (!readULong(&lab.rl) || !readULong(&lab.ol) || !readULong(&lab.ra) ||
                !readULong(&lab.oa) || !readULong(&lab.rb) || !readULong(&lab.ob) ||
                !readULong(&lab.il)) {
                return false;
            }
            *used = 35;
        } else {
            return false;
        }
    }
    // Of several colour boxes the one with the highest precedence wins. On a tie the earlier one
    // stays, because the comparison is strict.
    if (!haveColorSpec || spec.precedence > colorSpec.precedence) {
        colorSpec = spec;
        haveColorSpec = true;
    }
    return true;
}

//------------------------------------------------------------------------
// image parameters
//------------------------------------------------------------------------

void JPXStream::getImageParams(int *bitsPerComponent, StreamColorSpaceMode *csMode) {
    // Looks only as far as needed for the depth and the colour space, without decoding. It reads
    // from the start of the data and closes the source afterwards, so a decode needs its own
    // reset() first. An output for which nothing is found keeps the caller's value.
    lookAhead->reset();
    if (lookAhead->lookChar() == 0xff) {
        getImageParams2(bitsPerComponent, csMode);
        lookAhead->close();
        return;
    }
    bool haveBPC = false, haveCS = false;
    int csPrec = 0;
    unsigned int boxType, boxLen, dataLen;
    while (readBoxHdr(&boxType, &boxLen, &dataLen)) {
        // The header superbox is entered and not skipped: its child boxes follow at once and are
        // read by this same loop.
        if (boxType == jpxBoxJP2Header) {
            continue;
        }
        unsigned int used = 0;
        if (boxType == jpxBoxImageHeader) {
            // The depth is byte 10, after two 4-byte sizes and the 2-byte component count. It
            // holds the bit count less one, with the sign in the top bit, so 7 means 8 bits.
            unsigned int bytes[14];
            bool ok = true;
            for (int i = 0; i < 14 && ok; ++i) {
                ok = readUByte(&bytes[i]);
            }
            if (!ok) {
                break;
            }
            used = 14;
            // 255 says the depths vary by component: the bpcc box or the
            // codestream tells them, and the first component's is reported
            if (bytes[10] != 255) {
                *bitsPerComponent = (int)(bytes[10] & 0x7f) + 1;
                haveBPC = true;
            }
        } else if (boxType == jpxBoxColorSpec) {
            int method, prec, approx;
            if (!readByte(&method) || !readByte(&prec) || !readByte(&approx)) {
                break;
            }
            used = 3;
            if (method == 1) {
                unsigned int cs;
                if (!readULong(&cs)) {
                    break;
                }
                used = 7;
                StreamColorSpaceMode mode = streamColorSpaceNone;
                if (cs == 0 || cs == 17) {
                    mode = streamColorSpaceGray;
                } else if (cs == 12) {
                    mode = streamColorSpaceCMYK;
                } else if (cs == 16 || cs == 20 || cs == 21) {
                    mode = streamColorSpaceRGB;
                }
                // Colour spaces without a counterpart among the three modes do not take part in
                // the choice, so a supported box of lower precedence can still win over them.
                if (mode != streamColorSpaceNone && (!haveCS || prec > csPrec)) {
                    *csMode = mode;
                    csPrec = prec;
                    haveCS = true;
                }
            }
        } else if (boxType == jpxBoxCodestream) {
            // If either value is missing, the codestream is asked. SIZ then sets the depth, and
            // the mode when it has one, three or four components, replacing what the boxes gave.
            // The search ends at the codestream in either case.
            if (!haveBPC || !haveCS) {
                getImageParams2(bitsPerComponent, csMode);
            }
            break;
        }
        // used counts what the branches above took, so this skip lands on the next header. A box
        // that runs to the end of the data has no successor.
        if (boxLen == 0) {
            break;
        }
        if (dataLen > used && !skipBytes(dataLen - used)) {
            break;
        }
    }
    lookAhead->close();
}

void JPXStream::getImageParams2(int *bitsPerComponent, StreamColorSpaceMode *csMode) {
    int segType;
    unsigned int segLen;
    // Scans the main header for SIZ and stops at the first tile-part or at EOC. From SIZ it needs
    // the component count and the first component's depth byte; the eight 4-byte fields between,
    // the grid, image and tile sizes and offsets, are read only to pass them.
    while (readMarkerHdr(&segType, &segLen)) {
        if (segType == jpxSIZ) {
            unsigned int rsiz, v, csiz, ssiz;
            if (!readUWord(&rsiz)) {
                return;
            }
            for (int i = 0; i < 8; ++i) {
                if (!readULong(&v)) {
                    return;
                }
            }
            if (!readUWord(&csiz) || !readUByte(&ssiz)) {
                return;
            }
            *bitsPerComponent = (int)(ssiz & 0x7f) + 1;
            // The component count is the only hint at a colour space here. Any other count, such
            // as 2, leaves the caller's mode as it was.
            if (csiz == 1) {
                *csMode = streamColorSpaceGray;
            } else if (csiz == 3) {
                *csMode = streamColorSpaceRGB;
            } else if (csiz == 4) {
                *csMode = streamColorSpaceCMYK;
            }
            return;
        }
        if (segType == jpxSOT || segType == jpxEOC) {
            return;
        }
        if (segLen > 2 && !skipBytes(segLen - 2)) {
            return;
        }
    }
}

//------------------------------------------------------------------------
// budget
//------------------------------------------------------------------------

int JPXStream::fitsBudget(unsigned long long count, unsigned long long itemSize) {
    // The count must fit an int because gmallocn takes one. The limit is compared by division,
    // since count * itemSize could wrap: with 100 bytes allowed, 40 reserved and items of 8 bytes,
    // 60 / 8 = 7 items still fit. itemSize must not be zero.
    if (count > (unsigned long long)INT_MAX) {
        return false;
    }
    unsigned long long limit = (unsigned long long)DecoderLimits::maxBytesPerDecoder;
    return bytesReserved <= limit && count <= (limit - bytesReserved) / itemSize;
}

// Checks and charges in one step, for memory about to be allocated. reserveCheck only asks: it
// serves sums worked out in advance, whose parts are charged later when they are allocated.
int JPXStream::reserveBytes(unsigned long long count, unsigned long long itemSize) {
    if (!fitsBudget(count, itemSize)) {
        reports.report(errSyntaxError, errPos(), "JPX image exceeds the memory limit");
        return false;
    }
    bytesReserved += count * itemSize;
    return true;
}

int JPXStream::reserveCheck(unsigned long long count, unsigned long long itemSize) {
    if (!fitsBudget(count, itemSize)) {
        reports.report(errSyntaxError, errPos(), "JPX image exceeds the memory limit");
        return false;
    }
    return true;
}

// Must be given the same count and item size as the charge it undoes. The result is held at zero,
// because bytesReserved is unsigned and would otherwise wrap to a huge value that fails every
// later check.
void JPXStream::releaseBytes(unsigned long long count, unsigned long long itemSize) {
    unsigned long long n = count * itemSize;
    bytesReserved = n < bytesReserved ? bytesReserved - n : 0;
}

//------------------------------------------------------------------------
// codestream: main header
//------------------------------------------------------------------------

int JPXStream::readMarkerHdr(int *segType, unsigned int *segLen) {
    // Searches for 0xff, passes further 0xff fill bytes and takes the next byte as the code; 0xff
    // 0x00 is no marker and the search goes on. The bytes ff ff 52 thus give COD. Bytes before the
    // first 0xff are dropped without a report.
    unsigned int c;
    do {
        do {
            if (!readUByte(&c)) {
                return false;
            }
        } while (c != 0xff);
        do {
            if (!readUByte(&c)) {
                return false;
            }
        } while (c == 0xff);
    } while (c == 0x00);
    *segType = (int)c;
    // These markers have no length field, so nothing more may be read. For the others segLen
    // includes its own two bytes, which leaves segLen - 2 for the body.
    if ((c >= 0x30 && c <= 0x3f) || c == jpxSOC || c == jpxEPH || c == jpxSOD || c == jpxEOC) {
        *segLen = 0;
        return true;
    }
    return readUWord(segLen);
}

// Skips what a segment reader left of the segment's body; readers that
// read less than the segment holds keep the marker scan in step.
int JPXStream::finishSegment(unsigned int segLen, unsigned long long bodyStart) {
    // bodyStart has to be taken right after readMarkerHdr, when the length field is already
    // consumed. With segLen 12 the body is 10 bytes; if the reader used 9, one is skipped. A
    // segment passed by skipSegment shows as fully used, since skipBytes counts too.
    unsigned long long used = bytesRead - bodyStart;
    if (segLen > 2 && used < segLen - 2) {
        return skipBytes((unsigned int)(segLen - 2 - used));
    }
    return true;
}

int JPXStream::skipSegment(unsigned int segLen, const char *message) {
    if (segLen > 2 && !skipBytes(segLen - 2)) {
        reports.report(errSyntaxError, errPos(), message);
        return false;
    }
    return true;
}

// The order of the main header: a segment that needs (or must not follow)
// an earlier one.
enum { jpxSeenSIZ = 1, jpxSeenCOD = 2, jpxSeenQCD = 4 };
// A row is violated when having seen the named segment differs from what is needed. A COC after
// only SIZ gives (1 & 2) != 0, which is false while true is needed, so its message is reported.
// SOT has three rows and must pass them all, which guarantees that tiles, coding style and
// quantisation exist before the first tile-part.
static const struct {
    int segType;
    int seen;
    bool needed;  // false: the segment must not have been seen
    const char *message;
} jpxMainHeaderOrder[] = {
    {jpxSIZ, jpxSeenSIZ, false, "Duplicate SIZ marker segment in JPX stream"},
    {jpxCOD, jpxSeenSIZ, true, "JPX COD marker segment before SIZ segment"},
    {jpxCOC, jpxSeenCOD, true, "JPX COC marker segment before COD segment"},
    {jpxQCD, jpxSeenSIZ, true, "JPX QCD marker segment before SIZ segment"},
    {jpxQCC, jpxSeenQCD, true, "JPX QCC marker segment before QCD segment"},
    {jpxSOT, jpxSeenSIZ, true, "Missing SIZ marker segment in JPX stream"},
    {jpxSOT, jpxSeenCOD, true, "Missing COD marker segment in JPX stream"},
    {jpxSOT, jpxSeenQCD, true, "Missing QCD marker segment in JPX stream"},
};

// Segments skipped in the main header or a tile-part header, with the note
// of those that hold features this decoder leaves out.
struct JPXSkippedSegment {
    int segType;
    const char *note;  // unimplemented feature, or null
    const char *message;
};
static const JPXSkippedSegment jpxMainHeaderSkipped[] = {
    {jpxRGN, "got a JPX RGN segment", "Error in JPX RGN marker segment"},
    {jpxPOC, "got a JPX POC segment", "Error in JPX POC marker segment"},
    {jpxPPM, "Got a JPX PPM segment", "Error in JPX PPM marker segment"},
    {jpxTLM, nullptr, "Error in JPX TLM marker segment"},
    {jpxPLM, nullptr, "Error in JPX PLM marker segment"},
    {jpxCRG, nullptr, "Error in JPX CRG marker segment"},
    {jpxCOM, nullptr, "Error in JPX COM marker segment"},
};
static const JPXSkippedSegment jpxTilePartSkipped[] = {
    {jpxRGN, "Got a JPX RGN segment", "Error in JPX RGN marker segment"},
    {jpxPOC, "Got a JPX POC segment", "Error in JPX POC marker segment"},
    {jpxPPT, "Got a JPX PPT segment", "Error in JPX PPT marker segment"},
    {jpxPLT, nullptr, "Error in JPX PLT marker segment"},
    {jpxCOM, nullptr, "Error in JPX COM marker segment"},
};

// The table's entry for segType, or null.
template <size_t N>
static const JPXSkippedSegment *findSkipped(const JPXSkippedSegment (&table)[N], int segType) {
    for (const JPXSkippedSegment &e : table) {
        if (e.segType == segType) {
            return &e;
        }
    }
    return nullptr;
}

int JPXStream::skipListed(const JPXSkippedSegment *e, unsigned int segLen) {
    if (e->note) {
        reports.report(errUnimplementedFeature, -1, e->note);
    }
    return skipSegment(segLen, e->message);
}

// Reads main-header segments until the first SOT and hands over to readTileParts there, without
// coming back. Segment readers get a null tile, so their values land in tile 0. A segment that is
// out of order or broken is fatal, while an unknown one is reported and skipped.
int JPXStream::readCodestream(unsigned int /*len*/) {
    int seen = 0;
    int segType;
    unsigned int segLen;
    for (;;) {
        if (!readMarkerHdr(&segType, &segLen)) {
            reports.report(errSyntaxError, errPos(), "Error in JPX codestream");
            return jpxDecodeFatal;
        }
        for (const auto &rule : jpxMainHeaderOrder) {
            if (rule.segType == segType && ((seen & rule.seen) != 0) != rule.needed) {
                reports.report(errSyntaxError, errPos(), rule.message);
                return jpxDecodeFatal;
            }
        }
        unsigned long long bodyStart = bytesRead;
        const JPXSkippedSegment *skipped = findSkipped(jpxMainHeaderSkipped, segType);
        int ok = true;
        switch (segType) {
            case jpxSOC:
                break;
            case jpxSIZ:
                ok = readSIZ(segLen);
                seen |= jpxSeenSIZ;
                break;
            case jpxCOD:
                ok = readCOD(nullptr);
                seen |= jpxSeenCOD;
                break;
            case jpxCOC:
                ok = readCOC(nullptr);
                break;
            case jpxQCD:
                ok = readQCD(segLen, nullptr);
                seen |= jpxSeenQCD;
                break;
            case jpxQCC:
                ok = readQCC(segLen, nullptr);
                break;
            case jpxSOT:
                // The settings must reach the other tiles before any tile-part is read, because a
                // tile-part header may then override them for its own tile alone.
                return copyMainHeader() ? readTileParts() : jpxDecodeFatal;
            default:
                if (skipped) {
                    ok = skipListed(skipped, segLen);
                } else {
                    reports.report(errSyntaxError, errPos(),
                                   "Unknown marker segment {0:02x} in JPX stream", segType);
                    skipSegment(segLen, "Error in JPX codestream");
                }
                break;
        }
        if (!ok) {
            return jpxDecodeFatal;
        }
        // The result is not needed: if the data ended inside the segment, the next readMarkerHdr
        // fails and reports it.
        finishSegment(segLen, bodyStart);
    }
}

int JPXStream::readSIZ(unsigned int /*segLen*/) {
    unsigned int rsiz;
    if (!readUWord(&rsiz) || !readULong(&gridWidth) || !readULong(&gridHeight) ||
        !readULong(&imageX0) || !readULong(&imageY0) || !readULong(&tileWidth) ||
        !readULong(&tileHeight) || !readULong(&tileX0) || !readULong(&tileY0) ||
        !readUWord(&nComps)) {
        reports.report(errSyntaxError, errPos(), "Error in JPX SIZ marker segment");
        return false;
    }
    // A wrapped stream has to agree with its image header on the component count, because
    // hdrBitDepths was sized by that header.
    if (haveImageHeader && nComps != hdrNComps) {
        reports.report(errSyntaxError, errPos(),
                       "Different number of components in JPX SIZ marker segment");
        return false;
    }
    // sums in 64 bits: a tile offset plus a tile size may pass 2^32
    if (gridWidth == 0 || gridHeight == 0 || imageX0 >= gridWidth || imageY0 >= gridHeight ||
        tileWidth == 0 || tileHeight == 0 || tileX0 > imageX0 || tileY0 > imageY0 ||
        imageX0 >= (unsigned long long)tileWidth + tileX0 ||
        imageY0 >= (unsigned long long)tileHeight + tileY0 || nComps == 0) {
        reports.report(errSyntaxError, errPos(), "Error in JPX SIZ marker segment");
        return false;
    }
    // Counts partial tiles at the right and bottom edges as whole ones: a grid 1000 wide with
    // tiles of 256 from column 0 gives (1000 + 255) / 256 = 4. The division in the next test keeps
    // the product of both counts within an int, so later loops can multiply them freely.
    unsigned long long xTiles =
        ((unsigned long long)gridWidth - tileX0 + tileWidth - 1) / tileWidth;
    unsigned long long yTiles =
        ((unsigned long long)gridHeight - tileY0 + tileHeight - 1) / tileHeight;
    if (xTiles == 0 || yTiles == 0 || xTiles >= INT_MAX / yTiles) {
        reports.report(errSyntaxError, errPos(), "Bad tile count in JPX SIZ marker segment");
        return false;
    }

    // The components are read before anything is allocated, so that the
    // budget can be checked against what the image will need.
    unsigned char *compInfo = (unsigned char *)gmallocn((int)nComps, 3);
    int ok = true;
    unsigned long long nSamples = 0;
    for (unsigned int c = 0; c < nComps && ok; ++c) {
        unsigned int ssiz, xrsiz, yrsiz;
        // A separation of 0 would divide by zero later on, and a precision above jpxMaxPrec is
        // refused. The first bad component ends the loop, and compInfo is freed on each way out.
        ok = readUByte(&ssiz) && readUByte(&xrsiz) && readUByte(&yrsiz) && xrsiz != 0 &&
             yrsiz != 0 && (ssiz & 0x7f) + 1 <= jpxMaxPrec;
        if (ok) {
            compInfo[3 * c] = (unsigned char)ssiz;
            compInfo[3 * c + 1] = (unsigned char)xrsiz;
            compInfo[3 * c + 2] = (unsigned char)yrsiz;
            // An upper estimate of the component's samples: the left edge is rounded down where
            // the real one is rounded up. For a grid width of 101, separation 2 and imageX0 = 3 it
            // gives 51 - 1 = 50 columns, where 51 - 2 = 49 exist.
            nSamples += (unsigned long long)(ceilDiv(gridWidth, xrsiz) - imageX0 / xrsiz) *
                        (ceilDiv(gridHeight, yrsiz) - imageY0 / yrsiz);
        }
    }
    if (!ok) {
        gfree(compInfo);
        reports.report(errSyntaxError, errPos(), "Error in JPX SIZ marker segment");
        return false;
    }
    unsigned long long nTiles = xTiles * yTiles;
    // The samples are only checked here, not charged. ensureSamples charges them when a
    // tile-component gets its first data, so tiles that stay without data cost little.
    if (!DecoderLimits::pixelsFit(gridWidth - imageX0, gridHeight - imageY0) ||
        !fitsBudget(nSamples, sizeof(int))) {
        gfree(compInfo);
        reports.report(errSyntaxError, errPos(), "JPX image exceeds the memory limit");
        return false;
    }
    // Charges the tile array and the component arrays of all tiles together, by treating a tile
    // with its nComps components as one item.
    if (!reserveBytes(nTiles, sizeof(JPXTile) + (unsigned long long)nComps * sizeof(JPXTileComp))) {
        gfree(compInfo);
        return false;
    }

    nXTiles = (unsigned int)xTiles;
    nYTiles = (unsigned int)yTiles;
    tiles = (JPXTile *)gmallocn((int)nTiles, sizeof(JPXTile));
    memset(tiles, 0, (size_t)nTiles * sizeof(JPXTile));
    // Both levels are zeroed, so a decode that stops at any later point leaves null pointers where
    // nothing was allocated, and freeImage can walk the arrays.
    for (unsigned long long i = 0; i < nTiles; ++i) {
        JPXTile *tile = &tiles[i];
        tile->tileComps = (JPXTileComp *)gmallocn((int)nComps, sizeof(JPXTileComp));
        memset(tile->tileComps, 0, (size_t)nComps * sizeof(JPXTileComp));
        for (unsigned int c = 0; c < nComps; ++c) {
            JPXTileComp *tc = &tile->tileComps[c];
            // The depth byte holds the bit count less one and, in its top bit, the sign: 0x87
            // means 8 bits, signed.
            tc->prec = (compInfo[3 * c] & 0x7fu) + 1;
            tc->sgned = (compInfo[3 * c] & 0x80) != 0;
            tc->hSep = compInfo[3 * c + 1];
            tc->vSep = compInfo[3 * c + 2];
        }
    }
    gfree(compInfo);
    return true;
}

// The tiles a segment sets: its own tile in a tile-part header; in the main
// header (tile null) tile 0, which stands for all tiles until the main
// header ends and copyMainHeader hands its values to the others.  Copying
// once keeps a main header of many segments over many tiles cheap.
JPXTile *JPXStream::segmentTile(JPXTile *tile) {
    return tile ? tile : tiles;
}

// The demand of all further tiles is checked as one sum, because setResLevels and setQuantSteps
// charge the budget without checking it. Tile 0 keeps its own values, so the loop starts at 1; a
// single-tile image makes the sums zero and copies nothing.
int JPXStream::copyMainHeader() {
    unsigned long long nTiles = (unsigned long long)nXTiles * nYTiles;
    unsigned long long levels = 0, steps = 0;
    for (unsigned int c = 0; c < nComps; ++c) {
        levels += tiles[0].tileComps[c].nDecompLevels + 1;
        steps += tiles[0].tileComps[c].nQuantSteps;
    }
    if (!reserveCheck((nTiles - 1) * levels, sizeof(JPXResLevel)) ||
        !reserveCheck((nTiles - 1) * (levels * sizeof(JPXResLevel) + steps * sizeof(unsigned int)),
                      1)) {
        return false;
    }
    for (unsigned long long i = 1; i < nTiles; ++i) {
        JPXTile *tile = &tiles[i];
        tile->progOrder = tiles[0].progOrder;
        tile->nLayers = tiles[0].nLayers;
        tile->multiComp = tiles[0].multiComp;
        for (unsigned int c = 0; c < nComps; ++c) {
            const JPXTileComp *from = &tiles[0].tileComps[c];
            JPXTileComp *to = &tile->tileComps[c];
            // setCodingStyle expects the coded exponents and adds 2 itself, so the stored ones are
            // passed less 2. It also makes new, zeroed levels, which is why the precinct sizes can
            // be copied only after it.
            setCodingStyle(to, from->style, from->nDecompLevels, from->codeBlockW - 2,
                           from->codeBlockH - 2, from->codeBlockStyle, from->transform);
            copyPrecinctSizes(from, to);
            setQuantSteps(to, from->quantStyle, from->quantSteps, from->nQuantSteps);
        }
    }
    return true;
}

// Replaces the level array, since a COC or a tile's own COD may change a number of levels set
// earlier. The old charge is released with the old count before that count is overwritten. The new
// levels have zero precinct sizes until readPrecinctSizes or copyPrecinctSizes fills them, so each
// caller has to go on to one of these.
void JPXStream::setResLevels(JPXTileComp *tc, unsigned int nDecompLevels) {
    if (tc->resLevels) {
        releaseBytes(tc->nDecompLevels + 1, sizeof(JPXResLevel));
        freeResLevels(tc);
    }
    tc->nDecompLevels = nDecompLevels;
    bytesReserved += (unsigned long long)(nDecompLevels + 1) * sizeof(JPXResLevel);
    tc->resLevels = (JPXResLevel *)gmallocn((int)nDecompLevels + 1, sizeof(JPXResLevel));
    memset(tc->resLevels, 0, (size_t)(nDecompLevels + 1) * sizeof(JPXResLevel));
}

int JPXStream::readCodingStyle(unsigned int *nDecompLevels, unsigned int *xcb, unsigned int *ycb,
                               unsigned int *cbStyle, unsigned int *transform) {
    // code blocks hold at most 4096 samples: xcb + ycb <= 8; no decomposition
    // at all (a single LL band) is valid
    return readUByte(nDecompLevels) && readUByte(xcb) && readUByte(ycb) && readUByte(cbStyle) &&
           readUByte(transform) && *nDecompLevels <= 31 && *xcb <= 8 && *ycb <= 8 &&
           *xcb + *ycb <= 8;
}

int JPXStream::readCOD(JPXTile *tile) {
    unsigned int style, progOrder, nLayers, multiComp;
    unsigned int nDecompLevels, xcb, ycb, cbStyle, transform;
    if (!readUByte(&style) || !readUByte(&progOrder) || !readUWord(&nLayers) ||
        !readUByte(&multiComp) ||
        !readCodingStyle(&nDecompLevels, &xcb, &ycb, &cbStyle, &transform) || progOrder > jpxCPRL ||
        nLayers == 0) {
        reports.report(errSyntaxError, errPos(), "Error in JPX COD marker segment");
        return false;
    }
    JPXTile *t = segmentTile(tile);
    // Checked once for all components, because the setResLevels calls below add to the budget
    // without asking.
    if (!reserveCheck((unsigned long long)nComps * (nDecompLevels + 1), sizeof(JPXResLevel))) {
        return false;
    }
    t->progOrder = progOrder;
    t->nLayers = nLayers;
    t->multiComp = multiComp;
    for (unsigned int c = 0; c < nComps; ++c) {
        setCodingStyle(&t->tileComps[c], style, nDecompLevels, xcb, ycb, cbStyle, transform);
    }
    // The precinct bytes occur once in the segment, so they are read into component 0 and copied
    // to the others, which have just been given the same number of levels.
    JPXTileComp *tc0 = &t->tileComps[0];
    if (!readPrecinctSizes(tc0, style & 1)) {
        return false;
    }
    for (unsigned int c = 1; c < nComps; ++c) {
        copyPrecinctSizes(tc0, &t->tileComps[c]);
    }
    return true;
}

void JPXStream::setCodingStyle(JPXTileComp *tc, unsigned int style, unsigned int nDecompLevels,
                               unsigned int xcb, unsigned int ycb, unsigned int cbStyle,
                               unsigned int transform) {
    // Block sizes are coded as exponents less 2: xcb = 4 is stored as 6 and means 64 samples.
    // readCodingStyle has limited the coded values to 8, so a side is 4 to 1024 samples long.
    tc->style = style;
    tc->codeBlockW = xcb + 2;
    tc->codeBlockH = ycb + 2;
    tc->codeBlockStyle = cbStyle;
    tc->transform = transform;
    setResLevels(tc, nDecompLevels);
}

// The index is one byte wide up to 256 components and two bytes beyond. readQCC's headerBytes
// follows the same rule and has to change together with it.
int JPXStream::readCompIndex(unsigned int *comp) {
    return nComps > 256 ? readUWord(comp) : readUByte(comp);
}

// Overrides the coding style of one component. The index is checked before it is used, and the new
// level array replaces the one COD made, so the precinct sizes must be read again for it.
int JPXStream::readCOC(JPXTile *tile) {
    unsigned int comp, style;
    unsigned int nDecompLevels, xcb, ycb, cbStyle, transform;
    if (!readCompIndex(&comp) || comp >= nComps || !readUByte(&style) ||
        !readCodingStyle(&nDecompLevels, &xcb, &ycb, &cbStyle, &transform)) {
        reports.report(errSyntaxError, errPos(), "Error in JPX COC marker segment");
        return false;
    }
    JPXTileComp *tc = &segmentTile(tile)->tileComps[comp];
    // only the precinct bit of Scoc: SOP and EPH stay the COD's
    setCodingStyle(tc, (tc->style & ~1u) | (style & 1), nDecompLevels, xcb, ycb, cbStyle,
                   transform);
    return readPrecinctSizes(tc, style & 1);
}

int JPXStream::readPrecinctSizes(JPXTileComp *tc, int given) {
    for (unsigned int r = 0; r <= tc->nDecompLevels; ++r) {
        JPXResLevel *rl = &tc->resLevels[r];
        // Without explicit sizes the precincts take the largest exponent, 15, which is 32768
        // samples a side.
        if (!given) {
            rl->precinctWidth = rl->precinctHeight = 15;
            continue;
        }
        unsigned int b;
        if (!readUByte(&b)) {
            reports.report(errSyntaxError, errPos(), "Error in JPX COD marker segment");
            return false;
        }
        // One byte holds both exponents, the width in the low half: 0x87 means a width of 2^7 and
        // a height of 2^8.
        rl->precinctWidth = b & 0x0f;
        rl->precinctHeight = (b >> 4) & 0x0f;
        // Above level 0 the subbands are half the level's size, and the geometry code subtracts 1
        // from these exponents. A zero would wrap to a huge unsigned number there.
        if (r > 0 && (rl->precinctWidth == 0 || rl->precinctHeight == 0)) {
            reports.report(errSyntaxError, errPos(),
                           "Invalid precinct size in JPX COD marker segment");
            return false;
        }
    }
    return true;
}

void JPXStream::copyPrecinctSizes(const JPXTileComp *from, JPXTileComp *to) {
    if (from == to) {
        return;
    }
    // Bounded by both level counts, so neither array is overrun should they differ; further levels
    // of the target would keep their values.
    for (unsigned int r = 0; r <= to->nDecompLevels && r <= from->nDecompLevels; ++r) {
        to->resLevels[r].precinctWidth = from->resLevels[r].precinctWidth;
        to->resLevels[r].precinctHeight = from->resLevels[r].precinctHeight;
    }
}

// Reads the quantisation style and values of a QCD (headerBytes 3) or QCC
// segment; values beyond those any subband can use are read and dropped.
int JPXStream::readQuantValues(unsigned int segLen, unsigned int headerBytes,
                               unsigned int *quantStyle, unsigned int *values,
                               unsigned int *nValues) {
    // The low 5 bits choose the coding. Style 0 has one byte per subband and style 2 two bytes,
    // with the count taken from the segment length; style 1 has a single value from which the rest
    // derive. A QCD of length 19 in style 0 holds 19 - 3 = 16 values, enough for five
    // decompositions.
    if (!readUByte(quantStyle)) {
        return false;
    }
    unsigned int n, width;
    switch (*quantStyle & 0x1f) {
        case 0:
            if (segLen < headerBytes + 1) {
                return false;
            }
            n = segLen - headerBytes;
            width = 1;
            break;
        case 1:
            n = 1;
            width = 2;
            break;
        case 2:
            if (segLen < headerBytes + 2) {
                return false;
            }
            n = (segLen - headerBytes) / 2;
            width = 2;
            break;
        default:
            return false;
    }
    *nValues = std::min(n, jpxMaxQuantSteps);
    // All n values are read, so the stream moves past them, but only the first nValues are stored:
    // the callers' arrays have jpxMaxQuantSteps entries.
    for (unsigned int i = 0; i < n; ++i) {
        unsigned int v;
        if (!(width == 1 ? readUByte(&v) : readUWord(&v))) {
            return false;
        }
        if (i < *nValues) {
            values[i] = v;
        }
    }
    return true;
}

void JPXStream::setQuantSteps(JPXTileComp *tc, unsigned int quantStyle, const unsigned int *values,
                              unsigned int nValues) {
    // A later QCD, QCC or tile header may replace earlier steps, so the old array is freed and its
    // charge returned with its old count. The tile-component gets its own copy, because values is
    // a local array in the segment readers.
    if (tc->quantSteps) {
        releaseBytes(tc->nQuantSteps, sizeof(unsigned int));
        gfree(tc->quantSteps);
    }
    bytesReserved += (unsigned long long)nValues * sizeof(unsigned int);
    tc->quantStyle = quantStyle;
    tc->nQuantSteps = nValues;
    tc->quantSteps = (unsigned int *)gmallocn((int)nValues, sizeof(unsigned int));
    memcpy(tc->quantSteps, values, nValues * sizeof(unsigned int));
}

int JPXStream::readQCD(unsigned int segLen, JPXTile *tile) {
    unsigned int quantStyle, values[jpxMaxQuantSteps], nValues;
    if (!readQuantValues(segLen, 3, &quantStyle, values, &nValues)) {
        reports.report(errSyntaxError, errPos(), "Error in JPX QCD marker segment");
        return false;
    }
    JPXTile *t = segmentTile(tile);
    for (unsigned int c = 0; c < nComps; ++c) {
        setQuantSteps(&t->tileComps[c], quantStyle, values, nValues);
    }
    return true;
}

int JPXStream::readQCC(unsigned int segLen, JPXTile *tile) {
    unsigned int comp, quantStyle, values[jpxMaxQuantSteps], nValues;
    // The fixed part before the values is the 2-byte length, the component index of one or two
    // bytes, and the style byte: 4 or 5 in all, where QCD has 3.
    unsigned int headerBytes = nComps > 256 ? 5 : 4;
    if (!readCompIndex(&comp) || comp >= nComps ||
        !readQuantValues(segLen, headerBytes, &quantStyle, values, &nValues)) {
        reports.report(errSyntaxError, errPos(), "Error in JPX QCC marker segment");
        return false;
    }
    setQuantSteps(&segmentTile(tile)->tileComps[comp], quantStyle, values, nValues);
    return true;
}

//------------------------------------------------------------------------
// codestream: tile-parts
//------------------------------------------------------------------------

int JPXStream::readTileParts() {
    int result = jpxDecodeOk;
    int lastMarker = -1;
    for (;;) {
        if (!readTilePart()) {
            result = jpxDecodeWithErrors;
            break;
        }
        unsigned int segLen;
        if (!readMarkerHdr(&lastMarker, &segLen)) {
            reports.report(errSyntaxError, errPos(), "Error in JPX codestream");
            result = jpxDecodeWithErrors;
            lastMarker = -1;
            break;
        }
        if (lastMarker != jpxSOT) {
            break;
        }
    }
    if (lastMarker != jpxEOC) {
        reports.report(errSyntaxError, errPos(), "Missing EOC marker in JPX codestream");
        result = jpxDecodeWithErrors;
    }
    return reconstructTiles() ? result : jpxDecodeFatal;
}

int JPXStream::reconstructTiles() {
    // Runs once after all the tile-parts, since a tile's packets can be spread over several of
    // them. A tile whose first part never built it has no geometry and makes the whole image
    // fatal. The components are transformed one by one before inverseMultiCompAndDC gets the tile
    // as a whole.
    for (unsigned int i = 0; i < nXTiles * nYTiles; ++i) {
        JPXTile *tile = &tiles[i];
        if (!tile->init) {
            reports.report(errSyntaxError, errPos(), "Uninitialized tile in JPX codestream");
            return false;
        }
        for (unsigned int c = 0; c < nComps; ++c) {
            inverseTransform(&tile->tileComps[c]);
        }
        if (!inverseMultiCompAndDC(tile)) {
            return false;
        }
    }
    return true;
}

int JPXStream::readTilePart() {
    unsigned int tileIdx, tilePartLen, tilePartIdx, nTileParts;
    if (!readUWord(&tileIdx) || !readULong(&tilePartLen) || !readUByte(&tilePartIdx) ||
        !readUByte(&nTileParts)) {
        reports.report(errSyntaxError, errPos(), "Error in JPX SOT marker segment");
        return false;
    }
    // SOT (12 bytes) and SOD (2) are part of every tile-part; 0 runs to the
    // end of the codestream
    int tilePartToEOC = tilePartLen == 0;
    if (!tilePartToEOC && tilePartLen < 14) {
        reports.report(errSyntaxError, errPos(),
                       "Invalid tile-part length in JPX SOT marker segment");
        return false;
    }
    // Parts of a tile must arrive in order. The last test refuses a part 0 for a tile already
    // built and a later part for one that is not: the two sides are equal exactly in these two
    // cases.
    if (tileIdx >= nXTiles * nYTiles || tilePartIdx != tiles[tileIdx].nextTilePart ||
        (tilePartIdx == 0) == (tiles[tileIdx].init != 0)) {
        reports.report(errSyntaxError, errPos(), "Weird tile-part header in JPX stream");
        return false;
    }
    JPXTile *tile = &tiles[tileIdx];
    ++tile->nextTilePart;
    // The 12 bytes of SOT are already read. For a length of 100 this leaves 88; a QCD of segLen 5
    // takes 2 + 5 = 7 and SOD takes 2, so 79 bytes of packets remain. With length 0 the unsigned
    // value wraps to nearly 2^32 and acts as an open limit for the packet reader.
    unsigned int remaining = tilePartLen - 12;

    for (;;) {
        int segType;
        unsigned int segLen;
        if (!readMarkerHdr(&segType, &segLen)) {
            reports.report(errSyntaxError, errPos(), "Error in JPX tile-part codestream");
            return false;
        }
        if (!tilePartToEOC && 2 + segLen > remaining) {
            reports.report(errSyntaxError, errPos(),
                           "Invalid tile-part length in JPX SOT marker segment");
            return false;
        }
        remaining -= 2 + segLen;
        if (segType == jpxSOD) {
            break;
        }
        unsigned long long bodyStart = bytesRead;
        if (!readTilePartSegment(tile, tilePartIdx, segType, segLen)) {
            return false;
        }
        finishSegment(segLen, bodyStart);
    }

    // Checked after the whole header, because its segments may change the number of levels and the
    // steps in either order. Style 1 needs one value, the others one per subband: 3 * 5 + 1 = 16
    // for five decompositions.
    for (unsigned int c = 0; c < nComps; ++c) {
        JPXTileComp *tc = &tile->tileComps[c];
        unsigned int style = tc->quantStyle & 0x1f;
        unsigned int needed = style == 1 ? 1 : 3 * tc->nDecompLevels + 1;
        if (tc->nQuantSteps < needed) {
            reports.report(errSyntaxError, errPos(), "Too few quant steps in JPX tile part");
            return false;
        }
    }
    // Only the first part builds the tile, once its header has settled the coding parameters. init
    // is set after success, so a tile that failed to build counts as uninitialised in
    // reconstructTiles.
    if (tilePartIdx == 0) {
        if (!buildTile(tileIdx)) {
            return false;
        }
        tile->init = true;
    }
    return readTilePartData(tileIdx, remaining, tilePartToEOC);
}

int JPXStream::readTilePartSegment(JPXTile *tile, unsigned int tilePartIdx, int segType,
                                   unsigned int segLen) {
    static const struct {
        int segType;
        const char *message;
    } extraneous[] = {
        {jpxCOD, "Extraneous JPX COD marker segment"},
        {jpxCOC, "Extraneous JPX COC marker segment"},
        {jpxQCD, "Extraneous JPX QCD marker segment"},
        {jpxQCC, "Extraneous JPX QCC marker segment"},
        {jpxRGN, "Extraneous JPX RGN marker segment"},
    };
    // From the second part on the tile's precincts and code blocks exist, and a new coding style
    // would free them in setResLevels while packets still refer to them. Such segments are
    // therefore errors. This test comes before the skip list, which would let an RGN pass.
    if (tilePartIdx != 0) {
        for (const auto &e : extraneous) {
            if (e.segType == segType) {
                reports.report(errSyntaxError, errPos(), e.message);
                return false;
            }
        }
    }
    if (const JPXSkippedSegment *skipped = findSkipped(jpxTilePartSkipped, segType)) {
        return skipListed(skipped, segLen);
    }
    switch (segType) {
        case jpxCOD:
            return readCOD(tile);
        case jpxCOC:
            return readCOC(tile);
        case jpxQCD:
            return readQCD(segLen, tile);
        case jpxQCC:
            return readQCC(segLen, tile);
        default:
            reports.report(errSyntaxError, errPos(),
                           "Unknown marker segment {0:02x} in JPX tile-part stream", segType);
            return skipSegment(segLen, "Error in JPX tile-part codestream");
    }
}

//------------------------------------------------------------------------
// tile geometry
//------------------------------------------------------------------------

// What the allocator really takes for a block of n bytes: its header and
// the rounding to 16 bytes, at least 32.  Images of millions of tiny
// precincts are made of such small blocks, and counting only what was asked
// for would let them pass the budget by half as much again.
static unsigned long long allocationBytes(unsigned long long n) {
    // For 20 bytes the sum 20 + 23 = 43 rounds down to 32, for 40 bytes 63 rounds down to 48. Zero
    // bytes cost nothing because allocZeroed makes no allocation for them.
    return n == 0 ? 0 : std::max<unsigned long long>(32, (n + 8 + 15) & ~15ULL);
}

// Allocates count items of itemSize bytes, zeroed, within the budget.
void *JPXStream::allocZeroed(unsigned long long count, unsigned long long itemSize) {
    // Two tests are needed: the first keeps the item count within an int and the plain product
    // within the budget, the second charges the real cost including the allocator's share.
    if (!reserveCheck(count, itemSize) || !reserveBytes(allocationBytes(count * itemSize), 1)) {
        return nullptr;
    }
    // Null is returned for an empty request as well as for a refusal, so a caller that may ask for
    // nothing has to look at its count before treating null as an error.
    if (count == 0) {
        return nullptr;
    }
    void *p = gmallocn((int)count, (int)itemSize);
    memset(p, 0, (size_t)(count * itemSize));
    return p;
}

// The tile's geometry comes first and its structures are reckoned from it
// against the budget before any of them is allocated; the samples wait for
// the first code-block data (ensureSamples).
int JPXStream::buildTile(unsigned int tileIdx) {
    JPXTile *tile = &tiles[tileIdx];
    // Tile indexes run along rows. The column and row are held in 64 bits so that their products
    // with the tile size do not wrap. Tile 3 of a grid 1000 wide with tiles of 256 from column 0
    // spans 768 to min(1024, 1000) = 1000.
    unsigned long long tx = tileIdx % nXTiles, ty = tileIdx / nXTiles;
    tile->x0 = (unsigned int)std::max<unsigned long long>(tileX0 + tx * tileWidth, imageX0);
    tile->y0 = (unsigned int)std::max<unsigned long long>(tileY0 + ty * tileHeight, imageY0);
    tile->x1 = (unsigned int)std::min<unsigned long long>(tileX0 + (tx + 1) * tileWidth, gridWidth);
    tile->y1 =
        (unsigned int)std::min<unsigned long long>(tileY0 + (ty + 1) * tileHeight, gridHeight);
    tile->comp = tile->res = tile->precinct = tile->layer = 0;
    tile->done = false;
    tile->maxNDecompLevels = 0;
    tile->maxNPrecincts = 0;
    tile->packetPosIdx = 0;
    tile->nCodeBlocks = 0;
    tile->blockVisits = 0;
    unsigned long long bytes = 0;
    // First pass, geometry only: component rectangles come first, since those of the levels derive
    // from them. The estimated bytes are added up over all levels and checked once. The second
    // pass allocates, and allocZeroed does the charging there.
    for (unsigned int c = 0; c < nComps; ++c) {
        JPXTileComp *tc = &tile->tileComps[c];
        if (!setTileCompGeometry(tile, tc)) {
            return false;
        }
        for (unsigned int r = 0; r <= tc->nDecompLevels; ++r) {
            setResLevelGeometry(tc, r);
            bytes += resLevelStructureBytes(&tc->resLevels[r], r);
        }
    }
    if (!reserveCheck(bytes, 1)) {
        return false;
    }
    for (unsigned int c = 0; c < nComps; ++c) {
        JPXTileComp *tc = &tile->tileComps[c];
        for (unsigned int r = 0; r <= tc->nDecompLevels; ++r) {
            if (!buildResLevel(tile, tc, r)) {
                return false;
            }
        }
    }
    return buildPacketPositions(tile);
}

int JPXStream::setTileCompGeometry(JPXTile *tile, JPXTileComp *tc) {
    tile->maxNDecompLevels = std::max(tile->maxNDecompLevels, tc->nDecompLevels);
    // Both edges are rounded up, so neighbouring tiles share no sample and leave none out. A
    // narrow tile can end up without any: columns 5 to 6 with hSep = 4 give ceil(5 / 4) = ceil(6 /
    // 4) = 2, a width of 0, which is valid.
    tc->x0 = ceilDiv(tile->x0, tc->hSep);
    tc->y0 = ceilDiv(tile->y0, tc->vSep);
    tc->x1 = ceilDiv(tile->x1, tc->hSep);
    tc->y1 = ceilDiv(tile->y1, tc->vSep);
    tc->w = tc->x1 - tc->x0;
    tc->h = tc->y1 - tc->y0;
    tc->nSamples = 0;
    if (tc->w != 0 && tc->h != 0) {
        // Keeps the number of samples within an int. The division is safe because h is not zero
        // here.
        if (INT_MAX / tc->h < tc->w) {
            reports.report(errSyntaxError, errPos(),
                           "Invalid tile size or sample separation in JPX stream");
            return false;
        }
        tc->nSamples = (unsigned long long)tc->w * tc->h;
    }
    return true;
}

// The level's rectangle, its subbands' rectangles and its precinct grid.
void JPXStream::setResLevelGeometry(JPXTileComp *tc, unsigned int r) {
    JPXResLevel *rl = &tc->resLevels[r];
    // s is the number of halvings between the full size and this level: 0 at the highest level. A
    // component 1000 wide with five decompositions is ceil(1000 / 32) = 32 wide at level 0.
    unsigned int s = tc->nDecompLevels - r;
    rl->x0 = (unsigned int)ceilShift(tc->x0, s);
    rl->y0 = (unsigned int)ceilShift(tc->y0, s);
    rl->x1 = (unsigned int)ceilShift(tc->x1, s);
    rl->y1 = (unsigned int)ceilShift(tc->y1, s);

    // precinct exponents in subband coordinates
    unsigned int pw = r == 0 ? rl->precinctWidth : rl->precinctWidth - 1;
    unsigned int ph = r == 0 ? rl->precinctHeight : rl->precinctHeight - 1;
    // A code block may not cross a precinct edge, so its exponents are cut down to those of the
    // precinct. The subtraction above cannot wrap, as readPrecinctSizes refuses zero exponents for
    // levels above 0.
    rl->cbWidthExp = std::min(pw, tc->codeBlockW);
    rl->cbHeightExp = std::min(ph, tc->codeBlockH);
    rl->cbWidth = 1u << rl->cbWidthExp;
    rl->cbHeight = 1u << rl->cbHeightExp;

    // Level 0 is the low-pass band alone and shares the level's rectangle. On higher levels even
    // positions go to the low-pass half and odd ones to the high-pass half, so low edges round up
    // and high edges round down: columns 0 to 5 split into 3 low and 2 high.
    if (r == 0) {
        rl->bx0[0] = rl->x0;
        rl->by0[0] = rl->y0;
        rl->bx1[0] = rl->x1;
        rl->by1[0] = rl->y1;
        rl->empty = rl->x0 >= rl->x1 || rl->y0 >= rl->y1;
    } else {
        // HL: high-pass columns, low-pass rows; LH the other way; HH both
        rl->bx0[0] = rl->x0 >> 1;
        rl->bx1[0] = rl->x1 >> 1;
        rl->by0[0] = (rl->y0 + 1) >> 1;
        rl->by1[0] = (rl->y1 + 1) >> 1;
        rl->bx0[1] = (rl->x0 + 1) >> 1;
        rl->bx1[1] = (rl->x1 + 1) >> 1;
        rl->by0[1] = rl->y0 >> 1;
        rl->by1[1] = rl->y1 >> 1;
        rl->bx0[2] = rl->x0 >> 1;
        rl->bx1[2] = rl->x1 >> 1;
        rl->by0[2] = rl->y0 >> 1;
        rl->by1[2] = rl->y1 >> 1;
        bool noArea = rl->x0 >= rl->x1 || rl->y0 >= rl->y1;
        bool bandArea = false;
        for (int b = 0; b < 3; ++b) {
            bandArea = bandArea || (rl->bx0[b] < rl->bx1[b] && rl->by0[b] < rl->by1[b]);
        }
        rl->empty = noArea && !bandArea;
    }

    rl->nPrecincts = 0;
    rl->nPrecinctCols = rl->nPrecinctRows = 0;
    if (tc->nSamples == 0) {
        // a tile-component without samples has neither precincts nor packets
        rl->empty = true;
        return;
    }
    // The precinct grid is anchored at coordinate 0, not at the tile. With x0 = 300, x1 = 700 and
    // exponent 7 the first column is 300 >> 7 = 2, and ceil(700 / 128) = 6 makes four columns. A
    // level without width can still count one column here, so packet order goes by the empty flag.
    rl->precinctCol0 = rl->x0 >> rl->precinctWidth;
    rl->precinctRow0 = rl->y0 >> rl->precinctHeight;
    rl->nPrecinctCols = (unsigned int)(ceilShift(rl->x1, rl->precinctWidth) - rl->precinctCol0);
    rl->nPrecinctRows = (unsigned int)(ceilShift(rl->y1, rl->precinctHeight) - rl->precinctRow0);
}

// Cells of 2^e that the range [a0, a1) touches.
static unsigned long long cellsOver(unsigned long long a0, unsigned long long a1, unsigned int e) {
    // The range 3 to 9 with cells of 4 touches ceil(9 / 4) - 0 = 3 of them. The empty range needs
    // its own answer, because the formula would give 1 for 3 to 3.
    return a0 < a1 ? ceilShift(a1, e) - (a0 >> e) : 0;
}

// At least what buildResLevel will allocate for the level: the precinct
// and subband arrays, and for every precinct's part of a band its code
// blocks with their two tag trees (a leaf per block at least), each part's
// two blocks with their allocation headers.
unsigned long long JPXStream::resLevelStructureBytes(JPXResLevel *rl, unsigned int r) {
    // Works by arithmetic alone, without a loop over the precincts, so a header that asks for an
    // enormous grid is refused quickly and before anything is allocated.
    unsigned long long nPrecincts = (unsigned long long)rl->nPrecinctCols * rl->nPrecinctRows;
    if (rl->nPrecinctCols == 0 || nPrecincts == 0) {
        return 0;
    }
    unsigned int nSubbands = r == 0 ? 1 : 3;
    unsigned long long bytes = allocationBytes(nPrecincts * sizeof(JPXPrecinct)) +
                               allocationBytes(nPrecincts * nSubbands * sizeof(JPXSubband));
    unsigned int pw = r == 0 ? rl->precinctWidth : rl->precinctWidth - 1;
    unsigned int ph = r == 0 ? rl->precinctHeight : rl->precinctHeight - 1;
    for (unsigned int b = 0; b < nSubbands; ++b) {
        // the band within the precinct grid, in band coordinates
        unsigned long long x0 =
            std::max<unsigned long long>(rl->bx0[b], (unsigned long long)rl->precinctCol0 << pw);
        unsigned long long x1 = std::min<unsigned long long>(
            rl->bx1[b], ((unsigned long long)rl->precinctCol0 + rl->nPrecinctCols) << pw);
        unsigned long long y0 =
            std::max<unsigned long long>(rl->by0[b], (unsigned long long)rl->precinctRow0 << ph);
        unsigned long long y1 = std::min<unsigned long long>(
            rl->by1[b], ((unsigned long long)rl->precinctRow0 + rl->nPrecinctRows) << ph);
        // The same clipping as in buildResLevel, done for the whole band at once. parts is the
        // number of precincts that hold some of the band, and each of them costs two allocations;
        // precincts outside the band cost only their array entries.
        unsigned long long parts = cellsOver(x0, x1, pw) * cellsOver(y0, y1, ph);
        // code-block cells nest in precinct cells
        unsigned long long blocks =
            cellsOver(x0, x1, rl->cbWidthExp) * cellsOver(y0, y1, rl->cbHeightExp);
        bytes += parts * 2 * 16 + blocks * (sizeof(JPXCodeBlock) + 2 * sizeof(JPXTagNode));
    }
    return bytes;
}

int JPXStream::buildResLevel(JPXTile *tile, JPXTileComp *tc, unsigned int r) {
    JPXResLevel *rl = &tc->resLevels[r];
    if (tc->nSamples == 0) {
        return true;
    }
    unsigned int pw = r == 0 ? rl->precinctWidth : rl->precinctWidth - 1;
    unsigned int ph = r == 0 ? rl->precinctHeight : rl->precinctHeight - 1;
    unsigned long long nPrecincts = (unsigned long long)rl->nPrecinctCols * rl->nPrecinctRows;
    if (!reserveCheck(nPrecincts, sizeof(JPXPrecinct))) {
        return false;
    }
    // Stored after the budget check, which also keeps the count within an int, so the narrowing
    // loses nothing.
    rl->nPrecincts = (unsigned int)nPrecincts;
    tile->maxNPrecincts = std::max(tile->maxNPrecincts, rl->nPrecincts);
    if (nPrecincts == 0) {
        return true;
    }
    rl->precincts = (JPXPrecinct *)allocZeroed(nPrecincts, sizeof(JPXPrecinct));
    if (!rl->precincts) {
        return false;
    }

    // where each subband starts in the samples: the level's low-pass part
    // is the top-left nL x mL block
    unsigned int nL = r == 0 ? 0 : rl->bx1[1] - rl->bx0[1];
    unsigned int mL = r == 0 ? 0 : rl->by1[0] - rl->by0[0];
    unsigned int nSubbands = r == 0 ? 1 : 3;
    // One array serves all precincts, and precinct 0 points at its start; freeResLevels depends on
    // that to free it.
    JPXSubband *subbands = (JPXSubband *)allocZeroed(nPrecincts * nSubbands, sizeof(JPXSubband));
    if (!subbands) {
        return false;
    }
    for (unsigned long long p = 0; p < nPrecincts; ++p) {
        rl->precincts[p].subbands = subbands + p * nSubbands;
    }
    for (unsigned int py = 0; py < rl->nPrecinctRows; ++py) {
        for (unsigned int px = 0; px < rl->nPrecinctCols; ++px) {
            JPXPrecinct *pr = &rl->precincts[py * rl->nPrecinctCols + px];
            for (unsigned int b = 0; b < nSubbands; ++b) {
                size_t origin = 0;
                if (r > 0) {
                    // HL lies to the right of the low-pass block, LH below it and HH diagonally.
                    // With nL = mL = 3 the origins are 3, 3 * w and 3 * w + 3. The stride is the
                    // full width of the tile-component at every level, since all levels share one
                    // sample array.
                    origin = (b == 0 || b == 2 ? nL : 0) + (size_t)(b >= 1 ? mL : 0) * tc->w;
                }
                // The precinct's cell in band coordinates is intersected with the band. An empty
                // intersection is passed on and leaves the subband without blocks.
                unsigned long long cellX = (unsigned long long)(rl->precinctCol0 + px) << pw;
                unsigned long long cellY = (unsigned long long)(rl->precinctRow0 + py) << ph;
                unsigned int partX0 = (unsigned int)std::max<unsigned long long>(rl->bx0[b], cellX);
                unsigned int partY0 = (unsigned int)std::max<unsigned long long>(rl->by0[b], cellY);
                unsigned int partX1 =
                    (unsigned int)std::min<unsigned long long>(rl->bx1[b], cellX + (1ULL << pw));
                unsigned int partY1 =
                    (unsigned int)std::min<unsigned long long>(rl->by1[b], cellY + (1ULL << ph));
                if (!buildSubband(tile, tc, rl, b, &pr->subbands[b], partX0, partY0, partX1, partY1,
                                  origin)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The samples, the work line and the touched bytes of a tile-component, at
// its first code-block data: a tile that no packet brings data for costs
// only its structures, however large it claims to be.
int JPXStream::ensureSamples(JPXTileComp *tc) {
    if (tc->data || tc->nSamples == 0) {
        return true;
    }
    // The three allocations depend on each other: one refusal leaves the later ones null, and the
    // single test of touched catches them all. A block's touched byte exists for each of its
    // samples, nTouched in all.
    tc->data = (int *)allocZeroed(tc->nSamples, sizeof(int));
    tc->buf = tc->data
                  ? (int *)allocZeroed((unsigned long long)std::max(tc->w, tc->h) + 8, sizeof(int))
                  : nullptr;
    tc->touched = tc->buf ? (unsigned char *)allocZeroed(tc->nTouched, 1) : nullptr;
    if (!tc->touched) {
        return false;
    }
    // buildSubband could store only offsets, because these arrays did not exist then. They are
    // turned into pointers once, for every block of the tile-component, so blocks that get data in
    // later packets are ready as well.
    for (unsigned int r = 0; r <= tc->nDecompLevels; ++r) {
        JPXResLevel *rl = &tc->resLevels[r];
        unsigned int nSubbands = r == 0 ? 1 : 3;
        for (unsigned int p = 0; rl->precincts && p < rl->nPrecincts; ++p) {
            for (unsigned int b = 0; b < nSubbands; ++b) {
                JPXSubband *sb = &rl->precincts[p].subbands[b];
                for (unsigned int i = 0; sb->codeBlocks && i < sb->nXCBs * sb->nYCBs; ++i) {
                    JPXCodeBlock *cb = &sb->codeBlocks[i];
                    cb->coeffs = tc->data + cb->coeffOffset;
                    cb->touched = tc->touched + cb->touchedOffset;
                }
            }
        }
    }
    return true;
}

int JPXStream::buildSubband(JPXTile *tile, JPXTileComp *tc, JPXResLevel *rl, unsigned int b,
                            JPXSubband *sb, unsigned int partX0, unsigned int partY0,
                            unsigned int partX1, unsigned int partY1, size_t origin) {
    if (partX0 >= partX1 || partY0 >= partY1) {
        // no code block of this band falls in the precinct
        return true;
    }
    // Blocks lie on a grid anchored at 0 like the precincts, so the first and last ones may be cut
    // by the part's edges. The counts are made in 64 bits and checked before they are narrowed.
    unsigned int cbCol0 = partX0 >> rl->cbWidthExp;
    unsigned int cbRow0 = partY0 >> rl->cbHeightExp;
    unsigned long long nX = ceilShift(partX1, rl->cbWidthExp) - cbCol0;
    unsigned long long nY = ceilShift(partY1, rl->cbHeightExp) - cbRow0;
    unsigned long long nCBs = nX * nY;
    if (!reserveCheck(nCBs, sizeof(JPXCodeBlock))) {
        return false;
    }
    sb->nXCBs = (unsigned int)nX;
    sb->nYCBs = (unsigned int)nY;
    tile->nCodeBlocks += nCBs;
    // The tag trees halve the block grid until one node is left, so the top level is the
    // rounded-up base-2 logarithm of the longer side. For 5 by 3 blocks it is 3, and each tree has
    // 15 + 6 + 2 + 1 = 24 nodes.
    unsigned int maxDim = (unsigned int)std::max(nX, nY);
    sb->maxTagLevel = 0;
    while ((1ULL << sb->maxTagLevel) < maxDim) {
        ++sb->maxTagLevel;
    }
    unsigned long long nNodes = 0;
    for (unsigned int l = 0; l <= sb->maxTagLevel; ++l) {
        nNodes += ceilShift(nX, l) * ceilShift(nY, l);
    }
    // both trees in one allocation, the code blocks in another
    sb->inclusion = (JPXTagNode *)allocZeroed(2 * nNodes, sizeof(JPXTagNode));
    if (!sb->inclusion) {
        return false;
    }
    sb->zeroBitPlanes = sb->inclusion + nNodes;
    sb->codeBlocks = (JPXCodeBlock *)allocZeroed(nCBs, sizeof(JPXCodeBlock));
    if (!sb->codeBlocks) {
        return false;
    }
    for (unsigned int cy = 0; cy < sb->nYCBs; ++cy) {
        for (unsigned int cx = 0; cx < sb->nXCBs; ++cx) {
            JPXCodeBlock *cb = &sb->codeBlocks[cy * sb->nXCBs + cx];
            unsigned long long cellX = (unsigned long long)(cbCol0 + cx) << rl->cbWidthExp;
            unsigned long long cellY = (unsigned long long)(cbRow0 + cy) << rl->cbHeightExp;
            // Clipped to the part of the band in this precinct, so border blocks can be smaller
            // than the nominal size, and neighbouring blocks do not overlap.
            cb->x0 = (unsigned int)std::max<unsigned long long>(partX0, cellX);
            cb->y0 = (unsigned int)std::max<unsigned long long>(partY0, cellY);
            cb->x1 = (unsigned int)std::min<unsigned long long>(partX1, cellX + rl->cbWidth);
            cb->y1 = (unsigned int)std::min<unsigned long long>(partY1, cellY + rl->cbHeight);
            // The starting width of the length fields in packet headers. readCodeBlockHeader only
            // ever raises it, and the raised value holds for the block's later packets.
            cb->lBlock = 3;
            cb->nextPass = 2;
            cb->coeffOffset =
                origin + (size_t)(cb->y0 - rl->by0[b]) * tc->w + (cb->x0 - rl->bx0[b]);
            // the blocks' touched bytes lie block after block
            cb->touchedOffset = (size_t)tc->nTouched;
            // Touched bytes are packed without gaps, unlike the coefficients, which keep the row
            // stride of the tile-component. The running total is both the next block's offset and,
            // at the end, the size that ensureSamples allocates.
            tc->nTouched += (unsigned long long)(cb->x1 - cb->x0) * (cb->y1 - cb->y0);
        }
    }
    return true;
}

// Compares up to four keys in turn and the precinct index last. In every order component, level
// and precinct all take part, so two different positions never compare equal, and the result does
// not depend on std::sort being unstable. LRCP and RLCP share their keys; they differ only in when
// nextPacket advances the layer.
static bool positionBefore(unsigned int order, const JPXPacketPos &a, const JPXPacketPos &b) {
    unsigned long long ka[4], kb[4];
    switch (order) {
        case jpxLRCP:
        case jpxRLCP:
            ka[0] = a.res, ka[1] = a.comp, ka[2] = a.precinct, ka[3] = 0;
            kb[0] = b.res, kb[1] = b.comp, kb[2] = b.precinct, kb[3] = 0;
            break;
        case jpxRPCL:
            ka[0] = a.res, ka[1] = a.y, ka[2] = a.x, ka[3] = a.comp;
            kb[0] = b.res, kb[1] = b.y, kb[2] = b.x, kb[3] = b.comp;
            break;
        case jpxPCRL:
            ka[0] = a.y, ka[1] = a.x, ka[2] = a.comp, ka[3] = a.res;
            kb[0] = b.y, kb[1] = b.x, kb[2] = b.comp, kb[3] = b.res;
            break;
        default:  // CPRL
            ka[0] = a.comp, ka[1] = a.y, ka[2] = a.x, ka[3] = a.res;
            kb[0] = b.comp, kb[1] = b.y, kb[2] = b.x, kb[3] = b.res;
            break;
    }
    for (int i = 0; i < 4; ++i) {
        if (ka[i] != kb[i]) {
            return ka[i] < kb[i];
        }
    }
    return a.precinct < b.precinct;
}

// Every packet of the tile in the order its progression reads them, layers
// aside: LRCP and RLCP by level, component and precinct index; RPCL, PCRL
// and CPRL by the point of the reference grid where each precinct starts
// (the tile's corner for precincts that start before it), so components and
// levels whose precinct grids differ interleave by place, not by index.
// Empty levels have no packets.  Walking this list costs one step per
// packet, whatever the precinct counts of the other components.
int JPXStream::buildPacketPositions(JPXTile *tile) {
    // Counts first, so that the list can be allocated in one piece; the second loop skips the same
    // empty levels and fills exactly n entries. With n = 0 the allocation returns null, which is
    // no error.
    unsigned long long n = 0;
    for (unsigned int c = 0; c < nComps; ++c) {
        JPXTileComp *tc = &tile->tileComps[c];
        for (unsigned int r = 0; r <= tc->nDecompLevels; ++r) {
            if (!tc->resLevels[r].empty) {
                n += tc->resLevels[r].nPrecincts;
            }
        }
    }
    tile->packetPos = (JPXPacketPos *)allocZeroed(n, sizeof(JPXPacketPos));
    if (n && !tile->packetPos) {
        return false;
    }
    tile->nPacketPos = (unsigned int)n;
    unsigned int i = 0;
    for (unsigned int c = 0; c < nComps; ++c) {
        JPXTileComp *tc = &tile->tileComps[c];
        for (unsigned int r = 0; r <= tc->nDecompLevels; ++r) {
            JPXResLevel *rl = &tc->resLevels[r];
            if (rl->empty) {
                continue;
            }
            unsigned int s = tc->nDecompLevels - r;
            for (unsigned int p = 0; p < rl->nPrecincts; ++p) {
                // Precincts are numbered along rows, so the remainder gives the column and the
                // quotient the row. Precinct column 3 with width exponent 7, one halving and hSep
                // = 2 starts at ((3 << 7) << 1) * 2 = 1536 on the reference grid.
                unsigned long long px = rl->precinctCol0 + p % rl->nPrecinctCols;
                unsigned long long py = rl->precinctRow0 + p / rl->nPrecinctCols;
                // level coordinates to the reference grid; a precinct start
                // lies below 2^33 at its level, so this stays inside 64 bits
                unsigned long long x = ((px << rl->precinctWidth) << s) * tc->hSep;
                unsigned long long y = ((py << rl->precinctHeight) << s) * tc->vSep;
                JPXPacketPos &pos = tile->packetPos[i++];
                pos.comp = c;
                pos.res = r;
                pos.precinct = p;
                pos.x = std::max<unsigned long long>(x, tile->x0);
                pos.y = std::max<unsigned long long>(y, tile->y0);
            }
        }
    }
    unsigned int order = tile->progOrder;
    std::sort(tile->packetPos, tile->packetPos + n,
              [order](const JPXPacketPos &a, const JPXPacketPos &b) {
                  return positionBefore(order, a, b);
              });
    tile->packetPosIdx = 0;
    tile->layer = 0;
    tile->packetGroupStart = 0;
    // Used by RLCP alone; the sort has put the positions of one level next to each other. A tile
    // without packets is done from the start, and its data is skipped by readTilePartData.
    tile->packetGroupEnd = levelGroupEnd(tile, 0);
    tile->done = n == 0;
    setPacketPosition(tile);
    return true;
}

// RLCP runs through all layers of one resolution level before the next:
// the end of the run of positions at the level of position start.
unsigned int JPXStream::levelGroupEnd(JPXTile *tile, unsigned int start) {
    unsigned int end = start;
    // The bound is tested before the entry is read, so a start at the end of the list returns
    // itself.
    while (end < tile->nPacketPos && tile->packetPos[end].res == tile->packetPos[start].res) {
        ++end;
    }
    return end;
}

void JPXStream::setPacketPosition(JPXTile *tile) {
    // When a tile is done, packetPosIdx may equal the length of the list, so it must not be used
    // as an index.
    if (tile->done) {
        return;
    }
    const JPXPacketPos &pos = tile->packetPos[tile->packetPosIdx];
    tile->comp = pos.comp;
    tile->res = pos.res;
    tile->precinct = pos.precinct;
}

void JPXStream::nextPacket(JPXTile *tile) {
    if (tile->done) {
        return;
    }
    switch (tile->progOrder) {
        case jpxLRCP:
            // LRCP walks the whole list once for each layer; the tile is done when the last
            // layer's walk ends.
            if (++tile->packetPosIdx == tile->nPacketPos) {
                tile->packetPosIdx = 0;
                tile->done = ++tile->layer == tile->nLayers;
            }
            break;
        case jpxRLCP:
            // With two layers and a first level of three positions the walk is 0, 1, 2 for layer
            // 0, then 0, 1, 2 for layer 1, and then the group that starts at 3. The tile is done
            // when the next group would start at the end of the list.
            if (++tile->packetPosIdx == tile->packetGroupEnd) {
                tile->packetPosIdx = tile->packetGroupStart;
                if (++tile->layer == tile->nLayers) {
                    tile->layer = 0;
                    tile->packetPosIdx = tile->packetGroupStart = tile->packetGroupEnd;
                    tile->packetGroupEnd = levelGroupEnd(tile, tile->packetGroupStart);
                    tile->done = tile->packetPosIdx == tile->nPacketPos;
                }
            }
            break;
        default:  // RPCL, PCRL, CPRL: layers innermost
            if (++tile->layer == tile->nLayers) {
                tile->layer = 0;
                tile->done = ++tile->packetPosIdx == tile->nPacketPos;
            }
            break;
    }
    setPacketPosition(tile);
}

//------------------------------------------------------------------------
// packets
//------------------------------------------------------------------------

int JPXStream::readTilePartData(unsigned int tileIdx, unsigned int tilePartLen, int tilePartToEOC) {
    JPXTile *tile = &tiles[tileIdx];
    unsigned int remaining = tilePartLen;
    // The packet position lives in the tile, so the next tile-part goes on where this one stopped.
    // Tile-parts can end only between packets: readPacket refuses one whose data runs past the
    // limit.
    while (!tile->done) {
        if (!tilePartToEOC && remaining == 0) {
            // the tile's next packets come in its next tile-part
            return true;
        }
        if (!readPacket(tile, &remaining, tilePartToEOC)) {
            return false;
        }
        nextPacket(tile);
    }
    // All packets are read but the part is longer than they needed; the rest is skipped so that
    // the next marker is looked for after it.
    if (!tilePartToEOC && remaining > 0 && !skipBytes(remaining)) {
        reports.report(errSyntaxError, errPos(), "Error in JPX stream");
        return false;
    }
    return true;
}

int JPXStream::readPacket(JPXTile *tile, unsigned int *remaining, int /*tilePartToEOC*/) {
    JPXTileComp *tc = &tile->tileComps[tile->comp];
    JPXResLevel *rl = &tc->resLevels[tile->res];
    JPXPrecinct *pr = &rl->precincts[tile->precinct];
    unsigned int nSubbands = tile->res == 0 ? 1 : 3;

    // The bit reader gets the bytes left in the tile-part as its limit, so a damaged header cannot
    // read into the next one. finishBitBuf returns what the header left over.
    startBitBuf(*remaining);
    if (tc->style & 2) {
        skipSOP();
    }
    unsigned int nonEmpty;
    if (!readBits(1, &nonEmpty)) {
        reports.report(errSyntaxError, errPos(), "Error in JPX stream");
        return false;
    }
    for (unsigned int b = 0; b < nSubbands && nonEmpty; ++b) {
        JPXSubband *sb = &pr->subbands[b];
        // Charged before the blocks are visited. The limit grows with the tile's own number of
        // blocks, so large tiles with many layers are not refused while a small tile cannot loop
        // for long.
        tile->blockVisits += (unsigned long long)sb->nXCBs * sb->nYCBs;
        if (tile->blockVisits > jpxMaxIdleBlockVisits + 64 * tile->nCodeBlocks) {
            reports.report(errSyntaxError, errPos(),
                           "JPX packet headers exceed the decoder's work limit");
            return false;
        }
        for (unsigned int cy = 0; cy < sb->nYCBs; ++cy) {
            for (unsigned int cx = 0; cx < sb->nXCBs; ++cx) {
                JPXCodeBlock *cb = &sb->codeBlocks[cy * sb->nXCBs + cx];
                if (!readCodeBlockHeader(tc, sb, cx, cy, cb, tile->layer)) {
                    reports.report(errSyntaxError, errPos(), "Error in JPX stream");
                    return false;
                }
            }
        }
    }
    // The marker follows the header, so it is looked for after the last header bit and before
    // finishBitBuf gives the byte count back.
    if (tc->style & 4) {
        skipEPH();
    }
    *remaining = finishBitBuf();
    // An empty packet has to return here: its blocks were not visited, and their included flags
    // still hold the values of an earlier packet.
    if (!nonEmpty) {
        return true;
    }

    // the data of every included block must lie inside the tile-part
    unsigned long long dataLen = 0;
    bool anyIncluded = false;
    // The lengths are added up before any data is read, so a packet that claims too much is
    // refused before the samples are allocated and before any block takes in data.
    for (unsigned int b = 0; b < nSubbands; ++b) {
        JPXSubband *sb = &pr->subbands[b];
        for (unsigned int i = 0; i < sb->nXCBs * sb->nYCBs; ++i) {
            if (sb->codeBlocks[i].included) {
                anyIncluded = true;
                dataLen += codeBlockDataLen(tc, &sb->codeBlocks[i]);
            }
        }
    }
    if (dataLen > *remaining || dataLen > (unsigned long long)INT_MAX) {
        reports.report(errSyntaxError, errPos(),
                       "JPX packet data runs past the end of its tile-part");
        return false;
    }
    if (anyIncluded && !ensureSamples(tc)) {
        return false;
    }
    for (unsigned int b = 0; b < nSubbands; ++b) {
        JPXSubband *sb = &pr->subbands[b];
        for (unsigned int i = 0; i < sb->nXCBs * sb->nYCBs; ++i) {
            JPXCodeBlock *cb = &sb->codeBlocks[i];
            if (cb->included) {
                readCodeBlockData(tc, rl, pr, sb, tile->res, b, cb);
                // From now on the block's inclusion is a single bit in the header, and its number
                // of zero bit-planes is not read again.
                cb->seen = true;
            }
        }
    }
    *remaining -= (unsigned int)dataLen;
    return true;
}

unsigned long long JPXStream::codeBlockDataLen(JPXTileComp *tc, JPXCodeBlock *cb) {
    // Style bit 4 ends the codeword after every coding pass, so there is one length per pass.
    // Otherwise a single length covers all the passes of this packet.
    if (!(tc->codeBlockStyle & 4)) {
        return cb->segLens[0];
    }
    unsigned long long len = 0;
    for (unsigned int i = 0; i < cb->nCodingPasses; ++i) {
        len += cb->segLens[i];
    }
    return len;
}

// Reads in the order of the packet header: inclusion, zero bit-planes at the first inclusion,
// number of passes, growth of the length width, then the lengths. A block that is not included has
// no further bits, and its old lengths are not to be used.
int JPXStream::readCodeBlockHeader(JPXTileComp *tc, JPXSubband *sb, unsigned int cbX,
                                   unsigned int cbY, JPXCodeBlock *cb, unsigned int layer) {
    int included;
    if (!cb->seen) {
        if (!tagTreeIncluded(sb->inclusion, sb, cbX, cbY, layer, &included)) {
            return false;
        }
    } else {
        unsigned int bit;
        if (!readBits(1, &bit)) {
            return false;
        }
        included = (int)bit;
    }
    cb->included = included;
    if (!included) {
        return true;
    }
    if (!cb->seen && !tagTreeDecode(sb->zeroBitPlanes, sb, cbX, cbY, &cb->nZeroBitPlanes)) {
        return false;
    }
    unsigned int nPasses;
    if (!readCodingPasses(&nPasses)) {
        return false;
    }
    cb->nCodingPasses = nPasses;
    // Each 1 bit widens the length fields by one and a 0 ends the run. The data itself bounds the
    // loop, since readBits fails when the tile-part is used up.
    for (;;) {
        unsigned int bit;
        if (!readBits(1, &bit)) {
            return false;
        }
        if (!bit) {
            break;
        }
        ++cb->lBlock;
    }
    // one codeword segment per pass with termination on each pass, else one
    if (!growSegLens(cb, tc->codeBlockStyle & 4 ? nPasses : 1)) {
        return false;
    }
    if (tc->codeBlockStyle & 4) {
        if (cb->lBlock > 32) {
            return false;
        }
        for (unsigned int i = 0; i < nPasses; ++i) {
            if (!readBits((int)cb->lBlock, &cb->segLens[i])) {
                return false;
            }
        }
        return true;
    }
    // The field is widened by the rounded-down base-2 logarithm of the number of passes. With
    // lBlock = 3 and five passes n goes 5, 2, 1, which adds 2 and makes a 5-bit length.
    unsigned int nBits = cb->lBlock;
    for (unsigned int n = nPasses; n > 1; n >>= 1) {
        ++nBits;
    }
    // a length field wider than 32 bits cannot describe data in a tile-part
    if (nBits > 32) {
        return false;
    }
    return readBits((int)nBits, &cb->segLens[0]);
}

int JPXStream::growSegLens(JPXCodeBlock *cb, unsigned int n) {
    // The array is kept from packet to packet and only grows, so only the difference is charged.
    // Entries beyond the current packet's count are left over from earlier ones.
    if (cb->segLensSize >= n) {
        return true;
    }
    if (!reserveBytes(n - cb->segLensSize, sizeof(unsigned int))) {
        return false;
    }
    cb->segLens = (unsigned int *)greallocn(cb->segLens, (int)n, sizeof(unsigned int));
    cb->segLensSize = n;
    return true;
}

int JPXStream::readCodingPasses(unsigned int *nPasses) {
    // A prefix code in which small counts are short: 0 is 1 pass, 10 is 2, 11 with two more bits
    // gives 3 to 5, then five bits give 6 to 36 and seven bits 37 to 164. An all-ones field leads
    // on to the next longer one. The bits 11 01 thus mean 1 + 3 = 4 passes.
    unsigned int bit, v;
    if (!readBits(1, &bit)) {
        return false;
    }
    if (!bit) {
        *nPasses = 1;
        return true;
    }
    if (!readBits(1, &bit)) {
        return false;
    }
    if (!bit) {
        *nPasses = 2;
        return true;
    }
    if (!readBits(2, &v)) {
        return false;
    }
    if (v < 3) {
        *nPasses = v + 3;
        return true;
    }
    if (!readBits(5, &v)) {
        return false;
    }
    if (v < 31) {
        *nPasses = v + 6;
        return true;
    }
    if (!readBits(7, &v)) {
        return false;
    }
    *nPasses = v + 37;
    return true;
}

// The node of code block (cbX, cbY) at each level, root first.
static unsigned int tagNodeIndex(JPXSubband *sb, unsigned int level, unsigned int levelStart,
                                 unsigned int cbX, unsigned int cbY) {
    // Nodes are stored level by level from the root, row by row within a level, and levelStart is
    // the size of the levels before. With 5 by 3 blocks, block (3, 2) at level 1 is at 3 + 1 + 1 *
    // 3 = 7, since the two coarser levels hold 1 + 2 nodes and level 1 is 3 wide.
    unsigned int levelWidth = (unsigned int)ceilShift(sb->nXCBs, level);
    return levelStart + (cbX >> level) + (cbY >> level) * levelWidth;
}

static unsigned int tagLevelSize(JPXSubband *sb, unsigned int level) {
    return (unsigned int)(ceilShift(sb->nXCBs, level) * ceilShift(sb->nYCBs, level));
}

int JPXStream::tagTreeIncluded(JPXTagNode *tree, JPXSubband *sb, unsigned int cbX, unsigned int cbY,
                               unsigned int threshold, int *included) {
    // Asks only whether the block's value is at most threshold and reads no more bits than that
    // takes. A node's value is a lower bound until known is set; a 0 bit raises it and a 1 bit
    // fixes it. With threshold 1 and a new node the bits 0, 1 fix it at 1, and the walk goes on to
    // the child.
    int parentValue = 0;
    unsigned int levelStart = 0;
    for (int level = (int)sb->maxTagLevel; level >= 0; --level) {
        JPXTagNode *node = &tree[tagNodeIndex(sb, (unsigned int)level, levelStart, cbX, cbY)];
        // A child is never below its parent, so it starts from the parent's value. That is what
        // saves bits for blocks with common ancestors.
        if (!node->known && node->value < parentValue) {
            node->value = parentValue;
        }
        while (!node->known && (unsigned int)node->value <= threshold) {
            unsigned int bit;
            if (!readBits(1, &bit)) {
                return false;
            }
            if (bit) {
                node->known = true;
            } else {
                ++node->value;
            }
        }
        // The bound has passed the threshold, so the block is out for this layer whatever its
        // children hold. The bits for them are not in the stream yet; the state stays in the nodes
        // for the next layer.
        if ((unsigned int)node->value > threshold) {
            *included = false;
            return true;
        }
        parentValue = node->value;
        levelStart += tagLevelSize(sb, (unsigned int)level);
    }
    *included = true;
    return true;
}

int JPXStream::tagTreeDecode(JPXTagNode *tree, JPXSubband *sb, unsigned int cbX, unsigned int cbY,
                             unsigned int *value) {
    // Unlike tagTreeIncluded this reads each node until its value is fixed, as the exact number is
    // wanted. If the root reads 0, 0, 1 it holds 2; a child that then reads 1 holds 2 as well, and
    // the leaf's value is the result.
    int parentValue = 0;
    unsigned int levelStart = 0;
    for (int level = (int)sb->maxTagLevel; level >= 0; --level) {
        JPXTagNode *node = &tree[tagNodeIndex(sb, (unsigned int)level, levelStart, cbX, cbY)];
        if (!node->known && node->value < parentValue) {
            node->value = parentValue;
        }
        while (!node->known) {
            unsigned int bit;
            // The cap ends a long run of zero bits, which would otherwise keep raising the value
            // for as long as the data lasts.
            if (!readBits(1, &bit) || node->value >= jpxMaxTagValue) {
                return false;
            }
            if (bit) {
                node->known = true;
            } else {
                ++node->value;
            }
        }
        parentValue = node->value;
        levelStart += tagLevelSize(sb, (unsigned int)level);
    }
    *value = (unsigned int)parentValue;
    return true;
}

//------------------------------------------------------------------------
// packet-header bit reader
//------------------------------------------------------------------------

void JPXStream::startBitBuf(unsigned int byteCountA) {
    // Must be called before each packet header: bits left from the previous one and its pending
    // stuffed byte would otherwise be read as part of this header.
    bitBuf = 0;
    bitBufLen = 0;
    bitBufSkip = false;
    byteCount = byteCountA;
}

int JPXStream::readBits(int nBits, unsigned int *x) {
    // Wider fields are read in two parts, so that bitBuf never has to hold much: with at most 16
    // bits wanted, 15 or fewer are waiting when a byte is added, which makes 23 at most. A 20-bit
    // field is read as 4 high bits and 16 low ones.
    if (nBits > 16) {
        unsigned int hi, lo;
        if (!readBits(nBits - 16, &hi) || !readBits(16, &lo)) {
            return false;
        }
        *x = (hi << 16) | lo;
        return true;
    }
    while (bitBufLen < nBits) {
        // byteCount is what is left of the tile-part, so a header stops at its end even though the
        // stream goes on.
        if (byteCount == 0) {
            return false;
        }
        int c = lookAhead->getChar();
        if (c == EOF) {
            return false;
        }
        --byteCount;
        // after 0xFF the next byte carries a stuffed 0 in its top bit
        if (bitBufSkip) {
            bitBuf = (bitBuf << 7) | ((unsigned int)c & 0x7f);
            bitBufLen += 7;
        } else {
            bitBuf = (bitBuf << 8) | (unsigned int)c;
            bitBufLen += 8;
        }
        bitBufSkip = c == 0xff;
    }
    *x = (bitBuf >> (bitBufLen - nBits)) & ((1u << nBits) - 1);
    bitBufLen -= nBits;
    return true;
}

void JPXStream::skipSOP() {
    // The marker is optional even when the style announces it, so it is skipped only if it is
    // there. It takes 6 bytes. Called right after startBitBuf, before any header bit is read;
    // byteCount is reduced by hand because skipBytes does not know about it.
    if (byteCount >= 6 && lookAhead->lookChar(0) == 0xff && lookAhead->lookChar(1) == jpxSOP) {
        skipBytes(6);
        byteCount -= 6;
        bitBufLen = 0;
        bitBufSkip = false;
    }
}

void JPXStream::skipEPH() {
    // If the last header byte was 0xff, a stuffed byte follows it and the marker comes only after
    // that one, so the look-ahead starts one further on and the stuffed byte is dropped together
    // with the marker. Bits left over from the last byte are padding and are discarded.
    int k = bitBufSkip ? 1 : 0;
    if (byteCount >= (unsigned int)k + 2 && lookAhead->lookChar(k) == 0xff &&
        lookAhead->lookChar(k + 1) == jpxEPH) {
        skipBytes((unsigned int)k + 2);
        byteCount -= (unsigned int)k + 2;
        bitBufLen = 0;
        bitBufSkip = false;
    }
}

unsigned int JPXStream::finishBitBuf() {
    // A header that ends in 0xff is followed by a stuffed byte, which belongs to the header and
    // not to the block data. skipEPH has cleared the flag if it already took that byte. The count
    // returned starts at the first byte of the packet's data.
    if (bitBufSkip && byteCount > 0) {
        lookAhead->getChar();
        --byteCount;
    }
    bitBufSkip = false;
    bitBufLen = 0;
    return byteCount;
}
