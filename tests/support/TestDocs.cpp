#include "support/TestDocs.h"

#include <cstdio>

#include "base/GString.h"
#include "pdf/Catalog.h"
#include "pdf/Object.h"

namespace varntest {

Stream *memStream(const std::string &bytes) {
    Object noDict;
    noDict.initNull();
    return new MemStream(const_cast<char *>(bytes.data()), 0, (unsigned int)bytes.size(), &noDict);
}

std::string readStream(Stream *s) {
    std::string out;
    s->reset();
    int c;
    while ((c = s->getChar()) != EOF) {
        out.push_back((char)c);
    }
    s->close();
    return out;
}

MemDoc::MemDoc(const std::string &bytes, const char *ownerPw, const char *userPw) : data(bytes) {
    Object nullObj;
    nullObj.initNull();
    MemStream *str = new MemStream(&data[0], 0, (unsigned int)data.size(), &nullObj);
    GString *owner = ownerPw ? new GString(ownerPw) : nullptr;
    GString *user = userPw ? new GString(userPw) : nullptr;
    doc.reset(new PDFDoc(str, owner, user));
    delete owner;
    delete user;
}

Page *MemDoc::page(int n) {
    return doc->getCatalog()->getPage(n);
}

MemXRef::MemXRef(const std::string &fileA, int repair, unsigned int windowStart) : file(fileA) {
    Object noDict;
    noDict.initNull();
    str = new MemStream(const_cast<char *>(file.data()), windowStart,
                        (unsigned int)file.size() - windowStart, &noDict);
    xref = new XRef(str, repair);
}

MemXRef::~MemXRef() {
    delete xref;
    delete str;
}

SmallObjStrLimits::SmallObjStrLimits(long long cacheBudget, long long decodeAllowance,
                                     long long redecodeMaxSize) {
    XRef::setObjStrLimitsForNewTables(cacheBudget, decodeAllowance, redecodeMaxSize);
}

SmallObjStrLimits::~SmallObjStrLimits() {
    XRef::setObjStrLimitsForNewTables(0, 0, 0);
}

}  // namespace varntest
