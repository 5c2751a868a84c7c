// The fonts of one document and their character maps.  A font dictionary
// reached by reference is built once and shared by every page, form and
// pattern that names it; fonts that name the same embedded CMap or ToUnicode
// stream share the map read from it, so a stream used by many fonts is read
// once.  The memory of the fonts and of the maps read from the document's
// streams is held to one budget per document.  Both are kept while the
// budget allows, so later pages find them too; when it runs short, fonts
// that no resource dictionary holds and then maps that no font holds any
// more are dropped first, past it new maps keep only what fits and new
// fonts stay with the dictionary that built them.
#ifndef VARN_FONTMAPSTORE_H
#define VARN_FONTMAPSTORE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "fonts/CharCodeToUnicode.h"
#include "pdf/Object.h"
#include "pdf/XRef.h"

class CMap;
class GfxFont;
class GString;

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
const int64_t fontMapDocBudget = (int64_t)32 << 20;
#else
const int64_t fontMapDocBudget = (int64_t)256 << 20;
#endif

class FontMapStore : public XRefClientData {
  public:
    // The store of xref's document, made on first use; null without xref.
    static FontMapStore *of(XRef *xref);

    explicit FontMapStore(int64_t budgetA = fontMapDocBudget);
    ~FontMapStore() override;

    FontMapStore(const FontMapStore &) = delete;
    FontMapStore &operator=(const FontMapStore &) = delete;

    // The CMap read from stream ref for the collection, with one reference
    // for the caller, or null.
    CMap *getCMap(Ref ref, GString *collection);
    // Keeps cMap (the store takes a reference of its own) and charges it.
    void addCMap(Ref ref, GString *collection, CMap *cMap);

    // The same for ToUnicode maps read with the same largest stored code.
    CharCodeToUnicode *getToUnicode(Ref ref, CharCode maxStoredCode);
    void addToUnicode(Ref ref, CharCode maxStoredCode, CharCodeToUnicode *ctu);

    // The font built from the font dictionary at ref, held for the caller
    // until releaseFont, or null.
    GfxFont *holdFont(Ref ref);
    // Takes font over and holds it for the caller, when the budget has room
    // and no other font is kept for ref; else 0, and the caller keeps it.
    int addFont(Ref ref, GfxFont *font);
    void releaseFont(GfxFont *font);

    // Bytes a new map may still take; reports once when the budget is spent.
    int64_t getRemaining();
    int64_t getCharged();

  private:
    struct Entry {
        CMap *cMap;
        CharCodeToUnicode *ctu;
        int64_t bytes;
    };
    struct FontEntry {
        GfxFont *font;  // owned
        int holders;    // resource dictionaries using it
        int64_t bytes;
    };
    struct RefHash {
        size_t operator()(const Ref &r) const {
            return (size_t)(unsigned int)r.num * 31u + (size_t)(unsigned int)r.gen;
        }
    };
    struct RefEqual {
        bool operator()(const Ref &a, const Ref &b) const {
            return a.num == b.num && a.gen == b.gen;
        }
    };

    static std::string makeKey(char kind, Ref ref, const char *extra);
    Entry hold(const std::string &key);
    void add(const std::string &key, CMap *cMap, CharCodeToUnicode *ctu, int64_t bytes);
    void dropUnused();

    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    std::unordered_map<Ref, FontEntry, RefHash, RefEqual> fonts;
    int64_t budget;
    int64_t charged;
    int budgetReported;
};

#endif
