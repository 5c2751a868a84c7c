/*
 * Records reported errors while a collector exists, by installing itself as the error callback and
 * putting the former one back at the end. The callback appends under a mutex that the queries take
 * as well, so errors may arrive from other threads during a query.
 */
#include "support/ErrorCollector.h"

namespace varntest {

// The former callback is read before ours replaces it. Nested collectors must end in reverse
// order, or a callback to a destroyed one would be put back.
ErrorCollector::ErrorCollector() : prevCbk(getErrorCallback()), prevData(getErrorCallbackData()) {
    setErrorCallback(&ErrorCollector::callback, this);
}

ErrorCollector::~ErrorCollector() {
    setErrorCallback(prevCbk, prevData);
}

void ErrorCollector::callback(void *data, ErrorCategory category, int pos, char *msg) {
    ErrorCollector *self = static_cast<ErrorCollector *>(data);
    std::lock_guard<std::mutex> lock(self->mutex);
    // The text is copied, so the record does not depend on msg afterwards; a null msg becomes an
    // empty string.
    self->recs.push_back(ErrorRecord{category, pos, msg ? std::string(msg) : std::string()});
}

int ErrorCollector::count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return (int)recs.size();
}

int ErrorCollector::count(ErrorCategory category) const {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const ErrorRecord &r : recs) {
        n += r.category == category;
    }
    return n;
}

bool ErrorCollector::contains(const std::string &text) const {
    // Takes no lock here: countContaining locks, and locking a std::mutex twice in one thread is
    // undefined.
    return countContaining(text) > 0;
}

bool ErrorCollector::contains(ErrorCategory category, const std::string &text) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const ErrorRecord &r : recs) {
        if (r.category == category && r.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int ErrorCollector::countContaining(const std::string &text) const {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const ErrorRecord &r : recs) {
        n += r.message.find(text) != std::string::npos;
    }
    return n;
}

std::vector<std::string> ErrorCollector::messages() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.reserve(recs.size());
    for (const ErrorRecord &r : recs) {
        out.push_back(r.message);
    }
    return out;
}

std::vector<ErrorRecord> ErrorCollector::records() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy made under the lock, which later errors do not change.
    return recs;
}

ErrorRecord ErrorCollector::last() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (recs.empty()) {
        // With nothing recorded the caller gets a warning at position -1 with no text; count()
        // tells this from a real record.
        return ErrorRecord{errSyntaxWarning, -1, std::string()};
    }
    return recs.back();
}

void ErrorCollector::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    recs.clear();
}

std::string ErrorCollector::dump() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    for (const ErrorRecord &r : recs) {
        out += errorCategoryNames[r.category];
        // A negative position is left out of the line.
        if (r.pos >= 0) {
            out += " (" + std::to_string(r.pos) + ")";
        }
        out += ": " + r.message + "\n";
    }
    return out;
}

}  // namespace varntest
