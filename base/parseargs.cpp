#include "base/parseargs.h"

#include <errno.h>
#include <locale.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Option values are read the same way whatever locale the program has set
// (a comma-decimal locale must not turn "1.5" into 1).  glibc hands out its
// built-in C locale here without allocating; should the call still fail, the
// plain conversions below are the fallback.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

// Removes argv[1 .. n] by moving the later entries down.  The slot after the
// last remaining argument is set to null, as it is in the argv of main.
void removeArgs(int *argc, char *argv[], int n) {
    for (int i = 1; i + n < *argc; ++i) {
        argv[i] = argv[i + n];
    }
    *argc -= n;
    argv[*argc] = nullptr;
}

ArgDescriptor *findArg(ArgDescriptor *args, const char *s) {
    for (ArgDescriptor *a = args; a && a->arg; ++a) {
        if (a->kind >= argKindFlag && a->kind <= argKindString && !strcmp(a->arg, s)) {
            return a;
        }
    }
    return nullptr;
}

// A value beyond the range of int is refused rather than cut down.
bool convertInt(const char *s, int *out) {
    if (!isInt(s)) {
        return false;
    }
    locale_t loc = cLocale();
    errno = 0;
    long v = loc ? strtol_l(s, nullptr, 10, loc) : strtol(s, nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    *out = (int)v;
    return true;
}

// A value too large for a double is refused rather than made infinite.
bool convertNumber(const char *s, double *out) {
    if (!isFP(s)) {
        return false;
    }
    locale_t loc = cLocale();
    double v = loc ? strtod_l(s, nullptr, loc) : strtod(s, nullptr);
    if (!std::isfinite(v)) {
        return false;
    }
    *out = v;
    return true;
}

void copyValue(const ArgDescriptor *a, const char *value) {
    if (!a->val || a->size <= 0) {
        return;
    }
    char *buf = (char *)a->val;
    size_t n = strnlen(value, (size_t)a->size - 1);
    memcpy(buf, value, n);
    buf[n] = '\0';
}

// Stores the value of an int, number or string option; false when the value
// is not valid for the option's kind.
bool storeValue(const ArgDescriptor *a, const char *value) {
    switch (a->kind) {
        case argKindInt: {
            int v;
            if (!convertInt(value, &v)) {
                return false;
            }
            if (a->val) {
                *(int *)a->val = v;
            }
            return true;
        }
        case argKindNumber: {
            double v;
            if (!convertNumber(value, &v)) {
                return false;
            }
            if (a->val) {
                *(double *)a->val = v;
            }
            return true;
        }
        default:
            copyValue(a, value);
            return true;
    }
}

const char *valueText(ArgKind kind) {
    switch (kind) {
        case argKindInt:
        case argKindIntUsageOnly:
            return " <int>";
        case argKindNumber:
        case argKindNumberUsageOnly:
            return " <number>";
        case argKindString:
        case argKindStringUsageOnly:
            return " <string>";
        default:
            return "";
    }
}

}  // namespace

int parseArgs(ArgDescriptor *args, int *argc, char *argv[]) {
    if (!argc || !argv) {
        return 0;
    }
    int ok = 1;
    while (*argc > 1 && argv[1]) {
        const char *s = argv[1];
        if (!strcmp(s, "--")) {
            removeArgs(argc, argv, 1);
            break;
        }
        ArgDescriptor *a = findArg(args, s);
        if (!a) {
            if (s[0] == '-') {
                ok = 0;
            }
            break;
        }
        if (a->kind == argKindFlag) {
            if (a->val) {
                *(int *)a->val = 1;
            }
            removeArgs(argc, argv, 1);
            continue;
        }
        if (*argc == 2 || !argv[2]) {
            // The value is missing: nothing after the option is trusted.
            *argc = 1;
            argv[1] = nullptr;
            ok = 0;
            break;
        }
        if (storeValue(a, argv[2])) {
            removeArgs(argc, argv, 2);
        } else {
            removeArgs(argc, argv, 1);
            ok = 0;
        }
    }
    return ok;
}

void printUsage(const char *program, const char *otherArgs, ArgDescriptor *args) {
    size_t width = 0;
    for (ArgDescriptor *a = args; a && a->arg; ++a) {
        size_t n = strlen(a->arg);
        if (n > width) {
            width = n;
        }
    }
    fprintf(stderr, "Usage: %s [options]", program ? program : "");
    if (otherArgs) {
        fprintf(stderr, " %s", otherArgs);
    }
    fputc('\n', stderr);
    for (ArgDescriptor *a = args; a && a->arg; ++a) {
        size_t field = width + 9 - strlen(a->arg);
        fprintf(stderr, "  %s%-*s", a->arg, field > INT_MAX ? INT_MAX : (int)field,
                valueText(a->kind));
        if (a->usage) {
            fprintf(stderr, ": %s", a->usage);
        }
        fputc('\n', stderr);
    }
}

int isInt(const char *s) {
    if (!s) {
        return 0;
    }
    if (*s == '+' || *s == '-') {
        ++s;
    }
    while (isDigit(*s)) {
        ++s;
    }
    return *s == '\0';
}

int isFP(const char *s) {
    if (!s) {
        return 0;
    }
    if (*s == '+' || *s == '-') {
        ++s;
    }
    int digits = 0;
    for (; isDigit(*s); ++s) {
        ++digits;
    }
    if (*s == '.') {
        for (++s; isDigit(*s); ++s) {
            ++digits;
        }
    }
    // An exponent needs a mantissa with at least one digit: "e5" is no number.
    if (digits > 0 && (*s == 'e' || *s == 'E')) {
        ++s;
        if (*s == '+' || *s == '-') {
            ++s;
        }
        if (!isDigit(*s)) {
            return 0;
        }
        while (isDigit(*s)) {
            ++s;
        }
    }
    return *s == '\0';
}
