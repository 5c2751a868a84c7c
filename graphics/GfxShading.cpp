#include "graphics/GfxShading.h"

#include <cstring>

#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"

GfxShading::GfxShading(int typeA)
    : type(typeA),
      colorSpace(nullptr),
      hasBackground(false),
      xMin(0),
      yMin(0),
      xMax(0),
      yMax(0),
      hasBBox(false) {
    memset(&background, 0, sizeof(background));
}

GfxShading::GfxShading(GfxShading *shading)
    : type(shading->type),
      colorSpace(shading->colorSpace ? shading->colorSpace->copy() : nullptr),
      background(shading->background),
      hasBackground(shading->hasBackground),
      xMin(shading->xMin),
      yMin(shading->yMin),
      xMax(shading->xMax),
      yMax(shading->yMax),
      hasBBox(shading->hasBBox) {}

GfxShading::~GfxShading() {
    delete colorSpace;
}

GfxShading *GfxShading::parse(Object *) {
    // The seven shading types are not built yet: no shading.
    return nullptr;
}

int GfxShading::init(Dict *dict) {
    Object obj1, obj2;

    dict->lookup("ColorSpace", &obj1, 0);
    GfxColorSpace *cs = GfxColorSpace::parse(&obj1, 0);
    obj1.free();
    if (!cs) {
        error(errSyntaxError, -1, "Bad color space in shading dictionary");
        return false;
    }
    delete colorSpace;
    colorSpace = cs;

    memset(&background, 0, sizeof(background));
    hasBackground = false;
    if (dict->lookup("Background", &obj1, 0)->isArray()) {
        Array *arr = obj1.getArray();
        int n = colorSpace->getNComps();
        if (arr->getLength() == n && n <= gfxColorMaxComps) {
            hasBackground = true;
            for (int i = 0; i < n; ++i) {
                arr->get(i, &obj2, 0);
                background.comps[i] = obj2.isNumber() ? dblToCol(obj2.getNumber()) : 0;
                obj2.free();
            }
        } else {
            error(errSyntaxError, -1, "Bad Background in shading dictionary");
        }
    }
    obj1.free();

    xMin = yMin = xMax = yMax = 0;
    hasBBox = false;
    if (dict->lookup("BBox", &obj1, 0)->isArray()) {
        Array *arr = obj1.getArray();
        if (arr->getLength() == 4) {
            double v[4];
            for (int i = 0; i < 4; ++i) {
                arr->get(i, &obj2, 0);
                v[i] = obj2.isNumber() ? obj2.getNumber() : 0;
                obj2.free();
            }
            hasBBox = true;
            xMin = v[0];
            yMin = v[1];
            xMax = v[2];
            yMax = v[3];
        } else {
            error(errSyntaxError, -1, "Bad BBox in shading dictionary");
        }
    }
    obj1.free();
    return true;
}
