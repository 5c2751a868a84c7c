/*
 * Converts standalone JBIG2 files into the bare segment streams that PDF embeds, builds single
 * segments for tests, and brings pictures from several sources into one packed form.
 * embedJBIG2File first collects headers and data for the segments, then copies out the wanted ones
 * byte for byte. The BMP reader, the decoder-output converter and the jbig2dec route all yield 1
 * for black, so their bitmaps can be compared.
 */
#include "support/JBIG2Files.h"

#include <cstdlib>

#include "support/Corpus.h"
#include "support/TempFiles.h"

namespace varntest {

namespace {

// The casts to unsigned char stop bytes of 0x80 and above from being sign-extended into the higher
// bits. Callers check that four bytes are available.
unsigned int be32(const std::string &s, size_t pos) {
    return ((unsigned int)(unsigned char)s[pos] << 24) |
           ((unsigned int)(unsigned char)s[pos + 1] << 16) |
           ((unsigned int)(unsigned char)s[pos + 2] << 8) | (unsigned int)(unsigned char)s[pos + 3];
}

unsigned int le32(const std::string &s, size_t pos) {
    return (unsigned int)(unsigned char)s[pos] | ((unsigned int)(unsigned char)s[pos + 1] << 8) |
           ((unsigned int)(unsigned char)s[pos + 2] << 16) |
           ((unsigned int)(unsigned char)s[pos + 3] << 24);
}

// The header is kept as raw bytes so that a segment can be written out again unchanged; the parsed
// fields serve for walking and filtering.
struct Segment {
    unsigned int type = 0;
    unsigned int page = 0;
    unsigned int length = 0;
    std::string header;
    std::string data;
};

// A segment header at pos; false when the file ends inside it.
bool readHeader(const std::string &f, size_t *pos, Segment *seg) {
    // Works on a copy, so *pos moves past the header only on success.
    size_t p = *pos;
    if (p + 6 > f.size()) {
        return false;
    }
    unsigned int num = be32(f, p);
    unsigned int flags = (unsigned char)f[p + 4];
    unsigned int nRefs = (unsigned char)f[p + 5] >> 5;
    p += 5;
    // A count of 7 in the top three bits announces the long form: a 4-byte word with a 29-bit
    // count, then one retention bit per reference plus one for the segment itself. Ten references
    // need (10 + 8) / 8 = 2 such bytes.
    if (nRefs == 7) {
        if (p + 4 > f.size()) {
            return false;
        }
        nRefs = be32(f, p) & 0x1fffffff;
        p += 4 + (nRefs + 8) / 8;
    } else {
        p += 1;
    }
    // The width of a reference depends on this segment's own number: segment 300 with three
    // references uses 3 * 2 = 6 bytes.
    p += (size_t)nRefs * (num <= 256 ? 1 : num <= 65536 ? 2 : 4);
    size_t pageBytes = (flags & 0x40) ? 4 : 1;
    if (p + pageBytes + 4 > f.size()) {
        return false;
    }
    seg->page = pageBytes == 4 ? be32(f, p) : (unsigned char)f[p];
    p += pageBytes;
    seg->length = be32(f, p);
    p += 4;
    seg->type = flags & 0x3f;
    seg->header = f.substr(*pos, p - *pos);
    *pos = p;
    return true;
}

// The data of an immediate generic region of unknown length runs to its end
// marker (0xFF 0xAC arithmetic, 0x00 0x00 MMR) and the 4-byte row count.
bool unknownLengthEnd(const std::string &f, size_t pos, size_t *end) {
    // The 17-byte region information and the flags byte come first. The search starts after them
    // so that their contents cannot be mistaken for the marker.
    if (pos + 18 > f.size()) {
        return false;
    }
    bool mmr = f[pos + 17] & 1;
    // The explicit length 2 is needed, because a plain "\0\0" would convert to an empty string and
    // match at once.
    size_t marker = f.find(mmr ? std::string("\0\0", 2) : std::string("\xff\xac"), pos + 18);
    if (marker == std::string::npos || marker + 6 > f.size()) {
        return false;
    }
    *end = marker + 6;
    return true;
}

}  // namespace

bool embedJBIG2File(const std::string &f, unsigned int page, bool splitGlobals,
                    EmbeddedJBIG2 *out) {
    static const char id[8] = {'\x97', 'J', 'B', '2', '\r', '\n', '\x1a', '\n'};
    if (f.size() < 9 || f.compare(0, 8, std::string(id, 8)) != 0) {
        return false;
    }
    unsigned int fileFlags = (unsigned char)f[8];
    // Bit 1 of the flags says that the page count is unknown. Its 4-byte field is then absent and
    // segments start at 9 instead of 13.
    size_t pos = (fileFlags & 2) ? 9 : 13;
    bool sequential = fileFlags & 1;
    std::vector<Segment> segs;
    while (pos < f.size()) {
        Segment seg;
        if (!readHeader(f, &pos, &seg)) {
            return false;
        }
        if (sequential) {
            // This end is provisional: for the length 0xffffffff, unknownLengthEnd replaces it
            // with the position found by searching.
            size_t end = pos + seg.length;
            if (seg.length == 0xffffffff && !unknownLengthEnd(f, pos, &end)) {
                return false;
            }
            if (end > f.size()) {
                return false;
            }
            seg.data = f.substr(pos, end - pos);
            pos = end;
        }
        segs.push_back(seg);
        // The end-of-file segment stops the walk. In the non-sequential layout this matters most,
        // because data rather than another header follows it.
        if (seg.type == 51) {
            break;
        }
    }
    // Here the headers come first and the data blocks follow in the same order, so pos already
    // stands at the first block.
    if (!sequential) {
        for (Segment &seg : segs) {
            if (pos + seg.length > f.size()) {
                return false;
            }
            seg.data = f.substr(pos, seg.length);
            pos += seg.length;
        }
    }
    out->globals.clear();
    out->stream.clear();
    for (const Segment &seg : segs) {
        // Embedded streams carry no end-of-page (49) or end-of-file (51) segments. Page 0 marks
        // segments shared by the whole file, so they are kept for whichever page is asked for.
        if (seg.type == 49 || seg.type == 51 || (seg.page != 0 && seg.page != page)) {
            continue;
        }
        std::string &dest = seg.page == 0 && splitGlobals ? out->globals : out->stream;
        dest += seg.header + seg.data;
    }
    return true;
}

// Keeps the low n bytes: 300 with n = 1 gives 0x2c. n must not exceed 4, as a larger shift is
// undefined for a 32-bit value.
std::string bigEndian(unsigned int v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) {
        s += (char)(v >> (8 * i));
    }
    return s;
}

std::string jbig2Segment(unsigned int num, unsigned int type, const std::string &data,
                         const std::vector<unsigned int> &refs, unsigned int page,
                         long long length) {
    // The type fills the flags byte, so types below 64 leave bit 0x40 clear, which matches the
    // one-byte page field written below.
    std::string s = bigEndian(num, 4) + bigEndian(type, 1);
    // Short form: two references give 0x40, with the retention bits left at 0.
    s += bigEndian((unsigned int)refs.size() << 5, 1);
    int refSize = num <= 256 ? 1 : num <= 65536 ? 2 : 4;
    for (unsigned int r : refs) {
        s += bigEndian(r, refSize);
    }
    s += bigEndian(page, 1);
    // A negative length means the real data size; other values are written as given, even if they
    // differ from it, such as 0xffffffff for unknown length.
    s += bigEndian(length < 0 ? (unsigned int)data.size() : (unsigned int)length, 4);
    return s + data;
}

bool readBilevelBmp(const std::string &f, PackedBitmap *out) {
    // 62 bytes are the 14-byte file header, a 40-byte information header and two 4-byte palette
    // entries.
    if (f.size() < 62 || f[0] != 'B' || f[1] != 'M') {
        return false;
    }
    unsigned int dataOffset = le32(f, 10);
    int w = (int)le32(f, 18);
    int h = (int)le32(f, 22);
    unsigned int bpp = (unsigned char)f[28] | ((unsigned char)f[29] << 8);
    bool bottomUp = h > 0;
    if (h < 0) {
        h = -h;
    }
    // BMP rows are padded to 4 bytes: a width of 33 gives (64 / 32) * 4 = 8.
    size_t stride = (((size_t)w + 31) / 32) * 4;
    if (bpp != 1 || w <= 0 || dataOffset + stride * (size_t)h > f.size()) {
        return false;
    }
    // Palette entry 1 black, entry 0 white, as the reference set has it.
    size_t palette = 14 + le32(f, 14);
    bool oneIsBlack = (unsigned char)f[palette + 4] == 0;
    out->width = w;
    out->height = h;
    out->rows.assign((size_t)out->lineSize() * h, 0);
    for (int y = 0; y < h; ++y) {
        // A positive height means the bottom row is stored first, so the source row is mirrored.
        size_t src = dataOffset + stride * (size_t)(bottomUp ? h - 1 - y : y);
        for (int b = 0; b < out->lineSize(); ++b) {
            unsigned char v = (unsigned char)f[src + b];
            out->rows[(size_t)y * out->lineSize() + b] = oneIsBlack ? v : (unsigned char)~v;
        }
    }
    if (w % 8) {
        // For w % 8 = 3 the mask is 0xe0, which clears the five padding bits that inversion may
        // have set.
        unsigned char mask = (unsigned char)(0xff << (8 - w % 8));
        for (int y = 0; y < h; ++y) {
            out->rows[(size_t)y * out->lineSize() + out->lineSize() - 1] &= mask;
        }
    }
    return true;
}

PackedBitmap fromJBIG2Output(const std::string &bytes, int width, int height) {
    PackedBitmap b;
    b.width = width;
    b.height = height;
    b.rows.assign((size_t)b.lineSize() * height, 0);
    // Bytes the decoder did not deliver leave their pixels 0, which is white.
    for (size_t i = 0; i < b.rows.size() && i < bytes.size(); ++i) {
        b.rows[i] = (unsigned char)~bytes[i];
    }
    if (width % 8) {
        unsigned char mask = (unsigned char)(0xff << (8 - width % 8));
        for (int y = 0; y < height; ++y) {
            b.rows[(size_t)y * b.lineSize() + b.lineSize() - 1] &= mask;
        }
    }
    return b;
}

bool haveJBIG2Dec() {
    static const bool available = system("command -v jbig2dec >/dev/null 2>&1") == 0;
    return available;
}

namespace {

// A binary PBM (P4) picture: 1 = black, rows padded to whole bytes.
bool readPbm(const std::string &f, PackedBitmap *out) {
    size_t pos = 0;
    // Gives the next header word, skipping white space and # comments before it; at the end of the
    // file it is empty, which atoi turns into 0.
    auto token = [&]() {
        while (pos < f.size() && (isspace((unsigned char)f[pos]) || f[pos] == '#')) {
            if (f[pos] == '#') {
                while (pos < f.size() && f[pos] != '\n') {
                    ++pos;
                }
            } else {
                ++pos;
            }
        }
        size_t start = pos;
        while (pos < f.size() && !isspace((unsigned char)f[pos])) {
            ++pos;
        }
        return f.substr(start, pos - start);
    };
    if (token() != "P4") {
        return false;
    }
    out->width = atoi(token().c_str());
    out->height = atoi(token().c_str());
    // Exactly one white-space byte separates the height from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like white space.
    ++pos;
    size_t n = (size_t)out->lineSize() * out->height;
    if (out->width <= 0 || out->height <= 0 || pos + n > f.size()) {
        return false;
    }
    out->rows.assign(f.begin() + (long)pos, f.begin() + (long)(pos + n));
    return true;
}

}  // namespace

bool jbig2decDecode(const std::string &globals, const std::string &stream, PackedBitmap *out) {
    TempFile page(stream, ".jb2"), glob(globals, ".jb2");
    TempFile result("", ".pbm");
    // With -e the input is taken as an embedded stream without a file header. The globals file
    // must precede the page file, and is left out when there are no globals.
    std::string cmd = "jbig2dec -q -e -t pbm -o " + result.path + " " +
                      (globals.empty() ? "" : glob.path + " ") + page.path + " >/dev/null 2>&1";
    std::string pbm;
    return system(cmd.c_str()) == 0 && readFile(result.path, &pbm) && readPbm(pbm, out);
}

}  // namespace varntest
