// Several threads fetching from one table at once: both caches are shared,
// object streams are parsed, evicted and parsed again while others read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pdf/Dict.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::PdfWriter;
using varntest::PdfXrefKind;

namespace {

struct Expected {
    int num;
    std::string text;  // the string the object holds, or a stream's data
    bool stream;
};

// Strings, flate streams, and members of more object streams than the
// cache holds, so that eviction happens during the run.
std::string buildDocument(std::vector<Expected> *expected) {
    PdfWriter w;
    w.xref().kind = PdfXrefKind::Stream;
    int catalog = w.addObject("<< /Type /Catalog >>");
    for (int i = 0; i < 40; ++i) {
        std::string text = "plain " + std::to_string(i);
        expected->push_back({w.addObject("(" + text + ")"), text, false});
    }
    for (int i = 0; i < 20; ++i) {
        varntest::PdfStreamOptions o;
        o.flate = true;
        std::string data = "stream data " + std::to_string(i) + std::string(200, 'x');
        expected->push_back({w.addStream("", data, o), data, true});
    }
    for (int k = 0; k < 150; ++k) {
        varntest::PdfObjectStreamOptions o;
        o.flate = k % 2 == 0;
        int os = w.addObjectStream(o);
        for (int m = 0; m < 3; ++m) {
            std::string text = "member " + std::to_string(k) + "." + std::to_string(m);
            expected->push_back({w.addCompressed(os, "(" + text + ")"), text, false});
        }
    }
    w.trailer().root = std::to_string(catalog) + " 0 R";
    return w.build();
}

std::string contentOf(Object *obj, bool stream) {
    if (stream) {
        if (!obj->isStream()) {
            return "<not a stream>";
        }
        return varntest::readStream(obj->getStream());
    }
    if (!obj->isString()) {
        return "<not a string>";
    }
    return std::string(obj->getString()->getChars(), (size_t)obj->getString()->getLength());
}

TEST(XRefThreads, ConcurrentFetchesSeeTheRightObjects) {
    std::vector<Expected> expected;
    std::string file = buildDocument(&expected);
    varntest::MemXRef doc(file);
    XRef &xref = *doc.xref;
    ASSERT_TRUE(xref.isOk());

    const int nThreads = 8;
    const int rounds = 4;
    std::atomic<int> wrong(0);
    std::atomic<int> done(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([&, t]() {
            std::vector<size_t> order(expected.size());
            for (size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            std::mt19937 rng((unsigned)t);
            for (int r = 0; r < rounds; ++r) {
                // Half the threads walk in file order so that they meet on
                // the same object streams; the others shuffle.
                if (t % 2) {
                    std::shuffle(order.begin(), order.end(), rng);
                }
                for (size_t i : order) {
                    const Expected &e = expected[i];
                    Object obj;
                    xref.fetch(e.num, 0, &obj, 0);
                    if (contentOf(&obj, e.stream) != e.text) {
                        ++wrong;
                    }
                    obj.free();
                    ++done;
                }
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(done.load(), nThreads * rounds * (int)expected.size());
}

TEST(XRefThreads, SharedResultsOutliveTheCache) {
    // Dictionaries handed out share storage with the cached copy; threads
    // free their copies while others fetch and push entries out.
    PdfWriter w;
    std::vector<int> nums;
    for (int i = 0; i < 64; ++i) {
        nums.push_back(w.addObject("<< /Index " + std::to_string(i) + " /Kids [1 2 3] >>"));
    }
    w.trailer().root = std::to_string(nums[0]) + " 0 R";
    std::string file = w.build();
    varntest::MemXRef doc(file);
    XRef &xref = *doc.xref;
    ASSERT_TRUE(xref.isOk());
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t]() {
            for (int r = 0; r < 200; ++r) {
                int i = (r * 7 + t * 13) % 64;
                Object obj, idx;
                xref.fetch(nums[i], 0, &obj, 0);
                if (!obj.isDict() || !obj.getDict()->lookup("Index", &idx, 0)->isInteger() ||
                    idx.getInteger() != i) {
                    ++wrong;
                }
                idx.free();
                obj.free();
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
