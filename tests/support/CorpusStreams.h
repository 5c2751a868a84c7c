// The stream objects of one kind in the shared corpus, for decoder tests that
// compare every real image of a filter with a reference decoder.
#ifndef VARN_TESTS_CORPUSSTREAMS_H
#define VARN_TESTS_CORPUSSTREAMS_H

#include <functional>
#include <string>

#include "pdf/Object.h"
#include "pdf/Stream.h"
#include "support/Corpus.h"

namespace varntest {

// Opens every corpus file tagged feature (with its password) and hands each
// stream object whose outermost filter is of kind to visit, with its object
// number; the object is freed after the visit.  A file that does not open is
// handed to notOpened when one is given, else passed over.
void forEachCorpusStream(
    const std::string &feature, StreamKind kind,
    const std::function<void(const CorpusEntry &, int num, Object *obj)> &visit,
    const std::function<void(const CorpusEntry &)> &notOpened = nullptr);

}  // namespace varntest

#endif
