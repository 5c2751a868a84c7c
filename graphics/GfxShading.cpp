/*
 * Builds shadings from their PDF dictionaries and computes their colours. GfxShading::parse picks
 * a class by ShadingType; the parsers here read the geometry and functions first and construct the
 * object, and only then can initAndCheck read the colour space and match the functions against it.
 * A shading owns its colour space and functions, and copying one duplicates both. At painting time
 * the getColor methods and meshColor go through evalFunctions, which merges the function outputs
 * into one colour.
 */
#include "graphics/GfxShading.h"

#include <cstring>

#include "graphics/Function.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Stream.h"

// Fails only when obj is not an array of exactly n elements. An element that is not a number
// leaves its place in vals as it was, so callers must preset vals: over the defaults 0 1 0 1, the
// array [2 null 3 4] gives 2 1 3 4.
int readNumberArray(Object *obj, double *vals, int n) {
    if (!obj->isArray() || obj->getArray()->getLength() != n) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        Object elem;
        if (obj->getArray()->get(i, &elem, 0)->isNumber()) {
            vals[i] = elem.getNumber();
        }
        elem.free();
    }
    return true;
}

// readNumberArray on the entry key of dict.
static int readNumberEntry(Dict *dict, const char *key, double *vals, int n) {
    Object obj;
    // A missing key looks up as null, which is not an array, so vals keeps the caller's defaults.
    int ok = readNumberArray(dict->lookup(key, &obj, 0), vals, n);
    obj.free();
    return ok;
}

// The two Extend flags; both 0 unless the entry is an array of two.
static void readExtend(Dict *dict, int *extend0, int *extend1) {
    *extend0 = *extend1 = false;
    Object obj;
    if (dict->lookup("Extend", &obj, 0)->isArray() && obj.getArray()->getLength() == 2) {
        // An element that is not a boolean counts as false by itself: [true 1] gives 1 and 0.
        Object flag;
        *extend0 = obj.getArray()->get(0, &flag, 0)->isBoolean() && flag.getBoolean();
        flag.free();
        *extend1 = obj.getArray()->get(1, &flag, 0)->isBoolean() && flag.getBoolean();
        flag.free();
    }
    obj.free();
}

// Forces a count into 0 to max: with max 8, -3 becomes 0 and 9 becomes 8.
int GfxShading::clampCount(int n, int max) {
    return n < 0 ? 0 : n > max ? max : n;
}

//------------------------------------------------------------------------
// GfxShading
//------------------------------------------------------------------------

GfxShading::GfxShading(int typeA)
    : type(typeA),
      colorSpace(nullptr),
      hasBackground(false),
      xMin(0),
      yMin(0),
      xMax(0),
      yMax(0),
      hasBBox(false),
      nFuncs(0) {
    // funcs is left unset, as nFuncs is 0 and only its first nFuncs entries are ever read.
    memset(&background, 0, sizeof(background));
}

// A deep copy: both objects delete their colour space and functions, so neither may be shared.
GfxShading::GfxShading(GfxShading *shading)
    : type(shading->type),
      colorSpace(shading->colorSpace ? shading->colorSpace->copy() : nullptr),
      background(shading->background),
      hasBackground(shading->hasBackground),
      xMin(shading->xMin),
      yMin(shading->yMin),
      xMax(shading->xMax),
      yMax(shading->yMax),
      hasBBox(shading->hasBBox),
      nFuncs(shading->nFuncs) {
    for (int i = 0; i < nFuncs; ++i) {
        funcs[i] = shading->funcs[i] ? shading->funcs[i]->copy() : nullptr;
    }
}

GfxShading::~GfxShading() {
    delete colorSpace;
    for (int i = 0; i < nFuncs; ++i) {
        delete funcs[i];
    }
}

// A null result means that no shading was made. Types 1 to 3 need only the dictionary, which may
// also be that of a stream.
GfxShading *GfxShading::parse(Object *obj) {
    Dict *dict = nullptr;
    if (obj->isDict()) {
        dict = obj->getDict();
    } else if (obj->isStream()) {
        dict = obj->getStream()->getDict();
    }
    if (!dict) {
        return nullptr;
    }

    Object obj1;
    if (!dict->lookup("ShadingType", &obj1, 0)->isInteger()) {
        error(errSyntaxError, -1, "Invalid ShadingType in shading dictionary");
        obj1.free();
        return nullptr;
    }
    int typeA = obj1.getInteger();
    obj1.free();

    switch (typeA) {
        case 1:
            return GfxFunctionShading::parse(dict);
        case 2:
            return GfxAxialShading::parse(dict);
        case 3:
            return GfxRadialShading::parse(dict);
        case 4:
        case 5:
        case 6:
        case 7:
            // Mesh types keep their vertices in the stream data, so a plain dictionary is not
            // enough for them.
            if (!obj->isStream()) {
                error(errSyntaxError, -1, "Invalid Type {0:d} shading object", typeA);
                return nullptr;
            }
            if (typeA <= 5) {
                return GfxGouraudTriangleShading::parse(typeA, dict, obj->getStream());
            }
            return GfxPatchMeshShading::parse(typeA, dict, obj->getStream());
        default:
            error(errSyntaxError, -1, "Unknown shading type {0:d}", typeA);
            return nullptr;
    }
}

// Reads the entries common to all types. Only a bad colour space is fatal; a Background or BBox of
// the wrong length is reported and left out.
int GfxShading::init(Dict *dict) {
    Object obj1, obj2;

    dict->lookup("ColorSpace", &obj1, 0);
    GfxColorSpace *cs = GfxColorSpace::parse(&obj1, 0);
    obj1.free();
    if (!cs) {
        error(errSyntaxError, -1, "Bad color space in shading dictionary");
        return false;
    }
    // The old colour space is replaced only once the new one has parsed, so a failed call leaves
    // the object as it was.
    delete colorSpace;
    colorSpace = cs;

    memset(&background, 0, sizeof(background));
    hasBackground = false;
    if (dict->lookup("Background", &obj1, 0)->isArray()) {
        Array *arr = obj1.getArray();
        // Background has one number for each colour component, so this must come after the colour
        // space: an RGB shading needs three. The second test below keeps the loop inside
        // background.comps.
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
                // A corner value that is not a number becomes 0, and the box still counts as
                // present.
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

// nMeshValues is the number of values at each mesh vertex, negative for a shading without a mesh.
// The functions must already be set, as this compares them with the colour space that init reads.
int GfxShading::initAndCheck(Dict *dict, int nMeshValues) {
    if (!init(dict)) {
        return false;
    }
    // A mesh without functions carries the colour itself, so in RGB it needs 3 values per vertex.
    // In all other cases the functions must supply the components.
    int ok =
        nMeshValues >= 0 && nFuncs == 0 ? nMeshValues == colorSpace->getNComps() : checkFunctions();
    if (!ok) {
        error(errSyntaxError, -1, "Invalid function in shading dictionary");
    }
    return ok;
}

// Accepts two forms: one function giving all components, or one function of a single output for
// each component. For CMYK that is one function with 4 outputs or four with 1 output. No functions
// at all fails the count test.
int GfxShading::checkFunctions() {
    int nComps = colorSpace->getNComps();
    if (nFuncs == 1) {
        return funcs[0] && funcs[0]->getOutputSize() == nComps;
    }
    if (nFuncs != nComps) {
        return false;
    }
    for (int i = 0; i < nFuncs; ++i) {
        if (!funcs[i] || funcs[i]->getOutputSize() != 1) {
            return false;
        }
    }
    return true;
}

// Takes ownership of all nFuncsA functions and deletes those held before.
void GfxShading::setFunctions(Function **funcsA, int nFuncsA) {
    for (int i = 0; i < nFuncs; ++i) {
        delete funcs[i];
    }
    nFuncs = clampCount(nFuncsA, gfxShadingMaxFuncs);
    // Runs over the full count given, not the clamped one, so that functions beyond the limit are
    // deleted instead of leaked.
    for (int i = 0; i < nFuncsA; ++i) {
        if (i < nFuncs) {
            funcs[i] = funcsA[i];
        } else {
            delete funcsA[i];
        }
    }
}

// Parses the Function entry, a single function or an array, into funcsA, which must have room for
// gfxShadingMaxFuncs. On success the caller owns the results. On failure it has nothing to free,
// as the functions already parsed are deleted and the count is 0.
int GfxShading::readFunctions(Dict *dict, int nIn, int optional, Function **funcsA, int *nFuncsA) {
    *nFuncsA = 0;
    // One budget for all the functions, so 32 sampled functions cannot
    // each take the most samples one function may have.
    FunctionBudget budget;
    Object obj;
    dict->lookup("Function", &obj, 0);
    int ok = true;
    if (optional && obj.isNull()) {
        // no functions: the mesh carries colour values
    } else if (obj.isArray()) {
        Array *arr = obj.getArray();
        // Tested before any element is parsed, since the loop below stores into funcsA without a
        // bound of its own.
        if (arr->getLength() > gfxShadingMaxFuncs) {
            error(errSyntaxError, -1, "Invalid Function array in shading dictionary");
            ok = false;
        }
        for (int i = 0; ok && i < arr->getLength(); ++i) {
            Object elem;
            arr->get(i, &elem, 0);
            Function *func = Function::parse(&elem, nIn, 1, 0, &budget);
            elem.free();
            if (func) {
                funcsA[(*nFuncsA)++] = func;
            } else {
                ok = false;
            }
        }
    } else {
        // How many outputs a lone function should have depends on the colour space, which is not
        // read yet; checkFunctions compares them later.
        Function *func = Function::parse(&obj, nIn, -1, 0, &budget);
        if (func) {
            funcsA[(*nFuncsA)++] = func;
        } else {
            ok = false;
        }
    }
    obj.free();
    if (!ok) {
        // One bad element spoils the whole array: if the third of three fails, the first two are
        // deleted here.
        for (int i = 0; i < *nFuncsA; ++i) {
            delete funcsA[i];
        }
        *nFuncsA = 0;
    }
    return ok;
}

// Output j of function i goes to slot i + j, which serves both forms that checkFunctions accepts:
// one function with three outputs fills slots 0, 1 and 2, and so do three functions with one
// output each. Slots that nothing fills stay 0.
void GfxShading::evalFunctions(double *in, int nIn, GfxColor *color, int nOut) {
    double slots[gfxColorMaxComps + 1];
    for (double &slot : slots) {
        slot = 0;
    }
    for (int i = 0; i < nFuncs; ++i) {
        Function *func = funcs[i];
        if (!func) {
            continue;
        }
        // Local buffers sized for any function, so a function of more inputs
        // or outputs than the shading expects cannot reach past the
        // caller's arrays.
        double funcIn[funcMaxInputs] = {0};
        double funcOut[funcMaxOutputs] = {0};
        // Inputs that the function has beyond nIn stay 0.
        for (int j = 0; j < nIn && j < func->getInputSize() && j < funcMaxInputs; ++j) {
            funcIn[j] = in[j];
        }
        func->transform(funcIn, funcOut);
        for (int j = 0; j < func->getOutputSize() && j < funcMaxOutputs; ++j) {
            // slots has one entry more than a colour has components, hence the <= here; the last
            // slot is never copied out.
            if (i + j <= gfxColorMaxComps) {
                slots[i + j] = funcOut[j];
            }
        }
    }
    // Components from nOut on are left untouched. The getColor methods pass the maximum, so they
    // set every one.
    for (int k = 0; k < nOut && k < gfxColorMaxComps; ++k) {
        color->comps[k] = dblToCol(slots[k]);
    }
}

// Turns the values of one mesh point into a colour. With functions only in[0] is used, as their
// parameter; without them the values are the components themselves. Components past those written
// keep their old content.
void GfxShading::meshColor(int nMeshValues, double *in, GfxColor *out) {
    if (nFuncs > 0) {
        evalFunctions(in, 1, out, colorSpace->getNComps());
        return;
    }
    for (int k = 0; k < nMeshValues && k < gfxColorMaxComps; ++k) {
        out->comps[k] = dblToCol(in[k]);
    }
}

//------------------------------------------------------------------------
// GfxFunctionShading
//------------------------------------------------------------------------

GfxFunctionShading::GfxFunctionShading(double x0A, double y0A, double x1A, double y1A,
                                       double *matrixA, Function **funcsA, int nFuncsA)
    : GfxShading(1), x0(x0A), y0(y0A), x1(x1A), y1(y1A) {
    // The matrix is copied, but the functions passed to setFunctions now belong to the shading.
    for (int i = 0; i < 6; ++i) {
        matrix[i] = matrixA[i];
    }
    setFunctions(funcsA, nFuncsA);
}

// The base constructor has already copied the functions, so setFunctions is not called here.
GfxFunctionShading::GfxFunctionShading(GfxFunctionShading *shading)
    : GfxShading(shading), x0(shading->x0), y0(shading->y0), x1(shading->x1), y1(shading->y1) {
    for (int i = 0; i < 6; ++i) {
        matrix[i] = shading->matrix[i];
    }
}

GfxFunctionShading *GfxFunctionShading::parse(Dict *dict) {
    double domain[4] = {0, 1, 0, 1};
    // The result is ignored on purpose: without a usable Domain or Matrix the presets stay, the
    // unit square and the identity.
    readNumberEntry(dict, "Domain", domain, 4);
    double matrixA[6] = {1, 0, 0, 1, 0, 0};
    readNumberEntry(dict, "Matrix", matrixA, 6);

    Function *funcsA[gfxShadingMaxFuncs];
    int nFuncsA;
    if (!readFunctions(dict, 2, false, funcsA, &nFuncsA)) {
        return nullptr;
    }
    // Domain lists both x limits first, while the constructor takes corner by corner, hence the
    // order 0, 2, 1, 3: [0 2 5 7] gives the corners (0, 5) and (2, 7).
    GfxFunctionShading *shading = new GfxFunctionShading(domain[0], domain[2], domain[1], domain[3],
                                                         matrixA, funcsA, nFuncsA);
    // The negative mesh count stands for no vertex colours, so initAndCheck insists on functions.
    return checked(shading, dict, -1);
}

GfxShading *GfxFunctionShading::copy() {
    return new GfxFunctionShading(this);
}

// x and y are the inputs of the functions, so the caller must already have undone matrix. They are
// not limited to the domain here.
void GfxFunctionShading::getColor(double x, double y, GfxColor *color) {
    double in[2] = {x, y};
    evalFunctions(in, 2, color, gfxColorMaxComps);
}

//------------------------------------------------------------------------
// GfxAxialShading and GfxRadialShading
//------------------------------------------------------------------------

// Coords (n numbers) and Domain of an axial or radial shading; 0 after a
// report when Coords is bad.
static int readAxis(Dict *dict, double *coords, int n, double *domain) {
    // Coords has no default and its absence is an error, whereas Domain falls back to 0 to 1. A
    // coordinate that is not a number keeps the 0 preset by the caller.
    if (!readNumberEntry(dict, "Coords", coords, n)) {
        error(errSyntaxError, -1, "Missing or invalid Coords in shading dictionary");
        return false;
    }
    domain[0] = 0;
    domain[1] = 1;
    readNumberEntry(dict, "Domain", domain, 2);
    return true;
}

GfxAxialShading::GfxAxialShading(double x0A, double y0A, double x1A, double y1A, double t0A,
                                 double t1A, Function **funcsA, int nFuncsA, int extend0A,
                                 int extend1A)
    : GfxShading(2),
      x0(x0A),
      y0(y0A),
      x1(x1A),
      y1(y1A),
      t0(t0A),
      t1(t1A),
      extend0(extend0A),
      extend1(extend1A) {
    // From here the shading owns the functions, and the caller must not delete them.
    setFunctions(funcsA, nFuncsA);
}

GfxAxialShading::GfxAxialShading(GfxAxialShading *shading)
    : GfxShading(shading),
      x0(shading->x0),
      y0(shading->y0),
      x1(shading->x1),
      y1(shading->y1),
      t0(shading->t0),
      t1(shading->t1),
      extend0(shading->extend0),
      extend1(shading->extend1) {}

GfxAxialShading *GfxAxialShading::parse(Dict *dict) {
    double coords[4] = {0, 0, 0, 0};
    double domain[2];
    Function *funcsA[gfxShadingMaxFuncs];
    int nFuncsA, extend0A, extend1A;
    // The order matters: with bad Coords the functions are never parsed, so this early return has
    // none to free.
    if (!readAxis(dict, coords, 4, domain) || !readFunctions(dict, 1, false, funcsA, &nFuncsA)) {
        return nullptr;
    }
    readExtend(dict, &extend0A, &extend1A);
    GfxAxialShading *shading =
        new GfxAxialShading(coords[0], coords[1], coords[2], coords[3], domain[0], domain[1],
                            funcsA, nFuncsA, extend0A, extend1A);
    return checked(shading, dict, -1);
}

// The result shares nothing with this object and is the caller's to delete.
GfxShading *GfxAxialShading::copy() {
    return new GfxAxialShading(this);
}

// t is a value in the shading's domain, not a fraction of the axis: halfway along with t0 = 2 and
// t1 = 4 the caller passes 3. It is not clamped to t0 and t1 here.
void GfxAxialShading::getColor(double t, GfxColor *color) {
    evalFunctions(&t, 1, color, gfxColorMaxComps);
}

GfxRadialShading::GfxRadialShading(double x0A, double y0A, double r0A, double x1A, double y1A,
                                   double r1A, double t0A, double t1A, Function **funcsA,
                                   int nFuncsA, int extend0A, int extend1A)
    : GfxShading(3),
      x0(x0A),
      y0(y0A),
      r0(r0A),
      x1(x1A),
      y1(y1A),
      r1(r1A),
      t0(t0A),
      t1(t1A),
      extend0(extend0A),
      extend1(extend1A) {
    setFunctions(funcsA, nFuncsA);
}

GfxRadialShading::GfxRadialShading(GfxRadialShading *shading)
    : GfxShading(shading),
      x0(shading->x0),
      y0(shading->y0),
      r0(shading->r0),
      x1(shading->x1),
      y1(shading->y1),
      r1(shading->r1),
      t0(shading->t0),
      t1(shading->t1),
      extend0(shading->extend0),
      extend1(shading->extend1) {}

// Works like the axial parser with six coordinates, two circles each given as centre and radius:
// [0 0 5 10 0 20] is a circle of radius 5 at (0, 0) and one of radius 20 at (10, 0).
GfxRadialShading *GfxRadialShading::parse(Dict *dict) {
    double coords[6] = {0, 0, 0, 0, 0, 0};
    double domain[2];
    Function *funcsA[gfxShadingMaxFuncs];
    int nFuncsA, extend0A, extend1A;
    if (!readAxis(dict, coords, 6, domain) || !readFunctions(dict, 1, false, funcsA, &nFuncsA)) {
        return nullptr;
    }
    readExtend(dict, &extend0A, &extend1A);
    GfxRadialShading *shading =
        new GfxRadialShading(coords[0], coords[1], coords[2], coords[3], coords[4], coords[5],
                             domain[0], domain[1], funcsA, nFuncsA, extend0A, extend1A);
    return checked(shading, dict, -1);
}

GfxShading *GfxRadialShading::copy() {
    return new GfxRadialShading(this);
}

// Here t names a circle between the two, and every point on that circle gets this colour.
void GfxRadialShading::getColor(double t, GfxColor *color) {
    evalFunctions(&t, 1, color, gfxColorMaxComps);
}
