// Checks the test-side PDF writer with an independent, deliberately naive
// reader of its own output, so later tests can trust the fixtures.
#include "support/PdfWriter.h"

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using varntest::PdfDamage;
using varntest::PdfLayout;
using varntest::PdfStreamOptions;
using varntest::PdfWriter;
using varntest::PdfXrefKind;

namespace {

// One cross-reference entry, in the same shape whichever reader produced it. type is 0 for a free
// entry, 1 for an object written directly in the file and 2 for one inside an object stream. For
// type 1, f2 is a byte offset and f3 the generation; for type 2, f2 is the number of the object
// stream and f3 the index within it.
struct Entry {
    int type;
    long long f2;
    long long f3;
};
typedef std::map<int, Entry> Entries;

// The range check comes first because compare throws when pos is past the end. Negative positions,
// such as the -1 from lastStartxref, simply give false, and text cut off by the end of s compares
// unequal.
bool startsWithAt(const std::string &s, long long pos, const std::string &what) {
    return pos >= 0 && (size_t)pos <= s.size() && s.compare((size_t)pos, what.size(), what) == 0;
}

// The match must begin exactly at pos, so an offset that is one byte late fails: for object 10 it
// would see "0 0 obj" instead of "10 0 obj".
bool objectAt(const std::string &pdf, long long pos, int num, int gen) {
    return startsWithAt(pdf, pos, std::to_string(num) + " " + std::to_string(gen) + " obj");
}

// Searches from the back, so after an incremental update this gives the newest section. The 9
// skips the keyword itself, and strtoll skips the line break before the number. Without the
// keyword the result is -1.
long long lastStartxref(const std::string &pdf) {
    size_t p = pdf.rfind("startxref");
    if (p == std::string::npos) {
        return -1;
    }
    return std::strtoll(pdf.c_str() + p + 9, nullptr, 10);
}

// The integer after key in a dictionary text, or -1.
long long dictInt(const std::string &dict, const std::string &key) {
    // The space added to key keeps it from matching a longer name that starts the same way. For an
    // indirect value such as "9 0 R" only the 9 comes back.
    size_t p = dict.find(key + " ");
    return p == std::string::npos ? -1 : std::strtoll(dict.c_str() + p + key.size(), nullptr, 10);
}

// Reads an array written as "key [a b c]", so "/W [1 2 2]" gives 1, 2, 2. A missing key gives an
// empty vector, which readXrefStream uses to detect that /Index was left out.
std::vector<long long> dictInts(const std::string &dict, const std::string &key) {
    std::vector<long long> v;
    size_t p = dict.find(key + " [");
    if (p == std::string::npos) {
        return v;
    }
    // The extra 2 steps over the space and the opening bracket that were part of the search text.
    const char *s = dict.c_str() + p + key.size() + 2;
    while (*s != ']') {
        char *end;
        v.push_back(std::strtoll(s, &end, 10));
        s = end;
        while (*s == ' ') {
            ++s;
        }
    }
    return v;
}

// Reads a classic table at pos: checks the 20-byte entry format as it goes.
Entries readTable(const std::string &pdf, long long pos, std::string *trailer) {
    // Failures here are EXPECT checks because gtest's ASSERT macros only work in functions
    // returning void. A bad table is therefore reported but reading goes on.
    Entries entries;
    EXPECT_TRUE(startsWithAt(pdf, pos, "xref\n"));
    size_t p = (size_t)pos + 5;
    // Each turn reads one subsection: a "first count" line, then count entries. "7 2" is followed
    // by the entries for objects 7 and 8.
    while (p < pdf.size() && !startsWithAt(pdf, (long long)p, "trailer")) {
        char *end;
        long first = std::strtol(pdf.c_str() + p, &end, 10);
        long count = std::strtol(end, &end, 10);
        EXPECT_EQ(*end, '\n');
        p = (size_t)(end - pdf.c_str()) + 1;
        for (long i = 0; i < count; ++i, p += 20) {
            // In the 20 bytes, columns 0-9 hold the offset, 11-15 the generation, 17 the letter n
            // or f, and 18-19 the line end. Since the size is fixed, p can advance by 20 without
            // searching for line breaks.
            std::string line = pdf.substr(p, 20);
            EXPECT_EQ(line.size(), 20u);
            EXPECT_EQ(line.substr(10, 1), " ");
            EXPECT_EQ(line.substr(16, 1), " ");
            EXPECT_EQ(line.substr(18), "\r\n");
            EXPECT_TRUE(line[17] == 'n' || line[17] == 'f') << line;
            entries[(int)(first + i)] =
                Entry{line[17] == 'n' ? 1 : 0, std::strtoll(line.c_str(), nullptr, 10),
                      std::strtoll(line.c_str() + 11, nullptr, 10)};
        }
    }
    // Takes the text from "trailer" up to and including the first ">>" that ends a line. If there
    // is none, the caller's string is left as it was.
    size_t end = pdf.find(">>\n", p);
    if (trailer && end != std::string::npos) {
        *trailer = pdf.substr(p, end + 2 - p);
    }
    return entries;
}

// The data is kept as stored in the file, so filters still apply until decoded() is called. Both
// strings stay empty if streamAt finds no stream.
struct RawStream {
    std::string dict;
    std::string data;  // exactly /Length bytes
};

// Needs a direct and correct /Length, because the data is cut by that number and not by looking
// for "endstream". That way the data may contain any bytes.
RawStream streamAt(const std::string &pdf, long long objPos) {
    RawStream s;
    size_t open = pdf.find("<<", (size_t)objPos);
    size_t kw = pdf.find(">>\nstream\n", open);
    if (open == std::string::npos || kw == std::string::npos) {
        ADD_FAILURE() << "no stream at " << objPos;
        return s;
    }
    s.dict = pdf.substr(open, kw + 2 - open);
    // 10 is the length of ">>\nstream\n", so start is the first data byte.
    size_t start = kw + 10;
    long long len = dictInt(s.dict, "/Length");
    s.data = pdf.substr(start, (size_t)len);
    // The closing keywords must follow the data at once, which shows that /Length is neither too
    // short nor too long.
    EXPECT_TRUE(startsWithAt(pdf, (long long)(start + (size_t)len), "\nendstream\nendobj\n"));
    return s;
}

// The stream's data with Flate and a PNG "Up" predictor undone.
std::string decoded(const RawStream &s) {
    std::string data = s.data;
    // Inflating comes before undoing the predictor, because the predictor's row layout only exists
    // in the uncompressed bytes.
    if (s.dict.find("/FlateDecode") != std::string::npos) {
        std::string out;
        EXPECT_TRUE(PdfWriter::inflate(data, &out));
        data = out;
    }
    // dictInt returns -1 when there is no /Columns, so data without a predictor skips this block.
    long long columns = dictInt(s.dict, "/Columns");
    if (columns > 0) {
        std::string out;
        // Holds the row above. It starts as zeros, so the first row decodes to its own stored
        // bytes.
        std::string prev((size_t)columns, '\0');
        // A row is one tag byte followed by columns data bytes, hence the step of columns + 1. The
        // tag 2 is PNG's number for the Up filter.
        for (size_t row = 0; row < data.size(); row += (size_t)columns + 1) {
            EXPECT_EQ(data[row], '\x02');
            for (size_t i = 0; i < (size_t)columns && row + 1 + i < data.size(); ++i) {
                // Before the assignment prev[i] is the byte above, afterwards it is the decoded
                // byte, ready for the next row. The sum wraps at 256: with 02 above, a stored FF
                // gives 0x101, which is kept as 01.
                prev[i] = (char)(unsigned char)(data[row + 1 + i] + prev[i]);
                out += prev[i];
            }
        }
        data = out;
    }
    return data;
}

// Parses the stream object at pos into the same Entries form that readTable gives, so tests can
// treat both kinds alike. dict may be null if the caller does not need the dictionary text.
Entries readXrefStream(const std::string &pdf, long long pos, std::string *dict) {
    RawStream s = streamAt(pdf, pos);
    std::string rows = decoded(s);
    std::vector<long long> w = dictInts(s.dict, "/W");
    std::vector<long long> index = dictInts(s.dict, "/Index");
    // Without /Index the rows cover every number from 0 up to /Size, so a single pair stands in
    // for it.
    if (index.empty()) {
        index = {0, dictInt(s.dict, "/Size")};
    }
    EXPECT_EQ(w.size(), 3u);
    Entries entries;
    size_t p = 0;
    // Reads one big-endian field and moves p past it. The bytes 01 2C give 1 * 256 + 44 = 300. A
    // width of 0 takes no bytes and yields dflt.
    auto field = [&](long long width, long long dflt) {
        if (width == 0) {
            return dflt;
        }
        long long v = 0;
        for (long long i = 0; i < width && p < rows.size(); ++i) {
            // The cast to unsigned char matters: where char is signed, a byte such as FF would
            // otherwise be extended to a negative number and overwrite the higher bytes.
            v = (v << 8) | (unsigned char)rows[p++];
        }
        return v;
    };
    // index holds pairs of first number and count, so [0 1 7 2] would cover objects 0, 7 and 8.
    for (size_t k = 0; k + 1 < index.size(); k += 2) {
        for (long long n = index[k]; n < index[k] + index[k + 1]; ++n) {
            // The three calls must run in this order because they share p. A missing type field
            // means type 1, an object in use.
            int type = (int)field(w[0], 1);
            long long f2 = field(w[1], 0);
            long long f3 = field(w[2], 0);
            entries[(int)n] = Entry{type, f2, f3};
        }
    }
    // No bytes may remain after the last row; leftovers would mean that /W or /Index does not
    // match the data.
    EXPECT_EQ(p, rows.size());
    if (dict) {
        *dict = s.dict;
    }
    return entries;
}

// Every in-use entry points at its "N G obj"; every compressed one at its text in the stream.
void expectEntriesResolve(const std::string &pdf, const Entries &entries, const PdfLayout &layout) {
    for (const auto &e : entries) {
        // Free entries match neither branch and are skipped. Offsets are taken as absolute file
        // positions, so this helper does not suit offsets counted from a displaced header.
        if (e.second.type == 1) {
            EXPECT_TRUE(objectAt(pdf, e.second.f2, e.first, (int)e.second.f3)) << e.first;
        } else if (e.second.type == 2) {
            auto c = layout.compressed.find(e.first);
            // Stops before c is dereferenced. ASSERT only leaves this helper, so the calling test
            // continues.
            ASSERT_NE(c, layout.compressed.end());
            EXPECT_EQ(e.second.f2, c->second.objStm);
            EXPECT_EQ(e.second.f3, c->second.index);
        }
    }
}

}  // namespace

TEST(PdfWriter, SimpleDocumentHasAConsistentClassicTable) {
    std::string pdf = PdfWriter::simpleDocument(3);
    EXPECT_TRUE(startsWithAt(pdf, 0, "%PDF-1.7\n"));
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    long long xref = lastStartxref(pdf);
    std::string trailer;
    Entries entries = readTable(pdf, xref, &trailer);
    // catalog, pages, font, then a content stream and a page per page
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0].type, 0);
    EXPECT_EQ(entries[0].f3, 65535);
    // Entry 0 is the free one checked above; the remaining nine are 3 shared objects plus 2 for
    // each of the 3 pages.
    for (int n = 1; n < 10; ++n) {
        EXPECT_EQ(entries[n].type, 1);
        EXPECT_TRUE(objectAt(pdf, entries[n].f2, n, 0)) << n;
    }
    EXPECT_EQ(dictInt(trailer, "/Size"), 10);
    EXPECT_NE(trailer.find("/Root 1 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/Type /Pages /Kids [5 0 R 7 0 R 9 0 R] /Count 3"), std::string::npos);
    EXPECT_NE(pdf.find("(Page 3) Tj"), std::string::npos);
}

TEST(PdfWriter, AddPagesReportsItsObjects) {
    PdfWriter w;
    varntest::PdfPageSet set = w.addPages({"0 0 m", "1 1 l"}, true);
    std::string pdf = w.build();
    EXPECT_EQ(w.trailer().root, std::to_string(set.catalog) + " 0 R");
    ASSERT_EQ(set.contentObjs.size(), 2u);
    RawStream s = streamAt(pdf, w.layout().objectPos.at(set.contentObjs[1]));
    EXPECT_EQ(decoded(s), "1 1 l");
    // Starting the slice at the page object keeps the searches below from matching text earlier in
    // the file.
    std::string page = pdf.substr((size_t)w.layout().objectPos.at(set.pageObjs[0]), 200);
    EXPECT_NE(page.find("/Contents " + std::to_string(set.contentObjs[0]) + " 0 R"),
              std::string::npos);
    EXPECT_NE(page.find("/Parent " + std::to_string(set.pages) + " 0 R"), std::string::npos);
}

TEST(PdfWriter, NumbersGenerationsGapsAndFreeEntries) {
    PdfWriter w;
    w.addObject(7, 2, "(seven)");
    EXPECT_EQ(w.addObject("(eight)"), 8);  // numbering continues after the largest
    w.addObject(3, 0, "(three, first copy)");
    w.addObject(3, 0, "(three, second copy)");
    w.addFree(10, 4);
    std::string pdf = w.build();
    std::string trailer;
    Entries e = readTable(pdf, lastStartxref(pdf), &trailer);
    // The absent numbers 1, 2, 4 to 6 and 9 split the table into four subsections. They hold
    // entries for 0, 3, 7, 8 and 10, which makes five, while /Size is still the highest number
    // plus one.
    EXPECT_NE(pdf.find("xref\n0 1\n"), std::string::npos);
    EXPECT_NE(pdf.find("\n3 1\n"), std::string::npos);
    EXPECT_NE(pdf.find("\n7 2\n"), std::string::npos);
    EXPECT_NE(pdf.find("\n10 1\n"), std::string::npos);
    EXPECT_EQ(e.size(), 5u);
    EXPECT_TRUE(objectAt(pdf, e[7].f2, 7, 2));
    EXPECT_EQ(e[7].f3, 2);
    // Both copies of object 3 share one entry, and the later copy wins.
    EXPECT_TRUE(startsWithAt(pdf, e[3].f2, "3 0 obj\n(three, second copy)"));
    EXPECT_EQ(e[10].type, 0);
    EXPECT_EQ(e[10].f3, 4);
    EXPECT_EQ(dictInt(trailer, "/Size"), 11);
}

TEST(PdfWriter, RawObjectsAreListedAndWrittenExactly) {
    PdfWriter w;
    w.addObject(1, 0, "(one)");
    const std::string bytes = "4 0 obj\n<< >>\nstream\nno end";
    EXPECT_EQ(w.addRawObject(4, 0, bytes), 4);
    EXPECT_EQ(w.addObject("(five)"), 5);  // numbering continues after a raw object too
    std::string pdf = w.build();
    Entries e = readTable(pdf, lastStartxref(pdf), nullptr);
    EXPECT_EQ(e[4].type, 1);
    EXPECT_EQ(e[4].f2, w.layout().objectPos.at(4));
    // The raw bytes do not end in a line break, so the "5" of "5 0 obj" comes directly after them.
    // Checking one extra byte proves that nothing was added in between.
    EXPECT_EQ(pdf.substr((size_t)e[4].f2, bytes.size() + 1), bytes + "5");  // no "endobj"
    EXPECT_TRUE(objectAt(pdf, e[5].f2, 5, 0));
}

TEST(PdfWriter, StreamOptions) {
    const std::string data = "q 1 0 0 1 0 0 cm Q\n";
    struct Case {
        const char *name = "";
        PdfStreamOptions opts;
        std::string dictHas;
        bool compressed = false;
    };
    std::vector<Case> cases(6);
    cases[0].name = "plain";
    // data is 19 bytes long, counting its final line break. The closing ">>" in these strings also
    // checks that no further key follows.
    cases[0].dictHas = "/Length 19 >>";
    cases[1].name = "flate";
    cases[1].opts.flate = true;
    cases[1].dictHas = "/Filter /FlateDecode >>";
    cases[1].compressed = true;
    cases[2].name = "wrong length";
    cases[2].opts.length = 5;
    cases[2].dictHas = "/Length 5 >>";
    cases[3].name = "indirect length";
    cases[3].opts.lengthText = "9 0 R";
    cases[3].dictHas = "/Length 9 0 R >>";
    cases[4].name = "no length";
    cases[4].opts.omitLength = true;
    cases[4].dictHas = "<< /Type /Test >>";
    cases[5].name = "filter array";
    cases[5].opts.flate = true;
    cases[5].opts.filter = "[/FlateDecode]";
    cases[5].dictHas = "/Filter [/FlateDecode] >>";
    cases[5].compressed = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        int n = w.addStream("/Type /Test", data, c.opts);
        std::string pdf = w.build();
        long long pos = w.layout().objectPos.at(n);
        size_t kw = pdf.find("\nstream\n", (size_t)pos);
        std::string dict = pdf.substr((size_t)pos, kw - (size_t)pos);
        EXPECT_NE(dict.find(c.dictHas), std::string::npos) << dict;
        // The body is cut at "endstream" instead of using streamAt, since several cases give a
        // wrong, indirect or missing /Length. The line break that ends data is kept, because the
        // search needs the one right before the keyword.
        std::string body = pdf.substr(kw + 8, pdf.find("\nendstream", kw) - kw - 8);
        if (c.compressed) {
            std::string out;
            ASSERT_TRUE(PdfWriter::inflate(body, &out));
            EXPECT_EQ(out, data);
        } else {
            EXPECT_EQ(body, data);
        }
    }
}

TEST(PdfWriter, Encoders) {
    EXPECT_EQ(PdfWriter::asciiHex("\x01\xAB"), "01AB>");
    // With rows of 2 bytes, the second row 05 01 is stored as its difference from 01 02: 05 - 01 =
    // 04, and 01 - 02 wraps to FF.
    EXPECT_EQ(PdfWriter::pngUp(std::string("\x01\x02\x05\x01", 4), 2),
              std::string("\x02\x01\x02\x02\x04\xFF", 6));
    std::string out;
    std::string big(100000, 'x');
    ASSERT_TRUE(PdfWriter::inflate(PdfWriter::deflate(big), &out));
    EXPECT_EQ(out, big);
    std::string cut = PdfWriter::deflate(big);
    cut.resize(cut.size() / 2);
    // Half a stream must be reported as an error and not accepted as a shorter result.
    EXPECT_FALSE(PdfWriter::inflate(cut, &out));
}

TEST(PdfWriter, ObjectStreamOffsets) {
    for (bool flate : {false, true}) {
        SCOPED_TRACE(flate);
        PdfWriter w;
        varntest::PdfObjectStreamOptions o;
        o.flate = flate;
        int os = w.addObjectStream(o);
        int a = w.addCompressed(os, "<< /A 1 >>");
        int b = w.addCompressed(os, "[1 2 3]");
        int c = w.addCompressed(os, 20, "(twenty)");
        // A classic table has only n and f entries and cannot describe compressed objects, so the
        // entries are read from a stream here.
        w.xref().kind = PdfXrefKind::Stream;
        std::string pdf = w.build();

        RawStream s = streamAt(pdf, w.layout().objectPos.at(os));
        EXPECT_NE(s.dict.find("/Type /ObjStm /N 3"), std::string::npos);
        std::string data = decoded(s);
        long long first = dictInt(s.dict, "/First");
        const char *p = data.c_str();
        std::map<int, std::string> bodies = {{a, "<< /A 1 >>"}, {b, "[1 2 3]"}, {c, "(twenty)"}};
        // The decoded data opens with pairs of object number and offset, and the offsets count
        // from /First. p walks over the pairs while the bodies are looked up at first + off.
        for (int i = 0; i < 3; ++i) {
            char *end;
            int num = (int)std::strtol(p, &end, 10);
            long long off = std::strtoll(end, &end, 10);
            p = end;
            ASSERT_EQ(bodies.count(num), 1u);
            EXPECT_TRUE(startsWithAt(data, first + off, bodies[num])) << num;
            EXPECT_EQ(w.layout().compressed.at(num).pos, off);
            EXPECT_EQ(w.layout().compressed.at(num).index, i);
        }
        Entries e = readXrefStream(pdf, lastStartxref(pdf), nullptr);
        EXPECT_EQ(e[c].type, 2);
        EXPECT_EQ(e[c].f2, os);
        // The index is the position in the object stream, not the object number: object 20 was
        // added third, so it has index 2.
        EXPECT_EQ(e[c].f3, 2);
        expectEntriesResolve(pdf, e, w.layout());
    }
}

TEST(PdfWriter, CrossReferenceStreamLayouts) {
    struct Case {
        const char *name;
        bool flate;
        int predictor;
        bool forceIndex;
        // -1 leaves the width to the writer. For this small file that gives 1, 2 and 2, so a row
        // has 5 bytes, which is the /Columns value expected in the predictor case.
        std::array<int, 3> widths;
        std::string dictHas;
    };
    const Case cases[] = {
        {"plain", false, 0, false, {{-1, -1, -1}}, "/W [1 2 2]"},
        {"flate", true, 0, false, {{-1, -1, -1}}, "/Filter /FlateDecode"},
        {"png up", false, 12, false, {{-1, -1, -1}}, "/DecodeParms << /Columns 5 /Predictor 12 >>"},
        {"index", false, 0, true, {{-1, -1, -1}}, "/Index [0 "},
        {"wide", false, 0, false, {{2, 4, 3}}, "/W [2 4 3]"},
        {"no type", false, 0, false, {{0, 3, 2}}, "/W [0 3 2]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        w.addPages({"BT ET"});
        w.xref().kind = PdfXrefKind::Stream;
        w.xref().flate = c.flate;
        w.xref().predictor = c.predictor;
        w.xref().forceIndex = c.forceIndex;
        w.xref().widths = c.widths;
        w.trailer().info = "3 0 R";
        std::string pdf = w.build();
        long long xref = lastStartxref(pdf);
        int self = w.layout().xrefStreamNum[0];
        EXPECT_TRUE(objectAt(pdf, xref, self, 0));
        std::string dict;
        Entries e = readXrefStream(pdf, xref, &dict);
        EXPECT_NE(dict.find(c.dictHas), std::string::npos) << dict;
        EXPECT_NE(dict.find("/Root 1 0 R"), std::string::npos);
        EXPECT_NE(dict.find("/Info 3 0 R"), std::string::npos);
        // The cross-reference stream takes the highest number, so /Size is one more than that.
        // With no gaps below it, the entry count is the same.
        EXPECT_EQ(dictInt(dict, "/Size"), self + 1);
        ASSERT_EQ(e.size(), (size_t)self + 1);
        if (c.widths[0] == 0) {
            e.erase(0);  // without a type field the free entry 0 reads as in use
        } else {
            EXPECT_EQ(e[0].type, 0);
        }
        // The stream lists itself, at the same offset that startxref gives.
        EXPECT_EQ(e[self].f2, xref);
        expectEntriesResolve(pdf, e, w.layout());
    }
}

TEST(PdfWriter, IncrementalUpdatesChainThroughPrev) {
    for (PdfXrefKind second : {PdfXrefKind::Table, PdfXrefKind::Stream}) {
        PdfWriter w;
        w.addPages({"BT ET"});
        w.trailer().id = "[<AA> <AA>]";
        w.beginUpdate();
        // Set after beginUpdate, so it applies to the new section only; the first section is still
        // read as a classic table further down.
        w.xref().kind = second;
        w.addObject(3, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        int added = w.addObject("(new)");
        std::string pdf = w.build();
        const PdfLayout &l = w.layout();
        ASSERT_EQ(l.xrefPos.size(), 2u);

        size_t firstEof = pdf.find("%%EOF\n");
        EXPECT_GT((size_t)l.objectPos.at(added), firstEof);  // appended after the first file
        EXPECT_EQ(lastStartxref(pdf), l.xrefPos[1]);
        std::string trailer;
        Entries newest;
        if (second == PdfXrefKind::Table) {
            newest = readTable(pdf, l.xrefPos[1], &trailer);
        } else {
            newest = readXrefStream(pdf, l.xrefPos[1], &trailer);
        }
        EXPECT_EQ(dictInt(trailer, "/Prev"), l.xrefPos[0]);
        EXPECT_NE(trailer.find("/Root 1 0 R"), std::string::npos);
        EXPECT_NE(trailer.find("/ID [<AA> <AA>]"), std::string::npos);
        // An update lists just what it changes. Entry 0 and the untouched catalog are found by
        // following /Prev to the older section.
        EXPECT_EQ(newest.count(0), 0u);
        EXPECT_EQ(newest.count(1), 0u);
        EXPECT_TRUE(startsWithAt(pdf, newest[3].f2,
                                 "3 0 obj\n<< /Type /Font /Subtype /Type1 "
                                 "/BaseFont /Courier"));
        expectEntriesResolve(pdf, newest, l);

        std::string oldTrailer;
        Entries oldest = readTable(pdf, l.xrefPos[0], &oldTrailer);
        EXPECT_EQ(dictInt(oldTrailer, "/Prev"), -1);
        // This still holds after the update because the old font object stays in the file and the
        // new one is appended.
        expectEntriesResolve(pdf, oldest, l);
        // The old table still points at the old font object.
        EXPECT_NE(oldest[3].f2, newest[3].f2);
    }
}

TEST(PdfWriter, ClosedXrefStreamKeepsItsNumber) {
    PdfWriter w;
    w.addObject("(one)");
    w.xref().kind = PdfXrefKind::Stream;
    w.beginUpdate();
    int two = w.addObject("(two)");
    std::string pdf = w.build();
    EXPECT_NE(two, w.layout().xrefStreamNum[0]);
    // beginUpdate has to reserve a number for the first section's stream before more objects are
    // added. The numbers run: object one is 1, its stream 2, object two 3, and the second stream
    // 4.
    EXPECT_EQ(w.layout().xrefStreamNum[0], 2);
    EXPECT_EQ(w.layout().xrefStreamNum[1], 4);
    EXPECT_EQ(pdf, w.build());  // building twice gives the same bytes
}

TEST(PdfWriter, HybridFileSplitsEntries) {
    PdfWriter w;
    w.addPages({"BT ET"});
    int os = w.addObjectStream();
    int inside = w.addCompressed(os, "<< /Hidden true >>");
    w.xref().kind = PdfXrefKind::Hybrid;
    std::string pdf = w.build();
    std::string trailer;
    Entries table = readTable(pdf, lastStartxref(pdf), &trailer);
    // The compressed object appears only in the stream that /XRefStm points to, while startxref
    // still leads to the classic table.
    EXPECT_EQ(table.count(inside), 0u);
    long long stm = dictInt(trailer, "/XRefStm");
    EXPECT_EQ(stm, w.layout().hybridStreamPos[0]);
    int stmNum = w.layout().xrefStreamNum[0];
    EXPECT_TRUE(objectAt(pdf, stm, stmNum, 0));
    EXPECT_EQ(table[stmNum].f2, stm);  // the stream object itself is listed in the table
    std::string dict;
    Entries fromStream = readXrefStream(pdf, stm, &dict);
    EXPECT_EQ(fromStream.size(), 2u);
    EXPECT_EQ(fromStream[inside].type, 2);
    EXPECT_EQ(fromStream[inside].f2, os);
    EXPECT_EQ(dictInt(dict, "/Size"), dictInt(trailer, "/Size"));
    expectEntriesResolve(pdf, table, w.layout());
    expectEntriesResolve(pdf, fromStream, w.layout());
}

TEST(PdfWriter, JunkBeforeHeader) {
    for (bool fromHeader : {false, true}) {
        PdfWriter w;
        w.addPages({"BT ET"});
        w.damage().junkBeforeHeader = "JUNK JUNK\n";
        w.damage().offsetsFromHeader = fromHeader;
        std::string pdf = w.build();
        // The junk is 10 bytes long. When offsets count from the header, an object at byte 25 is
        // listed as 15, so 10 must be added back to the startxref value and to each entry.
        const long long shift = fromHeader ? 10 : 0;
        EXPECT_TRUE(startsWithAt(pdf, 10, "%PDF-"));
        EXPECT_EQ(w.layout().headerPos, 10);
        long long xref = lastStartxref(pdf);
        Entries e = readTable(pdf, xref + shift, nullptr);
        for (const auto &entry : e) {
            if (entry.second.type == 1) {
                EXPECT_TRUE(objectAt(pdf, entry.second.f2 + shift, entry.first, 0));
            }
        }
    }
}

TEST(PdfWriter, DamageOptions) {
    // The undamaged file gives the reference position of the table. The page text used in the loop
    // below has to produce the same object sizes as simpleDocument(1), or comparisons with
    // goodXref would fail.
    const std::string good = PdfWriter::simpleDocument(1);
    const long long goodXref = lastStartxref(good);
    struct Case {
        const char *name;
        void (*apply)(PdfWriter &);
        bool (*holds)(const std::string &pdf, const PdfLayout &l, long long goodXref);
    };
    const Case cases[] = {
        {"wrong entry offset", [](PdfWriter &w) { w.damage().entryOffsets[2] = 3; },
         [](const std::string &pdf, const PdfLayout &l, long long) {
             Entries e = readTable(pdf, lastStartxref(pdf), nullptr);
             // Only entry 2 is falsified: entry 3 still resolves, and the layout keeps the real
             // position of object 2.
             return e[2].f2 == 3 && objectAt(pdf, e[3].f2, 3, 0) && l.objectPos.at(2) != 3;
         }},
        {"wrong startxref", [](PdfWriter &w) { w.damage().startxref = 77; },
         [](const std::string &pdf, const PdfLayout &l, long long x) {
             return lastStartxref(pdf) == 77 && l.xrefPos[0] == x;
         }},
        {"no startxref", [](PdfWriter &w) { w.damage().omitStartxref = true; },
         [](const std::string &pdf, const PdfLayout &, long long) {
             return pdf.find("startxref") == std::string::npos &&
                    pdf.compare(pdf.size() - 6, 6, "%%EOF\n") == 0;
         }},
        {"no %%EOF", [](PdfWriter &w) { w.damage().omitEof = true; },
         [](const std::string &pdf, const PdfLayout &, long long x) {
             return pdf.find("%%EOF") == std::string::npos && lastStartxref(pdf) == x;
         }},
        {"no table", [](PdfWriter &w) { w.xref().omitTable = true; },
         [](const std::string &pdf, const PdfLayout &, long long x) {
             // Searching for "xref\n" alone would also hit the end of "startxref\n"; the "0 "
             // after it picks out the table's first subsection. The trailer now begins where the
             // table would have.
             return pdf.find("xref\n0 ") == std::string::npos &&
                    startsWithAt(pdf, x, "trailer\n<< /Size") && lastStartxref(pdf) == x;
         }},
        {"no trailer", [](PdfWriter &w) { w.xref().omitTrailer = true; },
         [](const std::string &pdf, const PdfLayout &, long long) {
             return pdf.find("trailer") == std::string::npos &&
                    pdf.find("xref\n0 ") != std::string::npos;
         }},
        {"table written as given",
         [](PdfWriter &w) {
             w.xref().verbatim =
                 "xref\n1 1\n" + PdfWriter::tableEntry(42, 7, 'n') + "trailer\n<< >>\n";
         },
         [](const std::string &pdf, const PdfLayout &, long long x) {
             // The given text replaces both the table and the trailer, and startxref still points
             // at its start.
             return startsWithAt(pdf, x, "xref\n1 1\n0000000042 00007 n\r\ntrailer\n<< >>\n") &&
                    lastStartxref(pdf) == x && pdf.find("xref\n0 ") == std::string::npos;
         }},
        {"truncated", [](PdfWriter &w) { w.damage().truncateAt = 100; },
         [](const std::string &pdf, const PdfLayout &l, long long) {
             // fullSize reports the length before the cut, so a test can tell how much was
             // removed.
             return pdf.size() == 100 && l.fullSize > 100;
         }},
        {"no header", [](PdfWriter &w) { w.setHeader(""); },
         [](const std::string &pdf, const PdfLayout &, long long) {
             return startsWithAt(pdf, 0, "1 0 obj\n");
         }},
        {"wrong size and prev",
         [](PdfWriter &w) {
             // These values override the computed ones. A one-page file has objects 0 to 5 and
             // would get /Size 6, and it has no earlier section for /Prev to name.
             w.trailer().size = 3;
             w.trailer().prev = 12;
             w.trailer().encrypt = "9 0 R";
         },
         [](const std::string &pdf, const PdfLayout &, long long) {
             return pdf.find("<< /Size 3 /Root 1 0 R /Encrypt 9 0 R /Prev 12 >>") !=
                    std::string::npos;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfWriter w;
        w.addPages({"BT /F1 12 Tf 72 720 Td (Page 1) Tj ET"});
        // The damage must be set before build(), which is what writes it into the bytes.
        c.apply(w);
        std::string pdf = w.build();
        EXPECT_TRUE(c.holds(pdf, w.layout(), goodXref));
    }
}
