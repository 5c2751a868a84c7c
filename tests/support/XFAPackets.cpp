#include "support/XFAPackets.h"

#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "support/Corpus.h"
#include "support/TestDocs.h"

namespace varntest {

std::string xfaPacketsOf(PDFDoc *doc) {
    std::string packets;
    Object *acroForm = doc->getCatalog()->getAcroForm();
    if (!acroForm->isDict()) {
        return packets;
    }
    Object xfa;
    acroForm->getDict()->lookup("XFA", &xfa, 0);
    if (xfa.isStream()) {
        packets = readStream(xfa.getStream());
    } else if (xfa.isArray()) {
        for (int i = 1; i < xfa.getArray()->getLength(); i += 2) {
            Object packet;
            if (xfa.getArray()->get(i, &packet, 0)->isStream()) {
                packets += readStream(packet.getStream());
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
            found.push_back({e.file, xfaPacketsOf(doc)});
        }
        delete doc;
    }
    return found;
}

}  // namespace varntest
