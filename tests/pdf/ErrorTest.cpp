/*
 * Checks how error() carries a report from its format string to its reader. The text is formatted
 * and unprintable bytes are escaped, then it goes to the installed callback or, with none
 * installed, to stderr under the category name. The callback, its data pointer, the quiet flag and
 * globalParams are process-wide, so each test has to leave them as it found them. Several tests
 * assert that clean state before they start. ErrorCollector records what a callback would get,
 * while printedBy captures what is printed.
 */
#include "pdf/Error.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/GString.h"
#include "fonts/GlobalParams.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"

using varntest::configureLine;
using varntest::ErrorCollector;
using varntest::ErrorRecord;

namespace {

// Installs a configuration object with the given quiet setting for one test
// and removes it again.
class ScopedGlobalParams {
  public:
    explicit ScopedGlobalParams(int quiet) : saved(globalParams) {
        globalParams = new GlobalParams(nullptr);
        globalParams->setErrQuiet(quiet);
    }
    ~ScopedGlobalParams() {
        // The configuration is deleted before the pointer is restored, since its deletion also
        // switches the quiet flag off. The pointer would otherwise be lost.
        delete globalParams;
        globalParams = saved;
    }

  private:
    GlobalParams *saved;
};

// Returns what one report writes to stderr. The message goes in as an argument to "{0:s}", so
// braces in it are not read as format fields. With a callback installed the result would be empty.
std::string printedBy(ErrorCategory category, FileOffset pos, const char *msg) {
    testing::internal::CaptureStderr();
    error(category, pos, "{0:s}", msg);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(Error, CategoryNamesInOrder) {
    const char *expected[] = {"Syntax Warning",        "Syntax Error",  "Config Error",
                              "Command Line Error",    "I/O Error",     "Permission Error",
                              "Unimplemented Feature", "Internal Error"};
    // Must stop the test on a mismatch, because the loop below indexes expected, which has eight
    // entries.
    ASSERT_EQ(numErrorCategories, 8);
    for (int i = 0; i < numErrorCategories; ++i) {
        EXPECT_STREQ(errorCategoryNames[i], expected[i]) << i;
    }
    EXPECT_EQ(errInternalError, 7);
}

TEST(Error, CallbackReceivesCategoryPositionAndFormattedText) {
    ErrorCollector errors;
    error(errSyntaxError, 1234, "Illegal character '{0:c}'", '%');
    // A null string argument is printed as "(null)" and does not end the message.
    error(errIOError, -1, "Couldn't open file '{0:t}'", nullptr);
    GString name("a.pdf");
    error(errConfigError, 0, "Unknown filter '{0:s}' in {1:t}", "Foo", &name);
    std::vector<ErrorRecord> recs = errors.records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].category, errSyntaxError);
    EXPECT_EQ(recs[0].pos, 1234);
    EXPECT_EQ(recs[0].message, "Illegal character '%'");
    EXPECT_EQ(recs[1].category, errIOError);
    EXPECT_EQ(recs[1].pos, -1);
    EXPECT_EQ(recs[1].message, "Couldn't open file '(null)'");
    EXPECT_EQ(recs[2].message, "Unknown filter 'Foo' in a.pdf");
}

TEST(Error, NonPrintableBytesAreEscaped) {
    ErrorCollector errors;
    // The space (0x20) and ~ (0x7e) are the two ends of the range that stays as it is; 0x7f just
    // above is escaped. The comma after \xe9 matters: a hex escape takes in every hex digit that
    // follows it.
    error(errSyntaxWarning, 5, "tab\there, e-acute \xe9, newline\n, del \x7f, space ~");
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.last().message, "tab<09>here, e-acute <e9>, newline<0a>, del <7f>, space ~");
}

TEST(Error, NulInsideStringArgumentIsEscaped) {
    ErrorCollector errors;
    // The length is passed explicitly because a C string would end at the NUL, leaving just "a".
    GString s("a\0b", 3);
    error(errSyntaxError, -1, "[{0:t}]", &s);
    EXPECT_EQ(errors.last().message, "[a<00>b]");
}

TEST(Error, LargePositionsReachCallbackAsLow32Bits) {
    ErrorCollector errors;
    // The callback's position is an int. 0x100000000 - 10 is 0xFFFFFFF6 in the low 32 bits, which
    // reads as -10.
    error(errSyntaxError, (FileOffset)0x100000000LL - 10, "x");
    error(errSyntaxError, (FileOffset)0x80000000LL, "y");
    error(errSyntaxError, (FileOffset)0x100000000LL + 7, "z");
    std::vector<ErrorRecord> recs = errors.records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].pos, -10);
    EXPECT_EQ(recs[1].pos, INT32_MIN);
    EXPECT_EQ(recs[2].pos, 7);
}

TEST(Error, PrintsToStderrWithoutCallback) {
    ASSERT_EQ(getErrorCallback(), nullptr);
    const char *text = "May not be a PDF file (continuing anyway)";
    EXPECT_EQ(printedBy(errSyntaxWarning, -1, text),
              "Syntax Warning: May not be a PDF file (continuing anyway)\n");
    EXPECT_EQ(printedBy(errSyntaxWarning, 1234, text),
              "Syntax Warning (1234): May not be a PDF file (continuing anyway)\n");
    // Position 0 is a real position and is printed. Negative ones, not just -1, select the form
    // without a number.
    EXPECT_EQ(printedBy(errInternalError, 0, "zero"), "Internal Error (0): zero\n");
    EXPECT_EQ(printedBy(errPermissionError, -5, "neg"), "Permission Error: neg\n");
}

TEST(Error, PrintedLargePositionUsesLow32BitsButFullSignForForm) {
    // The full position is not negative, so the form with a position is
    // chosen, but the number printed is the truncated one.
    EXPECT_EQ(printedBy(errSyntaxError, (FileOffset)0x100000000LL - 10, "far"),
              "Syntax Error (-10): far\n");
}

TEST(Error, QuietSettingSilencesPrintingOnly) {
    {
        ScopedGlobalParams params(1);
        EXPECT_EQ(printedBy(errSyntaxError, 3, "hidden"), "");
        // Created after the printing check, since a collector already in place would have taken
        // that report away from stderr.
        ErrorCollector errors;
        error(errSyntaxError, 3, "still delivered");
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.last().message, "still delivered");
    }
    {
        ScopedGlobalParams params(0);
        EXPECT_EQ(printedBy(errSyntaxError, 3, "shown"), "Syntax Error (3): shown\n");
    }
    ASSERT_EQ(globalParams, nullptr);
    EXPECT_EQ(printedBy(errSyntaxError, -1, "no config yet"), "Syntax Error: no config yet\n");
}

TEST(Error, QuietChannelDropsPrintedReportsOnly) {
    ASSERT_EQ(globalParams, nullptr);
    ASSERT_EQ(getErrorQuiet(), 0);
    setErrorQuiet(1);
    EXPECT_EQ(printedBy(errSyntaxError, 3, "hidden"), "");
    {
        ErrorCollector errors;
        error(errSyntaxError, 3, "still delivered");
        EXPECT_EQ(errors.messages(), std::vector<std::string>{"still delivered"});
    }
    // Nothing else resets the flag here, and later tests expect printing to work.
    setErrorQuiet(0);
    EXPECT_EQ(printedBy(errSyntaxError, 3, "shown"), "Syntax Error (3): shown\n");
}

// The configuration's quiet setting reaches the channel however it is set:
// its default, a configuration line, the setter; deleting the installed
// configuration turns it off again.
TEST(Error, ConfigurationPushesItsQuietSetting) {
    {
        ScopedGlobalParams params(0);
        EXPECT_EQ(getErrorQuiet(), 0);
        configureLine(globalParams, "errQuiet yes");
        EXPECT_EQ(getErrorQuiet(), 1);
        EXPECT_EQ(printedBy(errSyntaxError, -1, "hidden"), "");
        configureLine(globalParams, "errQuiet no");
        EXPECT_EQ(getErrorQuiet(), 0);
        // The block ends with quiet on, so the 0 seen after it can only come from deleting the
        // configuration.
        globalParams->setErrQuiet(1);
        EXPECT_EQ(getErrorQuiet(), 1);
    }
    EXPECT_EQ(getErrorQuiet(), 0);
    EXPECT_EQ(printedBy(errSyntaxError, -1, "printed"), "Syntax Error: printed\n");
}

TEST(Error, MalformedFormatGivesShortenedMessage) {
    ErrorCollector errors;
    // Formatting stops at the first bad field, and the text before it is still reported. Here the
    // type q is unknown. In the next call field 2 skips argument 1, so only "ok 1 then " survives,
    // and the last call has an unclosed brace.
    error(errSyntaxError, -1, "before {0:q} after", 1);
    error(errSyntaxError, -1, "ok {0:d} then {2:d}", 1, 2, 3);
    error(errSyntaxError, -1, "open {");
    std::vector<std::string> msgs = errors.messages();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], "before ");
    EXPECT_EQ(msgs[1], "ok 1 then ");
    EXPECT_EQ(msgs[2], "open ");
}

TEST(Error, NullCallbackReturnsToPrinting) {
    ErrorCollector errors;
    // Removes the collector's callback while the collector is still alive, so its count must stay
    // at 0.
    setErrorCallback(nullptr, nullptr);
    EXPECT_EQ(printedBy(errIOError, -1, "printed"), "I/O Error: printed\n");
    EXPECT_EQ(errors.count(), 0);
}

static void countingCallback(void *data, ErrorCategory, int, char *) {
    ++*(int *)data;
}

TEST(Error, CallbackDataIsStoredAndHandedBack) {
    int n = 0;
    setErrorCallback(countingCallback, &n);
    EXPECT_EQ(getErrorCallbackData(), &n);
    EXPECT_EQ(getErrorCallback(), &countingCallback);
    error(errSyntaxWarning, -1, "one");
    error(errSyntaxWarning, -1, "two");
    // The callback has to go before n leaves scope, or a later report would write through a
    // dangling pointer.
    setErrorCallback(nullptr, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(getErrorCallbackData(), nullptr);
}

TEST(ErrorCollector, NestedCollectorsRestoreThePreviousCallback) {
    ErrorCollector outer;
    {
        ErrorCollector inner;
        error(errSyntaxError, 1, "inner {0:d}", 1);
        EXPECT_EQ(inner.count(), 1);
        EXPECT_TRUE(inner.contains("inner 1"));
        EXPECT_TRUE(inner.contains(errSyntaxError, "inner"));
        EXPECT_FALSE(inner.contains(errSyntaxWarning, "inner"));
        EXPECT_EQ(inner.dump(), "Syntax Error (1): inner 1\n");
    }
    // Sent once inner is gone. A count of 1 in outer shows both that its callback is back and that
    // the report made inside the block was not passed on to it.
    error(errSyntaxWarning, -1, "outer");
    EXPECT_EQ(outer.count(), 1);
    EXPECT_EQ(outer.count(errSyntaxWarning), 1);
    EXPECT_EQ(outer.countContaining("out"), 1);
    outer.clear();
    EXPECT_EQ(outer.count(), 0);
}
