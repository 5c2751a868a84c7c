/*
 * Drives AcroFormField::drawBarcode and checks the PDF content stream it returns, first as text,
 * then as pictures. The small helpers build one field description, run the drawing call and pick
 * numbers out of the stream, so a test changes one setting and compares operators or bar
 * positions. A later test rasterises the same streams and hands them to ZXing, which shows whether
 * the bars carry the value. The final part goes through a whole PDF whose barcode settings and
 * values sit in XFA packets, and reads the text lines back by rectangle. Each test creates its
 * ErrorCollector before anything is drawn, so reported errors can be counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GString.h"
#include "interactive/AcroForm.h"
#include "interactive/XFAScanner.h"
#include "support/ApiDoc.h"
#include "support/BarcodeOracles.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"

namespace {

// The defaults describe a Code 128 field that draws as it stands, with dataLength 5 fitting
// "HELLO", so a test sets only what it is about.
struct Barcode {
    std::string type = "code128B";
    int dataLength = 5;
    double ratio = 3;
    double moduleWidth = 1;
    double moduleHeight = 2;
    int ecLevel = 1;
    std::string location = "below";
};

// The field rectangle starts at (100, 200), yet the tests expect positions near 0: the stream is
// relative to the field's own corner. A null da reaches drawBarcode as a null string, which is a
// different case from an empty one.
std::string drawBarcode(const std::string &text, const Barcode &b, double w, double h, int rot = 0,
                        const char *da = "/Helv 10 Tf 0 g") {
    XFAFieldBarcodeInfo info(new GString(b.type.c_str()), b.ratio, b.moduleWidth, b.moduleHeight,
                             b.dataLength, b.ecLevel, new GString(b.location.c_str()));
    GString value(text.data(), (int)text.size());
    GString daStr(da ? da : "");
    GString buf;
    AcroFormField::drawBarcode(&value, da ? &daStr : nullptr, nullptr, rot, 100, 200, 100 + w,
                               200 + h, &info, &buf);
    return std::string(buf.getChars(), buf.getLength());
}

// The bottom and height of the first bar.
void firstBar(const std::string &content, double *yb, double *hb) {
    // Steps back from the first fill operator to the start of its line and reads x, y, width and
    // height there. Without a bar, the search lands behind the last newline, sscanf finds nothing
    // and the assertion fails.
    size_t re = content.find(" re f\n");
    size_t start = content.rfind('\n', re) + 1;
    double x, w;
    ASSERT_EQ(sscanf(content.c_str() + start, "%lf %lf %lf %lf", &x, yb, &w, hb), 4)
        << content.substr(start, 60);
}

bool has(const std::string &content, const std::string &part) {
    return content.find(part) != std::string::npos;
}

// dataLength is 3, so the asterisks in the value are not part of the count. They become the start
// and stop characters and are left out of the readable line.
TEST(AcroFormBarcode, Code39DrawsTheTextBetweenItsAsterisks) {
    varntest::ErrorCollector errors;  // no font dictionary: the default font
    Barcode b;
    b.type = "code3Of9";
    b.dataLength = 3;
    std::string c = drawBarcode("*ABC*", b, 160, 50);
    EXPECT_EQ(c.substr(0, 6), "q\n0 g\n");
    EXPECT_EQ(c.substr(c.size() - 2), "Q\n");
    // Start, A, B, C, stop: five bars each.
    int bars = 0;
    for (size_t p = 0; (p = c.find(" re f\n", p)) != std::string::npos; ++p) {
        ++bars;
    }
    EXPECT_EQ(bars, 25);
    EXPECT_TRUE(has(c, "(ABC) Tj\n")) << c;
    EXPECT_FALSE(has(c, "(*ABC*)"));
}

TEST(AcroFormBarcode, TextLocationsPlaceBarsAndLine) {
    varntest::ErrorCollector errors;
    // The text band is as high as the font size: "below" lifts the bars to 10 and leaves 50 - 10 =
    // 40, while "above" keeps them at 0 with the same height. Embedded text costs no bar height
    // but needs a white box. An unknown location behaves like "below".
    struct Case {
        const char *location;
        double yb, hb;
        bool text, whiteBox;
    };
    // DA size 10 in a field 50 high.
    const std::vector<Case> cases = {
        {"below", 10, 40, true, false},       {"somewhere", 10, 40, true, false},
        {"above", 0, 40, true, false},        {"belowEmbedded", 0, 50, true, true},
        {"aboveEmbedded", 0, 50, true, true}, {"none", 0, 50, false, false},
    };
    for (const Case &k : cases) {
        Barcode b;
        b.location = k.location;
        std::string c = drawBarcode("HELLO", b, 200, 50);
        // ASSERT in firstBar leaves only that helper, so the loop would go on; -1 then fails both
        // comparisons.
        double yb = -1, hb = -1;
        firstBar(c, &yb, &hb);
        EXPECT_DOUBLE_EQ(yb, k.yb) << k.location;
        EXPECT_DOUBLE_EQ(hb, k.hb) << k.location;
        EXPECT_EQ(has(c, "(HELLO) Tj"), k.text) << k.location;
        EXPECT_EQ(has(c, " 1 g "), k.whiteBox) << k.location;
    }
}

// With the text below, the bottom of the bars equals the text size, which makes yb a probe for it.
// The size is found wherever Tf stands in the DA, and one that is not a finite number counts as
// absent.
TEST(AcroFormBarcode, TheTextSizeComesFromTheDAOrAFifthOfTheHeight) {
    varntest::ErrorCollector errors;
    Barcode b;
    double yb, hb;
    firstBar(drawBarcode("HELLO", b, 200, 50, 0, nullptr), &yb, &hb);
    EXPECT_DOUBLE_EQ(yb, 10);  // 0.2 x 50
    firstBar(drawBarcode("HELLO", b, 200, 50, 0, "0 g /Helv 7.5 Tf"), &yb, &hb);
    EXPECT_DOUBLE_EQ(yb, 7.5);
    firstBar(drawBarcode("HELLO", b, 200, 50, 0, "/Helv nan Tf"), &yb, &hb);
    EXPECT_DOUBLE_EQ(yb, 10);
}

// At 180 the matrix sends (x, y) to (120 - x, 40 - y) and the sides stay as they are. At 90 it
// sends (x, y) to (120 - y, x), so bar height is measured along the 120 side. Location "none" lets
// the bars fill that whole side.
TEST(AcroFormBarcode, RotationTurnsTheBoxAndSwapsItsSides) {
    varntest::ErrorCollector errors;
    Barcode b;
    b.location = "none";
    std::string c = drawBarcode("A", b, 120, 40, 180);
    EXPECT_EQ(c.substr(0, 40), "q\n-1 0 0 -1 120.0000 40.0000 cm\n0 g\n0.00");
    double yb, hb;
    c = drawBarcode("A", b, 120, 40, 90);
    EXPECT_EQ(c.substr(0, 27), "q\n0 1 -1 0 120.0000 0 cm\n0 ");
    firstBar(c, &yb, &hb);
    EXPECT_DOUBLE_EQ(hb, 120);  // the bars run along the field's width
    c = drawBarcode("A", b, 120, 40, 270);
    EXPECT_EQ(c.substr(0, 26), "q\n0 -1 1 0 0 40.0000 cm\n0 ");
}

TEST(AcroFormBarcode, FailuresLeaveABalancedGroup) {
    varntest::ErrorCollector errors;
    Barcode b;
    b.dataLength = 0;
    EXPECT_EQ(drawBarcode("ABC", b, 200, 50), "q\nQ\n");
    b.type = "code3Of9";
    EXPECT_EQ(drawBarcode("ABC", b, 200, 50), "q\nQ\n");
    b.dataLength = 3;
    // The settings carry over from step to step. A zero ratio is reported with the same dataLength
    // message, which is why three are counted although dataLength is valid here.
    b.ratio = 0;
    EXPECT_EQ(drawBarcode("ABC", b, 200, 50), "q\nQ\n");
    EXPECT_EQ(errors.countContaining("Missing 'dataLength' attribute in barcode field"), 3)
        << errors.dump();
    b.type = "pdf417";
    b.moduleWidth = 0;
    EXPECT_EQ(drawBarcode("ABC", b, 200, 50), "q\nQ\n");
    EXPECT_TRUE(errors.contains("Invalid module size in PDF417 barcode"));
}

// PDF417 wraps its modules in a second q/Q pair, hence the doubled Q at the end. An unimplemented
// type reports an error but still gets its readable line.
TEST(AcroFormBarcode, PDF417HasNoTextLineAndOtherTypesOnlyTheLine) {
    varntest::ErrorCollector errors;
    Barcode b;
    b.type = "pdf417";
    std::string c = drawBarcode("HELLO WORLD", b, 200, 80);
    EXPECT_EQ(c.substr(0, 8), "q\n0 g q\n");
    EXPECT_EQ(c.substr(c.size() - 4), "Q\nQ\n");
    EXPECT_FALSE(has(c, "Tj"));
    b.type = "ean13";
    c = drawBarcode("12345", b, 200, 80);
    EXPECT_TRUE(errors.contains("Unimplemented barcode type 'ean13' in barcode field"));
    EXPECT_FALSE(has(c, " re f\n"));
    EXPECT_TRUE(has(c, "(12345) Tj")) << c;
}

// The picture turned a quarter, as a reader holds a page whose field is
// turned: ZXing looks for rows across the picture only.
varntest::BarBitmap quarterTurn(const varntest::BarBitmap &in) {
    varntest::BarBitmap out;
    out.width = in.height;
    out.height = in.width;
    out.gray.resize(in.gray.size());
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            // Row y becomes column height - 1 - y. In a picture 4 wide and 2 high, pixel (3, 0)
            // moves from index 3 to row 3, column 1, index 3 * 2 + 1 = 7.
            out.gray[(size_t)x * out.width + (in.height - 1 - y)] =
                in.gray[(size_t)y * in.width + x];
        }
    }
    return out;
}

TEST(AcroFormBarcode, ZXingReadsTheFieldAppearances) {
    varntest::ErrorCollector errors;
    struct Case {
        const char *format;
        Barcode b;
        std::string text;
        int rot;
    };
    Barcode c39;
    c39.type = "code3Of9";
    c39.dataLength = 8;
    Barcode c128;
    c128.dataLength = 12;
    Barcode pdf;
    // dataLength stays at 5 although one PDF417 text has 25 characters: this type does not depend
    // on it.
    pdf.type = "pdf417";
    pdf.ecLevel = 4;
    Barcode embedded = c128;
    embedded.location = "belowEmbedded";
    const std::vector<Case> cases = {
        {"CODE_39", c39, "*FORM-39*", 0},      {"CODE_39", c39, "AB 12", 180},
        {"CODE_128", c128, "Invoice #42", 0},  {"CODE_128", c128, "rot=90", 90},
        {"CODE_128", embedded, "Embedded", 0}, {"PDF_417", pdf, "Field value 1234567890123", 0},
        {"PDF_417", pdf, "Upside down", 180},  {"PDF_417", pdf, "Turned", 270},
    };
    // Pictures and expected texts are grouped by format because zxingDecode takes one format per
    // call. The index f must mean the same in images, wants and formats, and the order within a
    // group must match too.
    std::vector<std::vector<varntest::BarBitmap>> images(3);
    std::vector<std::vector<std::string>> wants(3);
    const char *formats[3] = {"CODE_39", "CODE_128", "PDF_417"};
    for (const Case &k : cases) {
        double w = 300, h = 120;
        std::string c = drawBarcode(k.text, k.b, w, h, k.rot);
        int f = std::string(k.format) == "CODE_39"    ? 0
                : std::string(k.format) == "CODE_128" ? 1
                                                      : 2;
        varntest::BarBitmap img = varntest::rasteriseBars(c, w, h, 3, 40);
        // Rotations 90 and 270 get the same quarter turn, so one of them ends upside down, as the
        // 180 cases do.
        images[f].push_back(k.rot % 180 ? quarterTurn(img) : img);
        std::string want = k.text;
        if (f == 0) {
            // Code 39 readers do not return the start and stop asterisks: "*FORM-39*" becomes
            // substr(1, 7), "FORM-39", and a text without them is kept whole.
            want = want.substr(want[0] == '*', want.size() - (want[0] == '*') * 2);
        }
        wants[f].push_back(want);
    }
    for (int f = 0; f < 3; ++f) {
        std::vector<std::string> got;
        std::string missing = varntest::zxingDecode(images[f], formats[f], &got);
        // A non-empty string says what the decoder lacks on this machine; the test is then
        // skipped, not failed.
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        EXPECT_EQ(got, wants[f]) << formats[f];
    }
}

}  // namespace

namespace {

// A one-page form of three barcode fields whose values and barcode records
// come from the XFA packets.
std::string barcodeFormDocument() {
    // Both linear values fill dataLength 6 exactly, the asterisks again not counted. The element
    // names must match the /T paths of the widgets below, or the packets and the fields would not
    // meet.
    const std::string xfa =
        "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n"
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">\n"
        "<subform name=\"form1\">\n"
        "<field name=\"c39\"><ui><barcode type=\"code3Of9\" dataLength=\"6\""
        " textLocation=\"below\"/></ui></field>\n"
        "<field name=\"c128\"><ui><barcode type=\"code128B\" dataLength=\"6\""
        " textLocation=\"above\"/></ui></field>\n"
        "<field name=\"p417\"><ui><barcode type=\"pdf417\" moduleWidth=\"1pt\""
        " moduleHeight=\"2pt\" errorCorrectionLevel=\"2\"/></ui></field>\n"
        "</subform>\n"
        "</template>\n"
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>"
        "<form1><c39>*ABC123*</c39><c128>Hello1</c128><p417>STACKED TEXT</p417></form1>"
        "</xfa:data></xfa:datasets>\n"
        "</xdp:xdp>\n";
    varntest::PdfWriter w;
    w.addObject(1, 0, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>");
    w.addObject(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                " /Annots [7 0 R 8 0 R 9 0 R] >>");
    // The page content is empty, so text extracted from the page can only come from the drawn
    // fields.
    w.addStream(4, 0, "", "");
    w.addStream(5, 0, "", xfa);
    w.addObject(6, 0,
                "<< /Fields [7 0 R 8 0 R 9 0 R] /XFA 5 0 R /DA (/Helv 10 Tf 0 g)"
                " /DR << /Font << /Helv 10 0 R >> >> >>");
    // The widgets have neither a value nor an appearance stream; DA and the font resources stand
    // once in the AcroForm dictionary.
    const char *widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /P 3 0 R ";
    w.addObject(7, 0, std::string(widget) + "/T (form1[0].c39[0]) /Rect [72 600 372 660] >>");
    w.addObject(8, 0, std::string(widget) + "/T (form1[0].c128[0]) /Rect [72 500 372 560] >>");
    w.addObject(9, 0, std::string(widget) + "/T (form1[0].p417[0]) /Rect [72 300 372 420] >>");
    w.addObject(10, 0,
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                " /Encoding /WinAnsiEncoding >>");
    w.trailer().root = "1 0 R";
    return w.build();
}

std::string textIn(varntest::ApiDoc &doc, double x0, double y0, double x1, double y1) {
    return varntest::apiString(
        [&](int *len) { return pdfExtractTextFromRect2(doc.handle, 1, x0, y0, x1, y1, len); });
}

// Form feeds are stripped along with blanks and line ends. A string of nothing else gives an empty
// result, before substr could be called with npos.
std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \r\n\f");
    size_t b = s.find_last_not_of(" \r\n\f");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST(AcroFormBarcodeDocument, HumanReadableLinesStandWhereTheTextLocationPutsThem) {
    varntest::ErrorCollector errors;
    varntest::ApiDoc doc(barcodeFormDocument());
    ASSERT_EQ(doc.code, 0);
    std::string page = doc.text(1, 1);
    EXPECT_NE(page.find("ABC123"), std::string::npos) << page;
    EXPECT_EQ(page.find("*ABC123*"), std::string::npos) << page;
    EXPECT_NE(page.find("Hello1"), std::string::npos) << page;
    EXPECT_EQ(page.find("STACKED"), std::string::npos) << "PDF417 draws no text line";
    // Code 39 below its bars: the band of the text size (10) at the bottom.
    EXPECT_EQ(trimmed(textIn(doc, 72, 598, 372, 611)), "ABC123");
    // The field spans 600 to 660, so the line lies between 600 and 610 and the rest must hold no
    // text.
    EXPECT_EQ(trimmed(textIn(doc, 72, 612, 372, 662)), "");
    // Code 128 above: the top band.
    EXPECT_EQ(trimmed(textIn(doc, 72, 549, 372, 562)), "Hello1");
    EXPECT_EQ(trimmed(textIn(doc, 72, 498, 372, 548)), "");
    EXPECT_EQ(errors.count(errSyntaxError), 0) << errors.dump();
}

}  // namespace
