// One-page documents built around content streams, for the interpreter's
// tests: the fonts, forms and other objects a test needs are added to the
// writer first (their numbers are then known), the page names them in its
// resource dictionary, and the page is run on a device.
//
//   varntest::ContentPage p;
//   int f = p.w.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
//   p.resources = "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>";
//   p.build({"BT /F1 12 Tf (Hi) Tj ET"});
//   varntest::RecordingOutputDev dev;
//   p.display(&dev);                      // through PDFDoc::displayPage
//   EXPECT_EQ(2, dev.count("drawChar"));
#ifndef VARN_TESTS_CONTENTPAGE_H
#define VARN_TESTS_CONTENTPAGE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/PdfWriter.h"
#include "support/TestDocs.h"

class OutputDev;
class Gfx;

namespace varntest {

// "num 0 R".
std::string refTo(int num);

class ContentPage {
  public:
    PdfWriter w;
    std::string resources = "<< >>";  // the page's /Resources value
    std::string catalogExtra;         // more catalog entries, e.g. "/OCProperties ..."
    std::string pageExtra;            // more page entries, e.g. "/Annots [...]"
    std::string contentsOverride;     // a /Contents value written instead of the streams'

    // Adds the content streams (one: /Contents is its reference; several: an
    // array), the page, its tree and catalog, and opens the document.
    void build(const std::vector<std::string> &contents);

    PDFDoc *doc() { return memDoc->doc.get(); }
    // The file build() wrote, e.g. for loading it through the C interface.
    const std::string &bytes() { return pdf; }
    Page *page() { return memDoc->page(1); }
    // Object numbers of the content streams, in order.
    std::vector<int> contentObjs;

    // Displays page 1 at 72 dpi, unrotated, through the document.
    void display(OutputDev *dev);
    // Runs page 1's content (no annotations) on an interpreter of its own,
    // handed to inspect before the page ends, for the interpreter's counts.
    void interpret(OutputDev *dev, const std::function<void(Gfx &)> &inspect);

  private:
    std::unique_ptr<MemDoc> memDoc;
    std::string pdf;
};

}  // namespace varntest

#endif
