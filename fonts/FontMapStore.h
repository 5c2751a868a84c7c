// The character maps of one document's fonts.  Fonts that name the same
// embedded CMap or ToUnicode stream share the map read from it, so a stream
// used by many fonts is read once; and the memory of the maps read from the
// document's streams is held to one budget per document.  Maps are kept
// while the budget allows, so fonts of later pages find them too; when it
// runs short, maps that no font holds any more are dropped first, and past
// it new maps keep only what fits.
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

    // Bytes a new map may still take; reports once when the budget is spent.
    int64_t getRemaining();
    int64_t getCharged();

  private:
    struct Entry {
        CMap *cMap;
        CharCodeToUnicode *ctu;
        int64_t bytes;
    };

    static std::string makeKey(char kind, Ref ref, const char *extra);
    Entry hold(const std::string &key);
    void add(const std::string &key, CMap *cMap, CharCodeToUnicode *ctu, int64_t bytes);
    void dropUnused();

    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    int64_t budget;
    int64_t charged;
    int budgetReported;
};

#endif
