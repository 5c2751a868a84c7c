// OpenJPEG's command-line tools (Debian libopenjp2-tools) as a test oracle for
// the JPEG 2000 decoder: making codestreams and JP2 files with opj_compress,
// and what opj_decompress makes of the same bytes, laid out the way the
// decoder delivers samples (interleaved over the reference grid, each sample
// at its component's precision, rows on byte boundaries).
#ifndef VARN_TESTS_OPENJPEG_H
#define VARN_TESTS_OPENJPEG_H

#include <string>
#include <vector>

namespace varntest {

bool haveOpenJpegTools();

// Image geometry from a codestream's SIZ segment (the first one found), and
// whether the main header's COD asks for the reversible transform.
struct JpxGeometry {
    unsigned gridWidth = 0, gridHeight = 0, imageX0 = 0, imageY0 = 0;
    std::vector<int> prec, sgned, hSep, vSep;
    bool reversible = false;
    bool ok = false;
};
JpxGeometry readSiz(const std::string &codestream);

// The contents of the first contiguous codestream box of a JP2 file, or the
// bytes themselves when they are a bare codestream; "" when none is found.
std::string codestreamOf(const std::string &jpx);

// One component as opj_decompress writes it: size, precision, signedness and
// its samples (row-major).
struct OpjComponent {
    int width = 0, height = 0, prec = 0;
    bool sgned = false;
    std::vector<int> samples;
};

// opj_decompress (one thread) on a bare codestream; empty when it fails.
std::vector<OpjComponent> opjDecompress(const std::string &codestream);

// The decoder's byte layout for the components of an image of this geometry;
// "" when the components do not fit the geometry.
std::string packLikeJpxStream(const JpxGeometry &geo, const std::vector<OpjComponent> &comps);

// Runs opj_compress on a raw planar image (samples big-endian when wider than
// 8 bits) with -F rawSpec and the extra options, writing a file with the
// suffix (".j2k" or ".jp2"); "" when it fails.
std::string opjCompress(const std::string &raw, const std::string &rawSpec,
                        const std::string &options, const std::string &suffix);

// The largest difference between the samples of two outputs of the same
// layout, unpacked with the geometry's precisions; -1 when the sizes differ.
long long maxSampleDifference(const JpxGeometry &geo, const std::string &a, const std::string &b);

}  // namespace varntest

#endif
