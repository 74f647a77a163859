// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/unique_fd.h"
#include "image/book_writer.h"
#include "image/save_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pdgconv::cli {

// What the parent sends a worker: one page to convert, with the open folder
// its output goes into.
struct Task {
    std::size_t job = 0;
    std::string source;
    std::string output; // the path shown; the file is made by its name in the folder sent
    // A page of a book: it is encoded for the book into a scratch file in
    // the folder sent, which the answer hands back; the book is the parent's.
    bool bookPage = false;
    friend bool operator==(const Task&, const Task&) = default;
};

// What a worker answers of a job: it is being written (the worker is free
// for the next), or it ended, converted or failed.
struct Answer {
    enum class Kind { Saving, Converted, Failed };
    Kind kind = Kind::Failed;
    std::size_t job = 0;
    int pages = 1;       // Converted: of the source file, whose first was converted
    std::int64_t ms = 0; // Converted, Failed
    std::string message; // Failed
    bool graysLostToPureWhite = false; // Converted: a gray or colour page made black and white by pure white alone
    bool resolutionDisregarded = false; // Converted: its file stated a resolution no scan has
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Each message is one packet of fields ended by NUL bytes, which no path
// or message holds; a packet that is not exactly one message decodes as none.
std::string Encode(const Task& task);
std::string Encode(const Answer& answer);
std::optional<Task> DecodeTask(std::string_view packet);
std::optional<Answer> DecodeAnswer(std::string_view packet);

// A book's page in a scratch file, as a worker hands it to the parent:
// a fixed header (its form, size and resolution, the length of its bytes),
// then its bytes. Reading fails with the project error, and gives none
// unless the file is exactly one page of a size a page may have.
void WriteBookPage(ScratchFile& file, const BookPage& page);
// The page held from `at` for `extent` bytes (none: to the file's end), as
// in a file that holds several.
std::optional<BookPage> ReadBookPage(const ScratchFile& file, std::uint64_t at = 0,
                                     std::optional<std::uint64_t> extent = std::nullopt);

// One end of the link between the parent and a worker: a socket of whole
// packets, each of which may carry an open file.
class Channel {
public:
    // Both ends; none when the system will not make them (its errno says why).
    static std::optional<std::pair<Channel, Channel>> Make();
    Channel() = default; // none

    int fd() const { return fd_.get(); }
    void Close() { fd_.Reset(); }
    // Says that nothing more will be sent: the other end's next Receive
    // ends once it has what was sent before.
    void EndSending();
    // False once the other end has gone.
    bool Send(std::string_view packet, int file = -1);

    struct Packet {
        std::string bytes;
        UniqueFd file; // the open file it carried, if any
    };
    enum class Status { Received, Nothing, Ended, CutShort };
    // The next packet, waiting for it unless `wait` is false (Nothing: none
    // there yet). Ended: the other end has gone. CutShort: a packet came
    // without all it carried (longer than any message, or its file not
    // taken: this process may open no more), its bytes as far as they came.
    Status Receive(Packet& packet, bool wait);

private:
    explicit Channel(int fd) : fd_(fd) {}
    UniqueFd fd_;
};

} // namespace pdgconv::cli
