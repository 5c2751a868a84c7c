/*
 * Looks up glyph widths by name in a chained hash table linked through the caller's own rows,
 * which must stay in place while it is used.
 */
#include "fonts/BuiltinFont.h"

#include <cstring>

#include "base/gmem.h"

BuiltinFontWidths::BuiltinFontWidths(BuiltinFontWidth *rows, int count) {
    size = count > 0 ? count : 0;
    tab = size ? (BuiltinFontWidth **)gmallocn(size, sizeof(BuiltinFontWidth *)) : nullptr;
    for (int i = 0; i < size; ++i) {
        tab[i] = nullptr;
    }
    for (int i = 0; i < size; ++i) {
        int h = hash(rows[i].name);
        // Head insertion: of two rows with one name, the later is found.
        rows[i].next = tab[h];
        tab[h] = &rows[i];
    }
}

BuiltinFontWidths::~BuiltinFontWidths() {
    gfree(tab);
}

int BuiltinFontWidths::getWidth(const char *name, unsigned short *width) {
    // With no buckets, hash() would divide by zero.
    if (!size) {
        return 0;
    }
    for (BuiltinFontWidth *p = tab[hash(name)]; p; p = p->next) {
        if (!strcmp(p->name, name)) {
            *width = p->width;
            return 1;
        }
    }
    return 0;
}

int BuiltinFontWidths::hash(const char *name) {
    unsigned int h = 0;
    for (const char *p = name; *p; ++p) {
        // Unsigned, so overflow wraps; "AB" gives 17 * 65 + 66 = 1171, bucket 1 of 10.
        h = 17 * h + (unsigned char)*p;
    }
    return (int)(h % (unsigned int)size);
}
