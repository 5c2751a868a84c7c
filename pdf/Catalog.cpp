/*
 * Reads a document's root dictionary at construction and answers questions about pages, named
 * destinations, attached files, metadata and page labels. The page tree is only sized at first:
 * getPage, getPageRef and findPage expand it under pageMutex as pages are asked for, and the list
 * of attached files is built on first use under its own mutex. Several tree walks share walkTree,
 * where a map of visited object numbers and a depth limit end the walk even in a damaged file.
 * Page labels are kept as ranges of pages, and the conversions from number to label and back
 * mirror each other.
 */
#include "pdf/Catalog.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "base/GList.h"
#include "base/GMutex.h"
#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "interactive/AcroForm.h"
#include "interactive/Link.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/ObjectGuard.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/Stream.h"
#include "pdf/StreamReading.h"
#include "pdf/TextString.h"
#include "pdf/XRef.h"

namespace {

// A /Count above this is not trusted: the pages are counted instead.
const int maxTrustedPageCount = 50000;

// Kids with a /Count of 0 hold no pages; a node may list this many of them.
const int maxEmptyPageTreeKids = 1024;

// The page tree may have this many nodes per page, plus one per object: a
// sound tree has one node per page and per interior object.
const long long pageTreeNodesPerPage = 4;

// The local-file URI prefix for documents without a /URI /Base.
const char *const localFileURIPrefix = "file://localhost";

// A kid's /Count as the descent uses it: a missing, non-integer or negative
// count says one page.
int readNodeCount(Dict *dict) {
    Object obj;
    int count = 1;
    // A count of 0 is kept as it is: such a kid gets a node, but no page number falls into it.
    if (dict->lookup("Count", &obj, 0)->isInteger() && obj.getInteger() >= 0) {
        count = obj.getInteger();
    }
    obj.free();
    return count;
}

int sameRef(Ref a, Ref b) {
    return a.num == b.num && a.gen == b.gen;
}

// Whether a name-tree kid's /Limits [low high] hold name.
int limitsContain(Dict *kid, GString *name) {
    Object limits, low, high;
    int result = 0;
    // A step runs only if the one before gave the right type, so missing or malformed limits
    // exclude the name. Both bounds are inclusive: limits [b f] hold b, d and f, but not g.
    if (kid->lookup("Limits", &limits, 0)->isArray() &&
        limits.getArray()->get(0, &low, 0)->isString() &&
        limits.getArray()->get(1, &high, 0)->isString()) {
        result = name->cmp(low.getString()) >= 0 && name->cmp(high.getString()) <= 0;
    }
    high.free();
    low.free();
    limits.free();
    return result;
}

// Whether the numeral of num would pass pageLabelMaxNumberLength letters, so
// that it is written in decimal instead: hundreds, tens and units add at most
// 12 letters to the thousands.
int romanNumeralTooLong(long long num) {
    // Example: 3888 / 1000 gives three letters M, and the rest, 888, is DCCCLXXXVIII, which has
    // the full 12 letters.
    return num / 1000 > pageLabelMaxNumberLength - 12;
}

int letterLabelTooLong(long long num) {
    // Labels run from a to z and then from aa to zz: number 26 needs (26 - 1) / 26 + 1 = 1 letter,
    // and 27 needs 2. Numbers below 1 have no letter form and so are not too long.
    return num >= 1 && (num - 1) / 26 + 1 > pageLabelMaxNumberLength;
}

// Whether a label of this style shows the number in decimal: always for D;
// for the Roman and letter styles when the numeral would be too long or the
// number passes the int range.
int numberWrittenInDecimal(char style, long long number) {
    // getPageLabel narrows the number to int when this function answers 0 for a Roman or letter
    // style, so a number outside int has to come out as decimal here.
    int inRange = number >= INT_MIN && number <= INT_MAX;
    switch (style) {
        case 'D':
            return 1;
        case 'R':
        case 'r':
            return !inRange || romanNumeralTooLong(number);
        case 'A':
        case 'a':
            return !inRange || letterLabelTooLong(number);
        // A missing or unknown style shows no number: the label is its prefix alone.
        default:
            return 0;
    }
}

// Reads the decimal number u[i .. len), with an optional minus sign; false
// when it is none or has more digits than any label number needs.
int readSignedDecimal(const unsigned int *u, int i, int len, long long *n) {
    // Eighteen digits reach at most 10^18 - 1, which fits long long, so the loop below needs no
    // overflow test.
    const int maxDigits = 18;
    int neg = i < len && u[i] == '-';
    if (neg) {
        ++i;
    }
    // A lone minus sign is refused here too, as no digit is left after it.
    if (i >= len || len - i > maxDigits) {
        return 0;
    }
    long long value = 0;
    for (; i < len; ++i) {
        if (u[i] < '0' || u[i] > '9') {
            return 0;
        }
        value = value * 10 + (u[i] - '0');
    }
    *n = neg ? -value : value;
    return 1;
}

// Reads the Roman numeral u[i .. len) greedily; false when it is not one or
// its value passes INT_MAX.
class RomanParser {
  public:
    // The text is borrowed, not copied, and must outlive the parser. One case is accepted per
    // parser: MDCLXVI or mdclxvi, not a mixture.
    RomanParser(unsigned int *uA, int iA, int lenA, int uppercase)
        : u(uA), i(iA), len(lenA), value(0), overflow(0) {
        const char *src = uppercase ? "MDCLXVI" : "mdclxvi";
        for (int k = 0; k < 7; ++k) {
            letters[k] = (unsigned char)src[k];
        }
    }

    int parse(int *n) {
        // letters holds M D C L X V I: hundreds, tens and units each take
        // their one, five and ten from it, two places further down each time.
        repeat(letters[0], 1000);
        // Trace for MCMXCIV: the leading M has given 1000, round 0 takes CM for 900, round 1 takes
        // XC for 90, and round 2 finds neither IX nor V and takes IV for 4, which makes 1994. The
        // two-letter forms must be tried before repeat, which would otherwise take their first
        // letter as a plain unit.
        for (int k = 0; k < 3; ++k) {
            unsigned int one = letters[2 + 2 * k], five = letters[1 + 2 * k];
            unsigned int ten = letters[2 * k];
            int unit = k == 0 ? 100 : (k == 1 ? 10 : 1);
            if (!pair(one, ten, 9 * unit) && !single(five, 5 * unit)) {
                pair(one, five, 4 * unit);
            }
            // Units that follow a five are added here: in VIII, single has taken the 5 and this
            // adds 1 three times.
            repeat(one, unit);
        }
        if (overflow || i != len) {
            return 0;
        }
        *n = (int)value;
        return 1;
    }

  private:
    void add(long long v) {
        value += v;
        // The sum is kept in 64 bits, and repeat stops once the flag is set, so a long run of
        // letters cannot carry it much further.
        if (value > INT_MAX) {
            overflow = 1;
        }
    }
    void repeat(unsigned int c, int v) {
        while (i < len && u[i] == c && !overflow) {
            add(v);
            ++i;
        }
    }
    int single(unsigned int c, int v) {
        if (i < len && u[i] == c) {
            add(v);
            ++i;
            return 1;
        }
        return 0;
    }
    int pair(unsigned int c1, unsigned int c2, int v) {
        // Nothing is consumed unless both letters match, so a failed try leaves the position
        // unchanged for the next one.
        if (i + 1 < len && u[i] == c1 && u[i + 1] == c2) {
            add(v);
            i += 2;
            return 1;
        }
        return 0;
    }

    unsigned int *u;
    int i;
    int len;
    unsigned int letters[7];
    long long value;
    int overflow;
};

}  // namespace

//------------------------------------------------------------------------
// PageTreeNode
//------------------------------------------------------------------------

PageTreeNode::PageTreeNode(Ref refA, int countA, PageTreeNode *parentA) {
    // A new node is unexpanded: kids stays null until loadPage2 finds a Kids array behind ref. The
    // count is what the subtree claims to hold, and parent is borrowed, since a parent deletes its
    // kids.
    ref = refA;
    count = countA;
    parent = parentA;
    kids = nullptr;
    attrs = nullptr;
}

PageTreeNode::~PageTreeNode() {
    delete attrs;
    if (kids) {
        // GList holds untyped pointers, so the nodes are deleted one by one, which recurses down
        // the tree. The recursion is bounded because loadPage2 refuses to expand a node that lies
        // catalogMaxTreeDepth levels down.
        for (int i = 0; i < kids->getLength(); ++i) {
            delete (PageTreeNode *)kids->get(i);
        }
        delete kids;
    }
}

//------------------------------------------------------------------------
// EmbeddedFile
//------------------------------------------------------------------------

EmbeddedFile::EmbeddedFile(TextString *nameA, Object *streamRefA) {
    // The name is taken over and deleted with this object. The reference is copied, so the caller
    // still frees its own.
    name = nameA;
    streamRefA->copy(&streamRef);
}

EmbeddedFile::~EmbeddedFile() {
    delete name;
    streamRef.free();
}

//------------------------------------------------------------------------
// PageLabelNode
//------------------------------------------------------------------------

PageLabelNode::PageLabelNode(int firstPageA, Dict *dict) {
    Object obj;

    firstPage = firstPageA;
    // The end is not known yet: readPageLabelTree sets it once the start of the next range has
    // been read.
    lastPage = -1;
    if (dict->lookup("P", &obj, 0)->isString()) {
        prefix = new TextString(obj.getString());
    } else {
        // An empty prefix instead of null lets getPageLabel and the search by label use it without
        // a test.
        prefix = new TextString();
    }
    obj.free();
    // 0 stands for a label without a number. A style name that is not exactly one character long
    // is ignored and leaves it at 0.
    style = 0;
    if (dict->lookup("S", &obj, 0)->isName() && strlen(obj.getName()) == 1) {
        style = obj.getName()[0];
    }
    obj.free();
    // Numbering begins at 1 unless St says otherwise. Zero and negative values are kept as read.
    start = 1;
    if (dict->lookup("St", &obj, 0)->isInteger()) {
        start = obj.getInteger();
    }
    obj.free();
}

PageLabelNode::~PageLabelNode() {
    delete prefix;
}

//------------------------------------------------------------------------
// Catalog: construction
//------------------------------------------------------------------------

Catalog::Catalog(PDFDoc *docA) {
    doc = docA;
    xref = doc->getXRef();
    ok = 1;
    // The fields that releaseAll looks at get their values before readCatalog runs, so a failure
    // part-way leaves nothing undefined to release.
    pageTree = nullptr;
    pageTreeNodes = 0;
    pageTreeNodeLimit = 0;
    pages = nullptr;
    pageRefs = nullptr;
    numPages = 0;
    baseURI = nullptr;
    needsRendering = 0;
    form = nullptr;
    formLoaded = 0;
    embeddedFiles = nullptr;
    embeddedFilesRead = false;
    pthread_mutex_init(&embeddedFilesMutex, nullptr);
    pageLabels = nullptr;
    dests.initNull();
    nameTree.initNull();
    metadata.initNull();
    structTreeRoot.initNull();
    outline.initNull();
    acroForm.initNull();
    ocProperties.initNull();
    viewerPrefs.initNull();
    pthread_mutex_init(&pageMutex, nullptr);

    // A destructor does not run after a constructor throws: what the reading
    // built so far is released here when an allocation fails.
    try {
        readCatalog();
    } catch (...) {
        releaseAll();
        throw;
    }
}

void Catalog::readCatalog() {
    // A root that is no dictionary, or a page tree that cannot be set up, is reported through ok
    // rather than by an exception. The reading ends there and the remaining fields keep their null
    // values.
    Object catDict, obj;
    ObjectGuard guard(&catDict, &obj);

    xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict);
    if (!catDict.isDict()) {
        error(errSyntaxError, -1, "Catalog object is wrong type ({0:s})", catDict.getTypeName());
        catDict.free();
        ok = 0;
        return;
    }
    // The page tree comes first because the last page-label range ends at numPages.
    if (!readPageTree(&catDict)) {
        catDict.free();
        ok = 0;
        return;
    }
    Dict *cat = catDict.getDict();

    dests.free();
    cat->lookup("Dests", &dests, 0);
    nameTree.free();
    // Only the Dests entry of Names is kept. EmbeddedFiles and JavaScript are looked up again when
    // they are asked for.
    if (cat->lookup("Names", &obj, 0)->isDict()) {
        obj.getDict()->lookup("Dests", &nameTree, 0);
    } else {
        // The old value was freed above and nothing has filled it on this path, so it is reset for
        // findDest to see that there is no tree.
        nameTree.initNull();
    }
    obj.free();

    if (cat->lookup("URI", &obj, 0)->isDict()) {
        Object base;
        if (obj.getDict()->lookup("Base", &base, 0)->isString()) {
            baseURI = new GString(base.getString());
        }
        base.free();
    }
    obj.free();
    makeBaseURI();

    metadata.free();
    cat->lookup("Metadata", &metadata, 0);
    structTreeRoot.free();
    cat->lookup("StructTreeRoot", &structTreeRoot, 0);
    outline.free();
    cat->lookup("Outlines", &outline, 0);
    acroForm.free();
    // Kept as the raw entry: getForm builds the form from it on the first request.
    cat->lookup("AcroForm", &acroForm, 0);

    needsRendering = cat->lookup("NeedsRendering", &obj, 0)->isBoolean() && obj.getBoolean();
    obj.free();

    ocProperties.free();
    cat->lookup("OCProperties", &ocProperties, 0);

    // The embedded-file list is read on first use: the file attachments of
    // the pages would otherwise make opening a document read every page.

    viewerPrefs.free();
    // Stored unresolved, unlike the entries above, so code that reads viewerPrefs may meet a
    // reference.
    cat->lookupNF("ViewerPreferences", &viewerPrefs);

    // The unresolved entry is walked so that a Kids entry leading back to
    // the root is recognised as already visited.
    if (cat->lookup("PageLabels", &obj, 0)->isDict()) {
        Object root;
        cat->lookupNF("PageLabels", &root);
        readPageLabelTree(&root);
        root.free();
    }
    obj.free();

    catDict.free();
}

// Completes baseURI: an empty or missing /URI /Base becomes a local-file URI
// naming the document's directory.
void Catalog::makeBaseURI() {
    if (baseURI && baseURI->getLength() > 0) {
        return;
    }
    delete baseURI;
    baseURI = new GString(localFileURIPrefix);
    GString *fileName = doc->getFileName();
    if (!fileName) {
        baseURI->append('/');
        return;
    }
    GString *dir = grabPath(fileName->getChars());
    makePathAbsolute(dir);
    // The prefix ends in the host name, so the path has to start with a slash: /docs is appended
    // directly, while c:/docs or an empty path gets a slash first.
    if (dir->getLength() == 0 || dir->getChar(0) != '/') {
        baseURI->append('/');
    }
    baseURI->append(dir);
    delete dir;
}

Catalog::~Catalog() {
    releaseAll();
}

// Runs once per object, from the destructor or from the constructor's catch block. It destroys the
// mutexes and leaves most pointers as they are, so a second call would release the same memory
// again.
void Catalog::releaseAll() {
    delete pageTree;
    // numPages was set before pages was allocated, and the slots were cleared at once. Pages that
    // are not loaded are therefore null here, and deleting them does nothing.
    if (pages) {
        for (int i = 0; i < numPages; ++i) {
            delete pages[i];
        }
        gfree(pages);
    }
    gfree(pageRefs);
    pthread_mutex_destroy(&pageMutex);
    dests.free();
    nameTree.free();
    delete baseURI;
    metadata.free();
    structTreeRoot.free();
    outline.free();
    acroForm.free();
    delete form;
    ocProperties.free();
    freeEmbeddedFiles();
    pthread_mutex_destroy(&embeddedFilesMutex);
    if (pageLabels) {
        for (int i = 0; i < pageLabels->getLength(); ++i) {
            delete (PageLabelNode *)pageLabels->get(i);
        }
        delete pageLabels;
    }
    viewerPrefs.free();
}

//------------------------------------------------------------------------
// Catalog: shared walk helpers
//------------------------------------------------------------------------

// One byte per object number, all clear.
char *Catalog::makeVisitedMap() {
    // Object numbers start at 0, so the map needs one byte more than the highest number. The sum
    // is done in 64 bits so that the largest int does not wrap. The caller releases the map with
    // gfree.
    long long n = (long long)xref->getMaxObjNum() + 1;
    if (n < 1) {
        n = 1;
    }
    char *map = (char *)gmalloc64((uint64_t)n);
    memset(map, 0, (size_t)n);
    return map;
}

// Fetches a tree node into node unless it is a reference that is out of
// range or already marked (it is marked now); a direct object is used as it
// is.  True only for a dictionary, which the caller frees.
int Catalog::enterNode(Object *nodeRef, char *touchedObjs, Object *node) {
    if (nodeRef->isRef()) {
        int num = nodeRef->getRefNum();
        // The mark goes by object number alone, without the generation. It is set before the
        // fetch, so an object that turns out not to be a dictionary is not fetched again with the
        // same map.
        if (num < 0 || num > xref->getMaxObjNum() || touchedObjs[num]) {
            return 0;
        }
        touchedObjs[num] = 1;
        nodeRef->fetch(xref, node, 0);
    } else {
        nodeRef->copy(node);
    }
    if (!node->isDict()) {
        // Freed here, so the caller has nothing to release when the result is 0.
        node->free();
        return 0;
    }
    return 1;
}

// Visits a node before its kids, in the order of the Kids arrays, and returns the first nonzero
// answer of visit, which ends the walk. The dictionary given to visit belongs to a local object
// that is freed afterwards, so visit must not keep it. Direct nodes have no number to mark, so for
// them the depth limit alone bounds the recursion.
int Catalog::walkTree(Object *nodeRef, char *touchedObjs, int depth,
                      const std::function<int(Dict *node, int isLeaf)> &visit) {
    Object node;
    if (depth >= catalogMaxTreeDepth || !enterNode(nodeRef, touchedObjs, &node)) {
        return 0;
    }
    Object kids;
    int isLeaf = !node.getDict()->lookup("Kids", &kids, 0)->isArray();
    int stop = visit(node.getDict(), isLeaf);
    // isLeaf has to be tested before getArray, because kids holds no array in a leaf.
    for (int i = 0; !stop && !isLeaf && i < kids.getArray()->getLength(); ++i) {
        Object kid;
        // Taken unresolved, so that enterNode sees the reference and can mark it.
        kids.getArray()->getNF(i, &kid);
        stop = walkTree(&kid, touchedObjs, depth + 1, visit);
        kid.free();
    }
    kids.free();
    node.free();
    return stop;
}

//------------------------------------------------------------------------
// Catalog: page tree
//------------------------------------------------------------------------

int Catalog::readPageTree(Object *catDict) {
    Object pagesRef, pagesObj, countObj;

    // Read without resolving, because the root node must keep its own reference: loadPage2 fetches
    // nodes by object number.
    catDict->getDict()->lookupNF("Pages", &pagesRef);
    if (!pagesRef.isRef()) {
        error(errSyntaxError, -1, "Top-level pages reference is wrong type ({0:s})",
              pagesRef.getTypeName());
        pagesRef.free();
        return 0;
    }
    pagesRef.fetch(xref, &pagesObj, 0);
    if (!pagesObj.isDict()) {
        error(errSyntaxError, -1, "Top-level pages object is wrong type ({0:s})",
              pagesObj.getTypeName());
        pagesObj.free();
        pagesRef.free();
        return 0;
    }

    // A negative /Count counts as a missing one.
    if (pagesObj.getDict()->lookup("Count", &countObj, 0)->isInteger() &&
        countObj.getInteger() >= 0) {
        numPages = countObj.getInteger();
        // A count from 1 to maxTrustedPageCount is used without looking at the tree, and pages
        // promised beyond what the tree holds come out blank in loadPage2. A count of 0 or a
        // larger one is replaced by the number that walking the tree gives.
        if (numPages == 0 || numPages > maxTrustedPageCount) {
            char *touchedObjs = makeVisitedMap();
            numPages = countPageTree(&pagesRef, touchedObjs, 0);
            gfree(touchedObjs);
        }
    } else {
        // Without a usable count the document is taken to have one page.
        numPages = 1;
    }
    countObj.free();
    pagesObj.free();

    if (numPages < 0) {
        error(errSyntaxError, -1, "Invalid page count");
        numPages = 0;
        pagesRef.free();
        return 0;
    }

    pageTree = new PageTreeNode(pagesRef.getRef(), numPages, nullptr);
    pagesRef.free();
    pageTreeNodes = 1;
    // Example: 10 pages and a highest object number of 100 give 4 * 10 + 100 + 1 + 1024 = 1165
    // nodes. The sum is done in 64 bits and cut to INT_MAX, since the limit is kept as an int.
    long long nodeLimit =
        pageTreeNodesPerPage * numPages + (long long)xref->getMaxObjNum() + 1 + 1024;
    pageTreeNodeLimit = nodeLimit < INT_MAX ? (int)nodeLimit : INT_MAX;
    if (numPages > 0) {
        // Cleared before the next allocation, which may fail.
        pages = (Page **)gmallocn(numPages, sizeof(Page *));
        for (int i = 0; i < numPages; ++i) {
            pages[i] = nullptr;
        }
        pageRefs = (Ref *)gmallocn(numPages, sizeof(Ref));
        for (int i = 0; i < numPages; ++i) {
            // The pair {-1, -1} marks a page whose reference is not known, because it is not
            // loaded yet or because storeBlankPage filled its slot.
            pageRefs[i].num = -1;
            pageRefs[i].gen = -1;
        }
    }
    return 1;
}

// Counts the leaves below a node, and a node that is referenced twice counts at its first visit
// only. walkTree would not do here: it passes over objects that are no dictionaries, while an
// unreadable one has to count as a page.
int Catalog::countPageTree(Object *pagesNodeRef, char *touchedObjs, int depth) {
    Object node, kids, kid;

    if (depth >= catalogMaxTreeDepth) {
        error(errSyntaxError, -1, "Page tree is too deep");
        return 0;
    }
    if (pagesNodeRef->isRef()) {
        int num = pagesNodeRef->getRefNum();
        if (num < 0 || num > xref->getMaxObjNum()) {
            return 0;
        }
        if (touchedObjs[num]) {
            error(errSyntaxError, -1, "Loop in Pages tree");
            return 0;
        }
        touchedObjs[num] = 1;
        pagesNodeRef->fetch(xref, &node, 0);
    } else {
        pagesNodeRef->copy(&node);
    }
    if (!node.isDict()) {
        // Counted as the descent will place it (see expandPageTreeNode).
        int n = node.isNull() && pagesNodeRef->isRef() && isUnreadable(pagesNodeRef->getRef());
        node.free();
        return n;
    }
    int n = 0;
    if (!node.getDict()->lookup("Kids", &kids, 0)->isArray()) {
        n = 1;
    } else {
        for (int i = 0; i < kids.getArray()->getLength(); ++i) {
            kids.getArray()->getNF(i, &kid);
            int n2 = countPageTree(&kid, touchedObjs, depth + 1);
            kid.free();
            // Tested before adding, so n cannot overflow. The value INT_MAX also travels upwards:
            // a parent that receives it finds the same condition true and stops as well.
            if (n2 >= INT_MAX - n) {
                error(errSyntaxError, -1, "Page tree contains too many pages");
                n = INT_MAX;
                break;
            }
            n += n2;
        }
    }
    kids.free();
    node.free();
    return n;
}

// Whether the table lists an object at ref, though fetching it gave null.
int Catalog::isUnreadable(Ref ref) {
    // A compressed entry matches whatever generation was asked for. An uncompressed one must have
    // the same generation; otherwise null is simply what the reference stands for. A missing entry
    // counts as not listed.
    XRefEntry *e = xref->getEntry(ref.num);
    return e && (e->type == xrefEntryCompressed ||
                 (e->type == xrefEntryUncompressed && e->gen == ref.gen));
}

AcroForm *Catalog::getForm() {
    // The flag is tested rather than form, and it is set before the load, so a load that gives
    // null is not repeated. The catalog owns the form and deletes it in releaseAll.
    if (!formLoaded) {
        formLoaded = 1;
        form = AcroForm::load(doc, this, &acroForm);
    }
    return form;
}

// Page numbers start at 1, and a number out of range gives null. The page remains the catalog's
// property: the pointer is good until doneWithPage is called for the same number or the catalog is
// destroyed.
Page *Catalog::getPage(int n) {
    if (n < 1 || n > numPages) {
        return nullptr;
    }
    // pageMutex covers pages, pageRefs and the growing tree alike. The test and the load share one
    // lock, so two threads cannot both build the same page.
    GMutexLocker lock(&pageMutex);
    if (!pages[n - 1]) {
        loadPage(n);
    }
    return pages[n - 1];
}

Ref *Catalog::getPageRef(int n) {
    if (n < 1 || n > numPages) {
        return nullptr;
    }
    GMutexLocker lock(&pageMutex);
    // The reference is known only after the descent, so the page is loaded for it. The returned
    // pointer leads into pageRefs, which doneWithPage does not touch, and so stays good for the
    // life of the catalog.
    if (!pages[n - 1]) {
        loadPage(n);
    }
    return &pageRefs[n - 1];
}

int Catalog::findPage(int num, int gen) {
    // Placeholder pages carry {-1, -1}; no real object has that reference.
    if (num < 0) {
        return 0;
    }
    GMutexLocker lock(&pageMutex);
    // Pages are loaded on the way, so looking for a late page or an unknown reference may load the
    // whole document. If two pages share a reference, the lower number is returned.
    for (int i = 0; i < numPages; ++i) {
        if (!pages[i]) {
            loadPage(i + 1);
        }
        if (pageRefs[i].num == num && pageRefs[i].gen == gen) {
            return i + 1;
        }
    }
    return 0;
}

void Catalog::doneWithPage(int n) {
    if (n < 1 || n > numPages) {
        return;
    }
    GMutexLocker lock(&pageMutex);
    // Only the page goes. Its reference and the expanded tree stay, so a later getPage finds the
    // way down without reading the interior nodes again.
    delete pages[n - 1];
    pages[n - 1] = nullptr;
}

// The caller must hold pageMutex. On return pages[n - 1] is filled, with a placeholder if the page
// could not be read, which is why the callers use the slot without another test.
void Catalog::loadPage(int n) {
    loadPage2(n, n - 1, pageTree);
}

void Catalog::storeBlankPage(int n) {
    pages[n - 1] = new Page(doc, n);
}

// n is the final page number and stays the same on the way down, while relPage is the zero-based
// position within the subtree of node. Missing levels of the tree are read as the descent reaches
// them.
void Catalog::loadPage2(int n, int relPage, PageTreeNode *node) {
    if (relPage >= node->count) {
        error(errSyntaxError, -1, "Internal error in page tree");
        storeBlankPage(n);
        return;
    }

    // Null kids mean either a node not expanded yet or a page, and the fetched object decides
    // which. A page's node stays without kids, so its object is fetched again when the page is
    // reloaded after doneWithPage.
    if (!node->kids) {
        int depth = 0;
        // Walking up to the root gives the depth and a loop test in one go: a node with the same
        // reference as one of its ancestors would lead back into itself without end.
        for (PageTreeNode *p = node->parent; p; p = p->parent) {
            if (sameRef(p->ref, node->ref)) {
                error(errSyntaxError, -1, "Loop in Pages tree");
                storeBlankPage(n);
                return;
            }
            ++depth;
        }
        if (depth >= catalogMaxTreeDepth) {
            error(errSyntaxError, -1, "Page tree is too deep");
            storeBlankPage(n);
            return;
        }

        Object pageOrNode;
        xref->fetch(node->ref.num, node->ref.gen, &pageOrNode);
        if (!pageOrNode.isDict()) {
            error(errSyntaxError, -1, "Page tree object is wrong type ({0:s})",
                  pageOrNode.getTypeName());
            pageOrNode.free();
            storeBlankPage(n);
            return;
        }
        Dict *dict = pageOrNode.getDict();
        // The parent was expanded before the descent could reach this node, so its attrs are
        // already set and can be passed on. The local pointer owns the new attributes until the
        // node or the page takes them over.
        std::unique_ptr<PageAttrs> attrs(
            new PageAttrs(node->parent ? node->parent->attrs : nullptr, dict, xref));

        Object kids;
        if (dict->lookup("Kids", &kids, 0)->isArray()) {
            // From here on node->kids is set, possibly to an empty list, and the search below
            // continues in it.
            expandPageTreeNode(node, kids.getArray(), &attrs);
            kids.free();
        } else {
            kids.free();
            // Recorded before the page is built, so findPage still finds the reference when the
            // page proves unusable and a blank one replaces it.
            pageRefs[n - 1] = node->ref;
            Page *page = new Page(doc, n, dict, attrs.release());
            if (!page->isOk()) {
                delete page;
                page = new Page(doc, n);
            }
            pages[n - 1] = page;
            pageOrNode.free();
            return;
        }
        pageOrNode.free();
    }

    // Example: with kids of 3 and 4 pages and relPage 4, the first kid does not reach that far,
    // relPage drops to 1, and the second kid is entered with 1. A kid with a count of 0 is passed
    // over, because relPage does not fall below 0.
    for (int i = 0; i < node->kids->getLength(); ++i) {
        PageTreeNode *kid = (PageTreeNode *)node->kids->get(i);
        if (relPage < kid->count) {
            loadPage2(n, relPage, kid);
            return;
        }
        relPage -= kid->count;
    }
    // The kids hold fewer pages together than the count of the node claims.
    error(errSyntaxError, -1, "Invalid page count in page tree");
    storeBlankPage(n);
}

namespace {

// The kids of a node being expanded, deleted again unless they are handed
// over: an allocation that fails half-way leaves the node unexpanded, to be
// expanded afresh by the next descent, never with half of its kids.
class PendingKids {
  public:
    PendingKids() : list(new GList()) {}
    ~PendingKids() {
        if (list) {
            for (int i = 0; i < list->getLength(); ++i) {
                delete (PageTreeNode *)list->get(i);
            }
            delete list;
        }
    }
    PendingKids(const PendingKids &) = delete;
    PendingKids &operator=(const PendingKids &) = delete;

    void add(PageTreeNode *kid) {
        // append may fail for lack of memory. Until it has succeeded the local pointer owns the
        // kid, and afterwards the list does.
        std::unique_ptr<PageTreeNode> owned(kid);
        list->append(kid);
        owned.release();
    }
    int getLength() { return list->getLength(); }
    GList *release() {
        // The caller owns the list and its nodes from now on, and the destructor finds null and
        // deletes nothing. getLength must not be called after this.
        GList *l = list;
        list = nullptr;
        return l;
    }

  private:
    GList *list;
};

}  // namespace

// Turns node into an interior node: it keeps attrs and gets one child per
// usable Kids element.  Kids past the node's own count can never be reached
// by the descent in loadPage2, so they are not built: a node reused many
// times over in one Kids array would otherwise multiply the tree.
void Catalog::expandPageTreeNode(PageTreeNode *node, Array *kids,
                                 std::unique_ptr<PageAttrs> *attrs) {
    PendingKids kidNodes;
    // A single kid may claim up to INT_MAX pages, so the sum needs 64 bits.
    long long pagesBelow = 0;
    int emptyKids = 0;
    for (int i = 0; i < kids->getLength() && pagesBelow < node->count; ++i) {
        // The kids gathered here are not in pageTreeNodes yet, so the two numbers are added.
        // Reaching the limit keeps these kids and drops the rest, and page numbers that find no
        // kid then come out blank.
        if (pageTreeNodes + kidNodes.getLength() >= pageTreeNodeLimit) {
            error(errSyntaxError, -1, "Page tree has too many nodes");
            break;
        }
        Object kidRef, kid;
        ObjectGuard guard(&kidRef, &kid);
        kids->getNF(i, &kidRef);
        // A PageTreeNode finds its object again through its reference, so a direct kid cannot be
        // represented.
        if (!kidRef.isRef()) {
            error(errSyntaxError, -1, "Page tree reference is wrong type ({0:s})",
                  kidRef.getTypeName());
            kidRef.free();
            continue;
        }
        kidRef.fetch(xref, &kid, 0);
        if (kid.isNull() && isUnreadable(kidRef.getRef())) {
            // A kid that the file has but that could not be read (damaged,
            // or refused by a decoding limit) keeps its place as one page,
            // which comes out blank: dropping it would move every later page
            // to the wrong number.
            error(errSyntaxError, -1, "Page tree object {0:d} {1:d} R could not be read",
                  kidRef.getRefNum(), kidRef.getRefGen());
            pagesBelow += 1;
            kidNodes.add(new PageTreeNode(kidRef.getRef(), 1, node));
        } else if (!kid.isDict()) {
            error(errSyntaxError, -1, "Page tree object is wrong type ({0:s})", kid.getTypeName());
        } else {
            int kidCount = readNodeCount(kid.getDict());
            // Empty kids do not move pagesBelow, so the loop condition alone would not limit them.
            // The first 1024 are kept, and the next one ends the list.
            if (kidCount == 0 && ++emptyKids > maxEmptyPageTreeKids) {
                error(errSyntaxError, -1, "Page tree node has too many empty kids");
                kid.free();
                kidRef.free();
                break;
            }
            pagesBelow += kidCount;
            kidNodes.add(new PageTreeNode(kidRef.getRef(), kidCount, node));
        }
        kid.free();
        kidRef.free();
    }
    // The length has to be read before release, which takes the list away from kidNodes. Setting
    // kids tells loadPage2 that the node is expanded, and attrs is stored with it for the levels
    // below.
    pageTreeNodes += kidNodes.getLength();
    node->kids = kidNodes.release();
    node->attrs = attrs->release();
}

//------------------------------------------------------------------------
// Catalog: named destinations
//------------------------------------------------------------------------

LinkDest *Catalog::findDest(GString *name) {
    // The Dests dictionary is asked first, and the name tree only if that gives null. The result
    // is a new LinkDest that the caller owns, or null when the name is unknown or its destination
    // unusable.
    Object obj1;
    int found = 0;

    if (dests.isDict()) {
        dests.getDict()->lookup(name->getChars(), &obj1, 0);
        if (obj1.isNull()) {
            obj1.free();
        } else {
            found = 1;
        }
    }
    if (!found) {
        if (!nameTree.isDict()) {
            return nullptr;
        }
        if (findDestInTree(&nameTree, name, &obj1)->isNull()) {
            obj1.free();
            return nullptr;
        }
    }

    LinkDest *dest = nullptr;
    if (obj1.isArray()) {
        dest = new LinkDest(obj1.getArray());
    } else if (obj1.isDict()) {
        // The dictionary form wraps the destination array in its D entry.
        Object obj2;
        if (obj1.getDict()->lookup("D", &obj2, 0)->isArray()) {
            dest = new LinkDest(obj2.getArray());
        } else {
            error(errSyntaxWarning, -1, "Bad named destination value");
        }
        obj2.free();
    } else {
        error(errSyntaxWarning, -1, "Bad named destination value");
    }
    obj1.free();
    if (dest && !dest->isOk()) {
        delete dest;
        dest = nullptr;
    }
    return dest;
}

Object *Catalog::findDestInTree(Object *tree, GString *name, Object *obj) {
    // The references of the nodes on the way down: a kid that is one of
    // them would lead back up, so it is skipped.
    Ref path[catalogMaxTreeDepth];
    return findDestInTree2(tree, name, obj, path, 0);
}

// Goes down one kid per level and does not come back: the first usable kid whose Limits hold the
// name decides the result, found or not. The search is therefore bounded without a map of visited
// objects. obj is filled on every return, with null when there is no match.
Object *Catalog::findDestInTree2(Object *tree, GString *name, Object *obj, Ref *path, int depth) {
    Object names, kids;

    // The depth test also keeps path[depth] inside the array, which has catalogMaxTreeDepth
    // entries.
    if (!tree->isDict() || depth >= catalogMaxTreeDepth) {
        return obj->initNull();
    }

    // A Names array settles the search at this node, found or not. Kids is read only when there is
    // none.
    if (tree->getDict()->lookup("Names", &names, 0)->isArray()) {
        Array *a = names.getArray();
        int found = 0;
        // The keys must be in ascending order, because the search stops at the first one that is
        // equal or greater: looking for b among a, c and d ends at c without a result. A value
        // sits right after its key, and if the array ends at the key, get supplies a null object.
        for (int i = 0; i < a->getLength(); i += 2) {
            Object key;
            if (a->get(i, &key, 0)->isString()) {
                int cmp = name->cmp(key.getString());
                if (cmp == 0) {
                    a->get(i + 1, obj, 0);
                    found = 1;
                }
                if (cmp <= 0) {
                    key.free();
                    break;
                }
            }
            key.free();
        }
        names.free();
        if (!found) {
            obj->initNull();
        }
        return obj;
    }
    names.free();

    if (tree->getDict()->lookup("Kids", &kids, 0)->isArray()) {
        Array *a = kids.getArray();
        for (int i = 0; i < a->getLength(); ++i) {
            Object kidRef, kid;
            // A direct kid keeps this pair, which matches no real reference when the levels below
            // compare against the path.
            Ref ref = {-1, -1};
            a->getNF(i, &kidRef);
            if (kidRef.isRef()) {
                ref = kidRef.getRef();
                int onPath = 0;
                for (int j = 0; j < depth; ++j) {
                    onPath = onPath || sameRef(path[j], ref);
                }
                if (onPath) {
                    kidRef.free();
                    continue;
                }
            }
            kidRef.fetch(xref, &kid, 0);
            kidRef.free();
            if (kid.isDict() && limitsContain(kid.getDict(), name)) {
                // Entered before the recursion, which compares its own kids with path[0] to
                // path[depth].
                path[depth] = ref;
                findDestInTree2(&kid, name, obj, path, depth + 1);
                kid.free();
                kids.free();
                return obj;
            }
            kid.free();
        }
    }
    kids.free();
    return obj->initNull();
}

//------------------------------------------------------------------------
// Catalog: embedded files
//------------------------------------------------------------------------

// The list once read, from the catalog dictionary and every page's file
// attachments.
GList *Catalog::getEmbeddedFiles() {
    // The list does not change once it has been read, so a caller may go on using it after the
    // lock is released. Null means that the document has no attached files.
    GMutexLocker lock(&embeddedFilesMutex);
    if (!embeddedFilesRead) {
        // What a read cut short by an allocation failure had listed goes.
        freeEmbeddedFiles();
        Object catDict;
        if (xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict)->isDict()) {
            readEmbeddedFileList(catDict.getDict());
        }
        catDict.free();
        // Set last: if the reading throws, the flag is still false and the next call starts over.
        embeddedFilesRead = true;
    }
    return embeddedFiles;
}

void Catalog::freeEmbeddedFiles() {
    if (embeddedFiles) {
        for (int i = 0; i < embeddedFiles->getLength(); ++i) {
            delete (EmbeddedFile *)embeddedFiles->get(i);
        }
        delete embeddedFiles;
        // Null makes readEmbeddedFile begin a new list, and it keeps a later call from deleting
        // the old one twice.
        embeddedFiles = nullptr;
    }
}

void Catalog::readEmbeddedFileList(Dict *catDict) {
    Object obj1, obj2;

    // One map serves both walks, so an object already visited in the name tree is not visited
    // again from the page tree.
    char *touchedObjs = makeVisitedMap();
    if (catDict->lookup("Names", &obj1, 0)->isDict()) {
        obj1.getDict()->lookupNF("EmbeddedFiles", &obj2);
        readEmbeddedFileTree(&obj2, touchedObjs, 0);
        obj2.free();
    }
    obj1.free();
    catDict->lookupNF("Pages", &obj1);
    readFileAttachmentAnnots(&obj1, touchedObjs, 0);
    obj1.free();
    gfree(touchedObjs);
}

void Catalog::readEmbeddedFileTree(Object *nodeRef, char *touchedObjs, int depth) {
    walkTree(nodeRef, touchedObjs, depth, [this](Dict *node, int isLeaf) {
        Object names;
        if (isLeaf && node->lookup("Names", &names, 0)->isArray()) {
            Array *a = names.getArray();
            // Names holds pairs of file name and file specification. A last key without a partner
            // is ignored, so five elements give two pairs.
            for (int i = 0; i + 1 < a->getLength(); i += 2) {
                Object fileName, fileSpec;
                a->get(i, &fileName, 0);
                a->get(i + 1, &fileSpec, 0);
                readEmbeddedFile(&fileSpec, &fileName);
                fileSpec.free();
                fileName.free();
            }
        }
        names.free();
        return 0;
    });
}

// The leaves of this tree are the pages. Their dictionaries are read directly instead of through
// getPage, so no Page is built and pageMutex is not needed.
void Catalog::readFileAttachmentAnnots(Object *pageNodeRef, char *touchedObjs, int depth) {
    walkTree(pageNodeRef, touchedObjs, depth, [this](Dict *node, int isLeaf) {
        Object annots;
        if (isLeaf && node->lookup("Annots", &annots, 0)->isArray()) {
            Array *a = annots.getArray();
            for (int i = 0; i < a->getLength(); ++i) {
                Object annot, subtype;
                if (a->get(i, &annot, 0)->isDict() &&
                    annot.getDict()->lookup("Subtype", &subtype, 0)->isName("FileAttachment")) {
                    Object fileSpec, contents;
                    annot.getDict()->lookup("FS", &fileSpec, 0);
                    // Serves as the file name if the specification has none of its own.
                    annot.getDict()->lookup("Contents", &contents, 0);
                    readEmbeddedFile(&fileSpec, &contents);
                    contents.free();
                    fileSpec.free();
                }
                subtype.free();
                annot.free();
            }
        }
        annots.free();
        return 0;
    });
}

// Adds one entry if fileSpec is a dictionary whose EF holds a reference under F, and passes over
// anything else without a message. A direct object there does not count, because the entry keeps a
// reference and the stream is fetched later, on request.
void Catalog::readEmbeddedFile(Object *fileSpec, Object *name2) {
    Object ef, streamRef;

    if (!fileSpec->isDict()) {
        return;
    }
    Dict *spec = fileSpec->getDict();
    if (spec->lookup("EF", &ef, 0)->isDict()) {
        ef.getDict()->lookupNF("F", &streamRef);
    }
    ef.free();
    if (!streamRef.isRef()) {
        streamRef.free();
        return;
    }

    TextString *name = nullptr;
    const char *const nameKeys[2] = {"UF", "F"};
    // UF is preferred to F, then comes name2 and at last a single question mark, so an entry has a
    // name in every case.
    for (int i = 0; i < 2 && !name; ++i) {
        Object obj;
        if (spec->lookup(nameKeys[i], &obj, 0)->isString()) {
            name = new TextString(obj.getString());
        }
        obj.free();
    }
    if (!name && name2->isString()) {
        name = new TextString(name2->getString());
    }
    if (!name) {
        name = new TextString();
        name->append((unsigned int)'?');
    }

    if (!embeddedFiles) {
        embeddedFiles = new GList();
    }
    embeddedFiles->append(new EmbeddedFile(name, &streamRef));
    streamRef.free();
}

int Catalog::getNumEmbeddedFiles() {
    GList *files = getEmbeddedFiles();
    return files ? files->getLength() : 0;
}

// The accessors below answer null (or 0) for an index out of range rather
// than reading past the list.
EmbeddedFile *Catalog::getEmbeddedFile(int i) {
    GList *files = getEmbeddedFiles();
    if (!files || i < 0 || i >= files->getLength()) {
        return nullptr;
    }
    return (EmbeddedFile *)files->get(i);
}

unsigned int *Catalog::getEmbeddedFileName(int i) {
    EmbeddedFile *file = getEmbeddedFile(i);
    return file ? file->name->getUnicode() : nullptr;
}

int Catalog::getEmbeddedFileNameLength(int i) {
    EmbeddedFile *file = getEmbeddedFile(i);
    return file ? file->name->getLength() : 0;
}

// The result points into the list entry, so the caller must not free it.
Object *Catalog::getEmbeddedFileStreamRef(int i) {
    EmbeddedFile *file = getEmbeddedFile(i);
    return file ? &file->streamRef : nullptr;
}

Object *Catalog::getEmbeddedFileStreamObj(int i, Object *strObj) {
    EmbeddedFile *file = getEmbeddedFile(i);
    if (!file) {
        return nullptr;
    }
    // On success the caller frees strObj. When null is returned, strObj has been freed here or was
    // not filled at all.
    file->streamRef.fetch(xref, strObj, 0);
    if (!strObj->isStream()) {
        strObj->free();
        return nullptr;
    }
    return strObj;
}

//------------------------------------------------------------------------
// Catalog: metadata, JavaScript, output intents
//------------------------------------------------------------------------

GString *Catalog::readMetadata() {
    // The result is a new string that the caller owns. Null means that there is no metadata stream
    // or that it exceeds the document's limit for streams in memory; a shortened text is not
    // handed out.
    Object subtype;

    if (!metadata.isStream()) {
        return nullptr;
    }
    Stream *str = metadata.getStream();
    Dict *dict = str->getDict();
    if (dict) {
        dict->lookup("Subtype", &subtype, 0);
    } else {
        subtype.initNull();
    }
    // An unexpected subtype is reported, but the content is returned all the same.
    if (!subtype.isName("XML")) {
        error(errSyntaxWarning, -1, "Unknown Metadata type: '{0:s}'",
              subtype.isName() ? subtype.getName() : "???");
    }
    subtype.free();

    int truncated;
    GString *s = readStreamToString(str, doc->getMaxInMemoryStreamSize(), &truncated);
    if (truncated) {
        delete s;
        error(errSyntaxError, -1, "Metadata stream is too large");
        return nullptr;
    }
    return s;
}

// The name dictionary is checked first, and the page tree is walked only if that has no JavaScript
// dictionary. The walk looks at the AA entries of pages and of their annotations, and the answer
// covers these places only.
int Catalog::usesJavaScript() {
    Object catDict, names, js, pagesRef;

    xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict);
    if (!catDict.isDict()) {
        catDict.free();
        return 0;
    }
    int result = 0;
    if (catDict.getDict()->lookup("Names", &names, 0)->isDict() &&
        names.getDict()->lookup("JavaScript", &js, 0)->isDict()) {
        result = 1;
    }
    js.free();
    names.free();
    if (!result) {
        char *touchedObjs = makeVisitedMap();
        catDict.getDict()->lookupNF("Pages", &pagesRef);
        result = scanPageTreeForJavaScript(&pagesRef, touchedObjs, 0);
        pagesRef.free();
        gfree(touchedObjs);
    }
    catDict.free();
    return result;
}

int Catalog::scanPageTreeForJavaScript(Object *pageNodeRef, char *touchedObjs, int depth) {
    return walkTree(pageNodeRef, touchedObjs, depth, [this](Dict *node, int isLeaf) {
        if (!isLeaf) {
            // Interior nodes are not examined; the 0 lets walkTree go on to their kids.
            return 0;
        }
        Object aa, annots;
        int result = 0;
        if (node->lookup("AA", &aa, 0)->isDict()) {
            result = scanAAForJavaScript(&aa);
        }
        if (!result && node->lookup("Annots", &annots, 0)->isArray()) {
            for (int i = 0; i < annots.getArray()->getLength() && !result; ++i) {
                Object annot, annotAA;
                if (annots.getArray()->get(i, &annot, 0)->isDict() &&
                    annot.getDict()->lookup("AA", &annotAA, 0)->isDict()) {
                    result = scanAAForJavaScript(&annotAA);
                }
                annotAA.free();
                annot.free();
            }
        }
        annots.free();
        aa.free();
        // A hit ends the loop over the annotations and, as a nonzero answer to walkTree, the whole
        // walk.
        return result;
    });
}

// aaObj must be a dictionary, which both callers check. An action counts as soon as it has a JS
// entry that is not null. The entry is read unresolved, because its presence is enough.
int Catalog::scanAAForJavaScript(Object *aaObj) {
    Dict *aa = aaObj->getDict();
    int result = 0;
    for (int i = 0; i < aa->getLength() && !result; ++i) {
        Object action, js;
        if (aa->getVal(i, &action)->isDict()) {
            result = !action.getDict()->lookupNF("JS", &js)->isNull();
        }
        js.free();
        action.free();
    }
    return result;
}

// Returns destOutProf filled with the profile stream, which the caller then frees, or null with
// nothing left to free.
Object *Catalog::getDestOutputProfile(Object *destOutProf) {
    Object catDict, intents;
    Object *result = nullptr;

    xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict);
    if (catDict.isDict() && catDict.getDict()->lookup("OutputIntents", &intents, 0)->isArray()) {
        Array *a = intents.getArray();
        for (int i = 0; i < a->getLength(); ++i) {
            Object intent, s;
            // The first GTS_PDFX intent decides, even if its profile is missing or no stream;
            // later intents are not tried in that case.
            int decides = a->get(i, &intent, 0)->isDict() &&
                          intent.getDict()->lookup("S", &s, 0)->isName("GTS_PDFX");
            if (decides) {
                if (intent.getDict()->lookup("DestOutputProfile", destOutProf, 0)->isStream()) {
                    result = destOutProf;
                } else {
                    destOutProf->free();
                }
            }
            s.free();
            intent.free();
            if (decides) {
                break;
            }
        }
    }
    intents.free();
    catDict.free();
    return result;
}

//------------------------------------------------------------------------
// Catalog: page labels
//------------------------------------------------------------------------

void Catalog::readPageLabelTree(Object *root) {
    char *touchedObjs = makeVisitedMap();
    pageLabels = new GList();
    readPageLabelTree2(root, touchedObjs, 0);
    gfree(touchedObjs);

    int n = pageLabels->getLength();
    if (n == 0) {
        // Null instead of an empty list tells the lookups that the document has no labels.
        delete pageLabels;
        pageLabels = nullptr;
        return;
    }
    // A range ends just before the next one starts, which needs the keys in ascending order.
    // Starts at pages 1 and 5 in a document of 10 pages give the ranges 1 to 4 and 5 to 10. Two
    // entries for page 5 give the first one the range 5 to 4, which holds no page, so the later
    // entry wins.
    for (int i = 0; i < n; ++i) {
        PageLabelNode *label = (PageLabelNode *)pageLabels->get(i);
        if (i + 1 < n) {
            // firstPage is at least INT_MIN + 1, so this cannot wrap.
            label->lastPage = ((PageLabelNode *)pageLabels->get(i + 1))->firstPage - 1;
        } else {
            label->lastPage = numPages;
        }
    }
}

void Catalog::readPageLabelTree2(Object *nodeRef, char *touchedObjs, int depth) {
    walkTree(nodeRef, touchedObjs, depth, [this](Dict *node, int) {
        Object nums;
        // Unlike the other walks, this one reads interior nodes as well as leaves.
        if (node->lookup("Nums", &nums, 0)->isArray()) {
            Array *a = nums.getArray();
            for (int i = 0; i + 1 < a->getLength(); i += 2) {
                Object key, label;
                // Key INT_MAX would start at page INT_MAX + 1, which no
                // document has.
                if (a->get(i, &key, 0)->isInteger() && key.getInteger() < INT_MAX &&
                    a->get(i + 1, &label, 0)->isDict()) {
                    // Keys count pages from 0, while firstPage counts from 1.
                    pageLabels->append(new PageLabelNode(key.getInteger() + 1, label.getDict()));
                }
                label.free();
                key.free();
            }
        }
        nums.free();
        return 0;
    });
}

PageLabelNode *Catalog::findPageLabel(int pageNum) {
    if (!pageLabels) {
        return nullptr;
    }
    // A page before the first range has no label.
    for (int i = 0; i < pageLabels->getLength(); ++i) {
        PageLabelNode *label = (PageLabelNode *)pageLabels->get(i);
        if (pageNum >= label->firstPage && pageNum <= label->lastPage) {
            return label;
        }
    }
    return nullptr;
}

// Builds the prefix and number in a new string that the caller owns, or returns null for a page
// outside the ranges. In a range that begins at page 5 with start 10, page 7 gets the number 7 - 5
// + 10 = 12.
TextString *Catalog::getPageLabel(int pageNum) {
    PageLabelNode *label = findPageLabel(pageNum);
    if (!label) {
        return nullptr;
    }
    TextString *s = new TextString(label->prefix);
    // pageNum - firstPage + start can pass the int range either way.
    long long number = (long long)pageNum - label->firstPage + label->start;
    GString *digits = nullptr;
    if (numberWrittenInDecimal(label->style, number)) {
        digits = GString::format("{0:lld}", number);
    } else if (label->style == 'R' || label->style == 'r') {
        digits = makeRomanNumeral((int)number, label->style == 'R');
    } else if (label->style == 'A' || label->style == 'a') {
        digits = makeLetterLabel((int)number, label->style == 'A');
    }
    // digits is null for a label without a number, and an empty string for a Roman or letter
    // number below 1 that fits int. In both cases the label is the prefix alone.
    if (digits) {
        s->append(digits);
        delete digits;
    }
    return s;
}

// Tries the ranges in order and returns the first match, or -1. Ranges may share a prefix, so a
// number that does not fit one range leads on to the next.
int Catalog::getPageNumFromPageLabel(TextString *pageLabel) {
    if (!pageLabels) {
        return -1;
    }
    int len = pageLabel->getLength();
    unsigned int *u = pageLabel->getUnicode();
    for (int i = 0; i < pageLabels->getLength(); ++i) {
        PageLabelNode *label = (PageLabelNode *)pageLabels->get(i);
        int prefixLength = label->prefix->getLength();
        // An empty prefix fits any label and is accepted without comparing memory.
        if (len < prefixLength ||
            (prefixLength > 0 &&
             memcmp(u, label->prefix->getUnicode(), prefixLength * sizeof(unsigned int)))) {
            continue;
        }
        if (len == prefixLength && label->style == 0) {
            return label->firstPage;
        }
        long long n;
        if (readLabelNumber(pageLabel, prefixLength, label->style, &n) && n >= label->start) {
            // Reverses the sum in getPageLabel: number 12 in a range from page 5 with start 10
            // gives 12 - 10 + 5 = 7. The calculation is in 64 bits because n may have up to 18
            // digits.
            long long page = n - label->start + label->firstPage;
            // Ranges may reach past the last page or start before page 1;
            // only real page numbers are answers.
            if (page <= label->lastPage && page >= 1 && page <= numPages) {
                return (int)page;
            }
        }
    }
    return -1;
}

int Catalog::readLabelNumber(TextString *pageLabel, int prefixLength, char style, long long *n) {
    int value;
    // The style's own notation is tried first, and n is set only on success.
    if (convertPageLabelToInt(pageLabel, prefixLength, style, &value)) {
        *n = value;
        return 1;
    }
    // getPageLabel falls back to decimal for some numbers of every style;
    // those must lead back to their page too.
    long long decimal;
    // A decimal text is accepted only if getPageLabel would have written that number in decimal,
    // which keeps the two directions in step. In style D this path serves negative numbers and
    // those above INT_MAX, which convertPageLabelToInt refuses.
    if (readSignedDecimal(pageLabel->getUnicode(), prefixLength, pageLabel->getLength(),
                          &decimal) &&
        numberWrittenInDecimal(style, decimal)) {
        *n = decimal;
        return 1;
    }
    return 0;
}

GString *Catalog::makeRomanNumeral(int num, int uppercase) {
    const char *letters = uppercase ? "MDCLXVI" : "mdclxvi";
    const char m = letters[0], d = letters[1], c = letters[2], l = letters[3];
    const char x = letters[4], v = letters[5], i = letters[6];

    // There is no numeral for 0 or a negative number, so the label stays without one.
    if (num <= 0) {
        return new GString();
    }
    if (romanNumeralTooLong(num)) {
        return GString::fromInt(num);
    }
    GString *s = new GString();
    // No letter stands above M, so thousands are written by repeating it. The length test above
    // keeps this loop short.
    for (int k = 0; k < num / 1000; ++k) {
        s->append(m);
    }
    num %= 1000;

    // Each decimal digit is written with the same pattern, one step down
    // the letter list.
    const char ones[3] = {c, x, i};
    const char fives[3] = {d, l, v};
    const char tens[3] = {m, c, x};
    const int units[3] = {100, 10, 1};
    // Index k picks the hundreds, tens and units from the four tables alike. Example 1949: after
    // the M, digit 9 gives CM, digit 4 gives XL and digit 9 gives IX, together MCMXLIX.
    for (int k = 0; k < 3; ++k) {
        int digit = num / units[k];
        num %= units[k];
        if (digit == 9) {
            s->append(ones[k]);
            s->append(tens[k]);
        } else if (digit >= 5) {
            // Digits 5 to 8 are the five followed by digit - 5 ones, so 7 in the units place
            // becomes VII.
            s->append(fives[k]);
            for (int j = 5; j < digit; ++j) {
                s->append(ones[k]);
            }
        } else if (digit == 4) {
            s->append(ones[k]);
            s->append(fives[k]);
        } else {
            for (int j = 0; j < digit; ++j) {
                s->append(ones[k]);
            }
        }
    }
    return s;
}

GString *Catalog::makeLetterLabel(int num, int uppercase) {
    // There is no letter form of 0 or a negative number.
    if (num < 1) {
        return new GString();
    }
    if (letterLabelTooLong(num)) {
        return GString::fromInt(num);
    }
    // Counting from 0 makes the division come out right: for 55, m is 54, 54 % 26 = 2 selects the
    // letter C, and 54 / 26 + 1 = 3 copies give CCC.
    int m = num - 1;
    int repeat = m / 26 + 1;
    char letter = (char)((uppercase ? 'A' : 'a') + m % 26);
    GString *s = new GString();
    for (int k = 0; k < repeat; ++k) {
        s->append(letter);
    }
    return s;
}

// Reads the whole text behind the prefix as one number in the given style, so a stray character
// makes it fail, as does an unknown style. n is written on success only.
int Catalog::convertPageLabelToInt(TextString *pageLabel, int prefixLength, char style, int *n) {
    int len = pageLabel->getLength();
    unsigned int *u = pageLabel->getUnicode();
    // An empty number part is refused, so the code below may read u[i] without a test.
    if (prefixLength < 0 || prefixLength >= len) {
        return 0;
    }
    int i = prefixLength;
    if (style == 'D') {
        long long value = 0;
        for (; i < len; ++i) {
            if (u[i] < '0' || u[i] > '9') {
                return 0;
            }
            value = value * 10 + (u[i] - '0');
            // Tested after each digit, so value is at most INT_MAX before the next multiplication
            // and cannot overflow 64 bits.
            if (value > INT_MAX) {
                return 0;
            }
        }
        *n = (int)value;
        return 1;
    }
    if (style == 'R' || style == 'r') {
        RomanParser parser(u, i, len, style == 'R');
        return parser.parse(n);
    }
    if (style == 'A' || style == 'a') {
        // The style letter is itself the first letter of its alphabet, A or a.
        unsigned int first = (unsigned int)style;
        unsigned int c = u[i];
        if (c < first || c > first + 25) {
            return 0;
        }
        // The letters must all be the same: aa is a number in this style, ab is not.
        for (int j = i + 1; j < len; ++j) {
            if (u[j] != c) {
                return 0;
            }
        }
        // The inverse of makeLetterLabel: for CCC the letter gives 3 and the two further copies
        // add 26 each, so the value is 3 + 52 = 55.
        long long value = (long long)(c - first + 1) + 26LL * (len - i - 1);
        if (value > INT_MAX) {
            return 0;
        }
        *n = (int)value;
        return 1;
    }
    return 0;
}
