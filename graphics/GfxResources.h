// One level of the chain of resource dictionaries that a content stream
// names its fonts, XObjects, colour spaces, patterns, shadings, graphics-state
// dictionaries and property lists through.  The interpreter keeps the
// innermost level; every lookup searches outward through the parents, so an
// inner dictionary shadows an outer one and a name missing inside is still
// found in an enclosing page or form.
#ifndef VARN_GFXRESOURCES_H
#define VARN_GFXRESOURCES_H

#include "pdf/Object.h"

class Dict;
class XRef;
class GfxFont;
class GfxFontDict;
class GfxPattern;
class GfxShading;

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

    // New objects owned by the caller, or null.
    GfxPattern *lookupPattern(const char *name);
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
    GfxFontDict *fontDict;  // owned, may be null
    Object xObjectDict;
    Object colorSpaceDict;
    Object patternDict;
    Object shadingDict;
    Object extGStateDict;
    Object propertiesDict;
    GfxResources *parent;  // not owned
};

#endif
