// Bytes copied into a heap block of exactly their size, so that the address
// sanitizer catches a read one byte past the end (for the font-file readers,
// which take a char pointer and a length).
//
//   varntest::ExactBuffer buf(varntest::readFontFixture("cff-enc0-cs0.cff"));
//   FoFiType1C *ff = FoFiType1C::make(buf.get(), buf.size());
#ifndef VARN_TESTS_EXACTBUFFER_H
#define VARN_TESTS_EXACTBUFFER_H

#include <memory>
#include <string>

namespace varntest {

class ExactBuffer {
  public:
    explicit ExactBuffer(const std::string &bytes);
    char *get() { return data.get(); }
    int size() { return len; }

  private:
    int len;
    std::unique_ptr<char[]> data;
};

}  // namespace varntest

#endif
