#include "pdf/Error.h"

#include <cstdarg>
#include <cstdio>

#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"

// clang-format off
const char *const errorCategoryNames[numErrorCategories] = {
    "Syntax Warning",
    "Syntax Error",
    "Config Error",
    "Command Line Error",
    "I/O Error",
    "Permission Error",
    "Unimplemented Feature",
    "Internal Error"
};
// clang-format on

static ErrorCallback errorCbk = nullptr;
static void *errorCbkData = nullptr;

void setErrorCallback(ErrorCallback cbk, void *data) {
    errorCbk = cbk;
    errorCbkData = data;
}

ErrorCallback getErrorCallback() {
    return errorCbk;
}

void *getErrorCallbackData() {
    return errorCbkData;
}

// Control bytes and everything outside ASCII become "<xx>", so that a report
// is always one printable line whatever bytes the file held.  Damaged files
// report binary garbage often, so this is written without the formatter.
static GString *makePrintable(GString *s) {
    static const char hexDigits[] = "0123456789abcdef";
    GString *out = new GString();
    for (int i = 0; i < s->getLength(); ++i) {
        unsigned char c = (unsigned char)s->getChar(i);
        if (c >= 0x20 && c <= 0x7e) {
            out->append((char)c);
        } else {
            char esc[4] = {'<', hexDigits[c >> 4], hexDigits[c & 15], '>'};
            out->append(esc, 4);
        }
    }
    return out;
}

void error(ErrorCategory category, FileOffset pos, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    verror(category, pos, msg, args);
    va_end(args);
}

void verror(ErrorCategory category, FileOffset pos, const char *msg, va_list args) {
    ErrorCallback cbk = errorCbk;
    if (!cbk && globalParams && globalParams->getErrQuiet()) {
        return;
    }
    // An out-of-range category would index past the name table.
    if ((unsigned int)category >= (unsigned int)numErrorCategories) {
        category = errInternalError;
    }

    GString *s = GString::formatv(msg, args);
    GString *text;
    try {
        text = makePrintable(s);
    } catch (GMemException &) {
        delete s;
        throw;
    }
    delete s;

    // Positions beyond 2 GiB reach the callback as their low 32 bits.
    int pos32 = (int)(uint32_t)(uint64_t)pos;
    if (cbk) {
        // A callback that runs out of memory must not cost the text.
        try {
            (*cbk)(errorCbkData, category, pos32, text->getChars());
        } catch (GMemException &) {
            delete text;
            throw;
        }
    } else {
        fflush(stdout);
        if (pos >= 0) {
            fprintf(stderr, "%s (%d): %s\n", errorCategoryNames[category], pos32, text->getChars());
        } else {
            fprintf(stderr, "%s: %s\n", errorCategoryNames[category], text->getChars());
        }
        fflush(stderr);
    }
    delete text;
}
