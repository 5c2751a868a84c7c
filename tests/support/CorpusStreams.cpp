/*
 * Walks the manifest entries with a given feature, opens each file from memory and passes its
 * streams of the wanted kind to a visitor. The object lives just for the call, so a visitor must
 * copy what it wants to keep.
 */
#include "support/CorpusStreams.h"

#include <gtest/gtest.h>

#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"
#include "support/TestDocs.h"

namespace varntest {

void forEachCorpusStream(const std::string &feature, StreamKind kind,
                         const std::function<void(const CorpusEntry &, int, Object *)> &visit,
                         const std::function<void(const CorpusEntry &)> &notOpened) {
    for (const CorpusEntry &e : corpusManifest()) {
        if (!e.hasFeature(feature)) {
            continue;
        }
        std::string bytes;
        if (!readFile(corpusDir() + "/" + e.file, &bytes)) {
            // Records a failure without ending the test, so the remaining files are still visited.
            ADD_FAILURE() << e.file << " cannot be read";
            continue;
        }
        MemDoc doc(bytes, nullptr, e.userPassword.empty() ? nullptr : e.userPassword.c_str());
        if (!doc->isOk()) {
            if (notOpened) {
                notOpened(e);
            }
            continue;
        }
        XRef *xref = doc->getXRef();
        for (int num = 0; num < xref->getNumObjects(); ++num) {
            XRefEntry *entry = xref->getEntry(num);
            if (!entry || entry->type == xrefEntryFree) {
                continue;
            }
            Object obj;
            // Objects inside object streams have generation 0 by the PDF format, so entry->gen is
            // used for uncompressed entries alone.
            xref->fetch(num, entry->type == xrefEntryUncompressed ? entry->gen : 0, &obj);
            if (obj.isStream() && obj.getStream()->getKind() == kind) {
                visit(e, num, &obj);
            }
            obj.free();
        }
    }
}

}  // namespace varntest
