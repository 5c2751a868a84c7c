// The include edges between the library's top-level folders.  The folders
// form layers: a file may include from its own folder and from the folders
// below it.  An include upwards is allowed only when it is listed below with
// the reason the design needs it, so that a new one is a visible decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Lowest first.  The font-file readers need only the base utilities; the
// image decoders are filters over the file layer's streams.
const std::vector<std::string> layers = {"base",     "pdf",  "codecs",      "fontfiles", "fonts",
                                         "graphics", "text", "interactive", "api"};

struct UpwardEdge {
    const char *from;
    const char *to;
    const char *reason;
};

// clang-format off
const UpwardEdge upwardEdges[] = {
    {"pdf", "fonts",
     "the document and its pages read their trace and display switches (printCommands, "
     "printStatusInfo, drawAnnotations, drawFormFields) from the configuration object"},
    {"pdf", "graphics",
     "a page runs its content streams through the interpreter onto an output device"},
    {"pdf", "interactive",
     "the document builds its annotations, outline and optional content, the catalog its form "
     "and named destinations, and a page draws its annotations and form fields"},
    {"graphics", "interactive",
     "the interpreter asks the document's optional content whether marked content and XObjects "
     "are visible, and draws an annotation's border from its border style"},
    {"text", "interactive",
     "the text device marks words that lie under a page's URI links, which it reads from the "
     "link annotations"},
    {"fontfiles", "fonts",
     "the CFF reader uses the standard and expert encodings of the font encoding tables"},
};
// clang-format on

struct Include {
    std::string file;  // relative to the source root
    int line;
    std::string target;  // as written between the quotes
};

std::string sourceRoot() {
    return std::filesystem::path(VARN_TEST_DATA_DIR).parent_path().parent_path().string();
}

int layerOf(const std::string &folder) {
    auto it = std::find(layers.begin(), layers.end(), folder);
    return it == layers.end() ? -1 : (int)(it - layers.begin());
}

bool isListedUpward(const std::string &from, const std::string &to) {
    for (const UpwardEdge &e : upwardEdges) {
        if (from == e.from && to == e.to) {
            return true;
        }
    }
    return false;
}

// The target of a line of the form #include "target", else "".
std::string quotedInclude(const std::string &line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') {
        return "";
    }
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) {
        return "";
    }
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"') {
        return "";
    }
    size_t end = line.find('"', i + 1);
    return end == std::string::npos ? "" : line.substr(i + 1, end - i - 1);
}

// Every quoted #include of the C++ files in the library's folders.
std::vector<Include> libraryIncludes() {
    std::vector<Include> result;
    std::filesystem::path root = sourceRoot();
    for (const std::string &folder : layers) {
        std::filesystem::path dir = root / folder;
        if (!std::filesystem::is_directory(dir)) {
            continue;
        }
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") {
                continue;
            }
            std::ifstream in(entry.path());
            std::string text;
            for (int line = 1; std::getline(in, text); ++line) {
                std::string target = quotedInclude(text);
                if (!target.empty()) {
                    result.push_back(
                        {folder + "/" + entry.path().filename().string(), line, target});
                }
            }
        }
    }
    return result;
}

std::string folderOf(const std::string &path) {
    size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

TEST(IncludeEdges, TheTreeIsFound) {
    // A wrong root would find nothing and pass every other test.
    EXPECT_GT(libraryIncludes().size(), 200u) << sourceRoot();
}

TEST(IncludeEdges, EveryIncludeNamesALibraryFolder) {
    for (const Include &inc : libraryIncludes()) {
        EXPECT_GE(layerOf(folderOf(inc.target)), 0)
            << inc.file << ":" << inc.line << " includes \"" << inc.target
            << "\": library code includes by the path from the source root, and only from the "
               "library's folders";
    }
}

TEST(IncludeEdges, EveryUpwardIncludeIsListed) {
    for (const Include &inc : libraryIncludes()) {
        std::string from = folderOf(inc.file), to = folderOf(inc.target);
        int fromLayer = layerOf(from), toLayer = layerOf(to);
        if (toLayer < 0 || toLayer <= fromLayer) {
            continue;
        }
        EXPECT_TRUE(isListedUpward(from, to))
            << inc.file << ":" << inc.line << " includes \"" << inc.target << "\": " << from
            << " lies below " << to
            << "; list the edge in upwardEdges with the reason the design needs it, or move the "
               "code";
    }
}

TEST(IncludeEdges, EveryListedEdgeIsUpwardAndStillUsed) {
    std::set<std::pair<std::string, std::string>> used;
    for (const Include &inc : libraryIncludes()) {
        used.insert({folderOf(inc.file), folderOf(inc.target)});
    }
    for (const UpwardEdge &e : upwardEdges) {
        EXPECT_LT(layerOf(e.from), layerOf(e.to)) << e.from << " -> " << e.to << " is not upward";
        EXPECT_TRUE(used.count({e.from, e.to}))
            << e.from << " -> " << e.to << " is listed but no longer used: remove it";
        EXPECT_GT(std::string(e.reason).size(), 10u) << e.from << " -> " << e.to;
    }
}
