#include "pdf/XRef.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "base/GMutex.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Lexer.h"
#include "pdf/ObjectGuard.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"

// Bytes read at a section's position to tell a classic table from a stream.
static const int xrefProbeSize = 100;

// The size of the tail of the file searched for "startxref".
static const int startxrefSearchSize = 1024;

// An object stream may not hold more members than this.
static const int maxObjectStreamMembers = 1000000;

// Decoded object-stream data beyond this is not kept: no sound file needs
// it, and the buffer size must stay within what gmalloc accepts.
static const int maxObjectStreamData = 256 * 1024 * 1024;

// The reconstruction scan's window, and how many bytes must remain ahead of
// the examined position before the window is refilled.
static const int scanBufSize = 4096;
static const int scanLookahead = 256;
// Object headers kept by the scan for misplaced objects.
static const size_t maxObjHeaders = 1 << 22;

// Set by tests through XRef::setObjStrLimitsForNewTables; zeros: the defaults.
namespace {

struct ObjStrLimits {
    long long cacheBudget;
    long long decodeAllowance;
    long long redecodeMaxSize;
};
ObjStrLimits objStrLimitsForNewTables = {0, 0, 0};

}  // namespace

//------------------------------------------------------------------------
// XRefPosSet
//------------------------------------------------------------------------

// The positions of the sections already read, kept sorted.
class XRefPosSet {
  public:
    XRefPosSet() : size(16), len(0) { tab = (FileOffset *)gmallocn(size, sizeof(FileOffset)); }
    ~XRefPosSet() { gfree(tab); }

    XRefPosSet(const XRefPosSet &) = delete;
    XRefPosSet &operator=(const XRefPosSet &) = delete;

    void add(FileOffset pos);
    int check(FileOffset pos);

  private:
    int find(FileOffset pos);

    FileOffset *tab;
    int size;
    int len;
};

void XRefPosSet::add(FileOffset pos) {
    int i = find(pos);
    if (i < len && tab[i] == pos) {
        return;
    }
    if (len == size) {
        if (size >= 0x40000000) {
            gMemError("Integer overflow in XRefPosSet::add()");
        }
        size *= 2;
        tab = (FileOffset *)greallocn(tab, size, sizeof(FileOffset));
    }
    memmove(&tab[i + 1], &tab[i], (size_t)(len - i) * sizeof(FileOffset));
    tab[i] = pos;
    ++len;
}

int XRefPosSet::check(FileOffset pos) {
    int i = find(pos);
    return i < len && tab[i] == pos;
}

int XRefPosSet::find(FileOffset pos) {
    int lo = 0;
    int hi = len;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (tab[mid] < pos) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

//------------------------------------------------------------------------
// ObjectStream
//------------------------------------------------------------------------

// The members of one object stream.  The header (each member's number and
// position) is read once and kept; of the decoded data only the prefix that
// the members asked for so far need is kept, and the decoder stays open
// where it stopped, so that members in front of a huge one are reached
// without decoding it, and members asked for in order are decoded once.
// When memory is short the decoder and then the data go, and the header
// stays, with the small members parsed and kept when they cost less than the
// data: a member is then decoded again only when it was not kept, and only
// up to its own end (or twice as far as before, so that members asked for
// one after the other are not each decoded again).
class ObjectStream {
  public:
    ObjectStream(XRef *xrefA, int objStrNumA)
        : xref(xrefA),
          objStrNum(objStrNumA),
          first(0),
          nObjects(0),
          objNums(nullptr),
          offsets(nullptr),
          data(nullptr),
          dataLen(0),
          complete(false),
          prefixHint(0),
          retainedCost(0) {}
    ~ObjectStream();

    ObjectStream(const ObjectStream &) = delete;
    ObjectStream &operator=(const ObjectStream &) = delete;

    int getObjStrNum() { return objStrNum; }

    // Whether the kept data holds member objIdx (or the member is known not
    // to exist, so that no decoding can help).
    int holds(int objIdx);
    // Decodes (the header first, when it is not known yet) up to the end of
    // member objIdx; false when the stream is unusable.  *decoded receives
    // the bytes decoded.
    int decodeFor(int objIdx, int recursion, long long *decoded);
    // The decoded bytes that decodeFor(objIdx) would read: 0 while the header
    // is unknown, -1 for "all of them".
    long long bytesToDecodeFor(int objIdx);
    void closeDecoder() { closeStream(); }
    // Parses and keeps the small members the data holds, as far as they
    // cost less than the data; then dropData loses less.
    void retainSmallMembers();
    void dropData();

    // Member objIdx when it is object objNum, else a null object; *parsed
    // receives the bytes the member took.
    Object *getObject(int objIdx, int objNum, Object *obj, int recursion, long long *parsed);

    // The bytes this stream keeps alive.
    long long getMemoryCost() {
        return (long long)dataLen + (long long)nObjects * (long long)(sizeof(int) + sizeof(int)) +
               (streamObj.isStream() ? openDecoderCost : 0) + retainedCost;
    }

  private:
    // What an open filter chain holds (Flate's window and output area).
    static const long long openDecoderCost = 128 * 1024;
    // Members above this size are not kept parsed; what a kept member is
    // counted to cost, per byte of its text and in all.
    static const int retainMaxMember = 4096;
    static const long long retainCostPerByte = 4, retainCostPerMember = 64;

    int openStream(int recursion);
    void closeStream();
    long long decodeTarget(int objIdx);
    int readData(long long target, long long *decoded);
    int readHeader();
    void dropTrailingData();
    Object *parseMember(int objIdx, Object *obj, int recursion, long long *parsed);
    int inData(int objIdx) {
        return complete || (objIdx + 1 < nObjects && offsets[objIdx + 1] <= dataLen);
    }
    int memberBegin(int objIdx) { return offsets[objIdx] < dataLen ? offsets[objIdx] : dataLen; }
    int memberEnd(int objIdx) {
        int end = objIdx + 1 < nObjects ? offsets[objIdx + 1] : dataLen;
        return end < dataLen ? end : dataLen;
    }

    XRef *xref;
    int objStrNum;
    int first;         // where the first member starts
    int nObjects;      // 0 until the header was read
    int *objNums;      // the object number stored for each member
    int *offsets;      // where each member starts in the decoded data
    Object streamObj;  // the stream while its decoder is open, else none
    char *data;        // a prefix of the decoded data
    int dataLen;
    int complete;    // data holds everything the stream decodes to
    int prefixHint;  // the longest prefix decoded before
    // Members parsed and kept, by index.
    std::unordered_map<int, Object> retained;
    long long retainedCost;
};

ObjectStream::~ObjectStream() {
    closeStream();
    for (auto &r : retained) {
        r.second.free();
    }
    gfree(objNums);
    gfree(offsets);
    gfree(data);
}

// Fetches the stream object, checks its dictionary and starts decoding from
// the beginning; false when it cannot be used.
int ObjectStream::openStream(int recursion) {
    closeStream();
    // Object streams always have generation 0; the fetch is one level
    // deeper than the request that needs the stream.
    if (!xref->fetch(objStrNum, 0, &streamObj, recursion + 1)->isStream()) {
        closeStream();
        return false;
    }
    Dict *dict = streamObj.getStream()->getDict();
    Object nObj, firstObj;
    int n = 0, firstA = -1;
    if (dict) {
        if (dict->lookup("N", &nObj, recursion + 1)->isInteger()) {
            n = nObj.getInteger();
        }
        if (dict->lookup("First", &firstObj, recursion + 1)->isInteger()) {
            firstA = firstObj.getInteger();
        }
        nObj.free();
        firstObj.free();
    }
    int good = n > 0 && firstA >= 0 && (nObjects == 0 || (n == nObjects && firstA == first));
    if (good && n > maxObjectStreamMembers) {
        error(errSyntaxError, -1, "Too many objects in an object stream");
        good = false;
    }
    if (!good) {
        closeStream();
        return false;
    }
    nObjects = n;
    first = firstA;
    prefixHint = std::max(prefixHint, dataLen);
    gfree(data);
    data = nullptr;
    dataLen = 0;
    complete = false;
    streamObj.getStream()->reset();
    return true;
}

void ObjectStream::closeStream() {
    if (streamObj.isStream()) {
        streamObj.getStream()->close();
    }
    // Leaves the object none.
    streamObj.free();
}

int ObjectStream::decodeFor(int objIdx, int recursion, long long *decoded) {
    *decoded = 0;
    if (!streamObj.isStream() && !complete) {
        int headerKnown = objNums != nullptr;
        if (!openStream(recursion)) {
            return false;
        }
        if (!headerKnown && !(readData(first, decoded) && readHeader())) {
            closeStream();
            return false;
        }
    }
    long long target = decodeTarget(objIdx);
    if (target >= 0 && target < 2LL * prefixHint) {
        target = 2LL * prefixHint;
    }
    int good = readData(target, decoded);
    if (!good || complete) {
        closeStream();
    }
    if (good && complete) {
        dropTrailingData();
    }
    return good;
}

int ObjectStream::holds(int objIdx) {
    if (objIdx < 0 || (nObjects > 0 && objIdx >= nObjects)) {
        return true;
    }
    return objNums && (inData(objIdx) || retained.count(objIdx));
}

// Members are decoded up to their end; the last member's end is not known,
// so it needs everything.
long long ObjectStream::decodeTarget(int objIdx) {
    if (objIdx < 0 || objIdx + 1 >= nObjects) {
        return -1;
    }
    return offsets[objIdx + 1];
}

long long ObjectStream::bytesToDecodeFor(int objIdx) {
    if (!objNums) {
        return 0;
    }
    return decodeTarget(objIdx);
}

void ObjectStream::retainSmallMembers() {
    if (!objNums) {
        return;
    }
    for (int i = 0; i < nObjects; ++i) {
        if (!inData(i) || retained.count(i)) {
            continue;
        }
        long long size = memberEnd(i) - memberBegin(i);
        long long cost = size * retainCostPerByte + retainCostPerMember;
        if (size > retainMaxMember) {
            continue;
        }
        if (retainedCost + cost > dataLen / 2) {
            break;
        }
        Object obj;
        long long parsed;
        parseMember(i, &obj, 0, &parsed);
        retained[i] = obj;
        retainedCost += cost;
    }
}

void ObjectStream::dropData() {
    closeStream();
    prefixHint = std::max(prefixHint, dataLen);
    gfree(data);
    data = nullptr;
    dataLen = 0;
    complete = false;
}

// Appends decoded bytes until dataLen reaches target (everything for -1).
int ObjectStream::readData(long long target, long long *decoded) {
    Stream *s = streamObj.getStream();
    if (target < 0 || target > maxObjectStreamData) {
        target = (long long)maxObjectStreamData + 1;
    }
    int capacity = dataLen;
    while (!complete && dataLen < target) {
        if (dataLen == capacity) {
            if (capacity > maxObjectStreamData) {
                error(errSyntaxError, -1, "Object stream too large");
                return false;
            }
            capacity = capacity < 2048 ? 4096 : 2 * capacity;
            if ((long long)capacity > target) {
                capacity = (int)target;
            }
            data = (char *)grealloc(data, capacity);
        }
        int got = s->getBlock(data + dataLen, capacity - dataLen);
        if (got <= 0) {
            complete = true;
            break;
        }
        dataLen += got;
        *decoded += got;
    }
    // The cache budget counts what is kept: give back the unused tail.
    if (capacity > dataLen) {
        data = (char *)grealloc(data, dataLen > 0 ? dataLen : 1);
    }
    return true;
}

int ObjectStream::readHeader() {
    int headerLen = first < dataLen ? first : dataLen;
    // Each pair takes two numbers and two separators (the last separator
    // may be missing): fewer bytes cannot hold the header.
    if ((long long)nObjects * 4 - 1 > headerLen) {
        return false;
    }
    objNums = (int *)gmallocn(nObjects, sizeof(int));
    offsets = (int *)gmallocn(nObjects, sizeof(int));

    Object noDict;
    noDict.initNull();
    Stream *headerStr = new MemStream(data, 0, (unsigned int)headerLen, &noDict);
    std::unique_ptr<Parser> parser(new Parser(xref, new Lexer(xref, headerStr), false));
    long long prevOffset = 0;
    for (int i = 0; i < nObjects; ++i) {
        Object num, off;
        parser->getObj(&num, true);
        parser->getObj(&off, true);
        int good = num.isInteger() && off.isInteger() && num.getInteger() >= 0 &&
                   off.getInteger() >= prevOffset;
        if (good) {
            prevOffset = off.getInteger();
            long long pos = (long long)first + prevOffset;
            objNums[i] = num.getInteger();
            offsets[i] = pos < INT_MAX ? (int)pos : INT_MAX;
        }
        num.free();
        off.free();
        if (!good) {
            return false;
        }
    }
    return true;
}

// Whatever follows the last member is never parsed, and a stream padded
// with megabytes after small members would otherwise keep them all and
// crowd the cache.  The last member's end is found by following its tokens
// the way the parser nests them; where they differ this errs on keeping
// more.  A member that does not end keeps everything.
void ObjectStream::dropTrailingData() {
    if (nObjects == 0) {
        return;
    }
    int begin = memberBegin(nObjects - 1);
    Object noDict;
    noDict.initNull();
    std::unique_ptr<Lexer> lexer(new Lexer(
        nullptr,
        new MemStream(data, (unsigned int)begin, (unsigned int)(dataLen - begin), &noDict)));
    std::vector<char> open;  // '[' or '<' for each container entered
    FileOffset end = -1;
    while (true) {
        Object tok;
        if (lexer->getObj(&tok)->isEof()) {
            tok.free();
            break;
        }
        if (tok.isCmd("[") || tok.isCmd("<<")) {
            open.push_back(tok.isCmd("[") ? '[' : '<');
        } else if (!open.empty() && ((tok.isCmd("]") && open.back() == '[') ||
                                     (tok.isCmd(">>") && open.back() == '<'))) {
            open.pop_back();
        }
        int atTop = open.empty();
        int isInt = tok.isInteger();
        tok.free();
        if (!atTop) {
            continue;
        }
        end = lexer->getPos();
        if (isInt) {
            // "num gen R" is one object.
            Object gen, r;
            if (lexer->getObj(&gen)->isInteger() && lexer->getObj(&r)->isCmd("R")) {
                end = lexer->getPos();
            }
            gen.free();
            r.free();
        }
        break;
    }
    lexer.reset();
    // A little beyond the last token costs nothing and spares any doubt
    // about where the lexer stood.
    const FileOffset slack = 64;
    if (end < begin || end + slack >= dataLen) {
        return;
    }
    dataLen = (int)(end + slack);
    data = (char *)grealloc(data, dataLen);
}

Object *ObjectStream::getObject(int objIdx, int objNum, Object *obj, int recursion,
                                long long *parsed) {
    *parsed = 0;
    if (objIdx < 0 || objIdx >= nObjects || objNums[objIdx] != objNum || !holds(objIdx)) {
        return obj->initNull();
    }
    auto kept = retained.find(objIdx);
    if (kept != retained.end()) {
        return kept->second.copy(obj);
    }
    return parseMember(objIdx, obj, recursion, parsed);
}

Object *ObjectStream::parseMember(int objIdx, Object *obj, int recursion, long long *parsed) {
    int begin = memberBegin(objIdx);
    int end = memberEnd(objIdx);
    Object noDict;
    noDict.initNull();
    // The members were decrypted with the stream as a whole.
    Stream *memberStr =
        new MemStream(data, (unsigned int)begin, (unsigned int)(end - begin), &noDict);
    std::unique_ptr<Parser> parser(new Parser(xref, new Lexer(xref, memberStr), false));
    parser->getObj(obj, false, nullptr, cryptRC4, 0, 0, 0, recursion);
    *parsed = end - begin;
    return obj;
}

//------------------------------------------------------------------------
// XRef: construction
//------------------------------------------------------------------------

XRef::XRef(BaseStream *strA, int repair) {
    str = strA;
    start = 0;
    entries = nullptr;
    size = 0;
    maxObjNum = -1;
    rootNum = -1;
    rootGen = -1;
    ok = true;
    errCode = docErrNone;
    repaired = false;
    lastXRefPos = 0;
    lastStartxrefPos = 0;
    streamEnds = nullptr;
    streamEndsLen = 0;
    streamEndsSize = 0;
    for (int i = 0; i < objStrCacheSize; ++i) {
        objStrs[i] = nullptr;
        objStrLastUse[i] = 0;
    }
    objStrCacheLength = 0;
    objStrTime = 0;
    objStrCacheBytes = 0;
    objStrCacheBudgetInUse = objStrCacheBudget;
    objStrDecodedBytes = 0;
    objStrDecodeLimit = objStrDecodeAllowance;
    objStrUsefulBytes = 0;
    objStrRedecodeMax = objStrRedecodeMaxSize;
    objStrRefusalReported = false;
    rebuiltFirstNum = -1;
    endstreamsScanned = false;
    objHeadersScanned = false;
    misplacedReports = 0;
    encrypted = false;
    permFlags = 0xfffc;
    ownerPasswordOk = false;
    memset(fileKey, 0, sizeof(fileKey));
    keyLength = 0;
    encVersion = 0;
    encAlgorithm = cryptRC4;
    for (int i = 0; i < xrefCacheSize; ++i) {
        cache[i].num = -1;
        cache[i].gen = 0;
    }
    pthread_mutex_init(&objStrsMutex, nullptr);
    pthread_mutex_init(&cacheMutex, nullptr);
    pthread_mutex_init(&endstreamsMutex, nullptr);
    pthread_mutex_init(&objHeadersMutex, nullptr);
    fileLength = 0;
    objNumLimit = xrefObjNumAllowance;

    // A destructor does not run after a constructor throws: what the reading
    // built so far is released here when an allocation fails.
    try {
        readTable(repair);
    } catch (...) {
        releaseAll();
        throw;
    }
}

void XRef::readTable(int repair) {
    if (!str) {
        ok = false;
        errCode = docErrDamaged;
        return;
    }
    start = str->getStart();
    str->setPos(0, -1);
    fileLength = str->getPos() - start;
    if (fileLength < 0) {
        fileLength = 0;
    }
    long long limit = (long long)fileLength + xrefObjNumAllowance;
    long long memLimit = INT_MAX / (long long)sizeof(XRefEntry);
    objNumLimit = (int)(limit < memLimit ? limit : memLimit);
    objStrDecodeLimit = objStrDecodeAllowance + objStrDecodePerFileByte * fileLength;
    const ObjStrLimits &limits = objStrLimitsForNewTables;
    if (limits.cacheBudget > 0) {
        objStrCacheBudgetInUse = limits.cacheBudget;
    }
    if (limits.decodeAllowance > 0) {
        objStrDecodeLimit = limits.decodeAllowance;
    }
    if (limits.redecodeMaxSize > 0) {
        objStrRedecodeMax = limits.redecodeMaxSize;
    }

    if (repair) {
        if (!constructXRef()) {
            ok = false;
            errCode = docErrDamaged;
            return;
        }
        repaired = true;
    } else {
        FileOffset pos = getStartXref();
        if (pos == 0) {
            ok = false;
            errCode = docErrDamaged;
            return;
        }
        XRefPosSet *posSet = new XRefPosSet();
        while (readXRef(&pos, posSet, false)) {
        }
        delete posSet;
        if (!ok) {
            errCode = docErrDamaged;
            return;
        }
    }

    Object root;
    if (trailerDict.isDict() && trailerDict.getDict()->lookupNF("Root", &root)->isRef()) {
        rootNum = root.getRefNum();
        rootGen = root.getRefGen();
    } else if (!constructXRef()) {
        ok = false;
        errCode = docErrDamaged;
        root.free();
        return;
    }
    root.free();
    bindTrailerDict();
}

XRef::~XRef() {
    releaseAll();
}

void XRef::releaseAll() {
    clearCache();
    for (Object &o : rebuiltObjs) {
        o.free();
    }
    gfree(entries);
    trailerDict.free();
    gfree(streamEnds);
    for (int i = 0; i < objStrCacheLength; ++i) {
        delete objStrs[i];
    }
    pthread_mutex_destroy(&objStrsMutex);
    pthread_mutex_destroy(&cacheMutex);
    pthread_mutex_destroy(&endstreamsMutex);
    pthread_mutex_destroy(&objHeadersMutex);
}

// The trailer was parsed without a table; a copy bound to this one lets its
// references resolve here.
void XRef::bindTrailerDict() {
    if (!trailerDict.isDict()) {
        return;
    }
    Dict *old = trailerDict.getDict();
    Object bound;
    bound.initDict(this);
    ObjectGuard boundGuard(&bound);
    for (int i = 0; i < old->getLength(); ++i) {
        Object val;
        old->getValNF(i, &val);
        bound.getDict()->add(copyString(old->getKey(i)), &val);
    }
    trailerDict.free();
    trailerDict = bound;
    bound.initNull();
}

FileOffset XRef::strToFileOffset(char *s) {
    FileOffset x = 0;
    for (char *p = s; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        if (x > (INT64_MAX - d) / 10) {
            break;
        }
        x = x * 10 + d;
    }
    return x;
}

FileOffset XRef::getStartXref() {
    char buf[startxrefSearchSize + 1];
    str->setPos(startxrefSearchSize, -1);
    FileOffset bufPos = str->getPos();
    int n = str->getBlock(buf, startxrefSearchSize);
    if (n < 0) {
        n = 0;
    }
    buf[n] = '\0';
    for (int i = n - 9; i >= 0; --i) {
        if (!strncmp(&buf[i], "startxref", 9)) {
            char *p = &buf[i + 9];
            // NUL is white space too: the terminator must stop the loop.
            while (p < buf + n && Lexer::isSpace(*p & 0xff)) {
                ++p;
            }
            lastXRefPos = strToFileOffset(p);
            lastStartxrefPos = bufPos + i;
            return lastXRefPos;
        }
    }
    return 0;
}

//------------------------------------------------------------------------
// XRef: table growth
//------------------------------------------------------------------------

int XRef::objNumFits(long long num) {
    if (num >= 0 && num < objNumLimit) {
        return true;
    }
    error(errSyntaxError, -1, "Object number {0:lld} is too large for this file", num);
    return false;
}

void XRef::resizeEntries(int newSize) {
    entries = (XRefEntry *)greallocn(entries, newSize, sizeof(XRefEntry));
    for (int i = size; i < newSize; ++i) {
        entries[i].offset = -1;
        entries[i].gen = 0;
        entries[i].type = xrefEntryFree;
    }
    size = newSize;
}

int XRef::growForSection(long long needed) {
    if (needed <= size) {
        return true;
    }
    if (!objNumFits(needed - 1)) {
        return false;
    }
    long long newSize = size ? size : 1024;
    while (newSize < needed) {
        newSize *= 2;
    }
    if (newSize > objNumLimit) {
        newSize = objNumLimit;
    }
    resizeEntries((int)newSize);
    return true;
}

//------------------------------------------------------------------------
// XRef: cross-reference sections
//------------------------------------------------------------------------

int XRef::readXRef(FileOffset *pos, XRefPosSet *posSet, int hybrid) {
    if (posSet->check(*pos)) {
        error(errSyntaxWarning, -1, "Infinite loop in xref table");
        return false;
    }
    posSet->add(*pos);
    // Nothing can be read outside the file; refusing early also keeps
    // start + pos from overflowing.
    if (*pos < 0 || *pos >= fileLength) {
        ok = false;
        return false;
    }

    char buf[xrefProbeSize];
    str->setPos(start + *pos);
    int n = str->getBlock(buf, xrefProbeSize);
    int i = 0;
    while (i < n && Lexer::isSpace(buf[i] & 0xff)) {
        ++i;
    }
    if (!hybrid && n - i >= 5 && !strncmp(&buf[i], "xref", 4) &&
        Lexer::isSpace(buf[i + 4] & 0xff)) {
        return readXRefTable(pos, i + 5, posSet);
    }

    Object noDict;
    noDict.initNull();
    Stream *sub = str->makeSubStream(start + *pos, false, 0, &noDict);
    if (!sub) {
        ok = false;
        return false;
    }
    std::unique_ptr<Parser> parser(new Parser(nullptr, new Lexer(nullptr, sub), true));
    int more = false;
    Object num, gen, cmd, obj;
    if (parser->getObj(&num, true)->isInteger() && parser->getObj(&gen, true)->isInteger() &&
        parser->getObj(&cmd, true)->isCmd("obj") && parser->getObj(&obj)->isStream()) {
        more = readXRefStream(obj.getStream(), pos);
    } else {
        ok = false;
    }
    num.free();
    gen.free();
    cmd.free();
    obj.free();
    return more;
}

// Reads a run of decimal digits whose first byte is c into *value, which
// must stay at most maxValue; *next receives the byte after the digits.
static int readDigits(BaseStream *str, int c, long long maxValue, long long *value, int *next) {
    if (c < '0' || c > '9') {
        return false;
    }
    long long x = 0;
    do {
        int d = c - '0';
        if (x > (maxValue - d) / 10) {
            return false;
        }
        x = x * 10 + d;
        c = str->getChar();
    } while (c >= '0' && c <= '9');
    *value = x;
    *next = c;
    return true;
}

static int skipSpace(BaseStream *str) {
    int c;
    do {
        c = str->getChar();
    } while (Lexer::isSpace(c));
    return c;
}

int XRef::readXRefTable(FileOffset *pos, int offset, XRefPosSet *posSet) {
    str->setPos(start + *pos + offset);
    while (true) {
        int c = skipSpace(str);
        if (c == 't') {
            char rest[6];
            if (str->getBlock(rest, 6) != 6 || strncmp(rest, "railer", 6)) {
                break;
            }
            return readTableTrailer(pos, posSet);
        }
        long long first, count;
        if (!readDigits(str, c, INT_MAX, &first, &c) || !Lexer::isSpace(c)) {
            break;
        }
        c = skipSpace(str);
        if (!readDigits(str, c, INT_MAX, &count, &c) || !Lexer::isSpace(c) ||
            first + count > INT_MAX) {
            break;
        }
        if (count > 0 && !growForSection(first + count)) {
            break;
        }
        if (!readTableEntries((int)first, (int)count)) {
            break;
        }
    }
    ok = false;
    return false;
}

int XRef::readTableEntries(int first, int count) {
    int shift = 0;  // 1 once the subsection turned out to start at object 0
    for (int i = 0; i < count; ++i) {
        long long offset, gen;
        int c = skipSpace(str);
        if (!readDigits(str, c, INT64_MAX, &offset, &c) || !Lexer::isSpace(c)) {
            return false;
        }
        c = skipSpace(str);
        if (!readDigits(str, c, INT_MAX, &gen, &c) || !Lexer::isSpace(c)) {
            return false;
        }
        c = skipSpace(str);
        XRefEntryType type;
        if (c == 'n') {
            type = xrefEntryUncompressed;
        } else if (c == 'f') {
            type = xrefEntryFree;
        } else {
            return false;
        }
        if (!Lexer::isSpace(str->getChar())) {
            return false;
        }
        int num = first + i - shift;
        if (entries[num].offset != -1) {
            continue;
        }
        int prevMax = maxObjNum;
        entries[num].offset = offset;
        entries[num].gen = (int)gen;
        entries[num].type = type;
        if (num > maxObjNum) {
            maxObjNum = num;
        }
        // Some writers start the table at 1 and still list the head of the
        // free list first: that entry is object 0's.
        if (i == 0 && first == 1 && offset == 0 && gen == 65535 && type == xrefEntryFree) {
            if (entries[0].offset == -1) {
                entries[0] = entries[1];
                if (maxObjNum < 0) {
                    maxObjNum = 0;
                }
            }
            entries[1].offset = -1;
            entries[1].gen = 0;
            entries[1].type = xrefEntryFree;
            maxObjNum = prevMax > 0 ? prevMax : 0;
            shift = 1;
        }
    }
    return true;
}

int XRef::readTableTrailer(FileOffset *pos, XRefPosSet *posSet) {
    Object noDict;
    noDict.initNull();
    Stream *sub = str->makeSubStream(str->getPos(), false, 0, &noDict);
    if (!sub) {
        ok = false;
        return false;
    }
    std::unique_ptr<Parser> parser(new Parser(nullptr, new Lexer(nullptr, sub), true));
    Object dict;
    parser->getObj(&dict);
    parser.reset();
    if (!dict.isDict()) {
        dict.free();
        ok = false;
        return false;
    }

    int more = false;
    Object prev;
    dict.getDict()->lookupNF("Prev", &prev);
    if (prev.isInteger()) {
        *pos = (FileOffset)(unsigned int)prev.getInteger();
        more = true;
    } else if (prev.isRef()) {
        // Some writers store the position as a reference.
        *pos = (FileOffset)(unsigned int)prev.getRefNum();
        more = true;
    }
    prev.free();
    if (trailerDict.isNone()) {
        dict.copy(&trailerDict);
    }

    Object xrefStm;
    dict.getDict()->lookup("XRefStm", &xrefStm, 0);
    if (xrefStm.isInteger()) {
        FileOffset stmPos = (FileOffset)(unsigned int)xrefStm.getInteger();
        readXRef(&stmPos, posSet, true);
        if (!ok) {
            more = false;
        }
    }
    xrefStm.free();
    dict.free();
    return more;
}

// Overlapping /Index sections could make one stream list the same numbers
// over and over: all sections together may not list more entries than the
// table can hold.
static int takeStreamEntries(int count, long long *entriesLeft) {
    if (count > *entriesLeft) {
        error(errSyntaxError, -1, "Too many entries in a cross-reference stream");
        return false;
    }
    *entriesLeft -= count;
    return true;
}

int XRef::readXRefStream(Stream *xrefStr, FileOffset *pos) {
    Dict *dict = xrefStr->getDict();
    int more = false;
    int good = false;
    Object sizeObj, wObj, index, prev;
    int w[3];
    do {
        if (!dict || !dict->lookupNF("Size", &sizeObj)->isInteger() || sizeObj.getInteger() < 0) {
            break;
        }
        int newSize = sizeObj.getInteger();
        if (newSize > size && objNumFits((long long)newSize - 1)) {
            resizeEntries(newSize);
        }
        if (!dict->lookupNF("W", &wObj)->isArray() || wObj.getArray()->getLength() < 3) {
            break;
        }
        int wOk = true;
        for (int i = 0; i < 3; ++i) {
            Object wi;
            if (wObj.getArray()->get(i, &wi, 0)->isInteger() && wi.getInteger() >= 0 &&
                wi.getInteger() <= 8) {
                w[i] = wi.getInteger();
            } else {
                wOk = false;
            }
            wi.free();
        }
        if (!wOk) {
            break;
        }
        // With no bytes per entry nothing is read, and an /Index could then
        // ask for any number of entries at no cost.
        if (w[0] + w[1] + w[2] == 0) {
            error(errSyntaxError, -1, "Cross-reference stream with empty /W");
            break;
        }
        xrefStr->reset();
        long long entriesLeft = objNumLimit;
        if (dict->lookupNF("Index", &index)->isArray()) {
            Array *a = index.getArray();
            int sectionsOk = true;
            for (int i = 0; sectionsOk && i + 1 < a->getLength(); i += 2) {
                Object firstObj, countObj;
                a->get(i, &firstObj, 0);
                a->get(i + 1, &countObj, 0);
                sectionsOk =
                    firstObj.isInteger() && firstObj.getInteger() >= 0 && countObj.isInteger() &&
                    countObj.getInteger() >= 0 &&
                    takeStreamEntries(countObj.getInteger(), &entriesLeft) &&
                    readXRefStreamSection(xrefStr, w, firstObj.getInteger(), countObj.getInteger());
                firstObj.free();
                countObj.free();
            }
            if (!sectionsOk) {
                break;
            }
        } else if (!readXRefStreamSection(xrefStr, w, 0, newSize)) {
            break;
        }
        if (dict->lookupNF("Prev", &prev)->isInteger()) {
            *pos = (FileOffset)(unsigned int)prev.getInteger();
            more = true;
        }
        if (trailerDict.isNone()) {
            trailerDict.initDict(dict);
        }
        good = true;
    } while (false);
    sizeObj.free();
    wObj.free();
    index.free();
    prev.free();
    if (!good) {
        ok = false;
        return false;
    }
    return more;
}

// A big-endian field of nBytes bytes; false at the end of the stream.
static int readField(Stream *s, int nBytes, unsigned long long *value) {
    unsigned long long x = 0;
    for (int i = 0; i < nBytes; ++i) {
        int c = s->getChar();
        if (c == EOF) {
            return false;
        }
        x = (x << 8) | (unsigned long long)c;
    }
    *value = x;
    return true;
}

int XRef::readXRefStreamSection(Stream *xrefStr, int *w, int first, int n) {
    long long end = (long long)first + n;
    if (end > INT_MAX) {
        return false;
    }
    if (n > 0 && !growForSection(end)) {
        return false;
    }
    for (int num = first; num < end; ++num) {
        unsigned long long type = 1, offset, gen;
        if ((w[0] > 0 && !readField(xrefStr, w[0], &type)) || !readField(xrefStr, w[1], &offset) ||
            !readField(xrefStr, w[2], &gen)) {
            return false;
        }
        if (entries[num].offset != -1) {
            continue;
        }
        if (offset > (unsigned long long)INT64_MAX || (gen > INT_MAX && type != 0)) {
            return false;
        }
        switch (type) {
            case 0:
                entries[num].type = xrefEntryFree;
                break;
            case 1:
                entries[num].type = xrefEntryUncompressed;
                break;
            case 2:
                entries[num].type = xrefEntryCompressed;
                break;
            default:
                return false;
        }
        entries[num].offset = (FileOffset)offset;
        entries[num].gen = (int)gen;
        if (num > maxObjNum) {
            maxObjNum = num;
        }
    }
    return true;
}

//------------------------------------------------------------------------
// XRef: reconstruction
//------------------------------------------------------------------------

static inline int isHeaderSpace(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

// Whether c ends a name token (white space, a delimiter or the end of data).
static inline int endsName(char c) {
    return c == '\0' || Lexer::isSpace(c & 0xff) || strchr("()<>[]{}/%", c) != nullptr;
}

static inline int isScanSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Keeps what is left of buf from *i on, moved to its start, and fills the
// rest from str; true at the end of str.  buf holds scanBufSize + 1 bytes
// and stays NUL-terminated, so the scans may look ahead with string
// functions.
static int refillScanBuffer(Stream *str, char *buf, int *bufLen, int *i, FileOffset *bufStart) {
    memmove(buf, buf + *i, (size_t)(*bufLen - *i));
    *bufStart += *i;
    *bufLen -= *i;
    *i = 0;
    int eof = false;
    while (*bufLen < scanBufSize) {
        int got = str->getBlock(buf + *bufLen, scanBufSize - *bufLen);
        if (got <= 0) {
            eof = true;
            break;
        }
        *bufLen += got;
    }
    buf[*bufLen] = '\0';
    return eof;
}

int XRef::constructXRef() {
    rootNum = -1;
    streamEndsLen = 0;
    trailerStarts.clear();
    objHeaderStarts.clear();
    catalogCandidates.clear();
    pageCandidates.clear();
    int *candidates = nullptr;
    int nCandidates = 0;
    scanFile(&candidates, &nCandidates);
    // The last trailer with a /Root wins.  Each is parsed only up to the
    // next one, so that broken trailers (an unterminated string, say) do
    // not each read to the end of the file.
    for (size_t i = trailerStarts.size(); i > 0 && rootNum < 0; --i) {
        constructTrailerDict(trailerStarts[i - 1],
                             i < trailerStarts.size() ? trailerStarts[i] : -1);
    }
    trailerStarts.clear();
    readStreamCandidates(candidates, nCandidates);
    objHeaderStarts.clear();
    objHeaderStarts.shrink_to_fit();
    gfree(candidates);

    // Entries have changed under the cached objects.
    clearCache();

    int found = rootNum >= 0 || rebuildTrailerDict();
    catalogCandidates.clear();
    catalogCandidates.shrink_to_fit();
    pageCandidates.clear();
    pageCandidates.shrink_to_fit();
    if (!found) {
        error(errSyntaxError, -1, "Couldn't find trailer dictionary");
        return false;
    }
    return true;
}

// A file cut before its trailer still has its catalog: the last object
// (in the file, then among the members of object streams) that is a
// /Type /Catalog dictionary with a /Pages dictionary becomes the root of a
// trailer made for it.  When the page tree was lost too, the page objects
// that survive, in file order, make a new one.
int XRef::rebuildTrailerDict() {
    int catalogNum = findLastCatalog(true);
    if (catalogNum >= 0) {
        setRebuiltTrailer(catalogNum, catalogGen(catalogNum));
        error(errSyntaxWarning, -1, "No trailer dictionary: rebuilt it with catalog {0:d} {1:d} R",
              rootNum, rootGen);
        return true;
    }
    std::vector<Ref> pages = findPageObjects();
    if (pages.empty() || !objNumFits((long long)size + 1)) {
        return false;
    }
    int pagesNum = size;
    int newCatalogNum = size + 1;
    resizeEntries(size + 2);
    maxObjNum = newCatalogNum;

    Object pagesDict, kids, val;
    pagesDict.initDict(this);
    kids.initArray(this);
    for (const Ref &r : pages) {
        kids.getArray()->add(val.initRef(r.num, r.gen));
    }
    pagesDict.getDict()->add(copyString("Type"), val.initName("Pages"));
    pagesDict.getDict()->add(copyString("Kids"), &kids);
    pagesDict.getDict()->add(copyString("Count"), val.initInteger((int)pages.size()));
    rebuiltObjs.push_back(pagesDict);

    // The entries of a catalog that lost its page tree are kept.
    Object catalog, oldCatalog;
    catalog.initDict(this);
    int oldNum = findLastCatalog(false);
    if (oldNum >= 0 && fetch(oldNum, catalogGen(oldNum), &oldCatalog, 0)->isDict()) {
        Dict *old = oldCatalog.getDict();
        for (int i = 0; i < old->getLength(); ++i) {
            if (strcmp(old->getKey(i), "Pages") && strcmp(old->getKey(i), "Type")) {
                old->getValNF(i, &val);
                catalog.getDict()->add(copyString(old->getKey(i)), &val);
            }
        }
    }
    oldCatalog.free();
    catalog.getDict()->add(copyString("Type"), val.initName("Catalog"));
    catalog.getDict()->add(copyString("Pages"), val.initRef(pagesNum, 0));
    rebuiltObjs.push_back(catalog);
    rebuiltFirstNum = pagesNum;

    setRebuiltTrailer(newCatalogNum, 0);
    error(errSyntaxWarning, -1,
          "No trailer dictionary and no page tree: rebuilt them from the {0:d} pages found",
          (int)pages.size());
    return true;
}

void XRef::setRebuiltTrailer(int num, int gen) {
    rootNum = num;
    rootGen = gen;
    trailerDict.free();
    trailerDict.initDict((XRef *)nullptr);
    Object val;
    trailerDict.getDict()->add(copyString("Size"), val.initInteger(maxObjNum + 1));
    trailerDict.getDict()->add(copyString("Root"), val.initRef(rootNum, rootGen));
}

int XRef::catalogGen(int num) {
    return entries[num].type == xrefEntryCompressed ? 0 : entries[num].gen;
}

int XRef::findLastCatalog(int withPages) {
    for (size_t i = catalogCandidates.size(); i > 0; --i) {
        int num = catalogCandidates[i - 1];
        if (num < size && entries[num].type == xrefEntryUncompressed &&
            isTypedDict(num, "Catalog", withPages ? "Pages" : nullptr)) {
            return num;
        }
    }
    for (int num = size - 1; num >= 0; --num) {
        if (entries[num].type == xrefEntryCompressed &&
            isTypedDict(num, "Catalog", withPages ? "Pages" : nullptr)) {
            return num;
        }
    }
    return -1;
}

std::vector<Ref> XRef::findPageObjects() {
    std::vector<std::pair<FileOffset, int>> inFile;
    for (int num : pageCandidates) {
        if (num < size && entries[num].type == xrefEntryUncompressed) {
            inFile.push_back({entries[num].offset, num});
        }
    }
    std::sort(inFile.begin(), inFile.end());
    inFile.erase(std::unique(inFile.begin(), inFile.end()), inFile.end());
    std::vector<Ref> pages;
    for (const auto &p : inFile) {
        if (isTypedDict(p.second, "Page", nullptr)) {
            pages.push_back({p.second, entries[p.second].gen});
        }
    }
    for (int num = 0; num < size; ++num) {
        if (entries[num].type == xrefEntryCompressed && isTypedDict(num, "Page", nullptr)) {
            pages.push_back({num, 0});
        }
    }
    return pages;
}

// Whether object num is a dictionary of that /Type, with a dictionary
// under the key needed unless that is null.
int XRef::isTypedDict(int num, const char *type, const char *needed) {
    Object obj, typeObj, neededObj;
    int found = fetch(num, catalogGen(num), &obj, 0)->isDict() &&
                obj.getDict()->lookup("Type", &typeObj, 0)->isName(type) &&
                (!needed || obj.getDict()->lookup(needed, &neededObj, 0)->isDict());
    obj.free();
    typeObj.free();
    neededObj.free();
    return found;
}

static void noteCandidate(std::vector<int> *candidates, int num) {
    if (num >= 0 && (candidates->empty() || candidates->back() != num)) {
        candidates->push_back(num);
    }
}

// One pass over the whole file, recording object headers, trailers,
// "endstream" positions and the objects that hold streams.
void XRef::scanFile(int **candidates, int *nCandidates) {
    char buf[scanBufSize + 1];
    int bufLen = 0;
    int i = 0;
    int eof = false;
    FileOffset bufStart = start;  // stream position of buf[0]
    int startOfToken = true;
    int startOfLine = true;
    int lastObjNum = -1;
    int candidatesSize = 0;

    str->reset();
    while (true) {
        if (bufLen - i < scanLookahead && !eof) {
            eof = refillScanBuffer(str, buf, &bufLen, &i, &bufStart);
        }
        if (i >= bufLen) {
            break;
        }
        char *p = buf + i;
        FileOffset pos = bufStart + i;
        if (startOfLine && !strncmp(p, "trailer", 7)) {
            trailerStarts.push_back(pos + 7);
            i += 7;
            startOfToken = startOfLine = false;
        } else if (startOfLine && !strncmp(p, "endstream", 9)) {
            addStreamEnd(pos);
            i += 9;
            startOfToken = startOfLine = false;
        } else if (p[0] == '/' && !strncmp(p + 1, "Catalog", 7) && endsName(p[8])) {
            // Where the trailer is lost, the catalog gives the root, and
            // where the page tree is lost too, the pages make a new one.
            noteCandidate(&catalogCandidates, lastObjNum);
            i += 8;
            startOfToken = startOfLine = false;
        } else if (p[0] == '/' && !strncmp(p + 1, "Page", 4) && endsName(p[5])) {
            noteCandidate(&pageCandidates, lastObjNum);
            i += 5;
            startOfToken = startOfLine = false;
        } else if (startOfToken && *p >= '0' && *p <= '9') {
            char *q = constructObjectEntry(p, pos, &lastObjNum);
            i = (int)(q - buf);
            startOfToken = startOfLine = false;
        } else if (p[0] == '>' && p[1] == '>') {
            char *q = p + 2;
            startOfToken = startOfLine = false;
            while (isScanSpace(*q)) {
                startOfToken = true;
                if (*q == '\r' || *q == '\n') {
                    startOfLine = true;
                }
                ++q;
            }
            if (!strncmp(q, "stream", 6)) {
                if (lastObjNum >= 0) {
                    if (*nCandidates == candidatesSize) {
                        candidatesSize = candidatesSize ? 2 * candidatesSize : 64;
                        *candidates = (int *)greallocn(*candidates, candidatesSize, sizeof(int));
                    }
                    (*candidates)[(*nCandidates)++] = lastObjNum;
                }
                q += 6;
                startOfToken = startOfLine = false;
            }
            i = (int)(q - buf);
        } else {
            char c = *p;
            if (c == '\r' || c == '\n') {
                startOfToken = startOfLine = true;
            } else if (Lexer::isSpace(c & 0xff)) {
                startOfToken = true;
            } else {
                startOfToken = startOfLine = false;
            }
            ++i;
        }
    }
}

// Opens the streams found by the scan: cross-reference streams may hold the
// trailer, object streams hold objects the scan could not see.  An object
// that appears several times is looked at once, where it appeared last, so
// that repeated copies cannot make the work grow with their number.
void XRef::readStreamCandidates(int *candidates, int nCandidates) {
    if (nCandidates == 0) {
        return;
    }
    unsigned char *seen = (unsigned char *)gmalloc(size > 0 ? size : 1);
    memset(seen, 0, (size_t)(size > 0 ? size : 1));
    int *keep = (int *)gmallocn(nCandidates, sizeof(int));
    for (int i = nCandidates - 1; i >= 0; --i) {
        int num = candidates[i];
        keep[i] = num >= 0 && num < size && !seen[num];
        if (keep[i]) {
            seen[num] = 1;
        }
    }
    gfree(seen);
    for (int i = 0; i < nCandidates; ++i) {
        if (!keep[i]) {
            continue;
        }
        int num = candidates[i];
        if (num >= size) {
            continue;
        }
        if (entries[num].type == xrefEntryUncompressed && !candidateHasStream(&entries[num])) {
            continue;
        }
        Object obj;
        fetch(num, entries[num].gen, &obj, 0);
        if (obj.isStream()) {
            Dict *dict = obj.getStream()->getDict();
            Object type;
            if (dict && dict->lookup("Type", &type, 0)->isName("XRef")) {
                saveTrailerDict(dict, true);
            } else if (type.isName("ObjStm")) {
                constructObjectStreamEntries(&obj, num);
            }
            type.free();
        }
        obj.free();
    }
    gfree(keep);
}

// Parses a dictionary in the stream positions pos .. end (to the end of the
// file when end is -1).
void XRef::constructTrailerDict(FileOffset pos, FileOffset end) {
    Object noDict;
    noDict.initNull();
    Stream *sub = str->makeSubStream(pos, end >= pos, end >= pos ? end - pos : 0, &noDict);
    if (!sub) {
        return;
    }
    std::unique_ptr<Parser> parser(new Parser(nullptr, new Lexer(nullptr, sub), false));
    Object obj;
    if (parser->getObj(&obj)->isDict()) {
        saveTrailerDict(obj.getDict(), false);
    }
    obj.free();
}

int XRef::candidateHasStream(XRefEntry *e) {
    if (e->offset < 0 || e->offset >= fileLength) {
        return false;
    }
    FileOffset pos = start + e->offset;
    auto next = std::upper_bound(objHeaderStarts.begin(), objHeaderStarts.end(), pos);
    FileOffset end = next == objHeaderStarts.end() ? -1 : *next;
    Object noDict;
    noDict.initNull();
    Stream *sub = str->makeSubStream(pos, end >= 0, end >= 0 ? end - pos : 0, &noDict);
    if (!sub) {
        return false;
    }
    std::unique_ptr<Parser> parser(new Parser(nullptr, new Lexer(nullptr, sub), false));
    Object num, gen, cmd, dict, keyword;
    int found = parser->getObj(&num, true)->isInteger() &&
                parser->getObj(&gen, true)->isInteger() &&
                parser->getObj(&cmd, true)->isCmd("obj") && parser->getObj(&dict)->isDict() &&
                parser->getObj(&keyword, true)->isCmd("stream");
    num.free();
    gen.free();
    cmd.free();
    dict.free();
    keyword.free();
    return found;
}

void XRef::saveTrailerDict(Dict *dict, int isXRefStream) {
    Object root;
    if (dict->lookupNF("Root", &root)->isRef() &&
        (!isXRefStream || root.getRefNum() <= maxObjNum)) {
        rootNum = root.getRefNum();
        rootGen = root.getRefGen();
        trailerDict.free();
        trailerDict.initDict(dict);
    }
    root.free();
}

int XRef::constructXRefEntry(int num, int gen, FileOffset pos, XRefEntryType type) {
    if (num < 0) {
        return false;
    }
    if (num >= size) {
        if (!objNumFits(num)) {
            return false;
        }
        long long newSize = ((long long)num + 256) & ~0xffLL;
        if (newSize > objNumLimit) {
            newSize = objNumLimit;
        }
        resizeEntries((int)newSize);
    }
    XRefEntry *e = &entries[num];
    if (e->type != xrefEntryFree && gen < e->gen) {
        return true;
    }
    e->offset = pos;
    e->gen = gen;
    e->type = type;
    if (num > maxObjNum) {
        maxObjNum = num;
    }
    return true;
}

// Reads up to nine digits (the value stays below 10^9) at *pp.
static int readHeaderNumber(char **pp) {
    char *p = *pp;
    int x = 0;
    do {
        x = x * 10 + (*p - '0');
        ++p;
    } while (*p >= '0' && *p <= '9' && x <= 99999999);
    *pp = p;
    return x;
}

// Reads "num gen obj" at p, which starts with a digit.  Returns where the
// reading stopped: past "obj" with *isHeader set, else at the first byte
// that does not fit.
static char *readObjectHeader(char *p, int *num, int *gen, int *isHeader) {
    *isHeader = false;
    *num = readHeaderNumber(&p);
    if (!isHeaderSpace(*p)) {
        return p;
    }
    do {
        ++p;
    } while (isHeaderSpace(*p));
    if (*p < '0' || *p > '9') {
        return p;
    }
    *gen = readHeaderNumber(&p);
    if (!isHeaderSpace(*p)) {
        return p;
    }
    do {
        ++p;
    } while (isHeaderSpace(*p));
    if (strncmp(p, "obj", 3)) {
        return p;
    }
    *isHeader = true;
    return p + 3;
}

char *XRef::constructObjectEntry(char *p, FileOffset pos, int *objNum) {
    int num, gen, isHeader;
    p = readObjectHeader(p, &num, &gen, &isHeader);
    if (!isHeader) {
        return p;
    }
    objHeaderStarts.push_back(pos);
    if (constructXRefEntry(num, gen, pos - start, xrefEntryUncompressed)) {
        *objNum = num;
    }
    return p;
}

void XRef::constructObjectStreamEntries(Object *objStr, int objStrNum) {
    Dict *dict = objStr->getStream()->getDict();
    Object nObj;
    int n = 0;
    if (dict && dict->lookup("N", &nObj, 0)->isInteger()) {
        n = nObj.getInteger();
    }
    nObj.free();
    if (n < 1 || n > maxObjectStreamMembers) {
        return;
    }
    std::unique_ptr<Parser> parser(
        new Parser(nullptr, new Lexer(nullptr, objStr->getStream()->copy()), false));
    for (int i = 0; i < n; ++i) {
        Object num, off;
        parser->getObj(&num, true);
        parser->getObj(&off, true);
        // Past the end of the data nothing more can come.
        int atEnd = num.isEof() || off.isEof();
        if (num.isInteger() && off.isInteger() && num.getInteger() >= 0 &&
            num.getInteger() < maxObjectStreamMembers) {
            constructXRefEntry(num.getInteger(), i, objStrNum, xrefEntryCompressed);
        }
        num.free();
        off.free();
        if (atEnd) {
            break;
        }
    }
}

void XRef::addStreamEnd(FileOffset pos) {
    if (streamEndsLen == streamEndsSize) {
        if (streamEndsSize >= INT_MAX / 2) {
            return;
        }
        streamEndsSize = streamEndsSize ? 2 * streamEndsSize : 64;
        streamEnds = (FileOffset *)greallocn(streamEnds, streamEndsSize, sizeof(FileOffset));
    }
    streamEnds[streamEndsLen++] = pos;
}

int XRef::getStreamEnd(FileOffset streamStart, FileOffset *streamEnd) {
    if (streamEndsLen == 0 || streamEnds[streamEndsLen - 1] < streamStart) {
        return false;
    }
    int lo = 0;
    int hi = streamEndsLen - 1;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (streamEnds[mid] < streamStart) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    *streamEnd = streamEnds[lo];
    return true;
}

int XRef::findEndstream(FileOffset pos, FileOffset *endstreamPos) {
    GMutexLocker lock(&endstreamsMutex);
    if (!endstreamsScanned) {
        scanEndstreams();
        endstreamsScanned = true;
    }
    lock.unlock();
    // The list does not change after the scan.
    auto it = std::lower_bound(endstreams.begin(), endstreams.end(), pos);
    if (it == endstreams.end()) {
        return false;
    }
    *endstreamPos = *it;
    return true;
}

void XRef::scanEndstreams() {
    if (!str) {
        return;
    }
    Object noDict;
    noDict.initNull();
    std::unique_ptr<Stream> sub(str->makeSubStream(start, false, 0, &noDict));
    if (!sub) {
        return;
    }
    // A scan cut short by an allocation failure runs again from the start.
    endstreams.clear();
    sub->reset();
    Parser::scanEndstreams(sub.get(), sub->getPos(), false, &endstreams);
}

//------------------------------------------------------------------------
// XRef: fetching
//------------------------------------------------------------------------

namespace {

// The objects this thread is reading, innermost last.  An object whose
// reading needs itself (a stream Length that points back into its own object,
// an object stream whose length lies inside it) is a cycle: cut at once, it
// costs nothing, where the recursion limit alone would re-parse the object
// hundreds of times, and more than that for an object with several streams.
struct ObjectInProgress {
    const XRef *xref;
    int num;
    int gen;
};
thread_local ObjectInProgress objectsInProgress[objectRecursionLimit];
thread_local int numObjectsInProgress = 0;

class ObjectInProgressMark {
  public:
    ObjectInProgressMark(const XRef *xref, int num, int gen) : marked(false) {
        if (numObjectsInProgress < objectRecursionLimit) {
            objectsInProgress[numObjectsInProgress++] = {xref, num, gen};
            marked = true;
        }
    }
    ~ObjectInProgressMark() {
        if (marked) {
            --numObjectsInProgress;
        }
    }
    ObjectInProgressMark(const ObjectInProgressMark &) = delete;
    ObjectInProgressMark &operator=(const ObjectInProgressMark &) = delete;

    static bool isInProgress(const XRef *xref, int num, int gen) {
        for (int i = 0; i < numObjectsInProgress; ++i) {
            const ObjectInProgress &o = objectsInProgress[i];
            if (o.xref == xref && o.num == num && o.gen == gen) {
                return true;
            }
        }
        return false;
    }

  private:
    bool marked;
};

}  // namespace

Object *XRef::fetch(int num, int gen, Object *obj, int recursion) {
    if (recursion >= objectRecursionLimit || num < 0 || num >= size) {
        return obj->initNull();
    }
    if (rebuiltFirstNum >= 0 && num >= rebuiltFirstNum &&
        num - rebuiltFirstNum < (int)rebuiltObjs.size()) {
        return gen == 0 ? rebuiltObjs[num - rebuiltFirstNum].copy(obj) : obj->initNull();
    }
    if (lookupCache(num, gen, obj)) {
        return obj;
    }
    if (ObjectInProgressMark::isInProgress(this, num, gen)) {
        error(errSyntaxError, -1, "Object {0:d} {1:d} R is needed to read itself", num, gen);
        return obj->initNull();
    }
    ObjectInProgressMark mark(this, num, gen);
    XRefEntry e = entries[num];
    switch (e.type) {
        case xrefEntryUncompressed:
            fetchUncompressed(num, gen, &e, obj, recursion);
            break;
        case xrefEntryCompressed:
            if (e.offset < 0 || e.offset >= size ||
                entries[e.offset].type != xrefEntryUncompressed) {
                error(errSyntaxError, -1, "Invalid object stream");
                return obj->initNull();
            }
            if (!getObjectStreamObject((int)e.offset, e.gen, num, obj, recursion)) {
                return obj->initNull();
            }
            break;
        default:
            return obj->initNull();
    }
    // Tokens that are not objects ("endobj" right after "obj", a stray
    // delimiter, the end of the data) mean there was no object there.
    switch (obj->getType()) {
        case objCmd:
        case objError:
        case objEof:
        case objNone:
            obj->free();
            obj->initNull();
            break;
        default:
            break;
    }
    if (!obj->isNull()) {
        addToCache(num, gen, obj);
    }
    return obj;
}

// A table whose entries point a few bytes off (a file edited by hand or by
// a careless tool) parses cleanly, so no reconstruction runs; the object is
// then looked for where the file really holds it.
Object *XRef::fetchUncompressed(int num, int gen, XRefEntry *e, Object *obj, int recursion) {
    // Null from the start, so that an allocation failure anywhere below
    // leaves the caller an object it can free.
    obj->initNull();
    if (e->gen != gen) {
        return obj;
    }
    if (readObjectAt(e->offset, num, gen, obj, recursion)) {
        return obj;
    }
    FileOffset found;
    if (repaired || !findObjectHeader(num, gen, &found) || found == e->offset) {
        return obj->initNull();
    }
    reportMisplacedObject(num, gen, found);
    if (!readObjectAt(found, num, gen, obj, recursion)) {
        obj->initNull();
    }
    return obj;
}

// Parses the object at offset into obj when "num gen obj" stands there;
// false, with obj untouched, otherwise.
int XRef::readObjectAt(FileOffset offset, int num, int gen, Object *obj, int recursion) {
    if (offset < 0 || offset >= fileLength) {
        return false;
    }
    Object noDict;
    noDict.initNull();
    Stream *sub = str->makeSubStream(start + offset, false, 0, &noDict);
    if (!sub) {
        return false;
    }
    std::unique_ptr<Parser> parser(new Parser(this, new Lexer(this, sub), true));
    Object numObj, genObj, cmd;
    ObjectGuard guard(&numObj, &genObj, &cmd);
    int isHere = parser->getObj(&numObj, true)->isInteger() && numObj.getInteger() == num &&
                 parser->getObj(&genObj, true)->isInteger() && genObj.getInteger() == gen &&
                 parser->getObj(&cmd, true)->isCmd("obj");
    if (isHere) {
        parser->getObj(obj, false, encrypted ? fileKey : nullptr, encAlgorithm, keyLength, num, gen,
                       recursion);
    }
    numObj.free();
    genObj.free();
    cmd.free();
    return isHere;
}

void XRef::reportMisplacedObject(int num, int gen, FileOffset found) {
    int n = ++misplacedReports;
    if (n <= maxMisplacedReports) {
        error(errSyntaxError, -1,
              "Object {0:d} {1:d} R is not at its cross-reference offset; found at {2:lld}", num,
              gen, (long long)found);
    } else if (n == maxMisplacedReports + 1) {
        error(errSyntaxError, -1,
              "More objects are not at their cross-reference offsets; they are not reported");
    }
}

static inline long long headerKey(int num, int gen) {
    return ((long long)num << 32) | (unsigned int)gen;
}

int XRef::findObjectHeader(int num, int gen, FileOffset *offset) {
    GMutexLocker lock(&objHeadersMutex);
    if (!objHeadersScanned) {
        scanObjectHeaders();
        objHeadersScanned = true;
    }
    lock.unlock();
    // The map does not change after the scan.
    auto it = objHeaders.find(headerKey(num, gen));
    if (it == objHeaders.end()) {
        return false;
    }
    *offset = it->second;
    return true;
}

// One pass over the file recording where "num gen obj" starts, the last
// one of each object (an update appends newer copies).  Only numbers a file
// of this length can hold are kept, and at most maxObjHeaders of them, so a
// file made of headers cannot make the map grow without bound.
void XRef::scanObjectHeaders() {
    Object noDict;
    noDict.initNull();
    std::unique_ptr<Stream> sub(str->makeSubStream(start, false, 0, &noDict));
    if (!sub) {
        return;
    }
    // A scan cut short by an allocation failure runs again from the start.
    objHeaders.clear();
    const size_t maxHeaders = std::min((size_t)objNumLimit, maxObjHeaders);
    char buf[scanBufSize + 1];
    int bufLen = 0;
    int i = 0;
    int eof = false;
    FileOffset bufStart = 0;  // offset of buf[0] from the table's start
    int atTokenStart = true;
    sub->reset();
    while (true) {
        if (bufLen - i < scanLookahead && !eof) {
            eof = refillScanBuffer(sub.get(), buf, &bufLen, &i, &bufStart);
        }
        if (i >= bufLen) {
            break;
        }
        char *p = buf + i;
        if (atTokenStart && *p >= '0' && *p <= '9') {
            int num, gen, isHeader;
            char *q = readObjectHeader(p, &num, &gen, &isHeader);
            if (isHeader && num < objNumLimit &&
                (objHeaders.size() < maxHeaders || objHeaders.count(headerKey(num, gen)))) {
                objHeaders[headerKey(num, gen)] = bufStart + i;
            }
            i = (int)(q - buf);
            atTokenStart = false;
            continue;
        }
        atTokenStart = endsName(*p);
        ++i;
    }
}

int XRef::lookupCache(int num, int gen, Object *obj) {
    GMutexLocker lock(&cacheMutex);
    for (int i = 0; i < xrefCacheSize; ++i) {
        if (cache[i].num == num && cache[i].gen == gen) {
            if (i > 0) {
                XRefCacheEntry hit = cache[i];
                for (int j = i; j > 0; --j) {
                    cache[j] = cache[j - 1];
                }
                cache[0] = hit;
            }
            cache[0].obj.copy(obj);
            return true;
        }
    }
    return false;
}

void XRef::addToCache(int num, int gen, Object *obj) {
    // Copied before any entry moves: a copy that fails to allocate leaves
    // the cache as it was, never two entries sharing one object.
    Object copy;
    obj->copy(&copy);
    GMutexLocker lock(&cacheMutex);
    if (cache[xrefCacheSize - 1].num >= 0) {
        cache[xrefCacheSize - 1].obj.free();
    }
    for (int j = xrefCacheSize - 1; j > 0; --j) {
        cache[j] = cache[j - 1];
    }
    cache[0].num = num;
    cache[0].gen = gen;
    cache[0].obj = copy;
}

void XRef::clearCache() {
    GMutexLocker lock(&cacheMutex);
    for (int i = 0; i < xrefCacheSize; ++i) {
        if (cache[i].num >= 0) {
            cache[i].obj.free();
            cache[i].num = -1;
        }
    }
}

int XRef::getObjectStreamObject(int objStrNum, int objIdx, int objNum, Object *obj, int recursion) {
    GMutexLocker lock(&objStrsMutex);
    ObjectStream *cached = getObjectStreamFromCache(objStrNum);
    if (cached && cached->holds(objIdx)) {
        // Members are parsed without streams, so nothing here fetches and the
        // lock is never taken twice.
        long long parsed;
        cached->getObject(objIdx, objNum, obj, recursion, &parsed);
        cleanObjectStreamCache();
        return true;
    }
    if (!mayDecodeObjectStream(objStrNum, cached, objIdx, recursion)) {
        return false;
    }
    // The stream is decoded without the lock (decoding fetches); a cached
    // stream that lacks the member leaves the cache meanwhile, keeping its
    // header.
    std::unique_ptr<ObjectStream> objStr;
    if (cached) {
        objStr.reset(cached);
        takeObjectStreamFromCache(cached);
    } else {
        objStr.reset(new ObjectStream(this, objStrNum));
    }
    lock.unlock();
    long long decoded = 0;
    int good = objStr->decodeFor(objIdx, recursion, &decoded);
    lock.relock();
    objStrDecodedBytes += decoded;
    if (decoded > objStrRedecodeMax) {
        bigObjStrs[objStrNum] = decoded;
    }
    if (!good) {
        auto failed = failedObjStrs.find(objStrNum);
        if (failed == failedObjStrs.end() || recursion < failed->second) {
            failedObjStrs[objStrNum] = recursion;
        }
        return false;
    }
    long long parsed;
    objStr->getObject(objIdx, objNum, obj, recursion, &parsed);
    objStrUsefulBytes += parsed;
    addObjectStreamToCache(objStr.release());
    cleanObjectStreamCache();
    return true;
}

// A first decode is always allowed: it is bounded by the file and the
// filters' own limits.  Decoding the same stream again and again (a cache
// too small for the streams in use) is allowed while the document's
// allowance lasts, and the allowance grows with the bytes of the members
// that each decode delivered, so that decodes that serve big members never
// run out; past it, big decodes are refused.
int XRef::mayDecodeObjectStream(int objStrNum, ObjectStream *cached, int objIdx, int recursion) {
    auto failed = failedObjStrs.find(objStrNum);
    if (failed != failedObjStrs.end() && recursion >= failed->second) {
        return false;
    }
    long long limit = objStrDecodeLimit + objStrUsefulWorkFactor * objStrUsefulBytes;
    if (objStrDecodedBytes <= limit) {
        return true;
    }
    long long cost = 0;
    if (cached) {
        cost = cached->bytesToDecodeFor(objIdx);
        if (cost < 0) {
            auto big = bigObjStrs.find(objStrNum);
            cost = big != bigObjStrs.end() ? big->second : 0;
        }
    } else {
        auto big = bigObjStrs.find(objStrNum);
        cost = big != bigObjStrs.end() ? big->second : 0;
    }
    if (cost <= objStrRedecodeMax) {
        return true;
    }
    if (!objStrRefusalReported) {
        error(errSyntaxError, -1, "Object streams decoded too often; not decoding them again");
        objStrRefusalReported = true;
    }
    return false;
}

ObjectStream *XRef::getObjectStreamFromCache(int objStrNum) {
    int i = 0;
    while (i < objStrCacheLength && objStrs[i]->getObjStrNum() != objStrNum) {
        ++i;
    }
    if (i == objStrCacheLength) {
        return nullptr;
    }
    ObjectStream *hit = objStrs[i];
    for (int j = i; j > 0; --j) {
        objStrs[j] = objStrs[j - 1];
        objStrLastUse[j] = objStrLastUse[j - 1];
    }
    objStrs[0] = hit;
    objStrLastUse[0] = objStrTime++;
    return hit;
}

void XRef::takeObjectStreamFromCache(ObjectStream *objStr) {
    for (int i = 0; i < objStrCacheLength; ++i) {
        if (objStrs[i] == objStr) {
            detachObjectStreamSlot(i);
            return;
        }
    }
}

void XRef::addObjectStreamToCache(ObjectStream *objStr) {
    if (objStrCacheLength == objStrCacheSize) {
        delete detachObjectStreamSlot(objStrCacheSize - 1);
    }
    // The slot count is at most objStrCacheSize - 1 here.
    for (int j = objStrCacheLength; j > 0; --j) {
        objStrs[j] = objStrs[j - 1];
        objStrLastUse[j] = objStrLastUse[j - 1];
    }
    objStrs[0] = objStr;
    objStrLastUse[0] = objStrTime++;
    ++objStrCacheLength;
    objStrCacheBytes += objStr->getMemoryCost();
}

void XRef::cleanObjectStreamCache() {
    if (objStrCacheLength > 1 &&
        objStrTime - objStrLastUse[objStrCacheLength - 1] > objStrCacheTimeout) {
        delete detachObjectStreamSlot(objStrCacheLength - 1);
    }
    // Past the budget the least recently used streams close their decoders
    // and then give up their data, keeping the header that takes a later
    // decode straight to a member; only then do whole streams go.
    // The sum is taken afresh: an allocation that failed here last time may
    // have left it behind.
    objStrCacheBytes = 0;
    for (int i = 0; i < objStrCacheLength; ++i) {
        objStrCacheBytes += objStrs[i]->getMemoryCost();
    }
    for (int i = objStrCacheLength - 1; i > 0 && objStrCacheBytes > objStrCacheBudgetInUse; --i) {
        long long before = objStrs[i]->getMemoryCost();
        objStrs[i]->closeDecoder();
        if (objStrCacheBytes - before + objStrs[i]->getMemoryCost() > objStrCacheBudgetInUse) {
            objStrs[i]->retainSmallMembers();
            objStrs[i]->dropData();
        }
        objStrCacheBytes += objStrs[i]->getMemoryCost() - before;
    }
    while (objStrCacheLength > 1 && objStrCacheBytes > objStrCacheBudgetInUse) {
        delete detachObjectStreamSlot(objStrCacheLength - 1);
    }
}

ObjectStream *XRef::detachObjectStreamSlot(int i) {
    ObjectStream *objStr = objStrs[i];
    objStrCacheBytes -= objStr->getMemoryCost();
    for (int j = i; j + 1 < objStrCacheLength; ++j) {
        objStrs[j] = objStrs[j + 1];
        objStrLastUse[j] = objStrLastUse[j + 1];
    }
    --objStrCacheLength;
    objStrs[objStrCacheLength] = nullptr;
    return objStr;
}

void XRef::setObjStrLimitsForNewTables(long long cacheBudget, long long decodeAllowance,
                                       long long redecodeMaxSize) {
    objStrLimitsForNewTables = {cacheBudget, decodeAllowance, redecodeMaxSize};
}

//------------------------------------------------------------------------
// XRef: document information and encryption
//------------------------------------------------------------------------

Object *XRef::getDocInfo(Object *obj) {
    if (!trailerDict.isDict()) {
        return obj->initNull();
    }
    return trailerDict.getDict()->lookup("Info", obj, 0);
}

Object *XRef::getDocInfoNF(Object *obj) {
    if (!trailerDict.isDict()) {
        return obj->initNull();
    }
    return trailerDict.getDict()->lookupNF("Info", obj);
}

void XRef::setEncryption(int permFlagsA, int ownerPasswordOkA, unsigned char *fileKeyA,
                         int keyLengthA, int encVersionA, CryptAlgorithm encAlgorithmA) {
    encrypted = true;
    permFlags = permFlagsA;
    ownerPasswordOk = ownerPasswordOkA;
    keyLength = keyLengthA < 0 ? 0 : keyLengthA > 32 ? 32 : keyLengthA;
    if (keyLength > 0 && fileKeyA) {
        memcpy(fileKey, fileKeyA, (size_t)keyLength);
    }
    encVersion = encVersionA;
    encAlgorithm = encAlgorithmA;
    // Whatever was fetched before the key was known was read undecrypted.
    clearCache();
    GMutexLocker lock(&objStrsMutex);
    while (objStrCacheLength > 0) {
        delete detachObjectStreamSlot(objStrCacheLength - 1);
    }
}

int XRef::getEncryption(int *permFlagsA, int *ownerPasswordOkA, int *keyLengthA, int *encVersionA,
                        CryptAlgorithm *encAlgorithmA) {
    if (!encrypted) {
        return false;
    }
    *permFlagsA = permFlags;
    *ownerPasswordOkA = ownerPasswordOk;
    *keyLengthA = keyLength;
    *encVersionA = encVersion;
    *encAlgorithmA = encAlgorithm;
    return true;
}
