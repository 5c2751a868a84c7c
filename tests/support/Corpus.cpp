/*
 * Finds the folders of shared test data, reads the corpus manifest into entries and opens the
 * documents they name. A missing folder shows as an empty path, and corpusManifest then gives no
 * entries, so loops over it simply do nothing.
 */
#include "support/Corpus.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/GString.h"
#include "pdf/PDFDoc.h"

namespace varntest {

static bool isDir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// VARN_SHARED_DIR is the build's one setting for the shared folder, which
// tools/fuzz reads too (CMakeLists.txt).
static std::string sharedSubdir(const char *name) {
    std::string dir = std::string(VARN_SHARED_DIR) + "/" + name;
    return isDir(dir) ? dir : std::string();
}

std::string corpusDir() {
    return sharedSubdir("corpus");
}

std::string adobeCMapsDir() {
    return sharedSubdir("adobe-cmaps");
}

PDFDoc *openCorpusDoc(const CorpusEntry &e) {
    std::string path = corpusDir() + "/" + e.file;
    GString *pw = e.userPassword.empty() ? nullptr : new GString(e.userPassword.c_str());
    PDFDoc *doc = new PDFDoc(new GString(path.c_str()), pw, pw);
    // The password string stays ours and is deleted here, while the path string is left to the
    // document.
    delete pw;
    return doc;
}

std::string findingsDir() {
    return sharedSubdir("findings");
}

// Compares whole comma-separated items, so a tag that is merely part of a longer one does not
// match; spaces are not trimmed.
bool CorpusEntry::hasFeature(const std::string &tag) const {
    std::stringstream ss(features);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (item == tag) {
            return true;
        }
    }
    return false;
}

std::vector<CorpusEntry> corpusManifest() {
    std::vector<CorpusEntry> entries;
    std::string dir = corpusDir();
    if (dir.empty()) {
        return entries;
    }
    std::ifstream in(dir + "/manifest.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) {
            cols.push_back(col);
        }
        // Pads short rows with empty columns, as getline yields none after a trailing tab, and
        // cuts extra ones, so cols[7] exists.
        cols.resize(8);
        entries.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], cols[5], cols[6], cols[7]});
    }
    return entries;
}

bool readFile(const std::string &path, std::string *data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream ss;
    // An empty file sets the fail bit of ss here, yet str() is still empty and the result is true.
    ss << in.rdbuf();
    *data = ss.str();
    return true;
}

}  // namespace varntest
