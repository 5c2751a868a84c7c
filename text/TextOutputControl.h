// The text-extraction switches, copied by value into every text device and
// every page it collects.
#ifndef VARN_TEXTOUTPUTCONTROL_H
#define VARN_TEXTOUTPUTCONTROL_H

enum TextLayoutMode {
    layoutReadingOrder,  // columns, paragraphs and lines in reading order
    layoutPhysical,      // keeps horizontal positions
    layoutSimple,
    layoutSimple2,  // every char turned to rotation 0 on its own
    layoutTable,    // physical writer with the table thresholds
    layoutLinePrinter,
    layoutRaw  // content-stream order
};

class TextOutputControl {
  public:
    TextOutputControl();
    ~TextOutputControl() {}

    TextLayoutMode mode;
    double fixedPitch;        // 0: measured from the page
    double fixedLineSpacing;  // 0: measured from the page
    int underlinesAndLinks;
    int clipText;
    int discardDiagonalText;
    int discardNonUprightText;
    int discardInvisibleText;
    int discardClippedText;
    int splitNonUprightWords;
    int splitOverlappingText;
    int splitLargeChars;
    int writeBOM;
    double pageMarginLeft;
    double pageMarginRight;
    double pageMarginTop;
    double pageMarginBottom;
};

#endif
