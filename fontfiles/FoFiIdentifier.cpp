/*
 * Recognises a font's format from its bytes, and lists the face names in collections and dfont
 * files. identify runs the same tests on memory, a file or a forward-only stream, because
 * WindowReader turns its reads into fillWindow followed by at. Bare CFF data and the CFF table of
 * an OpenType file both end up in identifyCFF, which walks the data from front to back as a stream
 * requires. getFontList works differently: it loads the whole file and lets FaceListReader follow
 * offsets in either direction.
 */
#include "fontfiles/FoFiIdentifier.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "fontfiles/FoFiBase.h"

namespace {

// Windowed readers serve at most this many bytes per request, from positions
// small enough that pos + window never overflows an int.
const int readerWindowSize = 1024;
const int readerMaxPos = INT_MAX - readerWindowSize;

//------------------------------------------------------------------------
// Random-access byte sources.  Every multi-byte read returns 0 when any of
// its bytes is unavailable.
//------------------------------------------------------------------------

class Reader {
  public:
    virtual ~Reader() {}

    // -1 when the byte is unavailable.
    virtual int getByte(int pos) = 0;
    // This and the three readers below return 1 and store val on success. On failure val is left
    // alone, so the result must be tested before val is used.
    virtual int getU16BE(int pos, int *val) = 0;
    virtual int getU32BE(int pos, unsigned int *val) = 0;
    virtual int getU32LE(int pos, unsigned int *val) = 0;
    virtual int getUVarBE(int pos, int size, unsigned int *val) = 0;
    // True when the bytes at pos equal s (without its NUL).
    virtual int cmp(int pos, const char *s) = 0;
};

// Readers that expose a window of bytes: they only need to say how to get
// [pos, pos + len) into it.
class WindowReader : public Reader {
  public:
    // Since -1 equals no byte value, a caller can compare the result with an expected byte and
    // needs no separate test for the end of the data.
    int getByte(int pos) override {
        if (!fillWindow(pos, 1)) {
            return -1;
        }
        return at(pos, 0);
    }

    int getU16BE(int pos, int *val) override {
        if (!fillWindow(pos, 2)) {
            return 0;
        }
        *val = (at(pos, 0) << 8) | at(pos, 1);
        return 1;
    }

    int getU32BE(int pos, unsigned int *val) override { return getUVarBE(pos, 4, val); }

    int getU32LE(int pos, unsigned int *val) override {
        if (!fillWindow(pos, 4)) {
            return 0;
        }
        *val = ((unsigned int)at(pos, 3) << 24) | ((unsigned int)at(pos, 2) << 16) |
               ((unsigned int)at(pos, 1) << 8) | (unsigned int)at(pos, 0);
        return 1;
    }

    int getUVarBE(int pos, int size, unsigned int *val) override {
        // Four bytes are the most an unsigned int holds here. A size of 0 fails, unlike in
        // FoFiBase::getUVarBE, where it gives 0.
        if (size < 1 || size > 4 || !fillWindow(pos, size)) {
            return 0;
        }
        unsigned int x = 0;
        for (int i = 0; i < size; ++i) {
            x = (x << 8) | (unsigned int)at(pos, i);
        }
        *val = x;
        return 1;
    }

    int cmp(int pos, const char *s) override {
        size_t n = strlen(s);
        // The length is tested before it is cast to int. A string longer than the window could
        // never be made available in one piece, so it counts as no match.
        if (n > (size_t)readerWindowSize || !fillWindow(pos, (int)n)) {
            return 0;
        }
        for (size_t i = 0; i < n; ++i) {
            // The cast matters where char is signed: at returns 0 to 255, which a negative char
            // would never equal.
            if (at(pos, (int)i) != (unsigned char)s[i]) {
                return 0;
            }
        }
        return 1;
    }

  protected:
    // Makes [pos, pos + len) available; false when it cannot.
    virtual int fillWindow(int pos, int len) = 0;
    // Byte pos + i, which fillWindow has made available.
    virtual int at(int pos, int i) = 0;
};

// The caller's whole buffer serves as the window, so filling it is just a bounds test. The buffer
// is neither copied nor freed and must outlive the reader.
class MemReader : public WindowReader {
  public:
    MemReader(const char *bufA, int lenA) : buf((const unsigned char *)bufA), len(lenA) {}

  protected:
    // Comparing with len - n avoids forming pos + n, which could overflow for a large pos. A null
    // buffer fails each request.
    int fillWindow(int pos, int n) override { return buf && pos >= 0 && n >= 0 && pos <= len - n; }
    int at(int pos, int i) override { return buf[pos + i]; }

  private:
    const unsigned char *buf;
    int len;
};

// Can go back as well as forward: a request that the window does not cover reloads it from the
// requested position.
class FileReader : public WindowReader {
  public:
    // Takes f over and closes it.
    explicit FileReader(FILE *fA) : f(fA), bufPos(0), bufLen(0) {}
    ~FileReader() override { fclose(f); }

  protected:
    int fillWindow(int pos, int len) override {
        if (pos < 0 || pos > readerMaxPos || len < 0 || len > readerWindowSize) {
            return 0;
        }
        // Requests that lie wholly inside the window need no file access, which covers most of the
        // short tests at the start of a font.
        if (pos >= bufPos && pos + len <= bufPos + bufLen) {
            return 1;
        }
        bufLen = 0;
        if (gfseek(f, pos, SEEK_SET) != 0) {
            return 0;
        }
        bufPos = pos;
        bufLen = (int)fread(buf, 1, readerWindowSize, f);
        // A short read near the end of the file is fine as long as it covers the request. Asking
        // for 4 bytes at 298 of a 300-byte file fails, yet the 2 bytes read stay valid for a
        // smaller request.
        return bufLen >= len;
    }
    int at(int pos, int i) override { return buf[pos - bufPos + i]; }

  private:
    FILE *f;
    int bufPos;  // file position of buf[0]
    int bufLen;  // valid bytes in buf
    unsigned char buf[readerWindowSize];
};

// Takes characters one by one and none beyond the end of a request, so the stream is consumed no
// further than identification needs.
class StreamReader : public WindowReader {
  public:
    StreamReader(int (*getCharA)(void *data), void *dataA)
        : getChar(getCharA), data(dataA), bufPos(0), bufLen(0) {}

  protected:
    // The stream only goes forward: the window slides ahead and what falls
    // off its front is gone.
    int fillWindow(int pos, int len) override {
        if (pos < 0 || pos > readerMaxPos || len < 0 || len > readerWindowSize || pos < bufPos) {
            return 0;
        }
        // The window slides only when the request does not fit. With bufPos 0 and 1024 bytes held,
        // a request for 4 bytes at 1022 drops 1022 bytes, moves the last 2 to the front and reads
        // 2 more. Until such a slide, earlier positions remain readable.
        if (pos + len > bufPos + readerWindowSize) {
            if (pos < bufPos + bufLen) {
                int drop = pos - bufPos;
                // memmove, because the kept tail can overlap the place it moves to.
                memmove(buf, buf + drop, bufLen - drop);
                bufLen -= drop;
            } else {
                // The request starts at or beyond the end of the held bytes, so those in between
                // are read and thrown away.
                int skip = pos - (bufPos + bufLen);
                bufLen = 0;
                for (int i = 0; i < skip; ++i) {
                    if (getChar(data) < 0) {
                        // The stream ended while skipping. The window is left empty at pos, so
                        // bufPos and bufLen still agree with each other.
                        bufPos = pos;
                        return 0;
                    }
                }
            }
            bufPos = pos;
        }
        while (bufPos + bufLen < pos + len) {
            int c = getChar(data);
            if (c < 0) {
                // The bytes read so far stay counted in bufLen, and a shorter request at the same
                // place can still succeed.
                return 0;
            }
            // Cannot run past buf: after the step above, pos + len is at most bufPos +
            // readerWindowSize.
            buf[bufLen++] = (unsigned char)c;
        }
        return 1;
    }
    int at(int pos, int i) override { return buf[pos - bufPos + i]; }

  private:
    int (*getChar)(void *data);
    void *data;
    int bufPos;  // stream position of buf[0]
    int bufLen;  // valid bytes in buf
    unsigned char buf[readerWindowSize];
};

//------------------------------------------------------------------------
// Identification
//------------------------------------------------------------------------

// Positions are computed in 64 bits and must come back as non-negative ints.
int toPos(long long x, int *pos) {
    if (x < 0 || x > INT_MAX) {
        return 0;
    }
    *pos = (int)x;
    return 1;
}

// Reads the offset size byte of a CFF INDEX (1 to 4), or 0.
int readOffSize(Reader *reader, long long pos) {
    int p;
    if (!toPos(pos, &p)) {
        return 0;
    }
    int offSize = reader->getByte(p);
    // An unavailable byte arrives as -1 and is turned into 0 by the same range test.
    return (offSize >= 1 && offSize <= 4) ? offSize : 0;
}

// Reads a CFF INDEX offset (offSize bytes) that must fit a non-negative int.
int readIndexOffset(Reader *reader, long long pos, int offSize, long long *val) {
    int p;
    unsigned int x;
    // The order counts: p is set by toPos and x by getUVarBE, and each may be used only after its
    // call succeeded.
    if (!toPos(pos, &p) || !reader->getUVarBE(p, offSize, &x) || x > (unsigned int)INT_MAX) {
        return 0;
    }
    *val = x;
    return 1;
}

// Tells an 8-bit CFF program from a CID-keyed one by the first operator of
// its first Top DICT (CID-keyed fonts start with ROS, 12 30).
FontFileFormat identifyCFF(Reader *reader, int start) {
    int p;
    if (!toPos((long long)start + 2, &p)) {
        return fontFileUnknown;
    }
    // In the CFF header, byte 2 is the header's size and byte 3 an offset size. The latter is
    // checked for plausibility and not used further, as each INDEX brings its own.
    int hdrSize = reader->getByte(p);
    if (hdrSize < 0 || !readOffSize(reader, (long long)start + 3)) {
        return fontFileUnknown;
    }

    // Name INDEX
    long long nameIdx = (long long)start + hdrSize;
    // A CFF INDEX is a 16-bit count, an offset size byte, count + 1 offsets and then the data.
    // Offsets are relative to the byte before the data, so the first one is normally 1.
    int count;
    if (!toPos(nameIdx, &p) || !reader->getU16BE(p, &count)) {
        return fontFileUnknown;
    }
    // An empty INDEX consists of its count alone, so the next structure follows after 2 bytes.
    long long topIdx = nameIdx + 2;
    if (count > 0) {
        int offSize = readOffSize(reader, nameIdx + 2);
        long long lastOff;
        if (!offSize ||
            !readIndexOffset(reader, nameIdx + 3 + (long long)count * offSize, offSize, &lastOff)) {
            return fontFileUnknown;
        }
        // The last offset marks the end of the data. With nameIdx 4, one 6-letter name and 1-byte
        // offsets, the offsets sit at 7 and 8, the data starts at 9 and the last offset is 7: 4 +
        // 2 + 2 + 7 = 15, the byte after the name.
        topIdx = nameIdx + 2 + (long long)(count + 1) * offSize + lastOff;
    }

    // Top DICT INDEX
    if (!toPos(topIdx, &p) || !reader->getU16BE(p, &count) || count <= 0) {
        return fontFileUnknown;
    }
    int offSize = readOffSize(reader, topIdx + 2);
    long long off0, off1;
    // The first two offsets bound the first Top DICT. Equal offsets are allowed; that empty DICT
    // has no operator and is reported as 8-bit.
    if (!offSize || !readIndexOffset(reader, topIdx + 3, offSize, &off0) ||
        !readIndexOffset(reader, topIdx + 3 + offSize, offSize, &off1) || off1 < off0) {
        return fontFileUnknown;
    }
    // One byte before the data, because the offsets added to it start at 1.
    long long dataBase = topIdx + 2 + (long long)(count + 1) * offSize;
    long long dictPos = dataBase + off0;
    long long dictEnd = dataBase + off1;

    // Skip the operands in front of the first operator.
    int b = -1;
    // The first byte of an operand gives its length: 28 leads a 16-bit integer, 29 a 32-bit one,
    // 32 to 246 stand alone and 247 to 254 take one more byte. For 248 27 248 28 139 12 30 the
    // loop steps 2, 2 and 1 bytes and stops at the 12.
    while (dictPos < dictEnd) {
        if (!toPos(dictPos, &p) || (b = reader->getByte(p)) < 0) {
            return fontFileUnknown;
        }
        if (b == 28) {
            dictPos += 3;
        } else if (b == 29) {
            dictPos += 5;
        } else if (b >= 32 && b <= 246) {
            dictPos += 1;
        } else if (b >= 247 && b <= 254) {
            dictPos += 2;
        } else {
            // Any other byte ends the scan, whether it is an operator or not. Unless it is 12
            // followed by 30, the font counts as 8-bit.
            break;
        }
    }
    if (dictPos < dictEnd && b == 12 && dictPos + 1 < dictEnd) {
        int b2;
        if (!toPos(dictPos + 1, &p) || (b2 = reader->getByte(p)) < 0) {
            return fontFileUnknown;
        }
        if (b2 == 30) {
            return fontFileCFFCID;
        }
    }
    return fontFileCFF8Bit;
}

// Searches the table directory for the CFF table and lets identifyCFF judge its contents. A font
// without that table is reported as unknown.
FontFileFormat identifyOpenType(Reader *reader) {
    int nTables;
    if (!reader->getU16BE(4, &nTables) || nTables <= 0) {
        return fontFileUnknown;
    }
    for (int i = 0; i < nTables; ++i) {
        // The directory starts after a 12-byte header and has 16 bytes per table, with the tag at
        // 0 and the file offset at 8. The count is at most 65535, so this stays far inside an int.
        int entry = 12 + 16 * i;
        // Once an entry is cut off, so are all that follow it.
        unsigned int tag;
        if (!reader->getU32BE(entry, &tag)) {
            return fontFileUnknown;
        }
        if (tag != 0x43464620U) {  // "CFF "
            continue;
        }
        unsigned int offset;
        // The limit is one below INT_MAX so that pos + 1 below still fits an int.
        if (!reader->getU32BE(entry + 8, &offset) || offset > 0x7ffffffeU) {
            return fontFileUnknown;
        }
        int pos = (int)offset;
        // CFF version 1.0. identifyCFF does not look at these two bytes itself, so its callers
        // check them first.
        if (reader->getByte(pos) != 0x01 || reader->getByte(pos + 1) != 0x00) {
            return fontFileUnknown;
        }
        FontFileFormat fmt = identifyCFF(reader, pos);
        // Translates the answer for bare CFF data into its OpenType counterpart; unknown is passed
        // on as it is.
        if (fmt == fontFileCFF8Bit) {
            return fontFileOpenTypeCFF8Bit;
        }
        if (fmt == fontFileCFFCID) {
            return fontFileOpenTypeCFFCID;
        }
        return fmt;
    }
    return fontFileUnknown;
}

// The first match decides. The long signatures come first, and the CFF tests come last because two
// bytes prove little; identifyCFF then has to confirm them by walking the structure.
FontFileFormat identify(Reader *reader) {
    if (reader->cmp(0, "%!PS-AdobeFont-1") || reader->cmp(0, "%!FontType1")) {
        return fontFilePFA;
    }

    unsigned int segLen;
    // A PFB file starts with a segment header: 0x80, type 1 for text, and a 32-bit little-endian
    // length. The font's own text therefore begins at byte 6.
    if (reader->getByte(0) == 0x80 && reader->getByte(1) == 0x01 && reader->getU32LE(2, &segLen)) {
        // The segment must be long enough to hold the signature it is tested for: 16 characters
        // for the first and 11 for the second.
        if ((segLen > 15 && reader->cmp(6, "%!PS-AdobeFont-1")) ||
            (segLen > 10 && reader->cmp(6, "%!FontType1"))) {
            return fontFilePFB;
        }
    }

    // Compared byte by byte because cmp takes a C string and would stop at the first zero byte.
    if ((reader->getByte(0) == 0x00 && reader->getByte(1) == 0x01 && reader->getByte(2) == 0x00 &&
         reader->getByte(3) == 0x00) ||
        reader->cmp(0, "true")) {
        return fontFileTrueType;
    }
    if (reader->cmp(0, "ttcf")) {
        return fontFileTrueTypeCollection;
    }
    if (reader->cmp(0, "OTTO")) {
        return identifyOpenType(reader);
    }

    if (reader->getByte(0) == 0x01 && reader->getByte(1) == 0x00) {
        return identifyCFF(reader, 0);
    }
    // Accepts a CFF header that sits one byte late, whatever the byte before it is. Passing 1 as
    // start shifts all later positions with it.
    if (reader->getByte(1) == 0x01 && reader->getByte(2) == 0x00) {
        return identifyCFF(reader, 1);
    }
    return fontFileUnknown;
}

//------------------------------------------------------------------------
// Face lists, read from the whole file in memory through FoFiBase's
// bounds-checked readers.
//------------------------------------------------------------------------

class FaceListReader : public FoFiBase {
  public:
    // The 1 hands ownership to FoFiBase, so the buffer must come from gmalloc and is freed with
    // the reader.
    FaceListReader(char *fileA, int lenA) : FoFiBase(fileA, lenA, 1) {}
    GList *readCollection();
    GList *readDfont();

  private:
    GString *readCollectionFaceName(int fontOffset);
};

// Adds two file quantities; false when the sum leaves the int range.
int addPos(long long a, long long b, int *pos) {
    return toPos(a + b, pos);
}

// Deletes the strings as well as the list. The readers below use it to drop a half-built list when
// a later face turns out to be bad.
void deleteNameList(GList *list) {
    for (int i = 0; i < list->getLength(); ++i) {
        delete (GString *)list->get(i);
    }
    delete list;
}

// All or nothing: one face without a readable name makes the result null. The caller owns the list
// and the strings in it.
GList *FaceListReader::readCollection() {
    int ok = 1;
    int nFonts = getS32BE(8, &ok);
    // The count is at byte 8 and the 4-byte font offsets start at 12. The count is limited before
    // it is multiplied, so 4 * nFonts cannot overflow.
    if (!ok || nFonts < 0 || nFonts > (INT_MAX - 12) / 4 || !checkRegion(12, 4 * nFonts)) {
        return nullptr;
    }
    GList *list = new GList();
    for (int i = 0; i < nFonts; ++i) {
        int fontOffset = getS32BE(12 + 4 * i, &ok);
        GString *name = nullptr;
        if (ok && fontOffset >= 0 && checkRegion(fontOffset, 12)) {
            name = readCollectionFaceName(fontOffset);
        }
        if (!name) {
            deleteNameList(list);
            return nullptr;
        }
        list->append(name);
    }
    return list;
}

// Finds the font's name table through its table directory and returns the first full name in it,
// or null. The caller must have checked the 12 header bytes at fontOffset.
GString *FaceListReader::readCollectionFaceName(int fontOffset) {
    int ok = 1;
    int nTables = getU16BE(fontOffset + 4, &ok);
    int dirPos = fontOffset + 12;
    if (!ok || nTables < 1 || !checkRegion(dirPos, 16 * nTables)) {
        return nullptr;
    }
    int nameTab = -1;
    for (int i = 0; i < nTables; ++i) {
        int entry = dirPos + 16 * i;
        // Can read the buffer directly, because the whole directory passed checkRegion above.
        if (!memcmp(file + entry, "name", 4)) {
            // Table offsets count from the start of the file and not from this font, so fontOffset
            // is not added.
            int off = getS32BE(entry + 8, &ok);
            if (!ok || off < 0) {
                return nullptr;
            }
            nameTab = off;
            break;
        }
    }
    if (nameTab < 0 || !checkRegion(nameTab, 6)) {
        return nullptr;
    }
    // The name table's header has the record count at 2 and the start of the string storage at 4;
    // 12-byte records follow from byte 6.
    int nRecords = getU16BE(nameTab + 2, &ok);
    int storage = getU16BE(nameTab + 4, &ok);
    int recPos;
    if (!ok || nRecords < 1 || !addPos(nameTab, 6, &recPos) ||
        !checkRegion(recPos, 12 * nRecords)) {
        return nullptr;
    }
    for (int i = 0; i < nRecords; ++i) {
        int rec = recPos + 12 * i;
        // Name ID 4 is the full font name. The first such record is taken, whatever its platform
        // or language.
        if (getU16BE(rec + 6, &ok) != 4) {
            continue;
        }
        int platform = getU16BE(rec, &ok);
        int len = getU16BE(rec + 8, &ok);
        int strOff = getU16BE(rec + 10, &ok);
        int strPos;
        // A string's place is the sum of three offsets: a table at 1000, storage at 78 and a
        // string at 20 give 1098. The sum is formed in 64 bits, as a table offset near INT_MAX
        // would overflow an int.
        if (!ok || !addPos((long long)nameTab + storage, strOff, &strPos) ||
            !checkRegion(strPos, len)) {
            return nullptr;
        }
        if (platform == 0 || platform == 3) {
            // UTF-16BE: keep the low byte of each unit.
            GString *name = new GString();
            // The bytes 00 41 00 72 give "Ar". An odd last byte is ignored by the division.
            for (int j = 0; j < len / 2; ++j) {
                name->append((char)file[strPos + 2 * j + 1]);
            }
            return name;
        }
        // Other platforms use single-byte or other encodings, and their bytes are passed on
        // unconverted.
        return new GString((const char *)file + strPos, len);
    }
    return nullptr;
}

// A dfont file holds Mac resources. The names come from the resource map, whose offset and length
// are at bytes 4 and 12 of the file, and the fonts themselves are not read.
GList *FaceListReader::readDfont() {
    int ok = 1;
    unsigned int mapOffset = getU32BE(4, &ok);
    unsigned int mapLength = getU32BE(12, &ok);
    // These tests are made on unsigned values, so that the casts to int that follow cannot turn
    // negative.
    if (!ok || mapOffset >= 0x80000000U || mapOffset >= (unsigned int)length ||
        mapLength > 0x8000U || !checkRegion((int)mapOffset, (int)mapLength)) {
        return nullptr;
    }
    // The map alone, so that every offset below is checked against it.
    FoFiBase map((char *)file + mapOffset, (int)mapLength, 0);
    int typeList = map.getU16BE(24, &ok);
    int nameList = map.getU16BE(26, &ok);
    // Counts in the map are stored less one, so a stored 0 means one type; the same holds for the
    // references of a type below.
    int nTypes = map.getU16BE(28, &ok) + 1;
    if (!ok) {
        return nullptr;
    }
    for (int i = 0; i < nTypes; ++i) {
        // The type entries start after the 2-byte count and take 8 bytes each: the type, its
        // reference count and the offset of its reference list.
        int entry = typeList + 2 + 8 * i;
        if (!map.checkRegion(entry, 8)) {
            return nullptr;
        }
        if (memcmp(map.getFile() + entry, "sfnt", 4)) {
            continue;
        }
        int nRefs = map.getU16BE(entry + 4, &ok) + 1;
        // Reference lists are located relative to the type list, not to the start of the map.
        int refList = typeList + map.getU16BE(entry + 6, &ok);
        if (!ok || !map.checkRegion(refList, 12 * nRefs)) {
            return nullptr;
        }
        GList *list = new GList();
        for (int j = 0; j < nRefs; ++j) {
            // Each 12-byte reference has the offset of its name at 2, relative to the name list.
            // The name is a length byte followed by that many characters, which is why the text
            // starts at namePos + 1.
            int namePos = nameList + map.getU16BE(refList + 12 * j + 2, &ok);
            int nameLen = map.getU8(namePos, &ok);
            if (!ok || !map.checkRegion(namePos + 1, nameLen)) {
                deleteNameList(list);
                return nullptr;
            }
            list->append(new GString((const char *)map.getFile() + namePos + 1, nameLen));
        }
        // The first sfnt entry settles the result; later types are not looked at.
        return list;
    }
    return nullptr;
}

}  // namespace

FontFileFormat FoFiIdentifier::identifyMem(const char *file, int len) {
    MemReader reader(file, len);
    return identify(&reader);
}

FontFileFormat FoFiIdentifier::identifyFile(const char *fileName) {
    FILE *f = openFile(fileName, "rb");
    if (!f) {
        // A file that cannot be opened is kept apart from one that opens but is not recognised.
        return fontFileError;
    }
    FontFileFormat fmt;
    {
        // The block ends the reader's life as soon as the answer is known, and its destructor
        // closes f.
        FileReader reader(f);
        fmt = identify(&reader);
    }
    size_t n = strlen(fileName);
    // identify has no test for dfont files, so the name decides, in lower case only. n > 5 keeps
    // the pointer fileName + n - 6 from falling before the start of a short name.
    if (fmt == fontFileUnknown && n > 5 && !strcmp(fileName + n - 6, ".dfont")) {
        fmt = fontFileDfont;
    }
    return fmt;
}

// Consumes characters from the stream and cannot put them back, so a caller that wants to read the
// font afterwards has to restart it.
FontFileFormat FoFiIdentifier::identifyStream(int (*getChar)(void *data), void *data) {
    StreamReader reader(getChar, data);
    return identify(&reader);
}

GList *FoFiIdentifier::getFontList(const char *fileName) {
    int len;
    char *buf = FoFiBase::readFile(fileName, &len);
    if (!buf) {
        return nullptr;
    }
    // From here the reader owns buf and frees it on either return below.
    FaceListReader reader(buf, len);
    // The length test keeps memcmp inside a very short file. Whatever is not a collection is tried
    // as a dfont, and readDfont returns null if its map does not hold up.
    if (len >= 4 && !memcmp(buf, "ttcf", 4)) {
        return reader.readCollection();
    }
    return reader.readDfont();
}
