/*
 * Assembles a one-page PDF in memory and runs its page on an output device. build must come first,
 * because it creates the document that display and interpret use; objects named in resources or
 * the extra entries must be in the writer before that.
 */
#include "support/ContentPage.h"

#include "graphics/Gfx.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"

namespace varntest {

std::string refTo(int num) {
    return std::to_string(num) + " 0 R";
}

void ContentPage::build(const std::vector<std::string> &contents) {
    contentObjs.clear();
    std::string refs;
    for (const std::string &c : contents) {
        contentObjs.push_back(w.addStream("", c));
        refs += (refs.empty() ? "" : " ") + refTo(contentObjs.back());
    }
    std::string contentsValue = contentsOverride;
    // An override replaces just the /Contents value; the streams are still added and numbered. No
    // streams at all gives an empty array.
    if (contentsValue.empty()) {
        contentsValue = contents.size() == 1 ? refs : "[" + refs + "]";
    }
    // The page and its tree refer to each other, so the tree's number is reserved before the page
    // is written.
    int pages = w.reserve();
    int page = w.addObject("<< /Type /Page /Parent " + refTo(pages) +
                           " /MediaBox [0 0 612 792] /Resources " + resources + " /Contents " +
                           contentsValue + " " + pageExtra + " >>");
    w.addObject(pages, 0, "<< /Type /Pages /Kids [" + refTo(page) + "] /Count 1 >>");
    int catalog =
        w.addObject("<< /Type /Catalog /Pages " + refTo(pages) + " " + catalogExtra + " >>");
    w.trailer().root = refTo(catalog);
    pdf = w.build();
    memDoc.reset(new MemDoc(pdf));
}

void ContentPage::display(OutputDev *dev) {
    doc()->displayPage(dev, 1, 72, 72, 0, false, true, false);
}

void ContentPage::interpret(OutputDev *dev, const std::function<void(Gfx &)> &inspect) {
    Page *p = page();
    PDFRectangle box = *p->getMediaBox();
    Gfx gfx(doc(), dev, 1, p->getResourceDict(), 72, 72, &box, nullptr, 0);
    Object contents;
    p->getContents(&contents);
    gfx.saveState();
    gfx.display(&contents, true);
    inspect(gfx);
    gfx.endOfPage();
    contents.free();
}

}  // namespace varntest
