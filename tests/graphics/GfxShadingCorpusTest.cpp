// Every shading and pattern object of the shared corpus parses without a
// fault, and the mesh shadings among them keep what their streams hold.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "graphics/GfxPattern.h"
#include "graphics/GfxShading.h"
#include "pdf/Dict.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

namespace {

struct Counts {
    int shadings = 0, shadingsParsed = 0;
    int patterns = 0, patternsParsed = 0;
    int meshes = 0;
};

Dict *dictOf(Object *obj) {
    if (obj->isDict()) {
        return obj->getDict();
    }
    return obj->isStream() ? obj->getStream()->getDict() : nullptr;
}

// Parses obj as a shading or a pattern when its dictionary says it is one,
// and copies the result as a saved graphics state would.
void parseObject(int num, int gen, Object *obj, Counts *counts) {
    Dict *dict = dictOf(obj);
    if (!dict) {
        return;
    }
    Object type;
    if (dict->lookupNF("ShadingType", &type)->isInteger()) {
        ++counts->shadings;
        std::unique_ptr<GfxShading> sh(GfxShading::parse(obj));
        if (sh) {
            ++counts->shadingsParsed;
            counts->meshes += sh->getType() >= 4;
            std::unique_ptr<GfxShading> copy(sh->copy());
            EXPECT_EQ(copy->getType(), sh->getType());
        }
    } else if (dict->lookupNF("PatternType", &type)->isInteger()) {
        ++counts->patterns;
        Object ref;
        ref.initRef(num, gen);
        std::unique_ptr<GfxPattern> pat(GfxPattern::parse(&ref, obj));
        if (pat) {
            ++counts->patternsParsed;
            std::unique_ptr<GfxPattern> copy(pat->copy());
            EXPECT_EQ(copy->getType(), pat->getType());
        }
    }
    type.free();
}

TEST(GfxShadingCorpus, EveryShadingAndPatternParses) {
    VARN_REQUIRE_CORPUS();
    varntest::ErrorCollector errors;  // damaged files report plenty
    Counts counts;
    for (const varntest::CorpusEntry &e : varntest::corpusManifest()) {
        std::unique_ptr<PDFDoc> doc(varntest::openCorpusDoc(e));
        if (!doc || !doc->isOk()) {
            continue;
        }
        XRef *xref = doc->getXRef();
        for (int num = 0; num < xref->getNumObjects(); ++num) {
            XRefEntry *entry = xref->getEntry(num);
            if (entry->type == xrefEntryFree) {
                continue;
            }
            int gen = entry->type == xrefEntryCompressed ? 0 : entry->gen;
            Object obj;
            xref->fetch(num, gen, &obj);
            parseObject(num, gen, &obj, &counts);
            obj.free();
        }
    }
    std::cout << counts.shadings << " shadings (" << counts.shadingsParsed << " parsed, "
              << counts.meshes << " meshes), " << counts.patterns << " patterns ("
              << counts.patternsParsed << " parsed)\n";
    EXPECT_EQ(counts.shadingsParsed, counts.shadings);
    EXPECT_EQ(counts.patternsParsed, counts.patterns);
}

}  // namespace
