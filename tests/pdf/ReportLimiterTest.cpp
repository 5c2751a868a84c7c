/*
 * These tests pin down how repeated reports are thinned out: each message format has its own
 * allowance, reports past it are counted, and a closing report gives that count. An ErrorCollector
 * declared before the limiter records what gets out, including the closing reports sent when the
 * limiter goes out of scope. The closing step can also be run by hand with finish(), which resets
 * the counts.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/ReportLimiter.h"
#include "support/ErrorCollector.h"

namespace {

TEST(ReportLimiter, EachKindGoesOutUpToItsLimitThenIsCounted) {
    varntest::ErrorCollector errors;
    {
        ReportLimiter reports(3);
        for (int i = 0; i < 10; ++i) {
            reports.report(errSyntaxError, 7, "Bad entry {0:d}", i);
            if (i < 4) {
                reports.report(errSyntaxWarning, -1, "Other fault");
            }
        }
        EXPECT_EQ(7, reports.getSuppressed("Bad entry {0:d}"));
        EXPECT_EQ(1, reports.getSuppressed("Other fault"));
        // Each kind gets its three, interleaved: the rounds i = 0, 1 and 2 send one of each, so
        // "Bad entry 2" is record 4 and the closing reports land at 6 and 7.
        EXPECT_EQ(6, errors.count()) << errors.dump();
        // The reports that go out are the ordinary ones, text and position.
        EXPECT_EQ("Bad entry 2", errors.records()[4].message);
        EXPECT_EQ(7, errors.records()[4].pos);
    }
    // Leaving the scope closes both kinds, in their categories.
    ASSERT_EQ(8, errors.count()) << errors.dump();
    varntest::ErrorRecord bad = errors.records()[6], other = errors.records()[7];
    EXPECT_EQ("7 more 'Bad entry {0:d}' reports suppressed", bad.message);
    EXPECT_EQ(errSyntaxError, bad.category);
    EXPECT_EQ(-1, bad.pos);
    EXPECT_EQ("1 more 'Other fault' reports suppressed", other.message);
    EXPECT_EQ(errSyntaxWarning, other.category);
}

TEST(ReportLimiter, FinishStartsAgainAndClosesOnce) {
    varntest::ErrorCollector errors;
    ReportLimiter reports(1);
    reports.report(errSyntaxError, -1, "A");
    reports.finish();  // nothing was suppressed
    EXPECT_EQ(1, errors.count());
    // The first "A" after finish() goes out again and the second is suppressed, so the closing
    // report brings the total to 3 and the repeated finish() adds nothing.
    reports.report(errSyntaxError, -1, "A");
    reports.report(errSyntaxError, -1, "A");
    reports.finish();
    reports.finish();
    EXPECT_EQ(3, errors.count()) << errors.dump();
    EXPECT_EQ("1 more 'A' reports suppressed", errors.last().message);
    EXPECT_EQ(0, reports.getSuppressed("A"));
}

TEST(ReportLimiter, DefaultLimitIsSmall) {
    varntest::ErrorCollector errors;
    ReportLimiter reports;
    for (int i = 0; i < 100000; ++i) {
        reports.report(errSyntaxError, -1, "Flood");
    }
    reports.finish();
    EXPECT_EQ(ReportLimiter::defaultMaxPerKind + 1, errors.count());
    EXPECT_EQ(std::to_string(100000 - ReportLimiter::defaultMaxPerKind) +
                  " more 'Flood' reports suppressed",
              errors.last().message);
}

}  // namespace
