// Writes seeds for the JBIG2 fuzz target from the shared reference files:
// each file's page in embedded form, once with the segments of no page inline
// and once split off as globals, behind the target's parameter byte (see
// runJBIG2).
//
//   fuzz_jbig2_seeds OUTPUT_FOLDER
#include <dirent.h>

#include <cstdio>
#include <string>

#include "fuzz/SeedFiles.h"
#include "support/Corpus.h"
#include "support/JBIG2Files.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_jbig2_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    std::string corpus = varntest::corpusDir();
    std::string dir = corpus.empty() ? corpus : corpus + "/../codecs/jbig2";
    DIR *d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) {
        fprintf(stderr, "fuzz_jbig2_seeds: no codecs/jbig2 beside the checkout; no seeds\n");
        return 0;
    }
    int written = 0;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        std::string file;
        if (name.size() < 6 || name.compare(name.size() - 6, 6, ".jbig2") != 0 ||
            !varntest::readFile(dir + "/" + name, &file)) {
            continue;
        }
        for (bool split : {false, true}) {
            varntest::EmbeddedJBIG2 emb;
            if (!varntest::embedJBIG2File(file, 1, split, &emb) || (split && emb.globals.empty()) ||
                emb.globals.size() > 0xffff) {
                continue;
            }
            std::string seed;
            if (split) {
                seed += '\x01';
                seed += (char)(emb.globals.size() >> 8);
                seed += (char)emb.globals.size();
                seed += emb.globals;
            } else {
                seed += '\x00';
            }
            seed += emb.stream;
            std::string base = name.substr(0, name.size() - 6) + (split ? "-globals" : "");
            written += varnfuzz::writeSeed(std::string(argv[1]) + "/" + base, seed);
        }
    }
    closedir(d);
    printf("fuzz_jbig2_seeds: %d seeds\n", written);
    return 0;
}
