// The XFA packets of a document (its AcroForm's XFA entry, a stream or the
// streams of a name/stream array) read as one byte string, the way a form
// loader hands them to the scanner; and the corpus files that carry them.
#ifndef VARN_TESTS_XFAPACKETS_H
#define VARN_TESTS_XFAPACKETS_H

#include <string>
#include <vector>

class PDFDoc;

namespace varntest {

// "" when the document has no XFA entry or it holds no stream.
std::string xfaPacketsOf(PDFDoc *doc);

struct CorpusXFA {
    std::string file;
    std::string packets;
};

// The packets of every corpus file tagged "xfa" that opens (none when the
// corpus is absent).
std::vector<CorpusXFA> corpusXFAPackets();

}  // namespace varntest

#endif
