// Access to the shared real-world corpus, read in place beside the checkout.
#ifndef VARN_TESTS_CORPUS_H
#define VARN_TESTS_CORPUS_H

#include <string>
#include <vector>

class PDFDoc;

namespace varntest {

struct CorpusEntry {
    std::string file;  // path below the corpus folder
    std::string pages;
    std::string producer;
    std::string pdfVersion;
    std::string features;
    std::string userPassword;
    std::string ownerPassword;
    std::string truth;

    bool hasFeature(const std::string &tag) const;
};

// The corpus folder, or "" when it is absent.
std::string corpusDir();
// The Adobe CMap resources folder, or "" when it is absent.
std::string adobeCMapsDir();
// The folder of inputs that showed faults, or "" when it is absent.
std::string findingsDir();
// Every row of manifest.tsv (empty when the corpus is absent).
std::vector<CorpusEntry> corpusManifest();
// The entry's document, opened with its user password (as both passwords)
// when it has one; the caller deletes it.
PDFDoc *openCorpusDoc(const CorpusEntry &e);
// Reads a whole file; false when it cannot be read.
bool readFile(const std::string &path, std::string *data);

}  // namespace varntest

// Skips the current test with a message when the corpus folder is absent.
#define VARN_REQUIRE_CORPUS()                                              \
    do {                                                                   \
        if (varntest::corpusDir().empty()) {                               \
            GTEST_SKIP() << "shared corpus not found beside the checkout"; \
        }                                                                  \
    } while (0)

#endif
