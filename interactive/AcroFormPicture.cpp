// XFA picture clauses: number, text and date-time patterns applied to field
// values (Latin-1 bytes) before their appearances are drawn.  Each formatter
// parses the picture into a list of nodes, walks it to build the display
// text, and gives the value back unchanged whenever it cannot be formatted.
#include <cstring>

#include "base/GList.h"
#include "base/GString.h"
#include "interactive/AcroForm.h"

//------------------------------------------------------------------------
// Picture nodes
//------------------------------------------------------------------------

class PictureNode {
  public:
    // Nodes are deleted through PictureNode pointers, so the destructor must be virtual for a
    // literal to release its text. The predicates all default to false and each concrete node
    // overrides one; the formatters test them before casting down, so a cast is valid only after
    // its own predicate has returned true.
    virtual ~PictureNode() {}
    virtual bool isLiteral() { return false; }
    virtual bool isSign() { return false; }
    virtual bool isDigit() { return false; }
    virtual bool isDecPt() { return false; }
    virtual bool isSeparator() { return false; }
    virtual bool isYear() { return false; }
    virtual bool isMonth() { return false; }
    virtual bool isDay() { return false; }
    virtual bool isHour() { return false; }
    virtual bool isMinute() { return false; }
    virtual bool isSecond() { return false; }
    virtual bool isChar() { return false; }
};

// Text copied to the output as it stands, from a quoted string or a single punctuation byte.
class PictureLiteral : public PictureNode {
  public:
    // Takes ownership of textA, which is why copying is disabled: two copies would delete the same
    // string.
    explicit PictureLiteral(GString *textA) : text(textA) {}
    ~PictureLiteral() override { delete text; }
    PictureLiteral(const PictureLiteral &) = delete;
    PictureLiteral &operator=(const PictureLiteral &) = delete;
    bool isLiteral() override { return true; }
    GString *text;
};

// The place of the sign. A negative value prints '-' for either letter; otherwise 'S' prints a
// space and 's' prints nothing.
class PictureSign : public PictureNode {
  public:
    explicit PictureSign(char cA) : c(cA) {}
    bool isSign() override { return true; }
    char c;
};

// One digit place. The letter c decides what is printed when the value has no digit there.
class PictureDigit : public PictureNode {
  public:
    // pos is only a placeholder until the whole picture is parsed, because places are counted from
    // a decimal point that may come later.
    explicit PictureDigit(char cA) : c(cA), pos(0) {}
    bool isDigit() override { return true; }
    char c;
    // The place relative to the decimal point: 0 for units, -1 for tenths.
    int pos;
};

class PictureDecPt : public PictureNode {
  public:
    bool isDecPt() override { return true; }
};

// A grouping comma, printed only once a digit has been written, so that a short number does not
// start with a comma.
class PictureSeparator : public PictureNode {
  public:
    bool isSeparator() override { return true; }
};

// The date and time fields: nChars is the width of the pattern letter run.
class PictureDateTimeField : public PictureNode {
  public:
    explicit PictureDateTimeField(int nCharsA) : nChars(nCharsA) {}
    int nChars;
};

// Two letters print a two-digit year; other widths print four digits.
class PictureYear : public PictureDateTimeField {
  public:
    using PictureDateTimeField::PictureDateTimeField;
    bool isYear() override { return true; }
};

class PictureMonth : public PictureDateTimeField {
  public:
    using PictureDateTimeField::PictureDateTimeField;
    bool isMonth() override { return true; }
};

class PictureDay : public PictureDateTimeField {
  public:
    using PictureDateTimeField::PictureDateTimeField;
    bool isDay() override { return true; }
};

// is24 is nonzero for 'H' and zero for 'h', which prints the hour on a 12-hour clock.
class PictureHour : public PictureDateTimeField {
  public:
    PictureHour(int is24A, int nCharsA) : PictureDateTimeField(nCharsA), is24(is24A) {}
    bool isHour() override { return true; }
    int is24;
};

// M in a time pattern (after an hour and a colon).
class PictureMinute : public PictureDateTimeField {
  public:
    using PictureDateTimeField::PictureDateTimeField;
    bool isMinute() override { return true; }
};

class PictureSecond : public PictureDateTimeField {
  public:
    using PictureDateTimeField::PictureDateTimeField;
    bool isSecond() override { return true; }
};

// A place filled with the next unused byte of the value.
class PictureChar : public PictureNode {
  public:
    bool isChar() override { return true; }
};

namespace {

// Owns the nodes of one picture.
class PictureNodes {
  public:
    PictureNodes() : list(new GList()) {}
    // Runs on every way out of a formatter, so the early returns that hand back the original value
    // need no cleanup of their own.
    ~PictureNodes() {
        for (int i = 0; i < list->getLength(); ++i) {
            delete (PictureNode *)list->get(i);
        }
        delete list;
    }
    // A copy would share the list and delete its nodes twice.
    PictureNodes(const PictureNodes &) = delete;
    PictureNodes &operator=(const PictureNodes &) = delete;

    void add(PictureNode *node) { list->append(node); }
    int size() { return list->getLength(); }
    PictureNode *get(int i) { return (PictureNode *)list->get(i); }
    PictureNode *last() { return size() ? get(size() - 1) : nullptr; }

  private:
    GList *list;
};

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The pattern inside a category prefix such as num{...} or text(en){...}:
// [*start, *end) of the picture.  Any other prefix makes the whole picture
// the pattern.
void pictureBody(GString *picture, int *start, int *end) {
    const char *p = picture->getChars();
    int n = picture->getLength();
    *start = 0;
    *end = n;
    // Only letters and parentheses may come before the brace. In "num{zz9}" the brace is at 3, so
    // the pattern is [4, 7), which is "zz9". In "99{9}" the first '9' stops the scan and the full
    // range set above is kept. An unclosed brace runs to the end of the picture.
    for (int i = 0; i < n; ++i) {
        if (p[i] == '{') {
            const char *close = (const char *)memchr(p + i + 1, '}', n - i - 1);
            *start = i + 1;
            *end = close ? (int)(close - p) : n;
            return;
        }
        if (!isAsciiLetter(p[i]) && p[i] != '(' && p[i] != ')') {
            return;
        }
    }
}

// A character that is not an accepted hex digit counts as 0, so the caller needs no error path.
int literalHexDigit(char c, bool lowerCaseToo) {
    if (isAsciiDigit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (lowerCaseToo && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

// The quoted literal whose opening quote is at *i, ending at the next single
// quote or at end; *i moves past it.
PictureLiteral *parseQuotedLiteral(GString *picture, int *i, int end, bool lowerCaseHex) {
    const char *p = picture->getChars();
    GString *text = new GString();
    int j = *i + 1;
    while (j < end) {
        char c = p[j];
        if (c == '\'') {
            // Two single quotes inside a literal stand for one, so 'o''clock' gives o'clock. This
            // must be tested before the quote is taken as the closing one.
            if (j + 1 < end && p[j + 1] == '\'') {
                text->append('\'');
                j += 2;
                continue;
            }
            ++j;
            break;
        }
        if (c == '\\' && j + 1 < end) {
            if (p[j + 1] == 'u') {
                unsigned int u = 0;
                j += 2;
                for (int k = 0; k < 4 && j < end; ++k, ++j) {
                    u = u * 16 + literalHexDigit(p[j], lowerCaseHex);
                }
                // Values are Latin-1 bytes, so a code above 0xff has no single-byte form and is
                // left out.
                if (u <= 0xff) {
                    text->append((char)u);
                }
            } else {
                // A backslash before any other character yields that character, which lets \' put
                // a quote in the text without closing it.
                text->append(p[j + 1]);
                j += 2;
            }
            continue;
        }
        // The only backslash that gets here is the last character of the pattern, with nothing
        // left to escape; it adds nothing.
        if (c != '\\') {
            text->append(c);
        }
        ++j;
    }
    *i = j;
    return new PictureLiteral(text);
}

bool isOneByteLiteral(char c, const char *literals) {
    // strchr also matches the terminating zero of its string, so without the test on c a zero byte
    // in the picture would count as a literal.
    return c && strchr(literals, c);
}

PictureLiteral *oneByteLiteral(char c) {
    return new PictureLiteral(new GString(&c, 1));
}

// A number: an optional sign, digits and at most one decimal point, with at
// least one digit.
bool isNumeric(GString *value) {
    // "-.5" and "12." pass; "-", "." and "1e5" do not. The digit requirement rejects a sign or
    // point standing alone, and an empty value.
    const char *p = value->getChars();
    int n = value->getLength();
    int i = (n > 0 && (p[0] == '-' || p[0] == '+')) ? 1 : 0;
    bool digits = false, point = false;
    for (; i < n; ++i) {
        if (isAsciiDigit(p[i])) {
            digits = true;
        } else if (p[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

}  // namespace

//------------------------------------------------------------------------
// Integer helpers
//------------------------------------------------------------------------

bool AcroFormField::isValidInt(GString *s, int start, int n) {
    // An empty range is valid whatever start is, so the bounds are checked only after this.
    if (n <= 0) {
        return true;
    }
    // Comparing n with the length left, rather than start + n with the length, avoids integer
    // overflow. A range that runs past the end is invalid, not shortened, so callers can use this
    // as a length check too.
    if (start < 0 || start >= s->getLength() || n > s->getLength() - start) {
        return false;
    }
    for (int i = start; i < start + n; ++i) {
        if (!isAsciiDigit(s->getChar(i))) {
            return false;
        }
    }
    return true;
}

// Reads up to n digits from start and stops at the first other character or the end of the string.
// It cannot report failure, since 0 is also a real value, so the date parser calls isValidInt
// first.
int AcroFormField::convertInt(GString *s, int start, int n) {
    int x = 0;
    if (n <= 0 || start < 0) {
        return 0;
    }
    // At most nine digits keep the value inside an int.
    for (int i = start; i < s->getLength() && i < start + n && i < start + 9; ++i) {
        if (!isAsciiDigit(s->getChar(i))) {
            break;
        }
        x = x * 10 + (s->getChar(i) - '0');
    }
    return x;
}

//------------------------------------------------------------------------
// Number pictures
//------------------------------------------------------------------------

GString *AcroFormField::pictureFormatNumber(GString *value, GString *picture) {
    // Each path returns a new string that the caller owns, even when the value comes back
    // unchanged.
    if (value->getLength() == 0 || !isNumeric(value)) {
        return new GString(value);
    }
    const char *v = value->getChars();
    int len = value->getLength();
    bool neg = v[0] == '-';
    int signLen = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    const char *point = (const char *)memchr(v + signLen, '.', len - signLen);
    // b is the index of the decimal point, or the length if there is none, so the units digit is
    // at b - 1. d is the end of the fraction without its trailing zeros. For "-1234.50", signLen =
    // 1, b = 5, len = 8, d = 7 and nInt = 4.
    int b = point ? (int)(point - v) : len;
    int d = len;
    if (point) {
        d = len;
        while (d > b + 1 && v[d - 1] == '0') {
            --d;
        }
    }
    int nInt = b - signLen;

    int start, end;
    pictureBody(picture, &start, &end);
    const char *p = picture->getChars();
    PictureNodes nodes;
    for (int i = start; i < end;) {
        char c = p[i];
        if (c == '\'') {
            nodes.add(parseQuotedLiteral(picture, &i, end, false));
            continue;
        }
        // Characters that match no branch here are skipped without adding a node.
        if (c == 'S' || c == 's') {
            nodes.add(new PictureSign(c));
        } else if (c == 'Z' || c == 'z' || c == '8' || c == '9') {
            nodes.add(new PictureDigit(c));
        } else if (c == '.') {
            nodes.add(new PictureDecPt());
        } else if (c == ',') {
            nodes.add(new PictureSeparator());
        } else if (isOneByteLiteral(c, " -/:")) {
            nodes.add(oneByteLiteral(c));
        }
        ++i;
    }

    // Places: leftwards from the first decimal point (or from the end), and
    // rightwards after it.
    int decPt = nodes.size();
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes.get(i)->isDecPt()) {
            decPt = i;
            break;
        }
    }
    int places = 0;
    for (int i = decPt - 1; i >= 0; --i) {
        if (nodes.get(i)->isDigit()) {
            ((PictureDigit *)nodes.get(i))->pos = places++;
        }
    }
    // In "zz9.99" the three integer digits get 2, 1 and 0, and the two after the point get -1 and
    // -2.
    for (int i = decPt + 1, pos = -1; i < nodes.size(); ++i) {
        if (nodes.get(i)->isDigit()) {
            ((PictureDigit *)nodes.get(i))->pos = pos--;
        }
    }
    // Digits the picture cannot show would be silently lost.
    if (nInt > places) {
        return new GString(value);
    }

    GString *out = new GString();
    // Lets a separator know whether a digit has gone before it. Spaces from 'Z' do not count.
    bool wroteDigit = false;
    for (int i = 0; i < nodes.size(); ++i) {
        PictureNode *node = nodes.get(i);
        if (node->isLiteral()) {
            out->append(((PictureLiteral *)node)->text);
        } else if (node->isSign()) {
            if (neg) {
                out->append('-');
            } else if (((PictureSign *)node)->c == 'S') {
                out->append(' ');
            }
        } else if (node->isDigit()) {
            PictureDigit *digit = (PictureDigit *)node;
            if (digit->pos >= 0) {
                // Place 0 reads v[b - 1], and each higher place reads one byte further left.
                // Beyond the value's own digits, '9' pads with a zero, 'Z' pads with a space, and
                // 'z' and '8' print nothing. So 12 gives "0012" for "9999" and "12" for "zzz9".
                if (digit->pos < nInt) {
                    out->append(v[b - 1 - digit->pos]);
                    wroteDigit = true;
                } else if (digit->c == '9') {
                    out->append('0');
                    wroteDigit = true;
                } else if (digit->c == 'Z') {
                    out->append(' ');
                }
            } else {
                int q = -digit->pos;
                // q counts places after the point from 1, so v[b + q] is its digit. Trailing zeros
                // lie outside d: '9' always restores them, while '8' does so only where the value
                // itself had a digit. For "12.50", both "z9.99" and "z9.88" give "12.50"; for
                // "12.5" the second gives "12.5".
                if (q < d - b) {
                    out->append(v[b + q]);
                    wroteDigit = true;
                } else if (digit->c == '9' || (digit->c == '8' && q < len - b)) {
                    out->append('0');
                    wroteDigit = true;
                }
            }
        } else if (node->isDecPt()) {
            bool last = i + 1 == nodes.size();
            PictureNode *next = last ? nullptr : nodes.get(i + 1);
            bool nextIsZ = next && next->isDigit() && ((PictureDigit *)next)->c == 'z';
            // The point is dropped only when a 'z' follows and the value has no fraction left
            // after trimming. With "z9.zz", "12.00" has b = 2 and d = 3, so b + 1 < d fails and
            // "12" is printed.
            if (last || !nextIsZ || b + 1 < d) {
                out->append('.');
            }
        } else if (node->isSeparator()) {
            if (wroteDigit) {
                out->append(',');
            }
        }
    }
    return out;
}

//------------------------------------------------------------------------
// Text pictures
//------------------------------------------------------------------------

GString *AcroFormField::pictureFormatText(GString *value, GString *picture) {
    if (value->getLength() == 0) {
        return new GString(value);
    }
    int start, end;
    pictureBody(picture, &start, &end);
    const char *p = picture->getChars();
    PictureNodes nodes;
    for (int i = start; i < end;) {
        char c = p[i];
        if (c == '\'') {
            nodes.add(parseQuotedLiteral(picture, &i, end, false));
            continue;
        }
        // These five letters share one node type, so each takes the next byte of the value
        // whatever its kind.
        if (c == '0' || c == '9' || c == 'A' || c == 'O' || c == 'X') {
            nodes.add(new PictureChar());
        } else if (isOneByteLiteral(c, " ,-./:")) {
            nodes.add(oneByteLiteral(c));
        }
        ++i;
    }

    GString *out = new GString();
    // Index of the next unused byte of the value. Literals do not advance it, so "5551234" with
    // "999-9999" becomes "555-1234".
    int next = 0;
    for (int i = 0; i < nodes.size(); ++i) {
        PictureNode *node = nodes.get(i);
        if (node->isLiteral()) {
            out->append(((PictureLiteral *)node)->text);
        } else if (node->isChar()) {
            // A value too short for the picture is returned whole, not half formatted, so the
            // partial output is discarded.
            if (next >= value->getLength()) {
                delete out;
                return new GString(value);
            }
            out->append(value->getChar(next++));
        }
    }
    return out;
}

//------------------------------------------------------------------------
// Date-time pictures
//------------------------------------------------------------------------

namespace {

// Parts that the value leaves out keep their 0.
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Done means that the value has ended, More that a part was read and another may follow, and Bad
// that the text fits no accepted form.
enum TimePart { timePartDone, timePartMore, timePartBad };

// A minute or second after the hour: ":" and two digits, a final ":", or two
// digits; done at the end of the value.
TimePart parseTimePart(GString *v, int *i, int *out) {
    int len = v->getLength();
    if (*i == len) {
        return timePartDone;
    }
    if (v->getChar(*i) == ':') {
        // Covers the colon and two digits, hence the step of 3. Since isValidInt rejects a range
        // past the end, a lone final colon falls through to the next test.
        if (AcroFormField::isValidInt(v, *i + 1, 2)) {
            *out = AcroFormField::convertInt(v, *i + 1, 2);
            *i += 3;
            return timePartMore;
        }
        if (*i + 1 == len) {
            ++*i;
            return timePartDone;
        }
        return timePartBad;
    }
    if (AcroFormField::isValidInt(v, *i, 2)) {
        *out = AcroFormField::convertInt(v, *i, 2);
        *i += 2;
        return timePartMore;
    }
    return timePartBad;
}

// The time from the "T" at i.
bool parseTime(GString *v, int i, DateTime *dt) {
    // Steps over the "T", which the callers have already checked.
    ++i;
    if (!AcroFormField::isValidInt(v, i, 2)) {
        return false;
    }
    dt->hour = AcroFormField::convertInt(v, i, 2);
    i += 2;
    TimePart part = parseTimePart(v, &i, &dt->minute);
    // Seconds are tried only if minutes were read. In "T10:30" the second call finds the end at
    // once and reports Done, leaving second at 0.
    if (part == timePartMore) {
        part = parseTimePart(v, &i, &dt->second);
    }
    if (part == timePartBad) {
        return false;
    }
    // Anything left over, such as a zone letter after the seconds, fails the parse, and the value
    // is then shown as it came.
    return i == v->getLength();
}

// An ISO 8601 date and time, basic or extended.
bool parseDateTime(GString *v, DateTime *dt) {
    int len = v->getLength();
    if (!AcroFormField::isValidInt(v, 0, 4)) {
        return false;
    }
    dt->year = AcroFormField::convertInt(v, 0, 4);
    if (len == 4) {
        return true;
    }
    // A hyphen after the year marks the extended form and moves the month from index 4 to 5.
    bool extended = v->getChar(4) == '-';
    if (extended && len == 5) {
        return true;
    }
    // A single character after the year or its hyphen can hold neither a month nor a "T" with an
    // hour. From here on, monthAt is a valid index.
    if (len == (extended ? 6 : 5)) {
        return false;
    }
    int monthAt = extended ? 5 : 4;
    // With no month, only a time may follow the year, as in "2024T10".
    if (!AcroFormField::isValidInt(v, monthAt, 2)) {
        return v->getChar(monthAt) == 'T' && parseTime(v, monthAt, dt);
    }
    dt->month = AcroFormField::convertInt(v, monthAt, 2);
    int i = monthAt + 2;
    if (i == len) {
        return true;
    }
    // A hyphen after the month may introduce a day, end the value, or stand before a time.
    // "2024-03-15" reads the day at 8 and moves i from 7 to 10.
    if (v->getChar(i) == '-') {
        if (AcroFormField::isValidInt(v, i + 1, 2)) {
            dt->day = AcroFormField::convertInt(v, i + 1, 2);
            i += 3;
        } else {
            ++i;
            if (i == len) {
                return true;
            }
            return v->getChar(i) == 'T' && parseTime(v, i, dt);
        }
    } else if (AcroFormField::isValidInt(v, i, 2)) {
        dt->day = AcroFormField::convertInt(v, i, 2);
        i += 2;
    }
    if (i == len) {
        return true;
    }
    return v->getChar(i) == 'T' && parseTime(v, i, dt);
}

// The length of the run of c at i, at most max.
int runLength(const char *p, int i, int end, char c, int max) {
    int n = 0;
    while (i + n < end && p[i + n] == c && n < max) {
        ++n;
    }
    return n;
}

void appendNumber(GString *out, int x, int nChars) {
    // Width 1 prints the bare number and width 2 pads with a zero, so 7 becomes "7" or "07".
    out->appendf(nChars == 1 ? "{0:d}" : "{0:02d}", x);
}

}  // namespace

GString *AcroFormField::pictureFormatDateTime(GString *value, GString *picture) {
    DateTime dt;
    // Parsing comes first, so a value that is not a date never reaches the picture.
    if (value->getLength() == 0 || !parseDateTime(value, &dt)) {
        return new GString(value);
    }
    int start, end;
    pictureBody(picture, &start, &end);
    const char *p = picture->getChars();
    PictureNodes nodes;
    for (int i = start; i < end;) {
        char c = p[i];
        if (c == '\'') {
            nodes.add(parseQuotedLiteral(picture, &i, end, true));
            continue;
        }
        // The number of pattern characters used up. It stays 1 for punctuation and for characters
        // that are skipped, so the loop always advances.
        int n = 1;
        if (c == 'D') {
            n = runLength(p, i, end, c, 2);
            nodes.add(new PictureDay(n));
        } else if (c == 'M') {
            n = runLength(p, i, end, c, 2);
            // After an hour and a colon, M is the minute: HH:MM.
            int k = nodes.size();
            // Looks back at the last two nodes, so it depends on nodes being added in picture
            // order. In "MM/DD HH:MM" the first MM has no hour before it and is the month, while
            // the second follows the hour and ":" and is the minute. cmp gives 0 for equal text,
            // hence the negation.
            bool afterHour = k >= 2 && nodes.get(k - 2)->isHour() &&
                             nodes.get(k - 1)->isLiteral() &&
                             !((PictureLiteral *)nodes.get(k - 1))->text->cmp(":");
            if (afterHour) {
                nodes.add(new PictureMinute(n));
            } else {
                nodes.add(new PictureMonth(n));
            }
        } else if (c == 'S') {
            n = runLength(p, i, end, c, 2);
            nodes.add(new PictureSecond(n));
        } else if (c == 'H' || c == 'h') {
            n = runLength(p, i, end, c, 2);
            nodes.add(new PictureHour(c == 'H', n));
        } else if (c == 'Y') {
            n = runLength(p, i, end, c, 4);
            nodes.add(new PictureYear(n));
        } else if (isOneByteLiteral(c, " ,-./:")) {
            nodes.add(oneByteLiteral(c));
        }
        i += n;
    }

    GString *out = new GString();
    for (int i = 0; i < nodes.size(); ++i) {
        PictureNode *node = nodes.get(i);
        if (node->isLiteral()) {
            out->append(((PictureLiteral *)node)->text);
        } else if (node->isYear()) {
            if (((PictureYear *)node)->nChars == 2) {
                if (dt.year >= 1930 && dt.year <= 2029) {
                    out->appendf("{0:02d}", dt.year % 100);
                } else {
                    out->append("??");
                }
            } else {
                out->appendf("{0:04d}", dt.year);
            }
        } else if (node->isHour()) {
            PictureHour *hour = (PictureHour *)node;
            int h = dt.hour;
            if (!hour->is24) {
                // The remainder maps 13 to 1, but both 0 and 12 to 0, which a 12-hour clock shows
                // as 12.
                h %= 12;
                if (h == 0) {
                    h = 12;
                }
            }
            // Literals, years and hours are handled above, so only month, day, minute and second
            // nodes get here. All of them derive from PictureDateTimeField, which makes the cast
            // for nChars valid.
            appendNumber(out, h, hour->nChars);
        } else if (!node->isLiteral()) {
            int x = node->isMonth()    ? dt.month
                    : node->isDay()    ? dt.day
                    : node->isMinute() ? dt.minute
                                       : dt.second;
            appendNumber(out, x, ((PictureDateTimeField *)node)->nChars);
        }
    }
    return out;
}
