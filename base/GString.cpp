/*
 * Keeps a byte string with an explicit length and a closing NUL, so embedded zero bytes survive,
 * and renders placeholders into it. Growing edits check the new length, call resize for room and
 * then set length themselves, because resize does not. size() maps a length to a capacity, and
 * edits that stay within one capacity reuse the buffer. appendfv parses a format, takes arguments
 * in index order through FormatArgStore, lets the number formatters fill the end of a scratch
 * buffer, and appends the text with its padding. Overflow and failed allocations go to gMemError.
 */
#include "base/GString.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "base/gmem.h"

//------------------------------------------------------------------------
// Format language tables
//------------------------------------------------------------------------

namespace {

// What a placeholder reads from the argument list.
enum FormatArgKind {
    argInt,
    argUInt,
    argLong,
    argULong,
    argLongLong,
    argULongLong,
    argDouble,
    argChar,
    argString,
    argGString,
    argSpaces
};

// How the argument becomes text.
enum FormatConv { convSigned, convUnsigned, convFixed, convTrimmed, convChar, convText, convWidth };

// The kind selects both the va_arg type in fetch and the formatter in appendfv; conv tells g from
// f there. The base is passed on for the integer kinds and is 0 for the others.
struct FormatSpec {
    const char *name;
    FormatArgKind kind;
    FormatConv conv;
    int base;
};

// Tried in order; the first entry that is a prefix of the text wins.
// clang-format off
const FormatSpec formatStrings[] = {
    { "d",    argInt,       convSigned,   10 },
    { "x",    argInt,       convSigned,   16 },
    { "o",    argInt,       convSigned,    8 },
    { "b",    argInt,       convSigned,    2 },
    { "ud",   argUInt,      convUnsigned, 10 },
    { "ux",   argUInt,      convUnsigned, 16 },
    { "uo",   argUInt,      convUnsigned,  8 },
    { "ub",   argUInt,      convUnsigned,  2 },
    { "ld",   argLong,      convSigned,   10 },
    { "lx",   argLong,      convSigned,   16 },
    { "lo",   argLong,      convSigned,    8 },
    { "lb",   argLong,      convSigned,    2 },
    { "uld",  argULong,     convUnsigned, 10 },
    { "ulx",  argULong,     convUnsigned, 16 },
    { "ulo",  argULong,     convUnsigned,  8 },
    { "ulb",  argULong,     convUnsigned,  2 },
    { "lld",  argLongLong,  convSigned,   10 },
    { "llx",  argLongLong,  convSigned,   16 },
    { "llo",  argLongLong,  convSigned,    8 },
    { "llb",  argLongLong,  convSigned,    2 },
    { "ulld", argULongLong, convUnsigned, 10 },
    { "ullx", argULongLong, convUnsigned, 16 },
    { "ullo", argULongLong, convUnsigned,  8 },
    { "ullb", argULongLong, convUnsigned,  2 },
    { "f",    argDouble,    convFixed,     0 },
    { "g",    argDouble,    convTrimmed,   0 },
    { "c",    argChar,      convChar,      0 },
    { "s",    argString,    convText,      0 },
    { "t",    argGString,   convText,      0 },
    { "w",    argSpaces,    convWidth,     0 },
};
// clang-format on

const int nFormatStrings = (int)(sizeof(formatStrings) / sizeof(formatStrings[0]));

// Nothing records which member was filled. A format that uses one index twice must therefore name
// specs that read the same member, as "{0:d} {0:x}" does.
union FormatArg {
    int i;
    unsigned int ui;
    long l;
    unsigned long ul;
    long long ll;
    unsigned long long ull;
    double f;
    const char *s;
    GString *gs;
};

// The values fetched so far, by argument index.  Freed on every exit,
// including an allocation failure while appending.
class FormatArgStore {
  public:
    FormatArgStore() : args((FormatArg *)gmallocn(8, sizeof(FormatArg))), size(8), count(0) {}
    ~FormatArgStore() { gfree(args); }
    FormatArgStore(const FormatArgStore &) = delete;
    FormatArgStore &operator=(const FormatArgStore &) = delete;

    int getCount() { return count; }
    FormatArg &get(int idx) { return args[idx]; }

    // Reads the next variadic argument as the given kind and stores it under index count. A
    // va_list can only be walked forward with the right type at each step, so values are kept here
    // for later placeholders that repeat an index. The returned reference holds until the next
    // fetch, which may move the array.
    FormatArg &fetch(FormatArgKind kind, va_list *argList) {
        if (count == size) {
            // size changes only after greallocn has returned, so the two fields agree if it
            // throws.
            args = (FormatArg *)greallocn(args, 2 * size, sizeof(FormatArg));
            size *= 2;
        }
        FormatArg &arg = args[count++];
        memset(&arg, 0, sizeof(arg));
        switch (kind) {
            case argInt:
            case argChar:
            case argSpaces:
                // A char argument is promoted to int when passed through "...", so argChar must be
                // read as int too.
                arg.i = va_arg(*argList, int);
                break;
            case argUInt:
                arg.ui = va_arg(*argList, unsigned int);
                break;
            case argLong:
                arg.l = va_arg(*argList, long);
                break;
            case argULong:
                arg.ul = va_arg(*argList, unsigned long);
                break;
            case argLongLong:
                arg.ll = va_arg(*argList, long long);
                break;
            case argULongLong:
                arg.ull = va_arg(*argList, unsigned long long);
                break;
            case argDouble:
                arg.f = va_arg(*argList, double);
                break;
            case argString:
                arg.s = va_arg(*argList, const char *);
                break;
            case argGString:
                arg.gs = va_arg(*argList, GString *);
                break;
        }
        return arg;
    }

  private:
    FormatArg *args;
    int size;
    int count;
};

// A private copy of the caller's argument list, ended on every exit.
struct VaListCopy {
    // Where va_list is an array type, a va_list parameter is really a pointer and its address has
    // the wrong type for fetch. The member ap is a true va_list, so &ap can be passed on.
    explicit VaListCopy(va_list src) { va_copy(ap, src); }
    ~VaListCopy() { va_end(ap); }
    VaListCopy(const VaListCopy &) = delete;
    VaListCopy &operator=(const VaListCopy &) = delete;
    va_list ap;
};

// Reads decimal digits, saturating at INT_MAX.
int parseDecimal(const char **p) {
    int x = 0;
    while (**p >= '0' && **p <= '9') {
        int digit = **p - '0';
        // The limit is tested before multiplying. At x = 214748364 a digit 7 still gives
        // 2147483647, while a digit 8 lowers the bound to 214748363 and saturates. Once at
        // INT_MAX, x stays there while the remaining digits are consumed.
        x = x > (INT_MAX - digit) / 10 ? INT_MAX : x * 10 + digit;
        ++*p;
    }
    return x;
}

// Moves *p past the name on a match and leaves it alone otherwise. No name in the table is a
// prefix of another, so the order does not affect the result now; a new name that extends an
// existing one has to come before it.
const FormatSpec *matchSpec(const char **p) {
    for (int i = 0; i < nFormatStrings; ++i) {
        size_t n = strlen(formatStrings[i].name);
        if (!strncmp(*p, formatStrings[i].name, n)) {
            *p += n;
            return &formatStrings[i];
        }
    }
    return nullptr;
}

// Appends in pieces no longer than the constant, so a width of any size needs no temporary buffer.
// Zero or negative n appends nothing.
void appendSpaces(GString *s, int n) {
    static const char spaces[] = "                                ";
    const int chunk = (int)sizeof(spaces) - 1;
    while (n > 0) {
        int k = n < chunk ? n : chunk;
        s->append(spaces, k);
        n -= k;
    }
}

// The range includes start + len, the position of the closing NUL. std::less_equal gives a total
// order even for pointers into unrelated arrays, where the built-in <= promises none.
bool pointsInto(const char *p, const char *start, int len) {
    std::less_equal<const char *> le;
    return le(start, p) && le(p, start + len);
}

// The nothrow form turns a failure into a gMemError call instead of std::bad_alloc, which the
// GMemException handlers in format and appendf would not catch.
char *allocChars(int n) {
    char *p = new (std::nothrow) char[n];
    if (!p) {
        gMemError("Out of memory");
    }
    return p;
}

}  // namespace

//------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------

GString::GString() : length(0), chars(nullptr) {
    // Allocates the smallest buffer even for an empty string, so chars is not null once
    // construction is done.
    resize(0);
    chars[0] = '\0';
}

GString::GString(const char *sA) : length(0), chars(nullptr) {
    size_t n = strlen(sA);
    if (n > (size_t)INT_MAX) {
        gMemError("Integer overflow in GString::GString()");
    }
    resize((int)n);
    length = (int)n;
    // The extra byte is the NUL of sA; size() leaves room for it.
    memcpy(chars, sA, n + 1);
}

GString::GString(const char *sA, int n) : length(0), chars(nullptr) {
    resize(n);
    length = n;
    if (n > 0) {  // a null pointer with no bytes is allowed
        memcpy(chars, sA, (size_t)n);
    }
    chars[length] = '\0';
}

// Copies n bytes of str starting at idx. The caller keeps that range inside str; a negative n is
// stopped by resize.
GString::GString(GString *str, int idx, int n) : length(0), chars(nullptr) {
    resize(n);
    length = n;
    memcpy(chars, str->getChars() + idx, (size_t)n);
    chars[length] = '\0';
}

GString::GString(GString *str) : length(0), chars(nullptr) {
    resize(str->getLength());
    length = str->getLength();
    memcpy(chars, str->getChars(), (size_t)length + 1);
}

GString::GString(GString *a, GString *b) : length(0), chars(nullptr) {
    int n1 = a->getLength();
    int n2 = b->getLength();
    if (n1 > INT_MAX - n2) {
        gMemError("Integer overflow in GString::GString()");
    }
    resize(n1 + n2);
    length = n1 + n2;
    memcpy(chars, a->getChars(), (size_t)n1);
    // The extra byte brings along b's NUL, which closes the joined string.
    memcpy(chars + n1, b->getChars(), (size_t)n2 + 1);
}

GString::~GString() {
    delete[] chars;
}

GString *GString::fromInt(int x) {
    return format("{0:d}", x);
}

// The caller deletes the returned string. va_end must run in the function that called va_start, so
// it appears on the failure path too, where the partly built string is deleted before the
// exception goes on.
GString *GString::format(const char *fmt, ...) {
    GString *s = new GString();
    va_list argList;
    va_start(argList, fmt);
    try {
        s->appendfv(fmt, argList);
    } catch (GMemException &) {
        va_end(argList);
        delete s;
        throw;
    }
    va_end(argList);
    return s;
}

// Leaves va_end to the caller, who started the list.
GString *GString::formatv(const char *fmt, va_list argList) {
    GString *s = new GString();
    try {
        s->appendfv(fmt, argList);
    } catch (GMemException &) {
        delete s;
        throw;
    }
    return s;
}

//------------------------------------------------------------------------
// Buffer management
//------------------------------------------------------------------------

int GString::size(int len) {
    // The smallest power of two >= len, held to 8 .. 1 MiB.
    int delta;
    if (len <= 8) {
        delta = 8;
    } else if (len >= 0x100000) {
        delta = 0x100000;
    } else {
        // For len 9, len - 1 is 8 with 28 leading zero bits, giving 1 << 4 = 16. The branch for
        // len <= 8 also keeps the argument of __builtin_clz from being 0, for which it is
        // undefined.
        delta = 1 << (32 - __builtin_clz((unsigned int)len - 1));
    }
    if (len > INT_MAX - delta) {
        gMemError("Integer overflow in GString::size()");
    }
    // Rounds to the next multiple of delta strictly above len, so there is room for the NUL: 7
    // gives 8, 8 gives 16, 15 gives 16 and 16 gives 32. From 1 MiB on, capacity rises in steps of
    // 1 MiB instead of doubling.
    return (len + delta) & ~(delta - 1);
}

// Makes the buffer fit newLength bytes and a NUL, keeping the bytes common to both lengths. It
// relies on length still being the old value, so callers update length afterwards. The new buffer
// is obtained before the old one is deleted, so a failed allocation leaves the string unchanged.
void GString::resize(int newLength) {
    if (newLength < 0) {
        gMemError("GString::resize() with negative length");
    }
    if (!chars) {
        chars = allocChars(size(newLength));
        return;
    }
    int newSize = size(newLength);
    // The capacity is not stored but derived from length. Going from 16 to 31 bytes stays at 32
    // and returns here.
    if (newSize == size(length)) {
        return;
    }
    char *s = allocChars(newSize);
    int n = newLength < length ? newLength : length;
    memcpy(s, chars, (size_t)n);
    s[n] = '\0';
    delete[] chars;
    chars = s;
}

//------------------------------------------------------------------------
// Modification
//------------------------------------------------------------------------

GString *GString::clear() {
    // The buffer is kept, so it can be larger than size(length). That is harmless to resize and
    // del, which need it to be at least that large.
    length = 0;
    chars[0] = '\0';
    return this;
}

GString *GString::append(char c) {
    if (length == INT_MAX) {
        gMemError("Integer overflow in GString::append()");
    }
    resize(length + 1);
    chars[length++] = c;
    chars[length] = '\0';
    return this;
}

GString *GString::append(GString *str) {
    return append(str->getChars(), str->getLength());
}

GString *GString::append(const char *str) {
    size_t n = strlen(str);
    if (n > (size_t)INT_MAX) {
        gMemError("Integer overflow in GString::append()");
    }
    return append(str, (int)n);
}

GString *GString::append(const char *str, int n) {
    // The sign test comes first because INT_MAX - n would itself overflow for a negative n.
    if (n < 0 || length > INT_MAX - n) {
        gMemError("Integer overflow in GString::append()");
    }
    if (n == 0) {
        return this;
    }
    // Covers appending a string to itself or a part of itself. The copy has its own buffer, so the
    // nested call takes the plain path below.
    if (pointsInto(str, chars, length)) {
        // The source lives in the buffer that resize may free.
        GString tmp(str, n);
        return append(tmp.chars, tmp.length);
    }
    resize(length + n);
    memcpy(chars + length, str, (size_t)n);
    length += n;
    chars[length] = '\0';
    return this;
}

GString *GString::appendf(const char *fmt, ...) {
    va_list argList;
    va_start(argList, fmt);
    try {
        appendfv(fmt, argList);
    } catch (GMemException &) {
        va_end(argList);
        throw;
    }
    va_end(argList);
    return this;
}

// Walks fmt once, copying literal runs and expanding placeholders. With 7 as the argument,
// "{0:5d}" gives four spaces and a 7, "{0:-5d}" puts the spaces after it, and "{0:05d}" gives
// 00007. Text appended before a malformed placeholder stays. The caller's list is only copied, and
// the caller still has to end it.
GString *GString::appendfv(const char *fmt, va_list argList) {
    FormatArgStore store;
    VaListCopy args(argList);
    // Fits 64 binary digits and a sign, the longest integer the specs can produce.
    char buf[65];
    const char *p = fmt;

    while (*p) {
        if (*p == '}') {
            ++p;
            // A doubled brace and a lone closing brace both print one '}'.
            if (*p == '}') {
                ++p;
            }
            append('}');
            continue;
        }
        if (*p != '{') {
            const char *q = p;
            while (*q && *q != '{' && *q != '}') {
                ++q;
            }
            if (q - p > INT_MAX) {
                gMemError("Integer overflow in GString::append()");
            }
            append(p, (int)(q - p));
            p = q;
            continue;
        }
        ++p;
        if (*p == '{') {
            ++p;
            append('{');
            continue;
        }

        // {index:[-][0][width][.prec]spec}; anything malformed ends the text.
        if (*p < '0' || *p > '9') {
            break;
        }
        int idx = parseDecimal(&p);
        if (*p != ':') {
            break;
        }
        ++p;
        int reverseAlign = 0;
        if (*p == '-') {
            reverseAlign = 1;
            ++p;
        }
        // The 0 is only looked at here. parseDecimal then reads it as a leading digit, so "05"
        // gives zeroFill 1 and width 5. Only the integer formatters use zeroFill; other kinds are
        // padded with spaces.
        int zeroFill = *p == '0';
        int width = parseDecimal(&p);
        int prec = 0;
        if (*p == '.') {
            ++p;
            prec = parseDecimal(&p);
        }
        const FormatSpec *spec = matchSpec(&p);
        // Checked before any argument is fetched, so a malformed placeholder consumes none.
        if (!spec || *p != '}') {
            break;
        }
        ++p;
        // An index equal to the count fetches the next argument and a smaller one reuses a stored
        // value. A larger one would skip arguments whose types are unknown, so the text ends
        // there: "{1:d}" as the first placeholder prints nothing.
        if (idx > store.getCount()) {
            break;
        }
        FormatArg &arg =
            idx == store.getCount() ? store.fetch(spec->kind, &args.ap) : store.get(idx);

        const char *text = buf;
        int len = 0;
        int numeric = 1;
        switch (spec->kind) {
            case argInt:
                formatInt(arg.i, buf, sizeof(buf), zeroFill, width, spec->base, &text, &len);
                break;
            case argUInt:
                formatUInt(arg.ui, buf, sizeof(buf), zeroFill, width, spec->base, &text, &len);
                break;
            case argLong:
                formatInt(arg.l, buf, sizeof(buf), zeroFill, width, spec->base, &text, &len);
                break;
            case argULong:
                formatUInt(arg.ul, buf, sizeof(buf), zeroFill, width, spec->base, &text, &len);
                break;
            case argLongLong:
                formatInt(arg.ll, buf, sizeof(buf), zeroFill, width, spec->base, &text, &len);
                break;
            case argULongLong:
                formatUInt(arg.ull, buf, sizeof(buf), zeroFill, width, spec->base, &text, &len);
                break;
            case argDouble:
                formatDouble(arg.f, buf, sizeof(buf), prec, spec->conv == convTrimmed, &text, &len);
                break;
            case argChar:
                buf[0] = (char)arg.i;
                len = 1;
                numeric = 0;
                break;
            case argString: {
                text = arg.s ? arg.s : "(null)";
                size_t n = strlen(text);
                if (n > (size_t)INT_MAX) {
                    gMemError("Integer overflow in GString::append()");
                }
                len = (int)n;
                numeric = 0;
                break;
            }
            case argGString:
                if (arg.gs) {
                    text = arg.gs->getChars();
                    len = arg.gs->getLength();
                } else {
                    text = "(null)";
                    len = 6;
                }
                numeric = 0;
                break;
            case argSpaces:
                // The argument itself becomes the width and len stays 0, so the padding below is
                // the whole output. An argument of 5 gives five spaces; zero or less gives none.
                width = arg.i;
                break;
        }

        // Numbers lean right and text leans left unless '-' swaps them. Only one of the two
        // padding steps can run for a placeholder.
        int leftAlign = numeric ? reverseAlign : !reverseAlign;
        if (!leftAlign && len < width) {
            appendSpaces(this, width - len);
        }
        append(text, len);
        if (leftAlign && len < width) {
            appendSpaces(this, width - len);
        }
    }
    return this;
}

GString *GString::insert(int i, char c) {
    // The explicit count of 1 matters, since c has no NUL after it.
    return insert(i, &c, 1);
}

GString *GString::insert(int i, GString *str) {
    return insert(i, str->getChars(), str->getLength());
}

GString *GString::insert(int i, const char *str) {
    size_t n = strlen(str);
    if (n > (size_t)INT_MAX) {
        gMemError("Integer overflow in GString::insert()");
    }
    return insert(i, str, (int)n);
}

// Callers keep 0 <= i <= length; an i equal to length appends. As in append, a source inside this
// string is copied first.
GString *GString::insert(int i, const char *str, int n) {
    if (n < 0 || length > INT_MAX - n) {
        gMemError("Integer overflow in GString::insert()");
    }
    if (n == 0) {
        return this;
    }
    if (pointsInto(str, chars, length)) {
        // The source lives in the buffer that is about to move.
        GString tmp(str, n);
        return insert(i, tmp.chars, tmp.length);
    }
    resize(length + n);
    // The + 1 moves the NUL with the tail. Inserting "cd" at 2 in "abef" moves "ef" and its NUL
    // from 2 to 4, and the gap is then filled.
    memmove(chars + i + n, chars + i, (size_t)(length - i) + 1);
    memcpy(chars + i, str, (size_t)n);
    length += n;
    return this;
}

GString *GString::del(int i, int n) {
    // Requests that select nothing are ignored. The INT_MAX test makes i + n below free of
    // overflow.
    if (i < 0 || n <= 0 || i > INT_MAX - n || i >= length) {
        return this;
    }
    // A count reaching past the end is cut back: with length 10, i 8 and n 5, n becomes 2 and only
    // the NUL is left as tail.
    if (i + n > length) {
        n = length - i;
    }
    int newLength = length - n;
    int tail = length - i - n + 1;  // includes the NUL
    if (size(newLength) != size(length)) {
        // Build the shorter buffer before touching the old one, so that a
        // failed allocation leaves the string as it was.
        char *s = allocChars(size(newLength));
        memcpy(s, chars, (size_t)i);
        memcpy(s + i, chars + i + n, (size_t)tail);
        delete[] chars;
        chars = s;
    } else {
        memmove(chars + i, chars + i + n, (size_t)tail);
    }
    length = newLength;
    return this;
}

GString *GString::upperCase() {
    for (int i = 0; i < length; ++i) {
        // The ctype functions accept only unsigned char values and EOF, so a byte above 127 must
        // not reach them as a negative char. What counts as a letter follows the C locale.
        unsigned char c = (unsigned char)chars[i];
        if (islower(c)) {
            chars[i] = (char)toupper(c);
        }
    }
    return this;
}

GString *GString::lowerCase() {
    for (int i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)chars[i];
        if (isupper(c)) {
            chars[i] = (char)tolower(c);
        }
    }
    return this;
}

//------------------------------------------------------------------------
// Comparison
//------------------------------------------------------------------------

int GString::cmp(GString *str) {
    // Bytes compare as unsigned, so those above 127 sort after ASCII. When one string is a prefix
    // of the other, the shorter sorts first. Only the sign of the result carries meaning.
    int n1 = length;
    int n2 = str->length;
    const unsigned char *p1 = (const unsigned char *)chars;
    const unsigned char *p2 = (const unsigned char *)str->chars;
    for (int i = 0; i < n1 && i < n2; ++i) {
        int x = p1[i] - p2[i];
        if (x != 0) {
            return x;
        }
    }
    return n1 - n2;
}

int GString::cmpN(GString *str, int n) {
    int n1 = length;
    int n2 = str->length;
    const unsigned char *p1 = (const unsigned char *)chars;
    const unsigned char *p2 = (const unsigned char *)str->chars;
    int i;
    for (i = 0; i < n1 && i < n2 && i < n; ++i) {
        int x = p1[i] - p2[i];
        if (x != 0) {
            return x;
        }
    }
    // Reaching n means the first n bytes agree: "abc" and "abd" are equal for n = 2. Otherwise a
    // string ended early and the lengths decide.
    if (i == n) {
        return 0;
    }
    return n1 - n2;
}

int GString::cmp(const char *sA) {
    const unsigned char *p1 = (const unsigned char *)chars;
    const unsigned char *p2 = (const unsigned char *)sA;
    int i;
    for (i = 0; i < length; ++i) {
        // sA ended while this string still has bytes, so this one is greater. Testing first also
        // keeps the loop from reading past the NUL of sA.
        if (!p2[i]) {
            return 1;
        }
        int x = p1[i] - p2[i];
        if (x != 0) {
            return x;
        }
    }
    return p2[i] ? -1 : 0;
}

int GString::cmpN(const char *sA, int n) {
    const unsigned char *p1 = (const unsigned char *)chars;
    const unsigned char *p2 = (const unsigned char *)sA;
    int i;
    for (i = 0; i < length && i < n; ++i) {
        if (!p2[i]) {
            return 1;
        }
        int x = p1[i] - p2[i];
        if (x != 0) {
            return x;
        }
    }
    // Must come before p2[i] is read: sA need not have a NUL within its first n bytes, and p2[n]
    // may lie outside it.
    if (i == n) {
        return 0;
    }
    return p2[i] ? -1 : 0;
}

//------------------------------------------------------------------------
// Number conversion
//------------------------------------------------------------------------

static const char formatDigits[] = "0123456789abcdef";

// Writes the digits of a magnitude from the end of buf, keeping one byte
// free for the sign of a negative value; digits that do not fit are dropped.
static void formatMagnitude(unsigned long long x, int neg, char *buf, int bufSize, int zeroFill,
                            int width, int base, const char **p, int *len) {
    int signLen = neg ? 1 : 0;
    int i = bufSize;
    if (x == 0) {
        buf[--i] = '0';
    } else {
        // Digits come out lowest first, hence the filling from the end backwards. Zero never
        // enters this loop and gets its single digit above.
        while (x && i > signLen) {
            buf[--i] = formatDigits[x % (unsigned)base];
            x /= (unsigned)base;
        }
    }
    if (zeroFill) {
        // The sign counts toward the width: -5 with width 4 is filled to three digits and becomes
        // -005.
        while (i > signLen && bufSize - i < width - signLen) {
            buf[--i] = '0';
        }
    }
    if (neg) {
        buf[--i] = '-';
    }
    *p = buf + i;
    *len = bufSize - i;
}

// Negative values print as a sign and a magnitude in each base, not as two's complement: -255 in
// base 16 is -ff.
void GString::formatInt(long long x, char *buf, int bufSize, int zeroFill, int width, int base,
                        const char **p, int *len) {
    int neg = x < 0;
    // -(x + 1) + 1 keeps the most negative value inside the signed range.
    unsigned long long magnitude = neg ? (unsigned long long)(-(x + 1)) + 1 : (unsigned long long)x;
    formatMagnitude(magnitude, neg, buf, bufSize, zeroFill, width, base, p, len);
}

void GString::formatUInt(unsigned long long x, char *buf, int bufSize, int zeroFill, int width,
                         int base, const char **p, int *len) {
    formatMagnitude(x, 0, buf, bufSize, zeroFill, width, base, p, len);
}

// Below this, |x| * 10^prec rounded to an integer is exact and holds every
// digit asked for; past it the scaled product carries rounding noise in its
// low digits, which would print as digits that are not the number.
static const double exactScaledLimit = 9007199254740992.0;  // 2^53

// The scratch buffer never holds more fraction digits than this.
static const int maxFractionDigits = 64;

// Writes |x| in fixed point with prec (0 .. maxFractionDigits) fraction
// digits and a point into out, without a sign; returns the length.  Small
// scaled values round half up on the scaled product; larger ones take the
// exact decimal expansion of the double from the C library.
static const int doubleTextSize = 400;  // DBL_MAX has 309 integer digits
// On the integer path 3.14159 with prec 2 scales to 314.159, rounds to 314 and gives "3.14". The
// point is written even when prec is 0, so 3 gives "3."; formatDouble counts on finding it.
// Callers pass a finite value that is not negative, and an out of doubleTextSize bytes.
static int fixedPointDigits(double ax, int prec, char *out) {
    double scaled = ax * pow(10.0, prec);
    if (scaled < exactScaledLimit) {
        unsigned long long v = (unsigned long long)floor(scaled + 0.5);
        // The rounded value has at most 16 digits, and zero padding goes up to prec + 1, at most
        // 65, so both fit.
        char digits[maxFractionDigits + 24];
        int n = 0;
        do {
            digits[n++] = (char)('0' + v % 10);
            v /= 10;
        } while (v);
        // At least one integer digit, then the fraction digits.
        while (n <= prec) {
            // digits is in reverse order, so these become leading zeros: 0.05 with prec 2 has v =
            // 5, is padded to three digits and reads "0.05".
            digits[n++] = '0';
        }
        int len = 0;
        for (int k = n - 1; k >= prec; --k) {
            out[len++] = digits[k];
        }
        out[len++] = '.';
        for (int k = prec - 1; k >= 0; --k) {
            out[len++] = digits[k];
        }
        return len;
    }
    // The longest text is 309 integer digits, a separator, 64 fraction digits and a NUL, which
    // fits.
    char text[doubleTextSize];
    snprintf(text, sizeof(text), "%.*f", prec, ax);
    // The locale decides the decimal separator: everything that is not a
    // digit is dropped and the point goes back in before the fraction.
    int len = 0;
    for (const char *t = text; *t; ++t) {
        if (*t >= '0' && *t <= '9') {
            out[len++] = *t;
        }
    }
    // Shifts the last prec digits one place to open a slot: "12345" with prec 2 becomes "123.45".
    // With prec 0 nothing moves and the point goes at the end.
    memmove(out + len - prec + 1, out + len - prec, (size_t)prec);
    out[len - prec] = '.';
    return len + 1;
}

// The result sits flush with the end of buf, with *p at its first byte. It has no NUL, so callers
// must use *len.
void GString::formatDouble(double x, char *buf, int bufSize, int prec, int trim, const char **p,
                           int *len) {
    int i = bufSize;
    // Handled first because neither value compares below exactScaledLimit. fixedPointDigits would
    // find no digits in the C library's text for them and, with prec above 0, index before the
    // start of out.
    if (std::isnan(x) || std::isinf(x)) {
        const char *text = std::isnan(x) ? "nan" : x < 0 ? "-inf" : "inf";
        int n = (int)strlen(text);
        i -= n;
        memcpy(buf + i, text, (size_t)n);
        *p = buf + i;
        *len = n;
        return;
    }
    // False for negative zero, which therefore prints without a sign.
    int neg = x < 0;
    double ax = fabs(x);
    // Byte 0 stays free for the sign.  Fraction digits give way to the
    // integer digits when both do not fit; rounding at the smaller
    // precision can carry into one more integer digit, hence the loop.
    int room = bufSize - 1;
    if (prec < 0) {
        prec = 0;
    }
    if (prec > room) {
        prec = room;
    }
    if (prec > maxFractionDigits) {
        prec = maxFractionDigits;
    }
    char text[doubleTextSize];
    int n = fixedPointDigits(ax, prec, text);
    // With room 64, 1e10 at prec 60 takes 11 + 1 + 60 = 72 characters, so prec drops by 8 to 52
    // and the second try fits exactly. Each pass lowers prec, so the loop ends.
    while (n > room && prec > 0) {
        prec = n - room < prec ? prec - (n - room) : 0;
        n = fixedPointDigits(ax, prec, text);
    }
    int end = n;
    if (trim) {
        // The point is at n - 1 - prec, and the bound stops there so that zeros of the integer
        // part survive. With prec 2, "1.50" becomes "1.5" and "100.00" becomes "100." and then
        // "100".
        while (text[end - 1] == '0' && end - 1 > n - 1 - prec) {
            --end;
        }
        if (text[end - 1] == '.') {
            --end;
        }
    }
    // A number too large for the buffer keeps its low digits.
    int start = end - room > 0 ? end - room : 0;
    i = bufSize - (end - start);
    memcpy(buf + i, text + start, (size_t)(end - start));
    // The slot is free because at most room = bufSize - 1 bytes were copied.
    if (neg) {
        buf[--i] = '-';
    }
    *p = buf + i;
    *len = bufSize - i;
}
