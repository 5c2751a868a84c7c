// Documents and cross-reference tables opened from bytes in memory (usually
// built with PdfWriter), and small stream helpers.
//
//   varntest::MemDoc doc(PdfWriter::simpleDocument(2));
//   ASSERT_TRUE(doc->isOk());
//   Page *p = doc.page(1);
//
//   varntest::MemXRef x(w.build());
//   EXPECT_TRUE(x->isOk());
//
// Each object keeps its own copy of the bytes alive as long as it reads them.
#ifndef VARN_TESTS_TESTDOCS_H
#define VARN_TESTS_TESTDOCS_H

#include <map>
#include <memory>
#include <string>

#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"

class Catalog;
class GString;
class Page;

namespace varntest {

// Far more than any test decodes, far less than a runaway decoder would.
const size_t defaultReadCap = (size_t)300 << 20;

// A MemStream (with no dictionary) over bytes that the caller keeps alive.
Stream *memStream(const std::string &bytes);
// The stream reads the bytes in place, so a temporary would dangle.
Stream *memStream(std::string &&) = delete;

// Everything a stream gives from reset to its end; the stream is closed.
std::string readStream(Stream *s);
// Everything from reset to the end, leaving the stream open, so that a second
// reset shows whether the stream restarts without a close in between.
std::string readFromReset(Stream *s);
// The readers below start where s stands and neither reset nor close it. Each
// stops after cap bytes, so that a decoder that never ends fails its test
// instead of hanging it.
// By getChar.
std::string readRest(Stream *s, size_t cap = defaultReadCap);
// By lookChar then getChar, expecting the two to agree at every byte.
std::string readLookingAhead(Stream *s, size_t cap = defaultReadCap);
// Through getBlock, blockSize bytes a call.
std::string readBlocks(Stream *s, int blockSize, size_t cap = defaultReadCap);
// Alternating lookChar/getChar with blocks of 1 and 2 bytes, so every path of
// a decoder hands over the same bytes.
std::string readMixed(Stream *s, size_t cap = defaultReadCap);

// The text of a string the library handed over, which is deleted; "<null>"
// for none.
std::string take(GString *s);

// Code points (as the library hands them out) in UTF-8.
std::string utf8Of(const unsigned int *u, int n);

// A one-page document whose catalog (object 1) also holds catalogEntries, with
// each of objects written under its number (use 10 and up: 1 to 3 are the
// catalog, the page tree and the page), at generation 0.
std::string objectsDocument(const std::string &catalogEntries,
                            const std::map<int, std::string> &objects);

// A document opened from a copy of the bytes, with optional passwords.
class MemDoc {
  public:
    explicit MemDoc(const std::string &bytes, const char *ownerPw = nullptr,
                    const char *userPw = nullptr);
    MemDoc(const MemDoc &) = delete;
    MemDoc &operator=(const MemDoc &) = delete;

    PDFDoc *operator->() { return doc.get(); }
    Catalog *cat() { return doc->getCatalog(); }
    Page *page(int n);

    std::string data;
    std::unique_ptr<PDFDoc> doc;
};

// A cross-reference table read from a copy of the bytes, through a memory
// stream that starts windowStart bytes into them.
class MemXRef {
  public:
    explicit MemXRef(const std::string &fileA, int repair = false, unsigned int windowStart = 0);
    ~MemXRef();
    MemXRef(const MemXRef &) = delete;
    MemXRef &operator=(const MemXRef &) = delete;

    XRef *operator->() { return xref; }

    XRef *xref;
    std::string file;
    MemStream *str;
};

// Object-stream limits (cache budget, fixed decoding allowance, largest
// decode repeated past the allowance) for the tables built while one lives,
// so that small files reach them.
class SmallObjStrLimits {
  public:
    SmallObjStrLimits(long long cacheBudget, long long decodeAllowance, long long redecodeMaxSize);
    ~SmallObjStrLimits();
    SmallObjStrLimits(const SmallObjStrLimits &) = delete;
    SmallObjStrLimits &operator=(const SmallObjStrLimits &) = delete;
};

}  // namespace varntest

#endif
