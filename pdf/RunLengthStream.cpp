/*
 * Expands run-length data one run at a time: fillBuf() decodes a run into buf, and getChar(),
 * lookChar() and getBlock() hand out what lies between bufPtr and bufEnd. Once an end marker, the
 * end of the source or a refused output charge sets eof, nothing more is decoded until reset().
 */
#include "pdf/RunLengthStream.h"

#include <cstring>

#include "base/GString.h"

RunLengthStream::RunLengthStream(Stream *strA)
    : FilterStream(strA), bufPtr(buf), bufEnd(buf), eof(false) {}

Stream *RunLengthStream::copy() {
    return new RunLengthStream(str->copy());
}

void RunLengthStream::reset() {
    resetSource();
    bufPtr = bufEnd = buf;
    eof = false;
}

int RunLengthStream::getBlock(char *blk, int size) {
    if (size <= 0) {
        return 0;
    }
    int count = 0;
    // Copies across run borders; a short count means that fillBuf() had no more to give.
    while (count < size) {
        if (bufPtr >= bufEnd && !fillBuf()) {
            break;
        }
        int avail = (int)(bufEnd - bufPtr);
        int chunk = (size - count < avail) ? size - count : avail;
        memcpy(blk + count, bufPtr, (size_t)chunk);
        bufPtr += chunk;
        count += chunk;
    }
    return count;
}

// Loads the next run.  A source that ends inside a run is not an error: the
// missing bytes read as 0xff and the next length byte ends the data.
int RunLengthStream::fillBuf() {
    if (eof) {
        return false;
    }
    int len = str->getChar();
    if (len == 0x80 || len == EOF) {
        eof = true;
        return false;
    }
    int n;
    int nRead = 1;
    if (len < 0x80) {
        // Lengths 0 to 127 give 1 to 128 bytes, and 129 to 255 give 128 down to 2, so either kind
        // of run fits buf.
        n = len + 1;
        int got = str->getBlock(buf, n);
        if (got < 0) {
            got = 0;
        }
        if (got < n) {
            memset(buf + got, 0xff, (size_t)(n - got));
        }
        nRead += got;
    } else {
        n = 0x101 - len;
        int c = str->getChar();
        memset(buf, c & 0xff, (size_t)n);
        nRead += c != EOF;
    }
    countInput(nRead);
    // On refusal the run just decoded is dropped, as bufPtr and bufEnd are not yet set to it.
    if (!chargeOutput(n)) {
        eof = true;
        return false;
    }
    bufPtr = buf;
    bufEnd = buf + n;
    return true;
}

GString *RunLengthStream::getPSFilter(int psLevel, const char *indent, int okToReadStream) {
    if (psLevel < 2) {
        return nullptr;
    }
    GString *s = str->getPSFilter(psLevel, indent, okToReadStream);
    if (!s) {
        return nullptr;
    }
    // Goes after the source's own filters, so that this decoder reads their output.
    s->append(indent)->append("/RunLengthDecode filter\n");
    return s;
}

int RunLengthStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}
