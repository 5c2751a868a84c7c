/* Table-driven parser of command-line options for programs built on the
 * library.  It has C linkage and is exported from the shared library; the
 * library itself never calls it. */
#ifndef VARN_PARSEARGS_H
#define VARN_PARSEARGS_H

#include "base/gexport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The usage-only kinds list an option that the program handles itself:
 * parseArgs does not match them. */
typedef enum {
    argKindFlag,   /* sets an int to 1 */
    argKindInt,    /* the next argument, stored as an int */
    argKindNumber, /* the next argument, stored as a double */
    argKindString, /* the next argument, copied into a char buffer */
    argKindFlagUsageOnly,
    argKindIntUsageOnly,
    argKindNumberUsageOnly,
    argKindStringUsageOnly
} ArgKind;

typedef struct {
    const char *arg; /* the option with its dash, e.g. "-f"; null ends the table */
    ArgKind kind;
    void *val;         /* int*, double* or char*, by kind */
    int size;          /* size of the char buffer of a string option */
    const char *usage; /* help text, may be null */
} ArgDescriptor;

/* Consumes the leading options of argv that the table names, storing their
 * values and removing them from argv (argv stays null-terminated).  Parsing
 * stops at "--" (which is removed), at the first plain argument, or at an
 * unknown option, which is left in argv[1].  True when every option seen
 * was understood and had a valid value. */
VARN_EXPORT int parseArgs(ArgDescriptor *args, int *argc, char *argv[]);

/* Writes the option summary to standard error, help texts in one column. */
VARN_EXPORT void printUsage(const char *program, const char *otherArgs, ArgDescriptor *args);

/* Syntax tests: an optional sign and decimal digits; for isFP also a
 * fraction and, after at least one digit, an exponent.  A bare sign and the
 * empty string pass both. */
VARN_EXPORT int isInt(const char *s);
VARN_EXPORT int isFP(const char *s);

#ifdef __cplusplus
}
#endif

#endif
