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
// What came of a run's files, as its report and its last line count them.
// A page converted into a book that was not written is no output: it is
// counted apart, not as converted.
struct RunCounts {
    std::size_t converted = 0, inUnwrittenBooks = 0, failed = 0, skipped = 0, untried = 0;
    std::size_t books = 0, booksWritten = 0, booksSkipped = 0; // of a run of books
    std::size_t Files() const { return converted + inUnwrittenBooks + failed + skipped + untried; }
    std::size_t BooksNotWritten() const { return books - booksWritten - booksSkipped; }
};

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

    // The run's last record: what came of its files and books.
    void Finish(const RunCounts& counts, std::int64_t ms, int exitStatus);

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
