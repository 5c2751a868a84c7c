/*
 * Runs the file layer against the real file system: path building, home and current directory
 * lookup, temporary files, directories, shell commands, wide seeks and line reading. Tests that
 * create files use the GFile fixture, which gives each of them its own directory and removes it
 * afterwards. The environment and working directory belong to the whole process, so EnvOverride
 * restores variables in its destructor and the fixture returns to the saved directory. Path
 * functions hand back a GString pointer, which take turns into a std::string for comparison.
 */
#include "base/gfile.h"

#include <dirent.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "support/ErrorCollector.h"
#include "support/TempFiles.h"
#include "support/TestDocs.h"

namespace {

using varntest::take;

// Sets (or, with null, unsets) an environment variable for one scope.
class EnvOverride {
  public:
    EnvOverride(const char *name, const char *value) : name_(name) {
        const char *old = getenv(name);
        // This is kept apart from the text, so a variable that was set but empty comes back as
        // empty and not as unset.
        hadValue_ = old != nullptr;
        if (old) {
            // The value is copied because setenv or unsetenv may invalidate the pointer getenv
            // returned.
            oldValue_ = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Destructors run in reverse order, so an inner override of the same variable first restores
    // the outer value, and the outer one then restores the original.
    ~EnvOverride() {
        if (hadValue_) {
            setenv(name_.c_str(), oldValue_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::string oldValue_;
    bool hadValue_ = false;
};

// A nonzero result stops nftw, so the walk ends at the first entry that cannot be removed. remove
// handles both files and empty directories.
int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// A fresh directory for each test, removed with its contents afterwards.
class GFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = varntest::makeTempDir("varn-gfile");
        ASSERT_FALSE(dir_.empty());
        char cwd[4097];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        savedCwd_ = cwd;
    }
    void TearDown() override {
        // The working directory is left before it is deleted; otherwise later tests would run from
        // a directory that no longer exists.
        EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        // FTW_DEPTH delivers contents before their directory, which must be empty to be removed.
        // FTW_PHYS does not follow symbolic links, so nothing outside the directory is reached.
        nftw(dir_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    void writeFile(const std::string &name, const std::string &data) const {
        // The stream closes when the function returns, so the data is in the file before a test
        // opens it. Binary mode leaves line ends as given.
        std::ofstream out(path(name), std::ios::binary);
        out << data;
    }

    std::string dir_;
    std::string savedCwd_;
};

struct PathCase {
    const char *path;
    const char *fileName;
    const char *expected;
};

// clang-format off
const PathCase appendCases[] = {
    {"/usr/share",  "fonts", "/usr/share/fonts"},
    {"/usr/share/", "fonts", "/usr/share/fonts"},
    {"",            "fonts", "fonts"},
    {"/",           "fonts", "/fonts"},
    {"/usr",        ".",     "/usr"},
    {"",            ".",     ""},
    {"/a/b",        "../x",  "/a/b/../x"},   // only a bare ".." moves up
    {"/a/b",        "...",   "/a/b/..."},
    // "..": the last component goes, a trailing "/" not counting as one.
    {"/a/b",        "..",    "/a"},
    {"/a/b/",       "..",    "/a"},
    {"a/b",         "..",    "a"},
    {"a/b/c",       "..",    "a/b"},
    {"/usr",        "..",    "/"},
    {"/usr/",       "..",    "/"},
    {"/",           "..",    "/"},
    {"",            "..",    ".."},
    // Above a single relative name lies the current directory.
    {"a",           "..",    "."},
    {"a/",          "..",    "."},
    // Going up from "." or ".." adds a level instead of removing a name.
    {".",           "..",    "./.."},
    {"..",          "..",    "../.."},
    {"../",         "..",    "../.."},
    {"a/..",        "..",    "a/../.."},
    {"/a/.",        "..",    "/a/./.."},
};
// clang-format on

TEST(GFilePaths, AppendToPath) {
    for (const PathCase &c : appendCases) {
        GString *p = new GString(c.path);
        // The path is edited in place and the same pointer comes back.
        EXPECT_EQ(appendToPath(p, c.fileName), p);
        EXPECT_EQ(take(p), c.expected) << "'" << c.path << "' + '" << c.fileName << "'";
    }
}

TEST(GFilePaths, GrabPathAndIsAbsolute) {
    // clang-format off
    const struct { const char *in, *dir; } cases[] = {
        {"/usr/x", "/usr"}, {"/x", ""}, {"x", ""}, {"", ""}, {"a/b/c", "a/b"}, {"a/b/", "a/b"},
    };
    // clang-format on
    for (const auto &c : cases) {
        // Everything from the last slash on is dropped, so "/x" and "x" both give an empty result,
        // and a trailing slash costs only itself.
        EXPECT_EQ(take(grabPath(c.in)), c.dir) << c.in;
    }
    EXPECT_TRUE(isAbsolutePath("/a"));
    EXPECT_FALSE(isAbsolutePath("a/b"));
    EXPECT_FALSE(isAbsolutePath(""));
    // A tilde does not count as absolute; makePathAbsolute is what expands it.
    EXPECT_FALSE(isAbsolutePath("~/a"));
}

TEST(GFilePaths, HomeDirFromEnvironmentThenPasswordDatabase) {
    {
        EnvOverride home("HOME", "/h");
        EXPECT_EQ(take(getHomeDir()), "/h");
    }
    {
        EnvOverride home("HOME", nullptr);
        // HOME is consulted first, then USER, so the lookup reaches the "." fallback only if this
        // name is unknown as well.
        EnvOverride user("USER", "no-such-user-varn");
        EXPECT_EQ(take(getHomeDir()), ".");
    }
    {
        // An empty HOME would make relative paths land in the current directory.
        EnvOverride home("HOME", "");
        EnvOverride user("USER", "no-such-user-varn");
        EXPECT_EQ(take(getHomeDir()), ".");
    }
    {
        EnvOverride home("HOME", nullptr);
        // With neither variable set, the entry of the real user id decides.
        EnvOverride user("USER", nullptr);
        struct passwd *pw = getpwuid(getuid());
        // The directory is copied before getHomeDir runs, since a password lookup there may
        // overwrite the static record that pw points to.
        std::string expected = pw && pw->pw_dir ? pw->pw_dir : ".";
        EXPECT_EQ(take(getHomeDir()), expected);
    }
    struct passwd *root = getpwnam("root");
    // A system need not have a root entry, so this part runs only if the lookup finds one.
    if (root && root->pw_dir) {
        EnvOverride home("HOME", nullptr);
        EnvOverride user("USER", "root");
        EXPECT_EQ(take(getHomeDir()), root->pw_dir);
    }
}

TEST_F(GFile, CurrentDirAndRelativePaths) {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    char cwd[4097];
    // The expected path is read back with getcwd and not taken from dir_, since the two differ if
    // a symbolic link is part of the temporary path.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(take(getCurrentDir()), cwd);

    EXPECT_EQ(take(makePathAbsolute(new GString("doc.pdf"))), std::string(cwd) + "/doc.pdf");
    // The ".." is kept as written: the path is made absolute, not simplified.
    EXPECT_EQ(take(makePathAbsolute(new GString("a/../b"))), std::string(cwd) + "/a/../b");
    EXPECT_EQ(take(makePathAbsolute(new GString("/abs/doc.pdf"))), "/abs/doc.pdf");

    // In the root directory the result must not start with "//".
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(take(makePathAbsolute(new GString("doc.pdf"))), "/doc.pdf");
}

TEST(GFilePaths, MakePathAbsoluteExpandsTilde) {
    EnvOverride home("HOME", "/h");
    EXPECT_EQ(take(makePathAbsolute(new GString("~/x"))), "/h/x");
    EXPECT_EQ(take(makePathAbsolute(new GString("~"))), "/h");
    // The slash after the tilde is kept, so "~/" and "~" give different results.
    EXPECT_EQ(take(makePathAbsolute(new GString("~/"))), "/h/");
    {
        EnvOverride rootHome("HOME", "/");
        // A home directory of "/" must not produce "//x".
        EXPECT_EQ(take(makePathAbsolute(new GString("~/x"))), "/x");
    }

    // An unknown user leaves the path exactly as it was; the current directory is not put in front
    // either.
    EXPECT_EQ(take(makePathAbsolute(new GString("~no-such-user-varn/x"))), "~no-such-user-varn/x");
    EXPECT_EQ(take(makePathAbsolute(new GString("~no-such-user-varn"))), "~no-such-user-varn");

    struct passwd *root = getpwnam("root");
    if (root && root->pw_dir) {
        std::string rootHome = root->pw_dir;
        // Joining a home of "/" to "/x" must give one slash, so the expected prefix loses its
        // trailing one.
        if (!rootHome.empty() && rootHome.back() == '/') {
            rootHome.pop_back();
        }
        EXPECT_EQ(take(makePathAbsolute(new GString("~root/x"))), rootHome + "/x");
        // With nothing after the name, the directory is returned just as the password entry has
        // it.
        EXPECT_EQ(take(makePathAbsolute(new GString("~root"))), root->pw_dir);
    }

    // Names no user can have are left alone, however they start.
    std::string longName = "~root" + std::string(5000, 'a') + "/x";
    EXPECT_EQ(take(makePathAbsolute(new GString(longName.c_str()))), longName);
    // The count of 10 keeps the NUL: five bytes of "~root", the NUL, "zz" and "/x". A lookup that
    // stopped at the NUL would find root and expand the path.
    std::string withNul("~root\0zz/x", 10);
    GString *p = makePathAbsolute(new GString(withNul.data(), (int)withNul.size()));
    EXPECT_EQ(take(p), withNul);
}

TEST_F(GFile, FileKindsAndModTime) {
    writeFile("f.txt", "x");
    std::string f = path("f.txt");
    std::string missing = path("missing");
    EXPECT_TRUE(pathIsFile(f.c_str()));
    EXPECT_FALSE(pathIsDir(f.c_str()));
    EXPECT_FALSE(pathIsFile(dir_.c_str()));
    EXPECT_TRUE(pathIsDir(dir_.c_str()));
    EXPECT_FALSE(pathIsFile(missing.c_str()));
    EXPECT_FALSE(pathIsDir(missing.c_str()));

    // A time after 2038 needs the 64-bit result.
    const int64_t times[] = {1234567890, 4102444800LL};
    for (int64_t t : times) {
        // The fields are the access and the modification time, in that order; only the second is
        // read back.
        struct utimbuf ut = {(time_t)t, (time_t)t};
        ASSERT_EQ(utime(f.c_str(), &ut), 0);
        EXPECT_EQ(getModTime(f.c_str()), t);
    }
    // A missing file yields 0, which cannot be told from a file dated at the epoch.
    EXPECT_EQ(getModTime(missing.c_str()), 0);
}

TEST_F(GFile, CreateAndMakeDir) {
    std::string a = path("a");
    std::string b = path("b");
    EXPECT_TRUE(createDir(a.c_str(), 0700));
    // An existing directory counts as a failure, for createDir as false and for makeDir as -1.
    EXPECT_FALSE(createDir(a.c_str(), 0700));
    EXPECT_EQ(makeDir(b.c_str(), 0700), 0);
    EXPECT_EQ(makeDir(b.c_str(), 0700), -1);
    std::string nested = path("missing/c");
    // Missing parents are not created.
    EXPECT_EQ(makeDir(nested.c_str(), 0700), -1);

    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Mode 0700 comes through unchanged under a umask that clears only group and other bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(GFile, OpenTempFileInTmpDir) {
    EnvOverride tmp("TMPDIR", dir_.c_str());
    // A null extension means no suffix at all.
    const char *exts[] = {".pdf", nullptr};
    for (const char *ext : exts) {
        GString *name = nullptr;
        FILE *f = nullptr;
        ASSERT_TRUE(openTempFile(&name, &f, "wb+", ext));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(f, nullptr);
        std::string n = take(name);
        // The prefix check includes the slash, so the file lies directly under the directory named
        // by TMPDIR.
        EXPECT_EQ(n.compare(0, dir_.size() + 1, dir_ + "/"), 0) << n;
        std::string suffix = ext ? ext : "";
        // Exactly six characters stand between the slash and the suffix.
        EXPECT_EQ(n.size(), dir_.size() + 1 + 6 + suffix.size()) << n;
        EXPECT_EQ(n.compare(n.size() - suffix.size(), suffix.size(), suffix), 0) << n;
        EXPECT_TRUE(pathIsFile(n.c_str()));

        ASSERT_EQ(fputs("hello", f), 1);
        // C requires a reposition or flush between writing and reading on the same update stream.
        rewind(f);
        // The zero fill supplies the terminator, as fread stores only the five bytes.
        char buf[16] = {0};
        EXPECT_EQ(fread(buf, 1, sizeof(buf), f), 5u);
        EXPECT_STREQ(buf, "hello");
        fclose(f);
    }
}

TEST_F(GFile, OpenTempFileFailures) {
    varntest::ErrorCollector errors;
    std::string missing = path("missing");
    EnvOverride tmp("TMPDIR", missing.c_str());
    // Both outputs start out non-null to prove that a failure clears them. The old string is not
    // freed by the call, so the test keeps its own pointer and deletes it.
    GString *name = new GString("stale");
    GString *stale = name;
    FILE *f = stdin;
    EXPECT_FALSE(openTempFile(&name, &f, "w", ".pdf"));
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(f, nullptr);
    delete stale;

    // A mode fdopen refuses must not leave a nameless file behind.
    EnvOverride tmp2("TMPDIR", dir_.c_str());
    EXPECT_FALSE(openTempFile(&name, &f, "bogus", ".pdf"));
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(f, nullptr);
    int entries = 0;
    DIR *d = opendir(dir_.c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) {
        // The two entries that every directory lists are left out, so the count covers real
        // leftovers.
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
            ++entries;
        }
    }
    closedir(d);
    EXPECT_EQ(entries, 0);
    // Failure is told through the result alone; no error may be reported.
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(GFile, ExecuteCommand) {
    std::string marker = path("ran");
    // The quotes keep the path one shell word even if it contains spaces.
    std::string cmd = "touch '" + marker + "'";
    EXPECT_TRUE(executeCommand(cmd.c_str()));
    // The marker shows that the command really ran and had finished when the call returned.
    EXPECT_TRUE(pathIsFile(marker.c_str()));
    EXPECT_FALSE(executeCommand("exit 3"));
    // The C library's system treats null as a question about whether a shell exists; here null
    // simply fails.
    EXPECT_FALSE(executeCommand(nullptr));
}

// Only embedding programs may run shell commands: no library source uses the
// runner besides the file that defines it.
TEST(GFileLibrary, NothingInTheLibraryRunsShellCommands) {
    // The test data folder is <root>/tests/data.
    std::string root = VARN_TEST_DATA_DIR;
    // Two rounds strip "/data" and then "/tests".
    for (int i = 0; i < 2 && root.rfind('/') != std::string::npos; ++i) {
        root.erase(root.rfind('/'));
    }
    struct stat st;
    if (stat((root + "/base/gfile.cpp").c_str(), &st) != 0) {
        GTEST_SKIP() << "source tree not found at " << root;
    }
    // nftw takes a plain function pointer, so the lambda cannot capture and the list has to be
    // static. It is cleared because a repeated run in the same process would find the old entries.
    static std::vector<std::string> offenders;
    offenders.clear();
    const char *dirs[] = {"base", "pdf", "fonts",       "fontfiles", "graphics",
                          "text", "api", "interactive", "codecs",    "include"};
    for (const char *dir : dirs) {
        std::string d = root + "/" + dir;
        nftw(
            d.c_str(),
            [](const char *p, const struct stat *, int type, struct FTW *ftw) -> int {
                // ftw->base is the offset of the file name within the full path.
                std::string name = p + ftw->base;
                if (type != FTW_F || name == "gfile.cpp" || name == "gfile.h") {
                    return 0;
                }
                std::ifstream in(p, std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                // This is a plain text search, so even a mention in a comment makes the file an
                // offender.
                if (text.str().find("executeCommand") != std::string::npos) {
                    offenders.push_back(p);
                }
                return 0;
            },
            16, FTW_PHYS);
    }
    // The streamed part is evaluated only when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(offenders.empty()) << offenders.front();
}

TEST_F(GFile, OpenFileAndSixtyFourBitPositions) {
    std::string missing = path("missing");
    EXPECT_EQ(openFile(missing.c_str(), "rb"), nullptr);

    writeFile("data", "0123456789");
    std::string p = path("data");
    FILE *f = openFile(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gfseek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(fgetc(f), '4');
    // Reading one byte at position 4 moves on to 5; two before the end of ten bytes is 8.
    EXPECT_EQ(gftell(f), 5);
    EXPECT_EQ(gfseek(f, -2, SEEK_END), 0);
    EXPECT_EQ(gftell(f), 8);

    // Positions past 4 GiB survive the round trip (no data is written).
    const FileOffset far = (FileOffset)5 << 30;
    // The cast comes before the shift because 5 << 30 does not fit a 32-bit int. Seeking past the
    // end of a file is allowed, so the ten-byte file is enough.
    EXPECT_EQ(gfseek(f, far, SEEK_SET), 0);
    EXPECT_EQ(gftell(f), far);
    EXPECT_EQ(gfseek(f, far, SEEK_CUR), 0);
    EXPECT_EQ(gftell(f), 2 * far);
    // A position before the start is refused.
    EXPECT_NE(gfseek(f, -1, SEEK_SET), 0);
    fclose(f);
}

struct LineCase {
    const char *name;
    // A std::string lets a row hold NUL bytes, which a plain C string would cut short.
    std::string data;
    int bufSize;
    std::vector<std::string> lines;  // every non-null result, in order
};

// A buffer of n bytes takes at most n - 1 bytes of data and the terminator. With size 4, "ab\r"
// fills it and the "\n" comes back as a line of its own; with size 5 the pair stays together. A
// "\n" followed by "\r" is not a pair and ends two lines.
TEST_F(GFile, GetLineKeepsLineEnds) {
    // clang-format off
    const LineCase cases[] = {
        {"crlf then unterminated", "ab\r\ncd",  100, {"ab\r\n", "cd"}},
        {"lf",                     "a\n\nb\n",  100, {"a\n", "\n", "b\n"}},
        {"lone cr",                "a\rb\r",    100, {"a\r", "b\r"}},
        {"cr cr",                  "a\r\rb",    100, {"a\r", "\r", "b"}},
        {"lf cr",                  "a\n\rb",    100, {"a\n", "\r", "b"}},
        {"crlf split by size",     "ab\r\n",    4,   {"ab\r", "\n"}},
        {"crlf just fits",         "ab\r\n",    5,   {"ab\r\n"}},
        {"long line",              "abcdefg\n", 4,   {"abc", "def", "g\n"}},
        {"empty file",             "",          100, {}},
        {"nul bytes kept",         std::string("a\0b\n", 4), 100, {std::string("a\0b\n", 4)}},
        {"one-byte buffer",        "ab",        1,   {}},
    };
    // clang-format on
    for (const LineCase &c : cases) {
        writeFile("lines", c.data);
        std::string p = path("lines");
        FILE *f = openFile(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> got;
        char buf[100];
        if (c.bufSize == 1) {
            // No room for data: an empty answer until the end, then null.
            ASSERT_EQ(getLine(buf, 1, f), buf);
            EXPECT_STREQ(buf, "");
            // Both bytes are still there, so the call with no room consumed nothing. The short
            // read also reaches the end of the file, which makes the next call return null.
            ASSERT_EQ(fread(buf, 1, sizeof(buf), f), 2u);
            EXPECT_EQ(getLine(buf, 1, f), nullptr);
        } else {
            // The limit stops the loop if getLine should fail to reach the end; every row expects
            // far fewer lines.
            for (int i = 0; i < 10; ++i) {
                // strlen cannot measure lines that hold NUL bytes, so the buffer is filled with a
                // byte that no row uses.
                memset(buf, 'Z', sizeof(buf));
                char *line = getLine(buf, c.bufSize, f);
                if (!line) {
                    break;
                }
                EXPECT_EQ(line, buf);
                // The terminating NUL is the last byte before the untouched fill.
                int n = c.bufSize - 1;
                // For "a\0b\n" the scan runs back from index 99 to the terminator at 4, passing no
                // judgement on the NUL at index 1, and n becomes the length.
                while (n > 0 && buf[n] == 'Z') {
                    --n;
                }
                ASSERT_EQ(buf[n], '\0') << c.name;
                got.emplace_back(buf, n);
            }
            EXPECT_EQ(got, c.lines) << c.name;
            // Once the end is reached, a further call must still return null.
            EXPECT_EQ(getLine(buf, c.bufSize, f), nullptr) << c.name;
        }
        fclose(f);
    }
    char buf[4];
    // A size of zero leaves no room even for the terminator. The answer must come before any input
    // is read, or the test could wait on stdin.
    EXPECT_EQ(getLine(buf, 0, stdin), nullptr);
}

}  // namespace
