#include "graphics/GfxPattern.h"

GfxPattern::GfxPattern(int typeA) : type(typeA) {}

GfxPattern::~GfxPattern() {}

GfxPattern *GfxPattern::parse(Object *, Object *) {
    // Tiling and shading patterns are not built yet: no pattern.
    return nullptr;
}
