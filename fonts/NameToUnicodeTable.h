// The built-in glyph-name table: the names simple fonts give their glyphs,
// with the Unicode code point each stands for.  The configuration loads it
// into its name table before any user-supplied glyph-name file.
#ifndef VARN_NAMETOUNICODETABLE_H
#define VARN_NAMETOUNICODETABLE_H

struct NameToUnicodeEntry {
    unsigned int u;
    const char *name;
};

// nameToUnicodeTabLen rows, no name twice, then a row whose name is null.
extern const NameToUnicodeEntry nameToUnicodeTab[];
extern const int nameToUnicodeTabLen;

#endif
