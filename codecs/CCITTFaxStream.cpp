/*
 * Turns fax code words into packed pixel rows, one row for each time a reader has used up the
 * last. A read that finds rowBuf spent goes through nextRowReady, where readRow decodes a row into
 * codingLine as the column positions at which the colour changes, and renderRow then paints those
 * positions into rowBuf. The row decoders get their codes through lookBits and eatBits. A finished
 * codingLine must stay as it is until the next row, because decodeTwoDimRow copies it as its
 * reference. Reads deliver nothing until reset has allocated the buffers and skipped the leading
 * fill.
 */
#include "codecs/CCITTFaxStream.h"

#include <climits>
#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "codecs/DecoderLimits.h"
#include "pdf/Error.h"

// No input is read and no row memory is allocated here. With eof true and rowsOk false, a read
// before reset returns end of data.
CCITTFaxStream::CCITTFaxStream(Stream *strA, int kA, int endOfLineA, int encodedByteAlignA,
                               int columnsA, int rowsA, int endOfBlockA, int blackIs1A)
    : FilterStream(strA),
      k(kA),
      endOfLine(endOfLineA),
      encodedByteAlign(encodedByteAlignA),
      columns(columnsA),
      rows(rowsA),
      endOfBlock(endOfBlockA),
      blackIs1(blackIs1A),
      outputXor(blackIs1A ? 0xff : 0x00),
      tables(&ccittCodeTables()),
      eof(true),
      nextRow2D(false),
      row(0),
      inputBuf(0),
      inputBits(0),
      inputEnd(false),
      inBlockPos(0),
      inBlockLen(0),
      codingLine(nullptr),
      refLine(nullptr),
      refLen(0),
      codingIdx(0),
      rowError(false),
      errorCount(0),
      rowBuf(nullptr),
      rowBytes(0),
      outputPos(0),
      rowsOk(false) {
    // Keeps the row-buffer arithmetic (columns + a few guard entries) in int
    // range; the buffers themselves are sized against the budget at reset.
    if (columns < 1) {
        columns = 1;
    } else if (columns > 0x7ffffffc) {
        columns = 0x7ffffffc;
    }
    // The sum is unsigned because the largest allowed width plus 7 does not fit in an int. A width
    // of 10 gives 2 bytes, the second only partly used.
    rowBytes = (int)(((unsigned int)columns + 7) >> 3);
    // A position equal to rowBytes means nothing is left to deliver, so the first read asks for a
    // row.
    outputPos = rowBytes;
}

CCITTFaxStream::~CCITTFaxStream() {
    freeRows();
}

Stream *CCITTFaxStream::copy() {
    // The copy gets the parameters but none of the decoding state, so it needs its own reset. If
    // reset has seen a leading end-of-line code, the copy inherits endOfLine as true.
    return new CCITTFaxStream(str->copy(), k, endOfLine, encodedByteAlign, columns, rows,
                              endOfBlock, blackIs1);
}

//------------------------------------------------------------------------
// Buffers
//------------------------------------------------------------------------

bool CCITTFaxStream::allocateRows() {
    // codingLine, refLine with its terminators, and the output row.
    long long bytes =
        ((long long)columns + 1 + (long long)columns + 5) * (long long)sizeof(int) + rowBytes;
    // The budget is checked in 64-bit arithmetic before anything is allocated. A very wide row
    // fails here with a report.
    if (!DecoderLimits::bytesFit(bytes, 1)) {
        reports.report(errSyntaxError, getPos(),
                       "CCITTFax rows of {0:d} columns exceed the memory limit", columns);
        return false;
    }
    try {
        codingLine = (int *)gmallocn(columns + 1, sizeof(int));
        refLine = (int *)gmallocn(columns + 5, sizeof(int));
        rowBuf = (unsigned char *)gmalloc(rowBytes);
    } catch (GMemException &) {
        // Some of the three buffers may exist already. The ones not reached are still null, so
        // freeRows can release whatever there is.
        freeRows();
        reports.report(errSyntaxError, getPos(),
                       "CCITTFax rows of {0:d} columns exceed the memory limit", columns);
        return false;
    }
    rowsOk = true;
    return true;
}

void CCITTFaxStream::freeRows() {
    gfree(codingLine);
    gfree(refLine);
    gfree(rowBuf);
    codingLine = nullptr;
    refLine = nullptr;
    rowBuf = nullptr;
    rowsOk = false;
}

void CCITTFaxStream::close() {
    // This has to come before the base class closes: the bytes go back to str, and the bit buffer
    // still holds them.
    returnUnusedInput();
    reports.finish();
    freeRows();
    eof = true;
    outputPos = rowBytes;
    FilterStream::close();
}

//------------------------------------------------------------------------
// Bit input
//------------------------------------------------------------------------

bool CCITTFaxStream::fillInput() {
    // Once the source has run dry it is not asked again until reset clears inputEnd.
    if (inputEnd) {
        return false;
    }
    int n = str->getBlock((char *)inBlock, inCarefully ? 1 : (int)sizeof(inBlock));
    if (n <= 0) {
        inputEnd = true;
        return false;
    }
    countInput((uint64_t)n);
    inBlockPos = 0;
    inBlockLen = n;
    return true;
}

// Refills up to 25..32 bits at a time, so that most lookups find their bits
// already held.
int CCITTFaxStream::lookBitsRefill(int n) {
    // In careful mode just enough bytes for n bits are fetched, so nothing beyond the inspected
    // code leaves the content stream. Otherwise the target of 25 is the highest that still fits: a
    // refill step starts with at most 24 bits, and 8 more make 32, the width of inputBuf.
    int wanted = inCarefully ? n : 25;
    while (inputBits < wanted) {
        if (inBlockPos >= inBlockLen && !fillInput()) {
            break;
        }
        inputBuf = (inputBuf << 8) | inBlock[inBlockPos++];
        inputBits += 8;
    }
    // The data ended inside the window. The remaining bits move to the top and zeros fill the
    // rest: with 5 bits left and n = 12 they are shifted up by 7. EOF is returned only when not a
    // single bit remains, so a short last code can still be matched.
    if (inputBits < n) {
        if (inputBits == 0) {
            return EOF;
        }
        return (int)((inputBuf << (n - inputBits)) & ((1u << n) - 1));
    }
    return (int)((inputBuf >> (inputBits - n)) & ((1u << n) - 1));
}

void CCITTFaxStream::returnUnusedInput() {
    // The cast to EmbedStream below relies on this flag, which reset sets from
    // str->isEmbedStream(). Clearing the flag at the end keeps a second close from handing the
    // same bytes back twice. inBlock needs no attention, since in this mode it holds one byte that
    // moves into inputBuf at once.
    if (!inCarefully) {
        return;
    }
    unsigned char unused[4];
    int n = inputBits / 8;
    for (int i = 0; i < n; ++i) {
        // Oldest byte first. With 19 bits held, n is 2: bits 15 to 8 go into unused[0] and bits 7
        // to 0 into unused[1], while the 3 bits above them belong to a byte already partly used
        // and stay behind.
        unused[i] = (unsigned char)(inputBuf >> (8 * (n - 1 - i)));
    }
    ((EmbedStream *)str)->unread(unused, n);
    inputBits &= 7;
    inCarefully = false;
}

//------------------------------------------------------------------------
// Codes
//------------------------------------------------------------------------

int CCITTFaxStream::getTwoDimCode() {
    int code = lookBits(7);
    if (code != EOF) {
        const CCITTCode &e = tables->twoDimTab1[code];
        if (e.bits > 0) {
            eatBits(e.bits);
            return e.n;
        }
    }
    // Nothing is consumed for a bad mode code, unlike a bad run code. decodeTwoDimRow gives up the
    // row on -1, so it cannot loop on the same bits.
    reports.report(errSyntaxError, getPos(), "Bad two dim code ({0:04x}) in CCITTFax stream", code);
    countError();
    return -1;
}

int CCITTFaxStream::getWhiteCode() {
    int code = lookBits(12);
    if (code == EOF) {
        // The run at the end of the data is 1, not 0, so that decodeOneDimRow still moves forward
        // and reaches the end of its row. A run of 0 would keep it looping for ever.
        return 1;
    }
    // Windows up to 0x01f have seven leading zeros and index whiteTab1 directly. From 0x020 on,
    // the top 9 bits index whiteTab2, starting at entry 4.
    const CCITTCode &e = (code >> 5) == 0 ? tables->whiteTab1[code] : tables->whiteTab2[code >> 3];
    if (e.bits > 0) {
        eatBits(e.bits);
        return e.n;
    }
    reports.report(errSyntaxError, getPos(), "Bad white code ({0:04x}) in CCITTFax stream", code);
    countError();
    // Dropping one bit and returning a run of 1 makes progress in both the input and the row, and
    // the next lookup tries the pattern one bit further on.
    eatBits(1);
    return 1;
}

int CCITTFaxStream::getBlackCode() {
    int code = lookBits(13);
    if (code == EOF) {
        return 1;
    }
    const CCITTCode *e;
    // The leading zeros of the 13-bit window choose the table. Values 0 to 127 index blackTab1,
    // 128 to 511 become 0 to 191 in blackTab2 after losing their last bit and 64, and larger ones
    // use their top 6 bits in blackTab3.
    if ((code >> 7) == 0) {
        e = &tables->blackTab1[code];
    } else if ((code >> 9) == 0) {
        e = &tables->blackTab2[(code >> 1) - 64];
    } else {
        e = &tables->blackTab3[code >> 7];
    }
    if (e->bits > 0) {
        eatBits(e->bits);
        return e->n;
    }
    reports.report(errSyntaxError, getPos(), "Bad black code ({0:04x}) in CCITTFax stream", code);
    countError();
    eatBits(1);
    return 1;
}

// Make-up codes add up until a terminating code (below 64); an end-of-line
// code ends the run and takes 2 off it.  The sum saturates at INT_MAX, so a
// long chain of make-up codes cannot overflow and still shows as a run that
// overshoots the row.
long long CCITTFaxStream::readRun(bool black) {
    // A run of 200 arrives as 192, which continues the loop, and then 8, which ends it.
    long long run = 0;
    int code;
    do {
        code = black ? getBlackCode() : getWhiteCode();
        run += code;
        if (run > INT_MAX) {
            run = INT_MAX;
        }
    } while (code >= 64);
    return run;
}

//------------------------------------------------------------------------
// Changing elements
//------------------------------------------------------------------------

void CCITTFaxStream::addPixels(long long a1, int blackPixels) {
    // A run of 0, or the -2 that a lone end-of-line code yields, does not reach past the current
    // position and leaves the row unchanged.
    if (a1 <= codingLine[codingIdx]) {
        return;
    }
    if (a1 > columns) {
        reports.report(errSyntaxError, getPos(), "CCITTFax row is wrong length ({0:d})",
                       (int)(a1 > 0x7fffffff ? 0x7fffffff : a1));
        countError();
        rowError = true;
        a1 = columns;
    }
    // Even entries of codingLine are the ends of white runs and odd entries the ends of black
    // runs. The index moves on only when the colour differs from the run it points at; otherwise
    // that run is lengthened. As each stored position is greater than the one before, the index
    // cannot pass columns, the last element of the array.
    if ((codingIdx & 1) ^ blackPixels) {
        ++codingIdx;
    }
    codingLine[codingIdx] = (int)a1;
}

// Vertical-left modes may put a1 left of the last changing element.
void CCITTFaxStream::addPixelsNeg(long long a1, int blackPixels) {
    if (a1 > codingLine[codingIdx]) {
        addPixels(a1, blackPixels);
        return;
    }
    if (a1 == codingLine[codingIdx]) {
        return;
    }
    if (a1 < 0) {
        reports.report(errSyntaxError, getPos(), "Invalid CCITTFax code");
        countError();
        rowError = true;
        a1 = 0;
    }
    // Runs that a1 cuts off completely are dropped, which keeps the positions strictly rising.
    // With 5 and 9 stored and the index at 1, a1 = 4 steps back to index 0 and replaces the 5.
    while (codingIdx > 0 && a1 <= codingLine[codingIdx - 1]) {
        --codingIdx;
    }
    codingLine[codingIdx] = (int)a1;
}

// Damaged data can walk the reference index past the row's last changing
// element; the terminators beyond it all hold columns, so stopping there
// changes no result and keeps refLine[b + 1] inside the array.
void CCITTFaxStream::clampRefIndex(int *b) const {
    if (*b > refLen + 2) {
        *b = refLen + 2;
    }
}

//------------------------------------------------------------------------
// Rows
//------------------------------------------------------------------------

void CCITTFaxStream::decodeTwoDimRow() {
    refLen = 0;
    // The search for the end of the previous row relies on that row finishing with an entry equal
    // to columns. Both row decoders loop until they have stored one, and reset plants one for the
    // first row.
    while (codingLine[refLen] < columns) {
        refLine[refLen] = codingLine[refLen];
        ++refLen;
    }
    // With 8 columns and a previous row of 3, 5, 8, refLen is 2 and refLine becomes 3, 5 and then
    // five 8s. The decoder looks as far as refLen + 3, so the terminators keep it within the
    // array. A row that changes at every column has refLen equal to columns and fills refLine
    // exactly.
    for (int i = 0; i < 5; ++i) {
        refLine[refLen + i] = columns;
    }
    codingLine[0] = 0;
    codingIdx = 0;
    // b is the index in refLine of the next reference change that the mode codes are measured
    // from, and c is the colour being coded, 0 for white. Both start at 0 because a row begins
    // with white, and even reference entries are changes from white to black.
    int b = 0;
    int c = 0;
    while (codingLine[codingIdx] < columns) {
        int a0 = codingLine[codingIdx];
        int code = getTwoDimCode();
        switch (code) {
            case twoDimPass:
                // Pass mode extends the current colour to the second reference change ahead and
                // keeps c, so b moves by two to stay on changes of the same kind.
                addPixels(refLine[b + 1], c);
                if (refLine[b + 1] < columns) {
                    b += 2;
                }
                break;
            case twoDimHoriz: {
                long long run1 = readRun(c != 0);
                // The second run is read even when the first already fills the row, so that its
                // bits are not taken for the next mode code.
                long long run2 = readRun(c == 0);
                addPixels(a0 + run1, c);
                if (codingLine[codingIdx] < columns) {
                    addPixels(codingLine[codingIdx] + run2, c ^ 1);
                }
                a0 = codingLine[codingIdx];
                while (refLine[b] <= a0 && refLine[b] < columns) {
                    b += 2;
                    clampRefIndex(&b);
                }
                break;
            }
            case twoDimVert0:
            case twoDimVertR1:
            case twoDimVertR2:
            case twoDimVertR3: {
                // The right-hand codes are the odd values 3, 5 and 7, which give shifts of 1, 2
                // and 3.
                int shift = (code == twoDimVert0) ? 0 : (code - twoDimVertR1) / 2 + 1;
                addPixels((long long)refLine[b] + shift, c);
                c ^= 1;
                a0 = codingLine[codingIdx];
                if (a0 < columns) {
                    // The colour has flipped, so b must move to an entry of the other parity and
                    // then in twos until it lies right of a0. With reference changes at 3 and 7, a
                    // shift of 1 from the 3 ends the run at 4, and the next b points at the 7. The
                    // loop stops by the terminators because a0 is less than columns here.
                    ++b;
                    while (refLine[b] <= a0) {
                        b += 2;
                    }
                }
                break;
            }
            case twoDimVertL1:
            case twoDimVertL2:
            case twoDimVertL3: {
                int shift = (code - twoDimVertL1) / 2 + 1;
                addPixelsNeg((long long)refLine[b] - shift, c);
                c ^= 1;
                a0 = codingLine[codingIdx];
                if (a0 < columns) {
                    // After a move to the left, the reference change before b may again lie to the
                    // right of a0, so the search restarts one entry back. At b = 0 there is none,
                    // and it goes forward instead.
                    if (b > 0) {
                        --b;
                    } else {
                        ++b;
                    }
                    while (refLine[b] <= a0) {
                        b += 2;
                    }
                }
                break;
            }
            default:
                // End of data or a bad code: the rest of the row is white.
                if (a0 < columns) {
                    // An odd index means the last run is black, and the white remainder needs an
                    // entry of its own. At an even index the last run is white already and is
                    // simply extended.
                    if (codingIdx & 1) {
                        ++codingIdx;
                    }
                    codingLine[codingIdx] = columns;
                }
                rowError = true;
                break;
        }
        clampRefIndex(&b);
    }
}

void CCITTFaxStream::decodeOneDimRow() {
    codingLine[0] = 0;
    codingIdx = 0;
    int c = 0;
    while (codingLine[codingIdx] < columns) {
        long long run = readRun(c != 0);
        addPixels(codingLine[codingIdx] + run, c);
        c ^= 1;
    }
}

// Steps over what follows a row up to the next row's data; true when an
// end-of-line code was read.
bool CCITTFaxStream::readEndOfRow() {
    // The row count ends the image only when no end-of-block mark is expected. With rows at 0 this
    // never matches, and the image lasts until the data ends or the error limit is passed.
    if (!endOfBlock && row == rows - 1) {
        eof = true;
        if (encodedByteAlign) {
            dropToByteBoundary();
        }
        return false;
    }
    // No end-of-line code is looked for in this case, so checkEndOfBlock searches for the end mark
    // on its own.
    if (!endOfLine && encodedByteAlign) {
        dropToByteBoundary();
        return false;
    }
    if (!endOfLine) {
        // Fill bits are zeros, dropped one at a time until a 1 enters the window. At the end of
        // the data lookBits gives EOF, which also stops the loop.
        while (lookBits(12) == 0) {
            eatBits(1);
        }
    } else {
        int code;
        // Everything before the end-of-line code is skipped here, not just zeros, so leftovers of
        // a damaged row go too.
        while ((code = lookBits(12)) != EOF && code != 1) {
            eatBits(1);
        }
    }
    if (lookBits(12) == 1) {
        eatBits(12);
        return true;
    }
    if (encodedByteAlign) {
        dropToByteBoundary();
    }
    return false;
}

// The end-of-block mark (EOFB in Group 4, RTC in Group 3); true when it was
// there and the image has ended.
bool CCITTFaxStream::checkEndOfBlock(bool gotEOL) {
    if (encodedByteAlign && !endOfLine) {
        // The 24 bits are two end-of-line codes in a row. The first is eaten here, and the shared
        // check below finds the second.
        if (lookBits(24) != 0x001001) {
            return false;
        }
        eatBits(12);
    } else if (!gotEOL) {
        return false;
    }
    if (lookBits(12) == 1) {
        eatBits(12);
        if (k > 0) {
            lookBits(1);
            eatBits(1);
            for (int i = 0; i < 4; ++i) {
                if (lookBits(12) != 1) {
                    reports.report(errSyntaxError, getPos(), "Bad RTC code in CCITTFax stream");
                    countError();
                }
                eatBits(12);
                if (k > 0) {
                    lookBits(1);
                    eatBits(1);
                }
            }
        }
        eof = true;
    }
    // True is also returned when an end-of-line code was read but no second one follows. It is eof
    // that tells whether the image has ended.
    return true;
}

// After a damaged row, skips to the next end-of-line code; false when the
// data ends first.
bool CCITTFaxStream::resynchronise() {
    int code;
    while ((code = lookBits(13)) != EOF && (code >> 1) != 1) {
        eatBits(1);
    }
    if (code == EOF) {
        eof = true;
        return false;
    }
    eatBits(12);
    if (k > 0) {
        nextRow2D = !(code & 1);
        eatBits(1);
    }
    return true;
}

bool CCITTFaxStream::readRow() {
    if (eof) {
        return false;
    }
    rowError = false;
    if (nextRow2D) {
        decodeTwoDimRow();
    } else {
        decodeOneDimRow();
    }
    bool gotEOL = readEndOfRow();
    if (lookBits(1) == EOF) {
        eof = true;
    } else if (!eof && k > 0) {
        // In mixed coding a tag bit follows the end-of-line code, and 1 announces a
        // one-dimensional row. It has to be taken before checkEndOfBlock, which expects the window
        // to start at the next code.
        nextRow2D = !lookBits(1);
        eatBits(1);
    }
    bool endMarkChecked = endOfBlock && checkEndOfBlock(gotEOL);
    // With end-of-line codes, readEndOfRow has already skipped what was left
    // of a damaged row up to the next code; searching once more would throw
    // the following good row away.
    if (!endMarkChecked && rowError && endOfLine && !gotEOL && !eof && !resynchronise()) {
        return false;
    }
    // This limit also guarantees an end. A bad mode code consumes no bits, so pure two-dimensional
    // data can fail at the same place row after row, and the count of errors is what stops it.
    if (errorCount > maxErrors) {
        reports.report(errSyntaxError, getPos(),
                       "Too many errors in CCITTFaxStream - aborting decode");
        eof = true;
        return false;
    }
    ++row;
    // The row just decoded is still delivered when eof was set along the way. The next call
    // returns false.
    return true;
}

//------------------------------------------------------------------------
// Output
//------------------------------------------------------------------------

namespace {

// Clears the bits of pixels x0 .. x1 - 1 of a packed row.  The black runs of
// a text page are short: most fit in one or two bytes.
inline void clearBits(unsigned char *buf, int x0, int x1) {
    if (x0 >= x1) {
        return;
    }
    int b0 = x0 >> 3;
    int b1 = (x1 - 1) >> 3;
    // m0 keeps the bits from x0 to the end of its byte and m1 those from the start of the last
    // byte to x1 - 1. For pixels 3 to 5 they are 0x1f and 0xfc, which together clear 0x1c.
    unsigned char m0 = (unsigned char)(0xff >> (x0 & 7));
    unsigned char m1 = (unsigned char)(0xff << (7 - ((x1 - 1) & 7)));
    if (b0 == b1) {
        buf[b0] &= (unsigned char)~(m0 & m1);
        return;
    }
    buf[b0] &= (unsigned char)~m0;
    int n = b1 - b0 - 1;
    if (n > 16) {
        memset(buf + b0 + 1, 0, (size_t)n);
    } else {
        for (int i = b0 + 1; i < b1; ++i) {
            buf[i] = 0;
        }
    }
    buf[b1] &= (unsigned char)~m1;
}

}  // namespace

// The row starts all white (1 bits) and the black runs, which end at odd
// indices, are cleared; the bits past the last column are 0 until the
// BlackIs1 inversion.
void CCITTFaxStream::renderRow() {
    memset(rowBuf, 0xff, (size_t)rowBytes);
    // The first entry ends the leading white run, so it is also where the first black run starts.
    // For 10 columns and entries 3, 6, 10 the row becomes 0xe3 0xc0, or 0x1c 0x3f after the
    // inversion.
    int x0 = codingLine[0] < columns ? codingLine[0] : columns;
    for (int i = 1; i <= codingIdx; i += 2) {
        int x1 = codingLine[i] < columns ? codingLine[i] : columns;
        clearBits(rowBuf, x0, x1);
        x0 = (i + 1 <= codingIdx && codingLine[i + 1] < columns) ? codingLine[i + 1] : columns;
    }
    if (columns & 7) {
        rowBuf[rowBytes - 1] &= (unsigned char)(0xff << (8 - (columns & 7)));
    }
    if (outputXor) {
        for (int i = 0; i < rowBytes; ++i) {
            rowBuf[i] ^= outputXor;
        }
    }
    outputPos = 0;
}

bool CCITTFaxStream::nextRowReady() {
    if (!rowsOk || !readRow()) {
        outputPos = rowBytes;
        return false;
    }
    // A spent chain budget ends the image here, with its one report.
    if (!chargeOutput((uint64_t)rowBytes)) {
        eof = true;
        outputPos = rowBytes;
        return false;
    }
    renderRow();
    return true;
}

void CCITTFaxStream::reset() {
    reports.finish();
    resetSource();
    eof = false;
    row = 0;
    inputBuf = 0;
    inputBits = 0;
    inputEnd = false;
    inBlockPos = 0;
    inBlockLen = 0;
    // This must be set before the first lookBits below, which would otherwise read a whole block
    // ahead from an inline image.
    inCarefully = str->isEmbedStream();
    nextRow2D = k < 0;
    rowError = false;
    errorCount = 0;
    outputPos = rowBytes;
    // Buffers from an earlier reset without a close are used again, as their sizes depend only on
    // columns.
    if (!rowsOk && !allocateRows()) {
        eof = true;
        return;
    }
    // The row before the first counts as all white: its only entry is already at the right edge.
    codingLine[0] = columns;
    codingIdx = 0;
    while (lookBits(12) == 0) {
        eatBits(1);
    }
    if (lookBits(12) == 1) {
        eatBits(12);
        // Data that opens with an end-of-line code overrides the parameter, and the setting stays
        // for later rows, copy and getPSFilter.
        endOfLine = true;
    }
    if (k > 0) {
        nextRow2D = !lookBits(1);
        eatBits(1);
    }
}

int CCITTFaxStream::getChar() {
    if (outputPos >= rowBytes && !nextRowReady()) {
        return EOF;
    }
    return rowBuf[outputPos++];
}

int CCITTFaxStream::lookChar() {
    if (outputPos >= rowBytes && !nextRowReady()) {
        return EOF;
    }
    return rowBuf[outputPos];
}

int CCITTFaxStream::getBlock(char *blk, int size) {
    int n = 0;
    while (n < size) {
        // A count below size is returned only when no further row can be had. Otherwise the loop
        // goes on across row boundaries.
        if (outputPos >= rowBytes && !nextRowReady()) {
            break;
        }
        int chunk = rowBytes - outputPos;
        if (chunk > size - n) {
            chunk = size - n;
        }
        memcpy(blk + n, rowBuf + outputPos, (size_t)chunk);
        outputPos += chunk;
        n += chunk;
    }
    return n;
}

GString *CCITTFaxStream::getPSFilter(int psLevel, const char *indent, int okToReadStream) {
    if (psLevel < 2) {
        return nullptr;
    }
    GString *s = str->getPSFilter(psLevel, indent, okToReadStream);
    if (!s) {
        return nullptr;
    }
    s->append(indent)->append("<< ");
    // Entries are written only where they differ from the filter's defaults, except Columns, which
    // is written in every case.
    if (k != 0) {
        s->appendf("/K {0:d} ", k);
    }
    if (endOfLine) {
        s->append("/EndOfLine true ");
    }
    if (encodedByteAlign) {
        s->append("/EncodedByteAlign true ");
    }
    s->appendf("/Columns {0:d} ", columns);
    if (rows != 0) {
        s->appendf("/Rows {0:d} ", rows);
    }
    if (!endOfBlock) {
        s->append("/EndOfBlock false ");
    }
    if (blackIs1) {
        s->append("/BlackIs1 true ");
    }
    s->append(">> /CCITTFaxDecode filter\n");
    return s;
}

int CCITTFaxStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}
