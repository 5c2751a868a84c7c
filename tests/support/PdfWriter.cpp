/*
 * Collects PDF objects in memory and serialises them into a file, with cross-reference data that
 * can be correct or damaged on request. The add calls append items to the last section, and
 * beginUpdate closes that section and opens another for an incremental update. Nothing is laid out
 * until build, which writes the header and then passes the sections in order to writeSection:
 * items first, so that their offsets are known, then the cross-reference data, trailer and
 * startxref. Along the way layout_ records where things landed. Items are left unchanged by build,
 * so it can be repeated or followed by more additions.
 */
#include "support/PdfWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <zlib.h>

namespace varntest {

namespace {

std::string num(long long v) {
    return std::to_string(v);
}

std::string objHeader(int objNum, int gen) {
    return num(objNum) + " " + num(gen) + " obj\n";
}

std::string streamObjectText(int objNum, int gen, const std::string &dict, const std::string &data,
                             const PdfStreamOptions &opts) {
    std::string body = opts.flate ? PdfWriter::deflate(data) : data;
    std::string d = "<<";
    if (!dict.empty()) {
        d += " " + dict;
    }
    if (!opts.omitLength) {
        long long len = opts.length >= 0 ? opts.length : (long long)body.size();
        d += " /Length " + (opts.lengthText.empty() ? num(len) : opts.lengthText);
    }
    if (!opts.filter.empty()) {
        d += " /Filter " + opts.filter;
    } else if (opts.flate) {
        d += " /Filter /FlateDecode";
    }
    d += " >>";
    return objHeader(objNum, gen) + d + "\nstream\n" + body + opts.beforeEndstream +
           "endstream\nendobj\n";
}

// Bytes needed to hold v big-endian; at least 1 so every field is present.
int widthFor(long long v) {
    // 0 gives 1, 255 gives 1 and 300 gives 2. The limit of 8 is tested first because shifting a
    // 64-bit value by 64 is undefined.
    int w = 1;
    while (w < 8 && (unsigned long long)v >> (8 * w) != 0) {
        ++w;
    }
    return w;
}

// A field wider than 8 bytes gets leading zeros, a narrower one loses its high bytes, and width 0
// writes nothing. 300 in three bytes is 00 01 2C.
void appendBigEndian(std::string *out, unsigned long long v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out->push_back(i >= 8 ? '\0' : (char)((v >> (8 * i)) & 0xff));
    }
}

// Stops the test program, as the mistake lies in the calling test. Callers rely on it not
// returning: addCompressed uses its pointer right after the null check.
[[noreturn]] void misuse(const char *what) {
    std::fprintf(stderr, "PdfWriter misuse: %s\n", what);
    std::abort();
}

}  // namespace

PdfWriter::PdfWriter() : header_("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), sections_(1) {}

void PdfWriter::noteNumber(int objNum) {
    if (objNum < 0) {
        misuse("negative object number");
    }
    // nextNum_ stays above the numbers used so far: adding object 10 moves it to 11, and a later
    // object 4 leaves it there. Automatic numbers therefore do not collide with explicit ones
    // added earlier.
    nextNum_ = std::max(nextNum_, objNum + 1);
}

int PdfWriter::addObject(const std::string &body) {
    return addObject(nextNum_, 0, body);
}

int PdfWriter::addObject(int objNum, int gen, const std::string &body) {
    return addNumbered(ItemKind::Object, objNum, gen, body);
}

// Numbers are not checked for duplicates. Two items with one number in a section are both written,
// and the cross-reference entry points at the later one.
int PdfWriter::addNumbered(ItemKind kind, int objNum, int gen, const std::string &text) {
    noteNumber(objNum);
    Item item;
    item.kind = kind;
    item.num = objNum;
    item.gen = gen;
    item.text = text;
    sections_.back().items.push_back(item);
    return objNum;
}

int PdfWriter::addStream(const std::string &dict, const std::string &data,
                         const PdfStreamOptions &opts) {
    return addStream(nextNum_, 0, dict, data, opts);
}

// Dictionary and data are kept as given; compression and /Length wait until the section is
// written.
int PdfWriter::addStream(int objNum, int gen, const std::string &dict, const std::string &data,
                         const PdfStreamOptions &opts) {
    noteNumber(objNum);
    Item item;
    item.kind = ItemKind::Stream;
    item.num = objNum;
    item.gen = gen;
    item.text = dict;
    item.data = data;
    item.streamOpts = opts;
    sections_.back().items.push_back(item);
    return objNum;
}

int PdfWriter::addObjectStream(const PdfObjectStreamOptions &opts) {
    return addObjectStream(nextNum_, opts);
}

// Starts out empty; addCompressed fills it, and the member offsets are worked out at build time.
int PdfWriter::addObjectStream(int objNum, const PdfObjectStreamOptions &opts) {
    noteNumber(objNum);
    Item item;
    item.kind = ItemKind::ObjectStream;
    item.num = objNum;
    item.objStmOpts = opts;
    sections_.back().items.push_back(item);
    return objNum;
}

// Looks through all sections, so addCompressed can still extend a stream in a section that
// beginUpdate has closed. The pointer is good until that section's item list grows.
PdfWriter::Item *PdfWriter::findObjectStream(int objNum) {
    for (Section &s : sections_) {
        for (Item &item : s.items) {
            if (item.kind == ItemKind::ObjectStream && item.num == objNum) {
                return &item;
            }
        }
    }
    return nullptr;
}

int PdfWriter::addCompressed(int objStm, const std::string &body) {
    return addCompressed(objStm, nextNum_, body);
}

int PdfWriter::addCompressed(int objStm, int objNum, const std::string &body) {
    Item *stm = findObjectStream(objStm);
    if (!stm) {
        misuse("addCompressed names no object stream");
    }
    noteNumber(objNum);
    stm->members.emplace_back(objNum, body);
    return objNum;
}

// The generation given here is the one the number would carry when used again, which is what a
// free entry stores.
void PdfWriter::addFree(int objNum, int nextGen) {
    noteNumber(objNum);
    Item item;
    item.kind = ItemKind::Free;
    item.num = objNum;
    item.gen = nextGen;
    sections_.back().items.push_back(item);
}

// These bytes get no object number and no cross-reference entry, but they do shift the offsets of
// what follows.
void PdfWriter::addRaw(const std::string &bytes) {
    Item item;
    item.kind = ItemKind::Raw;
    item.text = bytes;
    sections_.back().items.push_back(item);
}

// The bytes must bring their own "obj" and "endobj" lines. The entry built from objNum and gen
// points at their first byte, whatever they contain.
int PdfWriter::addRawObject(int objNum, int gen, const std::string &bytes) {
    return addNumbered(ItemKind::RawObject, objNum, gen, bytes);
}

void PdfWriter::beginUpdate() {
    Section &closing = sections_.back();
    // The closed section's xref stream takes its number now, so that objects added to the
    // update cannot collide with it.
    if (closing.xref.kind != PdfXrefKind::Table && closing.xref.streamNum == 0 &&
        closing.closedStreamNum == 0) {
        closing.closedStreamNum = nextNum_++;
    }
    // The update inherits the cross-reference kind and the trailer but none of the per-section
    // overrides: size and prev go back to -1, meaning computed, and /Prev is switched on again.
    // closing is a reference into sections_, so it must not be used after the push_back, which may
    // move the sections.
    Section next;
    next.xref = closing.xref;
    next.xref.streamNum = 0;
    next.xref.omitTable = false;
    next.xref.omitTrailer = false;
    next.xref.verbatim.clear();
    next.trailer = closing.trailer;
    next.trailer.size = -1;
    next.trailer.prev = -1;
    next.trailer.writePrev = true;
    sections_.push_back(next);
}

// An explicit number wins over one reserved by beginUpdate, which wins over the borrowed one. The
// 0 for a plain table has no effect when writeSection takes the maximum.
int PdfWriter::xrefStreamNumber(size_t sectionIndex) {
    const Section &s = sections_[sectionIndex];
    if (s.xref.kind == PdfXrefKind::Table) {
        return 0;
    }
    if (s.xref.streamNum > 0) {
        return s.xref.streamNum;
    }
    if (s.closedStreamNum > 0) {
        return s.closedStreamNum;
    }
    // The open last section borrows the next number without taking it, so a build followed
    // by more additions stays consistent.
    return nextNum_;
}

// Turns a position in out_ into the value written to the file. With 10 junk bytes before the
// header and offsetsFromHeader set, position 110 is written as 100.
long long PdfWriter::fileOffset(long long absolutePos) const {
    return damage_.offsetsFromHeader ? absolutePos - layout_.headerPos : absolutePos;
}

void PdfWriter::writeItem(const Item &item, EntryMap *entries) {
    // Taken before anything is appended, so the entry points at the object's first byte.
    long long pos = (long long)out_.size();
    switch (item.kind) {
        case ItemKind::Raw:
            out_ += item.text;
            return;
        // A free entry produces no bytes and no layout record; its link to the next free object is
        // written as 0.
        case ItemKind::Free:
            (*entries)[item.num] = Entry{0, 0, item.gen};
            return;
        case ItemKind::RawObject:
            out_ += item.text;
            break;
        case ItemKind::Object:
            out_ += objHeader(item.num, item.gen) + item.text + "\nendobj\n";
            break;
        case ItemKind::Stream:
            out_ += streamObjectText(item.num, item.gen, item.text, item.data, item.streamOpts);
            break;
        case ItemKind::ObjectStream:
            writeObjectStream(item, entries);
            break;
    }
    (*entries)[item.num] = Entry{1, fileOffset(pos), item.gen};
    // The layout keeps the absolute position, while the entry above holds the fileOffset form; the
    // two differ when offsets count from the header.
    layout_.objectPos[item.num] = pos;
    layout_.objectGen[item.num] = item.gen;
}

void PdfWriter::writeObjectStream(const Item &item, EntryMap *entries) {
    std::string pairs;
    std::string objects;
    for (size_t i = 0; i < item.members.size(); ++i) {
        const auto &m = item.members[i];
        if (i > 0) {
            pairs += " ";
        }
        // Offsets count from the first object, not from the start of the stream. If object 5 is
        // "<< /A 1 >>", 10 bytes and a newline, and object 7 follows, the pairs read "5 0 7 11".
        pairs += num(m.first) + " " + num((long long)objects.size());
        layout_.compressed[m.first] = PdfCompressedPos{item.num, (int)i, (long long)objects.size()};
        (*entries)[m.first] = Entry{2, item.num, (long long)i};
        // The newline keeps neighbouring members apart; without it the numbers 12 and 34 would
        // read as 1234.
        objects += m.second + "\n";
    }
    // Added before pairs.size() is used, so that /First counts it: "5 0 7 11" and its newline give
    // /First 9.
    pairs += "\n";
    std::string dict = "/Type /ObjStm /N " + num((long long)item.members.size()) + " /First " +
                       num((long long)pairs.size());
    if (!item.objStmOpts.extraDict.empty()) {
        dict += " " + item.objStmOpts.extraDict;
    }
    PdfStreamOptions opts;
    opts.flate = item.objStmOpts.flate;
    out_ += streamObjectText(item.num, 0, dict, pairs + objects, opts);
}

// The row is 20 bytes long, line end included, as readers that seek straight to an entry expect.
// An offset over ten digits or a generation over five would widen it.
std::string PdfWriter::tableEntry(long long offset, int gen, char type) {
    char line[64];
    std::snprintf(line, sizeof(line), "%010lld %05d %c\r\n", offset, gen, type);
    return line;
}

std::string PdfWriter::tableText(const EntryMap &entries) const {
    std::string text = "xref\n";
    auto it = entries.begin();
    while (it != entries.end()) {
        // A classic table cannot express an object inside an object stream, so type 2 entries are
        // left out and also end a run. With 0, 1 and 3 in the file and 2 compressed, the
        // subsections are "0 2" and "3 1".
        if (it->second.type == 2) {
            ++it;
            continue;
        }
        // One subsection per run of consecutive listed numbers.
        auto end = it;
        int count = 0;
        while (end != entries.end() && end->second.type != 2 && end->first == it->first + count) {
            ++end;
            ++count;
        }
        text += num(it->first) + " " + num(count) + "\n";
        for (; it != end; ++it) {
            text += tableEntry(it->second.field2, (int)it->second.field3,
                               it->second.type == 1 ? 'n' : 'f');
        }
    }
    return text;
}

std::string PdfWriter::xrefStreamObject(int objNum, const EntryMap &entries,
                                        const PdfXrefOptions &opts, const std::string &dictExtra,
                                        long long size) const {
    long long max2 = 0;
    long long max3 = 0;
    for (const auto &e : entries) {
        max2 = std::max(max2, e.second.field2);
        max3 = std::max(max3, e.second.field3);
    }
    // A negative width means automatic: one byte for the type, and for the other two fields the
    // fewest bytes that hold the largest value. Widths of 0 or more are used as given, even when
    // values do not fit.
    int w[3] = {opts.widths[0] < 0 ? 1 : opts.widths[0],
                opts.widths[1] < 0 ? widthFor(max2) : opts.widths[1],
                opts.widths[2] < 0 ? widthFor(max3) : opts.widths[2]};

    std::string rows;
    std::string index;
    int runs = 0;
    int runStart = -1;
    int runCount = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // A gap in the numbers closes the current run and opens the next: entries 0, 1, 2 and 5
        // give "0 3 5 1".
        if (runStart < 0 || it->first != runStart + runCount) {
            if (runStart >= 0) {
                index += " " + num(runStart) + " " + num(runCount);
            }
            runStart = it->first;
            runCount = 0;
            ++runs;
        }
        ++runCount;
        appendBigEndian(&rows, (unsigned long long)it->second.type, w[0]);
        appendBigEndian(&rows, (unsigned long long)it->second.field2, w[1]);
        appendBigEndian(&rows, (unsigned long long)it->second.field3, w[2]);
    }
    if (runStart >= 0) {
        index += " " + num(runStart) + " " + num(runCount);
    }
    // /Index may be left out only when one run covers 0 up to size - 1, which is what a reader
    // assumes without it.
    bool needIndex = opts.forceIndex || runs != 1 || runStart != 0 || runCount != size;

    std::string dict = "/Type /XRef /W [" + num(w[0]) + " " + num(w[1]) + " " + num(w[2]) + "]";
    if (needIndex) {
        dict += " /Index [" + index.substr(index.empty() ? 0 : 1) + "]";
    }
    PdfStreamOptions sopts;
    std::string data = rows;
    int columns = w[0] + w[1] + w[2];
    if (opts.predictor > 0) {
        // Rows get the Up filter whatever predictor number is written to the dictionary. /Columns
        // leaves out the filter byte that pngUp puts before each row. A predictor also forces
        // Flate below, since /DecodeParms belongs to that filter.
        data = pngUp(rows, columns);
        dict += " /DecodeParms << /Columns " + num(columns) + " /Predictor " + num(opts.predictor) +
                " >>";
    }
    sopts.flate = opts.flate || opts.predictor > 0;
    if (!dictExtra.empty()) {
        dict += " " + dictExtra;
    }
    return streamObjectText(objNum, 0, dict, data, sopts);
}

// The same text serves as a classic trailer's entries and as part of an xref stream's dictionary.
// Entries with an empty value are left out, and t.extra is appended verbatim.
std::string PdfWriter::trailerEntries(const PdfTrailerOptions &t, long long size,
                                      long long prevXref, bool first) const {
    std::string text;
    auto add = [&text](const std::string &key, const std::string &value) {
        if (!value.empty()) {
            text += (text.empty() ? "/" : " /") + key + " " + value;
        }
    };
    if (t.writeSize) {
        add("Size", num(t.size >= 0 ? t.size : size));
    }
    add("Root", t.root);
    add("Info", t.info);
    add("Encrypt", t.encrypt);
    add("ID", t.id);
    // An explicit prev is written unchanged, even in the first section. The computed one needs an
    // earlier section and passes through fileOffset.
    if (t.writePrev && (t.prev >= 0 || (!first && prevXref >= 0))) {
        add("Prev", num(t.prev >= 0 ? t.prev : fileOffset(prevXref)));
    }
    if (!t.extra.empty()) {
        text += (text.empty() ? "" : " ") + t.extra;
    }
    return text;
}

void PdfWriter::writeSection(size_t index, long long prevXref, int *maxNum) {
    const Section &s = sections_[index];
    const bool last = index + 1 == sections_.size();
    EntryMap entries;
    // Object 0 heads the free list and belongs to the first section; updates list only what they
    // change.
    if (index == 0) {
        entries[0] = Entry{0, 0, 65535};
    }
    for (const Item &item : s.items) {
        writeItem(item, &entries);
    }
    int streamNum = xrefStreamNumber(index);
    // maxNum carries over from section to section: an update that rewrites just object 3 in a file
    // whose highest number is 9 still gets size 10.
    for (const auto &e : entries) {
        *maxNum = std::max(*maxNum, e.first);
    }
    *maxNum = std::max(*maxNum, streamNum);
    const long long size = (long long)*maxNum + 1;

    long long hybridPos = -1;
    long long xrefPos;
    if (s.xref.kind == PdfXrefKind::Stream) {
        xrefPos = (long long)out_.size();
        // The xref stream lists itself, so its entry is made before it is serialised; it starts at
        // the current end of out_. Damage comes after that, and so can change this entry too.
        entries[streamNum] = Entry{1, fileOffset(xrefPos), 0};
        applyEntryDamage(&entries);
        if (!s.xref.omitTable) {
            std::string tail = trailerEntries(s.trailer, size, prevXref, index == 0);
            out_ += xrefStreamObject(streamNum, entries, s.xref, tail, size);
        }
    } else {
        std::string hybridTail;
        if (s.xref.kind == PdfXrefKind::Hybrid && !s.xref.omitTable) {
            // In a hybrid file the compressed objects go into an xref stream, which tableText
            // cannot list. The stream is written before the table because the trailer needs its
            // offset for /XRefStm, and its own entry goes into both.
            EntryMap compressed;
            for (const auto &e : entries) {
                if (e.second.type == 2) {
                    compressed.insert(e);
                }
            }
            hybridPos = (long long)out_.size();
            compressed[streamNum] = Entry{1, fileOffset(hybridPos), 0};
            entries[streamNum] = compressed[streamNum];
            applyEntryDamage(&compressed);
            out_ += xrefStreamObject(streamNum, compressed, s.xref, "/Size " + num(size), size);
            hybridTail = " /XRefStm " + num(fileOffset(hybridPos));
        }
        applyEntryDamage(&entries);
        xrefPos = (long long)out_.size();
        // Verbatim text stands in for table and trailer together, so it must supply its own
        // trailer.
        if (!s.xref.verbatim.empty()) {
            out_ += s.xref.verbatim;
        } else if (!s.xref.omitTable) {
            out_ += tableText(entries);
        }
        if (s.xref.verbatim.empty() && !s.xref.omitTrailer) {
            out_ += "trailer\n<< " + trailerEntries(s.trailer, size, prevXref, index == 0) +
                    hybridTail + " >>\n";
        }
    }
    // These lists gain one element per section, also when the table is omitted; build reads the
    // last xrefPos as the next section's /Prev.
    layout_.xrefPos.push_back(xrefPos);
    layout_.xrefStreamNum.push_back(streamNum);
    layout_.hybridStreamPos.push_back(hybridPos);

    long long startxref = fileOffset(xrefPos);
    // Damage to startxref and the end marker touches the last section alone. The layout records
    // the value as written, or -1 when the line is left out.
    if (last && damage_.startxref >= 0) {
        startxref = damage_.startxref;
    }
    if (last && damage_.omitStartxref) {
        layout_.startxref.push_back(-1);
    } else {
        out_ += "startxref\n" + num(startxref) + "\n";
        layout_.startxref.push_back(startxref);
    }
    if (!(last && damage_.omitEof)) {
        out_ += "%%EOF\n";
    }
}

// Overwrites the offset in type 1 entries; free and compressed ones stay as they are, and numbers
// that this section does not list are ignored.
void PdfWriter::applyEntryDamage(EntryMap *entries) const {
    for (const auto &d : damage_.entryOffsets) {
        auto it = entries->find(d.first);
        if (it != entries->end() && it->second.type == 1) {
            it->second.field2 = d.second;
        }
    }
}

std::string PdfWriter::build() {
    out_.clear();
    layout_ = PdfLayout();
    out_ += damage_.junkBeforeHeader;
    layout_.headerPos = (long long)out_.size();
    out_ += header_;
    long long prevXref = -1;
    int maxNum = 0;
    for (size_t i = 0; i < sections_.size(); ++i) {
        writeSection(i, prevXref, &maxNum);
        prevXref = layout_.xrefPos.back();
    }
    // Taken before the cut, so fullSize and the layout positions describe the untruncated file
    // even when the result ends earlier.
    layout_.fullSize = (long long)out_.size();
    if (damage_.truncateAt >= 0 && damage_.truncateAt < layout_.fullSize) {
        out_.resize((size_t)damage_.truncateAt);
    }
    return out_;
}

PdfPageSet PdfWriter::addPages(const std::vector<std::string> &contents, bool flate) {
    PdfPageSet set;
    // Both numbers are needed up front: the catalog and each page refer to the Pages node, which
    // is written last, once its /Kids are known.
    set.catalog = reserve();
    set.pages = reserve();
    const std::string pagesRef = num(set.pages) + " 0 R";
    addObject(set.catalog, 0, "<< /Type /Catalog /Pages " + pagesRef + " >>");
    set.font = addObject(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    PdfStreamOptions opts;
    opts.flate = flate;
    std::string kids;
    for (const std::string &content : contents) {
        // Content stream and page take consecutive numbers: if the font is object f, the first
        // content is f + 1, its page f + 2, the next content f + 3.
        int c = addStream("", content, opts);
        int p = addObject("<< /Type /Page /Parent " + pagesRef +
                          " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + num(set.font) +
                          " 0 R >> >> /Contents " + num(c) + " 0 R >>");
        set.contentObjs.push_back(c);
        set.pageObjs.push_back(p);
        kids += (kids.empty() ? "" : " ") + num(p) + " 0 R";
    }
    addObject(
        set.pages, 0,
        "<< /Type /Pages /Kids [" + kids + "] /Count " + num((long long)contents.size()) + " >>");
    trailer().root = num(set.catalog) + " 0 R";
    return set;
}

// Page entries go in verbatim. The font sits in the Pages node's /Resources, which pages inherit,
// so an entry that brings its own /Resources replaces /F1 for that page.
PdfPageSet PdfWriter::addEntryPages(const std::vector<std::string> &pageEntries,
                                    const std::string &catalogEntries) {
    PdfPageSet set;
    set.catalog = reserve();
    set.pages = reserve();
    const std::string pagesRef = num(set.pages) + " 0 R";
    set.font = addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (const std::string &entries : pageEntries) {
        int p = addObject("<< /Type /Page /Parent " + pagesRef + " /MediaBox [0 0 612 792] " +
                          entries + " >>");
        set.pageObjs.push_back(p);
        kids += (kids.empty() ? "" : " ") + num(p) + " 0 R";
    }
    addObject(set.pages, 0,
              "<< /Type /Pages /Kids [" + kids + "] /Count " + num((long long)pageEntries.size()) +
                  " /Resources << /Font << /F1 " + num(set.font) + " 0 R >> >> >>");
    addObject(set.catalog, 0,
              "<< /Type /Catalog /Pages " + pagesRef + " " + catalogEntries + " >>");
    trailer().root = num(set.catalog) + " 0 R";
    return set;
}

// Page text counts from 1. For 0 the loop does not run, and the result is a document with an empty
// /Kids and /Count 0.
std::string PdfWriter::simpleDocument(int nPages) {
    std::vector<std::string> contents;
    for (int i = 1; i <= nPages; ++i) {
        contents.push_back("BT /F1 12 Tf 72 720 Td (Page " + num(i) + ") Tj ET");
    }
    return simpleDocument(contents);
}

std::string PdfWriter::simpleDocument(const std::vector<std::string> &contents) {
    PdfWriter w;
    w.addPages(contents);
    return w.build();
}

std::string PdfWriter::deflate(const std::string &data) {
    // compressBound gives the worst case, so the buffer suffices and is not empty even for empty
    // data. compress2 then lowers len to the real size, which the resize below applies.
    uLongf len = compressBound((uLong)data.size());
    std::string out(len, '\0');
    if (compress2((Bytef *)&out[0], &len, (const Bytef *)data.data(), (uLong)data.size(),
                  Z_BEST_COMPRESSION) != Z_OK) {
        misuse("zlib compress2 failed");
    }
    out.resize(len);
    return out;
}

// True only when the zlib stream reaches its end. Truncated or corrupt input returns false, with
// what was decoded so far left in out. out must not be the same string as data, because it is
// cleared while zs still reads from data.
bool PdfWriter::inflate(const std::string &data, std::string *out) {
    z_stream zs = z_stream();
    if (inflateInit(&zs) != Z_OK) {
        return false;
    }
    zs.next_in = (Bytef *)data.data();
    zs.avail_in = (uInt)data.size();
    out->clear();
    char buf[4096];
    int rc;
    do {
        zs.next_out = (Bytef *)buf;
        zs.avail_out = sizeof(buf);
        // The global qualifier is needed, as the plain name would find this member function
        // instead of zlib's.
        rc = ::inflate(&zs, Z_NO_FLUSH);
        out->append(buf, sizeof(buf) - zs.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

std::string PdfWriter::asciiHex(const std::string &data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    // The closing ">" is the end-of-data mark of ASCIIHexDecode; unlike a hex string, the data has
    // no opening "<".
    return out + ">";
}

std::string PdfWriter::pngUp(const std::string &data, int columns) {
    // A width of 0 would keep the row loop from advancing.
    if (columns <= 0) {
        return data;
    }
    std::string out;
    std::string prev((size_t)columns, '\0');
    for (size_t rowStart = 0; rowStart < data.size(); rowStart += (size_t)columns) {
        out += '\x02';
        size_t n = std::min((size_t)columns, data.size() - rowStart);
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = (unsigned char)data[rowStart + i];
            // Stores the difference from the byte above, modulo 256; the first row is compared
            // with zeros. With two columns, rows 1 2 and 1 5 become 02 01 02 and 02 00 03.
            out += (char)(unsigned char)(c - (unsigned char)prev[i]);
            prev[i] = (char)c;
        }
    }
    return out;
}

}  // namespace varntest
