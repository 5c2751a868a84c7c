// The body of the shading and pattern fuzz target, shared by the libFuzzer
// program and the test that replays saved inputs.
#ifndef VARN_FUZZ_SHADINGFUZZTARGET_H
#define VARN_FUZZ_SHADINGFUZZTARGET_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzTargets.h"
#include "graphics/GfxPattern.h"
#include "graphics/GfxShading.h"

namespace varnfuzz {

// Everything a fill reads of a shading: colours across the parameter range
// or the domain, and every triangle or patch of a mesh with its colours.
inline void walkShading(GfxShading *sh) {
    GfxColor color;
    double x0, y0, x1, y1;
    sh->getBBox(&x0, &y0, &x1, &y1);
    switch (sh->getType()) {
        case 1: {
            auto *f = static_cast<GfxFunctionShading *>(sh);
            f->getDomain(&x0, &y0, &x1, &y1);
            for (int i = 0; i <= 4; ++i) {
                f->getColor(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * (4 - i) / 4, &color);
            }
            break;
        }
        case 2:
        case 3: {
            double t0, t1;
            if (sh->getType() == 2) {
                t0 = static_cast<GfxAxialShading *>(sh)->getDomain0();
                t1 = static_cast<GfxAxialShading *>(sh)->getDomain1();
            } else {
                t0 = static_cast<GfxRadialShading *>(sh)->getDomain0();
                t1 = static_cast<GfxRadialShading *>(sh)->getDomain1();
            }
            for (int i = -1; i <= 5; ++i) {
                double t = t0 + (t1 - t0) * i / 4;
                if (sh->getType() == 2) {
                    static_cast<GfxAxialShading *>(sh)->getColor(t, &color);
                } else {
                    static_cast<GfxRadialShading *>(sh)->getColor(t, &color);
                }
            }
            break;
        }
        case 4:
        case 5: {
            auto *t = static_cast<GfxGouraudTriangleShading *>(sh);
            for (int i = 0; i < t->getNTriangles(); ++i) {
                double x[3], y[3], c[3][gfxMeshMaxComps];
                t->getTriangle(i, &x[0], &y[0], c[0], &x[1], &y[1], c[1], &x[2], &y[2], c[2]);
                t->getColor(c[i % 3], &color);
            }
            t->getParameterizedColor(0.5, &color);
            t->getMeshBBox(&x0, &y0, &x1, &y1);
            break;
        }
        default: {
            auto *p = static_cast<GfxPatchMeshShading *>(sh);
            for (int i = 0; i < p->getNPatches(); ++i) {
                GfxPatch patch;
                p->getPatch(i, &patch);
                p->getColor(patch.color[i & 1][(i >> 1) & 1], &color);
            }
            p->getParameterizedColor(0.5, &color);
            p->getMeshBBox(&x0, &y0, &x1, &y1);
            break;
        }
    }
}

// The input is one object: a pattern or shading dictionary, or a stream
// dictionary followed by "stream" and the (possibly filtered) data.  The
// result is walked, copied as a saved graphics state would copy it, and the
// copy walked after the original is gone.
inline void runShading(const uint8_t *data, size_t size) {
    InputCopy in(data, size);
    FormattedErrors formatted;
    ObjectHolder holder;
    Object &obj = holder.obj;
    try {
        unsigned int headLen = 0;
        long body = findStreamData(in.chars(), in.length(), &headLen);
        if (body >= 0) {
            ObjectHolder dict;
            parseOneObject(in.chars(), 0, headLen, &dict.obj);
            if (!dict.obj.isDict()) {
                return;
            }
            BaseStream *base = makeMemStream(in.chars(), (unsigned int)body,
                                             in.length() - (unsigned int)body, &dict.obj);
            obj.initStream(base->addFilters(&dict.obj, 0));
        } else {
            parseOneObject(in.chars(), 0, in.length(), &obj);
        }
        Dict *dict = obj.isStream() ? obj.getStream()->getDict()
                     : obj.isDict() ? obj.getDict()
                                    : nullptr;
        Object patternType;
        if (dict && dict->lookupNF("PatternType", &patternType)->isInteger()) {
            Object ref;
            ref.initRef(1, 0);
            std::unique_ptr<GfxPattern> pat(GfxPattern::parse(&ref, &obj));
            if (pat) {
                std::unique_ptr<GfxPattern> copy(pat->copy());
                pat.reset();
                if (copy->getType() == 1) {
                    static_cast<GfxTilingPattern *>(copy.get())->usesBlendMode(nullptr);
                } else {
                    walkShading(static_cast<GfxShadingPattern *>(copy.get())->getShading());
                }
            }
        } else {
            std::unique_ptr<GfxShading> sh(GfxShading::parse(&obj));
            if (sh) {
                walkShading(sh.get());
                std::unique_ptr<GfxShading> copy(sh->copy());
                sh.reset();
                walkShading(copy.get());
            }
        }
        patternType.free();
    } catch (GMemException &) {
    }
}

}  // namespace varnfuzz

#endif
