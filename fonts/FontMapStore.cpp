#include "fonts/FontMapStore.h"

#include <cstdio>

#include "base/GString.h"
#include "fonts/CMap.h"
#include "fonts/GfxFont.h"
#include "pdf/Error.h"

FontMapStore *FontMapStore::of(XRef *xref) {
    if (!xref) {
        return nullptr;
    }
    // Only the first font of a document makes the store.
    static std::mutex makeMutex;
    std::lock_guard<std::mutex> lock(makeMutex);
    std::unique_ptr<XRefClientData> &data = xref->getFontData();
    if (!data) {
        data.reset(new FontMapStore());
    }
    return static_cast<FontMapStore *>(data.get());
}

FontMapStore::FontMapStore(int64_t budgetA) : budget(budgetA), charged(0), budgetReported(0) {}

FontMapStore::~FontMapStore() {
    // The fonts first: they hold references to the maps.
    for (auto &f : fonts) {
        delete f.second.font;
    }
    for (auto &e : entries) {
        if (e.second.cMap) {
            e.second.cMap->decRefCnt();
        }
        if (e.second.ctu) {
            e.second.ctu->decRefCnt();
        }
    }
}

std::string FontMapStore::makeKey(char kind, Ref ref, const char *extra) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%c %d %d ", kind, ref.num, ref.gen);
    return std::string(buf) + extra;
}

CMap *FontMapStore::getCMap(Ref ref, GString *collection) {
    return hold(makeKey('c', ref, collection->getChars())).cMap;
}

void FontMapStore::addCMap(Ref ref, GString *collection, CMap *cMap) {
    add(makeKey('c', ref, collection->getChars()), cMap, nullptr, cMap->getMemoryUsage());
}

CharCodeToUnicode *FontMapStore::getToUnicode(Ref ref, CharCode maxStoredCode) {
    return hold(makeKey('u', ref, std::to_string(maxStoredCode).c_str())).ctu;
}

void FontMapStore::addToUnicode(Ref ref, CharCode maxStoredCode, CharCodeToUnicode *ctu) {
    add(makeKey('u', ref, std::to_string(maxStoredCode).c_str()), nullptr, ctu,
        ctu->getMemoryUsage());
}

// The entry of key with one more reference to its map for the caller; an
// entry without maps when there is none.
FontMapStore::Entry FontMapStore::hold(const std::string &key) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find(key);
    if (it == entries.end()) {
        Entry none = {nullptr, nullptr, 0};
        return none;
    }
    if (it->second.cMap) {
        it->second.cMap->incRefCnt();
    } else {
        it->second.ctu->incRefCnt();
    }
    return it->second;
}

void FontMapStore::add(const std::string &key, CMap *cMap, CharCodeToUnicode *ctu, int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    if (entries.count(key)) {
        // Another thread read the same stream meanwhile: its map stays.
        return;
    }
    Entry e = {cMap, ctu, bytes};
    entries[key] = e;
    if (cMap) {
        cMap->incRefCnt();
    } else {
        ctu->incRefCnt();
    }
    charged += bytes;
}

GfxFont *FontMapStore::holdFont(Ref ref) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = fonts.find(ref);
    if (it == fonts.end()) {
        return nullptr;
    }
    ++it->second.holders;
    return it->second.font;
}

int FontMapStore::addFont(Ref ref, GfxFont *font) {
    int64_t bytes = font->getMemoryUsage();
    std::lock_guard<std::mutex> lock(mutex);
    if (fonts.count(ref)) {
        return 0;
    }
    if (charged + bytes > budget / 2) {
        dropUnused();
        if (charged + bytes > budget / 2) {
            // The rest of the budget stays for the maps.
            return 0;
        }
    }
    FontEntry e = {font, 1, bytes};
    fonts[ref] = e;
    charged += bytes;
    return 1;
}

void FontMapStore::releaseFont(GfxFont *font) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = fonts.find(*font->getID());
    if (it != fonts.end() && it->second.font == font && it->second.holders > 0) {
        --it->second.holders;
    }
}

// Called with the mutex held.  A font that no resource dictionary holds, and
// then a map whose only reference is the store's, can be built or read
// again when a page needs it.
void FontMapStore::dropUnused() {
    for (auto it = fonts.begin(); it != fonts.end();) {
        if (it->second.holders > 0) {
            ++it;
            continue;
        }
        delete it->second.font;
        charged -= it->second.bytes;
        it = fonts.erase(it);
    }
    for (auto it = entries.begin(); it != entries.end();) {
        Entry &e = it->second;
        if ((e.cMap ? e.cMap->getRefCnt() : e.ctu->getRefCnt()) > 1) {
            ++it;
            continue;
        }
        if (e.cMap) {
            e.cMap->decRefCnt();
        } else {
            e.ctu->decRefCnt();
        }
        charged -= e.bytes;
        it = entries.erase(it);
    }
}

int64_t FontMapStore::getRemaining() {
    std::lock_guard<std::mutex> lock(mutex);
    if (charged > budget / 2) {
        dropUnused();
    }
    int64_t left = budget - charged;
    if (left <= 0 && !budgetReported) {
        error(errSyntaxError, -1,
              "Font maps of this document take more than {0:lld} bytes; further maps are cut",
              (long long)budget);
        budgetReported = 1;
    }
    return left > 0 ? left : 0;
}

int64_t FontMapStore::getCharged() {
    std::lock_guard<std::mutex> lock(mutex);
    return charged;
}
