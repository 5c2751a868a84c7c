/*
 * Decodes a JBIG2 page to packed rows on the first read and hands them out inverted. decodeImage
 * runs readSegments over the globals, if present, and then over the page data; the segment readers
 * build bitmaps, dictionaries and code tables that are drawn on pageBitmap or stored in segments
 * for later ones to find by number. The arithmetic, Huffman and MMR decoders share the source
 * curStr and count the bytes they take, so checkSegmentLength can move the stream to a segment's
 * end. chargeWork bounds the whole decode and sets done when the budget is spent.
 */
#include "codecs/JBIG2Stream.h"

#include <climits>
#include <cstring>

#include "base/GList.h"
#include "base/gmem.h"
#include "codecs/DecoderLimits.h"
#include "codecs/JBIG2Bitmap.h"
#include "codecs/JBIG2CodeTable.h"
#include "codecs/JBIG2GenericRegion.h"
#include "codecs/JBIG2HuffmanTables.h"
#include "codecs/JBIG2PatternDict.h"
#include "codecs/JBIG2Segment.h"
#include "codecs/JBIG2SymbolDict.h"
#include "pdf/Error.h"

namespace {

// Decoded pixels one decode may produce over all its regions, symbols and
// patterns.  Arithmetic-coded data past its end keeps producing decisions, so
// without this bound a few bytes could ask for hours of decoding.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
const long long maxWorkPixels = 2000000LL;
#else
const long long maxWorkPixels = 4 * DecoderLimits::maxPixelsPerImage;
#endif

// The work of one symbol instance or dictionary symbol beyond its pixels
// (the integers decoded for it), in pixels.
const long long instanceWork = 64;

// A code table with more lines than this is refused: its prefixes are
// assigned by a quadratic selection and every integer is a linear search.
const unsigned int maxCodeTableLines = 4096;

// The ranges are wider than the list of types the segment switch handles: type 21, for example, is
// unknown there but still needs a page to exist before it.
bool isRegionSegment(unsigned int segType) {
    return (segType >= 4 && segType <= 7) || (segType >= 20 && segType <= 43);
}

// The list owns its segments but knows them only as plain pointers; the cast is what makes the
// virtual destructor run for bitmaps, dictionaries and tables alike. A null list, as left by
// freeSegments, is accepted.
void deleteSegments(GList *list) {
    if (!list) {
        return;
    }
    for (int i = 0; i < list->getLength(); ++i) {
        delete (JBIG2Segment *)list->get(i);
    }
    delete list;
}

}  // namespace

JBIG2Stream::JBIG2Stream(Stream *strA, Object *globalsA)
    : FilterStream(strA),
      decoded(false),
      pageW(0),
      pageH(0),
      curPageH(0),
      pageDefPixel(0),
      pageBitmap(nullptr),
      segments(new GList()),
      globalSegments(new GList()),
      curStr(nullptr),
      dataCursor(nullptr),
      dataEnd(nullptr),
      byteCounter(0),
      done(false),
      workLeft(maxWorkPixels),
      workReported(false),
      sourceBytes(0) {
    // This stream keeps its own copy of the globals object, which the destructor frees.
    globalsA->copy(&globalsStream);
    arithDecoder = new JArithmeticDecoder();
    // Two entries are only a start: resetStats compares the size with what the template needs and
    // replaces the table, so the member must not be null when it is first asked for its size.
    genericRegionStats = new JArithmeticDecoderStats(2);
    refinementRegionStats = new JArithmeticDecoderStats(2);
    // The integer procedures of JBIG2 share one context size of 9 bits, so these tables keep their
    // size for life. The symbol ID table is left out of the list because its size follows the
    // symbol code length.
    JArithmeticDecoderStats **intStats[] = {
        &iadhStats, &iadwStats,  &iaexStats,  &iaaiStats,  &iadtStats,  &iaitStats, &iafsStats,
        &iadsStats, &iardxStats, &iardyStats, &iardwStats, &iardhStats, &iariStats};
    for (JArithmeticDecoderStats **stats : intStats) {
        *stats = new JArithmeticDecoderStats(1 << 9);
    }
    iaidStats = new JArithmeticDecoderStats(2);
    huffDecoder = new JBIG2HuffmanDecoder();
    mmrDecoder = new JBIG2MMRDecoder();
    // Bad fax codes go through the same limiter as this stream's own reports, so both count
    // together.
    mmrDecoder->setReports(&reports);
}

JBIG2Stream::~JBIG2Stream() {
    close();
    globalsStream.free();
    delete arithDecoder;
    JArithmeticDecoderStats *stats[] = {genericRegionStats, refinementRegionStats,
                                        iadhStats,          iadwStats,
                                        iaexStats,          iaaiStats,
                                        iadtStats,          iaitStats,
                                        iafsStats,          iadsStats,
                                        iardxStats,         iardyStats,
                                        iardwStats,         iardhStats,
                                        iariStats,          iaidStats};
    for (JArithmeticDecoderStats *s : stats) {
        delete s;
    }
    delete huffDecoder;
    delete mmrDecoder;
}

// The copy shares no decoded state: it gets its own copy of the source and of the globals object
// and decodes from the beginning when it is first read.
Stream *JBIG2Stream::copy() {
    return new JBIG2Stream(str->copy(), &globalsStream);
}

// Leaves both lists null, which decodeImage takes as the sign of a closed stream. The cursors
// point into the page bitmap's data, so they must go with it; reads then see an empty range and
// give EOF.
void JBIG2Stream::freeSegments() {
    delete pageBitmap;
    pageBitmap = nullptr;
    deleteSegments(segments);
    deleteSegments(globalSegments);
    segments = globalSegments = nullptr;
    dataCursor = dataEnd = nullptr;
}

// Only the results are dropped here. The source itself is rewound by decodeImage, which runs at
// the next read because decoded is false again.
void JBIG2Stream::reset() {
    reports.finish();
    freeSegments();
    segments = new GList();
    globalSegments = new GList();
    decoded = false;
}

void JBIG2Stream::close() {
    freeSegments();
    FilterStream::close();
}

int JBIG2Stream::getChar() {
    if (!decoded) {
        decodeImage();
    }
    if (dataCursor < dataEnd) {
        // JBIG2 codes black as 1, while image samples in PDF have 0 as black, so each byte is
        // inverted on its way out. The bitmap stays as decoded; a data byte 0xf0 is returned as
        // 0x0f.
        return (*dataCursor++ ^ 0xff) & 0xff;
    }
    return EOF;
}

int JBIG2Stream::lookChar() {
    if (!decoded) {
        decodeImage();
    }
    if (dataCursor < dataEnd) {
        return (*dataCursor ^ 0xff) & 0xff;
    }
    return EOF;
}

int JBIG2Stream::getBlock(char *blk, int size) {
    if (!decoded) {
        decodeImage();
    }
    if (size <= 0 || dataCursor >= dataEnd) {
        return 0;
    }
    // The remaining length is compared in 64 bits and narrowed only when it is below size, so the
    // count fits an int. Near the end the call returns fewer bytes than asked for, and then 0.
    long long left = dataEnd - dataCursor;
    int n = left < size ? (int)left : size;
    for (int i = 0; i < n; ++i) {
        blk[i] = (char)(dataCursor[i] ^ 0xff);
    }
    dataCursor += n;
    return n;
}

GString *JBIG2Stream::getPSFilter(int /*psLevel*/, const char * /*indent*/,
                                  int /*okToReadStream*/) {
    return nullptr;
}

int JBIG2Stream::isBinary(int /*last*/) {
    return str->isBinary(true);
}

// curStr is set only while decodeImage runs, when positions in the globals or the source are the
// useful ones; outside it the stream's own position serves.
FileOffset JBIG2Stream::errPos() {
    return curStr ? curStr->getPos() : getPos();
}

//------------------------------------------------------------------------
// Decoding the page
//------------------------------------------------------------------------

void JBIG2Stream::decodeImage() {
    // Set before any work, so that a decode that fails is not tried again on every read: the
    // cursors stay equal and the readers return EOF.
    decoded = true;
    if (!segments) {
        // Closed: nothing to decode until the next reset.
        return;
    }
    // One budget covers the globals and the page together; it is not refilled between the two
    // calls of readSegments.
    workLeft = maxWorkPixels;
    workReported = false;
    if (globalsStream.isStream()) {
        curStr = globalsStream.getStream();
        curStr->reset();
        arithDecoder->setStream(curStr);
        huffDecoder->setStream(curStr);
        mmrDecoder->setStream(curStr);
        readSegments();
        curStr->close();
        // Segments are stored in the segments list whatever their source. Swapping afterwards
        // moves the global ones to their own list and leaves the still empty list for the page's
        // segments.
        GList *t = segments;
        segments = globalSegments;
        globalSegments = t;
    }
    resetSource();
    curStr = str;
    arithDecoder->setStream(curStr);
    huffDecoder->setStream(curStr);
    mmrDecoder->setStream(curStr);
    // Bytes read from the globals are left out of the count given to countInput, which covers the
    // page source alone.
    sourceBytes = 0;
    readSegments();
    countInput(sourceBytes);
    reports.finish();
    if (pageBitmap && pageBitmap->isOk()) {
        uint64_t n = (uint64_t)pageBitmap->getDataSize();
        // A spent chain budget ends the image here, with its one report.
        if (chargeOutput(n)) {
            // The cursors walk the page bitmap's own data and no copy is made, so the page must
            // live until the next reset or close.
            dataCursor = pageBitmap->getDataPtr();
            dataEnd = dataCursor + n;
        }
    }
    // From here errPos falls back to the position of this stream.
    curStr = nullptr;
}

// Takes pixels from the budget or refuses the job whole: with 100 left, a charge of 64 leaves 36
// and a second one is refused. A refusal empties the budget, so later charges above 0 fail too,
// reports once and sets done, so that readSegments stops after the current segment. Callers charge
// before they allocate or decode.
bool JBIG2Stream::chargeWork(long long pixels) {
    if (pixels <= workLeft) {
        workLeft -= pixels;
        return true;
    }
    if (!workReported) {
        reports.report(errSyntaxError, errPos(), "JBIG2 stream exceeds the decoding limit");
        workReported = true;
    }
    workLeft = 0;
    done = true;
    return false;
}

void JBIG2Stream::readSegments() {
    done = false;
    unsigned int *refSegs = nullptr;
    unsigned int refSegsSize = 0;
    while (!done) {
        unsigned int segNum, segFlags, refFlags;
        // Data that ends where a segment would start is the normal end and is not reported; an end
        // further on in the header is.
        if (!readULong(&segNum)) {
            break;
        }
        if (!readUByte(&segFlags) || !readUByte(&refFlags)) {
            reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
            break;
        }
        unsigned int segType = segFlags & 0x3f;
        unsigned int nRefSegs = refFlags >> 5;
        bool ok = true;
        // A count of 7 in the top three bits marks the long form, a 29-bit count spread over this
        // byte and three more. The bytes e0 00 00 09 give 9 references, followed by (9 + 8) / 8 =
        // 2 bytes of retention bits, which are skipped.
        if (nRefSegs == 7) {
            unsigned int c1, c2, c3;
            ok = readUByte(&c1) && readUByte(&c2) && readUByte(&c3);
            if (ok) {
                nRefSegs = ((refFlags << 24) | (c1 << 16) | (c2 << 8) | c3) & 0x1fffffff;
                // One retention bit for the segment itself and one for each
                // referred-to segment.
                unsigned int retentionBytes =
                    (unsigned int)(((unsigned long long)nRefSegs + 8) / 8);
                unsigned int skipped = curStr->discardChars(retentionBytes);
                byteCounter += skipped;
                ok = skipped == retentionBytes;
            }
        }
        unsigned int nRead = 0;
        // A segment refers only to segments with lower numbers, so its own number tells how wide
        // the references are: segment 256 can refer to 0 to 255 at most, which fits one byte.
        unsigned int numSize = segNum <= 256 ? 1 : segNum <= 65536 ? 2 : 4;
        while (ok && nRead < nRefSegs) {
            // The array grows as numbers really arrive, 16, 32 and so on up to the count, so a
            // huge count in short data does not cause a huge allocation. It is kept from one
            // segment to the next and freed after the loop.
            if (nRead == refSegsSize) {
                refSegsSize = refSegsSize ? 2 * refSegsSize : 16;
                if (refSegsSize > nRefSegs) {
                    refSegsSize = nRefSegs;
                }
                refSegs =
                    (unsigned int *)greallocn(refSegs, (int)refSegsSize, sizeof(unsigned int));
            }
            unsigned int v = 0;
            ok = numSize == 1 ? readUByte(&v) : numSize == 2 ? readUWord(&v) : readULong(&v);
            refSegs[nRead++] = v;
        }
        unsigned int page, segLength;
        if (ok) {
            // The page number takes four bytes when bit 6 of the flags is set, else one. It is
            // read only to get past it.
            ok = (segFlags & 0x40) ? readULong(&page) : readUByte(&page);
        }
        if (ok) {
            ok = readULong(&segLength);
        }
        if (!ok) {
            reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
            break;
        }
        // Region readers draw on the page, test against its size or take it as a reference, so
        // without a page bitmap reading ends here.
        if (isRegionSegment(segType) && !pageBitmap) {
            reports.report(errSyntaxError, errPos(),
                           "First JBIG2 segment associated with a page must be a page information "
                           "segment");
            break;
        }
        // The header bytes are moved to the total now, so that all four counters start at 0 and
        // cover only the segment's data, which is what the segment length measures.
        sourceBytes += byteCounter;
        byteCounter = 0;
        arithDecoder->resetByteCounter();
        huffDecoder->resetByteCounter();
        mmrDecoder->resetByteCounter();
        bool stop = false;
        switch (segType) {
            case 0:
                // A symbol dictionary that fails ends the reading, as the only segment kind with
                // this result. After a failure in another kind the length check may still move on
                // to the next segment.
                stop = !readSymbolDictSeg(segNum, segLength, refSegs, nRefSegs);
                break;
            case 4:
            case 6:
            case 7:
                // Type 4 is an intermediate region, stored for a later segment; types 6 and 7 are
                // drawn on the page at once. The other region kinds split the same way.
                readTextRegionSeg(segNum, segType != 4, segLength, refSegs, nRefSegs);
                break;
            case 16:
                readPatternDictSeg(segNum, segLength);
                break;
            case 20:
            case 22:
            case 23:
                readHalftoneRegionSeg(segNum, segType != 20, segLength, refSegs, nRefSegs);
                break;
            case 36:
            case 38:
            case 39:
                readGenericRegionSeg(segNum, segType != 36, segLength);
                break;
            case 40:
            case 42:
            case 43:
                readGenericRefinementRegionSeg(segNum, segType != 40, segLength, refSegs, nRefSegs);
                break;
            case 48:
                readPageInfoSeg();
                break;
            case 50:
            case 52:
            case 62:
                skipSegmentData(segLength);
                break;
            case 51:
                done = true;
                break;
            case 53:
                readCodeTableSeg(segNum);
                break;
            default:
                reports.report(errSyntaxError, errPos(), "Unknown segment type in JBIG2 stream");
                skipSegmentData(segLength);
                break;
        }
        if (stop || !checkSegmentLength(segType, segLength)) {
            break;
        }
    }
    sourceBytes += byteCounter;
    byteCounter = 0;
    gfree(refSegs);
}

// Adds up what the four readers took and moves the stream to the segment's end: with a length of
// 100 and 96 bytes taken, 4 are discarded. The readers may stop early, so this step is what lines
// up the next header. False ends the reading of segments.
bool JBIG2Stream::checkSegmentLength(unsigned int segType, unsigned int segLength) {
    unsigned long long consumed = (unsigned long long)byteCounter +
                                  (unsigned int)arithDecoder->getByteCounter() +
                                  huffDecoder->getByteCounter() + mmrDecoder->getByteCounter();
    byteCounter = 0;
    sourceBytes += consumed;
    // An immediate generic region may have an unknown length. Its reader has then taken the row
    // count after the data, so the stream already stands at the next header.
    if (segType == 38 && segLength == 0xffffffff) {
        return true;
    }
    // Reading past the segment, or leaving more than 64 KiB of it, means that the length and the
    // data disagree, so the place of the next header cannot be relied on.
    if (consumed > segLength || segLength - consumed > 65536) {
        reports.report(errSyntaxError, errPos(), "Invalid segment length in JBIG2 stream");
        return false;
    }
    unsigned int rest = (unsigned int)(segLength - consumed);
    if (rest > 0) {
        sourceBytes += curStr->discardChars(rest);
    }
    return true;
}

void JBIG2Stream::skipSegmentData(unsigned int length) {
    unsigned int n = curStr->discardChars(length);
    // What was really skipped is counted, so the length check that follows sees a short segment as
    // short.
    byteCounter += n;
    if (n != length) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        done = true;
    }
}

// The globals are searched first, so when a number occurs in both lists the global segment is the
// one found. Null lists are passed over, and null is returned when no segment has the number.
JBIG2Segment *JBIG2Stream::findSegment(unsigned int segNum) {
    GList *lists[2] = {globalSegments, segments};
    for (GList *list : lists) {
        for (int i = 0; list && i < list->getLength(); ++i) {
            JBIG2Segment *seg = (JBIG2Segment *)list->get(i);
            if (seg->getSegNum() == segNum) {
                return seg;
            }
        }
    }
    return nullptr;
}

// Takes the segment out of its list without deleting it; the caller does that. The search order is
// the same as in findSegment, so the segment removed is the one that was found there.
void JBIG2Stream::discardSegment(unsigned int segNum) {
    GList *lists[2] = {globalSegments, segments};
    for (GList *list : lists) {
        for (int i = 0; list && i < list->getLength(); ++i) {
            JBIG2Segment *seg = (JBIG2Segment *)list->get(i);
            if (seg->getSegNum() == segNum) {
                list->del(i);
                return;
            }
        }
    }
}

// The list takes ownership, and deleteSegments ends the segment's life with it. While the globals
// are read this is their list too, until decodeImage swaps the two.
void JBIG2Stream::storeSegment(JBIG2Segment *seg) {
    segments->append(seg);
}

//------------------------------------------------------------------------
// Page information and code tables
//------------------------------------------------------------------------

void JBIG2Stream::readPageInfoSeg() {
    unsigned int w, h, xRes, yRes, flags, striping;
    if (!readULong(&w) || !readULong(&h) || !readULong(&xRes) || !readULong(&yRes) ||
        !readUByte(&flags) || !readUWord(&striping)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return;
    }
    bool unknownH = h == 0xffffffff;
    // The division keeps w * h within a signed 32-bit number without computing a product that
    // might overflow; it is reached only when w is not 0.
    if (w == 0 || w > 0x7fffffff || (!unknownH && (h == 0 || h > 0x7fffffff / w))) {
        reports.report(errSyntaxError, errPos(), "Bad page size in JBIG2 stream");
        return;
    }
    // A page of unknown height starts one stripe high (at least one row) and
    // grows with the regions placed on it.
    unsigned int startH = unknownH ? (striping & 0x7fff) : h;
    if (startH == 0) {
        startH = 1;
    }
    if (!JBIG2Bitmap::sizeFits(w, startH)) {
        reports.report(errSyntaxError, errPos(),
                       "JBIG2 page of {0:ud} x {1:ud} pixels exceeds the memory limit", w, startH);
        return;
    }
    // Each new page is cleared whole: repeated page information segments
    // must not clear large pages for free.
    if (!chargeWork((long long)w * startH)) {
        return;
    }
    // The page state changes only after the checks and the charge have passed, so a bad page
    // segment leaves an earlier page as it was. pageH keeps the unknown mark 0xffffffff, which
    // growPageTo looks for, while curPageH holds the real height.
    pageW = w;
    pageH = h;
    curPageH = startH;
    pageDefPixel = (flags >> 2) & 1;
    delete pageBitmap;
    pageBitmap = new JBIG2Bitmap(0, (int)pageW, (int)curPageH);
    if (pageDefPixel) {
        pageBitmap->clearToOne();
    } else {
        pageBitmap->clearToZero();
    }
}

// bottom is the first row below the region. Only a page of unknown height grows: at a current
// height of 100, a region of 50 rows at y = 80 asks for 130 rows. New rows get the page's default
// pixel.
void JBIG2Stream::growPageTo(unsigned long long bottom) {
    if (pageH != 0xffffffff || bottom <= curPageH) {
        return;
    }
    if (!JBIG2Bitmap::sizeFits(pageW, (long long)bottom)) {
        reports.report(errSyntaxError, errPos(),
                       "JBIG2 page of {0:ud} x {1:ulld} pixels exceeds the memory limit", pageW,
                       bottom);
        return;
    }
    pageBitmap->expand((int)bottom, pageDefPixel);
    // The new height is taken over only when the bitmap really has it, so curPageH stays true when
    // the bitmap could not be expanded.
    if ((unsigned long long)pageBitmap->getHeight() == bottom) {
        curPageH = (unsigned int)bottom;
    }
}

void JBIG2Stream::readCodeTableSeg(unsigned int segNum) {
    unsigned int flags;
    int lowVal, highVal;
    if (!readUByte(&flags) || !readLong(&lowVal) || !readLong(&highVal)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return;
    }
    // Bit 0 tells of an out-of-band line, bits 1 to 3 hold the prefix field's width less one and
    // bits 4 to 6 that of the range field. Flags of 0x42 mean no such line, 2-bit prefix lengths
    // and 5-bit range lengths.
    bool oob = flags & 1;
    unsigned int prefixBits = ((flags >> 1) & 7) + 1;
    unsigned int rangeBits = ((flags >> 4) & 7) + 1;
    huffDecoder->reset();
    unsigned int size = 8, len = 0;
    JBIG2HuffmanTable *table = (JBIG2HuffmanTable *)gmallocn((int)size, sizeof(JBIG2HuffmanTable));
    // Each ordinary line starts where the one before ends: with a low value of 0 and a first range
    // length of 3, the second line starts at 8. The sum is kept in 64 bits because a step can be
    // as large as 2 to the 31st.
    long long val = lowVal;
    const char *fault = nullptr;
    while (val < highVal) {
        // Beyond the line read now there must be room for the lines added after the loop: lower
        // range, upper range, out-of-band and end, four at most. Growing early means that none of
        // them needs a check of its own.
        if (len + 4 >= size) {
            if (size >= maxCodeTableLines) {
                fault = "Too many lines in JBIG2 code table segment";
                break;
            }
            size *= 2;
            table = (JBIG2HuffmanTable *)greallocn(table, (int)size, sizeof(JBIG2HuffmanTable));
        }
        table[len].val = (int)val;
        table[len].prefixLen = huffDecoder->readBits(prefixBits);
        table[len].rangeLen = huffDecoder->readBits(rangeBits);
        // The range field can be up to 8 bits wide and so can hold values far beyond a usable
        // shift; this test must come before the shift below.
        if (table[len].rangeLen >= 32) {
            fault = "Bad range length in JBIG2 code table segment";
            break;
        }
        val += 1LL << table[len].rangeLen;
        ++len;
    }
    if (!fault) {
        // The closing lines carry only a prefix length in the data, in this fixed order; their
        // range lengths are implied. The lower-range line counts down from one below the lowest
        // value.
        table[len].val = lowVal - 1;
        table[len].prefixLen = huffDecoder->readBits(prefixBits);
        table[len].rangeLen = jbig2HuffmanLOW;
        ++len;
        table[len].val = highVal;
        table[len].prefixLen = huffDecoder->readBits(prefixBits);
        table[len].rangeLen = 32;
        ++len;
        if (oob) {
            table[len].val = 0;
            table[len].prefixLen = huffDecoder->readBits(prefixBits);
            table[len].rangeLen = jbig2HuffmanOOB;
            ++len;
        }
        table[len].val = 0;
        table[len].prefixLen = 0;
        table[len].rangeLen = jbig2HuffmanEOT;
        table[len].prefix = 0;
        if (!JBIG2HuffmanDecoder::buildTable(table, len)) {
            fault = "Bad prefix length in JBIG2 code table segment";
        }
    }
    // All faults meet here, so the table is freed in one place and nothing is stored for later
    // segments to refer to.
    if (fault) {
        reports.report(errSyntaxError, errPos(), fault);
        gfree(table);
        return;
    }
    storeSegment(new JBIG2CodeTable(segNum, table));
}

//------------------------------------------------------------------------
// Byte readers
//------------------------------------------------------------------------

bool JBIG2Stream::readUByte(unsigned int *x) {
    int c0 = curStr->getChar();
    if (c0 == EOF) {
        return false;
    }
    ++byteCounter;
    *x = (unsigned int)c0;
    return true;
}

// A two's complement byte, as used for adaptive pixel offsets: 0xfd is 253 - 256 = -3.
bool JBIG2Stream::readByte(int *x) {
    unsigned int c0;
    if (!readUByte(&c0)) {
        return false;
    }
    *x = (c0 & 0x80) ? (int)c0 - 0x100 : (int)c0;
    return true;
}

// A big-endian number of nBytes bytes (at most 4).
bool JBIG2Stream::readBigEndian(int nBytes, unsigned int *x) {
    unsigned int value = 0;
    for (int i = 0; i < nBytes; ++i) {
        int c = curStr->getChar();
        if (c == EOF) {
            return false;
        }
        value = (value << 8) | (unsigned int)c;
    }
    // Counted only once the whole number is in. A number cut short by the end of the data leaves
    // both x and the count unchanged.
    byteCounter += nBytes;
    *x = value;
    return true;
}

bool JBIG2Stream::readUWord(unsigned int *x) {
    return readBigEndian(2, x);
}

bool JBIG2Stream::readULong(unsigned int *x) {
    return readBigEndian(4, x);
}

// Takes the same four bytes as readULong and reads them as two's complement, so ffffffff is -1.
bool JBIG2Stream::readLong(int *x) {
    unsigned int u;
    if (!readULong(&u)) {
        return false;
    }
    *x = (int)u;
    return true;
}

//------------------------------------------------------------------------
// Region helpers
//------------------------------------------------------------------------

namespace {

// Bytes a decoded symbol or pattern costs beyond its pixels (the bitmap
// object and its allocation), for the count bounds of the dictionaries.
const long long bitmapOverhead = 128;

// The number of bits of n (0 for 0).
unsigned int bitsOf(unsigned long long n) {
    // For 5, binary 101, the loop runs three times. Passing n - 1 gives the bits needed to number
    // n things from 0.
    unsigned int bits = 0;
    while (n) {
        ++bits;
        n >>= 1;
    }
    return bits;
}

// A position that fits an int, or false when the placement lies wholly
// beyond every bitmap.
bool fitsInt(long long v) {
    // Tested before a 64-bit position is cast for combine, since a cut-off value could land inside
    // the bitmap by accident.
    return v >= INT_MIN && v <= INT_MAX;
}

}  // namespace

// Reads the 17 bytes that open a region segment: width, height, x and y of four bytes each and a
// flag byte, of which the low three bits are the operator for combining with the page.
bool JBIG2Stream::readRegionInfo(RegionInfo *info) {
    unsigned int flags;
    if (!readULong(&info->w) || !readULong(&info->h) || !readULong(&info->x) ||
        !readULong(&info->y) || !readUByte(&flags)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return false;
    }
    info->combOp = flags & 7;
    return true;
}

// The common start of generic and refinement regions, 18 bytes with their flag byte. The size is
// checked before the flags are read. Text and halftone regions, whose headers go on differently,
// call readRegionInfo and regionFits themselves.
bool JBIG2Stream::readRegionHeader(RegionInfo *info, const char *zeroSizeMessage, const char *kind,
                                   unsigned int *flags) {
    if (!readRegionInfo(info)) {
        return false;
    }
    if (info->w == 0 || info->h == 0) {
        reports.report(errSyntaxError, errPos(), zeroSizeMessage);
        return false;
    }
    if (!regionFits(*info, kind)) {
        return false;
    }
    if (!readUByte(flags)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return false;
    }
    return true;
}

// Allows a region up to about ten times the page size. Dividing the region's side cannot overflow:
// on a page 600 wide, 6009 / 10 = 600 passes and 6010 does not. With an unknown page height pageH
// is the largest 32-bit number, so the tests on height and y pass. A refusal also sets done and so
// ends the decode.
bool JBIG2Stream::regionFits(const RegionInfo &info, const char *kind) {
    bool fits = info.w / 10 <= pageW && info.h / 10 <= pageH && info.x / 10 <= pageW &&
                info.y / 10 <= pageH;
    // Beyond the page test, a region must be a bitmap the budget allows.
    if (fits && info.w > 0 && info.h > 0) {
        fits = JBIG2Bitmap::sizeFits(info.w, info.h);
    }
    if (!fits) {
        reports.report(errSyntaxError, errPos(), "Bad size or position in JBIG2 {0:s} segment",
                       kind);
        done = true;
    }
    return fits;
}

// The page must grow before the region is combined, or its lower rows would have nowhere to go.
// The bottom is added in 64 bits. A corner beyond INT_MAX lies past any page, so such a region is
// not drawn.
void JBIG2Stream::placeOnPage(JBIG2Bitmap *bitmap, const RegionInfo &info) {
    growPageTo((unsigned long long)info.y + bitmap->getHeight());
    if (info.x <= INT_MAX && info.y <= INT_MAX) {
        pageBitmap->combine(bitmap, (int)info.x, (int)info.y, info.combOp);
    }
}

// Takes over the bitmap in both cases: an immediate region is drawn and deleted, an intermediate
// one gets its segment number, having been created with 0, and is kept in the list. The caller
// must not touch it afterwards.
void JBIG2Stream::finishRegion(JBIG2Bitmap *bitmap, unsigned int segNum, bool imm,
                               const RegionInfo &info) {
    if (imm) {
        placeOnPage(bitmap, info);
        delete bitmap;
    } else {
        bitmap->setSegNum(segNum);
        storeSegment(bitmap);
    }
}

// Makes *stats a table of size entries: a copy of prevStats when that has
// the size, else cleared; reallocated only when the size changes.
static void resetStats(JArithmeticDecoderStats **stats, int size,
                       JArithmeticDecoderStats *prevStats) {
    if ((*stats)->getContextSize() != size) {
        delete *stats;
        *stats = new JArithmeticDecoderStats(size);
    }
    if (prevStats && prevStats->getContextSize() == size) {
        (*stats)->copyFrom(prevStats);
    } else {
        (*stats)->reset();
    }
}

// The mask keeps the index inside the four templates. prevStats may be null, which gives cleared
// contexts.
void JBIG2Stream::resetGenericStats(unsigned int templ, JArithmeticDecoderStats *prevStats) {
    resetStats(&genericRegionStats, 1 << JBIG2GenericRegion::contextBits[templ & 3], prevStats);
}

void JBIG2Stream::resetRefinementStats(unsigned int templ, JArithmeticDecoderStats *prevStats) {
    resetStats(&refinementRegionStats, 1 << JBIG2GenericRegion::refContextBits[templ & 1],
               prevStats);
}

// Clears every integer context for a new arithmetic-coded segment. The symbol ID table depends on
// the code length, so it is replaced when that changes: a length of 3 needs 1 << 4 = 16 entries.
void JBIG2Stream::resetIntStats(int symCodeLen) {
    JArithmeticDecoderStats *stats[] = {iadhStats,  iadwStats,  iaexStats, iaaiStats,  iadtStats,
                                        iaitStats,  iafsStats,  iadsStats, iardxStats, iardyStats,
                                        iardwStats, iardhStats, iariStats};
    for (JArithmeticDecoderStats *s : stats) {
        s->reset();
    }
    int size = 1 << (symCodeLen + 1);
    if (iaidStats->getContextSize() == size) {
        iaidStats->reset();
    } else {
        delete iaidStats;
        iaidStats = new JArithmeticDecoderStats(size);
    }
}

//------------------------------------------------------------------------
// Generic and refinement regions
//------------------------------------------------------------------------

// A region's bitmap, or null (reported) when it does not fit the memory limit.
JBIG2Bitmap *JBIG2Stream::newRegionBitmap(int w, int h) {
    // Created with segment number 0; finishRegion sets the real one if the bitmap is stored. Its
    // pixels are not yet defined, so callers clear it first.
    JBIG2Bitmap *bitmap = new JBIG2Bitmap(0, w, h);
    if (!bitmap->isOk()) {
        reports.report(errSyntaxError, errPos(),
                       "JBIG2 bitmap of {0:d} x {1:d} pixels exceeds the memory limit", w, h);
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// Decodes one bitmap, MMR or arithmetic, for regions, symbols, patterns and halftone planes. With
// mmr the template, adaptive pixels and skip bitmap have no part; a negative mmrDataLength means
// that the data's end is marked by a code instead. The caller charges the work, starts the
// arithmetic decoder and owns the result, which is null when the bitmap cannot be allocated.
JBIG2Bitmap *JBIG2Stream::readGenericBitmap(bool mmr, int w, int h, int templ, bool tpgdOn,
                                            bool useSkip, JBIG2Bitmap *skip, int *atx, int *aty,
                                            int mmrDataLength) {
    JBIG2Bitmap *bitmap = newRegionBitmap(w, h);
    if (!bitmap) {
        return nullptr;
    }
    bitmap->clearToZero();
    if (mmr) {
        readMMRBitmap(bitmap, mmrDataLength);
        return bitmap;
    }
    // Contexts are replaced here only when their size does not suit the template. Otherwise they
    // carry on from the call before, as the symbols of one dictionary and the planes of one
    // halftone need; segment readers clear them at the start.
    if (genericRegionStats->getContextSize() != 1 << JBIG2GenericRegion::contextBits[templ & 3]) {
        resetGenericStats(templ, nullptr);
    }
    JBIG2GenericRegion::decode(arithDecoder, genericRegionStats, bitmap, templ & 3, tpgdOn,
                               useSkip ? skip : nullptr, atx, aty);
    return bitmap;
}

namespace {

// The changing elements of one MMR coding line: even entries start black
// runs, odd entries end them, in increasing order and at most w.
struct MMRLine {
    // Entries 5, 9, 20 in a row of 20 pixels mean white up to 5, black from 5 to 8 and white to
    // the end. If the row starts black, the first entry is 0.
    int *e;
    int i;  // the current element (a0)
    int w;
    Stream *str;  // for the position of reports
    ReportLimiter *reports;

    // Ends a run of the colour at a1, beyond the current element.
    void addRun(long long a1, int colour) {
        // An empty run adds nothing. A row that starts black needs this: the white run of length 0
        // leaves entry 0 at 0, and the black run then goes into entry 1.
        if (a1 <= e[i]) {
            return;
        }
        // A run past the row's end is cut there, so the entries stay within w and the row loop can
        // end.
        if (a1 > w) {
            reports->report(errSyntaxError, str->getPos(),
                            "JBIG2 MMR row is wrong length ({0:lld})", a1);
            a1 = w;
        }
        // White runs end in even entries and black ones in odd entries. When the current entry has
        // the other parity, the run gets a new entry; when it has the same, as after a pass code,
        // the run before is lengthened in place.
        if ((i & 1) ^ colour) {
            ++i;
        }
        e[i] = (int)a1;
    }

    // A run that may end before the current element: the line moves back.
    void addRunBack(long long a1, int colour) {
        if (a1 > e[i]) {
            addRun(a1, colour);
        } else if (a1 < e[i]) {
            if (a1 < 0) {
                reports->report(errSyntaxError, str->getPos(), "Invalid JBIG2 MMR code");
                a1 = 0;
            }
            // Changes at or after the new position are dropped, so that the entries keep rising.
            // With 5, 9, 14 and a new position of 7, the entry 9 becomes 7 and is the current one.
            while (i > 0 && a1 <= e[i - 1]) {
                --i;
            }
            e[i] = (int)a1;
        }
    }
};

// Sets pixels x0 .. x1 - 1 of a row.
void setRun(unsigned char *row, int x0, int x1) {
    if (x0 >= x1) {
        return;
    }
    // Bit 7 is the leftmost pixel of a byte. For pixels 5 to 17, m0 is 0x07 for byte 0, byte 1 is
    // filled whole and m1 is 0xc0 for byte 2.
    int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    unsigned char m0 = (unsigned char)(0xff >> (x0 & 7));
    unsigned char m1 = (unsigned char)(0xff << (7 - ((x1 - 1) & 7)));
    // When both ends lie in one byte, only the pixels in both masks belong to the run; applying
    // the masks in turn would fill the byte too far.
    if (b0 == b1) {
        row[b0] |= (unsigned char)(m0 & m1);
        return;
    }
    row[b0] |= m0;
    for (int b = b0 + 1; b < b1; ++b) {
        row[b] = 0xff;
    }
    row[b1] |= m1;
}

}  // namespace

// A run length: make-up codes (64 or more) closed by a terminating code.  The
// sum is held back from overflowing; anything beyond the row is cut anyway.
static long long readMMRRun(JBIG2MMRDecoder *dec, bool black) {
    // The make-up code 64 followed by the terminating code 36 gives a run of 100. An end-of-line
    // code counts as -2 and closes the run; addRun then ignores it when it does not go forward.
    long long sum = 0;
    int code;
    do {
        code = black ? dec->getBlackCode() : dec->getWhiteCode();
        if (sum < INT_MAX) {
            sum += code;
        }
    } while (code >= 64);
    return sum;
}

void JBIG2Stream::readMMRBitmap(JBIG2Bitmap *bitmap, int mmrDataLength) {
    int w = bitmap->getWidth();
    int h = bitmap->getHeight();
    if (!DecoderLimits::bytesFit(2 * ((long long)w + 5), sizeof(int))) {
        reports.report(errSyntaxError, errPos(),
                       "JBIG2 MMR rows of {0:d} pixels exceed the memory limit", w);
        return;
    }
    // Drops bits left from earlier data and restarts the byte count that skipTo measures
    // mmrDataLength against.
    mmrDecoder->reset();
    int *codingLine = (int *)gmallocn(w + 1, sizeof(int));
    // Guard entries of w past the last changing element keep every look
    // ahead of b1 inside the array.
    int *refLine = (int *)gmallocn(w + 5, sizeof(int));
    // The row above the first is taken as all white: its first change is at w.
    codingLine[0] = w;
    int last = 0;  // index of the coding line's final element
    for (int y = 0; y < h; ++y) {
        int n = 0;
        // The finished row becomes the reference for the next. At most w changes lie below w, so
        // with the five guards the copy just fits the w + 5 entries.
        for (; n <= last && codingLine[n] < w; ++n) {
            refLine[n] = codingLine[n];
        }
        for (int k = 0; k < 5; ++k) {
            refLine[n + k] = w;
        }
        MMRLine cl{codingLine, 0, w, curStr, &reports};
        // The row starts at position 0 in white, with entry 0 as the current element.
        codingLine[0] = 0;
        // Index of the reference change that vertical codes are measured from: the first one right
        // of the current position that turns away from the current colour. Even entries serve
        // while white is coded and odd ones while black is, so index and colour change parity
        // together.
        int b1 = 0;
        int colour = 0;
        while (cl.e[cl.i] < w) {
            int code = mmrDecoder->get2DCode();
            switch (code) {
                case twoDimPass:
                    // The current run passes under a whole run of the reference row and goes on in
                    // the same colour, so the colour stays and b1 moves by two to keep its parity.
                    cl.addRun(refLine[b1 + 1], colour);
                    if (refLine[b1 + 1] < w) {
                        b1 += 2;
                    }
                    break;
                case twoDimHoriz: {
                    // Both lengths are read before either is applied, because both are in the data
                    // even if the first one already fills the row. The first has the current
                    // colour and the second the other, so the colour is the same afterwards.
                    long long run1 = readMMRRun(mmrDecoder, colour != 0);
                    long long run2 = readMMRRun(mmrDecoder, colour == 0);
                    cl.addRun(cl.e[cl.i] + run1, colour);
                    if (cl.e[cl.i] < w) {
                        cl.addRun(cl.e[cl.i] + run2, colour ^ 1);
                    }
                    // Steps of two look only at changes of the right direction, until one lies
                    // beyond the current position; the test against w ends the search at the
                    // guards.
                    while (refLine[b1] <= cl.e[cl.i] && refLine[b1] < w) {
                        b1 += 2;
                    }
                    break;
                }
                case twoDimVert0:
                case twoDimVertR1:
                case twoDimVertR2:
                case twoDimVertR3: {
                    int d = code == twoDimVert0    ? 0
                            : code == twoDimVertR1 ? 1
                            : code == twoDimVertR2 ? 2
                                                   : 3;
                    // The new change lies d pixels right of the reference change. With a reference
                    // change at 10, code R2 ends the run at 12.
                    cl.addRun((long long)refLine[b1] + d, colour);
                    colour ^= 1;
                    if (cl.e[cl.i] < w) {
                        // The colour has flipped, so b1 moves by an odd step to a change of the
                        // other direction and then by twos past the current position.
                        ++b1;
                        while (refLine[b1] <= cl.e[cl.i] && refLine[b1] < w) {
                            b1 += 2;
                        }
                    }
                    break;
                }
                case twoDimVertL1:
                case twoDimVertL2:
                case twoDimVertL3: {
                    int d = code == twoDimVertL1 ? 1 : code == twoDimVertL2 ? 2 : 3;
                    cl.addRunBack((long long)refLine[b1] - d, colour);
                    colour ^= 1;
                    if (cl.e[cl.i] < w) {
                        // A change placed left of b1 may leave the reference change before b1
                        // still ahead of the current position, so the search restarts one entry
                        // back. At index 0 there is none, and it goes forward.
                        if (b1 > 0) {
                            --b1;
                        } else {
                            ++b1;
                        }
                        while (refLine[b1] <= cl.e[cl.i] && refLine[b1] < w) {
                            b1 += 2;
                        }
                    }
                    break;
                }
                // Running white to w also closes a black run that was just opened: its start entry
                // is even, so it is itself moved to w and paints nothing.
                default:
                    // The reader has reported the bad code; the rest of the
                    // row is white.
                    cl.addRun(w, 0);
                    break;
            }
        }
        last = cl.i;
        unsigned char *row = bitmap->getDataPtr() + (long long)y * bitmap->getLineSize();
        // Even entries start black runs and the next entry ends them: 5, 9, w sets pixels 5 to 8.
        // Since the bitmap was cleared before, the white runs need no writing.
        for (int k = 0; k <= last && codingLine[k] < w; k += 2) {
            setRun(row, codingLine[k], k + 1 <= last ? codingLine[k + 1] : w);
        }
    }
    gfree(codingLine);
    gfree(refLine);
    // With a known length the rest of the data is skipped whatever the rows used. Without one, the
    // end code must follow. That look ahead leaves 24 to 31 bits in the buffer, the code and fewer
    // than eight padding bits, which the next reset drops, so a following halftone plane starts on
    // its byte.
    if (mmrDataLength >= 0) {
        mmrDecoder->skipTo((unsigned int)mmrDataLength);
    } else if (mmrDecoder->get24Bits() != 0x001001) {
        reports.report(errSyntaxError, errPos(), "Missing EOFB in JBIG2 MMR bitmap data");
    }
}

// Decodes a bitmap as a changed form of refBitmap, which stays the caller's. Contexts carry on
// between calls and are replaced only when their size does not suit the template, so the symbols
// of one segment share them. The caller has charged the work and started the arithmetic decoder;
// null means that the bitmap could not be allocated.
JBIG2Bitmap *JBIG2Stream::readGenericRefinementRegion(int w, int h, int templ, bool tpgrOn,
                                                      JBIG2Bitmap *refBitmap, int refDX, int refDY,
                                                      int *atx, int *aty) {
    JBIG2Bitmap *bitmap = newRegionBitmap(w, h);
    if (!bitmap) {
        return nullptr;
    }
    bitmap->clearToZero();
    if (refinementRegionStats->getContextSize() !=
        1 << JBIG2GenericRegion::refContextBits[templ & 1]) {
        resetRefinementStats(templ, nullptr);
    }
    int noAT[2] = {0, 0};
    JBIG2GenericRegion::decodeRefinement(arithDecoder, refinementRegionStats, bitmap, templ & 1,
                                         tpgrOn, refBitmap, refDX, refDY, atx ? atx : noAT,
                                         aty ? aty : noAT);
    return bitmap;
}

void JBIG2Stream::readGenericRegionSeg(unsigned int segNum, bool imm, unsigned int length) {
    RegionInfo ri;
    unsigned int flags;
    if (!readRegionHeader(&ri, "Bad bitmap size in JBIG2 generic region segment", "generic region",
                          &flags)) {
        return;
    }
    bool mmr = flags & 1;
    int templ = (flags >> 1) & 3;
    bool tpgdOn = (flags >> 3) & 1;
    int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
    if (!mmr) {
        // Template 0 has four adaptive pixels and the others one. MMR data has none in its header,
        // so they are read only for arithmetic coding.
        int nAT = templ == 0 ? 4 : 1;
        for (int i = 0; i < nAT; ++i) {
            if (!readByte(&atx[i]) || !readByte(&aty[i])) {
                reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
                return;
            }
        }
        resetGenericStats(templ, nullptr);
        // The decoder begins with the bytes at the stream's position, so it may be started only
        // after the last header byte has been read.
        arithDecoder->start();
    }
    // The 18 bytes taken off are the region information and the flags, so a segment of 118 bytes
    // has 100 bytes of MMR data. An unknown or too short length gives -1, and the end code is
    // looked for instead.
    int mmrDataLength = length == 0xffffffff || length < 18 ? -1 : (int)(length - 18);
    if (!chargeWork((long long)ri.w * ri.h)) {
        return;
    }
    JBIG2Bitmap *bitmap = readGenericBitmap(mmr, (int)ri.w, (int)ri.h, templ, tpgdOn, false,
                                            nullptr, atx, aty, mmrDataLength);
    if (!bitmap) {
        return;
    }
    finishRegion(bitmap, segNum, imm, ri);
    // Data of unknown length is followed by a row count. It is read so that the next segment
    // header comes next in the stream; its value is not used.
    if (imm && length == 0xffffffff) {
        unsigned int rowCount;
        readULong(&rowCount);
    }
}

void JBIG2Stream::readGenericRefinementRegionSeg(unsigned int segNum, bool imm,
                                                 unsigned int /*length*/, unsigned int *refSegs,
                                                 unsigned int nRefSegs) {
    RegionInfo ri;
    unsigned int flags;
    if (!readRegionHeader(&ri, "Bad size in JBIG2 generic refinement region segment",
                          "generic refinement region", &flags)) {
        return;
    }
    int templ = flags & 1;
    bool tpgrOn = (flags >> 1) & 1;
    int atx[2] = {0, 0}, aty[2] = {0, 0};
    if (templ == 0 &&
        (!readByte(&atx[0]) || !readByte(&aty[0]) || !readByte(&atx[1]) || !readByte(&aty[1]))) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return;
    }
    // Without a referred-to bitmap the page itself is refined, so it must have the region's rows
    // before they are cut out of it below.
    if (imm || nRefSegs == 0) {
        growPageTo((unsigned long long)ri.y + ri.h);
    }
    if (nRefSegs > 1) {
        reports.report(errSyntaxError, errPos(),
                       "Bad reference in JBIG2 generic refinement segment");
        return;
    }
    JBIG2Bitmap *refBitmap;
    if (nRefSegs == 1) {
        JBIG2Segment *seg = findSegment(refSegs[0]);
        // The number may belong to a dictionary or a code table, so the kind is tested before the
        // cast.
        if (!seg || seg->getType() != segmentBitmap) {
            reports.report(errSyntaxError, errPos(),
                           "Bad bitmap reference in JBIG2 generic refinement segment");
            return;
        }
        refBitmap = (JBIG2Bitmap *)seg;
    } else {
        // The region is cut out as a bitmap of its own, so the reference stays unchanged and is
        // deleted in the same way as a stored one.
        refBitmap = pageBitmap->getSlice(ri.x, ri.y, ri.w, ri.h);
    }
    JBIG2Bitmap *bitmap = nullptr;
    if (refBitmap->isOk() && chargeWork((long long)ri.w * ri.h)) {
        resetRefinementStats(templ, nullptr);
        arithDecoder->start();
        bitmap = readGenericRefinementRegion((int)ri.w, (int)ri.h, templ, tpgrOn, refBitmap, 0, 0,
                                             atx, aty);
    }
    // The reference is not used again.
    if (nRefSegs == 1) {
        // A stored reference must leave its list before it is deleted, or the list would delete it
        // a second time. This happens also when the refinement was refused.
        discardSegment(refSegs[0]);
    }
    delete refBitmap;
    if (!bitmap) {
        return;
    }
    finishRegion(bitmap, segNum, imm, ri);
}

//------------------------------------------------------------------------
// Symbol dictionaries and text regions
//------------------------------------------------------------------------

namespace {

// The table a selection field picks: a standard table, or (null in choices)
// the next code table among the referred-to segments.  Null when that is
// missing.
const JBIG2HuffmanTable *selectTable(unsigned int sel, const JBIG2HuffmanTable *const *choices,
                                     GList *codeTables, int *nextUser) {
    // Tables from referred-to segments are used up in order: if the first field and the third ask
    // for one, they get the first and the second code table. Fields must therefore be handled in
    // the order of the data.
    if (choices[sel]) {
        return choices[sel];
    }
    if (*nextUser >= codeTables->getLength()) {
        return nullptr;
    }
    return ((JBIG2CodeTable *)codeTables->get((*nextUser)++))->getHuffTable();
}

// The code length of n symbols.
unsigned int symbolCodeLength(unsigned long long n, bool huff) {
    // The smallest width that numbers n symbols: 4 symbols need bitsOf(3) = 2 bits and 5 need 3.
    // With one symbol or none, Huffman data still spends one bit and arithmetic data spends
    // nothing.
    if (n >= 2) {
        return bitsOf(n - 1);
    }
    return huff ? 1 : 0;
}

// Whether n symbols (or patterns) fit the decoder's memory budget.
bool symbolCountFits(unsigned long long n) {
    return n <= INT_MAX && DecoderLimits::bytesFit((long long)n, bitmapOverhead);
}

// Canonical prefixes for lines 0 .. n - 1 in a stable order of prefix length,
// lines of length 0 left out, the end line (at index n) after the rest: the
// assignment of JBIG2HuffmanDecoder::buildTable in linear time, for symbol
// code tables that may have millions of lines.
bool assignSymbolCodes(JBIG2HuffmanTable *table, unsigned int n) {
    // A counting sort. Lengths 2, 1, 0, 2 give start positions 0 for length 1 and 1 for length 2,
    // so the order becomes symbols 1, 0, 3 with the codes 0, 10 and 11.
    unsigned int count[33] = {0};
    for (unsigned int i = 0; i < n; ++i) {
        if (table[i].prefixLen >= 32) {
            return false;
        }
        ++count[table[i].prefixLen];
    }
    unsigned int start[33];
    unsigned int pos = 0;
    for (int len = 1; len < 32; ++len) {
        start[len] = pos;
        pos += count[len];
    }
    JBIG2HuffmanTable *sorted =
        (JBIG2HuffmanTable *)gmallocn((int)n + 1, sizeof(JBIG2HuffmanTable));
    for (unsigned int i = 0; i < n; ++i) {
        if (table[i].prefixLen > 0) {
            // Taking the lines in index order and advancing the start of their length keeps equal
            // lengths in order, which canonical codes depend on.
            sorted[start[table[i].prefixLen]++] = table[i];
        }
    }
    // The end line follows directly on the last line in use, so a search stops there. If no symbol
    // has a code, it is the only line and every lookup fails.
    sorted[pos] = table[n];
    for (unsigned int i = 0; i <= pos; ++i) {
        table[i] = sorted[i];
    }
    gfree(sorted);
    if (pos > 0) {
        table[0].prefix = 0;
        for (unsigned int i = 1; i < pos; ++i) {
            table[i].prefix = (table[i - 1].prefix + 1)
                              << (table[i].prefixLen - table[i - 1].prefixLen);
        }
    }
    return true;
}

}  // namespace

// Picks the decoder by the region's coding, so each caller passes both a context table and a
// Huffman table. False stands for the out-of-band value; with Huffman coding x then keeps what the
// caller put there, hence the zeros set before the calls.
bool JBIG2Stream::decodeTextInt(const TextRegionParams &p, int *x, JArithmeticDecoderStats *stats,
                                const JBIG2HuffmanTable *table) {
    return p.huff ? huffDecoder->decodeInt(x, table) != 0 : arithDecoder->decodeInt(x, stats) != 0;
}

// Reads the header, gathers the input symbols and tables, decodes new symbols by height class and
// stores copies of the exported ones as a dictionary. Symbols sit in syms with the inputs first
// and the new ones after them, and that index is their ID. False ends the reading of the whole
// stream.
bool JBIG2Stream::readSymbolDictSeg(unsigned int segNum, unsigned int /*length*/,
                                    unsigned int *refSegs, unsigned int nRefSegs) {
    unsigned int flags = 0;
    int sdATX[4] = {0, 0, 0, 0}, sdATY[4] = {0, 0, 0, 0};
    int sdrATX[2] = {0, 0}, sdrATY[2] = {0, 0};
    unsigned int numExSyms, numNewSyms;
    bool ok = readUWord(&flags);
    bool huff = flags & 1;
    bool refAgg = (flags >> 1) & 1;
    unsigned int sdTemplate = (flags >> 10) & 3;
    unsigned int sdrTemplate = (flags >> 12) & 1;
    if (ok && !huff) {
        int nAT = sdTemplate == 0 ? 4 : 1;
        for (int i = 0; ok && i < nAT; ++i) {
            ok = readByte(&sdATX[i]) && readByte(&sdATY[i]);
        }
    }
    if (ok && refAgg && sdrTemplate == 0) {
        ok = readByte(&sdrATX[0]) && readByte(&sdrATY[0]) && readByte(&sdrATX[1]) &&
             readByte(&sdrATY[1]);
    }
    ok = ok && readULong(&numExSyms) && readULong(&numNewSyms);
    if (!ok) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return false;
    }

    // The input symbols: those of every referred-to dictionary, in order.
    unsigned long long numInputSyms = 0;
    // Ends up as the last dictionary referred to, whose retained contexts this one may continue
    // from.
    JBIG2SymbolDict *inputDict = nullptr;
    GList codeTables;
    bool tooMany = false;
    for (unsigned int i = 0; i < nRefSegs; ++i) {
        JBIG2Segment *seg = findSegment(refSegs[i]);
        if (!seg) {
            continue;
        }
        if (seg->getType() == segmentSymbolDict) {
            inputDict = (JBIG2SymbolDict *)seg;
            numInputSyms += inputDict->getSize();
            tooMany = tooMany || inputDict->getSize() > INT_MAX || numInputSyms > INT_MAX;
        } else if (seg->getType() == segmentCodeTable) {
            codeTables.append(seg);
        }
    }
    unsigned long long numSyms = numInputSyms + numNewSyms;
    if (tooMany || numNewSyms > INT_MAX || numSyms > INT_MAX) {
        reports.report(errSyntaxError, errPos(),
                       "Too many input symbols in JBIG2 symbol dictionary");
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return false;
    }
    unsigned int nSymsArray = (unsigned int)numSyms;
    // An array of pointers only. Its inputs still belong to their dictionaries, so it is freed
    // apart from the symbols.
    JBIG2Bitmap **syms = symbolCountFits(numSyms) ? JBIG2Bitmap::newArray(&nSymsArray) : nullptr;
    if (numSyms > 0 && !syms) {
        reports.report(errSyntaxError, errPos(),
                       "JBIG2 symbol dictionary of {0:ulld} symbols exceeds the memory limit",
                       numSyms);
        return false;
    }
    // Counts all the new symbols, decoded or not, so IDs have one width throughout the dictionary.
    unsigned int symCodeLen = symbolCodeLength(numSyms, huff);

    // Tables, in the order of their selection fields.
    int nextUser = 0;
    const JBIG2HuffmanTable *dhTable = nullptr, *dwTable = nullptr, *bmSizeTable = nullptr,
                            *aggInstTable = nullptr;
    if (huff) {
        const JBIG2HuffmanTable *dhChoices[4] = {huffTableD, huffTableE, nullptr, nullptr};
        const JBIG2HuffmanTable *dwChoices[4] = {huffTableB, huffTableC, nullptr, nullptr};
        const JBIG2HuffmanTable *aChoices[4] = {huffTableA, nullptr, nullptr, nullptr};
        // Once one choice fails the later ones are not tried and become null, so testing the last
        // table is enough to know that all four were found.
        dhTable = selectTable((flags >> 2) & 3, dhChoices, &codeTables, &nextUser);
        dwTable =
            dhTable ? selectTable((flags >> 4) & 3, dwChoices, &codeTables, &nextUser) : nullptr;
        bmSizeTable =
            dwTable ? selectTable((flags >> 6) & 1, aChoices, &codeTables, &nextUser) : nullptr;
        aggInstTable =
            bmSizeTable ? selectTable((flags >> 7) & 1, aChoices, &codeTables, &nextUser) : nullptr;
        if (!aggInstTable) {
            reports.report(errSyntaxError, errPos(),
                           "Missing code table in JBIG2 symbol dictionary");
            gfree(syms);
            return false;
        }
    }

    unsigned int inputIdx = 0;
    for (unsigned int i = 0; i < nRefSegs && syms; ++i) {
        JBIG2Segment *seg = findSegment(refSegs[i]);
        if (seg && seg->getType() == segmentSymbolDict) {
            JBIG2SymbolDict *dict = (JBIG2SymbolDict *)seg;
            for (unsigned int k = 0; k < dict->getSize(); ++k) {
                syms[inputIdx++] = dict->getBitmap(k);
            }
        }
    }
    // New symbols are owned here until the export copies them.
    auto freeNewSyms = [&]() {
        // Starts behind the input symbols, which must not be deleted here. A slot not reached by
        // the decoding is null, and delete accepts that.
        for (unsigned int k = (unsigned int)numInputSyms; syms && k < numSyms; ++k) {
            delete syms[k];
        }
        gfree(syms);
    };

    bool contextUsed = (flags >> 8) & 1;
    bool contextRetained = (flags >> 9) & 1;
    if (huff) {
        huffDecoder->reset();
    } else {
        // Contexts of the earlier dictionary are taken over only if their number suits this
        // template; otherwise they start cleared.
        resetGenericStats(sdTemplate,
                          contextUsed && inputDict ? inputDict->getGenericRegionStats() : nullptr);
        resetIntStats((int)symCodeLen);
        arithDecoder->start();
    }
    if (refAgg) {
        resetRefinementStats(sdrTemplate, contextUsed && inputDict
                                              ? inputDict->getRefinementRegionStats()
                                              : nullptr);
    }
    // With Huffman coding and no refinement, a height class gives all its widths first and then
    // one bitmap with the symbols side by side. In the other cases each symbol's bitmap follows
    // its width.
    bool collective = huff && !refAgg;
    int *symWidths = nullptr;
    if (collective && numNewSyms > 0) {
        symWidths = (int *)gmallocn((int)numNewSyms, sizeof(int));
    }

    const char *fault = nullptr;
    unsigned int i = 0;  // new symbols decoded
    long long symHeight = 0;
    while (!fault && i < numNewSyms) {
        int dh = 0;
        if (huff) {
            huffDecoder->decodeInt(&dh, dhTable);
        } else {
            arithDecoder->decodeInt(&dh, iadhStats);
        }
        // Heights are coded as differences from the class before, and the sum must stay above 0
        // for a bitmap to exist.
        if (symHeight + dh <= 0) {
            fault = "Bad delta-height value in JBIG2 symbol dictionary";
            break;
        }
        symHeight += dh;
        if (symHeight > 100000) {
            fault = "Bogus symbol height value in JBIG2 symbol dictionary";
            break;
        }
        long long symWidth = 0, totalWidth = 0;
        unsigned int classStart = i;
        while (true) {
            int dw = 0;
            bool gotDW = huff ? huffDecoder->decodeInt(&dw, dwTable)
                              : arithDecoder->decodeInt(&dw, iadwStats);
            // The out-of-band value closes the height class. Differences of 10 and 2 followed by
            // it make two symbols, 10 and 12 pixels wide.
            if (!gotDW) {
                break;
            }
            if (symWidth + dw <= 0) {
                fault = "Bad delta-width value in JBIG2 symbol dictionary";
                break;
            }
            if (i >= numNewSyms) {
                fault = "Too many symbols in JBIG2 symbol dictionary";
                break;
            }
            symWidth += dw;
            if (symWidth > 100000) {
                fault = "Bogus symbol width value in JBIG2 symbol dictionary";
                break;
            }
            JBIG2Bitmap **slot = &syms[numInputSyms + i];
            if (collective) {
                // Only the width is noted now; readCollectiveBitmap cuts the symbol out when the
                // class is complete and does the charging for it.
                symWidths[i] = (int)symWidth;
                totalWidth += symWidth;
            } else if (!chargeWork(instanceWork + symWidth * symHeight)) {
                // An empty fault ends the loops without a second report, since chargeWork has
                // already made one.
                fault = "";
                break;
            } else if (!refAgg) {
                *slot = readGenericBitmap(false, (int)symWidth, (int)symHeight, (int)sdTemplate,
                                          false, false, nullptr, sdATX, sdATY, 0);
            } else {
                int refAggNum = 0;
                bool gotNum = huff ? huffDecoder->decodeInt(&refAggNum, aggInstTable)
                                   : arithDecoder->decodeInt(&refAggNum, iaaiStats);
                if (!gotNum) {
                    break;
                }
                if (refAggNum < 1 || refAggNum > 10000) {
                    fault =
                        "Invalid refinement/aggregation instance count in JBIG2 symbol dictionary";
                    break;
                }
                // A single instance has a short form: the ID of one symbol and two offsets, with
                // no strips or positions. The new symbol is that one refined to the current width
                // and height.
                if (refAggNum == 1) {
                    unsigned int symID;
                    int refDX = 0, refDY = 0;
                    if (huff) {
                        symID = huffDecoder->readBits(symCodeLen);
                        huffDecoder->decodeInt(&refDX, huffTableO);
                        huffDecoder->decodeInt(&refDY, huffTableO);
                        int bmSize = 0;
                        huffDecoder->decodeInt(&bmSize, huffTableA);
                        // The refinement itself is arithmetic coded even here and starts on a byte
                        // boundary, so the bits left are dropped before the arithmetic decoder
                        // starts. The size read before it is not used.
                        huffDecoder->reset();
                        arithDecoder->start();
                    } else {
                        symID = arithDecoder->decodeIAID(symCodeLen, iaidStats);
                        arithDecoder->decodeInt(&refDX, iardxStats);
                        arithDecoder->decodeInt(&refDY, iardyStats);
                    }
                    // A symbol may be built from the inputs and from new symbols decoded before
                    // it, but not from itself or a later one, whose slot is still empty.
                    if (symID >= numInputSyms + i || !syms[symID]) {
                        fault = "Invalid symbol ID in JBIG2 symbol dictionary";
                        break;
                    }
                    *slot = readGenericRefinementRegion((int)symWidth, (int)symHeight,
                                                        (int)sdrTemplate, false, syms[symID], refDX,
                                                        refDY, sdrATX, sdrATY);
                } else {
                    // Several instances are decoded as a small text region the size of the symbol,
                    // with settings that are not in the data: strips one row high, instances
                    // joined by OR, top left corners and standard tables.
                    TextRegionParams p;
                    p.huff = huff;
                    p.refine = true;
                    p.w = (int)symWidth;
                    p.h = (int)symHeight;
                    p.numInstances = (unsigned int)refAggNum;
                    p.logStrips = 0;
                    // Limits the IDs to symbols that exist so far, while the code length stays
                    // that of the full count.
                    p.numSyms = (unsigned int)numInputSyms + i;
                    // Without a code table, readTextSymbolId takes Huffman IDs as plain numbers of
                    // symCodeLen bits.
                    p.symCodeTab = nullptr;
                    p.symCodeLen = symCodeLen;
                    p.syms = syms;
                    p.defPixel = 0;
                    p.combOp = jbig2CombOpOr;
                    p.transposed = 0;
                    p.refCorner = 1;
                    p.sOffset = 0;
                    p.fsTable = huffTableF;
                    p.dsTable = huffTableH;
                    p.dtTable = huffTableK;
                    p.rdwTable = p.rdhTable = p.rdxTable = p.rdyTable = huffTableO;
                    p.rsizeTable = huffTableA;
                    p.templ = sdrTemplate;
                    p.atx[0] = sdrATX[0];
                    p.atx[1] = sdrATX[1];
                    p.aty[0] = sdrATY[0];
                    p.aty[1] = sdrATY[1];
                    *slot = readTextRegion(p);
                }
            }
            // The functions that return null have already dealt with the report, so the fault
            // stays empty.
            if (!collective && !*slot) {
                fault = "";
                break;
            }
            ++i;
        }
        if (!fault && collective) {
            // A class without symbols has no width to cut slices from.
            if (totalWidth == 0) {
                fault = "Invalid height class width in JBIG2 symbol dictionary";
            } else if (!readCollectiveBitmap(syms + numInputSyms, symWidths, classStart, i,
                                             totalWidth, (int)symHeight, bmSizeTable)) {
                fault = "";
            }
        }
    }
    gfree(symWidths);
    if (fault) {
        if (*fault) {
            reports.report(errSyntaxError, errPos(), fault);
        }
        freeNewSyms();
        return false;
    }

    // The exported symbols: alternating runs of symbols left out and taken.
    if (numExSyms > numSyms) {
        reports.report(errSyntaxError, errPos(), "Too few symbols in JBIG2 symbol dictionary");
        freeNewSyms();
        return false;
    }
    JBIG2SymbolDict *dict = new JBIG2SymbolDict(segNum, numExSyms);
    unsigned int pos = 0, nEx = 0;
    bool exporting = false, lastRunZero = false;
    // Runs alternate, starting with symbols left out. With 5 input and 3 new symbols, runs of 5
    // and 3 export just the new ones.
    while (!fault && pos < numSyms) {
        int run = 0;
        if (huff) {
            huffDecoder->decodeInt(&run, huffTableA);
        } else {
            arithDecoder->decodeInt(&run, iaexStats);
        }
        // One run of 0 only switches between leaving out and taking. Two in a row would get
        // nowhere, and refusing them makes sure the loop ends.
        if (run < 0 || (run == 0 && lastRunZero)) {
            fault = "Invalid exported symbol list in JBIG2 symbol dictionary";
        } else if (pos + (unsigned long long)run > numSyms ||
                   (exporting && nEx + (unsigned long long)run > dict->getSize())) {
            fault = "Too many exported symbols in JBIG2 symbol dictionary";
        } else if (exporting) {
            // Copies count against the work budget: a chain of dictionaries
            // re-exporting their inputs would otherwise multiply the memory
            // held at no cost.
            for (int k = 0; k < run && !fault; ++k, ++pos) {
                JBIG2Bitmap *sym = syms[pos];
                if (sym && !chargeWork((long long)sym->getWidth() * sym->getHeight())) {
                    fault = "";
                } else {
                    // The dictionary needs copies of its own: input symbols belong to other
                    // dictionaries and the new ones are deleted right after this loop. An empty
                    // slot is exported as null.
                    dict->setBitmap(nEx++, sym ? sym->copy() : nullptr);
                }
            }
        } else {
            pos += (unsigned int)run;
        }
        lastRunZero = run == 0;
        exporting = !exporting;
    }
    if (!fault && nEx != numExSyms) {
        fault = "Too few symbols in JBIG2 symbol dictionary";
    }
    // Done before the fault test, because the symbols are no longer needed either way.
    freeNewSyms();
    if (fault) {
        if (*fault) {
            reports.report(errSyntaxError, errPos(), fault);
        }
        delete dict;
        return false;
    }
    // Refinements are arithmetically coded also in a Huffman dictionary, and
    // their contexts are retained with it.
    if (contextRetained && !huff) {
        dict->setGenericRegionStats(genericRegionStats->copy());
    }
    if (contextRetained && refAgg) {
        dict->setRefinementRegionStats(refinementRegionStats->copy());
    }
    storeSegment(dict);
    return true;
}

// Reads the bitmap of a whole height class and cuts it into symbols first to end - 1. A size of 0
// means plain rows, any other the length of MMR data. False leaves no symbol set for the class,
// and the caller then ends the dictionary.
bool JBIG2Stream::readCollectiveBitmap(JBIG2Bitmap **newSyms, const int *widths, unsigned int first,
                                       unsigned int end, long long totalWidth, int height,
                                       const JBIG2HuffmanTable *bmSizeTable) {
    int bmSize = 0;
    huffDecoder->decodeInt(&bmSize, bmSizeTable);
    // The bitmap's data starts on a byte boundary after the size.
    huffDecoder->reset();
    if (!JBIG2Bitmap::sizeFits(totalWidth, height)) {
        reports.report(
            errSyntaxError, errPos(),
            "JBIG2 symbol dictionary height class of {0:lld} x {1:d} pixels exceeds the memory "
            "limit",
            totalWidth, height);
        return false;
    }
    if (!chargeWork(totalWidth * height)) {
        return false;
    }
    JBIG2Bitmap *collBitmap;
    if (bmSize == 0) {
        // Uncoded: rows of whole bytes straight from the stream; what the data
        // lacks stays 0.
        collBitmap = new JBIG2Bitmap(0, (int)totalWidth, height);
        if (!collBitmap->isOk()) {
            delete collBitmap;
            return false;
        }
        collBitmap->clearToZero();
        unsigned char *p = collBitmap->getDataPtr();
        long long n = (long long)collBitmap->getDataSize();
        for (long long k = 0; k < n; ++k) {
            int c = curStr->getChar();
            if (c == EOF) {
                break;
            }
            // These bytes bypass the decoders and their counters, so they are added here for the
            // segment length check.
            ++byteCounter;
            p[k] = (unsigned char)c;
        }
    } else {
        collBitmap = readGenericBitmap(true, (int)totalWidth, height, 0, false, false, nullptr,
                                       nullptr, nullptr, bmSize);
        if (!collBitmap) {
            return false;
        }
    }
    // The symbols lie from left to right without gaps: widths of 10 and 12 are cut at x = 0 and x
    // = 10 from a bitmap 22 wide.
    unsigned int x = 0;
    for (unsigned int k = first; k < end; ++k) {
        newSyms[k] = collBitmap->getSlice(x, 0, (unsigned int)widths[k], (unsigned int)height);
        x += (unsigned int)widths[k];
    }
    delete collBitmap;
    return true;
}

// Turns the segment's header into TextRegionParams, collects symbols and tables from the segments
// referred to, and lets readTextRegion do the drawing. Symbol pointers are borrowed from the
// dictionaries, so only the array around them is freed.
void JBIG2Stream::readTextRegionSeg(unsigned int segNum, bool imm, unsigned int /*length*/,
                                    unsigned int *refSegs, unsigned int nRefSegs) {
    RegionInfo ri;
    if (!readRegionInfo(&ri)) {
        return;
    }
    if (ri.w == 0 || ri.h == 0) {
        reports.report(errSyntaxError, errPos(), "Bad size in JBIG2 text region segment");
        return;
    }
    if (!regionFits(ri, "text region")) {
        return;
    }
    unsigned int flags = 0, huffFlags = 0, numInstances = 0;
    TextRegionParams p;
    p.atx[0] = p.atx[1] = p.aty[0] = p.aty[1] = 0;
    bool ok = readUWord(&flags);
    p.huff = flags & 1;
    p.refine = (flags >> 1) & 1;
    p.templ = (flags >> 15) & 1;
    if (ok && p.huff) {
        ok = readUWord(&huffFlags);
    }
    // Adaptive pixels are in the header only when refinement with template 0 is in use; in other
    // cases the zeros set above remain.
    if (ok && p.refine && p.templ == 0) {
        ok = readByte(&p.atx[0]) && readByte(&p.aty[0]) && readByte(&p.atx[1]) &&
             readByte(&p.aty[1]);
    }
    if (!ok || !readULong(&numInstances)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return;
    }
    p.logStrips = (flags >> 2) & 3;
    p.refCorner = (flags >> 4) & 3;
    p.transposed = (flags >> 6) & 1;
    p.combOp = (flags >> 7) & 3;
    p.defPixel = (flags >> 9) & 1;
    p.sOffset = (int)((flags >> 10) & 0x1f);
    // A signed 5-bit number: 0x1e is 30, and 30 - 32 = -2.
    if (p.sOffset & 0x10) {
        p.sOffset -= 0x20;
    }
    p.w = (int)ri.w;
    p.h = (int)ri.h;
    p.numInstances = numInstances;
    // The region is allocated and cleared whatever its instances.
    if (!chargeWork((long long)ri.w * ri.h)) {
        return;
    }

    unsigned long long numSyms = 0;
    GList codeTables;
    for (unsigned int i = 0; i < nRefSegs; ++i) {
        // Unlike in a symbol dictionary, a reference that leads nowhere refuses the region, since
        // the symbol IDs would then count differently.
        JBIG2Segment *seg = findSegment(refSegs[i]);
        if (!seg) {
            reports.report(errSyntaxError, errPos(),
                           "Invalid segment reference in JBIG2 text region");
            return;
        }
        if (seg->getType() == segmentSymbolDict) {
            numSyms += ((JBIG2SymbolDict *)seg)->getSize();
        } else if (seg->getType() == segmentCodeTable) {
            codeTables.append(seg);
        }
    }
    if (numSyms > INT_MAX || !symbolCountFits(numSyms)) {
        reports.report(errSyntaxError, errPos(), "Too many symbols in JBIG2 text region");
        return;
    }
    p.numSyms = (unsigned int)numSyms;
    p.symCodeLen = symbolCodeLength(numSyms, p.huff);
    unsigned int nSymsArray = p.numSyms;
    p.syms = JBIG2Bitmap::newArray(&nSymsArray);
    unsigned int k = 0;
    for (unsigned int i = 0; i < nRefSegs && p.syms; ++i) {
        // Every reference was found in the loop above and the lists have not changed since, so the
        // result needs no null test. Symbols are numbered through the dictionaries in the order of
        // reference.
        JBIG2Segment *seg = findSegment(refSegs[i]);
        if (seg->getType() == segmentSymbolDict) {
            JBIG2SymbolDict *dict = (JBIG2SymbolDict *)seg;
            for (unsigned int j = 0; j < dict->getSize(); ++j) {
                p.syms[k++] = dict->getBitmap(j);
            }
        }
    }

    p.symCodeTab = nullptr;
    p.fsTable = p.dsTable = p.dtTable = p.rdwTable = p.rdhTable = p.rdxTable = p.rdyTable =
        p.rsizeTable = nullptr;
    if (p.huff) {
        const JBIG2HuffmanTable *fs[4] = {huffTableF, huffTableG, nullptr, nullptr};
        const JBIG2HuffmanTable *ds[4] = {huffTableH, huffTableI, huffTableJ, nullptr};
        const JBIG2HuffmanTable *dt[4] = {huffTableK, huffTableL, huffTableM, nullptr};
        const JBIG2HuffmanTable *rd[4] = {huffTableN, huffTableO, nullptr, nullptr};
        const JBIG2HuffmanTable *rsize[4] = {huffTableA, nullptr, nullptr, nullptr};
        // The order follows the fields in the flag word and must not change, since selectTable
        // hands out the referred-to code tables in turn.
        const JBIG2HuffmanTable *const *choices[8] = {fs, ds, dt, rd, rd, rd, rd, rsize};
        const JBIG2HuffmanTable **chosen[8] = {&p.fsTable,  &p.dsTable,   &p.dtTable,
                                               &p.rdwTable, &p.rdhTable,  &p.rdxTable,
                                               &p.rdyTable, &p.rsizeTable};
        int nextUser = 0;
        for (int t = 0; t < 8; ++t) {
            // Seven fields of two bits and a last one of a single bit. With flags of 0x0007 the
            // first field is 3, a table from a segment, and the second is 1, huffTableI.
            unsigned int sel = (huffFlags >> (2 * t)) & (t == 7 ? 1 : 3);
            *chosen[t] = selectTable(sel, choices[t], &codeTables, &nextUser);
            if (!*chosen[t]) {
                reports.report(errSyntaxError, errPos(), "Missing code table in JBIG2 text region");
                gfree(p.syms);
                return;
            }
        }
        huffDecoder->reset();
        // The code for the symbol IDs comes first in the coded data, before any instance, and ends
        // on a byte boundary.
        p.symCodeTab = readSymbolCodeTable(p.numSyms);
        if (!p.symCodeTab) {
            gfree(p.syms);
            return;
        }
    } else {
        resetIntStats((int)p.symCodeLen);
        arithDecoder->start();
    }
    if (p.refine) {
        resetRefinementStats(p.templ, nullptr);
    }
    JBIG2Bitmap *bitmap = readTextRegion(p);
    gfree(p.symCodeTab);
    gfree(p.syms);
    if (!bitmap) {
        return;
    }
    finishRegion(bitmap, segNum, imm, ri);
}

// Builds the code of the symbol IDs from its code lengths, which are themselves Huffman coded.
// Values 0 to 31 are lengths; 0x103 to 0x106 repeat the last length 3 to 6 times; 0x203 to 0x20a
// and 0x20b to 0x28a stand for 3 to 10 and 11 to 138 symbols without a code. The caller frees the
// table; null means a reported failure.
JBIG2HuffmanTable *JBIG2Stream::readSymbolCodeTable(unsigned int numSyms) {
    JBIG2HuffmanTable runLengthTab[36];
    for (int i = 0; i < 35; ++i) {
        runLengthTab[i].prefixLen = huffDecoder->readBits(4);
        runLengthTab[i].val = i < 32 ? i : i == 32 ? 0x103 : i == 33 ? 0x203 : 0x20b;
        runLengthTab[i].rangeLen = i < 32 ? 0 : i == 32 ? 2 : i == 33 ? 3 : 7;
        runLengthTab[i].prefix = 0;
    }
    runLengthTab[35] = {0, 0, jbig2HuffmanEOT, 0};
    // Four-bit lengths are at most 15, so the table cannot be refused and the result is not
    // tested.
    JBIG2HuffmanDecoder::buildTable(runLengthTab, 35);
    if (!DecoderLimits::bytesFit((long long)numSyms + 1, sizeof(JBIG2HuffmanTable))) {
        reports.report(errSyntaxError, errPos(), "Too many symbols in JBIG2 text region");
        return nullptr;
    }
    JBIG2HuffmanTable *symCodeTab =
        (JBIG2HuffmanTable *)gmallocn((int)numSyms + 1, sizeof(JBIG2HuffmanTable));
    for (unsigned int i = 0; i < numSyms; ++i) {
        // The value of a line is the symbol's index and it has no range bits, so decoding yields
        // the ID directly even after the lines are sorted.
        symCodeTab[i] = {(int)i, 0, 0, 0};
    }
    unsigned int i = 0;
    while (i < numSyms) {
        int j;
        // A repeat needs a length before it, so it cannot come first.
        if (!huffDecoder->decodeInt(&j, runLengthTab) || (j > 0x100 && j <= 0x200 && i == 0)) {
            reports.report(errSyntaxError, errPos(), "Invalid code in JBIG2 text region");
            gfree(symCodeTab);
            return nullptr;
        }
        // The values carry their kind in the high bits and the count in the low ones. A count past
        // the last symbol is cut off there.
        if (j > 0x200) {
            for (j -= 0x200; j > 0 && i < numSyms; --j) {
                symCodeTab[i++].prefixLen = 0;
            }
        } else if (j > 0x100) {
            for (j -= 0x100; j > 0 && i < numSyms; --j, ++i) {
                symCodeTab[i].prefixLen = symCodeTab[i - 1].prefixLen;
            }
        } else {
            symCodeTab[i++].prefixLen = (unsigned int)j;
        }
    }
    symCodeTab[numSyms] = {0, 0, jbig2HuffmanEOT, 0};
    // The lengths stored are at most 31, so the refusal of longer ones cannot occur here.
    assignSymbolCodes(symCodeTab, numSyms);
    huffDecoder->reset();
    return symCodeTab;
}

// Arithmetic data uses the ID procedure, Huffman text regions their own code table, and aggregated
// symbols plain bits. False means that no code matched; the range of the ID is left for the caller
// to test.
bool JBIG2Stream::readTextSymbolId(const TextRegionParams &p, unsigned int *symId) {
    if (!p.huff) {
        *symId = arithDecoder->decodeIAID(p.symCodeLen, iaidStats);
        return true;
    }
    if (!p.symCodeTab) {
        *symId = huffDecoder->readBits(p.symCodeLen);
        return true;
    }
    int id;
    if (!huffDecoder->decodeInt(&id, p.symCodeTab)) {
        return false;
    }
    *symId = (unsigned int)id;
    return true;
}

// Decodes how the size and position differ from sym and then the refined bitmap, which the caller
// must delete. A null result with invalid set concerns this instance alone; null without it means
// that the budget or memory ran out.
JBIG2Bitmap *JBIG2Stream::refineTextSymbol(const TextRegionParams &p, JBIG2Bitmap *sym,
                                           bool *invalid) {
    int rdw = 0, rdh = 0, rdx = 0, rdy = 0;
    // The order of the four values is that of the data: width, height, x and y. One that fails to
    // decode in Huffman data stays 0.
    decodeTextInt(p, &rdw, iardwStats, p.rdwTable);
    decodeTextInt(p, &rdh, iardhStats, p.rdhTable);
    decodeTextInt(p, &rdx, iardxStats, p.rdxTable);
    decodeTextInt(p, &rdy, iardyStats, p.rdyTable);
    if (p.huff) {
        int bmSize = 0;
        huffDecoder->decodeInt(&bmSize, p.rsizeTable);
        // The refinement is arithmetic coded from the next byte boundary on, also in a Huffman
        // region.
        huffDecoder->reset();
        arithDecoder->start();
    }
    long long w = (long long)sym->getWidth() + rdw;
    long long h = (long long)sym->getHeight() + rdh;
    // Keeps the growth below 1001 pixels each way and the new size above 0, before the size is
    // used for the charge and the bitmap.
    if (rdw >= 1001 || rdh >= 1001 || w <= 0 || h <= 0 || w > INT_MAX || h > INT_MAX) {
        *invalid = true;
        return nullptr;
    }
    // Half the growth, rounded down, centres the old symbol in the new one: a growth of 3 gives 1
    // and a shrinkage of 3 gives (-3 - 1) / 2 = -2, where plain division would give -1.
    long long refDX = (rdw >= 0 ? rdw : rdw - 1LL) / 2 + rdx;
    long long refDY = (rdh >= 0 ? rdh : rdh - 1LL) / 2 + rdy;
    // Offsets this far put the whole reference outside the symbol anyway.
    const long long far = 1LL << 30;
    refDX = refDX < -far ? -far : refDX > far ? far : refDX;
    refDY = refDY < -far ? -far : refDY > far ? far : refDY;
    if (!chargeWork(w * h)) {
        return nullptr;
    }
    int atx[2] = {p.atx[0], p.atx[1]}, aty[2] = {p.aty[0], p.aty[1]};
    return readGenericRefinementRegion((int)w, (int)h, (int)p.templ, false, sym, (int)refDX,
                                       (int)refDY, atx, aty);
}

// Draws the instances strip by strip, T being the position across the strips and S the one along
// them. Each strip gives its T step and first S, then instances until an out-of-band S step. If
// data or budget runs out midway, the bitmap is returned with what was drawn; null comes only from
// a failed allocation.
JBIG2Bitmap *JBIG2Stream::readTextRegion(const TextRegionParams &p) {
    JBIG2Bitmap *bitmap = newRegionBitmap(p.w, p.h);
    if (!bitmap) {
        return nullptr;
    }
    if (p.defPixel) {
        bitmap->clearToOne();
    } else {
        bitmap->clearToZero();
    }
    long long strips = 1LL << p.logStrips;
    int t = 0;
    decodeTextInt(p, &t, iadtStats, p.dtTable);
    // The first value sets the start before the first strip and counts backwards; each strip then
    // adds its own step. With strips of 4, a first value of 1 and a step of 2 lead to -4 + 8 = 4.
    long long stripT = -(long long)t * strips;
    long long firstS = 0;
    unsigned int inst = 0;
    while (inst < p.numInstances) {
        t = 0;
        if (!decodeTextInt(p, &t, iadtStats, p.dtTable)) {
            break;
        }
        stripT += (long long)t * strips;
        int dfs = 0;
        if (!decodeTextInt(p, &dfs, iafsStats, p.fsTable)) {
            break;
        }
        // The first S of a strip is relative to the first S of the strip before, not to where that
        // strip ended, so it is kept apart from curS.
        firstS += dfs;
        long long curS = firstS;
        while (true) {
            int curT = 0;
            // With strips one pixel high there is no offset in the data, and reading one would put
            // the decoder out of step.
            if (strips > 1) {
                if (p.huff) {
                    curT = (int)huffDecoder->readBits(p.logStrips);
                } else {
                    arithDecoder->decodeInt(&curT, iaitStats);
                }
            }
            long long tt = stripT + curT;
            unsigned int symId = 0;
            bool gotId = readTextSymbolId(p, &symId);
            // The instance is passed over but still counted below, and its S step is read as
            // usual, so the following ones keep their order.
            if (!gotId || symId >= p.numSyms || !p.syms || !p.syms[symId]) {
                reports.report(errSyntaxError, errPos(),
                               "Invalid symbol number in JBIG2 text region");
            } else {
                int ri = 0;
                if (p.refine) {
                    if (p.huff) {
                        ri = (int)huffDecoder->readBit();
                    } else {
                        arithDecoder->decodeInt(&ri, iariStats);
                    }
                }
                JBIG2Bitmap *sym = p.syms[symId];
                JBIG2Bitmap *refined = nullptr;
                bool invalid = false;
                if (ri) {
                    refined = refineTextSymbol(p, sym, &invalid);
                    // The instance is left undrawn, as refined is null here, and decoding goes on.
                    if (invalid) {
                        reports.report(errSyntaxError, errPos(),
                                       "Invalid refinement size in JBIG2 text region");
                    } else if (!refined) {
                        // Out of budget: the region is delivered as it stands.
                        return bitmap;
                    }
                    sym = refined;
                }
                if (sym) {
                    long long bw = sym->getWidth() - 1, bh = sym->getHeight() - 1;
                    long long x, y;
                    // The reference corner matters only across the strip. Along S, a right-hand
                    // corner would move curS by the width before drawing instead of after, which
                    // puts the symbol in the same place.
                    if (!p.transposed) {
                        x = curS;
                        y = (p.refCorner & 1) ? tt : tt - bh;
                        // S moves to the symbol's last column, and the next step is counted from
                        // there: after a symbol 10 wide at S = 0, a step of 2 puts the next at 9 +
                        // 2 = 11.
                        curS += bw;
                    } else {
                        x = (p.refCorner & 2) ? tt - bw : tt;
                        y = curS;
                        curS += bh;
                    }
                    if (fitsInt(x) && fitsInt(y)) {
                        bitmap->combine(sym, (int)x, (int)y, p.combOp);
                    }
                    // Only a refined bitmap is deleted; without refinement this is null and sym
                    // still belongs to its dictionary.
                    delete refined;
                }
            }
            ++inst;
            // Each instance decodes a few integers and, with a code table,
            // searches its lines.
            if (!chargeWork(instanceWork + (p.symCodeTab ? p.numSyms / 16 : 0))) {
                return bitmap;
            }
            int ids = 0;
            // The out-of-band value ends this strip, and the next one begins with its T step.
            if (!decodeTextInt(p, &ids, iadsStats, p.dsTable)) {
                break;
            }
            curS += (long long)ids + p.sOffset;
            // The step after the last instance is still read, since it normally is the strip's end
            // mark; only then is the count tested.
            if (inst >= p.numInstances) {
                break;
            }
        }
    }
    return bitmap;
}

//------------------------------------------------------------------------
// Patterns and halftones
//------------------------------------------------------------------------

void JBIG2Stream::readPatternDictSeg(unsigned int segNum, unsigned int length) {
    unsigned int flags, patternW, patternH, grayMax;
    if (!readUByte(&flags) || !readUByte(&patternW) || !readUByte(&patternH) ||
        !readULong(&grayMax)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return;
    }
    // Keeps (grayMax + 1) * patternW within 32 bits, so that the slice positions below cannot
    // wrap.
    if (patternW == 0 || patternH == 0 || grayMax > 0xffffffffu / patternW - 1) {
        reports.report(errSyntaxError, errPos(), "Bad size in JBIG2 pattern dictionary segment");
        return;
    }
    unsigned long long numPatterns = (unsigned long long)grayMax + 1;
    long long totalW = (long long)numPatterns * patternW;
    if (!symbolCountFits(numPatterns) || !JBIG2Bitmap::sizeFits(totalW, patternH)) {
        reports.report(errSyntaxError, errPos(),
                       "JBIG2 pattern dictionary of {0:ulld} patterns exceeds the memory limit",
                       numPatterns);
        return;
    }
    bool mmr = flags & 1;
    int templ = (flags >> 1) & 3;
    if (!mmr) {
        resetGenericStats(templ, nullptr);
        arithDecoder->start();
    }
    if (!chargeWork(totalW * patternH)) {
        return;
    }
    // The patterns lie side by side in one bitmap, and the first adaptive pixel looks one pattern
    // width to the left, at the same place in the pattern before. These positions are fixed and
    // not in the data.
    int atx[4] = {-(int)patternW, -3, 2, -2};
    int aty[4] = {0, -1, -2, -2};
    // The header takes 7 bytes: flags, width, height and the four of grayMax.
    int mmrDataLength = length < 7 ? -1 : (int)(length - 7);
    JBIG2Bitmap *bitmap = readGenericBitmap(mmr, (int)totalW, (int)patternH, templ, false, false,
                                            nullptr, atx, aty, mmrDataLength);
    if (!bitmap) {
        return;
    }
    JBIG2PatternDict *dict = new JBIG2PatternDict(segNum, (unsigned int)numPatterns);
    for (unsigned int i = 0; i < dict->getSize(); ++i) {
        // Pattern i is the column range starting at i * patternW: for a width of 8, pattern 3
        // starts at x = 24.
        dict->setBitmap(i, bitmap->getSlice(i * patternW, 0, patternW, patternH));
    }
    delete bitmap;
    if (!dict->isOk()) {
        delete dict;
        return;
    }
    storeSegment(dict);
}

// Decodes a grid of gray values, one bit plane at a time, and draws for each cell the pattern with
// that number. It needs exactly one pattern dictionary; the patterns stay there and are only drawn
// from.
void JBIG2Stream::readHalftoneRegionSeg(unsigned int segNum, bool imm, unsigned int /*length*/,
                                        unsigned int *refSegs, unsigned int nRefSegs) {
    RegionInfo ri;
    if (!readRegionInfo(&ri) || !regionFits(ri, "halftone region")) {
        return;
    }
    unsigned int flags, gridW, gridH, stepX, stepY;
    int gridX, gridY;
    if (!readUByte(&flags) || !readULong(&gridW) || !readULong(&gridH) || !readLong(&gridX) ||
        !readLong(&gridY) || !readUWord(&stepX) || !readUWord(&stepY)) {
        reports.report(errSyntaxError, errPos(), "Unexpected EOF in JBIG2 stream");
        return;
    }
    if (ri.w == 0 || ri.h == 0 || ri.w >= 0x7fffffffu / ri.h) {
        reports.report(errSyntaxError, errPos(), "Bad bitmap size in JBIG2 halftone segment");
        return;
    }
    if (gridW == 0 || gridH == 0 || gridW >= 0x7fffffffu / gridH ||
        !JBIG2Bitmap::sizeFits(gridW, gridH) ||
        !DecoderLimits::bytesFit((long long)gridW * gridH, sizeof(unsigned int))) {
        reports.report(errSyntaxError, errPos(), "Bad grid size in JBIG2 halftone segment");
        return;
    }
    JBIG2Segment *seg = nRefSegs == 1 ? findSegment(refSegs[0]) : nullptr;
    if (!seg || seg->getType() != segmentPatternDict) {
        reports.report(errSyntaxError, errPos(),
                       "Bad symbol dictionary reference in JBIG2 halftone segment");
        return;
    }
    JBIG2PatternDict *patternDict = (JBIG2PatternDict *)seg;
    unsigned int numPatterns = patternDict->getSize();
    // The planes needed to number the patterns: 16 patterns take bitsOf(15) = 4 and 17 take 5.
    // With a single pattern there are no planes and every cell uses it.
    unsigned int bpp = bitsOf(numPatterns - 1);
    // All patterns are slices of one size, so the first gives the size for every cell.
    long long patW = patternDict->getBitmap(0)->getWidth();
    long long patH = patternDict->getBitmap(0)->getHeight();
    bool mmr = flags & 1;
    int templ = (flags >> 1) & 3;
    bool enableSkip = (flags >> 3) & 1;
    unsigned int combOp = (flags >> 4) & 7;
    if (!mmr) {
        resetGenericStats(templ, nullptr);
        arithDecoder->start();
    }
    long long cells = (long long)gridW * gridH;
    // Every cell is decoded once per bit plane and drawn as a pattern.
    long long patternBytes = patH * ((patW + 7) / 8 + 1);
    // Everything is charged before the first allocation, including the drawing, because a small
    // amount of data can ask for a large grid of overlapping patterns.
    if (!chargeWork((long long)ri.w * ri.h) || !chargeWork(cells * (bpp + 1)) ||
        !chargeWork(cells * patternBytes / 8)) {
        return;
    }
    JBIG2Bitmap *bitmap = new JBIG2Bitmap(segNum, (int)ri.w, (int)ri.h);
    if (!bitmap->isOk()) {
        delete bitmap;
        return;
    }
    if ((flags >> 7) & 1) {
        bitmap->clearToOne();
    } else {
        bitmap->clearToZero();
    }
    // Cell (m, n) lies at the grid origin plus m row vectors and n column
    // vectors, in 1/256 pixel.
    auto cellX = [&](long long m, long long n) {
        // For cell (0, 3) with gridX = 128 and stepX = 2048, that is half a pixel and 8 pixels,
        // (128 + 6144) >> 8 gives x = 24; the fraction is dropped.
        return ((long long)gridX + m * stepY + n * stepX) >> 8;
    };
    auto cellY = [&](long long m, long long n) {
        // The steps change places and one changes sign, so rows and columns stay at right angles
        // when the grid is turned.
        return ((long long)gridY + m * stepX - n * stepY) >> 8;
    };
    JBIG2Bitmap *skip = nullptr;
    if (enableSkip) {
        skip = new JBIG2Bitmap(0, (int)gridW, (int)gridH);
        skip->clearToZero();
        for (unsigned int m = 0; m < gridH; ++m) {
            for (unsigned int n = 0; n < gridW; ++n) {
                long long x = cellX(m, n), y = cellY(m, n);
                // Marks cells whose pattern lies wholly outside the region. Arithmetic-coded
                // planes hold no bits for them, so a wrong mark would shift all the following
                // decisions.
                if (x + patW <= 0 || x >= ri.w || y + patH <= 0 || y >= ri.h) {
                    skip->setPixel((int)n, (int)m);
                }
            }
        }
    }
    unsigned int *grayImg = (unsigned int *)gmallocn((int)cells, sizeof(unsigned int));
    memset(grayImg, 0, (size_t)cells * sizeof(unsigned int));
    // Fixed adaptive pixels, of which the first depends on the template.
    int atx[4] = {templ <= 1 ? 3 : 2, -3, 2, -2};
    int aty[4] = {-1, -1, -2, -2};
    // The planes come with the highest bit first. The arithmetic decoder and its contexts run on
    // from one plane to the next; MMR planes each end with their own end code, hence the length of
    // -1.
    for (int j = (int)bpp - 1; j >= 0; --j) {
        JBIG2Bitmap *plane = readGenericBitmap(mmr, (int)gridW, (int)gridH, templ, false,
                                               enableSkip, skip, atx, aty, -1);
        // Without this plane the lower bits are not added, and the cells are drawn with the bits
        // gathered so far.
        if (!plane) {
            break;
        }
        const unsigned char *data = plane->getDataPtr();
        int line = plane->getLineSize();
        long long i = 0;
        for (unsigned int m = 0; m < gridH; ++m) {
            const unsigned char *row = data + (long long)m * line;
            for (unsigned int n = 0; n < gridW; ++n, ++i) {
                unsigned int bit = (row[n >> 3] >> (7 - (n & 7))) & 1;
                // The planes are Gray coded: each bit is combined with the bit decoded before it.
                // Plane bits 1, 1, 0 become 1, 0, 0, so the cell's value is 4.
                grayImg[i] = (grayImg[i] << 1) | (bit ^ (grayImg[i] & 1));
            }
        }
        delete plane;
    }
    long long i = 0;
    for (unsigned int m = 0; m < gridH; ++m) {
        for (unsigned int n = 0; n < gridW; ++n, ++i) {
            // Skipped cells were decoded as 0 or not at all, so drawing them would stand for no
            // real value.
            if (skip && skip->getPixel((int)n, (int)m)) {
                continue;
            }
            // Damaged data may give a value past the last pattern.
            unsigned int g = grayImg[i] < numPatterns ? grayImg[i] : numPatterns - 1;
            long long x = cellX(m, n), y = cellY(m, n);
            if (fitsInt(x) && fitsInt(y)) {
                bitmap->combine(patternDict->getBitmap(g), (int)x, (int)y, combOp);
            }
        }
    }
    gfree(grayImg);
    delete skip;
    finishRegion(bitmap, segNum, imm, ri);
}
