// FlateDecode: zlib-wrapped deflate data, optionally followed by a PNG or TIFF
// predictor.  The decoder keeps 32 KiB of history and decodes ahead into a
// larger output area, so bulk reads copy whole runs of decoded bytes.
#ifndef VARN_FLATESTREAM_H
#define VARN_FLATESTREAM_H

#include <cstdint>

#include "pdf/Stream.h"

class StreamPredictor;

// One entry of a Huffman decoding table.  A table is indexed with the next
// rootBits input bits (first bit lowest); codes longer than that go through a
// link to a second-level table indexed with the bits after the root bits.
struct FlateCode {
    unsigned char bits;  // input bits the entry accounts for
    unsigned char op;    // flateOp* kind, with the extra-bit count for lengths/distances
    unsigned short val;  // literal byte or symbol, base length, base distance, or link offset
};

// FlateCode::op values.  A length or distance entry is flateOpBase plus its
// number of extra bits; a link entry is flateOpLink plus the index bits of its
// second-level table.
enum {
    flateOpLiteral = 0x00,
    flateOpBase = 0x10,
    flateOpEndOfBlock = 0x20,
    flateOpLink = 0x40,
    flateOpInvalid = 0x80
};

struct FlateHuffmanTab {
    const FlateCode *codes;  // null: no table
    int rootBits;
};

// Extra bits and base value of a length or distance symbol.
struct FlateDecode {
    int bits;
    int first;
};

// Sizes of the decoder's buffers.
const int flateWindowSize = 32768;  // history a distance may reach back into
const int flateOutSize = 65536;     // output area decoded ahead of the reader
const int flateMaxMatch = 258;
const int flateInBufSize = 4096;
const int flateMaxLitCodes = 288;
const int flateMaxDistCodes = 30;
const int flateMaxCodeLen = 15;
const int flateLitRootBits = 10;
const int flateDistRootBits = 8;
// A second-level table exists only for a root entry that some code extends,
// so a table never needs more than the root plus one full-size second level
// per symbol.
const int flateLitTableSize =
    (1 << flateLitRootBits) + flateMaxLitCodes * (1 << (flateMaxCodeLen - flateLitRootBits));
const int flateDistTableSize =
    (1 << flateDistRootBits) + flateMaxDistCodes * (1 << (flateMaxCodeLen - flateDistRootBits));

class FlateStream : public FilterStream {
  public:
    FlateStream(Stream *strA, int predictor, int columns, int colors, int bits);
    ~FlateStream() override;

    Stream *copy() override;
    StreamKind getKind() override { return streamFlate; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    int getRawChar() override;
    int getBlock(char *blk, int size) override;
    GString *getPSFilter(int psLevel, const char *indent, int okToReadStream) override;
    int isBinary(int last = true) override;
    int hasStrongCompression() override { return true; }

    // Builds a decoding table for the n code lengths into store (capacity
    // entries), with a root of at most maxRootBits bits; symbols map to
    // entries through the table kind.  Fails on an over-subscribed set of
    // lengths or when store is too small.  An incomplete set is accepted: the
    // unused bit patterns decode as invalid codes.
    enum TableKind { litLenTable, distTable, codeLenTable };
    static int buildHuffmanTable(const int *lengths, int n, TableKind kind, int maxRootBits,
                                 FlateCode *store, int capacity, FlateHuffmanTab *tab);

    static const FlateDecode lengthDecode[flateMaxLitCodes - 257];
    static const FlateDecode distDecode[flateMaxDistCodes];
    static const int codeLenCodeMap[19];
    static const FlateHuffmanTab fixedLitCodeTab;
    static const FlateHuffmanTab fixedDistCodeTab;

  private:
    // Why decoding stopped; reported once the bytes decoded before it are gone.
    enum PendingError { pendingNone, pendingUnexpectedEOF };

    int fillOutput();
    void readSome();
    void slideWindow();
    void endStream();
    int startBlock();
    int readDynamicCodes();
    static int buildDynamicTable(const int *lengths, int n, TableKind kind, int rootBits,
                                 int maxSize, FlateCode **store, int *storeSize,
                                 FlateHuffmanTab *tab);
    int compressedChunkLimit();
    uint64_t bytesRead();
    void reportInput();
    int decodeCompressed(int limit);
    void decodeFast(int limit);
    int decodeOneSymbol();
    void copyStored(int limit);

    int fillInput();
    int getInputByte();
    int needBits(int n);
    int getCodeWord(int n);
    int getHuffmanCodeWord(const FlateHuffmanTab *tab, FlateCode *entry);

    StreamPredictor *pred;

    // window[0 .. wPos) is history and undelivered output; the bytes from
    // rPos to wPos wait for the reader.
    unsigned char *window;
    int rPos;
    int wPos;

    // Input: bytes read from the source but not yet taken into the bit buffer.
    unsigned char inBuf[flateInBufSize];
    int inPos;
    int inLen;
    int inEOF;
    int inCarefully;      // read the source one byte at a time (see reset)
    uint64_t inTotal;     // bytes ever read from the source since reset
    uint64_t inReported;  // bytesRead() when the budget last heard of it
    int chunkSize;        // output the next compressed chunk may decode ahead

    uint64_t codeBuf;  // bits are taken from the low end
    int codeSize;      // valid bits in codeBuf

    int codeLengths[flateMaxLitCodes + flateMaxDistCodes];
    FlateHuffmanTab litCodeTab;
    FlateHuffmanTab distCodeTab;
    FlateCode *litCodeStore;  // storage of the dynamic tables, grown on demand
    int litCodeStoreSize;
    FlateCode *distCodeStore;
    int distCodeStoreSize;

    int compressedBlock;
    int blockLen;  // bytes of the current stored block still to copy
    int endOfBlock;
    int eof;
    PendingError pendingError;
};

#endif
