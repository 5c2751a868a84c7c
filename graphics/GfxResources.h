// One level of the chain of resource dictionaries that a content stream
// names its fonts, XObjects, colour spaces, patterns, shadings, graphics-state
// dictionaries and property lists through.  The interpreter keeps the
// innermost level; every lookup searches outward through the parents, so an
// inner dictionary shadows an outer one and a name missing inside is still
// found in an enclosing page or form.
#ifndef VARN_GFXRESOURCES_H
#define VARN_GFXRESOURCES_H

#include <map>
#include <string>

#include "pdf/Object.h"

class Dict;
class XRef;
class GfxFont;
class GfxFontDict;
class GfxPattern;
class GfxShading;
class GfxColorSpace;
class Function;

// What the interpreter parsed from resource objects, kept for the page: a
// pattern, colour space or transfer function named again and again (each
// scn, cs or gs) is parsed once.  Objects given by reference are keyed by
// refKey in the page's cache, direct ones by their name in the cache of the
// resource dictionary holding them.  The objects are shared: find hands out
// a new reference, add takes one over (a null result is kept too, so that
// a bad object is reported once).
class GfxParsedCache {
  public:
    GfxParsedCache() {}
    ~GfxParsedCache();
    GfxParsedCache(const GfxParsedCache &) = delete;
    GfxParsedCache &operator=(const GfxParsedCache &) = delete;

    static std::string refKey(Ref ref) {
        return std::to_string(ref.num) + " " + std::to_string(ref.gen) + " R";
    }

    bool find(const std::string &key, GfxPattern **pattern) {
        return findIn(patterns, key, pattern);
    }
    bool find(const std::string &key, GfxColorSpace **colorSpace) {
        return findIn(colorSpaces, key, colorSpace);
    }
    bool find(const std::string &key, Function **func) { return findIn(functions, key, func); }
    void add(const std::string &key, GfxPattern *pattern) { patterns[key] = pattern; }
    void add(const std::string &key, GfxColorSpace *colorSpace) { colorSpaces[key] = colorSpace; }
    void add(const std::string &key, Function *func) { functions[key] = func; }
    // Finds that missed (each followed by a parse), for the tests.
    int getMisses() { return misses; }

  private:
    template <class T>
    bool findIn(std::map<std::string, T *> &map, const std::string &key, T **obj);

    std::map<std::string, GfxPattern *> patterns;
    std::map<std::string, GfxColorSpace *> colorSpaces;
    std::map<std::string, Function *> functions;
    int misses = 0;
};

class GfxResources {
  public:
    // resDict may be null: the level then only forwards lookups.
    GfxResources(XRef *xref, Dict *resDict, GfxResources *parentA);
    ~GfxResources();

    GfxResources(const GfxResources &) = delete;
    GfxResources &operator=(const GfxResources &) = delete;

    // Null, quietly, when no level has a usable font of that name (the
    // interpreter reports it once per page).
    GfxFont *lookupFont(const char *name);
    GfxFont *lookupFontByRef(Ref ref);

    // True when found; obj gets the entry fetched, or unfetched for NF.
    int lookupXObject(const char *name, Object *obj);
    int lookupXObjectNF(const char *name, Object *obj);

    // obj gets the entry, or null when it is absent or one of the three
    // device names (which the caller parses itself).  With inherit 0 only
    // the innermost level with a dictionary is searched.
    void lookupColorSpace(const char *name, Object *obj, int inherit = true);
    // The unfetched entry, or null as for lookupColorSpace.
    void lookupColorSpaceNF(const char *name, Object *obj);

    // New objects owned by the caller (a shared pattern: release it), or
    // null.  With pageCache a pattern is parsed once: one given by
    // reference once per page cache, a direct one once per dictionary.
    GfxPattern *lookupPattern(const char *name, GfxParsedCache *pageCache = nullptr);
    GfxShading *lookupShading(const char *name);

    // obj gets the fetched dictionary entry.
    int lookupGState(const char *name, Object *obj);
    // obj gets the unfetched entry.
    int lookupPropertiesNF(const char *name, Object *obj);

    GfxResources *getNext() { return parent; }

  private:
    // The first level at or beyond this one whose category dictionary (the
    // member selected by field) has a non-null entry for name; obj gets the
    // entry, fetched or not.
    GfxResources *find(Object GfxResources::*field, const char *name, Object *obj, int fetch);
    // find, with msg (naming {0:s}) reported when no level has the name.
    int findOrReport(Object GfxResources::*field, const char *name, Object *obj, int fetch,
                     const char *msg);

    int hasDict;
    GfxFontDict *fontDict;                   // owned, may be null
    GfxParsedCache *directParsed = nullptr;  // owned, made when first needed
    Object xObjectDict;
    Object colorSpaceDict;
    Object patternDict;
    Object shadingDict;
    Object extGStateDict;
    Object propertiesDict;
    GfxResources *parent;  // not owned
};

#endif
