// Patterns, what the Pattern colour space paints with: tiling patterns
// (PatternType 1) and shading patterns (PatternType 2).  The graphics state
// owns its fill and stroke patterns and copies them when it is copied.
#ifndef VARN_GFXPATTERN_H
#define VARN_GFXPATTERN_H

#include "pdf/Object.h"

class GfxPattern {
  public:
    // typeA: 1 tiling, 2 shading.
    GfxPattern(int typeA);
    virtual ~GfxPattern();

    GfxPattern(const GfxPattern &) = delete;
    GfxPattern &operator=(const GfxPattern &) = delete;

    // A new pattern from the fetched pattern object patObj, reached through
    // the unresolved entry patObjRef; null when it is not a pattern.
    static GfxPattern *parse(Object *patObjRef, Object *patObj);

    virtual GfxPattern *copy() = 0;

    int getType() { return type; }

  private:
    int type;
};

#endif
