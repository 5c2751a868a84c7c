// The decoding budget of one filter chain: how many bytes all its decoders
// together may produce in one pass, relative to the encoded bytes taken from
// below the chain.
//
// Every filter of a chain holds a reference to the same budget: the first
// filter built over a stream that is not a filter creates it, and each filter
// built over a filter joins its source's budget.  The lowest filter reports the
// bytes it reads, every decoder reports the bytes it produces, and the first
// decoder whose bytes pass the allowance ends its data and reports it once.
// Counting every layer, not only the outermost one, is what bounds the work:
// a layer that swallows white space or illegal characters can hide an inner
// layer's expansion from the reader completely.
#ifndef VARN_DECODEBUDGET_H
#define VARN_DECODEBUDGET_H

#include <cstdint>

// A pass may always produce decodeBudgetFloor bytes; beyond that, input must
// keep up with 1/decodeBudgetRatio of the output, and decodeBudgetCap bytes
// end every pass, checked or not.  Floor and ratio are those of the former
// per-decoder bomb check, so a chain with one expanding decoder stops exactly
// where that decoder used to.  Fuzz builds stop sooner: with their
// instrumentation, a chain that reaches 8 MB costs most of a second.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
const uint64_t decodeBudgetFloor = 1000000;
#else
const uint64_t decodeBudgetFloor = 50000000;
#endif
const uint64_t decodeBudgetRatio = 200;
const uint64_t decodeBudgetCap = (uint64_t)4 << 30;

class DecodeBudget {
  public:
    DecodeBudget() : refCnt(1), checked(true), spent(false), reported(false), input(0), output(0) {}

    DecodeBudget(const DecodeBudget &) = delete;
    DecodeBudget &operator=(const DecodeBudget &) = delete;

    // The filters of one chain share the budget; it goes with the last one.
    // A chain belongs to one thread at a time, and so does its budget.
    void incRef() { ++refCnt; }
    void decRef() {
        if (--refCnt == 0) {
            delete this;
        }
    }

    // A new pass over the data: nothing read, nothing produced.
    void start() {
        input = output = 0;
        spent = reported = false;
    }

    // Lifts the ratio and the floor (decoded image data legitimately expands
    // far beyond them); the cap stays.  A copy of the chain checks again.
    void uncheck() { checked = false; }
    bool isChecked() const { return checked; }

    void addInput(uint64_t n) { input += n; }

    // Counts n more decoded bytes; false once the pass has produced more than
    // its allowance, in which case the bytes must not be delivered.
    bool addOutput(uint64_t n) {
        output += n;
        return output <= fastLimit() || stillWithin();
    }

    // How many more bytes may be produced, whatever is read meanwhile.
    uint64_t remaining() const;

    bool isSpent() const { return spent; }

    // True the first time it is asked after the budget is spent: the one
    // report of a pass.
    bool takeReport() {
        if (!spent || reported) {
            return false;
        }
        reported = true;
        return true;
    }

    uint64_t getInput() const { return input; }
    uint64_t getOutput() const { return output; }

  private:
    ~DecodeBudget() {}

    uint64_t fastLimit() const { return checked ? decodeBudgetFloor : decodeBudgetCap; }
    uint64_t allowance() const;
    bool stillWithin();

    int refCnt;
    bool checked;
    bool spent;
    bool reported;
    uint64_t input;   // encoded bytes taken from below the chain
    uint64_t output;  // bytes produced by all its decoders
};

#endif
