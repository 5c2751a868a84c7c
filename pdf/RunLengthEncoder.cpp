/*
 * Turns source bytes into length-prefixed runs, building one run at a time in buf. getChar() and
 * lookChar() drain it and call fillBuf() when it is empty, which looks at two bytes: equal ones
 * start a repeat run, different ones a literal run. Finding the end of a run can take a byte or
 * two too many; these wait between bufEnd and nextEnd for the next refill.
 */
#include "pdf/RunLengthEncoder.h"

#include "pdf/Error.h"

static const int maxRunLength = 128;

RunLengthEncoder::RunLengthEncoder(Stream *strA)
    : FilterStream(strA, strA->isEncoder()), bufPtr(buf), bufEnd(buf), nextEnd(buf), eof(false) {}

Stream *RunLengthEncoder::copy() {
    error(errInternalError, -1, "Called copy() on RunLengthEncoder");
    return nullptr;
}

void RunLengthEncoder::reset() {
    str->reset();
    bufPtr = bufEnd = nextEnd = buf;
    eof = false;
}

bool RunLengthEncoder::fillBuf() {
    // eof is set only when no bytes are carried over, so stopping here drops none.
    if (eof) {
        return false;
    }
    int nLeft = (int)(nextEnd - bufEnd);
    int c1 = nLeft > 0 ? (bufEnd[0] & 0xff) : str->getChar();
    if (c1 == EOF) {
        eof = true;
        return false;
    }
    int c2 = nLeft > 1 ? (bufEnd[1] & 0xff) : str->getChar();
    bufPtr = buf;
    if (c2 == EOF) {
        buf[0] = 0;
        buf[1] = (char)c1;
        bufEnd = nextEnd = buf + 2;
        eof = true;
    } else if (c1 == c2) {
        buildRepeatRun(c1);
    } else {
        buf[1] = (char)c1;
        buf[2] = (char)c2;
        buildLiteralRun();
    }
    return true;
}

void RunLengthEncoder::buildRepeatRun(int c) {
    int n = 2;
    buf[1] = (char)c;
    bufEnd = nextEnd = buf + 2;
    while (n < maxRunLength) {
        int next = str->getChar();
        if (next == EOF) {
            eof = true;
            break;
        }
        if (next != c) {
            // The first byte of the next run.
            *nextEnd++ = (char)next;
            break;
        }
        ++n;
    }
    // Three equal bytes give 254, a full run of 128 gives 129.
    buf[0] = (char)(257 - n);
}

// buf[1] and buf[2] hold two different bytes.
void RunLengthEncoder::buildLiteralRun() {
    int n = 2;
    while (n < maxRunLength) {
        int c = str->getChar();
        if (c == EOF) {
            eof = true;
            break;
        }
        buf[++n] = (char)c;
        // For a b c c the pair shows at n = 4: the length byte becomes 1 for two literals, bufEnd
        // is buf + 3 and both c bytes wait behind it.
        if (buf[n] == buf[n - 1]) {
            // The equal pair starts a repeat run and is left for the next refill.
            buf[0] = (char)(n - 3);
            bufEnd = buf + n - 1;
            nextEnd = buf + n + 1;
            return;
        }
    }
    buf[0] = (char)(n - 1);
    bufEnd = nextEnd = buf + 1 + n;
}
