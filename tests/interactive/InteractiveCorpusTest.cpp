// Layers, outlines and links over the real-world corpus: the hand-built
// layer file matches its description, every file with layers has groups that
// evaluate to their states, and every outline and page's links can be walked.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "interactive/Link.h"
#include "interactive/OptionalContent.h"
#include "interactive/Outline.h"
#include "pdf/Catalog.h"
#include "pdf/PDFDoc.h"
#include "pdf/TextString.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"
#include "support/TestDocs.h"

using varntest::CorpusEntry;

namespace {

// The groups that the tree's group nodes name must all be listed.
int checkTree(OCDisplayNode *node, OptionalContent *oc, int depth) {
    // The display root is depth 0. Exceeding the bound records a failure but does not stop the
    // recursion.
    EXPECT_LE(depth, 52);
    int groups = 0;
    // A node may have no group; it adds nothing to the count, but its children are still walked.
    if (node->getOCG()) {
        Ref r = node->getOCG()->getRef();
        // Compares pointers: the lookup by reference must give the very object the node holds, not
        // an equal one.
        EXPECT_EQ(node->getOCG(), oc->findOCG(&r));
        ++groups;
    }
    for (int i = 0; i < node->getNumChildren(); ++i) {
        EXPECT_EQ(node, node->getChild(i)->getParent());
        groups += checkTree(node->getChild(i), oc, depth + 1);
    }
    return groups;
}

void checkLayers(PDFDoc *doc) {
    OptionalContent *oc = doc->getOptionalContent();
    for (int i = 0; i < oc->getNumOCGs(); ++i) {
        OptionalContentGroup *g = oc->getOCG(i);
        Object ref;
        ref.initRef(g->getRef().num, g->getRef().gen);
        // Starts at a value that is neither visible nor hidden, so an evaluation that leaves it
        // unset fails the comparison with the group's state.
        int visible = -1;
        EXPECT_TRUE(oc->evalOCObject(&ref, &visible));
        EXPECT_EQ(g->getState(), visible);
    }
    checkTree(oc->getDisplayRoot(), oc, 0);
}

// Opens every item, depth first, up to a bound on the items visited.
int walkOutline(PDFDoc *doc) {
    GList *top = doc->getOutline()->getItems();
    if (!top) {
        return 0;
    }
    std::vector<OutlineItem *> pending;
    for (int i = 0; i < top->getLength(); ++i) {
        pending.push_back((OutlineItem *)top->get(i));
    }
    int visited = 0;
    // Children go on the same stack, so an outline that loops back on itself would never empty it;
    // the bound ends the walk.
    while (!pending.empty() && visited < 20000) {
        OutlineItem *item = pending.back();
        pending.pop_back();
        ++visited;
        // Page 0 is accepted as well as the real pages 1 to getNumPages(), so an item without a
        // target page does not fail.
        int page = doc->getOutlineTargetPage(item);
        EXPECT_GE(page, 0);
        EXPECT_LE(page, doc->getNumPages());
        // The item is opened before its children are asked for; a null list afterwards is treated
        // as no children.
        item->open();
        GList *kids = item->getKids();
        for (int i = 0; kids && i < kids->getLength(); ++i) {
            pending.push_back((OutlineItem *)kids->get(i));
        }
    }
    return visited;
}

int walkLinks(PDFDoc *doc) {
    int count = 0;
    // Only the first 30 pages are walked, which bounds the time spent on long documents.
    int last = doc->getNumPages() < 30 ? doc->getNumPages() : 30;
    for (int p = 1; p <= last; ++p) {
        std::unique_ptr<Links> links(doc->getLinks(p));
        for (int i = 0; i < links->getNumLinks(); ++i) {
            Link *link = links->getLink(i);
            EXPECT_TRUE(link->isOk());
            // Recorded as a failure, then skipped, since the checks below would dereference the
            // null action.
            if (!link->getAction()) {
                ADD_FAILURE() << "link without an action";
                continue;
            }
            EXPECT_TRUE(link->getAction()->isOk());
            double x1, y1, x2, y2;
            link->getRect(&x1, &y1, &x2, &y2);
            EXPECT_LE(x1, x2);
            EXPECT_LE(y1, y2);
            // The centre must hit a link, though not necessarily this one, as rectangles may
            // overlap.
            EXPECT_TRUE(links->onLink((x1 + x2) / 2, (y1 + y2) / 2));
            ++count;
        }
        doc->getCatalog()->doneWithPage(p);
    }
    return count;
}

}  // namespace

TEST(InteractiveCorpus, HandBuiltLayersMatchTheirDescription) {
    VARN_REQUIRE_CORPUS();
    const std::string name = "generated/handbuilt-optional-content-layers";
    std::ifstream in(varntest::corpusDir() + "/" + name + ".layers.json");
    ASSERT_TRUE(in.good());
    std::stringstream json;
    json << in.rdbuf();
    std::string text = json.str();
    // Each entry: "name": "...", then "on": true or false.
    std::vector<std::pair<std::string, int>> expected;
    // A plain text scan, not a JSON parser: it relies on "name" coming before "on" in an entry and
    // on names without escaped quotes.
    for (size_t pos = text.find("\"name\""); pos != std::string::npos;
         pos = text.find("\"name\"", pos + 1)) {
        size_t open = text.find('"', text.find(':', pos) + 1);
        size_t close = text.find('"', open + 1);
        size_t on = text.find("\"on\"", close);
        ASSERT_NE(std::string::npos, on);
        // Adding 4 steps over the quoted key "on" itself; the colon and spaces are then skipped,
        // so value points at the t of true or the f of false.
        size_t value = text.find_first_not_of(" :", on + 4);
        expected.push_back(
            {text.substr(open + 1, close - open - 1), text.compare(value, 4, "true") == 0});
    }
    ASSERT_EQ(3u, expected.size());

    // Built by hand with only the file name set, so this test does not depend on the manifest's
    // entry.
    CorpusEntry e;
    e.file = name + ".pdf";
    varntest::ErrorCollector errors;
    std::unique_ptr<PDFDoc> doc(varntest::openCorpusDoc(e));
    ASSERT_TRUE(doc->isOk());
    OptionalContent *oc = doc->getOptionalContent();
    // Must be an ASSERT: the loop below indexes expected by group number, and the description has
    // to list the groups in the document's order.
    ASSERT_EQ((int)expected.size(), oc->getNumOCGs());
    for (int i = 0; i < oc->getNumOCGs(); ++i) {
        OptionalContentGroup *g = oc->getOCG(i);
        EXPECT_EQ(expected[i].first, varntest::utf8Of(g->getName(), g->getNameLength()));
        EXPECT_EQ(expected[i].second, g->getState()) << expected[i].first;
    }
    checkLayers(doc.get());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST(InteractiveCorpus, EveryFileWalksItsLayersOutlineAndLinks) {
    VARN_REQUIRE_CORPUS();
    varntest::ErrorCollector errors;  // damaged files report; the walk must not fail
    int withLayers = 0, items = 0, links = 0;
    for (const CorpusEntry &e : varntest::corpusManifest()) {
        SCOPED_TRACE(e.file);
        std::unique_ptr<PDFDoc> doc(varntest::openCorpusDoc(e));
        // A file that does not open is left out of the walk and is not a failure here.
        if (!doc->isOk()) {
            continue;
        }
        if (e.hasFeature("layers")) {
            EXPECT_GE(doc->getOptionalContent()->getNumOCGs(), 1);
            ++withLayers;
        }
        // Runs for files without the layers feature too; with no groups only the display tree is
        // checked.
        checkLayers(doc.get());
        items += walkOutline(doc.get());
        links += walkLinks(doc.get());
    }
    // These floors keep the test from passing when the corpus gave the walks nothing to check.
    EXPECT_GE(withLayers, 5);
    EXPECT_GT(items, 0);
    EXPECT_GT(links, 0);
}
