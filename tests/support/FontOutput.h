// Collecting what the font-file writers produce, and checking it with the
// independent tools installed on the machine (python3-fonttools, t1utils).
//
//   std::string out;
//   font->convertToType1("Name", nullptr, 1, &varntest::appendFontOutput, &out);
//   if (!varntest::haveT1Disasm()) GTEST_SKIP() << "t1disasm is not installed";
//   std::string text = varntest::runOnBytes("t1disasm", out, ".pfa");
//
// Header only.
#ifndef VARN_TESTS_FONTOUTPUT_H
#define VARN_TESTS_FONTOUTPUT_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempFiles.h"

namespace varntest {

// An output callback that appends every piece to a std::string stream.
inline void appendFontOutput(void *stream, const char *data, int len) {
    ASSERT_NE(data, nullptr);
    ASSERT_GT(len, 0);
    ((std::string *)stream)->append(data, len);
}

// The Python that carries the Debian fontTools package.
inline const char *systemPython() {
    return "/usr/bin/python3";
}

inline bool commandSucceeds(const std::string &cmd) {
    return system((cmd + " > /dev/null 2>&1").c_str()) == 0;
}

inline bool haveFontTools() {
    static const bool found =
        commandSucceeds(std::string(systemPython()) + " -c 'import fontTools.ttLib'");
    return found;
}

inline bool haveT1Disasm() {
    static const bool found = commandSucceeds("command -v t1disasm");
    return found;
}

// Writes bytes to a new temporary file with the suffix; "" on failure.
inline std::string writeTempFile(const std::string &bytes, const std::string &suffix) {
    std::string path = makeTempFile("varn-fontout", suffix);
    if (path.empty()) {
        return "";
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
    return path;
}

// Runs "tool <file>" on the bytes saved in a temporary file and gives what
// the tool printed on standard output; a failing tool fails the test with
// what it printed on standard error.
inline std::string runOnBytes(const std::string &tool, const std::string &bytes,
                              const std::string &suffix) {
    std::string path = writeTempFile(bytes, suffix);
    std::string errPath = writeTempFile("", ".err");
    EXPECT_FALSE(path.empty() || errPath.empty());
    std::string cmd = tool + " '" + path + "' 2>'" + errPath + "'";
    std::string output;
    FILE *f = popen(cmd.c_str(), "r");
    EXPECT_NE(f, nullptr) << cmd;
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
            output.append(buf, n);
        }
        if (pclose(f) != 0) {
            std::ifstream err(errPath);
            std::string errText((std::istreambuf_iterator<char>(err)),
                                std::istreambuf_iterator<char>());
            ADD_FAILURE() << cmd << " failed:\n" << output << errText;
        }
    }
    unlink(path.c_str());
    unlink(errPath.c_str());
    return output;
}

// Runs a Python script with fontTools on the font bytes; the script finds
// the file's path in sys.argv[1].
inline std::string runFontTools(const std::string &script, const std::string &bytes,
                                const std::string &suffix) {
    std::string scriptPath = writeTempFile(script, ".py");
    std::string out =
        runOnBytes(std::string(systemPython()) + " '" + scriptPath + "'", bytes, suffix);
    unlink(scriptPath.c_str());
    return out;
}

}  // namespace varntest

#endif
