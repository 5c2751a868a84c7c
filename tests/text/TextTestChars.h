// Hand-placed characters for the tests of the text engine: a page without a
// document whose chars are added box by box.
#ifndef VARN_TESTS_TEXTTESTCHARS_H
#define VARN_TESTS_TEXTTESTCHARS_H

#include <string>

#include "base/GList.h"
#include "text/TextChar.h"
#include "text/TextOutputControl.h"
#include "text/TextPage.h"

namespace varntest {

// The chars' values as text, '?' for those outside ASCII.
inline std::string asciiOf(GList *chars) {
    std::string s;
    for (int i = 0; i < chars->getLength(); ++i) {
        unsigned int c = ((TextChar *)chars->get(i))->c;
        s += c < 0x80 ? (char)c : '?';
    }
    return s;
}

struct CharColor {
    double r, g, b;
};

// A TextPage of the given size with one font (ascent 0.75, descent -0.25)
// and chars placed by hand; the page owns them.
class HandPage {
  public:
    HandPage(double width = 600, double height = 800) : page(&control) {
        font.ascent = 0.75;
        font.descent = -0.25;
        page.pageWidth = width;
        page.pageHeight = height;
    }

    TextChar *add(unsigned int c, double xMin, double yMin, double xMax, double yMax, int rot = 0,
                  double fontSize = 10, CharColor color = {0, 0, 0}, int invisible = 0) {
        TextChar *ch = new TextChar(c, nextPos, 1, xMin, yMin, xMax, yMax, rot, 0, 0, invisible,
                                    &font, fontSize, color.r, color.g, color.b);
        ++nextPos;
        page.chars->append(ch);
        return ch;
    }

    TextChar *at(int i) { return (TextChar *)page.chars->get(i); }
    int length() { return page.chars->getLength(); }

    TextOutputControl control;
    TextFontInfo font;
    TextPage page;
    int nextPos = 0;
};

}  // namespace varntest

#endif
