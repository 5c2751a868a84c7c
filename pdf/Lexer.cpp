#include "pdf/Lexer.h"

#include <cstring>

#include "base/CharClasses.h"
#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Error.h"

// Beyond this many bad bytes a hex string is taken to be garbage and ends.
static const int maxBadHexBytes = 100;

static inline int isDigit(int c) {
    return c >= '0' && c <= '9';
}

static inline int isRegular(int c) {
    return c != EOF && specialChars[c] == 0;
}

// Collects token bytes in a fixed buffer and moves them into a GString
// whenever it fills up, so tokens have no length limit without a per-byte
// allocation.
namespace {

class TokenAccumulator {
  public:
    TokenAccumulator(char *bufA, int capacityA) : buf(bufA), capacity(capacityA) {}
    ~TokenAccumulator() { delete str; }

    void add(int c) {
        if (n == capacity) {
            flush();
        }
        buf[n++] = (char)c;
    }

    // The bytes collected, in a new GString owned by the caller.
    GString *take() {
        flush();
        GString *s = str ? str : new GString();
        str = nullptr;
        return s;
    }

    // The bytes as a NUL-terminated C string owned by the accumulator (valid
    // until the next add); names use it without an extra copy.
    const char *chars() {
        if (!str) {
            buf[n] = '\0';
            return buf;
        }
        flush();
        return str->getChars();
    }

  private:
    void flush() {
        if (!str) {
            str = new GString(buf, n);
        } else {
            str->append(buf, n);
        }
        n = 0;
    }

    char *buf;
    int capacity;
    int n = 0;
    GString *str = nullptr;
};

}  // namespace

//------------------------------------------------------------------------

Lexer::Lexer(XRef *xref, Stream *str) {
    curStr.initStream(str);
    streams = new Array(xref);
    Object streamCopy;
    streams->add(curStr.copy(&streamCopy));
    streamIndex = 0;
    freeArray = true;
    curStream = str;
    curStream->reset();
}

Lexer::Lexer(XRef *xref, Object *obj) {
    if (obj->isStream()) {
        streams = new Array(xref);
        Object streamCopy;
        streams->add(obj->copy(&streamCopy));
        freeArray = true;
    } else if (obj->isArray()) {
        streams = obj->getArray();
        freeArray = false;
    } else {
        // Nothing readable: behave as an empty content stream.
        streams = new Array(xref);
        freeArray = true;
    }
    streamIndex = 0;
    curStream = nullptr;
    openStream();
}

Lexer::~Lexer() {
    if (curStream) {
        curStream->close();
    }
    curStr.free();
    if (freeArray) {
        delete streams;
    }
}

void Lexer::nextStream() {
    curStream->close();
    curStr.free();
    curStream = nullptr;
    ++streamIndex;
    openStream();
}

void Lexer::openStream() {
    while (streamIndex < streams->getLength()) {
        streams->get(streamIndex, &curStr, 0);
        if (curStr.isStream()) {
            curStream = curStr.getStream();
            curStream->reset();
            return;
        }
        curStr.free();
        ++streamIndex;
    }
}

void Lexer::unread(const char *bytes, int n) {
    int waiting = pendingLen - pendingPos;
    if (n <= 0 || n + waiting > maxPending) {
        return;
    }
    memmove(pending + n, pending + pendingPos, (size_t)waiting);
    memcpy(pending, bytes, (size_t)n);
    pendingPos = 0;
    pendingLen = n + waiting;
}

int Lexer::isSpace(int c) {
    return c >= 0 && c <= 0xff && specialChars[c] == 1;
}

//------------------------------------------------------------------------

Object *Lexer::getObj(Object *obj) {
    int c;
    int comment = false;
    while (true) {
        if ((c = getChar()) == EOF) {
            return obj->initEof();
        }
        if (comment) {
            if (c == '\r' || c == '\n') {
                comment = false;
            }
        } else if (c == '%') {
            comment = true;
        } else if (specialChars[c] != 1) {
            break;
        }
    }

    switch (c) {
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
        case '+':
        case '-':
        case '.':
            return getNumber(c, obj);
        case '(':
            return getLiteralString(obj);
        case '/':
            return getName(obj);
        case '[':
            return obj->initCmd("[");
        case ']':
            return obj->initCmd("]");
        case '<':
            if (lookChar() == '<') {
                getChar();
                return obj->initCmd("<<");
            }
            return getHexString(obj);
        case '>':
            if (lookChar() == '>') {
                getChar();
                return obj->initCmd(">>");
            }
            error(errSyntaxError, getPos(), "Illegal character '>'");
            return obj->initError();
        case ')':
        case '{':
        case '}':
            error(errSyntaxError, getPos(), "Illegal character '{0:c}'", c);
            return obj->initError();
        default:
            return getCommand(c, obj);
    }
}

// An integer beyond the int range becomes a real with its value (a wrapped
// integer would silently change sign and size); the real accumulator stops
// growing at 1e20.
Object *Lexer::getNumber(int c, Object *obj) {
    // Saturates just above the magnitude of INT_MIN, enough to tell "fits".
    const unsigned long long intLimit = 2147483648ULL;
    int negative = false;
    int doubleMinus = false;
    unsigned long long i = 0;
    double x = 0;
    int fractionOnly = false;

    if (c == '-') {
        negative = true;
        if (lookChar() == '-') {
            doubleMinus = true;
            do {
                getChar();
            } while (lookChar() == '-');
        }
    } else if (c == '.') {
        fractionOnly = true;
    } else if (c != '+') {
        i = (unsigned long long)(c - '0');
        x = c - '0';
    }

    if (!fractionOnly) {
        while (isDigit(c = lookChar())) {
            getChar();
            if (i <= intLimit) {
                i = i * 10 + (unsigned long long)(c - '0');
            }
            if (x < 1e20) {
                x = x * 10 + (c - '0');
            }
        }
        if (c != '.') {
            // Trailing junk such as the "-100" of "50-100" is dropped.
            while ((c = lookChar()) == '-' || isDigit(c)) {
                getChar();
            }
            if (doubleMinus) {
                return obj->initInteger(0);
            }
            if (i > intLimit || (i == intLimit && !negative)) {
                return obj->initReal(negative ? -x : x);
            }
            return obj->initInteger(negative ? (int)(0 - (long long)i) : (int)i);
        }
        getChar();
    }

    double scale = 0.1;
    while (true) {
        c = lookChar();
        if (c == '-') {
            error(errSyntaxWarning, getPos(), "Badly formatted number");
            getChar();
            continue;
        }
        if (!isDigit(c)) {
            break;
        }
        getChar();
        x += (c - '0') * scale;
        scale *= 0.1;
    }
    return obj->initReal(negative ? -x : x);
}

// What an escape yields besides a byte.
static const int escapeNothing = -1;  // a line continuation
static const int escapeEnd = -2;      // the input ended after the backslash

// The byte that the escape after a backslash stands for.
static int readEscape(Lexer *lexer) {
    int c = lexer->getChar();
    switch (c) {
        case EOF:
            return escapeEnd;
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case '\r':
            if (lexer->lookChar() == '\n') {
                lexer->getChar();
            }
            return escapeNothing;
        case '\n':
            return escapeNothing;
        default:
            break;
    }
    if (c < '0' || c > '7') {
        return c;
    }
    // Up to three octal digits; the value wraps at 256.
    int value = c - '0';
    for (int i = 0; i < 2; ++i) {
        c = lexer->lookChar();
        if (c < '0' || c > '7') {
            break;
        }
        lexer->getChar();
        value = (value << 3) + (c - '0');
    }
    return value & 0xff;
}

// The opening "(" has been read.
Object *Lexer::getLiteralString(Object *obj) {
    TokenAccumulator acc(tokBuf, tokBufSize);
    int nesting = 1;
    while (true) {
        int c = getChar();
        if (c == EOF) {
            error(errSyntaxError, getPos(), "Unterminated string");
            break;
        }
        if (c == '(') {
            ++nesting;
        } else if (c == ')') {
            if (--nesting == 0) {
                break;
            }
        } else if (c == '\r') {
            // A raw CR or CR LF is stored as one LF.
            if (lookChar() == '\n') {
                getChar();
            }
            c = '\n';
        } else if (c == '\\') {
            c = readEscape(this);
            if (c == escapeEnd) {
                error(errSyntaxError, getPos(), "Unterminated string");
                break;
            }
            if (c == escapeNothing) {
                continue;
            }
        }
        acc.add(c);
    }
    return obj->initString(acc.take());
}

// The opening "<" has been read.
Object *Lexer::getHexString(Object *obj) {
    TokenAccumulator acc(tokBuf, tokBufSize);
    int numBad = 0;
    int high = -1;  // pending first digit of a byte
    while (true) {
        int c = getChar();
        if (c == '>') {
            break;
        }
        if (c == EOF) {
            error(errSyntaxError, getPos(), "Unterminated hex string");
            break;
        }
        if (specialChars[c] == 1) {
            continue;
        }
        int digit = hexDigitValue(c);
        if (digit < 0) {
            error(errSyntaxError, getPos(), "Illegal character <{0:02x}> in hex string", c);
            digit = 0;
            ++numBad;
        }
        if (high < 0) {
            high = digit;
        } else {
            acc.add((high << 4) | digit);
            high = -1;
        }
        if (numBad >= maxBadHexBytes) {
            break;
        }
    }
    if (high >= 0) {
        acc.add(high << 4);
    }
    return obj->initString(acc.take());
}

// The "/" has been read.
Object *Lexer::getName(Object *obj) {
    TokenAccumulator acc(tokBuf, tokBufSize - 1);
    int hasNull = false;
    int c;
    while (isRegular(c = lookChar())) {
        getChar();
        if (c == '#') {
            int high = hexDigitValue(lookChar());
            if (high >= 0) {
                getChar();
                int low = hexDigitValue(lookChar());
                if (low >= 0) {
                    getChar();
                    c = (high << 4) | low;
                } else {
                    error(errSyntaxError, getPos(), "Invalid hex escape in name");
                    c = high;
                }
                // A NUL byte cannot live in a name (names are C strings), so
                // the whole name is refused rather than silently cut short.
                if (c == 0) {
                    hasNull = true;
                }
            } else {
                error(errSyntaxError, getPos(), "Invalid hex escape in name");
            }
        }
        acc.add(c);
    }
    if (hasNull) {
        error(errSyntaxError, getPos(), "Null character in name");
        return obj->initError();
    }
    return obj->initName(acc.chars());
}

// c, the first byte of the word, has been read.
Object *Lexer::getCommand(int c, Object *obj) {
    int n = 0;
    tokBuf[n++] = (char)c;
    while (isRegular(c = lookChar())) {
        getChar();
        if (n == tokBufSize - 1) {
            error(errSyntaxError, getPos(), "Command token too long");
            break;
        }
        tokBuf[n++] = (char)c;
    }
    tokBuf[n] = '\0';
    if (n == 4 && !strcmp(tokBuf, "true")) {
        return obj->initBoolean(true);
    }
    if (n == 5 && !strcmp(tokBuf, "false")) {
        return obj->initBoolean(false);
    }
    if (n == 4 && !strcmp(tokBuf, "null")) {
        return obj->initNull();
    }
    return obj->initCmd(tokBuf);
}

//------------------------------------------------------------------------

int Lexer::skipToNextLine() {
    while (true) {
        int c = getChar();
        if (c == EOF || c == '\n') {
            return c;
        }
        if (c == '\r') {
            if (lookChar() == '\n') {
                return getChar();
            }
            return c;
        }
    }
}

void Lexer::skipToEOF() {
    while (getChar() != EOF) {
    }
}
