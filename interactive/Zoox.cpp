/*
 * Parses XML text held in memory into a tree of nodes, lets the tree be searched and edited, and
 * writes it out again as text. Parsing is one forward pass: the parse functions share the cursor
 * parsePos, bounded by parseEnd, and each picks up where the one before left it. A new node is
 * handed to its parent with addChild, and from then on the parent deletes it. Reading is lenient:
 * unclosed constructs and unknown entities do not fail the parse, which succeeds once there is a
 * root element. Parsing recurses up to maxDepth, while searching, deleting and writing follow the
 * node links without recursion.
 */
#include "interactive/Zoox.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/GHash.h"
#include "base/GList.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"

namespace {

bool isXMLSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes from 0x80 up are accepted, so names in UTF-8 pass without being decoded. The parameter is
// unsigned because a signed char would make those bytes negative and fail the test.
bool isNameStartChar(unsigned char c) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

bool isNameChar(unsigned char c) {
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// The -1 for anything but a hex digit is what ends the digit loop in parseReference.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Character references name Unicode scalar values only: NUL, surrogates and
// anything past U+10FFFF become the replacement character.
const unsigned int replacementChar = 0xfffd;
const unsigned int maxCodePoint = 0x10ffff;

unsigned int scalarValueOf(unsigned int u) {
    if (u == 0 || (u >= 0xd800 && u <= 0xdfff) || u > maxCodePoint) {
        return replacementChar;
    }
    return u;
}

// Expects a value that has been through scalarValueOf, so the last branch needs no upper limit.
// U+00E9, for example, takes two bytes: 0xc0 | 3 gives 0xc3, and 0x80 | 0x29 gives 0xa9.
void appendUTF8(GString *s, unsigned int u) {
    if (u < 0x80) {
        s->append((char)u);
    } else if (u < 0x800) {
        s->append((char)(0xc0 | (u >> 6)));
        s->append((char)(0x80 | (u & 0x3f)));
    } else if (u < 0x10000) {
        s->append((char)(0xe0 | (u >> 12)));
        s->append((char)(0x80 | ((u >> 6) & 0x3f)));
        s->append((char)(0x80 | (u & 0x3f)));
    } else {
        s->append((char)(0xf0 | (u >> 18)));
        s->append((char)(0x80 | ((u >> 12) & 0x3f)));
        s->append((char)(0x80 | ((u >> 6) & 0x3f)));
        s->append((char)(0x80 | (u & 0x3f)));
    }
}

// The first occurrence of marker in [from, end), or null.
const char *findIn(const char *from, const char *end, const char *marker) {
    size_t n = strlen(marker);
    // The order test comes first: a negative difference cast to size_t would look like a huge
    // length.
    if (from >= end || (size_t)(end - from) < n) {
        return nullptr;
    }
    return (const char *)memmem(from, end - from, marker, n);
}

// The next node of a depth-first walk of the subtree under top, or null.
ZxNode *nextInSubtree(ZxNode *node, ZxNode *top) {
    if (node->getFirstChild()) {
        return node->getFirstChild();
    }
    // With no children to enter, climb until some ancestor has a next sibling. Stopping at top
    // keeps the walk from leaking into the siblings of top itself.
    while (node != top) {
        if (node->getNextChild()) {
            return node->getNextChild();
        }
        node = node->getParent();
    }
    return nullptr;
}

// Appends s with the markup characters written as references; quotes too
// for attribute values.
void appendEscaped(GString *out, GString *s, bool escapeQuote) {
    const char *p = s->getChars();
    int n = s->getLength();
    int runStart = 0;
    for (int i = 0; i < n; ++i) {
        const char *ref = nullptr;
        switch (p[i]) {
            case '<':
                ref = "&lt;";
                break;
            case '>':
                ref = "&gt;";
                break;
            case '&':
                ref = "&amp;";
                break;
            case '"':
                ref = escapeQuote ? "&quot;" : nullptr;
                break;
            default:
                break;
        }
        // Ordinary characters are copied in runs, flushed only when a reference must be written.
        // For "a<b" the run "a" goes out at i = 1, then the reference, and runStart becomes 2,
        // which leaves "b" for the append after the loop.
        if (ref) {
            out->append(p + runStart, i - runStart);
            out->append(ref);
            runStart = i + 1;
        }
    }
    out->append(p + runStart, n - runStart);
}

bool writeString(ZxWriteFunc writeFunc, void *stream, GString *s) {
    return (*writeFunc)(stream, s->getChars(), s->getLength());
}

// The ZxWriteFunc for a FILE: a short write counts as failure.
bool writeToFileFunc(void *stream, const char *text, int len) {
    return (int)fwrite(text, 1, len, (FILE *)stream) == len;
}

}  // namespace

//------------------------------------------------------------------------
// ZxNode
//------------------------------------------------------------------------

ZxNode::ZxNode() : next(nullptr), parent(nullptr), firstChild(nullptr), lastChild(nullptr) {}

// Deletes the whole subtree but does not unlink this node from its own parent, so a node that sits
// in a tree has to be taken out with deleteChild first.
ZxNode::~ZxNode() {
    // Each child's own children are spliced into the pending chain before it
    // is deleted, so no destructor ever finds children: no recursion, and
    // every node is visited once.
    ZxNode *pending = firstChild;
    firstChild = lastChild = nullptr;
    while (pending) {
        ZxNode *node = pending;
        if (node->firstChild) {
            // The children go in front of the node's remaining siblings. If A holds B and C and is
            // followed by D, the chain after A is B, C, D.
            node->lastChild->next = node->next;
            pending = node->firstChild;
            node->firstChild = node->lastChild = nullptr;
        } else {
            pending = node->next;
        }
        delete node;
    }
}

// The walk begins at this node, so the node itself can be the result; otherwise it is the first
// match in document order.
ZxNode *ZxNode::findFirstElement(const char *type) {
    for (ZxNode *node = this; node; node = nextInSubtree(node, this)) {
        if (node->isElement(type)) {
            return node;
        }
    }
    return nullptr;
}

// Looks at direct children only, unlike findFirstElement.
ZxElement *ZxNode::findFirstChildElement(const char *type) {
    for (ZxNode *child = firstChild; child; child = child->next) {
        if (child->isElement(type)) {
            return (ZxElement *)child;
        }
    }
    return nullptr;
}

// The list is new and belongs to the caller, while the nodes in it still belong to the tree.
// Without a match it is empty, not null.
GList *ZxNode::findAllElements(const char *type) {
    GList *results = new GList();
    findAllElements(type, results);
    return results;
}

// Appends without clearing the list, so the results of several calls can be gathered in one.
void ZxNode::findAllElements(const char *type, GList *results) {
    for (ZxNode *node = this; node; node = nextInSubtree(node, this)) {
        if (node->isElement(type)) {
            results->append(node);
        }
    }
}

GList *ZxNode::findAllChildElements(const char *type) {
    GList *results = new GList();
    for (ZxNode *child = firstChild; child; child = child->next) {
        if (child->isElement(type)) {
            results->append(child);
        }
    }
    return results;
}

// Links without any check and overwrites the node's parent and next, so it suits freshly made
// nodes, as in the parser. Nodes from elsewhere go through appendChild.
void ZxNode::addChild(ZxNode *node) {
    if (lastChild) {
        lastChild->next = node;
    } else {
        firstChild = node;
    }
    lastChild = node;
    node->parent = this;
    node->next = nullptr;
}

bool ZxNode::canAdopt(ZxNode *node) {
    // A node that is still linked somewhere is refused: with two parents it would be deleted
    // twice, and changing its next would break the chain it came from.
    if (!node || node->parent || node->next || node == this) {
        return false;
    }
    // A node that holds this one would become its own descendant; a node
    // without children holds nothing, which keeps building a tree linear.
    for (ZxNode *anc = node->firstChild ? this : nullptr; anc; anc = anc->parent) {
        if (anc == node) {
            return false;
        }
    }
    return true;
}

// If the node is refused nothing changes and the caller still owns it. Its parent pointer tells
// whether it was taken.
void ZxNode::appendChild(ZxNode *node) {
    if (canAdopt(node)) {
        addChild(node);
    }
}

// A null after puts the node in front of all children. An after that is not a child of this node
// is refused, and the caller keeps the node.
void ZxNode::insertChildAfter(ZxNode *node, ZxNode *after) {
    if (!canAdopt(node) || (after && after->parent != this)) {
        return;
    }
    if (after) {
        node->next = after->next;
        after->next = node;
        // lastChild has to follow, because addChild links the next node behind it.
        if (lastChild == after) {
            lastChild = node;
        }
    } else {
        node->next = firstChild;
        firstChild = node;
        if (!lastChild) {
            lastChild = node;
        }
    }
    node->parent = this;
}

// Despite the name, the node is only unlinked: it is returned with its subtree intact, and the
// caller then owns it. Null means it was not a direct child.
ZxNode *ZxNode::deleteChild(ZxNode *node) {
    ZxNode *prev = nullptr;
    ZxNode *child = firstChild;
    while (child && child != node) {
        prev = child;
        child = child->next;
    }
    if (!child) {
        return nullptr;
    }
    if (prev) {
        prev->next = child->next;
    } else {
        firstChild = child->next;
    }
    // When the only child is removed, prev is null, so firstChild and lastChild both end up null.
    if (lastChild == child) {
        lastChild = prev;
    }
    child->next = nullptr;
    child->parent = nullptr;
    // Lets ZxDoc drop a pointer it holds to this node before the caller can delete it.
    childRemoved(child);
    return child;
}

//------------------------------------------------------------------------
// ZxDoc
//------------------------------------------------------------------------

ZxDoc::ZxDoc()
    : xmlDecl(nullptr), docTypeDecl(nullptr), root(nullptr), parsePos(nullptr), parseEnd(nullptr) {}

ZxDoc::~ZxDoc() {}

ZxDoc *ZxDoc::loadMem(const char *data, unsigned int dataLen) {
    ZxDoc *doc = new ZxDoc();
    if (!doc->parse(data, dataLen)) {
        delete doc;
        return nullptr;
    }
    return doc;
}

ZxDoc *ZxDoc::loadFile(const char *fileName) {
    int size = 0;
    // The smart pointer frees the buffer with gfree on every way out. By then parse() has cleared
    // its own pointers into it.
    std::unique_ptr<char, void (*)(void *)> buf(readWholeFile(fileName, &size), gfree);
    if (!buf || size == 0) {
        return nullptr;
    }
    return loadMem(buf.get(), (unsigned int)size);
}

// The first declaration, document type and element are remembered for direct access. A later one
// of the same kind is still linked as a child but does not replace the pointer.
void ZxDoc::addChild(ZxNode *node) {
    if (node->isXMLDecl() && !xmlDecl) {
        xmlDecl = (ZxXMLDecl *)node;
    } else if (node->isDocTypeDecl() && !docTypeDecl) {
        docTypeDecl = (ZxDocTypeDecl *)node;
    } else if (node->isElement() && !root) {
        root = (ZxElement *)node;
    }
    ZxNode::addChild(node);
}

// Without this, the pointer would dangle once the caller deletes the removed node. The slot is
// then free for the next node of that kind that addChild sees.
void ZxDoc::childRemoved(ZxNode *node) {
    if (node == xmlDecl) {
        xmlDecl = nullptr;
    } else if (node == docTypeDecl) {
        docTypeDecl = nullptr;
    } else if (node == root) {
        root = nullptr;
    }
}

bool ZxDoc::write(ZxWriteFunc writeFunc, void *stream) {
    for (ZxNode *child = firstChild; child; child = child->getNextChild()) {
        if (!child->write(writeFunc, stream) || !(*writeFunc)(stream, "\n", 1)) {
            return false;
        }
    }
    return true;
}

bool ZxDoc::writeFile(const char *fileName) {
    // Binary mode keeps the C library from translating newlines.
    FILE *f = openFile(fileName, "wb");
    if (!f) {
        return false;
    }
    write(&writeToFileFunc, f);
    fclose(f);
    return true;
}

//------------------------------------------------------------------------
// ZxDoc: parsing
//------------------------------------------------------------------------

bool ZxDoc::parse(const char *data, unsigned int dataLen) {
    parsePos = data;
    parseEnd = data + dataLen;

    skipSpace();
    // The byte order mark is neither white space nor markup, so if it stayed, none of the matches
    // below would succeed and no root would be found.
    if (match("\xef\xbb\xbf")) {
        parsePos += 3;
    }
    skipSpace();
    // "<?xml-stylesheet ...?>" and the like are processing instructions, not
    // a declaration: taking them for one would lose the whole document.
    if (match("<?xml") && !(parseEnd - parsePos > 5 && isNameChar((unsigned char)parsePos[5]))) {
        parseXMLDecl(this);
    }
    parseMisc(this);
    if (match("<!DOCTYPE")) {
        parseDocTypeDecl(this);
    }
    parseMisc(this);
    if (match("<")) {
        parseElement(this, 1);
    }
    parseMisc(this);
    // The pointers lead into the caller's buffer, which need not outlive this call. Anything left
    // after the root and its trailing comments is ignored.
    parsePos = parseEnd = nullptr;
    return root != nullptr;
}

// Expects the cursor on the opening marker, five characters long, and the three settings in the
// order version, encoding, standalone. Each may be absent: version then becomes "1.0" and encoding
// stays null, which write() leaves out.
void ZxDoc::parseXMLDecl(ZxNode *par) {
    parsePos += 5;
    skipSpace();
    GString *version = nullptr;
    GString *encoding = nullptr;
    bool standalone = false;
    if (match("version")) {
        parsePos += 7;
        skipSpace();
        if (match("=")) {
            ++parsePos;
            skipSpace();
            version = parseQuotedString();
        }
    }
    if (!version) {
        version = new GString("1.0");
    }
    skipSpace();
    if (match("encoding")) {
        parsePos += 8;
        skipSpace();
        if (match("=")) {
            ++parsePos;
            skipSpace();
            // Kept for writing the declaration back; it has no influence on how the bytes that
            // follow are read.
            encoding = parseQuotedString();
        }
    }
    skipSpace();
    if (match("standalone")) {
        parsePos += 10;
        skipSpace();
        if (match("=")) {
            ++parsePos;
            skipSpace();
            GString *s = parseQuotedString();
            standalone = !s->cmp("yes");
            delete s;
        }
    }
    skipSpace();
    if (match("?>")) {
        parsePos += 2;
    }
    par->addChild(new ZxXMLDecl(version, encoding, standalone));
}

void ZxDoc::parseDocTypeDecl(ZxNode *par) {
    parsePos += 9;
    skipSpace();
    GString *name = parseName();
    skipSpace();
    // Only the name is kept: the internal subset is skipped, never read for
    // entity declarations.
    bool inSubset = false;
    while (parsePos < parseEnd) {
        char c = *parsePos++;
        // Quoted strings are jumped over whole, so a bracket or '>' inside one ends nothing.
        // Inside the subset a '>' is ignored as well, since it only closes an inner declaration;
        // the one that counts comes after the ']'.
        if (c == '"' || c == '\'') {
            const char *close = (const char *)memchr(parsePos, c, parseEnd - parsePos);
            parsePos = close ? close + 1 : parseEnd;
        } else if (inSubset) {
            if (c == ']') {
                inSubset = false;
            }
        } else if (c == '[') {
            inSubset = true;
        } else if (c == '>') {
            break;
        }
    }
    par->addChild(new ZxDocTypeDecl(name));
}

// Expects the cursor on '<'. The depth is that of the new element, 1 for the root, and is passed
// on so that parseContent can stop nesting at maxDepth.
void ZxDoc::parseElement(ZxNode *par, int depth) {
    ++parsePos;
    ZxElement *elem = new ZxElement(parseName());
    // Added first, so that the element is owned even if its content throws.
    par->addChild(elem);
    while (true) {
        skipSpace();
        ZxAttr *attr = parseAttr();
        if (!attr) {
            break;
        }
        elem->addAttr(attr);
    }
    // If neither ending follows, the element stays without content and the caller goes on from the
    // cursor.
    if (match("/>")) {
        parsePos += 2;
    } else if (match(">")) {
        ++parsePos;
        parseContent(elem, depth);
    }
}

// Null ends the attribute loop in parseElement. The cursor is not moved back on failure, so a name
// without a quoted value has been consumed by then.
ZxAttr *ZxDoc::parseAttr() {
    GString *name = parseName();
    if (name->getLength() > 0) {
        skipSpace();
        if (match("=")) {
            ++parsePos;
            skipSpace();
            if (parsePos < parseEnd && (*parsePos == '"' || *parsePos == '\'')) {
                char quote = *parsePos++;
                GString *value = new GString();
                parseText(value, quote);
                // parseText stops on the closing quote without taking it, or at the end of the
                // input, where there is none to skip.
                if (parsePos < parseEnd) {
                    ++parsePos;
                }
                return new ZxAttr(name, value);
            }
        }
    }
    delete name;
    return nullptr;
}

void ZxDoc::parseContent(ZxElement *par, int depth) {
    GString *type = par->getType();
    while (parsePos < parseEnd) {
        // The length is compared first so that memcmp cannot read past the end of the input.
        if (match("</") && parseEnd - parsePos - 2 >= type->getLength() &&
            !memcmp(parsePos + 2, type->getChars(), type->getLength())) {
            parsePos += 2 + type->getLength();
            skipSpace();
            if (match(">")) {
                ++parsePos;
            }
            return;
        }
        // The longer markers are tested before the plain '<', which would match them all. Each
        // branch has to move the cursor, or this loop would not end; when the input runs out, the
        // open elements simply end there.
        if (match("<?")) {
            parsePI(par);
        } else if (match("<![CDATA[")) {
            parseCDSect(par);
        } else if (match("<!--")) {
            parseComment(par);
        } else if (match("<") && depth < maxDepth) {
            parseElement(par, depth + 1);
        } else {
            parseCharData(par);
        }
    }
}

void ZxDoc::parseCharData(ZxElement *par) {
    // Character data never follows character data, except for markup kept as
    // text below the depth limit: that joins the text before it.
    ZxNode *last = par->getLastChild();
    GString *data;
    // Only parsed text is joined. A CDATA section stays a node of its own, so that it is written
    // back as one.
    bool isNew = !(last && last->isCharData() && ((ZxCharData *)last)->isParsed());
    if (isNew) {
        data = new GString();
        par->addChild(new ZxCharData(data, true));
    } else {
        data = ((ZxCharData *)last)->getData();
    }
    // Here '<' is markup below the depth limit. It must be taken by hand: parseText stops at '<'
    // at once, and parseContent would call this again forever.
    if (*parsePos == '<') {
        data->append('<');
        ++parsePos;
    }
    parseText(data, '<');
}

// Appends text up to the end character, which is left for the caller, and resolves references on
// the way. Stretches without '&' are copied in one piece.
void ZxDoc::parseText(GString *out, char end) {
    while (parsePos < parseEnd && *parsePos != end) {
        if (*parsePos == '&') {
            parseReference(out, end);
            continue;
        }
        const char *runEnd = parsePos;
        while (runEnd < parseEnd && *runEnd != end && *runEnd != '&') {
            ++runEnd;
        }
        out->append(parsePos, (int)(runEnd - parsePos));
        parsePos = runEnd;
    }
}

void ZxDoc::parseReference(GString *out, char end) {
    const char *p = parsePos + 1;
    if (p < parseEnd && *p == '#') {
        ++p;
        // The value saturates past the largest code point, so that no run of
        // digits can overflow it.
        unsigned int u = 0;
        if (p < parseEnd && *p == 'x') {
            ++p;
            for (int d; p < parseEnd && (d = hexDigitValue(*p)) >= 0; ++p) {
                // u is at most 0x10ffff here, so the next step gives at most 0x10fffff, well
                // within 32 bits. Once past the limit it stays there while the remaining digits
                // are still consumed.
                if (u <= maxCodePoint) {
                    u = u * 16 + d;
                }
            }
        } else {
            for (; p < parseEnd && *p >= '0' && *p <= '9'; ++p) {
                if (u <= maxCodePoint) {
                    u = u * 10 + (*p - '0');
                }
            }
        }
        if (p < parseEnd && *p == ';') {
            ++p;
        }
        // A reference without digits leaves u at 0 and so yields the replacement character. Hex
        // digits 41 give 4 * 16 + 1 = 65, the letter A.
        appendUTF8(out, scalarValueOf(u));
        parsePos = p;
        return;
    }
    const char *name = p;
    // The name also stops at the next '&' and at the end character, so a bare ampersand cannot
    // swallow the markup behind it. In "R&D" followed by a tag, the name is "D" and the text stays
    // "R&D".
    while (p < parseEnd && *p != ';' && *p != '&' && *p != end) {
        ++p;
    }
    int n = (int)(p - name);
    bool semicolon = p < parseEnd && *p == ';';
    static const struct {
        const char *name;
        char c;
    } predefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    bool found = false;
    for (const auto &entity : predefined) {
        // Comparing the lengths first rules out mere prefixes and keeps memcmp within the name.
        if ((int)strlen(entity.name) == n && !memcmp(name, entity.name, n)) {
            out->append(entity.c);
            found = true;
            break;
        }
    }
    // An unknown entity is kept as literal text, with its semicolon if it had one. When written
    // back, its ampersand is escaped like any other.
    if (!found) {
        out->append('&');
        out->append(name, n);
        if (semicolon) {
            out->append(';');
        }
    }
    // Without a semicolon the cursor stays on the character that ended the name, for parseText to
    // judge.
    parsePos = semicolon ? p + 1 : p;
}

// The content is taken as it stands, with no references resolved. The false flag makes write() use
// the CDATA form again. An unclosed section runs to the end of the input.
void ZxDoc::parseCDSect(ZxNode *par) {
    const char *start = parsePos + 9;
    const char *close = findIn(start, parseEnd, "]]>");
    const char *end = close ? close : parseEnd;
    par->addChild(new ZxCharData(new GString(start, (int)(end - start)), false));
    parsePos = close ? close + 3 : parseEnd;
}

// Consumes comments, processing instructions and white space between the top-level parts, and
// returns at the first thing that is none of these. The white space leaves no node.
void ZxDoc::parseMisc(ZxNode *par) {
    while (true) {
        if (match("<!--")) {
            parseComment(par);
        } else if (match("<?")) {
            parsePI(par);
        } else if (parsePos < parseEnd && isXMLSpace(*parsePos)) {
            ++parsePos;
        } else {
            break;
        }
    }
}

void ZxDoc::parseComment(ZxNode *par) {
    const char *start = parsePos + 4;
    const char *close = findIn(start, parseEnd, "-->");
    // An unclosed comment takes the rest of the input with it and leaves no node, whereas an
    // unclosed CDATA section or processing instruction keeps its text.
    if (!close) {
        parsePos = parseEnd;
        return;
    }
    par->addChild(new ZxComment(new GString(start, (int)(close - start))));
    parsePos = close + 3;
}

void ZxDoc::parsePI(ZxNode *par) {
    parsePos += 2;
    GString *target = parseName();
    skipSpace();
    const char *close = findIn(parsePos, parseEnd, "?>");
    const char *end = close ? close : parseEnd;
    GString *text = new GString(parsePos, (int)(end - parsePos));
    parsePos = close ? close + 2 : parseEnd;
    par->addChild(new ZxPI(target, text));
}

// Returns an empty string, not null, when no name starts here, and then leaves the cursor alone.
// parseAttr relies on the empty name to see that the attributes are over.
GString *ZxDoc::parseName() {
    const char *start = parsePos;
    if (parsePos < parseEnd && isNameStartChar((unsigned char)*parsePos)) {
        ++parsePos;
        while (parsePos < parseEnd && isNameChar((unsigned char)*parsePos)) {
            ++parsePos;
        }
    }
    return new GString(start, (int)(parsePos - start));
}

// Used for the XML declaration, whose values are taken raw, without resolving references. With no
// quote at the cursor the result is empty and nothing is consumed; without a closing quote it is
// the rest of the input.
GString *ZxDoc::parseQuotedString() {
    if (parsePos >= parseEnd || (*parsePos != '"' && *parsePos != '\'')) {
        return new GString();
    }
    char quote = *parsePos++;
    const char *close = (const char *)memchr(parsePos, quote, parseEnd - parsePos);
    const char *end = close ? close : parseEnd;
    GString *s = new GString(parsePos, (int)(end - parsePos));
    parsePos = close ? close + 1 : parseEnd;
    return s;
}

void ZxDoc::skipSpace() {
    while (parsePos < parseEnd && isXMLSpace(*parsePos)) {
        ++parsePos;
    }
}

// Only looks: callers advance the cursor themselves by the length of the marker.
bool ZxDoc::match(const char *s) {
    size_t n = strlen(s);
    return (size_t)(parseEnd - parsePos) >= n && !memcmp(parsePos, s, n);
}

//------------------------------------------------------------------------
// ZxXMLDecl, ZxDocTypeDecl, ZxComment, ZxPI
//------------------------------------------------------------------------

ZxXMLDecl::ZxXMLDecl(GString *versionA, GString *encodingA, bool standaloneA)
    : version(versionA), encoding(encodingA), standalone(standaloneA) {}

ZxXMLDecl::~ZxXMLDecl() {
    delete version;
    delete encoding;
}

bool ZxXMLDecl::write(ZxWriteFunc writeFunc, void *stream) {
    GString s("<?xml version=\"");
    s.append(version)->append('"');
    if (encoding) {
        s.append(" encoding=\"")->append(encoding)->append('"');
    }
    // Only "yes" is written: a declaration that said "no" is stored the same way as one that said
    // nothing.
    if (standalone) {
        s.append(" standalone=\"yes\"");
    }
    s.append("?>");
    return writeString(writeFunc, stream, &s);
}

ZxDocTypeDecl::ZxDocTypeDecl(GString *nameA) : name(nameA) {}

ZxDocTypeDecl::~ZxDocTypeDecl() {
    delete name;
}

// Writes the name alone, since parseDocTypeDecl keeps nothing else of the declaration.
bool ZxDocTypeDecl::write(ZxWriteFunc writeFunc, void *stream) {
    GString s("<!DOCTYPE ");
    s.append(name)->append('>');
    return writeString(writeFunc, stream, &s);
}

ZxComment::ZxComment(GString *textA) : text(textA) {}

ZxComment::~ZxComment() {
    delete text;
}

// The text goes out unescaped, because references are not recognised inside comments and escaping
// would alter it.
bool ZxComment::write(ZxWriteFunc writeFunc, void *stream) {
    GString s("<!--");
    s.append(text)->append("-->");
    return writeString(writeFunc, stream, &s);
}

ZxPI::ZxPI(GString *targetA, GString *textA) : target(targetA), text(textA) {}

ZxPI::~ZxPI() {
    delete target;
    delete text;
}

bool ZxPI::write(ZxWriteFunc writeFunc, void *stream) {
    GString s("<?");
    // parsePI dropped the white space between target and text, so a single space is put back
    // whatever the source had.
    s.append(target)->append(' ')->append(text)->append("?>");
    return writeString(writeFunc, stream, &s);
}

//------------------------------------------------------------------------
// ZxElement
//------------------------------------------------------------------------

ZxElement::ZxElement(GString *typeA)
    : type(typeA), attrs(nullptr), firstAttr(nullptr), lastAttr(nullptr) {}

// The chain owns the attributes, and the hash only indexes them. The hash goes first because its
// keys are the attributes' own name strings.
ZxElement::~ZxElement() {
    delete type;
    delete attrs;
    ZxAttr *attr = firstAttr;
    while (attr) {
        ZxAttr *nextAttr = attr->next;
        delete attr;
        attr = nextAttr;
    }
}

// Compares the whole name, prefix included, so "xfa:data" is not found as "data".
bool ZxElement::isElement(const char *typeA) {
    return !type->cmp(typeA);
}

ZxAttr *ZxElement::findAttr(const char *attrName) {
    return attrs ? (ZxAttr *)attrs->lookup(attrName) : nullptr;
}

// Each attribute is held twice: in the hash for findAttr, and in a chain that keeps the source
// order for writing. The hash is made with the first attribute, so elements without any carry
// none.
void ZxElement::addAttr(ZxAttr *attr) {
    if (!attrs) {
        attrs = new GHash();
    }
    attrs->add(attr->name, attr);
    if (lastAttr) {
        lastAttr->next = attr;
    } else {
        firstAttr = attr;
    }
    lastAttr = attr;
    attr->parent = this;
    attr->next = nullptr;
}

bool ZxElement::write(ZxWriteFunc writeFunc, void *stream) {
    // A walk over the subtree rather than recursion: edited trees have no
    // depth limit.  Only elements are descended into.
    ZxNode *node = this;
    while (true) {
        if (node->isElement()) {
            if (!((ZxElement *)node)->writeStartTag(writeFunc, stream)) {
                return false;
            }
            // An element without children was already closed by its start tag, so it falls through
            // to the climb and gets no end tag.
            if (node->getFirstChild()) {
                node = node->getFirstChild();
                continue;
            }
        } else if (!node->write(writeFunc, stream)) {
            return false;
        }
        // Climbs until there is a sibling to go on with, writing the end tag of each element it
        // leaves. If a holds an empty b and then text, the text has no sibling, so the climb
        // writes the end tag of a and stops. Testing for this node first keeps its own siblings
        // out of the output.
        while (true) {
            if (node == this) {
                return true;
            }
            if (node->getNextChild()) {
                node = node->getNextChild();
                break;
            }
            node = node->getParent();
            if (!((ZxElement *)node)->writeEndTag(writeFunc, stream)) {
                return false;
            }
        }
    }
}

bool ZxElement::writeStartTag(ZxWriteFunc writeFunc, void *stream) {
    GString s("<");
    s.append(type);
    for (ZxAttr *attr = firstAttr; attr; attr = attr->next) {
        s.append(' ')->append(attr->name)->append("=\"");
        // Values are always put in double quotes, whichever quote the source used, so a double
        // quote inside one must be escaped.
        appendEscaped(&s, attr->value, true);
        s.append('"');
    }
    // This choice has to agree with write(), which adds an end tag only for elements that have
    // children.
    s.append(firstChild ? ">" : "/>");
    return writeString(writeFunc, stream, &s);
}

bool ZxElement::writeEndTag(ZxWriteFunc writeFunc, void *stream) {
    GString s("</");
    s.append(type)->append('>');
    return writeString(writeFunc, stream, &s);
}

//------------------------------------------------------------------------
// ZxAttr
//------------------------------------------------------------------------

ZxAttr::ZxAttr(GString *nameA, GString *valueA)
    : name(nameA), value(valueA), parent(nullptr), next(nullptr) {}

ZxAttr::~ZxAttr() {
    delete name;
    delete value;
}

//------------------------------------------------------------------------
// ZxCharData
//------------------------------------------------------------------------

ZxCharData::ZxCharData(GString *dataA, bool parsedA) : data(dataA), parsed(parsedA) {}

ZxCharData::~ZxCharData() {
    delete data;
}

bool ZxCharData::write(ZxWriteFunc writeFunc, void *stream) {
    if (!parsed) {
        GString s("<![CDATA[");
        s.append(data)->append("]]>");
        return writeString(writeFunc, stream, &s);
    }
    GString s;
    // Parsed text had its references resolved, so the markup characters are escaped again here;
    // quotes can stay as they are outside attribute values.
    appendEscaped(&s, data, false);
    return writeString(writeFunc, stream, &s);
}
