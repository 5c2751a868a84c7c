/*
 * Copies the bytes once; empty input gets a one-byte block while size() stays 0.
 */
#include "support/ExactBuffer.h"

#include <cstring>

namespace varntest {

ExactBuffer::ExactBuffer(const std::string &bytes)
    : len((int)bytes.size()), data(new char[bytes.size() ? bytes.size() : 1]) {
    memcpy(data.get(), bytes.data(), bytes.size());
}

}  // namespace varntest
