// libFuzzer target for the whole road through the exported interface: a
// document loaded from memory, every page converted in reading order and in
// one other layout mode (picked by the first input byte), and a word list
// with every word's attributes.  Only the public header is used.
#include <VarnText.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void discardReport(void *, VarnErrorCategory, int, char *) {}

// The second mode of a run, by the first input byte.
void selectOtherMode(uint8_t selector) {
    switch (selector % 6) {
        case 0:
            pdfSetTextPhysicalLayoutMode(1);
            break;
        case 1:
            pdfSetTextSimpleLayoutMode(1);
            break;
        case 2:
            pdfSetTextSimple2LayoutMode(1);
            break;
        case 3:
            pdfSetTextTableLayoutMode(1);
            break;
        case 4:
            pdfSetTextLinePrinterMode(1);
            break;
        default:
            pdfSetTextRawMode(1);
            break;
    }
}

void convertAll(_PDFHandle *doc, int pages) {
    int len = 0;
    pdfFreeMemory(pdfConvertToTextString(doc, 1, pages, &len));
}

void readWords(_PDFHandle *doc, int page) {
    pdfBuildWordList(doc, page);
    double box[4];
    int n = pdfGetNumWords(doc), len = 0;
    for (int i = 0; i < n; ++i) {
        PDFWord *w = pdfGetWord(doc, i);
        pdfFreeMemory(pdfGetWordText(w, &len));
        pdfGetWordBox2(doc, w, &box[0], &box[1], &box[2], &box[3]);
        for (int c = 0; c < pdfGetWordLength(w); ++c) {
            pdfGetWordCharBox2(doc, w, c, &box[0], &box[1], &box[2], &box[3]);
        }
        (void)pdfGetWordFontName(w);
        (void)pdfGetWordCharLen(w);
    }
    pdfFreeMemory(pdfExtractTextFromRect(doc, page, 0, 0, 300, 400, &len));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    pdfInitLibrary(nullptr);
    pdfSetErrorCbk(discardReport, nullptr);
    pdfSetTextEncoding("UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > (1u << 20)) {
        return 0;
    }
    // Exactly the document's bytes, so that a read past them is seen.
    size_t docSize = size - 1;
    std::unique_ptr<char[]> bytes(new char[docSize]);
    memcpy(bytes.get(), data + 1, docSize);
    _PDFHandle *doc = nullptr;
    if (pdfLoadMem(&doc, bytes.get(), (int)docSize) != pdfLoadOk) {
        return 0;
    }
    // Long documents cost time without finding more.
    int pages = pdfGetNumPages(doc);
    if (pages > 8) {
        pages = 8;
    }
    pdfSetTextReadingOrderMode(1);
    convertAll(doc, pages);
    readWords(doc, 1);
    selectOtherMode(data[0]);
    convertAll(doc, pages);
    readWords(doc, pages);
    pdfFree(doc);
    return 0;
}
