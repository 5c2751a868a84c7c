// DCT (JPEG) decoding speed against libjpeg-turbo decoding the same data in
// the same run: a 12-megapixel (4000 x 3000) 4:2:0 colour photograph-like
// picture, coded baseline and progressive.  Run once as it is and once with
// JSIMD_FORCENONE=1 to compare with libjpeg-turbo's plain C code.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <string>
#include <vector>

#include "codecs/DCTStream.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"

namespace {

const int pictureWidth = 4000;
const int pictureHeight = 3000;

// Smooth gradients with fine texture and edges, as photographs have.
std::vector<unsigned char> photo() {
    // Three bytes per pixel, 36000000 in all, without padding between rows.
    std::vector<unsigned char> rgb((size_t)pictureWidth * pictureHeight * 3);
    uint32_t r = 12345;
    size_t i = 0;
    for (int y = 0; y < pictureHeight; ++y) {
        for (int x = 0; x < pictureWidth; ++x) {
            r = r * 1103515245u + 12345u;
            // Noise runs from -8 to 7 and is shared by the three channels of a pixel, so it
            // changes brightness rather than colour.
            int noise = (int)((r >> 16) & 15) - 8;
            // Tiles of 97 x 61 pixels are brightened along every fourth diagonal. Those sizes are
            // not multiples of 8, so the edges fall at varying places within the JPEG blocks.
            bool edge = ((x / 97) + (y / 61)) % 4 == 0;
            for (int c = 0; c < 3; ++c) {
                // The mask wraps instead of clamping. At x = 97, y = 0 with noise -8, the first
                // channel is 2 + 0 + 0 - 8 = -6, stored as 250.
                int v = (x * (c + 1) / 40 + y * (3 - c) / 30 + (edge ? 70 : 0) + noise) & 255;
                rgb[i++] = (unsigned char)v;
            }
        }
    }
    return rgb;
}

std::string encode(bool progressive) {
    std::vector<unsigned char> rgb = photo();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = pictureWidth;
    cinfo.image_height = pictureHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that must be set first, and they would overwrite
    // quality or progression settings made earlier. For RGB input they choose YCbCr with 4:2:0
    // sampling.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[(size_t)cinfo.next_scanline * pictureWidth * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and its size are final only after jpeg_finish_compress. libjpeg allocated it with
    // malloc and leaves freeing it to the caller, hence the copy and the free below.
    std::string data((const char *)out, outSize);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return data;
}

// The first call codes both pictures, whichever is asked for. The decoders call this before their
// timed loops, so that cost isn't measured.
const std::string &picture(bool progressive) {
    static const std::string baseline = encode(false);
    static const std::string prog = encode(true);
    return progressive ? prog : baseline;
}

void varnDecode(benchmark::State &state, bool progressive) {
    const std::string &jpeg = picture(progressive);
    std::vector<char> buf(1 << 16);
    size_t total = 0;
    for (auto _ : state) {
        Object none;
        none.initNull();
        DCTStream str(
            new MemStream(const_cast<char *>(jpeg.data()), 0, (unsigned int)jpeg.size(), &none),
            -1);
        str.reset();
        total = 0;
        // Each block overwrites the one before. Only the byte count is kept, and a result of zero
        // or less ends the picture.
        for (int n; (n = str.getBlock(buf.data(), (int)buf.size())) > 0;) {
            total += (size_t)n;
        }
        str.close();
        benchmark::DoNotOptimize(total);
    }
    // This is the total of the last iteration, not a sum. A complete picture gives 4000 x 3000 x 3
    // = 36000000 here and in libjpegDecode, so the two counters show whether both did the same
    // work.
    state.counters["bytes"] = (double)total;
    state.SetItemsProcessed(state.iterations() * pictureWidth * pictureHeight);
}

// Plain replication of the chrominance, as this library does.
void libjpegDecode(benchmark::State &state, bool progressive) {
    const std::string &jpeg = picture(progressive);
    std::vector<unsigned char> row((size_t)pictureWidth * 3);
    size_t total = 0;
    for (auto _ : state) {
        // The decompressor is created and destroyed in every iteration, as varnDecode does with
        // its stream, so setup counts on both sides.
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, (const unsigned char *)jpeg.data(), (unsigned long)jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header resets the decoding parameters to defaults and jpeg_start_decompress
        // acts on them, so both settings have to be made between the two calls.
        cinfo.dct_method = JDCT_ISLOW;
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        total = 0;
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = row.data();
            total += jpeg_read_scanlines(&cinfo, &r, 1) * row.size();
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = (double)total;
    // Items are pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * pictureWidth * pictureHeight);
}

void BM_VarnBaseline(benchmark::State &state) {
    varnDecode(state, false);
}
void BM_LibjpegBaseline(benchmark::State &state) {
    libjpegDecode(state, false);
}
void BM_VarnProgressive(benchmark::State &state) {
    varnDecode(state, true);
}
void BM_LibjpegProgressive(benchmark::State &state) {
    libjpegDecode(state, true);
}

BENCHMARK(BM_VarnBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarnProgressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegProgressive)->Unit(benchmark::kMillisecond);

}  // namespace
