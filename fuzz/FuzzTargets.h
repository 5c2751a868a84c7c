// The bodies of the libFuzzer targets.  Each fuzz target calls one of these
// functions from LLVMFuzzerTestOneInput, and the regression test runs every
// input that once crashed through the same function, so a fix is checked by
// the normal test suite with exactly the code path the fuzzer found.
//
// Every body copies the input into a buffer of exactly its size (the library
// reads its buffers in place and writes nothing into them, but AddressSanitizer
// then sees any read past the end) and catches GMemException, the one
// exception the library throws, for an allocation it refused.
#ifndef VARN_FUZZ_FUZZTARGETS_H
#define VARN_FUZZ_FUZZTARGETS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/CMap.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/GlobalParams.h"
#include "interactive/Link.h"
#include "pdf/ASCII85Stream.h"
#include "pdf/ASCIIHexStream.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/FlateStream.h"
#include "pdf/LZWStream.h"
#include "pdf/Lexer.h"
#include "pdf/Object.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/Parser.h"
#include "pdf/RunLengthStream.h"
#include "pdf/Stream.h"
#include "pdf/TextString.h"
#include "pdf/XRef.h"

namespace varnfuzz {

//------------------------------------------------------------------------
// Shared helpers
//------------------------------------------------------------------------

// Decoded bytes one read pass may pull out of a stream: enough to cross every
// buffer boundary of the decoders many times, small enough that a run stays
// fast even for input that expands a thousandfold.
const size_t maxDecodedBytes = 256 << 10;

inline void discardError(void *, ErrorCategory, int, char *) {}

// Reports cost time and say nothing to a fuzzer.  With quiet settings and no
// callback, error() returns before it formats anything.
inline void silenceErrors() {
    if (!globalParams) {
        globalParams = new GlobalParams(nullptr);
    }
    globalParams->setErrQuiet(1);
    setErrorCallback(nullptr, nullptr);
}

// While it lives, reports are formatted and then dropped, so that a target
// still fuzzes the formatting of hostile bytes into messages.  It restores
// whatever callback was set before (the regression test's collector).
class FormattedErrors {
  public:
    FormattedErrors() : cbk(getErrorCallback()), data(getErrorCallbackData()) {
        if (!cbk) {
            setErrorCallback(&discardError, nullptr);
        }
    }
    ~FormattedErrors() { setErrorCallback(cbk, data); }
    FormattedErrors(const FormattedErrors &) = delete;
    FormattedErrors &operator=(const FormattedErrors &) = delete;

  private:
    ErrorCallback cbk;
    void *data;
};

// Frees its object however the scope is left.
struct ObjectHolder {
    Object obj;
    ObjectHolder() {}
    ~ObjectHolder() { obj.free(); }
    ObjectHolder(const ObjectHolder &) = delete;
    ObjectHolder &operator=(const ObjectHolder &) = delete;
};

// The input as a heap block of exactly its size.
class InputCopy {
  public:
    InputCopy(const uint8_t *data, size_t size) : len(size > 0x7fffffff ? 0x7fffffff : size) {
        buf = (char *)gmalloc(len > 0 ? (int)len : 1);
        if (len > 0) {
            memcpy(buf, data, len);
        }
    }
    ~InputCopy() { gfree(buf); }
    InputCopy(const InputCopy &) = delete;
    InputCopy &operator=(const InputCopy &) = delete;

    char *chars() { return buf; }
    unsigned int length() { return (unsigned int)len; }

  private:
    char *buf;
    size_t len;
};

// A MemStream over buf[start .. start + length) with dict (copied) as its
// dictionary; a null dict gives the stream none.
inline MemStream *makeMemStream(char *buf, unsigned int start, unsigned int length,
                                Object *dict = nullptr) {
    Object streamDict;
    if (dict) {
        dict->copy(&streamDict);
    } else {
        streamDict.initNull();
    }
    return new MemStream(buf, start, length, &streamDict);
}

// How a read pass takes the bytes out of a stream; every mode ends at EOF or
// after limit bytes.
enum ReadMode {
    readByChar,
    readByBlock,
    readLookThenGet,
    readByLine,
    readSkipping,
    readRaw,
    numReadModes
};

inline size_t readStream(Stream *str, int mode, size_t limit) {
    char blk[4096];
    size_t total = 0;
    int step = 1;
    while (total < limit) {
        int n = 0;
        switch (mode) {
            case readByChar:
                n = (str->getChar() == EOF) ? 0 : 1;
                break;
            case readByBlock:
                // Block sizes walk through 1 .. 4096 so that reads straddle the
                // decoders' internal buffer ends at many different offsets.
                step = (step * 7 + 3) % (int)sizeof(blk) + 1;
                n = str->getBlock(blk, step);
                break;
            case readLookThenGet: {
                int c = str->lookChar();
                if (c != str->getChar() || c == EOF) {
                    return total;
                }
                n = 1;
                break;
            }
            case readByLine:
                n = str->getLine(blk, (int)sizeof(blk)) ? (int)strlen(blk) + 1 : 0;
                break;
            case readSkipping:
                n = (int)str->discardChars(1000);
                if (n > 0 && str->getBlock(blk, 100) > 0) {
                    ++n;
                }
                break;
            default:
                n = (str->getRawChar() == EOF) ? 0 : 1;
                break;
        }
        if (n <= 0) {
            break;
        }
        total += (size_t)n;
    }
    return total;
}

// Reads str in the mode that flags selects; with its high bits set, rewinds
// and reads again, and reads an independent copy too.
inline void exerciseStream(Stream *str, int flags, size_t limit) {
    int mode = (flags & 7) % numReadModes;
    str->reset();
    readStream(str, mode, limit);
    if (flags & 0x40) {
        str->reset();
        readStream(str, (mode + 1) % numReadModes, limit / 4);
    }
    if (flags & 0x80) {
        Stream *copy = str->copy();
        if (copy) {
            copy->reset();
            readStream(copy, readByBlock, limit / 4);
            copy->close();
            delete copy;
        }
    }
    GString *ps = str->getPSFilter(3, "", false);
    delete ps;
    str->isBinary();
    str->close();
}

// The offset just past the first "stream" keyword and the line end after it,
// or -1.  The bytes before the keyword hold a stream dictionary.
inline long findStreamData(const char *buf, unsigned int len, unsigned int *headLen) {
    static const char keyword[] = "stream";
    const unsigned int kwLen = sizeof(keyword) - 1;
    for (unsigned int i = 0; i + kwLen <= len; ++i) {
        if (!memcmp(buf + i, keyword, kwLen)) {
            *headLen = i;
            unsigned int p = i + kwLen;
            if (p < len && buf[p] == '\r') {
                ++p;
            }
            if (p < len && buf[p] == '\n') {
                ++p;
            }
            return (long)p;
        }
    }
    return -1;
}

// Parses one object from buf[start .. start + len) without a document.
inline void parseOneObject(char *buf, unsigned int start, unsigned int len, Object *obj) {
    Parser parser(nullptr, new Lexer(nullptr, makeMemStream(buf, start, len)), false);
    parser.getObj(obj);
}

//------------------------------------------------------------------------
// Decoders
//------------------------------------------------------------------------

// Predictor values a decoder can be given: none, TIFF, the PNG ones and a
// few that are not valid.
inline int pickPredictor(uint8_t b) {
    static const int predictors[16] = {1, 2, 10, 11, 12, 13, 14, 15, 1, 1, 2, 15, 0, 3, 9, 255};
    return predictors[b & 15];
}

inline int pickBitsPerComponent(uint8_t b) {
    static const int bits[8] = {1, 2, 4, 8, 16, 8, 3, 0};
    return bits[b & 7];
}

// The first byte picks the decoder and how it is read; for Flate and LZW the
// next four pick the predictor and its parameters.  Kind 6 and 7 build the
// filter chain that a stream dictionary at the head of the data names.
inline void runDecoder(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    uint8_t sel = data[0];
    int kind = sel & 7;
    int flags = ((sel >> 3) & 7) | (sel & 0xc0);
    int predictor = 1, colors = 1, bits = 8, columns = 1;
    size_t hdr = 1;
    if (kind <= 2) {
        if (size < 5) {
            return;
        }
        predictor = pickPredictor(data[1]);
        colors = 1 + (data[1] >> 4);  // 1 .. 16
        bits = pickBitsPerComponent(data[2]);
        if (data[2] & 0x80) {
            colors = data[2] & 0x7f;  // also out of range
        }
        columns = data[3] | (data[4] << 8);
        hdr = 5;
    }
    InputCopy in(data + hdr, size - hdr);
    ObjectHolder dict;
    try {
        Stream *str = nullptr;
        switch (kind) {
            case 0:
                str = new FlateStream(makeMemStream(in.chars(), 0, in.length()), predictor, columns,
                                      colors, bits);
                break;
            case 1:
            case 2:
                str = new LZWStream(makeMemStream(in.chars(), 0, in.length()), predictor, columns,
                                    colors, bits, kind == 1);
                break;
            case 3:
                str = new ASCIIHexStream(makeMemStream(in.chars(), 0, in.length()));
                break;
            case 4:
                str = new ASCII85Stream(makeMemStream(in.chars(), 0, in.length()));
                break;
            case 5:
                str = new RunLengthStream(makeMemStream(in.chars(), 0, in.length()));
                break;
            default: {
                unsigned int headLen = 0;
                long body = findStreamData(in.chars(), in.length(), &headLen);
                if (body < 0) {
                    return;
                }
                parseOneObject(in.chars(), 0, headLen, &dict.obj);
                if (!dict.obj.isDict()) {
                    return;
                }
                BaseStream *base = makeMemStream(in.chars(), (unsigned int)body,
                                                 in.length() - (unsigned int)body, &dict.obj);
                str = base->addFilters(&dict.obj, 0);
                break;
            }
        }
        std::unique_ptr<Stream> owner(str);
        exerciseStream(str, flags, maxDecodedBytes);
    } catch (GMemException &) {
    }
}

//------------------------------------------------------------------------
// Lexer and parser
//------------------------------------------------------------------------

// Reading stream objects met while parsing: the decoders have their own
// target, so here a little of each stream is enough to run its setup.
const size_t maxParsedStreamBytes = 16384;
const size_t parsedStreamBudget = 65536;
const size_t documentStreamBudget = 64 << 10;

// Reads the start of a stream object the parser built, as the document code
// would, taking the bytes from *budget.
inline void readParsedObject(Object *obj, size_t *budget) {
    if (obj->isStream() && *budget > 0) {
        Stream *str = obj->getStream();
        str->reset();
        size_t n = readStream(str, readByBlock,
                              *budget < maxParsedStreamBytes ? *budget : maxParsedStreamBytes);
        *budget -= n < *budget ? n : *budget;
        str->close();
    }
}

inline void lexTokens(char *buf, unsigned int len, int flags) {
    Lexer lexer(nullptr, makeMemStream(buf, 0, len));
    Object tok;
    int n = 0;
    while (!lexer.getObj(&tok)->isEof()) {
        tok.free();
        if ((flags & 1) && ++n % 16 == 0) {
            lexer.skipToNextLine();
        }
    }
    tok.free();
    if (flags & 2) {
        lexer.skipToEOF();
    }
}

// Objects one after another until EOF, as in a file or an object stream; with
// a key, strings and streams are decrypted as they are in an encrypted file.
inline void parseObjects(char *buf, unsigned int len, int allowStreams, unsigned char *fileKey,
                         CryptAlgorithm alg, int keyLength, int simpleOnly) {
    Parser parser(nullptr, new Lexer(nullptr, makeMemStream(buf, 0, len)), allowStreams);
    Object obj;
    size_t budget = parsedStreamBudget;
    int objNum = 1;
    while (!parser.getObj(&obj, simpleOnly, fileKey, alg, keyLength, objNum, 0)->isEof()) {
        readParsedObject(&obj, &budget);
        obj.free();
        ++objNum;
    }
    obj.free();
}

// A page's content: the data cut into several streams read as one, parsed
// the way the interpreter does, inline image data included.
inline void parseContent(char *buf, unsigned int len, int nPieces) {
    Object streams;
    streams.initArray(nullptr);
    unsigned int pieceLen = len / (unsigned int)nPieces + 1;
    for (unsigned int start = 0; start < len; start += pieceLen) {
        Object s;
        unsigned int n = (len - start < pieceLen) ? len - start : pieceLen;
        s.initStream(makeMemStream(buf, start, n));
        streams.getArray()->add(&s);
    }
    {
        Parser parser(nullptr, new Lexer(nullptr, &streams), false);
        Object obj;
        while (!parser.getObj(&obj)->isEof()) {
            if (obj.isCmd("ID")) {
                // The image data runs to "EI" after white space; the parser
                // resumes after it.
                Stream *str = parser.getStream();
                int c1 = 0, c2 = 0, c3;
                for (int i = 0; str && i < 65536 && (c3 = str->getChar()) != EOF; ++i) {
                    if (c1 == 'E' && c2 == 'I' && Lexer::isSpace(c3)) {
                        break;
                    }
                    c1 = c2;
                    c2 = c3;
                }
            }
            obj.free();
        }
        obj.free();
    }
    streams.free();
}

// The first byte picks the mode: raw tokens, objects (with or without stream
// objects, plain or decrypted) or content-stream parsing.
inline void runLexerParser(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    uint8_t sel = data[0];
    InputCopy in(data + 1, size - 1);
    // One input in eight also runs its reports through the formatter.
    std::unique_ptr<FormattedErrors> formatted(size % 8 == 0 ? new FormattedErrors() : nullptr);
    try {
        switch (sel & 7) {
            case 0:
                lexTokens(in.chars(), in.length(), sel >> 3);
                break;
            case 1:
                parseObjects(in.chars(), in.length(), true, nullptr, cryptRC4, 0, false);
                break;
            case 2:
                parseObjects(in.chars(), in.length(), false, nullptr, cryptRC4, 0, (sel >> 3) & 1);
                break;
            case 3:
            case 4: {
                static const CryptAlgorithm algs[4] = {cryptRC4, cryptRC4, cryptAES128,
                                                       cryptAES256};
                static const int keyLengths[4] = {5, 16, 16, 32};
                unsigned char key[32];
                for (int i = 0; i < 32; ++i) {
                    key[i] = (unsigned char)(i * 37 + sel);
                }
                int a = (sel >> 3) & 3;
                parseObjects(in.chars(), in.length(), sel & 1, key, algs[a], keyLengths[a], false);
                break;
            }
            default:
                parseContent(in.chars(), in.length(), 1 + ((sel >> 3) & 7));
                break;
        }
    } catch (GMemException &) {
    }
}

//------------------------------------------------------------------------
// Documents
//------------------------------------------------------------------------

// A walk over a document must stay bounded however large its numbers claim
// to be.
const int maxWalkPages = 100;
const int maxWalkObjects = 20000;
const int maxWalkDestNames = 32;
const int maxWalkEmbeddedFiles = 16;

inline void walkPage(Catalog *catalog, XRef *xref, int n) {
    Page *page = catalog->getPage(n);
    if (!page) {
        return;
    }
    page->getMediaBox();
    page->getCropBox();
    page->isCropped();
    page->getMediaWidth();
    page->getCropHeight();
    page->getBleedBox();
    page->getTrimBox();
    page->getArtBox();
    page->getRotate();
    page->getUserUnit();
    page->getResourceDict();
    Object obj;
    page->getAnnots(&obj)->free();
    page->getContents(&obj)->free();
    page->getThumb(&obj)->free();
    double ctm[6];
    page->getDefaultCTM(ctm, 72, 72, (n % 4) * 90, n & 1, false);
    Ref *ref = catalog->getPageRef(n);
    if (ref && ref->num >= 0) {
        catalog->findPage(ref->num, ref->gen);
    }
    TextString *label = catalog->getPageLabel(n);
    if (label) {
        catalog->getPageNumFromPageLabel(label);
        delete label;
    }
    (void)xref;
    catalog->doneWithPage(n);
}

// Names the catalog's destinations go by: the keys of /Dests and the keys in
// the first two levels of the /Names /Dests tree.
inline void collectDestNames(Object *node, GList *names, int depth, XRef *xref) {
    if (!node->isDict() || names->getLength() >= maxWalkDestNames) {
        return;
    }
    Object arr;
    if (node->getDict()->lookup("Names", &arr, 0)->isArray()) {
        for (int i = 0; i < arr.getArray()->getLength() && names->getLength() < maxWalkDestNames;
             i += 2) {
            Object key;
            if (arr.getArray()->get(i, &key, 0)->isString()) {
                names->append(new GString(key.getString()));
            }
            key.free();
        }
    }
    arr.free();
    if (depth < 2 && node->getDict()->lookup("Kids", &arr, 0)->isArray()) {
        for (int i = 0; i < arr.getArray()->getLength() && i < 4; ++i) {
            Object kid;
            collectDestNames(arr.getArray()->get(i, &kid, 0), names, depth + 1, xref);
            kid.free();
        }
    }
    arr.free();
}

inline void walkDestinations(Catalog *catalog, XRef *xref) {
    GList *names = new GList();
    Object root, obj;
    if (xref->getTrailerDict()->isDict()) {
        xref->getTrailerDict()->getDict()->lookup("Root", &root, 0);
    }
    if (root.isDict()) {
        if (root.getDict()->lookup("Dests", &obj, 0)->isDict()) {
            for (int i = 0; i < obj.getDict()->getLength() && i < maxWalkDestNames; ++i) {
                names->append(new GString(obj.getDict()->getKey(i)));
            }
        }
        obj.free();
        Object nameDict;
        if (root.getDict()->lookup("Names", &nameDict, 0)->isDict()) {
            nameDict.getDict()->lookup("Dests", &obj, 0);
            collectDestNames(&obj, names, 0, xref);
            obj.free();
        }
        nameDict.free();
    }
    root.free();
    names->append(new GString("missing-name"));
    for (int i = 0; i < names->getLength(); ++i) {
        LinkDest *dest = catalog->findDest((GString *)names->get(i));
        if (dest) {
            if (dest->isOk() && dest->isPageRef()) {
                Ref r = dest->getPageRef();
                catalog->findPage(r.num, r.gen);
            }
            delete dest;
        }
        delete (GString *)names->get(i);
    }
    delete names;
}

inline void walkEmbeddedFiles(PDFDoc *doc, Catalog *catalog) {
    int n = catalog->getNumEmbeddedFiles();
    for (int i = 0; i < n && i < maxWalkEmbeddedFiles; ++i) {
        catalog->getEmbeddedFileName(i);
        catalog->getEmbeddedFileNameLength(i);
        catalog->getEmbeddedFileStreamRef(i);
        int size = 0;
        char *bytes = doc->getEmbeddedFileMem(i, &size);
        gfree(bytes);
    }
}

// Every object through the cross-reference table, reading a little of each
// stream.
inline void walkObjects(XRef *xref) {
    size_t budget = documentStreamBudget;
    int maxNum = xref->getMaxObjNum();
    for (int num = 0; num <= maxNum && num < maxWalkObjects; ++num) {
        XRefEntry *e = xref->getEntry(num);
        int gen = (e && e->type == xrefEntryUncompressed) ? e->gen : 0;
        Object obj;
        xref->fetch(num, gen, &obj);
        readParsedObject(&obj, &budget);
        obj.free();
    }
}

inline void walkDocument(PDFDoc *doc) {
    XRef *xref = doc->getXRef();
    Catalog *catalog = doc->getCatalog();
    doc->getPDFVersion();
    doc->isLinearized();
    xref->okToPrint();
    xref->okToCopy();
    Object info;
    xref->getDocInfo(&info)->free();
    int numPages = doc->getNumPages();
    for (int n = 1; n <= numPages && n <= maxWalkPages; ++n) {
        walkPage(catalog, xref, n);
    }
    GString *meta = catalog->readMetadata();
    delete meta;
    catalog->getBaseURI();
    catalog->usesJavaScript();
    Object profile;
    if (catalog->getDestOutputProfile(&profile)) {
        profile.free();
    }
    walkDestinations(catalog, xref);
    walkEmbeddedFiles(doc, catalog);
    walkObjects(xref);
}

inline PDFDoc *openDocument(char *buf, unsigned int len, const char *owner, const char *user) {
    GString *ownerPw = owner ? new GString(owner) : nullptr;
    GString *userPw = user ? new GString(user) : nullptr;
    PDFDoc *doc = new PDFDoc(makeMemStream(buf, 0, len), ownerPw, userPw);
    delete ownerPw;
    delete userPw;
    return doc;
}

// Opens the document without a password and, when it is encrypted, once
// more with the owner and user passwords of one of the seed families (picked
// by the input size: every open of a revision-6 file costs two slow password
// hashes, so trying every pair would dominate the run), then walks through
// everything it holds.
inline void runDocument(const uint8_t *data, size_t size) {
    // clang-format off
    static const char *const passwords[][2] = {
        {"owner", "user"}, {"corpus-admin", "corpus-open"}, {"1234", "password"},
        {"master", "view"},
    };
    // clang-format on
    InputCopy in(data, size);
    try {
        std::unique_ptr<PDFDoc> doc(openDocument(in.chars(), in.length(), nullptr, nullptr));
        if (!doc->isOk() && doc->getErrorCode() == docErrEncrypted) {
            const char *const *pair = passwords[size % (sizeof(passwords) / sizeof(passwords[0]))];
            doc.reset();
            doc.reset(openDocument(in.chars(), in.length(), pair[0], pair[1]));
        }
        if (doc->isOk()) {
            walkDocument(doc.get());
        }
    } catch (GMemException &) {
    }
}

//------------------------------------------------------------------------
// CMaps
//------------------------------------------------------------------------

// Looks up the CIDs of the codes that the bytes of probe form.
inline void probeCMap(CMap *cMap, const char *probe, int len) {
    cMap->getWMode();
    for (int i = 0; i < len;) {
        CharCode c;
        int nUsed = 0;
        cMap->getCID(probe + i, len - i, &c, &nUsed);
        i += nUsed > 0 ? nUsed : 1;
    }
}

inline void probeToUnicode(CharCodeToUnicode *ctu) {
    Unicode u[maxUnicodeString];
    CharCode len = ctu->getLength();
    for (CharCode c = 0; c < 512; ++c) {
        ctu->mapToUnicode(c, u, maxUnicodeString);
    }
    for (CharCode c = 0; c < 64; ++c) {
        ctu->mapToUnicode(c * 104729u, u, maxUnicodeString);
    }
    if (len > 0) {
        ctu->mapToUnicode(len - 1, u, maxUnicodeString);
        ctu->mapToUnicode(len, u, maxUnicodeString);
        Unicode two[2] = {0x41, 0x42};
        ctu->setMapping(len - 1, two, 2);
        ctu->mapToUnicode(len - 1, u, 1);
    }
}

// The bytes of a stream, as the font code gives a ToUnicode CMap to the
// parser.
inline GString *readAllOf(Stream *str) {
    GString *buf = new GString();
    char blk[4096];
    str->reset();
    for (int n; buf->getLength() < (int)maxDecodedBytes && (n = str->getBlock(blk, 4096)) > 0;) {
        buf->append(blk, n);
    }
    str->close();
    return buf;
}

// The first byte picks a table CMap or a ToUnicode CMap (8- or 16-bit, parsed
// fresh or merged into a map).  The data is an embedded stream: when it
// starts with a dictionary, up to "stream", that dictionary's filters decode
// the rest and its /UseCMap applies.
inline void runCMap(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    uint8_t sel = data[0];
    InputCopy in(data + 1, size - 1);
    ObjectHolder dictHolder;
    Object &dict = dictHolder.obj;
    try {
        Stream *str = nullptr;
        unsigned int headLen = 0;
        long body = -1;
        if (in.length() >= 2 && in.chars()[0] == '<' && in.chars()[1] == '<') {
            body = findStreamData(in.chars(), in.length(), &headLen);
        }
        if (body >= 0) {
            parseOneObject(in.chars(), 0, headLen, &dict);
        }
        if (dict.isDict()) {
            BaseStream *base = makeMemStream(in.chars(), (unsigned int)body,
                                             in.length() - (unsigned int)body, &dict);
            str = base->addFilters(&dict, 0);
        } else {
            str = makeMemStream(in.chars(), 0, in.length());
        }
        static const char probe[] =
            "\x00\x01\x20\x41\x7f\x80\x81\xff\xfe\x8e\xa1\xa1\x30\x00\xd8"
            "\x00\xdc\x00\x12\x34\x56\x78\xff\xff\xff\xff";
        int probeLen = (int)sizeof(probe) - 1;
        switch (sel & 3) {
            case 0: {
                GString collection("Adobe-Identity");
                CMap *cMap = CMap::parse(nullptr, &collection, str);
                probeCMap(cMap, probe, probeLen);
                probeCMap(cMap, in.chars(), in.length() < 256 ? (int)in.length() : 256);
                cMap->decRefCnt();
                delete str;
                break;
            }
            case 1: {
                Object strObj;
                strObj.initStream(str);
                GString collection("Adobe-Japan1");
                CMap *cMap = CMap::parse(nullptr, &collection, &strObj);
                if (cMap) {
                    probeCMap(cMap, probe, probeLen);
                    cMap->decRefCnt();
                }
                strObj.free();
                break;
            }
            default: {
                GString *buf = readAllOf(str);
                delete str;
                int nBits = (sel & 4) ? 16 : 8;
                CharCodeToUnicode *ctu;
                if ((sel & 3) == 2) {
                    ctu = CharCodeToUnicode::parseCMap(buf, nBits);
                } else {
                    Unicode base[256];
                    for (int i = 0; i < 256; ++i) {
                        base[i] = (Unicode)i;
                    }
                    ctu = CharCodeToUnicode::make8BitToUnicode(base);
                    ctu->mergeCMap(buf, nBits);
                }
                if (ctu) {
                    probeToUnicode(ctu);
                    ctu->decRefCnt();
                }
                delete buf;
                break;
            }
        }
    } catch (GMemException &) {
    }
}

}  // namespace varnfuzz

#endif
