// Reading cross-reference tables and streams, Prev chains, fetching through
// the caches, object streams, encryption state and hostile sizes.
#include "pdf/XRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/Array.h"
#include "pdf/Decrypt.h"
#include "pdf/Dict.h"
#include "pdf/Stream.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::PdfStreamOptions;
using varntest::PdfWriter;
using varntest::PdfXrefKind;
using varntest::readStream;
using varntest::ref;
using varntest::repeated;

namespace {

// A built file, the memory stream over it and the table read from it.
using Doc = varntest::MemXRef;

// A short rendering of what fetch gives: "int:5", "name:X", "dict:/A=1",
// "stream:data", "null", ...
std::string describe(Object *obj) {
    switch (obj->getType()) {
        case objInteger:
            return "int:" + std::to_string(obj->getInteger());
        case objName:
            return std::string("name:") + obj->getName();
        case objString:
            // The bytes are taken by length, not up to a terminator, so strings holding zero
            // bytes, such as still encrypted ones, are compared whole.
            return "str:" +
                   std::string(obj->getString()->getChars(), (size_t)obj->getString()->getLength());
        case objNull:
            return "null";
        case objArray:
            return "array:" + std::to_string(obj->getArray()->getLength());
        case objDictionary: {
            std::string s = "dict:";
            // Only the keys are written, in the dictionary's own order, and the values stay out.
            // For << /Kind /First /Next 1 0 R >> the result is "dict:/Kind /Next", so a test that
            // cares about a value has to look it up itself.
            for (int i = 0; i < obj->getDict()->getLength(); ++i) {
                s += std::string(i ? " /" : "/") + obj->getDict()->getKey(i);
            }
            return s;
        }
        case objStream:
            return "stream:" + readStream(obj->getStream());
        default:
            return std::string("other:") + obj->getTypeName();
    }
}

// The object is freed before returning and the result is a plain string, so callers own nothing.
// recursion is handed on to fetch as the starting depth, which lets a test begin at the limit
// itself.
std::string fetched(XRef *xref, int num, int gen = 0, int recursion = 0) {
    Object obj;
    xref->fetch(num, gen, &obj, recursion);
    std::string s = describe(&obj);
    obj.free();
    return s;
}

std::string fetched(Doc &doc, int num, int gen = 0) {
    return fetched(doc.xref, num, gen);
}

std::string str(long long v) {
    return std::to_string(v);
}

// A writer for hand-laid files: a bare header, so that object 1 starts at
// position 9.
PdfWriter handLaid() {
    // The header is eight characters and a newline, bytes 0 to 8, which is why hand-written rows
    // can use the literal offset 9 for object 1. A longer header here would break those rows.
    PdfWriter w;
    w.setHeader("%PDF-1.7\n");
    return w;
}

// The file of w's objects whose only cross-reference section is the stream
// object num with the given dictionary entries and rows, written as given.
std::string onlyXrefStream(PdfWriter &w, int num, const std::string &dictEntries,
                           const std::string &rows) {
    // The section goes in as an ordinary stream object, and the writer's own table and trailer are
    // switched off. The first build only serves to learn where the object lands. startxref is then
    // forced to that position and the second build gives the file to use. The writer passed in
    // stays changed.
    w.addStream(num, 0, dictEntries, rows);
    w.xref().omitTable = true;
    w.xref().omitTrailer = true;
    w.build();
    w.damage().startxref = w.layout().objectPos.at(num);
    return w.build();
}

// Big-endian bytes of an xref stream row.
std::string row(int type, long long f2, int f3, const int *w) {
    // Each field takes w[k] bytes, highest byte first. With widths {1, 2, 1}, row(1, 9, 0, w)
    // gives 01 00 09 00. A width of 0 writes nothing for that field. Widths must not exceed 8,
    // since a shift of 64 bits or more is undefined for a long long.
    std::string s;
    long long v[3] = {type, f2, f3};
    for (int k = 0; k < 3; ++k) {
        for (int i = w[k] - 1; i >= 0; --i) {
            s.push_back((char)((v[k] >> (8 * i)) & 0xff));
        }
    }
    return s;
}

//------------------------------------------------------------------------
// the three kinds of section
//------------------------------------------------------------------------

struct KindCase {
    // The name only labels failures. The other fields are copied one by one into the writer's xref
    // options.
    const char *name;
    PdfXrefKind kind;
    bool flate;
    int predictor;
    bool forceIndex;
    std::array<int, 3> widths;
};

// The same few objects are written once per case, so a failure points at the way the section is
// encoded and not at its content. The checks go from the table itself to plain objects, a stream,
// a compressed member and the trailer's entries.
TEST(XRefRead, EveryKindOfSectionResolvesItsObjects) {
    // clang-format off
    const KindCase cases[] = {
        {"classic table",            PdfXrefKind::Table,  false, 0,  false, {{-1, -1, -1}}},
        {"xref stream",              PdfXrefKind::Stream, false, 0,  false, {{-1, -1, -1}}},
        {"flate xref stream",        PdfXrefKind::Stream, true,  0,  false, {{-1, -1, -1}}},
        {"png predictor",            PdfXrefKind::Stream, false, 12, false, {{-1, -1, -1}}},
        {"explicit index",           PdfXrefKind::Stream, false, 0,  true,  {{-1, -1, -1}}},
        {"wide fields",              PdfXrefKind::Stream, false, 0,  false, {{2, 8, 4}}},
        {"hybrid",                   PdfXrefKind::Hybrid, false, 0,  false, {{-1, -1, -1}}},
    };
    // clang-format on
    for (const KindCase &c : cases) {
        PdfWriter w;
        w.xref().kind = c.kind;
        w.xref().flate = c.flate;
        w.xref().predictor = c.predictor;
        w.xref().forceIndex = c.forceIndex;
        w.xref().widths = c.widths;
        int catalog = w.addObject("<< /Type /Catalog >>");
        int seven = w.addObject("7");
        int s = w.addStream("", "stream data");
        int compressed = 0;
        // A classic table has no entry type for an object inside an object stream, so the
        // compressed member is added only where a cross-reference stream can list it. compressed
        // stays 0 otherwise, and 0 cannot be a real object here because it heads the free list.
        if (c.kind != PdfXrefKind::Table) {
            int os = w.addObjectStream();
            compressed = w.addCompressed(os, "(inside)");
        }
        w.trailer().root = ref(catalog);
        // /Info leads to a plain integer, which makes the two getters easy to tell apart:
        // getDocInfo must follow the reference and give 7, while getDocInfoNF must hand back the
        // reference itself.
        w.trailer().info = ref(seven);
        // The collector is made before the table is read, so that the final count of zero covers
        // the reading as well as the fetches.
        ErrorCollector errors;
        Doc doc(w.build());
        ASSERT_TRUE(doc->isOk()) << c.name << "\n" << errors.dump();
        EXPECT_FALSE(doc->isRepaired()) << c.name;
        EXPECT_EQ(doc->getRootNum(), catalog) << c.name;
        EXPECT_EQ(doc->getRootGen(), 0) << c.name;
        EXPECT_EQ(fetched(doc, catalog), "dict:/Type") << c.name;
        EXPECT_EQ(fetched(doc, seven), "int:7") << c.name;
        EXPECT_EQ(fetched(doc, s), "stream:stream data") << c.name;
        if (compressed) {
            EXPECT_EQ(fetched(doc, compressed), "str:inside") << c.name;
        }
        EXPECT_EQ(doc->getLastXRefPos(), w.layout().startxref.back()) << c.name;
        // The position reported is that of the keyword, not of the number after it, so the nine
        // characters found there must spell "startxref".
        EXPECT_EQ(doc.file.compare((size_t)doc->getLastStartxrefPos(), 9, "startxref"), 0)
            << c.name;
        Object info;
        EXPECT_EQ(describe(doc->getDocInfo(&info)), "int:7") << c.name;
        info.free();
        EXPECT_TRUE(doc->getDocInfoNF(&info)->isRef()) << c.name;
        info.free();
        EXPECT_EQ(errors.count(), 0) << c.name << "\n" << errors.dump();
    }
}

TEST(XRefRead, TrailerReferencesResolveThroughTheTable) {
    PdfWriter w;
    int catalog = w.addObject("<< /Type /Catalog >>");
    int id = w.addObject("[(a) (b)]");
    w.trailer().root = ref(catalog);
    w.trailer().extra = "/Extra " + ref(id);
    // One writer is built twice with only the section kind changed. The trailer entries are in a
    // trailer dictionary the first time and in the stream's own dictionary the second, and both
    // must be reachable through getTrailerDict.
    for (PdfXrefKind kind : {PdfXrefKind::Table, PdfXrefKind::Stream}) {
        w.xref().kind = kind;
        Doc doc(w.build());
        ASSERT_TRUE(doc->isOk());
        Object extra;
        ASSERT_TRUE(doc->getTrailerDict()->isDict());
        // The lookup resolves the reference, so getting the array and not a reference shows that
        // the trailer dictionary is tied to the table just read.
        doc->getTrailerDict()->getDict()->lookup("Extra", &extra, 0);
        EXPECT_EQ(describe(&extra), "array:2");
        extra.free();
    }
}

TEST(XRefRead, TablesWithoutStartxrefOrWithAUselessOneAreDamaged) {
    // Three ways to lose the start: no keyword at all, a keyword giving position 0, where the file
    // header is and no section, and a keyword followed by a word.
    for (int variant = 0; variant < 3; ++variant) {
        PdfWriter w;
        w.trailer().root = ref(w.addObject("<< >>"));
        if (variant == 0) {
            w.damage().omitStartxref = true;
        } else if (variant == 1) {
            w.damage().startxref = 0;
        } else {
            w.damage().omitEof = true;
            w.addRaw("");
        }
        std::string file = w.build();
        // The file is cut at its last keyword and a new ending is put on, so nothing after it can
        // supply a usable number.
        if (variant == 2) {
            // "startxref" followed by text that is not a number.
            size_t p = file.rfind("startxref\n");
            file = file.substr(0, p) + "startxref\nnowhere\n";
        }
        ErrorCollector errors;
        // Doc is given no second argument here, so no repair is asked for and the damage shows as
        // an error code. MalformedTablesAreDamaged passes true to get the repair.
        Doc doc(file);
        EXPECT_FALSE(doc->isOk()) << variant;
        EXPECT_EQ(doc->getErrorCode(), docErrDamaged) << variant;
    }
}

TEST(XRefRead, TheLastStartxrefInTheTailWins) {
    PdfWriter w;
    int catalog = w.addObject("<< >>");
    int changing = w.addObject("(old)");
    w.trailer().root = ref(catalog);
    w.beginUpdate();
    w.addObject(changing, 0, "(new)");
    std::string file = w.build();
    // Everything from the first section to the end has to fit in 1024 bytes, so that both
    // startxref keywords are in the tail. Were the first one further back, picking the last would
    // prove nothing.
    ASSERT_LT(file.size() - (size_t)w.layout().xrefPos[0], 1024u);
    Doc doc(file);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getLastXRefPos(), w.layout().startxref[1]);
    EXPECT_EQ(fetched(doc, changing), "str:new");
}

TEST(XRefRead, NullStreamGivesADamagedTable) {
    ErrorCollector errors;
    // With no stream there are no entries, so the highest object number is -1 and even object 0 is
    // fetched as null. The error code is the only sign of trouble: nothing is reported to the
    // collector.
    XRef xref(nullptr, 0);
    EXPECT_FALSE(xref.isOk());
    EXPECT_EQ(xref.getErrorCode(), docErrDamaged);
    EXPECT_EQ(xref.getNumObjects(), 0);
    EXPECT_EQ(xref.getMaxObjNum(), -1);
    EXPECT_EQ(fetched(&xref, 0), "null");
    EXPECT_EQ(errors.count(), 0);
}

TEST(XRefRead, StrToFileOffset) {
    // Digits are read up to the first other character, so "1234 " gives 1234, while "x12" and the
    // empty text have no leading digits and give 0. The last text is the largest 64-bit value with
    // a 9 appended, and the result keeps the first nineteen digits.
    struct {
        const char *text;
        FileOffset value;
    } cases[] = {
        {"1234 ", 1234},
        {"x12", 0},
        {"", 0},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        // The digit that would overflow is ignored.
        {"92233720368547758079", INT64_MAX},
    };
    for (auto &c : cases) {
        EXPECT_EQ(XRef::strToFileOffset(const_cast<char *>(c.text)), c.value) << c.text;
    }
}

//------------------------------------------------------------------------
// classic tables
//------------------------------------------------------------------------

TEST(XRefTable, SubsectionStartingAtOneWithTheFreeListHeadNumbersFromZero) {
    // The header claims the numbers 1 to 3, but the first entry is free with generation 65535, the
    // mark of object 0. The numbering has to move down by one, giving 0, 1 and 2. Taken literally,
    // the catalog's offset would be filed under object 2.
    PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog >>");
    w.addObject(2, 0, "(two)");
    // This build is only for the object positions, which the table text below needs. The table
    // follows the objects, so replacing it leaves those positions valid.
    w.build();
    const std::map<int, long long> &pos = w.layout().objectPos;
    w.xref().verbatim = "xref\n1 3\n" + PdfWriter::tableEntry(0, 65535, 'f') +
                        PdfWriter::tableEntry(pos.at(1), 0, 'n') +
                        PdfWriter::tableEntry(pos.at(2), 0, 'n') +
                        "trailer\n<< /Size 3 /Root 1 0 R >>\n";
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    ASSERT_NE(doc->getEntry(0), nullptr);
    EXPECT_EQ(doc->getEntry(0)->type, xrefEntryFree);
    EXPECT_EQ(doc->getEntry(0)->gen, 65535);
    EXPECT_EQ(doc->getEntry(0)->offset, 0);
    EXPECT_EQ(fetched(doc, 1), "dict:/Type");
    EXPECT_EQ(fetched(doc, 2), "str:two");
    // Slot 3 exists in the allocated table but no section lists it. Offset -1 marks such a slot,
    // and getMaxObjNum does not count it, unlike free entries that a section does list.
    EXPECT_EQ(doc->getEntry(3)->offset, -1);
    EXPECT_EQ(doc->getMaxObjNum(), 2);
}

TEST(XRefTable, GrowsFromNothingTo1024AndThenByDoubling) {
    PdfWriter w;
    w.addObject(1, 0, "<< >>");
    w.build();
    std::string table = "xref\n0 2000\n" + PdfWriter::tableEntry(0, 65535, 'f') +
                        PdfWriter::tableEntry(w.layout().objectPos.at(1), 0, 'n');
    // The head, object 1 and these 1998 free entries make the 2000 that the header announces. 1024
    // slots are too few, so one doubling gives 2048. The highest number is 1999 although the last
    // entries are all free.
    for (int i = 2; i < 2000; ++i) {
        table += PdfWriter::tableEntry(0, 1, 'f');
    }
    w.xref().verbatim = table + "trailer\n<< /Size 2000 /Root 1 0 R >>\n";
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getNumObjects(), 2048);
    EXPECT_EQ(doc->getMaxObjNum(), 1999);
}

TEST(XRefTable, MalformedTablesAreDamaged) {
    // Each replaces the entry of object 1 (or the header) in a good table.
    struct {
        const char *what;
        std::string header;
        std::string entry1;
    } cases[] = {
        {"offset overflows", "0 2", "99999999999999999999 00000 n\r\n"},
        {"generation overflows", "0 2", "0000000009 99999999999 n\r\n"},
        {"letter instead of type", "0 2", "0000000009 00000 x\r\n"},
        {"sign before the offset", "0 2", "-000000009 00000 n\r\n"},
        {"no white space after type", "0 2", "0000000009 00000 nn\n"},
        {"count too large for int", "0 2147483648", "0000000009 00000 n\r\n"},
        {"first + count beyond int", "2147483000 1000", "0000000009 00000 n\r\n"},
        {"absurd count for the file", "0 200000000", "0000000009 00000 n\r\n"},
        {"non-digit count", "0 x", "0000000009 00000 n\r\n"},
    };
    // The large counts fail for different reasons. 2147483648 is one more than an int holds.
    // 2147483000 and 1000 each fit but add up to 2147484000, which does not. 200000000 fits as
    // well, but at 20 bytes an entry it would need about 4 GB of file.
    for (auto &c : cases) {
        PdfWriter w;
        w.addObject(1, 0, "<< >>");
        w.xref().verbatim = "xref\n" + c.header + "\n" + PdfWriter::tableEntry(0, 65535, 'f') +
                            c.entry1 + "trailer\n<< /Size 2 /Root 1 0 R >>\n";
        const std::string file = w.build();
        ErrorCollector errors;
        Doc doc(file);
        EXPECT_FALSE(doc->isOk()) << c.what;
        EXPECT_EQ(doc->getErrorCode(), docErrDamaged) << c.what;
        // The bound shows that a huge count is turned down before the table is enlarged to hold
        // it, not after the entries turn out to be missing.
        EXPECT_LT(doc->getNumObjects(), 1 << 20) << c.what;
        // The repair still opens it.
        Doc repaired(file, true);
        // Object 1 is intact in each of these files and only the table around it is bad, so a
        // repair has enough to find it.
        EXPECT_TRUE(repaired->isOk()) << c.what;
        EXPECT_EQ(fetched(repaired, 1), "dict:") << c.what;
    }
}

TEST(XRefTable, TrailerPrevMayBeAReference) {
    PdfWriter w;
    int catalog = w.addObject("<< >>");
    int old = w.addObject("(old section)");
    w.trailer().root = ref(catalog);
    w.beginUpdate();
    w.addObject("(new section)");
    // The position of the first section has to be known before it can be written into the newer
    // trailer as text, hence a build whose result is dropped. That section precedes the trailer
    // being changed, so its position holds in the final file.
    w.build();
    long long firstXref = w.layout().xrefPos[0];
    // The writer's own /Prev is turned off so that the hand-written one is the only one. In "N 0
    // R" the object number N is taken as the file position. The old object is listed only in the
    // first section, so fetching it proves that the link was followed.
    w.trailer().writePrev = false;
    w.trailer().extra = "/Prev " + str(firstXref) + " 0 R";
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(fetched(doc, old), "str:old section");
}

TEST(XRefTable, HybridTableEntriesWinOverTheXRefStm) {
    // Object 2 is listed by both: the table's entry (its real offset) must
    // be used; object 3 is listed only by the stream.
    PdfWriter pw;
    pw.addObject(1, 0, "<< /Type /Catalog >>");
    pw.addObject(2, 0, "(from the table)");
    pw.addObject(3, 0, "(from the stream)");
    pw.build();
    // The positions are copied, not referenced, because the writer is built again below. They stay
    // right because the stream is added after objects 1 to 3.
    const std::map<int, long long> pos = pw.layout().objectPos;
    int w[3] = {1, 2, 1};
    // The rows for objects 1 and 2 are wrong on purpose: object 1 is one byte late and object 2
    // points at object 1. If the stream's rows replaced the table's, the first two fetches below
    // would show it. Only the row for object 3 is correct.
    std::string rows =
        row(1, pos.at(1) + 1, 0, w) + row(1, pos.at(1), 0, w) + row(1, pos.at(3), 0, w);
    pw.addStream(4, 0, "/Type /XRef /Size 5 /W [1 2 1] /Index [1 3]", rows);
    pw.build();
    long long stmPos = pw.layout().objectPos.at(4);
    // The table stops at object 2, which leaves object 3 to the stream. The stream's own position
    // had to come from the second build, since /XRefStm is a plain number in the trailer.
    pw.xref().verbatim = "xref\n0 3\n" + PdfWriter::tableEntry(0, 65535, 'f') +
                         PdfWriter::tableEntry(pos.at(1), 0, 'n') +
                         PdfWriter::tableEntry(pos.at(2), 0, 'n') +
                         "trailer\n<< /Size 5 /Root 1 0 R /XRefStm " + str(stmPos) + " >>\n";
    Doc doc(pw.build());
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(fetched(doc, 1), "dict:/Type");
    EXPECT_EQ(fetched(doc, 2), "str:from the table");
    EXPECT_EQ(fetched(doc, 3), "str:from the stream");
}

//------------------------------------------------------------------------
// cross-reference streams
//------------------------------------------------------------------------

// A file whose only section is an xref stream with the given dictionary
// entries (besides /Type and /Length) and rows; object 1 is the catalog.
std::string xrefStreamFile(const std::string &dictEntries, const std::string &rows,
                           long long *catalogPos = nullptr) {
    PdfWriter w = handLaid();
    w.addObject(1, 0, "<< /Type /Catalog >>");
    // The stream is object 2. It is reached through startxref, so the rows passed in need not list
    // it.
    std::string file = onlyXrefStream(w, 2, "/Type /XRef /Root 1 0 R " + dictEntries, rows);
    if (catalogPos) {
        *catalogPos = w.layout().objectPos.at(1);
    }
    return file;
}

TEST(XRefStream, SizeIsExactAndIndexGrowsByDoubling) {
    int w[3] = {1, 2, 1};
    // Object 1 is at position 9 (just after the header line).
    std::string rows = row(0, 0, 0, w) + row(1, 9, 0, w);
    Doc exact(xrefStreamFile("/Size 10 /W [1 2 1] /Index [0 2]", rows));
    ASSERT_TRUE(exact->isOk());
    // The table takes its size from /Size, here 10, even though only two rows are given. This
    // differs from a classic table, which starts at 1024.
    EXPECT_EQ(exact->getNumObjects(), 10);
    EXPECT_EQ(fetched(exact, 1), "dict:/Type");

    std::string many = rows;
    for (int i = 2; i < 3000; ++i) {
        many += row(0, 0, 0, w);
    }
    Doc doubled(xrefStreamFile("/Size 10 /W [1 2 1] /Index [0 3000]", many));
    ASSERT_TRUE(doubled->isOk());
    // An index past /Size makes the table double until it fits: 10, 20, 40 and so on to 2560,
    // which is still short of 3000, and then 5120.
    EXPECT_EQ(doubled->getNumObjects(), 5120);
    EXPECT_EQ(doubled->getMaxObjNum(), 2999);
}

TEST(XRefStream, MissingTypeFieldMeansInUse) {
    // A first width of 0 leaves the type out of each row, and row writes no byte for it. A missing
    // type counts as 1, so even entry 0, which would normally be free, comes out as in use.
    int w[3] = {0, 2, 1};
    std::string rows = row(0, 0, 0, w) + row(0, 9, 0, w);
    Doc doc(xrefStreamFile("/Size 2 /W [0 2 1]", rows));
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getEntry(0)->type, xrefEntryUncompressed);
    EXPECT_EQ(fetched(doc, 1), "dict:/Type");
}

TEST(XRefStream, MalformedStreamsAreDamaged) {
    int w[3] = {1, 2, 1};
    std::string good = row(0, 0, 0, w) + row(1, 9, 0, w);
    // With an eight-byte offset field a row is 1 + 8 + 1 = 10 bytes. The bad row's offset begins
    // with 0x80, which sets the sign bit of a 64-bit value. It is built with an explicit length
    // because it contains zero bytes.
    int w8[3] = {1, 8, 1};
    struct {
        const char *what;
        std::string dict;
        std::string rows;
    } cases[] = {
        {"field wider than 8 bytes", "/Size 2 /W [1 2 9]", good},
        {"W too short", "/Size 2 /W [1 2]", good},
        {"W not an array", "/Size 2 /W 4", good},
        {"negative size", "/Size -1 /W [1 2 1]", good},
        {"no size", "/W [1 2 1]", good},
        {"unknown entry type", "/Size 2 /W [1 2 1]", row(0, 0, 0, w) + row(7, 9, 0, w)},
        {"data ends early", "/Size 3 /W [1 2 1]", good},
        {"negative offset", "/Size 2 /W [1 8 1]",
         row(0, 0, 0, w8) + std::string("\x01\x80\0\0\0\0\0\0\0\0", 10)},
        {"negative index", "/Size 2 /W [1 2 1] /Index [-1 2]", good},
        {"index not integers", "/Size 2 /W [1 2 1] /Index [0 /Two]", good},
        {"absurd index", "/Size 2 /W [1 2 1] /Index [2000000000 2]", good},
        {"absurd size", "/Size 2000000000 /W [1 2 1]", good},
        {"absurd size, empty rows", "/Size 2000000000 /W [0 0 0]", ""},
    };
    // Without /Index the rows are expected to cover 0 up to /Size. In the case where data ends
    // early, three rows of 4 bytes need 12 bytes and only 8 are there. The bound on the object
    // count again shows that absurd sizes are refused before memory is taken.
    for (auto &c : cases) {
        ErrorCollector errors;
        Doc doc(xrefStreamFile(c.dict, c.rows));
        EXPECT_FALSE(doc->isOk()) << c.what;
        EXPECT_LT(doc->getNumObjects(), 1 << 20) << c.what;
    }
}

TEST(XRefStream, GenerationsBeyondIntAreRefusedExceptForFreeEntries) {
    // A row is 8 bytes: the type in byte 0, the offset in bytes 1 and 2 and the generation in
    // bytes 3 to 7. Byte 3 is the generation's highest, so setting it to 1 gives 2^32, one step
    // beyond 32 bits.
    int w[3] = {1, 2, 5};
    std::string freeBig = row(0, 0, 0, w);
    freeBig[3] = 0x01;  // generation 2^32 on a free entry
    Doc okDoc(xrefStreamFile("/Size 2 /W [1 2 5]", freeBig + row(1, 9, 0, w)));
    EXPECT_TRUE(okDoc->isOk());
    std::string usedBig = row(1, 9, 0, w);
    // The same generation on an entry in use must fail the whole section, because it cannot be
    // kept in an int and compared in a fetch. For a free entry the value does not matter.
    usedBig[3] = 0x01;
    Doc bad(xrefStreamFile("/Size 2 /W [1 2 5]", row(0, 0, 0, w) + usedBig));
    EXPECT_FALSE(bad->isOk());
}

// An xref stream (object 3) over a catalog and an empty page tree, with
// the given widths, index, data and filter entries.
std::string indexedXrefStreamFile(const std::string &w, const std::string &index,
                                  const std::string &data, const std::string &filter = "") {
    // The text is put together by hand, so each value in the dictionary reaches the reader exactly
    // as given. The position for startxref is the length so far, taken just before object 3 is
    // appended. /Length counts the data as passed in, that is after any compression.
    std::string out = "%PDF-1.7\n";
    out += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    out += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    long long pos = (long long)out.size();
    out += "3 0 obj << /Type /XRef /Size 4 /W " + w + " /Index " + index + " /Root 1 0 R " +
           filter + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream endobj\n";
    out += "startxref\n" + std::to_string(pos) + "\n%%EOF\n";
    return out;
}

TEST(XRefStream, EmptyFieldWidthsAreRefused) {
    // No bytes per entry: the huge /Index would be "read" without reading.
    std::string index = "[" + repeated("0 2000000000", 1000) + "]";
    ErrorCollector errors;
    Doc x(indexedXrefStreamFile("[0 0 0]", index, ""));
    EXPECT_FALSE(x->isOk());
    EXPECT_TRUE(errors.contains("empty /W")) << errors.dump();
}

TEST(XRefStream, OverlappingSectionsAreCapped) {
    // A megabyte of free entries compresses to almost nothing; listed as the
    // same thousand numbers a thousand times they pass what the table holds.
    std::string data(1000 * 1000, '\0');
    // With widths [1 0 0] a row is a single byte, and a zero byte is a free entry. A thousand
    // ranges of a thousand entries use up exactly the million bytes, so the data does not run
    // short, and no number goes above 999, so the table stays small. Only the count of entries can
    // be the reason for refusal.
    std::string index = "[" + repeated("0 1000", 1000) + "]";
    ErrorCollector errors;
    Doc x(
        indexedXrefStreamFile("[1 0 0]", index, PdfWriter::deflate(data), "/Filter /FlateDecode"));
    EXPECT_FALSE(x->isOk());
    EXPECT_TRUE(errors.contains("Too many entries in a cross-reference stream")) << errors.dump();
}

//------------------------------------------------------------------------
// Prev chains and incremental updates
//------------------------------------------------------------------------

TEST(XRefChain, NewerSectionsWinAndOlderObjectsStayReachable) {
    // Each kind gets three sections. kept is only in the first, added only in the second and
    // changed in all three, so the fetches need the whole chain as well as the right order.
    for (PdfXrefKind kind : {PdfXrefKind::Table, PdfXrefKind::Stream, PdfXrefKind::Hybrid}) {
        PdfWriter w;
        w.xref().kind = kind;
        int catalog = w.addObject("<< /Type /Catalog >>");
        int kept = w.addObject("(kept)");
        int changed = w.addObject("(first version)");
        int deleted = w.addObject("(deleted later)");
        w.trailer().root = ref(catalog);
        w.beginUpdate();
        w.addObject(changed, 0, "(second version)");
        // The update lists the number as free with generation 1. Both generations must then give
        // null: the free entry hides the older one in the first section, whose object is still in
        // the file.
        w.addFree(deleted, 1);
        int added = w.addObject("(added)");
        w.beginUpdate();
        w.addObject(changed, 0, "(third version)");
        Doc doc(w.build());
        ASSERT_TRUE(doc->isOk());
        EXPECT_EQ(fetched(doc, kept), "str:kept");
        EXPECT_EQ(fetched(doc, changed), "str:third version");
        EXPECT_EQ(fetched(doc, deleted), "null");
        EXPECT_EQ(fetched(doc, deleted, 1), "null");
        EXPECT_EQ(fetched(doc, added), "str:added");
        EXPECT_EQ(doc->getRootNum(), catalog);
    }
}

TEST(XRefChain, UpdatedCompressedObjectIsTakenFromTheNewerSection) {
    PdfWriter w;
    w.xref().kind = PdfXrefKind::Stream;
    int catalog = w.addObject("<< >>");
    int os = w.addObjectStream();
    int member = w.addCompressed(os, "(packed)");
    w.trailer().root = ref(catalog);
    w.beginUpdate();
    // The kind is switched after beginUpdate, so the first section stays a stream and the second
    // becomes a classic table. The older packed copy is still in its object stream, and the newer
    // entry must hide it although the two are of different types.
    w.xref().kind = PdfXrefKind::Table;
    w.addObject(member, 0, "(rewritten)");
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(fetched(doc, member), "str:rewritten");
}

TEST(XRefChain, LoopsEndWithAWarningAndTheTableStaysUsable) {
    for (int variant = 0; variant < 2; ++variant) {
        PdfWriter w;
        int catalog = w.addObject("<< >>");
        // Keeps every section position at three digits.
        w.addRaw("%" + std::string(150, '-') + "\n");
        w.trailer().root = ref(catalog);
        w.beginUpdate();
        int newer = w.addObject("(newer)");
        w.build();
        if (variant == 0) {
            // The newest section names itself.
            w.trailer().prev = w.layout().xrefPos[1];
        } else {
            // The newest names the older one, which names the newest again.
            w.beginUpdate();
            w.addObject("(newest)");
            w.build();
            w.trailer().prev = w.layout().xrefPos[1];
        }
        // In both variants prev could only be set after a build had given the section positions.
        // This build writes the link that closes the loop, or half of it in the second variant.
        std::string file = w.build();
        if (variant == 1) {
            // Make the middle section point back at the newest: its /Prev
            // text is rewritten in place with a number of the same width.
            std::string from = "/Prev " + str(w.layout().xrefPos[0]);
            // The chain becomes newest, middle, newest. The search starts at the middle section's
            // position, and the new text must be as long as the old, or each offset behind it
            // would be wrong. That is what the three-digit positions are for.
            std::string to = "/Prev " + str(w.layout().xrefPos[2]);
            ASSERT_EQ(from.size(), to.size());
            size_t p = file.find(from, (size_t)w.layout().xrefPos[1]);
            ASSERT_NE(p, std::string::npos);
            file.replace(p, from.size(), to);
        }
        ErrorCollector errors;
        Doc doc(file);
        EXPECT_TRUE(doc->isOk()) << variant;
        EXPECT_TRUE(errors.contains(errSyntaxWarning, "Infinite loop in xref table"))
            << variant << "\n"
            << errors.dump();
        // In both variants the loop cuts off the oldest section, so the catalog's own entry is not
        // read. The object asked for is listed in a section that the chain does reach.
        EXPECT_EQ(fetched(doc, newer), "str:newer") << variant;
    }
}

TEST(XRefChain, TrailerWithoutRootIsRebuiltWithoutCountingAsRepaired) {
    PdfWriter w;
    int catalog = w.addObject("<< /Type /Catalog >>");
    w.trailer().root = ref(catalog);
    w.beginUpdate();
    int later = w.addObject("(later)");
    // The root is cleared after beginUpdate, so the newest trailer is the one that lacks it. The
    // catalog must still be found, although no repair was asked for, and isRepaired stays false.
    w.trailer().root = "";
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    EXPECT_FALSE(doc->isRepaired());
    EXPECT_EQ(doc->getRootNum(), catalog);
    EXPECT_EQ(fetched(doc, later), "str:later");
}

TEST(XRefChain, NoRootAnywhereIsDamaged) {
    PdfWriter w;
    w.addObject("<< >>");
    ErrorCollector errors;
    // With no /Root to recover, reading fails with an error code and a report, in contrast to the
    // test above, where only the newest trailer lacks it.
    Doc doc(w.build());
    EXPECT_FALSE(doc->isOk());
    EXPECT_EQ(doc->getErrorCode(), docErrDamaged);
    EXPECT_TRUE(errors.contains("Couldn't find trailer dictionary")) << errors.dump();
}

//------------------------------------------------------------------------
// fetch
//------------------------------------------------------------------------

TEST(XRefFetch, ObjectsThatCannotBeHadAreNull) {
    PdfWriter w;
    int catalog = w.addObject("<< >>");
    int five = w.addObject("(five)");
    int six = w.addObject("(six)");
    int empty = w.addObject("");
    w.trailer().root = ref(catalog);
    w.build();
    // Object 5's entry is pointed at the header of object 6, so the number found there does not
    // match the one asked for. The build before this line supplies the position.
    w.damage().entryOffsets[five] = w.layout().objectPos.at(six);
    ErrorCollector errors;
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    // The edges of the valid range come first: object 0 heads the free list, -1 lies below the
    // table and getNumObjects is the first number past its end. Then comes a real object with the
    // wrong generation. These give null with no report, as the count further down confirms.
    EXPECT_EQ(fetched(doc, 0), "null");
    EXPECT_EQ(fetched(doc, -1), "null");
    EXPECT_EQ(fetched(doc, doc->getNumObjects()), "null");
    EXPECT_EQ(fetched(doc, six, 1), "null");
    EXPECT_EQ(fetched(doc, six), "str:six");
    // "endobj" straight after "obj" is no object at all.
    EXPECT_EQ(fetched(doc, empty), "null");
    // Starting at the limit gives null even for an object that was fetched successfully just
    // above.
    EXPECT_EQ(fetched(doc.xref, six, 0, objectRecursionLimit), "null");
    EXPECT_EQ(errors.count(), 0) << errors.dump();
    // An entry leading to another object's header: the object is found where
    // the file holds it.
    EXPECT_EQ(fetched(doc, five), "str:five");
    EXPECT_EQ(errors.countContaining("not at its cross-reference offset"), 1) << errors.dump();
}

TEST(XRefFetch, CacheKeepsSixteenObjects) {
    // Object 1 reports a parse error each time it is really parsed.
    PdfWriter w;
    // The key 1 is not a name, so it is reported and skipped, and /A remains. The number of
    // reports is therefore the number of parses, which reveals a cache hit from outside.
    int noisy = w.addObject("<< 1 /A 2 >>");
    std::vector<int> others;
    for (int i = 0; i < 16; ++i) {
        others.push_back(w.addObject(str(i)));
    }
    w.trailer().root = ref(noisy);
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    // The collector starts only after the table is read, so anything reported while opening the
    // file is left out of the counts.
    ErrorCollector errors;
    const char *msg = "Dictionary key must be a name object";
    EXPECT_EQ(fetched(doc, noisy), "dict:/A");
    EXPECT_EQ(errors.countContaining(msg), 1);
    // The first object and fifteen others fill the sixteen places exactly, so fetching it again
    // must not parse it again.
    for (int i = 0; i < 15; ++i) {
        fetched(doc, others[i]);
    }
    EXPECT_EQ(fetched(doc, noisy), "dict:/A");
    EXPECT_EQ(errors.countContaining(msg), 1);
    // A hit moved it to the front: 15 more keep it, the 16th pushes it out.
    for (int i = 0; i < 15; ++i) {
        fetched(doc, others[i]);
    }
    fetched(doc, noisy);
    EXPECT_EQ(errors.countContaining(msg), 1);
    for (int i = 0; i < 16; ++i) {
        fetched(doc, others[i]);
    }
    fetched(doc, noisy);
    EXPECT_EQ(errors.countContaining(msg), 2);
}

TEST(XRefFetch, CopiesHandedOutAreIndependent) {
    PdfWriter w;
    int catalog = w.addObject("<< /Kids [1 2 3] >>");
    int s = w.addStream("", "abc");
    w.trailer().root = ref(catalog);
    Doc doc(w.build());
    Object a, b;
    doc->fetch(s, 0, &a, 0);
    doc->fetch(s, 0, &b, 0);
    ASSERT_TRUE(a.isStream() && b.isStream());
    // Two fetches of one number must give separate stream objects. Each has its own read position
    // and lifetime: reading and freeing the first leaves the second readable from its start.
    EXPECT_NE(a.getStream(), b.getStream());
    EXPECT_EQ(readStream(a.getStream()), "abc");
    a.free();
    EXPECT_EQ(readStream(b.getStream()), "abc");
    b.free();
}

TEST(XRefFetch, ChainsOfReferencesEndAtTheRecursionLimit) {
    // Stream k takes its /Length from stream k + 1: fetching the first one
    // nests one fetch per link, far past the limit.
    PdfWriter w;
    const int n = objectRecursionLimit + 100;
    std::vector<int> nums;
    for (int i = 0; i < n; ++i) {
        // The numbers are reserved before any stream is written, because stream i names stream i +
        // 1, which does not exist yet at that point.
        nums.push_back(w.reserve());
    }
    for (int i = 0; i < n; ++i) {
        PdfStreamOptions o;
        // The last stream keeps an ordinary length, so the chain does have an end. It just lies
        // 100 links beyond the limit.
        if (i + 1 < n) {
            o.lengthText = ref(nums[i + 1]);
        }
        w.addStream(nums[i], 0, "", "x", o);
    }
    w.trailer().root = ref(nums[0]);
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    Object obj;
    doc->fetch(nums[0], 0, &obj, 0);
    // Cutting the chain off costs only the length far down. The object asked for is still a
    // stream, and the nesting stays bounded.
    EXPECT_TRUE(obj.isStream());
    obj.free();
}

//------------------------------------------------------------------------
// object streams
//------------------------------------------------------------------------

TEST(XRefObjectStream, MembersOfPlainAndCompressedStreams) {
    for (bool flate : {false, true}) {
        PdfWriter w;
        w.xref().kind = PdfXrefKind::Stream;
        int catalog = w.addObject("<< >>");
        varntest::PdfObjectStreamOptions o;
        o.flate = flate;
        int os = w.addObjectStream(o);
        int a = w.addCompressed(os, "<< /Kind /First /Next " + ref(catalog) + " >>");
        int b = w.addCompressed(os, "[1 2 3]");
        int c = w.addCompressed(os, "42");
        w.trailer().root = ref(catalog);
        ErrorCollector errors;
        Doc doc(w.build());
        ASSERT_TRUE(doc->isOk());
        // The last member is fetched first, so the members must be reachable in any order from one
        // reading of the stream.
        EXPECT_EQ(fetched(doc, c), "int:42");
        EXPECT_EQ(fetched(doc, a), "dict:/Kind /Next");
        EXPECT_EQ(fetched(doc, b), "array:3");
        // The generation asked for is not compared for members.
        EXPECT_EQ(fetched(doc, b, 3), "array:3");
        // Members resolve their references through the table.
        Object dict, next;
        doc->fetch(a, 0, &dict, 0);
        dict.getDict()->lookup("Next", &next, 0);
        EXPECT_TRUE(next.isDict());
        next.free();
        dict.free();
        EXPECT_EQ(errors.count(), 0) << errors.dump();
    }
}

// A file with one hand-written object stream (object 10) whose members the
// xref stream lists as objects 11.. at indexes 0..; extra xref rows follow.
std::string objStmFile(const std::string &objStmDict, const std::string &objStmData, int nMembers,
                       const std::string &extraRows = "", int extraFirst = 0, int extraCount = 0) {
    PdfWriter pw = handLaid();
    pw.addObject(1, 0, "<< /Type /Catalog >>");
    pw.addStream(10, 0, "/Type /ObjStm " + objStmDict, objStmData);
    // Built once for the positions of objects 1 and 10. The xref stream is added after them as
    // object 5, so those positions do not move.
    pw.build();
    long long osPos = pw.layout().objectPos.at(10);
    int w[3] = {1, 4, 2};
    std::string rows = row(0, 0, 65535, w) + row(1, pw.layout().objectPos.at(1), 0, w);
    // Two ranges are listed: objects 0 and 1, then object 10 with its members. For two members
    // this is "0 2 10 3", covering 0, 1, 10, 11 and 12. The rows must follow in the same order,
    // since they carry no numbers of their own.
    std::string index = "0 2 10 " + str(nMembers + 1);
    rows += row(1, osPos, 0, w);
    for (int i = 0; i < nMembers; ++i) {
        // A type 2 row gives the number of the object stream and then the index in it, in place of
        // an offset and a generation.
        rows += row(2, 10, i, w);
    }
    if (extraCount > 0) {
        index += " " + str(extraFirst) + " " + str(extraCount);
        rows += extraRows;
    }
    // /Size leaves 100 numbers free above the members. With one member it is 112, so object 50 is
    // inside the table and 100000 is outside.
    return onlyXrefStream(pw, 5,
                          "/Type /XRef /Root 1 0 R /Size " + str(11 + nMembers + 100) +
                              " /W [1 4 2] /Index [" + index + "]",
                          rows);
}

TEST(XRefObjectStream, BrokenHeadersMakeEveryMemberNull) {
    struct {
        const char *what;
        std::string dict;
        std::string data;
        const char *report;
    } cases[] = {
        {"decreasing offsets", "/N 2 /First 9", "11 5 12 4 (a) (b)", nullptr},
        {"too many members", "/N 1000001 /First 9", "11 0 12 4 (a) (b)",
         "Too many objects in an object stream"},
        {"N not positive", "/N 0 /First 9", "11 0 12 4 (a) (b)", nullptr},
        {"First negative", "/N 2 /First -1", "11 0 12 4 (a) (b)", nullptr},
        {"header too short for N", "/N 900000 /First 10", "11 0 12 4 (a) (b)", nullptr},
        {"name in the header", "/N 2 /First 9", "11 0 /X 4 (a) (b)", nullptr},
        {"negative object number", "/N 2 /First 10", "-11 0 12 4 (a) (b)", nullptr},
    };
    // Each header has a single fault. The pair for object 11 may be correct, as in the case with a
    // name in the header, yet both members must be null: a header is accepted whole or not at all.
    // The file itself still opens, because the table is sound.
    for (auto &c : cases) {
        ErrorCollector errors;
        Doc doc(objStmFile(c.dict, c.data, 2));
        ASSERT_TRUE(doc->isOk()) << c.what;
        EXPECT_EQ(fetched(doc, 11), "null") << c.what;
        EXPECT_EQ(fetched(doc, 12), "null") << c.what;
        if (c.report) {
            EXPECT_TRUE(errors.contains(c.report)) << c.what << "\n" << errors.dump();
        }
    }
    // The same members with a sound header.
    Doc good(objStmFile("/N 2 /First 9", "11 0 12 4 (a) (b)", 2));
    EXPECT_EQ(fetched(good, 11), "str:a");
    EXPECT_EQ(fetched(good, 12), "str:b");
}

TEST(XRefObjectStream, MemberMustCarryTheNumberAskedFor) {
    // Index 1 holds object 13, but the table says 12 lives there.
    Doc doc(objStmFile("/N 2 /First 10", "11 0 13 4 (a) (b)", 2));
    EXPECT_EQ(fetched(doc, 11), "str:a");
    // The index in the table is not enough: the number in the stream's header must agree too, or
    // "b" would be returned under the wrong number.
    EXPECT_EQ(fetched(doc, 12), "null");
}

TEST(XRefObjectStream, CompressedObjectStreamIsInvalid) {
    // Object 50 claims to live in stream 11, itself a compressed member.
    int w[3] = {1, 4, 2};
    ErrorCollector errors;
    Doc doc(objStmFile("/N 1 /First 5", "11 0 (a)", 1, row(2, 11, 0, w), 50, 1));
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(fetched(doc, 50), "null");
    EXPECT_TRUE(errors.contains(errSyntaxError, "Invalid object stream")) << errors.dump();
    // The collector is emptied so that the second check cannot be satisfied by the first file's
    // report.
    errors.clear();
    // A stream number outside the table is just as invalid.
    Doc outside(objStmFile("/N 1 /First 5", "11 0 (a)", 1, row(2, 100000, 0, w), 50, 1));
    EXPECT_EQ(fetched(outside, 50), "null");
    EXPECT_TRUE(errors.contains("Invalid object stream"));
}

TEST(XRefObjectStream, LengthNamingItsOwnMemberEndsQuietly) {
    // The object stream's /Length is member 12 of the same stream: reading it
    // needs the object stream being read, a cycle that is cut at once.
    PdfWriter pw = handLaid();
    pw.addObject(1, 0, "<< /Type /Catalog >>");
    varntest::PdfStreamOptions selfLength;
    selfLength.lengthText = "12 0 R";
    // The header is 10 characters, so offset 0 gives "(a)" and offset 4 gives 99. The real data is
    // 16 bytes long, so even the value that the cycle would yield is not the true length.
    pw.addStream(10, 0, "/Type /ObjStm /N 2 /First 10", "11 0 12 4 (a) 99", selfLength);
    pw.build();
    const std::map<int, long long> pos = pw.layout().objectPos;
    int w[3] = {1, 4, 2};
    std::string rows = row(0, 0, 65535, w) + row(1, pos.at(1), 0, w) + row(1, pos.at(10), 0, w) +
                       row(2, 10, 0, w) + row(2, 10, 1, w);
    std::string file = onlyXrefStream(
        pw, 5, "/Type /XRef /Root 1 0 R /Size 13 /W [1 4 2] /Index [0 2 10 3]", rows);
    ErrorCollector errors;
    Doc doc(file);
    ASSERT_TRUE(doc->isOk());
    // The length cannot be had, yet member 11 must still be readable: a failed /Length must not
    // lose the stream.
    EXPECT_EQ(fetched(doc, 11), "str:a");
}

TEST(XRefObjectStream, DamagedStreamIsDecodedOnceForAllItsMembers) {
    // Twenty members in a stream whose header cannot hold twenty pairs.
    PdfWriter pw = handLaid();
    pw.addObject(1, 0, "<< /Type /Catalog >>");
    // The pair, the string and two blanks fill the 10 bytes before /First, far too few for twenty
    // pairs. The 4000 blanks behind them make each extra decoding visible in the byte count.
    std::string data = "11 0 (a)  " + std::string(4000, ' ');
    pw.addStream(10, 0, "/Type /ObjStm /N 20 /First 10", data);
    pw.build();
    const std::map<int, long long> pos = pw.layout().objectPos;
    int w[3] = {1, 4, 2};
    std::string rows = row(0, 0, 65535, w) + row(1, pos.at(1), 0, w) + row(1, pos.at(10), 0, w);
    for (int m = 0; m < 20; ++m) {
        rows += row(2, 10, m, w);
    }
    std::string file = onlyXrefStream(
        pw, 5, "/Type /XRef /Root 1 0 R /Size 31 /W [1 4 2] /Index [0 2 10 21]", rows);
    ErrorCollector errors;
    Doc doc(file);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(fetched(doc, 11), "null");
    // The counter is read after one failed fetch. Sixty more fetches of the same twenty members
    // must not raise it, so the failure itself has to be remembered. Otherwise each request would
    // decode the damaged stream again.
    long long once = doc.xref->getObjStrDecodedBytes();
    EXPECT_GT(once, 0);
    EXPECT_LE(once, (long long)data.size());
    for (int round = 0; round < 3; ++round) {
        for (int num = 11; num <= 30; ++num) {
            EXPECT_EQ(fetched(doc, num), "null") << num;
        }
    }
    EXPECT_EQ(doc.xref->getObjStrDecodedBytes(), once);
}

// Object m of object stream k in manyObjectStreams.
int member(int k, int m, int perStream = 4) {
    // The numbers do not collide as long as m is below perStream. With four per stream, member(1,
    // 0) is 2004. The streams are numbered from 1000, so there can be no more than 1000 of them.
    // Callers must pass the perStream that the file was built with.
    return 2000 + perStream * k + m;
}

// A file with n object streams (objects 1000 + k), each holding members
// member(k, 0) .. member(k, perStream - 1) (the first one followed by
// padding, which stays cached because later members follow it).  Stream 0's dictionary has a bad
// key, so each time it is really parsed one "Dictionary key must be a name object" arrives.
std::string manyObjectStreams(int n, int perStream = 4, const std::string &padding = "") {
    PdfWriter w;
    w.xref().kind = PdfXrefKind::Stream;
    int catalog = w.addObject("<< >>");
    for (int k = 0; k < n; ++k) {
        varntest::PdfObjectStreamOptions o;
        // Streams are compressed only when there is padding, which keeps a file with large decoded
        // data small on disk.
        o.flate = !padding.empty();
        if (k == 0) {
            o.extraDict = "1 /Bad 2";
        }
        int os = w.addObjectStream(1000 + k, o);
        for (int m = 0; m < perStream; ++m) {
            w.addCompressed(os, member(k, m, perStream), str(m) + (m == 0 ? padding : ""));
        }
    }
    w.trailer().root = ref(catalog);
    return w.build();
}

const char *const badKey = "Dictionary key must be a name object";

TEST(XRefObjectStream, CacheDropsTheLeastRecentlyUsedStreamBeyond128) {
    Doc doc(manyObjectStreams(130));
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    // This loads stream 0 and gives its one report. Later fetches ask for its other members, so
    // that an answer cannot come from the object cache holding this one.
    EXPECT_EQ(fetched(doc, member(0, 0)), "int:0");
    EXPECT_EQ(errors.countContaining(badKey), 1);
    // 127 other streams: stream 0 stays cached (the object cache has long
    // forgotten its stream object, so a new parse would show).
    for (int k = 1; k < 128; ++k) {
        fetched(doc, member(k, 0));
    }
    // This hit also makes stream 0 the most recently used, which is why all the others have to be
    // used again before it can be dropped.
    EXPECT_EQ(fetched(doc, member(0, 1)), "int:1");
    EXPECT_EQ(errors.countContaining(badKey), 1);
    // Using the 127 again and then a 129th stream pushes stream 0 out.
    for (int k = 1; k < 129; ++k) {
        fetched(doc, member(k, 1));
    }
    EXPECT_EQ(fetched(doc, member(0, 2)), "int:2");
    EXPECT_EQ(errors.countContaining(badKey), 2);
}

TEST(XRefObjectStream, StreamsUnusedFor1000LookupsAgeOut) {
    // Cycling through the 28 members of streams 1..7 misses the object
    // cache every time, so each fetch is one object-stream lookup.
    Doc doc(manyObjectStreams(8));
    ErrorCollector errors;
    auto lookups = [&](int n) {
        // i / 4 % 7 picks the stream and i % 4 the member. Calls 0 to 3 read stream 1, calls 4 to
        // 7 read stream 2, and call 28 is back at the start. Eight streams are far fewer than 128,
        // so only age can remove stream 0.
        for (int i = 0; i < n; ++i) {
            fetched(doc, member(1 + (i / 4) % 7, i % 4));
        }
    };
    fetched(doc, member(0, 0));
    // 900 lookups stay below the limit, and the fetch after them renews stream 0. The next 1100
    // therefore count from there and pass the limit by themselves.
    lookups(900);
    fetched(doc, member(0, 1));
    EXPECT_EQ(errors.countContaining(badKey), 1);
    lookups(1100);
    fetched(doc, member(0, 2));
    EXPECT_EQ(errors.countContaining(badKey), 2);
}

TEST(XRefObjectStream, CachedStreamsStayWithinTheMemoryBudget) {
    // Three streams of 24 MB each (padding after the last member): all
    // three together are more than the cache may keep.
    const int per = 20;
    std::string padding(24 * 1024 * 1024, ' ');
    // The two assertions tie the test to the budget: two streams must fit, at 48 MB, and three
    // must not, at 72 MB. If the budget changes beyond these bounds, the padding has to change
    // with it.
    ASSERT_GT(3 * (long long)padding.size(), objStrCacheBudget);
    ASSERT_LT(2 * (long long)padding.size(), objStrCacheBudget);
    Doc doc(manyObjectStreams(3, per, padding));
    ASSERT_TRUE(doc->isOk());
    ErrorCollector errors;
    EXPECT_EQ(fetched(doc, member(0, 0, per)), "int:0");
    EXPECT_EQ(fetched(doc, member(1, 0, per)), "int:0");
    // Push stream 0's stream object out of the object cache.
    for (int m = 1; m < 18; ++m) {
        fetched(doc, member(1, m, per));
    }
    // No new report means that stream 0 was still held beside stream 1. The fetch also renews it,
    // which decides what is evicted next.
    EXPECT_EQ(fetched(doc, member(0, 1, per)), "int:1");
    EXPECT_EQ(errors.countContaining(badKey), 1);
    // The third stream does not fit beside the other two: the least
    // recently used one, stream 1, goes.  Stream 0 stays.
    EXPECT_EQ(fetched(doc, member(2, 0, per)), "int:0");
    // Seventeen more objects push stream 0's entries out of the object cache again, so the next
    // fetch has to rely on the object-stream cache.
    for (int m = 1; m < 18; ++m) {
        fetched(doc, member(2, m, per));
    }
    EXPECT_EQ(fetched(doc, member(0, 2, per)), "int:2");
    EXPECT_EQ(errors.countContaining(badKey), 1);
    // Stream 2 is now the least recently used: reloading stream 1's big
    // member evicts stream 2's data, whose small members stay parsed.
    for (int m = 0; m < 18; ++m) {
        fetched(doc, member(1, m, per));
    }
    EXPECT_EQ(errors.countContaining(badKey), 1);
    // These values must come from the members already parsed, after the decoded data behind them
    // has been given up.
    for (int m = 2; m < 18; ++m) {
        EXPECT_EQ(fetched(doc, member(2, m, per)), "int:" + str(m));
    }
    EXPECT_EQ(errors.countContaining(badKey), 1);
    // Reloading stream 2's big member evicts stream 0's data.
    EXPECT_EQ(fetched(doc, member(2, 0, per)), "int:0");
    EXPECT_EQ(fetched(doc, member(0, 0, per)), "int:0");
    // Only now does stream 0 have to be read again for its big member, which brings the second
    // report.
    EXPECT_EQ(errors.countContaining(badKey), 2);
}

//------------------------------------------------------------------------
// encryption state
//------------------------------------------------------------------------

TEST(XRefEncryption, UnencryptedDocumentsAllowEverything) {
    Doc doc(PdfWriter::simpleDocument(1));
    ASSERT_TRUE(doc->isOk());
    for (int ignore : {0, 1}) {
        EXPECT_TRUE(doc->okToPrint(ignore));
        EXPECT_TRUE(doc->okToChange(ignore));
        EXPECT_TRUE(doc->okToCopy(ignore));
        EXPECT_TRUE(doc->okToAddNotes(ignore));
    }
    // The outputs start at values that the call would not leave there by chance. When there is no
    // encryption it returns false and must leave them untouched.
    int p = -1, owner = -1, len = -1, v = -1;
    CryptAlgorithm alg = cryptAES256;
    EXPECT_FALSE(doc->getEncryption(&p, &owner, &len, &v, &alg));
    EXPECT_EQ(p, -1);
    EXPECT_EQ(alg, cryptAES256);
}

TEST(XRefEncryption, PermissionBitsAndTheOwnerPassword) {
    Doc doc(PdfWriter::simpleDocument(1));
    unsigned char key[40] = {1, 2, 3};
    // 0xfffc with bit 0x10 cleared is 0xffec, which takes away copying and leaves printing,
    // changing and adding notes.
    int perms = 0xfffc & ~0x10;
    doc->setEncryption(perms, false, key, 40, 4, cryptAES128);
    EXPECT_TRUE(doc->okToPrint(0));
    EXPECT_TRUE(doc->okToChange(0));
    EXPECT_FALSE(doc->okToCopy(0));
    EXPECT_TRUE(doc->okToAddNotes(0));
    int p, owner, len, v;
    CryptAlgorithm alg;
    ASSERT_TRUE(doc->getEncryption(&p, &owner, &len, &v, &alg));
    EXPECT_EQ(p, perms);
    EXPECT_EQ(owner, 0);
    // A key length of 40 is passed but 32 is reported: the length is capped, while the array
    // really holds 40 bytes.
    EXPECT_EQ(len, 32);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(alg, cryptAES128);

    // A second call replaces the first state entirely. No permission bit is set now, so access
    // depends on the owner flag alone: an argument of 0 honours it and allows everything, and 1
    // ignores it and refuses everything.
    doc->setEncryption(0, true, key, 16, 2, cryptRC4);
    EXPECT_TRUE(doc->okToCopy(0));
    EXPECT_TRUE(doc->okToPrint(0));
    EXPECT_FALSE(doc->okToCopy(1));
    EXPECT_FALSE(doc->okToPrint(1));
    EXPECT_FALSE(doc->okToChange(1));
    EXPECT_FALSE(doc->okToAddNotes(1));
}

// RC4 is its own inverse: the decrypting stream also encrypts.
std::string rc4(const std::string &plain, const unsigned char *key, int keyLen, int num, int gen) {
    // The memory stream gets a null object in place of a dictionary. It reads the bytes of plain
    // directly, so plain must outlive the reading, which it does because the result is complete
    // before the return.
    Object noDict;
    noDict.initNull();
    DecryptStream s(
        new MemStream(const_cast<char *>(plain.data()), 0, (unsigned int)plain.size(), &noDict),
        key, cryptRC4, keyLen, num, gen);
    return readStream(&s);
}

std::string hex(const std::string &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays between 0 and 15. A negative char would
    // index before the array. Byte 0x1f becomes "1f".
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TEST(XRefEncryption, FetchDecryptsStringsAndStreamsWithTheObjectKey) {
    // Only the first 5 bytes are used, as the key length passed below says. The rest of the array
    // is padding.
    unsigned char key[16] = {0x11, 0x22, 0x33, 0x44, 0x55};
    PdfWriter w;
    int catalog = w.addObject("<< >>");
    // The numbers are reserved first because the object number is part of the key for each object:
    // the content cannot be encrypted until its number is known.
    int s = w.reserve();
    int t = w.reserve();
    // The cipher text goes in as a hex string, since raw bytes could include parentheses or
    // backslashes that would change how the string is parsed.
    w.addObject(s, 0, "<" + hex(rc4("secret", key, 5, s, 0)) + ">");
    w.addStream(t, 0, "", rc4("stream secret", key, 5, t, 0));
    w.trailer().root = ref(catalog);
    Doc doc(w.build());
    ASSERT_TRUE(doc->isOk());
    // Fetched before the key is known: the raw bytes, which must not stay
    // cached once the key arrives.
    EXPECT_NE(fetched(doc, s), "str:secret");
    // From here on the same number must give the plain text, so a copy cached by the fetch above
    // has to be dropped. The stream has not been fetched before and checks decryption on its own.
    doc->setEncryption(0xfffc, false, key, 5, 1, cryptRC4);
    EXPECT_EQ(fetched(doc, s), "str:secret");
    EXPECT_EQ(fetched(doc, t), "stream:stream secret");
}

}  // namespace
