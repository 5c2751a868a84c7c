#include "fonts/FontMapStore.h"

#include <cstdio>

#include "base/GString.h"
#include "fonts/CMap.h"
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

// Called with the mutex held.  A map whose only reference is the store's
// can be read again when a font needs it.
void FontMapStore::dropUnused() {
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
