// Patterns, what the Pattern colour space paints with: tiling patterns
// (PatternType 1) and shading patterns (PatternType 2).  The graphics state
// owns its fill and stroke patterns and copies them when it is copied.
#ifndef VARN_GFXPATTERN_H
#define VARN_GFXPATTERN_H

#include "graphics/StateShared.h"
#include "pdf/Object.h"

class GfxShading;
class XRef;

class GfxPattern : public StateShared {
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

//------------------------------------------------------------------------
// GfxTilingPattern
//------------------------------------------------------------------------

class GfxTilingPattern : public GfxPattern {
  public:
    // Null unless patObj is a stream; bad entries fall back to defaults.
    static GfxTilingPattern *parse(Object *patObjRef, Object *patObj);

    // Copies every argument; the objects with Object::copy.
    GfxTilingPattern(int paintTypeA, int tilingTypeA, double *bboxA, double xStepA, double yStepA,
                     Object *resDictA, double *matrixA, Object *contentStreamRefA);
    ~GfxTilingPattern() override;

    GfxPattern *copy() override;

    int getPaintType() { return paintType; }
    int getTilingType() { return tilingType; }
    // xMin, yMin, xMax, yMax as given (not sorted).
    double *getBBox() { return bbox; }
    double getXStep() { return xStep; }
    double getYStep() { return yStep; }
    // The Resources dictionary, or a null object when the entry was bad.
    Object *getResDict() { return &resDict; }
    double *getMatrix() { return matrix; }
    // The entry through which the pattern was reached, normally the
    // reference of the pattern stream; the cell's content stream.
    Object *getContentStreamRef() { return &contentStreamRef; }

    // 1 when the resources, followed into graphics states, soft masks,
    // patterns and XObjects, set a blend mode other than Normal.
    int usesBlendMode(XRef *xref);

  private:
    int paintType;
    int tilingType;
    double bbox[4];
    double xStep, yStep;
    Object resDict;  // owned copy
    double matrix[6];
    Object contentStreamRef;  // owned copy
};

//------------------------------------------------------------------------
// GfxShadingPattern
//------------------------------------------------------------------------

// The shading of a pattern never changes after parsing, so the copies of one
// pattern (one per saved graphics state) share it by reference count
// instead of copying its functions and mesh at every q.
class GfxShadingPattern : public GfxPattern {
  public:
    // Null unless patObj is a dictionary with a valid Shading.
    static GfxShadingPattern *parse(Object *patObj);

    // Takes ownership of shadingA; copies the matrix.
    GfxShadingPattern(GfxShading *shadingA, double *matrixA);
    ~GfxShadingPattern() override;

    // A pattern sharing this one's shading.
    GfxPattern *copy() override;

    GfxShading *getShading();
    double *getMatrix() { return matrix; }

  private:
    class SharedShading;

    GfxShadingPattern(SharedShading *sharedA, double *matrixA);

    SharedShading *shared;  // one reference
    double matrix[6];
};

#endif
