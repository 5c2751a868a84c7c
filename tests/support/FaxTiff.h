// Bilevel images and the TIFF files that carry them, for checking the fax
// decoders against libtiff's command-line tools (Debian libtiff-tools).
//
//   varntest::BilevelImage img = varntest::BilevelImage::pattern(1001, 40, 7);
//   std::string g4;
//   ASSERT_TRUE(varntest::tiffcpEncode(img, "g4", &g4));  // the raw fax data
//
// Tests that need tiffcp skip when it is not installed (tiffcpAvailable).
#ifndef VARN_TESTS_FAXTIFF_H
#define VARN_TESTS_FAXTIFF_H

#include <string>
#include <vector>

namespace varntest {

// Packed 1-bit rows, most significant bit first, 1 = black, each row padded
// to a whole byte with 0 bits.
struct BilevelImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bits;

    BilevelImage() {}
    BilevelImage(int w, int h);

    int rowBytes() const { return (width + 7) / 8; }
    bool black(int x, int y) const;
    void setBlack(int x, int y, bool b);

    // A deterministic test picture of text-like strokes, long runs, full and
    // empty rows and single-pixel detail, varied by seed.
    static BilevelImage pattern(int w, int h, unsigned int seed);
    // The image that a decoder's rows (white = 1 unless blackIs1) show.
    static BilevelImage fromDecoded(const std::string &rows, int w, int h, bool blackIs1);
};

// The first differing pixel as "(x, y)", or "" when the images are equal.
std::string firstDifference(const BilevelImage &a, const BilevelImage &b);

// The TIFF fields a fax test needs, read from a little- or big-endian file.
struct TiffInfo {
    int width = 0;
    int height = 0;
    int compression = 1;
    int photometric = 0;
    int fillOrder = 1;
    unsigned int t4Options = 0;
    std::string data;  // every strip's bytes, in order
};

// An uncompressed TIFF of the image (PhotometricInterpretation 0: 1 = black).
std::string writeUncompressedTiff(const BilevelImage &img);
// A TIFF around raw fax data of the given compression (2, 3 or 4).
std::string writeFaxTiff(const std::string &data, int width, int height, int compression,
                         unsigned int t4Options);
bool readTiff(const std::string &file, TiffInfo *info);

bool tiffcpAvailable();
// The fax data tiffcp makes from the image with "-c <how>" (for example
// "g3:2d:fill"), in one strip.
bool tiffcpEncode(const BilevelImage &img, const std::string &how, std::string *data);
// The image libtiff decodes from a fax TIFF (tiffcp -c none).
bool tiffcpDecode(const std::string &faxTiff, BilevelImage *img);

}  // namespace varntest

#endif
