// Keeps one pass over input from flooding the error channel.
//
// Damaged input often repeats one fault thousands or millions of times (a
// CMap whose every entry collides, a widths array of names), and every report
// costs the embedding program a callback.  The rule used everywhere a loop
// over input reports: the first few reports of each kind go out as usual,
// the rest are only counted, and one closing report says how many were
// suppressed.  A kind is one message format; its text is never changed.
//
//   ReportLimiter reports;
//   for (...each entry...) {
//       if (bad) reports.report(errSyntaxError, -1, "Illegal entry in {0:s}", what);
//   }
//   reports.finish();  // "12345 more 'Illegal entry in {0:s}' reports suppressed"
//
// Give each parse (one object, one stream) its own limiter.  finish() may be
// called early and more than once; the destructor calls it when it has not
// run, except while an exception unwinds.
#ifndef VARN_REPORTLIMITER_H
#define VARN_REPORTLIMITER_H

#include <cstdint>

#include "pdf/Error.h"

class ReportLimiter {
  public:
    // Reports of one kind that go out before the rest is suppressed.
    static constexpr int defaultMaxPerKind = 10;

    explicit ReportLimiter(int maxPerKindA = defaultMaxPerKind);
    ~ReportLimiter();

    ReportLimiter(const ReportLimiter &) = delete;
    ReportLimiter &operator=(const ReportLimiter &) = delete;

    // Like error(), while fewer than the limit of reports with this format
    // went out; afterwards the report is only counted.
    void report(ErrorCategory category, FileOffset pos, const char *msg, ...);

    // One closing report for every kind that had reports suppressed; the
    // counts start again from zero.
    void finish();

    // Reports of this format suppressed since the last finish().
    int64_t getSuppressed(const char *msg);

  private:
    struct Kind {
        const char *msg;
        ErrorCategory category;
        int reported;
        int64_t suppressed;
    };
    // Distinct formats tracked; a loop that uses more reports the rest
    // unlimited (no loop comes close).
    static constexpr int maxKinds = 64;

    Kind *findKind(const char *msg, ErrorCategory category);

    Kind kinds[maxKinds];
    int nKinds;
    int maxPerKind;
};

#endif
