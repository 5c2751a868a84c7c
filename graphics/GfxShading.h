// Shadings: smooth colour gradients reached through the sh operator or a
// shading pattern.  Every shading owns its colour space and functions.
//
// The function-based, axial and radial shadings (types 1 to 3) compute their
// colour from a position or a parameter; the mesh shadings (types 4 to 7,
// GfxMeshShading.cpp) decode their whole mesh when parsed.  A mesh is never
// changed after parsing, so the copies of one mesh shading (one per saved
// graphics state when it paints a pattern) share it.
#ifndef VARN_GFXSHADING_H
#define VARN_GFXSHADING_H

#include "graphics/GfxState.h"

class Dict;
class Function;
class Stream;

// Replaces vals[i] by element i of obj when obj is an array of exactly n
// elements and that element is a number; 1 when obj had n elements.  The
// matrices, boxes and ranges of shadings and patterns are read this way.
int readNumberArray(Object *obj, double *vals, int n);

// Most functions one shading may name.
#define gfxShadingMaxFuncs 32

class GfxShading {
  public:
    // typeA: the ShadingType, 1 to 7.
    GfxShading(int typeA);
    // Copies the common fields, the colour space and the functions.
    GfxShading(GfxShading *shading);
    // Deletes the colour space and the functions.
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
    // The BBox entry, in the array's order (not sorted).
    void getBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) {
        *xMinA = xMin;
        *yMinA = yMin;
        *xMaxA = xMax;
        *yMaxA = yMax;
    }
    int getHasBBox() { return hasBBox; }
    int getNFuncs() { return nFuncs; }
    Function *getFunc(int i) { return funcs[i]; }

  protected:
    // Reads ColorSpace, Background and BBox; 0 when the colour space is
    // missing or bad.
    int init(Dict *dict);

    // init, then the colour rule: the function rule for types 1 to 3
    // (nMeshValues < 0) and for meshes with functions; a mesh without them
    // needs nMeshValues colour values, one per colour space component.
    // 0 after a report.
    int initAndCheck(Dict *dict, int nMeshValues);

    // The last step of every parser: shading after initAndCheck, or null
    // (and shading deleted) when that fails.
    template <class T>
    static T *checked(T *shading, Dict *dict, int nMeshValues) {
        if (!shading->initAndCheck(dict, nMeshValues)) {
            delete shading;
            return nullptr;
        }
        return shading;
    }

    // Takes over nFuncsA functions (at most gfxShadingMaxFuncs are kept;
    // the others are deleted).
    void setFunctions(Function **funcsA, int nFuncsA);

    // Reads the Function entry into funcsA (room for gfxShadingMaxFuncs):
    // an array of one-output functions or one function, each with nIn
    // inputs.  0 after a report when it is bad; a missing entry is bad
    // unless optional (then nFuncsA is 0).
    static int readFunctions(Dict *dict, int nIn, int optional, Function **funcsA, int *nFuncsA);

    // Evaluates the functions at the nIn values of in and converts the
    // outputs (function i writing from slot i on) into the first nOut
    // components of color.
    void evalFunctions(double *in, int nIn, GfxColor *color, int nOut);

    // The colour of mesh point values in: the functions at in[0], or the
    // nMeshValues values taken as components.
    void meshColor(int nMeshValues, double *in, GfxColor *out);

    // n within 0 .. max, for counts handed to the value constructors.
    static int clampCount(int n, int max);

    int type;
    GfxColorSpace *colorSpace;  // owned
    GfxColor background;
    int hasBackground;
    double xMin, yMin, xMax, yMax;
    int hasBBox;
    Function *funcs[gfxShadingMaxFuncs];  // owned
    int nFuncs;

  private:
    // The function rule: one function with as many outputs as the colour
    // space has components, or one single-output function per component.
    int checkFunctions();
};

//------------------------------------------------------------------------
// GfxFunctionShading (type 1)
//------------------------------------------------------------------------

class GfxFunctionShading : public GfxShading {
  public:
    // Takes ownership of the functions; the common fields are set by init.
    GfxFunctionShading(double x0A, double y0A, double x1A, double y1A, double *matrixA,
                       Function **funcsA, int nFuncsA);
    GfxFunctionShading(GfxFunctionShading *shading);

    static GfxFunctionShading *parse(Dict *dict);

    GfxShading *copy() override;

    // The Domain rectangle x0..x1 by y0..y1.
    void getDomain(double *x0A, double *y0A, double *x1A, double *y1A) {
        *x0A = x0;
        *y0A = y0;
        *x1A = x1;
        *y1A = y1;
    }
    double *getMatrix() { return matrix; }

    // All 32 components, from the functions at (x, y).
    void getColor(double x, double y, GfxColor *color);

  private:
    double x0, y0, x1, y1;
    double matrix[6];
};

//------------------------------------------------------------------------
// GfxAxialShading (type 2)
//------------------------------------------------------------------------

class GfxAxialShading : public GfxShading {
  public:
    GfxAxialShading(double x0A, double y0A, double x1A, double y1A, double t0A, double t1A,
                    Function **funcsA, int nFuncsA, int extend0A, int extend1A);
    GfxAxialShading(GfxAxialShading *shading);

    static GfxAxialShading *parse(Dict *dict);

    GfxShading *copy() override;

    void getCoords(double *x0A, double *y0A, double *x1A, double *y1A) {
        *x0A = x0;
        *y0A = y0;
        *x1A = x1;
        *y1A = y1;
    }
    double getDomain0() { return t0; }
    double getDomain1() { return t1; }
    int getExtend0() { return extend0; }
    int getExtend1() { return extend1; }

    // All 32 components, from the functions at t.
    void getColor(double t, GfxColor *color);

  private:
    double x0, y0, x1, y1;
    double t0, t1;
    int extend0, extend1;
};

//------------------------------------------------------------------------
// GfxRadialShading (type 3)
//------------------------------------------------------------------------

class GfxRadialShading : public GfxShading {
  public:
    GfxRadialShading(double x0A, double y0A, double r0A, double x1A, double y1A, double r1A,
                     double t0A, double t1A, Function **funcsA, int nFuncsA, int extend0A,
                     int extend1A);
    GfxRadialShading(GfxRadialShading *shading);

    static GfxRadialShading *parse(Dict *dict);

    GfxShading *copy() override;

    void getCoords(double *x0A, double *y0A, double *r0A, double *x1A, double *y1A, double *r1A) {
        *x0A = x0;
        *y0A = y0;
        *r0A = r0;
        *x1A = x1;
        *y1A = y1;
        *r1A = r1;
    }
    double getDomain0() { return t0; }
    double getDomain1() { return t1; }
    int getExtend0() { return extend0; }
    int getExtend1() { return extend1; }

    // All 32 components, from the functions at t.
    void getColor(double t, GfxColor *color);

  private:
    double x0, y0, r0, x1, y1, r1;
    double t0, t1;
    int extend0, extend1;
};

//------------------------------------------------------------------------
// mesh shadings (types 4 to 7), in GfxMeshShading.cpp
//------------------------------------------------------------------------

// Most colour values (or parameters) one mesh point can have.
#define gfxMeshMaxComps gfxColorMaxComps

// Most doubles (coordinates and colour values together) one mesh keeps;
// reading stops there with a report.
#define gfxMeshMaxValues (1 << 22)

// Reads bit fields most significant bit first.  Resets the stream when
// made, closes it when deleted.
class GfxShadingBitBuf {
  public:
    GfxShadingBitBuf(Stream *strA);
    ~GfxShadingBitBuf();

    GfxShadingBitBuf(const GfxShadingBitBuf &) = delete;
    GfxShadingBitBuf &operator=(const GfxShadingBitBuf &) = delete;

    // The next n bits (0 to 32) as an unsigned value; 0 at end of data.
    int getBits(int n, unsigned int *val);
    // Drops the rest of the current byte.
    void flushBits();

  private:
    Stream *str;  // not owned
    int bitBuf;
    int nBits;
};

// A vertex as handed to the value constructor of a triangle mesh.
struct GfxGouraudVertex {
    double x, y;
    double color[gfxMeshMaxComps];
};

// A Coons or tensor patch: control point p_ij is (x[i][j], y[i][j]);
// color[0][0] belongs to p00, color[0][1] to p03, color[1][0] to p30 and
// color[1][1] to p33.
struct GfxPatch {
    double x[4][4];
    double y[4][4];
    double color[2][2][gfxMeshMaxComps];
};

// The decoded points of one mesh, shared by the copies of a shading.
class GfxMeshData;

class GfxGouraudTriangleShading : public GfxShading {
  public:
    // Takes ownership of the functions; the vertices and triangles (arrays
    // from gmallocn) are taken over too, keeping nCompsA values of each
    // vertex.  Triangles naming a vertex outside the array are dropped.
    GfxGouraudTriangleShading(int typeA, GfxGouraudVertex *verticesA, int nVerticesA,
                              int (*trianglesA)[3], int nTrianglesA, int nCompsA, Function **funcsA,
                              int nFuncsA);
    // Shares the mesh; copies the functions.
    GfxGouraudTriangleShading(GfxGouraudTriangleShading *shading);
    ~GfxGouraudTriangleShading() override;

    // typeA 4 (free-form) or 5 (lattice); str is the shading stream.
    static GfxGouraudTriangleShading *parse(int typeA, Dict *dict, Stream *str);

    GfxShading *copy() override;

    int getNVertices();
    int getNTriangles();
    // Colour values per vertex: the parameter alone when there are
    // functions.
    int getNComps() { return nComps; }
    // Whether the vertex values are a parameter t turned into a colour by
    // the functions.
    int isParameterized() { return nFuncs > 0; }

    // Vertex i with getNComps() values copied into color.
    void getVertex(int i, double *x, double *y, double *color);
    // The vertices of triangle i in stored order, each with getNComps()
    // values copied into the caller's arrays (room for gfxMeshMaxComps).
    void getTriangle(int i, double *x0, double *y0, double *color0, double *x1, double *y1,
                     double *color1, double *x2, double *y2, double *color2);

    // The colour of vertex values in (the functions at in[0] when there are
    // functions); components not written are left as they were.
    void getColor(double *in, GfxColor *out);
    // The colour at parameter t of a shading with functions.
    void getParameterizedColor(double t, GfxColor *out);

    // The bounding box of all vertices, all 0 for an empty mesh.
    void getMeshBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA);

    // Whether other is a copy sharing this shading's mesh.
    int sharesMeshWith(GfxGouraudTriangleShading *other) { return mesh == other->mesh; }

  private:
    GfxGouraudTriangleShading(int typeA, GfxMeshData *meshA, int nCompsA, Function **funcsA,
                              int nFuncsA);

    GfxMeshData *mesh;  // shared, reference counted
    int nComps;
};

class GfxPatchMeshShading : public GfxShading {
  public:
    // Takes ownership of the functions and the patch array (from
    // gmallocn), keeping nCompsA values of each corner.
    GfxPatchMeshShading(int typeA, GfxPatch *patchesA, int nPatchesA, int nCompsA,
                        Function **funcsA, int nFuncsA);
    // Shares the mesh; copies the functions.
    GfxPatchMeshShading(GfxPatchMeshShading *shading);
    ~GfxPatchMeshShading() override;

    // typeA 6 (Coons) or 7 (tensor product); str is the shading stream.
    static GfxPatchMeshShading *parse(int typeA, Dict *dict, Stream *str);

    GfxShading *copy() override;

    int getNPatches();
    // Patch i copied into patch: all 16 control points and getNComps()
    // values per corner (the others 0).
    void getPatch(int i, GfxPatch *patch);
    // Colour values per corner: the parameter alone when there are
    // functions.
    int getNComps() { return nComps; }
    int isParameterized() { return nFuncs > 0; }

    // As for the triangle mesh.
    void getColor(double *in, GfxColor *out);
    void getParameterizedColor(double t, GfxColor *out);

    // The bounding box of all control points, all 0 for an empty mesh.
    void getMeshBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA);

    int sharesMeshWith(GfxPatchMeshShading *other) { return mesh == other->mesh; }

  private:
    GfxPatchMeshShading(int typeA, GfxMeshData *meshA, int nCompsA, Function **funcsA, int nFuncsA);

    GfxMeshData *mesh;  // shared, reference counted
    int nComps;
};

#endif
