// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "base/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pdgconv::cli {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text)
{
    // The cast to unsigned keeps bytes of 0x80 and above from comparing as negative. Reading byte
    // 0 needs a text that is not empty, which the loop in JsonString ensures.
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could begin only overlong forms of ASCII, and leads
    // above 0xF4 because they would pass 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, lowest = 0x10000;
    else
        return 0;
    if (text.size() < length)
        return 0;
    // Keeps the lead's payload bits: for length 3 the mask is 0xFF >> 4 = 0x0F, so 0xE2 gives 2.
    // Each continuation byte then adds six bits, and E2 82 AC becomes 0x20AC.
    std::uint32_t code = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The lead and continuation checks still let through overlong forms (E0 80 80 gives 0, below
    // 0x800), surrogates (ED A0 80 gives 0xD800) and values past the last code point (F4 90 80 80
    // gives 0x110000).
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    while (!text.empty()) {
        const std::size_t length = Utf8Length(text);
        const auto c = std::uint8_t(text[0]);
        if (length == 0) { // not UTF-8: the byte as a lone surrogate
            json += "\\udc";
            json += kHex[c >> 4];
            json += kHex[c & 0xF];
            text.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            json += "\\u00";
            json += kHex[c >> 4];
            json += kHex[c & 0xF];
        } else {
            // A longer sequence always lands here, as its lead byte is at least 0xC2 and matches
            // none of the tests above.
            json.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return json + "\"";
}

Report::Report(const std::string& path) : path_(path)
{
    fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_.valid())
        throw Error("Cannot write the report " + path + ": " + std::strerror(errno));
}

void Report::Line(std::string line)
{
    // A default-made report has no descriptor, so its records are dropped here without counting as
    // a failure.
    if (!fd_.valid() || Failed())
        return;
    line += '\n';
    std::string_view left = line;
    // A write may take only part of the line, so the rest is offered again until nothing is left.
    while (!left.empty()) {
        const ssize_t n = ::write(fd_.get(), left.data(), left.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk rather than
            // with a stale reason.
            const int err = n < 0 ? errno : ENOSPC;
            failure_ = "Cannot write the report " + path_ + ": " +
                       (err == ENOSPC || err == EDQUOT ? std::string("the disk is full") : std::strerror(err));
            // A file keeps its whole lines only, so that what is there can be read.
            (void)::ftruncate(fd_.get(), whole_);
            // The cut does not move the file offset, but failure_ is now set, so no later line is
            // written beyond the new end.
            return;
        }
        left.remove_prefix(std::size_t(n));
    }
    // Counted only once the entire line is out, newline included, so that whole_ is always the end
    // of a record and the right length to cut back to.
    whole_ += std::int64_t(line.size());
}

std::optional<std::string> Report::NewFailure()
{
    if (!Failed() || failureTold_)
        return std::nullopt;
    // failure_ itself stays set, so Failed() remains true and Line() goes on refusing records
    // after the message has been handed over.
    failureTold_ = true;
    return failure_;
}

void Report::Converted(const std::string& source, const std::string& output, std::int64_t ms, std::int64_t bytes,
                       std::string_view warning)
{
    Line("{\"source\":" + JsonString(source) + ",\"output\":" + JsonString(output) +
         ",\"status\":\"converted\",\"ms\":" + std::to_string(ms) + ",\"bytes\":" + std::to_string(bytes) +
         (warning.empty() ? "" : ",\"warning\":" + JsonString(warning)) + "}");
}

void Report::Skipped(const std::string& source, const std::string& output)
{
    Line("{\"source\":" + JsonString(source) + ",\"output\":" + JsonString(output) + ",\"status\":\"skipped\"}");
}

void Report::Failed(const std::string& source, const std::string& output, const std::string& error, std::int64_t ms)
{
    Line("{\"source\":" + JsonString(source) + ",\"output\":" + JsonString(output) +
         ",\"status\":\"failed\",\"error\":" + JsonString(error) + ",\"ms\":" + std::to_string(ms) + "}");
}

void Report::Book(const std::string& output, std::string_view status, std::size_t pages,
                  const std::vector<std::string>& failedPages, const std::string& error, std::int64_t bytes)
{
    std::string line = "{\"book\":" + JsonString(output) + ",\"status\":" + JsonString(status) +
                       ",\"pages\":" + std::to_string(pages);
    // Optional keys are left out rather than written empty; a size of 0 is still written, since
    // only a negative one means unknown.
    if (!failedPages.empty()) {
        line += ",\"failed_pages\":[";
        for (std::size_t i = 0; i < failedPages.size(); ++i)
            line += (i == 0 ? "" : ",") + JsonString(failedPages[i]);
        line += "]";
    }
    if (!error.empty())
        line += ",\"error\":" + JsonString(error);
    if (bytes >= 0)
        line += ",\"bytes\":" + std::to_string(bytes);
    Line(line + "}");
}

void Report::Finish(const RunCounts& s, std::int64_t ms, int exitStatus)
{
    // Stays empty for a run without books, so the summary then has neither of the book keys.
    std::string books;
    if (s.books > 0)
        books = ",\"in_unwritten_books\":" + std::to_string(s.inUnwrittenBooks) + ",\"books\":{\"total\":" +
                std::to_string(s.books) + ",\"written\":" + std::to_string(s.booksWritten) +
                ",\"not_written\":" + std::to_string(s.BooksNotWritten()) +
                ",\"skipped\":" + std::to_string(s.booksSkipped) + "}";
    Line("{\"summary\":{\"files\":" + std::to_string(s.Files()) + ",\"converted\":" + std::to_string(s.converted) +
         ",\"skipped\":" + std::to_string(s.skipped) + ",\"failed\":" + std::to_string(s.failed) +
         ",\"not_tried\":" + std::to_string(s.untried) + books + ",\"ms\":" + std::to_string(ms) +
         ",\"exit\":" + std::to_string(exitStatus) + "}}");
}

} // namespace pdgconv::cli
