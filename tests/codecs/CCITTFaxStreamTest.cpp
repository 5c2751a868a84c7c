/*
 * Checks CCITTFaxStream by decoding fax data from four sources: libtiff's tiffcp, the small
 * encoders here, hand-written bit strings and a shared corpus. Most tests build the data, set a
 * FaxParams and go through decode or decodeImage, then compare bytes or pixels. An ErrorCollector
 * created before decoding gathers the reports, so a test can demand none, a given message or a
 * count. The encoders share putRun, which turns a run length into make-up and terminating codes.
 * Tests that need tiffcp or the corpus first check that it is available.
 */
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "codecs/CCITTCodeTables.h"
#include "codecs/CCITTFaxStream.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/BitString.h"
#include "support/Corpus.h"
#include "support/CorpusStreams.h"
#include "support/ErrorCollector.h"
#include "support/FaxTiff.h"
#include "support/TestDocs.h"

using varntest::BilevelImage;
using varntest::BitString;
using varntest::ErrorCollector;

namespace {

// The initial values are the defaults PDF gives the CCITTFaxDecode parameters, so a test sets just
// what its data needs. With endOfBlock false, rows should be set to say where the image ends.
struct FaxParams {
    int k = 0;
    bool endOfLine = false;
    bool byteAlign = false;
    int columns = 1728;
    int rows = 0;
    bool endOfBlock = true;
    bool blackIs1 = false;
};

// Decodes data (kept alive by the caller) with the parameters; the rows as
// the stream delivers them.
std::string decode(const std::string &data, const FaxParams &p) {
    // The stream reads straight from data, so the string has to outlive it; here both last until
    // the rows have been returned.
    CCITTFaxStream str(varntest::memStream(data), p.k, p.endOfLine, p.byteAlign, p.columns, p.rows,
                       p.endOfBlock, p.blackIs1);
    return varntest::readStream(&str);
}

// Decodes a hand-made bit string with the stream's defaults otherwise.
std::string decodeBits(const char *bits, int k, int columns) {
    BitString b;
    b.put(bits);
    FaxParams p;
    p.k = k;
    p.columns = columns;
    return decode(b.bytes(), p);
}

BilevelImage decodeImage(const std::string &data, const FaxParams &p, int height) {
    std::string rows = decode(data, p);
    // Rows are packed to whole bytes: 77 columns take (77 + 7) / 8 = 10 bytes, so 12 rows give
    // 120. A missing or extra row fails here before the pixels are compared.
    EXPECT_EQ(rows.size(), (size_t)(p.columns + 7) / 8 * height);
    return BilevelImage::fromDecoded(rows, p.columns, height, p.blackIs1);
}

//------------------------------------------------------------------------
// A one-dimensional (Modified Huffman) encoder for the variants tiffcp does
// not write: rows without end-of-line codes, byte-aligned rows, RTC marks.
//------------------------------------------------------------------------

void putCode(BitString &b, const CCITTCodeWord &w) {
    b.put(w.code, w.len);
}

// Writes a run as make-up codes for multiples of 64 followed by one terminating code for 0 to 63.
// A run of 5200 becomes 2560 + 2560 + 64 + 16. The terminating code is written even when nothing
// remains, because it is what ends the run.
void putRun(BitString &b, int run, bool black) {
    int nRun = 0, nExt = 0;
    const CCITTCodeWord *codes = ccittRunCodes(black, &nRun);
    const CCITTCodeWord *ext = ccittExtendedCodes(&nExt);
    // The limit is 2624, not 2560, since 2560 to 2623 still fit one make-up code plus a
    // terminating code. A run of 2561 skips the loop and takes ext[(2560 - 1792) / 64] = ext[12],
    // then codes[1].
    while (run >= 2560 + 64) {
        putCode(b, ext[nExt - 2]);  // 2560
        run -= 2560;
    }
    if (run >= 64) {
        int makeUp = run / 64 * 64;
        if (makeUp <= 1728) {
            // The table holds the 64 terminating codes first, so the make-up code for 64 is at
            // index 64 and the one for 1728 at 63 + 27 = 90.
            putCode(b, codes[63 + makeUp / 64]);
        } else {
            putCode(b, ext[(makeUp - 1792) / 64]);
        }
        run -= makeUp;
    }
    putCode(b, codes[run]);
}

void putEOL(BitString &b) {
    // The end-of-line code is eleven zeros and a one.
    b.put(1, 12);
}

// Colours alternate from white, as the coding requires. A row that begins with black therefore
// starts with a white run of 0: the inner loop does not advance, and the colour flips. No run
// follows once the width is reached.
void encodeRow1D(BitString &b, const BilevelImage &img, int y) {
    int x = 0;
    bool black = false;
    while (x < img.width) {
        int end = x;
        while (end < img.width && img.black(end, y) == black) {
            ++end;
        }
        putRun(b, end - x, black);
        x = end;
        black = !black;
    }
}

struct MHOptions {
    bool eol;
    bool byteAlign;
    bool rtc;
};

std::string encodeMH(const BilevelImage &img, const MHOptions &o) {
    BitString b;
    for (int y = 0; y < img.height; ++y) {
        if (o.eol) {
            if (o.byteAlign) {
                // With end-of-line codes the padding goes in front of the code, not after the row,
                // and its argument is the length of the code that follows.
                b.alignEndOf(12);
            }
            putEOL(b);
        }
        encodeRow1D(b, img, y);
        // Without end-of-line codes each row is filled up to a byte boundary, so the next one
        // starts on a fresh byte.
        if (!o.eol && o.byteAlign) {
            b.align();
        }
    }
    if (o.rtc) {
        if (o.byteAlign && !o.eol) {
            b.align();
        }
        // Six end-of-line codes in a row are the return-to-control mark that ends a
        // one-dimensional image.
        for (int i = 0; i < 6; ++i) {
            putEOL(b);
        }
    }
    return b.bytes();
}

// Two-dimensional rows coded in horizontal mode only (valid whatever the
// reference row), each byte-aligned, then the end-of-block mark: the
// EncodedByteAlign form of Group 4 that tiffcp does not write.
std::string encodeAlignedHorizontal(const BilevelImage &img) {
    BitString b;
    for (int y = 0; y < img.height; ++y) {
        std::vector<int> runs;
        int x = 0;
        bool black = false;
        while (x < img.width) {
            int end = x;
            while (end < img.width && img.black(end, y) == black) {
                ++end;
            }
            runs.push_back(end - x);
            x = end;
            black = !black;
        }
        // Horizontal mode codes runs in pairs, white then black, so an odd count gets an empty
        // black run. An all-white row of 5 has the runs {5} and is coded as 5 and 0.
        if (runs.size() % 2) {
            runs.push_back(0);
        }
        for (size_t i = 0; i < runs.size(); i += 2) {
            b.put("001");
            putRun(b, runs[i], false);
            putRun(b, runs[i + 1], true);
        }
        b.align();
    }
    // Two end-of-line codes in succession form the end-of-block mark of two-dimensional data.
    putEOL(b);
    putEOL(b);
    return b.bytes();
}

TEST(CCITTFaxStream, DecodesByteAlignedTwoDimensionalRows) {
    for (int width : {5, 77, 1728}) {
        BilevelImage img = BilevelImage::pattern(width, 25, 9);
        ErrorCollector errors;
        FaxParams p;
        p.k = -1;
        p.byteAlign = true;
        p.columns = width;
        BilevelImage out = decodeImage(encodeAlignedHorizontal(img), p, img.height);
        EXPECT_EQ(varntest::firstDifference(out, img), "") << "width " << width;
        EXPECT_EQ(errors.count(), 0) << errors.dump();
    }
}

//------------------------------------------------------------------------
// Round trips through libtiff's encoders
//------------------------------------------------------------------------

#define VARN_REQUIRE_TIFFCP()                                                 \
    do {                                                                      \
        if (!varntest::tiffcpAvailable()) {                                   \
            GTEST_SKIP() << "tiffcp (Debian libtiff-tools) is not installed"; \
        }                                                                     \
    } while (0)

// Pairs tiffcp's compression option with the parameters the decoder is told. For mixed data any
// positive k means the same, since a tag bit per row selects the coding; the cases use 4, 1 and 2.
struct TiffcpCase {
    const char *how;
    int k;
    bool endOfLine;
    bool byteAlign;
};

TEST(CCITTFaxStream, DecodesWhatLibtiffEncodesPixelForPixel) {
    VARN_REQUIRE_TIFFCP();
    // clang-format off
    const TiffcpCase cases[] = {
        {"g4", -1, false, false},
        {"g3:1d", 0, true, false},
        {"g3:1d", 0, false, false},  // the leading end-of-line switches them on
        {"g3:1d:fill", 0, true, true},
        {"g3:2d", 4, true, false},
        {"g3:2d", 1, false, false},
        {"g3:2d:fill", 2, true, true},
    };
    // clang-format on
    const int widths[] = {1, 7, 10, 1001, 1728, 6000};
    // The widths cover a single pixel, rows with and without a partial last byte, and, with 6000,
    // rows wide enough for runs that repeat the 2560 make-up code.
    for (int width : widths) {
        BilevelImage img = BilevelImage::pattern(width, 45, (unsigned int)width);
        for (const TiffcpCase &tc : cases) {
            std::string data;
            ASSERT_TRUE(varntest::tiffcpEncode(img, tc.how, &data)) << tc.how;
            // Variant 0 uses the default polarity and the end mark, variant 1 inverts the output
            // bits, and variant 2 stops by row count. decodeImage is told the polarity, so all
            // three must match the same image.
            for (int variant = 0; variant < 3; ++variant) {
                ErrorCollector errors;
                FaxParams p;
                p.k = tc.k;
                p.endOfLine = tc.endOfLine;
                p.byteAlign = tc.byteAlign;
                p.columns = width;
                p.blackIs1 = variant == 1;
                if (variant == 2) {
                    p.endOfBlock = false;
                    p.rows = img.height;
                }
                BilevelImage out = decodeImage(data, p, img.height);
                EXPECT_EQ(varntest::firstDifference(out, img), "")
                    << tc.how << " width " << width << " variant " << variant;
                EXPECT_EQ(errors.count(), 0) << tc.how << " width " << width << "\n"
                                             << errors.dump();
            }
        }
    }
}

TEST(CCITTFaxStream, DecodesRowsWithoutEndOfLineCodes) {
    // The fifth case has neither end-of-line codes nor an end mark nor a row count, so the end of
    // the data alone finishes the image, and the padding bits of the last byte must not turn into
    // another row.
    struct {
        MHOptions o;
        bool endOfBlock;
    } cases[] = {
        {{false, false, false}, false}, {{false, true, false}, false}, {{false, false, true}, true},
        {{false, true, true}, true},    {{false, false, false}, true}, {{true, true, true}, true},
    };
    // 64 needs a make-up code followed by a terminating 0, 1729 and 2561 lie just past the largest
    // codes of the two make-up tables, and 5200 can need 2560 twice.
    for (int width : {3, 64, 1729, 2561, 5200}) {
        BilevelImage img = BilevelImage::pattern(width, 30, 3);
        for (const auto &tc : cases) {
            ErrorCollector errors;
            std::string data = encodeMH(img, tc.o);
            FaxParams p;
            p.endOfLine = tc.o.eol;
            p.byteAlign = tc.o.byteAlign;
            p.columns = width;
            p.endOfBlock = tc.endOfBlock;
            p.rows = tc.endOfBlock ? 0 : img.height;
            BilevelImage out = decodeImage(data, p, img.height);
            EXPECT_EQ(varntest::firstDifference(out, img), "")
                << "width " << width << " eol " << tc.o.eol << " align " << tc.o.byteAlign
                << " rtc " << tc.o.rtc;
            EXPECT_EQ(errors.count(), 0) << errors.dump();
        }
    }
}

// Byte offsets just past each byte-aligned end-of-line code.
std::vector<size_t> alignedEOLEnds(const std::string &data) {
    std::vector<size_t> ends;
    for (size_t i = 1; i < data.size(); ++i) {
        // A code that ends on a byte boundary covers the low four bits of one byte and the whole
        // next byte: 4 zeros, then 0x01. For the bytes a0 01 at offsets 0 and 1 the result is 2,
        // where the row's own codes begin.
        if ((data[i - 1] & 0x0f) == 0 && data[i] == 0x01) {
            ends.push_back(i + 1);
        }
    }
    return ends;
}

TEST(CCITTFaxStream, DamagedRowRecoversAtTheNextEndOfLine) {
    VARN_REQUIRE_TIFFCP();
    BilevelImage img = BilevelImage::pattern(1728, 20, 11);
    std::string data;
    ASSERT_TRUE(varntest::tiffcpEncode(img, "g3:1d:fill", &data));
    std::vector<size_t> eols = alignedEOLEnds(data);
    ASSERT_GE(eols.size(), 20u);
    // The row with the most code bytes.
    int damagedRow = 1;
    // eols[y] is where row y begins. Row 0 and the last row are left out, so the damaged row has
    // an intact row before it and an end-of-line code after it to recover at.
    for (int y = 1; y + 1 < img.height; ++y) {
        if (eols[y + 1] - eols[y] > eols[damagedRow + 1] - eols[damagedRow]) {
            damagedRow = y;
        }
    }
    // Stepping back 2 leaves out both bytes that hold the next end-of-line code, so the damage
    // stays within this row. At least five bytes are required, which keeps the two overwritten in
    // the middle below end.
    size_t start = eols[damagedRow], end = eols[damagedRow + 1] - 2;
    ASSERT_GT(end, start + 4);
    // Zero bytes inside a row are no code of either colour.
    data[start + (end - start) / 2] = 0;
    data[start + (end - start) / 2 + 1] = 0;

    for (bool endOfBlock : {true, false}) {
        ErrorCollector errors;
        FaxParams p;
        p.endOfLine = true;
        p.byteAlign = true;
        p.endOfBlock = endOfBlock;
        p.rows = endOfBlock ? 0 : img.height;
        BilevelImage out = decodeImage(data, p, img.height);
        // Damage has to be reported, but the count and wording depend on which codes the zeros
        // break up, so either message is accepted.
        EXPECT_GE(errors.count(), 1);
        EXPECT_TRUE(errors.contains("in CCITTFax stream") || errors.contains("wrong length"))
            << errors.dump();
        for (int y = 0; y < img.height; ++y) {
            // The damaged row may hold anything. Its presence still matters, since a dropped row
            // would shift the later ones and make them differ.
            if (y == damagedRow) {
                continue;
            }
            for (int x = 0; x < img.width; ++x) {
                ASSERT_EQ(out.black(x, y), img.black(x, y))
                    << "(" << x << ", " << y << ") endOfBlock " << endOfBlock;
            }
        }
    }
}

//------------------------------------------------------------------------
// Hand-made data
//------------------------------------------------------------------------

TEST(CCITTFaxStream, ColumnsAreClampedIntoRange) {
    std::string none;
    // The range runs from 1 to 0x7ffffffc, three below INT_MAX. The streams are built and copied
    // but never read, so the huge widths cost nothing.
    struct {
        int columns;
        int expected;
    } cases[] = {
        {-5, 1}, {0, 1}, {1, 1}, {1728, 1728}, {0x7ffffffc, 0x7ffffffc}, {0x7fffffff, 0x7ffffffc}};
    for (const auto &tc : cases) {
        CCITTFaxStream str(varntest::memStream(none), -1, true, true, tc.columns, 10, false, true);
        EXPECT_EQ(str.getColumns(), tc.expected) << tc.columns;
        std::unique_ptr<Stream> copy(str.copy());
        auto *c = static_cast<CCITTFaxStream *>(copy.get());
        EXPECT_EQ(c->getColumns(), tc.expected);
        EXPECT_EQ(c->getEncoding(), -1);
        EXPECT_EQ(c->getRows(), 10);
        EXPECT_TRUE(c->getBlackIs1());
        EXPECT_EQ(c->getKind(), streamCCITTFax);
    }
}

TEST(CCITTFaxStream, RowsArePaddedToWholeBytes) {
    // One white row: a 1-D white run of the whole width.
    struct {
        int columns;
        bool blackIs1;
        std::string expected;
    } cases[] = {
        {0, false, std::string(1, '\x80')},     {10, false, "\xff\xc0"},
        {10, true, std::string("\x00\x3f", 2)}, {1728, false, std::string(216, '\xff')},
        {1728, true, std::string(216, '\0')},
    };
    for (const auto &tc : cases) {
        BitString b;
        putRun(b, tc.columns < 1 ? 1 : tc.columns, false);
        FaxParams p;
        p.columns = tc.columns;
        p.blackIs1 = tc.blackIs1;
        p.rows = 1;
        p.endOfBlock = false;
        EXPECT_EQ(decode(b.bytes(), p), tc.expected) << tc.columns;
    }
}

// The stream is told there are no end-of-line codes but meets one after seven fill bits. It must
// then expect them before later rows, and a copy made afterwards has to carry the changed setting.
TEST(CCITTFaxStream, LeadingEndOfLineSwitchesEndOfLineOn) {
    BitString b;
    b.put("0000 000");  // fill
    putEOL(b);
    putRun(b, 8, false);
    putEOL(b);
    // Row 1 is all black, so it opens with an empty white run. The two rows decode to ff and 00.
    putRun(b, 0, false);
    putRun(b, 8, true);
    for (int i = 0; i < 6; ++i) {
        putEOL(b);
    }
    std::string data = b.bytes();
    CCITTFaxStream str(varntest::memStream(data), 0, false, false, 8, 0, true, false);
    EXPECT_EQ(varntest::readStream(&str), std::string("\xff\x00", 2));
    EXPECT_TRUE(str.getEndOfLine());
    std::unique_ptr<Stream> copy(str.copy());
    EXPECT_TRUE(static_cast<CCITTFaxStream *>(copy.get())->getEndOfLine());
}

TEST(CCITTFaxStream, MixedCodingFollowsTheTagBits) {
    // Row 0 one-dimensional (tag 1), row 1 two-dimensional (tag 0) with V0 at
    // each of row 0's changing elements and a final V0 at the row end.
    BitString b;
    putEOL(b);
    b.put("1");
    // 3 white, 2 black and 3 white pixels are 11100111, or 0xe7. Row 1 repeats the same edges
    // through its three vertical codes and must give the same byte.
    putRun(b, 3, false);
    putRun(b, 2, true);
    putRun(b, 3, false);
    putEOL(b);
    b.put("0");
    b.put("1 1 1");  // V0 (b1 = 3), V0 (b1 = 5), V0 (row end)
    putEOL(b);
    b.put("1");
    // Together with the pair just written this makes six end-of-line codes, each with its tag bit,
    // which end mixed data.
    for (int i = 0; i < 5; ++i) {
        putEOL(b);
        b.put("1");
    }
    ErrorCollector errors;
    FaxParams p;
    p.k = 2;
    p.columns = 8;
    EXPECT_EQ(decode(b.bytes(), p), "\xe7\xe7");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(CCITTFaxStream, EndOfBlockEndsATwoDimensionalImage) {
    BitString b;
    for (int i = 0; i < 3; ++i) {
        b.put("1");  // V0 at the row end: an all-white row
    }
    putEOL(b);
    putEOL(b);
    // Each of these bits would decode as one more white row, so the exact length of 6 bytes, 3
    // rows of 2, proves that decoding stopped at the mark.
    b.put("1111 1111 1111");  // never read
    ErrorCollector errors;
    FaxParams p;
    p.k = -1;
    p.columns = 16;
    EXPECT_EQ(decode(b.bytes(), p), std::string(6, '\xff'));
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(CCITTFaxStream, RowsEndTheImageWithoutEndOfBlock) {
    BitString b;
    // Ten coded rows are available but the count asks for three, so the other seven must be left
    // undecoded.
    for (int i = 0; i < 10; ++i) {
        b.put("1");
    }
    FaxParams p;
    p.k = -1;
    p.columns = 8;
    p.rows = 3;
    p.endOfBlock = false;
    EXPECT_EQ(decode(b.bytes(), p), "\xff\xff\xff");
}

TEST(CCITTFaxStream, OvershootingRunIsClippedWithOneReport) {
    BitString b;
    // The run is 2 pixels longer than the row. The output is cut at 10 columns, while the message
    // gives the length as coded, 12.
    putRun(b, 12, false);
    ErrorCollector errors;
    FaxParams p;
    p.columns = 10;
    p.rows = 1;
    p.endOfBlock = false;
    EXPECT_EQ(decode(b.bytes(), p), "\xff\xc0");
    EXPECT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_EQ(errors.last().message, "CCITTFax row is wrong length (12)");
    EXPECT_EQ(errors.last().category, errSyntaxError);
}

TEST(CCITTFaxStream, MakeUpCodeSumsSaturate) {
    // 900,000 make-up codes of 2560 add up to more than INT_MAX.
    BitString b;
    // 900,000 x 2560 is 2,304,000,000, above INT_MAX at 2,147,483,647. The sum has to stop at that
    // maximum instead of wrapping to a negative length; the row is then clipped to 1728 columns,
    // or 216 bytes.
    for (int i = 0; i < 900000; ++i) {
        b.put(0x1f, 12);
    }
    putRun(b, 0, false);
    ErrorCollector errors;
    FaxParams p;
    p.columns = 1728;
    p.rows = 1;
    p.endOfBlock = false;
    EXPECT_EQ(decode(b.bytes(), p), std::string(216, '\xff'));
    EXPECT_EQ(errors.count(), 1) << errors.dump();
    EXPECT_EQ(errors.last().message, "CCITTFax row is wrong length (2147483647)");
}

TEST(CCITTFaxStream, BadCodesAreReported) {
    // Valid codes lead up to each bad one. In the second case 00110101 is white 0 and 11 is black
    // 2, so the zeros arrive where a white code is due. In the third, 0111 is white 2 and the
    // zeros stand in for a black code.
    struct {
        int k;
        const char *bits;
        const char *message;
    } cases[] = {
        {-1, "0000 0001 0000 0000", "Bad two dim code (0000) in CCITTFax stream"},
        {0, "00110101 11 0000 0000 0000 0111", "Bad white code (0000) in CCITTFax stream"},
        {0, "0111 0000 0000 0000 0111", "Bad black code (0000) in CCITTFax stream"},
        // An all-black row, then vertical-left 1 from its changing element at 0.
        {-1, "001 00110101 0000010111 010", "Invalid CCITTFax code"},
    };
    for (const auto &tc : cases) {
        ErrorCollector errors;
        std::string out = decodeBits(tc.bits, tc.k, 16);
        // 16 columns are 2 bytes, so at least one full row must come out in spite of the bad code.
        EXPECT_GE(out.size(), 2u) << tc.message;
        EXPECT_TRUE(errors.contains(tc.message)) << errors.dump();
    }
}

TEST(CCITTFaxStream, GivesUpAfterTooManyErrorsUntilReset) {
    std::string garbage(20000, '\0');
    for (size_t i = 0; i < garbage.size(); i += 3) {
        garbage[i] = '\x01';
    }
    ErrorCollector errors;
    // With no row count and no end mark, nothing but the end of the data or the error limit stops
    // the decoder.
    CCITTFaxStream str(varntest::memStream(garbage), 0, false, false, 64, 0, false, false);
    std::string first = varntest::readStream(&str);
    EXPECT_EQ(errors.countContaining("Too many errors in CCITTFaxStream - aborting decode"), 1);
    // The thousand bad codes before it go out a few of a kind, the rest counted.
    EXPECT_LT(errors.count(), 50) << errors.dump();
    EXPECT_TRUE(errors.contains("reports suppressed")) << errors.dump();
    errors.clear();
    // Reading again starts from the beginning with the error count cleared: the bytes are the same
    // and the closing message appears once more.
    std::string second = varntest::readStream(&str);
    EXPECT_EQ(second, first);
    EXPECT_EQ(errors.countContaining("Too many errors"), 1);
}

TEST(CCITTFaxStream, RefusesRowsBeyondTheMemoryBudget) {
    std::string data(16, '\xff');
    ErrorCollector errors;
    // This is the largest width the constructor keeps, and a single row of it would take about 256
    // MiB of packed pixels. Reading must give no bytes and report the limit.
    CCITTFaxStream str(varntest::memStream(data), -1, false, false, 0x7ffffffc, 0, true, false);
    EXPECT_EQ(varntest::readStream(&str), "");
    EXPECT_TRUE(errors.contains("exceed the memory limit")) << errors.dump();
}

TEST(CCITTFaxStream, EndOfDataInsideARowCompletesIt) {
    // In the first case 001 opens horizontal mode, 1011 is white 4 and 011 black 4, which gives f0
    // before the white remainder. In the second, 1000 is white 3, so the row starts 111 and then
    // alternates: ea aa.
    struct {
        int k;
        const char *bits;
        std::string expected;
    } cases[] = {
        // 2-D: the rest of the row is white (after one report).
        {-1, "001 1011 011", "\xf0\xff"},
        // 1-D: white then black single pixels fill the row.
        {0, "1000", std::string("\xea\xaa", 2)},
    };
    for (const auto &tc : cases) {
        ErrorCollector errors;
        EXPECT_EQ(decodeBits(tc.bits, tc.k, 16), tc.expected) << tc.bits;
    }
}

TEST(CCITTFaxStream, ReadsTheSameByCharLookAndBlock) {
    BilevelImage img = BilevelImage::pattern(77, 12, 5);
    std::string data = encodeMH(img, {true, false, true});
    // endOfLine stays false here although the data has the codes, while the stream below is told
    // about them. Both must deliver the same bytes.
    FaxParams p;
    p.columns = 77;
    std::string whole = decode(data, p);
    CCITTFaxStream str(varntest::memStream(data), 0, true, false, 77, 0, true, false);
    str.reset();
    std::string bytes;
    char blk[5];
    for (int i = 0;; ++i) {
        // Three steps read 5 + 1 + 1 = 7 bytes against rows of 10, so blocks start at varying
        // places in a row and some cross from one row into the next.
        if (i % 3 == 0) {
            int n = str.getBlock(blk, (int)sizeof(blk));
            if (n <= 0) {
                break;
            }
            bytes.append(blk, n);
        } else {
            int c = str.lookChar();
            // lookChar must not consume, so the getChar after it has to return the same value.
            // That call is also what moves the stream forward.
            if (c != str.getChar() || c == EOF) {
                break;
            }
            bytes += (char)c;
        }
    }
    EXPECT_EQ(bytes, whole);
    EXPECT_EQ(str.getChar(), EOF);
    str.close();
}

TEST(CCITTFaxStream, WritesItsPostScriptFilter) {
    std::string data;
    CCITTFaxStream plain(varntest::memStream(data), 0, false, false, 1728, 0, true, false);
    CCITTFaxStream all(varntest::memStream(data), -1, true, true, 100, 20, false, true);
    // PostScript level 1 has no such filter, so the result is null. For higher levels the caller
    // owns the returned string.
    EXPECT_EQ(plain.getPSFilter(1, "  ", false), nullptr);
    std::unique_ptr<GString> s1(plain.getPSFilter(2, "  ", false));
    std::unique_ptr<GString> s2(all.getPSFilter(3, "", false));
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    // Parameters at their default are left out, except Columns, which is written even when it is
    // 1728.
    EXPECT_STREQ(s1->getChars(), "  << /Columns 1728 >> /CCITTFaxDecode filter\n");
    EXPECT_STREQ(s2->getChars(),
                 "<< /K -1 /EndOfLine true /EncodedByteAlign true /Columns 100 /Rows 20 "
                 "/EndOfBlock false /BlackIs1 true >> /CCITTFaxDecode filter\n");
}

//------------------------------------------------------------------------
// The shared corpus
//------------------------------------------------------------------------

// The TIFF compression and T4Options that carry the stream's data, or false
// when TIFF has no form for it.
bool tiffFormOf(CCITTFaxStream *s, bool startsWithEOL, int *compression, unsigned int *t4) {
    *t4 = 0;
    if (s->getEncoding() < 0) {
        *compression = 4;
        // Compression 4 is Group 4, which has no option for byte-aligned rows.
        return !s->getEncodedByteAlign();
    }
    // Compression 3 is the form with end-of-line codes. In T4Options, bit value 1 marks
    // two-dimensional coding and 4 marks fill bits that make the end-of-line codes end on a byte
    // boundary.
    if (s->getEndOfLine() || startsWithEOL) {
        *compression = 3;
        *t4 = (s->getEncoding() > 0 ? 1 : 0) | (s->getEncodedByteAlign() ? 4 : 0);
        return true;
    }
    *compression = 2;
    // Compression 2 has no end-of-line codes, is one-dimensional and starts each row on a byte
    // boundary, so other streams without such codes have no TIFF form.
    return s->getEncoding() == 0 && s->getEncodedByteAlign();
}

TEST(CCITTFaxStream, CorpusImagesDecodeAsLibtiffDecodesThem) {
    VARN_REQUIRE_CORPUS();
    VARN_REQUIRE_TIFFCP();
    int images = 0, compared = 0;
    auto visit = [&](const varntest::CorpusEntry &e, int num, Object *img) {
        Object &obj = *img;
        auto *ccitt = static_cast<CCITTFaxStream *>(obj.getStream());
        // The encoded bytes are taken from the underlying stream before decoding starts, since
        // both readers share that stream and its position.
        std::string raw = varntest::readStream(ccitt->getNextStream());
        ErrorCollector errors;
        std::string rows = varntest::readStream(ccitt);
        ccitt->close();
        ++images;
        EXPECT_EQ(errors.count(), 0) << e.file << " object " << num << "\n" << errors.dump();
        int width = ccitt->getColumns();
        // The height comes from the rows delivered, not from the dictionary. The stream may give
        // more rows than Height states but not fewer, and surplus rows are left out of the
        // comparison.
        int height = (int)(rows.size() / (size_t)((width + 7) / 8));
        Object h;
        if (obj.getStream()->getDict() &&
            obj.getStream()->getDict()->lookup("Height", &h, 0)->isInteger()) {
            EXPECT_GE(height, h.getInteger()) << e.file << " object " << num;
            height = h.getInteger() < height ? h.getInteger() : height;
        }
        h.free();
        int compression = 0;
        unsigned int t4 = 0;
        // Eight zero bits and then 0001 make up the twelve-bit end-of-line code, recognised here
        // when it stands at the very start without fill.
        bool startsWithEOL = raw.size() >= 2 && raw[0] == 0 && (raw[1] & 0xf0) == 0x10;
        if (height > 0 && tiffFormOf(ccitt, startsWithEOL, &compression, &t4)) {
            BilevelImage ref;
            // A failed ASSERT returns from this lambda alone, so the remaining corpus streams are
            // still visited.
            ASSERT_TRUE(varntest::tiffcpDecode(
                varntest::writeFaxTiff(raw, width, height, compression, t4), &ref))
                << e.file << " object " << num;
            BilevelImage out = BilevelImage::fromDecoded(rows, width, height, ccitt->getBlackIs1());
            EXPECT_EQ(varntest::firstDifference(out, ref), "") << e.file << " object " << num;
            ++compared;
        }
    };
    varntest::forEachCorpusStream(
        "ccitt", streamCCITTFax, visit,
        [](const varntest::CorpusEntry &e) { ADD_FAILURE() << e.file << " does not open"; });
    // Without this check a corpus that holds no matching streams would pass with nothing tested.
    EXPECT_GT(images, 0);
    std::cout << images << " CCITT images decoded, " << compared << " compared with libtiff\n";
}

}  // namespace
