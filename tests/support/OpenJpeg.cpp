/*
 * Runs the OpenJPEG command line tools on files in a temporary directory and brings their results
 * into a form that can be compared with the library's own JPEG 2000 output. For a comparison,
 * codestreamOf() strips the JP2 boxes, readSiz() takes the geometry from the codestream,
 * opjDecompress() gives one sample plane per component, and packLikeJpxStream() interleaves the
 * planes into packed rows. maxSampleDifference() then walks two such byte strings with the same
 * geometry. Failures come back as empty results, an unset ok or -1.
 */
#include "support/OpenJpeg.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/TempFiles.h"

namespace varntest {

namespace {

bool runQuietly(const std::string &cmd) {
    return system((cmd + " > /dev/null 2>&1").c_str()) == 0;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

unsigned bigEndian(const std::string &s, size_t pos, int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | (unsigned char)s[pos + i];
    }
    return v;
}

void removeDir(const std::string &dir) {
    runQuietly("rm -rf '" + dir + "'");
}

// A PGX file: "PG ML +|- depth width height\n", then big-endian samples of
// one, two or four bytes.
bool readPgx(const std::string &bytes, OpjComponent *comp) {
    size_t eol = bytes.find('\n');
    if (eol == std::string::npos) {
        return false;
    }
    char endian[3], sign;
    int depth, width, height;
    if (sscanf(bytes.substr(0, eol).c_str(), "PG %2s %c %d %d %d", endian, &sign, &depth, &width,
               &height) != 5 ||
        depth < 1 || depth > 32 || width < 1 || height < 1) {
        return false;
    }
    int nBytes = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
    size_t n = (size_t)width * height;
    if (bytes.size() < eol + 1 + n * nBytes) {
        return false;
    }
    comp->width = width;
    comp->height = height;
    comp->prec = depth;
    comp->sgned = sign == '-';
    comp->samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        long long v = bigEndian(bytes, eol + 1 + i * nBytes, nBytes);
        // The top bit of the stored width is the sign: for one byte, 0xFE reads as 254 and becomes
        // 254 - 256 = -2.
        if (comp->sgned && (v >> (nBytes * 8 - 1))) {
            v -= 1LL << (nBytes * 8);
        }
        comp->samples[i] = (int)v;
    }
    return true;
}

unsigned ceilDiv(unsigned a, unsigned b) {
    return (a + b - 1) / b;
}

// Reads samples back from the decoder's layout.
class SampleReader {
  public:
    explicit SampleReader(const std::string &bytesA) : bytes(bytesA) {}
    bool read(int prec, bool sgned, long long *v) {
        unsigned long long x = 0;
        for (int i = 0; i < prec; ++i) {
            if (pos >= bytes.size() * 8) {
                return false;
            }
            x = (x << 1) | (((unsigned char)bytes[pos / 8] >> (7 - pos % 8)) & 1);
            ++pos;
        }
        *v = (long long)x;
        if (sgned && prec > 0 && (x >> (prec - 1))) {
            *v -= 1LL << prec;
        }
        return true;
    }
    void alignToByte() { pos = (pos + 7) / 8 * 8; }
    bool atEnd() const { return pos == bytes.size() * 8; }

  private:
    const std::string &bytes;
    size_t pos = 0;
};

}  // namespace

bool haveOpenJpegTools() {
    // The static makes the shell search run once per process; later calls return the stored
    // answer.
    static const bool found = runQuietly("command -v opj_compress && command -v opj_decompress");
    return found;
}

JpxGeometry readSiz(const std::string &cs) {
    JpxGeometry g;
    size_t p = cs.find("\xff\x51");
    // The 40 bytes are the marker, length and Rsiz (6), eight four-byte fields (32) and the
    // component count (2). The three bytes per component are checked once the count is known.
    if (p == std::string::npos || p + 40 > cs.size()) {
        return g;
    }
    p += 4;  // marker and length
    p += 2;  // Rsiz
    g.gridWidth = bigEndian(cs, p, 4);
    g.gridHeight = bigEndian(cs, p + 4, 4);
    g.imageX0 = bigEndian(cs, p + 8, 4);
    g.imageY0 = bigEndian(cs, p + 12, 4);
    // Steps over all eight size fields, although the four tile fields among them are not read.
    p += 32;
    unsigned nComps = bigEndian(cs, p, 2);
    p += 2;
    if (p + 3 * nComps > cs.size()) {
        return g;
    }
    for (unsigned c = 0; c < nComps; ++c, p += 3) {
        unsigned ssiz = (unsigned char)cs[p];
        g.prec.push_back((int)(ssiz & 0x7f) + 1);
        g.sgned.push_back((ssiz & 0x80) ? 1 : 0);
        g.hSep.push_back((unsigned char)cs[p + 1]);
        g.vSep.push_back((unsigned char)cs[p + 2]);
    }
    // The search starts behind SIZ. In a COD segment the wavelet transform is the byte at offset
    // 13 from the marker: 0 is the irreversible 9-7 filter, 1 the reversible 5-3.
    size_t cod = cs.find("\xff\x52", p);
    g.reversible = cod != std::string::npos && cod + 13 < cs.size() && cs[cod + 13] != 0;
    g.ok = nComps > 0;
    return g;
}

std::string codestreamOf(const std::string &jpx) {
    // A bare codestream starts with the SOC marker, whose first byte is 0xff; a JP2 file starts
    // with a box length instead.
    if (!jpx.empty() && (unsigned char)jpx[0] == 0xff) {
        return jpx;
    }
    size_t p = 0;
    while (p + 8 <= jpx.size()) {
        unsigned long long len = bigEndian(jpx, p, 4);
        std::string type = jpx.substr(p + 4, 4);
        size_t header = 8;
        // A length of 1 means that the real one follows the type in eight bytes, and 0 means that
        // the box runs to the end of the file.
        if (len == 1 && p + 16 <= jpx.size()) {
            len = ((unsigned long long)bigEndian(jpx, p + 8, 4) << 32) | bigEndian(jpx, p + 12, 4);
            header = 16;
        } else if (len == 0) {
            len = jpx.size() - p;
        }
        if (type == "jp2c") {
            size_t n = len < header ? 0 : (size_t)len - header;
            return jpx.substr(p + header, n);
        }
        if (type == "jp2h") {
            p += header;  // a superbox: its boxes follow
            continue;
        }
        // A length shorter than its own header cannot lead to a next box, so the walk ends and the
        // result is empty.
        if (len < header) {
            break;
        }
        p += (size_t)len;
    }
    return "";
}

std::vector<OpjComponent> opjDecompress(const std::string &codestream) {
    std::vector<OpjComponent> comps;
    std::string dir = makeTempDir("varn-opj");
    if (dir.empty()) {
        return comps;
    }
    writeFile(dir + "/in.j2k", codestream);
    if (runQuietly("opj_decompress -threads 1 -i '" + dir + "/in.j2k' -o '" + dir + "/out.pgx'")) {
        // The tool writes one file per component, out_0.pgx, out_1.pgx and so on, so the first
        // missing number ends the list. One unreadable plane discards them all, so a partial image
        // is never returned.
        for (int c = 0;; ++c) {
            std::string path = dir + "/out_" + std::to_string(c) + ".pgx";
            if (access(path.c_str(), R_OK) != 0) {
                break;
            }
            OpjComponent comp;
            if (!readPgx(readFile(path), &comp)) {
                comps.clear();
                break;
            }
            comps.push_back(comp);
        }
    }
    removeDir(dir);
    return comps;
}

std::string packLikeJpxStream(const JpxGeometry &geo, const std::vector<OpjComponent> &comps) {
    size_t n = geo.prec.size();
    if (!geo.ok || comps.size() != n) {
        return "";
    }
    std::vector<unsigned> cx0(n), cy0(n);
    for (size_t c = 0; c < n; ++c) {
        // A component's samples lie at multiples of its separation, so both edges are rounded up.
        // With a grid width of 9, imageX0 1 and separation 2 the columns run from 1 to below 5, a
        // width of 4. Planes of another size are refused, which keeps the indexing below in range.
        cx0[c] = ceilDiv(geo.imageX0, geo.hSep[c]);
        cy0[c] = ceilDiv(geo.imageY0, geo.vSep[c]);
        if (comps[c].width != (int)(ceilDiv(geo.gridWidth, geo.hSep[c]) - cx0[c]) ||
            comps[c].height != (int)(ceilDiv(geo.gridHeight, geo.vSep[c]) - cy0[c])) {
            return "";
        }
    }
    std::string out;
    unsigned long long acc = 0;
    int accLen = 0;
    for (unsigned y = geo.imageY0; y < geo.gridHeight; ++y) {
        for (unsigned x = geo.imageX0; x < geo.gridWidth; ++x) {
            for (size_t c = 0; c < n; ++c) {
                const OpjComponent &comp = comps[c];
                // Subsampled components are repeated to full size. In the same example x = 8 reads
                // column 8 / 2 - 1 = 3, while x = 1 gives -1, left of the first sample, and is
                // clamped to column 0.
                int sx = (int)(x / geo.hSep[c] - cx0[c]), sy = (int)(y / geo.vSep[c] - cy0[c]);
                sx = sx < 0 ? 0 : sx;
                sy = sy < 0 ? 0 : sy;
                unsigned long long v = (unsigned)comp.samples[(size_t)sy * comp.width + sx];
                int prec = geo.prec[c];
                // The mask cuts a negative sample to its prec low bits in two's complement.
                // Samples follow each other without padding, so two components of 12 bits fill
                // three bytes per pixel.
                acc = (acc << prec) | (v & ((1ULL << prec) - 1));
                accLen += prec;
                while (accLen >= 8) {
                    // Bits above this byte have been written before and drop out in the cast, so
                    // acc is never cleared.
                    out += (char)(acc >> (accLen - 8));
                    accLen -= 8;
                }
            }
        }
        // Each row ends on a whole byte, the missing low bits being zero.
        if (accLen > 0) {
            out += (char)(acc << (8 - accLen));
            accLen = 0;
        }
    }
    return out;
}

std::string opjCompress(const std::string &raw, const std::string &rawSpec,
                        const std::string &options, const std::string &suffix) {
    std::string dir = makeTempDir("varn-opj");
    if (dir.empty()) {
        return "";
    }
    writeFile(dir + "/in.raw", raw);
    std::string out;
    // rawSpec and options are not quoted, so options can hold several arguments. The suffix ends
    // the output name, from which the tool chooses between a bare codestream and JP2.
    if (runQuietly("opj_compress -i '" + dir + "/in.raw' -F " + rawSpec + " " + options + " -o '" +
                   dir + "/out" + suffix + "'")) {
        out = readFile(dir + "/out" + suffix);
    }
    removeDir(dir);
    return out;
}

// Samples are compared as numbers, not as bytes: 0xff against 0x00 differs by 1 in a signed 8-bit
// component and by 255 in an unsigned one. Both strings must have the row layout of
// packLikeJpxStream().
long long maxSampleDifference(const JpxGeometry &geo, const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return -1;
    }
    SampleReader ra(a), rb(b);
    long long maxDiff = 0;
    for (unsigned y = geo.imageY0; y < geo.gridHeight; ++y) {
        for (unsigned x = geo.imageX0; x < geo.gridWidth; ++x) {
            for (size_t c = 0; c < geo.prec.size(); ++c) {
                long long va, vb;
                if (!ra.read(geo.prec[c], geo.sgned[c], &va) ||
                    !rb.read(geo.prec[c], geo.sgned[c], &vb)) {
                    return -1;
                }
                long long d = va > vb ? va - vb : vb - va;
                maxDiff = d > maxDiff ? d : maxDiff;
            }
        }
        ra.alignToByte();
        rb.alignToByte();
    }
    // Bytes left over mean that the data does not fit the geometry, which counts as a failure just
    // as running short does.
    return ra.atEnd() ? maxDiff : -1;
}

}  // namespace varntest
