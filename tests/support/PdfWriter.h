// PdfWriter: builds PDF files in memory, object by object, for tests.
//
// It is a fixture maker: it writes what it is told, checks nothing, and
// depends only on the C++ standard library and zlib (never on libVarnText),
// so a test can trust its bytes while testing the library's reader.
//
// Objects
//   int n = w.addObject("<< /Type /Catalog /Pages 2 0 R >>");   // next free number, gen 0
//   w.addObject(7, 1, "(seven)");                              // explicit number and generation
//   int p = w.reserve();  ... w.addObject(p, 0, "...");        // forward references
//   w.addRaw("junk between objects\n");                        // bytes not listed anywhere
//   w.addFree(9, 1);                                           // a free entry "..., 1 f"
//   w.addRawObject(8, 0, "8 0 obj\n<< >>\nstream\n");         // listed bytes, written exactly
//                                                              // (no "endobj" added)
//   Adding the same number twice writes both copies; the xref lists the later one.
//
// Streams
//   w.addStream("/Type /XObject", data);           // plain, true /Length
//   PdfStreamOptions o;
//   o.flate = true;                                // zlib-compressed, /Filter /FlateDecode
//   o.filter = "[/ASCIIHexDecode /FlateDecode]";   // /Filter written verbatim instead
//   o.length = 3;  o.lengthText = "9 0 R";  o.omitLength = true;   // deliberately wrong
//   o.beforeEndstream = "\n";                      // bytes between the data and "endstream"
//   The dictionary text holds any extra entries (/DecodeParms, /Type, ...). With a verbatim
//   filter the data is written as given (after deflate when o.flate is also set); encode it
//   first with deflate(), asciiHex() or pngUp() as the filter chain needs.
//
// Object streams
//   int os = w.addObjectStream();                              // /Type /ObjStm, optionally flate
//   int a = w.addCompressed(os, "<< /A 1 >>");                 // index 0 inside os
//   Members get compressed (type 2) entries in the xref stream of the section holding os.
//
// Cross-reference sections and incremental updates
//   w.xref().kind = PdfXrefKind::Table | Stream | Hybrid;      // per section, Table by default
//   w.xref().widths, .forceIndex, .flate, .predictor           // xref stream layout
//   w.xref().omitTable, .omitTrailer                           // damage: no table / no trailer
//   w.xref().verbatim = "xref\n1 3\n" + PdfWriter::tableEntry(0, 65535, 'f') + ...
//                                                              // damage: table text as given
//   w.trailer().root = "1 0 R"; .info, .encrypt, .id, .extra   // passed through as text
//   w.trailer().size, .prev, .writePrev                        // overrides
//   w.beginUpdate();  // closes the section; what follows is appended after its %%EOF, with
//                     // xref and trailer options copied from the previous section (the damage
//                     // flags, /Size and /Prev overrides reset) and /Prev to the previous xref.
//   Each section lists its own objects as subsections of consecutive numbers; the first
//   section also lists object 0 as "0000000000 65535 f". A classic-table section cannot list
//   compressed objects: use Stream, or Hybrid (a classic table plus an /XRefStm stream that
//   holds the compressed entries only).
//
// Damage (whole file; the startxref/%%EOF options touch the last section only)
//   w.damage().junkBeforeHeader = "garbage\n";   .offsetsFromHeader = true (offsets measured
//   from "%PDF" rather than from the file start, as when junk is prepended afterwards)
//   w.damage().entryOffsets[5] = 123;            // object 5's xref offset written wrong
//   w.damage().startxref = 42;  .omitStartxref;  .omitEof;  .truncateAt = n;
//   w.setHeader("%PDF-1.4\n");                   // or "" for no header at all
//
// Building
//   std::string pdf = w.build();        // may be called again after further changes
//   const PdfLayout &l = w.layout();    // where everything landed in the last build
//
// Convenience
//   PdfPageSet s = w.addPages({"BT /F1 12 Tf 72 720 Td (Hi) Tj ET"});   // catalog, pages, a
//   // Helvetica font /F1, one page per content stream, and trailer().root set
//   std::string pdf = PdfWriter::simpleDocument(3);                       // ready-made file
//   w.addEntryPages({"/Annots [12 0 R]", ""}, "/AcroForm 20 0 R");       // catalog with these
//   // entries, pages with these extra entries (no content) inheriting /F1 Helvetica
#ifndef VARN_TESTS_PDFWRITER_H
#define VARN_TESTS_PDFWRITER_H

#include <array>
#include <map>
#include <string>
#include <vector>

namespace varntest {

// "num gen R": a reference to an object, as written inside PDF objects.
inline std::string ref(int num, int gen = 0) {
    return std::to_string(num) + " " + std::to_string(gen) + " R";
}

// item written n times, separated by spaces (array contents, /Index runs).
inline std::string repeated(const std::string &item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) {
            s += ' ';
        }
        s += item;
    }
    return s;
}

struct PdfStreamOptions {
    bool flate = false;       // deflate the data through zlib
    std::string filter;       // verbatim /Filter value; "" = /FlateDecode when flate, else none
    long long length = -1;    // /Length written instead of the true one when >= 0
    std::string lengthText;   // /Length written verbatim (e.g. "9 0 R"); wins over length
    bool omitLength = false;  // no /Length entry at all
    std::string beforeEndstream = "\n";  // bytes between the data and "endstream"
};

struct PdfObjectStreamOptions {
    bool flate = false;
    std::string extraDict;  // more dictionary entries, e.g. "/Extends 12 0 R"
};

enum class PdfXrefKind { Table, Stream, Hybrid };

struct PdfXrefOptions {
    PdfXrefKind kind = PdfXrefKind::Table;
    // Cross-reference stream field widths; -1 picks the smallest width (at least 1) that fits.
    // A given width that is too small keeps only the low bytes of each value.
    std::array<int, 3> widths{{-1, -1, -1}};
    bool forceIndex = false;   // write /Index even when one run covers 0..Size-1
    bool flate = false;        // compress the xref stream
    int predictor = 0;         // 10..15 (PNG, every row "Up"), implies flate; 0 = none
    int streamNum = 0;         // object number of the xref stream; 0 = next free number
    bool omitTable = false;    // damage: no table (or no xref stream) for this section
    bool omitTrailer = false;  // damage: classic sections without their trailer dictionary
    // damage: a classic section's table and trailer written as given (startxref points at
    // it), for tables the writer does not make; build once first to learn the offsets
    std::string verbatim;
};

struct PdfTrailerOptions {
    std::string root;     // "/Root" value, e.g. "1 0 R"; "" = no entry
    std::string info;     // "/Info"
    std::string encrypt;  // "/Encrypt"
    std::string id;       // "/ID", e.g. "[<01> <01>]"
    std::string extra;    // further entries, verbatim
    long long size = -1;  // /Size written instead of the computed one when >= 0
    bool writeSize = true;
    long long prev = -1;  // /Prev written instead of the previous section's xref when >= 0
    bool writePrev = true;
};

struct PdfDamage {
    std::string junkBeforeHeader;
    bool offsetsFromHeader = false;         // offsets relative to "%PDF", not to byte 0
    std::map<int, long long> entryOffsets;  // xref offset written for these objects instead
    long long startxref = -1;               // value after the last "startxref" when >= 0
    bool omitStartxref = false;             // no "startxref" in the last section
    bool omitEof = false;                   // no "%%EOF" at the end of the last section
    long long truncateAt = -1;              // keep only this many bytes when >= 0
};

struct PdfCompressedPos {
    int objStm = 0;     // object number of the object stream
    int index = 0;      // index inside it
    long long pos = 0;  // offset of the object's text, counted from /First, in the decoded data
};

// Where the last build put things. Positions are absolute byte positions in the output.
struct PdfLayout {
    long long headerPos = 0;                     // position of the header ("%PDF")
    std::map<int, long long> objectPos;          // "N G obj" of the last copy of each object
    std::map<int, int> objectGen;                // its generation
    std::map<int, PdfCompressedPos> compressed;  // objects inside object streams
    std::vector<long long> xrefPos;              // per section: "xref" or the xref stream object
    std::vector<int> xrefStreamNum;              // per section: xref (or XRefStm) stream, else 0
    std::vector<long long> hybridStreamPos;      // per section: the XRefStm object, else -1
    std::vector<long long> startxref;            // per section: the value written (-1: none)
    long long fullSize = 0;                      // size before truncation
};

struct PdfPageSet {
    int catalog = 0;
    int pages = 0;
    int font = 0;
    std::vector<int> pageObjs;
    std::vector<int> contentObjs;
};

class PdfWriter {
  public:
    PdfWriter();

    void setHeader(const std::string &header) { header_ = header; }

    int reserve() { return nextNum_++; }
    int addObject(const std::string &body);
    int addObject(int num, int gen, const std::string &body);
    int addStream(const std::string &dict, const std::string &data,
                  const PdfStreamOptions &opts = PdfStreamOptions());
    int addStream(int num, int gen, const std::string &dict, const std::string &data,
                  const PdfStreamOptions &opts = PdfStreamOptions());
    int addObjectStream(const PdfObjectStreamOptions &opts = PdfObjectStreamOptions());
    int addObjectStream(int num, const PdfObjectStreamOptions &opts);
    int addCompressed(int objStm, const std::string &body);
    int addCompressed(int objStm, int num, const std::string &body);
    void addFree(int num, int nextGen);
    void addRaw(const std::string &bytes);
    int addRawObject(int num, int gen, const std::string &bytes);

    PdfXrefOptions &xref() { return sections_.back().xref; }
    PdfTrailerOptions &trailer() { return sections_.back().trailer; }
    PdfDamage &damage() { return damage_; }
    void beginUpdate();

    PdfPageSet addPages(const std::vector<std::string> &contents, bool flate = false);
    PdfPageSet addEntryPages(const std::vector<std::string> &pageEntries,
                             const std::string &catalogEntries = "");
    static std::string simpleDocument(int nPages);
    static std::string simpleDocument(const std::vector<std::string> &contents);

    std::string build();
    const PdfLayout &layout() const { return layout_; }

    // Encoders for hand-made filter chains, and zlib's inflate for checking results.
    static std::string deflate(const std::string &data);
    // One classic table entry, "oooooooooo ggggg n\r\n" (type 'n' or 'f').
    static std::string tableEntry(long long offset, int gen, char type);
    static bool inflate(const std::string &data, std::string *out);
    static std::string asciiHex(const std::string &data);
    static std::string pngUp(const std::string &data, int columns);

  private:
    enum class ItemKind { Raw, RawObject, Object, Stream, ObjectStream, Free };
    struct Item {
        ItemKind kind = ItemKind::Raw;
        int num = 0;
        int gen = 0;
        std::string text;  // raw bytes, object body or stream dictionary entries
        std::string data;  // stream data
        PdfStreamOptions streamOpts;
        PdfObjectStreamOptions objStmOpts;
        std::vector<std::pair<int, std::string>> members;  // object stream contents
    };
    struct Entry {
        int type = 0;  // 0 free, 1 at an offset, 2 inside an object stream
        long long field2 = 0;
        long long field3 = 0;
    };
    struct Section {
        std::vector<Item> items;
        PdfXrefOptions xref;
        PdfTrailerOptions trailer;
        int closedStreamNum = 0;  // xref stream number fixed when the section was closed
    };
    typedef std::map<int, Entry> EntryMap;

    void noteNumber(int num);
    int addNumbered(ItemKind kind, int num, int gen, const std::string &text);
    Item *findObjectStream(int num);
    int xrefStreamNumber(size_t sectionIndex);
    void writeItem(const Item &item, EntryMap *entries);
    void writeObjectStream(const Item &item, EntryMap *entries);
    void writeSection(size_t index, long long prevXref, int *maxNum);
    std::string tableText(const EntryMap &entries) const;
    std::string xrefStreamObject(int num, const EntryMap &entries, const PdfXrefOptions &opts,
                                 const std::string &dictExtra, long long size) const;
    std::string trailerEntries(const PdfTrailerOptions &t, long long size, long long prevXref,
                               bool first) const;
    void applyEntryDamage(EntryMap *entries) const;
    long long fileOffset(long long absolutePos) const;

    std::string header_;
    int nextNum_ = 1;
    std::vector<Section> sections_;
    PdfDamage damage_;
    PdfLayout layout_;
    std::string out_;  // the file being built
};

}  // namespace varntest

#endif
