/*
 * Looks up named resources level by level, from the innermost dictionary outward through the
 * parent pointers, and turns patterns and shadings into parsed objects. The constructor takes one
 * dictionary apart into its categories. After that, find walks the chain for everything except
 * fonts, which go through each level's own font dictionary, and the lookup methods differ in
 * fetching, reporting and caching. Patterns can be kept in a GfxParsedCache, which holds one
 * reference to each object and gives every hit a further one. Levels do not own their parents, so
 * an enclosing level must outlive those inside it.
 */
#include "graphics/GfxResources.h"

#include <cstring>

#include "fonts/GfxFont.h"
#include "graphics/Function.h"
#include "graphics/GfxPattern.h"
#include "graphics/GfxState.h"
#include "graphics/GfxShading.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"

// Without a dictionary each category is set to null, so that find skips this level and the
// destructor can still free every member.
GfxResources::GfxResources(XRef *xref, Dict *resDict, GfxResources *parentA)
    : hasDict(resDict != nullptr), fontDict(nullptr), parent(parentA) {
    if (!resDict) {
        xObjectDict.initNull();
        colorSpaceDict.initNull();
        patternDict.initNull();
        shadingDict.initNull();
        extGStateDict.initNull();
        propertiesDict.initNull();
        return;
    }

    // A Font entry given by reference keeps its object number, which takes
    // part in the identities of the fonts built from it.
    Object obj1, obj2;
    // A Font entry that is neither a dictionary nor a reference to one leaves fontDict null, and
    // font lookups then pass on to the parents.
    resDict->lookupNF("Font", &obj1);
    if (obj1.isRef()) {
        obj1.fetch(xref, &obj2, 0);
        if (obj2.isDict()) {
            Ref r = obj1.getRef();
            fontDict = new GfxFontDict(xref, &r, obj2.getDict());
        }
        obj2.free();
    } else if (obj1.isDict()) {
        fontDict = new GfxFontDict(xref, nullptr, obj1.getDict());
    }
    obj1.free();

    // The types are not checked here: find tests each category with isDict and passes over a level
    // where it is missing or of another type.
    resDict->lookup("XObject", &xObjectDict, 0);
    resDict->lookup("ColorSpace", &colorSpaceDict, 0);
    resDict->lookup("Pattern", &patternDict, 0);
    resDict->lookup("Shading", &shadingDict, 0);
    resDict->lookup("ExtGState", &extGStateDict, 0);
    resDict->lookup("Properties", &propertiesDict, 0);
}

GfxResources::~GfxResources() {
    delete fontDict;
    delete directParsed;
    xObjectDict.free();
    colorSpaceDict.free();
    patternDict.free();
    shadingDict.free();
    extGStateDict.free();
    propertiesDict.free();
}

// One loop serves every category because field is a pointer to member, applied to each level in
// turn. The level returned lets lookupPattern go back to the very dictionary that had the name. On
// success the caller must free obj; on failure it is null.
GfxResources *GfxResources::find(Object GfxResources::*field, const char *name, Object *obj,
                                 int fetch) {
    for (GfxResources *r = this; r; r = r->parent) {
        Object &dict = r->*field;
        if (!dict.isDict()) {
            continue;
        }
        // An unfetched reference is not null even if its target is, so with fetch 0 the search can
        // stop at an inner level where a fetching search would go on outward.
        if (fetch) {
            dict.getDict()->lookup(name, obj, 0);
        } else {
            dict.getDict()->lookupNF(name, obj);
        }
        // A null entry inside does not hide an outer entry of that name.
        if (!obj->isNull()) {
            return r;
        }
        obj->free();
    }
    obj->initNull();
    return nullptr;
}

//------------------------------------------------------------------------
// fonts
//------------------------------------------------------------------------

GfxFont *GfxResources::lookupFont(const char *name) {
    for (GfxResources *r = this; r; r = r->parent) {
        if (r->fontDict) {
            if (GfxFont *font = r->fontDict->lookup(name)) {
                return font;
            }
        }
    }
    // The interpreter reports a missing name, once per page.
    return nullptr;
}

// Searches like lookupFont but by object number, and reports a miss itself.
GfxFont *GfxResources::lookupFontByRef(Ref ref) {
    for (GfxResources *r = this; r; r = r->parent) {
        if (r->fontDict) {
            if (GfxFont *font = r->fontDict->lookupByRef(ref)) {
                return font;
            }
        }
    }
    error(errSyntaxError, -1, "Unknown font ref {0:d}.{1:d}", ref.num, ref.gen);
    return nullptr;
}

//------------------------------------------------------------------------
// XObjects, colour spaces, patterns, shadings
//------------------------------------------------------------------------

int GfxResources::findOrReport(Object GfxResources::*field, const char *name, Object *obj,
                               int fetch, const char *msg) {
    if (find(field, name, obj, fetch)) {
        return true;
    }
    // msg is the format string itself, with name as its argument 0. obj is already null here, set
    // by find.
    error(errSyntaxError, -1, msg, name);
    return false;
}

int GfxResources::lookupXObject(const char *name, Object *obj) {
    return findOrReport(&GfxResources::xObjectDict, name, obj, true, "XObject '{0:s}' is unknown");
}

int GfxResources::lookupXObjectNF(const char *name, Object *obj) {
    return findOrReport(&GfxResources::xObjectDict, name, obj, false, "XObject '{0:s}' is unknown");
}

void GfxResources::lookupColorSpace(const char *name, Object *obj, int inherit) {
    if (!strcmp(name, "DeviceGray") || !strcmp(name, "DeviceRGB") || !strcmp(name, "DeviceCMYK")) {
        obj->initNull();
        return;
    }
    // With inherit 0 a level that has a dictionary answers alone: a name missing from its
    // ColorSpace entry gives null even if a parent defines it.
    if (!inherit && hasDict) {
        if (colorSpaceDict.isDict()) {
            colorSpaceDict.getDict()->lookup(name, obj, 0);
        } else {
            obj->initNull();
        }
        return;
    }
    find(&GfxResources::colorSpaceDict, name, obj, true);
}

// Fetches the entry, picks a cache and a key, and parses only on a miss. Without pageCache each
// call parses anew.
GfxPattern *GfxResources::lookupPattern(const char *name, GfxParsedCache *pageCache) {
    Object obj;
    GfxResources *r = find(&GfxResources::patternDict, name, &obj, true);
    if (!r) {
        error(errSyntaxError, -1, "Unknown pattern '{0:s}'", name);
        return nullptr;
    }
    Object ref;
    // The raw entry is read from level r, not searched for again, so that ref and obj are the same
    // entry. It decides the key and is also passed to the parser.
    r->patternDict.getDict()->lookupNF(name, &ref);
    GfxParsedCache *cache = nullptr;
    std::string key;
    // An indirect pattern is the same object under whatever name or level it is reached, so its
    // number is the key: object 12, generation 0 gives "12 0 R".
    if (pageCache && ref.isRef()) {
        cache = pageCache;
        key = GfxParsedCache::refKey(ref.getRef());
    } else if (pageCache) {
        // A direct pattern has no number, and another level may use the same name for a different
        // one, so the name is a key only within the cache of level r.
        if (!r->directParsed) {
            r->directParsed = new GfxParsedCache();
        }
        cache = r->directParsed;
        key = name;
    }
    GfxPattern *pattern = nullptr;
    // A hit may yield a null pattern, kept from an earlier failed parse; it is returned as it is,
    // without parsing again.
    if (!cache || !cache->find(key, &pattern)) {
        pattern = GfxPattern::parse(&ref, &obj);
        if (cache) {
            // The cache takes over the extra reference and the caller keeps the first, so either
            // can release its own without ending the other's. add overwrites without releasing, so
            // it must follow a miss.
            cache->add(key, shareShared(pattern));
        }
    }
    ref.free();
    obj.free();
    return pattern;
}

void GfxResources::lookupColorSpaceNF(const char *name, Object *obj) {
    if (!strcmp(name, "DeviceGray") || !strcmp(name, "DeviceRGB") || !strcmp(name, "DeviceCMYK")) {
        obj->initNull();
        return;
    }
    find(&GfxResources::colorSpaceDict, name, obj, false);
}

GfxShading *GfxResources::lookupShading(const char *name) {
    Object obj;
    if (!find(&GfxResources::shadingDict, name, &obj, true)) {
        error(errSyntaxError, -1, "Unknown shading '{0:s}'", name);
        return nullptr;
    }
    // Shadings are not cached: each call parses and gives the caller a new object, or null when
    // the parse fails.
    GfxShading *shading = GfxShading::parse(&obj);
    obj.free();
    return shading;
}

//------------------------------------------------------------------------
// graphics-state dictionaries and property lists
//------------------------------------------------------------------------

int GfxResources::lookupGState(const char *name, Object *obj) {
    return findOrReport(&GfxResources::extGStateDict, name, obj, true,
                        "ExtGState '{0:s}' is unknown");
}

int GfxResources::lookupPropertiesNF(const char *name, Object *obj) {
    return findOrReport(&GfxResources::propertiesDict, name, obj, false,
                        "Properties '{0:s}' is unknown");
}

//------------------------------------------------------------------------
// GfxParsedCache
//------------------------------------------------------------------------

namespace {

// Gives back the reference that each add took over. The map keeps its old pointers, so this suits
// only a cache that is going away.
template <class T>
void releaseAll(std::map<std::string, T *> &map) {
    for (auto &entry : map) {
        releaseShared(entry.second);
    }
}

}  // namespace

// Objects still referenced elsewhere, such as a pattern handed out by find, outlive the cache.
GfxParsedCache::~GfxParsedCache() {
    releaseAll(patterns);
    releaseAll(colorSpaces);
    releaseAll(functions);
}

// The result tells whether the key is known, not whether the object is usable, since a stored null
// is a hit too. On a miss obj is left untouched.
template <class T>
bool GfxParsedCache::findIn(std::map<std::string, T *> &map, const std::string &key, T **obj) {
    auto it = map.find(key);
    if (it == map.end()) {
        ++misses;
        return false;
    }
    *obj = shareShared(it->second);
    return true;
}

// The body of findIn is in this file while the find overloads calling it are inline in the header,
// so each type must be instantiated here. Caching another type needs another line.
template bool GfxParsedCache::findIn(std::map<std::string, GfxPattern *> &, const std::string &,
                                     GfxPattern **);
template bool GfxParsedCache::findIn(std::map<std::string, GfxColorSpace *> &, const std::string &,
                                     GfxColorSpace **);
template bool GfxParsedCache::findIn(std::map<std::string, Function *> &, const std::string &,
                                     Function **);
