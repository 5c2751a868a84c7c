// Opens the cross-reference information of every file of the shared corpus
// as the document will (normal read, then one reconstruction), fetches every
// object and reads a little of every stream.  Encrypted files are read
// without their key: garbage is fine, a crash is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "pdf/Dict.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/ErrorCollector.h"

namespace {

// Files whose cross-reference information cannot be had, and why.
const std::map<std::string, std::string> &unopenable() {
    static const std::map<std::string, std::string> files = {
        {"damaged/real-a-text--truncated.pdf",
         "cut before its only trailer, its catalog, page tree and pages: only content streams "
         "and fonts are left"},
    };
    return files;
}

struct Opened {
    FILE *f = nullptr;
    FileStream *str = nullptr;
    XRef *xref = nullptr;
    bool repaired = false;

    ~Opened() {
        delete xref;
        delete str;
        if (f) {
            fclose(f);
        }
    }
};

// The document's way in: the data starts at "%PDF" (within the first 1 KB),
// the table is read normally and, when that fails, rebuilt.
bool open(const std::string &path, int forceRepair, Opened *o) {
    o->f = fopen(path.c_str(), "rb");
    if (!o->f) {
        return false;
    }
    char head[1024];
    size_t n = fread(head, 1, sizeof(head), o->f);
    int start = 0;
    for (size_t i = 0; i + 5 <= n; ++i) {
        if (!memcmp(head + i, "%PDF-", 5)) {
            start = (int)i;
            break;
        }
    }
    Object noDict;
    noDict.initNull();
    o->str = new FileStream(o->f, 0, false, 0, &noDict);
    if (start > 0) {
        o->str->moveStart(start);
    }
    if (!forceRepair) {
        o->xref = new XRef(o->str, false);
        if (o->xref->isOk()) {
            return true;
        }
        delete o->xref;
    }
    o->xref = new XRef(o->str, true);
    o->repaired = true;
    return o->xref->isOk() != 0;
}

int rootIsDict(XRef *xref) {
    Object root;
    int isDict = xref->fetch(xref->getRootNum(), xref->getRootGen(), &root, 0)->isDict();
    root.free();
    return isDict;
}

// Fetches every object; returns how many were not null.
int fetchEverything(XRef *xref) {
    int found = 0;
    for (int num = 0; num < xref->getNumObjects(); ++num) {
        XRefEntry *e = xref->getEntry(num);
        Object obj;
        xref->fetch(num, e->type == xrefEntryCompressed ? 0 : e->gen, &obj, 0);
        if (!obj.isNull()) {
            ++found;
        }
        if (obj.isStream()) {
            char buf[4096];
            obj.getStream()->reset();
            obj.getStream()->getBlock(buf, sizeof(buf));
            obj.getStream()->close();
        }
        obj.free();
    }
    return found;
}

TEST(XRefCorpus, EveryFileOpensAndEveryObjectCanBeFetched) {
    VARN_REQUIRE_CORPUS();
    std::vector<varntest::CorpusEntry> files = varntest::corpusManifest();
    ASSERT_FALSE(files.empty());
    int opened = 0;
    std::string rebuilt;
    for (const varntest::CorpusEntry &entry : files) {
        SCOPED_TRACE(entry.file);
        std::string path = varntest::corpusDir() + "/" + entry.file;
        varntest::ErrorCollector quiet;
        bool expectFailure = unopenable().count(entry.file) > 0;
        bool encrypted =
            entry.hasFeature("encrypted-rc4-40") || entry.hasFeature("encrypted-rc4-128") ||
            entry.hasFeature("encrypted-aes-128") || entry.hasFeature("encrypted-aes-256");
        std::unique_ptr<Opened> o(new Opened);
        bool ok = open(path, false, o.get());
        // A table that reads but misses its catalog is rebuilt as well, as
        // the document does.  Without a key the catalog of an encrypted file
        // may sit in an undecryptable object stream, so those are taken as
        // they are.
        if (ok && !encrypted && !o->repaired && !rootIsDict(o->xref)) {
            o.reset(new Opened);
            ok = open(path, true, o.get());
        }
        EXPECT_EQ(ok, !expectFailure) << quiet.dump().substr(0, 2000);
        if (!ok) {
            continue;
        }
        ++opened;
        if (o->repaired) {
            rebuilt += "  " + entry.file + "\n";
        }
        EXPECT_GT(fetchEverything(o->xref), 0);
        if (!encrypted) {
            EXPECT_TRUE(rootIsDict(o->xref)) << "root " << o->xref->getRootNum();
        }
        if (entry.hasFeature("damaged")) {
            // The reconstruction the document falls back on must work too.
            Opened r;
            EXPECT_TRUE(open(path, true, &r));
            EXPECT_TRUE(r.xref->isRepaired());
            EXPECT_GT(fetchEverything(r.xref), 0);
            EXPECT_TRUE(encrypted || rootIsDict(r.xref));
        }
    }
    EXPECT_GT(opened, 0);
    printf("%d of %d files opened; rebuilt by scanning:\n%s", opened, (int)files.size(),
           rebuilt.c_str());
}

}  // namespace
