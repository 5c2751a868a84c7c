// One open PDF document: the file or memory image, its cross-reference
// table, catalog, annotations, outline and optional content, and the entry
// points for displaying pages and copying the file or its embedded files out.
#ifndef VARN_PDFDOC_H
#define VARN_PDFDOC_H

#include <cstdio>

#include "pdf/Catalog.h"
#include "pdf/Object.h"
#include "pdf/XRef.h"

class GString;
class BaseStream;
class OutputDev;
class Links;
class LinkAction;
class LinkDest;
class Outline;
class OutlineItem;
class OptionalContent;
class Annots;
class PDFCore;
class Stream;

//------------------------------------------------------------------------
// PDFDoc
//------------------------------------------------------------------------

class PDFDoc {
  public:
    // Adopts fileNameA; a name that does not open is retried lower-cased,
    // then upper-cased.  Passwords may be null and are not kept.
    PDFDoc(GString *fileNameA, GString *ownerPassword = nullptr, GString *userPassword = nullptr,
           PDFCore *coreA = nullptr);
    PDFDoc(const char *fileNameA, GString *ownerPassword = nullptr, GString *userPassword = nullptr,
           PDFCore *coreA = nullptr);
    // Adopts strA (for instance a MemStream over the caller's buffer).
    PDFDoc(BaseStream *strA, GString *ownerPassword = nullptr, GString *userPassword = nullptr,
           PDFCore *coreA = nullptr);
    ~PDFDoc();

    PDFDoc(const PDFDoc &) = delete;
    PDFDoc &operator=(const PDFDoc &) = delete;

    int isOk() { return ok; }
    int getErrorCode() { return errCode; }
    GString *getFileName() { return fileName; }
    BaseStream *getBaseStream() { return str; }
    XRef *getXRef() { return xref; }
    Catalog *getCatalog() { return catalog; }
    Annots *getAnnots() { return annots; }
    Outline *getOutline() { return outline; }
    OptionalContent *getOptionalContent() { return optContent; }
    double getPDFVersion() { return pdfVersion; }
    int getNumPages() { return catalog->getNumPages(); }
    PDFCore *getCore() { return core; }

    // Page numbers are 1-based and must lie in 1 .. getNumPages().
    void displayPage(OutputDev *out, int page, double hDPI, double vDPI, int rotate,
                     int useMediaBox, int crop, int printing,
                     int (*abortCheckCbk)(void *data) = nullptr, void *abortCheckCbkData = nullptr);
    void displayPages(OutputDev *out, int firstPage, int lastPage, double hDPI, double vDPI,
                      int rotate, int useMediaBox, int crop, int printing,
                      int (*abortCheckCbk)(void *data) = nullptr,
                      void *abortCheckCbkData = nullptr);
    void displayPageSlice(OutputDev *out, int page, double hDPI, double vDPI, int rotate,
                          int useMediaBox, int crop, int printing, int sliceX, int sliceY,
                          int sliceW, int sliceH, int (*abortCheckCbk)(void *data) = nullptr,
                          void *abortCheckCbkData = nullptr);

    // A new list of the page's links; the caller deletes it.
    Links *getLinks(int page);
    void processLinks(OutputDev *out, int page);

    // The 1-based page an outline item leads to, 0 for none; cached in the
    // item.
    int getOutlineTargetPage(OutlineItem *outlineItem);

    int isLinearized();

    // Writes the file (from its header on); 1 only when every byte was
    // written and the file closed cleanly.
    int saveAs(GString *name);

    // Write embedded file idx; 1 only when the whole file was written and
    // closed cleanly.
    int saveEmbeddedFile(int idx, const char *path);
    int saveEmbeddedFileU(int idx, const char *path);
    // Writes to an open file, which the caller closes.
    int saveEmbeddedFile2(int idx, FILE *f);

    // The decoded bytes of embedded file idx in a new gmalloc block (caller
    // frees), their count in *size; null when the entry is not a stream or
    // is too large.
    char *getEmbeddedFileMem(int idx, int *size);

    // Streams read whole into memory (embedded files, the metadata) hold at
    // most this many bytes, INT_MAX unless lowered (less in the fuzz build);
    // a longer one is refused with a report.  Saving an embedded file to a
    // file has no limit.
    int getMaxInMemoryStreamSize() { return maxInMemoryStreamSize; }
    void setMaxInMemoryStreamSize(int n) { maxInMemoryStreamSize = n < 0 ? 0 : n; }

  private:
    void init(PDFCore *coreA);
    void releaseAll();
    void openNamedFile(GString *ownerPassword, GString *userPassword, int tryCaseVariants);
    int setup(GString *ownerPassword, GString *userPassword);
    void checkHeader();
    int setup2(GString *ownerPassword, GString *userPassword, int repairXRef);
    int checkEncryption(GString *ownerPassword, GString *userPassword);
    int outlineTargetOfDest(LinkDest *dest);

    GString *fileName;  // owned, may be null
    FILE *file;         // owned, may be null
    BaseStream *str;    // owned
    PDFCore *core;      // not owned, may be null
    double pdfVersion;
    XRef *xref;
    Catalog *catalog;
    Annots *annots;
    Outline *outline;
    OptionalContent *optContent;
    int maxInMemoryStreamSize;
    int ok;
    DocErrorCode errCode;
};

#endif
