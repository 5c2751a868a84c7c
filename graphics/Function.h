// PDF functions: m input numbers to n output numbers.  They serve as
// transfer functions, tint transforms of Separation and DeviceN spaces and
// colour functions of shadings.  Users build them with Function::parse and
// own what they get back.
#ifndef VARN_FUNCTION_H
#define VARN_FUNCTION_H

#include "pdf/Object.h"

class Dict;

// Inputs and outputs a function can have anywhere.
#define funcMaxInputs 32
#define funcMaxOutputs 32

// Nested functions deeper than this are taken for a reference loop.
#define funcMaxDepth 8

class Function {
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

#endif
