// Shadings: smooth colour gradients reached through the sh operator or a
// shading pattern.  Every shading owns its colour space.
#ifndef VARN_GFXSHADING_H
#define VARN_GFXSHADING_H

#include "graphics/GfxState.h"

class Dict;

class GfxShading {
  public:
    // typeA: the ShadingType, 1 to 7.
    GfxShading(int typeA);
    // Copies the common fields and the colour space.
    GfxShading(GfxShading *shading);
    virtual ~GfxShading();

    GfxShading(const GfxShading &) = delete;
    GfxShading &operator=(const GfxShading &) = delete;

    // A new shading from a dictionary or a stream; null on failure.
    static GfxShading *parse(Object *obj);

    virtual GfxShading *copy() = 0;

    int getType() { return type; }
    GfxColorSpace *getColorSpace() { return colorSpace; }
    GfxColor *getBackground() { return &background; }
    int getHasBackground() { return hasBackground; }
    void getBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) {
        *xMinA = xMin;
        *yMinA = yMin;
        *xMaxA = xMax;
        *yMaxA = yMax;
    }
    int getHasBBox() { return hasBBox; }

  protected:
    // Reads ColorSpace, Background and BBox; 0 when the colour space is
    // missing or bad.
    int init(Dict *dict);

    int type;
    GfxColorSpace *colorSpace;  // owned
    GfxColor background;
    int hasBackground;
    double xMin, yMin, xMax, yMax;
    int hasBBox;
};

#endif
