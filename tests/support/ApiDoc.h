// Documents opened through the exported C interface only (include/VarnText.h),
// for the interface's tests: the bytes stay with the handle, as the memory
// loaders require, and returned strings come back as std::string.
#ifndef VARN_TESTS_APIDOC_H
#define VARN_TESTS_APIDOC_H

#include <VarnText.h>

#include <string>

namespace varntest {

// The bytes of a string the library returned, released with pdfFreeMemory;
// "<null>" for a null result, so that a failure never equals real text.
inline std::string takeApiString(char *p, int len) {
    if (!p) {
        return "<null>";
    }
    std::string s(p, (size_t)len);
    pdfFreeMemory(p);
    return s;
}

// The string an entry returns through call(&len), as takeApiString gives it.
template <typename Call>
std::string apiString(Call call) {
    int len = -1;
    char *p = call(&len);
    return takeApiString(p, len);
}

class ApiDoc {
  public:
    // Loads bytes from memory; code holds the loader's result.
    explicit ApiDoc(const std::string &bytesA, const char *password = nullptr) : bytes(bytesA) {
        code = bytes.empty()
                   ? pdfLoadMemWithPassword(&handle, nullptr, 0, password)
                   : pdfLoadMemWithPassword(&handle, &bytes[0], (int)bytes.size(), password);
    }
    // Loads a file.
    static ApiDoc *fromFile(const std::string &path, const char *password = nullptr) {
        ApiDoc *d = new ApiDoc();
        d->code = pdfLoadFileWithPassword(&d->handle, path.c_str(), password);
        return d;
    }
    ~ApiDoc() { pdfFree(handle); }
    ApiDoc(const ApiDoc &) = delete;
    ApiDoc &operator=(const ApiDoc &) = delete;

    // The text of a page range in the current settings, "<null>" on failure.
    std::string text(int first, int last) {
        return apiString(
            [&](int *len) { return pdfConvertToTextString(handle, first, last, len); });
    }

    _PDFHandle *handle = nullptr;
    int code = -1;

  private:
    ApiDoc() {}
    std::string bytes;
};

}  // namespace varntest

#endif
