// Metrics of the fourteen standard fonts, which stand in for fonts that are
// not embedded and give no widths.  BuiltinFontWidths is a chained hash over a
// static table of glyph widths; the rows themselves are never copied.
#ifndef VARN_BUILTINFONT_H
#define VARN_BUILTINFONT_H

class BuiltinFontWidths;

// One glyph of a standard font; widths are in 1/1000 of the text size.
struct BuiltinFontWidth {
    const char *name;
    unsigned short width;
    BuiltinFontWidth *next;  // the next row of the same bucket
};

// One standard font.  All metrics are in 1/1000 of the text size.
struct BuiltinFontEntry {
    const char *name;
    const char *const *defaultBaseEnc;  // 256 glyph names
    short missingWidth;
    short ascent;
    short descent;
    short bbox[4];              // llx, lly, urx, ury
    BuiltinFontWidths *widths;  // built by initBuiltinFontTables
};

class BuiltinFontWidths {
  public:
    // Links the rows into count buckets, each new row at the head of its
    // bucket; the rows' next fields are overwritten.
    BuiltinFontWidths(BuiltinFontWidth *rows, int count);
    ~BuiltinFontWidths();

    BuiltinFontWidths(const BuiltinFontWidths &) = delete;
    BuiltinFontWidths &operator=(const BuiltinFontWidths &) = delete;

    // 1 and the width when the glyph is listed; 0, with *width untouched,
    // otherwise.
    int getWidth(const char *name, unsigned short *width);

  private:
    int hash(const char *name);

    BuiltinFontWidth **tab;
    int size;
};

#endif
