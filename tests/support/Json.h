// A small JSON reader for the expectation files beside the corpus documents
// (NAME.fields.json and the like): objects, arrays, strings with their
// escapes (\uXXXX surrogate pairs included, as UTF-8), numbers, true, false
// and null.  Header only.
//
//   varntest::JsonValue v;
//   if (varntest::readJsonFile(path, &v) && v.isObject()) { v.get("name")->str ... }
#ifndef VARN_TESTS_JSON_H
#define VARN_TESTS_JSON_H

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace varntest {

// kind tells which field holds the value; in a fresh value the others keep their defaults. Arrays
// and objects hold their children by value, so copying a JsonValue copies the whole tree below it.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    double number = 0;
    std::string str;
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in file order

    bool isObject() const { return kind == Object; }
    bool isArray() const { return kind == Array; }
    bool isString() const { return kind == String; }
    // The member named key, or null.
    const JsonValue *get(const std::string &key) const {
        // The search runs in file order, so of two members with the same key the first is
        // returned, though both are kept. The pointer leads into members and is good only while
        // that vector stays unchanged.
        for (const auto &m : members) {
            if (m.first == key) {
                return &m.second;
            }
        }
        return nullptr;
    }
};

// A recursive descent over text with one shared cursor, pos: a parsing method that succeeds leaves
// pos just past what it took. After a failure pos and the output stay as far as parsing got, so
// neither should be used. The text is held by reference and must outlive the reader, and one
// reader serves for one read.
class JsonReader {
  public:
    explicit JsonReader(const std::string &textA) : text(textA) {}

    // The whole text as one value; false on a syntax error.
    bool read(JsonValue *out) {
        if (!value(out, 0)) {
            return false;
        }
        skipSpace();
        // Only white space may follow the value: "1 2" stops with pos at 2 of 3 characters and
        // fails.
        return pos == text.size();
    }

  private:
    void skipSpace() {
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
            ++pos;
        }
    }
    bool literal(const char *word) {
        std::string w(word);
        if (text.compare(pos, w.size(), w) != 0) {
            return false;
        }
        pos += w.size();
        return true;
    }
    bool value(JsonValue *out, int depth) {
        // This bounds the recursion, and so the stack. The outermost value has depth 0, so 101
        // nested empty arrays pass, the innermost at depth 100, and 102 do not.
        if (depth > 100) {
            return false;
        }
        skipSpace();
        if (pos >= text.size()) {
            return false;
        }
        char c = text[pos];
        if (c == '{') {
            return object(out, depth);
        }
        if (c == '[') {
            return array(out, depth);
        }
        if (c == '"') {
            out->kind = JsonValue::String;
            return string(&out->str);
        }
        // The end of the word needs no check: in "truex" the x is left over, and the caller
        // refuses it where it expects a comma, a bracket or the end.
        if (literal("true") || literal("false")) {
            out->kind = JsonValue::Bool;
            // pos is already past the word, so its last two characters tell the cases apart: "ue"
            // is true, "se" false.
            out->boolean = text[pos - 1] == 'e' && text[pos - 2] == 'u';
            return true;
        }
        if (literal("null")) {
            out->kind = JsonValue::Null;
            return true;
        }
        // Whatever is left must be a number. c_str() ends in a null character, which stops strtod
        // at the end of the text; a stray ] consumes nothing and leaves end at start.
        const char *start = text.c_str() + pos;
        char *end;
        out->number = strtod(start, &end);
        if (end == start) {
            return false;
        }
        out->kind = JsonValue::Number;
        pos += end - start;
        return true;
    }
    bool object(JsonValue *out, int depth) {
        out->kind = JsonValue::Object;
        ++pos;
        skipSpace();
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            return true;
        }
        // A comma starts the loop over and so demands another key, which makes the trailing comma
        // in {"a":1,} an error.
        for (;;) {
            skipSpace();
            std::string key;
            if (pos >= text.size() || text[pos] != '"' || !string(&key)) {
                return false;
            }
            skipSpace();
            if (pos >= text.size() || text[pos++] != ':') {
                return false;
            }
            JsonValue v;
            if (!value(&v, depth + 1)) {
                return false;
            }
            out->members.emplace_back(key, std::move(v));
            skipSpace();
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
                continue;
            }
            return pos < text.size() && text[pos++] == '}';
        }
    }
    bool array(JsonValue *out, int depth) {
        out->kind = JsonValue::Array;
        ++pos;
        skipSpace();
        if (pos < text.size() && text[pos] == ']') {
            ++pos;
            return true;
        }
        for (;;) {
            JsonValue v;
            if (!value(&v, depth + 1)) {
                return false;
            }
            out->items.push_back(std::move(v));
            skipSpace();
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
                continue;
            }
            return pos < text.size() && text[pos++] == ']';
        }
    }
    bool hex4(unsigned *u) {
        if (pos + 4 > text.size()) {
            return false;
        }
        *u = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[pos++];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) {
                return false;
            }
            *u = *u * 16 + d;
        }
        return true;
    }
    // The size of u picks a form of one to four bytes: 0xE9 is below 0x800 and becomes C3 A9.
    static void appendUtf8(std::string *s, unsigned u) {
        if (u < 0x80) {
            *s += (char)u;
        } else if (u < 0x800) {
            *s += (char)(0xC0 | (u >> 6));
            *s += (char)(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            *s += (char)(0xE0 | (u >> 12));
            *s += (char)(0x80 | ((u >> 6) & 0x3F));
            *s += (char)(0x80 | (u & 0x3F));
        } else {
            *s += (char)(0xF0 | (u >> 18));
            *s += (char)(0x80 | ((u >> 12) & 0x3F));
            *s += (char)(0x80 | ((u >> 6) & 0x3F));
            *s += (char)(0x80 | (u & 0x3F));
        }
    }
    // Expects pos on the opening quote. Characters are appended to out without clearing it, so out
    // has to start empty.
    bool string(std::string *out) {
        ++pos;
        while (pos < text.size()) {
            char c = text[pos++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (pos >= text.size()) {
                return false;
            }
            char e = text[pos++];
            const char *plain = "\"\\/bfnrt";
            const char *meant = "\"\\/\b\f\n\r\t";
            // plain and meant run in parallel: n is at index 5 in one and the line feed at index 5
            // in the other. A null character is kept from strchr, which would match the terminator
            // of plain.
            const char *p = e ? strchr(plain, e) : nullptr;
            if (p) {
                *out += meant[p - plain];
            } else if (e == 'u') {
                unsigned u, lo;
                if (!hex4(&u)) {
                    return false;
                }
                if (u >= 0xD800 && u < 0xDC00 && text.compare(pos, 2, "\\u") == 0) {
                    pos += 2;
                    if (!hex4(&lo)) {
                        return false;
                    }
                    // Each half of the pair gives ten bits: D83D and DE00 make 0x10000 + 0xF400 +
                    // 0x200 = 0x1F600.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                }
                appendUtf8(out, u);
            } else {
                return false;
            }
        }
        return false;
    }

    const std::string &text;
    size_t pos = 0;
};

inline bool parseJson(const std::string &text, JsonValue *out) {
    return JsonReader(text).read(out);
}

// False when the file cannot be read or is not JSON.
inline bool readJsonFile(const std::string &path, JsonValue *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    // The temporary string lives until parseJson returns, which is as long as the reader's
    // reference needs it.
    return parseJson(s.str(), out);
}

}  // namespace varntest

#endif
