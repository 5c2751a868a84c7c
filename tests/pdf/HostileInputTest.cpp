// Small files built to make the reader do far more work, or keep far more
// memory, than their size warrants: a Pages node reused across the tree,
// padded object streams, streams without a length and nested compression.
// Each test checks a bound the reader must keep (an error, a count, a
// refusal) rather than how long it took.  The cross-reference reader's own
// bounds are tested with its other rules (XRefTest, XRefRepairTest) and the
// outline's with the outline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Page.h"
#include "pdf/PDFDoc.h"
#include "pdf/XRef.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::MemXRef;
using varntest::PdfWriter;
using varntest::ref;
using varntest::repeated;

namespace {

// The file with root as its catalog.
std::string fileOf(PdfWriter &w, int root) {
    w.trailer().root = ref(root);
    return w.build();
}

//------------------------------------------------------------------------
// page tree
//------------------------------------------------------------------------

TEST(HostilePageTree, ReusedPagesNodeDoesNotMultiplyTheTree) {
    // The root lists one Pages node k times; that node (Count 1) lists the
    // page k times.  Only the first kid of each copy can ever be reached.
    const int k = 3000;
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(
        2, 0,
        "<< /Type /Pages /Count " + std::to_string(k) + " /Kids [" + repeated(ref(3), k) + "] >>");
    f.addObject(3, 0, "<< /Type /Pages /Count 1 /Kids [" + repeated(ref(4), k) + "] >>");
    f.addObject(4, 0, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    ErrorCollector errors;
    MemDoc doc(fileOf(f, 1));
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(doc->getNumPages(), k);
    for (int i = 1; i <= k; ++i) {
        ASSERT_NE(doc.page(i), nullptr);
        EXPECT_EQ(doc.cat()->getPageRef(i)->num, 4) << i;
    }
    // The root, its k kids and one kid under each.
    EXPECT_LE(doc.cat()->getPageTreeNodeCount(), 2 * k + 1);
}

TEST(HostilePageTree, EmptyKidsAreCapped) {
    // Thousands of empty Pages nodes before the one page: they hold no pages
    // and only so many are built.
    const int k = 5000;
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(2, 0, "<< /Type /Pages /Count 1 /Kids [" + repeated(ref(3), k) + " 4 0 R] >>");
    f.addObject(3, 0, "<< /Type /Pages /Count 0 /Kids [] >>");
    f.addObject(4, 0, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    ErrorCollector errors;
    MemDoc doc(fileOf(f, 1));
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(doc->getNumPages(), 1);
    EXPECT_NE(doc.page(1), nullptr);
    EXPECT_LT(doc.cat()->getPageTreeNodeCount(), 2000);
    EXPECT_TRUE(errors.contains("too many empty kids")) << errors.dump();
}

TEST(HostilePageTree, TotalNodesAreBounded) {
    // Every page goes down its own copy of a long chain of one Pages node
    // per level: each kid is within its parent's count, yet the tree would
    // grow by the chain's length for every page.
    const int pages = 2000;
    const int chain = 60;
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(2, 0,
                "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" +
                    repeated(ref(10), pages) + "] >>");
    for (int i = 0; i < chain; ++i) {
        f.addObject(10 + i, 0, "<< /Type /Pages /Count 1 /Kids [" + ref(11 + i) + "] >>");
    }
    f.addObject(10 + chain, 0, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    ErrorCollector errors;
    MemDoc doc(fileOf(f, 1));
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(doc->getNumPages(), pages);
    for (int i = 1; i <= pages; ++i) {
        ASSERT_NE(doc.page(i), nullptr);
    }
    // A few nodes per page plus one per object, and the first pages are real.
    EXPECT_LE(doc.cat()->getPageTreeNodeCount(), 4 * pages + doc->getXRef()->getMaxObjNum() + 2000);
    EXPECT_EQ(doc.cat()->getPageRef(1)->num, 10 + chain);
    EXPECT_TRUE(errors.contains("Page tree has too many nodes")) << errors.dump();
}

TEST(HostilePageTree, SoundTreeIsUnchanged) {
    // Two levels with kids beyond a (wrong) small count on an inner node:
    // those were never reachable, the rest of the tree reads as always.
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(2, 0, "<< /Type /Pages /Count 5 /Kids [3 0 R 4 0 R] >>");
    f.addObject(3, 0, "<< /Type /Pages /Count 2 /Kids [5 0 R 6 0 R] >>");
    f.addObject(4, 0, "<< /Type /Pages /Count 3 /Kids [7 0 R 8 0 R 9 0 R] >>");
    for (int n = 5; n <= 9; ++n) {
        f.addObject(n, 0, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    }
    ErrorCollector errors;
    MemDoc doc(fileOf(f, 1));
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(doc->getNumPages(), 5);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(doc.cat()->getPageRef(i)->num, 4 + i);
    }
    EXPECT_EQ(doc.cat()->getPageTreeNodeCount(), 8);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

//------------------------------------------------------------------------
// streams without a length
//------------------------------------------------------------------------

TEST(HostileStreams, ManyStreamsWithoutLengthShareOneSearch) {
    // Thousands of streams without /Length and without "endstream" of their
    // own: the only one is at the very end.
    const int n = 20000;
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(2, 0, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    f.addObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    for (int i = 0; i < n; ++i) {
        f.addRawObject(
            10 + i, 0,
            std::to_string(10 + i) + " 0 obj\n<< >>\nstream\n" + std::string(60, 'x') + "\n");
    }
    f.addRaw("endstream\nendobj\n");
    ErrorCollector errors;
    MemDoc doc(fileOf(f, 1));
    ASSERT_TRUE(doc->isOk());
    long long endPos = (long long)doc.data.find("endstream");
    for (int i : {0, 1, n / 2, n - 1}) {
        Object obj;
        ASSERT_TRUE(doc->getXRef()->fetch(10 + i, 0, &obj)->isStream()) << i;
        // The data runs from this stream's start to the one "endstream".
        std::string data = varntest::readStream(obj.getStream());
        long long dataStart =
            f.layout().objectPos.at(10 + i) +
            (long long)(std::to_string(10 + i) + " 0 obj\n<< >>\nstream\n").size();
        EXPECT_EQ((long long)data.size(), endPos - dataStart) << i;
        obj.free();
    }
    for (int i = 0; i < n; ++i) {
        Object obj;
        EXPECT_TRUE(doc->getXRef()->fetch(10 + i, 0, &obj)->isStream());
        obj.free();
    }
}

TEST(HostileStreams, LengthPointingBackIntoItsOwnObjectIsCutAtOnce) {
    // Each stream's /Length is the array that holds it: reading the length
    // would read the array again, and again, down to the recursion limit.
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(2, 0, "<< /Type /Pages /Count 0 /Kids [] >>");
    f.addObject(3, 0,
                "[ << /Length 3 0 R >> stream\nxx\nendstream << /Length 3 0 R >> stream\nyy\n"
                "endstream ]");
    ErrorCollector errors;
    MemDoc doc(fileOf(f, 1));
    ASSERT_TRUE(doc->isOk());
    Object arr;
    ASSERT_TRUE(doc->getXRef()->fetch(3, 0, &arr)->isArray());
    std::vector<std::string> data;
    for (int i = 0; i < arr.getArray()->getLength(); ++i) {
        Object elem;
        if (arr.getArray()->getNF(i, &elem)->isStream()) {
            data.push_back(varntest::readStream(elem.getStream()));
        }
        elem.free();
    }
    arr.free();
    EXPECT_EQ((std::vector<std::string>{"xx\n", "yy\n"}), data);
    EXPECT_EQ(2, errors.countContaining("is needed to read itself")) << errors.dump();
    EXPECT_EQ(2, errors.countContaining("Missing or invalid 'Length'")) << errors.dump();
}

TEST(HostileStreams, StreamWithoutLengthOrEndstreamFails) {
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(2, 0, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    f.addObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    f.addObject(4, 0, "<< >>\nstream\nno end here");
    ErrorCollector errors;
    MemDoc doc(fileOf(f, 1));
    ASSERT_TRUE(doc->isOk());
    Object obj;
    EXPECT_TRUE(doc->getXRef()->fetch(4, 0, &obj)->isNull());
    obj.free();
    EXPECT_TRUE(errors.contains("Couldn't find 'endstream' for stream")) << errors.dump();
}

//------------------------------------------------------------------------
// object streams
//------------------------------------------------------------------------

// Two object streams (objects 10 and 11) of objStmMembers members each
// (member m of stream k is object member(k, m), the integer m, followed by
// memberPad), the padding after member padAfter.  Fetching the members in
// turn, more of them than the object cache holds, makes every fetch an
// object-stream lookup.
const int objStmMembers = 20;

int member(int k, int m) {
    return 100 + objStmMembers * k + m;
}

std::string paddedObjectStreams(const std::string &padding, int padAfter,
                                const std::string &memberPad = "") {
    PdfWriter w;
    w.xref().kind = varntest::PdfXrefKind::Stream;
    int catalog = w.addObject("<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, 0, "<< /Type /Pages /Count 0 /Kids [] >>");
    for (int k = 0; k < 2; ++k) {
        varntest::PdfObjectStreamOptions o;
        o.flate = true;
        int os = w.addObjectStream(10 + k, o);
        for (int m = 0; m < objStmMembers; ++m) {
            w.addCompressed(os, member(k, m),
                            std::to_string(m) + memberPad + (m == padAfter ? padding : ""));
        }
    }
    w.trailer().root = ref(catalog);
    return w.build();
}

int fetchInt(PDFDoc *doc, int num) {
    Object obj;
    int v = doc->getXRef()->fetch(num, 0, &obj)->isInteger() ? obj.getInteger() : -1;
    obj.free();
    return v;
}

TEST(HostileObjectStreams, PaddingAfterTheLastMemberIsNotKept) {
    // Two streams of 40 MB each do not fit the cache together; without their
    // padding they do, and each is decoded once however often it is used.
    std::string padding(40 * 1024 * 1024, ' ');
    ASSERT_GT(2 * (long long)padding.size(), objStrCacheBudget);
    MemDoc doc(paddedObjectStreams(padding, objStmMembers - 1));
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    for (int round = 0; round < 10; ++round) {
        for (int k = 0; k < 2; ++k) {
            for (int m = 0; m < objStmMembers; ++m) {
                EXPECT_EQ(fetchInt(doc.doc.get(), member(k, m)), m);
            }
        }
    }
    EXPECT_LE(doc->getXRef()->getObjStrDecodedBytes(), 2 * (long long)padding.size() + 4096);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

// Padding of 4 MB per stream, under limits scaled down as far: a cache of
// 6 MB (the two streams do not fit together), a decoding allowance of 40 MB
// and decodes above 1 MB refused past it.
const long long smallPadding = 4 * 1024 * 1024;
const long long smallBudget = 6 * 1024 * 1024, smallAllowance = 40 * 1024 * 1024,
                smallRedecode = 1024 * 1024;

TEST(HostileObjectStreams, SmallMembersBehindPaddingStayParsed) {
    // The padding sits between members, so it has to stay, and the streams
    // push each other's data out of the cache; the small members after it
    // are kept parsed, so each stream is decoded only a few times.
    std::string padding(smallPadding, ' ');
    varntest::SmallObjStrLimits limits(smallBudget, smallAllowance, smallRedecode);
    MemDoc doc(paddedObjectStreams(padding, 0));
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 2; ++k) {
            for (int m = 1; m < objStmMembers; ++m) {
                EXPECT_EQ(fetchInt(doc.doc.get(), member(k, m)), m);
            }
        }
    }
    EXPECT_LE(doc->getXRef()->getObjStrDecodedBytes(), 8 * smallPadding);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST(HostileObjectStreams, EndlessRedecodingStops) {
    // The same with members too big to be kept parsed: every fetch would
    // decode the padding again.  Past the document's decoding allowance the
    // streams are refused instead of decoded again.
    std::string padding(smallPadding, ' ');
    std::string memberPad(5000, ' ');
    varntest::SmallObjStrLimits limits(smallBudget, smallAllowance, smallRedecode);
    MemDoc doc(paddedObjectStreams(padding, 0, memberPad));
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    // Each decode delivered one member, which adds to the allowance.
    long long perDecode = objStrUsefulWorkFactor * (long long)(memberPad.size() + 4);
    long long limit = smallAllowance + perDecode * (smallAllowance / smallPadding + 2);
    int refused = 0;
    for (int round = 0; round < 60; ++round) {
        for (int k = 0; k < 2; ++k) {
            for (int m = 1; m < objStmMembers; ++m) {
                int v = fetchInt(doc.doc.get(), member(k, m));
                if (v < 0) {
                    ++refused;
                } else {
                    EXPECT_EQ(v, m);
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(doc->getXRef()->getObjStrDecodedBytes(), limit + 4 * smallPadding);
    EXPECT_EQ(errors.countContaining("Object streams decoded too often"), 1) << errors.dump();
}

//------------------------------------------------------------------------
// whole-stream reads
//------------------------------------------------------------------------

// Each pair of 0x81 bytes decodes through RunLengthDecode to a run of 128
// of them, that is 64 such pairs: every further layer multiplies by 64.
std::string runLengthBomb(int runs) {
    return std::string(2 * runs, '\x81');
}

TEST(HostileWholeStreams, MetadataIsCapped) {
    // Two layers: each pair becomes 128 * 64 bytes; the document's limit on
    // reads into memory is lowered to that size.
    const int decoded = 128 * 64;
    std::string filter = "[/RunLengthDecode /RunLengthDecode]";
    PdfWriter w;
    varntest::PdfStreamOptions o;
    o.filter = filter;
    int meta = w.addStream("/Type /Metadata /Subtype /XML", runLengthBomb(1), o);
    int pages = w.addObject("<< /Type /Pages /Count 0 /Kids [] >>");
    w.trailer().root = ref(
        w.addObject("<< /Type /Catalog /Pages " + ref(pages) + " /Metadata " + ref(meta) + " >>"));
    MemDoc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    {
        ErrorCollector errors;
        doc->setMaxInMemoryStreamSize(decoded - 1);
        EXPECT_EQ(doc.cat()->readMetadata(), nullptr);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{"Metadata stream is too large"});
    }
    {
        ErrorCollector errors;
        doc->setMaxInMemoryStreamSize(decoded);
        GString *s = doc.cat()->readMetadata();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getLength(), decoded);
        delete s;
        EXPECT_EQ(errors.count(), 0) << errors.dump();
    }
}

//------------------------------------------------------------------------
// startxref
//------------------------------------------------------------------------

TEST(HostileStartxref, OnlyPdfWhiteSpaceSeparatesTheOffset) {
    std::string file = PdfWriter::simpleDocument(1);
    size_t at = file.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    std::string nul = file;
    nul[at + 9] = '\0';  // NUL is PDF white space
    MemXRef withNul(nul);
    EXPECT_TRUE(withNul->isOk());
    EXPECT_GT(withNul->getLastXRefPos(), 0);
    std::string vt = file;
    vt[at + 9] = '\v';  // vertical tab is not
    ErrorCollector errors;
    MemXRef withVt(vt);
    EXPECT_FALSE(withVt->isOk());
    EXPECT_EQ(withVt->getLastXRefPos(), 0);
}

}  // namespace
