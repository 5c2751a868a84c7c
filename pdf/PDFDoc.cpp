/*
 * Opens a PDF from a named file or a caller's stream and offers display, link, outline and saving
 * operations on it. The constructors call init() and then setup(), which locates the header,
 * builds the cross-reference table, settles encryption and loads the catalog, rebuilding the table
 * once if the file proves damaged. The outcome is kept in ok and errCode, and the page, link and
 * embedded file operations need a document that opened successfully, since they work through
 * catalog. Operations that read the raw file share the one stream str, so each sets its own
 * starting point.
 */
#include "pdf/PDFDoc.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/GString.h"
#include "base/gfile.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "interactive/Annot.h"
#include "interactive/Link.h"
#include "interactive/OptionalContent.h"
#include "interactive/Outline.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Lexer.h"
#include "pdf/Page.h"
#include "pdf/Parser.h"
#include "pdf/SecurityHandler.h"
#include "pdf/Stream.h"
#include "pdf/StreamReading.h"

// The configuration's trace switches, off when there is no configuration
// object.
static int docPrintCommands() {
    return globalParams ? globalParams->getPrintCommands() : 0;
}
static int docPrintStatusInfo() {
    return globalParams ? globalParams->getPrintStatusInfo() : 0;
}

// The header must start within this many bytes of the file.
static const int headerSearchSize = 1024;

static const int copyBlockSize = 4096;

// Streams read whole into memory may hold the whole int range of bytes; the
// fuzz build keeps them to what its memory limit allows.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
static const int defaultMaxInMemoryStreamSize = 64 * 1024 * 1024;
#else
static const int defaultMaxInMemoryStreamSize = INT_MAX;
#endif

//------------------------------------------------------------------------
// construction
//------------------------------------------------------------------------

void PDFDoc::init(PDFCore *coreA) {
    // Pointers are cleared before anything can throw, so releaseAll() can run on a document that
    // is only partly built. ok stays false until setup() succeeds.
    ok = false;
    errCode = docErrNone;
    core = coreA;
    fileName = nullptr;
    file = nullptr;
    str = nullptr;
    pdfVersion = 0;
    xref = nullptr;
    catalog = nullptr;
    annots = nullptr;
    outline = nullptr;
    optContent = nullptr;
    maxInMemoryStreamSize = defaultMaxInMemoryStreamSize;
}

// Once construction completes, the document owns fileNameA and deletes it in the destructor, even
// if the file could not be opened. Only an exception leaves it with the caller.
PDFDoc::PDFDoc(GString *fileNameA, GString *ownerPassword, GString *userPassword, PDFCore *coreA) {
    init(coreA);
    fileName = fileNameA;
    try {
        openNamedFile(ownerPassword, userPassword, true);
    } catch (...) {
        fileName = nullptr;  // still the caller's
        releaseAll();
        throw;
    }
}

// Works on its own copy of the name and tries just the spelling given, without the case variants
// of the constructor above.
PDFDoc::PDFDoc(const char *fileNameA, GString *ownerPassword, GString *userPassword,
               PDFCore *coreA) {
    init(coreA);
    try {
        fileName = new GString(fileNameA);
        openNamedFile(ownerPassword, userPassword, false);
    } catch (...) {
        releaseAll();
        throw;
    }
}

// A setup that merely fails still leaves strA owned by the document; ownership returns to the
// caller only through an exception. file stays null, as the document opened none itself.
PDFDoc::PDFDoc(BaseStream *strA, GString *ownerPassword, GString *userPassword, PDFCore *coreA) {
    init(coreA);
    str = strA;
    try {
        if (str->getFileName()) {
            fileName = new GString(str->getFileName());
        }
        ok = setup(ownerPassword, userPassword);
    } catch (...) {
        str = nullptr;  // still the caller's
        releaseAll();
        throw;
    }
}

void PDFDoc::openNamedFile(GString *ownerPassword, GString *userPassword, int tryCaseVariants) {
    file = openFile(fileName->getChars(), "rb");
    if (!file && tryCaseVariants) {
        // The variants are made in a copy so that fileName keeps its spelling for the message
        // below. For "Report.PDF" the tries are "Report.PDF", "report.pdf" and "REPORT.PDF".
        GString *variant = new GString(fileName);
        file = openFile(variant->lowerCase()->getChars(), "rb");
        if (!file) {
            file = openFile(variant->upperCase()->getChars(), "rb");
        }
        delete variant;
    }
    if (!file) {
        error(errIOError, -1, "Couldn't open file '{0:t}'", fileName);
        errCode = docErrOpenFile;
        // A missing file is not an exception: the constructor completes with ok false and str
        // null.
        return;
    }
    // The file as a whole has no stream dictionary, so a null object stands in its place.
    Object nullObj;
    nullObj.initNull();
    str = new FileStream(file, 0, false, 0, &nullObj);
    ok = setup(ownerPassword, userPassword);
}

PDFDoc::~PDFDoc() {
    releaseAll();
}

// Also what a constructor that ran out of memory calls: a destructor does not
// run after a constructor throws, so the parts built so far would leak.
void PDFDoc::releaseAll() {
    // Teardown runs against the order of construction, because the later parts were built on the
    // earlier ones. Setting each pointer to null makes a repeated call do nothing.
    delete optContent;
    optContent = nullptr;
    delete outline;
    outline = nullptr;
    delete annots;
    annots = nullptr;
    delete catalog;
    catalog = nullptr;
    delete xref;
    xref = nullptr;
    delete str;
    str = nullptr;
    // Closed after str has gone, since str reads through this handle.
    if (file) {
        fclose(file);
        file = nullptr;
    }
    delete fileName;
    fileName = nullptr;
}

//------------------------------------------------------------------------
// opening
//------------------------------------------------------------------------

int PDFDoc::setup(GString *ownerPassword, GString *userPassword) {
    str->reset();
    // Has to come before the table is read, because it may move the start of the stream on which
    // XRef is then built.
    checkHeader();

    if (!setup2(ownerPassword, userPassword, false)) {
        // A rebuild can help with a damaged table or an unreadable catalog. Other errors, such as
        // a rejected password, would only come back the same, so they end the attempt here.
        if (errCode != docErrBadCatalog && errCode != docErrDamaged) {
            return false;
        }
        error(errSyntaxWarning, -1,
              "PDF file is damaged - attempting to reconstruct xref table...");
        // setup2() leaves xref and catalog null whenever it fails, so this second run can assign
        // them without losing an object.
        if (!setup2(ownerPassword, userPassword, true)) {
            return false;
        }
    }

    // Built once an attempt has succeeded, so that a failed first attempt has neither of them to
    // undo.
    outline = new Outline(catalog->getOutline(), xref);
    optContent = new OptionalContent(this);
    return true;
}

// One complete attempt at opening. On failure errCode tells the reason, and whatever the attempt
// built is deleted again so that setup() may call it a second time.
int PDFDoc::setup2(GString *ownerPassword, GString *userPassword, int repairXRef) {
    xref = new XRef(str, repairXRef);
    if (!xref->isOk()) {
        error(errSyntaxError, -1, "Couldn't read xref table");
        errCode = xref->getErrorCode();
        delete xref;
        xref = nullptr;
        return false;
    }

    // Must precede the catalog, whose objects are read through xref and could not be decoded
    // before the key is in place.
    if (!checkEncryption(ownerPassword, userPassword)) {
        errCode = docErrEncrypted;
        delete xref;
        xref = nullptr;
        return false;
    }

    catalog = new Catalog(this);
    if (!catalog->isOk()) {
        error(errSyntaxError, -1, "Couldn't read page catalog");
        errCode = docErrBadCatalog;
        // The catalog goes first, then the table it was loaded through, as in releaseAll().
        delete catalog;
        catalog = nullptr;
        delete xref;
        xref = nullptr;
        return false;
    }

    annots = new Annots(this);
    return true;
}

// NUL does not count as a separator, so a scan for the end of a token needs its own test for the
// end of the buffer.
static int isHeaderSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The decimal number at the start of s, read the same way in every locale;
// 0 when s does not start with one.
static double parseVersionNumber(const char *s) {
    int neg = false;
    if (*s == '+' || *s == '-') {
        neg = *s == '-';
        ++s;
    }
    double value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Accumulating in a double avoids the integer overflow that a long run of digits would
        // cause.
        value = value * 10 + (*s - '0');
    }
    if (*s == '.') {
        // The weight shrinks tenfold with each digit: "1.25" starts from 1, adds 2 * 0.1 and then
        // 5 * 0.01. Parsing stops quietly at the first other character.
        double scale = 0.1;
        for (++s; *s >= '0' && *s <= '9'; ++s) {
            value += (*s - '0') * scale;
            scale *= 0.1;
        }
    }
    return neg ? -value : value;
}

void PDFDoc::checkHeader() {
    // One byte longer than the block read and zeroed, so the text scans below meet a NUL even when
    // the block is full or the file is short.
    char hdrBuf[headerSearchSize + 1];
    memset(hdrBuf, 0, sizeof(hdrBuf));
    pdfVersion = 0;
    int n = str->getBlock(hdrBuf, headerSearchSize);
    if (n < 0) {
        n = 0;
    }

    int start = -1;
    // The last position tried is 1018, where the five characters fill bytes 1018 to 1022 and byte
    // 1023 is left for the version. The search stops at the first match.
    for (int i = 0; i <= headerSearchSize - 6 && start < 0; ++i) {
        if (!strncmp(&hdrBuf[i], "%PDF-", 5)) {
            start = i;
        }
    }
    if (start < 0) {
        error(errSyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
        return;
    }
    // Cuts off whatever precedes the header: with ten stray bytes in front, start is 10 and the
    // stream begins there from now on.
    str->moveStart(start);

    // The first blank-separated token after the dash; the buffer's final
    // NUL ends it at the latest.
    char *p = &hdrBuf[start + 5];
    while (*p && isHeaderSeparator(*p)) {
        ++p;
    }
    // Nothing but separators followed the dash. pdfVersion stays 0, though the start has already
    // been moved.
    if (!*p) {
        error(errSyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
        return;
    }
    char *end = p;
    while (*end && !isHeaderSeparator(*end)) {
        ++end;
    }
    // Copied out because hdrBuf runs on past the token, while the parser and the message need a
    // terminated string.
    GString *token = new GString(p, (int)(end - p));

    pdfVersion = parseVersionNumber(token->getChars());
    // This looks at the byte right after the dash, not at the token, so "%PDF- 1.4" yields version
    // 1.4 and still draws the warning. The small margin lets 2.0 pass, while 2.1 is reported.
    char first = hdrBuf[start + 5];
    if (!(first >= '0' && first <= '9') || pdfVersion > 2.0001) {
        error(errSyntaxWarning, -1,
              "PDF version {0:s} -- varn supports version {1:s} (continuing anyway)",
              token->getChars(), "2.0");
    }
    delete token;
}

// True means the document may be read: it is not encrypted, or the handler accepted a password.
// setup2() turns false into docErrEncrypted.
int PDFDoc::checkEncryption(GString *ownerPassword, GString *userPassword) {
    Object *trailer = xref->getTrailerDict();
    if (!trailer->isDict()) {
        return true;
    }
    Object encrypt;
    // An absent entry, or one that is not a dictionary, counts as no encryption.
    if (!trailer->getDict()->lookup("Encrypt", &encrypt, 0)->isDict()) {
        encrypt.free();
        return true;
    }

    // Starting from false also refuses a document for which no security handler could be made.
    int result = false;
    SecurityHandler *secHdlr = SecurityHandler::make(this, &encrypt);
    if (secHdlr) {
        if (secHdlr->isUnencrypted()) {
            result = true;
        } else if (secHdlr->checkEncryption(ownerPassword, userPassword)) {
            // Reached only after a password was accepted. The key is passed on while the handler
            // that supplies it still exists.
            xref->setEncryption(secHdlr->getPermissionFlags(), secHdlr->getOwnerPasswordOk(),
                                secHdlr->getFileKey(), secHdlr->getFileKeyLength(),
                                secHdlr->getEncVersion(), secHdlr->getEncAlgorithm());
            result = true;
        }
        delete secHdlr;
    }
    encrypt.free();
    return result;
}

//------------------------------------------------------------------------
// display
//------------------------------------------------------------------------

void PDFDoc::displayPage(OutputDev *out, int page, double hDPI, double vDPI, int rotate,
                         int useMediaBox, int crop, int printing, int (*abortCheckCbk)(void *data),
                         void *abortCheckCbkData) {
    // Pages count from 1; a number outside the document is ignored without an error.
    if (page < 1 || page > getNumPages()) {
        return;
    }
    if (docPrintCommands()) {
        printf("***** page %d *****\n", page);
    }
    catalog->getPage(page)->display(out, hDPI, vDPI, rotate, useMediaBox, crop, printing,
                                    abortCheckCbk, abortCheckCbkData);
}

void PDFDoc::displayPages(OutputDev *out, int firstPage, int lastPage, double hDPI, double vDPI,
                          int rotate, int useMediaBox, int crop, int printing,
                          int (*abortCheckCbk)(void *data), void *abortCheckCbkData) {
    // Pages outside the document are skipped; clamping first also keeps the
    // loop counter from overflowing.
    int first = firstPage < 1 ? 1 : firstPage;
    // On a ten-page document a request for -3 to 99 becomes 1 to 10, and a request for 12 to 15
    // becomes 12 to 10, which draws nothing.
    int last = lastPage > getNumPages() ? getNumPages() : lastPage;
    for (int page = first; page <= last; ++page) {
        if (docPrintStatusInfo()) {
            // Flushing stderr before the line and stdout after it keeps progress and error
            // messages in order when both go to the same place.
            fflush(stderr);
            printf("[processing page %d]\n", page);
            fflush(stdout);
        }
        displayPage(out, page, hDPI, vDPI, rotate, useMediaBox, crop, printing, abortCheckCbk,
                    abortCheckCbkData);
        // displayPage() does not make this call itself, so the catalog hears that a page is
        // finished only from this loop.
        catalog->doneWithPage(page);
    }
}

void PDFDoc::displayPageSlice(OutputDev *out, int page, double hDPI, double vDPI, int rotate,
                              int useMediaBox, int crop, int printing, int sliceX, int sliceY,
                              int sliceW, int sliceH, int (*abortCheckCbk)(void *data),
                              void *abortCheckCbkData) {
    if (page < 1 || page > getNumPages()) {
        return;
    }
    // displaySlice() takes printing after the slice rectangle, whereas this method takes it
    // before. These are all ints, so the compiler would not notice a mix-up.
    catalog->getPage(page)->displaySlice(out, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY,
                                         sliceW, sliceH, printing, abortCheckCbk,
                                         abortCheckCbkData);
}

//------------------------------------------------------------------------
// links and outline
//------------------------------------------------------------------------

Links *PDFDoc::getLinks(int page) {
    return catalog->getPage(page)->getLinks();
}

void PDFDoc::processLinks(OutputDev *out, int page) {
    catalog->getPage(page)->processLinks(out);
}

// Gives a page number counted from 1, or 0 when the destination names no page. A reference is
// looked up among the document's pages, a plain number is checked against their count.
int PDFDoc::outlineTargetOfDest(LinkDest *dest) {
    if (dest->isPageRef()) {
        Ref ref = dest->getPageRef();
        return catalog->findPage(ref.num, ref.gen);
    }
    // A page index from the file may name no page at all (or be negative,
    // which would read as "not computed yet" once cached).
    int pg = dest->getPageNum();
    return (pg >= 1 && pg <= getNumPages()) ? pg : 0;
}

int PDFDoc::getOutlineTargetPage(OutlineItem *outlineItem) {
    // A negative targetPage means not computed yet. Zero is a cached result too, so a destination
    // that leads nowhere is not searched for again.
    if (outlineItem->targetPage >= 0) {
        return outlineItem->targetPage;
    }
    LinkAction *action = outlineItem->action;
    int pg = 0;
    // The cast below relies on this test of the kind; items with other actions, or none, get page
    // 0.
    if (action && action->getKind() == linkKindGoTo) {
        LinkGoTo *goTo = (LinkGoTo *)action;
        LinkDest *dest = nullptr;
        if (goTo->getDest()) {
            // Copying the explicit destination gives both branches a LinkDest that belongs to this
            // method, so one delete serves either. An unknown name leaves dest null and the page
            // 0.
            dest = new LinkDest(goTo->getDest());
        } else if (goTo->getNamedDest()) {
            dest = catalog->findDest(goTo->getNamedDest());
        }
        if (dest) {
            pg = outlineTargetOfDest(dest);
            delete dest;
        }
    }
    outlineItem->targetPage = pg;
    return pg;
}

//------------------------------------------------------------------------
// other operations
//------------------------------------------------------------------------

int PDFDoc::isLinearized() {
    // Examines the first object of the file, which in a linearized document looks like "12 0 obj
    // << /Linearized 1 ... >>".
    Object nullObj;
    nullObj.initNull();
    Stream *sub = str->makeSubStream(str->getStart(), false, 0, &nullObj);
    // The lexer takes over sub and the parser takes over the lexer, so the single delete below
    // disposes of the whole chain.
    Parser *parser = new Parser(xref, new Lexer(xref, sub), true);
    Object obj1, obj2, obj3, obj4;
    parser->getObj(&obj1);
    parser->getObj(&obj2);
    parser->getObj(&obj3);
    parser->getObj(&obj4);
    int lin = false;
    // The four tokens must be object number, generation, the keyword obj and a dictionary; the
    // dictionary is touched only after its kind is confirmed.
    if (obj1.isInteger() && obj2.isInteger() && obj3.isCmd("obj") && obj4.isDict()) {
        Object obj5;
        obj4.getDict()->lookup("Linearized", &obj5, 0);
        // A missing entry is not a number and so counts as not linearized, as does a value of 0 or
        // less.
        if (obj5.isNumber() && obj5.getNumber() > 0) {
            lin = true;
        }
        obj5.free();
    }
    obj4.free();
    obj3.free();
    obj2.free();
    obj1.free();
    delete parser;
    return lin;
}

// Copies what remains of s to f; false when a write fell short.
static int copyStreamToFile(Stream *s, FILE *f) {
    char buf[copyBlockSize];
    int n;
    // Reading begins at the current position, so callers call reset() first to get the whole
    // stream.
    while ((n = s->getBlock(buf, copyBlockSize)) > 0) {
        if (fwrite(buf, 1, (size_t)n, f) != (size_t)n) {
            return false;
        }
    }
    return true;
}

int PDFDoc::saveAs(GString *name) {
    FILE *f = fopen(name->getChars(), "wb");
    if (!f) {
        error(errIOError, -1, "Couldn't open file '{0:t}'", name);
        return false;
    }
    str->reset();
    int written = copyStreamToFile(str, f);
    // Runs whether or not the copy succeeded, and so does the fclose() that follows; the two
    // results are judged together afterwards.
    str->close();
    // A full disk may only show when the buffered tail is flushed by fclose.
    int closed = fclose(f) == 0;
    if (!written || !closed) {
        error(errIOError, -1, "Couldn't write file '{0:t}'", name);
        return false;
    }
    return true;
}

int PDFDoc::saveEmbeddedFile(int idx, const char *path) {
    FILE *f = fopen(path, "wb");
    if (!f) {
        return false;
    }
    int written = saveEmbeddedFile2(idx, f);
    // Kept apart from the return expression: written && fclose(f) == 0 would skip the close after
    // a failed write and leave the file open.
    int closed = fclose(f) == 0;
    return written && closed;
}

// Differs from saveEmbeddedFile() only in opening the path through openFile(), the helper that
// also opens the document itself.
int PDFDoc::saveEmbeddedFileU(int idx, const char *path) {
    FILE *f = openFile(path, "wb");
    if (!f) {
        return false;
    }
    int written = saveEmbeddedFile2(idx, f);
    int closed = fclose(f) == 0;
    return written && closed;
}

// Embedded files count from 0, unlike pages. f belongs to the caller and is left open.
int PDFDoc::saveEmbeddedFile2(int idx, FILE *f) {
    if (idx < 0 || idx >= catalog->getNumEmbeddedFiles()) {
        return false;
    }
    Object strObj;
    if (!catalog->getEmbeddedFileStreamObj(idx, &strObj)) {
        return false;
    }
    strObj.getStream()->reset();
    int written = copyStreamToFile(strObj.getStream(), f);
    // The stream has to be closed before strObj.free(), which deletes it.
    strObj.getStream()->close();
    strObj.free();
    // Flushed here so that a write error shows in the result even when the
    // caller keeps the file open.
    return written && fflush(f) == 0;
}

// The caller releases the returned buffer with gfree(). A bad index or an entry without a stream
// gives null.
char *PDFDoc::getEmbeddedFileMem(int idx, int *size) {
    if (idx < 0 || idx >= catalog->getNumEmbeddedFiles()) {
        return nullptr;
    }
    Object strObj;
    if (!catalog->getEmbeddedFileStreamObj(idx, &strObj)) {
        return nullptr;
    }
    int total = 0;
    int truncated = 0;
    char *buf;
    // An Object has no destructor, so the stream must be freed by hand before the exception
    // travels on.
    try {
        buf = readStreamToMemory(strObj.getStream(), maxInMemoryStreamSize, &total, &truncated);
    } catch (GMemException &) {
        strObj.free();
        throw;
    }
    strObj.free();
    // Data cut off at maxInMemoryStreamSize is dropped entirely, so a caller never takes a partial
    // file for the whole one.
    if (truncated) {
        gfree(buf);
        error(errIOError, -1, "embedded file is too large");
        *size = 0;
        return nullptr;
    }
    *size = total;
    return buf;
}
