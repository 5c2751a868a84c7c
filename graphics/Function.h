// PDF functions: m input numbers to n output numbers.  They serve as
// transfer functions, tint transforms of Separation and DeviceN spaces and
// colour functions of shadings.  Users build them with Function::parse and
// own what they get back.
#ifndef VARN_FUNCTION_H
#define VARN_FUNCTION_H

#include "graphics/StateShared.h"
#include <memory>

#include "pdf/Object.h"

class Dict;
class GList;
class GString;
class Stream;

// Inputs and outputs a function can have anywhere.
#define funcMaxInputs 32
#define funcMaxOutputs 32

// Nested functions deeper than this are taken for a reference loop.
#define funcMaxDepth 8

// Functions one top-level parse may build: stitching functions nest only
// eight deep but may be arbitrarily wide.
#define funcMaxParsed 4096

// Inputs of a sampled function, and the table entries one top-level parse
// may decode (a few bytes of compressed data can ask for gigabytes, and a
// stitching function can refer to one table many times).
#define sampledFuncMaxInputs 16
#define sampledFuncMaxSamples (1 << 22)

// What one top-level parse may still build, shared by all its levels.
struct FunctionBudget {
    int functions = funcMaxParsed;
    int samples = sampledFuncMaxSamples;
};

class Function : public StateShared {
  public:
    Function();
    virtual ~Function();

    Function(const Function &) = delete;
    Function &operator=(const Function &) = delete;

    // A new function from a function dictionary, a function stream or the
    // name "Identity"; null after reporting when funcObj is not one, fails to
    // build, or has other than expectedInputs inputs or (when
    // expectedOutputs >= 0) other than expectedOutputs outputs.
    static Function *parse(Object *funcObj, int expectedInputs, int expectedOutputs,
                           int recursion = 0);

    // Reads Domain and Range; 1 on success.
    int init(Dict *dict);

    // parse within what is left of a top-level parse's budget.
    static Function *parse(Object *funcObj, int expectedInputs, int expectedOutputs, int recursion,
                           FunctionBudget *budget);

    virtual Function *copy() = 0;

    // -1 identity, 0 sampled, 2 exponential, 3 stitching, 4 PostScript.
    virtual int getType() = 0;

    int getInputSize() { return numInputs; }
    int getOutputSize() { return numOutputs; }

    double getDomainMin(int i) { return domain[i][0]; }
    double getDomainMax(int i) { return domain[i][1]; }
    double getRangeMin(int i) { return range[i][0]; }
    double getRangeMax(int i) { return range[i][1]; }
    int getHasRange() { return hasRange; }

    // Reads getInputSize() values of in, writes getOutputSize() values to out.
    virtual void transform(double *in, double *out) = 0;

    virtual int isOk() = 0;

  protected:
    // The Domain and Range of other, for copy constructors.
    void copyBase(Function *other);
    // Fills a one-entry cache with the value at the lower Domain corner; the
    // cache's inputs are first set so that they cannot match.
    void primeCache(double *cacheIn, double *cacheOut);

    int numInputs;
    int numOutputs;
    double domain[funcMaxInputs][2];
    double range[funcMaxOutputs][2];
    int hasRange;
};

//------------------------------------------------------------------------
// IdentityFunction
//------------------------------------------------------------------------

class IdentityFunction : public Function {
  public:
    // count inputs, each with Domain [0, 1], passed through unchanged.
    IdentityFunction(int count);
    ~IdentityFunction() override;

    Function *copy() override { return new IdentityFunction(numInputs); }
    int getType() override { return -1; }
    void transform(double *in, double *out) override;
    int isOk() override { return true; }
};

//------------------------------------------------------------------------
// SampledFunction
//------------------------------------------------------------------------

// FunctionType 0: a table of samples, interpolated multilinearly.
class SampledFunction : public Function {
  public:
    SampledFunction(Object *funcObj, Dict *dict, FunctionBudget *budget = nullptr);
    SampledFunction(SampledFunction *other);
    ~SampledFunction() override;

    Function *copy() override { return new SampledFunction(this); }
    int getType() override { return 0; }
    void transform(double *in, double *out) override;
    int isOk() override { return ok; }

    int getSampleSize(int i) { return sampleSize[i]; }
    double getEncodeMin(int i) { return encode[i][0]; }
    double getEncodeMax(int i) { return encode[i][1]; }
    double getDecodeMin(int i) { return decode[i][0]; }
    double getDecodeMax(int i) { return decode[i][1]; }
    double *getSamples() { return samples; }
    int getNumSamples() { return numSamples; }

  private:
    int readSizes(Dict *dict);
    int readEncodeDecode(Dict *dict);
    int readSamples(Stream *str, int bitsPerSample, FunctionBudget *budget);
    void computeCornerOffsets();

    int sampleSize[funcMaxInputs];
    double encode[funcMaxInputs][2];
    double decode[funcMaxOutputs][2];
    double inputScale[funcMaxInputs];
    int *cornerOffsets;
    // Copies share the table, which never changes after construction: the
    // graphics state copies its transfer functions at every save.
    std::shared_ptr<double> sampleTable;
    double *samples;
    int numSamples;
    double *interpBuffer;
    double cacheIn[funcMaxInputs];
    double cacheOut[funcMaxOutputs];
    int ok;
};

//------------------------------------------------------------------------
// ExponentialFunction
//------------------------------------------------------------------------

// FunctionType 2: c0 + x^N (c1 - c0) for a single input.
class ExponentialFunction : public Function {
  public:
    ExponentialFunction(Object *funcObj, Dict *dict);
    ExponentialFunction(ExponentialFunction *other);
    ~ExponentialFunction() override;

    Function *copy() override { return new ExponentialFunction(this); }
    int getType() override { return 2; }
    void transform(double *in, double *out) override;
    int isOk() override { return ok; }

    double *getC0() { return c0; }
    double *getC1() { return c1; }
    double getE() { return exponent; }

  private:
    int readC(Dict *dict, const char *key, double *c);

    double c0[funcMaxOutputs];
    double c1[funcMaxOutputs];
    double exponent;
    int ok;
};

//------------------------------------------------------------------------
// StitchingFunction
//------------------------------------------------------------------------

// FunctionType 3: one-input subfunctions, each over its part of the Domain.
class StitchingFunction : public Function {
  public:
    StitchingFunction(Object *funcObj, Dict *dict, int expectedInputs, int expectedOutputs,
                      int recursion, FunctionBudget *budget = nullptr);
    StitchingFunction(StitchingFunction *other);
    ~StitchingFunction() override;

    Function *copy() override { return new StitchingFunction(this); }
    int getType() override { return 3; }
    void transform(double *in, double *out) override;
    int isOk() override { return ok; }

    int getNumFuncs() { return numFuncs; }
    Function *getFunc(int i) { return funcs[i]; }
    double *getBounds() { return bounds; }
    double *getEncode() { return encode; }
    double *getScale() { return scale; }

  private:
    int readFuncs(Array *arr, int expectedInputs, int expectedOutputs, int recursion,
                  FunctionBudget *budget);
    int readNumbers(Dict *dict, const char *key, int count, double *values, const char *missingMsg,
                    const char *typeMsg);

    int numFuncs;
    Function **funcs;
    double *bounds;
    double *encode;
    double *scale;
    int ok;
};

//------------------------------------------------------------------------
// PostScriptFunction
//------------------------------------------------------------------------

// One compiled calculator instruction: an operator (0..39), a number to
// push, or a forward jump.
struct PSCodeEntry {
    int op;
    union {
        double d;
        int i;
    } val;
};

// FunctionType 4: a program in a small subset of PostScript.
class PostScriptFunction : public Function {
  public:
    PostScriptFunction(Object *funcObj, Dict *dict);
    PostScriptFunction(PostScriptFunction *other);
    ~PostScriptFunction() override;

    Function *copy() override { return new PostScriptFunction(this); }
    // Evaluations that ran the program (not answered from the cache).
    long long getRuns() { return runs; }
    int getType() override { return 4; }
    void transform(double *in, double *out) override;
    int isOk() override { return ok; }

  private:
    GString *getToken(Stream *str);
    int parseCode(GList *tokens, int *tokenPos, int *codePos);
    int parseBlock(GList *tokens, int *tokenPos, int *codePos, int depth);
    int exec(double *stack, int sp);
    int execCopy(double *stack, int sp);
    int execIndex(double *stack, int sp);
    int execRoll(double *stack, int sp);
    void addCode(int *codePos, int op);
    void addCodeI(int *codePos, int op, int target);
    void addCodeD(int *codePos, int op, double number);
    void growCode(int *codePos);

    void primeCaches();

    PSCodeEntry *code;
    int codeLen;
    int codeSize;
    // The last few results: a program can be long, and the text of a page
    // drawn in a handful of tints asks for the same inputs again and again.
    static const int cacheEntries = 8;
    double cacheIn[cacheEntries][funcMaxInputs];
    double cacheOut[cacheEntries][funcMaxOutputs];
    int cacheNext = 0;
    long long runs = 0;
    int ok;
};

#endif
