#include "pdf/Parser.h"

#include <cstring>
#include <memory>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/XRef.h"

// Bytes read after a stream's data (as /Length gives it) in search of
// "endstream": white space, then its "e".
static const int maxEndstreamGap = 100;

// When "endstream" does not follow the data where /Length says, the data is
// taken this much longer: the filters then find the real end themselves.
static const FileOffset lengthSlack = 5000;

Parser::Parser(XRef *xrefA, Lexer *lexerA, int allowStreamsA)
    : xref(xrefA),
      lexer(lexerA),
      allowStreams(allowStreamsA),
      inlineImg(0),
      noEndstreamFrom(-1),
      noEndstreamStr(nullptr) {
    lexer->getObj(&buf1);
    lexer->getObj(&buf2);
}

Parser::~Parser() {
    buf1.free();
    buf2.free();
    delete lexer;
}

Object *Parser::getObj(Object *obj, int simpleOnly, unsigned char *fileKey,
                       CryptAlgorithm encAlgorithm, int keyLength, int objNum, int objGen,
                       int recursion) {
    // The interpreter has read an inline image's data and "EI" straight from
    // the stream: both look-ahead tokens are stale.
    if (inlineImg == 2) {
        buf1.free();
        buf2.free();
        lexer->getObj(&buf1);
        lexer->getObj(&buf2);
        inlineImg = 0;
    }

    if (!simpleOnly && recursion < objectRecursionLimit) {
        if (buf1.isCmd("[")) {
            return getArray(obj, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion);
        }
        if (buf1.isCmd("<<")) {
            return getDict(obj, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion);
        }
    }

    if (buf1.isInteger()) {
        int num = buf1.getInteger();
        shift();
        if (buf1.isInteger() && buf2.isCmd("R")) {
            obj->initRef(num, buf1.getInteger());
            shift();
            shift();
        } else {
            obj->initInteger(num);
        }
        return obj;
    }

    if (buf1.isString() && fileKey) {
        getDecryptedString(obj, fileKey, encAlgorithm, keyLength, objNum, objGen);
        shift();
        return obj;
    }

    // Any other token is handed over as it stands; moving it saves a copy of
    // its text, and shift() then has nothing left to free.
    *obj = buf1;
    buf1 = Object();
    shift();
    return obj;
}

// buf1 is "[".
Object *Parser::getArray(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                         int keyLength, int objNum, int objGen, int recursion) {
    shift();
    obj->initArray(xref);
    // Objects have no destructors: a refused allocation releases the
    // array built so far before it goes on.
    try {
        while (!buf1.isCmd("]") && !buf1.isEof()) {
            Object elem;
            getObj(&elem, false, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion + 1);
            try {
                obj->getArray()->add(&elem);
            } catch (...) {
                elem.free();
                throw;
            }
        }
    } catch (...) {
        obj->free();
        throw;
    }
    if (buf1.isEof()) {
        error(errSyntaxError, getPos(), "End of file inside array");
    }
    shift();
    return obj;
}

void Parser::getDictEntries(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                            int keyLength, int objNum, int objGen, int recursion) {
    while (!buf1.isCmd(">>")) {
        if (buf1.isEof()) {
            error(errSyntaxError, getPos(), "End of file inside dictionary");
            break;
        }
        if (!buf1.isName()) {
            error(errSyntaxError, getPos(), "Dictionary key must be a name object");
            shift();
            continue;
        }
        std::unique_ptr<char, void (*)(void *)> key(buf1.takeName(), gfree);
        shift();
        if (buf1.isEof() || buf1.isError()) {
            if (buf1.isEof()) {
                error(errSyntaxError, getPos(), "End of file inside dictionary");
            }
            break;
        }
        Object val;
        getObj(&val, false, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion + 1);
        try {
            obj->getDict()->add(key.get(), &val);
        } catch (...) {
            val.free();
            throw;
        }
        key.release();
    }
}

// buf1 is "<<".
Object *Parser::getDict(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                        int keyLength, int objNum, int objGen, int recursion) {
    shift();
    obj->initDict(xref);
    // As for arrays: a refused allocation releases the dictionary so far.
    try {
        getDictEntries(obj, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion);
    } catch (...) {
        obj->free();
        throw;
    }

    if (allowStreams && buf2.isCmd("stream")) {
        // The look-ahead stays as it is: the lexer now stands after the data.
        Stream *str = makeStream(obj, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion);
        if (str) {
            obj->initStream(str);
        } else {
            obj->initError();
        }
    } else {
        shift();
    }
    return obj;
}

Object *Parser::getDecryptedString(Object *obj, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                                   int keyLength, int objNum, int objGen) {
    GString *encrypted = buf1.getString();
    Object noDict;
    noDict.initNull();
    DecryptStream decrypt(
        new MemStream(encrypted->getChars(), 0, (unsigned int)encrypted->getLength(), &noDict),
        fileKey, encAlgorithm, keyLength, objNum, objGen);
    decrypt.reset();
    GString *decrypted = new GString();
    char block[256];
    int n;
    while ((n = decrypt.getBlock(block, (int)sizeof(block))) > 0) {
        decrypted->append(block, n);
    }
    return obj->initString(decrypted);
}

void Parser::shift() {
    if (inlineImg > 0) {
        inlineImg = (inlineImg == 1) ? 2 : 0;
    } else if (buf2.isCmd("ID")) {
        // The one white-space byte that ends "ID"; the image data follows it.
        lexer->getChar();
        inlineImg = 1;
    }
    buf1.free();
    buf1 = buf2;
    buf2 = Object();
    if (inlineImg > 0) {
        buf2.initNull();
    } else {
        lexer->getObj(&buf2);
    }
}

//------------------------------------------------------------------------
// streams
//------------------------------------------------------------------------

Stream *Parser::makeStream(Object *dict, unsigned char *fileKey, CryptAlgorithm encAlgorithm,
                           int keyLength, int objNum, int objGen, int recursion) {
    lexer->skipToNextLine();
    Stream *lexStr = lexer->getStream();
    if (!lexStr) {
        dict->free();
        return nullptr;
    }
    FileOffset pos = lexStr->getPos();
    FileOffset length = lookupStreamLength(dict->getDict(), pos, recursion);

    // A private copy of the base stream: the lexer's own stream keeps its
    // position, and the search below may read far ahead.
    BaseStream *base = static_cast<BaseStream *>(lexStr->getBaseStream()->copy());

    if (length < 0) {
        FileOffset end = -1;
        if (xref) {
            // The table knows every "endstream" of its file: one scan serves
            // all the document's parsers, however many streams lack a length.
            if (!xref->findEndstream(pos, &end)) {
                end = -1;
            }
        } else if (lexStr != noEndstreamStr || pos < noEndstreamFrom) {
            end = findEndstream(base, pos);
            if (end < 0) {
                noEndstreamFrom = pos;
                noEndstreamStr = lexStr;
            }
        }
        if (end < 0) {
            error(errSyntaxError, getPos(), "Couldn't find 'endstream' for stream");
            delete base;
            dict->free();
            return nullptr;
        }
        length = end - pos;
        lexer->setPos(end + 9);
    } else {
        lexer->setPos(pos + length);
        if (!checkEndstream()) {
            error(errSyntaxError, getPos(), "Missing 'endstream'");
            // length is at most what an int holds (or a distance within the
            // file), so the sum cannot overflow a FileOffset.
            length += lengthSlack;
        }
    }

    // The sub-stream takes the dictionary over; dictRef keeps a reference for
    // the lookups that follow.
    Object dictRef;
    dict->copy(&dictRef);
    Stream *str = base->makeSubStream(pos, true, length, dict);
    delete base;
    if (!str) {
        // Only a stream read in place refuses to cut a window; dict is then
        // still ours.
        dict->free();
        dictRef.free();
        return nullptr;
    }

    if (fileKey && !hasCryptFilter(dictRef.getDict(), recursion)) {
        str = new DecryptStream(str, fileKey, encAlgorithm, keyLength, objNum, objGen);
    }
    str = str->addFilters(&dictRef, recursion);
    dictRef.free();
    return str;
}

FileOffset Parser::lookupStreamLength(Dict *dict, FileOffset pos, int recursion) {
    FileOffset end;
    if (xref && xref->getStreamEnd(pos, &end) && end >= pos) {
        return end - pos;
    }
    Object obj;
    dict->lookup("Length", &obj, recursion);
    FileOffset length = -1;
    if (obj.isInteger() && obj.getInteger() >= 0) {
        length = obj.getInteger();
    } else {
        // A negative length is as useless as a missing one: the data then runs
        // to the first "endstream".
        error(errSyntaxError, getPos(), "Missing or invalid 'Length' attribute in stream");
    }
    obj.free();
    return length;
}

int Parser::checkEndstream() {
    // At most maxEndstreamGap bytes are read, the "e" included, so 99 bytes
    // of white space may come first.
    int c;
    int n = 0;
    do {
        c = lexer->getChar();
    } while (++n < maxEndstreamGap && Lexer::isSpace(c));
    if (c != 'e') {
        return false;
    }
    static const char rest[] = "ndstream";
    for (int i = 0; rest[i]; ++i) {
        if (lexer->getChar() != rest[i]) {
            return false;
        }
    }
    return true;
}

FileOffset Parser::findEndstream(BaseStream *str, FileOffset pos) {
    str->setPos(pos);
    std::vector<FileOffset> found;
    scanEndstreams(str, pos, true, &found);
    return found.empty() ? -1 : found[0];
}

void Parser::scanEndstreams(Stream *str, FileOffset strPos, int firstOnly,
                            std::vector<FileOffset> *found) {
    static const char keyword[] = "endstream";
    const int keywordLen = 9;
    const int blockSize = 65536;
    // The last keywordLen - 1 bytes of each block are carried over, so a
    // keyword split between two reads is still found.
    std::unique_ptr<char, void (*)(void *)> bufOwner((char *)gmalloc(blockSize + keywordLen),
                                                     gfree);
    char *buf = bufOwner.get();
    int kept = 0;
    FileOffset bufStart = strPos;  // position of buf[0]
    while (true) {
        int n = str->getBlock(buf + kept, blockSize);
        if (n <= 0) {
            return;
        }
        int avail = kept + n;
        // Every "e" that still has a whole keyword's room behind it.
        const char *last = buf + (avail >= keywordLen ? avail - keywordLen : 0);
        for (const char *p = buf; avail >= keywordLen && p <= last; ++p) {
            p = (const char *)memchr(p, 'e', (size_t)(last - p) + 1);
            if (!p) {
                break;
            }
            if (!memcmp(p + 1, keyword + 1, keywordLen - 1)) {
                found->push_back(bufStart + (p - buf));
                if (firstOnly) {
                    return;
                }
                p += keywordLen - 1;
            }
        }
        kept = avail < keywordLen - 1 ? avail : keywordLen - 1;
        memmove(buf, buf + avail - kept, (size_t)kept);
        bufStart += avail - kept;
    }
}

int Parser::hasCryptFilter(Dict *dict, int recursion) {
    Object filter;
    dict->lookup("Filter", &filter, recursion);
    int isCrypt = false;
    if (filter.isName("Crypt")) {
        isCrypt = true;
    } else if (filter.isArray() && filter.getArray()->getLength() > 0) {
        Object first;
        filter.getArray()->get(0, &first, recursion);
        isCrypt = first.isName("Crypt");
        first.free();
    }
    filter.free();
    return isCrypt;
}
