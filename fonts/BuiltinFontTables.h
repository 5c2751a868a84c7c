// The fourteen standard fonts and the substitutes for fonts that name none.
#ifndef VARN_BUILTINFONTTABLES_H
#define VARN_BUILTINFONTTABLES_H

#include "fonts/BuiltinFont.h"

#define nBuiltinFonts 14
#define nBuiltinFontSubsts 12

// Courier (four styles), Helvetica (four), Symbol, Times (four), ZapfDingbats,
// in that order.
extern BuiltinFontEntry builtinFonts[nBuiltinFonts];

// Indexed by (fixed pitch ? 0 : serif ? 8 : 4) + (bold ? 2 : 0) + (italic ? 1 : 0).
extern BuiltinFontEntry *const builtinFontSubst[nBuiltinFontSubsts];

// Builds the width hashes of builtinFonts; the configuration object calls it
// on construction and freeBuiltinFontTables on destruction.  Not thread-safe:
// the tables are shared by the whole process.
void initBuiltinFontTables();
void freeBuiltinFontTables();

#endif
