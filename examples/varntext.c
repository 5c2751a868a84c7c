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
    "  -v            print the library version and exit\n"
    "OUTPUT is a file name, or - (the default) for standard output.\n";

struct Options {
    const char *mode;
    int firstPage;
    int lastPage;
    const char *encoding;
    const char *eol;
    int pageBreaks;
    const char *password;
    const char *configFile;
    const char *input;
    const char *output;
};

static int parsePage(const char *s, int *page) {
    char *end;
    long v = strtol(s, &end, 10);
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
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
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
            o->pageBreaks = 0;
            continue;
        } else if (!strcmp(a, "-v")) {
            printf("libVarnText %s\n", pdfLibraryVersion());
            exit(0);
        } else if (!strcmp(a, "-h") || !strcmp(a, "-help") || !strcmp(a, "--help")) {
            fputs(usage, stdout);
            exit(0);
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "varntext: unknown option %s\n%s", a, usage);
            return 0;
        } else {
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
        ++i;
    }
    if (!o->input) {
        fputs(usage, stderr);
        return 0;
    }
    return 1;
}

static int selectMode(const char *mode) {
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
    if (category == varnErrConfigError || category == varnErrIOError) {
        if (position >= 0) {
            fprintf(stderr, "varntext: %s (at byte %d)\n", message, position);
        } else {
            fprintf(stderr, "varntext: %s\n", message);
        }
    }
}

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

static int applySettings(const struct Options *o) {
    char line[64];
    pdfInitLibrary(o->configFile);
    pdfSetErrorCbk(printError, NULL);
    if (!selectMode(o->mode)) {
        return 0;
    }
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

int main(int argc, char **argv) {
    struct Options o = {"reading", 1, 0, "UTF-8", "unix", 1, NULL, NULL, NULL, "-"};
    _PDFHandle *doc = NULL;
    int code, status = 0;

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
    if (!pdfOkToExtractText(doc)) {
        fprintf(stderr,
                "varntext: '%s' does not permit copying its text; give the owner "
                "password with -pw\n",
                o.input);
        status = 3;
    } else if (!pdfConvertToTextFile(doc, o.firstPage, o.lastPage, o.output)) {
        fprintf(stderr, "varntext: could not write the text of '%s' to '%s'\n", o.input, o.output);
        status = 1;
    }
    pdfFree(doc);
    pdfCloseLibrary();
    return status;
}
