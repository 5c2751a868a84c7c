// The one diagnostic channel of the library.  Every component reports its
// warnings and errors through error(); nothing is ever thrown and the caller
// always carries on.  The embedding program sees the reports through one
// process-wide callback; without one they go to standard error unless the
// configuration asks for quiet.
#ifndef VARN_ERROR_H
#define VARN_ERROR_H

#include <cstdarg>

#include "base/gfile.h"  // FileOffset

enum ErrorCategory {
    errSyntaxWarning,         // damaged or odd input that is recovered from cleanly
    errSyntaxError,           // damaged input; what is read from it may be wrong
    errConfigError,           // a bad configuration file or line
    errCommandLineError,      // a bad command-line argument
    errIOError,               // a file could not be opened, read or written
    errPermissionError,       // the document's permissions refuse the request
    errUnimplementedFeature,  // valid input that the library does not handle
    errInternalError          // the library was used or behaved wrongly
};

#define numErrorCategories 8

// Display names of the categories, indexed by ErrorCategory.
extern const char *const errorCategoryNames[numErrorCategories];

// The message is the channel's: the callback copies whatever it keeps.
typedef void (*ErrorCallback)(void *data, ErrorCategory category, int pos, char *msg);

// A null callback sends reports back to standard error.
void setErrorCallback(ErrorCallback cbk, void *data);

// The installed callback (null when none) and its data pointer.
ErrorCallback getErrorCallback();
void *getErrorCallbackData();

// Reports one diagnostic.  pos is a byte offset in the file or the stream
// being read, or -1.  The format uses the numbered placeholders of
// GString::format ("{0:d}", "{1:s}", ...), not printf conversions.
void error(ErrorCategory category, FileOffset pos, const char *msg, ...);
// The same with the arguments already collected.
void verror(ErrorCategory category, FileOffset pos, const char *msg, va_list args);

#endif
