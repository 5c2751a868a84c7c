/*
 * Gathers raw XFA bytes from PDFs: the AcroForm's entry is looked up, its streams are drained
 * block by block into a string, and the corpus walk repeats this for one open document at a time.
 */
#include "support/XFAPackets.h"

#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "support/Corpus.h"

namespace varntest {

namespace {

// Not TestDocs' reader: the fuzz seed writer links this file without the
// test framework.
std::string readWhole(Stream *str) {
    std::string data;
    char buf[4096];
    str->reset();
    int n;
    while ((n = str->getBlock(buf, sizeof(buf))) > 0) {
        // The count is passed because the block has no terminator and may hold zero bytes.
        data.append(buf, n);
    }
    str->close();
    return data;
}

}  // namespace

std::string xfaPacketsOf(PDFDoc *doc) {
    std::string packets;
    Object *acroForm = doc->getCatalog()->getAcroForm();
    if (!acroForm->isDict()) {
        return packets;
    }
    Object xfa;
    acroForm->getDict()->lookup("XFA", &xfa, 0);
    if (xfa.isStream()) {
        packets = readWhole(xfa.getStream());
    } else if (xfa.isArray()) {
        // Names sit at even indexes and streams at odd ones, so four elements give reads at 1 and
        // 3; an array shorter than two gives nothing.
        for (int i = 1; i < xfa.getArray()->getLength(); i += 2) {
            Object packet;
            if (xfa.getArray()->get(i, &packet, 0)->isStream()) {
                packets += readWhole(packet.getStream());
            }
            packet.free();
        }
    }
    xfa.free();
    return packets;
}

std::vector<CorpusXFA> corpusXFAPackets() {
    std::vector<CorpusXFA> found;
    for (const CorpusEntry &e : corpusManifest()) {
        if (!e.hasFeature("xfa")) {
            continue;
        }
        PDFDoc *doc = openCorpusDoc(e);
        if (doc && doc->isOk()) {
            // A document that opens but yields no packets is still listed, with an empty string.
            found.push_back({e.file, xfaPacketsOf(doc)});
        }
        // Also reached when opening failed; deleting null does nothing.
        delete doc;
    }
    return found;
}

}  // namespace varntest
