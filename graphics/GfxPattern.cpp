/*
 * Turns pattern objects into tiling or shading pattern instances and checks whether a tiling
 * pattern's resources use blending. Parsing starts at GfxPattern::parse, which picks the subclass;
 * each subclass parser gathers values into locals and then builds the object. A tiling pattern
 * keeps its own copies of the resources and of the stream reference, while copies of a shading
 * pattern share one reference-counted shading. The blend-mode scan recurses through graphics
 * states, patterns, XObjects and soft masks and stops at the first hit. One visited table and one
 * depth counter, shared by its methods, bound that walk.
 */
#include "graphics/GfxPattern.h"

#include <atomic>
#include <vector>

#include "graphics/GfxShading.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"

// Resources nested deeper than this through XObjects, soft masks and
// patterns are not scanned (each indirect object is visited once anyway, but
// a long chain of them would otherwise recurse once per object).
#define blendScanMaxDepth 64

static const double identityMatrix[6] = {1, 0, 0, 1, 0, 0};

// matrix must have room for six doubles. The identity is written first, so elements that
// readNumberArray leaves alone still have a defined value; its result is therefore ignored.
static void readMatrix(Dict *dict, double *matrix) {
    for (int i = 0; i < 6; ++i) {
        matrix[i] = identityMatrix[i];
    }
    Object obj;
    readNumberArray(dict->lookup("Matrix", &obj, 0), matrix, 6);
    obj.free();
}

// The returned dictionary is borrowed from obj, so callers finish with it before they free obj.
static Dict *dictOf(Object *obj) {
    if (obj->isDict()) {
        return obj->getDict();
    }
    if (obj->isStream()) {
        return obj->getStream()->getDict();
    }
    return nullptr;
}

//------------------------------------------------------------------------
// GfxPattern
//------------------------------------------------------------------------

GfxPattern::GfxPattern(int typeA) : type(typeA) {}

GfxPattern::~GfxPattern() {}

// Accepts a dictionary or a stream here, but the subclass parsers are stricter: type 1 needs a
// stream and type 2 a plain dictionary. A plain dictionary with PatternType 1 thus passes dictOf
// and still yields null. A missing or non-integer type becomes 0, which matches neither case.
GfxPattern *GfxPattern::parse(Object *patObjRef, Object *patObj) {
    Dict *dict = dictOf(patObj);
    if (!dict) {
        return nullptr;
    }
    Object obj;
    int patternType = dict->lookup("PatternType", &obj, 0)->isInteger() ? obj.getInteger() : 0;
    obj.free();
    if (patternType == 1) {
        return GfxTilingPattern::parse(patObjRef, patObj);
    }
    if (patternType == 2) {
        return GfxShadingPattern::parse(patObj);
    }
    return nullptr;
}

//------------------------------------------------------------------------
// GfxTilingPattern
//------------------------------------------------------------------------

// The integer entry key of dict, or 1 after the warning msg.
static int readTilingInt(Dict *dict, const char *key, const char *msg) {
    Object obj;
    int val = 1;
    if (dict->lookup(key, &obj, 0)->isInteger()) {
        val = obj.getInteger();
    } else {
        error(errSyntaxWarning, -1, msg);
    }
    obj.free();
    return val;
}

// The number entry key of dict, or 1 after the error msg.
static double readStep(Dict *dict, const char *key, const char *msg) {
    Object obj;
    double val = 1;
    if (dict->lookup(key, &obj, 0)->isNumber()) {
        val = obj.getNumber();
    } else {
        error(errSyntaxError, -1, msg);
    }
    obj.free();
    return val;
}

// Only a patObj that is not a stream, or has no dictionary, gives null. Other bad entries are
// reported and replaced by defaults, so a damaged pattern still produces an object that the caller
// owns.
GfxTilingPattern *GfxTilingPattern::parse(Object *patObjRef, Object *patObj) {
    if (!patObj->isStream() || !patObj->getStream()->getDict()) {
        return nullptr;
    }
    Dict *dict = patObj->getStream()->getDict();

    int paintTypeA = readTilingInt(dict, "PaintType", "Invalid or missing PaintType in pattern");
    int tilingTypeA = readTilingInt(dict, "TilingType", "Invalid or missing TilingType in pattern");

    double bboxA[4] = {0, 0, 1, 1};
    Object obj;
    if (!readNumberArray(dict->lookup("BBox", &obj, 0), bboxA, 4)) {
        error(errSyntaxError, -1, "Invalid or missing BBox in pattern");
    }
    obj.free();

    double xStepA = readStep(dict, "XStep", "Invalid or missing XStep in pattern");
    double yStepA = readStep(dict, "YStep", "Invalid or missing YStep in pattern");

    Object resDictA;
    if (!dict->lookup("Resources", &resDictA, 0)->isDict()) {
        resDictA.free();
        // The value is passed on to the constructor after being freed, so it is reset to a proper
        // null. The blend-mode scan later finds no dictionary in it and returns 0.
        resDictA.initNull();
        error(errSyntaxError, -1, "Invalid or missing Resources in pattern");
    }

    double matrixA[6];
    readMatrix(dict, matrixA);

    // The constructor copies the arrays and both objects, which is why resDictA can be freed right
    // after; patObjRef stays with the caller.
    GfxTilingPattern *pat = new GfxTilingPattern(paintTypeA, tilingTypeA, bboxA, xStepA, yStepA,
                                                 &resDictA, matrixA, patObjRef);
    resDictA.free();
    return pat;
}

GfxTilingPattern::GfxTilingPattern(int paintTypeA, int tilingTypeA, double *bboxA, double xStepA,
                                   double yStepA, Object *resDictA, double *matrixA,
                                   Object *contentStreamRefA)
    : GfxPattern(1), paintType(paintTypeA), tilingType(tilingTypeA), xStep(xStepA), yStep(yStepA) {
    for (int i = 0; i < 4; ++i) {
        bbox[i] = bboxA[i];
    }
    for (int i = 0; i < 6; ++i) {
        matrix[i] = matrixA[i];
    }
    resDictA->copy(&resDict);
    contentStreamRefA->copy(&contentStreamRef);
}

GfxTilingPattern::~GfxTilingPattern() {
    resDict.free();
    contentStreamRef.free();
}

GfxPattern *GfxTilingPattern::copy() {
    return new GfxTilingPattern(paintType, tilingType, bbox, xStep, yStep, &resDict, matrix,
                                &contentStreamRef);
}

//------------------------------------------------------------------------
// blend-mode scan
//------------------------------------------------------------------------

namespace {

// One walk over a tiling pattern's resources looking for a blend mode;
// every indirect object is fetched at most once.
class BlendModeScan {
  public:
    // visited has one flag per object number. With a null xref it is empty, so follow skips every
    // reference and only direct objects are scanned.
    explicit BlendModeScan(XRef *xrefA)
        : xref(xrefA), visited(xrefA ? (size_t)xrefA->getNumObjects() : 0, 0), depth(0) {}

    int scanResourcesForBlendMode(Object *obj);

  private:
    int scanExtGStateForBlendMode(Object *obj);
    int scanSoftMaskForBlendMode(Object *obj);
    int scanXObjectForBlendMode(Object *obj);
    int scanPatternForBlendMode(Object *obj);

    // Resolves obj into out: a reference is fetched once, when it is in
    // the table and not yet visited; 0 when it is skipped.
    int follow(Object *obj, Object *out);
    // Runs scan on the value of key in dict (taken unresolved), when it is
    // not null.
    int scanEntry(Dict *dict, const char *key, int (BlendModeScan::*scan)(Object *));
    // Runs scan on the values of the subdictionary key, up to the first hit. It leaves depth
    // alone; scanEntry does the counting.
    int scanEach(Dict *resDict, const char *key, int (BlendModeScan::*scan)(Object *));

    XRef *xref;
    std::vector<char> visited;
    // Number of scanEntry calls now active. A nested form costs one level, for its Resources; a
    // step through a soft mask costs three, for SMask, G and Resources.
    int depth;
};

}  // namespace

int BlendModeScan::follow(Object *obj, Object *out) {
    if (!obj->isRef()) {
        obj->copy(out);
        return true;
    }
    int num = obj->getRefNum();
    if (num < 0 || (size_t)num >= visited.size() || visited[num]) {
        return false;
    }
    // Marked before the contents are scanned, so cycles end: if the resources of form 12 list form
    // 12 again, the second follow returns 0.
    visited[num] = 1;
    obj->fetch(xref, out, 0);
    return true;
}

int BlendModeScan::scanEntry(Dict *dict, const char *key, int (BlendModeScan::*scan)(Object *)) {
    Object obj;
    int hit = false;
    // The lookup leaves references unresolved so that follow can test them against visited. At the
    // depth limit the entry counts as no hit.
    if (!dict->lookupNF(key, &obj)->isNull() && depth < blendScanMaxDepth) {
        ++depth;
        hit = (this->*scan)(&obj);
        --depth;
    }
    obj.free();
    return hit;
}

int BlendModeScan::scanEach(Dict *resDict, const char *key, int (BlendModeScan::*scan)(Object *)) {
    Object entry, sub;
    int hit = false;
    resDict->lookupNF(key, &entry);
    if (follow(&entry, &sub) && sub.isDict()) {
        Dict *dict = sub.getDict();
        for (int i = 0; i < dict->getLength() && !hit; ++i) {
            Object val;
            // The value is passed unresolved for the same reason, and freed on each pass whether
            // or not it was a hit.
            hit = (this->*scan)(dict->getValNF(i, &val));
            val.free();
        }
    }
    sub.free();
    entry.free();
    return hit;
}

int BlendModeScan::scanResourcesForBlendMode(Object *obj) {
    // A Resources entry given by reference is followed like the other
    // entries, so the same resources reached twice are scanned once.
    Object res;
    int hit = false;
    if (follow(obj, &res) && res.isDict()) {
        Dict *dict = res.getDict();
        hit = scanEach(dict, "ExtGState", &BlendModeScan::scanExtGStateForBlendMode) ||
              scanEach(dict, "Pattern", &BlendModeScan::scanPatternForBlendMode) ||
              scanEach(dict, "XObject", &BlendModeScan::scanXObjectForBlendMode);
    }
    res.free();
    return hit;
}

int BlendModeScan::scanExtGStateForBlendMode(Object *obj) {
    Object gs;
    int hit = false;
    if (follow(obj, &gs) && gs.isDict()) {
        Object bm;
        Dict *dict = gs.getDict();
        // BM is resolved directly, without visited, which is harmless for recursion because
        // nothing below it is scanned. Without a deciding name here, the group behind the soft
        // mask may still blend.
        if (dict->lookup("BM", &bm, 0)->isName() && !bm.isName("Normal")) {
            hit = true;
        } else {
            hit = scanEntry(dict, "SMask", &BlendModeScan::scanSoftMaskForBlendMode);
        }
        bm.free();
    }
    gs.free();
    return hit;
}

int BlendModeScan::scanSoftMaskForBlendMode(Object *obj) {
    Object mask;
    int hit = false;
    if (follow(obj, &mask) && mask.isDict()) {
        hit = scanEntry(mask.getDict(), "G", &BlendModeScan::scanXObjectForBlendMode);
    }
    mask.free();
    return hit;
}

int BlendModeScan::scanXObjectForBlendMode(Object *obj) {
    Object xObj;
    int hit = false;
    if (follow(obj, &xObj)) {
        Dict *dict = dictOf(&xObj);
        if (dict) {
            hit = scanEntry(dict, "Resources", &BlendModeScan::scanResourcesForBlendMode);
        }
    }
    xObj.free();
    return hit;
}

int BlendModeScan::scanPatternForBlendMode(Object *obj) {
    // Patterns keep their Resources in the same place as forms, so the XObject scan serves both. A
    // pattern dictionary without Resources gives 0.
    return scanXObjectForBlendMode(obj);
}

// Each call builds a new scanner, so visited starts empty and the result does not depend on
// earlier calls.
int GfxTilingPattern::usesBlendMode(XRef *xref) {
    BlendModeScan scan(xref);
    return scan.scanResourcesForBlendMode(&resDict);
}

//------------------------------------------------------------------------
// GfxShadingPattern
//------------------------------------------------------------------------

GfxShadingPattern *GfxShadingPattern::parse(Object *patObj) {
    if (!patObj->isDict()) {
        return nullptr;
    }
    Dict *dict = patObj->getDict();
    Object obj;
    dict->lookup("Shading", &obj, 0);
    GfxShading *shadingA = GfxShading::parse(&obj);
    obj.free();
    if (!shadingA) {
        return nullptr;
    }
    double matrixA[6];
    readMatrix(dict, matrixA);
    return new GfxShadingPattern(shadingA, matrixA);
}

// The shading of a pattern and its copies; deleted with the last of them.
class GfxShadingPattern::SharedShading {
  public:
    // The count starts at 1 for the pattern being constructed.
    explicit SharedShading(GfxShading *shadingA) : shading(shadingA), refCount(1) {}
    ~SharedShading() { delete shading; }

    SharedShading(const SharedShading &) = delete;
    SharedShading &operator=(const SharedShading &) = delete;

    // Relaxed order is enough, since the caller already holds a reference and the object cannot
    // vanish meanwhile.
    void incRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void decRef() {
        // fetch_sub returns the old value, so 1 means the last reference. With one copy the count
        // goes 2, 1, 0 and the second decRef deletes. Acquire-release order makes other threads'
        // earlier use of the shading complete before the deletion.
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    GfxShading *shading;  // owned

  private:
    std::atomic<int> refCount;
};

GfxShadingPattern::GfxShadingPattern(GfxShading *shadingA, double *matrixA)
    : GfxShadingPattern(new SharedShading(shadingA), matrixA) {}

// Takes over one reference without adding one, so the caller must supply it: a new SharedShading
// brings its own, and copy calls incRef first.
GfxShadingPattern::GfxShadingPattern(SharedShading *sharedA, double *matrixA)
    : GfxPattern(2), shared(sharedA) {
    for (int i = 0; i < 6; ++i) {
        matrix[i] = matrixA[i];
    }
}

GfxShadingPattern::~GfxShadingPattern() {
    shared->decRef();
}

GfxPattern *GfxShadingPattern::copy() {
    shared->incRef();
    return new GfxShadingPattern(shared, matrix);
}

// The pointer stays owned by the shared holder and is valid only while this pattern or a copy of
// it exists.
GfxShading *GfxShadingPattern::getShading() {
    return shared->shading;
}
