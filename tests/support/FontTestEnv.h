// The surroundings the font tests share: a temporary folder with an empty
// configuration and a GlobalParams over it, configuration lines, Adobe's CJK
// resources prepared by tools/prepare-cjk-resources, and fonts built from
// PdfWriter documents.
//
//   class MyTest : public varntest::TempConfigTest {
//     protected:
//       MyTest() : TempConfigTest("varn-mine") {}
//   };
//   TEST_F(MyTest, X) { configure("textEncoding UTF-8"); ... }
//
// Header only: VARN_TEST_DATA_DIR is defined for the test executables, not
// for the support library.
#ifndef VARN_TESTS_FONTTESTENV_H
#define VARN_TESTS_FONTTESTENV_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/GString.h"
#include "fonts/GfxFont.h"
#include "fonts/GlobalParams.h"
#include "pdf/PDFDoc.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"
#include "support/Corpus.h"
#include "support/PdfWriter.h"
#include "support/TempFiles.h"

namespace varntest {

// Writes an empty configuration file dir/name and gives a new GlobalParams
// over it (the caller owns it).
inline GlobalParams *newGlobalParams(const std::string &dir, const std::string &name = "config") {
    std::string file = dir + "/" + name;
    std::ofstream(file).close();
    return new GlobalParams(file.c_str());
}

// Hands one configuration line to gp as line lineNum of file fileName.
inline void configureLine(GlobalParams *gp, const std::string &line, int lineNum = 1,
                          const char *fileName = "(test)") {
    std::string buf = line;
    GString name(fileName);
    gp->parseLine(&buf[0], &name, lineNum);
}

// The root of the source checkout.
inline std::string sourceDir() {
    return std::filesystem::path(VARN_TEST_DATA_DIR).parent_path().parent_path().string();
}

// The folder of the running test executable.
inline std::string buildTreeDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Runs tools/prepare-cjk-resources into the build tree; "" when Adobe's
// files are absent.
inline std::string preparedCJKResources() {
    std::string adobe = adobeCMapsDir();
    if (adobe.empty()) {
        return "";
    }
    std::string out = buildTreeDir() + "/cjk-resources";
    std::string cmd = "python3 '" + sourceDir() + "/tools/prepare-cjk-resources' '" + adobe +
                      "' '" + out + "' > /dev/null";
    EXPECT_EQ(0, system(cmd.c_str())) << cmd;
    return out;
}

// Builds the pages of w, keeps the bytes in *pdf and opens them.
inline PDFDoc *openWritten(PdfWriter &w, std::string *pdf) {
    w.addPages({""});
    *pdf = w.build();
    Object nullObj;
    nullObj.initNull();
    PDFDoc *doc = new PDFDoc(new MemStream(&(*pdf)[0], 0, (unsigned int)pdf->size(), &nullObj));
    EXPECT_TRUE(doc->isOk());
    return doc;
}

// Builds the font of object num of xref.
inline std::unique_ptr<GfxFont> makeFontOf(XRef *xref, int num, const char *tag = "F1") {
    Object obj;
    xref->fetch(num, 0, &obj);
    EXPECT_TRUE(obj.isDict());
    Ref r = {num, 0};
    GfxFont *font = GfxFont::makeFont(xref, tag, r, obj.getDict());
    obj.free();
    return std::unique_ptr<GfxFont>(font);
}

// A fixture with a configuration of its own per test, installed as
// globalParams, in a temporary folder removed afterwards.
class TempConfigTest : public ::testing::Test {
  protected:
    explicit TempConfigTest(const char *dirPrefix, int configLineNum = 1)
        : prefix(dirPrefix), lineNum(configLineNum) {}

    void SetUp() override {
        dir = makeTempDir(prefix);
        ASSERT_FALSE(dir.empty());
        globalParams = newGlobalParams(dir);
    }
    void TearDown() override {
        delete globalParams;
        globalParams = nullptr;
        std::filesystem::remove_all(dir);
    }

    void writeFile(const std::string &name, const std::string &data) {
        std::ofstream out(path(name), std::ios::binary);
        out << data;
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    void configure(const std::string &line) { configureLine(globalParams, line, lineNum); }

    std::string dir;

  private:
    std::string prefix;
    int lineNum;
};

}  // namespace varntest

#endif
