// Writes small seed documents for the document fuzz target: the structures
// the test suite builds with its PDF writer (classic tables, cross-reference
// streams, object streams, updates, every encryption revision, page labels,
// named destinations, embedded files and typical damage), so that the fuzzer
// starts from every path the reader has, not only from the real files.
//
//   fuzz_seed_fixtures OUTPUT_FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "support/PdfEncryptor.h"
#include "support/PdfWriter.h"

using varntest::PdfEncryptionSpec;
using varntest::PdfEncryptor;
using varntest::PdfObjectStreamOptions;
using varntest::PdfStreamOptions;
using varntest::PdfWriter;
using varntest::PdfXrefKind;

namespace {

// One seed document. main builds the file name from name, as fixture-NAME.pdf, so two seeds with
// the same name would leave just the later one on disk.
struct Seed {
    std::string name;
    std::string data;
};

// The content stream the seeds below share. The documents built here from it differ in structure,
// not in what their pages draw.
const char *const pageText = "BT /F1 12 Tf 72 720 Td (Seed text) Tj ET";

// A catalog with page labels, named destinations (dictionary and name tree)
// and one embedded file, over two pages.
std::string richDocument(PdfXrefKind kind, bool useObjectStream) {
    // The catalog and the page tree get their numbers first because other objects refer to them,
    // or they refer to others, before their own text can be written.
    PdfWriter w;
    int catalog = w.reserve();
    int pages = w.reserve();
    int font = w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int c1 = w.addStream("", pageText);
    PdfStreamOptions flate;
    flate.flate = true;
    // The second page has the same text as the first, but through a Flate filter, so one document
    // holds both a plain and a compressed content stream.
    int c2 = w.addStream("", pageText, flate);
    int p1 = w.reserve();
    int p2 = w.reserve();
    std::string pageCommon = "/Type /Page /Parent " + std::to_string(pages) +
                             " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                             " 0 R >> >> ";
    w.addObject(
        p1, 0,
        "<< " + pageCommon + "/MediaBox [0 0 612 792] /Contents " + std::to_string(c1) + " 0 R >>");
    // This page differs from the first in its size, its crop box and its rotation, so the page
    // attributes are not all defaults.
    w.addObject(p2, 0,
                "<< " + pageCommon +
                    "/MediaBox [0 0 300 400] /CropBox [10 10 290 390] /Rotate 90 "
                    "/Contents " +
                    std::to_string(c2) + " 0 R >>");
    w.addObject(pages, 0,
                "<< /Type /Pages /Count 2 /Kids [" + std::to_string(p1) + " 0 R " +
                    std::to_string(p2) + " 0 R] >>");
    int file = w.addStream("/Type /EmbeddedFile", "attached bytes\n", flate);
    int spec = w.addObject("<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F " +
                           std::to_string(file) + " 0 R >> >>");
    std::string dests = "[(chapter1) [" + std::to_string(p1) + " 0 R /XYZ 0 792 0] (chapter2) [" +
                        std::to_string(p2) + " 0 R /Fit]]";
    // The name tree goes into an object stream only when asked. A classic table has no entry type
    // for compressed objects, which is why the Table seed is made with useObjectStream false.
    int destTree;
    if (useObjectStream) {
        int os = w.addObjectStream(PdfObjectStreamOptions());
        destTree = w.addCompressed(os, "<< /Names " + dests + " >>");
    } else {
        destTree = w.addObject("<< /Names " + dests + " >>");
    }
    // The catalog is filled in last, since its text needs the numbers of the name tree and the
    // file specification. Its labels give page index 0 the lower-case roman label i and page index
    // 1 the label A-5, from prefix A- and start value 5.
    w.addObject(catalog, 0,
                "<< /Type /Catalog /Pages " + std::to_string(pages) +
                    " 0 R /PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (A-) /St 5 >>] >> "
                    "/Dests << /intro [" +
                    std::to_string(p1) + " 0 R /Fit] >> /Names << /Dests " +
                    std::to_string(destTree) + " 0 R /EmbeddedFiles << /Names [(a.txt) " +
                    std::to_string(spec) + " 0 R] >> >> /URI << /Base (http://example.com/) >> >>");
    w.trailer().root = std::to_string(catalog) + " 0 R";
    w.trailer().info =
        std::to_string(w.addObject("<< /Title (Seed) /Producer (fixtures) >>")) + " 0 R";
    // Compression is asked for just where a cross-reference stream exists, that is for Stream and
    // Hybrid. The predictor is set for Stream alone, so Hybrid keeps the writer's default.
    w.xref().kind = kind;
    w.xref().flate = kind != PdfXrefKind::Table;
    if (kind == PdfXrefKind::Stream) {
        w.xref().predictor = 12;
    }
    return w.build();
}

// Builds a one-page document whose content stream and title are encrypted as spec says. Each
// object is reserved before its data is encrypted, because encrypt takes the object number;
// encrypting under one number and storing under another would give data that does not decrypt.
std::string encryptedDocument(const PdfEncryptionSpec &spec) {
    PdfEncryptor enc(spec);
    PdfWriter w;
    int catalog = w.reserve();
    int pages = w.reserve();
    int page = w.reserve();
    int contents = w.reserve();
    w.addStream(contents, 0, "", enc.encrypt(contents, 0, pageText));
    w.addObject(page, 0,
                "<< /Type /Page /Parent " + std::to_string(pages) +
                    " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
                    " 0 R >>");
    w.addObject(pages, 0, "<< /Type /Pages /Count 1 /Kids [" + std::to_string(page) + " 0 R] >>");
    int info = w.reserve();
    // The encrypted title can hold bytes such as parentheses or backslashes, so it is written as a
    // hex string, which needs no escaping.
    w.addObject(info, 0,
                "<< /Title " + PdfEncryptor::hexString(enc.encrypt(info, 0, "Secret")) + " >>");
    w.addObject(catalog, 0, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.trailer().root = std::to_string(catalog) + " 0 R";
    w.trailer().info = std::to_string(info) + " 0 R";
    // The encryptor is installed on the writer after the objects are added and before build, so
    // that the finished file carries the encryption settings.
    enc.install(&w);
    return w.build();
}

// Collects the seeds in memory: four sound documents, one update, three damaged ones, and two for
// each encryption case, sixteen in all.
std::vector<Seed> makeSeeds() {
    std::vector<Seed> seeds;
    seeds.push_back({"simple-3-pages", PdfWriter::simpleDocument(3)});
    seeds.push_back({"rich-table", richDocument(PdfXrefKind::Table, false)});
    seeds.push_back({"rich-xref-stream", richDocument(PdfXrefKind::Stream, true)});
    seeds.push_back({"rich-hybrid", richDocument(PdfXrefKind::Hybrid, true)});
    {
        PdfWriter w;
        w.addPages({pageText, pageText});
        // The result of this first build is dropped. It closes the original document, so that the
        // object added after beginUpdate belongs to an update of it.
        w.build();
        w.beginUpdate();
        w.addObject("<< /Title (Updated) >>");
        seeds.push_back({"update", w.build()});
    }
    {
        PdfWriter w;
        w.addPages({pageText});
        w.damage().truncateAt = 300;
        seeds.push_back({"truncated", w.build()});
    }
    {
        PdfWriter w;
        w.addPages({pageText});
        // Two kinds of damage at once: a startxref value that does not lead to the table, and
        // bytes ahead of the header, which shift the real offsets.
        w.damage().startxref = 17;
        w.damage().junkBeforeHeader = "junk\n";
        seeds.push_back({"wrong-startxref", w.build()});
    }
    {
        PdfWriter w;
        w.addPages({pageText});
        w.xref().omitTable = true;
        seeds.push_back({"no-xref", w.build()});
    }
    // clang-format off
    struct EncCase { const char *name; int V, R, keyBytes; const char *cfm; };
    // V, R, key length and crypt filter must fit together within a row, as they are copied
    // unchanged into the specification.
    static const EncCase encCases[] = {
        {"rc4-40",  1, 2, 5,  ""},
        {"rc4-128", 2, 3, 16, ""},
        {"aes-128", 4, 4, 16, "AESV2"},
        {"aes-256", 5, 6, 32, "AESV3"},
    };
    // clang-format on
    for (const EncCase &c : encCases) {
        PdfEncryptionSpec spec;
        spec.V = c.V;
        spec.R = c.R;
        spec.keyBytes = c.keyBytes;
        spec.cfm = c.cfm;
        spec.userPassword = "user";
        spec.ownerPassword = "owner";
        seeds.push_back({std::string("encrypted-") + c.name, encryptedDocument(spec)});
        // The second document of a case changes the user password alone; the owner password and
        // the algorithm stay as they were.
        spec.userPassword = "";
        seeds.push_back({std::string("encrypted-open-") + c.name, encryptedDocument(spec)});
    }
    return seeds;
}

}  // namespace

// Writes the seeds into an existing folder. One failed file sets the exit status to 1 but does not
// stop the rest from being written.
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    int failed = 0;
    for (const Seed &seed : makeSeeds()) {
        std::string path = std::string(argv[1]) + "/fixture-" + seed.name + ".pdf";
        FILE *f = fopen(path.c_str(), "wb");
        // The test for a null file comes first, so fwrite does not run on a file that could not be
        // opened.
        if (!f || fwrite(seed.data.data(), 1, seed.data.size(), f) != seed.data.size()) {
            failed = 1;
        }
        // Output is buffered, so a full disk may show only at fclose. The file is closed even
        // after a short write.
        if (f && fclose(f) != 0) {
            failed = 1;
        }
    }
    return failed;
}
