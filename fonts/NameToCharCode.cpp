/*
 * Finds a name by hashing it to a slot and stepping forward, wrapping at the end, until the name
 * or an empty slot turns up. Both public adders go through one private insert, which first
 * enlarges the table when len reaches half of size. The empty slots this leaves are what end a
 * search for an absent name.
 */
#include "fonts/NameToCharCode.h"

#include <climits>
#include <cstring>

#include "base/gmem.h"

NameToCharCode::NameToCharCode() : size(31), len(0) {
    allocate();
}

NameToCharCode::NameToCharCode(int expectedAdds) : size(31), len(0) {
    // Doubles as grow would: 100 expected adds take size from 31 through 63 and 127 to 255, whose
    // half, 127, is enough.
    while (expectedAdds > size / 2 && size <= (INT_MAX - 1) / 2) {
        size = 2 * size + 1;
    }
    allocate();
}

void NameToCharCode::allocate() {
    tab = (Slot *)gmallocn(size, sizeof(Slot));
    for (int i = 0; i < size; ++i) {
        tab[i].name = nullptr;
    }
}

NameToCharCode::~NameToCharCode() {
    for (int i = 0; i < size; ++i) {
        if (tab[i].owned) {
            gfree((char *)tab[i].name);
        }
    }
    gfree(tab);
}

void NameToCharCode::add(const char *name, unsigned int c) {
    add(name, c, 1);
}

void NameToCharCode::addStatic(const char *name, unsigned int c) {
    add(name, c, 0);
}

void NameToCharCode::add(const char *name, unsigned int c, int copy) {
    // len counts replacements as well as new names, so it bounds the number
    // of names and keeps the table under half full.
    if (len >= size / 2) {
        grow();
    }
    int h = hash(name);
    while (tab[h].name && strcmp(tab[h].name, name)) {
        if (++h == size) {
            h = 0;
        }
    }
    // An existing name keeps its stored pointer and owned flag, so copy matters only on first
    // insertion.
    if (!tab[h].name) {
        tab[h].name = copy ? copyString(name) : name;
        tab[h].owned = (unsigned char)(copy ? 1 : 0);
    }
    tab[h].c = c;
    if (len < INT_MAX) {
        ++len;
    }
}

unsigned int NameToCharCode::lookup(const char *name) {
    int h = hash(name);
    while (tab[h].name) {
        if (!strcmp(tab[h].name, name)) {
            return tab[h].c;
        }
        if (++h == size) {
            h = 0;
        }
    }
    return 0;
}

void NameToCharCode::grow() {
    if (size > (INT_MAX - 1) / 2) {
        gMemError("NameToCharCode: table too large");
    }
    Slot *oldTab = tab;
    int oldSize = size;
    size = 2 * size + 1;
    tab = (Slot *)gmallocn(size, sizeof(Slot));
    for (int i = 0; i < size; ++i) {
        tab[i].name = nullptr;
    }
    for (int i = 0; i < oldSize; ++i) {
        if (oldTab[i].name) {
            // The slot depends on size: "AB" hashes to 1171, which is slot 24 of 31 but 37 of 63.
            // Stored names are distinct, so any empty slot will do without a strcmp.
            int h = hash(oldTab[i].name);
            while (tab[h].name) {
                if (++h == size) {
                    h = 0;
                }
            }
            // The owned flag moves along with the pointer, so the names themselves are neither
            // copied nor freed here.
            tab[h] = oldTab[i];
        }
    }
    gfree(oldTab);
}

int NameToCharCode::hash(const char *name) {
    unsigned int h = 0;
    for (const char *p = name; *p; ++p) {
        h = 17 * h + (unsigned char)*p;
    }
    return (int)(h % (unsigned int)size);
}
