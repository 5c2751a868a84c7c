// A function evaluated on a vector of inputs, with room for every input and
// output a function can have.
#ifndef VARN_TESTS_FUNCTIONEVAL_H
#define VARN_TESTS_FUNCTIONEVAL_H

#include <vector>

#include "graphics/Function.h"

namespace varntest {

// The function's getOutputSize() outputs for in (padded with zeros).
inline std::vector<double> evaluate(Function *f, std::vector<double> in) {
    in.resize(funcMaxInputs);
    std::vector<double> out(funcMaxOutputs, -99);
    f->transform(in.data(), out.data());
    out.resize(f->getOutputSize());
    return out;
}

}  // namespace varntest

#endif
