// Writing seed files, for the seed programs of the fuzz targets.
#ifndef VARN_FUZZ_SEEDFILES_H
#define VARN_FUZZ_SEEDFILES_H

#include <cstdio>
#include <string>

namespace varnfuzz {

// True when the whole seed was written.
inline bool writeSeed(const std::string &path, const std::string &seed) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    return fclose(f) == 0 && ok;
}

}  // namespace varnfuzz

#endif
