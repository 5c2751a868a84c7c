/*
 * Checks that a remapping table turns one code point into a replacement sequence, whether the
 * entries are added by call or read from a text file. Each test starts from a fresh table, fills
 * it, then looks code points up through a helper that returns the outputs as a vector, so a length
 * mismatch fails as well as a wrong value. The file-based tests create their error collector
 * before parsing, because bad lines are reported as messages and not through a return value. A
 * temporary-file guard keeps the input on disk for as long as the test needs it.
 */
#include "fonts/UnicodeRemapping.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "base/gfile.h"
#include "support/ErrorCollector.h"

namespace {

// The buffer holds 16 outputs, so size must not exceed 16. The count returned by map sets the
// length of the result, which makes a removed code point come back as an empty vector.
std::vector<unsigned int> mapped(UnicodeRemapping &r, unsigned int in, int size = 8) {
    unsigned int out[16];
    int n = r.map(in, out, size);
    return std::vector<unsigned int>(out, out + n);
}

typedef std::vector<unsigned int> U;

// A remapping file on disk, removed when the test ends.
class RemapFile {
  public:
    explicit RemapFile(const std::string &text) {
        FILE *f;
        // On failure name is replaced by a path that does not exist, so it is non-null in the
        // destructor and in the tests that print it.
        if (!openTempFile(&name, &f, "wb", ".remap")) {
            ADD_FAILURE() << "cannot create a temporary file";
            name = new GString("/nonexistent");
            return;
        }
        fwrite(text.data(), 1, text.size(), f);
        // Closing flushes the text, so a parser that opens the file by name afterwards sees the
        // whole of it.
        fclose(f);
    }
    ~RemapFile() {
        remove(name->getChars());
        delete name;
    }
    GString *name = nullptr;
};

}  // namespace

TEST(UnicodeRemapping, UnmappedCodePointsComeBackUnchanged) {
    UnicodeRemapping r;
    EXPECT_EQ(mapped(r, 0x41), U{0x41});
    EXPECT_EQ(mapped(r, 0x4e00), U{0x4e00});
    EXPECT_EQ(mapped(r, 0xffffffff), U{0xffffffff});
}

TEST(UnicodeRemapping, SingleOutputBelow256UsesTheDirectTable) {
    UnicodeRemapping r;
    unsigned int a = 0x61;
    r.addRemapping(0x41, &a, 1);
    EXPECT_EQ(mapped(r, 0x41), U{0x61});
    EXPECT_EQ(mapped(r, 0x42), U{0x42});
}

TEST(UnicodeRemapping, SequencesAndRemovals) {
    UnicodeRemapping r;
    unsigned int seq[] = {0x41, 0x301};
    r.addRemapping(0xc1, seq, 2);
    // A count of zero is a removal, and no output array is needed for it.
    r.addRemapping(0xad, nullptr, 0);
    unsigned int ffi[] = {0x66, 0x66, 0x69};
    r.addRemapping(0xfb03, ffi, 3);
    unsigned int one = 0x2d;
    r.addRemapping(0x2010, &one, 1);
    EXPECT_EQ(mapped(r, 0xc1), (U{0x41, 0x301}));
    EXPECT_EQ(mapped(r, 0xad), U{});
    EXPECT_EQ(mapped(r, 0xfb03), (U{0x66, 0x66, 0x69}));
    EXPECT_EQ(mapped(r, 0xfb03, 2), (U{0x66, 0x66}));  // cut to the room given
    EXPECT_EQ(mapped(r, 0x2010), U{0x2d});
    EXPECT_EQ(mapped(r, 0x2011), U{0x2011});
    EXPECT_EQ(mapped(r, 0x41), U{0x41});
}

TEST(UnicodeRemapping, AtMostEightOutputsAreKept) {
    UnicodeRemapping r;
    unsigned int many[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    r.addRemapping(0x5000, many, 10);
    EXPECT_EQ(mapped(r, 0x5000, 16), (U{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(UnicodeRemapping, NoRoomWritesNothing) {
    UnicodeRemapping r;
    unsigned int out[1] = {0xdead};
    EXPECT_EQ(r.map(0x41, out, 0), 0);
    // The preset value shows that a size of 0 leaves even the first slot untouched.
    EXPECT_EQ(out[0], 0xdeadu);
}

TEST(UnicodeRemapping, ManyEntriesStaySorted) {
    UnicodeRemapping r;
    // Added in a scattered order; each maps to its double and its half.
    for (unsigned int i = 0; i < 1000; ++i) {
        // 7919 and 1000 share no factor, so the 1000 steps visit each offset once. The first
        // offsets are 0, 919 and 838, which forces insertions before existing entries.
        unsigned int in = 0x1000 + (i * 7919) % 1000;
        unsigned int out[2] = {in * 2, in / 2};
        r.addRemapping(in, out, 2);
    }
    for (unsigned int in = 0x1000; in < 0x1000 + 1000; ++in) {
        ASSERT_EQ(mapped(r, in), (U{in * 2, in / 2})) << in;
    }
    // The neighbours just outside the filled range must miss, which catches a search that settles
    // on the nearest entry.
    EXPECT_EQ(mapped(r, 0xfff), U{0xfff});
    EXPECT_EQ(mapped(r, 0x1000 + 1000), U{0x1000 + 1000});
}

TEST(UnicodeRemapping, ALaterLineForTheSameCodePointWins) {
    UnicodeRemapping r;
    unsigned int first[] = {1, 2}, second[] = {3, 4, 5};
    r.addRemapping(0x3000, first, 2);
    r.addRemapping(0x3000, second, 3);
    EXPECT_EQ(mapped(r, 0x3000), (U{3, 4, 5}));
    r.addRemapping(0x41, first, 2);
    unsigned int single = 0x7a;
    // Here a sequence below 256 is replaced by a single output, so the old two-output entry must
    // no longer be found.
    r.addRemapping(0x41, &single, 1);
    EXPECT_EQ(mapped(r, 0x41), U{0x7a});
}

TEST(UnicodeRemapping, ParseFile) {
    varntest::ErrorCollector errors;
    RemapFile file(
        "0041 0061\n"                    // 1: direct table
        "00C1 0041 0301\n"               // 2: a sequence
        "00AD\n"                         // 3: removed from the text
        "fb01\t0066 0069\r\n"            // 4
        "\n"                             // 5: empty
        "00X1 0062\n"                    // 6: bad input
        "00E9 0065 00G1 0301\n"          // 7: bad output, the outputs before it stay
        "1F600 263A\n"                   // 8
        "2000 1 2 3 4 5 6 7 8 9 10\n");  // 9: outputs after the eighth ignored
    UnicodeRemapping r;
    r.parseFile(file.name);
    EXPECT_EQ(mapped(r, 0x41), U{0x61});
    EXPECT_EQ(mapped(r, 0xc1), (U{0x41, 0x301}));
    EXPECT_EQ(mapped(r, 0xad), U{});
    EXPECT_EQ(mapped(r, 0xfb01), (U{0x66, 0x69}));
    EXPECT_EQ(mapped(r, 0xe9), U{0x65});
    EXPECT_EQ(mapped(r, 0x1f600), U{0x263a});
    EXPECT_EQ(mapped(r, 0x2000, 16), (U{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(errors.count(errSyntaxWarning), 3) << errors.dump();
    for (int line : {5, 6, 7}) {
        EXPECT_TRUE(errors.contains("Bad line (" + std::to_string(line) +
                                    ") in unicodeRemapping file '" + file.name->getChars() + "'"))
            << line << "\n"
            << errors.dump();
    }
}

TEST(UnicodeRemapping, MissingFileIsReported) {
    varntest::ErrorCollector errors;
    GString name("/nonexistent/remap.txt");
    UnicodeRemapping r;
    r.parseFile(&name);
    EXPECT_TRUE(errors.contains(errSyntaxError,
                                "Couldn't open unicodeRemapping file '/nonexistent/remap.txt'"))
        << errors.dump();
    EXPECT_EQ(mapped(r, 0x41), U{0x41});
}
