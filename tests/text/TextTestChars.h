// Hand-placed characters for the tests of the text engine: a page without a
// document whose chars are added box by box.
#ifndef VARN_TESTS_TEXTTESTCHARS_H
#define VARN_TESTS_TEXTTESTCHARS_H

#include <string>

#include "base/GList.h"
#include "text/TextChar.h"
#include "text/TextOutputControl.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "support/TestDocs.h"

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

    // Places the ASCII text s as one run of chars w wide (0: half the font
    // size) and fontSize high from (x, y) in direction rot, x and y being
    // where the first char starts along the run and its top edge across it
    // (rot 0).  A ' ' advances by w and marks the char before as followed by
    // white space, as the collector does; a '_' only advances (positioning
    // alone).  Returns the end coordinate along the run.
    double addText(const char *s, double x, double y, double fontSize = 10, double w = 0,
                   int rot = 0) {
        if (w == 0) {
            w = 0.5 * fontSize;
        }
        TextChar *last = nullptr;
        double pos = (rot & 1) ? y : x;
        for (const char *p = s; *p; ++p) {
            if (*p == ' ' || *p == '_') {
                if (*p == ' ' && last) {
                    last->spaceAfter = 1;
                }
                pos += (rot == 2 || rot == 3) ? -w : w;
                continue;
            }
            unsigned int c = (unsigned char)*p;
            switch (rot) {
                case 0:
                    last = add(c, pos, y, pos + w, y + fontSize, 0, fontSize);
                    pos += w;
                    break;
                case 1:  // top to bottom, glyph tops facing +x
                    last = add(c, x, pos, x + fontSize, pos + w, 1, fontSize);
                    pos += w;
                    break;
                case 2:  // right to left, upside down
                    last = add(c, pos - w, y, pos, y + fontSize, 2, fontSize);
                    pos -= w;
                    break;
                default:  // bottom to top
                    last = add(c, x, pos - w, x + fontSize, pos, 3, fontSize);
                    pos -= w;
                    break;
            }
        }
        return pos;
    }

    TextChar *at(int i) { return (TextChar *)page.chars->get(i); }
    int length() { return page.chars->getLength(); }

    TextOutputControl control;
    TextFontInfo font;
    TextPage page;
    int nextPos = 0;
};

// A line's text as UTF-8.
inline std::string lineText(TextLine *line) {
    return utf8Of(line->text, line->len);
}

// Columns as text: every line on its own row, "--" after each paragraph,
// "==" after each column.
inline std::string columnsText(GList *columns) {
    std::string s;
    for (int c = 0; c < columns->getLength(); ++c) {
        GList *paragraphs = ((TextColumn *)columns->get(c))->paragraphs;
        for (int p = 0; p < paragraphs->getLength(); ++p) {
            GList *lines = ((TextParagraph *)paragraphs->get(p))->lines;
            for (int l = 0; l < lines->getLength(); ++l) {
                s += lineText((TextLine *)lines->get(l)) + "\n";
            }
            s += "--\n";
        }
        s += "==\n";
    }
    return s;
}

inline void deleteColumns(GList *columns) {
    for (int i = 0; i < columns->getLength(); ++i) {
        delete (TextColumn *)columns->get(i);
    }
    delete columns;
}

// The page's columns as text (see columnsText).
inline std::string analyse(HandPage &p) {
    GList *columns = p.page.makeColumns();
    std::string s = columnsText(columns);
    deleteColumns(columns);
    return s;
}

}  // namespace varntest

#endif
