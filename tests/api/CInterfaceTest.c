/*
 * The exported interface from C99: the life cycle, loading from a file and
 * from memory, the load errors, a conversion, document information and the
 * null-handle failure values.  Exits non-zero on the first failed check.
 * Usage: test_api_c SAMPLE.pdf
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <VarnText.h>

/* Holds the number of failed checks for the whole run. A failed CHECK prints its place and lets
   the run go on, so one run can report several failures; main turns a non-zero count into exit
   status 1. The variable's address also serves main as a non-null marker for a document pointer. */
static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* Returns a malloc'd buffer the caller must free, or NULL when the file can't be opened, the
   allocation fails or the read comes up short. A failed open leaves *len as it was. */
static char *readFile(const char *path, int *len) {
    FILE *f = fopen(path, "rb");
    char *data;
    long n;
    if (!f) {
        return NULL;
    }
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = malloc((size_t)n);
    if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *len = (int)n;
    return data;
}

static void checkDocument(_PDFHandle *doc) {
    /* Each start value differs from the expected one, so an output the library never wrote fails
       its check: minute and second start at -1 because 0 is right. */
    int len = -1, y = 0, mo = 0, d = 0, h = -1, mi = -1, s = -1;
    char *text, *title;

    CHECK(pdfGetNumPages(doc) == 2);
    text = pdfConvertToTextString(doc, 1, 1, &len);
    CHECK(text != NULL);
    /* Equal lengths show that len leaves out the terminator and that no NUL cuts the text short. */
    CHECK(text && (int)strlen(text) == len);
    CHECK(text && strstr(text, "libVarnText sample") != NULL);
    CHECK(text && strstr(text, "Second page") == NULL);
    pdfFreeMemory(text);

    title = pdfGetTitle(doc, &len);
    CHECK(title && len == 18 && !strcmp(title, "libVarnText sample"));
    pdfFreeMemory(title);
    CHECK(pdfGetCreationDate(doc, &y, &mo, &d, &h, &mi, &s) == 1);
    CHECK(y == 2026 && mo == 1 && d == 1 && h == 12 && mi == 0 && s == 0);
    CHECK(pdfGetPageWidth(doc, 1) == 612.0 && pdfGetPageHeight(doc, 1) == 792.0);
    CHECK(pdfOkToExtractText(doc) == 1);
}

static void checkNullHandle(void) {
    /* Starts at 7 so that the 0 checked below must have been written by the failing call. */
    int len = 7;
    CHECK(pdfGetNumPages(NULL) == -1);
    CHECK(pdfConvertToTextString(NULL, 1, 1, &len) == NULL && len == 0);
    CHECK(pdfConvertToTextFile(NULL, 1, 1, "-") == 0);
    CHECK(pdfGetNumWords(NULL) == 0);
    CHECK(pdfGetWord(NULL, 0) == NULL);
    CHECK(pdfGetWordLength(NULL) == 0);
    CHECK(pdfOkToPrint(NULL) == 0);
    CHECK(pdfGetPDFVersion(NULL) == 0.0);
    pdfFree(NULL);
    pdfFreeMemory(NULL);
}

int main(int argc, char **argv) {
    /* A non-null marker, not a usable handle: doc == NULL after the failed load proves that the
       load cleared it. */
    _PDFHandle *doc = (_PDFHandle *)&failures;
    char *data;
    int dataLen = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s SAMPLE.pdf\n", argv[0]);
        return 2;
    }
    pdfInitLibrary(NULL);
    /* A repeated initialisation must be harmless; one pdfCloseLibrary ends both. */
    pdfInitLibrary(NULL);
    CHECK(strcmp(pdfLibraryVersion(), "0.1") == 0);
    pdfSetTextEncoding("UTF-8");

    CHECK(pdfLoadFile(&doc, "/nonexistent/file.pdf") == pdfLoadErrOpenFile);
    CHECK(doc == NULL);
    CHECK(pdfLoadFile(&doc, argv[1]) == pdfLoadOk);
    CHECK(doc != NULL);
    if (doc) {
        checkDocument(doc);
        pdfFree(doc);
    }

    data = readFile(argv[1], &dataLen);
    CHECK(data != NULL);
    doc = (_PDFHandle *)&failures;
    CHECK(pdfLoadMem(&doc, data, 0) == pdfLoadErrOpenFile && doc == NULL);
    /* This file loaded above without a password, so a needless one must not make the load fail. */
    CHECK(pdfLoadMemWithPassword(&doc, data, dataLen, "unused") == pdfLoadOk);
    if (doc) {
        checkDocument(doc);
        pdfFree(doc);
    }
    /* Freed after pdfFree, so the document never outlives the bytes it was loaded from. */
    free(data);

    checkNullHandle();
    pdfCloseLibrary();
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
