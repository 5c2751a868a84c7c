// Size budgets shared by the image decoders (CCITT fax, JBIG2, JPEG 2000,
// DCT).  A decoder checks every size it derives from the data against these
// before it allocates, reports the refusal at the source position and delivers
// what it has: one hostile image must never turn into an allocation failure
// that ends a whole text request.
//
// The budgets are generous enough for any real scan: an A0 sheet at 600 dpi is
// 19866 x 28087 = 557,976,342 pixels, and 1.67 GB as 8-bit RGB.
#ifndef VARN_DECODERLIMITS_H
#define VARN_DECODERLIMITS_H

namespace DecoderLimits {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The fuzzers run under a 2 GB memory limit with address-sanitizer overhead.
const long long maxPixelsPerImage = 64000000LL;
const long long maxBytesPerDecoder = 256000000LL;
#else
// Pixels in one image (or one JBIG2 page, region or symbol bitmap).
const long long maxPixelsPerImage = 600000000LL;

// Bytes one decoder may hold at once for its image data and work buffers.
const long long maxBytesPerDecoder = 1800000000LL;
#endif

// Whether a width x height image is non-empty and within the pixel budget;
// never overflows for any int arguments.
inline bool pixelsFit(long long width, long long height) {
    return width > 0 && height > 0 && width <= maxPixelsPerImage &&
           height <= maxPixelsPerImage / width;
}

// Whether count items of itemSize bytes fit the byte budget; never overflows
// for any int arguments.
inline bool bytesFit(long long count, long long itemSize) {
    return count >= 0 && itemSize > 0 && count <= maxBytesPerDecoder / itemSize;
}

}  // namespace DecoderLimits

#endif
