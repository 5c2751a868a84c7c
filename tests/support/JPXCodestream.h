// JPEG 2000 codestreams and JP2 files laid out segment by segment, for
// tests that need exact (often hostile) headers.
//
//   using namespace varntest::jpx;
//   std::string cs = soc() + siz(SizParams()) + cod(CodParams()) + qcdNoQuant(0) +
//                    tilePart(0, 0, 1, "", std::string(1, '\0')) + eoc();
//   std::string file = jp2(cs);   // signature, file type, header and codestream boxes
//
// With the defaults the image is one 8 x 8 component of 8 bits in one tile,
// no decomposition, one layer: the single packet "\0" is empty, and the
// image decodes to 64 samples of 128.
#ifndef VARN_TESTS_JPXCODESTREAM_H
#define VARN_TESTS_JPXCODESTREAM_H

#include <string>
#include <vector>

#include "codecs/JPXStream.h"
#include "support/TestDocs.h"

namespace varntest {
namespace jpx {

// Everything a JPXStream over bytes delivers from reset to its end.
inline std::string decode(const std::string &bytes) {
    JPXStream str(memStream(bytes));
    return readStream(&str);
}

inline std::string u8(unsigned int v) {
    return std::string(1, (char)(v & 0xff));
}
inline std::string u16(unsigned int v) {
    return u8(v >> 8) + u8(v);
}
inline std::string u32(unsigned int v) {
    return u16(v >> 16) + u16(v);
}

// A marker without a segment (SOC, SOD, EOC, EPH).
inline std::string marker(unsigned int code) {
    return u8(0xff) + u8(code);
}
// A marker segment: the length counts itself and the body.
inline std::string segment(unsigned int code, const std::string &body) {
    return marker(code) + u16((unsigned int)body.size() + 2) + body;
}

inline std::string soc() {
    return marker(0x4f);
}
inline std::string eoc() {
    return marker(0xd9);
}

struct Component {
    unsigned int ssiz = 7;  // precision - 1, sign in bit 7
    unsigned int xrsiz = 1, yrsiz = 1;
};

struct SizParams {
    unsigned int width = 8, height = 8;
    unsigned int x0 = 0, y0 = 0;
    unsigned int tileWidth = 0, tileHeight = 0;  // 0: the grid's size
    unsigned int tileX0 = 0, tileY0 = 0;
    std::vector<Component> comps = std::vector<Component>(1);
    int nCompsField = -1;  // Csiz as written; -1: comps.size()
};

inline std::string siz(const SizParams &p) {
    std::string body =
        u16(0) + u32(p.width) + u32(p.height) + u32(p.x0) + u32(p.y0) +
        u32(p.tileWidth ? p.tileWidth : p.width) + u32(p.tileHeight ? p.tileHeight : p.height) +
        u32(p.tileX0) + u32(p.tileY0) +
        u16(p.nCompsField >= 0 ? (unsigned int)p.nCompsField : (unsigned int)p.comps.size());
    for (const Component &c : p.comps) {
        body += u8(c.ssiz) + u8(c.xrsiz) + u8(c.yrsiz);
    }
    return segment(0x51, body);
}

struct CodParams {
    unsigned int style = 0;  // 1 precincts given, 2 SOP, 4 EPH
    unsigned int progOrder = 0;
    unsigned int nLayers = 1;
    unsigned int multiComp = 0;
    unsigned int nDecompLevels = 0;
    unsigned int xcb = 2, ycb = 2;  // code blocks of 2^(x + 2)
    unsigned int cbStyle = 0;
    unsigned int transform = 1;           // 5-3
    std::vector<unsigned int> precincts;  // one byte per level when style bit 0 is set
};

inline std::string codingStyleBody(const CodParams &p) {
    std::string body =
        u8(p.nDecompLevels) + u8(p.xcb) + u8(p.ycb) + u8(p.cbStyle) + u8(p.transform);
    for (unsigned int b : p.precincts) {
        body += u8(b);
    }
    return body;
}

inline std::string cod(const CodParams &p) {
    return segment(0x52, u8(p.style) + u8(p.progOrder) + u16(p.nLayers) + u8(p.multiComp) +
                             codingStyleBody(p));
}

// A COC for component comp; indexBytes 1 below 257 components, else 2.
inline std::string coc(unsigned int comp, int indexBytes, const CodParams &p) {
    return segment(0x53,
                   (indexBytes == 2 ? u16(comp) : u8(comp)) + u8(p.style & 1) + codingStyleBody(p));
}

// No quantisation (style 0), guard bits 2: one exponent byte per subband,
// 3 x levels + 1 of them, each exponent e written as e << 3.
inline std::string qcdNoQuant(unsigned int nDecompLevels, unsigned int exponent = 8) {
    std::string body = u8(0x40);
    for (unsigned int i = 0; i < 3 * nDecompLevels + 1; ++i) {
        body += u8(exponent << 3);
    }
    return segment(0x5c, body);
}

// Psot counts the SOT segment (12 bytes), the header segments, SOD and the
// data; psot overrides it (0 runs to the end of the codestream).
inline std::string tilePart(unsigned int tileIdx, unsigned int tilePartIdx, unsigned int nTileParts,
                            const std::string &header, const std::string &data,
                            long long psot = -1) {
    unsigned int len =
        psot >= 0 ? (unsigned int)psot : (unsigned int)(12 + header.size() + 2 + data.size());
    return segment(0x90, u16(tileIdx) + u32(len) + u8(tilePartIdx) + u8(nTileParts)) + header +
           marker(0x93) + data;
}

// The default image: 8 x 8, 8 bits, one tile, one empty packet.
inline std::string minimalCodestream() {
    return soc() + siz(SizParams()) + cod(CodParams()) + qcdNoQuant(0) +
           tilePart(0, 0, 1, "", std::string(1, '\0')) + eoc();
}

inline std::string box(const std::string &type, const std::string &body) {
    return u32((unsigned int)body.size() + 8) + type + body;
}

inline std::string ihdr(unsigned int width, unsigned int height, unsigned int nComps,
                        unsigned int bpc, unsigned int compression = 7) {
    return box("ihdr",
               u32(height) + u32(width) + u16(nComps) + u8(bpc) + u8(compression) + u8(0) + u8(0));
}

// An enumerated colour specification (16 sRGB, 17 greyscale, 12 CMYK).
inline std::string colrEnum(unsigned int enumCS, int precedence = 0) {
    return box("colr", u8(1) + u8((unsigned int)precedence) + u8(0) + u32(enumCS));
}

inline std::string signatureAndFileType() {
    return box("jP  ", u32(0x0d0a870a)) + box("ftyp", std::string("jp2 ") + u32(0) + "jp2 ");
}

// A JP2 file: signature, file type, a header superbox of ihdr (8 x 8, one
// 8-bit component unless given) and colour specification boxes, then the
// codestream box.
inline std::string jp2(const std::string &codestream, const std::string &headerBoxes = "") {
    std::string header = headerBoxes.empty() ? ihdr(8, 8, 1, 7) + colrEnum(17) : headerBoxes;
    return signatureAndFileType() + box("jp2h", header) + box("jp2c", codestream);
}

}  // namespace jpx
}  // namespace varntest

#endif
