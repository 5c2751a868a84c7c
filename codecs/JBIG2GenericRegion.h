// The arithmetic-coded bitmap procedures of JBIG2: generic regions (templates
// 0 to 3, adaptive pixels, typical prediction, skipped pixels) and generic
// refinement regions (templates 0 and 1, typical prediction).  Symbol,
// pattern, text and halftone decoding all come down to these two loops.
//
// Both keep, per row, small shift registers of the neighbouring rows'
// pixels, so that forming a context costs a shift, a mask and one new pixel
// per row instead of a dozen bounds-checked reads.
#ifndef VARN_JBIG2GENERICREGION_H
#define VARN_JBIG2GENERICREGION_H

class JArithmeticDecoder;
class JArithmeticDecoderStats;
class JBIG2Bitmap;

class JBIG2GenericRegion {
  public:
    // Context bits of each template: the context tables have 2 to that power
    // entries.
    static const int contextBits[4];
    static const int refContextBits[2];

    // Decodes into bitmap, which is cleared to 0.  atx/aty hold four adaptive
    // pixels for template 0 and one for the others; skip (may be null) marks
    // pixels that are not coded and stay 0.  stats has 2^contextBits[templ]
    // entries.
    static void decode(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats, JBIG2Bitmap *bitmap,
                       int templ, bool tpgdOn, JBIG2Bitmap *skip, const int *atx, const int *aty);

    // Refines refBitmap into bitmap (cleared to 0); bitmap pixel (x, y)
    // corresponds to reference pixel (x - refDX, y - refDY).  atx/aty hold two
    // adaptive pixels for template 0: the first in bitmap, the second in the
    // reference.
    static void decodeRefinement(JArithmeticDecoder *dec, JArithmeticDecoderStats *stats,
                                 JBIG2Bitmap *bitmap, int templ, bool tpgrOn,
                                 JBIG2Bitmap *refBitmap, int refDX, int refDY, const int *atx,
                                 const int *aty);
};

#endif
