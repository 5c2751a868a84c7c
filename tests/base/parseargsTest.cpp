/*
 * Feeds argument lists to parseArgs and number strings to isInt and isFP from tables, and compares
 * printUsage's captured stderr text with an exact string. Argv owns writable copies of the strings
 * and lends parseArgs the pointer array and count, which are edited in place, so the tests read
 * the leftover arguments back from the same object. Targets start at marker values, so a refused
 * or absent option shows up as an unchanged target. The locale test alters process-wide state and
 * has to restore it before it ends.
 */
#include "base/parseargs.h"

#include <ftw.h>
#include <locale.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempFiles.h"

namespace {

// A mutable argv with main's trailing null entry.
class Argv {
  public:
    explicit Argv(const std::vector<std::string> &args) : storage_(args) {
        // The pointers refer to characters inside storage_, so storage_ must not change after this
        // loop, and a copied Argv would still point into the strings of its source. For an empty
        // argument, &s[0] addresses the terminating null, which gives a valid empty C string.
        for (std::string &s : storage_) {
            ptrs_.push_back(&s[0]);
        }
        ptrs_.push_back(nullptr);
        argc = (int)args.size();
    }
    char **argv() { return ptrs_.data(); }
    // Goes by the current argc, so after parseArgs has lowered the count it lists just the
    // arguments that were left in place.
    std::vector<std::string> remaining() const {
        std::vector<std::string> out;
        for (int i = 0; i < argc; ++i) {
            out.push_back(ptrs_[i]);
        }
        return out;
    }
    // The null entry has to move down with the arguments. When {"prog", "-x", "12", "file"}
    // shrinks to two entries, ptrs_[2] must be null even though it held "12" before.
    bool terminated() const { return ptrs_[argc] == nullptr; }

    int argc;

  private:
    std::vector<std::string> storage_;
    std::vector<char *> ptrs_;
};

// The starting values double as the "not stored" results in the table. The array s holds three
// characters and the null, which is why "abcdef" is expected back as "abc".
struct Values {
    int flag = 0;
    int x = -1;
    double r = -1;
    char s[4] = "ini";
};

// The first three fields are the input, the expected return value and the expected leftover
// arguments. The others are the expected targets, checked for failing cases too, since options
// after a bad one are still stored.
struct ParseCase {
    std::vector<std::string> args;
    int ok;
    std::vector<std::string> remaining;
    int flag;
    int x;
    double r;
    const char *s;
};

// clang-format off
const ParseCase parseCases[] = {
    {{"prog", "-x", "12", "file"},        1, {"prog", "file"},         0, 12, -1,    "ini"},
    {{"prog", "-x", "abc"},               0, {"prog", "abc"},          0, -1, -1,    "ini"},
    {{"prog", "-x"},                      0, {"prog"},                 0, -1, -1,    "ini"},
    {{"prog", "-s"},                      0, {"prog"},                 0, -1, -1,    "ini"},
    {{"prog", "-z", "file"},              0, {"prog", "-z", "file"},   0, -1, -1,    "ini"},
    {{"prog", "file", "-v"},              1, {"prog", "file", "-v"},   0, -1, -1,    "ini"},
    {{"prog", "--", "-v"},                1, {"prog", "-v"},           0, -1, -1,    "ini"},
    {{"prog", "-r", "12", "--", "-x", "1"}, 1, {"prog", "-x", "1"},    0, -1, 12,    "ini"},
    {{"prog", "-s", "abcdef"},            1, {"prog"},                 0, -1, -1,    "abc"},
    {{"prog", "-s", ""},                  1, {"prog"},                 0, -1, -1,    ""},
    {{"prog", "-f", "-x", "3", "-r", "2.5", "a", "b"},
                                          1, {"prog", "a", "b"},       1, 3,  2.5,   "ini"},
    {{"prog", "-f", "-f"},                1, {"prog"},                 1, -1, -1,    "ini"},
    {{"prog", "-x", "-5"},                1, {"prog"},                 0, -5, -1,    "ini"},
    {{"prog", "-x", "+7", "-x", "8"},     1, {"prog"},                 0, 8,  -1,    "ini"},
    {{"prog", "-r", "1.5e-3"},            1, {"prog"},                 0, -1, 0.0015, "ini"},
    {{"prog", "-r", "-.5"},               1, {"prog"},                 0, -1, -0.5,  "ini"},
    {{"prog", "-r", "1.5e"},              0, {"prog", "1.5e"},         0, -1, -1,    "ini"},
    // A usage-only entry is not parsed, so it counts as an unknown option.
    {{"prog", "-u", "1"},                 0, {"prog", "-u", "1"},      0, -1, -1,    "ini"},
    // Out-of-range values are refused instead of being cut down or made infinite.
    {{"prog", "-x", "4294967297"},        0, {"prog", "4294967297"},   0, -1, -1,    "ini"},
    {{"prog", "-x", "2147483647"},        1, {"prog"},                 0, 2147483647, -1, "ini"},
    {{"prog", "-x", "-2147483648"},       1, {"prog"},                 0, -2147483647 - 1, -1, "ini"},
    {{"prog", "-r", "1e999"},             0, {"prog", "1e999"},        0, -1, -1,    "ini"},
    // A bad value stays as the next argument and parsing goes on from there.
    {{"prog", "-x", "-f"},                0, {"prog"},                 1, -1, -1,    "ini"},
    {{"prog"},                            1, {"prog"},                 0, -1, -1,    "ini"},
};
// clang-format on

TEST(ParseArgs, Table) {
    for (const ParseCase &c : parseCases) {
        // Fresh targets for each case, because the descriptors below point into v and a value kept
        // from the previous case would hide a missing store.
        Values v;
        ArgDescriptor args[] = {
            {"-f", argKindFlag, &v.flag, 0, "a flag"},
            {"-x", argKindInt, &v.x, 0, "an int"},
            {"-r", argKindNumber, &v.r, 0, "a number"},
            {"-s", argKindString, v.s, (int)sizeof(v.s), "a string"},
            {"-u", argKindIntUsageOnly, nullptr, 0, "handled by the program"},
            {nullptr, argKindFlag, nullptr, 0, nullptr},
        };
        Argv a(c.args);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(parseArgs(args, &a.argc, a.argv()), c.ok) << label;
        EXPECT_EQ(a.remaining(), c.remaining) << label;
        EXPECT_TRUE(a.terminated()) << label;
        EXPECT_EQ(v.flag, c.flag) << label;
        EXPECT_EQ(v.x, c.x) << label;
        EXPECT_DOUBLE_EQ(v.r, c.r) << label;
        EXPECT_STREQ(v.s, c.s) << label;
    }
}

TEST(ParseArgs, FirstMatchingDescriptorWinsAndNullTargetsAreSkipped) {
    int first = 0, second = 0;
    char buf[8] = "x";
    ArgDescriptor args[] = {
        {"-a", argKindFlag, &first, 0, nullptr},
        {"-a", argKindFlag, &second, 0, nullptr},
        {"-n", argKindInt, nullptr, 0, nullptr},
        {"-s", argKindString, buf, 0, nullptr},  // no room: nothing is written
        {nullptr, argKindFlag, nullptr, 0, nullptr},
    };
    // "-a" sets first and the search stops there, so second stays 0. "-n 5" and "-s long" have
    // nowhere to store their values, yet both words of each are still removed, which leaves "prog"
    // and "rest".
    Argv a({"prog", "-a", "-n", "5", "-s", "long", "rest"});
    EXPECT_TRUE(parseArgs(args, &a.argc, a.argv()));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(a.remaining(), (std::vector<std::string>{"prog", "rest"}));
}

TEST(PrintUsage, AlignsHelpTexts) {
    int flag;
    char str[8];
    ArgDescriptor args[] = {
        {"-x", argKindInt, nullptr, 0, "set x"},
        {"-long", argKindString, str, (int)sizeof(str), "a string"},
        {"-q", argKindFlag, &flag, 0, nullptr},
        {"-u", argKindNumberUsageOnly, nullptr, 0, "handled elsewhere"},
        {"-w", argKindStringUsageOnly, nullptr, 0, "w"},
        {nullptr, argKindFlag, nullptr, 0, nullptr},
    };
    ::testing::internal::CaptureStderr();
    // The help column follows the widest entry: "-long <string>" takes 14 characters, so "-x
    // <int>" with its 8 gets 6 spaces of padding. An entry with null help is padded as well but
    // gets no colon.
    printUsage("prog", "<file>", args);
    // args + 5 is the terminating entry, so this prints an empty table, and the null second
    // argument leaves nothing after "[options]".
    printUsage("prog", nullptr, args + 5);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "Usage: prog [options] <file>\n"
              "  -x <int>      : set x\n"
              "  -long <string>: a string\n"
              "  -q            \n"
              "  -u <number>   : handled elsewhere\n"
              "  -w <string>   : w\n"
              "Usage: prog [options]\n");
}

// Two verdicts on one string. Each string accepted as an int is accepted as a floating-point
// number too, and an empty string or a lone sign passes both. An exponent needs digits on both
// sides: "2e5" passes, "e5" and "5e" do not.
struct SyntaxCase {
    const char *s;
    int isInt;
    int isFP;
};

// clang-format off
const SyntaxCase syntaxCases[] = {
    {"12", 1, 1},      {"-12", 1, 1},   {"+12", 1, 1},   {"", 1, 1},
    {"-", 1, 1},       {"+", 1, 1},     {"1.5", 0, 1},   {".5", 0, 1},
    {"5.", 0, 1},      {".", 0, 1},     {"-.", 0, 1},    {"1.5e-3", 0, 1},
    {"1E+10", 0, 1},   {"2e5", 0, 1},   {".5e1", 0, 1},  {"1.5e", 0, 0},
    {"e5", 0, 0},      {".e5", 0, 0},   {"5e", 0, 0},    {"5e+", 0, 0},
    {"5x", 0, 0},      {"1,5", 0, 0},   {" 1", 0, 0},    {"1 ", 0, 0},
    {"--1", 0, 0},     {"0x10", 0, 0},  {"inf", 0, 0},   {"nan", 0, 0},
    {"1.2.3", 0, 0},   {"1e5.0", 0, 0},
};
// clang-format on

TEST(NumberSyntax, IsIntAndIsFP) {
    for (const SyntaxCase &c : syntaxCases) {
        EXPECT_EQ(isInt(c.s), c.isInt) << "'" << c.s << "'";
        EXPECT_EQ(isFP(c.s), c.isFP) << "'" << c.s << "'";
    }
}

// Callback for nftw, where a nonzero result stops the walk. remove() deletes files as well as
// empty directories, so one call serves both.
int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// Switches LC_NUMERIC to a locale whose decimal point is a comma, building one
// into dir with localedef when none is installed.  False when neither works.
bool useCommaDecimalLocale(const std::string &dir) {
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    for (const char *name : names) {
        // setlocale returns null for a locale that is not installed. On success the change stays
        // in force for the whole process, and the caller has to undo it.
        if (setlocale(LC_NUMERIC, name) && !strcmp(localeconv()->decimal_point, ",")) {
            return true;
        }
    }
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    // Only a failure to start the command ends the attempt here. Whether localedef produced a
    // usable locale is decided by the setlocale call below.
    if (system(cmd.c_str()) == -1) {
        return false;
    }
    // glibc searches LOCPATH for compiled locales. The variable is needed just while setlocale
    // loads the new one, so it is removed again straight after.
    setenv("LOCPATH", dir.c_str(), 1);
    bool ok = setlocale(LC_NUMERIC, "de_DE.UTF-8") && !strcmp(localeconv()->decimal_point, ",");
    unsetenv("LOCPATH");
    return ok;
}

TEST(ParseArgs, NumbersIgnoreTheProcessLocale) {
    std::string tmpl = varntest::makeTempDir("varn-locale");
    ASSERT_FALSE(tmpl.empty());
    bool switched = useCommaDecimalLocale(tmpl);
    if (switched) {
        // The locale really is in force: the C library itself now stops at ".".
        EXPECT_EQ(strtod("1.5", nullptr), 1.0);

        double r = 0;
        ArgDescriptor args[] = {
            {"-r", argKindNumber, &r, 0, nullptr},
            {nullptr, argKindFlag, nullptr, 0, nullptr},
        };
        // Both numbers are parsed and the later one wins: 2.25e1 is 22.5. A conversion that
        // followed the locale would stop at the point and give 2.
        Argv a({"prog", "-r", "1.5", "-r", "2.25e1"});
        EXPECT_TRUE(parseArgs(args, &a.argc, a.argv()));
        EXPECT_EQ(r, 22.5);
        // The locale's own comma is refused too, and r keeps its earlier value.
        Argv comma({"prog", "-r", "1,5"});
        EXPECT_FALSE(parseArgs(args, &comma.argc, comma.argv()));
        EXPECT_EQ(r, 22.5);
        setlocale(LC_NUMERIC, "C");
    }
    // FTW_DEPTH visits the contents before their directory, so each directory is empty when
    // remove() reaches it. FTW_PHYS keeps the walk from following symbolic links.
    nftw(tmpl.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    // The skip comes last because GTEST_SKIP returns from the test, which would leave the
    // temporary directory behind.
    if (!switched) {
        GTEST_SKIP() << "no comma-decimal locale available";
    }
}

}  // namespace
