// Barcodes drawn into appearance content, checked by independent tools:
//
//   BarBitmap img = rasteriseBars(content, w, h, 4, 40);   // "re f" rectangles
//   std::vector<std::string> texts;
//   std::string why = zxingDecode({img}, "PDF_417", &texts); // "" when it ran
//   std::vector<std::string> rows;
//   why = zintRows({"-b", "PDF417", "-d", "ABC"}, &rows);   // module rows, "0101..."
//
// ZXing is the npm package @zxing/library run with node from the folder that
// .ci/run installs the oracles into (build/oracles/node_modules); zint is the
// Debian package.  Both functions return a message naming what is missing
// instead of running when the tool is absent, for GTEST_SKIP.
#ifndef VARN_TESTS_BARCODEORACLES_H
#define VARN_TESTS_BARCODEORACLES_H

#include <string>
#include <vector>

namespace varntest {

// A gray picture, rows from the top, 0 black and 255 white.
struct BarBitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> gray;

    bool black(int x, int y) const { return gray[(size_t)y * width + x] < 128; }
};

// The filled rectangles of content-stream text ("re" paths filled with "f"
// in the gray of "g", under "cm" and "q"/"Q"; text objects skipped) painted
// into a white picture of the box (0, 0)-(w, h) at `scale` pixels a unit,
// with a white margin of `margin` pixels around it.
BarBitmap rasteriseBars(const std::string &content, double w, double h, double scale, int margin);

// Decodes each picture with ZXing as one barcode format ("CODE_39",
// "CODE_128", "PDF_417"): texts[i] is the decoded text as Latin-1 bytes, or
// "<none>" when nothing was found.  Returns "" when the decoder ran, else
// what is missing.
std::string zxingDecode(const std::vector<BarBitmap> &images, const std::string &format,
                        std::vector<std::string> *texts);

// The module rows of zint's symbol for the command-line options `args`
// (zint --dump), as strings of '0' and '1'.  Returns "" when zint ran, else
// what is missing or what zint said.
std::string zintRows(const std::vector<std::string> &args, std::vector<std::string> *rows);

}  // namespace varntest

#endif
