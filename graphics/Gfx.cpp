/*
 * Runs PDF content streams and turns them into graphics state changes and output device calls.
 * display checks for loops and nesting, puts a parser on the stream and lets go collect operands
 * until an operator arrives; execOp then finds its row in opTab, checks the operands and calls the
 * handler. A handler that sets a parameter changes state before it tells out. Forms, tiles, Type 3
 * glyphs and soft masks come back into display on a state stack of their own, so saveStateStack
 * with restoreStateStack, and pushResources with popResources, must pair. One work budget per
 * interpreter bounds the streams it runs, nested ones included.
 */
#include "graphics/Gfx.h"

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/GList.h"
#include "base/gmem.h"
#include "base/GString.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "graphics/Function.h"
#include "graphics/GfxImageColorMap.h"
#include "graphics/GfxPattern.h"
#include "graphics/GfxResources.h"
#include "graphics/GfxShading.h"
#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"
#include "interactive/Annot.h"
#include "interactive/OptionalContent.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Lexer.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"
#include "pdf/TextString.h"

//------------------------------------------------------------------------
// operator table
//------------------------------------------------------------------------

// Rows are sorted in strcmp order of the name: findOp halves the table.
// clang-format off
#define ARGS33(t) {t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, \
                   t, t, t, t, t, t, t}
// A count of zero or more is the exact number of operands a handler gets; a negative one is an
// upper limit, so -33 takes up to 33 and the handler checks the count itself. SC and sc list 33
// operand types though their limit is 4, because execOp only warns about a higher count and still
// checks each operand against its entry. The order is by byte value: "T*" (0x2A) stands before
// "TD", and capitals before small letters. A row put in the wrong place can no longer be found.
const GfxOperator Gfx::opTab[] = {
    {"\"",  3, {argNum, argNum, argString},               &Gfx::opMoveSetShowText},
    {"'",   1, {argString},                               &Gfx::opMoveShowText},
    {"B",   0, {argNone},                                 &Gfx::opFillStroke},
    {"B*",  0, {argNone},                                 &Gfx::opEOFillStroke},
    {"BDC", 2, {argName, argNameOrDict},                  &Gfx::opBeginMarkedContent},
    {"BI",  0, {argNone},                                 &Gfx::opBeginImage},
    {"BMC", 1, {argName},                                 &Gfx::opBeginMarkedContent},
    {"BT",  0, {argNone},                                 &Gfx::opBeginText},
    {"BX",  0, {argNone},                                 &Gfx::opBeginIgnoreUndef},
    {"CS",  1, {argName},                                 &Gfx::opSetStrokeColorSpace},
    {"DP",  2, {argName, argNameOrDict},                  &Gfx::opMarkPoint},
    {"Do",  1, {argName},                                 &Gfx::opXObject},
    {"EI",  0, {argNone},                                 &Gfx::opEndImage},
    {"EMC", 0, {argNone},                                 &Gfx::opEndMarkedContent},
    {"ET",  0, {argNone},                                 &Gfx::opEndText},
    {"EX",  0, {argNone},                                 &Gfx::opEndIgnoreUndef},
    {"F",   0, {argNone},                                 &Gfx::opFill},
    {"G",   1, {argNum},                                  &Gfx::opSetStrokeGray},
    {"ID",  0, {argNone},                                 &Gfx::opImageData},
    {"J",   1, {argInt},                                  &Gfx::opSetLineCap},
    {"K",   4, {argNum, argNum, argNum, argNum},          &Gfx::opSetStrokeCMYKColor},
    {"M",   1, {argNum},                                  &Gfx::opSetMiterLimit},
    {"MP",  1, {argName},                                 &Gfx::opMarkPoint},
    {"Q",   0, {argNone},                                 &Gfx::opRestore},
    {"RG",  3, {argNum, argNum, argNum},                  &Gfx::opSetStrokeRGBColor},
    {"S",   0, {argNone},                                 &Gfx::opStroke},
    {"SC",  -4, ARGS33(argNum),                           &Gfx::opSetStrokeColor},
    {"SCN", -33, ARGS33(argNumOrName),                    &Gfx::opSetStrokeColorN},
    {"T*",  0, {argNone},                                 &Gfx::opTextNextLine},
    {"TD",  2, {argNum, argNum},                          &Gfx::opTextMoveSet},
    {"TJ",  1, {argArray},                                &Gfx::opShowSpaceText},
    {"TL",  1, {argNum},                                  &Gfx::opSetTextLeading},
    {"Tc",  1, {argNum},                                  &Gfx::opSetCharSpacing},
    {"Td",  2, {argNum, argNum},                          &Gfx::opTextMove},
    {"Tf",  2, {argName, argNum},                         &Gfx::opSetFont},
    {"Tj",  1, {argString},                               &Gfx::opShowText},
    {"Tm",  6, {argNum, argNum, argNum, argNum, argNum, argNum}, &Gfx::opSetTextMatrix},
    {"Tr",  1, {argInt},                                  &Gfx::opSetTextRender},
    {"Ts",  1, {argNum},                                  &Gfx::opSetTextRise},
    {"Tw",  1, {argNum},                                  &Gfx::opSetWordSpacing},
    {"Tz",  1, {argNum},                                  &Gfx::opSetHorizScaling},
    {"W",   0, {argNone},                                 &Gfx::opClip},
    {"W*",  0, {argNone},                                 &Gfx::opEOClip},
    {"b",   0, {argNone},                                 &Gfx::opCloseFillStroke},
    {"b*",  0, {argNone},                                 &Gfx::opCloseEOFillStroke},
    {"c",   6, {argNum, argNum, argNum, argNum, argNum, argNum}, &Gfx::opCurveTo},
    {"cm",  6, {argNum, argNum, argNum, argNum, argNum, argNum}, &Gfx::opConcat},
    {"cs",  1, {argName},                                 &Gfx::opSetFillColorSpace},
    {"d",   2, {argArray, argNum},                        &Gfx::opSetDash},
    {"d0",  2, {argNum, argNum},                          &Gfx::opSetCharWidth},
    {"d1",  6, {argNum, argNum, argNum, argNum, argNum, argNum}, &Gfx::opSetCacheDevice},
    {"f",   0, {argNone},                                 &Gfx::opFill},
    {"f*",  0, {argNone},                                 &Gfx::opEOFill},
    {"g",   1, {argNum},                                  &Gfx::opSetFillGray},
    {"gs",  1, {argName},                                 &Gfx::opSetExtGState},
    {"h",   0, {argNone},                                 &Gfx::opClosePath},
    {"i",   1, {argNum},                                  &Gfx::opSetFlat},
    {"j",   1, {argInt},                                  &Gfx::opSetLineJoin},
    {"k",   4, {argNum, argNum, argNum, argNum},          &Gfx::opSetFillCMYKColor},
    {"l",   2, {argNum, argNum},                          &Gfx::opLineTo},
    {"m",   2, {argNum, argNum},                          &Gfx::opMoveTo},
    {"n",   0, {argNone},                                 &Gfx::opEndPath},
    {"q",   0, {argNone},                                 &Gfx::opSave},
    {"re",  4, {argNum, argNum, argNum, argNum},          &Gfx::opRectangle},
    {"rg",  3, {argNum, argNum, argNum},                  &Gfx::opSetFillRGBColor},
    {"ri",  1, {argName},                                 &Gfx::opSetRenderingIntent},
    {"s",   0, {argNone},                                 &Gfx::opCloseStroke},
    {"sc",  -4, ARGS33(argNum),                           &Gfx::opSetFillColor},
    {"scn", -33, ARGS33(argNumOrName),                    &Gfx::opSetFillColorN},
    {"sh",  1, {argName},                                 &Gfx::opShFill},
    {"v",   4, {argNum, argNum, argNum, argNum},          &Gfx::opCurveTo1},
    {"w",   1, {argNum},                                  &Gfx::opSetLineWidth},
    {"y",   4, {argNum, argNum, argNum, argNum},          &Gfx::opCurveTo2},
};
#undef ARGS33
// clang-format on

const int Gfx::numOps = (int)(sizeof(opTab) / sizeof(opTab[0]));

// Read once per interpreter, in initCommon. Without globalParams the printing is off.
static int gfxPrintCommands() {
    return globalParams ? globalParams->getPrintCommands() : 0;
}

//------------------------------------------------------------------------
// construction
//------------------------------------------------------------------------

Gfx::Gfx(PDFDoc *docA, OutputDev *outA, int pageNum, Dict *resDict, double hDPI, double vDPI,
         PDFRectangle *box, PDFRectangle *cropBox, int rotate, int (*abortCheckCbkA)(void *data),
         void *abortCheckCbkDataA) {
    // The interpreter of a whole page. The state has to exist before startPage, since the device
    // is handed it there, and the base matrix is taken before any cm of the content, so that it
    // holds the plain page matrix by which patterns are placed. A null cropBox leaves the page
    // unclipped.
    initCommon(docA, outA, resDict, abortCheckCbkA, abortCheckCbkDataA);
    subPage = false;
    state = new GfxState(hDPI, vDPI, box, rotate, out->upsideDown());
    out->startPage(pageNum, state);
    out->setDefaultCTM(state->getCTM());
    out->updateAll(state);
    initBaseMatrix();
    if (cropBox) {
        clipToCropBox(cropBox);
    }
}

// An interpreter for content that is no page of its own: it sends no startPage and, in the
// destructor, no endPage. initCommon sets subPage to false, so the assignment of true must come
// after that call. The state is made at 72 by 72 without rotation.
Gfx::Gfx(PDFDoc *docA, OutputDev *outA, Dict *resDict, PDFRectangle *box, PDFRectangle *cropBox,
         int (*abortCheckCbkA)(void *data), void *abortCheckCbkDataA) {
    initCommon(docA, outA, resDict, abortCheckCbkA, abortCheckCbkDataA);
    subPage = true;
    state = new GfxState(72, 72, box, 0, false);
    initBaseMatrix();
    if (cropBox) {
        clipToCropBox(cropBox);
    }
}

// Sets up what both constructors share and leaves state null, so nothing in here may use the
// state; the constructors make it right afterwards. The resource level built from resDict is the
// bottom of the res chain and has no parent.
void Gfx::initCommon(PDFDoc *docA, OutputDev *outA, Dict *resDict,
                     int (*abortCheckCbkA)(void *data), void *abortCheckCbkDataA) {
    doc = docA;
    xref = doc->getXRef();
    subPage = false;
    printCommands = gfxPrintCommands();
    defaultFont = nullptr;
    res = new GfxResources(xref, resDict, nullptr);
    out = outA;
    opCounter = 0;
    state = nullptr;
    fontChanged = false;
    textClipPending = false;
    pendingClip = clipNone;
    ignoreUndefDepth = 0;
    formDepth = 0;
    ocVisible = true;
    markedContentStack = new GList();
    parsedCache = new GfxParsedCache();
    parser = nullptr;
    contentStreamStack = new GList();
    abortCheckCbk = abortCheckCbkA;
    abortCheckCbkData = abortCheckCbkDataA;
    nestingDepth = 0;
    tileResources = nullptr;
    tileResourcesInUse = false;
    workDone = 0;
    workPresent = 0;
    workBudgetSpent = false;
    countingPresent = false;
    saveDepth = 0;
    ignoredSaves = 0;
    saveBoundReported = false;
}

// Remembers the CTM of this moment as the matrix that pattern matrices are relative to. drawForm
// swaps in the matrix of its form for as long as the form runs and then puts this one back.
void Gfx::initBaseMatrix() {
    for (int i = 0; i < 6; ++i) {
        baseMatrix[i] = state->getCTM()[i];
    }
}

// Appends the corners in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1). It adds to whatever
// path the state already holds, so a caller that needs the rectangle alone must start from an
// empty path, and one that only clips with it must clear the path afterwards.
void Gfx::rectanglePath(double x0, double y0, double x1, double y1) {
    state->moveTo(x0, y0);
    state->lineTo(x1, y0);
    state->lineTo(x1, y1);
    state->lineTo(x0, y1);
    state->closePath();
}

// The state and then the device clip while the path is still there. Clearing it last keeps the
// rectangle out of the first path that the page content builds.
void Gfx::clipToCropBox(PDFRectangle *cropBox) {
    rectanglePath(cropBox->x1, cropBox->y1, cropBox->x2, cropBox->y2);
    state->clip();
    out->clip(state);
    state->clearPath();
}

Gfx::~Gfx() {
    if (!subPage) {
        out->endPage();
    }
    // Saves left open by the content go through restoreState, not straight to state, so that the
    // device gets a restoreState for each saveState it was sent.
    while (state->hasSaves()) {
        restoreState();
    }
    delete state;
    // The default font goes after the states: a device may still look at
    // the current font while the saved states are popped.
    delete defaultFont;
    // tileResources is null again once drawTiles has returned, so popResources deletes each level
    // here instead of keeping one as a shared tile level.
    while (res) {
        popResources();
    }
    for (int i = 0; i < markedContentStack->getLength(); ++i) {
        delete (GfxMarkedContent *)markedContentStack->get(i);
    }
    delete markedContentStack;
    delete parsedCache;
    delete contentStreamStack;
}

//------------------------------------------------------------------------
// content streams
//------------------------------------------------------------------------

void Gfx::display(Object *contentObj, int topLevel) {
    // contentObj is a stream, a reference to one, or an array of them. Nothing runs when the
    // budget is spent, the nesting limit is reached, a loop is found or a type is wrong, and the
    // caller gets no sign of it apart from the reported error.
    if (workBudgetSpent) {
        return;
    }
    if (nestingDepth >= gfxMaxContentNesting) {
        error(errSyntaxError, getPos(), "Content streams nested too deeply");
        return;
    }

    Object obj1, obj2;
    contentObj->fetch(xref, &obj1, 0);
    Object *entry;
    // The whole array is checked before its first stream runs: the unfetched elements against the
    // streams now running, then the fetched elements for their type. One bad element therefore
    // drops the entire array.
    if (obj1.isArray()) {
        Array *arr = obj1.getArray();
        for (int i = 0; i < arr->getLength(); ++i) {
            arr->getNF(i, &obj2);
            int loop = checkForContentStreamLoop(&obj2);
            obj2.free();
            if (loop) {
                obj1.free();
                return;
            }
        }
        for (int i = 0; i < arr->getLength(); ++i) {
            arr->get(i, &obj2, 0);
            int isStream = obj2.isStream();
            obj2.free();
            if (!isStream) {
                error(errSyntaxError, -1, "Invalid object type for content stream");
                obj1.free();
                return;
            }
        }
        entry = &obj1;
    } else if (!obj1.isStream()) {
        error(errSyntaxError, -1, "Invalid object type for content stream");
        obj1.free();
        return;
    } else {
        if (checkForContentStreamLoop(contentObj)) {
            obj1.free();
            return;
        }
        entry = contentObj;
    }

    int firstRun = isFirstRun(obj1.isArray() ? &obj1 : contentObj);
    if (!countWork(gfxWorkPerStream)) {
        obj1.free();
        return;
    }

    // entry is a pointer, not a copy. For an array it is obj1, since contentObj may be just a
    // reference to it; otherwise it is contentObj, whose number and generation the loop check
    // compares. It must come off the stack again before obj1 is freed below.
    contentStreamStack->append(entry);
    // The parser and countingPresent belong to the stream being run. The outer stream's values are
    // kept here and put back, so that after a Do, for example, the outer stream reads on with its
    // own parser where it had stopped.
    Parser *oldParser = parser;
    int oldCountingPresent = countingPresent;
    parser = new Parser(xref, new Lexer(xref, &obj1), false);
    countingPresent = firstRun;
    ++nestingDepth;
    go(topLevel);
    --nestingDepth;
    delete parser;
    parser = oldParser;
    countingPresent = oldCountingPresent;
    contentStreamStack->del(contentStreamStack->getLength() - 1);
    obj1.free();
}

// Enters the references in streamsRun and tells whether they are new there. Only a first run
// raises workPresent: a form of 100 objects drawn three times adds at least 300 to workDone but
// just 100 to workPresent, so repetition eats into the budget instead of enlarging it.
int Gfx::isFirstRun(Object *contentObj) {
    if (contentObj->isRef()) {
        return streamsRun.insert({contentObj->getRefNum(), contentObj->getRefGen()}).second;
    }
    if (contentObj->isArray()) {
        // One element seen before makes the whole array a repeat.
        Array *arr = contentObj->getArray();
        int first = true;
        for (int i = 0; i < arr->getLength(); ++i) {
            Object elem;
            arr->getNF(i, &elem);
            // The loop goes on after a repeated element, because the references behind it must be
            // entered as well; otherwise they would pass for new ones later.
            if (elem.isRef() && !streamsRun.insert({elem.getRefNum(), elem.getRefGen()}).second) {
                first = false;
            }
            elem.free();
        }
        return first;
    }
    // A direct stream (an appearance made in memory) cannot be called again.
    return true;
}

// The budget is gfxWorkFloor plus gfxWorkPerPresentObject for each object counted as present, less
// the work done, so it can grow while a stream runs for the first time. Once workBudgetSpent is
// set the answer is 0, whatever the sum would give.
long long Gfx::workLeft() {
    return workBudgetSpent ? 0 : gfxWorkFloor + gfxWorkPerPresentObject * workPresent - workDone;
}

// Charges first and compares afterwards. The flag stays set, so the error is reported once; from
// then on each call returns false, which makes go leave its loop and display return at once, up
// through the nested streams.
int Gfx::countWork(long long units) {
    if (workBudgetSpent) {
        return false;
    }
    workDone += units;
    if (workDone > gfxWorkFloor + gfxWorkPerPresentObject * workPresent) {
        error(errSyntaxError, getPos(),
              "Too much work in the content streams of this page - giving up on the page");
        workBudgetSpent = true;
        return false;
    }
    return true;
}

// Compares object number and generation with the streams now running; an array on the stack
// matches through its elements. A direct stream has no number and is never taken for a loop.
// Example: when form 12 0 draws form 12 0 again, its own reference is found on the stack and the
// inner call is refused.
int Gfx::checkForContentStreamLoop(Object *ref) {
    if (!ref->isRef()) {
        return false;
    }
    int num = ref->getRefNum(), gen = ref->getRefGen();
    for (int i = 0; i < contentStreamStack->getLength(); ++i) {
        Object *entry = (Object *)contentStreamStack->get(i);
        int match = false;
        if (entry->isRef()) {
            match = entry->getRefNum() == num && entry->getRefGen() == gen;
        } else if (entry->isArray()) {
            Array *arr = entry->getArray();
            for (int j = 0; j < arr->getLength() && !match; ++j) {
                Object elem;
                arr->getNF(j, &elem);
                match = elem.isRef() && elem.getRefNum() == num && elem.getRefGen() == gen;
                elem.free();
            }
        }
        if (match) {
            error(errSyntaxError, -1, "Loop in content streams");
            return true;
        }
    }
    return false;
}

// Adds the streams running in another interpreter to this one's stack, so that the loop check
// reaches across both. The entries are pointers to Objects held by that interpreter's calls, so
// those calls must still be under way while this object displays anything.
void Gfx::takeContentStreamStack(Gfx *oldGfx) {
    contentStreamStack->append(oldGfx->contentStreamStack);
}

// The position for error messages; -1 when no stream is being parsed, as in the constructors.
FileOffset Gfx::getPos() {
    return parser ? parser->getPos() : -1;
}

// Operands in a content stream have to be direct objects. A reference is turned into an error
// object, which go collects like an operand and which then fails checkArg for the operator that
// would use it. buildImageStream drops such a value together with its key.
void Gfx::getContentObj(Object *obj) {
    parser->getObj(obj);
    if (obj->isRef()) {
        error(errSyntaxError, getPos(), "Indirect reference in content stream");
        obj->free();
        obj->initError();
    }
}

void Gfx::printArgs(Object args[], int numArgs) {
    for (int i = 0; i < numArgs; ++i) {
        printf(" ");
        args[i].print(stdout);
    }
}

// Objects that are not operators gather in args; an operator takes what is there, and the buffer
// is emptied whether it succeeded or not. A handler that displays another stream starts a second
// go with args of its own, while opCounter and the work counts are shared.
void Gfx::go(int /*topLevel*/) {
    Object obj;
    Object args[gfxMaxArgs];
    int numArgs = 0;
    int errors = 0;

    opCounter = 0;
    getContentObj(&obj);
    while (!obj.isEof()) {
        // Work and the caller's abort check.
        ++opCounter;
        if (countingPresent) {
            ++workPresent;
        }
        // Each object costs one unit, operands included. The caller's abort callback is asked once
        // opCounter has passed 100; strings and images add extra counts, so that costly operators
        // bring the next question forward.
        int stop = !countWork(1);
        if (!stop && abortCheckCbk && opCounter > 100) {
            stop = (*abortCheckCbk)(abortCheckCbkData);
            opCounter = 0;
        }
        if (stop) {
            obj.free();
            for (int i = 0; i < numArgs; ++i) {
                args[i].free();
            }
            return;
        }

        if (obj.isCmd()) {
            if (printCommands) {
                obj.print(stdout);
                printArgs(args, numArgs);
                printf("\n");
                fflush(stdout);
            }
            if (!execOp(&obj, args, numArgs)) {
                ++errors;
            }
            obj.free();
            for (int i = 0; i < numArgs; ++i) {
                args[i].free();
            }
            numArgs = 0;
            // The 501st failed operator ends this run of the stream. The count is local, so the
            // errors of a form do not use up the allowance of the stream that draws it.
            if (errors > 500) {
                error(errSyntaxError, -1, "Too many errors - giving up on this content stream");
                return;
            }
        } else if (numArgs < gfxMaxArgs) {
            args[numArgs++] = obj;  // moved: the buffer frees it
        } else {
            // A full buffer keeps the earlier operands and drops the new one, so the next operator
            // sees the first gfxMaxArgs of them.
            error(errSyntaxError, getPos(), "Too many args in content stream");
            if (printCommands) {
                printf("throwing away arg: ");
                obj.print(stdout);
                printf("\n");
                fflush(stdout);
            }
            obj.free();
        }

        getContentObj(&obj);
    }
    obj.free();

    if (numArgs > 0) {
        error(errSyntaxError, getPos(), "Leftover args in content stream");
        if (printCommands) {
            printf("%d leftovers:", numArgs);
            printArgs(args, numArgs);
            printf("\n");
            fflush(stdout);
        }
        for (int i = 0; i < numArgs; ++i) {
            args[i].free();
        }
    }
}

// Returns false for an unknown operator, for too few operands and for an operand of the wrong
// type; go counts these as errors. Between BX and EX an unknown operator passes without a message,
// and go throws its operands away.
int Gfx::execOp(Object *cmd, Object args[], int numArgs) {
    const char *name = cmd->getCmd();
    const GfxOperator *op = findOp(name);
    if (!op) {
        if (ignoreUndefDepth > 0) {
            return true;
        }
        error(errSyntaxError, getPos(), "Unknown operator '{0:s}'", name);
        return false;
    }

    // With a fixed count the last operands are the ones used: for "5 10 20 m" argPtr moves on by 3
    // - 2 = 1, and opMoveTo gets 10 and 20.
    Object *argPtr = args;
    if (op->numArgs >= 0) {
        if (numArgs < op->numArgs) {
            error(errSyntaxError, getPos(), "Too few ({0:d}) args to '{1:s}' operator", numArgs,
                  name);
            return false;
        }
        // Extra operands in front are dropped silently.
        argPtr += numArgs - op->numArgs;
        numArgs = op->numArgs;
    } else if (numArgs > -op->numArgs) {
        // Just a warning: the handler is still called with the operands it was given and settles
        // the count itself, as setColor does by comparing it with the components of the colour
        // space.
        error(errSyntaxWarning, getPos(), "Too many ({0:d}) args to '{1:s}' operator", numArgs,
              name);
    }

    for (int i = 0; i < numArgs; ++i) {
        if (!checkArg(&argPtr[i], op->tchk[i])) {
            error(errSyntaxError, getPos(), "Arg #{0:d} to '{1:s}' operator is wrong type ({2:s})",
                  i, name, argPtr[i].getTypeName());
            return false;
        }
    }

    (this->*op->func)(argPtr, numArgs);
    return true;
}

// A name of up to four bytes as one number that orders as strcmp orders the
// names; false for a longer name, which no operator has.
static bool packOpName(const char *name, uint32_t *key) {
    // Bytes go in from the top and zeros fill the rest: "Td" becomes 0x54640000 and "T*"
    // 0x542A0000. Of two names with the same start the shorter one therefore orders first, as in
    // strcmp. The cast to unsigned char keeps a byte from 0x80 up from being sign-extended over
    // the bytes before it.
    uint32_t k = 0;
    int i = 0;
    for (; i < 4 && name[i]; ++i) {
        k = (k << 8) | (unsigned char)name[i];
    }
    // A byte left over means more than four. An empty name passes with key 0; it is kept out of
    // the shift below because shifting a 32-bit value by 32 is undefined.
    if (name[i]) {
        return false;
    }
    *key = i == 0 ? 0 : k << (8 * (4 - i));
    return true;
}

const GfxOperator *Gfx::findOp(const char *name) {
    uint32_t key;
    if (!packOpName(name, &key)) {
        return nullptr;
    }
    // The packed names of opTab, in its order.  Every operator of every
    // content stream is looked up: comparing numbers saves a strcmp per
    // halving step.
    static const std::vector<uint32_t> keys = [] {
        std::vector<uint32_t> k(numOps, 0xffffffff);
        for (int i = 0; i < numOps; ++i) {
            packOpName(opTab[i].name, &k[i]);
        }
        return k;
    }();
    // The key sought can only lie strictly between lo and hi. -1 and numOps stand for places just
    // outside the table; mid always falls between the two, so they are not read. When hi - lo
    // reaches 1 no row is left and the name is unknown.
    int lo = -1, hi = numOps;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (keys[mid] == key) {
            return &opTab[mid];
        }
        if (keys[mid] > key) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return nullptr;
}

// argNone belongs to operators without operands. execOp's loop runs zero times for them, so that
// case is only there to refuse.
int Gfx::checkArg(Object *arg, TchkType type) {
    switch (type) {
        case argBool:
            return arg->isBoolean();
        case argInt:
            return arg->isInteger();
        case argNum:
            return arg->isNumber();
        case argString:
            return arg->isString();
        case argName:
            return arg->isName();
        case argArray:
            return arg->isArray();
        case argNameOrDict:
            return arg->isName() || arg->isDict();
        case argNumOrName:
            return arg->isNumber() || arg->isName();
        case argNone:
            return false;
    }
    return false;
}

//------------------------------------------------------------------------
// state stacks and resources
//------------------------------------------------------------------------

void Gfx::saveState() {
    // The device saves first, while state is still the one being saved. saveDepth counts the saves
    // over all nested state stacks of this interpreter, and opSave checks it against the limit.
    out->saveState(state);
    state = state->save();
    ++saveDepth;
}

void Gfx::restoreState() {
    // This has to be asked before restore(), which takes the level away. A Q without its q finds
    // no saves and must not lower saveDepth, or opSave would later let through more levels than
    // gfxMaxSaveDepth.
    if (state->hasSaves()) {
        --saveDepth;
    }
    state = state->restore();
    out->restoreState(state);
}

// A form, pattern, glyph or mask runs on a state stack of its own, with its
// own count of ignored saves, and pairs its marked content within itself:
// an EMC cannot close a section opened outside it, and sections it leaves
// open are closed when it ends.
GfxState *Gfx::saveStateStack() {
    // The copy starts with no saves of its own, so a surplus Q in a form cannot pop the states of
    // its caller. The result is the outer state, which the caller must hand back to
    // restoreStateStack. Setting markedContentFloor to the present stack length is what makes
    // opEndMarkedContent refuse sections opened outside.
    out->saveState(state);
    GfxState *oldState = state;
    state = state->copy(true);
    ++saveDepth;
    outerStacks.push_back({ignoredSaves, markedContentFloor});
    ignoredSaves = 0;
    markedContentFloor = markedContentStack->getLength();
    return oldState;
}

void Gfx::restoreStateStack(GfxState *oldState) {
    // The order matters. Sections are closed while the inner state is current, then the saves left
    // by unbalanced q operators go, then the copy itself. The device is told last, with the outer
    // state back in place, which answers the saveState sent by saveStateStack.
    closeMarkedContentDownTo(markedContentFloor);
    while (state->hasSaves()) {
        restoreState();
    }
    delete state;
    --saveDepth;
    state = oldState;
    if (!outerStacks.empty()) {
        ignoredSaves = outerStacks.back().ignoredSaves;
        markedContentFloor = outerStacks.back().markedContentFloor;
        outerStacks.pop_back();
    }
    out->restoreState(state);
}

// Sections still open are closed while the states they were drawn in are
// current: an ActualText span is laid out in its text's state.
void Gfx::endOfPage() {
    // Goes down to depth 0 without regard to markedContentFloor, since a page's end closes
    // everything that is open.
    closeMarkedContentDownTo(0);
    while (state->hasSaves()) {
        restoreState();
    }
}

// depth is the number of entries to keep. Nothing happens when the stack is already that short.
void Gfx::closeMarkedContentDownTo(int depth) {
    while (markedContentStack->getLength() > depth) {
        endMarkedContent();
    }
}

void Gfx::pushResources(Dict *resDict) {
    // drawTiles made the level of its tiles' resources over the current one.
    if (tileResources && !tileResourcesInUse && tileResources->getNext() == res) {
        // resDict is not looked at here, because the shared level was made from the same tile's
        // dictionary. The getNext test accepts it only directly above the current level, and a
        // form drawn inside the tile finds it in use and gets a level of its own.
        res = tileResources;
        tileResourcesInUse = true;
        return;
    }
    res = new GfxResources(xref, resDict, res);
}

// The shared tile level is unlinked but kept, because the next tile takes it again and drawTiles
// deletes it at the end. A level of another kind is deleted at once.
void Gfx::popResources() {
    GfxResources *resPtr = res->getNext();
    if (res == tileResources) {
        tileResourcesInUse = false;
    } else {
        delete res;
    }
    res = resPtr;
}

//------------------------------------------------------------------------
// graphics state: q, Q, cm and the line parameters
//------------------------------------------------------------------------

void Gfx::opSave(Object[], int) {
    // An unbalanced run of q must not pile up copies of the state.
    if (saveDepth >= gfxMaxSaveDepth) {
        // Reported once per interpreter. The q is counted instead of saved, so that opRestore can
        // pair the Q that belongs to it.
        if (!saveBoundReported) {
            error(errSyntaxError, getPos(), "Too many nested saves - ignoring 'q' past {0:d}",
                  gfxMaxSaveDepth);
            saveBoundReported = true;
        }
        ++ignoredSaves;
        return;
    }
    saveState();
}

void Gfx::opRestore(Object[], int) {
    // The ignored saves are the innermost ones, so they are matched first: after two ignored q the
    // next two Q do nothing and the third restores a state. saveStateStack starts a new count for
    // each form, so a Q inside it cannot use up one of the caller's.
    if (ignoredSaves > 0) {
        --ignoredSaves;
        return;
    }
    restoreState();
}

void Gfx::opConcat(Object args[], int) {
    // The device gets the new state together with the factor that was applied. fontChanged makes
    // the next show operator call updateFont again, since the size and slant of glyphs on the
    // device follow the CTM.
    state->concatCTM(args[0].getNumber(), args[1].getNumber(), args[2].getNumber(),
                     args[3].getNumber(), args[4].getNumber(), args[5].getNumber());
    out->updateCTM(state, args[0].getNumber(), args[1].getNumber(), args[2].getNumber(),
                   args[3].getNumber(), args[4].getNumber(), args[5].getNumber());
    fontChanged = true;
}

void Gfx::opSetDash(Object args[], int) {
    // Elements that are not numbers count as 0, and an empty array gives a null pointer with
    // length 0, a solid line. The buffer passes to the state, which is why it is not freed here.
    Array *a = args[0].getArray();
    int length = a->getLength();
    double *dash = nullptr;
    if (length > 0) {
        dash = (double *)gmallocn(length, sizeof(double));
        for (int i = 0; i < length; ++i) {
            Object obj;
            a->get(i, &obj, 0);
            dash[i] = obj.isNumber() ? obj.getNumber() : 0;
            obj.free();
        }
    }
    state->setLineDash(dash, length, args[1].getNumber());
    out->updateLineDash(state);
}

void Gfx::opSetFlat(Object args[], int) {
    // Cut to a whole number: 2.7 is stored as 2.
    state->setFlatness((double)dblToInt(args[0].getNumber()));
    out->updateFlatness(state);
}

// Line caps and joins are 0, 1 or 2 in PDF. Other values, such as 5 or -1, become 0, a butt cap or
// a miter join.
static int lineStyleIndex(int x) {
    return x >= 0 && x <= 2 ? x : 0;
}

void Gfx::opSetLineJoin(Object args[], int) {
    state->setLineJoin(lineStyleIndex(args[0].getInteger()));
    out->updateLineJoin(state);
}

void Gfx::opSetLineCap(Object args[], int) {
    state->setLineCap(lineStyleIndex(args[0].getInteger()));
    out->updateLineCap(state);
}

void Gfx::opSetMiterLimit(Object args[], int) {
    state->setMiterLimit(args[0].getNumber());
    out->updateMiterLimit(state);
}

void Gfx::opSetLineWidth(Object args[], int) {
    state->setLineWidth(args[0].getNumber());
    out->updateLineWidth(state);
}

void Gfx::opSetExtGState(Object args[], int) {
    const char *name = args[0].getName();
    Object obj1;
    if (!res->lookupGState(name, &obj1)) {
        obj1.free();
        return;
    }
    if (!obj1.isDict()) {
        error(errSyntaxError, getPos(), "ExtGState '{0:s}' is wrong type", name);
        obj1.free();
        return;
    }
    if (printCommands) {
        printf("  gfx state dict: ");
        obj1.print(stdout);
        printf("\n");
        fflush(stdout);
    }
    Dict *dict = obj1.getDict();
    // The keys are applied in this order, not in that of the dictionary. The soft mask comes last:
    // its group is drawn on the spot, in the state that the keys before it have set up.
    applyGStateLineKeys(dict);
    applyGStateFont(dict);
    applyGStateTransparency(dict);
    applyGStateTransfer(dict);
    applyGStateSoftMask(dict);
    obj1.free();
}

// LW, LC, LJ, ML, D, FL and RI, through the handlers of their operators.
void Gfx::applyGStateLineKeys(Dict *dict) {
    // The handlers read their operands without checking them, as execOp has normally done so. Each
    // lookup therefore tests for the type that opTab asks of the operator, and a wrong type leaves
    // the parameter as it was.
    Object obj;
    if (dict->lookup("LW", &obj, 0)->isNumber()) {
        opSetLineWidth(&obj, 1);
    }
    obj.free();
    if (dict->lookup("LC", &obj, 0)->isInteger()) {
        opSetLineCap(&obj, 1);
    }
    obj.free();
    if (dict->lookup("LJ", &obj, 0)->isInteger()) {
        opSetLineJoin(&obj, 1);
    }
    obj.free();
    if (dict->lookup("ML", &obj, 0)->isNumber()) {
        opSetMiterLimit(&obj, 1);
    }
    obj.free();
    // D holds the two operands of the d operator: [[3 2] 0] means the dash array [3 2] with phase
    // 0. They are fetched into neighbouring Objects because opSetDash reads args[0] and args[1].
    if (dict->lookup("D", &obj, 0)->isArray() && obj.getArray()->getLength() == 2) {
        Object dash[2];
        obj.getArray()->get(0, &dash[0], 0);
        obj.getArray()->get(1, &dash[1], 0);
        if (dash[0].isArray() && dash[1].isNumber()) {
            opSetDash(dash, 2);
        }
        dash[0].free();
        dash[1].free();
    }
    obj.free();
    if (dict->lookup("FL", &obj, 0)->isNumber()) {
        opSetFlat(&obj, 1);
    }
    obj.free();
    if (dict->lookup("RI", &obj, 0)->isName()) {
        opSetRenderingIntent(&obj, 1);
    }
    obj.free();
}

void Gfx::applyGStateFont(Dict *dict) {
    Object obj;
    // The font is read unfetched because it is looked up by reference; a direct font dictionary
    // leaves the current font alone. When the reference yields no font, doSetFont puts the default
    // font in its place.
    if (dict->lookup("Font", &obj, 0)->isArray() && obj.getArray()->getLength() == 2) {
        Object fontRef, size;
        obj.getArray()->getNF(0, &fontRef);
        obj.getArray()->get(1, &size, 0);
        if (fontRef.isRef() && size.isNumber()) {
            doSetFont(res->lookupFontByRef(fontRef.getRef()), size.getNumber());
        }
        fontRef.free();
        size.free();
    }
    obj.free();
}

// Brings an opacity to the nearer end of [0, 1]: 1.5 becomes 1 and -0.2 becomes 0.
static double clampUnit(double x) {
    return x < 0 ? 0 : x > 1 ? 1 : x;
}

// BM, ca, CA, op, OP, OPM and SA.
void Gfx::applyGStateTransparency(Dict *dict) {
    Object obj;
    if (!dict->lookup("BM", &obj, 0)->isNull()) {
        GfxBlendMode mode;
        if (GfxState::parseBlendMode(&obj, &mode)) {
            state->setBlendMode(mode);
            out->updateBlendMode(state);
        } else {
            error(errSyntaxError, getPos(), "Invalid blend mode in ExtGState");
        }
    }
    obj.free();
    if (dict->lookup("ca", &obj, 0)->isNumber()) {
        state->setFillOpacity(clampUnit(obj.getNumber()));
        out->updateFillOpacity(state);
    }
    obj.free();
    if (dict->lookup("CA", &obj, 0)->isNumber()) {
        state->setStrokeOpacity(clampUnit(obj.getNumber()));
        out->updateStrokeOpacity(state);
    }
    obj.free();

    Object op, opm;
    dict->lookup("op", &op, 0);
    dict->lookup("OP", &obj, 0);
    dict->lookup("OPM", &opm, 0);
    if (state->getIgnoreColorOps()) {
        if (op.isBoolean() || obj.isBoolean() || opm.isInteger()) {
            error(errSyntaxWarning, getPos(),
                  "Ignoring overprint setting in uncolored Type 3 char or tiling pattern");
        }
    } else {
        if (op.isBoolean()) {
            state->setFillOverprint(op.getBoolean());
            out->updateFillOverprint(state);
        }
        if (obj.isBoolean()) {
            state->setStrokeOverprint(obj.getBoolean());
            out->updateStrokeOverprint(state);
            // OP without op governs both: "/OP true" alone turns overprint on for strokes and
            // fills, while "/OP true /op false" turns it on for strokes and off for fills.
            if (!op.isBoolean()) {
                state->setFillOverprint(obj.getBoolean());
                out->updateFillOverprint(state);
            }
        }
        if (opm.isInteger()) {
            state->setOverprintMode(opm.getInteger());
            out->updateOverprintMode(state);
        }
    }
    op.free();
    obj.free();
    opm.free();

    if (dict->lookup("SA", &obj, 0)->isBoolean()) {
        state->setStrokeAdjust(obj.getBoolean());
        out->updateStrokeAdjust(state);
    }
    obj.free();
}

// TR2, or TR when TR2 is absent or null.
void Gfx::applyGStateTransfer(Dict *dict) {
    Object objNF, obj;
    if (dict->lookupNF("TR2", &objNF)->isNull()) {
        objNF.free();
        dict->lookupNF("TR", &objNF);
    }
    // obj tells the type of the entry, but objNF is kept beside it because transferFunction needs
    // the reference to find a function that was parsed before.
    objNF.fetch(xref, &obj, 0);
    if (obj.isNull()) {
        obj.free();
        objNF.free();
        return;
    }
    if (state->getIgnoreColorOps()) {
        error(errSyntaxWarning, getPos(),
              "Ignoring transfer function setting in uncolored Type 3 char or tiling pattern");
        obj.free();
        objNF.free();
        return;
    }
    // Four nulls mean that no transfer function applies, which is what Default and Identity ask
    // for. A single function goes into funcs[0] and leaves the other three null; an array of four
    // fills them all.
    Function *funcs[4] = {nullptr, nullptr, nullptr, nullptr};
    if (obj.isName("Default") || obj.isName("Identity")) {
        state->setTransfer(funcs);
        out->updateTransfer(state);
    } else if (obj.isArray() && obj.getArray()->getLength() == 4) {
        int ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            Object elem;
            obj.getArray()->getNF(i, &elem);
            ok = (funcs[i] = transferFunction(&elem)) != nullptr;
            elem.free();
        }
        // It is all four or none. When one element fails, nothing is set, and the functions
        // already obtained are released here because setTransfer has not taken them.
        if (ok) {
            state->setTransfer(funcs);
            out->updateTransfer(state);
        } else {
            for (Function *f : funcs) {
                releaseShared(f);
            }
        }
    } else if (obj.isName() || obj.isDict() || obj.isStream()) {
        if ((funcs[0] = transferFunction(&objNF))) {
            state->setTransfer(funcs);
            out->updateTransfer(state);
        }
    } else {
        error(errSyntaxError, getPos(), "Invalid transfer function in ExtGState");
    }
    obj.free();
    objNF.free();
}

// A transfer function from its unfetched entry; one given by reference is
// parsed once per page (a sampled one can hold millions of samples).
Function *Gfx::transferFunction(Object *entryNF) {
    // On a miss the cache gets a share of its own through shareShared, so the caller's result can
    // be released without taking the function from the cache. A direct entry has no key and is
    // parsed at each use. The two ones passed to parse demand one input and one output.
    Function *func = nullptr;
    if (entryNF->isRef() && parsedCache->find(GfxParsedCache::refKey(entryNF->getRef()), &func)) {
        return func;
    }
    Object obj;
    entryNF->fetch(xref, &obj, 0);
    func = Function::parse(&obj, 1, 1);
    obj.free();
    if (entryNF->isRef()) {
        parsedCache->add(GfxParsedCache::refKey(entryNF->getRef()), shareShared(func));
    }
    return func;
}

void Gfx::applyGStateSoftMask(Dict *dict) {
    Object obj;
    dict->lookup("SMask", &obj, 0);
    // No SMask entry leaves the current mask in force; the name None, below, removes it.
    if (obj.isNull()) {
        obj.free();
        return;
    }
    if (obj.isName("None")) {
        out->clearSoftMask(state);
        obj.free();
        return;
    }
    if (!obj.isDict()) {
        error(errSyntaxError, getPos(), "Invalid soft mask in ExtGState");
        obj.free();
        return;
    }
    Dict *mask = obj.getDict();
    Object s, tr, bc, g, gRef, group, k;
    int alpha = false;
    // Everything but Alpha is drawn as a luminosity mask, with an error first when the entry is
    // not Luminosity either.
    if (mask->lookup("S", &s, 0)->isName("Alpha")) {
        alpha = true;
    } else if (!s.isName("Luminosity")) {
        error(errSyntaxError, getPos(), "Missing S (subtype) entry in soft mask");
    }
    // Stays null when TR is absent, Default, Identity or unusable, and the mask is then made
    // without a transfer function. doSoftMask only borrows it; it is deleted below after the mask
    // has been set.
    Function *transferFunc = nullptr;
    mask->lookup("TR", &tr, 0);
    if (!tr.isNull() && !tr.isName("Default") && !tr.isName("Identity")) {
        if (!(transferFunc = Function::parse(&tr, 1, 1))) {
            error(errSyntaxError, getPos(), "Invalid transfer function in soft mask in ExtGState");
        }
    }
    mask->lookup("BC", &bc, 0);
    // G is looked up twice: fetched, to check that it is a stream with a Group dictionary, and
    // unfetched, because drawForm runs it by reference and the loop check compares that reference.
    mask->lookup("G", &g, 0);
    mask->lookupNF("G", &gRef);
    if (g.isStream() && g.getStream()->getDict()->lookup("Group", &group, 0)->isDict()) {
        int knockout = group.getDict()->lookup("K", &k, 0)->isBoolean() && k.getBoolean();
        doSoftMask(&g, &gRef, alpha, true, knockout, transferFunc, &bc);
    } else {
        error(errSyntaxError, getPos(), "Invalid soft mask in ExtGState - missing group");
    }
    delete transferFunc;
    k.free();
    group.free();
    gRef.free();
    g.free();
    bc.free();
    tr.free();
    s.free();
    obj.free();
}

void Gfx::doSoftMask(Object *str, Object *strRef, int alpha, int isolated, int knockout,
                     Function *transferFunc, Object *backdropColorObj) {
    // formDepth is shared with doForm, so forms inside masks and masks inside forms add up, and
    // the limit holds for the sum of both.
    if (formDepth > gfxMaxSoftMaskDepth) {
        return;
    }
    double bbox[4], m[6];
    Object resObj;
    if (!readFormDict(str->getStream()->getDict(), bbox, m, &resObj)) {
        return;
    }
    ++formDepth;
    drawForm(strRef, resObj.isDict() ? resObj.getDict() : nullptr, m, bbox, true, true, isolated,
             knockout, alpha, transferFunc, backdropColorObj);
    --formDepth;
    resObj.free();
}

// A name that is none of the three gives relative colorimetric, which PDF prescribes for intents
// that are not recognized.
static GfxRenderingIntent parseRenderingIntent(const char *name) {
    if (!strcmp(name, "AbsoluteColorimetric")) {
        return intentAbsoluteColorimetric;
    }
    if (!strcmp(name, "Saturation")) {
        return intentSaturation;
    }
    if (!strcmp(name, "Perceptual")) {
        return intentPerceptual;
    }
    return intentRelativeColorimetric;
}

void Gfx::opSetRenderingIntent(Object args[], int) {
    if (state->getIgnoreColorOps()) {
        error(errSyntaxWarning, getPos(),
              "Ignoring rendering intent setting in uncolored Type 3 char or tiling pattern");
        return;
    }
    state->setRenderingIntent(parseRenderingIntent(args[0].getName()));
    out->updateRenderingIntent(state);
}

//------------------------------------------------------------------------
// colour
//------------------------------------------------------------------------

// Reports and answers true inside an uncoloured glyph or pattern.
static int colorOpsIgnored(GfxState *state, FileOffset pos) {
    if (state->getIgnoreColorOps()) {
        error(errSyntaxWarning, pos,
              "Ignoring color setting in uncolored Type 3 char or tiling pattern");
        return true;
    }
    return false;
}

// Operands to components: numbers converted, anything else 0, the rest 0.
static void argsToColor(Object args[], int n, GfxColor *color) {
    // The callers pass an uninitialized GfxColor and hand the whole struct to the state, so
    // components without an operand must not be left undefined.
    memset(color, 0, sizeof(*color));
    for (int i = 0; i < n && i < gfxColorMaxComps; ++i) {
        if (args[i].isNumber()) {
            color->comps[i] = dblToCol(args[i].getNumber());
        }
    }
}

void Gfx::opSetFillGray(Object args[], int numArgs) {
    setDeviceColor(args, numArgs, colorSpaceDeviceGray, false);
}

void Gfx::opSetStrokeGray(Object args[], int numArgs) {
    setDeviceColor(args, numArgs, colorSpaceDeviceGray, true);
}

void Gfx::opSetFillCMYKColor(Object args[], int numArgs) {
    setDeviceColor(args, numArgs, colorSpaceDeviceCMYK, false);
}

void Gfx::opSetStrokeCMYKColor(Object args[], int numArgs) {
    setDeviceColor(args, numArgs, colorSpaceDeviceCMYK, true);
}

void Gfx::opSetFillRGBColor(Object args[], int numArgs) {
    setDeviceColor(args, numArgs, colorSpaceDeviceRGB, false);
}

void Gfx::opSetStrokeRGBColor(Object args[], int numArgs) {
    setDeviceColor(args, numArgs, colorSpaceDeviceRGB, true);
}

// g, rg, k and their stroke forms set space and colour in one step. An earlier pattern goes first,
// or painting would go on with it. The space must be in place before the colour, because the
// components are read in terms of it.
void Gfx::setDeviceColor(Object args[], int numArgs, GfxColorSpaceMode mode, int stroke) {
    if (colorOpsIgnored(state, getPos())) {
        return;
    }
    clearPattern(stroke);
    if (stroke) {
        state->setStrokeColorSpace(GfxColorSpace::create(mode));
        out->updateStrokeColorSpace(state);
    } else {
        state->setFillColorSpace(GfxColorSpace::create(mode));
        out->updateFillColorSpace(state);
    }
    GfxColor color;
    argsToColor(args, numArgs, &color);
    applyColor(&color, stroke);
}

void Gfx::applyColor(GfxColor *color, int stroke) {
    if (stroke) {
        state->setStrokeColor(color);
        out->updateStrokeColor(state);
    } else {
        state->setFillColor(color);
        out->updateFillColor(state);
    }
}

void Gfx::clearPattern(int stroke) {
    if (stroke) {
        state->setStrokePattern(nullptr);
    } else {
        state->setFillPattern(nullptr);
    }
}

void Gfx::opSetFillColorSpace(Object args[], int) {
    setColorSpace(args, false);
}

void Gfx::opSetStrokeColorSpace(Object args[], int) {
    setColorSpace(args, true);
}

// A new space starts with its own default colour, so that the components of the previous colour
// are not read in a space they were not meant for. cs is handed to the state without a copy and
// must not be deleted here.
void Gfx::setColorSpace(Object args[], int stroke) {
    if (state->getIgnoreColorOps()) {
        error(errSyntaxWarning, getPos(),
              "Ignoring color space setting in uncolored Type 3 char or tiling pattern");
        return;
    }
    clearPattern(stroke);
    GfxColorSpace *cs = lookupColorSpaceOnce(args[0].getName(), &args[0]);
    if (!cs) {
        error(errSyntaxError, getPos(),
              stroke ? "Bad color space (stroke)" : "Bad color space (fill)");
        return;
    }
    if (stroke) {
        state->setStrokeColorSpace(cs);
        out->updateStrokeColorSpace(state);
    } else {
        state->setFillColorSpace(cs);
        out->updateFillColorSpace(state);
    }
    GfxColor color;
    cs->getDefaultColor(&color);
    applyColor(&color, stroke);
}

// The colour space a cs or CS operand names; one given by reference is
// parsed once per page.
GfxColorSpace *Gfx::lookupColorSpaceOnce(const char *name, Object *operand) {
    Object ref;
    // The name is looked for in the resources first. When there is no such entry, the operand
    // itself is parsed, which is how "/DeviceRGB cs" works without a resource. The cache goes by
    // reference, so two names that point at the same object share one parsed space.
    res->lookupColorSpaceNF(name, &ref);
    GfxColorSpace *cs = nullptr;
    if (ref.isRef() && parsedCache->find(GfxParsedCache::refKey(ref.getRef()), &cs)) {
        ref.free();
        return cs;
    }
    Object obj;
    res->lookupColorSpace(name, &obj);
    cs = GfxColorSpace::parse(obj.isNull() ? operand : &obj, 0);
    obj.free();
    if (ref.isRef()) {
        parsedCache->add(GfxParsedCache::refKey(ref.getRef()), shareShared(cs));
    }
    ref.free();
    return cs;
}

void Gfx::opSetFillColor(Object args[], int numArgs) {
    setColor(args, numArgs, false);
}

void Gfx::opSetStrokeColor(Object args[], int numArgs) {
    setColor(args, numArgs, true);
}

void Gfx::setColor(Object args[], int numArgs, int stroke) {
    if (colorOpsIgnored(state, getPos())) {
        return;
    }
    // The count must match the current space: "0.2 0.4 0.6 sc" in a DeviceGray space is reported
    // and changes nothing. The check comes before clearPattern, so a refused operator leaves the
    // pattern alone as well.
    GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
    if (numArgs != cs->getNComps()) {
        error(errSyntaxError, getPos(),
              stroke ? "Incorrect number of arguments in 'SC' command"
                     : "Incorrect number of arguments in 'sc' command");
        return;
    }
    GfxColor color;
    argsToColor(args, numArgs, &color);
    clearPattern(stroke);
    applyColor(&color, stroke);
}

void Gfx::opSetFillColorN(Object args[], int numArgs) {
    setColorN(args, numArgs, false);
}

void Gfx::opSetStrokeColorN(Object args[], int numArgs) {
    setColorN(args, numArgs, true);
}

void Gfx::setColorN(Object args[], int numArgs, int stroke) {
    if (colorOpsIgnored(state, getPos())) {
        return;
    }
    const char *countMsg = stroke ? "Incorrect number of arguments in 'SCN' command"
                                  : "Incorrect number of arguments in 'scn' command";
    GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
    GfxColor color;
    // Outside a Pattern space scn works like sc. A name among the operands, which opTab allows
    // here, counts as a component of 0.
    if (cs->getMode() != colorSpacePattern) {
        if (numArgs != cs->getNComps()) {
            error(errSyntaxError, getPos(), countMsg);
            return;
        }
        argsToColor(args, numArgs, &color);
        clearPattern(stroke);
        applyColor(&color, stroke);
        return;
    }

    // The test for no operands must come first, because the name is looked for at numArgs - 1.
    if (numArgs == 0 || !args[numArgs - 1].isName()) {
        error(errSyntaxError, getPos(),
              stroke ? "Invalid arguments in 'SCN' command" : "Invalid arguments in 'scn' command");
        return;
    }
    // In "0.2 0.4 0.6 /P1 scn" the last operand names the pattern, and the three before it are a
    // colour in the underlying space, which must have exactly three components. Without an
    // underlying space only the name alone is accepted.
    if (numArgs > 1) {
        // An uncoloured pattern with the colour it paints in.
        GfxColorSpace *under = ((GfxPatternColorSpace *)cs)->getUnder();
        if (!under || numArgs - 1 != under->getNComps()) {
            error(errSyntaxError, getPos(), countMsg);
            return;
        }
        argsToColor(args, numArgs - 1, &color);
        applyColor(&color, stroke);
    }
    GfxPattern *pattern = res->lookupPattern(args[numArgs - 1].getName(), parsedCache);
    if (pattern) {
        if (stroke) {
            state->setStrokePattern(pattern);
        } else {
            state->setFillPattern(pattern);
        }
    }
}

//------------------------------------------------------------------------
// paths
//------------------------------------------------------------------------

void Gfx::opMoveTo(Object args[], int) {
    state->moveTo(args[0].getNumber(), args[1].getNumber());
}

void Gfx::opLineTo(Object args[], int) {
    // The operator is reported and skipped, and the path stays as it was. The curve operators and
    // h follow the same rule.
    if (!state->isCurPt()) {
        error(errSyntaxError, getPos(), "No current point in lineto");
        return;
    }
    state->lineTo(args[0].getNumber(), args[1].getNumber());
}

void Gfx::opCurveTo(Object args[], int) {
    if (!state->isCurPt()) {
        error(errSyntaxError, getPos(), "No current point in curveto");
        return;
    }
    state->curveTo(args[0].getNumber(), args[1].getNumber(), args[2].getNumber(),
                   args[3].getNumber(), args[4].getNumber(), args[5].getNumber());
}

void Gfx::opCurveTo1(Object args[], int) {
    if (!state->isCurPt()) {
        error(errSyntaxError, getPos(), "No current point in curveto1");
        return;
    }
    // The current point doubles as the first control point, so four operands are enough.
    state->curveTo(state->getCurX(), state->getCurY(), args[0].getNumber(), args[1].getNumber(),
                   args[2].getNumber(), args[3].getNumber());
}

void Gfx::opCurveTo2(Object args[], int) {
    if (!state->isCurPt()) {
        error(errSyntaxError, getPos(), "No current point in curveto2");
        return;
    }
    // The end point doubles as the second control point.
    double x3 = args[2].getNumber(), y3 = args[3].getNumber();
    state->curveTo(args[0].getNumber(), args[1].getNumber(), x3, y3, x3, y3);
}

void Gfx::opRectangle(Object args[], int) {
    double x = args[0].getNumber(), y = args[1].getNumber();
    double w = args[2].getNumber(), h = args[3].getNumber();
    // w and h may be negative: "100 100 -20 10 re" runs from x = 100 to x = 80. The rectangle
    // joins the path built so far, so several re operators can be painted or clipped to together.
    rectanglePath(x, y, x + w, y + h);
}

void Gfx::opClosePath(Object[], int) {
    if (!state->isCurPt()) {
        error(errSyntaxError, getPos(), "No current point in closepath");
        return;
    }
    state->closePath();
}

void Gfx::opEndPath(Object[], int) {
    doEndPath();
}

void Gfx::opStroke(Object[], int) {
    // The arguments are close, fill, stroke and even-odd, in this order, here and in the painting
    // handlers that follow.
    paintPath(false, false, true, false);
}

void Gfx::opCloseStroke(Object[], int) {
    paintPath(true, false, true, false);
}

void Gfx::opFill(Object[], int) {
    paintPath(false, true, false, false);
}

void Gfx::opEOFill(Object[], int) {
    paintPath(false, true, false, true);
}

void Gfx::opFillStroke(Object[], int) {
    paintPath(false, true, true, false);
}

void Gfx::opCloseFillStroke(Object[], int) {
    paintPath(true, true, true, false);
}

void Gfx::opEOFillStroke(Object[], int) {
    paintPath(false, true, true, true);
}

void Gfx::opCloseEOFillStroke(Object[], int) {
    paintPath(true, true, true, true);
}

static int isPatternSpace(GfxColorSpace *cs) {
    return cs && cs->getMode() == colorSpacePattern;
}

void Gfx::paintPath(int close, int fill, int stroke, int eo) {
    // An empty path keeps a pending clip for the next one.
    if (!state->isCurPt()) {
        return;
    }
    // There can be a current point without anything to paint. The path is then still ended, and a
    // pending clip still applied, by doEndPath.
    if (state->isPath()) {
        if (close) {
            state->closePath();
        }
        // Hidden content skips just the painting. The path is still ended and a W still clips,
        // since visible content that comes later in the same state depends on that clip.
        if (ocVisible) {
            int fillPattern = isPatternSpace(state->getFillColorSpace());
            int strokePattern = isPatternSpace(state->getStrokeColorSpace());
            // One call serves fill and stroke only when neither uses a pattern. Otherwise the fill
            // goes first and the stroke second, so that the stroke lies on top.
            if (fill && stroke && !fillPattern && !strokePattern) {
                out->fillStroke(state, eo);
            } else {
                if (fill) {
                    if (fillPattern) {
                        doPatternFill(eo);
                    } else if (eo) {
                        out->eoFill(state);
                    } else {
                        out->fill(state);
                    }
                }
                if (stroke) {
                    if (strokePattern) {
                        doPatternStroke();
                    } else {
                        out->stroke(state);
                    }
                }
            }
        }
    }
    doEndPath();
}

void Gfx::opClip(Object[], int) {
    // W only marks the path. doEndPath clips after the painting operator has drawn, so in "0 0 50
    // 50 re W f" the rectangle is filled under the old clip and the new one holds from the next
    // operator on.
    pendingClip = clipNormal;
}

void Gfx::opEOClip(Object[], int) {
    pendingClip = clipEO;
}

void Gfx::doEndPath() {
    // Clipping needs the path, so the path is cleared after it. pendingClip is reset even when the
    // path was empty, or the W would take hold of some later path.
    if (pendingClip != clipNone) {
        if (!state->isCurPt()) {
            error(errSyntaxError, getPos(), "Empty path in clip");
        } else {
            clipToPath(pendingClip == clipEO);
        }
    }
    pendingClip = clipNone;
    state->clearPath();
}

// state->clip() is the same for both rules; only the device call tells them apart.
void Gfx::clipToPath(int eo) {
    state->clip();
    if (eo) {
        out->eoClip(state);
    } else {
        out->clip(state);
    }
}

void Gfx::opShFill(Object args[], int) {
    if (state->getIgnoreColorOps()) {
        error(errSyntaxWarning, getPos(),
              "Ignoring shaded fill in uncolored Type 3 char or tiling pattern");
        return;
    }
    if (!out->needNonText() || !ocVisible) {
        return;
    }
    GfxShading *shading = res->lookupShading(args[0].getName());
    if (!shading) {
        return;
    }
    // sh clips to the box of the shading and changes the fill space, so it works on a state of its
    // own that is dropped afterwards. The colour space is copied because the state takes over the
    // one it is given, while the shading keeps its own until it is deleted.
    GfxState *savedState = saveStateStack();
    clipToShadingBBox(shading);
    state->setFillColorSpace(shading->getColorSpace()->copy());
    out->updateFillColorSpace(state);
    doShFill(shading);
    restoreStateStack(savedState);
    delete shading;
}

void Gfx::doPatternFill(int eoFill) {
    doPattern(state->getFillPattern(), false, eoFill, false);
}

void Gfx::doPatternStroke() {
    doPattern(state->getStrokePattern(), true, false, false);
}

void Gfx::doPatternText(int stroke) {
    doPattern(stroke ? state->getStrokePattern() : state->getFillPattern(), stroke, false, true);
}

void Gfx::doPattern(GfxPattern *pattern, int stroke, int eoFill, int text) {
    // A null pattern is possible: a Pattern space has been chosen but no scn has named a pattern
    // yet. Nothing is painted then.
    if (!out->needNonText() || !pattern) {
        return;
    }
    switch (pattern->getType()) {
        case 1:
            doTilingPatternFill((GfxTilingPattern *)pattern, stroke, eoFill, text);
            break;
        case 2:
            // For text the stroke flag is dropped, because finishTextRender has already clipped to
            // the glyph outlines and no stroked path is left to clip to. A tiling pattern keeps
            // the flag, since it also decides whether an uncoloured tile takes the stroke or the
            // fill colour.
            doShadingPatternFill((GfxShadingPattern *)pattern, text ? false : stroke, eoFill, text);
            break;
        default:
            error(errSyntaxError, getPos(), "Unknown pattern type ({0:d}) in fill",
                  pattern->getType());
            break;
    }
}

//------------------------------------------------------------------------
// pattern fills
//------------------------------------------------------------------------

// out = first, then next: the point transform of first followed by next's.
static void concatMatrices(const double *first, const double *next, double *out) {
    // Built in r so that out may be the same array as first or next. Example: first scales by 2
    // and next moves by (10, 0); then r[0] = 2 and r[4] = 10, and x = 3 goes to 3 * 2 + 10 = 16.
    double r[6];
    r[0] = first[0] * next[0] + first[1] * next[2];
    r[1] = first[0] * next[1] + first[1] * next[3];
    r[2] = first[2] * next[0] + first[3] * next[2];
    r[3] = first[2] * next[1] + first[3] * next[3];
    r[4] = first[4] * next[0] + first[5] * next[2] + next[4];
    r[5] = first[4] * next[1] + first[5] * next[3] + next[5];
    for (int i = 0; i < 6; ++i) {
        out[i] = r[i];
    }
}

// A determinant this small, or one that is not a number, cannot be inverted
// usefully.
static int isSingular(const double *m) {
    // The comparison is negated because any comparison with NaN is false, and NaN has to count as
    // singular. A scale of 1e-6 both ways gives a determinant of 1e-12 and is refused too.
    return !(fabs(m[0] * m[3] - m[1] * m[2]) > 1e-10);
}

// p takes pattern coordinates to device space by way of baseMatrix and not the CTM, so cm
// operators in the content do not shift a pattern. Inside a form baseMatrix is the matrix of that
// form.
void Gfx::patternSpace(double *patMatrix, double *p) {
    concatMatrices(patMatrix, baseMatrix, p);
}

// The box is given in the shading's own coordinates, so the CTM must already lead from there when
// this is called. Without a box the clip stays as it is.
void Gfx::clipToShadingBBox(GfxShading *shading) {
    if (!shading->getHasBBox()) {
        return;
    }
    double xMin, yMin, xMax, yMax;
    shading->getBBox(&xMin, &yMin, &xMax, &yMax);
    rectanglePath(xMin, yMin, xMax, yMax);
    state->clip();
    out->clip(state);
    state->clearPath();
}

// Turns the area to paint into a clip, works out which tiles touch it and has them drawn by the
// device or by drawTiles. Each return after saveStateStack has to pass through restoreStateStack,
// or the device's saves would no longer pair.
void Gfx::doTilingPatternFill(GfxTilingPattern *tPat, int stroke, int eoFill, int text) {
    double p[6];
    patternSpace(tPat->getMatrix(), p);
    if (isSingular(state->getCTM()) || isSingular(p)) {
        error(errSyntaxError, getPos(), "Singular matrix in tiling pattern fill");
        return;
    }

    GfxState *savedState = saveStateStack();
    // The tile starts without the caller's patterns and overprint settings; content that paints
    // before it sets a colour would otherwise use the very pattern being drawn.
    state->setFillPattern(nullptr);
    state->setStrokePattern(nullptr);
    state->setFillOverprint(false);
    state->setStrokeOverprint(false);
    state->setOverprintMode(0);
    setTilingPatternColors(tPat, stroke);

    // The clip of a stroke is made from the current line width and dash, so these must not be
    // reset before it. Fills and text do not need them, and the tile then starts with width 0 and
    // no dash. For text the clip to the glyphs is already in place.
    if (stroke && !text) {
        state->clipToStrokePath();
        out->clipToStrokePath(state);
    } else {
        state->setLineWidth(0);
        out->updateLineWidth(state);
        state->setLineDash(nullptr, 0, 0);
        out->updateLineDash(state);
        if (!text) {
            clipToPath(eoFill);
        }
    }
    state->clearPath();

    double cxMin, cyMin, cxMax, cyMax;
    state->getClipBBox(&cxMin, &cyMin, &cxMax, &cyMax);
    if (cxMin > cxMax || cyMin > cyMax) {
        restoreStateStack(savedState);
        return;
    }

    // The clip box in pattern space.
    double ip[6];
    OutputDev::invertMatrix(p, ip);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // Bit 0 of i chooses the x and bit 1 the y of a corner, so the loop visits the four corners of
    // the clip box. All four are needed because a rotated or skewed pattern can have its extremes
    // at any of them. The first corner sets the bounds and the others widen them.
    for (int i = 0; i < 4; ++i) {
        double dx = i & 1 ? cxMax : cxMin, dy = i & 2 ? cyMax : cyMin;
        double x = ip[0] * dx + ip[2] * dy + ip[4], y = ip[1] * dx + ip[3] * dy + ip[5];
        xMin = i == 0 ? x : fmin(xMin, x);
        xMax = i == 0 ? x : fmax(xMax, x);
        yMin = i == 0 ? y : fmin(yMin, y);
        yMax = i == 0 ? y : fmax(yMax, y);
    }
    double *b = tPat->getBBox();
    // The corners of BBox may come in either order, while tileRange relies on the lower bound
    // coming first.
    double bbox[4] = {fmin(b[0], b[2]), fmin(b[1], b[3]), fmax(b[0], b[2]), fmax(b[1], b[3])};

    double xStep = tPat->getXStep(), yStep = tPat->getYStep();
    if (xStep == 0 || yStep == 0) {
        error(errSyntaxError, getPos(), "Zero x or y step in tiling pattern fill");
        restoreStateStack(savedState);
        return;
    }
    int xFirst, xEnd, yFirst, yEnd;
    if (!tileRange(xStep, bbox[0], bbox[2], xMin, xMax, &xFirst, &xEnd) ||
        !tileRange(yStep, bbox[1], bbox[3], yMin, yMax, &yFirst, &yEnd)) {
        error(errSyntaxError, getPos(), "Tile positions out of range in tiling pattern fill");
        restoreStateStack(savedState);
        return;
    }
    // Multiplied as doubles, since the product of two valid counts can pass the int range. An
    // empty range counts as 0; two of them would otherwise multiply to a positive number.
    double nTiles =
        (double)(xEnd > xFirst ? xEnd - xFirst : 0) * (double)(yEnd > yFirst ? yEnd - yFirst : 0);
    if (nTiles > gfxMaxTilesPerFill) {
        error(errSyntaxError, getPos(), "Too many tiles in tiling pattern fill");
        restoreStateStack(savedState);
        return;
    }

    // The tile matrix: concatenated to the CTM, it gives pattern space.
    double ictm[6], m[6];
    OutputDev::invertMatrix(state->getCTM(), ictm);
    concatMatrices(p, ictm, m);
    Object *resObj = tPat->getResDict();
    Dict *resDict = resObj->isDict() ? resObj->getDict() : nullptr;

    // The device paints the tiles itself only if it offers to and the pattern uses no blend mode.
    // Otherwise each tile is run here as a form.
    if (out->useTilingPatternFill() && !tPat->usesBlendMode(xref)) {
        out->tilingPatternFill(state, this, tPat->getContentStreamRef(), tPat->getPaintType(),
                               tPat->getTilingType(), resDict, m, bbox, xFirst, yFirst, xEnd, yEnd,
                               xStep, yStep);
    } else {
        drawTiles(tPat, resDict, m, bbox, xFirst, yFirst, xEnd, yEnd);
    }
    restoreStateStack(savedState);
}

// An uncoloured pattern (paint type 2) is painted in the colour that scn gave, read in the
// underlying space. It is set for fills and strokes alike, so that both kinds of painting inside
// the tile look the same, and colour operators are ignored from then on. Other patterns start from
// the default colour of DeviceGray and set their own colours.
void Gfx::setTilingPatternColors(GfxTilingPattern *tPat, int stroke) {
    GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
    GfxColorSpace *under = nullptr;
    if (tPat->getPaintType() == 2 && cs && cs->getMode() == colorSpacePattern) {
        under = ((GfxPatternColorSpace *)cs)->getUnder();
    }
    if (under) {
        // Both copies before either space is replaced: the first
        // replacement deletes the space under belongs to.
        GfxColorSpace *fillCS = under->copy();
        GfxColorSpace *strokeCS = under->copy();
        state->setFillColorSpace(fillCS);
        out->updateFillColorSpace(state);
        state->setStrokeColorSpace(strokeCS);
        out->updateStrokeColorSpace(state);
        if (stroke) {
            state->setFillColor(state->getStrokeColor());
        } else {
            state->setStrokeColor(state->getFillColor());
        }
    } else {
        GfxColor color;
        state->setFillColorSpace(GfxColorSpace::create(colorSpaceDeviceGray));
        out->updateFillColorSpace(state);
        state->getFillColorSpace()->getDefaultColor(&color);
        state->setFillColor(&color);
        state->setStrokeColorSpace(GfxColorSpace::create(colorSpaceDeviceGray));
        out->updateStrokeColorSpace(state);
        state->getStrokeColorSpace()->getDefaultColor(&color);
        state->setStrokeColor(&color);
    }
    out->updateFillColor(state);
    out->updateStrokeColor(state);
    if (under) {
        state->setIgnoreColorOps(true);
    }
}

// Tile i covers i * step + b0 to i * step + b1; first is the lowest i that touches [lo, hi], and
// end is one past the highest. With step 10, box 0 to 10 and lo, hi = 25, 47: ceil(1.5) = 2 and
// floor(4.7) + 1 = 5, so tiles 2, 3 and 4. With step -10 the ends change places: ceil(-4.7) = -4
// and floor(-1.5) + 1 = -1, so tiles -4, -3 and -2. step must not be 0.
int Gfx::tileRange(double step, double b0, double b1, double lo, double hi, int *first, int *end) {
    double f, e;
    if (step > 0) {
        f = ceil((lo - b1) / step);
        e = floor((hi - b0) / step) + 1;
    } else {
        f = ceil((hi - b0) / step);
        e = floor((lo - b1) / step) + 1;
    }
    // Also false for NaN.
    if (!(fabs(f) <= gfxMaxTileIndex && fabs(e) <= gfxMaxTileIndex)) {
        // Refused while the values are still doubles, because converting one that lies outside the
        // int range is undefined.
        return false;
    }
    *first = (int)f;
    *end = (int)e;
    return true;
}

void Gfx::drawTiles(GfxTilingPattern *tPat, Dict *resDict, double *m, double *bbox, int xFirst,
                    int yFirst, int xEnd, int yEnd) {
    // Every tile would meet the nesting limit on its own: one report will do.
    if (nestingDepth >= gfxMaxContentNesting) {
        error(errSyntaxError, getPos(), "Content streams nested too deeply");
        return;
    }
    double xStep = tPat->getXStep(), yStep = tPat->getYStep();
    // A tile may fill with another pattern: the outer fill's resources come
    // back when the inner one ends.
    GfxResources *outerTileResources = tileResources;
    int outerInUse = tileResourcesInUse;
    // One resource level serves all tiles of this fill: the pushResources in each drawForm takes
    // it up and popResources lays it down again, so it is not built anew for each tile.
    tileResources = new GfxResources(xref, resDict, res);
    tileResourcesInUse = false;
    int counter = 0;
    for (int yi = yFirst; yi < yEnd; ++yi) {
        for (int xi = xFirst; xi < xEnd; ++xi) {
            // A spent page budget would make every further tile a no-op.
            if (workBudgetSpent || shadingAbortCheck(&counter, 100)) {
                // Moving yi to the end stops the outer loop along with the inner one.
                yi = yEnd;
                break;
            }
            // Tile (2, 1) with steps 20 and 30 is shifted by (40, 30) in pattern space. Carried
            // through m, the shift changes just the last two entries of the matrix; the other four
            // are the same for each tile.
            double tx = xi * xStep, ty = yi * yStep;
            double tileMatrix[6] = {
                m[0], m[1], m[2], m[3], m[0] * tx + m[2] * ty + m[4], m[1] * tx + m[3] * ty + m[5]};
            drawForm(tPat->getContentStreamRef(), resDict, tileMatrix, bbox, false, false, false,
                     false, false, nullptr, nullptr);
        }
    }
    delete tileResources;
    tileResources = outerTileResources;
    tileResourcesInUse = outerInUse;
}

void Gfx::doShadingPatternFill(GfxShadingPattern *sPat, int stroke, int eoFill, int text) {
    GfxShading *shading = sPat->getShading();
    GfxState *savedState = saveStateStack();

    if (stroke) {
        state->clipToStrokePath();
        out->clipToStrokePath(state);
        // The shading is painted as a fill, so the overprint setting for strokes has to take the
        // place of the one for fills.
        state->setFillOverprint(state->getStrokeOverprint());
        out->updateFillOverprint(state);
    } else if (!text) {
        clipToPath(eoFill);
    }
    state->clearPath();

    if (isSingular(state->getCTM())) {
        error(errSyntaxError, getPos(), "Singular matrix in shading pattern fill");
        restoreStateStack(savedState);
        return;
    }
    double p[6], ictm[6], m[6];
    patternSpace(sPat->getMatrix(), p);
    OutputDev::invertMatrix(state->getCTM(), ictm);
    concatMatrices(p, ictm, m);
    // From here on user space is pattern space, in which the shading's box, the background
    // rectangle and the shading itself are given. The clip to the painted path was made before
    // this change.
    state->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
    out->updateCTM(state, m[0], m[1], m[2], m[3], m[4], m[5]);

    clipToShadingBBox(shading);
    state->setFillColorSpace(shading->getColorSpace()->copy());
    out->updateFillColorSpace(state);

    // The background goes in before the shading, which then paints over it, and it covers the
    // bounds of the current clip, asked for in the new user space. The sh operator has no such
    // step.
    if (shading->getHasBackground()) {
        state->setFillColor(shading->getBackground());
        out->updateFillColor(state);
        double xMin, yMin, xMax, yMax;
        state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
        rectanglePath(xMin, yMin, xMax, yMax);
        out->fill(state);
        state->clearPath();
    }

    doShFill(shading);
    restoreStateStack(savedState);
}

//------------------------------------------------------------------------
// text objects and text state
//------------------------------------------------------------------------

void Gfx::opBeginText(Object[], int) {
    // The text matrix returns to identity and the line start to the origin, so nothing carries
    // over from the last text object. fontChanged has the next show operator announce the font
    // again, since glyph shapes follow the text matrix.
    state->setTextMat(1, 0, 0, 1, 0, 0);
    state->textMoveTo(0, 0);
    out->updateTextMat(state);
    out->updateTextPos(state);
    fontChanged = true;
    textClipPending = false;
}

void Gfx::opEndText(Object[], int) {
    // The outlines of strings shown in modes 4 to 7 have been gathered since BT and become the
    // clip here in one step. Clipping at each show operator would cut every string with the one
    // before it.
    if (textClipPending) {
        out->clipToSavedClipPath(state);
        textClipPending = false;
    }
    out->endTextObject(state);
}

void Gfx::opSetCharSpacing(Object args[], int) {
    state->setCharSpace(args[0].getNumber());
    out->updateCharSpace(state);
}

void Gfx::opSetWordSpacing(Object args[], int) {
    state->setWordSpace(args[0].getNumber());
    out->updateWordSpace(state);
}

void Gfx::opSetHorizScaling(Object args[], int) {
    // The operand is a percentage: 150 is stored as 1.5.
    state->setHorizScaling(args[0].getNumber() * 0.01);
    out->updateHorizScaling(state);
    fontChanged = true;
}

void Gfx::opSetTextLeading(Object args[], int) {
    // Read again by moveToNextLine; the device is not told.
    state->setLeading(args[0].getNumber());
}

void Gfx::opSetTextRise(Object args[], int) {
    state->setRise(args[0].getNumber());
    out->updateRise(state);
}

void Gfx::opSetTextRender(Object args[], int) {
    // Stored as given; every use takes the low three bits.
    int mode = args[0].getInteger();
    if (mode < 0 || mode > 7) {
        error(errSyntaxWarning, getPos(), "Text render mode {0:d} out of range, using {1:d}", mode,
              mode & 7);
    }
    state->setRender(mode);
    out->updateRender(state);
}

void Gfx::opSetFont(Object args[], int) {
    const char *name = args[0].getName();
    GfxFont *font = res->lookupFont(name);
    // insert() says whether the name is new, so an unknown tag used a thousand times is reported
    // once. doSetFont then falls back on the default font.
    if (!font && unknownFontNames.insert(name).second) {
        fontReports.report(errSyntaxError, -1, "Unknown font tag '{0:s}'", name);
    }
    doSetFont(font, args[1].getNumber());
}

void Gfx::doSetFont(GfxFont *font, double size) {
    if (!font) {
        // Made when first needed and kept until the destructor, since saved states may go on
        // pointing at it. The device is not told of the new font here: fontChanged leaves that to
        // beginShowOp, so several changes in a row cost one updateFont.
        if (!defaultFont) {
            defaultFont = GfxFont::makeDefaultFont(xref);
        }
        font = defaultFont;
    }
    if (printCommands && font) {
        GString *name = font->getBaseFontName();
        printf("  font: tag=%s name='%s' %g\n", font->getTag() ? font->getTag()->getChars() : "",
               name ? name->getChars() : "???", size);
        fflush(stdout);
    }
    state->setFont(font, size);
    fontChanged = true;
}

void Gfx::opTextMove(Object args[], int) {
    // The move starts from the beginning of the current line, not from the end of the text shown
    // last: "0 -14 Td" goes to 14 units below where the line began.
    state->textMoveTo(state->getLineX() + args[0].getNumber(),
                      state->getLineY() + args[1].getNumber());
    out->updateTextPos(state);
}

void Gfx::opTextMoveSet(Object args[], int numArgs) {
    // "0 -14 TD" stores a leading of 14, so a T* after it moves down by the same distance.
    state->setLeading(-args[1].getNumber());
    opTextMove(args, numArgs);
}

void Gfx::opSetTextMatrix(Object args[], int) {
    state->setTextMat(args[0].getNumber(), args[1].getNumber(), args[2].getNumber(),
                      args[3].getNumber(), args[4].getNumber(), args[5].getNumber());
    state->textMoveTo(0, 0);
    out->updateTextMat(state);
    out->updateTextPos(state);
    fontChanged = true;
}

void Gfx::moveToNextLine() {
    state->textMoveTo(state->getLineX(), state->getLineY() - state->getLeading());
}

void Gfx::opTextNextLine(Object[], int) {
    moveToNextLine();
    out->updateTextPos(state);
}

void Gfx::opSetCharWidth(Object args[], int) {
    out->type3D0(state, args[0].getNumber(), args[1].getNumber());
}

void Gfx::opSetCacheDevice(Object args[], int) {
    // A glyph description with d1 gives only a shape, so colour operators after it are ignored and
    // it is painted in the colour of the text. The flag is part of the glyph's own state and ends
    // with it in doShowType3Text.
    state->setIgnoreColorOps(true);
    out->type3D1(state, args[0].getNumber(), args[1].getNumber(), args[2].getNumber(),
                 args[3].getNumber(), args[4].getNumber(), args[5].getNumber());
}

void Gfx::doIncCharCount(GString *s) {
    if (out->needCharCount()) {
        out->incCharCount(s->getLength());
    }
}

//------------------------------------------------------------------------
// text showing
//------------------------------------------------------------------------

int Gfx::beginShowOp(const char *noFontMsg) {
    // The common start of the show operators. The callers ask before they change spacing or
    // position, so a show without a font leaves the state untouched. Changes of font, matrix and
    // scaling made since the last show reach the device here in one call.
    if (!state->getFont()) {
        error(errSyntaxError, getPos(), noFontMsg);
        return false;
    }
    if (fontChanged) {
        out->updateFont(state);
        fontChanged = false;
    }
    return true;
}

void Gfx::showOneString(GString *s) {
    if (!ocVisible) {
        doIncCharCount(s);
        return;
    }
    out->beginStringOp(state);
    doShowText(s);
    out->endStringOp(state);
}

void Gfx::opShowText(Object args[], int) {
    if (beginShowOp("No font in show")) {
        showOneString(args[0].getString());
    }
}

void Gfx::opMoveShowText(Object args[], int) {
    if (!beginShowOp("No font in move/show")) {
        return;
    }
    moveToNextLine();
    out->updateTextPos(state);
    showOneString(args[0].getString());
}

void Gfx::opMoveSetShowText(Object args[], int) {
    if (!beginShowOp("No font in move/set/show")) {
        return;
    }
    // The operands come as word spacing, character spacing and string. The state gets all changes
    // before the device is told of the first, so that each update call sees them together.
    state->setWordSpace(args[0].getNumber());
    state->setCharSpace(args[1].getNumber());
    moveToNextLine();
    out->updateWordSpace(state);
    out->updateCharSpace(state);
    out->updateTextPos(state);
    showOneString(args[2].getString());
}

void Gfx::opShowSpaceText(Object args[], int) {
    if (!beginShowOp("No font in show/space")) {
        return;
    }
    Array *a = args[0].getArray();
    Object obj;
    if (!ocVisible) {
        for (int i = 0; i < a->getLength(); ++i) {
            if (a->get(i, &obj, 0)->isString()) {
                doIncCharCount(obj.getString());
            }
            obj.free();
        }
        return;
    }
    out->beginStringOp(state);
    int wMode = state->getFont()->getWMode();
    for (int i = 0; i < a->getLength(); ++i) {
        a->get(i, &obj, 0);
        if (obj.isNumber()) {
            // The number is in thousandths of the font size and is subtracted: 250 at size 12
            // moves back by 0.25 * 12 = 3 units. In vertical writing the shift goes along y and
            // the horizontal scaling does not apply.
            double shift = -obj.getNumber() * 0.001 * state->getFontSize();
            if (wMode) {
                state->textShift(0, shift);
            } else {
                state->textShift(shift * state->getHorizScaling(), 0);
            }
            out->updateTextShift(state, obj.getNumber());
        } else if (obj.isString()) {
            doShowText(obj.getString());
        } else {
            error(errSyntaxError, getPos(), "Element of show/space array must be number or string");
        }
        obj.free();
    }
    out->endStringOp(state);
}

// The advance of a character before the text matrix, with character and
// word spacing: word spacing only for the one-byte code 32, whatever the
// font.  dx, dy come in as the font's advance for size 1.
void Gfx::charAdvance(int wMode, const char *s, int n, double *dx, double *dy) {
    // With size 10, a width of 0.5, character spacing 1 and scaling 0.5 the horizontal advance is
    // (0.5 * 10 + 1) * 0.5 = 3. In vertical writing the spacing goes to dy and the scaling is left
    // out. The results replace the values passed in dx and dy.
    double fs = state->getFontSize();
    double spacing = state->getCharSpace();
    if (n == 1 && *s == ' ') {
        spacing += state->getWordSpace();
    }
    if (wMode) {
        *dx = *dx * fs;
        *dy = *dy * fs + spacing;
    } else {
        *dx = (*dx * fs + spacing) * state->getHorizScaling();
        *dy = *dy * fs;
    }
}

void Gfx::doShowText(GString *s) {
    GfxFont *font = state->getFont();
    if (font->isDropped()) {
        doIncCharCount(s);
        return;
    }
    // A device takes text either character by character, with drawChar between beginString and
    // endString, or as a whole string with drawString. Type 3 glyphs are run as content streams
    // when the device asks for that.
    int useDrawChar = out->useDrawChar();
    if (useDrawChar) {
        out->beginString(state, s);
    }

    int fillPattern = isPatternSpace(state->getFillColorSpace());
    int strokePattern = isPatternSpace(state->getStrokeColorSpace());
    int fill = false, stroke = false, makePath = false;
    // Modes 0 to 2 paint directly when the colour is plain. For a pattern, makePath has the device
    // collect the outlines instead, and finishTextRender paints through them. In mode 2 one
    // pattern is enough to send both fill and stroke that way. Mode 3 draws nothing, and 4 to 7
    // need the outlines for the clip.
    switch (state->getRender() & 7) {
        case 0:
            fill = !fillPattern;
            makePath = fillPattern;
            break;
        case 1:
            stroke = !strokePattern;
            makePath = strokePattern;
            break;
        case 2:
            fill = stroke = !fillPattern && !strokePattern;
            makePath = fillPattern || strokePattern;
            break;
        case 3:
            break;
        default:
            makePath = true;
            break;
    }

    double riseX, riseY;
    state->textTransformDelta(0, state->getRise(), &riseX, &riseY);
    // Taken before the string is shown, because showing moves the current point and
    // finishTextRender needs both ends of the string.
    double startX = state->getCurX(), startY = state->getCurY();

    if (font->getType() == gfxFontType3 && out->interpretType3Chars()) {
        doShowType3Text(s, riseX, riseY);
    } else if (useDrawChar) {
        int wMode = font->getWMode();
        char *p = s->getChars();
        int len = s->getLength();
        while (len > 0) {
            CharCode code;
            Unicode u[8];
            int uLen;
            double dx, dy, ox, oy;
            int n = font->getNextChar(p, len, &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
            // A length below 1 would keep the loop from advancing and one above len would run past
            // the string. In both cases the rest of the string is taken as one character.
            if (n < 1 || n > len) {
                n = len < 1 ? 1 : len;
            }
            charAdvance(wMode, p, n, &dx, &dy);
            double fs = state->getFontSize();
            double tdx, tdy, tox, toy;
            state->textTransformDelta(dx, dy, &tdx, &tdy);
            state->textTransformDelta(ox * fs, oy * fs, &tox, &toy);
            // The rise is added to the position the device gets but not to the state's own
            // position, so it does not build up from character to character.
            out->drawChar(state, state->getCurX() + riseX, state->getCurY() + riseY, tdx, tdy, tox,
                          toy, code, n, u, uLen, fill, stroke, makePath);
            state->shift(tdx, tdy);
            p += n;
            len -= n;
        }
    } else {
        doShowTextString(s, fill, stroke, makePath);
    }

    if (useDrawChar) {
        out->endString(state);
    }
    if (makePath) {
        finishTextRender(startX, startY, riseX, riseY);
    }
    // Text counts ten for each byte towards the abort check in go: a string of 11 bytes takes
    // opCounter past 100, and the callback is asked at the next object.
    opCounter += 10 * s->getLength();
}

// The device draws the whole string in one call, so the advances are summed in font units and
// scaled once, with the result that charAdvance would give character by character. "a b" has three
// characters and one space, so its spacing is three times the character spacing plus once the word
// spacing. The position moves after drawString, which needs the start of the string.
void Gfx::doShowTextString(GString *s, int fill, int stroke, int makePath) {
    GfxFont *font = state->getFont();
    int wMode = font->getWMode();
    double sumDx = 0, sumDy = 0;
    int nChars = 0, nSpaces = 0;
    char *p = s->getChars();
    int len = s->getLength();
    while (len > 0) {
        CharCode code;
        Unicode u[8];
        int uLen;
        double dx, dy, ox, oy;
        int n = font->getNextChar(p, len, &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
        if (n < 1 || n > len) {
            n = len < 1 ? 1 : len;
        }
        sumDx += dx;
        sumDy += dy;
        ++nChars;
        nSpaces += n == 1 && *p == ' ';
        p += n;
        len -= n;
    }
    double fs = state->getFontSize();
    double spacing = nChars * state->getCharSpace() + nSpaces * state->getWordSpace();
    double dx, dy;
    if (wMode) {
        dx = sumDx * fs;
        dy = sumDy * fs + spacing;
    } else {
        dx = (sumDx * fs + spacing) * state->getHorizScaling();
        dy = sumDy * fs;
    }
    out->drawString(state, s, fill, stroke, makePath);
    double tdx, tdy;
    state->textTransformDelta(dx, dy, &tdx, &tdy);
    state->shift(tdx, tdy);
}

void Gfx::doShowType3Text(GString *s, double riseX, double riseY) {
    Gfx8BitFont *font = (Gfx8BitFont *)state->getFont();
    double *ctm = state->getCTM();
    double *tm = state->getTextMat();
    double *fm = font->getFontMatrix();
    double fs = state->getFontSize();
    double m[4], g[4];
    // m is the text matrix times the CTM; g is the font matrix times m times the font size, the
    // translations left out. With an identity text matrix and CTM, a font matrix scale of 0.001
    // and size 12, g[0] and g[3] are 0.012, so 1000 glyph units come out as 12. The horizontal
    // scaling goes into the x row only.
    m[0] = tm[0] * ctm[0] + tm[1] * ctm[2];
    m[1] = tm[0] * ctm[1] + tm[1] * ctm[3];
    m[2] = tm[2] * ctm[0] + tm[3] * ctm[2];
    m[3] = tm[2] * ctm[1] + tm[3] * ctm[3];
    g[0] = (fm[0] * m[0] + fm[1] * m[2]) * fs * state->getHorizScaling();
    g[1] = (fm[0] * m[1] + fm[1] * m[3]) * fs * state->getHorizScaling();
    g[2] = (fm[2] * m[0] + fm[3] * m[2]) * fs;
    g[3] = (fm[2] * m[1] + fm[3] * m[3]) * fs;

    Parser *oldParser = parser;
    double px = state->getCurX(), py = state->getCurY();
    char *p = s->getChars();
    int len = s->getLength();
    while (len > 0) {
        CharCode code;
        Unicode u[8];
        int uLen;
        double dx, dy, ox, oy;
        int n = font->getNextChar(p, len, &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
        if (n < 1 || n > len) {
            n = len < 1 ? 1 : len;
        }
        // Type 3 fonts are horizontal: the writing mode is not consulted.
        charAdvance(0, p, n, &dx, &dy);
        double tdx, tdy;
        state->textTransformDelta(dx, dy, &tdx, &tdy);
        // The origin of the glyph is taken to device space with the CTM of the text, so this has
        // to happen before setCTM puts g in its place.
        double ux = px + riseX, uy = py + riseY;
        double devX, devY;
        state->transform(ux, uy, &devX, &devY);

        GfxState *savedState = saveStateStack();
        state->setCTM(g[0], g[1], g[2], g[3], devX, devY);
        out->updateCTM(state, 1, 0, 0, 1, 0, 0);
        double ddx, ddy;
        state->transformDelta(dx, dy, &ddx, &ddy);
        // A true result means that the device needs no drawing for this glyph. The content stream
        // is then skipped, and endType3Char with it.
        if (!out->beginType3Char(state, ux, uy, ddx, ddy, code, u, uLen)) {
            Object charProcRef, charProc;
            font->getCharProcNF(code, &charProcRef);
            charProcRef.fetch(xref, &charProc, 0);
            Dict *resDict = font->getResources();
            // A font without Resources uses the level that is current, that of the page or form.
            // The test is the same before popResources, which keeps the two in balance.
            if (resDict) {
                pushResources(resDict);
            }
            if (charProc.isStream()) {
                display(&charProcRef, false);
            } else {
                error(errSyntaxError, getPos(), "Missing or bad Type3 CharProc entry");
            }
            out->endType3Char(state);
            if (resDict) {
                popResources();
            }
            charProc.free();
            charProcRef.free();
        }
        restoreStateStack(savedState);

        px += tdx;
        py += tdy;
        // The state of the text is current again after restoreStateStack. Its position is set from
        // px and py, which have been kept here without the rise.
        state->moveTo(px, py);
        p += n;
        len -= n;
    }
    parser = oldParser;
}

void Gfx::finishTextRender(double startX, double startY, double riseX, double riseY) {
    double *tm = state->getTextMat();
    double fs = state->getFontSize();
    double x0 = startX + riseX, x1 = state->getCurX() + riseX;
    double y0 = startY + riseY, y1 = state->getCurY() + riseY;
    // A roomy box round the string: from the first origin to the last, widened on each side by
    // twice the larger reach of the font size along that axis. At size 12 with an upright text
    // matrix that makes 24 units.
    double ex = fmax(fabs(tm[0] * fs), fabs(tm[2] * fs));
    double ey = fmax(fabs(tm[1] * fs), fabs(tm[3] * fs));
    double xMin = fmin(x0, x1) - 2 * ex, xMax = fmax(x0, x1) + 2 * ex;
    double yMin = fmin(y0, y1) - 2 * ey, yMax = fmax(y0, y1) + 2 * ey;

    int render = state->getRender();
    if ((render & 1) == 0) {
        if (isPatternSpace(state->getFillColorSpace())) {
            // The save confines the clip to the glyphs to this one fill. Without it the stroke
            // below, and the content after the string, would be cut by it too.
            saveState();
            state->clipToRect(xMin, yMin, xMax, yMax);
            out->clipToTextPath(state);
            doPatternText(0);
            restoreState();
        } else {
            out->fillTextPath(state);
        }
    }
    // render & 3 is 1 in modes 1 and 5 and 2 in modes 2 and 6. The fill above, with an even mode,
    // covers 0, 2, 4 and 6.
    if ((render & 3) == 1 || (render & 3) == 2) {
        if (isPatternSpace(state->getStrokeColorSpace())) {
            saveState();
            state->clipToRect(xMin, yMin, xMax, yMax);
            out->clipToTextStrokePath(state);
            doPatternText(1);
            restoreState();
        } else {
            out->strokeTextPath(state);
        }
    }
    // Modes 4 to 7 add the outlines to the clip that ET will set. In the other modes they are
    // dropped here, so that the next string starts with none.
    if (render & 4) {
        out->addTextPathToSavedClipPath(state);
        textClipPending = true;
    } else {
        out->clearTextPath(state);
    }
}

//------------------------------------------------------------------------
// XObjects and inline images
//------------------------------------------------------------------------

void Gfx::opXObject(Object args[], int) {
    // Hidden objects are still entered when the device counts characters, because the text inside
    // them has to be counted.
    if (!ocVisible && !out->needCharCount()) {
        return;
    }
    const char *name = args[0].getName();
    Object ref, obj;
    if (!res->lookupXObjectNF(name, &ref)) {
        ref.free();
        return;
    }
    ref.fetch(xref, &obj, 0);
    if (!obj.isStream()) {
        error(errSyntaxError, getPos(), "XObject '{0:s}' is wrong type", name);
        obj.free();
        ref.free();
        return;
    }

    // An OC entry can only take visibility away: an object marked visible inside hidden content
    // stays hidden. The value from before is put back when the object has been dealt with.
    int visibleBefore = ocVisible;
    Dict *dict = obj.getStream()->getDict();
    Object oc, opi, subtype;
    dict->lookupNF("OC", &oc);
    int visible;
    if (!oc.isNull() && evalOptionalContent(&oc, &visible)) {
        ocVisible = ocVisible && visible;
    }
    oc.free();
    dict->lookup("OPI", &opi, 0);
    if (opi.isDict()) {
        out->opiBegin(state, opi.getDict());
    }

    dict->lookup("Subtype", &subtype, 0);
    if (subtype.isName("Image")) {
        if (out->needNonText()) {
            doImage(&ref, obj.getStream(), false);
        }
    } else if (subtype.isName("Form")) {
        // A device that handles forms itself gets the reference. A direct form has none to pass on
        // and is run here.
        if (out->useDrawForm() && ref.isRef()) {
            if (ocVisible) {
                out->drawForm(ref.getRef());
            }
        } else {
            doForm(&ref, &obj);
        }
    } else if (subtype.isName("PS")) {
        if (ocVisible) {
            Object level1;
            dict->lookup("Level1", &level1, 0);
            out->psXObject(obj.getStream(), level1.isStream() ? level1.getStream() : nullptr);
            level1.free();
        }
    } else if (subtype.isName()) {
        error(errSyntaxError, getPos(), "Unknown XObject subtype '{0:s}'", subtype.getName());
    } else {
        error(errSyntaxError, getPos(), "XObject subtype is missing or wrong type");
    }
    subtype.free();

    if (opi.isDict()) {
        out->opiEnd(state, opi.getDict());
    }
    opi.free();
    ocVisible = visibleBefore;
    obj.free();
    ref.free();
}

// Reads n numbers of an array into v; false unless it is an array of
// exactly n elements (numbersOnly: each a number; else others count 0).
static int readNumbers(Object *arrObj, int n, double *v, int numbersOnly) {
    // After a false return v may be partly filled, when an element other than the first was no
    // number, so its values must not be used then.
    if (!arrObj->isArray() || arrObj->getArray()->getLength() != n) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        Object obj;
        arrObj->getArray()->get(i, &obj, 0);
        if (!obj.isNumber() && numbersOnly) {
            obj.free();
            return false;
        }
        v[i] = obj.isNumber() ? obj.getNumber() : 0;
        obj.free();
    }
    return true;
}

int Gfx::readFormDict(Dict *dict, double *bbox, double *m, Object *resObj) {
    Object obj;
    // An unknown FormType is reported but does not stop the form. A bad BBox does, since there
    // would be nothing to clip to. A Matrix that is absent or has not six elements becomes the
    // identity. After true the caller has to free resObj; after false it has not been filled.
    if (!dict->lookup("FormType", &obj, 0)->isNull() &&
        !(obj.isInteger() && obj.getInteger() == 1)) {
        error(errSyntaxError, getPos(), "Unknown form type");
    }
    obj.free();
    dict->lookup("BBox", &obj, 0);
    int bboxOk = readNumbers(&obj, 4, bbox, true);
    obj.free();
    if (!bboxOk) {
        error(errSyntaxError, getPos(), "Bad form bounding box");
        return false;
    }
    dict->lookup("Matrix", &obj, 0);
    if (!readNumbers(&obj, 6, m, false)) {
        m[0] = m[3] = 1;
        m[1] = m[2] = m[4] = m[5] = 0;
    }
    obj.free();
    dict->lookup("Resources", resObj, 0);
    return true;
}

void Gfx::doForm(Object *strRef, Object *str) {
    if (formDepth > gfxMaxFormDepth) {
        return;
    }
    if (!ocVisible && !out->needCharCount()) {
        return;
    }
    Dict *dict = str->getStream()->getDict();
    double bbox[4], m[6];
    Object resObj;
    if (!readFormDict(dict, bbox, m, &resObj)) {
        return;
    }
    Object group;
    int transpGroup = false, isolated = false, knockout = false;
    if (dict->lookup("Group", &group, 0)->isDict()) {
        Object s, flag;
        if (group.getDict()->lookup("S", &s, 0)->isName("Transparency")) {
            transpGroup = true;
            isolated = group.getDict()->lookup("I", &flag, 0)->isBoolean() && flag.getBoolean();
            flag.free();
            knockout = group.getDict()->lookup("K", &flag, 0)->isBoolean() && flag.getBoolean();
            flag.free();
        }
        s.free();
    }
    group.free();

    ++formDepth;
    drawForm(strRef, resObj.isDict() ? resObj.getDict() : nullptr, m, bbox, transpGroup, false,
             isolated, knockout, false, nullptr, nullptr);
    --formDepth;
    resObj.free();
}

// Runs a form, tile, mask group or annotation appearance. Resources and state are taken in this
// order and given back in reverse; in between come the matrix, the clip to bbox and, if asked for,
// the group. bbox is in the form's own coordinates, so the matrix has to be applied before the
// rectangle is made.
void Gfx::drawForm(Object *strRef, Dict *resDict, double *matrix, double *bbox, int transpGroup,
                   int softMask, int isolated, int knockout, int alpha, Function *transferFunc,
                   Object *backdropColorObj) {
    Ref streamRef = strRef->isRef() ? strRef->getRef() : Ref{-1, -1};
    out->startStream(streamRef, state);
    pushResources(resDict);
    saveState();
    state->clearPath();
    Parser *oldParser = parser;

    state->concatCTM(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
    out->updateCTM(state, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);

    rectanglePath(bbox[0], bbox[1], bbox[2], bbox[3]);
    state->clip();
    out->clip(state);
    state->clearPath();

    GfxColorSpace *blendingColorSpace = nullptr;
    int groupOpen = false, groupPainted = false;
    // The blending space stands in the CS entry of the Group dictionary, which is why the stream
    // is fetched here besides its run in display. Without that entry it stays null.
    if (transpGroup || softMask) {
        Object str, group, cs;
        strRef->fetch(xref, &str, 0);
        if (str.isStream() && str.getStream()->getDict()->lookup("Group", &group, 0)->isDict() &&
            !group.getDict()->lookup("CS", &cs, 0)->isNull()) {
            blendingColorSpace = GfxColorSpace::parse(&cs, 0);
        }
        cs.free();
        group.free();
        str.free();
        int began = out->beginTransparencyGroup(state, bbox, blendingColorSpace, isolated, knockout,
                                                softMask);
        groupOpen = began || softMask;
        groupPainted = began && !softMask;
        // Blend mode, opacities and soft mask of the caller apply to the group as a whole when it
        // is painted. Inside the group they have to start neutral, or they would take effect
        // twice.
        if (groupOpen) {
            if (state->getBlendMode() != blendModeNormal) {
                state->setBlendMode(blendModeNormal);
                out->updateBlendMode(state);
            }
            if (state->getFillOpacity() != 1) {
                state->setFillOpacity(1);
                out->updateFillOpacity(state);
            }
            if (state->getStrokeOpacity() != 1) {
                state->setStrokeOpacity(1);
                out->updateStrokeOpacity(state);
            }
            out->clearSoftMask(state);
        }
    }

    double oldBaseMatrix[6];
    // Patterns inside the form are placed relative to the form, so baseMatrix takes the CTM with
    // matrix already applied. The old values come back after the form.
    for (int i = 0; i < 6; ++i) {
        oldBaseMatrix[i] = baseMatrix[i];
        baseMatrix[i] = state->getCTM()[i];
    }
    // A soft mask's group only shapes the mask: nothing it draws, its text
    // least of all, is page content.
    int ocVisibleBefore = ocVisible;
    if (softMask) {
        ocVisible = false;
    }
    GfxState *oldState = saveStateStack();
    display(strRef, false);
    restoreStateStack(oldState);
    ocVisible = ocVisibleBefore;

    // The group ends while the form's state is still current. Painting it, or setting it as the
    // soft mask, waits until after restoreState, so that the caller's blend mode and opacity apply
    // and the mask stays in the caller's state.
    if (groupOpen) {
        out->endTransparencyGroup(state);
    }
    for (int i = 0; i < 6; ++i) {
        baseMatrix[i] = oldBaseMatrix[i];
    }
    parser = oldParser;
    restoreState();
    popResources();

    if (softMask) {
        GfxColor backdrop;
        // The backdrop comes from BC when that is an array, else from the default colour of the
        // blending space, else it stays at zeros. Elements of BC that are not numbers count as 0.
        memset(&backdrop, 0, sizeof(backdrop));
        if (backdropColorObj && backdropColorObj->isArray()) {
            Array *a = backdropColorObj->getArray();
            for (int i = 0; i < a->getLength() && i < gfxColorMaxComps; ++i) {
                Object c;
                if (a->get(i, &c, 0)->isNumber()) {
                    backdrop.comps[i] = dblToCol(c.getNumber());
                }
                c.free();
            }
        } else if (blendingColorSpace) {
            blendingColorSpace->getDefaultColor(&backdrop);
        }
        out->setSoftMask(state, bbox, alpha, transferFunc, &backdrop);
    } else if (groupPainted) {
        out->paintTransparencyGroup(state, bbox);
    }
    delete blendingColorSpace;
    out->endStream(streamRef);
}

namespace {

// Inline image data as the device (or the pass over undrawn data) decodes
// it, charged to the page's work budget: a few bytes of compressed data can
// stand for gigabytes.  The data ends where the budget cannot pay; the
// interpreter then skips the rest undecoded.
class ChargedImageStream : public FilterStream {
  public:
    // str stays with opBeginImage, which deletes it after this object's last read.
    ChargedImageStream(Stream *strA, Gfx *gfxA) : FilterStream(strA, false), gfx(gfxA) {}

    Stream *copy() override { return str->copy(); }
    StreamKind getKind() override { return str->getKind(); }
    // A reset drops the bytes not yet charged but keeps a refusal, so a device cannot start the
    // data over once the budget has said no.
    void reset() override {
        str->reset();
        unpaid = 0;
    }
    // A byte is paid for when it is taken, not when it is looked at. getBlock pays for the size
    // asked for, before it is known how many bytes will come.
    int getChar() override { return pay(1) ? str->getChar() : EOF; }
    int lookChar() override { return refused ? EOF : str->lookChar(); }
    int getBlock(char *blk, int size) override { return pay(size) ? str->getBlock(blk, size) : 0; }
    int isBinary(int last) override { return str->isBinary(last); }
    void getImageParams(int *bits, StreamColorSpaceMode *csMode) override {
        str->getImageParams(bits, csMode);
    }
    bool wasRefused() const { return refused; }

  private:
    static const int paidPiece = 65536;

    // Bytes gather in unpaid and are charged once there are 65536 or more, so that single-byte
    // reads do not go to the budget each time. A block of 200000 bytes is charged in full at once.
    // After a refusal each further read ends as if the data were over.
    bool pay(int n) {
        if (refused) {
            return false;
        }
        unpaid += n;
        if (unpaid >= paidPiece) {
            refused = !gfx->chargeInlineImageData(unpaid);
            unpaid = 0;
        }
        return !refused;
    }

    Gfx *gfx;
    long long unpaid = 0;
    bool refused = false;
};

}  // namespace

void Gfx::opBeginImage(Object[], int) {
    int haveLength;
    // Reads the dictionary, draws the image or passes over it, and leaves the content parser
    // behind EI. The data can end in three ways: at the mark the EmbedStream found, whose
    // read-ahead goes back to the parser; at the given length, after which EI is sought in the
    // content; or, without a length, at an EI sought in the data itself.
    Stream *str = buildImageStream(&haveLength);
    if (!str) {
        return;
    }
    Stream *embed = str;
    // The filters of the image sit on top of the EmbedStream. Walking down to it gives the raw
    // data, on which the steps after the drawing work.
    while (embed && !embed->isEmbedStream()) {
        embed = embed->getNextStream();
    }
    // Data that its decoder or its length does not end in time stops at the
    // first "EI" followed by an operator, rather than taking the rest of the
    // content with it.
    if (embed) {
        ((EmbedStream *)embed)->watchEndMark(&Gfx::followsInlineImage);
    }
    // Even an image that is not drawn has its data passed over: left in
    // place, the binary bytes would be read as operators.
    inlineImageLengthKnown = haveLength && embed;
    ChargedImageStream charged(str, this);
    doImage(nullptr, &charged, true);
    inlineImageLengthKnown = false;
    // Decoding has become too dear, so the raw bytes are read to their end instead. The flag keeps
    // endInlineImageAtMark from reporting the same image a second time.
    if (charged.wasRefused() && embed) {
        error(errSyntaxError, getPos(),
              "Inline image data too large to decode - skipping it up to its end");
        inlineImageSkippedToMark = true;
        while (embed->getChar() != EOF) {
        }
    }
    // The data ends at "EI": past the given length, or past what the device
    // read of the data itself.
    if (haveLength && embed) {
        while (embed->getChar() != EOF) {
        }
    }
    if (embed) {
        ((EmbedStream *)embed)->stopWatching();
        if (endInlineImageAtMark((EmbedStream *)embed)) {
            delete str;
            return;
        }
    }
    // With a length the embedded stream ends before EI, so the search goes on in the parser's
    // stream. Without one the search reads the embedded stream itself, which therefore has to be
    // deleted after it and not before.
    if (haveLength && embed) {
        delete str;
        if (parser->getStream()) {
            skipToEndOfImage(parser->getStream());
        }
    } else {
        skipToEndOfImage(embed ? embed : str);
        delete str;
    }
}

bool Gfx::followsInlineImage(const char *name) {
    // Decides whether the word behind a possible "EI" makes it the real end: in "EI Q" it does, as
    // Q is an operator. EI and ID are in the table as well but cannot follow an image directly, so
    // they do not count.
    return findOp(name) && strcmp(name, "EI") != 0 && strcmp(name, "ID") != 0;
}

// The bytes read after the "EI" that ended overlong data go back to the
// content parser.
int Gfx::endInlineImageAtMark(EmbedStream *embed) {
    // The flag is read and cleared before the first return, so that it cannot silence the message
    // for a later image.
    int skipped = inlineImageSkippedToMark;
    inlineImageSkippedToMark = false;
    if (!embed->foundEndMark()) {
        return false;
    }
    if (!skipped) {
        error(errSyntaxError, getPos(), "Inline image data runs past 'EI' - the image ends there");
    }
    // The tail is held by embed, so the caller must not delete the stream before this has run.
    parser->unread(embed->getEndMarkTail(), embed->getEndMarkTailLength());
    return true;
}

void Gfx::skipToEndOfImage(Stream *str) {
    // c1 and c2 slide over the data one byte at a time and c3 is only looked at, so the white
    // space after EI stays for the parser. "EI" followed by another character, as in "EIx", does
    // not stop the search; the end of the data does.
    int c1 = str->getChar(), c2 = str->getChar();
    while (c2 != EOF) {
        int c3 = str->lookChar();
        if (c1 == 'E' && c2 == 'I' && (c3 == EOF || Lexer::isSpace(c3))) {
            break;
        }
        c1 = c2;
        c2 = str->getChar();
    }
}

Stream *Gfx::buildImageStream(int *haveLength) {
    Object dict, obj;
    dict.initDict(xref);
    getContentObj(&obj);
    // Keys and values alternate until ID. A key that is not a name is dropped alone and the next
    // object is tried as a key; a value that is an error drops its key as well.
    while (!obj.isCmd("ID") && !obj.isEof()) {
        if (!obj.isName()) {
            error(errSyntaxError, getPos(), "Inline image dictionary key must be a name object");
            obj.free();
        } else {
            char *key = copyString(obj.getName());
            obj.free();
            getContentObj(&obj);
            // obj still holds the end of file when the loop is left, so the test below reports it
            // and returns null.
            if (obj.isEof()) {
                gfree(key);
                break;
            }
            if (obj.isError()) {
                gfree(key);
                obj.free();
            } else {
                dict.getDict()->add(key, &obj);
            }
        }
        getContentObj(&obj);
    }
    if (obj.isEof()) {
        error(errSyntaxError, getPos(), "End of file in inline image");
        obj.free();
        dict.free();
        return nullptr;
    }
    obj.free();

    long long length = 0;
    *haveLength = false;
    if (lookupImageKey(dict.getDict(), "Length", "L", &obj)->isInteger()) {
        length = obj.getInteger();
        *haveLength = true;
    }
    obj.free();

    if (!parser->getStream()) {
        error(errSyntaxError, getPos(), "Invalid inline image data");
        dict.free();
        return nullptr;
    }
    // The stream takes the dictionary over.
    Stream *str = new EmbedStream(parser->getStream(), &dict, *haveLength, length);
    return str->addFilters(&dict);
}

Object *Gfx::lookupImageKey(Dict *dict, const char *key, const char *abbrev, Object *obj) {
    // The full key wins over its abbreviation. obj is filled in either case, with null when
    // neither exists, and the caller frees it. A null abbrev, as for Intent, leaves out the second
    // lookup.
    if (dict->lookup(key, obj, 0)->isNull() && abbrev) {
        obj->free();
        dict->lookup(abbrev, obj, 0);
    }
    return obj;
}

// A size or depth: an integer, or a real truncated after the warning.
int Gfx::readImageInt(Dict *dict, const char *key, const char *abbrev, const char *realMsg,
                      int *value) {
    // False leaves value untouched, for an absent entry and for one of the wrong type alike.
    Object obj;
    lookupImageKey(dict, key, abbrev, &obj);
    int ok = true;
    if (obj.isInteger()) {
        *value = obj.getInteger();
    } else if (obj.isReal()) {
        error(errSyntaxWarning, getPos(), realMsg);
        *value = dblToInt(obj.getReal());
    } else {
        ok = false;
    }
    obj.free();
    return ok;
}

// The bytes of rows x rowBits of image data, saturated: sizes from the file
// can take the product past even the 64-bit range, and discarding stops at
// the end of the data anyway.
static long long imageDataBytes(long long rowBits, long long rows) {
    // Each row is padded to whole bytes: 10 bits take (10 + 7) / 8 = 2 bytes, so three rows take
    // 6. The division finds out before multiplying whether the product fits, and LLONG_MAX stands
    // for one that does not.
    long long rowBytes = (rowBits + 7) / 8;
    if (rowBytes <= 0 || rows <= 0) {
        return 0;
    }
    return rowBytes > LLONG_MAX / rows ? LLONG_MAX : rowBytes * rows;
}

// Passes over the n bytes of an inline image that is not drawn.  With its
// length known the raw data is skipped after the image, undecoded; else it
// is decoded and dropped, charged to the page's work budget like the data a
// device reads.
void Gfx::passOverInlineImage(Stream *str, long long n) {
    if (inlineImageLengthKnown) {
        return;
    }
    str->disableDecompressionBombChecking();
    str->reset();
    while (n > 0) {
        // discardChars takes an unsigned int, so a large n goes down in pieces of at most
        // 0x40000000 bytes, 1 GiB. A count below the piece asked for means that the data, or the
        // budget for it, has ended.
        unsigned int chunk = n > 0x40000000LL ? 0x40000000U : (unsigned int)n;
        unsigned int got = str->discardChars(chunk);
        undrawnImageBytesDecoded += got;
        if (got < chunk) {
            break;
        }
        n -= chunk;
    }
    str->close();
}

// Pays for n more bytes of decoded inline image data, keeping half of the
// budget's floor for the rest of the page; false when that cannot be paid.
int Gfx::chargeInlineImageData(long long n) {
    // The added 1 makes even the smallest piece cost a unit. A refusal does not set
    // workBudgetSpent, so the rest of the page goes on with what is left.
    long long units = n / gfxImageBytesPerWorkUnit + 1;
    if (workLeft() - units < gfxWorkFloor / 2) {
        return false;
    }
    return countWork(units);
}

int Gfx::deviceTakesImage(int inlineImg) {
    // For image XObjects opXObject has already asked the device, so the question is put for inline
    // images only.
    return !inlineImg || out->needNonText();
}

int Gfx::doImage(Object *ref, Stream *str, int inlineImg) {
    // A hidden inline image goes on, because its data still stands in the content stream and has
    // to be passed over. A hidden image XObject can simply be left out.
    if (!ocVisible && !inlineImg) {
        return true;
    }
    str->disableDecompressionBombChecking();
    int bits = 0;
    StreamColorSpaceMode csMode = streamColorSpaceNone;
    str->getImageParams(&bits, &csMode);
    Dict *dict = str->getDict();
    GfxRenderingIntent riSaved = state->getRenderingIntent();
    int ok = dict && doImageDict(ref, str, dict, inlineImg, bits, csMode);
    if (!ok) {
        error(errSyntaxError, getPos(), "Bad image parameters");
    }
    // An Intent entry of the image has changed the rendering intent through the handler of ri. It
    // holds for this image alone, so it is undone here, also when the image failed.
    if (state->getRenderingIntent() != riSaved) {
        state->setRenderingIntent(riSaved);
        out->updateRenderingIntent(state);
    }
    return ok;
}

int Gfx::doImageDict(Object *ref, Stream *str, Dict *dict, int inlineImg, int bits,
                     StreamColorSpaceMode csMode) {
    int width, height;
    if (!readImageInt(dict, "Width", "W", "Non-integer image width", &width) ||
        !readImageInt(dict, "Height", "H", "Non-integer image height", &height) || width <= 0 ||
        height <= 0) {
        return false;
    }
    Object obj;
    int mask = false;
    lookupImageKey(dict, "ImageMask", "IM", &obj);
    if (obj.isBoolean()) {
        mask = obj.getBoolean();
    } else if (!obj.isNull()) {
        obj.free();
        return false;
    }
    obj.free();
    // A depth reported by the stream itself wins, and BitsPerComponent is then not read.
    if (bits == 0) {
        if (!readImageInt(dict, "BitsPerComponent", "BPC", "Non-integer image bits per component",
                          &bits)) {
            // readImageInt fails both for an absent entry and for one of the wrong type, so the
            // entry is looked up once more to tell them apart. Only an image mask may leave the
            // depth out, and it is then 1.
            lookupImageKey(dict, "BitsPerComponent", "BPC", &obj);
            int absent = obj.isNull();
            obj.free();
            if (!(absent && mask)) {
                return false;
            }
            bits = 1;
        }
        if (bits < 1 || bits > 16) {
            return false;
        }
    }
    int interpolate =
        lookupImageKey(dict, "Interpolate", "I", &obj)->isBoolean() && obj.getBoolean();
    obj.free();
    // Widened before multiplying, since 70000 by 70000 pixels would not fit an int.
    long long area = (long long)width * height;

    if (mask) {
        if (bits != 1) {
            return false;
        }
        int invert = false;
        lookupImageKey(dict, "Decode", "D", &obj);
        if (obj.isArray()) {
            Object first;
            obj.getArray()->get(0, &first, 0);
            // Decode [1 0] turns the mask round, and only its first number is looked at. Without a
            // Decode array the mask is not inverted.
            invert = first.isNumber() && first.getNumber() == 1;
            first.free();
        } else if (!obj.isNull()) {
            obj.free();
            return false;
        }
        obj.free();
        if (ocVisible && deviceTakesImage(inlineImg)) {
            if (isPatternSpace(state->getFillColorSpace())) {
                doPatternImageMask(ref, str, width, height, invert, inlineImg, interpolate);
            } else {
                out->drawImageMask(state, ref, str, width, height, invert, inlineImg, interpolate);
            }
        } else if (inlineImg) {
            // A mask has one bit per pixel, so the width is also the number of bits in a row.
            passOverInlineImage(str, imageDataBytes(width, height));
        }
    } else {
        int drawn = false;
        if (!doColorImage(ref, str, dict, inlineImg, width, height, bits, csMode, interpolate,
                          &drawn)) {
            return false;
        }
    }
    // An image brings the next abort check nearer by its pixel count. The cap of 1000 is more than
    // enough to trigger it and keeps the sum within an int.
    opCounter += area < 1000 ? (int)area : 1000;
    return true;
}

GfxColorSpace *Gfx::imageColorSpace(Dict *dict, StreamColorSpaceMode csMode) {
    Object obj, resObj;
    lookupImageKey(dict, "ColorSpace", "CS", &obj);
    // A name is tried as a resource first; one that is not found there, such as DeviceRGB, is
    // parsed as it stands. What the stream says in csMode counts only when there is no ColorSpace
    // entry.
    if (obj.isName()) {
        res->lookupColorSpace(obj.getName(), &resObj);
        if (!resObj.isNull()) {
            obj.free();
            obj = resObj;
        }
    }
    GfxColorSpace *cs = nullptr;
    if (!obj.isNull()) {
        cs = GfxColorSpace::parse(&obj, 0);
    } else if (csMode == streamColorSpaceGray) {
        cs = GfxColorSpace::create(colorSpaceDeviceGray);
    } else if (csMode == streamColorSpaceRGB) {
        cs = GfxColorSpace::create(colorSpaceDeviceRGB);
    } else if (csMode == streamColorSpaceCMYK) {
        cs = GfxColorSpace::create(colorSpaceDeviceCMYK);
    }
    obj.free();
    if (cs && cs->getMode() == colorSpacePattern) {
        error(errSyntaxError, getPos(), "Image with a Pattern color space");
        delete cs;
        cs = nullptr;
    }
    return cs;
}

int Gfx::doColorImage(Object *ref, Stream *str, Dict *dict, int inlineImg, int width, int height,
                      int bits, StreamColorSpaceMode csMode, int interpolate, int *drawn) {
    Object obj;
    if (lookupImageKey(dict, "Intent", nullptr, &obj)->isName()) {
        opSetRenderingIntent(&obj, 1);
    }
    obj.free();

    GfxColorSpace *cs = imageColorSpace(dict, csMode);
    if (!cs) {
        return false;
    }
    Object decode;
    lookupImageKey(dict, "Decode", "D", &decode);
    // The colour map takes cs over, so from here on deleting colorMap is enough on each way out.
    GfxImageColorMap *colorMap = new GfxImageColorMap(bits, &decode, cs, 8);
    decode.free();
    if (!colorMap->isOk()) {
        delete colorMap;
        return false;
    }

    // The destructor of masks frees the mask objects on each return below, so it does not matter
    // how far readImageMasks has come.
    ImageMasks masks;
    if (!readImageMasks(dict, inlineImg, bits, colorMap, &masks)) {
        delete colorMap;
        return false;
    }

    *drawn = false;
    if (state->getIgnoreColorOps()) {
        error(errSyntaxWarning, getPos(),
              "Ignoring image in uncolored Type 3 char or tiling pattern");
    } else if (ocVisible && deviceTakesImage(inlineImg)) {
        *drawn = true;
        // One kind of masking is used at most: the soft mask before the explicit mask, and that
        // before the colour key.
        if (masks.softMaskColorMap) {
            out->drawSoftMaskedImage(state, ref, str, width, height, colorMap, &masks.softMaskRef,
                                     masks.softMask.getStream(), masks.width, masks.height,
                                     masks.softMaskColorMap,
                                     masks.haveMatte ? masks.matte : nullptr, interpolate);
        } else if (masks.explicitMask) {
            out->drawMaskedImage(state, ref, str, width, height, colorMap, &masks.maskRef,
                                 masks.mask.getStream(), masks.width, masks.height, masks.invert,
                                 interpolate);
        } else {
            out->drawImage(state, ref, str, width, height, colorMap,
                           masks.haveColorKey ? masks.colorKey : nullptr, inlineImg, interpolate);
        }
    }
    // The image was hidden, unwanted by the device or met in an uncoloured glyph or pattern;
    // inline data has to be passed over all the same. 10 pixels of 3 components at 8 bits make a
    // row of 240 bits, 30 bytes.
    if (!*drawn && inlineImg) {
        long long rowBits = (long long)width * colorMap->getNumPixelComps() * colorMap->getBits();
        passOverInlineImage(str, imageDataBytes(rowBits, height));
    }
    delete colorMap;
    return true;
}

Gfx::ImageMasks::~ImageMasks() {
    delete softMaskColorMap;
    softMask.free();
    softMaskRef.free();
    mask.free();
    maskRef.free();
}

int Gfx::readImageMasks(Dict *dict, int inlineImg, int bits, GfxImageColorMap *colorMap,
                        ImageMasks *masks) {
    // An SMask stream overrides Mask. An inline image cannot have a mask stream, so finding one
    // rejects the image. An unusable soft mask rejects it too, while an unusable explicit mask or
    // colour key leaves it to be drawn unmasked.
    dict->lookup("SMask", &masks->softMask, 0);
    dict->lookup("Mask", &masks->mask, 0);
    if (masks->softMask.isStream()) {
        if (inlineImg) {
            return false;
        }
        dict->lookupNF("SMask", &masks->softMaskRef);
        return readSoftMask(masks, colorMap->getColorSpace()->getNComps());
    }
    if (masks->mask.isArray()) {
        readColorKey(masks, bits, colorMap->getNumPixelComps());
        return true;
    }
    if (masks->mask.isStream()) {
        if (inlineImg) {
            return false;
        }
        readExplicitMask(masks);
        dict->lookupNF("Mask", &masks->maskRef);
    }
    return true;
}

// The array holds a lowest and a highest raw sample value for each component: at 8 bits both must
// lie in 0 to 255 and the second must not be below the first. [0 10 20 30 40 50] gives three
// ranges, enough for an RGB image. One bad value turns the whole key off, and the image is drawn
// without it.
void Gfx::readColorKey(ImageMasks *masks, int bits, int nComps) {
    Array *a = masks->mask.getArray();
    long long limit = 1LL << (bits < 1 ? 1 : bits > 31 ? 31 : bits);
    int n = 0, ok = true;
    for (; ok && n < gfxColorMaxComps && 2 * n + 1 < a->getLength(); ++n) {
        for (int j = 0; j < 2 && ok; ++j) {
            Object v;
            a->get(2 * n + j, &v, 0);
            ok = v.isInteger() && v.getInteger() >= 0 && v.getInteger() < limit;
            masks->colorKey[2 * n + j] = ok ? v.getInteger() : 0;
            v.free();
        }
        ok = ok && masks->colorKey[2 * n + 1] >= masks->colorKey[2 * n];
    }
    if (ok && n < nComps) {
        // The device reads a range for every component.
        error(errSyntaxError, getPos(),
              "Color key mask has fewer ranges than the image has color components");
        ok = false;
    }
    masks->haveColorKey = ok && n > 0;
}

int Gfx::readSoftMask(ImageMasks *masks, int nComps) {
    Stream *str = masks->softMask.getStream();
    str->disableDecompressionBombChecking();
    Dict *dict = str->getDict();
    int bits;
    if (!dict || !readImageInt(dict, "Width", "W", "Non-integer image mask width", &masks->width) ||
        !readImageInt(dict, "Height", "H", "Non-integer image mask height", &masks->height) ||
        masks->width <= 0 || masks->height <= 0 ||
        !readImageInt(dict, "BitsPerComponent", "BPC", "Non-integer image mask bits per component",
                      &bits) ||
        bits < 1 || bits > 16) {
        return false;
    }
    Object cs, resCs;
    lookupImageKey(dict, "ColorSpace", "CS", &cs);
    if (cs.isName()) {
        res->lookupColorSpace(cs.getName(), &resCs);
        if (!resCs.isNull()) {
            cs.free();
            cs = resCs;
        }
    }
    // Only the name DeviceGray is accepted, written in the mask itself or reached through a
    // resource.
    int gray = cs.isName("DeviceGray");
    cs.free();
    if (!gray) {
        return false;
    }
    Object decode;
    lookupImageKey(dict, "Decode", "D", &decode);
    masks->softMaskColorMap = new GfxImageColorMap(bits, &decode, new GfxDeviceGrayColorSpace(), 8);
    decode.free();
    if (!masks->softMaskColorMap->isOk()) {
        return false;
    }
    Object matte;
    if (dict->lookup("Matte", &matte, 0)->isArray()) {
        Array *a = matte.getArray();
        // Matte needs one number for each colour component of the image, not of the mask. With
        // another count it is reported and the soft mask is used without it.
        if (a->getLength() != nComps) {
            error(errSyntaxError, getPos(), "Invalid Matte entry in soft mask");
        } else {
            masks->haveMatte = true;
            for (int i = 0; i < nComps && i < gfxColorMaxComps; ++i) {
                Object v;
                a->get(i, &v, 0);
                if (v.isNumber()) {
                    masks->matte[i] = v.getNumber();
                } else {
                    error(errSyntaxError, getPos(), "Invalid Matte entry in soft mask");
                    masks->matte[i] = 0;
                }
                v.free();
            }
        }
    }
    matte.free();
    return true;
}

void Gfx::readExplicitMask(ImageMasks *masks) {
    Stream *str = masks->mask.getStream();
    str->disableDecompressionBombChecking();
    Dict *dict = str->getDict();
    Object obj;
    int usable = dict != nullptr;
    if (usable) {
        // readImageInt leaves the value alone when it fails, so a 0 is put there for the test
        // below to refuse.
        if (!readImageInt(dict, "Width", "W", "Non-integer image mask width", &masks->width)) {
            masks->width = 0;
        }
        if (!readImageInt(dict, "Height", "H", "Non-integer image mask height", &masks->height)) {
            masks->height = 0;
        }
        usable = masks->width >= 1 && masks->height >= 1 &&
                 lookupImageKey(dict, "ImageMask", "IM", &obj)->isBoolean() && obj.getBoolean();
        obj.free();
    }
    if (usable) {
        lookupImageKey(dict, "Decode", "D", &obj);
        if (obj.isArray()) {
            Object first;
            obj.getArray()->get(0, &first, 0);
            masks->invert = first.isNumber() && first.getNumber() == 1;
            first.free();
        } else if (!obj.isNull()) {
            usable = false;
        }
        obj.free();
    }
    if (!usable) {
        // Drawn without its mask.
        error(errSyntaxError, getPos(), "Bad image parameters");
        return;
    }
    masks->explicitMask = true;
}

void Gfx::doPatternImageMask(Object *ref, Stream *str, int width, int height, int invert,
                             int inlineImg, int interpolate) {
    // The image mask becomes a soft mask, and the unit square, which is where PDF places an image,
    // is filled with the pattern through it. An old path is cleared first so that it is not filled
    // along with the square. The save makes the mask vanish again with restoreState.
    saveState();
    out->setSoftMaskFromImageMask(state, ref, str, width, height, invert, inlineImg, interpolate);
    state->clearPath();
    rectanglePath(0, 0, 1, 1);
    doPatternFill(true);
    state->clearPath();
    restoreState();
}

void Gfx::opImageData(Object[], int) {
    // opBeginImage reads past ID and EI on its own, so one that arrives here stands outside an
    // inline image.
    error(errInternalError, getPos(), "Got 'ID' operator");
}

void Gfx::opEndImage(Object[], int) {
    error(errInternalError, getPos(), "Got 'EI' operator");
}

//------------------------------------------------------------------------
// compatibility sections
//------------------------------------------------------------------------

void Gfx::opBeginIgnoreUndef(Object[], int) {
    // A depth and not a flag, since these sections can nest. An EX without its BX is ignored, so
    // the depth does not go below 0.
    ++ignoreUndefDepth;
}

void Gfx::opEndIgnoreUndef(Object[], int) {
    if (ignoreUndefDepth > 0) {
        --ignoreUndefDepth;
    }
}

//------------------------------------------------------------------------
// marked content
//------------------------------------------------------------------------

int Gfx::evalOptionalContent(Object *ocObj, int *visible) {
    // False means that visible must not be used: without an optional content table it has not been
    // set. The callers then leave ocVisible as it is.
    OptionalContent *oc = doc->getOptionalContent();
    return oc ? oc->evalOCObject(ocObj, visible) : false;
}

int Gfx::getMarkedContentDepth() {
    return markedContentStack->getLength();
}

void Gfx::opBeginMarkedContent(Object args[], int numArgs) {
    if (printCommands) {
        printf("  marked content: %s ", args[0].getName());
        if (numArgs == 2) {
            args[1].print(stdout);
        }
        printf("\n");
        fflush(stdout);
    }

    int visibleBefore = ocVisible;
    GfxMarkedContentKind kind = mcOther;
    if (numArgs == 2 && args[0].isName("OC") && args[1].isName()) {
        Object ocObj;
        // With the tag OC the second operand names an entry of the Properties resources. The
        // result is combined with the present value, so a visible section inside a hidden one
        // stays hidden.
        if (res->lookupPropertiesNF(args[1].getName(), &ocObj)) {
            int visible;
            if (evalOptionalContent(&ocObj, &visible)) {
                ocVisible = ocVisible && visible;
            }
            kind = mcOptionalContent;
        }
        ocObj.free();
    } else if (numArgs == 2 && args[1].isDict()) {
        kind = beginMarkedContentDict(args[0].getName(), args[1].getDict());
    }
    // An entry is pushed for sections of each kind, also those that need nothing done at their
    // end, so that each EMC closes the section it belongs to.
    markedContentStack->append(new GfxMarkedContent(kind, ocVisible, visibleBefore));
}

GfxMarkedContentKind Gfx::beginMarkedContentDict(const char *tag, Dict *props) {
    GfxMarkedContentKind kind = mcOther;
    Object obj;
    if (!strcmp(tag, "Span") && props->lookup("ActualText", &obj, 0)->isString()) {
        TextString text(obj.getString());
        out->beginActualText(state, text.getUnicode(), text.getLength());
        kind = mcActualText;
    }
    obj.free();
    // One dictionary can hold both ActualText and MCID. The structure item is begun second, so
    // endMarkedContent ends it first when the kind stands for both.
    if (props->lookup("MCID", &obj, 0)->isInteger()) {
        out->beginStructureItem(tag, obj.getInteger(), props);
        kind = kind == mcActualText ? mcStructureItemAndActualText : mcStructureItem;
    }
    obj.free();
    return kind;
}

void Gfx::opEndMarkedContent(Object[], int) {
    // The floor is 0 on the page itself and, inside a form or glyph, the depth of the stack when
    // that began.
    if (markedContentStack->getLength() <= markedContentFloor) {
        error(errSyntaxWarning, getPos(), "Mismatched EMC operator");
        return;
    }
    endMarkedContent();
}

void Gfx::endMarkedContent() {
    int n = markedContentStack->getLength();
    GfxMarkedContent *mc = (GfxMarkedContent *)markedContentStack->del(n - 1);
    switch (mc->kind) {
        case mcOptionalContent:
            // Back to what held before the section: a section closed inside
            // hidden content leaves it hidden.
            ocVisible = mc->ocVisibleBefore;
            break;
        case mcActualText:
            out->endActualText(state);
            break;
        case mcStructureItem:
            out->endStructureItem();
            break;
        case mcStructureItemAndActualText:
            out->endStructureItem();
            out->endActualText(state);
            break;
        case mcOther:
            break;
    }
    delete mc;
}

void Gfx::opMarkPoint(Object args[], int numArgs) {
    // MP and DP mark a spot and paint nothing; all that is done with them is the printing.
    if (printCommands) {
        printf("  mark point: %s ", args[0].getName());
        if (numArgs == 2) {
            args[1].print(stdout);
        }
        printf("\n");
        fflush(stdout);
    }
}

//------------------------------------------------------------------------
// annotations
//------------------------------------------------------------------------

void Gfx::drawAnnot(Object *strRef, AnnotBorderStyle *borderStyle, double xMin, double yMin,
                    double xMax, double yMax) {
    // A rectangle without width or height leaves no room to draw in, so neither appearance nor
    // border is drawn.
    if (xMin == xMax || yMin == yMax) {
        return;
    }

    Object str;
    strRef->fetch(xref, &str, 0);
    if (str.isStream()) {
        Dict *dict = str.getStream()->getDict();
        Object obj;
        double bbox[4];
        dict->lookup("BBox", &obj, 0);
        int bboxOk = readNumbers(&obj, 4, bbox, false);
        obj.free();
        if (!bboxOk) {
            error(errSyntaxError, getPos(), "Bad form bounding box");
            str.free();
            return;
        }
        double m[6] = {1, 0, 0, 1, 0, 0};
        dict->lookup("Matrix", &obj, 0);
        if (!readNumbers(&obj, 6, m, false)) {
            m[0] = m[3] = 1;
            m[1] = m[2] = m[4] = m[5] = 0;
        }
        obj.free();

        // The box as the matrix places it, then fitted onto the rectangle.
        double fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
        // The corners are taken through the matrix one by one, because after a rotation the bounds
        // of the box can come from any of them.
        for (int i = 0; i < 4; ++i) {
            double x = bbox[i & 1 ? 2 : 0], y = bbox[i & 2 ? 3 : 1];
            double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
            fx0 = i == 0 ? tx : fmin(fx0, tx);
            fx1 = i == 0 ? tx : fmax(fx1, tx);
            fy0 = i == 0 ? ty : fmin(fy0, ty);
            fy1 = i == 0 ? ty : fmax(fy1, ty);
        }
        // With an identity matrix, BBox [0 0 100 50] and a rectangle from (10, 20) to (60, 45), sx
        // = 50 / 100 = 0.5 and sy = 25 / 50 = 0.5. fm becomes [0.5 0 0 0.5 10 20], and the corner
        // (100, 50) lands on (60, 45). A box of zero width or height keeps the scale 1, which
        // avoids a division by zero.
        double sx = fx1 != fx0 ? (xMax - xMin) / (fx1 - fx0) : 1;
        double sy = fy1 != fy0 ? (yMax - yMin) / (fy1 - fy0) : 1;
        double fm[6] = {m[0] * sx,
                        m[1] * sy,
                        m[2] * sx,
                        m[3] * sy,
                        m[4] * sx + xMin - fx0 * sx,
                        m[5] * sy + yMin - fy0 * sy};

        Object resObj;
        dict->lookup("Resources", &resObj, 0);
        drawForm(strRef, resObj.isDict() ? resObj.getDict() : nullptr, fm, bbox, false, false,
                 false, false, false, nullptr, nullptr);
        resObj.free();
    }
    str.free();

    // The border is drawn over the appearance, and also when strRef yields no stream. A width of 0
    // or a style without colour components means no border.
    if (borderStyle && borderStyle->getWidth() > 0 && borderStyle->getNumColorComps() >= 1) {
        drawAnnotBorder(borderStyle, xMin, yMin, xMax, yMax);
    }
}

static int hasLineDash(GfxState *state) {
    double *dash, phase;
    int length;
    state->getLineDash(&dash, &length, &phase);
    return length > 0;
}

// The border's colour, width and dash last only for the border, so that
// they do not carry over into the next annotation.
void Gfx::drawAnnotBorder(AnnotBorderStyle *borderStyle, double xMin, double yMin, double xMax,
                          double yMax) {
    saveState();
    int nComps = borderStyle->getNumColorComps();
    GfxColorSpaceMode mode = nComps == 1   ? colorSpaceDeviceGray
                             : nComps == 3 ? colorSpaceDeviceRGB
                                           : colorSpaceDeviceCMYK;
    // A stroke space that already has the right mode is kept. Otherwise a stroke pattern goes
    // along with the old space, since the border is painted in a plain colour.
    if ((nComps == 1 || nComps == 3 || nComps == 4) &&
        state->getStrokeColorSpace()->getMode() != mode) {
        state->setStrokePattern(nullptr);
        state->setStrokeColorSpace(GfxColorSpace::create(mode));
        out->updateStrokeColorSpace(state);
    }
    GfxColor color;
    memset(&color, 0, sizeof(color));
    for (int i = 0; i < 4; ++i) {
        color.comps[i] = dblToCol(borderStyle->getColor()[i]);
    }
    state->setStrokeColor(&color);
    out->updateStrokeColor(state);
    state->setLineWidth(borderStyle->getWidth());
    out->updateLineWidth(state);

    double *dash;
    int dashCount;
    borderStyle->getDash(&dash, &dashCount);
    if (borderStyle->getType() == borderTypeDashed && dash && dashCount > 0) {
        // The state keeps the array it is given, so it gets a copy and the border style keeps its
        // own.
        double *copy = (double *)gmallocn(dashCount, sizeof(double));
        memcpy(copy, dash, dashCount * sizeof(double));
        state->setLineDash(copy, dashCount, 0);
        out->updateLineDash(state);
    } else if (hasLineDash(state)) {
        // A dash left by the page content would break a solid border.
        state->setLineDash(nullptr, 0, 0);
        out->updateLineDash(state);
    }

    state->clearPath();
    state->moveTo(xMin, yMin);
    state->lineTo(xMax, yMin);
    // An underline is just the bottom edge, from (xMin, yMin) to (xMax, yMin). The other styles go
    // on round the rectangle and close it.
    if (borderStyle->getType() != borderTypeUnderline) {
        state->lineTo(xMax, yMax);
        state->lineTo(xMin, yMax);
        state->closePath();
    }
    out->stroke(state);
    state->clearPath();
    restoreState();
}
