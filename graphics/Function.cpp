/*
 * Turns PDF function objects into evaluators that map a few input numbers to output numbers. A
 * static parse checks the object, picks the class for its type and hands back a finished function
 * or null; constructors report trouble through an ok flag, so a half-built object is deleted
 * there. Stitching functions parse their parts through the same entry, sharing one budget and a
 * recursion count that bound the work a document can cause. Sampled and PostScript functions
 * remember recent results and write to their own members in transform, so one object must not be
 * evaluated by two threads at once. Their transform also reads the inputs again after writing the
 * outputs, so the two arrays must not overlap.
 */
#include "graphics/Function.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"

#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Stream.h"

//------------------------------------------------------------------------
// Function
//------------------------------------------------------------------------

Function::Function() : numInputs(0), numOutputs(0), hasRange(0) {
    // A function starts with zeroed intervals and no outputs; init or the subclass constructor
    // fills in the real ones.
    memset(domain, 0, sizeof(domain));
    memset(range, 0, sizeof(range));
}

Function::~Function() {}

// Gives a one-entry cache a first real entry by evaluating the function at the lower corner of its
// domain. It calls the virtual transform, so the subclass must have its tables ready before this
// runs.
void Function::primeCache(double *cacheIn, double *cacheOut) {
    for (int i = 0; i < numInputs; ++i) {
        // The cached inputs are set one below the lower bound so that they differ from the inputs
        // tried next and transform computes instead of answering from the still empty cache. With
        // a domain of 0 to 1 the cache holds -1 while the input is 0.
        cacheIn[i] = domain[i][0] - 1;
    }
    double in[funcMaxInputs];
    for (int i = 0; i < numInputs; ++i) {
        in[i] = domain[i][0];
    }
    transform(in, cacheOut);
}

// Copies what the base class holds. The copy constructors call it first, because they size their
// own arrays by numInputs.
void Function::copyBase(Function *other) {
    numInputs = other->numInputs;
    numOutputs = other->numOutputs;
    memcpy(domain, other->domain, sizeof(domain));
    memcpy(range, other->range, sizeof(range));
    hasRange = other->hasRange;
}

// Entry point for callers without a budget. The fresh one lives on this stack frame and covers the
// whole tree of functions parsed from here, so functions must use it during parsing only and not
// keep the pointer.
Function *Function::parse(Object *funcObj, int expectedInputs, int expectedOutputs, int recursion) {
    FunctionBudget budget;
    return parse(funcObj, expectedInputs, expectedOutputs, recursion, &budget);
}

// Returns a new function the caller owns, or null after an error is reported. A negative
// expectedOutputs accepts whatever output count the function has; expectedInputs must match
// exactly.
Function *Function::parse(Object *funcObj, int expectedInputs, int expectedOutputs, int recursion,
                          FunctionBudget *budget) {
    // Stitching functions pass recursion + 1 for their parts, so a function that contains itself
    // ends here instead of exhausting the stack.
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
        // The name carries no counts of its own, so the caller's are used, and they must be equal
        // and fit the fixed input arrays. A negative expectedOutputs is therefore refused here.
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
    // The depth limit alone does not bound the work: a stitching function with 10 parts, each
    // again with 10 parts over three levels, asks for 1000 functions. The count is shared by the
    // whole tree and taken before anything is built.
    if (--budget->functions < 0) {
        error(errSyntaxError, -1, "Too many functions in one function object");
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

    // Types 0 and 3 receive the budget, as one allocates sample tables and the other parses
    // further functions.
    Function *func;
    switch (funcType) {
        case 0:
            func = new SampledFunction(funcObj, dict, budget);
            break;
        case 2:
            func = new ExponentialFunction(funcObj, dict);
            break;
        case 3:
            func = new StitchingFunction(funcObj, dict, expectedInputs, expectedOutputs, recursion,
                                         budget);
            break;
        case 4:
            func = new PostScriptFunction(funcObj, dict);
            break;
        default:
            error(errSyntaxError, -1, "Unimplemented function type ({0:d})", funcType);
            return nullptr;
    }
    // A constructor cannot return failure, so ok is the result. Deleting here means that the
    // destructors must cope with objects whose setup stopped at an early step.
    if (!func->isOk()) {
        delete func;
        return nullptr;
    }
    // This check comes after construction because the output count may be known only then, for
    // example from C0 or from the first part of a stitching function.
    if (func->getInputSize() != expectedInputs ||
        (expectedOutputs >= 0 && func->getOutputSize() != expectedOutputs)) {
        error(errSyntaxError, -1, "Incorrect number of function inputs or outputs");
        delete func;
        return nullptr;
    }
    return func;
}

// Reads Domain, which is required, and Range, which is optional. Without Range numOutputs stays 0
// and the subclass has to find the count itself or refuse the function. Returns false after
// reporting an error, with the members possibly half filled.
int Function::init(Dict *dict) {
    Object obj1, obj2;

    if (!dict->lookup("Domain", &obj1, 0)->isArray()) {
        error(errSyntaxError, -1, "Function is missing domain");
        obj1.free();
        return false;
    }
    int len = obj1.getArray()->getLength();
    // The limit allows one element too many, since the halving below drops an odd last element.
    // With a maximum of n inputs, 2n + 1 elements still give n pairs, so domain is not overrun.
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
    // A Range that is absent or not an array is treated as no Range, not as an error; a wrong
    // element inside the array does fail.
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
    // The count is forced into the bounds of the fixed domain array before it is used as a loop
    // limit.
    if (count < 0) {
        count = 0;
    } else if (count > funcMaxInputs) {
        count = funcMaxInputs;
    }
    numInputs = numOutputs = count;
    // The domain is filled in for those who ask for it; transform below passes its inputs through
    // unclipped.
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

//------------------------------------------------------------------------
// shared helpers
//------------------------------------------------------------------------

// Reads count numbers of arr into values; 0 after reporting typeMsg at the
// first element that is not a number.
static int readNumbers(Array *arr, int count, double *values, const char *typeMsg) {
    // On failure the elements before the bad one have already been stored, so callers must not use
    // values after a false result.
    for (int i = 0; i < count; ++i) {
        Object obj;
        if (!arr->get(i, &obj, 0)->isNumber()) {
            error(errSyntaxError, -1, typeMsg);
            obj.free();
            return false;
        }
        values[i] = obj.getNumber();
        obj.free();
    }
    return true;
}

// Below lo gives lo, else above hi gives hi; NaN passes through.
static inline double clipTo(double x, double lo, double hi) {
    if (x < lo) {
        return lo;
    }
    if (x > hi) {
        return hi;
    }
    return x;
}

// Exact comparison of the inputs with a cache: NaN never matches.
static int sameInputs(const double *in, const double *cache, int n) {
    for (int i = 0; i < n; ++i) {
        if (!(in[i] == cache[i])) {
            return false;
        }
    }
    return true;
}

//------------------------------------------------------------------------
// SampledFunction
//------------------------------------------------------------------------

// Widths a sample can have.
static int isValidBitsPerSample(int bits) {
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 12:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// Sets up the table in stages, each relying on the one before: the counts from init, the sizes,
// the corner offsets, Encode and Decode, then the samples. An early return leaves ok false; the
// pointers are null from the start, so the destructor can free whatever was reached.
SampledFunction::SampledFunction(Object *funcObj, Dict *dict, FunctionBudget *budget)
    : cornerOffsets(nullptr), samples(nullptr), numSamples(0), interpBuffer(nullptr), ok(false) {
    memset(sampleSize, 0, sizeof(sampleSize));
    memset(encode, 0, sizeof(encode));
    memset(decode, 0, sizeof(decode));
    memset(inputScale, 0, sizeof(inputScale));
    memset(cacheIn, 0, sizeof(cacheIn));
    memset(cacheOut, 0, sizeof(cacheOut));

    if (!init(dict)) {
        return;
    }
    // The outputs are counted from Range, and Decode falls back on it, so a sampled function
    // cannot do without one.
    if (!hasRange) {
        error(errSyntaxError, -1, "Type 0 function is missing range");
        return;
    }
    // The work and the scratch buffer double with each input, as 1 << numInputs corners are
    // blended per output: 4 inputs mean 16 values. The limit must be tested before the shift
    // below.
    if (numInputs > sampledFuncMaxInputs) {
        error(errSyntaxError, -1, "Sampled functions with more than {0:d} inputs are unsupported",
              sampledFuncMaxInputs);
        return;
    }
    interpBuffer = (double *)gmallocn(1 << numInputs, sizeof(double));
    if (!funcObj->isStream()) {
        error(errSyntaxError, -1, "Type 0 function isn't a stream");
        return;
    }
    if (!readSizes(dict)) {
        return;
    }
    computeCornerOffsets();

    Object obj;
    if (!dict->lookup("BitsPerSample", &obj, 0)->isInteger() ||
        !isValidBitsPerSample(obj.getInteger())) {
        error(errSyntaxError, -1, "Function has missing or invalid BitsPerSample");
        obj.free();
        return;
    }
    int bitsPerSample = obj.getInteger();
    obj.free();

    if (!readEncodeDecode(dict)) {
        return;
    }

    // The table holds one value per output at each grid point: 3 outputs over a 4 by 3 grid make
    // 36 samples.
    numSamples = numOutputs;
    for (int i = 0; i < numInputs; ++i) {
        // Dividing first tells whether the product would leave the int range without computing it.
        // The sizes are known to be positive, so the division is valid.
        if (2147483647 / sampleSize[i] < numSamples) {
            error(errSyntaxError, -1, "Integer overflow in sampled function setup");
            return;
        }
        numSamples *= sampleSize[i];
    }
    FunctionBudget ownBudget;
    if (!budget) {
        budget = &ownBudget;
    }
    // The limit is on what is left in the shared budget, so many medium tables in one function
    // tree are stopped as well as a single huge one.
    if (numSamples > budget->samples) {
        error(errSyntaxError, -1, "Sampled function table is too large ({0:d} samples)",
              numSamples);
        return;
    }
    if (!readSamples(funcObj->getStream(), bitsPerSample, budget)) {
        return;
    }

    // Priming evaluates the function once, so it has to wait until the samples, scales and offsets
    // are all in place.
    primeCache(cacheIn, cacheOut);
    ok = true;
}

// Requires exactly one positive integer per input. Zero has to be refused here because the table
// size check later divides by these values.
int SampledFunction::readSizes(Dict *dict) {
    Object obj1, obj2;
    if (!dict->lookup("Size", &obj1, 0)->isArray() || obj1.getArray()->getLength() != numInputs) {
        error(errSyntaxError, -1, "Function has missing or invalid size array");
        obj1.free();
        return false;
    }
    for (int i = 0; i < numInputs; ++i) {
        if (!obj1.getArray()->get(i, &obj2, 0)->isInteger()) {
            error(errSyntaxError, -1, "Illegal value in function size array");
            obj2.free();
            obj1.free();
            return false;
        }
        sampleSize[i] = obj2.getInteger();
        obj2.free();
        if (sampleSize[i] <= 0) {
            error(errSyntaxError, -1, "Illegal non-positive value in function size array");
            obj1.free();
            return false;
        }
    }
    obj1.free();
    return true;
}

// Precomputes, for each corner of a grid cell, the distance in samples from the cell's lowest
// corner. Bit k of the corner number says whether to step along input k. Input 0 varies fastest:
// with sizes 4 and 3 and 3 outputs the strides are 3 and 12, giving the offsets 0, 3, 12 and 15.
void SampledFunction::computeCornerOffsets() {
    int corners = 1 << numInputs;
    cornerOffsets = (int *)gmallocn(corners, sizeof(int));
    for (int j = 0; j < corners; ++j) {
        // The sizes were checked against the table's int range only later, so
        // the strides are summed wide and only small ones matter in use.
        long long offset = 0, stride = numOutputs;
        for (int k = 0; k < numInputs; ++k) {
            // An input with a single sample has no neighbour to step to, so both of its corners
            // point at the same sample.
            if ((j >> k) & 1 && sampleSize[k] > 1) {
                offset += stride;
            }
            if (stride < INT_MAX) {
                stride *= sampleSize[k];
            }
        }
        // A clamped offset is not used for reading: an offset that large means that the table is
        // larger still, and the constructor then refuses it for overflow.
        cornerOffsets[j] = offset > INT_MAX ? INT_MAX : (int)offset;
    }
}

// An array of exactly 2 x count numbers under key fills intervals; any
// other value leaves them to the caller's fallback.  1 read, 0 failed
// (after reporting typeMsg), -1 absent or of another length.
static int readIntervals(Dict *dict, const char *key, int count, double (*intervals)[2],
                         const char *typeMsg) {
    Object obj;
    // The three results keep a missing array, which has a default, apart from a broken one, which
    // fails the function.
    int result = -1;
    double values[2 * funcMaxInputs];
    if (dict->lookup(key, &obj, 0)->isArray() && obj.getArray()->getLength() == 2 * count) {
        // Numbers are read into a local array first, so a bad element leaves intervals as it was.
        result = readNumbers(obj.getArray(), 2 * count, values, typeMsg);
        for (int i = 0; result && i < count; ++i) {
            intervals[i][0] = values[2 * i];
            intervals[i][1] = values[2 * i + 1];
        }
    }
    obj.free();
    return result;
}

// Fills encode and decode, from the dictionary or from defaults, and derives the input scales. It
// needs the sizes, since the default Encode depends on them.
int SampledFunction::readEncodeDecode(Dict *dict) {
    int read =
        readIntervals(dict, "Encode", numInputs, encode, "Illegal value in function encode array");
    if (!read) {
        return false;
    }
    // By default the domain covers the whole grid: a size of 5 gives 0 to 4. The test of read
    // inside the loop condition makes the loop run only when the array was absent.
    for (int i = 0; read < 0 && i < numInputs; ++i) {
        encode[i][0] = 0;
        encode[i][1] = sampleSize[i] - 1;
    }
    for (int i = 0; i < numInputs; ++i) {
        // The factor from domain units to grid units. A domain of 0 to 2 encoded as 0 to 4 gives
        // 2. A domain of zero width gives a value that is not finite, and transform has to catch
        // the resulting NaN.
        inputScale[i] = (encode[i][1] - encode[i][0]) / (domain[i][1] - domain[i][0]);
    }

    read =
        readIntervals(dict, "Decode", numOutputs, decode, "Illegal value in function decode array");
    if (!read) {
        return false;
    }
    // By default a sample of 0 maps to the lower end of the Range and a full-scale sample to the
    // upper end.
    for (int i = 0; read < 0 && i < numOutputs; ++i) {
        decode[i][0] = range[i][0];
        decode[i][1] = range[i][1];
    }
    return true;
}

// The raw bytes come first, so the table is only as large as the data can
// fill: a short Size-only stream cannot make us allocate for its Size.  Bytes
// missing at the end read as 0.
int SampledFunction::readSamples(Stream *str, int bitsPerSample, FunctionBudget *budget) {
    // Samples are packed without padding between them, so only the total is rounded up to whole
    // bytes: 3 samples of 12 bits are 36 bits, hence 5 bytes. The product is computed wide because
    // it can exceed an int.
    long long neededBytes = ((long long)numSamples * bitsPerSample + 7) / 8;
    std::vector<unsigned char> data;
    str->reset();
    const int chunk = 65536;
    while ((long long)data.size() < neededBytes) {
        size_t have = data.size();
        int want = (int)std::min<long long>(chunk, neededBytes - (long long)have);
        // The buffer grows by one chunk at a time and shrinks back to what really arrived, so
        // memory follows the data and not the size claimed in the dictionary.
        data.resize(have + want);
        int got = str->getBlock((char *)data.data() + have, want);
        data.resize(have + (got > 0 ? got : 0));
        if (got < want) {
            break;
        }
    }
    str->close();
    // Tables up to this size are taken even from empty data, as many
    // writers truncate their sample streams.
    const long long smallTable = 65536;
    // A large table needs at least half its bytes. For 100000 samples of 8 bits, 50000 bytes are
    // accepted and 49999 are refused.
    if ((long long)data.size() * 2 < neededBytes && numSamples > smallTable) {
        error(errSyntaxError, -1, "Sampled function data is too short for its size array");
        return false;
    }

    // The budget is charged only now, when the table is accepted and about to be allocated.
    budget->samples -= numSamples;
    samples = (double *)gmallocn(numSamples, sizeof(double));
    // sampleTable owns the memory and frees it with gfree; samples is a plain pointer into it for
    // quick access.
    sampleTable.reset(samples, gfree);
    // Scales a raw sample to the range 0 to 1, so that Decode can be applied as a simple interval.
    // For 8 bits the factor is 1/255 and 255 becomes 1.
    double sampleMul = 1.0 / (pow(2.0, (double)bitsPerSample) - 1);
    uint64_t mask = ((uint64_t)1 << bitsPerSample) - 1;
    uint64_t buf = 0;
    int bits = 0;
    size_t pos = 0;
    for (int i = 0; i < numSamples; ++i) {
        // Bits enter buf at the low end and are taken from the high end. For 12-bit samples and
        // bytes AB CD EF, two bytes give ABC with the four bits D left over; the next byte
        // completes DEF.
        while (bits < bitsPerSample) {
            unsigned int byte = pos < data.size() ? data[pos] : 0;
            ++pos;
            buf = (buf << 8) | byte;
            bits += 8;
        }
        uint64_t s = (buf >> (bits - bitsPerSample)) & mask;
        bits -= bitsPerSample;
        // Bits already used are cleared, so buf holds just the leftover and does not fill up over
        // a long table.
        buf &= ((uint64_t)1 << bits) - 1;
        samples[i] = (double)s * sampleMul;
    }
    return true;
}

// The copy shares the sample table with the original, so samples must not be changed after
// construction. The scratch buffer and the cache are its own, which lets the two be evaluated
// independently. The original must have been set up completely, since its corner offsets are
// copied.
SampledFunction::SampledFunction(SampledFunction *other) {
    copyBase(other);
    memcpy(sampleSize, other->sampleSize, sizeof(sampleSize));
    memcpy(encode, other->encode, sizeof(encode));
    memcpy(decode, other->decode, sizeof(decode));
    memcpy(inputScale, other->inputScale, sizeof(inputScale));
    int corners = 1 << numInputs;
    cornerOffsets = (int *)gmallocn(corners, sizeof(int));
    memcpy(cornerOffsets, other->cornerOffsets, corners * sizeof(int));
    numSamples = other->numSamples;
    sampleTable = other->sampleTable;
    samples = other->samples;
    interpBuffer = (double *)gmallocn(corners, sizeof(double));
    memcpy(cacheIn, other->cacheIn, sizeof(cacheIn));
    memcpy(cacheOut, other->cacheOut, sizeof(cacheOut));
    ok = other->ok;
}

// The samples are not freed here, as sampleTable releases them when its last holder goes.
SampledFunction::~SampledFunction() {
    gfree(cornerOffsets);
    gfree(interpBuffer);
}

// Interpolates linearly between the 2^n table entries around the input point, for each output. A
// repeat of the previous inputs is answered from the cache.
void SampledFunction::transform(double *in, double *out) {
    if (sameInputs(in, cacheIn, numInputs)) {
        memcpy(out, cacheOut, numOutputs * sizeof(double));
        return;
    }

    int e[funcMaxInputs];
    double f0[funcMaxInputs], f1[funcMaxInputs];
    for (int k = 0; k < numInputs; ++k) {
        // Maps the input to a grid position. For a domain of 0 to 1, a size of 5 and the default
        // Encode, 0.6 becomes 2.4. Inputs outside the domain are handled by clamping this position
        // to the grid.
        double x = (in[k] - domain[k][0]) * inputScale[k] + encode[k][0];
        // Written as a negated test so that NaN also lands on 0; the plain x < 0 would let it
        // through to the cast to int below.
        if (!(x >= 0)) {
            x = 0;
        } else if (x > sampleSize[k] - 1) {
            x = sampleSize[k] - 1;
        }
        e[k] = (int)x;
        // At the upper edge the cell is moved down by one, so that the neighbour at e + 1 still
        // exists. With a size of 5 the position 4 becomes cell 3 with weight 1 on its upper
        // corner.
        if (sampleSize[k] > 1 && e[k] == sampleSize[k] - 1) {
            e[k] = sampleSize[k] - 2;
        }
        // The weights of the upper and lower neighbour: position 2.4 is cell 2 with f1 = 0.4 and
        // f0 = 0.6.
        f1[k] = x - e[k];
        f0[k] = 1 - f1[k];
    }
    int base = 0;
    // Turns the cell coordinates into an index, with the last input as the most significant, in
    // agreement with the strides in computeCornerOffsets. Cell (2, 1) on a 4 by 3 grid is 1 * 4 +
    // 2 = 6, times the number of outputs.
    for (int k = numInputs - 1; k >= 0; --k) {
        base = base * sampleSize[k] + e[k];
    }
    base *= numOutputs;

    int corners = 1 << numInputs;
    for (int o = 0; o < numOutputs; ++o) {
        for (int j = 0; j < corners; ++j) {
            interpBuffer[j] = samples[base + cornerOffsets[j] + o];
        }
        // Each round blends along one input and halves the number of values. Neighbours j and j +
        // 1 differ in the lowest remaining corner bit, which belongs to input k, so the rounds
        // must go through the inputs in rising order. Writing to j >> 1 is possible in place,
        // since those slots have been read already.
        for (int k = 0, t = corners; k < numInputs; ++k, t >>= 1) {
            for (int j = 0; j < t; j += 2) {
                interpBuffer[j >> 1] = interpBuffer[j] * f0[k] + interpBuffer[j + 1] * f1[k];
            }
        }
        // The blended sample, from 0 to 1, is stretched over the Decode interval before it is
        // clipped to the Range.
        double v = interpBuffer[0] * (decode[o][1] - decode[o][0]) + decode[o][0];
        out[o] = clipTo(v, range[o][0], range[o][1]);
    }
    memcpy(cacheIn, in, numInputs * sizeof(double));
    memcpy(cacheOut, out, numOutputs * sizeof(double));
}

//------------------------------------------------------------------------
// ExponentialFunction
//------------------------------------------------------------------------

ExponentialFunction::ExponentialFunction(Object * /*funcObj*/, Dict *dict)
    : exponent(0), ok(false) {
    memset(c0, 0, sizeof(c0));
    memset(c1, 0, sizeof(c1));
    if (!init(dict)) {
        return;
    }
    // The formula raises a single number to a power, so only one input makes sense.
    if (numInputs != 1) {
        error(errSyntaxError, -1, "Exponential function with more than one input");
        return;
    }
    // C0 must be read first, because it settles the output count that C1 is checked against.
    if (!readC(dict, "C0", c0) || !readC(dict, "C1", c1)) {
        return;
    }
    Object obj;
    if (!dict->lookup("N", &obj, 0)->isNumber()) {
        error(errSyntaxError, -1, "Function has missing or invalid N");
        obj.free();
        return;
    }
    exponent = obj.getNumber();
    obj.free();
    ok = true;
}

// C0 fixes the output count (Range, when present, must agree); C1 must then
// have that many values.  Without the array the single value is 0 or 1.
int ExponentialFunction::readC(Dict *dict, const char *key, double *c) {
    // The array passed in, not the key, decides which rules apply, so the member c0 itself must be
    // given for C0.
    int isC0 = c == c0;
    const char *lengthMsg =
        isC0 ? "Function's C0 array is wrong length" : "Function's C1 array is wrong length";
    Object obj;
    if (dict->lookup(key, &obj, 0)->isArray()) {
        int len = obj.getArray()->getLength();
        if (isC0) {
            if (hasRange && len != numOutputs) {
                error(errSyntaxError, -1, lengthMsg);
                obj.free();
                return false;
            }
            // The length is checked against the fixed arrays before numOutputs takes it, as the
            // read below uses numOutputs as its limit.
            if (len > funcMaxOutputs) {
                error(errSyntaxError, -1, "Functions with more than {0:d} outputs are unsupported",
                      funcMaxOutputs);
                obj.free();
                return false;
            }
            numOutputs = len;
        } else if (len != numOutputs) {
            error(errSyntaxError, -1, lengthMsg);
            obj.free();
            return false;
        }
        int read = readNumbers(
            obj.getArray(), numOutputs, c,
            isC0 ? "Illegal value in function C0 array" : "Illegal value in function C1 array");
        obj.free();
        return read;
    }
    obj.free();
    // The default is a single number, so it fits only a function with one output. For C0 any count
    // is open while there is no Range; for C1 the count has been fixed by C0.
    if (isC0 ? (hasRange && numOutputs != 1) : numOutputs != 1) {
        error(errSyntaxError, -1, lengthMsg);
        return false;
    }
    numOutputs = 1;
    c[0] = isC0 ? 0 : 1;
    return true;
}

// The coefficients sit in fixed arrays inside the object, so plain copies are enough and nothing
// is shared.
ExponentialFunction::ExponentialFunction(ExponentialFunction *other) {
    copyBase(other);
    memcpy(c0, other->c0, sizeof(c0));
    memcpy(c1, other->c1, sizeof(c1));
    exponent = other->exponent;
    ok = other->ok;
}

ExponentialFunction::~ExponentialFunction() {}

// Goes from C0 at t = 0 to C1 at t = 1 along the power curve. With C0 = 0.2, C1 = 1, N = 2 and x =
// 0.5, t is 0.25 and the result 0.2 + 0.25 * 0.8 = 0.4.
void ExponentialFunction::transform(double *in, double *out) {
    double x = clipTo(in[0], domain[0][0], domain[0][1]);
    double t = pow(x, exponent);
    for (int i = 0; i < numOutputs; ++i) {
        out[i] = c0[i] + t * (c1[i] - c0[i]);
        // The range array holds valid limits only when Range was given; otherwise it is zeros, and
        // clipping would flatten every result.
        if (hasRange) {
            out[i] = clipTo(out[i], range[i][0], range[i][1]);
        }
    }
}

//------------------------------------------------------------------------
// StitchingFunction
//------------------------------------------------------------------------

StitchingFunction::StitchingFunction(Object * /*funcObj*/, Dict *dict, int expectedInputs,
                                     int expectedOutputs, int recursion, FunctionBudget *budget)
    : numFuncs(0), funcs(nullptr), bounds(nullptr), encode(nullptr), scale(nullptr), ok(false) {
    FunctionBudget ownBudget;
    if (!budget) {
        budget = &ownBudget;
    }
    if (!init(dict)) {
        return;
    }
    if (numInputs != 1) {
        error(errSyntaxError, -1, "Stitching function with more than one input");
        return;
    }
    Object obj;
    if (!dict->lookup("Functions", &obj, 0)->isArray() || obj.getArray()->getLength() < 1) {
        error(errSyntaxError, -1, "Missing 'Functions' entry in stitching function");
        obj.free();
        return;
    }
    int k = obj.getArray()->getLength();
    // One more bound than functions is needed, since the domain's ends are stored around the inner
    // bounds. Encode has a pair for each function.
    funcs = (Function **)gmallocn(k, sizeof(Function *));
    bounds = (double *)gmallocn(k + 1, sizeof(double));
    encode = (double *)gmallocn(k, 2 * sizeof(double));
    scale = (double *)gmallocn(k, sizeof(double));
    // numFuncs and the null pointers are set before any part is parsed, so that the destructor can
    // delete a partly filled list when parsing fails midway.
    numFuncs = k;
    for (int i = 0; i < k; ++i) {
        funcs[i] = nullptr;
    }
    int read = readFuncs(obj.getArray(), expectedInputs, expectedOutputs, recursion, budget);
    obj.free();
    if (!read) {
        return;
    }

    // The ends of the domain frame the k - 1 inner bounds, so part i covers bounds[i] to bounds[i
    // + 1]. With Domain [0 1] and Bounds [0.25 0.5] the array is 0, 0.25, 0.5, 1.
    bounds[0] = domain[0][0];
    bounds[k] = domain[0][1];
    if (!readNumbers(dict, "Bounds", k - 1, bounds + 1,
                     "Missing or invalid 'Bounds' entry in stitching function",
                     "Invalid type in 'Bounds' array in stitching function") ||
        !readNumbers(dict, "Encode", 2 * k, encode,
                     "Missing or invalid 'Encode' entry in stitching function",
                     "Invalid type in 'Encode' array in stitching function")) {
        return;
    }
    for (int i = 0; i < k; ++i) {
        // An interval of zero width gets scale 0, which avoids a division by zero and maps its
        // single point to the start of its Encode pair.
        scale[i] = bounds[i] == bounds[i + 1]
                       ? 0
                       : (encode[2 * i + 1] - encode[2 * i]) / (bounds[i + 1] - bounds[i]);
    }
    ok = true;
}

// Parses the parts one level deeper with the shared budget. Those parsed before a failure stay in
// funcs and are deleted with this object.
int StitchingFunction::readFuncs(Array *arr, int expectedInputs, int expectedOutputs, int recursion,
                                 FunctionBudget *budget) {
    for (int i = 0; i < numFuncs; ++i) {
        Object obj;
        arr->get(i, &obj, 0);
        funcs[i] = Function::parse(&obj, expectedInputs, expectedOutputs, recursion + 1, budget);
        obj.free();
        if (!funcs[i]) {
            return false;
        }
        // The first part decides the output count and replaces what init took from Range; the
        // others must agree, as all of them write to the same output array.
        if (i == 0) {
            numOutputs = funcs[0]->getOutputSize();
        }
        if (funcs[i]->getInputSize() != 1 || funcs[i]->getOutputSize() != numOutputs) {
            error(errSyntaxError, -1, "Incompatible subfunctions in stitching function");
            return false;
        }
    }
    return true;
}

// Reads a required array of exactly count numbers, unlike readIntervals, which lets the array be
// absent. The two messages keep a missing or misshapen array apart from a bad element.
int StitchingFunction::readNumbers(Dict *dict, const char *key, int count, double *values,
                                   const char *missingMsg, const char *typeMsg) {
    Object obj;
    if (!dict->lookup(key, &obj, 0)->isArray() || obj.getArray()->getLength() != count) {
        error(errSyntaxError, -1, missingMsg);
        obj.free();
        return false;
    }
    // The leading colons pick the file's helper; inside the class the bare name would find this
    // method, whose parameters differ.
    int read = ::readNumbers(obj.getArray(), count, values, typeMsg);
    obj.free();
    return read;
}

// Makes a deep copy, with a copy of each part, so that caches inside the parts are not shared. It
// may be used only on a completely parsed function, because each entry of funcs is dereferenced.
StitchingFunction::StitchingFunction(StitchingFunction *other) {
    copyBase(other);
    numFuncs = other->numFuncs;
    funcs = (Function **)gmallocn(numFuncs, sizeof(Function *));
    for (int i = 0; i < numFuncs; ++i) {
        funcs[i] = nullptr;
    }
    for (int i = 0; i < numFuncs; ++i) {
        funcs[i] = other->funcs[i]->copy();
    }
    bounds = (double *)gmallocn(numFuncs + 1, sizeof(double));
    memcpy(bounds, other->bounds, (numFuncs + 1) * sizeof(double));
    encode = (double *)gmallocn(numFuncs, 2 * sizeof(double));
    memcpy(encode, other->encode, 2 * numFuncs * sizeof(double));
    scale = (double *)gmallocn(numFuncs, sizeof(double));
    memcpy(scale, other->scale, numFuncs * sizeof(double));
    ok = true;
}

StitchingFunction::~StitchingFunction() {
    if (funcs) {
        for (int i = 0; i < numFuncs; ++i) {
            delete funcs[i];
        }
    }
    gfree(funcs);
    gfree(bounds);
    gfree(encode);
    gfree(scale);
}

// Finds the part whose interval holds x, maps x into that part's input interval and lets it write
// the outputs.
void StitchingFunction::transform(double *in, double *out) {
    double x = clipTo(in[0], domain[0][0], domain[0][1]);
    int i = 0;
    // A value equal to an inner bound belongs to the part above it. The last part takes whatever
    // remains, including the upper end of the domain, and the negated test sends NaN there too.
    while (i < numFuncs - 1 && !(x < bounds[i + 1])) {
        ++i;
    }
    // With bounds 0.25 and 0.5 and an Encode pair of 0 and 1 the scale is 4, so x = 0.3 becomes
    // 0.2.
    double y = (x - bounds[i]) * scale[i] + encode[2 * i];
    funcs[i]->transform(&y, out);
}

//------------------------------------------------------------------------
// PostScriptFunction
//------------------------------------------------------------------------

enum PSOp {
    // The values up to psOpXor double as indexes into psOpNames, so a new operator has to be added
    // to both at the same place in sorted order. The three after it have no name in the source:
    // parseBlock emits them for numbers and for the jumps of if and ifelse.
    psOpAbs,
    psOpAdd,
    psOpAnd,
    psOpAtan,
    psOpBitshift,
    psOpCeiling,
    psOpCopy,
    psOpCos,
    psOpCvi,
    psOpCvr,
    psOpDiv,
    psOpDup,
    psOpEq,
    psOpExch,
    psOpExp,
    psOpFalse,
    psOpFloor,
    psOpGe,
    psOpGt,
    psOpIdiv,
    psOpIndex,
    psOpLe,
    psOpLn,
    psOpLog,
    psOpLt,
    psOpMod,
    psOpMul,
    psOpNe,
    psOpNeg,
    psOpNot,
    psOpOr,
    psOpPop,
    psOpRoll,
    psOpRound,
    psOpSin,
    psOpSqrt,
    psOpSub,
    psOpTrue,
    psOpTruncate,
    psOpXor,
    psOpPush,
    psOpJ,
    psOpJz
};

// In strcmp order, indexed by PSOp.
static const char *psOpNames[] = {
    "abs",   "add", "and",  "atan",  "bitshift", "ceiling", "copy",  "cos",  "cvi",      "cvr",
    "div",   "dup", "eq",   "exch",  "exp",      "false",   "floor", "ge",   "gt",       "idiv",
    "index", "le",  "ln",   "log",   "lt",       "mod",     "mul",   "ne",   "neg",      "not",
    "or",    "pop", "roll", "round", "sin",      "sqrt",    "sub",   "true", "truncate", "xor"};
// Taken from the table, so it covers just the named operators. The words if and ifelse are absent,
// as parseBlock deals with them itself.
static const int nPSOps = (int)(sizeof(psOpNames) / sizeof(psOpNames[0]));

// The stack grows downward: position 100 is empty, 0 is full, and the top is at stack[sp].
#define psStackSize 100

// Blocks nested deeper than this are refused rather than compiled by
// unbounded recursion.
#define psMaxNesting 100

// Real programs have a few thousand tokens at most; a decompressed stream
// could otherwise hold millions, each kept until compiled.
#define psMaxTokens (1 << 18)

// Reads the stream into a list of tokens, compiles that list into a flat code array and runs the
// result once to fill the cache. The tokens are deleted on success and failure alike.
PostScriptFunction::PostScriptFunction(Object *funcObj, Dict *dict)
    : code(nullptr), codeLen(0), codeSize(0), ok(false) {
    memset(cacheIn, 0, sizeof(cacheIn));
    memset(cacheOut, 0, sizeof(cacheOut));
    if (!init(dict)) {
        return;
    }
    if (!hasRange) {
        error(errSyntaxError, -1, "Type 4 function is missing range");
        return;
    }
    if (!funcObj->isStream()) {
        error(errSyntaxError, -1, "Type 4 function isn't a stream");
        return;
    }
    Stream *str = funcObj->getStream();
    GList *tokens = new GList();
    str->reset();
    GString *tok;
    int tooLong = false;
    while ((tok = getToken(str))) {
        tokens->append(tok);
        // The test sits inside the reading loop, so an endless or huge stream is dropped as soon
        // as the limit is passed.
        if (tokens->getLength() > psMaxTokens) {
            tooLong = true;
            break;
        }
    }
    str->close();

    if (tooLong) {
        error(errSyntaxError, -1, "PostScript function is too long");
    } else if (tokens->getLength() < 1 || ((GString *)tokens->get(0))->cmp("{")) {
        error(errSyntaxError, -1, "Expected '{{' at start of PostScript function");
    } else {
        // Compilation starts after the opening brace and ends at the brace that matches it; tokens
        // after that one are ignored.
        int tokenPos = 1;
        int codePos = 0;
        if (parseCode(tokens, &tokenPos, &codePos)) {
            // The length must be set before the caches are primed, because exec runs up to
            // codeLen.
            codeLen = codePos;
            primeCaches();
            ok = true;
        }
    }
    for (int i = 0; i < tokens->getLength(); ++i) {
        delete (GString *)tokens->get(i);
    }
    delete tokens;
}

PostScriptFunction::PostScriptFunction(PostScriptFunction *other) {
    copyBase(other);
    codeLen = other->codeLen;
    codeSize = other->codeSize;
    code = nullptr;
    if (codeSize > 0) {
        // Jump targets are indexes into the array and not pointers, so a copy of the bytes is a
        // working program. The spare capacity is kept as well, to agree with codeSize.
        code = (PSCodeEntry *)gmallocn(codeSize, sizeof(PSCodeEntry));
        memcpy(code, other->code, codeSize * sizeof(PSCodeEntry));
    }
    memcpy(cacheIn, other->cacheIn, sizeof(cacheIn));
    memcpy(cacheOut, other->cacheOut, sizeof(cacheOut));
    cacheNext = other->cacheNext;
    ok = other->ok;
}

// Empty entries hold NaN inputs, which match nothing; the program runs once
// at the lower Domain corner.
void PostScriptFunction::primeCaches() {
    for (int e = 0; e < cacheEntries; ++e) {
        for (int i = 0; i < funcMaxInputs; ++i) {
            cacheIn[e][i] = NAN;
        }
    }
    double in[funcMaxInputs], out[funcMaxOutputs];
    for (int i = 0; i < numInputs; ++i) {
        in[i] = domain[i][0];
    }
    // The local result is thrown away; the call is made because transform stores it in the cache.
    transform(in, out);
}

PostScriptFunction::~PostScriptFunction() {
    gfree(code);
}

static inline int isPSNumberChar(int c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

static inline int isPSWordChar(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static inline int isPSSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns the next token as a string the caller must delete, or null at the end of the stream.
// White space and comments, from a percent sign to the end of the line, are skipped.
GString *PostScriptFunction::getToken(Stream *str) {
    int c;
    int comment = false;
    while (true) {
        if ((c = str->getChar()) == EOF) {
            return nullptr;
        }
        if (comment) {
            if (c == '\n' || c == '\r') {
                comment = false;
            }
        } else if (c == '%') {
            comment = true;
        } else if (!isPSSpace(c)) {
            break;
        }
    }
    GString *s = new GString();
    s->append((char)c);
    // Braces are tokens by themselves even without spaces around them, so "{dup}" gives three
    // tokens.
    if (c == '{' || c == '}') {
        return s;
    }
    // The first character chooses the kind of token, and the token ends where that kind does:
    // "2copy" is read as 2 and copy. Looking before taking leaves the ending character in the
    // stream for the next call.
    int (*continues)(int) = isPSNumberChar(c) ? isPSNumberChar : isPSWordChar;
    while ((c = str->lookChar()) != EOF && continues(c)) {
        str->getChar();
        s->append((char)c);
    }
    return s;
}

int PostScriptFunction::parseCode(GList *tokens, int *tokenPos, int *codePos) {
    return parseBlock(tokens, tokenPos, codePos, 0);
}

// Looks name up in psOpNames by binary search; -1 when it is not there.
static int lookupPSOp(const char *name) {
    int a = -1, b = nPSOps;
    // The name, if present, lies strictly between a and b. Both start just outside the table, and
    // the search ends when nothing is left between them.
    while (b - a > 1) {
        int mid = (a + b) / 2;
        int cmp = strcmp(name, psOpNames[mid]);
        if (cmp > 0) {
            a = mid;
        } else if (cmp < 0) {
            b = mid;
        } else {
            return mid;
        }
    }
    return -1;
}

// Hands out the next token and moves the position on. The list keeps ownership, so callers must
// not delete the result.
static GString *nextToken(GList *tokens, int *tokenPos) {
    if (*tokenPos >= tokens->getLength()) {
        error(errSyntaxError, -1, "Unexpected end of PostScript function stream");
        return nullptr;
    }
    return (GString *)tokens->get((*tokenPos)++);
}

// Compiles tokens up to the closing brace of the current block, calling itself for nested blocks.
// The program "{ dup 0 lt { neg } if }" becomes dup, push 0, lt, a conditional jump to 5, and neg
// at index 4, so a non-negative number skips the neg.
int PostScriptFunction::parseBlock(GList *tokens, int *tokenPos, int *codePos, int depth) {
    if (depth > psMaxNesting) {
        error(errSyntaxError, -1, "PostScript function blocks nested too deeply");
        return false;
    }
    while (true) {
        GString *tok = nextToken(tokens, tokenPos);
        if (!tok) {
            return false;
        }
        char *p = tok->getChars();
        if (isPSNumberChar(p[0])) {
            addCodeD(codePos, psOpPush, strtod(p, nullptr));
        } else if (!tok->cmp("{")) {
            // The jump's target is not known until the block has been compiled, so its place is
            // remembered and filled in later. It is kept as an index because growing the code
            // array may move it.
            int a = *codePos;
            addCodeI(codePos, psOpJz, 0);
            if (!parseBlock(tokens, tokenPos, codePos, depth + 1)) {
                return false;
            }
            if (!(tok = nextToken(tokens, tokenPos))) {
                return false;
            }
            if (!tok->cmp("if")) {
                // For a plain if, a zero condition jumps to just after the block.
                code[a].val.i = *codePos;
            } else if (!tok->cmp("{")) {
                // For ifelse the first block ends in a jump over the second, and the condition's
                // jump leads to the second block's start. With one push in each block the code is:
                // jump if zero to 3, push, jump to 4, push.
                int b = *codePos;
                addCodeI(codePos, psOpJ, 0);
                code[a].val.i = *codePos;
                if (!parseBlock(tokens, tokenPos, codePos, depth + 1)) {
                    return false;
                }
                if (!(tok = nextToken(tokens, tokenPos))) {
                    return false;
                }
                // cmp gives 0 for equal strings, so a non-zero result means that some other word
                // follows the two blocks.
                if (tok->cmp("ifelse")) {
                    error(errSyntaxError, -1, "Expected 'ifelse' in PostScript function stream");
                    return false;
                }
                code[b].val.i = *codePos;
            } else {
                error(errSyntaxError, -1, "Expected 'if' in PostScript function stream");
                return false;
            }
        } else if (!tok->cmp("}")) {
            return true;
        } else if (!tok->cmp("if")) {
            error(errSyntaxError, -1, "Unexpected 'if' in PostScript function stream");
            return false;
        } else if (!tok->cmp("ifelse")) {
            error(errSyntaxError, -1, "Unexpected 'ifelse' in PostScript function stream");
            return false;
        } else {
            int op = lookupPSOp(p);
            if (op < 0) {
                error(errSyntaxError, -1, "Unknown operator '{0:t}' in PostScript function", tok);
                return false;
            }
            addCode(codePos, op);
        }
    }
}

// Makes room for one more entry at codePos, doubling from 16. It stops with an exception before
// the doubled size would exceed an int; the add methods call it ahead of each write.
void PostScriptFunction::growCode(int *codePos) {
    if (*codePos >= codeSize) {
        if (codeSize == 0) {
            codeSize = 16;
        } else if (codeSize > INT_MAX / 2) {
            throw GMemException();
        } else {
            codeSize *= 2;
        }
        code = (PSCodeEntry *)greallocn(code, codeSize, sizeof(PSCodeEntry));
    }
}

void PostScriptFunction::addCode(int *codePos, int op) {
    growCode(codePos);
    code[*codePos].op = op;
    code[*codePos].val.d = 0;
    ++*codePos;
}

// Adds a jump. The target is stored after val.d is cleared, and that order must stay in case both
// fields use the same storage.
void PostScriptFunction::addCodeI(int *codePos, int op, int target) {
    growCode(codePos);
    code[*codePos].op = op;
    code[*codePos].val.d = 0;
    code[*codePos].val.i = target;
    ++*codePos;
}

void PostScriptFunction::addCodeD(int *codePos, int op, double number) {
    growCode(codePos);
    code[*codePos].op = op;
    code[*codePos].val.d = number;
    ++*codePos;
}

// Runs the program unless one of the last few input sets comes back. The result is clipped to the
// Range and then stored, so cached answers need no further work.
void PostScriptFunction::transform(double *in, double *out) {
    for (int e = 0; e < cacheEntries; ++e) {
        if (sameInputs(in, cacheIn[e], numInputs)) {
            memcpy(out, cacheOut[e], numOutputs * sizeof(double));
            return;
        }
    }
    ++runs;
    double stack[psStackSize];
    for (int i = 0; i < numInputs; ++i) {
        // Inputs are pushed in order, so the last one is on top: with two inputs in[0] is at index
        // 99, in[1] at 98, and exec starts at 98.
        stack[psStackSize - 1 - i] = in[i];
    }
    int sp = exec(stack, psStackSize - numInputs);
    // Fewer values than outputs are left, so all outputs become 0 before the clipping below.
    // Surplus values deeper in the stack are ignored.
    if (sp > psStackSize - numOutputs) {
        error(errSyntaxError, -1, "Stack underflow in PostScript function");
        for (int i = 0; i < numOutputs; ++i) {
            out[i] = 0;
        }
    } else {
        for (int i = 0; i < numOutputs; ++i) {
            // The last output is on top. With 3 outputs and sp = 97, out[0] comes from index 99
            // and out[2] from 97.
            out[i] = stack[sp + numOutputs - 1 - i];
        }
    }
    for (int i = 0; i < numOutputs; ++i) {
        out[i] = clipTo(out[i], range[i][0], range[i][1]);
    }
    memcpy(cacheIn[cacheNext], in, numInputs * sizeof(double));
    memcpy(cacheOut[cacheNext], out, numOutputs * sizeof(double));
    // Entries are replaced in turn, so the oldest one goes first.
    cacheNext = (cacheNext + 1) % cacheEntries;
}

// An operand as a 32-bit int, truncated toward zero; values beyond the int
// range are clamped to it (NaN gives the lowest int).
static inline int psToInt(double x) {
    if (x != x) {
        return INT_MIN;
    }
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined in C++.
    if (x >= 2147483647.0) {
        return INT_MAX;
    }
    if (x <= -2147483648.0) {
        return INT_MIN;
    }
    return (int)x;
}

// The angle in degrees, 0 <= angle < 360, of the vector (x, y).
static double psAtan(double y, double x) {
    if (y == 0 && x == 0) {
        return 0;
    }
    double a = atan2(y, x) * (180 / M_PI);
    if (a < 0) {
        a += 360;
    }
    // Adding 360 to a tiny negative angle can round to exactly 360, which has to become 0 to keep
    // the result below 360.
    if (a >= 360) {
        a -= 360;
    }
    return a;
}

static inline double psRound(double x) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return x >= 0 ? floor(x + 0.5) : ceil(x - 0.5);
}

static inline double psBitshift(int v, int s) {
    if (s > 0) {
        // The shift is done on unsigned bits, as shifting a negative int left may be undefined.
        // The mask keeps the count below the 32 bits of an int.
        return (double)(int)((unsigned int)v << (s & 31));
    }
    if (s < 0) {
        // A negative count shifts right and keeps the sign: -8 shifted by -1 gives -4. The count
        // is widened before it is negated, because the lowest int has no positive counterpart.
        return (double)(v >> ((-(long long)s) & 31));
    }
    return v;
}

// Errors stop the program where it stands; what is on the stack then is
// the result.
#define psNeed(count)                                                        \
    if (sp > psStackSize - (count)) {                                        \
        error(errSyntaxError, -1, "Stack underflow in PostScript function"); \
        return sp;                                                           \
    }
// Must come before each push: at sp = 0 the array is full and the next write would fall in front
// of it. Like the other macros here it returns from the enclosing function.
#define psRoom()                                                            \
    if (sp < 1) {                                                           \
        error(errSyntaxError, -1, "Stack overflow in PostScript function"); \
        return sp;                                                          \
    }
#define psInvalid()                                                      \
    {                                                                    \
        error(errSyntaxError, -1, "Invalid arg in PostScript function"); \
        return sp;                                                       \
    }

// Runs the compiled code and returns the final stack position. The compiler emits forward jumps
// only, so a run takes at most codeLen steps and always ends. Numbers, integers and truth values
// are all doubles, with 1 and 0 for true and false.
int PostScriptFunction::exec(double *stack, int sp) {
    int ip = 0;
    while (ip < codeLen) {
        PSCodeEntry &entry = code[ip++];
        int op = entry.op;
        if (op == psOpPush) {
            psRoom();
            stack[--sp] = entry.val.d;
            continue;
        }
        if (op == psOpJ) {
            ip = entry.val.i;
            continue;
        }
        if (op == psOpJz) {
            psNeed(1);
            // The condition is popped whether or not the jump is taken. It is tested as an
            // integer, so 0.5 counts as false.
            if (psToInt(stack[sp++]) == 0) {
                ip = entry.val.i;
            }
            continue;
        }
        if (op == psOpTrue || op == psOpFalse) {
            psRoom();
            stack[--sp] = op == psOpTrue ? 1 : 0;
            continue;
        }

        // Operators of one operand work on the top in place.
        double *top = &stack[sp];
        // Checks the operand count in one place before the second switch touches the stack.
        // Operators missing from the list fall under the default and need two operands, so a new
        // one-operand operator must be added here as well.
        switch (op) {
            case psOpAbs:
            case psOpNeg:
            case psOpCeiling:
            case psOpFloor:
            case psOpRound:
            case psOpTruncate:
            case psOpCvi:
            case psOpCvr:
            case psOpSin:
            case psOpCos:
            case psOpLn:
            case psOpLog:
            case psOpSqrt:
            case psOpNot:
            case psOpPop:
            case psOpDup:
                psNeed(1);
                break;
            // These three test the stack themselves, because the number of values they need
            // depends on an operand.
            case psOpCopy:
            case psOpIndex:
            case psOpRoll:
                break;
            default:
                psNeed(2);
                break;
        }
        // t is the top and s the value beneath it. The position is tested again since copy, index
        // and roll get here without a check and the stack may be empty.
        double t = sp < psStackSize ? stack[sp] : 0;
        double s = sp < psStackSize - 1 ? stack[sp + 1] : 0;
        switch (op) {
            case psOpAbs:
                *top = fabs(t);
                break;
            case psOpNeg:
                *top = -t;
                break;
            case psOpCeiling:
                *top = ceil(t);
                break;
            case psOpFloor:
                *top = floor(t);
                break;
            case psOpRound:
                *top = psRound(t);
                break;
            case psOpTruncate:
                *top = trunc(t);
                break;
            case psOpCvi:
                *top = psToInt(t);
                break;
            case psOpCvr:
                break;
            case psOpSin:
                *top = sin(t * (M_PI / 180));
                break;
            case psOpCos:
                *top = cos(t * (M_PI / 180));
                break;
            case psOpLn:
                *top = log(t);
                break;
            case psOpLog:
                *top = log10(t);
                break;
            case psOpSqrt:
                *top = sqrt(t);
                break;
            case psOpNot:
                *top = t == 0 ? 1 : 0;
                break;
            case psOpPop:
                ++sp;
                break;
            case psOpDup:
                // dup needs a free slot besides its operand, so it is checked for overflow here
                // after the check for underflow above.
                psRoom();
                stack[sp - 1] = t;
                --sp;
                break;
            case psOpAdd:
                // Two operands are replaced by one result: moving sp up by one drops the top, and
                // the result overwrites the second. For "5 3 sub", s is 5 and t is 3, which gives
                // 2.
                stack[++sp] = s + t;
                break;
            case psOpSub:
                stack[++sp] = s - t;
                break;
            case psOpMul:
                stack[++sp] = s * t;
                break;
            case psOpDiv:
                if (t == 0) {
                    psInvalid();
                }
                stack[++sp] = s / t;
                break;
            case psOpIdiv:
            case psOpMod: {
                // Wide arithmetic gives the lowest int divided by -1 its true value.
                long long d = psToInt(t);
                // The divisor is tested after truncation, so 0.5 counts as zero here.
                if (d == 0) {
                    psInvalid();
                }
                long long v = psToInt(s);
                // Both follow C++ division, which truncates toward zero: -7 and 2 give -3 for idiv
                // and -1 for mod.
                stack[++sp] = (double)(op == psOpIdiv ? v / d : v % d);
                break;
            }
            case psOpAnd:
                // The bitwise operators work for truth values too, as those are stored as 1 and 0.
                stack[++sp] = psToInt(s) & psToInt(t);
                break;
            case psOpOr:
                stack[++sp] = psToInt(s) | psToInt(t);
                break;
            case psOpXor:
                stack[++sp] = psToInt(s) ^ psToInt(t);
                break;
            case psOpBitshift:
                stack[++sp] = psBitshift(psToInt(s), psToInt(t));
                break;
            case psOpAtan:
                // The numerator lies beneath the denominator, so "1 0 atan" gives 90.
                stack[++sp] = psAtan(s, t);
                break;
            case psOpExp:
                stack[++sp] = pow(s, t);
                break;
            case psOpEq:
                stack[++sp] = s == t ? 1 : 0;
                break;
            case psOpNe:
                stack[++sp] = s == t ? 0 : 1;
                break;
            case psOpGt:
                stack[++sp] = s > t ? 1 : 0;
                break;
            case psOpGe:
                stack[++sp] = s >= t ? 1 : 0;
                break;
            case psOpLt:
                stack[++sp] = s < t ? 1 : 0;
                break;
            case psOpLe:
                stack[++sp] = s <= t ? 1 : 0;
                break;
            case psOpExch:
                stack[sp] = s;
                stack[sp + 1] = t;
                break;
            case psOpCopy:
                // A negative result marks a stop. If the position was 97 the method returned -98,
                // and -sp - 1 turns that back into 97.
                if ((sp = execCopy(stack, sp)) < 0) {
                    return -sp - 1;
                }
                break;
            case psOpIndex:
                if ((sp = execIndex(stack, sp)) < 0) {
                    return -sp - 1;
                }
                break;
            case psOpRoll:
                if ((sp = execRoll(stack, sp)) < 0) {
                    return -sp - 1;
                }
                break;
            default:
                break;
        }
    }
    return sp;
}

// The stack operators below return the new stack position, or -(sp + 1)
// after reporting, to stop the program at position sp.
#define psNeed1(count)                \
    if (sp > psStackSize - (count)) { \
        psUnderflow1();               \
    }
// The added 1 makes a stop at position 0 come out as -1, which can be told from the valid position
// 0.
#define psUnderflow1()                                                       \
    {                                                                        \
        error(errSyntaxError, -1, "Stack underflow in PostScript function"); \
        return -sp - 1;                                                      \
    }
#define psInvalid1()                                                     \
    {                                                                    \
        error(errSyntaxError, -1, "Invalid arg in PostScript function"); \
        return -sp - 1;                                                  \
    }

// Pops n and duplicates the n values then on top, in the same order.
int PostScriptFunction::execCopy(double *stack, int sp) {
    psNeed1(1);
    int n = psToInt(stack[sp++]);
    if (n < 0) {
        psInvalid1();
    }
    // The popped count no longer belongs to the stack, so n is compared with what lies beneath it;
    // the next test makes sure that as many free slots remain.
    if (n > psStackSize - sp) {
        psUnderflow1();
    }
    if (n > sp) {
        error(errSyntaxError, -1, "Stack overflow in PostScript function");
        return -sp - 1;
    }
    // With 1 and 2 on the stack and n = 2, sp is 98 after the pop. Indexes 98 and 99 are copied to
    // 96 and 97, and the new top is 96. Source and target do not overlap.
    for (int i = 0; i < n; ++i) {
        stack[sp - n + i] = stack[sp + i];
    }
    return sp - n;
}

// Replaces n by a copy of the nth value beneath it, counting from 0, so the depth stays the same
// and no overflow test is needed.
int PostScriptFunction::execIndex(double *stack, int sp) {
    psNeed1(1);
    int n = psToInt(stack[sp]);
    if (n < 0) {
        psInvalid1();
    }
    // Beneath the count at sp lie psStackSize - 1 - sp values, so n must be smaller than that.
    if (n >= psStackSize - 1 - sp) {
        psUnderflow1();
    }
    // For "10 20 30 1 index" the count is at index 96, and the value comes from 98, which holds
    // 20.
    stack[sp] = stack[sp + 1 + n];
    return sp;
}

// Pops the shift j and the count n, then rotates the n values on top by j places; a positive j
// moves the top value down.
int PostScriptFunction::execRoll(double *stack, int sp) {
    psNeed1(2);
    // Held wide so that negating the lowest int further down does not overflow.
    long long j = psToInt(stack[sp]);
    int n = psToInt(stack[sp + 1]);
    sp += 2;
    if (n < 0) {
        psInvalid1();
    }
    // Nothing to rotate, and the remainders below would divide by zero.
    if (n == 0) {
        return sp;
    }
    if (n > psStackSize - sp) {
        psUnderflow1();
    }
    // Brings j into 0 to n - 1. The remainder of a negative number is negative or zero in C++, so
    // that case is computed from -j: for n = 3, j = -1 becomes 2 and j = -3 becomes 0.
    if (j >= 0) {
        j %= n;
    } else {
        j = -j % n;
        j = j ? n - j : 0;
    }
    double rolled[psStackSize];
    // Index 0 is the top. For values a b c with c on top, n = 3 and j = 1, the new top is b, then
    // a, then c, so c has moved to the bottom. A second array is needed because the old values are
    // still being read.
    for (int i = 0; i < n; ++i) {
        rolled[i] = stack[sp + (i + j) % n];
    }
    memcpy(stack + sp, rolled, n * sizeof(double));
    return sp;
}
