// Length-counted byte string: may hold NUL bytes and is always NUL-terminated.
// It also carries the formatter with numbered placeholders ("{0:d}", "{1:t}")
// in which every message of the library is written.
#ifndef VARN_GSTRING_H
#define VARN_GSTRING_H

#include <climits>
#include <cstdarg>

class GString {
  public:
    // The longest string the buffer rule can hold: longer ones throw.
    static const int maxLength = INT_MAX - 0x100000;

    // An empty string.
    GString();
    // A copy of the NUL-terminated s.
    GString(const char *sA);
    // A copy of n bytes of s (NULs allowed); n < 0 throws GMemException.
    GString(const char *sA, int n);
    // A copy of the n bytes of str that start at idx (callers keep the range inside str).
    GString(GString *str, int idx, int n);
    // A copy of str.
    GString(GString *str);
    // The concatenation a + b.
    GString(GString *a, GString *b);
    ~GString();

    GString(const GString &) = delete;
    GString &operator=(const GString &) = delete;

    // A new string holding the decimal form of x.
    static GString *fromInt(int x);

    // A new string built by the format language (see appendfv).
    static GString *format(const char *fmt, ...);
    static GString *formatv(const char *fmt, va_list argList);

    int getLength() { return length; }
    char *getChars() { return chars; }
    char getChar(int i) { return chars[i]; }
    void setChar(int i, char c) { chars[i] = c; }

    GString *clear();

    GString *append(char c);
    GString *append(GString *str);
    GString *append(const char *str);
    GString *append(const char *str, int n);

    // Appends text built by the format language: "{N:spec}" placeholders
    // with N the argument index, "{{" for "{", "}" or "}}" for "}".
    GString *appendf(const char *fmt, ...);
    GString *appendfv(const char *fmt, va_list argList);

    GString *insert(int i, char c);
    GString *insert(int i, GString *str);
    GString *insert(int i, const char *str);
    GString *insert(int i, const char *str, int n);

    // Removes n bytes from i on (everything up to the end when fewer remain).
    GString *del(int i, int n);

    GString *upperCase();
    GString *lowerCase();

    // Byte comparisons (unsigned); negative, zero or positive.
    int cmp(GString *str);
    int cmpN(GString *str, int n);
    int cmp(const char *sA);
    int cmpN(const char *sA, int n);

  private:
    static int size(int len);
    void resize(int newLength);
    static void formatInt(long long x, char *buf, int bufSize, int zeroFill, int width, int base,
                          const char **p, int *len);
    static void formatUInt(unsigned long long x, char *buf, int bufSize, int zeroFill, int width,
                           int base, const char **p, int *len);
    static void formatDouble(double x, char *buf, int bufSize, int prec, int trim, const char **p,
                             int *len);

    int length;
    char *chars;
};

#endif
