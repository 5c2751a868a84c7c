// A sequence of Unicode code points, decoded from a PDF text string
// (UTF-16BE, UTF-16LE or UTF-8 after a byte-order mark, else
// PDFDocEncoding) and convertible to UTF-8 or back to a PDF text string.
#ifndef VARN_TEXTSTRING_H
#define VARN_TEXTSTRING_H

class GString;

// PDFDocEncoding: the code point of each byte; 0 for the undefined bytes.
extern const unsigned int pdfDocEncoding[256];

class TextString {
  public:
    TextString();
    // A copy of s.
    TextString(TextString *s);
    // Decodes the PDF text string s.
    TextString(GString *s);
    ~TextString();

    TextString(const TextString &) = delete;
    TextString &operator=(const TextString &) = delete;

    TextString *append(unsigned int c);
    // Decodes the PDF text string s and appends its code points.
    TextString *append(GString *s);

    // Insertions at index i, 0 <= i <= getLength(); any other index leaves
    // the string unchanged.
    TextString *insert(int idx, unsigned int c);
    TextString *insert(int idx, unsigned int *cs, int n);
    // Decodes the PDF text string s and inserts its code points at idx.
    TextString *insert(int idx, GString *s);

    int getLength() { return len; }
    unsigned int *getUnicode() { return u; }

    // A new string with every code point in UTF-8; code points above
    // U+10FFFF are dropped.
    GString *toUTF8();

    // A new PDF text string: one byte per code point when all are ASCII,
    // otherwise FE FF and UTF-16BE.
    GString *toPDFTextString();

  private:
    // Makes room for n more code points.
    void expand(int n);

    unsigned int *u;  // code points, owned
    int len;          // number of code points
    int size;         // capacity of u
};

#endif
