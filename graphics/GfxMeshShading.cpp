// The mesh shadings (types 4 to 7): their bit-packed data is decoded in one
// go into vertices and triangles or into patches.  Storage grows only with
// the data actually read and stops at gfxMeshMaxValues doubles; each point
// keeps as many colour values as the shading has.
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/gmem.h"
#include "graphics/Function.h"
#include "graphics/GfxShading.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Stream.h"

// Most triangles one mesh keeps (a lattice has about two per vertex).
#define gfxMeshMaxTriangles (1 << 22)

//------------------------------------------------------------------------
// GfxShadingBitBuf
//------------------------------------------------------------------------

GfxShadingBitBuf::GfxShadingBitBuf(Stream *strA) : str(strA), bitBuf(0), nBits(0) {
    // Rewinds the stream; the destructor closes it, so the lifetime of this object spans the whole
    // read.
    str->reset();
}

GfxShadingBitBuf::~GfxShadingBitBuf() {
    str->close();
}

// Reads the next n bits, highest first, into *val. Between calls bitBuf holds the last byte read
// and nBits counts its low bits still unused, at most 7. Returns 0 for n above 32 or when the data
// ends, leaving *val unset; n of 0 or less gives 0 without reading.
int GfxShadingBitBuf::getBits(int n, unsigned int *val) {
    if (n <= 0) {
        *val = 0;
        return true;
    }
    if (n > 32) {
        return false;
    }
    unsigned long long x;
    if (nBits >= n) {
        // The request fits in the leftover bits: shift away those that stay for later and mask off
        // those already used.
        x = ((unsigned int)bitBuf >> (nBits - n)) & ((1u << n) - 1);
        nBits -= n;
    } else {
        x = nBits > 0 ? ((unsigned int)bitBuf & ((1u << nBits) - 1)) : 0;
        n -= nBits;
        nBits = 0;
        while (n > 0) {
            int c = str->getChar();
            if (c == EOF) {
                // The bits already taken for this value are lost, so a field cut short by the end
                // of data is never delivered in part.
                nBits = 0;
                return false;
            }
            bitBuf = c & 0xff;
            if (n >= 8) {
                x = (x << 8) | (unsigned int)bitBuf;
                n -= 8;
            } else {
                // Takes the top n bits of the new byte and keeps the rest. With 3 bits 101 left
                // over, a 5-bit read followed by byte 0xD0 gives 101 then 11, that is 23, and
                // leaves nBits at 6.
                x = (x << n) | ((unsigned int)bitBuf >> (8 - n));
                nBits = 8 - n;
                n = 0;
            }
        }
    }
    *val = (unsigned int)x;
    return true;
}

// Drops the rest of the current byte, so the next field starts on a byte boundary. The readers
// call it after each complete vertex or patch.
void GfxShadingBitBuf::flushBits() {
    bitBuf = 0;
    nBits = 0;
}

//------------------------------------------------------------------------
// GfxMeshData
//------------------------------------------------------------------------

// Points of fixed stride (x, y and colour values of a vertex, or the 16
// control points and four corners of a patch) and, for triangle meshes,
// vertex-index triples.  Reference counted: the copies of one shading share
// it.
class GfxMeshData {
  public:
    // The creator holds the first reference. A shading built on the mesh takes that reference
    // over; if none is built, the creator must call decRef().
    explicit GfxMeshData(int strideA)
        : values(nullptr),
          nItems(0),
          stride(strideA),
          triangles(nullptr),
          nTriangles(0),
          itemCapacity(0),
          triCapacity(0),
          refCount(1) {}
    ~GfxMeshData() {
        gfree(values);
        gfree(triangles);
    }

    GfxMeshData(const GfxMeshData &) = delete;
    GfxMeshData &operator=(const GfxMeshData &) = delete;

    // Relaxed order is enough, because a new reference is only made from one that already keeps
    // the data alive.
    void incRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the data when the last reference goes.
    void decRef() {
        // fetch_sub returns the count before the decrement, so 1 means this was the last
        // reference. Acquire-release order makes the other holders' earlier accesses finish before
        // the delete.
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    // Room for one more item, or null when the mesh is full.
    double *addItem() {
        if (nItems == itemCapacity) {
            // The limit is set in doubles, so the number of items allowed falls as the stride
            // grows. With three colour values a vertex takes 5 doubles and a patch 44.
            int maxItems = gfxMeshMaxValues / stride;
            if (itemCapacity >= maxItems) {
                return nullptr;
            }
            // Capacity doubles from 16 and is cut to the limit, which keeps the number of
            // reallocations small even for large meshes.
            int newCapacity = itemCapacity ? itemCapacity * 2 : 16;
            if (newCapacity > maxItems) {
                newCapacity = maxItems;
            }
            values = (double *)greallocn(values, newCapacity, stride * (int)sizeof(double));
            itemCapacity = newCapacity;
        }
        // The item is counted before it is filled, so the caller must write all stride values. The
        // pointer lasts only until the next addItem(), which may move the array.
        return &values[(size_t)nItems++ * stride];
    }

    // Appends one triangle and returns 0 when the mesh is full. The indices are stored unchecked,
    // so callers pass only indices of vertices already in the mesh.
    int addTriangle(int v0, int v1, int v2) {
        if (nTriangles == triCapacity) {
            if (triCapacity >= gfxMeshMaxTriangles) {
                return false;
            }
            int newCapacity = triCapacity ? triCapacity * 2 : 16;
            if (newCapacity > gfxMeshMaxTriangles) {
                newCapacity = gfxMeshMaxTriangles;
            }
            triangles = (int(*)[3])greallocn(triangles, newCapacity, 3 * (int)sizeof(int));
            triCapacity = newCapacity;
        }
        triangles[nTriangles][0] = v0;
        triangles[nTriangles][1] = v1;
        triangles[nTriangles][2] = v2;
        ++nTriangles;
        return true;
    }

    // There is no range check here; callers test i against nItems first.
    double *item(int i) { return &values[(size_t)i * stride]; }

    double *values;
    int nItems;
    int stride;
    int (*triangles)[3];
    int nTriangles;

  private:
    int itemCapacity;
    int triCapacity;
    std::atomic<int> refCount;
};

//------------------------------------------------------------------------
// the common dictionary entries
//------------------------------------------------------------------------

namespace {

// Where the bit fields of a mesh go: sizes, the Decode ranges and the
// functions (owned until handed to the shading).
struct MeshParams {
    int bitsPerCoord = 0;
    int bitsPerComp = 0;
    int bitsPerFlag = 0;
    int verticesPerRow = 0;
    // a field read as v becomes min + v * range / max
    double xMin = 0, xRange = 0;
    double yMin = 0, yRange = 0;
    double coordMax = 1;
    double cMin[gfxMeshMaxComps];
    double cRange[gfxMeshMaxComps];
    double compMax = 1;
    int nComps = 0;
    Function *funcs[gfxShadingMaxFuncs];
    int nFuncs = 0;

    ~MeshParams() {
        // Only the first nFuncs pointers are set. This frees them when a parse gives up early.
        for (int i = 0; i < nFuncs; ++i) {
            delete funcs[i];
        }
    }
};

// The integer entry key, lo <= value <= hi (hi < 0: no upper bound); 0 after
// a report when it is missing or out of range.
int readBits(Dict *dict, const char *key, int lo, int hi, int *val) {
    Object obj;
    int ok = true;
    if (!dict->lookup(key, &obj, 0)->isInteger()) {
        error(errSyntaxError, -1, "Missing or invalid {0:s} in shading dictionary", key);
        ok = false;
    } else {
        *val = obj.getInteger();
        // *val is already stored when the range check fails, so callers have to go by the return
        // value alone.
        if (*val < lo || (hi >= 0 && *val > hi)) {
            error(errSyntaxError, -1, "Invalid {0:s} in shading dictionary", key);
            ok = false;
        }
    }
    obj.free();
    return ok;
}

// Element i of arr as a number, 0 when it is not one.
double numberAt(Array *arr, int i) {
    Object obj;
    double v = arr->get(i, &obj, 0)->isNumber() ? obj.getNumber() : 0;
    obj.free();
    return v;
}

int readDecode(Dict *dict, MeshParams *p) {
    Object obj;
    // Six numbers are the least that is useful: two pairs for x and y and one for a colour value,
    // so nComps is at least 1 afterwards.
    if (!dict->lookup("Decode", &obj, 0)->isArray() || obj.getArray()->getLength() < 6) {
        error(errSyntaxError, -1, "Missing or invalid Decode array in shading dictionary");
        obj.free();
        return false;
    }
    Array *arr = obj.getArray();
    // The largest field value, computed in floating point because 32-bit coordinates give
    // 4294967295, which an int shift could not produce. The bit sizes must have been read before
    // this.
    p->coordMax = ldexp(1.0, p->bitsPerCoord) - 1;
    p->compMax = ldexp(1.0, p->bitsPerComp) - 1;
    p->xMin = numberAt(arr, 0);
    p->xRange = numberAt(arr, 1) - p->xMin;
    p->yMin = numberAt(arr, 2);
    p->yRange = numberAt(arr, 3) - p->yMin;
    // The first four numbers belong to x and y, and each further pair describes one colour value:
    // a length of 10 gives 3. An odd number at the end is ignored, so the reads below stay within
    // the array.
    p->nComps = (arr->getLength() - 4) / 2;
    if (p->nComps > gfxMeshMaxComps) {
        p->nComps = gfxMeshMaxComps;
    }
    for (int k = 0; k < p->nComps; ++k) {
        p->cMin[k] = numberAt(arr, 4 + 2 * k);
        p->cRange[k] = numberAt(arr, 5 + 2 * k) - p->cMin[k];
    }
    obj.free();
    return true;
}

// Reads x and y of one point; 0 at end of data.
int readPoint(GfxShadingBitBuf *buf, MeshParams *p, double *x, double *y) {
    unsigned int vx, vy;
    // Neither output is touched unless both coordinates could be read. With 8 bits and a Decode
    // pair of 0 and 100, a raw 51 becomes 51 * 100 / 255 = 20.
    if (!buf->getBits(p->bitsPerCoord, &vx) || !buf->getBits(p->bitsPerCoord, &vy)) {
        return false;
    }
    *x = p->xMin + vx * p->xRange / p->coordMax;
    *y = p->yMin + vy * p->yRange / p->coordMax;
    return true;
}

// Reads the nComps colour values of one point; 0 at end of data.
int readColor(GfxShadingBitBuf *buf, MeshParams *p, double *color) {
    for (int k = 0; k < p->nComps; ++k) {
        unsigned int v;
        // Earlier values may already be stored at this point, so the caller has to discard the
        // whole point.
        if (!buf->getBits(p->bitsPerComp, &v)) {
            return false;
        }
        color[k] = p->cMin[k] + v * p->cRange[k] / p->compMax;
    }
    return true;
}

}  // namespace

// Shared by both mesh parsers: the sizes (the flag width or, for type 5,
// VerticesPerRow) and Decode.
static int readMeshParams(int type, Dict *dict, MeshParams *p) {
    if (!readBits(dict, "BitsPerCoordinate", 1, 32, &p->bitsPerCoord) ||
        !readBits(dict, "BitsPerComponent", 1, 16, &p->bitsPerComp)) {
        return false;
    }
    if (type == 5) {
        // At least 2 vertices per row are needed to form a cell; -1 means no upper bound.
        if (!readBits(dict, "VerticesPerRow", 2, -1, &p->verticesPerRow)) {
            return false;
        }
    } else if (!readBits(dict, "BitsPerFlag", 2, 8, &p->bitsPerFlag)) {
        return false;
    }
    // Comes last because readDecode derives its maxima from the bit sizes read above.
    return readDecode(dict, p);
}

//------------------------------------------------------------------------
// GfxGouraudTriangleShading
//------------------------------------------------------------------------

GfxGouraudTriangleShading::GfxGouraudTriangleShading(int typeA, GfxMeshData *meshA, int nCompsA,
                                                     Function **funcsA, int nFuncsA)
    : GfxShading(typeA), mesh(meshA), nComps(nCompsA) {
    // No incRef() here: the shading takes over the caller's reference and gives it up in its
    // destructor.
    setFunctions(funcsA, nFuncsA);
}

GfxGouraudTriangleShading::GfxGouraudTriangleShading(int typeA, GfxGouraudVertex *verticesA,
                                                     int nVerticesA, int (*trianglesA)[3],
                                                     int nTrianglesA, int nCompsA,
                                                     Function **funcsA, int nFuncsA)
    : GfxShading(typeA),
      mesh(new GfxMeshData(2 + clampCount(nCompsA, gfxMeshMaxComps))),
      nComps(clampCount(nCompsA, gfxMeshMaxComps)) {
    setFunctions(funcsA, nFuncsA);
    // Copies the vertices into the packed layout x, y, colours. When the mesh is full the rest is
    // left out without a report.
    for (int i = 0; i < nVerticesA; ++i) {
        double *v = mesh->addItem();
        if (!v) {
            break;
        }
        v[0] = verticesA[i].x;
        v[1] = verticesA[i].y;
        memcpy(v + 2, verticesA[i].color, nComps * sizeof(double));
    }
    for (int i = 0; i < nTrianglesA; ++i) {
        int ok = true;
        for (int j = 0; j < 3; ++j) {
            // Indices are checked against the vertices actually stored, not nVerticesA, since the
            // loop above may have stopped early. A triangle with a bad index is skipped and the
            // others are kept.
            ok = ok && trianglesA[i][j] >= 0 && trianglesA[i][j] < mesh->nItems;
        }
        if (ok && !mesh->addTriangle(trianglesA[i][0], trianglesA[i][1], trianglesA[i][2])) {
            break;
        }
    }
    // Both arrays are taken over from the caller, so they must come from the gmem allocator and
    // must not be used after this call.
    gfree(verticesA);
    gfree(trianglesA);
}

GfxGouraudTriangleShading::GfxGouraudTriangleShading(GfxGouraudTriangleShading *shading)
    : GfxShading(shading), mesh(shading->mesh), nComps(shading->nComps) {
    // The copy shares the vertices and triangles instead of duplicating them; the mesh goes with
    // the last shading that uses it.
    mesh->incRef();
}

GfxGouraudTriangleShading::~GfxGouraudTriangleShading() {
    mesh->decRef();
}

// Type 4: vertices with flags, building the strips while reading.
static void readFreeFormTriangles(GfxShadingBitBuf *buf, MeshParams *p, GfxMeshData *mesh) {
    int state = 0;  // vertices in the current strip, 3 meaning "a triangle was added"
    for (;;) {
        unsigned int flag;
        double x, y, color[gfxMeshMaxComps];
        // The whole vertex is read before an item is added, so a vertex cut short by the end of
        // data never enters the mesh.
        if (!buf->getBits(p->bitsPerFlag, &flag) || !readPoint(buf, p, &x, &y) ||
            !readColor(buf, p, color)) {
            break;
        }
        buf->flushBits();
        double *v = mesh->addItem();
        if (!v) {
            error(errSyntaxError, -1, "Too many vertices in mesh shading; the rest is ignored");
            break;
        }
        v[0] = x;
        v[1] = y;
        memcpy(v + 2, color, p->nComps * sizeof(double));
        int k = mesh->nItems - 1;
        int added = true;
        // The first two vertices of a strip only count up, whatever their flags say. Vertices are
        // stored in reading order, so the third one finds its partners at k - 2 and k - 1.
        if (state < 2) {
            ++state;
        } else if (state == 2) {
            added = mesh->addTriangle(k - 2, k - 1, k);
            state = 3;
        } else if (flag == 0) {
            // Flag 0 after a finished triangle starts a new strip, with this vertex as its first.
            state = 1;
        } else {
            // State 3 is only reached after a triangle was added, so there is a last one. After
            // triangle (0, 1, 2), vertex 3 with flag 1 adds (1, 2, 3) and with flag 2 adds (0, 2,
            // 3). The indices are passed by value, so addTriangle may move the array meanwhile.
            int *last = mesh->triangles[mesh->nTriangles - 1];
            added = flag == 1 ? mesh->addTriangle(last[1], last[2], k)
                              : mesh->addTriangle(last[0], last[2], k);
        }
        if (!added) {
            error(errSyntaxError, -1, "Too many triangles in mesh shading; the rest is ignored");
            break;
        }
    }
}

// Type 5: rows of vertices, joined into triangles after reading.
static void readLatticeTriangles(GfxShadingBitBuf *buf, MeshParams *p, GfxMeshData *mesh) {
    for (;;) {
        double x, y, color[gfxMeshMaxComps];
        // There is no flag in this type; a vertex's place in the grid follows from its position in
        // the stream alone.
        if (!readPoint(buf, p, &x, &y) || !readColor(buf, p, color)) {
            break;
        }
        buf->flushBits();
        double *v = mesh->addItem();
        if (!v) {
            error(errSyntaxError, -1, "Too many vertices in mesh shading; the rest is ignored");
            break;
        }
        v[0] = x;
        v[1] = y;
        memcpy(v + 2, color, p->nComps * sizeof(double));
    }
    int perRow = p->verticesPerRow;
    // Vertices of an unfinished last row stay in the mesh but join no triangle: 10 vertices at 4
    // per row make 2 rows. Fewer than 2 rows give no triangles at all.
    int rows = mesh->nItems / perRow;
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < perRow; ++c) {
            int k = r * perRow + c;
            // Each cell of the grid is split along the diagonal from k + 1 to k + perRow. With 3
            // vertices per row the first cell gives (0, 1, 3) and (1, 3, 4).
            if (!mesh->addTriangle(k, k + 1, k + perRow) ||
                !mesh->addTriangle(k + 1, k + perRow, k + perRow + 1)) {
                error(errSyntaxError, -1,
                      "Too many triangles in mesh shading; the rest is ignored");
                return;
            }
        }
    }
}

GfxGouraudTriangleShading *GfxGouraudTriangleShading::parse(int typeA, Dict *dict, Stream *str) {
    MeshParams p;
    // On failure the destructor of p deletes the functions counted in nFuncs so far.
    if (!readMeshParams(typeA, dict, &p) || !readFunctions(dict, 1, true, p.funcs, &p.nFuncs)) {
        return nullptr;
    }
    GfxMeshData *meshA = new GfxMeshData(2 + p.nComps);
    {
        // The inner block ends the life of buf, and so closes the stream, before the shading is
        // built.
        GfxShadingBitBuf buf(str);
        if (typeA == 4) {
            readFreeFormTriangles(&buf, &p, meshA);
        } else {
            readLatticeTriangles(&buf, &p, meshA);
        }
    }
    GfxGouraudTriangleShading *shading =
        new GfxGouraudTriangleShading(typeA, meshA, p.nComps, p.funcs, p.nFuncs);
    // The shading owns the functions now; with the count at 0 the destructor of p leaves them
    // alone.
    p.nFuncs = 0;
    return checked(shading, dict, p.nComps);
}

GfxShading *GfxGouraudTriangleShading::copy() {
    return new GfxGouraudTriangleShading(this);
}

int GfxGouraudTriangleShading::getNVertices() {
    return mesh->nItems;
}

int GfxGouraudTriangleShading::getNTriangles() {
    return mesh->nTriangles;
}

void GfxGouraudTriangleShading::getVertex(int i, double *x, double *y, double *color) {
    // An index out of range yields a point at the origin with all colour values 0, which
    // getTriangle relies on.
    if (i < 0 || i >= mesh->nItems) {
        *x = *y = 0;
        memset(color, 0, nComps * sizeof(double));
        return;
    }
    double *v = mesh->item(i);
    *x = v[0];
    *y = v[1];
    memcpy(color, v + 2, nComps * sizeof(double));
}

void GfxGouraudTriangleShading::getTriangle(int i, double *x0, double *y0, double *color0,
                                            double *x1, double *y1, double *color1, double *x2,
                                            double *y2, double *color2) {
    // The indices stay -1 when i is out of range, so getVertex fills all three corners with zeros.
    int v0 = -1, v1 = -1, v2 = -1;
    if (i >= 0 && i < mesh->nTriangles) {
        v0 = mesh->triangles[i][0];
        v1 = mesh->triangles[i][1];
        v2 = mesh->triangles[i][2];
    }
    getVertex(v0, x0, y0, color0);
    getVertex(v1, x1, y1, color1);
    getVertex(v2, x2, y2, color2);
}

void GfxGouraudTriangleShading::getColor(double *in, GfxColor *out) {
    meshColor(nComps, in, out);
}

void GfxGouraudTriangleShading::getParameterizedColor(double t, GfxColor *out) {
    // t becomes the first colour value and the others are 0. The array has the full size because
    // getColor passes it on together with nComps.
    double in[gfxMeshMaxComps] = {t};
    getColor(in, out);
}

// The bounding box of the points of every item: nPoints 1 for vertices
// (x, y first), 16 for patches (16 x values, then 16 y values).
static void meshBBox(GfxMeshData *mesh, int nPoints, double *xMin, double *yMin, double *xMax,
                     double *yMax) {
    *xMin = *yMin = *xMax = *yMax = 0;
    // The first point sets all four limits. Without this a mesh lying wholly on one side of the
    // origin would have 0 in its box; an empty mesh does return all zeros.
    int first = true;
    for (int i = 0; i < mesh->nItems; ++i) {
        double *item = mesh->item(i);
        for (int j = 0; j < nPoints; ++j) {
            double x = nPoints == 1 ? item[0] : item[j];
            double y = nPoints == 1 ? item[1] : item[16 + j];
            if (first || x < *xMin) {
                *xMin = x;
            }
            if (first || x > *xMax) {
                *xMax = x;
            }
            if (first || y < *yMin) {
                *yMin = y;
            }
            if (first || y > *yMax) {
                *yMax = y;
            }
            first = false;
        }
    }
}

void GfxGouraudTriangleShading::getMeshBBox(double *xMinA, double *yMinA, double *xMaxA,
                                            double *yMaxA) {
    meshBBox(mesh, 1, xMinA, yMinA, xMaxA, yMaxA);
}

//------------------------------------------------------------------------
// GfxPatchMeshShading
//------------------------------------------------------------------------

// A patch item holds x[4][4], y[4][4], then the corners [0][0], [0][1],
// [1][0], [1][1] with nComps values each.
static void storePatch(const GfxPatch *patch, int nComps, double *item) {
    memcpy(item, patch->x, 16 * sizeof(double));
    memcpy(item + 16, patch->y, 16 * sizeof(double));
    for (int c = 0; c < 4; ++c) {
        // c counts the corners row by row: 0 to 3 stand for [0][0], [0][1], [1][0] and [1][1].
        // loadPatch must use the same order.
        memcpy(item + 32 + c * nComps, patch->color[c >> 1][c & 1], nComps * sizeof(double));
    }
}

static void loadPatch(const double *item, int nComps, GfxPatch *patch) {
    // Clears the colour values from nComps on, which the item does not store.
    memset(patch, 0, sizeof(*patch));
    memcpy(patch->x, item, 16 * sizeof(double));
    memcpy(patch->y, item + 16, 16 * sizeof(double));
    for (int c = 0; c < 4; ++c) {
        memcpy(patch->color[c >> 1][c & 1], item + 32 + c * nComps, nComps * sizeof(double));
    }
}

GfxPatchMeshShading::GfxPatchMeshShading(int typeA, GfxMeshData *meshA, int nCompsA,
                                         Function **funcsA, int nFuncsA)
    : GfxShading(typeA), mesh(meshA), nComps(nCompsA) {
    setFunctions(funcsA, nFuncsA);
}

GfxPatchMeshShading::GfxPatchMeshShading(int typeA, GfxPatch *patchesA, int nPatchesA, int nCompsA,
                                         Function **funcsA, int nFuncsA)
    : GfxShading(typeA),
      mesh(new GfxMeshData(32 + 4 * clampCount(nCompsA, gfxMeshMaxComps))),
      nComps(clampCount(nCompsA, gfxMeshMaxComps)) {
    setFunctions(funcsA, nFuncsA);
    // Each patch takes 32 coordinates plus four sets of colour values; patches that no longer fit
    // are left out without a report.
    for (int i = 0; i < nPatchesA; ++i) {
        double *item = mesh->addItem();
        if (!item) {
            break;
        }
        storePatch(&patchesA[i], nComps, item);
    }
    // The caller's array is taken over and freed once its patches are packed.
    gfree(patchesA);
}

GfxPatchMeshShading::GfxPatchMeshShading(GfxPatchMeshShading *shading)
    : GfxShading(shading), mesh(shading->mesh), nComps(shading->nComps) {
    mesh->incRef();
}

GfxPatchMeshShading::~GfxPatchMeshShading() {
    mesh->decRef();
}

namespace {

// Control points in stream order, as (i, j) of p_ij: the boundary from p00
// round to p10, then (tensor patches only) the four inner points.
const int patchPointOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                    {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};

// Corners in stream order c00, c03, c33, c30 as indices into color.
const int patchCornerOrder[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// For flags 1, 2 and 3: the previous patch's points that become the new
// p00, p01, p02, p03, and its corners that become c00 and c03.
const int sharedEdgePoints[3][4][2] = {{{0, 3}, {1, 3}, {2, 3}, {3, 3}},
                                       {{3, 3}, {3, 2}, {3, 1}, {3, 0}},
                                       {{3, 0}, {2, 0}, {1, 0}, {0, 0}}};
// Each row must name the ends of the same row in sharedEdgePoints, with point index 3 written as
// corner index 1. Flag 1 runs from p03 to p33, so its corners are [0][1] and [1][1].
const int sharedEdgeCorners[3][2][2] = {{{0, 1}, {1, 1}}, {{1, 1}, {1, 0}}, {{1, 0}, {0, 0}}};

// One patch after its flag; 0 at end of data.
int readPatch(GfxShadingBitBuf *buf, MeshParams *p, int type, int flag, const GfxPatch *prev,
              GfxPatch *patch) {
    memset(patch, 0, sizeof(*patch));
    int first = 0;
    // The shared edge is copied from the previous patch, not read. With flag 1 its p03, p13, p23
    // and p33 become p00 to p03 here. The flag must be 0 to 3, as flag - 1 indexes the tables.
    if (flag != 0) {
        const int(*pts)[2] = sharedEdgePoints[flag - 1];
        for (int k = 0; k < 4; ++k) {
            patch->x[0][k] = prev->x[pts[k][0]][pts[k][1]];
            patch->y[0][k] = prev->y[pts[k][0]][pts[k][1]];
        }
        const int(*corners)[2] = sharedEdgeCorners[flag - 1];
        memcpy(patch->color[0][0], prev->color[corners[0][0]][corners[0][1]],
               sizeof(patch->color[0][0]));
        memcpy(patch->color[0][1], prev->color[corners[1][0]][corners[1][1]],
               sizeof(patch->color[0][1]));
        // The first four entries of patchPointOrder are just the shared edge p00 to p03, so
        // reading goes on at the fifth.
        first = 4;
    }
    // Type 6 stores only the 12 boundary points. With a shared edge 8 points remain to be read, or
    // 12 of the 16 for the other type.
    int nPoints = type == 6 ? 12 : 16;
    for (int k = first; k < nPoints; ++k) {
        int i = patchPointOrder[k][0], j = patchPointOrder[k][1];
        if (!readPoint(buf, p, &patch->x[i][j], &patch->y[i][j])) {
            return false;
        }
    }
    // The first two corners in stream order are c00 and c03, which a shared edge has already
    // supplied.
    for (int c = flag != 0 ? 2 : 0; c < 4; ++c) {
        if (!readColor(buf, p, patch->color[patchCornerOrder[c][0]][patchCornerOrder[c][1]])) {
            return false;
        }
    }
    return true;
}

// The inner points of a Coons patch from its boundary, for one coordinate.
void coonsInnerPoints(double (*v)[4]) {
    // Only boundary points are read, so the four results do not depend on each other's order. The
    // weights add up to 9, which the division cancels: if every v[i][j] on the boundary equals j,
    // v[1][1] becomes (6 - 6 + 12 - 3) / 9 = 1, keeping the even spacing. The other three formulas
    // are mirror images of this one.
    v[1][1] = (-4 * v[0][0] + 6 * (v[0][1] + v[1][0]) - 2 * (v[0][3] + v[3][0]) +
               3 * (v[3][1] + v[1][3]) - v[3][3]) /
              9;
    v[1][2] = (-4 * v[0][3] + 6 * (v[0][2] + v[1][3]) - 2 * (v[0][0] + v[3][3]) +
               3 * (v[3][2] + v[1][0]) - v[3][0]) /
              9;
    v[2][1] = (-4 * v[3][0] + 6 * (v[3][1] + v[2][0]) - 2 * (v[3][3] + v[0][0]) +
               3 * (v[0][1] + v[2][3]) - v[0][3]) /
              9;
    v[2][2] = (-4 * v[3][3] + 6 * (v[3][2] + v[2][3]) - 2 * (v[3][0] + v[0][3]) +
               3 * (v[0][2] + v[2][0]) - v[0][0]) /
              9;
}

}  // namespace

// Reads the patches; 0 after a report when the first one shares an edge.
static int readPatches(GfxShadingBitBuf *buf, MeshParams *p, int type, GfxMeshData *mesh) {
    GfxPatch prev, patch;
    memset(&prev, 0, sizeof(prev));
    for (;;) {
        unsigned int flagBits;
        if (!buf->getBits(p->bitsPerFlag, &flagBits)) {
            break;
        }
        // Only the low two bits count, even if the flag field is wider, which keeps the flag
        // within the shared-edge tables.
        int flag = (int)(flagBits & 3);
        // A shared edge needs a stored patch to copy from. This is the one case that rejects the
        // mesh; data that ends early keeps the patches read so far.
        if (flag != 0 && mesh->nItems == 0) {
            error(errSyntaxError, -1, "Invalid patch in patch mesh shading");
            return false;
        }
        if (!readPatch(buf, p, type, flag, &prev, &patch)) {
            break;
        }
        buf->flushBits();
        // The inner points are worked out before the patch is stored, so both types look the same
        // to getPatch and need no distinction later.
        if (type == 6) {
            coonsInnerPoints(patch.x);
            coonsInnerPoints(patch.y);
        }
        double *item = mesh->addItem();
        if (!item) {
            error(errSyntaxError, -1, "Too many patches in mesh shading; the rest is ignored");
            break;
        }
        storePatch(&patch, p->nComps, item);
        // Kept for the next flag; set only after the patch was read in full, with its own shared
        // edge already filled in.
        prev = patch;
    }
    return true;
}

GfxPatchMeshShading *GfxPatchMeshShading::parse(int typeA, Dict *dict, Stream *str) {
    MeshParams p;
    if (!readMeshParams(typeA, dict, &p) || !readFunctions(dict, 1, true, p.funcs, &p.nFuncs)) {
        return nullptr;
    }
    GfxMeshData *meshA = new GfxMeshData(32 + 4 * p.nComps);
    int ok;
    {
        GfxShadingBitBuf buf(str);
        // The result is kept until buf has gone out of scope and closed the stream.
        ok = readPatches(&buf, &p, typeA, meshA);
    }
    if (!ok) {
        // No shading has taken the mesh over yet, so this drops the only reference and frees it.
        // The functions go with p.
        meshA->decRef();
        return nullptr;
    }
    GfxPatchMeshShading *shading =
        new GfxPatchMeshShading(typeA, meshA, p.nComps, p.funcs, p.nFuncs);
    // As with the triangle meshes, the functions have passed to the shading and p must not delete
    // them.
    p.nFuncs = 0;
    return checked(shading, dict, p.nComps);
}

GfxShading *GfxPatchMeshShading::copy() {
    return new GfxPatchMeshShading(this);
}

int GfxPatchMeshShading::getNPatches() {
    return mesh->nItems;
}

void GfxPatchMeshShading::getPatch(int i, GfxPatch *patch) {
    // An index out of range gives a patch of zeros rather than a read outside the mesh.
    if (i < 0 || i >= mesh->nItems) {
        memset(patch, 0, sizeof(*patch));
        return;
    }
    loadPatch(mesh->item(i), nComps, patch);
}

void GfxPatchMeshShading::getColor(double *in, GfxColor *out) {
    meshColor(nComps, in, out);
}

void GfxPatchMeshShading::getParameterizedColor(double t, GfxColor *out) {
    double in[gfxMeshMaxComps] = {t};
    getColor(in, out);
}

void GfxPatchMeshShading::getMeshBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) {
    // All 16 control points count, not just the corners: a Bézier surface stays within the hull of
    // its control points, so the box encloses the patch, though it may be larger than needed.
    meshBBox(mesh, 16, xMinA, yMinA, xMaxA, yMaxA);
}
