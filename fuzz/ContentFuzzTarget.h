// The body of the content-stream fuzz target, shared by the libFuzzer
// program and the test that replays saved inputs.
//
// The input is a mode byte and then a page's content stream.  The page sits
// in a fixed document whose resources give the operators something to reach:
// a standard font, embedded TrueType, CFF and CID-keyed CFF fonts, a Type 3
// font whose glyphs draw an image and show text in themselves, colored and
// uncolored tiling patterns, a shading pattern, axial and mesh shadings,
// forms (one drawing itself), an image and an image mask, graphics states
// with a soft mask and a font, colour spaces, and optional content groups
// (one hidden).  The page is displayed into a text device and then goes
// through the page analysis.  The interpreter's page work budget bounds each
// input.
#ifndef VARN_FUZZ_CONTENTFUZZTARGET_H
#define VARN_FUZZ_CONTENTFUZZTARGET_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/GList.h"
#include "fuzz/FuzzTargets.h"
#include "text/TextOutputControl.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"

namespace varnfuzz {

// Bits of the mode byte.
enum ContentFuzzMode {
    contentNeedNonText = 0x01,    // images, shadings and patterns are drawn
    contentType3Glyphs = 0x02,    // Type 3 glyph procedures are run
    contentSimple2 = 0x04,        // the per-char layout instead of reading order
    contentClipText = 0x08,       // clipped and invisible chars set apart
    contentSplitOverlap = 0x10,   // overlapping text separated
    contentUnderlines = 0x20,     // underlines and links captured
    contentDiscardHidden = 0x40,  // clipped and invisible chars dropped
    contentRotatePage = 0x80      // displayed turned by 90 degrees
};

// A text device whose answers about what it needs follow the mode byte, so
// that the interpreter's drawing paths run too.
class ContentFuzzDev : public TextOutputDev {
  public:
    ContentFuzzDev(TextOutputControl *control, int modeA)
        : TextOutputDev(nullptr, control, 0, 0), mode(modeA) {}
    int needNonText() override { return (mode & contentNeedNonText) != 0; }
    int interpretType3Chars() override { return (mode & contentType3Glyphs) != 0; }

  private:
    int mode;
};

// One object of the document: its text, or a stream's dictionary (its
// /Length is added) and data.
struct ContentFuzzObject {
    const char *text;
    const char *data;  // null for an object that is not a stream
};

// The document's objects before the content stream, which is the last
// object; numbers are the positions in the list plus one.
inline const std::vector<ContentFuzzObject> &contentFuzzObjects() {
    // clang-format off
    static const std::vector<ContentFuzzObject> objs = {
        // 1 catalog, 2 pages, 3 page, 4 resources
        {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R 21 0 R] /D << "
         "/OFF [21 0 R] /Order [20 0 R 21 0 R] >> >> >>", nullptr},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", nullptr},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents "
         "36 0 R >>", nullptr},
        {"<< /Font << /F1 6 0 R /F2 7 0 R /F3 10 0 R /F4 13 0 R /F5 16 0 R >> /Pattern << "
         "/P1 22 0 R /P2 23 0 R /P3 34 0 R >> /Shading << /Sh1 24 0 R /Sh2 25 0 R >> "
         "/XObject << /Fm1 26 0 R /Fm2 31 0 R /Im1 27 0 R /Im2 28 0 R >> /ExtGState << "
         "/GS1 29 0 R /GS2 32 0 R >> /ColorSpace << /CS1 [/Indexed /DeviceRGB 1 "
         "<ff000000ff00>] /CS2 [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain "
         "[0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] /CS3 [/ICCBased 33 0 R] /CS4 "
         "[/Pattern /DeviceRGB] >> /Properties << /OC1 20 0 R /OC2 21 0 R /MC0 << /Foo 1 "
         ">> >> >>", nullptr},
        // 5 unused, 6 standard font
        {"null", nullptr},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
         ">>", nullptr},
        // 7 Type 3 font and its glyphs 8, 9
        {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 "
         "0] /CharProcs << /a 8 0 R /b 9 0 R >> /Encoding << /Type /Encoding /Differences "
         "[97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [10 10] /Resources << /XObject "
         "<< /Im1 27 0 R >> /Font << /F2 7 0 R >> >> >>", nullptr},
        {"<< >>",
         "10 0 0 0 10 10 d1 0 0 10 10 re f"},
        {"<< >>",
         "10 0 d0 q 10 0 0 10 0 0 cm /Im1 Do Q BT /F2 1 Tf (ab) Tj ET"},
        // 10 TrueType font, 11 descriptor, 12 program
        {"<< /Type /Font /Subtype /TrueType /BaseFont /VarnIdentTT /FirstChar 65 "
         "/LastChar 66 /Widths [500 600] /FontDescriptor 11 0 R >>", nullptr},
        {"<< /Type /FontDescriptor /FontName /VarnIdentTT /Flags 32 /FontBBox [0 0 1000 "
         "1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 "
         "/FontFile2 12 0 R >>", nullptr},
        {"<< /Filter /ASCIIHexDecode >>",
         "00010000000a0080000300204f532f32413841ab0000012800000060636d6170000c009400000190"
         "00000034676c796618defb79000001cc000000186865616424db029c000000ac0000003668686561"
         "057a01f7000000e400000024686d7478044c006400000188000000086c6f6361000c0000000001c4"
         "000000066d6178700004000500000108000000206e616d65a3354a37000001e4000000c9706f7374"
         "00280000000002b00000002600010000000100004d3582365f0f3cf5000303e800000000e1b65f80"
         "00000000e1b65f800064000001f402bc000000030002000000000000000100000320ff3800000258"
         "0064006401f400010000000000000000000000000000000200010000000200030001000000000002"
         "00000000000000000000000000000000000302260190000500040000000000000000000000000000"
         "000000000000000000000000000000000000000000010000000000000000000000003f3f3f3f0000"
         "004100410000000000000000000000000000000000000000000000000020000001f4000002580064"
         "000000020000000300000014000300010000001400040020000000040004000100000041ffff0000"
         "0041ffffffc000010000000000000000000c000000010064000001f402bc0002000033131364c8c8"
         "02bcfd4400000006004e0001000000000001000d000000010000000000020007000d000100000000"
         "0004001500140003000104090001001a00290003000104090002000e00430003000104090004002a"
         "00515661726e204964656e74205454526567756c61725661726e204964656e742054542052656775"
         "6c6172005600610072006e0020004900640065006e00740020005400540052006500670075006c00"
         "610072005600610072006e0020004900640065006e00740020005400540020005200650067007500"
         "6c006100720000000002000000000000000000000000000000000000000000000000000000000000"
         "0002000000240000"},
        // 13 CFF font, 14 descriptor, 15 program
        {"<< /Type /Font /Subtype /Type1 /BaseFont /FixtureStd /FontDescriptor 14 0 R >>", nullptr},
        {"<< /Type /FontDescriptor /FontName /FixtureStd /Flags 34 /FontBBox [0 0 500 "
         "700] /ItalicAngle 0 /Ascent 700 /Descent -100 /StemV 80 /FontFile3 15 0 R >>", nullptr},
        {"<< /Subtype /Type1C /Filter /ASCIIHexDecode >>",
         "01000404000101010b4669787475726553746400010101168b0f8b101d00000031111d000000031d"
         "0000009a1200000000000c0101020a121a222a323a424a525a0ebd8b15ef06ef070ebd8b15ef06ef"
         "070ebd8b15ef06ef070ebd8b15ef06ef070ebd8b15ef06ef070ebd8b15ef06ef070ebd8b15ef06ef"
         "070ebd8b15ef06ef070ebd8b15ef06ef070ebd8b15ef06ef070ebd8b15ef06ef070e819506"},
        // 16 CID-keyed font, 17 descendant, 18 descriptor, 19 program
        {"<< /Type /Font /Subtype /Type0 /BaseFont /VarnIdent-CID /Encoding /Identity-H "
         "/DescendantFonts [17 0 R] /ToUnicode 35 0 R >>", nullptr},
        {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /VarnIdent-CID /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 18 0 "
         "R /W [0 [500 600] 2 40 700] /DW 1000 >>", nullptr},
        {"<< /Type /FontDescriptor /FontName /VarnIdent-CID /Flags 4 /FontBBox [0 0 1000 "
         "1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /StemV 80 /FontFile3 19 0 R >>", nullptr},
        {"<< /Subtype /CIDFontType0C /Filter /ASCIIHexDecode >>",
         "01000404000104000000010000000e5661726e4964656e742d43494400010400000001000000331d"
         "000001871d000001881d000000000c1e1d000000020c221d0000008a0f1d00000090111d000000a2"
         "0c241d0000008d0c2500030400000001000000060000000e0000001d41646f62654964656e746974"
         "795661726e4964656e742d434944464400000000010000000002040000000100000003000000048b"
         "0e0e00010400000001000000131d000001890c261d000000021d000000bf128b15"},
        // 20, 21 optional content groups (21 hidden)
        {"<< /Type /OCG /Name (Shown) >>", nullptr},
        {"<< /Type /OCG /Name (Hidden) >>", nullptr},
        // 22 coloured tiling pattern, 23 shading pattern, 24 axial shading,
        // 25 free-form triangle mesh
        {"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep "
         "10 /Resources << /Font << /F1 6 0 R >> >> >>",
         "0 0 5 5 re f BT /F1 4 Tf (p) Tj ET"},
        {"<< /PatternType 2 /Shading 24 0 R /Matrix [1 0 0 1 5 5] >>", nullptr},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << "
         "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true "
         "true] >>", nullptr},
        {"<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
         "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 100 0 100 0 1] /Filter "
         "/ASCIIHexDecode >>",
         "0000000000640080000064ff"},
        // 26 form, 27 image, 28 image mask
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 "
         "6 0 R >> >> /Group << /S /Transparency /CS /DeviceRGB >> >>",
         "BT /F1 10 Tf 0 0 Td (form) Tj ET 0 0 10 10 re f"},
        {"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /ASCIIHexDecode >>",
         "ff000000ff000000ffffffff"},
        {"<< /Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true /Decode [1 "
         "0] /Filter /ASCIIHexDecode >>",
         "a55a"},
        // 29 graphics state with a soft mask, 30 its group, 31 a form that
        // draws itself
        {"<< /Type /ExtGState /CA 0.5 /ca 0.5 /BM /Multiply /SMask << /S /Luminosity /G "
         "30 0 R /BC [0] >> /Font [6 0 R 12] /LW 2 /D [[3 1] 0] >>", nullptr},
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency "
         "/CS /DeviceGray >> /Resources << /Font << /F1 6 0 R >> >> >>",
         "0.5 g 0 0 612 792 re f BT /F1 12 Tf (mask) Tj ET"},
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << "
         "/Fm2 31 0 R >> >> >>",
         "q 0.9 0 0 0.9 1 1 cm 0 0 1 1 re f /Fm2 Do Q"},
        // 32 graphics state with a font and no soft mask, 33 ICC profile,
        // 34 uncoloured tiling pattern, 35 ToUnicode CMap
        {"<< /Type /ExtGState /SMask /None /TR /Identity /Font [10 0 R 10] /CA 1 >>", nullptr},
        {"<< /N 3 /Alternate /DeviceRGB >>",
         "junk"},
        {"<< /PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 4 4] /XStep 6 /YStep 6 "
         "/Resources << >> >>",
         "0 0 2 2 re f"},
        {"<< >>",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 "
         "begincodespacerange <0000> <ffff> endcodespacerange 1 beginbfrange <0000> "
         "<00ff> <0041> endbfrange endcmap end end"},
    };
    // clang-format on
    return objs;
}

// Appends "num 0 obj ... endobj" for a stream of the given dictionary text
// (without its closing ">>") and data.
inline void appendStreamObject(std::string *pdf, int num, const std::string &dictHead,
                               const char *data, size_t len) {
    *pdf += std::to_string(num) + " 0 obj\n" + dictHead + " /Length " + std::to_string(len) +
            " >>\nstream\n";
    pdf->append(data, len);
    *pdf += "\nendstream\nendobj\n";
}

// The document up to the content stream, with the offsets of its objects
// (offsets[0] is unused).
struct ContentFuzzPrefix {
    std::string text;
    std::vector<size_t> offsets;
};

inline const ContentFuzzPrefix &contentFuzzPrefix() {
    static const ContentFuzzPrefix prefix = [] {
        ContentFuzzPrefix p;
        p.text = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
        p.offsets.push_back(0);
        int num = 1;
        for (const ContentFuzzObject &o : contentFuzzObjects()) {
            p.offsets.push_back(p.text.size());
            if (o.data) {
                std::string dict(o.text);
                dict.resize(dict.rfind(">>"));
                appendStreamObject(&p.text, num, dict, o.data, strlen(o.data));
            } else {
                p.text += std::to_string(num) + " 0 obj\n" + o.text + "\nendobj\n";
            }
            ++num;
        }
        return p;
    }();
    return prefix;
}

// The whole document with content as the page's content stream.
inline std::string contentFuzzDocument(const uint8_t *content, size_t len) {
    const ContentFuzzPrefix &prefix = contentFuzzPrefix();
    std::string pdf = prefix.text;
    std::vector<size_t> offsets = prefix.offsets;
    offsets.push_back(pdf.size());
    appendStreamObject(&pdf, (int)offsets.size() - 1, "<<", (const char *)content, len);
    size_t xrefPos = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t i = 1; i < offsets.size(); ++i) {
        snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offsets[i]);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xrefPos) + "\n%%EOF\n";
    return pdf;
}

inline void setContentFuzzControl(TextOutputControl *control, int mode) {
    control->mode = (mode & contentSimple2) ? layoutSimple2 : layoutReadingOrder;
    control->clipText = (mode & contentClipText) != 0;
    control->splitOverlappingText = (mode & contentSplitOverlap) != 0;
    control->underlinesAndLinks = (mode & contentUnderlines) != 0;
    control->discardClippedText = (mode & contentDiscardHidden) != 0;
    control->discardInvisibleText = (mode & contentDiscardHidden) != 0;
}

inline void runContent(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    int mode = data[0];
    std::string pdf = contentFuzzDocument(data + 1, size - 1);
    InputCopy in((const uint8_t *)pdf.data(), pdf.size());
    FormattedErrors formatted;
    try {
        std::unique_ptr<PDFDoc> doc(openDocument(in.chars(), in.length(), nullptr, nullptr));
        if (!doc->isOk()) {
            return;
        }
        TextOutputControl control;
        setContentFuzzControl(&control, mode);
        ContentFuzzDev dev(&control, mode);
        doc->displayPage(&dev, 1, 72, 72, (mode & contentRotatePage) ? 90 : 0, false, true, false);
        std::unique_ptr<TextPage> page(dev.takeText());
        GList *columns = page->makeColumns();
        for (int i = 0; i < columns->getLength(); ++i) {
            delete (TextColumn *)columns->get(i);
        }
        delete columns;
    } catch (GMemException &) {
    }
}

}  // namespace varnfuzz

#endif
