// The content-stream interpreter: one instance per page display.  It starts
// the page on the output device, runs the page's content streams and,
// through the same instance, the forms, patterns, Type 3 glyph procedures
// and annotation appearances the page reaches, and ends the page when it is
// deleted.  Operators are checked against a sorted static table and
// dispatched to their handlers; every drawing, state change and glyph is
// reported to the device.
//
// Hostile content is bounded three ways beyond the per-stream error limit:
// one nesting limit for every content stream run inside another, a work
// budget per page that grows with the content actually present, and a bound
// on the depth of saved graphics states.
#ifndef VARN_GFX_H
#define VARN_GFX_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/GfxState.h"
#include "pdf/Object.h"
#include "pdf/ReportLimiter.h"
#include "pdf/Stream.h"

class PDFDoc;
class XRef;
class Array;
class Dict;
class GString;
class GList;
class Parser;
class GfxImageColorMap;
class GfxParsedCache;
class Function;
class OutputDev;
class GfxFont;
class GfxResources;
class GfxPattern;
class GfxTilingPattern;
class GfxShadingPattern;
class GfxShading;
class GfxFunctionShading;
class GfxAxialShading;
class GfxRadialShading;
class GfxGouraudTriangleShading;
class GfxPatchMeshShading;
struct GfxPatch;
class PDFRectangle;
class AnnotBorderStyle;
class Gfx;

//------------------------------------------------------------------------
// operator table
//------------------------------------------------------------------------

// The operand kinds an operator row accepts.
enum TchkType {
    argBool,        // boolean
    argInt,         // integer
    argNum,         // integer or real
    argString,      // string
    argName,        // name
    argArray,       // array
    argNameOrDict,  // name or dictionary
    argNumOrName,   // integer, real or name
    argNone         // nothing
};

// Most operands an operator takes; more before one operator are dropped.
#define gfxMaxArgs 33

struct GfxOperator {
    char name[4];
    // n >= 0: exactly n operands; -n: at most n.
    int numArgs;
    TchkType tchk[gfxMaxArgs];
    void (Gfx::*func)(Object args[], int numArgs);
};

//------------------------------------------------------------------------
// marked content
//------------------------------------------------------------------------

enum GfxMarkedContentKind {
    mcOptionalContent,
    mcActualText,
    mcStructureItem,
    mcStructureItemAndActualText,
    mcOther
};

struct GfxMarkedContent {
    GfxMarkedContent(GfxMarkedContentKind kindA, int ocVisibleA, int ocVisibleBeforeA)
        : kind(kindA), ocVisible(ocVisibleA), ocVisibleBefore(ocVisibleBeforeA) {}

    GfxMarkedContentKind kind;
    // The interpreter's visibility inside this section.
    int ocVisible;
    // The visibility in force when the section opened; EMC restores it.
    int ocVisibleBefore;
};

// Pending clip of the path being built (W, W*).
enum GfxClipType { clipNone, clipNormal, clipEO };

//------------------------------------------------------------------------
// limits
//------------------------------------------------------------------------

// Content streams run inside one another (page, forms, glyph procedures,
// patterns, appearances) deeper than this are not run.  Above the form
// limit of 100, so that limit is the one forms meet.
#define gfxMaxContentNesting 120

// Forms nested deeper than this are skipped silently.
#define gfxMaxFormDepth 100

// Soft masks are drawn only within this form depth.
#define gfxMaxSoftMaskDepth 20

// Saved graphics states (q, and the private stacks of forms and glyphs)
// beyond this are not made: q is ignored, and so is its Q.
#define gfxMaxSaveDepth 4096

// The work budget of a page, in units of one content object: a floor, plus
// this many units for each object of a content stream met for the first
// time; entering any content stream costs gfxWorkPerStream units.
#define gfxWorkFloor 1000000
#define gfxWorkPerPresentObject 1000
#define gfxWorkPerStream 100

// Undrawn inline image data decoded only to find its end is decoded in
// pieces of gfxImageDecodeChunk bytes, charged to the page's work budget at
// one unit per gfxImageBytesPerWorkUnit bytes.
#define gfxImageDecodeChunk 65536U
#define gfxImageBytesPerWorkUnit 32

// Tiles of one tiling-pattern fill beyond this are not drawn: the fill is
// skipped with a message (a step of 1e-6 would mean some 10^16 tiles).
#define gfxMaxTilesPerFill 1000000

// Tile indexes are kept within this magnitude, so that they and the ranges
// between them fit an int.
#define gfxMaxTileIndex 1000000000.0

// Recursive subdivision of shadings stops at this depth.
#define gfxShadingMaxDepth 6

// The flat pieces one mesh shading fill may paint through subdivision: a
// mesh of many triangles or patches starts deeper, so that the pieces of
// all of them together stay within this.  A mesh with more triangles or
// patches than this paints each of them once, unsubdivided.
#define gfxMaxMeshPieces (1 << 18)

//------------------------------------------------------------------------
// Gfx
//------------------------------------------------------------------------

class Gfx {
  public:
    // The interpreter of one page; starts the page on the device.
    Gfx(PDFDoc *docA, OutputDev *outA, int pageNum, Dict *resDict, double hDPI, double vDPI,
        PDFRectangle *box, PDFRectangle *cropBox, int rotate,
        int (*abortCheckCbkA)(void *data) = nullptr, void *abortCheckCbkDataA = nullptr);

    // An interpreter for a sub-page at 72 dpi; the device's page is neither
    // started nor ended.
    Gfx(PDFDoc *docA, OutputDev *outA, Dict *resDict, PDFRectangle *box, PDFRectangle *cropBox,
        int (*abortCheckCbkA)(void *data) = nullptr, void *abortCheckCbkDataA = nullptr);

    // Ends the page on the device (page interpreters only).
    virtual ~Gfx();

    Gfx(const Gfx &) = delete;
    Gfx &operator=(const Gfx &) = delete;

    // Runs a content stream, a reference to one, or an array of them.
    void display(Object *contentObj, int topLevel = true);

    // Draws an appearance stream fitted into a rectangle, and its border.
    void drawAnnot(Object *strRef, AnnotBorderStyle *borderStyle, double xMin, double yMin,
                   double xMax, double yMax);

    void saveState();
    void restoreState();
    // Starts a fresh state stack on a copy of the current state (path
    // included) and returns the old top.
    GfxState *saveStateStack();
    void restoreStateStack(GfxState *oldState);
    // Pops every saved state and closes open marked content.
    void endOfPage();

    void pushResources(Dict *resDict);
    void popResources();

    // Runs a form's content in its own coordinate system, clip, resources
    // and state stack; also the engine of soft masks, appearances and
    // tiling patterns.
    void drawForm(Object *strRef, Dict *resDict, double *matrix, double *bbox, int transpGroup,
                  int softMask, int isolated, int knockout, int alpha, Function *transferFunc,
                  Object *backdropColorObj);

    // Appends another interpreter's running content streams to this one's,
    // so that loops through both are found.
    void takeContentStreamStack(Gfx *oldGfx);

    // The parser's position in the content stream running, or -1.
    FileOffset getPos();

    GfxState *getState() { return state; }
    XRef *getXRef() { return xref; }
    PDFDoc *getDoc() { return doc; }
    OutputDev *getOutputDev() { return out; }
    GfxResources *getResources() { return res; }
    GfxParsedCache *getParsedCache() { return parsedCache; }
    int getOCVisible() { return ocVisible; }
    int getMarkedContentDepth();
    // Work counted against the page's budget so far.
    long long getWorkDone() { return workDone; }
    // Bytes of undrawn inline images decoded to find their end.
    long long getUndrawnImageBytesDecoded() { return undrawnImageBytesDecoded; }
    int getWorkBudgetSpent() { return workBudgetSpent; }

    void doIncCharCount(GString *s);
    void doPatternText(int stroke);

  protected:
    // Judges an optional-content entry (unresolved): true with *visible set
    // when it could.  Through the document's optional-content object.
    virtual int evalOptionalContent(Object *ocObj, int *visible);

  private:
    void initCommon(PDFDoc *docA, OutputDev *outA, Dict *resDict, int (*abortCheckCbkA)(void *data),
                    void *abortCheckCbkDataA);
    void initBaseMatrix();
    // Adds the closed path (x0, y0), (x1, y0), (x1, y1), (x0, y1).
    void rectanglePath(double x0, double y0, double x1, double y1);
    void clipToCropBox(PDFRectangle *cropBox);
    void drawAnnotBorder(AnnotBorderStyle *borderStyle, double xMin, double yMin, double xMax,
                         double yMax);

    //----- content loop
    void go(int topLevel);
    int execOp(Object *cmd, Object args[], int numArgs);
    static const GfxOperator *findOp(const char *name);
    // An operator that can follow an inline image: "EI" and "ID" only occur
    // within one.
    static bool followsInlineImage(const char *name);
    int checkArg(Object *arg, TchkType type);
    void getContentObj(Object *obj);
    int checkForContentStreamLoop(Object *ref);
    // True the first time a content object runs on this page, and marks it:
    // only first runs add to the work budget.
    int isFirstRun(Object *contentObj);
    // Counts units of work; false once the page's budget is spent.
    int countWork(long long units);
    long long workLeft();
    void printArgs(Object args[], int numArgs);

    //----- graphics state (q, Q, cm)
    void opSave(Object args[], int numArgs);
    void opRestore(Object args[], int numArgs);
    void opConcat(Object args[], int numArgs);
    void opSetDash(Object args[], int numArgs);
    void opSetFlat(Object args[], int numArgs);
    void opSetLineJoin(Object args[], int numArgs);
    void opSetLineCap(Object args[], int numArgs);
    void opSetMiterLimit(Object args[], int numArgs);
    void opSetLineWidth(Object args[], int numArgs);
    void opSetExtGState(Object args[], int numArgs);
    void opSetRenderingIntent(Object args[], int numArgs);
    void applyGStateLineKeys(Dict *dict);
    void applyGStateFont(Dict *dict);
    void applyGStateTransparency(Dict *dict);
    void applyGStateTransfer(Dict *dict);
    Function *transferFunction(Object *entryNF);
    void applyGStateSoftMask(Dict *dict);
    void doSoftMask(Object *str, Object *strRef, int alpha, int isolated, int knockout,
                    Function *transferFunc, Object *backdropColorObj);

    //----- colour
    void opSetFillGray(Object args[], int numArgs);
    void opSetStrokeGray(Object args[], int numArgs);
    void opSetFillCMYKColor(Object args[], int numArgs);
    void opSetStrokeCMYKColor(Object args[], int numArgs);
    void opSetFillRGBColor(Object args[], int numArgs);
    void opSetStrokeRGBColor(Object args[], int numArgs);
    void opSetFillColorSpace(Object args[], int numArgs);
    void opSetStrokeColorSpace(Object args[], int numArgs);
    void opSetFillColor(Object args[], int numArgs);
    void opSetStrokeColor(Object args[], int numArgs);
    void opSetFillColorN(Object args[], int numArgs);
    void opSetStrokeColorN(Object args[], int numArgs);
    // The fill side, or the stroke side, of the colour operators.
    void setDeviceColor(Object args[], int numArgs, GfxColorSpaceMode mode, int stroke);
    void applyColor(GfxColor *color, int stroke);
    void clearPattern(int stroke);
    void setColorSpace(Object args[], int stroke);
    GfxColorSpace *lookupColorSpaceOnce(const char *name, Object *operand);
    void setColor(Object args[], int numArgs, int stroke);
    void setColorN(Object args[], int numArgs, int stroke);

    //----- paths
    void opMoveTo(Object args[], int numArgs);
    void opLineTo(Object args[], int numArgs);
    void opCurveTo(Object args[], int numArgs);
    void opCurveTo1(Object args[], int numArgs);
    void opCurveTo2(Object args[], int numArgs);
    void opRectangle(Object args[], int numArgs);
    void opClosePath(Object args[], int numArgs);
    void opEndPath(Object args[], int numArgs);
    void opStroke(Object args[], int numArgs);
    void opCloseStroke(Object args[], int numArgs);
    void opFill(Object args[], int numArgs);
    void opEOFill(Object args[], int numArgs);
    void opFillStroke(Object args[], int numArgs);
    void opCloseFillStroke(Object args[], int numArgs);
    void opEOFillStroke(Object args[], int numArgs);
    void opCloseEOFillStroke(Object args[], int numArgs);
    void opClip(Object args[], int numArgs);
    void opEOClip(Object args[], int numArgs);
    void opShFill(Object args[], int numArgs);
    // The frame every painting operator shares.
    void paintPath(int close, int fill, int stroke, int eo);
    void doEndPath();
    // Intersects the clip with the current path, on the state and the device.
    void clipToPath(int eo);
    void doPatternFill(int eoFill);
    void doPatternStroke();
    // Dispatches on the pattern's type; nothing for a null pattern or a
    // device that wants no non-text.
    void doPattern(GfxPattern *pattern, int stroke, int eoFill, int text);
    void doTilingPatternFill(GfxTilingPattern *tPat, int stroke, int eoFill, int text);
    // Sets the fill and stroke colours a tiling pattern's content starts with.
    void setTilingPatternColors(GfxTilingPattern *tPat, int stroke);
    // The tile index range first .. end - 1 of one axis; false when it
    // cannot be represented.
    static int tileRange(double step, double b0, double b1, double lo, double hi, int *first,
                         int *end);
    void drawTiles(GfxTilingPattern *tPat, Dict *resDict, double *m, double *bbox, int xFirst,
                   int yFirst, int xEnd, int yEnd);
    void doShadingPatternFill(GfxShadingPattern *sPat, int stroke, int eoFill, int text);
    // The pattern space (the pattern matrix, then the base matrix).
    void patternSpace(double *patMatrix, double *p);
    // Clips to a shading's BBox when it has one.
    void clipToShadingBBox(GfxShading *shading);

    //----- shading fills
    void doShFill(GfxShading *shading);
    // Counts one strip, tile, triangle or patch for the abort callback;
    // true when the callback asks to stop.
    int shadingAbortCheck(int *counter, int limit);
    // Paints the state's path in one flat colour, then clears it.
    void fillShadingPiece(GfxColor *color);
    void doFunctionShFill(GfxFunctionShading *shading);
    void doFunctionShFill1(GfxFunctionShading *shading, double x0, double y0, double x1, double y1,
                           GfxColor *colors, int depth);
    void doAxialShFill(GfxAxialShading *shading);
    void doRadialShFill(GfxRadialShading *shading);
    void doGouraudTriangleShFill(GfxGouraudTriangleShading *shading);
    void gouraudFillTriangle(double x0, double y0, double *values0, double x1, double y1,
                             double *values1, double x2, double y2, double *values2,
                             GfxGouraudTriangleShading *shading, int depth);
    void doPatchMeshShFill(GfxPatchMeshShading *shading);
    void fillPatch(GfxPatch *patch, GfxPatchMeshShading *shading, int depth);

    //----- text objects and text state
    void opBeginText(Object args[], int numArgs);
    void opEndText(Object args[], int numArgs);
    void opSetCharSpacing(Object args[], int numArgs);
    void opSetFont(Object args[], int numArgs);
    void opSetTextLeading(Object args[], int numArgs);
    void opSetTextRender(Object args[], int numArgs);
    void opSetTextRise(Object args[], int numArgs);
    void opSetWordSpacing(Object args[], int numArgs);
    void opSetHorizScaling(Object args[], int numArgs);
    void opTextMove(Object args[], int numArgs);
    void opTextMoveSet(Object args[], int numArgs);
    void opSetTextMatrix(Object args[], int numArgs);
    void opTextNextLine(Object args[], int numArgs);
    void opSetCharWidth(Object args[], int numArgs);
    void opSetCacheDevice(Object args[], int numArgs);
    void doSetFont(GfxFont *font, double size);

    //----- text showing
    void opShowText(Object args[], int numArgs);
    void opMoveShowText(Object args[], int numArgs);
    void opMoveSetShowText(Object args[], int numArgs);
    void opShowSpaceText(Object args[], int numArgs);
    // The start every text-showing operator shares: false without a font.
    int beginShowOp(const char *noFontMsg);
    void moveToNextLine();
    void showOneString(GString *s);
    void doShowText(GString *s);
    void doShowType3Text(GString *s, double riseX, double riseY);
    void doShowTextGlyphs(GString *s, double riseX, double riseY);
    void doShowTextString(GString *s, int fill, int stroke, int makePath);
    void finishTextRender(double startX, double startY, double riseX, double riseY);
    // The text-space advance of one character of n bytes at s.
    void charAdvance(int wMode, const char *s, int n, double *dx, double *dy);

    //----- XObjects and images
    void opXObject(Object args[], int numArgs);
    void doForm(Object *strRef, Object *str);
    // FormType, BBox, Matrix and Resources of a form dictionary; false
    // (after the message) when the box is bad.
    int readFormDict(Dict *dict, double *bbox, double *m, Object *resObj);
    void opBeginImage(Object args[], int numArgs);
    void opImageData(Object args[], int numArgs);
    void opEndImage(Object args[], int numArgs);
    Stream *buildImageStream(int *haveLength);
    void skipToEndOfImage(Stream *str);
    void passOverInlineImage(Stream *str, long long n);

  public:
    int chargeInlineImageData(long long n);

  private:
    // Image XObjects reach the device only when it asked for non-text
    // drawing; an inline image it does not want is passed over here.
    int deviceTakesImage(int inlineImg);
    int endInlineImageAtMark(EmbedStream *embed);
    // An image key, or its abbreviation when the key is absent or null.
    Object *lookupImageKey(Dict *dict, const char *key, const char *abbrev, Object *obj);
    int readImageInt(Dict *dict, const char *key, const char *abbrev, const char *realMsg,
                     int *value);
    // True when handled (drawn, skipped or discarded); false for bad
    // parameters.
    int doImage(Object *ref, Stream *str, int inlineImg);
    int doImageDict(Object *ref, Stream *str, Dict *dict, int inlineImg, int bits,
                    StreamColorSpaceMode csMode);
    GfxColorSpace *imageColorSpace(Dict *dict, StreamColorSpaceMode csMode);
    int doColorImage(Object *ref, Stream *str, Dict *dict, int inlineImg, int width, int height,
                     int bits, StreamColorSpaceMode csMode, int interpolate, int *drawn);
    // The masks of one image.
    struct ImageMasks {
        ImageMasks() {}
        ~ImageMasks();
        ImageMasks(const ImageMasks &) = delete;
        ImageMasks &operator=(const ImageMasks &) = delete;
        Object softMask, softMaskRef, mask, maskRef;
        GfxImageColorMap *softMaskColorMap = nullptr;
        int width = 0, height = 0;  // of the soft or explicit mask
        int haveMatte = false;
        double matte[gfxColorMaxComps] = {};
        int explicitMask = false;
        int invert = false;
        int haveColorKey = false;
        int colorKey[2 * gfxColorMaxComps] = {};
    };
    int readImageMasks(Dict *dict, int inlineImg, int bits, GfxImageColorMap *colorMap,
                       ImageMasks *masks);
    // Colour-key ranges from a Mask array; a key that is bad or short of
    // the image's components is dropped and the image drawn plain.
    void readColorKey(ImageMasks *masks, int bits, int nComps);
    int readSoftMask(ImageMasks *masks, int nComps);
    void readExplicitMask(ImageMasks *masks);
    void doPatternImageMask(Object *ref, Stream *str, int width, int height, int invert,
                            int inlineImg, int interpolate);

    //----- Type 3 metrics, compatibility sections, marked content
    void opBeginIgnoreUndef(Object args[], int numArgs);
    void opEndIgnoreUndef(Object args[], int numArgs);
    void opBeginMarkedContent(Object args[], int numArgs);
    void opEndMarkedContent(Object args[], int numArgs);
    void endMarkedContent();
    void closeMarkedContentDownTo(int depth);
    void opMarkPoint(Object args[], int numArgs);
    GfxMarkedContentKind beginMarkedContentDict(const char *tag, Dict *props);

    static const GfxOperator opTab[];
    static const int numOps;

    PDFDoc *doc;
    XRef *xref;
    OutputDev *out;  // not owned
    int subPage;
    int printCommands;
    GfxResources *res;  // innermost level; owns the outer ones through popResources
    // The resources of the tiling-pattern fill running: made once for all
    // its tiles, so fonts and the like are not built again for every tile.
    // Owned by drawTiles; in use while a tile is drawn.
    GfxResources *tileResources;
    int tileResourcesInUse;
    GfxFont *defaultFont;  // owned, made on demand
    int opCounter;         // work since the last abort check
    GfxState *state;       // top of the save stack, owned with the states below
    int fontChanged;
    int textClipPending;
    int pendingClip;  // GfxClipType
    int ignoreUndefDepth;
    double baseMatrix[6];
    int formDepth;
    int ocVisible;
    GList *markedContentStack;  // GfxMarkedContent*, innermost last, owned
    Parser *parser;             // owned while display runs
    GList *contentStreamStack;  // Object*, outermost first, not owned
    int (*abortCheckCbk)(void *data);
    void *abortCheckCbkData;

    int nestingDepth;  // content streams running now, one inside the other
    long long workDone;
    long long workPresent;  // objects of content streams on their first run
    int workBudgetSpent;
    // The inline image being read has a data length: its data is passed over
    // undecoded when it is not drawn.
    int inlineImageLengthKnown = false;
    // Its data was too costly to decode and was skipped up to its end mark.
    int inlineImageSkippedToMark = false;
    long long undrawnImageBytesDecoded = 0;
    int countingPresent;  // the stream running now is on its first run
    std::set<std::pair<int, int>> streamsRun;
    int saveDepth;     // saved states on every stack
    int ignoredSaves;  // q past the depth bound whose Q is still to come
    // Marked-content sections open when the current state stack began: its
    // content cannot close them.
    int markedContentFloor = 0;
    GfxParsedCache *parsedCache;
    struct OuterStack {
        int ignoredSaves;
        int markedContentFloor;
    };
    std::vector<OuterStack> outerStacks;
    int saveBoundReported;

    // Font names a Tf asked for in vain on this page: each is reported once,
    // and a page naming hundreds of missing fonts does not flood the channel.
    std::set<std::string> unknownFontNames;
    ReportLimiter fontReports;
};

#endif
