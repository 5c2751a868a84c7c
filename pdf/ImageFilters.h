// The image decoders (fax, DCT, JBIG2, JPEG 2000) are filters like the
// others, but they live with the image codecs above this layer: the filter
// chain finds them in this table, which the codecs define.
#ifndef VARN_IMAGEFILTERS_H
#define VARN_IMAGEFILTERS_H

class Object;
class Stream;

struct ImageFilterEntry {
    const char *name;    // as written in /Filter
    const char *abbrev;  // the inline-image abbreviation, or null
    // Builds the decoder over str with its DecodeParms; str is cleared once
    // the decoder has taken it over, so that on a failed allocation before
    // that point the caller still owns (and deletes) it.
    Stream *(*make)(Stream *&str, Object *params, int recursion);
};

extern const ImageFilterEntry imageFilterTable[];
extern const int imageFilterTableLength;

#endif
