// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdgconv::cli {

// A run's record in JSON Lines: an object a file as each ends, then one
// summary object, each line written out whole as soon as it is known, so
// that a scheduler can follow the run. Paths are bytes: a byte that is not
// part of UTF-8 is written as the escape \udcXX of a lone surrogate (XX its
// value), which Python's "surrogateescape" turns back into the same byte.
class Report {
public:
    // A report that records nothing.
    Report() = default;
    // Makes the file, or empties the one there. Fails with "Cannot write
    // the report <path>: <reason>" when it cannot be made.
    explicit Report(const std::string& path);

    // `warning`, where there is one, goes with the record.
    void Converted(const std::string& source, const std::string& output, std::int64_t ms, std::int64_t bytes,
                   std::string_view warning = {});
    void Skipped(const std::string& source, const std::string& output);
    void Failed(const std::string& source, const std::string& output, const std::string& error, std::int64_t ms);

    // A book's file: "written" (without the failed pages listed), "failed"
    // (with why), or "skipped" (up to date); `bytes` below 0: not told.
    void Book(const std::string& output, std::string_view status, std::size_t pages,
              const std::vector<std::string>& failedPages, const std::string& error, std::int64_t bytes);

    struct Summary {
        std::size_t files = 0, converted = 0, skipped = 0, failed = 0, untried = 0;
        std::int64_t ms = 0;
        int exitStatus = 0;
    };
    void Finish(const Summary& summary);

    // Why the report could not be written whole, once, the first time it is
    // asked after the failure; the records after it are not written.
    std::optional<std::string> NewFailure();
    bool Failed() const { return !failure_.empty(); }

private:
    void Line(std::string line);

    std::string path_;
    UniqueFd fd_;
    std::int64_t whole_ = 0;  // the bytes of the whole lines written
    std::string failure_;     // none: every line so far is written
    bool failureTold_ = false;
};

// `text` as a JSON string, quotes included, with the escapes above.
std::string JsonString(std::string_view text);

} // namespace pdgconv::cli
