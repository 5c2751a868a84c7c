// The XML reader: its tolerant handling of malformed markup, references,
// declarations and the writer; bounded depth and work on hostile input; and
// its trees compared with Python's expat parser on well-formed documents,
// the XFA packets of the corpus among them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "interactive/Zoox.h"
#include "support/Corpus.h"
#include "support/FontOutput.h"
#include "support/TempFiles.h"
#include "support/XFAPackets.h"

namespace {

// The caller owns the returned document. It is null when loadMem finds no root element, so a test
// that goes on to use the tree asserts on it first.
std::unique_ptr<ZxDoc> load(const std::string &xml) {
    return std::unique_ptr<ZxDoc>(ZxDoc::loadMem(xml.data(), (unsigned int)xml.size()));
}

// Builds the string from the length rather than a terminating zero, so a zero byte inside the data
// would survive. A null pointer becomes "(null)", which shows up as a failed comparison instead of
// a crash.
std::string str(GString *s) {
    return s ? std::string(s->getChars(), s->getLength()) : "(null)";
}

// Accepts null and nodes of other kinds, giving "(not text)" for both, so tests can pass the
// result of getFirstChild or getNextChild straight in. The cast is valid because isCharData is
// tested first.
std::string textOf(ZxNode *node) {
    return node && node->isCharData() ? str(((ZxCharData *)node)->getData()) : "(not text)";
}

// Counts the elements of type "a", not nodes of every kind. The search includes top itself, so a
// chain of five nested a elements counted from the outermost gives 5. Deleting the list leaves the
// nodes in their tree.
int countNodes(ZxNode *top) {
    int n = 0;
    GList *all = top->findAllElements("a");
    n = all->getLength();
    delete all;
    return n;
}

// The elements, attributes (in order) and merged character data of a tree,
// one line each, with line ends written as \n.  Comments and processing
// instructions are left out, as the oracle's output leaves them out.
std::string escaped(const std::string &s) {
    // The result has to match esc() in the oracle script character for character. The backslash is
    // escaped too, so a real line feed (\n in the output) stays distinct from a backslash followed
    // by the letter n (\\n).
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// The oracle reads line ends as XML 1.0 has them normalised: CR LF and a lone
// CR are LF; in attribute values tab, CR and LF are spaces.  This reader keeps
// the bytes as they are, so its output is normalised the same way here.
std::string normalisedLineEnds(const std::string &s) {
    // "line1\r\nline2\rline3" becomes "line1\nline2\nline3": a CR writes one LF, and an LF
    // directly after it is skipped so that the pair does not count twice.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string normalisedAttr(const std::string &s) {
    // Line ends are folded before the spaces are put in, so CR LF in a value ends up as one space
    // and not two.
    std::string out = normalisedLineEnds(s);
    for (char &c : out) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return out;
}

// Walks the tree through parent and sibling links instead of recursing. For "<a>\n <b/>\n</a>" it
// writes S a, T "\n ", S b, E, T "\n", E, which is the sequence of lines the oracle's callbacks
// produce.
void dumpElement(ZxElement *top, std::string *out) {
    // Collects character data until an element starts or ends. Comments and processing
    // instructions do not flush it, so "after<!-- gone -->joined" comes out as a single T line, as
    // it does from the script.
    std::string text;
    auto flush = [&]() {
        if (!text.empty()) {
            *out += "T " + escaped(normalisedLineEnds(text)) + "\n";
            text.clear();
        }
    };
    ZxNode *node = top;
    while (node) {
        if (node->isElement()) {
            // Text gathered so far stands before this element, so its line has to be written
            // before the S line.
            flush();
            ZxElement *e = (ZxElement *)node;
            *out += "S " + str(e->getType()) + "\n";
            for (ZxAttr *a = e->getFirstAttr(); a; a = a->getNextAttr()) {
                *out += "A " + str(a->getName()) + "=" +
                        escaped(normalisedAttr(str(a->getValue()))) + "\n";
            }
        } else if (node->isCharData()) {
            text += str(((ZxCharData *)node)->getData());
        }
        // An element with children gets its E line later, when the climb below returns to it; a
        // childless one is closed at once.
        if (node->isElement() && node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        if (node->isElement()) {
            flush();
            *out += "E\n";
        }
        // Climbs until a node with a next sibling is found, closing each parent on the way. Text
        // still pending at that point is the tail of the parent's content, so it is flushed before
        // the parent's E line.
        while (node != top && !node->getNextChild()) {
            node = node->getParent();
            flush();
            *out += "E\n";
        }
        // Stopping at top keeps the walk inside the element: comments or instructions that follow
        // the root in the document are not visited.
        node = node == top ? nullptr : node->getNextChild();
    }
}

// Gives an empty string when the document could not be read, so a comparison of two dumps means
// something only if the expected one is not empty.
std::string dump(const std::string &xml) {
    std::unique_ptr<ZxDoc> doc = load(xml);
    std::string out;
    if (doc && doc->getRoot()) {
        dumpElement(doc->getRoot(), &out);
    }
    return out;
}

// Writes the same S, A, T and E lines as dumpElement, so a change of format must be made in both.
// With ordered_attributes expat passes names and values alternately in one list, hence the step of
// 2. Text is joined because expat may deliver one run in several calls. Output is written after
// Parse returns, so a document expat rejects leaves no partial dump.
const char *oracleScript = R"(
import sys
import xml.parsers.expat

out = []
text = []

def esc(s):
    return s.replace('\\', '\\\\').replace('\n', '\\n').replace('\t', '\\t')

def flush():
    if text:
        out.append('T ' + esc(''.join(text)))
        del text[:]

def start(name, attrs):
    flush()
    out.append('S ' + name)
    for i in range(0, len(attrs), 2):
        out.append('A ' + attrs[i] + '=' + esc(attrs[i + 1]))

def end(name):
    flush()
    out.append('E')

p = xml.parsers.expat.ParserCreate()
p.ordered_attributes = True
p.StartElementHandler = start
p.EndElementHandler = end
p.CharacterDataHandler = lambda data: text.append(data)
p.Parse(open(sys.argv[1], 'rb').read(), True)
sys.stdout.buffer.write(''.join(line + '\n' for line in out).encode('utf-8'))
)";

bool haveOracle() {
    // The static keeps the answer for the life of the process, so the interpreter is started for
    // this check once and not in every test.
    static bool have = varntest::commandSucceeds(std::string(varntest::systemPython()) +
                                                 " -c 'import xml.parsers.expat'");
    return have;
}

std::string oracleDump(const std::string &xml) {
    // The script goes to a temporary file of its own, which is removed below once the command has
    // run. The document's bytes reach the script as the file named in argv[1].
    std::string scriptPath = varntest::writeTempFile(oracleScript, ".py");
    std::string out = varntest::runOnBytes(
        std::string(varntest::systemPython()) + " '" + scriptPath + "'", xml, ".xml");
    unlink(scriptPath.c_str());
    return out;
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave the helper and the test would carry on.
#define REQUIRE_ORACLE()                                                             \
    do {                                                                             \
        if (!haveOracle()) {                                                         \
            GTEST_SKIP() << "python3 with xml.parsers.expat not found (the oracle)"; \
        }                                                                            \
    } while (0)

//------------------------------------------------------------------------
// Well-formed documents against the oracle
//------------------------------------------------------------------------

TEST(ZooxOracleTest, HandWrittenDocumentsMatchExpat) {
    REQUIRE_ORACLE();
    // Each entry must be well-formed, since expat rejects anything else. Between them they cover a
    // byte order mark, references up to four UTF-8 bytes, a CDATA section joined to text, a quoted
    // bracket in the internal subset, prefixed names and all three kinds of line end.
    const std::vector<std::string> docs = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x='1' y=\"2\">text</a>\n",
        "\xef\xbb\xbf<root><b c=\"&lt;&gt;&amp;&apos;&quot;\"/>x &amp; y</root>",
        "<r>&#65;&#x42;&#x1F600;&#233;caf\xc3\xa9</r>",
        "<r><![CDATA[x<y & z]]>after<!-- gone -->joined<?pi data?>end</r>",
        "<!DOCTYPE r SYSTEM \"r.dtd\" [ <!ELEMENT r ANY> <!ATTLIST r a CDATA \"]\"> ]>\n"
        "<r a=\"v\">in</r>",
        "<a>\n <b/>\n</a>",
        "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template><subform name=\"f\">"
        "<field name=\"t\"><value><text>v</text></value></field></subform></template>"
        "</xdp:xdp>",
        "<a\n  x=\"1\"\n  y='two words'\n>line1\r\nline2\rline3</a\n>",
        "<d><e>1</e><e>2</e><e><f g='h'/></e></d>",
    };
    for (const std::string &xml : docs) {
        EXPECT_EQ(dump(xml), oracleDump(xml)) << xml;
    }
}

TEST(ZooxOracleTest, CorpusXFAPacketsMatchExpat) {
    VARN_REQUIRE_CORPUS();
    REQUIRE_ORACLE();
    std::vector<varntest::CorpusXFA> packets = varntest::corpusXFAPackets();
    ASSERT_EQ(packets.size(), 3u);
    for (const varntest::CorpusXFA &x : packets) {
        ASSERT_FALSE(x.packets.empty()) << x.file;
        std::string ours = dump(x.packets);
        // Guards the comparison below: two empty or nearly empty dumps would be equal without
        // proving anything.
        EXPECT_GT(ours.size(), 1000u) << x.file;
        EXPECT_EQ(ours, oracleDump(x.packets)) << x.file;
    }
}

//------------------------------------------------------------------------
// Declarations, references, attributes
//------------------------------------------------------------------------

TEST(ZooxTest, NoRootElementGivesNull) {
    // Comments, instructions, a declaration or bare text do not make a document by themselves;
    // without an element the whole load yields null.
    for (const char *xml : {"", "   ", "\xef\xbb\xbf <!-- only a comment -->", "just text",
                            "<?xml version='1.0'?><?pi x?>"}) {
        EXPECT_EQ(load(xml), nullptr) << xml;
    }
}

TEST(ZooxTest, DeclarationWithOnlyAnEncoding) {
    // The declaration is recognised after a byte order mark. The missing version reads as "1.0"
    // and the missing standalone as false.
    auto doc = load("\xef\xbb\xbf<?xml encoding='latin1'?><a>x</a>");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->getXMLDecl(), nullptr);
    EXPECT_EQ(str(doc->getXMLDecl()->getVersion()), "1.0");
    EXPECT_EQ(str(doc->getXMLDecl()->getEncoding()), "latin1");
    EXPECT_FALSE(doc->getXMLDecl()->getStandalone());
    ZxElement *a = doc->getRoot();
    EXPECT_EQ(str(a->getType()), "a");
    ASSERT_NE(a->getFirstChild(), nullptr);
    EXPECT_EQ(a->getFirstChild(), a->getLastChild());
    // Ordinary text reports isParsed as true, which tells it apart from the content of a CDATA
    // section.
    EXPECT_TRUE(((ZxCharData *)a->getFirstChild())->isParsed());
    EXPECT_EQ(textOf(a->getFirstChild()), "x");
}

TEST(ZooxTest, StandaloneAndVersion) {
    auto doc = load("<?xml version=\"1.1\" standalone=\"yes\" ?><a/>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(str(doc->getXMLDecl()->getVersion()), "1.1");
    // Unlike the version, a missing encoding has no default and stays null.
    EXPECT_EQ(doc->getXMLDecl()->getEncoding(), nullptr);
    EXPECT_TRUE(doc->getXMLDecl()->getStandalone());
}

TEST(ZooxTest, ProcessingInstructionNamedLikeTheDeclaration) {
    // A target that merely starts with "xml" is an instruction; the document
    // after it is still read.
    auto doc = load("<?xml-stylesheet href='s.css'?><a/>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getXMLDecl(), nullptr);
    ASSERT_TRUE(doc->getFirstChild()->isPI());
    EXPECT_EQ(str(((ZxPI *)doc->getFirstChild())->getTarget()), "xml-stylesheet");
    // The text begins after the white space that follows the target and ends before the closing
    // "?>".
    EXPECT_EQ(str(((ZxPI *)doc->getFirstChild())->getText()), "href='s.css'");
    EXPECT_EQ(str(doc->getRoot()->getType()), "a");
}

TEST(ZooxTest, DuplicateAttributesNewestFoundBothListed) {
    auto doc = load("<a b='1' b=\"2\"/>");
    ASSERT_NE(doc, nullptr);
    ZxElement *a = doc->getRoot();
    // Lookup by name and the attribute list treat duplicates differently: findAttr gives the later
    // value, "2", while the list keeps both in document order, "1" and then "2".
    EXPECT_EQ(str(a->findAttr("b")->getValue()), "2");
    ZxAttr *first = a->getFirstAttr();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->getValue()), "1");
    ASSERT_NE(first->getNextAttr(), nullptr);
    EXPECT_EQ(str(first->getNextAttr()->getValue()), "2");
    EXPECT_EQ(first->getNextAttr()->getNextAttr(), nullptr);
    EXPECT_EQ(first->getParent(), a);
    EXPECT_EQ(a->findAttr("c"), nullptr);
}

TEST(ZooxTest, References) {
    // Each input is read once as an attribute value and once as element text, with the same result
    // expected. EF BF BD is U+FFFD, which replaces zero, surrogates (57343 is 0xDFFF), values
    // above 0x10FFFF and references without digits. Numbers too long for any integer type must end
    // there as well, not wrap round to a valid character. Unknown names and a bare ampersand stay
    // as written, and a missing semicolon is tolerated, so "&amp&lt;" gives "&<".
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"&lt;&#65;&#x42;&undeclared;", "<AB&undeclared;"},
        {"&gt;&amp;&apos;&quot;", ">&'\""},
        {"&#x4a&#x4B;", "JK"},
        {"&#x1FFFFF;", "\xef\xbf\xbd"},
        {"&#x10FFFF;", "\xf4\x8f\xbf\xbf"},
        {"&#0;&#x;&#;&#q", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdq"},
        {"&#xD800;&#57343;", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"&#99999999999999999999999999;", "\xef\xbf\xbd"},
        {"&#xFFFFFFFFFFFFFFFFFFFFFFFF41;", "\xef\xbf\xbd"},
        {"&#233;&#x20AC;", "\xc3\xa9\xe2\x82\xac"},
        {"a & b", "a & b"},
        {"&lt", "<"},
        {"&amp&lt;", "&<"},
    };
    for (const Case &c : cases) {
        auto attr = load(std::string("<a v='") + c.in + "'/>");
        ASSERT_NE(attr, nullptr) << c.in;
        EXPECT_EQ(str(attr->getRoot()->findAttr("v")->getValue()), c.out) << c.in;
        auto text = load(std::string("<a>") + c.in + "</a>");
        ASSERT_NE(text, nullptr) << c.in;
        EXPECT_EQ(textOf(text->getRoot()->getFirstChild()), c.out) << c.in;
    }
}

TEST(ZooxTest, EntitiesOfTheInternalSubsetAreNeverExpanded) {
    // One entity is internal and one external. Both references stay in the tree as literal text,
    // so neither the replacement text nor the content of the named file can appear in it.
    auto doc = load(
        "<!DOCTYPE r [<!ENTITY e \"expanded\"> <!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<r a='&e;'>&e;&x;</r>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(str(doc->getDocTypeDecl()->getName()), "r");
    EXPECT_EQ(str(doc->getRoot()->findAttr("a")->getValue()), "&e;");
    EXPECT_EQ(textOf(doc->getRoot()->getFirstChild()), "&e;&x;");
}

TEST(ZooxTest, DocTypeWithQuotedBracketStillFindsTheRoot) {
    // The ">" inside the system identifier and the "]>" inside the attribute default are both
    // quoted, so neither may end the declaration. If one did, the rest of the declaration would be
    // read as content before the root.
    auto doc =
        load("<!DOCTYPE top SYSTEM 'a>b.dtd' [ <!ATTLIST top x CDATA \"]>\"> ]>\n<top>in</top>");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->getDocTypeDecl(), nullptr);
    EXPECT_EQ(str(doc->getDocTypeDecl()->getName()), "top");
    EXPECT_EQ(str(doc->getRoot()->getType()), "top");
    EXPECT_EQ(textOf(doc->getRoot()->getFirstChild()), "in");
}

//------------------------------------------------------------------------
// Content
//------------------------------------------------------------------------

TEST(ZooxTest, WhiteSpaceRunsAreKept) {
    auto doc = load("<a>\n <b/>\n</a>");
    ASSERT_NE(doc, nullptr);
    ZxNode *c = doc->getRoot()->getFirstChild();
    ASSERT_NE(c, nullptr);
    // White space between tags makes character data nodes of its own, so the children of a are
    // text, b, text and not just b.
    EXPECT_EQ(textOf(c), "\n ");
    ASSERT_NE(c->getNextChild(), nullptr);
    EXPECT_TRUE(c->getNextChild()->isElement("b"));
    EXPECT_EQ(textOf(c->getNextChild()->getNextChild()), "\n");
    EXPECT_EQ(c->getNextChild()->getNextChild(), doc->getRoot()->getLastChild());
}

TEST(ZooxTest, CDataSection) {
    auto doc = load("<a><![CDATA[x<y]]></a>");
    ASSERT_NE(doc, nullptr);
    ZxNode *c = doc->getRoot()->getFirstChild();
    ASSERT_TRUE(c && c->isCharData());
    // The "<" in the section is data, not markup, and the false isParsed records that this text
    // came from a CDATA section.
    EXPECT_FALSE(((ZxCharData *)c)->isParsed());
    EXPECT_EQ(textOf(c), "x<y");
    EXPECT_EQ(c->getNextChild(), nullptr);
}

TEST(ZooxTest, UnclosedElementReadsToTheEnd) {
    // The end tag names a while b is open, so it closes nothing. Its "<" becomes an element with
    // an empty type and "/a>more" the text after it, both of them children of b. So b holds three
    // children and remains the only child of a.
    auto doc = load("<a><b>text</a>more");
    ASSERT_NE(doc, nullptr);
    ZxNode *b = doc->getRoot()->getFirstChild();
    ASSERT_TRUE(b && b->isElement("b"));
    EXPECT_EQ(b->getNextChild(), nullptr);
    ZxNode *t = b->getFirstChild();
    EXPECT_EQ(textOf(t), "text");
    ZxNode *stray = t->getNextChild();
    ASSERT_TRUE(stray && stray->isElement(""));
    EXPECT_EQ(textOf(stray->getNextChild()), "/a>more");
}

TEST(ZooxTest, UnterminatedMarkupTakesTheRest) {
    struct Case {
        const char *xml;
        const char *text;  // of the root's last child
    } cases[] = {
        {"<a><![CDATA[open", "open"},
        {"<a><?pi open", "(not text)"},
        {"<a x='open", "(no child)"},
    };
    for (const Case &c : cases) {
        // An open CDATA section keeps the remaining input as its text, an open instruction becomes
        // a PI node, and an open attribute value swallows the rest so that the element has no
        // child at all.
        auto doc = load(c.xml);
        ASSERT_NE(doc, nullptr) << c.xml;
        ZxNode *last = doc->getRoot()->getLastChild();
        EXPECT_EQ(last ? textOf(last) : "(no child)", c.text) << c.xml;
    }
    auto pi = load("<a><?pi open");
    ASSERT_TRUE(pi->getRoot()->getLastChild()->isPI());
    EXPECT_EQ(str(((ZxPI *)pi->getRoot()->getLastChild())->getText()), "open");
    EXPECT_EQ(str(load("<a x='open")->getRoot()->findAttr("x")->getValue()), "open");
    // An unterminated comment ends the parse.
    auto comment = load("<a>x<!-- open<b/>");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(textOf(comment->getRoot()->getLastChild()), "x");
}

TEST(ZooxTest, MalformedAttributesEndTheList) {
    // The three lists break on a name without "=", a value without quotes and a value without a
    // name. In each case the x read before the break is kept and nothing follows it.
    for (const char *xml : {"<a x='1' y>t</a>", "<a x='1' y=2>t</a>", "<a x='1' ='3'>t</a>"}) {
        auto doc = load(xml);
        ASSERT_NE(doc, nullptr) << xml;
        ZxElement *a = doc->getRoot();
        EXPECT_EQ(str(a->findAttr("x")->getValue()), "1") << xml;
        EXPECT_EQ(a->getFirstAttr()->getNextAttr(), nullptr) << xml;
    }
}

TEST(ZooxTest, EveryTruncationMakesProgress) {
    // Each prefix of these documents parses without hanging, and the tree
    // never holds more nodes than the prefix has bytes.
    const std::vector<std::string> docs = {
        "\xef\xbb\xbf<?xml version='1.0' encoding=\"UTF-8\" standalone='yes'?>\n"
        "<!DOCTYPE r SYSTEM \"x]\" [<!ENTITY e 'v'> ]><!--c--><?p t?>\n"
        "<r a='&lt;&#65;&#x42;&x;' b=\"2\" b='3'><![CDATA[c<d]]>t&amp;u<e/><f>g</f></r  >\n"
        "<!--after--><?q?>",
        "<a><b><c>&#1114111;&#1114112;&#xd800;</c></a></b><</><<<&&&;;</",
        "<a x='1' y z=\"2\" w=3/><a/></b></ a>",
    };
    for (const std::string &xml : docs) {
        for (size_t n = 0; n <= xml.size(); ++n) {
            // The length passed is the prefix's while the buffer goes on behind it, so a parser
            // reading past its given length would see bytes that do not belong to the prefix.
            std::unique_ptr<ZxDoc> doc(ZxDoc::loadMem(xml.data(), (unsigned int)n));
            // Null is a valid outcome for a prefix that ends before the root element starts, the
            // empty one included.
            if (!doc) {
                continue;
            }
            int nodes = 0;
            // Visits every node below the document in document order, without recursion. The climb
            // yields null when the parent is the document, which ends the loop after the last
            // top-level node.
            for (ZxNode *node = doc->getFirstChild(); node;) {
                ++nodes;
                if (node->getFirstChild()) {
                    node = node->getFirstChild();
                    continue;
                }
                while (node && !node->getNextChild()) {
                    node = node->getParent() == doc.get() ? nullptr : node->getParent();
                }
                node = node ? node->getNextChild() : nullptr;
            }
            // Each node must have used up at least one byte of input; a parser that added nodes
            // without advancing would break this bound.
            EXPECT_LE(nodes, (int)n) << n;
        }
    }
}

//------------------------------------------------------------------------
// Hostile input: bounded depth and work
//------------------------------------------------------------------------

std::string repeated(const std::string &s, int n) {
    std::string out;
    // Reserving first avoids repeated growth for the large inputs built here. n must not be
    // negative, as the product is computed as an unsigned size.
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST(ZooxHostileTest, DeepNestingIsCutAndKeptAsText) {
    const int n = 100000;
    std::string xml = repeated("<a>", n) + "x" + repeated("</a>", n);
    auto doc = load(xml);
    ASSERT_NE(doc, nullptr);
    // Elements down to the limit; the rest is character data of the deepest.
    EXPECT_EQ(countNodes(doc->getRoot()), ZxDoc::maxDepth);
    ZxNode *deepest = doc->getRoot()->findFirstElement("a");
    // The search above returns the root itself, as it starts with the node it is called on. From
    // there the loop follows first children down to the last one that is an element.
    while (deepest->getFirstChild() && deepest->getFirstChild()->isElement()) {
        deepest = deepest->getFirstChild();
    }
    ZxNode *text = deepest->getFirstChild();
    ASSERT_TRUE(text && text->isCharData());
    // The start tags beyond the limit survive literally, followed by the x. The text stops at the
    // first end tag, which closes the deepest element.
    EXPECT_EQ(textOf(text), repeated("<a>", n - ZxDoc::maxDepth) + "x");
    EXPECT_EQ(text->getNextChild(), nullptr);
}

TEST(ZooxHostileTest, UnclosedDeepNestingAndStrayMarkup) {
    // The units give nesting that is never closed, the same with attributes and comments in
    // between, a stray "<" after each start tag, and end tags without a name. The check is that
    // loading and freeing each tree comes to an end with a root found.
    for (const std::string &unit : {std::string("<a>"), std::string("<a x='1'><!--c-->"),
                                    std::string("<a><"), std::string("</")}) {
        std::string xml = "<r>" + repeated(unit, 200000);
        auto doc = load(xml);
        ASSERT_NE(doc, nullptr) << unit;
    }
}

TEST(ZooxHostileTest, ManySiblings) {
    // With a million siblings, an append that walked the list to its end would need about 5 *
    // 10^11 steps, so this test finishes in reasonable time only if appending is cheap.
    const int n = 1000000;
    auto doc = load("<r>" + repeated("<a/>", n) + "</r>");
    ASSERT_NE(doc, nullptr);
    GList *all = doc->getRoot()->findAllChildElements("a");
    EXPECT_EQ(all->getLength(), n);
    delete all;
    EXPECT_EQ(doc->getRoot()->getLastChild()->getNextChild(), nullptr);
}

TEST(ZooxHostileTest, HugeReferences) {
    // Over a million digits in each reference. The decimal one in the attribute and the
    // hexadecimal one in the text must both become a single U+FFFD. The last "&" has no "#", so it
    // begins no numeric reference and its digits stay as text.
    std::string digits(1 << 20, '9');
    auto doc =
        load("<a v='&#" + digits + ";'>&#x" + std::string(1 << 20, 'F') + ";&" + digits + "</a>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(str(doc->getRoot()->findAttr("v")->getValue()), "\xef\xbf\xbd");
    EXPECT_EQ(textOf(doc->getRoot()->getFirstChild()), "\xef\xbf\xbd&" + digits);
}

TEST(ZooxHostileTest, HandBuiltDeepTreeIsFreedWithoutRecursion) {
    // Far deeper than any stack allows for a recursive destructor.
    ZxDoc *doc = new ZxDoc();
    ZxNode *parent = doc;
    // Each new element becomes the child of the one before, giving a single chain two million deep
    // that no parser limit applies to.
    for (int i = 0; i < 2000000; ++i) {
        ZxElement *e = new ZxElement(new GString("a"));
        parent->appendChild(e);
        parent = e;
    }
    EXPECT_EQ(doc->getRoot(), doc->getFirstChild());
    // There is no b, so this search has to go through the whole chain before it gives up, and must
    // do so without recursing.
    EXPECT_NE(doc->findFirstElement("b"), doc->getRoot());
    std::string out;
    EXPECT_TRUE(doc->getRoot()->write(
        [](void *s, const char *text, int len) {
            ((std::string *)s)->append(text, len);
            return true;
        },
        &out));
    // The innermost element is written as "<a/>", 4 bytes, and the other 1999999 as "<a>" and
    // "</a>", 7 bytes each: 13999997 in all. Writing from the root element adds no line end,
    // unlike writing the document.
    EXPECT_EQ(out.size(), 2000000u * 3 + 1999999u * 4 + 1);
    delete doc;
}

//------------------------------------------------------------------------
// Searching and editing
//------------------------------------------------------------------------

TEST(ZooxTest, Searches) {
    auto doc = load("<r><a i='1'><b/><a i='2'/></a><c><a i='3'/></c></r>");
    ASSERT_NE(doc, nullptr);
    ZxElement *r = doc->getRoot();
    EXPECT_EQ(doc->findFirstElement("r"), r);
    ZxNode *a1 = r->findFirstElement("a");
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(str(((ZxElement *)a1)->findAttr("i")->getValue()), "1");
    // A search starts with the node it is called on, so an a finds itself before the a nested
    // inside it.
    EXPECT_EQ(a1->findFirstElement("a"), a1);
    GList *all = doc->findAllElements("a");
    ASSERT_EQ(all->getLength(), 3);
    for (int i = 0; i < 3; ++i) {
        // The results come in document order, with the nested a (2) between the two outer ones.
        EXPECT_EQ(str(((ZxElement *)all->get(i))->findAttr("i")->getValue()),
                  std::to_string(i + 1));
    }
    // This overload adds to the list it is given, so the one c makes four entries. The caller
    // still owns the list.
    r->findAllElements("c", all);
    EXPECT_EQ(all->getLength(), 4);
    delete all;
    // Looks at direct children and not deeper: the nested a elements are left out, and b, a
    // grandchild of r, is not found below.
    GList *children = r->findAllChildElements("a");
    EXPECT_EQ(children->getLength(), 1);
    delete children;
    EXPECT_EQ(r->findFirstChildElement("c"), a1->getNextChild());
    EXPECT_EQ(r->findFirstChildElement("b"), nullptr);
}

TEST(ZooxTest, Editing) {
    ZxElement parent(new GString("p"));
    ZxElement *x = new ZxElement(new GString("x"));
    ZxElement *y = new ZxElement(new GString("y"));
    ZxElement *z = new ZxElement(new GString("z"));
    parent.appendChild(y);
    // A null predecessor means the front of the list, so x lands before y.
    parent.insertChildAfter(x, nullptr);
    parent.insertChildAfter(z, y);
    EXPECT_EQ(parent.getFirstChild(), x);
    EXPECT_EQ(x->getNextChild(), y);
    EXPECT_EQ(y->getNextChild(), z);
    EXPECT_EQ(parent.getLastChild(), z);
    // Already placed, or after a stranger: nothing happens.
    parent.appendChild(x);
    ZxElement stranger(new GString("s"));
    ZxElement *w = new ZxElement(new GString("w"));
    parent.insertChildAfter(w, &stranger);
    // The refused insertion leaves w without a parent, so the test still owns it and deletes it at
    // the end.
    EXPECT_EQ(w->getParent(), nullptr);
    // A node cannot become its own descendant.
    parent.getFirstChild()->appendChild(&parent);
    EXPECT_EQ(parent.getParent(), nullptr);
    // deleteChild takes the node out and returns it without freeing it; ownership passes to the
    // caller. A second call with the same node returns null, as it is no longer a child.
    EXPECT_EQ(parent.deleteChild(z), z);
    EXPECT_EQ(parent.getLastChild(), y);
    EXPECT_EQ(z->getParent(), nullptr);
    EXPECT_EQ(parent.deleteChild(z), nullptr);
    EXPECT_EQ(parent.deleteChild(x), x);
    EXPECT_EQ(parent.getFirstChild(), y);
    // Removing the last remaining child has to clear both the first and the last pointer.
    EXPECT_EQ(parent.deleteChild(y), y);
    EXPECT_EQ(parent.getFirstChild(), nullptr);
    EXPECT_EQ(parent.getLastChild(), nullptr);
    delete w;
    delete x;
    delete y;
    delete z;

    auto doc = load("<a/>");
    // The document stays usable without its root, and the detached element must be deleted
    // separately.
    ZxNode *root = doc->deleteChild(doc->getRoot());
    EXPECT_EQ(doc->getRoot(), nullptr);
    delete root;
}

//------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------

bool appendTo(void *stream, const char *text, int len) {
    ((std::string *)stream)->append(text, len);
    // True tells the writer to go on; false would make it stop and report failure.
    return true;
}

TEST(ZooxTest, WriterForms) {
    auto doc = load(
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><!DOCTYPE r [<!ENTITY e 'v'>]>"
        "<!--c--><r a='&lt;&amp;&gt;&quot;&apos;' b='2'>x&lt;&amp;&gt;\"<![CDATA[<y>]]>"
        "<?p t?><e/></r>");
    ASSERT_NE(doc, nullptr);
    std::string out;
    EXPECT_TRUE(doc->write(&appendTo, &out));
    // The internal subset is not written, values are put in double quotes with only the double
    // quote escaped, and a quote in text stays plain. Each top-level node ends with a line feed.
    EXPECT_EQ(out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<!DOCTYPE r>\n"
              "<!--c-->\n"
              "<r a=\"&lt;&amp;&gt;&quot;'\" b=\"2\">x&lt;&amp;&gt;\"<![CDATA[<y>]]><?p t?>"
              "<e/></r>\n");
    // What it writes reads back to the same tree.
    auto again = load(out);
    ASSERT_NE(again, nullptr);
    std::string out2;
    again->write(&appendTo, &out2);
    // The second output is compared with the first and not with the input, because writing already
    // changed the quoting and dropped the subset.
    EXPECT_EQ(out2, out);
}

TEST(ZooxTest, WriterStopsAtTheFirstRefusal) {
    auto doc = load("<r><a/><b/><c/></r>");
    int calls = 0;
    // Returns true on the first call (1 < 2) and false on the second. A writer that ignored the
    // refusal would call again and push the count beyond 2.
    auto refuseSecond = [](void *stream, const char *, int) { return ++*(int *)stream < 2; };
    EXPECT_FALSE(doc->write(refuseSecond, &calls));
    EXPECT_EQ(calls, 2);
}

TEST(ZooxTest, FileRoundTrip) {
    // Already in the writer's own form, with double quotes and a closing line feed, so the file
    // written can be compared byte for byte.
    std::string xml = "<a b=\"c\">d</a>\n";
    varntest::TempFile in(xml, ".xml");
    std::unique_ptr<ZxDoc> doc(ZxDoc::loadFile(in.path.c_str()));
    ASSERT_NE(doc, nullptr);
    varntest::TempFile out("", ".xml");
    EXPECT_TRUE(doc->writeFile(out.path.c_str()));
    std::string written;
    ASSERT_TRUE(varntest::readFile(out.path, &written));
    EXPECT_EQ(written, xml);
    varntest::TempFile empty("", ".xml");
    // An empty file and one that cannot be opened both give null, and an output path that cannot
    // be created makes writeFile return false.
    EXPECT_EQ(ZxDoc::loadFile(empty.path.c_str()), nullptr);
    EXPECT_EQ(ZxDoc::loadFile("/nonexistent/dir/x.xml"), nullptr);
    EXPECT_FALSE(doc->writeFile("/nonexistent/dir/x.xml"));
}

}  // namespace
