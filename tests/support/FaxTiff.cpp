/*
 * Turns test pictures into one-strip TIFF files, passes them to the tiffcp command through
 * temporary files, and parses the result back into raw strip data or pixels. Encoding runs from
 * image to uncompressed TIFF to tiffcp to readTiff; decoding starts from a fax TIFF and ends in a
 * BilevelImage. Because the images already use 1 for black, their packed bytes serve as strip data
 * unchanged under photometric 0.
 */
#include "support/FaxTiff.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/Corpus.h"

namespace varntest {

// Rows round up to whole bytes, so a width of 1001 takes (1001 + 7) / 8 = 126 bytes. The image
// starts out white.
BilevelImage::BilevelImage(int w, int h)
    : width(w), height(h), bits((size_t)((w + 7) / 8) * (size_t)h, 0) {}

// Pixel x = 10 lives in byte 1 of its row, at shift 7 - 2 = 5. There is no range check, so x and y
// must lie inside the image.
bool BilevelImage::black(int x, int y) const {
    return (bits[(size_t)y * rowBytes() + (x >> 3)] >> (7 - (x & 7))) & 1;
}

void BilevelImage::setBlack(int x, int y, bool b) {
    unsigned char &byte = bits[(size_t)y * rowBytes() + (x >> 3)];
    unsigned char mask = (unsigned char)(0x80 >> (x & 7));
    byte = b ? (unsigned char)(byte | mask) : (unsigned char)(byte & ~mask);
}

BilevelImage BilevelImage::pattern(int w, int h, unsigned int seed) {
    BilevelImage img(w, h);
    unsigned int r = seed * 2654435761u + 1;
    auto next = [&r]() {
        // The unsigned arithmetic wraps by definition, which keeps the sequence the same on every
        // platform. The low 8 bits are dropped because they repeat with a short period in such a
        // generator.
        r = r * 1103515245u + 12345u;
        return (r >> 8) & 0xffff;
    };
    for (int y = 0; y < h; ++y) {
        // The row kinds cycle every nine rows and the seed shifts the start: with seed 7, row 0
        // has kind 7 and row 2 is the empty kind 0. Kinds 4 to 8 share the default strokes.
        int kind = (int)((y + seed) % 9);
        for (int x = 0; x < w; ++x) {
            bool b = false;
            switch (kind) {
                case 0:  // an empty row
                    break;
                case 1:  // a full row
                    b = true;
                    break;
                case 2:  // single-pixel detail
                    b = ((x + y) % 2) == 0;
                    break;
                case 3:  // a long black run in the middle
                    // For w = 1001 this blackens x = 201 to 857, since 1001 / 5 is 200 and 1001 -
                    // 1001 / 7 is 858.
                    b = x > w / 5 && x < w - w / 7;
                    break;
                default:  // text-like strokes that drift from row to row
                    b = ((x * 7 + y * 3 + (int)seed) % 23) < 4 || ((x / 13 + y / 5) % 11) == 0;
                    break;
            }
            // Flips about one pixel in 61, in stroke rows only, so the plain rows keep their exact
            // runs. The generator advances just for those rows, because the first test
            // short-circuits.
            if (kind >= 4 && next() % 61 == 0) {
                b = !b;
            }
            img.setBlack(x, y, b);
        }
    }
    return img;
}

BilevelImage BilevelImage::fromDecoded(const std::string &rows, int w, int h, bool blackIs1) {
    BilevelImage img(w, h);
    // Output that is too short leaves the remaining pixels white, and surplus bytes are ignored.
    size_t n = img.bits.size() < rows.size() ? img.bits.size() : rows.size();
    for (size_t i = 0; i < n; ++i) {
        img.bits[i] = blackIs1 ? (unsigned char)rows[i] : (unsigned char)~rows[i];
    }
    // Padding bits do not count as pixels.
    int rest = w & 7;
    if (rest) {
        // With w = 1001 one pixel is left over, and the mask 0xff << 7 cut to a byte is 0x80.
        // Without this step, inverting zero padding would leave stray 1 bits.
        unsigned char mask = (unsigned char)(0xff << (8 - rest));
        for (int y = 0; y < h; ++y) {
            img.bits[(size_t)y * img.rowBytes() + img.rowBytes() - 1] &= mask;
        }
    }
    return img;
}

std::string firstDifference(const BilevelImage &a, const BilevelImage &b) {
    // Sizes must match before pixels are compared, since the loops use a's dimensions to index b
    // as well.
    if (a.width != b.width || a.height != b.height) {
        std::ostringstream s;
        s << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
        return s.str();
    }
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.black(x, y) != b.black(x, y)) {
                std::ostringstream s;
                s << "(" << x << ", " << y << ")";
                return s.str();
            }
        }
    }
    return "";
}

namespace {

void put16(std::string &s, unsigned int v) {
    s += (char)(v & 0xff);
    s += (char)((v >> 8) & 0xff);
}

void put32(std::string &s, unsigned int v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

struct Entry {
    unsigned int tag;
    unsigned int value;
};

// A little-endian TIFF of one strip: header, the data, then the directory.
std::string writeTiff(const std::string &data, const std::vector<Entry> &fields) {
    std::string s = "II";
    put16(s, 42);
    unsigned int dirOffset = 8 + (unsigned int)data.size();
    // The directory must start at an even offset. Five data bytes end at 13, so the offset becomes
    // 14, and the padding byte appended below has to agree with it.
    dirOffset += dirOffset & 1;
    put32(s, dirOffset);
    s += data;
    if (s.size() & 1) {
        s += '\0';
    }
    put16(s, (unsigned int)fields.size() + 2);
    std::vector<Entry> all = fields;
    all.push_back({273, 8});                          // StripOffsets
    all.push_back({279, (unsigned int)data.size()});  // StripByteCounts
    std::vector<Entry> sorted;
    // TIFF wants directory entries in ascending tag order. Trying tags upwards sorts them, and the
    // loop stops once all entries are placed.
    for (unsigned int tag = 0; tag < 65536 && sorted.size() < all.size(); ++tag) {
        for (const Entry &e : all) {
            if (e.tag == tag) {
                sorted.push_back(e);
            }
        }
    }
    for (const Entry &e : sorted) {
        put16(s, e.tag);
        put16(s, 4);  // LONG
        // One LONG fills the entry's four value bytes exactly, so values are stored inline and no
        // entry needs an offset.
        put32(s, 1);
        put32(s, e.value);
    }
    // A next-directory offset of 0 ends the file's directory chain.
    put32(s, 0);
    return s;
}

std::vector<Entry> baseFields(int width, int height, int compression) {
    // Rows per strip equals the height, so the single strip that writeTiff adds covers the whole
    // image.
    return {{256, (unsigned int)width},
            {257, (unsigned int)height},
            {258, 1},
            {259, (unsigned int)compression},
            {262, 0},
            {277, 1},
            {278, (unsigned int)height}};
}

// Reads numbers in the file's own byte order. It holds a reference, so the string must outlive it,
// and the number readers do no checks: callers establish the range with has() first.
class Reader {
  public:
    explicit Reader(const std::string &f) : file(f), big(f.size() > 1 && f[0] == 'M') {}
    // Subtracting after the first test avoids the overflow that off + n could cause with large
    // offsets.
    bool has(size_t off, size_t n) const { return off <= file.size() && n <= file.size() - off; }
    unsigned int u16(size_t off) const {
        unsigned int a = (unsigned char)file[off], b = (unsigned char)file[off + 1];
        return big ? (a << 8) | b : (b << 8) | a;
    }
    unsigned int u32(size_t off) const {
        unsigned int a = u16(off), b = u16(off + 2);
        return big ? (a << 16) | b : (b << 16) | a;
    }
    // Value i of a field of the given type whose values start at off.
    unsigned int value(unsigned int type, size_t off, unsigned int i) const {
        return type == 3 ? u16(off + 2 * i) : u32(off + 4 * i);
    }

    const std::string &file;
    bool big;
};

}  // namespace

std::string writeUncompressedTiff(const BilevelImage &img) {
    std::string data(img.bits.begin(), img.bits.end());
    return writeTiff(data, baseFields(img.width, img.height, 1));
}

std::string writeFaxTiff(const std::string &data, int width, int height, int compression,
                         unsigned int t4Options) {
    std::vector<Entry> fields = baseFields(width, height, compression);
    if (compression == 3) {
        fields.push_back({292, t4Options});
    }
    return writeTiff(data, fields);
}

// Reads the first directory only. Fields whose tags are absent keep what info held before, so pass
// a fresh TiffInfo to get the defaults. A false return may leave info partly filled.
bool readTiff(const std::string &file, TiffInfo *info) {
    Reader r(file);
    if (!r.has(0, 8)) {
        return false;
    }
    size_t dir = r.u32(4);
    if (!r.has(dir, 2)) {
        return false;
    }
    unsigned int n = r.u16(dir);
    std::vector<unsigned int> offsets, counts;
    for (unsigned int i = 0; i < n; ++i) {
        size_t e = dir + 2 + 12 * (size_t)i;
        if (!r.has(e, 12)) {
            return false;
        }
        unsigned int tag = r.u16(e), type = r.u16(e + 2), count = r.u32(e + 4);
        size_t size = (type == 3 ? 2 : 4) * (size_t)count;
        // Values that fit in four bytes sit in the entry itself; larger sets are reached through
        // an offset. Two 16-bit values are inline, while three need 6 bytes and are stored
        // elsewhere.
        size_t at = size <= 4 ? e + 8 : r.u32(e + 8);
        if (!r.has(at, size)) {
            return false;
        }
        std::vector<unsigned int> vals;
        for (unsigned int j = 0; j < count; ++j) {
            vals.push_back(r.value(type, at, j));
        }
        unsigned int v = vals.empty() ? 0 : vals[0];
        switch (tag) {
            case 256:
                info->width = (int)v;
                break;
            case 257:
                info->height = (int)v;
                break;
            case 259:
                info->compression = (int)v;
                break;
            case 262:
                info->photometric = (int)v;
                break;
            case 266:
                info->fillOrder = (int)v;
                break;
            case 273:
                offsets = vals;
                break;
            case 279:
                counts = vals;
                break;
            case 292:
                info->t4Options = v;
                break;
            default:
                break;
        }
    }
    // Offsets and byte counts are paired by index, so the lists must be equally long before the
    // strips are joined.
    if (offsets.size() != counts.size()) {
        return false;
    }
    info->data.clear();
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (!r.has(offsets[i], counts[i])) {
            return false;
        }
        info->data.append(file, offsets[i], counts[i]);
    }
    return true;
}

namespace {

std::string tempPath(const char *what) {
    static int serial = 0;
    std::ostringstream s;
    const char *dir = getenv("TMPDIR");
    // The process id separates concurrent test programs and the serial number separates calls
    // within one. The name is only composed here; no file is created.
    s << (dir ? dir : "/tmp") << "/varn-fax-" << getpid() << "-" << serial++ << "-" << what;
    return s.str();
}

bool writeAll(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

// Runs tiffcp over input; the output file's bytes.
bool runTiffcp(const std::string &input, const std::string &args, std::string *output) {
    std::string in = tempPath("in.tif"), out = tempPath("out.tif");
    bool ok = writeAll(in, input);
    std::string cmd = "tiffcp " + args + " " + in + " " + out + " >/dev/null 2>&1";
    ok = ok && system(cmd.c_str()) == 0 && readFile(out, output);
    // Both files are removed whether or not the run succeeded.
    remove(in.c_str());
    remove(out.c_str());
    return ok;
}

}  // namespace

bool tiffcpAvailable() {
    // -1 means not yet tested; afterwards the 0 or 1 is kept, so the shell is started for this
    // test once.
    static int available = -1;
    if (available < 0) {
        available = system("command -v tiffcp >/dev/null 2>&1") == 0;
    }
    return available == 1;
}

bool tiffcpEncode(const BilevelImage &img, const std::string &how, std::string *data) {
    std::string out;
    std::ostringstream args;
    // Rows per strip is set to the full height, which keeps the fax data in one piece; an empty
    // image still asks for 1 row.
    args << "-c " << how << " -r " << (img.height > 0 ? img.height : 1);
    TiffInfo info;
    // Fill order 1 is required because the other order would return the bits of each byte
    // reversed. On failure *data is untouched.
    if (!runTiffcp(writeUncompressedTiff(img), args.str(), &out) || !readTiff(out, &info) ||
        info.fillOrder != 1) {
        return false;
    }
    *data = info.data;
    return true;
}

bool tiffcpDecode(const std::string &faxTiff, BilevelImage *img) {
    std::string out;
    TiffInfo info;
    if (!runTiffcp(faxTiff, "-c none", &out) || !readTiff(out, &info) || info.compression != 1) {
        return false;
    }
    BilevelImage result(info.width, info.height);
    // Guards the copy below, which reads one data byte for each byte of the bitmap.
    if (info.data.size() < result.bits.size()) {
        return false;
    }
    for (size_t i = 0; i < result.bits.size(); ++i) {
        unsigned char b = (unsigned char)info.data[i];
        // Photometric 0 already has black as 1; other values are treated as black = 0 and
        // inverted.
        result.bits[i] = info.photometric == 0 ? b : (unsigned char)~b;
    }
    *img = result;
    return true;
}

}  // namespace varntest
