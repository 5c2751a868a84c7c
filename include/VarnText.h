/*
 * libVarnText: text and document data out of PDF files.
 *
 * A C interface over an opaque document handle.  It compiles as C99 and as
 * C++.  Conventions:
 *
 * - Strings and buffers the library returns are new, NUL-terminated, and are
 *   released with pdfFreeMemory; their byte length (without the NUL) is
 *   stored through the int *len argument.
 * - Word pointers are borrowed: they stay valid until the handle's word list
 *   is rebuilt, another page is displayed for a word list or rectangle, the
 *   layout mode or fixed pitch changes, or the handle is freed.
 * - Pages are numbered from 1.
 * - A null handle or word, or exhausted memory, gives the failure value that
 *   each function documents.
 * - Initialise the library and fix the settings before using it from several
 *   threads; use each handle from one thread at a time.
 */
#ifndef VARNTEXT_H
#define VARNTEXT_H

#if defined(__GNUC__)
#define VARNTEXT_API __attribute__((visibility("default")))
#else
#define VARNTEXT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open document. */
typedef struct _PDFHandle _PDFHandle;
/* A word of a word list (borrowed). */
typedef struct _PDFWord PDFWord;
/* An annotation, a form field, an optional-content layer and a node of the
 * layer order (all borrowed: valid until the handle is freed). */
typedef struct _PDFAnnot PDFAnnot;
typedef struct _PDFFormField PDFFormField;
typedef struct _PDFLayer PDFLayer;
typedef struct _PDFLayerOrderNode PDFLayerOrderNode;

/* Why a load failed (the load functions' results). */
enum {
    pdfLoadOk = 0,
    pdfLoadErrOpenFile = 1, /* the file did not open (or no data was given) */
    pdfLoadErrBadCatalog = 2,
    pdfLoadErrDamaged = 3,
    pdfLoadErrEncrypted = 4, /* encrypted, and the password does not open it */
    pdfLoadErrMemory = 1002
};

/* The categories the error callback receives. */
typedef enum VarnErrorCategory {
    varnErrSyntaxWarning,
    varnErrSyntaxError,
    varnErrConfigError,
    varnErrCommandLineError,
    varnErrIOError,
    varnErrPermissionError,
    varnErrUnimplementedFeature,
    varnErrInternalError
} VarnErrorCategory;

/* position is a byte offset in the file, or -1; message is sanitised text. */
typedef void (*VarnErrorCallback)(void *data, VarnErrorCategory category, int position,
                                  char *message);

/*------------------------------------------------------------------------
 * Library life cycle and settings
 *------------------------------------------------------------------------*/

/* Reads the configuration file (null: ~/.varnrc, else /etc/varnrc) on the
 * first call only; the load and configuration functions call it too. */
VARNTEXT_API void pdfInitLibrary(const char *configFileName);
/* After every handle has been freed. */
VARNTEXT_API void pdfCloseLibrary(void);
/* "major.minor", owned by the library. */
VARNTEXT_API const char *pdfLibraryVersion(void);
/* One configuration-file line. */
VARNTEXT_API void pdfSetConfig(const char *line);
/* A null callback restores the default (silent unless configured otherwise). */
VARNTEXT_API void pdfSetErrorCbk(VarnErrorCallback callback, void *data);
/* The output encoding: "UTF-8", "Latin1", "ASCII7", ... */
VARNTEXT_API void pdfSetTextEncoding(const char *encodingName);
/* Releases what the library returned; null is allowed. */
VARNTEXT_API void pdfFreeMemory(void *p);

/* Layout modes: a non-zero flag selects the mode, zero selects reading order
 * (physical layout for pdfSetTextReadingOrderMode). */
VARNTEXT_API void pdfSetTextReadingOrderMode(int flag);
VARNTEXT_API void pdfSetTextPhysicalLayoutMode(int flag);
VARNTEXT_API void pdfSetTextSimpleLayoutMode(int flag);
VARNTEXT_API void pdfSetTextSimple2LayoutMode(int flag);
VARNTEXT_API void pdfSetTextTableLayoutMode(int flag);
VARNTEXT_API void pdfSetTextLinePrinterMode(int flag);
VARNTEXT_API void pdfSetTextRawMode(int flag);
/* 0 measures them from the page. */
VARNTEXT_API void pdfSetTextFixedPitch(double pitch);
VARNTEXT_API void pdfSetTextFixedLineSpacing(double spacing);
VARNTEXT_API void pdfSetClipText(int flag);
VARNTEXT_API void pdfSetDiscardDiagonalText(int flag);
VARNTEXT_API void pdfSetDiscardClippedText(int flag);
VARNTEXT_API void pdfSetDiscardInvisibleText(int flag);
/* A form feed after each page. */
VARNTEXT_API void pdfSetTextPageBreaks(int flag);
VARNTEXT_API void pdfSetTextKeepTinyChars(int flag);
VARNTEXT_API void pdfSetTextMapNumericCharNames(int flag);

/*------------------------------------------------------------------------
 * Loading and releasing
 *------------------------------------------------------------------------*/

/* 0 and a new handle in *handleOut; else a pdfLoadErr code and null in
 * *handleOut.  One password serves as owner and user password (null: none). */
VARNTEXT_API int pdfLoadFileWithPassword(_PDFHandle **handleOut, const char *fileName,
                                         const char *password);
VARNTEXT_API int pdfLoadFile(_PDFHandle **handleOut, const char *fileName);
/* The data is not copied: it must stay valid and unchanged until the handle
 * is freed.  Null data or dataLen <= 0 gives pdfLoadErrOpenFile. */
VARNTEXT_API int pdfLoadMemWithPassword(_PDFHandle **handleOut, char *data, int dataLen,
                                        const char *password);
VARNTEXT_API int pdfLoadMem(_PDFHandle **handleOut, char *data, int dataLen);
VARNTEXT_API void pdfFree(_PDFHandle *handle);

/*------------------------------------------------------------------------
 * Text conversion and rectangles
 *
 * Page ranges: a first page below 1 means 1; a last page below the first, or
 * beyond the end, means the last page.  The document must permit copying
 * text (or have been opened with its owner password).
 *------------------------------------------------------------------------*/

/* 1 after writing the pages' text to the file ("-" = standard output); 0 on
 * failure, also when a write or the close fails. */
VARNTEXT_API int pdfConvertToTextFile(_PDFHandle *handle, int firstPage, int lastPage,
                                      const char *fileName);
/* The pages' text; null and *len 0 on failure. */
VARNTEXT_API char *pdfConvertToTextString(_PDFHandle *handle, int firstPage, int lastPage,
                                          int *len);
/* The text inside a rectangle in device space: 72 units per inch, origin at
 * the page's top left, y down.  Null and *len 0 on failure. */
VARNTEXT_API char *pdfExtractTextFromRect(_PDFHandle *handle, int page, double x0, double y0,
                                          double x1, double y1, int *len);
/* The same with the rectangle in the page's default user space. */
VARNTEXT_API char *pdfExtractTextFromRect2(_PDFHandle *handle, int page, double x0, double y0,
                                           double x1, double y1, int *len);

/*------------------------------------------------------------------------
 * Word lists
 *------------------------------------------------------------------------*/

/* Replaces the handle's word list with the page's words (unchanged on
 * failure). */
VARNTEXT_API void pdfBuildWordList(_PDFHandle *handle, int page);
/* The words of the chars inside a rectangle in default user space. */
VARNTEXT_API void pdfBuildWordListFromRect2(_PDFHandle *handle, int page, double x0, double y0,
                                            double x1, double y1);
/* 1 left to right, -1 right to left, 0 without a word list. */
VARNTEXT_API int pdfGetPrimaryDirection(_PDFHandle *handle);
VARNTEXT_API int pdfGetNumWords(_PDFHandle *handle);
/* Null without a list or for i outside 0..count-1. */
VARNTEXT_API PDFWord *pdfGetWord(_PDFHandle *handle, int i);
/* Counters of the last page displayed or converted. */
VARNTEXT_API int pdfGetNumVisibleChars(_PDFHandle *handle);
VARNTEXT_API int pdfGetNumInvisibleChars(_PDFHandle *handle);
VARNTEXT_API int pdfGetNumRemovedDupChars(_PDFHandle *handle);

/* The word's text in the output encoding; null (and *len untouched) on
 * failure. */
VARNTEXT_API char *pdfGetWordText(PDFWord *word, int *len);
VARNTEXT_API int pdfGetWordLength(PDFWord *word);
/* Borrowed like the word; null when the font has no name. */
VARNTEXT_API const char *pdfGetWordFontName(PDFWord *word);
/* Components 0..1; outputs untouched on failure. */
VARNTEXT_API void pdfGetWordColor(PDFWord *word, double *r, double *g, double *b);
/* Device space; outputs untouched on failure. */
VARNTEXT_API void pdfGetWordBox(PDFWord *word, double *xMin, double *yMin, double *xMax,
                                double *yMax);
/* Default user space of the word list's page; all four 0 on failure. */
VARNTEXT_API void pdfGetWordBox2(_PDFHandle *handle, PDFWord *word, double *xMin, double *yMin,
                                 double *xMax, double *yMax);
/* Char i of the word, 0..length-1: device space, outputs untouched on
 * failure. */
VARNTEXT_API void pdfGetWordCharBox(PDFWord *word, int i, double *xMin, double *yMin, double *xMax,
                                    double *yMax);
/* User space; all four 0 on failure. */
VARNTEXT_API void pdfGetWordCharBox2(_PDFHandle *handle, PDFWord *word, int i, double *xMin,
                                     double *yMin, double *xMax, double *yMax);
VARNTEXT_API int pdfGetWordSpaceAfter(PDFWord *word);
VARNTEXT_API double pdfGetWordFontSize(PDFWord *word);
/* The masked font flag itself: 1, 2, 4, 64 and 262144 when set. */
VARNTEXT_API int pdfGetWordFontIsFixedWidth(PDFWord *word);
VARNTEXT_API int pdfGetWordFontIsSerif(PDFWord *word);
VARNTEXT_API int pdfGetWordFontIsSymbolic(PDFWord *word);
VARNTEXT_API int pdfGetWordFontIsItalic(PDFWord *word);
VARNTEXT_API int pdfGetWordFontIsBold(PDFWord *word);
/* 0, 90, 180 or 270. */
VARNTEXT_API int pdfGetWordRotation(PDFWord *word);
/* Content-stream byte position of the first char, and the bytes up to the
 * end of the last. */
VARNTEXT_API int pdfGetWordCharPos(PDFWord *word);
VARNTEXT_API int pdfGetWordCharLen(PDFWord *word);
/* 1 left to right, -1 right to left, 0 neutral. */
VARNTEXT_API int pdfGetWordDirection(PDFWord *word);

/*------------------------------------------------------------------------
 * Document information
 *------------------------------------------------------------------------*/

/* An Info entry in the output encoding; null and *len 0 on failure. */
VARNTEXT_API char *pdfGetInfoString(_PDFHandle *handle, const char *key, int *len);
VARNTEXT_API char *pdfGetTitle(_PDFHandle *handle, int *len);
VARNTEXT_API char *pdfGetSubject(_PDFHandle *handle, int *len);
VARNTEXT_API char *pdfGetKeywords(_PDFHandle *handle, int *len);
VARNTEXT_API char *pdfGetAuthor(_PDFHandle *handle, int *len);
VARNTEXT_API char *pdfGetCreator(_PDFHandle *handle, int *len);
VARNTEXT_API char *pdfGetProducer(_PDFHandle *handle, int *len);
/* 1 and the date (fields missing from the string: month and day 1, the time
 * 0); 0 with the outputs untouched.  The time zone is ignored. */
VARNTEXT_API int pdfGetInfoDate(_PDFHandle *handle, const char *key, int *year, int *month,
                                int *day, int *hour, int *minute, int *second);
VARNTEXT_API int pdfGetCreationDate(_PDFHandle *handle, int *year, int *month, int *day, int *hour,
                                    int *minute, int *second);
VARNTEXT_API int pdfGetModDate(_PDFHandle *handle, int *year, int *month, int *day, int *hour,
                               int *minute, int *second);
VARNTEXT_API int pdfGetNumInfoFields(_PDFHandle *handle);
/* The i-th key of the Info dictionary as raw bytes; null outside
 * 0..count-1. */
VARNTEXT_API char *pdfGetInfoFieldName(_PDFHandle *handle, int i);
/* The XMP metadata stream's bytes; null and *len 0 without one. */
VARNTEXT_API char *pdfGetMetadata(_PDFHandle *handle, int *len);
/* The header's version, e.g. 1.7; 0 on failure. */
VARNTEXT_API double pdfGetPDFVersion(_PDFHandle *handle);
VARNTEXT_API int pdfIsTagged(_PDFHandle *handle);
/* 1 when the cross-reference information had to be rebuilt. */
VARNTEXT_API int pdfFileIsDamaged(_PDFHandle *handle);
VARNTEXT_API int pdfUsesJavaScript(_PDFHandle *handle);
/* A ViewerPreferences entry as text: "true", "false", a name or a number;
 * null and *len 0 for anything else. */
VARNTEXT_API char *pdfGetViewerPreference(_PDFHandle *handle, const char *name, int *len);

/*------------------------------------------------------------------------
 * Pages and permissions
 *------------------------------------------------------------------------*/

/* -1 for a null handle. */
VARNTEXT_API int pdfGetNumPages(_PDFHandle *handle);
/* 1 and the MediaBox size; 0 with the outputs untouched. */
VARNTEXT_API int pdfGetPageSize(_PDFHandle *handle, int page, double *width, double *height);
/* boxName: "media", "crop", "bleed", "trim" or "art", in any case; 0 for
 * any other name or page. */
VARNTEXT_API double pdfGetPageBoxXMin(_PDFHandle *handle, int page, const char *boxName);
VARNTEXT_API double pdfGetPageBoxYMin(_PDFHandle *handle, int page, const char *boxName);
VARNTEXT_API double pdfGetPageBoxXMax(_PDFHandle *handle, int page, const char *boxName);
VARNTEXT_API double pdfGetPageBoxYMax(_PDFHandle *handle, int page, const char *boxName);
/* The CropBox size. */
VARNTEXT_API double pdfGetPageWidth(_PDFHandle *handle, int page);
VARNTEXT_API double pdfGetPageHeight(_PDFHandle *handle, int page);
VARNTEXT_API int pdfGetPageRotation(_PDFHandle *handle, int page);
VARNTEXT_API double pdfGetPageUserUnit(_PDFHandle *handle, int page);

/* 1 when the owner password was given or the permission bit allows it. */
VARNTEXT_API int pdfOkToPrint(_PDFHandle *handle);
VARNTEXT_API int pdfOkToChange(_PDFHandle *handle);
VARNTEXT_API int pdfOkToExtractText(_PDFHandle *handle);
VARNTEXT_API int pdfOkToAddNotes(_PDFHandle *handle);

/*------------------------------------------------------------------------
 * Annotations
 *
 * Text results are in the configured text encoding; without one they are
 * null.  Widgets of form fields are listed as form fields, not here.
 *------------------------------------------------------------------------*/

/* Selects the page whose annotations the next calls list; a page outside
 * 1..page count keeps the previous selection. */
VARNTEXT_API void pdfBuildAnnotList(_PDFHandle *handle, int page);
/* 0 before any page is selected. */
VARNTEXT_API int pdfGetNumAnnots(_PDFHandle *handle);
/* Null outside 0..count-1. */
VARNTEXT_API PDFAnnot *pdfGetAnnot(_PDFHandle *handle, int i);
/* The Subtype name ("Text", "Link", ...), owned by the annotation; null
 * without one. */
VARNTEXT_API const char *pdfGetAnnotType(PDFAnnot *annot);
/* The Rect in default user space, normalised; all 0 for a null annotation. */
VARNTEXT_API void pdfGetAnnotRect(PDFAnnot *annot, double *xMin, double *yMin, double *xMax,
                                  double *yMax);
/* The Contents text; null and *len 0 without one (also for annotations
 * written directly into the page's Annots array). */
VARNTEXT_API char *pdfGetAnnotContent(PDFAnnot *annot, int *len);

/*------------------------------------------------------------------------
 * Forms
 *------------------------------------------------------------------------*/

/* "AcroForm" or "static XFA"; null without a form.  Constant strings. */
VARNTEXT_API const char *pdfGetFormType(_PDFHandle *handle);
/* From the catalog alone: "none", "AcroForm", "dynamic XFA" or "static XFA";
 * null for a null handle. */
VARNTEXT_API const char *pdfGetFormType2(_PDFHandle *handle);
/* The raw XFA packets' bytes, concatenated; null (and *len untouched)
 * without XFA data or without permission to copy. */
VARNTEXT_API char *pdfExtractXFAData(_PDFHandle *handle, int *len);
/* The fields in document order, or in row-major order after
 * pdfSortFormFields.  0 without a form. */
VARNTEXT_API int pdfGetNumFormFields(_PDFHandle *handle);
/* Null outside 0..count-1. */
VARNTEXT_API PDFFormField *pdfGetFormField(_PDFHandle *handle, int i);
/* Orders the fields by page, then top to bottom (larger yMin first), then
 * left to right; fields that tie may come in any order. */
VARNTEXT_API void pdfSortFormFields(_PDFHandle *handle);
/* "PushButton", "RadioButton", "Checkbox", "FileSelect", "MultilineText",
 * "Text", "Barcode", "ComboBox", "ListBox" or "Signature"; null for a null
 * field. */
VARNTEXT_API const char *pdfGetFormFieldType(PDFFormField *field);
/* The fully qualified name ("form.address.street"); null and *len
 * untouched on failure. */
VARNTEXT_API char *pdfGetFormFieldName(PDFFormField *field, int *len);
/* The value (the XFA value when the form has one for the field); null and
 * *len untouched when the field has none. */
VARNTEXT_API char *pdfGetFormFieldValue(PDFFormField *field, int *len);
/* The widget's page (0 when no page lists it) and its Rect in default user
 * space; the outputs are untouched for a null field. */
VARNTEXT_API void pdfGetFormFieldBBox(PDFFormField *field, int *page, double *xMin, double *yMin,
                                      double *xMax, double *yMax);
/* The MaxLen entry, -1 without one; 0 for a null field. */
VARNTEXT_API int pdfGetFormFieldMaxLength(PDFFormField *field);

/*------------------------------------------------------------------------
 * Optional-content layers
 *
 * The per-layer and per-node functions accept a null handle.
 *------------------------------------------------------------------------*/

VARNTEXT_API int pdfGetNumLayers(_PDFHandle *handle);
/* Null outside 0..count-1. */
VARNTEXT_API PDFLayer *pdfGetLayer(_PDFHandle *handle, int i);
/* Null and *len 0 on failure. */
VARNTEXT_API char *pdfGetLayerName(_PDFHandle *handle, PDFLayer *layer, int *len);
/* 1 when the layer is visible now. */
VARNTEXT_API int pdfGetLayerVisibility(_PDFHandle *handle, PDFLayer *layer);
/* Shows (visible non-zero) or hides the layer for every later conversion,
 * word list and rectangle query of the handle. */
VARNTEXT_API void pdfSetLayerVisibility(_PDFHandle *handle, PDFLayer *layer, int visible);
/* The View and Print usage states: 1 on, 0 off, -1 not given; 0 for a null
 * layer. */
VARNTEXT_API int pdfGetLayerViewState(_PDFHandle *handle, PDFLayer *layer);
VARNTEXT_API int pdfGetLayerPrintState(_PDFHandle *handle, PDFLayer *layer);
/* The root of the viewer's layer order (a label node); null without one. */
VARNTEXT_API PDFLayerOrderNode *pdfGetLayerOrderRoot(_PDFHandle *handle);
/* 1 when the node is a label (or the root) rather than a layer. */
VARNTEXT_API int pdfGetLayerOrderIsName(_PDFHandle *handle, PDFLayerOrderNode *node);
/* The label's text; null and *len 0 on failure. */
VARNTEXT_API char *pdfGetLayerOrderName(_PDFHandle *handle, PDFLayerOrderNode *node, int *len);
/* The node's layer; null for a label. */
VARNTEXT_API PDFLayer *pdfGetLayerOrderLayer(_PDFHandle *handle, PDFLayerOrderNode *node);
VARNTEXT_API int pdfGetLayerOrderNumChildren(_PDFHandle *handle, PDFLayerOrderNode *node);
/* Null outside 0..count-1. */
VARNTEXT_API PDFLayerOrderNode *pdfGetLayerOrderChild(_PDFHandle *handle, PDFLayerOrderNode *node,
                                                      int i);

/*------------------------------------------------------------------------
 * Embedded files
 *
 * Every function rejects an index outside 0..count-1.
 *------------------------------------------------------------------------*/

VARNTEXT_API int pdfGetNumEmbeddedFiles(_PDFHandle *handle);
/* Null and *len 0 on failure. */
VARNTEXT_API char *pdfGetEmbeddedFileName(_PDFHandle *handle, int i, int *len);
/* 1 when the whole file was written to path, else 0. */
VARNTEXT_API int pdfSaveEmbeddedFile(_PDFHandle *handle, int i, const char *path);
/* The file's bytes in a new buffer (release with pdfFreeMemory); null on
 * failure. */
VARNTEXT_API char *pdfGetEmbeddedFileMem(_PDFHandle *handle, int i, int *len);

#ifdef __cplusplus
}
#endif

#endif
