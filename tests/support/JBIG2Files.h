// JBIG2 files (T.88 Annex D: file header, then segments in sequential or
// random-access organisation) turned into the embedded form a PDF
// JBIG2Decode stream holds, and the Windows bitmaps the shared reference set
// gives as their expected images.  Plain code without the test framework, so
// that the benchmark and the fuzz seed writer use it too.
#ifndef VARN_TESTS_JBIG2FILES_H
#define VARN_TESTS_JBIG2FILES_H

#include <string>
#include <vector>

namespace varntest {

struct EmbeddedJBIG2 {
    std::string globals;  // segments of no page, when split off
    std::string stream;   // the page's segments, each header followed by its data
};

// The segments of one page (and those of no page) of a JBIG2 file, without
// the file header and without end-of-page and end-of-file segments.  With
// splitGlobals the segments of no page go into globals, else they stay in the
// stream in file order.  False when the file is not a JBIG2 file or is cut
// short.
bool embedJBIG2File(const std::string &file, unsigned int page, bool splitGlobals,
                    EmbeddedJBIG2 *out);

// The low n bytes of v, most significant first, as JBIG2 numbers are stored.
std::string bigEndian(unsigned int v, int n);
inline std::string be8(unsigned int v) {
    return bigEndian(v, 1);
}
inline std::string be16(unsigned int v) {
    return bigEndian(v, 2);
}
inline std::string be32(unsigned int v) {
    return bigEndian(v, 4);
}

// A segment in embedded form: the header (short referred-to form when there
// are up to 4 references, numbers sized by the segment number) and the data;
// a length of -1 writes the data's length.
std::string jbig2Segment(unsigned int num, unsigned int type, const std::string &data,
                         const std::vector<unsigned int> &refs = {}, unsigned int page = 1,
                         long long length = -1);

// A 1-bit picture as packed rows of (width + 7) / 8 bytes, top row first,
// most significant bit leftmost, 1 = black (the JBIG2 sense), padding bits 0.
struct PackedBitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rows;
    int lineSize() const { return (width + 7) / 8; }
};

// A 1-bit Windows bitmap whose palette index 1 is black; false for any other
// kind of file.
bool readBilevelBmp(const std::string &file, PackedBitmap *out);

// JBIG2 output (1 = white, rows padded to whole bytes) as a picture of the
// given size, padding bits cleared.
PackedBitmap fromJBIG2Output(const std::string &bytes, int width, int height);

// Whether the jbig2dec program (Debian package jbig2dec) is on the path.
bool haveJBIG2Dec();

// The page jbig2dec decodes from an embedded stream and its globals (empty:
// none); false when the program fails or writes no picture.
bool jbig2decDecode(const std::string &globals, const std::string &stream, PackedBitmap *out);

}  // namespace varntest

#endif
