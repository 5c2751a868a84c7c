// The document outline: the top level read at set-up, children on open,
// loops through Next and First, Count, titles and actions.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/GList.h"
#include "base/GString.h"
#include "interactive/Link.h"
#include "interactive/Outline.h"
#include "pdf/PDFDoc.h"
#include "pdf/TextString.h"
#include "support/ErrorCollector.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::MemDoc;
using varntest::objectsDocument;
using varntest::ref;

namespace {

const char *loopMsg = "Loop detected in outline";

std::string titleOf(OutlineItem *item) {
    return varntest::utf8Of(item->getTitle(), item->getTitleLength());
}

// Joins the titles with single spaces. A null list gives the same empty string as an empty one, so
// a test that must tell them apart checks the pointer as well.
std::string titles(GList *items) {
    std::string s;
    for (int i = 0; items && i < items->getLength(); ++i) {
        s += (i ? " " : "") + titleOf((OutlineItem *)items->get(i));
    }
    return s;
}

class OutlineTest : public ::testing::Test {
  protected:
    // Builds a document whose outline root is object 10 and returns its top level. The list
    // belongs to the document held in doc, so the next open() or doc.reset() ends the life of the
    // list and of its items.
    GList *open(const std::string &outlines, const std::map<int, std::string> &items) {
        std::map<int, std::string> objs = items;
        objs[10] = outlines;
        doc.reset(new MemDoc(objectsDocument("/Outlines 10 0 R", objs)));
        EXPECT_TRUE((*doc)->isOk()) << errors.dump();
        return (*doc)->getOutline()->getItems();
    }

    // Declared before doc and so destroyed after it: the collector is still alive while the
    // document is torn down.
    ErrorCollector errors;
    std::unique_ptr<MemDoc> doc;
};

// The outline root over a flat list of n items (objects 20 ..), the last
// one's /Next leading back to item loopTo when loopTo >= 0.
struct FlatOutline {
    // FlatOutline(3, 1) gives items 20, 21 and 22, with 22 leading back to 21 and /Last naming
    // object 28, which is not in the list. FlatOutline(3, -1) gives the same items with no /Next
    // on 22 and /Last naming 22.
    FlatOutline(int n, int loopTo) {
        // Reading a level ends at /Last, so if /Last named the final item of a looping list, its
        // /Next would not be followed and no loop would be found.
        int last = loopTo >= 0 ? 20 + n + 5 : 20 + n - 1;  // never reached when looping
        root = "<< /First 20 0 R /Last " + ref(last) + " >>";
        for (int i = 0; i < n; ++i) {
            std::string body = "<< /Title (item) /Parent 10 0 R";
            if (i + 1 < n) {
                body += " /Next " + ref(21 + i);
            } else if (loopTo >= 0) {
                body += " /Next " + ref(20 + loopTo);
            }
            items[20 + i] = body + " >>";
        }
    }
    std::string root;
    std::map<int, std::string> items;
};

}  // namespace

TEST_F(OutlineTest, MissingOutlinesGiveNoItems) {
    // Each root lacks something a level needs: a dictionary, /First, /Last, or a /First that is a
    // reference. Item 20 itself is well formed, so the null list is due to the root alone.
    const char *cases[] = {"null", "<< /Last 20 0 R >>", "<< /First 20 0 R >>",
                           "<< /First [20 0 R] /Last 20 0 R >>", "(outline)"};
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(nullptr, open(c, {{20, "<< /Title (a) >>"}}));
    }
    // open() puts an /Outlines entry in the catalog each time, so the catalog without one is built
    // directly.
    doc.reset(new MemDoc(objectsDocument("", {})));
    EXPECT_EQ(nullptr, (*doc)->getOutline()->getItems());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(OutlineTest, LevelsAreReadOnOpen) {
    GList *top = open("<< /First 20 0 R /Last 22 0 R >>",
                      {{20, "<< /Title (one) /Next 21 0 R /First 30 0 R /Last 31 0 R /Count 2 >>"},
                       {21, "<< /Title <FEFF00E9> /Next 22 0 R /Count 0 >>"},
                       {22, "<< /Title (three) /Next 23 0 R /Count -4 >>"},  // Last ends it
                       {23, "<< /Title (after last) >>"},
                       {30, "<< /Title (1.1) /Next 31 0 R >>"},
                       {31, "<< /Title (1.2) /Next 32 0 R >>"},
                       {32, "<< /Title (1.3) >>"}});
    ASSERT_NE(nullptr, top);
    EXPECT_EQ("one \xc3\xa9 three", titles(top));
    OutlineItem *one = (OutlineItem *)top->get(0);
    // The open state follows the sign of /Count: 2 gives open, 0 and -4 give closed. It does not
    // say that the children have been read, which is why getKids() is still null below until
    // open() is called.
    EXPECT_TRUE(one->isOpen());
    EXPECT_FALSE(((OutlineItem *)top->get(1))->isOpen());
    EXPECT_FALSE(((OutlineItem *)top->get(2))->isOpen());
    EXPECT_EQ(nullptr, one->getKids());
    one->open();
    ASSERT_NE(nullptr, one->getKids());
    EXPECT_EQ("1.1 1.2", titles(one->getKids()));
    EXPECT_EQ(one, ((OutlineItem *)one->getKids()->get(0))->getParent());
    GList *kids = one->getKids();
    one->open();  // a second open keeps the list
    EXPECT_EQ(kids, one->getKids());
    one->close();
    // close() takes the list away from the item, so the pointer in kids is not used after this;
    // the next open() reads the two children again.
    EXPECT_EQ(nullptr, one->getKids());
    one->open();
    EXPECT_EQ(2, one->getKids()->getLength());
    OutlineItem *leaf = (OutlineItem *)top->get(1);
    leaf->open();  // no First: an empty level
    // Null means that the item is not opened, an empty list that it was opened and has no
    // children.
    ASSERT_NE(nullptr, leaf->getKids());
    EXPECT_EQ(0, leaf->getKids()->getLength());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(OutlineTest, NextBackToTheFirstItemStops) {
    // /Last names item 23, which the chain 20, 21, 22, 20 does not reach, so only the loop check
    // can end the walk. The three items read before the repeat are kept.
    GList *top = open("<< /First 20 0 R /Last 23 0 R >>", {{20, "<< /Title (a) /Next 21 0 R >>"},
                                                           {21, "<< /Title (b) /Next 22 0 R >>"},
                                                           {22, "<< /Title (c) /Next 20 0 R >>"},
                                                           {23, "<< /Title (d) >>"}});
    ASSERT_NE(nullptr, top);
    EXPECT_EQ("a b c", titles(top));
    EXPECT_EQ(1, errors.countContaining(loopMsg)) << errors.dump();
    EXPECT_EQ(errSyntaxError, errors.last().category);
    EXPECT_EQ(-1, errors.last().pos);
}

TEST_F(OutlineTest, FirstPointingToItselfGivesNoKids) {
    GList *top = open("<< /First 20 0 R /Last 20 0 R >>",
                      {{20, "<< /Title (self) /First 20 0 R /Last 20 0 R /Count 1 >>"}});
    ASSERT_NE(nullptr, top);
    ASSERT_EQ(1, top->getLength());
    // At the top level item 20 is both /First and /Last and is read once. Its own /First is not
    // followed until open(), so there is no message yet.
    EXPECT_EQ(0, errors.count());
    OutlineItem *item = (OutlineItem *)top->get(0);
    item->open();
    ASSERT_NE(nullptr, item->getKids());
    EXPECT_EQ(0, item->getKids()->getLength());
    EXPECT_EQ(1, errors.countContaining(loopMsg)) << errors.dump();
}

TEST_F(OutlineTest, MissingItemEndsTheLevelSilently) {
    GList *top = open("<< /First 20 0 R /Last 22 0 R >>",
                      {{20, "<< /Title (a) /Next 21 0 R >>"}, {21, "[/not /an /item]"}});
    EXPECT_EQ("a", titles(top));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(OutlineTest, ActionsAndTitles) {
    // Item 20 has both /Dest and /A, and the destination wins: its action is a GoTo and not the
    // URI.
    GList *top = open(
        "<< /First 20 0 R /Last 25 0 R >>",
        {{20, "<< /Title (both) /Next 21 0 R /Dest [0 /Fit] /A << /S /URI /URI (http://x/) >> >>"},
         {21, "<< /Title (uri) /Next 22 0 R /A << /S /URI /URI (rel.html) >> >>"},
         {22, "<< /Next 23 0 R /Dest /named >>"},
         {23, "<< /Title (bad dest) /Next 24 0 R /Dest 7 >>"},
         {24, "<< /Title (bad action) /Next 25 0 R /A 7 >>"},
         {25, "<< /Title 5 >>"}});
    ASSERT_NE(nullptr, top);
    ASSERT_EQ(6, top->getLength());
    auto item = [&](int i) { return (OutlineItem *)top->get(i); };

    ASSERT_NE(nullptr, item(0)->getAction());
    EXPECT_EQ(linkKindGoTo, item(0)->getAction()->getKind());
    LinkAction *uri = item(1)->getAction();
    ASSERT_NE(nullptr, uri);
    ASSERT_EQ(linkKindURI, uri->getKind());
    // No base URI for the outline: a relative address stays as written.
    EXPECT_EQ(std::string("rel.html"), ((LinkURI *)uri)->getURI()->getChars());

    EXPECT_EQ(nullptr, item(2)->getTitle());
    EXPECT_EQ(0, item(2)->getTitleLength());
    ASSERT_NE(nullptr, item(2)->getAction());
    EXPECT_EQ(std::string("named"), ((LinkGoTo *)item(2)->getAction())->getNamedDest()->getChars());

    EXPECT_EQ(nullptr, item(3)->getAction());
    EXPECT_EQ(nullptr, item(4)->getAction());
    // /Title 5 is not a string, so the item has no title, just as when the key is absent; the item
    // itself stays in the list.
    EXPECT_EQ(nullptr, item(5)->getTitle());
    EXPECT_EQ(1, errors.countContaining("Illegal annotation destination")) << errors.dump();
    EXPECT_EQ(1, errors.countContaining("Bad annotation action")) << errors.dump();
    for (int i = 0; i < 6; ++i) {
        // Reading an item leaves targetPage at -1, even for item 20, whose destination names a
        // page.
        EXPECT_EQ(-1, item(i)->targetPage);
    }
}

TEST_F(OutlineTest, DeeplyOpenedChainIsFreed) {
    // Every item is the only child of the one before; all levels opened,
    // then the whole outline is deleted with the document.
    const int depth = 2000;
    std::map<int, std::string> items;
    for (int i = 0; i < depth; ++i) {
        std::string kid = std::to_string(21 + i) + " 0 R";
        items[20 + i] = "<< /Title (x) " +
                        (i + 1 < depth ? "/First " + kid + " /Last " + kid : std::string()) + " >>";
    }
    GList *top = open("<< /First 20 0 R /Last 20 0 R >>", items);
    ASSERT_NE(nullptr, top);
    OutlineItem *item = (OutlineItem *)top->get(0);
    int levels = 1;
    // Children exist only after open(), so each item is opened before its list is looked at. The
    // count starts at 1 for the top item and grows with each step down; object 2019 has no /First,
    // gives an empty list and ends the loop at 2000.
    while (true) {
        item->open();
        if (item->getKids()->getLength() == 0) {
            break;
        }
        item = (OutlineItem *)item->getKids()->get(0);
        ++levels;
    }
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(0, errors.count()) << errors.dump();
    // Deleting the document here keeps the freeing of 2000 nested levels inside the test body; top
    // and item dangle from now on.
    doc.reset();
}

TEST_F(OutlineTest, LongListIsReadWhole) {
    const int n = 60000;
    FlatOutline f(n, -1);
    GList *items = open(f.root, f.items);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->getLength(), n);
    EXPECT_EQ(errors.count(), 0) << errors.dump();
}

TEST_F(OutlineTest, LongListLoopingBackIntoItselfStops) {
    const int n = 60000;
    // The final item, object 60019, leads back to object 30020, so the first item never comes
    // again and a check against it alone would not end the walk. Each item is listed once before
    // the repeat is seen.
    FlatOutline f(n, n / 2);
    GList *items = open(f.root, f.items);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->getLength(), n);
    EXPECT_EQ(errors.countContaining(loopMsg), 1) << errors.dump();
}

TEST_F(OutlineTest, ChildrenMayNotRepeatTheirAncestorsButCousinsMayShare) {
    // Items 20 and 21 both have item 30 as their only child, and 30's child
    // is 20.  Under 20 that is a loop at once; under 21 the chain is
    // 21 > 30 > 20 and stops when 30 would come again.
    GList *top = open("<< /First 20 0 R /Last 21 0 R >>",
                      {{20, "<< /Title (a) /Next 21 0 R /First 30 0 R /Last 30 0 R >>"},
                       {21, "<< /Title (b) /First 30 0 R /Last 30 0 R >>"},
                       {30, "<< /Title (c) /First 20 0 R /Last 20 0 R >>"}});
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->getLength(), 2);
    OutlineItem *a = (OutlineItem *)top->get(0);
    OutlineItem *b = (OutlineItem *)top->get(1);
    a->open();
    b->open();
    ASSERT_EQ(a->getKids()->getLength(), 1);
    ASSERT_EQ(b->getKids()->getLength(), 1);  // 30 under both: not a loop
    // c and c2 are two items made from the same object 30. Each has its own chain of parents, and
    // the loop check goes by that chain and not by the objects read elsewhere.
    OutlineItem *c = (OutlineItem *)a->getKids()->get(0);
    c->open();
    EXPECT_EQ(c->getKids()->getLength(), 0);  // 20 is c's grandparent
    EXPECT_EQ(errors.countContaining(loopMsg), 1);
    OutlineItem *c2 = (OutlineItem *)b->getKids()->get(0);
    c2->open();
    ASSERT_EQ(c2->getKids()->getLength(), 1);  // 20 is no ancestor of this c
    OutlineItem *a2 = (OutlineItem *)c2->getKids()->get(0);
    a2->open();
    EXPECT_EQ(a2->getKids()->getLength(), 0);  // but 30 is
    EXPECT_EQ(errors.countContaining(loopMsg), 2);
}
