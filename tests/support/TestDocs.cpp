/*
 * Builds PDF files and streams in memory for tests and reads streams back in several ways that can
 * be compared with each other. The wrappers point a MemStream at bytes held in a std::string,
 * which must stay in place and unchanged while the stream is read. readStream and readFromReset
 * reset the stream and hand over to readRest, while the other readers continue from the current
 * position. objectsDocument produces bytes that MemDoc or MemXRef can then open.
 */
#include "support/TestDocs.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

#include "base/GString.h"
#include "pdf/Catalog.h"
#include "pdf/Object.h"
#include "pdf/TextString.h"
#include "support/PdfWriter.h"

namespace varntest {

Stream *memStream(const std::string &bytes) {
    Object noDict;
    noDict.initNull();
    return new MemStream(const_cast<char *>(bytes.data()), 0, (unsigned int)bytes.size(), &noDict);
}

std::string readStream(Stream *s) {
    s->reset();
    std::string out = readRest(s);
    s->close();
    return out;
}

std::string readFromReset(Stream *s) {
    s->reset();
    return readRest(s);
}

std::string readRest(Stream *s, size_t cap) {
    std::string out;
    int c;
    // The cap is tested before getChar, so reaching it takes no further byte from the stream.
    while (out.size() < cap && (c = s->getChar()) != EOF) {
        out.push_back((char)c);
    }
    return out;
}

std::string readLookingAhead(Stream *s, size_t cap) {
    std::string out;
    while (out.size() < cap) {
        int look = s->lookChar();
        int c = s->getChar();
        // Comparing before the EOF test checks the end of the data too; a mismatch is recorded and
        // reading goes on with c.
        EXPECT_EQ(look, c) << "at byte " << out.size();
        if (c == EOF) {
            break;
        }
        out.push_back((char)c);
    }
    return out;
}

std::string readBlocks(Stream *s, int blockSize, size_t cap) {
    std::string out;
    std::vector<char> blk((size_t)blockSize);
    // The cap is tested only between blocks, so the result can pass it by up to blockSize - 1
    // bytes.
    for (int n; out.size() < cap && (n = s->getBlock(blk.data(), blockSize)) > 0;) {
        out.append(blk.data(), (size_t)n);
    }
    return out;
}

std::string readMixed(Stream *s, size_t cap) {
    std::string out;
    // Rounds 0, 1 and 2 take one byte by getChar, a block of 1 and a block of 2, so the pattern
    // repeats every 4 bytes.
    for (int round = 0; out.size() < cap; ++round) {
        if (round % 3 == 0) {
            int c = s->lookChar();
            // A disagreement stops the loop just as EOF does, so it shows up as a short result.
            if (c != s->getChar() || c == EOF) {
                break;
            }
            out.push_back((char)c);
        } else {
            char blk[2];
            int n = s->getBlock(blk, round % 3);
            if (n <= 0) {
                break;
            }
            out.append(blk, (size_t)n);
        }
    }
    return out;
}

std::string take(GString *s) {
    // Copying by length keeps zero bytes inside the string.
    std::string r = s ? std::string(s->getChars(), s->getLength()) : std::string("<null>");
    delete s;
    return r;
}

std::string utf8Of(const unsigned int *u, int n) {
    TextString t;
    for (int i = 0; i < n; ++i) {
        t.append(u[i]);
    }
    GString *s = t.toUTF8();
    std::string out(s->getChars(), s->getLength());
    delete s;
    return out;
}

std::string objectsDocument(const std::string &catalogEntries,
                            const std::map<int, std::string> &objects) {
    PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>");
    w.addObject(2, 0, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    w.addObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    for (const auto &obj : objects) {
        w.addObject(obj.first, 0, obj.second);
    }
    w.trailer().root = "1 0 R";
    return w.build();
}

MemDoc::MemDoc(const std::string &bytes, const char *ownerPw, const char *userPw) : data(bytes) {
    Object nullObj;
    nullObj.initNull();
    // The stream reads the member copy, which is declared before doc and so is destroyed after it.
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
    // The length shrinks with the start: 1000 bytes with windowStart 10 leave 990. windowStart
    // must not exceed the file size, or the unsigned subtraction wraps.
    str = new MemStream(const_cast<char *>(file.data()), windowStart,
                        (unsigned int)file.size() - windowStart, &noDict);
    xref = new XRef(str, repair);
}

MemXRef::~MemXRef() {
    // The table goes first because it was built on str.
    delete xref;
    delete str;
}

SmallObjStrLimits::SmallObjStrLimits(long long cacheBudget, long long decodeAllowance,
                                     long long redecodeMaxSize) {
    XRef::setObjStrLimitsForNewTables(cacheBudget, decodeAllowance, redecodeMaxSize);
}

SmallObjStrLimits::~SmallObjStrLimits() {
    // This sets zeros, not the earlier values, so when two of these nest, the inner one's end also
    // drops the outer one's limits.
    XRef::setObjStrLimitsForNewTables(0, 0, 0);
}

}  // namespace varntest
