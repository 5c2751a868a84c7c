// CCITT fax decoding speed against libtiff decoding the same data in the same
// run: a 300 dpi letter page (2550 x 3300) of text-like glyph rows, coded as
// Group 4, Group 3 one-dimensional and Group 3 two-dimensional.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/CCITTFaxStream.h"
#include "pdf/Object.h"
#include "pdf/Stream.h"

namespace {

// A row of 2550 pixels packs into (2550 + 7) / 8 = 319 bytes, the last two bits being padding, so
// a decoded page is 319 x 3300 = 1052700 bytes.
const int pageWidth = 2550;
const int pageHeight = 3300;

// Packed rows, 1 = black: lines of glyphs made of random strokes, with
// margins and paragraph gaps, as a scanned text page looks.
std::vector<unsigned char> textPage() {
    const int rowBytes = (pageWidth + 7) / 8;
    std::vector<unsigned char> bits((size_t)rowBytes * pageHeight, 0);
    // The seed is fixed, so every run codes the same page and results can be compared between
    // runs.
    uint32_t r = 12345;
    auto next = [&r] {
        r = r * 1103515245u + 12345u;
        return (r >> 16) & 0x7fff;
    };
    auto set = [&](int x, int y) {
        // The leftmost pixel is the top bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of
        // the row.
        bits[(size_t)y * rowBytes + (x >> 3)] |= (unsigned char)(0x80 >> (x & 7));
    };
    // Sixty glyphs of 24 x 32 pixels, each a few strokes 3 pixels thick.
    std::vector<std::vector<unsigned char>> glyphs(60, std::vector<unsigned char>(24 * 32, 0));
    for (auto &g : glyphs) {
        int strokes = 2 + next() % 3;
        for (int s = 0; s < strokes; ++s) {
            bool vertical = next() % 2;
            // These ranges keep every stroke inside the glyph: pos + d reaches at most 20 + 2 = 22
            // and t at most 30, below the 24 columns and 32 rows.
            int pos = 3 + next() % 18, from = next() % 12, to = 16 + next() % 16;
            for (int t = from; t < to; ++t) {
                for (int d = 0; d < 3; ++d) {
                    // A horizontal stroke longer than the cell wraps to its left edge: from 10 to
                    // 31 covers columns 10 to 23 and then 0 to 6.
                    int x = vertical ? pos + d : t % 24, y = vertical ? t : pos + d;
                    g[y * 24 + x] = 1;
                }
            }
        }
    }
    // Text lines start at 300, 350 and so on up to 2950. Each is 32 rows high, which leaves 18
    // white rows before the next.
    for (int line = 300; line + 32 < pageHeight - 300; line += 50) {
        if (next() % 9 == 0) {
            continue;  // paragraph gap
        }
        int x = 300;
        while (x + 24 < pageWidth - 300) {
            if (next() % 6 == 0) {
                x += 18;  // word space
                continue;
            }
            const auto &g = glyphs[next() % glyphs.size()];
            for (int gy = 0; gy < 32; ++gy) {
                for (int gx = 0; gx < 24; ++gx) {
                    if (g[gy * 24 + gx]) {
                        set(x + gx, line + gy);
                    }
                }
            }
            // Glyphs are 24 wide, so two white columns separate neighbours.
            x += 26;
        }
    }
    return bits;
}

// libtiff reads and writes the file through these, over a byte string.
struct MemFile {
    // The offset is shared by reads and writes, as with an ordinary file. libtiff holds only a
    // pointer to this struct, so it must stay in place until TIFFClose.
    std::string data;
    toff_t pos = 0;
};

// Near the end the count is cut short: with 10 bytes held and pos at 8, a request for 4 returns 2,
// and the next one returns 0.
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t size) {
    MemFile *f = (MemFile *)h;
    if (f->pos >= f->data.size()) {
        return 0;
    }
    size_t n = std::min((size_t)size, f->data.size() - (size_t)f->pos);
    memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return (tsize_t)n;
}

// Bytes already present are overwritten in place, which lets libtiff go back and patch its header.
// A write beyond the end first grows the string, and resize fills any gap with zeros.
tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t size) {
    MemFile *f = (MemFile *)h;
    if (f->data.size() < f->pos + (size_t)size) {
        f->data.resize(f->pos + (size_t)size);
    }
    memcpy(&f->data[f->pos], buf, (size_t)size);
    f->pos += (toff_t)size;
    return size;
}

// The result is not clamped to the data. From a position past the end, memRead returns 0 and
// memWrite extends the string.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    MemFile *f = (MemFile *)h;
    f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->data.size() + off;
    return f->pos;
}

// Nothing is released here: the bytes belong to the MemFile and are read again after TIFFClose.
int memClose(thandle_t) {
    return 0;
}

toff_t memSize(thandle_t h) {
    return ((MemFile *)h)->data.size();
}

// Zero tells libtiff that the file can't be mapped, so it fetches its data through memRead.
int memMap(thandle_t, tdata_t *, toff_t *) {
    return 0;
}

void memUnmap(thandle_t, tdata_t, toff_t) {}

TIFF *openMem(MemFile *f, const char *mode) {
    return TIFFClientOpen("page", mode, (thandle_t)f, memRead, memWrite, memSeek, memClose, memSize,
                          memMap, memUnmap);
}

// The page as a one-strip fax TIFF, and its raw strip.
struct FaxPage {
    MemFile file;
    std::string strip;
};

// Writes the page as a TIFF, then opens the result again to copy out the coded strip without its
// container. libtiffDecode reads the whole file and varnDecode the bare strip, so both decode the
// same coded bytes.
FaxPage encode(int compression, uint32_t t4Options) {
    static const std::vector<unsigned char> page = textPage();
    FaxPage fp;
    TIFF *tif = openMem(&fp.file, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pageWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pageHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // With this photometric a 0 bit is white, matching the 1 = black rows of textPage.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, pageHeight);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The options tag belongs to the Group 3 codec, so libtiff knows it only after the compression
    // has been set.
    if (compression == COMPRESSION_CCITTFAX3) {
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, t4Options);
    }
    TIFFWriteEncodedStrip(tif, 0, (void *)page.data(), (tmsize_t)page.size());
    TIFFClose(tif);
    // Writing left the offset somewhere inside or at the end of the file, while reading has to
    // start at the header.
    fp.file.pos = 0;
    tif = openMem(&fp.file, "r");
    tmsize_t rawSize = TIFFRawStripSize(tif, 0);
    fp.strip.resize((size_t)rawSize);
    TIFFReadRawStrip(tif, 0, &fp.strip[0], rawSize);
    TIFFClose(tif);
    return fp;
}

void libtiffDecode(benchmark::State &state, int compression, uint32_t t4Options) {
    TIFFSetWarningHandler(nullptr);
    // Coding the page stays outside the timed loop. Opening the TIFF and parsing its directory are
    // inside it, once per iteration.
    FaxPage fp = encode(compression, t4Options);
    std::vector<unsigned char> out((size_t)(pageWidth + 7) / 8 * pageHeight);
    for (auto _ : state) {
        fp.file.pos = 0;
        TIFF *tif = openMem(&fp.file, "r");
        tmsize_t n = TIFFReadEncodedStrip(tif, 0, out.data(), (tmsize_t)out.size());
        TIFFClose(tif);
        benchmark::DoNotOptimize(n);
    }
    // Throughput counts decoded bytes in both decoders, so the rates of the three codings can be
    // compared although their coded sizes differ.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
    state.counters["coded_bytes"] = (double)fp.strip.size();
}

void varnDecode(benchmark::State &state, int compression, uint32_t t4Options, int k) {
    FaxPage fp = encode(compression, t4Options);
    std::vector<char> out((size_t)(pageWidth + 7) / 8 * pageHeight);
    for (auto _ : state) {
        Object dict;
        dict.initNull();
        MemStream *mem = new MemStream(&fp.strip[0], 0, (unsigned int)fp.strip.size(), &dict);
        // The value of k has to match how the strip was coded: negative for Group 4, zero for
        // one-dimensional and positive for two-dimensional Group 3.
        CCITTFaxStream str(mem, k, false, false, pageWidth, pageHeight, true, false);
        str.reset();
        int n = str.getBlock(out.data(), (int)out.size());
        str.close();
        benchmark::DoNotOptimize(n);
        // One getBlock call has to deliver the whole page. A shorter result would make the decoder
        // look fast, so the run is reported as an error, and the loop must be left after
        // SkipWithError.
        if (n != (int)out.size()) {
            state.SkipWithError("short decode");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
    state.counters["coded_bytes"] = (double)fp.strip.size();
}

void BM_G4_Varn(benchmark::State &state) {
    varnDecode(state, COMPRESSION_CCITTFAX4, 0, -1);
}
void BM_G4_Libtiff(benchmark::State &state) {
    libtiffDecode(state, COMPRESSION_CCITTFAX4, 0);
}
void BM_G3_1D_Varn(benchmark::State &state) {
    varnDecode(state, COMPRESSION_CCITTFAX3, 0, 0);
}
void BM_G3_1D_Libtiff(benchmark::State &state) {
    libtiffDecode(state, COMPRESSION_CCITTFAX3, 0);
}
// GROUP3OPT_2DENCODING makes libtiff write two-dimensional rows, and the positive k tells the
// decoder to expect them.
void BM_G3_2D_Varn(benchmark::State &state) {
    varnDecode(state, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 4);
}
void BM_G3_2D_Libtiff(benchmark::State &state) {
    libtiffDecode(state, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING);
}

BENCHMARK(BM_G4_Varn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G3_1D_Varn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G3_1D_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G3_2D_Varn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G3_2D_Libtiff)->Unit(benchmark::kMillisecond);

}  // namespace
