// The font fixtures of tests/data/fonts, written by tools/gen-sfnt-fixtures.py
// and tools/gen-font-fixtures.py.
//
//   std::string bytes = varntest::readFontFixture("tt-cmaps.ttf");
//   FoFiTrueType::load(varntest::fontFixturePath("tt-cmaps.ttf").c_str(), 0);
//
// Header only: VARN_TEST_DATA_DIR is defined for the test executables, not
// for the support library.
#ifndef VARN_TESTS_FONTFIXTURES_H
#define VARN_TESTS_FONTFIXTURES_H

#include <gtest/gtest.h>

#include <string>

#include "support/Corpus.h"

namespace varntest {

// The path of a font fixture.
inline std::string fontFixturePath(const std::string &name) {
    return std::string(VARN_TEST_DATA_DIR) + "/fonts/" + name;
}

// The bytes of a font fixture; a missing file fails the current test and
// gives "".
inline std::string readFontFixture(const std::string &name) {
    std::string data;
    EXPECT_TRUE(readFile(fontFixturePath(name), &data))
        << "missing fixture " << name << " (run tools/gen-sfnt-fixtures.py)";
    return data;
}

}  // namespace varntest

#endif
