// The document catalog: the page tree (pages built on demand), named
// destinations, the base URI, the embedded-file list, page labels and the
// other document-level entries of the trailer's /Root dictionary.
#ifndef VARN_CATALOG_H
#define VARN_CATALOG_H

#include <functional>
#include <memory>

#include <pthread.h>

#include "pdf/Object.h"

class Array;
class GList;
class GString;
class PDFDoc;
class XRef;
class Page;
class PageAttrs;
class LinkDest;
class AcroForm;
class TextString;

// Trees read from a file (page tree, name trees, number trees) are walked
// recursively; no sane document nests them this deep, and the limit keeps a
// long chain of Kids from exhausting the stack.
const int catalogMaxTreeDepth = 256;

// A Roman numeral or letter label is written in decimal instead once it
// would be longer than this (a /St near INT_MAX would otherwise ask for
// millions of letters).
const int pageLabelMaxNumberLength = 256;

//------------------------------------------------------------------------
// PageTreeNode
//------------------------------------------------------------------------

class PageTreeNode {
  public:
    PageTreeNode(Ref refA, int countA, PageTreeNode *parentA);
    ~PageTreeNode();

    PageTreeNode(const PageTreeNode &) = delete;
    PageTreeNode &operator=(const PageTreeNode &) = delete;

    Ref ref;
    int count;             // pages below this node
    PageTreeNode *parent;  // null for the root
    GList *kids;           // [PageTreeNode], owned; null until expanded, and for a page
    PageAttrs *attrs;      // owned; kept for expanded interior nodes only
};

//------------------------------------------------------------------------
// EmbeddedFile
//------------------------------------------------------------------------

class EmbeddedFile {
  public:
    // Takes nameA over; copies streamRefA.
    EmbeddedFile(TextString *nameA, Object *streamRefA);
    ~EmbeddedFile();

    EmbeddedFile(const EmbeddedFile &) = delete;
    EmbeddedFile &operator=(const EmbeddedFile &) = delete;

    TextString *name;
    Object streamRef;  // the indirect reference to the embedded file stream
};

//------------------------------------------------------------------------
// PageLabelNode
//------------------------------------------------------------------------

class PageLabelNode {
  public:
    // firstPageA is the number-tree key plus 1; the caller checks that it
    // fits an int.
    PageLabelNode(int firstPageA, Dict *dict);
    ~PageLabelNode();

    PageLabelNode(const PageLabelNode &) = delete;
    PageLabelNode &operator=(const PageLabelNode &) = delete;

    int firstPage;       // first 1-based page of the range
    int lastPage;        // last page of the range; -1 until the list is complete
    TextString *prefix;  // owned, empty when /P is absent
    int start;           // the number of the range's first page
    char style;          // D, R, r, A, a, or 0 for none
};

//------------------------------------------------------------------------
// Catalog
//------------------------------------------------------------------------

class Catalog {
  public:
    explicit Catalog(PDFDoc *docA);
    ~Catalog();

    Catalog(const Catalog &) = delete;
    Catalog &operator=(const Catalog &) = delete;

    int isOk() { return ok; }

    int getNumPages() { return numPages; }

    // Page n, 1 <= n <= getNumPages() (not checked), built on first use; a
    // page that cannot be read comes back as a blank placeholder.
    Page *getPage(int n);

    // The object reference of page n, {-1, -1} for a placeholder; the
    // pointer stays valid for the catalog's lifetime.
    Ref *getPageRef(int n);

    // The 1-based number of the page with object reference (num, gen), or 0.
    int findPage(int num, int gen);

    // The page-tree nodes built so far (they are built as pages load).
    int getPageTreeNodeCount() { return pageTreeNodes; }

    // Releases page n when it is loaded; a later getPage builds it again.
    void doneWithPage(int n);

    // A new destination for a named destination (the caller deletes it), or
    // null when the name is absent or its value unusable.
    LinkDest *findDest(GString *name);

    // Looks name up in the name tree rooted at tree; obj receives the value
    // (resolved), or null.  Returns obj.
    Object *findDestInTree(Object *tree, GString *name, Object *obj);

    GString *getBaseURI() { return baseURI; }

    // The bytes of the /Metadata stream (caller deletes), or null.
    GString *readMetadata();

    Object *getStructTreeRoot() { return &structTreeRoot; }
    Object *getOutline() { return &outline; }
    Object *getAcroForm() { return &acroForm; }
    int getNeedsRendering() { return needsRendering; }
    // The interactive form, read on first use (it walks every page's
    // annotations, which the page tree builds lazily); null without one.
    AcroForm *getForm();
    Object *getOCProperties() { return &ocProperties; }
    // As stored: an indirect reference is not resolved.
    Object *getViewerPreferences() { return &viewerPrefs; }

    // Embedded files; callers keep 0 <= i < getNumEmbeddedFiles().
    int getNumEmbeddedFiles();
    unsigned int *getEmbeddedFileName(int i);
    int getEmbeddedFileNameLength(int i);
    Object *getEmbeddedFileStreamRef(int i);
    // obj receives the file's stream, or null (and the result is null) when
    // the reference does not lead to one.
    Object *getEmbeddedFileStreamObj(int i, Object *obj);

    // 1 when the document has document-level JavaScript or a page or
    // annotation carries a JavaScript additional action.
    int usesJavaScript();

    // The destination output profile of the PDF/X output intent, or null.
    Object *getDestOutputProfile(Object *destOutProf);

    // The label of a 1-based page (caller deletes), or null.
    TextString *getPageLabel(int pageNum);
    // The 1-based page whose label is pageLabel, or -1.
    int getPageNumFromPageLabel(TextString *pageLabel);

    // Number forms of page labels (new strings).  Numbers below 1 give an
    // empty string; a numeral longer than pageLabelMaxNumberLength is
    // written in decimal.
    static GString *makeRomanNumeral(int num, int uppercase);
    static GString *makeLetterLabel(int num, int uppercase);
    // Parses the label after its prefix in the given style; 1 with *n set
    // on success, 0 when it is no number of that style or passes INT_MAX.
    static int convertPageLabelToInt(TextString *pageLabel, int prefixLength, char style, int *n);

  private:
    int readPageTree(Object *catDict);
    int countPageTree(Object *pagesNodeRef, char *touchedObjs, int depth);
    int isUnreadable(Ref ref);
    void loadPage(int n);
    void loadPage2(int n, int relPage, PageTreeNode *node);
    void storeBlankPage(int n);
    // Takes *attrs over once the node is expanded.
    void expandPageTreeNode(PageTreeNode *node, Array *kids, std::unique_ptr<PageAttrs> *attrs);
    void makeBaseURI();

    char *makeVisitedMap();
    int enterNode(Object *nodeRef, char *touchedObjs, Object *node);
    // Walks the tree at nodeRef depth first, each object once (touchedObjs)
    // and no deeper than catalogMaxTreeDepth.  visit sees every node before
    // its kids, isLeaf set when it has no Kids array; a non-zero answer ends
    // the whole walk and is the walk's answer.
    int walkTree(Object *nodeRef, char *touchedObjs, int depth,
                 const std::function<int(Dict *node, int isLeaf)> &visit);

    Object *findDestInTree2(Object *tree, GString *name, Object *obj, Ref *path, int depth);

    void readCatalog();
    void releaseAll();
    GList *getEmbeddedFiles();
    EmbeddedFile *getEmbeddedFile(int i);
    void freeEmbeddedFiles();
    void readEmbeddedFileList(Dict *catDict);
    void readEmbeddedFileTree(Object *nodeRef, char *touchedObjs, int depth);
    void readFileAttachmentAnnots(Object *pageNodeRef, char *touchedObjs, int depth);
    void readEmbeddedFile(Object *fileSpec, Object *name2);

    int scanPageTreeForJavaScript(Object *pageNodeRef, char *touchedObjs, int depth);
    int scanAAForJavaScript(Object *aaObj);

    void readPageLabelTree(Object *root);
    void readPageLabelTree2(Object *node, char *touchedObjs, int depth);
    PageLabelNode *findPageLabel(int pageNum);
    // The number a label shows after its prefix: its numeral in the style,
    // or the decimal form getPageLabel writes for numbers of that style
    // whose numeral would be too long or that pass the int range.
    static int readLabelNumber(TextString *pageLabel, int prefixLength, char style, long long *n);

    PDFDoc *doc;
    XRef *xref;
    PageTreeNode *pageTree;  // null when no tree was read
    int pageTreeNodes;       // nodes built so far
    int pageTreeNodeLimit;   // no more nodes are built past this many
    Page **pages;            // [numPages], owned; null entries are not loaded
    Ref *pageRefs;           // [numPages]; {-1, -1} until the page is first loaded
    pthread_mutex_t pageMutex;
    int numPages;
    Object dests;
    Object nameTree;
    GString *baseURI;
    Object metadata;
    Object structTreeRoot;
    Object outline;
    Object acroForm;
    int needsRendering;
    AcroForm *form;
    int formLoaded;
    Object ocProperties;
    GList *embeddedFiles;  // [EmbeddedFile], owned; null when empty
    int embeddedFilesRead;
    pthread_mutex_t embeddedFilesMutex;
    GList *pageLabels;  // [PageLabelNode], owned; null without labels
    Object viewerPrefs;
    int ok;
};

#endif
