// Rebuilding the table of a damaged file by scanning it.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "pdf/Page.h"
#include "pdf/PDFDoc.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::PdfStreamOptions;
using varntest::PdfWriter;
using varntest::PdfXrefKind;
using varntest::ref;

namespace {

// A file, the memory stream over it (starting at windowStart) and the
// table read from it.
class Doc : public varntest::MemXRef {
  public:
    // With repair false the table is read normally, with true it is rebuilt by the scan; the
    // outcome is in isOk(), so tests assert that before they fetch.
    Doc(const std::string &fileA, int repair, unsigned int windowStart = 0)
        : MemXRef(fileA, repair, windowStart) {}

    // The object as "int:5", "str:text", "dict", "stream:data" or "null".
    std::string get(int num, int gen = 0) {
        // A missing object and one whose generation does not match both come back as "null", so
        // tests can compare strings without looking at entries. Types without a form of their own
        // give their type name.
        Object obj;
        xref->fetch(num, gen, &obj, 0);
        std::string s;
        if (obj.isInteger()) {
            s = "int:" + std::to_string(obj.getInteger());
        } else if (obj.isString()) {
            s = "str:" +
                std::string(obj.getString()->getChars(), (size_t)obj.getString()->getLength());
        } else if (obj.isDict()) {
            s = "dict";
        } else if (obj.isStream()) {
            s = "stream:" + varntest::readStream(obj.getStream());
        } else if (obj.isNull()) {
            s = "null";
        } else {
            s = obj.getTypeName();
        }
        // The text has been copied into s by now, so it outlives the object.
        obj.free();
        return s;
    }
};

//------------------------------------------------------------------------
// damaged files made by the writer
//------------------------------------------------------------------------

struct DamageCase {
    // One way to spoil a file. The label only serves failure messages, and kind is set before the
    // objects are added, since it decides whether the file gets a plain table or a cross-reference
    // stream.
    const char *what;
    PdfXrefKind kind;
    // Applied after a first build, so positions are known.
    std::function<void(PdfWriter &)> damage;
};

// Damage after which the normal read finds no usable table.
const DamageCase tableLost[] = {
    {"wrong startxref", PdfXrefKind::Table, [](PdfWriter &w) { w.damage().startxref = 42; }},
    {"startxref past the end", PdfXrefKind::Table,
     [](PdfWriter &w) { w.damage().startxref = 999999999; }},
    {"wrong startxref, xref stream", PdfXrefKind::Stream,
     [](PdfWriter &w) { w.damage().startxref = 42; }},
    {"no startxref", PdfXrefKind::Table, [](PdfWriter &w) { w.damage().omitStartxref = true; }},
    {"no xref table", PdfXrefKind::Table, [](PdfWriter &w) { w.xref().omitTable = true; }},
    {"truncated inside the table", PdfXrefKind::Table,
     [](PdfWriter &w) { w.damage().truncateAt = w.layout().xrefPos[0] + 30; }},
};

// Damage the normal read does not notice until an object is fetched.
const DamageCase offsetsWrong[] = {
    {"wrong offsets", PdfXrefKind::Table,
     [](PdfWriter &w) {
         // Neither offset leads to the object's start: one lies 7 bytes beyond it, the other is
         // byte 5, near the top of the file.
         w.damage().entryOffsets[2] = w.layout().objectPos.at(2) + 7;
         w.damage().entryOffsets[3] = 5;
     }},
    {"wrong offsets, xref stream", PdfXrefKind::Stream,
     [](PdfWriter &w) { w.damage().entryOffsets[3] = w.layout().objectPos.at(3) - 3; }},
};

// Objects 1 (the catalog), 2 (a string) and 3 (a stream) with the damage done.
std::string damagedFile(const DamageCase &c) {
    PdfWriter w;
    w.xref().kind = c.kind;
    w.addObject(1, 0, "<< /Type /Catalog >>");
    w.addObject(2, 0, "(two)");
    w.addStream(3, 0, "", "three");
    w.trailer().root = ref(1);
    // The stream kind needs no extra trailer: its only case in tableLost spoils startxref, so the
    // cross-reference stream itself remains and names the root.
    if (c.kind == PdfXrefKind::Table) {
        // A trailer the scan can find even when the table is cut off.
        w.addRaw("trailer\n<< /Root " + ref(1) + " >>\n");
    }
    // The first build exists only to fill layout(), which the damage functions read for object and
    // table positions. The second build writes the file again with the damage applied.
    w.build();
    c.damage(w);
    return w.build();
}

TEST(XRefRepair, DamageThatLosesTheTableIsReportedDamaged) {
    for (const DamageCase &c : tableLost) {
        // The collector has to exist before the Doc, because the table is read, and errors are
        // reported, inside the constructor.
        ErrorCollector errors;
        Doc normal(damagedFile(c), false);
        EXPECT_FALSE(normal->isOk()) << c.what;
        EXPECT_EQ(normal->getErrorCode(), docErrDamaged) << c.what;
    }
}

// Part of the message the reader reports for a misplaced object. Several tests count it, so
// rewording the message means changing it here too.
const char *kMisplaced = "not at its cross-reference offset";

TEST(XRefRepair, WrongOffsetsAreFoundWhereTheFileHoldsTheObjects) {
    for (const DamageCase &c : offsetsWrong) {
        ErrorCollector errors;
        Doc normal(damagedFile(c), false);
        ASSERT_TRUE(normal->isOk()) << c.what;
        // Objects are located one by one as they are fetched; the table as a whole is not rebuilt.
        EXPECT_FALSE(normal->isRepaired()) << c.what;
        EXPECT_EQ(normal.get(2), "str:two") << c.what;
        // No line end follows the data here, unlike after a reconstruction, where the same stream
        // reads as "three\n": the normal read still goes by the stream's length.
        EXPECT_EQ(normal.get(3), "stream:three") << c.what;
        EXPECT_GE(errors.countContaining(kMisplaced), 1) << c.what << errors.dump();
    }
}

// Every entry of the table a few bytes off, as a tool that rewrote the file
// without updating the table leaves it: each object is still found, and the
// reports stop after the first ten.
TEST(XRefRepair, EveryOffsetWrong) {
    PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog >>");
    const int n = 30;
    for (int i = 2; i <= n; ++i) {
        w.addObject(i, 0, "(obj" + std::to_string(i) + ")");
    }
    w.trailer().root = ref(1);
    w.build();
    for (int i = 1; i <= n; ++i) {
        // Odd numbers point 3 bytes past the object and even ones 2 bytes before it, so the search
        // has to cope with errors in both directions.
        w.damage().entryOffsets[i] = w.layout().objectPos.at(i) + (i % 2 ? 3 : -2);
    }
    ErrorCollector errors;
    Doc doc(w.build(), false);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_EQ(doc.get(1), "dict");
    for (int i = 2; i <= n; ++i) {
        EXPECT_EQ(doc.get(i), "str:obj" + std::to_string(i));
    }
    // Counted once all 30 misplaced objects have been fetched: ten reports, then a single notice
    // that further ones are left out.
    EXPECT_EQ(errors.countContaining(kMisplaced), 10) << errors.dump();
    EXPECT_EQ(errors.countContaining("not reported"), 1) << errors.dump();
    // An object the file does not hold anywhere stays lost.
    EXPECT_EQ(doc.get(n, 1), "null");
}

// An update's newer copy of an object is the one found.
TEST(XRefRepair, WrongOffsetFindsTheNewestCopy) {
    PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog >>");
    w.addObject(2, 0, "(old)");
    w.trailer().root = ref(1);
    w.beginUpdate();
    w.addObject(2, 0, "(new)");
    w.build();
    // The file holds two objects numbered 2 with generation 0, so number and generation cannot
    // tell them apart; only the position in the file can.
    w.damage().entryOffsets[2] = w.layout().objectPos.at(2) + 1;
    ErrorCollector errors;
    Doc doc(w.build(), false);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_EQ(doc.get(2), "str:new");
}

// An object stream whose own entry is off still gives its members.
TEST(XRefRepair, WrongOffsetOfAnObjectStream) {
    PdfWriter w;
    w.xref().kind = PdfXrefKind::Stream;
    w.addObject(1, 0, "<< /Type /Catalog >>");
    int os = w.addObjectStream();
    int member = w.addCompressed(os, "(inside)");
    w.trailer().root = ref(1);
    w.build();
    // A compressed member has no file offset of its own, only its stream's number and its index
    // there. Fetching it therefore goes through this spoiled entry, and the one report expected
    // below is for the stream.
    w.damage().entryOffsets[os] = w.layout().objectPos.at(os) + 4;
    ErrorCollector errors;
    Doc doc(w.build(), false);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_EQ(doc.get(member), "str:inside");
    EXPECT_EQ(errors.countContaining(kMisplaced), 1) << errors.dump();
}

// A real file whose page object's entry was moved into the object.
TEST(XRefRepair, PageObjectOffsetShiftedFinding) {
    std::string path = varntest::findingsDir() + "/page-offset-shifted.pdf";
    std::string file;
    // GTEST_SKIP leaves the test at once, so the code below can count on file being filled.
    if (!varntest::readFile(path, &file)) {
        GTEST_SKIP() << "shared finding not found: " << path;
    }
    ErrorCollector errors;
    // Opened as a whole document and not just a table, so that the misplaced object is reached the
    // usual way, through the catalog and the page tree, and its contents have to resolve as well.
    MemDoc doc(file);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    ASSERT_EQ(doc->getNumPages(), 1);
    Page *page = doc.page(1);
    ASSERT_NE(page, nullptr);
    Object contents;
    EXPECT_FALSE(page->getContents(&contents)->isNull());
    contents.free();
    EXPECT_FALSE(errors.contains("could not be read")) << errors.dump();
    EXPECT_EQ(errors.countContaining(kMisplaced), 1) << errors.dump();
}

TEST(XRefRepair, DamagedFilesOpenThroughReconstruction) {
    // Both groups go through the scan and must end alike, with root 1 and the same three objects:
    // wrong offsets, which the normal read only notices on a fetch, must not mislead the
    // reconstruction either.
    std::vector<DamageCase> cases(std::begin(tableLost), std::end(tableLost));
    cases.insert(cases.end(), std::begin(offsetsWrong), std::end(offsetsWrong));
    for (const DamageCase &c : cases) {
        ErrorCollector errors;
        Doc doc(damagedFile(c), true);
        ASSERT_TRUE(doc->isOk()) << c.what << "\n" << errors.dump();
        EXPECT_TRUE(doc->isRepaired()) << c.what;
        EXPECT_EQ(doc->getRootNum(), 1) << c.what;
        EXPECT_EQ(doc.get(1), "dict") << c.what;
        EXPECT_EQ(doc.get(2), "str:two") << c.what;
        // The recorded "endstream" ends the data, line end included.
        EXPECT_EQ(doc.get(3), "stream:three\n") << c.what;
        EXPECT_TRUE(doc->getTrailerDict()->isDict()) << c.what;
    }
}

TEST(XRefRepair, TruncatedUpdateFallsBackToTheEarlierTrailer) {
    PdfWriter w;
    int catalog = w.addObject("<< /Type /Catalog >>");
    int old = w.addObject("(old)");
    w.trailer().root = ref(catalog);
    w.beginUpdate();
    w.addObject(old, 0, "(new, but cut off)");
    w.build();
    // The cut falls inside the newer copy, ahead of the update's own table and trailer. The
    // trailer left is that of the first section, and it names the same catalog. What object old
    // then holds is not checked.
    w.damage().truncateAt = w.layout().objectPos.at(old) + 12;
    ErrorCollector errors;
    Doc doc(w.build(), true);
    ASSERT_TRUE(doc->isOk()) << errors.dump();
    EXPECT_EQ(doc->getRootNum(), catalog);
    EXPECT_EQ(doc.get(catalog), "dict");
}

TEST(XRefRepair, JunkBeforeTheHeader) {
    PdfWriter w;
    int catalog = w.addObject("<< /Type /Catalog >>");
    int two = w.addObject("(two)");
    w.trailer().root = ref(catalog);
    w.damage().junkBeforeHeader = "some junk a mail gateway added\n";
    // Recorded offsets leave out the junk, which is 31 bytes long: an object at byte 131 of the
    // file is recorded at 100.
    w.damage().offsetsFromHeader = true;
    std::string file = w.build();
    unsigned int header = (unsigned int)w.layout().headerPos;

    // Offsets count from the header: a window starting there reads normally.
    Doc windowed(file, false, header);
    ASSERT_TRUE(windowed->isOk());
    EXPECT_EQ(windowed.get(two), "str:two");
    Doc windowedRepair(file, true, header);
    ASSERT_TRUE(windowedRepair->isOk());
    EXPECT_EQ(windowedRepair.get(two), "str:two");

    // Without the window the offsets are wrong, and the scan puts it right.
    Doc repaired(file, true);
    ASSERT_TRUE(repaired->isOk());
    EXPECT_EQ(repaired.get(two), "str:two");
}

TEST(XRefRepair, ObjectStreamsAndXRefStreamsAreOpened) {
    PdfWriter w;
    w.xref().kind = PdfXrefKind::Stream;
    int catalog = w.addObject("<< /Type /Catalog >>");
    int os = w.addObjectStream();
    int a = w.addCompressed(os, "(packed a)");
    int b = w.addCompressed(os, "<< /B 1 >>");
    w.trailer().root = ref(catalog);
    // Only the pointer is spoiled. The cross-reference stream is still in the file as an object,
    // where the scan can come across it.
    w.damage().startxref = 17;
    Doc doc(w.build(), true);
    ASSERT_TRUE(doc->isOk());
    // The trailer came from the cross-reference stream.
    EXPECT_EQ(doc->getRootNum(), catalog);
    EXPECT_EQ(doc.get(a), "str:packed a");
    EXPECT_EQ(doc.get(b), "dict");
    // Members are entered by way of their stream, not given offsets of their own.
    EXPECT_EQ(doc->getEntry(a)->type, xrefEntryCompressed);
}

TEST(XRefRepair, ObjectStreamMembersWithoutAnyXRef) {
    PdfWriter w;
    w.xref().kind = PdfXrefKind::Stream;
    w.xref().omitTable = true;
    int catalog = w.addObject("<< /Type /Catalog >>");
    varntest::PdfObjectStreamOptions o;
    // The member numbers are inside the compressed data, and no table lists them, so the scan has
    // to inflate the stream to learn that the object exists. The root comes from the raw trailer
    // added below.
    o.flate = true;
    int os = w.addObjectStream(o);
    int a = w.addCompressed(os, "(packed)");
    w.addRaw("trailer\n<< /Root " + ref(catalog) + " >>\n");
    Doc doc(w.build(), true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc.get(a), "str:packed");
}

//------------------------------------------------------------------------
// the scan, on hand-made text
//------------------------------------------------------------------------

const std::string head = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";

TEST(XRefScan, ObjectHeadersAreRecognisedOnlyInTheStrictForm) {
    // Object 12 shows that a leading space is accepted, and 14 that tabs, form feeds and repeated
    // spaces may separate the parts. A line break after the number (13) or a letter glued to its
    // front (15) disqualifies the header.
    std::string text = head +
                       " 12 0 obj (twelve) endobj\n"
                       "13\n0 obj (thirteen) endobj\n"
                       "1234567890 0 obj (ten digits) endobj\n"
                       "14\t\f 0  obj (tabs) endobj\n"
                       "x15 0 obj (glued) endobj\n"
                       "trailer << /Root 1 0 R >>\n";
    Doc doc(text, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc.get(12), "str:twelve");
    EXPECT_EQ(doc.get(13), "null");
    EXPECT_EQ(doc.get(14), "str:tabs");
    EXPECT_EQ(doc.get(15), "null");
    // Had the ten-digit number been taken for a header, the highest object number would show it.
    EXPECT_LT(doc->getMaxObjNum(), 100);
}

TEST(XRefScan, LaterCopiesWinUnlessTheirGenerationIsLower) {
    // Both rules are at work: the two copies of 7 share a generation, so the later one wins, while
    // the later copy of 8 has generation 0 and cannot displace generation 1.
    std::string text = head +
                       "7 0 obj (first seven) endobj\n"
                       "8 1 obj (eight gen 1) endobj\n"
                       "7 0 obj (second seven) endobj\n"
                       "8 0 obj (eight gen 0) endobj\n"
                       "trailer << /Root 1 0 R >>\n";
    Doc doc(text, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc.get(7), "str:second seven");
    EXPECT_EQ(doc.get(8, 1), "str:eight gen 1");
    EXPECT_EQ(doc.get(8, 0), "null");
}

TEST(XRefScan, TableGrowsToTheNextMultipleOf256) {
    Doc doc("%PDF-1.4\n300 0 obj << >> endobj\ntrailer << /Root 300 0 R >>\n", true);
    ASSERT_TRUE(doc->isOk());
    // The number of objects is the size of the table, not a count of what was found: 300 does not
    // fit in 256 entries, so there are 2 * 256 = 512. The highest number in use stays 300.
    EXPECT_EQ(doc->getNumObjects(), 512);
    EXPECT_EQ(doc->getMaxObjNum(), 300);
}

TEST(XRefScan, TrailersCountOnlyAtTheStartOfALine) {
    // The last valid trailer wins, so accepting either of the two later look-alikes would make the
    // root 5. Object 5 exists so that such a mistake is not hidden by the root being unknown.
    std::string text = head +
                       "5 0 obj << >> endobj\n"
                       "\n  trailer << /Root 1 0 R >>\n"
                       "% xtrailer << /Root 5 0 R >>\n"
                       "(a string) trailer << /Root 5 0 R >>\n";
    Doc doc(text, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getRootNum(), 1);
}

TEST(XRefScan, TheLastTrailerWins) {
    std::string text = head +
                       "5 0 obj << >> endobj\n"
                       "trailer << /Root 1 0 R >>\n"
                       "trailer << /Size 3 >>\n"
                       "trailer << /Root 5 0 R /Info 1 0 R >>\n";
    Doc doc(text, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getRootNum(), 5);
    EXPECT_EQ(doc->getRootGen(), 0);
    Object info;
    // Only the last of the three trailers has /Info, so finding it shows that the dictionary kept
    // is that one and not merely its root number.
    EXPECT_TRUE(doc->getDocInfo(&info)->isDict());
    info.free();
}

TEST(XRefScan, XRefStreamRootMustNameAKnownObject) {
    // Object 1 is in the text and 50 is not. A cross-reference stream naming an unknown root is
    // passed over, and the file then fails as if it had no trailer. Its data is no obstacle: ten
    // entries of three bytes would need 30 bytes and there are 3, yet root 1 is accepted.
    for (int rootNum : {1, 50}) {
        std::string text = head + "9 0 obj << /Type /XRef /Size 10 /W [1 1 1] /Root " +
                           std::to_string(rootNum) +
                           " 0 R /Length 3 >>\nstream\nabc\nendstream\nendobj\n";
        ErrorCollector errors;
        Doc doc(text, true);
        EXPECT_EQ(doc->isOk(), rootNum == 1) << rootNum;
        if (rootNum == 1) {
            EXPECT_EQ(doc->getRootNum(), 1);
        } else {
            EXPECT_TRUE(errors.contains(errSyntaxError, "Couldn't find trailer dictionary"));
        }
    }
}

TEST(XRefScan, NoTrailerAndNoXRefStreamFails) {
    ErrorCollector errors;
    // A bare catalog is not enough: this one names no page tree, and there is no page from which a
    // new tree could be made.
    Doc doc(head + "2 0 obj (two) endobj\n", true);
    EXPECT_FALSE(doc->isOk());
    EXPECT_EQ(doc->getErrorCode(), docErrDamaged);
    EXPECT_TRUE(errors.contains(errSyntaxError, "Couldn't find trailer dictionary"))
        << errors.dump();
}

TEST(XRefScan, RecordedEndstreamOverridesAWrongLength) {
    PdfWriter w;
    int catalog = w.addObject("<< /Type /Catalog >>");
    PdfStreamOptions o;
    // The dictionary claims 2 bytes where there are 6, so a reader trusting it would stop after
    // "ab". After the scan the data runs up to the recorded "endstream" instead, including the
    // line end before it.
    o.length = 2;
    int s = w.addStream("", "abcdef", o);
    w.trailer().root = ref(catalog);
    std::string file = w.build();
    ErrorCollector errors;
    Doc doc(file, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc.get(s), "stream:abcdef\n");
    EXPECT_FALSE(errors.contains("Missing 'endstream'")) << errors.dump();

    // The recorded positions answer "the first end at or after".
    size_t end = file.find("endstream");
    FileOffset found = -1;
    // The search includes its starting point: asking from 0 or from the keyword itself gives the
    // same position, and one byte further on there is no other end left to find.
    EXPECT_TRUE(doc->getStreamEnd(0, &found));
    EXPECT_EQ(found, (FileOffset)end);
    EXPECT_TRUE(doc->getStreamEnd((FileOffset)end, &found));
    EXPECT_EQ(found, (FileOffset)end);
    EXPECT_FALSE(doc->getStreamEnd((FileOffset)end + 1, &found));

    // Ends are recorded only by the scan, so after a normal read there is nothing to answer with.
    Doc normal(file, false);
    EXPECT_FALSE(normal->getStreamEnd(0, &found));
}

//------------------------------------------------------------------------
// hostile input
//------------------------------------------------------------------------

TEST(XRefScan, AbsurdObjectNumbersAreSkippedAndTheRestRepaired) {
    // Nine digits still make a well-formed header, so this object is turned down for the size of
    // its number. Otherwise one short line would demand a table of a billion entries.
    std::string text = head +
                       "999999999 0 obj (far away) endobj\n"
                       "2 0 obj (two) endobj\n"
                       "trailer << /Root 1 0 R >>\n";
    ErrorCollector errors;
    Doc doc(text, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_TRUE(errors.contains(errSyntaxError, "too large")) << errors.dump();
    EXPECT_EQ(doc.get(2), "str:two");
    EXPECT_LT(doc->getNumObjects(), 1 << 20);
}

TEST(XRefScan, ObjectStreamMembersBeyondTheFileAreSkipped) {
    // Members claim numbers no file of this size could hold, and N claims
    // a million members the data does not have.
    std::string data = "900000 0 3 9 (far) (three)";
    // The value 13 for /First is the length of "900000 0 3 9 ", the number and offset pairs in
    // front of the members.
    std::string text = head + "4 0 obj << /Type /ObjStm /N 1000000 /First 13 /Length " +
                       std::to_string(data.size()) + " >>\nstream\n" + data +
                       "\nendstream\nendobj\ntrailer << /Root 1 0 R >>\n";
    ErrorCollector errors;
    Doc doc(text, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_LT(doc->getNumObjects(), 1 << 20);
    // The pair for object 3 comes after the unusable one, so this entry shows that reading went on
    // past it.
    EXPECT_EQ(doc->getEntry(3)->type, xrefEntryCompressed);
}

TEST(XRefScan, RepeatedStreamKeywordsAreExaminedOnce) {
    // One object header followed by many ">> stream" look-alikes.
    std::string data = "2 0 (two)";
    std::string text = head + "4 0 obj << /Type /ObjStm /N 1 /First 4 /Length " +
                       std::to_string(data.size()) + " >>\nstream\n" + data +
                       "\nendstream\nendobj\n";
    // These all follow the end of object 4, so the nearest header before each of them is still
    // that of object 4. Without a record of what was examined, its stream would be opened again
    // for every one.
    for (int i = 0; i < 20000; ++i) {
        text += "<<>>stream\n";
    }
    text += "trailer << /Root 1 0 R >>\n";
    Doc doc(text, true);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc.get(2), "str:two");
}

// The file of w's objects with no table, trailer or startxref: the reader
// rebuilds them from the objects alone.
std::string withoutTable(PdfWriter &w) {
    // The settings stay on the caller's writer, so this is the last step after all objects and raw
    // text have been added. Trailers put in with addRaw are not affected by omitTrailer.
    w.xref().omitTable = true;
    w.xref().omitTrailer = true;
    w.damage().omitStartxref = true;
    w.damage().omitEof = true;
    return w.build();
}

// Objects 1 (catalog), 2 (pages) and 3 (a page), and no table.
PdfWriter damagedBase() {
    // The numbers are fixed because the tests write trailers by hand that refer to 1 0 R. Each
    // test adds its own trailers or objects before building.
    PdfWriter f;
    f.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addObject(2, 0, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    f.addObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    return f;
}

TEST(XRefScan, BrokenTrailersAreEachParsedOnlyToTheNext) {
    // A good trailer first, then thousands that each open a string that is
    // never closed.  Parsed to the end of the file each, they would read it
    // thousands of times over.
    PdfWriter f = damagedBase();
    f.addRaw("trailer\n<< /Size 4 /Root 1 0 R >>\n");
    // Each of these takes about 44 bytes, about 880 KB in all. Parsing every one to the end of the
    // file would read some 440 KB on average, close to 9 GB for the 20000.
    for (int i = 0; i < 20000; ++i) {
        f.addRaw("trailer\n<< /Info (unterminated string " + std::to_string(i) + "\n");
    }
    ErrorCollector errors;
    Doc x(withoutTable(f), true);
    ASSERT_TRUE(x->isOk());
    EXPECT_EQ(x->getRootNum(), 1);
}

TEST(XRefScan, LastTrailerWithARootWins) {
    PdfWriter f = damagedBase();
    // A second usable catalog, so that both trailers with a root are acceptable and only their
    // order decides. The two after them, one without a root and one broken, must not displace root
    // 1.
    f.addObject(4, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    f.addRaw("trailer\n<< /Size 5 /Root 4 0 R >>\n");
    f.addRaw("trailer\n<< /Size 5 /Root 1 0 R >>\n");
    f.addRaw("trailer\n<< /Size 5 >>\n");
    f.addRaw("trailer\n<< /Info (broken\n");
    ErrorCollector errors;
    Doc x(withoutTable(f), true);
    ASSERT_TRUE(x->isOk());
    EXPECT_EQ(x->getRootNum(), 1);
    ASSERT_TRUE(x->getTrailerDict()->isDict());
    Object size;
    EXPECT_TRUE(x->getTrailerDict()->getDict()->lookupNF("Size", &size)->isInteger());
    size.free();
}

TEST(XRefScan, BrokenStreamCandidatesAreBoundedByTheNextObject) {
    // Each "stream" follows a string that never closes: parsing each from
    // its header would read to the end of the file.
    PdfWriter f = damagedBase();
    for (int i = 0; i < 20000; ++i) {
        // The open parenthesis swallows the ">>", the keyword and the headers that follow, so the
        // dictionary never ends. The next object's header is what has to stop the parser. The
        // numbers run from 100 to 20099, clear of the three real objects.
        f.addRaw(std::to_string(100 + i) + " 0 obj <</A( >>stream\n");
    }
    f.addRaw("trailer\n<< /Size 20100 /Root 1 0 R >>\n");
    ErrorCollector errors;
    MemDoc doc(withoutTable(f));
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getNumPages(), 1);
    EXPECT_EQ(doc.cat()->getPageRef(1)->num, 3);
}

TEST(XRefScan, SoundStreamCandidatesAreStillRead) {
    // An xref stream found by the scan still gives the trailer, and an
    // object stream its members.
    std::string members = "10 0 << /Type /Catalog /Pages 2 0 R >>";
    PdfWriter f;
    f.addObject(2, 0, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    f.addObject(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    // The catalog is object 10 and exists only inside this stream; /First 5 is the length of "10 0
    // ". The root named by the cross-reference stream below is thus known only if this stream's
    // members have been entered.
    f.addObject(5, 0,
                "<< /Type /ObjStm /N 1 /First 5 /Length " + std::to_string(members.size()) +
                    " >>\nstream\n" + members + "\nendstream");
    // The stream is empty, so it can give no entries: only its dictionary is of use, for the root.
    f.addObject(
        6, 0, "<< /Type /XRef /Size 11 /W [1 1 1] /Root 10 0 R /Length 0 >>\nstream\n\nendstream");
    ErrorCollector errors;
    MemDoc doc(withoutTable(f));
    ASSERT_TRUE(doc->isOk());
    // Getting to the page takes all the parts: root 10 from the object stream, then the page tree
    // 2 and page 3 at the places the scan found.
    EXPECT_EQ(doc->getNumPages(), 1);
    EXPECT_EQ(doc->getXRef()->getRootNum(), 10);
}

}  // namespace
