#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace pdgconv::cli {

// A run's record in JSON Lines: an object a file as each ends, then one
// summary object, each line written out whole as soon as it is known, so
// that a scheduler can follow the run. Paths are bytes: a byte that is not
// part of UTF-8 is written as the escape \udcXX of a lone surrogate (XX its
// value), which Python's "surrogateescape" turns back into the same byte.
class Report {
public:
    // No file: a report that records nothing. Fails with the project error
    // when the file cannot be made.
    explicit Report(const std::string& path);

    void Converted(const std::string& source, const std::string& output, std::int64_t ms, std::int64_t bytes);
    void Skipped(const std::string& source, const std::string& output);
    void Failed(const std::string& source, const std::string& output, const std::string& error, std::int64_t ms);

    struct Summary {
        std::size_t files = 0, converted = 0, skipped = 0, failed = 0, untried = 0;
        std::int64_t ms = 0;
        int exitStatus = 0;
    };
    void Finish(const Summary& summary);

private:
    void Line(const std::string& line);

    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> file_;
};

// `text` as a JSON string, quotes included, with the escapes above.
std::string JsonString(std::string_view text);

} // namespace pdgconv::cli
