// Records every diagnostic that reaches the error channel while it lives.
//
//   varntest::ErrorCollector errors;
//   ... code under test ...
//   EXPECT_TRUE(errors.contains("Missing 'endstream'")) << errors.dump();
//
// Construction installs the collector's callback; destruction puts back the
// callback and data that were installed before, so collectors nest.
#ifndef VARN_TESTS_ERRORCOLLECTOR_H
#define VARN_TESTS_ERRORCOLLECTOR_H

#include <mutex>
#include <string>
#include <vector>

#include "pdf/Error.h"

namespace varntest {

struct ErrorRecord {
    ErrorCategory category;
    int pos;
    std::string message;
};

class ErrorCollector {
  public:
    ErrorCollector();
    ~ErrorCollector();

    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    // Number of reports, in all or in one category.
    int count() const;
    int count(ErrorCategory category) const;

    // Whether some report's message contains text (in the category).
    bool contains(const std::string &text) const;
    bool contains(ErrorCategory category, const std::string &text) const;

    // Number of reports whose message contains text.
    int countContaining(const std::string &text) const;

    // The messages in the order they arrived.
    std::vector<std::string> messages() const;
    std::vector<ErrorRecord> records() const;

    // The most recent report; ErrorRecord with an empty message when none.
    ErrorRecord last() const;

    void clear();

    // All reports, one per line, as "Category (pos): message", for failure
    // messages of assertions.
    std::string dump() const;

  private:
    static void callback(void *data, ErrorCategory category, int pos, char *msg);

    ErrorCallback prevCbk;
    void *prevData;
    mutable std::mutex mutex;  // reports may arrive from several threads
    std::vector<ErrorRecord> recs;
};

}  // namespace varntest

#endif
