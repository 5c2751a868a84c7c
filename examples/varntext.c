/*
 * varntext: prints the text of a PDF file through libVarnText's public C
 * interface.
 *
 *   varntext [options] FILE.pdf [OUTPUT]
 *
 * OUTPUT is a file name, or "-" (the default) for standard output.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <VarnText.h>

/* Printed to standard output for -h, and to standard error for an unknown option, a third file
   name or a missing input file. The defaults named here are the ones main puts into Options, so
   the two must change together. */
static const char usage[] =
    "usage: varntext [options] FILE.pdf [OUTPUT]\n"
    "  -mode MODE    reading (default), physical, simple, simple2, table, lineprinter, raw\n"
    "  -f N          first page (default 1)\n"
    "  -l N          last page (default: the last)\n"
    "  -enc NAME     output encoding (default UTF-8; e.g. Latin1, ASCII7)\n"
    "  -eol KIND     end of line: unix (default), dos, mac\n"
    "  -nopgbrk      no form feed after each page\n"
    "  -pw PASSWORD  owner or user password\n"
    "  -cfg FILE     configuration file\n"
    "  -fields       list the form fields instead of the text: name, type, value, page\n"
    "                (tab-separated, one field a line, in row-major order)\n"
    "  -files        list the embedded files instead of the text: name and size in bytes\n"
    "  -v            print the library version and exit\n"
    "OUTPUT is a file name, or - (the default) for standard output.\n";

/* The strings point into argv or at literals, so nothing in here is freed. main fills the struct
   with a positional initializer, so a member inserted in the middle shifts the defaults after it. */
struct Options {
    const char *mode;
    int firstPage;
    /* 0, the default, stands for the last page of the document. */
    int lastPage;
    const char *encoding;
    const char *eol;
    int pageBreaks;
    const char *password;
    const char *configFile;
    const char *input;
    const char *output;
    int listFields;
    int listFiles;
};

/* Stores the page only when the whole string is a number in range: "12" gives 12, while "12x"
   fails because end stops at the x, and "-3" fails as negative. 0 is accepted. */
static int parsePage(const char *s, int *page) {
    char *end;
    long v = strtol(s, &end, 10);
    /* The empty string needs its own test, since strtol then leaves end on the terminating NUL as
       if all had been read. The upper limit keeps the cast to int exact and also catches the
       LONG_MAX that strtol returns on overflow. */
    if (*s == '\0' || *end != '\0' || v < 0 || v > 1000000000L) {
        return 0;
    }
    *page = (int)v;
    return 1;
}

/* 1 when the options parsed; else prints why and returns 0. */
static int parseOptions(int argc, char **argv, struct Options *o) {
    int i, nFiles = 0;
    for (i = 1; i < argc; ++i) {
        const char *a = argv[i];
        /* Null when a is the last argument. The value is taken whatever it looks like, so "-pw -x"
           makes "-x" the password. */
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        /* This list must name the same options as the branches below that use value; one missing
           here would meet a null value at the end of the command line. */
        int takesValue = !strcmp(a, "-mode") || !strcmp(a, "-f") || !strcmp(a, "-l") ||
                         !strcmp(a, "-enc") || !strcmp(a, "-eol") || !strcmp(a, "-pw") ||
                         !strcmp(a, "-cfg");
        if (takesValue && !value) {
            fprintf(stderr, "varntext: option %s needs a value\n", a);
            return 0;
        }
        if (!strcmp(a, "-mode")) {
            o->mode = value;
        } else if (!strcmp(a, "-f") || !strcmp(a, "-l")) {
            /* The second letter is enough to tell -f from -l, as no other option reaches this
               branch. */
            if (!parsePage(value, a[1] == 'f' ? &o->firstPage : &o->lastPage)) {
                fprintf(stderr, "varntext: %s needs a page number, not '%s'\n", a, value);
                return 0;
            }
        } else if (!strcmp(a, "-enc")) {
            o->encoding = value;
        } else if (!strcmp(a, "-eol")) {
            o->eol = value;
        } else if (!strcmp(a, "-pw")) {
            o->password = value;
        } else if (!strcmp(a, "-cfg")) {
            o->configFile = value;
        } else if (!strcmp(a, "-nopgbrk")) {
            /* Options without a value continue here, because the ++i at the end of the loop body
               would swallow the argument after them. */
            o->pageBreaks = 0;
            continue;
        } else if (!strcmp(a, "-fields")) {
            o->listFields = 1;
            continue;
        } else if (!strcmp(a, "-files")) {
            o->listFiles = 1;
            continue;
        } else if (!strcmp(a, "-v")) {
            printf("libVarnText %s\n", pdfLibraryVersion());
            /* Exits during parsing, before applySettings has set up the library; arguments further
               right are never looked at. */
            exit(0);
        } else if (!strcmp(a, "-h") || !strcmp(a, "-help") || !strcmp(a, "--help")) {
            fputs(usage, stdout);
            /* The second condition lets a lone "-" fall through to the file names, where it can
               stand for standard output. */
            exit(0);
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "varntext: unknown option %s\n%s", a, usage);
            return 0;
        } else {
            /* File names count by position among themselves, so options may stand before, between
               or after them. */
            if (nFiles == 0) {
                o->input = a;
            } else if (nFiles == 1) {
                o->output = a;
            } else {
                fprintf(stderr, "varntext: too many file names\n%s", usage);
                return 0;
            }
            ++nFiles;
            continue;
        }
        /* Reached just by the options that took a value: steps over that value, and the for loop
           then steps over the option. */
        ++i;
    }
    if (!o->input) {
        fputs(usage, stderr);
        return 0;
    }
    return 1;
}

/* Finds the name by an exact, case-sensitive match and calls its setter with 1. An unknown name
   changes no setting. */
static int selectMode(const char *mode) {
    /* Pairs each name with the library call that turns it on. A new mode needs a row here and its
       name in both the usage text and the message below. */
    static const struct {
        const char *name;
        void (*set)(int flag);
    } modes[] = {
        {"reading", pdfSetTextReadingOrderMode},
        {"physical", pdfSetTextPhysicalLayoutMode},
        {"simple", pdfSetTextSimpleLayoutMode},
        {"simple2", pdfSetTextSimple2LayoutMode},
        {"table", pdfSetTextTableLayoutMode},
        {"lineprinter", pdfSetTextLinePrinterMode},
        {"raw", pdfSetTextRawMode},
    };
    size_t i;
    for (i = 0; i < sizeof(modes) / sizeof(modes[0]); ++i) {
        if (!strcmp(mode, modes[i].name)) {
            modes[i].set(1);
            return 1;
        }
    }
    fprintf(stderr,
            "varntext: unknown mode '%s' (reading, physical, simple, simple2, table, "
            "lineprinter, raw)\n",
            mode);
    return 0;
}

/* Configuration problems (an unknown encoding, say) reach standard error. */
static void printError(void *data, VarnErrorCategory category, int position, char *message) {
    (void)data;
    /* Other categories are dropped. A document that fails to load is still reported, by main
       through loadErrorText. */
    if (category == varnErrConfigError || category == varnErrIOError) {
        /* A negative position means there is no place in the file to point at. */
        if (position >= 0) {
            fprintf(stderr, "varntext: %s (at byte %d)\n", message, position);
        } else {
            fprintf(stderr, "varntext: %s\n", message);
        }
    }
}

/* main prints the number next to this text, so a code that falls to the default can still be told
   apart. */
static const char *loadErrorText(int code) {
    switch (code) {
        case pdfLoadErrOpenFile:
            return "the file could not be opened";
        case pdfLoadErrBadCatalog:
            return "the document's catalog is missing or unreadable";
        case pdfLoadErrDamaged:
            return "the file is damaged beyond repair";
        case pdfLoadErrEncrypted:
            return "the document is encrypted and the password (-pw) does not open it";
        case pdfLoadErrMemory:
            return "out of memory";
        default:
            return "unknown error";
    }
}

/* The library is initialised first, and the error callback is installed before the settings, so
   that trouble with a setting can reach printError. Values the user did not give are applied too,
   as their defaults. */
static int applySettings(const struct Options *o) {
    char line[64];
    pdfInitLibrary(o->configFile);
    pdfSetErrorCbk(printError, NULL);
    if (!selectMode(o->mode)) {
        return 0;
    }
    /* Checked here because the word is pasted into a configuration line. It also bounds the
       length: the longest result, "textEOL unix", fits the 64 bytes easily. */
    if (strcmp(o->eol, "unix") && strcmp(o->eol, "dos") && strcmp(o->eol, "mac")) {
        fprintf(stderr, "varntext: unknown end of line '%s' (unix, dos, mac)\n", o->eol);
        return 0;
    }
    snprintf(line, sizeof(line), "textEOL %s", o->eol);
    pdfSetConfig(line);
    pdfSetTextPageBreaks(o->pageBreaks);
    pdfSetTextEncoding(o->encoding);
    return 1;
}

/* Prints a string the library returned (null prints nothing) and frees it;
 * len points to the length the library stored. */
static void printString(FILE *f, char *s, const int *len) {
    if (s) {
        /* Written by length and not as a C string, so a NUL byte inside the text does not cut it
           short. */
        fwrite(s, 1, (size_t)*len, f);
        pdfFreeMemory(s);
    }
}

static void listFormFields(_PDFHandle *doc, FILE *f) {
    int i, n, len, page;
    double xMin, yMin, xMax, yMax;
    /* Sorting comes before the fields are fetched by index, which is what gives the row-major
       order the usage text promises. */
    pdfSortFormFields(doc);
    n = pdfGetNumFormFields(doc);
    for (i = 0; i < n; ++i) {
        PDFFormField *field = pdfGetFormField(doc, i);
        /* The address of len is passed, not its value: C does not fix the order in which arguments
           are evaluated, and printString reads the length after the getter has stored it. */
        printString(f, pdfGetFormFieldName(field, &len), &len);
        fprintf(f, "\t%s\t", pdfGetFormFieldType(field));
        printString(f, pdfGetFormFieldValue(field, &len), &len);
        /* Preset so that the line shows page 0 if the call below stores no page. */
        page = 0;
        pdfGetFormFieldBBox(field, &page, &xMin, &yMin, &xMax, &yMax);
        fprintf(f, "\t%d\n", page);
    }
}

static void listEmbeddedFiles(_PDFHandle *doc, FILE *f) {
    int i, n, len, size;
    n = pdfGetNumEmbeddedFiles(doc);
    for (i = 0; i < n; ++i) {
        /* The size comes from fetching the whole content, so one file at a time is held in memory
           and freed once its line is printed. A file that yields no content still gets a line. */
        char *bytes = pdfGetEmbeddedFileMem(doc, i, &size);
        printString(f, pdfGetEmbeddedFileName(doc, i, &len), &len);
        if (bytes) {
            fprintf(f, "\t%d\n", size);
            pdfFreeMemory(bytes);
        } else {
            fprintf(f, "\t(unreadable)\n");
        }
    }
}

/* The -fields and -files listings, to OUTPUT; 0 when it cannot be written. */
static int writeListing(_PDFHandle *doc, const struct Options *o) {
    /* An existing output file is emptied here, before anything is listed. */
    FILE *f = strcmp(o->output, "-") ? fopen(o->output, "w") : stdout;
    int ok;
    if (!f) {
        return 0;
    }
    if (o->listFields) {
        listFormFields(doc, f);
    }
    if (o->listFiles) {
        listEmbeddedFiles(doc, f);
    }
    /* Asked before fclose, after which the stream may no longer be used. */
    ok = !ferror(f);
    if (f != stdout) {
        /* fclose stands first so that it runs even after an earlier error. Buffered bytes may be
           written only now, so a full disk can show up here first. */
        ok = fclose(f) == 0 && ok;
    } else {
        ok = fflush(f) == 0 && ok;
    }
    return ok;
}

/* Exit status: 0 for success, 1 when the document cannot be read or the output cannot be written,
   2 for bad options or settings, 3 when the document forbids copying its text. */
int main(int argc, char **argv) {
    struct Options o = {"reading", 1, 0, "UTF-8", "unix", 1, NULL, NULL, NULL, "-", 0, 0};
    _PDFHandle *doc = NULL;
    int code, status = 0;

    /* The || stops at the first failure, so the settings are applied only from completely parsed
       options. */
    if (!parseOptions(argc, argv, &o) || !applySettings(&o)) {
        pdfCloseLibrary();
        return 2;
    }
    code = pdfLoadFileWithPassword(&doc, o.input, o.password);
    if (code != pdfLoadOk) {
        fprintf(stderr, "varntext: cannot read '%s': %s (error %d)\n", o.input, loadErrorText(code),
                code);
        pdfCloseLibrary();
        return 1;
    }
    /* The listings branch off before the permission test, which governs text extraction alone. The
       page range plays no part in them either. */
    if (o.listFields || o.listFiles) {
        if (!writeListing(doc, &o)) {
            fprintf(stderr, "varntext: could not write the listing of '%s' to '%s'\n", o.input,
                    o.output);
            status = 1;
        }
    } else if (!pdfOkToExtractText(doc)) {
        fprintf(stderr,
                "varntext: '%s' does not permit copying its text; give the owner "
                "password with -pw\n",
                o.input);
        status = 3;
    } else if (!pdfConvertToTextFile(doc, o.firstPage, o.lastPage, o.output)) {
        fprintf(stderr, "varntext: could not write the text of '%s' to '%s'\n", o.input, o.output);
        status = 1;
    }
    /* The document goes before the library that made it is closed. */
    pdfFree(doc);
    pdfCloseLibrary();
    return status;
}
