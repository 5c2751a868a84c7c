// Temporary folders and files for tests that go through the file system.
//
//   std::string dir = varntest::makeTempDir("varn-cmap");
//   varntest::TempFile f("bytes", ".pfb");   // removed when f goes
#ifndef VARN_TESTS_TEMPFILES_H
#define VARN_TESTS_TEMPFILES_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace varntest {

// A new folder /tmp/<prefix>-XXXXXX; "" when it cannot be made.
inline std::string makeTempDir(const std::string &prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(&tmpl[0])) {
        return "";
    }
    return tmpl;
}

// A new empty file /tmp/<prefix>-XXXXXX<suffix>; "" when it cannot be made.
inline std::string makeTempFile(const std::string &prefix, const std::string &suffix = "") {
    std::string path = "/tmp/" + prefix + "-XXXXXX" + suffix;
    int fd = mkstemps(&path[0], (int)suffix.size());
    if (fd < 0) {
        return "";
    }
    close(fd);
    return path;
}

// A temporary file holding the given bytes, removed with the object. The
// suffix matters to code that picks a reader by the file name.
class TempFile {
  public:
    explicit TempFile(const std::string &contents, const std::string &suffix = "")
        : path(makeTempFile("varn-test", suffix)) {
        std::ofstream(path, std::ios::binary)
            .write(contents.data(), (std::streamsize)contents.size());
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    std::string path;
};

}  // namespace varntest

#endif
