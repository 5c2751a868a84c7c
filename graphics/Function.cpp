#include "graphics/Function.h"

#include <cstring>

#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Stream.h"

//------------------------------------------------------------------------
// Function
//------------------------------------------------------------------------

Function::Function() : numInputs(0), numOutputs(0), hasRange(0) {
    memset(domain, 0, sizeof(domain));
    memset(range, 0, sizeof(range));
}

Function::~Function() {}

Function *Function::parse(Object *funcObj, int expectedInputs, int expectedOutputs, int recursion) {
    if (recursion > funcMaxDepth) {
        error(errSyntaxError, -1, "Loop detected in function objects");
        return nullptr;
    }
    Dict *dict;
    if (funcObj->isStream()) {
        dict = funcObj->getStream()->getDict();
    } else if (funcObj->isDict()) {
        dict = funcObj->getDict();
    } else if (funcObj->isName("Identity")) {
        if (expectedInputs != expectedOutputs || expectedInputs < 0 ||
            expectedInputs > funcMaxInputs) {
            error(errSyntaxError, -1, "Invalid use of identity function");
            return nullptr;
        }
        return new IdentityFunction(expectedInputs);
    } else {
        error(errSyntaxError, -1, "Expected function dictionary or stream");
        return nullptr;
    }

    Object obj;
    if (!dict || !dict->lookup("FunctionType", &obj, 0)->isInteger()) {
        error(errSyntaxError, -1, "Function type is missing or wrong type");
        obj.free();
        return nullptr;
    }
    int funcType = obj.getInteger();
    obj.free();

    if (funcType != 0 && funcType != 2 && funcType != 3 && funcType != 4) {
        error(errSyntaxError, -1, "Unimplemented function type ({0:d})", funcType);
        return nullptr;
    }
    // The sampled, exponential, stitching and calculator kinds are not
    // built yet: they answer "no function" like any function that fails.
    error(errUnimplementedFeature, -1, "Unimplemented function type ({0:d})", funcType);
    return nullptr;
}

int Function::init(Dict *dict) {
    Object obj1, obj2;

    if (!dict->lookup("Domain", &obj1, 0)->isArray()) {
        error(errSyntaxError, -1, "Function is missing domain");
        obj1.free();
        return false;
    }
    int len = obj1.getArray()->getLength();
    if (len > 2 * funcMaxInputs + 1) {
        error(errSyntaxError, -1, "Functions with more than {0:d} inputs are unsupported",
              funcMaxInputs);
        obj1.free();
        return false;
    }
    numInputs = len / 2;
    for (int i = 0; i < numInputs; ++i) {
        for (int j = 0; j < 2; ++j) {
            obj1.getArray()->get(2 * i + j, &obj2, 0);
            if (!obj2.isNumber()) {
                error(errSyntaxError, -1, "Illegal value in function domain array");
                obj2.free();
                obj1.free();
                return false;
            }
            domain[i][j] = obj2.getNumber();
            obj2.free();
        }
    }
    obj1.free();

    numOutputs = 0;
    hasRange = false;
    if (dict->lookup("Range", &obj1, 0)->isArray()) {
        hasRange = true;
        len = obj1.getArray()->getLength();
        if (len > 2 * funcMaxOutputs + 1) {
            error(errSyntaxError, -1, "Functions with more than {0:d} outputs are unsupported",
                  funcMaxOutputs);
            obj1.free();
            return false;
        }
        numOutputs = len / 2;
        for (int i = 0; i < numOutputs; ++i) {
            for (int j = 0; j < 2; ++j) {
                obj1.getArray()->get(2 * i + j, &obj2, 0);
                if (!obj2.isNumber()) {
                    error(errSyntaxError, -1, "Illegal value in function range array");
                    obj2.free();
                    obj1.free();
                    return false;
                }
                range[i][j] = obj2.getNumber();
                obj2.free();
            }
        }
    }
    obj1.free();
    return true;
}

//------------------------------------------------------------------------
// IdentityFunction
//------------------------------------------------------------------------

IdentityFunction::IdentityFunction(int count) {
    if (count < 0) {
        count = 0;
    } else if (count > funcMaxInputs) {
        count = funcMaxInputs;
    }
    numInputs = numOutputs = count;
    for (int i = 0; i < count; ++i) {
        domain[i][0] = 0;
        domain[i][1] = 1;
    }
    hasRange = false;
}

IdentityFunction::~IdentityFunction() {}

void IdentityFunction::transform(double *in, double *out) {
    for (int i = 0; i < numInputs; ++i) {
        out[i] = in[i];
    }
}
