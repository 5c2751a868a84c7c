#include "pdf/FlateStream.h"

#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Error.h"
#include "pdf/PredictorParams.h"
#include "pdf/StreamPredictor.h"

// clang-format off
constexpr FlateDecode FlateStream::lengthDecode[flateMaxLitCodes - 257] = {
    {0,   3}, {0,   4}, {0,   5}, {0,   6}, {0,   7}, {0,   8}, {0,   9}, {0,  10},
    {1,  11}, {1,  13}, {1,  15}, {1,  17}, {2,  19}, {2,  23}, {2,  27}, {2,  31},
    {3,  35}, {3,  43}, {3,  51}, {3,  59}, {4,  67}, {4,  83}, {4,  99}, {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}, {0, 258}, {0, 258}
};

constexpr FlateDecode FlateStream::distDecode[flateMaxDistCodes] = {
    { 0,     1}, { 0,     2}, { 0,     3}, { 0,     4}, { 1,     5}, { 1,     7},
    { 2,     9}, { 2,    13}, { 3,    17}, { 3,    25}, { 4,    33}, { 4,    49},
    { 5,    65}, { 5,    97}, { 6,   129}, { 6,   193}, { 7,   257}, { 7,   385},
    { 8,   513}, { 8,   769}, { 9,  1025}, { 9,  1537}, {10,  2049}, {10,  3073},
    {11,  4097}, {11,  6145}, {12,  8193}, {12, 12289}, {13, 16385}, {13, 24577}
};

constexpr int FlateStream::codeLenCodeMap[19] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15
};
// clang-format on

namespace {

constexpr FlateCode invalidCode = {0, flateOpInvalid, 0};

constexpr FlateCode symbolCode(FlateStream::TableKind kind, int sym, int len) {
    switch (kind) {
        case FlateStream::litLenTable:
            if (sym < 256) {
                return {(unsigned char)len, flateOpLiteral, (unsigned short)sym};
            }
            if (sym == 256) {
                return {(unsigned char)len, flateOpEndOfBlock, 0};
            }
            return {(unsigned char)len,
                    (unsigned char)(flateOpBase | FlateStream::lengthDecode[sym - 257].bits),
                    (unsigned short)FlateStream::lengthDecode[sym - 257].first};
        case FlateStream::distTable:
            if (sym >= flateMaxDistCodes) {
                return invalidCode;
            }
            return {(unsigned char)len,
                    (unsigned char)(flateOpBase | FlateStream::distDecode[sym].bits),
                    (unsigned short)FlateStream::distDecode[sym].first};
        case FlateStream::codeLenTable:
            break;
    }
    return {(unsigned char)len, flateOpLiteral, (unsigned short)sym};
}

struct ByteReversal {
    unsigned char rev[256];
};

constexpr ByteReversal makeByteReversal() {
    ByteReversal t = {};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b) {
            r |= ((i >> b) & 1) << (7 - b);
        }
        t.rev[i] = (unsigned char)r;
    }
    return t;
}

constexpr ByteReversal byteReversal = makeByteReversal();

// The low len bits of code in reverse order (len <= 16).
constexpr int reverseBits(int code, int len) {
    int r = (byteReversal.rev[code & 0xff] << 8) | byteReversal.rev[(code >> 8) & 0xff];
    return r >> (16 - len);
}

// The canonical code of the lengths (shorter codes first, equal lengths in
// symbol order), stored bit-reversed because input bits are taken lowest
// first.  Codes longer than the root go to second-level tables, one per root
// entry they share; in canonical order the codes sharing a root entry are
// neighbours, and the last of them is the longest.  Returns the root bits, or
// -1 when the lengths are over-subscribed or out of range, -2 when they need
// more than capacity entries.  A complete code covers every entry, so only an
// incomplete one pays for marking the rest invalid.
constexpr int buildTable(const int *lengths, int n, FlateStream::TableKind kind, int maxRootBits,
                         FlateCode *store, int capacity) {
    if (n < 0 || n > flateMaxLitCodes || maxRootBits < 1 || maxRootBits > flateLitRootBits) {
        return -1;
    }
    int count[flateMaxCodeLen + 1] = {};
    int maxLen = 0;
    for (int i = 0; i < n; ++i) {
        if (lengths[i] < 0 || lengths[i] > flateMaxCodeLen) {
            return -1;
        }
        ++count[lengths[i]];
        if (lengths[i] > maxLen) {
            maxLen = lengths[i];
        }
    }
    int left = 1;
    for (int len = 1; len <= flateMaxCodeLen; ++len) {
        left = (left << 1) - count[len];
        if (left < 0) {
            return -1;
        }
    }
    bool complete = left == 0;

    int rootBits = maxLen < maxRootBits ? maxLen : maxRootBits;
    if (rootBits < 1) {
        rootBits = 1;
    }
    int rootSize = 1 << rootBits;
    if (rootSize > capacity) {
        return -2;
    }

    // Symbols in canonical order with their codes, most significant bit first.
    int offset[flateMaxCodeLen + 2] = {};
    for (int len = 1; len <= flateMaxCodeLen; ++len) {
        offset[len + 1] = offset[len] + count[len];
    }
    int sorted[flateMaxLitCodes] = {};
    for (int i = 0; i < n; ++i) {
        if (lengths[i]) {
            sorted[offset[lengths[i]]++] = i;
        }
    }
    int nCodes = n - count[0];
    int codes[flateMaxLitCodes] = {};
    int code = 0;
    int prevLen = 0;
    for (int k = 0; k < nCodes; ++k) {
        int len = lengths[sorted[k]];
        code <<= len - prevLen;
        prevLen = len;
        codes[k] = code++;
    }

    if (!complete) {
        for (int i = 0; i < rootSize; ++i) {
            store[i] = invalidCode;
        }
    }
    int k = 0;
    for (; k < nCodes && lengths[sorted[k]] <= rootBits; ++k) {
        int len = lengths[sorted[k]];
        FlateCode entry = symbolCode(kind, sorted[k], len);
        for (int j = reverseBits(codes[k], len); j < rootSize; j += 1 << len) {
            store[j] = entry;
        }
    }
    int used = rootSize;
    while (k < nCodes) {
        int prefix = codes[k] >> (lengths[sorted[k]] - rootBits);
        int last = k;
        while (last + 1 < nCodes &&
               codes[last + 1] >> (lengths[sorted[last + 1]] - rootBits) == prefix) {
            ++last;
        }
        int subBits = lengths[sorted[last]] - rootBits;
        int subSize = 1 << subBits;
        if (subSize > capacity - used) {
            return -2;
        }
        int rootIdx = reverseBits(prefix, rootBits);
        store[rootIdx] = {(unsigned char)rootBits, (unsigned char)(flateOpLink | subBits),
                          (unsigned short)used};
        FlateCode *sub = store + used;
        if (!complete) {
            for (int j = 0; j < subSize; ++j) {
                sub[j] = invalidCode;
            }
        }
        for (; k <= last; ++k) {
            int len = lengths[sorted[k]];
            FlateCode entry = symbolCode(kind, sorted[k], len - rootBits);
            for (int j = reverseBits(codes[k], len) >> rootBits; j < subSize;
                 j += 1 << (len - rootBits)) {
                sub[j] = entry;
            }
        }
        used += subSize;
    }
    return rootBits;
}

template <int N>
struct FixedCodes {
    FlateCode codes[N];
};

constexpr FixedCodes<512> makeFixedLitCodes() {
    int lengths[flateMaxLitCodes] = {};
    for (int i = 0; i < flateMaxLitCodes; ++i) {
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    }
    FixedCodes<512> t = {};
    buildTable(lengths, flateMaxLitCodes, FlateStream::litLenTable, 9, t.codes, 512);
    return t;
}

constexpr FixedCodes<32> makeFixedDistCodes() {
    int lengths[flateMaxDistCodes] = {};
    for (int i = 0; i < flateMaxDistCodes; ++i) {
        lengths[i] = 5;
    }
    FixedCodes<32> t = {};
    buildTable(lengths, flateMaxDistCodes, FlateStream::distTable, 5, t.codes, 32);
    return t;
}

constexpr FixedCodes<512> flateFixedLitCodeTabCodes = makeFixedLitCodes();
constexpr FixedCodes<32> flateFixedDistCodeTabCodes = makeFixedDistCodes();

inline uint64_t lowMask(int n) {
    return ((uint64_t)1 << n) - 1;
}

// Unaligned little-endian load of 8 input bytes.
inline uint64_t load64(const unsigned char *p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

}  // namespace

const FlateHuffmanTab FlateStream::fixedLitCodeTab = {flateFixedLitCodeTabCodes.codes, 9};
const FlateHuffmanTab FlateStream::fixedDistCodeTab = {flateFixedDistCodeTabCodes.codes, 5};

int FlateStream::buildHuffmanTable(const int *lengths, int n, TableKind kind, int maxRootBits,
                                   FlateCode *store, int capacity, FlateHuffmanTab *tab) {
    int rootBits = buildTable(lengths, n, kind, maxRootBits, store, capacity);
    if (rootBits < 0) {
        tab->codes = nullptr;
        tab->rootBits = 0;
        return false;
    }
    tab->codes = store;
    tab->rootBits = rootBits;
    return true;
}

//------------------------------------------------------------------------

// The output area ends at windowEnd; the slack behind it takes the few bytes
// a fast match copy writes past its end.
static const int windowEnd = flateWindowSize + flateOutSize;
static const int windowAlloc = windowEnd + 16;
// Below this much room the history is moved to the front before decoding on.
static const int windowMinRoom = 4096;
// The first chunk after a reset decodes this much ahead and each next one
// twice as much: readers that look at the first bytes only (the font type
// test reads a few dozen) do not pay for a whole output area.
static const int firstChunkSize = 1024;

FlateStream::FlateStream(Stream *strA, int predictor, int columns, int colors, int bits)
    : FilterStream(strA),
      pred(nullptr),
      window(nullptr),
      rPos(0),
      wPos(0),
      inPos(0),
      inLen(0),
      inEOF(false),
      inCarefully(false),
      inTotal(0),
      inReported(0),
      chunkSize(firstChunkSize),
      codeBuf(0),
      codeSize(0),
      litCodeTab{nullptr, 0},
      distCodeTab{nullptr, 0},
      litCodeStore(nullptr),
      litCodeStoreSize(0),
      distCodeStore(nullptr),
      distCodeStoreSize(0),
      compressedBlock(false),
      blockLen(0),
      endOfBlock(true),
      eof(true),
      pendingError(pendingNone) {
    pred = PredictorParams{predictor, columns, colors, bits}.make(this);
    memset(codeLengths, 0, sizeof(codeLengths));
}

FlateStream::~FlateStream() {
    gfree(window);
    gfree(litCodeStore);
    gfree(distCodeStore);
    delete pred;
}

Stream *FlateStream::copy() {
    PredictorParams p = PredictorParams::of(pred);
    return new FlateStream(str->copy(), p.predictor, p.columns, p.colors, p.bits);
}

void FlateStream::reset() {
    // The window is taken on the first reset: streams are often built and
    // never read.  It is never read before it is written, since distances
    // reaching before the output are served as zeros by decodeOneSymbol.
    if (!window) {
        window = (unsigned char *)gmalloc(windowAlloc);
    }
    rPos = wPos = 0;
    codeBuf = 0;
    codeSize = 0;
    compressedBlock = false;
    blockLen = 0;
    endOfBlock = eof = true;
    pendingError = pendingNone;
    litCodeTab = {nullptr, 0};
    distCodeTab = {nullptr, 0};
    inPos = inLen = 0;
    inEOF = false;
    inTotal = 0;
    inReported = 0;
    chunkSize = firstChunkSize;

    resetSource();
    if (pred) {
        pred->reset();
    }
    // Inline image data is read in place from the content stream, which the
    // interpreter goes on parsing after the image: reading ahead would eat
    // the operators behind it.  Everything else is read in blocks.
    inCarefully = str->getBaseStream() && str->getBaseStream()->isEmbedStream();

    int cmf = getInputByte();
    int flg = getInputByte();
    if (cmf == EOF || flg == EOF) {
        return;
    }
    if ((cmf & 0x0f) != 8) {
        error(errSyntaxError, getPos(), "Unknown compression method in flate stream");
        return;
    }
    if (((cmf << 8) + flg) % 31 != 0) {
        error(errSyntaxError, getPos(), "Bad FCHECK in flate stream");
        return;
    }
    if (flg & 0x20) {
        error(errSyntaxError, getPos(), "FDICT bit set in flate stream");
        return;
    }
    eof = false;
}

int FlateStream::getChar() {
    if (pred) {
        return pred->getChar();
    }
    return getRawChar();
}

int FlateStream::lookChar() {
    if (pred) {
        return pred->lookChar();
    }
    if (rPos == wPos && !fillOutput()) {
        return EOF;
    }
    return window[rPos];
}

int FlateStream::getRawChar() {
    if (rPos == wPos && !fillOutput()) {
        return EOF;
    }
    return window[rPos++];
}

int FlateStream::getBlock(char *blk, int size) {
    if (pred) {
        return pred->getBlock(blk, size);
    }
    int n = 0;
    while (n < size) {
        if (rPos == wPos && !fillOutput()) {
            break;
        }
        int run = wPos - rPos;
        if (run > size - n) {
            run = size - n;
        }
        memcpy(blk + n, window + rPos, run);
        rPos += run;
        n += run;
    }
    return n;
}

// Decodes until bytes wait for the reader; false at the end of the data.
int FlateStream::fillOutput() {
    while (rPos == wPos) {
        if (endOfBlock && eof) {
            return false;
        }
        readSome();
    }
    return true;
}

GString *FlateStream::getPSFilter(int psLevel, const char *indent, int okToReadStream) {
    if (psLevel < 3 || pred) {
        return nullptr;
    }
    GString *s = str->getPSFilter(psLevel, indent, okToReadStream);
    if (!s) {
        return nullptr;
    }
    s->append(indent)->append("<< >> /FlateDecode filter\n");
    return s;
}

int FlateStream::isBinary(int /*last*/) {
    return str->isBinary(true);
}

//------------------------------------------------------------------------
// Producing output
//------------------------------------------------------------------------

// Decodes the next chunk into the window at wPos; called only when every byte
// decoded so far has been delivered.
void FlateStream::readSome() {
    if (pendingError != pendingNone) {
        error(errSyntaxError, getPos(), "Unexpected end of file in flate stream");
        endStream();
        return;
    }
    if (endOfBlock && !startBlock()) {
        return;
    }
    if (wPos > windowEnd - windowMinRoom) {
        slideWindow();
    }

    int start = wPos;
    if (compressedBlock) {
        int status = decodeCompressed(compressedChunkLimit());
        if (status < 0) {
            if (wPos == start) {
                error(errSyntaxError, getPos(), "Unexpected end of file in flate stream");
                endStream();
                return;
            }
            pendingError = pendingUnexpectedEOF;
        }
    } else {
        copyStored(windowEnd);
    }

    reportInput();
    if (!chargeOutput((uint64_t)(wPos - start))) {
        wPos = start;
        endStream();
    }
}

// Where symbols of the next chunk may start: early enough that one longest
// match still fits, and early enough that the chain's budget, charged after
// the chunk, runs out no later than it would symbol by symbol.
int FlateStream::compressedChunkLimit() {
    int limit = windowEnd - flateMaxMatch;
    if (limit - wPos > chunkSize) {
        limit = wPos + chunkSize;
        chunkSize *= 2;
    }
    reportInput();
    // Output up to allowed passes the budget whatever is read meanwhile.
    uint64_t allowed = budget->remaining();
    if (allowed >= (uint64_t)(limit - wPos) + flateMaxMatch) {
        return limit;
    }
    // One symbol at a time once fewer than a longest match are left.
    int room = allowed > (uint64_t)flateMaxMatch ? (int)(allowed - flateMaxMatch) + 1 : 1;
    return wPos + room;
}

// Input bytes taken into the bit buffer or copied out of stored blocks.
uint64_t FlateStream::bytesRead() {
    return inTotal - (uint64_t)(inLen - inPos);
}

// Hands the bytes taken since the last report to the chain's budget.
void FlateStream::reportInput() {
    uint64_t n = bytesRead();
    countInput(n - inReported);
    inReported = n;
}

// Keeps the last 32 KiB of output and moves them to the front.
void FlateStream::slideWindow() {
    memmove(window, window + wPos - flateWindowSize, flateWindowSize);
    rPos = wPos = flateWindowSize;
}

void FlateStream::endStream() {
    endOfBlock = eof = true;
    pendingError = pendingNone;
}

// Decodes symbols of a Huffman-coded block while wPos is below limit.
// Returns 1 when the limit is reached, 0 at the end of the block, -1 on a
// bad or missing code.
int FlateStream::decodeCompressed(int limit) {
    while (wPos < limit) {
        if (!inCarefully) {
            decodeFast(limit);
            if (wPos >= limit) {
                break;
            }
        }
        int status = decodeOneSymbol();
        if (status <= 0) {
            if (status == 0) {
                endOfBlock = true;
            }
            return status;
        }
    }
    return 1;
}

// The common case, with at least 8 input bytes at hand: the bit buffer is
// refilled once per symbol, which then holds enough bits for a length, a
// distance and their extra bits.  Stops without consuming anything at the end
// of the block, at a code it cannot decode, at a distance reaching before the
// output, and when the input runs short; decodeOneSymbol takes over there.
void FlateStream::decodeFast(int limit) {
    const FlateCode *lit = litCodeTab.codes;
    const FlateCode *dist = distCodeTab.codes;
    const int litBits = litCodeTab.rootBits;
    const int distBits = distCodeTab.rootBits;
    const uint64_t litMask = lowMask(litBits);
    const uint64_t distMask = lowMask(distBits);

    unsigned char *out = window + wPos;
    unsigned char *const outLimit = window + limit;
    int in = inPos;
    int inLimit = inLen - 8;
    // Bits of bb above bc repeat input bytes not yet counted; the reload ORs
    // the same bytes over them, and they are masked off on the way out.
    uint64_t bb = codeBuf;
    int bc = codeSize;

    while (out < outLimit) {
        if (in > inLimit) {
            inPos = in;
            codeBuf = bb & lowMask(bc);
            codeSize = bc;
            int avail = fillInput();
            in = inPos;
            inLimit = inLen - 8;
            bb = codeBuf;
            if (avail < 8) {
                break;
            }
        }
        bb |= load64(inBuf + in) << bc;
        int nBytes = (63 - bc) >> 3;
        in += nBytes;
        bc += nBytes << 3;

        FlateCode e = lit[bb & litMask];
        int used = e.bits;
        if (e.op & flateOpLink) {
            e = lit[e.val + ((bb >> litBits) & lowMask(e.op & 0x0f))];
            used = litBits + e.bits;
        }
        if (e.op == flateOpLiteral) {
            bb >>= used;
            bc -= used;
            *out++ = (unsigned char)e.val;
            continue;
        }
        if (!(e.op & flateOpBase)) {
            break;
        }
        int extra = e.op & 0x0f;
        int len = e.val + (int)((bb >> used) & lowMask(extra));
        used += extra;

        uint64_t b = bb >> used;
        FlateCode d = dist[b & distMask];
        int dUsed = d.bits;
        if (d.op & flateOpLink) {
            d = dist[d.val + ((b >> distBits) & lowMask(d.op & 0x0f))];
            dUsed = distBits + d.bits;
        }
        if (!(d.op & flateOpBase)) {
            break;
        }
        extra = d.op & 0x0f;
        int distance = d.val + (int)((b >> dUsed) & lowMask(extra));
        if (distance > out - window) {
            break;
        }
        used += dUsed + extra;
        bb >>= used;
        bc -= used;

        const unsigned char *src = out - distance;
        if (distance >= 8) {
            unsigned char *end = out + len;
            do {
                memcpy(out, src, 8);
                out += 8;
                src += 8;
            } while (out < end);
            out = end;
        } else if (distance == 1) {
            memset(out, *src, len);
            out += len;
        } else {
            for (int i = 0; i < len; ++i) {
                out[i] = src[i];
            }
            out += len;
        }
    }

    wPos = (int)(out - window);
    inPos = in;
    codeBuf = bb & lowMask(bc);
    codeSize = bc;
}

// Decodes one symbol byte by byte from the input.  Returns 1 after a literal
// or a match, 0 at the end of the block, -1 on a bad or missing code.
int FlateStream::decodeOneSymbol() {
    FlateCode e;
    if (!getHuffmanCodeWord(&litCodeTab, &e)) {
        return -1;
    }
    if (e.op == flateOpLiteral) {
        window[wPos++] = (unsigned char)e.val;
        return 1;
    }
    if (e.op & flateOpEndOfBlock) {
        return 0;
    }
    int len = e.val;
    int extra = e.op & 0x0f;
    if (extra) {
        int x = getCodeWord(extra);
        if (x < 0) {
            return -1;
        }
        len += x;
    }
    if (!getHuffmanCodeWord(&distCodeTab, &e) || !(e.op & flateOpBase)) {
        return -1;
    }
    int distance = e.val;
    extra = e.op & 0x0f;
    if (extra) {
        int x = getCodeWord(extra);
        if (x < 0) {
            return -1;
        }
        distance += x;
    }
    // Before the first byte of output the history reads as zeros.
    for (int i = 0; i < len; ++i) {
        int from = wPos - distance;
        window[wPos] = from >= 0 ? window[from] : 0;
        ++wPos;
    }
    return 1;
}

// Copies the next piece of a stored block, up to limit.
void FlateStream::copyStored(int limit) {
    int n = blockLen < limit - wPos ? blockLen : limit - wPos;
    int got = 0;
    while (got < n && codeSize >= 8) {
        window[wPos + got++] = (unsigned char)codeBuf;
        codeBuf >>= 8;
        codeSize -= 8;
    }
    if (got < n && inPos < inLen) {
        int k = inLen - inPos < n - got ? inLen - inPos : n - got;
        memcpy(window + wPos + got, inBuf + inPos, k);
        inPos += k;
        got += k;
    }
    while (got < n && !inEOF) {
        int k;
        if (inCarefully) {
            int c = str->getChar();
            if (c == EOF) {
                k = 0;
            } else {
                window[wPos + got] = (unsigned char)c;
                k = 1;
            }
        } else {
            k = str->getBlock((char *)window + wPos + got, n - got);
        }
        if (k <= 0) {
            inEOF = true;
            break;
        }
        inTotal += (uint64_t)k;
        got += k;
    }
    wPos += got;
    blockLen -= got;
    if (got < n) {
        endOfBlock = eof = true;
    } else if (blockLen == 0) {
        endOfBlock = true;
    }
}

//------------------------------------------------------------------------
// Block headers
//------------------------------------------------------------------------

int FlateStream::startBlock() {
    litCodeTab = {nullptr, 0};
    distCodeTab = {nullptr, 0};

    int ok = false;
    int blockHdr = getCodeWord(3);
    if (blockHdr < 0) {
        eof = true;
    } else {
        if (blockHdr & 1) {
            eof = true;
        }
        switch (blockHdr >> 1) {
            case 0: {
                compressedBlock = false;
                int skip = codeSize & 7;
                codeBuf >>= skip;
                codeSize -= skip;
                int len = getCodeWord(16);
                int nlen = len < 0 ? -1 : getCodeWord(16);
                if (nlen >= 0 && (len ^ 0xffff) == nlen) {
                    blockLen = len;
                    ok = true;
                }
                break;
            }
            case 1:
                compressedBlock = true;
                litCodeTab = fixedLitCodeTab;
                distCodeTab = fixedDistCodeTab;
                ok = true;
                break;
            case 2:
                compressedBlock = true;
                ok = readDynamicCodes();
                break;
            default:
                break;
        }
    }
    if (!ok) {
        error(errSyntaxError, getPos(), "Bad block header in flate stream");
        endStream();
        return false;
    }
    endOfBlock = false;
    return true;
}

int FlateStream::readDynamicCodes() {
    FlateCode codeLenStore[1 << 7];
    FlateHuffmanTab codeLenTab = {nullptr, 0};
    int numLitCodes, numDistCodes, numCodeLenCodes;
    int codeLenCodeLengths[19];
    int n, prevLen;

    if ((numLitCodes = getCodeWord(5)) < 0 || (numDistCodes = getCodeWord(5)) < 0 ||
        (numCodeLenCodes = getCodeWord(4)) < 0) {
        goto err;
    }
    numLitCodes += 257;
    numDistCodes += 1;
    numCodeLenCodes += 4;
    if (numLitCodes > flateMaxLitCodes || numDistCodes > flateMaxDistCodes) {
        goto err;
    }

    memset(codeLenCodeLengths, 0, sizeof(codeLenCodeLengths));
    for (int i = 0; i < numCodeLenCodes; ++i) {
        int len = getCodeWord(3);
        if (len < 0) {
            goto err;
        }
        codeLenCodeLengths[codeLenCodeMap[i]] = len;
    }
    if (!buildHuffmanTable(codeLenCodeLengths, 19, codeLenTable, 7, codeLenStore, 1 << 7,
                           &codeLenTab)) {
        goto err;
    }

    n = numLitCodes + numDistCodes;
    prevLen = 0;
    for (int i = 0; i < n;) {
        FlateCode e;
        if (!getHuffmanCodeWord(&codeLenTab, &e)) {
            goto err;
        }
        int sym = e.val;
        int repeat, value;
        if (sym < 16) {
            codeLengths[i++] = prevLen = sym;
            continue;
        }
        if (sym == 16) {
            if ((repeat = getCodeWord(2)) < 0) {
                goto err;
            }
            repeat += 3;
            value = prevLen;
        } else if (sym == 17) {
            if ((repeat = getCodeWord(3)) < 0) {
                goto err;
            }
            repeat += 3;
            value = prevLen = 0;
        } else {
            if ((repeat = getCodeWord(7)) < 0) {
                goto err;
            }
            repeat += 11;
            value = prevLen = 0;
        }
        if (repeat > n - i) {
            goto err;
        }
        for (int j = 0; j < repeat; ++j) {
            codeLengths[i++] = value;
        }
    }

    if (!buildDynamicTable(codeLengths, numLitCodes, litLenTable, flateLitRootBits,
                           flateLitTableSize, &litCodeStore, &litCodeStoreSize, &litCodeTab) ||
        !buildDynamicTable(codeLengths + numLitCodes, numDistCodes, distTable, flateDistRootBits,
                           flateDistTableSize, &distCodeStore, &distCodeStoreSize, &distCodeTab)) {
        litCodeTab = {nullptr, 0};
        distCodeTab = {nullptr, 0};
        goto err;
    }
    return true;

err:
    error(errSyntaxError, getPos(), "Bad dynamic code table in flate stream");
    return false;
}

// Canonical codes fill the code space from its start without gaps, so even an
// incomplete set stays near the bound for complete ones (about 1400
// literal/length entries with a 10-bit root); the full size is a fallback.
static const int litStoreStartSize = 2048;
static const int distStoreStartSize = 1024;

int FlateStream::buildDynamicTable(const int *lengths, int n, TableKind kind, int rootBits,
                                   int maxSize, FlateCode **store, int *storeSize,
                                   FlateHuffmanTab *tab) {
    *tab = {nullptr, 0};
    if (!*store) {
        int size = kind == litLenTable ? litStoreStartSize : distStoreStartSize;
        *store = (FlateCode *)gmallocn(size, sizeof(FlateCode));
        *storeSize = size;
    }
    int bits = buildTable(lengths, n, kind, rootBits, *store, *storeSize);
    if (bits == -2 && *storeSize < maxSize) {
        gfree(*store);
        *store = nullptr;
        *storeSize = 0;
        *store = (FlateCode *)gmallocn(maxSize, sizeof(FlateCode));
        *storeSize = maxSize;
        bits = buildTable(lengths, n, kind, rootBits, *store, *storeSize);
    }
    if (bits < 0) {
        return false;
    }
    *tab = {*store, bits};
    return true;
}

//------------------------------------------------------------------------
// Input bits
//------------------------------------------------------------------------

// Moves the unread input to the front of inBuf and reads more behind it;
// returns the number of unread bytes.
int FlateStream::fillInput() {
    if (inPos > 0) {
        memmove(inBuf, inBuf + inPos, inLen - inPos);
        inLen -= inPos;
        inPos = 0;
    }
    if (inEOF) {
        return inLen;
    }
    if (inCarefully) {
        if (inLen == 0) {
            int c = str->getChar();
            if (c == EOF) {
                inEOF = true;
            } else {
                inBuf[inLen++] = (unsigned char)c;
                ++inTotal;
            }
        }
    } else if (inLen < flateInBufSize) {
        int k = str->getBlock((char *)inBuf + inLen, flateInBufSize - inLen);
        if (k <= 0) {
            inEOF = true;
        } else {
            inLen += k;
            inTotal += (uint64_t)k;
        }
    }
    return inLen;
}

int FlateStream::getInputByte() {
    if (inPos >= inLen && fillInput() == 0) {
        return EOF;
    }
    return inBuf[inPos++];
}

// Makes at least n bits available; false (with the bits read so far kept)
// when the input ends first.
int FlateStream::needBits(int n) {
    if (codeSize >= n) {
        return true;
    }
    if (inLen - inPos >= 8) {
        codeBuf |= load64(inBuf + inPos) << codeSize;
        int nBytes = (63 - codeSize) >> 3;
        inPos += nBytes;
        codeSize += nBytes << 3;
        codeBuf &= lowMask(codeSize);
        return true;
    }
    while (codeSize < n) {
        int c = getInputByte();
        if (c == EOF) {
            return false;
        }
        codeBuf |= (uint64_t)c << codeSize;
        codeSize += 8;
    }
    return true;
}

int FlateStream::getCodeWord(int n) {
    if (!needBits(n)) {
        return -1;
    }
    int code = (int)(codeBuf & lowMask(n));
    codeBuf >>= n;
    codeSize -= n;
    return code;
}

// Decodes one code of tab into *entry.  Near the end of the input the missing
// bits read as zeros, and a code longer than the bits left is refused.
int FlateStream::getHuffmanCodeWord(const FlateHuffmanTab *tab, FlateCode *entry) {
    if (!tab->codes) {
        return false;
    }
    needBits(tab->rootBits);
    if (codeSize == 0) {
        return false;
    }
    FlateCode e = tab->codes[codeBuf & lowMask(tab->rootBits)];
    int len = e.bits;
    if (e.op & flateOpLink) {
        int subBits = e.op & 0x0f;
        needBits(tab->rootBits + subBits);
        e = tab->codes[e.val + ((codeBuf >> tab->rootBits) & lowMask(subBits))];
        len = tab->rootBits + e.bits;
    }
    if ((e.op & flateOpInvalid) || e.bits == 0 || len > codeSize) {
        return false;
    }
    codeBuf >>= len;
    codeSize -= len;
    *entry = e;
    return true;
}
