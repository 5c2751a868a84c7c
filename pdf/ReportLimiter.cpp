/*
 * Caps how often each message format reaches the error channel. report() and finish() share one
 * table of kinds: findKind() matches a format to its slot, report() either forwards the message or
 * counts it, and finish() turns the counts into closing reports and empties the table.
 */
#include "pdf/ReportLimiter.h"

#include <cstring>
#include <exception>

ReportLimiter::ReportLimiter(int maxPerKindA) : nKinds(0), maxPerKind(maxPerKindA) {}

ReportLimiter::~ReportLimiter() {
    // A report here could throw out of a destructor while another exception
    // is already on its way.
    if (std::uncaught_exceptions() == 0) {
        finish();
    }
}

ReportLimiter::Kind *ReportLimiter::findKind(const char *msg, ErrorCategory category) {
    // Equal texts may sit at different addresses, so strcmp backs up the quick pointer test. A new
    // slot keeps the pointer itself, so the format must stay valid until finish() has run.
    for (int i = 0; i < nKinds; ++i) {
        if (kinds[i].msg == msg || !strcmp(kinds[i].msg, msg)) {
            return &kinds[i];
        }
    }
    if (nKinds == maxKinds) {
        return nullptr;
    }
    Kind *kind = &kinds[nKinds++];
    kind->msg = msg;
    kind->category = category;
    kind->reported = 0;
    kind->suppressed = 0;
    return kind;
}

void ReportLimiter::report(ErrorCategory category, FileOffset pos, const char *msg, ...) {
    Kind *kind = findKind(msg, category);
    // With a limit of 10, the eleventh report is the first to be counted instead of sent.
    if (kind && kind->reported >= maxPerKind) {
        ++kind->suppressed;
        return;
    }
    if (kind) {
        ++kind->reported;
    }
    va_list args;
    va_start(args, msg);
    try {
        verror(category, pos, msg, args);
    } catch (...) {
        // va_end has to run on the throwing path too.
        va_end(args);
        throw;
    }
    va_end(args);
}

void ReportLimiter::finish() {
    // The kinds are forgotten first: a report that throws leaves nothing to
    // report twice.
    int n = nKinds;
    nKinds = 0;
    for (int i = 0; i < n; ++i) {
        if (kinds[i].suppressed > 0) {
            error(kinds[i].category, -1, "{0:lld} more '{1:s}' reports suppressed",
                  (long long)kinds[i].suppressed, kinds[i].msg);
        }
    }
}

int64_t ReportLimiter::getSuppressed(const char *msg) {
    for (int i = 0; i < nKinds; ++i) {
        if (kinds[i].msg == msg || !strcmp(kinds[i].msg, msg)) {
            return kinds[i].suppressed;
        }
    }
    return 0;
}
